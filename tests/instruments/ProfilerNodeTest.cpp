// The profiler node pair without a head: control words and modes, the
// block the slave gets (mirrored or not, sync bits with a head disabled),
// the range time, the lockout on a channel change, and a slave without
// settings.
#include "instruments/profiler/ConProfiler.h"

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "sonar/node/SonarParamRec.h"
#include "tests/support/TestSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Sets modes, limits, ranges and lockouts on a node with no head attached and reads back both what
// the node stores and what it hands to its slave. The slave's side is read with SlaveWord from the
// slave's block, and the tests call DoParams first so that it reflects the latest settings. The
// rig sets the speed of sound before applying the default block, and the range and lockout times
// expected below are worked out for that speed.
struct PrfNodeRig {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TConProfiler node;
  PrfNodeRig() {
    globals.SetVOS(1500);
    node.ApplyParams(TConProfiler::DefaultBlock());
  }
  uint16_t SlaveWord(size_t at) { return GetLE<uint16_t>(node.Slave()->Block(), at); }
};

} // namespace

TEST(ProfilerNode, SyncModesAndTheBlockOfADisabledPair) {
  PrfNodeRig r;
  // Mode 2 sets both bits of the mask, mode 1 the upper one and mode 0 neither. The last row
  // returns to 2, because the part with the slave disabled needs both bits set.
  const struct {
    int mode;
    uint16_t bits;
  } cases[] = {{2, 0x0C00}, {1, 0x0800}, {0, 0}, {2, 0x0C00}};
  for (auto c : cases) {
    r.node.SetSyncMode(c.mode);
    EXPECT_EQ(r.node.HeadControlWord() & 0x0C00, c.bits) << c.mode;
    EXPECT_EQ(r.node.GetSyncMode(), c.mode);
  }
  r.node.SetSlaveEnable(false);
  r.node.DoParams();
  EXPECT_EQ(r.SlaveWord(0) & 0x0C00, 0) << "the block handed over has no sync bits";
  EXPECT_EQ(r.node.HeadControlWord() & 0x0C00, 0x0C00) << "the stored word keeps them";
  // The sync mode is not set again in between, so the bits can only come back from the stored
  // word.
  r.node.SetSlaveEnable(true);
  r.node.DoParams();
  EXPECT_EQ(r.SlaveWord(0) & 0x0C00, 0x0C00);
  EXPECT_EQ(r.SlaveWord(0) & TConProfiler::p_Master, 0) << "never master in the slave's copy";
}

TEST(ProfilerNode, ScanAndDetectModes) {
  PrfNodeRig r;
  // Mode 1 comes again after 2, so a setter that left the previous mode's bits standing would be
  // caught.
  for (int m : {0, 1, 2, 1}) {
    r.node.SetScanMode(m);
    EXPECT_EQ(r.node.GetScanMode(), m);
  }
  for (int m : {2, 0, 1, 2}) {
    r.node.SetDetectMode(m);
    EXPECT_EQ(r.node.GetDetectMode(), m) << TConProfiler::DetectModeName(m);
  }
  EXPECT_EQ(r.node.Control2Word() & TConProfiler::PRF_MaxReturn, TConProfiler::PRF_MaxReturn);
}

TEST(ProfilerNode, MirroredSlaveGetsTheOtherSidesLimits) {
  struct Case {
    bool mirror;
    uint16_t left, right;
    uint16_t wantLeft, wantRight;
  };
  // Mirroring turns left and right into 6400 - right and 6400 - left: 996 and 1990 become 4410 and
  // 5404. The sector 2400 to 4000 lies evenly about 3200 and so maps onto itself.
  for (const Case &c : {Case{true, 0, 6399, 1, 6400}, Case{false, 0, 6399, 0, 6399}, Case{true, 2400, 4000, 2400, 4000},
                        Case{true, 996, 1990, 4410, 5404}}) {
    PrfNodeRig r;
    // A sector the node keeps as it stands (its width and centre in whole
    // degrees).
    TSonarParamRec rec = r.node.Params();
    rec.SetLeftLimit(c.left);
    rec.SetRightLimit(c.right);
    r.node.ApplyParams(rec);
    r.node.SetHeadControlBit(14, c.mirror);
    r.node.DoParams();
    // The node's own limits must be unchanged, otherwise the wanted slave values would belong to
    // another sector.
    ASSERT_EQ(r.node.Params().LeftLimit(), c.left);
    ASSERT_EQ(r.node.Params().RightLimit(), c.right);
    EXPECT_EQ(r.SlaveWord(sonarparam::LeftLimit), c.wantLeft) << c.left << "," << c.right;
    EXPECT_EQ(r.SlaveWord(sonarparam::RightLimit), c.wantRight);
    const bool right = (r.node.HeadControlWord() & TConProfiler::p_right) != 0;
    EXPECT_EQ((r.SlaveWord(0) & TConProfiler::p_right) != 0, c.mirror ? !right : right);
  }
}

TEST(ProfilerNode, RangeTimeAndTheLockoutOnAChannelChange) {
  PrfNodeRig r;
  r.node.SetRangeList({100, 200});
  r.node.SetRangeIdx(1); // 20 m
  // Two-way time to 20 m at 1500 m/s is 26.67 ms: 27 ms, times 10.
  EXPECT_EQ(GetLE<uint16_t>(r.node.Params().Bytes, TConProfiler::kRangeTime), 270u);
  r.node.SingleFrequency = false;
  r.node.SetLockout(3000); // channel 0
  const uint16_t ch0 = r.node.Params().LockoutTime();
  EXPECT_EQ(ch0, LockoutTimeOf(3000, 1500));
  // The second channel gets its own lockout. Switching back must restore the first channel's word,
  // and switching again the second's.
  r.node.SelectChannel2(true);
  r.node.SetLockout(1500);
  r.node.SelectChannel2(false);
  EXPECT_EQ(r.node.Params().LockoutTime(), ch0) << "the selected channel's lockout, as a two-way time";
  r.node.SelectChannel2(true);
  EXPECT_EQ(r.node.Params().LockoutTime(), LockoutTimeOf(1500, 1500));
  r.node.SingleFrequency = true;
  r.node.SelectChannel2(true);
  EXPECT_FALSE(r.node.IsChannel2()) << "a single-frequency head stays on the first channel";
}

// A fresh install keeps the range list and index but no parameter block:
// the node starts on the kept range (20 m), not on the list's first; a
// kept block's own range still stands.
TEST(ProfilerNode, StartsOnTheKeptRange) {
  struct Case {
    bool blockKept;
    int32_t index;
    uint32_t tenths;
  };
  // Without a block the kept index 2 decides, giving 200 tenths of a metre. With a block of 100
  // the block wins, and the index becomes 1, where 100 stands in the list.
  for (const Case c : {Case{false, 2, 200}, Case{true, 1, 100}}) {
    testing_support::TempSettings settings;
    PrfNodeRig r;
    const std::string key = "Heads\\Profiler 20";
    settings.reg.WriteString(key, "RangesDM", "50,100,200,300,500,1000");
    settings.reg.WriteInteger(key, "RangeIdx", 2);
    if (c.blockKept) {
      TSonarParamRec block = TConProfiler::DefaultBlock();
      block.SetRangeWord(MakeRangeWord(0, 100));
      settings.reg.WriteBinary(key, "Params", block.Bytes.data(), TSonarParamRec::kParamsLen);
    }
    r.node.SetRegCtrl(&settings.reg);
    r.node.SetKey(key);
    ASSERT_TRUE(r.node.LoadSettings()) << c.blockKept;
    EXPECT_EQ(r.node.GetRangeIdx(), c.index) << c.blockKept;
    EXPECT_EQ(r.node.Params().RangeWord(), MakeRangeWord(0, c.tenths)) << c.blockKept;
    EXPECT_EQ(r.node.RangeScale(), c.tenths) << c.blockKept;
  }
}

TEST(ProfilerNode, ASlaveWithoutSettingsStaysInactive) {
  testing_support::TempSettings settings;
  PrfNodeRig r;
  TConExchange exchange;
  exchange.SetAllowRemoteConnects(false);
  exchange.SetActive(true);
  r.node.SetRegCtrl(&settings.reg);
  r.node.Slave()->SetConnection(&exchange);
  // Nothing is stored under this key, so activation has to be refused; the node number written
  // below is enough for the second try.
  r.node.Slave()->SetKey("Heads\\Profiler 99");
  r.node.Slave()->SetRegCtrl(&settings.reg);
  r.node.Slave()->SetActive(true);
  EXPECT_FALSE(r.node.Slave()->Active());
  settings.reg.WriteInteger("Heads\\Profiler 99", "Node", 21);
  r.node.Slave()->SetActive(true);
  EXPECT_TRUE(r.node.Slave()->Active());
  EXPECT_EQ(r.node.Slave()->Node(), 21);
  // The exchange is declared after the rig and so is destroyed before it; the slave is switched
  // off while its connection still exists.
  r.node.Slave()->SetActive(false);
}
