#pragma once
// The boxes that take a whole number, in every window and dialog.
//
// A plain spin box or masked edit swallows the keys that would take its
// text beyond its limits: the minus of "-5" where the limits cannot go
// below 0 is dropped and 5 is handed on, and "60" typed in 5..50 stays "6".
// These boxes take every key of a whole number instead, and a sign on its
// own as the start of one; a number beyond the limits is never the box's
// value: finishing it (Enter, or leaving the box) brings back the value the
// box had and hands nothing on. A number with a point ("12.5") shows as
// typed and is refused whole the same way, never taken as 125 or 12. A
// typed value is handed on once finished, never keystroke by keystroke
// ("60" must not pass through as "6").

#include <QLineEdit>
#include <QSpinBox>
#include <QString>
#include <QValidator>

// The spin box.
class TIntSpinEdit : public QSpinBox {
  Q_OBJECT

public:
  explicit TIntSpinEdit(QWidget *parent = nullptr);
  QValidator::State validate(QString &input, int &pos) const override;
};

// Makes one with its name, limits and hint.
TIntSpinEdit *NewIntSpin(QWidget *parent, const char *name, int lo, int hi, const QString &hint = QString());

// What a box of limits lo..hi makes of a text: a whole number within them
// is Acceptable; nothing yet, a sign alone, a number with a point or a
// whole number beyond them is Intermediate (still being typed, never
// taken); anything else Invalid.
class TIntTextValidator : public QValidator {
  Q_OBJECT

public:
  TIntTextValidator(int lo, int hi, QObject *parent = nullptr);
  State validate(QString &input, int &pos) const override;
  // A text it refuses gives way to this one (nothing when not given): a
  // grid's delegate fixes the text up this way when Enter ends the edit.
  void fixup(QString &input) const override {
    if (kept_) input = *kept_;
  }
  void SetKeptText(const QString *kept) { kept_ = kept; }
  int Bottom() const { return lo_; }
  int Top() const { return hi_; }

private:
  int lo_, hi_;
  const QString *kept_ = nullptr;
};

// A line edit that takes a whole number (a box without arrows, or the
// editor of a grid cell). Leaving it or pressing Enter with a text that is
// not a number within the limits puts back the text it had before the
// operator typed (in a grid cell too, where the grid takes the Enter).
class TIntEdit : public QLineEdit {
  Q_OBJECT

public:
  TIntEdit(int lo, int hi, QWidget *parent = nullptr);
  // The number shown; false when the text is none within the limits.
  bool Value(int &out) const;

protected:
  void focusOutEvent(QFocusEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;

private:
  void Restore();

  QString kept_;
};
