// The INS on a sonar head's aux port, end to end in a new operator's
// program: the "Sonar" application's sonar window brings up a simulated
// scanning sonar on a pseudo-terminal whose aux port carries the INS
// emulator; chosen in the INS set-up, "Sonar Aux Port" sends the INS's
// frames as the sonar's aux text, and the INS's answers come back in the
// sonar's aux data to the navigation window: the INS is configured, polled
// and its position shown.
#include "ShellFixtures.h"

#include "core/globals/ConGlobals.h"
#include "ins/ConSolvane.h"
#include "ins/PopupSolvaneSetupForm.h"
#include "links/ComPortMap.h"
#include "navigation/ins/KorNavIns.h"
#include "navigation/window/KorNavForm.h"
#include "sonar/node/ConSonar.h"
#include "sonar/window/SonarForm.h"
#include "tools/headsim/ScanningSonar.h"
#include "tools/inssim/InsModel.h"

#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

using namespace shell_test;

namespace {

constexpr uint32_t kAuxPortSonarPort = 61;

template <class Form> Form *AuxPortWindow(TDrosnaMainForm &main) {
  for (QDockWidget *d : main.AppDocks())
    if (auto *form = qobject_cast<Form *>(d->widget())) return form;
  return nullptr;
}

} // namespace

TEST(InsAuxPort, AnInsOnASonarsAuxPortIsConfiguredPolledAndShown) {
  testing_support::MessageRecorder boxes;
  NewOperator op;
  op.PastFirstStart();
  // The sonar head, and the INS on its aux port: each aux text the head is
  // sent goes to the INS as a line, each frame of the INS back as the
  // head's aux data.
  headsim::ScanningSonarSim head(2);
  ASSERT_TRUE(head.Start()) << head.Error();
  inssim::InsModel ins;
  head.OnAuxText = [&](const std::string &line) {
    for (const std::string &frame : ins.Answer(line)) head.SendAux(frame);
  };
  TComPortMap::Instance().SetPath(kAuxPortSonarPort, head.SlavePath());
  TRegistryCtrl &reg = *op.data.dm->AppReg();
  reg.WriteByte("Comms\\Sonar", "ComDevice", 1);
  reg.WriteBool("Comms\\Sonar", "Enabled", true);
  reg.WriteInteger("Comms\\Sonar", "Port", int32_t(kAuxPortSonarPort));
  reg.WriteBool("Comms\\Sonar", "ComUseEventChar", true);

  TDrosnaMainForm &main = op.Start();
  main.OpenApp("Sonar");
  auto *sonar = AuxPortWindow<TbaSonarForm>(main);
  auto *nav = AuxPortWindow<TbaKorNavForm>(main);
  ASSERT_NE(sonar, nullptr);
  ASSERT_NE(nav, nullptr);
  QTimer ticker; // the shared tick, in real time
  QObject::connect(&ticker, &QTimer::timeout, [&op] { op.data.dm->TimerList()->Tick(); });
  ticker.start(200);
  head.StartAlives(100);
  ASSERT_TRUE(testing_support::WaitFor([&] { return sonar->SonClient()->ConfigValid; }));

  // The operator's choice in the INS set-up.
  TConSolvane &node = *nav->ConSolvane1();
  node.SetEnabled(true);
  nav->TogglePopup(TbaKorNavForm::TNavPopup::INSSetup);
  auto *setup = nav->findChild<TfrmPopupSolvaneSetup *>();
  ASSERT_NE(setup, nullptr);
  setup->cmbCommsMode->setCurrentIndex(cmMic);
  emit setup->cmbCommsMode->activated(cmMic);
  ASSERT_EQ(node.CommsMode(), cmMic);
  EXPECT_FALSE(node.DeferSends()) << "the simulated head's line is full duplex";
  EXPECT_TRUE(boxes.messages.empty()) << "its aux rate is 0";

  // Polled, configured and initialised through the sonar; then its data.
  ASSERT_TRUE(testing_support::WaitFor([&] { return node.Initialised(); }, 60000))
      << ins.codes.size() << " frames at the INS, Pcomms " << node.Pcomms();
  EXPECT_GT(ins.requests[513], 0);
  EXPECT_GT(ins.commands[0], 0) << "a configuration session";
  EXPECT_GT(ins.requests[537], 0) << "its revision";
  EXPECT_TRUE(testing_support::WaitFor([&] { return nav->Ins().lbl_INS()->text() == "INS Ok"; }))
      << nav->Ins().lbl_INS()->text().toStdString();
  ASSERT_TRUE(testing_support::WaitFor([&] { return ins.requests[517] > 0 && CurrentGlobals->INSDepth() != 0; }));
  EXPECT_DOUBLE_EQ(CurrentGlobals->INSDepth(), ins.depth);
  EXPECT_EQ(CurrentGlobals->INSCompass().Heading, ins.heading);
  // Every frame went out as the sonar's aux text, none over an INS link.
  EXPECT_EQ(op.data.dm->QelGroup()->InsLinkCount(), 0);

  ticker.stop();
  head.StartAlives(0);
  main.CloseApp();
  TComPortMap::Instance().SetPath(kAuxPortSonarPort, std::string());
}
