#pragma once
// The settings store: typed values in sections below a base key path of the
// registry, every reader with a default that stands when the value is
// missing or of another kind. Also the routines that work on whole key trees
// and the "REGEDIT4" text files that snapshot a tree.
//
// Sections: a blank section means the section of the previous call that named
// one ("Default" when there was none or it was "#ROOT"); "#ROOT", "" after
// trimming, and "\" mean RegPath itself; a section that begins with "\" is a
// path from the root key, whatever RegPath is; "Apps\" is "Apps".
//
// Stored kinds: integers as 32-bit integers; doubles as 8-byte binary;
// Booleans, bytes and characters as 1-byte binary; points and rectangles as
// 8- and 16-byte binary of little-endian 32-bit fields; arrays as one string of
// decimal numbers joined by ",". Strings are 8-bit (Windows-1252) text.

#include "core/base/Component.h"
#include "core/base/Geometry.h"
#include "platform/Registry.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// The root key of a store, stored as one byte.
enum TRegRootKey : uint8_t {
  rpClassesRoot = 0,
  rpCurrentUser = 1,
  rpLocalMachine = 2,
  rpUsers = 3,
  rpCurrentConfig = 4,
  rpDynData = 5,
};

// The registry root of a store's root key; RegRoot::None outside 0..5.
platform::RegRoot RegRootOf(TRegRootKey root);

// A write into a key that does not exist while CanCreate is false.
class ERegistryException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A registry text file that cannot be created, opened, read or written.
class EInOutError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An accessor opened at construction on one key, held for one operation.
// Reads open without creating; writes open with the store's CanCreate.
class TReg {
public:
  TReg(platform::RegRoot root, const std::string &keyPath, bool canCreate,
       std::shared_ptr<platform::Registry> registry = nullptr);

  bool Opened() const { return key_ != 0; }
  // Why the key did not open: the registry's status (regNotFound for a
  // missing key when reading).
  int Status() const { return status_; }
  platform::RegKey Key() const { return key_; }
  platform::Registry &Registry() const { return *registry_; }
  const std::shared_ptr<platform::Registry> &RegistryPtr() const { return registry_; }
  platform::RegRoot Root() const { return root_; }
  const std::string &KeyPath() const { return path_; }

  bool ValueExists(const std::string &name) const;
  bool GetValue(const std::string &name, platform::RegValue &value) const;
  int SetValue(const std::string &name, uint32_t type, std::string_view data) const;
  std::vector<std::string> GetValueNames() const;
  std::vector<std::string> GetKeyNames() const;

private:
  std::shared_ptr<platform::Registry> registry_;
  platform::RegRoot root_;
  std::string path_;
  platform::RegKey key_ = 0;
  int status_ = platform::regNotFound;
};

class TRegistryCtrl : public TComponent {
  Q_OBJECT
  Q_PROPERTY(int RegRoot READ RegRootValue WRITE SetRegRootValue)
  Q_PROPERTY(QString RegPath READ RegPathText WRITE SetRegPathText)
  Q_PROPERTY(bool CanCreate READ CanCreate WRITE SetCanCreate)

public:
  explicit TRegistryCtrl(QObject *owner = nullptr);

  TRegRootKey RegRoot() const { return regRoot_; }
  void SetRegRoot(TRegRootKey root) { regRoot_ = root; }
  const std::string &RegPath() const { return regPath_; }
  void SetRegPath(const std::string &path); // stored trimmed of blanks
  bool CanCreate() const { return canCreate_; }
  void SetCanCreate(bool on) { canCreate_ = on; }
  const std::string &LastSection() const { return lastSection_; }

  // The registry the store works on: the program's, unless one is set.
  std::shared_ptr<platform::Registry> Registry() const;
  void SetRegistry(std::shared_ptr<platform::Registry> registry) { registry_ = std::move(registry); }

  // Section resolution (see the top of this file); ResolveSection updates
  // LastSection, GetKeyPath resolves and answers the key path from the root.
  std::string ResolveSection(const std::string &section);
  std::string GetKeyPath(const std::string &section);
  platform::RegRoot GetRootKey() const { return RegRootOf(regRoot_); }

  bool ValueExists(const std::string &section, const std::string &name);
  // Whether the value exists and is text (what ReadString reads).
  bool TextValueExists(const std::string &section, const std::string &name);
  // Whether the sub-key exists below the section's key (false when the
  // section's key itself is missing).
  bool KeyExists(const std::string &section, const std::string &subKey);
  // False when the sub-key exists already; else creates it (with the
  // section's key when that is missing) and answers whether that worked.
  bool CreateKey(const std::string &section, const std::string &subKey);

  // Writers: true when the value was stored. A write into a missing key
  // with CanCreate false raises ERegistryException. Any other failure (a
  // read-only or locked database, a full disk) answers false and goes to
  // the event log: the first failure is logged, later ones only after a
  // write has succeeded again.
  bool WriteInteger(const std::string &section, const std::string &name, int32_t value);
  bool WriteFloat(const std::string &section, const std::string &name, double value);
  bool WriteString(const std::string &section, const std::string &name, const std::string &value);
  // Elements 0..lastIndex (at most the array's size) in decimal, joined by ",".
  bool WriteWordArray(const std::string &section, const std::string &name, int lastIndex,
                      std::span<const uint16_t> values);
  bool WriteIntArray(const std::string &section, const std::string &name, int lastIndex,
                     std::span<const int32_t> values);
  bool WriteBinary(const std::string &section, const std::string &name, const void *data, size_t size);
  bool WriteBinInteger(const std::string &section, const std::string &name, int32_t value);
  bool WritePoint(const std::string &section, const std::string &name, TPoint value);
  bool WriteRect(const std::string &section, const std::string &name, TRect value);
  bool WriteByte(const std::string &section, const std::string &name, uint8_t value);
  bool WriteBool(const std::string &section, const std::string &name, bool value);
  bool WriteChar(const std::string &section, const std::string &name, char value);

  // Where failed writes are reported: one line of text for the event log.
  // The program's data module connects it to the logger's event log; unset,
  // the line goes to the trace.
  void SetOnEventLog(std::function<void(const std::string &line)> log) { onEventLog_ = std::move(log); }
  const std::function<void(const std::string &line)> &OnEventLog() const { return onEventLog_; }

  // Readers: the stored value, or the default when it is missing or of
  // another kind or size.
  int32_t ReadInteger(const std::string &section, const std::string &name, int32_t def);
  double ReadFloat(const std::string &section, const std::string &name, double def);
  std::string ReadString(const std::string &section, const std::string &name, const std::string &def);
  // Fill elements 0..min(lastIndex, items - 1) from the stored list; the
  // others keep their contents; an item that is not a number gives 0.
  void ReadWordArray(const std::string &section, const std::string &name, int lastIndex, std::span<uint16_t> values);
  void ReadIntArray(const std::string &section, const std::string &name, int lastIndex, std::span<int32_t> values);
  // Zero-fills the buffer, copies at most size stored bytes, answers the
  // stored size (0 when missing or of a string or integer kind).
  size_t ReadBinary(const std::string &section, const std::string &name, void *buffer, size_t size);
  size_t GetBinarySize(const std::string &section, const std::string &name);
  size_t GetDataSize(const std::string &section, const std::string &name);
  int32_t ReadBinInteger(const std::string &section, const std::string &name, int32_t def);
  TPoint ReadPoint(const std::string &section, const std::string &name, TPoint def);
  TRect ReadRect(const std::string &section, const std::string &name, TRect def);
  uint8_t ReadByte(const std::string &section, const std::string &name, uint8_t def);
  bool ReadBool(const std::string &section, const std::string &name, bool def);
  char ReadChar(const std::string &section, const std::string &name, char def);

  void DeleteValue(const std::string &section, const std::string &name);
  void GetValueNames(const std::string &section, std::vector<std::string> &list);
  void GetKeyNames(const std::string &section, std::vector<std::string> &list);

  // Whole trees; key paths here are from the root key, not sections.
  // ExportRegFile and ImportRegFile raise EInOutError on file failures.
  bool ExportRegFile(const std::string &keyPath, const std::string &fileName);
  bool ImportRegFile(const std::string &basePath, const std::string &fileName);
  bool DeleteKeyTree(const std::string &keyPath);
  // Writes the program's raw-data resource of that name to a file.
  bool ExtractResourceToFile(const std::string &resourceName, const std::string &fileName);

private:
  int RegRootValue() const { return regRoot_; }
  void SetRegRootValue(int v) { regRoot_ = TRegRootKey(uint8_t(v)); }
  QString RegPathText() const { return QString::fromStdString(regPath_); }
  void SetRegPathText(const QString &s) { SetRegPath(s.toStdString()); }

  // The value of a read, when it exists.
  bool Fetch(const std::string &section, const std::string &name, platform::RegValue &value);
  // A binary-kind value of at least minSize bytes.
  bool FetchBinary(const std::string &section, const std::string &name, size_t minSize, platform::RegValue &value);
  bool Store(const std::string &section, const std::string &name, uint32_t type, std::string_view data);
  void ReportWrite(const TReg &reg, const std::string &name, int status);

  TRegRootKey regRoot_ = rpCurrentUser;
  std::string regPath_ = "\\SOFTWARE\\Brekkanso\\";
  std::string lastSection_;
  bool canCreate_ = true;
  std::shared_ptr<platform::Registry> registry_;
  std::function<void(const std::string &line)> onEventLog_;
  bool writeFailureLogged_ = false;
};

// Unit routines on whole trees (key paths from the root key).

// Calls back with an accessor on every sub-key (key path + "\" + name) that
// opens, in the registry's order (sub-keys by name, without regard to case).
void ForEachSubKey(platform::RegRoot root, const std::string &keyPath,
                   const std::function<void(TReg &sub, const std::string &name)> &callback,
                   std::shared_ptr<platform::Registry> registry = nullptr);
// Deletes the key and everything below it; nothing when it does not exist.
void DeleteRegKeyTree(platform::RegRoot root, const std::string &keyPath,
                      std::shared_ptr<platform::Registry> registry = nullptr);
// Copies the source tree to the destination when the source exists and the
// destination does not (in one transaction); otherwise does nothing.
void CopyRegKeyTree(platform::RegRoot root, const std::string &sourcePath, const std::string &destPath,
                    std::shared_ptr<platform::Registry> registry = nullptr);
// Between the six root keys of a store and their names; any other gives
// the empty name / RegRoot::None.
std::string RootKeyToName(platform::RegRoot root);
platform::RegRoot RootKeyFromName(const std::string &name);
// The first key line ("[...]", brackets included) of a "REGEDIT4" file, or
// "" when the first line is not "REGEDIT4" or no key line follows.
std::string GetRegFileFirstKey(const std::string &fileName);
// "REGEDIT4" text of the tree below the key; CR LF line ends.
bool ExportRegFile(platform::RegRoot root, const std::string &keyPath, const std::string &fileName,
                   std::shared_ptr<platform::Registry> registry = nullptr);
std::string ExportRegText(platform::RegRoot root, const std::string &keyPath,
                          std::shared_ptr<platform::Registry> registry = nullptr);
// Reads "REGEDIT4" text into the registry, each key below basePath (an empty
// base path keeps the file's paths), under the given root or, with
// useFileRoot, the root the file names. False when the first line is not
// "REGEDIT4". The whole file lands in one transaction.
bool ImportRegFile(const std::string &basePath, const std::string &fileName, platform::RegRoot root, bool useFileRoot,
                   std::shared_ptr<platform::Registry> registry = nullptr);
bool ImportRegText(const std::string &basePath, std::string_view text, platform::RegRoot root, bool useFileRoot,
                   std::shared_ptr<platform::Registry> registry = nullptr);
