/*
 * Carries a changed value from a node to the bindings that show it. SetValue and SetBit run the
 * node's setter and then Changed, which calls Update on the listed bindings. The list holds plain
 * pointers that it does not own, so a binding has to take itself out with RemoveDisp before it
 * goes, while a property that goes first tells its bindings through Unbound.
 */
#include "core/binding/Prop.h"

#include "core/binding/DispProp.h"

#include <algorithm>

TProp::TProp(QObject *owner) : QObject(owner) {}

// The getters and setters of a derived property are already destroyed when this runs, so an
// Unbound override must not read the value.
TProp::~TProp() {
  UnbindAll();
  disps_.clear();
}

void TProp::AddDisp(TDispProp *disp) {
  if (!disp || std::find(disps_.begin(), disps_.end(), disp) != disps_.end()) return;
  disps_.push_back(disp);
}

void TProp::RemoveDisp(TDispProp *disp) { disps_.erase(std::remove(disps_.begin(), disps_.end(), disp), disps_.end()); }

void TProp::Changed() {
  // A refresh may unbind bindings (a control that goes away, a control that
  // rebinds): each one is called only while it is still in the list.
  const std::vector<TDispProp *> bound = disps_;
  for (TDispProp *disp : bound)
    if (std::find(disps_.begin(), disps_.end(), disp) != disps_.end()) disp->Update();
}

void TProp::UnbindAll() {
  const std::vector<TDispProp *> bound = disps_;
  for (TDispProp *disp : bound)
    if (std::find(disps_.begin(), disps_.end(), disp) != disps_.end()) disp->Unbound();
}

// ---------------------------------------------------------------------------

TIntProp::TIntProp(QObject *owner, TGetter getter, TSetter setter, TGetter displayGetter, TTextGetter textGetter)
    : TProp(owner), getter_(std::move(getter)), setter_(std::move(setter)),
      displayGetter_(displayGetter ? std::move(displayGetter) : getter_), textGetter_(std::move(textGetter)) {}

TIntProp *TIntProp::CreateWithDisplay(QObject *owner, TGetter getter, TSetter setter, TGetter displayGetter) {
  return new TIntProp(owner, std::move(getter), std::move(setter), std::move(displayGetter));
}

// No display getter is passed, so the constructor copies the value getter and controls show the
// plain value.
TIntProp *TIntProp::CreateBasic(QObject *owner, TGetter getter, TSetter setter) {
  return new TIntProp(owner, std::move(getter), std::move(setter));
}

// Changed follows whether or not the setter took the value as given, so bindings refresh even
// after a limited or unchanged value.
void TIntProp::SetValue(int32_t value) {
  if (!setter_) return;
  setter_(value);
  Changed();
}

TBooProp::TBooProp(QObject *owner, TGetter getter, TSetter setter, TTextGetter textGetter)
    : TProp(owner), getter_(std::move(getter)), setter_(std::move(setter)), textGetter_(std::move(textGetter)) {}

TBooProp *TBooProp::CreateWithText(QObject *owner, TGetter getter, TSetter setter, TTextGetter textGetter) {
  return new TBooProp(owner, std::move(getter), std::move(setter), std::move(textGetter));
}

void TBooProp::SetValue(bool value) {
  if (!setter_) return;
  setter_(value);
  Changed();
}

TBitProp::TBitProp(QObject *owner, TGetBit getBit, TSetBit setBit)
    : TProp(owner), getBit_(std::move(getBit)), setBit_(std::move(setBit)) {}

void TBitProp::SetBit(TGenBits bit, bool value) {
  if (!setBit_) return;
  setBit_(bit, value);
  Changed();
}
