/*
 * Reads and writes typed settings in a registry-like store behind platform::Registry, and turns
 * key trees into "REGEDIT4" text and back. In the control, a section name is first resolved to a
 * key path, which also remembers that section for later calls passing a blank one. Typed reads
 * then go through Fetch, typed writes through Store, which throws or logs when a write fails. TReg
 * holds one opened key for the calls that need a handle. The free functions at the end take a root
 * and a path directly and know nothing of sections.
 */
#include "core/settings/RegistryCtrl.h"

#include "core/base/Bytes.h"
#include "core/base/Text.h"
#include "platform/Trace.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <cstring>

using platform::RegKey;
using platform::RegRoot;
using platform::RegValue;

// Kept outside any namespace, because Q_INIT_RESOURCE can't be used inside one.
static void InitCoreResources() {
  // The core library is static: naming its resource initialiser here keeps
  // the embedded files linked into every program that uses the store.
  Q_INIT_RESOURCE(CoreResources);
}

namespace {

// A null pointer stands for the default registry, so callers may leave the argument out.
std::shared_ptr<platform::Registry> Use(std::shared_ptr<platform::Registry> r) {
  return r ? std::move(r) : platform::DefaultRegistry();
}

bool IsStringType(uint32_t t) { return t == platform::regString || t == platform::regExpandString; }

// Text of a string value: up to its first zero byte.
std::string StringData(const std::string &data) {
  const size_t z = data.find('\0');
  return z == std::string::npos ? data : data.substr(0, z);
}

// String values are stored with their closing zero byte, which StringData cuts off again: "abc"
// takes four bytes.
std::string WithZero(const std::string &s) {
  std::string d = s;
  d.push_back('\0');
  return d;
}

// Fixes the byte order of stored numbers whatever the host uses: an int32_t of 1 becomes 01 00 00
// 00.
template <typename T> std::string LeBytes(T v) {
  std::string d(sizeof(T), '\0');
  StoreLE(MutableByteSpan(reinterpret_cast<uint8_t *>(d.data()), d.size()), 0, v);
  return d;
}

// Counterpart of LeBytes. The offset lets several numbers share one value, as points and
// rectangles do.
template <typename T> T LeAt(const std::string &d, size_t offset) { return GetLE<T>(AsBytes(d), offset); }

// Drops the last character, used for the "]" that closes a key line. An empty string stays empty.
std::string Chop(std::string s) {
  if (!s.empty()) s.pop_back();
  return s;
}

} // namespace

// A root that matches no case gives RegRoot::None.
RegRoot RegRootOf(TRegRootKey root) {
  switch (root) {
  case rpClassesRoot:
    return RegRoot::ClassesRoot;
  case rpCurrentUser:
    return RegRoot::CurrentUser;
  case rpLocalMachine:
    return RegRoot::LocalMachine;
  case rpUsers:
    return RegRoot::Users;
  case rpCurrentConfig:
    return RegRoot::CurrentConfig;
  case rpDynData:
    return RegRoot::DynData;
  }
  return RegRoot::None;
}

// ---------------------------------------------------------------------------
// TReg

TReg::TReg(RegRoot root, const std::string &keyPath, bool canCreate, std::shared_ptr<platform::Registry> registry)
    : registry_(Use(std::move(registry))), root_(root), path_(keyPath) {
  // Without a root key the object stays unopened and status_ keeps its initial value.
  const RegKey base = registry_->RootKey(root);
  if (!base) return;
  if (canCreate) {
    RegKey k = 0;
    // The status is kept even when creation fails, because Store reports it as the reason.
    status_ = registry_->CreateKey(base, keyPath, k);
    if (status_ == platform::regOk) key_ = k;
  } else {
    // OpenKey gives back just a handle, so status_ changes only on success here.
    key_ = registry_->OpenKey(base, keyPath);
    if (key_) status_ = platform::regOk;
  }
}

bool TReg::ValueExists(const std::string &name) const {
  RegValue v;
  return key_ && registry_->GetValue(key_, name, v);
}

bool TReg::GetValue(const std::string &name, RegValue &value) const {
  return key_ && registry_->GetValue(key_, name, value);
}

// An unopened key answers regNotFound instead of passing a zero handle to the registry.
int TReg::SetValue(const std::string &name, uint32_t type, std::string_view data) const {
  return key_ ? registry_->SetValue(key_, name, type, data) : platform::regNotFound;
}

// An unopened key yields an empty list, so callers may loop over the result without testing Opened
// first.
std::vector<std::string> TReg::GetValueNames() const {
  return key_ ? registry_->ValueNames(key_) : std::vector<std::string>();
}

std::vector<std::string> TReg::GetKeyNames() const {
  return key_ ? registry_->SubKeyNames(key_) : std::vector<std::string>();
}

// ---------------------------------------------------------------------------
// TRegistryCtrl

TRegistryCtrl::TRegistryCtrl(QObject *owner) : TComponent(owner) {}

void TRegistryCtrl::SetRegPath(const std::string &path) { regPath_ = Trim(path); }

// While registry_ is null the default is looked up on each call and not stored in the member.
std::shared_ptr<platform::Registry> TRegistryCtrl::Registry() const { return Use(registry_); }

// A blank section means the last one used, or "Default" when none is remembered. "#ROOT" stands
// for the base path itself and clears the memory, so a blank section after it gives "Default". For
// example "Fonts\" is remembered as "Fonts", and a following "" gives "Fonts" again.
std::string TRegistryCtrl::ResolveSection(const std::string &section) {
  if (Trim(section).empty()) return lastSection_.empty() ? std::string("Default") : lastSection_;
  std::string s;
  // Compared before trimming, so "#ROOT" with blanks around it is an ordinary section name.
  if (section != "#ROOT") {
    s = Trim(section);
    if (!s.empty() && s.back() == '\\') s.pop_back();
  }
  lastSection_ = s;
  return s;
}

std::string TRegistryCtrl::GetKeyPath(const std::string &section) {
  const std::string s = ResolveSection(section);
  // A section that starts with a backslash is a full path below the root and bypasses regPath_.
  // Otherwise the two are joined: "Software\App" and "Fonts" give "Software\App\Fonts".
  if (!s.empty() && s.front() == '\\') return s;
  std::string base = Trim(regPath_);
  if (base.empty() || base.back() != '\\') base += '\\';
  return base + s;
}

// Resolving the section happens even when the value is missing, so a failed read still changes
// which section a blank name means next.
bool TRegistryCtrl::Fetch(const std::string &section, const std::string &name, RegValue &value) {
  const auto registry = Registry();
  return registry->ReadValue(registry->RootKey(GetRootKey()), GetKeyPath(section), name, value);
}

// Refuses strings and DWORDs but accepts every other type, not just regBinary. Callers that read
// at fixed offsets pass the bytes they need as minSize; longer data passes too.
bool TRegistryCtrl::FetchBinary(const std::string &section, const std::string &name, size_t minSize, RegValue &value) {
  if (!Fetch(section, name, value)) return false;
  if (IsStringType(value.type) || value.type == platform::regDWord) return false;
  return value.data.size() >= minSize;
}

// There are two ways to fail. If the key can't be opened and creation is off, it throws; any other
// failure is reported through ReportWrite and returned as false.
bool TRegistryCtrl::Store(const std::string &section, const std::string &name, uint32_t type, std::string_view data) {
  const TReg reg(GetRootKey(), GetKeyPath(section), canCreate_, Registry());
  if (!reg.Opened() && !canCreate_) throw ERegistryException("Failed to set data for '" + name + "'");
  // When creating the key failed there is nothing to write to, so the creation status takes the
  // place of the write status.
  const int status = reg.Opened() ? reg.SetValue(name, type, data) : reg.Status();
  ReportWrite(reg, name, status);
  return status == platform::regOk;
}

namespace {
std::string WriteFailureReason(int status, const platform::Registry &registry) {
  switch (status) {
  case platform::regAccessDenied:
    return "the settings database is read-only";
  case platform::regBusy:
    return "another program holds the settings database locked";
  case platform::regDiskFull:
    return "the disk is full";
  case platform::regCorrupt:
    return "the settings database is damaged";
  default:
    // Prefers the registry's own text and falls back to the bare number when that text is empty.
    return registry.LastErrorText().empty() ? "error " + std::to_string(status) : registry.LastErrorText();
  }
}
} // namespace

// Logs the first failure of a run and stays quiet until a write succeeds. Three failures in a row
// give one line; after a success, the next failure is logged again. The flag is shared by all
// values written through this control.
void TRegistryCtrl::ReportWrite(const TReg &reg, const std::string &name, int status) {
  if (status == platform::regOk) {
    writeFailureLogged_ = false;
    return;
  }
  if (writeFailureLogged_) return;
  // Set before the handler is called, so a handler that itself writes a setting and fails doesn't
  // come back here to log again.
  writeFailureLogged_ = true;
  const std::string line = "Settings not saved: \"" + reg.KeyPath() + "\\" + name + "\" in \"" + reg.Registry().Path() +
                           "\": " + WriteFailureReason(status, reg.Registry()) +
                           ". Further failures are not logged until a setting is saved again.";
  if (onEventLog_)
    onEventLog_(line);
  else
    platform::Trace("TRegistryCtrl: " + line);
}

bool TRegistryCtrl::ValueExists(const std::string &section, const std::string &name) {
  RegValue v;
  return Fetch(section, name, v);
}

bool TRegistryCtrl::TextValueExists(const std::string &section, const std::string &name) {
  RegValue v;
  return Fetch(section, name, v) && IsStringType(v.type);
}

// subKey is relative to the section. One without any path parts gives false, even when the section
// itself exists.
bool TRegistryCtrl::KeyExists(const std::string &section, const std::string &subKey) {
  const TReg reg(GetRootKey(), GetKeyPath(section), false, Registry());
  if (!reg.Opened() || platform::SplitKeyPath(subKey).empty()) return false;
  return reg.Registry().OpenKey(reg.Key(), subKey) != 0;
}

// Returns true only for a newly made key; one that is already there gives false. canCreate_ plays
// no part here.
bool TRegistryCtrl::CreateKey(const std::string &section, const std::string &subKey) {
  const std::string path = GetKeyPath(section);
  auto registry = Registry();
  const RegKey root = registry->RootKey(GetRootKey());
  if (!root || platform::SplitKeyPath(subKey).empty()) return false;
  // The section key may not exist yet. Then parent is 0, the duplicate test is skipped, and the
  // joined path is created from the root.
  const RegKey parent = registry->OpenKey(root, path);
  if (parent && registry->OpenKey(parent, subKey)) return false;
  RegKey made = 0;
  return registry->CreateKey(root, path + "\\" + subKey, made) == platform::regOk;
}

// Stored as a DWORD, whereas WriteBinInteger stores the same four bytes as binary. The readers are
// not interchangeable: ReadInteger demands a DWORD and ReadBinInteger refuses one.
bool TRegistryCtrl::WriteInteger(const std::string &section, const std::string &name, int32_t value) {
  return Store(section, name, platform::regDWord, LeBytes(value));
}

bool TRegistryCtrl::WriteFloat(const std::string &section, const std::string &name, double value) {
  return Store(section, name, platform::regBinary, LeBytes(value));
}

bool TRegistryCtrl::WriteString(const std::string &section, const std::string &name, const std::string &value) {
  return Store(section, name, platform::regString, WithZero(value));
}

namespace {
// lastIndex is the index of the last element, not a count, and is cut to the span. With {5,6,7,8},
// a lastIndex of 2 gives "5,6,7"; -1 or an empty span gives "".
template <typename T> std::string JoinNumbers(int lastIndex, std::span<const T> values) {
  std::string s;
  const int last = std::min(lastIndex, int(values.size()) - 1);
  for (int i = 0; i <= last; ++i) {
    if (i) s += ',';
    s += std::to_string(values[size_t(i)]);
  }
  return s;
}

// The items of a stored list, blanks around each dropped; "" has none.
std::vector<std::string> SplitList(const std::string &s) {
  std::vector<std::string> items;
  if (Trim(s).empty()) return items;
  size_t start = 0;
  for (;;) {
    const size_t comma = s.find(',', start);
    // Empty items are kept so that later ones hold their index: "1,,3" gives "1", "" and "3", and
    // a closing comma adds an empty last item.
    items.push_back(
        Trim(std::string_view(s).substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// A number outside the 32-bit range counts as 0 instead of wrapping round.
int32_t ListNumber(const std::string &item) {
  const int64_t v = StrToIntDef(item, 0);
  return (v < INT32_MIN || v > INT32_MAX) ? 0 : int32_t(v);
}
} // namespace

bool TRegistryCtrl::WriteWordArray(const std::string &section, const std::string &name, int lastIndex,
                                   std::span<const uint16_t> values) {
  return WriteString(section, name, JoinNumbers(lastIndex, values));
}

bool TRegistryCtrl::WriteIntArray(const std::string &section, const std::string &name, int lastIndex,
                                  std::span<const int32_t> values) {
  return WriteString(section, name, JoinNumbers(lastIndex, values));
}

// A null pointer stores an empty value, whatever the size says.
bool TRegistryCtrl::WriteBinary(const std::string &section, const std::string &name, const void *data, size_t size) {
  return Store(section, name, platform::regBinary,
               std::string_view(data ? static_cast<const char *>(data) : "", data ? size : 0));
}

bool TRegistryCtrl::WriteBinInteger(const std::string &section, const std::string &name, int32_t value) {
  return Store(section, name, platform::regBinary, LeBytes(value));
}

// ReadPoint takes X at offset 0 and Y at offset 4, so the order here is part of the stored format.
bool TRegistryCtrl::WritePoint(const std::string &section, const std::string &name, TPoint value) {
  return Store(section, name, platform::regBinary, LeBytes(value.X) + LeBytes(value.Y));
}

// The order must match the offsets 0, 4, 8 and 12 in ReadRect.
bool TRegistryCtrl::WriteRect(const std::string &section, const std::string &name, TRect value) {
  return Store(section, name, platform::regBinary,
               LeBytes(value.Left) + LeBytes(value.Top) + LeBytes(value.Right) + LeBytes(value.Bottom));
}

// WriteBool and WriteChar end here too, so all three share one format of a single binary byte.
bool TRegistryCtrl::WriteByte(const std::string &section, const std::string &name, uint8_t value) {
  return Store(section, name, platform::regBinary, std::string(1, char(value)));
}

bool TRegistryCtrl::WriteBool(const std::string &section, const std::string &name, bool value) {
  return WriteByte(section, name, value ? 1 : 0);
}

bool TRegistryCtrl::WriteChar(const std::string &section, const std::string &name, char value) {
  return WriteByte(section, name, uint8_t(value));
}

// Type and size must both match exactly; a value of another kind gives the default, not a
// conversion.
int32_t TRegistryCtrl::ReadInteger(const std::string &section, const std::string &name, int32_t def) {
  RegValue v;
  if (!Fetch(section, name, v) || v.type != platform::regDWord || v.data.size() != 4) return def;
  return LeAt<int32_t>(v.data, 0);
}

double TRegistryCtrl::ReadFloat(const std::string &section, const std::string &name, double def) {
  RegValue v;
  if (!Fetch(section, name, v) || v.type != platform::regBinary || v.data.size() != 8) return def;
  return LeAt<double>(v.data, 0);
}

// The default covers a missing value or one that isn't a string. A stored empty string is returned
// as "".
std::string TRegistryCtrl::ReadString(const std::string &section, const std::string &name, const std::string &def) {
  RegValue v;
  if (!Fetch(section, name, v) || !IsStringType(v.type)) return def;
  return StringData(v.data);
}

void TRegistryCtrl::ReadWordArray(const std::string &section, const std::string &name, int lastIndex,
                                  std::span<uint16_t> values) {
  // A missing value becomes an empty list, so last is -1 and the loop doesn't run. Elements beyond
  // the stored list keep what the caller put there, which makes the array's old contents the
  // defaults.
  const auto items = SplitList(ReadString(section, name, ""));
  const int last = std::min({lastIndex, int(items.size()) - 1, int(values.size()) - 1});
  // Keeps the low 16 bits: a stored 65537 reads as 1, and -1 as 65535.
  for (int i = 0; i <= last; ++i) values[size_t(i)] = uint16_t(uint32_t(ListNumber(items[size_t(i)])) & 0xFFFF);
}

void TRegistryCtrl::ReadIntArray(const std::string &section, const std::string &name, int lastIndex,
                                 std::span<int32_t> values) {
  const auto items = SplitList(ReadString(section, name, ""));
  const int last = std::min({lastIndex, int(items.size()) - 1, int(values.size()) - 1});
  for (int i = 0; i <= last; ++i) values[size_t(i)] = ListNumber(items[size_t(i)]);
}

// Returns the full stored size, which may exceed what was copied: 10 stored bytes and a 4-byte
// buffer copy 4 and return 10. A null buffer just asks for the size.
size_t TRegistryCtrl::ReadBinary(const std::string &section, const std::string &name, void *buffer, size_t size) {
  // Cleared before the lookup, so a missing or short value leaves zeros and not old contents.
  if (buffer && size) std::memset(buffer, 0, size);
  RegValue v;
  if (!FetchBinary(section, name, 0, v)) return 0;
  if (buffer) std::memcpy(buffer, v.data.data(), std::min(size, v.data.size()));
  return v.data.size();
}

// Counts regBinary alone, which is stricter than ReadBinary.
size_t TRegistryCtrl::GetBinarySize(const std::string &section, const std::string &name) {
  RegValue v;
  if (!Fetch(section, name, v) || v.type != platform::regBinary) return 0;
  return v.data.size();
}

// Takes any type and counts raw bytes, including a string's closing zero: "abc" from WriteString
// gives 4. Missing and empty values both give 0.
size_t TRegistryCtrl::GetDataSize(const std::string &section, const std::string &name) {
  RegValue v;
  return Fetch(section, name, v) ? v.data.size() : 0;
}

int32_t TRegistryCtrl::ReadBinInteger(const std::string &section, const std::string &name, int32_t def) {
  RegValue v;
  return FetchBinary(section, name, 4, v) ? LeAt<int32_t>(v.data, 0) : def;
}

// Needs at least 8 bytes for two 32-bit numbers; anything beyond them is ignored.
TPoint TRegistryCtrl::ReadPoint(const std::string &section, const std::string &name, TPoint def) {
  RegValue v;
  if (!FetchBinary(section, name, 8, v)) return def;
  return TPoint{LeAt<int32_t>(v.data, 0), LeAt<int32_t>(v.data, 4)};
}

TRect TRegistryCtrl::ReadRect(const std::string &section, const std::string &name, TRect def) {
  RegValue v;
  if (!FetchBinary(section, name, 16, v)) return def;
  return TRect{LeAt<int32_t>(v.data, 0), LeAt<int32_t>(v.data, 4), LeAt<int32_t>(v.data, 8), LeAt<int32_t>(v.data, 12)};
}

uint8_t TRegistryCtrl::ReadByte(const std::string &section, const std::string &name, uint8_t def) {
  RegValue v;
  return FetchBinary(section, name, 1, v) ? uint8_t(v.data[0]) : def;
}

// Any byte other than 0 reads as true, not just the 1 that WriteBool stores.
bool TRegistryCtrl::ReadBool(const std::string &section, const std::string &name, bool def) {
  RegValue v;
  return FetchBinary(section, name, 1, v) ? v.data[0] != 0 : def;
}

char TRegistryCtrl::ReadChar(const std::string &section, const std::string &name, char def) {
  RegValue v;
  return FetchBinary(section, name, 1, v) ? v.data[0] : def;
}

// Opened without creation, so deleting from an absent section doesn't leave an empty key behind.
void TRegistryCtrl::DeleteValue(const std::string &section, const std::string &name) {
  const TReg reg(GetRootKey(), GetKeyPath(section), false, Registry());
  if (reg.Opened()) reg.Registry().DeleteValue(reg.Key(), name);
}

// Replaces the caller's list; an absent section leaves it empty.
void TRegistryCtrl::GetValueNames(const std::string &section, std::vector<std::string> &list) {
  const TReg reg(GetRootKey(), GetKeyPath(section), false, Registry());
  list = reg.GetValueNames();
}

void TRegistryCtrl::GetKeyNames(const std::string &section, std::vector<std::string> &list) {
  const TReg reg(GetRootKey(), GetKeyPath(section), false, Registry());
  list = reg.GetKeyNames();
}

// keyPath starts at the control's root key. regPath_ is not put in front of it and the remembered
// section doesn't change.
bool TRegistryCtrl::ExportRegFile(const std::string &keyPath, const std::string &fileName) {
  return ::ExportRegFile(GetRootKey(), keyPath, fileName, Registry());
}

// The false makes the import ignore the root names in the file: every key lands under this
// control's root.
bool TRegistryCtrl::ImportRegFile(const std::string &basePath, const std::string &fileName) {
  return ::ImportRegFile(basePath, fileName, GetRootKey(), false, Registry());
}

// The result is true whether or not the key existed.
bool TRegistryCtrl::DeleteKeyTree(const std::string &keyPath) {
  DeleteRegKeyTree(GetRootKey(), keyPath, Registry());
  return true;
}

bool TRegistryCtrl::ExtractResourceToFile(const std::string &resourceName, const std::string &fileName) {
  if (fileName.empty() || resourceName.empty()) return false;
  // Must run before the ":/raw/" lookup, which otherwise may not find the embedded files.
  InitCoreResources();
  QFile resource(":/raw/" + QString::fromStdString(resourceName));
  if (!resource.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = resource.readAll();
  if (bytes.isEmpty()) return false;
  // The target is opened after the resource has been read, so an unknown or empty resource leaves
  // an existing file as it was.
  QFile out(QString::fromStdString(fileName));
  if (!out.open(QIODevice::ReadWrite | QIODevice::Truncate)) return false;
  const bool ok = out.write(bytes) == bytes.size();
  out.close();
  return ok;
}

// ---------------------------------------------------------------------------
// Tree routines

void ForEachSubKey(RegRoot root, const std::string &keyPath,
                   const std::function<void(TReg &sub, const std::string &name)> &callback,
                   std::shared_ptr<platform::Registry> registry) {
  registry = Use(std::move(registry));
  const TReg reg(root, keyPath, false, registry);
  if (!reg.Opened()) return;
  // The names are collected before the first callback, so the callback may add or delete subkeys.
  // One that has gone by its turn fails to open and is skipped.
  for (const auto &name : reg.GetKeyNames()) {
    TReg sub(root, keyPath + "\\" + name, false, registry);
    if (sub.Opened()) callback(sub, name);
  }
}

void DeleteRegKeyTree(RegRoot root, const std::string &keyPath, std::shared_ptr<platform::Registry> registry) {
  registry = Use(std::move(registry));
  const RegKey key = registry->OpenKey(root, keyPath);
  if (key) registry->DeleteTree(key);
}

void CopyRegKeyTree(RegRoot root, const std::string &sourcePath, const std::string &destPath,
                    std::shared_ptr<platform::Registry> registry) {
  registry = Use(std::move(registry));
  // Everything runs in one transaction, so the copy is either complete or leaves no trace. The
  // caller gets no result either way.
  if (registry->Begin() != platform::regOk) return;
  const RegKey source = registry->OpenKey(root, sourcePath);
  RegKey dest = 0;
  // The destination must not exist yet, and this has to be tested before CreateKey makes it. An
  // existing tree is therefore never merged into.
  if (source && !registry->OpenKey(root, destPath) &&
      registry->CreateKey(registry->RootKey(root), destPath, dest) == platform::regOk &&
      registry->CopyTree(source, dest) == platform::regOk) {
    registry->Commit();
    return;
  }
  // Also undoes a destination key that was created before CopyTree failed.
  registry->Rollback();
}

// PerformanceData is left out of the text format: it has no name here, and RootKeyFromName turns
// its name into None.
std::string RootKeyToName(RegRoot root) {
  return root == RegRoot::PerformanceData ? std::string() : std::string(platform::RegRootName(root));
}

RegRoot RootKeyFromName(const std::string &name) {
  const RegRoot r = platform::RegRootByName(name);
  return r == RegRoot::PerformanceData ? RegRoot::None : r;
}

// ---------------------------------------------------------------------------
// "REGEDIT4" text

namespace {

const char *const kCRLF = "\r\n";

std::string HexUpper(uint8_t b) {
  static const char *digits = "0123456789ABCDEF";
  return std::string{digits[b >> 4], digits[b & 15]};
}

std::string DoubleBackslashes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    out += c;
    if (c == '\\') out += '\\';
  }
  return out;
}

// Undoes DoubleBackslashes. Each pair becomes one and a lone backslash stays, so three in a row
// give two.
std::string SingleBackslashes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') ++i;
  }
  return out;
}

// Writes a key's header, its values and then its subkeys by recursion, so a parent comes before
// its children. A key that doesn't exist still gets its header.
void WriteKey4(std::string &out, platform::Registry &registry, RegRoot root, const std::string &path) {
  // (Appended piece by piece: GCC 12 warns falsely on "[" + string.)
  out += kCRLF;
  out += '[';
  out += RootKeyToName(root);
  out += '\\';
  out += path;
  out += ']';
  out += kCRLF;
  const RegKey key = registry.OpenKey(root, path);
  if (!key) return;
  for (const auto &v : registry.Values(key)) {
    // The key's nameless value is written as a bare @; a value really named "@" gets quotes, which
    // lets ImportValue4 tell them apart.
    if (v.name.empty()) {
      out += '@';
    } else {
      out += '"';
      out += DoubleBackslashes(v.name);
      out += '"';
    }
    out += '=';
    // Both string types are written alike, so an expandable string comes back from an import as a
    // plain one.
    if (IsStringType(v.type)) {
      out += '"';
      out += DoubleBackslashes(StringData(v.data));
      out += '"';
    } else if (v.type == platform::regDWord) {
      // Padded to eight hex digits: 16 is written as dword:00000010.
      out += "dword:" + IntToHex(LeAt<uint32_t>(v.data, 0), 8);
    } else if (v.type == platform::regBinary) {
      out += "hex:";
      // 22 bytes on the first line, 25 on each following one.
      size_t onLine = 0, perLine = 22;
      for (size_t i = 0; i < v.data.size(); ++i) {
        out += HexUpper(uint8_t(v.data[i]));
        if (i + 1 == v.data.size()) break;
        out += ',';
        // The break follows a comma, and the backslash tells ImportRegText to join the next line.
        // 30 bytes give 22 on the first line and 8 on the second.
        if (++onLine == perLine) {
          out += "\\";
          out += kCRLF;
          out += "  ";
          onLine = 0;
          perLine = 25;
        }
      }
    } else {
      // Values of other types keep their name but are written as an empty string.
      out += "\"\"";
    }
    out += kCRLF;
  }
  // At the root itself the path is empty, and joining would put a stray backslash in front of the
  // name.
  for (const auto &name : registry.SubKeyNames(key))
    WriteKey4(out, registry, root, path.empty() ? name : path + "\\" + name);
}

// Lines of a text file; CR LF, LF and CR all end a line.
std::vector<std::string_view> TextLines(std::string_view text) {
  // The views point into text, which must outlive the result.
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF has to count as one line end. Taken as two it would add an empty line after each real
    // one, and ImportRegText ends a section at an empty line.
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::string ReadWholeFile(const std::string &fileName) {
  QFile f(QString::fromStdString(fileName));
  if (!f.open(QIODevice::ReadOnly)) throw EInOutError("Cannot open " + fileName + ": " + f.errorString().toStdString());
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError)
    throw EInOutError("Cannot read " + fileName + ": " + f.errorString().toStdString());
  return bytes.toStdString();
}

void WriteWholeFile(const std::string &fileName, std::string_view text) {
  // QSaveFile writes to a temporary file and replaces the target in commit, so a failed export
  // leaves the earlier file intact.
  QSaveFile f(QString::fromStdString(fileName));
  if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size()) || !f.commit())
    throw EInOutError("Cannot write " + fileName + ": " + f.errorString().toStdString());
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One value line of a section.
void ImportValue4(platform::Registry &registry, RegKey key, const std::string &line) {
  // A quoted name ends at the quote before its "=", so that a name holding
  // "=" reads back whole; otherwise the line splits at its first "=".
  size_t eq = std::string::npos;
  if (!line.empty() && line[0] == '"') {
    // The search starts behind the opening quote. In "a=b"="c" it finds the quote at index 4, so
    // the split falls on the "=" at 5 and not on the one at 2.
    const size_t close = line.find("\"=", 1);
    if (close != std::string::npos) eq = close + 1;
  }
  if (eq == std::string::npos) eq = line.find('=');
  // A line without "=" or with nothing before it is dropped. This also guarantees that
  // name.front() below has a character to look at.
  if (eq == std::string::npos || eq == 0) return;
  std::string name = line.substr(0, eq);
  std::string data = line.substr(eq + 1);
  if (name == "@") {
    name.clear();
  } else {
    const bool quoted = name.front() == '"';
    if (quoted) name.erase(0, 1);
    if (!name.empty() && name.back() == '"') name.pop_back();
    // The export doubles backslashes inside quotes, so an unquoted name is taken as it stands.
    if (quoted) name = SingleBackslashes(name);
  }
  // Only unquoted data is a typed value: a string "hex:..." stays a string.
  const bool quotedData = !data.empty() && data.front() == '"';
  if (quotedData) {
    data.erase(0, 1);
    if (!data.empty() && data.back() == '"') data.pop_back();
    registry.SetValue(key, name, platform::regString, WithZero(SingleBackslashes(data)));
    return;
  }
  if (data.size() > 0 && data.back() == '"') data.pop_back();
  if (data.rfind("hex:", 0) == 0) {
    const std::string_view hex = std::string_view(data).substr(4);
    std::string bytes;
    if (!hex.empty()) {
      // A byte takes three characters with its comma, and the last one has no comma: "01,02,FF"
      // has 8, and 8 / 3 + 1 is 3. The second loop test stops after a closing comma, where no
      // further digits follow.
      const size_t count = hex.size() / 3 + 1;
      for (size_t i = 0; i < count && i * 3 + 1 < hex.size(); ++i) {
        const int hi = HexDigit(hex[i * 3]), lo = HexDigit(hex[i * 3 + 1]);
        // A pair with a bad digit becomes a zero byte, so the bytes after it keep their positions.
        bytes += char(hi < 0 || lo < 0 ? 0 : hi * 16 + lo);
      }
    }
    registry.SetValue(key, name, platform::regBinary, bytes);
  } else if (data.rfind("dword:", 0) == 0) {
    const std::string digits = Trim(std::string_view(data).substr(6));
    uint32_t v = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
    // The digits must be used up completely: "12xy" or a number beyond 32 bits gives 0, not a
    // partial result.
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) v = 0;
    registry.SetValue(key, name, platform::regDWord, LeBytes(v));
  } else {
    // Unquoted data with no known prefix is kept as a string, without touching its backslashes.
    registry.SetValue(key, name, platform::regString, WithZero(data));
  }
}

} // namespace

std::string ExportRegText(RegRoot root, const std::string &keyPath, std::shared_ptr<platform::Registry> registry) {
  registry = Use(std::move(registry));
  std::string path = keyPath;
  // One backslash is taken off each end, because WriteKey4 puts its own between root and path:
  // "\Software\App\" becomes "Software\App".
  if (!path.empty() && path.back() == '\\') path.pop_back();
  if (!path.empty() && path.front() == '\\') path.erase(0, 1);
  std::string out = std::string("REGEDIT4") + kCRLF;
  WriteKey4(out, *registry, root, path);
  return out;
}

// Never returns false; a file that can't be written raises EInOutError.
bool ExportRegFile(RegRoot root, const std::string &keyPath, const std::string &fileName,
                   std::shared_ptr<platform::Registry> registry) {
  WriteWholeFile(fileName, ExportRegText(root, keyPath, std::move(registry)));
  return true;
}

bool ImportRegText(const std::string &basePath, std::string_view text, RegRoot root, bool useFileRoot,
                   std::shared_ptr<platform::Registry> registry) {
  registry = Use(std::move(registry));
  const auto lines = TextLines(text);
  // The header is checked before the transaction begins, so text in another format changes
  // nothing.
  if (lines.empty() || lines[0] != "REGEDIT4") return false;
  std::string base = basePath;
  // The part of a key line from its first backslash on is appended to base. With base "Backup",
  // the line [HKEY_CURRENT_USER\Software\App] leads to "\Backup\Software\App".
  if (!base.empty() && base.front() != '\\') base.insert(base.begin(), '\\');
  // One transaction covers the whole text, so the keys and values become permanent together at the
  // Commit below.
  if (registry->Begin() != platform::regOk) return false;
  size_t i = 1;
  while (i < lines.size()) {
    // Skip to the next key line.
    while (i < lines.size() && (lines[i].empty() || lines[i][0] != '[')) ++i;
    if (i >= lines.size()) break;
    const std::string keyLine(lines[i++]);
    // Its value lines, up to an empty line or the end of the file; a line
    // ending in a backslash goes on on the next one.
    std::vector<std::string> values;
    while (i < lines.size()) {
      std::string line = Trim(lines[i++]);
      if (line.empty()) break;
      while (!line.empty() && line.back() == '\\' && i < lines.size()) {
        line.pop_back();
        // Trimming removes the indent of a continued line. ImportValue4 finds hex digits by
        // position, so blanks left inside would shift all bytes after them.
        line += Trim(lines[i++]);
      }
      values.push_back(std::move(line));
    }
    const size_t slash = keyLine.find('\\');
    // A line that names just a root has no key path. Its value lines have already been read, so
    // they are skipped along with it.
    if (slash == std::string::npos) continue;
    RegRoot keyRoot = root;
    // Takes the text between "[" and the first backslash: in [HKEY_USERS\A] the backslash is at
    // 11, which leaves the 10 characters of HKEY_USERS.
    if (useFileRoot) keyRoot = RootKeyFromName(keyLine.substr(1, slash - 1));
    const std::string keyPath = base + Chop(keyLine.substr(slash));
    const RegKey rootKey = registry->RootKey(keyRoot);
    RegKey key = 0;
    // A key that can't be created is passed over with its values, and the import goes on with the
    // next one.
    if (!rootKey || registry->CreateKey(rootKey, keyPath, key) != platform::regOk) continue;
    for (const auto &line : values) ImportValue4(*registry, key, line);
  }
  return registry->Commit() == platform::regOk;
}

// An unreadable file raises EInOutError from ReadWholeFile; false means the text was refused or
// the transaction failed.
bool ImportRegFile(const std::string &basePath, const std::string &fileName, RegRoot root, bool useFileRoot,
                   std::shared_ptr<platform::Registry> registry) {
  return ImportRegText(basePath, ReadWholeFile(fileName), root, useFileRoot, std::move(registry));
}

// Returns the whole key line, brackets and root name included, or "" when the header is wrong or
// no key line follows.
std::string GetRegFileFirstKey(const std::string &fileName) {
  // Held in a local variable because the lines are views into it.
  const std::string text = ReadWholeFile(fileName);
  const auto lines = TextLines(text);
  if (lines.empty() || lines[0] != "REGEDIT4") return "";
  for (size_t i = 1; i < lines.size(); ++i)
    if (!lines[i].empty() && lines[i][0] == '[') return std::string(lines[i]);
  return "";
}
