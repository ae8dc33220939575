#include "platform/Registry.h"

#include "platform/Paths.h"
#include "platform/Prompt.h"
#include "platform/Trace.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sqlite3.h>
#include <unordered_map>

namespace platform {

namespace {

const char *const kRootNames[kRegRootCount] = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};

char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Root keys are the rows 1..7, created with the schema.
constexpr RegKey kFirstRootRow = 1;
constexpr RegKey kLastRootRow = kRegRootCount;

const char *const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES keys(id),
  name BLOB NOT NULL,
  fold BLOB NOT NULL,
  UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL REFERENCES keys(id),
  name BLOB NOT NULL,
  fold BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, fold));
)sql";

enum StmtIndex {
  sChild,
  sKeyExists,
  sInsertKey,
  sSubKeys,
  sGetValue,
  sValueNames,
  sValues,
  sSetValue,
  sDeleteValue,
  sDeleteTreeValues,
  sDeleteTreeKeys,
  sDataVersion,
  sStmtCount
};

#define DROSNA_TREE "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id) "
// Every statement the registry runs, by StmtIndex. All of them must compile
// against a file's tables before the file is used.
const char *const kStmtSql[sStmtCount] = {
    "SELECT id FROM keys WHERE parent = ? AND fold = ?",
    "SELECT 1 FROM keys WHERE id = ?",
    "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)",
    "SELECT name FROM keys WHERE parent = ? ORDER BY fold",
    "SELECT name, type, data FROM vals WHERE key = ? AND fold = ?",
    "SELECT name FROM vals WHERE key = ? ORDER BY id",
    "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id",
    // Replacing a value keeps its place in the listing and its spelling.
    "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
    "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM vals WHERE key = ? AND fold = ?",
    DROSNA_TREE "DELETE FROM vals WHERE key IN t",
    DROSNA_TREE "DELETE FROM keys WHERE id IN t",
    "PRAGMA data_version",
};
#undef DROSNA_TREE

// The columns of the two tables, in order, as kSchema makes them.
const char *const kKeyColumns[] = {"id", "parent", "name", "fold"};
const char *const kValueColumns[] = {"id", "key", "name", "fold", "type", "data"};

} // namespace

const char *RegRootName(RegRoot root) {
  const int i = int(root);
  return (i >= 0 && i < kRegRootCount) ? kRootNames[i] : "";
}

RegRoot RegRootByName(std::string_view name) {
  for (int i = 0; i < kRegRootCount; ++i)
    if (SameName(name, kRootNames[i])) return RegRoot(i);
  return RegRoot::None;
}

std::string FoldName(std::string_view name) {
  std::string s(name);
  for (char &c : s) c = FoldChar(c);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

std::vector<std::string_view> SplitKeyPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool KeyPathWithin(std::string_view path, std::string_view base) {
  const auto p = SplitKeyPath(path);
  const auto b = SplitKeyPath(base);
  if (p.size() < b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (!SameName(p[i], b[i])) return false;
  return true;
}

// A prepared statement, kept for the life of the connection. Use() hands it
// out bound afresh; the guard resets it when the caller is done.
class Registry::Statement {
public:
  Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr); }
  ~Statement() { sqlite3_finalize(st_); }
  sqlite3_stmt *get() const { return st_; }
  bool ok() const { return st_ != nullptr; }

private:
  sqlite3_stmt *st_ = nullptr;
};

namespace {

// Binds, steps and resets one statement.
class Use {
public:
  explicit Use(sqlite3_stmt *st) : st_(st) {}
  ~Use() {
    if (st_) {
      sqlite3_reset(st_);
      sqlite3_clear_bindings(st_);
    }
  }
  bool ok() const { return st_ != nullptr; }
  Use &Int(int i, int64_t v) {
    if (st_) sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Use &Blob(int i, std::string_view v) {
    // A non-null pointer even for empty data, so that it binds as an empty
    // blob and not as NULL.
    if (st_) sqlite3_bind_blob(st_, i, v.empty() ? "" : v.data(), int(v.size()), SQLITE_STATIC);
    return *this;
  }
  int Step() { return st_ ? sqlite3_step(st_) : SQLITE_MISUSE; }
  int64_t ColInt(int i) const { return sqlite3_column_int64(st_, i); }
  std::string ColBlob(int i) const { return Text(st_, i); }
  static std::string Text(sqlite3_stmt *st, int i) {
    const void *p = sqlite3_column_blob(st, i);
    const int n = sqlite3_column_bytes(st, i);
    return p ? std::string(static_cast<const char *>(p), size_t(n)) : std::string();
  }

private:
  sqlite3_stmt *st_;
};

int StatusOf(int sqliteCode) {
  switch (sqliteCode & 0xFF) {
  case SQLITE_OK:
  case SQLITE_DONE:
  case SQLITE_ROW:
    return regOk;
  case SQLITE_BUSY:
  case SQLITE_LOCKED:
    return regBusy;
  case SQLITE_CORRUPT:
  case SQLITE_NOTADB:
    return regCorrupt;
  case SQLITE_FULL:
    return regDiskFull;
  case SQLITE_READONLY:
  case SQLITE_PERM:
    return regAccessDenied;
  case SQLITE_CONSTRAINT:
    return regKeyDeleted;
  default:
    return regIoFailed;
  }
}

} // namespace

// Names already looked up, each under the key it was looked up in: the child
// key of that name (0: none) and the value of that name (empty: none).
struct Registry::Cache {
  struct Name {
    RegKey key;
    std::string fold;
  };
  struct NameView { // a name in any letter case, looked up without a copy
    RegKey key;
    std::string_view name;
  };
  struct Hash {
    using is_transparent = void;
    static size_t Of(RegKey key, std::string_view name) {
      uint64_t h = 14695981039346656037ull ^ (uint64_t(key) * 0x9E3779B97F4A7C15ull);
      for (char c : name) h = (h ^ uint8_t(FoldChar(c))) * 1099511628211ull;
      return size_t(h ^ (h >> 29));
    }
    size_t operator()(const Name &n) const { return Of(n.key, n.fold); }
    size_t operator()(const NameView &n) const { return Of(n.key, n.name); }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(const Name &a, const Name &b) const { return a.key == b.key && a.fold == b.fold; }
    bool operator()(const Name &a, const NameView &b) const { return a.key == b.key && SameName(a.fold, b.name); }
    bool operator()(const NameView &a, const Name &b) const { return a.key == b.key && SameName(a.name, b.fold); }
  };
  std::unordered_map<Name, RegKey, Hash, Equal> children;
  std::unordered_map<Name, std::optional<RegValue>, Hash, Equal> values;

  // The head of the WAL's shared-memory index: the two copies of the
  // wal-index header (48 bytes each), which every commit of every
  // connection rewrites (its frame count, or its salts when the log starts
  // over). The layout is part of SQLite's file format, shared by every
  // process that opens the file. While the header is as last seen, nothing
  // was committed and the cache stands without a query; when it changed,
  // the change counter says whether the commit was another connection's.
  static constexpr size_t kWalHeaderBytes = 96;
  const volatile unsigned char *walHeader = nullptr;
  unsigned char seenHeader[kWalHeaderBytes] = {};
  bool headerSeen = false;

  bool ReadWalHeader(unsigned char (&out)[kWalHeaderBytes]) const {
    if (!walHeader) return false;
    for (size_t i = 0; i < kWalHeaderBytes; ++i) out[i] = walHeader[i];
    return true;
  }

  void Clear() {
    children.clear();
    values.clear();
  }
  // Room for one more entry: a walk over a very large tree starts afresh
  // rather than growing without end.
  void MakeRoom() {
    if (children.size() + values.size() >= 250000) Clear();
  }
};

Registry::Registry() : cache_(std::make_unique<Cache>()) {}

std::shared_ptr<Registry> Registry::Open(const std::string &path) {
  std::shared_ptr<Registry> r(new Registry());
  std::string why;
  if (r->Init(path, why)) return r;
  r->Close();
  r->path_ = path;
  r->ReportUnusable(why);
  std::string ignored;
  r->Init(":memory:", ignored);
  r->path_ = path;
  r->persistent_ = false;
  return r;
}

std::shared_ptr<Registry> Registry::OpenMemory() {
  std::shared_ptr<Registry> r(new Registry());
  std::string ignored;
  r->Init(":memory:", ignored);
  return r;
}

Registry::~Registry() { Close(); }

void Registry::Close() {
  cache_->Clear();
  cache_->walHeader = nullptr;
  cache_->headerSeen = false;
  dataVersion_ = -1;
  stmts_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool Registry::Init(const std::string &path, std::string &why) {
  path_ = path;
  const bool memory = path == ":memory:";
  persistent_ = !memory;
  if (!memory) {
    const QFileInfo info(QString::fromStdString(path));
    QDir().mkpath(info.absolutePath());
  }
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  auto failed = [&](const char *what) {
    why = std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    return false;
  };
  if (rc != SQLITE_OK) return failed("cannot open the file");
  sqlite3_extended_result_codes(db_, 0);
  sqlite3_busy_timeout(db_, busyTimeoutMs_);
  auto exec = [&](const char *sql) {
    rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK;
  };
  if (!memory && !exec("PRAGMA journal_mode=WAL")) return failed("cannot read the file");
  // In WAL mode NORMAL keeps every commit across a crash of the program; only
  // a power cut may lose the last commits, never the database.
  if (!exec("PRAGMA synchronous=NORMAL") || !exec("PRAGMA foreign_keys=ON")) return failed("cannot read the file");
  if (!memory) {
    // A damaged file is found here, at the start, rather than half-way
    // through the run.
    sqlite3_stmt *st = nullptr;
    rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &st, nullptr);
    std::string result;
    if (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char *t = sqlite3_column_text(st, 0);
      result = t ? reinterpret_cast<const char *>(t) : "";
    } else if (rc == SQLITE_OK) {
      rc = sqlite3_errcode(db_);
    }
    sqlite3_finalize(st);
    if (result != "ok") {
      if (result.empty()) return failed("cannot read the file");
      why = "the file is damaged (" + result + ")";
      return false;
    }
  }
  if (!CreateSchema()) return failed("cannot set up the file");
  if (!CheckSchema(why)) return false;
  if (memory) return true;
  // A file this process may not write opens read-only (SQLite falls back
  // to reading); otherwise a write must go through now rather than fail
  // unnoticed later.
  readOnly_ = sqlite3_db_readonly(db_, "main") == 1;
  if (!readOnly_) {
    std::string error;
    rc = ProbeWrite(error);
    if (rc == SQLITE_READONLY || rc == SQLITE_PERM || rc == SQLITE_CANTOPEN) {
      readOnly_ = true;
    } else if (rc != SQLITE_OK && rc != SQLITE_BUSY) { // locked: the writes that fail will say so
      why = "it does not take writes: " + error;
      return false;
    }
  }
  if (readOnly_)
    Report("The settings database \"" + path_ +
           "\" is read-only: the program reads its settings from it, but changes made now will not be kept.");
  return true;
}

bool Registry::CheckSchema(std::string &why) {
  why = "it is not a settings database of this program";
  auto columns = [&](const char *table) {
    std::vector<std::string> names;
    sqlite3_stmt *st = nullptr;
    const std::string sql = std::string("SELECT name FROM pragma_table_info('") + table + "') ORDER BY cid";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char *t = sqlite3_column_text(st, 0);
        names.emplace_back(t ? reinterpret_cast<const char *>(t) : "");
      }
    sqlite3_finalize(st);
    return names;
  };
  if (columns("keys") != std::vector<std::string>(std::begin(kKeyColumns), std::end(kKeyColumns)) ||
      columns("vals") != std::vector<std::string>(std::begin(kValueColumns), std::end(kValueColumns))) {
    why += " (its tables have other columns)";
    return false;
  }
  for (int i = 0; i < sStmtCount; ++i)
    if (!Stmt(i).ok()) {
      why += std::string(" (") + sqlite3_errmsg(db_) + ")";
      return false;
    }
  // The root keys are the rows 1..7, without a parent, named as the table.
  sqlite3_stmt *st = nullptr;
  bool roots =
      sqlite3_prepare_v2(db_, "SELECT fold FROM keys WHERE id = ? AND parent IS NULL", -1, &st, nullptr) == SQLITE_OK;
  for (int i = 0; roots && i < kRegRootCount; ++i) {
    sqlite3_bind_int64(st, 1, kFirstRootRow + i);
    roots = sqlite3_step(st) == SQLITE_ROW && Use::Text(st, 0) == FoldName(kRootNames[i]);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  if (!roots) {
    why += " (its root keys are missing)";
    return false;
  }
  return true;
}

int Registry::ProbeWrite(std::string &error) {
  // A key and a value written with the statements every write uses, then
  // rolled back. The key goes below any key of the probe's name, so it
  // never meets an existing one.
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  // The message is read at once: resetting the statement clears it.
  auto step = [&](Use &q) {
    rc = q.Step();
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db_);
    return rc == SQLITE_DONE;
  };
  if (rc != SQLITE_OK) {
    error = sqlite3_errmsg(db_);
  } else {
    const std::string probe = "\x01write check", fold = FoldName(probe), data(4, '\0');
    RegKey parent = RootKey(RegRoot::CurrentUser);
    while (const RegKey next = ChildKey(parent, probe)) parent = next;
    Use key(Stmt(sInsertKey).get());
    Use value(Stmt(sSetValue).get());
    if (step(key.Int(1, parent).Blob(2, probe).Blob(3, fold)) &&
        step(value.Int(1, sqlite3_last_insert_rowid(db_)).Blob(2, "v").Blob(3, "v").Int(4, regDWord).Blob(5, data)))
      rc = SQLITE_OK;
  }
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  cache_->Clear();
  return rc;
}

bool Registry::CreateSchema() {
  // Only a new file is written to here, so that opening never waits for
  // another process's transaction.
  sqlite3_stmt *st = nullptr;
  int have = 0;
  if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_master WHERE name IN ('keys','vals')", -1, &st, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    have = sqlite3_column_int(st, 0);
  else {
    sqlite3_finalize(st);
    return false;
  }
  sqlite3_finalize(st);
  if (have == 2) return true;
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  bool ok = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
  for (int i = 0; ok && i < kRegRootCount; ++i) {
    sqlite3_stmt *ins = nullptr;
    ok = sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(?, NULL, ?, ?)", -1, &ins,
                            nullptr) == SQLITE_OK;
    if (ok) {
      const std::string name = kRootNames[i], fold = FoldName(name);
      sqlite3_bind_int64(ins, 1, kFirstRootRow + i);
      sqlite3_bind_blob(ins, 2, name.data(), int(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(ins, 3, fold.data(), int(fold.size()), SQLITE_TRANSIENT);
      ok = sqlite3_step(ins) == SQLITE_DONE;
    }
    sqlite3_finalize(ins);
  }
  if (ok) ok = sqlite3_exec(db_, "PRAGMA user_version=1", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (ok) ok = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return ok;
}

void Registry::SetBusyTimeout(int ms) {
  busyTimeoutMs_ = ms;
  if (db_ && !lockedOut_) sqlite3_busy_timeout(db_, ms);
}

bool Registry::CheckIntegrity() {
  if (!db_) return false;
  sqlite3_stmt *st = nullptr;
  bool ok = false;
  if (sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char *t = sqlite3_column_text(st, 0);
    ok = t && std::string_view(reinterpret_cast<const char *>(t)) == "ok";
  }
  sqlite3_finalize(st);
  if (!ok) return false;
  // Every value and every key hangs on a key that exists.
  ok = sqlite3_prepare_v2(db_, "PRAGMA foreign_key_check", -1, &st, nullptr) == SQLITE_OK &&
       sqlite3_step(st) == SQLITE_DONE;
  sqlite3_finalize(st);
  return ok;
}

void Registry::Report(const std::string &text) {
  if (reported_) return;
  reported_ = true;
  Trace("Registry: " + text);
  std::fprintf(stderr, "drosna: %s\n", text.c_str());
  // Said without waiting: the program runs on (servers, links) whether or
  // not someone is there to read it.
  MessageRequest r;
  r.text = QString::fromStdString(text);
  r.kind = MsgKind::Warning;
  r.modeless = true;
  ShowMessage(r);
}

void Registry::ReportUnusable(const std::string &why) {
  Report("The settings database \"" + path_ + "\" cannot be used: " + why +
         ".\nThe program goes on with default settings; changes made now will not be kept.");
}

int Registry::Fail(int sqliteCode, const char *what) {
  const int status = StatusOf(sqliteCode);
  lastError_ = std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : "no database");
  Trace("Registry: " + lastError_);
  if (status == regCorrupt) ReportUnusable("the file is damaged");
  if (status == regBusy && !lockedOut_ && db_) {
    // Held past the time-out: later writes try once without waiting.
    lockedOut_ = true;
    sqlite3_busy_timeout(db_, 0);
  }
  return status;
}

void Registry::Wrote() {
  if (!lockedOut_) return;
  lockedOut_ = false;
  sqlite3_busy_timeout(db_, busyTimeoutMs_);
}

Registry::Statement &Registry::Stmt(int index) {
  if (stmts_.empty()) stmts_.resize(sStmtCount);
  auto &s = stmts_[size_t(index)];
  if (!s) s = std::make_unique<Statement>(db_, kStmtSql[index]);
  return *s;
}

RegKey Registry::RootKey(RegRoot root) const {
  const int i = int(root);
  return (i >= 0 && i < kRegRootCount) ? kFirstRootRow + i : 0;
}

void Registry::Refresh() {
  // Inside this connection's own transaction nobody else can commit, and
  // the cache was checked when it began.
  if (txDepth_ > 0 || !persistent_) return;
  // The header is read before the counter: a commit between the two is
  // then seen again at the next look-up, never missed.
  unsigned char header[Cache::kWalHeaderBytes];
  const bool mapped = cache_->ReadWalHeader(header);
  if (mapped && cache_->headerSeen && std::memcmp(header, cache_->seenHeader, sizeof header) == 0) return;
  {
    Use q(Stmt(sDataVersion).get());
    const int64_t version = q.Step() == SQLITE_ROW ? q.ColInt(0) : -1;
    if (version != dataVersion_ || version < 0) cache_->Clear();
    dataVersion_ = version;
  }
  if (mapped) {
    std::memcpy(cache_->seenHeader, header, sizeof header);
    cache_->headerSeen = dataVersion_ >= 0;
  } else {
    MapWalHeader();
  }
}

void Registry::MapWalHeader() {
  // The index is mapped by SQLite once the connection has read in WAL
  // mode; this asks the file for the mapping it has (it maps nothing new).
  sqlite3_file *file = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods ||
      file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
    return;
  volatile void *region = nullptr;
  if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) == SQLITE_OK && region)
    cache_->walHeader = static_cast<const volatile unsigned char *>(region);
}

RegKey Registry::ChildKey(RegKey parent, std::string_view name) {
  const auto hit = cache_->children.find(Cache::NameView{parent, name});
  if (hit != cache_->children.end()) return hit->second;
  Use q(Stmt(sChild).get());
  std::string fold = FoldName(name);
  q.Int(1, parent).Blob(2, fold);
  const int rc = q.Step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    Fail(rc, "look up key");
    return 0;
  }
  const RegKey child = rc == SQLITE_ROW ? q.ColInt(0) : 0;
  cache_->MakeRoom();
  cache_->children.emplace(Cache::Name{parent, std::move(fold)}, child);
  return child;
}

bool Registry::KeyExists(RegKey key) {
  if (key <= 0) return false;
  Use q(Stmt(sKeyExists).get());
  q.Int(1, key);
  return q.Step() == SQLITE_ROW;
}

RegKey Registry::OpenKey(RegKey from, std::string_view path) {
  Refresh();
  const auto parts = SplitKeyPath(path);
  if (parts.empty()) return KeyExists(from) ? from : 0;
  RegKey key = from;
  for (auto part : parts) {
    key = ChildKey(key, part);
    if (!key) return 0;
  }
  return key;
}

int Registry::InsertKey(RegKey parent, std::string_view name, RegKey &key) {
  if (name.empty() || name.size() > kMaxKeyNameLength) return regInvalidParameter;
  Use q(Stmt(sInsertKey).get());
  const std::string fold = FoldName(name);
  q.Int(1, parent).Blob(2, name).Blob(3, fold);
  const int rc = q.Step();
  if (rc != SQLITE_DONE) return Fail(rc, "create key");
  key = sqlite3_last_insert_rowid(db_);
  cache_->MakeRoom();
  cache_->children.insert_or_assign(Cache::Name{parent, fold}, key);
  return regOk;
}

int Registry::WithWrite(const std::function<int()> &body) {
  if (txDepth_ > 0) return body();
  int rc = Begin();
  if (rc != regOk) return rc;
  rc = body();
  if (rc == regOk) return Commit();
  Rollback();
  return rc;
}

int Registry::CreateKey(RegKey from, std::string_view path, RegKey &key, bool *created) {
  key = 0;
  if (created) *created = false;
  const auto parts = SplitKeyPath(path);
  if (parts.size() > kMaxKeyDepth) return regInvalidParameter;
  for (auto part : parts)
    if (part.size() > kMaxKeyNameLength) return regInvalidParameter;
  if (!KeyExists(from)) return regNotFound;
  Refresh();
  // Keys that exist already need no write lock.
  RegKey cur = from;
  size_t i = 0;
  for (; i < parts.size(); ++i) {
    const RegKey next = ChildKey(cur, parts[i]);
    if (!next) break;
    cur = next;
  }
  if (i == parts.size()) {
    key = cur;
    return regOk;
  }
  RegKey made = 0;
  const int rc = WithWrite([&] {
    // Walk again inside the transaction: another process may have created
    // part of the path meanwhile.
    RegKey k = from;
    for (auto part : parts) {
      RegKey next = ChildKey(k, part);
      if (!next) {
        const int r = InsertKey(k, part, next);
        if (r != regOk) return r;
        if (created) *created = true;
      }
      k = next;
    }
    made = k;
    return int(regOk);
  });
  if (rc == regOk)
    key = made;
  else if (created)
    *created = false;
  return rc;
}

std::vector<std::string> Registry::SubKeyNames(RegKey key) {
  std::vector<std::string> names;
  Use q(Stmt(sSubKeys).get());
  q.Int(1, key);
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) names.push_back(q.ColBlob(0));
  if (rc != SQLITE_DONE) Fail(rc, "list keys");
  return names;
}

int Registry::DeleteTree(RegKey key) {
  if (key >= kFirstRootRow && key <= kLastRootRow) return regAccessDenied;
  if (!KeyExists(key)) return regNotFound;
  // Whatever happens, the names below the key are looked up afresh.
  cache_->Clear();
  return WithWrite([&] {
    {
      Use q(Stmt(sDeleteTreeValues).get());
      q.Int(1, key);
      const int rc = q.Step();
      if (rc != SQLITE_DONE) return Fail(rc, "delete values");
    }
    Use q(Stmt(sDeleteTreeKeys).get());
    q.Int(1, key);
    const int rc = q.Step();
    if (rc != SQLITE_DONE) return Fail(rc, "delete keys");
    return int(regOk);
  });
}

namespace {
struct TreeCopy {
  std::vector<RegValue> values;
  // Sub-key i is named childNames[i]. (A vector of pairs holding the type
  // being defined is refused by clang with libstdc++.)
  std::vector<std::string> childNames;
  std::vector<TreeCopy> children;
};
} // namespace

int Registry::CopyTree(RegKey source, RegKey dest) {
  if (!KeyExists(source) || !KeyExists(dest)) return regNotFound;
  Refresh();
  // Read first, write after: a destination inside the source is then copied
  // as the source was.
  std::function<void(RegKey, TreeCopy &)> read = [&](RegKey k, TreeCopy &t) {
    t.values = Values(k);
    for (auto &name : SubKeyNames(k)) {
      t.childNames.push_back(name);
      t.children.emplace_back();
      read(ChildKey(k, name), t.children.back());
    }
  };
  TreeCopy tree;
  read(source, tree);
  std::function<int(RegKey, const TreeCopy &)> write = [&](RegKey k, const TreeCopy &t) {
    for (const auto &v : t.values) {
      const int rc = SetValue(k, v.name, v.type, v.data);
      if (rc != regOk) return rc;
    }
    for (size_t i = 0; i < t.children.size(); ++i) {
      RegKey child = 0;
      int rc = CreateKey(k, t.childNames[i], child);
      if (rc == regOk) rc = write(child, t.children[i]);
      if (rc != regOk) return rc;
    }
    return int(regOk);
  };
  return WithWrite([&] { return write(dest, tree); });
}

bool Registry::GetValue(RegKey key, std::string_view name, RegValue &value) {
  Refresh();
  return LookupValue(key, name, value);
}

bool Registry::ReadValue(RegKey from, std::string_view path, std::string_view name, RegValue &value) {
  if (from <= 0) return false;
  Refresh();
  // The parts of the path as SplitKeyPath reads them, without a list.
  RegKey key = from;
  for (size_t start = 0; key && start <= path.size();) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) key = ChildKey(key, path.substr(start, end - start));
    start = end + 1;
  }
  return key && LookupValue(key, name, value);
}

bool Registry::LookupValue(RegKey key, std::string_view name, RegValue &value) {
  const auto hit = cache_->values.find(Cache::NameView{key, name});
  if (hit != cache_->values.end()) {
    if (!hit->second) return false;
    value = *hit->second;
    return true;
  }
  Use q(Stmt(sGetValue).get());
  std::string fold = FoldName(name);
  q.Int(1, key).Blob(2, fold);
  const int rc = q.Step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    Fail(rc, "read value");
    return false;
  }
  std::optional<RegValue> found;
  if (rc == SQLITE_ROW) found = RegValue{q.ColBlob(0), uint32_t(q.ColInt(1)), q.ColBlob(2)};
  cache_->MakeRoom();
  cache_->values.emplace(Cache::Name{key, std::move(fold)}, found);
  if (!found) return false;
  value = std::move(*found);
  return true;
}

std::vector<std::string> Registry::ValueNames(RegKey key) {
  std::vector<std::string> names;
  Use q(Stmt(sValueNames).get());
  q.Int(1, key);
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) names.push_back(q.ColBlob(0));
  if (rc != SQLITE_DONE) Fail(rc, "list values");
  return names;
}

std::vector<RegValue> Registry::Values(RegKey key) {
  std::vector<RegValue> values;
  Use q(Stmt(sValues).get());
  q.Int(1, key);
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) values.push_back(RegValue{q.ColBlob(0), uint32_t(q.ColInt(1)), q.ColBlob(2)});
  if (rc != SQLITE_DONE) Fail(rc, "list values");
  return values;
}

int Registry::SetValue(RegKey key, std::string_view name, uint32_t type, std::string_view data) {
  if (name.size() > kMaxValueNameLength) return regInvalidParameter;
  if (key <= 0) return regNotFound;
  Use q(Stmt(sSetValue).get());
  std::string fold = FoldName(name);
  q.Int(1, key).Blob(2, name).Blob(3, fold).Int(4, type).Blob(5, data);
  const int rc = q.Step();
  cache_->values.erase(Cache::Name{key, std::move(fold)});
  if (rc != SQLITE_DONE) return Fail(rc, "write value");
  Wrote();
  return regOk;
}

int Registry::DeleteValue(RegKey key, std::string_view name) {
  Use q(Stmt(sDeleteValue).get());
  std::string fold = FoldName(name);
  q.Int(1, key).Blob(2, fold);
  const int rc = q.Step();
  cache_->values.erase(Cache::Name{key, std::move(fold)});
  if (rc != SQLITE_DONE) return Fail(rc, "delete value");
  Wrote();
  return sqlite3_changes(db_) > 0 ? regOk : regNotFound;
}

int Registry::Begin() {
  if (txDepth_ > 0) {
    ++txDepth_;
    return regOk;
  }
  if (readOnly_) {
    lastError_ = "begin: the database is read-only";
    return regAccessDenied;
  }
  const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Fail(rc, "begin");
  Wrote();
  Refresh(); // the transaction reads the newest state; so must the cache
  txDepth_ = 1;
  txFailed_ = false;
  return regOk;
}

int Registry::Commit() {
  if (txDepth_ == 0) return regInvalidParameter;
  if (--txDepth_ > 0) return regOk;
  if (txFailed_) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    cache_->Clear();
    txFailed_ = false;
    return regIoFailed;
  }
  const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    const int status = Fail(rc, "commit");
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    cache_->Clear();
    txFailed_ = false;
    return status;
  }
  return regOk;
}

void Registry::Rollback() {
  if (txDepth_ == 0) return;
  if (--txDepth_ > 0) {
    txFailed_ = true;
    return;
  }
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  cache_->Clear();
  txFailed_ = false;
}

namespace {
std::shared_ptr<Registry> &DefaultSlot() {
  static std::shared_ptr<Registry> r;
  return r;
}
} // namespace

std::shared_ptr<Registry> DefaultRegistry() {
  auto &r = DefaultSlot();
  if (!r) r = Registry::Open(RegistryFilePath());
  return r;
}

std::shared_ptr<Registry> SetDefaultRegistry(std::shared_ptr<Registry> registry) {
  auto old = std::move(DefaultSlot());
  DefaultSlot() = std::move(registry);
  return old;
}

} // namespace platform
