#include "core/widgets/FloatSpinEdit.h"

#include "core/base/Text.h"

#include <algorithm>
#include <cmath>
#include <string_view>

TFloatSpinEdit::TFloatSpinEdit(QWidget *parent) : QDoubleSpinBox(parent) {
  setDecimals(10);
  setRange(-kOuterLimit, kOuterLimit);
  setKeyboardTracking(true);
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
  const std::string t = Trim(input.toStdString());
  if (!specialValueText().isEmpty() && input == specialValueText()) return QValidator::Acceptable;
  if (t.empty() || t == "-" || t == "+" || t == "." || t == "-.") return QValidator::Intermediate;
  double v = 0;
  if (TryStrToFloat(t, v)) return std::fabs(v) <= kOuterLimit ? QValidator::Acceptable : QValidator::Invalid;
  // A number being typed: "12.", "1e", "1e-".
  std::string head = t;
  while (!head.empty() && std::string_view(".eE+-").find(head.back()) != std::string_view::npos) head.pop_back();
  if (head.size() < t.size() && TryStrToFloat(head, v)) return QValidator::Intermediate;
  return QValidator::Invalid;
}

void TFloatSpinEdit::fixup(QString &input) const { input = textFromValue(value()); }
