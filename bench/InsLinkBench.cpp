// The INS link taking one large read (a TCP peer that outran the program):
// every line cut out and forwarded to the INS node's address, the event
// loop turning between batches as in the program. Short lines (one
// character and the line feed) and whole 244-byte frames; the time should
// grow with the read's size, not with its square. The longest turn of the
// event loop meanwhile is how long the program's servers may wait for the
// main thread while an INS floods its link: at most 100 ms is the goal.

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "ins/ConSolvaneComms.h"
#include "ins/SolvaneDefs.h"
#include "ins/SolvaneFrame.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

class InsLineCounter : public TConNode {
public:
  explicit InsLineCounter(TBasicConExchange *x) {
    SetNode(120);
    SetPriority(1);
    SetEnabled(true);
    SetConnection(x);
    SetActive(true);
  }
  ~InsLineCounter() override { SetActive(false); }
  void Write(const TConMsg &msg) override {
    if (msg.Type() == mtSolvaneData || msg.Type() == mtSolvaneMsgFlag) ++lines;
  }
  uint64_t lines = 0;
};

// One read of `bytes` bytes made of `line` repeated, through the link.
void RunInsRead(benchmark::State &state, const std::string &line) {
  TConGlobals globals;
  TBasicConExchange x;
  x.SetActive(true);
  InsLineCounter counter(&x);
  TConSolvaneComms link;
  link.SetConnection(&x);
  TConMsg online(kMsgHdrLen); // an empty frame of the node takes the link online
  online.SetType(mtSolvaneCmd);
  link.Write(online);
  const size_t count = size_t(state.range(0)) * 1024 / line.size();
  std::string read;
  read.reserve(count * line.size());
  for (size_t i = 0; i < count; ++i) read += line;
  // Handed over as the connection reads it: a chunk at a time, the next
  // once the link has taken the lines of the last (more than the link
  // holds at once would be dropped, not timed).
  const size_t chunk = size_t(TInsTcpTransport::kReadChunk);
  double longestTurnMs = 0;
  // A read is taken in a turn of its own in the program, as here.
  const auto turn = [&](const std::function<void()> &work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    longestTurnMs = std::max(longestTurnMs,
                             std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  };
  for (auto _ : state) {
    const uint64_t target = counter.lines + count;
    for (size_t at = 0; at < read.size(); at += chunk) {
      const std::string bytes = read.substr(at, chunk);
      turn([&] { link.Tcp().OnBytes(bytes); });
      while (link.Backlog() > 0 && link.Tcp().Held()) turn([] { QCoreApplication::processEvents(); });
    }
    while (counter.lines < target) turn([] { QCoreApplication::processEvents(); });
  }
  state.counters["longest_turn_ms"] = longestTurnMs;
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(read.size()));
}

void BM_InsLinkShortLines(benchmark::State &state) { RunInsRead(state, "x\n"); }

void BM_InsLinkFrames(benchmark::State &state) {
  const std::vector<uint8_t> payload(233, 0x40); // 244 bytes with its line feed
  RunInsRead(state, solvane::BuildFrameBytes(solvane::msgNavSoln, 0, 16, 0, ByteSpan(payload)));
}

} // namespace

// Sizes in KiB: 64 KiB to 4 MiB.
BENCHMARK(BM_InsLinkShortLines)->RangeMultiplier(4)->Range(64, 4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsLinkFrames)->RangeMultiplier(4)->Range(64, 4096)->Unit(benchmark::kMillisecond);
