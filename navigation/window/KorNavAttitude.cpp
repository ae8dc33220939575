/*
 * Turns attitude-sensor messages into corrected heading, roll and pitch for the rest of the
 * program, and drives the sensor's calibration from the test panel. A raw data message goes
 * through SensorPacket, which works on state held by the handler object and the window, and a
 * resulting attitude goes on to Publish. Generic data skips that path and publishes the record of
 * the reporting node's own processor. Calibration runs the other way: a run mode starts a capture,
 * data messages widen its extremes, and leaving the mode or finalising sends them to the sensor.
 */
#include "navigation/window/KorNavAttitude.h"

#include "core/globals/ConGlobals.h"
#include "core/widgets/LED.h"
#include "ins/ConZephAttSen.h"
#include "logging/CompassProcessor.h"
#include "logging/Logger.h"
#include "navbase/NavJobs.h"
#include "navigation/window/KorNavForm.h"
#include "navigation/window/NavControlRules.h"
#include "platform/Trace.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/ConResponder.h"
#include "positioning/processing/USBLProcessor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <vector>

namespace attcorr {

// One turn at most is taken off or added, so 190 becomes -170 but 725 only comes down to 365.
// Callers must pass values within a turn of the range.
double Wrap180(double degrees) {
  if (degrees > 180) degrees -= 360;
  if (degrees < -180) degrees += 360;
  return degrees;
}

double Wrap90(double degrees) {
  if (degrees > 90) degrees -= 180;
  if (degrees < -90) degrees += 180;
  return degrees;
}

// Roll and pitch alignments are subtracted while the yaw alignment is added: a roll of 3 with a
// correction of 5 gives -2. The flags pass through unchanged, and a heading source outside 0 to 3
// keeps the sensor's own heading.
TCompassRec CorrectAttitude(const TNavJobRec &job, TCompassRec rec, double shipCompassHeading, double gpsHeading) {
  if (!job.Valid) return rec;
  const TAcoNavRec &a = job.Acoustic;
  if (a.AttSensor != 0) {
    rec.Roll = Wrap180(rec.Roll - a.AttSensCorrRoll);
    rec.Pitch = Wrap90(rec.Pitch - a.AttSensCorrPitch);
  } else {
    // The reported roll and pitch are dropped here, as if the sensor had read zero: a correction
    // of 5 gives -5.
    rec.Roll = Wrap180(-a.AttSensCorrRoll);
    rec.Pitch = Wrap90(-a.AttSensCorrPitch);
  }
  switch (job.Platform.CompassSource) {
  case 0:
    rec.Heading = navrules::Wrap360(a.AttSensCorrYaw);
    break;
  case 1:
    rec.Heading = navrules::Wrap360(rec.Heading + a.AttSensCorrYaw);
    break;
  case 2:
    rec.Heading = shipCompassHeading;
    break;
  case 3:
    rec.Heading = gpsHeading;
    break;
  default:
    break;
  }
  return rec;
}

double TransducerSoundVelocity(uint32_t serial, int32_t testCSerial, bool applyAltC, int32_t testC) {
  // The test for a positive limit comes before the cast, since a negative one would turn into a
  // huge unsigned number. With the limit reached and the option on, a setting of 15500 gives
  // 1550.0 m/s.
  if (serial != 0 && testCSerial > 0 && serial >= uint32_t(testCSerial)) return applyAltC ? testC / 10.0 : 1605.0;
  return 1605.0;
}

const char *PacketTypeName(uint8_t type) {
  switch (type) {
  case 4:
    return "Mag ";
  case 5:
    return "Gra ";
  case 6:
    return "Gyr ";
  case 9:
    return "Compass ";
  default:
    return "";
  }
}

// The state holds references, so the hold count, last sample and processor stay changed for the
// caller even when the result comes back empty.
TSensorPacketResult SensorPacket(TSensorPacketState &s, ByteSpan message, bool tempCorrect, bool magCal,
                                 bool inverted) {
  TSensorPacketResult r;
  std::vector<uint8_t> bytes(message.begin(), message.end());
  const MutableByteSpan b(bytes);
  // After an interrogation the gyros see the transducer's ping: the last
  // values from before it stand in.
  if (s.Hold > 0) {
    // Only the working copy is overwritten. The held values are parsed below and stored as the
    // last sample again, so they carry over from one held message to the next.
    if (b.size() >= kSensorGyroAt + 6)
      for (size_t i = 0; i < 3; ++i) StoreLE<int16_t>(b, kSensorGyroAt + 2 * i, s.LastRaw[6 + i]);
    // Each message uses up one count, even one too short to hold gyro values: a count of 3 covers
    // the next three messages.
    if (--s.Hold <= 0) s.Hold = 0;
  }
  // The packet starts at byte 15 and needs 29 bytes, so anything under 44 bytes ends here with no
  // texts and no attitude.
  if (b.size() < kSensorPacketAt + kSensorPacketLen) return r;
  TZephAttSenProcessor &p = s.Processor;
  TZephAttPacket packet;
  packet.Type = b[kSensorPacketAt];
  packet.Word = GetLE<uint32_t>(b, kSensorPacketAt + 1);
  for (size_t i = 0; i < 12; ++i) packet.Channel[i] = GetLE<int16_t>(b, kSensorPacketAt + 5 + 2 * i);
  p.Packet = packet;
  // Stored before compensation, because the hold writes these values back into a raw message that
  // is compensated afterwards. Keeping compensated values would correct them twice.
  s.LastRaw = packet.Channel;
  p.CompensateChannels(tempCorrect);
  if (tempCorrect) p.Packet.Channel = p.Compensated;
  const auto &c = p.Packet.Channel;
  r.Dbg1 = QString::asprintf("Cmd:%d   Grv X=%d Y=%d Z=%d    Mag X=%d Y=%d Z=%d  Gyro X=%d Y=%d Z=%d", p.Packet.Type,
                             c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8])
               .toStdString();
  const uint8_t type = p.Packet.Type;
  // A capture takes only packets of its own type; type 0 means no capture.
  if (p.CaptureType == type && type != 0) {
    if (type == 9) {
      p.CaptureMagRange(p.Packet);
      const auto &m = p.MagCapture;
      r.Dbg2 = QString::asprintf("%s X%d  %d Y%d  %d", PacketTypeName(9), m[0], m[1], m[2], m[3]).toStdString();
    } else if (type >= 4 && type <= 6) {
      // First of three neighbouring channels: 3 for type 4, 0 for type 5, 6 for type 6. These must
      // match the ranges that cb_ZephAttSenModeChange starts the captures with.
      const int first = type == 4 ? 3 : type == 5 ? 0 : 6;
      p.CaptureAxisRange(p.Packet, first, first + 2);
      const auto &lo = p.ChannelMin;
      const auto &hi = p.ChannelMax;
      const size_t f = size_t(first);
      r.Dbg2 = QString::asprintf("%s X%d %d Y%d %d Z%d %d", PacketTypeName(type), lo[f], hi[f], lo[f + 1], hi[f + 1],
                                 lo[f + 2], hi[f + 2])
                   .toStdString();
    }
  }
  // Only type 1 packets yield an attitude; capture packets stop here with their read-out texts.
  if (type != 1) return r;
  // Time comes from the stamp in the message, not from the moment of handling.
  p.ProcessPacket(p.Packet, inverted, magCal, GetLE<double>(ByteSpan(b), kMsgOffStamp));
  // Degrees in a radian: the processor's outputs are in radians, so 0.5 is shown and published as
  // 28.6.
  constexpr double kDeg = 57.295779513082320877;
  r.Dbg2 = QString::asprintf("Pitch %1.1f  Roll %1.1f  Yaw %1.1f", p.OutputPitch() * kDeg, p.OutputRoll() * kDeg,
                             p.OutputHeading() * kDeg)
               .toStdString();
  TCompassRec rec;
  rec.Heading = p.OutputHeading() * kDeg;
  rec.Roll = p.OutputRoll() * kDeg;
  rec.Pitch = p.OutputPitch() * kDeg;
  rec.Flags = TCompassRec::cfHeading | TCompassRec::cfRoll | TCompassRec::cfPitch;
  r.Attitude = rec;
  return r;
}

} // namespace attcorr

namespace {

// The sensor's serial number in its user configuration.
constexpr size_t kAttSerialAt = 52;

QLabel *AttLabel(QWidget *parent, const char *name, const QString &text) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

} // namespace

// The controls must exist before the events are wired, as the handlers write to the labels without
// testing them. The window must already have its sensor nodes and test panel.
TKorNavAttitude::TKorNavAttitude(TbaKorNavForm &window) : QObject(&window), w_(window) {
  setObjectName(QStringLiteral("KorNavAttitude"));
  BuildControls();
  WireEvents();
}

void TKorNavAttitude::BuildControls() {
  QWidget *group = w_.gbRawData_;
  auto *row = new QHBoxLayout;
  ledAlive_ = new TLED(group);
  ledAlive_->setObjectName(QStringLiteral("led_ZephAttSenAlive"));
  ledAlive_->SetLEDColour(LED_Green);
  row->addWidget(ledAlive_);
  labAttSer_ = AttLabel(group, "labAttSer", QString());
  row->addWidget(labAttSer_);
  btFinaliseCal_ = new QPushButton(QStringLiteral("FinaliseCal"), group);
  btFinaliseCal_->setObjectName(QStringLiteral("bt_FinaliseCal"));
  row->addWidget(btFinaliseCal_);
  row->addWidget(AttLabel(group, "lab_VOSXdcr", QStringLiteral("VOS Xdcr")));
  lblVOSXdcr_ = AttLabel(group, "lbl_VOSXdcr", QString());
  row->addWidget(lblVOSXdcr_);
  row->addWidget(AttLabel(group, "lab_VOSWater", QStringLiteral("VOS Water")));
  lblVOSWater_ = AttLabel(group, "lbl_VOSWater", QString());
  row->addWidget(lblVOSWater_);
  row->addStretch(1);
  auto *layout = static_cast<QVBoxLayout *>(group->layout());
  // Places 0 and 1 hold the check boxes and the test controls the window has already laid out;
  // this row and the two debug lines go in after them.
  layout->insertLayout(2, row);
  lblDbg1_ = AttLabel(group, "lbl_Dbg1", QString());
  lblDbg2_ = AttLabel(group, "lbl_Dbg2", QString());
  layout->insertWidget(3, lblDbg1_);
  layout->insertWidget(4, lblDbg2_);
  // Found by object name, so these names must stay the same as in the window's own code; the
  // handlers use the pointers unchecked.
  mode_ = w_.findChild<QComboBox *>(QStringLiteral("cb_ZephAttSenMode"));
  tempCorrect_ = w_.findChild<QCheckBox *>(QStringLiteral("ck_TempCorrect"));
  magCal_ = w_.ckMagCal_;
  magCal_->setChecked(true);
  // The activated signal comes from the operator's choice only, so setting the index in code sends
  // no mode to the sensor.
  connect(mode_, &QComboBox::activated, this, [this](int index) { cb_ZephAttSenModeChange(index); });
  connect(btFinaliseCal_, &QPushButton::clicked, this, [this] { bt_FinaliseCalClick(); });
}

void TKorNavAttitude::WireEvents() {
  // Both sensors share these handlers; those that must tell them apart get the node number.
  for (TConZephAttSen *node : {w_.ConZephAttSen1(), w_.AHRSSens()}) {
    node->OnAlive = [this](TConHead *, TNodes, ByteSpan) { ConZephAttSen1Alive(); };
    node->OnData = [this](TConHead *, TNodes, const TConMsg &msg) { ConZephAttSen1Data(msg); };
    node->OnGenericData = [this](TConHead *, TNodes nd, ByteSpan) { ConZephAttSen1GenericData(nd); };
    node->OnTimeout = [this](TConHead *, TNodes) { ConZephAttSen1Timeout(); };
    node->OnVersion = [this](TConHead *, TNodes nd, const TVersionInfo &) { ConZephAttSen1Version(nd); };
  }
  // Wired for the first sensor only, since its configuration loads the calibration of the one
  // processor kept here.
  w_.ConZephAttSen1()->OnBBUser = [this](TConHead *, TNodes, ByteSpan cfg) { ConZephAttSen1BBUser(cfg); };
  w_.ConResponderHead1()->OnTimeout = [this](TConHead *, TNodes) { ConResponderHead1Timeout(); };
}

void TKorNavAttitude::ConZephAttSen1Alive() { ledAlive_->SetLit(!ledAlive_->Lit()); }

void TKorNavAttitude::ConZephAttSen1Data(const TConMsg &msg) {
  // Built afresh for each message, but it refers to lasting members, and the count it lowers is
  // the window's own.
  attcorr::TSensorPacketState state{processor_, lastRaw_, w_.GyroHoldCount};
  const attcorr::TSensorPacketResult r = attcorr::SensorPacket(
      state, msg.Bytes(), tempCorrect_->isChecked(), magCal_->isChecked(), w_.ConZephAttSen1()->Params()[50] != 0);
  if (!r.Dbg1.empty()) lblDbg1_->setText(QString::fromStdString(r.Dbg1));
  if (!r.Dbg2.empty()) lblDbg2_->setText(QString::fromStdString(r.Dbg2));
  if (!r.Attitude) return;
  ShowTestGraphText();
  Publish(*r.Attitude);
}

// Node 75 is the first sensor and 76 the AHRS; other numbers are ignored.
void TKorNavAttitude::ConZephAttSen1GenericData(int nd) {
  TConZephAttSen *node = nd == 75 ? w_.ConZephAttSen1() : nd == 76 ? w_.AHRSSens() : nullptr;
  if (!node) return;
  const TCompassRec rec = node->CompassProcessor().Rec;
  lblDbg2_->setText(QString::asprintf("Pitch %1.1f  Roll %1.1f  Yaw %1.1f", rec.Pitch, rec.Roll, rec.Heading));
  ShowTestGraphText();
  Publish(rec);
}

void TKorNavAttitude::Publish(TCompassRec rec) {
  TConGlobals &g = w_.WindowGlobals();
  rec = attcorr::CorrectAttitude(w_.CurrentJob, rec, g.ShipCompass().Heading, g.GPSHeading());
  // The compass window shows what its own sources say: it is held while
  // this sensor's attitude passes through the global state.
  const auto &hold = w_.Context().CompassWindowHold;
  // A reference, so that the positioning node's own flag changes. It is true only around the
  // global update, letting code that runs within that call see where the attitude came from.
  bool &fromSensor = w_.ConKorNav1()->KorNavCalcProc().AttitudeUpdate;
  fromSensor = true;
  if (hold) hold(true);
  w_.NoteAttitudeSensorReport(rec);
  g.SetAttSensorShipCompass(rec);
  fromSensor = false;
  if (hold) hold(false);
}

// Passes on what the labels show, so callers set their texts first.
void TKorNavAttitude::ShowTestGraphText() {
  if (OnDebugText) OnDebugText(lblDbg1_->text(), lblDbg2_->text());
}

// Drops the filter's state, then decides again whether output is calibrated: a calibration must be
// loaded and its gyro scale must not be zero.
void TKorNavAttitude::ConZephAttSen1Timeout() {
  TZephAttSenProcessor &p = processor_;
  p.ResetFilter();
  float gyroScale = 0;
  // Copied bytewise because the record is a byte array, with no promise that the float is aligned.
  std::memcpy(&gyroScale, p.CalRecord.data() + zephcal::GyroScale, sizeof gyroScale);
  p.CalibratedOutput = p.CalibrationLoaded && gyroScale != 0;
}

void TKorNavAttitude::ConZephAttSen1Version(int nd) {
  const QString text = QStringLiteral("Version From Head %1").arg(nd);
  w_.StatusMessage(text);
  TLogger *logger = w_.context_.Logger;
  if (logger && (logger->LogEvents() & leHeadVersion)) logger->LogEvent(text.toStdString());
}

void TKorNavAttitude::ConZephAttSen1BBUser(ByteSpan cfg) {
  TZephAttCalRecord cal{};
  // A short configuration leaves the rest of the record zero; a long one is cut to the record's
  // size.
  std::copy_n(cfg.begin(), std::min(cfg.size(), cal.size()), cal.begin());
  processor_.SetCalibration(cal);
  TUSBLProcessor &usbl = w_.ConKorNav1()->USBLProc();
  const uint32_t serial = GetLE<uint32_t>(cfg, kAttSerialAt);
  // Stored in the USBL processor before the labels are refreshed, as they read it from there.
  usbl.VOSXdcr = attcorr::TransducerSoundVelocity(serial, usbl.TestCSerial, usbl.ApplyAltC, usbl.TestC);
  ShowSoundVelocities();
  platform::Trace(QString::asprintf("VOSXdcr = %.1f", usbl.VOSXdcr).toStdString());
  labAttSer_->setText(QString::number(serial));
}

void TKorNavAttitude::ShowSoundVelocities() {
  const TUSBLProcessor &usbl = w_.ConKorNav1()->USBLProc();
  lblVOSXdcr_->setText(QString::asprintf("%.1fm/s", usbl.VOSXdcr));
  lblVOSWater_->setText(QString::asprintf("%.1fm/s", usbl.VOSWater));
}

void TKorNavAttitude::cb_ZephAttSenModeChange(int index) {
  TConZephAttSen &node = *w_.ConZephAttSen1();
  TZephAttSenProcessor &p = processor_;
  // The switch below goes by the mode the node reports back, not by the list index.
  node.SetRunMode(uint8_t(index));
  switch (node.RunMode()) {
  case 4:
    // Packet type, then first and last channel. Capture modes return at once, so no calibration is
    // sent while one is starting.
    p.StartAxisCapture(4, 3, 5);
    return;
  case 5:
    p.StartAxisCapture(5, 0, 2);
    return;
  case 6:
    p.StartAxisCapture(6, 6, 8);
    return;
  case 9:
    p.StartMagCapture();
    return;
  default:
    break;
  }
  // Leaving a capture: its extremes give the offsets and scales, and the
  // tables go to the sensor.
  if (p.CaptureType == 4 || p.CaptureType == 5 || p.CaptureType == 6 || p.CaptureType == 9) p.ApplyCalibration();
  SendCalibration();
  // Set last, because the test above needs the type of the capture being left.
  p.CaptureType = node.RunMode();
}

// Starts from a copy of the node's current block, so everything but the channel extremes goes back
// unchanged.
void TKorNavAttitude::SendCalibration() {
  TConZephAttSen &node = *w_.ConZephAttSen1();
  const ByteSpan current = node.Calibration();
  std::vector<uint8_t> block(current.begin(), current.end());
  // The block follows the run-mode byte of the sensor's parameters.
  const MutableByteSpan out(block);
  for (size_t i = 0; i < 12; ++i) {
    // Record offsets count the run-mode byte, which the block lacks, hence one less. Each channel
    // takes two bytes, so channel 3 lies 6 bytes into its table.
    StoreLE<int16_t>(out, zephcal::ChannelMin - 1 + 2 * i, processor_.ChannelMin[i]);
    StoreLE<int16_t>(out, zephcal::ChannelMax - 1 + 2 * i, processor_.ChannelMax[i]);
  }
  node.SetCalibration(ByteSpan(block));
}

// The order matters: the extremes are applied, then sent to the node, and only then are its
// parameters saved. The run mode and the capture type are left as they are.
void TKorNavAttitude::bt_FinaliseCalClick() {
  TConZephAttSen &node = *w_.ConZephAttSen1();
  processor_.ApplyCalibration();
  SendCalibration();
  node.SaveParams();
}

void TKorNavAttitude::ConResponderHead1Timeout() { w_.ConKorNav1()->SetResponderActive(true); }
