// The polar plot: synthetic lines land on their pixels and colour indices,
// the line store keeps and frees the right slots, the bear mark comes and
// goes, reserved colours and the overlay bit survive, a rebuild equals the
// picture drawn line by line, and damaged lines are dropped and counted.

#include "SonarTestSupport.h"

#include "core/base/SysDefs.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/ColBar.h"
#include "sonar/plot/SonPlot.h"

#include <TestSupport.h>
#include <gtest/gtest.h>
#include <random>

using namespace sonar_test;

namespace {

// Radius 99 around (101, 101).
TEST(SonPlot, LayoutOfASquareClient) {
  PlotFixture<> f;
  EXPECT_EQ(f.plot.Centre(), QPoint(101, 101));
  EXPECT_EQ(f.plot.Radius(), 99);
  EXPECT_EQ(f.plot.Range(), 100);
  EXPECT_DOUBLE_EQ(f.plot.Scale(), 100.0 / 99);
  EXPECT_EQ(f.plot.EndPoints()[0].size(), 1u);
  EXPECT_EQ(f.plot.EndPoints()[0][0], QPoint(0, 99));
  f.plot.SetRange(0);
  EXPECT_EQ(f.plot.Range(), 1);
  f.plot.SetPlotRadius(0);
  EXPECT_EQ(f.plot.Radius(), 1);
  EXPECT_EQ(f.plot.PixStrip().size(), 2u);
}

TEST(SonPlot, EightBitRayTakesSampleAtItsFractionOfTheRange) {
  PlotFixture<> f;
  // 200 samples and an end point 99 pixels away: 100 pixels, pixel i shows
  // sample 2i through the colour map.
  f.Plot(ScanLine().Bearing(0).Samples(Ramp(200)), false);
  TColourMap map;
  BuildColourMap(0, 255, map);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(f.At(101, 101 + i), map[size_t(2 * i)]) << i;
  EXPECT_EQ(f.At(101, 201), TBasicSonPlot::kBackground);
  EXPECT_EQ(f.At(100, 150), TBasicSonPlot::kBackground);
  // The touched area waits for the end of the ping.
  EXPECT_EQ(f.plot.DirtyRect(), QRect(101, 101, 1, 100));
  f.Plot(ScanLine().Bearing(3200).Samples(Ramp(200)), true); // straight up
  EXPECT_TRUE(f.plot.DirtyRect().isNull());
  EXPECT_EQ(f.At(101, 2), map[198]);
  const TBearingLineRec *rec = f.plot.Line(3200);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->DataBytes, 200);
  EXPECT_EQ(rec->SampleCount, 200);
  EXPECT_EQ(rec->Steps, 1);
  EXPECT_EQ(rec->Slot, 3200);
  EXPECT_DOUBLE_EQ(rec->RangeMetres, 10);
}

TEST(SonPlot, FourBitAndHalvedSamples) {
  PlotFixture<> f;
  // Byte 0xA7: the high nibble for even samples ((160 + 12) / 2), the low
  // one for odd samples ((112 + 12) / 2).
  std::vector<uint8_t> bytes(8, 0x00);
  bytes[0] = 0xA7;
  f.Plot(ScanLine().Bearing(4800).Samples(bytes).EightBit(false)); // to the right
  // 16 samples over 100 pixels: pixels 0..6 show sample 0, 7..12 sample 1.
  EXPECT_EQ(f.At(101, 101), 86);
  EXPECT_EQ(f.At(107, 101), 86);
  EXPECT_EQ(f.At(108, 101), 62);
  EXPECT_EQ(f.At(113, 101), 62);
  EXPECT_EQ(f.At(114, 101), 6); // zero nibbles: (0 + 12) / 2
  EXPECT_EQ(f.plot.Line(4800)->SampleCount, 16);
  // The average leaves out the first 5 of the 16 samples.
  EXPECT_EQ(f.plot.Peak(), 0);
  bytes.assign(8, 0x11);
  f.Plot(ScanLine().Bearing(4800).Samples(bytes).EightBit(false));
  EXPECT_EQ(f.plot.Peak(), 16);
  EXPECT_EQ(f.plot.Average(), 16); // 11 values of 16, divided by 11

  // Halved: the value / 2, whatever the colour map.
  f.Plot(ScanLine().Bearing(1600).Samples(std::vector<uint8_t>(100, 200)).Halved(true));
  EXPECT_EQ(f.At(100, 101), 100);
  EXPECT_EQ(f.plot.Line(1600)->Halved, 1);
}

TEST(SonPlot, ReservedColoursAndTheOverlayBitSurvive) {
  PlotFixture<> f;
  TRaster8 &c = f.plot.Canvas();
  *c.PixelAddr(101, 110) = 2;
  *c.PixelAddr(101, 111) = 130;
  *c.PixelAddr(101, 112) = 135;
  *c.PixelAddr(101, 113) = 3;
  f.Plot(ScanLine().Bearing(0).Samples(std::vector<uint8_t>(200, 255)));
  EXPECT_EQ(f.At(101, 110), 2);
  EXPECT_EQ(f.At(101, 111), 130);
  EXPECT_EQ(f.At(101, 112), 128 + 126);
  EXPECT_EQ(f.At(101, 113), 3);
  EXPECT_EQ(f.At(101, 114), 126);
}

TEST(SonPlot, SlotFollowsTheTotalRotationInWholeDegrees) {
  struct Case {
    float rotation;
    int bearing, slot;
  };
  const Case cases[] = {{90.4f, 100, 1700}, {359.6f, 100, 100}, {0, 6399, 6399}, {-90, 0, 4800}};
  for (const Case &k : cases) {
    PlotFixture<> f;
    f.plot.SetRotation(k.rotation);
    f.Plot(ScanLine().Bearing(k.bearing).LeftLim(0).RightLim(0).Samples(Ramp(50)));
    for (int s = 0; s < kBearingSteps; ++s) ASSERT_EQ(f.plot.Line(s) != nullptr, s == k.slot) << k.rotation << " " << s;
  }
}

TEST(SonPlot, AWideLinePaintsItsStepsAndFreesTheLinesItCovers) {
  PlotFixture<> f;
  for (int b : {6399, 0, 1, 5}) f.Plot(ScanLine().Bearing(b).Samples(Ramp(50)));
  f.Plot(ScanLine().Bearing(6398).Steps(4).Samples(std::vector<uint8_t>(50, 255)));
  ASSERT_NE(f.plot.Line(6398), nullptr);
  EXPECT_EQ(f.plot.Line(6398)->Steps, 4);
  EXPECT_EQ(f.plot.Line(6399), nullptr);
  EXPECT_EQ(f.plot.Line(0), nullptr);
  EXPECT_EQ(f.plot.Line(1), nullptr);
  EXPECT_NE(f.plot.Line(5), nullptr);
  // Every boundary pixel of steps 6398..1 ends a ray of the new line.
  for (int g : {6398, 6399, 0, 1})
    for (const QPoint &e : f.plot.EndPoints()[size_t(g)]) EXPECT_EQ(f.At(101 + e.x(), 101 + e.y()), 126) << g;
}

TEST(SonPlot, AShorterLineKeepsTheLargerBuffer) {
  PlotFixture<> f;
  f.Plot(ScanLine().Bearing(10).Samples(Ramp(300)));
  const uint8_t *buffer = f.plot.Line(10)->Samples.get();
  f.Plot(ScanLine().Bearing(10).Samples(Ramp(120)));
  EXPECT_EQ(f.plot.Line(10)->BufSize, 300);
  EXPECT_EQ(f.plot.Line(10)->DataBytes, 120);
  EXPECT_EQ(f.plot.Line(10)->Samples.get(), buffer);
  f.Plot(ScanLine().Bearing(10).Samples(Ramp(400)));
  EXPECT_EQ(f.plot.Line(10)->BufSize, 400);
}

TEST(SonPlot, ChangedScanLimitsEraseAndFreeTheLinesOutside) {
  PlotFixture<> f;
  for (int b : {3000, 5000, 100}) f.Plot(ScanLine().Bearing(b).LeftLim(2400).RightLim(4000).Samples(Ramp(100)));
  const QPoint e5000 = f.plot.EndPoints()[5000][0];
  EXPECT_NE(f.At(101 + e5000.x() / 2, 101 + e5000.y() / 2), TBasicSonPlot::kBackground);
  f.Plot(ScanLine().Bearing(3100).LeftLim(2800).RightLim(3600).Samples(Ramp(100)));
  EXPECT_NE(f.plot.Line(3000), nullptr);
  EXPECT_NE(f.plot.Line(3100), nullptr);
  EXPECT_EQ(f.plot.Line(5000), nullptr);
  EXPECT_EQ(f.plot.Line(100), nullptr);
  // The whole ray of 5000 is background again.
  for (int i = 3; i <= 99; ++i) {
    const int x = 101 + e5000.x() * i / 99, y = 101 + e5000.y() * i / 99;
    ASSERT_EQ(f.At(x, y), TBasicSonPlot::kBackground) << i;
  }
}

TEST(SonPlot, ClearLinesVisitsFromRoundToTo) {
  PlotFixture<> f;
  for (int b = 0; b < kBearingSteps; b += 100) f.Plot(ScanLine().Bearing(b).LeftLim(0).RightLim(0).Samples(Ramp(20)));
  f.plot.ClearLines(4000, 2400, true, true);
  for (int b = 0; b < kBearingSteps; b += 100) EXPECT_EQ(f.plot.Line(b) != nullptr, b >= 2400 && b < 4000) << b;
  f.plot.ClearAllLines(false, true);
  for (int b = 0; b < kBearingSteps; b += 100) EXPECT_EQ(f.plot.Line(b), nullptr);
}

TEST(SonPlot, BearMarkIsPaintedOverByItsOwnLine) {
  PlotFixture<> f;
  f.plot.SetBearMarkOn(true);
  // Two steps whose boundary pixel is the same: the data ray to it is drawn
  // first, then the mark over it.
  int b = 100;
  while (f.plot.EndPoints()[size_t(b)][0] != f.plot.EndPoints()[size_t(b + 1)][0]) ++b;
  const QPoint e = f.plot.EndPoints()[size_t(b + 1)].back();
  f.Plot(ScanLine().Bearing(b).Steps(2).Samples(std::vector<uint8_t>(100, 128)));
  EXPECT_TRUE(f.plot.BearMarkShown());
  EXPECT_EQ(f.At(101 + e.x(), 101 + e.y()), TBasicSonPlot::kBearMarkColour);
  f.Plot(ScanLine().Bearing(3200).Samples(std::vector<uint8_t>(100, 128)));
  const int count = [&] {
    int n = 0;
    for (uint8_t p : f.Pixels()) n += p == TBasicSonPlot::kBearMarkColour ? 1 : 0;
    return n;
  }();
  // Only the new line's mark is left: one ray of 100 pixels.
  EXPECT_EQ(count, 100);
  EXPECT_EQ(f.At(101 + e.x(), 101 + e.y()), f.plot.ColourMap()[128]);
}

TEST(SonPlot, RebuildEqualsTheLinesDrawnOneByOne) {
  for (int steps : {1, 3, 8}) {
    PlotFixture<> f(230, 180);
    f.plot.SetRangeRingsOn(true);
    f.plot.SetRangeCrossOn(true);
    std::mt19937 rng{uint32_t(steps)};
    // One sweep in bearing order, lines of mixed length and sample kind.
    for (int b = 0; b < kBearingSteps; b += steps) {
      std::vector<uint8_t> s(size_t(40 + rng() % 200));
      for (auto &v : s) v = uint8_t(rng());
      f.Plot(ScanLine().Bearing(b).Steps(steps).Samples(s).EightBit((b / steps) % 3 != 0).LeftLim(0).RightLim(0));
    }
    const auto drawn = f.Pixels();
    f.plot.Rebuild(false);
    EXPECT_EQ(f.Pixels(), drawn) << steps;
  }
}

TEST(SonPlot, VisibleBearingsOfACentreOnAnEdge) {
  struct Case {
    TDisplayModes mode;
    std::vector<std::pair<int, int>> hidden; // inclusive ranges
  };
  const Case cases[] = {{dmLeft, {{1, 3199}}},
                        {dmRight, {{3201, 6399}}},
                        {dmUp, {{4801, 6399}, {0, 1599}}},
                        {dmDown, {{1601, 4799}}},
                        {dmCentre, {}}};
  for (const Case &c : cases) {
    PlotFixture<> f(120, 100);
    f.plot.SetDisplayMode(c.mode);
    for (int b = 0; b < kBearingSteps; ++b) {
      bool hidden = false;
      for (auto [lo, hi] : c.hidden) hidden = hidden || (b >= lo && b <= hi);
      ASSERT_EQ(f.plot.Visible(b), !hidden) << int(c.mode) << " " << b;
    }
  }
  PlotFixture<> f(120, 100);
  f.plot.SetDisplayMode(dmLeft);
  EXPECT_EQ(f.plot.Centre(), QPoint(0, 50));
  EXPECT_EQ(f.plot.Radius(), 48);
  f.plot.SetDisplayMax(true);
  EXPECT_EQ(f.plot.Radius(), 118);
  f.plot.SetDisplayMode(dmUp);
  EXPECT_EQ(f.plot.Centre(), QPoint(60, 100));
  EXPECT_EQ(f.plot.Radius(), 98);
}

TEST(SonPlot, DetectionsAreMarkedOnTheRay) {
  TConGlobals globals;
  globals.SetVOS(1562.5);
  TScopedCurrentGlobals current(&globals);
  PlotFixture<> f;
  // Tag 5: count 2 at offset 9, timing counts from offset 11. 10000 counts
  // at 1562.5 m/s are 5 m: pixel 50 of a 10 m line 100 pixels long.
  std::vector<uint8_t> section(91, 0);
  section[0] = 5;
  Put16(section, 9, 2);
  Put16(section, 11, 10000);
  Put16(section, 13, 16000); // 8 m
  f.Plot(ScanLine().Bearing(0).Samples(std::vector<uint8_t>(100, 0)).Sections(section));
  EXPECT_EQ(f.At(101, 151), TBasicSonPlot::kDetectColour);
  EXPECT_EQ(f.At(101, 181), TBasicSonPlot::kDetectColour);
  EXPECT_EQ(f.At(101, 150), 6);
  EXPECT_EQ(f.plot.Line(0)->DetectionCount(), 2);
  // The marks belong to that line only.
  f.Plot(ScanLine().Bearing(3200).Samples(std::vector<uint8_t>(100, 0)));
  EXPECT_EQ(f.At(101, 51), 6);
  // A count beyond the section's entries reads no further than the section.
  Put16(section, 9, 60000);
  f.Plot(ScanLine().Bearing(1600).Samples(std::vector<uint8_t>(100, 0)).Sections(section));
  EXPECT_EQ(f.plot.Line(1600)->DetectionCount(), 40);
}

// Records what the plotter hands to the overlay.
struct RecordingOverlay : TPlotOverlayLink {
  bool visible = true;
  int syncs = 0;
  struct Row {
    const uint8_t *row;
    int index;
    bool last;
    int dataBytes, divisor;
  };
  std::vector<Row> rows;
  bool OverlayVisible() const override { return visible; }
  void SyncWithPlot() override { ++syncs; }
  void AddBeamLine(const uint8_t *row, int index, bool last, int dataBytes, int divisor) override {
    rows.push_back({row, index, last, dataBytes, divisor});
  }
  void AddZoomBeamLine(const uint8_t *, bool, int, int, int, int, int, int) override {}
};

TEST(SonPlot, MultibeamImageRows) {
  PlotFixture<> f;
  RecordingOverlay overlay;
  f.plot.SetMultibeam(true);
  f.plot.SetPlotterOverlay(&overlay);
  // 8 rows of 512 bytes in a 4200-byte message; the bearing word counts the
  // rows, the first at offset 46. Tagged sections fill the rest.
  std::vector<uint8_t> rows(8 * 512, 0);
  for (int i = 0; i < 8; ++i) rows[size_t(i) * 512] = uint8_t(i + 1);
  std::vector<uint8_t> sections(58, 0);
  sections[0] = 10;
  sections[25] = 14;
  sections[34] = 16;
  TConMsg msg = MakeScanLine(ScanLine()
                                 .Bearing(8)
                                 .Steps(0)
                                 .Samples(rows)
                                 .Word15(9)
                                 .HeadType(24)
                                 .MsgType(mtTalmiraData)
                                 .Sections(sections)
                                 .DataBytesWord(512));
  ASSERT_EQ(msg.Size(), 4200u);
  const int syncs = overlay.syncs;
  f.plot.SetNRangeRings(3); // the overlay follows the plot's settings
  f.plot.SetRange(250);
  EXPECT_EQ(overlay.syncs, syncs + 2);
  f.plot.PlotMessage(msg, true);
  ASSERT_EQ(overlay.rows.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(overlay.rows[size_t(i)].row, msg.Data() + 46 + 512 * i);
    EXPECT_EQ(*overlay.rows[size_t(i)].row, i + 1);
    EXPECT_EQ(overlay.rows[size_t(i)].index, i);
    EXPECT_EQ(overlay.rows[size_t(i)].last, i == 7);
    EXPECT_EQ(overlay.rows[size_t(i)].divisor, 9);
  }
  EXPECT_EQ(f.plot.DamagedLines(), 0u);

  // A short head-data message whose row count says 8 rows of 512 bytes but
  // holds 3: dropped and counted, no row handed on.
  std::vector<uint8_t> three(3 * 512, 0);
  for (size_t at = 512; at < three.size(); at += 16) three[at] = 11; // the decoder reads sections here
  TConMsg damaged =
      MakeScanLine(ScanLine().Bearing(8).Steps(0).Samples(three).Word15(9).HeadType(24).DataBytesWord(512));
  overlay.rows.clear();
  f.plot.PlotMessage(damaged, true);
  EXPECT_TRUE(overlay.rows.empty());
  EXPECT_EQ(f.plot.DamagedLines(), 1u);
}

TEST(SonPlot, MultibeamRowsPaintTheSector) {
  PlotFixture<> f;
  f.plot.SetMultibeam(true);
  f.plot.SetDisplayMode(dmUp); // the apex on the bottom edge
  f.plot.SetSector(2400, 4000);
  const auto before = f.Pixels();
  // One row (index 0 of 4) of a short message: the nearest quarter of the fan.
  TConMsg msg = MakeScanLine(ScanLine()
                                 .Bearing(0)
                                 .Steps(0)
                                 .Samples(std::vector<uint8_t>(64, 255))
                                 .Word15(5)
                                 .HeadType(24)
                                 .MsgType(mtTalmiraData));
  f.plot.PlotMessage(msg, true);
  const int r = f.plot.Radius();
  const int row0 = r / 4 - 1;                // R_0 = trunc(radius / 4) - 1, painted out to R_0 + 1
  EXPECT_EQ(f.At(101, 202 - row0 - 1), 126); // straight up (step 3200)
  EXPECT_EQ(f.At(101, 202 - row0 - 4), TBasicSonPlot::kBackground);
  EXPECT_NE(f.Pixels(), before);
  // A divisor of 0 (row word 1) spreads nothing.
  const auto painted = f.Pixels();
  TConMsg zero = MakeScanLine(ScanLine()
                                  .Bearing(1)
                                  .Steps(0)
                                  .Samples(std::vector<uint8_t>(64, 0))
                                  .Word15(1)
                                  .HeadType(24)
                                  .MsgType(mtTalmiraData));
  f.plot.PlotMessage(zero, true);
  EXPECT_EQ(f.Pixels(), painted);
}

TEST(SonPlot, ZoomBeamLimits) {
  // Not inverted with the plot's sector equal to the extended one: 0 and 510.
  EXPECT_EQ(ZoomBeamLimits(2400, 4000, 2400, 4000, false, 0, 510).First, 0);
  EXPECT_EQ(ZoomBeamLimits(2400, 4000, 2400, 4000, false, 0, 510).Last, 510);
  // 100 steps inside on each side: 24 beams.
  const TZoomBeamLimits in = ZoomBeamLimits(2500, 3900, 2400, 4000, false, 0, 600);
  EXPECT_EQ(in.First, -24);
  EXPECT_EQ(in.Last, 534);
  const TZoomBeamLimits inv = ZoomBeamLimits(2400, 4000, 2400, 4000, true, 0, 510);
  EXPECT_EQ(inv.First, 0);
  EXPECT_EQ(inv.Last, 510);
  // The header's own limits win when given.
  const TZoomBeamLimits head = ZoomBeamLimits(2500, 3900, 2400, 4000, false, 7, 300);
  EXPECT_EQ(head.First, 7);
  EXPECT_EQ(head.Last, 300);
}

TEST(SonPlot, DamagedAndInvalidLinesAreNotDrawn) {
  PlotFixture<> f;
  const auto before = f.Pixels();
  // Data bytes beyond the message: the decoder refuses it.
  TConMsg msg = MakeScanLine(ScanLine().Bearing(0).Samples(Ramp(100)).DataBytesWord(400));
  f.plot.PlotMessage(msg, true);
  // Halved samples on a multibeam head: the decoder checks only half the
  // data bytes; the plotter refuses the rest.
  std::vector<uint8_t> half = Ramp(100);
  half[95] = 2; // a 5-byte tagged section where the decoder expects one
  std::fill(half.begin() + 96, half.end(), 0);
  TConMsg halved = MakeScanLine(ScanLine().Bearing(0).Samples(half).Halved(true).HeadType(24).DataBytesWord(190));
  f.plot.PlotMessage(halved, true);
  EXPECT_EQ(f.plot.DamagedLines(), 1u);
  // Not head data at all.
  TConMsg other = MakeScanLine(ScanLine().Bearing(0).Samples(Ramp(100)).MsgType(mtAlive));
  f.plot.PlotMessage(other, true);
  EXPECT_EQ(f.Pixels(), before);
  EXPECT_EQ(f.plot.Line(0), nullptr);
}

TEST(SonPlot, RotateAndRenderTheStore) {
  PlotFixture<> f;
  f.Plot(ScanLine().Bearing(10).Samples(std::vector<uint8_t>(50, 255)));
  f.plot.RotateLines(90);
  EXPECT_EQ(f.plot.Line(10), nullptr);
  ASSERT_NE(f.plot.Line(1610), nullptr);
  EXPECT_EQ(f.plot.Line(1610)->Slot, 10);

  QImage other(40, 40, QImage::Format_RGB32);
  other.fill(Qt::blue);
  const QImage copy = other.copy();
  f.plot.RenderToBitmap(other);
  EXPECT_EQ(other, copy);
  QImage rgb(41, 41, QImage::Format_RGB888);
  rgb.fill(Qt::black);
  f.plot.RenderToBitmap(rgb);
  // Step 1610 points left from the centre (20, 20).
  const TPaletteEntry top =
      f.plot.Colours() ? f.plot.Colours()->PaletteEntries()[126] : TPaletteEntry{252, 252, 252, 5};
  EXPECT_EQ(rgb.pixelColor(5, 20), QColor(top.Red, top.Green, top.Blue));
  EXPECT_EQ(rgb.pixelColor(20, 35), QColor(Qt::black));
}

TEST(SonPlot, PeakAverageAndTheColourBar) {
  PlotFixture<> f;
  TColBar bar;
  f.plot.SetColBar(&bar);
  int peaks = 0, lastPeak = 0, lastAvg = 0;
  f.plot.OnPeak = [&](TSonPlot *, int peak, int avg) {
    ++peaks;
    lastPeak = peak;
    lastAvg = avg;
  };
  std::vector<uint8_t> s(20, 10);
  s[0] = 250; // among the first five: not counted
  s[12] = 100;
  f.Plot(ScanLine().Bearing(0).Samples(s));
  EXPECT_EQ(peaks, 1);
  EXPECT_EQ(lastPeak, 100);
  EXPECT_EQ(lastAvg, (14 * 10 + 100) / 15);
  EXPECT_EQ(bar.MeterHigh(), 100);
  EXPECT_EQ(bar.MeterLow(), lastAvg);
  // Fewer than 6 samples: no peak, no event.
  f.Plot(ScanLine().Bearing(0).Samples(Ramp(5)));
  EXPECT_EQ(peaks, 1);
}

TEST(SonPlot, AutomaticLevelsOnceASweep) {
  PlotFixture<> f;
  TColBar bar;
  bar.SetAutoMode(true);
  bar.SetSampleLevels(true);
  f.plot.SetColBar(&bar);
  f.plot.SetAutoMode(true);
  f.plot.SetProcessorCount(2);
  f.plot.SetLineSteps(8);
  int rebuilds = 0, scrolls = 0;
  f.plot.OnRebuild = [&](QObject *) { ++rebuilds; };
  bar.OnScroll = [&](QObject *, int, int) { ++scrolls; };
  // A sector scan to the right between 2000 and 3000: only the line at the
  // right limit ends the sweep.
  for (int b = 2000; b <= 3000; b += 8)
    f.Plot(ScanLine()
               .Bearing(b)
               .Steps(8)
               .Samples(std::vector<uint8_t>(50, uint8_t(b % 200)))
               .LeftLim(2000)
               .RightLim(3000));
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(scrolls, 1);
  f.plot.SetProcessorCount(1);
  f.Plot(ScanLine().Bearing(3000).Steps(8).Samples(std::vector<uint8_t>(50, 9)).LeftLim(2000).RightLim(3000));
  EXPECT_EQ(rebuilds, 1);
}

TEST(SonPlot, MarkersAreDrawnAgainAfterARebuild) {
  PlotFixture<> f;
  TMarkerManager &mm = f.plot.MarkerManager();
  EXPECT_EQ(mm.GetMarkerType(0), msCross);
  EXPECT_EQ(mm.GetMarkerType(7), msDoubleTriangle);
  EXPECT_EQ(mm.GetMarkerType(8), msLine);
  EXPECT_EQ(f.plot.RubberBandMarker(), 12);
  EXPECT_TRUE(mm.ShowPositions);
  f.Plot(ScanLine().Bearing(0).Samples(Ramp(200)));
  const auto plain = f.Pixels();
  mm.SetMarkerCentre(2, {0, -20});
  mm.SetMarkerVisible(2, true);
  EXPECT_EQ(f.At(101, 111) & 0x80, 0x80); // the circle's top, over the ray
  EXPECT_EQ(f.At(101, 121) & 0x80, 0x80); // the centre mark
  EXPECT_EQ(f.At(101, 140), f.plot.ColourMap()[78]);
  const auto marked = f.Pixels();
  f.plot.Rebuild(false);
  EXPECT_EQ(f.Pixels(), marked);
  mm.SetMarkerVisible(2, false);
  EXPECT_EQ(f.Pixels(), plain);
}

} // namespace
