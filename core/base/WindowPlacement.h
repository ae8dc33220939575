#pragma once
// Keeping windows on the screen (popups inside their parents: KeepInsideParent
// in core/base/Helpers.h). The pure rectangle rules come first; the widget forms
// apply them to real windows.

#include "core/base/Helpers.h"

#include <QRect>
#include <QSize>

class QWidget;

// Width and height are cut to the screen's; a rectangle sticking out beyond
// the right or bottom edge moves left and up by the overhang. One sticking
// out to the left or top is left there.
void KeepRectOnScreen(QRect &rect, QSize screen);
// A rectangle sticking out of `screen` moves in: by the overhang on the right
// and bottom, then by the overhang on the left and top.
QRect MoveRectOntoScreen(QRect rect, QRect screen);

// The same with the primary screen's size.
void KeepRectOnScreen(QRect &rect);
void KeepFormOnScreen(QWidget *form);
