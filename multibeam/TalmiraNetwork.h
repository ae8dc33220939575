// The library's one network object: the UDP sockets, the device lists, the
// host's callbacks, the software mode, the counters and the worker threads
// (two receive threads, five pollers and the address-change watcher).
#pragma once

#include "multibeam/TalmiraComms.h"
#include "multibeam/Sync.h"
#include "multibeam/UdpSocket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CQynDevice;
class CQynSonar;
class CQynHub;
class CKOLT;
struct KoltRequests;
class CSurveyNetwork;

// A device list that lookups read without its list lock. Its own guard is
// held only while an entry is looked at or copied, never while anything
// else runs, so that no lookup waits for a thread that holds the list while
// it calls a handler. Changes are made under the list's lock by its owner;
// walkers take one entry at a time, so that a handler which adds or deletes
// a device during a walk changes nothing under the walker.
template <class T> class DeviceList {
public:
  using Items = std::vector<std::shared_ptr<T>>;
  // The entry at index i; none past the end.
  std::shared_ptr<T> At(size_t i) const {
    std::lock_guard<std::mutex> guard(Guard_);
    return i < Items_.size() ? Items_[i] : nullptr;
  }
  // The first entry of that identifier; none when there is none.
  std::shared_ptr<T> Find(uint16_t id) const {
    std::lock_guard<std::mutex> guard(Guard_);
    for (const auto &d : Items_)
      if (d->Id() == id) return d;
    return nullptr;
  }
  Items Snapshot() const {
    std::lock_guard<std::mutex> guard(Guard_);
    return Items_;
  }
  size_t Size() const {
    std::lock_guard<std::mutex> guard(Guard_);
    return Items_.size();
  }
  // Under the list's lock: appends an entry.
  void Add(std::shared_ptr<T> d) {
    std::lock_guard<std::mutex> guard(Guard_);
    Items_.push_back(std::move(d));
  }
  // Under the list's lock: takes out every entry of that identifier (all of
  // them for 0) and gives them.
  Items Remove(uint16_t id) {
    Items gone;
    std::lock_guard<std::mutex> guard(Guard_);
    for (auto it = Items_.begin(); it != Items_.end();) {
      if (id == 0 || (*it)->Id() == id) {
        gone.push_back(std::move(*it));
        it = Items_.erase(it);
      } else {
        ++it;
      }
    }
    return gone;
  }

private:
  mutable std::mutex Guard_;
  Items Items_;
};

class CTalmiraNetwork {
public:
  struct Ports {
    uint16_t SonarIn = 52900;
    uint16_t SonarOut = 52901;
    uint16_t HubIn = 52902;
    uint16_t HubOut = 52903;
  };

  // Software modes.
  enum Mode : int { kModeYub = 1, kModeDrosna = 2, kModeProd = 3, kModeDrosnaC = 4, kModeYubC = 5 };

  // Counters cleared by QYN_ResetInternalCounters. The third counts the
  // datagrams dropped because their device list stayed locked beyond the
  // wait.
  enum Counter { kUdpReceived = 0, kReceiveErrors = 1, kListBusyDrops = 2, kStatusCount = 3 };

  static constexpr uint8_t kLinkVersion = 2;
  // Sonars at one time (each runs a processing thread while the network
  // runs): a lookup that would make one more gives no device.
  static constexpr size_t kMaxSonars = 64;
  static constexpr talmira::Ipv4 kDefaultDeviceAddress{192, 168, 2, 200};

  CTalmiraNetwork();
  ~CTalmiraNetwork();
  CTalmiraNetwork(const CTalmiraNetwork &) = delete;
  CTalmiraNetwork &operator=(const CTalmiraNetwork &) = delete;

  // Opens the sockets not yet open and starts the workers not yet running;
  // a second start while running starts nothing new. True when the four
  // main sockets are open. Refused (false) on a library thread.
  bool Start();
  // Deletes every device, ends every blocking call, transfer and modifier
  // build in progress (a call made by the host on a device returns before
  // Stop does), joins every worker and device thread, then closes the sockets:
  // once it returns no library thread runs and no callback is in progress.
  // Returns 0, or -1 when called on a library thread (which cannot wait for
  // itself).
  int Stop();
  bool Running() const { return Running_.load(); }
  // Ports take effect at the next start; refused while running and on a
  // library thread.
  bool SetPorts(const Ports &ports);
  Ports GetPorts() const;

  // Opens the sockets only, without workers (Start does both).
  bool OpenSockets();

  // Device lists. A lookup that finds its device takes no lock; lookups that
  // create append under the list's lock, deletions remove under it. No
  // thread holds a list's lock while it calls a handler, so handlers may
  // make and delete devices of either family.
  std::shared_ptr<CQynSonar> FirstSonar();
  std::shared_ptr<CQynSonar> FindOrCreateSonar(uint16_t id);
  std::shared_ptr<CQynSonar> FindSonar(uint16_t id);
  int DeleteSonars(uint16_t id);
  // The sonar identifiers in list order.
  std::vector<uint16_t> SonarIds();
  std::shared_ptr<CQynHub> FirstHub();
  std::shared_ptr<CQynHub> FindOrCreateHub(uint16_t id);
  int DeleteHubs(uint16_t id);
  std::vector<uint16_t> HubIds();
  // KOLT devices, listed under the sonar-list lock.
  std::shared_ptr<CKOLT> FindOrCreateKolt(uint16_t id);
  std::shared_ptr<CKOLT> FindKolt(uint16_t id);
  int DeleteKolts();

  // The end of a sonar or hub: when its last holder lets go on a library
  // thread (a handler that deleted it, perhaps on the device's own thread,
  // which its close would wait for), it is closed and freed on a thread of
  // the network's own; elsewhere at once. Stop waits for those.
  void Dispose(CQynDevice *device);

  // A call of the host on a device, counted so that Stop can wait for it.
  class ExportScope {
  public:
    explicit ExportScope(CTalmiraNetwork &net);
    ~ExportScope();
    ExportScope(const ExportScope &) = delete;
    ExportScope &operator=(const ExportScope &) = delete;

  private:
    CTalmiraNetwork &Net_;
  };

  // Sending: one datagram to a device's port, rebinding the send socket to
  // the destination's subnet first when needed. Nothing is sent while the
  // network is not started.
  // True when the datagram was handed to an open socket.
  bool SendToSonar(const uint8_t *data, size_t size, const talmira::Ipv4 &address);
  bool SendToHub(const uint8_t *data, size_t size, const talmira::Ipv4 &address);
  // A KOLT request, unstamped: broadcast on the sonar port from the socket
  // of the first hub's subnet.
  bool SendKoltBroadcast(const uint8_t *data, size_t size);
  std::atomic<uint32_t> KoltBroadcastAddress{0xFFFFFFFFu}; // a.b.c.d as a << 24 | ...
  // The hub send socket opened afresh (after a serial command went
  // unanswered).
  void ReopenHubSendSocket();
  // Sequence numbers of the hub serial commands, per port, from 1.
  uint16_t HubCommandSequence(int port) const;
  void AdvanceHubCommandSequence(int port);

  // The survey output: exists while the network runs.
  CSurveyNetwork *Survey() const { return Survey_.get(); }
  // Configures it (false when it does not exist or its lock is busy).
  bool ConfigureSurvey(const char *host, int port, int mode, int speed);

  // Host callbacks. A message passed as it came (a reply, a ping head or
  // tail, a status) is raised with the length -1 (its type tells its size);
  // the sized handler, this program's own, is given its byte count instead.
  void RaiseHandler(int type, int length, const void *data) const;
  void RaiseRaw(int type, const void *data, size_t size) const;
  void RaiseHubHandler(int type, int length, const void *data) const;
  void RaiseHubRaw(int type, const void *data, size_t size) const;
  std::atomic<QYN_HandlerFunction> Handler{nullptr};
  std::atomic<QYN_HandlerFunction> SizedHandler{nullptr};
  bool HasHandler() const { return Handler.load() || SizedHandler.load(); }
  std::atomic<QYN_HandlerFunction> HubHandler{nullptr};
  std::atomic<QYN_ProgressFunction> Progress{nullptr};
  std::atomic<QYN_TimeSyncFunction> TimeSync{nullptr};
  std::atomic<QYN_RollSyncFunction> RollSync{nullptr};
  std::atomic<QYN_SectorAngleSyncFunction> SectorAngleSync{nullptr};
  std::atomic<uint8_t> ActiveRollCorrection{0};
  // Receive threads at real-time priority (SCHED_FIFO, when the process may
  // have it): the host's choice, read at each start; off unless asked for,
  // since the host's handlers run on those threads.
  std::atomic<bool> RealTimeReceive{false};

  // Software mode, 1 to 5; the text is compared exactly.
  std::atomic<int> SoftwareMode{kModeYub};
  static int ModeFromText(const char *text);
  // Modes 1, 3 and 5 pass replies and deliver lines; 2 and 4 deliver beams.
  bool LineMode() const { return (SoftwareMode.load() & 1) != 0; }

  std::atomic<uint32_t> Counters[4] = {};
  void ResetCounters();

  std::atomic<bool> KoltTraffic{false};

  // The host serial device of a port number ("COM5"): set here, else the
  // environment's TALMIRA_COM5, else /dev/ttyS4.
  std::string ComPortDevice(int n) const;
  void SetComPortDevice(int n, const std::string &device);

  // Production and programming actions are logged: to the system log, and
  // kept here (the last 100 lines) for whoever asks.
  void Log(const std::string &line);
  std::vector<std::string> RecentLog() const;

  // The receive paths, as the receive threads run them for each datagram
  // (the sender's address matters to KOLT devices only).
  void ReceiveSonarDatagram(const uint8_t *data, size_t size, const talmira::Ipv4 &sender = {0, 0, 0, 0});
  void ReceiveHubDatagram(const uint8_t *data, size_t size);
  // One cycle of the pollers.
  void RetryServiceCycle();
  void LinkActivityCycle();
  void SonarPollCycle(int periodMs);

  // True on one of this network's worker threads (also a sonar's processing
  // or transfer thread, which marks itself with EnterLibraryThread).
  bool OnLibraryThread() const;
  void EnterLibraryThread() const;
  // Number of worker threads running now.
  int RunningWorkers() const;

private:
  enum Worker { kSonarReceive, kHubReceive, kPoll1, kPoll5, kPoll10, kPoll25, kPoll50, kAddressWatch, kWorkers };

  struct Socket {
    std::atomic<int> Fd{talmira::kNoSocket};
    bool Open() const { return Fd.load() != talmira::kNoSocket; }
    void Close();
  };

  void StartWorker(Worker w);
  template <class Device> std::shared_ptr<Device> MakeDevice(uint16_t id);
  std::shared_ptr<CQynSonar> AddNewSonar(uint16_t id);
  void DisposeLoop();
  void WaitForDisposals();
  void WaitForExports();
  void ReceiveLoop(Worker w);
  void PollLoop(Worker w, int periodMs);
  void AddressWatchLoop();
  // Sleeps up to ms or until stop is asked.
  void Nap(int ms) const;
  void RaiseStatus(const uint8_t *data, size_t size, bool hub);
  void PassReceivePath(talmira::TimedRecursiveMutex &receive);
  void SendKoltRequests(const KoltRequests &requests);
  std::vector<std::shared_ptr<CQynSonar>> SonarSnapshot();
  std::vector<std::shared_ptr<CQynHub>> HubSnapshot();
  bool SendVia(Socket &sock, std::mutex &lock, uint16_t port, const uint8_t *data, size_t size,
               const talmira::Ipv4 &address);

  mutable std::mutex PortsLock_;
  Ports Ports_;

  Socket Loopback_, SonarReceive_, SonarSend_, HubReceive_, HubSend_;
  std::mutex SonarSendLock_, HubSendLock_;

  std::mutex LifecycleLock_;
  std::atomic<bool> Running_{false};
  std::atomic<bool> SocketsWanted_{false};
  std::atomic<bool> Run_[kWorkers] = {};
  std::atomic<bool> WorkerRunning_[kWorkers] = {};
  std::thread Threads_[kWorkers];
  int WakeFd_ = -1;

  // The list locks guard changes of the lists (and the walks that must not
  // meet one). The receive locks are held while a datagram is dispatched,
  // its handlers included, and by the workers that share the devices'
  // receive records with it (the retry service) or must not call a handler
  // beside it (the address-change watcher).
  talmira::TimedRecursiveMutex SonarListLock_, HubListLock_;
  talmira::TimedRecursiveMutex SonarReceiveLock_, HubReceiveLock_;
  DeviceList<CQynSonar> Sonars_;
  DeviceList<CQynHub> Hubs_;
  DeviceList<CKOLT> Kolts_;
  std::atomic<uint16_t> HubSequences_[8];
  std::mutex SurveyLock_;
  std::unique_ptr<CSurveyNetwork> Survey_;

  talmira::CallbackGate StatusGate_, HubStatusGate_;

  // Devices waiting to be closed and freed off a library thread.
  std::mutex DisposeLock_;
  std::condition_variable DisposeIdle_;
  std::vector<CQynDevice *> Disposals_;
  bool Disposing_ = false;
  std::thread Disposer_;

  // Host calls on devices in progress.
  std::mutex ExportLock_;
  std::condition_variable ExportsDone_;
  int Exports_ = 0;

  mutable std::mutex ComLock_;
  std::map<int, std::string> ComDevices_;
  mutable std::mutex LogLock_;
  std::vector<std::string> Log_;
};
