// The sidescan node: sides chosen by the direction, the layback section on
// each reply, its settings, knob and popups.
#include "SonarFixtures.h"

#include "core/binding/Prop.h"

#include <gtest/gtest.h>

using namespace sonar_test;
using testing_support::MessageRecorder;

namespace {

constexpr uint16_t kToggle = 0x0040, kChan2 = 0x0080, kPingPong = 0x0800;

struct SidescanRig : Rig<TConSidescan> {
  std::vector<TConMsg> shown;
  SidescanRig() {
    node->OnData = [this](TConHead *, TNodes, const TConMsg &m) { shown.push_back(m); };
    BringUp();
    Flush();
  }
};

} // namespace

TEST(Sidescan, DirectionChoosesTheSides) {
  MessageRecorder boxes;
  SidescanRig rig;
  TConSidescan &n = *rig.node;
  EXPECT_EQ(n.Params().HeadType(), 3);
  EXPECT_EQ(n.Params().LeftLimit(), 1600);
  EXPECT_EQ(n.Params().RightLimit(), 4800);
  // The simulated head interleaves channels, so both sides at once are
  // interleaved when the dual-channel flag is on, ping-pong otherwise.
  EXPECT_TRUE(n.InterleaveCapable);
  const struct {
    bool dual;
    int32_t dir;
    uint16_t bits;
  } rows[] = {{false, 270, kChan2}, {false, 90, 0}, {false, 0, kPingPong}, {true, 0, kToggle},
              {true, 181, kChan2},  {true, 180, 0}, {true, 360, kToggle}};
  for (const auto &r : rows) {
    n.SetDualChannel(r.dual);
    n.ScanDirProp()->SetValue(r.dir);
    EXPECT_EQ(n.Params().HeadControls() & (kToggle | kChan2 | kPingPong), r.bits) << r.dual << " " << r.dir;
    EXPECT_EQ(n.Params().LeftLimit(), 1600);
    EXPECT_EQ(n.Params().RightLimit(), 4800);
  }
  const std::vector<TConMsg> sent = rig.Flush();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(GetLE<uint16_t>(sent[0].Bytes(), 16) & (kToggle | kChan2 | kPingPong), kToggle);
}

// A head that cannot interleave scans both sides ping-pong, but a side the
// operator chose stays that one side when the head sends its record again
// (after a restart).
TEST(Sidescan, AHeadThatCannotInterleaveKeepsAOneSidedScan) {
  MessageRecorder boxes;
  const struct {
    int32_t dir;
    bool dual;
    uint16_t bits;
  } rows[] = {{270, false, kChan2}, {90, true, 0}, {0, true, kPingPong}, {0, false, kPingPong}};
  for (const auto &r : rows) {
    Rig<TConSidescan> rig;
    rig.head.SetUserCfgBytes(46, {3}); // a digital head type without interleaving
    rig.BringUp();
    EXPECT_FALSE(rig.node->InterleaveCapable);
    EXPECT_EQ(rig.node->Params().HeadControls() & (kToggle | kPingPong), kPingPong);
    rig.node->SetDualChannel(r.dual);
    rig.node->SetScanDir(r.dir);
    rig.FromHead(rig.head.UserCfgReply());
    EXPECT_EQ(rig.node->Params().HeadControls() & (kToggle | kChan2 | kPingPong), r.bits) << r.dir << " " << r.dual;
  }
}

// Scanning both sides, each reply names its side by the channel bit and
// carries that side's frequency. Live the frequency shown is the node's own
// channel's; a replay of the same replies shows the same, not the side of
// the last reply.
TEST(Sidescan, AReplayShowsTheFrequencyShownLive) {
  MessageRecorder boxes;
  for (const bool dual : {false, true}) {
    SidescanRig rig;
    TConSidescan &n = *rig.node;
    n.SetDualChannel(dual);
    n.ScanDirProp()->SetValue(0);
    rig.Flush();
    const uint16_t both = dual ? kToggle : kPingPong;
    ReplyFields port, starboard;
    port.headType = starboard.headType = 3;
    port.controls = uint16_t(0x2301 | both);
    starboard.controls = uint16_t(0x2301 | both | kChan2);
    port.txWord = n.Params().TxFreqWord(0); // the two channels' frequencies, as the head sends them
    starboard.txWord = n.Params().TxFreqWord(1);
    ASSERT_NE(port.txWord, starboard.txWord);
    rig.FromHead(ScanReply(port));
    rig.FromHead(ScanReply(starboard));
    const std::string live = n.FrequencyText();
    rig.logger.replaying = true;
    std::vector<std::string> shown;
    for (int i = 0; i < 6; ++i) {
      rig.FromHead(ScanReply(i % 2 ? starboard : port));
      shown.push_back(n.FrequencyText());
      EXPECT_EQ(n.Params().HeadControls() & (kToggle | kChan2 | kPingPong), both) << dual << " " << i;
    }
    EXPECT_EQ(shown, std::vector<std::string>(6, live)) << dual;
  }
}

TEST(Sidescan, LaybackSectionOnEachReply) {
  MessageRecorder boxes;
  SidescanRig rig;
  TConSidescan &n = *rig.node;
  n.LaybackOffset = 12.5f;
  ReplyFields f;
  f.headType = 3;
  rig.FromHead(ScanReply(f)); // off: the reply as it came
  ASSERT_EQ(rig.shown.size(), 1u);
  EXPECT_EQ(rig.shown[0].Size(), kMsgHdrLen + 31 + 64);

  n.SetAppendRelPosition(true);
  rig.FromHead(ScanReply(f));
  ASSERT_EQ(rig.shown.size(), 2u);
  const TConMsg m = rig.shown[1];
  ASSERT_EQ(m.Size(), kMsgHdrLen + 31 + 64 + 25);
  EXPECT_EQ(m.Len(), m.Size());
  EXPECT_EQ(GetLE<uint16_t>(m.Bytes(), kMsgHdrLen), 31 + 64 + 25);
  EXPECT_EQ(m[kMsgHdrLen + 3] & 0x80, 0x80);
  const size_t at = kMsgHdrLen + 31 + 64;
  EXPECT_EQ(m[at], 10);
  EXPECT_EQ(GetLE<float>(m.Bytes(), at + 5), -12.5f);
  // The node's decoder sees the section.
  EXPECT_TRUE(n.Decoder.Section(10));

  // A reply that carries one already is not extended.
  TConMsg withSection = m;
  withSection[kMsgHdrLen + 3] = 0;
  rig.FromHead(withSection);
  ASSERT_EQ(rig.shown.size(), 3u);
  EXPECT_EQ(rig.shown[2].Size(), m.Size());
}

TEST(Sidescan, SettingsKnobAndPopupValues) {
  MessageRecorder boxes;
  Rig<TConSidescan> rig;
  rig.settings.reg.WriteFloat("Sonar", "LaybackOffset", 7.25);
  rig.settings.reg.WriteInteger("Sonar", "SidescanAltOffset", -350);
  rig.BringUp();
  TConSidescan &n = *rig.node;
  EXPECT_EQ(n.LaybackOffset, 7.25f);
  EXPECT_EQ(n.ParamAltOffset(), -350);
  n.SetParamAltOffset(400);
  n.LaybackOffset = 3;
  n.SaveSettings();
  EXPECT_EQ(rig.settings.reg.ReadInteger("Sonar", "SidescanAltOffset", 0), 400);
  EXPECT_EQ(rig.settings.reg.ReadFloat("Sonar", "LaybackOffset", 0), 3.0);

  // The knob: gains and dynamic ranges of each side; side 2 a quarter as
  // fast.
  const int g0 = n.ChannelGain(0), g1 = n.ChannelGain(1), dr1 = n.DynRange1Prop()->GetValue();
  const int range = n.GetRangeIdx();
  n.AdjustParam(0, 10);
  EXPECT_EQ(n.ChannelGain(0), g0 + 10);
  n.AdjustParam(3, 10);
  EXPECT_EQ(n.ChannelGain(1), g1 + 2);
  n.AdjustParam(4, 8);
  EXPECT_EQ(n.DynRange1Prop()->GetValue(), dr1 + 2);
  n.AdjustParam(2, 1);
  EXPECT_EQ(n.GetRangeIdx(), range + 1);

  // The sidescan popups' values carry no node prefix.
  n.setObjectName("Side");
  n.SetTag(2);
  n.PopupPos[size_t(TSonarPopupKind::Offsets)] = QPoint(5, 6);
  n.SaveFormSettings(&rig.settings.reg, "Window");
  EXPECT_EQ(rig.settings.reg.ReadPoint("Window", "OffsetFormPosn", TPoint{}), (TPoint{5, 6}));
  EXPECT_TRUE(rig.settings.reg.ValueExists("Window", "SideSonarSetupFormPosn"));
  EXPECT_TRUE(rig.settings.reg.ValueExists("Window", "SidescanSetupFormVisible"));
}
