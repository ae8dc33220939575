// The ways the navigation window's INS is reached: the comms mode chosen
// in the INS set-up moves every INS link of the link group onto TCP and
// back (against the INS emulator), the sonar windows' aux settings checked
// for an INS on a sonar's aux port and the INS's frames queued there, the
// replay state handed to the node and the set-up, and the INS's echo of
// the USBL position read the right way round.
#include "navigation/ins/KorNavIns.h"

#include "KorNavRig.h"
#include "ins/ConSolvane.h"
#include "ins/ConSolvaneComms.h"
#include "ins/PopupSolvaneSetupForm.h"
#include "ins/SolvaneDefs.h"
#include "ins/SolvaneFrame.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "positioning/processing/KORNAVCalcProcessor.h"
#include "sonar/node/ConSonar.h"
#include "sonar/node/SonarParamRec.h"
#include "sonar/plot/SonPlot.h"
#include "tools/inssim/InsEmulator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimerEvent>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

using kornav_test::KorNavRig;
using testing_support::WaitFor;

constexpr const char *kInsNodeKey = "Heads\\PellixINS 120";

// The operator's choice in the INS set-up's comms list.
void ChooseCommsMode(TbaKorNavForm &w, TCommsMode mode) {
  if (!w.PopupShown(TbaKorNavForm::TNavPopup::INSSetup)) w.TogglePopup(TbaKorNavForm::TNavPopup::INSSetup);
  auto *setup = w.findChild<TfrmPopupSolvaneSetup *>();
  ASSERT_NE(setup, nullptr);
  setup->cmbCommsMode->setCurrentIndex(mode);
  emit setup->cmbCommsMode->activated(mode);
  ASSERT_EQ(w.ConSolvane1()->CommsMode(), mode);
}

void FireInsTimer(QTimer *t) {
  ASSERT_NE(t, nullptr);
  QTimerEvent e(t->timerId());
  QCoreApplication::sendEvent(t, &e);
}

void ClickInsSetup(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

// A sonar window's node and plot as the application hands them: the head's
// configuration payload bytes given, the plot in multibeam mode or not.
struct SonarWindowStandIn {
  TConSonar node;
  TSonPlot plot;
  SonarWindowStandIn(TNodes nd, std::initializer_list<std::pair<size_t, uint8_t>> cfg, bool multibeam,
                     bool digital = true) {
    node.SetNode(nd);
    node.SetForcedMaster(true);
    node.IsDigitalSonar = digital;
    for (const auto &[at, value] : cfg) node.BBUserRec[kMsgHdrLen + at] = value;
    if (multibeam) {
      TSonarParamRec rec = node.Params();
      rec.SetHeadType(24);
      node.ApplyParams(rec);
      plot.SetMultibeam(true);
    }
  }
  TNavSonarWindow Window() { return {&node, &plot}; }
};

} // namespace

// "Ethernet" moves every INS link onto its TCP connection, and the INS
// answers over it; the choice is kept for the links' next start. Back on
// "Serial" the connections close.
TEST(KorNavInsComms, EthernetMovesEveryInsLinkOntoTcpAndBack) {
  KorNavRig rig;
  inssim::InsEmulator ins;
  ASSERT_TRUE(ins.ListenTcp());
  TRegistryCtrl &reg = rig.settings.reg;
  for (const char *key : {"Comms\\INS", "Comms\\INS2"}) {
    reg.WriteByte(key, "ComDevice", 21);
    reg.WriteBool(key, "Enabled", true);
    reg.WriteInteger(key, "Port", 0);
    reg.WriteString(key, "IPAddress", "127.0.0.1");
    reg.WriteInteger(key, "IPPort", ins.TcpPort());
  }
  TQelLinks links;
  links.SetLinkMaker(21, NewInsLink);
  TConQelGroup group(nullptr, &rig.x, &reg, &rig.timers, &rig.timeNow, &links);
  group.SetActive(true);
  ASSERT_EQ(group.InsLinkCount(), 2);
  std::vector<TConSolvaneComms *> insLinks;
  for (int i = 0; i < 2; ++i) insLinks.push_back(qobject_cast<TConSolvaneComms *>(group.GetInsLink(i)));
  for (TConSolvaneComms *l : insLinks) {
    ASSERT_NE(l, nullptr);
    EXPECT_FALSE(l->IsEthernet());
  }
  rig.qelGroup = &group;
  auto w = rig.Window();
  TConSolvane &node = *w->ConSolvane1();
  node.SetEnabled(true);

  ChooseCommsMode(*w, cmEth);
  for (TConSolvaneComms *l : insLinks) EXPECT_TRUE(l->IsEthernet());
  EXPECT_TRUE(reg.ReadBool(kInsNodeKey, "IsEthernet", false));
  ASSERT_TRUE(WaitFor([&] { return insLinks[0]->TcpConnected() && insLinks[1]->TcpConnected(); }));
  // The node's polls reach the INS over TCP; its answers come back to the
  // window.
  ASSERT_TRUE(WaitFor([&] { return node.Pcomms() == 1.0; })) << ins.tcpIn.size() << " bytes at the INS";
  EXPECT_GT(ins.model.requests[513], 0);
  EXPECT_EQ(w->Ins().lbl_INS()->text(), "Init INS");

  ChooseCommsMode(*w, cmSer);
  for (TConSolvaneComms *l : insLinks) {
    EXPECT_FALSE(l->IsEthernet());
    EXPECT_FALSE(l->TcpConnected());
  }
  EXPECT_FALSE(reg.ReadBool(kInsNodeKey, "IsEthernet", true));
  ASSERT_TRUE(WaitFor([&] { return ins.OpenConnections() == 0; }));
  w.reset();
  group.SetActive(false);
}

// Through a sonar's aux port: the sonar windows' heads say whether the INS
// holds its sends back and whether the head polls its port itself (which
// stops the INS, said once); a multibeam window is passed over. The INS's
// frames go to every sonar's aux queue but a multibeam one's.
TEST(KorNavInsComms, TheSonarAuxPortIsCheckedAndCarriesTheFrames) {
  struct Case {
    const char *what;
    std::initializer_list<std::pair<size_t, uint8_t>> cfg;
    bool multibeam;
    bool defer;
    int hold;
    bool digital = true;
  };
  const Case cases[] = {
      {"full duplex, no aux rate", {}, false, false, 0},
      {"half duplex", {{133, 1}}, false, true, 0},
      {"main port shared", {{153, 1}}, false, true, 0},
      {"aux rate 250 ms", {{156, 250}}, false, false, 250},
      {"aux rate 1000 ms", {{156, 0xE8}, {157, 0x03}}, false, false, 1000},
      {"a multibeam window", {{133, 1}, {156, 250}}, true, false, 0},
      {"no digital sonar: byte 156 is no aux rate", {{156, 250}}, false, false, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KorNavRig rig;
    SonarWindowStandIn sonar(2, c.cfg, c.multibeam, c.digital);
    rig.sonarWindows = {sonar.Window()};
    auto w = rig.Window();
    TConSolvane &node = *w->ConSolvane1();
    ChooseCommsMode(*w, cmMic);
    EXPECT_EQ(node.DeferSends(), c.defer);
    EXPECT_EQ(node.HoldTimeouts(), c.hold);
    const bool warned = c.hold != 0;
    ASSERT_EQ(rig.boxes.messages.size(), warned ? 1u : 0u);
    if (warned) {
      EXPECT_EQ(rig.boxes.messages[0].text.toStdString(),
                "Pellix INS Stopped!! The Pellix Sonar 'Aux Rate' setting is not 0 - change the Sonar 'Setup' "
                "configuration in Drosna Setup.");
      // Once in the window's life.
      ChooseCommsMode(*w, cmSer);
      ChooseCommsMode(*w, cmMic);
      EXPECT_EQ(rig.boxes.messages.size(), 1u);
    }
  }

  // The frames: to each sonar's aux queue as text without the line feed,
  // not to a multibeam sonar's.
  KorNavRig rig;
  SonarWindowStandIn scanning(2, {}, false), other(3, {}, false), multibeam(4, {}, true);
  rig.sonarWindows = {scanning.Window(), other.Window(), multibeam.Window()};
  auto w = rig.Window();
  TConSolvane &node = *w->ConSolvane1();
  ChooseCommsMode(*w, cmMic);
  ASSERT_FALSE(node.CfgSession());
  node.ResetTrips();
  const std::string trips =
      solvane::BuildFrame(solvane::cmdResetTrips, uint8_t(node.Sequence() - 1), std::vector<double>{255.0});
  for (TConSonar *n : {&scanning.node, &other.node}) {
    ASSERT_FALSE(n->AuxQueue.empty()) << int(n->Node());
    EXPECT_EQ(n->AuxQueue.back(), trips.substr(0, trips.size() - 1)) << int(n->Node());
  }
  EXPECT_TRUE(multibeam.node.AuxQueue.empty());
}

// A window made while a log replays tells its INS node so, and the INS
// set-up offers no data choices while it does, whatever the set-up itself
// refreshes.
TEST(KorNavInsComms, TheReplayStateReachesTheNodeAndTheSetup) {
  KorNavRig rig;
  rig.settings.reg.WriteBool(kInsNodeKey, "Enabled", true);
  auto w = rig.Create(false, true);
  w->resize(1100, 760);
  w->show();
  w->LoadSettings();
  TConSolvane &node = *w->ConSolvane1();
  ASSERT_TRUE(node.Enabled());
  EXPECT_TRUE(node.Replaying());
  w->TogglePopup(TbaKorNavForm::TNavPopup::INSSetup);
  auto *setup = w->findChild<TfrmPopupSolvaneSetup *>();
  ASSERT_NE(setup, nullptr);
  EXPECT_TRUE(setup->Replaying());
  const auto offered = [&] {
    return setup->cmbStatSel->isEnabled() || setup->cmbDataRate->isEnabled() || setup->cbGetDVL->isEnabled();
  };
  EXPECT_FALSE(offered());
  // The set-up refills itself when the configuration changes.
  node.SetConfig(node.Config());
  ChooseCommsMode(*w, cmEth);
  EXPECT_FALSE(offered());

  // Live, they are offered.
  KorNavRig live;
  auto lw = live.Window();
  lw->ConSolvane1()->SetEnabled(true);
  EXPECT_FALSE(lw->ConSolvane1()->Replaying());
  lw->TogglePopup(TbaKorNavForm::TNavPopup::INSSetup);
  auto *liveSetup = lw->findChild<TfrmPopupSolvaneSetup *>();
  ASSERT_NE(liveSetup, nullptr);
  EXPECT_FALSE(liveSetup->Replaying());
  EXPECT_TRUE(liveSetup->cmbStatSel->isEnabled());
}

// The INS's echo of the USBL position (message 523) through the node: east
// (the double at byte 16) is x, north (at byte 24) is y in the tracked
// position.
TEST(KorNavInsComms, TheUsblEchoShowsEastAsXAndNorthAsY) {
  KorNavRig rig;
  auto w = rig.Window();
  TConSolvane &node = *w->ConSolvane1();
  node.SetEnabled(true);
  w->ConKorNav1()->SetImperialUnits(false);
  std::vector<uint8_t> payload(40, 0);
  const double values[5] = {1.0, 0.0, 7.25, 3.5, 0.0}; // valid, -, east, north, -
  for (size_t i = 0; i < 5; ++i) StoreBE<double>(MutableByteSpan(payload), 8 * i, values[i]);
  const std::string frame = solvane::BuildFrameBytes(solvane::msgUsblData, 0, 16, 1, ByteSpan(payload));
  TConMsg m(kMsgHdrLen + frame.size());
  m.SetSrc(120);
  m.SetDest(nodes::Link);
  m.SetType(mtSolvaneData);
  m.SetSeq(kSeqLast);
  m.SetNode(120);
  std::copy(frame.begin(), frame.end(), m.Data() + kMsgHdrLen);
  testing_support::RecordingNode link(&rig.x, nodes::Link);
  rig.x.Send(&link, 120, m, false);
  ASSERT_EQ(node.UsblData().DoubleAt(16), 7.25);
  const QString x = w->gr_PosKorNav()->item(0, 0)->text(), y = w->gr_PosKorNav()->item(1, 0)->text();
  EXPECT_TRUE(x.contains("7.3") || x.contains("7.2")) << x.toStdString();
  EXPECT_TRUE(y.contains("3.5")) << y.toStdString();
}

// An INS kept switched off, switched on by the operator in its set-up (the
// INS on a serial line): its commands wait while it is off, are offered
// once the link has read it, and each click reaches the INS. A reboot takes
// them away until the INS has been read again.
TEST(KorNavInsComms, TheCommandsAreOfferedOnceAnInsSwitchedOnHasBeenRead) {
  KorNavRig rig;
  inssim::InsEmulator ins;
  ASSERT_TRUE(ins.StartPty()) << ins.Error();
  TRegistryCtrl &reg = rig.settings.reg;
  rig.WriteComms("Comms\\INS", 21, 87, ins.PtyPath());
  reg.WriteBool(kInsNodeKey, "IsEthernet", false);
  reg.WriteBool(kInsNodeKey, "Enabled", false);
  TQelLinks links;
  links.SetLinkMaker(21, NewInsLink);
  TConQelGroup group(nullptr, &rig.x, &reg, &rig.timers, &rig.timeNow, &links);
  rig.qelGroup = &group;
  auto w = rig.Window();
  group.SetActive(true);
  auto *link = qobject_cast<TConSolvaneComms *>(group.GetInsLink(0));
  ASSERT_NE(link, nullptr);
  TConSolvane &node = *w->ConSolvane1();
  ASSERT_FALSE(node.Enabled());
  // The INS's timers run in the test's seconds.
  for (const char *t : {"MainTimer", "DataTimer", "AckTimer", "MicTimer"}) node.findChild<QTimer *>(t)->stop();
  link->findChild<QTimer *>("DataTimer")->stop();
  const auto second = [&] {
    rig.timers.Tick();
    FireInsTimer(node.findChild<QTimer *>("MainTimer"));
    FireInsTimer(node.findChild<QTimer *>("DataTimer"));
    FireInsTimer(link->findChild<QTimer *>("DataTimer"));
    WaitFor([] { return false; }, 150);
  };
  const auto within = [&](int seconds, const std::function<bool()> &done) {
    for (int i = 0; i < seconds && !done(); ++i) second();
    return WaitFor(done);
  };

  w->TogglePopup(TbaKorNavForm::TNavPopup::INSSetup);
  auto *setup = w->findChild<TfrmPopupSolvaneSetup *>();
  ASSERT_NE(setup, nullptr);
  const std::vector<QPushButton *> commands = {setup->butChangeConfig, setup->butCalMode,       setup->butZero,
                                               setup->butResetTrips,   setup->butResetPosition, setup->butReboot};
  const auto offered = [&] {
    return std::all_of(commands.begin(), commands.end(), [](QWidget *b) { return b->isEnabled(); });
  };
  const auto withheld = [&] {
    return std::none_of(commands.begin(), commands.end(), [](QWidget *b) { return b->isEnabled(); });
  };

  // Switched off, the link reads the INS, reports it ready and polls it on
  // its own; the commands wait.
  ASSERT_TRUE(within(20, [&] { return link->ConfigDelivered() && link->DataRequested() && node.Initialised(); }));
  // Switched off, the node does not read the INS, but does not take it
  // for silent either: it keeps the initialisation the link reported.
  for (int i = 0; i < 4; ++i) {
    second();
    EXPECT_TRUE(node.Initialised()) << i;
  }
  EXPECT_TRUE(withheld());
  EXPECT_FALSE(setup->cbEnabled->isChecked());

  ClickInsSetup(setup->cbEnabled);
  ASSERT_TRUE(node.Enabled());
  ASSERT_TRUE(within(10, offered)) << "initialised " << node.Initialised() << ", comms " << node.Pcomms();
  for (int i = 0; i < 10; ++i) second();
  ASSERT_TRUE(offered());
  EXPECT_TRUE(within(10, [&] { return node.Pcomms() == 1.0; }));

  const std::pair<QPushButton *, uint16_t> clicks[] = {{setup->butZero, solvane::cmdCalDepth},
                                                       {setup->butResetTrips, solvane::cmdResetTrips},
                                                       {setup->butReboot, solvane::cmdReboot}};
  for (const auto &click : clicks) {
    const uint16_t code = click.second;
    const int before = ins.model.commands[code];
    ClickInsSetup(click.first);
    EXPECT_TRUE(within(10, [&] { return ins.model.commands[code] > before; })) << code;
  }
  // Rebooted, the INS is read again before its commands come back.
  EXPECT_TRUE(withheld());
  EXPECT_TRUE(within(20, offered)) << "initialised " << node.Initialised();
  w.reset();
  group.SetActive(false);
}
