// The spectrum analyser: the sweep request's bytes (tuning, points, gain,
// second channel), reply records, the level map, the node at every head
// address keeping the other heads quiet, the window's node list, its dots
// and the tone found at its frequency; and over a pseudo-terminal with a
// second head on the line, restarted while the window sweeps.
#include "instruments/spectrum/ConSpectrum.h"
#include "instruments/spectrum/SpectrumForm.h"

#include "core/base/SysDefs.h"
#include "tests/instruments/HeadSimProgram.h"
#include "tests/instruments/InstrumentWindowRig.h"
#include "tests/sonar/SonarFixtures.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestNodes.h"
#include "tools/headsim/ProfilerHead.h"
#include "tools/headsim/SpectrumHead.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <gtest/gtest.h>

#include <algorithm>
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

// A head's message to the exchange, as its link delivers it.
TConMsg FromHead(TNodes src, uint8_t type, std::vector<uint8_t> body, uint8_t seq = kSeqLast) {
  TConMsg m = headsim::ReplyFrom(src, type, ByteSpan(body));
  m.SetSeq(seq);
  return m;
}
TConMsg AliveFrom(TNodes src, uint8_t flags) {
  std::vector<uint8_t> body(8);
  body[7] = flags;
  return FromHead(src, mtAlive, body);
}
// The reboots the link was given, by destination.
std::vector<int> Reboots(const testing_support::RecordingNode &link) {
  std::vector<int> to;
  for (const TConMsg &m : link.received)
    if (m.Type() == mtReBoot) to.push_back(m.Dest());
  return to;
}

} // namespace

// The node on an exchange: master at every head address while active, over
// another window's node of a head; it restarts every head as it starts (it
// stands at address 0 until a head is selected) and when a head sends head
// or test data, restarts a running head alone, offers a head waiting for
// parameters, and takes nothing else of a head it does not sweep.
TEST(SpectrumNode, TheOtherHeadsAreKeptQuiet) {
  TConExchange x;
  x.SetAllowRemoteConnects(false);
  x.SetActive(true);
  testing_support::RecordingNode link(&x, nodes::Link, 1);
  testing_support::RecordingNode head(&x, 255, 0, false);
  testing_support::RecordingNode sonarsOwn(&x, 7, 1);
  ASSERT_TRUE(sonarsOwn.IsMaster());
  TConSpectrum node;
  node.SetConnection(&x);
  std::vector<int> offered;
  node.OnAlive = [&offered](TConHead *, TNodes nd, ByteSpan) { offered.push_back(nd); };
  node.SetActive(true);
  EXPECT_FALSE(sonarsOwn.IsMaster()) << "the other window's node stops commanding its head";
  for (TNodes a : {TNodes(0), TNodes(1), TNodes(7), TNodes(240)}) EXPECT_EQ(x.FirstNodeAt(a), &node) << int(a);
  EXPECT_EQ(x.FirstNodeAt(241), nullptr);
  EXPECT_EQ(Reboots(link), std::vector<int>{0}) << "every head restarts as the sweep starts";
  link.received.clear();

  auto deliver = [&](const TConMsg &m) { head.SendTo(m.Src(), m); };
  deliver(AliveFrom(5, 0x80)); // running
  deliver(AliveFrom(6, 0xC0)); // waiting for parameters
  deliver(AliveFrom(6, 0x40));
  EXPECT_EQ(Reboots(link), std::vector<int>{5});
  EXPECT_EQ(offered, (std::vector<int>{6, 6}));
  link.received.clear();
  // Head data: once for a reply, on its last part.
  deliver(FromHead(7, mtHeadData, {1, 2, 3}, 0x00));
  EXPECT_TRUE(Reboots(link).empty());
  deliver(FromHead(7, mtHeadData, {4, 5, 6}, 0x81));
  deliver(FromHead(9, mtTestData, {1, 2}));
  EXPECT_EQ(Reboots(link), (std::vector<int>{0, 0}));
  link.received.clear();

  node.SetNode(6);
  EXPECT_EQ(Reboots(link), std::vector<int>{6}) << "the selected head restarts into the sweep";
  // Another head's configuration never stands for the selected head's.
  std::vector<uint8_t> cfg(250, 0x5A);
  deliver(FromHead(5, mtBBUserData, cfg));
  EXPECT_FALSE(node.ConfigValid);
  EXPECT_NE(node.UserCfg()[46], 0x5A);
  deliver(FromHead(6, mtBBUserData, cfg));
  EXPECT_TRUE(node.ConfigValid);
  EXPECT_EQ(node.UserCfg()[46], 0x5A);

  node.SetActive(false);
  EXPECT_TRUE(sonarsOwn.IsMaster()) << "its head back";
  EXPECT_FALSE(x.IsRegistered(&node));
}

namespace {

struct SpectrumRig : instrument_test::InstrumentWindowRig<TbaSpectrumForm, TSpectrumFormContext> {
  SpectrumRig() : InstrumentWindowRig("Spectrum", "", QSize(800, 500)) {}
  TbaSpectrumForm &Open(QSize size = QSize()) {
    TbaSpectrumForm &f = InstrumentWindowRig::Open(size);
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
  // The highest average dot.
  const QImage &pic = f.Dots->Picture();
  int bestY = pic.height(), bestX = -1;
  for (int x = 0; x < pic.width(); ++x)
    for (int y = 0; y < pic.height(); ++y)
      if (pic.pixelColor(x, y) == TbaSpectrumForm::kAvgColour && y < bestY) {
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

namespace {

// The simulated head's answer to what the window asks now.
TSpectReplyRec SpectrumSweepOf(TbaSpectrumForm &f, headsim::SpectrumSim &head) {
  TConMsg asSent = f.SpectClient()->Request();
  asSent.SetDest(2);
  head.Command(asSent);
  std::vector<uint8_t> body;
  for (const TConMsg &m : head.DataReply()) body.insert(body.end(), m.Body().begin(), m.Body().end());
  TSpectReplyRec rec;
  EXPECT_TRUE(rec.Read(ByteSpan(body)));
  return rec;
}

// The columns of the dots holding a dot of the colour at or above row y.
int SpectrumColumnsWith(const QImage &pic, const QColor &colour, int aboveY) {
  int columns = 0;
  for (int x = 0; x < pic.width(); ++x)
    for (int y = 0; y <= std::min(aboveY, pic.height() - 1); ++y)
      if (pic.pixelColor(x, y) == colour) {
        ++columns;
        break;
      }
  return columns;
}

double SpectrumLuminance(const QColor &c) {
  auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

} // namespace

// What the operator meets: the gain slider says what it is; a 150 kHz tone
// over the whole 2 MHz band is a sliver, so the operator drags across the
// band around it with the mouse and the sweep follows the chart; each of the
// three traces shows in its legend's colour, the average too, on the white
// plot; a drag back from right to left shows the whole band again.
TEST(SpectrumWindow, TheOperatorZoomsOntoAToneAndSeesEveryTrace) {
  SpectrumRig rig;
  for (const QSize size : {QSize(800, 500), QSize(800, 600), QSize(400, 300)}) {
    TbaSpectrumForm &f = rig.Open(size);
    QCoreApplication::processEvents();
    EXPECT_EQ(LayoutFaults(&f), std::vector<std::string>{}) << size.width() << "x" << size.height();
    auto *gain = f.findChild<QLabel *>(QStringLiteral("lblGain"));
    ASSERT_NE(gain, nullptr) << "the slider on the left has no label";
    EXPECT_TRUE(gain->isVisible());
    EXPECT_EQ(gain->text(), "Gain");
    EXPECT_LE(gain->geometry().bottom(), f.scrlGain->geometry().top());
  }
  TbaSpectrumForm &f = rig.Open();
  QCoreApplication::processEvents();
  EXPECT_EQ(f.BottomAxis->min(), 10);
  EXPECT_EQ(f.BottomAxis->max(), 2000000);
  headsim::SpectrumSim head(2);
  head.toneHz = 150000;
  QChart *chart = f.chtSpectrum->chart();
  auto pixelOf = [&](double hz, double level) {
    return f.chtSpectrum->mapFromScene(chart->mapToPosition(QPointF(hz, level), f.Series1));
  };
  const int toneRow = pixelOf(150000, RawSampleToLevel(240)).y();
  const QColor avg = f.Series3->color();

  f.SpectClientSpectrum(SpectrumSweepOf(f, head));
  EXPECT_LE(SpectrumColumnsWith(f.Dots->Picture(), avg, toneRow + 1), 3) << "the whole band";

  // Drag from 100 kHz to 200 kHz.
  QWidget *view = f.chtSpectrum->viewport();
  const int mid = pixelOf(0, -30).y();
  const QPoint from(pixelOf(100000, 0).x(), mid), to(pixelOf(200000, 0).x(), mid);
  QTest::mousePress(view, Qt::LeftButton, {}, from);
  QTest::mouseMove(view, (from + to) / 2);
  QTest::mouseMove(view, to);
  QTest::mouseRelease(view, Qt::LeftButton, {}, to);
  QCoreApplication::processEvents();
  const double hzPerPixel = 2000000.0 / chart->plotArea().width();
  EXPECT_NEAR(f.BottomAxis->min(), 100000, hzPerPixel);
  EXPECT_NEAR(f.BottomAxis->max(), 200000, hzPerPixel);
  const TConMsg &r = f.SpectClient()->Request();
  EXPECT_EQ(GetLE<uint32_t>(r.Bytes(), 16), FreqToDdsWord(uint32_t(f.BottomAxis->min()) + 455000, 0));
  EXPECT_EQ(GetLE<uint32_t>(r.Bytes(), 24), FreqToDdsWord(uint32_t(f.BottomAxis->max()) + 455000, 0));
  EXPECT_EQ(f.SpectClient()->Points(), uint32_t(2 * chart->plotArea().width()));

  f.SpectClientSpectrum(SpectrumSweepOf(f, head));
  const QImage &pic = f.Dots->Picture();
  // The 4 kHz wide tone over a 100 kHz band.
  const int wide = int(4000 / 100000.0 * chart->plotArea().width());
  EXPECT_GE(SpectrumColumnsWith(pic, avg, pixelOf(0, RawSampleToLevel(240)).y() + 1), wide - 2);
  // Every trace shows, in its legend's colour; the average stands out from
  // the plot's white as much as a text would need to.
  for (const QScatterSeries *s : {f.Series1, f.Series2, f.Series3})
    EXPECT_GT(SpectrumColumnsWith(pic, s->color(), pic.height()), pic.width() / 2) << s->name().toStdString();
  const double plot = SpectrumLuminance(chart->backgroundBrush().color());
  EXPECT_GE((std::max(plot, SpectrumLuminance(avg)) + 0.05) / (std::min(plot, SpectrumLuminance(avg)) + 0.05), 3.0)
      << avg.name().toStdString();
  const QString shots = qEnvironmentVariable("INSTRUMENT_SHOTS");
  if (!shots.isEmpty()) f.grab().save(shots + "/SpectrumZoomed.png");

  // A click is not a drag; a drag back shows the whole band again.
  QTest::mouseClick(view, Qt::LeftButton, {}, from);
  EXPECT_NEAR(f.BottomAxis->min(), 100000, hzPerPixel);
  QTest::mousePress(view, Qt::LeftButton, {}, to);
  QTest::mouseMove(view, from);
  QTest::mouseRelease(view, Qt::LeftButton, {}, from);
  EXPECT_EQ(f.BottomAxis->min(), 10);
  EXPECT_EQ(f.BottomAxis->max(), 2000000);
  EXPECT_EQ(SpectrumColumnsWith(f.Dots->Picture(), avg, f.Dots->Picture().height()), 0) << "the old dots wiped";
}

TEST(SpectrumWindow, FrequencyTickSteps) {
  const std::pair<double, double> cases[] = {{1999990, 500000}, {100000, 20000}, {100001, 50000}, {1000, 200}, {7, 2},
                                             {0.5, 1},          {0, 1}};
  for (const auto &[span, step] : cases) EXPECT_EQ(TbaSpectrumForm::FrequencyTickStep(span), step) << span;
}

// The window keeps the other heads quiet while it sweeps. On a line with a
// spectrum head (2) and a profiler (20) whose own window's node commands it
// (at priority 1): the window takes the profiler from its node and restarts
// every head as it opens; both heads come back waiting for parameters and
// are offered, and the first is swept. The profiler running again (given
// its parameters by hand) is restarted alone; its line restarts every
// head, and the sweep goes on. Closing the window gives the profiler's node
// its head back.
TEST(SpectrumWindow, TheSweepKeepsTheOtherHeadsQuiet) {
  SpectrumRig rig;
  ASSERT_TRUE(rig.StartHeadLine("ttySpectrum"));
  headsim::SpectrumSim swept(2, rig.line);
  headsim::ProfilerSim other(headsim::ProfilerKind(), 20, rig.line);
  rig.StartGroup();
  testing_support::RecordingNode profilersOwn(&rig.main, 20, 1);
  ASSERT_TRUE(profilersOwn.IsMaster());
  TbaSpectrumForm &f = rig.Open();
  EXPECT_FALSE(profilersOwn.IsMaster());
  TConSpectrum &node = *f.SpectClient();
  // Every head offered, with the flags of the alive that offered it.
  std::vector<std::pair<int, uint8_t>> offers;
  node.OnAlive = [&offers, inner = node.OnAlive](TConHead *s, TNodes nd, ByteSpan body) {
    if (nd != s->Node()) offers.emplace_back(nd, body[7]);
    inner(s, nd, body);
  };
  auto rebootsTo = [](const headsim::HeadSim &h, TNodes dest) {
    return std::count_if(h.commands.begin(), h.commands.end(),
                         [dest](const TConMsg &c) { return c.Type() == mtReBoot && c.Dest() == dest; });
  };
  ASSERT_TRUE(testing_support::WaitFor([&] { return rebootsTo(other, 0) >= 1; })) << "every head restarted";
  swept.StartAlives(50);
  other.StartAlives(50);
  ASSERT_TRUE(testing_support::WaitFor([&] { return f.cbNode->count() >= 2; }));
  EXPECT_EQ(node.Node(), 2);
  ASSERT_TRUE(testing_support::WaitFor([&] { return swept.sweeps >= 3; })) << swept.sweeps;

  // The profiler's parameters, as its own window would send them.
  std::vector<uint8_t> params(1 + headsim::ProfilerSim::kParamsLen);
  params[0] = 29;
  TConMsg cmd = headsim::ReplyFrom(nodes::Link, mtHeadCommand, ByteSpan(params));
  cmd.SetDest(20);
  const auto alone = rebootsTo(other, 20), sweptAlone = rebootsTo(swept, 2);
  other.Command(cmd);
  ASSERT_FALSE(other.ParamsWanted());
  ASSERT_TRUE(testing_support::WaitFor([&] { return rebootsTo(other, 20) > alone && other.ParamsWanted(); }))
      << "the running profiler restarted";
  EXPECT_EQ(rebootsTo(swept, 2), sweptAlone) << "the swept head left sweeping";

  const auto every = rebootsTo(swept, 0);
  other.Send(other.NextLine());
  ASSERT_TRUE(testing_support::WaitFor([&] { return rebootsTo(swept, 0) > every; })) << "a line restarts every head";
  const int sweeps = swept.sweeps;
  EXPECT_TRUE(testing_support::WaitFor([&] { return swept.sweeps >= sweeps + 3; })) << "the sweep goes on";
  EXPECT_EQ(f.cbNode->count(), 2);
  for (const auto &[nd, flags] : offers) EXPECT_TRUE(flags & 0x40) << "head " << nd << " offered running";
  rig.form.reset();
  EXPECT_TRUE(profilersOwn.IsMaster());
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
  ASSERT_TRUE(testing_support::WaitFor([&] { return f.cbNode->count() >= 1; }));
  EXPECT_EQ(f.SpectClient()->Node(), 2);
  // The highest average dot, as a frequency.
  auto toneHz = [&f] {
    const QImage &pic = f.Dots->Picture();
    for (int y = 0; y < pic.height(); ++y)
      for (int x = 0; x < pic.width(); ++x)
        if (pic.pixelColor(x, y) == TbaSpectrumForm::kAvgColour)
          return f.chtSpectrum->chart()->mapToValue(f.chtSpectrum->mapToScene(QPoint(x, y)), f.Series1).x();
    return -1.0;
  };
  EXPECT_TRUE(testing_support::WaitFor([&] { return std::abs(toneHz() - 150000) < 5000; })) << toneHz();
  rig.form.reset();
}
