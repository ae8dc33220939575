/*
 * Resolves port numbers to device paths and keeps, in one shared instance, what happened to the
 * lines. A lookup goes from the explicit entries through the settings to the machine's device
 * list, which is asked for again each time, so a number without an entry can change its device
 * between calls. The failure set decides what is news for the reporter, while the untold list
 * gathers messages for the operator; the two work independently.
 */
#include "links/ComPortMap.h"

#include "core/settings/RegistryCtrl.h"
#include "platform/Prompt.h"
#include "platform/SerialDevices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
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

void TComPortMap::Clear() {
  entries_.clear();
  failed_.clear();
  opened_.clear();
}

std::vector<std::string> TComPortMap::Devices() const {
  std::vector<std::string> out;
  for (const platform::SerialDevice &d : platform::ActiveSerialDevices().List()) out.push_back(d.location);
  return out;
}

void TComPortMap::UseSettings(TRegistryCtrl *store) {
  if (!store) {
    SettingsReader = nullptr;
    return;
  }
  QPointer<TRegistryCtrl> weak(store);
  // The closure holds only a weak pointer: once the store is destroyed, ports read as unconfigured
  // instead of reaching a dead object.
  SettingsReader = [weak](uint32_t port) -> std::string {
    if (!weak) return {};
    return weak->ReadString(SettingsSection, SettingsName(port), "");
  };
}

std::string TComPortMap::ConfiguredPath(uint32_t port) const {
  if (port == 0) return {};
  if (auto it = entries_.find(port); it != entries_.end()) return it->second;
  return SettingsReader ? SettingsReader(port) : std::string();
}

std::string TComPortMap::DevicePath(uint32_t port) const {
  if (port == 0) return {};
  if (std::string p = ConfiguredPath(port); !p.empty()) return p;
  const std::vector<std::string> devices = Devices();
  // Numbers count from 1: with three devices COM3 is devices[2], and COM4 gives an empty path.
  if (port <= devices.size()) return devices[port - 1];
  return {};
}

std::vector<uint32_t> TComPortMap::PortNumbers() const {
  std::set<uint32_t> out;
  const size_t n = Devices().size();
  for (uint32_t i = 1; i <= n; ++i) out.insert(i);
  for (const auto &[port, path] : entries_) out.insert(port);
  // A device chosen in the settings counts while it is there.
  auto present = [](const std::string &path) { return QFileInfo::exists(QString::fromStdString(path)); };
  if (SettingsReader)
    for (uint32_t i = 1; i <= 99; ++i) {
      // An explicit entry outranks the settings, so a stored path must not remove it here.
      // Otherwise, with two devices listed, a stored COM2 whose device is absent leaves only 1,
      // and a stored COM21 that is present gives 1, 2, 21.
      if (entries_.count(i)) continue;
      const std::string path = SettingsReader(i);
      if (path.empty()) continue;
      if (present(path))
        out.insert(i);
      else
        out.erase(i);
    }
  return {out.begin(), out.end()};
}

bool TComPortMap::NoteOpenFailure(uint32_t port, const std::string &text) {
  // insert tells whether the port was new to the set, so repeated failures stay quiet until
  // NoteOpened or Clear removes it.
  if (!failed_.insert(port).second) return false;
  if (reporter_) reporter_->LineFailed(port, text);
  return true;
}

void TComPortMap::NoteOpened(uint32_t port, const std::string &text) {
  if (!failed_.erase(port)) return;
  if (reporter_) reporter_->LineRecovered(port, text);
}

void TComPortMap::TellOpenFailure(uint32_t port, const std::string &text) {
  untold_.emplace_back(port, text);
  // Only the first waiting failure starts the timer; those added before it fires join the same
  // message.
  if (untold_.size() == 1) QTimer::singleShot(0, QCoreApplication::instance(), [this] { TellGathered(); });
}

void TComPortMap::TellGathered() {
  std::vector<std::pair<uint32_t, std::string>> lines;
  // Emptying the list before the message is shown lets a later failure start a new batch with its
  // own timer.
  lines.swap(untold_);
  if (lines.empty()) return;
  std::stable_sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::string text = "Unable to open " + lines[0].second;
  if (lines.size() > 1) {
    text = "Unable to open " + std::to_string(lines.size()) + " serial lines:";
    for (const auto &line : lines) text += "\n" + line.second;
  }
  platform::MessageRequest r;
  r.text = QString::fromStdString(text);
  r.kind = platform::MsgKind::Error;
  r.modeless = true;
  platform::ShowMessage(r);
}

void TComPortMap::RememberDevice(uint32_t port, const std::string &identity, bool listed) {
  opened_[port] = {ConfiguredPath(port), identity, listed};
}

const TComPortMap::TOpenedDevice *TComPortMap::OpenedDevice(uint32_t port) const {
  const auto it = opened_.find(port);
  // A record made under another configured entry no longer counts, though it stays in the map
  // until it is replaced or cleared.
  if (it == opened_.end() || it->second.configured != ConfiguredPath(port)) return nullptr;
  return &it->second;
}
