// The attitude-sensor unit's node: its inertial module configured step by
// step against a simulated module (every frame sent compared byte for byte),
// what the module reports kept in the unit's record, re-applied settings,
// retries and resets, and the plain unit's parameters and records.
#include "InsTestSupport.h"
#include "tools/inssim/XsensModuleSim.h"
#include "ins/ConZephAttSen.h"
#include "logging/CompassProcessor.h"

#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>
#include <deque>
#include <gtest/gtest.h>

using namespace ins_test;
using inssim::XsensModuleSim;
using testing_support::ToHex;

namespace {

constexpr TNodes kUnit = 76;

std::string HexOf(ByteSpan b) { return ToHex(std::vector<uint8_t>(b.begin(), b.end())); }
std::string HexOf(const std::string &s) { return HexOf(AsBytes(s)); }

// The frames of the module's steps, from the maker's message table.
const char *const kGoToConfig = "FA FF 30 00 D1";
const char *const kReqConfiguration = "FA FF 0C 00 F5";
const char *const kReqStringOutputType = "FA FF 8E 00 73";
const char *const kReqFilterProfile = "FA FF 64 00 9D";
const char *const kReqProductCode = "FA FF 1C 00 E5";
const char *const kReqFwRev = "FA FF 12 00 EF";
const char *const kRunSelfTest = "FA FF 24 00 DD";
const char *const kReqOptionFlags = "FA FF 48 00 B9";
const char *const kReqAlignmentRotation = "FA FF EC 01 01 13";
const char *const kSetOutputConfiguration10 = "FA FF C0 10 10 20 FF FF 10 60 FF FF 20 30 00 0A E0 20 FF FF 3D";
const char *const kSetOutputConfiguration30 = "FA FF C0 10 10 20 FF FF 10 60 FF FF 20 30 00 1E E0 20 FF FF 29";
const char *const kGoToMeasurement = "FA FF 10 00 F1";
const char *const kSetOptionFlags = "FA FF 48 08 00 00 00 90 00 00 00 10 11";
const char *const kSetFilterProfile41 = "FA FF 64 02 00 29 72";
const char *const kSetPeriod960 = "FA FF 04 02 03 C0 38";
const char *const kSetSkipFactor3 = "FA FF D4 02 00 03 28";
const char *const kSetPeriod1152 = "FA FF 04 02 04 80 77";
const char *const kSetSkipFactor9 = "FA FF D4 02 00 09 22";
const char *const kSetStringOutputType16 = "FA FF 8E 02 00 10 61";
const char *const kReset = "FA FF 40 00 C1";
const char *const kWakeUpAck = "FA FF 3F 00 C2";

struct UnitRig : ::testing::Test {
  Bench bench;
  XsensModuleSim module;
  TConZephAttSen node;
  std::deque<std::string> replies;
  std::vector<TConMsg> carriers; // generic data to the unit
  std::vector<std::string> frames;
  std::vector<std::string> prgInfo;
  int bbUserEvents = 0;

  UnitRig() {
    bench.link->onWrite = [this](const TConMsg &m) {
      if (m.Type() != mtGenericData) return;
      carriers.push_back(m);
      const ByteSpan b = m.Body();
      const size_t n = std::min<size_t>(GetLE<uint16_t>(b, 0), b.size() - 4);
      const ByteSpan f = b.subspan(4, n);
      frames.push_back(HexOf(f));
      for (const std::string &r : module.Answer(f)) replies.push_back(r);
    };
    node.SetConnection(&bench.x);
    node.SetRegCtrl(&bench.settings.reg);
    node.SetKey("Heads\\AHRSSens 76");
    node.SetAutoGetData(false);
    node.OnBBUser = [this](TConHead *, TNodes, ByteSpan) { ++bbUserEvents; };
    node.OnPrgInfo = [this](TConHead *, TNodes nd, const std::string &t, uint16_t lo, uint16_t hi) {
      prgInfo.push_back(std::to_string(nd) + ":" + t + ":" + std::to_string(lo) + ":" + std::to_string(hi));
    };
  }
  QTimer *Timer(const char *name) { return node.findChild<QTimer *>(name); }
  // A module frame as the unit's bridge hands it over.
  void FromModule(const std::string &frame, TNodes dest = nodes::Link) {
    std::vector<uint8_t> body = {uint8_t(frame.size()), uint8_t(frame.size() >> 8), 0, 0};
    body.insert(body.end(), frame.begin(), frame.end());
    TConMsg m = headsim::ReplyFrom(kUnit, mtGenericData, ByteSpan(body.data(), body.size()));
    m.SetDest(dest);
    bench.x.Send(bench.link.get(), kUnit, m, false);
  }
  void Alive(uint8_t headType = 76, uint8_t flags = 0x80) {
    std::vector<uint8_t> b(8, 0);
    b[5] = headType;
    b[7] = flags;
    bench.FromHead(kUnit, mtAlive, b);
  }
  // The unit's version (board type 15) and record (head type 42).
  void UnitRecords() {
    std::vector<uint8_t> version(11, 0);
    version[1] = 15;
    version[10] = kUnit;
    bench.FromHead(kUnit, mtVersionData, version);
    std::vector<uint8_t> cfg(250, 0);
    cfg[4] = 248;
    cfg[6] = 15;
    cfg[46] = 42;
    bench.FromHead(kUnit, mtBBUserData, cfg);
  }
  // Module answers, and message-timer ticks while none are due, until the
  // module measures again with nothing pending.
  void Pump(int ticks = 40) {
    for (int i = 0; i < ticks; ++i) {
      while (!replies.empty()) {
        const std::string r = replies.front();
        replies.pop_front();
        FromModule(r);
      }
      if (node.PendingSteps() == 0 && !node.Initialising() && !node.Configuring()) return;
      FireTimer(Timer("MsgTimer"));
    }
  }
  void BringUp() {
    node.SetActive(true);
    ASSERT_NE(Timer("MsgTimer"), nullptr);
    UnitRecords();
    Alive();
    Pump();
    ASSERT_TRUE(node.InitDone());
  }
  std::string Rec(size_t at, size_t n) { return HexOf(node.UserCfg().subspan(at, n)); }
};

} // namespace

// The initialisation asks the module for everything in its order, each step
// once, and ends with the module measuring; each frame travels in a
// generic-data message to node 76 with its length and the bridge word.
TEST_F(UnitRig, InitialisationStepsGoOutByteForByte) {
  BringUp();
  EXPECT_EQ(frames, (std::vector<std::string>{kGoToConfig, kReqConfiguration, kReqStringOutputType, kReqFilterProfile,
                                              kReqProductCode, kReqFwRev, kRunSelfTest, kReqOptionFlags,
                                              kReqAlignmentRotation, kSetOutputConfiguration10, kGoToMeasurement}));
  std::vector<uint8_t> first(carriers[0].Data(), carriers[0].Data() + carriers[0].Size());
  std::fill(first.begin() + 2, first.begin() + 10, 0); // time stamp
  EXPECT_EQ(ToHex(first), "18 00 00 00 00 00 00 00 00 00 FF 4C 24 80 4C 05 00 06 00 FA FF 30 00 D1");
  EXPECT_EQ(carriers[9].Len(), 16 + 24); // LEN + 24
  EXPECT_FALSE(node.Initialising());
  EXPECT_FALSE(node.Configuring());
  EXPECT_FALSE(node.PollTimerEnabled());
  ASSERT_GE(prgInfo.size(), 3u);
  EXPECT_EQ(prgInfo[0], "76:Processing Configuration Data...Please Wait.:0:11");
  EXPECT_EQ(prgInfo[prgInfo.size() - 2], "76::1:1");
  EXPECT_EQ(prgInfo.back(), "76::0:0"); // its own report taken back
}

// What the module reports is kept in the unit's record (head type 42):
// its configuration with each field turned little-endian, identity,
// firmware, self-test, option flags, output settings and alignment.
TEST_F(UnitRig, ModuleRepliesAreKeptInTheRecord) {
  BringUp();
  EXPECT_EQ(Rec(47, 8), "34 12 80 03 80 04 09 00");              // master identifier, period 1152, skip 9
  EXPECT_EQ(Rec(63, 8), "37 36 35 34 33 32 31 30");              // date, reversed
  EXPECT_EQ(Rec(95, 2), "01 00");                                // devices
  EXPECT_EQ(Rec(99, 6), "34 12 80 03 2A 00");                    // device identifier, data length
  EXPECT_EQ(Rec(119, 20), HexOf(std::string("MTi-630-AHRS        ")));
  EXPECT_EQ(Rec(139, 11), "01 08 02 00 00 00 2A 00 00 10 01");   // firmware
  EXPECT_EQ(Rec(150, 2), "FF 01");                               // self-test bits
  EXPECT_EQ(Rec(155, 8), "80 00 00 00 00 00 00 00");             // option flags set, clear
  EXPECT_EQ(Rec(163, 4), "00 00 27 00");                         // string output, filter 39
  EXPECT_EQ(Rec(177, 2), "0A 00");                               // 10 Hz
  EXPECT_EQ(Rec(184, 1), "01");                                  // binary output
  EXPECT_EQ(Rec(185, 5), "01 00 00 80 3F");                      // alignment: parameter, 1.0
  EXPECT_EQ(node.ProductCodeText(), "MTi-630-AHRS");
  EXPECT_EQ(node.Rate(), 10);
  EXPECT_FALSE(node.CompassProcessor().AlignmentRotated);
  EXPECT_FALSE(node.CompassProcessor().OptionFlag);
  EXPECT_GE(bbUserEvents, 1);

  // The first measurement frame delivers the record once; the frames go to
  // the compass processor, never to the message table.
  const int before = bbUserEvents;
  FromModule(XsensModuleSim::MTData2(1.5f, -2.0f, 0.0f));
  FromModule(XsensModuleSim::MTData2(1.5f, -2.0f, 0.0f));
  EXPECT_EQ(bbUserEvents, before + 1);
  EXPECT_DOUBLE_EQ(node.CompassProcessor().Rec.Roll, 1.5);
  EXPECT_DOUBLE_EQ(node.CompassProcessor().Rec.Pitch, 2.0);
  EXPECT_DOUBLE_EQ(node.CompassProcessor().Rec.Heading, 90.0);
  EXPECT_EQ(node.BadFrames(), 0u);
}

// The alignment sets the compass processor's flag when it differs from the
// identity by more than 0.003 in any component.
TEST_F(UnitRig, AlignmentOtherThanIdentityTurnsTheCompass) {
  struct Case {
    float q[4];
    bool rotated;
  };
  const Case cases[] = {{{1, 0, 0, 0}, false},
                        {{0.998f, 0.002f, -0.002f, 0}, false},
                        {{0.996f, 0, 0, 0}, true},
                        {{1, 0, 0, 0.0035f}, true},
                        {{0.7071f, 0, 0, 0.7071f}, true}};
  node.SetActive(true);
  for (const Case &c : cases) {
    std::vector<uint8_t> d = {1};
    for (float f : c.q) {
      std::array<uint8_t, 4> b{};
      StoreBE(MutableByteSpan(b), 0, f);
      d.insert(d.end(), b.begin(), b.end());
    }
    FromModule(XsensModuleSim::F(0xED, d));
    EXPECT_EQ(node.CompassProcessor().AlignmentRotated, c.rotated) << c.q[0] << " " << c.q[3];
  }
  // Another parameter leaves the flag alone.
  std::vector<uint8_t> other(17, 0);
  other[0] = 0;
  FromModule(XsensModuleSim::F(0xED, other));
  EXPECT_TRUE(node.CompassProcessor().AlignmentRotated);
}

// A module measuring at 1152 Hz is set back to 1152 and 9 (10 Hz) before it
// measures again.
TEST_F(UnitRig, AModuleTooFastIsSetToTheDefaultRate) {
  module.period = 100;
  module.skip = 0;
  BringUp();
  EXPECT_EQ(node.Period(), 1152);
  EXPECT_EQ(node.SkipFactor(), 9);
  EXPECT_EQ(node.Rate(), 10);
  EXPECT_NE(std::find(frames.begin(), frames.end(), kSetPeriod1152), frames.end());
  EXPECT_NE(std::find(frames.begin(), frames.end(), kSetSkipFactor9), frames.end());
  EXPECT_EQ(module.period, 1152);
  EXPECT_EQ(module.skip, 9);
  EXPECT_EQ(Rec(51, 4), "80 04 09 00");
}

// An edited record re-applies what differs, in the module's order, and the
// output change is followed by a module reset.
TEST_F(UnitRig, EditedSettingsAreReapplied) {
  BringUp();
  frames.clear();
  std::vector<uint8_t> rec(node.UserCfg().begin(), node.UserCfg().end());
  auto put = [&rec](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) rec[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put(155, 0x90, 4);
  put(159, 0x10, 4);
  put(165, 41, 2);
  put(51, 960, 2);
  put(53, 3, 2);
  put(163, 16, 2);
  put(177, 30, 2);
  node.ApplyDeviceConfig(ByteSpan(rec.data(), rec.size()));
  EXPECT_TRUE(node.Configuring());
  EXPECT_TRUE(node.PollTimerEnabled());
  Pump();
  EXPECT_EQ(frames, (std::vector<std::string>{kGoToConfig, kSetOptionFlags, kSetFilterProfile41, kSetPeriod960,
                                              kSetSkipFactor3, kSetStringOutputType16, kSetOutputConfiguration30,
                                              kReset, kGoToMeasurement}));
  EXPECT_EQ(module.optionFlags, 0x80u);
  EXPECT_EQ(module.filterProfile, 41);
  EXPECT_EQ(module.period, 960);
  EXPECT_EQ(module.skip, 3);
  EXPECT_EQ(module.stringOutputType, 16);
  EXPECT_EQ(node.Rate(), 30);

  // Option flags of 0 and 0 are not sent: that step simply ends.
  frames.clear();
  std::vector<uint8_t> none(node.UserCfg().begin(), node.UserCfg().end());
  std::fill(none.begin() + 155, none.begin() + 163, 0);
  node.ApplyDeviceConfig(ByteSpan(none.data(), none.size()));
  Pump();
  EXPECT_EQ(frames, (std::vector<std::string>{kGoToConfig, kSetOutputConfiguration30, kReset, kGoToMeasurement}));
  // A record too short is not applied.
  node.ApplyDeviceConfig(ByteSpan(none.data(), 200));
  EXPECT_FALSE(node.Configuring());
}

// An unanswered step goes again after more than three retry ticks; a
// GoToConfig that never succeeds ends in a reset of the module state.
TEST_F(UnitRig, UnansweredStepsAreRepeatedThenGivenUp) {
  BringUp();
  module.silent = true;
  frames.clear();
  std::vector<uint8_t> rec(node.UserCfg().begin(), node.UserCfg().end());
  rec[165] = 40;
  node.ApplyDeviceConfig(ByteSpan(rec.data(), rec.size()));
  FireTimer(Timer("MsgTimer"));
  // GoToConfig goes at every handling while it is pending.
  for (int i = 0; i < 30 && node.Configuring(); ++i) FireTimer(Timer("MsgTimer"));
  EXPECT_FALSE(node.Configuring());
  EXPECT_EQ(node.PendingSteps(), 0u);
  EXPECT_EQ(std::count(frames.begin(), frames.end(), std::string(kGoToConfig)), 21);

  // A step that is not GoToConfig waits for its answer for three retry ticks.
  module.silent = false;
  rec[165] = 41;
  node.ApplyDeviceConfig(ByteSpan(rec.data(), rec.size()));
  frames.clear();
  Alive(); // the module speaks again
  FireTimer(Timer("MsgTimer"));
  ASSERT_EQ(frames.size(), 1u);
  module.silent = true;
  replies.clear();
  FromModule(XsensModuleSim::F(0x31)); // GoToConfig acknowledged: SetFilterProfile goes
  ASSERT_EQ(frames.back(), kSetFilterProfile41);
  const size_t sent = frames.size();
  for (int i = 0; i < 3; ++i) FireTimer(Timer("RetryTimer"));
  EXPECT_EQ(frames.size(), sent);
  FireTimer(Timer("RetryTimer"));
  EXPECT_EQ(frames.size(), sent + 1);
  EXPECT_EQ(frames.back(), kSetFilterProfile41);
}

// A burst of error 41 resets the unit (reboot of the head); the module's
// wake-up is acknowledged and, after the wait, its output set up again.
TEST_F(UnitRig, ErrorBurstResetsAndTheWakeUpRestarts) {
  BringUp();
  for (int i = 0; i < 51; ++i) FromModule(XsensModuleSim::F(0x42, {41}));
  const size_t reboots = bench.Sent(mtReBoot).size();
  FireTimer(Timer("MsgTimer"));
  EXPECT_TRUE(node.ResetRequested());
  EXPECT_EQ(bench.Sent(mtReBoot).size(), reboots + 1);
  EXPECT_FALSE(node.InitDone());
  frames.clear();
  FromModule(XsensModuleSim::F(0x3E));
  EXPECT_EQ(frames, (std::vector<std::string>{kWakeUpAck}));
  FireTimer(Timer("WakeUpTimer"));
  EXPECT_FALSE(node.ResetRequested());
  Pump();
  // A new output configuration outside an initialisation is followed by a
  // module reset, as after an edit.
  EXPECT_EQ(frames, (std::vector<std::string>{kWakeUpAck, kSetOutputConfiguration10, kReset, kGoToMeasurement}));
  EXPECT_FALSE(node.Configuring());
}

// Frames that are not whole and generic data not addressed to the link side
// change nothing.
TEST_F(UnitRig, DamagedFramesAndOtherDestinationsAreIgnored) {
  node.SetActive(true);
  UnitRecords();
  Alive();
  ASSERT_TRUE(node.Initialising());
  replies.clear();
  ASSERT_EQ(frames.back(), kGoToConfig);
  std::string bad = XsensModuleSim::F(0x31);
  bad.back() = char(bad.back() + 1);
  FromModule(bad);
  FromModule(XsensModuleSim::F(0x31), kUnit);
  FromModule(XsensModuleSim::F(0x31).substr(0, 3));
  EXPECT_NE(node.PendingSteps() & TConZephAttSen::stGoToConfig, 0u);
  EXPECT_EQ(node.BadFrames(), 1u);
  // A length word beyond the message.
  std::vector<uint8_t> body = {50, 0, 0, 0, 0xFA, 0xFF, 0x31, 0x00, 0xD0};
  bench.FromHead(kUnit, mtGenericData, body);
  EXPECT_EQ(node.BadFrames(), 2u);
  EXPECT_NE(node.PendingSteps() & TConZephAttSen::stGoToConfig, 0u);
}

// The plain unit at node 75: its 117-byte parameter block in a type-80
// message, run mode and calibration changes handed on at once, and its
// type-81 records passed on and logged.
TEST(PlainAttitudeUnit, ParametersAndRecords) {
  Bench bench;
  std::vector<uint8_t> stored(117);
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = uint8_t(i);
  bench.settings.reg.WriteBinary("Heads\\ZephAttSen 75", "Params", stored.data(), stored.size());
  TConZephAttSen node;
  node.SetConnection(&bench.x);
  node.SetRegCtrl(&bench.settings.reg);
  node.SetKey("Heads\\ZephAttSen 75");
  std::vector<TZephAttDataRec> recs;
  node.OnZephAttData = [&](TConZephAttSen *, const TZephAttDataRec &r) { recs.push_back(r); };
  node.SetActive(true);
  EXPECT_EQ(node.Node(), 75);
  EXPECT_EQ(node.ConClass(), atZephAttSen);
  EXPECT_EQ(node.findChild<QTimer *>("MsgTimer"), nullptr);
  // The block goes once the head is brought up (here: asked for at once).
  EXPECT_TRUE(bench.Sent(mtZephAtt_Cmd).empty());
  node.DoParams();
  const auto params = bench.Sent(mtZephAtt_Cmd);
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].Size(), 132u);
  EXPECT_EQ(HexOf(params[0].Bytes().subspan(10, 5)), "FF 4B 50 80 4B");
  EXPECT_EQ(HexOf(params[0].Body()), ToHex(stored));

  node.SetRunMode(3);
  std::vector<uint8_t> cal(116, 0xC5);
  node.SetCalibration(ByteSpan(cal.data(), cal.size()));
  const auto again = bench.Sent(mtZephAtt_Cmd);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[1].Body()[0], 3);
  EXPECT_EQ(again[2].Body()[0], 3);
  EXPECT_EQ(again[2].Body()[116], 0xC5);
  EXPECT_EQ(node.RunMode(), 3);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(node.Calibration().begin(), node.Calibration().end())), ToHex(cal));

  std::vector<uint8_t> body(29);
  for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(0xA0 + i);
  bench.FromHead(75, mtZephAtt_Data, body);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(recs[0].begin(), recs[0].end())),
            ToHex(std::vector<uint8_t>(body.begin(), body.begin() + 28)));
  EXPECT_EQ(node.AttRecByte28(), 0xBC);
  EXPECT_TRUE(node.PlainUnit());
  bench.FromHead(75, mtZephAtt_Data, std::vector<uint8_t>(20, 1));
  EXPECT_EQ(recs.size(), 1u);
  EXPECT_EQ(node.ShortRecords(), 1u);
  size_t logged = 0;
  for (const TConMsg &m : bench.log.records) logged += m.Type() == mtZephAtt_Data;
  EXPECT_EQ(logged, 2u);
}
