#pragma once
// Keeping windows on the screen (popups inside their parents: KeepInsideParent
// in core/base/Helpers.h). The pure rectangle rules come first; the widget forms
// apply them to real windows.

#include "core/base/Helpers.h"

#include <QMargins>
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

// A window's inside rectangle (`client`) moved and cut so that the window
// with its frame round it lies on `screen`: the frame's title bar stays
// where the operator can grab it.
QRect FitFramedOnScreen(QRect client, QMargins frame, QRect screen);

// A dialog's rectangle that its opener wants there, moved in as
// MoveRectOntoScreen moves it: along each direction it stays inside
// `opener` (the opener's window, the part of it on the screen) when it fits
// there, and otherwise on `screen`.
QRect PlaceOverOpener(QRect wanted, QRect opener, QRect screen);

// The same with the primary screen's size.
void KeepRectOnScreen(QRect &rect);
// A window's inside rectangle fitted as FitFramedOnScreen says, with the
// frame the window manager gave the window, onto the primary screen's part
// that windows may take.
QRect FitFormOnScreen(const QWidget *form, QRect client);
void KeepFormOnScreen(QWidget *form);
// Places a top-level dialog before it shows: its top left (the frame's, in
// global coordinates) where the opener wants it, moved in as
// PlaceOverOpener says over the window of `opener` and onto the part of
// that window's screen that windows may take (task bars and panels left
// out). A dialog larger than that part is made smaller, down to its least
// size. The dialog's frame is taken to be as wide as that window's.
void PlaceDialogOver(QWidget *dialog, QPoint wanted, const QWidget *opener);
// The same, centred over the window of `opener`.
void PlaceDialogOver(QWidget *dialog, const QWidget *opener);

// The program's main window when it is shown, else none.
QWidget *ShownMainWindow();
// The window a dialog opened without a parent comes over: the active one,
// else (none active, as between a message box closing and its opener
// taking the focus back) the shown main window.
QWidget *OpenerWindow();
