// One serial interface-card line over a real pseudo-terminal: which frames
// become messages and where they go, proxies, frames too short to hold a
// header, the reboot sweep when the line closes, the attitude sensor at
// node 76 and waking a responder behind a proxy modem.
#include "QelLineSupport.h"

#include <gtest/gtest.h>

using namespace links_test;
using testing_support::FakeClock;
using testing_support::MessageRecorder;
using testing_support::TempSettings;
using testing_support::ToHex;

namespace {

struct OneLine : ::testing::Test {
  PortTableScope ports;
  MessageRecorder boxes;
  TempSettings settings;
  TBasicConExchange main;
  CardLine line{11};
  std::unique_ptr<TConQelGroup> group;
  std::vector<std::unique_ptr<RecordingNode>> heads;

  ~OneLine() override {
    heads.clear();
    group.reset();
  }
  void Start(uint8_t baud = 12, uint8_t type = 0) {
    AddCardChannel(settings.reg, "L", 11, baud, type);
    group = std::make_unique<TConQelGroup>(nullptr, &main, &settings.reg, nullptr, nullptr);
    group->SetActive(true);
    ASSERT_EQ(group->QelComs().size(), 1u);
    ASSERT_TRUE(Link()->Codec().ComPort().IsOpen());
  }
  TConQelCom *Link() { return group->QelComs().at(0); }
  RecordingNode &Head(TNodes nd) {
    heads.push_back(std::make_unique<RecordingNode>(&main, nd, 1));
    return *heads.back();
  }
  // Sends a frame and waits until the line has taken it in.
  void Deliver(std::string_view bytes) {
    const uint64_t before = Link()->Codec().Decoder().Counters().frames;
    line.SendRaw(bytes);
    ASSERT_TRUE(WaitFor([&] { return Link()->Codec().Decoder().Counters().frames > before; }));
  }
};

const std::vector<uint8_t> kAliveBody{0, 0, 0, 0, 0, 0, 0, 0x80};

} // namespace

// Frames to the link side are delivered at their source; frames between
// heads only with a proxy setting; a proxy's frame for the head behind it
// (node byte 85) is delivered as from 85, and commands to 85 go to the proxy.
TEST_F(OneLine, WhichFramesAreDeliveredAndWhere) {
  Start();
  RecordingNode &h20 = Head(20);
  RecordingNode &h7 = Head(7);
  RecordingNode &h85 = Head(85);
  Deliver(Frame(HeadMsg(20, nodes::Link, mtAlive, kAliveBody)));
  Deliver(Frame(HeadMsg(20, 7, mtAlive, kAliveBody)));
  Deliver(Frame(HeadMsg(20, 254, mtAlive, kAliveBody)));
  EXPECT_EQ(h20.received.size(), 2u);
  EXPECT_TRUE(h7.received.empty());
  Link()->SetProxyHead(true);
  Deliver(Frame(HeadMsg(20, 7, mtAlive, kAliveBody)));
  EXPECT_EQ(h20.received.size(), 3u);
  Link()->SetProxyHead(false);
  Link()->SetProxyQel(true);
  Deliver(Frame(HeadMsg(20, 7, mtAlive, kAliveBody)));
  EXPECT_EQ(h7.received.size(), 1u);
  Link()->SetProxyQel(false);

  const TConMsg relayed = HeadMsg(40, nodes::Link, mtAlive, std::vector<uint8_t>(11), 85);
  Deliver(Frame(relayed));
  ASSERT_EQ(h85.received.size(), 1u);
  EXPECT_EQ(h85.received[0].Src(), 85);
  EXPECT_EQ(HexFrom(h85.received[0], kMsgOffDest), HexFrom(relayed, kMsgOffDest));
  EXPECT_TRUE(Link()->Seen(40));
  EXPECT_FALSE(Link()->Seen(85));

  const TConMsg ping = CommandTo(85, mtResponderPing);
  main.Send(&h85, nodes::Link, ping, false);
  TConMsg expect = ping;
  expect.SetDest(40);
  ASSERT_TRUE(line.WaitForBytes(Frame(expect).size()));
  EXPECT_EQ(line.in, Frame(expect));
}

// A proxy's remap of a head lasts while the head is relayed: when the head
// talks directly on the line, its commands go to it directly again. A relayed
// frame for a head that another line serves is dropped: it neither reaches
// the head's nodes nor takes its route or remaps its commands.
TEST_F(OneLine, RemapsEndWhenTheHeadTalksDirectlyAndTakeNoOtherLinesHead) {
  CardLine other(12);
  AddCardChannel(settings.reg, "M", 12);
  AddCardChannel(settings.reg, "L", 11);
  group = std::make_unique<TConQelGroup>(nullptr, &main, &settings.reg, nullptr, nullptr);
  group->SetActive(true);
  ASSERT_EQ(group->QelComs().size(), 2u);
  TConQelCom *l11 = nullptr, *l12 = nullptr;
  for (TConQelCom *c : group->QelComs()) (c->PortNumber() == 11 ? l11 : l12) = c;
  ASSERT_TRUE(l11 && l12);
  RecordingNode &h30 = Head(30);
  RecordingNode &h31 = Head(31);
  auto deliver = [&](CardLine &to, TConQelCom *link, const TConMsg &m) {
    const uint64_t before = link->Codec().Decoder().Counters().frames;
    to.Send(m);
    ASSERT_TRUE(WaitFor([&] { return link->Codec().Decoder().Counters().frames > before; }));
  };
  // 31 behind proxy 40 on line 11, then talking directly.
  deliver(line, l11, HeadMsg(40, nodes::Link, mtAlive, kAliveBody, 31));
  EXPECT_EQ(l11->NodeRemap(31), 40);
  deliver(line, l11, HeadMsg(31, nodes::Link, mtAlive, kAliveBody));
  EXPECT_EQ(l11->NodeRemap(31), 0);
  EXPECT_EQ(h31.received.size(), 2u);
  const size_t written = line.Read().size();
  main.Send(&h31, nodes::Link, CommandTo(31, mtSendVersion), false);
  ASSERT_TRUE(line.WaitForBytes(written + 1));
  EXPECT_EQ(uint8_t(line.Read()[written + 8]), 31); // the frame's destination byte

  // 30 lives on line 12; line 11 relays "30" through proxy 40.
  deliver(other, l12, HeadMsg(30, nodes::Link, mtAlive, kAliveBody));
  ASSERT_EQ(group->GetNodeLink(30), l12);
  deliver(line, l11, HeadMsg(40, nodes::Link, mtAlive, kAliveBody, 30));
  EXPECT_EQ(l11->RefusedFrames(), 1u);
  EXPECT_EQ(l11->NodeRemap(30), 0);
  EXPECT_EQ(group->GetNodeLink(30), l12);
  EXPECT_EQ(h30.received.size(), 1u);
}

// Frames of 6 and 7 bytes would put a node byte that is not there into the
// message; they are dropped and counted, as are frames from 255 and frames
// whose length word disagrees (which the decoder never hands on), and frames
// that would be delivered at 0 or 255.
TEST_F(OneLine, FramesTooShortForAHeaderAreDropped) {
  Start();
  RecordingNode &h20 = Head(20);
  // L = 6: length, source 20, destination 255, count, type; L = 7 adds the sequence.
  Deliver(std::string("@0006\x06\x00\x14\xFF\x00\x04\n", 12));
  Deliver(std::string("@0007\x07\x00\x14\xFF\x00\x04\x80\n", 13));
  Deliver(std::string("@0005\x05\x00\x14\xFF\x00\n", 11));
  Deliver(Frame(HeadMsg(255, nodes::Link, mtAlive, kAliveBody)));
  // Relayed as from the link side or from every address; from address 0.
  Deliver(Frame(HeadMsg(20, 16, mtLanStatus, kAliveBody, 255)));
  TConMsg forAll = HeadMsg(20, nodes::Link, mtAlive, kAliveBody);
  forAll.SetNode(0);
  Deliver(Frame(forAll));
  Deliver(Frame(HeadMsg(0, nodes::Link, mtAlive, kAliveBody)));
  EXPECT_TRUE(h20.received.empty());
  EXPECT_EQ(Link()->BadFrames(), 5u);
  // The smallest whole frame: L = 8, no body.
  Deliver(std::string("@0008\x08\x00\x14\xFF\x03\x04\x80\x14\n", 14));
  ASSERT_EQ(h20.received.size(), 1u);
  EXPECT_EQ(h20.received[0].Size(), 15u);
  EXPECT_EQ(h20.received[0].Node(), 20);
}

// Switching off a line on a hub's main port reboots every head heard since
// the port opened, but the hub itself (90); on another port one reboot goes
// to every node.
TEST_F(OneLine, ClosingRebootsTheHeadsHeard) {
  Start(12, 7);
  Deliver(Frame(HeadMsg(30, nodes::Link, mtAlive, kAliveBody)));
  Deliver(Frame(HeadMsg(90, nodes::Link, mtAlive, kAliveBody)));
  Deliver(Frame(HeadMsg(20, nodes::Link, mtAlive, kAliveBody)));
  Link()->SetActive(false);
  ASSERT_TRUE(line.WaitForBytes(2 * 14));
  // 15-byte reboots (type 16, source 255) to 20, then 30.
  EXPECT_EQ(line.in, std::string("@0008\x08\x00\xFF\x14\x03\x10\x80\x14\n"
                                 "@0008\x08\x00\xFF\x1E\x03\x10\x80\x1E\n",
                                 28));
}

TEST_F(OneLine, ClosingAnotherPortRebootsEveryNodeOnce) {
  Start(12, 0);
  Deliver(Frame(HeadMsg(30, nodes::Link, mtAlive, kAliveBody)));
  Link()->SetActive(false);
  ASSERT_TRUE(line.WaitForBytes(14));
  EXPECT_EQ(line.in, std::string("@0008\x08\x00\xFF\x00\x03\x10\x80\x00\n", 14));
}

// At 57600 baud the line also carries an attitude sensor, presented as a
// head at node 76: its sentences become generic data once its head node
// asked for data, it answers version and configuration requests itself and
// sends alives while it talks.
TEST_F(OneLine, AttitudeSensorAt57600IsAHeadAtNode76) {
  FakeClock clock;
  Start(11);
  RecordingNode &h76 = Head(76);
  const std::string sentence = "$PRATT,1.5,-0.3\r\n";
  line.SendRaw(sentence);
  ASSERT_TRUE(WaitFor([&] { return Link()->SensorActive(); }));
  EXPECT_TRUE(h76.received.empty()); // parameters still wanted: nothing passed on

  main.Send(&h76, nodes::Link, CommandTo(76, mtSendData, 19), false);
  EXPECT_EQ(Link()->SensorAliveFlags(), 0x00);
  line.SendRaw(sentence);
  ASSERT_TRUE(WaitFor([&] { return h76.received.size() == 1; }));
  // length 36, 76 -> 255, type 36, seq 0x80, node 76, data length 17, type 6.
  EXPECT_EQ(HexFrom(h76.received[0], kMsgOffSrc).substr(0, 26), "4C FF 24 80 4C 11 00 06 00");
  EXPECT_EQ(std::string(h76.received[0].Data() + 19, h76.received[0].Data() + h76.received[0].Size()), sentence);

  main.Send(&h76, nodes::Link, CommandTo(76, mtSendVersion), false);
  ASSERT_EQ(h76.received.size(), 2u);
  EXPECT_EQ(h76.received[1].Len(), 26);
  // Board type 15, changed by command; program byte 0; node 76.
  EXPECT_EQ(HexFrom(h76.received[1], kMsgOffSrc), "4C FF 01 80 4C 00 1F 00 00 00 00 00 00 00 00 4C");
  main.Send(&h76, nodes::Link, CommandTo(76, mtSendBBUser), false);
  ASSERT_EQ(h76.received.size(), 3u);
  EXPECT_EQ(h76.received[2].Len(), 265);
  EXPECT_EQ(h76.received[2][kMsgHdrLen + 46], 42);
  EXPECT_EQ(Link()->SensorAliveFlags(), 0x80);
  // Nothing went out on the line.
  line.Read();
  EXPECT_TRUE(line.in.empty());

  // Generic data of the compass kind goes to the sensor as it stands, never
  // more than the message holds, whatever its length word says; another
  // kind is not for it.
  auto generic = [&](uint16_t type, uint16_t claimed, const std::string &text) {
    TConMsg m = CommandTo(76, mtGenericData, 19 + text.size());
    StoreLE(m.MutableBytes(), 15, claimed);
    StoreLE(m.MutableBytes(), 17, type);
    std::copy(text.begin(), text.end(), m.Data() + 19);
    main.Send(&h76, nodes::Link, m, false);
  };
  generic(6, 500, "ABC");
  generic(6, 2, "XYZ");
  generic(7, 3, "no!");
  ASSERT_TRUE(line.WaitForBytes(5));
  EXPECT_EQ(line.in, "ABCXY");
  line.in.clear();

  // A reboot wants parameters again; the alive timer then reports every
  // second after the first.
  main.Send(&h76, nodes::Link, CommandTo(76, mtReBoot), false);
  EXPECT_EQ(Link()->SensorAliveFlags(), 0x40);
  line.SendRaw(sentence);
  ASSERT_TRUE(WaitFor([&] { return Link()->Codec().Decoder().Counters().sentences == 3; }));
  auto *aliveTimer = Link()->findChild<QTimer *>("SensorAliveTimer");
  ASSERT_TRUE(aliveTimer->isActive());
  // Every command to the sensor starts the count again.
  main.Send(&h76, nodes::Link, CommandTo(76, mtSendVersion), false);
  ASSERT_EQ(h76.received.size(), 4u);
  FireTimer(aliveTimer);
  EXPECT_EQ(h76.received.size(), 4u);
  FireTimer(aliveTimer);
  ASSERT_EQ(h76.received.size(), 5u);
  EXPECT_EQ(h76.received[4].Type(), mtAlive);
  EXPECT_EQ(h76.received[4].Len(), 23);
  EXPECT_EQ(h76.received[4][kMsgHdrLen + 5], 76);
  EXPECT_EQ(h76.received[4][kMsgHdrLen + 7], 0x40);
  // Six silent seconds and the sensor is gone.
  auto *activeTimer = Link()->findChild<QTimer *>("SensorActiveTimer");
  for (int i = 0; i < 6; ++i) FireTimer(activeTimer);
  EXPECT_FALSE(Link()->SensorActive());
}

// Waking a responder behind a proxy modem on a 9600-baud line: "%V4" at
// 9600, then 57600 until six seconds after the responder last talked.
TEST_F(OneLine, RebootModemWakesTheResponderAndTheRateComesBack) {
  Start(6);
  RecordingNode &h85 = Head(85);
  main.Send(&h85, nodes::Link, CommandTo(85, mtRebootModem), false);
  ASSERT_TRUE(line.WaitForBytes(4));
  EXPECT_EQ(line.in, "%V4\n");
  EXPECT_EQ(Link()->Codec().BaudRate(), br57600);
  ASSERT_TRUE(Link()->Codec().ComPort().IsOpen());

  Deliver(Frame(HeadMsg(85, nodes::Link, mtAlive, std::vector<uint8_t>(11))));
  EXPECT_TRUE(Link()->ResponderSeen());
  auto *timer = Link()->findChild<QTimer *>("ResponderTimer");
  for (int i = 0; i < 5; ++i) FireTimer(timer);
  EXPECT_EQ(Link()->Codec().BaudRate(), br57600);
  FireTimer(timer);
  EXPECT_EQ(Link()->Codec().BaudRate(), br9600);
  EXPECT_FALSE(Link()->ResponderSeen());
  EXPECT_FALSE(timer->isActive());
}
