// Detected target list: hits gathered into targets, lone hits dropped,
// passed targets reported or freed, and the measurement of a target.

#include "sonar/detectors/SonarDetect.h"

#include <gtest/gtest.h>

namespace {

struct DetectRecorder {
  TTargetList list;
  std::vector<TDetectInfo> reports;
  int changes = 0;
  DetectRecorder() {
    list.OnTargetDetected = [this](TTargetList *, const TDetectInfo &info) { reports.push_back(info); };
    list.OnListChanged = [this](TTargetList *) { ++changes; };
  }
  // One line: EndOfLine, then each hit to the open targets or a new one.
  void Line(int bearing, const std::vector<std::pair<int, int>> &hits, int nBins = 100, int range = 100,
            double arc = 0.5) {
    list.EndOfLine(bearing);
    for (auto [bin, value] : hits)
      if (!list.AddHit(bin, value)) list.NewTarget(bearing, bin, nBins, range, value, arc);
  }
};

TEST(TargetList, ALoneHitIsDroppedAtTheNextLine) {
  DetectRecorder r;
  r.Line(10, {{40, 90}});
  EXPECT_EQ(r.list.Count(), 1);
  r.Line(11, {});
  EXPECT_EQ(r.list.Count(), 0);
  EXPECT_TRUE(r.reports.empty());
  EXPECT_EQ(r.changes, 2);
}

TEST(TargetList, HitsJoinWithinFiveRangeUnits) {
  DetectRecorder r;
  // 1000 bins over 100 units: bin k at (k + 1) / 10.
  r.Line(10, {{99, 50}}, 1000, 100); // 10.0
  ASSERT_EQ(r.list.Count(), 1);
  EXPECT_TRUE(r.list.AddHit(148, 50)); // 14.9: 4.9 beyond
  EXPECT_EQ(r.list.Item(0)->MaxBin, 148);
  EXPECT_DOUBLE_EQ(r.list.Item(0)->MaxRange, 14.9);
  EXPECT_FALSE(r.list.AddHit(199, 50)); // 20.0: 5.1 beyond the new farthest
  r.list.NewTarget(10, 199, 1000, 100, 50, 0.5);
  EXPECT_EQ(r.list.Count(), 2);
  EXPECT_TRUE(r.list.AddHit(95, 50)); // nearer: extends the first one
  EXPECT_EQ(r.list.Item(0)->MinBin, 95);
  EXPECT_EQ(r.list.Item(0)->Hits.size(), 3u);
}

TEST(TargetList, APassedTargetIsReportedOnlyWhenItHasEnoughHits) {
  for (int perLine : {3, 4}) {
    DetectRecorder r;
    std::vector<std::pair<int, int>> hits;
    for (int i = 0; i < perLine; ++i) hits.push_back({10 + i, 50 + 10 * i});
    r.Line(1000, hits);
    r.Line(1001, hits);
    r.Line(1002, {});
    ASSERT_EQ(r.list.Count(), 1);
    EXPECT_EQ(r.list.Item(0)->LineCount, 3);
    r.Line(1003, {}); // passed: 6 div 2 is not above 3, 8 div 2 is
    EXPECT_EQ(r.list.Count(), 0);
    ASSERT_EQ(r.reports.size(), perLine == 4 ? 1u : 0u);
  }
}

TEST(TargetList, MeasurementOfAReportedTarget) {
  DetectRecorder r;
  const std::vector<std::pair<int, int>> hits = {{10, 50}, {11, 60}, {12, 70}, {13, 80}};
  r.Line(1000, hits);
  r.Line(1001, hits);
  r.Line(1002, {});
  r.Line(1003, {});
  ASSERT_EQ(r.reports.size(), 1u);
  const TDetectInfo &i = r.reports[0];
  // Two lines of 4 hits, centre bin 10 + 4 div 2 = 12, arc factor 0.5, bins of 1.
  EXPECT_EQ(i.HitCount, 8);
  EXPECT_EQ(i.TotalValue, 520);
  EXPECT_EQ(i.MaxValue, 80);
  EXPECT_DOUBLE_EQ(i.Width, 12);
  EXPECT_DOUBLE_EQ(i.Length, 4);
  EXPECT_DOUBLE_EQ(i.Area, 48);
  EXPECT_DOUBLE_EQ(i.Density, 8.0 / 48);
  EXPECT_DOUBLE_EQ(i.Fill, 520.0 / (80 * 12));
  EXPECT_DOUBLE_EQ(i.Strength, 520.0 / (12 * 255));
  EXPECT_DOUBLE_EQ(i.Aspect, 3);
  EXPECT_DOUBLE_EQ(i.ArcFactor, 0.5);
  // The box holds every hit position; its centre is its middle.
  EXPECT_LT(i.BoxMinY, i.BoxMaxY);
  EXPECT_DOUBLE_EQ(i.CentreX, (i.BoxMinX + i.BoxMaxX) / 2);
  EXPECT_DOUBLE_EQ(i.CentreY, (i.BoxMinY + i.BoxMaxY) / 2);
  // Bearing 1000 (56.25 degrees clockwise from straight down) lies down and
  // to the left of the centre: negative X and Y.
  EXPECT_LT(i.BoxMaxX, 0);
  EXPECT_LT(i.BoxMaxY, 0);
}

TEST(TargetList, EvaluateNeedsWidthLengthAndValue) {
  TTargetList list;
  TSonTarget *t = list.NewTarget(0, 0, 10, 10, 50, 1.0);
  EXPECT_FALSE(t->Evaluate()); // centre bin 0: no width
  t->TryAdd(1, 60);
  EXPECT_TRUE(t->Evaluate()); // two hits: centre bin 1
  TSonTarget *zero = list.NewTarget(0, 5, 10, 10, 0, 1.0);
  EXPECT_FALSE(zero->Evaluate());                        // largest value 0
  TSonTarget *odd = list.NewTarget(0, 5, 0, 0, 10, 1.0); // R and n below 1 count as 1
  EXPECT_EQ(odd->NBins, 1);
  EXPECT_EQ(odd->RangeUnits, 1);
}

TEST(TargetList, AReportHandlerMayEmptyTheList) {
  DetectRecorder r;
  // Two targets far apart in range on the same lines.
  const std::vector<std::pair<int, int>> hits = {{10, 50}, {11, 60}, {12, 70}, {13, 80},
                                                 {60, 50}, {61, 50}, {62, 50}, {63, 50}};
  r.Line(1000, hits);
  r.Line(1001, hits);
  r.Line(1002, {});
  ASSERT_EQ(r.list.Count(), 2);
  int reports = 0;
  r.list.OnTargetDetected = [&](TTargetList *sender, const TDetectInfo &) {
    ++reports;
    sender->Clear();
  };
  r.list.EndOfLine(1003);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(r.list.Count(), 0);
}

} // namespace
