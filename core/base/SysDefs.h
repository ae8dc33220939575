#pragma once
// Free routines and constant tables that the nodes, links and windows share:
// clamps and range tests, circular arithmetic on bearings, conversions
// between bearings, degrees, ranges, timing counts and display units, the
// head clock's packed date and time, the check words of the INS link and the
// hand controller, and the per-channel parameter copy of two-channel heads.
// Nothing here keeps state.

#include "core/base/Bytes.h"
#include "core/base/DateTime.h"
#include "core/base/Helpers.h" // WrapIntoRange

#include <QPoint>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// ---- Clamping and ranges (bounds first, the value last) ----

uint8_t ClampByte(uint8_t lo, uint8_t hi, uint8_t value);
uint16_t ClampWord(uint16_t lo, uint16_t hi, uint16_t value);
uint32_t ClampCardinal(uint32_t lo, uint32_t hi, uint32_t value);
int32_t ClampInt(int32_t lo, int32_t hi, int32_t value);
double ClampFloat(double lo, double hi, double value);
// Between the two bounds in either order, ends included.
bool InRangeFloat(double bound1, double bound2, double value);
bool InRangeInt(int32_t bound1, int32_t bound2, int32_t value);
bool InRangeCardinal(uint32_t lo, uint32_t hi, uint32_t value);
// value mod modulus in 0..modulus-1 (for a positive modulus); a modulus of 0
// returns the value unchanged.
int32_t PositiveMod(int32_t modulus, int32_t value);
// lo..hi, or, when hi < lo, the range that wraps past zero.
bool InCircularRange(int32_t lo, int32_t hi, int32_t value);
// Whole degrees.
int32_t AngleDistance(int32_t a, int32_t b);
int32_t NearerBearing(int32_t a, int32_t b, int32_t target);
int32_t CircularDistance(int32_t a, int32_t b, int32_t modulus);
void SwapInts(int32_t &a, int32_t &b);
int32_t PointDistance(QPoint p1, QPoint p2);

// ---- Polar geometry: range, then bearing in degrees, 0 at the top (+y) and
// growing clockwise (towards +x) ----

struct TPolarRec {
  double Range = 0;
  double Bearing = 0;
};

struct TFloatRect {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

void MakePolar(TPolarRec &p, double range, double bearing);
TPolarRec CartesianToPolar(double x, double y);
void PolarToCartesian(const TPolarRec &p, double &x, double &y);
TPolarRec PointToPolar(QPoint p);
TPolarRec PolarBetweenPoints(QPoint from, QPoint to);
// Halves to even.
QPoint RoundToPoint(double x, double y);
bool PointInFloatRect(double x, double y, const TFloatRect &rect);

// ---- Bearings: 6400 units to a turn (1/16 gradian) ----

int32_t Bearing6400ToDegrees(int32_t bearing);
double Bearing6400ToDegreesF(int32_t bearing);
int32_t DegreesToBearing6400(int32_t degrees);
int32_t DegreesToBearing6400F(double degrees);

// ---- Timing counts and ranges; vos is the speed of sound in m/s, which
// callers take from the current global-state node. Whole results are
// rounded half to even; a division by a zero speed gives 0 ----

int32_t CountsToTicks(int32_t counts);
int32_t CountsToTicksTwoWay(int32_t counts);
int32_t TicksToCounts(int32_t ticks);
int32_t RangeToTimeCounts(double range, double vos);
double TimeCountsToRange(double counts, double vos);
int32_t RangeToMilliseconds(double range, double vos);
int32_t RangeToTwoWayCentiseconds(double range, double vos);
double RawSampleToLevel(int32_t raw);

// ---- Display units: 1 feet, 2 fathoms, 3 yards, anything else metres ----

enum : int { unitMetres = 0, unitFeet = 1, unitFathoms = 2, unitYards = 3 };
// The same as the one-byte display unit that windows store ("RangeUnits").
enum TRangeUnits : uint8_t { ruMetres = 0, ruFeet = 1, ruFathoms = 2, ruYards = 3 };
double MetresToUnits(int unit, double metres);
double UnitsToMetres(int unit, double value);
// "m", "ft", "ftm", "yd".
const char *UnitName(int unit);

// ---- Head clock record: 7 bytes of packed BCD (seconds, minutes, hours,
// day of the week 1 = Sunday as a plain number, day, month, year - 2000) ----

using TBcdDateTimeRec = std::array<uint8_t, 7>;

// Milliseconds are dropped; a year outside 2000..2099 is stored modulo 100.
void DateTimeToBcd(TBcdDateTimeRec &rec, TDateTime dateTime);
// An impossible time gives time 0, an impossible date gives date 0; the day
// of the week is not read.
TDateTime BcdToDateTime(const TBcdDateTimeRec &rec);

// ---- Check words ----

// The INS link's frame check: a right-shifting register over the
// left-shifting table of 0x8005, with the last byte taken as 0x0A. Matches
// none of the published CRC-16 variants on purpose.
uint16_t SolvaneCrc16(ByteSpan data);
// Reverses the bytes in place (big-endian numbers of the INS link).
void ReverseBytes(MutableByteSpan data);
// Hand-controller record (22 bytes): byte 21 makes all 22 bytes sum to 0
// modulo 256. A shorter buffer is left alone.
constexpr size_t YerkRecordSize = 22;
void SetYerkChecksum(MutableByteSpan rec);

// Copies the selected channel's values inside a 64-byte head parameter
// record of a two-channel head. A shorter buffer is left alone.
constexpr size_t HeadParamsSize = 64;
void SelectChannelParams(MutableByteSpan params);

// ---- Video compressors for screen capture ----

struct TStringObject {
  std::string Text;
  uint32_t Object = 0; // the handler code (four characters, little-endian)
};

// Clears both lists, then lists the compressors the program can write:
// descriptions in `names`, handler codes as decimal text in `handlers`,
// both carrying the code as their object. Returns the number listed.
int ListVideoCompressors(std::vector<TStringObject> &names, std::vector<TStringObject> &handlers);

// ---- Constant tables ----

// Interface-link kinds of the positioning node and the heads' comms modes.
extern const std::array<const char *, 3> CommsModeNames;
