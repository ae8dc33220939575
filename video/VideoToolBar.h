#pragma once
// The column of a video window: no margins, and along its top the tool bar
// with the window's "Setup" key ("Change Settings") first; the window adds
// what else its bar shows to the row, then the stretch.

#include <functional>

class QHBoxLayout;
class QToolButton;
class QVBoxLayout;
class QWidget;

struct TVideoToolBar {
  QVBoxLayout *Column = nullptr;
  QWidget *Bar = nullptr;
  QHBoxLayout *Row = nullptr;
  QToolButton *Setup = nullptr;
};

// A click on the key calls setup.
TVideoToolBar MakeVideoToolBar(QWidget *window, std::function<void()> setup);
