/*
 * Chooses the popup class for a requested kind and opens it on the plot, node or window it edits.
 * Plot and window popups go through MakeKeptPopup with a position held by the plot or the form,
 * while node popups go through TfrmPopup::ShowPopup at the caller's position. Requests that have
 * no sidescan class of their own are passed to MakeSonarPopup, so callers can use
 * MakeSidescanPopup for any sonar node.
 */
#include "instruments/sidescan/PopupSidescanFactory.h"

#include "core/globals/ConGlobals.h"
#include "core/widgets/PopupCommon.h"
#include "instruments/sidescan/PopupSidescanAppSetup.h"
#include "instruments/sidescan/PopupSidescanCursor.h"
#include "instruments/sidescan/PopupSidescanDisplay.h"
#include "instruments/sidescan/PopupSidescanInstallation.h"
#include "instruments/sidescan/PopupSidescanOffset.h"
#include "instruments/sidescan/PopupSidescanPosition.h"
#include "instruments/sidescan/PopupSidescanSetup.h"
#include "instruments/sidescan/SidescanForm.h"
#include "sonar/node/ConSidescan.h"
#include "sonar/popups/SonarPopupFactory.h"

namespace {

// The QPointer starts empty on each call and ends with it, so nothing here remembers an earlier
// popup; the caller gets the form through the return value alone.
template <class T> TfrmPopup *OpenSidescanPopup(TConSonar &node, QWidget *owner, QPoint *pos) {
  QPointer<T> form;
  return TfrmPopup::ShowPopup(&node, owner, pos, form);
}

} // namespace

QWidget *MakeSidePlotPopup(TSidePlot *plot, TSidePlotPopup kind, QWidget *owner) {
  if (!owner) owner = plot;
  switch (kind) {
  case TSidePlotPopup::Cursor:
    return MakeKeptPopup<TfrmPopupSidescanCursor>(plot, owner, plot->PopupPosRef(kind));
  case TSidePlotPopup::Display:
    return MakeKeptPopup<TfrmPopupSidescanDisplay>(plot, owner, plot->PopupPosRef(kind));
  case TSidePlotPopup::Installation: {
    auto *form = MakeKeptPopup<TfrmPopupSidescanInstallation>(plot, owner, plot->PopupPosRef(kind));
    // The popup's own notify handlers fill the unit list on later changes, so the opening list has
    // to come from here. This call can also change the plot: one without a unit (-1) takes the
    // first entry.
    if (form && CurrentGlobals) form->SetUnitIDList(TfrmPopupSidescanInstallation::OpeningUnitList(*CurrentGlobals));
    return form;
  }
  }
  // Reached only by a value outside the three kinds above.
  return nullptr;
}

TfrmPopup *MakeSidescanPopup(TSonarPopupKind kind, TConSonar &node, QWidget *owner, QPoint *pos) {
  // The sidescan's own popups edit a sidescan node only.
  if (!dynamic_cast<TConSidescan *>(&node)) return MakeSonarPopup(kind, node, owner, pos);
  switch (kind) {
  case TSonarPopupKind::SidescanSetup:
    return OpenSidescanPopup<TfrmPopupSidescanSetup>(node, owner, pos);
  case TSonarPopupKind::Position:
    return OpenSidescanPopup<TfrmPopupSidescanPosition>(node, owner, pos);
  case TSonarPopupKind::Offsets:
    return OpenSidescanPopup<TfrmPopupSidescanOffset>(node, owner, pos);
  default:
    return MakeSonarPopup(kind, node, owner, pos);
  }
}

// The form must not be null, since it is asked for the stored position at once.
QWidget *MakeSidescanAppSetup(QWidget *owner, TbaSidescanForm *form) {
  return MakeKeptPopup<TfrmPopupSidescanAppSetup>(form, owner, form->AppSetupPosRef());
}
