#pragma once
// Setting the computer's clock. The program runs without the privilege to
// do it itself, so it asks the system's time service (timedatectl, which
// asks the service over D-Bus and lets its policy decide) and reports a
// refusal instead of failing silently. Tests install their own setter so
// that no test ever moves the machine's clock.

#include "core/base/DateTime.h"

#include <functional>
#include <string>

class TSystemClockSetter {
public:
  // ok false carries the reason the service gave.
  using TDone = std::function<void(bool ok, const std::string &error)>;
  virtual ~TSystemClockSetter() = default;
  // Asks for the clock to be set to utc; done is called once, later or at
  // once, on the main thread.
  virtual void SetUtc(TDateTime utc, TDone done) = 0;
};

// The setter that the program uses: "timedatectl --no-ask-password
// set-time" run in its own process, never waited for on the main thread.
TSystemClockSetter &DefaultSystemClockSetter();
