// The main window's utility popups: GPS, sub and ship compass, auxiliary
// device and navigation centre, each opened inside the main window at the
// position it was last left at, and closed again by the same command.

#include "shell/DrosnaMainForm.h"

#include "shell/AuxDeviceForm.h"
#include "shell/CompassForm.h"
#include "shell/GPSForm.h"
#include "shell/NavCentreConfigForm.h"

namespace {

template <class T> TfrmPopup *OpenPopup(QWidget *owner, QPoint *pos) {
  QPointer<T> form;
  return TfrmPopup::ShowPopup<T>(nullptr, owner, pos, form);
}

} // namespace

TfrmPopup *TDrosnaMainForm::UtilityWindow(TUtilityWindow w) const { return utilityWindows_[size_t(w)].data(); }

bool TDrosnaMainForm::UtilityWindowShowing(TUtilityWindow w) const {
  const TfrmPopup *form = UtilityWindow(w);
  return form && !form->isHidden();
}

void TDrosnaMainForm::ShowUtilityWindow(TUtilityWindow w, bool show) {
  QPointer<TfrmPopup> &form = utilityWindows_[size_t(w)];
  if (!show) {
    TfrmPopup::Dismiss(form);
    return;
  }
  if (UtilityWindowShowing(w)) return;
  QPoint *pos = &utilityPositions_[size_t(w)];
  switch (w) {
  case uwGPS: form = OpenPopup<TfrmGPS>(this, pos); break;
  case uwSubCompass:
  case uwCompass:
    if (auto *compass = static_cast<TfrmCompass *>(OpenPopup<TfrmCompass>(this, pos))) {
      compass->SetCompassKind(w == uwCompass);
      form = compass;
    }
    break;
  case uwAuxDevice: form = OpenPopup<TfrmAuxDevice>(this, pos); break;
  case uwNavCentre: form = OpenPopup<TfrmPopupNavCentreConfig>(this, pos); break;
  }
}

void TDrosnaMainForm::ToggleUtilityWindow(TUtilityWindow w) { ShowUtilityWindow(w, !UtilityWindowShowing(w)); }

void TDrosnaMainForm::SetCompassWindowHold(bool hold) {
  if (CompassWindowShowing()) static_cast<TfrmCompass *>(UtilityWindow(uwCompass))->SetHold(hold);
}
