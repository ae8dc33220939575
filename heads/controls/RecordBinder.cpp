/*
 * Keeps one small object per bound control, which moves a field's value between the byte record
 * and that control. The building calls wrap a control in the kind of binding that suits it, and
 * Load and Store then walk the list, passing over a field the record's length does not reach.
 * Bindings for numbers and serials remember what the control held right after Load, and Store
 * compares with that to tell an edit from an untouched value. Store must therefore get a record
 * that still holds the loaded bytes, because an untouched control may write nothing. The bindings
 * hold bare pointers to the controls, which must live as long as Load or Store may be called.
 */
#include "heads/controls/RecordBinder.h"

#include "core/base/GccWarnings.h"
#include "core/base/Text.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgGrid.h"
#include "heads/controls/RadioGroup.h"
#include "heads/controls/SerialText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

const char *const kNotAvailable = "N/A";

// A den that is not a number passes the first test but makes the quotient not finite, so the
// second one catches it, as it does an overflow such as 1e308 / 1e-10.
std::optional<double> Quotient(double num, double den) {
  if (den == 0) return std::nullopt;
  const double q = num / den;
  if (!std::isfinite(q)) return std::nullopt;
  return q;
}

// One control's tie to its field. The binding owns the name and points field.Name at its own copy,
// so a name built on the fly outlives the call that made it. A copied Binding would still point at
// the first one's string, so bindings are held by pointer and not copied.
struct TRecordBinder::Binding {
  explicit Binding(const TRecordField &f, std::string n) : field(f), name(std::move(n)) { field.Name = name.c_str(); }
  virtual ~Binding() = default;
  virtual void Load(ByteSpan record) = 0;
  virtual void Store(MutableByteSpan record) const = 0;

  TRecordField field;
  std::string name;
};

namespace {

using Binding = TRecordBinder::Binding;

// The name that error messages put before a bad value: the field's own if it has one, else the
// control's object name, which must be set before the binding is made.
std::string NameOf(const TRecordField &f, const QObject *control) {
  if (f.Name && *f.Name) return f.Name;
  return control ? control->objectName().toStdString() : std::string();
}

// Its sums of strings trip a false GCC 12 warning (core/base/GccWarnings.h).
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN
std::string CellName(const TRecordField &f, const TCfgGrid *grid, int row, int col) {
  if (f.Name && *f.Name) return f.Name;
  const QTableWidgetItem *head = grid->horizontalHeaderItem(col);
  // An unnamed cell is called after its row and column: "Gain" in column 0 under the heading
  // "Value" gives "Gain Value". The texts are read when the binding is made, so the grid's labels
  // must be filled in first.
  std::string n = grid->Cell(row, 0).toStdString();
  if (head) n += (n.empty() ? "" : " ") + head->text().toStdString();
  return n;
}
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END

// A whole number in a text (an optional sign and digits, blanks around).
bool TextToWhole(const QString &text, double &out) {
  const std::string t = Trim(text.toStdString());
  if (t.empty()) return false;
  // A sign alone is no number, so "-" is refused here. The digit test below then turns away "1.5"
  // and "1e3" before the conversion, which also serves floating-point fields.
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size()) return false;
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return false;
  return TryStrToFloat(t, out);
}

QString WholeText(double v) { return QString::fromStdString(FloatToStr(v)); }

class CheckBinding : public Binding {
public:
  CheckBinding(QAbstractButton *box, const TRecordField &f, bool inverted)
      : Binding(f, NameOf(f, box)), box_(box), inverted_(inverted) {}
  // Comparing with inverted_ flips the result: an inverted box over a field holding 0 gives false
  // != true and is ticked.
  void Load(ByteSpan r) override { box_->setChecked((field.ReadRaw(r) != 0) != inverted_); }
  void Store(MutableByteSpan r) const override {
    const bool set = box_->isChecked() != inverted_;
    // A bit field gets all its bits set: mask 0x0C has the highest raw value 3, which fills both
    // bits. A field without a mask gets 1, whatever other value had ticked the box.
    field.WriteRaw(r, set ? (field.Mask ? field.RawMax() : 1) : 0);
  }

private:
  QAbstractButton *box_;
  bool inverted_;
};

// A check cell of a grid: as a check box.
class CellCheckBinding : public Binding {
public:
  CellCheckBinding(TCfgGrid *grid, int row, int col, const TRecordField &f)
      : Binding(f, CellName(f, grid, row, col)), grid_(grid), row_(row), col_(col) {}
  void Load(ByteSpan r) override { grid_->SetChecked(row_, col_, field.ReadRaw(r) != 0); }
  void Store(MutableByteSpan r) const override {
    const bool set = grid_->Checked(row_, col_);
    field.WriteRaw(r, set ? (field.Mask ? field.RawMax() : 1) : 0);
  }

private:
  TCfgGrid *grid_;
  int row_, col_;
};

// What a list control offers the list binding.
struct ListAccess {
  std::function<int()> count;
  std::function<int()> get;
  std::function<void(int)> set;
};

// Works on positions in a list through three functions, so the drop-down list, the radio group and
// the pick-list cell share the same rules for values beyond the items.
class ChoiceBinding : public Binding {
public:
  ChoiceBinding(ListAccess list, const TRecordField &f, std::string name, TListOptions o)
      : Binding(f, std::move(name)), list_(std::move(list)), options_(o) {}
  void Load(ByteSpan r) override {
    // The index stays a double until it is known to lie in the list, so a large unsigned value
    // cannot wrap. With First = 1 a raw 3 picks item 2, while a raw 0 gives -1 and falls to the
    // Beyond rule. In an empty list last is -1 and nothing is chosen.
    const double index = field.ReadRaw(r) - options_.First;
    const int last = list_.count() - 1;
    int chosen = -1;
    if (index >= 0 && index <= last)
      chosen = int(index);
    else if (last >= 0)
      switch (options_.Beyond) {
      case TBeyondList::None: break;
      case TBeyondList::First: chosen = 0; break;
      case TBeyondList::Last: chosen = last; break;
      case TBeyondList::Nearest: chosen = index < 0 ? 0 : last; break;
      }
    // An item put in for an unknown value counts as chosen, so the next Store writes that item's
    // value; only None keeps the unknown value in the record.
    list_.set(chosen);
  }
  void Store(MutableByteSpan r) const override {
    const int index = list_.get();
    if (index < 0) return; // nothing chosen: the value stays as it came
    // ToRaw runs before WriteRaw and throws on a value outside the field's limits, so a refused
    // choice changes no byte.
    field.WriteRaw(r, field.ToRaw(double(index) + options_.First));
  }

private:
  ListAccess list_;
  TListOptions options_;
};

class SpinBinding : public Binding {
public:
  SpinBinding(QDoubleSpinBox *edit, const TRecordField &f) : Binding(f, NameOf(f, edit)), edit_(edit) {}
  void Load(ByteSpan r) override {
    const double v = field.Read(r);
    available_ = std::isfinite(v);
    // A value that cannot be shown reads "N/A" (the edit's lowest value
    // with its special text) until the operator types one.
    edit_->setSpecialValueText(available_ ? QString() : QString(kNotAvailable));
    // Qt shows the special text exactly when the edit stands at its minimum, hence the minimum
    // here. An empty special text switches this off, so a real value equal to the minimum is shown
    // as a number.
    edit_->setValue(available_ ? v : edit_->minimum());
    // Read back from the edit and not taken from v, because the edit rounds to its decimals and
    // keeps to its range: 1.23456 in an edit with two decimals becomes 1.23, and comparing with v
    // would take that for an edit.
    loaded_ = edit_->value();
  }
  void Store(MutableByteSpan r) const override {
    const double v = edit_->value();
    // A clamped field is written even when untouched, to bring a loaded value within its limits.
    // One that showed "N/A" is not, or the edit's minimum would be stored as if typed.
    if (v == loaded_ && !(field.Clamp && available_)) return; // as loaded: the bytes stay
    field.Write(r, v);
  }

private:
  QDoubleSpinBox *edit_;
  double loaded_ = 0;
  bool available_ = true;
};

// A number shown as text, in a grid cell or a line edit: whole numbers, or
// for floating-point fields any number; the field's format, if any, shows it.
class TextBinding : public Binding {
public:
  TextBinding(std::function<QString()> get, std::function<void(const QString &)> set, const TRecordField &f,
              std::string name, TBadText bad)
      : Binding(f, std::move(name)), get_(std::move(get)), set_(std::move(set)), bad_(bad) {}
  void Load(ByteSpan r) override {
    // A field's format receives one double through asprintf, so it needs exactly one
    // floating-point conversion, such as "%.2f"; "%d" would misread the argument.
    const double v = field.Read(r);
    if (!std::isfinite(v))
      set_(kNotAvailable);
    else
      set_(field.Format ? QString::asprintf(field.Format, v) : WholeText(v));
    loaded_ = get_();
  }
  void Store(MutableByteSpan r) const override {
    const QString text = get_();
    // The comparison is on the text, so a value whose format hides digits keeps them: 1.23456
    // shown as "1.23" is not cut to 1.23 unless the text changes.
    if (text == loaded_ && !field.Clamp) return; // as loaded: the bytes stay
    double v = 0;
    const bool ok = field.IsFloat() ? TryStrToFloat(Trim(text.toStdString()), v) : TextToWhole(text, v);
    if (!ok) {
      if (bad_ == TBadText::Refuse)
        throw ERecordValue(field.Prefix() + "'" + text.toStdString() + "' is not a valid " +
                           (field.IsFloat() ? "number" : "integer value"));
      // The zero then goes through Write like a typed 0, so the field's limits still apply to it.
      v = 0;
    }
    field.Write(r, v);
  }

private:
  std::function<QString()> get_;
  std::function<void(const QString &)> set_;
  TBadText bad_;
  QString loaded_;
};

// A serial number in a line edit, as the devices' serial numbers are written.
class SerialBinding : public Binding {
public:
  SerialBinding(QLineEdit *edit, const TRecordField &f) : Binding(f, NameOf(f, edit)), edit_(edit) {}
  void Load(ByteSpan r) override {
    edit_->setText(SerialToText(uint32_t(field.ReadRaw(r))));
    loaded_ = edit_->text();
  }
  void Store(MutableByteSpan r) const override {
    const QString text = edit_->text();
    if (text == loaded_) return; // as loaded: the bytes stay
    const std::optional<uint32_t> v = TextToSerial(text);
    if (!v) throw ERecordValue(field.Prefix() + "'" + text.toStdString() + "' is not a valid serial number");
    // A double holds each 32-bit number exactly, so the serial loses no digit on the way.
    field.Write(r, double(*v));
  }

private:
  QLineEdit *edit_;
  QString loaded_;
};

// Shows a figure computed from the whole record. It has no field of its own, gives the base an
// empty one and writes nothing back.
class DerivedBinding : public Binding {
public:
  DerivedBinding(QLabel *label, TRecordBinder::TDerivedValue value, TRecordBinder::TDerivedText text)
      : Binding(TRecordField{}, NameOf({}, label)), label_(label), value_(std::move(value)), text_(std::move(text)) {}
  void Load(ByteSpan r) override {
    // A missing function, an empty result and a result that is not finite all end in "N/A".
    const std::optional<double> v = value_ ? value_(r) : std::nullopt;
    label_->setText(v && std::isfinite(*v) && text_ ? text_(*v) : QString(kNotAvailable));
  }
  void Store(MutableByteSpan) const override {}

private:
  QLabel *label_;
  TRecordBinder::TDerivedValue value_;
  TRecordBinder::TDerivedText text_;
};

} // namespace

// Both are defined here, where Binding is a complete type; the header only declares it, and the
// unique_ptr members need the full type to delete a binding.
TRecordBinder::TRecordBinder() = default;
TRecordBinder::~TRecordBinder() = default;

// Takes ownership and returns the binder, so calls can be chained. Where two bindings cover the
// same bytes, the later one is stored last and wins.
TRecordBinder &TRecordBinder::Add(std::unique_ptr<Binding> b) {
  bindings_.push_back(std::move(b));
  return *this;
}

TRecordBinder &TRecordBinder::Check(QAbstractButton *box, const TRecordField &field, bool inverted) {
  return Add(std::make_unique<CheckBinding>(box, field, inverted));
}

TRecordBinder &TRecordBinder::Check(TCfgGrid *grid, int row, int col, const TRecordField &field) {
  grid->SetCheckCell(row, col);
  return Add(std::make_unique<CellCheckBinding>(grid, row, col, field));
}

TRecordBinder &TRecordBinder::Choice(QComboBox *box, const TRecordField &field, TListOptions options) {
  // The item count is asked for at each Load, so the list may be filled after the binding is made
  // but must be filled before Load.
  ListAccess a{[box] { return box->count(); }, [box] { return box->currentIndex(); },
               [box](int i) { box->setCurrentIndex(i); }};
  return Add(std::make_unique<ChoiceBinding>(std::move(a), field, NameOf(field, box), options));
}

TRecordBinder &TRecordBinder::Choice(TRadioGroup *group, const TRecordField &field, TListOptions options) {
  ListAccess a{[group] { return group->Count(); }, [group] { return group->ItemIndex(); },
               [group](int i) { group->SetItemIndex(i); }};
  return Add(std::make_unique<ChoiceBinding>(std::move(a), field, NameOf(field, group), options));
}

TRecordBinder &TRecordBinder::Choice(TCfgGrid *grid, int row, int col, const TRecordField &field,
                                     TListOptions options) {
  // The cell holds only text, so the index is found by looking that text up in the pick list: of
  // equal items the first counts, and a text not in the list gives -1, which leaves the field as
  // it is.
  ListAccess a{[=] { return int(grid->PickList(row, col).size()); },
               [=] { return int(grid->PickList(row, col).indexOf(grid->Cell(row, col))); },
               [=](int i) {
                 const QStringList items = grid->PickList(row, col);
                 grid->SetCell(row, col, i >= 0 && i < items.size() ? items[i] : QString());
               }};
  return Add(std::make_unique<ChoiceBinding>(std::move(a), field, CellName(field, grid, row, col), options));
}

// A plain QDoubleSpinBox keeps the range it was given; only a TFloatSpinEdit takes over the
// field's limits.
TRecordBinder &TRecordBinder::Number(QDoubleSpinBox *edit, const TRecordField &field) {
  // The field's limits are the edit's: its arrows stay within them.
  if (auto *f = qobject_cast<TFloatSpinEdit *>(edit)) f->SetLimits(field.ShownMin(), field.ShownMax());
  return Add(std::make_unique<SpinBinding>(edit, field));
}

TRecordBinder &TRecordBinder::Number(TCfgGrid *grid, int row, int col, const TRecordField &field, TBadText bad) {
  if (field.IsFloat()) grid->SetRealCell(row, col);
  return Add(std::make_unique<TextBinding>([=] { return grid->Cell(row, col); },
                                           [=](const QString &t) { grid->SetCell(row, col, t); }, field,
                                           CellName(field, grid, row, col), bad));
}

TRecordBinder &TRecordBinder::Number(QLineEdit *edit, const TRecordField &field, TBadText bad) {
  return Add(std::make_unique<TextBinding>([edit] { return edit->text(); },
                                           [edit](const QString &t) { edit->setText(t); }, field,
                                           NameOf(field, edit), bad));
}

TRecordBinder &TRecordBinder::Serial(QLineEdit *edit, const TRecordField &field) {
  return Add(std::make_unique<SerialBinding>(edit, field));
}

TRecordBinder &TRecordBinder::Derived(QLabel *label, TDerivedValue value, TDerivedText text) {
  return Add(std::make_unique<DerivedBinding>(label, std::move(value), std::move(text)));
}

void TRecordBinder::Load(ByteSpan record) {
  for (auto &b : bindings_)
    if (b->field.Present(record)) b->Load(record);
}

// Presence is tested again on the record given here, by its own length word, and not remembered
// from Load.
void TRecordBinder::Store(MutableByteSpan record) const {
  for (const auto &b : bindings_)
    if (b->field.Present(record)) b->Store(record);
}
