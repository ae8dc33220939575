#include "core/widgets/FloatSpinEdit.h"

#include "core/base/Text.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace {

enum class TTyped { Partial, Number, Invalid };

// What a text is on its way to a number: none yet (empty, a sign or point
// alone, "12e", "1e-"), a number, or something no further key makes one.
TTyped Classify(const QString &text, double &v) {
  const std::string t = Trim(text.toStdString());
  if (t.empty() || t == "-" || t == "+" || t == "." || t == "-." || t == "+.") return TTyped::Partial;
  if (TryStrToFloat(t, v)) return std::isfinite(v) ? TTyped::Number : TTyped::Invalid;
  // A number being typed: "12.", "1e", "1e-".
  std::string head = t;
  while (!head.empty() && std::string_view(".eE+-").find(head.back()) != std::string_view::npos) head.pop_back();
  double h = 0;
  if (head.size() < t.size() && TryStrToFloat(head, h)) return TTyped::Partial;
  return TTyped::Invalid;
}

// v has no more decimals than the box holds.
bool HeldExactly(double v, int decimals) {
  if (decimals < 0) return true;
  const double scaled = v * std::pow(10.0, decimals);
  return std::fabs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, std::fabs(scaled));
}

} // namespace

QValidator::State DecimalTextState(const QString &text, double lo, double hi, int decimals, double *value) {
  double v = 0;
  switch (Classify(text, v)) {
  case TTyped::Partial:
    return QValidator::Intermediate;
  case TTyped::Invalid:
    return QValidator::Invalid;
  case TTyped::Number:
    break;
  }
  // A minus is no part of a number of a box that starts at 0 ("-0" on the
  // way to "-0.5" is not 0).
  const bool minusBelowZero = v == 0 && std::signbit(v) && lo == 0;
  if (v < lo || v > hi || minusBelowZero || !HeldExactly(v, decimals)) return QValidator::Intermediate;
  if (value) *value = v;
  return QValidator::Acceptable;
}

TFloatSpinEdit::TFloatSpinEdit(QWidget *parent) : QDoubleSpinBox(parent) {
  setDecimals(10);
  setRange(-kOuterLimit, kOuterLimit);
  // A typed number is handed on once finished.
  setKeyboardTracking(false);
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

void TFloatSpinEdit::stepBy(int steps) {
  double v = value();
  // From the empty state the first step lands on the nearer limit.
  if (v < minValue_)
    v = minValue_;
  else if (v > maxValue_)
    v = maxValue_;
  else
    v = std::clamp(v + steps * singleStep(), minValue_, maxValue_);
  // Steps of 0.1 must not collect binary fractions.
  v = std::round(v * 1e9) / 1e9;
  setValue(v);
  selectAll();
}

QAbstractSpinBox::StepEnabled TFloatSpinEdit::stepEnabled() const {
  if (isReadOnly()) return StepNone;
  const double v = value();
  StepEnabled e = StepNone;
  // Outside the limits either step brings the value back to the nearer one.
  if (v != maxValue_) e |= StepUpEnabled;
  if (v != minValue_) e |= StepDownEnabled;
  return e;
}

QString TFloatSpinEdit::textFromValue(double value) const { return QString::fromStdString(FloatToStr(value)); }

double TFloatSpinEdit::valueFromText(const QString &text) const {
  double v = 0;
  TryStrToFloat(text.toStdString(), v);
  return v;
}

QValidator::State TFloatSpinEdit::validate(QString &input, int &) const {
  if (!specialValueText().isEmpty() && input == specialValueText()) return QValidator::Acceptable;
  double v = 0;
  // Beyond the widest value no key goes.
  if (Classify(input, v) == TTyped::Number && std::fabs(v) > kOuterLimit) return QValidator::Invalid;
  if (refuses_) return DecimalTextState(input, minValue_, maxValue_, decimals());
  // Even a box that leaves the limits to its form holds no more decimals
  // than it shows: "12.5" in a box of whole numbers must not become 12.
  return DecimalTextState(input, -kOuterLimit, kOuterLimit, decimals());
}

// A text that is no value of the box gives way to the value it had (with
// the keyboard tracking off, the last one finished).
void TFloatSpinEdit::fixup(QString &input) const { input = textFromValue(value()); }

TFloatSpinEdit *NewFloatSpin(QWidget *parent, const char *name, double lo, double hi, double step, int decimals,
                             const QString &hint) {
  auto *spin = new TFloatSpinEdit(parent);
  spin->setObjectName(QString::fromUtf8(name));
  spin->setDecimals(decimals);
  spin->SetLimits(lo, hi);
  spin->SetIncrement(step);
  if (!hint.isEmpty()) spin->setToolTip(hint);
  return spin;
}

TFloatTextValidator::TFloatTextValidator(double lo, double hi, QObject *parent)
    : QValidator(parent), lo_(lo), hi_(hi) {}

QValidator::State TFloatTextValidator::validate(QString &input, int &) const {
  return DecimalTextState(input, lo_, hi_);
}

TFloatEdit::TFloatEdit(double lo, double hi, QWidget *parent)
    : QLineEdit(parent), validator_(new TFloatTextValidator(lo, hi, this)) {
  validator_->SetKeptText(&kept_);
  setValidator(validator_);
  // The text to come back to: what the program put there, or the last
  // number the operator finished.
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (!isModified()) kept_ = text();
  });
  connect(this, &QLineEdit::editingFinished, this, [this] {
    if (hasAcceptableInput()) kept_ = text();
  });
}

void TFloatEdit::SetLimits(double lo, double hi) { validator_->SetLimits(lo, hi); }

bool TFloatEdit::Value(double &out) const {
  return DecimalTextState(text(), validator_->Bottom(), validator_->Top(), -1, &out) == QValidator::Acceptable;
}

bool TFloatEdit::Typing() const {
  return DecimalTextState(text(), validator_->Bottom(), validator_->Top()) == QValidator::Intermediate;
}

void TFloatEdit::Finish() {
  if (!hasAcceptableInput()) setText(kept_);
}

void TFloatEdit::focusOutEvent(QFocusEvent *e) {
  Finish();
  QLineEdit::focusOutEvent(e);
}

void TFloatEdit::keyPressEvent(QKeyEvent *e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) Finish();
  QLineEdit::keyPressEvent(e);
}
