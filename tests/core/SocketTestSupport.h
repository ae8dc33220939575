#pragma once
// Waiting on real sockets in tests: runs the event loop until a condition
// holds, waking on every event (a byte arriving) rather than polling.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace socket_test {

constexpr int kWaitMs = 15000; // generous: real sockets need real event-loop time

template <typename Pred> bool WaitUntil(Pred pred, int timeoutMs = kWaitMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer wake; // bounds each wait when no event comes
  wake.start(20);
  while (!pred()) {
    if (elapsed.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

} // namespace socket_test
