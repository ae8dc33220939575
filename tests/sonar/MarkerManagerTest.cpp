// Marker table: marks drawn into and erased from a palette picture (plane
// mode restores every pixel), copy mode, names and position texts, hit
// tests, and the overlay's marker pairs.

#include "sonar/plot/MarkerManager.h"

#include "core/widgets/V4BitmapControl.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// A loaded 120 x 100 picture whose pixels are all below 128 (no overlay bit).
struct MarkerFixture {
  TV4BitmapControl control;
  QPoint origin{60, 50};
  double scale = 2; // plot units per pixel
  // The manager takes the addresses of the control, origin and scale, so these members must stay
  // declared above it: they are then built first and destroyed last. The value 128 is the bit that
  // its marks set in a pixel.
  TMarkerManager mm{&control, [this] { return static_cast<TRaster8 *>(&control.Canvas()); }, &origin, &scale, 128,
                    true};

  MarkerFixture() {
    control.resize(120, 100);
    control.Loaded();
    // A fixed seed gives the same picture on every run. The remainder keeps bit 128 clear, which
    // CountOverlay relies on to count only pixels of marks.
    std::mt19937 rng(7);
    TRaster8 &c = control.Canvas();
    for (int y = 0; y < c.Height(); ++y)
      for (int x = 0; x < c.Width(); ++x) *c.PixelAddr(x, y) = uint8_t(rng() % 128);
  }
  // Copies whole scanlines, not just the visible width, so a stray write into any row padding
  // would also fail a comparison.
  std::vector<uint8_t> Pixels() {
    TRaster8 &c = control.Canvas();
    return std::vector<uint8_t>(c.Bits(), c.Bits() + size_t(c.ScanlineBytes()) * size_t(c.Height()));
  }
  int CountOverlay() {
    int n = 0;
    for (uint8_t p : Pixels()) n += p >= 128 ? 1 : 0;
    return n;
  }
};

TEST(MarkerManager, NothingIsDrawnUntilShownAndShowingTwiceDrawsOnce) {
  MarkerFixture f;
  const auto before = f.Pixels();
  const int i = f.mm.AddMarker(msCircle, true, 10, 10, true);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(f.Pixels(), before);
  f.mm.SetMarkerVisible(i, true);
  const auto shown = f.Pixels();
  EXPECT_NE(shown, before);
  EXPECT_EQ(f.control.Canvas().Pixel(60, 50) & 0x80, 0x80); // the centre mark
  // Showing a visible mark again must change nothing; a second drawing that toggled the overlay
  // bit would wipe the mark out.
  f.mm.SetMarkerVisible(i, true);
  EXPECT_EQ(f.Pixels(), shown);
}

TEST(MarkerManager, PlaneModeEraseRestoresEveryPixel) {
  MarkerFixture f;
  const auto before = f.Pixels();
  // A mark of each shape is shown, moved, retyped and hidden, and the picture is compared only at
  // the end, so pixels left behind by any of these steps fail the test.
  for (uint8_t shape = 0; shape <= 10; ++shape) {
    for (bool pixelSized : {true, false}) {
      const int i = f.mm.AddMarker(shape, true, 9, 6, pixelSized);
      f.mm.SetMarkerCentre(i, {14, -9});
      f.mm.SetMarkerPenWidth(i, pixelSized ? 3 : 6); // three pixels either way
      if (shape == msLine) f.mm.SetMarkerSize(i, pixelSized ? TDoublePoint{5, 90} : TDoublePoint{-40, 30});
      f.mm.SetMarkerVisible(i, true);
      EXPECT_GT(f.CountOverlay(), 0) << int(shape);
      f.mm.SetMarkerCentre(i, {-20, 30}); // moved while shown
      // The new type always differs from the old one (9 becomes 0, 10 becomes 1), so the mark must
      // be erased in the shape it was drawn with, not in the new one.
      f.mm.SetMarkerType(i, uint8_t((shape + 1) % 10));
      f.mm.SetMarkerVisible(i, false);
      EXPECT_EQ(f.Pixels(), before) << int(shape) << " " << pixelSized;
      f.mm.DeleteMarker(i);
    }
  }
  // A mark deleted while shown is erased.
  const int i = f.mm.AddMarker(msDoubleSquare, false, 8, 8, true);
  f.mm.SetMarkerVisible(i, true);
  f.mm.DeleteMarker(i);
  EXPECT_FALSE(f.mm.MarkerExists(i));
  EXPECT_EQ(f.Pixels(), before);
}

TEST(MarkerManager, ShapesLandOnTheirPixels) {
  MarkerFixture f;
  // On a plain background of 5, a pixel of the mark reads exactly 5 | 128 = 133, so the scan below
  // finds the mark and nothing else.
  f.control.Canvas().Clear(5);
  const int i = f.mm.AddMarker(msCross, false, 3, 2, true);
  // With two plot units to a pixel, x is 60 - 20 / 2 = 50 and y is 50 - 10 / 2 = 45, since plot y
  // grows upwards.
  f.mm.SetMarkerCentre(i, {-20, 10}); // pixel (50, 45) with the flip
  f.mm.SetMarkerVisible(i, true);
  std::vector<QPoint> lit;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 120; ++x)
      if (f.control.Canvas().Pixel(x, y) == (5 | 128)) lit.push_back({x, y});
  // Lines stop one pixel short of their end.
  const std::vector<QPoint> cross = {{50, 43}, {50, 44}, {47, 45}, {48, 45}, {49, 45},
                                     {50, 45}, {51, 45}, {52, 45}, {50, 46}};
  EXPECT_EQ(lit, cross);
  // QRect built from two points includes both: columns 47 to 52 and rows 43 to 46, the same extent
  // as the lit pixels.
  EXPECT_EQ(f.mm.GetMarkerScreenRect(i), QRect(QPoint(47, 43), QPoint(52, 46)));
}

TEST(MarkerManager, CopyModePaintsAndErasesInColours) {
  MarkerFixture f;
  f.mm.CopyMode = true;
  // Copy mode writes colours over the picture and keeps nothing of what was below, so hiding the
  // dot leaves this colour and not the earlier pixel.
  f.mm.EraseColour = 5;
  const int i = f.mm.AddColouredMarker(msDot, 40, 0, 0, false, true);
  f.mm.SetMarkerVisible(i, true);
  EXPECT_EQ(f.control.Canvas().Pixel(60, 50), 40);
  f.mm.SetMarkerVisible(i, false);
  EXPECT_EQ(f.control.Canvas().Pixel(60, 50), 5);
}

TEST(MarkerManager, RectMarkerShowsAndMoves) {
  MarkerFixture f;
  const int i = f.mm.AddMarker(msCircle, false, 1, 1, true);
  // The corners may come in any order: 0 to 20 and 0 to -10 give centre (10, -5) and positive half
  // sizes 10 and 5. The mark was added pixel-sized and is switched to plot units.
  EXPECT_TRUE(f.mm.SetMarkerRect(i, 0, 0, 20, -10)); // hidden: shown now
  EXPECT_TRUE(f.mm.GetMarkerVisible(i));
  EXPECT_EQ(f.mm.GetMarkerCentre(i), (TDoublePoint{10, -5}));
  EXPECT_EQ(f.mm.GetMarkerSize(i), (TDoublePoint{10, 5}));
  EXPECT_FALSE(f.mm.GetMarkerPixelSized(i));
  const int overlay = f.CountOverlay();
  f.mm.SetMarkerRect(i, -40, -40, -20, -30); // shown: moved
  // Both rectangles measure 20 by 10 and lie wholly on the picture, so an equal count means that
  // the old outline was erased.
  EXPECT_EQ(f.CountOverlay(), overlay);
  // The centre (-30, -35) is at pixel (45, 67.5), and the half sizes are 5 and 2.5 pixels. Rows 66
  // to 69 fit a centre rounded to 68 and a half height rounded to 2.
  EXPECT_EQ(f.mm.GetMarkerScreenRect(i), QRect(QPoint(40, 66), QPoint(49, 69)));
  EXPECT_FALSE(f.mm.SetMarkerRect(17999, 0, 0, 1, 1));
  const int r = f.mm.AddRectMarker(0, 0, 4, 4);
  EXPECT_TRUE(f.mm.GetMarkerVisible(r));
  EXPECT_EQ(f.mm.GetMarkerType(r), msSquare);
}

TEST(MarkerManager, AbsentMarksAndAFullTable) {
  MarkerFixture f;
  // Indexes without a mark are answered with defaults: a circle, a zero centre, not visible.
  EXPECT_EQ(f.mm.GetMarkerType(5), msCircle);
  EXPECT_EQ(f.mm.GetMarkerCentre(-1), (TDoublePoint{}));
  EXPECT_FALSE(f.mm.GetMarkerVisible(18000));
  f.mm.SetMarkerVisible(3, true); // nothing
  for (int i = 0; i < TMarkerManager::kMaxMarkers; ++i) ASSERT_EQ(f.mm.AddMarker(msDot, false, 0, 0, true), i);
  EXPECT_EQ(f.mm.AddMarker(msDot, false, 0, 0, true), -1);
  EXPECT_EQ(f.mm.AddColouredMarker(msDot, 9, 0, 0, false, true), 0);
  EXPECT_EQ(f.mm.AddRectMarker(0, 0, 1, 1), -1);
  // Slots 0 to 99 stay taken, so the first free one is 100.
  f.mm.DeleteMarkersFrom(100);
  EXPECT_EQ(f.mm.FindFreeSlot(), 100);
}

TEST(MarkerManager, HitTests) {
  MarkerFixture f;
  const int a = f.mm.AddMarker(msSquare, false, 10, 10, true);
  const int b = f.mm.AddMarker(msSquare, false, 10, 10, true);
  const int line = f.mm.AddMarker(msLine, false, 0, 0, true);
  const int dot = f.mm.AddMarker(msDot, false, 5, 5, true);
  for (int i : {a, b, line, dot}) f.mm.SetMarkerVisible(i, true);
  // Four plot units are two pixels: a covers columns 50 to 69 and b columns 52 to 71. The points
  // tried below fall on columns 61, 70, 50 and 72.
  f.mm.SetMarkerCentre(b, {4, 0});
  EXPECT_EQ(f.mm.MarkerAtPoint({2, 0}), a);   // both overlap: the lower index
  EXPECT_EQ(f.mm.MarkerAtPoint({20, 0}), b);  // pixel 70: inside b only
  EXPECT_EQ(f.mm.MarkerAtPoint({-20, 0}), a); // left edge inside
  EXPECT_EQ(f.mm.MarkerAtPoint({24, 0}), -1); // right edge of b outside
  // Both squares still cover (0, 0), so the misses that follow also show that a hidden mark cannot
  // be hit.
  f.mm.SetMarkerVisible(a, false);
  f.mm.SetMarkerVisible(b, false);
  EXPECT_EQ(f.mm.MarkerAtPoint({0, 0}), -1); // lines and dots are never hit
  EXPECT_TRUE(f.mm.GetMarkerScreenRect(line).isNull());
  EXPECT_FALSE(f.mm.PointInMarker({0, 0}, a));
  const TDoublePoint polar = [&] {
    // The polar form is distance in X and bearing in Y, in degrees clockwise from up, so a point
    // 30 to the left is at 270. It works for a hidden mark too.
    f.mm.SetMarkerCentre(a, {-30, 0});
    return f.mm.GetMarkerPolar(a);
  }();
  EXPECT_DOUBLE_EQ(polar.X, 30);
  EXPECT_DOUBLE_EQ(polar.Y, 270);
}

// What TextOut in the default colour leaves at (x, y) on a clear picture.
std::vector<uint8_t> TextPixels(const QString &text, int x, int y) {
  // Size and scanline length must match the fixture's canvas, because the two byte vectors are
  // compared whole. The raster draws into this vector's memory.
  std::vector<uint8_t> bits(size_t(ScanlineBytesOf(120)) * 100, 0);
  TRaster8 r(bits.data(), 120, 100, ScanlineBytesOf(120));
  r.PenColor = 128;
  r.TextOut(x, y, text);
  return bits;
}

TEST(MarkerManager, NamesOfUnitSlots) {
  const std::pair<int, const char *> names[] = {{0, "R0"}, {1, "T1"}, {300, "T300"}, {301, "B301"}, {304, "INS"}};
  for (auto [n, text] : names) EXPECT_EQ(GetMarkerName(n), text);

  struct Case {
    int slot;
    bool label;
    const char *name; // nullptr: none
  };
  // The names follow the slot number less 38: slot 38 is R0, 41 is T3 and 342 is 304, INS. Without
  // a label text slot 40 shows no name, while INS still appears.
  const Case cases[] = {{40, false, nullptr}, {342, false, "INS"}, {38, true, "R0"}, {41, true, "T3"}};
  for (const Case &c : cases) {
    MarkerFixture f;
    f.control.Canvas().Clear(0);
    f.mm.LabelText = c.label ? "unit" : "";
    // Every lower slot is filled so that the last mark lands in c.slot. Type 99 draws no shape,
    // which leaves the name as the only thing in the picture.
    for (int i = 0; i <= c.slot; ++i) f.mm.AddMarker(99, false, 4, 4, true); // no shape
    f.mm.SetMarkerVisible(c.slot, true);
    const auto expected = c.name ? TextPixels(c.name, 64, 42) : std::vector<uint8_t>(f.Pixels().size(), 0);
    EXPECT_EQ(f.Pixels(), expected) << c.slot;
  }
}

TEST(MarkerManager, PositionTextsOfOperatorMarkers) {
  struct Case {
    double lat, lon;
    bool shown;
  };
  // South and west positions are known positions too.
  const Case cases[] = {{-33, -70, true}, {57.5, 0.2, true}, {0.5, -0.9, false}, {0, 0, false}};
  for (const Case &c : cases) {
    MarkerFixture f;
    f.mm.ShowPositions = true;
    const int i = f.mm.AddMarker(msCross, false, 10, 10, true);
    f.mm.SetMarkerGeoPosition(i, TLLRec{c.lat, c.lon, 0});
    f.mm.SetMarkerVisible(i, true);
    EXPECT_EQ(f.mm.PositionTextShown[0], c.shown) << c.lat;
  }
  MarkerFixture f;
  const int i = f.mm.AddMarker(msCross, false, 10, 10, true);
  f.mm.SetMarkerGeoPosition(i, TLLRec{50, 1, 0});
  f.mm.SetMarkerVisible(i, true); // ShowPositions off
  EXPECT_FALSE(f.mm.PositionTextShown[0]);
}

TEST(MarkerManager, DrawingWaitsForItsOwner) {
  TV4BitmapControl control;
  control.resize(20, 20);
  control.Loaded();
  control.Canvas().Clear(1);
  QPoint origin(10, 10);
  double scale = 1;
  // One manager lacks the canvas function and the next lacks the control. Either gap must stop the
  // drawing without harm to adding or showing marks, so the picture keeps its fill of 1.
  TMarkerManager noCanvas(&control, nullptr, &origin, &scale, 128, true);
  const int i = noCanvas.AddMarker(msCircle, false, 5, 5, true);
  noCanvas.SetMarkerVisible(i, true);
  TMarkerManager noControl(
      nullptr, [&] { return static_cast<TRaster8 *>(&control.Canvas()); }, &origin, &scale, 128, true);
  noControl.SetMarkerVisible(noControl.AddMarker(msCircle, false, 5, 5, true), true);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(control.Canvas().Pixel(x, y), 1);
}

TEST(MarkerManagerV2, PairsHitTestsAndSizes) {
  // Six are asked for and four are made. A pair is a chain of two records with ids 2i and 2i + 1,
  // the second reached through PairNext.
  TMarkerManagerV2 v2(6); // at most four pairs
  ASSERT_EQ(v2.PairCount(), 4);
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(v2.Pair(i), nullptr);
    EXPECT_EQ(v2.Pair(i)->MarkId, 2 * i);
    ASSERT_NE(v2.Pair(i)->PairNext, nullptr);
    EXPECT_EQ(v2.Pair(i)->PairNext->MarkId, 2 * i + 1);
    EXPECT_EQ(v2.Pair(i)->PairNext->PairNext, nullptr);
    EXPECT_EQ(v2.Pair(i)->Colour, TMarkerManagerV2::kOpaqueRed);
    EXPECT_EQ(v2.Pair(i)->PixelSize, (TSinglePoint{30, 30}));
    EXPECT_EQ(v2.Pair(i)->LineWidth, 1);
  }
  EXPECT_EQ(v2.Pair(4), nullptr);

  v2.PlotOrigin = QPoint(100, 100);
  v2.PlotScale = 0.5;
  TMarkerInfo &a = *v2.Pair(1);
  // The pixel offset 10.4 times 0.5 would be 5.2, but the plot position comes out whole, as 5. The
  // pixel position keeps its fraction, as the hit tests around 110.4 show.
  v2.SetPixelPos(a, {110.4f, 90});
  EXPECT_EQ(a.PlotPos, (TDoublePoint{5, 5}));
  // The reverse way: x is 100 - 20 / 0.5 = 60 and y is 100 - 10 / 0.5 = 80.
  v2.SetPosition(*a.PairNext, {-20, 10});
  EXPECT_EQ(a.PairNext->PixelPos, (TSinglePoint{60, 80}));

  // The box holds the point strictly inside.
  EXPECT_EQ(v2.MarkerAtPixel({110.4f - 15, 90}), nullptr);
  // The box is 30 pixels wide, so its left edge is 15 from the centre: a point on the edge misses,
  // one 0.1 further in hits.
  EXPECT_EQ(v2.MarkerAtPixel({110.4f - 14.9f, 90}), &a);
  EXPECT_EQ(v2.MarkerAtPixel({60, 80}), a.PairNext);

  v2.ScaleSizes = true;
  v2.SetSize(a, {2, 3});
  EXPECT_EQ(a.PixelSize, (TSinglePoint{40, 60}));
  a.MarkId = 10;
  v2.SetSize(a, {4, 4});
  EXPECT_EQ(a.PixelSize, (TSinglePoint{40, 60})); // id 10 keeps its pixel size
  // With scaling off the size goes back to 30 by 30 whatever is passed in, even though this mark
  // still has id 10.
  v2.ScaleSizes = false;
  v2.SetSize(a, {2, 3});
  EXPECT_EQ(a.PixelSize, (TSinglePoint{30, 30}));

  // The colour reaches both records of a pair, so the second one of the last pair is checked.
  v2.SetColour(0x8000FF00u);
  EXPECT_EQ(v2.Pair(3)->PairNext->Colour, 0x8000FF00u);
  v2.PlotScale = 1;
  // Rescale works the pixel positions out again from the stored plot positions: (-20, 10) at scale
  // 1 is now (80, 90).
  v2.Rescale();
  EXPECT_EQ(a.PairNext->PixelPos, (TSinglePoint{80, 90}));
}

} // namespace
