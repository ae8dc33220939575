#pragma once
// The common behaviour of the instrument popups that edit a plotter or a
// node, in one place:
// - while a popup fills its controls (at creation, on each refresh) its
//   change handlers rest: TPopupFill clears the popup's update guard
//   (ChangesEnabled) for its lifetime and sets it again after;
// - a control hands an operator's edit on only while the guard allows it,
//   and a number only when it lies within the edit's limits (a value typed
//   outside them is refused whole, never half-applied); number edits hand
//   on a typed value when it is finished (Enter or leaving the edit), not
//   on each keystroke, so that "25" never passes through as "2";
// - a refresh does not overwrite an edit the operator is typing into;
// - "Close" closes the popup, which frees itself;
// - the owner (a plot, a node, a window) keeps the popup's place and
//   whether it is open: MakeKeptPopup makes the popup at the owner's kept
//   place, and the place follows every move, also when the popup closes
//   itself; the owner's QPointer empties when it goes.

#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/Popup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <functional>

class TPopupFill {
public:
  explicit TPopupFill(TfrmPopup *popup) : popup_(popup), was_(popup->ChangesEnabled()) {
    popup_->SetChangesEnabled(false);
  }
  ~TPopupFill() { popup_->SetChangesEnabled(was_); }
  TPopupFill(const TPopupFill &) = delete;
  TPopupFill &operator=(const TPopupFill &) = delete;

private:
  TfrmPopup *popup_;
  bool was_;
};

namespace popupedit {

// apply(value) for each operator edit within the edit's limits (MinValue ..
// MaxValue, both included).
void OnEdit(TfrmPopup *popup, TFloatSpinEdit *edit, std::function<void(double)> apply);
// As above; a value outside the limits calls refused(value) instead (a form
// that sets the edit back to the violated limit, or takes 0 for a negative
// value): the edit hands such values on rather than refusing them itself.
// When refused leaves the edit showing the refused value, the edit shows
// again what it showed before the operator's edit.
void OnEdit(TfrmPopup *popup, TFloatSpinEdit *edit, std::function<void(double)> apply,
            std::function<void(double)> refused);
void OnEdit(TfrmPopup *popup, QSpinBox *edit, std::function<void(int)> apply);
// A click of the operator (not a programmatic check).
void OnEdit(TfrmPopup *popup, QCheckBox *box, std::function<void(bool)> apply);
// The operator's choice of an item (not a programmatic one).
void OnEdit(TfrmPopup *popup, QComboBox *box, std::function<void(int)> apply);

// Shows a value unless the operator is typing into the edit.
void Show(QDoubleSpinBox *edit, double value);
void Show(QSpinBox *edit, int value);

// A "Close" button (named btnOK) that closes the popup.
QPushButton *CloseButton(TfrmPopup *popup, QWidget *parent);

} // namespace popupedit

// Makes a popup of class T for data inside owner, not yet shown, at *pos
// (the owner's kept place, which then follows every move of the popup).
// Null, after the error shows, when data is of the wrong class.
template <class T> T *MakeKeptPopup(QObject *data, QWidget *owner, QPoint *pos) {
  QPointer<T> form;
  return TfrmPopup::ShowPopup<T>(data, owner, pos, form, false);
}
