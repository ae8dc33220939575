#pragma once
// The tool bar an instrument window puts its head's controls on: a row that
// takes the size of what it shows each time its layout runs, the "Setup"
// button that opens the window's menu, the master lamp, and head spin
// panels bound by property name.

#include <QHBoxLayout>
#include <QWidget>
#include <functional>

class QToolButton;
class THeadSpinPanel;
class TLED;

struct THeadToolbar {
  QWidget *Bar = nullptr;
  QHBoxLayout *Row = nullptr;
  QToolButton *Setup = nullptr;

  // Builds the bar on parent with its "Setup" button (menu: what a click
  // does) and the lamp, which moves onto the bar.
  THeadToolbar(QWidget *parent, TLED *lamp, std::function<void()> menu);
  // A spin panel showing the node's property in the format.
  THeadSpinPanel *Spin(const char *name, const char *hint, const char *param, const char *format);
};
