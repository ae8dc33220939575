#pragma once
// In a panel that scrolls, the mouse wheel scrolls the panel. A list or a
// number box under the pointer takes the wheel only while it has the
// focus: rolling the wheel to scroll past it must never change a setting
// (most of them apply at once). The wheel no longer gives such a box the
// focus; a click or the tab key does.

class QWidget;

// Applies the rule to every combo box and spin box below area (a scroll
// area, or a widget inside one). Boxes added later are covered when it is
// called again; a box already covered is left as it is.
void KeepWheelForScrolling(QWidget *area);
