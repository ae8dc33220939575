#pragma once
// TBathyProfiles: the water-column profile of a bathymetric sensor. For
// every whole psi of absolute pressure from 0 to 6400 it holds eight
// records (local and mean density, gauge pressure, temperature, salinity,
// local and mean speed of sound, standard depth). It grows only towards
// higher pressure: a new deepest point fills the gap from the previous one
// by linear interpolation and carries the running means and the depth down
// to it. It is written to and read from ".BP3" text files.
//
// An entry of 0 means no value; the gauge-pressure record is non-zero only
// at captured points, never at interpolated ones.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TBathyProfiles {
public:
  static constexpr int kRecords = 8;
  static constexpr int kMaxIndex = 6400;
  static constexpr int kSteps = kMaxIndex + 1;
  enum TRecord : int { LocDens, MeanDens, Pressure, Temp, Salinity, LocVOS, MeanVOS, Depth };
  // 14.5037681 psi to the bar; 10.19734607 m of standard water to the bar.
  static constexpr double kPsiPerBar = 14.5037681;
  static constexpr double kMetresPerBar = 10.19734607;

  using TRecordValues = std::array<double, kSteps>;

  // The node's values at a live point.
  struct TLivePoint {
    double LocalDensity = 0; // g/cm3
    double SoundSpeed = 0;   // m/s
    double GaugePsi = 0;
    double Temperature = 0; // deg C
    double Salinity = 0;
    double AbsolutePsi = 0; // gives the point's depth
  };

  // All entries 0 and the length 0.
  void Clear();
  // Enters pressure step n. A live point stores its values at n; a point
  // from a file (live null) keeps what was read into n. Steps deeper than
  // kMaxIndex are entered at kMaxIndex, so that the deepest entry keeps its
  // mean and depth. Returns the index used, or -1 when n adds nothing (at or
  // above the deepest step already held).
  int AddPoint(int n, const TLivePoint *live);

  int Length() const { return length_; }
  void SetLength(int length) { length_ = length; }
  double At(int record, int index) const { return records_[size_t(record)][size_t(index)]; }
  double &At(int record, int index) { return records_[size_t(record)][size_t(index)]; }
  const TRecordValues &Record(int record) const { return records_[size_t(record)]; }
  TRecordValues &Record(int record) { return records_[size_t(record)]; }
  // The first non-zero value of a record at index, index - 1, ... down to
  // index - back (never below 0); 0 when there is none.
  double NearestAbove(int record, int index, int back) const;
  // The index of a pressure: rounded, limited to 0 .. Length().
  int IndexOf(double absolutePsi) const;

  // The whole store as ".BP3" text: a header, then one CR LF line per index
  // from 0 to the length, numbers always with ".".
  std::string ToBP3() const;
  // Reads ".BP3" text into this store (which the caller keeps apart from
  // the one in use until the whole text has read). On failure the reason,
  // for the operator, is in `why`.
  bool FromBP3(std::string_view text, std::string &why);

private:
  std::array<TRecordValues, kRecords> records_{};
  int length_ = 0;
};
