#pragma once
// A sidescan window on an exchange of its own, its settings (head at node
// 10) in a temporary store and its timers driven by the test: what the
// window tests and the popup tests open the window with.

#include "TestSettings.h"
#include "TestSupport.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "instruments/SidescanForm.h"
#include "sonar/node/ConSidescan.h"
#include "tests/links/LinkTestSupport.h"

#include <memory>
#include <string>

namespace side_test {

inline constexpr TNodes kSidescanNode = 10;
inline const std::string kSideWindow = "Apps\\Side\\SideScan";
inline const std::string kSideHead = "Heads\\Sidescan 10";

inline void WriteSidescanSettings(TRegistryCtrl &reg) {
  reg.WriteString(kSideWindow, "Head", "Sidescan 10");
  reg.WriteInteger(kSideHead, "Node", kSidescanNode);
  reg.WriteInteger(kSideHead, "Priority", 1);
  reg.WriteString(kSideHead, "Name", "Sidescan 10");
  reg.WriteString(kSideHead, "RangesDM", "250,500,1000");
  reg.WriteInteger(kSideHead, "RangeIdx", 1);
  reg.WriteString(kSideHead, "Steps", "16,16,16,16");
  reg.WriteString(kSideHead, "BinsPerMetre", "10,20,40,80");
  reg.WriteString(kSideHead, "TxPulse", "10,200,20,5");
  reg.WriteInteger(kSideHead, "Resolution", 1);
}

struct SideRig {
  links_test::PortTableScope ports;
  testing_support::MessageRecorder boxes;
  testing_support::TempSettings settings;
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TConExchange main;
  TTimerList timers;
  TSidescanFormContext context;
  std::unique_ptr<TbaSidescanForm> form;

  SideRig() {
    globals.SetVOS(1500);
    main.SetAllowRemoteConnects(false);
    main.SetActive(true);
    timers.SetExternalTicks(true);
    context.Connection = &main;
    context.TimerList = &timers;
    context.Globals = &globals;
    WriteSidescanSettings(settings.reg);
  }
  ~SideRig() { form.reset(); }
  TbaSidescanForm &Open(QSize size = QSize(420, 300)) {
    TAppFormArgs args;
    args.name = "SideScan";
    args.regPath = kSideWindow;
    args.settings = &settings.reg;
    form = std::make_unique<TbaSidescanForm>(args, context);
    form->resize(size);
    form->show();
    return *form;
  }
  // A line as the node hands it over, decoded by the node first.
  void Line(const TConMsg &m) {
    TConSidescan &n = *form->SidescanClient();
    TConMsg copy = m;
    n.Decoder.ParseReply(copy);
    n.Decoder.IndexSections();
    form->SidescanClientData(&n, kSidescanNode, copy);
  }
};

} // namespace side_test
