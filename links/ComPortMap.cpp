#include "links/ComPortMap.h"

#include "core/settings/RegistryCtrl.h"

#include <QSerialPortInfo>
#include <set>

TComPortMap &TComPortMap::Instance() {
  static TComPortMap map;
  return map;
}

void TComPortMap::SetPath(uint32_t port, const std::string &path) {
  if (path.empty())
    entries_.erase(port);
  else
    entries_[port] = path;
}

void TComPortMap::Clear() { entries_.clear(); }

std::vector<std::string> TComPortMap::Devices() const {
  if (DeviceLister) return DeviceLister();
  std::vector<std::string> out;
  for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
    out.push_back(info.systemLocation().toStdString());
  return out;
}

void TComPortMap::UseSettings(TRegistryCtrl *store) {
  if (!store) {
    SettingsReader = nullptr;
    return;
  }
  QPointer<TRegistryCtrl> weak(store);
  SettingsReader = [weak](uint32_t port) -> std::string {
    if (!weak) return {};
    return weak->ReadString(SettingsSection, "COM" + std::to_string(port), "");
  };
}

std::string TComPortMap::DevicePath(uint32_t port) const {
  if (port == 0) return {};
  if (auto it = entries_.find(port); it != entries_.end()) return it->second;
  if (SettingsReader) {
    std::string p = SettingsReader(port);
    if (!p.empty()) return p;
  }
  const std::vector<std::string> devices = Devices();
  if (port <= devices.size()) return devices[port - 1];
  return {};
}

std::vector<uint32_t> TComPortMap::PortNumbers() const {
  std::set<uint32_t> out;
  const size_t n = Devices().size();
  for (uint32_t i = 1; i <= n; ++i) out.insert(i);
  for (const auto &[port, path] : entries_) out.insert(port);
  if (SettingsReader)
    for (uint32_t i = 1; i <= 99; ++i)
      if (!SettingsReader(i).empty()) out.insert(i);
  return {out.begin(), out.end()};
}
