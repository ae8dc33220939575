#pragma once
// In a panel that scrolls, the mouse wheel scrolls the panel. A list, a
// number box or a track bar under the pointer takes the wheel only once the
// operator has clicked (or tabbed) into it: rolling the wheel to scroll past
// it must never change a setting (most of them apply at once). The wheel no
// longer gives such a control the focus, and the focus a window gives its
// first control when it opens does not count. Outside every scrolling area
// (a control that a layout moves onto a display, say) a control takes the
// wheel as usual.

class QWidget;

// Applies the rule to every combo box, spin box and slider (not scroll
// bars) below `area`: a scroll area, a widget inside one, or a whole window
// whose controls move between scrolling and fixed places. Whether a
// control stands in a scrolling area is judged at each turn of the wheel.
// Controls added later are covered when it is called again; a control
// already covered is left as it is.
void KeepWheelForScrolling(QWidget *area);

// The same rule for every such control below `area` wherever it stands,
// in a scrolling area or not: for a window whose lists and track bars lie
// on its displays and tool bar, where a wheel rolled over them (to zoom the
// chart beside them, say) must not command a head. Once the operator has
// clicked into one, the wheel turns it. Controls added later are covered
// when it is called again.
void KeepWheelUntilChosen(QWidget *area);
