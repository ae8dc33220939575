/*
 * Simulates a bathymetric and CTD head by running the sensor equations backwards, so that a node
 * decoding its records arrives at the chosen readings. The board type picks both the layout of the
 * user configuration and that of the data record. For each data reply a running record number
 * becomes a reading, which goes out as sensor counts on board types 2 and 4 and as engineering
 * values on type 15. Coefficients must pass through SetCoefficients, since the configuration bytes
 * and the counts both come from that one set.
 */
#include "tools/headsim/BathyHead.h"

#include <algorithm>
#include <cmath>

namespace headsim {

namespace {

constexpr size_t kBathyRecLen = 70;
constexpr uint8_t kBathyDigitalType = 26;
constexpr double kBathyPsiPerMbar = 0.0145037681;

// Rounds to nearest and saturates: a negative count becomes 0 and one too large stays at the
// maximum instead of wrapping.
uint32_t RoundCount(double v) { return uint32_t(std::clamp(std::llround(v), 0LL, 0xFFFFFFFFLL)); }
uint16_t RoundCount16(double v) { return uint16_t(std::clamp(std::llround(v), 0LL, 0xFFFFLL)); }

} // namespace

const HeadKind &BathyStdKind() {
  static const HeadKind kind = {"bathy-std", 40, 2, 0, 0x08, 0x3000, 0x2222, 250, kBathyRecLen, 1};
  return kind;
}

const HeadKind &BathyV4Kind() {
  static const HeadKind kind = {"bathy-v4", 40, 4, 0, 0x09, 0x3000, 0x2323, 250, kBathyRecLen, 1};
  return kind;
}

const HeadKind &BathyV7Kind() {
  static const HeadKind kind = {"bathy-v7", 40, 15, 40, 0x0A, 0x3000, 0x2424, 219, kBathyRecLen, 1};
  return kind;
}

BathySim::BathySim(const HeadKind &kind, TNodes node, QObject *parent) : HeadSim(kind, node, parent) { Init(); }

BathySim::BathySim(const HeadKind &kind, TNodes node, HeadLine &line, QObject *parent)
    : HeadSim(kind, node, line, parent) {
  Init();
}

// Both constructors end here, once the base holds the kind, because SetCoefficients chooses its
// layout by board type.
void BathySim::Init() {
  SetCoefficients(coeffs_);
  measureTimer_.setObjectName(QStringLiteral("MeasureTimer"));
  measureTimer_.setParent(this);
  measureTimer_.setSingleShot(true);
  // The reading is made when the timer fires, so the record number advances then and not when the
  // request came.
  connect(&measureTimer_, &QTimer::timeout, this, [this] {
    for (const TConMsg &part : DataReply()) Send(part);
  });
}

BathyCoefficients BathySim::Held() const {
  BathyCoefficients c = coeffs_;
  if (Kind().boardType == 4) {
    // Passing through float gives the same loss as the V4 configuration: 0.03 becomes about
    // 0.0299999993. The CT values stay as they are, being stored as doubles there too.
    for (double *v : {&c.U0, &c.Y1, &c.Y2, &c.Y3, &c.C1, &c.C2, &c.C3, &c.D1, &c.D2, &c.T1, &c.T2, &c.T3, &c.T4, &c.T5})
      *v = double(float(*v));
    c.clockHz = double(RoundCount(c.clockHz));
  }
  return c;
}

void BathySim::SetCoefficients(const BathyCoefficients &c, bool ctFitted) {
  coeffs_ = c;
  ctFitted_ = ctFitted;
  MutableByteSpan u(userCfg_);
  const double dq[14] = {c.U0, c.Y1, c.Y2, c.Y3, c.C1, c.C2, c.C3, c.D1, c.D2, c.T1, c.T2, c.T3, c.T4, c.T5};
  const double ct[8] = {c.Tl, c.Th, c.Cl, c.Ch, c.K, c.tempSpan, c.condSpan, c.gain};
  // Clears old coefficients and the gaps between fields; the first 46 bytes are left as they were.
  std::fill(userCfg_.begin() + 46, userCfg_.end(), uint8_t(0));
  switch (Kind().boardType) {
  case 2:
    StoreLE<uint32_t>(u, 46, c.dqSerial);
    for (size_t k = 0; k < 14; ++k) StoreLE<double>(u, 50 + 8 * k, dq[k]);
    StoreLE<double>(u, 162, c.clockHz);
    StoreLE<uint32_t>(u, 170, c.ctSerial);
    for (size_t k = 0; k < 8; ++k) StoreLE<double>(u, 174 + 8 * k, ct[k]);
    break;
  case 4:
    StoreLE<uint32_t>(u, 46, c.dqSerial);
    for (size_t k = 0; k < 14; ++k) StoreLE<float>(u, 50 + 4 * k, float(dq[k]));
    StoreLE<uint32_t>(u, 106, RoundCount(c.clockHz));
    StoreLE<uint32_t>(u, 110, c.ctSerial);
    for (size_t k = 0; k < 8; ++k) StoreLE<double>(u, 114 + 8 * k, ct[k]);
    break;
  default:
    userCfg_[46] = Kind().headType;
    StoreLE<uint32_t>(u, 51, c.dqSerial);
    // A missing CT probe shows as serial 0 with byte 95 set to 1. This layout stores no CT
    // coefficients.
    StoreLE<uint32_t>(u, 55, ctFitted ? c.ctSerial : 0);
    userCfg_[95] = ctFitted ? 0 : 1;
    for (size_t k = 0; k < 14; ++k) StoreLE<double>(u, 96 + 8 * k, dq[k]);
    StoreLE<double>(u, 208, c.clockHz);
    break;
  }
}

BathyReading BathySim::Reading(uint32_t n) const {
  if (fixedReading) return fixed;
  BathyReading r;
  // With the defaults record 0 is at 20 psi and record 100 reaches 120, where the pressure stays.
  // At 1000 mbar record 0 has a gauge pressure of about 5.50 psi, hence 17.945 deg C.
  r.absPsi = std::min(startPsi + psiPerRecord * n, endPsi);
  const double gauge = r.absPsi - barometerMbar * kBathyPsiPerMbar;
  r.temperature = surfaceTemp + tempPerPsi * gauge;
  r.conductivity = surfaceCond + condPerPsi * gauge;
  r.dqTemperature = r.temperature;
  r.echo = echo;
  r.time = n;
  return r;
}

std::array<uint32_t, 4> BathySim::Counts(const BathyReading &r) const {
  const BathyCoefficients c = Held();
  // Clock cycles per microsecond, 20 by default, since the periods are in microseconds.
  const double f = c.clockHz / 1e6;
  // The quartz temperature period: Y1 U + Y2 U^2 + Y3 U^3 = t, by Newton.
  double u = c.Y1 != 0 ? r.dqTemperature / c.Y1 : 0;
  for (int i = 0; i < 30; ++i) {
    const double g = u * (c.Y1 + u * (c.Y2 + u * c.Y3)) - r.dqTemperature;
    const double d = c.Y1 + u * (2 * c.Y2 + 3 * c.Y3 * u);
    if (d == 0) break;
    u -= g / d;
  }
  // Clock cycles over tempN sensor periods. At 15 deg C the defaults give U of about -0.003782, so
  // 5.796218 x 40000 x 20 is about 4,636,974.
  const uint32_t tempF = RoundCount((u + c.U0) * c.tempN * f);
  // The count the node will see gives the U it works with.
  u = tempF / (c.tempN * f) - c.U0;
  const double t0 = c.T1 + u * (c.T2 + u * (c.T3 + u * (c.T4 + u * c.T5)));
  const double a = c.C1 + u * (c.C2 + u * c.C3), b = c.D1 + u * c.D2;
  // P = X A (1 - X B): the root near P / A.
  const double x = std::fabs(b) < 1e-15 ? r.absPsi / a : (1 - std::sqrt(1 - 4 * b * r.absPsi / a)) / (2 * b);
  // Inverts X = 1 - (T0 / tau)^2, so X must stay below 1.
  const double tau = t0 / std::sqrt(1 - x);
  const uint32_t pressF = RoundCount(tau * f * c.pressN);
  // The gain cancels out below. By default 70 mS/cm gives 4000 and 0 gives 100; 47.97 gives about
  // 2773.
  const double k = (double(c.fullRef) - c.zeroRef) * c.gain;
  const double m = c.condSpan / k, nt = c.tempSpan / k;
  const uint32_t cond = RoundCount16((r.conductivity - c.Ch) / (m * c.gain) + c.fullRef);
  const uint32_t temp = RoundCount16((r.temperature - c.Th) / (nt * c.gain) + c.fullRef);
  return {tempF, pressF, cond, temp};
}

TConMsg BathySim::Record(const BathyReading &r) const {
  TConMsg m = Reply(mtBathyData, kBathyRecLen);
  const MutableByteSpan b = m.MutableBytes().subspan(kMsgHdrLen);
  // The unrounded set will do here: the fields read from it are ones Held leaves unchanged.
  const BathyCoefficients &c = coeffs_;
  if (Kind().boardType == 15) {
    b[2] = kBathyDigitalType;
    StoreLE<uint32_t>(b, 4, c.dqSerial);
    StoreLE<float>(b, 8, float(r.dqTemperature));
    StoreLE<float>(b, 12, float(r.absPsi));
    StoreLE<uint32_t>(b, 16, ctFitted_ ? c.ctSerial : 0);
    StoreLE<float>(b, 20, ctFitted_ ? float(r.conductivity) : 0.0f);
    StoreLE<float>(b, 24, ctFitted_ ? float(r.temperature) : 0.0f);
    StoreLE<float>(b, 28, 1500.0f);
    // Gauge psi to decibar, then divided by 1.025: 5.50 psi gives about 3.70.
    StoreLE<float>(b, 32, float((r.absPsi - barometerMbar * kBathyPsiPerMbar) * 0.6894757 / 1.025));
    StoreLE<float>(b, 36, 35.0f);
    StoreLE<uint32_t>(b, 40, r.echo);
    StoreLE<int16_t>(b, 44, r.internalTemp);
    StoreLE<uint32_t>(b, 63, r.time);
    return m;
  }
  // The order is quartz temperature, quartz pressure, conductivity, CT temperature; the last two
  // are already limited to 16 bits, so the casts below lose nothing.
  const std::array<uint32_t, 4> counts = Counts(r);
  StoreLE<uint32_t>(b, 4, c.dqSerial);
  StoreLE<uint32_t>(b, 8, counts[0]);
  StoreLE<uint32_t>(b, 12, counts[1]);
  StoreLE<uint32_t>(b, 16, c.tempN);
  StoreLE<uint32_t>(b, 20, c.pressN);
  StoreLE<uint32_t>(b, 24, c.ctSerial);
  StoreLE<uint16_t>(b, 28, uint16_t(counts[2]));
  StoreLE<uint16_t>(b, 30, uint16_t(counts[3]));
  StoreLE<uint16_t>(b, 32, c.zeroRef);
  StoreLE<uint16_t>(b, 34, c.fullRef);
  StoreLE<uint32_t>(b, 44, r.echo);
  StoreLE<int16_t>(b, 48, r.internalTemp);
  StoreLE<uint32_t>(b, 66, r.time);
  return m;
}

// With measureMs at 0 a data request goes on to the base class like other commands.
void BathySim::Handle(const TConMsg &cmd) {
  if (cmd.Type() == mtSendData && measureMs > 0) {
    // One reading at a time: a request during a reading is answered by it.
    if (!measureTimer_.isActive()) measureTimer_.start(measureMs);
    return;
  }
  if (cmd.Type() != mtBathyParams) {
    HeadSim::Handle(cmd);
    return;
  }
  const ByteSpan body = cmd.Body();
  // Copied, so the block outlives the message; a later one replaces it.
  params.assign(body.begin(), body.end());
  SetParamsWanted(false);
  Send(AliveReply());
}

// Numbers start at 0 and advance even while a fixed reading overrides the descent.
std::vector<TConMsg> BathySim::DataReply() { return {Record(Reading(sent_++))}; }

} // namespace headsim
