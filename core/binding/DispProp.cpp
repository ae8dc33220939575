/*
 * Links property objects to the callbacks that show them. SetControl unregisters a binding, looks
 * up the named property on the new control, registers with the property object found there and
 * shows its current value; Update is the one path by which a value reaches the callback.
 * TNotifyProp skips the lookup, as it gets its property object when constructed. FormatInteger
 * gives integer bindings their text.
 */
#include "core/binding/DispProp.h"

#include "core/base/Arith.h"
#include "core/binding/PropInfoList.h"
#include "core/base/Text.h"

#include <QMetaProperty>
#include <QVariant>
#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

// Reads a run of decimal digits at fmt[i]; false when there is none.
bool ReadNumber(const std::string &fmt, size_t &i, int &n) {
  if (i >= fmt.size() || !std::isdigit(static_cast<unsigned char>(fmt[i]))) return false;
  n = 0;
  while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i]))) {
    // The cap of 1,048,576 keeps the next multiplication by ten within int, however many digits
    // the format has.
    n = std::min(n * 10 + (fmt[i] - '0'), 1 << 20);
    ++i;
  }
  return true;
}

// Switches the binding from the property object it holds to `found`: a
// binding stays registered with at most one property object.
template <class P> void Rebind(QPointer<P> &held, P *found, TDispProp *disp) {
  // The QPointer reads as null once the property object is destroyed, so a gone one is not called.
  if (held && held != found) held->RemoveDisp(disp);
  held = found;
}

} // namespace

// Accepts %d, %u and %x in either case for a single argument; on false, out may hold the part
// already written.
bool FormatInteger(const std::string &fmt, int32_t value, std::string &out) {
  out.clear();
  int argsLeft = 1;
  size_t i = 0;
  while (i < fmt.size()) {
    const char c = fmt[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i >= fmt.size()) return false;
    if (fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // [index ":"] ["-"] [width] ["." prec] type
    bool indexed = false;
    int n = 0;
    // Leading digits may be an index or a width, and only a colon tells: for "%5d" the 5 is read,
    // given back and read again as the width.
    size_t save = i;
    if (ReadNumber(fmt, i, n) && i < fmt.size() && fmt[i] == ':') {
      if (n != 0) return false; // only argument 0 exists
      indexed = true;
      ++i;
    } else {
      i = save;
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0, prec = -1;
    if (i < fmt.size() && fmt[i] == '*') return false; // the one argument is the value
    ReadNumber(fmt, i, width);
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      if (i < fmt.size() && fmt[i] == '*') return false;
      if (!ReadNumber(fmt, i, prec)) prec = 0;
    }
    if (i >= fmt.size()) return false;
    const char type = char(std::tolower(static_cast<unsigned char>(fmt[i++])));
    // Only a specifier without an index uses up the argument: "%d %d" fails, while "%0:d %0:d"
    // prints the value twice.
    if (!indexed) {
      if (argsLeft == 0) return false;
      --argsLeft;
    }
    std::string digits;
    bool negative = false;
    switch (type) {
    case 'd':
      negative = value < 0;
      // Negated in 64 bits, since the lowest int32_t has no positive counterpart in 32.
      digits = std::to_string(negative ? -int64_t(value) : int64_t(value));
      break;
    case 'u':
      digits = std::to_string(uint32_t(value));
      break;
    case 'x':
      digits = IntToHex(uint32_t(value), 1);
      break;
    default:
      return false; // a format for another kind of argument
    }
    // Zeros go in before the sign and blanks after it: "%6.3d" with -5 grows from 5 to 005, then
    // -005, then gets two blanks in front.
    if (prec > 0 && int(digits.size()) < prec) digits.insert(0, size_t(prec) - digits.size(), '0');
    if (negative) digits.insert(0, 1, '-');
    if (int(digits.size()) < width) {
      if (left)
        digits.append(size_t(width) - digits.size(), ' ');
      else
        digits.insert(0, size_t(width) - digits.size(), ' ');
    }
    out += digits;
  }
  return true;
}

// ---------------------------------------------------------------------------

TDispProp::TDispProp(QObject *owner) : QObject(owner) {}

// Unbinding is left to the derived destructors: by now their prop_ no longer exists.
TDispProp::~TDispProp() = default;

void TDispProp::SetControl(QObject *value) {
  Unbind();
  control_ = value;
  Bind();
  Update();
}

QObject *TDispProp::FindObjectProp(const std::string &name) const {
  if (!control_ || name.empty()) return nullptr;
  const QMetaObject *meta = control_->metaObject();
  const int index = meta->indexOfProperty(name.c_str());
  if (index < 0) return nullptr;
  const QMetaProperty prop = meta->property(index);
  // A missing property gives null, but one that holds no QObject pointer throws; the check is also
  // what permits the cast of the variant's storage below.
  if (!(prop.metaType().flags() & QMetaType::PointerToQObject)) throw EInvalidCast();
  const QVariant value = prop.read(control_);
  return value.isValid() ? *static_cast<QObject *const *>(value.constData()) : nullptr;
}

// ---------------------------------------------------------------------------

TIntDispProp::TIntDispProp(TShowText show, QObject *owner) : TDispProp(owner), show_(std::move(show)) {}

TIntDispProp::~TIntDispProp() { Unbind(); }

void TIntDispProp::Bind() {
  Rebind(prop_, FindProp<TIntProp>(intParam_), this);
  if (prop_) prop_->AddDisp(this);
}

void TIntDispProp::Unbind() {
  if (prop_) prop_->RemoveDisp(this);
}

std::string TIntDispProp::Text() const {
  if (!prop_) return std::string();
  if (dispString_) return prop_->GetText();
  int64_t v = prop_->GetDisplayValue();
  // A scale of 0 means no scaling, and the offset is then left out too. Scale 2 and offset 5 turn
  // 10 into 25.
  if (scale_ != 0) v = Round(double(scale_) * double(v) + double(offset_));
  std::string text;
  const int32_t shown = int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  if (!FormatInteger(format_.empty() ? std::string("%d") : format_, shown, text)) return kConvErr;
  return text;
}

void TIntDispProp::Update() {
  if (prop_ && show_) show_(Text());
}

// ---------------------------------------------------------------------------

TBooDispProp::TBooDispProp(TShowValue show, QObject *owner) : TDispProp(owner), show_(std::move(show)) {}

TBooDispProp::~TBooDispProp() { Unbind(); }

void TBooDispProp::Bind() {
  Rebind(prop_, FindProp<TBooProp>(booParam_), this);
  if (prop_) prop_->AddDisp(this);
}

void TBooDispProp::Unbind() {
  if (prop_) prop_->RemoveDisp(this);
}

void TBooDispProp::Update() {
  if (prop_ && show_) show_(prop_->GetValue());
}

// ---------------------------------------------------------------------------

TBitDispProp::TBitDispProp(TShowBit show, QObject *owner) : TDispProp(owner), show_(std::move(show)) {}

TBitDispProp::~TBitDispProp() { Unbind(); }

void TBitDispProp::Bind() {
  Rebind(prop_, FindProp<TBitProp>(bitParam_), this);
  if (!prop_) return;
  const TPropInfoList sets(prop_, TypeKindSet(tkSet));
  // The bit's name is resolved against the property just bound, and before registering, because
  // Update reads bitNumber_.
  bitNumber_ = TGenBits(sets.SetElementOrdinal("Value", bit_));
  prop_->AddDisp(this);
}

void TBitDispProp::Unbind() {
  if (prop_) prop_->RemoveDisp(this);
}

void TBitDispProp::Update() {
  if (prop_ && show_) show_(bitNumber_, prop_->GetBit(bitNumber_));
}

// ---------------------------------------------------------------------------

TNotifyProp::TNotifyProp(TProp *prop, TNotifyEvent notify, QObject *owner)
    : TDispProp(owner), notify_(std::move(notify)), prop_(prop) {
  if (prop_) prop_->AddDisp(this);
}

TNotifyProp::~TNotifyProp() {
  if (prop_) prop_->RemoveDisp(this);
}

void TNotifyProp::Update() {
  // Passes the binding itself, not a value; the handler has to fetch what it needs.
  if (notify_) notify_(this);
}
