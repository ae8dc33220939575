// The bell detector's edge-pair set ("Filter2"): a target of the scanning
// head simulator found at its range and bearing, the edge that must repeat
// on every other line of the window, 4-bit lines read within their bytes,
// a target across north reported at north; the settings popup.

#include "SonarFixtures.h"
#include "SonarTestSupport.h"

#include "LayoutCheck.h"
#include "PopupTestSupport.h"
#include "core/widgets/FloatSpinEdit.h"
#include "sonar/detectors/SonarBellProcessor.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupSonarBell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <cmath>
#include <gtest/gtest.h>

using namespace sonar_test;

namespace {

// A plot with bell detection on the edge-pair set.
struct EdgePairPlot : PlotFixture<> {
  EdgePairPlot() {
    plot.SetSonarBellOn(true);
    plot.BellProcessor().SelectSet(1);
    plot.BellProcessor().EnsureTargets().OnTargetDetected = [this](TTargetList *, const TDetectInfo &info) {
      detected.push_back(info);
    };
  }
  TSonarBellProcessor &Bell() { return plot.BellProcessor(); }
  // Rectangles shown on the plot.
  int Targets() { return Bell().FirstMarker < 0 ? 0 : 1 + Bell().CurrentMarker - Bell().FirstMarker; }
  std::vector<TDetectInfo> detected;
  const TPlotMarker *FirstMark() { return plot.MarkerManager().Marker(Bell().FirstMarker); }
};

// Lines of `samples` over a background of 10, with a target of `level` on
// the bearings bearing..bearing + width - 1 (taken round north): its front
// face at samples from, from + 1 and its back face 6 samples further out
// (the two edges the detector pairs: 15 cm of 10 m over 500 samples is a
// target length of 8 samples).
struct EdgePairScene {
  int bearing = 3200, width = 112, from = 200, samples = 500;
  int steps = 16;
  uint8_t level = 200;
  bool eightBit = true;
  bool Inside(int b) const { return ((b - bearing) % kBearingSteps + kBearingSteps) % kBearingSteps < width; }
  ScanLine Line(int b) const {
    std::vector<uint8_t> s(size_t(samples), 10);
    if (Inside(b))
      for (int i : {from, from + 1, from + 6, from + 7})
        if (i < samples) s[size_t(i)] = level;
    if (!eightBit) {
      std::vector<uint8_t> packed(s.size() / 2);
      for (size_t i = 0; i < packed.size(); ++i) packed[i] = uint8_t((s[2 * i] & 0xF0) | (s[2 * i + 1] >> 4));
      s = packed;
    }
    return ScanLine().Bearing(b).Steps(steps).Samples(s).EightBit(eightBit);
  }
  void Turns(EdgePairPlot &f, int turns) const {
    for (int t = 0; t < turns; ++t)
      for (int b = 0; b < kBearingSteps; b += steps) f.Plot(Line(b), false);
  }
};

// Range (plot units) and bearing (degrees, 0 straight up) of a point.
double RangeOf(TDoublePoint p) { return std::hypot(p.X, p.Y); }
double BearingOf(TDoublePoint p) { return std::atan2(p.X, p.Y) * 180 / M_PI; }

} // namespace

TEST(SonarEdgePairs, TheSimulatorsTargetIsFoundAtItsRangeAndBearing) {
  // The head turns full circles in steps of 16 over 20 m in 500 samples of
  // about 4 cm; its target 10 m out at bearing 3200 is 97 steps wide.
  headsim::ScanningSonarSim head;
  TSonarParamRec rec = StoredRecord();
  rec.SetHeadControls(0x2303); // 8-bit samples, continuous
  rec.SetRangeWord(200);
  rec.SetStepSize(16);
  rec.SetBins(500);
  rec.SetAdInterval(83); // 83 x 640 ns at 1500 m/s: 3.984 cm a sample
  // The parameters with the gain section, as the node sends them.
  const size_t len = headsim::ScanningSonarSim::kParamsLen;
  ASSERT_GE(rec.Bytes.size(), len);
  TConMsg cmd(kMsgHdrLen + 1 + len);
  cmd.SetType(mtHeadCommand);
  cmd[kMsgHdrLen] = 29;
  std::copy_n(rec.Bytes.data(), len, cmd.Data() + kMsgHdrLen + 1);
  head.Command(cmd);

  EdgePairPlot f;
  f.plot.SetRange(200);
  f.Bell().Current().NumTargets = 10; // every rectangle stays shown
  for (int line = 0; line < 2 * kBearingSteps / 16; ++line) {
    for (TConMsg &m : head.DataReply()) f.plot.PlotMessage(m, false);
    if (line < kBearingSteps / 16) {
      EXPECT_EQ(f.Targets(), 0) << "the window lines ahead come from the turn before";
    }
  }
  // Its three targets: 5 m at 800, 10 m at 3200, 20 m at 5600 (bearing 0
  // straight down, 3200 straight up), found from their front faces.
  struct Expected {
    double range, bearing;
  } targets[] = {{50, -135}, {98, 0}, {198, 135}};
  // Every rectangle lies over one of them, and each is found (from the
  // two windows that fit inside its 97 steps).
  ASSERT_GE(f.Targets(), 3);
  std::vector<int> found(std::size(targets), 0);
  for (int i = f.Bell().FirstMarker; i <= f.Bell().CurrentMarker; ++i) {
    const TPlotMarker *mark = f.plot.MarkerManager().Marker(i);
    ASSERT_NE(mark, nullptr);
    int which = -1;
    for (size_t k = 0; k < std::size(targets); ++k)
      if (std::fabs(RangeOf(mark->Centre) - targets[k].range) < 3 &&
          std::fabs(BearingOf(mark->Centre) - targets[k].bearing) < 5)
        which = int(k);
    EXPECT_GE(which, 0) << RangeOf(mark->Centre) << " " << BearingOf(mark->Centre);
    if (which >= 0) ++found[size_t(which)];
  }
  for (int n : found) EXPECT_GE(n, 1);
  EXPECT_EQ(f.detected.size(), 0u) << "targets close as the scan passes them, a turn later";
}

TEST(SonarEdgePairs, AnEdgeMustRepeatOnEveryOtherWindowLine) {
  // Target width 80 and steps 16: six window lines, the edge on all five
  // beside the current one. A target five lines wide never has that.
  struct Case {
    int width;
    bool found;
  } cases[] = {{80, false}, {96, true}, {200, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    EdgePairPlot f;
    EdgePairScene scene;
    scene.width = c.width;
    scene.Turns(f, 2);
    EXPECT_EQ(f.Bell().WindowLines(), 6);
    EXPECT_EQ(f.Targets() > 0, c.found);
  }
}

TEST(SonarEdgePairs, WeakTargetsAndTheLockoutAreNotReported) {
  struct Case {
    const char *what;
    uint8_t level;
    int from;
    int lockout; // centimetres
  } cases[] = {{"weak", 18, 200, 200}, {"inside the lockout", 200, 30, 200}, {"outside it", 200, 30, 50}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EdgePairPlot f;
    f.Bell().Current().Lockout = c.lockout;
    EdgePairScene scene;
    scene.level = c.level;
    scene.from = c.from;
    scene.Turns(f, 2);
    // 10 m over 500 samples: 2 m of lockout is 100 samples.
    EXPECT_EQ(f.Targets() > 0, c.lockout < 100 && c.level > 100);
  }
}

TEST(SonarEdgePairs, FourBitLinesAreReadWithinTheirBytes) {
  // 250 bytes hold 500 samples: the copies are unpacked, nothing is read
  // past the line's bytes, and the target shows as in 8-bit lines.
  EdgePairPlot f;
  EdgePairScene scene;
  scene.eightBit = false;
  scene.Turns(f, 2);
  ASSERT_GE(f.Targets(), 1);
  ASSERT_NE(f.FirstMark(), nullptr);
  EXPECT_NEAR(RangeOf(f.FirstMark()->Centre), 201 * 100 / 500.0 + 1, 2.5);
}

TEST(SonarEdgePairs, ATargetAcrossNorthIsReportedAtNorth) {
  EdgePairPlot f;
  EdgePairScene scene;
  scene.bearing = 6400 - 64; // 6336 .. 6399 and 0 .. 47
  scene.Turns(f, 2);
  ASSERT_GE(f.Targets(), 1);
  const TPlotMarker *mark = f.FirstMark();
  ASSERT_NE(mark, nullptr);
  // Bearing 0 is straight down on the plot; the middle of 6336..47 is not
  // the far side of the circle.
  EXPECT_LT(mark->Centre.Y, 0);
  EXPECT_NEAR(std::fabs(BearingOf(mark->Centre)), 180, 5);
}

// ---- The settings popup ----

TEST(SonarBellPopup, ShowsTheSetInTheOperatorsUnitsAndKeepsEditsInTheirSet) {
  popup_test::PopupHost host;
  EdgePairPlot f;
  TSonarBellProcessor &bell = f.Bell();
  bell.SelectSet(0);
  QPointer<TfrmPopupSonarBell> form;
  TfrmPopupSonarBell *p = host.Open(&f.plot, form);
  EXPECT_EQ(p->Caption(), QStringLiteral("SonarBell"));
  EXPECT_TRUE(p->chkEnabled->isChecked());
  EXPECT_EQ(p->cbFilter->currentText(), QStringLiteral("Filter1"));
  // 80 steps: 4.5 degrees to the even 4; 15 cm; 38 of 255 for 80 dB: 12 dB;
  // 200 cm.
  EXPECT_EQ(p->seDetectAng->value(), 4);
  EXPECT_DOUBLE_EQ(p->seDetectRng->value(), 0.15);
  EXPECT_EQ(p->seEdgeThr->value(), 12);
  EXPECT_DOUBLE_EQ(p->seLockout->value(), 2.0);
  EXPECT_TRUE(p->chkMean->isChecked());
  EXPECT_FALSE(p->seNumTargets->isEnabled());
  EXPECT_EQ(bell.Current(), bell.Filter(0)) << "opening is not an edit";
  EXPECT_EQ(testing_support::LayoutFaults(p), std::vector<std::string>{});

  // Control value -> stored value.
  popup_test::EnterInto(p->seEdgeThr, QStringLiteral("20"));
  EXPECT_EQ(bell.Filter(0).EdgeThreshold, 64); // 20 dB of 80 over 255
  popup_test::EnterInto(p->seDetectAng, QStringLiteral("6"));
  EXPECT_EQ(bell.Filter(0).TargetWidth, 107); // 6 / 0.05625 = 106.7
  popup_test::EnterInto(p->seDetectRng, QStringLiteral("0.42"));
  EXPECT_EQ(bell.Filter(0).TargetLength, 42);
  popup_test::EnterInto(p->seLockout, QStringLiteral("3.5"));
  EXPECT_EQ(bell.Filter(0).Lockout, 350);
  popup_test::EnterInto(p->seLockout, QStringLiteral("31"));
  EXPECT_EQ(bell.Filter(0).Lockout, 350) << "beyond the edit's limits";
  popup_test::EnterInto(p->seLockout, QStringLiteral("3.5"));
  popup_test::Click(p->chkMean);
  EXPECT_FALSE(bell.Filter(0).SubtractMean);

  // The other set: the edits stay in Filter1, Filter2 shows its own.
  popup_test::Choose(p->cbFilter, 1);
  EXPECT_EQ(bell.SelectedSet(), 1);
  EXPECT_EQ(bell.Filter(0).EdgeThreshold, 64);
  EXPECT_EQ(bell.Current().EdgeThreshold, 9);
  EXPECT_EQ(p->seEdgeThr->value(), 3); // 9 of 255: 2.8 dB
  EXPECT_TRUE(p->chkMean->isChecked());

  popup_test::Click(p->chkEnabled);
  EXPECT_FALSE(f.plot.SonarBellOn());
  popup_test::Click(p->btnOK);
  popup_test::RunDeferredDeletes();
  EXPECT_TRUE(form.isNull());
  EXPECT_EQ(bell.Filter(1), bell.Current()) << "closing stores once more";
}
