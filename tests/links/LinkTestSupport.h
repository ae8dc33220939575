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
// Bytes written as hex ("0F 10 ff"), as a byte string; and back.
inline std::string Bytes(const std::string &hex) {
  const auto v = testing_support::Hex(hex);
  return std::string(v.begin(), v.end());
}
inline std::string HexOf(std::string_view s) {
  return testing_support::ToHex(std::vector<uint8_t>(s.begin(), s.end()));
}
inline std::string HexFrom(const TConMsg &m, size_t from) {
  return testing_support::ToHex(std::vector<uint8_t>(m.Data() + from, m.Data() + m.Size()));
}

} // namespace links_test
