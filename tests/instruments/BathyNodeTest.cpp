// The bathy head node: coefficients of the three boards, the conversion
// chain and its validity edges, the sources in use, the depth alarm, the
// parameter block between master, slaves and head, and records too short
// for their layout.
#include "tests/instruments/BathyFixtures.h"

#include "logging/AuxCTDProcessor.h"
#include "tests/core/WidgetTestUtil.h"
#include "tests/support/TestNodes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace bathy_test;

namespace {

struct Descent {
  const headsim::HeadKind *kind;
  double psi, temp, cond;
};

} // namespace

// Counts made from chosen values with each board's coefficients come back as
// those values within the counts' resolution.
TEST(BathyNode, EachBoardTurnsItsCountsBackIntoTheChosenValues) {
  for (const Descent d :
       {Descent{&headsim::BathyStdKind(), 612.5, 11.3, 43.7}, Descent{&headsim::BathyV4Kind(), 2051.0, 4.2, 33.1},
        Descent{&headsim::BathyV7Kind(), 120.25, 17.5, 47.0}}) {
    SCOPED_TRACE(d.kind->name);
    NodeRig rig;
    auto n = rig.Node();
    headsim::BathySim head(*d.kind, kBathyNode);
    Configure(*n, head);
    ASSERT_TRUE(n->ConfigValid);
    EXPECT_EQ(GetLE<uint32_t>(n->Params, bathy::prm::DQSerial), head.Coefficients().dqSerial);
    EXPECT_EQ(GetLE<uint32_t>(n->Params, bathy::prm::CTSerial), head.Coefficients().ctSerial);
    headsim::BathyReading r;
    r.absPsi = d.psi;
    r.temperature = r.dqTemperature = d.temp;
    r.conductivity = d.cond;
    r.echo = 50000;
    int records = 0;
    n->OnBathyData = [&](TConBathy *, ByteSpan) { ++records; };
    n->Write(head.Record(r));
    ASSERT_EQ(records, 1);
    ASSERT_TRUE(n->PressureValid);
    ASSERT_TRUE(n->CTValid);
    EXPECT_NEAR(n->AbsPressure, d.psi, 0.02);
    EXPECT_NEAR(n->DQTemperature, d.temp, 0.01);
    EXPECT_NEAR(n->Temperature, d.temp, 0.01);
    EXPECT_NEAR(n->Conductivity, d.cond, 0.02);
    const double gaugeBar = (n->AbsPressure - 1000 * 0.0145037681) / 14.5037681;
    EXPECT_NEAR(n->GaugeBar, gaugeBar, 1e-12);
    EXPECT_NEAR(n->Salinity, unesco::Salinity(d.cond, d.temp, gaugeBar * 10), 0.02);
    EXPECT_TRUE(n->SoundSpeedValid);
    EXPECT_TRUE(n->DensityValid);
    EXPECT_TRUE(n->AltitudeValid);
    EXPECT_EQ(n->Altitude, 50000u);
    // Standard depth with the density in use and the local gravity.
    EXPECT_NEAR(n->Depth, gaugeBar / n->DensityInUse * 10.19734607 * 9.80665 / rig.globals.Gravity(), 1e-9);
    // The record handed on carries the node's values in the standard layout.
    EXPECT_EQ(GetLE<int32_t>(n->Rec, bathy::rec::Baro), 1000);
    EXPECT_FLOAT_EQ(GetLE<float>(n->Rec, bathy::rec::Density), float(n->DensityInUse));
  }
}

// The published check values (S 40, T 40 deg C, 1000 bar) through the node's
// salinity, speed of sound and density.
TEST(BathyNode, UnescoCheckValuesThroughTheChain) {
  NodeRig rig;
  auto n = rig.Node();
  n->PressureValid = n->CTValid = true;
  n->GaugeBar = 1000;
  n->Conductivity = 1.888091 * 42.914;
  n->Temperature = 40;
  n->CalcSalinity();
  n->CalcSoundSpeed();
  n->CalcDensity();
  EXPECT_NEAR(n->Salinity, 40.0000, 5e-5);
  EXPECT_NEAR(n->SoundSpeed, 1731.995, 2e-3);
  EXPECT_NEAR((n->Density - 1) * 1000, 59.82037, 5e-4);
  EXPECT_TRUE(n->SalinityValid && n->SoundSpeedValid && n->DensityValid);
}

// Every validity edge the node checks, as one table of records.
TEST(BathyNode, ValidityEdges) {
  NodeRig rig;
  auto n = rig.Node();
  headsim::BathySim v7(headsim::BathyV7Kind(), kBathyNode);
  headsim::BathySim std2(headsim::BathyStdKind(), kBathyNode);
  struct Case {
    const char *what;
    headsim::BathySim *head;
    std::function<void(headsim::BathyReading &)> reading;
    std::function<void(MutableByteSpan)> patch;
    std::function<bool(const TConBathy &)> check;
  };
  auto body = [](MutableByteSpan m) { return m.subspan(kMsgHdrLen); };
  const Case cases[] = {
      {"0 psi", &v7, [](auto &r) { r.absPsi = 0; }, {}, [](auto &b) { return !b.PressureValid && b.Depth == 0; }},
      {"10000 psi", &v7, [](auto &r) { r.absPsi = 10000; }, {}, [](auto &b) { return !b.PressureValid; }},
      {"9999.9 psi", &v7, [](auto &r) { r.absPsi = 9999.9; }, {}, [](auto &b) { return b.PressureValid; }},
      {"zero ref 200",
       &std2,
       {},
       [&](auto m) { StoreLE<uint16_t>(body(m), 32, 200); },
       [](auto &b) { return !b.CTValid && b.PressureValid; }},
      {"zero ref 199",
       &std2,
       {},
       [&](auto m) { StoreLE<uint16_t>(body(m), 32, 199); },
       [](auto &b) { return b.CTValid; }},
      {"full ref 1700",
       &std2,
       {},
       [&](auto m) { StoreLE<uint16_t>(body(m), 34, 1700); },
       [](auto &b) { return !b.CTValid; }},
      {"full ref 1701",
       &std2,
       {},
       [&](auto m) { StoreLE<uint16_t>(body(m), 34, 1701); },
       [](auto &b) { return b.CTValid; }},
      {"no echo", &std2, [](auto &r) { r.echo = 0xFFFFFFFF; }, {}, [](auto &b) { return !b.AltitudeValid; }},
      {"echo 1400000", &std2, [](auto &r) { r.echo = 1400000; }, {}, [](auto &b) { return !b.AltitudeValid; }},
      {"echo 1399999",
       &std2,
       [](auto &r) { r.echo = 1399999; },
       {},
       [](auto &b) { return b.AltitudeValid && b.Altitude == 1399999; }},
      {"int temp -800",
       &std2,
       [](auto &r) { r.internalTemp = -800; },
       {},
       [](auto &b) { return !b.InternalTempValid; }},
      {"int temp 1500",
       &std2,
       [](auto &r) { r.internalTemp = 1500; },
       {},
       [](auto &b) { return !b.InternalTempValid; }},
      {"int temp -799",
       &std2,
       [](auto &r) { r.internalTemp = -799; },
       {},
       [](auto &b) { return b.InternalTempValid && std::fabs(b.InternalTemp + 97.534) < 5e-4; }},
      {"int temp 1499",
       &std2,
       [](auto &r) { r.internalTemp = 1499; },
       {},
       [](auto &b) { return b.InternalTempValid && std::fabs(b.InternalTemp - 182.983) < 5e-4; }},
      {"other DQ serial",
       &std2,
       {},
       [&](auto m) { StoreLE<uint32_t>(body(m), 4, 77); },
       [](auto &b) { return !b.PressureValid && b.CTValid && b.Depth == 0; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Configure(*n, *c.head);
    headsim::BathyReading r;
    r.absPsi = 300;
    r.temperature = r.dqTemperature = 12;
    r.conductivity = 40;
    if (c.reading) c.reading(r);
    TConMsg m = c.head->Record(r);
    if (c.patch) c.patch(m.MutableBytes());
    n->Write(m);
    EXPECT_TRUE(c.check(*n));
  }
}

TEST(BathyNode, DepthAlarmWindowInMetresAndFeet) {
  NodeRig rig;
  auto n = rig.Node();
  n->DepthAlarmEnable = true;
  n->DepthAlarmMin = 2;
  n->DepthAlarmMax = 10;
  int alarms = 0;
  n->OnDepthAlarm = [&](QObject *) { ++alarms; };
  struct Edge {
    uint8_t units;
    double depthM;
    bool alarm;
  };
  for (const Edge e : {Edge{0, 1.99, false}, Edge{0, 2.0, true}, Edge{0, 10.0, true}, Edge{0, 10.01, false},
                       Edge{1, 2.0 / 3.2808399 * 0.999, false}, Edge{1, 2.0 / 3.2808399 * 1.001, true},
                       Edge{1, 9.999 / 3.2808399, true}, Edge{1, 10.01 / 3.2808399, false}}) {
    SCOPED_TRACE(std::to_string(e.units) + " " + std::to_string(e.depthM));
    n->SetRangeUnits(e.units);
    n->Depth = e.depthM;
    const int before = alarms;
    n->CheckDepthAlarm();
    EXPECT_EQ(n->AlarmActive, e.alarm);
    EXPECT_EQ(alarms - before, e.alarm ? 1 : 0);
  }
  // The corrected depth counts: 2.5 m less a 600 mm vertical offset.
  n->SetRangeUnits(0);
  n->SetParamDQOffset(600);
  n->Depth = 2.5;
  n->CheckDepthAlarm();
  EXPECT_FALSE(n->AlarmActive);
}

// Density: manual, the mean profile, or measured; its event on every record,
// the barometer's and speed of sound's only when their source changes.
TEST(BathyNode, SourcesInUseAndTheirEvents) {
  NodeRig rig;
  rig.globals.SetDensity(1.02);
  auto n = rig.Node();
  headsim::BathySim head(headsim::BathyV7Kind(), kBathyNode);
  Configure(*n, head);
  std::vector<uint8_t> dens, baro, vos;
  n->OnDensityMode = [&](TConBathy *, uint8_t s) { dens.push_back(s); };
  n->OnBarometerMode = [&](TConBathy *, uint8_t s) { baro.push_back(s); };
  n->OnLocVOSMode = [&](TConBathy *, uint8_t s) { vos.push_back(s); };
  n->SetDensityMode(bmMean);
  ASSERT_EQ(dens, std::vector<uint8_t>{1}) << "mean with an empty store: manual";
  EXPECT_DOUBLE_EQ(n->DensityInUse, 1.02);
  for (double psi : {100.0, 101.0, 102.0}) n->Write(Digital(head, psi));
  EXPECT_EQ(dens.size(), 4u) << "every record";
  EXPECT_EQ(dens.back(), bmMean) << "the store has the point now";
  EXPECT_EQ(baro, std::vector<uint8_t>{}) << "manual barometer all along: source set at activation";
  EXPECT_EQ(vos, std::vector<uint8_t>{bmMeasured});
  n->SetDensityMode(bmManual);
  EXPECT_EQ(dens.back(), bmManual);
  rig.globals.SetBarometer(1013);
  n->Write(Digital(head, 103));
  n->Write(Digital(head, 104));
  EXPECT_EQ(baro, std::vector<uint8_t>{bmMeasured});
  EXPECT_EQ(GetLE<int32_t>(n->Rec, bathy::rec::Baro), 1013);
}

// Measured with a valid density: the mean-density profile at the record's
// pressure, not the record's own density.
TEST(BathyNode, MeasuredDensityTakesTheMeanProfileWhereItHasOne) {
  NodeRig rig;
  auto n = rig.Node();
  headsim::BathySim head(headsim::BathyV7Kind(), kBathyNode);
  Configure(*n, head);
  n->SetDensityMode(bmMeasured);
  // Warm water above, cold below: the mean density down to a point is not
  // the density there.
  for (auto [psi, temp] : {std::pair{100.0, 20.0}, {140.0, 12.0}, {180.0, 4.0}}) n->Write(Digital(head, psi, temp));
  ASSERT_EQ(n->Profiles().Length(), 180);
  n->Write(Digital(head, 150, 10));
  ASSERT_TRUE(n->DensityValid);
  const double mean = n->Profiles().At(TBathyProfiles::MeanDens, 150);
  ASSERT_GT(std::fabs(mean - n->Density), 1e-4);
  EXPECT_DOUBLE_EQ(n->DensityInUse, mean);
  EXPECT_EQ(n->DensitySource, bmMeasured);
}

TEST(BathyNode, StoredParamsWithoutTemperatureCyclesRevertToTheDefaults) {
  NodeRig rig;
  std::array<uint8_t, bathy::kParamsLen> stored{};
  StoreLE<uint32_t>(stored, bathy::prm::DQPressN, 5);
  rig.settings.reg.WriteBinary(kBathyHeadKey, "Params", stored.data(), stored.size());
  auto n = rig.Node();
  EXPECT_EQ(n->ParamDQTempN(), 40000u);
  EXPECT_EQ(n->ParamDQPressN(), 10000u);
  EXPECT_FLOAT_EQ(GetLE<float>(n->Params, 26), 1.047f);
  EXPECT_EQ(GetLE<uint32_t>(n->Params, 30), 1000u);
}

// The master passes its offsets to the slave at once; the cycle counts go to
// the head as the whole block; a slave takes only the offsets.
TEST(BathyNode, ParametersBetweenMasterSlaveAndHead) {
  NodeRig rig;
  rig.HeadKey(kBathyHeadKey, 2);
  rig.HeadKey("Heads\\Bathy 40b", 1);
  testing_support::RecordingNode link(&rig.x, nodes::Link);
  auto master = rig.Node();
  auto slave = rig.Node("Heads\\Bathy 40b");
  ASSERT_TRUE(master->IsMaster());
  ASSERT_FALSE(slave->IsMaster());
  headsim::BathySim head(headsim::BathyStdKind(), kBathyNode);
  Configure(*master, head);
  Configure(*slave, head);
  link.received.clear();
  master->SetParamDQOffset(350);
  EXPECT_EQ(slave->ParamDQOffset(), 350);
  EXPECT_TRUE(link.received.empty()) << "an offset is not the head's";
  slave->SetParamDQPressN(20000);
  master->SetParamDQPressN(30000);
  ASSERT_EQ(link.received.size(), 1u);
  EXPECT_EQ(link.received[0].Type(), mtBathyParams);
  EXPECT_EQ(GetLE<uint32_t>(link.received[0].Body(), bathy::prm::DQPressN), 30000u);
  EXPECT_EQ(slave->ParamDQPressN(), 20000u) << "the slave keeps its own cycles";
  EXPECT_EQ(slave->ParamDQOffset(), 350);
}

// Records shorter than their layout are dropped and counted.
TEST(BathyNode, ShortRecordsAreDroppedAndCounted) {
  NodeRig rig;
  auto n = rig.Node();
  headsim::BathySim head(headsim::BathyStdKind(), kBathyNode);
  Configure(*n, head);
  int records = 0;
  n->OnBathyData = [&](TConBathy *, ByteSpan) { ++records; };
  auto cut = [](TConMsg m, size_t body) {
    TConMsg c(kMsgHdrLen + body);
    std::copy_n(m.Data(), kMsgHdrLen + body, c.Data());
    return c;
  };
  headsim::BathyReading r;
  r.absPsi = 100;
  n->Write(cut(head.Record(r), 69));
  TConMsg params = head.Record(r);
  params.SetType(mtBathyParams);
  n->Write(cut(params, 41));
  TConMsg profile(bathy::kProfileRecordLen - 1);
  profile.SetType(mtSendBathyProfile);
  n->Write(profile);
  TConMsg tooLong(bathy::kProfileRecordLen);
  tooLong.SetType(mtSendBathyProfile);
  StoreLE<uint16_t>(tooLong.MutableBytes(), 16, 6401);
  n->Write(tooLong);
  EXPECT_EQ(records, 0);
  EXPECT_EQ(n->ShortRecords, 4u);
  n->Write(head.Record(r));
  EXPECT_EQ(records, 1);
  // Generic head data of the same bytes is handed on, never converted.
  int data = 0;
  n->OnData = [&](TConHead *, TNodes, const TConMsg &) { ++data; };
  TConMsg generic = head.Record(r);
  generic.SetType(mtHeadData);
  n->Write(generic);
  EXPECT_EQ(data, 1);
  EXPECT_EQ(records, 1);
}

// A board that is not a bathy never gets configured, and its records count
// for nothing.
TEST(BathyNode, OtherBoardsStayUnconfigured) {
  NodeRig rig;
  auto n = rig.Node();
  headsim::HeadKind other = headsim::BathyStdKind();
  other.boardType = 7;
  headsim::BathySim head(other, kBathyNode);
  Configure(*n, head);
  EXPECT_FALSE(n->ConfigValid);
  int records = 0;
  n->OnBathyData = [&](TConBathy *, ByteSpan) { ++records; };
  n->Write(head.Record(headsim::BathyReading{}));
  EXPECT_EQ(records, 0);
}

// The simulated head answers a data request once its reading is taken, as a
// real sensor does, and a request during the reading brings no second
// record: the node's request-after-record loop runs at the sensor's pace
// instead of as fast as the line carries records.
TEST(BathyHeadSim, AnswersADataRequestWhenItsReadingIsTaken) {
  struct PacedHead : headsim::BathySim {
    using BathySim::BathySim;
    using BathySim::Handle;
    void Send(const TConMsg &m) override { sent.push_back(m); }
    std::vector<TConMsg> sent;
  } head(headsim::BathyStdKind(), kBathyNode);
  head.measureMs = 250;
  TConMsg request(kMsgHdrLen);
  request.SetType(mtSendData);
  request.SetSrc(255);
  request.SetDest(kBathyNode);
  head.Handle(request);
  head.Handle(request);
  EXPECT_TRUE(head.sent.empty()) << "nothing before the reading is taken";
  auto *timer = head.findChild<QTimer *>(QStringLiteral("MeasureTimer"));
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 250);
  widget_test::TimerDriver::Fire(timer);
  ASSERT_EQ(head.sent.size(), 1u);
  EXPECT_EQ(head.sent[0].Type(), mtBathyData);
  EXPECT_EQ(head.RecordsSent(), 1u);
}
