#pragma once
// What the INS node, its popups and the INS emulator share: the comms and
// aiding modes, the INS messages and commands with the names the
// diagnostics show, the records the node keeps of each message, and the
// INS configuration record (125 bytes, the settings value "PellixINSCfg").
//
// Records are byte blocks as the node keeps them: each 8-byte payload
// field of the message reversed to the machine's (little-endian) order and
// the first bytes of the result kept, so that record offsets are those the
// windows read (a double at 8 x i, a status byte after the doubles).

#include "core/base/Bytes.h"
#include "core/globals/GlobalRecords.h"

#include <array>
#include <cstdint>
#include <string>

enum TCommsMode : uint8_t { cmSer = 0, cmEth = 1, cmMic = 2 };
enum TStatSelect : uint8_t { ssAtt = 0, ssDvl = 1 };

namespace solvane {

// Messages from the INS.
enum TInsMessage : uint16_t {
  msgAck = 512,
  msgPcomms = 513,
  msgSensor1 = 514,
  msgSensor2 = 515,
  msgSystem = 516,
  msgFullData = 517,
  msgPosnData = 518,
  msgAttData = 519,
  msgDvlData = 522,
  msgUsblData = 523,
  msgSens1Data = 525,
  msgSens2Data = 526,
  msgVelData = 527,
  msgTripData = 528,
  msgGenCfg = 530,
  msgSens1Cfg = 531,
  msgSens2Cfg = 532,
  msgImuData = 533,
  msgCmpsData = 534,
  msgSensorPwr = 535,
  msgAddress = 536,
  msgRevStatus = 537,
  msgCalStatus = 538,
  msgNavSoln = 539,
  msgFirstError = 768,
  msgLastError = 778,
};

// Commands to the INS. Codes up to 255 travel as configuration messages
// (node message type 96), the others as command messages (95).
enum TInsCommand : uint16_t {
  cmdBeginCfg = 0,
  cmdDeclination = 1,
  cmdDeclMode = 2,
  cmdOrientation = 3,
  cmdBeginCal = 4,
  cmdEndCal = 5,
  cmdSensors = 6,
  cmdSens1Cfg = 7,
  cmdSens2Cfg = 8,
  cmdCoordMode = 9,
  cmdStartFree = 11,
  cmdStopFree = 12,
  cmdSensPwr = 13,
  cmdTakeCalSample = 16,
  cmdSaveCfg = 254,
  cmdSave = 255,
  cmdDataRequest = 256,
  cmdStop = 258,
  cmdResetTrips = 259,
  cmdCalDepth = 263,
  cmdSendUsbl = 265,
  cmdResetPosition = 266,
  cmdReboot = 267,
};

// The name of a message or command code as the diagnostics log it; sent
// tells 517 ("Req Data" / "Full Data") and 530 ("Req Cfg" / "Gen Cfg")
// apart. Empty for a code without a name.
std::string CodeName(uint16_t code, bool sent);
// The text of an error reply 768..778; empty for any other identifier.
std::string ErrorText(uint16_t id);
// The payload length of a frame by its identifier, as the sonar auxiliary
// port takes it; 0 for an identifier that has none.
size_t PayloadLengthOf(uint16_t id);

// The 12 device names of a sensor port (index = device type).
extern const char *const kDeviceNames[12];

} // namespace solvane

// A record of an INS message as the node keeps it.
template <size_t Size> struct TSolvaneRecord {
  static constexpr size_t kSize = Size;
  std::array<uint8_t, Size> Bytes{};

  // Double i (8 x i bytes in); 0 beyond the record.
  double Double(size_t i) const { return GetLE<double>(ByteSpan(Bytes), 8 * i); }
  // The double at a byte offset; 0 beyond the record.
  double DoubleAt(size_t offset) const { return GetLE<double>(ByteSpan(Bytes), offset); }
  void SetDoubleAt(size_t offset, double v) { StoreLE<double>(MutableByteSpan(Bytes), offset, v); }
  uint8_t Byte(size_t at) const { return at < Size ? Bytes[at] : 0; }
  ByteSpan Span() const { return ByteSpan(Bytes); }
  bool operator==(const TSolvaneRecord &) const = default;
};

using TSTAT_Ack = TSolvaneRecord<8>;
using TSTAT_Pcomms = TSolvaneRecord<8>;
using TSTAT_System = TSolvaneRecord<40>;
using TSTAT_Full_Data = TSolvaneRecord<65>;
using TSTAT_Position_Data = TSolvaneRecord<57>;
using TSTAT_Att_Data = TSolvaneRecord<49>;
using TSTAT_Dvl_Data = TSolvaneRecord<80>;
using TSTAT_Usbl_Data = TSolvaneRecord<40>;
using TSTAT_Sensor_1_Data = TSolvaneRecord<4>;
using TSTAT_Sensor_2_Data = TSolvaneRecord<4>;
// A status byte, then six doubles at byte offsets 1, 9, 17, 25, 33, 41 and
// one more at 49.
using TSTAT_Vel_Data = TSolvaneRecord<57>;
using TSTAT_Gen_Cfg = TSolvaneRecord<72>;
using TSTAT_Sens_Cfg = TSolvaneRecord<64>;
using TSTAT_Imu_Data = TSolvaneRecord<64>;
using TSTAT_Adr = TSolvaneRecord<8>;
using TSTAT_Rev = TSolvaneRecord<8>;
using TSTAT_Cal = TSolvaneRecord<16>;
// 22 doubles of the navigation solution and a status byte.
using TSTAT_Nav_soln = TSolvaneRecord<177>;

// The raw frame handed to OnINSData: the received frame with the escape
// undone (at most the node's 248-byte slot).
using TSolvaneData = ByteSpan;

// One aiding sensor port of the INS configuration (57 bytes): the device
// type, then the baud rate, data bits, parity (0 none, 1 odd, 2 even), stop
// bits (1.0, 2.0, and 15.0 for 1.5 stop bits), time-out (1..9), power (0
// off, 1 on) and one further value, as doubles.
struct TSolvanePort {
  static constexpr size_t kSize = 57;
  uint8_t DeviceType = 0;
  std::array<double, 7> Values{9600, 8, 0, 1, 3, 0, 1};

  double Baud() const { return Values[0]; }
  double DataBits() const { return Values[1]; }
  double Parity() const { return Values[2]; }
  double StopBits() const { return Values[3]; }
  double Timeout() const { return Values[4]; }
  double Power() const { return Values[5]; }
  // Within the ranges the INS takes: baud 2400..115200, data bits 5..8,
  // parity 0..2, stop bits 1..2 or 15 (1.5), time-out 1..9.
  bool Valid() const;
  bool operator==(const TSolvanePort &) const = default;
};

// The INS configuration (125 bytes as stored).
struct TSolvaneCfg {
  static constexpr size_t kSize = 125;
  TUSBLMode CoordMode = umAbs;
  double Declination = 0.0;
  bool AutoDeclination = true;
  uint8_t Orientation = 0; // 0..15
  std::array<TSolvanePort, 2> Ports{};

  std::array<uint8_t, kSize> ToBytes() const;
  // From the stored bytes; a block of another size leaves the record as it is.
  bool FromBytes(ByteSpan bytes);
  bool operator==(const TSolvaneCfg &) const = default;
};

// Stop bits as the INS takes them: 1.5 travels as 15.0.
constexpr double kStopBits15 = 15.0;
