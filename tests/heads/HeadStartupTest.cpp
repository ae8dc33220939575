// The head node's start-up handshake, time-outs, mastership, the decoding
// of the user configuration, the commands it sends, parameter batching and
// the editing of the configuration in a device dialog.
#include "HeadFixtures.h"
#include "TestSupport.h"
#include "core/binding/Prop.h"
#include "core/globals/ConGlobals.h"
#include "core/base/TimeNow.h"
#include "core/base/TimerList.h"

#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>
#include <gtest/gtest.h>

using namespace heads_test;
using testing_support::FakeClock;
using testing_support::MessageRecorder;
using testing_support::ToHex;
using testing_support::TraceRecorder;

namespace {

std::vector<uint8_t> AliveBody(uint8_t flags, uint8_t status = 0, uint16_t word5 = 0) {
  std::vector<uint8_t> b(8, 0);
  b[0] = status;
  b[5] = uint8_t(word5);
  b[6] = uint8_t(word5 >> 8);
  b[7] = flags;
  return b;
}

// A head node that notes the operations the handshake calls.
class ProbeHead : public TConHead {
public:
  std::string log;
  void DoParams() override {
    log += "params;";
    TConHead::DoParams();
  }
  void DoTalmiraParams() override { log += "talmira;"; }
  void DoVParams() override { log += "vparams;"; }
  void ProgramUserConfig() override { log += "program;"; }
  void ProgramUserConfigBlocks() override { log += "blocks;"; }
};

struct Startup : ::testing::Test {
  FakeClock clock;
  TConGlobals globals; // current while it lives
  TBasicConExchange x;
  RecordingLogger logger;
  TTimerList timers;
  std::unique_ptr<RecordingNode> link = MakeLinkSink(&x);
  std::unique_ptr<ProbeHead> head = std::make_unique<ProbeHead>();
  std::vector<std::string> events;
  std::string startup; // what activation sent

  Startup() {
    timers.SetExternalTicks(true);
    x.SetLogger(&logger);
    link->SetActive(true);
    head->SetNode(kHead);
    head->SetPriority(1);
    head->SetConnection(&x);
    head->SetTimerList(&timers);
    head->OnTimeout = [this](TConHead *, TNodes nd) { events.push_back("timeout" + std::to_string(nd)); };
    head->OnAlive = [this](TConHead *, TNodes nd, ByteSpan) { events.push_back("alive" + std::to_string(nd)); };
    head->OnInvalidate = [this](TConHead *, TNodes) { events.push_back("invalid"); };
    head->SetActive(true);
    startup = Sent();
  }
  ~Startup() override {
    head.reset();
    link.reset();
  }

  void Deliver(const TConMsg &m) { x.Send(nullptr, kHead, m, false); }
  void Alive(uint8_t flags, uint8_t status = 0) { Deliver(Reply(kHead, mtAlive, AliveBody(flags, status))); }
  void Configure(uint8_t board, uint8_t headType) {
    Deliver(Reply(kHead, mtVersionData, VersionBody(7, board, kHead)));
    Deliver(Reply(kHead, mtBBUserData, UserCfgBody(board, headType)));
  }
  // The types of the commands sent since the last call.
  std::string Sent() {
    std::string s;
    for (const TConMsg &m : link->received) s += (s.empty() ? "" : " ") + std::to_string(m.Type());
    link->received.clear();
    return s;
  }
  std::string Events() {
    std::string s;
    for (const std::string &e : events) s += e + ";";
    events.clear();
    return s;
  }
};

} // namespace

// A fresh head: the node that has just become master reboots it; the first
// alive only counts, the second asks for the version, the version asks for
// the configuration, the next ready alive hands the parameters over, and
// steady idle alives ask for data.
TEST_F(Startup, FreshHeadHandshake) {
  EXPECT_EQ(startup, "16"); // mtReBoot, on becoming master
  EXPECT_EQ(Events(), "timeout12;");
  Alive(0x00);
  EXPECT_EQ(Sent(), "");
  Alive(0x00);
  EXPECT_EQ(Sent(), "23"); // mtSendVersion
  Alive(0x00);
  EXPECT_EQ(Sent(), "23"); // and every later one until configured
  Deliver(Reply(kHead, mtVersionData, VersionBody(7, 15, kHead)));
  EXPECT_EQ(Sent(), "24"); // mtSendBBUser
  Deliver(Reply(kHead, mtBBUserData, UserCfgBody(15, 1)));
  EXPECT_TRUE(head->ConfigValid);
  EXPECT_TRUE(head->ParamsPending);
  EXPECT_TRUE(globals.HeadAliveSeen());

  Alive(0x80); // ready, but parameters pending
  EXPECT_EQ(head->log, "params;");
  EXPECT_FALSE(head->ParamsPending);
  EXPECT_EQ(Sent(), "");
  Alive(0x80); // steady and idle
  EXPECT_EQ(Sent(), "25");
  Alive(0x80, 0x01); // steady but busy with a ping
  EXPECT_EQ(Sent(), "");
  Alive(0xC0); // wants its parameters again
  EXPECT_EQ(head->log, "params;params;");
  Alive(0x84 | 0x40); // busy and not steady: nothing
  EXPECT_EQ(head->log, "params;params;");
  EXPECT_EQ(Sent(), "");
  Events();
  // The second data request carries the milliseconds of the day.
  clock.SetLocal(EncodeDate(2026, 3, 1) + EncodeTime(1, 2, 3, 456));
  TTimeNow timeNow;
  head->SetTimeNow(&timeNow);
  Alive(0x80);
  ASSERT_EQ(link->received.size(), 1u);
  EXPECT_EQ(link->received[0].Len(), 19);
  EXPECT_EQ(GetLE<uint32_t>(link->received[0].Bytes(), kMsgHdrLen), uint32_t(((1 * 60 + 2) * 60 + 3) * 1000 + 456));
}

// Which parameter blocks go with the parameters, by head type.
TEST_F(Startup, ParameterBlocksByHeadType) {
  struct Case {
    uint8_t headType;
    const char *log;
  } cases[] = {{1, "params;"}, {34, "params;talmira;"}, {43, "params;talmira;"}, {19, "params;vparams;"},
               {48, "params;vparams;"}};
  for (const Case &c : cases) {
    head->log.clear();
    Configure(15, c.headType);
    Alive(0xC0);
    EXPECT_EQ(head->log, c.log) << int(c.headType);
  }
}

// A head at 76 whose alive carries 76 at offset 5 counts as configured.
TEST(StartupNode76, AliveCarrying76CountsAsConfigured) {
  TConGlobals globals;
  TBasicConExchange x;
  RecordingNode link(&x, nodes::Link);
  link.SetActive(true);
  TConHead head;
  head.SetNode(76);
  head.SetPriority(1);
  head.SetConnection(&x);
  head.SetActive(true);
  int params = 0;
  head.OnParams = [&](TConHead *, TNodes) { ++params; };
  link.received.clear();
  x.Send(nullptr, 76, Reply(76, mtAlive, AliveBody(0xC0, 0, 76)), false);
  EXPECT_EQ(params, 1);
  EXPECT_FALSE(head.ConfigValid);
  x.Send(nullptr, 76, Reply(76, mtAlive, AliveBody(0x80, 0, 75)), false);
  x.Send(nullptr, 76, Reply(76, mtAlive, AliveBody(0x80, 0, 75)), false);
  ASSERT_EQ(link.received.size(), 1u);
  EXPECT_EQ(link.received[0].Type(), mtSendVersion);
}

// Silence is counted in ticks: a time-out on the third, the sixth and so
// on; any message starts the count again. The time-out forgets the
// configuration and closes an open dialog; the head that comes back
// configured is rebooted and starts afresh.
TEST_F(Startup, TimeOutsAndTheReturningHead) {
  Configure(15, 1);
  Alive(0x80);
  Sent();
  Events();
  timers.Tick();
  timers.Tick();
  EXPECT_EQ(Events(), "");
  timers.Tick();
  EXPECT_EQ(Events(), "invalid;timeout12;");
  EXPECT_FALSE(head->ConfigValid);
  EXPECT_TRUE(head->TimedOut);
  timers.Tick();
  timers.Tick();
  EXPECT_EQ(Events(), "");
  timers.Tick();
  EXPECT_EQ(Events(), "invalid;timeout12;");
  timers.Tick();
  Deliver(Reply(kHead, 200)); // anything restarts the count
  EXPECT_FALSE(head->TimedOut);
  timers.Tick();
  timers.Tick();
  EXPECT_EQ(Events(), "");
  timers.Tick();
  EXPECT_EQ(Events(), "invalid;timeout12;");

  // Back, still configured: rebooted, no alive event, handshake from the start.
  Alive(0x80);
  EXPECT_EQ(Sent(), "16");
  EXPECT_EQ(Events(), "timeout12;");
  EXPECT_FALSE(head->TimedOut);
  Alive(0x00);
  Alive(0x00);
  EXPECT_EQ(Sent(), "23");
}

// A node joining the address: the master keeps mastership, wants to hand
// the parameters over again and gives the newcomer its records; a node
// that becomes master reboots its head.
TEST_F(Startup, MastershipChanges) {
  Configure(15, 1);
  Alive(0x80);
  Sent();
  TConHead slave;
  slave.SetNode(kHead);
  slave.SetPriority(0);
  slave.SetConnection(&x);
  std::string got;
  slave.OnVersion = [&](TConHead *, TNodes, const TVersionInfo &) { got += "version;"; };
  slave.OnBBUser = [&](TConHead *, TNodes, ByteSpan) { got += "user;"; };
  slave.SetActive(true);
  EXPECT_EQ(got, "version;user;");
  EXPECT_TRUE(slave.ConfigValid);
  EXPECT_TRUE(head->ParamsPending);
  EXPECT_EQ(Sent(), ""); // the slave sends nothing, the master does not reboot
  // A slave counts its alives but asks for nothing.
  TConHead other;
  other.SetNode(13);
  other.SetPriority(0);
  other.SetConnection(&x);
  other.SetActive(true);
  for (int i = 0; i < 3; ++i) x.Send(nullptr, 13, Reply(13, mtAlive, AliveBody(0)), false);
  EXPECT_EQ(Sent(), "");
  slave.SetActive(false);
  other.SetActive(false);
}

// While a log replays nothing is invalidated.
TEST_F(Startup, NoInvalidationWhileReplaying) {
  Configure(15, 1);
  Events();
  logger.replaying = true;
  head->Invalidate(kHead);
  for (int i = 0; i < 3; ++i) timers.Tick();
  EXPECT_TRUE(head->ConfigValid);
  EXPECT_EQ(Events(), "timeout12;");
  logger.replaying = false;
}

// Decoding the user configuration: classification, capabilities, clocks
// and the rewritten length word.
TEST_F(Startup, UserConfigurationDecoding) {
  struct Case {
    uint8_t board, headType, revision;
    std::vector<std::pair<size_t, uint8_t>> bytes;
    uint16_t length; // expected length word (0: left as sent, 250)
    uint32_t base;
    uint16_t minDivider;
    std::string flags;
  } cases[] = {
      {15, 2, 5, {}, 161, 50000000, 18, "sonar"},
      {15, 32, 5, {}, 216, 50000000, 18, "sonar"},
      {15, 33, 12, {}, 216, 64000000, 16, "sonar type33"},
      {15, 39, 5, {}, 238, 64000000, 16, "sonar sector interleave"},
      {15, 5, 5, {{98, 1}, {90, 1}}, 161, 40000000, 18, "sonar dual"},
      {15, 40, 7, {{69, 1}}, 219, 50500000, 18, "bathy halfduplex"},
      {15, 40, 6, {}, 216, 50500000, 18, "bathy"},
      {15, 13, 0, {{55, 0xA1}, {68, 0xA2}}, 250, 40000000, 18, "hub"},
      {15, 10, 0, {{90, 1}}, 250, 50500000, 18, "echo halfduplex"},
      {15, 12, 0, {}, 250, 40000000, 18, "positioning"},
      {15, 56, 0, {}, 250, 50500000, 18, ""},
      {1, 0, 0, {{82, 1}, {90, 7}, {86, 1}, {72, 1}}, 250, 50500000, 18, "v4sonar tilt dual halfduplex interleave"},
      {10, 0, 0, {{244, 1}}, 250, 50500000, 18, "transponder halfduplex"},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> body = UserCfgBody(c.board, c.headType);
    body[7] = c.revision;
    for (auto [at, v] : c.bytes) body[at] = v;
    Deliver(Reply(kHead, mtVersionData, VersionBody(7, c.board, kHead)));
    Deliver(Reply(kHead, mtBBUserData, body));
    const ByteSpan cfg = head->UserCfg();
    EXPECT_EQ(GetLE<uint16_t>(cfg, 4), c.length) << int(c.headType);
    EXPECT_EQ(head->BaseClock, c.base) << int(c.headType);
    EXPECT_EQ(head->MinDivider, c.minDivider) << int(c.headType);
    std::string f;
    auto add = [&f](bool on, const char *name) {
      if (on) f += (f.empty() ? "" : " ") + std::string(name);
    };
    add(head->IsDigitalSonar || head->IsV4SonarBoard, head->IsV4SonarBoard ? "v4sonar" : "sonar");
    add(head->IsType33, "type33");
    add(head->UsesSectorProgramming, "sector");
    add(head->IsDigitalBathy, "bathy");
    add(head->IsHub, "hub");
    add(head->IsEchoSounder, "echo");
    add(head->IsDigitalPositioning, "positioning");
    add(head->IsTransponderBoard, "transponder");
    add(head->HasTilt, "tilt");
    add(!head->SingleFrequency, "dual");
    add(!head->FullDuplex, "halfduplex");
    add(head->InterleaveCapable, "interleave");
    EXPECT_EQ(f, c.flags) << int(c.board) << "/" << int(c.headType);
  }
  // The hub's daughter FPGA version comes from bytes 55..68.
  Configure(15, 13);
  EXPECT_TRUE(head->DaughterFpgaValid);
}

TEST(ClockArithmetic, DividerAndSampleSetup) {
  TConHead head;
  EXPECT_EQ(head.ClockDivider(1000000), 51); // 50.5 goes up
  EXPECT_EQ(head.ClockDivider(5050000), 18); // exactly 10, raised to the minimum
  for (double span : {1e-5, 1e-4, 1e-3, 0.01, 0.1, 1.0}) {
    for (uint8_t factor : {1, 2, 4, 8}) {
      uint32_t count = 0;
      uint16_t divider = 0;
      const uint32_t clock = head.SampleSetup(factor, count, divider, span);
      EXPECT_LE(count, 512u * factor) << span << " " << int(factor);
      EXPECT_GE(divider, head.MinDivider);
      EXPECT_EQ(clock, head.BaseClock / divider);
    }
  }
  uint32_t count = 1;
  uint16_t divider = 0;
  EXPECT_EQ(head.SampleSetup(0, count, divider, 0.01), 0u);
  EXPECT_EQ(count, 0u);
}

// The stored configuration goes back as long as its length word says, or
// as the board and head type say; never longer than the record, and not at
// all when that leaves no record.
TEST_F(Startup, StoredConfigurationLengths) {
  struct Case {
    uint8_t board, headType;
    uint16_t word;
    size_t length; // 0: nothing sent
  } cases[] = {{15, 1, 216, 231}, {1, 0, 0, 186}, {15, 54, 0, 64}, {15, 1, 300, 265},
               {15, 55, 0, 0},    {15, 60, 0, 0}, {2, 0, 0, 250}};
  for (const Case &c : cases) {
    Deliver(Reply(kHead, mtVersionData, VersionBody(7, c.board, kHead)));
    Deliver(Reply(kHead, mtBBUserData, UserCfgBody(c.board, c.headType)));
    StoreLE<uint16_t>(MutableByteSpan(head->BBUserRec), kMsgHdrLen + 4, c.word);
    Sent();
    head->SendStoredUserConfig();
    if (c.length == 0) {
      EXPECT_TRUE(link->received.empty()) << int(c.headType);
      continue;
    }
    ASSERT_EQ(link->received.size(), 1u) << int(c.headType);
    const TConMsg &m = link->received[0];
    EXPECT_EQ(m.Len(), c.length);
    EXPECT_EQ(m.Size(), c.length);
    EXPECT_EQ(m.Type(), mtBBUserData);
    EXPECT_EQ(m.Src(), nodes::Link);
    EXPECT_EQ(m.Dest(), kHead);
    EXPECT_EQ(m[kMsgHdrLen + 46], c.headType);
    link->received.clear();
  }
  // To another head, by the record's own board and head type.
  head->SendUserConfig(40, ByteSpan(UserCfgBody(15, 54)).first(250));
  ASSERT_EQ(link->received.size(), 1u);
  EXPECT_EQ(link->received[0].Len(), 265); // its length word is 250
  EXPECT_EQ(link->received[0].Dest(), 40);
  EXPECT_EQ(link->received[0].Node(), 40);
}

// Aux texts: at most 101 characters, none when empty, and nothing from a
// slave; the queue goes out oldest first, with the responder trigger and
// the configuration, before the next data request.
TEST_F(Startup, AuxTextsAndPendingWork) {
  head->SendAuxString(std::string(150, 'a'));
  head->SendAuxString("b");
  head->SendAuxString("");
  ASSERT_EQ(link->received.size(), 2u);
  EXPECT_EQ(link->received[0].Len(), 118);
  EXPECT_EQ(GetLE<uint16_t>(link->received[0].Bytes(), 15), 101);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(link->received[1].Data(), link->received[1].Data() + 18)),
            "12 00 00 00 00 00 00 00 00 00 FF 0C 08 80 0C 01 00 62");
  Sent();

  Configure(15, 1);
  Sent();
  head->QueueAuxString("one");
  head->QueueAuxString("two");
  head->QueueResponderTrigger();
  head->RequestUserConfigSend();
  head->SendData();
  EXPECT_EQ(Sent(), "8 8 67 6 25");
  EXPECT_TRUE(head->AuxQueue.empty());

  head->SetPriority(0); // no longer master
  head->QueueAuxString("three");
  head->SendAuxString("four");
  head->SendData();
  EXPECT_TRUE(head->AuxQueue.empty());
  EXPECT_EQ(Sent(), "");
}

TEST_F(Startup, CommandsAndTheHeadClock) {
  head->GetDateTime();
  head->DoCalibrate();
  head->DoZeroCalibrate();
  head->SendResponderTrigger();
  EXPECT_EQ(Sent(), "85 61 64 67");
  head->SetDateTime(EncodeDate(2026, 12, 31) + EncodeTime(23, 59, 58, 0));
  ASSERT_EQ(link->received.size(), 1u);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(link->received[0].Data() + 10, link->received[0].Data() + 22)),
            "FF 0C 54 80 0C 58 59 23 05 31 12 26");
}

// Parameter changes bracketed twice go out once, at the outer end; an
// unmatched end warns and sends at once.
TEST_F(Startup, ParameterBatching) {
  head->SetAutoSend(true);
  head->log.clear();
  head->BeginParamUpdate();
  head->BeginParamUpdate();
  head->EndParamUpdate();
  EXPECT_EQ(head->log, "");
  head->EndParamUpdate();
  EXPECT_EQ(head->log, "params;");
  TraceRecorder traces;
  head->EndParamUpdate();
  EXPECT_EQ(head->log, "params;params;");
  EXPECT_TRUE(traces.Contains("Warning: AutoSendStack Underflow"));
}

namespace {

// A dialog that answers as the test says, while "shown".
class FakeDialog : public TUserCfgDialog {
public:
  std::function<TModalResult(FakeDialog &)> operatorDoes;
  TModalResult result = mrNone;
  int loads = 0;
  void LoadControls() override { ++loads; }
  TModalResult ShowModal() override {
    result = mrNone;
    const TModalResult r = operatorDoes ? operatorDoes(*this) : mrCancel;
    return result != mrNone ? result : r;
  }
  TModalResult ModalResult() const override { return result; }
  void SetModalResult(TModalResult r) override { result = r; }
};

struct Editing : Startup {
  MessageRecorder boxes;
  std::vector<TUserCfgDialogClass> made;
  std::function<TModalResult(FakeDialog &)> operatorDoes;
  int dialogChanges = 0;
  QObject subscriber;

  Editing() {
    head->CfgDialogFactory = [this](TUserCfgDialogClass cls, TConHead &) {
      made.push_back(cls);
      auto d = std::make_unique<FakeDialog>();
      d->operatorDoes = operatorDoes;
      return std::unique_ptr<TUserCfgDialog>(std::move(d));
    };
    globals.HeadCfgDialogNotifyList.Add(&subscriber, [this](QObject *) { ++dialogChanges; });
  }
};

} // namespace

// The dialog by board and head type; nothing for a board without one; the
// question first unless in service mode; an accepted record is adopted and
// programmed the way its head takes it.
TEST_F(Editing, DialogChoiceAndAcceptance) {
  EXPECT_EQ(UserCfgDialogClassFor(3, 0), TUserCfgDialogClass::None);
  EXPECT_EQ(UserCfgDialogClassFor(15, 39), TUserCfgDialogClass::DigSonV4CfgSetup);
  EXPECT_EQ(UserCfgDialogClassFor(15, 49), TUserCfgDialogClass::None);
  EXPECT_STREQ(UserCfgDialogClassName(TUserCfgDialogClass::NavAHRSCfgSetup), "TfrmNavAHRSCfgSetup");

  Configure(3, 0);
  head->EditUserConfig();
  EXPECT_TRUE(made.empty());
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, "This may change the behaviour of Node 12. Do you wish to continue?");

  Configure(15, 1);
  boxes.answers.push_back(platform::mbCancel);
  head->EditUserConfig();
  EXPECT_TRUE(made.empty());

  globals.SetServiceMode(true);
  operatorDoes = [](FakeDialog &d) {
    EXPECT_EQ(d.Node, kHead);
    EXPECT_EQ(d.UserCfg[46], 1);
    d.UserCfg[100] = 0x5A;
    return mrOk;
  };
  head->EditUserConfig();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], TUserCfgDialogClass::DigSonV4CfgSetup);
  EXPECT_EQ(head->UserCfg()[100], 0x5A);
  EXPECT_EQ(head->log, "program;");
  EXPECT_EQ(head->CfgDialog, nullptr);

  operatorDoes = [](FakeDialog &) { return mrOk; };
  struct Case {
    uint8_t headType;
    const char *log;
  } cases[] = {{39, "blocks;"}, {44, "blocks;"}, {40, "blocks;"}, {34, ""}, {37, ""}, {42, ""}};
  for (const Case &c : cases) {
    Configure(15, c.headType);
    head->log.clear();
    std::string info;
    head->OnPrgInfo = [&](TConHead *, TNodes, const std::string &s, uint16_t, uint16_t) { info = s; };
    head->EditUserConfig();
    EXPECT_EQ(head->log, c.log) << int(c.headType);
    EXPECT_EQ(info, c.headType == 42 ? "Prog Cfg Done" : "") << int(c.headType);
  }
  // Cancel: nothing adopted, nothing programmed.
  Configure(15, 1);
  head->log.clear();
  operatorDoes = [](FakeDialog &d) {
    d.UserCfg[100] = 0x77;
    return mrCancel;
  };
  head->EditUserConfig();
  EXPECT_EQ(head->UserCfg()[100], 0);
  EXPECT_EQ(head->log, "");
  globals.SetServiceMode(false);
}

// A time-out while the dialog is open closes it with "abort": nothing is
// adopted or programmed. A calibration reply refreshes the open dialog.
TEST_F(Editing, TimeOutAbortsTheDialog) {
  globals.SetServiceMode(true);
  Configure(15, 1);
  operatorDoes = [this](FakeDialog &d) {
    Deliver(Reply(kHead, mtFpgaCalibrationData, std::vector<uint8_t>(66, 0x33)));
    EXPECT_EQ(d.FpgaCalibration[0], 0x33);
    EXPECT_EQ(d.loads, 1);
    for (int i = 0; i < 3; ++i) timers.Tick();
    EXPECT_EQ(d.result, mrAbort);
    d.UserCfg[100] = 0x5A;
    return mrOk;
  };
  head->EditUserConfig();
  EXPECT_EQ(head->UserCfg()[100], 0);
  EXPECT_EQ(head->log, "");
  globals.SetServiceMode(false);
}

// A hub whose links change: the links are closed and opened again and the
// record is adopted 3000 ms later. Byte 48 changed to a value whose low
// four bits are 2 restarts nothing, whatever else changed.
TEST_F(Editing, HubLinksRestartBeforeTheRecordIsAdopted) {
  globals.SetServiceMode(true);
  struct Case {
    std::vector<std::pair<size_t, uint8_t>> edits;
    bool restart;
  } cases[] = {
      {{{48, 0x12}}, false},
      {{{48, 0x12}, {12, 3}}, false},
      {{{12, 3}}, true},
      {{{50, 1}}, true},
      {{{100, 1}}, false},
  };
  for (const Case &c : cases) {
    Configure(15, 13);
    dialogChanges = 0;
    head->log.clear();
    operatorDoes = [&c](FakeDialog &d) {
      for (auto [at, v] : c.edits) d.UserCfg[at] = v;
      return mrOk;
    };
    head->EditUserConfig();
    auto *timer = head->findChild<QTimer *>("CfgRestartTimer");
    ASSERT_NE(timer, nullptr);
    if (!c.restart) {
      EXPECT_EQ(dialogChanges, 0);
      EXPECT_FALSE(timer->isActive());
      EXPECT_EQ(head->log, "program;");
      continue;
    }
    EXPECT_EQ(dialogChanges, 2);
    EXPECT_TRUE(globals.HeadCfgDialogOpen());
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 3000);
    EXPECT_EQ(head->log, "");
    EXPECT_EQ(head->UserCfg()[c.edits[0].first], 0);
    QTimerEvent e(timer->timerId());
    QCoreApplication::sendEvent(timer, &e);
    EXPECT_EQ(head->UserCfg()[c.edits[0].first], c.edits[0].second);
    EXPECT_EQ(head->log, "program;");
  }
  globals.SetServiceMode(false);
}

namespace {

// A head publishing property objects, as head descendants do.
class PropHead : public TConHead {
  Q_OBJECT
  Q_PROPERTY(TIntProp *Gain READ Gain)
  Q_PROPERTY(TBooProp *Invert READ Invert)
  Q_PROPERTY(TBitProp *Bits READ Bits)
  Q_PROPERTY(QObject *Other READ Other)
  Q_PROPERTY(int Plain READ Plain WRITE SetPlain)

public:
  int gain = 7;
  bool invert = true;
  int plain = 3;
  TIntProp *gainProp = new TIntProp(this, [this] { return gain; }, [this](int32_t v) { gain = v; });
  TBooProp *invertProp = new TBooProp(this, [this] { return invert; }, [this](bool v) { invert = v; });
  TBitProp *bitsProp = new TBitProp(this, nullptr, nullptr);
  QObject *other = new QObject(this);
  TIntProp *Gain() const { return gainProp; }
  TBooProp *Invert() const { return invertProp; }
  TBitProp *Bits() const { return bitsProp; }
  QObject *Other() const { return other; }
  int Plain() const { return plain; }
  void SetPlain(int v) { plain = v; }
};

} // namespace

// Remote programs read and write the head's property objects as decimal
// numbers; other names go the node base's way.
TEST(HeadRemoteProperties, PropertyObjectsTravelAsNumbers) {
  PropHead head;
  EXPECT_EQ(head.GetRemoteProperty("gain"), "7");
  EXPECT_EQ(head.GetRemoteProperty("Invert"), "1");
  EXPECT_EQ(head.GetRemoteProperty("Bits"), "0");
  EXPECT_EQ(head.GetRemoteProperty("Other"), "0");
  EXPECT_EQ(head.GetRemoteProperty("Plain"), "3");
  EXPECT_TRUE(head.SetRemoteProperty("Gain", "-12"));
  EXPECT_EQ(head.gain, -12);
  EXPECT_TRUE(head.SetRemoteProperty("Gain", "x"));
  EXPECT_EQ(head.gain, 0); // not a number is 0
  EXPECT_TRUE(head.SetRemoteProperty("Invert", "0"));
  EXPECT_FALSE(head.invert);
  EXPECT_TRUE(head.SetRemoteProperty("Invert", "5"));
  EXPECT_TRUE(head.invert);
  EXPECT_FALSE(head.SetRemoteProperty("Other", "1"));
  EXPECT_TRUE(head.SetRemoteProperty("Plain", "9"));
  EXPECT_EQ(head.plain, 9);
}

#include "HeadStartupTest.moc"
