// The positioning head node on an exchange: settings and tables, the
// listening window, ping lists and the ping cycle, raw blocks joined from
// their parts (and refused), unit status and the distress list, fixes that
// cannot be used, the modem's commands.
#include "positioning/head/ConKorNav.h"

#include "TestNodes.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "positioning/processing/KORNAVCalcProcessor.h"
#include "tools/headsim/KorNavHead.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

using testing_support::RecordingNode;

// Registry key shared by both sides: a test writes settings under it and Start hands it to the
// node. If the two differed, the node would not find the tables a test wrote.
constexpr const char *kNodeKey = "Heads\\KorNav 90";

// One exchange with the node under test between two recorders. Tests read the commands and
// parameter blocks meant for the head from link, and the node's published messages from own; link
// also plays the head by sending replies to address 90. Members are destroyed in reverse order, so
// the node goes before the exchange, settings and globals that it works on.
struct NodeRig {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  testing_support::TempSettings settings;
  TBasicConExchange x;
  RecordingNode link{&x, 255};
  RecordingNode own{&x, 90, TPriority(0)};
  std::unique_ptr<TConKorNav> node;
  testing_support::TraceRecorder traces;

  // Settings written before the node is made; then the node, switched on and
  // given its head's user configuration.
  void Start(const std::function<void(TRegistryCtrl &)> &write = {}) {
    // The default argument is an empty std::function, and calling one throws, hence the test
    // before the call.
    if (write) write(settings.reg);
    node = std::make_unique<TConKorNav>();
    node->SetConnection(&x);
    node->SetRegCtrl(&settings.reg);
    node->SetKey(kNodeKey);
    node->SetActive(true);
    // A failed ASSERT returns from Start only, and the calling test runs on with whatever state
    // the node has.
    ASSERT_TRUE(node->Active());
    ASSERT_TRUE(node->IsMaster());
  }
  // The head's version (6, the current raw layout) and user configuration.
  void Configure(uint8_t idBitsByte = 0) {
    std::vector<uint8_t> version(11, 0);
    version[0] = 6;
    version[1] = 15;
    link.SendTo(90, headsim::ReplyFrom(90, mtVersionData, ByteSpan(version)));
    std::vector<uint8_t> cfg(250, 0);
    StoreLE<uint16_t>(MutableByteSpan(cfg), 4, 82);
    cfg[6] = 15;
    cfg[46] = 12;
    // With 0x04 here the node goes over to 8-bit unit IDs, as the test of those IDs checks through
    // EightBitIds and IdBits.
    cfg[54] = idBitsByte;
    TConMsg m = headsim::ReplyFrom(90, mtBBUserData, ByteSpan(cfg));
    link.SendTo(90, m);
  }
  // Started, configured, and pinging the responder alone.
  void StartPingingTheResponder() {
    Start();
    Configure();
    // Set before BuildPingList, which reads it. Transmit is not switched on here, so the list gets
    // no transponders and every tick would ping unit 0.
    node->ResponderFitted = true;
    node->BuildPingList();
  }
  // Returns copies in order of arrival, so a result stays good after received is cleared or grows.
  std::vector<TConMsg> To(RecordingNode &r, uint8_t type) const {
    std::vector<TConMsg> out;
    for (const TConMsg &m : r.received)
      if (m.Type() == type) out.push_back(m);
    return out;
  }
  // A block in parts, as the hub's link sends them.
  void SendParts(const std::vector<uint8_t> &block, const std::vector<int> &order = {}) {
    // All parts are cut before any is sent, so that order can leave some out or rearrange them by
    // index. A block of 10000 bytes gives parts of 4096, 4096 and 1808 bytes.
    std::vector<TConMsg> parts;
    for (size_t at = 0, k = 0; at < block.size(); at += 4096, ++k) {
      const size_t n = std::min<size_t>(4096, block.size() - at);
      TConMsg m = headsim::ReplyFrom(90, mtKorNavDulmarHsData, ByteSpan(block).subspan(at, n));
      // The low bits number the part from 0 and 0x80 marks the last: three parts carry 0x00, 0x01
      // and 0x82. This holds up to 128 parts (524288 bytes); beyond that the number itself would
      // run into the mark.
      m.SetSeq(uint8_t(k | (at + n >= block.size() ? 0x80 : 0)));
      m.SetStamp(46000.25);
      parts.push_back(m);
    }
    if (order.empty())
      for (const TConMsg &m : parts) link.SendTo(90, m);
    else
      for (int k : order) link.SendTo(90, parts[size_t(k)]);
  }
};

TEST(ConKorNav, TablesAndTheirIndexes) {
  NodeRig rig;
  rig.Start([](TRegistryCtrl &r) {
    // The entry that is no number comes out as 20 and keeps its place, so 500 stays at index 2.
    r.WriteString(kNodeKey, "RangesDM", "100,abc,500");
    r.WriteString(kNodeKey, "RatesDs", "");
  });
  TConKorNav &n = *rig.node;
  EXPECT_EQ(n.RangeTable(), (std::vector<int32_t>{100, 20, 500}));
  EXPECT_EQ(n.RateTable(), (std::vector<int32_t>{500}));
  EXPECT_EQ(n.GetRate(), 500);
  EXPECT_EQ(n.GetPingInterval(), 500);
  // A stored parameter block of the wrong size was replaced and written back.
  EXPECT_EQ(rig.settings.reg.GetBinarySize(kNodeKey, "Params"), 95u);

  rig.own.received.clear();
  // Past the end of a table of three: the index is held at the last entry, 2, and the range
  // becomes 500.
  n.SetRangeIndex(7);
  EXPECT_EQ(n.GetRangeIndex(), 2);
  EXPECT_EQ(n.GetRange(), 500);
  EXPECT_EQ(n.Params().Range(), 500.0f);
  auto vparams = rig.To(rig.own, mtKorNavVParams);
  ASSERT_EQ(vparams.size(), 1u);
  EXPECT_EQ(TVirtualParams::Load(vparams[0].Body()), (TVirtualParams{2, 500, 0, 500}));
  n.SetRangeIndex(2); // unchanged, and still sent
  EXPECT_EQ(rig.To(rig.own, mtKorNavVParams).size(), 2u);

  rig.settings.reg.WriteString(kNodeKey, "RatesDs", "1000,2000,2000");
  n.LoadSettings();
  // 2000 stands at indexes 1 and 2 and the later one is returned; a rate that is not in the table
  // gives index 0.
  EXPECT_EQ(n.FindRateIndex(2000), 2);
  EXPECT_EQ(n.FindRateIndex(3000), 0);
  n.SetRateIndex(1);
  EXPECT_EQ(n.GetPingInterval(), 2000);
}

TEST(ConKorNav, ListeningWindow) {
  NodeRig rig;
  rig.Start();
  TConKorNav &n = *rig.node;
  // The expected windows below hold for this sound velocity and vertical limit only, so the test
  // stops here if either default differs.
  ASSERT_EQ(n.Params().SoundVelocity(), 1475.0f);
  ASSERT_EQ(n.MaxVerticalRange, 300);
  EXPECT_EQ(n.ComputeListenWindow(200), 354);
  n.SetTwoWay(true);
  EXPECT_EQ(n.ComputeListenWindow(200), 558);
  EXPECT_EQ(n.Params().ListenWindow(), 558);
  // The block reached the head with the flag and the window.
  const auto params = rig.To(rig.link, mtKorNavParams);
  ASSERT_FALSE(params.empty());
  // The last block sent is the one that counts: blocks sent before the two-way flag was set may be
  // among the recorded ones.
  EXPECT_EQ(TKorNavParams::FromBytes(params.back().Body()).ListenWindow(), 558);
  EXPECT_TRUE(TKorNavParams::FromBytes(params.back().Body()).TwoWay());
}

TEST(ConKorNav, PingListsAndTheCycle) {
  NodeRig rig;
  rig.Start();
  TConKorNav &n = *rig.node;
  TKor100ID_Set units{};
  for (int u : {0, 1, 3}) SetUnitInSet(units, u, true);
  n.ResponderFitted = true;
  // Transponders enter the list only while transmit is on; the responder, unit 0, is listed either
  // way, as the end of this test shows.
  n.SetTransmitEnabled(true);
  rig.globals.SetNavUnits(units); // the node follows the global set
  auto ids = [&] {
    std::vector<int> out;
    for (const TKor100PingRec &e : n.PingList()) out.push_back(e.UnitId);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(n.PingList()[1], TransponderPing(1, 4));

  std::vector<int> pinged, twoWay;
  // Four ticks over a list of three, to see the cycle wrap from unit 3 back to unit 0. The ticks
  // are called directly, so the cycle moves on although no reply comes.
  for (int i = 0; i < 4; ++i) {
    rig.link.received.clear();
    n.PingTimerTick();
    const auto cmds = rig.To(rig.link, mtKorDulmarCmd);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].Body()[0], kornavmsg::kCmdPing);
    // Byte 0 of the body is the command and the ping record starts at byte 1.
    pinged.push_back(TKor100PingRec::Load(cmds[0].Body().subspan(1)).UnitId);
    // Each tick sets the flag for the unit it pings: off for the responder, on for the
    // transponders 1 and 3.
    twoWay.push_back(n.Params().TwoWay());
    EXPECT_TRUE(n.AwaitingReply);
    // The timer rests while a reply is awaited; the reply starts it again, which the test of raw
    // blocks checks.
    EXPECT_FALSE(n.GetPingTimerEnabled());
    EXPECT_TRUE(rig.globals.PositioningPingPending());
  }
  EXPECT_EQ(pinged, (std::vector<int>{0, 1, 3, 0}));
  EXPECT_EQ(twoWay, (std::vector<int>{0, 1, 1, 0}));

  n.SetTransmitEnabled(false);
  n.BuildPingList();
  EXPECT_EQ(ids(), (std::vector<int>{0}));
  // Modem mode: no pings.
  n.SetModemMode(true);
  rig.link.received.clear();
  n.PingTimerTick();
  EXPECT_TRUE(rig.To(rig.link, mtKorDulmarCmd).empty());
}

TEST(ConKorNav, SynchronisedPingsWaitOnATimer) {
  NodeRig rig;
  rig.Start();
  TConKorNav &n = *rig.node;
  n.ResponderFitted = true;
  n.BuildPingList();
  // A copy of the shared block: one byte is changed and the whole is written back, so the values
  // the node put there (range published, latency 60) are kept.
  std::array<uint8_t, 27> sync = rig.globals.TxpdrSync();
  EXPECT_EQ(sync[txpdrsync::SonarPublishesRange], 1);
  EXPECT_EQ(GetLE<int32_t>(ByteSpan(sync), txpdrsync::Latency), 60);
  sync[txpdrsync::SyncOn] = 1;
  rig.globals.SetTxpdrSync(sync);
  rig.link.received.clear();
  n.PingTimerTick();
  EXPECT_TRUE(rig.globals.SonarDataHold());
  EXPECT_TRUE(rig.To(rig.link, mtKorDulmarCmd).empty()) << "nothing before the wait";
  QTimer *wait = n.findChild<QTimer *>("SyncWaitTimer");
  ASSERT_TRUE(wait && wait->isActive());
  EXPECT_EQ(wait->interval(), 135); // no sonar range published
  // A QTimer fires only while events are processed, so the ping cannot have gone out before this
  // wait.
  ASSERT_TRUE(testing_support::WaitFor([&] { return !rig.To(rig.link, mtKorDulmarCmd).empty(); }));
  EXPECT_FALSE(n.SyncWaiting());
}

TEST(ConKorNav, RawPartsOutOfOrderAreDropped) {
  NodeRig rig;
  rig.Start();
  headsim::KorNavHeadSim sim;
  sim.PlaceUnit(0, 5, 10, -40);
  const std::vector<uint8_t> block = sim.RawBlock(0);
  // More than four full parts means at least five, so parts 2 and 3 exist and neither carries the
  // last-part mark.
  ASSERT_GT(block.size(), 4 * 4096u);
  rig.own.received.clear();
  rig.SendParts(block, {0, 2, 3});
  EXPECT_TRUE(rig.traces.Contains("Not in SEQ,  ABORTED Expect=1, Got=2"));
  // Part 3 is also measured against 1: a part out of turn does not move the expected number on.
  EXPECT_TRUE(rig.traces.Contains("Not in SEQ,  ABORTED Expect=1, Got=3"));
  EXPECT_TRUE(rig.To(rig.own, mtKorNavData).empty());

  // A first part announcing more than the node takes ("MaxBlockSize").
  std::vector<uint8_t> huge = block;
  // The block's length stands in its first four bytes, little-endian.
  StoreLE<uint32_t>(MutableByteSpan(huge), 0, 0xFFFFFFFF);
  rig.SendParts(huge);
  // One refusal for the whole block: the parts that follow the refused first one are not counted
  // again.
  EXPECT_EQ(rig.node->RawBlocksRefused(), 1u);
  EXPECT_TRUE(rig.To(rig.own, mtKorNavData).empty());
  // Parts running past the length the first part gave.
  std::vector<uint8_t> shortLength = block;
  // The first part's 4096 bytes fit in 5000, but the second would bring the total to 8192.
  StoreLE<uint32_t>(MutableByteSpan(shortLength), 0, 5000);
  rig.SendParts(shortLength);
  EXPECT_TRUE(rig.To(rig.own, mtKorNavData).empty());
}

TEST(ConKorNav, RawBlocksGiveFixesStatusAndAlarms) {
  NodeRig rig;
  rig.StartPingingTheResponder();
  TConKorNav &n = *rig.node;
  headsim::KorNavHeadSim sim;
  sim.PlaceUnit(0, 5, 10, -40);
  QObject owner;
  int distress = 0;
  n.DiverDistressNotifyList().Add(&owner, [&](QObject *) { ++distress; });
  int rawEvents = 0;
  n.OnRawHsData = [&](TConKorNav *, const TKorNavRawDataRec &h, ByteSpan data) {
    ++rawEvents;
    // The span holds the samples alone, 8 bytes for each one the header counts.
    EXPECT_EQ(data.size(), 8 * h.SampleCount());
  };

  std::vector<uint8_t> block = sim.RawBlock(0);
  // A status byte of 0x84 raises the distress alarm, and it is kept as received in
  // UnitStatus[0][1].
  block[kornavraw::UnitStatus + 1] = 0x84;
  rig.own.received.clear();
  rig.SendParts(block);
  ASSERT_EQ(rig.To(rig.own, mtKorNavData).size(), 1u);
  const TConMsg nav = rig.To(rig.own, mtKorNavData)[0];
  EXPECT_EQ(nav.Stamp(), 46000.25); // the first part's
  EXPECT_EQ(nav.Src(), 90);
  EXPECT_EQ(nav.Dest(), 255);
  EXPECT_EQ(n.Record().Kind(), kornavrec::kUSBLFix);
  EXPECT_EQ(n.Record().TimeStamp(), 46000.25);
  EXPECT_NEAR(n.Record().VesselX(), 5, 0.5);
  EXPECT_NEAR(n.Record().VesselY(), 10, 0.5);
  EXPECT_NEAR(n.Record().VesselZ(), -40, 0.5);
  EXPECT_TRUE(n.FixUsable);
  // LSQ filter off, not logging: the heading split stands in the message's
  // unit-frame position.
  const TNAVCoord &split = n.KorNavCalcProc().HeadingSplitFilt;
  // Read from the whole message, not from its body, so the offsets count from the message's first
  // byte. The two doubles lie 8 bytes apart.
  EXPECT_EQ(GetLE<double>(nav.Bytes(), 15 + 72), split.Easting);
  EXPECT_EQ(GetLE<double>(nav.Bytes(), 15 + 80), split.Northing);
  EXPECT_EQ(rig.To(rig.own, mtKorNavDisplayData).size(), 1u);
  EXPECT_EQ(distress, 1);
  EXPECT_EQ(n.UnitStatus[0][1], 0x84);
  EXPECT_EQ(rawEvents, 1);
  // The alarm stays: notified again.
  rig.SendParts(block);
  EXPECT_EQ(distress, 2);
  EXPECT_FALSE(n.AwaitingReply);
  EXPECT_TRUE(n.GetPingTimerEnabled()) << "the reply restarts the ping timer";

  // Blocks that give no fix: a unit that is not in the ping list, and the
  // pinged unit's block with a reference index that is not positive. The
  // messages still go, and their record (the fix calculation's too) names
  // the block's unit, not the unit fixed before it, with nothing of that
  // fix.
  std::vector<uint8_t> early = sim.RawBlock(0);
  StoreLE<int32_t>(MutableByteSpan(early), kornavraw::SampleOffset, 100);
  const std::pair<uint16_t, std::vector<uint8_t>> noFix[] = {{5, sim.RawBlock(5)}, {0, early}};
  // The block bound here hides the outer one, which holds the alarm status.
  for (const auto &[unit, block] : noFix) {
    SCOPED_TRACE(testing::Message() << "unit " << unit);
    // A good fix comes first in each case, so there is something to carry over wrongly; without it
    // the zeros below would prove nothing.
    rig.SendParts(sim.RawBlock(0));
    ASSERT_TRUE(n.FixUsable);
    rig.own.received.clear();
    rig.SendParts(block);
    ASSERT_EQ(rig.To(rig.own, mtKorNavData).size(), 1u);
    const TConMsg sent = rig.To(rig.own, mtKorNavData)[0];
    EXPECT_EQ(sent.Body()[kornavrec::Kind], 0);
    EXPECT_EQ(GetLE<uint16_t>(sent.Body(), kornavrec::UnitId), unit);
    EXPECT_EQ(GetLE<double>(sent.Body(), kornavrec::SlantRange), 0);
    EXPECT_EQ(GetLE<double>(sent.Body(), kornavrec::TimeStamp), 46000.25);
    EXPECT_EQ(n.KorNavCalcProc().NavMessage.UnitId(), unit);
    EXPECT_FALSE(n.FixUsable);
    EXPECT_EQ(n.TrackedUnitOffset, (std::array<double, 3>{0, 0, 0}));
    ASSERT_EQ(rig.To(rig.own, mtKorNavDisplayData).size(), 1u);
    EXPECT_EQ(GetLE<uint16_t>(rig.To(rig.own, mtKorNavDisplayData)[0].Body(), kornavdisplay::UnitId), unit);
  }
}

// The ship turns from north to east and moves 10 m north while a block's
// parts come in: the fix is turned and placed as the ship was when the
// block's first part came, not as it is when the last does.
TEST(ConKorNav, ABlockIsFixedFromTheShipAsItWasWhenItCame) {
  NodeRig rig;
  rig.StartPingingTheResponder();
  TConKorNav &n = *rig.node;
  headsim::KorNavHeadSim sim;
  sim.PlaceUnit(0, 5, 10, -40); // starboard, forward, up
  TKORNAVCalcProcessor &calc = n.KorNavCalcProc();
  // Stamps count in days, so a second is 1/86400 of one.
  const double first = 46000.25, second = 1.0 / 86400;
  const auto ship = [&](double north, double heading, double time) {
    TNAVCoord c;
    c.Easting = 500000;
    c.Northing = north;
    c.Zone = 31;
    c.ZoneLetter = 'U';
    calc.SetShipCoord(c);
    TCompassRec att;
    att.Heading = heading;
    calc.SetShipAttitude(att);
    std::array<uint8_t, 88> bytes{};
    att.Store(bytes);
    n.SetTransducerAlignment(bytes);
    // These calls are given only a time, so the position and attitude they note must have been set
    // by the lines above.
    calc.NoteShipPosition(time);
    calc.NoteShipAttitude(time);
  };
  ship(6200000, 0, first);
  const std::vector<uint8_t> block = sim.RawBlock(0);
  // With a single part, the first would also be the last, and the ship would have moved before any
  // of the block arrived.
  ASSERT_GT(block.size(), 4096u) << "a block of several parts";
  for (size_t at = 0, k = 0; at < block.size(); at += 4096, ++k) {
    const size_t size = std::min<size_t>(4096, block.size() - at);
    const bool last = at + size >= block.size();
    if (last) ship(6200010, 90, first + 0.5 * second);
    TConMsg m = headsim::ReplyFrom(90, mtKorNavDulmarHsData, ByteSpan(block).subspan(at, size));
    m.SetSeq(uint8_t(k | (last ? 0x80 : 0)));
    // SendParts gives all parts one stamp, so the parts are cut here by hand: the last comes half
    // a second after the others, with the ship already turned.
    m.SetStamp(first + (last ? 0.5 * second : 0));
    rig.link.SendTo(90, m);
  }
  ASSERT_TRUE(n.FixUsable);
  EXPECT_NEAR(n.Record().Get<double>(kornavrec::XdcrHeading), 0, 1e-9);
  EXPECT_NEAR(n.Record().VesselX(), 5, 0.5); // east
  EXPECT_NEAR(n.Record().VesselY(), 10, 0.5); // north
  // From the ship at (500000, 6200000) heading north, 5 m to starboard and 10 m forward is
  // (500005, 6200010). Taken from the later ship, heading east at 6200010, the same offsets would
  // give (500010, 6200005).
  EXPECT_NEAR(calc.VehicleAbsRaw.Easting, 500005, 0.5);
  EXPECT_NEAR(calc.VehicleAbsRaw.Northing, 6200010, 0.5);
  // Across and along the heading the head measured with.
  EXPECT_NEAR(n.TrackedUnitOffset[0], 5, 0.5);
  EXPECT_NEAR(n.TrackedUnitOffset[1], 10, 0.5);
}

TEST(ConKorNav, WithEightBitIdsOnlyThePingedUnitIsHeard) {
  NodeRig rig;
  rig.Start();
  TConKorNav &n = *rig.node;
  // Sent before the ping list is built, so that its entries get a code length of 8.
  rig.Configure(0x04); // 8-bit unit IDs
  ASSERT_TRUE(n.EightBitIds);
  EXPECT_EQ(n.Params().IdBits(), 8);
  TKor100ID_Set units{};
  SetUnitInSet(units, 3, true);
  SetUnitInSet(units, 4, true);
  rig.globals.SetNavUnits(units);
  n.SetTransmitEnabled(true);
  n.BuildPingList();
  EXPECT_EQ(n.PingList()[0].CodeLength, 8);
  n.PingTimerTick(); // unit 3
  headsim::KorNavHeadSim sim;
  // The simulated head must use the same ID length as the node.
  sim.params.Bytes[kornavparams::IdBits] = 8;
  QObject owner;
  int distress = 0, raw = 0;
  n.DiverDistressNotifyList().Add(&owner, [&](QObject *) { ++distress; });
  n.OnRawHsData = [&](TConKorNav *, const TKorNavRawDataRec &, ByteSpan) { ++raw; };
  // Unit 4 is in the ping list but was not the one just pinged. Its block is dropped before
  // anything is taken from it, even the alarm; without 8-bit IDs, a block of an unpinged unit
  // still gives messages.
  std::vector<uint8_t> block = sim.RawBlock(4);
  block[kornavraw::UnitStatus + 1] = 0x84;
  rig.own.received.clear();
  rig.SendParts(block);
  EXPECT_TRUE(rig.To(rig.own, mtKorNavData).empty());
  EXPECT_TRUE(rig.To(rig.own, mtKorNavDisplayData).empty());
  EXPECT_EQ(distress, 0);
  EXPECT_EQ(raw, 0);
  EXPECT_EQ(n.UnitStatus[4][1], 0);
  // The pinged unit's block passes, so the silence above came from the unit and not from a block
  // the node could not read.
  rig.SendParts(sim.RawBlock(3));
  EXPECT_EQ(rig.To(rig.own, mtKorNavData).size(), 1u);
  EXPECT_EQ(raw, 1);
}

TEST(ConKorNav, AWideSpreadMakesAFixUnusable) {
  NodeRig rig;
  rig.Start();
  TConKorNav &n = *rig.node;
  struct Case {
    double spread;
    bool usable;
  };
  // The limit lies from 3.5 up to, but not including, 3.6. The usable case runs first and leaves
  // an offset behind, so the zeros in the second show that it was cleared.
  for (const Case &c : {Case{3.5, true}, Case{3.6, false}}) {
    TUSBLResult r;
    r.Bytes[usblres::Valid] = 1;
    r.Set<double>(usblres::SpreadMetres, c.spread);
    // Validity and quality are the same in both cases, so only the spread can decide.
    r.Set<double>(usblres::Quality, 1);
    n.SetResult(r);
    TKorNavDataRec rec;
    rec.Bytes[kornavrec::Kind] = kornavrec::kUSBLFix;
    rec.Set<double>(kornavrec::VesselPos, 3);
    rec.Set<double>(kornavrec::VesselPos + 16, -20);
    // Agrees with the position: 3 m across and 20 m in height give the root of 409, about 20.2.
    rec.Set<double>(kornavrec::SlantRange, 20.2);
    // The steps are driven by hand, without a raw block: the record must be in place before
    // UpdateFixValid judges it and ProcessFix uses the verdict.
    n.KorNavCalcProc().NavMessage = rec;
    n.UpdateFixValid();
    n.ProcessFix();
    EXPECT_EQ(n.FixUsable, c.usable) << c.spread;
    if (!c.usable) {
      EXPECT_EQ(n.TrackedUnitOffset, (std::array<double, 3>{0, 0, 0}));
      EXPECT_EQ(n.VehiclePosition, (std::array<double, 3>{0, 0, 0}));
    } else {
      EXPECT_NE(n.TrackedUnitOffset, (std::array<double, 3>{0, 0, 0}));
    }
  }
}

TEST(ConKorNav, ModemTexts) {
  NodeRig rig;
  rig.Start();
  TConKorNav &n = *rig.node;
  ASSERT_EQ(n.SampleRate(), 100000);
  struct Case {
    std::string text;
    bool modemMode;
    uint32_t extension;
    std::string code;
  };
  // The code holds four characters, 32 bits. HELLO is one too long, so its code is cut to HELL,
  // and it turns modem mode on with an extension; the second text fits whole and needs neither. It
  // runs second to show that the mode is switched off again.
  for (const Case &c : {Case{"HELLO", true, 82500, "HELL"}, Case{"png\n", false, 0, "png\n"}}) {
    rig.link.received.clear();
    n.SendModemMessage(c.text);
    const auto cmds = rig.To(rig.link, mtKorDulmarCmd);
    ASSERT_EQ(cmds.size(), 1u) << c.text;
    EXPECT_EQ(cmds[0].Body()[0], kornavmsg::kCmdModemSend);
    const TKor100PingRec e = TKor100PingRec::Load(cmds[0].Body().subspan(1));
    EXPECT_EQ(e.UnitId, 2);
    EXPECT_EQ(e.Interrogate, 1);
    EXPECT_EQ(e.CodeLength, 32);
    EXPECT_EQ(std::string(e.Code.begin(), e.Code.begin() + 4), c.code);
    EXPECT_EQ(n.GetModemMode(), c.modemMode);
    EXPECT_EQ(n.SuppressSendData, c.modemMode);
    EXPECT_EQ(n.Params().ModemExtension(), c.extension);
  }
}

} // namespace
