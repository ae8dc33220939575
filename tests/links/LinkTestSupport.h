#pragma once
// Helpers for tests over real pseudo-terminals.

#include "TestSupport.h"
#include "links/ComPortMap.h"
#include "links/V4Codec.h"

#include <functional>

namespace links_test {

using testing_support::WaitFor;

// Gives the port table a known, empty machine for the test's lifetime;
// the table is as it was before afterwards.
struct PortTableScope {
  testing_support::ScopedRestore<TComPortMap> saved{TComPortMap::Instance()};
  PortTableScope() {
    auto &m = TComPortMap::Instance();
    m.Clear();
    m.SettingsReader = nullptr;
    m.DeviceLister = [] { return std::vector<std::string>{}; };
  }
};

// A message as the V4 frame a card line carries, and a message's bytes from
// an offset as hex.
inline std::string Frame(const TConMsg &m) { return EncodeV4Frame(m, true); }
inline std::string HexFrom(const TConMsg &m, size_t from) {
  return testing_support::ToHex(std::vector<uint8_t>(m.Data() + from, m.Data() + m.Size()));
}

} // namespace links_test
