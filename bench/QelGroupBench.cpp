// The road of a frame from a serial interface-card line to its head node:
// a pseudo-terminal, the serial port, the V4 decoder, the card link, its
// link exchange, the link group, the main exchange and the head node.
//
// Throughput is given in frames per second and as a multiple of what a
// 115,200-baud line can carry (11,520 bytes/s over 8N1); the goal is 50x.
// Latency: one frame at a time through the pseudo-terminal (kernel and event
// loop included), and what the program itself adds once the bytes are read.

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "heads/node/ConHead.h"
#include "links/ComPortMap.h"
#include "links/ConQelCom.h"
#include "links/ConQelGroup.h"
#include "platform/Registry.h"
#include "tools/headsim/Pty.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr uint32_t kPort = 41;
constexpr double kLineBytesPerSecond = 115200.0 / 10.0;

TConMsg HeadData(size_t bodyLen) {
  TConMsg m(kMsgHdrLen + bodyLen);
  m.SetSrc(2);
  m.SetDest(nodes::Link);
  m.SetType(mtHeadData);
  m.SetSeq(kSeqLast);
  m.SetNode(2);
  for (size_t i = kMsgHdrLen; i < m.Size(); ++i) m[i] = uint8_t(i * 7);
  return m;
}

// A card line on a pseudo-terminal with a configured head node at 2.
struct Rig {
  TConGlobals globals;
  headsim::Pty pty;
  TRegistryCtrl reg;
  TBasicConExchange main;
  std::unique_ptr<TConQelGroup> group;
  TConHead head;
  int64_t lines = 0;

  Rig() {
    TComPortMap::Instance().SetPath(kPort, pty.SlavePath());
    reg.SetRegistry(platform::Registry::OpenMemory());
    reg.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
    reg.WriteByte("Comms\\Bench", "ComDevice", 1);
    reg.WriteBool("Comms\\Bench", "Enabled", true);
    reg.WriteInteger("Comms\\Bench", "Port", int32_t(kPort));
    reg.WriteBool("Comms\\Bench", "ComUseEventChar", true);
    group = std::make_unique<TConQelGroup>(nullptr, &main, &reg, nullptr, nullptr);
    group->SetActive(true);
    head.SetNode(2);
    head.SetPriority(1);
    head.SetConnection(&main);
    head.SetAutoGetData(false);
    head.SetActive(true);
    head.ConfigValid = true;
    head.OnData = [this](TConHead *, TNodes, const TConMsg &) { ++lines; };
    Drain();
  }
  ~Rig() {
    head.SetActive(false);
    group.reset();
    TComPortMap::Instance().SetPath(kPort, "");
  }
  TConQelCom *Link() { return group->QelComs().at(0); }
  // Whatever the program wrote to the line is read and dropped.
  void Drain() {
    QCoreApplication::processEvents();
    pty.ReadAvailable();
  }
  // Writes the stream as fast as the line takes it until `frames` lines
  // have reached the head.
  void Pump(const std::string &stream, int64_t frames) {
    const int64_t until = lines + frames;
    size_t at = 0;
    while (lines < until) {
      if (at < stream.size()) {
        const long n = pty.WriteSome(std::string_view(stream).substr(at));
        if (n > 0) at += size_t(n);
      }
      QCoreApplication::processEvents(at < stream.size() ? QEventLoop::AllEvents : QEventLoop::WaitForMoreEvents);
    }
  }
};

void BM_CardLineToHeadNode(benchmark::State &state) {
  Rig rig;
  const std::string frame = EncodeV4Frame(HeadData(size_t(state.range(0))), true);
  constexpr int kBatch = 500;
  std::string stream;
  for (int i = 0; i < kBatch; ++i) stream += frame;
  for (auto _ : state) rig.Pump(stream, kBatch);
  const double frames = double(state.iterations()) * kBatch;
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["lineFrames/s"] = kLineBytesPerSecond / double(frame.size());
  state.SetBytesProcessed(int64_t(frames) * int64_t(frame.size()));
  state.SetItemsProcessed(int64_t(frames));
}
// Alive-sized, a short sonar line, a long line.
BENCHMARK(BM_CardLineToHeadNode)->Arg(8)->Arg(300)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame at a time: written to the terminal, received by the head node.
void BM_CardLineFrameLatency(benchmark::State &state) {
  Rig rig;
  const std::string frame = EncodeV4Frame(HeadData(size_t(state.range(0))), true);
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    rig.Pump(frame, 1);
    state.SetIterationTime(double(t.nsecsElapsed()) * 1e-9);
  }
}
BENCHMARK(BM_CardLineFrameLatency)->Arg(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What the program adds per frame once the port has read the bytes: the
// decoder, the card link, both exchanges, the group and the head node.
void BM_CardLineAddedPerFrame(benchmark::State &state) {
  Rig rig;
  const std::string frame = EncodeV4Frame(HeadData(size_t(state.range(0))), true);
  TV4Decoder &dec = rig.Link()->Codec().Decoder();
  for (auto _ : state) dec.RxData(frame, 0);
  if (rig.lines != int64_t(state.iterations())) state.SkipWithError("frames lost");
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CardLineAddedPerFrame)->Arg(8)->Arg(300)->Arg(2000);

} // namespace
