/*
 * Converts gains in dB to and from the codes of three stages, and codes a whole curve as pairs of
 * increment and count. RunLengthCodeCurve walks the samples, adding the same increment to a
 * running total for as long as the codec decodes that total to a value near the curve; CloseRun
 * writes each finished run, and RunTotals adds the increments up again. If a table comes out too
 * long or an increment too large, the whole walk restarts with twice the tolerance.
 */
#include "multibeam/GainCodecs.h"

#include <cmath>

double FirmwareGainCodec::encode(double db) const { return std::pow(10.0, db / 20.0) * 1024.0; }

// Code 0 has no logarithm, so it decodes to 0.0, the same result as code 1024.
double FirmwareGainCodec::decode(double code) const {
  return code == 0 ? 0.0 : 20.0 * std::log10(code / 1024.0);
}

double TgcGainCodec::encode(double db) const { return 4095.0 * ((db - 1.0) / kScale / kReference); }

double TgcGainCodec::decode(double code) const { return kScale * code * kReference / 4095.0 + 1.0; }

double VmagGainCodec::encode(double db) const {
  return 4095.0 * std::pow(10.0, db / 20.0) / (kReference * kTerm * kScale);
}

double VmagGainCodec::decode(double code) const {
  return code == 0 ? 0.0 : 20.0 * std::log10(code * kReference * kTerm * kScale / 4095.0);
}

namespace talmira {
namespace {

// Doublings of the tolerance before a curve is given up: 0.03125 dB x 2^40
// is far beyond any gain, so only a curve no tolerance can carry gets there.
constexpr int kMaxTolerances = 40;

// A count above maxCount is spread over several pairs: with 6 count bits, 200 becomes 63, 63, 63
// and 11.
void CloseRun(std::vector<GainRun> &out, int32_t value, uint32_t count, uint32_t maxCount) {
  while (count > 0) {
    const uint32_t piece = count < maxCount ? count : maxCount;
    out.emplace_back(value, piece);
    count -= piece;
  }
}

} // namespace

bool RunLengthCodeCurve(const std::vector<double> &y, const IGainCodec &codec, std::vector<GainRun> &out) {
  out.clear();
  if (y.empty()) {
    out.emplace_back(0, 0);
    return true;
  }
  const int64_t maxValue = (int64_t(1) << codec.ValueBits()) - 1;
  const int64_t maxIncrement = (int64_t(1) << (codec.ValueBits() - 1)) - 1;
  const uint32_t maxCount = (1u << codec.CountBits()) - 1;
  double tolerance = 0.03125;
  for (int attempt = 0; attempt < kMaxTolerances; ++attempt, tolerance *= 2) {
    out.clear();
    const double first = std::trunc(codec.encode(y[0]));
    // The first code does not depend on the tolerance, so a retry cannot help. With 12 value bits
    // it may be 2046 at most.
    if (!std::isfinite(first) || std::fabs(first) >= double(maxIncrement)) break;
    int64_t h = int64_t(first), total = h;
    uint32_t run = 1;
    bool fits = true;
    for (size_t j = 1; j < y.size() && fits; ++j) {
      const int64_t t = total + h;
      if (std::fabs(y[j] - codec.decode(double(t))) > tolerance || t > maxValue) {
        const double want = std::trunc(codec.encode(y[j]) - double(total));
        int64_t b = std::isfinite(want) && std::fabs(want) < 4e18 ? int64_t(want) : maxValue;
        // On a rising curve an overshot total waits, with increment 0, rather than stepping back.
        if (b < 0 && y[j] > y[j - 1])
          b = 0;
        else if (t >= maxValue)
          b = maxValue - total;
        if (b != h) {
          if (h >= maxIncrement) fits = false;
          CloseRun(out, int32_t(h), run, maxCount);
          h = b;
          run = 0;
        }
      }
      ++run;
      total += h;
    }
    if (fits) {
      if (h >= maxIncrement) fits = false;
      CloseRun(out, int32_t(h), run, maxCount);
    }
    // 1023 leaves room for the closing pair.
    if (fits && out.size() <= 1023) {
      out.emplace_back(0, 0);
      return true;
    }
  }
  out.clear();
  return false;
}

std::vector<int64_t> RunTotals(const std::vector<GainRun> &runs) {
  std::vector<int64_t> totals;
  int64_t total = 0;
  for (const auto &[value, count] : runs)
    for (uint32_t i = 0; i < count; ++i) totals.push_back(total += value);
  return totals;
}

} // namespace talmira
