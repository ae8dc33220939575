// One sonar driven datagram by datagram: sending rules, the link-state
// machine, device replies, ping assembly with retries, line and beam
// delivery, tail statistics and link pacing. What the sonar sends is caught
// on a real socket standing in for the device.
#include "SonarFixture.h"
#include "multibeam/Protocol.h"

using namespace sonarfixture;

namespace {

int Count(const std::vector<Bytes> &sent, uint8_t type) {
  int n = 0;
  for (const auto &d : sent) n += !d.empty() && d[0] == type;
  return n;
}

std::vector<Bytes> OfType(const std::vector<Bytes> &sent, uint8_t type) {
  std::vector<Bytes> out;
  for (const auto &d : sent)
    if (!d.empty() && d[0] == type) out.push_back(d);
  return out;
}

Bytes Samples(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i);
  return b;
}

} // namespace

TEST_F(SonarTest, SendingRulesStampTheHeaderAndGateIdentifiersZeroAndOne) {
  // Identifier 1 sends nothing outside the production mode; the stay-alive of
  // sonar 7 after it is the first datagram that arrives.
  auto one = Net.FindOrCreateSonar(1);
  one->UseAltAddress({127, 0, 0, 2}, {255, 255, 255, 0});
  one->SetTxToAlt(true);
  Net.SoftwareMode.store(CTalmiraNetwork::kModeDrosnaC);
  one->SendStayAlive();
  Sonar->SendStayAlive();
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x20, 1, 7, 0, 0, 0, 2, 1}}));
  Net.SoftwareMode.store(CTalmiraNetwork::kModeProd);
  one->SendStayAlive();
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x20, 1, 1, 0, 0, 0, 2, 1}}));

  // The ping configuration leaves only while the sonar runs (state 4).
  Sonar->SendPingConfiguration();
  EXPECT_TRUE(Sent().empty());
  Feed(Status(7, 0x03));
  Sent();
  Sonar->SendPingConfiguration();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], Block(68, {{0, {0x21, 1, 7, 0, 0, 0, 2, 1}},
                                {18, {4, 0}}, {22, {33, 0}}, {24, {0x40, 0x0D, 0x03, 0x00}}, {28, {4, 0}},
                                {32, {0xE8, 0x03}}, {36, {0x00, 0xFF, 0x00, 0x00}}, {40, {250, 0}}, {46, {1, 0}},
                                {48, {0x98, 0x3A}}, {50, {1, 0}}, {60, {1, 29}}, {64, {1, 0, 30, 17}}}));
}

TEST_F(SonarTest, LinkStateFollowsTheStatusFlags) {
  // f from 0 to 3 (bits 0 and 1): running at once.
  Feed(Status(7, 0x03));
  EXPECT_EQ(Sonar->DeviceState(), 4);
  // f = 5 (bits 0 and 2): link fault.
  Feed(Status(7, 0x05));
  EXPECT_EQ(Sonar->DeviceState(), 3);
  // A status with any of version bits 2-4 set changes nothing, but the host
  // still sees it.
  Calls.Clear();
  Feed(Status(7, 0x03, 4));
  EXPECT_EQ(Sonar->DeviceState(), 3);
  ASSERT_EQ(Calls.OfType(QYN_MSG_STATUS).size(), 1u);
  EXPECT_EQ(Calls.OfType(QYN_MSG_STATUS)[0].Length, 112);
  // Bit 0 clear: an Ethernet link whose speed is in bits 8-9.
  Feed(Status(7, 0x02));
  EXPECT_DOUBLE_EQ(Sonar->LinkRate(0), 100.0);
}

TEST_F(SonarTest, StateZeroRunsAfterTheSecondUnchangedStatusEachAskingForDiagnostics) {
  Feed(Status(7, 0x00, 1, false));
  EXPECT_EQ(Sonar->DeviceState(), 0);
  Feed(Status(7, 0x00, 1, false));
  EXPECT_EQ(Sonar->DeviceState(), 4);
  const auto sent = Sent();
  // Two from the state machine, two for the missing version information.
  EXPECT_EQ(Count(sent, 0x36), 4);
  EXPECT_EQ(OfType(sent, 0x36)[0], Block(12, {{0, {0x36, 1, 7, 0, 0, 0, 2, 1}}}));
  // Not configured: the link-activity count shows no link.
  EXPECT_EQ(Sonar->LinkActivity(), 60);
}

TEST_F(SonarTest, ConfiguredStatusAfterSilenceReconfigures) {
  Feed(Status(7, 0x03, 1, false));
  EXPECT_EQ(Sonar->LinkActivity(), 60);
  Sent();
  Feed(Status(7, 0x03, 1, true));
  const auto sent = Sent();
  EXPECT_EQ(Count(sent, 0x31), 1); // network configuration resent
  EXPECT_EQ(Sonar->LinkActivity(), 0);
  for (int i = 0; i < 70; ++i) Net.LinkActivityCycle();
  EXPECT_EQ(Sonar->LinkActivity(), 60);
}

TEST_F(SonarTest, DatagramsReachTheirSonarOrTheCatchAllAndStatusIsRaisedOnce) {
  auto any = Net.FindOrCreateSonar(1);
  Net.DeleteSonars(7);
  Feed(Block(8, {{0, {'G', 1, 9, 0}}, {7, {1}}}));
  ASSERT_EQ(Calls.OfType(QYN_MSG_REPLY_G).size(), 1u);
  EXPECT_EQ(Calls.OfType(QYN_MSG_REPLY_G)[0].Length, 8);
  Feed(Status(9, 0x03));
  EXPECT_EQ(Calls.OfType(QYN_MSG_STATUS).size(), 1u);
  // Too short for its type: dropped and counted.
  const uint32_t errors = Net.Counters[CTalmiraNetwork::kReceiveErrors].load();
  Feed(Bytes(111, 0x40));
  EXPECT_EQ(Calls.OfType(QYN_MSG_STATUS).size(), 1u);
  EXPECT_EQ(Net.Counters[CTalmiraNetwork::kReceiveErrors].load(), errors + 1);
  // Replies go to the host only in modes 1, 3 and 5.
  Net.SoftwareMode.store(CTalmiraNetwork::kModeDrosna);
  Feed(Block(8, {{0, {'G', 1, 9, 0}}, {7, {1}}}));
  Feed(Block(8, {{0, {0x99, 1, 9, 0}}, {7, {1}}}));
  EXPECT_EQ(Calls.OfType(QYN_MSG_REPLY_G).size(), 1u);
  EXPECT_TRUE(Calls.OfType(QYN_MSG_UNKNOWN).empty());
}

TEST_F(SonarTest, DeviceRepliesAndTheAutomaticOfflineConfiguration) {
  auto version = [](uint16_t id, uint16_t w16, uint16_t w12) {
    return Block(20, {{0, {'M', 1, uint8_t(id), uint8_t(id >> 8)}}, {7, {1}}, {12, {uint8_t(w12), uint8_t(w12 >> 8)}},
                      {16, {uint8_t(w16), uint8_t(w16 >> 8)}}});
  };
  Feed(version(7, 1631, 1119));
  EXPECT_TRUE(Sonar->VersionReceived());
  EXPECT_EQ(Count(Sent(), 0x37), 0);
  EXPECT_EQ(Calls.OfType(QYN_MSG_VERSION).size(), 1u);

  // A new identifier: the next version reply sends the offline configuration
  // once, the one after it not again.
  Sonar->SetId(8);
  Feed(version(8, 1632, 1120));
  Feed(version(8, 1632, 1120));
  EXPECT_EQ(OfType(Sent(), 0x37), (std::vector<Bytes>{Block(9, {{0, {0x37, 1, 8, 0, 0, 0, 2, 1}}, {8, {3}}})}));

  // A flash acknowledgement for another identifier wakes a waiting transfer
  // through the catch-all sonar but raises no callback.
  auto any = Net.FindOrCreateSonar(1);
  Calls.Clear();
  Feed(Block(16, {{0, {'D', 1, 9, 0}}, {7, {1}}, {8, {0, 0, 0x80, 0}}}));
  EXPECT_TRUE(any->FlashAckEvent.WaitFor(0ms));
  EXPECT_EQ(any->FlashAckRecord()[10], 0x80);
  EXPECT_TRUE(Calls.OfType(QYN_MSG_FLASH_ACK).empty());
}

TEST_F(SonarTest, DeviceNameFitsItsBuffer) {
  char name[40];
  std::memset(name, 'x', sizeof name);
  // A known head type names its model: the code in short buffers.
  Sonar->SetHeadType(3);
  Sonar->DeviceName(name, 9);
  EXPECT_STREQ(name, "TMP-130");
  Sonar->DeviceName(name, 40);
  EXPECT_STREQ(name, "Talmira Profiling Sonar");
  Sonar->SetHeadType(99);
  Sonar->DeviceName(name, 9);
  EXPECT_STREQ(name, "Unknown");
  Sonar->DeviceName(name, 10);
  EXPECT_STREQ(name, "Unknown T");
  Sonar->DeviceName(name, 24);
  EXPECT_STREQ(name, "Unknown Talmira Device");
}

TEST_F(SonarTest, GapsInFirstTransmissionsAreAskedForAgainAndResentLinesNever) {
  Feed(Head(7, 1, 10, 4));
  Feed(Line(7, 1, 0, Samples(4, 0)));
  Feed(Line(7, 1, 1, Samples(4, 0)));
  Feed(Line(7, 1, 5, Samples(4, 0)));
  Feed(Line(7, 1, 3, Samples(4, 0), true)); // resent: no gap request
  Feed(Line(7, 1, 9, Samples(4, 0), true));
  EXPECT_EQ(OfType(Sent(), 0x30), (std::vector<Bytes>{Retry(1, 2, 3)}));
  // A line number not below the line count is ignored.
  const size_t lines = Calls.OfType(QYN_MSG_PING_LINE).size();
  Feed(Line(7, 1, 10, Samples(4, 0)));
  EXPECT_EQ(Calls.OfType(QYN_MSG_PING_LINE).size(), lines);
}

TEST_F(SonarTest, TailAsksForMissingLinesOnlyWhenFinal) {
  Feed(Head(7, 2, 5, 4));
  for (uint16_t n : {0, 1, 2, 4}) Feed(Line(7, 2, n, Samples(4, 0)));
  Sent();
  Feed(Tail(7, 2, false));
  EXPECT_EQ(OfType(Sent(), 0x30), (std::vector<Bytes>{Retry(2, 0, 1)}));
  Feed(Tail(7, 2, true));
  EXPECT_EQ(OfType(Sent(), 0x30), (std::vector<Bytes>{Retry(1, 3, 1), Retry(2, 0, 1)}));
  EXPECT_TRUE(Calls.OfType(QYN_MSG_TAIL_STATISTICS).empty());
  Feed(Line(7, 2, 3, Samples(4, 0), true));
  Feed(Tail(7, 2, true));
  const auto stats = Calls.OfType(QYN_MSG_TAIL_STATISTICS);
  ASSERT_EQ(stats.size(), 1u);
  // 36 bytes: tail bytes 1-7 and 10-11, ping, missed 1 (line 3 when 4 came),
  // re-requested 1, two tail retries, inter-frame gap 15, counters.
  const Bytes &s = stats[0].Data;
  ASSERT_EQ(s.size(), 36u);
  EXPECT_EQ(Bytes(s.begin(), s.begin() + 20),
            (Bytes{0x61, 1, 7, 0, 0x11, 0x22, 0x33, 1, 2, 0, 0x44, 0x55, 1, 0, 1, 0, 2, 0, 15, 0}));
  EXPECT_EQ(s[20] | s[21] << 8, int(Net.Counters[CTalmiraNetwork::kUdpReceived].load()));
  EXPECT_EQ(Bytes(s.begin() + 28, s.end()), Bytes(8, 0)); // none given up, spare 0
}

TEST_F(SonarTest, LinesNeverReceivedAreGivenUpAfterSixRequests) {
  Feed(Head(7, 3, 3, 4));
  Feed(Line(7, 3, 0, Samples(4, 0)));
  Feed(Line(7, 3, 2, Samples(4, 0)));
  // Line 1: one retry spent on the gap, five on final tails.
  for (int i = 0; i < 5; ++i) Feed(Tail(7, 3, true));
  EXPECT_TRUE(Calls.OfType(QYN_MSG_TAIL_STATISTICS).empty());
  Feed(Tail(7, 3, true));
  const auto stats = Calls.OfType(QYN_MSG_TAIL_STATISTICS);
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].Data[28], 1); // one line given up
  EXPECT_EQ(stats[0].Data[12], 1); // missed once
  EXPECT_EQ(stats[0].Data[14], 5); // re-requested five times
}

TEST_F(SonarTest, TailBeforeAnyLineLeavesThePingOpen) {
  Feed(Head(7, 4, 3, 4));
  Feed(Tail(7, 4, false));
  EXPECT_EQ(OfType(Sent(), 0x30), (std::vector<Bytes>{Retry(2, 0, 1)}));
  EXPECT_TRUE(Calls.OfType(QYN_MSG_TAIL_STATISTICS).empty());
  EXPECT_TRUE(Calls.OfType(QYN_MSG_PING_LINE).empty());
}

TEST_F(SonarTest, LinesAreDeliveredOncePerCompressionStepInLineModes) {
  struct Case {
    int mode;
    uint8_t code;
    std::vector<int> numbers; // delivered line numbers of line 2
  };
  const Case cases[] = {{CTalmiraNetwork::kModeYub, 2, {8, 9, 10, 11}},
                        {CTalmiraNetwork::kModeProd, 1, {4, 5}},
                        {CTalmiraNetwork::kModeYubC, 2, {2}},
                        {CTalmiraNetwork::kModeYub, 0, {2}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode * 10 + c.code);
    Calls.Clear();
    Net.SoftwareMode.store(c.mode);
    Feed(Head(7, 5, uint16_t(16 << c.code), 4, c.code));
    Feed(Line(7, 5, 2, Samples(4, 10)));
    std::vector<int> numbers;
    for (const auto &call : Calls.OfType(QYN_MSG_PING_LINE)) {
      EXPECT_EQ(call.Length, 4);
      EXPECT_EQ(Bytes(call.Data.begin() + 16, call.Data.end()), Samples(4, 10));
      numbers.push_back(call.Data[10] | call.Data[11] << 8);
    }
    EXPECT_EQ(numbers, c.numbers);
  }
  // The head is raised as it came, with its length.
  ASSERT_FALSE(Calls.OfType(QYN_MSG_PING_HEAD).empty());
  EXPECT_EQ(Calls.OfType(QYN_MSG_PING_HEAD)[0].Length, 46);
}

TEST_F(SonarTest, RunLengthLinesAreDecodedIntoALineRecord) {
  Feed(Head(7, 6, 4, 6, 0, true, true));
  // Decoded: 0 0 0 7 0 9 fills the line; the trailing 5 is ignored.
  Feed(Line(7, 6, 1, {0, 3, 7, 1, 9, 5}));
  auto lines = Calls.OfType(QYN_MSG_PING_LINE);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Length, 6);
  // Bytes 0-9 of the message, the line number, bytes 12-13, then word 14:
  // samples x 32 (192 = 0x00C0) with its bits 0-6 taken from the message's
  // flags (0x010F): 0x008F.
  EXPECT_EQ(lines[0].Data, (Bytes{'B', 1, 7, 0, 0, 0, 0, 1, 0xAB, 6, 1, 0, 0x12, 0x34, 0x8F, 0x00, 0, 0, 0, 7, 0, 9}));
  // A short plain line is padded: the host never reads past what came.
  Feed(Head(7, 7, 4, 8));
  Feed(Line(7, 7, 0, {1, 2, 3}));
  lines = Calls.OfType(QYN_MSG_PING_LINE);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].Length, 8);
  EXPECT_EQ(Bytes(lines[1].Data.begin() + 16, lines[1].Data.end()), (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
}

TEST_F(SonarTest, BeamModeDeliversEveryBeamOfACompletedPingThenTheStatistics) {
  Net.SoftwareMode.store(CTalmiraNetwork::kModeDrosna);
  Feed(Head(7, 8, 100, 256));
  for (uint16_t n = 0; n < 100; ++n) Feed(Line(7, 8, n, Samples(256, uint8_t(n))));
  EXPECT_TRUE(Calls.OfType(QYN_MSG_PING_LINE).empty());
  Feed(Tail(7, 8, false));
  const auto calls = Calls.Calls();
  const auto beams = Calls.OfType(QYN_MSG_BEAM);
  ASSERT_EQ(beams.size(), 256u);
  for (uint16_t beam : {0, 17, 255}) {
    const Call &c = beams[beam];
    EXPECT_EQ(c.Length, 100);
    EXPECT_EQ(Bytes(c.Data.begin(), c.Data.begin() + 12), (Bytes{0x60, 1, 0, 0, 0, 0, 0, 1, uint8_t(beam), 0, 100, 0}));
    for (uint16_t n = 0; n < 100; ++n) ASSERT_EQ(c.Samples[n], uint8_t(n + beam)) << beam << " " << n;
  }
  EXPECT_EQ(calls.back().Type, QYN_MSG_TAIL_STATISTICS);
  EXPECT_EQ(Calls.OfType(QYN_MSG_TAIL_STATISTICS).size(), 1u);

  // Two bytes a sample (most significant first): the low byte is delivered.
  // Compression code 1 in mode 2 doubles the rows; beams past the samples
  // per line are not delivered.
  Calls.Clear();
  Sonar->SetBeamRange(1, 255);
  Feed(Head(7, 9, 4, 3, 1, false));
  Feed(Line(7, 9, 0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
  Feed(Line(7, 9, 1, {0x11, 0x12, 0x13, 0x14, 0x15, 0x16}));
  Feed(Tail(7, 9, false));
  const auto two = Calls.OfType(QYN_MSG_BEAM);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].Data[8], 1);
  EXPECT_EQ(two[0].Samples, (Bytes{0x04, 0x04, 0x14, 0x14}));
  EXPECT_EQ(two[1].Samples, (Bytes{0x06, 0x06, 0x16, 0x16}));
}

// The beam buffer is not cleared at each head: what a ping leaves unwritten
// (a line given up, the end of a short run-length line) reads as 0 all the
// same, never as the ping before it.
TEST_F(SonarTest, BeamModeReadsWhatAPingLeftUnwrittenAsZero) {
  Net.SoftwareMode.store(CTalmiraNetwork::kModeDrosna);
  Feed(Head(7, 8, 4, 6));
  for (uint16_t n = 0; n < 4; ++n) Feed(Line(7, 8, n, Samples(6, uint8_t(0xE0 + n))));
  Feed(Tail(7, 8, false));
  ASSERT_EQ(Calls.OfType(QYN_MSG_BEAM).size(), 6u);
  EXPECT_EQ(Calls.OfType(QYN_MSG_BEAM)[5].Samples, (Bytes{0xE5, 0xE6, 0xE7, 0xE8}));

  // Line 0 run-length coded to three samples of six, line 2 full, lines 1
  // and 3 never come and are given up after their retries.
  Calls.Clear();
  Feed(Head(7, 9, 4, 6, 0, true, true));
  Feed(Line(7, 9, 0, {5, 6, 7}));
  Feed(Line(7, 9, 2, {9, 9, 9, 9, 9, 9}));
  for (int i = 0; i <= talmira::kLineRetries && Calls.OfType(QYN_MSG_BEAM).empty(); ++i) Feed(Tail(7, 9, true));
  const auto beams = Calls.OfType(QYN_MSG_BEAM);
  ASSERT_EQ(beams.size(), 6u);
  const Bytes expected[] = {{5, 0, 9, 0}, {6, 0, 9, 0}, {7, 0, 9, 0}, {0, 0, 9, 0}, {0, 0, 9, 0}, {0, 0, 9, 0}};
  for (size_t beam = 0; beam < 6; ++beam) EXPECT_EQ(beams[beam].Samples, expected[beam]) << beam;
}

// The length each message type gives the message handler: -1 for every
// message passed as it came (the sized handler gets its byte count), a
// count for what the library builds; the hub handler likewise.
TEST_F(SonarTest, MessagesPassedAsTheyCameGoToTheHandlerWithTheLengthMinusOne) {
  auto reply = [](uint8_t type, size_t length) { return Block(length, {{0, {type, 1, 7, 0}}, {7, {1}}}); };
  struct Case {
    const char *Name;
    std::vector<Bytes> Datagrams;
    int Type;
    int MessageLength, SizedLength;
  };
  const Case cases[] = {
      {"status", {Status(7, 0x03)}, QYN_MSG_STATUS, -1, 112},
      {"G", {reply('G', 30)}, QYN_MSG_REPLY_G, -1, 30},
      {"L", {reply('L', 31)}, QYN_MSG_REPLY_L, -1, 31},
      {"N", {reply('N', 32)}, QYN_MSG_REPLY_N, -1, 32},
      {"S", {reply('S', 33)}, QYN_MSG_REPLY_S, -1, 33},
      {"I", {reply('I', 34)}, QYN_MSG_REPLY_I, -1, 34},
      {"J", {reply('J', 35)}, QYN_MSG_REPLY_J, -1, 35},
      {"K", {reply('K', 36)}, QYN_MSG_REPLY_K, -1, 36},
      {"flash acknowledgement", {reply('D', 16)}, QYN_MSG_FLASH_ACK, -1, 16},
      {"flash data", {reply('E', 1040)}, QYN_MSG_FLASH_DATA, -1, 1040},
      {"version information", {reply('M', 20)}, QYN_MSG_VERSION, -1, 20},
      {"relay acknowledgement", {reply('O', 10)}, QYN_MSG_RELAY_ACK, -1, 10},
      {"unknown type", {reply(0x99, 12)}, QYN_MSG_UNKNOWN, -1, 12},
      {"ping head", {Head(7, 20, 2, 4)}, QYN_MSG_PING_HEAD, -1, 46},
      {"tail of a ping without lines", {Head(7, 21, 0, 4), Tail(7, 21, false)}, QYN_MSG_PING_TAIL, -1, 12},
      {"line", {Head(7, 22, 1, 4), Line(7, 22, 0, Samples(4, 1))}, QYN_MSG_PING_LINE, 4, 4},
      {"tail statistics",
       {Head(7, 23, 1, 4), Line(7, 23, 0, Samples(4, 1)), Tail(7, 23, true)},
       QYN_MSG_TAIL_STATISTICS,
       -1,
       36},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    Recorder::Instance().Clear();
    for (const Bytes &d : c.Datagrams) Feed(d);
    const auto calls = Calls.OfType(c.Type);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().MessageHandlerLength, c.MessageLength);
    EXPECT_EQ(calls.back().Length, c.SizedLength);
  }
  // Hub replies as they came: -1 on the hub handler.
  auto hub = Net.FindOrCreateHub(3);
  Net.HubHandler.store(&Recorder::Handler);
  Recorder::Instance().Clear();
  const Bytes hubStatus = Block(56, {{0, {0xA0, 1, 3, 0}}});
  Net.ReceiveHubDatagram(hubStatus.data(), hubStatus.size());
  const Bytes a3 = Block(20, {{0, {0xA3, 1, 3, 0}}});
  Net.ReceiveHubDatagram(a3.data(), a3.size());
  ASSERT_EQ(Calls.OfType(QYN_MSG_HUB_STATUS).size(), 1u);
  EXPECT_EQ(Calls.OfType(QYN_MSG_HUB_STATUS)[0].Length, -1);
  ASSERT_EQ(Calls.OfType(QYNHUB_MSG_REPLY_A3).size(), 1u);
  EXPECT_EQ(Calls.OfType(QYNHUB_MSG_REPLY_A3)[0].Length, -1);
}

TEST_F(SonarTest, PingWithoutLinesPassesItsTailInLineModes) {
  Feed(Head(7, 10, 0, 4));
  Feed(Tail(7, 10, false));
  ASSERT_EQ(Calls.OfType(QYN_MSG_PING_TAIL).size(), 1u);
  EXPECT_EQ(Calls.OfType(QYN_MSG_PING_TAIL)[0].Length, 12);
  EXPECT_TRUE(Calls.OfType(QYN_MSG_TAIL_STATISTICS).empty());
}

TEST_F(SonarTest, ZoomStreamUsesItsOwnTypes) {
  Bytes zoomHead = Block(50, {{0, {0xD5, 1, 7, 0}}, {7, {1}}, {8, {3}}, {10, {4, 0}}, {22, {4, 0}}, {32, {2, 0}}});
  Feed(zoomHead);
  Feed(Line(7, 3, 0, {5, 6}, false, 0xD6));
  Feed(Line(7, 3, 2, {5, 6}, false, 0xD6));
  EXPECT_EQ(OfType(Sent(), 0x30), (std::vector<Bytes>{Retry(5, 1, 1)}));
  Feed(Tail(7, 3, true, 0xD7));
  EXPECT_EQ(OfType(Sent(), 0x30), (std::vector<Bytes>{Retry(5, 1, 1), Retry(5, 3, 1), Retry(6, 0, 1)}));
  ASSERT_EQ(Calls.OfType(QYN_MSG_ZOOM_PING_HEAD).size(), 1u);
  EXPECT_EQ(Calls.OfType(QYN_MSG_ZOOM_PING_HEAD)[0].Length, 50);
  EXPECT_EQ(Calls.OfType(QYN_MSG_ZOOM_PING_LINE).size(), 2u);
}

TEST_F(SonarTest, RetryServiceAsksForTheTailNearTheEndAndGivesUpAfterTwentyCycles) {
  Feed(Head(7, 11, 30, 4));
  Feed(Line(7, 11, 0, Samples(4, 0)));
  Net.RetryServiceCycle(); // 30 - 0 >= 25: too far from the end
  EXPECT_TRUE(Sent().empty());
  Feed(Line(7, 11, 10, Samples(4, 0)));
  Sent();
  Net.RetryServiceCycle(); // arms the delay
  EXPECT_TRUE(Sent().empty());
  Net.RetryServiceCycle();
  Net.RetryServiceCycle();
  EXPECT_EQ(OfType(Sent(), 0x30), (std::vector<Bytes>{Retry(2, 0, 1), Retry(2, 0, 1)}));
  for (int i = 0; i < 30; ++i) Net.RetryServiceCycle();
  // Cycles 4 to 19 asked; then the service stops for this ping.
  EXPECT_EQ(Count(Sent(), 0x30), 16);
}

TEST_F(SonarTest, InterFrameGapFollowsTailRetries) {
  Feed(Head(7, 12, 2, 4));
  Feed(Line(7, 12, 0, Samples(4, 0)));
  for (int i = 0; i < 8; ++i) Feed(Tail(7, 12, false));
  // Retries 7 and 8 raise the gap from 15 to 17; each change is sent.
  const auto configs = OfType(Sent(), 0x31);
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(configs[1][8], 17);
  EXPECT_EQ(configs[1][9], 17);
  EXPECT_EQ(Sonar->InterFrameGap(), 17u);
  Feed(Line(7, 12, 1, Samples(4, 0)));
  Feed(Tail(7, 12, false)); // completes, its 8 retries still count: 18
  EXPECT_EQ(Sonar->InterFrameGap(), 18u);
  Feed(Head(7, 13, 2, 4));
  Feed(Tail(7, 13, false)); // one retry: lowered to 17
  EXPECT_EQ(Sonar->InterFrameGap(), 17u);
}

TEST_F(SonarTest, InterPacketGapGrowsWithLossAndItsWireFieldIsClamped) {
  // Every ping of 100 lines loses 99 first transmissions and asks for them
  // again: 198 lost lines, 198 %. Each 64 tails add
  // ceil(trunc(198 x 50) / 100 x 125) = 12375 to the gap, and the field
  // gets trunc(gap x 1.25), at most 65535.
  const uint32_t expectedGap[] = {12375, 24750, 37125, 49500, 61875, 65535};
  const uint16_t expectedField[] = {15468, 30937, 46406, 61875, 65535, 65535};
  for (int decision = 0; decision < 6; ++decision) {
    for (int ping = 0; ping < 64; ++ping) {
      const uint8_t number = uint8_t(decision * 64 + ping);
      Feed(Head(7, number, 100, 4));
      Feed(Line(7, number, 99, Samples(4, 0)));
      Feed(Tail(7, number, true));
    }
    // The sends happen inside the feeding, but a loaded machine may hand
    // loopback datagrams on late: the configuration is waited for, then what
    // else came is taken, and the last configuration counts.
    std::optional<Bytes> config = Device->ReceiveType(0x31, 10s);
    ASSERT_TRUE(config) << decision << ": " << Net.Counters[CTalmiraNetwork::kUdpReceived].load() << " datagrams fed, "
                        << Net.Counters[CTalmiraNetwork::kListBusyDrops].load() << " dropped on a busy list";
    for (Bytes &d : Device->Drain(300ms))
      if (!d.empty() && d[0] == 0x31) config = std::move(d);
    EXPECT_EQ(Sonar->InterPacketGap(), expectedGap[decision]);
    EXPECT_EQ((*config)[16] | (*config)[17] << 8, expectedField[decision]) << decision;
  }
}
