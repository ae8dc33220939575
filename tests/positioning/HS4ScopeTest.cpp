// The oscilloscope receiver node against the oscilloscope library's test
// stand-in: its capture window and answers; and the compact USBL routine on
// generated records.
#include "positioning/head/ConKorNavScopeHS4.h"
#include "positioning/head/ScopeUSBL.h"
#include "positioning/processing/KORNAVCalcProcessor.h"

#include "HS4FakeAccess.h"
#include "TestNodes.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "UsblSignalGen.h"
#include "core/base/TimeNow.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "navbase/AxisRotation.h"
#include "positioning/head/ConKorNav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using hs4fake_access::Fake;
using hs4fake_access::FakePath;
using hs4fake_access::FakeReset;
using testing_support::RecordingNode;
using testing_support::WaitFor;

// Four channels of one ping as the oscilloscope records them (unsigned).
std::array<std::vector<uint16_t>, 4> ScopeRecord(const std::array<double, 3> &cosines, int n, double rate,
                                                 double arrival) {
  usblgen::TPingSpec spec = usblgen::ScopePing(n, rate);
  spec.Cosines = cosines;
  spec.Arrival = arrival;
  return usblgen::ScopeChannels(usblgen::MakePing(spec));
}

TChanReals Reals(const std::array<std::vector<uint16_t>, 4> &rec) {
  TChanReals r(rec[0].size());
  for (size_t c = 0; c < 4; ++c)
    for (size_t i = 0; i < r.size(); ++i) r[i][c] = (double(rec[c][i]) - 32768) / 32768;
  return r;
}

TEST(ScopeUSBL, EqualPhasesAndTheArraysAxis) {
  const double rate = 78125;
  const int n = 12000;
  TScopeUSBL routine;
  // Equal phases on the four channels: 90 degrees on every baseline.
  TScopeUSBLResult r = routine.Process(Reals(ScopeRecord({0, 0, 0}, n, rate, 4000.3)), n, rate);
  ASSERT_TRUE(r.Valid);
  for (double t : routine.Theta) EXPECT_NEAR(t * 180 / M_PI, 90, 1.0);
  const double range = routine.SlantRange;
  EXPECT_NEAR(range, (4000 / rate - 0.0015) * 1485, 3);
  for (double v : r.Position) EXPECT_LT(std::fabs(v), 0.03 * range);
  // Ratio 1/sqrt 3 on the three baselines: straight below.
  const double k = 1 / std::sqrt(3.0);
  r = routine.Process(Reals(ScopeRecord({k, k, k}, n, rate, 4000.3)), n, rate);
  ASSERT_TRUE(r.Valid);
  EXPECT_LT(std::hypot(r.Position[0], r.Position[1]), 0.05 * routine.SlantRange);
  EXPECT_NEAR(r.Position[2], -routine.SlantRange, 0.01 * routine.SlantRange);
  // A silent record gives no threshold: the fix fails.
  const TChanReals silent(static_cast<size_t>(n));
  r = routine.Process(silent, n, rate);
  EXPECT_FALSE(r.Valid);
  EXPECT_EQ(r.Position, (std::array<double, 3>{0, 0, 0}));
  // A pulse that starts in the record's last 100 samples has no arrival.
  r = routine.Process(Reals(ScopeRecord({k, k, k}, n, rate, n - 60)), n, rate);
  EXPECT_FALSE(r.Valid);
}

struct ScopeNodeRig {
  testing_support::TempSettings settings;
  TBasicConExchange x;
  RecordingNode head{&x, 90, TPriority(0)};
  std::unique_ptr<TConKorNavScopeHS4> node;
  void Start(const std::string &library) {
    settings.reg.WriteInteger("Comms\\Scope", "Node", 90);
    settings.reg.WriteInteger("Comms\\Scope", "Priority", 128);
    settings.reg.WriteString("Comms\\Scope", "ScopeLibrary", library);
    node = std::make_unique<TConKorNavScopeHS4>();
    node->SetConnection(&x);
    node->SetRegCtrl(&settings.reg);
    node->SetKey("Comms\\Scope");
    node->SetActive(true);
  }
  void Command(uint8_t type, ByteSpan body = {}) {
    TConMsg m(kMsgHdrLen + body.size());
    m.SetType(type);
    m.SetSrc(255);
    m.SetDest(90);
    m.SetSeq(0x80);
    std::copy(body.begin(), body.end(), m.Data() + kMsgHdrLen);
    node->Write(m);
  }
  std::vector<TConMsg> Sent(uint8_t type) const {
    std::vector<TConMsg> out;
    for (const TConMsg &m : head.received)
      if (m.Type() == type) out.push_back(m);
    return out;
  }
};

TEST(ConKorNavScopeHS4, WithoutTheLibrary) {
  ScopeNodeRig rig;
  rig.Start("/nonexistent/libHS4.so");
  ASSERT_TRUE(rig.node->Active());
  EXPECT_EQ(rig.node->AliveFlags(), 0x40);
  for (int i = 0; i < 3; ++i) rig.node->Tick();
  ASSERT_EQ(rig.Sent(mtAlive).size(), 1u);
  EXPECT_EQ(rig.Sent(mtAlive)[0].Body()[7], 0x40) << "no 0x02 without an instrument";
  EXPECT_EQ(rig.Sent(mtAlive)[0].Size(), 23u);
  rig.Command(mtSendVersion);
  rig.Command(mtSendBBUser);
  ASSERT_EQ(rig.Sent(mtVersionData).size(), 1u);
  EXPECT_EQ(GetLE<uint32_t>(rig.Sent(mtVersionData)[0].Body(), 0), 0x00001F00u);
  const TConMsg cfg = rig.Sent(mtBBUserData).at(0);
  EXPECT_EQ(cfg.Size(), 265u);
  EXPECT_EQ(GetLE<uint16_t>(cfg.Body(), 4), 82);
  EXPECT_EQ(cfg.Body()[46], 9);
  EXPECT_EQ(rig.node->AliveFlags(), 0xC0);
  // Parameters are kept, not applied; a data request starts nothing.
  rig.Command(mtKorNavParams, ByteSpan(TKorNavParams::Default().Bytes));
  EXPECT_EQ(rig.node->AliveFlags(), 0xC0);
  rig.Command(mtSendData);
  WaitFor([] { return false; }, 50);
  EXPECT_TRUE(rig.Sent(mtKorNavData).empty());
  // Every message resets the alive count.
  EXPECT_EQ(rig.node->AliveTicks(), 0);
}

TEST(ConKorNavScopeHS4, CaptureWindowAndAnswers) {
  FakeReset reset;
  ScopeNodeRig rig;
  rig.Start(FakePath());
  TConKorNavScopeHS4 &n = *rig.node;
  ASSERT_TRUE(n.Scope().Opened());
  EXPECT_EQ(n.Scope().SampleFrequency(), 78125u);
  EXPECT_EQ(n.Scope().RecordLength(), 1000u);
  for (int i = 0; i < 3; ++i) n.Tick();
  EXPECT_EQ(rig.Sent(mtAlive).back().Body()[7], 0x42);

  // Range 200 one way at 78125 Hz: 383 ms, 29922 samples, time-out 883 ms.
  TKorNavParams p = TKorNavParams::Default();
  rig.Command(mtKorNavParams, ByteSpan(p.Bytes));
  EXPECT_EQ(n.Scope().RecordLength(), 29922u);
  EXPECT_EQ(n.Scope().TimeOut(), 883);
  EXPECT_EQ(n.AliveFlags() & 0x40, 0);

  // A ping whose record arrives: one navigation record with the fix, of
  // the time its capture started.
  const double k = 1 / std::sqrt(3.0);
  Fake().Record = ScopeRecord({k, k, k}, 29922, 78125, 9000.5);
  Fake().ReadyAfter = 5;
  testing_support::FakeClock clock;
  const TDateTime started = n.CurrentTime();
  rig.Command(mtSendData);
  clock.Advance(200);
  rig.Command(mtSendData); // still running: the record is reset, no second capture
  ASSERT_TRUE(WaitFor([&] { return !rig.Sent(mtKorNavData).empty(); }));
  WaitFor([] { return false; }, 50);
  const auto navs = rig.Sent(mtKorNavData);
  ASSERT_EQ(navs.size(), 1u);
  EXPECT_EQ(navs[0].Size(), 199u);
  EXPECT_EQ(navs[0].Body()[kornavrec::Kind], kornavrec::kUSBLFix);
  EXPECT_LT(GetLE<double>(navs[0].Body(), kornavrec::UnitPos + 16), -100);
  EXPECT_EQ(GetLE<double>(navs[0].Body(), kornavrec::TimeStamp), started);
  EXPECT_GT(navs[0].Stamp(), started);
  // The vessel frame, which the fix calculation reads (live or replayed),
  // is the unit frame while no ship's attitude is known.
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(GetLE<double>(navs[0].Body(), kornavrec::VesselPos + 8 * i),
              GetLE<double>(navs[0].Body(), kornavrec::UnitPos + 8 * i))
        << i;
  TKORNAVCalcProcessor calc;
  ASSERT_TRUE(calc.LoadNavMessage(navs[0], true));
  EXPECT_EQ(calc.FixTime, started);
  calc.ProcessNavRecord(calc.NavMessage);
  EXPECT_EQ(calc.VehicleRelRaw.GridHeight, GetLE<double>(navs[0].Body(), kornavrec::UnitPos + 16));

  // No record: the time-out answers with the default record.
  Fake().ReadyAfter = -1;
  n.Scope().SetTimeOut(30);
  rig.head.received.clear();
  rig.Command(mtSendData);
  ASSERT_TRUE(WaitFor([&] { return !rig.Sent(mtKorNavData).empty(); }));
  const TConMsg def = rig.Sent(mtKorNavData)[0];
  EXPECT_EQ(def.Body()[kornavrec::Kind], 0);
  EXPECT_EQ(GetLE<double>(def.Body(), 88), 0.04);
}

// The receiver's array rolls, pitches and turns with the ship. Its fix goes
// into the record's vessel frame turned by the ship's attitude as the
// capture started, with the transducer alignment of the positioning head
// (rotations about the swapped axes: heading, then pitch and roll negated),
// and the attitude goes with it; the fix calculation, as a replay runs it,
// then finds a unit of a level ship where the array found it, across and
// along the bow.
TEST(ConKorNavScopeHS4, TheFixIsTurnedByTheShipsAttitude) {
  FakeReset reset;
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  ScopeNodeRig rig;
  rig.Start(FakePath());
  rig.Command(mtKorNavParams, ByteSpan(TKorNavParams::Default().Bytes));
  const uint32_t n = rig.node->Scope().RecordLength();
  ASSERT_EQ(n, 29922u);
  // A unit 15.65 m to port, 15.05 m aft and 66 m down of the array (69.5 m
  // off): 226.1 degrees from the bow.
  const Eigen::Vector3d unit(-15.65, -15.05, -66.0);
  Fake().Record = usblgen::ScopeRecord({unit.x(), unit.y(), unit.z()}, int(n), 78125);
  Fake().ReadyAfter = 5;

  const double k = M_PI / 180;
  const double attitudes[][3] = {{0, 0, 0},  {45, 0, 0},  {90, 0, 0},  {200, 0, 0},
                                 {0, 3, -2}, {45, 3, -2}, {90, -4, 5}, {200, 3, -2}};
  for (const auto &a : attitudes) {
    const double heading = a[0], roll = a[1], pitch = a[2];
    SCOPED_TRACE(testing::Message() << "heading " << heading << " roll " << roll << " pitch " << pitch);
    TCompassRec ship;
    ship.Heading = heading;
    ship.Roll = roll;
    ship.Pitch = pitch;
    ship.Flags = TCompassRec::cfHeading | TCompassRec::cfRoll | TCompassRec::cfPitch;
    globals.SetShipCompass(ship);
    rig.head.received.clear();
    rig.Command(mtSendData);
    // The ship turns on while the record is taken: the fix is turned as the
    // ship was when the capture started.
    TCompassRec later = ship;
    later.Heading = std::fmod(heading + 30, 360);
    later.Roll = -roll;
    globals.SetShipCompass(later);
    ASSERT_TRUE(WaitFor([&] { return !rig.Sent(mtKorNavData).empty(); }));
    const TConMsg nav = rig.Sent(mtKorNavData)[0];
    ASSERT_EQ(nav.Body()[kornavrec::Kind], kornavrec::kUSBLFix);
    const auto field = [&](size_t at) {
      return Eigen::Vector3d(GetLE<double>(nav.Body(), at), GetLE<double>(nav.Body(), at + 8),
                             GetLE<double>(nav.Body(), at + 16));
    };
    const Eigen::Vector3d found = field(kornavrec::UnitPos), vessel = field(kornavrec::VesselPos);
    EXPECT_LT((found - unit).norm(), 0.05 * unit.norm()) << "the array finds the unit";
    EXPECT_EQ(GetLE<double>(nav.Body(), kornavrec::XdcrHeading), heading);
    EXPECT_EQ(GetLE<double>(nav.Body(), kornavrec::XdcrRoll), roll);
    EXPECT_EQ(GetLE<double>(nav.Body(), kornavrec::XdcrPitch), pitch);
    // The transducer alignment on the unit frame's swapped axes.
    const Eigen::Matrix3d turn = AxisRotationZ(heading * k) * AxisRotationY(-pitch * k) * AxisRotationX(-roll * k);
    const Eigen::Vector3d swapped = turn * Eigen::Vector3d(found.y(), found.x(), -found.z());
    EXPECT_NEAR((vessel - Eigen::Vector3d(swapped.y(), swapped.x(), -swapped.z())).norm(), 0, 1e-9);

    TKORNAVCalcProcessor calc;
    calc.SetShipAttitude(ship);
    ASSERT_TRUE(calc.LoadNavMessage(nav, true));
    calc.ProcessNavRecord(calc.NavMessage);
    EXPECT_NEAR(std::hypot(calc.VehicleRelRaw.Easting, calc.VehicleRelRaw.Northing, calc.VehicleRelRaw.GridHeight),
                found.norm(), 1e-9);
    if (roll == 0 && pitch == 0) {
      const TNAVCoord &split = calc.HeadingSplitRaw;
      EXPECT_NEAR(split.Easting, found.x(), 1e-9) << "across the bow";
      EXPECT_NEAR(split.Northing, found.y(), 1e-9) << "along the bow";
      EXPECT_NEAR(std::fmod(std::atan2(split.Easting, split.Northing) / k + 360, 360), 226.1, 1.5);
      EXPECT_NEAR(split.GridHeight, found.z(), 1e-9);
    }
  }
}

// The receiver on the link group's line and the positioning head node on
// the program's exchange, on one tick. The head node takes its third quiet
// tick for a time-out, after which it configures its head afresh and asks
// it for nothing; the receiver's alives must come before that, whichever
// of the two ticks first, and each alive of a receiver that has its
// parameters brings a data request, which starts a capture.
TEST(ConKorNavScopeHS4, ItsAlivesKeepTheHeadNodeConfiguredAndAskingForData) {
  for (const bool headFirst : {true, false}) {
    SCOPED_TRACE(headFirst ? "the head node's tick joined first" : "the receiver's tick joined first");
    FakeReset reset;
    Fake().ReadyAfter = -1; // the captures run on: only alives pass
    TConGlobals globals;
    TScopedCurrentGlobals current{&globals};
    testing_support::TempSettings settings;
    TRegistryCtrl &reg = settings.reg;
    reg.WriteByte("Comms\\Scope", "ComDevice", 7);
    reg.WriteBool("Comms\\Scope", "Enabled", true);
    reg.WriteInteger("Comms\\Scope", "Node", 90);
    reg.WriteInteger("Comms\\Scope", "Priority", 128);
    reg.WriteString("Comms\\Scope", "ScopeLibrary", FakePath());
    TTimerList timers;
    timers.SetExternalTicks(true);
    TTimeNow timeNow;
    TConExchange x;
    x.SetAllowRemoteConnects(false);
    x.SetActive(true);
    TQelLinks links;
    links.SetLinkMaker(7, NewScopeReceiver);
    TConQelGroup group(nullptr, &x, &reg, &timers, &timeNow, &links);
    TConKorNav head;
    head.SetConnection(&x);
    head.SetRegCtrl(&reg);
    head.SetKey("Heads\\KorNav 90");
    head.SetTimerList(&timers);
    head.SetTimeNow(&timeNow);
    int timeOuts = 0;
    head.OnTimeout = [&](TConHead *, TNodes) { ++timeOuts; };
    if (headFirst) head.SetActive(true);
    group.SetActive(true);
    if (!headFirst) head.SetActive(true);
    auto *receiver = group.findChild<TConKorNavScopeHS4 *>();
    ASSERT_NE(receiver, nullptr);
    ASSERT_TRUE(receiver->Scope().Opened());

    for (int i = 0; i < 20 && !head.ConfigValid; ++i) timers.Tick();
    ASSERT_TRUE(head.ConfigValid);
    const int timeOutsBefore = timeOuts;
    for (int i = 0; i < 12; ++i) {
      timers.Tick();
      EXPECT_TRUE(head.ConfigValid) << "tick " << i;
    }
    EXPECT_EQ(timeOuts, timeOutsBefore);
    EXPECT_EQ(receiver->AliveFlags() & TConKorNavScopeHS4::kAliveParamsWanted, 0) << "the parameters applied";
    const std::vector<std::string> calls = Fake().Take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ADC_Start()"), 1) << "one capture, which runs on";
    group.SetActive(false);
  }
}

} // namespace
