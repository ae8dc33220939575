// The programming node: a head per address that announces itself, the
// relays of the heads' events, the multibeam selection and FPGA stages, and
// the reboots of all heads and of the modems.
#include "PrgFixtures.h"
#include "heads/programming/ConSetup.h"

#include <gtest/gtest.h>

using namespace heads_test;
using testing_support::MessageRecorder;

namespace {

struct ProgrammingNode : ::testing::Test {
  MessageRecorder boxes;
  TConGlobals globals;
  TBasicConExchange x;
  // The link group: master at 255, hears every command.
  std::unique_ptr<RecordingNode> link = std::make_unique<RecordingNode>(&x, nodes::Link, TPriority(128));
  std::unique_ptr<TConSetup> setup = std::make_unique<TConSetup>();
  std::vector<std::string> events;

  ProgrammingNode() {
    setup->SetConnection(&x);
    setup->SetActive(true);
    setup->OnAlive = [this](TConHead *, TNodes n, ByteSpan) { events.push_back("alive " + std::to_string(n)); };
    setup->OnVersion = [this](TConHead *, TNodes n, const TVersionInfo &) {
      events.push_back("version " + std::to_string(n));
    };
    setup->OnBBUser = [this](TConHead *, TNodes n, ByteSpan) { events.push_back("bbuser " + std::to_string(n)); };
    setup->OnTimeout = [this](TConHead *, TNodes n) { events.push_back("timeout " + std::to_string(n)); };
    setup->OnPrgInfo = [this](TConHead *, TNodes n, const std::string &s, uint16_t lo, uint16_t hi) {
      events.push_back(std::to_string(n) + ": " + s + " (" + std::to_string(lo) + ", " + std::to_string(hi) + ")");
    };
  }
  ~ProgrammingNode() override {
    setup.reset();
    link.reset();
  }

  // What the link group hands the passive heads at 255 after forwarding:
  // the message reaches the node at its address, then the programming node.
  void FromHead(const TConMsg &m) {
    x.Send(link.get(), m.Src(), m, false);
    if (m.Src() != nodes::Link) setup->Write(m);
  }
  void Alive(TNodes n, uint8_t flags = 0) {
    std::vector<uint8_t> body(8, 0);
    body[7] = flags;
    FromHead(Reply(n, mtAlive, body));
  }
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    for (const TConMsg &m : link->received)
      out.push_back(std::string(ConMsgTypeName(m.Type())) + " " + std::to_string(m.Dest()));
    link->received.clear();
    return out;
  }
  void SetSelection(std::initializer_list<uint16_t> ids) {
    TTalmiraSelection s{};
    size_t i = 0;
    for (uint16_t id : ids) s[i++].Id = id;
    globals.SetTalmiraSelection(s);
  }
  std::vector<uint16_t> Selection() const {
    std::vector<uint16_t> out;
    for (const auto &e : globals.TalmiraSelection()) out.push_back(e.Id);
    return out;
  }
  std::vector<uint8_t> Progress(int32_t code, int32_t packet, int32_t block, int32_t count, int32_t value,
                                TNodes node = 100) {
    std::vector<uint8_t> r(TFpgaProgressRecord::Size, 0);
    r[0] = node;
    for (auto [at, v] : {std::pair{4, code}, {12, packet}, {16, block}, {20, count}, {24, value}})
      StoreLE<int32_t>(MutableByteSpan(r), size_t(at), v);
    return r;
  }
};

} // namespace

TEST_F(ProgrammingNode, AHeadForEveryAddressThatAnnouncesItself) {
  EXPECT_EQ(setup->Node(), nodes::Link);
  EXPECT_EQ(setup->Priority(), 0);
  EXPECT_TRUE(setup->ForcedMaster());
  Commands();
  Alive(244);
  Alive(253);
  EXPECT_FALSE(setup->NodeHead(244));
  EXPECT_FALSE(setup->NodeHead(253));

  // The card's head: asks for its version while unconfigured, then for its
  // configuration.
  Alive(255);
  TConHead *card = setup->NodeHead(255);
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->ForcedMaster());
  EXPECT_FALSE(card->AutoGetData());
  Alive(255);
  const auto asked = Commands();
  ASSERT_FALSE(asked.empty());
  for (const std::string &c : asked) EXPECT_EQ(c, "mtSendVersion 255") << "and no reboot from a new head";
  FromHead(Reply(255, mtVersionData, VersionBody(0x10, 0, 255)));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"mtSendBBUser 255", "mtSendBBUser 255"}));
  EXPECT_EQ(setup->NodeHead(255), card) << "one head per address";

  // A sonar head: its events reach the node's events with its address.
  Alive(12);
  TConHead *sonar = setup->NodeHead(12);
  ASSERT_TRUE(sonar);
  EXPECT_TRUE(sonar->NoReboot);
  Alive(12);
  FromHead(Reply(12, mtVersionData, VersionBody(0x21, 1, 12)));
  FromHead(Reply(12, mtBBUserData, UserCfgBody(1, 0)));
  EXPECT_FALSE(sonar->NoReboot) << "configured: it may be rebooted";
  EXPECT_TRUE(setup->IsConfigured(12));
  EXPECT_EQ(setup->GetBoardType(12), 1);
  EXPECT_EQ(setup->GetProgramLength(12), 0x4000u);
  EXPECT_EQ(setup->GetChecksum(12), 0x1234);
  EXPECT_EQ(setup->GetBoardName(12), "Sonar");
  std::array<uint8_t, 250> rec;
  setup->GetUserConfigRec(12, rec);
  EXPECT_EQ(rec[6], 1);
  setup->GetUserConfigRec(13, rec);
  EXPECT_EQ(rec, (std::array<uint8_t, 250>{}));
  EXPECT_FALSE(setup->IsConfigured(13));
  EXPECT_FALSE(setup->ProgramHeadCode(13));

  // A silent head times out: invalidated, kept, and not rebooted on return.
  TTimerList timers;
  timers.SetExternalTicks(true);
  sonar->SetTimerList(&timers);
  for (int i = 0; i < 3; ++i) timers.Tick();
  EXPECT_EQ(events.back(), "timeout 12");
  EXPECT_TRUE(sonar->NoReboot);
  EXPECT_FALSE(setup->IsConfigured(12));
  EXPECT_EQ(setup->NodeHead(12), sonar);

  // Off and on again: the card's head stays, the others come back as they
  // announce themselves.
  setup->SetActive(false);
  EXPECT_EQ(setup->NodeHead(255), card);
  EXPECT_FALSE(setup->NodeHead(12));
  setup->SetActive(true);
  Alive(12);
  EXPECT_TRUE(setup->NodeHead(12));
  EXPECT_NE(std::find(events.begin(), events.end(), "alive 255"), events.end());
}

TEST_F(ProgrammingNode, MultibeamSelectionAndFpgaStages) {
  // The first alive of a multibeam sonar moves the top selected sonar down
  // into a free entry and is not passed on; later ones are.
  SetSelection({5, 0, 7, 0, 9});
  Alive(100);
  Alive(100);
  EXPECT_EQ(Selection(), (std::vector<uint16_t>{5, 0, 7, 9, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::count(events.begin(), events.end(), "alive 100"), 0);
  Alive(100);
  EXPECT_EQ(std::count(events.begin(), events.end(), "alive 100"), 1);

  // Stage 2, stage 4, then -1: the sonar reboots.
  Commands();
  ASSERT_TRUE(setup->ProgramTalmiraFpga(100));
  EXPECT_EQ(setup->FpgaStage(), 2);
  auto stages = [&] {
    std::vector<uint32_t> v;
    for (const TConMsg &m : link->received)
      if (m.Type() == mtTalmiraProgFpga) v.push_back(GetLE<uint32_t>(m.Bytes(), 15));
    return v;
  };
  EXPECT_EQ(stages(), std::vector<uint32_t>{2});
  events.clear();
  setup->TalmiraFpgaProgress(Progress(20, 0, 0, 12, 0));
  setup->TalmiraFpgaProgress(Progress(21, 40, 0, 12, 0));
  setup->TalmiraFpgaProgress(Progress(22, 0, 0, 0, 0));
  setup->TalmiraFpgaProgress(Progress(23, 0, 11, 12, 0));
  setup->TalmiraFpgaProgress(Progress(24, 0, 0, 0, 0x1F0));
  setup->TalmiraFpgaProgress(Progress(26, 7, 3, 12, 0));
  setup->TalmiraFpgaProgress(Progress(32, 0, 0, 64, 0));
  setup->TalmiraFpgaProgress(Progress(23, 0, 11, 12, 0));
  setup->TalmiraFpgaProgress(Progress(99, 0, 0, 0, 0));
  setup->TalmiraFpgaProgress(ByteSpan(Progress(20, 0, 0, 0, 0)).first(27));
  EXPECT_EQ(events, (std::vector<std::string>{
                        "100: Program Fpga(2): Starting... (0, 0)",
                        "100: Program Fpga(2): Block 0(1 of 12), Packet (40, 0)",
                        "100: Program Fpga(2): Block 11 Completed... (0, 100)",
                        "100: Program Fpga(4): Data Not Aligned, 0x1F0 (0, 100)",
                        "100: Program Fpga(4): TMO Block 3, Packet 7 (7, 0)",
                        "100:  (0, 64)",
                        "100: Program Fpga(4): Completed. Rebooting... (0, 100)",
                    }));
  EXPECT_EQ(stages(), (std::vector<uint32_t>{2, 4, 0xFFFFFFFF}));
  EXPECT_TRUE(setup->RebootPending);
  events.clear();
  Alive(100);
  EXPECT_EQ(events, (std::vector<std::string>{"0:  (0, 100)", "alive 100"}));

  // Switched off, the selection is as it was.
  setup->SetActive(false);
  EXPECT_EQ(Selection(), (std::vector<uint16_t>{5, 0, 7, 0, 9, 0, 0, 0, 0, 0}));
}

TEST_F(ProgrammingNode, RebootOfAllHeadsAndOfTheModems) {
  Alive(90);
  Alive(90);
  std::vector<uint8_t> hub = UserCfgBody(15, 13);
  hub[4] = 100; // the record's own length
  hub[48] = 0x12;
  hub[50] = 0x31;
  FromHead(Reply(90, mtBBUserData, hub));
  ASSERT_TRUE(setup->IsConfigured(90));
  Commands();

  setup->RebootAll();
  EXPECT_FALSE(setup->IsConfigured(90));
  EXPECT_EQ(Commands(), std::vector<std::string>{"mtReBoot 255"});
  FromHead(Reply(90, mtBBUserData, hub));

  // The hub's modem ports are off while the modems restart, 1000 ms apart.
  setup->RebootModems();
  const auto first = link->received;
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].Type(), mtBBUserData);
  EXPECT_EQ(first[0].Dest(), 90);
  EXPECT_EQ(first[0].Size(), 115u);
  EXPECT_EQ(first[0][kMsgHdrLen + 48], 0x02);
  EXPECT_EQ(first[0][kMsgHdrLen + 50], 0x01);
  EXPECT_TRUE(setup->HubRestorePending);
  Commands();
  QTimer *t = setup->findChild<QTimer *>("ModemTimer");
  ASSERT_TRUE(t && t->isActive());
  EXPECT_EQ(t->interval(), 1000);
  FireTimer(t);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"mtRebootModem 85", "mtRebootModem 86", "mtRebootModem 87",
                                                  "mtRebootModem 88", "mtRebootModem 89"}));
  FireTimer(t);
  const auto restored = link->received;
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0][kMsgHdrLen + 48], 0x12);
  Commands();
  FireTimer(t);
  EXPECT_FALSE(t->isActive());

  // And again after the fourth hub alive.
  for (int i = 0; i < 3; ++i) Alive(90, 0x80);
  EXPECT_TRUE(Commands().empty());
  Alive(90, 0x80);
  EXPECT_EQ(Commands(), std::vector<std::string>{"mtBBUserData 90"});
  EXPECT_FALSE(setup->HubRestorePending);

  // Without modem ports the modems are simply told.
  hub[48] = 0x02;
  hub[50] = 0x01;
  FromHead(Reply(90, mtBBUserData, hub));
  Commands();
  setup->RebootModems();
  EXPECT_EQ(Commands().size(), 5u);
  EXPECT_FALSE(setup->HubRestorePending);
}
