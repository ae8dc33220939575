#pragma once
// The serial devices of this machine as an operator knows them: where each
// is opened now (/dev/ttyUSB0, which another adapter may take after a
// replug), the stable name that stays with the device (the udev link in
// /dev/serial/by-id, made from its maker, model and serial number; for a
// device without a serial number the one in /dev/serial/by-path, made from
// the socket it is plugged into), its description and its serial number.
// The default lists Qt's serial ports; tests install their own list.

#include <string>
#include <vector>

namespace platform {

struct SerialDevice {
  std::string location;     // the device file opened now
  std::string stableName;   // the by-id (else by-path) link; empty when the system gives none
  std::string description;  // "FT232R USB UART"
  std::string manufacturer; // "FTDI"
  std::string serialNumber; // empty when the device has none
  // What the device is known by from one plugging to the next.
  const std::string &Identity() const { return stableName.empty() ? location : stableName; }
};

class SerialDeviceLister {
public:
  virtual ~SerialDeviceLister() = default;
  virtual std::vector<SerialDevice> List() = 0;
};

// The lister every caller uses; passing nullptr restores the default.
SerialDeviceLister &ActiveSerialDevices();
void SetActiveSerialDevices(SerialDeviceLister *lister);

// The listed device a path names: its location, its stable name, or a
// link that leads to its location. Null when none.
const SerialDevice *FindSerialDevice(const std::vector<SerialDevice> &devices, const std::string &path);

} // namespace platform
