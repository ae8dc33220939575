// The profiler's picture: the mean-seabed rules, lines drawn and erased
// pixel for pixel, heads that never overwrite each other, the line
// geometry, damaged lines, interpolation, overlays and the gate alarm, the
// zoom's mouse mapping and the settings' limits.
#include "instruments/profiler/ConProfiler.h"
#include "instruments/profiler/MSBCalculator.h"
#include "instruments/profiler/PrfPlot.h"

#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "sonar/plot/MarkerManager.h"
#include "tests/support/TestSettings.h"
#include "tests/support/TestSupport.h"
#include "tools/headsim/ProfilerHead.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace {

using headsim::BuildProfilerLine;
using headsim::ProfilerLineSpec;

// ---- The mean seabed ----

struct MsbCase {
  const char *name;
  std::vector<double> depths; // metres below the origin
  double gating;
  bool valid;
  double mean;
  int count;
};

} // namespace

TEST(MeanSeabed, ClusterAndGateRules) {
  const MsbCase cases[] = {
      {"no points", {}, 0.2, false, 0, 0},
      {"every range 0", {0, 0, 0}, 0.2, false, 0, 0},
      {"exactly two-thirds: both averaged", {10, 10, 10, 10, 5, 5}, 0.2, true, 50.0 / 6, 6},
      {"more than two-thirds: the dominant alone", {10, 10, 10, 10, 10, 5}, 0.2, true, 10, 5},
      {"equal counts: weighted mean", {10, 10, 5, 5}, 0.2, true, 7.5, 4},
      {"points at the gate edges are out", {2, 10, 10.25, 9.75}, 0.25, true, 6, 2},
      {"an empty gated cluster has no weight", {2, 10, 12}, 0.25, true, 2, 1},
      {"points at or above the origin never count", {-2, 0, 7, 7, 7}, 0.2, true, 7, 3},
  };
  for (const MsbCase &c : cases) {
    TMSBCalculator calc;
    calc.Gating = c.gating;
    calc.Calculate(c.depths.data(), int(c.depths.size()));
    EXPECT_EQ(calc.Valid, c.valid) << c.name;
    EXPECT_NEAR(calc.Mean, c.mean, 1e-9) << c.name;
    EXPECT_EQ(calc.Count, c.count) << c.name;
  }
}

// ---------------------------------------------------------------------------
// The picture

namespace {

constexpr TNodes kPrfMaster = 20, kPrfSlave = 21;

struct PrfRig {
  testing_support::MessageRecorder boxes;
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TPrfPlot plot{nullptr, &globals};
  explicit PrfRig(QSize size = QSize(400, 300)) {
    globals.SetVOS(1500);
    plot.resize(size);
    plot.SetHeadNode(0, kPrfMaster);
    plot.SetHeadNode(1, kPrfSlave);
    plot.Loaded();
    plot.SetRangeGridOn(false);
    plot.SetRangeScale(20000);
  }
  std::vector<uint8_t> Pixels() const {
    auto &b = const_cast<TPrfPlot &>(plot).Bitmap();
    std::vector<uint8_t> out;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) out.push_back(const_cast<TPrfPlot &>(plot).Canvas().Pixel(x, y));
    return out;
  }
  int CountIndex(uint8_t index) const {
    int n = 0;
    for (uint8_t v : Pixels()) n += v == index;
    return n;
  }
};

// Two-way microseconds of a range in metres at 1500 m/s.
uint16_t Micros(double metres) { return uint16_t(std::lround(metres * 2 / 1500 * 1e6)); }

// A fan of points under a head, sweeping up from bearing 2400.
ProfilerLineSpec Fan(TNodes src, double metres, int points = 100, uint8_t step = 16) {
  ProfilerLineSpec s;
  s.src = src;
  s.startUp = 2400;
  s.step = step;
  s.times.assign(size_t(points), Micros(metres));
  return s;
}

// A master line over a flat floor 10 m below a head rolled `roll` degrees,
// starboard down: 81 beams from bearing 144 degrees up in steps of 0.9,
// each at its bearing less the roll, while the roll sensor reads
// `sensorRoll` degrees.
ProfilerLineSpec RolledFloorLine(double roll, double sensorRoll) {
  ProfilerLineSpec s;
  s.src = kPrfMaster;
  s.startUp = 2560;
  s.step = 16;
  for (int i = 0; i < 81; ++i) {
    const double beam = (2560 + 16 * i) * 360.0 / 6400 - roll;
    s.times.push_back(Micros(10 / std::cos((beam - 180) * std::numbers::pi / 180)));
    s.rolls.push_back(int16_t(sensorRoll * 100));
  }
  return s;
}

// Draws a line of RolledFloorLine and expects every one of its 81 points
// on the row of the floor, 10 m down.
void ExpectRolledFloorDrawnFlat(TPrfPlot &plot, const ProfilerLineSpec &s) {
  std::vector<QPoint> drawn;
  const auto before = plot.OnPlotEvent;
  plot.OnPlotEvent = [&](TBasicPrfPlot *, TPlotHeads, QPoint p) { drawn.push_back(p); };
  plot.AddLine(BuildProfilerLine(s));
  plot.OnPlotEvent = before;
  ASSERT_EQ(drawn.size(), 81u);
  const int floorRow = plot.PlotToPixel(0, 10000).y();
  for (size_t i = 0; i < drawn.size(); ++i) EXPECT_LE(std::abs(drawn[i].y() - floorRow), 1) << i;
}

} // namespace

TEST(ProfilerPlot, ANewLineErasesTheOldOneToTheLastPixel) {
  PrfRig r;
  const std::vector<uint8_t> before = r.Pixels();
  r.plot.AddLine(BuildProfilerLine(Fan(kPrfMaster, 8)));
  EXPECT_GT(r.CountIndex(3), 50);
  // A line whose every range is 0 draws nothing: only the erase shows.
  ProfilerLineSpec empty = Fan(kPrfMaster, 0);
  r.plot.AddLine(BuildProfilerLine(empty));
  EXPECT_EQ(r.Pixels(), before);
}

TEST(ProfilerPlot, TwoHeadsNeverOverwriteEachOthersDots) {
  PrfRig r;
  r.plot.SetDotSize(3);
  // Both heads at the same place: their dots fall on the same pixels.
  r.plot.SetHeadPosition(1, r.plot.GetHeadPosition(0));
  r.plot.AddLine(BuildProfilerLine(Fan(kPrfMaster, 8)));
  const std::vector<uint8_t> masterOnly = r.Pixels();
  const int masterDots = r.CountIndex(3);
  ProfilerLineSpec slave = Fan(kPrfSlave, 8);
  slave.startUp = 2408; // half a step over
  r.plot.AddLine(BuildProfilerLine(slave));
  EXPECT_EQ(r.CountIndex(3), masterDots) << "the slave's dots leave the master's alone";
  EXPECT_GT(r.CountIndex(4), 0);
  r.plot.AddLine(BuildProfilerLine(Fan(kPrfSlave, 0)));
  EXPECT_EQ(r.Pixels(), masterOnly) << "erasing the slave leaves the master's line";
}

TEST(ProfilerPlot, PointsLieWhereTheirBearingAndRangeSay) {
  PrfRig r;
  TPrfHeadPos pos;
  pos.X = -200;
  pos.Y = 300;
  pos.Rotation = 10;
  r.plot.SetHeadPosition(0, pos);
  std::vector<QPoint> drawn;
  r.plot.OnPlotEvent = [&](TBasicPrfPlot *, TPlotHeads, QPoint p) { drawn.push_back(p); };
  // Bearings decreasing from 10 with a step of 16 continue at 6394.
  ProfilerLineSpec s;
  s.src = kPrfMaster;
  s.controls = 0;
  s.startDown = 10;
  s.step = 16;
  s.times = {Micros(5), Micros(6)};
  r.plot.AddLine(BuildProfilerLine(s));
  ASSERT_EQ(drawn.size(), 2u);
  const int bearings[2] = {10, 6394};
  for (int i = 0; i < 2; ++i) {
    const double range = r.plot.TimeToRange(s.times[size_t(i)], 0, false);
    const double theta = (bearings[i] * 360.0 / 6400 + 10) * std::numbers::pi / 180;
    const QPoint want = r.plot.PlotToPixel(-std::sin(theta) * range - 200, -std::cos(theta) * range + 300);
    EXPECT_LE((drawn[size_t(i)] - want).manhattanLength(), 1) << i;
  }
}

// The pixel rounding takes a short way for offsets within any picture: it
// must give Round's answer everywhere, halves, negatives and far values too.
TEST(ProfilerPlot, PixelRoundingIsRoundsAnswer) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {
      0.0, -0.0, -1e-20, 1e-20, 5e9, -5e9, 1e300, -1e300, kInf, -kInf, std::numeric_limits<double>::quiet_NaN()};
  // Every half from -4.5 to 3.5 and near the end of the short way, with
  // its neighbours on either side.
  for (double half : {-4.5, -3.5, -2.5, -1.5, -0.5, 0.5, 1.5, 2.5, 3.5, 1073741823.5, -1073741823.5, 1073741824.5})
    for (double v : {std::nextafter(half, -kInf), half, std::nextafter(half, kInf)}) values.push_back(v);
  for (double v : values) EXPECT_EQ(TBasicPrfPlot::PixelRound(v), Round(v)) << v;
  // The mapping multiplies by the scale's reciprocal: its pixel is still
  // the rounded quotient, at the halves (where the two can differ) too.
  for (double dp : {31.91489361702128, 61.224489795918366, 0.3, 7.0, 1e-3, 3e4}) {
    const TBasicPrfPlot::TPixelMap map{QPoint(0, 0), dp, 1.0 / dp};
    for (double k = -700.5; k < 700; k += 13) {
      for (double v : {k * dp, std::nextafter(k * dp, -kInf), std::nextafter(k * dp, kInf), (k + 0.25) * dp, 1e9 * dp})
        EXPECT_EQ(map.Offset(v), int(Round(v / dp))) << v << " / " << dp;
    }
  }
}

TEST(ProfilerPlot, ARangeOfZeroIsNotDrawnAtTheOrigin) {
  PrfRig r;
  TPrfHeadPos pos;
  pos.TimeCoor = -5000; // makes every raw time below 5000 a range of 0
  r.plot.SetHeadPosition(0, pos);
  const std::vector<uint8_t> before = r.Pixels();
  ProfilerLineSpec s = Fan(kPrfMaster, 1, 5);
  r.plot.AddLine(BuildProfilerLine(s));
  EXPECT_EQ(r.Pixels(), before);
  EXPECT_EQ(r.plot.MeanRange(), 0.0f);
}

// The grid's range labels stand left of their columns, clear of the
// crosses on them; the "0" at the origin clear of the vertical axis line,
// which it was drawn against.
TEST(ProfilerPlot, RangeLabelsStandClearOfTheAxisAndTheirColumns) {
  PrfRig r;
  // No head symbols on the origin, where the labels are looked for.
  for (int hd = 0; hd < kPrfPlotHeads; ++hd) r.plot.SetHeadVisible(TPlotHeads(hd), false);
  r.plot.SetRangeGridOn(true);
  r.plot.SetRangeLabelsOn(true);
  const QPoint o = r.plot.Origin();
  TRaster8 &c = r.plot.Canvas();
  const int textHeight = c.TextExtent(QStringLiteral("0")).height();
  const auto inked = [&](int x) {
    for (int y = o.y() + 1; y <= o.y() + textHeight; ++y)
      if (c.Pixel(x, y) == TBasicPrfPlot::kGridIndex) return true;
    return false;
  };
  // The grid's step, in pixels, from the next column to the right.
  const int step = r.plot.PlotToPixel(2000, 0).x() - o.x();
  ASSERT_GT(step, 20);
  for (const int column : {o.x(), o.x() + step}) {
    // Beside the column (past the cross's arm), nothing; further left, the label.
    for (int x = column - 2; x < column; ++x) EXPECT_FALSE(inked(x)) << "column " << column << ", x " << x;
    bool label = false;
    for (int x = column - step / 2; x < column - 2; ++x) label = label || inked(x);
    EXPECT_TRUE(label) << "column " << column;
  }
}

TEST(ProfilerPlot, DamagedOrForeignLinesDrawNothing) {
  struct Case {
    const char *name;
    std::function<void(TConMsg &)> spoil;
  };
  const Case cases[] = {
      {"kind other than 5", [](TConMsg &m) { m[prfline::Kind] = 3; }},
      {"count above 800", [](TConMsg &m) { StoreLE<uint16_t>(m.MutableBytes(), prfline::Count, 801); }},
      {"step 0", [](TConMsg &m) { m[prfline::Step] = 0; }},
      {"length short of the points",
       [](TConMsg &m) { StoreLE<uint16_t>(m.MutableBytes(), prfline::Length, uint16_t(27 + 2 * 100 - 1)); }},
      {"length past the message", [](TConMsg &m) { StoreLE<uint16_t>(m.MutableBytes(), prfline::Length, 60000); }},
      {"node of no head", [](TConMsg &m) { m[kMsgOffSrc] = 33; }},
  };
  for (const Case &c : cases) {
    PrfRig r;
    const std::vector<uint8_t> before = r.Pixels();
    TConMsg m = BuildProfilerLine(Fan(kPrfMaster, 8));
    c.spoil(m);
    r.plot.AddLine(m);
    EXPECT_EQ(r.Pixels(), before) << c.name;
  }
}

TEST(ProfilerPlot, InterpolationSplitsCloseNeighboursAndStopsAtTheArrays) {
  PrfRig r;
  r.plot.InterpolateOn = true;
  r.plot.InterpolateDeltaMM = 100;
  // 1 m apart (not split), then 1.5 mm (split into 16).
  ProfilerLineSpec s = Fan(kPrfMaster, 8, 3);
  s.times = {Micros(8), Micros(9), uint16_t(Micros(9) + 2)};
  r.plot.AddLine(BuildProfilerLine(s));
  EXPECT_EQ(r.plot.HeadCount(0), 1 + 16);
  EXPECT_EQ(r.plot.HeadLineHeader(0)[prfline::HdrStep], 0);
  EXPECT_EQ(r.plot.HeadSteps(0)[0], 16);
  EXPECT_EQ(r.plot.HeadSteps(0)[1], 1);
  // 800 close points of step 255 would give 203,745 points: cut at the
  // 6,401 the arrays hold.
  r.plot.AddLine(BuildProfilerLine(Fan(kPrfMaster, 8, 800, 255)));
  EXPECT_EQ(r.plot.HeadCount(0), TBasicPrfPlot::kMaxHeadPoints);
}

namespace {

// Four heads at their own places and rotations (two on the same spot),
// dots of the given size, interpolation on: several rounds of lines
// that sweep up and down, wrap round bearing 0, skip ranges of 0, jump
// where neighbours lie far apart and run off the picture; one head with
// roll on every point.
void SetUpInterpolatedScene(PrfRig &r, int dotSize) {
  for (int hd = 0; hd < 4; ++hd) {
    r.plot.SetHeadNode(hd, TNodes(kPrfMaster + hd));
    r.plot.SetHeadVisible(hd, true);
  }
  const TPrfHeadPos places[4] = {{-200, 0, 0, 0}, {250, 40, 7.5, 0}, {-600, 300, -20, 10}, {-200, 0, 0, 0}};
  for (int hd = 0; hd < 4; ++hd) r.plot.SetHeadPosition(hd, places[hd]);
  r.plot.SetDotSize(dotSize);
  r.plot.SetRangeScale(12000);
  r.plot.InterpolateOn = true;
  r.plot.InterpolateDeltaMM = 100;
  r.plot.SetZoomSizePct(30);
  r.plot.SetZoomFactor(3);
  r.plot.SetZoomVisible(true);
  r.plot.show(); // the zoom takes its size
  // The zoom centred on the floor below the heads, as a drag leaves it.
  r.plot.ZoomDrag = true;
  const QPoint floor = r.plot.PlotToPixel(0, 6200);
  r.plot.SetCursorPixel(floor.x(), floor.y());
  r.plot.ZoomDrag = false;
}

// The main picture and its zoom as raw palette indices, the zoom below.
QImage DrawInterpolatedScene(PrfRig &r) {
  for (int round = 0; round < 3; ++round) {
    for (int hd = 0; hd < 4; ++hd) {
      ProfilerLineSpec s;
      s.src = TNodes(kPrfMaster + hd);
      const bool up = (hd + round) % 2 == 0;
      s.controls = up ? prfline::FlagIncreasing : 0;
      // Head 2 passes bearing 0 whichever way it turns.
      s.startUp = uint16_t(hd == 2 ? 6000 + 7 * round : 2000 + 40 * hd + 7 * round);
      s.startDown = uint16_t(hd == 2 ? 300 : 4600 - 30 * hd);
      s.step = uint8_t(hd == 1 ? 3 : 8 + 4 * round);
      const int n = 150 + 20 * hd;
      for (int i = 0; i < n; ++i) {
        double metres = 6.0 + 0.4 * hd + 0.03 * std::sin((i + 5 * round) * 0.07);
        if (i % 37 == 0) metres += 0.5;          // too far from its neighbours to split
        if (i % 53 == 11) metres = 0;            // no echo
        if (hd == 3 && i % 41 == 0) metres = 14; // off the picture
        s.times.push_back(Micros(metres));
        if (hd == 2) s.rolls.push_back(int16_t(250 * std::sin(i * 0.05) - 100 * round));
      }
      r.plot.AddLine(BuildProfilerLine(s));
    }
  }
  TPrfPlot &main = r.plot;
  TPrfZoom &zoom = *main.Zoom();
  const int w = main.Canvas().Width(), h = main.Canvas().Height();
  QImage out(w, h + zoom.Canvas().Height(), QImage::Format_Grayscale8);
  out.fill(0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.scanLine(y)[x] = main.Canvas().Pixel(x, y);
  for (int y = 0; y < zoom.Canvas().Height(); ++y)
    for (int x = 0; x < std::min(w, zoom.Canvas().Width()); ++x) out.scanLine(h + y)[x] = zoom.Canvas().Pixel(x, y);
  return out;
}

void ExpectInterpolatedPicture(int dotSize) {
  PrfRig r(QSize(320, 240));
  SetUpInterpolatedScene(r, dotSize);
  const std::vector<uint8_t> bare = r.Pixels();
  const QImage shot = DrawInterpolatedScene(r);
  const QString reference = QString::fromStdString(testing_support::SourceFile(
      "tests/instruments/fixtures/ProfilerInterpolatedDot" + std::to_string(dotSize) + ".png"));
  if (qEnvironmentVariableIsSet("DROSNA_WRITE_REFERENCE")) {
    ASSERT_TRUE(shot.save(reference));
  }
  const QImage expected = QImage(reference).convertToFormat(QImage::Format_Grayscale8);
  ASSERT_EQ(shot.size(), expected.size());
  int differ = 0;
  QPoint first(-1, -1);
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (shot.constScanLine(y)[x] != expected.constScanLine(y)[x]) {
        if (differ++ == 0) first = QPoint(x, y);
      }
  EXPECT_EQ(differ, 0) << "first at " << first.x() << "," << first.y();
  // Every head's line drawn, and each one's erase gives back the bare plot.
  for (int hd = 0; hd < 4; ++hd) {
    EXPECT_TRUE(r.plot.HeadDrawn(hd)) << hd;
    r.plot.AddLine(BuildProfilerLine(Fan(TNodes(kPrfMaster + hd), 0, 10)));
  }
  EXPECT_EQ(r.Pixels(), bare);
}

} // namespace

// The interpolated picture of four heads is kept pixel for pixel, with dots
// of one pixel and of a square: a faster drawing must give the same dots.
// DROSNA_WRITE_REFERENCE=1 rewrites the references.
TEST(ProfilerPlot, InterpolatedFourHeadPictureMatchesItsReference) {
  for (int dotSize : {1, 2}) {
    SCOPED_TRACE(dotSize);
    ExpectInterpolatedPicture(dotSize);
  }
}

TEST(ProfilerPlot, OverlayEdgesRectangleInsideTriangleOutsideEmptyEllipseNothing) {
  PrfRig r;
  TMarkerManager &m = r.plot.Markers();
  const QPoint c = r.plot.PlotToPixel(0, 5000);
  const int half = 20;
  const double h = half * r.plot.DpToLp();
  r.plot.SelectOverlay(1);
  r.plot.SetOverlayCentre(0, 5000);
  r.plot.SetOverlaySize(h, h);
  r.plot.SetOverlayStyle(msSquare);
  r.plot.SetOverlayVisible(true);
  EXPECT_TRUE(r.plot.PixelInOverlay(c + QPoint(half, 0), 4)) << "on the rectangle's edge";
  EXPECT_FALSE(r.plot.PixelInOverlay(c + QPoint(half + 1, 0), 4));
  r.plot.SetOverlayStyle(msTriangle);
  // The top edge of the triangle runs through (c.x, c.y - half).
  EXPECT_FALSE(r.plot.PixelInOverlay(c + QPoint(0, -half), 4)) << "on the triangle's edge";
  EXPECT_TRUE(r.plot.PixelInOverlay(c, 4));
  r.plot.SetOverlayStyle(msCircle);
  r.plot.SetOverlaySize(0, h);
  EXPECT_FALSE(r.plot.PixelInOverlay(c, 4));
  EXPECT_EQ(m.GetMarkerType(4), msCircle);
  // Hiding the last overlay ends point detection; switching it on shows
  // the current overlay again.
  r.plot.SetPointDetection(true);
  r.plot.SetOverlayVisible(false);
  EXPECT_FALSE(r.plot.PointDetection());
  r.plot.SetPointDetection(true);
  EXPECT_TRUE(m.GetMarkerVisible(4));
}

TEST(ProfilerPlot, GateAlarmOncePerPairAfterTheSlaveLine) {
  PrfRig r;
  r.plot.SelectOverlay(1);
  r.plot.SetOverlayCentre(0, 0);
  r.plot.SetOverlaySize(100, 100);
  r.plot.SetOverlayStyle(msSquare);
  r.plot.SetOverlayVisible(true);
  r.plot.SetPointDetection(true);
  r.plot.DetectionThreshold = 0;
  std::vector<std::pair<int, TGateAlarmRec>> alarms;
  r.plot.OnAlarmEvent = [&](TBasicPrfPlot *, TPlotHeads hd, const TGateAlarmRec &rec) { alarms.push_back({hd, rec}); };
  // The secondary pair counts nothing and raises nothing.
  r.plot.SetHeadNode(2, 22);
  r.plot.SetHeadVisible(2, true);
  r.plot.AddLine(BuildProfilerLine(Fan(22, 8, 10)));
  EXPECT_TRUE(alarms.empty());
  r.plot.AddLine(BuildProfilerLine(Fan(kPrfMaster, 8, 10)));
  alarms.clear();
  for (int pair = 0; pair < 2; ++pair) {
    r.plot.AddLine(BuildProfilerLine(Fan(kPrfSlave, 8, 7)));
    ASSERT_EQ(alarms.size(), size_t(pair + 1));
    EXPECT_EQ(alarms.back().first, 0);
    EXPECT_EQ(alarms.back().second.TotalPoints, 10 + 7) << "both lines counted";
    EXPECT_EQ(alarms.back().second.PointsOutside, 17);
    r.plot.AddLine(BuildProfilerLine(Fan(kPrfMaster, 8, 10)));
    EXPECT_EQ(alarms.size(), size_t(pair + 1)) << "no evaluation after the master's line";
  }
}

TEST(ProfilerPlot, APressInTheZoomReachesTheMainPlotWhereItLies) {
  PrfRig r;
  r.plot.SetZoomVisible(true);
  TPrfZoom &zoom = *r.plot.Zoom();
  zoom.move(200, 100);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&zoom, &press);
  EXPECT_EQ(r.plot.CursorPixel(), QPoint(210, 110));
  EXPECT_TRUE(r.plot.ZoomDrag);
  // The zoom's scale is the main scale over the zoom factor.
  r.plot.SetZoomFactor(50);
  EXPECT_EQ(r.plot.ZoomFactor(), 20);
  EXPECT_DOUBLE_EQ(zoom.DpToLp(), r.plot.DpToLp() / 20);
}

// A double click in the zoom is the main plot's own double click at the
// matching pixel, with any button: the press it stands for. It starts no
// zoom drag (only a press does), so with the left button it starts a ruler
// there, which follows the held button and goes with its release.
TEST(ProfilerPlot, ADoubleClickInTheZoomReachesTheMainPlotWhereItLies) {
  PrfRig r(QSize(600, 400));
  r.plot.show();
  r.plot.SetZoomVisible(true);
  TPrfZoom &zoom = *r.plot.Zoom();
  for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton, Qt::LeftButton}) {
    SCOPED_TRACE(int(button));
    zoom.move(200, 100);
    r.plot.SetCursorPixel(0, 0);
    QTest::mouseDClick(&zoom, button, {}, QPoint(10, 10));
    EXPECT_EQ(r.plot.CursorPixel(), QPoint(210, 110));
    EXPECT_FALSE(r.plot.ZoomDrag);
    EXPECT_EQ(zoom.pos(), QPoint(200, 100));
    EXPECT_EQ(r.plot.RulerHintShown(), button == Qt::LeftButton);
    QTest::mouseMove(&zoom, QPoint(40, 30));
    EXPECT_EQ(r.plot.CursorPixel(), QPoint(240, 130));
    EXPECT_EQ(r.plot.RulerHintShown(), button == Qt::LeftButton);
    QTest::mouseRelease(&zoom, button, {}, QPoint(40, 30));
    EXPECT_FALSE(r.plot.RulerHintShown());
  }
}

TEST(ProfilerPlot, SettingsAreHeldToTheWritersLimits) {
  testing_support::TempSettings settings;
  PrfRig r;
  const std::string s = "Apps\\P\\Profiler";
  settings.reg.WriteInteger(s, "ZoomFactor", 0);
  settings.reg.WriteInteger(s, "ZoomSizePct", 0);
  settings.reg.WriteInteger(s, "DotSize", 0);
  settings.reg.WriteInteger(s, "NGrid", 25);
  r.plot.LoadSettings(&settings.reg, s);
  EXPECT_EQ(r.plot.ZoomFactor(), 1);
  EXPECT_EQ(r.plot.ZoomSizePct(), 10);
  EXPECT_EQ(r.plot.DotSize(), 1);
  EXPECT_EQ(r.plot.NGrid(), 20);
  r.plot.SetDotSize(11);
  EXPECT_EQ(r.plot.DotSize(), 10);
  r.plot.SetRangeScale(50);
  EXPECT_EQ(r.plot.RangeScale(), 100u);
  // What is saved reads back the same.
  r.plot.SetZoomFactor(3);
  r.plot.SelectOverlay(2);
  r.plot.SetOverlayCentre(1000, 2000);
  r.plot.SetOverlaySize(300, 400);
  r.plot.SetOverlayStyle(msTriangle);
  r.plot.SetOverlayVisible(true);
  r.plot.SaveSettings(&settings.reg, s);
  PrfRig back;
  back.plot.LoadSettings(&settings.reg, s);
  EXPECT_EQ(back.plot.ZoomFactor(), 3);
  EXPECT_EQ(back.plot.Markers().GetMarkerType(5), msTriangle);
  EXPECT_TRUE(back.plot.Markers().GetMarkerVisible(5));
  EXPECT_EQ(back.plot.Markers().GetMarkerCentre(5), (TDoublePoint{1000, 2000}));
}

namespace {

// The node whose line decoders hold each head's last line, as the window
// hands them to the plot's mean altitude: the plot's decoders read the lines
// where they lie, as the node's kept copies.
struct MeanAltRig : PrfRig {
  TConProfiler node;
  std::array<TConMsg, 2> kept;
  MeanAltRig() { node.ApplyParams(TConProfiler::DefaultBlock()); }
  // A line of the side (0 master, 1 slave) taken by the plot's mean, the
  // head where the plot has it, arriving as it starts (or at `arrivedMs`,
  // milliseconds of the day).
  void Take(int side, ProfilerLineSpec s, std::optional<int32_t> arrivedMs = {}) {
    s.src = side == 0 ? kPrfMaster : kPrfSlave;
    kept[size_t(side)] = BuildProfilerLine(s);
    TProfileProcessor &dec = node.LineDecoder(side);
    ASSERT_TRUE(dec.ParseReply(kept[size_t(side)]));
    dec.IndexSections();
    const TPrfHeadPos pos = plot.GetHeadPosition(side);
    TPrfHeadRec rec;
    rec.Node = s.src;
    rec.X = pos.X;
    rec.Y = pos.Y;
    rec.Rotation = float(pos.Rotation);
    rec.TimeCoor = pos.TimeCoor;
    plot.UpdateMeanAltitude(side == 0, node, rec, kDay + arrivedMs.value_or(s.startMs) / 86400000.0);
  }
  // One point straight down, whole microseconds at 1000 m/s, on a line the
  // head took durationMs over.
  void Take(int side, double metres, int32_t startMs, int32_t durationMs = 50) {
    ProfilerLineSpec s;
    s.startUp = 3200;
    s.times = {uint16_t(std::lround(metres * 2000))};
    s.startMs = startMs;
    s.endMs = startMs + durationMs;
    Take(side, s);
  }
  static constexpr TDateTime kDay = 46023; // 2026-01-01

  // One line of "Both" (the sync mode set first) and the mean it leaves.
  struct Step {
    const char *what;
    int sync;
    int side;
    double metres;
    int32_t startMs; // as it arrives
    double after;
    int32_t durationMs = 50;
  };
  void Run(const std::vector<Step> &steps) {
    for (const Step &st : steps) {
      node.SetSyncMode(st.sync);
      Take(st.side, st.metres, st.startMs, st.durationMs);
      EXPECT_NEAR(plot.MeanAltitude(), st.after, 1e-6) << st.what;
    }
  }
};

} // namespace

TEST(ProfilerPlot, MeanAltitudeOfMasterAndSlaveCombine) {
  MeanAltRig r;
  r.plot.SetMeanAltitude(2.0);
  EXPECT_DOUBLE_EQ(r.plot.MeanAltitude(), 2.0);
  r.plot.SetMeanAltitude(0);
  EXPECT_DOUBLE_EQ(r.plot.MeanAltitude(), 2.0) << "0 is no altitude";

  r.globals.SetVOS(1000);
  r.plot.SetMeanAltHeadSelect(3);
  r.Run({
      {"master alone", 0, 0, 2.0, 1000, 2.0},
      {"slave after master, free run", 0, 1, 3.0, 1500, 2.5},
      {"a second slave line takes the master's latest", 0, 1, 4.0, 1700, 3.0},
      {"master after slave: 2.0 and 4.0", 0, 0, 2.0, 1900, 3.0},
      {"scan sync, lines 100 ms apart are not one pair", 1, 1, 6.0, 2000, 3.0},
      {"master 99 ms before the slave line", 1, 0, 8.0, 1901, 7.0},
      {"ping sync, slave 99 ms after", 2, 1, 10.0, 2000, 9.0},
      {"ping sync, a master line 100 ms after is not a pair", 2, 0, 4.0, 2100, 9.0},
      {"a slave line with no echo 50 ms after: the master's result stands alone", 2, 1, 0, 2150, 4.0},
  });
}

// "Both" over floors 10 m under the master and 12 m under the slave, their
// lines arriving out of turn as a live pair's do: once each head has a
// line, every line reads 11 m. Master or slave alone reads its own head; a
// head switched off leaves "Both".
TEST(ProfilerPlot, BothHeadsReadTheirMeanInWhateverOrderTheirLinesCome) {
  MeanAltRig r;
  r.globals.SetVOS(1000);
  r.plot.SetMeanAltHeadSelect(3);
  const std::string order = "MSMMSSMSSSMM";
  std::vector<double> read;
  int32_t ms = 1000;
  for (char head : order) {
    r.Take(head == 'M' ? 0 : 1, head == 'M' ? 10.0 : 12.0, ms += 200);
    read.push_back(r.plot.MeanAltitude());
  }
  std::vector<double> want(order.size(), 11.0);
  want[0] = 10.0;
  EXPECT_EQ(read, want);

  r.plot.SetMeanAltHeadSelect(1);
  r.Take(0, 10.0, ms += 200);
  EXPECT_DOUBLE_EQ(r.plot.MeanAltitude(), 10.0) << "Master";
  r.plot.SetMeanAltHeadSelect(2);
  r.Take(1, 12.0, ms += 200);
  EXPECT_DOUBLE_EQ(r.plot.MeanAltitude(), 12.0) << "Slave";

  r.plot.SetMeanAltHeadSelect(3);
  r.Take(1, 12.0, ms += 200);
  r.Take(0, 10.0, ms += 200);
  EXPECT_DOUBLE_EQ(r.plot.MeanAltitude(), 11.0);
  r.plot.SetHeadVisible(1, false);
  r.Take(1, 12.0, ms += 200); // on its way as the slave was switched off
  r.Take(0, 9.0, ms += 200);
  EXPECT_DOUBLE_EQ(r.plot.MeanAltitude(), 9.0) << "the slave switched off";
}

// A head rolled 15 degrees whose roll sensor reads 10, with the 5 degrees
// between them set as the roll offset: the plot turns each point by the
// sensor's roll plus the offset and draws the floor flat at 10 m, and the
// mean altitude of that line reads the same 10 m from every point.
TEST(ProfilerPlot, TheMeanAltitudeTurnsPointsByTheRollOffsetAsThePictureDoes) {
  MeanAltRig r;
  r.plot.SetHeadPosition(0, TPrfHeadPos{});
  r.globals.SetRollOffset(5);
  ASSERT_DOUBLE_EQ(r.plot.RollSensor().Rotation, 5);
  r.plot.SetMeanAltHeadSelect(1);
  r.plot.SetMeanAltGating(0.2);
  // rolled 15 degrees; the sensor reads 10 and the offset makes up the rest
  const ProfilerLineSpec s = RolledFloorLine(15, 10);
  ASSERT_NO_FATAL_FAILURE(ExpectRolledFloorDrawnFlat(r.plot, s));

  r.Take(0, s);
  EXPECT_EQ(r.plot.MSBCalculator().Count, 81);
  EXPECT_NEAR(r.plot.MeanAltitude(), 10, 0.005);
}

// The mean seabed is the floor where the picture draws it, whatever turns
// the points: a head rolled 15 degrees with its sensor reading it; a head
// rolled 5 degrees about a roll sensor 2 m to the side (the head moves with
// the roll); a head rolled 8 degrees whose lines carry no roll while the
// attitude sensor's history gives it. Each line's floor is drawn flat, and
// the mean altitude reads its depth.
TEST(ProfilerPlot, TheMeanSeabedIsTheFloorAsDrawn) {
  const struct {
    const char *what;
    double roll;
    bool rollSection;
    double sensorX; // millimetres
  } cases[] = {
      {"the line's own roll", 15, true, 0},
      {"the roll sensor 2 m to the side", 5, true, 2000},
      {"the roll from the attitude sensor", 8, false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    MeanAltRig r;
    r.plot.resize(800, 800);
    r.plot.SetRangeScale(12000);
    r.plot.SetMeanAltHeadSelect(1);
    r.plot.SetMeanAltGating(0.2);
    TPrfRollBlock sensor;
    sensor.XOffset = c.sensorX;
    r.plot.SetRollSensor(sensor);
    ProfilerLineSpec s = RolledFloorLine(c.roll, c.roll);
    s.startMs = 36000000;
    s.endMs = s.startMs + 200;
    if (!c.rollSection) {
      s.rolls.clear();
      r.globals.SetAttitude(TAttData{1000, 0, 0, int32_t(c.roll * 1000), 0});
      r.node.SetRollCorrect(true);
      r.plot.Decoder().RollCorrect = true;
    }
    std::vector<QPoint> drawn;
    r.plot.OnPlotEvent = [&](TBasicPrfPlot *, TPlotHeads, QPoint p) { drawn.push_back(p); };
    r.plot.AddLine(BuildProfilerLine(s));
    ASSERT_EQ(drawn.size(), 81u);
    const auto [top, bottom] =
        std::minmax_element(drawn.begin(), drawn.end(), [](QPoint a, QPoint b) { return a.y() < b.y(); });
    EXPECT_LE(bottom->y() - top->y(), 1) << "the floor is drawn flat";
    const double pixel = r.plot.DpToLp() / 1000;
    const double floor = r.plot.PixelToPlot(*top).Y / 1000;
    r.Take(0, s);
    EXPECT_EQ(r.plot.MSBCalculator().Count, 81);
    EXPECT_NEAR(r.plot.MeanAltitude(), floor, pixel);
  }
}

// "Both" while a head goes silent: the other head's last result counts for
// three of its lines, never less than two seconds; older, the live head's
// own value is shown, and the mean comes back with the silent head's next
// line. With ping sync a fresh result of a line apart in time leaves the
// mean as it was, a silent head's does not.
TEST(ProfilerPlot, ASilentHeadsResultLeavesBoth) {
  MeanAltRig r;
  r.globals.SetVOS(1000);
  r.plot.SetMeanAltHeadSelect(3);
  r.Run({
      {"master alone", 0, 0, 10, 0, 10, 200},
      {"both", 0, 1, 12, 200, 11, 200},
      {"the slave's result 1.9 s old", 0, 0, 10, 2100, 11, 200},
      {"the slave's result 2.1 s old: silent", 0, 0, 10, 2300, 10, 200},
      {"the slave back", 0, 1, 12, 2500, 11, 200},
      {"a slave taking 1 s a line", 0, 1, 12, 2700, 11, 1000},
      {"its result 2.8 s old", 0, 0, 10, 5500, 11, 200},
      {"its result 3.1 s old: silent", 0, 0, 10, 5800, 10, 200},
      {"ping sync: the slave's line 200 ms after the master's", 2, 1, 12, 6000, 10, 200},
      {"a master line 10 ms after the slave's", 2, 0, 10, 6010, 11, 200},
      {"a master line 300 ms after the slave's", 2, 0, 10, 6300, 11, 200},
      {"the slave silent for 2.1 s", 2, 0, 10, 8100, 10, 200},
  });
}
