#include "positioning/charts/ChartTransform.h"

#include "core/base/Arith.h"
#include "logging/NavGeometry.h"

#include <algorithm>
#include <cstdint>

namespace {

int32_t ToPixel(double v) {
  const int64_t r = Round(v);
  return int32_t(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

} // namespace

void TChartTransform::SetRect(const TRect &rect) {
  Rect = rect;
  const int64_t w = int64_t(rect.Right) - rect.Left;
  const int64_t h = int64_t(rect.Bottom) - rect.Top;
  if (w != 0 && h != 0) {
    XRes = SizeX / double(w);
    YRes = SizeY / double(h);
  }
}

bool TChartTransform::ConvergenceAt(double east, double north, bool checkRange, double &gamma) const {
  TENRec grid;
  grid.East = east;
  grid.North = north;
  grid.Band = Zone.Band;
  grid.Zone = Zone.Zone;
  TLLRec ll;
  UTMToLatLong(ll, grid, Ellipsoid);
  if (checkRange && (ll.Lat < -90 || ll.Lat > 90 || ll.Lon < -180 || ll.Lon > 180 || ll.Lat == 0 || ll.Lon == 0 ||
                     !(ll.Lat == ll.Lat) || !(ll.Lon == ll.Lon)))
    return false;
  gamma = GridConvergence(UTMZoneCentralMeridian(Zone.Zone), ll, Eccentricity);
  return true;
}

void TChartTransform::SkewCentre(double &cx, double &cy) const {
  cx = IsBSB ? BSBRefEast : OriginX;
  cy = IsBSB ? BSBRefNorth : OriginY;
}

TENRec TChartTransform::OnChartGrid(const TENRec &pos) const {
  TENRec out = pos;
  // Within a zone and hemisphere the grid is one, whatever the band letters.
  if (!Relative && (pos.Zone != Zone.Zone || SouthernBand(pos.Band) != SouthernBand(Zone.Band)))
    UTMToUTMInZone(out, pos, Ellipsoid, Zone);
  return out;
}

bool TChartTransform::InReach(const TENRec &onChart) const {
  TENRec fromEquator = onChart;
  if (!Relative && SouthernBand(Zone.Band) && Ellipsoid >= 0 && Ellipsoid < EllipsoidCount) {
    const TEllipsoidConstRec &row = EllipsoidTable[size_t(Ellipsoid)];
    if (row.Zoned) fromEquator.North -= row.FalseNorthingSouth - row.FalseNorthing;
  }
  return IsValidGridPosition(fromEquator);
}

bool TChartTransform::MapToScreen(const TENRec &pos, TPoint &pt) const {
  pt = TPoint{};
  // Beyond the grid's limits (or no number) a position has no place on the
  // chart. It is not drawn: taken as grid (0, 0), it stood on the ship on
  // the ship-relative chart and on a place of no meaning on any other.
  // Figures of another zone or hemisphere are judged on their own grid
  // before they are put into the chart's, and on the chart's after.
  const TENRec grid = OnChartGrid(pos);
  const bool moved = grid.Zone != pos.Zone || SouthernBand(grid.Band) != SouthernBand(pos.Band);
  if ((moved && !IsValidGridPosition(pos)) || !InReach(grid)) return false;
  double e = grid.East, n = grid.North;
  if (Convergence) {
    double gamma = 0;
    if (!ConvergenceAt(e, n, true, gamma)) return false;
    RotatePointAbout(e, n, -gamma, e, n, OriginX, OriginY);
  }
  if (SkewAngle != 0) {
    double cx, cy;
    SkewCentre(cx, cy);
    RotatePointAbout(e, n, -SkewAngle, e, n, cx, cy);
  }
  if (!(XRes > 0 && YRes > 0)) return false;
  const double x = (e - OriginX) / XRes, y = (OriginY - n) / YRes;
  if (!(x == x) || !(y == y)) return false;
  pt.X = int32_t(std::clamp<int64_t>(int64_t(ToPixel(x)) + Rect.Left, INT32_MIN, INT32_MAX));
  pt.Y = int32_t(std::clamp<int64_t>(int64_t(ToPixel(y)) + Rect.Top, INT32_MIN, INT32_MAX));
  return true;
}

TENRec TChartTransform::ScreenToMapRotated(TPoint pt, bool convergence, double height) const {
  TENRec pos;
  pos.North = (double(Rect.Top) - pt.Y) * YRes + OriginY;
  pos.East = (double(pt.X) - Rect.Left) * XRes + OriginX;
  pos.Height = height;
  pos.Band = Zone.Band;
  pos.Zone = Zone.Zone;
  if (convergence) {
    double gamma = 0;
    ConvergenceAt(pos.East, pos.North, false, gamma);
    RotatePointAbout(pos.East, pos.North, gamma, pos.East, pos.North, OriginX, OriginY);
  }
  if (SkewAngle != 0) {
    double cx, cy;
    SkewCentre(cx, cy);
    RotatePointAbout(pos.East, pos.North, SkewAngle, pos.East, pos.North, cx, cy);
  }
  return pos;
}

TENRec TChartTransform::ScreenToMapInZone(TPoint pt, bool convergence, TUTMZoneRec zone, double height) const {
  const TENRec onChart = ScreenToMapRotated(pt, convergence, height);
  TENRec pos = onChart;
  if (Relative || !UTMToUTMInZone(pos, onChart, Ellipsoid, zone)) {
    pos.Band = zone.Band;
    pos.Zone = zone.Zone;
  }
  return pos;
}
