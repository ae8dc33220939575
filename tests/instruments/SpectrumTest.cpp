// The spectrum analyser: the sweep request's bytes (tuning, points, gain,
// second channel), reply records, the level map, the window's node list,
// its dots and the tone found at its frequency; and over a pseudo-terminal
// with a second head on the line, which is offered but never reset.
#include "instruments/ConSpectrum.h"
#include "instruments/SpectrumForm.h"

#include "core/base/SysDefs.h"
#include "tests/instruments/HeadSimProgram.h"
#include "tests/instruments/InstrumentWindowRig.h"
#include "tests/sonar/SonarFixtures.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestNodes.h"
#include "tools/headsim/SpectrumHead.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <gtest/gtest.h>

#include <cmath>

using testing_support::Hex;
using testing_support::LayoutFaults;

namespace {

std::vector<uint8_t> SpectrumBody(const TConMsg &m) { return {m.Body().begin(), m.Body().end()}; }

} // namespace

TEST(SpectrumNode, SweepRequestBytes) {
  TConSpectrum node;
  const TConMsg &r = node.Request();
  ASSERT_EQ(r.Size(), 35u);
  EXPECT_EQ(r.Len(), 35);
  EXPECT_EQ(r.Src(), 255);
  EXPECT_EQ(r.Type(), mtHeadCommand);
  EXPECT_EQ(r.Seq(), 0x80);
  // 465000 and 2455000 Hz, a hundred steps, 31, 20, gain 210 twice.
  EXPECT_EQ(SpectrumBody(r), Hex("06 eb 51 b8 03 54 c1 28 00 0a d7 a3 13 1f 00 14 00 d2 00 d2"));
  // A chart zoomed to 100000..200000 Hz over 300 pixels.
  node.SetStartFrequency(100000);
  node.SetStopFrequency(200000);
  node.SetPoints(600);
  EXPECT_EQ(SpectrumBody(r), Hex("06 d7 a3 70 04 61 57 00 00 a3 70 3d 05 1f 00 14 00 d2 00 d2"));
  node.SetPoints(9); // refused
  EXPECT_EQ(node.Points(), 600u);
  node.SetGain(75);
  node.SetChannel2(true);
  EXPECT_EQ(r.Bytes()[kMsgHdrLen + 17], 191);
  EXPECT_EQ(r.Bytes()[kMsgHdrLen + 18], 1);
  EXPECT_EQ(r.Bytes()[kMsgHdrLen + 19], 191);
}

TEST(SpectrumNode, LevelsAndReplies) {
  EXPECT_DOUBLE_EQ(RawSampleToLevel(217), 0);
  EXPECT_NEAR(RawSampleToLevel(0), -77.5, 1e-6);
  EXPECT_NEAR(RawSampleToLevel(255), 13.57, 0.01);
  TSpectReplyRec rec;
  EXPECT_TRUE(rec.Read(ByteSpan(Hex("01 00 00 00 02 00 00 00 02 00 0a 0b 0c 0d 0e 0f"))));
  EXPECT_EQ(rec.StartWord, 1u);
  EXPECT_EQ(rec.StepWord, 2u);
  ASSERT_EQ(rec.Points.size(), 2u);
  EXPECT_EQ(rec.Points[1][2], 0x0f);
  // A count beyond the body keeps what fits; a body without its header none.
  EXPECT_FALSE(rec.Read(ByteSpan(Hex("01 00 00 00 02 00 00 00 09 00 0a 0b 0c 0d"))));
  EXPECT_EQ(rec.Points.size(), 1u);
  EXPECT_FALSE(rec.Read(ByteSpan(Hex("01 00 00"))));
  EXPECT_TRUE(rec.Points.empty());
}

namespace {

struct SpectrumRig : instrument_test::InstrumentWindowRig<TbaSpectrumForm, TSpectrumFormContext> {
  SpectrumRig() : InstrumentWindowRig("Spectrum", "", QSize(800, 500)) {}
  TbaSpectrumForm &Open() {
    TbaSpectrumForm &f = InstrumentWindowRig::Open();
    QCoreApplication::processEvents();
    return f;
  }
};

} // namespace

// The window sweeps what its chart shows; the tone's dots stand highest at
// the tone's frequency.
TEST(SpectrumWindow, SweepFollowsTheChartAndFindsTheTone) {
  SpectrumRig rig;
  TbaSpectrumForm &f = rig.Open();
  EXPECT_EQ(LayoutFaults(&f), std::vector<std::string>{});
  EXPECT_EQ(f.panGain->text(), "75");
  EXPECT_EQ(f.SpectClient()->Request().Bytes()[kMsgHdrLen + 17], 191);
  // The frequency axis ticks on round frequencies, at the start and zoomed.
  EXPECT_EQ(f.BottomAxis->tickType(), QValueAxis::TicksDynamic);
  EXPECT_EQ(f.BottomAxis->tickAnchor(), 0);
  EXPECT_EQ(f.BottomAxis->tickInterval(), 500000);
  f.ZoomFrequency(100000, 200000);
  EXPECT_EQ(f.BottomAxis->tickInterval(), 20000);
  const int pixels = int(f.chtSpectrum->chart()->plotArea().width());
  EXPECT_EQ(f.SpectClient()->Points(), uint32_t(2 * pixels));
  const TConMsg &r = f.SpectClient()->Request();
  EXPECT_EQ(GetLE<uint32_t>(r.Bytes(), 16), FreqToDdsWord(555000, 0));
  EXPECT_EQ(GetLE<uint32_t>(r.Bytes(), 24), FreqToDdsWord(655000, 0));

  // The head takes the request as sent and answers with its spectrum.
  headsim::SpectrumSim head(2);
  head.toneHz = 150000;
  TConMsg asSent = r;
  asSent.SetDest(2);
  head.Command(asSent);
  ASSERT_TRUE(head.HasSweep());
  std::vector<uint8_t> body;
  for (const TConMsg &m : head.DataReply()) body.insert(body.end(), m.Body().begin(), m.Body().end());
  TSpectReplyRec rec;
  ASSERT_TRUE(rec.Read(ByteSpan(body)));
  f.SpectClientSpectrum(rec);
  // The highest white (average) dot.
  const QImage &pic = f.Dots->Picture();
  int bestY = pic.height(), bestX = -1;
  for (int x = 0; x < pic.width(); ++x)
    for (int y = 0; y < pic.height(); ++y)
      if (pic.pixelColor(x, y) == QColor(Qt::white) && y < bestY) {
        bestY = y;
        bestX = x;
      }
  ASSERT_GE(bestX, 0);
  const QPointF v = f.chtSpectrum->chart()->mapToValue(f.chtSpectrum->mapToScene(QPoint(bestX, bestY)), f.Series1);
  EXPECT_NEAR(v.x(), 150000, 2500);
  EXPECT_NEAR(v.y(), RawSampleToLevel(240), 1.0);
  const QString shots = qEnvironmentVariable("INSTRUMENT_SHOTS");
  if (!shots.isEmpty()) f.grab().save(shots + "/Spectrum.png");
  f.chtSpectrumMouseMove(QPoint(bestX, bestY));
  EXPECT_TRUE(f.panCursor->text().startsWith("F=14") || f.panCursor->text().startsWith("F=15"))
      << f.panCursor->text().toStdString();
  f.chtSpectrumDblClick();
  EXPECT_EQ(f.Dots->Picture().pixelColor(bestX, bestY).alpha(), 0);
}

TEST(SpectrumWindow, FrequencyTickSteps) {
  const std::pair<double, double> cases[] = {{1999990, 500000}, {100000, 20000}, {100001, 50000}, {1000, 200}, {7, 2},
                                             {0.5, 1},          {0, 1}};
  for (const auto &[span, step] : cases) EXPECT_EQ(TbaSpectrumForm::FrequencyTickStep(span), step) << span;
}

// Two heads on one line: both are offered, the first is swept, and the
// other is never reset, nor is anything sent to the broadcast address.
TEST(SpectrumWindow, TwoHeadsOnALineOnlyTheSelectedIsTouched) {
  SpectrumRig rig;
  ASSERT_TRUE(rig.StartHeadLine("ttySpectrum"));
  headsim::SpectrumSim swept(2, rig.line);
  headsim::HeadSim other(*headsim::FindHeadKind("sonar"), 3, rig.line);
  rig.StartGroup();
  TbaSpectrumForm &f = rig.Open();
  swept.StartAlives(50);
  ASSERT_TRUE(testing_support::WaitFor([&] { return f.cbNode->count() >= 1; }, 10000));
  other.StartAlives(50);
  ASSERT_TRUE(testing_support::WaitFor([&] { return f.cbNode->count() >= 2; }, 10000));
  EXPECT_EQ(f.SpectClient()->Node(), 2);
  ASSERT_TRUE(testing_support::WaitFor([&] { return swept.sweeps >= 3; }, 20000)) << swept.sweeps;
  EXPECT_GE(swept.Reboots(), 1);
  EXPECT_EQ(other.Reboots(), 0);
  for (const headsim::HeadSim *h : {static_cast<headsim::HeadSim *>(&swept), &other})
    for (const TConMsg &c : h->commands) EXPECT_NE(c.Dest(), 0) << "type " << int(c.Type());
  rig.form.reset();
}

// The simulator program plays the head an operator sweeps: it is offered,
// swept, and its tone comes out at its frequency.
TEST(SpectrumWindow, TheSimulatorProgramsHeadIsSweptAndShowsItsTone) {
  SpectrumRig rig;
  THeadSimProgram sim({"--kind", "spectrum", "--alive-ms", "100"});
  ASSERT_FALSE(sim.Path().empty()) << sim.Error();
  sonar_test::UseCardLine(rig.settings.reg, sim.Path());
  rig.StartGroup();
  TbaSpectrumForm &f = rig.Open();
  ASSERT_TRUE(testing_support::WaitFor([&] { return f.cbNode->count() >= 1; }, 10000));
  EXPECT_EQ(f.SpectClient()->Node(), 2);
  // The highest white (average) dot, as a frequency.
  auto toneHz = [&f] {
    const QImage &pic = f.Dots->Picture();
    for (int y = 0; y < pic.height(); ++y)
      for (int x = 0; x < pic.width(); ++x)
        if (pic.pixelColor(x, y) == QColor(Qt::white))
          return f.chtSpectrum->chart()->mapToValue(f.chtSpectrum->mapToScene(QPoint(x, y)), f.Series1).x();
    return -1.0;
  };
  EXPECT_TRUE(testing_support::WaitFor([&] { return std::abs(toneHz() - 150000) < 5000; }, 20000)) << toneHz();
  rig.form.reset();
}
