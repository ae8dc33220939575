/*
 * Builds the list of device interfaces of one class, one entry per device path, from what the
 * platform's lister reports. Each call starts from an empty list, so an earlier result does not
 * survive it, even when the lister is unavailable. Display names come from matching device paths
 * with the serial port map, so they follow the port numbers in force during the call.
 */
#include "links/ComDeviceIO.h"

#include "links/ComPortMap.h"
#include "platform/DeviceInterfaces.h"
#include "platform/Trace.h"

const char *const TComDeviceIO::PortsClassGuid = platform::kPortsClassGuid;

namespace {

std::string Property(const platform::DeviceInterfaceInfo &d, int number) {
  // A property the device lacks reads as an empty string, so the device still gets its entry.
  const auto it = d.properties.find(number);
  return it == d.properties.end() ? std::string() : it->second;
}

// A port that has a COM number is named by it, as the settings name ports.
std::string FriendlyName(const platform::DeviceInterfaceInfo &d) {
  const std::string listed = Property(d, platform::kPropFriendlyName);
  for (uint32_t n : TComPortMap::Instance().PortNumbers()) {
    // Numbers come in ascending order: if two ports map to this path, the lower one gives the
    // name.
    if (TComPortMap::Instance().DevicePath(n) != d.path) continue;
    const std::string description = Property(d, platform::kPropDescription);
    return (description.empty() ? listed : description) + " (COM" + std::to_string(n) + ")";
  }
  return listed;
}

} // namespace

int TComDeviceIO::Enumerate(const std::string &classGuid) {
  devices_.clear();
  platform::DeviceInterfaceLister &lister = platform::ActiveDeviceInterfaces();
  if (!lister.Available()) {
    platform::Trace("deviceinfoset = INVALID_HANDLE_VALUE");
    return 0;
  }
  for (const platform::DeviceInterfaceInfo &d : lister.List(classGuid)) {
    bool known = false;
    for (size_t i = 0; i < devices_.size() && !known; ++i)
      if (devices_[i].DevicePath == d.path) {
        devices_[i].Present = true;
        platform::Trace("Device Already found, Idx = " + std::to_string(i));
        known = true;
      }
    if (known) continue;
    devices_.push_back({d.path, Property(d, platform::kPropClass), Property(d, platform::kPropClassGuid),
                        Property(d, platform::kPropDescription), FriendlyName(d), true});
  }
  return int(devices_.size());
}
