// End to end over a pseudo-terminal: a simulated scanning sonar on a serial
// interface-card line, the link group, the main exchange and the sonar node.
// The node brings the head up, hands it its parameters, and the lines it
// shows are the head's known picture; a change of range reaches the head and
// the picture follows it.
#include "SonarFixtures.h"

#include "core/base/TimerList.h"
#include "core/binding/Prop.h"
#include "links/ConQelGroup.h"
#include "tests/links/LinkTestSupport.h"

#include <gtest/gtest.h>
#include <optional>

using namespace sonar_test;
using testing_support::MessageRecorder;
using testing_support::TempDir;
using testing_support::WaitFor;

namespace {

// One line as the node showed it, read through the node's own decoder.
struct ShownLine {
  uint16_t rangeWord;
  uint16_t interval;
  uint16_t bearing;
  std::vector<uint8_t> samples;
};

} // namespace

TEST(SonarOnPty, ScanningSonarDrivenByItsNode) {
  links_test::PortTableScope ports;
  MessageRecorder boxes;
  testing_support::TempSettings settings;
  TConGlobals globals;
  globals.SetVOS(1500);
  TConExchange main;
  main.SetAllowRemoteConnects(false);
  main.SetActive(true);
  TTimerList timers;
  timers.SetExternalTicks(true);

  headsim::HeadLine line;
  ASSERT_TRUE(line.Start()) << line.Error();
  const std::string tty = TempDir() + "/ttySonar";
  ASSERT_TRUE(line.LinkAs(tty));
  UseCardLine(settings.reg, tty);
  headsim::ScanningSonarSim head(kSonar, line);
  // Two targets inside the sector, the head starting just before them.
  head.targets = {{6.0, 3200, 48, 0.3, 200}, {3.0, 3216, 16, 0.2, 160}};
  head.SetBearing(3104);
  WriteSonarSettings(settings.reg, "Sonar");

  TConQelGroup group(nullptr, &main, &settings.reg, &timers, nullptr);
  group.SetActive(true);
  TConSonar node;
  node.SetRegCtrl(&settings.reg);
  node.SetKey("Sonar");
  node.SetConnection(&main);
  node.SetTimerList(&timers);
  std::vector<ShownLine> shown;
  node.OnData = [&](TConHead *, TNodes, const TConMsg &m) {
    const TSonarProcessor &d = node.Decoder;
    ASSERT_TRUE(d.Valid);
    ASSERT_TRUE(d.EightBit);
    shown.push_back({GetLE<uint16_t>(m.Body(), 7), GetLE<uint16_t>(m.Body(), 18), GetLE<uint16_t>(m.Body(), 27),
                     std::vector<uint8_t>(d.Samples, d.Samples + d.Bins)});
  };
  node.SetActive(true);
  head.StartAlives(40);

  // Up: rebooted, configured, given its parameters, streaming.
  ASSERT_TRUE(WaitFor([&] { return head.ParamsReceived() >= 1 && shown.size() >= 20; }))
      << head.ParamsReceived() << " " << shown.size();
  EXPECT_GE(head.Reboots(), 1);
  EXPECT_TRUE(head.Configured());
  EXPECT_FALSE(head.ParamsWanted());
  // The head holds the record the node handed over, byte for byte.
  EXPECT_TRUE(std::equal(head.Params().begin(), head.Params().end(), node.Params().Bytes.begin()));
  EXPECT_EQ(node.Params().AdInterval(), 42);
  EXPECT_EQ(node.Params().Bins(), 496);

  // Every line is the head's picture at its bearing; the sector is swept
  // in steps of 16 and the targets were seen.
  auto checkPicture = [&](const ShownLine &l, uint16_t bins) {
    ASSERT_EQ(l.samples.size(), bins);
    EXPECT_GE(l.bearing, 2400);
    EXPECT_LE(l.bearing, 4000);
    for (uint32_t i = 0; i < bins; ++i)
      ASSERT_EQ(l.samples[i], head.Level(l.bearing, i, l.interval)) << "bearing " << l.bearing << " sample " << i;
  };
  int bright = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    checkPicture(shown[i], 496);
    if (i > 0) {
      EXPECT_EQ(std::abs(int(shown[i].bearing) - int(shown[i - 1].bearing)), 16);
    }
    for (uint8_t s : shown[i].samples) bright += s == 200;
  }
  EXPECT_GT(bright, 0);
  // Sample i lies at (i + 0.5) x 42 x 0.64 us x 750 m/s: 3 m is sample 148,
  // 6 m sample 297.
  const auto at3216 = std::find_if(shown.begin(), shown.end(), [](const ShownLine &l) { return l.bearing == 3216; });
  ASSERT_NE(at3216, shown.end());
  EXPECT_EQ(at3216->samples[148], 160);
  EXPECT_EQ(at3216->samples[297], 200);
  EXPECT_EQ(at3216->samples[100], headsim::ScanningSonarSim::kBackground);

  // Twenty metres: the new record reaches the head and the lines follow it.
  node.RangeIdxProp()->SetValue(2);
  const size_t from = shown.size();
  ASSERT_TRUE(WaitFor([&] { return shown.size() >= from + 10 && shown.back().rangeWord == 200; }));
  EXPECT_GE(head.ParamsReceived(), 2);
  EXPECT_TRUE(std::equal(head.Params().begin(), head.Params().end(), node.Params().Bytes.begin()));
  EXPECT_EQ(node.Params().Bins(), 801);
  checkPicture(shown.back(), 801);

  // Reverse scan: the head turns back where it is, not at a sector limit.
  // It is asked well inside the sector; lines asked for before the request
  // may still be on their way, so the turn is waited for, and must come
  // before the head reaches a limit.
  ASSERT_TRUE(WaitFor([&] { return shown.back().bearing >= 2720 && shown.back().bearing <= 3680; }));
  const size_t before = shown.size();
  node.RequestReverseScan();
  auto firstTurn = [&]() -> std::optional<uint16_t> {
    for (size_t i = before; i + 1 < shown.size(); ++i)
      if ((int(shown[i].bearing) - int(shown[i - 1].bearing)) * (int(shown[i + 1].bearing) - int(shown[i].bearing)) < 0)
        return shown[i].bearing;
    return std::nullopt;
  };
  ASSERT_TRUE(WaitFor([&] { return firstTurn().has_value(); })) << shown.size() - before << " lines";
  EXPECT_GT(*firstTurn(), 2400);
  EXPECT_LT(*firstTurn(), 4000);
  EXPECT_TRUE(boxes.messages.empty());
  node.SetActive(false);
  group.SetActive(false);
}
