// Bearing-gap interpolator: the series of narrow lines between two lines,
// their bearings, widths, weights and paint flags, across bearing 0 in both
// directions, and the lines that pass unchanged or are held back.

#include "SonarTestSupport.h"

#include "sonar/detectors/SonarInterpolator.h"
#include "sonar/popups/PopupSonarInterpolate.h"

#include <QCheckBox>
#include <TestSettings.h>
#include <gtest/gtest.h>

using namespace sonar_test;

namespace {

struct Emitted {
  int bearing, step, sample;
  bool doPaint;
  bool operator==(const Emitted &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Emitted &e) {
  return os << "{" << e.bearing << ", " << e.step << ", " << e.sample << ", " << e.doPaint << "}";
}

struct InterpolatorRecorder {
  TSonarInterpolator interp;
  std::vector<Emitted> out;
  explicit InterpolatorRecorder(int step = 4, int maxGap = 32) {
    interp.SetStep(uint16_t(step));
    interp.SetMaxGap(uint16_t(maxGap));
    interp.OnInterpolate = [this](TSonarInterpolator *, const TConMsg &m, bool doPaint) {
      const uint8_t *d = m.Data();
      out.push_back({d[reply::Bearing] | (d[reply::Bearing + 1] << 8), d[reply::Steps], d[reply::Samples], doPaint});
    };
  }
  // A line of 16 samples of one value and 32 steps (a coarse head).
  void Feed(int bearing, int value, int steps = 32, bool eightBit = true) {
    TConMsg msg = MakeScanLine(
        ScanLine().Bearing(bearing).Steps(steps).Samples(std::vector<uint8_t>(16, uint8_t(value))).EightBit(eightBit));
    interp.ProcessMessage(msg);
  }
};

TEST(SonarInterpolator, TheSeriesOfTheExample) {
  InterpolatorRecorder r;
  r.Feed(100, 0);
  ASSERT_EQ(r.out.size(), 1u); // the first line passes unchanged
  EXPECT_EQ(r.out[0], (Emitted{100, 32, 0, true}));
  r.out.clear();
  r.Feed(132, 80);
  // Eight lines 4 wide at 100..128, weights 1/8..8/8 of the new line.
  std::vector<Emitted> expected;
  for (int i = 0; i < 8; ++i) expected.push_back({100 + 4 * i, 4, 80 * 4 * (i + 1) / 32, i == 7});
  EXPECT_EQ(r.out, expected);
}

TEST(SonarInterpolator, SeriesTable) {
  struct Case {
    int from, to, step;
    std::vector<Emitted> lines; // sample: previous 0, new 120
  };
  const Case cases[] = {
      // Across bearing 0 upwards: 6400 is bearing 0.
      {6396, 4, 4, {{6396, 4, 60, false}, {0, 4, 120, true}}},
      // 6398 + 4 is bearing 2: the series fills 6398..9 and the new line
      // follows at 10.
      {6398, 10, 4, {{6398, 4, 40, false}, {2, 4, 80, false}, {6, 4, 120, true}}},
      // Downwards across 0.
      {4, 6392, 4, {{4, 4, 40, false}, {0, 4, 80, false}, {6396, 4, 120, true}}},
      // A gap of 30 in steps of 4: seven lines, the last carrying 28/30.
      {200,
       230,
       4,
       {{200, 4, 16, false},
        {204, 4, 32, false},
        {208, 4, 48, false},
        {212, 4, 64, false},
        {216, 4, 80, false},
        {220, 4, 96, false},
        {224, 4, 112, true}}},
      // A gap smaller than the step: one line as wide as the gap.
      {300, 302, 4, {{300, 2, 120, true}}},
  };
  for (const Case &c : cases) {
    InterpolatorRecorder r(c.step, 32);
    r.Feed(c.from, 0);
    r.out.clear();
    r.Feed(c.to, 120);
    EXPECT_EQ(r.out, c.lines) << c.from << " -> " << c.to;
  }
}

TEST(SonarInterpolator, LinesHeldBackOrPassedUnchanged) {
  InterpolatorRecorder r;
  r.Feed(100, 0);
  r.out.clear();
  r.Feed(100, 50); // same bearing: gap 0
  EXPECT_TRUE(r.out.empty());
  r.Feed(200, 50); // 100 away: more than the largest gap
  EXPECT_TRUE(r.out.empty());
  r.Feed(208, 90); // interpolates from the line held back
  ASSERT_EQ(r.out.size(), 2u);
  EXPECT_EQ(r.out[0], (Emitted{200, 4, 70, false}));
  r.out.clear();
  r.Feed(212, 90, 4); // the head's own step equals Step
  EXPECT_EQ(r.out, (std::vector<Emitted>{{212, 4, 90, true}}));
  r.out.clear();
  r.Feed(220, 30, 32, false); // 4-bit: passes and becomes the previous line
  EXPECT_EQ(r.out, (std::vector<Emitted>{{220, 32, 30, true}}));
  r.out.clear();
  r.Feed(228, 30, 32, false); // 4-bit again: not the shape to interpolate
  EXPECT_EQ(r.out, (std::vector<Emitted>{{228, 32, 30, true}}));
  EXPECT_TRUE(r.interp.HasPrevious());
}

TEST(SonarInterpolator, AStepOfZeroPassesTheLine) {
  InterpolatorRecorder r(0, 32);
  r.Feed(100, 0);
  r.out.clear();
  r.Feed(116, 60);
  EXPECT_EQ(r.out, (std::vector<Emitted>{{116, 32, 60, true}}));
}

TEST(SonarInterpolator, NothingWithoutAHandlerAndInvalidLinesAreForgotten) {
  TSonarInterpolator interp;
  TConMsg msg = MakeScanLine(ScanLine().Bearing(10).Samples(std::vector<uint8_t>(16, 1)));
  interp.ProcessMessage(msg);
  EXPECT_FALSE(interp.HasPrevious());
  InterpolatorRecorder r;
  TConMsg bad = MakeScanLine(ScanLine().Bearing(10).Samples(std::vector<uint8_t>(16, 1)).DataBytesWord(99));
  r.interp.ProcessMessage(bad);
  EXPECT_TRUE(r.out.empty());
  EXPECT_FALSE(r.interp.HasPrevious());
}

TEST(SonarInterpolator, SettingsAndPopup) {
  testing_support::TempSettings s;
  TSonarInterpolator a;
  a.ReadSettings(s.reg, "Apps\\Sonar");
  EXPECT_FALSE(a.InterpolateOn());
  EXPECT_EQ(a.Step(), 8);
  a.SetInterpolateOn(true);
  a.SetStep(2);
  a.WriteSettings(s.reg, "Apps\\Sonar");
  TSonarInterpolator b;
  b.ReadSettings(s.reg, "Apps\\Sonar");
  EXPECT_TRUE(b.InterpolateOn());
  EXPECT_EQ(b.Step(), 2);

  QWidget parent;
  parent.resize(300, 200);
  parent.show();
  b.TogglePopup(&parent);
  ASSERT_NE(b.Popup(), nullptr);
  EXPECT_TRUE(b.Popup()->chkInterploateOn->isChecked());
  EXPECT_TRUE(b.InterpolateOn());
  b.Popup()->chkInterploateOn->setChecked(false);
  EXPECT_FALSE(b.InterpolateOn());
  b.WriteSettings(s.reg, "Apps\\Sonar");
  EXPECT_TRUE(s.reg.ReadBool("Apps\\Sonar", "InterpolateFormVisible", false));
}

} // namespace
