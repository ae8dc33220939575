#include "links/V4ComPort.h"
#include "LinkTestSupport.h"
#include "TestSupport.h"
#include "tools/headsim/HeadSim.h"

#include <gtest/gtest.h>

using links_test::PortTableScope;
using links_test::WaitFor;
using testing_support::FakeClock;
using testing_support::MessageRecorder;
using testing_support::ToHex;

namespace {

std::string HexOf(const TConMsg &m, size_t from = 0) {
  return ToHex(std::vector<uint8_t>(m.Data() + from, m.Data() + m.Len()));
}

// A command from the surface to a head.
TConMsg Command(TNodes node, uint8_t type, size_t len = kMsgHdrLen) {
  TConMsg m(len);
  InitMsg(node, m, uint16_t(len));
  InitMsgType(node, m, type);
  return m;
}

// A framing port in V4 mode on COM3, which maps to a simulated head.
struct HeadOnPty : ::testing::Test {
  PortTableScope scope;
  MessageRecorder boxes;
  FakeClock clock;
  std::unique_ptr<headsim::HeadSim> sim;
  TV4ComPort com;
  std::vector<TConMsg> received;
  std::vector<TV4SerError> errors;
  int tmos = 0;

  void Start(const char *kind, bool lineFeed = true) {
    sim = std::make_unique<headsim::HeadSim>(*headsim::FindHeadKind(kind));
    sim->lineFeed = lineFeed;
    ASSERT_TRUE(sim->Start()) << sim->Error();
    TComPortMap::Instance().SetPath(3, sim->SlavePath());
    com.SetPort(3);
    com.V4Mode = true;
    com.UseEventChar = lineFeed;
    com.OnRx = [this](QObject *, std::string_view frame) {
      TConMsg m;
      ASSERT_TRUE(V4BodyToMsg(frame, 0.0, m));
      received.push_back(m);
    };
    com.OnV4Error = [this](QObject *, TV4SerError e) { errors.push_back(e); };
    com.OnTmo = [this](QObject *) { ++tmos; };
    com.Open();
    ASSERT_TRUE(com.ComPort().IsOpen());
  }
  void SendCommand(const TConMsg &cmd) { com.WriteString(EncodeV4Frame(cmd, com.UseEventChar)); }
};

} // namespace

TEST_F(HeadOnPty, CommandsGoOutByteForByteAndRepliesComeBackAsMessages) {
  Start("sonar");
  const TConMsg cmd = Command(2, mtSendVersion);
  SendCommand(cmd);
  ASSERT_TRUE(WaitFor([&] { return received.size() == 1; }));
  // The head saw exactly the frame of the command.
  EXPECT_EQ(sim->rawIn, "@0008" + std::string("\x08\x00\xFF\x02\x03\x17\x80\x02\n", 9));
  ASSERT_EQ(sim->commands.size(), 1u);
  EXPECT_EQ(HexOf(sim->commands[0], 10), HexOf(cmd, 10));

  // Its version reply arrives whole: everything but the stamp travels.
  const TConMsg version = sim->VersionReply();
  EXPECT_EQ(received[0].Len(), 26);
  EXPECT_EQ(HexOf(received[0], 10), HexOf(version, 10));
  EXPECT_EQ(received[0].Src(), 2);
  EXPECT_EQ(received[0].Type(), mtVersionData);
  EXPECT_TRUE(errors.empty());

  // User configuration (265 bytes, count byte 0 on the wire) and data.
  SendCommand(Command(2, mtSendBBUser));
  SendCommand(Command(2, mtSendData, 19));
  ASSERT_TRUE(WaitFor([&] { return received.size() == 3; }));
  EXPECT_EQ(received[1].Len(), 265);
  EXPECT_EQ(HexOf(received[1], 10), HexOf(sim->UserCfgReply(), 10));
  EXPECT_EQ(received[2].Type(), mtHeadData);
  EXPECT_EQ(received[2].Len(), 15 + 300);
  EXPECT_TRUE(sim->Configured());
}

TEST_F(HeadOnPty, MultiPartDataWithoutLineFeeds) {
  Start("sonar-long", false);
  SendCommand(Command(3, mtSendData, 19));
  ASSERT_TRUE(WaitFor([&] { return received.size() == 2; }));
  EXPECT_EQ(received[0].Seq(), 0x00);
  EXPECT_EQ(received[1].Seq(), 0x81);
  EXPECT_EQ(received[0].Len() + received[1].Len(), 2 * 15 + 5000);
  EXPECT_TRUE(errors.empty());
}

TEST_F(HeadOnPty, InjectedFaultsAreReportedAndTheGoodFramesStillArrive) {
  Start("doppler");
  sim->faults.junkEvery = 3;
  sim->faults.badHexEvery = 4;
  sim->faults.splitEvery = 2;
  sim->faults.splitDelayMs = 20;
  for (int i = 0; i < 12; ++i) sim->Send(sim->AliveReply());
  // Frames 4, 8 and 12 carry a bad length; 12 is also behind junk.
  ASSERT_TRUE(WaitFor([&] { return received.size() >= 9 && com.Decoder().Buffered() == 0; }));
  EXPECT_EQ(received.size(), 9u);
  const auto &c = com.Decoder().Counters();
  // At least one header error per bad frame (an alive's flags byte 0x40 is
  // an "@" in what is left of it, which may make one more).
  EXPECT_GE(c.badHdr, 3u);
  EXPECT_GE(c.badSync, 3u);
  EXPECT_EQ(c.frames, 9u);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), errNone); // the status display returns to "OK"
  EXPECT_EQ(com.LastError(), errNone);
}

TEST_F(HeadOnPty, PortTimeoutEmptiesAPartialFrame) {
  Start("attitude");
  com.ComPort().SetEvTimeout(1500);
  ASSERT_TRUE(com.ComPort().IsOpen());
  sim->WriteRaw(EncodeV4Frame(sim->AliveReply(), true).substr(0, 9));
  ASSERT_TRUE(WaitFor([&] { return com.Decoder().Buffered() == 9; }));
  // The port's event time-out: nothing more arrived.
  com.ComPort().DoOnTmo();
  EXPECT_EQ(tmos, 1);
  EXPECT_EQ(com.Decoder().Buffered(), 0u);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), errTMO);
  // A silent head: only the head's own simulator knows it was asked.
  sim->faults.silent = true;
  SendCommand(Command(50, mtSendVersion));
  ASSERT_TRUE(WaitFor([&] { return sim->commands.size() == 1; }));
  EXPECT_TRUE(received.empty());
}

TEST_F(HeadOnPty, LineModeHandsOnWholeLines) {
  Start("hub");
  com.Close();
  com.V4Mode = false;
  com.Open();
  ASSERT_TRUE(com.ComPort().IsOpen());
  std::vector<std::string> lines;
  com.OnRx = [&](QObject *, std::string_view l) { lines.emplace_back(l); };
  sim->WriteRaw("V3 OK");
  sim->WriteRaw(" 1\nsecond\n");
  ASSERT_TRUE(WaitFor([&] { return lines.size() == 2; }));
  EXPECT_EQ(lines, (std::vector<std::string>{"V3 OK 1\n", "second\n"}));
}

TEST(V4ComPort, DefaultsAndPortClamp) {
  TV4ComPort com;
  auto &p = com.ComPort();
  EXPECT_EQ(p.BaudRate(), br115200);
  EXPECT_EQ(p.DataBits(), 8);
  EXPECT_EQ(p.Parity(), prNone);
  EXPECT_EQ(p.StopBits(), sbOneStopBit);
  EXPECT_EQ(p.EventChar(), '\n');
  EXPECT_EQ(p.ReadBufSize(), 32768u);
  EXPECT_EQ(p.WriteBufSize(), 32768u);
  EXPECT_EQ(p.EvTimeout(), 1500u);
  EXPECT_FALSE(p.RaiseErrors());
  EXPECT_EQ(p.FlowControl().ControlDtr, dtrEnable);
  EXPECT_EQ(p.FlowControl().ControlRts, rtsEnable);
  EXPECT_FALSE(com.V4Mode);
  EXPECT_FALSE(com.UseEventChar);
  com.SetPort(0);
  EXPECT_EQ(com.Port(), 1u);
  com.SetPort(150);
  EXPECT_EQ(com.Port(), 99u);
}
