#pragma once
// The program's main road for a sonar window, offscreen: a simulated
// scanning sonar on a pseudo-terminal, the link group, the main exchange
// (with its server, when the test joins other programs to it) and the
// sonar window whose node brings the head up.

#include "SonarFixtures.h"
#include "core/base/TimerList.h"
#include "core/exchange/ExchangePeers.h"
#include "links/ConQelGroup.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/window/SonarForm.h"
#include "tests/links/LinkTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace sonar_road_test {

// The sonar window of a settings key on a context, shown at 320 x 320;
// without the bear mark when told.
inline std::unique_ptr<TbaSonarForm> ShowSonarWindow(TRegistryCtrl &reg, const std::string &regPath,
                                                     const TSonarFormContext &context, bool bearMark = true) {
  TAppFormArgs args;
  args.name = "Sonar";
  args.regPath = regPath;
  args.settings = &reg;
  auto form = std::make_unique<TbaSonarForm>(args, context);
  form->resize(320, 320);
  form->show();
  if (!bearMark) form->SonPlotter()->SetBearMarkOn(false);
  return form;
}

// What a test of the road keeps around it: the port table, the message
// boxes (recorded, never shown), the settings, the global state at
// 1500 m/s and a scratch folder.
struct RoadScene {
  RoadScene() { globals.SetVOS(1500); }
  links_test::PortTableScope ports;
  testing_support::MessageRecorder boxes;
  testing_support::TempSettings settings;
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  const std::string dir = testing_support::TempDir();
};

// The live road: the main exchange, the link group and the simulated head
// on a pseudo-terminal that the settings' card line names, with a target at
// 6 m straight up and one at 3 m beside it. Given a peer factory, the
// exchange opens its server on a free port for other programs to join.
struct LiveRoad {
  TConExchange main;
  TTimerList timers;
  headsim::HeadLine line;
  std::optional<headsim::ScanningSonarSim> head;
  std::optional<TConQelGroup> group;
  TSonarFormContext context;
  explicit LiveRoad(TConGlobals &globals, TExchangePeerFactory *peers = nullptr) {
    main.SetAllowRemoteConnects(peers != nullptr);
    main.SetPeerFactory(peers);
    main.SetServerPort(0);
    main.SetActive(true);
    timers.SetExternalTicks(true);
    context.Connection = &main;
    context.TimerList = &timers;
    context.Globals = &globals;
  }
  ~LiveRoad() {
    if (group) group->SetActive(false);
  }
  void Start(TRegistryCtrl &reg, const std::string &dir) {
    ASSERT_TRUE(line.Start()) << line.Error();
    const std::string tty = dir + "/ttySonar";
    ASSERT_TRUE(line.LinkAs(tty));
    UseCardLine(reg, tty);
    head.emplace(kSonar, line);
    head->targets = {{6.0, 3200, 48, 0.3, 200}, {3.0, 3264, 16, 0.2, 160}};
    head->SetBearing(2400);
    group.emplace(nullptr, &main, &reg, &timers, nullptr);
    group->SetActive(true);
  }
  // The window of the settings' key, without the bear mark: the pixels
  // looked at must not depend on where the last line happened to be.
  std::unique_ptr<TbaSonarForm> Window(TRegistryCtrl &reg, const std::string &regPath) {
    return ShowSonarWindow(reg, regPath, context, false);
  }
};

} // namespace sonar_road_test
