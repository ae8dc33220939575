// The sidescan waterfall: channels, strips in both scroll modes, events,
// detections, the line ring across resizes, read-out, georeferencing and
// the automatic scroll factor.
#include "instruments/sidescan/SidePlot.h"

#include "core/base/Bytes.h"
#include "core/base/DateTime.h"
#include "core/base/SysDefs.h"
#include "core/exchange/ConMsg.h"
#include "core/globals/ConGlobals.h"
#include "core/globals/GlobalProcessors.h"
#include "logging/Geodesy.h"
#include "tests/instruments/SideLines.h"
#include "tests/support/TestSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace side_test;

namespace {

// Hands the globals a prepared fix for every sentence.
struct FixedGPS : TGPSSentenceProcessor {
  TGPSFixRec fix;
  bool ProcessSentence(const std::string &, TGPSFixRec &out) override {
    out = fix;
    return true;
  }
};

struct PlotRig {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TSidePlot plot;
  int scrolls = 0;
  explicit PlotRig(int w = 200, int h = 100) {
    plot.resize(w, h);
    plot.Loaded();
    plot.show();
    plot.OnScroll = [this](TSidePlot *) { ++scrolls; };
  }
  // Columns of row y holding the echo colour (126: the top of the ramp).
  std::vector<int> EchoColumns(int y) const {
    std::vector<int> xs;
    for (int x = 0; x < plot.width(); ++x)
      if (plot.PixelAt(x, y) == 126) xs.push_back(x);
    return xs;
  }
  std::vector<int> EchoRows(int x) const {
    std::vector<int> ys;
    for (int y = 0; y < plot.height(); ++y)
      if (plot.PixelAt(x, y) == 126) ys.push_back(y);
    return ys;
  }
};

} // namespace

TEST(SidePlot, BearingChoosesTheChannelAndAPingCompletesOneRow) {
  for (const auto &[bearing, channel] : {std::pair{3199, 0}, std::pair{3200, 1}, std::pair{0, 0}, std::pair{6399, 1}}) {
    PlotRig rig;
    const int head = rig.plot.Head();
    rig.plot.AddLine(SideMsg(Line([b = bearing](SideLine &l) { l.bearing = b; })));
    EXPECT_EQ(rig.plot.Line(channel, head).Count, 100) << bearing;
    EXPECT_EQ(rig.plot.Line(1 - channel, head).Count, 0) << bearing;
    EXPECT_EQ(rig.plot.Line(channel, head).Port, channel == 0) << bearing;
  }
  // Dual: the port line waits for the starboard line of its ping.
  PlotRig rig;
  const int head = rig.plot.Head();
  rig.plot.AddLine(SideMsg(Line([&](SideLine &l) { l.bearing = 1600; })));
  EXPECT_EQ(rig.scrolls, 0);
  EXPECT_EQ(rig.plot.Head(), head);
  rig.plot.AddLine(SideMsg(Line([&](SideLine &l) { l.bearing = 4800; })));
  EXPECT_EQ(rig.scrolls, 1);
  EXPECT_EQ(rig.plot.Head(), (head + 1) % rig.plot.LineCount());
}

// A target a quarter of the way along a 100-sample line lies a quarter of
// the way out from the centre on each side, and a quarter of the way across
// in single mode (mirrored for a port line).
TEST(SidePlot, TargetsLandOnTheirPixelsInBothScrollModes) {
  const struct {
    TSPScrollModes mode;
    bool dual;
    int bearing;
    size_t target;
    std::vector<int> expected; // columns (scroll down) or rows (scroll left)
  } cases[] = {
      {spsmScrollDown, true, 1600, 25, {100 - 25}}, {spsmScrollDown, true, 4800, 25, {100 + 25}},
      {spsmScrollDown, false, 4800, 25, {50, 51}},  {spsmScrollDown, false, 1600, 25, {148, 149}},
      {spsmScrollLeft, true, 1600, 24, {50 - 12}},  {spsmScrollLeft, true, 4800, 24, {50 + 12}},
      {spsmScrollLeft, false, 4800, 24, {24}},
  };
  for (const auto &c : cases) {
    PlotRig rig(200, 100);
    rig.plot.SetScrollMode(c.mode);
    rig.plot.SetGridOn(false);
    rig.plot.AddLine(SideMsg(Line([&](SideLine &l) {
      l.bearing = c.bearing;
      l.dual = c.dual;
      l.samples = Target(100, c.target);
    })));
    if (c.dual)
      rig.plot.AddLine(SideMsg(Line([&](SideLine &l) {
        l.bearing = 6400 - c.bearing;
        l.dual = true;
      })));
    const auto found = c.mode == spsmScrollDown ? rig.EchoColumns(1) : rig.EchoRows(200 - 2);
    EXPECT_EQ(found, c.expected) << int(c.mode) << " dual " << c.dual << " bearing " << c.bearing;
  }
}

TEST(SidePlot, ModeFollowsTheLinesDualFlag) {
  PlotRig rig;
  EXPECT_FALSE(rig.plot.SingleChan());
  EXPECT_EQ(rig.plot.StripLength(), 100);
  rig.plot.AddLine(SideMsg(Line([&](SideLine &l) {
    l.bearing = 4800;
    l.dual = false;
  })));
  EXPECT_TRUE(rig.plot.SingleChan());
  EXPECT_EQ(rig.plot.Channel(), 1);
  EXPECT_EQ(rig.plot.StripLength(), 200);
  EXPECT_EQ(rig.scrolls, 1);
  rig.plot.AddLine(SideMsg(Line([&](SideLine &l) {
    l.bearing = 1600;
    l.dual = false;
  })));
  EXPECT_EQ(rig.plot.Channel(), 0);
}

TEST(SidePlot, StripLevelsPeakAndAverage) {
  PlotRig rig(20, 20);
  rig.plot.SetGridOn(false);
  // Samples 0..4 never count; the average divides by counted + 1.
  std::vector<uint8_t> s = {200, 200, 200, 200, 200, 10, 20, 30, 40, 50};
  int peak = -1, avg = -1;
  rig.plot.OnPeak = [&](TSidePlot *, int p, int a) { peak = p, avg = a; };
  rig.plot.AddLine(SideMsg(Line([&](SideLine &l) {
    l.bearing = 4800;
    l.dual = false;
    l.adSpan = 50;
    l.adLow = 100;
    l.samples = s;
  })));
  EXPECT_EQ(peak, 50);
  EXPECT_EQ(avg, 2 * (10 + 20 + 30 + 40 + 50) / 11); // each sample twice over 20 pixels
  // Values at or below AD low map to 6 (the darkest ramp entry).
  EXPECT_EQ(rig.plot.PixelAt(19, 0), 6);
  // Four-bit lines: two samples a byte, only the bytes present read.
  rig.plot.AddLine(SideMsg(Line([&](SideLine &l) {
    l.bearing = 4800;
    l.dual = false;
    l.eightBit = false;
    l.samples = {0xF0, 0x0F, 0xFF};
  })));
  EXPECT_EQ(rig.plot.Line(1, rig.plot.Head() - 1).Count, 3);
}

TEST(SidePlot, DetectionsHonourTheLimitAndClampTheCount) {
  // Time count for 12.5 m at the default speed of sound.
  TConGlobals g;
  const double counts = 12.5 / TimeCountsToRange(1, g.VOS());
  const struct {
    int limit;
    int claimed;
    int marks;
  } cases[] = {{-1, 2, 2}, {5, 2, 2}, {1, 2, 1}, {0, 2, 0}, {-1, 300, 1}};
  for (const auto &c : cases) {
    PlotRig rig(200, 20);
    rig.plot.SetGridOn(false);
    rig.plot.SetNDetectsToPlot(c.limit);
    std::vector<uint32_t> times = {uint32_t(std::lround(counts)), uint32_t(std::lround(counts * 2))};
    if (c.claimed > 20) times = std::vector<uint32_t>(20, uint32_t(std::lround(counts)));
    rig.plot.AddLine(SideMsg(Line([&](SideLine &l) {
      l.bearing = 4800;
      l.dual = false;
      l.sections = Detections(c.claimed, times);
    })));
    int marks = 0;
    for (int x = 0; x < 200; ++x) marks += rig.plot.PixelAt(x, 0) == 127;
    EXPECT_EQ(marks, c.marks) << c.limit << " " << c.claimed;
    EXPECT_LE(rig.plot.Line(1, 0).Detections, 20);
  }
}

TEST(SidePlot, TimedAndManualEvents) {
  PlotRig rig;
  rig.plot.SetEventOn(true);
  rig.plot.SetEventType(etDateTime);
  rig.plot.SetEventInterval(10);
  const TDateTime t0 = EncodeDateTime(TDateParts{2024, 5, 1, 12, 0, 0, 0});
  std::vector<int> marked;
  for (int s = 0; s < 25; ++s) {
    const TDateTime t = t0 + s / 86400.0;
    rig.plot.AddLine(SideMsg(Line([&](SideLine &l) {
      l.bearing = 4800;
      l.dual = false;
      l.stamp = t;
    })));
    if (rig.plot.Line(1, rig.plot.Head() - 1 < 0 ? rig.plot.LineCount() - 1 : rig.plot.Head() - 1).Event1)
      marked.push_back(s);
    if (s == 0)
      rig.plot.AddLine(SideMsg(Line([&](SideLine &l) {
        l.bearing = 4800;
        l.dual = false;
        l.stamp = t;
      }))); // same second again
  }
  EXPECT_EQ(marked, (std::vector<int>{0, 10, 20}));

  rig.plot.SetEventType(etTxtManual);
  rig.plot.SetEventText("FISH");
  rig.plot.AddLine(SideMsg(Line([&](SideLine &l) {
    l.bearing = 4800;
    l.dual = false;
    l.stamp = t0 + 3.0 / 86400;
  })));
  const int newest = (rig.plot.Head() + rig.plot.LineCount() - 1) % rig.plot.LineCount();
  EXPECT_TRUE(rig.plot.Line(1, newest).Event1);
  EXPECT_EQ(rig.plot.Line(1, newest).Text1, "FISH");
  rig.plot.AddLine(SideMsg(Line([&](SideLine &l) {
    l.bearing = 4800;
    l.dual = false;
  })));
  EXPECT_FALSE(rig.plot.Line(1, (newest + 1) % rig.plot.LineCount()).Event1);
}

TEST(SidePlot, ResizeKeepsTheNewestLines) {
  PlotRig rig(40, 30);
  for (int k = 0; k < 20; ++k)
    rig.plot.AddLine(SideMsg(Line([&](SideLine &l) {
      l.bearing = 4800;
      l.dual = false;
      l.samples = std::vector<uint8_t>(size_t(10 + k), 0);
    })));
  ASSERT_EQ(rig.plot.LineCount(), 30);
  rig.plot.resize(40, 10); // 10 lines: the newest nine and the head slot
  ASSERT_EQ(rig.plot.LineCount(), 10);
  EXPECT_EQ(rig.plot.Head(), 9);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(rig.plot.Line(1, 8 - k).Count, 10 + 19 - k);
  rig.plot.resize(40, 25);
  ASSERT_EQ(rig.plot.LineCount(), 25);
  EXPECT_EQ(rig.plot.Head(), 9);
  EXPECT_EQ(rig.plot.Line(1, 8).Count, 29);
  EXPECT_EQ(rig.plot.Line(1, 24).Count, 0);
  rig.plot.resize(3, 4);
  EXPECT_EQ(rig.plot.width(), 10);
  EXPECT_EQ(rig.plot.height(), 10);
}

TEST(SidePlot, CursorReadsTheLineUnderThePointer) {
  PlotRig rig(200, 100);
  rig.plot.SetScrollFactor(3);
  for (int k = 0; k < 5; ++k) {
    rig.plot.AddLine(SideMsg(Line([&](SideLine &l) {
      l.bearing = 1600;
      l.rangeDm = 500;
      l.stamp = 45000.0 + k;
    })));
    rig.plot.AddLine(SideMsg(Line([&](SideLine &l) {
      l.bearing = 4800;
      l.rangeDm = 500;
      l.stamp = 45000.0 + k;
    })));
  }
  TDateTime when = 0;
  double range = 0;
  rig.plot.OnCursor = [&](TSidePlot *, TDateTime t, double r) { when = t, range = r; };
  TLLRec pos;
  // Row 7 with three rows a line: two lines before the head, the fourth line.
  rig.plot.SetMousePoint({150, 7});
  rig.plot.UpdateCursor(pos);
  EXPECT_EQ(when, 45003.0);
  EXPECT_DOUBLE_EQ(range, 50 * 50.0 / 100); // 50 pixels right of the centre, 0.5 m each
  rig.plot.SetMousePoint({40, 7});
  rig.plot.UpdateCursor(pos);
  EXPECT_DOUBLE_EQ(range, -30.0);
  EXPECT_EQ(pos, TLLRec()); // no position known
}

TEST(SidePlot, GeoPositionPutsEachTransducerOnItsSide) {
  PlotRig rig;
  const TLLRec here{50.0, -4.0, 0};
  TENRec base;
  LatLongToUTM(base, here, 9);
  const struct {
    int32_t x, y; // cm, forward and starboard
    double heading;
    double dE, dN;
  } cases[] = {
      {1000, 0, 0, 0, 10},    {-1000, 0, 0, 0, -10}, {0, 500, 0, 5, 0},   {0, -500, 0, -5, 0},
      {-1000, 0, 90, -10, 0}, {0, 500, 90, 0, -5},   {300, 400, 0, 4, 3}, {-300, -400, 180, 4, 3},
  };
  for (const auto &c : cases) {
    rig.plot.SetGPSOffsets(c.x, c.y, c.x, c.y);
    const TENRec g = rig.plot.GeoPosition(here, 1, 0, 0, c.heading);
    EXPECT_NEAR(g.East - base.East, c.dE, 1e-6) << c.x << "," << c.y << " @" << c.heading;
    EXPECT_NEAR(g.North - base.North, c.dN, 1e-6) << c.x << "," << c.y << " @" << c.heading;
  }
  // Across track to starboard and a layback behind, heading east.
  rig.plot.SetGPSOffsets(0, 0, 0, 0);
  const TENRec g = rig.plot.GeoPosition(here, 1, 20, 7, 90);
  EXPECT_NEAR(g.East - base.East, -7, 1e-6);
  EXPECT_NEAR(g.North - base.North, -20, 1e-6);
  // Scroll left ignores the across-track distance.
  rig.plot.SetScrollMode(spsmScrollLeft);
  const TENRec left = rig.plot.GeoPosition(here, 1, 20, 0, 90);
  EXPECT_NEAR(left.North - base.North, 0, 1e-6);
}

TEST(SidePlot, RemoteTextLosesOneLineEnd) {
  const struct { const char *in, *out; } cases[] = {{"A\r\n", "A"}, {"A\n", "A"}, {"A\n\r", "A\n"}, {"A", "A"}};
  for (const auto &c : cases) {
    PlotRig rig;
    rig.plot.SetEventOn(true);
    rig.plot.SetEvent2Type(etTxtRemote);
    rig.globals.SetAuxEventString(c.in);
    EXPECT_EQ(rig.plot.Event2Text(), c.out);
  }
  PlotRig rig;
  rig.plot.SetEventOn(true);
  rig.plot.SetEvent2Type(etTxtRemote);
  rig.globals.SetAuxEventString("KEEP");
  rig.globals.SetAuxEventString("");
  EXPECT_EQ(rig.plot.Event2Text(), "KEEP");
}

// 4 knots, one line every 500 ms, 200 pixels across for 50 m: 4 rows a
// line wanted, one step per GPS update; slowed to 1 knot, 1 row a line
// wanted, one step down per update.
TEST(SidePlot, AutomaticScrollFollowsTheSpeed) {
  PlotRig rig(400, 300);
  FixedGPS gps;
  rig.globals.GPSProcessor = &gps;
  rig.plot.SetAutoScroll(true);
  for (int k = 0; k < 4; ++k) {
    rig.plot.AddLine(SideMsg(Line([&](SideLine &l) {
      l.bearing = 1600;
      l.rangeDm = 500;
      l.stamp = 45000.0 + k * 0.5 / 86400;
    })));
    rig.plot.AddLine(SideMsg(Line([&](SideLine &l) {
      l.bearing = 4800;
      l.rangeDm = 500;
      l.stamp = 45000.0 + k * 0.5 / 86400;
    })));
  }
  std::vector<int> factors;
  const double knots[] = {4, 4, 4, 4, 4, 4, 1, 1, 1, 1};
  for (int s = 0; s < int(std::size(knots)); ++s) {
    TGPSFixRec fix;
    fix.Present = TGPSFixRec::gpLatitude | TGPSFixRec::gpLongitude | TGPSFixRec::gpSpeed | TGPSFixRec::gpTime;
    fix.Position = TLLRec{50, -4, 0};
    fix.Speed = knots[s];
    fix.Time = 45000.0 + s / 86400.0;
    fix.PositionSource = fix.CourseSpeedSource = 2;
    fix.TimeSource = 9; // never the clock-setting sentence
    gps.fix = fix;
    rig.globals.ProcessGPSString("$GPRMC");
    factors.push_back(rig.plot.ScrollFactor());
  }
  rig.globals.GPSProcessor = nullptr;
  EXPECT_EQ(factors, (std::vector<int>{1, 2, 3, 4, 4, 4, 3, 2, 1, 1}));
}

// A stored grid count is held to the divisions the display popup offers:
// every line drawn walks them, so a damaged value must not cost seconds a
// line. The grid of a line then shows that many ticks across each side.
TEST(SidePlot, StoredGridCountIsHeldToWhatTheDisplayOffers) {
  PlotRig rig(400, 300);
  testing_support::TempSettings settings;
  const struct {
    int stored;
    unsigned read;
  } cases[] = {{100000000, kMaxSideGrid}, {-5, 0}, {7, 7}};
  for (const auto &c : cases) {
    settings.reg.WriteInteger("Side", "NGrid", c.stored);
    rig.plot.LoadSettings(&settings.reg, "Side");
    EXPECT_EQ(rig.plot.NGrid(), c.read) << c.stored;
  }
  rig.plot.SetNGrid(100000000);
  EXPECT_EQ(rig.plot.NGrid(), kMaxSideGrid);
  rig.plot.SetGridOn(true);
  rig.plot.SetEventOn(false);
  rig.plot.AddLine(SideMsg(Line([](SideLine &l) { l.bearing = 4800; })));
  int ticks = 0;
  for (int x = 200; x < 400; ++x) ticks += rig.plot.PixelAt(x, 0) == 1;
  EXPECT_EQ(ticks, int(kMaxSideGrid) - 1) << "the first tick lies under the centre mark";
}
