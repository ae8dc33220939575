// The main road of a scanning sonar's picture: frame bytes from a serial
// interface-card line through the V4 decoder, the card link, the link
// group, the main exchange and the head node into the sonar window, whose
// plot paints the line. Lines a second (a line of 496 8-bit samples, 16
// steps wide, painted at once) on plots of 300 and 600 pixels radius, and
// the latency of one line written to the pseudo-terminal until its picture
// is painted.

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "links/ComPortMap.h"
#include "links/ConQelCom.h"
#include "links/ConQelGroup.h"
#include "logging/SonarProcessor.h"
#include "platform/Registry.h"
#include "sonar/node/ConSonar.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/window/SonarForm.h"
#include "tools/headsim/Pty.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr uint32_t kPort = 42;
constexpr TNodes kSonar = 2;
constexpr int kBins = 496;
constexpr int kSteps = 16;

void Put16(TConMsg &m, size_t at, int v) {
  m[at] = uint8_t(v);
  m[at + 1] = uint8_t(v >> 8);
}

// A scan line of a digital head: 10 m, 8-bit samples, a target ring.
TConMsg ScanLine(int bearing) {
  TConMsg m(reply::Samples + kBins);
  m.SetSrc(kSonar);
  m.SetDest(nodes::Link);
  m.SetType(mtHeadData);
  m.SetSeq(kSeqLast);
  m.SetNode(kSonar);
  Put16(m, reply::BodyLen, int(m.Size() - kMsgHdrLen));
  m[reply::HeadType] = 17;
  Put16(m, reply::Controls, 0x2301);
  Put16(m, reply::Range, 100);
  m[reply::AdSpan] = 255;
  m[reply::AdLow] = 0;
  Put16(m, 35, 42);
  Put16(m, reply::LeftLim, 0);
  Put16(m, reply::RightLim, 6399);
  m[reply::Steps] = kSteps;
  Put16(m, reply::Bearing, bearing);
  Put16(m, reply::DataBytes, kBins);
  for (int i = 0; i < kBins; ++i) m[reply::Samples + size_t(i)] = uint8_t(i % 100 < 5 ? 200 : 10 + (i + bearing) % 40);
  return m;
}

// A card line on a pseudo-terminal and a sonar window whose node is the
// head at 2.
struct Rig {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  headsim::Pty pty;
  TRegistryCtrl reg;
  TConExchange main;
  std::unique_ptr<TConQelGroup> group;
  std::unique_ptr<TbaSonarForm> form;
  int64_t painted = 0;

  explicit Rig(int radius) {
    globals.SetVOS(1500);
    TComPortMap::Instance().SetPath(kPort, pty.SlavePath());
    reg.SetRegistry(platform::Registry::OpenMemory());
    reg.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
    reg.WriteByte("Comms\\Bench", "ComDevice", 1);
    reg.WriteBool("Comms\\Bench", "Enabled", true);
    reg.WriteInteger("Comms\\Bench", "Port", int32_t(kPort));
    reg.WriteBool("Comms\\Bench", "ComUseEventChar", true);
    reg.WriteString("Apps\\Bench\\Sonar", "Head", "Sonar 2");
    reg.WriteInteger("Heads\\Sonar 2", "Node", kSonar);
    reg.WriteInteger("Heads\\Sonar 2", "Priority", 1);
    main.SetAllowRemoteConnects(false);
    main.SetActive(true);
    group = std::make_unique<TConQelGroup>(nullptr, &main, &reg, nullptr, nullptr);
    group->SetActive(true);
    TSonarFormContext c;
    c.Connection = &main;
    c.Globals = &globals;
    TAppFormArgs args;
    args.name = "Sonar";
    args.regPath = "Apps\\Bench\\Sonar";
    args.settings = &reg;
    form = std::make_unique<TbaSonarForm>(args, c);
    form->resize(2 * radius + 2, 2 * radius + 2);
    form->show();
    TConSonar &node = *form->SonClient();
    node.SetAutoGetData(false);
    node.ConfigValid = true;
    form->SonPlotter()->OnPeak = [this](TSonPlot *, int, int) { ++painted; };
    Drain();
  }
  ~Rig() {
    form.reset();
    group.reset();
    TComPortMap::Instance().SetPath(kPort, "");
  }
  TConQelCom *Link() { return group->QelComs().at(0); }
  void Drain() {
    QCoreApplication::processEvents();
    pty.ReadAvailable();
  }
};

// The frames of one turn of the head, 400 lines.
std::vector<std::string> Turn() {
  std::vector<std::string> frames;
  for (int b = 0; b < 6400; b += kSteps) frames.push_back(EncodeV4Frame(ScanLine(b), true));
  return frames;
}

// What the program does per line once the port has read its bytes.
void BM_SonarWindowLines(benchmark::State &state) {
  Rig rig(int(state.range(0)));
  const std::vector<std::string> frames = Turn();
  TV4Decoder &dec = rig.Link()->Codec().Decoder();
  size_t i = 0;
  for (auto _ : state) {
    dec.RxData(frames[i], 0);
    if (++i == frames.size()) i = 0;
  }
  if (rig.painted != int64_t(state.iterations())) state.SkipWithError("lines lost");
  state.counters["lines/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SonarWindowLines)->Arg(300)->Arg(600)->Unit(benchmark::kMicrosecond);

// One line written to the terminal until its picture is painted (kernel
// and event loop included).
void BM_SonarWindowLineLatency(benchmark::State &state) {
  Rig rig(int(state.range(0)));
  const std::vector<std::string> frames = Turn();
  size_t i = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    const int64_t until = rig.painted + 1;
    const std::string &f = frames[i];
    size_t at = 0;
    while (rig.painted < until) {
      if (at < f.size()) {
        const long n = rig.pty.WriteSome(std::string_view(f).substr(at));
        if (n > 0) at += size_t(n);
      }
      QCoreApplication::processEvents(at < f.size() ? QEventLoop::AllEvents : QEventLoop::WaitForMoreEvents);
    }
    state.SetIterationTime(double(t.nsecsElapsed()) * 1e-9);
    if (++i == frames.size()) i = 0;
  }
}
BENCHMARK(BM_SonarWindowLineLatency)->Arg(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
