#pragma once
// The boxes that take a decimal number, in every window, popup and dialog.
//
// Every key of a number shows while typing: a sign or a point on its own,
// "-0.", "1e-". A typed number is handed on once finished (Enter, or
// leaving the box), never keystroke by keystroke: "-0.5" must not pass
// through as 0, nor "15" as 1. A negative number is taken as typed where
// the limits allow one.
//
// TFloatSpinEdit is the floating-point spin edit of the settings popups and
// configuration dialogs. It refuses a number beyond its limits itself, as
// the whole-number boxes do: a finished number beyond MinValue..MaxValue (a
// typed minus below a limit of 0 included) brings back the value the box
// had and hands nothing on, so the box never shows a value other than the
// one in force. A number with more decimals than the box holds is refused
// the same way ("12.5" in a box of whole numbers is not 12). Only where the
// form itself answers a value beyond the limits with a word or a value of
// its own (a configuration dialog refuses it at OK, naming the field) is
// the box's own check turned off with SetRefusesBeyondLimits(false). The
// arrows and the Up and Down keys step by Increment and stay within the
// limits. Numbers show in the general notation with "." as the separator.
//
// TFloatEdit is the same for a line edit or a grid cell without arrows.

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QString>
#include <QValidator>
#include <limits>

// What a box of limits lo..hi makes of a decimal text: a number within them
// (with no more decimals than the box holds) is Acceptable; nothing yet, a
// sign or a point alone, a number still being typed ("12.", "1e-") or a
// number beyond them Intermediate (never taken); anything else Invalid.
// value, when given, receives an Acceptable number.
QValidator::State DecimalTextState(const QString &text, double lo, double hi, int decimals = -1,
                                   double *value = nullptr);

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
  // A finished number beyond MinValue..MaxValue is refused whole: the box
  // shows the value it had again and valueChanged carries nothing. On by
  // default; off, any number is handed on for the form to judge (InLimits).
  bool RefusesBeyondLimits() const { return refuses_; }
  void SetRefusesBeyondLimits(bool on) { refuses_ = on; }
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
  bool refuses_ = true;
};

// Makes the box of a window or dialog that hands its value straight on:
// its name, limits (refused beyond them), step, the decimals it holds
// (a number typed with more is refused) and hint.
TFloatSpinEdit *NewFloatSpin(QWidget *parent, const char *name, double lo, double hi, double step, int decimals,
                             const QString &hint = QString());

// DecimalTextState as a validator.
class TFloatTextValidator : public QValidator {
  Q_OBJECT

public:
  TFloatTextValidator(double lo, double hi, QObject *parent = nullptr);
  State validate(QString &input, int &pos) const override;
  // A text it refuses gives way to this one (nothing when not given): a
  // grid's delegate fixes the text up this way when Enter ends the edit.
  void fixup(QString &input) const override {
    if (kept_) input = *kept_;
  }
  void SetKeptText(const QString *kept) { kept_ = kept; }
  double Bottom() const { return lo_; }
  double Top() const { return hi_; }
  void SetLimits(double lo, double hi) {
    lo_ = lo;
    hi_ = hi;
  }

private:
  double lo_, hi_;
  const QString *kept_ = nullptr;
};

// A line edit that takes a decimal number (a box without arrows, or the
// editor of a grid cell). Leaving it or pressing Enter with a text that is
// not a number within the limits puts back the text it had before the
// operator typed (in a grid cell too, where the grid takes the Enter).
class TFloatEdit : public QLineEdit {
  Q_OBJECT

public:
  static constexpr double kNoLimit = std::numeric_limits<double>::infinity();

  TFloatEdit(double lo, double hi, QWidget *parent = nullptr);
  // The limits; a text already shown stays as it is.
  void SetLimits(double lo, double hi);
  // The number shown; false when the text is none within the limits.
  bool Value(double &out) const;
  // The text is still being typed: no number within the limits yet, but
  // one may follow (a sign or point alone, "12e", a number beyond them).
  bool Typing() const;
  // Ends the edit as leaving the box does: a text that is no number within
  // the limits gives way to the one kept.
  void Finish();

protected:
  void focusOutEvent(QFocusEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;

private:
  TFloatTextValidator *validator_;
  QString kept_;
};
