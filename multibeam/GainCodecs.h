// Gain codecs of Yub-class heads: each turns a gain in dB into the code a
// hardware stage takes and back, with the widths of its run-length pairs;
// and the run-length coding of a gain curve with a codec.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class IGainCodec {
public:
  virtual double encode(double db) const = 0;
  virtual double decode(double code) const = 0;
  virtual ~IGainCodec() = default;
  virtual int ValueBits() const = 0;
  virtual int CountBits() const = 0;
};

// 10^(x/20) x 1024: the residual gain the firmware applies.
class FirmwareGainCodec : public IGainCodec {
public:
  double encode(double db) const override;
  double decode(double code) const override;
  int ValueBits() const override { return 26; }
  int CountBits() const override { return 6; }
};

// Linear in dB: the first (time-varied) stage.
class TgcGainCodec : public IGainCodec {
public:
  static constexpr double kScale = 33.33;
  static constexpr double kReference = 2.048;
  double encode(double db) const override;
  double decode(double code) const override;
  int ValueBits() const override { return 12; }
  int CountBits() const override { return 6; }
};

// Linear in amplitude: the second (variable-magnitude) stage.
class VmagGainCodec : public IGainCodec {
public:
  static constexpr double kScale = 1.5;
  static constexpr double kReference = 2.048;
  static constexpr double kTerm = 1.87314;
  double encode(double db) const override;
  double decode(double code) const override;
  int ValueBits() const override { return 12; }
  int CountBits() const override { return 6; }
};

namespace talmira {

// A run of equal increments: (increment, count).
using GainRun = std::pair<int32_t, uint32_t>;

// Run-length codes a curve with a codec: increments that keep the decoded
// running total within a tolerance of the curve (0.03125 dB at first,
// doubled until the table fits in 1023 pairs and no increment reaches
// 2^(value bits - 1) - 1). Ends with a (0, 0) pair. False when no tolerance
// makes it fit.
bool RunLengthCodeCurve(const std::vector<double> &y, const IGainCodec &codec, std::vector<GainRun> &out);

// The running totals the runs stand for, one per sample (the inverse of the
// coding, for checks).
std::vector<int64_t> RunTotals(const std::vector<GainRun> &runs);

} // namespace talmira
