// The main road of positioning, end to end: a scenario plays the
// positioning head and its hub on pseudo-terminals, the link group and the
// window's own head node take the replies, and each ping's fix lands in the
// navigation window's grid, its PPI history and on its chart, where the
// scenario put the units. Lost replies turn the unit's status orange.
#include "navigation/KorNavForm.h"

#include "TestSettings.h"
#include "TestSupport.h"
#include "core/base/TimeNow.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "links/ComPortMap.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "platform/Tone.h"
#include "positioning/ChartDisplay.h"
#include "positioning/ConKorNav.h"
#include "positioning/ConKorNavDulmarHsComms.h"
#include "tools/navscenario/Player.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using testing_support::WaitFor;

constexpr uint32_t kHeadPort = 78;
constexpr uint32_t kHubPort = 79;

struct QuietTone : platform::ToneOutput {
  QuietTone() { platform::SetActiveTone(this); }
  ~QuietTone() override { platform::SetActiveTone(nullptr); }
  bool Beep(int, int) override { return true; }
};

TEST(NavRoad, ThreeUnitsOfAScenarioLandInTheWindow) {
  QTemporaryDir home;
  testing_support::TempSettings settings;
  testing_support::MessageRecorder boxes;
  QuietTone tone;
  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  TTimerList timers;
  timers.SetExternalTicks(true);
  TTimeNow timeNow;

  // The ship heads north, so the head's frame is east (x) and north (y).
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse("ship 57.1 -2.05 0 0\n"
                             "unit 1 fixed 20 8 25\n"
                             "unit 2 fixed 6 -15 30\n"
                             "unit 3 fixed -18 4 22\n"))
      << scenario.Error();
  navscenario::Player player(scenario);
  ASSERT_TRUE(player.Open()) << player.Error();
  TComPortMap::Instance().SetPath(kHeadPort, player.HeadPath());
  TComPortMap::Instance().SetPath(kHubPort, player.HubPath());
  TRegistryCtrl &reg = settings.reg;
  reg.WriteByte("Comms\\Head", "ComDevice", 1);
  reg.WriteBool("Comms\\Head", "Enabled", true);
  reg.WriteInteger("Comms\\Head", "Port", int32_t(kHeadPort));
  reg.WriteByte("Comms\\Hub", "ComDevice", 8);
  reg.WriteBool("Comms\\Hub", "Enabled", true);
  reg.WriteInteger("Comms\\Hub", "Port", int32_t(kHubPort));
  TKorNavParams p = TKorNavParams::Default();
  TKor100ID_Set units{};
  for (int u : {1, 2, 3}) SetUnitInSet(units, u, true);
  p.SetUnits(units);
  reg.WriteBinary("Heads\\KorNav 90", "Params", p.Bytes.data(), p.Bytes.size());
  reg.WriteString("Heads\\KorNav 90", "RatesDs", "50");
  reg.WriteString("Apps\\Road\\Nav", "Head", "KorNav 90");

  {
    TConExchange x;
    x.SetActive(true);
    TQelLinks links;
    links.SetLinkMaker(8, NewNavHubLink);
    TConQelGroup group(nullptr, &x, &reg, &timers, &timeNow, &links);
    TAppFormArgs args;
    args.name = "Nav";
    args.regPath = "Apps\\Road\\Nav";
    args.settings = &reg;
    TKorNavFormContext c;
    c.Connection = &x;
    c.TimerList = &timers;
    c.TimeNow = &timeNow;
    c.Globals = &globals;
    c.AppReg = &reg;
    c.ProgramFolder = home.path().toStdString();
    TbaKorNavForm w(args, c);
    w.CurrentJob.Platform.PlatformType = 1;
    w.CurrentJob.Platform.HaveGPS = true;
    group.SetActive(true);
    TConKorNav &nav = *w.ConKorNav1();
    nav.SetImperialUnits(false);
    ASSERT_TRUE(WaitFor([&] { return nav.ConfigValid && w.HeadAliveSeen(); }, 10000));
    w.PlotShipPosition(true, TLLRec{57.1, -2.05, 0});
    // The alive that follows the configuration starts the pings.
    ASSERT_TRUE(WaitFor([&] { return nav.GetPingTimerEnabled(); }, 5000));
    auto rowsFilled = [&] {
      for (int u : {1, 2, 3}) {
        const int row = w.NavRowOfUnit(u);
        if (row < 0 || !w.grNavigation()->item(row, 2)) return false;
      }
      return true;
    };
    ASSERT_TRUE(WaitFor(rowsFilled, 30000));
    for (const auto &unit : scenario.units) {
      const auto v = scenario.UnitVesselAt(unit, 0);
      const int row = w.NavRowOfUnit(unit.id);
      const double range = w.grNavigation()->item(row, 2)->text().chopped(1).toDouble();
      const double depth = w.grNavigation()->item(row, 4)->text().chopped(1).toDouble();
      EXPECT_NEAR(range, std::hypot(v[0], v[1]), 0.6) << unit.id;
      EXPECT_NEAR(depth, -v[2], 0.6) << unit.id;
      EXPECT_FALSE(w.ChartTrackerDisplay()->Manager().GetUnitTrack(unit.id).empty()) << unit.id;
    }
    EXPECT_TRUE(w.PPIHistory().Entry(0).ShipValid);
    EXPECT_EQ(w.lbl_NavHub()->text(), "USBL Xpdr Ok");

    // Replies stop: the status says so and the pinged unit's cell turns
    // orange.
    player.Head().korFaults.loseEvery = 1;
    ASSERT_TRUE(WaitFor([&] { return w.lbl_NavHub()->text() == "No USBL Reply"; }, 10000));
    const int row = w.NavRowOfUnit(w.PingedUnit());
    ASSERT_GE(row, 0);
    EXPECT_EQ(w.grNavigation()->item(row, 0)->background().color(), QColor(0xFF, 0xA5, 0x00));
    nav.SetPingTimerEnabled(false);
    group.SetActive(false);
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  TComPortMap::Instance().SetPath(kHeadPort, std::string());
  TComPortMap::Instance().SetPath(kHubPort, std::string());
}

} // namespace
