#pragma once
// TRecordBinder: the table that ties a dialog's controls to the named fields
// of a byte record (heads/controls/RecordField.h). Load copies the record into the
// controls; Store copies the controls back, in the order the bindings were
// made. A configuration dialog builds its controls, lists one binding per
// control and calls Load from LoadControls and Store from StoreControls;
// only what no table can say (derived bytes, rules by head type) stays code.
//
//   binder.Check(chkHasMotor, rec::U8(46))
//       .Choice(cbBoardRev, rec::U8(76))
//       .Number(seV18Node, rec::S16(78).Limits(0, 100).Named("Emulate V18 Node"))
//       .Number(grChan, 0, 1, rec::S16(100));
//
// What each kind of control does:
// - Check (check box, radio button, check cell of a grid): ticked when the
//   field is not 0 (or, inverted, when it is); stores 1 or 0, and a bit
//   field sets or clears its bits.
// - Choice (drop-down list, radio group, pick-list grid cell): the item at
//   (value - First); a value beyond the items shows no item, or the first,
//   last or nearest one as the options say; stores (index + First). With no
//   item chosen the field keeps the value it has: a value the list does not
//   know (a newer firmware's) passes through untouched.
// - Number (spin edit, grid cell, line edit): shows the field's shown value
//   (decimal text in cells and line edits, whole numbers unless the field
//   is floating-point; the field's format if it has one), or "N/A" when
//   the field has none (an Inverse field holding 0, a floating-point field
//   holding no number). A value the operator left as it
//   was loaded is not written again, so values beyond the limits and
//   floating-point values the edit cannot show exactly pass through byte
//   for byte; an edited value is checked against the field (ERecordValue
//   names the field and the limits), or held to them for Clamped fields,
//   which are always written.
// - Serial (line edit): a serial number as the devices write it
//   (heads/controls/SerialText.h: "12345-67" for 1234567); a text that is not one is
//   refused.
// - Derived (label): a figure worked out from the record, shown with its
//   format, or "N/A" when it cannot be worked out (a division by a field
//   that holds 0).
//
// A field marked InLength is left alone, control and bytes, when the
// record's length word does not reach it.
//
// Store stops at the first value that cannot be stored and throws
// ERecordValue; what was stored before it stays in the record, so a caller
// that must change all or nothing stores into a copy (the dialog base
// does).

#include "heads/controls/RecordField.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class TCfgGrid;
class TRadioGroup;

// How a list shows a value that has no item.
enum class TBeyondList : uint8_t { None, First, Last, Nearest };

struct TListOptions {
  // The value of the first item.
  int32_t First = 0;
  TBeyondList Beyond = TBeyondList::None;
};

// What a text that is not a whole number stores: refused, or 0.
enum class TBadText : uint8_t { Refuse, Zero };

// "N/A": what a figure that cannot be worked out shows.
extern const char *const kNotAvailable;

// num / den, or none when den is 0 or the result is not finite.
std::optional<double> Quotient(double num, double den);

class TRecordBinder {
public:
  using TDerivedValue = std::function<std::optional<double>(ByteSpan record)>;
  using TDerivedText = std::function<QString(double value)>;

  TRecordBinder();
  ~TRecordBinder();
  TRecordBinder(const TRecordBinder &) = delete;
  TRecordBinder &operator=(const TRecordBinder &) = delete;

  TRecordBinder &Check(QAbstractButton *box, const TRecordField &field, bool inverted = false);
  // A grid cell made a check cell.
  TRecordBinder &Check(TCfgGrid *grid, int row, int col, const TRecordField &field);
  TRecordBinder &Choice(QComboBox *box, const TRecordField &field, TListOptions options = {});
  TRecordBinder &Choice(TRadioGroup *group, const TRecordField &field, TListOptions options = {});
  // A grid cell with a pick list: the item whose text the cell holds.
  TRecordBinder &Choice(TCfgGrid *grid, int row, int col, const TRecordField &field, TListOptions options = {});
  TRecordBinder &Number(QDoubleSpinBox *edit, const TRecordField &field);
  TRecordBinder &Number(TCfgGrid *grid, int row, int col, const TRecordField &field,
                        TBadText bad = TBadText::Refuse);
  TRecordBinder &Number(QLineEdit *edit, const TRecordField &field, TBadText bad = TBadText::Refuse);
  TRecordBinder &Serial(QLineEdit *edit, const TRecordField &field);
  TRecordBinder &Derived(QLabel *label, TDerivedValue value, TDerivedText text);

  void Load(ByteSpan record);
  void Store(MutableByteSpan record) const;
  int Count() const { return int(bindings_.size()); }

  // One control's binding (RecordBinder.cpp).
  struct Binding;

private:
  TRecordBinder &Add(std::unique_ptr<Binding> b);

  std::vector<std::unique_ptr<Binding>> bindings_;
};
