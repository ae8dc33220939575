// The overlay under the operator's mouse (part of TSonarPlotterOverlay):
// overlay markers picked up and dragged, the measuring line over a
// multibeam fan with its readout, and the cursor readouts in offsets, range
// and bearing and geographic position.

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "logging/CoordinateEngine.h"
#include "logging/Geodesy.h"
#include "sonar/overlay/SonarPlotterOverlay.h"

#include <QMouseEvent>
#include <QToolTip>
#include <cmath>
#include <numbers>

namespace {

constexpr double kDeg = std::numbers::pi / 180;

// Display units per metre: metres, feet, fathoms, yards.
double UnitsPerMetre(uint8_t unit) {
  // A unit code outside 0 to 3 falls back to index 0, so its readouts come out in metres rather
  // than reading past the table.
  constexpr double kFactor[4] = {1.0, 3.2808399, 0.5468066, 1.0936133};
  return kFactor[unit < 4 ? unit : 0];
}

// The number format of the readouts follows the range (tenths of the unit).
int ReadoutDecimals(double range) { return range < 100 ? 3 : range >= 1000 ? 1 : 2; }

} // namespace

// ---------------------------------------------------------------------------
// Cursor

void TSonarPlotterOverlay::UpdateCursorPosition() {
  // Turns cursorPixel_ into the offsets, range and bearing that the readouts and CursorGeoPosition
  // read. Whoever changes cursorPixel_ has to call this before asking for a text, or the text
  // describes the previous position.
  if (!zoomMode_) {
    cursorXY_ = PixelToMetres(cursorPixel_, origin_, true, rangePerPixel_);
  } else {
    // In zoom mode the offsets are measured from the apex of the zoomed fan instead of origin_.
    // They are then divided by ten and rounded to whole numbers, so 1234 is stored as 123.
    const QPointF apex = fan_.ZoomApex(width(), height());
    const TDoublePoint v = PixelToMetres(cursorPixel_, apex.toPoint(), true, rangePerPixel_);
    cursorXY_ = TDoublePoint{double(Round(v.X / 10)), double(Round(v.Y / 10))};
  }
  // At the sonar's own row the north offset is -0, which would read 180°.
  cursorXY_.Y += 0.0;
  const TPolarRec p = CartesianToPolar(cursorXY_.X, cursorXY_.Y);
  cursorRange_ = p.Range;
  cursorBearing_ = p.Bearing;
}

void TSonarPlotterOverlay::CursorXYText(std::string &east, std::string &north) const {
  // Offsets and ranges are held in tenths of the display unit, hence the division by ten. With
  // range_ at 500 the text has two decimals, so an offset of 1234 reads 123.40.
  const int decimals = ReadoutDecimals(range_);
  east = FormatFixed(cursorXY_.X / 10, decimals);
  north = FormatFixed(cursorXY_.Y / 10, decimals);
}

void TSonarPlotterOverlay::CursorRangeBearingText(std::string &range, std::string &bearing) const {
  range = FormatFixed(cursorRange_ / 10, ReadoutDecimals(range_));
  bearing = FormatFixed(cursorBearing_, 1) + "\xB0";
}

void TSonarPlotterOverlay::ShowMeasureHint() {
  // Range and bearing run from the start of the measuring line to its end. With end minus start at
  // 300 and 400 the distance is 500 tenths, shown as 50 units.
  const TPolarRec d = CartesianToPolar(measureEndXY_.X - measureStartXY_.X, measureEndXY_.Y - measureStartXY_.Y);
  std::string dx, dy;
  CursorXYText(dx, dy);
  measureHint_ = "Dx=" + dx + ", Dy=" + dy + ", Rng=" + FormatFixed(d.Range / 10, ReadoutDecimals(range_)) +
                 ", Brg=" + FormatFixed(d.Bearing, 1) + "\xB0";
  // The text is kept in measureHint_ even while the widget is hidden. It is built in code page
  // 1252, where the byte B0 is the degree sign, so it must be converted before Qt shows it.
  if (isVisible())
    QToolTip::showText(mapToGlobal(cursorPixel_ + QPoint(0, 30)), FromCp1252(measureHint_), this, QRect(), -1);
}

void TSonarPlotterOverlay::HideMeasureHint() {
  // An empty measureHint_ means no hint of ours is up. Returning here keeps the call from closing
  // a tooltip that belongs to something else, since hideText acts on the application's one
  // tooltip.
  if (measureHint_.empty()) return;
  measureHint_.clear();
  QToolTip::hideText();
}

// ---------------------------------------------------------------------------
// Geographic position of the cursor (multibeam)

void TSonarPlotterOverlay::CursorGeoPosition(int source, std::string &text1, std::string &text2, TLLRec &position) {
  const TConGlobals *g = CurrentGlobals;
  // A source from 0 to 19 takes its reference from that entry of SonarPlots(), kSourceGiven takes
  // it from the position argument, and other values use the GPS position.
  const bool plotEntry = source >= 0 && source < 20;
  TLLRec reference;
  if (plotEntry)
    reference = g->SonarPlots()[size_t(source)].Position;
  else if (source == kSourceGiven)
    reference = position;
  else
    reference = g->GPSPosition();
  // The argument is both input and output, so it may be reset only after the reference has been
  // copied from it. Without a plot the caller gets this reset position back and its texts
  // unchanged.
  position = TLLRec{};
  TSonPlot *p = plot_;
  if (!p) return;

  TENRec grid;
  // The sum of offsets is done on a flat grid in metres. The same IsUTM() choice is made again for
  // the way back to latitude and longitude, and the two must stay in step.
  if (!g->IsUTM())
    GIQLatLongToGrid(grid, reference, 0);
  else if (g->ApplyUserZone())
    LatLongToUTMInZone(grid, reference, g->Ellipsoid(), TUTMZoneRec{g->UTMParallel(), g->UTMeridian()});
  else
    LatLongToUTM(grid, reference, g->Ellipsoid());

  // The antenna's offset from the sonar, turned with the heading that the
  // plot's compass gives.
  const uint8_t compass = p->HeadingSource();
  // X is the offset along the heading and Y the offset to its right, divided by 100 to give
  // metres. Without a turn they go straight into north and east below.
  const double ox = p->InstallationOffset().X / 100.0, oy = p->InstallationOffset().Y / 100.0;
  double de = 0, dn = 0;
  // A given position is taken as it stands, so no antenna offset is added and de and dn remain
  // zero.
  if (source == kSourceGiven) {
  } else if (plotEntry || compass == 1 || compass == 2) {
    const double d = std::sqrt(ox * ox + oy * oy);
    // Builds the full-circle angle of the offset from atan, which covers half a circle. For ox =
    // -1 and oy = 1 atan gives -45, and adding 180 gives 135. A zero ox is handled apart to avoid
    // dividing by it; if oy is zero too, d is zero and the angle has no effect.
    double a = ox != 0 ? std::atan(oy / ox) / kDeg : 0;
    if (ox < 0) a += 180;
    if (ox == 0) a += oy <= 0 ? 270 : 90;
    const TCompassRec &ship = g->ShipCompass(), &vehicle = g->VehicleCompass();
    // The heading is added only when the compass record flags it as present. The sum is rounded to
    // whole degrees and wrapped to 0 to 359.
    if (compass == 1 && (ship.Flags & TCompassRec::cfHeading))
      a = double(PositiveMod(360, int32_t(Round(a + ship.Heading))));
    else if (compass == 2 && (vehicle.Flags & TCompassRec::cfHeading))
      a = double(PositiveMod(360, int32_t(Round(a + vehicle.Heading))));
    a += headingOffset_ + trueNorthOffset_;
    dn = d * std::cos(a * kDeg);
    de = d * std::sin(a * kDeg);
  } else {
    dn = ox;
    de = oy;
  }

  // Converts tenths of the display unit to metres: 1000 in feet is 100 feet, which gives 30.48
  // metres.
  const double metres = cursorRange_ / 10 / UnitsPerMetre(p->Units());
  const double rotation = p->TotalRotation();
  double sum;
  if (compass == 1)
    sum = g->ShipCompass().Heading + headingOffset_ + trueNorthOffset_ + cursorBearing_ - rotation;
  else if (compass == 2)
    sum = cursorBearing_ + trueNorthOffset_ + headingOffset_ + g->VehicleCompass().Heading - rotation;
  else if (haveZephAttSen_)
    sum = cursorBearing_ + trueNorthOffset_ + headingOffset_ + heading_ - rotation;
  else
    sum = headingOffset_ + trueNorthOffset_ + cursorBearing_ - rotation;
  // The bearing is rounded to whole degrees and wrapped, so a sum of 370.4 becomes 10.
  const double b = PositiveMod(360, int32_t(Round(sum)));
  // Bearings run clockwise from north, so the sine goes to east and the cosine to north.
  grid.East += metres * std::sin(b * kDeg) + de;
  grid.North += metres * std::cos(b * kDeg) + dn;

  TLLRec result;
  if (g->IsUTM())
    UTMToLatLong(result, grid, g->Ellipsoid());
  else
    GIQGridToLatLong(result, grid, 0);
  position.Lat = result.Lat;
  position.Lon = result.Lon;
  CursorGeoTexts(position, grid, text1, text2);
  // Without a valid GPS fix a position based on GPS gets blank texts, though the computed
  // coordinates are still returned. Plot entries and given positions don't depend on the fix and
  // keep their texts.
  if (!g->GPSPositionValid() && !plotEntry && source != kSourceGiven) {
    text1.clear();
    text2.clear();
  }
}

// ---------------------------------------------------------------------------
// Markers

void TSonarPlotterOverlay::MarkerPositionTexts(TMarkerInfo &m) {
  TSonPlot *p = plot_;
  if (!p) return;
  // Here the plot formats from its own cursor, which is why the mouse handlers move the plot's
  // cursor before they call this method.
  if (!p->Multibeam()) {
    p->FormatCursorGeo(m.PosText1, m.PosText2, m.GeoPosition);
    return;
  }
  if (p->UseFixedGPS || p->UseMarkerPosition) {
    // GeoPosition is filled first because CursorGeoPosition reads it as the reference and then
    // overwrites it with the marker's own position.
    m.GeoPosition = p->FixedPosition;
    CursorGeoPosition(kSourceGiven, m.PosText1, m.PosText2, m.GeoPosition);
  } else {
    CursorGeoPosition(p->UseUSBLPosition ? p->USBLUnit() : kSourceGPS, m.PosText1, m.PosText2, m.GeoPosition);
  }
}

void TSonarPlotterOverlay::PlaceZoomBox(const TPlotMarker &zoomMark, QPoint plotCentre, bool flip, double plotScale) {
  if (!fanMarkers_) return;
  TMarkerInfo &box = *fanMarkers_->Pair(1);
  QPoint pixel;
  MetresToPixel(zoomMark.Centre, plotCentre, flip, plotScale, pixel);
  // The zoom mark holds half extents while the marker wants full ones, so 40 by 25 becomes 80 by
  // 50.
  box.PixelSize = TSinglePoint{float(2 * zoomMark.HalfSize.X), float(2 * zoomMark.HalfSize.Y)};
  fanMarkers_->SetPixelPos(box, TSinglePoint{float(pixel.x()), float(pixel.y())});
  box.MarkId = 10;
  box.LineWidth = 1;
  box.PairNext = nullptr;
  InvalidateMarkers();
}

// ---------------------------------------------------------------------------
// Mouse

void TSonarPlotterOverlay::mousePressEvent(QMouseEvent *event) {
  const QPoint at = event->position().toPoint();
  const TSinglePoint atF{float(at.x()), float(at.y())};
  if (event->button() == Qt::LeftButton) {
    // A marker under the pointer takes precedence: the press then starts a drag and OnMouseDown is
    // not called for it.
    dragMarker_ = overlayMarkers_->MarkerAtPixel(atF);
    leftButtonDown_ = true;
    if (dragMarker_) {
      if (plot_) {
        plot_->SetCursorPixel(at);
        plot_->UpdateCursor();
      }
      overlayMarkers_->SetPixelPos(*dragMarker_, atF);
      // The texts read the cursor where the marker now is.
      cursorPixel_ = at;
      UpdateCursorPosition();
      MarkerPositionTexts(*dragMarker_);
      // Index 6 is the layer with the markers and the measuring line; setting it asks for that
      // layer to be drawn again.
      dirty_[6] = true;
    } else if (multibeam_) {
      if (OnMouseDown) OnMouseDown(plot_, event->button(), at);
      measuring_ = true;
      measureStart_ = measureEnd_ = QPointF(at);
      cursorPixel_ = at;
      UpdateCursorPosition();
      // Start and end coincide at first, so the line has no length until the mouse moves.
      measureStartXY_ = measureEndXY_ = cursorXY_;
      ShowMeasureHint();
    } else if (OnMouseDown) {
      OnMouseDown(plot_, event->button(), at);
    }
  } else if (OnMouseDown) {
    // The window's own handling (its menu) still hears the other buttons.
    OnMouseDown(plot_, event->button(), at);
  }
  if (dirty_[6] && multibeam_) HideMeasureHint();
}

void TSonarPlotterOverlay::mouseMoveEvent(QMouseEvent *event) {
  const QPoint at = event->position().toPoint();
  if (dragMarker_) {
    if (plot_) {
      plot_->SetCursorPixel(at);
      plot_->UpdateCursor();
    }
    overlayMarkers_->SetPixelPos(*dragMarker_, TSinglePoint{float(at.x()), float(at.y())});
    // FixedPosition is renewed before MarkerPositionTexts runs, because on a multibeam plot that
    // method takes it as the reference. If the calculation fails, the previous position stays.
    if (plot_ && plot_->UseMarkerPosition) {
      TLLRec fixed;
      if (plot_->CalcPositionFromReferences(fixed)) plot_->FixedPosition = fixed;
    }
    cursorPixel_ = at;
    UpdateCursorPosition();
    MarkerPositionTexts(*dragMarker_);
    dirty_[6] = true;
    RefreshMarkerPopups();
  } else if (multibeam_ && measuring_) {
    measureEnd_ = QPointF(at);
    cursorPixel_ = at;
    UpdateCursorPosition();
    measureEndXY_ = cursorXY_;
    ShowMeasureHint();
    dirty_[6] = true;
  } else {
    cursorPixel_ = at;
    UpdateCursorPosition();
    // The window hears of moves only while no marker is dragged and no measuring is under way.
    if (OnMouseMove) OnMouseMove(plot_, Qt::NoButton, at);
  }
}

void TSonarPlotterOverlay::mouseReleaseEvent(QMouseEvent *event) {
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::LeftButton) leftButtonDown_ = false;
  if (dragMarker_) {
    // Coverage is published once, when the marker is dropped, and not at each step of the drag.
    if (plot_ && plot_->UseMarkerPosition) plot_->PublishCoverage();
    dragMarker_ = nullptr;
  } else if (multibeam_) {
    if (OnMouseUp) OnMouseUp(plot_, event->button(), at);
    measuring_ = false;
    HideMeasureHint();
    // The range layer is marked as well as the marker layer, since its drawing takes
    // leftButtonDown_ as an input.
    dirty_[6] = dirty_[1] = true;
  } else if (OnMouseUp) {
    OnMouseUp(plot_, event->button(), at);
  }
}
