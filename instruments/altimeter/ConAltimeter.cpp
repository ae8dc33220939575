/*
 * Manages the altimeter node's head entry, its display unit and its three popups. Switching on
 * loads the entry, and whether that succeeded decides if the node is enabled. A change of unit
 * goes to the processor first and then to the window's event. The popups live in slots indexed by
 * TAltimeterPopup; their positions must be loaded before RestorePopups opens them, and saving has
 * to happen while they still exist, since visibility is read from the live forms.
 */
#include "instruments/altimeter/ConAltimeter.h"

#include "core/settings/RegistryCtrl.h"
#include "instruments/altimeter/AltimeterPopups.h"

namespace {

struct TAltimeterPopupNames {
  const char *Visible, *Enable, *Posn;
};
// Indexed by TAltimeterPopup, so the rows must follow the order of that enum and not the save
// order below.
constexpr TAltimeterPopupNames kAltimeterPopupNames[3] = {
    {"SetupFormVisible", "SetupFormEnable", "SetupFormPosn"},
    {"OffsetFormVisible", "OffsetFormEnable", "OffsetFormPosn"},
    {"DiagFormVisible", "DiagFormEnable", "DiagFormPosn"},
};
// Settings are read and written in this order: setup, diagnostics, offsets.
constexpr TConAltimeter::TAltimeterPopup kAltimeterSaveOrder[3] = {TConAltimeter::apSetup, TConAltimeter::apDiag,
                                                                   TConAltimeter::apOffset};

} // namespace

TConAltimeter::TConAltimeter(QObject *owner) : TConHead(owner), processor_(std::make_unique<TAltimeterProcessor>()) {}

TConAltimeter::~TConAltimeter() {
  // The popups go first, while processor_ is still alive, because the offset and diagnostic
  // destructors take themselves off its notify lists.
  for (TPopupSlot &p : popups_)
    if (p.Form) delete p.Form.data();
  SetActive(false);
}

// Returns false without a settings store or a key and then leaves the node's fields as they were;
// SetActive uses the result to enable or disable the node.
bool TConAltimeter::LoadNodeSettings() {
  TRegistryCtrl *reg = RegCtrl();
  const std::string key = Key();
  if (!reg || key.empty()) return false;
  SetLocation(reg->ReadString(key, "Location", ""));
  name_ = reg->ReadString(key, "Name", "");
  SetNode(TNodes(reg->ReadInteger(key, "Node", 0)));
  SetPriority(TPriority(reg->ReadInteger(key, "Priority", 0)));
  SetConClass(TAppClasses(reg->ReadByte(key, "AppClass", uint8_t(atAltimeter))));
  SetRemoteConnectType(TRemoteConnectTypes(reg->ReadByte(key, "RemoteConnectType", 1)));
  return true;
}

void TConAltimeter::SetActive(bool value) {
  // The entry is read only on the step from off to on, and before the base class acts on the
  // enabled state. Setting true again on an active node does not reload it.
  if (value && !Active()) SetEnabled(LoadNodeSettings());
  TConHead::SetActive(value);
}

void TConAltimeter::SetUnits(TRangeUnits units) {
  if (units == units_) return;
  units_ = units;
  // The processor changes first, so a handler of OnAltimeterUnitsChange already finds it
  // converting to the new unit.
  processor_->SetUnits(units);
  if (OnAltimeterUnitsChange) OnAltimeterUnitsChange(this, units_);
}

bool TConAltimeter::GetPopupVisible(TAltimeterPopup which) const {
  const TfrmPopup *f = popups_[which].Form.data();
  return f && f->isVisible();
}

void TConAltimeter::SetPopupVisible(TAltimeterPopup which, bool value) {
  TPopupSlot &slot = popups_[which];
  if (!value) {
    TfrmPopup::Dismiss(slot.Form);
    return;
  }
  // A slot that holds a form is left alone, so a second one is not created. Without an owner
  // window nothing can be shown.
  if (slot.Form || !PopupOwner) return;
  switch (which) {
  case apSetup: {
    QPointer<TfrmPopupAltimeterSetup> f;
    // ShowPopup gets the address of the slot's position; it stays valid as long as the node, since
    // the slots are a member array. The local pointer has the popup's concrete type, which the
    // slot then keeps as the base type.
    TfrmPopup::ShowPopup(this, PopupOwner, &slot.Posn, f);
    slot.Form = f.data();
    break;
  }
  case apOffset: {
    QPointer<TfrmPopupAltimeterOffset> f;
    TfrmPopup::ShowPopup(this, PopupOwner, &slot.Posn, f);
    slot.Form = f.data();
    break;
  }
  case apDiag: {
    QPointer<TfrmPopupAltimeterDiagnostic> f;
    TfrmPopup::ShowPopup(this, PopupOwner, &slot.Posn, f);
    slot.Form = f.data();
    break;
  }
  }
}

// Reads positions and enable flags but opens nothing. A popup with no stored entry gets position
// 0,0 and is enabled.
void TConAltimeter::LoadPopupSettings(TRegistryCtrl *reg, const std::string &section) {
  if (!reg) return;
  for (TAltimeterPopup w : kAltimeterSaveOrder) {
    const TPoint p = reg->ReadPoint(section, RegValueName(kAltimeterPopupNames[w].Posn), TPoint{0, 0});
    popups_[w].Posn = QPoint(p.X, p.Y);
    popups_[w].Enable = reg->ReadBool(section, RegValueName(kAltimeterPopupNames[w].Enable), true);
  }
}

// Needs PopupOwner set and the positions loaded beforehand. A popup with no stored state counts as
// closed and is dismissed.
void TConAltimeter::RestorePopups(TRegistryCtrl *reg, const std::string &section) {
  if (!reg) return;
  for (TAltimeterPopup w : {apSetup, apOffset, apDiag})
    SetPopupVisible(w, reg->ReadBool(section, RegValueName(kAltimeterPopupNames[w].Visible), false));
}

void TConAltimeter::SavePopupSettings(TRegistryCtrl *reg, const std::string &section) {
  if (!reg) return;
  for (TAltimeterPopup w : kAltimeterSaveOrder) {
    // Visibility comes from the form itself, so once a popup has been deleted it is saved as
    // closed.
    reg->WriteBool(section, RegValueName(kAltimeterPopupNames[w].Visible), GetPopupVisible(w));
    reg->WriteBool(section, RegValueName(kAltimeterPopupNames[w].Enable), popups_[w].Enable);
    reg->WritePoint(section, RegValueName(kAltimeterPopupNames[w].Posn),
                    TPoint{popups_[w].Posn.x(), popups_[w].Posn.y()});
  }
}
