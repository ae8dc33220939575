// Ping filter and change detector: the filter square, the ring's delay,
// mean and first-order smoothing, static reduction, raw rises, detection
// with the lockout, freeing of covered bearings, pass-through, settings and
// the pop-up.

#include "SonarTestSupport.h"

#include "sonar/detectors/SonarFilter.h"
#include "sonar/popups/PopupSonarFilter.h"

#include <QCheckBox>
#include <QSpinBox>
#include <TestSettings.h>
#include <gtest/gtest.h>

using namespace sonar_test;

namespace {

struct FilterRecorder {
  TSonarFilter filter;
  std::vector<TConMsg> out;
  FilterRecorder() {
    filter.OnFilter = [this](TSonarFilter *, const TConMsg &m) { out.push_back(m); };
  }
  void Feed(const ScanLine &l) {
    TConMsg msg = MakeScanLine(l);
    filter.ProcessMessage(msg);
  }
  static int BearingOf(const TConMsg &m) { return m.Data()[reply::Bearing] | (m.Data()[reply::Bearing + 1] << 8); }
  static const uint8_t *Samples(const TConMsg &m) { return m.Data() + reply::Samples; }
};

// A continuous scan (flag bit 1): the scan limits play no part.
ScanLine Line(int bearing, std::vector<uint8_t> samples) {
  return ScanLine().Bearing(bearing).Samples(std::move(samples)).ScanFlag(true);
}

TEST(SonarFilter, DimensionsAreOddAndFollowTheChange) {
  TSonarFilter f;
  EXPECT_EQ(f.Dimensions(), 5);
  struct Case {
    int from, asked, size;
  };
  const Case cases[] = {{5, 4, 3}, {3, 4, 5}, {5, 0, 1}, {5, 12, 11}, {5, -3, 1}, {11, 10, 9}, {7, 7, 7}};
  for (const Case &c : cases) {
    f.SetDimensions(c.from);
    f.SetDimensions(c.asked);
    EXPECT_EQ(f.Dimensions(), c.size) << c.from << " " << c.asked;
  }
}

TEST(SonarFilter, OutputLagsHalfTheSquareBehind) {
  FilterRecorder r;
  r.filter.SetFilterOn(true);
  for (int i = 0; i < 4; ++i) r.Feed(Line(100 + i, std::vector<uint8_t>(50, 40)));
  EXPECT_TRUE(r.out.empty()); // the first Dimensions - 1 lines
  for (int i = 4; i < 9; ++i) {
    r.Feed(Line(100 + i, std::vector<uint8_t>(50, 40)));
    ASSERT_EQ(r.out.size(), size_t(i - 3));
    EXPECT_EQ(FilterRecorder::BearingOf(r.out.back()), 100 + i - 2); // Dimensions div 2 lines earlier
  }
  // Mean mode: a flat 40 becomes 40 except in the first two bins, which the
  // window cannot reach; all is dimmed by the static reduction on the first
  // pass.
  const uint8_t *s = FilterRecorder::Samples(r.out.back());
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[1], 0);
  EXPECT_EQ(s[2], 8);  // trunc(40 * 0.2)
  EXPECT_EQ(s[49], 4); // the window cut at the end, still divided by 25: 600 / 25 = 24, dimmed
  EXPECT_EQ(r.out.back().Size(), MakeScanLine(Line(0, std::vector<uint8_t>(50, 0))).Size());
}

TEST(SonarFilter, FirstOrderMovesAFractionAndShowsRisesRaw) {
  FilterRecorder r;
  r.filter.SetFilterMode(fmFirstOrder);
  r.filter.SetFilterOn(true);
  // Two sweeps over bearings 0..9: 100 everywhere, then 200.
  for (int b = 0; b < 10; ++b) r.Feed(Line(b, std::vector<uint8_t>(30, 100)));
  r.out.clear();
  for (int b = 0; b < 10; ++b) r.Feed(Line(b, std::vector<uint8_t>(30, 200)));
  // Bearing 5 is filtered when bearing 7 arrives: stored 100, raw 200 with
  // coefficient 0.2 gives 120, a rise of 20 above the threshold of 10, so
  // the raw value is shown.
  const TConMsg *five = nullptr;
  for (const TConMsg &m : r.out)
    if (FilterRecorder::BearingOf(m) == 5) five = &m;
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(FilterRecorder::Samples(*five)[0], 200);
  const auto &stored = *r.filter.Bearing(5).Stored;
  EXPECT_EQ(stored[reply::Samples], 120);
  // Threshold 30: the rise no longer counts, the picture is dimmed.
  r.filter.SetThreshold(30);
  r.out.clear();
  for (int b = 0; b < 10; ++b) r.Feed(Line(b, std::vector<uint8_t>(30, 200)));
  for (const TConMsg &m : r.out) {
    if (FilterRecorder::BearingOf(m) == 5) {
      EXPECT_EQ(FilterRecorder::Samples(m)[0], 27); // 136 * 0.2
    }
  }
}

TEST(SonarFilter, NoRawValuesOnTheFirstPassOverABearing) {
  FilterRecorder r;
  r.filter.SetFilterMode(fmFirstOrder);
  r.filter.SetDetectOn(true);
  r.filter.SetFilterOn(true);
  for (int b = 0; b < 10; ++b) r.Feed(Line(b, std::vector<uint8_t>(30, uint8_t(b * 20))));
  for (const TConMsg &m : r.out)
    for (int i = 0; i < 30; ++i) ASSERT_LE(FilterRecorder::Samples(m)[i], 40); // never above 200 * 0.2
  EXPECT_EQ(r.filter.TargetCount(), 0);
}

TEST(SonarFilter, DetectionOnlyPassesTheLineAndFeedsTheTargets) {
  FilterRecorder r;
  r.filter.SetDetectOn(true);
  std::vector<uint8_t> s(200, 5);
  for (int i = 150; i < 154; ++i) s[size_t(i)] = 50;
  s[10] = 90; // inside the lockout
  r.filter.SetLockout(1000);
  EXPECT_EQ(r.filter.LockoutBins(25), 125);
  EXPECT_EQ(r.filter.LockoutBins(0), 0);
  r.filter.SetLockout(40); // round(round(125) / 25) = 5 bins
  TConMsg msg = MakeScanLine(Line(300, s).ADInterval(25));
  const std::vector<uint8_t> before(msg.Data(), msg.Data() + msg.Size());
  r.filter.ProcessMessage(msg);
  ASSERT_EQ(r.out.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(r.out[0].Data(), r.out[0].Data() + r.out[0].Size()), before);
  ASSERT_EQ(r.filter.TargetCount(), 2); // bin 10 and bins 150..153
  EXPECT_EQ(r.filter.Targets().Item(1)->Hits.size(), 4u);
  r.filter.SetLockout(1000); // 125 bins: only the far hits count
  r.filter.Targets().Clear();
  r.filter.ProcessMessage(msg);
  EXPECT_EQ(r.filter.TargetCount(), 1);
  r.filter.SetDetectOn(false);
  EXPECT_EQ(r.filter.TargetCount(), 0);
}

TEST(SonarFilter, DetectionReportsRisingTargets) {
  FilterRecorder r;
  std::vector<TDetectInfo> detections;
  r.filter.OnDetect = [&](TSonarFilter *, const TDetectInfo &i) { detections.push_back(i); };
  r.filter.SetDetectOn(true);
  // A target over three lines at bins 50..55, then nothing.
  std::vector<uint8_t> target(100, 0), empty(100, 0);
  for (int i = 50; i < 56; ++i) target[size_t(i)] = 200;
  for (int b : {10, 11, 12}) r.Feed(Line(b, target));
  for (int b : {13, 14}) r.Feed(Line(b, empty));
  ASSERT_EQ(detections.size(), 1u);
  EXPECT_EQ(detections[0].HitCount, 18);
}

TEST(SonarFilter, CoveredBearingsAreFreed) {
  FilterRecorder r;
  r.filter.SetFilterOn(true);
  for (int b : {10, 11, 12, 13}) r.Feed(Line(b, std::vector<uint8_t>(20, 1)));
  for (int b : {10, 11, 12, 13}) EXPECT_NE(r.filter.Bearing(b).Stored, nullptr);
  r.Feed(Line(9, std::vector<uint8_t>(20, 1)).Steps(4)); // covers 9..12
  EXPECT_NE(r.filter.Bearing(9).Stored, nullptr);
  for (int b : {10, 11, 12}) EXPECT_EQ(r.filter.Bearing(b).Stored, nullptr) << b;
  EXPECT_NE(r.filter.Bearing(13).Stored, nullptr);
  r.Feed(Line(13, std::vector<uint8_t>(20, 1))); // step 1 frees no other
  EXPECT_NE(r.filter.Bearing(9).Stored, nullptr);
  // A changed sector (flag bit 1 clear) forgets what lies outside it.
  r.Feed(ScanLine().Bearing(13).Samples(std::vector<uint8_t>(20, 1)).LeftLim(12).RightLim(20));
  EXPECT_EQ(r.filter.Bearing(9).Stored, nullptr);
  EXPECT_NE(r.filter.Bearing(13).Stored, nullptr);
  // Switching the filter off and on forgets every picture line.
  r.filter.SetFilterOn(false);
  EXPECT_EQ(r.filter.Bearing(13).Stored, nullptr);
}

TEST(SonarFilter, FourBitAndUnfilteredLinesPassUnchanged) {
  FilterRecorder r;
  r.Feed(Line(5, std::vector<uint8_t>(20, 7))); // neither filtering nor detection
  r.filter.SetFilterOn(true);
  r.Feed(Line(6, std::vector<uint8_t>(20, 7)).EightBit(false));
  ASSERT_EQ(r.out.size(), 2u);
  EXPECT_EQ(FilterRecorder::Samples(r.out[1])[0], 7);
  TConMsg bad = MakeScanLine(Line(6, std::vector<uint8_t>(20, 7)).DataBytesWord(300));
  r.filter.ProcessMessage(bad); // the decoder refuses it: nothing passes
  EXPECT_EQ(r.out.size(), 2u);
}

TEST(SonarFilter, SettingsRoundTrip) {
  testing_support::TempSettings s;
  TSonarFilter a;
  a.ReadSettings(s.reg, "Apps\\Sonar");
  EXPECT_FALSE(a.FilterOn());
  EXPECT_EQ(a.Threshold(), 10);
  EXPECT_DOUBLE_EQ(a.PlotCoeff(), 0.2);
  EXPECT_TRUE(a.PopupEnable());
  a.SetFilterOn(true);
  a.SetDetectOn(true);
  a.SetPlotCoeff(0.35);
  a.SetThreshold(22);
  a.SetDimensions(7);
  a.SetBeepOnDetect(true);
  a.WriteSettings(s.reg, "Apps\\Sonar");
  EXPECT_EQ(s.reg.ReadInteger("Apps\\Sonar", "PlotCoeff", 0), 35);
  TSonarFilter b;
  b.ReadSettings(s.reg, "Apps\\Sonar");
  EXPECT_TRUE(b.FilterOn());
  EXPECT_TRUE(b.DetectOn());
  EXPECT_DOUBLE_EQ(b.PlotCoeff(), 0.35);
  EXPECT_EQ(b.Threshold(), 22);
  EXPECT_EQ(b.Dimensions(), 7);
  EXPECT_TRUE(b.BeepOnDetect());
  EXPECT_FALSE(b.RectOnDetect());
}

TEST(SonarFilter, PopupEditsTheFilterLive) {
  QWidget parent;
  parent.resize(400, 300);
  parent.show();
  TSonarFilter f;
  f.SetThreshold(33);
  f.SetPlotCoeff(0.456);
  f.TogglePopup(&parent);
  TfrmPopupSonarFilter *p = f.Popup();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(f.PopupShown());
  // Filled from the filter, nothing written back.
  EXPECT_EQ(p->seFilterThreshold->value(), 33);
  EXPECT_EQ(p->sePlotCoeff->value(), 46);
  EXPECT_DOUBLE_EQ(f.PlotCoeff(), 0.456);
  EXPECT_EQ(p->edFilterDetects->text(), "0");
  p->chkFilterOn->setChecked(true);
  p->chkDetectOn->setChecked(true);
  EXPECT_TRUE(f.FilterOn());
  EXPECT_TRUE(f.DetectOn());
  p->chkFilterOn->setChecked(false); // also switches detection off
  EXPECT_FALSE(f.DetectOn());
  p->seFilterDimensions->setValue(9);
  EXPECT_EQ(f.Dimensions(), 9);
  p->sePlotCoeff->setValue(50);
  EXPECT_DOUBLE_EQ(f.PlotCoeff(), 0.5);
  p->chkRectOnDetect->setChecked(true);
  EXPECT_TRUE(f.RectOnDetect());
  f.SetDetectOn(true);
  f.Targets().NewTarget(1, 2, 10, 10, 50, 1);
  EXPECT_EQ(p->edFilterDetects->text(), "1");
  f.TogglePopup(&parent);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(f.Popup(), nullptr);
}

} // namespace
