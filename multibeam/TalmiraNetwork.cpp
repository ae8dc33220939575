/*
 * Runs the library's network side: the sockets, the worker threads, the device lists and the calls
 * to the host's handlers. Receive workers pass datagrams to the handlers and to the devices whose
 * id matches, poll workers drive the devices' periodic work, and sends choose their socket by the
 * destination address. Start and Stop exclude each other through LifecycleLock_; Stop asks the
 * devices to close before it joins the workers, and closes the sockets after both have ended. A
 * library thread must not wait for itself, so Start, Stop and SetPorts refuse there and devices
 * released there are deleted by a separate thread.
 */
#include "multibeam/TalmiraNetwork.h"

#include "multibeam/Kolt.h"
#include "multibeam/Protocol.h"
#include "multibeam/QynHub.h"
#include "multibeam/QynSonar.h"
#include "multibeam/SurveyNetwork.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

using namespace talmira;

namespace {

// The network whose worker runs on this thread, if any.
thread_local const CTalmiraNetwork *tlsWorkerOf = nullptr;

// Receive threads the host wants at real-time priority: the lowest
// real-time level, which the process may be refused.
void RaisePriority() {
  sched_param p{};
  p.sched_priority = sched_get_priority_min(SCHED_FIFO);
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
}

using ListLock = std::unique_lock<TimedRecursiveMutex>;

// Waits at most kListWait, so the lock returned may not be held: callers that touch guarded data
// must check owns_lock first.
ListLock TakeList(TimedRecursiveMutex &m) {
  ListLock lock(m, std::defer_lock);
  (void)lock.try_lock_for(kListWait);
  return lock;
}

} // namespace

void CTalmiraNetwork::Socket::Close() {
  // The exchange makes Fd read kNoSocket before the descriptor is closed, and when two threads
  // close at once only one of them gets the descriptor.
  int fd = Fd.exchange(kNoSocket);
  CloseSocket(fd);
}

CTalmiraNetwork::CTalmiraNetwork() {
  // Non-blocking, so that the loops in Start and Stop that empty it end once nothing is left to
  // read.
  WakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  for (auto &s : HubSequences_) s.store(1);
}

CTalmiraNetwork::~CTalmiraNetwork() {
  Stop();
  WaitForDisposals();
  // Closed last, because the workers poll it until Stop has joined them.
  if (WakeFd_ >= 0) close(WakeFd_);
}

bool CTalmiraNetwork::SetPorts(const Ports &ports) {
  // A handler may not wait for the lifecycle lock: Stop holds it while it
  // waits for the handler's thread.
  if (OnLibraryThread()) return false;
  std::lock_guard<std::mutex> life(LifecycleLock_);
  // The ports are fixed from the first attempt to open sockets, even one that failed, until the
  // next Stop.
  if (SocketsWanted_.load()) return false;
  std::lock_guard<std::mutex> lock(PortsLock_);
  Ports_ = ports;
  return true;
}

CTalmiraNetwork::Ports CTalmiraNetwork::GetPorts() const {
  std::lock_guard<std::mutex> lock(PortsLock_);
  return Ports_;
}

int CTalmiraNetwork::ModeFromText(const char *text) {
  // No text and unknown text both give kModeYub; the names must match exactly, including case.
  if (!text) return kModeYub;
  if (std::strcmp(text, "Yub") == 0) return kModeYub;
  if (std::strcmp(text, "Drosna") == 0) return kModeDrosna;
  if (std::strcmp(text, "DrosnaC") == 0) return kModeDrosnaC;
  if (std::strcmp(text, "Prod") == 0) return kModeProd;
  if (std::strcmp(text, "YubC") == 0) return kModeYubC;
  return kModeYub;
}

void CTalmiraNetwork::ResetCounters() {
  for (auto &c : Counters) c.store(0);
}

void CTalmiraNetwork::Log(const std::string &line) {
  syslog(LOG_NOTICE, "TalmiraComms: %s", line.c_str());
  std::lock_guard<std::mutex> lock(LogLock_);
  Log_.push_back(line);
  if (Log_.size() > 100) Log_.erase(Log_.begin());
}

std::vector<std::string> CTalmiraNetwork::RecentLog() const {
  std::lock_guard<std::mutex> lock(LogLock_);
  return Log_;
}

bool CTalmiraNetwork::OnLibraryThread() const { return tlsWorkerOf == this; }

// For threads other than the workers, which mark themselves in StartWorker. The mark is not taken
// back here, so it suits threads that belong to this network for good.
void CTalmiraNetwork::EnterLibraryThread() const { tlsWorkerOf = this; }

int CTalmiraNetwork::RunningWorkers() const {
  int n = 0;
  for (const auto &r : WorkerRunning_) n += r.load() ? 1 : 0;
  return n;
}

// --- start and stop ---------------------------------------------------------

bool CTalmiraNetwork::OpenSockets() {
  SocketsWanted_.store(true);
  const Ports ports = GetPorts();
  if (!SonarReceive_.Open()) SonarReceive_.Fd.store(OpenReceiveSocket(ports.SonarIn));
  if (SonarReceive_.Open() && !SonarSend_.Open()) {
    std::lock_guard<std::mutex> lock(SonarSendLock_);
    SonarSend_.Fd.store(OpenSendSocket(ports.SonarOut, 192, 168, 2));
  }
  if (SonarSend_.Open() && !HubReceive_.Open()) HubReceive_.Fd.store(OpenReceiveSocket(ports.HubIn));
  if (HubReceive_.Open() && !HubSend_.Open()) {
    std::lock_guard<std::mutex> lock(HubSendLock_);
    HubSend_.Fd.store(OpenSendSocket(ports.HubOut, 192, 168, 2));
  }
  const bool ok = SonarReceive_.Open() && SonarSend_.Open() && HubReceive_.Open() && HubSend_.Open();
  if (ok && !Loopback_.Open()) {
    // SendVia uses the loopback socket under either send lock, depending on its caller, so
    // replacing it takes both.
    std::scoped_lock lock(SonarSendLock_, HubSendLock_);
    Loopback_.Fd.store(OpenSendSocket(0, 127, 0, 0));
  }
  return ok;
}

// May be called again while running: it opens the sockets that are lacking and starts the workers
// that are not running. The result tells only whether the four main sockets are open; the poll
// workers and the address watch start either way.
bool CTalmiraNetwork::Start() {
  if (OnLibraryThread()) return false;
  std::lock_guard<std::mutex> life(LifecycleLock_);
  const bool ok = OpenSockets();
  if (RunningWorkers() == 0) {
    uint64_t drained;
    // A wake-up left over from a stop would make every poll return at once. It is emptied only
    // when no worker runs, since a running one might still need it.
    while (read(WakeFd_, &drained, sizeof drained) > 0) {
    }
  }
  {
    std::lock_guard<std::mutex> lock(SurveyLock_);
    if (!Survey_) Survey_ = std::make_unique<CSurveyNetwork>(*this);
  }
  // Sonars made before the start get their processing threads now; those
  // made while the network runs get theirs when they are made.
  Running_.store(true);
  {
    std::lock_guard<TimedRecursiveMutex> lock(SonarListLock_);
    for (size_t i = 0; std::shared_ptr<CQynSonar> s = Sonars_.At(i); ++i) s->StartProcessing();
  }
  for (int w = 0; w < kWorkers; ++w) {
    if (WorkerRunning_[w].load()) continue;
    // Without its socket a receive worker would have nothing to wait on; a later Start that
    // succeeds brings it up.
    if ((w == kSonarReceive || w == kHubReceive) && !ok) continue;
    // A worker that ended by itself, as the address watch does after one change, still has a
    // joinable thread, and assigning over that would end the process.
    if (Threads_[w].joinable()) Threads_[w].join();
    StartWorker(static_cast<Worker>(w));
  }
  return ok;
}

void CTalmiraNetwork::StartWorker(Worker w) {
  // Both flags are set before the thread exists: the loop would otherwise see Run_ false and end
  // at once, and a second look at the flags could start the worker twice.
  Run_[w].store(true);
  WorkerRunning_[w].store(true);
  Threads_[w] = std::thread([this, w] {
    tlsWorkerOf = this;
    switch (w) {
    case kSonarReceive:
    case kHubReceive: ReceiveLoop(w); break;
    case kPoll1: PollLoop(w, 1); break;
    case kPoll5: PollLoop(w, 5); break;
    case kPoll10: PollLoop(w, 10); break;
    case kPoll25: PollLoop(w, 25); break;
    case kPoll50: PollLoop(w, 50); break;
    case kAddressWatch: AddressWatchLoop(); break;
    case kWorkers: break;
    }
    WorkerRunning_[w].store(false);
  });
}

// Ends everything in a fixed order: flags, wake-up, devices asked to close, workers joined,
// devices closed, host calls and disposals awaited, sockets closed. From a library thread it
// returns -1, as it would have to join the caller. It must not be called inside an ExportScope
// either, since it waits for the count of these to reach 0.
int CTalmiraNetwork::Stop() {
  if (OnLibraryThread()) return -1;
  std::lock_guard<std::mutex> life(LifecycleLock_);
  Running_.store(false);
  for (auto &r : Run_) r.store(false);
  const uint64_t one = 1;
  // One write wakes all workers: none of them reads the counter, so it stays readable until it is
  // emptied below. The Run_ flags are cleared first, so a woken worker sees that it must end.
  if (WakeFd_ >= 0) (void)write(WakeFd_, &one, sizeof one);
  // Every device leaves its list and is asked to close first, so that a
  // handler or host call blocked on one (a configuration read, a serial
  // command) ends; the lists are waited for as long as it takes.
  std::vector<std::shared_ptr<CQynSonar>> sonars;
  std::vector<std::shared_ptr<CQynHub>> hubs;
  {
    std::lock_guard<TimedRecursiveMutex> lock(SonarListLock_);
    sonars = Sonars_.Remove(0);
    Kolts_.Remove(0);
  }
  {
    std::lock_guard<TimedRecursiveMutex> lock(HubListLock_);
    hubs = Hubs_.Remove(0);
  }
  for (const auto &s : sonars) s->RequestClose();
  for (const auto &h : hubs) h->RequestClose();
  // The workers end, then the devices' own threads.
  for (auto &t : Threads_)
    if (t.joinable()) t.join();
  for (const auto &s : sonars) s->Close();
  for (const auto &h : hubs) h->Close();
  // Devices with no other holder are deleted here, on the calling thread; the rest go when the
  // last host call lets go of them.
  sonars.clear();
  hubs.clear();
  // Host calls still in a device return (their devices are closing), and
  // devices let go on library threads are freed.
  WaitForExports();
  WaitForDisposals();
  // Cleared before the send locks are taken: a send that was waiting for one then finds the flag
  // down and does not reopen a socket.
  SocketsWanted_.store(false);
  {
    std::scoped_lock lock(SonarSendLock_, HubSendLock_);
    HubSend_.Close();
    HubReceive_.Close();
    SonarSend_.Close();
    SonarReceive_.Close();
    Loopback_.Close();
  }
  {
    // From here ConfigureSurvey returns false until Start makes a new survey object.
    std::lock_guard<std::mutex> lock(SurveyLock_);
    Survey_.reset();
  }
  uint64_t drained;
  while (WakeFd_ >= 0 && read(WakeFd_, &drained, sizeof drained) > 0) {
  }
  return 0;
}

// A sleep that Stop can cut short: it returns as soon as WakeFd_ is readable and leaves the
// wake-up there for the other workers.
void CTalmiraNetwork::Nap(int ms) const {
  pollfd p{WakeFd_, POLLIN, 0};
  (void)poll(&p, 1, ms);
}

// --- workers -----------------------------------------------------------------

void CTalmiraNetwork::ReceiveLoop(Worker w) {
  if (RealTimeReceive.load()) RaisePriority();
  Socket &sock = w == kSonarReceive ? SonarReceive_ : HubReceive_;
  // Taken once for the thread's life. That holds because Start does not replace an open socket and
  // Stop closes it only after joining this thread.
  const int fd = sock.Fd.load();
  uint8_t buffer[kMaxDatagram];
  while (Run_[w].load()) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {WakeFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (!Run_[w].load()) break;
    // An error on the socket also goes on to recvfrom, which fetches and clears it; otherwise poll
    // would report it again without end.
    if (!(fds[0].revents & (POLLIN | POLLERR))) continue;
    // Reads until the socket has nothing left, so a burst of datagrams costs one poll. Run_ is
    // looked at each time, so steady traffic cannot hold up a stop.
    while (Run_[w].load()) {
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      // MSG_TRUNC makes recvfrom return the datagram's real length even when the buffer holds
      // less, which is how the check below recognises one that was cut.
      const ssize_t n = recvfrom(fd, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr *>(&from), &fromLength);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) Counters[kReceiveErrors].fetch_add(1);
        break;
      }
      if (static_cast<size_t>(n) > sizeof buffer) {
        // Longer than any message of the protocol: only its start was read.
        Counters[kUdpReceived].fetch_add(1);
        Counters[kReceiveErrors].fetch_add(1);
        continue;
      }
      const uint32_t a = ntohl(from.sin_addr.s_addr);
      // The address is split from the top byte down: 0x01020304 becomes {1, 2, 3, 4}.
      const Ipv4 sender{uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)};
      if (w == kSonarReceive)
        ReceiveSonarDatagram(buffer, static_cast<size_t>(n), sender);
      else
        ReceiveHubDatagram(buffer, static_cast<size_t>(n));
    }
  }
}

// The period selects the work: 5 is the retry service, 50 the link activity, and the others poll
// the sonars. The nap comes on top of the time the work takes, so a cycle is never shorter than
// its period but may be longer.
void CTalmiraNetwork::PollLoop(Worker w, int periodMs) {
  while (Run_[w].load()) {
    Nap(periodMs);
    if (!Run_[w].load()) break;
    switch (periodMs) {
    case 5: RetryServiceCycle(); break;
    case 50: LinkActivityCycle(); break;
    default: SonarPollCycle(periodMs); break;
    }
  }
}

// Waits for one change of an IPv4 or IPv6 address on the host, reports it and ends. Further
// changes are reported only after a later Start has started the worker again.
void CTalmiraNetwork::AddressWatchLoop() {
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  sockaddr_nl sa{};
  sa.nl_family = AF_NETLINK;
  sa.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    // No notification can be asked for: pass the receive path once and end.
    ListLock lock = TakeList(SonarReceiveLock_);
    return;
  }
  // Aligned because the bytes are read in place as nlmsghdr records.
  alignas(nlmsghdr) uint8_t buffer[8192];
  bool changed = false;
  while (Run_[kAddressWatch].load() && !changed) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {WakeFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (!Run_[kAddressWatch].load()) break;
    if (!(fds[0].revents & POLLIN)) continue;
    for (;;) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      size_t left = static_cast<size_t>(n);
      // One read can return several messages, so each is looked at; NLMSG_NEXT takes the message
      // passed from left until NLMSG_OK finds no whole one.
      for (auto *h = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left))
        if (h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR) changed = true;
    }
  }
  close(fd);
  if (!changed) return;
  // Not beside a handler call of the sonar receive thread.
  ListLock lock = TakeList(SonarReceiveLock_);
  // When the receive path stays busy for the whole list wait, the change is not reported, so that
  // the handler does not run beside another one.
  if (lock.owns_lock()) RaiseHandler(QYN_MSG_ADDRESS_CHANGE, 0, nullptr);
}

// --- receive paths -----------------------------------------------------------

void CTalmiraNetwork::RaiseHandler(int type, int length, const void *data) const {
  // Each handler pointer is loaded once and the copy is tested and called, so a host that clears
  // it in between cannot cause a call through null.
  if (QYN_HandlerFunction h = Handler.load()) h(type, length, data);
  if (QYN_HandlerFunction h = SizedHandler.load()) h(type, length, data);
}

void CTalmiraNetwork::RaiseRaw(int type, const void *data, size_t size) const {
  // The plain handler gets the constant QYN_RAW_LENGTH in place of a length; only the sized
  // handler learns how many bytes there are.
  if (QYN_HandlerFunction h = Handler.load()) h(type, QYN_RAW_LENGTH, data);
  if (QYN_HandlerFunction h = SizedHandler.load()) h(type, static_cast<int>(size), data);
}

void CTalmiraNetwork::RaiseHubHandler(int type, int length, const void *data) const {
  if (QYN_HandlerFunction h = HubHandler.load()) h(type, length, data);
}

void CTalmiraNetwork::RaiseHubRaw(int type, const void *data, size_t) const {
  if (QYN_HandlerFunction h = HubHandler.load()) h(type, QYN_RAW_LENGTH, data);
}

void CTalmiraNetwork::RaiseStatus(const uint8_t *data, size_t size, bool hub) {
  // Sonar and hub status have a gate each. Without a pass this one status is not raised, but the
  // caller still dispatches the datagram to the devices.
  CallbackGate::Pass pass(hub ? HubStatusGate_ : StatusGate_);
  if (!pass) return;
  if (hub)
    RaiseHubRaw(QYN_MSG_HUB_STATUS, data, size);
  else
    RaiseRaw(QYN_MSG_STATUS, data, size);
}

// With KoltTraffic on, each datagram is taken as Kolt traffic and no sonar sees it. Otherwise the
// host's handler gets a status message first, and then the matching sonars get the datagram. A
// receive lock not obtained in time drops the datagram and counts it.
void CTalmiraNetwork::ReceiveSonarDatagram(const uint8_t *data, size_t size, const Ipv4 &sender) {
  Counters[kUdpReceived].fetch_add(1);
  const ByteView d(data, size);
  if (KoltTraffic.load()) {
    // The code at byte 8 and the id at bytes 10 and 11 are read without further checks, which this
    // length makes possible.
    if (size <= 16) return;
    KoltRequests requests;
    {
      ListLock lock = TakeList(SonarReceiveLock_);
      if (!lock.owns_lock()) {
        Counters[kListBusyDrops].fetch_add(1);
        return;
      }
      const uint8_t code = d.U8(8);
      if (code == 17) RaiseHandler(QYN_MSG_KOLT_17, static_cast<int>(size), data);
      if (code == 18) RaiseHandler(QYN_MSG_KOLT_18, static_cast<int>(size), data);
      // The id is little-endian: bytes 34 12 mean 0x1234.
      const uint16_t id = d.LE16(10);
      for (size_t i = 0; std::shared_ptr<CKOLT> k = Kolts_.At(i); ++i) {
        if (k->Id() != id) continue;
        k->SetAddress(sender);
        if (code == 21) k->StartTransfer(d);
        if (code == 22) k->TakePacket(d, requests);
      }
    }
    // The answers were only collected under the lock. They are sent once it is released, since
    // sending may have to make a hub and wait for the hub list.
    SendKoltRequests(requests);
    return;
  }
  if (!LongEnough(d)) {
    Counters[kReceiveErrors].fetch_add(1);
    return;
  }
  // The receive lock, not the list's: the handlers run under it, and may
  // make or delete devices of either family.
  ListLock lock = TakeList(SonarReceiveLock_);
  if (!lock.owns_lock()) {
    Counters[kListBusyDrops].fetch_add(1);
    return;
  }
  if (d.U8(0) == kStatus) RaiseStatus(data, size, false);
  const uint16_t id = DeviceId(d);
  // An entry at a time: a handler may delete or add sonars. The entry taken
  // keeps its sonar alive; one deleted meanwhile is closing and passed over.
  for (size_t i = 0; std::shared_ptr<CQynSonar> s = Sonars_.At(i); ++i) {
    const uint16_t sid = s->Id();
    // A sonar with id 1 is passed datagrams of every id, so one datagram can reach several sonars.
    if ((sid == id || sid == 1) && !s->Closing()) s->Dispatch(d);
  }
}

// The same path for hubs, but under a receive lock of its own, so that a slow sonar handler does
// not hold up hub messages.
void CTalmiraNetwork::ReceiveHubDatagram(const uint8_t *data, size_t size) {
  Counters[kUdpReceived].fetch_add(1);
  const ByteView d(data, size);
  if (!LongEnough(d)) {
    Counters[kReceiveErrors].fetch_add(1);
    return;
  }
  ListLock lock = TakeList(HubReceiveLock_);
  if (!lock.owns_lock()) {
    Counters[kListBusyDrops].fetch_add(1);
    return;
  }
  if (d.U8(0) == kHubStatus) RaiseStatus(data, size, true);
  const uint16_t id = DeviceId(d);
  for (size_t i = 0; std::shared_ptr<CQynHub> h = Hubs_.At(i); ++i) {
    const uint16_t hid = h->Id();
    if ((hid == id || hid == 1) && !h->Closing()) h->Dispatch(d);
  }
}

void CTalmiraNetwork::RetryServiceCycle() {
  KoltRequests requests;
  {
    // The ping and transfer records it counts down are the receive path's.
    ListLock lock = TakeList(SonarReceiveLock_);
    // A cycle that does not get the lock is skipped whole, so countdowns kept by calls run late
    // under load and never early.
    if (!lock.owns_lock()) return;
    for (size_t i = 0; std::shared_ptr<CQynSonar> s = Sonars_.At(i); ++i) s->RetryService();
    for (size_t i = 0; std::shared_ptr<CKOLT> k = Kolts_.At(i); ++i) k->RetryService(requests);
  }
  SendKoltRequests(requests);
}

// Called with the sonar receive path released.
void CTalmiraNetwork::SendKoltRequests(const KoltRequests &requests) {
  if (!requests.HubWanted) return;
  // FirstHub makes a hub when there is none, so this is reached only when a request really wants
  // one.
  const std::shared_ptr<CQynHub> hub = FirstHub();
  if (!hub) return;
  for (const Message &m : requests.Messages) hub->Send(m, kKindNormal);
}

// The relay and countdown work does I/O and may wait; it runs on a
// snapshot of the list, outside the list lock, so that receiving and
// deleting never wait for a host serial port.
void CTalmiraNetwork::SonarPollCycle(int periodMs) {
  for (const auto &s : SonarSnapshot()) s->Poll(periodMs);
}

std::vector<std::shared_ptr<CQynSonar>> CTalmiraNetwork::SonarSnapshot() {
  ListLock lock = TakeList(SonarListLock_);
  // An empty result can mean a busy list as well as no sonars; a poll cycle then does nothing and
  // the next one tries again.
  if (!lock.owns_lock()) return {};
  return Sonars_.Snapshot();
}

std::vector<std::shared_ptr<CQynHub>> CTalmiraNetwork::HubSnapshot() {
  ListLock lock = TakeList(HubListLock_);
  if (!lock.owns_lock()) return {};
  return Hubs_.Snapshot();
}

// A device set by SetComPortDevice comes first, then the environment variable TALMIRA_COM with the
// number, then the default. Ports count from 1 and ttyS devices from 0, so port 3 becomes
// /dev/ttyS2.
std::string CTalmiraNetwork::ComPortDevice(int n) const {
  {
    std::lock_guard<std::mutex> lock(ComLock_);
    auto it = ComDevices_.find(n);
    if (it != ComDevices_.end()) return it->second;
  }
  const std::string variable = "TALMIRA_COM" + std::to_string(n);
  if (const char *path = std::getenv(variable.c_str())) return path;
  return "/dev/ttyS" + std::to_string(n - 1);
}

void CTalmiraNetwork::SetComPortDevice(int n, const std::string &device) {
  std::lock_guard<std::mutex> lock(ComLock_);
  ComDevices_[n] = device;
}

void CTalmiraNetwork::LinkActivityCycle() {
  {
    // The inner scope gives the sonar list back before the hub list is taken, so the two locks are
    // not held together, and a busy sonar list does not keep the hubs from their tick.
    ListLock lock = TakeList(SonarListLock_);
    if (lock.owns_lock()) {
      for (size_t i = 0; std::shared_ptr<CQynSonar> s = Sonars_.At(i); ++i) s->LinkActivityTick();
    }
  }
  ListLock lock = TakeList(HubListLock_);
  if (!lock.owns_lock()) return;
  for (size_t i = 0; std::shared_ptr<CQynHub> h = Hubs_.At(i); ++i) h->LinkActivityTick();
}

// --- device lists --------------------------------------------------------------

template <class Device> std::shared_ptr<Device> CTalmiraNetwork::MakeDevice(uint16_t id) {
  try {
    // The deleter sends the last release through Dispose, wherever it happens. It reaches the
    // network through the device, so the network must outlive each device it made.
    return std::shared_ptr<Device>(new Device(*this, id), [](Device *d) { d->Network().Dispose(d); });
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

// Deletes at once on a host thread. On a library thread the deletion could wait for that very
// thread, so the device is only asked to close and is queued for the disposer.
void CTalmiraNetwork::Dispose(CQynDevice *device) {
  if (!device) return;
  if (!OnLibraryThread()) {
    delete device;
    return;
  }
  device->RequestClose();
  std::lock_guard<std::mutex> lock(DisposeLock_);
  Disposals_.push_back(device);
  // A running disposer looks at the queue again before it ends, so it will find this device too.
  if (Disposing_) return;
  // A disposer that has run dry has left its loop: it only ends.
  if (Disposer_.joinable()) Disposer_.join();
  // Set under the lock before the thread starts, so WaitForDisposals cannot miss a disposer that
  // has not run yet.
  Disposing_ = true;
  Disposer_ = std::thread([this] { DisposeLoop(); });
}

void CTalmiraNetwork::DisposeLoop() {
  std::unique_lock<std::mutex> lock(DisposeLock_);
  while (!Disposals_.empty()) {
    CQynDevice *d = Disposals_.back();
    Disposals_.pop_back();
    // Deleted without the lock, since that may take long and other threads must be able to queue
    // devices meanwhile. This thread is not marked as a library thread, so a device released by
    // the deletion is deleted directly.
    lock.unlock();
    delete d;
    lock.lock();
  }
  // Cleared under the same lock that found the queue empty: a device queued afterwards sees the
  // flag down and starts a new disposer.
  Disposing_ = false;
  DisposeIdle_.notify_all();
}

void CTalmiraNetwork::WaitForDisposals() {
  std::unique_lock<std::mutex> lock(DisposeLock_);
  DisposeIdle_.wait(lock, [this] { return !Disposing_; });
  // The thread is moved out under the lock and joined without it, so that a new disposal is not
  // blocked by the join.
  std::thread t = std::move(Disposer_);
  lock.unlock();
  if (t.joinable()) t.join();
}

// Counts a host call that is inside the library for as long as the scope lives; WaitForExports
// lets Stop go on only when no such call is left.
CTalmiraNetwork::ExportScope::ExportScope(CTalmiraNetwork &net) : Net_(net) {
  std::lock_guard<std::mutex> lock(Net_.ExportLock_);
  ++Net_.Exports_;
}

CTalmiraNetwork::ExportScope::~ExportScope() {
  std::lock_guard<std::mutex> lock(Net_.ExportLock_);
  if (--Net_.Exports_ == 0) Net_.ExportsDone_.notify_all();
}

void CTalmiraNetwork::WaitForExports() {
  std::unique_lock<std::mutex> lock(ExportLock_);
  ExportsDone_.wait(lock, [this] { return Exports_ == 0; });
}

// A new sonar, started when the network runs, added to the list (whose
// lock the caller holds).
std::shared_ptr<CQynSonar> CTalmiraNetwork::AddNewSonar(uint16_t id) {
  auto s = MakeDevice<CQynSonar>(id);
  if (!s) return nullptr;
  // Started before it joins the list, so a sonar found there while the network runs is already
  // processing.
  if (Running_.load()) s->StartProcessing();
  try {
    Sonars_.Add(s);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  return s;
}

// Lookups that find their device take no list lock; only the making of a
// new one takes it, and looks again under it.
std::shared_ptr<CQynSonar> CTalmiraNetwork::FirstSonar() {
  // Returns the first sonar of the list whatever its id, and makes one with id 0 only if the list
  // is empty. Null means that the list was busy or memory ran out.
  if (auto s = Sonars_.At(0)) return s;
  ListLock lock = TakeList(SonarListLock_);
  if (!lock.owns_lock()) return nullptr;
  if (auto s = Sonars_.At(0)) return s;
  return AddNewSonar(0);
}

std::shared_ptr<CQynSonar> CTalmiraNetwork::FindSonar(uint16_t id) { return Sonars_.Find(id); }

std::shared_ptr<CQynSonar> CTalmiraNetwork::FindOrCreateSonar(uint16_t id) {
  if (auto s = Sonars_.Find(id)) return s;
  // An id of 0 that finds nothing makes nothing here; only FirstSonar makes a sonar with that id.
  if (id == 0) return nullptr;
  ListLock lock = TakeList(SonarListLock_);
  if (!lock.owns_lock()) return nullptr;
  // Another thread may have made it while this one waited for the lock; without the second look
  // two sonars could get the same id.
  if (auto s = Sonars_.Find(id)) return s;
  if (Sonars_.Size() >= kMaxSonars) return nullptr;
  return AddNewSonar(id);
}

// A host thread that deleted devices waits (at most the list wait) for a
// datagram being dispatched to end, so that none of them is passed anything
// once the deletion has returned. A library thread does not wait: it may be
// the receive thread itself, or one whose handler another handler waits for.
void CTalmiraNetwork::PassReceivePath(TimedRecursiveMutex &receive) {
  if (OnLibraryThread()) return;
  // Getting the lock is the whole purpose: it shows that the datagram in progress is done. After a
  // timeout the deletion goes on all the same.
  ListLock pass = TakeList(receive);
}

// Returns how many sonars left the list, and also 0 when the list stayed busy, in which case
// nothing was deleted.
int CTalmiraNetwork::DeleteSonars(uint16_t id) {
  std::vector<std::shared_ptr<CQynSonar>> gone;
  {
    ListLock lock = TakeList(SonarListLock_);
    if (!lock.owns_lock()) return 0;
    gone = Sonars_.Remove(id);
  }
  // Destroyed outside the list lock: a device may wait for threads of its
  // own. Whoever still holds one (a host call in progress) finds it closing.
  for (const auto &s : gone) s->RequestClose();
  if (!gone.empty()) PassReceivePath(SonarReceiveLock_);
  const int n = static_cast<int>(gone.size());
  gone.clear();
  return n;
}

std::vector<uint16_t> CTalmiraNetwork::SonarIds() {
  std::vector<uint16_t> ids;
  for (size_t i = 0; std::shared_ptr<CQynSonar> s = Sonars_.At(i); ++i) ids.push_back(s->Id());
  return ids;
}

std::shared_ptr<CQynHub> CTalmiraNetwork::FirstHub() {
  if (auto h = Hubs_.At(0)) return h;
  ListLock lock = TakeList(HubListLock_);
  if (!lock.owns_lock()) return nullptr;
  if (auto h = Hubs_.At(0)) return h;
  auto h = MakeDevice<CQynHub>(0);
  if (!h) return nullptr;
  try {
    Hubs_.Add(h);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  return h;
}

// Unlike sonars, hubs have no upper number here and no processing to start.
std::shared_ptr<CQynHub> CTalmiraNetwork::FindOrCreateHub(uint16_t id) {
  if (auto h = Hubs_.Find(id)) return h;
  if (id == 0) return nullptr;
  ListLock lock = TakeList(HubListLock_);
  if (!lock.owns_lock()) return nullptr;
  if (auto h = Hubs_.Find(id)) return h;
  auto h = MakeDevice<CQynHub>(id);
  if (!h) return nullptr;
  try {
    Hubs_.Add(h);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  return h;
}

int CTalmiraNetwork::DeleteHubs(uint16_t id) {
  std::vector<std::shared_ptr<CQynHub>> gone;
  {
    ListLock lock = TakeList(HubListLock_);
    if (!lock.owns_lock()) return 0;
    gone = Hubs_.Remove(id);
  }
  for (const auto &h : gone) h->RequestClose();
  // Hub datagrams are dispatched under the hub receive lock, so that is the one to wait for.
  if (!gone.empty()) PassReceivePath(HubReceiveLock_);
  const int n = static_cast<int>(gone.size());
  gone.clear();
  return n;
}

std::vector<uint16_t> CTalmiraNetwork::HubIds() {
  std::vector<uint16_t> ids;
  for (size_t i = 0; std::shared_ptr<CQynHub> h = Hubs_.At(i); ++i) ids.push_back(h->Id());
  return ids;
}

std::shared_ptr<CKOLT> CTalmiraNetwork::FindOrCreateKolt(uint16_t id) {
  if (auto k = Kolts_.Find(id)) return k;
  if (id == 0) return nullptr;
  // Kolts share the sonar list's lock for additions and removals, so deleting them and making
  // sonars wait for each other.
  ListLock lock = TakeList(SonarListLock_);
  if (!lock.owns_lock()) return nullptr;
  if (auto k = Kolts_.Find(id)) return k;
  try {
    // A plain shared object without the Dispose deleter: it is destroyed on whichever thread lets
    // go of it last.
    auto k = std::make_shared<CKOLT>(*this, id);
    Kolts_.Add(k);
    return k;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

std::shared_ptr<CKOLT> CTalmiraNetwork::FindKolt(uint16_t id) { return Kolts_.Find(id); }

int CTalmiraNetwork::DeleteKolts() {
  std::vector<std::shared_ptr<CKOLT>> gone;
  {
    ListLock lock = TakeList(SonarListLock_);
    if (!lock.owns_lock()) return 0;
    gone = Kolts_.Remove(0);
  }
  return int(gone.size());
}

// Only the low three bits of the port count, so port 9 shares its sequence with port 1.
uint16_t CTalmiraNetwork::HubCommandSequence(int port) const { return HubSequences_[port & 7].load(); }

void CTalmiraNetwork::AdvanceHubCommandSequence(int port) { HubSequences_[port & 7].fetch_add(1); }

bool CTalmiraNetwork::ConfigureSurvey(const char *host, int port, int mode, int speed) {
  std::lock_guard<std::mutex> lock(SurveyLock_);
  // False before the first Start and after Stop, when there is no survey object.
  return Survey_ && Survey_->Configure(host, port, mode, speed);
}

// --- sending -----------------------------------------------------------------

bool CTalmiraNetwork::SendVia(Socket &sock, std::mutex &lock, uint16_t port, const uint8_t *data, size_t size,
                              const Ipv4 &address) {
  std::lock_guard<std::mutex> guard(lock);
  if (!SocketsWanted_.load()) return false;
  if (address[0] != 0 && address[0] != 127) {
    // The socket is opened for one subnet at a time, so a destination elsewhere makes it reopen
    // for the first three bytes of the new address.
    if (SocketNeedsRebind(sock.Fd.load(), address)) {
      sock.Close();
      sock.Fd.store(OpenSendSocket(port, address[0], address[1], address[2]));
    }
    if (!sock.Open()) return false;
    SendDatagram(sock.Fd.load(), data, size, address, port);
    return true;
  }
  if (!Loopback_.Open()) return false;
  SendDatagram(Loopback_.Fd.load(), data, size, address, port);
  return true;
}

bool CTalmiraNetwork::SendToSonar(const uint8_t *data, size_t size, const Ipv4 &address) {
  return SendVia(SonarSend_, SonarSendLock_, GetPorts().SonarOut, data, size, address);
}

bool CTalmiraNetwork::SendToHub(const uint8_t *data, size_t size, const Ipv4 &address) {
  return SendVia(HubSend_, HubSendLock_, GetPorts().HubOut, data, size, address);
}

void CTalmiraNetwork::ReopenHubSendSocket() {
  std::lock_guard<std::mutex> guard(HubSendLock_);
  if (!SocketsWanted_.load()) return;
  // Goes back to the subnet OpenSockets starts with; the next SendToHub rebinds it if the hub lies
  // elsewhere.
  HubSend_.Close();
  HubSend_.Fd.store(OpenSendSocket(GetPorts().HubOut, 192, 168, 2));
}

bool CTalmiraNetwork::SendKoltBroadcast(const uint8_t *data, size_t size) {
  const uint32_t b = KoltBroadcastAddress.load();
  const Ipv4 broadcast{uint8_t(b >> 24), uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b)};
  // Fetched before the send lock is taken, because FirstHub may wait for the hub list and would
  // hold up each send to a sonar meanwhile.
  const std::shared_ptr<CQynHub> hub = FirstHub();
  std::lock_guard<std::mutex> guard(SonarSendLock_);
  if (!SocketsWanted_.load()) return false;
  const uint16_t port = GetPorts().SonarOut;
  if (hub) {
    const Ipv4 subnet = hub->Destination();
    // A broadcast address does not say which subnet to leave by, so the hub's destination decides
    // it. The socket is the one SendToSonar uses, which rebinds it again when its own destination
    // needs that.
    if (subnet[0] != 0 && subnet[0] != 127 && SocketNeedsRebind(SonarSend_.Fd.load(), subnet)) {
      SonarSend_.Close();
      SonarSend_.Fd.store(OpenSendSocket(port, subnet[0], subnet[1], subnet[2]));
    }
  }
  const int fd = broadcast[0] == 127 ? Loopback_.Fd.load() : SonarSend_.Fd.load();
  if (fd == kNoSocket) return false;
  SendDatagram(fd, data, size, broadcast, port);
  return true;
}
