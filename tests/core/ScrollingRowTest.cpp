// The one-line strip that scrolls sideways: as high as its line whether it
// scrolls or not (arrows at its ends, not a bar under it, say there is
// more), over whatever follows it in a window that is laid out while the
// strip's controls change.

#include "core/widgets/ScrollingRow.h"

#include "LayoutCheck.h"
#include "WheelInput.h"
#include "core/widgets/FlowRow.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A window with a strip of buttons over a display that takes the rest.
struct StripWindow {
  QWidget window;
  QWidget *content = nullptr;
  TScrollingRow *row = nullptr;
  QWidget *display = nullptr;

  explicit StripWindow(int buttons, bool hidden = false) {
    auto *layout = new QVBoxLayout(&window);
    content = new QWidget(&window);
    content->setVisible(!hidden);
    // A wrapping row, as the strips it holds are: kept to one line here.
    auto *line = new TFlowRow(content);
    line->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < buttons; ++i) AddButton();
    row = new TScrollingRow(content, &window);
    layout->addWidget(row);
    display = new QWidget(&window);
    display->setMinimumSize(40, 40);
    layout->addWidget(display, 1);
  }
  void AddButton() {
    content->layout()->addWidget(new QPushButton(QStringLiteral("Button %1").arg(content->layout()->count())));
  }
  int LineWidth() const { return content->layout()->sizeHint().width(); }
  int LineHeight() const { return content->layout()->sizeHint().height(); }
  // The posted events (layout requests post more), all handled.
  static void Settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }
  // What the operator sees of the strip and the display below it.
  // The row's place: as high as the line, no more, and over nothing.
  void ExpectPlaced(const char *where) const {
    EXPECT_EQ(row->height(), LineHeight()) << where;
    EXPECT_LT(row->geometry().bottom(), display->geometry().top()) << where;
    EXPECT_EQ(testing_support::LayoutFaults(&window), std::vector<std::string>{}) << where;
  }
  // Placed, and the scroll area settled in it: the whole line's height
  // shows, with no bar; the arrow towards the line's end shows only when
  // the line is wider than the row (and it starts at its start).
  void ExpectWhole(const char *where) const {
    ExpectPlaced(where);
    EXPECT_FALSE(row->horizontalScrollBar()->isVisible()) << where;
    EXPECT_EQ(row->viewport()->height(), LineHeight()) << where;
    EXPECT_EQ(row->EndArrow()->isVisible(), LineWidth() > row->width()) << where;
    EXPECT_FALSE(row->StartArrow()->isVisible()) << where;
  }
};

} // namespace

TEST(ScrollingRow, HoldsItsLineWithArrowsOnlyWhenItScrolls) {
  // Wide and narrow windows, and a strip that grows past a wide window's
  // width after the window is shown and laid out.
  for (const bool narrow : {false, true}) {
    StripWindow w(6);
    const int width = narrow ? w.LineWidth() / 2 : w.LineWidth() + 100;
    w.window.resize(width, 300);
    w.window.show();
    w.Settle();
    w.ExpectWhole(narrow ? "narrow" : "wide");
    if (narrow) {
      // The last button is reached with the end arrow; then only the arrow
      // back shows; the wheel moves the line back and forth too.
      QWidget *last = w.content->layout()->itemAt(5)->widget();
      const auto lastShown = [&] {
        return last->mapTo(w.row->viewport(), last->rect().bottomRight()).x() < w.row->viewport()->width();
      };
      for (int i = 0; i < 10 && w.row->EndArrow()->isVisible(); ++i)
        QTest::mouseClick(w.row->EndArrow(), Qt::LeftButton);
      EXPECT_TRUE(lastShown());
      EXPECT_FALSE(w.row->EndArrow()->isVisible());
      EXPECT_TRUE(w.row->StartArrow()->isVisible());
      const int end = w.row->horizontalScrollBar()->value();
      testing_support::RollWheel(w.row->viewport(), QPoint(4, 4), 2);
      EXPECT_LT(w.row->horizontalScrollBar()->value(), end);
      testing_support::RollWheel(w.row->viewport(), QPoint(4, 4), -2);
      EXPECT_EQ(w.row->horizontalScrollBar()->value(), end);
      continue;
    }
    for (int i = 0; i < 6; ++i) w.AddButton();
    w.Settle();
    ASSERT_GT(w.LineWidth(), w.row->width());
    w.ExpectWhole("grown");
    // Made wide enough again, then narrow: whole in the pass that lays the
    // window out for its new size, not one pass later.
    for (const int width : {w.LineWidth() + 100, w.LineWidth() / 2}) {
      w.window.resize(width, 300);
      w.ExpectPlaced("resized");
      w.Settle();
      w.ExpectWhole("resized, settled");
    }
  }
}

TEST(ScrollingRow, FollowsItsContentsVisibility) {
  // A strip hidden until the window is up (as a layout that shows it only
  // in some modes), in a window wide and narrow.
  for (const bool narrow : {false, true}) {
    const char *where = narrow ? "narrow" : "wide";
    StripWindow w(6, true);
    w.window.resize(narrow ? w.LineWidth() / 2 : w.LineWidth() + 100, 300);
    w.window.show();
    w.Settle();
    EXPECT_FALSE(w.row->isVisible()) << where;
    const int without = w.display->height();
    w.content->setVisible(true);
    w.Settle();
    EXPECT_TRUE(w.row->isVisible()) << where;
    w.ExpectWhole(where);
    w.content->setVisible(false);
    w.Settle();
    EXPECT_FALSE(w.row->isVisible()) << where;
    EXPECT_EQ(w.display->height(), without) << where;
  }
}
