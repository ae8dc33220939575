#pragma once
// Windows that open whole on a small screen (1024 x 600 and up).
//
// A window whose controls may need more room than a small screen has puts
// them in a TFitScrollArea, its buttons beside it: the area asks for room
// for all of its controls, so that a screen that has it shows them all
// without a scroll bar, and makes do with less where the screen has not,
// the controls then scrolling while the buttons stay in view.
//
// FitOnScreen then sizes the window to what its layout asks for, no larger
// than the part of the screen that windows may take (frame included), and
// places it over the window it was opened from, whole on that part.

#include <QScrollArea>

class TFitScrollArea : public QScrollArea {
  Q_OBJECT

public:
  // Holds controls (set with setWidget), which take the whole view.
  explicit TFitScrollArea(QWidget *parent = nullptr);
  // Room for all of the controls.
  QSize sizeHint() const override;

protected:
  // Controls that come to need more room (shown, or given longer texts)
  // make the shown window larger, as far as the screen allows.
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QSize lastNeed_; // what the controls needed at their last layout
};

// Sizes a top-level window as said above and centres it over the window
// of opener (or on the screen, without one), moved onto the screen's free
// part.
void FitOnScreen(QWidget *window, const QWidget *opener);
// Sizes a window again after its controls changed (shown or hidden); a
// window on the screen keeps its place, moved in as far as it now
// reaches beyond the screen's free part.
void RefitOnScreen(QWidget *window);
