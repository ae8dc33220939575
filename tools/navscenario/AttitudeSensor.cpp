#include "tools/navscenario/AttitudeSensor.h"

#include "core/base/Bytes.h"

#include <cmath>
#include <numbers>

namespace navscenario {

namespace {

// Where the calibration sits in the sensor's user configuration: the
// channels' minimum and maximum counts, and the serial number.
constexpr size_t kAttCfgChannelMin = 62, kAttCfgChannelMax = 86, kAttCfgSerial = 52;
// The data packet: type, status, twelve channels.
constexpr size_t kAttPacketLen = 29;
// Run modes that send nothing: idle and reset.
constexpr uint8_t kAttModeIdle = 0, kAttModeReset = 3;

double AttRad(double degrees) { return degrees * std::numbers::pi / 180; }

int16_t AttCounts(double v) { return int16_t(std::lround(v)); }

} // namespace

AttitudeSensor::AttitudeSensor(TNodes node, QObject *parent)
    : HeadSim(*headsim::FindHeadKind("attitude"), node, parent) {
  std::vector<uint8_t> lo(24), hi(24);
  for (size_t i = 0; i < 6; ++i) {
    const int16_t span = i < 3 ? kGravity : kMagneticField;
    StoreLE<int16_t>(MutableByteSpan(lo), 2 * i, int16_t(-span));
    StoreLE<int16_t>(MutableByteSpan(hi), 2 * i, span);
  }
  SetUserCfgBytes(kAttCfgChannelMin, lo);
  SetUserCfgBytes(kAttCfgChannelMax, hi);
  dataTimer_.setObjectName(QStringLiteral("AttitudeDataTimer"));
  connect(&dataTimer_, &QTimer::timeout, this, [this] { SendData(); });
}

void AttitudeSensor::SetSerial(uint32_t serial) {
  std::vector<uint8_t> b(4);
  StoreLE<uint32_t>(MutableByteSpan(b), 0, serial);
  SetUserCfgBytes(kAttCfgSerial, b);
}

void AttitudeSensor::StartData(int periodMs) {
  if (periodMs > 0)
    dataTimer_.start(periodMs);
  else
    dataTimer_.stop();
}

std::array<int16_t, 12> AttitudeSensor::Channels(double heading, double roll, double pitch) {
  std::array<int16_t, 12> c{};
  const double r = AttRad(roll), p = AttRad(pitch), h = AttRad(heading);
  // Gravity: x across (roll), y along (bow up reads negative), z down.
  c[0] = AttCounts(kGravity * std::sin(r));
  c[1] = AttCounts(-kGravity * std::sin(p));
  c[2] = AttCounts(-kGravity * std::cos(r) * std::cos(p));
  // The processor levels the field with the tilt it reads from the gravity
  // counts, so the field is tilted by exactly that tilt: the rounding of the
  // counts does not turn up as a heading error.
  const double rr = std::asin(c[0] / double(kGravity)), pp = -std::asin(c[1] / double(kGravity));
  const double levelX = kMagneticField * std::cos(h), levelY = -kMagneticField * std::sin(h);
  const double magY = levelY / std::cos(rr);
  const double magX = (levelX + std::sin(rr) * std::sin(pp) * magY) / std::cos(pp);
  c[3] = AttCounts(magX);
  c[4] = AttCounts(magY);
  c[5] = 0;
  return c; // gyros at rest
}

TConMsg AttitudeSensor::DataMessage() const {
  std::vector<uint8_t> body(kAttPacketLen);
  body[0] = runMode_;
  const auto c = Channels(heading, roll, pitch);
  for (size_t i = 0; i < c.size(); ++i) StoreLE<int16_t>(MutableByteSpan(body), 5 + 2 * i, c[i]);
  return headsim::ReplyFrom(Node(), mtZephAtt_Data, ByteSpan(body));
}

void AttitudeSensor::SendData() {
  if (faults.silent || runMode_ == kAttModeIdle || runMode_ == kAttModeReset) return;
  Send(DataMessage());
  ++messagesSent;
}

void AttitudeSensor::Handle(const TConMsg &cmd) {
  // A data request is answered by the next sample, at the sensor's own
  // rate: the node asks again after every message it takes.
  if (cmd.Type() == mtSendData) return;
  if (cmd.Type() != mtZephAtt_Cmd) {
    HeadSim::Handle(cmd);
    return;
  }
  const ByteSpan body = cmd.Body();
  if (body.empty()) return;
  runMode_ = body[0];
  SetParamsWanted(false);
}

} // namespace navscenario
