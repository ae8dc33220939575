// Multibeam sonars end to end: the emulator on loopback UDP, the
// multibeam library loaded by the program's binding, the link node in the
// link group, the sonar head node at the sonar's address, the plot in
// multibeam mode and the fan image drawn from its rows. The emulator is
// then stopped and started again, and the pictures come back. Two
// emulators with a head node each: the ping period chosen last, in either
// sonar's window, is the rate both see.

#include "../sonar/SonarFixtures.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "links/ConQelGroup.h"
#include "links/ConQelTalmira.h"
#include "links/MultibeamLibrary.h"
#include "links/QelLinks.h"
#include "sonar/fan/MultibeamFan.h"
#include "sonar/node/ConSonar.h"
#include "sonar/plot/SonPlot.h"
#include "tools/multibeamsim/MultibeamSim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr TNodes kMultibeamNode = 100;

std::string LibraryFile() {
  return QFileInfo(QCoreApplication::applicationDirPath() + "/../../app/libTalmiraComms.so")
      .absoluteFilePath()
      .toStdString();
}

// The multibeam network's four ports, free ones, in the settings.
std::vector<uint16_t> UseFreeNetworkPorts(TRegistryCtrl &reg) {
  const std::vector<uint16_t> ports = multibeamsim::FreeUdpPorts(4);
  reg.WriteInteger("System", "TalmiraSonarDataPort", ports[0]);
  reg.WriteInteger("System", "TalmiraSonarCommandPort", ports[1]);
  reg.WriteInteger("System", "TalmiraHubDataPort", ports[2]);
  reg.WriteInteger("System", "TalmiraHubCommandPort", ports[3]);
  return ports;
}

// The sonar of a multibeam node answers at 127.0.0.<last>.
void SonarAddressOfNode(TRegistryCtrl &reg, TNodes node, uint8_t last) {
  std::vector<uint8_t> cfg(250, 0);
  const std::vector<uint8_t> address = {127, 0, 0, last, 255, 255, 255, 0};
  std::copy(address.begin(), address.end(), cfg.begin() + 46 + 15);
  reg.WriteBinary("Heads\\Talmira " + std::to_string(node), "BBUser", cfg.data(), cfg.size());
}

// An emulated sonar at 127.0.0.<last> on the program's ports.
multibeamsim::Options EmulatorAt(uint16_t id, uint8_t last, const std::vector<uint16_t> &ports, uint16_t lines) {
  multibeamsim::Options o;
  o.Id = id;
  o.BindAddress = "127.0.0." + std::to_string(last);
  o.CommandPort = ports[1];
  o.HostAddress = "127.0.0.1";
  o.DataPort = ports[0];
  o.Beams = 256;
  o.Lines = lines;
  o.StatusIntervalMs = 50;
  return o;
}

// The overlay's part in the data path: the plot's rows go to the fan.
struct FanOverlay : TPlotOverlayLink {
  TMultibeamFan fan;
  int pings = 0;
  std::vector<std::vector<uint8_t>> rows; // the rows of the ping the fan holds
  bool OverlayVisible() const override { return true; }
  void SyncWithPlot() override {}
  void AddBeamLine(const uint8_t *row, int rowIndex, bool last, int dataBytes, int rowDivisor) override {
    pings += last;
    if (!fan.FramePending()) {
      if (size_t(rowIndex) >= rows.size()) rows.resize(size_t(rowIndex) + 1);
      rows[size_t(rowIndex)].assign(row, row + dataBytes);
    }
    fan.AddBeamLine(row, rowIndex, last, dataBytes, rowDivisor);
  }
  void AddZoomBeamLine(const uint8_t *, bool, int, int, int, int, int, int) override {}
};

// The program's part: settings, global state, the nodes' ticks, the
// exchange and the link group with the multibeam library.
struct MultibeamProgram : ::testing::Test {
  testing_support::TempSettings settings;
  TConGlobals globals;
  TTimerList ticks;
  TBasicConExchange exchange;
  TQelLinks links{{}, std::make_unique<TMultibeamLibrary>(LibraryFile())};
  std::unique_ptr<TConQelGroup> group;
};

struct MultibeamEndToEnd : MultibeamProgram {
  std::unique_ptr<TConSonar> head;
  std::unique_ptr<multibeamsim::Emulator> sim;
  multibeamsim::Options options;
  TSonPlot plot;
  FanOverlay overlay;
  QImage layer{400, 240, QImage::Format_ARGB32};

  MultibeamEndToEnd() {
    // The nodes' ticks, ten times faster than the program's so that a
    // silence is noticed within the test's patience.
    ticks.SetInterval(100);
    const std::vector<uint16_t> ports = UseFreeNetworkPorts(settings.reg);
    SonarAddressOfNode(settings.reg, kMultibeamNode, 2);

    options = EmulatorAt(7, 2, ports, 300);

    // A head node's stored settings at the sonar's address; it learns the
    // multibeam head from the sonar's configuration.
    sonar_test::WriteSonarSettings(settings.reg, "Talmira Sonar");
    settings.reg.WriteInteger("Talmira Sonar", "Node", kMultibeamNode);
    std::array<QRgb, 256> grey{};
    for (int v = 0; v < 256; ++v) grey[size_t(v)] = qRgb(v, v, v);
    overlay.fan.SetColours(grey, qRgb(0, 0, 0));
    overlay.fan.SetSmoothing(0);
    plot.resize(400, 240);
    plot.Loaded();
    plot.SetMultibeam(true);
    plot.SetPlotterOverlay(&overlay);
  }
  ~MultibeamEndToEnd() override {
    head.reset();
    group.reset();
    if (sim) sim->Stop();
  }

  void StartEmulator() {
    sim = std::make_unique<multibeamsim::Emulator>(options);
    ASSERT_TRUE(sim->Start());
  }
  void StartProgram() {
    group = std::make_unique<TConQelGroup>(nullptr, &exchange, &settings.reg, &ticks, nullptr, &links);
    group->SetActive(true);
    head = std::make_unique<TConSonar>();
    head->SetRegCtrl(&settings.reg);
    head->SetKey("Talmira Sonar");
    head->SetConnection(&exchange);
    head->SetTimerList(&ticks);
    head->OnData = [this](TConHead *, TNodes, const TConMsg &m) {
      TConMsg copy = m;
      plot.PlotMessage(copy, true, false);
    };
    head->SetActive(true);
  }
  // Runs the program's event loop until a ping is waiting in the fan.
  bool WaitForPing(int ms) {
    QElapsedTimer t;
    t.start();
    while (!overlay.fan.FramePending() && t.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (head) head->FlushPending();
      QThread::msleep(5);
    }
    return overlay.fan.FramePending();
  }
  // The brightest grey of the 3 x 3 pixels at table point (r, k).
  int Brightest(int r, int k) {
    const QImage &img = overlay.fan.FanBitmap();
    const auto p = overlay.fan.FanPoint(r, k);
    int best = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) best = std::max(best, qRed(img.pixel((p.X >> 8) + dx, (p.Y >> 8) + dy)));
    return best;
  }
  // The same in the layer, where the fan bitmap's place is stretched into
  // the fan rectangle.
  int BrightestInLayer(int r, int k, const QRect &rect) {
    const auto p = overlay.fan.FanPoint(r, k);
    const QSize size = overlay.fan.FanBitmap().size();
    const int x = rect.x() + int((p.X / 256.0 + 0.5) * rect.width() / size.width());
    const int y = rect.y() + int((p.Y / 256.0 + 0.5) * rect.height() / size.height());
    int best = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) best = std::max(best, qRed(layer.pixel(x + dx, y + dy)));
    return best;
  }
  int PingNumber() const {
    int ping = 0;
    while (ping < 256 && uint8_t(ping * 7) != overlay.rows[0][0]) ++ping;
    return ping;
  }
};

TEST_F(MultibeamEndToEnd, EmulatorPingsDrawTheFanAndComeBackAfterARestart) {
  StartEmulator();
  StartProgram();
  ASSERT_TRUE(WaitForPing(20000)) << "pings sent " << sim->Stats().Pings << ", commands " << sim->Stats().Commands;
  EXPECT_TRUE(head->IsMultibeamHead());
  EXPECT_EQ(head->TalmiraSonarId(), 7);
  overlay.fan.DrawFanLayer(layer, QRect(0, 0, 400, 230));
  // The line carrying the last-line flag ends the ping and is not shown.
  ASSERT_EQ(overlay.fan.FanBitmap().height(), 299);
  // Rows byte for byte as the emulator sends them (ping p, line r, beam k:
  // 7p + r + k); the ping's own number from its first sample.
  int ping = PingNumber();
  for (int r : {0, 150, 298})
    for (int k : {0, 100, 255})
      ASSERT_EQ(overlay.rows[size_t(r)][size_t(k)],
                multibeamsim::Emulator::Sample(uint8_t(ping), uint16_t(r), uint16_t(k), false))
          << r << " " << k;
  // The fan at key places: sample k of line r at its beam's place, k + 1,
  // in its grey (neighbours differ by a grey step or two).
  for (auto [r, k] : {std::pair{150, 40}, {250, 100}, {50, 128}, {280, 10}}) {
    const int want = multibeamsim::Emulator::Sample(uint8_t(ping), uint16_t(r), uint16_t(k), false);
    // Sparse far splats let some background through; near the apex the
    // samples of a few beams and lines on (a grey step each) share the
    // pixels looked at.
    const int got = Brightest(r, k + 1);
    EXPECT_GE(got, want * 8 / 10 - 3) << r << " " << k << " want " << want;
    EXPECT_LE(got, want + 5) << r << " " << k << " want " << want;
  }

  // The plan for the live view is worked out meanwhile; the next pings are
  // composed straight into the layer, their samples at the same places.
  ASSERT_EQ(overlay.fan.LastDrawnBy(), TMultibeamFan::TDrawnBy::Points);
  overlay.fan.WaitForPlan();
  ASSERT_TRUE(WaitForPing(20000));
  const QRect rect(0, 0, 400, 230);
  layer.fill(Qt::red);
  overlay.fan.DrawFanLayer(layer, rect);
  ASSERT_EQ(overlay.fan.LastDrawnBy(), TMultibeamFan::TDrawnBy::Composite);
  ping = PingNumber();
  for (auto [r, k] : {std::pair{150, 40}, {250, 100}, {280, 10}, {200, 200}}) {
    const int want = multibeamsim::Emulator::Sample(uint8_t(ping), uint16_t(r), uint16_t(k), false);
    const int got = BrightestInLayer(r, k + 1, rect);
    EXPECT_GE(got, want * 8 / 10 - 3) << r << " " << k << " want " << want;
    EXPECT_LE(got, want + 3) << r << " " << k << " want " << want;
  }
  EXPECT_EQ(layer.pixel(399, 239), qRgb(0, 0, 0)); // around the rectangle: the background

  // The sonar goes silent and comes back: the link recovers and the pings
  // reach the fan again.
  sim->Stop();
  sim.reset();
  for (int i = 0; i < 100; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(20);
  }
  overlay.fan.DrawFanLayer(layer, QRect(0, 0, 400, 230));
  const int before = overlay.pings;
  StartEmulator();
  EXPECT_TRUE(WaitForPing(20000)) << "pings sent " << sim->Stats().Pings << ", commands " << sim->Stats().Commands;
  EXPECT_GT(overlay.pings, before);
}

} // namespace

namespace {

// Two multibeam sonars (7 on 127.0.0.2, 8 on 127.0.0.3) with a head node
// each (100 and 101), as the two-sonar application runs them.
struct TwoMultibeamSonars : MultibeamProgram {
  std::unique_ptr<TConSonar> heads[2];
  std::unique_ptr<multibeamsim::Emulator> sims[2];

  TwoMultibeamSonars() {
    // The nodes tick once a second, as in the program: the silence watch
    // must not stand in for the period.
    ticks.SetInterval(1000);
    const std::vector<uint16_t> ports = UseFreeNetworkPorts(settings.reg);
    for (int i = 0; i < 2; ++i) {
      SonarAddressOfNode(settings.reg, TNodes(kMultibeamNode + i), uint8_t(2 + i));
      const std::string key = "Talmira Sonar " + std::to_string(kMultibeamNode + i);
      sonar_test::WriteSonarSettings(settings.reg, key);
      settings.reg.WriteInteger(key, "Node", kMultibeamNode + i);

      sims[i] = std::make_unique<multibeamsim::Emulator>(EmulatorAt(uint16_t(7 + i), uint8_t(2 + i), ports, 100));
    }
  }
  ~TwoMultibeamSonars() override {
    for (auto &h : heads) h.reset();
    group.reset();
    for (auto &s : sims)
      if (s) s->Stop();
  }
  void Run(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      for (auto &h : heads) h->FlushPending();
      QThread::msleep(5);
    }
  }
  void Start() {
    for (auto &s : sims) ASSERT_TRUE(s->Start());
    group = std::make_unique<TConQelGroup>(nullptr, &exchange, &settings.reg, &ticks, nullptr, &links);
    group->SetActive(true);
    for (int i = 0; i < 2; ++i) {
      heads[i] = std::make_unique<TConSonar>();
      heads[i]->SetRegCtrl(&settings.reg);
      heads[i]->SetKey("Talmira Sonar " + std::to_string(kMultibeamNode + i));
      heads[i]->SetConnection(&exchange);
      heads[i]->SetTimerList(&ticks);
      heads[i]->SetActive(true);
    }
  }
  // The period chosen in a head's setup pop-up: that head hands its record
  // over and every head takes the selection as the one shown.
  void Choose(int head, uint8_t code) {
    TTalmiraParamRec rec = heads[head]->TalmiraParams();
    rec.SetByte(talmiraparam::InterPing, code);
    heads[head]->SetTalmiraParams(rec);
    globals.SetTalmiraInterPingPeriod(code);
  }
  // The ping configurations each sonar takes in the next ms.
  std::array<uint64_t, 2> PingConfigsDuring(int ms) {
    const uint64_t a = sims[0]->Stats().PingConfigs, b = sims[1]->Stats().PingConfigs;
    Run(ms);
    return {sims[0]->Stats().PingConfigs - a, sims[1]->Stats().PingConfigs - b};
  }
};

// A period of one second chosen in sonar 8's window slows both sonars; Max
// Rate chosen afterwards in sonar 7's window (which shows the one second
// too) speeds both up again.
TEST_F(TwoMultibeamSonars, ThePeriodChosenLastIsTheRateBothSonarsSee) {
  Start();
  for (int i = 0; i < 400 && !(sims[0]->Stats().Pings > 3 && sims[1]->Stats().Pings > 3); ++i) Run(50);
  ASSERT_GT(sims[0]->Stats().Pings, 3u);
  ASSERT_GT(sims[1]->Stats().Pings, 3u);
  Choose(0, 0);
  Choose(1, 0);
  Run(500);

  Choose(1, 4);
  Run(2500); // a ping in flight at the old rate finishes
  const auto slow = PingConfigsDuring(5000);
  SCOPED_TRACE("at 1 s: " + std::to_string(slow[0]) + " and " + std::to_string(slow[1]));
  EXPECT_LE(slow[0], 6u);
  EXPECT_LE(slow[1], 6u);
  EXPECT_GE(slow[0], 1u);
  EXPECT_GE(slow[1], 1u);
  EXPECT_EQ(heads[0]->TalmiraParams().Byte(talmiraparam::InterPing), 4) << "the other window shows the choice";

  Choose(0, 0);
  Run(1000);
  const auto fast = PingConfigsDuring(5000);
  SCOPED_TRACE("at Max Rate: " + std::to_string(fast[0]) + " and " + std::to_string(fast[1]));
  EXPECT_GE(fast[0], 10u);
  EXPECT_GE(fast[1], 10u);
}

} // namespace
