// The colour bar: the band's palette indices row by row, the level meter and
// its decaying peak hold, band limits, dragging and auto levels.

#include "core/widgets/ColBar.h"
#include "core/widgets/BasicColours.h"

#include "WidgetTestUtil.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>
#include <vector>

using widget_test::PixelAt;

namespace {

// A bar of the given size, following the sonar colours, loaded as a form
// would load it.
struct Bar {
  explicit Bar(int w, int h, bool meterOnLeft = false, TTimerList *list = nullptr) {
    bar.SetColours(&colours);
    bar.SetTimerList(list);
    bar.SetMeterOnLeft(meterOnLeft);
    bar.resize(w, h);
    bar.Loaded();
  }
  int At(int x, int y) const { return const_cast<TColBar &>(bar).Canvas().Pixel(x, y); }
  TSonCols colours;
  TColBar bar;
};

QRgb Colour(const TSonCols &c, int index) {
  const TPaletteEntry e = c.PaletteEntries()[size_t(index)];
  return qRgb(e.Red, e.Green, e.Blue);
}

TEST(ColBar, FullBandIndicesPerRow) {
  Bar b(10, 242);
  // (row, index): 127 on the top row, then the ramp falling by one about
  // every two rows, 126 again on the lowest row.
  const std::vector<std::pair<int, int>> rows = {{0, 127},  {1, 126}, {2, 126}, {3, 125}, {4, 125},  {120, 67},
                                                 {121, 66}, {238, 8}, {239, 7}, {240, 7}, {241, 126}};
  for (auto [y, index] : rows)
    for (int x = 0; x <= 7; ++x) EXPECT_EQ(b.At(x, y), index) << "row " << y << " column " << x;
  for (int y = 1; y < 240; ++y) {
    const int step = b.At(0, y) - b.At(0, y + 1);
    EXPECT_TRUE(step == 0 || step == 1) << "row " << y;
  }
  // With no levels the two meter columns are background all the way up.
  for (int y = 0; y < 242; ++y) {
    EXPECT_EQ(b.At(8, y), TColBar::BackgroundIndex) << y;
    EXPECT_EQ(b.At(9, y), TColBar::BackgroundIndex) << y;
  }

  // What the operator sees: the colour set's colours of those indices.
  EXPECT_EQ(PixelAt(&b.bar, 3, 0), qRgb(255, 0, 255));
  EXPECT_EQ(PixelAt(&b.bar, 3, 241), qRgb(255, 255, 255));
  EXPECT_EQ(PixelAt(&b.bar, 3, 240), Colour(b.colours, 7));
  EXPECT_EQ(PixelAt(&b.bar, 9, 100), qRgb(0, 0, 64));
}

TEST(ColBar, NarrowBandWithMeterOnLeft) {
  Bar b(6, 100, true);
  b.bar.SetBaseSpan(64, 128);
  // 50 rows of band: lower edge (255 - 64) * 100 div 255 = 74, top 24.
  const std::vector<std::pair<int, int>> rows = {{0, 5},   {23, 5},   {24, 127}, {25, 124},
                                                 {72, 10}, {73, 126}, {74, 5},   {99, 5}};
  for (auto [y, index] : rows)
    for (int x = 2; x <= 5; ++x) EXPECT_EQ(b.At(x, y), index) << "row " << y << " column " << x;
  EXPECT_EQ(b.At(0, 50), TColBar::BackgroundIndex);
  EXPECT_EQ(b.At(1, 50), TColBar::BackgroundIndex);
}

TEST(ColBar, BandUnderOnePixelDrawsNothing) {
  Bar b(8, 100);
  b.bar.Canvas().Clear(200);
  b.bar.SetBaseSpan(0, 2); // 2 * 100 div 255 = 0 rows
  b.bar.SetBaseSpan(10, 0);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(b.At(x, y), 200) << x << "," << y;
}

TEST(ColBar, BaseAndSpanStayWithinTheLevels) {
  enum Call { kBase, kSpan };
  struct Case {
    bool autoBase;
    int base, span;
    Call call;
    int value;
    int wantBase, wantSpan;
    std::vector<std::tuple<char, int>> events;
  };
  const std::vector<Case> cases = {
      {false, 0, 100, kBase, 200, 200, 55, {{'b', 200}}},
      {true, 0, 100, kBase, 200, 155, 100, {{'b', 155}}},
      {false, 10, 0, kBase, 300, 255, 0, {{'b', 255}}},
      {false, 255, 0, kBase, 300, 255, 0, {{'b', 255}}}, // asked for 300, had 255
      {false, 0, 0, kBase, -5, 0, 0, {{'b', 0}}},
      {false, 40, 0, kBase, 40, 40, 0, {}},
      {false, 10, 0, kSpan, 300, 10, 245, {{'s', 245}}},
      {true, 10, 0, kSpan, 300, 0, 255, {{'s', 255}}},
  };
  for (const Case &c : cases) {
    TColBar bar;
    bar.SetBase(c.base);
    bar.SetSpan(c.span);
    bar.SetAutoBase(c.autoBase);
    std::vector<std::tuple<char, int>> events;
    bar.OnBaseChange = [&](QObject *s, int v) {
      EXPECT_EQ(s, &bar);
      events.emplace_back('b', v);
    };
    bar.OnSpanChange = [&](QObject *, int v) { events.emplace_back('s', v); };
    if (c.call == kBase)
      bar.SetBase(c.value);
    else
      bar.SetSpan(c.value);
    EXPECT_EQ(bar.Base(), c.wantBase) << c.value;
    EXPECT_EQ(bar.Span(), c.wantSpan) << c.value;
    EXPECT_EQ(events, c.events) << c.value;
  }
}

TEST(ColBar, MeterSegmentsAndPeakTick) {
  Bar b(6, 255); // one row per level: level v sits at row 255 - v
  b.bar.SetMeter(200, 100);
  EXPECT_EQ(b.bar.PeakHold(), 200);
  const std::vector<std::pair<int, int>> rows = {{254, 2}, {156, 2}, {155, 3}, {58, 3}, {57, 3},
                                                 {56, 3},  {55, 3},  {54, 5},  {0, 5}};
  for (auto [y, index] : rows) {
    EXPECT_EQ(b.At(4, y), index) << "row " << y;
    EXPECT_EQ(b.At(5, y), index) << "row " << y;
  }
  EXPECT_EQ(b.At(3, 60), 98); // the ramp keeps its columns: 195 * 121 div 255 + 6

  // A lower peak: the hold tick stays at 200 above the new peak at 150.
  b.bar.SetMeter(150, 100);
  EXPECT_EQ(b.bar.PeakHold(), 200);
  const std::vector<std::pair<int, int>> after = {{106, 3}, {105, 5}, {58, 5}, {57, 3}, {55, 3}, {54, 5}};
  for (auto [y, index] : after) EXPECT_EQ(b.At(5, y), index) << "row " << y;
  EXPECT_EQ(PixelAt(&b.bar, 5, 56), Colour(b.colours, 3));
  EXPECT_EQ(PixelAt(&b.bar, 5, 200), qRgb(255, 255, 0));

  // A hold at the very top leaves nothing behind when it falls.
  b.bar.SetMeter(255, 0);
  EXPECT_EQ(b.At(5, 0), 3);
  b.bar.SetMeter(0, 0);
  for (int i = 0; i < 12; ++i) b.bar.PeakDecay();
  EXPECT_EQ(b.At(5, 0), TColBar::BackgroundIndex);
}

TEST(ColBar, PeakHoldDecaysOnTheSharedTick) {
  TTimerList list;
  list.SetExternalTicks(true);
  TColBar unloaded;
  unloaded.SetTimerList(&list);
  EXPECT_FALSE(list.HasClient(unloaded.TimerClient())); // joins when loaded
  auto b = std::make_unique<Bar>(6, 255, false, &list);
  EXPECT_TRUE(list.HasClient(b->bar.TimerClient()));

  b->bar.SetMeter(200, 0);
  b->bar.SetMeter(100, 0);
  list.Tick();
  // The tick has moved from level 200 (row 55) to 150 (row 105).
  EXPECT_EQ(b->At(5, 105), 3);
  EXPECT_EQ(b->At(5, 104), TColBar::BackgroundIndex);
  EXPECT_EQ(b->At(5, 55), TColBar::BackgroundIndex);
  std::vector<int> holds{b->bar.PeakHold()};
  for (int i = 0; i < 10; ++i) {
    list.Tick();
    holds.push_back(b->bar.PeakHold());
  }
  EXPECT_EQ(holds, (std::vector<int>{150, 125, 113, 107, 104, 102, 101, 100, 99, 98, 98}));
  b->bar.SetMeter(120, 0);
  EXPECT_EQ(b->bar.PeakHold(), 120);

  b.reset();
  EXPECT_EQ(list.ClientCount(), 0);
  list.Tick();

  // A timer list that goes first is forgotten.
  auto list2 = std::make_unique<TTimerList>();
  TColBar bar;
  bar.SetTimerList(list2.get());
  bar.Loaded();
  list2.reset();
  EXPECT_EQ(bar.TimerList(), nullptr);
}

TEST(ColBar, DraggingProposesABand) {
  Bar b(10, 200);
  b.bar.SetBaseSpan(20, 100);
  b.bar.show();
  std::vector<std::pair<int, int>> proposed;
  b.bar.OnScroll = [&](QObject *s, int base, int span) {
    EXPECT_EQ(s, &b.bar);
    proposed.emplace_back(base, span);
  };
  auto drag = [&](Qt::MouseButton button, int fromY, int toY) {
    proposed.clear();
    QTest::mousePress(&b.bar, button, {}, QPoint(5, fromY));
    QTest::mouseMove(&b.bar, QPoint(5, toY));
    QTest::mouseRelease(&b.bar, button, {}, QPoint(5, toY));
  };

  drag(Qt::LeftButton, 150, 100); // up a quarter of the height: 50 * 255 div 200
  EXPECT_EQ(proposed, (std::vector<std::pair<int, int>>{{83, 100}}));
  drag(Qt::RightButton, 150, 100);
  EXPECT_EQ(proposed, (std::vector<std::pair<int, int>>{{20, 163}}));
  drag(Qt::LeftButton, 50, 100); // base would go below 0
  EXPECT_TRUE(proposed.empty());
  drag(Qt::RightButton, 150, 400); // the cursor stays on the bar: row 199
  EXPECT_EQ(proposed, (std::vector<std::pair<int, int>>{{20, 38}}));
  // The bar itself keeps its band until its owner answers.
  EXPECT_EQ(b.bar.Base(), 20);
  EXPECT_EQ(b.bar.Span(), 100);

  // Moves without a button down propose nothing.
  proposed.clear();
  QTest::mouseMove(&b.bar, QPoint(5, 10));
  EXPECT_TRUE(proposed.empty());
}

TEST(ColBar, AutoLevelsProposeMeanAverageToMeanPeak) {
  TColBar bar;
  std::vector<std::pair<int, int>> proposed;
  bar.OnScroll = [&](QObject *, int base, int span) { proposed.emplace_back(base, span); };
  bar.SetAutoMode(true);
  bar.SetMeter(100, 40); // not sampling yet
  bar.ApplyAutoLevels();
  EXPECT_TRUE(proposed.empty());

  bar.SetSampleLevels(true);
  bar.SetMeter(110, 41);
  bar.SetMeter(121, 43);
  bar.SetMeter(121, 43); // unchanged levels are not sampled again
  bar.ApplyAutoLevels();
  EXPECT_EQ(proposed, (std::vector<std::pair<int, int>>{{42, 73}})); // 84 div 2, 231 div 2 - 42
  bar.ApplyAutoLevels();                                             // emptied
  EXPECT_EQ(proposed.size(), 1u);

  bar.SetMeter(90, 30);
  bar.SetAutoMode(false);
  bar.ApplyAutoLevels();
  EXPECT_EQ(proposed.size(), 1u);
}

TEST(ColBar, SchemeChangeRecoloursWithoutRedrawing) {
  Bar b(6, 120);
  const std::vector<uint8_t> before(b.bar.Bitmap().Bits(),
                                    b.bar.Bitmap().Bits() + b.bar.Bitmap().ScanlineBytes() * 120);
  EXPECT_EQ(PixelAt(&b.bar, 1, 0), qRgb(255, 0, 255));
  b.colours.SetEightColourMode(true);
  EXPECT_EQ(PixelAt(&b.bar, 1, 0), qRgb(56, 223, 56));
  EXPECT_EQ(PixelAt(&b.bar, 1, 60), Colour(b.colours, b.At(1, 60)));
  EXPECT_EQ(std::vector<uint8_t>(b.bar.Bitmap().Bits(), b.bar.Bitmap().Bits() + b.bar.Bitmap().ScanlineBytes() * 120),
            before);
}

} // namespace
