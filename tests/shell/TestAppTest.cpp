// The test application: its node's test-parameter command, the heads it
// lists and restarts, and the window plotting a simulated head's test ping
// over a pseudo-terminal.
#include "LayoutCheck.h"
#include "TestNodes.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/Panel.h"
#include "links/ConQelGroup.h"
#include "shell/TestForm.h"
#include "tests/links/LinkTestSupport.h"
#include "tools/headsim/HeadSim.h"

#include <QCategoryAxis>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineSeries>
#include <QScatterSeries>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using testing_support::RecordingNode;
using testing_support::WaitFor;

namespace {

std::vector<uint8_t> AliveBody(bool configured) {
  std::vector<uint8_t> b(8, 0);
  b[7] = configured ? 0x80 : 0x00;
  return b;
}

// The test node on an exchange with a link side that records commands.
struct TestNodeBench : ::testing::Test {
  TConGlobals globals;
  TBasicConExchange x;
  TTimerList timers;
  RecordingNode link{&x, nodes::Link, TPriority(1)};
  std::unique_ptr<TConTest> node;
  std::vector<TNodes> alives;

  TestNodeBench() {
    timers.SetExternalTicks(true);
    node = std::make_unique<TConTest>();
    node->SetConnection(&x);
    node->SetTimerList(&timers);
    node->OnAlive = [this](TConHead *, TNodes nd, ByteSpan) { alives.push_back(nd); };
  }
  ~TestNodeBench() override { node.reset(); }
  void FromHead(const TConMsg &m) { x.Send(&link, m.Src(), m, false); }
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    for (const TConMsg &m : link.received)
      out.push_back(std::string(ConMsgTypeName(m.Type())) + " " + std::to_string(m.Dest()));
    link.received.clear();
    return out;
  }
  // A head at nd that has reported its version and configuration.
  void Configure(TNodes nd, uint8_t board, uint16_t f1 = 0, uint16_t f2 = 0) {
    FromHead(headsim::ReplyFrom(nd, mtVersionData, std::vector<uint8_t>{0x21, board, 0, 0, 0, 0x40, 0, 0, 0, 0, nd}));
    std::vector<uint8_t> cfg(250, 0);
    cfg[4] = 250;
    cfg[6] = board;
    cfg[88] = uint8_t(f1);
    cfg[89] = uint8_t(f1 >> 8);
    cfg[90] = uint8_t(f2);
    cfg[91] = uint8_t(f2 >> 8);
    FromHead(headsim::ReplyFrom(nd, mtBBUserData, cfg));
  }
};

} // namespace

TEST_F(TestNodeBench, TheTestParameterCommandAsTheHeadReadsIt) {
  // Header: length 53, from 255, command 19, last part; then command 16,
  // the DDS words of 325000 Hz (transmit) and 780000 Hz (mixing), the
  // timings 500, 1000, 100, 100 counts in ticks, 1600, 4800 and the flags.
  const std::string want = "35 00 00 00 00 00 00 00 00 00 FF 00 13 80 00 "
                           "10 99 99 99 02 99 99 99 02 A3 70 3D 06 A3 70 3D 06 "
                           "0D 03 1A 06 9C 00 9C 00 40 06 C0 12 00 00 00 00 00 00 00 00 00";
  EXPECT_EQ(testing_support::ToHex(node->ParamMsg().Vector()), want);

  node->SetFrequency(1, 2000000);
  node->SetFrequency(2, 5000000); // beyond the head: 4000000 and 4455000 Hz
  node->SetGainLeft(0xD2);
  node->SetGainRight(0xC0);
  node->SetChannel2(true);
  node->SetTvgOn(true);
  node->SetTxOn(true);
  const ByteSpan b = node->ParamMsg().Bytes();
  EXPECT_EQ(GetLE<uint32_t>(b, 16), 0x10000000u);
  EXPECT_EQ(GetLE<uint32_t>(b, 24), 0x13A3D70Au);
  EXPECT_EQ(GetLE<uint32_t>(b, 20), 0x20000000u);
  EXPECT_EQ(GetLE<uint32_t>(b, 28), 0x23A3D70Au);
  // Read back from the word, truncated, plus one.
  EXPECT_EQ(node->GetFrequency(1), 2000001u);
  EXPECT_EQ(node->GetFrequency(2), 4000001u);
  EXPECT_EQ(testing_support::ToHex(std::vector<uint8_t>(b.begin() + 44, b.end())), "D2 01 01 00 00 01 00 00 C0");
  EXPECT_EQ(node->TimeScale(), 500 * 500);

  // Levels and detections as the window plots them.
  EXPECT_DOUBLE_EQ(TbaTestForm::SampleLevel(217), 0);
  EXPECT_NEAR(TbaTestForm::SampleLevel(0), -77.5, 1e-6);
  EXPECT_NEAR(TbaTestForm::SampleLevel(255), 13.57, 0.01);
  for (auto [ticks, index] : {std::pair{781u, 1}, {0u, -1}, {390625u, -1}, {389843u, 499}})
    EXPECT_EQ(TbaTestForm::DetectIndex(ticks), index) << ticks;
}

// It hears every head, tests the one chosen, and restarts only that one
// when it sends ordinary head data.
TEST_F(TestNodeBench, OnlyTheHeadUnderTestIsRestarted) {
  node->SetActive(true);
  // Two heads with nodes of their own, masters of their addresses.
  RecordingNode sonar{&x, 2, TPriority(1)}, other{&x, 12, TPriority(1)};
  Commands();
  FromHead(headsim::ReplyFrom(2, mtAlive, AliveBody(true)));
  FromHead(headsim::ReplyFrom(12, mtAlive, AliveBody(true)));
  EXPECT_EQ(alives, (std::vector<TNodes>{2, 12}));
  EXPECT_TRUE(Commands().empty()) << "hearing a head commands nothing";

  // Chosen: restarted, then its configuration; a control changed while the
  // configuration is not valid is only stored.
  sonar.SetActive(false); // the test node is the head's master now
  node->SetNode(2);
  EXPECT_EQ(Commands(), std::vector<std::string>{"mtReBoot 2"});
  node->SetGainLeft(77);
  EXPECT_FALSE(node->Pending());
  Configure(2, 1, 500, 0);
  EXPECT_EQ(node->GetFrequency(1) / 1000, 500u) << "from the head's configuration";
  EXPECT_EQ(node->ConfigChannels(), 1);
  Commands();
  // The head wants parameters: the hand-over sends the test command.
  std::vector<uint8_t> alive = AliveBody(true);
  alive[7] |= 0x40;
  FromHead(headsim::ReplyFrom(2, mtAlive, alive));
  const auto sent = link.received;
  ASSERT_FALSE(sent.empty());
  const auto test = std::find_if(sent.begin(), sent.end(), [](const TConMsg &m) { return m.Type() == mtHeadCommand; });
  ASSERT_NE(test, sent.end());
  EXPECT_EQ(test->Dest(), 2);
  EXPECT_EQ((*test)[kMsgHdrLen + 29], 77);
  Commands();

  // Head data from the other head changes nothing; from the head under
  // test it restarts it.
  FromHead(headsim::ReplyFrom(12, mtHeadData, std::vector<uint8_t>(20, 1)));
  EXPECT_TRUE(Commands().empty());
  FromHead(headsim::ReplyFrom(2, mtHeadData, std::vector<uint8_t>(20, 1)));
  const auto after = Commands();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after[0], "mtReBoot 2");
  node->SetActive(false);
}

namespace {

// A test ping: samples rising 0..249 twice, detections at samples 1 and 300
// and one beyond the curve.
std::vector<uint8_t> TestPing() {
  std::vector<uint8_t> body(TTestReplyRec::kSize, 0);
  for (size_t i = 0; i < 500; ++i) body[6 + i] = uint8_t(i % 250);
  const uint32_t detects[5] = {781, 0, 234375, 400000, 0};
  for (size_t i = 0; i < 5; ++i) StoreLE<uint32_t>(MutableByteSpan(body), 506 + 4 * i, detects[i]);
  return body;
}

} // namespace

TEST(TestApplication, PlotsTheTestPingOfASimulatedHeadOverTheLine) {
  links_test::PortTableScope ports;
  testing_support::TempSettings settings;
  TConGlobals globals;
  TBasicConExchange main;
  TTimerList timers;
  timers.SetExternalTicks(true);
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&timers] { timers.Tick(); });
  headsim::HeadLine line;
  ASSERT_TRUE(line.Start()) << line.Error();
  const std::string dev = testing_support::TempDir() + "/ttyT";
  ASSERT_TRUE(line.LinkAs(dev));
  headsim::HeadKind kind = *headsim::FindHeadKind("sonar");
  kind.boardType = 1; // an analogue sonar board: frequencies from its configuration
  headsim::HeadSim head(kind, 5, line);
  head.SetUserCfgBytes(88, {0xF4, 0x01, 0x58, 0x02}); // 500 and 600 kHz
  head.testPing = TestPing();
  TComPortMap::Instance().SetPath(33, dev);
  settings.reg.WriteByte("Comms\\A", "ComDevice", 1);
  settings.reg.WriteBool("Comms\\A", "Enabled", true);
  settings.reg.WriteInteger("Comms\\A", "Port", 33);
  settings.reg.WriteBool("Comms\\A", "ComUseEventChar", true);
  TConQelGroup group(nullptr, &main, &settings.reg, &timers, nullptr);
  group.SetActive(true);

  TAppFormArgs args;
  args.name = "Test";
  TbaTestForm form(args, &main, &timers);
  form.resize(700, 420);
  form.show();
  EXPECT_EQ(testing_support::LayoutFaults(&form), std::vector<std::string>{});
  head.StartAlives(40);
  ticker.start(100);
  ASSERT_TRUE(WaitFor([&] { return form.cbNode->count() == 1; }));
  EXPECT_EQ(form.cbNode->currentText(), "5");
  EXPECT_EQ(form.TestClient->Node(), 5);
  ASSERT_TRUE(WaitFor([&] { return form.TestClient->ConfigValid; }));
  EXPECT_EQ(form.sbFrequency->value(), 500);
  EXPECT_TRUE(form.chkChan2->isEnabled());
  EXPECT_TRUE(form.scrlGainR->isEnabled());
  EXPECT_EQ(form.panGain->GetCaption(), "210,192");

  // The head takes the test command, then sends its ping.
  ASSERT_TRUE(WaitFor([&] { return head.InTestMode(); }));
  ASSERT_TRUE(WaitFor([&] { return form.Series1->count() == 2; }));
  EXPECT_DOUBLE_EQ(form.Series2->at(100).y(), TbaTestForm::SampleLevel(100));
  EXPECT_EQ(form.Series1->at(0), QPointF(1, TbaTestForm::SampleLevel(1)));
  EXPECT_EQ(form.Series1->at(1), QPointF(300, TbaTestForm::SampleLevel(50)));

  // The picture: the curve's colour on sample 100, the red calibration
  // marker on sample 100 at 0 dB.
  QCoreApplication::processEvents();
  const QImage shot = form.chtTest->grab().toImage();
  auto near = [&shot](QPointF at, QColor colour) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (shot.pixelColor(at.toPoint() + QPoint(dx, dy)) == colour) return true;
    return false;
  };
  QChart *chart = form.chtTest->chart();
  EXPECT_TRUE(near(chart->mapToPosition(QPointF(100, TbaTestForm::SampleLevel(100)), form.Series2),
                   TbaTestForm::CurveColour()));
  EXPECT_TRUE(near(chart->mapToPosition(QPointF(100, 0), form.Series4), QColor(Qt::red)));
  EXPECT_FALSE(near(chart->mapToPosition(QPointF(250, 0), form.Series4), QColor(Qt::red)));
}

// The window's controls, driven as the operator would: the first head to
// report is chosen and a later one only listed; the gain bars (top 255),
// their two double-click presets, the frequency bar of the chosen channel,
// TVG and the transmitter go into the test command.
TEST(TestApplication, ControlsGoIntoTheTestCommand) {
  testing_support::TempSettings settings;
  TBasicConExchange main;
  TTimerList timers;
  timers.SetExternalTicks(true);
  TAppFormArgs args;
  args.name = "Test";
  TbaTestForm form(args, &main, &timers);
  form.resize(700, 420);
  form.show();
  const auto param = [&form](size_t bodyOffset) { return form.TestClient->ParamMsg()[kMsgHdrLen + bodyOffset]; };

  form.TestClientAlive(5);
  form.TestClientAlive(9);
  form.TestClientAlive(5);
  EXPECT_EQ(form.cbNode->count(), 2);
  EXPECT_EQ(form.cbNode->currentText(), "5");
  EXPECT_EQ(form.TestClient->Node(), 5) << "a second head does not take over";
  QTest::keyClick(form.cbNode, Qt::Key_Down); // the operator chooses 9
  EXPECT_EQ(form.TestClient->Node(), 9);

  EXPECT_EQ(form.panGain->GetCaption(), "210,192");
  EXPECT_EQ(param(29), 210);
  EXPECT_EQ(param(37), 192);
  QTest::mouseDClick(form.panGain, Qt::LeftButton);
  EXPECT_EQ(form.panGain->GetCaption(), "0,0");
  EXPECT_EQ(form.scrlGainL->value(), 255);
  EXPECT_EQ(param(29), 0);
  QTest::mouseDClick(form.Panel1, Qt::LeftButton);
  EXPECT_EQ(form.panGain->GetCaption(), "250,232");
  EXPECT_EQ(param(29), 250);
  EXPECT_EQ(param(37), 232);
  form.scrlGainL->setValue(55);
  EXPECT_EQ(form.panGain->GetCaption(), "200,232");

  form.sbFrequency->setValue(2000);
  EXPECT_EQ(form.panFrequency->GetCaption(), "2000KHz");
  EXPECT_EQ(form.TestClient->GetFrequency(1) / 1000, 2000u);
  form.chkChan2->setEnabled(true);
  QTest::mouseClick(form.chkChan2, Qt::LeftButton);
  EXPECT_TRUE(form.TestClient->Channel2());
  EXPECT_EQ(param(30), 1);
  form.sbFrequency->setValue(700);
  EXPECT_EQ(form.TestClient->GetFrequency(2) / 1000, 700u);
  EXPECT_EQ(form.TestClient->GetFrequency(1) / 1000, 2000u) << "channel 1 keeps its frequency";

  QTest::mouseClick(form.chkTvgOn, Qt::LeftButton);
  QTest::mouseClick(form.chkTxOn, Qt::LeftButton);
  EXPECT_EQ(param(31), 1);
  EXPECT_EQ(param(34), 1);
  QTest::mouseClick(form.chkTxOn, Qt::LeftButton);
  EXPECT_EQ(param(34), 0);

  // The cursor text: half a millisecond a sample at the initial interval;
  // the time axis labelled the same way, every 50 ms.
  EXPECT_EQ(form.CursorText(200, -20.4), "T=100 ms, A=-20 Db");
  const auto axes = form.chtTest->chart()->axes(Qt::Horizontal);
  ASSERT_EQ(axes.size(), 1);
  auto *time = qobject_cast<QCategoryAxis *>(axes[0]);
  ASSERT_TRUE(time);
  EXPECT_EQ(time->categoriesLabels(), (QStringList{"0", "50", "100", "150", "200", "250"}));
  EXPECT_EQ(time->titleText(), "ms");
}
