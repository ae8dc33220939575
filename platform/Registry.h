#pragma once
// The registry of this program: a tree of keys under seven root keys, each
// key holding named, typed values, kept in one SQLite database file that
// several processes may share.
//
// - Key and value names compare without regard to the case of ASCII letters
//   and keep the spelling they were created with.
// - Sub-keys are listed in the byte order of their lower-cased names; values
//   in the order they were first set (replacing a value keeps its place).
// - Every change outside a transaction is its own committed transaction; a
//   transaction (Begin/Commit, used for imports) lands whole or not at all,
//   also when the process dies half-way. The database runs in WAL mode, so
//   readers never wait. A writer waits a short time (kBusyTimeoutMs) for
//   another process's transaction and then fails with regBusy; while the
//   database stays locked, later writes fail at once instead of each
//   waiting again, until one gets through. No caller waits for seconds.
// - Opening checks that the file is a settings database (its tables, its
//   root keys) and that a write goes through. A file that cannot be opened,
//   read or used is reported once, and the registry goes on as an empty one
//   in memory for the rest of the run: readers then find nothing and callers
//   use their defaults. A file this process may only read is opened
//   read-only and reported once: reads come from it, writes answer
//   regAccessDenied.
// - Key and value look-ups (OpenKey, GetValue, ReadValue) are answered from
//   a cache of the names already looked up, missing ones included. This
//   connection's writes keep it right; a commit by any other connection or
//   process empties it at the next look-up. Each look-up first checks the
//   WAL index header in shared memory, which every commit changes, and only
//   when it changed asks the database's change counter whose commit it was:
//   a typed read costs a few hash look-ups, no query and no file lock.
//
// Status codes are the numbers of the original platform's registry calls
// (0 success, 2 not found, ...), because the registry text files report them.
// One thread uses a Registry object; other threads and processes open their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// Root keys, in the order of the registry text files' root-name table.
enum class RegRoot : int {
  None = -1,
  ClassesRoot = 0,
  CurrentUser,
  LocalMachine,
  Users,
  PerformanceData,
  CurrentConfig,
  DynData,
};
constexpr int kRegRootCount = 7;

// "HKEY_CLASSES_ROOT" .. "HKEY_DYN_DATA"; empty for None.
const char *RegRootName(RegRoot root);
// Any letter case; None for an unknown name.
RegRoot RegRootByName(std::string_view name);

// Value types, by the numbers the registry text files use.
enum RegType : uint32_t {
  regNone = 0,
  regString = 1,       // 8-bit text and a terminating zero byte
  regExpandString = 2, // the same, holding %VARIABLES%
  regBinary = 3,
  regDWord = 4,       // 4 bytes little-endian
  regMultiString = 7, // zero-terminated strings, then one more zero byte
  regQWord = 11,      // 8 bytes little-endian
};

// Status codes.
enum : int {
  regOk = 0,
  regNotFound = 2,          // key or value missing
  regAccessDenied = 5,      // a root key cannot be deleted; read-only database
  regInvalidParameter = 87, // empty or over-long name, path too deep
  regBusy = 170,            // another process held the database past the time-out
  regDiskFull = 112,
  regCorrupt = 1009, // the database file is damaged
  regIoFailed = 1016,
  regKeyDeleted = 1018, // the key went away while it was in use
};

// A key: its row number in the database; 0 is no key. Valid until the key
// is deleted (numbers are never reused within one database file).
using RegKey = int64_t;

struct RegValue {
  std::string name; // empty: the key's unnamed value
  uint32_t type = regNone;
  std::string data; // the stored bytes
};

// How long a write waits for another process's transaction, unless
// SetBusyTimeout says otherwise.
constexpr int kBusyTimeoutMs = 250;

// Names up to this many bytes; key paths up to this many levels.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
constexpr size_t kMaxKeyDepth = 512;

// Lower-cases ASCII letters: the form in which names are compared.
std::string FoldName(std::string_view name);
bool SameName(std::string_view a, std::string_view b);
// The parts of a key path between backslashes; empty parts (leading,
// trailing or doubled backslashes) are dropped. Every key path of the
// registry is read this way.
std::vector<std::string_view> SplitKeyPath(std::string_view path);
// Whether path names the key base or a key below it (both under one root).
bool KeyPathWithin(std::string_view path, std::string_view base);

class Registry {
public:
  // Opens the database file, creating it (and its folder) when missing. Never
  // fails: see the top of this file.
  static std::shared_ptr<Registry> Open(const std::string &path);
  // An empty registry in memory (tests, benchmarks).
  static std::shared_ptr<Registry> OpenMemory();
  ~Registry();
  Registry(const Registry &) = delete;
  Registry &operator=(const Registry &) = delete;

  const std::string &Path() const { return path_; }
  // False when running on the in-memory stand-in of a file that failed.
  bool Persistent() const { return persistent_; }
  // True when the file could only be opened for reading.
  bool ReadOnly() const { return readOnly_; }
  // How long a write waits for another process's transaction (ms).
  void SetBusyTimeout(int ms);
  // A full consistency check of the database (for tests and diagnostics).
  bool CheckIntegrity();

  // Keys. Paths are relative to the given key and read with SplitKeyPath.
  RegKey RootKey(RegRoot root) const;
  RegKey OpenKey(RegKey from, std::string_view path);
  RegKey OpenKey(RegRoot root, std::string_view path) { return OpenKey(RootKey(root), path); }
  // Opens or creates the key and every missing key above it.
  int CreateKey(RegKey from, std::string_view path, RegKey &key, bool *created = nullptr);
  bool KeyExists(RegKey key);
  std::vector<std::string> SubKeyNames(RegKey key);
  // Deletes the key with everything below it (values and sub-keys). Root
  // keys cannot be deleted.
  int DeleteTree(RegKey key);
  // Copies every value and sub-key of source below the existing key dest.
  // The source is read whole first, so dest may lie inside it.
  int CopyTree(RegKey source, RegKey dest);

  // Values.
  bool GetValue(RegKey key, std::string_view name, RegValue &value);
  // OpenKey(from, path) and GetValue in one look-up: the typed reads of the
  // settings store come here.
  bool ReadValue(RegKey from, std::string_view path, std::string_view name, RegValue &value);
  std::vector<std::string> ValueNames(RegKey key);
  std::vector<RegValue> Values(RegKey key);
  int SetValue(RegKey key, std::string_view name, uint32_t type, std::string_view data);
  int DeleteValue(RegKey key, std::string_view name); // regNotFound when missing

  // Transactions. Begin waits (busy time-out) for the write lock and holds it
  // until Commit or Rollback; nested Begin/Commit pairs join the outer one.
  // Changes become visible to other connections at the outermost Commit; a
  // rollback at any depth undoes the whole transaction and makes the outer
  // Commit answer regIoFailed.
  int Begin();
  int Commit();
  void Rollback();
  bool InTransaction() const { return txDepth_ > 0; }

  // The last database failure as text (for messages and traces).
  const std::string &LastErrorText() const { return lastError_; }

  class Statement;

private:
  struct Cache;
  Registry();
  bool Init(const std::string &path, std::string &why);
  bool CreateSchema();
  bool CheckSchema(std::string &why);
  int ProbeWrite(std::string &error);
  void Close();
  int Fail(int sqliteCode, const char *what);
  void Wrote();
  void Report(const std::string &text);
  void ReportUnusable(const std::string &why);
  void Refresh();
  void MapWalHeader();
  RegKey ChildKey(RegKey parent, std::string_view name);
  bool LookupValue(RegKey key, std::string_view name, RegValue &value);
  int InsertKey(RegKey parent, std::string_view name, RegKey &key);
  int WithWrite(const std::function<int()> &body);
  Statement &Stmt(int index);

  sqlite3 *db_ = nullptr;
  std::string path_;
  bool persistent_ = false;
  bool readOnly_ = false;
  bool reported_ = false;
  int busyTimeoutMs_ = kBusyTimeoutMs;
  bool lockedOut_ = false; // a write found the database locked past the time-out
  int txDepth_ = 0;
  bool txFailed_ = false;
  std::string lastError_;
  std::vector<std::unique_ptr<Statement>> stmts_;
  std::unique_ptr<Cache> cache_;
  int64_t dataVersion_ = -1; // the change counter the cache was filled at
};

// The program's registry: opened from RegistryFilePath() on first use.
std::shared_ptr<Registry> DefaultRegistry();
// Replaces the program's registry (tests); returns the previous one. An empty
// pointer makes the next DefaultRegistry() open the file again.
std::shared_ptr<Registry> SetDefaultRegistry(std::shared_ptr<Registry> registry);

} // namespace platform
