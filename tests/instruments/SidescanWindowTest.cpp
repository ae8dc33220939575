// The sidescan window: lines to the waterfall (a line of both sides split
// port first), levels from the colour bars, aux read-out, compass choice,
// menus under the service switch, settings, layout, and the whole road
// from a simulated head on a pseudo-terminal to the picture.
#include "instruments/sidescan/SidescanForm.h"

#include "core/widgets/ImgPanel.h"
#include "heads/controls/HeadControls.h"
#include "instruments/sidescan/PopupSidescanCursor.h"
#include "instruments/sidescan/SidePlot.h"
#include "instruments/sidescan/SidescanPrinter.h"
#include "sonar/node/ConSidescan.h"
#include "tests/core/WidgetTestUtil.h"
#include "tests/heads/PauseRoad.h"
#include "tests/instruments/SideLines.h"
#include "tests/instruments/SideWindowRig.h"
#include "tests/support/LayoutCheck.h"
#include "tools/headsim/SidescanHead.h"

#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

using namespace side_test;
using testing_support::LayoutFaults;

namespace {

// Both sides in one reply: samples alternate port, starboard.
TConMsg Interleaved(uint8_t port, uint8_t starboard, size_t perSide = 50) {
  SideLine l;
  l.dual = false;
  l.bearing = 0;
  l.samples.clear();
  for (size_t i = 0; i < perSide; ++i) {
    l.samples.push_back(port);
    l.samples.push_back(starboard);
  }
  TConMsg m = SideMsg(l);
  StoreLE<uint16_t>(m.MutableBytes(), reply::Controls, uint16_t(0x0001 | 0x0040)); // 8-bit, both sides interleaved
  return m;
}

} // namespace

TEST(SidescanWindow, ALineOfBothSidesGoesToThePlotPortFirstAndAOneSidedLineOnce) {
  SideRig r;
  TbaSidescanForm &f = r.Open();
  TSidePlot &plot = *f.SidescanPlotter();
  std::vector<int> channels;
  plot.OnPeak = [&](TSidePlot *, int, int) { channels.push_back(plot.Line(1, plot.Head()).Count ? 1 : 0); };
  const int head = plot.Head();
  r.Line(Interleaved(30, 200));
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels, (std::vector<int>{0, 1})) << "port first, starboard completes the row";
  EXPECT_EQ(plot.Line(0, head).Count, 50);
  EXPECT_EQ(plot.Line(1, head).Count, 50);
  EXPECT_EQ(plot.Line(0, head).Samples[0], 30);
  EXPECT_EQ(plot.Line(1, head).Samples[0], 200);
  channels.clear();
  r.Line(SideMsg(Line([](SideLine &l) {
    l.dual = false;
    l.bearing = 4800;
  })));
  EXPECT_EQ(channels.size(), 1u);
  // Not a scan line at all: nothing.
  channels.clear();
  TConMsg junk(60);
  junk.SetType(mtHeadData);
  r.Line(junk);
  EXPECT_TRUE(channels.empty());
}

TEST(SidescanWindow, ColourBarLevelsReachTheNextSplitLineAtOnce) {
  SideRig r;
  TbaSidescanForm &f = r.Open();
  f.SidescanClient()->SetAdLowSpan(40, 90, 1);
  f.ColBarR()->OnBaseChange(f.ColBarR(), 40);
  TConMsg m = Interleaved(30, 200);
  ASSERT_TRUE(f.Splitter().Split(m));
  const TConMsg *starboard = f.Splitter().GetChannelReply(1);
  EXPECT_EQ(starboard->Bytes()[reply::AdLow], 40);
  EXPECT_EQ(starboard->Bytes()[reply::AdSpan], 90);
}

TEST(SidescanWindow, AuxShowsTheLastValueForTenSeconds) {
  SideRig r;
  TbaSidescanForm &f = r.Open();
  TConSidescan &n = *f.SidescanClient();
  n.AuxProc.Data.Present = TAuxDataRec::apAltitude | TAuxDataRec::apHeading;
  n.AuxProc.Data.Altitude = {12.5, true};
  n.AuxProc.Data.Heading = {271.3, true};
  f.SidescanClientAux(&n, kSidescanNode, "$aux");
  EXPECT_FALSE(f.AuxPanel()->isHidden());
  EXPECT_EQ(f.AuxPanel()->GetCaption(), QStringLiteral("271.3") + QChar(0xB0)) << "the heading comes last";
  for (int k = 0; k < 9; ++k) f.TimerClientTimer();
  EXPECT_FALSE(f.AuxPanel()->isHidden());
  f.TimerClientTimer();
  EXPECT_TRUE(f.AuxPanel()->isHidden());
}

TEST(SidescanWindow, PlotFollowsTheCompassItsSettingNames) {
  SideRig r;
  r.settings.reg.WriteInteger(kSideWindow, "ExtCompassType", 1);
  TbaSidescanForm &f = r.Open();
  TCompassRec ship, vehicle;
  ship.Heading = 10;
  ship.Flags = TCompassRec::cfHeading;
  vehicle.Heading = 200;
  vehicle.Flags = TCompassRec::cfHeading;
  r.globals.SetShipCompass(ship);
  r.globals.SetSubCompass(vehicle);
  r.globals.SetShipCompass(ship);
  f.SidescanPlotter()->AddLine(SideMsg(Line([](SideLine &l) { l.dual = false; })));
  EXPECT_EQ(f.SidescanPlotter()->LastHeading(), 200);
}

TEST(SidescanWindow, ServiceSwitchOffersAppSetupAndLeavesItsSettingAlone) {
  for (bool service : {false, true}) {
    SideRig r;
    r.globals.SetServiceMode(service);
    r.settings.reg.WriteBool(kSideWindow, "AppSetupFormEnable", false);
    TbaSidescanForm &f = r.Open();
    f.pmuMainPopup();
    EXPECT_EQ(f.MenuItem("Application Setup")->isVisible(), service);
    EXPECT_TRUE(f.MenuItem("Cursor")->isVisible());
    EXPECT_FALSE(f.MenuItem("Installation")->isVisible());
    f.SetAppSetupEnable(true);
    f.SaveSettings();
    EXPECT_EQ(r.settings.reg.ReadBool(kSideWindow, "AppSetupFormEnable", false), !service) << service;
  }
}

TEST(SidescanWindow, KeysAndThePauseLamp) {
  SideRig r;
  TbaSidescanForm &f = r.Open();
  TConSidescan &n = *f.SidescanClient();
  f.HandleControlKey(0, 0);
  EXPECT_EQ(n.GetScanDir(), 90);
  EXPECT_FALSE(f.YerkPanel()->isHidden());
  f.HandleControlKey(2, 0);
  EXPECT_EQ(n.GetScanDir(), 270);
  f.HandleControlKey(4, 0);
  EXPECT_EQ(n.GetScanDir(), 0);
  f.ledMasterClick();
  EXPECT_TRUE(n.Paused());
  f.ledMasterClick();
  EXPECT_FALSE(n.Paused());
  // The panel goes three quiet seconds after the mouse left.
  for (int k = 0; k < 3; ++k) f.TimerClientTimer();
  EXPECT_TRUE(f.YerkPanel()->isHidden());
}

// The read-out under the pointer as the operator moves it, no button held:
// moves that reach the plot the way the toolkit delivers real ones.
TEST(SidescanWindow, CursorReadoutFollowsThePointerWithoutAButton) {
  SideRig r;
  TbaSidescanForm &f = r.Open(QSize(640, 400));
  TSidePlot &plot = *f.SidescanPlotter();
  for (int k = 0; k < 30; ++k)
    for (int side : {1600, 4800})
      r.Line(SideMsg(Line([&](SideLine &l) {
        l.bearing = side;
        l.rangeDm = 500;
        l.stamp = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, k, 0);
      })));
  plot.ShowPopup(TSidePlotPopup::Cursor, true);
  auto *p = plot.findChild<TfrmPopupSidescanCursor *>();
  ASSERT_NE(p, nullptr);
  // Out of the pointer's way: a move over the popup is the popup's.
  p->move(plot.mapToGlobal(QPoint(0, plot.height() + 40)));
  const int half = plot.width() / 2;
  // 19 m to starboard, then 30 m to port, on the line five rows down.
  const struct {
    int x;
    double metres;
  } moves[] = {{half + half * 19 / 50, (half * 19 / 50) * 50.0 / half}, {half - half * 3 / 5, -(half * 3 / 5) * 50.0 / half}};
  for (const auto &m : moves) {
    QTest::mouseMove(&plot, QPoint(m.x, 5));
    EXPECT_NEAR(plot.LastCursorRange(), m.metres, 1e-9) << m.x;
    EXPECT_EQ(p->panRange->text().toStdString(), TfrmPopupSidescanCursor::RangeText(m.metres, 0, false, 1500));
    EXPECT_EQ(p->panTime->text(), QStringLiteral("05-Mar-2024 14:07:25")) << "the line five rows down";
  }
}

TEST(SidescanWindow, SettingsComeBackAndTheRightBarsWidthStands) {
  SideRig r;
  {
    TbaSidescanForm &f = r.Open();
    f.ColBarL()->resize(8, 100);
    f.ColBarR()->resize(12, 100);
    f.SidescanPrinter()->SetAldenOn(true);
    f.SaveSettings();
    r.form.reset();
  }
  EXPECT_EQ(r.settings.reg.ReadInteger(kSideWindow, "ColBarWidth", 0), 12);
  TbaSidescanForm &f = r.Open();
  EXPECT_EQ(f.ColBarL()->width(), 12);
  EXPECT_EQ(f.ColBarR()->width(), 12);
  EXPECT_TRUE(f.SidescanPrinter()->AldenOn());
}

TEST(SidescanWindow, EveryControlShowsWhole) {
  SideRig r;
  TbaSidescanForm &f = r.Open(QSize(900, 360));
  EXPECT_EQ(LayoutFaults(&f, {f.YerkPanel()}), std::vector<std::string>{});
  f.ShowYerkPanel();
  TConSidescan &n = *f.SidescanClient();
  n.AuxProc.Data.Altitude = {3.25, true};
  n.AuxProc.Data.Present = TAuxDataRec::apAltitude;
  f.SidescanClientAux(&n, kSidescanNode, "alt");
  EXPECT_EQ(LayoutFaults(&f, {f.YerkPanel()}), std::vector<std::string>{}) << "panel and aux value shown";
  EXPECT_EQ(LayoutFaults(f.YerkPanel()), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// The road from a simulated head

namespace {

struct SideRoad : SideRig {
  std::optional<headsim::SidescanSim> head;
  void Start() {
    ASSERT_TRUE(StartHeadLine("ttySide"));
    head.emplace(headsim::SidescanKind(), kSidescanNode, line);
    StartGroup();
  }
  // Columns of a row that show a target: neither the row's background nor
  // a mark of the plot's own.
  static std::vector<int> Bright(const TSidePlot &plot, int row, bool byColumn) {
    std::vector<int> at;
    const int n = byColumn ? plot.height() : plot.width();
    auto px = [&](int i) { return byColumn ? plot.PixelAt(row, i) : plot.PixelAt(i, row); };
    std::map<int, int> counts;
    for (int i = 0; i < n; ++i) ++counts[px(i) & 0x7F];
    int background = 0, most = 0;
    for (auto [v, c] : counts)
      if (c > most) most = c, background = v;
    for (int i = 0; i < n; ++i) {
      const int v = px(i) & 0x7F;
      if (v > background + 10 && v != 127) at.push_back(i);
    }
    return at;
  }
};

// Pixel of a range along a strip of length l for a line of range r.
int PixelOf(double metres, double range, int l) { return int(std::lround(metres / range * l)); }

bool Near(const std::vector<int> &at, int want, int within = 3) {
  for (int x : at)
    if (std::abs(x - want) <= within) return true;
  return false;
}

} // namespace

TEST(SidescanWindowOnPty, TargetsAtTheirPixelsInBothScrollModesOneAndTwoSides) {
  struct Case {
    TSPScrollModes mode;
    bool bothSides;
  };
  for (const Case &c : {Case{spsmScrollDown, true}, Case{spsmScrollLeft, true}, Case{spsmScrollDown, false},
                        Case{spsmScrollLeft, false}}) {
    SideRoad road;
    road.Start();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    TbaSidescanForm &f = road.Open(QSize(420, 300));
    TSidePlot &plot = *f.SidescanPlotter();
    plot.SetGridOn(false);
    plot.SetEventOn(false);
    plot.SetScrollMode(c.mode);
    int lines = 0;
    plot.OnPeak = [&](TSidePlot *, int, int) { ++lines; };
    road.head->StartAlives(40);
    ASSERT_TRUE(testing_support::WaitFor([&] { return road.head->Configured(); }));
    TConSidescan &n = *f.SidescanClient();
    // One side only: starboard (the scan direction of a one-sided head). The
    // operator turns it once the head is running: the head's user record,
    // read at start-up, sets the both-sides bit again when it arrives.
    ASSERT_TRUE(testing_support::WaitFor([&] { return lines > 0; }));
    if (!c.bothSides) n.SetScanDir(270);
    const int from = lines;
    ASSERT_TRUE(testing_support::WaitFor([&] { return lines >= from + 40; })) << lines;
    const double range = n.Decoder.RangeMetres;
    ASSERT_GT(range, 0);
    // A row (column) well inside the picture, a few lines old.
    const bool down = c.mode == spsmScrollDown;
    const int row = down ? 10 : plot.width() - 11;
    const std::vector<int> at = SideRoad::Bright(plot, row, !down);
    const int l = plot.StripLength();
    const int centre = (down ? plot.width() : plot.height()) / 2;
    if (c.bothSides) {
      ASSERT_EQ(plot.SingleChan(), false);
      for (const headsim::SideTarget &t : road.head->sideTargets) {
        const int p = PixelOf(t.rangeM, range, l);
        const int want = t.channel == 0 ? centre - p : centre + p;
        EXPECT_TRUE(Near(at, want)) << int(c.mode) << " channel " << t.channel << " at " << t.rangeM << " m";
      }
    } else {
      ASSERT_EQ(plot.SingleChan(), true);
      for (const headsim::SideTarget &t : road.head->sideTargets)
        if (t.channel == 1) {
          EXPECT_TRUE(Near(at, PixelOf(t.rangeM, range, l))) << int(c.mode) << " " << t.rangeM;
        }
    }
    f.grab().save(QString::fromStdString(testing_support::TempDir() + "/sidescan" + std::to_string(int(c.mode)) +
                                         (c.bothSides ? "dual" : "single") + ".png"));
  }
}

// The gain panel as the operator uses it on a running head: a click at its
// right end steps the left gain up one, held at its left end it steps at
// once, after 200 ms and every 100 ms, by 5 from 600 ms on (virtual time),
// and each new gain reaches the head.
TEST(SidescanWindowOnPty, GainPanelClickedAndHeldStepsTheHeadsGain) {
  SideRoad road;
  road.Start();
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  TbaSidescanForm &f = road.Open(QSize(640, 300));
  road.head->StartAlives(40);
  ASSERT_TRUE(testing_support::WaitFor([&] { return road.head->Configured(); }));
  TConSidescan &n = *f.SidescanClient();
  THeadSpinPanel *gain = f.HeadSpins()[0];
  ASSERT_EQ(gain->objectName(), "spGain0");
  ASSERT_TRUE(gain->isEnabled());
  n.Gain0Prop()->SetValue(60);
  auto headHas = [&](int percent) {
    EXPECT_EQ(n.Gain0Prop()->GetValue(), percent);
    EXPECT_EQ(gain->GetCaption(), QString::number(percent) + "%");
    EXPECT_TRUE(testing_support::WaitFor([&] { return road.head->Params()[55] == n.Params().Gain(0); }))
        << "the head has gain byte " << int(road.head->Params()[55]) << " for " << percent << "%";
  };
  const QPoint left(2, gain->height() / 2), right(gain->width() - 3, gain->height() / 2);
  pause_road::Click(gain, right);
  headHas(61);

  widget_test::TimerDriver driver(gain->findChild<QTimer *>("RepeatTimer"));
  std::vector<int> values;
  pause_road::Press(gain, left);
  values.push_back(n.Gain0Prop()->GetValue());
  driver.Advance(700, [&](int) { values.push_back(n.Gain0Prop()->GetValue()); });
  pause_road::Release(gain, left);
  // 100 ms: the first delay ends; 200..600 ms: by 1; from 600 ms by 5.
  EXPECT_EQ(values, (std::vector<int>{60, 60, 59, 58, 57, 56, 51, 46}));
  headHas(46);
  pause_road::Click(gain, left);
  headHas(45);
}

// The master lamp pauses the head's data requests and a second click lets
// them go on.
TEST(SidescanWindowOnPty, MasterLampPausesAndResumesTheDataRequests) {
  SideRoad road;
  road.Start();
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  TbaSidescanForm &f = road.Open(QSize(640, 300));
  road.head->StartAlives(40);
  ASSERT_TRUE(testing_support::WaitFor([&] { return road.head->Configured(); }));
  pause_road::ExpectLampPausesRequests(f.findChild<TLED *>("MasterLED"), *f.SidescanClient(), *road.head);
}
