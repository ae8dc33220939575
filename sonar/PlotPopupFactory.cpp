/*
 * Picks the form class for a popup kind and shows that form for the given plot. Open hands
 * ShowPopup a QPointer local to the call, null each time, so no earlier form is carried over from
 * here. A kind outside the switch gives nullptr, which callers must expect.
 */
#include "sonar/PlotPopupFactory.h"

#include "sonar/PopupSonarDisplay.h"
#include "sonar/PopupSonarPosition.h"
#include "sonar/PopupSonarShip.h"
#include "sonar/PopupSonarVelocity.h"
#include "sonar/SonPlot.h"

namespace {

template <class T> TfrmPopup *Open(TSonPlot &plot, QWidget *owner, QPoint *pos) {
  QPointer<T> form;
  return TfrmPopup::ShowPopup(&plot, owner, pos, form);
}

} // namespace

TfrmPopup *MakePlotPopup(TPlotPopupKind kind, TSonPlot &plot, QWidget *owner, QPoint *pos) {
  switch (kind) {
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
  default:
    return nullptr;
  }
}
