// The operator's mouse on the sonar plot: the cursor readout, the rubber
// band with its readout beside the cursor, the user markers picked up and
// moved, the digital zoom dragged, and a report of cursor and band at every
// release.
#include "core/base/Text.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupSonarCursor.h"
#include "sonar/popups/PopupSonarMarkers.h"
#include "sonar/popups/PopupSonarPosition.h"

#include <QMouseEvent>
#include <QToolTip>

namespace {

// User markers A..H are slots 0..7, their pair lines 8..11.
constexpr int kUserMarkers = 8;

} // namespace

// The "Position" pop-up places the centre or the radius by the mouse.
void TSonPlot::PositionPopupMouse() {
  // The form lookup gives null while the pop-up is closed, so the mouse then does nothing here.
  // leftDown_ goes along with the pixel, which is why Press sets it before it calls CursorMoved.
  if (auto *form = qobject_cast<TfrmPopupSonarPosition *>(popups_.Form(TPlotPopupKind::Position)))
    form->MouseAt(cursorPixel_.x(), cursorPixel_.y(), leftDown_);
}

void TSonPlot::CursorMoved() {
  // Shared by Press and mouseMoveEvent, so a press without any movement already refreshes the
  // pop-ups and the picked-up marker. Both callers store cursorPixel_ and run UpdateCursor first.
  if (popups_.Visible(TPlotPopupKind::Cursor))
    if (auto *form = qobject_cast<TfrmPopupSonarCursor *>(popups_.Form(TPlotPopupKind::Cursor)))
      form->CursorChanged(cursorPixel_.x(), cursorPixel_.y());
  PositionPopupMouse();
  if (zoomDrag_) {
    zoomCentre_ = cursorOffset_;
    PositionZoom();
  }
  if (!replayPlot_)
    if (TAcoZoomWindowLink *aco = AcoZoomWindow()) {
      aco->DragZoomRect(cursorPixel_.x(), cursorPixel_.y());
      // Tested after DragZoomRect, so that the answer is for the zoom box where the drag has just
      // put it.
      overZoomBox_ = markers_->PointInMarker(cursorOffset_, aco->ZoomMarker());
    }
  if (movingMarker_ >= 0 && movingMarker_ < kUserMarkers) {
    TMarkerManager &m = *markers_;
    m.SetMarkerCentre(movingMarker_, cursorOffset_);
    // The pair's line follows: its end for the second marker of a pair.
    const int line = movingMarker_ / 2 + kPairLines;
    if (movingMarker_ % 2)
      m.SetMarkerSize(line, cursorOffset_);
    else
      m.SetMarkerCentre(line, cursorOffset_);
    std::string t1, t2;
    TLLRec position;
    // Without a geographic position for the cursor, the marker keeps the one it had.
    if (FormatCursorGeo(t1, t2, position)) m.SetMarkerGeoPosition(movingMarker_, position);
    m.RedrawMarkers();
    if (m.ShowPositions && m.PositionTextShown[size_t(movingMarker_)]) Rebuild(true);
    // FixedPosition follows the drag only while the references give a result; otherwise the last
    // good value stays. PublishCoverage waits for the release.
    if (UseMarkerPosition) {
      TLLRec fixed;
      if (CalcPositionFromReferences(fixed)) FixedPosition = fixed;
    }
  }
  // The pair pop-ups read the markers after they moved, so that the last
  // position of a drag is the one shown.
  for (TPlotPopupKind kind :
       {TPlotPopupKind::MarkersAB, TPlotPopupKind::MarkersCD, TPlotPopupKind::MarkersEF, TPlotPopupKind::MarkersGH})
    if (popups_.Visible(kind))
      if (auto *form = qobject_cast<TfrmPopupSonarMarkers *>(popups_.Form(kind))) form->UpdateReadouts();
}

void TSonPlot::Press(QMouseEvent *event, bool doubleClick) {
  cursorPixel_ = event->position().toPoint();
  if (event->button() == Qt::LeftButton) leftDown_ = true;
  UpdateCursor();
  // Chosen before CursorMoved, which already moves the marker to the cursor on the press itself.
  // With automatic moving off, -1 leaves every marker where it is.
  movingMarker_ = autoMoveMarkers_ ? markers_->MarkerAtPoint(cursorOffset_) : -1;
  CursorMoved();
  const bool pickedUp = movingMarker_ >= 0 && movingMarker_ <= kPairLines;
  bandActive_ = !(doubleClick || !autoRubberBand_ || pickedUp || zoomDrag_ || zoomBoxDrag_ ||
                  cursor().shape() != Qt::ArrowCursor);
  // Both ends start at the cursor, giving a band of no length. It is left hidden here; the first
  // move with the button down makes it visible.
  if (leftDown_ && !Multibeam() && bandActive_ && rubberBand_ >= 0) {
    markers_->SetMarkerCentre(rubberBand_, cursorOffset_);
    markers_->SetMarkerSize(rubberBand_, cursorOffset_);
    ShowRubberBandHint();
  }
  if (OnMouseDown) OnMouseDown(this, event->button(), cursorPixel_);
}

void TSonPlot::mousePressEvent(QMouseEvent *event) { Press(event, false); }

void TSonPlot::mouseDoubleClickEvent(QMouseEvent *event) {
  // Qt sends this event in place of the second press, so the press work is done here too, but with
  // the rubber band ruled out. OnMouseDown is therefore called before OnDblClick.
  Press(event, true);
  if (OnDblClick) OnDblClick(this);
}

void TSonPlot::mouseMoveEvent(QMouseEvent *event) {
  cursorPixel_ = event->position().toPoint();
  UpdateCursor();
  CursorMoved();
  if (leftDown_ && bandActive_ && !Multibeam() && rubberBand_ >= 0) {
    // Only the far end moves; the start stays where Press put it.
    markers_->SetMarkerSize(rubberBand_, cursorOffset_);
    markers_->SetMarkerVisible(rubberBand_, true);
    markers_->RedrawMarkers();
    ShowRubberBandHint();
  }
  if (OnMouseMove) OnMouseMove(this, Qt::NoButton, cursorPixel_);
}

void TSonPlot::mouseReleaseEvent(QMouseEvent *event) {
  if (leftDown_ && event->button() == Qt::LeftButton) {
    // The report is made first, while the band's two ends still stand as the drag left them.
    TCursorReport report;
    MakeCursorReport(report);
    lastReport_ = report;
    // Must come before movingMarker_ is reset, since it asks whether a user marker was being
    // moved.
    if (movingMarker_ >= 0 && movingMarker_ < kUserMarkers && UseMarkerPosition) PublishCoverage();
    bandActive_ = false;
    movingMarker_ = -1;
    zoomDrag_ = false;
    zoomBoxDrag_ = false;
    if (rubberBand_ >= 0) markers_->SetMarkerVisible(rubberBand_, false);
    markers_->RedrawMarkers();
    HideRubberBandHint();
    if (!replayPlot_)
      if (TAcoZoomWindowLink *aco = AcoZoomWindow()) aco->EndZoomDrag();
    leftDown_ = false;
  } else if (event->button() == Qt::LeftButton) {
    // A left release whose press was not seen here ends the drags but makes no report.
    leftDown_ = false;
    zoomDrag_ = false;
    zoomBoxDrag_ = false;
  }
  if (OnMouseUp) OnMouseUp(this, event->button(), event->position().toPoint());
}

void TSonPlot::EndRubberBand() {
  // Drops the band in mid-drag without a report. leftDown_ stays set, so the later release still
  // reports, while moves no longer draw because bandActive_ is false.
  if (!bandActive_) return;
  bandActive_ = false;
  if (rubberBand_ >= 0) markers_->SetMarkerVisible(rubberBand_, false);
  markers_->RedrawMarkers();
  HideRubberBandHint();
}

TPolarRec TSonPlot::BandPolar() const {
  if (rubberBand_ < 0) return {};
  const TDoublePoint start = markers_->GetMarkerCentre(rubberBand_), end = markers_->GetMarkerSize(rubberBand_);
  // The size of the band marker is its end point, so the start is subtracted: from (10, 20) to
  // (40, 60) the vector is (30, 40).
  return CartesianToPolar(end.X - start.X, end.Y - start.Y);
}

void TSonPlot::ShowRubberBandHint() {
  const TPolarRec band = BandPolar();
  std::string dx, dy;
  FormatCursorXY(dx, dy);
  // Fewer decimals for longer ranges: 3 below 100, 2 from 100 up to but not including 1000, 1 from
  // there on. The band's range is divided by 10 for display, so 250 at a plot range of 500 reads
  // 25.00.
  const int decimals = Range() < 100 ? 3 : Range() >= 1000 ? 1 : 2;
  bandHint_ = "Dx=" + dx + ", Dy=" + dy + ", Rng=" + FormatFixed(band.Range / 10, decimals) +
              ", Brg=" + FormatFixed(band.Bearing, 1) + "\xB0";
  QToolTip::showText(mapToGlobal(cursorPixel_), FromCp1252(bandHint_), this);
}

void TSonPlot::HideRubberBandHint() {
  bandHint_.clear();
  QToolTip::hideText();
}

void TSonPlot::MakeCursorReport(TCursorReport &report) {
  TPolarRec band = BandPolar();
  // A click without a drag leaves a band of no length; the report then carries the cursor's own
  // range and bearing as the band.
  if (band.Range == 0 && band.Bearing == 0) band = {cursorRange_, cursorBearing_};
  report = TCursorReport();
  report.CursorRange = cursorRange_;
  report.CursorBearing = cursorBearing_;
  report.BandRange = band.Range;
  report.BandBearing = band.Bearing;
  TLLRec position;
  FormatCursorGeo(report.GeoText1, report.GeoText2, position);
  if (OnCursorReport) OnCursorReport(this, report);
}
