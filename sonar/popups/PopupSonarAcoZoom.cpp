/*
 * Runs the acoustic zoom window: a second plot that shows, enlarged, the part of the main plot
 * lying under a square marker. A change of the marker's place or the window's size goes through
 * UpdateZoom: RecalcZoomRect turns the marker's box into a sector and a bin window, stores them in
 * the main plot and, outside replay, fires OnAcoZoom; ApplyZoomView then sets the second plot's
 * centre and radius. Pings arrive through PlotZoomLine, which in replay takes the zoom from the
 * ping instead. The zoom centre lives in the main plot, and the marker has to be moved along with
 * it.
 */
#include "sonar/popups/PopupSonarAcoZoom.h"

#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "platform/Trace.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PlotPopupFactory.h"
#include "sonar/popups/PopupSonarAcoZoomDisplay.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The zoom section of a ping (tag 8): the zoom centre the head used and
// the zoom window's size as it was laid out.
constexpr int kZoomSection = 8;
// Byte offsets into the section: two 8-byte doubles, then two 4-byte integers, so a section must
// hold 30 + 4 = 34 bytes before all four can be read.
constexpr size_t kZoomCentreX = 10, kZoomCentreY = 18, kZoomWidth = 26, kZoomHeight = 30;

} // namespace

// Builds the controls and their links. What has to be taken from the main plot beyond the replay
// flag waits for Loaded and FormCreate.
TfrmPopupSonarAcoZoom::TfrmPopupSonarAcoZoom(QWidget *owner, QObject *data)
    : TfrmPopupResize(owner, data), main_(PopupData<TSonPlot>(data)) {
  replay_ = main_ && main_->ReplayPlot();
  force_ = false;
  SetCaption(tr("Acoustic Zoom"));
  // A replay window follows the pings: the operator does not size it.
  SetSizeable(!replay_);
  SetRollUpEnabled(false);

  SonZoomPlot = new TSonPlot(Client());
  SonZoomPlot->setObjectName(QStringLiteral("SonZoomPlot"));
  SonZoomPlot->setMinimumSize(10, 10);
  // Starting values: with a main plot, FormCreate replaces the range graphics by that plot's
  // settings, and CopyPlotSettings turns the bearing mark off again.
  SonZoomPlot->SetBearMarkOn(true);
  SonZoomPlot->SetRangeLabelsOn(true);
  SonZoomPlot->SetRangeRingsOn(true);
  SonZoomPlot->SetRangeCrossOn(true);
  SonZoomPlot->SetRangeGridOn(false);
  SonZoomPlot->SetNRangeRings(4);
  SonZoomPlot->SetSectorOn(false);
  SonZoomPlot->SetSector(2400, 4000);
  SonZoomPlot->SetTargetSectoring(false);
  SonZoomPlot->SetShipOn(false);
  SonZoomPlot->SetDisplayMode(dmFree);
  SonZoomPlot->SetDisplayMax(false);
  SonZoomPlot->SetAutoMode(false);
  SonZoomPlot->SetAutoMoveMarkers(true);
  SonZoomPlot->SetAutoRubberBand(true);
  auto *layout = new QVBoxLayout(Client());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(SonZoomPlot);

  SonarPlotterOverlay = new TSonarPlotterOverlay(SonZoomPlot);
  SonarPlotterOverlay->setObjectName(QStringLiteral("SonarPlotterOverlay"));
  // Hidden explicitly, or it would appear together with its parent. FormCreate shows it for a
  // multibeam plot, and OverlayShown reads this state.
  SonarPlotterOverlay->hide();
  SonZoomPlot->SetPlotterOverlay(SonarPlotterOverlay);
  SonarPlotterOverlay->OnMouseDown = [this](TSonPlot *, Qt::MouseButton b, QPoint p) {
    OverlayMouse(QEvent::MouseButtonPress, b, p);
  };
  SonarPlotterOverlay->OnMouseMove = [this](TSonPlot *, Qt::MouseButton b, QPoint p) {
    OverlayMouse(QEvent::MouseMove, b, p);
  };
  SonarPlotterOverlay->OnMouseUp = [this](TSonPlot *, Qt::MouseButton b, QPoint p) {
    OverlayMouse(QEvent::MouseButtonRelease, b, p);
  };

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  CursorPopupMenu = PopupMenu1->addAction(tr("Cursor"));
  CursorPopupMenu->setObjectName(QStringLiteral("CursorPopupMenu"));
  DisplayPopupMenu = PopupMenu1->addAction(tr("Display"));
  DisplayPopupMenu->setObjectName(QStringLiteral("DisplayPopupMenu"));
  MarkersPopupMenu = PopupMenu1->addAction(tr("Markers"));
  MarkersPopupMenu->setObjectName(QStringLiteral("MarkersPopupMenu"));
  connect(CursorPopupMenu, &QAction::triggered, this, [this] { SonZoomPlot->Popups().Toggle(TPlotPopupKind::Cursor); });
  connect(DisplayPopupMenu, &QAction::triggered, this,
          [this] { SonZoomPlot->Popups().Toggle(TPlotPopupKind::AcoZoomDisplay); });
  connect(MarkersPopupMenu, &QAction::triggered, this,
          [this] { SonZoomPlot->Popups().Toggle(TPlotPopupKind::MarkersAB); });
  SonZoomPlot->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SonZoomPlot, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &at) { PopupMenu1->popup(SonZoomPlot->mapToGlobal(at)); });

  // The zoom plot's own popups: its Display popup works on the zoom view
  // and tells this window; the others are the plot's usual ones.
  SonZoomPlot->Popups().AcoZoomParent = this;
  // The display form is made here, owned by this window, since MakePlotPopup answers null for that
  // kind.
  SonZoomPlot->Popups().Factory = [this](TPlotPopupKind kind, TSonPlot &plot, QWidget *owner,
                                         QPoint *pos) -> TfrmPopup * {
    if (kind == TPlotPopupKind::AcoZoomDisplay) {
      QPointer<TfrmPopupSonarAcoZoomDisplay> form;
      return TfrmPopup::ShowPopup(&plot, this, pos, form);
    }
    return MakePlotPopup(kind, plot, owner, pos);
  };
}

// The order matters. The window hides first so that the OnAcoZoom handler finds it gone, and the
// popups are freed while this object is still whole, because the zoom plot is a child widget that
// is destroyed later, in the base class's destructor.
TfrmPopupSonarAcoZoom::~TfrmPopupSonarAcoZoom() {
  // The sonar window brings the head's zoom in line with the window gone.
  hide();
  if (main_) {
    if (main_->OnAcoZoom) main_->OnAcoZoom(main_);
    if (zoomMarker_ >= 0) main_->MarkerManager().DeleteMarker(zoomMarker_);
  }
  // The zoom plot's popups read it while they close.
  if (SonZoomPlot) SonZoomPlot->Popups().FreeAll();
}

// Colours and rotation go in before the zoom plot's own Loaded. The marker must exist before
// FormCreate, whose CopyPlotSettings already works out the zoom from the marker's box; a negative
// marker number means there is none, and RecalcZoomRect then does nothing.
void TfrmPopupSonarAcoZoom::Loaded() {
  TfrmPopupResize::Loaded();
  if (main_) {
    SonZoomPlot->SetColours(main_->Colours());
    SonZoomPlot->SetRotation(main_->Rotation());
  }
  SonZoomPlot->Loaded();
  if (main_) {
    TMarkerManager &m = main_->MarkerManager();
    zoomMarker_ = m.AddMarker(msSquare, false, halfSize_.X, halfSize_.Y, true);
    if (zoomMarker_ >= 0) {
      m.SetMarkerCentre(zoomMarker_, main_->AcoZoomPos());
      m.SetMarkerVisible(zoomMarker_, true);
    }
  }
  FormCreate();
}

void TfrmPopupSonarAcoZoom::FormCreate() {
  fanLeft_ = kFanLeftLimit;
  fanRight_ = kFanRightLimit;
  pending_ = false;
  skip_ = 0;
  if (!main_) return;
  if (main_->Multibeam()) {
    // Must come before ApplyDisplaySettings below, which asks OverlayShown whether the plot or the
    // overlay draws the range graphics.
    SonarPlotterOverlay->show();
    SonarPlotterOverlay->raise();
    SonarPlotterOverlay->setGeometry(SonZoomPlot->rect());
    SonarPlotterOverlay->SetPlotRange(main_->Range());
    // No zoomed ping yet to draw range rings from.
    SonarPlotterOverlay->SetZoomGraphics(false);
    CursorPopupMenu->setVisible(false);
    MarkersPopupMenu->setVisible(false);
  } else {
    SonarPlotterOverlay->hide();
  }
  // Zoomed lines may be longer than a main plot takes.
  SonZoomPlot->Decoder().LimitDataBytes = false;
  // ApplyDisplaySettings chooses its branch by this flag, so the flag is copied first. The ring
  // count it works out still rests on the zoom plot's old range; CopyPlotSettings takes over the
  // main range and counts again.
  SonZoomPlot->SetAcoUseMainPlotSet(main_->AcoUseMainPlotSet());
  SonZoomPlot->SetReplayPlot(replay_);
  ApplyDisplaySettings();
  CopyPlotSettings();
}

// Each showing lays the window out afresh, since resizeEvent leaves that out while the window is
// hidden.
void TfrmPopupSonarAcoZoom::showEvent(QShowEvent *event) {
  TfrmPopupResize::showEvent(event);
  FormShow();
}

void TfrmPopupSonarAcoZoom::FormShow() {
  if (!main_) return;
  SonZoomPlot->SetMultibeam(main_->Multibeam());
  if (OverlayShown()) SonarPlotterOverlay->SetZoomMode(true);
  LayoutZoomWindow();
}

void TfrmPopupSonarAcoZoom::resizeEvent(QResizeEvent *event) {
  TfrmPopupResize::resizeEvent(event);
  if (SonarPlotterOverlay && OverlayShown()) SonarPlotterOverlay->setGeometry(SonZoomPlot->rect());
  if (isVisible()) LayoutZoomWindow();
}

// Tests isHidden and not isVisible, because a child of a window not yet shown is never visible,
// while FormCreate needs the answer before the showing.
bool TfrmPopupSonarAcoZoom::OverlayShown() const { return SonarPlotterOverlay && !SonarPlotterOverlay->isHidden(); }

void TfrmPopupSonarAcoZoom::OverlayMouse(QEvent::Type type, Qt::MouseButton button, QPoint pos) {
  // The overlay lies over the whole zoom plot: the plot takes the mouse
  // as if it had come to it.
  Qt::MouseButtons held = QGuiApplication::mouseButtons();
  // Qt counts the button among the held ones in a press and no longer in a release. The
  // application's state may not agree with the event made here, so both cases are set by hand.
  if (type == QEvent::MouseButtonPress) held |= button;
  if (type == QEvent::MouseButtonRelease) held &= ~Qt::MouseButtons(button);
  QMouseEvent e(type, QPointF(pos), SonZoomPlot->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(SonZoomPlot, &e);
}

TZoomBox TfrmPopupSonarAcoZoom::ZoomBox() const {
  if (!main_ || zoomMarker_ < 0) return {};
  const QRect r = main_->MarkerManager().GetMarkerScreenRect(zoomMarker_);
  // QRect::right and bottom give the last pixel inside. The added one makes Right - Left the true
  // width: a rectangle at 100, 40 wide, has right() 139 and gives 100..140.
  return TZoomBox{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

// Moves the stored position and the marker together so that they cannot drift apart. It does not
// test main_: the caller must have done so.
void TfrmPopupSonarAcoZoom::SetZoomCentre(TDoublePoint centre) {
  main_->SetAcoZoomPos(centre);
  if (zoomMarker_ >= 0) main_->MarkerManager().SetMarkerCentre(zoomMarker_, centre);
}

void TfrmPopupSonarAcoZoom::FireAcoZoom() {
  if (main_ && main_->OnAcoZoom) main_->OnAcoZoom(main_);
}

// ---- Layout ----

void TfrmPopupSonarAcoZoom::LayoutZoomWindow() {
  if (!main_ || laying_) return;
  // The resize below can call resizeEvent, which calls this method again; the flag makes that
  // inner call return at once.
  const QScopedValueRollback<bool> busy(laying_, true);
  if (main_->Multibeam() && !FillsOwner()) {
    // At most half the main plot each way, and no wider than 1.2 times its
    // height: the fan's shape.
    int w = width(), h = height();
    if (main_->width() / 2 < w) w = main_->width() / 2;
    if (main_->height() / 2 < h) h = main_->height() / 2;
    // With a main plot of 1000 by 800, a window of 600 by 450 is first cut to 500 by 400, then to
    // a width of 480, which is 1.2 times 400.
    if (w > int(Round(h * 1.2))) w = int(Round(h * 1.2));
    if (w != width() || h != height()) resize(std::max(w, 1), std::max(h, 1));
    if (OverlayShown()) SonarPlotterOverlay->setGeometry(SonZoomPlot->rect());
  }
  SonZoomPlot->ClearAllLines(true, true);
  const double size = main_->ZoomSizePercent();
  // The box is the given percentage of the zoom plot: 480 by 400 at 50 percent gives a box of 240
  // by 200, kept as half sizes 120 and 100. The smaller the percentage, the stronger the
  // magnification.
  halfSize_ = {SonZoomPlot->width() * size / 100 / 2, SonZoomPlot->height() * size / 100 / 2};
  if (zoomMarker_ >= 0) main_->MarkerManager().SetMarkerSize(zoomMarker_, halfSize_);
  main_->SetAcoZoomWindow(SonZoomPlot->width(), SonZoomPlot->height(), main_->ZoomSizePercent());
  UpdateZoom();
}

void TfrmPopupSonarAcoZoom::UpdateZoom() {
  if (!main_) return;
  // Runs first because it may push the box back into the plot; ApplyZoomView then reads the final
  // position. For a steerable multibeam the pings that follow are held back by pending_ until the
  // new zoom has had time to take effect.
  RecalcZoomRect();
  ApplyZoomView();
  if (SonZoomPlot->SteerableMultibeam()) pending_ = true;
}

void TfrmPopupSonarAcoZoom::ApplyZoomView() {
  if (!main_) return;
  // A visible main overlay decides the main plot's radius. It is brought into line first because
  // the zoom radius is worked out from it below.
  auto *mainOverlay = dynamic_cast<TSonarPlotterOverlay *>(main_->PlotterOverlay());
  if (mainOverlay && mainOverlay->OverlayVisible() && mainOverlay->RangePerPixel() > 0 &&
      mainOverlay->PlotRadius() != main_->Radius())
    main_->SetPlotRadius(mainOverlay->PlotRadius());
  SonZoomPlot->ClearAllLines(true, true);
  // Both half sizes are divisors below; before the first layout they may still be zero.
  if (halfSize_.X == 0 || halfSize_.Y == 0) return;
  const double f = (SonZoomPlot->width() / 2.0) / halfSize_.X;
  const bool pixelSized = zoomMarker_ < 0 || main_->MarkerManager().GetMarkerPixelSized(zoomMarker_);
  // The base must match the marker's unit. For a marker sized in pixels, f is the magnification
  // and multiplies the radius: 240 / 120 = 2 turns 300 into 600. Otherwise f is pixels per unit of
  // range and multiplies the range.
  const double b = pixelSized ? main_->Radius() : main_->Range();
  QPoint d;
  MetresToPixel(main_->AcoZoomPos(), QPoint(0, 0), true, main_->Scale(), d);
  // Here 50 stands for half the window, and the plot's centre moves against the zoom point: a
  // point 60 pixels to the right with a half width of 120 puts the centre at -25.
  SonZoomPlot->SetPlotCentre(QPoint(int(Round(-d.x() / halfSize_.X * 50)), int(Round(d.y() / halfSize_.Y * 50))));
  SonZoomPlot->SetPlotRadius(int(Round(f * b)));
}

void TfrmPopupSonarAcoZoom::KeepZoomRectInPlot() {
  if (!main_ || zoomMarker_ < 0) return;
  QPoint centre;
  if (!KeepZoomBoxInPlot(ZoomBox(), main_->Centre(), main_->Radius(), main_->TalmiraFlipped(), centre)) return;
  SetZoomCentre(PixelToMetres(centre, main_->Centre(), true, main_->Scale()));
  // UpdateZoom comes back here through RecalcZoomRect, so the moved box is tested again. That is
  // how a box out at a corner gets its second axis corrected; the round ends when
  // KeepZoomBoxInPlot answers false.
  UpdateZoom();
}

// Returns true once the new sector and range window are stored. Each failure returns before the
// first setter, so the main plot then keeps its earlier values.
bool TfrmPopupSonarAcoZoom::RecalcZoomRect() {
  if (!main_ || zoomMarker_ < 0) return false;
  KeepZoomRectInPlot();
  // Read after KeepZoomRectInPlot, which may have moved the marker.
  const TZoomBox box = ZoomBox();
  const QPoint c = main_->Centre();
  const double r = main_->Radius();
  const int bins = main_->SampleBins();
  const bool flipped = main_->TalmiraFlipped();
  TZoomSpan span;
  if (!ZoomBoxToSpan(box, c, r, bins, flipped, main_->Multibeam(), main_->TotalRotation(), span)) {
    // A plot without a radius or bins has no range window yet; a near edge
    // beyond the far one is a fault of the box, reported and left: the
    // record keeps its values.
    if (r >= 1 && bins >= 1) platform::Trace("Error in TfrmPopupSonarAcoZoom.RecalcZoomRect");
    return false;
  }
  main_->SetExtendedSectorLeft(span.LeftLimit);
  main_->SetExtendedSectorRight(span.RightLimit);
  main_->SetAcoZoomRange(span.NearBins, span.FarBins);
  if (main_->Multibeam()) {
    SonZoomPlot->SetExtendedSectorLeft(span.LeftLimit);
    SonZoomPlot->SetExtendedSectorRight(span.RightLimit);
    SonZoomPlot->SetSampleBins(bins);
  }
  // In replay the pings bring their own zoom, so nothing is asked for here.
  if (!replay_) FireAcoZoom();
  if (OverlayShown()) {
    TFanZoom z;
    z.ZoomRect = QRect(box.Left, box.Top, box.Right - box.Left, box.Bottom - box.Top);
    if (auto *mainOverlay = dynamic_cast<TSonarPlotterOverlay *>(main_->PlotterOverlay()))
      z.MainOrigin = mainOverlay->Origin();
    const QPoint p = flipped ? QPoint(c.x(), 0) : c;
    // Pixels become bins through the radius: a box 200 high with radius 400 and 1000 bins is 500
    // bins high.
    z.ZoomHeight = float((box.Bottom - box.Top) / r * bins);
    z.ZoomStart = float(span.Near);
    z.ZoomEnd = float(span.Far);
    z.ZoomNearOffset = float(flipped ? (box.Top - p.y()) / r * bins : (c.y() - box.Bottom) / r * bins);
    double scale = 1.0;
    // The share of the window that is left after the far end was limited to the bins there are:
    // near 250, far 1100 and a limit of 1000 give 750 / 850, about 0.88. Rounding FarBins up can
    // carry it just past 1, hence the cap. Equal ends would divide by zero and keep 1.
    if (span.Far != span.Near) scale = (span.FarBins - span.Near) / (span.Far - span.Near);
    z.ZoomRowScale = scale > 1.0 ? 1.0 : scale;
    SonarPlotterOverlay->Fan().SetZoom(z);
  }
  return true;
}

// ---- Pings ----

void TfrmPopupSonarAcoZoom::PlotZoomLine(TConMsg &msg) {
  if (!main_) return;
  // The ping that completes the count is dropped as well; drawing goes on with the next one.
  if (SonZoomPlot->SteerableMultibeam() && pending_) {
    // Pings already under way still carry the old zoom.
    if (++skip_ >= kSkippedPings) {
      skip_ = 0;
      pending_ = false;
    }
    return;
  }
  if (OverlayShown()) SonarPlotterOverlay->SetZoomGraphics(true);
  bool modeChange = false;
  if (SonZoomPlot->SteerableMultibeam() != main_->SteerableMultibeam()) {
    SonZoomPlot->SetSteerableMultibeam(main_->SteerableMultibeam());
    modeChange = true;
  }
  if (replay_) {
    // The zoom the head used, as the ping recorded it.
    TSonarProcessor &d = main_->Decoder();
    const uint8_t *zoom = d.Section(kZoomSection);
    // The length is tested before the first read, so a ping with a missing or short section is
    // drawn with the zoom already in force.
    if (zoom && d.SectionAvail(kZoomSection) >= kZoomHeight + 4) {
      const ByteSpan z(zoom, kZoomHeight + 4);
      const TDoublePoint centre{GetLE<double>(z, kZoomCentreX), GetLE<double>(z, kZoomCentreY)};
      // An unchanged centre costs nothing, as clearing and rebuilding for each ping would wipe the
      // lines drawn so far. Setting force_ makes one ping apply its centre regardless.
      if (force_ || !(centre == main_->AcoZoomPos())) {
        force_ = false;
        SetZoomCentre(centre);
        ApplyZoomView();
        if (OverlayShown() && main_->Multibeam() && zoomMarker_ >= 0)
          if (const TPlotMarker *mark = main_->MarkerManager().Marker(zoomMarker_))
            SonarPlotterOverlay->PlaceZoomBox(*mark, main_->Centre(), true, main_->Scale());
        main_->Rebuild(false);
      }
      // The recorded window size is taken when the steerable mode has just changed, not with each
      // ping. Width and height are handled in turn, each keeping the other's present value; a size
      // of zero or less is stored but does not resize the window.
      if (modeChange) {
        const int w = GetLE<int32_t>(z, kZoomWidth), h = GetLE<int32_t>(z, kZoomHeight);
        if (w != main_->AcoZoomWindowWidth()) {
          main_->SetAcoZoomWindow(w, main_->AcoZoomWindowHeight(), main_->AcoZoomWindowSize());
          if (w > 0) resize(w, height());
        }
        if (h != main_->AcoZoomWindowHeight()) {
          main_->SetAcoZoomWindow(main_->AcoZoomWindowWidth(), h, main_->AcoZoomWindowSize());
          if (h > 0 && h != height()) resize(width(), h);
        }
      }
    }
  }
  SonZoomPlot->PlotExtendedMessage(msg, true);
}

void TfrmPopupSonarAcoZoom::SetZoomCaption(bool acoustic) {
  SetCaption(acoustic ? tr("Acoustic Zoom") : tr("Digital Zoom"));
}

// ---- Mouse on the main plot ----

void TfrmPopupSonarAcoZoom::DragZoomRect(int, int) {
  // The two arguments go unused: the place comes from the main plot's own cursor offset.
  if (!main_ || !main_->LeftButtonDown()) return;
  if (TPlotOverlayLink *o = main_->PlotterOverlay(); o && o->OverlayVisible()) o->SetLeftButtonDown(true);
  TDoublePoint cursor = main_->CursorOffset();
  // Tested anew on each move against the box's last place. While the cursor is within it, the box
  // centres itself under the cursor, which keeps it there for the next move.
  main_->SetZoomBoxDrag(zoomMarker_ >= 0 && main_->MarkerManager().PointInMarker(cursor, zoomMarker_));
  if (main_->ZoomBoxDrag()) {
    if (main_->Multibeam()) {
      // A multibeam zoom centre is held at Y 0 or above. The range graphics go off because they
      // belong to the old place; the next ping that gets drawn turns them on again.
      if (cursor.Y < 0) cursor.Y = 0;
      if (OverlayShown()) SonarPlotterOverlay->SetZoomGraphics(false);
    }
    SetZoomCentre(cursor);
    UpdateZoom();
  }
  SonZoomPlot->SetZoomBoxDrag(main_->ZoomBoxDrag());
}

// Passes on the main plot's drag flag without clearing it, and releases the overlay button that
// DragZoomRect pressed.
void TfrmPopupSonarAcoZoom::EndZoomDrag() {
  if (!main_) return;
  SonZoomPlot->SetZoomBoxDrag(main_->ZoomBoxDrag());
  if (TPlotOverlayLink *o = main_->PlotterOverlay(); o && o->OverlayVisible()) o->SetLeftButtonDown(false);
}

// ---- Settings kept in step with the main plot ----

int TfrmPopupSonarAcoZoom::ZoomRings(float interval) const {
  // A range of 2000 with an interval of 50 gives 4 rings; StoreDisplaySettings turns this round
  // with 2000 / 10 / 4 = 50. The interval must not be zero, so both callers replace a zero by 1
  // first.
  return int(Round(SonZoomPlot->Range() / 10.0 / interval));
}

void TfrmPopupSonarAcoZoom::CopyPlotSettings() {
  if (!main_ || copying_) return;
  // The setters and the rebuild may lead back to this method; the flag stops that inner call.
  const QScopedValueRollback<bool> busy(copying_, true);
  // The range goes first because ZoomRings reads it from the zoom plot. Values already equal are
  // not set again.
  if (SonZoomPlot->Range() != main_->Range()) SonZoomPlot->SetRange(main_->Range());
  if (SonZoomPlot->Rotation() != main_->Rotation()) SonZoomPlot->SetRotation(main_->Rotation());
  if (SonZoomPlot->AcoUseMainPlotSet()) {
    if (SonZoomPlot->NRangeRings() != main_->NRangeRings()) SonZoomPlot->SetNRangeRings(main_->NRangeRings());
  } else {
    if (SonZoomPlot->AcoRangeRingInterval() == 0) SonZoomPlot->SetAcoRangeRingInterval(1.0f);
    const uint n = uint(std::max(ZoomRings(SonZoomPlot->AcoRangeRingInterval()), 0));
    if (SonZoomPlot->NRangeRings() != n) SonZoomPlot->SetNRangeRings(n);
  }
  // The ship outline is copied and then hidden: the zoom view never shows
  // it, nor the bearing mark.
  SonZoomPlot->SetShipAngle(main_->ShipAngle());
  SonZoomPlot->SetShipCentre(main_->ShipCentre());
  SonZoomPlot->SetShipLength(main_->ShipLength());
  SonZoomPlot->SetShipWidth(main_->ShipWidth());
  SonZoomPlot->SetShipBow(main_->ShipBow());
  SonZoomPlot->SetShipOn(false);
  SonZoomPlot->SetBearMarkOn(false);
  // The range or rotation may have changed, and both the sector and the bin window have to follow
  // before the view is rebuilt.
  RecalcZoomRect();
  SonZoomPlot->Rebuild(false);
}

void TfrmPopupSonarAcoZoom::ApplyDisplaySettings() {
  if (!main_) return;
  SonZoomPlot->SetAcoRangeRingInterval(main_->AcoRangeRingInterval());
  if (SonZoomPlot->AcoUseMainPlotSet()) {
    SonZoomPlot->SetNRangeRings(main_->NRangeRings());
    SonZoomPlot->SetRangeGridOn(main_->RangeGridOn());
    SonZoomPlot->SetRangeRingsOn(main_->RangeRingsOn());
    SonZoomPlot->SetRangeCrossOn(main_->RangeCrossOn());
    SonZoomPlot->SetRangeLabelsOn(main_->RangeLabelsOn());
  } else {
    if (SonZoomPlot->AcoRangeRingInterval() == 0) SonZoomPlot->SetAcoRangeRingInterval(1.0f);
    // The count is held at zero or more before the cast, since a negative number would turn into a
    // huge unsigned one.
    SonZoomPlot->SetNRangeRings(uint(std::max(ZoomRings(SonZoomPlot->AcoRangeRingInterval()), 0)));
    // The overlay draws the zoom view's range graphics itself.
    const bool plain = !OverlayShown();
    SonZoomPlot->SetRangeGridOn(main_->AcoRangeGridOn() && plain);
    SonZoomPlot->SetRangeRingsOn(main_->AcoRangeRingsOn() && plain);
    SonZoomPlot->SetRangeCrossOn(main_->AcoRangeCrossOn() && plain);
    SonZoomPlot->SetRangeLabelsOn(main_->AcoRangeLabelsOn() && plain);
  }
  SonZoomPlot->SetTalmiraInverted(main_->TalmiraInverted());
  SonZoomPlot->SetTalmiraFlipped(main_->TalmiraFlipped());
}

void TfrmPopupSonarAcoZoom::StoreDisplaySettings() {
  if (!main_) return;
  // Each setter rebuilds the main plot, which copies its settings back into
  // the zoom view: the view's values are taken before any is stored.
  const TSonPlot &z = *SonZoomPlot;
  const bool useMain = z.AcoUseMainPlotSet(), grid = z.RangeGridOn(), rings = z.RangeRingsOn(),
             cross = z.RangeCrossOn(), labels = z.RangeLabelsOn();
  const uint n = z.NRangeRings();
  const double range = z.Range();
  main_->SetAcoUseMainPlotSet(useMain);
  // With the main plot's settings in use, the flag alone is stored, and the main plot's separate
  // zoom settings stay as they were.
  if (useMain) return;
  // The interval is derived from the ring count; without rings there is nothing to divide by and
  // the old interval stays.
  if (n != 0) main_->SetAcoRangeRingInterval(float(range / 10.0 / n));
  main_->SetAcoRangeGridOn(grid);
  main_->SetAcoRangeRingsOn(rings);
  main_->SetAcoRangeCrossOn(cross);
  main_->SetAcoRangeLabelsOn(labels);
}

void TfrmPopupSonarAcoZoom::MainRangeChanged(int range) {
  if (!main_) return;
  // The argument serves for this comparison alone: UpdateZoom reads the main plot's own values.
  if (range != SonZoomPlot->Range()) UpdateZoom();
  main_->SetAcoRangeRingInterval(SonZoomPlot->AcoRangeRingInterval());
}

// ---- Flip, invert and the fan ----

void TfrmPopupSonarAcoZoom::FlipZoom() {
  if (!main_) return;
  SonZoomPlot->SetTalmiraFlipped(main_->TalmiraFlipped());
  TDoublePoint c = main_->AcoZoomPos();
  // Mirrors the point in the main plot's height: 800 pixels at a scale of 0.5 make 400, so Y 100
  // becomes 300, and a second flip brings back 100.
  c.Y = main_->height() * main_->Scale() - c.Y;
  main_->SetAcoZoomPos(c);
  ApplyZoomView();
  if (zoomMarker_ >= 0) main_->MarkerManager().SetMarkerCentre(zoomMarker_, c);
  if (SonZoomPlot->SteerableMultibeam()) pending_ = true;
  // Fires in replay too, unlike RecalcZoomRect. Outside replay the call below fires once more,
  // then with the sector and bins of the new place.
  FireAcoZoom();
  RecalcZoomRect();
}

void TfrmPopupSonarAcoZoom::InvertZoom() {
  if (!main_) return;
  SonZoomPlot->SetTalmiraInverted(main_->TalmiraInverted());
  TDoublePoint mirrored;
  if (main_->PlotterOverlay()) {
    const bool flipped = SonZoomPlot->TalmiraFlipped();
    const double scale = main_->Scale();
    const double cy = main_->Centre().y();
    double x = main_->AcoZoomPos().X, y = main_->AcoZoomPos().Y;
    // Flipped, the sonar sits at the top edge, so Y is first measured from there; the same step is
    // undone after the mirroring.
    if (flipped && scale != 0) y = scale * (cy - y / scale);
    const double range = std::hypot(x, y);
    double bearing = std::atan2(x, y) * 180.0 / M_PI;
    if (bearing < 0) bearing += 360;
    // The fan's centre line in degrees (limits in 1/16 gradian).
    const uint16_t f = uint16_t(int(Round((fanLeft_ + fanRight_) / 2 * 0.9 / 16)) + (flipped ? 180 : 0));
    // Mirrors the bearing in the fan's centre line and keeps the distance: limits of 2400 and 4000
    // have their middle at 3200, which is 180 degrees, so 150 becomes 210. A result outside 0..360
    // does no harm to the sine and cosine below.
    bearing = f + (f - bearing);
    mirrored.X = std::sin(bearing * M_PI / 180) * range;
    mirrored.Y = std::cos(bearing * M_PI / 180) * range;
    if (flipped) mirrored.Y = cy * scale - mirrored.Y;
  }
  // A zero in either coordinate leaves the zoom centre where it was. The marker is then set from
  // the stored position, so the two agree in both cases.
  if (mirrored.X != 0 && mirrored.Y != 0) main_->SetAcoZoomPos(mirrored);
  ApplyZoomView();
  if (zoomMarker_ >= 0) main_->MarkerManager().SetMarkerCentre(zoomMarker_, main_->AcoZoomPos());
  if (SonZoomPlot->SteerableMultibeam()) pending_ = true;
  FireAcoZoom();
  RecalcZoomRect();
}

// The limit is kept twice: fanLeft_ for the centre line in InvertZoom, and in the zoom plot for
// its own fan. Count goes in unchecked and comes back unchanged; SetFanRightLimit does the same
// for the other side.
int TfrmPopupSonarAcoZoom::SetFanLeftLimit(int count) {
  fanLeft_ = count;
  SonZoomPlot->SetTalmiraLeftLimit(count);
  return count;
}

int TfrmPopupSonarAcoZoom::SetFanRightLimit(int count) {
  fanRight_ = count;
  SonZoomPlot->SetTalmiraRightLimit(count);
  return count;
}
