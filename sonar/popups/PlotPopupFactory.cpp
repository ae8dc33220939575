/*
 * Makes the pop-up form that belongs to a kind and hands it back as a plain TfrmPopup. Most kinds
 * go through Open, which differs from one to the next only in the form's type; the acoustic zoom
 * window takes its own path because it is resizable and needs more setting up.
 */
#include "sonar/popups/PlotPopupFactory.h"

#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupSonarAcoZoom.h"
#include "sonar/popups/PopupSonarBell.h"
#include "sonar/popups/PopupSonarCursor.h"
#include "sonar/popups/PopupSonarDisplay.h"
#include "sonar/popups/PopupSonarInstallation.h"
#include "sonar/popups/PopupSonarMarkers.h"
#include "sonar/popups/PopupSonarOverlay.h"
#include "sonar/popups/PopupSonarPosition.h"
#include "sonar/popups/PopupSonarSector.h"
#include "sonar/popups/PopupSonarShip.h"
#include "sonar/popups/PopupSonarVelocity.h"
#include "sonar/popups/PopupSonarZoom.h"

namespace {

// The local pointer starts empty and serves to tell ShowPopup the form's type. It ends with this
// call, so the caller has the returned pointer alone to go by.
template <class T> TfrmPopup *Open(TSonPlot &plot, QWidget *owner, QPoint *pos) {
  QPointer<T> form;
  return TfrmPopup::ShowPopup(&plot, owner, pos, form);
}

} // namespace

TfrmPopup *MakePlotPopup(TPlotPopupKind kind, TSonPlot &plot, QWidget *owner, QPoint *pos) {
  switch (kind) {
  case TPlotPopupKind::AcoZoom: {
    // Kept by its bounds rather than its place; in a window that hosts it
    // it fills that window.
    QPointer<TfrmPopupSonarAcoZoom> form;
    // Shown by the plot's pop-up holder once it holds it.
    auto *w = TfrmPopupResize::ShowResizePopup(&plot, owner, form, &plot.Popups().AcoZoomBounds, false);
    // The setters below need a form, so a null answer is passed on before they run.
    if (!w) return nullptr;
    if (owner != &plot) w->SetFillsOwner(true);
    // The form's FormCreate sets its fan limits to fixed defaults, so the plot's own limits have
    // to be given after that has run or they would be lost.
    if (plot.Multibeam()) {
      w->SetFanLeftLimit(plot.TalmiraLeftLimit());
      w->SetFanRightLimit(plot.TalmiraRightLimit());
    }
    return w;
  }
  case TPlotPopupKind::Display:
    return Open<TfrmPopupSonarDisplay>(plot, owner, pos);
  case TPlotPopupKind::Ship:
    return Open<TfrmPopupSonarShip>(plot, owner, pos);
  case TPlotPopupKind::ShipSetup:
    return Open<TfrmPopupSonarShipSetup>(plot, owner, pos);
  case TPlotPopupKind::Position:
    return Open<TfrmPopupSonarPosition>(plot, owner, pos);
  case TPlotPopupKind::Velocity:
    return Open<TfrmPopupSonarVelocity>(plot, owner, pos);
  case TPlotPopupKind::Cursor:
    return Open<TfrmPopupSonarCursor>(plot, owner, pos);
  case TPlotPopupKind::Installation:
    return Open<TfrmPopupSonarInstallation>(plot, owner, pos);
  case TPlotPopupKind::Overlay:
    return Open<TfrmPopupSonarOverlay>(plot, owner, pos);
  case TPlotPopupKind::Zoom:
    return Open<TfrmPopupSonarZoom>(plot, owner, pos);
  case TPlotPopupKind::TargetSector:
    return Open<TfrmPopupSonarSector>(plot, owner, pos);
  case TPlotPopupKind::MarkersAB:
    return Open<TfrmPopupSonarMarkersAB>(plot, owner, pos);
  case TPlotPopupKind::MarkersCD:
    return Open<TfrmPopupSonarMarkersCD>(plot, owner, pos);
  case TPlotPopupKind::MarkersEF:
    return Open<TfrmPopupSonarMarkersEF>(plot, owner, pos);
  case TPlotPopupKind::MarkersGH:
    return Open<TfrmPopupSonarMarkersGH>(plot, owner, pos);
  case TPlotPopupKind::SonarBell:
    return Open<TfrmPopupSonarBell>(plot, owner, pos);
  // AcoZoomDisplay ends here too: the acoustic zoom window's own factory catches that kind before
  // it passes the others on to this function.
  default:
    return nullptr;
  }
}
