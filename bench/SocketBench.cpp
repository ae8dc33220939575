// Node messages per second through a loopback TCP connection: a client
// component sends data frames, a server component cuts them out of its
// ring and delivers them from the queued call, all on one thread as in
// the program.

#include "core/BasicClientSocket.h"
#include "core/BasicServerSocket.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "drosna_bench";
  static char *argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

class CountingServer : public TBasicServerSocket {
public:
  uint64_t received = 0;

protected:
  void DataReceived(TSocketPacketProcessor *, TConMsg &) override { ++received; }
};

template <typename Pred> bool Spin(Pred pred) {
  for (int i = 0; i < 50000000 && !pred(); ++i) QCoreApplication::processEvents();
  return pred();
}

void BM_SocketNodeMessages(benchmark::State &state) {
  EnsureApplication();
  const size_t size = size_t(state.range(0));
  constexpr int kBatch = 1000;
  CountingServer server;
  server.SetPort(0);
  if (!server.Open()) {
    state.SkipWithError("cannot listen");
    return;
  }
  TBasicClientSocket client;
  client.SetHost("127.0.0.1");
  client.SetPort(server.ListeningPort());
  client.SetActive(true);
  if (!Spin([&] { return client.Processor() != nullptr && server.ActiveConnections() == 1; })) {
    state.SkipWithError("cannot connect");
    return;
  }
  TConMsg msg(size);
  InitMsg(9, msg, uint16_t(size));
  InitMsgType(9, msg, mtHeadData);
  for (auto _ : state) {
    const uint64_t target = server.received + kBatch;
    for (int i = 0; i < kBatch; ++i) client.Processor()->SendData(msg);
    if (!Spin([&] { return server.received >= target; })) {
      state.SkipWithError("messages lost");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * int64_t(size + kFrameHdrLen));
  client.SetActive(false);
}
BENCHMARK(BM_SocketNodeMessages)->Arg(64)->Arg(1500)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
