#pragma once
// Helpers for tests over real pseudo-terminals.

#include "links/ComPortMap.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace links_test {

// Runs the event loop until pred holds or the deadline passes (real I/O
// needs the loop to turn; no logic under test depends on this time).
inline bool WaitFor(const std::function<bool()> &pred, int timeoutMs = 5000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Gives the port table a known, empty machine for the test's lifetime.
struct PortTableScope {
  PortTableScope() {
    auto &m = TComPortMap::Instance();
    m.Clear();
    m.SettingsReader = nullptr;
    m.DeviceLister = [] { return std::vector<std::string>{}; };
  }
  ~PortTableScope() {
    auto &m = TComPortMap::Instance();
    m.Clear();
    m.SettingsReader = nullptr;
    m.DeviceLister = nullptr;
  }
};

} // namespace links_test
