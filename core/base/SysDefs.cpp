/*
 * Computes each result from the arguments and a few constant tables. Ranges, distances and timing
 * values that must come out whole pass through RoundToInt32, so overflow and a zero speed of sound
 * are settled in one place. The integer bearing code widens to 64 bits before it multiplies or
 * subtracts, then folds negative remainders back into one turn. PointToPolar and
 * PolarBetweenPoints both end in CartesianToPolar, which sets the bearing convention. The record
 * routines work in place on the caller's buffer.
 */
#include "core/base/SysDefs.h"

#include "core/base/Arith.h"

#include <algorithm>
#include <cmath>
#include <numbers>

const std::array<const char *, 3> CommsModeNames = {"RS232", "RS485", "ARCNET"};

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// Round half to even into a 32-bit result; NaN and infinities (a division
// by a zero speed of sound) give 0, anything beyond the range its limit.
int32_t RoundToInt32(double v) {
  // These tests must come before the cast, because converting NaN or an out-of-range double to an
  // integer is undefined.
  if (!std::isfinite(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(Round(v));
}

// Puts the tens digit in the high nibble, so 45 becomes 0x45; a hundreds digit is dropped.
inline uint8_t ToBcd(int v) { return uint8_t(((v / 10) % 10) << 4 | (v % 10)); }
// Nibbles above 9 are not rejected here: 0x1F gives 25. BcdToDateTime leaves the range check to
// the encoders.
inline int FromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// Most-significant-bit-first CRC of one byte with the polynomial 0x8005.
constexpr std::array<uint16_t, 256> MakeSolvaneTable() {
  std::array<uint16_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned crc = 0, x = v << 8;
    for (int k = 0; k < 8; ++k) {
      // The register may grow past 16 bits, since only bit 15 is tested and the mask is applied at
      // the end. For v = 1 the set bit reaches the top in the eighth round, so the entry is
      // 0x8005.
      crc = (((x ^ crc) & 0x8000) != 0) ? ((crc << 1) ^ 0x8005) : (crc << 1);
      x <<= 1;
    }
    t[v] = uint16_t(crc & 0xFFFF);
  }
  return t;
}
constexpr auto kSolvaneTable = MakeSolvaneTable();

struct VideoCompressor {
  const char *description;
  char fourcc[5];
};
// The encoders the capture's AVI writer has (uncompressed frames need none).
constexpr VideoCompressor kVideoCompressors[] = {{"Motion JPEG", "MJPG"}};

} // namespace

uint8_t ClampByte(uint8_t lo, uint8_t hi, uint8_t value) {
  if (value < lo) return lo;
  if (value > hi) return hi;
  return value;
}

// The upper bound is tested first, unlike in ClampByte, which matters only for reversed bounds:
// with lo 10, hi 5 and value 7 this gives 5 and ClampByte gives 10.
uint16_t ClampWord(uint16_t lo, uint16_t hi, uint16_t value) {
  if (value > hi) return hi;
  return std::max(lo, value);
}

uint32_t ClampCardinal(uint32_t lo, uint32_t hi, uint32_t value) {
  if (value > hi) return hi;
  if (value < lo) return lo;
  return value;
}

int32_t ClampInt(int32_t lo, int32_t hi, int32_t value) {
  if (value > hi) return hi;
  if (value < lo) return lo;
  return value;
}

// NaN fails both comparisons and comes back unchanged.
double ClampFloat(double lo, double hi, double value) {
  if (value < lo) value = lo;
  if (value > hi) value = hi;
  return value;
}

bool InRangeFloat(double bound1, double bound2, double value) {
  return bound1 <= bound2 ? (value >= bound1 && value <= bound2) : (value >= bound2 && value <= bound1);
}

bool InRangeInt(int32_t bound1, int32_t bound2, int32_t value) {
  return bound1 <= bound2 ? (value >= bound1 && value <= bound2) : (value >= bound2 && value <= bound1);
}

bool InRangeCardinal(uint32_t lo, uint32_t hi, uint32_t value) { return lo <= value && value <= hi; }

int32_t PositiveMod(int32_t modulus, int32_t value) {
  if (modulus == 0) return value;
  // The remainder takes the sign of the value, so -30 with modulus 360 gives -30 and then 330. The
  // 64-bit type also covers INT32_MIN with a modulus of -1, which would overflow in 32 bits.
  int64_t r = int64_t(value) % modulus;
  if (r < 0) r += modulus;
  return int32_t(r);
}

bool InCircularRange(int32_t lo, int32_t hi, int32_t value) {
  if (hi >= lo) return lo <= value && value <= hi;
  // With lo 350 and hi 10, both 355 and 5 are inside and 180 is outside.
  return value >= lo || value <= hi;
}

int32_t AngleDistance(int32_t a, int32_t b) {
  const int64_t d = std::llabs(int64_t(a) - b);
  // Expects bearings no more than one turn apart: 350 and 10 differ by 340, which gives 20.
  return int32_t(d <= 180 ? d : 360 - d);
}

int32_t NearerBearing(int32_t a, int32_t b, int32_t target) {
  // On a tie the strict comparison picks b.
  return AngleDistance(a, target) < AngleDistance(b, target) ? a : b;
}

int32_t CircularDistance(int32_t a, int32_t b, int32_t modulus) {
  int64_t d = int64_t(a) - b;
  // Takes the short way round by at most one correction, so both values must lie within the same
  // turn. With modulus 6400, 6300 and 100 differ by 6200, which becomes -200 and then 200.
  const int64_t half = modulus / 2;
  if (d > half)
    d -= modulus;
  else if (d < -half)
    d += modulus;
  return int32_t(d < 0 ? -d : d);
}

void SwapInts(int32_t &a, int32_t &b) { std::swap(a, b); }

int32_t PointDistance(QPoint p1, QPoint p2) {
  const double dx = double(p2.x()) - p1.x(), dy = double(p2.y()) - p1.y();
  return RoundToInt32(std::sqrt(dx * dx + dy * dy));
}

void MakePolar(TPolarRec &p, double range, double bearing) {
  p.Range = range;
  p.Bearing = bearing;
}

TPolarRec CartesianToPolar(double x, double y) {
  TPolarRec p;
  p.Range = std::sqrt(x * x + y * y);
  // The arguments are swapped from the usual atan2(y, x), which puts 0 on +y and turns clockwise:
  // (1, 0) gives 90, and (-1, 0) gives -90, folded to 270.
  p.Bearing = std::atan2(x, y) / kDeg;
  if (p.Bearing < 0) p.Bearing += 360;
  return p;
}

void PolarToCartesian(const TPolarRec &p, double &x, double &y) {
  x = std::sin(p.Bearing * kDeg) * p.Range;
  y = std::cos(p.Bearing * kDeg) * p.Range;
}

TPolarRec PointToPolar(QPoint p) { return CartesianToPolar(p.x(), p.y()); }

TPolarRec PolarBetweenPoints(QPoint from, QPoint to) {
  return CartesianToPolar(double(to.x()) - from.x(), double(to.y()) - from.y());
}

QPoint RoundToPoint(double x, double y) { return QPoint(RoundToInt32(x), RoundToInt32(y)); }

bool PointInFloatRect(double x, double y, const TFloatRect &rect) {
  return InRangeFloat(rect.X1, rect.X2, x) && InRangeFloat(rect.Y1, rect.Y2, y);
}

int32_t Bearing6400ToDegrees(int32_t bearing) {
  // Adding 3200, half the divisor, rounds to the nearest degree. The remainder comes after the
  // rounding, so 6399 rounds to 360 and reads 0.
  int64_t d = ((int64_t(bearing) * 360 + 3200) / 6400) % 360;
  if (d < 0) d += 360;
  return int32_t(d);
}

double Bearing6400ToDegreesF(int32_t bearing) {
  double d = (double(bearing) * 360 + 3200) / 6400;
  // As repeated steps of 360: above 360 ends in (0, 360], below 0 in [0, 360).
  if (d > 360) {
    d = std::fmod(d, 360.0);
    if (d == 0) d = 360;
  } else if (d < 0) {
    d = std::fmod(d, 360.0);
    if (d < 0) d += 360;
    if (d == 0) d = 0; // no negative zero
  }
  return d;
}

int32_t DegreesToBearing6400(int32_t degrees) {
  // Truncates where DegreesToBearing6400F rounds: 1 degree is 17.78 units, giving 17 here and 18
  // there.
  int64_t b = (int64_t(degrees) * 6400 / 360) % 6400;
  if (b < 0) b += 6400;
  return int32_t(b);
}

int32_t DegreesToBearing6400F(double degrees) {
  const double units = degrees * 6400 / 360;
  // The limit lies just under 2 to the 53rd, so the rounded value is an exact whole number and
  // fits 64 bits.
  if (!std::isfinite(units) || std::fabs(units) > 9e15) return 0;
  int64_t b = Round(units) % 6400;
  if (b < 0) b += 6400;
  return int32_t(b);
}

// The factors 1.5625 and 0.64 are reciprocals: 64 counts make 100 ticks, and TicksToCounts turns
// 100 back into 64.
int32_t CountsToTicks(int32_t counts) { return RoundToInt32(counts * 1.5625); }
int32_t CountsToTicksTwoWay(int32_t counts) { return RoundToInt32(counts * 1.5625 * 2); }
int32_t TicksToCounts(int32_t ticks) { return RoundToInt32(ticks * 0.64); }

int32_t RangeToTimeCounts(double range, double vos) { return RoundToInt32(range / vos * 200000 * 1.5625); }
double TimeCountsToRange(double counts, double vos) { return counts * vos / 2000000 * 0.64; }
// The factor 2000 is milliseconds there and back: 75 m at 1500 m/s takes 0.05 s one way and gives
// 100.
int32_t RangeToMilliseconds(double range, double vos) { return RoundToInt32(range / vos * 2000); }
int32_t RangeToTwoWayCentiseconds(double range, double vos) { return RoundToInt32(range / vos * 200); }
double RawSampleToLevel(int32_t raw) { return (raw - 217) * 0.357142857142857; }

namespace {
// Units per metre, so MetresToUnits multiplies and UnitsToMetres divides. The factor is never
// zero, and an unknown unit counts as metres.
double UnitFactor(int unit) {
  switch (unit) {
  case unitFeet:
    return 3.2808399;
  case unitFathoms:
    return 0.546806649;
  case unitYards:
    return 1.0936133;
  default:
    return 1.0;
  }
}
} // namespace

double MetresToUnits(int unit, double metres) { return metres * UnitFactor(unit); }
double UnitsToMetres(int unit, double value) { return value / UnitFactor(unit); }

const char *UnitName(int unit) {
  switch (unit) {
  case unitFeet:
    return "ft";
  case unitFathoms:
    return "ftm";
  case unitYards:
    return "yd";
  default:
    return "m";
  }
}

void DateTimeToBcd(TBcdDateTimeRec &rec, TDateTime dateTime) {
  const TDateParts p = DecodeDateTime(dateTime);
  int year = (p.year - 2000) % 100;
  // The remainder is negative before 2000: 1999 gives -1, stored as 99.
  if (year < 0) year += 100;
  rec[0] = ToBcd(p.second);
  rec[1] = ToBcd(p.minute);
  rec[2] = ToBcd(p.hour);
  rec[3] = uint8_t(DayOfWeek(dateTime));
  rec[4] = ToBcd(p.day);
  rec[5] = ToBcd(p.month);
  rec[6] = ToBcd(year);
}

TDateTime BcdToDateTime(const TBcdDateTimeRec &rec) {
  TDateTime date = 0, time = 0;
  // Date and time are checked separately, so a bad date still leaves a good time in the sum.
  if (!TryEncodeDate(2000 + FromBcd(rec[6]), FromBcd(rec[5]), FromBcd(rec[4]), date)) date = 0;
  if (!TryEncodeTime(FromBcd(rec[2]), FromBcd(rec[1]), FromBcd(rec[0]), 0, time)) time = 0;
  return date + time;
}

uint16_t SolvaneCrc16(ByteSpan data) {
  uint16_t r = 0xFFFF;
  for (size_t i = 0; i < data.size(); ++i) {
    // The real last byte never enters the sum, so two frames that differ only there get the same
    // check word. Empty data returns the initial 0xFFFF.
    const uint8_t b = (i + 1 == data.size()) ? 0x0A : data[i];
    r = uint16_t((r >> 8) ^ kSolvaneTable[(r & 0xFF) ^ b]);
  }
  return r;
}

void ReverseBytes(MutableByteSpan data) {
  if (data.size() < 2) return;
  std::reverse(data.begin(), data.end());
}

void SetYerkChecksum(MutableByteSpan rec) {
  if (rec.size() < YerkRecordSize) return;
  unsigned sum = 0;
  for (size_t i = 0; i < YerkRecordSize - 1; ++i) sum += rec[i];
  // A sum ending in 0x23 stores 0xDD; one ending in 0x00 gives 0x100, which the cast cuts to 0.
  rec[YerkRecordSize - 1] = uint8_t(0x100 - (sum & 0xFF));
}

void SelectChannelParams(MutableByteSpan params) {
  if (params.size() < HeadParamsSize) return;
  // The top bit of byte 0 picks the first or second value of each pair. Sources (51 to 62) and
  // targets (27 to 34) do not overlap, so the call can be repeated after the bit changes.
  const size_t c = (params[0] & 0x80) ? 1 : 0;
  // These four bytes are copied whatever the channel and whatever byte 2 holds.
  for (size_t i = 0; i < 4; ++i) params[31 + i] = params[59 + i];
  switch (params[2]) {
  // Here all four values come in channel pairs. In the next group only the first two do, and bytes
  // 55 and 56 serve both channels.
  case 5:
    params[27] = params[51 + c];
    params[28] = params[53 + c];
    params[29] = params[55 + c];
    params[30] = params[57 + c];
    break;
  case 1:
  case 2:
  case 3:
  case 4:
  case 6:
  case 17:
  case 24:
    params[27] = params[51 + c];
    params[28] = params[53 + c];
    params[29] = params[55];
    params[30] = params[56];
    break;
  default:
    break;
  }
}

int ListVideoCompressors(std::vector<TStringObject> &names, std::vector<TStringObject> &handlers) {
  names.clear();
  handlers.clear();
  int count = 0;
  for (const auto &vc : kVideoCompressors) {
    // The first character goes into the lowest byte, so MJPG gives 0x47504A4D. The inner casts
    // stop a signed char from spreading its sign bit over the higher bytes.
    const uint32_t code = uint32_t(uint8_t(vc.fourcc[0])) | uint32_t(uint8_t(vc.fourcc[1])) << 8 |
                          uint32_t(uint8_t(vc.fourcc[2])) << 16 | uint32_t(uint8_t(vc.fourcc[3])) << 24;
    names.push_back({vc.description, code});
    handlers.push_back({std::to_string(code), code});
    ++count;
  }
  return count;
}
