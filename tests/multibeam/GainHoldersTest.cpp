// Gain holders and their delivery: range type and source level code, the
// two gain tables, the bookkeeping around each ping configuration send and
// the switch by the gain-state bits, the BMG rescale curve, and the
// processing thread sending table blocks to a device socket that
// acknowledges, withholds or names other blocks.
#include "multibeam/GainHolders.h"
#include "EmulatorFixture.h"
#include "SonarFixture.h"
#include "multibeam/Protocol.h"

#include <cmath>
#include <set>

using namespace sonarfixture;
using namespace talmira;

namespace holderstest {

// The next datagram of a type the sonar sent.
Bytes Next(netsupport::UdpEndpoint &device, uint8_t type, std::chrono::milliseconds wait = 3000ms) {
  const auto d = device.ReceiveType(type, wait);
  return d ? *d : Bytes();
}

Bytes Ack(uint8_t type, uint16_t value, size_t length = 9) {
  Bytes b = Block(length, {{0, {type, 1, 7, 0, 0, 0, 0, 1}}});
  b[8] = uint8_t(value);
  if (length > 9) b[9] = uint8_t(value >> 8);
  return b;
}

// Gain table block bytes from run-length pairs, as the table of the wire
// protocol packs them.
Bytes GainBlock(uint8_t type, uint8_t block, const std::vector<std::pair<uint32_t, uint32_t>> &pairs) {
  Bytes b = Block(1033, {{0, {type, 1, 7, 0, 0, 0, 2, 1}}, {8, {block}}});
  for (size_t i = 0; i < 256 && block * 256 + i < pairs.size(); ++i) {
    const auto &[v, w] = pairs[block * 256 + i];
    const uint32_t mask = type == 0xC0 ? 0xFFF : 0x3FFFFFF;
    const uint32_t e = (w & 0x3F) + (v & mask) * 64;
    for (int k = 0; k < 4; ++k) b[9 + 4 * i + size_t(k)] = uint8_t(e >> (8 * k));
  }
  return b;
}

// Reads the sonar's holders under their lock, as the processing thread
// changes them.
template <class F> auto Locked(CQynSonar &s, F f) {
  std::lock_guard<TimedRecursiveMutex> lock(s.Otf().Mutex);
  return f(s.Otf());
}
template <class F> auto LockedBmg(CQynSonar &s, F f) {
  std::lock_guard<TimedRecursiveMutex> lock(s.Bmg().Mutex);
  return f(s.Bmg());
}
// Waits until a condition on the holders holds (or about a second).
template <class F> bool Until(F f) {
  for (int i = 0; i < 200; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return f();
}

} // namespace holderstest

using holderstest::Locked;
using holderstest::LockedBmg;
using holderstest::Until;

using holderstest::Ack;
using holderstest::Next;

TEST(MultibeamHolders, RangeTypeAndSourceLevelCode) {
  // 1500 m/s at 100 kHz: 7.5 mm a sample.
  struct Row {
    uint16_t End, First, Last;
    int Type, Code;
  };
  const Row rows[] = {
      {6466, 0, 0, 0, 7},    {6467, 0, 0, 1, 7},    {8066, 0, 0, 1, 7},     {8067, 0, 0, 2, 7},
      {9933, 0, 0, 2, 7},    {9934, 0, 0, 3, 7},    {1000, 0, 5067, 0, 11}, {1000, 0, 6467, 0, 29},
      {1000, 534, 0, 0, 11}, {1000, 734, 0, 0, 29}, {7000, 0, 6334, 1, 11}, {12000, 0, 12001, 3, 29},
  };
  for (const Row &r : rows) {
    CTalmiraGainVars g;
    g.SampleRate = 100000;
    g.SoundSpeed = 1500;
    g.SourceLevelCode = 0;
    g.EndRange = r.End;
    g.FirstGateStart = r.First;
    g.LastGateEnd = r.Last;
    g.UpdateRangeTypeAndCode();
    EXPECT_EQ(g.MainGain >> 14, r.Type) << r.End;
    EXPECT_EQ(g.SourceLevelCode, r.Code) << r.End << " " << r.First << " " << r.Last;
    EXPECT_TRUE(g.Changed);
  }
  // Fixed source levels; nothing without a sample rate.
  for (const auto &[level, code] : {std::pair{0, 29}, {-6, 11}, {-12, 7}, {-3, 29}}) {
    CTalmiraGainVars g;
    g.SourceLevel = int16_t(level);
    g.UpdateSourceLevelCode();
    EXPECT_EQ(g.SourceLevelCode, code) << level;
  }
  CTalmiraGainVars g;
  g.EndRange = 9999;
  g.SourceLevelCode = 11;
  g.UpdateRangeTypeAndCode();
  EXPECT_EQ(g.MainGain, 0);
  EXPECT_EQ(g.SourceLevelCode, 11);
  EXPECT_FALSE(g.Changed);
}

TEST(MultibeamHolders, GainTablesFromTheHolder) {
  CTalmiraGainVars g;
  g.MainGain = 0x4ABC;
  ASSERT_TRUE(g.ComputeGainTables());
  EXPECT_EQ(g.Table1, (CTalmiraGainVars::Table{{0xABC, 1}}));
  EXPECT_EQ(g.Table2, (CTalmiraGainVars::Table{{1024, 1}}));

  // With gains: every slope code of these formulas is clamped to 1024, so
  // table 1 is the first run of 1024 and runs of 0 to the end; table 2
  // starts at the level of the first samples.
  g.SampleRate = 100000;
  g.SoundSpeed = 1500;
  g.SpreadGain = 20;
  g.AbsorbGain = 60;
  g.TXLength = 8;
  g.EndRange = 1000;
  g.UpdateRangeTypeAndCode();
  ASSERT_TRUE(g.ComputeGainTables());
  const size_t n = size_t(std::ceil(120 / 0.0075));
  CTalmiraGainVars::Table expected1 = {{1024, 1}};
  for (size_t left = n - 1; left > 0; left -= std::min<size_t>(left, 63))
    expected1.push_back({0, uint32_t(std::min<size_t>(left, 63))});
  expected1.push_back({0, 0});
  EXPECT_EQ(g.Table1, expected1);
  // Range type 0, source code 7: K = 215.97486, e = -9.1611.
  const double l0 = 222 - 215.97486 - (-9.1611 + 18.2272);
  ASSERT_FALSE(g.Table2.empty());
  EXPECT_EQ(g.Table2.front().first, uint32_t(std::trunc(std::pow(10, l0 / 20) * 1024)));
  EXPECT_EQ(g.Table2.back(), (std::pair<uint32_t, uint32_t>{0, 0}));
  EXPECT_LE(g.Table2.size(), 1024u);
}

TEST(MultibeamHolders, BookkeepingAroundSendsAndTheSwitch) {
  COTFMutex otf;
  otf.ResetLayouts(M_PI / 3, 256, 100000, 3);
  Message ping = DefaultPingConfiguration();
  ping.LE16(ping::SpreadGain, 250).LE16(ping::AbsorbGain, 40);

  // The first send: the requested holder differs from the one in transfer,
  // so both gain tables are requested; the layout (spacing -1, unchanged)
  // is not.
  otf.BeforePingSend(ping);
  EXPECT_FALSE(otf.TablesDelivered);
  EXPECT_TRUE(otf.AfterPingSend());
  EXPECT_EQ(otf.Gain1.State, kTransferRequested);
  EXPECT_EQ(otf.Gain2.State, kTransferRequested);
  EXPECT_EQ(otf.Modifier.State, kTransferIdle);
  EXPECT_EQ(otf.GainInTransfer.SpreadGain, 250);
  // While a transfer is pending no further change starts.
  otf.GainRequested.Changed = true;
  EXPECT_FALSE(otf.AfterPingSend());

  // Delivered: the next send carries the tables' values and bit 12.
  otf.Gain1.State = otf.Gain2.State = kTransferDelivered;
  ping.LE16(ping::SpreadGain, 100);
  otf.BeforePingSend(ping);
  EXPECT_TRUE(otf.TablesDelivered);
  EXPECT_EQ(ping.Get16(ping::SpreadGain), 250);
  EXPECT_TRUE(ping.Get16(ping::MainGain) & 0x1000);
  EXPECT_FALSE(ping.Get16(ping::VelocimeterMode) & 2);

  // The sonar switches (bit A): the holder in transfer is in force.
  otf.TakeGainStateBits(false, false);
  otf.TakeGainStateBits(true, false);
  EXPECT_EQ(otf.Gain1.State, kTransferIdle);
  EXPECT_EQ(otf.GainInForce.SpreadGain, 250);
  EXPECT_FALSE(otf.TablesDelivered);

  // A layout with spacing: requested, then delivered; a layout of spacing
  // -1 is never sent, its state goes straight to delivered.
  otf.Requested.Spacing = 2;
  otf.Requested.Changed = true;
  ping.LE16(ping::SpreadGain, 250);
  otf.BeforePingSend(ping);
  EXPECT_TRUE(ping.Get16(ping::VelocimeterMode) & 2);
  otf.GainRequested.Changed = false;
  EXPECT_TRUE(otf.AfterPingSend());
  EXPECT_EQ(otf.Modifier.State, kTransferRequested);
  EXPECT_EQ(otf.InTransfer.Spacing, 2);
  otf.Modifier.State = kTransferIdle;
  otf.Requested.Spacing = -1;
  otf.Requested.Resend = true;
  EXPECT_TRUE(otf.AfterPingSend());
  EXPECT_EQ(otf.Modifier.State, kTransferDelivered);
  // Bit B: the layout in transfer is in force, the modifier state idle.
  otf.TakeGainStateBits(true, true);
  EXPECT_EQ(otf.Modifier.State, kTransferIdle);
  EXPECT_EQ(otf.InForce.Spacing, -1);
}

TEST(MultibeamHolders, BmgRescaleCurve) {
  const auto identity = CBMGRescaleMutex::CurveFor(0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(identity[size_t(i)], i);
  const auto curve = CBMGRescaleMutex::CurveFor(30);
  for (int i : {0, 1, 10, 100, 200, 255})
    EXPECT_EQ(curve[size_t(i)], std::floor((1 - std::pow(10, -i * 30 / 2550.0)) * 255 / (1 - std::pow(10, -3.0)) + 0.5))
        << i;
  const Message m = CBMGRescaleMutex::CurveMessage(300);
  ASSERT_EQ(m.Size(), 521u);
  EXPECT_EQ(m.Get8(0), 0xCB);
  EXPECT_EQ(m.Get8(8), 300 & 0xFF);
  const auto c300 = CBMGRescaleMutex::CurveFor(300);
  for (int k = 0; k < 255; ++k) {
    EXPECT_EQ(m.Get8(9 + size_t(k)), c300[size_t(k)]);
    EXPECT_EQ(m.Get8(265 + size_t(k)), uint8_t(c300[size_t(k + 1)] - c300[size_t(k)]));
  }
  EXPECT_EQ(m.Get8(265 + 255), 0);
}

TEST_F(SonarTest, GainTablesGoOutBlockByBlockOnAcknowledgement) {
  Sonar->SetHeadType(3);
  Feed(Status(7, 0x03));
  Sonar->SendPingConfiguration();
  // Table 1, block 0, then each block on its acknowledgement.
  Bytes b = Next(*Device, 0xC0);
  ASSERT_FALSE(b.empty());
  const auto pairs1 = Locked(*Sonar, [](COTFMutex &o) { return o.GainInTransfer.Table1; });
  const auto pairs2 = Locked(*Sonar, [](COTFMutex &o) { return o.GainInTransfer.Table2; });
  ASSERT_FALSE(pairs1.empty());
  EXPECT_EQ(b, holderstest::GainBlock(0xC0, 0, pairs1));
  // An acknowledgement of another block resends the current one.
  Feed(Ack('W', 3));
  EXPECT_EQ(Next(*Device, 0xC0), holderstest::GainBlock(0xC0, 0, pairs1));
  for (uint8_t block = 0; block < 4; ++block) {
    Feed(Ack('W', block));
    if (block < 3) {
      EXPECT_EQ(Next(*Device, 0xC0), holderstest::GainBlock(0xC0, uint8_t(block + 1), pairs1));
    }
  }
  // Then table 2.
  EXPECT_EQ(Next(*Device, 0xC1), holderstest::GainBlock(0xC1, 0, pairs2));
  // A lost acknowledgement: the block goes out again on the thread's
  // one-second time-out.
  EXPECT_EQ(Next(*Device, 0xC1, 2500ms), holderstest::GainBlock(0xC1, 0, pairs2));
  for (uint8_t block = 0; block < 4; ++block) {
    Feed(Ack('X', block));
    if (block < 3) {
      EXPECT_EQ(Next(*Device, 0xC1), holderstest::GainBlock(0xC1, uint8_t(block + 1), pairs2));
    }
  }
  EXPECT_TRUE(Until([&] {
    return Locked(*Sonar, [](COTFMutex &o) {
      return o.Gain1.State == kTransferDelivered && o.Gain2.State == kTransferDelivered;
    });
  }));
  // The next ping configuration says the tables are there.
  Device->Drain(50ms);
  Sonar->SendPingConfiguration();
  const Bytes ping = Next(*Device, 0x21);
  ASSERT_EQ(ping.size(), 68u);
  EXPECT_TRUE(ping[33] & 0x10);
}

TEST_F(SonarTest, TableTransferNamingOtherBlocksIsAbandoned) {
  Sonar->SetHeadType(5);
  Feed(Status(7, 0x03));
  Sonar->SendPingConfiguration();
  ASSERT_FALSE(Next(*Device, 0xC0).empty());
  // Two hundred resends, then the transfer is given up (state 0).
  for (int i = 0; i < 201; ++i) {
    Feed(Ack('W', 2));
    if (i < 200) {
      // Generous: each resend must come, but a loaded machine may hold it up.
      ASSERT_FALSE(Next(*Device, 0xC0, 5000ms).empty()) << i;
    }
  }
  EXPECT_TRUE(Until([&] { return Locked(*Sonar, [](COTFMutex &o) { return o.Gain1.State == kTransferIdle; }); }));
}

TEST_F(SonarTest, RescaleCurveResentOnAWrongCodeThenGivenUp) {
  Sonar->SetHeadType(33);
  // The coefficient transfer that follows a settled curve has no answers
  // here: it fails quickly.
  Sonar->CoefficientWait.store(20ms);
  Feed(Status(7, 0x03));
  Sonar->SetPercentGain(30);
  Sonar->SendPingConfiguration();
  const Bytes curve = Next(*Device, 0xCB);
  ASSERT_EQ(curve.size(), 521u);
  EXPECT_EQ(curve[8], 30);
  // Five resends on codes that are not the sent one, then state 0.
  for (int i = 0; i < 6; ++i) {
    Feed(Ack(0xD9, 31));
    if (i < 5) {
      EXPECT_EQ(Next(*Device, 0xCB, 1000ms), curve) << i;
    }
  }
  EXPECT_TRUE(Until([&] { return LockedBmg(*Sonar, [](CBMGRescaleMutex &b) { return b.State == kTransferIdle; }); }));
  // A new percent gain is sent at the next ping configuration and taken.
  Sonar->SetPercentGain(31);
  Sonar->SendPingConfiguration();
  EXPECT_EQ(Next(*Device, 0xCB)[8], 31);
  Feed(Ack(0xD9, 31));
  EXPECT_TRUE(
      Until([&] { return LockedBmg(*Sonar, [](CBMGRescaleMutex &b) { return b.State == kTransferDelivered; }); }));
  uint8_t out[256];
  ASSERT_TRUE(Sonar->GetBmgRescaleCurve(out));
  EXPECT_EQ(out[255], 255);
  // A gain-state switch makes a delivered curve go out again.
  Feed(Block(46, {{0, {'A', 1, 7, 0}}, {7, {1}}, {10, {0, 0x00}}}));
  Feed(Block(46, {{0, {'A', 1, 7, 0}}, {7, {1}}, {10, {0, 0x40}}}));
  EXPECT_EQ(LockedBmg(*Sonar, [](CBMGRescaleMutex &b) { return b.State; }), kTransferIdle);
}

TEST_F(SonarTest, BeamTableBlocksAreResentOnTimeOutAndTakenInFull) {
  Sonar->SetHeadType(33);
  Feed(Status(7, 0x03));
  Sonar->SetBeamCount(300);
  Sonar->WakeProcessing();
  const Bytes first = Next(*Device, 0xCC);
  ASSERT_EQ(first.size(), 1035u);
  EXPECT_EQ(first[8], 0);
  EXPECT_EQ(first[9] | (first[10] << 8), 300);
  // An acknowledgement of a block not just sent is not taken.
  Feed(Ack(0xDA, 0x81));
  Feed(Ack(0xDA, 0));
  const Bytes last = Next(*Device, 0xCC);
  EXPECT_EQ(last[8], 0x81);
  // No acknowledgement: the same block again after the one-second wait.
  EXPECT_EQ(Next(*Device, 0xCC, 2500ms), last);
  Feed(Ack(0xDA, 0x81));
  EXPECT_TRUE(Until([&] { return !Sonar->BeamTableMarked(); }));
  // The next ping configuration carries bit 12 of MainGain once.
  Device->Drain(50ms);
  Sonar->SendPingConfiguration();
  EXPECT_TRUE(Next(*Device, 0x21)[33] & 0x10);
  Sonar->SendPingConfiguration();
  EXPECT_FALSE(Next(*Device, 0x21)[33] & 0x10);
}

namespace holderstest {

template <class F> auto LockedOtf(CQynSonar &s, F f) {
  std::lock_guard<TimedRecursiveMutex> lock(s.Otf().Mutex);
  return f(s.Otf());
}

} // namespace holderstest

using emulatorfixture::EmulatorTest;

TEST_F(EmulatorTest, TablesDeliveredToTheEmulatorThroughAWithheldAcknowledgement) {
  // A profiler with a beam spacing: the modifier table (2048 blocks of the
  // transfer block) and both gain tables go out; one modifier
  // acknowledgement is withheld and its block goes again on the time-out.
  Sonar->SetHeadType(3);
  Start(Options());
  Sonar->SetBeamSpacing(2, -0.5, 0.5);
  Sim->WithholdAcks('T', 1);
  Sonar->SendPingConfiguration();
  EXPECT_TRUE(Until(
      [&] {
        return holderstest::LockedOtf(*Sonar, [](COTFMutex &o) {
          return o.Modifier.State == kTransferDelivered && o.Gain1.State == kTransferDelivered &&
                 o.Gain2.State == kTransferDelivered;
        });
      },
      60s));
  const auto blocks = Sim->Received(0x3C);
  // Every block at least once and block 0 twice; a loaded machine may also
  // see another acknowledgement come after its one-second wait, and that
  // block go again: it is sent again, never skipped.
  ASSERT_GE(blocks.size(), 2049u);
  EXPECT_EQ(blocks[0], blocks[1]); // block 0 again after its lost acknowledgement
  const auto distinct = [](const std::vector<std::vector<uint8_t>> &sent) {
    return std::set<std::vector<uint8_t>>(sent.begin(), sent.end()).size();
  };
  EXPECT_EQ(distinct(blocks), 2048u);
  EXPECT_EQ(blocks.back()[9], 0x87); // block 2047, bit 15 set
  EXPECT_EQ(distinct(Sim->Received(0xC0)), 4u);
  EXPECT_EQ(distinct(Sim->Received(0xC1)), 4u);
}

TEST_F(EmulatorTest, CoefficientTablesToFourProcessorsCompletedOrGivenUp) {
  multibeamsim::Options o = Options();
  o.YubClass = true;
  Sonar->SetHeadType(33);
  Sonar->CoefficientWait.store(150ms);
  Start(o);
  // One acknowledgement withheld: resent to that processor and completed.
  Sim->WithholdAcks('X', 1);
  Sonar->SendPingConfiguration();
  EXPECT_TRUE(Until([&] { return Sonar->GainCoefficient()->GetTransferState() == kTransferDelivered; }, 20s));
  // Table 0 as 0xC1 to processor 2, table 2 as 0xC4 and table 1 as 0xC0 to
  // processor 4: four blocks each, the first one of 0xC1 twice (a loaded
  // machine may see another acknowledgement come after the wait, and that
  // block go again).
  const auto distinct = [](const std::vector<std::vector<uint8_t>> &sent) {
    return std::set<std::vector<uint8_t>>(sent.begin(), sent.end()).size();
  };
  const auto c1 = Sim->Received(0xC1);
  ASSERT_GE(c1.size(), 5u);
  EXPECT_EQ(distinct(c1), 4u);
  EXPECT_EQ(c1[0][6], 2);
  EXPECT_EQ(c1[1][8], 0);
  EXPECT_EQ(c1.back()[8], 3);
  EXPECT_EQ(distinct(Sim->Received(0xC4)), 4u);
  EXPECT_EQ(distinct(Sim->Received(0xC0)), 4u);
  EXPECT_EQ(Sim->Received(0xC4)[0][6], 4);
  const auto table = Sonar->GainCoefficient()->GetTable(0);
  EXPECT_TRUE(std::equal(table.begin(), table.begin() + 1024, c1[0].begin() + 9));
  // A processor that never answers: given up, the tables not reported as
  // delivered, and taken again with the next ping configuration.
  Sim->SilenceProcessors(2);
  Sonar->SetPercentGain(55);
  Sonar->SendPingConfiguration();
  EXPECT_TRUE(Until([&] { return Sonar->GainCoefficient()->GetTransferState() == kTransferSending; }, 5s));
  EXPECT_TRUE(Until([&] { return Sonar->GainCoefficient()->GetTransferState() == kTransferIdle; }, 10s));
  EXPECT_TRUE(Sonar->GainCoefficient()->TakeChange());
}
