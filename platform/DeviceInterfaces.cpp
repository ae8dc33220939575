#include "platform/DeviceInterfaces.h"

#include <QSerialPortInfo>

namespace platform {

namespace {

// The serial ports Qt finds, as the ports class lists them.
class SerialPortLister : public DeviceInterfaceLister {
public:
  bool Available() const override { return true; }
  std::vector<DeviceInterfaceInfo> List(const std::string &classGuid) override {
    std::vector<DeviceInterfaceInfo> out;
    if (classGuid != kPortsClassGuid) return out;
    for (const QSerialPortInfo &p : QSerialPortInfo::availablePorts()) {
      DeviceInterfaceInfo d;
      d.path = p.systemLocation().toStdString();
      const std::string description =
          p.description().isEmpty() ? std::string("Communications Port") : p.description().toStdString();
      d.properties[kPropClass] = "Ports";
      d.properties[kPropClassGuid] = kPortsClassGuid;
      d.properties[kPropDescription] = description;
      d.properties[kPropFriendlyName] = description + " (" + p.portName().toStdString() + ")";
      out.push_back(std::move(d));
    }
    return out;
  }
};

DeviceInterfaceLister *active = nullptr;

} // namespace

DeviceInterfaceLister &ActiveDeviceInterfaces() {
  static SerialPortLister ports;
  return active ? *active : ports;
}

void SetActiveDeviceInterfaces(DeviceInterfaceLister *lister) { active = lister; }

} // namespace platform
