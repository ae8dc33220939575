// The application command server: Get commands answered a second over a
// real loopback connection (client and server in this process, the client
// keeping 64 commands in flight), and the pushes of one value to 8 clients.

#include "core/remote/AppCommsServerSocket.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Puts a five-character header, # and the record's length in four hex digits, before the record:
// 11 bytes give #000B. The record must stay within 65535 bytes, as the buffer has no room for a
// fifth digit.
std::string Framed(const std::string &record) {
  char hdr[6];
  std::snprintf(hdr, sizeof hdr, "#%04X", unsigned(record.size()));
  return std::string(hdr, 5) + record;
}

// Client and server share this thread, so neither moves unless the event loop turns. The condition
// is tested again after the loop, so it must bear an extra call.
bool Pump(const std::function<bool()> &done) {
  for (int i = 0; i < 1000000 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

} // namespace

static void BM_AppCommandGetVOS(benchmark::State &state) {
  TAppCommsServerSocket server;
  server.SetPort(0);
  server.OnGetVOS = [] { return 1475.0; };
  if (!server.Open()) {
    state.SkipWithError("no port");
    return;
  }
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, quint16(server.ListeningPort()));
  client.waitForConnected(5000);
  // The client's connect can finish before the server has taken the connection, so the loop runs
  // until the server counts it.
  Pump([&] { return server.ActiveConnections() == 1; });
  constexpr int kBatch = 64;
  std::string batch;
  for (int i = 0; i < kBatch; ++i) batch += Framed(AppCmdNone(3));
  // Each reply is counted as a 5-byte header and an 11-byte record, so a batch is complete at 64 *
  // 16 = 1024 bytes.
  const size_t replyBytes = size_t(kBatch) * (5 + 11);
  int64_t commands = 0;
  for (auto _ : state) {
    client.write(batch.data(), qint64(batch.size()));
    size_t got = 0;
    Pump([&] {
      // TCP may split or join replies, so bytes are summed, not messages.
      got += size_t(client.readAll().size());
      return got >= replyBytes;
    });
    commands += kBatch;
  }
  state.counters["commands/s"] = benchmark::Counter(double(commands), benchmark::Counter::kIsRate);
}
// The rate is taken over wall-clock time, which includes waits on the sockets.
BENCHMARK(BM_AppCommandGetVOS)->UseRealTime();

static void BM_AppCommandPushTo8Clients(benchmark::State &state) {
  TAppCommsServerSocket server;
  server.SetPort(0);
  if (!server.Open()) {
    state.SkipWithError("no port");
    return;
  }
  std::vector<std::unique_ptr<QTcpSocket>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<QTcpSocket>());
    clients.back()->connectToHost(QHostAddress::LocalHost, quint16(server.ListeningPort()));
    clients.back()->waitForConnected(5000);
  }
  Pump([&] { return server.ActiveConnections() == 8; });
  const std::string record = AppCmdDouble(appcmd::VOS, 1500);
  int64_t pushes = 0;
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) server.Broadcast(record);
    size_t got = 0;
    Pump([&] {
      for (auto &c : clients) got += size_t(c->readAll().size());
      return got >= size_t(8 * 64 * (5 + record.size()));
    });
    // Counts broadcasts, not deliveries: 64 pushes here mean 512 records received over the 8
    // clients.
    pushes += 64;
  }
  state.counters["pushes/s"] = benchmark::Counter(double(pushes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AppCommandPushTo8Clients)->UseRealTime();
