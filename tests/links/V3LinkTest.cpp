// A serial card line in the older V3 protocol, over a real pseudo-terminal:
// commands repacked as V3 command lines byte for byte, replies turned into
// the V4 messages a V4 head would send, one command at a time with the rest
// pending in their order, the reply time-out and the idle poll; then a
// simulated V3 head brought up end to end and moved to V4.
#include "QelLineSupport.h"
#include "tools/headsim/V3Head.h"

#include <gtest/gtest.h>

using namespace links_test;
using testing_support::MessageRecorder;
using testing_support::TempSettings;
using testing_support::TraceRecorder;

namespace {

// A reply line as a V3 head sends it: header, code, payload, line feed.
std::string V3Reply(TNodes node, uint8_t code, const std::string &payload = {}) {
  std::string line(6, '\0');
  line[0] = char((6 + payload.size()) & 0xFF);
  line[1] = char((6 + payload.size()) >> 8);
  line[2] = 1;
  line[3] = char(node);
  line[4] = 1;
  line[5] = char(code);
  return line + payload + "\n";
}

// A head command message (type 19) with its body.
TConMsg HeadCommand(TNodes node, const std::vector<uint8_t> &body) {
  TConMsg m = CommandTo(node, mtHeadCommand, kMsgHdrLen + body.size());
  std::copy(body.begin(), body.end(), m.Data() + kMsgHdrLen);
  return m;
}

struct V3Line : ::testing::Test {
  PortTableScope ports;
  MessageRecorder boxes;
  TraceRecorder traces;
  TempSettings settings;
  TBasicConExchange main;
  std::unique_ptr<CardLine> line;
  std::unique_ptr<TConQelGroup> group;
  std::unique_ptr<RecordingNode> head;

  ~V3Line() override {
    head.reset();
    group.reset();
  }
  // A V3 line at COM31 (its far end the test's, or a path given).
  void Start(const std::string &path = {}) {
    if (path.empty())
      line = std::make_unique<CardLine>(31);
    else
      TComPortMap::Instance().SetPath(31, path);
    AddCardChannel(settings.reg, "V3", 31);
    settings.reg.WriteBool("Comms\\V3", "ComV3Mode", true);
    settings.reg.WriteBool("Comms\\V3", "DynamicV3V4Mode", true);
    head = std::make_unique<RecordingNode>(&main, 2, 1);
    group = std::make_unique<TConQelGroup>(nullptr, &main, &settings.reg, nullptr, nullptr);
    group->SetActive(true);
    ASSERT_EQ(group->QelComs().size(), 1u);
    ASSERT_TRUE(Link()->V3Mode());
  }
  TConQelCom *Link() { return group->QelComs().at(0); }
  // Writes msg to the link and returns the command line it wrote.
  std::string Sent(const TConMsg &msg) {
    const size_t before = line->Read().size();
    Link()->Write(msg);
    EXPECT_TRUE(line->WaitForBytes(before + 1));
    WaitFor([&] { return !line->Read().empty() && line->Read().back() == '\n'; });
    return line->Read().substr(before);
  }
  // The head answers; waits until the link has read the line.
  void Answer(const std::string &reply) {
    const uint64_t lines = Link()->Codec().Decoder().Counters().lines;
    ASSERT_TRUE(line->SendRaw(reply));
    ASSERT_TRUE(WaitFor([&] { return Link()->Codec().Decoder().Counters().lines > lines; }));
  }
  void Ack() { Answer(V3Reply(2, 5)); }
};

} // namespace

// Every command the group writes, as the V3 command line it becomes.
TEST_F(V3Line, CommandsBecomeV3RecordsByteForByte) {
  Start();
  EXPECT_EQ(Sent(CommandTo(2, mtReBoot)), "*060001020103\n"); // the V3 address is now 2
  Ack();
  EXPECT_EQ(Sent(CommandTo(2, mtSendVersion)), "*060001020102\n");
  Ack();
  EXPECT_EQ(Sent(CommandTo(2, mtSendBBUser)), "*060001020104\n");
  Ack();
  TConMsg data = CommandTo(2, mtSendData, kMsgHdrLen + 4);
  StoreLE<uint32_t>(data.MutableBytes(), kMsgHdrLen, 0x01020304);
  EXPECT_EQ(Sent(data), "*0A000102010A04030201\n");
  Ack();

  // Parameters: record bytes 0..51 of the block; bit 7 of byte 1 and byte 3
  // = 5 choose how command 30 packs its values.
  std::vector<uint8_t> params(119);
  for (size_t i = 0; i < params.size(); ++i) params[i] = uint8_t(0x40 + i);
  params[0] = 1;
  params[1] = 0x80;
  params[3] = 5;
  std::string record = "3900010201";
  for (size_t i = 0; i < 52; ++i) record += HexOf(std::string(1, char(params[i])));
  EXPECT_EQ(Sent(HeadCommand(2, params)), "*" + record + "\n");
  Ack();
  // Command 30: bytes 1..4 from body 2, 4, 6, 8 (k = 1), bytes 5..8 from 9..12.
  EXPECT_EQ(Sent(HeadCommand(2, {30, 0, 0xA1, 0, 0xA2, 0, 0xA3, 0, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4})),
            "*0E000102010CA1A2A3A4B1B2B3B4\n");
  Ack();
  EXPECT_EQ(Sent(HeadCommand(2, {15})), "*06000102010F\n");
  Ack();
  // Aux text: its own length word, held to what the block carries.
  TConMsg aux = CommandTo(2, mtAuxData, kMsgHdrLen + 5);
  std::memcpy(aux.Data() + kMsgHdrLen,
              "\x03\x00"
              "abc",
              5);
  EXPECT_EQ(Sent(aux), "*0B00010201110300616263\n");
  Ack();
  StoreLE<uint16_t>(aux.MutableBytes(), kMsgHdrLen, 5000);
  EXPECT_EQ(Sent(aux).size(), 2u * (5 + 1 + 2 + 101) + 2);
  Ack();
}

// Replies become the messages a V4 head would send: data as long as its
// own word says (never past the line), version and aux records of fixed
// size (zeros past a short line), the user configuration with the line's
// transducer values when the head leaves them out, an alive for a Nak to
// the poll; an aux reply brings a data request with the last argument.
TEST_F(V3Line, RepliesBecomeV4Messages) {
  Start();
  auto last = [&] { return head->received.back(); };
  Sent(CommandTo(2, mtReBoot));
  Answer(V3Reply(2, 3, Bytes("21 0F 00 00 00 90 00 00 5A 5A 02")));
  EXPECT_EQ(HexFrom(last(), 10), "02 FF 01 80 02 21 0F 00 00 00 90 00 00 5A 5A 02");
  EXPECT_EQ(last().Size(), 26u);
  Sent(CommandTo(2, mtSendVersion));
  Answer(V3Reply(2, 3, Bytes("21 0F")));
  EXPECT_EQ(HexFrom(last(), 15), "21 0F 00 00 00 00 00 00 00 00 00"); // zeros where the reply ends

  Sent(CommandTo(2, mtSendBBUser));
  std::string cfg(250, '\x07');
  cfg[88] = cfg[89] = 0; // no transducer values of its own
  Answer(V3Reply(2, 8, cfg));
  EXPECT_EQ(last().Size(), 265u);
  EXPECT_EQ(last().Type(), mtBBUserData);
  EXPECT_EQ(HexFrom(last(), 15 + 80).substr(0, 3 * 22 - 1),
            "07 07 00 00 00 00 00 00 49 02 49 02 49 02 49 02 8C 00 8C 00 00 00");
  EXPECT_EQ(last()[15 + 177], 0);
  EXPECT_EQ(last()[15 + 178], 7);
  EXPECT_EQ(Link()->V3AliveFlags(), 0x40 | 0x80);

  TConMsg data = CommandTo(2, mtSendData, kMsgHdrLen + 4);
  StoreLE<uint32_t>(data.MutableBytes(), kMsgHdrLen, 77);
  Sent(data);
  Answer(V3Reply(2, 1, Bytes("08 00 01 02 03 04 05 06 07 08 09")));
  EXPECT_EQ(HexFrom(last(), 12), "02 80 02 08 00 01 02 03 04 05 06");
  Sent(data);
  Answer(V3Reply(2, 1, Bytes("F4 01 01 02 03")));
  EXPECT_EQ(HexFrom(last(), 15), "F4 01 01 02 03"); // 500 said, the reply held 5

  Sent(HeadCommand(2, {15}));
  const size_t before = line->Read().size();
  Answer(V3Reply(2, 10, "aux"));
  EXPECT_EQ(last().Size(), 118u);
  EXPECT_EQ(last().Type(), mtAuxData);
  ASSERT_TRUE(line->WaitForBytes(before + 22));
  EXPECT_EQ(line->Read().substr(before), "*0A000102010A4D000000\n");
  Ack();

  // The idle poll: a tick with no reply since the last one polls; a Nak
  // answers with an alive carrying the line's alive flags.
  const size_t count = head->received.size();
  Link()->Tick();
  Link()->Tick();
  ASSERT_TRUE(line->WaitForBytes(before + 22 + 14));
  EXPECT_EQ(line->Read().substr(before + 22), "*060001020100\n");
  Answer(V3Reply(2, 6));
  ASSERT_EQ(head->received.size(), count + 1);
  EXPECT_EQ(HexFrom(last(), 10), "02 FF 04 80 02 00 00 00 00 00 00 00 C0");
  // A line too short for a reply code answers nothing.
  Link()->Tick();
  Link()->Tick();
  line->SendRaw(Bytes("03 00 01 0A"));
  line->SendRaw(V3Reply(2, 6));
  ASSERT_TRUE(WaitFor([&] { return head->received.size() == count + 2; }));
}

// A reply is taken by its length word: a head-data reply whose samples hold
// the line feed arrives whole (its tail is not read as a reply of its own),
// a reply cut off is given up with the command, and one longer than a node
// message can hold is refused and counted.
TEST_F(V3Line, RepliesAreTakenByTheirLengthWord) {
  Start();
  TConMsg data = CommandTo(2, mtSendData, kMsgHdrLen + 4);
  auto reply = [&](const std::string &bytes) {
    const size_t count = head->received.size();
    Sent(data);
    return line->SendRaw(bytes) && WaitFor([&] { return head->received.size() > count || !Link()->V3Waiting(); });
  };
  // The tail after the first 0x0A would read as code 8, a user configuration.
  const std::string samples = Bytes("0A 00 0A 08 0A 0A 08 08");
  ASSERT_TRUE(reply(V3Reply(2, 1, samples)));
  ASSERT_EQ(head->received.size(), 1u);
  EXPECT_EQ(head->received[0].Type(), mtHeadData);
  EXPECT_EQ(HexFrom(head->received[0], 15), "0A 00 0A 08 0A 0A 08 08");
  EXPECT_FALSE(Link()->V3Waiting());

  // Half a reply, and no more: the reply time-out gives it up, and the next
  // reply is read afresh.
  Sent(data);
  const uint64_t lines = Link()->Codec().Decoder().Counters().lines;
  line->SendRaw(V3Reply(2, 1, samples).substr(0, 9)); // two lines, the reply unfinished
  ASSERT_TRUE(WaitFor([&] { return Link()->Codec().Decoder().Counters().lines == lines + 2; }));
  EXPECT_TRUE(Link()->V3Waiting());
  FireTimer(Link()->findChild<QTimer *>("V3ReplyTimer"));
  ASSERT_TRUE(reply(V3Reply(2, 6)));
  EXPECT_EQ(head->received.size(), 1u);

  // The largest head data a message holds (65520 bytes), then one byte more.
  const uint64_t bad = Link()->BadFrames();
  for (size_t n : {size_t(65521), size_t(65520)}) {
    std::string payload(n, '\x0A');
    StoreLE<uint16_t>(MutableByteSpan(reinterpret_cast<uint8_t *>(payload.data()), 2), 0, uint16_t(n));
    ASSERT_TRUE(reply(V3Reply(2, 1, payload))) << n;
  }
  EXPECT_EQ(Link()->BadFrames(), bad + 1);
  ASSERT_EQ(head->received.size(), 2u);
  EXPECT_EQ(head->received[1].Size(), 65535u);
  EXPECT_EQ(head->received[1].Len(), 65535u);
}

// One command at a time: a version request while a reply is awaited is
// dropped; parameters, command 12 and a data request wait and go in their
// order, command 12 inside the parameters. No reply within a second: the
// line gives up on the command and the head wants parameters again.
TEST_F(V3Line, PendingOrderAndTheReplyTimeOut) {
  Start();
  Sent(CommandTo(2, mtReBoot));
  const size_t mark = line->Read().size();
  Link()->Write(CommandTo(2, mtSendVersion));
  EXPECT_TRUE(traces.Contains("Send Command Failed, Waiting for Reply to cmd 3"));
  std::vector<uint8_t> params(119, 0x11);
  params[0] = 1;
  Link()->Write(HeadCommand(2, params));
  Link()->Write(HeadCommand(2, {12, 0xC1, 0xC2, 0xC3, 0xC4, 0xD1, 0xD2, 0xD3, 0xD4}));
  TConMsg data = CommandTo(2, mtSendData, kMsgHdrLen + 4);
  StoreLE<uint32_t>(data.MutableBytes(), kMsgHdrLen, 9);
  Link()->Write(data);
  EXPECT_EQ(line->Read().size(), mark);

  Ack();
  ASSERT_TRUE(line->WaitForBytes(mark + 2 * 57 + 2));
  std::vector<uint8_t> expect = params;
  std::copy_n(std::begin({0xC1, 0xC2, 0xC3, 0xC4, 0xD1, 0xD2, 0xD3, 0xD4}), 8, expect.begin() + 28);
  std::string record = "3900010201";
  for (size_t i = 0; i < 52; ++i) record += HexOf(std::string(1, char(expect[i])));
  EXPECT_EQ(line->Read().substr(mark), "*" + record + "\n");
  Ack();
  EXPECT_FALSE(Link()->V3AliveFlags() & 0x40);
  ASSERT_TRUE(line->WaitForBytes(mark + 2 * 57 + 2 + 22));
  EXPECT_EQ(line->Read().substr(mark + 2 * 57 + 2), "*0A000102010A09000000\n");

  // No reply: after a second the line gives up.
  FireTimer(Link()->findChild<QTimer *>("V3ReplyTimer"));
  EXPECT_FALSE(Link()->V3Waiting());
  EXPECT_EQ(Link()->V3AliveFlags(), 0x40);
  EXPECT_TRUE(traces.Contains("V3 TMO, No Reply to cmd 10"));
  EXPECT_EQ(Sent(CommandTo(2, mtSendVersion)), "*060001020102\n");
}

// A simulated V3 head on its own terminal comes up through the line, times
// out when it falls silent, and moves to V4 on command 32; the line follows
// 200 ms later and the head goes on as a V4 head.
TEST_F(V3Line, SimulatedHeadThroughTheSwitchToV4) {
  headsim::V3HeadSim sim(*headsim::FindHeadKind("sonar"), 2);
  ASSERT_TRUE(sim.Start()) << sim.PtyError();
  Start(sim.SlavePath());
  auto got = [&](uint8_t type) {
    return WaitFor([&] {
      for (const TConMsg &m : head->received)
        if (m.Type() == type) return true;
      return false;
    });
  };
  auto settle = [&] { ASSERT_TRUE(WaitFor([&] { return !Link()->V3Waiting(); })); };
  Link()->Write(CommandTo(2, mtReBoot));
  settle();
  Link()->Write(CommandTo(2, mtSendVersion));
  ASSERT_TRUE(got(mtVersionData));
  Link()->Write(CommandTo(2, mtSendBBUser));
  ASSERT_TRUE(got(mtBBUserData));
  std::vector<uint8_t> params(119, 0);
  params[0] = 1;
  Link()->Write(HeadCommand(2, params));
  settle();
  Link()->Write(CommandTo(2, mtSendData, kMsgHdrLen + 4));
  ASSERT_TRUE(got(mtHeadData));
  EXPECT_EQ(sim.records.size(), 5u);
  // The simulated samples hold line feeds: the data arrives whole, and
  // nothing of it as another record.
  const TConMsg &reply = head->received.back();
  ASSERT_EQ(reply.Type(), mtHeadData);
  EXPECT_EQ(GetLE<uint16_t>(reply.Bytes(), kMsgHdrLen), reply.Size() - kMsgHdrLen);
  EXPECT_EQ(reply[kMsgHdrLen + 2], 0x0A);

  sim.faults.silent = true;
  Link()->Write(CommandTo(2, mtSendVersion));
  FireTimer(Link()->findChild<QTimer *>("V3ReplyTimer"));
  EXPECT_FALSE(Link()->V3Waiting());
  sim.faults.silent = false;

  Link()->Write(HeadCommand(2, {32}));
  ASSERT_TRUE(WaitFor([&] { return sim.V4(); }));
  // The line follows 200 ms after the command went.
  ASSERT_TRUE(WaitFor([&] { return !Link()->V3Mode(); }));
  EXPECT_TRUE(Link()->Codec().Decoder().V4Mode);
  head->received.clear();
  sim.StartAlives(20);
  ASSERT_TRUE(got(mtAlive));
  Link()->Write(CommandTo(2, mtSendVersion));
  ASSERT_TRUE(got(mtVersionData));
}

// A switch of mode waits 200 ms; asked back to the mode it runs in before
// then, the line stays in it (the last request holds), and a switch asked
// twice is made once.
TEST_F(V3Line, ASwitchAskedBackBeforeItIsMadeLeavesTheLineAsItIs) {
  Start();
  auto *timer = Link()->findChild<QTimer *>("ModeTimer");
  ASSERT_NE(timer, nullptr);
  Link()->SetV3Mode(false);
  EXPECT_TRUE(timer->isActive());
  Link()->SetV3Mode(true);
  EXPECT_FALSE(timer->isActive());
  EXPECT_TRUE(Link()->V3Mode());
  Link()->SetV3Mode(false);
  Link()->SetV3Mode(false);
  FireTimer(timer);
  EXPECT_FALSE(Link()->V3Mode());
  EXPECT_FALSE(timer->isActive());
  EXPECT_TRUE(Link()->Codec().ComPort().IsOpen());
}
