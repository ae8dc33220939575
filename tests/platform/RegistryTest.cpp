// The registry database: names, order, trees, transactions, damaged,
// foreign and read-only files, and two processes sharing one file.

#include "platform/Registry.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>

using namespace platform;

namespace {

std::string TempDb() { return testing_support::TempDir() + "/registry.db"; }

RegKey Make(Registry &r, RegRoot root, const std::string &path) {
  RegKey k = 0;
  EXPECT_EQ(r.CreateKey(r.RootKey(root), path, k), regOk) << path;
  return k;
}

std::string ValueData(Registry &r, RegKey k, const std::string &name) {
  RegValue v;
  return r.GetValue(k, name, v) ? v.data : std::string("<missing>");
}

} // namespace

TEST(Registry, NamesAreCaseInsensitiveAndKeepTheirSpelling) {
  auto r = Registry::OpenMemory();
  const RegKey k = Make(*r, RegRoot::CurrentUser, "\\Software\\Brekkanso\\");
  EXPECT_EQ(r->OpenKey(RegRoot::CurrentUser, "SOFTWARE\\brekkanso"), k);
  EXPECT_EQ(r->OpenKey(RegRoot::CurrentUser, "software\\\\BREKKANSO\\"), k); // empty parts are dropped
  bool created = true;
  RegKey again = 0;
  ASSERT_EQ(r->CreateKey(r->RootKey(RegRoot::CurrentUser), "SOFTWARE\\BREKKANSO", again, &created), regOk);
  EXPECT_EQ(again, k);
  EXPECT_FALSE(created);
  EXPECT_EQ(r->SubKeyNames(r->RootKey(RegRoot::CurrentUser)), std::vector<std::string>{"Software"});
  // Roots are separate trees.
  EXPECT_EQ(r->OpenKey(RegRoot::LocalMachine, "Software"), 0);

  ASSERT_EQ(r->SetValue(k, "MaxSize", regDWord, std::string("\x01\0\0\0", 4)), regOk);
  ASSERT_EQ(r->SetValue(k, "MAXSIZE", regDWord, std::string("\x02\0\0\0", 4)), regOk);
  RegValue v;
  ASSERT_TRUE(r->GetValue(k, "maxsize", v));
  EXPECT_EQ(v.name, "MaxSize");
  EXPECT_EQ(v.data, std::string("\x02\0\0\0", 4));
  EXPECT_EQ(r->ValueNames(k).size(), 1u);
}

TEST(Registry, ListingOrderIsStable) {
  auto r = Registry::OpenMemory();
  const RegKey k = Make(*r, RegRoot::CurrentUser, "T");
  for (const char *name : {"beta", "Alpha", "gamma", "_x", "Zed"})
    Make(*r, RegRoot::CurrentUser, std::string("T\\") + name);
  // Sub-keys in the byte order of their lower-cased names.
  EXPECT_EQ(r->SubKeyNames(k), (std::vector<std::string>{"_x", "Alpha", "beta", "gamma", "Zed"}));
  // Values in the order first set; replacing keeps the place.
  for (const char *name : {"z", "a", "", "m"}) r->SetValue(k, name, regString, std::string("1\0", 2));
  r->SetValue(k, "A", regBinary, "xy");
  EXPECT_EQ(r->ValueNames(k), (std::vector<std::string>{"z", "a", "", "m"}));
  EXPECT_EQ(r->DeleteValue(k, "Z"), regOk);
  EXPECT_EQ(r->DeleteValue(k, "z"), regNotFound);
  r->SetValue(k, "z", regNone, "");
  EXPECT_EQ(r->ValueNames(k), (std::vector<std::string>{"a", "", "m", "z"}));
  RegValue v;
  ASSERT_TRUE(r->GetValue(k, "z", v));
  EXPECT_EQ(v.type, regNone);
  EXPECT_EQ(v.data, ""); // an empty value is not a missing one
}

TEST(Registry, DeleteAndCopyTrees) {
  auto r = Registry::OpenMemory();
  const RegKey a = Make(*r, RegRoot::CurrentUser, "A");
  const RegKey ab = Make(*r, RegRoot::CurrentUser, "A\\B");
  Make(*r, RegRoot::CurrentUser, "A\\B\\C");
  r->SetValue(a, "top", regString, std::string("t\0", 2));
  r->SetValue(ab, "mid", regDWord, std::string("\x05\0\0\0", 4));
  r->SetValue(r->OpenKey(RegRoot::CurrentUser, "A\\B\\C"), "", regBinary, "\x01\x02");

  // Copy into a key inside the source: copied as the source was.
  const RegKey dest = Make(*r, RegRoot::CurrentUser, "A\\B\\Copy");
  ASSERT_EQ(r->CopyTree(a, dest), regOk);
  EXPECT_EQ(ValueData(*r, dest, "top"), std::string("t\0", 2));
  EXPECT_EQ(ValueData(*r, r->OpenKey(dest, "B\\C"), ""), "\x01\x02");
  EXPECT_NE(r->OpenKey(dest, "B\\Copy"), 0); // empty when the copy began
  EXPECT_EQ(r->OpenKey(dest, "B\\Copy\\B"), 0);

  EXPECT_EQ(r->DeleteTree(r->RootKey(RegRoot::CurrentUser)), regAccessDenied);
  ASSERT_EQ(r->DeleteTree(ab), regOk);
  EXPECT_EQ(r->OpenKey(RegRoot::CurrentUser, "A\\B"), 0);
  EXPECT_EQ(r->OpenKey(RegRoot::CurrentUser, "A\\B\\Copy\\B\\C"), 0);
  EXPECT_TRUE(r->KeyExists(a));
  EXPECT_EQ(r->DeleteTree(ab), regNotFound);
  // A key handle that went away is refused, not written as a stray value.
  EXPECT_EQ(r->SetValue(ab, "x", regString, std::string("\0", 1)), regKeyDeleted);
  EXPECT_TRUE(r->CheckIntegrity());
}

// Look-ups are cached; every change shows at the next read, whoever made
// it: this connection (also a rolled-back transaction) or another one.
TEST(Registry, ReadsFollowEveryChange) {
  const std::string path = TempDb();
  auto mine = Registry::Open(path);
  auto other = Registry::Open(path);
  const RegKey hkcu = mine->RootKey(RegRoot::CurrentUser);
  auto read = [&](const char *keyPath, const char *name) {
    RegValue v;
    return mine->ReadValue(hkcu, keyPath, name, v) ? v.data : std::string("<missing>");
  };
  auto set = [](Registry &r, const char *keyPath, const char *name, const char *data) {
    EXPECT_EQ(r.SetValue(Make(r, RegRoot::CurrentUser, keyPath), name, regString, data), regOk);
  };
  EXPECT_EQ(read("A\\B", "v"), "<missing>"); // key and value looked up as missing
  set(*other, "A\\B", "v", "1");
  EXPECT_EQ(read("a\\b", "V"), "1");
  EXPECT_EQ(read("\\A\\\\B\\", "v"), "1"); // the path read as OpenKey reads it
  set(*mine, "A\\B", "v", "2");
  EXPECT_EQ(read("A\\B", "v"), "2");
  RegValue v;
  EXPECT_TRUE(mine->GetValue(mine->OpenKey(RegRoot::CurrentUser, "A\\B"), "v", v));
  EXPECT_EQ(mine->DeleteValue(mine->OpenKey(RegRoot::CurrentUser, "A\\B"), "v"), regOk);
  EXPECT_EQ(read("A\\B", "v"), "<missing>");
  set(*mine, "A\\B", "v", "3");
  EXPECT_EQ(read("A\\B", "v"), "3");
  // The other connection deletes the tree and makes it again: new keys.
  ASSERT_EQ(other->DeleteTree(other->OpenKey(RegRoot::CurrentUser, "A")), regOk);
  EXPECT_EQ(read("A\\B", "v"), "<missing>");
  EXPECT_EQ(mine->OpenKey(RegRoot::CurrentUser, "A"), 0);
  set(*other, "A\\B", "v", "4");
  EXPECT_EQ(read("A\\B", "v"), "4");
  // A rolled-back transaction leaves nothing behind, in the file or in reads.
  ASSERT_EQ(mine->Begin(), regOk);
  set(*mine, "A\\C", "w", "5");
  set(*mine, "A\\B", "v", "6");
  EXPECT_EQ(read("A\\C", "w"), "5");
  mine->Rollback();
  EXPECT_EQ(read("A\\C", "w"), "<missing>");
  EXPECT_EQ(mine->OpenKey(RegRoot::CurrentUser, "A\\C"), 0);
  EXPECT_EQ(read("A\\B", "v"), "4");
  ASSERT_EQ(mine->DeleteTree(mine->OpenKey(RegRoot::CurrentUser, "A")), regOk);
  EXPECT_EQ(read("A\\B", "v"), "<missing>");
  EXPECT_EQ(ValueData(*other, other->OpenKey(RegRoot::CurrentUser, "A\\B"), "v"), "<missing>");
}

TEST(Registry, LimitsOnNamesAndDepth) {
  auto r = Registry::OpenMemory();
  RegKey k = 0;
  const RegKey hkcu = r->RootKey(RegRoot::CurrentUser);
  EXPECT_EQ(r->CreateKey(hkcu, std::string(256, 'n'), k), regInvalidParameter);
  EXPECT_EQ(r->CreateKey(hkcu, std::string(255, 'n'), k), regOk);
  std::string deep;
  for (size_t i = 0; i <= kMaxKeyDepth; ++i) deep += "d\\";
  EXPECT_EQ(r->CreateKey(hkcu, deep, k), regInvalidParameter);
  EXPECT_EQ(r->OpenKey(RegRoot::CurrentUser, "d"), 0);
}

TEST(Registry, TransactionLandsWholeOrNotAtAll) {
  const std::string path = TempDb();
  auto writer = Registry::Open(path);
  auto reader = Registry::Open(path);
  ASSERT_TRUE(writer->Persistent());
  const RegKey k = Make(*writer, RegRoot::CurrentUser, "T");
  ASSERT_EQ(writer->Begin(), regOk);
  writer->SetValue(k, "a", regString, std::string("1\0", 2));
  RegKey sub = 0;
  writer->CreateKey(k, "Sub", sub);
  // Not visible to another connection before the commit.
  EXPECT_EQ(ValueData(*reader, reader->OpenKey(RegRoot::CurrentUser, "T"), "a"), "<missing>");
  ASSERT_EQ(writer->Commit(), regOk);
  EXPECT_EQ(ValueData(*reader, reader->OpenKey(RegRoot::CurrentUser, "T"), "a"), std::string("1\0", 2));

  ASSERT_EQ(writer->Begin(), regOk);
  writer->SetValue(k, "b", regString, std::string("2\0", 2));
  ASSERT_EQ(writer->Begin(), regOk); // nested
  writer->SetValue(k, "c", regString, std::string("3\0", 2));
  writer->Rollback(); // undoes the whole transaction at its end
  EXPECT_EQ(writer->Commit(), regIoFailed);
  EXPECT_EQ(writer->ValueNames(k), std::vector<std::string>{"a"});
  EXPECT_TRUE(reader->KeyExists(reader->OpenKey(RegRoot::CurrentUser, "T\\Sub")));
}

TEST(Registry, DamagedFileIsReportedOnceAndTheProgramGoesOnWithDefaults) {
  testing_support::MessageRecorder messages;
  const std::string path = TempDb();
  {
    auto r = Registry::Open(path);
    const RegKey k = Make(*r, RegRoot::CurrentUser, "Keep");
    r->SetValue(k, "v", regString, std::string("x\0", 2));
  }
  const QByteArray before = [&] {
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  const struct {
    const char *what;
    QByteArray content;
  } cases[] = {
      {"not a database", QByteArray("This is a settings file of some other program.\n").repeated(200)},
      // A valid header with its pages overwritten.
      {"damaged pages", before.left(100) + QByteArray(before.size() - 100, '\x5A')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    messages.messages.clear();
    {
      QFile f(QString::fromStdString(path));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(c.content);
    }
    QFile::remove(QString::fromStdString(path + "-wal"));
    QFile::remove(QString::fromStdString(path + "-shm"));
    auto r = Registry::Open(path);
    EXPECT_FALSE(r->Persistent());
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_TRUE(messages.messages[0].text.contains(QString::fromStdString(path)));
    EXPECT_TRUE(messages.messages[0].text.contains("default settings"));
    // Reads find nothing; writes work for this run.
    EXPECT_EQ(r->OpenKey(RegRoot::CurrentUser, "Keep"), 0);
    const RegKey k = Make(*r, RegRoot::CurrentUser, "New");
    EXPECT_EQ(r->SetValue(k, "v", regString, std::string("y\0", 2)), regOk);
    EXPECT_EQ(messages.messages.size(), 1u);
    // The damaged file is left as it was, for the operator to look at.
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), c.content);
  }
}

TEST(Registry, UnreadableLocationFallsBackToMemory) {
  testing_support::MessageRecorder messages;
  const std::string dir = testing_support::TempDir();
  // A folder where the file should be.
  auto r = Registry::Open(dir);
  EXPECT_FALSE(r->Persistent());
  EXPECT_EQ(messages.messages.size(), 1u);
  EXPECT_NE(r->OpenKey(RegRoot::CurrentUser, ""), 0);
}

namespace {

// A database file made by hand from SQL (in WAL mode, as the registry's own).
void MakeDatabase(const std::string &path, const std::string &sql) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char *error = nullptr;
  const int rc = sqlite3_exec(db, ("PRAGMA journal_mode=WAL;" + sql).c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

const char *const kRootRows = R"sql(
INSERT INTO keys VALUES(1, NULL, 'HKEY_CLASSES_ROOT', 'hkey_classes_root');
INSERT INTO keys VALUES(2, NULL, 'HKEY_CURRENT_USER', 'hkey_current_user');
INSERT INTO keys VALUES(3, NULL, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');
INSERT INTO keys VALUES(4, NULL, 'HKEY_USERS', 'hkey_users');
INSERT INTO keys VALUES(5, NULL, 'HKEY_PERFORMANCE_DATA', 'hkey_performance_data');
INSERT INTO keys VALUES(6, NULL, 'HKEY_CURRENT_CONFIG', 'hkey_current_config');
INSERT INTO keys VALUES(7, NULL, 'HKEY_DYN_DATA', 'hkey_dyn_data');
)sql";

const char *const kKeysTable = "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER "
                               "REFERENCES keys(id), name BLOB NOT NULL, fold BLOB NOT NULL, UNIQUE(parent, fold));";
const char *const kValsTable =
    "CREATE TABLE vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL REFERENCES keys(id), name BLOB NOT "
    "NULL, fold BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));";

} // namespace

// Files that are databases but not settings databases of this program took
// reads and lost every write without a word; they are refused at open, once,
// and left as they are.
TEST(Registry, ForeignTablesAreRefusedAtOpen) {
  testing_support::MessageRecorder messages;
  const struct {
    const char *what;
    std::string sql;
    const char *why;
  } cases[] = {
      {"keys without folded names",
       std::string("CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER, name BLOB);") + kValsTable +
           "INSERT INTO keys VALUES(1, NULL, 'HKEY_CLASSES_ROOT'), (2, NULL, 'HKEY_CURRENT_USER');",
       "not a settings database of this program (its tables have other columns)"},
      {"values with a column of another program",
       std::string(kKeysTable) + kRootRows +
           "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER, name BLOB, fold BLOB, type INTEGER, data BLOB, "
           "owner TEXT NOT NULL);",
       "not a settings database of this program (its tables have other columns)"},
      {"no root keys", std::string(kKeysTable) + kValsTable,
       "not a settings database of this program (its root keys are missing)"},
      {"a root key renamed",
       std::string(kKeysTable) + kValsTable + kRootRows + "UPDATE keys SET fold = 'hkcu' WHERE id = 2;",
       "root keys are missing"},
      {"a trigger that refuses values",
       std::string(kKeysTable) + kValsTable + kRootRows +
           "CREATE TRIGGER refuse BEFORE INSERT ON vals BEGIN SELECT RAISE(ABORT, 'kept by another program'); END;",
       "does not take writes: kept by another program"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    messages.messages.clear();
    const std::string path = TempDb();
    MakeDatabase(path, c.sql);
    const std::string before = testing_support::ReadFile(path);
    {
      auto r = Registry::Open(path);
      EXPECT_FALSE(r->Persistent());
      ASSERT_EQ(messages.messages.size(), 1u);
      const QString text = messages.messages[0].text;
      EXPECT_TRUE(text.contains(QString::fromStdString(path)));
      EXPECT_TRUE(text.contains(c.why)) << text.toStdString();
      // The run goes on in memory, writes included.
      const RegKey k = Make(*r, RegRoot::CurrentUser, "New");
      EXPECT_EQ(r->SetValue(k, "v", regString, std::string("y\0", 2)), regOk);
    }
    EXPECT_EQ(testing_support::ReadFile(path), before);
  }
}

// A file this process may only read opened writable, and each write then
// failed unnoticed. It opens read-only and says so once.
TEST(Registry, ReadOnlyFileIsReadAndSaysSoOnce) {
  testing_support::MessageRecorder messages;
  const std::string path = TempDb();
  {
    auto r = Registry::Open(path);
    r->SetValue(Make(*r, RegRoot::CurrentUser, "Keep"), "v", regString, std::string("x\0", 2));
  }
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  testing_support::FilePermissionsEnforced enforced;
  auto r = Registry::Open(path);
  EXPECT_TRUE(r->Persistent());
  EXPECT_TRUE(r->ReadOnly());
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_TRUE(messages.messages[0].text.contains(QString::fromStdString(path)));
  EXPECT_TRUE(messages.messages[0].text.contains("read-only"));

  const RegKey keep = r->OpenKey(RegRoot::CurrentUser, "Keep");
  EXPECT_EQ(ValueData(*r, keep, "v"), std::string("x\0", 2));
  EXPECT_EQ(r->SetValue(keep, "v", regString, std::string("y\0", 2)), regAccessDenied);
  EXPECT_EQ(r->DeleteValue(keep, "v"), regAccessDenied);
  RegKey made = 0;
  EXPECT_EQ(r->CreateKey(r->RootKey(RegRoot::CurrentUser), "New", made), regAccessDenied);
  EXPECT_EQ(r->Begin(), regAccessDenied);
  EXPECT_EQ(ValueData(*r, keep, "v"), std::string("x\0", 2));
  EXPECT_EQ(messages.messages.size(), 1u);
}

// ---------------------------------------------------------------------------
// Two processes. The test program runs itself with --gtest_filter naming the
// worker below and the job in the environment.

namespace {

const char *const kJobVar = "DROSNA_REGISTRY_TEST_JOB";
const char *const kDbVar = "DROSNA_REGISTRY_TEST_DB";

QProcess *StartWorker(const QString &job, const std::string &db, QObject *parent = nullptr) {
  auto *p = new QProcess(parent);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kJobVar, job);
  env.insert(kDbVar, QString::fromStdString(db));
  p->setProcessEnvironment(env);
  p->setProcessChannelMode(QProcess::SeparateChannels);
  p->start(QCoreApplication::applicationFilePath(), testing_support::WorkerArguments("RegistryWorker"));
  return p;
}

// Waits for the worker to print the line (tests only: blocking is fine
// here); the test framework's own lines come first.
bool WaitForLine(QProcess &p, const QByteArray &line, int ms = 60000) {
  for (;;) {
    while (!p.canReadLine())
      if (!p.waitForReadyRead(ms)) return false;
    if (p.readLine().trimmed() == line) return true;
  }
}

constexpr int kImportValues = 20000;

} // namespace

// The worker: "writes:<tag>" writes 300 values one by one, each committed;
// "import" writes kImportValues values in one transaction, announces
// "halfway" and waits for its stdin to close before finishing; "lock" holds
// the write lock ("locked") until its stdin closes, then commits one key
// ("released").
DROSNA_TEST_WORKER(RegistryWorker) {
  const QByteArray job = qgetenv(kJobVar);
  auto r = Registry::Open(qgetenv(kDbVar).toStdString());
  r->SetBusyTimeout(20000);
  ASSERT_TRUE(r->Persistent());
  // Prints the line, then waits until the test closes the worker's stdin.
  auto announceAndWait = [](const char *line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
    char c;
    while (std::fread(&c, 1, 1, stdin) == 1) {
    }
  };
  if (job.startsWith("writes:")) {
    const std::string tag = job.mid(7).toStdString();
    for (int i = 0; i < 300; ++i) {
      RegKey k = 0;
      ASSERT_EQ(r->CreateKey(r->RootKey(RegRoot::CurrentUser), "Shared\\" + tag + "\\" + std::to_string(i % 10), k),
                regOk);
      ASSERT_EQ(r->SetValue(k, "v" + std::to_string(i), regDWord, std::string(4, char(i))), regOk);
    }
    std::printf("done\n");
  } else if (job == "import") {
    ASSERT_EQ(r->Begin(), regOk);
    RegKey k = 0;
    ASSERT_EQ(r->CreateKey(r->RootKey(RegRoot::CurrentUser), "Imported", k), regOk);
    for (int i = 0; i < kImportValues; ++i) {
      if (i % 100 == 0) {
        ASSERT_EQ(r->CreateKey(r->RootKey(RegRoot::CurrentUser), "Imported\\K" + std::to_string(i / 100), k), regOk);
      }
      ASSERT_EQ(r->SetValue(k, "v" + std::to_string(i), regBinary, std::string(40, char(i))), regOk);
      if (i == kImportValues / 2) announceAndWait("halfway");
    }
    ASSERT_EQ(r->Commit(), regOk);
    std::printf("committed\n");
  } else if (job == "lock") {
    ASSERT_EQ(r->Begin(), regOk);
    RegKey k = 0;
    ASSERT_EQ(r->CreateKey(r->RootKey(RegRoot::CurrentUser), "Locker", k), regOk);
    announceAndWait("locked");
    ASSERT_EQ(r->Commit(), regOk);
    std::printf("released\n");
  }
  std::fflush(stdout);
}

TEST(RegistryTwoProcesses, WritersShareOneFile) {
  const std::string db = TempDb();
  auto mine = Registry::Open(db);
  mine->SetBusyTimeout(20000); // here writers wait their turn, however loaded the machine
  // Looked up before the other processes write it: found after.
  Make(*mine, RegRoot::CurrentUser, "Shared\\a\\9");
  RegValue seen;
  EXPECT_FALSE(mine->ReadValue(mine->RootKey(RegRoot::CurrentUser), "Shared\\a\\9", "v299", seen));
  QProcess *a = StartWorker("writes:a", db);
  QProcess *b = StartWorker("writes:b", db);
  // This process writes at the same time.
  for (int i = 0; i < 200; ++i) {
    RegKey k = 0;
    ASSERT_EQ(mine->CreateKey(mine->RootKey(RegRoot::CurrentUser), "Shared\\main", k), regOk);
    ASSERT_EQ(mine->SetValue(k, "v" + std::to_string(i), regString, std::string("x\0", 2)), regOk);
  }
  for (QProcess *p : {a, b}) {
    ASSERT_TRUE(p->waitForFinished(120000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    EXPECT_TRUE(p->readAllStandardOutput().contains("done"));
    delete p;
  }
  EXPECT_TRUE(mine->CheckIntegrity());
  for (const char *tag : {"a", "b"}) {
    size_t total = 0;
    for (int j = 0; j < 10; ++j)
      total += mine->ValueNames(
                       mine->OpenKey(RegRoot::CurrentUser, std::string("Shared\\") + tag + "\\" + std::to_string(j)))
                   .size();
    EXPECT_EQ(total, 300u) << tag;
  }
  EXPECT_EQ(mine->ValueNames(mine->OpenKey(RegRoot::CurrentUser, "Shared\\main")).size(), 200u);
  ASSERT_TRUE(mine->ReadValue(mine->RootKey(RegRoot::CurrentUser), "Shared\\a\\9", "v299", seen));
  EXPECT_EQ(seen.data, std::string(4, char(299 & 0xFF)));
}

TEST(RegistryTwoProcesses, ImportKilledHalfWayLeavesNothing) {
  const std::string db = TempDb();
  auto mine = Registry::Open(db);
  mine->SetBusyTimeout(200);
  RegKey before = 0;
  ASSERT_EQ(mine->CreateKey(mine->RootKey(RegRoot::CurrentUser), "Before", before), regOk);
  ASSERT_EQ(mine->SetValue(before, "kept", regDWord, std::string(4, '\x07')), regOk);

  QProcess *importer = StartWorker("import", db);
  ASSERT_TRUE(WaitForLine(*importer, "halfway")) << importer->readAllStandardError().toStdString();
  // Half an import is invisible; readers do not wait for it; writers wait
  // (here only 200 ms) for the import's lock.
  EXPECT_EQ(mine->OpenKey(RegRoot::CurrentUser, "Imported"), 0);
  EXPECT_EQ(ValueData(*mine, before, "kept"), std::string(4, '\x07'));
  EXPECT_EQ(mine->SetValue(before, "during", regDWord, std::string(4, '\x01')), regBusy);

  importer->kill(); // SIGKILL in the middle of the import
  ASSERT_TRUE(importer->waitForFinished(30000));
  delete importer;

  auto fresh = Registry::Open(db);
  ASSERT_TRUE(fresh->Persistent());
  EXPECT_TRUE(fresh->CheckIntegrity());
  EXPECT_EQ(fresh->OpenKey(RegRoot::CurrentUser, "Imported"), 0);
  EXPECT_EQ(ValueData(*fresh, fresh->OpenKey(RegRoot::CurrentUser, "Before"), "kept"), std::string(4, '\x07'));
  // The file takes writes again at once.
  EXPECT_EQ(mine->SetValue(before, "after", regDWord, std::string(4, '\x02')), regOk);

  // The same import left to finish lands whole.
  QProcess *again = StartWorker("import", db);
  ASSERT_TRUE(WaitForLine(*again, "halfway"));
  again->closeWriteChannel();
  ASSERT_TRUE(WaitForLine(*again, "committed")) << again->readAllStandardError().toStdString();
  ASSERT_TRUE(again->waitForFinished(30000));
  delete again;
  size_t total = 0;
  const RegKey imported = fresh->OpenKey(RegRoot::CurrentUser, "Imported");
  for (const auto &name : fresh->SubKeyNames(imported))
    total += fresh->ValueNames(fresh->OpenKey(imported, name)).size();
  EXPECT_EQ(total, size_t(kImportValues));
  EXPECT_TRUE(fresh->CheckIntegrity());
}

// Another process holding the write lock made every write wait 3 s before
// failing, on the main thread. Now the first write waits a short time, the
// next ones not at all while the lock stays, and writes go through again as
// soon as it is released.
TEST(RegistryTwoProcesses, ALockedDatabaseNeverHoldsAWriterForLong) {
  const std::string db = TempDb();
  Registry::Open(db); // creates the file
  QProcess *locker = StartWorker("lock", db);
  ASSERT_TRUE(WaitForLine(*locker, "locked")) << locker->readAllStandardError().toStdString();

  testing_support::MessageRecorder messages;
  QElapsedTimer timer;
  timer.start();
  auto mine = Registry::Open(db);
  // The write check at open meets the lock: no verdict, nothing to say.
  EXPECT_TRUE(mine->Persistent());
  EXPECT_FALSE(mine->ReadOnly());
  EXPECT_TRUE(messages.messages.empty());
  const RegKey hkcu = mine->RootKey(RegRoot::CurrentUser);
  RegKey k = 0;
  EXPECT_EQ(mine->CreateKey(hkcu, "Mine", k), regBusy);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(mine->SetValue(hkcu, "v" + std::to_string(i), regDWord, std::string(4, '\x01')), regBusy);
  EXPECT_EQ(mine->Begin(), regBusy);
  // Twelve writes: two short waits at most, where one write alone took 3 s.
  EXPECT_LT(timer.elapsed(), 2500);

  locker->closeWriteChannel();
  ASSERT_TRUE(WaitForLine(*locker, "released"));
  ASSERT_TRUE(locker->waitForFinished(30000));
  EXPECT_EQ(locker->exitCode(), 0) << locker->readAllStandardError().toStdString();
  delete locker;
  EXPECT_EQ(mine->SetValue(hkcu, "v", regDWord, std::string(4, '\x02')), regOk);
  EXPECT_EQ(mine->CreateKey(hkcu, "Mine", k), regOk);
  EXPECT_NE(mine->OpenKey(RegRoot::CurrentUser, "Locker"), 0);
  EXPECT_TRUE(messages.messages.empty());
}
