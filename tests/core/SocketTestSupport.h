#pragma once
// Waiting on real sockets in tests: the shared event-loop wait, with a
// longer default bound, since real sockets need real event-loop time.

#include "TestSupport.h"

// Kept for the tests that drive the event loop themselves.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace socket_test {

constexpr int kWaitMs = 15000;

inline bool WaitUntil(const std::function<bool()> &pred, int timeoutMs = kWaitMs) {
  return testing_support::WaitFor(pred, timeoutMs);
}

} // namespace socket_test
