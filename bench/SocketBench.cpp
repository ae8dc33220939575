// Node messages per second through a loopback TCP connection: a client
// component sends data frames, a server component cuts them out of its
// ring and delivers them from the queued call, all on one thread as in
// the program.

#include "core/remote/BasicClientSocket.h"
#include "core/remote/BasicServerSocket.h"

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

// The same through the exchanges: a node relayed from one exchange to
// another sends to the links; its client node frames the message, the
// other exchange's server hands it to the peer, and the peer sends it to
// the node registered at the message's source address there.

#include "core/exchange/ConExchange.h"
#include "core/remote/ConExchangeServerSocket.h"
#include "core/remote/SocketExchangePeers.h"

namespace {

class CountingNode : public TConNode {
public:
  CountingNode(TNodes nd, TPriority pri, TBasicConExchange *x) {
    SetNode(nd);
    SetPriority(pri);
    SetEnabled(true);
    SetConnection(x);
  }
  void Write(const TConMsg &) override { ++received; }
  uint64_t received = 0;
};

void BM_RelayedNodeMessages(benchmark::State &state) {
  EnsureApplication();
  const size_t size = size_t(state.range(0));
  constexpr int kBatch = 1000;
  TSocketExchangePeers peers;
  TConExchange nearX, farX;
  nearX.SetPeerFactory(&peers);
  farX.SetPeerFactory(&peers);
  nearX.SetServerPort(0);
  nearX.SetActive(true);
  if (!nearX.ServerSocket() || nearX.ServerSocket()->ServerPort() == 0) {
    state.SkipWithError("cannot listen");
    return;
  }
  farX.SetAllowRemoteConnects(false);
  farX.SetRemotePort(nearX.ServerSocket()->ServerPort());
  farX.SetActive(true);
  CountingNode listener(10, 0, &nearX);
  listener.SetActive(true);
  CountingNode far(10, 200, &farX);
  far.SetIP_Addr("127.0.0.1");
  far.SetForceRemote(true);
  far.SetActive(true);
  if (!Spin([&] { return far.IsMaster(); })) {
    state.SkipWithError("cannot attach");
    return;
  }
  TBasicConExchange *relay = far.Connection();
  TConMsg msg(size);
  InitMsg(10, msg, uint16_t(size));
  InitMsgType(10, msg, mtHeadCommand);
  msg.SetSrc(10);
  for (auto _ : state) {
    const uint64_t target = listener.received + kBatch;
    for (int i = 0; i < kBatch; ++i) relay->Send(&far, 255, msg, false);
    if (!Spin([&] { return listener.received >= target; })) {
      state.SkipWithError("messages lost");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * int64_t(size + kFrameHdrLen));
  far.SetActive(false);
  listener.SetActive(false);
}
BENCHMARK(BM_RelayedNodeMessages)->Arg(64)->Arg(1500)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
