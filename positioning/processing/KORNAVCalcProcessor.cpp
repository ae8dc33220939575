#include "positioning/processing/KORNAVCalcProcessor.h"

#include "core/base/DateTime.h"
#include "core/exchange/ConMsg.h"
#include "core/globals/ConGlobals.h"
#include "logging/CoordinateEngine.h"
#include "logging/Geodesy.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {
constexpr double kJumpLimit = 20;  // m: a larger reference-point move is not a displacement
constexpr double kRangeGate = 0.1; // filtered range may differ from the slant range by 10 %
} // namespace

TENRec CoordGrid(const TNAVCoord &coord) {
  TENRec g;
  g.East = coord.Easting;
  g.North = coord.Northing;
  g.Height = coord.GridHeight;
  g.Band = coord.ZoneLetter;
  g.Zone = coord.Zone;
  return g;
}

void SetCoordGrid(TNAVCoord &coord, const TENRec &grid) {
  coord.Easting = grid.East;
  coord.Northing = grid.North;
  coord.GridHeight = grid.Height;
  coord.ZoneLetter = grid.Band;
  coord.Zone = grid.Zone;
}

TKORNAVCalcProcessor::TKORNAVCalcProcessor() {
  for (auto &filter : Filters) {
    filter = std::make_unique<TNavFiltLSQProcessor>();
    SetupFilter(*filter);
    filter->SetStatePosition(0, 0, 0);
  }
}

TKORNAVCalcProcessor::~TKORNAVCalcProcessor() {
  platform::Trace("KORNAVCalcProcessor Destroy #1");
  for (auto &filter : Filters) filter.reset();
  platform::Trace("KORNAVCalcProcessor Destroy #2");
}

void TKORNAVCalcProcessor::SetupFilter(TNavFiltLSQProcessor &filter) {
  const TResMapArray states = {plcoordX, plcoordY, plcoordZ, plVelX, plVelY, plVelZ};
  filter.DefineStations({plcoordX, plcoordY, plcoordZ, plrange}, states, states);
  filter.DefineStation("pX ", 0, 1, plcoordX, 0, 0, 0);
  filter.DefineStation("pY ", 1, 1, plcoordY, 0, 0, 0);
  filter.DefineStation("pZ ", 2, 1, plcoordZ, 0, 0, 0);
  filter.DefineStation("Rng", 3, 0.1, plrange, 0, 0, 0);
  filter.DefineStateStation("fpX", 0, 100, plcoordX);
  filter.DefineStateStation("fpY", 1, 100, plcoordY);
  filter.DefineStateStation("fpZ", 2, 100, plcoordZ);
  filter.DefineStateStation("fvX", 3, 1, plVelX);
  filter.DefineStateStation("fvY", 4, 1, plVelY);
  filter.DefineStateStation("fvZ", 5, 1, plVelZ);
  filter.SetProcessNoise(0.25, 0.25, 0.25);
  filter.ResetStateCovariance();
  filter.SetTimeStep(0.999);
  filter.RefreshWeights();
}

void TKORNAVCalcProcessor::SetShipCoord(const TNAVCoord &coord) {
  ShipCoord = coord;
  CurrentGlobals->SetShipCoord(ShipCoord);
}

void TKORNAVCalcProcessor::SetShipAttitude(const TCompassRec &rec) {
  ShipCompass = rec;
  ShipCoord.Roll = rec.Roll;
  ShipCoord.Pitch = rec.Pitch;
  ShipCoord.Heading = rec.Heading;
}

void TKORNAVCalcProcessor::SetCompassAlignment(double roll, double pitch, double yaw) {
  CompassAlignment = {roll, pitch, yaw};
}

void TKORNAVCalcProcessor::SetShipHeading(double heading) {
  ShipCompass.Heading = heading;
  ShipCoord.Heading = heading;
}

void TKORNAVCalcProcessor::SetGridConversionOn(bool on) {
  GridConversionOn = on;
  SelectGridMode();
}

void TKORNAVCalcProcessor::SetForceUTM(bool on) {
  ForceUTM = on;
  SelectGridMode();
}

void TKORNAVCalcProcessor::SelectGridMode() {
  if (!GridConversionOn)
    GridMode = 1;
  else if (Ellipsoid == 0)
    GridMode = ForceUTM ? 2 : 3;
  else if (Ellipsoid == 9)
    GridMode = ForceUTM ? 2 : 4;
  else
    GridMode = 2;
}

void TKORNAVCalcProcessor::GeoToGrid(TENRec &grid, const TLLRec &geo) const {
  if (GridMode < 4)
    LatLongToUTM(grid, geo, Ellipsoid);
  else
    GIQLatLongToGrid(grid, geo, NationalGrid);
  grid.Height = geo.Height;
}

void TKORNAVCalcProcessor::GridToGeo(TLLRec &geo, const TENRec &grid) const {
  if (grid.East != 0 && grid.North != 0) {
    if (GridMode < 4)
      UTMToLatLong(geo, grid, Ellipsoid);
    else
      GIQGridToLatLong(geo, grid, NationalGrid);
  }
  geo.Height = grid.Height;
}

TGridFrame TKORNAVCalcProcessor::GridFrameAt(const TLLRec &geo, const TENRec &grid) const {
  if ((geo.Lat == 0 && geo.Lon == 0) || GridMode >= 4) return TGridFrame{};
  return UTMGridFrame(geo, Ellipsoid, TUTMZoneRec{grid.Band, grid.Zone});
}

TGridFrame TKORNAVCalcProcessor::ShipGridFrame() const { return GridFrameAt(ShipCoord.Geo, CoordGrid(ShipCoord)); }

void TKORNAVCalcProcessor::SetShipGPSPosition(double latitude, double longitude, double height) {
  GPSGeo = TLLRec{latitude, longitude, height};
  if (latitude != 0 || longitude != 0) GeoToGrid(GPSGrid.Position, GPSGeo);
  GPSGrid.Position.Height = GPSAntennaOffset.Z;
  GPSGrid.A = ShipCoord.Roll;
  GPSGrid.B = ShipCoord.Pitch;
  GPSGrid.C = ShipCoord.Heading;
  // The antenna's lever arm, turned by the attitude, is a ground offset:
  // into the grid at the antenna before it is taken off.
  TENRec antenna;
  antenna.East = GPSAntennaOffset.X;
  antenna.North = GPSAntennaOffset.Y;
  antenna.Height = GPSAntennaOffset.Z;
  TENRec turned;
  RotateByAngles(antenna, GPSGrid.A, GPSGrid.B, GPSGrid.C, turned);
  const TGridFrame frame = GridFrameAt(GPSGeo, GPSGrid.Position);
  TENRec reference;
  SubPositionOffset(GPSGrid.Position, frame.ToGrid(turned), reference);
  reference.Height = 0;
  SetCoordGrid(ShipCoord, reference);
  GridToGeo(ShipCoord.Geo, CoordGrid(ShipCoord));
  ShipCoord.Geo.Height = 0;
  CurrentGlobals->SetShipCoord(ShipCoord);
}

double TKORNAVCalcProcessor::LocalToUtcTime(double time) {
  if (!std::isfinite(time)) return time;
  if (time >= 1) return LocalToUTC(time);
  // A time of day without its date: the offset of today at that time.
  const double today = Date();
  const double utc = LocalToUTC(today + time) - today;
  return utc - std::floor(utc);
}

bool TKORNAVCalcProcessor::LoadNavMessage(const TConMsg &msg, bool useMessageTime) {
  const ByteSpan body = msg.Body();
  if (body.size() < TKorNavDataRec::kSize) return false;
  std::copy(body.begin(), body.begin() + TKorNavDataRec::kSize, NavMessage.Bytes.begin());
  const double recordTime = NavMessage.TimeStamp();
  if (useMessageTime)
    FixTime = recordTime >= 1.0 ? recordTime : msg.Stamp();
  else
    FixTime = LocalToUtcTime(recordTime);
  return true;
}

// --- Where the ship was ---

namespace {

constexpr size_t kHistory = 128; // samples of each kind: seconds at the rates sensors send

// The two samples around a time and how far between them it lies; false
// outside the history.
template <class Sample>
bool Bracket(const std::deque<Sample> &h, double time, const Sample *&a, const Sample *&b, double &f) {
  if (h.empty() || !(time >= h.front().Time) || !(time <= h.back().Time)) return false;
  // Newest first: records are placed soon after they are measured.
  size_t i = h.size() - 1;
  while (i > 0 && h[i - 1].Time > time) --i;
  if (i == 0) {
    a = b = &h[0];
    f = 0;
    return true;
  }
  a = &h[i - 1];
  b = &h[i];
  const double span = b->Time - a->Time;
  f = span > 0 ? (time - a->Time) / span : 1;
  return true;
}

template <class Sample> void Keep(std::deque<Sample> &h, const Sample &s) {
  if (!h.empty() && s.Time < h.back().Time) h.clear(); // the clock went back: a new history
  if (!h.empty() && s.Time == h.back().Time) h.pop_back();
  h.push_back(s);
  while (h.size() > kHistory) h.pop_front();
}

// Rates are measured over the last few intervals, not the last one alone:
// samples are stamped when they come in, and two that come together would
// give a rate from almost no time.
constexpr size_t kRateIntervals = 3;

// The newest sample and the one kRateIntervals (or as many as there are)
// before it; false without two samples apart in time.
template <class Sample>
bool RateBase(const std::deque<Sample> &h, const Sample *&from, const Sample *&to, size_t &intervals) {
  if (h.size() < 2) return false;
  intervals = std::min(kRateIntervals, h.size() - 1);
  from = &h[h.size() - 1 - intervals];
  to = &h.back();
  return to->Time > from->Time;
}

// How far past the newest sample a time lies, at most one interval (the
// mean of the last few); false for a time not past it.
template <class Sample> bool AheadOfNewest(const std::deque<Sample> &h, double time, double &ahead) {
  const Sample *from = nullptr, *to = nullptr;
  size_t intervals = 0;
  if (!RateBase(h, from, to, intervals) || !(time > to->Time)) return false;
  ahead = std::min(time - to->Time, (to->Time - from->Time) / double(intervals));
  return true;
}

constexpr double kSecondsADay = 86400;
// The fastest a ship is taken to run (m/s, 50 knots); positions that say
// more have jumped.
constexpr double kMaxShipSpeed = 25;
// How far two rates may differ and still agree: the positions' resolution
// and the headings' (as rates over a tenth of a second), and a quarter of
// the rate for the jitter of the times samples come in.
constexpr double kSpeedSlack = 0.5; // m/s
constexpr double kTurnSlack = 1;    // degrees a second
bool RatesAgree(double a, double b, double slack) {
  return std::fabs(a - b) <= slack + 0.25 * std::max(std::fabs(a), std::fabs(b));
}

// Whether a history's newest interval shows the rate (of `rate`, from one
// sample to a later one) that its last few do, `base`; false with fewer
// than three samples or two of one time.
template <class Sample, class Rate>
bool NewestAtRate(const std::deque<Sample> &h, Rate rate, double slack, double &base) {
  const Sample *from = nullptr, *to = nullptr;
  size_t intervals = 0;
  if (h.size() < 3 || !RateBase(h, from, to, intervals)) return false;
  const Sample &before = h[h.size() - 2];
  if (!(to->Time > before.Time)) return false;
  base = rate(*from, *to);
  return RatesAgree(rate(before, *to), base, slack);
}

// An arc's length over its chord's, the arc turning through `angle`
// (radians).
double ArcOverChord(double angle) {
  const double half = std::fabs(angle) / 2;
  return half < 1e-9 ? 1 : half / std::sin(half);
}

double BetweenAngles(double a, double b, double f) {
  const double turned = a + f * std::remainder(b - a, 360.0);
  return turned < 0 ? turned + 360 : (turned >= 360 ? turned - 360 : turned);
}

} // namespace

void TKORNAVCalcProcessor::NoteShipPosition(double time, double groundSpeed) {
  if (!std::isfinite(time)) return;
  Keep(positions_, TPositionSample{time, CoordGrid(ShipCoord), std::isfinite(groundSpeed) ? groundSpeed : -1});
}

void TKORNAVCalcProcessor::NoteShipAttitude(double time) {
  if (!std::isfinite(time)) return;
  Keep(attitudes_, TAttitudeSample{time, ShipCoord.Heading, ShipCoord.Roll, ShipCoord.Pitch});
}

double TKORNAVCalcProcessor::ShipTurnRate(double since) const {
  const TAttitudeSample *from = nullptr, *to = nullptr;
  size_t intervals = 0;
  if (!RateBase(attitudes_, from, to, intervals) || to->Time < since || !HeadingsInStep()) return 0;
  const double turned = std::remainder(to->Heading - from->Heading, 360.0);
  // More than a quarter turn over a few samples is no ship's steady turn
  // (a heading that jumped).
  if (!(std::fabs(turned) <= 90)) return 0;
  return turned / (to->Time - from->Time);
}

// Samples come in step with the clock that stamps them when the newest
// interval shows the rate the last few do and, for positions, the speed
// the GPS reports (when it reports one): not when they come in bursts, or
// after a pause in which the ship was moved on (a position that jumped).
bool TKORNAVCalcProcessor::InShipZone(const TENRec &sample, TENRec &out) const {
  out = sample;
  if (sample.Zone == ShipCoord.Zone && sample.Band == ShipCoord.ZoneLetter) return true;
  return UTMToUTMInZone(out, sample, Ellipsoid, TUTMZoneRec{ShipCoord.ZoneLetter, ShipCoord.Zone});
}

bool TKORNAVCalcProcessor::PositionsInStep() const {
  // Compared in one zone: a ship just over a zone's edge has its newest
  // sample in the grid of one zone and those before in another's.
  const auto speed = [this](const TPositionSample &a, const TPositionSample &b) {
    TENRec from, to;
    if (!InShipZone(a.Grid, from) || !InShipZone(b.Grid, to)) return std::numeric_limits<double>::quiet_NaN();
    return std::hypot(to.East - from.East, to.North - from.North) / ((b.Time - a.Time) * kSecondsADay);
  };
  double base = 0;
  if (!NewestAtRate(positions_, speed, kSpeedSlack, base) || !(base <= kMaxShipSpeed)) return false;
  const double reported = positions_.back().GroundSpeed;
  return reported < 0 || RatesAgree(base, reported, kSpeedSlack);
}

bool TKORNAVCalcProcessor::HeadingsInStep() const {
  const auto turn = [](const TAttitudeSample &a, const TAttitudeSample &b) {
    return std::remainder(b.Heading - a.Heading, 360.0) / ((b.Time - a.Time) * kSecondsADay);
  };
  double base = 0;
  return NewestAtRate(attitudes_, turn, kTurnSlack, base);
}

bool TKORNAVCalcProcessor::ShipAttitudeAt(double time, TCompassRec &out) const {
  const TAttitudeSample *a = nullptr, *b = nullptr;
  double f = 0;
  if (Bracket(attitudes_, time, a, b, f)) {
    out = ShipCompass;
    out.Heading = BetweenAngles(a->Heading, b->Heading, f);
    out.Roll = a->Roll + f * (b->Roll - a->Roll);
    out.Pitch = a->Pitch + f * (b->Pitch - a->Pitch);
    return true;
  }
  // Newer than the newest sample: the heading carried on at the ship's
  // turn, roll and pitch (a swing, not a trend) as they were.
  double ahead = 0;
  // A ship with a GPS is carried on only while its positions come in step.
  if (!AheadOfNewest(attitudes_, time, ahead) || !HeadingsInStep() || (positions_.size() > 1 && !PositionsInStep()))
    return false;
  const TAttitudeSample &last = attitudes_.back();
  out = ShipCompass;
  out.Heading = BetweenAngles(last.Heading, last.Heading + ShipTurnRate(last.Time) * ahead, 1);
  out.Roll = last.Roll;
  out.Pitch = last.Pitch;
  return true;
}

bool TKORNAVCalcProcessor::ShipPositionAhead(double time, TENRec &out) const {
  const TPositionSample *from = nullptr, *to = nullptr;
  size_t intervals = 0;
  double ahead = 0;
  if (!RateBase(positions_, from, to, intervals) || !AheadOfNewest(positions_, time, ahead) || !PositionsInStep())
    return false;
  // The samples in the grid of the ship's present zone.
  TENRec first, last;
  if (!InShipZone(from->Grid, first) || !InShipZone(to->Grid, last)) return false;
  // Round an arc at the speed and turn of the last few samples: their chord
  // runs along the course the ship had half way between them.
  const double span = to->Time - from->Time;
  const double east = last.East - first.East, north = last.North - first.North;
  out = last;
  const double chord = std::hypot(east, north);
  if (!(chord > 0)) return true;
  constexpr double kRad = std::numbers::pi / 180;
  double turn = ShipTurnRate(from->Time) * kRad; // radians a day
  // A turn of more than a quarter circle between the samples is no steady
  // turn (a heading that jumped): straight on.
  if (!(std::fabs(turn * span) <= std::numbers::pi / 2)) turn = 0;
  const double speed = chord / span * ArcOverChord(turn * span);
  const double course = std::atan2(east, north) + turn * span / 2;
  const double turned = turn * ahead;
  const double step = speed * ahead / ArcOverChord(turned);
  out.East += step * std::sin(course + turned / 2);
  out.North += step * std::cos(course + turned / 2);
  return true;
}

TNAVCoord TKORNAVCalcProcessor::ShipCoordAt(double time) const {
  TNAVCoord c = ShipCoord;
  const TPositionSample *a = nullptr, *b = nullptr;
  double f = 0;
  // Samples in the grid of the ship's present zone: across a zone's edge
  // the grids of the two zones are not one.
  TENRec ahead, before, after;
  if (Bracket(positions_, time, a, b, f)) {
    if (InShipZone(a->Grid, before) && InShipZone(b->Grid, after)) {
      c.Easting = before.East + f * (after.East - before.East);
      c.Northing = before.North + f * (after.North - before.North);
    }
  } else if (ShipPositionAhead(time, ahead)) {
    c.Easting = ahead.East;
    c.Northing = ahead.North;
  }
  TCompassRec attitude;
  if (ShipAttitudeAt(time, attitude)) {
    c.Heading = attitude.Heading;
    c.Roll = attitude.Roll;
    c.Pitch = attitude.Pitch;
  }
  return c;
}

// --- The fix ---

void TKORNAVCalcProcessor::FilterFix(TNavFiltLSQProcessor &filter, TFilterFrame &frame, const TENRec &transducer,
                                     const TGridFrame &grid, double time, double slant) {
  // A fix of a ship whose position is known is filtered in the grid. A
  // change of frame, or of grid zone or hemisphere, starts the filter
  // afresh: its state means nothing in the other. (Across a latitude band's
  // edge the grid runs on.)
  const bool inGrid = transducer.East != 0 && transducer.North != 0;
  if (frame.Used && (frame.Grid != inGrid || (inGrid && (frame.Origin.Zone != transducer.Zone ||
                                                         SouthernBand(frame.Origin.Band) != SouthernBand(transducer.Band))))) {
    SetupFilter(filter);
    filter.SetStatePosition(0, 0, 0);
    frame.Used = false;
  }
  if (!frame.Used) {
    // The origin is the transducer at the unit's first fix, where the
    // filter's prior stands.
    frame = TFilterFrame{true, inGrid, inGrid ? transducer : TENRec{}};
  }
  // The stations stand on the transducer; the coordinates observed are the
  // offset from it, in the filter's axes.
  TENRec station, offset = CoordGrid(VehicleRelRaw);
  if (inGrid) {
    SubPositionOffset(transducer, frame.Origin, station);
    offset = grid.ToGrid(offset);
  }
  for (int i = 0; i < 4; ++i) filter.SetStationPosition(i, station.East, station.North, station.Height);
  filter.SetObservation(0, time, offset.East);
  filter.SetObservation(1, time, offset.North);
  filter.SetObservation(2, time, offset.Height);
  filter.SetObservation(3, time, slant);
  for (int i = 0; i < 4; ++i) filter.SetStationSigma(i, FilterSigmas[size_t(i)]);
  if (!filter.Prepare(time)) return;
  if (!filter.Solve()) {
    VehicleRelFilt = VehicleRelRaw;
    return;
  }
  TENRec filtered = CoordGrid(VehicleRelRaw);
  filtered.East = filter.X - station.East;
  filtered.North = filter.Y - station.North;
  filtered.Height = filter.Z - station.Height;
  // Back on the ground, from the transducer, as the raw offset is.
  if (inGrid) filtered = grid.ToGround(filtered);
  SetCoordGrid(VehicleRelFilt, filtered);
  VehicleRelFilt.Roll = VehicleRelRaw.Roll;
  VehicleRelFilt.Pitch = VehicleRelRaw.Pitch;
  VehicleRelFilt.Heading = VehicleRelRaw.Heading;
  const double r = PositionMagnitude(filtered);
  if (!(std::fabs(r - slant) <= kRangeGate * slant)) VehicleRelFilt = VehicleRelRaw;
}

void TKORNAVCalcProcessor::ProcessNavRecord(const TKorNavDataRec &record) {
  WorkingRecord = record;
  VehicleOffset.Position = TENRec{};
  VehicleOffset.Position.East = record.VesselX();
  VehicleOffset.Position.North = record.VesselY();
  VehicleOffset.Position.Height = record.VesselZ();
  VehicleOffset.A = VehicleCompass.Roll;
  VehicleOffset.B = VehicleCompass.Pitch;
  VehicleOffset.C = VehicleCompass.Heading;

  // Movement of the reference point since the last fix; a jump is a new
  // start, not a movement. It is kept for whoever reads it, but it is no part
  // of the vehicle's offset: the head measured that offset from where the
  // transducer was, and the absolute position below starts from there, so
  // adding the ship's travel would count it twice.
  const TENRec shipNow = CoordGrid(ShipCoord), lastShip = CoordGrid(ShipCoordAtLastFix);
  TENRec moved;
  if (PositionDistance(lastShip, shipNow) <= kJumpLimit) SubPositionOffset(shipNow, lastShip, moved);
  SetCoordGrid(Displacement, moved);

  SetCoordGrid(VehicleRelRaw, VehicleOffset.Position);
  VehicleRelRaw.Roll = VehicleOffset.A;
  VehicleRelRaw.Pitch = VehicleOffset.B;
  VehicleRelRaw.Heading = VehicleOffset.C;

  // The ship where it was when the record was measured, and the
  // transducer on it: the lever arm turned by the attitude, into the grid.
  const double time = record.TimeStamp();
  const TNAVCoord at = ShipCoordAt(time);
  const TGridFrame grid = ShipGridFrame();
  const TENRec ship = CoordGrid(at);
  TENRec lever, transducer;
  RotateByAngles(TransducerOffsets.Position, at.Roll, at.Pitch, at.Heading, lever);
  AddPositionOffset(ship, grid.ToGrid(lever), transducer);

  if (record.Kind() == kornavrec::kUSBLFix) {
    const uint16_t unit = record.UnitId();
    if (unit >= kUnitCount || !Filters[unit]) return;
    FilterFix(*Filters[unit], filterFrames_[unit], transducer, grid, time, record.SlantRange());
  }

  ShipCoordAtFix = at;
  SetCoordGrid(TransducerCoord, transducer);
  TransducerCoord.Roll = at.Roll;
  TransducerCoord.Pitch = at.Pitch;
  TransducerCoord.Heading = at.Heading;
  GridToGeo(TransducerCoord.Geo, transducer);

  auto absolute = [&](const TNAVCoord &rel, TNAVCoord &out) {
    TENRec abs;
    AddPositionOffset(transducer, grid.ToGrid(CoordGrid(rel)), abs);
    SetCoordGrid(out, abs);
    GridToGeo(out.Geo, abs);
    out.Time = FixTime;
  };
  absolute(VehicleRelRaw, VehicleAbsRaw);
  absolute(VehicleRelFilt, VehicleAbsFilt);

  // Across and along the vessel's heading at the record's time: the
  // offset's bearing from true north (atan2 of east over north) less the
  // heading.
  const double h = at.Heading * std::numbers::pi / 180;
  auto split = [h, this](const TNAVCoord &rel, const TNAVCoord &abs, TNAVCoord &out) {
    const double x = rel.Easting, y = rel.Northing;
    const double c = std::sqrt(x * x + y * y);
    double a = std::atan2(x, y) - h;
    if (a < 0) a += 2 * std::numbers::pi;
    out.Easting = c * std::sin(a);
    out.Northing = c * std::cos(a);
    out.GridHeight = abs.GridHeight;
    out.Time = FixTime;
  };
  split(VehicleRelFilt, VehicleAbsFilt, HeadingSplitFilt);
  split(VehicleRelRaw, VehicleAbsRaw, HeadingSplitRaw);
  ShipCoordAtLastFix = ShipCoord;
}
