#pragma once
// TfrmPopup: the base of every popup settings window. A popup is opened by
// one call, ShowPopup, with its owner widget and the object it edits (in
// practice a node); it opens where the operator last left it, snaps to its
// parent's edges, rolls up to its caption on a double click of the caption,
// frees itself when closed, and the owner's QPointer to it empties itself.
//
// A popup opens where no other popup of its parent is (the nearest free
// place to the remembered one; with none free, the place that leaves every
// caption in view, the popups' below it and its own under the panels over
// its window, and is least covered by popups and panels) and inside its
// parent; in a parent too small to hold it, it shows what fits and scrolls
// the rest. A popup a window opens again as it reads its settings (one left
// open) goes back where the operator left it, moved only as far as it takes
// to lie inside its parent.
//
// Its place is the one chosen for it (where it opened, where the operator
// or its owner moved it). A parent smaller than that place allows moves it
// in without changing the place: the remembered position keeps the place,
// and the popup goes back to it once the parent has room again.
//
// A descendant's constructor takes (owner, data), takes its node from data
// with PopupData<T>() and builds its controls into Client(); it fills them
// from the node with ChangesEnabled() false, so that its change handlers
// act only on the operator's edits.

#include "core/widgets/ChildForm.h"

#include <QPoint>
#include <QPointer>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

class QSpinBox;

// The data object as the class a popup expects: none stays none, any other
// class throws EInvalidCast.
template <class T> T *PopupData(QObject *data) {
  if (!data) return nullptr;
  T *typed = dynamic_cast<T *>(data);
  if (!typed) throw EInvalidCast();
  return typed;
}

class TfrmPopup : public TfrmChildForm {
  Q_OBJECT

public:
  static constexpr int kSnapDistance = 20;
  static constexpr int kRollStep = 80;
  static constexpr int kRolledUpWidth = 100;

  // The base ignores data; descendants take their node from it.
  TfrmPopup(QWidget *owner, QObject *data);
  ~TfrmPopup() override;

  // Opens a popup of class T for data inside owner: placed at *posRef,
  // which then follows every move, and held in form, which empties itself
  // when the popup goes. Data of the wrong class shows the error and opens
  // nothing. Owners toggle their popup with: open only while form is empty,
  // close with form->Release().
  template <class T>
  static T *ShowPopup(QObject *data, QWidget *owner, QPoint *posRef, QPointer<T> &form, bool show = true) {
    static_assert(std::is_base_of_v<TfrmPopup, T>, "ShowPopup opens popups");
    T *popup = nullptr;
    try {
      popup = new T(owner, data);
    } catch (const EInvalidCast &e) {
      ReportError(e.what());
      return nullptr;
    }
    form = popup;
    popup->Opened(posRef, show);
    return popup;
  }

  // Moves the popup's top left to pos, keeping its size.
  void PlaceAt(const QPoint &pos);
  // Keeps the popup to a part of its parent (a main window's docking site,
  // not its menus and tool bar): snapping, keeping inside and free places
  // take that part; the popup moves into it now. An empty area is the
  // whole parent, or the part the parent (or the nearest window around it)
  // offers its popups in its property "PopupArea" (a window below its tool
  // bar). Clear of tool bars, the place it moves to also leaves free the
  // tool bar of every window inside the parent that offers its popups the
  // part below its bar: a popup over several windows keeps to the rule
  // each window's own popups keep.
  void KeepWithin(const QRect &area, bool clearOfToolBars = false);
  QRect Area() const;
  // Frees the popup once control returns to the event loop.
  void Release();
  // Closes an owner's popup: hidden at once (so that it no longer counts as
  // showing), freed later, and form emptied.
  template <class T> static void Dismiss(QPointer<T> &form) {
    if (!form) return;
    form->hide();
    form->Release();
    form = nullptr;
  }

  // The name of the property a window sets while it reads its settings:
  // a popup opened under it then is put back where it was left.
  static constexpr const char *kRestoringProperty = "RestoringPopups";

  // The operator dragged the popup by its caption (each move of the drag):
  // its place is now the operator's choice.
  std::function<void(TfrmPopup *)> OnDragged;

  bool ChangesEnabled() const { return changesEnabled_; }
  void SetChangesEnabled(bool value) { changesEnabled_ = value; }
  bool RollUpEnabled() const { return rollUpEnabled_; }
  void SetRollUpEnabled(bool value) { rollUpEnabled_ = value; }
  bool RolledUp() const { return rolledUp_; }
  // Rolls up to the caption bar (client 100 x 0) or back down to the
  // designed size, in steps of 80 pixels drawn one by one.
  void SetRolledUp(bool value);

  // The designed client size, taken once the descendant's constructor has
  // built the form.
  int SavedClientWidth() const { return savedClientWidth_; }
  int SavedClientHeight() const { return savedClientHeight_; }
  QPoint *PosRef() const { return posRef_; }
  // Where the popup is to be: its place, which a parent too small for it
  // has moved it away from for now.
  QPoint Place() const { return place_.value_or(pos()); }
  // The same for any widget an owner holds as its popup (its position
  // when it is no TfrmPopup).
  static QPoint PlaceOf(const QWidget *popup);
  // Whether a parent too small for the popup makes it scroll (on by
  // default; a popup the operator sizes keeps the size given).
  void SetFitsParent(bool value) { fitsParent_ = value; }

  // Writes a value the popup holds into one of its whole-number boxes: an
  // emptied box shows it, also when it is the one below the minimum, and a
  // value below the box's range (a record's 0 in a box from 1) shows as it
  // stands rather than raised to the minimum, until the operator steps into
  // the range.
  static void ShowSpinValue(QSpinBox *spin, int value);

protected:
  // After construction: records the designed client size and empties the
  // spin edits (each shows blank below its minimum until given a value);
  // a decimal edit the popup's construction gave a value keeps it.
  virtual void Loaded();
  // Snaps to the parent's edges and stores the position in *PosRef.
  void MoveHandler();

  void NCDoubleClick(int hitTest) override;
  void moveEvent(QMoveEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  void Opened(QPoint *posRef, bool show);
  QPoint FreePlace(QPoint wanted, bool clearOfToolBars = false) const;
  // The part of the parent the popup keeps to (given, or offered by the
  // parent); empty for the whole parent.
  QRect KeptArea() const;
  void ResetSpinEdits();
  void RollStep(int w, int h);
  static void ReportError(const char *text);
  // Whether the popup's window is reading its settings (the popups it
  // opens now were left open).
  bool WindowRestoring() const;
  // Moves the popup towards its place, as far as its parent allows.
  void FitToPlace();

  bool changesEnabled_ = true;
  bool inMove_ = false;
  int savedClientHeight_ = 0;
  int savedClientWidth_ = 0;
  bool rollUpEnabled_ = true;
  bool fitsParent_ = true;
  bool rolledUp_ = false;
  QPoint *posRef_ = nullptr;
  QRect keepArea_;
  // The place chosen for the popup; none until it is placed.
  std::optional<QPoint> place_;
  bool restored_ = false;   // opened again as it was left
  bool shownBefore_ = false;
  bool fitting_ = false;    // its own move into a smaller parent
};
