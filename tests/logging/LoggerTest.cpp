#include "logging/Logger.h"
#include "logging/WaveFileProcessor.h"
#include "TestNodes.h"
#include "TestSupport.h"
#include "core/base/DateTime.h"
#include "core/exchange/ConExchange.h"
#include "core/settings/RegistryCtrl.h"
#include "logging/LogFileReader.h"
#include "logging/LogFileWriter.h"
#include "platform/DiskSpace.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

using testing_support::FakeClock;
using testing_support::MessageRecorder;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

TConMsg Rec(TNodes src, TNodes dest, size_t size, double stamp, uint8_t seed = 0, uint16_t len = 0) {
  Bytes b(size);
  for (size_t i = kMsgHdrLen; i < size; ++i) b[i] = uint8_t(i * 7 + seed);
  StoreLE<uint16_t>(b, 0, len ? len : uint16_t(size));
  StoreLE<double>(b, 2, stamp);
  b[10] = src;
  b[11] = dest;
  b[12] = 40;
  b[13] = 0x80;
  b[14] = src;
  TConMsg m;
  TConMsg::FromBytes(b, m);
  return m;
}

// Free space and file sizes as the test says; other sizes from the disk.
class FakeDisk : public platform::DiskSpace {
public:
  FakeDisk() { platform::SetActiveDiskSpace(this); }
  ~FakeDisk() override { platform::SetActiveDiskSpace(nullptr); }
  int64_t FreeBytes(const std::string &) const override { return free; }
  int64_t FileSize(const std::string &path) const override {
    auto it = sizes.find(path);
    return it != sizes.end() ? it->second : platform::SystemDiskSpace().FileSize(path);
  }
  int64_t free = 50'000'000'000;
  std::map<std::string, int64_t> sizes;
};

// A node that keeps what reaches it and the log states it is told.
using testing_support::RecordingNode;
// The bytes of what reached a node, in order.
std::vector<Bytes> Got(const RecordingNode &n) {
  std::vector<Bytes> out;
  for (const TConMsg &m : n.received) out.push_back(m.Vector());
  return out;
}

// The video recorder as the logger sees it: the files it names.
struct FakeVideo : TLogVideo {
  std::string avi[2];
  std::string AviFileName(int n) const override { return n == 1 || n == 2 ? avi[n - 1] : std::string(); }
  int VideoFilePart() const override { return 1; }
  int64_t FrameCount(const std::string &) const override { return 0; }
};

// One logger on its own exchange, settings store and temp folder.
struct Rig {
  explicit Rig(std::string folder = TempDir()) : dir(std::move(folder)) {
    reg.SetRegPath("\\SOFTWARE\\Brekkanso\\");
    x.SetActive(true);
    logger.SetRegCtrl(&reg);
    logger.SetConnection(&x);
    logger.SetVideo(&video);
    logger.Loaded();
    logger.SetExternalSteps(true);
  }
  ~Rig() { logger.CloseReplayForm(); }
  std::string dir;
  TRegistryCtrl reg;
  TConExchange x;
  FakeVideo video;
  TLogger logger;
};

class LoggerTest : public ::testing::Test {
protected:
  void SetUp() override { old_ = platform::SetDefaultRegistry(platform::Registry::OpenMemory()); }
  void TearDown() override { platform::SetDefaultRegistry(old_); }

  // A finished log of the given records, written by the file writer.
  static std::string WriteLog(const std::string &name, const std::vector<TConMsg> &recs, TDateTime start,
                              TDateTime end) {
    TLogFileWriter w;
    EXPECT_TRUE(w.Create(
        name,
        [](std::string &t) {
          t = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Log]\r\n\"MaxSize\"=dword:00000007\r\n\r\n";
          return true;
        },
        start));
    for (auto &r : recs) EXPECT_TRUE(w.WriteRecord(r));
    EXPECT_TRUE(w.Close(TLogNodeTables(), end));
    return name;
  }

  FakeClock clock;
  FakeDisk disk;
  MessageRecorder boxes;
  std::shared_ptr<platform::Registry> old_;
};

TEST_F(LoggerTest, LogThroughExchangeAndReplayIntoAnother) {
  Rig a;
  a.reg.WriteInteger("Sonar", "Gain", 42);
  RecordingNode head(&a.x, 5, 0);
  head.version = Rec(5, 255, kVersionRecLen, 0, 1);
  head.user = Rec(5, 255, kBBUserRecLen, 0, 2);
  std::string onName;
  a.logger.OnLogOn = [&](QObject *, const std::string &n) { onName = n; };
  int64_t offSize = 0;
  a.logger.OnLogOff = [&](QObject *, const std::string &, int64_t size) { offSize = size; };

  a.logger.LogOn(a.dir + "/Survey");
  ASSERT_TRUE(a.logger.IsLogging());
  EXPECT_EQ(onName, a.dir + "/Survey.V4LOG");
  EXPECT_TRUE(fs::exists(a.dir + "/Survey.V4LOGIDX"));
  EXPECT_TRUE(a.logger.NodeTables().HasBBUser(5)); // handed over at state 0
  std::vector<TConMsg> sent;
  for (int i = 0; i < 6; ++i) {
    sent.push_back(Rec(5, i == 3 ? 7 : 255, 40 + i, Now() + i / 86400.0, uint8_t(i)));
    a.x.LogMsg(sent.back());
  }
  a.logger.LogOff();
  EXPECT_FALSE(a.logger.IsLogging());
  EXPECT_EQ(head.logStates, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_FALSE(fs::exists(a.dir + "/Survey.V4LOGIDX"));
  EXPECT_EQ(offSize, int64_t(fs::file_size(a.dir + "/Survey.V4LOG")));

  // Read back byte for byte.
  TLogFileReader r;
  ASSERT_TRUE(r.Open(a.dir + "/Survey.V4LOG"));
  ASSERT_EQ(r.RecordCount(), 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    TConMsg m;
    ASSERT_TRUE(r.ReadRecord(i, m));
    EXPECT_EQ(m.Vector(), sent[i].Vector()) << i;
  }
  r.Close();

  // Replay into a second exchange.
  Rig b(a.dir);
  const std::string livePath = b.reg.RegPath();
  RecordingNode sink(&b.x, 5, 0);
  std::vector<TDateTime> replayed;
  b.logger.OnReplay = [&](QObject *, TDateTime t) { replayed.push_back(t); };
  b.logger.ReplayFile(a.dir + "/Survey.V4LOG");
  ASSERT_TRUE(b.logger.IsReplaying());
  EXPECT_TRUE(b.x.IsReplaying());
  EXPECT_FALSE(b.x.IsMaster(&sink)); // no node is master while replaying
  EXPECT_EQ(b.reg.RegPath(), "\\V4Log\\SOFTWARE\\Brekkanso");
  EXPECT_EQ(b.reg.ReadInteger("Sonar", "Gain", 0), 42);
  EXPECT_EQ(sink.logStates, std::vector<int>{4});
  // Head records first, then record 0.
  ASSERT_GE(sink.received.size(), 3u);
  EXPECT_EQ(sink.received[0].Vector(), head.version.Vector());
  EXPECT_EQ(sink.received[1].Vector(), head.user.Vector());
  EXPECT_EQ(sink.received[2].Vector(), sent[0].Vector());
  while (b.logger.NextStepInterval() >= 0) b.logger.ReplayStep();
  EXPECT_TRUE(b.logger.Paused());
  // Record 3 (destination 7, not its source) is stepped over.
  std::vector<Bytes> expect = {head.version.Vector(), head.user.Vector()};
  for (int i : {0, 1, 2, 4, 5}) expect.push_back(sent[size_t(i)].Vector());
  EXPECT_EQ(Got(sink), expect);
  EXPECT_EQ(replayed.size(), 6u);
  EXPECT_FALSE(b.logger.LogFileSize() == 0);

  b.logger.CloseReplayForm();
  EXPECT_FALSE(b.logger.IsReplaying());
  EXPECT_EQ(sink.logStates, (std::vector<int>{4, 5}));
  EXPECT_EQ(b.reg.RegPath(), livePath);
  EXPECT_FALSE(b.reg.KeyExists("\\", "V4Log"));
}

TEST_F(LoggerTest, ReplaySnapshotFileIsPrivate) {
  Rig r;
  const TDateTime t0 = Now();
  WriteLog(r.dir + "/P.V4LOG", {Rec(5, 255, 30, t0), Rec(5, 255, 30, t0), Rec(5, 255, 30, t0)}, t0, t0);
  std::string seen;
  r.logger.OnReplayStart = [&](QObject *) {
    for (auto &e : fs::directory_iterator(fs::temp_directory_path()))
      if (e.path().filename().string().rfind("V4Log-", 0) == 0) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) == 0 && (st.st_mode & 0777) == 0600) seen = e.path().string();
      }
  };
  r.logger.ReplayFile(r.dir + "/P.V4LOG");
  ASSERT_TRUE(r.logger.IsReplaying());
  EXPECT_FALSE(seen.empty());
  r.logger.CloseReplayForm();
}

// A replay holds the lock of its settings tree beside the settings store's
// file while it runs; a store in memory has no file and no other process,
// and gets no lock: one named after it (":memory:.replay-lock") landed in
// the working folder, a checkout's when a test ran there.
TEST_F(LoggerTest, AReplayLocksItsSettingsBesideTheStoresFileOnly) {
  const std::string work = TempDir(), files = TempDir();
  const std::string was = fs::current_path().string();
  fs::current_path(work);
  testing_support::AtScopeEnd back([&was] { fs::current_path(was); });
  const auto replay = [&](const std::string &name, const std::function<void()> &whileReplaying) {
    Rig r(files);
    const TDateTime t0 = Now();
    WriteLog(r.dir + "/" + name, {Rec(5, 255, 30, t0), Rec(5, 255, 30, t0), Rec(5, 255, 30, t0)}, t0, t0);
    r.logger.ReplayFile(r.dir + "/" + name);
    ASSERT_TRUE(r.logger.IsReplaying());
    whileReplaying();
    r.logger.CloseReplayForm();
  };
  const auto entries = [](const std::string &dir) {
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
  };
  replay("Memory.V4LOG", [&] { EXPECT_EQ(entries(work), std::vector<std::string>{}) << "the working folder"; });
  EXPECT_EQ(entries(work), std::vector<std::string>{});

  const auto store = platform::Registry::Open(files + "/settings.db");
  const auto old = platform::SetDefaultRegistry(store);
  testing_support::AtScopeEnd restore([&old] { platform::SetDefaultRegistry(old); });
  replay("File.V4LOG", [&] {
    EXPECT_TRUE(fs::exists(files + "/settings.db.replay-lock")) << "beside the store's file";
    EXPECT_EQ(entries(work), std::vector<std::string>{});
  });
}

// Without a dialog of the program's own, choosing a log to replay opens the
// toolkit's file dialog, as log-on does.
TEST_F(LoggerTest, ReplaySelectionFallsBackToTheToolkitDialog) {
  Rig r;
  const TDateTime t0 = Now();
  const std::string log =
      WriteLog(r.dir + "/Pick.V4LOG", {Rec(5, 255, 30, t0), Rec(5, 255, 30, t0), Rec(5, 255, 30, t0)}, t0, t0);
  ASSERT_FALSE(r.logger.FileDialog);
  QString title;
  QObject scope; // the answer is dropped with the test if no dialog came
  QTimer::singleShot(0, &scope, [&] {
    QWidget *w = QApplication::activeModalWidget();
    if (auto *d = qobject_cast<QFileDialog *>(w)) {
      title = d->windowTitle();
      d->selectFile(QString::fromStdString(log));
      QMetaObject::invokeMethod(d, "accept"); // the slot checks the file as the button does
    } else if (w) {
      w->close();
    }
  });
  EXPECT_TRUE(r.logger.SelectReplayFile());
  EXPECT_EQ(title, QStringLiteral("Select Replay File"));
  EXPECT_EQ(r.logger.ReplayFileName(), log);
}

TEST_F(LoggerTest, OrderLoopAndPause) {
  for (bool loop : {false, true}) {
    Rig r;
    RecordingNode sink(&r.x, 9, 0);
    const TDateTime t0 = Now();
    WriteLog(r.dir + "/T.V4LOG", {Rec(9, 255, 20, t0, 0), Rec(9, 255, 21, t0, 1), Rec(9, 255, 22, t0, 2)}, t0, t0);
    r.logger.SetLoop(loop);
    r.logger.ReplayFile(r.dir + "/T.V4LOG");
    ASSERT_TRUE(r.logger.IsReplaying());
    for (int i = 0; i < 3; ++i) r.logger.ReplayStep();
    std::vector<size_t> sizes;
    for (auto &g : sink.received) sizes.push_back(g.Size());
    if (loop) {
      EXPECT_EQ(sizes, (std::vector<size_t>{20, 21, 22, 20}));
      EXPECT_FALSE(r.logger.Paused());
    } else {
      EXPECT_EQ(sizes, (std::vector<size_t>{20, 21, 22}));
      EXPECT_TRUE(r.logger.Paused());
      EXPECT_EQ(r.logger.NextStepInterval(), -1);
      r.logger.SetPause(false); // the step timer runs again
      EXPECT_GE(r.logger.NextStepInterval(), 2);
    }
  }
}

// The lines of one multibeam ping replay back to back: the hold takes the
// pause out of the steps without touching the stored replay speed, and a
// new replay starts without it.
TEST_F(LoggerTest, APacingHoldRunsStepsWithoutAPauseAndLeavesTheSpeed) {
  Rig r;
  RecordingNode sink(&r.x, 9, 0);
  const TDateTime t0 = Now();
  WriteLog(r.dir + "/H.V4LOG", {Rec(9, 255, 20, t0), Rec(9, 255, 21, t0), Rec(9, 255, 22, t0), Rec(9, 255, 23, t0)}, t0,
           t0);
  r.logger.SetReplaySpeed(300);
  r.logger.ReplayFile(r.dir + "/H.V4LOG");
  ASSERT_TRUE(r.logger.IsReplaying());
  const int paced = r.logger.NextStepInterval();
  ASSERT_GT(paced, 0);
  r.logger.SetReplayPacingHeld(true);
  r.logger.ReplayStep();
  EXPECT_EQ(r.logger.NextStepInterval(), 0);
  r.logger.SetReplayPacingHeld(false);
  r.logger.ReplayStep();
  EXPECT_EQ(r.logger.NextStepInterval(), paced);
  EXPECT_EQ(r.logger.ReplaySpeed(), paced);
  r.logger.SetReplayPacingHeld(true);
  r.logger.ReplayOff();
  EXPECT_FALSE(r.logger.ReplayPacingHeld());
}

TEST_F(LoggerTest, PacingInVirtualTime) {
  const double sec = 1.0 / 86400.0;
  struct Case {
    const char *what;
    TNodes src;
    double gap; // seconds between records 0 and 1
    int wait;   // interval armed after record 1
  };
  // Record 0 arms the references (wait 2 ms); the next step runs 2 ms later.
  const Case cases[] = {
      {"1.5 s apart", 9, 1.5, 1498},
      {"8 s apart capped", 9, 8.0, 5000},
      {"node 150 capped", 150, 8.0, 500},
  };
  for (const auto &c : cases) {
    Rig r;
    RecordingNode sink(&r.x, c.src, 0);
    const TDateTime t0 = Now();
    WriteLog(r.dir + "/S.V4LOG",
             {Rec(c.src, 255, 20, t0), Rec(c.src, 255, 20, t0 + c.gap * sec), Rec(c.src, 255, 20, t0 + 20 * sec)}, t0,
             t0 + 20 * sec);
    r.logger.SetSync(true);
    r.logger.ReplayFile(r.dir + "/S.V4LOG");
    ASSERT_TRUE(r.logger.IsReplaying()) << c.what;
    EXPECT_EQ(r.logger.NextStepInterval(), 2) << c.what;
    clock.Advance(2);
    r.logger.ReplayStep();
    EXPECT_EQ(r.logger.NextStepInterval(), c.wait) << c.what;
  }
}

// The sample log in virtual time: with Sync the replay keeps the log's own
// time (its twelve seconds take twelve seconds); without it, as a new
// replay window starts, every record waits the replay speed (5 ms), so
// the whole log passes in a fraction of its time.
TEST_F(LoggerTest, TheSampleLogReplaysInItsOwnTimeWithSync) {
  const std::string sample = testing_support::SourceFile("resources/samples/ScanningSonar.V4LOG");
  struct Case {
    bool sync;
    int speed;
  };
  int64_t records = 0, span = 0;
  std::vector<int64_t> took;
  for (const Case &c : {Case{true, 5}, Case{false, 5}}) {
    Rig r;
    r.logger.SetSync(c.sync);
    r.logger.SetReplaySpeed(c.speed);
    r.logger.ReplayFile(sample);
    ASSERT_TRUE(r.logger.IsReplaying());
    const TLogHeader &h = r.logger.Reader().Header();
    span = int64_t((h.endTime - h.startTime) * 86400000.0);
    records = r.logger.ReplayRecordCount();
    const int64_t start = clock.UtcMs();
    while (r.logger.NextStepInterval() >= 0) {
      clock.Advance(r.logger.NextStepInterval());
      r.logger.ReplayStep();
    }
    took.push_back(clock.UtcMs() - start);
  }
  ASSERT_GT(span, 10000);
  EXPECT_NEAR(double(took[0]), double(span), span * 0.02) << "Sync: the log's own time";
  // One wait after each record, the last one's ending at the pause.
  EXPECT_EQ(took[1], 5 * records) << "without Sync: " << records << " records 5 ms apart";
  EXPECT_LT(took[1], span / 2);
}

// A dense log, as five instruments record it (about 3,400 records a
// second, every tenth from node 150 on its own pace): in Sync each step
// hands over all that is due, so three seconds of log take three seconds
// and every record arrives, in order.
TEST_F(LoggerTest, ADenseLogKeepsItsOwnTimeInSync) {
  const double ms = 1.0 / 86400000.0;
  Rig r;
  RecordingNode sonar(&r.x, 9, 0), nav(&r.x, 150, 0);
  const TDateTime t0 = Now();
  std::vector<TConMsg> recs;
  for (int i = 0; i < 3 * 3400; ++i) {
    const TNodes src = i % 10 == 9 ? 150 : 9;
    recs.push_back(Rec(src, 255, 20, t0 + i * (1000.0 / 3400.0) * ms, uint8_t(i)));
  }
  const TDateTime end = recs.back().Stamp();
  WriteLog(r.dir + "/Dense.V4LOG", recs, t0, end);
  r.logger.SetSync(true);
  r.logger.ReplayFile(r.dir + "/Dense.V4LOG");
  ASSERT_TRUE(r.logger.IsReplaying());
  const int64_t start = clock.UtcMs();
  while (r.logger.NextStepInterval() >= 0) {
    clock.Advance(r.logger.NextStepInterval());
    r.logger.ReplayStep();
  }
  const int64_t took = clock.UtcMs() - start, span = int64_t((end - t0) * 86400000.0);
  EXPECT_NEAR(double(took), double(span), span * 0.03) << "Sync keeps the log's own time";
  EXPECT_EQ(sonar.received.size() + nav.received.size(), recs.size());
  for (size_t i = 1; i < sonar.received.size(); ++i)
    ASSERT_LT(sonar.received[i - 1].Stamp(), sonar.received[i].Stamp()) << i;
}

// A finished log cut at half its length replays its whole records, and the
// operator is told that it is cut short.
TEST_F(LoggerTest, AClosedLogCutInHalfReplaysUpToTheCutAndSaysSo) {
  const double sec = 1.0 / 86400.0;
  Rig r;
  RecordingNode sink(&r.x, 9, 0);
  const TDateTime t0 = Now();
  std::vector<TConMsg> recs;
  for (int i = 0; i < 200; ++i) recs.push_back(Rec(9, 255, size_t(20 + i % 50), t0 + i * 0.01 * sec, uint8_t(i)));
  const std::string name = WriteLog(r.dir + "/Half.V4LOG", recs, t0, recs.back().Stamp());
  fs::resize_file(name, fs::file_size(name) / 2);
  r.logger.ReplayFile(name);
  ASSERT_TRUE(r.logger.IsReplaying());
  ASSERT_EQ(boxes.messages.size(), 1u);
  const std::string said = boxes.messages[0].text.toStdString();
  EXPECT_NE(said.find("is cut short"), std::string::npos) << said;
  EXPECT_NE(said.find("of the 200"), std::string::npos) << said;
  const uint32_t count = r.logger.ReplayRecordCount();
  EXPECT_GT(count, 80u);
  EXPECT_LT(count, 200u);
  while (r.logger.NextStepInterval() >= 0) r.logger.ReplayStep();
  ASSERT_EQ(sink.received.size(), count);
  for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(sink.received[i].Vector(), recs[i].Vector()) << i;
}

// Sound beside a replayed log: a recording never closed plays its whole
// samples; one that cannot be read is said once, with its reason, and the
// records replay without it.
TEST_F(LoggerTest, ReplayedSoundPlaysUpToTheCutOrSaysWhyItCannot) {
  const double sec = 1.0 / 86400.0;
  Rig r;
  const TDateTime t0 = Now();
  const std::vector<TConMsg> recs = {Rec(9, 255, 20, t0), Rec(9, 255, 21, t0 + sec), Rec(9, 255, 22, t0 + 2 * sec)};
  const std::string name = WriteLog(r.dir + "/S.V4LOG", recs, t0, recs.back().Stamp());
  const std::string wav = r.dir + "/S.wav";
  std::vector<uint8_t> never = BuildWaveFile(TWaveFormat{}, ByteSpan());
  for (int i = 0; i < 1001; ++i) never.push_back(uint8_t(i)); // the last sample half-written
  testing_support::WriteBytes(wav, never);
  r.logger.ReplayFile(name);
  ASSERT_TRUE(r.logger.IsReplaying());
  EXPECT_TRUE(boxes.messages.empty());
  ASSERT_EQ(r.logger.WaveProcessor()->DataSize, 1000u);
  EXPECT_EQ(std::vector<uint8_t>(r.logger.WaveProcessor()->Data, r.logger.WaveProcessor()->Data + 1000),
            std::vector<uint8_t>(never.begin() + 46, never.end() - 1));
  r.logger.ReplayOff();

  const std::vector<uint8_t> cases[] = {
      std::vector<uint8_t>(never.begin(), never.begin() + 30), // the format cut short
      {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '},    // not a wave file
  };
  for (const auto &c : cases) {
    boxes.messages.clear();
    testing_support::WriteBytes(wav, c);
    r.logger.ReplayFile(name);
    ASSERT_TRUE(r.logger.IsReplaying());
    ASSERT_EQ(boxes.messages.size(), 1u);
    const std::string said = boxes.messages[0].text.toStdString();
    EXPECT_NE(said.find("The sound recorded with the log " + name + " cannot be replayed: "), std::string::npos)
        << said;
    r.logger.ReplayRecord(0); // again from the start: not said twice
    EXPECT_EQ(boxes.messages.size(), 1u);
    r.logger.ReplayOff();
  }
}

TEST_F(LoggerTest, RecordOutsideTimeWindowIsNotSentAndKeepsThePace) {
  const double sec = 1.0 / 86400.0;
  Rig r;
  RecordingNode sink(&r.x, 9, 0);
  const TDateTime t0 = Now();
  WriteLog(r.dir + "/W.V4LOG",
           {Rec(9, 255, 20, t0), Rec(9, 255, 21, t0 + 1 * sec), Rec(9, 255, 22, t0 + 30000.0),
            Rec(9, 255, 23, t0 + 3 * sec)},
           t0, t0 + 3 * sec);
  r.logger.SetSync(true);
  r.logger.ReplayFile(r.dir + "/W.V4LOG");
  clock.Advance(2);
  // Record 1 (1000 - 2), and record 2 with it: far outside, unpaced and
  // not sent, it keeps the interval.
  r.logger.ReplayStep();
  EXPECT_EQ(r.logger.CurrentRecord(), 2);
  EXPECT_EQ(r.logger.NextStepInterval(), 998);
  clock.Advance(998);
  r.logger.ReplayStep(); // record 3: 3000 - 1000
  EXPECT_EQ(r.logger.CurrentRecord(), 3);
  EXPECT_EQ(r.logger.NextStepInterval(), 2000);
  std::vector<size_t> sizes;
  for (auto &g : sink.received) sizes.push_back(g.Size());
  EXPECT_EQ(sizes, (std::vector<size_t>{20, 21, 23}));
}

TEST_F(LoggerTest, MultibeamRecordsStopReplayEvents) {
  Rig r;
  const TDateTime t0 = Now();
  WriteLog(r.dir + "/M.V4LOG",
           {Rec(100, 255, 19, t0), Rec(100, 255, 19, t0), Rec(100, 255, 40, t0), Rec(100, 255, 19, t0)}, t0, t0);
  int events = 0;
  r.logger.OnReplay = [&](QObject *, TDateTime) { ++events; };
  r.logger.ReplayFile(r.dir + "/M.V4LOG");
  r.logger.ReplayStep();
  EXPECT_FALSE(r.logger.HasMultiBeam());
  EXPECT_EQ(events, 2);
  r.logger.ReplayStep();
  r.logger.ReplayStep();
  EXPECT_TRUE(r.logger.HasMultiBeam());
  EXPECT_EQ(events, 2);
}

TEST_F(LoggerTest, ChainedFilesContinueAndReturnToTheFirst) {
  Rig r;
  RecordingNode sink(&r.x, 9, 0);
  const TDateTime t0 = Now();
  WriteLog(r.dir + "/Survey.V4LOG", {Rec(9, 255, 20, t0), Rec(9, 255, 21, t0), Rec(9, 255, 22, t0)}, t0, t0);
  WriteLog(r.dir + "/Survey(2).V4LOG", {Rec(9, 255, 30, t0), Rec(9, 255, 31, t0), Rec(9, 255, 32, t0)}, t0, t0);
  int changed = 0;
  r.logger.ReplayFileChangedNotifyList().Add(&r.x, [&](QObject *) { ++changed; });
  r.logger.SetLoop(true);
  r.logger.ReplayFile(r.dir + "/Survey.V4LOG");
  ASSERT_TRUE(r.logger.Chained());
  EXPECT_EQ(r.logger.NextChainFileName(), "Survey(2).V4LOG");
  for (int i = 0; i < 6; ++i) r.logger.ReplayStep();
  std::vector<size_t> sizes;
  for (auto &g : sink.received) sizes.push_back(g.Size());
  EXPECT_EQ(sizes, (std::vector<size_t>{20, 21, 22, 30, 31, 32, 20}));
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(r.logger.ReplayFileName(), r.dir + "/Survey.V4LOG");
  r.logger.ReplayFileChangedNotifyList().RemoveComponent(&r.x);
}

TEST_F(LoggerTest, TruncatedLogReplaysEveryWholeRecord) {
  Rig a;
  a.logger.LogOn(a.dir + "/Cut");
  ASSERT_TRUE(a.logger.IsLogging());
  std::vector<TConMsg> sent;
  for (int i = 0; i < 10; ++i) {
    sent.push_back(Rec(6, 255, 100 + i, Now(), uint8_t(i)));
    a.x.LogMsg(sent.back());
  }
  a.logger.LogOff();
  const std::string full = a.dir + "/Cut.V4LOG";
  TLogFileReader probe;
  ASSERT_TRUE(probe.Open(full));
  std::vector<uint64_t> ends;
  for (uint32_t i = 0; i < 10; ++i) ends.push_back(probe.RecordOffset(i) + sent[i].Size());
  probe.Close();
  std::ifstream in(full, std::ios::binary);
  Bytes whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The header as log-on wrote it: the program stopped before log-off (a
  // closed log cut short names an index it no longer holds and is refused).
  std::fill(whole.begin() + kLogHdrRecordCount, whole.begin() + kLogHdrStartTime, 0);
  std::fill(whole.begin() + kLogHdrEndTime, whole.begin() + kLogHeaderLen, 0);
  for (size_t cut : {ends[2], ends[5] - 1, ends[5] + 3, ends[9], ends[9] + 100}) {
    Rig b;
    RecordingNode sink(&b.x, 6, 0);
    const std::string name = b.dir + "/Cut.V4LOG";
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char *>(whole.data()), std::streamsize(cut));
    b.logger.ReplayFile(name);
    ASSERT_TRUE(b.logger.IsReplaying()) << cut;
    while (b.logger.NextStepInterval() >= 0) b.logger.ReplayStep();
    size_t whole_records = 0;
    while (whole_records < ends.size() && ends[whole_records] <= cut) ++whole_records;
    ASSERT_EQ(sink.received.size(), whole_records) << cut;
    for (size_t i = 0; i < whole_records; ++i) EXPECT_EQ(sink.received[i].Vector(), sent[i].Vector());
  }
}

TEST_F(LoggerTest, SizeLimitsIn64Bits) {
  struct Case {
    int64_t free;
    int32_t margin, maxSize;
    int64_t limit;
    bool starts;
  };
  const Case cases[] = {
      {1'000'000'000, 10, 0, 900'000'000, true},
      {1'000'000'000, 10, 5, 5000, false},
      {1'000'000'000, 100, 0, 0, false},
      {10'000'000'000, 10, 3'000'000, 3'000'000'000, true}, // 3e9 overflows 32 bits
      {-1, 10, 0, -1, false},                               // query failed
  };
  for (const auto &c : cases) {
    Rig r;
    disk.free = c.free;
    r.logger.SetLogSafetyMargin(c.margin);
    r.logger.SetMaxSize(c.maxSize);
    EXPECT_EQ(r.logger.ComputeLimit(c.free), c.limit);
    r.logger.LogOn(r.dir + "/L");
    EXPECT_EQ(r.logger.IsLogging(), c.starts) << c.free << " " << c.maxSize;
    r.logger.LogOff();
  }
  Rig r;
  r.logger.SetLogSafetyMargin(150);
  EXPECT_EQ(r.logger.LogSafetyMargin(), 100);
  r.reg.WriteInteger("Log", "LogSafetyMargin", 150);
  r.logger.LoadSettings();
  EXPECT_EQ(r.logger.LogSafetyMargin(), 100);
}

TEST_F(LoggerTest, LimitsStopLoggingWithAWarning) {
  struct Case {
    const char *text;
    std::function<void(Rig &, FakeDisk &)> arrange;
  };
  const Case cases[] = {
      {"Disk drive low on space. Logging stopped.", [](Rig &, FakeDisk &d) { d.free = 99'999; }},
      {"AVI File Size has reached 2GB limit. Logging stopped.",
       [](Rig &r, FakeDisk &d) {
         r.video.avi[0] = r.dir + "/L.avi";
         d.sizes[r.video.avi[0]] = 3'000'000'000; // past 2 GiB
       }},
      {"AVI #2 File Size has reached 2GB limit. Logging stopped.",
       [](Rig &r, FakeDisk &d) {
         r.video.avi[1] = r.dir + "/L~2.avi";
         d.sizes[r.video.avi[1]] = 1'990'000'000;
       }},
  };
  for (const auto &c : cases) {
    Rig r;
    disk.free = 50'000'000'000;
    disk.sizes.clear();
    boxes.messages.clear();
    r.logger.LogOn(r.dir + "/L");
    ASSERT_TRUE(r.logger.IsLogging());
    for (int i = 0; i < 3; ++i) r.x.LogMsg(Rec(5, 255, 30, Now()));
    c.arrange(r, disk);
    clock.Advance(50); // the volume is asked again at least this often
    r.x.LogMsg(Rec(5, 255, 30, Now()));
    EXPECT_FALSE(r.logger.IsLogging()) << c.text;
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].text.toStdString(), c.text);
    EXPECT_EQ(boxes.messages[0].caption, "Drosna Logger");
    EXPECT_TRUE(boxes.messages[0].topMost);
    // Closed properly: the records before the limit replay.
    TLogFileReader rd;
    ASSERT_TRUE(rd.Open(r.dir + "/L.V4LOG"));
    EXPECT_FALSE(rd.Rebuilt());
    EXPECT_EQ(rd.RecordCount(), 3u);
    EXPECT_FALSE(fs::exists(r.dir + "/L.V4LOGIDX"));
  }
}

// Between measurements the logger counts its own writes off the volume's
// free space; close to the minimum it asks the volume on every record.
TEST_F(LoggerTest, FreeSpaceCountsOwnWritesAndIsAskedEveryRecordNearTheMinimum) {
  Rig r;
  disk.free = 50'000'000'000;
  r.logger.LogOn(r.dir + "/L");
  ASSERT_TRUE(r.logger.IsLogging());
  r.x.LogMsg(Rec(5, 255, 30, Now()));
  disk.free = 99'999; // without the clock moving, the old figure stands
  r.x.LogMsg(Rec(5, 255, 30, Now()));
  EXPECT_TRUE(r.logger.IsLogging());
  r.logger.LogOff();

  disk.free = TLogger::kMinFreeSpace + (16 << 20) - 1; // near the minimum from the start
  boxes.messages.clear();
  r.logger.LogOn(r.dir + "/M");
  ASSERT_TRUE(r.logger.IsLogging());
  r.x.LogMsg(Rec(5, 255, 30, Now()));
  EXPECT_TRUE(r.logger.IsLogging());
  disk.free = 99'999;
  r.x.LogMsg(Rec(5, 255, 30, Now()));
  EXPECT_FALSE(r.logger.IsLogging());
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text.toStdString(), "Disk drive low on space. Logging stopped.");
}

TEST_F(LoggerTest, ContinuationFilesAndMultibeamSize) {
  Rig r;
  r.logger.SetMaxSize(100); // 100000 bytes
  r.logger.LogOn(r.dir + "/Survey");
  ASSERT_TRUE(r.logger.IsLogging());
  for (int part = 2; part <= 3; ++part) {
    for (int i = 0; i < 110; ++i) r.x.LogMsg(Rec(5, 255, 1000, Now()));
    r.logger.TimerTick();
    EXPECT_EQ(r.logger.LogFileName(), r.dir + "/Survey(" + std::to_string(part) + ").V4LOG");
    EXPECT_TRUE(r.logger.IsLogging());
  }
  r.logger.LogOff();
  EXPECT_TRUE(fs::exists(r.dir + "/Survey.V4LOG"));
  EXPECT_TRUE(fs::exists(r.dir + "/Survey(2).V4LOG"));
  EXPECT_TRUE(fs::exists(r.dir + "/Survey(3).V4LOG"));

  for (auto [before, after] : {std::pair{20000, 40000}, {0, 0}, {50000, 50000}}) {
    Rig m;
    m.logger.LogOn(m.dir + "/MB");
    m.logger.SetMaxSize(before);
    m.x.LogMsg(Rec(101, 255, 40, Now()));
    EXPECT_EQ(m.logger.MaxSize(), after);
    EXPECT_TRUE(m.logger.HasMultiBeam());
  }
}

TEST_F(LoggerTest, AutomaticLogging) {
  Rig r;
  for (const char *f : {"AutoLog9.V4LOG", "AutoLogX.V4LOG", "autolog3.v4log", "Other12.V4LOG"})
    std::ofstream(r.dir + "/" + f) << "x";
  r.logger.SetLogPath(r.dir);
  EXPECT_EQ(r.logger.NextAutoLogName(), ""); // no main window yet
  r.logger.SetMainWindowReady(true);
  EXPECT_EQ(r.logger.NextAutoLogName(), r.dir + "/AutoLog10.V4LOG");
  r.logger.SetAutoLogOn(true);
  r.logger.TimerTick();
  EXPECT_TRUE(r.logger.IsLogging());
  EXPECT_EQ(r.logger.LogFileName(), r.dir + "/AutoLog10.V4LOG");
  r.logger.LogOff();

  r.logger.SetLogPath("D:\\Logs");
  r.logger.SetAutoLogBaseName("AutoLog");
  r.logger.SetMaxSize(0);
  r.logger.SetReplaySpeed(5);
  EXPECT_EQ(r.logger.GetLogInfo(), "D:\\Logs,AutoLog,1,0,5");
  r.logger.SetLogInfo("/data,Base,7,12,3");
  EXPECT_EQ(r.logger.GetLogInfo(), "/data,Base,1,12,3");
}

TEST_F(LoggerTest, EventLogKeepsItsLast500LinesAndTheMask) {
  const std::string dir = TempDir();
  const std::string name = dir + "/EventLog.txt";
  for (int lines : {501, 300}) {
    {
      std::ofstream f(name, std::ios::trunc);
      for (int i = 1; i <= lines; ++i) f << "line " << i << "\n";
    }
    TLogger logger;
    logger.OpenEventLog(dir);
    ASSERT_TRUE(logger.EventLogOpen());
    clock.SetLocal(EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 0));
    logger.LogEvent("Lan Reset, Count = 3");
    logger.CloseEventLog();
    std::ifstream f(name);
    std::vector<std::string> got;
    for (std::string l; std::getline(f, l);) got.push_back(l);
    const int kept = std::min(lines, 500);
    ASSERT_EQ(got.size(), size_t(kept + 1));
    EXPECT_EQ(got.front(), "line " + std::to_string(lines - kept + 1));
    EXPECT_EQ(got.back(), "04/03/2026 05:06:07, Lan Reset, Count = 3");
  }
  // A read-only event log stays closed unless the operator clears the mark.
  ::chmod(name.c_str(), 0444);
  for (auto answer : {platform::mbNo, platform::mbYes}) {
    boxes.answers.push_back(answer);
    TLogger logger;
    logger.OpenEventLog(dir);
    EXPECT_EQ(logger.EventLogOpen(), answer == platform::mbYes);
  }
  EXPECT_TRUE(boxes.messages.back().text.contains("is a READ-ONLY file."));

  Rig r;
  r.logger.SetLogEvents(leLanReset | leComTimeOut);
  r.logger.SaveSettings();
  EXPECT_EQ(r.reg.GetBinarySize("Log", "LogEvents"), 1u);
  TLogger other;
  other.SetRegCtrl(&r.reg);
  other.LoadSettings();
  EXPECT_TRUE(other.WantsEvent(leLanReset));
  EXPECT_TRUE(other.WantsEvent(leComTimeOut));
  EXPECT_FALSE(other.WantsEvent(leCentreError));
}

} // namespace
