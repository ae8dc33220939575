// The INS node on its own, the link side recorded: every INS message
// decoded into its record and event (sanitised where the node sanitises),
// frames with a failed check word dropped and counted, the configuration
// taken from the INS, configuration changes sent one command at a time and
// repeated until acknowledged, position aiding, the sonar's aux path, the
// silence time-out, calibration and the settings.
#include "ins/ConSolvane.h"
#include "InsLinkRig.h"

#include <gtest/gtest.h>

using namespace ins_test;

namespace {

// A frame from the INS with its doubles.
std::string InsFrame(uint16_t id, const std::vector<double> &values, uint8_t seq = 1) {
  std::vector<uint8_t> p(values.size() * 8);
  for (size_t i = 0; i < values.size(); ++i) StoreBE<double>(MutableByteSpan(p), 8 * i, values[i]);
  return solvane::BuildFrameBytes(id, 0, 16, seq, ByteSpan(p));
}

struct Sent {
  uint8_t type;
  uint16_t code;
  std::vector<double> values;
  bool operator==(const Sent &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Sent &s) {
  os << int(s.type) << ":" << s.code << "(";
  for (double v : s.values) os << v << " ";
  return os << ")";
}

struct NodeRig : ::testing::Test {
  Bench bench;
  TConSolvane node;
  std::vector<std::string> events;

  NodeRig() {
    node.SetConnection(&bench.x);
    node.SetRegCtrl(&bench.settings.reg);
    node.SetKey("Heads\\PellixINS 120");
    node.SetActive(true);
    for (const char *t : {"MainTimer", "MicTimer", "DataTimer", "AckTimer"}) Timer(t)->stop();
    node.OnINSData = [this](TConSolvane *, uint16_t id, ByteSpan) { events.push_back("data " + std::to_string(id)); };
  }
  ~NodeRig() override { node.SetActive(false); }
  QTimer *Timer(const char *name) { return node.findChild<QTimer *>(name); }
  void Fire(const char *name, int times = 1) {
    for (int i = 0; i < times; ++i) FireTimer(Timer(name));
  }

  // A line of the INS as the link forwards it.
  void FromIns(const std::string &line, TNodes node = 120, uint8_t type = mtSolvaneData) {
    bench.x.Send(bench.link.get(), 120, headsim::ReplyFrom(node, type, AsBytes(line)), false);
  }
  void FromIns(uint16_t id, const std::vector<double> &values) { FromIns(InsFrame(id, values)); }
  void Flag(uint32_t code) {
    std::vector<uint8_t> b(4);
    StoreLE<uint32_t>(MutableByteSpan(b), 0, code);
    bench.FromHead(120, mtSolvaneMsgFlag, b);
  }
  // Initialised (the link's flag) with the INS communicating.
  void Ready() {
    Flag(530);
    FromIns(513, {1.0});
  }

  // The INS frames the node sent, in order.
  std::vector<Sent> SentFrames() {
    std::vector<Sent> out;
    for (const TConMsg &m : bench.link->received) {
      if (m.Type() != mtSolvaneCmd && m.Type() != mtSolvaneCfg) continue;
      EXPECT_EQ(m.Size(), 95u);
      EXPECT_EQ(m.Node(), 120);
      const solvane::TFrame f = solvane::ReadFrame(m.Body(), 80, solvane::TDirection::ToIns);
      EXPECT_TRUE(f.Good()) << solvane::FrameCheckName(f.Check);
      Sent s{m.Type(), f.Id, {}};
      for (size_t i = 0; i < solvane::PayloadFields(f.Payload()); ++i)
        s.values.push_back(solvane::PayloadDouble(f.Payload(), i));
      out.push_back(s);
    }
    return out;
  }
  std::vector<Sent> TakeSent() {
    std::vector<Sent> s = SentFrames();
    bench.link->received.clear();
    return s;
  }
  void Ack() { FromIns(512, {0.0}); }
};

Sent Req(uint16_t message) { return {mtSolvaneCmd, 256, {double(message)}}; }
Sent Cfg(uint16_t code, std::vector<double> v) { return {mtSolvaneCfg, code, std::move(v)}; }
Sent Cmd(uint16_t code, std::vector<double> v) { return {mtSolvaneCmd, code, std::move(v)}; }

} // namespace

TEST_F(NodeRig, DecodesTheInsMessagesIntoRecordsAndEvents) {
  ASSERT_TRUE(node.Active());
  TSTAT_Full_Data full;
  node.OnFullData = [&](TConSolvane *, const TSTAT_Full_Data &r) {
    full = r;
    events.push_back("full");
  };
  // Values out of range or too small are no values (0) in the fields the
  // node sanitises; others pass as they are.
  uint64_t statusBits = 0xC9;
  double spare;
  std::memcpy(&spare, &statusBits, 8);
  FromIns(517, {0.0005, 12000.0, 25.5, std::nan(""), 0.0005, 1.5, -2.5, spare, 0.0});
  EXPECT_EQ(events, (std::vector<std::string>{"data 517", "full"}));
  EXPECT_EQ(full.Double(0), 0.0);
  EXPECT_EQ(full.Double(1), 0.0);
  EXPECT_EQ(full.Double(2), 25.5);
  EXPECT_EQ(full.Double(3), 0.0);
  EXPECT_EQ(full.Double(4), 0.0005); // heading is not sanitised
  EXPECT_EQ(full.Byte(56), 0xC9);    // status bits
  EXPECT_TRUE(node.FullDataPresent());

  TSTAT_Vel_Data vel;
  node.OnVelData = [&](TConSolvane *, const TSTAT_Vel_Data &r) { vel = r; };
  std::vector<uint8_t> velPayload(57, 0);
  velPayload[0] = 3;
  const double velValues[] = {0.5, -0.25, 20000.0, 0.125, 0.0001, 4.0, 9.0};
  for (size_t i = 0; i < 7; ++i) StoreBE<double>(MutableByteSpan(velPayload), 1 + 8 * i, velValues[i]);
  FromIns(solvane::BuildFrameBytes(527, 0, 16, 1, ByteSpan(velPayload)));
  EXPECT_EQ(vel.Byte(0), 3);
  EXPECT_EQ(vel.DoubleAt(1), 0.5);
  EXPECT_EQ(vel.DoubleAt(9), -0.25);
  EXPECT_EQ(vel.DoubleAt(17), 0.0);
  EXPECT_EQ(vel.DoubleAt(33), 0.0);
  EXPECT_EQ(vel.DoubleAt(49), 9.0);

  // The solution: fields only from the payload; validity from 22..28.
  TSTAT_Nav_soln nav;
  uint8_t valid = 0;
  node.OnNavSoln = [&](TConSolvane *, const TSTAT_Nav_soln &r, uint8_t v) {
    nav = r;
    valid = v;
  };
  std::vector<double> soln(22, 0.0);
  for (size_t i = 0; i < 22; ++i) soln[i] = double(i) + 0.5;
  soln[9] = 50000.0;  // not sanitised
  soln[11] = 50000.0; // sanitised
  for (double v : {1.0, 0.0, 1.0, 1.0, 2.0, 1.0, 1.0}) soln.push_back(v);
  FromIns(539, soln);
  EXPECT_EQ(nav.Double(2), 2.5);
  EXPECT_EQ(nav.Double(9), 50000.0);
  EXPECT_EQ(nav.Double(11), 0.0);
  EXPECT_EQ(nav.Double(19), 19.5);
  EXPECT_EQ(valid, 0x01 | 0x04 | 0x08 | 0x20 | 0x40); // field 29 was not in the frame

  // 513: Pcomms, the event only when communicating.
  int pcommsEvents = 0;
  node.OnPcomms = [&](TConSolvane *, double) { ++pcommsEvents; };
  FromIns(513, {0.0});
  FromIns(513, {1.0});
  EXPECT_EQ(node.Pcomms(), 1.0);
  EXPECT_EQ(pcommsEvents, 1);
  // 516 raises the node's sequence to the INS's.
  FromIns(InsFrame(516, {1, 0, 1, 1, 1}, 200));
  EXPECT_EQ(node.Sequence(), 200);
  EXPECT_EQ(node.SystemRec().Double(4), 1.0);
  // Sensor data: four bytes as received.
  TSTAT_Sensor_1_Data sens;
  node.OnSens2Data = [&](TConSolvane *, const TSTAT_Sensor_1_Data &r) { sens = r; };
  const std::vector<uint8_t> raw = {1, 2, 3, 4, 5, 6, 7, 8};
  FromIns(solvane::BuildFrameBytes(526, 0, 16, 1, ByteSpan(raw)));
  EXPECT_EQ(sens.Bytes, (std::array<uint8_t, 4>{1, 2, 3, 4}));
  // Revision and calibration status.
  FromIns(537, {20301.0});
  EXPECT_TRUE(node.RevisionReceived());
  EXPECT_EQ(node.Revision().Double(0), 20301.0);
  testing_support::TraceRecorder trace;
  FromIns(538, {3.0, 1.25});
  EXPECT_TRUE(trace.Contains("Sample Num = 3.000000, Sample Score = 1.250"));
  EXPECT_EQ(node.BadChecks() + node.BadFrames(), 0u);
}

TEST_F(NodeRig, BadFramesAreDroppedAndCounted) {
  testing_support::TraceRecorder trace;
  int full = 0;
  node.OnFullData = [&](TConSolvane *, const TSTAT_Full_Data &) { ++full; };
  std::string f = InsFrame(517, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  f[12] = char(f[12] ^ 0x10); // a payload byte changed on the way
  FromIns(f);
  EXPECT_EQ(full, 0);
  EXPECT_EQ(node.BadChecks(), 1u);
  ASSERT_FALSE(trace.lines.empty());
  EXPECT_NE(trace.lines.back().find("Checksum Failure, ID = 517, SUB = "), std::string::npos) << trace.lines.back();

  std::string tooLong = InsFrame(517, {1, 2, 3});
  tooLong[9] = char(240); // longer than the node's slot
  FromIns(tooLong);
  FromIns(solvane::BuildFrameBytes(517, 3, 16, 1, {})); // to another address
  FromIns("\n");
  EXPECT_EQ(node.BadFrames(), 3u);
  // A sonar's head data is not the INS's outside the sonar mode.
  FromIns(InsFrame(517, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 2, mtHeadData);
  EXPECT_EQ(full, 0);
  FromIns(InsFrame(517, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(full, 1);
}

TEST_F(NodeRig, TakesTheInsConfiguration) {
  int notified = 0;
  QObject listener;
  node.ConfigListeners.Add(&listener, [&](QObject *) { ++notified; });
  FromIns(530, {-4.5, 0.0, 17.0, 1.0, 0, 0, 0, 0, 0});
  EXPECT_EQ(node.Config().Declination, -4.5);
  EXPECT_FALSE(node.Config().AutoDeclination);
  EXPECT_EQ(node.Config().Orientation, 0); // above 15
  EXPECT_EQ(node.Config().CoordMode, umRel);
  FromIns(530, {1.0, 1.0, 7.0, 0.0, 0, 0, 0, 0, 0});
  EXPECT_EQ(node.Config().Orientation, 7);
  // 1.5 stop bits as the INS writes them (15.0) are taken.
  FromIns(531, {4, 19200, 8, 2, 15.0, 5, 1, 0});
  EXPECT_EQ(node.Config().Ports[0], (TSolvanePort{4, {19200, 8, 2, 15.0, 5, 1, 0}}));
  // A port record out of range is not.
  FromIns(532, {4, 1200, 8, 0, 1, 5, 1, 0});
  EXPECT_EQ(node.Config().Ports[1], TSolvanePort{});
  EXPECT_EQ(notified, 3);
  EXPECT_EQ(node.InitSteps() & (TConSolvane::is530 | TConSolvane::is531 | TConSolvane::is532),
            TConSolvane::is530 | TConSolvane::is531 | TConSolvane::is532);
}

TEST_F(NodeRig, ConfigurationChangesGoOneCommandAtATimeUntilSaved) {
  TakeSent();
  TSolvaneCfg cfg = node.Config();
  cfg.Declination = 3.0;
  cfg.Ports[0].Values[3] = kStopBits15;
  node.SetConfig(cfg);
  // The coordinate mode goes too: it is forced until the first switch.
  EXPECT_EQ(node.ChangedItems(), TConSolvane::ciCoordMode | TConSolvane::ciDeclination | TConSolvane::ciSens1Cfg);
  const Sent expected[] = {
      Cfg(0, {65535}), Cfg(9, {0}), Cfg(1, {3.0}), Cfg(7, {9600, 8, 0, 15.0, 3}), Cfg(254, {255}),
  };
  for (const Sent &e : expected) {
    Fire("MainTimer");
    const auto sent = TakeSent();
    ASSERT_FALSE(sent.empty()) << e;
    EXPECT_EQ(sent.front(), e);
    // Not acknowledged: not sent again within six seconds.
    Fire("MainTimer");
    for (const Sent &s : TakeSent()) EXPECT_NE(s.code, e.code) << e;
    Ack();
  }
  EXPECT_FALSE(node.CfgSession());
  Fire("MainTimer");
  EXPECT_FALSE(node.ChangesPending());
  EXPECT_EQ(node.ChangedItems(), 0);

  // A command left without its acknowledgement goes again after 6 s. (The
  // coordinate mode, forced until the first switch to absolute, is left out
  // from here.)
  node.SetForceCoordMode(false);
  cfg.Orientation = 5;
  node.SetConfig(cfg);
  Fire("MainTimer");
  Ack();
  TakeSent();
  Fire("MainTimer");
  EXPECT_EQ(TakeSent().front(), Cfg(3, {5}));
  Fire("AckTimer", 5);
  Fire("MainTimer");
  for (const Sent &s : TakeSent()) EXPECT_NE(s.code, 3);
  Fire("AckTimer");
  Fire("MainTimer");
  EXPECT_EQ(TakeSent().front(), Cfg(3, {5}));
  // Two acknowledgements clear the two lowest outstanding steps, whatever
  // they acknowledge.
  node.EnterCalibration(); // begin (0) and stop free (12) outstanding too
  EXPECT_EQ(node.OutstandingCmds(), (1u << 0) | (1u << 3) | (1u << 12));
  Ack();
  Ack();
  EXPECT_EQ(node.OutstandingCmds(), 1u << 12);

  // A refusal leaves its command outstanding; "configuration not begun"
  // starts every session over.
  FromIns(769, {0.0});
  EXPECT_EQ(node.OutstandingCmds(), 1u << 12);
  EXPECT_TRUE(node.CfgSession());
  FromIns(768, {0.0});
  EXPECT_EQ(node.OutstandingCmds(), 0u);
  EXPECT_FALSE(node.CfgSession());
}

TEST_F(NodeRig, AnAidingFixFarFromTheInsSwitchesToAbsolute) {
  Ready();
  node.SetUSBLMode(umRel);
  FromIns(517, {50.0, -3.0, 10, 5, 90, 0, 0, 0, 0});
  TakeSent();
  int modeEvents = 0;
  node.OnUSBLModeChange = [&](TConSolvane *, TUSBLMode m) { modeEvents += m == umAbs; };
  node.FeedUSBLPosition(50.015, -3.0, 12.5);
  EXPECT_EQ(node.USBLMode(), umAbs);
  EXPECT_EQ(CurrentGlobals->INSMode(), umAbs);
  EXPECT_EQ(modeEvents, 1);
  EXPECT_FALSE(node.ForceCoordMode());
  // Reset Position before Send USBL, both with the fix's second value first.
  const auto sent = TakeSent();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], Cmd(266, {-3.0, 50.015}));
  EXPECT_EQ(sent[1], Cmd(265, {-3.0, 50.015, 12.5}));
  // Close to the INS's position: only the fix.
  node.FeedUSBLPosition(50.005, -3.01, 12.5);
  const auto again = TakeSent();
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again[0], Cmd(265, {-3.01, 50.005, 12.5}));

  // Relative fixes only in relative mode; no reset for two negative values.
  node.SetUSBLMode(umRel);
  node.FeedUSBLPosition(50.0, -3.0, 1.0); // close: stays relative, no absolute fix
  EXPECT_TRUE(TakeSent().empty());
  node.FeedRelativeUSBLPosition(-4.0, -2.0, 7.0);
  // The fix, then the data request that opens the session for the mode.
  EXPECT_EQ(TakeSent().front(), Cmd(265, {-4.0, -2.0, 7.0}));
  EXPECT_TRUE(node.CfgSession());
  node.SendResetPosition();
  EXPECT_EQ(node.PendingSingles(), 0);
  node.FeedRelativeUSBLPosition(4.0, -2.0, 7.0);
  TakeSent();
  node.SendResetPosition(); // kept until the session ends
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(node.PendingSingles(), TConSolvane::scResetPosition);
  for (int i = 0; i < 4; ++i) { // Begin Cfg, Coord Mode, Save Cfg acknowledged
    Ack();
    Fire("MainTimer");
  }
  EXPECT_FALSE(node.CfgSession());
  const auto after = TakeSent();
  EXPECT_EQ(std::count(after.begin(), after.end(), Cmd(266, {4.0, -2.0})), 1);
  // No aiding while the INS is not communicating.
  FromIns(513, {0.0});
  node.FeedRelativeUSBLPosition(5.0, 5.0, 5.0);
  EXPECT_TRUE(TakeSent().empty());
}

// The navigation window puts the INS in absolute mode and hands it a fix
// each ping. A fix far from the INS's position resets it; fixes that come
// while the mode's session holds the next reset back wait behind that reset,
// and the latest goes once it has gone.
TEST_F(NodeRig, FixesWaitBehindAResetTheSessionHolds) {
  Ready();
  FromIns(517, {50.0, -3.0, 10, 5, 90, 0, 0, 0, 0});
  node.SetUSBLMode(umRel);
  for (int i = 0; i < 4; ++i) { // Begin Cfg, Coord Mode, Save Cfg acknowledged
    Ack();
    Fire("MainTimer");
  }
  ASSERT_FALSE(node.ChangesPending());
  TakeSent();

  node.SetUSBLMode(umAbs);
  node.FeedUSBLPosition(50.015, -3.0, 12.5); // far: reset, fix, and the session opens
  auto sent = TakeSent();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0], Cmd(266, {-3.0, 50.015}));
  EXPECT_EQ(sent[1], Cmd(265, {-3.0, 50.015, 12.5}));
  ASSERT_TRUE(node.CfgSession());
  // The INS has not taken the reset yet: the next pings are far too.
  node.FeedUSBLPosition(50.016, -3.0, 12.0);
  node.FeedUSBLPosition(50.017, -3.0, 11.5);
  EXPECT_EQ(node.PendingSingles(), TConSolvane::scResetPosition);
  sent = TakeSent();
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Sent &s) { return s.code == 265; }), 0)
      << "no fix before the reset the session holds";
  for (int i = 0; i < 4 && node.CfgSession(); ++i) {
    Ack();
    Fire("MainTimer");
  }
  ASSERT_FALSE(node.CfgSession());
  sent = TakeSent();
  const auto reset = std::find(sent.begin(), sent.end(), Cmd(266, {-3.0, 50.017}));
  const auto fix = std::find(sent.begin(), sent.end(), Cmd(265, {-3.0, 50.017, 11.5}));
  ASSERT_NE(reset, sent.end());
  ASSERT_NE(fix, sent.end());
  EXPECT_LT(reset - sent.begin(), fix - sent.begin());
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Sent &s) { return s.code == 265; }), 1);
}

TEST_F(NodeRig, SilenceTimesOutAndPollingFollowsTheState) {
  Ready();
  FromIns(537, {1.0});
  EXPECT_TRUE(node.Initialised());
  TakeSent();
  int timeouts = 0;
  node.OnTmo = [&](TConSolvane *) { ++timeouts; };
  Fire("MainTimer", 3);
  EXPECT_EQ(timeouts, 0);
  // Polls: the DVL, then 513 and 516 in turn.
  const auto polls = TakeSent();
  EXPECT_EQ(polls, (std::vector<Sent>{Req(522), Req(513), Req(522), Req(516), Req(522), Req(513)}));
  Fire("MainTimer");
  EXPECT_EQ(timeouts, 1);
  EXPECT_EQ(node.Pcomms(), 0.0);
  EXPECT_FALSE(node.Initialised());
  EXPECT_FALSE(node.RevisionReceived());
  // Held time-outs do not count.
  node.SetHoldTimeouts(1);
  Fire("MainTimer", 6);
  EXPECT_EQ(timeouts, 1);
}

TEST_F(NodeRig, ThroughASonarsAuxPortFramesLeaveAsText) {
  std::vector<std::string> texts;
  node.OnSendSonAux = [&](TConSolvane *, const std::string &t) { texts.push_back(t); };
  node.SetCommsMode(cmMic);
  EXPECT_EQ(Timer("MainTimer")->interval(), 500);
  EXPECT_TRUE(Timer("MicTimer")->isActive());
  Timer("MicTimer")->stop();
  node.ResetTrips();
  ASSERT_EQ(texts.size(), 1u);
  const std::string frame = solvane::BuildFrame(259, uint8_t(node.Sequence() - 1), std::vector<double>{255.0});
  EXPECT_EQ(texts[0], frame.substr(0, frame.size() - 1)); // the frame without its line feed
  // 266 holds a line feed in its identifier: the text keeps the escape.
  node.SetUSBLMode(umRel);
  node.FeedRelativeUSBLPosition(1.0, 2.0, 3.0); // kept: not initialised
  node.SendResetPosition();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].size(), 26u);
  EXPECT_EQ(texts[1].find('\n'), std::string::npos);
  // The data rate has no link to go to.
  bench.link->received.clear();
  node.SetDataRate(4);
  EXPECT_TRUE(bench.Sent(mtTimeout).empty());
  // Frames from the sonar's head data are the INS's in this mode.
  int full = 0;
  node.OnFullData = [&](TConSolvane *, const TSTAT_Full_Data &) { ++full; };
  FromIns(InsFrame(517, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 2, mtHeadData);
  EXPECT_EQ(full, 1);
}

TEST_F(NodeRig, DeferredRequestsAnswerOneAtATimeLowestFirst) {
  std::vector<std::string> texts;
  node.OnSendSonAux = [&](TConSolvane *, const std::string &t) { texts.push_back(t); };
  node.SetCommsMode(cmMic);
  node.SetDeferSends(true);
  FromIns(InsFrame(537, {20301}), 2, mtHeadData);
  Fire("MainTimer"); // toggle on: attitude
  Fire("MainTimer"); // toggle off, communicating: full data
  EXPECT_EQ(node.PendingDeferred(), TConSolvane::drAttData | TConSolvane::drFullData);
  texts.clear();
  node.FlushPending();
  EXPECT_EQ(texts.size(), 2u);
  EXPECT_EQ(node.OutstandingDeferred(), TConSolvane::drAttData | TConSolvane::drFullData);
  FromIns(InsFrame(519, {1, 2, 3, 4, 5, 6, 7}), 2, mtHeadData); // any answer: the lowest goes
  EXPECT_EQ(node.OutstandingDeferred(), TConSolvane::drAttData);
  FromIns(InsFrame(513, {1}), 2, mtHeadData);
  EXPECT_EQ(node.OutstandingDeferred(), 0);
}

TEST_F(NodeRig, InitialisationThroughASonarsAuxPort) {
  std::vector<uint16_t> codes;
  node.OnSendSonAux = [&](TConSolvane *, const std::string &t) {
    const solvane::TFrame f = solvane::ReadFrame(AsBytes(t + "\n"), 80, solvane::TDirection::ToIns);
    codes.push_back(f.Id == 256 ? uint16_t(solvane::PayloadDouble(f.Payload(), 0)) : f.Id);
  };
  node.SetCommsMode(cmMic);
  Timer("MicTimer")->stop();
  auto sonar = [&](uint16_t id, const std::vector<double> &v) { FromIns(InsFrame(id, v), 2, mtHeadData); };
  Fire("MicTimer"); // nothing while the INS is not communicating
  EXPECT_TRUE(codes.empty());
  sonar(513, {1.0});
  for (int step = 0; step < 3; ++step) {
    Fire("MicTimer");
    sonar(512, {0});
  }
  for (uint16_t m : {530, 531, 532, 536}) {
    Fire("MicTimer");
    sonar(m, m == 530 ? std::vector<double>(9, 0.0) : std::vector<double>{0, 9600, 8, 0, 1, 3, 0, 1});
  }
  EXPECT_FALSE(node.Initialised());
  Fire("MicTimer");
  EXPECT_TRUE(node.Initialised());
  EXPECT_EQ(codes, (std::vector<uint16_t>{0, 12, 255, 530, 531, 532, 536}));
  EXPECT_EQ(node.InitSteps(), 0);
}

TEST_F(NodeRig, CalibrationAndSingleCommands) {
  TakeSent();
  node.EnterCalibration();
  node.TakeCalSample();
  node.RequestCalStatus();
  FromIns(538, {16.0, 1.5});
  node.ExitCalibration(true);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{Cfg(0, {65535}), Cfg(12, {255}), Cfg(4, {65535}), Cfg(16, {255}), Req(538),
                                           Cfg(5, {1.0}), Cfg(254, {255})}));
  EXPECT_EQ(node.CalScore(), 1.5);
  EXPECT_FALSE(node.CalibrationMode());
  node.RequestCalStatus(); // only in calibration
  node.ZeroDepth();
  node.RebootINS();
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{Cmd(263, {255}), Cmd(267, {255})}));
  // During a configuration session they wait for its end.
  TSolvaneCfg cfg = node.Config();
  cfg.Declination = 1.0;
  node.SetConfig(cfg);
  Fire("MainTimer"); // Begin Cfg: the session opens
  node.ZeroDepth();
  EXPECT_EQ(node.PendingSingles(), TConSolvane::scZeroDepth);
  // The rate message for the link.
  bench.link->received.clear();
  node.SetDataRate(3);
  const auto rates = bench.Sent(mtTimeout);
  ASSERT_EQ(rates.size(), 1u);
  EXPECT_EQ(rates[0].Size(), 19u);
  EXPECT_EQ(rates[0].Dest(), 120);
  EXPECT_EQ(GetLE<uint32_t>(rates[0].Body(), 0), 3u);
  EXPECT_EQ(bench.settings.reg.ReadInteger("Heads\\PellixINS 120", "INSDataRate", 0), 3);
}

TEST(InsNodeSettings, LoadingAndSaving) {
  Bench bench;
  {
    testing_support::MessageRecorder boxes;
    TConSolvane node;
    node.SetConnection(&bench.x);
    node.SetActive(true); // no settings store
    EXPECT_FALSE(node.Active());
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].text, "ERROR Loading Settings... Try re-booting or re-installing Drosna Pro?");
    EXPECT_EQ(boxes.messages[0].caption, "Pellix INS Load Settings");
    EXPECT_TRUE(boxes.messages[0].topMost);
  }
  TRegistryCtrl &r = bench.settings.reg;
  const std::string key = "Heads\\PellixINS 120";
  TSolvaneCfg stored;
  stored.Declination = 7.25;
  stored.Ports[1].DeviceType = 3;
  const auto bytes = stored.ToBytes();
  r.WriteBinary(key, "PellixINSCfg", bytes.data(), bytes.size());
  r.WriteInteger(key, "CommsMode", cmEth);
  r.WriteBool(key, "GetDVL", false);
  r.WriteInteger(key, "INSDataRate", 4);
  TConSolvane node;
  node.SetConnection(&bench.x);
  node.SetRegCtrl(&r);
  node.SetKey(key);
  node.SetActive(true);
  EXPECT_TRUE(node.Active());
  EXPECT_EQ(node.Config(), stored);
  EXPECT_EQ(node.CommsMode(), cmEth);
  EXPECT_FALSE(node.GetDVL());
  EXPECT_EQ(node.DataRate(), 4);
  EXPECT_EQ(node.ConClass(), atPellixINS);
  node.SetStatSel(ssDvl);
  node.SaveSettings();
  EXPECT_EQ(r.ReadInteger(key, "INSStatSel", 0), 1);
  node.SetActive(false);
}
