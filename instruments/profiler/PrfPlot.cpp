// The profiler's main plot: head lines with point detection and the gate
// alarm, cursor, ruler, markers and overlays, the zoom, popups and settings.
#include "instruments/profiler/PrfPlot.h"

#include "core/base/Text.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/Popup.h"
#include "sonar/plot/MarkerManager.h"

#include <QLabel>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

namespace {

// Indexed by TPrfPlotPopup, so the order must match the enum. The names are also the stems of the
// saved values ("CursorFormPosn", "CursorFormVisible"); renaming one loses what was stored under
// the old name.
constexpr const char *kPrfPlotPopupNames[kPrfPlotPopups] = {
    "CursorForm",      "DisplayForm",   "GateAlarmForm", "PositionForm",     "MarkerForm", "ZoomForm",
    "PipetrackerForm", "PipeSetupForm", "RollSetupForm", "MeanAltitudeForm", "OverlayForm"};
constexpr const char *kPrfPlotPopupCaptions[kPrfPlotPopups] = {
    "Cursor",      "Display",    "Gate Alarm", "Position",      "Markers", "Zoom Setup",
    "Pipetracker", "Pipe Setup", "Roll Setup", "Mean Altitude", "Overlay"};
// The order saved popups open in.
constexpr TPrfPlotPopup kPrfRestoreOrder[] = {
    TPrfPlotPopup::Zoom,    TPrfPlotPopup::Cursor,       TPrfPlotPopup::Marker,    TPrfPlotPopup::Position,
    TPrfPlotPopup::Display, TPrfPlotPopup::Pipetracker,  TPrfPlotPopup::PipeSetup, TPrfPlotPopup::RollSetup,
    TPrfPlotPopup::Overlay, TPrfPlotPopup::MeanAltitude, TPrfPlotPopup::GateAlarm};

// The enable value's name ("GateAlarm" has no "FormEnable").
std::string PrfPlotEnableName(int k) {
  return TPrfPlotPopup(k) == TPrfPlotPopup::GateAlarm ? std::string("GateAlarm")
                                                      : std::string(kPrfPlotPopupNames[k]) + "Enable";
}

constexpr int kPrfDefaultDotSize = 2;

std::string PrfIndexed(const char *name, int i) { return std::string(name) + std::to_string(i); }

// Packs a point as two little-endian doubles, X at byte 0 and Y at byte 8. PrfReadPointValue reads
// the same layout, so the two must change together.
std::array<uint8_t, 16> PrfPointBytes(TDoublePoint p) {
  std::array<uint8_t, 16> b{};
  StoreLE(MutableByteSpan(b), 0, p.X);
  StoreLE(MutableByteSpan(b), 8, p.Y);
  return b;
}

TDoublePoint PrfReadPointValue(TRegistryCtrl &reg, const std::string &s, const std::string &name) {
  // The buffer starts zeroed, so a value that the read leaves unfilled gives the point (0, 0).
  std::array<uint8_t, 16> b{};
  reg.ReadBinary(s, name, b.data(), b.size());
  return TDoublePoint{GetLE<double>(b, 0), GetLE<double>(b, 8)};
}

} // namespace

// ---------------------------------------------------------------------------
// Creation

TPrfPlot::TPrfPlot(QWidget *parent, TConGlobals *globals) : TBasicPrfPlot(parent, globals) {
  // The cursor and its popups follow the pointer, not only a held button.
  setMouseTracking(true);
  // The raster is asked for through a function because the canvas may have no bits yet; the
  // manager then gets null. It also receives the addresses of the plot's own origin and scale.
  markers_ = std::make_unique<TMarkerManager>(
      this, [this]() -> TRaster8 * { return Canvas().Bits() ? &Canvas() : nullptr; }, &origin_, &dpToLp_, kMarkerBit,
      false);
  // The order of these calls fixes the marker numbers used everywhere else: 0 and 1 are the cursor
  // markers, 2 the line joining them, 3 the ruler (kRulerMarker) and 4 to 7 the overlays (from
  // kOverlayMarker).
  markers_->AddMarker(msCross, true, 10, 10, true);
  markers_->AddMarker(msCrossDiamond, true, 10, 10, true);
  markers_->AddMarker(msLine, false, 0, 0, false);
  markers_->AddMarker(msLine, false, 0, 0, false);
  for (int i = 0; i < 4; ++i) markers_->AddMarker(msCircle, false, 0, 0, false);
  hint_ = new QLabel(this);
  hint_->setObjectName("RulerHint");
  hint_->setStyleSheet("QLabel { background: #ffffe1; color: black; border: 1px solid gray; padding: 1px; }");
  hint_->hide();
  zoom_ = new TPrfZoom(this, globals);
  if (globals_) {
    globals_->PipetrackerNotifyList.Add(this, [this](QObject *) { PipetrackerChanged(); });
    globals_->RollOffsetNotifyList.Add(this, [this](QObject *) { RollOffsetChanged(); });
  }
}

TPrfPlot::~TPrfPlot() {
  // The callbacks capture this, so they must leave the lists before the plot is gone.
  if (globals_) {
    globals_->PipetrackerNotifyList.RemoveComponent(this);
    globals_->RollOffsetNotifyList.RemoveComponent(this);
  }
  // Deleting the popups by hand matters for the Overlay popup, whose owner can be the plot's
  // parent and which would otherwise outlive the plot. A popup already destroyed elsewhere reads
  // as null through its QPointer.
  for (auto &p : popups_)
    if (p.Form) delete p.Form.data();
}

void TPrfPlot::Loaded() {
  TBasicPrfPlot::Loaded();
  // The zoom takes over the main plot's colours and palette in its own Loaded, so the base class
  // has to be loaded first.
  zoom_->Loaded();
  UpdateZoomLayout();
}

void TPrfPlot::resizeEvent(QResizeEvent *event) {
  TBasicPrfPlot::resizeEvent(event);
  // The zoom's size is a percentage of the plot's, so each resize changes it.
  UpdateZoomLayout();
}

void TPrfPlot::SetRangeScale(uint32_t value) {
  TBasicPrfPlot::SetRangeScale(value);
  UpdateZoomLayout();
}

void TPrfPlot::PipetrackerChanged() {
  if (pipe_.Enabled) Redraw();
}

void TPrfPlot::RollOffsetChanged() {
  if (globals_) roll_.Rotation = globals_->RollOffset();
  Redraw();
}

// ---------------------------------------------------------------------------
// Lines

void TPrfPlot::AddLine(const TConMsg &msg) {
  TBasicPrfPlot::AddLine(msg);
  // The zoom stores no lines and cannot add just the new one; it repaints whole.
  if (IsZoomVisible()) zoom_->Redraw();
}

void TPrfPlot::Redraw() {
  // Nothing is drawn before Loaded. Afterwards a redraw also passes on to the markers, the zoom
  // and the Position popup, so callers need not refresh those themselves.
  if (!loaded_) return;
  TBasicPrfPlot::Redraw();
  markers_->RedrawMarkers();
  update();
  if (zoom_) zoom_->Redraw();
  NotifyPopup(TPrfPlotPopup::Position, false);
}

void TPrfPlot::DrawHeadLine(TPlotHeads hd) {
  HeadState &h = head_[Hd(hd)];
  if (!h.Visible || HeadCount(hd) == 0) return;
  const bool detecting = hd == 0 || hd == 1;
  const int side = hd;
  // Heads 0 and 1 share one pair of counters. A new count starts at head 0, or when the same head
  // comes twice running, which means that it works alone. In the sequence 0, 1, 0, 1 the counters
  // are cleared at each 0 and head 1 adds to them.
  if (detecting && (side == lastSide_ || side == 0)) {
    NumberOfPointOutsideZone = 0;
    NumberOfPointInsideZone = 0;
  }
  // Without detection or a listener the points need no call each.
  std::function<void(int, QPoint, double, double)> perPoint;
  if ((detecting && pointDetection_) || OnPlotEvent)
    perPoint = [&](int, QPoint pixel, double x, double y) {
      if (detecting && pointDetection_ && pixel != kNoPixel) DetectPoint(pixel, x, y);
      if (OnPlotEvent && pixel != kNoPixel) OnPlotEvent(this, hd, pixel);
    };
  DrawStoredLine(hd, h, GeometryOf(hd), true, perPoint);
  if (!detecting) return;
  // The alarm is tested once a count is complete. A head that repeats is tested after each of its
  // lines and reported as itself; in an alternating pair the test waits for head 1 and the pair is
  // reported as head 0. lastSide_ must therefore be updated only after this test.
  if (side == lastSide_)
    CheckGateAlarm(hd);
  else if (side == 1)
    CheckGateAlarm(0);
  lastSide_ = side;
}

// ---------------------------------------------------------------------------
// Point detection and the gate alarm

bool TPrfPlot::PixelInOverlay(QPoint p, int marker) const {
  // Tests in pixels, so that the result follows the picture. A hidden overlay contains nothing.
  if (!markers_->GetMarkerVisible(marker)) return false;
  const TDoublePoint c0 = markers_->GetMarkerCentre(marker);
  const TDoublePoint s0 = markers_->GetMarkerSize(marker);
  const QPoint c = PlotToPixel(c0.X, c0.Y);
  const QPoint zero = PlotToPixel(0, 0);
  // The size is a length, not a position: subtracting the pixel of plot point (0, 0) removes the
  // origin's offset and leaves the half width and half height in pixels.
  const QPoint half = PlotToPixel(s0.X, s0.Y) - zero;
  const double hw = half.x(), hh = half.y();
  switch (markers_->GetMarkerType(marker)) {
  case msCircle: {
    // A flat ellipse would divide by zero below. With half sizes 10 and 5, a point 6 across and 3
    // down gives 0.36 + 0.36 = 0.72 and is inside; 8 across and 4 down gives 1.28 and is outside.
    if (hw == 0 || hh == 0) return false;
    const double dx = (p.x() - c.x()) / hw, dy = (p.y() - c.y()) / hh;
    return dx * dx + dy * dy <= 1;
  }
  case msSquare:
    return std::abs(p.x() - c.x()) <= hw && std::abs(p.y() - c.y()) <= hh;
  case msTriangle: {
    const double ax = c.x() - hw, ay = c.y() - hh, bx = c.x() + hw, by = c.y() - hh, cx = c.x(), cy = c.y() + hh;
    // The sign of the cross product tells on which side of an edge the point lies. Inside, all
    // three signs agree; both sign cases are accepted, so the order in which the corners run does
    // not matter. A point exactly on an edge gives 0 and counts as outside.
    auto cross = [&p](double x1, double y1, double x2, double y2) {
      return (x2 - x1) * (p.y() - y1) - (y2 - y1) * (p.x() - x1);
    };
    const double d1 = cross(ax, ay, bx, by), d2 = cross(bx, by, cx, cy), d3 = cross(cx, cy, ax, ay);
    return (d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0);
  }
  default:
    return false;
  }
}

void TPrfPlot::DetectPoint(QPoint pixel, double x, double y) {
  // A point with either coordinate exactly 0 is counted neither inside nor outside.
  if (x == 0 || y == 0) return;
  bool inside = false;
  // The search stops at the first overlay that holds the point, so a point under two overlapping
  // overlays counts once. With no overlay shown, points count as outside.
  for (int m = kOverlayMarker; m < kOverlayMarker + 4 && !inside; ++m) inside = PixelInOverlay(pixel, m);
  if (inside)
    ++NumberOfPointInsideZone;
  else
    ++NumberOfPointOutsideZone;
}

TGateAlarmRec TPrfPlot::CurrentAlarmRecord() const {
  TGateAlarmRec r;
  r.DetectionInside = DetectionInside;
  r.DetectionThreshold = DetectionThreshold;
  // Only the total and the outside count are passed on; a listener gets the inside count as their
  // difference.
  r.TotalPoints = NumberOfPointOutsideZone + NumberOfPointInsideZone;
  r.PointsOutside = NumberOfPointOutsideZone;
  return r;
}

void TPrfPlot::CheckGateAlarm(TPlotHeads hd) {
  // The two modes test opposite ways, and equality raises no alarm in either. With a threshold of
  // 10, the inside mode alarms at 9 points or fewer inside, the outside mode at 11 or more
  // outside.
  const bool alarm =
      DetectionInside ? NumberOfPointInsideZone < DetectionThreshold : NumberOfPointOutsideZone > DetectionThreshold;
  if (alarm && pointDetection_ && OnAlarmEvent) OnAlarmEvent(this, hd, CurrentAlarmRecord());
}

void TPrfPlot::SetPointDetection(bool on) {
  pointDetection_ = on;
  // Detection needs a zone to test against, so switching it on also shows the selected overlay.
  // The range check comes first because OverlayIndex may be 255, which is no marker number.
  if (on && OverlayIndex >= kOverlayMarker && OverlayIndex < kOverlayMarker + 4 &&
      !markers_->GetMarkerVisible(OverlayIndex))
    SetOverlayVisible(true);
  NotifyPopup(TPrfPlotPopup::Overlay, false);
  NotifyPopup(TPrfPlotPopup::GateAlarm, false);
}

// ---------------------------------------------------------------------------
// Overlays

void TPrfPlot::SelectOverlay(int n) {
  // Turns the operator's numbers 1 to 4 into markers 4 to 7. Any other number selects none, stored
  // as 255, and the overlay setters below then leave the markers alone.
  if (n >= 1 && n <= 4)
    OverlayIndex = n + 3;
  else
    OverlayIndex = 255;
}

void TPrfPlot::SetOverlayStyle(uint8_t type) {
  if (OverlayIndex != 255) markers_->SetMarkerType(OverlayIndex, type);
}
void TPrfPlot::SetOverlayCentre(double x, double y) {
  if (OverlayIndex != 255) markers_->SetMarkerCentre(OverlayIndex, TDoublePoint{x, y});
}
void TPrfPlot::SetOverlaySize(double halfWidth, double halfHeight) {
  if (OverlayIndex != 255) markers_->SetMarkerSize(OverlayIndex, TDoublePoint{halfWidth, halfHeight});
}
void TPrfPlot::SetOverlayFiducial(bool on) {
  if (OverlayIndex != 255) markers_->SetMarkerCentreMark(OverlayIndex, on);
}

void TPrfPlot::SetOverlayVisible(bool on) {
  if (OverlayIndex != 255) markers_->SetMarkerVisible(OverlayIndex, on);
  update();
  // Hiding the last shown overlay also switches detection off, as no zone is left. While another
  // overlay is still shown, detection goes on.
  if (!AnyOverlayVisible()) {
    pointDetection_ = false;
    NotifyPopup(TPrfPlotPopup::GateAlarm, false);
  }
}

bool TPrfPlot::AnyOverlayVisible() const {
  for (int m = kOverlayMarker; m < kOverlayMarker + 4; ++m)
    if (markers_->GetMarkerVisible(m)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Cursor, ruler and mouse

std::string TPrfPlot::FormatPlotNumber(double units) const {
  // Coarser scales get fewer decimals: up to 9999 three, from 10000 to 99999 two, above that one.
  const int decimals = rangeScale_ <= 9999 ? 3 : rangeScale_ > 99999 ? 1 : 2;
  return FormatFixed(units, decimals);
}

void TPrfPlot::GetCursorTexts(std::string &x, std::string &y) const {
  // Positions are divided by 1000 for display: 1234 reads as 1.234 at a range scale of 5000.
  x = FormatPlotNumber(cursorPos_.X / 1000.0);
  y = FormatPlotNumber(cursorPos_.Y / 1000.0);
}

std::string TPrfPlot::RulerHintText() const {
  // For a line marker the "size" is not an extent but the line's other end, so both values are
  // positions in the plot.
  const TDoublePoint a = markers_->GetMarkerCentre(kRulerMarker);
  const TDoublePoint b = markers_->GetMarkerSize(kRulerMarker);
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  const double range = std::sqrt(dx * dx + dy * dy);
  // With dx as the first argument the angle runs clockwise from the positive Y axis: dx 1000, dy 0
  // gives 90. atan2 returns -180 to 180, so dx -1000, dy 0 gives -90, which becomes 270.
  double bearing = std::atan2(dx, dy) * 180.0 / 3.14159265358979323846;
  if (bearing < 0) bearing += 360.0;
  std::string x, y;
  GetCursorTexts(x, y);
  return "Dx=" + x + ", Dy=" + y + ", Rng=" + FormatPlotNumber(range / 1000.0) + ", Brg=" + FormatFixed(bearing, 1) +
         "\xb0";
}

void TPrfPlot::ShowRulerHint() {
  // The text ends in byte B0, the degree sign in code page 1252, so it has to be converted from
  // that page and not read as UTF-8.
  hint_->setText(FromCp1252(RulerHintText()));
  hint_->setMaximumWidth(1000);
  hint_->adjustSize();
  // The offset keeps the hint clear of the pointer.
  hint_->move(cursorPixel_ + QPoint(12, 12));
  hint_->show();
  hint_->raise();
}

void TPrfPlot::HideRulerHint() { hint_->hide(); }
bool TPrfPlot::RulerHintShown() const { return hint_->isVisible(); }

// Every cursor move passes through here, from a press, a plain move or the zoom window. The
// position is stored before the callbacks run because they may read it back through CursorPosition
// or GetCursorTexts.
void TPrfPlot::SetCursorPixel(int x, int y) {
  cursorPixel_ = QPoint(x, y);
  cursorPos_ = PixelToPlot(cursorPixel_);
  if (OnCursor) OnCursor(this, cursorPos_.X, cursorPos_.Y);
  for (TPrfPlotPopup k : {TPrfPlotPopup::Position, TPrfPlotPopup::Cursor, TPrfPlotPopup::Marker}) NotifyPopup(k, true);
  if (ZoomDrag) {
    // During a zoom drag the zoom centre follows the cursor, and the window moves with it.
    zoomCentre_ = cursorPos_;
    PlaceZoom();
  }
  // Markers 0 to 2 can be dragged at any time; higher numbers, the overlays among them, only when
  // AllowOverlayMouseMove is set.
  if (dragMarker_ < 0 || (dragMarker_ > 2 && !AllowOverlayMouseMove)) return;
  markers_->SetMarkerCentre(dragMarker_, cursorPos_);
  // Marker 1 moves the end of the joining line 2, markers 0 and 2 its start.
  if (dragMarker_ == 1)
    markers_->SetMarkerSize(2, cursorPos_);
  else if (dragMarker_ == 0)
    markers_->SetMarkerCentre(2, cursorPos_);
  markers_->RedrawMarkers();
  update();
}

void TPrfPlot::mousePressEvent(QMouseEvent *event) {
  TBasicPrfPlot::mousePressEvent(event);
  // The grabbed marker must be known before SetCursorPixel runs, which moves it to the pointer at
  // once.
  dragMarker_ = markers_->MarkerAtPoint(cursorPos_);
  // A ruler starts only on free ground: no marker under the pointer, no zoom drag (TPrfZoom sets
  // ZoomDrag before it forwards the press) and the plain arrow cursor.
  ruler_ = dragMarker_ < 0 && !ZoomDrag && cursor().shape() == Qt::ArrowCursor;
  const QPoint p = event->position().toPoint();
  SetCursorPixel(p.x(), p.y());
  if (event->button() == Qt::LeftButton && ruler_) {
    // Both ends start at the press, so the ruler has no length yet. Its marker becomes visible
    // only with the first move, while the hint shows straight away.
    markers_->SetMarkerCentre(kRulerMarker, cursorPos_);
    markers_->SetMarkerSize(kRulerMarker, cursorPos_);
    ShowRulerHint();
  }
}

void TPrfPlot::mouseMoveEvent(QMouseEvent *event) {
  // A drag lasts while a button is held: a press whose release went
  // elsewhere (the menu a right click opens) drags nothing afterwards.
  if (event->buttons() == Qt::NoButton) {
    leftDown_ = false;
    dragMarker_ = -1;
    ZoomDrag = false;
    ruler_ = false;
  }
  const QPoint p = event->position().toPoint();
  SetCursorPixel(p.x(), p.y());
  // A press of any button can set ruler_, so the left button is tested as well.
  if (leftDown_ && ruler_) {
    markers_->SetMarkerSize(kRulerMarker, cursorPos_);
    markers_->SetMarkerVisible(kRulerMarker, true);
    markers_->RedrawMarkers();
    ShowRulerHint();
    update();
  }
  TBasicPrfPlot::mouseMoveEvent(event);
}

void TPrfPlot::mouseReleaseEvent(QMouseEvent *event) {
  // leftDown_ is read before the base class handles the release. When it is not set, leftover drag
  // state is cleared by the next move without a button.
  if (leftDown_) {
    ruler_ = false;
    dragMarker_ = -1;
    ZoomDrag = false;
    markers_->SetMarkerVisible(kRulerMarker, false);
    markers_->RedrawMarkers();
    HideRulerHint();
    update();
  }
  TBasicPrfPlot::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------
// Zoom

void TPrfPlot::SetZoomVisible(bool on) {
  // Both showing and hiding reset the centre, so a zoom that is opened again starts at plot point
  // (0, 0).
  zoomCentre_ = TDoublePoint{0, 0};
  zoom_->setVisible(on);
  // The window must be visible before this point, since TPrfZoom::Redraw returns at once while it
  // is hidden.
  if (on) {
    UpdateZoomLayout();
    zoom_->Redraw();
  }
}

bool TPrfPlot::IsZoomVisible() const { return zoom_ && zoom_->isVisible(); }

void TPrfPlot::SetZoomSizePct(int n) {
  zoomSizePct_ = std::clamp(n, 1, 100);
  UpdateZoomLayout();
}

void TPrfPlot::SetZoomFactor(int n) {
  zoomFactor_ = std::clamp(n, 1, 20);
  UpdateZoomLayout();
}

void TPrfPlot::UpdateZoomLayout() {
  if (!zoom_) return;
  // The size is a divisor below, so it must not be zero.
  if (zoomSizePct_ <= 0) zoomSizePct_ = 10;
  zoomFactor_ = std::clamp(zoomFactor_, 1, 20);
  // Neither side goes below 10 pixels. A size of 10 percent makes an 800 x 600 plot's zoom 80 x
  // 60, but for a plot 50 wide the result of 5 is raised to 10.
  zoom_->resize(std::max(width() * zoomSizePct_ / 100, 10), std::max(height() * zoomSizePct_ / 100, 10));
  // Converts a percent of the main plot into percent of the zoom. At size 10 and factor 2 it is
  // 100 / 10 * 2 = 20: one percent of an 800-wide plot is 8 pixels, a tenth of the 80-wide zoom,
  // then doubled.
  zoomScale_ = 100.0 / zoomSizePct_ * zoomFactor_;
  // The product is formed in 64 bits and capped, because a large range scale times a factor of up
  // to 20 can exceed 32 bits.
  zoom_->SetRangeScale(uint32_t(std::min<uint64_t>(uint64_t(rangeScale_) * uint64_t(zoomFactor_), 0xFFFFFFFFu)));
  // Comes last because the placing uses the new window size and zoomScale_.
  PlaceZoom();
}

void TPrfPlot::PlaceZoom() {
  if (!zoom_) return;
  const QPoint p = PlotToPixel(zoomCentre_.X, zoomCentre_.Y);
  // The window's lower right corner sits at the zoom centre's pixel: with the centre at (400,
  // 300), an 80 x 60 zoom goes to (320, 240).
  zoom_->move(p.x() - zoom_->width(), p.y() - zoom_->height());
  // The point is mirrored within the plot, so the zoomed picture shifts against the zoom centre's
  // movement: in an 800-wide plot a centre at 600 gives 200. The main plot's own shift is added
  // before both are scaled to the zoom.
  const QPointF pct = PixelToPercentF(QPointF(width() - p.x(), height() - p.y()));
  zoom_->SetPlotCentre(QPoint(int(Round((pct.x() + plotCentre_.x()) * zoomScale_)),
                              int(Round((pct.y() + plotCentre_.y()) * zoomScale_))));
}

// ---------------------------------------------------------------------------
// Popups

void TPrfPlot::NotifyPopup(TPrfPlotPopup kind, bool cursor) {
  // Gives null both for a closed popup and for a widget that does not implement TPrfPlotView;
  // neither is told anything.
  auto *view = dynamic_cast<TPrfPlotView *>(popups_[size_t(kind)].Form.data());
  if (!view) return;
  if (cursor)
    view->CursorChanged(leftDown_);
  else
    view->PlotChanged();
}

const char *TPrfPlot::PopupCaption(TPrfPlotPopup kind) { return kPrfPlotPopupCaptions[size_t(kind)]; }

bool TPrfPlot::IsPopupVisible(TPrfPlotPopup kind) const {
  // Open, whether or not the window holding it is on the screen.
  const QWidget *w = popups_[size_t(kind)].Form;
  return w && !w->isHidden();
}

void TPrfPlot::SetPopupVisible(TPrfPlotPopup kind, bool show) {
  PopupState &p = popups_[size_t(kind)];
  if (show) {
    if (p.Form || !OnMakePopup) return;
    // The Overlay popup belongs to the plot's parent.
    QWidget *owner = kind == TPrfPlotPopup::Overlay && parentWidget() ? parentWidget() : this;
    // Clearing the selection first shows afterwards whether the maker chose an overlay itself. If
    // the index is still 255 once the popup is made, the first overlay is selected.
    if (kind == TPrfPlotPopup::Overlay) SelectOverlay(0);
    p.Form = OnMakePopup(this, kind, owner);
    if (!p.Form) return;
    if (kind == TPrfPlotPopup::Overlay && OverlayIndex == 255) SelectOverlay(1);
    p.Form->setWindowTitle(PopupCaption(kind));
    // A popup of the popup base has placed itself at the kept place (or
    // the nearest free one); any other widget is placed here.
    if (!qobject_cast<TfrmPopup *>(p.Form)) p.Form->move(p.Pos);
    p.Form->show();
  } else if (p.Form) {
    // The place is read while the widget still exists. deleteLater keeps the widget alive until
    // control is back in the event loop, so a popup may close itself from its own handler; Form is
    // cleared now so that the popup counts as closed at once.
    p.Pos = TfrmPopup::PlaceOf(p.Form);
    p.Form->deleteLater();
    p.Form = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Settings

void TPrfPlot::LoadSettings(TRegistryCtrl *reg, const std::string &s) {
  if (!reg) return;
  // Values are limited as their writers limit them: a stored value outside
  // (a hand edit, another version) must not leave the picture without a
  // scale or the zoom without a size.
  nGrid_ = std::clamp(reg->ReadInteger(s, "NGrid", 4), 1, 20);
  // A window without the value draws its dots two pixels wide, as the window
  // is designed: single pixels in the heads' colours all but vanish on the
  // dark background.
  dotSize_ = std::clamp(reg->ReadInteger(s, "DotSize", kPrfDefaultDotSize), 1, 10);
  tickSize_ = std::clamp(reg->ReadInteger(s, "TickSize", 2), 0, 1000);
  headSize_ = std::clamp(reg->ReadInteger(s, "HeadSize", 10), 0, 1000);
  rangeGridOn_ = reg->ReadBool(s, "GridOn", true);
  rangeLabelsOn_ = reg->ReadBool(s, "LabelsOn", true);
  const TPoint centre = reg->ReadPoint(s, "PlotCentre", TPoint{0, 0});
  plotCentre_ = QPoint(std::clamp(centre.X, -50, 50), std::clamp(centre.Y, -50, 50));
  InterpolateOn = reg->ReadBool(s, "InterpolateOn", false);
  InterpolateDeltaMM = std::max(reg->ReadInteger(s, "InterpolateDeltaMM", 100), 0);
  for (int hd = 0; hd < kPrfPlotHeads; ++hd) {
    HeadState &h = head_[size_t(hd)];
    const TPoint p = reg->ReadPoint(s, PrfIndexed("Position", hd), TPoint{0, 0});
    h.Pos.X = p.X;
    h.Pos.Y = p.Y;
    h.Pos.Rotation = reg->ReadFloat(s, PrfIndexed("Rotation", hd), 0.0);
    h.Pos.TimeCoor = reg->ReadInteger(s, PrfIndexed("TimeCoor", hd), 0);
    h.Visible = reg->ReadBool(s, PrfIndexed("HeadVisible", hd), true);
  }
  std::array<uint8_t, 32> block{};
  reg->ReadBinary(s, "PipetrackerInfo", block.data(), block.size());
  pipe_.Load(block);
  // Cleared between the two reads, so that pipetracker bytes cannot pass for roll settings if the
  // second value is missing or short.
  block.fill(0);
  reg->ReadBinary(s, "RollSensor", block.data(), block.size());
  roll_.Load(block);
  for (int k = 0; k < kPrfPlotPopups; ++k) {
    const TPoint p = reg->ReadPoint(s, std::string(kPrfPlotPopupNames[k]) + "Posn", TPoint{0, 0});
    popups_[size_t(k)].Pos = QPoint(p.X, p.Y);
  }
  // This is separate from the Zoom popup's own flag, which the next loop reads as
  // "ZoomFormEnable".
  ZoomEnable = reg->ReadBool(s, "ZoomEnable", true);
  for (int k = 0; k < kPrfPlotPopups; ++k) popups_[size_t(k)].Enable = reg->ReadBool(s, PrfPlotEnableName(k), true);
  MeanAltIsGlobal = reg->ReadBool(s, "MeanAltIsGlobal", false);
  SetMeanAltGating(reg->ReadFloat(s, "MeanAltGating", 0.01));
  meanAltHeadSelect_ = std::clamp(reg->ReadInteger(s, "MeanAltHeadSelectIdx", 0), 0, 4);
  meanAltDrawLine_ = reg->ReadBool(s, "MeanAltDrawLine", true);
  const int32_t zoomPct = reg->ReadInteger(s, "ZoomSizePct", 10);
  // Zero and below fall back to 10 instead of the nearest limit, and above 100 is cut: -5 gives
  // 10, 250 gives 100.
  zoomSizePct_ = zoomPct <= 0 ? 10 : std::min(zoomPct, 100);
  zoomFactor_ = std::clamp(reg->ReadInteger(s, "ZoomFactor", 2), 1, 20);
  for (int m = 0; m < 2; ++m) {
    markers_->SetMarkerCentre(m, PrfReadPointValue(*reg, s, PrfIndexed("MarkerPos", m)));
    markers_->SetMarkerVisible(m, reg->ReadBool(s, PrfIndexed("MarkerOn", m), false));
  }
  // The joining line is not stored. It is rebuilt from the markers it joins, so this must follow
  // their loading, and it shows only if both of them do.
  markers_->SetMarkerCentre(2, markers_->GetMarkerCentre(0));
  markers_->SetMarkerSize(2, markers_->GetMarkerCentre(1));
  markers_->SetMarkerVisible(2, markers_->GetMarkerVisible(0) && markers_->GetMarkerVisible(1));
  for (int i = 0; i < 4; ++i) {
    const int m = kOverlayMarker + i;
    // The overlay stays hidden while its values change; its saved visibility is applied last.
    markers_->SetMarkerVisible(m, false);
    // The mask keeps the style within 0 to 127, so a stored 130 becomes 2.
    markers_->SetMarkerType(m, uint8_t(reg->ReadInteger(s, PrfIndexed("OverlayStyle", i), 2) & 0x7F));
    markers_->SetMarkerCentreMark(m, reg->ReadBool(s, PrfIndexed("OverlayFiducial", i), false));
    markers_->SetMarkerSize(m, PrfReadPointValue(*reg, s, PrfIndexed("OverlaySize", i)));
    markers_->SetMarkerCentre(m, PrfReadPointValue(*reg, s, PrfIndexed("OverlayPosn", i)));
    markers_->SetMarkerVisible(m, reg->ReadBool(s, PrfIndexed("OverlayVisible", i), false));
  }
  DetectionThreshold = reg->ReadInteger(s, "DetectionThreshold", 10);
  // Set directly and not through SetPointDetection, which could show an overlay that was saved as
  // hidden.
  pointDetection_ = reg->ReadBool(s, "PointDetectionEnabled", false);
  AllowOverlayMouseMove = reg->ReadBool(s, "AllowOverlayMouseMove", false);
  OverlayIndex = reg->ReadInteger(s, "OverlayIndex", 255);
  // The overlay setters use this number as a marker number, so anything but 4 to 7 becomes "none":
  // a stored 3 would otherwise select the ruler.
  if (OverlayIndex != 255 && (OverlayIndex < kOverlayMarker || OverlayIndex >= kOverlayMarker + 4)) OverlayIndex = 255;
  DetectionInside = reg->ReadBool(s, "DetectionInside", false);
  // Before Loaded the values are only kept; a plot already running has to derive its scale, centre
  // and zoom layout from them again.
  if (loaded_) {
    CalcScale();
    ApplyPlotCentre();
    UpdateZoomLayout();
  }
}

void TPrfPlot::SaveSettings(TRegistryCtrl *reg, const std::string &s) {
  if (!reg) return;
  reg->WriteInteger(s, "NGrid", nGrid_);
  reg->WriteInteger(s, "DotSize", dotSize_);
  reg->WriteInteger(s, "TickSize", tickSize_);
  reg->WriteInteger(s, "HeadSize", headSize_);
  reg->WriteBool(s, "GridOn", rangeGridOn_);
  reg->WriteBool(s, "LabelsOn", rangeLabelsOn_);
  reg->WritePoint(s, "PlotCentre", TPoint{plotCentre_.x(), plotCentre_.y()});
  reg->WriteBool(s, "InterpolateOn", InterpolateOn);
  reg->WriteInteger(s, "InterpolateDeltaMM", InterpolateDeltaMM);
  for (int hd = 0; hd < kPrfPlotHeads; ++hd) {
    const HeadState &h = head_[size_t(hd)];
    reg->WritePoint(s, PrfIndexed("Position", hd), TPoint{h.Pos.X, h.Pos.Y});
    reg->WriteFloat(s, PrfIndexed("Rotation", hd), h.Pos.Rotation);
    reg->WriteInteger(s, PrfIndexed("TimeCoor", hd), h.Pos.TimeCoor);
    reg->WriteBool(s, PrfIndexed("HeadVisible", hd), h.Visible);
  }
  const auto pipe = pipe_.Bytes();
  reg->WriteBinary(s, "PipetrackerInfo", pipe.data(), pipe.size());
  const auto roll = roll_.Bytes();
  reg->WriteBinary(s, "RollSensor", roll.data(), roll.size());
  for (int k = 0; k < kPrfPlotPopups; ++k) {
    PopupState &p = popups_[size_t(k)];
    // An open popup may have been moved since its place was last kept, so the present place is
    // taken first.
    if (p.Form) p.Pos = TfrmPopup::PlaceOf(p.Form);
    reg->WritePoint(s, std::string(kPrfPlotPopupNames[k]) + "Posn", TPoint{p.Pos.x(), p.Pos.y()});
  }
  reg->WriteBool(s, "ZoomEnable", ZoomEnable);
  for (int k = 0; k < kPrfPlotPopups; ++k) reg->WriteBool(s, PrfPlotEnableName(k), popups_[size_t(k)].Enable);
  reg->WriteBool(s, "MeanAltIsGlobal", MeanAltIsGlobal);
  reg->WriteFloat(s, "MeanAltGating", meanAltGating_);
  reg->WriteInteger(s, "MeanAltHeadSelectIdx", meanAltHeadSelect_);
  reg->WriteBool(s, "MeanAltDrawLine", meanAltDrawLine_);
  reg->WriteInteger(s, "ZoomSizePct", zoomSizePct_);
  reg->WriteInteger(s, "ZoomFactor", zoomFactor_);
  for (int m = 0; m < 2; ++m) {
    // The joining line is left out, since LoadSettings rebuilds it from these two markers.
    const auto b = PrfPointBytes(markers_->GetMarkerCentre(m));
    reg->WriteBinary(s, PrfIndexed("MarkerPos", m), b.data(), b.size());
    reg->WriteBool(s, PrfIndexed("MarkerOn", m), markers_->GetMarkerVisible(m));
  }
  for (int i = 0; i < 4; ++i) {
    const int m = kOverlayMarker + i;
    const auto c = PrfPointBytes(markers_->GetMarkerCentre(m));
    reg->WriteBinary(s, PrfIndexed("OverlayPosn", i), c.data(), c.size());
    const auto z = PrfPointBytes(markers_->GetMarkerSize(m));
    reg->WriteBinary(s, PrfIndexed("OverlaySize", i), z.data(), z.size());
    reg->WriteInteger(s, PrfIndexed("OverlayStyle", i), markers_->GetMarkerType(m) & 0x7F);
    reg->WriteBool(s, PrfIndexed("OverlayFiducial", i), markers_->GetMarkerCentreMark(m));
    reg->WriteBool(s, PrfIndexed("OverlayVisible", i), markers_->GetMarkerVisible(m));
  }
  reg->WriteInteger(s, "DetectionThreshold", DetectionThreshold);
  reg->WriteBool(s, "PointDetectionEnabled", pointDetection_);
  reg->WriteBool(s, "AllowOverlayMouseMove", AllowOverlayMouseMove);
  reg->WriteInteger(s, "OverlayIndex", OverlayIndex);
  reg->WriteBool(s, "DetectionInside", DetectionInside);
  // Records which popups are open now, for RestoreForms. Saving after they have been closed would
  // store them all as closed.
  for (int k = 0; k < kPrfPlotPopups; ++k)
    reg->WriteBool(s, std::string(kPrfPlotPopupNames[k]) + "Visible", IsPopupVisible(TPrfPlotPopup(k)));
}

void TPrfPlot::RestoreForms(TRegistryCtrl *reg, const std::string &s) {
  if (!reg) return;
  // Popups open through SetPopupVisible, so OnMakePopup must be set before this call, and
  // LoadSettings should have supplied their places. A missing value leaves a popup closed.
  for (TPrfPlotPopup k : kPrfRestoreOrder)
    if (reg->ReadBool(s, std::string(kPrfPlotPopupNames[size_t(k)]) + "Visible", false)) SetPopupVisible(k, true);
}

// ---------------------------------------------------------------------------
// The zoom window

TPrfZoom::TPrfZoom(TPrfPlot *owner, TConGlobals *globals) : TBasicPrfPlot(owner, globals), main_(owner) {
  // The palette belongs to the main plot; Loaded takes over its pointer.
  OwnPalette = false;
  hide();
  // Qt would pass unaccepted mouse events on to the parent, which is the main plot. Forward
  // already delivers them there, so they would arrive twice.
  setAttribute(Qt::WA_NoMousePropagation);
  // Moves without a button reach the main plot's cursor from here too.
  setMouseTracking(true);
}

TPrfZoom::~TPrfZoom() = default;

void TPrfZoom::Loaded() {
  // Colours and palette are taken from the main plot before the base class loads, so that it
  // starts with them in place.
  SetColours(main_->Colours());
  Palette = main_->Palette;
  if (Palette) LogPal = *Palette;
  Bitmap().SetPalette(Palette);
  TBasicPrfPlot::Loaded();
}

void TPrfZoom::ColoursChanged(TPaletteColours *) {
  // The argument is ignored: the main plot's palette is the source, and the local copy is
  // refreshed from it.
  if (main_->Palette) LogPal = *main_->Palette;
  TBasicPrfPlot::ColoursChanged(nullptr);
}

// The scale comes from the main plot and not from this window's size: at factor 2 a pixel covers
// half of what it covers in the main picture.
void TPrfZoom::CalcScale() { dpToLp_ = main_->DpToLp() / std::max(main_->ZoomFactor(), 1); }

void TPrfZoom::Redraw() {
  if (!loaded_ || isHidden()) return;
  // The main plot's display values are copied at each redraw, so its setters need not know about
  // the zoom. The range grid and its labels stay off here.
  headSize_ = main_->HeadSize();
  tickSize_ = main_->TickSize();
  nGrid_ = main_->NGrid();
  dotSize_ = main_->DotSize();
  rangeGridOn_ = false;
  rangeLabelsOn_ = false;
  pipe_ = main_->Pipe();
  units_ = main_->Units();
  TBasicPrfPlot::Redraw();
  update();
}

void TPrfZoom::DrawHeadLine(TPlotHeads hd) {
  if (!GetHeadVisible(hd) || main_->HeadCount(hd) == 0) return;
  // The geometry is the main plot's, with its unit factor and roll put in, so that dots fall where
  // the main picture has them, only magnified.
  LineGeometry g = main_->GeometryOf(hd);
  g.unitFactor = main_->UnitFactor();
  g.rollRotation = main_->RollSensor().Rotation;
  // No point callback is passed, so drawing in the zoom adds nothing to the detection counters.
  DrawStoredLine(hd, head_[Hd(hd)], g, false, {});
}

void TPrfZoom::Forward(QMouseEvent *event) {
  // Adding the zoom's position within its parent turns zoom pixels into main plot pixels: (10, 5)
  // in a zoom placed at (320, 240) becomes (330, 245).
  const QPointF at = event->position() + QPointF(x(), y());
  QMouseEvent copy(event->type(), at, at, event->globalPosition(), event->button(), event->buttons(),
                   event->modifiers());
  switch (event->type()) {
  case QEvent::MouseButtonPress:
    main_->mousePressEvent(&copy);
    break;
  case QEvent::MouseMove:
    main_->mouseMoveEvent(&copy);
    break;
  case QEvent::MouseButtonRelease:
    main_->mouseReleaseEvent(&copy);
    break;
  case QEvent::MouseButtonDblClick:
    // The main plot's own double click: the press it stands for. It starts
    // no zoom drag (only a press does).
    main_->mouseDoubleClickEvent(&copy);
    break;
  default:
    break;
  }
}

void TPrfZoom::mousePressEvent(QMouseEvent *event) {
  // Must be set before forwarding: the main plot's press handler reads it to hold back the ruler,
  // and its SetCursorPixel then moves the zoom's corner to the pointer straight away.
  if (event->button() == Qt::LeftButton) main_->ZoomDrag = true;
  Forward(event);
}
void TPrfZoom::mouseMoveEvent(QMouseEvent *event) { Forward(event); }
void TPrfZoom::mouseReleaseEvent(QMouseEvent *event) { Forward(event); }
void TPrfZoom::mouseDoubleClickEvent(QMouseEvent *event) { Forward(event); }
