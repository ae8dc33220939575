// Delivery through the exchange: the hot path of every message.
#include "core/exchange/ConExchange.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

class CountingNode : public TConNode {
public:
  CountingNode(TBasicConExchange *x, TNodes nd, TPriority pri) {
    SetConnection(x);
    SetNode(nd);
    SetPriority(pri);
    SetEnabled(true);
    SetActive(true);
  }
  ~CountingNode() override { SetActive(false); }
  void Write(const TConMsg &msg) override {
    ++count;
    benchmark::DoNotOptimize(msg.Data());
  }
  int64_t count = 0;
};

TConMsg BenchMsg() {
  TConMsg m(64);
  m.SetType(mtHeadData);
  m.SetSrc(10);
  m.SetSeq(kSeqLast);
  return m;
}

} // namespace

// A head's data reaching the two nodes of its address (sender nil, as a
// replayed record or a link delivers it).
static void BM_SendTwoNodes(benchmark::State &state) {
  TBasicConExchange x;
  CountingNode a(&x, 10, 128), b(&x, 10, 0);
  const TConMsg msg = BenchMsg();
  for (auto _ : state) x.Send(nullptr, 10, msg, false);
  state.SetItemsProcessed(a.count + b.count);
  state.counters["deliveries/s"] = benchmark::Counter(double(a.count + b.count), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SendTwoNodes);

// A broadcast to address 0 with 20 addresses registered, one node each.
static void BM_SendFanOut20(benchmark::State &state) {
  TBasicConExchange x;
  std::vector<std::unique_ptr<CountingNode>> nodes;
  for (int i = 0; i < 20; ++i) nodes.push_back(std::make_unique<CountingNode>(&x, TNodes(1 + i * 12), 1));
  const TConMsg msg = BenchMsg();
  for (auto _ : state) x.Send(nullptr, 0, msg, false);
  int64_t total = 0;
  for (auto &n : nodes) total += n->count;
  state.SetItemsProcessed(total);
  state.counters["deliveries/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SendFanOut20);
