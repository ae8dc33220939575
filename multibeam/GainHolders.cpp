/*
 * Computes beam angles and gain tables, carries them through their transfer to the device, and
 * builds a rescale curve. Layouts and gains each exist in three copies: requested, in transfer and
 * in force. BeforePingSend takes the ping's values as the request and writes back those whose
 * tables are delivered or in force; AfterPingSend copies changed requests to the transfer copies
 * when no transfer is running; TakeGainStateBits moves delivered ones into force when a state bit
 * toggles. The order matters, since AfterPingSend starts nothing until BeforePingSend has stored a
 * speed of sound.
 */
#include "multibeam/GainHolders.h"

#include "multibeam/HeadTypes.h"

#include <algorithm>
#include <cmath>

using namespace talmira;

namespace talmira {

// l places the beams symmetrically about the centre: four beams with divisor 4 give -0.75, -0.25,
// 0.25 and 0.75. Spacing 1 steps evenly in the tangent from a, 2 evenly in angle, 0 and -1 evenly
// in the sine; an unlisted spacing leaves every angle 0.
std::vector<double> BeamAngles(int spacing, double a, double b, int beams, int headType) {
  if (beams <= 0) return {};
  std::vector<double> angles(size_t(beams), 0.0);
  int g = BeamAngleDivisor(headType, beams);
  if (g <= 0) g = 1;
  const double centre = (a + b) / 2, span = b - a;
  for (int i = 0; i < beams; ++i) {
    const double l = double(2 * i + 1 - beams) / g;
    double v = 0;
    switch (spacing) {
    case 1: v = std::atan(std::tan(a) - i * (std::tan(a) - std::tan(b)) / g); break;
    case 2: v = centre + l * span / 2; break;
    case 0:
    case -1: v = centre + std::asin(std::clamp(l * std::sin(span / 2), -1.0, 1.0)); break;
    default: break;
    }
    angles[size_t(i)] = v;
  }
  return angles;
}

} // namespace talmira

// --- gain holders ---------------------------------------------------------------

void CTalmiraGainVars::UpdateRangeTypeAndCode() {
  if (!(SampleRate > 0)) return;
  // r is metres of range per sample: 1500 m/s at 24000 gives 0.03125, so an end range of 1600 is
  // 50 m, type 1 and MainGain 16384.
  const double r = (SoundSpeed / 2) / SampleRate;
  const double x = EndRange * r;
  const int t = x < 48.5 ? 0 : x < 60.5 ? 1 : x < 74.5 ? 2 : 3;
  if (t != (MainGain >> 14)) {
    // The type sits in the top two bits; a new type clears the 14 below.
    MainGain = uint16_t(t * 16384);
    Changed = true;
  }
  // Comes last, because the limits are picked by the type just stored.
  UpdateSourceLevelCode();
}

// A positive SourceLevel is judged by the gates, others by fixed values, with 29 for any not
// listed.
void CTalmiraGainVars::UpdateSourceLevelCode() {
  uint8_t code;
  if (SourceLevel > 0) {
    if (!(SampleRate > 0)) return;
    const double r = (SoundSpeed / 2) / SampleRate;
    const double e = LastGateEnd * r, s = FirstGateStart * r;
    struct Limits {
      double E1, S1, E2, S2;
    };
    static constexpr Limits kLimits[4] = {{48.5, 5.5, 38, 4}, {60.5, 7, 47.5, 5}, {74.5, 10, 59.5, 7}, {90, 13, 73, 10}};
    const Limits &l = kLimits[MainGain >> 14];
    // For type 0, gates from 3 m to 40 m pass the 38 m limit but not 48.5, so the code is 11.
    code = (e > l.E1 || s > l.S1) ? 29 : (e > l.E2 || s > l.S2) ? 11 : 7;
  } else {
    code = SourceLevel == 0 ? 29 : SourceLevel == -6 ? 11 : SourceLevel == -12 ? 7 : 29;
  }
  if (code != SourceLevelCode) {
    SourceLevelCode = code;
    Changed = true;
  }
}

namespace {

// Doublings (or decades) of the coding step before a table is given up.
constexpr int kMaxCodingAttempts = 40;

void AddRun(CTalmiraGainVars::Table &out, int64_t value, uint32_t count) {
  while (count > 0) {
    const uint32_t piece = std::min<uint32_t>(count, 63);
    out.emplace_back(uint32_t(int32_t(value)), piece);
    count -= piece;
  }
}

// Table 1: the slope codes as quantised increments of a running total.
bool CodeSlopes(const std::vector<double> &s, CTalmiraGainVars::Table &out) {
  const size_t n = s.size();
  int64_t q = 1;
  // Each retry rounds increments to a step ten times coarser, so that neighbouring ones can merge
  // into longer runs. s[0] is not read: the caller's curve must start at 1024.
  for (int attempt = 0; attempt < kMaxCodingAttempts; ++attempt, q *= 10) {
    out.clear();
    bool fits = true;
    int64_t runValue = (1024 / q) * q, total = 1024;
    uint32_t runCount = 1;
    bool justClosed = false;
    auto close = [&](int64_t value, uint32_t count) {
      if (value >= 4096) fits = false;
      AddRun(out, value, count);
    };
    for (size_t j = 1; j < n && fits; ++j) {
      const double next = j + 1 < n ? s[j + 1] : s[j];
      double d = s[j] - double(total);
      if (!(d > 10)) d = justClosed ? next - double(total) : next - s[j];
      const int64_t f = q * int64_t(std::floor(d / double(q)));
      if (f == runValue) {
        ++runCount;
        justClosed = false;
      } else {
        close(runValue, runCount);
        runValue = f;
        runCount = 1;
        justClosed = true;
      }
      total += f;
    }
    if (fits) close(runValue, runCount);
    if (fits && out.size() <= 1023) {
      out.emplace_back(0, 0);
      return true;
    }
    // Stops once q is 10^13, well before further factors of ten could overflow 64 bits.
    if (q > (int64_t(1) << 40)) break;
  }
  out.clear();
  return false;
}

// Table 2: linear levels as increments of a running total, within a
// tolerance in dB.
bool CodeLevels(const std::vector<double> &level, CTalmiraGainVars::Table &out) {
  const size_t n = level.size();
  double tolerance = 0.03125;
  auto linear = [](double db) { return std::trunc(std::pow(10.0, db / 20.0) * 1024.0); };
  // Increments are never negative here: where the level drops, the total is held.
  for (int attempt = 0; attempt < kMaxCodingAttempts; ++attempt, tolerance *= 2) {
    out.clear();
    bool fits = true;
    const double start = linear(level[0]);
    // The starting code does not change with the tolerance, so a retry would fail the same way.
    if (!(start < double(1 << 26))) break;
    int64_t d = int64_t(start), total = d;
    int64_t runValue = d;
    uint32_t runCount = 1;
    for (size_t j = 1; j < n && fits; ++j) {
      const double sum = double(total + d);
      // A zero sum has no logarithm; -1e300 lies outside the tolerance and forces a fresh
      // increment.
      const double db = sum > 0 ? 20.0 * std::log10(sum / 1024.0) : -1e300;
      if (std::fabs(level[j] - db) > tolerance) {
        const double h = linear(level[j]) - double(total);
        d = h > 0 ? (h < double(1 << 26) ? int64_t(h) : int64_t(1) << 26) : 0;
      }
      if (d == runValue) {
        ++runCount;
      } else {
        if (runValue >= (int64_t(1) << 26)) fits = false;
        AddRun(out, runValue, runCount);
        runValue = d;
        runCount = 1;
      }
      total += d;
    }
    if (runValue >= (int64_t(1) << 26)) fits = false;
    if (fits) AddRun(out, runValue, runCount);
    if (fits && out.size() <= 1023) {
      out.emplace_back(0, 0);
      return true;
    }
  }
  out.clear();
  return false;
}

} // namespace

bool CTalmiraGainVars::ComputeGainTables() {
  Table1.clear();
  Table2.clear();
  TablesComputed = false;
  // Fixed gain: one pair per table, the low 12 bits of MainGain and 1024 for 0 dB. This needs
  // neither sample rate nor speed of sound.
  if (AbsorbGain == 0 && SpreadGain == 0 && TXLength == 0) {
    Table1 = {{MainGain & 0xFFFu, 1}};
    Table2 = {{1024, 1}};
    TablesComputed = true;
    return true;
  }
  if (!(SampleRate > 0) || !(SoundSpeed > 0)) return false;
  const double r = (SoundSpeed / 2) / SampleRate;
  // The curve starts at the first sample of 1 m or more, so log10 never sees zero. At 0.03125 m
  // per sample first is 32 and n is 3840.
  const size_t first = size_t(std::ceil(1.0 / r));
  const size_t n = size_t(std::ceil(120.0 / r));
  if (n == 0 || n > (1u << 22)) return false;
  static constexpr double kOffset[4] = {-9.1611, -3.7595, 1.6842, 7.4563};
  const double e = kOffset[MainGain >> 14];
  // Of the codes UpdateSourceLevelCode chooses, 7 and 11 take 215.97486 and 29 takes 222.
  const double k = SourceLevelCode <= 4 ? 205.4084 : SourceLevelCode <= 6 ? 210.0959 : SourceLevelCode <= 11 ? 215.97486
                                                                                                             : 222.0;
  std::vector<double> slope(n, 1024.0), level(n, 222.0 - k - (e + 18.2272));
  double v = e;
  for (size_t j = first; j < n; ++j) {
    const double x = double(j) * r, lx = std::log10(x);
    const double u = 2.0 * (lx * SpreadGain + AbsorbGain * x / 1000.0);
    const double t = 20.0 * std::log10(1.25) - (k - 2.0 * (lx * SpreadGain + 70.0 * x / 1000.0)) + 198.885;
    const double w = std::clamp((std::min(u, t) - v) / 0.0178, 1024.0, 3500.0);
    slope[j] = w;
    v += w * 0.0178;
    level[j] = u - v + 222.0 - k;
  }
  // Table1 may already be filled when the second coding fails, so both are cleared.
  if (!CodeSlopes(slope, Table1) || !CodeLevels(level, Table2)) {
    Table1.clear();
    Table2.clear();
    return false;
  }
  TablesComputed = true;
  return true;
}

// --- the on-the-fly block -------------------------------------------------------------

void COTFMutex::ResetLayouts(double half, int beams, double sampleRate, int headType) {
  // Spacing -1 means there is no layout to send: AfterPingSend counts it as delivered at once.
  Requested.Spacing = -1;
  Requested.Start = -half;
  Requested.End = half;
  Requested.BeamCount = beams;
  Requested.Recompute(headType);
  for (CTalmiraModifierVars *l : {&InTransfer, &InForce}) {
    l->Angles.clear();
    l->Spacing = -1;
    l->Start = -half;
    l->End = half;
  }
  GainRequested.SampleRate = sampleRate;
}

void COTFMutex::BeforePingSend(Message &ping) {
  using namespace talmira::ping;
  const auto inFlight = [](const CTableTransfer &t) {
    return t.State == kTransferRequested || t.State == kTransferSending;
  };
  // Something must have arrived and nothing be under way: a delivered Modifier does not count
  // while Gain2 is still being sent.
  TablesDelivered = (Modifier.State == kTransferDelivered ||
                     (Gain1.State == kTransferDelivered && Gain2.State == kTransferDelivered)) &&
                    !inFlight(Modifier) && !inFlight(Gain1) && !inFlight(Gain2);

  const uint16_t speed = ping.Get16(SpeedOfSound);
  Requested.SoundSpeed10 = speed;
  Requested.SoundSpeed = speed / 10.0;
  if (Requested.Spacing != -1 && InTransfer.SoundSpeed != Requested.SoundSpeed) Requested.Resend = true;

  CTalmiraGainVars &g = GainRequested;
  const CTalmiraGainVars &t = GainInTransfer;
  g.SoundSpeed10 = speed;
  g.SoundSpeed = speed / 10.0;
  g.AbsorbGain = ping.Get16(AbsorbGain);
  g.SpreadGain = ping.Get16(SpreadGain);
  g.EndRange = ping.Get16(EndRange);
  g.TXLength = ping.Get16(TXLength);
  g.FilterBank = ping.Get16(FilterBank);
  g.RangeCompression = ping.Get16(RangeCompression);
  // The same three fields decide in ComputeGainTables between curves and fixed gain; with all of
  // them 0 the ping's own MainGain is the request.
  if (g.AbsorbGain || g.SpreadGain || g.TXLength) {
    g.UpdateRangeTypeAndCode();
  } else {
    g.MainGain = ping.Get16(MainGain);
    if (g.MainGain != t.MainGain) g.Changed = true;
  }
  if (g.SoundSpeed10 != t.SoundSpeed10 || g.AbsorbGain != t.AbsorbGain || g.SpreadGain != t.SpreadGain ||
      g.EndRange != t.EndRange || g.TXLength != t.TXLength || g.FilterBank != t.FilterBank ||
      g.RangeCompression != t.RangeCompression)
    g.Changed = true;

  const bool useTransfer =
      TablesDelivered && Gain1.State == kTransferDelivered && Gain2.State == kTransferDelivered;
  // Until both requested gain tables are delivered, the ping goes out with the values in force.
  // This overwrites the ping, so the request had to be read from it first. Zero in a tested field
  // leaves the ping's own value standing.
  const CTalmiraGainVars &use = useTransfer ? GainInTransfer : GainInForce;
  if (use.SoundSpeed10) ping.LE16(SpeedOfSound, use.SoundSpeed10);
  if (use.AbsorbGain) ping.LE16(AbsorbGain, use.AbsorbGain);
  if (use.SpreadGain) ping.LE16(SpreadGain, use.SpreadGain);
  if (use.EndRange) {
    ping.LE16(EndRange, use.EndRange).LE16(MainGain, use.MainGain);
    if (ping.Get8(SourceLevelCode)) ping.U8(SourceLevelCode, use.SourceLevelCode);
    if (ping.Get16(TXLength)) ping.LE16(TXLength, use.TXLength);
    ping.LE16(FilterBank, use.FilterBank).LE16(RangeCompression, use.RangeCompression);
  }

  bool vel;
  if (Requested.Spacing != -1)
    vel = true;
  else
    vel = ((TablesDelivered && Modifier.State == kTransferDelivered) ? InTransfer : InForce).Spacing != -1;
  const uint16_t mode = ping.Get16(VelocimeterMode);
  ping.LE16(VelocimeterMode, uint16_t(vel ? (mode | 2) : (mode & ~2)));

  // Added last, since MainGain may have been replaced above: 0x4000 goes out as 0x5000.
  if (TablesDelivered) ping.LE16(MainGain, uint16_t(ping.Get16(MainGain) | 0x1000));
}

bool COTFMutex::AfterPingSend() {
  // The copies in transfer must not change while being sent. The Changed and Resend flags stay
  // set, so the request waits for a later ping.
  if (AnyTransfer()) return false;
  bool requested = false;
  if (Requested.SoundSpeed10 && (Requested.Changed || Requested.Resend)) {
    Requested.Changed = Requested.Resend = false;
    InTransfer = Requested;
    Modifier = CTableTransfer{};
    Modifier.State = InTransfer.Spacing == -1 ? kTransferDelivered : kTransferRequested;
    requested = true;
  }
  if (GainRequested.SoundSpeed10 && GainRequested.Changed) {
    GainRequested.Changed = false;
    GainInTransfer = GainRequested;
    // Tables copied along may belong to earlier settings, so they are dropped and need computing
    // anew.
    GainInTransfer.Table1.clear();
    GainInTransfer.Table2.clear();
    GainInTransfer.TablesComputed = false;
    Gain1 = CTableTransfer{};
    Gain2 = CTableTransfer{};
    Gain1.State = Gain2.State = kTransferRequested;
    requested = true;
  }
  return requested;
}

void COTFMutex::TakeGainStateBits(bool bitA, bool bitB) {
  // The first call only records the bits, as there is nothing yet to compare with.
  if (!Initialised) {
    Initialised = true;
    BitA = bitA;
    BitB = bitB;
    return;
  }
  // A toggle of bit A puts what was delivered into force; TablesDelivered is then false until
  // BeforePingSend works it out again.
  if (bitA != BitA) {
    if (TablesDelivered) {
      if (Modifier.State == kTransferDelivered) {
        // With no layout in transfer, InForce keeps the one it has.
        if (InTransfer.Spacing != -1) InForce = InTransfer;
        Modifier.State = kTransferIdle;
      }
      if (Gain1.State == kTransferDelivered && Gain2.State == kTransferDelivered) {
        GainInForce = GainInTransfer;
        Gain1.State = Gain2.State = kTransferIdle;
      }
    }
    TablesDelivered = false;
  }
  // Bit B concerns the layout alone; the gain tables keep their state.
  if (bitB != BitB) {
    InForce = InTransfer;
    Modifier.State = kTransferIdle;
  }
  BitA = bitA;
  BitB = bitB;
}

// --- BMG rescale curve ---------------------------------------------------------------------

std::array<uint8_t, 256> CBMGRescaleMutex::CurveFor(uint16_t p) {
  std::array<uint8_t, 256> curve{};
  for (int i = 0; i < 256; ++i) {
    // For p = 0 the formula would divide by zero, so the curve is the identity.
    if (p == 0) {
      curve[size_t(i)] = uint8_t(i);
      continue;
    }
    // Scaled so that 0 maps to 0 and 255 to 255 whatever p is; with p = 10 entry 128 becomes 194.
    const double v = std::floor((1.0 - std::pow(10.0, -i * double(p) / 2550.0)) * 255.0 /
                                    (1.0 - std::pow(10.0, -double(p) / 10.0)) +
                                0.5);
    curve[size_t(i)] = uint8_t(std::clamp(v, 0.0, 255.0));
  }
  return curve;
}

Message CBMGRescaleMutex::CurveMessage(uint16_t p) {
  const auto curve = CurveFor(p);
  std::array<uint8_t, 256> diff{};
  // Each entry is the step to the next value, never negative as the curve does not fall; the last
  // stays 0.
  for (int k = 0; k < 255; ++k) diff[size_t(k)] = uint8_t(curve[size_t(k + 1)] - curve[size_t(k)]);
  return MakeBmgRescaleCurve(uint8_t(p & 0xFF), curve.data(), diff.data());
}
