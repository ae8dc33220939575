// The multibeam link in the link group, on the test stand-in of the
// multibeam library: activation and tear-down, the head side of the head
// protocol (status, alive, version and configuration replies), the head
// nodes' commands as library calls, pings turned into node messages byte
// for byte, and the ping schedule.
#include "links/ConQelTalmira.h"
#include "MultibeamTestSupport.h"
#include "TestNodes.h"
#include "TestSettings.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "links/QelLinks.h"
#include "platform/HostNames.h"
#include "platform/Paths.h"

#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace mb_test;
namespace uc = talmira::uc;
namespace sp = talmira::sp;
namespace tp = talmira::tp;
namespace hc = talmira::hc;
using testing_support::FakeClock;
using testing_support::Hex;
using testing_support::RecordingNode;
using testing_support::TempSettings;
using testing_support::ToHex;

namespace {

std::string BodyHex(const TConMsg &m, size_t from = kMsgHdrLen, size_t n = SIZE_MAX) {
  const size_t end = std::min(m.Size(), n == SIZE_MAX ? m.Size() : from + n);
  return ToHex(std::vector<uint8_t>(m.Data() + from, m.Data() + end));
}

struct TalmiraLink : ::testing::Test {
  TempSettings settings;
  FakeClock clock;
  TConGlobals globals;
  FakeLibrary fake;
  TBasicConExchange main;
  TQelLinks links{{}, std::make_unique<TMultibeamLibrary>(FakeLibraryPath())};
  std::unique_ptr<TConQelGroup> group;
  TConQelTalmira *node = nullptr;
  std::unique_ptr<RecordingNode> head, head101;

  TalmiraLink() { clock.SetLocal(45000.5); }
  ~TalmiraLink() override {
    head.reset();
    head101.reset();
    group.reset();
  }
  void Start() {
    ASSERT_TRUE(fake.state);
    head = std::make_unique<RecordingNode>(&main, 100, 1);
    head101 = std::make_unique<RecordingNode>(&main, 101, 1);
    group = std::make_unique<TConQelGroup>(nullptr, &main, &settings.reg, nullptr, nullptr, &links);
    node = static_cast<TConQelTalmira *>(group->FixedLink(TQelFixedLink::Multibeam));
    ASSERT_NE(node, nullptr);
    group->SetActive(true);
  }
  // A status as the library hands it over, then the hand-over to the node.
  void Status(const std::vector<uint8_t> &s) {
    fake.Deliver(QYN_MSG_STATUS, int(s.size()), s.data());
    QCoreApplication::processEvents();
  }
  // A sonar's first two statuses: the first gives it a record, the second
  // its firmware, frequency and first alive.
  void Hello(uint16_t id, uint8_t model, uint16_t firmware = 0x2004) {
    Status(StatusBlock(id, model, 2, firmware));
    Status(StatusBlock(id, model, 2, firmware));
  }
  // A head command to the link side, from the head at nd.
  void Command(TNodes nd, uint8_t type, const std::vector<uint8_t> &body = {}) {
    TConMsg m(kMsgHdrLen + body.size());
    InitMsg(nd, m, uint16_t(m.Size()));
    InitMsgType(nd, m, type);
    std::copy(body.begin(), body.end(), m.Data() + kMsgHdrLen);
    (nd == 100 ? head : head101)->SendTo(nodes::Link, m);
  }
  // A sonar at node 100, configured, its data asked for.
  void BringUp(uint16_t id = 7, uint8_t model = 2) {
    Start();
    Hello(id, model);
    Command(100, mtSendVersion);
    Command(100, mtSendBBUser);
    Command(100, mtSendData);
    head->received.clear();
    fake.Calls();
  }
  // A ping of lines as the library delivers it: the header's line count,
  // and the lines up to the flagged one (all when none is).
  void Ping(uint16_t id, uint8_t ping, int lines, int samples, int flagged = -1) {
    const auto h = PingHeader(id, ping, 0, uint16_t(lines), uint16_t(samples));
    fake.Deliver(QYN_MSG_PING_HEAD, int(h.size()), h.data());
    for (int n = 0; n < (flagged >= 0 ? flagged + 1 : lines); ++n) {
      const auto b = LineBlock(id, ping, uint16_t(n), n == flagged ? 0x40 : 0, size_t(samples));
      fake.Deliver(QYN_MSG_PING_LINE, samples, b.data());
    }
    QCoreApplication::processEvents();
  }
  // The heads at 100 and 101 take their sonars up: version, configuration,
  // data asked for and a first command (a gain) that sets each sonar up.
  void ConfigureBothHeads() {
    std::vector<uint8_t> gain(1 + 16, 0);
    gain[0] = 30;
    for (TNodes nd : {TNodes(100), TNodes(101)}) {
      Command(nd, mtSendVersion);
      Command(nd, mtSendBBUser);
      Command(nd, mtSendData);
      Command(nd, mtHeadCommand, gain);
    }
  }
  std::vector<TConMsg> OfType(RecordingNode &h, uint8_t type) {
    std::vector<TConMsg> out;
    for (const TConMsg &m : h.received)
      if (m.Type() == type) out.push_back(m);
    return out;
  }
};

} // namespace

// On: the library is loaded, the network started in the program's software
// mode and the handler registered. Off: the network stops and the handler
// goes first, whether or not a sonar ever spoke. Disabled: the library is
// never loaded.
TEST_F(TalmiraLink, StartsAndStopsTheNetwork) {
  Start();
  EXPECT_TRUE(node->Active());
  EXPECT_EQ(fake.Calls(),
            (std::vector<std::string>{"QYN_SetTalmiraNetworkPorts(52900,52901,52902,52903)",
                                      "QYN_SetRealTimeReceive(1)", "QYN_StartTalmiraNetworkWithResult(0)",
                                      "QYN_SetTalmiraSoftwareMode(\"YubC\")", "QYN_SetSizedHandlerFunction(1)"}));
  group->SetActive(false);
  EXPECT_FALSE(node->Active());
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"QYN_StopTalmiraNetwork()", "QYN_SetSizedHandlerFunction(0)"}));
  EXPECT_FALSE(node->Frames().Installed());
}

TEST_F(TalmiraLink, DisabledNodeNeverLoadsTheLibrary) {
  settings.reg.WriteBool("System", "TalmiraEnabled", false);
  Start();
  EXPECT_FALSE(node->Active());
  EXPECT_FALSE(links.MultibeamLibrary().Loaded());
  EXPECT_TRUE(fake.Calls().empty());
}

// A sonar's first status gives it a record; each later status becomes an
// alive reply and a status reply from the sonar's node; the alive carries
// the milliseconds of the day and the state byte.
TEST_F(TalmiraLink, StatusBecomesStatusAndAliveReplies) {
  Start();
  const auto s = StatusBlock(7, 2);
  Status(s);
  ASSERT_EQ(head->received.size(), 1u) << "a new sonar: its record, and the status reply";
  head->received.clear();
  Status(s);
  ASSERT_EQ(head->received.size(), 2u);
  const TConMsg &alive = head->received[0];
  EXPECT_EQ(alive.Type(), mtAlive);
  EXPECT_EQ(alive.Size(), 23u);
  EXPECT_EQ(alive.Src(), 100);
  EXPECT_EQ(alive.Node(), 100);
  // Noon: 43,200,000 ms; state 64 (reset, parameters wanted).
  EXPECT_EQ(BodyHex(alive), ToHex(Hex("00 00 2E 93 02 00 00 40")));
  const TConMsg &status = head->received[1];
  EXPECT_EQ(status.Type(), mtTalmiraStatus);
  EXPECT_EQ(status.Size(), 127u);
  EXPECT_EQ(BodyHex(status), ToHex(s));
  EXPECT_EQ(node->Record(0).SonarId, 7u);
  EXPECT_EQ(node->Record(0).Frequency, 620000u);
  EXPECT_EQ(group->GetNodeLink(100), node) << "the link group learns the route";
  // A status naming no sonar is not processed.
  Status(StatusBlock(0, 2));
  EXPECT_EQ(head->received.size(), 2u);
  // Nor one that is not a status.
  auto bad = StatusBlock(7, 2);
  bad[0] = '#';
  Status(bad);
  EXPECT_EQ(head->received.size(), 2u);
}

// A model-33 sonar: a status of kind 1 only keeps its selection word; one
// of kind 2 is the sonar's own and carries that word in its reply.
TEST_F(TalmiraLink, YubClassStatusKinds) {
  Start();
  Status(StatusBlock(7, 33, 2));
  head->received.clear();
  Status(StatusBlock(7, 33, 1, 0x1234));
  EXPECT_TRUE(head->received.empty());
  EXPECT_EQ(node->Record(0).SelWord, 0x1234);
  Status(StatusBlock(7, 33, 2));
  ASSERT_EQ(head->received.size(), 2u);
  EXPECT_EQ(GetLE<uint16_t>(head->received[1].Bytes(), kMsgHdrLen + 110), 0x1234);
  EXPECT_EQ(node->Record(0).HeadCfg[hc::HeadType], 38);
}

// A sonar sending its data to another computer is let go and reported as in
// use; a later status naming no destination takes it back.
TEST_F(TalmiraLink, SonarStreamingElsewhereIsLetGo) {
  Start();
  auto s = StatusBlock(7, 2);
  const std::vector<std::string> mine = platform::LocalIPv4Addresses();
  ASSERT_FALSE(mine.empty());
  uint32_t word = 0;
  for (const char *p = mine.front().c_str(); *p;) {
    word = (word << 8) | uint32_t(std::strtoul(p, const_cast<char **>(&p), 10));
    if (*p == '.') ++p;
  }
  StoreLE(MutableByteSpan(s), 20, word);
  Status(s);
  EXPECT_FALSE(node->Record(0).OwnedElsewhere) << "this computer's address";
  StoreLE(MutableByteSpan(s), 20, uint32_t(0x0A000063));
  fake.Calls();
  head->received.clear();
  Status(s);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"QYNX_DeleteSonarID(7)"}));
  EXPECT_TRUE(node->Record(0).OwnedElsewhere);
  const auto replies = OfType(*head, mtTalmiraStatus);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(GetLE<uint16_t>(replies[0].Bytes(), kMsgHdrLen + 24) & 0x8000, 0x8000);
  StoreLE(MutableByteSpan(s), 20, uint32_t(0));
  Status(s);
  EXPECT_FALSE(node->Record(0).OwnedElsewhere);
  EXPECT_EQ(node->Record(0).SonarId, 7u);
}

// A sonar no head node takes up moves on: five alive replies without the
// configured bit, then the sixth comes from the next free node, and it
// stays there.
TEST_F(TalmiraLink, UnconfiguredSonarMovesToTheNextNode) {
  Start();
  for (int i = 0; i < 6; ++i) Status(StatusBlock(7, 2));
  EXPECT_EQ(OfType(*head, mtAlive).size(), 5u);
  EXPECT_TRUE(OfType(*head101, mtAlive).empty());
  for (int i = 0; i < 11; ++i) Status(StatusBlock(7, 2));
  EXPECT_EQ(OfType(*head, mtAlive).size(), 5u);
  EXPECT_EQ(OfType(*head101, mtAlive).size(), 11u);
  EXPECT_EQ(node->Record(1).SonarId, 7u);
  EXPECT_EQ(node->Record(0).SonarId, 0u);
}

// Version and configuration requests are answered from the node's records;
// the configuration carries the head type of the sonar's model, its id and
// frequency, and the configured bit then shows in the alives. A sonar whose
// record was never stored is reached where it says it is.
TEST_F(TalmiraLink, VersionAndConfigurationReplies) {
  Start();
  auto s = StatusBlock(7, 2);
  const uint8_t address[] = {127, 0, 0, 2}, mask[] = {255, 255, 255, 0};
  std::copy(address, address + 4, s.begin() + 16);
  std::copy(mask, mask + 4, s.begin() + 58);
  Status(s);
  Status(s);
  head->received.clear();
  fake.Calls();
  Command(100, mtSendVersion);
  ASSERT_EQ(head->received.size(), 1u);
  EXPECT_EQ(head->received[0].Type(), mtVersionData);
  EXPECT_EQ(BodyHex(head->received[0]), ToHex(Hex("04 1F 00 00 00 00 00 00 00 00 64")));
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"QYNX_UseAltSonarIPAddress(7,127,0,0,2,255,255,255,0)",
                                                    "QYNX_TxToAltIPAddress(7,1)"}));

  Command(100, mtSendBBUser);
  ASSERT_EQ(head->received.size(), 2u);
  const TConMsg &cfg = head->received[1];
  EXPECT_EQ(cfg.Type(), mtBBUserData);
  EXPECT_EQ(cfg.Size(), 265u);
  const ByteSpan u = cfg.Body();
  EXPECT_EQ(u[uc::HeadType], 34);
  EXPECT_EQ(GetLE<uint16_t>(u, uc::SonarId), 7);
  EXPECT_EQ(GetLE<uint32_t>(u, uc::Frequency), 620000u);
  EXPECT_EQ(GetLE<uint16_t>(u, uc::Magic), 0x1234);
  EXPECT_EQ(fake.Calls(),
            (std::vector<std::string>{"QYNX_SetNetworkConfigToDefaults(7)", "QYNX_SetNetworkRS232BaudRate(7,9600)",
                                      "QYNX_SetNetworkRS232Routing(7,0,0)", "QYNX_SendTalmiraNetworkConfig(7)"}));
  std::array<uint8_t, uc::Size> stored{};
  EXPECT_EQ(settings.reg.ReadBinary("Heads\\Talmira 100", "BBUser", stored.data(), stored.size()), uc::Size);
  EXPECT_EQ(stored[uc::HeadType], 34);
  Status(StatusBlock(7, 2));
  EXPECT_EQ(OfType(*head, mtAlive).back()[kMsgHdrLen + 7], 0xC0);
}

// The head type of each model, in the configuration reply.
TEST_F(TalmiraLink, ConfigurationHeadTypeByModel) {
  Start();
  for (auto [model, headType] : std::vector<std::pair<uint8_t, uint8_t>>{{31, 43}, {30, 41}, {33, 38}, {2, 34}}) {
    Status(StatusBlock(7, model));
    head->received.clear();
    Command(100, mtSendBBUser);
    const auto replies = OfType(*head, mtBBUserData);
    ASSERT_EQ(replies.size(), 1u) << int(model);
    EXPECT_EQ(replies[0][kMsgHdrLen + uc::HeadType], headType) << int(model);
  }
}

// Readdressing: a wanted address equal to the one in use is answered at
// once; with the request set and another wanted address the sonar is
// programmed, rebooted five seconds later, and no version reply goes out.
TEST_F(TalmiraLink, VersionRequestReaddressesTheSonar) {
  std::array<uint8_t, uc::Size> cfg{};
  const uint8_t wanted[] = {192, 168, 3, 20, 255, 255, 255, 0};
  std::copy(wanted, wanted + 8, cfg.begin() + uc::AltAddress);
  settings.reg.WriteBinary("Heads\\Talmira 100", "BBUser", cfg.data(), cfg.size());
  Start();
  auto s = StatusBlock(7, 2);
  std::copy(wanted, wanted + 4, s.begin() + 16);
  std::copy(wanted + 4, wanted + 8, s.begin() + 58);
  Status(s);
  head->received.clear();
  fake.Calls();
  Command(100, mtSendVersion);
  EXPECT_EQ(OfType(*head, mtVersionData).size(), 1u);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"QYNX_UseAltSonarIPAddress(7,192,168,3,20,255,255,255,0)",
                                                    "QYNX_TxToAltIPAddress(7,1)"}));

  s[19] = 99; // the sonar uses another address now
  Status(s);
  settings.reg.WriteBool("Heads\\Talmira 100", "TalmiraProgReq", true);
  head->received.clear();
  fake.Calls();
  Command(100, mtSendVersion);
  EXPECT_TRUE(OfType(*head, mtVersionData).empty());
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"QYNX_UseAltSonarIPAddress(7,192,168,3,99,255,255,255,0)",
                                                    "QYNX_TxToAltIPAddress(7,1)",
                                                    "QYNX_SetAltSonarIPAddress(7,192,168,3,20,255,255,255)"}));
  EXPECT_FALSE(settings.reg.ReadBool("Heads\\Talmira 100", "TalmiraProgReq", true));
  auto *reboot = node->findChild<QTimer *>("ReaddressTimer");
  ASSERT_NE(reboot, nullptr);
  EXPECT_EQ(reboot->interval(), 5000);
  Fire(reboot);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"QYNX_RebootSonar(7)"}));
}

// The first command of a Yub-class head sets the sonar up (head type, run
// mode, quality, automatic configuration) and is then applied once more;
// later commands are applied once.
TEST_F(TalmiraLink, FirstCommandSetsTheSonarUp) {
  BringUp(7, 33);
  std::vector<uint8_t> gain(1 + 16, 0);
  gain[0] = 30;
  StoreLE(MutableByteSpan(gain), 5, uint32_t(105)); // gain byte 105: 50 %
  Command(100, mtHeadCommand, gain);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{
                              "QYNX_AutoPingConfig(7,0.00,50,0.00)", "QYNX_SetHeadType(7,33)", "QYNX_SetRunMode(7,0,0)",
                              "QYNX_SetVelocimeterMode(7,0,0)", "QYNX_SetTalmiraYubQuality(7,5)",
                              "QYNX_SetFilterBank(7,0)", "QYNX_SetAutoGain(7,0,0)",
                              "QYNX_AutoPingConfig(7,0.00,50,0.00)", "QYNX_AutoPingConfig(7,0.00,50,0.00)"}));
  EXPECT_EQ(node->Record(0).Gain, 50);
  EXPECT_EQ(node->AliveState(0) & 0x40, 0);
  Command(100, mtHeadCommand, gain);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"QYNX_AutoPingConfig(7,0.00,50,0.00)"}));
}

// Two sonars: what the operator sets for one (start range, focus mode,
// transmit-delay flag, automatic gain, filter bank) goes to that one by its
// identifier, never to the library's first sonar; the other's automatic
// configuration gives it nothing of them; a sonar set up afresh (a reboot,
// the network restarted) takes all of it again, the filter bank before the
// automatic configuration and the rest after it.
TEST_F(TalmiraLink, EachSonarTakesOnlyItsOwnSettings) {
  Start();
  Hello(7, 2);
  Hello(8, 2);
  ASSERT_EQ(node->IndexOfSonar(7), 0);
  ASSERT_EQ(node->IndexOfSonar(8), 1);
  ConfigureBothHeads();
  std::vector<uint8_t> gain(1 + 16, 0);
  gain[0] = 30;
  fake.Calls();

  std::vector<uint8_t> params(1 + tp::Size, 0);
  params[0] = 33;
  MutableByteSpan p(params);
  StoreLE(p, 1 + tp::SonarId, uint32_t(8));
  StoreLE(p, 1 + tp::PeriodCode, uint8_t(2));
  StoreLE(p, 1 + tp::Beams, uint32_t(256));
  StoreLE(p, 1 + tp::StartRange, uint16_t(50));
  p[1 + tp::Focus] = 2;
  p[1 + tp::Tdb] = 1;
  p[1 + tp::AutoGain] = 1;
  p[1 + tp::GainLevel] = 7;
  p[1 + tp::FilterBank] = 1;
  Command(101, mtHeadCommand, params);
  const std::vector<std::string> given = fake.Calls();
  for (const char *call : {"QYNX_SetStartRange(8,625)", "QYNX_SetExtModeFocusMode(8,2)", "QYNX_SetExtModeTDBFlag(8,1)",
                           "QYNX_SetAutoGain(8,1,7)", "QYNX_SetFilterBank(8,-32768)"})
    EXPECT_NE(std::find(given.begin(), given.end(), call), given.end()) << call;
  for (const std::string &call : given) {
    EXPECT_EQ(call.rfind("QYN_", 0), std::string::npos) << call;
    EXPECT_EQ(call.find("(7,"), std::string::npos) << call;
  }

  Command(100, mtHeadCommand, gain);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"QYNX_AutoPingConfig(7,0.00,0,0.00)"}));

  Command(101, mtReBoot);
  Command(101, mtSendBBUser);
  fake.Calls();
  Command(101, mtHeadCommand, gain);
  const std::vector<std::string> afresh = fake.Calls();
  // The last place of a call; -1 when it was not made.
  auto last = [&](const std::string &call) {
    const auto it = std::find(afresh.rbegin(), afresh.rend(), call);
    return it == afresh.rend() ? std::ptrdiff_t(-1) : std::ptrdiff_t(afresh.rend() - it - 1);
  };
  const std::ptrdiff_t autoConfig = last("QYNX_AutoPingConfig(8,0.00,0,0.00)");
  ASSERT_GE(autoConfig, 0);
  EXPECT_GE(last("QYNX_SetAutoGain(8,1,7)"), 0);
  const std::ptrdiff_t bank = last("QYNX_SetFilterBank(8,-32768)");
  EXPECT_GE(bank, 0);
  EXPECT_LT(bank, autoConfig);
  for (const char *call : {"QYNX_SetStartRange(8,625)", "QYNX_SetExtModeFocusMode(8,2)", "QYNX_SetExtModeTDBFlag(8,1)"})
    EXPECT_GT(last(call), autoConfig) << call;
  for (const std::string &call : afresh) EXPECT_EQ(call.find("(7,"), std::string::npos) << call;
}

// A configuration asked again after the head handed its parameters over (the
// late answer to a request the head repeated while it waited) holds the
// pings until the head's next command, and the alive asks for that command.
TEST_F(TalmiraLink, AConfigurationAskedAgainAsksForTheParametersAgain) {
  BringUp(7, 33);
  std::vector<uint8_t> params(1 + tp::Size, 0);
  params[0] = 33;
  StoreLE(MutableByteSpan(params), 1 + tp::SonarId, uint32_t(7));
  Command(100, mtHeadCommand, params);
  Status(StatusBlock(7, 33));
  EXPECT_EQ(OfType(*head, mtAlive).back()[kMsgHdrLen + 7] & 0x40, 0);
  Command(100, mtSendBBUser);
  Status(StatusBlock(7, 33));
  EXPECT_EQ(OfType(*head, mtAlive).back()[kMsgHdrLen + 7] & 0x40, 0x40) << "the parameters are wanted again";
  // The head hands them over as the alive asks: the sonar pings on.
  Command(100, mtHeadCommand, params);
  fake.Calls();
  // The ping names the sonar's own speed of sound: it is configured with it.
  Ping(7, 1, 3, 4, 2);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"QYNX_AutoPingConfig(7,0.00,0,1500.00)",
                                                    "QYNX_SendTalmiraPingConfig(7)"}));
}

// Commands that are not for a multibeam address, too long, or of a node
// that is not master change nothing; the responder ping sends one "p".
TEST_F(TalmiraLink, CommandsTheLinkTakes) {
  BringUp();
  Command(100, mtResponderPing);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"QYNX_SendRS232(7,1,\"p\")"}));
  std::vector<uint8_t> longBody(240, 0);
  Command(100, mtResponderPing, longBody);
  TConMsg other(kMsgHdrLen);
  InitMsg(104, other, kMsgHdrLen);
  InitMsgType(104, other, mtResponderPing);
  head->SendTo(nodes::Link, other);
  EXPECT_TRUE(fake.Calls().empty());
  node->SetPriority(0); // no longer master in its link exchange
  Command(100, mtResponderPing);
  EXPECT_TRUE(fake.Calls().empty());
}

// FPGA programming with no file configured still names the firmware folder;
// the progress record carries the target node and reaches every listener of
// the link group (the programming windows), but none whose owner is gone.
TEST_F(TalmiraLink, FpgaProgrammingWithoutAFile) {
  BringUp();
  std::vector<uint8_t> body(4, 0);
  body[0] = 2;
  Command(100, mtTalmiraProgFpga, body);
  const std::string folder = platform::DataFile("BinFiles") + "/";
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"QYN_SetTalmiraSoftwareMode(\"Prod\")", "QYNX_SetHeadType(7,2)",
                                                    "QYN_SetProgressFunction(1)",
                                                    "QYNX_ProgramFPGA(7,\"" + folder + "\",\"MAIN\",2)"}));
  std::vector<std::vector<uint8_t>> progress;
  QObject listener;
  auto gone = std::make_unique<QObject>();
  int toGone = 0;
  group->AddFpgaProgressListener(&listener, [&](ByteSpan r) { progress.emplace_back(r.begin(), r.end()); });
  group->AddFpgaProgressListener(gone.get(), [&](ByteSpan) { ++toGone; });
  gone.reset();
  QYN_ProgressFunction p;
  {
    std::lock_guard g(fake.state->Lock);
    p = fake.state->Progress;
  }
  ASSERT_NE(p, nullptr);
  p(23, 0, 0, 0, 0, 0);
  QCoreApplication::processEvents();
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].size(), 28u);
  EXPECT_EQ(progress[0][0], 100);
  EXPECT_EQ(GetLE<int32_t>(ByteSpan(progress[0]), 4), 23);
  EXPECT_EQ(toGone, 0);
}

// The acoustic zoom window becomes the zoom words: a window 3000 lines long
// is cut to 2498 lines about its middle.
TEST_F(TalmiraLink, LongZoomWindowIsCut) {
  BringUp(7, 33);
  Ping(7, 1, 2000, 8, 1999); // the node's end line: 2000
  fake.Calls();
  std::vector<uint8_t> params(1 + sp::Size, 0);
  params[0] = 29;
  StoreLE(MutableByteSpan(params), 1 + sp::Range, uint16_t(80));
  StoreLE(MutableByteSpan(params), 1 + sp::ZoomScale, uint16_t(1000));
  Command(100, mtHeadCommand, params);
  std::vector<uint8_t> zoom(1 + 37, 0);
  zoom[0] = 27;
  StoreLE(MutableByteSpan(zoom), 1 + 1, uint16_t(3200));
  StoreLE(MutableByteSpan(zoom), 1 + 3, uint16_t(3300));
  StoreLE(MutableByteSpan(zoom), 1 + 5, uint16_t(100));  // 200 lines
  StoreLE(MutableByteSpan(zoom), 1 + 7, uint16_t(1600)); // 3200 lines
  zoom[1 + 9] = 9;
  fake.Calls();
  Command(100, mtHeadCommand, zoom);
  EXPECT_EQ(node->ZoomWord(0, 0), 1700 - 1249);
  EXPECT_EQ(node->ZoomWord(0, 1), 1700 + 1249);
  EXPECT_EQ(node->ZoomWord(0, 4), 4);
  const auto calls = fake.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "QYNX_SetAcousticZoomEndRange(7,0,2949)"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "QYNX_SetAcousticZoomRangeCompression(7,0,0,0)"), calls.end());
  auto *send = node->findChild<QTimer *>("ZoomSendTimer");
  ASSERT_NE(send, nullptr);
  Fire(send);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"QYNX_SendTalmiraAcousticZoomConfig(7,0)"}));
  EXPECT_TRUE(node->Frames().ZoomActive(0));
}

// A ping of lines becomes one multibeam data message from the sonar's node:
// the reply header from the sonar's parameters, the lines up to the one
// before the flagged last line, and the trailer after the last line sent.
TEST_F(TalmiraLink, PingBecomesOneDataMessage) {
  BringUp();
  Ping(7, 1, 4, 8, 3);
  const auto data = OfType(*head, mtTalmiraData);
  ASSERT_EQ(data.size(), 1u);
  const TConMsg &m = data[0];
  EXPECT_EQ(m.Src(), 100);
  EXPECT_EQ(m.Dest(), nodes::Link);
  EXPECT_EQ(m.Seq(), 0x80);
  EXPECT_EQ(m.Size(), kMsgHdrLen + 79);
  // Header: length 79, head type 24, flags 0x90, the parameter words (the
  // model-2 sector 2048..4352), 3 lines of 8 samples.
  EXPECT_EQ(BodyHex(m, kMsgHdrLen, 31),
            ToHex(Hex("4F 00 18 90 00 07 21 50 00 00 00 00 00 14 64 00 32 05 02 00 00 00 00 08 00 11 00 03 00 08 00")));
  EXPECT_EQ(BodyHex(m, kMsgHdrLen + 31, 24),
            ToHex(Hex("00 01 02 03 04 05 06 07 07 08 09 0A 0B 0C 0D 0E 0E 0F 10 11 12 13 14 15")));
  // Trailer: tag 16, the sonar, firmware, frequency, speed of sound, the
  // statistics, status word 24, selection word, filter bank.
  EXPECT_EQ(BodyHex(m, kMsgHdrLen + 55),
            ToHex(Hex("10 07 00 04 20 E0 75 09 00 98 3A 00 00 00 00 00 00 00 00 05 02 00 00 00")));
}

// Long pings: a 1200-line ping of 256 samples is decimated by 2 (the lines
// before the flagged last one: 0, 2, ... 1198, the trailer after 1198); a
// body above 64000 bytes goes in parts numbered 0, 1, then 2 + 128, with a
// length word that says 0xFFFF when the body is longer than it can say.
TEST_F(TalmiraLink, LongPingsAreDecimatedAndSentInParts) {
  BringUp();
  Ping(7, 1, 1200, 256, 1199);
  auto data = OfType(*head, mtTalmiraData);
  size_t total = 0;
  for (const TConMsg &m : data) total += m.Size() - kMsgHdrLen;
  ASSERT_EQ(total, 31u + 600u * 256u + 24u);
  std::vector<uint8_t> body;
  for (const TConMsg &m : data) body.insert(body.end(), m.Data() + kMsgHdrLen, m.Data() + m.Size());
  EXPECT_EQ(GetLE<uint16_t>(body, 0), 0xFFFF);
  EXPECT_EQ(GetLE<uint16_t>(body, 27), 600);
  EXPECT_EQ(body[31 + 256 * 1], uint8_t(2 * 7)) << "the second line sent is line 2";
  EXPECT_EQ(body[31 + 256 * 599], uint8_t(1198 * 7));
  EXPECT_EQ(body[31 + 256 * 600], 16) << "trailer after line 1198";

  head->received.clear();
  Ping(7, 2, 255, 512, 254);
  data = OfType(*head, mtTalmiraData);
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0].Size() - kMsgHdrLen, 64000u);
  EXPECT_EQ(data[1].Size() - kMsgHdrLen, 64000u);
  EXPECT_EQ(data[2].Size() - kMsgHdrLen, 512u * 254u + 55u - 128000u);
  EXPECT_EQ(data[0].Seq(), 0);
  EXPECT_EQ(data[1].Seq(), 1);
  EXPECT_EQ(data[2].Seq(), 130);
}

// A ping whose line 57 carries the last-line flag goes out with lines 0 to
// 56, the trailer after line 56; a line record that is not a line ends the
// message there.
TEST_F(TalmiraLink, FlaggedLineEndsThePing) {
  BringUp();
  Ping(7, 1, 100, 4, 57);
  auto data = OfType(*head, mtTalmiraData);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].Size(), kMsgHdrLen + 31 + 57 * 4 + 24);
  EXPECT_EQ(data[0][kMsgHdrLen + 31 + 56 * 4], uint8_t(56 * 7));
}

// A set of beams becomes 256 head-data messages; with the reverse flag the
// last beam goes first and beam 0 last, flagged and with the trailer.
TEST_F(TalmiraLink, BeamsBecomeHeadDataReversed) {
  BringUp();
  std::vector<uint8_t> params(1 + sp::Size, 0);
  params[0] = 29;
  params[1] = 0x0F; // reverse scan
  StoreLE(MutableByteSpan(params), 1 + sp::Range, uint16_t(100));
  Command(100, mtHeadCommand, params);
  const auto header = PingHeader(7, 1, 0, 200, 256, 15000);
  fake.Deliver(QYN_MSG_PING_HEAD, int(header.size()), header.data());
  std::vector<uint8_t> samples(200);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i);
  for (uint16_t b = 0; b < 256; ++b) {
    TQynBeamRecord r{};
    r.Kind = 0x60;
    r.Version = 1;
    r.Reserved[0] = 7;
    r.BeamNumber = b;
    r.LineCount = 200;
    r.Samples = samples.data();
    fake.Deliver(QYN_MSG_BEAM, 200, &r);
  }
  QCoreApplication::processEvents();
  const auto beams = OfType(*head, mtHeadData);
  ASSERT_EQ(beams.size(), 256u);
  EXPECT_EQ(beams.front()[kMsgHdrLen + 3], 0x10);
  EXPECT_EQ(beams.back()[kMsgHdrLen + 3], 0x90);
  // 10 m at 1500 m/s: 1206 samples a sweep, 6 per sample of 200: 201.
  EXPECT_EQ(GetLE<uint16_t>(beams.front().Bytes(), kMsgHdrLen + 29), 201);
  EXPECT_EQ(beams.back().Size(), kMsgHdrLen + 31 + 201 + 24);
  EXPECT_EQ(beams.back()[kMsgHdrLen + 31 + 201], 16);
  EXPECT_EQ(GetLE<uint16_t>(beams.back().Bytes(), kMsgHdrLen + 27), 4262) << "the last beam sits at the limit";
  const int first = GetLE<uint16_t>(beams.front().Bytes(), kMsgHdrLen + 27);
  EXPECT_LT(first, 3202) << "beam 255 reversed lies left of the centre";
}

// Serial text from the sonar's first port: "AB" waits for its line end, "C"
// and the line feed send "ABC\n" as one aux message of fill 4.
TEST_F(TalmiraLink, SerialTextBecomesAuxMessages) {
  BringUp();
  auto relay = [&](const std::string &text) {
    std::vector<uint8_t> b(10 + text.size(), 0);
    b[0] = 'H';
    b[2] = 7;
    std::copy(text.begin(), text.end(), b.begin() + 10);
    fake.Deliver(QYN_MSG_SERIAL_DATA, int(b.size()), b.data());
    QCoreApplication::processEvents();
  };
  relay("AB");
  EXPECT_TRUE(OfType(*head, mtAuxData).empty());
  relay("C\n");
  const auto aux = OfType(*head, mtAuxData);
  ASSERT_EQ(aux.size(), 1u);
  EXPECT_EQ(BodyHex(aux[0]), ToHex(Hex("04 00 41 42 43 0A")));
  // 100 characters without a line end fill the buffer; what would pass it
  // is dropped with it.
  relay(std::string(101, 'x'));
  relay("y\n");
  EXPECT_EQ(OfType(*head, mtAuxData).size(), 1u);
  relay("z\n");
  ASSERT_EQ(OfType(*head, mtAuxData).size(), 2u);
  EXPECT_EQ(BodyHex(OfType(*head, mtAuxData)[1]), ToHex(Hex("02 00 7A 0A")));
}

// Period code 0: the next ping goes as soon as a ping was converted. Code 3:
// the ping timer waits 500 ms less what has passed since the last trigger,
// and at least 1 ms.
TEST_F(TalmiraLink, PingScheduleByPeriod) {
  BringUp(7, 33);
  std::vector<uint8_t> params(1 + tp::Size, 0);
  params[0] = 33;
  StoreLE(MutableByteSpan(params), 1 + tp::SonarId, uint32_t(7));
  params[1 + tp::PeriodCode] = 0;
  Command(100, mtHeadCommand, params);
  fake.Calls();
  Ping(7, 1, 3, 4, 2);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"QYNX_AutoPingConfig(7,0.00,0,1500.00)",
                                                    "QYNX_SendTalmiraPingConfig(7)"}));
  // The next ping names the same speed: nothing more to configure.
  Ping(7, 2, 3, 4, 2);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"QYNX_SendTalmiraPingConfig(7)"}));

  params[1 + tp::PeriodCode] = 3;
  Command(100, mtHeadCommand, params);
  node->PingTimerFired();
  fake.Calls();
  clock.Advance(120);
  Ping(7, 2, 3, 4, 2);
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_TRUE(node->PingTimer()->isActive());
  EXPECT_EQ(node->PingTimer()->interval(), 380);
  clock.Advance(900);
  node->RestartPingTimer();
  EXPECT_EQ(node->PingTimer()->interval(), 1);
}

// Ten sonars all pinging: each converted ping hands the turn to the next
// alive sonar in circular order.
TEST_F(TalmiraLink, TurnPassesRoundTheSonars) {
  Start();
  for (uint16_t id = 11; id <= 13; ++id) Status(StatusBlock(id, 2));
  for (int i = 0; i < 3; ++i) {
    node->Record(i).DataOff = 0;
    node->Record(i).Pinged = 1;
    node->Record(i).PingAllowed = 1;
  }
  node->ApplyPeriodCode(0); // Max Rate
  node->BuildDefaultBearings();
  node->SetCurrentSonarId(11);
  fake.Calls();
  std::vector<std::string> order;
  for (uint16_t id : {11, 12, 13, 11}) {
    Ping(id, 1, 3, 4, 2);
    for (const std::string &c : fake.Calls())
      if (c.rfind("QYNX_SendTalmiraPingConfig", 0) == 0) order.push_back(c);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"QYNX_SendTalmiraPingConfig(12)", "QYNX_SendTalmiraPingConfig(13)",
                                             "QYNX_SendTalmiraPingConfig(11)", "QYNX_SendTalmiraPingConfig(12)"}));
}

// A sonar that stays silent through more than five pings: it is rebooted and
// the network restarted a second later.
TEST_F(TalmiraLink, SilentSonarRestartsTheNetwork) {
  BringUp();
  node->SetCurrentSonarId(7);
  for (int i = 0; i < 40 && !node->findChild<QTimer *>("RestartTimer"); ++i) node->Tick();
  auto *restart = node->findChild<QTimer *>("RestartTimer");
  ASSERT_NE(restart, nullptr);
  auto calls = fake.Calls();
  EXPECT_EQ(calls.back(), "QYNX_RebootSonar(7)");
  EXPECT_GE(std::count(calls.begin(), calls.end(), "QYNX_SendTalmiraPingConfig(7)"), 5);
  Fire(restart);
  calls = fake.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "QYN_StopTalmiraNetwork()");
  EXPECT_EQ(calls[2], "QYN_SetRealTimeReceive(1)");
  EXPECT_EQ(calls[3], "QYN_StartTalmiraNetworkWithResult(0)");
}

// Switching off while a data message is on its way into the exchange waits
// for it: the node goes off once the send returns.
TEST_F(TalmiraLink, SwitchingOffDuringASendWaitsForIt) {
  BringUp();
  bool offDuringSend = false;
  head->onWrite = [&](const TConMsg &m) {
    if (m.Type() != mtTalmiraData || offDuringSend) return;
    offDuringSend = true;
    node->SetActive(false);
    EXPECT_TRUE(node->Active());
    EXPECT_TRUE(fake.Calls().empty()) << "nothing stopped during the send";
  };
  Ping(7, 1, 4, 8, 3);
  EXPECT_TRUE(offDuringSend);
  EXPECT_FALSE(node->Active());
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"QYN_StopTalmiraNetwork()", "QYN_SetSizedHandlerFunction(0)"}));
}

namespace {

// Two sonars in the given record order, each configured through its head
// node (100 holds the first, 101 the second) and its data asked for; a
// period code handed over for a sonar from its head node.
struct TwoSonars : TalmiraLink {
  // Both sonars brought up afresh: a link made before goes, with the
  // selection its windows left.
  void BringUpTwo(uint16_t first, uint16_t second, uint8_t model = 2) {
    group.reset();
    globals.SetTalmiraSelection(TTalmiraSelection{});
    Start();
    Hello(first, model);
    Hello(second, model);
    ASSERT_EQ(node->IndexOfSonar(first), 0);
    ASSERT_EQ(node->IndexOfSonar(second), 1);
    ConfigureBothHeads();
    node->BuildDefaultBearings();
    head->received.clear();
    head101->received.clear();
    fake.Calls();
  }
  // The sonar's multibeam record as its head node hands it over.
  void Params(uint16_t id, uint8_t periodCode, bool paused = false, uint32_t beams = 256) {
    std::vector<uint8_t> params(1 + tp::Size, 0);
    params[0] = 33;
    MutableByteSpan p(params);
    StoreLE(p, 1 + tp::SonarId, uint32_t(id));
    StoreLE(p, 1 + tp::Beams, beams);
    p[1 + tp::PeriodCode] = periodCode;
    p[1 + tp::Suspend] = paused ? 1 : 0;
    Command(node->IndexOfSonar(id) == 0 ? 100 : 101, mtHeadCommand, params);
  }
  TNodes NodeOf(uint16_t id) { return node->IndexOfSonar(id) == 0 ? 100 : 101; }
  RecordingNode &HeadOf(uint16_t id) { return node->IndexOfSonar(id) == 0 ? *head : *head101; }
  // The sonar's acoustic zoom window from its head node: bearings 3200 to
  // 3300, lines 100 to 600 of a plot scaled 1000, bytes 10 on as given.
  void ZoomWindow(uint16_t id, uint8_t fill) {
    std::vector<uint8_t> z(1 + 37, 0);
    z[0] = 27;
    StoreLE(MutableByteSpan(z), 1 + 1, uint16_t(3200));
    StoreLE(MutableByteSpan(z), 1 + 3, uint16_t(3300));
    StoreLE(MutableByteSpan(z), 1 + 5, uint16_t(100));
    StoreLE(MutableByteSpan(z), 1 + 7, uint16_t(600));
    z[1 + 9] = 2;
    for (size_t k = 10; k < 37; ++k) z[1 + k] = uint8_t(fill + k);
    Command(NodeOf(id), mtHeadCommand, z);
  }
  // A full set of 256 beams of the sonar, as the library delivers it.
  void Beams(uint16_t id, uint8_t ping) {
    const auto header = PingHeader(id, ping, 0, 200, 256, 15000);
    fake.Deliver(QYN_MSG_PING_HEAD, int(header.size()), header.data());
    std::vector<uint8_t> samples(200, 9);
    for (uint16_t b = 0; b < 256; ++b) {
      TQynBeamRecord r{};
      r.Kind = 0x60;
      r.Version = 1;
      r.Reserved[0] = uint8_t(id);
      r.BeamNumber = b;
      r.LineCount = 200;
      r.Samples = samples.data();
      fake.Deliver(QYN_MSG_BEAM, 200, &r);
    }
    QCoreApplication::processEvents();
  }
  // Each beam's bearing word and bearing step in the sonar's head data.
  std::vector<std::pair<int, int>> BeamPlaces(uint16_t id) {
    std::vector<std::pair<int, int>> out;
    for (const TConMsg &m : OfType(HeadOf(id), mtHeadData))
      out.emplace_back(GetLE<uint16_t>(m.Bytes(), kMsgHdrLen + 27), m[kMsgHdrLen + 26]);
    HeadOf(id).received.clear();
    return out;
  }
  std::vector<std::string> PingsSent() {
    std::vector<std::string> out;
    for (const std::string &c : fake.Calls())
      if (c.rfind("QYNX_SendTalmiraPingConfig", 0) == 0) out.push_back(c);
    return out;
  }
};

std::string PingOf(uint16_t id) { return "QYNX_SendTalmiraPingConfig(" + std::to_string(id) + ")"; }

} // namespace

// One sonar falls silent while the other pings on and holds the turn: the
// silent one is rebooted, never the one pinging, in either record order.
TEST_F(TwoSonars, ASilenceRebootsTheSilentSonarOnly) {
  for (auto [silent, working] : std::vector<std::pair<uint16_t, uint16_t>>{{7, 8}, {8, 7}}) {
    SCOPED_TRACE("silent " + std::to_string(silent));
    BringUpTwo(silent, working);
    std::vector<std::string> calls;
    uint8_t ping = 1;
    for (int i = 0; i < 40 && !node->findChild<QTimer *>("RestartTimer"); ++i) {
      Status(StatusBlock(working, 2));
      Ping(working, ping++, 3, 4, 2);
      node->SetCurrentSonarId(working);
      node->Tick();
      for (const std::string &c : fake.Calls()) calls.push_back(c);
    }
    ASSERT_NE(node->findChild<QTimer *>("RestartTimer"), nullptr);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "QYNX_RebootSonar(" + std::to_string(silent) + ")"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "QYNX_RebootSonar(" + std::to_string(working) + ")"), 0);
  }
}

// The period chosen last, from either sonar's head node, is the one in
// force for both, also when that sonar's own record already held it; the
// schedule follows it whichever sonar holds the turn.
TEST_F(TwoSonars, ThePeriodInForceFollowsTheLastChoice) {
  BringUpTwo(7, 8);
  Params(7, 0);
  Params(8, 0);
  struct Step {
    uint16_t from;
    uint8_t code;
    uint32_t period;
  };
  for (const Step &s : {Step{8, 4, 1000000}, Step{7, 0, 67000}, Step{7, 3, 500000}, Step{8, 4, 1000000},
                        Step{8, 0, 67000}}) {
    SCOPED_TRACE(std::to_string(s.from) + " chose code " + std::to_string(s.code));
    Params(s.from, s.code);
    EXPECT_EQ(node->PeriodCode(), s.code);
    EXPECT_EQ(node->InterPingPeriod(), s.period);
  }
  // Max Rate in force while sonar 8's own record still says 1 s: a ping of
  // 8 converted hands the turn on at once.
  Params(8, 4);
  Params(7, 0);
  node->PingTimer()->stop();
  fake.Calls();
  node->SetCurrentSonarId(8);
  Ping(8, 1, 3, 4, 2);
  EXPECT_EQ(PingsSent(), std::vector<std::string>{PingOf(7)});
  EXPECT_FALSE(node->PingTimer()->isActive());
}

// One sonar paused while a period is in force: the turn it held goes to the
// other, which keeps its pings at the period; unpaused, both ping again.
TEST_F(TwoSonars, APausedSonarLeavesTheOtherPinging) {
  BringUpTwo(7, 8);
  Params(7, 4);
  Params(8, 4);
  // Sonar 7's turn is waiting for its time when it is paused.
  node->SetCurrentSonarId(7);
  node->RestartPingTimer();
  ASSERT_TRUE(node->PingTimer()->isActive());
  Params(7, 4, true);
  fake.Calls();
  std::vector<std::string> sent;
  for (uint8_t ping = 1; ping <= 3; ++ping) {
    ASSERT_TRUE(node->PingTimer()->isActive()) << "ping " << int(ping);
    Fire(node->PingTimer());
    for (const std::string &c : PingsSent()) sent.push_back(c);
    Ping(8, ping, 3, 4, 2);
  }
  EXPECT_EQ(sent, std::vector<std::string>(3, PingOf(8)));
  // A turn left with the paused sonar while no timer waits: the other's
  // next converted ping sets the timer for itself.
  node->PingTimer()->stop();
  node->SetCurrentSonarId(7);
  Ping(8, 4, 3, 4, 2);
  ASSERT_TRUE(node->PingTimer()->isActive());
  Fire(node->PingTimer());
  EXPECT_EQ(PingsSent(), std::vector<std::string>{PingOf(8)});
  Params(7, 4, false);
  Ping(8, 5, 3, 4, 2);
  ASSERT_TRUE(node->PingTimer()->isActive());
  Fire(node->PingTimer());
  EXPECT_EQ(PingsSent(), std::vector<std::string>{PingOf(7)});
}

// Each sonar's data carries its own link figures (the last statistics
// value and the two sums), as its window's setup pop-up shows them.
TEST_F(TwoSonars, EachSonarsDataCarriesItsOwnLinkFigures) {
  BringUpTwo(7, 8);
  auto stats = [&](uint16_t id, uint16_t a, uint16_t b, uint32_t last) {
    const auto r = StatisticsBlock(id, a, b, last);
    fake.Deliver(QYN_MSG_TAIL_STATISTICS, int(r.size()), r.data());
  };
  stats(7, 3, 4, 0x5678);
  stats(8, 1, 1, 0x1234);
  Ping(7, 1, 3, 4, 2);
  Ping(8, 1, 3, 4, 2);
  for (auto [h, figures] : std::vector<std::pair<RecordingNode *, const char *>>{
           {head.get(), "78 56 00 00 03 00 07 00"}, {head101.get(), "34 12 00 00 01 00 02 00"}}) {
    const auto data = OfType(*h, mtTalmiraData);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(BodyHex(data[0], data[0].Size() - 24 + 11, 8), ToHex(Hex(figures)));
  }
}

// A sonar's acoustic zoom window is scaled by that sonar's own end line and
// its zoom words stay its own when the other sonar zooms.
TEST_F(TwoSonars, EachSonarsZoomWindowIsItsOwn) {
  BringUpTwo(7, 8);
  Ping(7, 1, 2000, 8, 1999);
  Ping(8, 1, 500, 8, 499);
  std::vector<uint8_t> params(1 + sp::Size, 0);
  params[0] = 29;
  StoreLE(MutableByteSpan(params), 1 + sp::Range, uint16_t(80));
  StoreLE(MutableByteSpan(params), 1 + sp::ZoomScale, uint16_t(1000));
  auto zoom = [&](TNodes nd, uint16_t from, uint16_t to) {
    std::vector<uint8_t> z(1 + 37, 0);
    z[0] = 27;
    StoreLE(MutableByteSpan(z), 1 + 1, uint16_t(3200));
    StoreLE(MutableByteSpan(z), 1 + 3, uint16_t(3300));
    StoreLE(MutableByteSpan(z), 1 + 5, from);
    StoreLE(MutableByteSpan(z), 1 + 7, to);
    z[1 + 9] = 2;
    Command(nd, mtHeadCommand, z);
  };
  for (TNodes nd : {TNodes(100), TNodes(101)}) Command(nd, mtHeadCommand, params);
  zoom(100, 100, 600); // 200 to 1200 of sonar 7's 2000 lines
  zoom(101, 100, 600); // 50 to 300 of sonar 8's 500
  EXPECT_EQ(node->ZoomWord(0, 0), 200);
  EXPECT_EQ(node->ZoomWord(0, 1), 1200);
  EXPECT_EQ(node->ZoomWord(1, 0), 50);
  EXPECT_EQ(node->ZoomWord(1, 1), 300);
}

// After a restart of the network a sonar that has not spoken yet is not
// pointed at the address of the sonar that has.
TEST_F(TwoSonars, AVersionRequestNeverTakesAnotherSonarsAddress) {
  std::array<uint8_t, uc::Size> cfg{};
  const uint8_t wanted[] = {127, 0, 0, 3, 255, 255, 255, 0};
  std::copy(wanted, wanted + 8, cfg.begin() + uc::AltAddress);
  settings.reg.WriteBinary("Heads\\Talmira 101", "BBUser", cfg.data(), cfg.size());
  BringUpTwo(7, 8);
  Command(100, mtReBoot); // the link starts again: no status is held
  auto s = StatusBlock(7, 2);
  const uint8_t address[] = {127, 0, 0, 2}, mask[] = {255, 255, 255, 0};
  std::copy(address, address + 4, s.begin() + 16);
  std::copy(mask, mask + 4, s.begin() + 58);
  Status(s);
  fake.Calls();
  Command(101, mtSendVersion);
  for (const std::string &c : fake.Calls()) EXPECT_EQ(c.find("127,0,0,2"), std::string::npos) << c;
  EXPECT_EQ(OfType(*head101, mtVersionData).size(), 1u);
}

// Nothing from either sonar for the status time-out: both sonars' data is
// marked unseen and neither is kept alive any more.
TEST_F(TwoSonars, ASilentNetworkStopsKeepingEverySonarAlive) {
  BringUpTwo(7, 8);
  Ping(7, 1, 3, 4, 2);
  Ping(8, 1, 3, 4, 2);
  ASSERT_TRUE(node->Record(0).DataSeen && node->Record(1).DataSeen);
  for (int i = 0; i < 4; ++i) node->Tick();
  EXPECT_FALSE(node->Record(0).DataSeen);
  EXPECT_FALSE(node->Record(1).DataSeen);
  fake.Calls();
  node->Tick();
  for (const std::string &c : fake.Calls()) EXPECT_EQ(c.rfind("QYNX_SendTalmiraStayAlive", 0), std::string::npos) << c;
}

// A sonar whose beam layout changes (its beam count, or its sector) leaves
// the other sonar's beams where they were: each sonar's bearings are its
// own, in either record order.
TEST_F(TwoSonars, EachSonarsBeamLayoutIsItsOwn) {
  struct Case {
    const char *change;
    uint16_t changed, other;
  };
  for (const Case &c : {Case{"beams", 7, 8}, Case{"beams", 8, 7}, Case{"sector", 7, 8}, Case{"sector", 8, 7}}) {
    SCOPED_TRACE(std::string(c.change) + " of " + std::to_string(c.changed));
    BringUpTwo(c.changed, c.other, 33);
    Params(c.changed, 0);
    Params(c.other, 0);
    Beams(c.other, 1);
    const auto before = BeamPlaces(c.other);
    ASSERT_EQ(before.size(), 256u);
    if (std::string(c.change) == "beams") {
      Params(c.changed, 0, false, 512);
      ASSERT_EQ(node->BeamCount(node->IndexOfSonar(c.changed)), 512);
    } else {
      // Limits as beam numbers: beams 64 to 192, a narrower sector.
      std::vector<uint8_t> params(1 + sp::Size, 0);
      params[0] = 29;
      StoreLE(MutableByteSpan(params), 1 + sp::Range, uint16_t(100));
      StoreLE(MutableByteSpan(params), 1 + sp::LeftLim, uint16_t(64));
      StoreLE(MutableByteSpan(params), 1 + sp::RightLim, uint16_t(192));
      Command(NodeOf(c.changed), mtHeadCommand, params);
    }
    Beams(c.other, 2);
    EXPECT_EQ(BeamPlaces(c.other), before);
  }
}

// Each sonar's zoom lines carry its own zoom window (bytes 9 on), not the
// window the other sonar was given last, in either order of the windows.
TEST_F(TwoSonars, EachSonarsZoomLinesCarryItsOwnWindow) {
  BringUpTwo(7, 8);
  for (uint16_t id : {7, 8}) node->Frames().SetZoomActive(node->IndexOfSonar(id), true);
  uint8_t ping = 1;
  for (auto [zoomed, last] : std::vector<std::pair<uint16_t, uint16_t>>{{7, 8}, {8, 7}}) {
    SCOPED_TRACE("zoom of " + std::to_string(zoomed) + ", window of " + std::to_string(last) + " last");
    ZoomWindow(zoomed, 0xA0);
    ZoomWindow(last, 0x50);
    std::vector<uint8_t> h(50, 0);
    h[0] = 'A';
    StoreLE(MutableByteSpan(h), 2, zoomed);
    StoreLE(MutableByteSpan(h), 8, uint16_t(ping));
    StoreLE(MutableByteSpan(h), 22, uint16_t(4));
    StoreLE(MutableByteSpan(h), 32, uint16_t(8));
    fake.Deliver(QYN_MSG_ZOOM_PING_HEAD, int(h.size()), h.data());
    for (uint16_t n = 0; n < 4; ++n) {
      const auto b = LineBlock(zoomed, ping, n, n == 3 ? 0x40 : 0, 8);
      fake.Deliver(QYN_MSG_ZOOM_PING_LINE, 8, b.data());
    }
    QCoreApplication::processEvents();
    ++ping;
    const auto data = OfType(HeadOf(zoomed), mtTalmiraZoomData);
    ASSERT_EQ(data.size(), 1u);
    HeadOf(zoomed).received.clear();
    std::vector<uint8_t> window(27);
    for (size_t k = 0; k < 27; ++k) window[k] = uint8_t(0xA0 + 10 + k);
    EXPECT_EQ(BodyHex(data[0], kMsgHdrLen + 31 + 11, 27), ToHex(window));
  }
}

// A full ping due for the zooming sonar marks that sonar's next ping only:
// the other sonar's data goes unmarked, in either record order.
TEST_F(TwoSonars, AFullPingDueIsTheZoomingSonarsOwn) {
  for (auto [zooming, other] : std::vector<std::pair<uint16_t, uint16_t>>{{7, 8}, {8, 7}}) {
    SCOPED_TRACE("zooming " + std::to_string(zooming));
    BringUpTwo(zooming, other);
    ZoomWindow(zooming, 0);
    ASSERT_TRUE(node->FullPingDue(node->IndexOfSonar(zooming)));
    Ping(other, 1, 3, 4, 2);
    auto data = OfType(HeadOf(other), mtTalmiraData);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0][kMsgHdrLen + 3], 0x90);
    Ping(zooming, 1, 3, 4, 2);
    data = OfType(HeadOf(zooming), mtTalmiraData);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0][kMsgHdrLen + 3], 0x98);
  }
}

// Whether a converted ping waits for its zoom frames or hands the turn on is
// the ping's own sonar's affair, not the sonar holding the turn: a ping of
// the sonar without zoom hands it on; a ping of the zooming sonar (no full
// ping due) waits for its zoom frames.
TEST_F(TwoSonars, TheFramesOwnSonarDecidesWhetherItsZoomComesNext) {
  struct Case {
    bool frameOfZooming;
    bool pingsNext;
  };
  for (auto [zooming, other] : std::vector<std::pair<uint16_t, uint16_t>>{{7, 8}, {8, 7}}) {
    for (const Case &c : {Case{false, true}, Case{true, false}}) {
      SCOPED_TRACE("zooming " + std::to_string(zooming) + (c.frameOfZooming ? ", its ping" : ", the other's ping"));
      BringUpTwo(zooming, other);
      for (int i = 0; i < 2; ++i) {
        node->Record(i).Pinged = 1;
        node->Record(i).PingAllowed = 1;
      }
      node->ApplyPeriodCode(0); // Max Rate
      node->TalmiraParams(node->IndexOfSonar(zooming))[tp::ZoomWanted] = 1;
      ASSERT_FALSE(node->FullPingDue(node->IndexOfSonar(zooming)));
      const uint16_t from = c.frameOfZooming ? zooming : other;
      node->SetCurrentSonarId(c.frameOfZooming ? other : zooming);
      fake.Calls();
      Ping(from, 1, 3, 4, 2);
      EXPECT_EQ(!PingsSent().empty(), c.pingsNext);
    }
  }
}

// A sonar's sector changed under its frame in flight: that sonar's next
// ping is dropped, the other sonar's ping in between is shown.
TEST_F(TwoSonars, ASectorChangeDropsOnlyThatSonarsPingInFlight) {
  for (auto [changed, other] : std::vector<std::pair<uint16_t, uint16_t>>{{7, 8}, {8, 7}}) {
    SCOPED_TRACE("sector of " + std::to_string(changed));
    BringUpTwo(changed, other, 33);
    std::vector<uint8_t> params(1 + sp::Size, 0);
    params[0] = 29;
    StoreLE(MutableByteSpan(params), 1 + sp::Range, uint16_t(100));
    StoreLE(MutableByteSpan(params), 1 + sp::LeftLim, uint16_t(64));
    StoreLE(MutableByteSpan(params), 1 + sp::RightLim, uint16_t(192));
    Command(NodeOf(changed), mtHeadCommand, params);
    const auto calls = fake.Calls();
    ASSERT_NE(std::find(calls.begin(), calls.end(), "QYNX_GetBeamSpacing(" + std::to_string(changed) + ")"),
              calls.end());
    head->received.clear();
    head101->received.clear();
    Ping(other, 1, 3, 4, 2);
    EXPECT_EQ(OfType(HeadOf(other), mtTalmiraData).size(), 1u);
    Ping(changed, 1, 3, 4, 2);
    EXPECT_TRUE(OfType(HeadOf(changed), mtTalmiraData).empty());
    Ping(changed, 2, 3, 4, 2);
    EXPECT_EQ(OfType(HeadOf(changed), mtTalmiraData).size(), 1u);
  }
}

// A sonar whose data was off with its zoom wanted has its zoom switched on
// again with its own first data; the other sonar's data start leaves its
// zoom alone.
TEST_F(TwoSonars, AZoomIsSwitchedOnAgainOnlyForTheSonarThatWantedIt) {
  for (auto [zooming, other] : std::vector<std::pair<uint16_t, uint16_t>>{{7, 8}, {8, 7}}) {
    SCOPED_TRACE("zooming " + std::to_string(zooming));
    BringUpTwo(zooming, other, 33);
    const int z = node->IndexOfSonar(zooming), o = node->IndexOfSonar(other);
    node->Record(z).DataOff = 1;
    node->Record(z).FirstData = 0;
    node->TalmiraParams(z)[tp::ZoomWanted] = 1;
    Command(NodeOf(zooming), mtSendData);
    node->Record(o).DataOff = 1;
    node->Record(o).FirstData = 1;
    fake.Calls();
    Command(NodeOf(other), mtSendData);
    for (const std::string &c : fake.Calls())
      EXPECT_EQ(c.find("QYNX_SetAcousticZoomActive(" + std::to_string(other)), std::string::npos) << c;
    EXPECT_EQ(node->findChild<QTimer *>("ZoomRearmTimer"), nullptr);
    node->Record(z).FirstData = 1;
    Command(NodeOf(zooming), mtSendData);
    const auto calls = fake.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "QYNX_SetAcousticZoomActive(" + std::to_string(zooming) + ",0,0)"),
              calls.end());
    EXPECT_NE(node->findChild<QTimer *>("ZoomRearmTimer"), nullptr);
  }
}

// Serial text waits for its line end per sonar: one sonar's unfinished text
// never joins the other's line.
TEST_F(TwoSonars, EachSonarsSerialTextWaitsForItsOwnLineEnd) {
  BringUpTwo(7, 8);
  auto relay = [&](uint16_t id, const std::string &text) {
    std::vector<uint8_t> b(10 + text.size(), 0);
    b[0] = 'H';
    b[2] = uint8_t(id);
    std::copy(text.begin(), text.end(), b.begin() + 10);
    fake.Deliver(QYN_MSG_SERIAL_DATA, int(b.size()), b.data());
    QCoreApplication::processEvents();
  };
  relay(7, "AB");
  relay(8, "C\n");
  relay(7, "D\n");
  auto aux8 = OfType(*head101, mtAuxData), aux7 = OfType(*head, mtAuxData);
  ASSERT_EQ(aux8.size(), 1u);
  ASSERT_EQ(aux7.size(), 1u);
  EXPECT_EQ(BodyHex(aux8[0]), ToHex(Hex("02 00 43 0A")));
  EXPECT_EQ(BodyHex(aux7[0]), ToHex(Hex("04 00 41 42 44 0A")));
}
