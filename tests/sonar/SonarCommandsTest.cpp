// The sonar command messages byte for byte, the order they leave in, and
// commands from peers.
#include "SonarFixtures.h"

#include "core/binding/Prop.h"
#include "core/exchange/ConPeerBase.h"

#include <functional>
#include <gtest/gtest.h>

using namespace sonar_test;
using testing_support::Hex;
using testing_support::ToHex;

namespace {

// Message 29 after start-up, from the record's table: the stored record,
// the head's frequencies (675 and 325 kHz as DDS words of the 32 MHz clock)
// and slopes, 42 x 640 ns samples and 496 bins for 10 m at 1500 m/s and
// 50 bins a metre, transmit pulse (10 + 5) * 20 / 10 = 30, and the selected
// channel's copies at 27..34.
const std::string kParams29 =
    "53 00  00 00 00 00 00 00 00 00  FF 02 13 80 02  1D"
    " 01 23  11  66 66 66 05  99 99 99 02  66 66 66 05  99 99 99 02  1E 00  64 00  60 09  A0 0F"
    " 3C  14  69 69  78 00 8C 00  19  10  2A 00  F0 01  E8 03  00 00  40 06  00  00  00  00"
    " 3C 46  14 1E  69 69  00 00  78 00 8C 00  00 00 00 00";
// Message 30 with the stored gain section.
const std::string kGain30 = "20 00  00 00 00 00 00 00 00 00  FF 02 13 80 02  1E"
                            " 3C 46  14 1E  69 69  00 00  78 00 8C 00  00 00 00 00";

struct Patch {
  size_t recordOffset; // offset in the record (message offset - 16)
  std::string bytes;
};

std::vector<uint8_t> Patched(const std::string &hex, const std::vector<Patch> &patches) {
  std::vector<uint8_t> m = Hex(hex);
  for (const Patch &p : patches) {
    const std::vector<uint8_t> b = Hex(p.bytes);
    std::copy(b.begin(), b.end(), m.begin() + ptrdiff_t(sonarcmd::BodyOffset + p.recordOffset));
  }
  return m;
}

} // namespace

// Each row changes one thing on a node just brought up and compares what
// the next flush sends with the message built from the record's table.
TEST(SonarCommands, MessagesByteForByte) {
  struct Row {
    const char *what;
    std::function<void(TConSonar &)> change;
    std::string base;
    std::vector<Patch> patches;
  };
  const std::vector<Row> rows = {
      {"start-up", [](TConSonar &) {}, kParams29, {}},
      {"gain 75 % (157)", [](TConSonar &n) { n.GainProp()->SetValue(75); }, kGain30, {{4, "9D"}}},
      {"dynamic range 30 dB (span 95)", [](TConSonar &n) { n.DynRange0Prop()->SetValue(30); }, kGain30, {{0, "5F"}}},
      {"range 20 m",
       [](TConSonar &n) { n.RangeIdxProp()->SetValue(2); },
       kParams29,
       {{19, "32 00"}, {21, "C8 00"}, {37, "34 00"}, {39, "21 03"}}},
      {"feet: 300 tenths, 454 bins",
       [](TConSonar &n) { n.SetRangeUnits(1); },
       kParams29,
       {{21, "2C 41"}, {39, "C6 01"}}},
      {"resolution 2: step 8, 26 x 801",
       [](TConSonar &n) { n.ResolutionProp()->SetValue(2); },
       kParams29,
       {{36, "08"}, {37, "1A 00"}, {39, "21 03"}}},
      {"sector 30 degrees at 90",
       [](TConSonar &n) {
         n.ScanWidthProp()->SetValue(30);
         n.ScanDirProp()->SetValue(90);
       },
       kParams29,
       {{23, "B6 11"}, {25, "CA 13"}}},
      {"channel 2", [](TConSonar &n) { n.FrequencyProp()->SetValue(true); }, kParams29, {{0, "81 23"}, {27, "46 1E"}}},
      {"lockout 750 mm: 1000 us", [](TConSonar &n) { n.LockoutProp()->SetValue(750); }, kParams29, {{43, "E8 03"}}},
      {"tilt 120 degrees", [](TConSonar &n) { n.TiltAngleProp()->SetValue(120); }, kParams29, {{45, "55 08"}}},
      {"send time", [](TConSonar &n) { n.HeadControls2Prop()->SetBit(0, true); }, kParams29, {{48, "01"}}},
      {"slope 0 = 200", [](TConSonar &n) { n.Slope0Prop()->SetValue(200); }, kParams29, {{31, "C8 00"}, {59, "C8 00"}}},
  };
  for (const Row &row : rows) {
    Rig<> rig;
    rig.BringUp();
    if (std::string(row.what) != "start-up") rig.Flush();
    row.change(*rig.node);
    const std::vector<TConMsg> sent = rig.Flush();
    ASSERT_EQ(sent.size(), 1u) << row.what;
    EXPECT_EQ(ToHex(sent[0].Vector()), ToHex(Patched(row.base, row.patches))) << row.what;
    EXPECT_TRUE(rig.Flush().empty()) << row.what << ": a flush sends each message once";
  }
}

TEST(SonarCommands, SubCommandsAndTheirOrder) {
  Rig<> rig;
  rig.BringUp();
  rig.node->RequestReverseScan();
  rig.node->GainProp()->SetValue(60);
  rig.node->TiltAngleProp()->SetValue(100);
  rig.node->RequestAcousticZoomOff();
  std::vector<TConMsg> sent = rig.Flush();
  // Zoom off first, then the parameters (the gain rides in them), then the
  // reverse-scan sub-command; both sub-commands are 16 bytes and stamped.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].Size(), 16u);
  EXPECT_EQ(sent[0][15], sonarcmd::AcoZoomOff);
  EXPECT_EQ(sent[1][15], sonarcmd::Params);
  EXPECT_EQ(sent[1][16 + 55], 126); // 60 % of 210
  EXPECT_EQ(sent[2].Size(), 16u);
  EXPECT_EQ(sent[2][15], sonarcmd::ReverseScan);
  EXPECT_TRUE(rig.Flush().empty());
}

TEST(SonarCommands, AcousticZoomWaitsTwoFlushesBehindTheParameters) {
  Rig<> rig;
  rig.BringUp();
  std::vector<uint8_t> window(37);
  for (size_t i = 0; i < window.size(); ++i) window[i] = uint8_t(i + 1);
  rig.node->SetAcousticZoom(window);
  // Params pending too: the first flush sends the params and defers the
  // zoom, the second only clears the deferral, the third sends the zoom.
  std::vector<TConMsg> first = rig.Flush();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0][15], sonarcmd::Params);
  EXPECT_TRUE(rig.Flush().empty());
  std::vector<TConMsg> third = rig.Flush();
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].Size(), 53u);
  EXPECT_EQ(third[0][15], sonarcmd::AcoZoom);
  EXPECT_EQ(std::vector<uint8_t>(third[0].Vector().begin() + 16, third[0].Vector().end()), window);
  EXPECT_EQ(rig.node->TalmiraParams().Byte(talmiraparam::AcoZoomActive), 1);
}

TEST(SonarCommands, MultibeamZoomWaitsForDataButNotTheParameters) {
  Rig<> rig;
  rig.BringUp();
  // A multibeam record whose zoom is pending before any multibeam data.
  ApplyMultibeamRecord(*rig.node);
  const std::vector<uint8_t> window(sonarcmd::AcoZoomRecLen, 1);
  rig.node->SetAcousticZoom(ByteSpan(window));
  ASSERT_TRUE(rig.node->Pending().ZoomDeferred) << "a multibeam zoom is held back";
  rig.node->ReleaseDeferredZoom();
  ASSERT_TRUE(rig.node->Pending().AcoZoom);
  // The parameters still leave (the zoom step only applies while no
  // parameters are pending); the zoom waits.
  std::vector<TConMsg> sent = rig.Flush();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][15], sonarcmd::Params);
  // Then nothing, and a gain change behind the waiting zoom waits with it.
  rig.node->GainProp()->SetValue(70);
  EXPECT_TRUE(rig.Flush().empty());
  EXPECT_TRUE(rig.Flush().empty());
  // With data seen, the deferral the parameters left is cleared first (the
  // gain goes), then the zoom leaves.
  ReplyFields line; // a multibeam line in the middle of a ping
  line.headType = 24;
  line.step = 3;
  line.word27 = 7;
  rig.FromHead(ScanReply(line));
  ASSERT_TRUE(rig.node->TalmiraDataSeen());
  sent = rig.Flush();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][15], sonarcmd::Gain);
  sent = rig.Flush();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][15], sonarcmd::AcoZoom);
}

// The parameter message replaces a pending gain message, so it carries a
// gain set after the parameters were marked, and a batch sends one message.
TEST(SonarCommands, TheParameterMessageCarriesTheLatestGain) {
  Rig<> rig;
  rig.BringUp();
  rig.Flush();
  rig.node->TiltAngleProp()->SetValue(100);
  rig.node->GainProp()->SetValue(40);
  std::vector<TConMsg> sent = rig.Flush();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][15], sonarcmd::Params);
  EXPECT_EQ(sent[0][16 + sonarparam::Gain], 84);
  EXPECT_EQ(sent[0][16 + sonarparam::SelGain], 84);

  rig.node->BeginParamUpdate();
  rig.node->GainProp()->SetValue(60);
  rig.node->RangeIdxProp()->SetValue(0);
  rig.node->EndParamUpdate();
  sent = rig.Flush();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][16 + sonarparam::Gain], 126);
  EXPECT_EQ(GetLE<uint16_t>(sent[0].Bytes(), 16 + sonarparam::RangeWord), 50);
}

TEST(SonarCommands, FiveTwelveBeamHeadHoldsItsParametersWhileSteering) {
  Rig<> rig;
  rig.BringUpMultibeam();
  ASSERT_TRUE(rig.node->Is512Beam());
  rig.Flush();
  rig.node->SetParamsHold(true);
  rig.node->TiltAngleProp()->SetValue(100);
  EXPECT_TRUE(rig.node->Steering);
  rig.node->GainProp()->SetValue(70);
  std::vector<TConMsg> sent = rig.Flush();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][15], sonarcmd::Gain);
  EXPECT_TRUE(rig.node->Pending().Params);
  rig.node->SetParamsHold(false);
  sent = rig.Flush();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][15], sonarcmd::Params);
}

TEST(SonarCommands, NothingLeavesANodeThatIsNotMaster) {
  Rig<> rig;
  rig.node->SetPriority(0);
  rig.settings.reg.WriteInteger("Sonar", "Priority", 0);
  rig.BringUp();
  ASSERT_FALSE(rig.node->IsMaster());
  rig.node->GainProp()->SetValue(80);
  rig.node->RequestReverseScan();
  EXPECT_TRUE(rig.Flush().empty());
  EXPECT_TRUE(rig.link.received.empty());
}

// A master hands its commands to the other nodes at its address too; a
// second node there applies them.
TEST(SonarCommands, PeersAtTheAddressFollowTheMaster) {
  Rig<> rig;
  rig.BringUp();
  TConSonar ghost;
  ghost.SetRegCtrl(&rig.settings.reg);
  ghost.SetKey("Ghost");
  WriteSonarSettings(rig.settings.reg, "Ghost");
  rig.settings.reg.WriteInteger("Ghost", "Priority", 0);
  ghost.SetConnection(&rig.x);
  ghost.SetActive(true);
  ASSERT_FALSE(ghost.IsMaster());
  rig.Flush();
  rig.node->RangeIdxProp()->SetValue(3);
  rig.node->GainProp()->SetValue(40);
  rig.Flush();
  EXPECT_EQ(ghost.GetRangeIdx(), 3);
  EXPECT_EQ(ghost.Params().RangeWord(), 500);
  EXPECT_EQ(ghost.ChannelGain(0), 40);
  // The master's own copies carry source 255: the ghost stays a follower.
  EXPECT_FALSE(ghost.ForcedMaster());
  ghost.SetActive(false);
}

TEST(SonarCommands, PeerCommandsAreCheckedBeforeTheyApply) {
  Rig<> rig;
  rig.BringUp();
  testing_support::RecordingNode other(&rig.x, 5);
  TSonarParamRec rec = rig.node->Params();
  rec.SetRangeWord(200);
  auto command = [&](uint8_t sub, size_t size, TNodes src, TNodes dest) {
    TConMsg m(size);
    m.SetSrc(src);
    m.SetDest(dest);
    m.SetType(mtHeadCommand);
    m.SetSeq(kSeqLast);
    m[15] = sub;
    if (sub == sonarcmd::Params) std::copy_n(rec.Bytes.begin(), std::min(rec.Bytes.size(), size - 16), m.Data() + 16);
    return m;
  };
  // Too short for the record: refused.
  rig.node->Write(command(sonarcmd::Params, 82, 5, kSonar));
  EXPECT_EQ(rig.node->Params().RangeWord(), 100);
  // From an address with no node on this exchange: refused.
  rig.node->Write(command(sonarcmd::Params, 83, 77, kSonar));
  EXPECT_EQ(rig.node->Params().RangeWord(), 100);
  // A gain section too short.
  rig.node->Write(command(sonarcmd::Gain, 31, 5, kSonar));
  EXPECT_EQ(rig.node->ChannelGain(0), 50);

  // Source 250 and destination 5 are not both node addresses of this
  // system: applied, but the node does not become peer-driven.
  testing_support::RecordingNode far(&rig.x, 250);
  rig.node->SetPriority(0);
  rig.x.ListChanged(kSonar);
  ASSERT_FALSE(rig.node->IsMaster());
  rig.node->Write(command(sonarcmd::Params, 83, 250, 5));
  EXPECT_EQ(rig.node->Params().RangeWord(), 200);
  EXPECT_EQ(rig.node->GetRangeIdx(), 2);
  EXPECT_FALSE(rig.node->ForcedMaster());
  // From node 5 to this head: applied and peer-driven.
  rec.SetRangeWord(500);
  rig.node->Write(command(sonarcmd::Params, 83, 5, kSonar));
  EXPECT_EQ(rig.node->GetRangeIdx(), 3);
  EXPECT_TRUE(rig.node->ForcedMaster());
}

// A peer of another computer, attached at its own address, may command the
// head; speaking as the link group (255) or as a node of this program, it
// is refused unless it is the master of this head's address.
TEST(SonarCommands, RemotePeersMayNotClaimThisProgramsNumbers) {
  Rig<> rig;
  rig.BringUp();
  testing_support::RecordingNode local(&rig.x, 5);
  struct Peer : TConPeerBase {
    Peer(TBasicConExchange *x, TNodes nd) {
      SetNode(nd);
      SetEnabled(true);
      SetConnection(x);
      SetActive(true);
    }
    ~Peer() override { SetActive(false); }
  } peer(&rig.x, 77);
  TSonarParamRec rec = rig.node->Params();
  auto command = [&](TNodes src, uint16_t range) {
    rec.SetRangeWord(range);
    return ParamsCommand(rec, src);
  };
  for (TNodes claimed : {TNodes(255), TNodes(5), kSonar}) {
    rig.x.Send(&peer, kSonar, command(claimed, 200), false);
    EXPECT_EQ(rig.node->Params().RangeWord(), 100) << "claiming " << int(claimed);
  }
  // The same numbers from this program's own nodes pass.
  rig.x.Send(&local, kSonar, command(5, 200), false);
  EXPECT_EQ(rig.node->Params().RangeWord(), 200);
  // The peer under its own number passes.
  rig.x.Send(&peer, kSonar, command(77, 500), false);
  EXPECT_EQ(rig.node->Params().RangeWord(), 500);

  // A peer at this head's address: behind the local master it is refused;
  // as the master (the sonar window on the other computer) its copies,
  // which carry 255 as every master's do, apply.
  struct AtHead : TConPeerBase {
    explicit AtHead(TBasicConExchange *x) {
      SetNode(kSonar);
      SetPriority(0);
      SetEnabled(true);
      SetConnection(x);
      SetActive(true);
    }
    ~AtHead() override { SetActive(false); }
  } atHead(&rig.x);
  ASSERT_TRUE(rig.node->IsMaster());
  for (TNodes claimed : {TNodes(255), TNodes(5), kSonar}) {
    rig.x.Send(&atHead, kSonar, command(claimed, 200), false);
    EXPECT_EQ(rig.node->Params().RangeWord(), 500) << "claiming " << int(claimed) << " behind the master";
  }
  atHead.SetPriority(2);
  ASSERT_FALSE(rig.node->IsMaster());
  rig.x.Send(&atHead, kSonar, command(255, 200), false);
  EXPECT_EQ(rig.node->Params().RangeWord(), 200);
  // Master here is not master there: the peer at 77 still may not.
  peer.SetPriority(9);
  rig.x.Send(&peer, kSonar, command(255, 500), false);
  EXPECT_EQ(rig.node->Params().RangeWord(), 200);
  // A refused claim changes nothing: not even the flag that another node of
  // this system commands the head.
  ASSERT_FALSE(rig.node->ForcedMaster());
  rig.x.Send(&peer, kSonar, command(5, 500), false);
  EXPECT_EQ(rig.node->Params().RangeWord(), 200);
  EXPECT_FALSE(rig.node->ForcedMaster());
}
