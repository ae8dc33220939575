// The Doppler log: its velocity processing (counts to frequencies and
// velocities, qualities, ranges and altitude, the bottom tracker's hold and
// clear, the least-squares velocity), the logical-coordinate panel, the
// node's parameter block and records, the window's time step and grids,
// and a simulated Doppler head whose counts come from a chosen velocity.
#include "instruments/controls/LogicalPanel.h"
#include "instruments/doppler/ConDoppler.h"
#include "instruments/doppler/DopplerForm.h"
#include "instruments/doppler/DopplerProcessor.h"

#include "tests/instruments/HeadSimProgram.h"
#include "tests/instruments/InstrumentWindowRig.h"
#include "tests/sonar/SonarFixtures.h"
#include "tests/support/DecimalBoxTyping.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestNodes.h"
#include "tools/headsim/DopplerHead.h"

#include <QCheckBox>
#include <QLabel>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <cmath>

using testing_support::LayoutFaults;
using testing_support::TFinish;

namespace {

// One beam's counts.
void DopplerBeam(TDopplerData &d, int b, uint32_t sum, uint32_t valid, uint32_t total, bool bottom) {
  d.SetBeam(bottom ? dopdata::BottomSum : dopdata::WaterSum, b, sum);
  d.SetBeam(bottom ? dopdata::BottomValid : dopdata::WaterValid, b, valid);
  d.SetBeam(bottom ? dopdata::BottomTotal : dopdata::WaterTotal, b, total);
}

} // namespace

TEST(DopplerProcessor, DefaultBlockBytes) {
  const TDopplerParamBlock b = TDopplerParamBlock::Defaults();
  EXPECT_EQ(std::vector<uint8_t>(b.Bytes.begin(), b.Bytes.end()),
            testing_support::Hex(
                "08 40 42 0f 00 40 42 0f 00 90 01 00 00 00 00 00 00 10 27 78 00 01 00 00 78 14 64 00 00 00 40 42 "
                "0f 00 40 42 0f 00 e8 03 00 00 05 ff 00 6c ee 94 11 bc 34 44 cb 6c ee 6c ee 6c ee 6c ee e8 03 0a "
                "00 32 00 90 01 0a 00 14 00 32 00 0a 0f 60 e3 16 00 00 e1 f5 05"));
}

// Water counts to frequency, velocity and the quality figures.
TEST(DopplerProcessor, BeamFiguresFromCounts) {
  struct Case {
    uint32_t sum, valid, total;
    double velocity, quality;
    uint16_t figure;
  };
  const Case cases[] = {
      {40000, 400, 400, 0, 1, 9},      // f = 1 MHz exactly
      {40000, 390, 400, -18.75, 6, 2}, // 975 kHz; quality 9.25 / 6
      {0, 400, 400, 0, 10000, 0},      // no sum: f0, worst quality
      {40000, 401, 400, 0, 10000, 0},  // more valid than total
      {20000, 400, 400, 0, 1, 9},      // 2 MHz: 750 m/s, beyond 20 m/s
  };
  for (const Case &c : cases) {
    TDopplerProcessor p;
    DopplerBeam(p.Data, 0, c.sum, c.valid, c.total, false);
    p.ComputeBeams();
    EXPECT_NEAR(p.WaterVelocity[0], c.velocity, 1e-9) << c.sum << "/" << c.valid;
    EXPECT_DOUBLE_EQ(p.WaterQuality[0], c.quality) << c.sum << "/" << c.valid;
    EXPECT_EQ(p.OutU16(dopout::WaterTrackQual), c.figure) << c.sum << "/" << c.valid;
  }
}

TEST(DopplerProcessor, RangesAndAltitude) {
  TDopplerProcessor p;
  p.SetParameters(TDopplerParamBlock::Defaults());
  p.Data.SetBeam(dopdata::DetectTime, 0, 1000);
  p.Data.SetBeam(dopdata::DetectTime, 1, 1000);
  p.Data.Set<uint32_t>(dopdata::MsgTime, 0x12345);
  p.ComputeBeams();
  p.ComputeAltitude();
  EXPECT_DOUBLE_EQ(p.BRanges[0], 0.75);
  EXPECT_EQ(p.OutU16(dopout::DistanceCm), 75);
  EXPECT_EQ(p.OutByte(dopout::MsgTimeLow), 0x45);
  EXPECT_NEAR(p.BAltitudes[0], 0.530, 5e-4);
  EXPECT_NEAR(p.BAltitude, 0.530, 5e-4); // two beams contributed
  EXPECT_DOUBLE_EQ(p.BAltitudes[2], 0);

  // Each beam's own declination: a beam 30 degrees off the vertical sees a
  // higher altitude from the same slant range.
  TDopplerParamBlock b = TDopplerParamBlock::Defaults();
  b.Set<int16_t>(dopparam::Declinations, -6000);
  p.SetParameters(b);
  p.ComputeAltitude();
  EXPECT_NEAR(p.BAltitudes[0], 0.75 * std::sin(M_PI / 3), 1e-12);
}

// Equal bottom velocities u on the four built-in beams: straight up or
// down at u / sin 45.
TEST(DopplerProcessor, EqualBeamsSolveVertically) {
  TDopplerProcessor p;
  std::array<double, 3> v{};
  ASSERT_TRUE(p.SolveVelocity(true, {0.3, 0.3, 0.3, 0.3}, v, {9, 9, 9, 9}));
  EXPECT_NEAR(v[0], 0, 1e-12);
  EXPECT_NEAR(v[1], 0, 1e-12);
  EXPECT_NEAR(v[2], 0.3 / std::sin(M_PI / 4), 1e-12);
  // All four beams the same way: no solution, and the result is zero.
  p.SetBeamAngles({0, 0, 0, 0}, {-4500, -4500, -4500, -4500});
  v = {1, 1, 1};
  EXPECT_FALSE(p.SolveVelocity(false, {0.3, 0.3, 0.3, 0.3}, v, {9, 9, 9, 9}));
  EXPECT_EQ(v, (std::array<double, 3>{0, 0, 0}));
}

// Beams that disagree (one reads 0.2 m/s more than the geometry allows):
// the solution leans to the beams with the smaller sigmas, a beam trusted
// far above the others is met almost exactly, and equal sigmas give the
// unweighted solution.
TEST(DopplerProcessor, SigmasWeighTheBeams) {
  TDopplerProcessor p;
  const std::array<double, 4> b = {0.3, 0.3, 0.3, 0.5};
  auto residual = [&](const std::array<double, 3> &v, int beam) {
    return p.BeamDirection(beam).dot(Eigen::Vector3d(v[0], v[1], v[2])) - b[size_t(beam)];
  };
  std::array<double, 3> plain{}, equal{};
  ASSERT_TRUE(p.SolveVelocity(false, b, plain, {9, 9, 9, 9}));
  ASSERT_TRUE(p.SolveVelocity(true, b, equal, {40, 40, 40, 40}));
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(equal[k], plain[k], 1e-12) << k;
  for (int beam = 0; beam < 4; ++beam) EXPECT_GT(std::fabs(residual(plain, beam)), 0.01) << beam;
  for (int trusted = 0; trusted < 4; ++trusted) {
    std::array<uint16_t, 4> sigmas = {1000, 1000, 1000, 1000};
    sigmas[size_t(trusted)] = 1;
    std::array<double, 3> v{};
    ASSERT_TRUE(p.SolveVelocity(true, b, v, sigmas));
    EXPECT_NEAR(residual(v, trusted), 0, 1e-5) << trusted;
  }
}

// Counts made from a chosen velocity by the simulated head give it back to
// the counts' quantisation.
TEST(DopplerProcessor, SimulatedCountsGiveTheirVelocityBack) {
  const std::array<double, 3> cases[] = {{1.0, 0, 0}, {0.4, -0.7, 0.05}, {-2.5, 1.2, -0.3}};
  for (const auto &vel : cases) {
    headsim::DopplerSim sim;
    sim.velocity = vel;
    TDopplerProcessor p;
    p.SetParameters(sim.params);
    p.Data = sim.NextRecord();
    p.ComputeBeams();
    p.CopyBottomVelocities();
    std::array<uint16_t, 4> sig{};
    for (size_t i = 0; i < 4; ++i) sig[i] = p.OutU16(dopout::GndTrackQual + 2 * i);
    std::array<double, 3> v{};
    ASSERT_TRUE(p.SolveVelocity(true, p.SolverVelocity, v, sig));
    // One count in 40000 is 1/40000 of f0: 0.019 m/s of radial speed.
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(v[k], vel[k], 0.03) << k;
    p.ComputeAltitude();
    EXPECT_NEAR(p.BAltitude, sim.altitude, 1e-3);
  }
}

// A beam without bottom repeats the last complete measurement for four
// pings; the fifth clears its track and zeroes its counts.
TEST(DopplerProcessor, TrackerHoldsThenClears) {
  TDopplerProcessor p;
  p.SetParameters(TDopplerParamBlock::Defaults());
  TDopplerData good;
  for (int b = 0; b < 4; ++b) DopplerBeam(good, b, 40010, 400, 400, true);
  p.Data = good;
  p.TrackBottom();
  EXPECT_EQ(p.Hold[0], 0);
  EXPECT_EQ(p.Offset[0], 10); // 40010 x 400 / 400 - 40000
  TDopplerData lost = good;
  DopplerBeam(lost, 0, 0, 0, 0, true);
  for (int ping = 1; ping <= 4; ++ping) {
    p.Data = lost;
    p.TrackBottom();
    EXPECT_EQ(p.Hold[0], ping);
    EXPECT_EQ(p.Data.Beam(dopdata::BottomSum, 0), 40010u) << ping;
    EXPECT_EQ(p.Weight[0], 0);
  }
  p.Data = lost;
  p.TrackBottom();
  EXPECT_EQ(p.Hold[0], 0);
  EXPECT_EQ(p.Data.Beam(dopdata::BottomSum, 0), 0u);
  EXPECT_EQ(p.Data.Beam(dopdata::BottomValid, 0), 0u);
  EXPECT_EQ(p.Filtered[0], 0);
  // The other beams kept their track throughout.
  EXPECT_EQ(p.Data.Beam(dopdata::BottomSum, 1), 40010u);
}

// A jump outside the gate is replaced by the filtered estimate; counts
// whose product passes 2^32 (a long echo) still give the right offset.
TEST(DopplerProcessor, TrackerEstimatesAndLongCounts) {
  TDopplerProcessor p;
  p.SetParameters(TDopplerParamBlock::Defaults());
  TDopplerData d;
  DopplerBeam(d, 0, 40000, 400, 400, true);
  p.Data = d;
  p.TrackBottom();
  p.Data = d;
  p.TrackBottom();
  DopplerBeam(d, 0, 40400, 400, 400, true); // offset 400: far outside the gate of 10
  p.Data = d;
  p.TrackBottom();
  EXPECT_EQ(p.Hold[0], 1);
  EXPECT_EQ(p.Data.Beam(dopdata::BottomValid, 0), 400u);
  EXPECT_LT(p.Data.Beam(dopdata::BottomSum, 0), 40400u);

  TDopplerProcessor q;
  q.SetParameters(TDopplerParamBlock::Defaults());
  DopplerBeam(q.Data, 0, 20000000, 200000, 200000, true); // 20e6 x 400 > 2^32
  q.TrackBottom();
  EXPECT_EQ(q.Offset[0], 0);
}

TEST(LogicalPanel, MapsWorldToPixels) {
  TLogicalPanel panel;
  panel.resize(200, 100);
  panel.SetLogicalLeft(-50);
  panel.SetLogicalRight(50);
  panel.SetLogicalTop(50);
  panel.SetLogicalBottom(-50);
  EXPECT_EQ(panel.LogicalToPixelX(0), 100);
  EXPECT_EQ(panel.LogicalToPixelY(0), 50);
  EXPECT_EQ(panel.LogicalToPixelX(50), 200);
  EXPECT_EQ(panel.LogicalToPixelY(-50), 100);
  EXPECT_DOUBLE_EQ(panel.PixelToLogicalX(150), 25);
  EXPECT_DOUBLE_EQ(panel.PixelToLogicalY(25), 25);
  panel.SetLogicalWidth(200); // right = left + width
  EXPECT_DOUBLE_EQ(panel.LogicalRight(), 150);
  panel.SetLogicalRight(-50); // no width: a scale of 1, no division by zero
  EXPECT_DOUBLE_EQ(panel.ScaleX(), 1);

  // Plot takes the vertical value first; a scroll by one moves right.
  TLogicalPanel strip;
  strip.resize(10, 10);
  strip.SetLogicalLeft(0);
  strip.SetLogicalRight(10);
  strip.SetLogicalTop(10);
  strip.SetLogicalBottom(0);
  strip.Fill();
  strip.Canvas().Plot(Qt::red, 5, 0);
  EXPECT_EQ(strip.Picture().pixel(0, 5), QColor(Qt::red).rgb());
  strip.Scroll(1, 0);
  EXPECT_EQ(strip.Picture().pixel(1, 5), QColor(Qt::red).rgb());
  double seenX = 0, seenY = 0;
  panel.SetLogicalRight(50);
  panel.OnLogicalMouseMove = [&](QObject *, Qt::KeyboardModifiers, double x, double y) {
    seenX = x;
    seenY = y;
  };
  QMouseEvent move(QEvent::MouseMove, QPointF(150, 25), QPointF(150, 25), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&panel, &move);
  EXPECT_DOUBLE_EQ(seenX, 25);
  EXPECT_DOUBLE_EQ(seenY, 25);
}

namespace {

const std::string kDopWindow = "Apps\\Dop\\Doppler";
const std::string kDopHead = "Heads\\Doppler 70";

struct DopplerRig : instrument_test::InstrumentWindowRig<TbaDopplerForm, TDopplerFormContext> {
  DopplerRig() : InstrumentWindowRig("Doppler", kDopWindow, QSize(1100, 700)) {
    settings.reg.WriteString(kDopWindow, "Head", "Doppler 70");
    settings.reg.WriteInteger(kDopHead, "Node", 70);
  }
};

TDopplerData DopplerRecordAt(uint32_t ms, double north) {
  headsim::DopplerSim sim;
  sim.velocity = {north, 0, 0};
  sim.msgTime = ms;
  return sim.NextRecord();
}

} // namespace

TEST(DopplerWindow, TimeStepAndTimeText) {
  EXPECT_EQ(TbaDopplerForm::StepMs(1000, 1250), 250);
  EXPECT_EQ(TbaDopplerForm::StepMs(1000, 2000), 1000);
  EXPECT_EQ(TbaDopplerForm::StepMs(1000, 2001), 0);
  EXPECT_EQ(TbaDopplerForm::StepMs(1250, 1000), 0); // backwards: never 4.3e6 s
  EXPECT_EQ(TbaDopplerForm::StepMs(1000, 1000), 0);
  EXPECT_EQ(TbaDopplerForm::StepMs(86399900, 100), 200); // over midnight
  EXPECT_EQ(TbaDopplerForm::TimeOfDayText(3723004), "01:02:03.004");
  EXPECT_EQ(TbaDopplerForm::TimeOfDayText(0), "00:00:00.000");
}

TEST(DopplerWindow, RecordsMoveThePosition) {
  DopplerRig rig;
  TbaDopplerForm &f = rig.Open();
  EXPECT_EQ(LayoutFaults(&f), std::vector<std::string>{});
  const QString shots = qEnvironmentVariable("INSTRUMENT_SHOTS");
  f.ck_AccFilt->setChecked(false); // the counts as they come: the solved velocity is the simulated one
  f.DopplerClientDopData(DopplerRecordAt(10000, 1.0)); // the first only times the next
  EXPECT_DOUBLE_EQ(f.Processor()->Position[0], 0);
  f.DopplerClientDopData(DopplerRecordAt(10250, 1.0));
  EXPECT_NEAR(f.Processor()->Velocity[0], 1.0, 0.03);
  EXPECT_NEAR(f.Processor()->Position[0], 0.25, 0.01);
  EXPECT_NEAR(f.TravelledDistance, 0.25, 0.01);
  EXPECT_EQ(f.gr_DoppTimes->item(0, 0)->text(), "00:00:10.250");
  // The times, velocities and counts show whole in their columns.
  for (const QTableWidget *g : {f.gr_DoppTimes, f.gr_DopplerWorlVel, f.gr_RawData, f.gr_CalcData, f.gr_Filt})
    EXPECT_EQ(testing_support::GridTextFaults(g), std::vector<std::string>{}) << g->objectName().toStdString();
  EXPECT_EQ(f.gr_RawData->item(4, 0)->text(), "400");
  const double before = f.Processor()->Position[0];
  f.DopplerClientDopData(DopplerRecordAt(11251, 1.0)); // 1001 ms later
  EXPECT_DOUBLE_EQ(f.Processor()->Position[0], before);
  f.DopplerClientDopData(DopplerRecordAt(11501, 1.0)); // re-timed: moves again
  EXPECT_GT(f.Processor()->Position[0], before);
  EXPECT_TRUE(f.pan_FiltAcc->text().startsWith("Dist 0."));
  if (!shots.isEmpty()) f.grab().save(shots + "/Doppler.png");
  f.bt_PosResetClick();
  EXPECT_DOUBLE_EQ(f.Processor()->Position[0], 0);
  EXPECT_DOUBLE_EQ(f.TravelledDistance, 0);
  f.lp_PositionLogicalMouseMove(3, 4);
  EXPECT_EQ(f.pan_FiltPos->text(), "3.00E  4.00N Distance = 5.00m");
  f.sb_PositionScaleChange(7);
  EXPECT_EQ(f.lbl_PositionScale->text(), "Position Plot Scale = +/- 7metres");
}

// With PlotAll off only beams whose bottom valid count is 400 reach the
// strip chart.
TEST(DopplerWindow, StripChartPlotsFullBeamsOnly) {
  DopplerRig rig;
  TbaDopplerForm &f = rig.Open();
  f.cbPlotAll->setChecked(false);
  f.ck_AccFilt->setChecked(false);
  // Going north: beam 0 (red) and beam 1 (green) see the same shift, the
  // other two another one.
  TDopplerData d = DopplerRecordAt(1000, 1.0);
  DopplerBeam(d, 1, d.Beam(dopdata::BottomSum, 1), 399, 400, true);
  f.lpFreqData->Fill();
  f.DopplerClientDopData(d);
  const QImage &pic = f.lpFreqData->Picture();
  // After the shift the new dots sit in column 1.
  int red = 0, green = 0;
  for (int y = 0; y < pic.height(); ++y) {
    red += pic.pixel(1, y) == QColor(Qt::red).rgb();
    green += pic.pixel(1, y) == QColor(Qt::green).rgb();
  }
  EXPECT_EQ(red, 1);
  EXPECT_EQ(green, 0);
}

TEST(DopplerNode, ParamsSettingsAndUserConfig) {
  DopplerRig rig;
  TDopplerParamBlock stored = TDopplerParamBlock::Defaults();
  stored.Set<uint32_t>(dopparam::SoundSpeed, 1480000);
  rig.settings.reg.WriteBinary(kDopHead, "Params", stored.Bytes.data(), stored.Bytes.size());
  TConDoppler node;
  node.SetConnection(&rig.main);
  node.SetRegCtrl(&rig.settings.reg);
  node.SetKey(kDopHead);
  int params = 0;
  node.OnParams = [&](TConHead *, TNodes) { ++params; };
  node.SetActive(true);
  EXPECT_EQ(node.Node(), 70);
  EXPECT_EQ(node.Priority(), 128);
  EXPECT_EQ(node.ParamBlock().Bytes, stored.Bytes);
  EXPECT_GE(params, 1);
  const TConMsg &m = node.ParamsMsg();
  EXPECT_EQ(m.Size(), 100u);
  EXPECT_EQ(m.Type(), mtDopplerParams);
  EXPECT_TRUE(std::equal(stored.Bytes.begin(), stored.Bytes.end(), m.Data() + kMsgHdrLen));

  // Records of 136 bytes reach OnDopData; shorter ones do not.
  int records = 0;
  node.OnDopData = [&](TConDoppler *, const TDopplerData &) { ++records; };
  const TDopplerData d = DopplerRecordAt(5, 0);
  TConMsg whole = headsim::ReplyFrom(70, mtDopplerData, ByteSpan(d.Bytes));
  TBasicConExchange::WriteTo(&node, whole);
  TConMsg cut = headsim::ReplyFrom(70, mtDopplerData, ByteSpan(d.Bytes).first(100));
  TBasicConExchange::WriteTo(&node, cut);
  EXPECT_EQ(records, 1);
  EXPECT_EQ(node.LastData().Bytes, d.Bytes);

  // A user configuration of another head type changes nothing.
  int bbUsers = 0;
  node.OnBBUser = [&](TConHead *, TNodes, ByteSpan) { ++bbUsers; };
  std::vector<uint8_t> cfg(250, 0);
  cfg[46] = 5;
  TBasicConExchange::WriteTo(&node, headsim::ReplyFrom(70, mtBBUserData, ByteSpan(cfg)));
  EXPECT_EQ(bbUsers, 0);
  EXPECT_EQ(node.ParamBlock().Bytes, stored.Bytes);
  node.SetActive(false);
}

// The window's node against a simulated Doppler head on a pseudo-terminal:
// the head's configuration gives the block, its records the velocity.
TEST(DopplerWindow, RecordsFromASimulatedHead) {
  DopplerRig rig;
  headsim::DopplerSim sim(70, rig.line);
  sim.velocity = {0.5, -0.2, 0};
  sim.msgTime = 36000000;
  ASSERT_TRUE(rig.StartHeadLine("ttyDoppler"));
  rig.StartGroup();
  TbaDopplerForm &f = rig.Open();
  sim.StartAlives(100);
  ASSERT_TRUE(testing_support::WaitFor([&] { return f.TravelledDistance > 0.5; })) << f.TravelledDistance;
  EXPECT_NEAR(f.Processor()->Velocity[0], 0.5, 0.03);
  EXPECT_NEAR(f.Processor()->Velocity[1], -0.2, 0.03);
  rig.form.reset();
}

// The simulator program plays the Doppler log an operator points the
// window at: its counts, made from the velocity it is given, move the
// window's position.
TEST(DopplerWindow, RecordsFromTheSimulatorProgram) {
  DopplerRig rig;
  THeadSimProgram sim({"--kind", "doppler-log", "--velocity", "0.5,-0.2,0", "--alive-ms", "100"});
  ASSERT_FALSE(sim.Path().empty()) << sim.Error();
  sonar_test::UseCardLine(rig.settings.reg, sim.Path());
  rig.StartGroup();
  TbaDopplerForm &f = rig.Open();
  ASSERT_TRUE(testing_support::WaitFor([&] { return f.TravelledDistance > 0.5; })) << f.TravelledDistance;
  EXPECT_NEAR(f.Processor()->Velocity[0], 0.5, 0.03);
  EXPECT_NEAR(f.Processor()->Velocity[1], -0.2, 0.03);
  rig.form.reset();
}

// The filter gain box takes a typed gain as typed or refuses it whole: a
// minus typed before a gain never leaves the gain without it.
TEST(DopplerWindow, TheFilterGainIsTakenAsTypedOrRefusedWhole) {
  DopplerRig rig;
  TbaDopplerForm &f = rig.Open();
  TDopplerProcessor &processor = *f.Processor();
  const double held = processor.FilterGain;
  ASSERT_DOUBLE_EQ(held, 1.0);
  testing_support::CheckDecimalBox(
      {"Filter gain", 0.01, 1, 0.35, held, {TFinish::Enter, TFinish::Tab}, [&](const auto &type, TFinish) {
         type(f.se_FiltGain);
         const double applied = processor.FilterGain;
         f.se_FiltGain->setValue(held);
         return applied;
       }});
}
