/*
 * Hands out numeric handles for counting semaphores and finds the owning set again when one is
 * released by handle. A shared table maps handles to sets, while each set guards its counts with
 * its own mutex and wakes WaitAny through its condition variable. Where both locks are needed the
 * table's comes first, which rules out a deadlock between them.
 */
#include "platform/CardDriver.h"

#include "platform/Trace.h"

#include <algorithm>

namespace platform {

namespace {

// Handles resolve to their set through this table (locked before any set).
std::mutex &TableMutex() {
  static std::mutex m;
  return m;
}
std::map<DriverHandle, DriverSemaphores *> &Table() {
  static std::map<DriverHandle, DriverSemaphores *> t;
  return t;
}
DriverHandle nextHandle = 0x100;

// This platform has no interface-card driver of either family.
class NoCardDrivers : public CardDrivers {
public:
  bool Installed() const override {
    Once();
    return false;
  }
  std::unique_ptr<CardDevice> OpenDevice(const std::string &) override {
    Once();
    return nullptr;
  }
  bool OldFamily() const override { return false; }
  std::unique_ptr<VxdDevice> LoadVxd(const std::string &, VxdPost, int &error) override {
    error = 2; // not found
    return nullptr;
  }
  void UnloadVxd(const std::string &) override {}

private:
  void Once() const {
    static std::once_flag said;
    std::call_once(said, [] { Trace("Interface-card driver: none installed here"); });
  }
};

CardDrivers *active = nullptr;

} // namespace

DriverSemaphores::DriverSemaphores() = default;

DriverSemaphores::~DriverSemaphores() { CloseAll(); }

DriverHandle DriverSemaphores::Create(uint32_t initial, uint32_t maximum) {
  std::lock_guard table(TableMutex());
  const DriverHandle h = nextHandle++;
  Table()[h] = this;
  std::lock_guard lock(mutex_);
  // An initial count above the maximum is cut: Create(5, 2) starts at 2.
  sems_[h] = Sem{std::min(initial, maximum), maximum};
  return h;
}

// Closing wakes no waiter, so a thread in WaitAny has to be ended with SignalStop first.
void DriverSemaphores::CloseAll() {
  std::lock_guard table(TableMutex());
  std::lock_guard lock(mutex_);
  for (const auto &s : sems_) Table().erase(s.first);
  sems_.clear();
}

bool DriverSemaphores::TryAcquire(DriverHandle h) {
  std::lock_guard lock(mutex_);
  auto it = sems_.find(h);
  if (it == sems_.end() || it->second.count == 0) return false;
  --it->second.count;
  return true;
}

int DriverSemaphores::WaitAny(const std::vector<DriverHandle> &order) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Tested before the counts, so a stop wins over pending releases; it stays set until
    // ClearStop.
    if (stop_) return -1;
    for (size_t i = 0; i < order.size(); ++i) {
      auto it = sems_.find(order[i]);
      if (it != sems_.end() && it->second.count > 0) {
        --it->second.count;
        return int(i);
      }
    }
    cv_.wait(lock);
  }
}

void DriverSemaphores::SignalStop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
}

void DriverSemaphores::ClearStop() {
  std::lock_guard lock(mutex_);
  stop_ = false;
}

bool ReleaseDriverSemaphore(DriverHandle h, uint32_t count) {
  // Held to the end, so that CloseAll, and with it the destructor, cannot finish while the set is
  // in use here.
  std::lock_guard table(TableMutex());
  auto t = Table().find(h);
  if (t == Table().end()) return false;
  DriverSemaphores &set = *t->second;
  {
    std::lock_guard lock(set.mutex_);
    auto it = set.sems_.find(h);
    if (it == set.sems_.end()) return false;
    it->second.count = std::min(it->second.maximum, it->second.count + count);
  }
  // Threads waiting on different handles share cv_; waking just one could pick a thread this count
  // does not serve.
  set.cv_.notify_all();
  return true;
}

CardDrivers &ActiveCardDrivers() {
  static NoCardDrivers none;
  return active ? *active : none;
}

void SetActiveCardDrivers(CardDrivers *drivers) { active = drivers; }

} // namespace platform
