#pragma once
// A value of the global-state node that is valid only for a number of ticks
// of the shared timer after it was last set: the value, its valid flag, the
// ticks left and the notify list of its subscribers. The node's setter
// stores a fresh value (Set) and fires the list; the node's tick counts it
// down and, when the count runs out, clears the flag and fires the list.

#include "core/base/NotifyList.h"

template <class T> class TTimedValue {
public:
  explicit TTimedValue(T initial = T{}) : value_(initial) {}
  TTimedValue(const TTimedValue &) = delete;
  TTimedValue &operator=(const TTimedValue &) = delete;

  const T &Value() const { return value_; }
  bool Valid() const { return valid_; }
  int Countdown() const { return countdown_; }

  // A fresh value: stored, valid, and counting down from ticks.
  void Set(const T &value, int ticks) {
    value_ = value;
    valid_ = true;
    countdown_ = ticks;
  }
  // The value alone; the flag and the count stay.
  void Store(const T &value) { value_ = value; }
  void SetValid(bool valid) { valid_ = valid; }
  void SetCountdown(int ticks) { countdown_ = ticks; }

  // One tick: true when the count runs out on this tick, which clears the
  // flag.
  bool Tick() {
    if (countdown_ <= 0 || --countdown_ > 0) return false;
    valid_ = false;
    return true;
  }
  // The same for a value that stays valid one tick after its count has run
  // out (the GPS values).
  void TickLingering() {
    if (countdown_ > 0)
      --countdown_;
    else
      valid_ = false;
  }

  TNotifyList List;

private:
  T value_;
  bool valid_ = false;
  int countdown_ = 0;
};
