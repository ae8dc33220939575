#include "core/widgets/IntEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace {

// A whole number as the operator types one: an optional sign and digits.
bool WholeNumber(const QString &text, int &out) {
  bool ok = false;
  out = text.toInt(&ok);
  return ok;
}

bool SignAlone(const QString &text) { return text == QLatin1String("-") || text == QLatin1String("+"); }

// A number with a point ("12.", "12.5", ".5"): every key of it shows, but
// it is no whole number, so it is never taken; dropping the point would
// make "12.5" into 125.
bool WithPoint(const QString &text) {
  const int point = text.indexOf(QLatin1Char('.'));
  if (point < 0 || text.indexOf(QLatin1Char('.'), point + 1) >= 0) return false;
  int v = 0;
  const QString whole = text.left(point), fraction = text.mid(point + 1);
  const bool wholeOk = whole.isEmpty() || SignAlone(whole) || WholeNumber(whole, v);
  bool digits = true;
  for (QChar c : fraction) digits = digits && c.isDigit();
  return wholeOk && digits;
}

} // namespace

TIntSpinEdit::TIntSpinEdit(QWidget *parent) : QSpinBox(parent) {
  setKeyboardTracking(false);
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

QValidator::State TIntSpinEdit::validate(QString &input, int &pos) const {
  const QValidator::State state = QSpinBox::validate(input, pos);
  if (state != QValidator::Invalid) return state;
  const QString typed = input.trimmed();
  int v = 0;
  return SignAlone(typed) || WholeNumber(typed, v) || WithPoint(typed) ? QValidator::Intermediate : QValidator::Invalid;
}

TIntSpinEdit *NewIntSpin(QWidget *parent, const char *name, int lo, int hi, const QString &hint) {
  auto *spin = new TIntSpinEdit(parent);
  spin->setObjectName(QString::fromUtf8(name));
  spin->setRange(lo, hi);
  if (!hint.isEmpty()) spin->setToolTip(hint);
  return spin;
}

TIntTextValidator::TIntTextValidator(int lo, int hi, QObject *parent) : QValidator(parent), lo_(lo), hi_(hi) {}

QValidator::State TIntTextValidator::validate(QString &input, int &) const {
  const QString typed = input.trimmed();
  if (typed.isEmpty() || SignAlone(typed)) return Intermediate;
  int v = 0;
  if (WithPoint(typed)) return Intermediate;
  if (!WholeNumber(typed, v)) return Invalid;
  return v >= lo_ && v <= hi_ ? Acceptable : Intermediate;
}

TIntEdit::TIntEdit(int lo, int hi, QWidget *parent) : QLineEdit(parent) {
  auto *validator = new TIntTextValidator(lo, hi, this);
  validator->SetKeptText(&kept_);
  setValidator(validator);
  // The text to come back to: what the program put there, or the last
  // number the operator finished.
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (!isModified()) kept_ = text();
  });
  connect(this, &QLineEdit::editingFinished, this, [this] {
    if (hasAcceptableInput()) kept_ = text();
  });
}

bool TIntEdit::Value(int &out) const {
  QString t = text();
  int pos = 0;
  if (validator()->validate(t, pos) != QValidator::Acceptable) return false;
  return WholeNumber(t.trimmed(), out);
}

void TIntEdit::Restore() {
  if (!hasAcceptableInput()) setText(kept_);
}

void TIntEdit::focusOutEvent(QFocusEvent *e) {
  Restore();
  QLineEdit::focusOutEvent(e);
}

void TIntEdit::keyPressEvent(QKeyEvent *e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) Restore();
  QLineEdit::keyPressEvent(e);
}
