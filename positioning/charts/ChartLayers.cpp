// What the chart display draws into each layer: grid and scale bar, the
// measuring band, unit and ship tracks, markers, range rings, sonar
// coverage and the ship outline.

#include "positioning/charts/ChartDisplay.h"

#include "core/base/Arith.h"
#include "core/base/ScaleSteps.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "logging/Geodesy.h"
#include "positioning/charts/ChartFont.h"
#include "positioning/charts/ChartRaster.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kLineWidth = 1.35;
constexpr double kDeg = std::numbers::pi / 180;
constexpr QRgb kMagenta = 0xFFFF00FFu;

QColor Colour(TColor32 c) { return QColor::fromRgba(c); }

// Text with its top-left corner at (x, y).
void TextAt(QPainter &p, double x, double y, const QString &text) {
  p.drawText(QPointF(x, y + QFontMetricsF(p.font()).ascent()), text);
}

void Centred(QPainter &p, int x, int y, const QImage &image) {
  if (!image.isNull()) p.drawImage(x - image.width() / 2, y - image.height() / 2, image);
}

QString Fixed(double v, int decimals) { return QString::fromStdString(FormatFixed(v, decimals)); }

// The arrow heads of the measuring band: a filled triangle of the given
// size pointing from `from` to `to`.
void ArrowHead(QPainter &p, QPointF from, QPointF to, double size) {
  const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
  QPolygonF head;
  head << to << QPointF(to.x() - size * std::cos(a - 0.4), to.y() - size * std::sin(a - 0.4))
       << QPointF(to.x() - size * std::cos(a + 0.4), to.y() - size * std::sin(a + 0.4));
  p.drawPolygon(head);
}

bool PictureTarget(const TTrackPoint &m) {
  return m.SymbolKind() == TTrackPoint::skRange && !m.PictureFile().empty() && m.SymbolName().empty();
}

} // namespace

bool TChartDisplay::IsRelativeChart() const {
  const size_t slash = chartPath_.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? chartPath_ : chartPath_.substr(slash + 1);
  return name == kRelativeChartFile;
}

// ---------------------------------------------------------------------------
// Grid and scale bar (layer 4)

TENRec TChartDisplay::PointOnChart(const TTrackPoint &point) const {
  if (point.IsMarker()) return MarkerOnChart(point);
  return tr_.Relative ? point.GridPos() : point.GridPosInZone(tr_.Zone, tr_.Ellipsoid);
}

bool TChartDisplay::PointToScreen(const TTrackPoint &point, TPoint &pt) const {
  return tr_.MapToScreen(PointOnChart(point), pt);
}

void TChartDisplay::SetRelativeOrigin(const TENRec &grid, const TLLRec &geo) {
  relativeOrigin_ = grid;
  relativeOriginGeo_ = geo;
  if (!tr_.Relative) return;
  dirty_ |= dfMarkers | dfSymbols;
  UpdateLayers();
}

TENRec TChartDisplay::OffsetFromShip(const TENRec &at) const {
  // The grid's figures turned into metres on the ground at the ship.
  const TENRec &ship = *relativeOrigin_;
  const TENRec ground = UTMGridFrame(relativeOriginGeo_, tr_.Ellipsoid, TUTMZoneRec{ship.Band, ship.Zone})
                            .ToGround(TENRec{at.East - ship.East, at.North - ship.North, 0, 0, 0});
  return TENRec{ground.East, ground.North, at.Height, tr_.Zone.Band, tr_.Zone.Zone};
}

TENRec TChartDisplay::OnChart(const TENRec &world) const {
  if (!tr_.Relative) return tr_.OnChartGrid(world);
  if (!relativeOrigin_) return world;
  TENRec at = world;
  const TENRec &ship = *relativeOrigin_;
  if (world.Zone != ship.Zone || world.Band != ship.Band)
    UTMToUTMInZone(at, world, tr_.Ellipsoid, TUTMZoneRec{ship.Band, ship.Zone});
  return OffsetFromShip(at);
}

TENRec TChartDisplay::MarkerOnChart(const TTrackPoint &marker) const {
  if (!tr_.Relative) return marker.GridPosInZone(tr_.Zone, tr_.Ellipsoid);
  if (!relativeOrigin_) return marker.GridPos();
  const TENRec &ship = *relativeOrigin_;
  return OffsetFromShip(marker.GridPosInZone(TUTMZoneRec{ship.Band, ship.Zone}, tr_.Ellipsoid));
}

TENRec TChartDisplay::InWorld(const TENRec &onChart) const {
  // Before the ship's place is known the relative chart's figures stand as
  // they are, as MarkerOnChart draws them.
  if (!tr_.Relative || !relativeOrigin_) return onChart;
  const TENRec &ship = *relativeOrigin_;
  const TENRec step = UTMGridFrame(relativeOriginGeo_, tr_.Ellipsoid, TUTMZoneRec{ship.Band, ship.Zone})
                          .ToGrid(TENRec{onChart.East, onChart.North, 0, 0, 0});
  return TENRec{ship.East + step.East, ship.North + step.North, onChart.Height, ship.Band, ship.Zone};
}

TENRec TChartDisplay::WorldGrid(const TLLRec &position) const {
  TENRec grid;
  if (tr_.Relative)
    LatLongToUTM(grid, position, tr_.Ellipsoid);
  else
    LatLongToUTMInZone(grid, position, tr_.Ellipsoid, tr_.Zone);
  return grid;
}

TUTMZoneRec TChartDisplay::WorldZone() const {
  if (tr_.Relative && relativeOrigin_) return TUTMZoneRec{relativeOrigin_->Band, relativeOrigin_->Zone};
  return tr_.Zone;
}

// The latitude and longitude of a position of the chart's grid. A chart
// without a zone takes the zone of the view's centre, when it has one.
TLLRec TChartDisplay::LatLongOnChart(const TENRec &onChart) const {
  TENRec grid = onChart;
  if (!IsValidZone(tr_.Zone.Band, tr_.Zone.Zone) && IsValidZone(viewCentre_.Band, viewCentre_.Zone)) {
    grid.Band = viewCentre_.Band;
    grid.Zone = viewCentre_.Zone;
  }
  TLLRec ll;
  UTMToLatLong(ll, grid, tr_.Ellipsoid);
  return ll;
}

QString TChartDisplay::GridLabel(TPoint at, bool vertical) const {
  const TENRec pos = ScreenToMap(at);
  if (IsRelativeChart()) {
    const double v = (vertical ? pos.East : pos.North) * RangeUnitFactor(measurementSystem_);
    return Fixed(v, 3) + QString::fromLatin1(RangeUnitSuffix(measurementSystem_));
  }
  if (coordinateSystem_ == csUTM) return vertical ? Fixed(pos.East, 3) + "E" : Fixed(pos.North, 3) + "N";
  const TLLRec ll = LatLongOnChart(pos);
  TDegMinRec dm;
  LatLongToDegMin(dm, ll);
  TLatLongString text;
  FormatLatLongText(dm, coordinateSystem_, text);
  return FromCp1252(vertical ? text.Lon : text.Lat);
}

namespace {

// Labels laid along a line, in order: keeping every how-many-th of them
// (counted from the first), no kept label's box runs into the next one's.
int KeepEvery(const std::vector<TChartDisplay::TChartText> &row, bool across) {
  constexpr int kGap = 4;
  for (int stride = 1;; stride *= 2) {
    bool clear = true;
    for (size_t i = size_t(stride); i < row.size() && clear; i += size_t(stride)) {
      const QRect &a = row[i - size_t(stride)].Box, &b = row[i].Box;
      clear = across ? std::abs(b.center().x() - a.center().x()) * 2 >= a.width() + b.width() + 2 * kGap
                     : std::abs(b.center().y() - a.center().y()) * 2 >= a.height() + b.height() + 2 * kGap;
    }
    if (clear || size_t(stride) >= row.size()) return stride;
  }
}

// Round steps of angles shown in minutes and seconds: seconds, minutes,
// degrees.
double RoundAngleStep(double least) {
  static constexpr double kSteps[] = {1,   2,    5,    10,   15,    30,    60,    120,    300,    600,
                                      900, 1800, 3600, 7200, 18000, 36000, 54000, 108000, 162000, 324000};
  for (double seconds : kSteps)
    if (seconds / 3600 >= least) return seconds / 3600;
  return 90;
}

} // namespace

std::vector<TChartDisplay::TGridLine> TChartDisplay::GridLines() const {
  std::vector<TGridLine> lines;
  if (!gridOn_ || gridSize_ <= 0) return lines;
  const int r = width(), b = height();
  const bool relative = IsRelativeChart(), utm = coordinateSystem_ == csUTM;
  const double factor = RangeUnitFactor(measurementSystem_);
  // What a line's label says at a pixel of the top edge (vertical lines) or
  // of the left edge (horizontal ones): the relative chart's offset in its
  // units, the easting or northing, or the longitude or latitude.
  const auto valueAt = [&](int at, bool vertical) {
    const TENRec pos = ScreenToMap(vertical ? TPoint{at, 0} : TPoint{0, at});
    if (relative) return (vertical ? pos.East : pos.North) * factor;
    if (utm) return vertical ? pos.East : pos.North;
    const TLLRec ll = LatLongOnChart(pos);
    return vertical ? ll.Lon : ll.Lat;
  };
  // Distances with the decimals their round step needs ("10ft", not
  // "10.000ft").
  const auto label = [&](double v, bool vertical, double step) {
    const QString number = QString::fromStdString(ScaleLabel(v, ScaleDecimals(step)));
    if (relative) return number + QString::fromLatin1(RangeUnitSuffix(measurementSystem_));
    if (utm) return number + (vertical ? "E" : "N");
    // Just past the round value, so that its minutes and seconds do not
    // read 59.99.
    const double nudged = v + std::copysign(1e-9, v);
    TLLRec ll;
    (vertical ? ll.Lon : ll.Lat) = nudged;
    TDegMinRec dm;
    LatLongToDegMin(dm, ll);
    TLatLongString text;
    FormatLatLongText(dm, coordinateSystem_, text);
    return FromCp1252(vertical ? text.Lon : text.Lat);
  };
  // Grid distances are one step both ways, so that the cells are square;
  // latitudes and longitudes each have their own.
  const bool distances = relative || utm;
  const double widest =
      std::max(std::fabs(valueAt(r, true) - valueAt(0, true)), std::fabs(valueAt(b, false) - valueAt(0, false)));
  for (bool vertical : {true, false}) {
    const int end = vertical ? r : b;
    const double first = valueAt(0, vertical), last = valueAt(end, vertical);
    if (!std::isfinite(first) || !std::isfinite(last) || first == last) {
      // No chart to read values from: equal divisions.
      const int d = end / (gridSize_ + 1);
      for (int k = 1; k <= gridSize_ && d > 0; ++k)
        lines.push_back({k * d, vertical, GridLabel(vertical ? TPoint{k * d, 0} : TPoint{0, k * d}, vertical)});
      continue;
    }
    const double least = (distances && std::isfinite(widest) ? widest : std::fabs(last - first)) / (gridSize_ + 1);
    // Round in what the label shows: units, degrees, or minutes and
    // seconds (decimal minutes below a minute).
    double step = RoundStep(least);
    if (!relative && !utm && coordinateSystem_ != csDecimalDegrees)
      step = coordinateSystem_ == csDegreesDecimalminutes && least < 1.0 / 60 ? RoundStep(least * 60) / 60
                                                                              : RoundAngleStep(least);
    const double lo = std::min(first, last), hi = std::max(first, last);
    const bool rising = last > first;
    for (double k = std::ceil(lo / step); k * step <= hi && lines.size() < 200; ++k) {
      const double v = k * step;
      // The pixel where the edge reaches the value (the values run one way
      // along an edge).
      int a = 0, z = end;
      while (z - a > 1) {
        const int m = (a + z) / 2;
        ((valueAt(m, vertical) < v) == rising ? a : z) = m;
      }
      const int at = std::fabs(valueAt(a, vertical) - v) <= std::fabs(valueAt(z, vertical) - v) ? a : z;
      if (at <= 0 || at >= end) continue;
      lines.push_back({at, vertical, label(std::fabs(v) < step * 1e-9 ? 0.0 : v, vertical, step)});
    }
  }
  return lines;
}

QRect TChartDisplay::ScaleBarBox() const {
  if (!scaleDisplayVisible_) return {};
  int x0 = 20, y0 = 30;
  if (scaleDisplayPosition_ == dpBottomLeft) {
    y0 = height() - 50;
  } else if (scaleDisplayPosition_ == dpBottomRight) {
    x0 = width() - 120;
    y0 = height() - 50;
  }
  return QRect(x0, y0, 101, 16);
}

std::vector<TChartDisplay::TChartText> TChartDisplay::GridTexts() const {
  std::vector<TChartText> texts;
  const QFontMetrics fm(ChartLayerFont(fontFallback_));
  const QRect bar = ScaleBarBox();
  QRect scaleText;
  if (bar.isValid()) {
    const QString text = ScaleBarText();
    scaleText = QRect(bar.left() + 30, bar.top() + 30, fm.horizontalAdvance(text), fm.height());
    texts.push_back({text, scaleText});
  }
  const QRect inside = rect();
  const std::vector<TGridLine> lines = GridLines();
  for (bool vertical : {true, false}) {
    // Along the top (vertical lines) or down the left (horizontal ones),
    // labels clear of the scale bar and inside the chart; every other one
    // dropped while they would run together.
    std::vector<TChartText> row;
    for (const TGridLine &line : lines) {
      if (line.Vertical != vertical) continue;
      const QRect box(vertical ? line.At + 5 : 5, vertical ? 12 : line.At + 12, fm.horizontalAdvance(line.Label),
                      fm.height());
      row.push_back({line.Label, box});
    }
    const int stride = KeepEvery(row, vertical);
    for (size_t i = 0; i < row.size(); i += size_t(stride)) {
      const QRect &box = row[i].Box;
      if (inside.contains(box) && !box.intersects(bar) && !box.intersects(scaleText)) texts.push_back(row[i]);
    }
  }
  return texts;
}

void TChartDisplay::DrawGridAndScale(QImage &layer) {
  layer.fill(Qt::transparent);
  ++fullRedraws_[4];
  QPainter p(&layer);
  p.setFont(ChartLayerFont(fontFallback_));
  const int r = layer.width(), b = layer.height();
  p.setPen(QPen(Colour(gridColour_), 1));
  for (const TGridLine &line : GridLines()) {
    if (line.Vertical)
      p.drawLine(line.At, 0, line.At, b);
    else
      p.drawLine(0, line.At, r, line.At);
  }
  const std::vector<TChartText> texts = GridTexts();
  // The first text is the scale's when the bar shows.
  const QRect bar = ScaleBarBox();
  for (size_t i = bar.isValid() ? 1 : 0; i < texts.size(); ++i)
    TextAt(p, texts[i].Box.left(), texts[i].Box.top(), texts[i].Text);
  if (bar.isValid()) {
    const int x0 = bar.left(), y0 = bar.top();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Colour(gridColour_), kLineWidth));
    const QPointF outline[4] = {
        {double(x0), double(y0)}, {double(x0), y0 + 15.0}, {x0 + 100.0, y0 + 15.0}, {x0 + 100.0, double(y0)}};
    p.drawPolyline(outline, 4);
    p.drawLine(QPointF(x0 + 50, y0), QPointF(x0 + 50, y0 + 15));
    for (int tick : {10, 20, 30, 40, 60, 70, 80, 90})
      p.drawLine(QPointF(x0 + tick, y0 + 8), QPointF(x0 + tick, y0 + 15));
    TextAt(p, texts[0].Box.left(), texts[0].Box.top(), texts[0].Text);
  }
}

std::vector<TChartDisplay::TChartText> TChartDisplay::RingTexts() const {
  std::vector<TChartText> texts;
  TPoint c;
  if (!(ppiOn_ && ppiRangeLines_ > 0 && ppiRange_ > 0 && tr_.XRes > 0 && tr_.YRes > 0 && MapToScreen(PPICentre, c)))
    return texts;
  const QFontMetrics fm(ChartLayerFont(fontFallback_));
  const double factor = RangeUnitFactor(measurementSystem_);
  const QString suffix = QString::fromLatin1(RangeUnitSuffix(measurementSystem_));
  const double step = double(ppiRange_) / ppiRangeLines_;
  const int decimals = ScaleDecimals(step * factor);
  const double rx = step / tr_.XRes;
  // The outermost ring's label first: it says the range.
  std::vector<TChartText> row;
  for (int i = ppiRangeLines_; i >= 1; --i) {
    const QString text = QString::fromStdString(ScaleLabel(step * factor * i, decimals)) + suffix;
    row.push_back(
        {text, QRect(int(std::lround(c.X - i * rx)), c.Y + fm.height() + 2, fm.horizontalAdvance(text), fm.height())});
  }
  const int stride = KeepEvery(row, true);
  const std::vector<TChartText> grid = GridTexts();
  const QRect bar = ScaleBarBox(), inside = rect();
  for (size_t i = 0; i < row.size(); i += size_t(stride)) {
    const QRect &box = row[i].Box;
    const bool clear =
        inside.contains(box) && !box.intersects(bar) &&
        std::none_of(grid.begin(), grid.end(), [&](const TChartText &t) { return t.Box.intersects(box); });
    if (clear) texts.push_back(row[i]);
  }
  return texts;
}

QList<QRect> TChartDisplay::TextBoxes() const {
  QList<QRect> boxes;
  for (const TChartText &t : GridTexts()) boxes.push_back(t.Box);
  if (const QRect bar = ScaleBarBox(); bar.isValid()) boxes.push_back(bar);
  for (const TChartText &t : RingTexts()) boxes.push_back(t.Box);
  return boxes;
}

QString TChartDisplay::ScaleBarText() const {
  // The bar's 100 pixels in display units.
  const double length = tr_.XRes * 100 * RangeUnitFactor(measurementSystem_);
  return Fixed(length, 1) + QString::fromLatin1(RangeUnitSuffix(measurementSystem_));
}

void TChartDisplay::BandReadout(const TChartTransform &tr, TPoint start, TPoint end, TRangeUnits units, double &range,
                                double &bearing) {
  const double right = double(end.X) - start.X, up = double(start.Y) - end.Y;
  // Measured on the ground: a chart's metres per pixel may differ across
  // and down (typed sizes, world files), and the turns that place the
  // picture keep lengths.
  const double east = right * tr.XRes, north = up * tr.YRes;
  range = std::hypot(east, north) * RangeUnitFactor(units);
  // A bearing as the operator reads it off the chart: clockwise from the
  // direction the chart shows as north, which is up on a chart drawn north
  // up (grid north, or true north on a chart turned by the convergence) and
  // turned by the skew on a skewed one; on the ground too. Without a
  // resolution yet, as the pixels lie.
  const bool ground = tr.XRes > 0 && tr.YRes > 0;
  double b = std::fmod(std::atan2(ground ? east : right, ground ? north : up) / kDeg - tr.SkewAngle, 360.0);
  if (b < 0) b += 360;
  // Shown with two decimals: a hair short of a full turn reads 0.00.
  if (b >= 359.995) b = 0;
  bearing = b;
}

QString TChartDisplay::BandReadoutText() const {
  if (!bandVisible_) return {};
  double range = 0, bearing = 0;
  BandReadout(tr_, bandStart_, bandEnd_, measurementSystem_, range, bearing);
  return "Rng: " + Fixed(range, 2) + QString::fromLatin1(RangeUnitSuffix(measurementSystem_)) + " Brg: " +
         Fixed(bearing, 2) + QChar(0xB0);
}

// ---------------------------------------------------------------------------
// Measuring band (layer 6)

void TChartDisplay::DrawCursorReadout(QImage &layer) {
  layer.fill(Qt::transparent);
  ++fullRedraws_[6];
  if (!bandVisible_) return;
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF a(bandStart_.X, bandStart_.Y), e(bandEnd_.X, bandEnd_.Y);
  p.setPen(QPen(Colour(elasticBandColour_), 1));
  p.drawLine(a, e);
  p.setPen(QPen(Colour(elasticBandColour_), 2));
  p.setBrush(Colour(elasticBandColour_));
  if (a != e) {
    ArrowHead(p, a, e, 6);
    ArrowHead(p, e, a, 6);
  }
  const QString text = BandReadoutText();
  p.setFont(ChartLayerFont(fontFallback_));
  const QFontMetricsF m(p.font());
  const double w = m.horizontalAdvance(text), h = m.height();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 0));
  p.drawRect(QRectF(QPointF(bandEnd_.X + 10, bandEnd_.Y + 10), QPointF(bandEnd_.X + 20 + w, bandEnd_.Y + 10 + h)));
  p.setPen(Qt::black);
  TextAt(p, bandEnd_.X + 15, bandEnd_.Y + 10, text);
}

// ---------------------------------------------------------------------------
// Tracks (layers 1 and 2)

// Takes the points not drawn yet into the trail: each new point that can be
// placed makes the point before it (the track's head) a trail symbol and, on
// a linked track, is joined to it. The same steps build the trail whether
// the points come one by one or all at once.
void TChartDisplay::DrawTrackPoints(const TRasterTarget &layer, const TTrackPointManager::TPointList &list,
                                    TrackState &state, int slot, bool ship) {
  const TBlendSprite trail(ship ? manager_->GetShipTrailSymbol() : manager_->GetUnitTrailSymbol(slot));
  const bool linked = ship ? manager_->ShipMarkerLinked() : manager_->SubMarkerLinked();
  const TColor32 linkColour = ship ? manager_->ShipLinkColour : manager_->SubLinkColour;
  // Where this call last pasted the trail symbol, with nothing drawn over it
  // since. A symbol of clear and opaque pixels pasted there again changes
  // nothing, so a track resting on one pixel costs one paste.
  bool pasted = false;
  TPoint pastedAt;
  for (size_t i = state.Drawn; i < list.size(); ++i) {
    state.Drawn = i + 1;
    if (state.Ended) continue;
    const TTrackPoint &point = *list[i];
    // A point beyond the grid's limits, where it lies or where the chart
    // would show it (far from the ship on the ship-relative chart), is
    // skipped; one the chart refuses to place ends the track.
    const TENRec onChart = PointOnChart(point);
    if (!IsValidGridPosition(point.GridPos()) || !tr_.InReach(onChart)) continue;
    TPoint q;
    if (!tr_.MapToScreen(onChart, q)) {
      state.Ended = true;
      continue;
    }
    if (state.HasHead) {
      const TPoint h = state.Head;
      if (!(pasted && trail.Idempotent() && pastedAt.X == h.X && pastedAt.Y == h.Y))
        trail.PasteCentred(layer, h.X, h.Y);
      pasted = true;
      pastedAt = h;
      if (linked && (ship || (q.X != h.X && q.Y != h.Y))) {
        BlendLine(layer, h, q, linkColour);
        pasted = false;
      }
    }
    state.HasHead = true;
    state.Head = q;
    state.HeadId = point.Id();
  }
}

void TChartDisplay::DrawTracks(QImage &layer, bool symbolsChanged, bool ship) {
  const int kind = ship ? TTrackPointManager::pkShip : TTrackPointManager::pkUnit;
  uint64_t &removals = ship ? shipRemovals_ : unitRemovals_;
  const bool full = symbolsChanged || manager_->RemovalCount(kind) != removals;
  if (full) {
    layer.fill(Qt::transparent);
    ++fullRedraws_[ship ? 2 : 1];
    removals = manager_->RemovalCount(kind);
    if (ship)
      shipState_ = TrackState{};
    else
      unitState_.fill(TrackState{});
  }
  const TRasterTarget target(layer);
  if (ship) {
    if (manager_->ShowShipTrail()) DrawTrackPoints(target, manager_->ShipTrack(), shipState_, kShipSlot, true);
    return;
  }
  if (!manager_->ShowSubTrails()) return;
  for (int s = 0; s < kUnitSlotCount; ++s) {
    const TTrackPointManager::TPointList &list = manager_->GetUnitTrack(s);
    if (list.size() > unitState_[size_t(s)].Drawn) DrawTrackPoints(target, list, unitState_[size_t(s)], s, false);
  }
}

namespace {

const TTrackPoint *FindFromEnd(const TTrackPointManager::TPointList &list, uint64_t id) {
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if ((*it)->Id() == id) return it->get();
  return nullptr;
}

} // namespace

// The current symbol of each track at its head, with its label while the
// window shows unit IDs or names (the ship's name for the ship track).
void TChartDisplay::PaintHeads(QPainter &p, bool ship) const {
  if (ship) {
    if (!manager_->ShowShipTrail() || !shipState_.HasHead) return;
    Centred(p, shipState_.Head.X, shipState_.Head.Y, manager_->GetShipSymbol());
    if (!showShipName_) return;
    const TTrackPoint *point = FindFromEnd(manager_->ShipTrack(), shipState_.HeadId);
    if (!point) return;
    const int s = point->Size();
    p.drawImage(shipState_.Head.X + s / 2 + 4, shipState_.Head.Y - s - 16, point->NameLabel(fontFallback_));
    return;
  }
  if (!manager_->ShowSubTrails()) return;
  for (int slot = 0; slot < kUnitSlotCount; ++slot) {
    const TrackState &st = unitState_[size_t(slot)];
    if (!st.HasHead) continue;
    Centred(p, st.Head.X, st.Head.Y, manager_->GetUnitSymbol(slot));
    if (!showSubID_ && !showSubName_) continue;
    const TTrackPoint *point = FindFromEnd(manager_->GetUnitTrack(slot), st.HeadId);
    if (!point) continue;
    const int s = point->Size();
    p.drawImage(st.Head.X + s / 2 + 4, st.Head.Y - s - 16, point->IDLabel(fontFallback_));
  }
}

// ---------------------------------------------------------------------------
// Markers (layer 5)

void TChartDisplay::DrawMarker(QPainter &p, const TTrackPoint &m, int pass) {
  if (!IsValidGridPosition(m.GridPos())) return;
  TPoint pt;
  if (!PointToScreen(m, pt)) return;
  if (pass == 2) {
    const int s = m.Size();
    if (showMarkerIDOnly_) {
      p.drawImage(pt.X + s + 5, pt.Y, m.IDLabel(fontFallback_));
      return;
    }
    if (m.ShowPosition()) {
      const QImage &label = m.PositionLabel(fontFallback_);
      p.drawImage(pt.X + s + 3, pt.Y - label.height() - 3, label);
    }
    if (m.ShowText()) p.drawImage(pt.X + s + 5, pt.Y, m.NotesLabel(fontFallback_));
    return;
  }
  // Ranges and safety zones are painted as paths at the marker's scale:
  // only what lands on the layer costs work, however far they reach. A
  // point that is no full marker has no figure of its own.
  if (m.SymbolKind() == TTrackPoint::skRange) {
    if (m.IsMarker()) m.PaintRange(p, pt.X, pt.Y);
    return;
  }
  if (m.SymbolKind() == TTrackPoint::skImage && m.IsBuiltInSymbol()) {
    m.PaintSafetyZone(p, pt.X, pt.Y);
    const int icon = m.BuiltInSymbolIndex();
    if (icon < Bitmap32List.size()) Centred(p, pt.X, pt.Y, WithTransparentKey(Bitmap32List[icon], kMagenta));
    return;
  }
  if (m.SymbolKind() < TTrackPoint::skRange && m.IsMarker()) m.PaintSafetyZone(p, pt.X, pt.Y);
  // Pictures from files use magenta as their transparent colour; rendered
  // shapes keep every colour the operator may choose.
  Centred(p, pt.X, pt.Y,
          m.SymbolKind() == TTrackPoint::skImage ? WithTransparentKey(m.Symbol(), kMagenta) : m.Symbol());
}

void TChartDisplay::DrawMarkers(QImage &layer, bool symbolsChanged) {
  const TTrackPointManager::TPointList &markers = manager_->Markers();
  bool full = symbolsChanged || manager_->RemovalCount(TTrackPointManager::pkMarker) != markerRemovals_ ||
              markersDrawn_ > markers.size();
  // A new "Range" marker goes under everything else: the layer is drawn anew.
  for (size_t i = markersDrawn_; !full && i < markers.size(); ++i)
    full = markers[i]->SymbolKind() == TTrackPoint::skRange;
  const size_t first = full ? 0 : markersDrawn_;
  if (full) {
    layer.fill(Qt::transparent);
    ++fullRedraws_[5];
    markerRemovals_ = manager_->RemovalCount(TTrackPointManager::pkMarker);
  }
  markersDrawn_ = markers.size();
  if (!manager_->ShowMarkers()) return;
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  for (size_t i = first; i < markers.size(); ++i) {
    const TTrackPoint &m = *markers[i];
    if (m.SymbolKind() == TTrackPoint::skRange && !(PictureTarget(m) && !m.Outlined() && !m.ShowPicture()))
      DrawMarker(p, m, 0);
  }
  for (size_t i = first; i < markers.size(); ++i)
    if (markers[i]->SymbolKind() != TTrackPoint::skRange) DrawMarker(p, *markers[i], 1);
  for (size_t i = first; i < markers.size(); ++i) DrawMarker(p, *markers[i], 2);
}

// ---------------------------------------------------------------------------
// Range rings, sonar coverage and ship outline (layer 3)

void TChartDisplay::AddSonarOffset(TENRec &pos, int slot) const {
  if (slot < 0 || slot >= TConGlobals::kSonarPlotCount || !CurrentGlobals) return;
  const TSonarPlotRec &rec = CurrentGlobals->SonarPlots()[size_t(slot)];
  const double f = rec.OffsetX / 100.0, s = rec.OffsetY / 100.0;
  if (slot <= 255 || (slot == TConGlobals::kShipPlot && rec.HeadingFromCompass)) {
    const double rho = std::sqrt(f * f + s * s);
    double phi;
    if (f == 0)
      phi = rec.OffsetY < 1 ? 270 : 90;
    else
      phi = std::atan(s / f) / kDeg + (f < 0 ? 180 : 0);
    int64_t theta = Round(phi + rec.Heading) % 360;
    if (theta < 0) theta += 360;
    pos.East += rho * std::sin(double(theta) * kDeg);
    pos.North += rho * std::cos(double(theta) * kDeg);
  } else {
    pos.East += s;
    pos.North += f;
  }
}

void TChartDisplay::DrawCentreRing(QPainter &p) {
  TPoint c;
  if (!MapToScreen(PPICentre, c)) return;
  p.setPen(QPen(QColor(0, 0, 255), 4));
  p.setBrush(QColor(255, 0, 0));
  p.drawEllipse(QRectF(QPointF(c.X - 1, c.Y - 1), QPointF(c.X + 1, c.Y + 1)));
}

void TChartDisplay::DrawShipOutline(QPainter &p, int layerHeight) {
  const double length = shipParams_.Length, beam = shipParams_.Beam;
  if (!(beam > 0) || !(length > 0) || beam < 0.1 || length < 0.1) return;
  if (!(tr_.XRes > 0 && tr_.YRes > 0)) return;
  TPoint c;
  if (MapToScreen(ppiPosition_, c)) {
    int64_t s = std::max<int64_t>(1, Round(length / tr_.XRes));
    const int64_t w = std::max<int64_t>(1, Round(beam / tr_.YRes));
    const double e = double(w) / std::max(1, layerHeight);
    if (e < 0.02) s = Round(0.02 / e * double(s));
    const double x0 = c.X, y0 = double(Round(c.Y - double(s) / 2));
    const double h = double(Round(double(s) * beam / length / 2));
    const double k = std::min(double(Round(std::tan((90 - shipParams_.BowAngle / 2) * kDeg) * h)), double(s));
    const QPointF pts[5] = {
        {x0, y0}, {x0 + h, y0 + k}, {x0 + h, y0 + double(s)}, {x0 - h, y0 + double(s)}, {x0 - h, y0 + k}};
    const double a = manager_->ShipHeading() * kDeg, ca = std::cos(a), sa = std::sin(a);
    QPointF turned[5];
    for (int i = 0; i < 5; ++i) {
      const double dx = pts[i].x() - c.X, dy = pts[i].y() - c.Y;
      turned[i] = QPointF(c.X + dx * ca - dy * sa, c.Y + dx * sa + dy * ca);
    }
    p.setPen(QPen(Colour(manager_->GetShipMarkerColour()), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(turned, 5);
  }
  DrawCentreRing(p);
}

void TChartDisplay::DrawPPILayer(QImage &layer) {
  layer.fill(Qt::transparent);
  ++fullRedraws_[3];
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(ChartLayerFont(fontFallback_));
  TPoint c;
  if (ppiOn_ && ppiRangeLines_ > 0 && ppiRange_ > 0 && tr_.XRes > 0 && tr_.YRes > 0 && MapToScreen(PPICentre, c)) {
    const double step = double(ppiRange_) / ppiRangeLines_;
    const double rx = step / tr_.XRes, ry = step / tr_.YRes;
    p.setPen(QPen(Colour(ppiColour_), kLineWidth));
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= ppiRangeLines_; ++i)
      p.drawEllipse(QRectF(QPointF(c.X - i * rx, c.Y - i * ry), QPointF(c.X + i * rx, c.Y + i * ry)));
    for (const TChartText &t : RingTexts()) TextAt(p, t.Box.left(), t.Box.top(), t.Text);
    const int n = ppiRangeLines_;
    p.drawLine(QPointF(c.X - n * rx, c.Y), QPointF(c.X + n * rx, c.Y));
    p.drawLine(QPointF(c.X, c.Y - n * ry), QPointF(c.X, c.Y + n * ry));
  }
  // The coverage comes from the global state's sonar-plot table; without a
  // global state there is none to draw.
  if (sonarPPIOn_ && ppiRange_ > 0 && tr_.XRes > 0 && haveSonar_ && CurrentGlobals) {
    const auto &plots = CurrentGlobals->SonarPlots();
    p.setBrush(Qt::NoBrush);
    for (int slot = 0; slot < TConGlobals::kSonarPlotCount; ++slot) {
      const TSonarPlotRec &rec = plots[size_t(slot)];
      TENRec pos;
      if (slot < kUnitSlotCount) {
        const TTrackPointManager::TPointList &track = manager_->GetUnitTrack(slot);
        if (!manager_->ShowSubTrails() || track.empty()) continue;
        pos = track.back()->GridPos();
      } else {
        if (rec.Position.Lat == 0 || rec.Position.Lon == 0) continue;
        const TConGlobals *g = CurrentGlobals;
        if (g->ApplyUserZone())
          LatLongToUTMInZone(pos, rec.Position, tr_.Ellipsoid, TUTMZoneRec{g->UTMParallel(), g->UTMeridian()});
        else
          LatLongToUTM(pos, rec.Position, tr_.Ellipsoid);
      }
      AddSonarOffset(pos, slot);
      if (!IsValidGridPosition(pos) || rec.Range <= 0) continue;
      // A unit's track is on the chart's grid already; a placed sonar's
      // position is a world position (on the ship-relative chart, at its
      // offset from the ship).
      TPoint centre;
      if (!MapToScreen(slot < kUnitSlotCount ? pos : OnChart(pos), centre)) continue;
      const double r = rec.Range / RangeUnitFactor(TRangeUnits(rec.Units)) / tr_.XRes;
      const int64_t l1 = Round(rec.Sector1 * 0.9 / 16 + 180) % 360;
      const int64_t l2 = Round(rec.Sector2 * 0.9 / 16 + 180) % 360;
      const auto screenAngle = [&](int64_t l) { return double(Round(450 - double(l) - rec.Heading) % 360); };
      p.setPen(QPen(Colour(slot < kUnitSlotCount ? manager_->GetUnitMarkerColour(slot) : ppiColour_), kLineWidth));
      for (int k = 1; k <= 5; ++k) {
        const double radius = k * r / 5;
        const QRectF box(centre.X - radius, centre.Y - radius, 2 * radius, 2 * radius);
        if (l1 != l2 && std::llabs(l1 - l2) >= 5) {
          const double from = screenAngle(l2), to = screenAngle(l1);
          double sweep = std::fmod(to - from, 360.0);
          if (sweep < 0) sweep += 360;
          QPainterPath arc;
          arc.arcMoveTo(box, from);
          arc.arcTo(box, from, sweep);
          p.drawPath(arc);
        } else {
          p.drawEllipse(box);
        }
      }
    }
  }
  if (shipOutlineOn_ && ppiRange_ > 0 && tr_.XRes > 0)
    DrawShipOutline(p, layer.height());
  else if (manager_->GetMarkerShape(kShipSlot) == TTrackPointManager::msShipOutline)
    DrawCentreRing(p);
}
