/*
 * Computes hydrophone and modem records straight from the chirp formula. For a ping, Starts turns
 * the direction into one start time per channel, and MakePing samples the chirp at those times,
 * adds noise and quantises. The Scope functions wrap this for the oscilloscope's array and number
 * format, and MakeModemRecord strings chirps together, one per symbol. ExpectedFirstArrival works
 * from the same specification without noise, so a detector's answer can be checked against it.
 * Equal specifications, seed included, give equal records within one build.
 */
#include "UsblSignalGen.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace usblgen {
namespace {

constexpr double kPi = std::numbers::pi;

// The chirp at time t after its start (0 outside the pulse).
double Chirp(const TChirp &c, double t, bool up, bool sine) {
  // The pulse covers 0 up to but not including Length, so chirps laid end to end in a modem record
  // never overlap.
  if (t < 0 || t >= c.Length) return 0;
  const double k = (c.F2 - c.F1) / c.Length;
  // The phase is the integral of a linearly changing frequency. With 20 to 24 kHz in 0.05 s, k is
  // 80000 Hz/s, and both directions pass 22 kHz at 0.025 s.
  const double phase = up ? 2 * kPi * c.F1 * t + kPi * k * t * t : 2 * kPi * c.F2 * t - kPi * k * t * t;
  return sine ? std::sin(phase) : std::cos(phase);
}

// 0.5 becomes 16384. Full scale 1.0 would be 32768, one more than int16_t holds, so it is clamped
// to 32767; louder noise peaks clip instead of wrapping round.
int16_t Quantise(double v) { return int16_t(std::clamp(std::lround(v * 32768), -32768L, 32767L)); }

// Start sample of the pulse on each hydrophone: hydrophone k hears a source
// in the direction of its baseline earlier by d cos(theta) / c.
std::array<double, 4> Starts(const TPingSpec &s) {
  // With the default specification only the third cosine is 1, so hydrophone 3 starts 0.03 / 1605
  // * 100000 = 1.87 samples before the others. The fraction is kept, as it carries the direction.
  std::array<double, 4> starts{};
  starts[0] = s.Arrival;
  for (int k = 1; k <= 3; ++k)
    starts[size_t(k)] =
        s.Arrival - s.BaselineLength[size_t(k - 1)] * s.Cosines[size_t(k - 1)] / s.ArraySoundVelocity * s.SampleRate;
  return starts;
}

} // namespace

TRawRecord MakePing(const TPingSpec &spec) {
  TRawRecord out(size_t(std::max(0, spec.SampleCount)));
  std::mt19937 rng(spec.Seed);
  // The distribution needs a positive deviation; the 1.0 is a filler that is never drawn from when
  // there is no noise.
  std::normal_distribution<double> noise(0.0, spec.NoiseRms > 0 ? spec.NoiseRms : 1.0);
  const auto starts = Starts(spec);
  for (size_t i = 0; i < out.size(); ++i)
    for (size_t c = 0; c < 4; ++c) {
      const double t = (double(i) - starts[c]) / spec.SampleRate;
      double v = spec.Amplitude * Chirp(spec.Chirp, t, true, false);
      if (spec.NoiseRms > 0) v += noise(rng);
      out[i][c] = Quantise(v);
    }
  return out;
}

std::vector<std::array<double, 4>> ToReals(const TRawRecord &raw) {
  std::vector<std::array<double, 4>> out(raw.size());
  for (size_t i = 0; i < raw.size(); ++i)
    for (size_t c = 0; c < 4; ++c) out[i][c] = raw[i][c] / 32768.0;
  return out;
}

// The result is in baseline order 1, 2, 3, hence z first: (0, 0, 1) gives {1, 0, 0}. The vector
// may have any length except zero, which would divide by zero.
std::array<double, 3> CosinesOfDirection(double x, double y, double z) {
  const double norm = std::sqrt(x * x + y * y + z * z);
  return {z / norm, x / norm, y / norm};
}

TPingSpec ScopePing(int n, double rate) {
  TPingSpec spec;
  spec.SampleRate = rate;
  spec.SampleCount = n;
  spec.Chirp = {20000, 24000, 0.05};
  spec.BaselineLength = {0.033, 0.033, 0.033};
  spec.ArraySoundVelocity = 1485;
  spec.NoiseRms = 0.05;
  return spec;
}

std::array<double, 3> ScopeCosines(const std::array<double, 3> &unit) {
  // The baseline frame's axes (baselines 2, 3, 1) in the unit frame with
  // its axes swapped (y, x, -z): the columns of M = Ry(-b) * Rx(pi / 4).
  const double b = std::atan(std::sin(kPi / 4)), cb = std::cos(b), sb = std::sin(b);
  const double c4 = std::cos(kPi / 4), s4 = std::sin(kPi / 4);
  const double m[3][3] = {{cb, -sb * s4, -sb * c4}, {0, c4, -s4}, {sb, cb * s4, cb * c4}};
  const double v[3] = {unit[1], unit[0], -unit[2]};
  double d[3];
  // M is a rotation, so its transpose is its inverse. A unit straight below, (0, 0, -1), gives v =
  // (0, 0, 1) and all three d = 0.577: equal angles to the three baselines.
  for (int j = 0; j < 3; ++j) d[j] = m[0][j] * v[0] + m[1][j] * v[1] + m[2][j] * v[2]; // M transposed
  return CosinesOfDirection(d[0], d[1], d[2]);
}

std::array<std::vector<uint16_t>, 4> ScopeChannels(const TRawRecord &raw) {
  std::array<std::vector<uint16_t>, 4> out;
  for (size_t c = 0; c < 4; ++c) {
    out[c].reserve(raw.size());
    for (const auto &s : raw) out[c].push_back(uint16_t(int(s[c]) + 32768));
  }
  return out;
}

std::array<std::vector<uint16_t>, 4> ScopeRecord(const std::array<double, 3> &unit, int n, double rate,
                                                 uint32_t seed) {
  TPingSpec spec = ScopePing(n, rate);
  spec.Cosines = ScopeCosines(unit);
  const double range = std::sqrt(unit[0] * unit[0] + unit[1] * unit[1] + unit[2] * unit[2]);
  // At 14.85 m and 100 kHz: 0.01 s of travel plus 0.0015 s puts the start at sample 1150.
  spec.Arrival = (range / spec.ArraySoundVelocity + 0.0015) * rate;
  spec.Seed = seed;
  return ScopeChannels(MakePing(spec));
}

double ArrivalForRange(double range, double c, double rate, int refIndex, bool twoWay, double turnAround) {
  // With 15 m, 1500 m/s and 100 kHz the pulse starts 1150 samples before refIndex one way, and
  // 1767 two way with the default turn-around.
  const double travel = twoWay ? 2 * range / c - 0.005 + turnAround : range / c + 0.0015;
  return refIndex - travel * rate;
}

int ExpectedFirstArrival(const TPingSpec &spec, int bandPassLength, double thresholdFactor) {
  const int n = int(std::lround(spec.Chirp.Length * spec.SampleRate));
  // Clipped replica, sampled at the start of each of the n sample times.
  std::vector<double> clipped(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    clipped[size_t(i)] = Chirp(spec.Chirp, (double(i) / n) * spec.Chirp.Length, true, false) > 0 ? 1 : -1;
  // A linear-phase filter of B taps delays by (B - 1) / 2; the detector
  // reads B div 2 + 1 samples on.
  const double lead = bandPassLength / 2 + 1 - (bandPassLength - 1) / 2.0;
  const auto starts = Starts(spec);
  int best = -1;
  for (size_t c = 0; c < 4; ++c) {
    // The crossing lies within the compressed pulse, a few tens of samples
    // before the aligned lag.
    const int from = std::max(0, int(std::floor(starts[c])) - 150);
    const int to = std::min(spec.SampleCount - 1, int(std::ceil(starts[c])) + n);
    for (int j = from; j <= to; ++j) {
      double sum = 0;
      for (int m = 0; m < n; ++m) {
        const double t = (j + lead + m - starts[c]) / spec.SampleRate;
        // Silence outside the pulse counts as -1, because the comparison with 0 has no third
        // outcome.
        sum += clipped[size_t(m)] * (Chirp(spec.Chirp, t, true, false) > 0 ? 1 : -1);
      }
      // The magnitude is compared, so an inverted match counts too. Each channel stops at its
      // first crossing and the earliest of the four wins; -1 remains when none crosses.
      if (std::fabs(sum) > thresholdFactor * n) {
        if (best < 0 || j < best) best = j;
        break;
      }
    }
  }
  return best;
}

// 'A' (0x41) gives 1,0,0,0,0,0,1,0.
std::vector<int> BitsOfText(const std::string &text) {
  std::vector<int> bits;
  for (unsigned char ch : text)
    for (int b = 0; b < 8; ++b) bits.push_back((ch >> b) & 1);
  return bits;
}

std::vector<double> MakeModemRecord(const TModemSpec &spec, const std::vector<int> &bits) {
  std::vector<double> out(size_t(std::max(0, spec.SampleCount)), 0.0);
  std::mt19937 rng(spec.Seed);
  std::normal_distribution<double> noise(0.0, spec.NoiseRms > 0 ? spec.NoiseRms : 1.0);
  std::vector<int> symbols = {1, 1};
  symbols.insert(symbols.end(), bits.begin(), bits.end());
  const double symbolSamples = spec.Chirp.Length * spec.SampleRate;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = (double(i) - spec.Start) / spec.SampleRate;
    double v = 0;
    // Keeps a negative position from being converted to size_t below.
    if (t >= 0) {
      // At 100 kHz a 0.025 s symbol takes 2500 samples: with Start 5000, sample 10000 is symbol 2,
      // the first data bit after the two synchronisation chirps.
      const size_t s = size_t((double(i) - spec.Start) / symbolSamples);
      if (s < symbols.size())
        v = spec.Amplitude * Chirp(spec.Chirp, t - double(s) * spec.Chirp.Length, symbols[s] != 0, true);
    }
    if (spec.NoiseRms > 0) v += noise(rng);
    // Goes through 16 bits and back, so the values carry the same rounding and clipping as a
    // recorded sample.
    out[i] = Quantise(v) / 32768.0;
  }
  return out;
}

} // namespace usblgen
