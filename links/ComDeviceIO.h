#pragma once
// The present device interfaces of one interface class with their
// descriptions, for the channel setup: which serial ports are USB serial
// adapters. The system's listing functions may be missing; then nothing is
// found and nothing is reported but a debug line.

#include <string>
#include <vector>

struct InterfaceDevices {
  std::string DevicePath;
  std::string Class;
  std::string ClassGuid;
  std::string Description;
  // Ends with the port's COM name in brackets when the port has a number.
  std::string FriendlyName;
  bool Present = false;
};
using InterfaceDeviceArray = std::vector<InterfaceDevices>;

class TComDeviceIO {
public:
  // The class of serial and parallel ports.
  static const char *const PortsClassGuid;

  // Lists the interfaces of the class into Devices(); the number found.
  int Enumerate(const std::string &classGuid);
  const InterfaceDeviceArray &Devices() const { return devices_; }

private:
  InterfaceDeviceArray devices_;
};
