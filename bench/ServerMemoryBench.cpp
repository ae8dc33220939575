// What the exchange server holds for peers that misbehave, with its limits
// as the settings give them by default:
// - a peer that sends class queries and never reads the answers: the
//   server's write backlog at its peak, the process's resident memory
//   growth, and whether the peer was dropped;
// - many peers that connect and stay silent: resident memory per
//   connection.
// Run by hand from an optimised build; the figures are in the counters.

#include "core/exchange/ConExchange.h"
#include "core/remote/ConExchangeServerSocket.h"
#include "core/settings/RegistryCtrl.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Resident memory of this process in bytes.
double ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// A plain loopback connection that reads nothing; writes never block.
int ConnectRaw(int port, int receiveBuffer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A server of an idle exchange on a free port, its limits from a settings
// store the benchmark fills.
struct Server {
  TRegistryCtrl store;
  TConExchange x;
  std::unique_ptr<TConExchangeServerSocket> socket;

  explicit Server(int maxConnections = 0) {
    store.SetRegistry(platform::Registry::OpenMemory());
    store.SetRegPath("\\SOFTWARE\\Bench");
    if (maxConnections > 0) {
      // Every connection comes from this one host.
      store.WriteInteger("System", "ExchangeMaxConnections", maxConnections);
      store.WriteInteger("System", "ExchangeMaxConnectionsPerHost", maxConnections);
    }
    x.SetRegCtrl(&store);
    socket = std::make_unique<TConExchangeServerSocket>(&x, nullptr);
    socket->SetPort(0);
    socket->Open();
  }
};

void BM_ServerPeerThatNeverReads(benchmark::State &state) {
  constexpr size_t kSendCap = size_t(512) << 20; // give up on a server that never drops the peer
  for (auto _ : state) {
    Server server;
    const int fd = ConnectRaw(server.socket->ListeningPort(), 4096);
    while (fd >= 0 && server.socket->ActiveConnections() == 0) QCoreApplication::processEvents();
    if (fd < 0) {
      state.SkipWithError("cannot connect");
      return;
    }
    const TConControlRec rec = MakeControlRec(9, concmd::QueryClass);
    std::string batch;
    for (int i = 0; i < 2000; ++i) batch += "#0017" + std::string(rec.begin(), rec.end());
    const double before = ResidentBytes();
    double peakResident = before;
    qint64 peakBacklog = 0;
    size_t sent = 0, at = 0;
    for (unsigned loops = 1; server.socket->ActiveConnections() > 0 && sent < kSendCap; ++loops) {
      const ssize_t n = ::send(fd, batch.data() + at, batch.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
      if (n > 0) {
        sent += size_t(n);
        at = (at + size_t(n)) % batch.size();
      }
      QCoreApplication::processEvents();
      if (QTcpSocket *s = server.socket->Connection(0)) peakBacklog = std::max(peakBacklog, s->bytesToWrite());
      if (loops % 64 == 0) peakResident = std::max(peakResident, ResidentBytes());
    }
    peakResident = std::max(peakResident, ResidentBytes());
    const bool dropped = server.socket->ActiveConnections() == 0;
    ::close(fd);
    state.counters["peak_backlog_MB"] = double(peakBacklog) / double(1 << 20);
    state.counters["rss_growth_MB"] = (peakResident - before) / double(1 << 20);
    state.counters["queries_sent_MB"] = double(sent) / double(1 << 20);
    state.counters["dropped"] = dropped ? 1 : 0;
  }
}
BENCHMARK(BM_ServerPeerThatNeverReads)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ServerIdleConnections(benchmark::State &state) {
  const int count = int(state.range(0));
  for (auto _ : state) {
    Server server(count);
    const double before = ResidentBytes();
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
      const int fd = ConnectRaw(server.socket->ListeningPort(), 0);
      if (fd < 0) break;
      fds.push_back(fd);
      QCoreApplication::processEvents();
    }
    for (int spins = 0; spins < 100000 && server.socket->ActiveConnections() < int(fds.size()); ++spins)
      QCoreApplication::processEvents();
    const double after = ResidentBytes();
    state.counters["connections"] = server.socket->ActiveConnections();
    state.counters["rss_KB_per_connection"] = (after - before) / 1024.0 / std::max<double>(1, double(fds.size()));
    for (int fd : fds) ::close(fd);
    for (int spins = 0; spins < 100000 && server.socket->ActiveConnections() > 0; ++spins)
      QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_ServerIdleConnections)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
