// Scan geometry: the boundary pixels of each bearing step, the colour map,
// the palette fixes, pixel and plot-unit conversions and pixel bearings.

#include "sonar/plot/ScanUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace {

std::set<std::pair<int, int>> UnionOf(const TBearingEndPoints &t, size_t *total = nullptr) {
  std::set<std::pair<int, int>> all;
  size_t n = 0;
  for (const auto &list : t) {
    n += list.size();
    for (const QPoint &p : list) all.insert({p.x(), p.y()});
  }
  if (total) *total = n;
  return all;
}

TEST(ScanUtils, EndPointsOfRadiusOneAreTheEightNeighbours) {
  static TBearingEndPoints t;
  BuildEllipseEndPoints(1, 1, t);
  const std::set<std::pair<int, int>> eight = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
  EXPECT_EQ(UnionOf(t), eight);
  for (int b = 0; b < kBearingSteps; ++b) ASSERT_EQ(t[size_t(b)].size(), 1u) << b;
  EXPECT_EQ(t[0][0], QPoint(0, 1));
  EXPECT_EQ(t[1600][0], QPoint(-1, 0));
  EXPECT_EQ(t[3200][0], QPoint(0, -1));
  EXPECT_EQ(t[4800][0], QPoint(1, 0));
}

TEST(ScanUtils, EndPointsOfRadius100FormOneRing) {
  static TBearingEndPoints t;
  BuildEllipseEndPoints(100, 100, t);
  for (int b = 0; b < kBearingSteps; ++b) ASSERT_EQ(t[size_t(b)].size(), 1u) << b;
  const auto ring = UnionOf(t);
  ASSERT_EQ(ring.size(), 800u);
  for (const auto &[x, y] : ring) {
    EXPECT_LE(std::abs(x), 100);
    EXPECT_LE(std::abs(y), 100);
    EXPECT_LE(std::fabs(std::hypot(x, y) - 100), 1.5) << x << "," << y;
    // 4-connected: a horizontal or vertical neighbour on each side of the
    // ring, so every pixel has at least two.
    int n = 0;
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) n += ring.count({x + dx, y + dy}) ? 1 : 0;
    EXPECT_GE(n, 2) << x << "," << y;
  }
}

TEST(ScanUtils, EndPointsOfRadius1000) {
  static TBearingEndPoints t;
  BuildEllipseEndPoints(1000, 1000, t);
  size_t total = 0;
  UnionOf(t, &total);
  EXPECT_EQ(total, 8036u);
  size_t most = 0;
  for (const auto &list : t) {
    EXPECT_FALSE(list.empty());
    most = std::max(most, list.size());
  }
  EXPECT_EQ(most, 2u);
  // Each point sits in the list of its own direction or moved there to fill
  // a neighbour.
  for (int b = 0; b < kBearingSteps; ++b)
    for (const QPoint &p : t[size_t(b)]) {
      const int d = std::abs(BearingStepOf(p.x(), p.y()) - b);
      EXPECT_TRUE(d <= 1 || d == kBearingSteps - 1) << b;
    }
}

TEST(ScanUtils, SemiAxesBelowOneLeaveTheTableEmpty) {
  static TBearingEndPoints t;
  BuildEllipseEndPoints(5, 5, t);
  BuildEllipseEndPoints(0, 5, t);
  size_t total = 1;
  UnionOf(t, &total);
  EXPECT_EQ(total, 0u);
}

TEST(ScanUtils, FillEmptyBearingsTakesFromNeighbours) {
  static TBearingEndPoints t;
  ClearBearingEndPoints(t);
  const QPoint s(0, 1), a(1, 1), b(2, 2), c(3, 3), d(4, 4), e(5, 5);
  t[0] = {s};
  t[10] = {a, b};
  t[20] = {c};
  t[22] = {d, e};
  FillEmptyBearings(t);
  using L = std::vector<QPoint>;
  EXPECT_EQ(t[1], L{s}); // copied forward
  EXPECT_EQ(t[8], L{s});
  EXPECT_EQ(t[9], L{b}); // taken from the next list, which holds two
  EXPECT_EQ(t[10], L{a});
  EXPECT_EQ(t[11], L{a}); // a previous list of one is copied, not emptied
  EXPECT_EQ(t[19], L{a});
  EXPECT_EQ(t[21], L{e});
  EXPECT_EQ(t[22], L{d});
  EXPECT_EQ(t[6399], L{d});
}

TEST(ScanUtils, ColourMap) {
  TColourMap map;
  BuildColourMap(0, 0, map);
  EXPECT_EQ(map[0], 6);
  for (int v = 1; v < 256; ++v) EXPECT_EQ(map[size_t(v)], 126) << v;

  BuildColourMap(200, 100, map); // top limited to 255
  EXPECT_EQ(map[200], 6);
  EXPECT_EQ(map[254], 71); // 6 + trunc(54 * 121 / 100)
  EXPECT_EQ(map[255], 126);

  BuildColourMap(10, 121, map);
  EXPECT_EQ(map[10], 6);
  EXPECT_EQ(map[11], 7);
  EXPECT_EQ(map[130], 126);
  EXPECT_EQ(map[131], 126);
  for (int v = 1; v < 256; ++v) EXPECT_GE(map[size_t(v)], map[size_t(v - 1)]);
}

TEST(ScanUtils, PaletteBlacks) {
  TLogPalette p{};
  p[3] = TPaletteEntry{0, 0, 1, 5};
  p[128] = TPaletteEntry{9, 9, 9, 7};
  FixPaletteBlacks(p);
  EXPECT_EQ(p[0], (TPaletteEntry{1, 1, 1, 0}));
  EXPECT_EQ(p[3], (TPaletteEntry{0, 0, 1, 5}));
  EXPECT_EQ(p[128], (TPaletteEntry{0, 0, 0, 7}));
  EXPECT_EQ(p[255], (TPaletteEntry{1, 1, 1, 0}));

  TLogPalette q{};
  FixPrfPaletteBlacks(q);
  for (int i = 0; i < 256; ++i) {
    const uint8_t v = (i == 8 || i == 16) ? 0 : 1;
    EXPECT_EQ(q[size_t(i)].Red, v) << i;
  }
}

TEST(ScanUtils, PixelsAndPlotUnits) {
  const QPoint origin(100, 50);
  TDoublePoint m = PixelToMetres(QPoint(110, 40), origin, true, 2.5);
  EXPECT_EQ(m, (TDoublePoint{25, 25}));
  EXPECT_EQ(PixelToMetres(QPoint(110, 40), origin, false, 2.5), (TDoublePoint{25, -25}));

  QPoint out(7, 7);
  MetresToPixel({25, 25}, origin, true, 2.5, out);
  EXPECT_EQ(out, QPoint(110, 40));
  MetresToPixel({5, -15}, origin, false, 2, out); // 2.5 and -7.5 round to even
  EXPECT_EQ(out, QPoint(102, 42));
  out = QPoint(7, 7);
  MetresToPixel({25, 25}, origin, true, 0, out);
  EXPECT_EQ(out, QPoint(7, 7));
  MetresToPixelInt(QPoint(-10, 10), origin, true, 4, out);
  EXPECT_EQ(out, QPoint(98, 48)); // -2.5 -> -2, -2.5 -> -2

  TSinglePoint f{1, 2};
  MetresToPixelF({5, -15}, origin, true, 0, f);
  EXPECT_EQ(f, (TSinglePoint{1, 2}));
  MetresToPixelF({5, -15}, origin, true, 2, f);
  EXPECT_EQ(f, (TSinglePoint{102.5f, 57.5f}));
}

TEST(ScanUtils, PixelBearing) {
  const QPoint from(10, 10);
  EXPECT_EQ(PixelBearing(from, QPoint(10, 20)), 6400);
  EXPECT_EQ(PixelBearing(from, QPoint(0, 10)), 1600);
  EXPECT_EQ(PixelBearing(from, QPoint(10, 0)), 3200);
  EXPECT_EQ(PixelBearing(from, QPoint(20, 10)), 4800);
  // Whole degrees: 45 degrees down and to the right is 6400 - 800.
  EXPECT_EQ(PixelBearing(from, QPoint(20, 20)), 5600);
}

TEST(ScanUtils, CpuClockIsMeasuredOffTheMainThread) {
  QObject receiver;
  double mhz = -1;
  bool called = false;
  QElapsedTimer t;
  t.start();
  MeasureCpuClockAsync(&receiver, [&](double v) {
    mhz = v;
    called = true;
  });
  // The call returns at once: the measurement waits half a second, which a
  // call that measured on this thread could never return before, however
  // busy the machine.
  EXPECT_LT(t.elapsed(), 450);
  while (!called && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_TRUE(called);
  EXPECT_GE(mhz, 0);
}

} // namespace
