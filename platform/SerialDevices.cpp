/*
 * Lists the serial ports Qt reports and pairs each with a udev link that can name it across
 * replugs. Each listing reads the link folders afresh, then joins links to ports by the canonical
 * path of the device file. A separate search turns a saved path back into an entry of such a list,
 * and a replaceable global pointer decides which lister callers get.
 */
#include "platform/SerialDevices.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <map>

namespace platform {

namespace {

// The links in one of udev's folders, by the device file they lead to.
std::map<QString, QString> LinksIn(const QString &folder) {
  std::map<QString, QString> out;
  const QDir dir(folder);
  // Without QDir::System, links to device files would be left out. Sorting by name makes the
  // choice repeatable: when two links lead to /dev/ttyUSB0, the first by name is kept.
  for (const QFileInfo &link : dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
    const QString target = link.canonicalFilePath();
    if (!target.isEmpty() && !out.count(target)) out[target] = link.absoluteFilePath();
  }
  return out;
}

class QtSerialDevices : public SerialDeviceLister {
public:
  std::vector<SerialDevice> List() override {
    const auto byId = LinksIn(QStringLiteral("/dev/serial/by-id"));
    const auto byPath = LinksIn(QStringLiteral("/dev/serial/by-path"));
    std::vector<SerialDevice> out;
    for (const QSerialPortInfo &p : QSerialPortInfo::availablePorts()) {
      SerialDevice d;
      d.location = p.systemLocation().toStdString();
      d.description = p.description().toStdString();
      d.manufacturer = p.manufacturer().toStdString();
      d.serialNumber = p.serialNumber().toStdString();
      // Resolved as the map keys are; an empty result matches nothing, since LinksIn stores no
      // empty target.
      const QString real = QFileInfo(p.systemLocation()).canonicalFilePath();
      // A maker's name without a serial number is shared by every adapter
      // of the model: the socket then tells them apart.
      const auto id = byId.find(real);
      const auto at = byPath.find(real);
      if (!d.serialNumber.empty() && id != byId.end())
        d.stableName = id->second.toStdString();
      else if (at != byPath.end())
        d.stableName = at->second.toStdString();
      else if (id != byId.end())
        d.stableName = id->second.toStdString();
      out.push_back(std::move(d));
    }
    return out;
  }
};

SerialDeviceLister *activeSerialDevices = nullptr;

} // namespace

SerialDeviceLister &ActiveSerialDevices() {
  static QtSerialDevices qt;
  return activeSerialDevices ? *activeSerialDevices : qt;
}

// The pointer is not owned: the lister must outlive its use here.
void SetActiveSerialDevices(SerialDeviceLister *lister) { activeSerialDevices = lister; }

// The result points into devices, so it lasts only while that vector is unchanged.
const SerialDevice *FindSerialDevice(const std::vector<SerialDevice> &devices, const std::string &path) {
  if (path.empty()) return nullptr;
  for (const SerialDevice &d : devices)
    if (d.location == path || (!d.stableName.empty() && d.stableName == path)) return &d;
  // Catches other links, such as a by-path name for a device listed under its by-id name.
  const QString real = QFileInfo(QString::fromStdString(path)).canonicalFilePath();
  if (real.isEmpty()) return nullptr;
  for (const SerialDevice &d : devices)
    if (QFileInfo(QString::fromStdString(d.location)).canonicalFilePath() == real) return &d;
  return nullptr;
}

} // namespace platform
