// What the sonar node does with each head-data reply before it is logged and
// shown, and how replayed replies become parameters again.
#include "SonarFixtures.h"

#include "core/binding/Prop.h"
#include "core/settings/RegistryCtrl.h"
#include "logging/Logger.h"

#include <gtest/gtest.h>

using namespace sonar_test;
using testing_support::FakeClock;
using testing_support::MessageRecorder;
using testing_support::TempDir;

namespace {

// A rig whose node records what it shows (OnData) and counts motor errors.
struct DataRig : Rig<> {
  std::vector<TConMsg> shown;
  int motorErrors = 0;
  DataRig() {
    node->OnData = [this](TConHead *, TNodes, const TConMsg &m) { shown.push_back(m); };
    node->OnMotorErr = [this](TConHead *, TNodes) { ++motorErrors; };
    BringUp();
    Flush();
  }
};

} // namespace

TEST(SonarHeadData, AdLowOffsetOfAnalogueBoards) {
  DataRig rig;
  // Channel 1 of an analogue board with an AD-low offset of +10: 250 is
  // logged and shown as 255. Other boards leave it as it came.
  ReplyFields f;
  f.controls = 0x2381;
  f.adLow = 250;
  rig.FromHead(ScanReply(f));
  ASSERT_EQ(rig.shown.size(), 1u);
  EXPECT_EQ(rig.shown.back()[kMsgHdrLen + 17], 250);
  rig.node->IsV4SonarBoard = true;
  StoreLE<int16_t>(MutableByteSpan(rig.node->BBUserRec), kMsgHdrLen + 156, 10);
  StoreLE<int16_t>(MutableByteSpan(rig.node->BBUserRec), kMsgHdrLen + 132, -30);
  rig.logger.records.clear();
  rig.FromHead(ScanReply(f));
  EXPECT_EQ(rig.shown.back()[kMsgHdrLen + 17], 255);
  rig.logger.records.clear();
  f.controls = 0x2301; // channel 0: 250 - 30
  rig.FromHead(ScanReply(f));
  EXPECT_EQ(rig.shown.back()[kMsgHdrLen + 17], 220);
}

TEST(SonarHeadData, RefusedRepliesAreNeitherLoggedNorShown) {
  DataRig rig;
  ReplyFields f;
  f.dataBytes = 5000; // more than a line may carry
  rig.FromHead(ScanReply(f));
  TConMsg cut = ScanReply(ReplyFields{});
  cut.Resize(cut.Size() - 10); // body length runs past the message
  rig.FromHead(cut);
  EXPECT_TRUE(rig.shown.empty());
  rig.FromHead(ScanReply(ReplyFields{}));
  EXPECT_EQ(rig.shown.size(), 1u);
  // The node's decoder describes the line while it is shown.
  EXPECT_EQ(rig.node->Decoder.Bins, 64u);
  EXPECT_DOUBLE_EQ(rig.node->Decoder.RangeMetres, 10.0);
}

TEST(SonarHeadData, MotorErrorsHandTheParametersOverAgain) {
  DataRig rig;
  for (uint8_t status : {0x00, 0x02, 0x20, 0x04}) {
    ReplyFields f;
    f.status = status;
    rig.link.received.clear();
    rig.FromHead(ScanReply(f));
    // The data request that follows the line flushes what is pending.
    const std::vector<TConMsg> sent = Commands(rig.link.received);
    const bool error = status & 0x22;
    ASSERT_EQ(sent.size(), error ? 1u : 0u) << int(status);
    if (error) {
      EXPECT_EQ(sent[0][15], sonarcmd::Params);
    }
  }
  EXPECT_EQ(rig.motorErrors, 2);
}

TEST(SonarHeadData, MultibeamPingsAndZoomStatus) {
  DataRig rig;
  TConSonar &n = *rig.node;
  ApplyMultibeamRecord(n);
  struct Row {
    uint8_t step;
    uint16_t word18, word27, dataBytes;
    bool complete;
  } rows[] = {
      {0, 7, 8, 64, true},                              // the line after the last one
      {0, 7, 9, 64, false},      {0, 0, 4081, 0, true}, // body length 4112: complete whatever its line numbers
      {3, 3999, 4000, 64, true},                        // byte 26 set: only the right limit counts
      {3, 7, 8, 64, false},
  };
  for (const Row &r : rows) {
    ReplyFields f;
    f.headType = 24;
    f.step = r.step;
    f.word18 = r.word18;
    f.word27 = r.word27;
    f.dataBytes = r.dataBytes ? r.dataBytes : 1;
    f.sampleBytes = r.dataBytes ? 0 : 4081;
    rig.FromHead(ScanReply(f));
    EXPECT_EQ(n.TalmiraPingComplete(), r.complete) << r.word27;
    EXPECT_EQ(n.AutoGetData(), r.complete) << r.word27;
  }
  EXPECT_TRUE(n.TalmiraDataSeen());
  EXPECT_EQ(n.TalmiraLeftLimit(), 2400); // from replies whose left limit exceeds 512

  // The head reports a zoom it has not taken: the 11th such reply in a row
  // sends it again; a reply without the bit starts the count again.
  auto reply = [&](uint8_t status) {
    ReplyFields f;
    f.headType = 24;
    f.status = status;
    f.left = 100;
    rig.FromHead(ScanReply(f));
  };
  for (int i = 0; i < 10; ++i) reply(0x08);
  reply(0x00);
  for (int i = 0; i < 10; ++i) reply(0x08);
  EXPECT_FALSE(n.Pending().AcoZoom);
  reply(0x08);
  EXPECT_TRUE(n.Pending().AcoZoom);
  EXPECT_EQ(n.TalmiraLeftLimit(), 2400);
}

// --- Replay ---

TEST(SonarReplay, RepliesBecomeParametersAndNothingIsHandedOver) {
  DataRig rig;
  TConSonar &n = *rig.node;
  n.SetScanMode(1); // directions 90..270: the width and direction follow the replayed limits
  rig.logger.replaying = true;
  rig.link.received.clear();
  ReplyFields f;
  f.controls = 0x2380; // channel 2, 4-bit samples
  f.range = 200;
  f.txWord = 0x02999999;
  f.gain = 168; // 80 %
  f.slope = 77;
  f.left = 5600;
  f.right = 800;
  f.dataBytes = 401;
  f.adSpan = 1;
  f.adLow = 2;
  for (int i = 0; i < 1000; ++i) rig.FromHead(ScanReply(f));
  EXPECT_EQ(n.Params().HeadControls(), 0x2380);
  EXPECT_EQ(n.GetRangeIdx(), 2);
  EXPECT_EQ(n.Params().RangeWord(), 200);
  EXPECT_EQ(n.Params().TxFreqWord(1), 0x02999999u);
  EXPECT_EQ(n.ChannelGain(1), 80);
  EXPECT_EQ(n.Params().Slope(1), 77);
  EXPECT_EQ(n.Params().LeftLimit(), 5600);
  EXPECT_EQ(n.Params().RightLimit(), 800);
  EXPECT_EQ(n.GetScanWidth(), 90);
  EXPECT_EQ(n.GetScanDir(), 180);
  EXPECT_EQ(n.Params().Bins(), 802); // two samples in each of the 401 bytes
  // Shown with the contrast set now, not the recorded one.
  EXPECT_EQ(rig.shown.back()[kMsgHdrLen + 16], n.AdSpan(1));
  EXPECT_EQ(rig.shown.back()[kMsgHdrLen + 17], n.AdLow(1));
  // Nothing handed over, and the batch state does not grow with the lines.
  EXPECT_TRUE(Commands(rig.link.received).empty());
  EXPECT_FALSE(n.AutoSend);
  EXPECT_TRUE(n.AutoSendStack.empty());

  // A profiler reply is taken only with ReplyASL set.
  TSonarParamRec before = n.Params();
  f.headType = 5;
  f.controls = 0x0000;
  f.range = 500;
  n.ReplayData(ScanReply(f));
  EXPECT_EQ(n.Params(), before);
}

// A live session is logged by the logger; a fresh node replaying the log
// ends with the parameters the live node had.
TEST(SonarReplay, AReplayedLogRebuildsTheParameters) {
  FakeClock clock;
  MessageRecorder boxes;
  const std::string dir = TempDir();
  TSonarParamRec live;
  int32_t liveRange = 0, liveGain = 0, liveWidth = 0, liveDir = 0;
  {
    Rig<> rig;
    TLogger logger;
    logger.SetRegCtrl(&rig.settings.reg);
    logger.SetConnection(&rig.x);
    logger.Loaded();
    // Forward-looking half plane: width and direction follow the limits.
    rig.settings.reg.WriteByte("Sonar", "ScanMode", 3);
    rig.BringUp();
    rig.node->SaveSettings(); // the settings the log's snapshot carries
    logger.LogOn(dir + "/Sonar");
    ASSERT_TRUE(logger.IsLogging());
    // The head follows the node's commands and answers its data requests.
    rig.link.onWrite = [&](const TConMsg &m) {
      if (m.Dest() == kSonar) rig.head.Command(m);
    };
    // Each line is stamped on arrival, as the link does.
    auto lines = [&](int n) {
      for (int i = 0; i < n; ++i) {
        rig.node->FlushPending();
        clock.Advance(100);
        for (TConMsg m : rig.head.DataReply()) {
          StampMsg(m, Now());
          rig.FromHead(m);
        }
      }
    };
    lines(5);
    rig.node->RangeIdxProp()->SetValue(2);
    rig.node->GainProp()->SetValue(70);
    rig.node->FrequencyProp()->SetValue(true);
    rig.node->Gain1Prop()->SetValue(30);
    rig.node->ScanWidthProp()->SetValue(60);
    rig.node->ScanDirProp()->SetValue(45);
    lines(5);
    logger.LogOff();
    live = rig.node->Params();
    liveRange = rig.node->GetRangeIdx();
    liveGain = rig.node->ChannelGain(1);
    liveWidth = rig.node->GetScanWidth();
    liveDir = rig.node->GetScanDir();
  }
  // The sonar window is open when the replay starts.
  Rig<> rig;
  TLogger logger;
  logger.SetRegCtrl(&rig.settings.reg);
  logger.SetConnection(&rig.x);
  logger.Loaded();
  logger.SetExternalSteps(true);
  rig.settings.reg.WriteByte("Sonar", "ScanMode", 3);
  rig.node->SetActive(true);
  int shown = 0;
  rig.node->OnData = [&](TConHead *, TNodes, const TConMsg &) { ++shown; };
  logger.ReplayFile(dir + "/Sonar.V4LOG");
  ASSERT_TRUE(logger.IsReplaying());
  EXPECT_TRUE(rig.node->ConfigValid); // the head's records came with the log
  rig.link.received.clear();
  while (logger.NextStepInterval() >= 0) logger.ReplayStep();
  EXPECT_EQ(shown, 10);
  const TSonarParamRec &got = rig.node->Params();
  EXPECT_EQ(got.HeadControls(), live.HeadControls());
  EXPECT_EQ(got.RangeWord(), live.RangeWord());
  EXPECT_EQ(got.TxFreqWord(1), live.TxFreqWord(1));
  EXPECT_EQ(got.Gain(1), live.Gain(1));
  EXPECT_EQ(got.Slope(1), live.Slope(1));
  EXPECT_EQ(got.LeftLimit(), live.LeftLimit());
  EXPECT_EQ(got.RightLimit(), live.RightLimit());
  EXPECT_EQ(got.StepSize(), live.StepSize());
  EXPECT_EQ(got.Bins(), live.Bins());
  EXPECT_EQ(rig.node->GetRangeIdx(), liveRange);
  EXPECT_EQ(rig.node->ChannelGain(1), liveGain);
  EXPECT_EQ(rig.node->GetScanWidth(), liveWidth);
  EXPECT_EQ(rig.node->GetScanDir(), liveDir);
  EXPECT_TRUE(Commands(rig.link.received).empty());
  logger.CloseReplayForm();
}
