/*
 * Turns settings, mouse and wheel input and the track point manager's events into redraws of the
 * chart view. State changes set bits in dirty_, and UpdateLayers redraws the layer pictures those
 * bits name and schedules a paint, in which PaintAll puts the scaled chart bitmap, the layers and
 * the current-position symbols together. scale_, offsetX_ and offsetY_ say where the chart lies in
 * the control. Code that changes them must call UpdateChartRect before it uses tr_ again, because
 * mapping between grid and pixels goes through that transform.
 */
#include "positioning/charts/ChartDisplay.h"

#include "core/base/Arith.h"
#include "core/globals/ConGlobals.h"
#include "logging/NavGeometry.h"
#include "platform/Trace.h"
#include "positioning/charts/MarkerIcons.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

TChartDisplay::TChartDisplay(QWidget *parent, std::shared_ptr<platform::Registry> registry)
    : QWidget(parent), Bitmap32List(BuiltInMarkerIcons()), manager_(std::make_unique<TTrackPointManager>()),
      registry_(std::move(registry)), fontFallback_(kChartFallbackFamily) {
  // Without tracking, move events would come only while a button is down, and OnChartCursorEvent
  // could not follow the free mouse.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  markerShapes_[kShipSlot] = TTrackPointManager::msTriangle;
  // The callbacks capture this without owning it, which holds because the display owns the
  // manager. An added point marks only its layer, so the newest points can be appended; the other
  // events go through PointChangedEvent, which asks for a whole redraw.
  manager_->OnPointAdded = [this](TTrackPointManager *, int kind) { PointAdded(kind); };
  manager_->OnPointDeleted = [this](TTrackPointManager *, int kind) { PointChangedEvent(kind); };
  manager_->OnPointChanged = [this](TTrackPointManager *, int kind) { PointChangedEvent(kind); };
  manager_->OnShowChanged = [this](TTrackPointManager *, int which) { PointChangedEvent(which); };
  manager_->OnLinkChanged = [this](TTrackPointManager *, int which) { PointChangedEvent(which); };
  manager_->SetShowSubTrails(true);
  manager_->SetShowShipTrail(true);
  manager_->SetShowMarkers(true);
  // globals_ is a QPointer and becomes null if the globals are destroyed first, so the destructor
  // can test it before it unregisters.
  globals_ = CurrentGlobals.Get();
  if (globals_) globals_->SonarPlotNotifyList.Add(this, [this](QObject *) { GlobalsChanged(); });
}

TChartDisplay::~TChartDisplay() {
  platform::Trace("ChartDisplay Destroy #1");
  // The registered lambda holds this object's address, so it must leave the list before the
  // display is gone.
  if (globals_) globals_->SonarPlotNotifyList.RemoveComponent(this);
  chartCopy_ = QImage();
  if (manager_->ShowSubTrails()) {
    for (int s = 0; s < kUnitSlotCount; ++s)
      if (!manager_->GetUnitTrack(s).empty()) manager_->ClearUnitTrack(s);
  }
  manager_.reset();
  ChartRoots.clear();
  for (QImage &l : layers_) l = QImage();
  platform::Trace("ChartDisplay Destroy #2");
}

// ---------------------------------------------------------------------------
// Settings

void TChartDisplay::SetGridOn(bool value) {
  gridOn_ = value;
  dirty_ |= dfGrid;
  UpdateLayers();
}

void TChartDisplay::SetPPIOn(bool value) {
  ppiOn_ = value;
  dirty_ |= dfPPI;
  UpdateLayers();
}

void TChartDisplay::SetSonarPPIOn(bool value) {
  sonarPPIOn_ = value;
  dirty_ |= dfPPI;
  UpdateLayers();
}

void TChartDisplay::SetShipOutlineOn(bool value) {
  shipOutlineOn_ = value;
  dirty_ |= dfPPI;
  UpdateLayers();
}

void TChartDisplay::SetShowMarkerIDOnly(bool value) {
  showMarkerIDOnly_ = value;
  dirty_ |= dfSymbols | dfMarkers;
  UpdateLayers();
}

void TChartDisplay::SetPPIColour(TColor32 value) {
  ppiColour_ = value;
  dirty_ |= dfPPI;
  UpdateLayers();
}

void TChartDisplay::SetPPIBackgroundColour(TColor32 value) {
  ppiBackgroundColour_ = value;
  // The bitmap carries the background colour only while the map is hidden. With the map shown the
  // colour still appears around the chart, because PaintAll fills the control with it first, so a
  // plain repaint is enough.
  if (!showMap_ && !bitmap_.isNull()) bitmap_.fill(QColor::fromRgba(value));
  update();
}

void TChartDisplay::SetCoordinateSystem(TCoordinateSystem value) {
  coordinateSystem_ = value;
  dirty_ |= dfGrid;
  UpdateLayers();
}

void TChartDisplay::SetMeasurementSystem(TRangeUnits value) {
  measurementSystem_ = value;
  dirty_ |= dfGrid | dfPPI;
  UpdateLayers();
}

void TChartDisplay::SetGridColour(TColor32 value) {
  gridColour_ = value;
  dirty_ |= dfGrid;
  UpdateLayers();
}

void TChartDisplay::SetGridSize(int value) {
  // Out-of-range values are limited, not refused: 300 becomes 255 and -1 becomes 0.
  gridSize_ = std::clamp(value, 0, 255);
  dirty_ |= dfGrid;
  UpdateLayers();
}

void TChartDisplay::SetScaleDisplayVisible(bool value) {
  scaleDisplayVisible_ = value;
  dirty_ |= dfGrid;
  UpdateLayers();
}

void TChartDisplay::SetScaleDisplayPosition(TScaleDisplayPosition value) {
  scaleDisplayPosition_ = value;
  dirty_ |= dfGrid;
  UpdateLayers();
}

void TChartDisplay::SetFontFallback(const QString &family) {
  if (family == fontFallback_) return;
  fontFallback_ = family;
  RedrawAll();
}

// ---------------------------------------------------------------------------
// The picture on the screen

void TChartDisplay::UpdateChartRect() {
  TRect r;
  r.Left = int32_t(Round(offsetX_));
  r.Top = int32_t(Round(offsetY_));
  r.Right = int32_t(Round(offsetX_ + bitmap_.width() * scale_));
  r.Bottom = int32_t(Round(offsetY_ + bitmap_.height() * scale_));
  tr_.SetRect(r);
}

// Moves the transform only. No layer is marked and no paint is scheduled, so the caller has to
// redraw, for example with RedrawAll; the same holds for SetImageOffsets.
void TChartDisplay::SetImageScale(double scale) {
  scale_ = scale;
  UpdateChartRect();
}

void TChartDisplay::SetImageOffsets(double x, double y) {
  offsetX_ = x;
  offsetY_ = y;
  UpdateChartRect();
}

void TChartDisplay::PixelsToMapDistance(int dx, int dy, float &east, float &north) const {
  east = float(dx * tr_.XRes);
  north = float(dy * tr_.YRes);
}

// Chooses what bitmap_ holds: the chart, or a plain picture of the chart's size, so that scale and
// offsets mean the same in both cases. With no chart loaded and no bitmap, it stays null.
void TChartDisplay::ApplyShowMap() {
  if (showMap_ && !chartCopy_.isNull()) {
    bitmap_ = chartCopy_;
  } else {
    if (!chartCopy_.isNull() && bitmap_.size() != chartCopy_.size())
      bitmap_ = QImage(chartCopy_.size(), QImage::Format_ARGB32_Premultiplied);
    // After the map was shown, bitmap_ may share its pixels with chartCopy_. QImage detaches
    // before it fills, so the chart copy is kept for the next time the map is turned on.
    if (!bitmap_.isNull()) bitmap_.fill(QColor::fromRgba(ppiBackgroundColour_));
  }
}

void TChartDisplay::SetShowMap(bool value) {
  showMap_ = value;
  ApplyShowMap();
  update();
}

// ---------------------------------------------------------------------------
// View

void TChartDisplay::CentreOn(const TENRec &pos) {
  // A position the chart cannot place (beyond the grid's limits, or
  // refused under convergence) leaves the view where it is.
  TPoint pt;
  if (!MapToScreen(pos, pt)) return;
  // Stored before the pan, because PanToPoint takes the zone for its own position from
  // viewCentre_.
  viewCentre_ = pos;
  PanToPoint(pt);
}

void TChartDisplay::PanToPoint(TPoint pt) {
  // The view's centre keeps its zone: the point's grid position in it.
  const TENRec at = IsValidZone(viewCentre_.Band, viewCentre_.Zone)
                        ? ScreenToMapInZone(pt, tr_.Convergence, TUTMZoneRec{viewCentre_.Band, viewCentre_.Zone})
                        : ScreenToMap(pt);
  // The position was read before the offsets move, since afterwards the same pixel stands for
  // another place. Only East and North are replaced, so the zone stays.
  viewCentre_.East = at.East;
  viewCentre_.North = at.North;
  // In doubles: a point far off the chart lies at the ends of the pixel
  // range.
  offsetX_ -= double(pt.X) - width() / 2;
  // The point goes to the middle of the control: in a control 800 wide, a point at x 600 takes 200
  // off offsetX_ and the picture moves left. The halves are whole numbers as in GetViewCentre, so
  // panning to the view centre moves nothing.
  offsetY_ -= double(pt.Y) - height() / 2;
  UpdateChartRect();
  dirty_ |= dfGrid | dfSymbols | dfTracks | dfMarkers | dfCursor;
  UpdateLayers();
}

void TChartDisplay::CentreChartImage() {
  // The offset is negative when the picture is larger than the control: 1000 pixels at scale 2 in
  // a control 800 wide gives -600, cutting off the same amount on both sides.
  offsetX_ = (width() - bitmap_.width() * scale_) / 2;
  offsetY_ = (height() - bitmap_.height() * scale_) / 2;
  UpdateChartRect();
  RedrawAll();
}

// After a change of scale: the markers take the new resolution and the
// position that was at the centre comes back to it.
void TChartDisplay::AfterZoom(const TENRec &centre) {
  // ZoomTo changed only scale_, so the rectangle must be renewed before the marker scale and
  // MapToScreen below use the transform.
  UpdateChartRect();
  manager_->SetMarkerScale(TTrackPointManager::pkMarker, tr_.YRes);
  // A centre that cannot be placed keeps the view's middle where it is.
  TPoint pt;
  if (!MapToScreen(centre, pt)) pt = GetViewCentre();
  PanToPoint(pt);
  dirty_ |= dfGrid | dfSymbols | dfTracks | dfMarkers | dfPPI;
  UpdateLayers();
}

void TChartDisplay::ZoomTo(double scale) {
  // The centre is read while tr_ still holds the old rectangle. ZoomTo checks no limits; the
  // zoom-out callers do that before they get here.
  const TENRec centre = ScreenToMap(GetViewCentre());
  scale_ = scale;
  AfterZoom(centre);
}

namespace {

// The zoom buttons' step: a tenth (fast) or 0.075 of the scale up to 1,
// growing by one such step for every 50 of scale.
double ZoomStep(double scale, bool fast) {
  // At scale 100 the first factor is 1 and the second 100 / 50 + 1 = 3, so the step is 0.3 fast
  // and 0.225 otherwise. Below 1 the step shrinks with the scale.
  return std::min(scale, 1.0) * double(Round(scale) / 50 + 1) * (fast ? 0.1 : 0.075);
}

} // namespace

void TChartDisplay::ZoomInStep(bool fast) { ZoomTo(scale_ + ZoomStep(scale_, fast)); }

void TChartDisplay::ZoomOutStep(bool fast) {
  const double step = ZoomStep(scale_, fast);
  // XRes is map distance per pixel, so the second test stops zooming out once the whole chart
  // width fits in 100 pixels.
  if (scale_ <= 0.05 || tr_.SizeX <= 100 * tr_.XRes) return;
  const double s = scale_ - step;
  // A step that would reach the lower limit is dropped, not shortened: from 0.052 a fast step
  // would give 0.0468, so the scale stays at 0.052.
  if (s <= 0.05) return;
  ZoomTo(s);
}

// The amount is added to the scale as it is and doubled when fast: 0.1 from scale 1 gives 1.1, or
// 1.2 fast. ZoomOutBy takes it off the same way, within the limits of ZoomOutStep.
void TChartDisplay::ZoomInBy(bool fast, float amount) { ZoomTo(scale_ + double(amount) * (fast ? 2 : 1)); }

void TChartDisplay::ZoomOutBy(bool fast, float amount) {
  if (scale_ <= 0.05 || tr_.SizeX <= 100 * tr_.XRes) return;
  const double s = scale_ - double(amount) * (fast ? 2 : 1);
  if (s <= 0.05) return;
  ZoomTo(s);
}

void TChartDisplay::ScrollHorizontal(bool decrease) {
  offsetX_ += decrease ? -10 : 10;
  // The band's ends are kept in pixels and would point at other places once the chart has moved
  // under them, so it is hidden.
  bandVisible_ = false;
  UpdateChartRect();
  RedrawAll();
}

void TChartDisplay::ScrollVertical(bool decrease) {
  offsetY_ += decrease ? -10 : 10;
  bandVisible_ = false;
  UpdateChartRect();
  RedrawAll();
}

void TChartDisplay::SetChartSize(double sizeX, double sizeY) {
  tr_.SizeX = sizeX;
  tr_.SizeY = sizeY;
  UpdateChartRect();
}

void TChartDisplay::SetChartZone(TUTMZoneRec zone) {
  tr_.Zone = zone;
  if (CurrentGlobals) CurrentGlobals->SetChartUTMZone(zone.Band, zone.Zone);
}

void TChartDisplay::SetChartEllipsoid(int ellipsoid) {
  // An unknown index leaves the previous ellipsoid in force and keeps the table access in range.
  if (ellipsoid < 0 || ellipsoid >= EllipsoidCount) return;
  tr_.Ellipsoid = ellipsoid;
  // The eccentricity is worked out only while convergence is on. SetConvergence works it out again
  // when switched on, so the two setters may be called in either order.
  if (tr_.Convergence) tr_.Eccentricity = EllipsoidEccentricity(EllipsoidTable[size_t(ellipsoid)]);
}

void TChartDisplay::SetConvergence(bool on) {
  tr_.Convergence = on;
  if (on && tr_.Ellipsoid >= 0 && tr_.Ellipsoid < EllipsoidCount)
    tr_.Eccentricity = EllipsoidEccentricity(EllipsoidTable[size_t(tr_.Ellipsoid)]);
}

void TChartDisplay::SetPPIPosition(const TENRec &pos) {
  ppiPosition_ = pos;
  dirty_ |= dfPPI;
  UpdateLayers();
}

void TChartDisplay::SetPPIRange(int range) {
  ppiRange_ = range;
  dirty_ |= dfPPI;
  UpdateLayers();
}

void TChartDisplay::SetPPIRangeLines(int lines) {
  ppiRangeLines_ = lines;
  dirty_ |= dfPPI;
  UpdateLayers();
}

void TChartDisplay::RefreshMarkerScale() {
  manager_->SetMarkerScale(TTrackPointManager::pkMarker, tr_.YRes);
  dirty_ |= dfMarkers | dfSymbols;
  UpdateLayers();
}

// ---------------------------------------------------------------------------
// Redraw bookkeeping

void TChartDisplay::ResizeLayer(int layer) {
  QImage &l = layers_[size_t(layer)];
  if (l.size() != size()) {
    l = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    l.fill(Qt::transparent);
  }
}

// dfSymbols names no layer: it tells the track and marker layers to draw afresh instead of adding
// points. Set alone it redraws nothing and waits for the next track or marker update. Tracks come
// before markers because the two share this flag.
void TChartDisplay::UpdateLayers() {
  bool redrawn = false;
  if (dirty_ & dfGrid) {
    dirty_ &= ~dfGrid;
    ResizeLayer(4);
    DrawGridAndScale(layers_[4]);
    redrawn = true;
  }
  if (dirty_ & dfCursor) {
    dirty_ &= ~dfCursor;
    ResizeLayer(6);
    DrawCursorReadout(layers_[6]);
    redrawn = true;
  }
  if (dirty_ & dfTracks) {
    dirty_ &= ~dfTracks;
    // The ship's length in pixels: 100 long at 0.5 per pixel gives 200. The test also prevents a
    // division by zero before a chart has a resolution.
    if (tr_.XRes > 0 && shipParams_.Length > 0)
      manager_->SetShipOutlineSize(int32_t(Round(shipParams_.Length / tr_.XRes)));
    const bool symbols = (dirty_ & dfSymbols) != 0;
    for (int layer : {1, 2}) {
      // This has to be asked before ResizeLayer, which makes the sizes equal. A replaced layer is
      // blank and must be drawn whole.
      const bool resized = layers_[size_t(layer)].size() != size();
      ResizeLayer(layer);
      DrawTracks(layers_[size_t(layer)], symbols || resized, layer == 2);
    }
    // With markers still to draw the flag is left for their block, which clears it.
    if (!(dirty_ & dfMarkers)) dirty_ &= ~dfSymbols;
    redrawn = true;
  }
  if (dirty_ & dfMarkers) {
    dirty_ &= ~dfMarkers;
    const bool resized = layers_[5].size() != size();
    ResizeLayer(5);
    DrawMarkers(layers_[5], (dirty_ & dfSymbols) != 0 || resized);
    dirty_ &= ~dfSymbols;
    redrawn = true;
  }
  if (dirty_ & dfPPI) {
    dirty_ &= ~dfPPI;
    ResizeLayer(3);
    DrawPPILayer(layers_[3]);
    redrawn = true;
  }
  if (redrawn) update();
}

void TChartDisplay::RedrawAll() {
  dirty_ |= dfAll;
  UpdateLayers();
}

void TChartDisplay::ClearPoints(int kind) {
  if (kind < 0 || kind > 2) return;
  manager_->ClearPoints(kind);
  // Cleared points are already part of the layer's picture, and adding points cannot take them
  // out, so dfSymbols forces a whole redraw.
  dirty_ |= (kind == TTrackPointManager::pkMarker ? dfMarkers : dfTracks) | dfSymbols;
  UpdateLayers();
}

void TChartDisplay::PointAdded(int kind) {
  if (kind == TTrackPointManager::pkUnit || kind == TTrackPointManager::pkShip)
    dirty_ |= dfTracks;
  else if (kind == TTrackPointManager::pkMarker)
    dirty_ |= dfMarkers;
  UpdateLayers();
}

void TChartDisplay::PointChangedEvent(int kind) {
  // Added before PointAdded, since that call already runs UpdateLayers.
  dirty_ |= dfSymbols;
  PointAdded(kind);
}

void TChartDisplay::GlobalsChanged() {
  dirty_ |= dfPPI;
  UpdateLayers();
}

// ---------------------------------------------------------------------------
// Appearance

uint8_t TChartDisplay::GetUnitMarkerShape(int slot) const {
  // The ship's slot is the last valid one, so the range includes kShipSlot and the arrays have one
  // entry more than there are unit slots.
  return slot >= 0 && slot <= kShipSlot ? markerShapes_[size_t(slot)] : 0;
}

void TChartDisplay::SetUnitMarkerShape(uint8_t shape, int slot) {
  if (slot < 0 || slot > kShipSlot) return;
  markerShapes_[size_t(slot)] = shape;
  // No redraw is started here. The flag stays set until tracks or markers are next updated, be it
  // through an event of the manager or another setter.
  dirty_ |= dfSymbols;
  if (slot == kShipSlot)
    manager_->SetShipMarkerShape(shape);
  else
    manager_->SetUnitMarkerShape(shape, slot);
}

std::string TChartDisplay::GetUnitName(int slot) const {
  return slot >= 0 && slot <= kShipSlot ? unitNames_[size_t(slot)] : std::string();
}

void TChartDisplay::SetUnitName(const std::string &name, int slot) {
  if (slot < 0 || slot > kShipSlot) return;
  unitNames_[size_t(slot)] = name;
  dirty_ |= dfSymbols;
  manager_->SetUnitName(name, slot);
}

void TChartDisplay::SetUnitTrailColour(TColor32 colour, int slot) {
  manager_->SetUnitTrailColour(colour, slot);
  // Trail symbols already drawn hold the old colour, so both flags are needed to draw the trails
  // again.
  dirty_ |= dfTracks | dfSymbols;
  UpdateLayers();
}

void TChartDisplay::SetShipTrailColour(TColor32 colour) {
  manager_->SetShipTrailColour(colour);
  dirty_ |= dfTracks | dfSymbols;
  UpdateLayers();
}

void TChartDisplay::SetSubPointSize(uint8_t size) {
  subPointSize_ = size;
  manager_->SetUnitSymbolSize(size);
}

void TChartDisplay::SetShipPointSize(uint8_t size) {
  shipPointSize_ = size;
  manager_->SetShipSymbolSize(size);
}

void TChartDisplay::SetShowSubID(bool on) {
  showSubID_ = on;
  // SetShowSubID and SetShowSubName write this one switch in opposite senses, so the later call
  // decides whether the manager shows names.
  manager_->ShowUnitNames = !on;
  dirty_ |= dfSymbols | dfTracks;
  UpdateLayers();
}

void TChartDisplay::SetShowSubName(bool on) {
  showSubName_ = on;
  manager_->ShowUnitNames = on;
  dirty_ |= dfSymbols | dfTracks;
  UpdateLayers();
}

void TChartDisplay::SetShowShipName(bool on) {
  showShipName_ = on;
  dirty_ |= dfSymbols | dfTracks;
  UpdateLayers();
}

// ---------------------------------------------------------------------------
// Painting and input

void TChartDisplay::PaintAll(QPainter &p) const {
  // The alpha is forced to full because WA_OpaquePaintEvent promises Qt that the control covers
  // its whole area itself. The default colour 0 thus paints as opaque black.
  p.fillRect(QRect(0, 0, width(), height()), QColor::fromRgba(ppiBackgroundColour_ | 0xFF000000u));
  if (!bitmap_.isNull())
    p.drawImage(QRectF(offsetX_, offsetY_, bitmap_.width() * scale_, bitmap_.height() * scale_), bitmap_);
  // Layer 0 is the bitmap just drawn. The other layers are already in control pixels and go on
  // unscaled. Heads follow directly on their own trail layer, so unit symbols lie under the ship's
  // track.
  for (int layer = 1; layer < kLayerCount; ++layer) {
    const QImage &l = layers_[size_t(layer)];
    if (!l.isNull()) p.drawImage(0, 0, l);
    if (layer == 1 || layer == 2) PaintHeads(p, layer == 2);
  }
}

void TChartDisplay::paintEvent(QPaintEvent *) {
  // Points that left a list without an event (a track cleared by the
  // window) take their trail with them before anything is painted.
  if (manager_->RemovalCount(TTrackPointManager::pkUnit) != unitRemovals_ ||
      manager_->RemovalCount(TTrackPointManager::pkShip) != shipRemovals_) {
    // UpdateLayers calls update(), so the redraw has to bring the remembered removal counts up to
    // date; otherwise each paint would ask for another.
    dirty_ |= dfTracks | dfSymbols;
    UpdateLayers();
  }
  QPainter p(this);
  PaintAll(p);
}

QImage TChartDisplay::ComposedPicture() const {
  // The new image has undefined pixels, but PaintAll begins by filling it completely. Layers
  // appear as last drawn, since the removal check of paintEvent is not made here.
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  PaintAll(p);
  return image;
}

QImage TChartDisplay::LayerPicture(int layer) const {
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Layer 0 has no picture of its own and gives a transparent image, like an index out of range.
  if (layer < 1 || layer >= kLayerCount) return image;
  QPainter p(&image);
  if (!layers_[size_t(layer)].isNull()) p.drawImage(0, 0, layers_[size_t(layer)]);
  if (layer == 1 || layer == 2) PaintHeads(p, layer == 2);
  return image;
}

void TChartDisplay::resizeEvent(QResizeEvent *) {
  dirty_ |= dfGrid | dfCursor;
  UpdateLayers();
}

void TChartDisplay::keyPressEvent(QKeyEvent *event) {
  // Each key press or release with focus sets pan mode anew from the Shift state, replacing what
  // SetPanMode set.
  shift_ = (event->modifiers() & Qt::ShiftModifier) != 0;
  QWidget::keyPressEvent(event);
}

void TChartDisplay::keyReleaseEvent(QKeyEvent *event) {
  shift_ = (event->modifiers() & Qt::ShiftModifier) != 0;
  QWidget::keyReleaseEvent(event);
}

void TChartDisplay::wheelEvent(QWheelEvent *event) {
  if (!WheelZoomEnabled) {
    QWidget::wheelEvent(event);
    return;
  }
  event->accept();
  setCursor(Qt::SizeBDiagCursor);
  // Key events arrive only with keyboard focus, so the event's own modifiers are asked as well.
  const bool shift = shift_ || (event->modifiers() & Qt::ShiftModifier);
  const double step = shift ? 0.1 : 0.05;
  if (event->angleDelta().y() > 0) {
    ZoomTo(scale_ + step);
  } else if (scale_ > 0.05 && scale_ - step > 0.05) {
    ZoomTo(scale_ - step);
  }
}

void TChartDisplay::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  event->accept();
  leftButton_ = true;
  const bool shift = shift_ || (event->modifiers() & Qt::ShiftModifier);
  setCursor(shift ? Qt::OpenHandCursor : Qt::ArrowCursor);
  const QPoint at = event->position().toPoint();
  bandStart_ = TPoint{at.x(), at.y()};
  bandEnd_ = bandStart_;
  // A drag is measured from the offsets at the press, not from the last move, so no error builds
  // up over many events.
  downOffsetX_ = offsetX_;
  downOffsetY_ = offsetY_;
}

// The map position under a pixel, in the zone of the view's centre once the
// view has been centred on a position with a zone, else the chart's.
TENRec TChartDisplay::CursorPosition(TPoint pt) const {
  const TUTMZoneRec zone =
      IsValidZone(viewCentre_.Band, viewCentre_.Zone) ? TUTMZoneRec{viewCentre_.Band, viewCentre_.Zone} : tr_.Zone;
  return ScreenToMapInZone(pt, tr_.Convergence, zone);
}

void TChartDisplay::mouseMoveEvent(QMouseEvent *event) {
  const QPoint at = event->position().toPoint();
  const TPoint pt{at.x(), at.y()};
  const bool shift = shift_ || (event->modifiers() & Qt::ShiftModifier);
  // Both tests are needed: the press must have come to this control, and the button must still be
  // down in case the release was not seen.
  if (leftButton_ && (event->buttons() & Qt::LeftButton)) {
    if (shift) {
      // Pressed at x 100 and now at 130, the picture lies 30 pixels to the right of where it was
      // at the press.
      offsetX_ = downOffsetX_ - (bandStart_.X - pt.X);
      offsetY_ = downOffsetY_ - (bandStart_.Y - pt.Y);
      bandVisible_ = false;
      UpdateChartRect();
      RedrawAll();
    } else {
      bandEnd_ = pt;
      bandVisible_ = true;
      dirty_ |= dfCursor;
      UpdateLayers();
    }
    // The cursor position is not reported during a drag.
    return;
  }
  setCursor(Qt::ArrowCursor);
  if (OnChartCursorEvent) OnChartCursorEvent(this, CursorPosition(pt));
}

void TChartDisplay::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  event->accept();
  leftButton_ = false;
  setCursor(Qt::ArrowCursor);
  if (bandVisible_) {
    bandVisible_ = false;
    // The band is part of the layer's picture, so hiding it needs a redraw. After a pan it is
    // already hidden and nothing is done.
    dirty_ |= dfCursor;
    UpdateLayers();
  }
}
