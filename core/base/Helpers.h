#pragma once
// Shared free routines that keep no state: ranges and window placement.

class QWidget;

// A value inside lo..hi is returned as it is; one outside is brought into
// lo..hi by whole multiples of the range width hi - lo + 1
// (WrapIntoRange(0, 359, -1) is 359, WrapIntoRange(1, 12, 13) is 1).
int WrapIntoRange(int lo, int hi, int value);

// When the widget sticks out of its parent's client area on the right or
// at the bottom, moves it left and up by the overhang. A widget without a
// parent is left alone.
void KeepInsideParent(QWidget *popup);
