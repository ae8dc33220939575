// The acoustic zoom box turned into the head's sector and range window (a
// table of boxes), and the box kept within the plot's bounding square.

#include "sonar/popups/AcoZoomGeometry.h"

#include <gtest/gtest.h>

TEST(AcoZoomGeometry, BoxesToSectorsAndRangeWindows) {
  // Centre (300, 300), radius 250, 500 bins: a pixel is two bins. Bearing 0
  // is straight down on the plot, 1600 left, 3200 up, 4800 right; corner
  // bearings are whole degrees (50 degrees: 889 counts).
  const QPoint c(300, 300);
  struct Case {
    const char *what;
    TZoomBox box;
    bool flipped, multibeam;
    double rotation;
    TZoomSpan want;
  } cases[] = {
      {"around the centre", {280, 280, 320, 320}, false, false, 0, {0, 6399, 0, 56, 0, 0, true, false}},
      // Near edge 50 pixels below the centre, far corners 100 away (60, 80):
      // 100 and 200 bins; the sector runs from the near corners through 0.
      // Multibeam: far + a tenth of the window, 100 counts more each side.
      {"ahead", {240, 350, 360, 380}, false, false, 0, {5512, 889, 100, 200, 0, 0, false, true}},
      {"ahead, multibeam", {240, 350, 360, 380}, false, true, 0, {5412, 989, 100, 210, 0, 0, false, true}},
      {"ahead, turned 90 degrees", {240, 350, 360, 380}, false, false, 90, {3912, 5689, 100, 200, 0, 0, false, true}},
      // Left of the centre, across its row: near = C.x - right (100 px);
      // far corner 201 px.
      {"to the left", {100, 280, 200, 320}, false, false, 0, {1405, 1796, 200, 402, 0, 0, false, false}},
      // Above and to the right, off both axes: near = the nearest corner
      // (180 px), far 250 px = 500 bins, held to 499.
      {"above right", {400, 100, 450, 150}, false, false, 0, {3680, 4000, 360, 499, 0, 0, false, false}},
      // Flipped: the sonar at (300, 0); a box straight below it: near its
      // top edge (100 px), far its lower corners (141 px).
      {"flipped, below the sonar", {280, 100, 320, 140}, true, false, 0, {3004, 3395, 200, 282, 0, 0, false, false}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    TZoomSpan s;
    ASSERT_TRUE(ZoomBoxToSpan(k.box, c, 250, 500, k.flipped, k.multibeam, k.rotation, s));
    EXPECT_EQ(s.Inside, k.want.Inside);
    EXPECT_EQ(s.Ahead, k.want.Ahead);
    EXPECT_EQ(s.NearBins, k.want.NearBins);
    EXPECT_EQ(s.FarBins, k.want.FarBins);
    EXPECT_EQ(s.LeftLimit, k.want.LeftLimit);
    EXPECT_EQ(s.RightLimit, k.want.RightLimit);
  }
}

TEST(AcoZoomGeometry, APlotWithoutRadiusOrBinsGivesNoWindow) {
  TZoomSpan s;
  s.NearBins = 7;
  EXPECT_FALSE(ZoomBoxToSpan({240, 350, 360, 380}, QPoint(300, 300), 0, 500, false, false, 0, s));
  EXPECT_FALSE(ZoomBoxToSpan({240, 350, 360, 380}, QPoint(300, 300), 250, 0, false, false, 0, s));
  EXPECT_EQ(s.NearBins, 7) << "the record keeps what it had";
}

TEST(AcoZoomGeometry, ABoxBeyondTheSquareComesBackToItsEdge) {
  const QPoint c(300, 300);
  QPoint centre;
  EXPECT_FALSE(KeepZoomBoxInPlot({280, 280, 320, 320}, c, 250, false, centre));
  // 40 wide, its left edge at 40 (the square's is 50): centre x = 300 - round(250 - 20).
  ASSERT_TRUE(KeepZoomBoxInPlot({40, 280, 80, 320}, c, 250, false, centre));
  EXPECT_EQ(centre, QPoint(70, 300));
  ASSERT_TRUE(KeepZoomBoxInPlot({500, 560, 540, 600}, c, 250, false, centre));
  EXPECT_EQ(centre, QPoint(520, 530)) << "out at the bottom only";
  ASSERT_TRUE(KeepZoomBoxInPlot({540, 560, 580, 600}, c, 250, false, centre));
  EXPECT_EQ(centre, QPoint(560, 530)) << "out right and at the bottom: the bottom's centre, tested last";
  // Flipped: the square runs from the top edge down to R.
  ASSERT_TRUE(KeepZoomBoxInPlot({280, 240, 320, 260}, c, 250, true, centre));
  EXPECT_EQ(centre, QPoint(300, 240));
  ASSERT_TRUE(KeepZoomBoxInPlot({280, -10, 320, 30}, c, 250, true, centre));
  EXPECT_EQ(centre, QPoint(300, 20));
}
