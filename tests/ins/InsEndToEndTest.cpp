// The INS node, its link (built by the link group from a "Comms" entry of
// kind 21) and the INS emulator, over loopback TCP and over a
// pseudo-terminal: the configuration completes, the solution decodes,
// aiding switches between relative and absolute as the node decides, and
// each fault of the INS (spoilt check words, frames longer than their
// line, silence) is survived.
#include "InsLinkRig.h"
#include "ins/ConSolvane.h"

#include <gtest/gtest.h>

using namespace ins_test;

namespace {

class InsEndToEnd : public ::testing::TestWithParam<bool> {
protected:
  InsLinkRig r;
  TConSolvane node;
  int navSolutions = 0, timeouts = 0;
  TSTAT_Nav_soln lastNav;

  bool Ethernet() const { return GetParam(); }

  void SetUp() override {
    r.Configure(Ethernet());
    r.settings.reg.WriteInteger("Heads\\PellixINS 120", "CommsMode", Ethernet() ? cmEth : cmSer);
    r.Start(false);
    node.SetConnection(&r.x);
    node.SetRegCtrl(&r.settings.reg);
    node.SetTimerList(&r.timers);
    node.SetKey("Heads\\PellixINS 120");
    // What the navigation window does with a change of comms mode.
    node.OnCommsChange = [this](TConSolvane *, TCommsMode m) {
      r.link->SetIsEthernet(m == cmEth);
      r.Timer("ConnectTimer")->stop();
    };
    node.OnNavSoln = [this](TConSolvane *, const TSTAT_Nav_soln &rec, uint8_t) {
      ++navSolutions;
      lastNav = rec;
    };
    node.OnTmo = [this](TConSolvane *) { ++timeouts; };
    node.SetActive(true);
    ASSERT_TRUE(node.Active());
    for (const char *t : {"MainTimer", "MicTimer", "DataTimer", "AckTimer"}) node.findChild<QTimer *>(t)->stop();
  }
  void TearDown() override { node.SetActive(false); }

  // One second of the program: the shared tick, the link's and the node's
  // timers, then the wire.
  void Second() {
    r.timers.Tick();
    if (Ethernet()) FireTimer(r.Timer("ConnectTimer"));
    FireTimer(node.findChild<QTimer *>("MainTimer"));
    FireTimer(node.findChild<QTimer *>("DataTimer"));
    FireTimer(r.Timer("DataTimer"));
    r.Settle(150);
  }
  // No more of the test's seconds than given; what those seconds sent may
  // still be on its way on a loaded machine.
  bool Within(int seconds, const std::function<bool()> &done) {
    for (int i = 0; i < seconds && !done(); ++i) Second();
    return WaitFor(done);
  }
  bool Up() { return node.Initialised() && node.ConfigValid && r.link->ConfigDelivered() && navSolutions > 0; }
  // Where a code first appears among those the INS received after `from`.
  size_t CodeAt(uint16_t code, size_t from) const {
    const auto &c = r.ins.model.codes;
    for (size_t i = from; i < c.size(); ++i)
      if (c[i] == code) return i;
    return c.size();
  }
};

} // namespace

TEST_P(InsEndToEnd, ConfiguresDecodesAndAids) {
  ASSERT_TRUE(Within(15, [this] { return Up(); })) << "initialised " << node.Initialised() << " valid "
                                                   << node.ConfigValid << " delivered " << r.link->ConfigDelivered();
  EXPECT_EQ(node.Pcomms(), 1.0);
  // The INS's configuration reached the node's user-configuration record.
  EXPECT_EQ(node.UserCfg()[46], 37);
  EXPECT_EQ(GetLE<double>(node.UserCfg(), 46 + 9 + 8), r.ins.model.ports[0][1]);
  // The solution as the INS sent it.
  EXPECT_EQ(lastNav.Double(2), r.ins.model.heading);
  EXPECT_EQ(lastNav.Double(7), r.ins.model.north);
  EXPECT_EQ(lastNav.Double(19), r.ins.model.altitude);
  EXPECT_EQ(node.NavValid(), 0x7F & ~0x08);

  // Relative aiding: the coordinate mode goes to the INS in a session.
  r.ins.model.north = 51.25;
  r.ins.model.east = -2.5;
  node.SetUSBLMode(umRel);
  ASSERT_TRUE(Within(15, [this] { return !node.ChangesPending() && r.ins.model.relative; }));
  node.FeedRelativeUSBLPosition(12.5, -4.0, 30.0);
  ASSERT_TRUE(WaitFor([this] { return !r.ins.model.fixes.empty(); }));
  EXPECT_EQ(r.ins.model.fixes.back(), (std::array<double, 3>{12.5, -4.0, 30.0}));
  EXPECT_EQ(r.ins.model.north, 12.5);

  // The INS reports a position well away from an absolute fix: the node
  // switches to absolute and resets the position before aiding.
  r.ins.model.north = 51.25;
  r.ins.model.east = -2.5;
  r.ins.model.freeMessage = solvane::msgFullData;
  ASSERT_TRUE(Within(5, [this] { return node.FullDataPresent() && node.FullData().Double(0) == 51.25; }));
  r.ins.model.freeMessage = 0;
  const size_t from = r.ins.model.codes.size();
  node.FeedUSBLPosition(51.30, -2.5, 29.0);
  EXPECT_EQ(node.USBLMode(), umAbs);
  // The mode goes to the INS in a session, whose end sends the position
  // again, now as the absolute one.
  ASSERT_TRUE(Within(15, [this] {
    return !node.ChangesPending() && !r.ins.model.relative && r.ins.model.north == 51.30;
  })) << r.ins.model.north;
  EXPECT_LT(CodeAt(solvane::cmdResetPosition, from), CodeAt(solvane::cmdSendUsbl, from));
  EXPECT_EQ(r.ins.model.fixes.back(), (std::array<double, 3>{-2.5, 51.30, 29.0}));
  EXPECT_EQ(r.ins.model.east, -2.5);
  EXPECT_EQ(CurrentGlobals->INSMode(), umAbs);
}

TEST_P(InsEndToEnd, SurvivesTheInsFaults) {
  ASSERT_TRUE(Within(15, [this] { return Up(); }));

  // Spoilt check words: dropped and counted, nothing decoded from them.
  r.ins.model.faults.badCheckEvery = 1;
  const int solutions = navSolutions;
  ASSERT_TRUE(Within(5, [this] { return node.BadChecks() >= 2; }));
  EXPECT_EQ(navSolutions, solutions);
  r.ins.model.faults.badCheckEvery = 0;
  ASSERT_TRUE(Within(5, [this, solutions] { return navSolutions > solutions; }));

  // Frames that state more than their line carries.
  r.ins.model.faults.wrongFrameEvery = 1;
  ASSERT_TRUE(Within(5, [this] { return node.BadFrames() >= 2; }));
  r.ins.model.faults.wrongFrameEvery = 0;

  // Silence: the link starts over (and reconnects over TCP). On a serial
  // line the node times out; over TCP the link's alives, sent while the
  // INS answers the probe, keep it from doing so.
  const int connects = r.link->Tcp().Connects();
  r.ins.model.faults.silent = true;
  ASSERT_TRUE(Within(8, [this] { return !r.link->DataRequested(); }));
  if (Ethernet()) {
    ASSERT_TRUE(Within(8, [this, connects] { return r.link->Tcp().Connects() > connects; }));
  } else {
    ASSERT_TRUE(Within(8, [this] { return timeouts > 0 && !node.Initialised(); }));
  }
  r.ins.model.faults.silent = false;
  const int before = navSolutions;
  ASSERT_TRUE(Within(20, [this, before] { return node.Initialised() && navSolutions > before; }));
}

INSTANTIATE_TEST_SUITE_P(Ways, InsEndToEnd, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Tcp" : "Pty"; });
