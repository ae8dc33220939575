/*
 * Turns Qt's serial port list into device interface records with registry-style properties. USB
 * ports get a composed path that carries their ids, serial number and interface letter; others
 * keep their plain system location. Callers reach the list through ActiveDeviceInterfaces, which
 * prefers an installed lister.
 */
#include "platform/DeviceInterfaces.h"

#include <QFile>
#include <QSerialPortInfo>
#include <cctype>
#include <cstdio>

namespace platform {

namespace {

// The interface number of a USB serial port from sysfs (-1 when unknown).
int UsbInterfaceNumber(const std::string &portName) {
  QFile f(QString::fromStdString("/sys/class/tty/" + portName + "/device/../bInterfaceNumber"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  bool ok = false;
  // The text is read as hexadecimal, so "0a" is interface 10.
  const int n = f.readAll().trimmed().toInt(&ok, 16);
  return ok ? n : -1;
}

// The serial ports Qt finds, as the ports class lists them.
class SerialPortLister : public DeviceInterfaceLister {
public:
  bool Available() const override { return true; }
  std::vector<DeviceInterfaceInfo> List(const std::string &classGuid) override {
    std::vector<DeviceInterfaceInfo> out;
    // Only the ports class is known here; another GUID, or this one spelt in lower case, gives an
    // empty list.
    if (classGuid != kPortsClassGuid) return out;
    for (const QSerialPortInfo &p : QSerialPortInfo::availablePorts()) {
      DeviceInterfaceInfo d;
      d.path = p.hasVendorIdentifier() && p.hasProductIdentifier()
                   ? UsbInterfacePath(p.vendorIdentifier(), p.productIdentifier(), p.serialNumber().toStdString(),
                                      UsbInterfaceNumber(p.portName().toStdString()), p.systemLocation().toStdString())
                   : p.systemLocation().toStdString();
      const std::string description =
          p.description().isEmpty() ? std::string("Communications Port") : p.description().toStdString();
      d.properties[kPropClass] = "Ports";
      d.properties[kPropClassGuid] = kPortsClassGuid;
      d.properties[kPropDescription] = description;
      // The port name in brackets tells apart ports with equal descriptions, as in "Communications
      // Port (ttyS0)".
      d.properties[kPropFriendlyName] = description + " (" + p.portName().toStdString() + ")";
      out.push_back(std::move(d));
    }
    return out;
  }
};

DeviceInterfaceLister *activeInterfaces = nullptr;

} // namespace

std::string UsbInterfacePath(uint16_t vendor, uint16_t product, const std::string &serial, int interface,
                             const std::string &location) {
  char ids[32];
  std::snprintf(ids, sizeof ids, "usb#vid_%04x+pid_%04x+", vendor, product);
  std::string path = ids;
  // The cast keeps bytes above 127 from reaching tolower as negative values, which it does not
  // accept.
  for (char c : serial) path += char(std::tolower(static_cast<unsigned char>(c)));
  // Interface 2 adds "c"; an unknown one (-1), or one past 25, adds no letter.
  if (interface >= 0 && interface < 26) path += char('a' + interface);
  return path + "#" + location;
}

DeviceInterfaceLister &ActiveDeviceInterfaces() {
  static SerialPortLister ports;
  return activeInterfaces ? *activeInterfaces : ports;
}

void SetActiveDeviceInterfaces(DeviceInterfaceLister *lister) { activeInterfaces = lister; }

} // namespace platform
