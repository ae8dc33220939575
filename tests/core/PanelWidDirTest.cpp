/*
 * Checks the sector display, the see-through panel and the integer wrapping helper by their
 * visible results. The pie is 25 x 25 with its centre at (12, 12), and chosen points up, right,
 * down and left of it tell which part is filled. The bearing line tests take a picture between
 * moves, so they cover the removal of the old line as well as the drawing of the new one.
 */
#include "core/widgets/PanelWidDir.h"
#include "core/base/Helpers.h"
#include "core/widgets/TransparentPanel.h"

#include "WidgetTestUtil.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace widget_test;

namespace {

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlack = qRgb(0, 0, 0);

// Which of the four points 8 pixels out from the centre of a 25 x 25 pie
// are inside the sector: up, right, down, left.
std::string Quadrants(TPanelWidDir &pie) {
  const QImage pic = Picture(&pie);
  std::string s;
  // Only the exact fill red counts as inside; edge, face and bearing line colours all read as a
  // dot.
  for (QPoint p : {QPoint(12, 4), QPoint(20, 12), QPoint(12, 20), QPoint(4, 12)}) s += pic.pixel(p) == kRed ? '#' : '.';
  return s;
}

} // namespace

// The sector is centred on its direction, with 0 up and 90 right. Width 90 at 0 spans 45 degrees
// to each side and holds only the upper point; width 200 spans 100 and takes in right and left
// too. An offset turns the other way: 90 moves the sector from up to left.
TEST(PanelWidDir, DrawsTheSectorByWidthDirectionOffsetAndFlip) {
  struct Case {
    int width, direction, offset;
    bool flipped;
    std::string shown; // up, right, down, left
  } cases[] = {
      {90, 0, 0, false, "#..."},  {90, 0, 0, true, "..#."},   {90, 90, 0, false, ".#.."}, {90, 270, 0, false, "...#"},
      {90, 0, 90, false, "...#"}, {200, 0, 0, false, "##.#"}, {360, 0, 0, false, "####"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.direction << " " << c.offset << " " << c.flipped);
    // A fresh pie for each case, so no offset or flip carries over.
    TPanelWidDir pie;
    EXPECT_EQ(pie.size(), QSize(25, 25));
    pie.SetDirOffset(c.offset);
    pie.SetFlipped(c.flipped);
    pie.SetSector(c.width, c.direction);
    EXPECT_EQ(Quadrants(pie), c.shown);
  }
}

TEST(PanelWidDir, SetSectorLimitsWrapsAndTellsChangesOnly) {
  TPanelWidDir pie;
  int changed = 0;
  pie.OnChanged = [&](QObject *) { ++changed; };
  // The width is limited and the direction wrapped: 400 becomes 360, and 365 becomes 5.
  pie.SetSector(400, 365);
  EXPECT_EQ(pie.SectorWidth(), 360);
  EXPECT_EQ(pie.Direction(), 5);
  EXPECT_EQ(Quadrants(pie), "####") << "a full ellipse";
  // These equal the values kept after limiting, so nothing has changed and OnChanged stays silent.
  pie.SetSector(360, 5);
  EXPECT_EQ(changed, 1);
  pie.SetSector(-10, -1);
  EXPECT_EQ(pie.SectorWidth(), 0);
  EXPECT_EQ(pie.Direction(), 359);
  EXPECT_EQ(changed, 2);
  const QImage pic = Picture(&pie);
  EXPECT_EQ(pic.pixel(0, 0), qRgb(255, 255, 255)) << "3-D frame, light top left";
  EXPECT_EQ(pic.pixel(24, 24), qRgb(160, 160, 160)) << "dark bottom right";
}

// Values are first wrapped into 0..359, as 725 becomes 5, and a positive offset is then added. The
// negative cases run backwards and fit 359 - value - offset: 0 gives 359 + 5 = 364, and 359 gives
// 5. The mark is not wrapped again, so it can exceed 359.
TEST(PanelWidDir, BearMarkPassesThroughTheDirectionOffset) {
  struct Case {
    int offset, value, mark;
  } cases[] = {{0, 10, 10}, {0, -1, 359}, {0, 725, 5}, {5, 10, 15}, {-5, 0, 364}, {-5, 359, 5}};
  for (const Case &c : cases) {
    TPanelWidDir pie;
    pie.SetDirOffset(c.offset);
    pie.SetBearMark(c.value);
    EXPECT_EQ(pie.BearMark(), c.mark) << c.offset << " " << c.value;
  }
}

TEST(PanelWidDir, TheBearingLineMovesWithoutLeavingATrace) {
  TPanelWidDir pie;
  pie.SetSector(90, 0);
  pie.SetBearColor(QColor(0, 0, 255));
  pie.SetBearOn(true);
  pie.SetBearMark(0); // mark 0 points up
  // This picture has the line painted before it moves, so that there is an old line to remove. The
  // point (12, 6) lies in the red sector and (12, 18) on the bare face, which tests both
  // backgrounds.
  QImage pic = Picture(&pie);
  EXPECT_EQ(pic.pixel(12, 6), qRgb(0, 0, 255));
  EXPECT_EQ(pic.pixel(12, 18), qRgb(240, 240, 240));
  pie.SetBearMark(180);
  pic = Picture(&pie);
  EXPECT_EQ(pic.pixel(12, 6), kRed) << "old line drawn over in the fill colour";
  EXPECT_EQ(pic.pixel(12, 18), qRgb(0, 0, 255));
  pie.SetBearMark(90); // 90 points left with a positive offset
  pic = Picture(&pie);
  EXPECT_EQ(pic.pixel(12, 18), qRgb(240, 240, 240)) << "old line drawn over in the face colour";
  EXPECT_EQ(pic.pixel(5, 12), qRgb(0, 0, 255));
}

TEST(PanelWidDir, ALineOverThePieEdgeColourIsRedrawnWholeAndTheNewOneShown) {
  TPanelWidDir pie;
  pie.SetSector(90, 0);
  pie.SetPieEdgeColor(QColor(240, 240, 240)); // the face colour: a line outside the pie lies "on the edge"
  pie.SetBearColor(QColor(0, 0, 255));
  pie.SetBearOn(true);
  pie.SetBearMark(180); // down, outside the sector
  // Paints the line at its first place; without it the later check for a vanished line would prove
  // nothing.
  ASSERT_EQ(PixelAt(&pie, 12, 18), qRgb(0, 0, 255));
  pie.SetBearMark(90);
  const QImage pic = Picture(&pie);
  EXPECT_EQ(pic.pixel(12, 18), qRgb(240, 240, 240)) << "old line gone";
  EXPECT_EQ(pic.pixel(5, 12), qRgb(0, 0, 255)) << "new line shown";
  // Redrawing must restore the pie as well as remove the line.
  EXPECT_EQ(pic.pixel(12, 4), kRed) << "pie intact";
}

TEST(PanelWidDir, ClickTellsOnClick) {
  TPanelWidDir pie;
  int clicks = 0;
  pie.OnClick = [&](QObject *) { ++clicks; };
  pie.show();
  QTest::mouseClick(&pie, Qt::LeftButton, {}, QPoint(12, 12));
  EXPECT_EQ(clicks, 1);
}

TEST(TransparentPanel, ShowsWhatLiesBehindWhenTransparent) {
  QWidget back;
  back.resize(100, 60);
  back.setAutoFillBackground(true);
  QPalette pal = back.palette();
  pal.setColor(QPalette::Window, QColor(0, 0, 200));
  back.setPalette(pal);
  TTransparentPanel panel(&back);
  panel.setGeometry(20, 10, 60, 40);
  panel.SetColor(QColor(0, 160, 0));
  back.show();
  // The panel starts at (20, 10), so this is its own point (30, 20), the middle. The point (20,
  // 10) further down is its corner, where a bevel would show.
  EXPECT_EQ(PixelAt(&back, 50, 30), qRgb(0, 160, 0));
  panel.SetTransparent(true);
  EXPECT_EQ(PixelAt(&back, 50, 30), qRgb(0, 0, 200));
  EXPECT_EQ(PixelAt(&back, 20, 10), qRgb(0, 0, 200)) << "no bevel either";
  int clicks = 0;
  panel.OnClick = [&](QObject *) { ++clicks; };
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(30, 20));
  EXPECT_EQ(clicks, 1) << "still takes the mouse";
  panel.SetTransparent(false);
  EXPECT_EQ(PixelAt(&back, 50, 30), qRgb(0, 160, 0));
}

// The range includes both ends, so 1..12 is a turn of 12 and 13 becomes 1. Several turns may be
// needed: -721 plus three times 360 is 359. The largest int must come out as 127 without
// overflowing on the way.
TEST(WrapIntoRange, BringsValuesIntoTheRangeByWholeTurns) {
  struct Case {
    int lo, hi, value, result;
  } cases[] = {{1, 12, 13, 1},
               {1, 12, 0, 12},
               {0, 359, -1, 359},
               {0, 359, 718, 358},
               {0, 359, 5, 5},
               {0, 359, -721, 359},
               {0, 359, 2147483647, 2147483647 % 360}};
  for (const Case &c : cases)
    EXPECT_EQ(WrapIntoRange(c.lo, c.hi, c.value), c.result) << c.lo << ".." << c.hi << " " << c.value;
}
