// The navigation window's own set-up popups: the application set-up, the
// display configuration and the PPI display. Each opens where the operator
// left it and is released when toggled off.
#include "core/base/ProgramImage.h"
#include "core/globals/ConGlobals.h"
#include "navigation/popups/PopupKorNavAppSetupForm.h"
#include "navigation/popups/PopupKorNavConfigForm.h"
#include "navigation/popups/PopupPPIDisplayForm.h"
#include "navigation/window/KorNavForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/head/ConKorNav.h"
#include "sonar/plot/SonPlot.h"

#include <QGroupBox>

bool TbaKorNavForm::ServiceModeOn() const { return context_.ServiceMode || WindowGlobals().ServiceMode(); }

// The model is the low nibble of the version's high byte: a Version of 0x1234 shifts to 0x12 and
// masks to model 2.
uint8_t TbaKorNavForm::HeadModel() const {
  const TVersionInfo v = TVersionInfo::FromBytes(conKorNav1_->VersionRec, kMsgHdrLen);
  return uint8_t((v.Version >> 8) & 0x0F);
}

QWidget *TbaKorNavForm::OwnPopup(TNavPopup popup) const {
  switch (popup) {
  case TNavPopup::AppSetup:
    return appSetup_;
  case TNavPopup::ChartConfig:
    return chartConfig_;
  case TNavPopup::PPIDisplay:
    return ppiDisplay_;
  default:
    return nullptr;
  }
}

// An empty answer means the popup is not one of these three; false means it is one of them but is
// closed or hidden.
std::optional<bool> TbaKorNavForm::OwnPopupShown(TNavPopup popup) const {
  if (popup != TNavPopup::AppSetup && popup != TNavPopup::ChartConfig && popup != TNavPopup::PPIDisplay)
    return std::nullopt;
  QWidget *w = OwnPopup(popup);
  return w && w->isVisible();
}

// The answer says whether the popup is handled here, not whether it ended up open: closing one
// also returns true. The choice between opening and closing rests on the stored pointer, not on
// visibility.
bool TbaKorNavForm::ToggleOwnPopup(TNavPopup popup) {
  switch (popup) {
  case TNavPopup::AppSetup:
    if (appSetup_)
      TfrmPopup::Dismiss(appSetup_);
    else
      TfrmPopup::ShowPopup<TfrmPopupKorNavAppSetup>(this, this, &appSetupPos_, appSetup_);
    return true;
  case TNavPopup::PPIDisplay:
    if (ppiDisplay_)
      TfrmPopup::Dismiss(ppiDisplay_);
    else
      TfrmPopup::ShowPopup<TfrmPopupPPIDisplay>(ppi_, this, &ppiDisplayPos_, ppiDisplay_);
    return true;
  case TNavPopup::ChartConfig:
    if (chartConfig_) {
      TfrmPopup::Dismiss(chartConfig_);
    } else if (auto *config =
                   TfrmPopup::ShowPopup<TfrmPopupKorNavConfig>(conKorNav1_, this, &chartConfigPos_, chartConfig_)) {
      // The form is filled only here, on opening, and only when ShowPopup returned one. Later
      // changes to the unit list reach it through RefreshConfigUnitList.
      config->LoadFromChart(chart_);
      config->SetUnitList(ActiveUnitList());
      const TKorNavSettings &s = settings_;
      config->ShowVehicleOptions(s.VehicleDisplayShowHeading, s.VehicleDisplayShowPitchRoll, s.VehicleDisplayShowDepth,
                                 s.ShowVehicleDisplay, s.VehicleDisplayEnabled);
      if (context_.VZKWMode) config->gbVDD->setVisible(false);
    }
    return true;
  default:
    return false;
  }
}

void TbaKorNavForm::DetachOwnPopups() {
  // Searching the window's children reaches every configuration form still parented to it,
  // whatever chartConfig_ holds at that moment.
  for (TfrmPopupKorNavConfig *config : findChildren<TfrmPopupKorNavConfig *>()) config->WindowClosing();
}

void TbaKorNavForm::RefreshConfigUnitList() {
  // A closed or hidden form is passed over; ToggleOwnPopup gives a newly opened one the current
  // list.
  if (chartConfig_ && chartConfig_->isVisible()) chartConfig_->SetUnitList(ActiveUnitList());
}
