/*
 * Turns INS codes into log texts, gives payload lengths by identifier and converts the INS
 * configuration to and from its 125 stored bytes. CodeName searches its tables by code, while
 * ErrorText indexes its table directly and so depends on the row order. ToBytes and FromBytes
 * share one layout and must change together.
 */
#include "ins/SolvaneDefs.h"

namespace solvane {

namespace {

struct TCodeName {
  uint16_t code;
  const char *name;
};

constexpr TCodeName kCommandNames[] = {
    {cmdBeginCfg, "Begin Cfg"},     {cmdDeclination, "Declination"},
    {cmdDeclMode, "Decl Mode"},     {cmdOrientation, "Orientation"},
    {cmdBeginCal, "Begin Cal"},     {cmdEndCal, "End Cal"},
    {cmdSensors, "Sensors"},        {cmdSens1Cfg, "Sens1 Cfg"},
    {cmdSens2Cfg, "Sens2 Cfg"},     {cmdCoordMode, "Coord Mode"},
    {cmdStartFree, "Start Free"},   {cmdStopFree, "Stop Free"},
    {cmdSensPwr, "Sens Pwr"},       {cmdTakeCalSample, "Take Cal Sample"},
    {cmdSaveCfg, "Save Cfg"},       {cmdSave, "Save Cfg"},
    {cmdResetTrips, "Reset Trips"}, {cmdCalDepth, "Cal Depth"},
    {cmdSendUsbl, "Send USBL"},     {cmdResetPosition, "Reset Position"},
    {cmdReboot, "Reboot INS"},
};

constexpr TCodeName kMessageNames[] = {
    {msgAck, "Ack"},
    {msgPcomms, "PComms"},
    {msgSensor1, "Sensor1"},
    {msgSensor2, "Sensor2"},
    {msgSystem, "System"},
    {msgFullData, "Full Data"},
    {msgPosnData, "Posn Data"},
    {msgAttData, "Att Data"},
    {msgDvlData, "Dvl Data"},
    {msgUsblData, "Usbl Data"},
    {msgSens1Data, "Sens1 Data"},
    {msgSens2Data, "Sens2 Data"},
    {msgVelData, "Vel Data"},
    {msgTripData, "Trip Data"},
    {msgGenCfg, "Gen Cfg"},
    {msgSens1Cfg, "Sens1 Cfg"},
    {msgSens2Cfg, "Sens2 Cfg"},
    {msgImuData, "Imu Data"},
    {msgCmpsData, "Cmps Data"},
    {msgSensorPwr, "Sensor Pwr"},
    {msgAddress, "Address"},
    {msgRevStatus, "Rev Status"},
    {msgCalStatus, "Cal Status"},
    {msgNavSoln, "Nav Soln"},
};

// Row n is the text of reply 768 + n, so 770 gives "Error Invalid databits"; a new last row needs
// msgLastError moved with it.
constexpr const char *kErrorTexts[] = {
    "Error Cfg not begun",
    "Error Invalid baud",
    "Error Invalid databits",
    "Error Invalid parity",
    "Error Invalid stop bits",
    "Error Invalid command",
    "Error Message not known",
    "Error Invalid data field size",
    "No eom found",
    "Error Invalid checksum",
    "Error Invalid revision",
};

} // namespace

// The stored configuration holds the index, so inserting or reordering names would relabel ports
// already saved.
const char *const kDeviceNames[12] = {
    "Not In Use",         "DVL (Workhorse PD6)", "DVL (Explorer PD6)",   "DVL (NavQuest PD6)",
    "USBL (GGA,RMC,GLL)", "GPS (GGA,RMC,GLL)",   "ALT (Pellix EchoSnd)", "ALT (LRJR200)",
    "ALT (JR200/JR500)",  "ALT (NMEA DBT)",      "DVL (PD4/5 Binary)",   "DVL (PD4/5 ASCII)",
};

std::string CodeName(uint16_t code, bool sent) {
  // Tested before the tables, whose rows hold only the names for the received direction.
  if (code == msgFullData && sent) return "Req Data";
  if (code == msgGenCfg && sent) return "Req Cfg";
  for (const TCodeName &c : kCommandNames)
    if (c.code == code) return c.name;
  for (const TCodeName &c : kMessageNames)
    if (c.code == code) return c.name;
  return std::string();
}

std::string ErrorText(uint16_t id) {
  if (id < msgFirstError || id > msgLastError) return std::string();
  return kErrorTexts[id - msgFirstError];
}

size_t PayloadLengthOf(uint16_t id) {
  // Every identifier from 512 to 539 gets 8, including gaps such as 520 that have no name. Error
  // replies from 768 on match nothing here and give 0.
  if (id >= msgAck && id <= msgNavSoln) return 8;
  switch (id) {
  case 0:
  case 1:
  case 2:
  case 3:
  case 4:
  case 5:
  case 9:
  case 12:
  case 14:
  case 15:
  case 16:
  case 254:
  case 255:
  case 256:
  case 258:
  case 259:
  case 263:
  case 264:
  case 267:
    return 8;
  case 11:
  case 257:
  case 266:
    return 16;
  case 6:
  case 265:
    return 24;
  case 13:
  case 262:
    return 32;
  case 7:
  case 8:
    return 40;
  default:
    return 0;
  }
}

} // namespace solvane

// NaN fails every comparison and so makes the port invalid. Any stop figure from 1 to 2 passes, so
// 1.5 is accepted as well as its coded form 15. Device type, power and the last value are not
// tested.
bool TSolvanePort::Valid() const {
  const double stop = StopBits();
  return Baud() >= 2400 && Baud() <= 115200 && DataBits() >= 5 && DataBits() <= 8 && Parity() >= 0 && Parity() <= 2 &&
         ((stop >= 1 && stop <= 2) || stop == kStopBits15) && Timeout() >= 1 && Timeout() <= 9;
}

// Byte 0 holds the coordinate mode, 1 to 8 the declination, 9 the automatic flag and 10 the
// orientation. The ports follow at 11 and 68, each a type byte and seven doubles, ending at 11 + 2
// x 57 = 125.
std::array<uint8_t, TSolvaneCfg::kSize> TSolvaneCfg::ToBytes() const {
  std::array<uint8_t, kSize> b{};
  const MutableByteSpan s(b);
  b[0] = uint8_t(CoordMode);
  StoreLE<double>(s, 1, Declination);
  b[9] = AutoDeclination ? 1 : 0;
  b[10] = Orientation;
  for (size_t p = 0; p < 2; ++p) {
    const size_t at = 11 + p * TSolvanePort::kSize;
    b[at] = Ports[p].DeviceType;
    for (size_t i = 0; i < 7; ++i) StoreLE<double>(s, at + 1 + 8 * i, Ports[p].Values[i]);
  }
  return b;
}

bool TSolvaneCfg::FromBytes(ByteSpan b) {
  // Checked before any field is assigned, so a refused block leaves nothing half read.
  if (b.size() != kSize) return false;
  // Any byte other than umRel becomes umAbs, so the mode is one of these two after loading.
  CoordMode = b[0] == umRel ? umRel : umAbs;
  Declination = GetLE<double>(b, 1);
  AutoDeclination = b[9] != 0;
  Orientation = b[10];
  for (size_t p = 0; p < 2; ++p) {
    const size_t at = 11 + p * TSolvanePort::kSize;
    Ports[p].DeviceType = b[at];
    for (size_t i = 0; i < 7; ++i) Ports[p].Values[i] = GetLE<double>(b, at + 1 + 8 * i);
  }
  return true;
}
