#pragma once
// Serial ports keep the original numbering ("COM n") in every setting; this
// table maps a port number to the device path that is opened, so that an
// operator can name any tty, a USB serial adapter or a pseudo-terminal.
//
// A number resolves, in this order, to: an entry set here, the entry read
// through SettingsReader (the settings store plugs in here), or the n-th
// serial device of the machine as Qt lists them (COM1 is the first).

#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class TRegistryCtrl;

class TComPortMap {
public:
  // The table every port uses.
  static TComPortMap &Instance();

  // An explicit entry; an empty path removes it.
  void SetPath(uint32_t port, const std::string &path);
  void Clear();
  const std::map<uint32_t, std::string> &Entries() const { return entries_; }

  // Reads a configured path for a port number (empty when none).
  std::function<std::string(uint32_t port)> SettingsReader;
  // Reads entries from the settings: key "System\\SerialPorts", one string
  // value per port named "COM<n>" holding the device path. The store must
  // be set up (registry and path); it is held weakly and reading stops when
  // it goes away. Null stops reading the settings.
  void UseSettings(TRegistryCtrl *store);
  static constexpr const char *SettingsSection = "System\\SerialPorts";

  // Lists the machine's serial devices (system locations); Qt's list when unset.
  std::function<std::vector<std::string>()> DeviceLister;

  // The device path of a port number; empty when it maps to nothing.
  std::string DevicePath(uint32_t port) const;
  // Every port number that maps to something, ascending.
  std::vector<uint32_t> PortNumbers() const;

private:
  std::vector<std::string> Devices() const;
  std::map<uint32_t, std::string> entries_;
};
