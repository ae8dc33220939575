// The sonar node's popups: opening and closing them, what the node tells
// them, and their settings in the window's section.
#include "sonar/node/ConSonar.h"

#include "core/settings/RegistryCtrl.h"
#include "core/widgets/Popup.h"

namespace {

using K = TSonarPopupKind;

// The popups whose position, enable flag and visibility the node keeps, in
// the order their values are written.
constexpr K kKeptForms[] = {K::Setup, K::SBPSetup, K::Config, K::Frequency, K::Compass};

} // namespace

TSonarPopupView *TConSonar::View(TSonarPopupKind kind) const {
  TfrmPopup *form = forms_[size_t(kind)];
  // An open popup of a window not on the screen is kept up to date too.
  return form && !form->isHidden() ? dynamic_cast<TSonarPopupView *>(form) : nullptr;
}

void TConSonar::ShowPopup(TSonarPopupKind kind, bool show) {
  QPointer<TfrmPopup> &form = forms_[size_t(kind)];
  if (!show) {
    TfrmPopup::Dismiss(form);
    return;
  }
  if (form || !OwnerControl || !PopupFactory) return;
  // The multibeam setup popup opens where the setup popup was left.
  QPoint *pos = &PopupPos[size_t(kind == K::TalmiraSetup ? K::Setup : kind)];
  form = PopupFactory(kind, *this, OwnerControl, pos);
  if (kind == K::Compass)
    if (auto *v = dynamic_cast<TSonarPopupView *>(form.data())) {
      if (!CompassCalFile.empty()) v->SetCalibrationFile(CompassCalFile);
      v->SetConfigPayload(ByteSpan(Payload));
    }
}

bool TConSonar::IsPopupVisible(TSonarPopupKind kind) const {
  // Open, whether or not the window holding it is on the screen.
  const TfrmPopup *form = forms_[size_t(kind)];
  return form && !form->isHidden();
}

void TConSonar::RefreshSetupForms() {
  for (K kind : {K::Setup, K::TalmiraSetup, K::SidescanSetup, K::Position, K::Frequency})
    if (TSonarPopupView *v = View(kind)) v->ReadNode();
}

void TConSonar::RefreshPopups() {
  if (TSonarPopupView *v = View(K::Setup)) v->RefreshStatus();
  if (!Decoder.Section(8))
    if (TSonarPopupView *v = View(K::TalmiraSetup)) v->RefreshStatus();
}

// --- Settings ---

std::string TConSonar::PopupSettingName(TSonarPopupKind kind) const {
  switch (kind) {
  case K::Setup:
    return "SonarSetupForm";
  case K::TalmiraSetup:
    return "TalmiraSetupForm";
  case K::SBPSetup:
    return "SonarSBPSetupForm";
  case K::Config:
    return "SonarConfigForm";
  case K::Frequency:
    return "SonarFrequencyForm";
  case K::Compass:
    return "SonarCompassForm";
  default:
    return std::string();
  }
}

std::string TConSonar::FormValueName(TSonarPopupKind kind, const char *suffix) const {
  return RegValueName(PopupSettingName(kind) + suffix);
}

void TConSonar::LoadFormSettings(TRegistryCtrl *reg, const std::string &section) {
  if (!reg) return;
  RemoteGhost = reg->ReadBool(section, RegValueName("RemoteGhost"), false);
  SetScreenLock(reg->ReadBool(section, RegValueName("ScreenLock"), true));
  for (K kind : kKeptForms) {
    QPoint &pos = PopupPos[size_t(kind)];
    const TPoint p = reg->ReadPoint(section, FormValueName(kind, "Posn"), TPoint{0, 0});
    pos = QPoint(p.X, p.Y);
    PopupEnable[size_t(kind)] = reg->ReadBool(section, FormValueName(kind, "Enable"), true);
    if (kind == K::Setup)
      PopupEnable[size_t(K::TalmiraSetup)] = reg->ReadBool(section, FormValueName(K::TalmiraSetup, "Enable"), true);
  }
}

void TConSonar::SaveFormSettings(TRegistryCtrl *reg, const std::string &section) {
  if (!reg) return;
  reg->WriteBool(section, RegValueName("ScreenLock"), ScreenLock);
  reg->WriteBool(section, FormValueName(K::TalmiraSetup, "Visible"), IsPopupVisible(K::TalmiraSetup));
  reg->WriteBool(section, FormValueName(K::TalmiraSetup, "Enable"), PopupEnable[size_t(K::TalmiraSetup)]);
  for (K kind : kKeptForms) {
    reg->WriteBool(section, FormValueName(kind, "Visible"), IsPopupVisible(kind));
    reg->WriteBool(section, FormValueName(kind, "Enable"), PopupEnable[size_t(kind)]);
    reg->WritePoint(section, FormValueName(kind, "Posn"),
                    TPoint{PopupPos[size_t(kind)].x(), PopupPos[size_t(kind)].y()});
  }
}

void TConSonar::RestoreForms(TRegistryCtrl *reg, const std::string &section) {
  if (!reg) return;
  for (K kind : {K::TalmiraSetup, K::Setup, K::SBPSetup, K::Config, K::Frequency, K::Compass})
    if (reg->ReadBool(section, FormValueName(kind, "Visible"), false)) ShowPopup(kind, true);
}
