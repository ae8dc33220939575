#pragma once
// Serial ports keep the original numbering ("COM n") in every setting; this
// table maps a port number to the device path that is opened, so that an
// operator can name any tty, a USB serial adapter or a pseudo-terminal.
//
// A number resolves, in this order, to: an entry set here, the entry read
// through SettingsReader (the settings store plugs in here: the operator
// chooses devices in the channel setup, which stores their stable names),
// or the n-th serial device of the machine's list (COM1 is the first).
//
// The table also remembers which lines could not be opened, so that a
// failure is told once (message, event log, status) until the line opens
// again, however often the links are rebuilt in between.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class TRegistryCtrl;

// Who hears of serial lines that cannot be opened and of their recovery
// (the data module: the event log and the status bar).
class TSerialLineReporter {
public:
  virtual ~TSerialLineReporter() = default;
  // text: "COM21 (/dev/ttyUSB3): No such file or directory".
  virtual void LineFailed(uint32_t port, const std::string &text) = 0;
  // text: "COM21 (/dev/ttyUSB3)".
  virtual void LineRecovered(uint32_t port, const std::string &text) = 0;
};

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
  static std::string SettingsName(uint32_t port) { return "COM" + std::to_string(port); }

  // The device path of a port number; empty when it maps to nothing.
  std::string DevicePath(uint32_t port) const;
  // Every port number that maps to something, ascending: the machine's
  // list, the entries set here, and those of the settings whose device is
  // there now.
  std::vector<uint32_t> PortNumbers() const;

  // --- The device each line opened ---
  // A line opens only the device it opened first: a number that maps to
  // "the n-th device" points at another adapter once one before it is
  // unplugged. Remembered until the program ends or the number's
  // configured entry (explicit or in the settings) changes. listed: the
  // device was on the machine's list (found again only there; otherwise
  // the path itself is the device, as for a pseudo-terminal).
  struct TOpenedDevice {
    std::string configured; // the entry the number had (empty: none)
    std::string identity;
    bool listed = false;
  };
  void RememberDevice(uint32_t port, const std::string &identity, bool listed);
  // The device a number opened, while its configured entry is unchanged.
  const TOpenedDevice *OpenedDevice(uint32_t port) const;
  // The configured entry of a number (explicit, else the settings').
  std::string ConfiguredPath(uint32_t port) const;

  // --- Lines that cannot be opened ---
  void SetLineReporter(TSerialLineReporter *reporter) { reporter_ = reporter; }
  // A line failed to open: true when this is news (the first failure since
  // it last opened), and the reporter hears it then.
  bool NoteOpenFailure(uint32_t port, const std::string &text);
  // A line opened: a failure noted before is over, and the reporter hears it.
  void NoteOpened(uint32_t port, const std::string &text);
  // Tells the operator that a line could not be opened ("COM21
  // (/dev/ttyUSB3): No such file or directory"). The failures that come
  // together (every line the link group opens in one go) are told in one
  // message that lists them by port number, shown once the program is back
  // in its event loop; the message waits for no one.
  void TellOpenFailure(uint32_t port, const std::string &text);
  const std::set<uint32_t> &FailedPorts() const { return failed_; }

private:
  std::vector<std::string> Devices() const;
  void TellGathered();
  std::vector<std::pair<uint32_t, std::string>> untold_; // failures waiting for their message
  std::map<uint32_t, std::string> entries_;
  std::set<uint32_t> failed_;
  std::map<uint32_t, TOpenedDevice> opened_;
  TSerialLineReporter *reporter_ = nullptr;
};
