#pragma once
// The tool bar a head's window puts its controls on: a row that is as wide
// as what it shows and wraps onto further lines in a narrower window, the
// "Setup" button that opens the window's menu, the master lamp, and head
// panels bound by property name.

#include "core/widgets/FlowRow.h"

#include <QWidget>
#include <functional>

class QToolButton;
class THeadBooImgPanel;
class THeadSpinPanel;
class TLED;

struct THeadToolbar {
  QWidget *Bar = nullptr;
  TFlowRow *Row = nullptr;
  QToolButton *Setup = nullptr;

  // Builds the bar on parent with its "Setup" button (menu: what a click
  // does) and the lamp, which moves onto the bar.
  THeadToolbar(QWidget *parent, TLED *lamp, std::function<void()> menu);
  // A spin panel showing the node's property in the format.
  THeadSpinPanel *Spin(const char *name, const char *hint, const char *param, const char *format);
  // The frequency toggle ("bpFrequency"), bound to the node's "Frequency".
  THeadBooImgPanel *Frequency();
  // A further button that opens the menu, added at the end of the row.
  QToolButton *MenuButton(const char *name, const char *caption);
  // Places a window's bar at its top left, as wide as its controls but no
  // wider than the window, wrapped to that width; the height it takes.
  static int Place(QWidget *bar, int windowWidth);

private:
  std::function<void()> menu_;
};
