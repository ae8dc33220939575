#pragma once
// The expand and cycle keys of an application window's tool bar: on-screen
// twins of the hand controller's F2 and F1 keys, for an application of more
// than one window. A click passes the key's control code to the window's
// HandleControlKey, as the hand controller's key would.

#include <QString>
#include <initializer_list>

class QWidget;
class TBasicAppForm;

struct TYerkKey {
  const char *Name;    // the button's object name
  const char *Caption; // its text
  const char *Hint;    // its tool tip; empty: none
  char Code;           // the control code it passes
};

// The two keys as the windows' tool bars show them (F2 expands the window
// to the whole application area, F1 cycles to the next window).
inline constexpr TYerkKey kYerkExpandKey{"ExpandBitBtn", "F2", "Expand Application", 9};
inline constexpr TYerkKey kYerkCycleKey{"CycleBitBtn", "F1", "Cycle Application", 10};

// A row of the keys, in the order given, on a new panel of that object name
// (a child of parent, unplaced). Before a key passes its code, focusTo (when
// given and shown) takes the focus, so that the keys the operator presses
// next reach the shell rather than an edit of the window.
QWidget *MakeYerkKeyPanel(TBasicAppForm *form, QWidget *parent, const QString &name,
                          std::initializer_list<TYerkKey> keys, QWidget *focusTo = nullptr);
