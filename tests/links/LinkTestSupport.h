#pragma once
// Helpers for tests over real pseudo-terminals.

#include "TestSupport.h"
#include "links/ComPortMap.h"

#include <functional>

namespace links_test {

using testing_support::WaitFor;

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
