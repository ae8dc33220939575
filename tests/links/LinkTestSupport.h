#pragma once
// Helpers for tests over real pseudo-terminals.

#include "TestSupport.h"
#include "links/ComPortMap.h"
#include "links/V4Codec.h"
#include "platform/DeviceInterfaces.h"
#include "platform/SerialDevices.h"

#include <functional>

namespace links_test {

using testing_support::WaitFor;

// The machine's serial devices for the test's lifetime (none at first).
class FakeSerialDevices : public platform::SerialDeviceLister {
public:
  FakeSerialDevices() { platform::SetActiveSerialDevices(this); }
  ~FakeSerialDevices() override { platform::SetActiveSerialDevices(nullptr); }
  FakeSerialDevices(const FakeSerialDevices &) = delete;
  FakeSerialDevices &operator=(const FakeSerialDevices &) = delete;
  std::vector<platform::SerialDevice> List() override { return list; }
  // A device by its file, stable name, description and serial number.
  void Add(const std::string &location, const std::string &stableName = {}, const std::string &description = {},
           const std::string &serial = {}) {
    list.push_back({location, stableName, description, {}, serial});
  }
  std::vector<platform::SerialDevice> list;
};

// Gives the port table a known, empty machine for the test's lifetime;
// the table is as it was before afterwards.
struct PortTableScope {
  testing_support::ScopedRestore<TComPortMap> saved{TComPortMap::Instance()};
  FakeSerialDevices devices;
  PortTableScope() {
    auto &m = TComPortMap::Instance();
    m.Clear();
    m.SettingsReader = nullptr;
    m.SetLineReporter(nullptr);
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

// The device interface list for the test's lifetime.
class FakeInterfaces : public platform::DeviceInterfaceLister {
public:
  FakeInterfaces() { platform::SetActiveDeviceInterfaces(this); }
  ~FakeInterfaces() override { platform::SetActiveDeviceInterfaces(nullptr); }
  bool Available() const override { return available; }
  std::vector<platform::DeviceInterfaceInfo> List(const std::string &classGuid) override {
    asked.push_back(classGuid);
    return list;
  }
  bool available = true;
  std::vector<platform::DeviceInterfaceInfo> list;
  std::vector<std::string> asked;
};

// A port interface as the system lists it (no friendly name when empty).
inline platform::DeviceInterfaceInfo DeviceInterface(const std::string &path, const std::string &description,
                                                     const std::string &friendly) {
  platform::DeviceInterfaceInfo d;
  d.path = path;
  d.properties = {{platform::kPropClass, "Ports"},
                  {platform::kPropClassGuid, platform::kPortsClassGuid},
                  {platform::kPropDescription, description}};
  if (!friendly.empty()) d.properties[platform::kPropFriendlyName] = friendly;
  return d;
}

} // namespace links_test
