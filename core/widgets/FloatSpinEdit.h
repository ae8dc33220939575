#pragma once
// TFloatSpinEdit: the floating-point spin edit of the settings popups. Its
// own limit checking is off: the operator may type any number, and the form
// decides what to do with a value outside MinValue..MaxValue (InLimits).
// The arrows and the Up and Down keys step by Increment and stay within the
// limits. Numbers show in the general notation with "." as the separator.

#include <QDoubleSpinBox>

class TFloatSpinEdit : public QDoubleSpinBox {
  Q_OBJECT
  Q_PROPERTY(double MinValue READ MinValue WRITE SetMinValue)
  Q_PROPERTY(double MaxValue READ MaxValue WRITE SetMaxValue)
  Q_PROPERTY(double Increment READ Increment WRITE SetIncrement)

public:
  // The widest value the edit holds at all.
  static constexpr double kOuterLimit = 1e12;

  explicit TFloatSpinEdit(QWidget *parent = nullptr);

  double MinValue() const { return minValue_; }
  void SetMinValue(double value) { minValue_ = value; }
  double MaxValue() const { return maxValue_; }
  void SetMaxValue(double value) { maxValue_ = value; }
  void SetLimits(double lo, double hi) {
    minValue_ = lo;
    maxValue_ = hi;
  }
  double Increment() const { return singleStep(); }
  void SetIncrement(double value) { setSingleStep(value); }
  // The value lies within MinValue..MaxValue, both included.
  bool InLimits(double v) const { return v >= minValue_ && v <= maxValue_; }

  // Gives the edit a value and shows it, also the value it already holds
  // (a new edit holds 0: given 0, it must still count as given).
  void setValue(double value) {
    given_ = true;
    QDoubleSpinBox::setValue(value);
  }
  // The edit was given a value through setValue (or stepped) since it was
  // made: a popup that fills its edits as it is built keeps what it gave
  // them when it opens (TfrmPopup::Loaded empties only the others).
  bool Given() const { return given_; }

  void stepBy(int steps) override;
  QString textFromValue(double value) const override;
  double valueFromText(const QString &text) const override;
  QValidator::State validate(QString &input, int &pos) const override;
  void fixup(QString &input) const override;

protected:
  StepEnabled stepEnabled() const override;

private:
  double minValue_ = 0;
  double maxValue_ = 100;
  bool given_ = false;
};
