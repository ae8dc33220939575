// The sonar window's side of the acoustic zoom: the zoom window toggled
// (into an acoustic-zoom dock window when one is open) and the plot's zoom
// record handed to the head while the window is open.

#include "platform/Trace.h"
#include "sonar/node/ConSonar.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/window/AcoZoomDockForm.h"
#include "sonar/window/SonarForm.h"
#include <QDockWidget>

void TbaSonarForm::FollowAcoZoomDock() {
  if (TbaAcoZoomDockForm *dock = TbaAcoZoomDockForm::LastOpen(this)) sonPlotter_->SetZoomOwner(dock);
}

void TbaSonarForm::AcousticZoomClick(bool wasOpen) {
  TSonPlot &plot = *sonPlotter_;
  FollowAcoZoomDock();
  // The closing window's view settings are kept with the plot's.
  if (TAcoZoomWindowLink *aco = wasOpen ? plot.AcoZoomWindow() : nullptr) aco->StoreDisplaySettings();
  platform::Trace("Toggling AcoZoomForm");
  plot.Popups().Toggle(TPlotPopupKind::AcoZoom);
  if (wasOpen) {
    if (TRegistryCtrl *reg = WindowSettings(); reg && !RegPath().empty()) plot.SaveSettings(reg, RegPath());
    overlay_->HideZoomBox();
    return;
  }
  if (overlayOn_ && plot.Multibeam()) PlaceOverlayZoomBox();
  if (!plot.ReplayPlot() && plot.OnAcoZoom) {
    platform::Trace("Forced OnAcoZoom from SonarForm");
    plot.OnAcoZoom(&plot);
  }
}

void TbaSonarForm::PlaceOverlayZoomBox() {
  TSonPlot &plot = *sonPlotter_;
  if (TAcoZoomWindowLink *aco = plot.AcoZoomWindow())
    if (const TPlotMarker *mark = plot.MarkerManager().Marker(aco->ZoomMarker()))
      overlay_->PlaceZoomBox(*mark, plot.Centre(), true, plot.Scale());
}

void TbaSonarForm::OverlayZoomRelease() {
  if (!sonClient_->Pending().ZoomDeferred) return;
  platform::Trace("Send ZoomParams");
  sonClient_->ReleaseDeferredZoom();
}

void TbaSonarForm::SonPlotterAcoZoom() {
  TSonPlot &plot = *sonPlotter_;
  if (plot.Popups().Visible(TPlotPopupKind::AcoZoom)) {
    const auto record = plot.AcoZoomRecord();
    sonClient_->SetAcousticZoom(ByteSpan(record.data(), record.size()));
    if (overlayOn_ && plot.Multibeam()) PlaceOverlayZoomBox();
  } else {
    sonClient_->CancelAcousticZoom();
  }
}
