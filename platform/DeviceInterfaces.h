#pragma once
// The system's list of present device interfaces of one interface class,
// with their registry descriptions: what the channel setup uses to tell
// which serial ports belong to USB adapters. Here the serial ports come
// from Qt's port list; tests install a fake list. A lister may be absent
// (the system lacks the functions): then nothing is listed.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform {

// Registry property numbers of an interface's device.
enum DeviceProperty : int { kPropDescription = 0, kPropClass = 7, kPropClassGuid = 8, kPropFriendlyName = 12 };

struct DeviceInterfaceInfo {
  std::string path; // the interface's device path
  // The device's registry properties by number; a property the device does
  // not have is missing.
  std::map<int, std::string> properties;
};

class DeviceInterfaceLister {
public:
  virtual ~DeviceInterfaceLister() = default;
  // The listing functions exist on this system.
  virtual bool Available() const = 0;
  // Every interface of the class, in enumeration order (one device path may
  // come more than once).
  virtual std::vector<DeviceInterfaceInfo> List(const std::string &classGuid) = 0;
};

// The class of serial and parallel ports.
constexpr const char *kPortsClassGuid = "{4D36E978-E325-11CE-BFC1-08002BE10318}";

// The path a USB serial interface is listed under: the bus's vendor and
// product, the device's serial number (lower case) with its interface as a
// letter (0 is "a"), then the system location ("usb#vid_0403+pid_6011+
// brakka02a#/dev/ttyUSB8"), so that the hub port codes after the hub's name
// read as on the hub's own bus.
std::string UsbInterfacePath(uint16_t vendor, uint16_t product, const std::string &serial, int interface,
                             const std::string &location);

// The lister every caller uses: the serial ports of this machine unless a
// test installed another. Passing nullptr restores the default.
DeviceInterfaceLister &ActiveDeviceInterfaces();
void SetActiveDeviceInterfaces(DeviceInterfaceLister *lister);

} // namespace platform
