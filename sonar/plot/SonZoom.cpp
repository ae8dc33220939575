// The digital zoom view and its owner's side: where the view sits, how big
// it is, how strong the magnification is, and which bearing steps of the
// owner's picture fall inside it.

#include "sonar/plot/SonZoom.h"

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "sonar/plot/SonPlot.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <algorithm>

// ---------------------------------------------------------------------------
// The view

TSonZoom::TSonZoom(TSonPlot *owner) : TBasicSonPlot(owner), owner_(owner) {
  OwnPalette = false;
  // An explicit hide keeps Qt from showing this child together with its parent; it appears only
  // once setVisible(true) is called on it.
  hide();
  SetRadiusPercent(2000);
  SetRangeLabelsOn(false);
}

TSonZoom::~TSonZoom() = default;

void TSonZoom::Loaded() {
  if (owner_) {
    SetColours(owner_->Colours());
    Palette = owner_->SharedPalette();
    // LogPal is a copy by value while Palette stays shared, so a later change of the owner's
    // palette reaches LogPal only through ColoursChanged.
    if (Palette) LogPal = *Palette;
    Bitmap().SetPalette(Palette);
  }
  TBasicSonPlot::Loaded();
}

void TSonZoom::ColoursChanged(TPaletteColours *colours) {
  (void)colours;
  if (owner_ && owner_->SharedPalette()) LogPal = *owner_->SharedPalette();
  // The palette is the owner's: nothing of the colour set is taken twice.
  TBasicSonPlot::ColoursChanged(nullptr);
}

// With an owner, the view draws from the owner's line store, so lines need not be stored twice.
TLineStore &TSonZoom::GetLines() { return owner_ ? owner_->GetLines() : TBasicSonPlot::GetLines(); }

void TSonZoom::Rebuild(bool full) {
  // Stops the setters in CopyOwnerSettings from re-entering here and starting a nested copy.
  if (copying_) return;
  TBasicSonPlot::Rebuild(full);
  // A hidden view takes no settings, so it must be shown before the rebuild that is to bring them
  // up to date.
  if (owner_ && IsLoaded() && !isHidden()) CopyOwnerSettings();
}

void TSonZoom::CopyOwnerSettings() {
  // The setters would each rebuild the view: the copy is taken quietly and
  // shows at the next rebuild.
  copying_ = true;
  const TSonPlot &o = *owner_;
  SetRotation(o.Rotation());
  SetNRangeRings(o.NRangeRings());
  SetRangeGridOn(o.RangeGridOn());
  SetRangeRingsOn(o.RangeRingsOn());
  SetRangeCrossOn(o.RangeCrossOn());
  SetSectorOn(o.SectorOn());
  SetRangeLabelsOn(o.RangeLabelsOn());
  SetAcoRangeRingInterval(o.AcoRangeRingInterval());
  SetRange(o.Range());
  SetShipOn(o.ShipOn());
  SetShipAngle(o.ShipAngle());
  SetShipCentre(o.ShipCentre());
  SetShipLength(o.ShipLength());
  SetShipWidth(o.ShipWidth());
  SetShipBow(o.ShipBow());
  SetColourLevels(o.ADLow(), o.ADSpan());
  // Comes after the owner's ship settings so that the ship stays off in the view, whatever was
  // copied above.
  SetShipOn(false);
  copying_ = false;
}

void TSonZoom::ToOwner(QMouseEvent *event) {
  if (!owner_) return;
  // Moves the position from the view's coordinates to the owner's: a press at (10, 20) in a view
  // placed at (300, 200) arrives as (310, 220).
  const QPointF at = event->position() + QPointF(pos());
  QMouseEvent moved(event->type(), at, event->scenePosition(), event->globalPosition(), event->button(),
                    event->buttons(), event->modifiers());
  QCoreApplication::sendEvent(owner_, &moved);
}

void TSonZoom::mousePressEvent(QMouseEvent *event) {
  // Set before forwarding, because sendEvent runs the owner's handler at once and the flag must
  // already hold there.
  if (owner_ && event->button() == Qt::LeftButton) owner_->SetZoomDrag(true);
  ToOwner(event);
}

void TSonZoom::mouseMoveEvent(QMouseEvent *event) { ToOwner(event); }
void TSonZoom::mouseReleaseEvent(QMouseEvent *event) { ToOwner(event); }
void TSonZoom::mouseDoubleClickEvent(QMouseEvent *event) { ToOwner(event); }

// ---------------------------------------------------------------------------
// The owner's side

void TSonPlot::SetZoomVisible(bool visible) {
  // Taken on hiding too, and even when there is no view.
  zoomCentre_ = cursorOffset_;
  if (!zoom_) return;
  zoom_->setVisible(visible);
  if (visible) {
    PositionZoom();
    // Must follow setVisible, since the view's Rebuild copies the owner's settings only while it
    // is not hidden.
    zoom_->Rebuild(true);
  }
}

// isHidden reflects the view's own state, so this stays true while merely the window around the
// plot is not shown.
bool TSonPlot::IsZoomVisible() const { return zoom_ && !zoom_->isHidden(); }

void TSonPlot::SetZoomSizePercent(int percent) {
  zoomSizePct_ = std::clamp(percent, 1, 100);
  LayoutZoom();
}

void TSonPlot::SetZoomFactor(int factor) {
  zoomFactor_ = std::clamp(factor, 1, 10);
  // The acoustic zoom takes the same factor; the clamp to 1..10 keeps it within a byte.
  acoZoomFactor_ = uint8_t(zoomFactor_);
  LayoutZoom();
}

void TSonPlot::LayoutZoom() {
  if (zoom_) {
    // A zero size would divide by zero in the magnification below.
    if (zoomSizePct_ <= 0) zoomSizePct_ = 25;
    zoom_->resize(width() * zoomSizePct_ / 100, height() * zoomSizePct_ / 100);
    // Ratio of the plot's width to the stretch of it shown in the view: size 25 and factor 2 give
    // 8, so a 200 pixel view on an 800 pixel plot shows 100 pixels, doubled.
    magnification_ = 100.0 / zoomSizePct_ * zoomFactor_;
    zoom_->SetPlotRadius(Radius() * zoomFactor_);
    ComputeZoomWindow();
    PositionZoom();
  }
  ViewChanged();
}

void TSonPlot::PositionZoom() {
  if (!zoom_) return;
  MetresToPixel(zoomCentre_, Centre(), true, Scale(), zoomPoint_);
  // Puts the view's lower right corner at the zoom point, so the view lies up and left of it.
  zoom_->move(zoomPoint_.x() - zoom_->width(), zoomPoint_.y() - zoom_->height());
  // The zoom point shows at the middle of the view.
  const QPointF p = PixelToPercentF(QPointF(width() - zoomPoint_.x(), height() - zoomPoint_.y())) +
                    QPointF(CentrePercent());
  zoom_->SetPlotCentre(QPoint(int(Round(p.x() * magnification_)), int(Round(p.y() * magnification_))));
  // zoomPoint_ has just moved, so the covered area and its bearing steps must be worked out again.
  ComputeZoomWindow();
}

void TSonPlot::ComputeZoomWindow() {
  // The magnification is 0 until the first LayoutZoom with a view; the area then keeps its former
  // values.
  if (magnification_ == 0) return;
  // Half the covered width in plot pixels: 800 wide at magnification 8 gives 50 to each side of
  // the zoom point.
  const int dx = int(Round(width() / magnification_ / 2));
  const int dy = int(Round(height() / magnification_ / 2));
  const int left = zoomPoint_.x() - dx, right = zoomPoint_.x() + dx;
  const int top = zoomPoint_.y() - dy, bottom = zoomPoint_.y() + dy;
  zoomArea_ = QRect(QPoint(left, top), QPoint(right, bottom));
  const QPoint c = Centre();
  zoomWhole_ = c.x() >= left && c.x() < right && c.y() >= top && c.y() < bottom;
  zoomBelow_ = c.x() >= left && c.x() <= right && c.y() < top;
  // With the plot centre inside the area, lines of any bearing can cross it; the step limits keep
  // old values, which ZoomAffected does not consult then.
  if (zoomWhole_) return;
  const int bearings[4] = {PixelBearing(c, QPoint(left, top)), PixelBearing(c, QPoint(left, bottom)),
                           PixelBearing(c, QPoint(right, top)), PixelBearing(c, QPoint(right, bottom))};
  // For an area beside or above the centre, the extreme corner bearings enclose it: corners at
  // 1000, 1100, 1250 and 1300 give 1000 to 1300.
  zoomFirst_ = *std::min_element(std::begin(bearings), std::end(bearings));
  zoomLast_ = *std::max_element(std::begin(bearings), std::end(bearings));
  // Below the centre the range wraps through step 0.
  if (zoomBelow_) std::swap(zoomFirst_, zoomLast_);
}

// The circular test is needed because the first step can be larger than the last.
bool TSonPlot::ZoomAffected(int g) const { return zoomWhole_ || InCircularRange(zoomFirst_, zoomLast_, g); }

void TSonPlot::Relayout() {
  TBasicSonPlot::Relayout();
  // Runs after the base layout because it reads the plot's size, radius, centre and scale.
  LayoutZoom();
}

void TSonPlot::ColoursChanged(TPaletteColours *colours) {
  TBasicSonPlot::ColoursChanged(colours);
  SyncOverlay();
}
