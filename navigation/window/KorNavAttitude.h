#pragma once
// The navigation window's attitude sensors and responder head: each sensor
// report becomes a heading, roll and pitch corrected by the job's
// attitude-sensor alignment and published as the attitude-sensor ship
// compass; raw packets of the first sensor also run through the window's
// own attitude processor for the calibration and test read-outs of the
// "Test" group; the gyro channels hold their last values over the data
// messages that follow a transponder interrogation (the ping handler arms
// TbaKorNavForm::GyroHoldCount); the responder head's time-out turns the
// positioning node's responder on.

#include "core/base/Bytes.h"
#include "core/exchange/ConMsg.h"
#include "core/globals/GlobalRecords.h"
#include "logging/ZephAttSenProcessor.h"

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TbaKorNavForm;
class TConZephAttSen;
class TLED;
struct TNavJobRec;

namespace attcorr {

// Each adjusts once: above 180 (or 90) one turn (half turn) off, then
// below -180 (-90) one added.
double Wrap180(double degrees);
double Wrap90(double degrees);

// A sensor's heading, roll and pitch corrected by the job: its roll and
// pitch alignment (taken alone when the head has no attitude sensor of its
// own), its heading by the platform's heading source (0 the alignment yaw,
// 1 the sensor's heading turned by it, 2 the ship compass, 3 the GPS).
// An invalid job leaves the record as it is.
TCompassRec CorrectAttitude(const TNavJobRec &job, TCompassRec rec, double shipCompassHeading, double gpsHeading);

// The transducer's sound velocity for an attitude sensor's serial number:
// from "TestC" (0.1 m/s) with "ApplyAltC" for sensors from "TestCSerial"
// on, else 1605.0 m/s.
double TransducerSoundVelocity(uint32_t serial, int32_t testCSerial, bool applyAltC, int32_t testC);

// Packet-type names of the calibration read-outs ("Mag ", "Gra ", "Gyr ",
// "Compass "); empty for others.
const char *PacketTypeName(uint8_t type);

// The data message of the sensor: the node's header, then the packet
// (type, status, twelve 16-bit channels).
constexpr size_t kSensorPacketAt = kMsgHdrLen;
constexpr size_t kSensorPacketLen = 29;
constexpr size_t kSensorGyroAt = kSensorPacketAt + 5 + 2 * 6; // message bytes 32..37

// What one data message changes: the window's processor, the last raw
// sample, and the gyro hold's count.
struct TSensorPacketState {
  TZephAttSenProcessor &Processor;
  std::array<int16_t, 12> &LastRaw;
  int &Hold;
};
struct TSensorPacketResult {
  std::string Dbg1, Dbg2;              // the read-outs' new texts; empty: left as they are
  std::optional<TCompassRec> Attitude; // a processed packet's attitude
};
// One data message of the sensor, as it comes from outside (any length):
// the gyro hold, then the packet through the processor (temperature
// compensation, the capture in progress, the attitude of processed output).
TSensorPacketResult SensorPacket(TSensorPacketState &state, ByteSpan message, bool tempCorrect, bool magCal,
                                 bool inverted);

} // namespace attcorr

class TKorNavAttitude : public QObject {
  Q_OBJECT

public:
  explicit TKorNavAttitude(TbaKorNavForm &window);

  // --- Handlers (public so that tests drive them as the nodes do) ---
  void ConZephAttSen1Alive();
  void ConZephAttSen1Data(const TConMsg &msg);
  void ConZephAttSen1GenericData(int nd);
  void ConZephAttSen1Timeout();
  void ConZephAttSen1Version(int nd);
  void ConZephAttSen1BBUser(ByteSpan cfg);
  void cb_ZephAttSenModeChange(int index);
  void bt_FinaliseCalClick();
  void ConResponderHead1Timeout();

  TZephAttSenProcessor &Processor() { return processor_; }
  const std::array<int16_t, 12> &LastRawSample() const { return lastRaw_; }
  QLabel *lbl_Dbg1() const { return lblDbg1_; }
  QLabel *lbl_Dbg2() const { return lblDbg2_; }
  QLabel *lbl_VOSXdcr() const { return lblVOSXdcr_; }
  QLabel *lbl_VOSWater() const { return lblVOSWater_; }
  QLabel *labAttSer() const { return labAttSer_; }
  TLED *led_ZephAttSenAlive() const { return ledAlive_; }
  // Writes the transducer and water velocities of the USBL processor.
  void ShowSoundVelocities();
  // Told the two debug texts with each sensor report (the test graph shows
  // them while it is open).
  std::function<void(const QString &, const QString &)> OnDebugText;

private:
  void BuildControls();
  void WireEvents();
  void Publish(TCompassRec rec);
  void ShowTestGraphText();
  void SendCalibration();

  TbaKorNavForm &w_;
  TZephAttSenProcessor processor_;
  std::array<int16_t, 12> lastRaw_{};
  QLabel *lblDbg1_ = nullptr, *lblDbg2_ = nullptr;
  QLabel *lblVOSXdcr_ = nullptr, *lblVOSWater_ = nullptr, *labAttSer_ = nullptr;
  TLED *ledAlive_ = nullptr;
  QPushButton *btFinaliseCal_ = nullptr;
  QComboBox *mode_ = nullptr;
  QCheckBox *tempCorrect_ = nullptr;
  QCheckBox *magCal_ = nullptr;
};
