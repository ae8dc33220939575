// Waiting and hand-over primitives of the library's threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace talmira {

using namespace std::chrono_literals;

// Waits on the device lists and the callback locks.
constexpr auto kListWait = 1000ms;

// A recursive lock with timed waits, built on a condition variable so that
// every wait is one the thread checkers understand. Meets the standard's
// timed-lockable requirements (usable with std::unique_lock).
class TimedRecursiveMutex {
public:
  void lock() {
    std::unique_lock<std::mutex> l(M_);
    const auto self = std::this_thread::get_id();
    if (Count_ > 0 && Owner_ == self) {
      ++Count_;
      return;
    }
    Free_.wait(l, [this] { return Count_ == 0; });
    Owner_ = self;
    Count_ = 1;
  }
  bool try_lock() { return try_lock_for(std::chrono::milliseconds(0)); }
  template <class Rep, class Period> bool try_lock_for(const std::chrono::duration<Rep, Period> &d) {
    std::unique_lock<std::mutex> l(M_);
    const auto self = std::this_thread::get_id();
    if (Count_ > 0 && Owner_ == self) {
      ++Count_;
      return true;
    }
    if (!Free_.wait_for(l, d, [this] { return Count_ == 0; })) return false;
    Owner_ = self;
    Count_ = 1;
    return true;
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> l(M_);
      if (Count_ == 0 || --Count_ > 0) return;
      Owner_ = std::thread::id();
    }
    Free_.notify_one();
  }

private:
  std::mutex M_;
  std::condition_variable Free_;
  std::thread::id Owner_;
  unsigned Count_ = 0;
};

// An event: Set wakes a waiter. An auto-reset event wakes one and resets
// itself; a manual-reset one, once set, stays set and wakes every waiter (a
// device being closed).
template <bool AutoReset> class BasicEvent {
public:
  void Set() {
    {
      std::lock_guard<std::mutex> lock(Mutex_);
      Signalled_ = true;
    }
    if constexpr (AutoReset)
      Cv_.notify_one();
    else
      Cv_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(Mutex_);
    Signalled_ = false;
  }
  // True when the event was set (at once or within d).
  template <class Duration> bool WaitFor(Duration d) {
    std::unique_lock<std::mutex> lock(Mutex_);
    if (!Cv_.wait_for(lock, d, [this] { return Signalled_; })) return false;
    if constexpr (AutoReset) Signalled_ = false;
    return true;
  }

private:
  std::mutex Mutex_;
  std::condition_variable Cv_;
  bool Signalled_ = false;
};
using AutoResetEvent = BasicEvent<true>;
using ManualResetEvent = BasicEvent<false>;

// One kind of host callback: a lock (recursive, because a handler may call
// back into the library on the same thread) and a busy flag. A message of
// the kind that comes while the previous one is still being handled is
// dropped, as is one whose lock is not had within the wait.
class CallbackGate {
public:
  class Pass {
  public:
    explicit Pass(CallbackGate &g) : Gate_(g) {
      if (!Gate_.Mutex_.try_lock_for(kListWait)) return;
      if (Gate_.Busy_.exchange(true)) {
        Gate_.Mutex_.unlock();
        return;
      }
      Open_ = true;
    }
    ~Pass() {
      if (!Open_) return;
      Gate_.Busy_.store(false);
      Gate_.Mutex_.unlock();
    }
    explicit operator bool() const { return Open_; }
    Pass(const Pass &) = delete;
    Pass &operator=(const Pass &) = delete;

  private:
    CallbackGate &Gate_;
    bool Open_ = false;
  };

private:
  TimedRecursiveMutex Mutex_;
  std::atomic<bool> Busy_{false};
};

} // namespace talmira
