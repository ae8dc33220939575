// The bell target detector: its stored settings byte for byte, the ring
// detector finding a compact target in lines swept past it (and not a weak
// or narrow one), runs capped and suppressed, the marker ring on the plot,
// and lines it must not read as they come: 4-bit lines (two samples a
// byte), lines longer than the rings and targets shorter than a bin.

#include "SonarTestSupport.h"

#include "sonar/detectors/SonarBellProcessor.h"
#include "sonar/plot/SonPlot.h"

#include <gtest/gtest.h>

using namespace sonar_test;

namespace {

// A head sweeping full turns in steps of 8 past one target: `width` steps
// wide from `bearing`, samples `from`..`from + length - 1` at `level` over a
// background of 10.
struct BellScene {
  int bearing = 3200, width = 112;
  int from = 200, length = 8;
  uint8_t level = 200;
  int samples = 500;
  bool eightBit = true;

  ScanLine Line(int b) const {
    std::vector<uint8_t> s(size_t(samples), 10);
    if (b >= bearing && b < bearing + width)
      for (int i = from; i < from + length && i < samples; ++i) s[size_t(i)] = level;
    if (!eightBit) {
      // Two samples a byte, high nibble first.
      std::vector<uint8_t> packed(s.size() / 2);
      for (size_t i = 0; i < packed.size(); ++i) packed[i] = uint8_t((s[2 * i] & 0xF0) | (s[2 * i + 1] >> 4));
      s = packed;
    }
    return ScanLine().Bearing(b).Steps(8).Samples(s).EightBit(eightBit);
  }
};

struct BellPlot : PlotFixture<> {
  BellPlot() { plot.SetSonarBellOn(true); }
  // Plots full turns; each line's reported rectangle is collected.
  void Turns(const BellScene &scene, int turns) {
    for (int t = 0; t < turns; ++t)
      for (int b = 0; b < kBearingSteps; b += 8) Plot(scene.Line(b), false);
  }
  int Shown() {
    int n = 0;
    for (int i = 13; i < 13 + 50; ++i) n += plot.MarkerManager().GetMarkerVisible(i);
    return n;
  }
};

} // namespace

TEST(SonarBell, SettingsSetsByteForByte) {
  TSonarBellProcessor bell;
  // 96, 80, 15, 38, 200, true, 1 as seven little-endian fields.
  const std::array<uint8_t, 28> filter1 = {96, 0, 0,   0, 80, 0, 0, 0, 15, 0, 0, 0, 38, 0,
                                           0,  0, 200, 0, 0,  0, 1, 0, 0,  0, 1, 0, 0,  0};
  EXPECT_EQ(bell.Filter(0).Bytes(), filter1);
  std::array<uint8_t, 28> filter2 = filter1;
  filter2[12] = 9;
  EXPECT_EQ(bell.Filter(1).Bytes(), filter2);

  TSonarBellSettings s;
  std::array<uint8_t, 28> stored = {0x10, 0x27, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 1,
                                    0,    0,    0, 0, 0,    0,    0,    9,    9, 9, 5, 0, 0, 0};
  ASSERT_TRUE(s.Load(stored.data(), stored.size()));
  EXPECT_EQ(s.WindowSteps, 10000);
  EXPECT_EQ(s.TargetWidth, -1);
  EXPECT_EQ(s.EdgeThreshold, 256);
  EXPECT_FALSE(s.SubtractMean);
  EXPECT_EQ(s.NumTargets, 5);
  // The three bytes after the flag mean nothing and are written as zeros.
  stored[21] = stored[22] = stored[23] = 0;
  EXPECT_EQ(s.Bytes(), stored);
  EXPECT_FALSE(s.Load(stored.data(), 27));
  EXPECT_EQ(s.NumTargets, 5);

  bell.SelectSet(1);
  EXPECT_EQ(bell.Current(), bell.Filter(1));
  bell.SelectSet(0);
  EXPECT_EQ(bell.Current().EdgeThreshold, 38);
}

TEST(SonarBell, WindowFollowsTheLineSteps) {
  TSonarBellProcessor bell;
  // Target width 80: (80 + 8) / 8 = 11 lines, (80 + 16) / 16 = 6 lines.
  ASSERT_TRUE(bell.PrepareLine(8, false));
  EXPECT_EQ(bell.Current().WindowSteps, 88);
  EXPECT_EQ(bell.WindowLines(), 11);
  ASSERT_TRUE(bell.PrepareLine(16, true));
  EXPECT_EQ(bell.WindowLines(), 6);
  EXPECT_TRUE(bell.ScanLeft());
  // A line of no steps makes no window (it would divide by zero).
  EXPECT_FALSE(bell.PrepareLine(0, false));
  EXPECT_EQ(bell.WindowLines(), 6);
}

TEST(SonarBell, MergeRectTakesTheOuterCorners) {
  struct Case {
    double px, py, qx, qy;
    TBellRect before, after;
  };
  const Case cases[] = {
      // An empty rectangle takes the pair's extremes.
      {1, 5, 3, 2, {}, {1, 5, 3, 2}},
      {3, 2, 1, 5, {}, {1, 5, 3, 2}},
      // A set rectangle only grows.
      {2, 3, 2.5, 2.5, {1, 5, 3, 2}, {1, 5, 3, 2}},
      {-4, 9, 6, -1, {1, 5, 3, 2}, {-4, 9, 6, -1}},
      // Zero counts as unset: it is replaced even by a larger value.
      {7, 1, 8, 4, {0, 5, 3, 2}, {7, 5, 8, 1}},
  };
  for (const Case &c : cases) {
    TBellRect r = c.before;
    MergeRect(c.px, c.py, c.qx, c.qy, r);
    EXPECT_DOUBLE_EQ(r.X1, c.after.X1);
    EXPECT_DOUBLE_EQ(r.Y1, c.after.Y1);
    EXPECT_DOUBLE_EQ(r.X2, c.after.X2);
    EXPECT_DOUBLE_EQ(r.Y2, c.after.Y2);
  }
}

TEST(SonarBell, ACompactTargetIsFoundOnTheThirdTurn) {
  BellPlot f;
  BellScene scene;
  TSonarBellProcessor &bell = f.plot.BellProcessor();
  // Edges are counted over the rows ahead, filled on the turn before; hits
  // become runs found on the turn after: nothing on the first two turns.
  f.Turns(scene, 2);
  EXPECT_EQ(f.Shown(), 0);
  f.Turns(scene, 1);
  ASSERT_EQ(f.Shown(), 1);
  ASSERT_NE(bell.Targets(), nullptr);
  EXPECT_GE(bell.Targets()->Count(), 1);
  // The rectangle lies over the target: 10 m over 500 samples, sample 200
  // is 4 m out, at bearing 3200 (straight up: plot Y up, X about 0).
  const TPlotMarker *mark = f.plot.MarkerManager().Marker(bell.FirstMarker);
  ASSERT_NE(mark, nullptr);
  EXPECT_NEAR(mark->Centre.Y, 41, 4);
  EXPECT_LT(std::abs(mark->Centre.X), 8);
  EXPECT_EQ(bell.TargetBins(), 8); // 15 cm of 10 m over 500 samples: 7.5 to even
  EXPECT_EQ(bell.MinRun(), 8);     // 11 lines a window, 4/5 of it
  EXPECT_EQ(bell.SkippedLines(), 0u);
}

TEST(SonarBell, WeakOrNarrowTargetsAreNotFound) {
  struct Case {
    const char *what;
    int width;
    uint8_t level;
  };
  // Ten lines write edges into eleven rows of the stripe: a rise (and a
  // fall) needs 11 at both ends of the pair and 23 together.
  const Case cases[] = {{"narrow", 80, 200}, {"weak", 112, 16}};
  for (const Case &c : cases) {
    BellPlot f;
    BellScene scene;
    scene.width = c.width;
    scene.level = c.level;
    f.Turns(scene, 4);
    EXPECT_EQ(f.Shown(), 0) << c.what;
  }
}

TEST(SonarBell, RunsAreCappedAndTheLongerOneSurvives) {
  BellPlot f;
  BellScene scene;
  scene.width = 480; // 60 lines: hit runs longer than 40 rows
  f.Turns(scene, 2);
  f.Turns(scene, 1);
  TSonarBellProcessor &bell = f.plot.BellProcessor();
  int longest = 0, stored = 0;
  for (int row = 0; row < TSonarBellProcessor::kRows; ++row)
    for (int c = 0; c < TSonarBellProcessor::kColumns; ++c) {
      const int v = bell.Cell("run", row, c);
      longest = std::max(longest, v);
      stored += v > 0;
    }
  EXPECT_EQ(longest, 40);
  // One run survives its 41 x 41 neighbourhood.
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(f.Shown(), 1);
}

TEST(SonarBell, NewestDetectionsStayOnThePlot) {
  BellPlot f;
  TSonarBellProcessor &bell = f.plot.BellProcessor();
  const TMarkerManager &m = f.plot.MarkerManager();
  const TBellRect r[] = {{10, 20, 30, 4}, {-10, 40, 10, 30}, {50, -5, 70, -25}, {2, 2, 4, 1}};
  bell.Current().NumTargets = 3;
  for (int i = 0; i < 3; ++i) f.plot.ShowBellTarget(r[i]);
  const int first = bell.FirstMarker;
  ASSERT_GE(first, 13);
  EXPECT_EQ(bell.CurrentMarker, first + 2);
  EXPECT_EQ(f.Shown(), 3);
  EXPECT_EQ(m.GetMarkerCentre(first + 1), (TDoublePoint{0, 35}));
  // A rectangle with a coordinate of 0 reports nothing.
  f.plot.ShowBellTarget(TBellRect{0, 2, 3, 1});
  EXPECT_EQ(bell.CurrentMarker, first + 2);
  // Fewer kept: the ring starts again at its first marker and the markers
  // beyond it go.
  bell.Current().NumTargets = 1;
  f.plot.ShowBellTarget(r[3]);
  EXPECT_EQ(bell.CurrentMarker, first);
  EXPECT_EQ(f.Shown(), 1);
  EXPECT_EQ(m.GetMarkerCentre(first), (TDoublePoint{3, 1.5}));
}

TEST(SonarBell, FourBitLinesAreUnpackedBeforeDetection) {
  // Nibbles of 200 and 10 read as 192 and 0: the target stands out as in
  // an 8-bit line, and nothing is read past the half-length buffer.
  BellPlot f;
  BellScene scene;
  scene.eightBit = false;
  f.Turns(scene, 3);
  EXPECT_EQ(f.Shown(), 1);
  EXPECT_EQ(f.plot.BellProcessor().SkippedLines(), 0u);
}

TEST(SonarBell, LinesThatDoNotFitAreSkipped) {
  struct Case {
    const char *what;
    int samples;
    int targetLength;
    uint64_t skipped;
  };
  const Case cases[] = {
      {"1601 samples", 1601, 15, 800},
      {"1600 samples", 1600, 15, 0},
      // 1 cm of 10 m over 500 samples rounds to no bin: no level step.
      {"target under a bin", 500, 1, 800},
  };
  for (const Case &c : cases) {
    BellPlot f;
    BellScene scene;
    scene.samples = c.samples;
    f.plot.BellProcessor().Current().TargetLength = c.targetLength;
    f.Turns(scene, 1);
    EXPECT_EQ(f.plot.BellProcessor().SkippedLines(), c.skipped) << c.what;
  }
}
