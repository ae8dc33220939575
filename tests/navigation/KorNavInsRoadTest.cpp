// The INS road, end to end: a scenario plays the positioning head and the
// INS; the link group, the head node and the INS node carry their lines;
// one unit's fixes aid the INS, whose solution the navigation window shows
// as the track of slot 304 in its grids. The INS's timers run in virtual
// seconds (fired by the test); the wrong-frame repair and the time-out
// follow.
#include "navigation/ins/KorNavIns.h"

#include "KorNavRig.h"
#include "core/widgets/LED.h"
#include "ins/ConSolvane.h"
#include "ins/ConSolvaneComms.h"
#include "ins/PopupSolvaneSetupForm.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPointManager.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/ConKorNavDulmarHsComms.h"
#include "positioning/head/KorNavMessages.h"
#include "tools/navscenario/Player.h"

#include <QGroupBox>
#include <QLabel>
#include <QTableWidget>
#include <QTimerEvent>
#include <gtest/gtest.h>

namespace {

using testing_support::WaitFor;

constexpr uint32_t kRoadHeadPort = 81, kRoadHubPort = 82, kRoadInsPort = 83;

void FireRoadTimer(QTimer *t) {
  ASSERT_NE(t, nullptr);
  QTimerEvent e(t->timerId());
  QCoreApplication::sendEvent(t, &e);
}

TEST(KorNavInsRoad, AnInsAidedByOneUnitIsTrackedRepairedAndTimedOut) {
  kornav_test::KorNavRig rig;
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse("ship 57.1 -2.05 0 0\nunit 1 fixed 20 8 25\nins 1\n")) << scenario.Error();
  navscenario::Player player(scenario);
  ASSERT_TRUE(player.Open()) << player.Error();
  player.Step(0);
  rig.WriteComms("Comms\\Head", 1, kRoadHeadPort, player.HeadPath());
  rig.WriteComms("Comms\\Hub", 8, kRoadHubPort, player.HubPath());
  rig.WriteComms("Comms\\INS", 21, kRoadInsPort, player.InsPath());
  TRegistryCtrl &reg = rig.settings.reg;
  reg.WriteBool("Heads\\PellixINS 120", "IsEthernet", false);
  rig.WriteHeadUnits({1});

  {
    TQelLinks links;
    links.SetLinkMaker(8, NewNavHubLink);
    links.SetLinkMaker(21, NewInsLink);
    TConQelGroup group(nullptr, &rig.x, &reg, &rig.timers, &rig.timeNow, &links);
    auto w = rig.Window();
    w->CurrentJob.Platform.PlatformType = 1;
    w->CurrentJob.Platform.HaveGPS = true;
    group.SetActive(true);
    auto *link = qobject_cast<TConSolvaneComms *>(group.GetInsLink(0));
    ASSERT_NE(link, nullptr);
    TConSolvane &ins = *w->ConSolvane1();
    TConKorNav &nav = *w->ConKorNav1();
    TKorNavIns &panel = w->Ins();
    nav.SetImperialUnits(false);
    ins.SetShowPanel(true);
    // The INS's own timers run in the test's seconds.
    const char *insTimers[] = {"MainTimer", "DataTimer", "AckTimer", "MicTimer"};
    for (const char *t : insTimers) ins.findChild<QTimer *>(t)->stop();
    link->findChild<QTimer *>("DataTimer")->stop();
    const auto second = [&] {
      rig.timers.Tick();
      FireRoadTimer(ins.findChild<QTimer *>("MainTimer"));
      FireRoadTimer(ins.findChild<QTimer *>("DataTimer"));
      FireRoadTimer(link->findChild<QTimer *>("DataTimer"));
      WaitFor([] { return false; }, 150);
    };
    // No more of the test's seconds than given; what those seconds sent may
    // still be on its way through the terminals on a loaded machine.
    const auto within = [&](int seconds, const std::function<bool()> &done) {
      for (int i = 0; i < seconds && !done(); ++i) second();
      return WaitFor(done);
    };
    ASSERT_TRUE(WaitFor([&] { return nav.ConfigValid && w->HeadAliveSeen(); }));
    ASSERT_TRUE(within(20, [&] { return ins.Initialised() && ins.Pcomms() == 1.0; }))
        << "initialised " << ins.Initialised() << " comms " << ins.Pcomms();
    // The set-up opened after the INS started shows the revision it
    // reported as it started.
    ASSERT_TRUE(within(20, [&] { return ins.RevisionReceived(); }));
    w->TogglePopup(TbaKorNavForm::TNavPopup::INSSetup);
    auto *setup = w->findChild<TfrmPopupSolvaneSetup *>();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->panRevision->text(), "20301");
    w->TogglePopup(TbaKorNavForm::TNavPopup::INSSetup);
    w->PlotShipPosition(true, TLLRec{57.1, -2.05, 0});
    // Pinging starts at the head's next alive, which a loaded machine can hold
    // back for seconds.
    ASSERT_TRUE(WaitFor([&] { return nav.GetPingTimerEnabled(); }));

    // Unit 1's fixes aid the INS; its solution is the INS track.
    TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
    ASSERT_TRUE(within(40, [&] { return !player.Ins().model.fixes.empty() && !m.GetUnitTrack(304).empty(); }))
        << "fixes " << player.Ins().model.fixes.size();
    const auto v = scenario.UnitVesselAt(scenario.units[0], 0);
    const auto fix = player.Ins().model.fixes.back();
    EXPECT_NEAR(fix[0], v[0], 0.6);
    EXPECT_NEAR(fix[1], v[1], 0.6);
    EXPECT_NEAR(fix[2], -v[2], 0.6) << "the INS is fed the unit's depth, positive below";
    EXPECT_TRUE(m.GetUnitTrack(1).empty()) << "the aided unit's fixes go to the INS, not the chart";
    const int row = w->NavRowOfUnit(w->PingedUnit());
    ASSERT_GE(row, 0);
    // The row's range cell is filled at the INS's next solution after the
    // caption changes; until then it reads zero.
    auto rowRange = [&] { return w->grNavigation()->item(row, 2)->text().chopped(1).toDouble(); };
    ASSERT_TRUE(within(5, [&] { return w->lbl_Range()->text() == "Rng INS" && rowRange() != 0; }));
    const double range = rowRange();
    // Its depth with them, as the unit's own fixes would show it.
    ASSERT_NE(w->grNavigation()->item(row, 4), nullptr);
    const QString depth = w->grNavigation()->item(row, 4)->text();
    ASSERT_TRUE(depth.endsWith('m')) << depth.toStdString();
    EXPECT_NEAR(depth.chopped(1).toDouble(), -v[2], 0.6) << depth.toStdString();
    EXPECT_NEAR(range, std::hypot(v[0], v[1]), 0.6);
    EXPECT_EQ(panel.lbl_INS()->text(), "INS Ok");
    EXPECT_EQ(w->gb_PosKorNav()->title(), "INS Tracked Position");

    // The INS answers in the wrong frame: relative mode, and after the
    // timer's 50 ms the position reset, while the window goes on. It keeps
    // answering so until the reset: the fixes the window goes on sending
    // (the head's next alive starts pinging again) do not move it.
    inssim::InsModel &model = player.Ins().model;
    const int resets = model.resets;
    model.faults.ignoresFixes = true;
    model.north = 0;
    model.east = 0;
    model.depth = inssim::InsModel().depth; // the simulator's own, 25.5 m
    // The repair waits 50 ms of real time, not the test's seconds: these
    // bounds only keep the link's sends going on a slow machine.
    ASSERT_TRUE(within(30, [&] { return panel.InsResetTimer().isActive() || model.resets > resets; }));
    EXPECT_EQ(ins.USBLMode(), umRel);
    ASSERT_TRUE(within(30, [&] { return model.resets > resets; })) << "the reset reached the INS";
    // Its depth as it reports it: positive, published and in its unit's row.
    const auto rowDepth = [&] { return w->grNavigation()->item(row, 4)->text(); };
    EXPECT_TRUE(within(5, [&] { return rig.globals.INSDepth() == model.depth && rowDepth() == "25.5m"; }))
        << rig.globals.INSDepth() << " " << rowDepth().toStdString();

    // The INS falls silent: "No INS" and dark yellow LEDs.
    model.faults.silent = true;
    ASSERT_TRUE(within(30, [&] { return panel.lbl_INS()->text() == "No INS"; }));
    for (int i = 0; i < 4; ++i) {
      EXPECT_FALSE(panel.StatusLed(i)->Lit()) << i;
      EXPECT_EQ(panel.StatusLed(i)->LEDColour(), LED_Yellow) << i;
    }
    group.SetActive(false);
  }
}

} // namespace
