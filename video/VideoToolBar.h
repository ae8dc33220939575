#pragma once
// The column of a video window: no margins, and along its top the tool bar
// with the window's "Setup" key ("Change Settings") first; the window adds
// what else its bar shows to the row. The row wraps onto further lines in a
// window narrower than it, as a tool bar does, so that it never sets the
// window's least width.

#include <functional>

class QToolButton;
class QVBoxLayout;
class QWidget;
class TFlowRow;

struct TVideoToolBar {
  QVBoxLayout *Column = nullptr;
  QWidget *Bar = nullptr;
  TFlowRow *Row = nullptr;
  QToolButton *Setup = nullptr;
};

// A click on the key calls setup.
TVideoToolBar MakeVideoToolBar(QWidget *window, std::function<void()> setup);
