#pragma once
// The main window's application-wide keyboard handler: it sees every key
// press of every window of the program (docked windows, popups, dialogs)
// before the window does, and lets the operator drive the instrument
// windows without giving them the focus.
//
// Letter keys (only with the main window's "UseShortCutKeys" on) step the
// head spin panels of the active application window: gain (A/Z), range
// (D/C), direction (F/V), width (G/B), resolution (J/M), dynamic range
// (S/X) and low threshold (H/N); Ctrl+C clears the navigation charts' unit
// tracks. L marks the vehicle on the first navigation window's chart, +
// and - zoom that chart. F1 and F2 cycle and zoom the docked windows (and
// are consumed), F5 and F6 mark the ordinary or multibeam sonar's position
// on the chart in a vehicle mode, F7 and F8 toggle logging and recording
// when the logger's "YerkF7On" is set. Every other key passes untouched,
// and the keys it acts on still reach their window.
//
// A key typed into a text or number field is the field's: no letter steps
// anything, and L, + and - leave the chart alone. While a modal dialog is
// open no key is a short-cut: every key is the dialog's.
//
// One key press arrives once: the dispatcher takes key presses at the
// window system's window, before they go down to the focused widget.

#include <QObject>

class QKeyEvent;
class TBasicAppForm;
class TDrosnaMainForm;

class TKeyDispatcher : public QObject {
  Q_OBJECT

public:
  // Installs itself on the application; removed with the main window.
  explicit TKeyDispatcher(TDrosnaMainForm &form);
  ~TKeyDispatcher() override;

  // Acts on one key press; true when the key is consumed.
  bool KeyDispatcher(const QKeyEvent &key);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Steps the named spin panel of the window by delta (nothing when the
  // window has no such panel or it is not bound).
  static void Step(TBasicAppForm *form, const char *panel, int delta);
  // The gain and range rule of the vehicle modes.
  void StepSonar(const char *panel, int delta, int active, int ordinary, int multibeam);
  // Letter keys on the active window; false when the key is no letter key.
  void LetterKey(int key, bool ctrl);
  // A text field has the keys.
  static bool TextEntryHasKeys();

  TDrosnaMainForm &form_;
};
