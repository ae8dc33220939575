#pragma once
// TfrmPopupSonarAcoZoom: the acoustic zoom window. The operator marks a
// box on the main sonar plot (the zoom marker) and sees its contents
// magnified in the window's own plot. Where the head takes an acoustic zoom
// the box is also a command: it becomes a bearing sector and a window of
// sample bins in the main plot's acoustic-zoom record, and the main plot's
// OnAcoZoom tells the sonar window to send it. Each ping of the main plot
// that carries a zoom section is drawn a second time here; after a change
// of a steerable multibeam head's zoom the six pings that still carry the
// old zoom are skipped. A replay window follows the zoom recorded in the
// pings instead of commanding it.

#include "core/widgets/PopupResize.h"
#include "sonar/plot/AcoZoomWindowLink.h"
#include "sonar/plot/ScanUtils.h"
#include "sonar/popups/AcoZoomGeometry.h"

#include <QEvent>
#include <QPointer>

class QAction;
class QMenu;
class QMouseEvent;
class TSonPlot;
class TSonarPlotterOverlay;

class TfrmPopupSonarAcoZoom : public TfrmPopupResize, public TAcoZoomWindowLink {
  Q_OBJECT

public:
  static constexpr int kFanLeftLimit = 2142, kFanRightLimit = 4262;
  // Pings not drawn after a change of a steerable head's zoom.
  static constexpr int kSkippedPings = 6;

  // owner: the main plot's ZoomOwner; data: the main plot.
  TfrmPopupSonarAcoZoom(QWidget *owner, QObject *data);
  ~TfrmPopupSonarAcoZoom() override;

  TSonPlot *MainPlot() const { return main_; }
  TSonPlot *SonZoomPlot = nullptr;
  TSonarPlotterOverlay *SonarPlotterOverlay = nullptr;
  QMenu *PopupMenu1 = nullptr;
  QAction *CursorPopupMenu = nullptr, *DisplayPopupMenu = nullptr, *MarkersPopupMenu = nullptr;

  // ---- TAcoZoomWindowLink ----
  void StoreDisplaySettings() override;
  void ApplyDisplaySettings() override;
  void PlotZoomLine(TConMsg &msg) override;
  void SetZoomCaption(bool acoustic) override;
  void UpdateZoom() override;
  void DragZoomRect(int x, int y) override;
  void EndZoomDrag() override;
  void CopyPlotSettings() override;
  void LayoutZoomWindow() override;
  void MainRangeChanged(int range) override;
  void FlipZoom() override;
  void InvertZoom() override;
  int SetFanLeftLimit(int count) override;
  int SetFanRightLimit(int count) override;
  void ForceZoomCentre() override { force_ = true; }
  int ZoomMarker() const override { return zoomMarker_; }

  // The box into the main plot's acoustic-zoom record (and the overlay's
  // zoom window); false when the box makes no range window.
  bool RecalcZoomRect();
  void ApplyZoomView();
  void KeepZoomRectInPlot();

  TDoublePoint HalfSize() const { return halfSize_; }
  bool ReplayWindow() const { return replay_; }
  bool Pending() const { return pending_; }
  int SkipCount() const { return skip_; }
  bool ForceFlag() const { return force_; }
  int FanLeftLimit() const { return fanLeft_; }
  int FanRightLimit() const { return fanRight_; }
  bool OverlayShown() const;
  // The zoom box as the main plot's marker list gives it (right and
  // bottom the first pixels outside).
  TZoomBox ZoomBox() const;

protected:
  void Loaded() override;
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void FormCreate();
  void FormShow();
  void SetZoomCentre(TDoublePoint centre);
  void FireAcoZoom();
  void OverlayMouse(QEvent::Type type, Qt::MouseButton button, QPoint pos);
  int ZoomRings(float interval) const;

  QPointer<TSonPlot> main_;
  bool replay_ = false;
  int zoomMarker_ = -1;
  TDoublePoint halfSize_;
  int fanLeft_ = kFanLeftLimit, fanRight_ = kFanRightLimit;
  bool pending_ = false;
  int skip_ = 0;
  bool force_ = false;
  bool laying_ = false, copying_ = false;
};
