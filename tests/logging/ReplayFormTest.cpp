#include "LayoutCheck.h"
#include "logging/ReplayForm.h"

#include "TestNodes.h"
#include "TestSupport.h"
#include "core/base/Bytes.h"
#include "core/exchange/ConExchange.h"
#include "core/settings/RegistryCtrl.h"
#include "logging/LogFileWriter.h"
#include "logging/Logger.h"
#include "platform/Registry.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QToolBar>
#include <algorithm>
#include <gtest/gtest.h>

using testing_support::FakeClock;
using testing_support::TempDir;

namespace {

constexpr double kSec = 1.0 / 86400.0;

// A record of `size` bytes from src, stamped at `stamp`.
TConMsg Rec(TNodes src, size_t size, TDateTime stamp) {
  std::vector<uint8_t> b(size);
  StoreLE<uint16_t>(b, 0, uint16_t(size));
  StoreLE<double>(b, 2, stamp);
  b[10] = src;
  b[11] = 255;
  b[12] = 40;
  b[13] = 0x80;
  b[14] = src;
  TConMsg m;
  TConMsg::FromBytes(b, m);
  return m;
}

using testing_support::RecordingNode;

struct ReplayWindow : ::testing::Test {
  FakeClock clock;
  std::shared_ptr<platform::Registry> oldRegistry;
  std::string dir = TempDir();
  TRegistryCtrl reg;
  TConExchange x;
  TLogger logger;
  TDateTime t0 = EncodeDate(2026, 3, 14) + EncodeTime(9, 26, 53, 0);

  ReplayWindow() {
    oldRegistry = platform::SetDefaultRegistry(platform::Registry::OpenMemory());
    reg.SetRegPath("\\SOFTWARE\\Brekkanso\\");
    x.SetActive(true);
    logger.SetRegCtrl(&reg);
    logger.SetConnection(&x);
    logger.Loaded();
    logger.SetExternalSteps(true);
  }
  ~ReplayWindow() override {
    logger.CloseReplayForm();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    logger.SetConnection(nullptr);
    logger.SetRegCtrl(nullptr);
    platform::SetDefaultRegistry(oldRegistry);
  }

  static constexpr const char *kSnapshot =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Log]\r\n\"MaxSize\"=dword:00000007\r\n\r\n";

  // A log of records 20, 21, ... bytes long, one second apart (record
  // `oddIndex` stamped `oddStamp` instead).
  std::string WriteLog(const std::string &name, int count, TNodes src = 9, const std::string &snapshot = kSnapshot,
                       int oddIndex = -1, TDateTime oddStamp = 0) {
    TLogFileWriter w;
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(w.Create(
        path,
        [snapshot](std::string &t) {
          t = snapshot;
          return true;
        },
        t0));
    for (int i = 0; i < count; ++i)
      EXPECT_TRUE(w.WriteRecord(Rec(src, size_t(20 + i), i == oddIndex ? oddStamp : t0 + i * kSec)));
    EXPECT_TRUE(w.Close(TLogNodeTables(), t0 + (count - 1) * kSec));
    return path;
  }

  TReplayForm *Start(const std::string &path) {
    logger.ReplayFile(path);
    EXPECT_TRUE(logger.IsReplaying());
    return logger.ReplayForm();
  }

  static void Click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

  // The pause button as the window shows it.
  static QImage ButtonPicture(TReplayForm *f) {
    const QRect at(f->sbPause->mapTo(f, QPoint(0, 0)), f->sbPause->size());
    return f->grab(at).toImage().convertToFormat(QImage::Format_RGB32);
  }

  // Runs of black pixels along the middle row of a button's picture.
  static int DarkRuns(const QImage &pic) {
    int runs = 0;
    bool dark = false;
    for (int x = 0; x < pic.width(); ++x) {
      const bool d = qGray(pic.pixel(x, pic.height() / 2)) < 40;
      if (d && !dark) ++runs;
      dark = d;
    }
    return runs;
  }

  static QString Time(TDateTime t) { return QString::fromStdString(FormatDateTime("dd/mm/yyyy hh:nn:ss", t)); }

  // The centre of the track bar's handle.
  static QPoint Handle(QSlider *bar) {
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_None;
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.tickPosition = bar->tickPosition();
    opt.tickInterval = bar->tickInterval();
    opt.upsideDown = bar->invertedAppearance();
    opt.direction = bar->layoutDirection();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.state |= QStyle::State_Horizontal;
    return bar->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, bar).center();
  }
};

} // namespace

TEST_F(ReplayWindow, AReplayOpensItsWindowWhereItWasLeft) {
  const int32_t pos[2] = {50, 60};
  reg.WriteBinary("Log", "Position", pos, sizeof pos);
  logger.SetReplaySpeed(40);
  TReplayForm *f = Start(WriteLog("Survey.V4LOG", 4));
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Survey.V4LOG"));
  EXPECT_EQ(f->pos(), QPoint(50, 60));
  EXPECT_EQ(f->pStartTime->GetCaption(), Time(t0));
  EXPECT_EQ(f->pEndTime->GetCaption(), Time(t0 + 3 * kSec));
  EXPECT_EQ(f->pCurTime->GetCaption(), Time(t0));
  EXPECT_EQ(f->pRecords->GetCaption(), QStringLiteral("4"));
  EXPECT_EQ(f->pCurSize->GetCaption(), QString::number(logger.LogFileSize() / 1000));
  EXPECT_TRUE(f->tbCurrentRec1->isEnabled());
  EXPECT_EQ(f->tbCurrentRec1->maximum(), 4);
  EXPECT_EQ(f->sbSpeed->minimum(), 0);
  EXPECT_EQ(f->sbSpeed->maximum(), 150);
  EXPECT_EQ(f->sbSpeed->value(), 40);
  EXPECT_EQ(logger.NextStepInterval(), 40) << "showing the window starts the steps";
  // Everything shows whole at the window's own size; the speed bar stands
  // under its caption, inside the window (it read as a scroll bar the
  // window needed).
  EXPECT_EQ(testing_support::LayoutFaults(f), std::vector<std::string>{});
  auto *speed = f->findChild<QLabel *>(QStringLiteral("lblSpeed"));
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->text(), "Speed");
  EXPECT_LE(speed->geometry().bottom(), f->sbSpeed->geometry().top());
  EXPECT_GE(f->sbSpeed->geometry().left(), speed->geometry().left());
  EXPECT_LE(f->sbSpeed->geometry().right(), speed->geometry().right());
  EXPECT_LT(f->sbSpeed->geometry().right(), f->width() - 2);
  // The wait between records it sets stands beside it.
  auto *ms = f->findChild<QLabel *>(QStringLiteral("lblSpeedMs"));
  ASSERT_NE(ms, nullptr);
  EXPECT_EQ(ms->text(), "40 ms");
  EXPECT_LE(ms->geometry().right(), f->sbSpeed->geometry().left());
  EXPECT_TRUE(ms->geometry().intersects(f->sbSpeed->geometry().adjusted(-f->width(), 0, 0, 0)));

  // Each step shows its record and moves the track bar.
  logger.ReplayStep();
  EXPECT_EQ(f->pCurTime->GetCaption(), Time(t0 + kSec));
  EXPECT_EQ(f->tbCurrentRec1->value(), 1);

  // Closing the window ends the replay and keeps where it was.
  f->move(70, 80);
  const QPoint at = f->pos();
  f->close();
  EXPECT_FALSE(logger.IsReplaying());
  EXPECT_EQ(logger.ReplayForm(), nullptr);
  EXPECT_EQ(logger.NextStepInterval(), -1);
  uint8_t stored[8] = {};
  ASSERT_EQ(reg.GetDataSize("Log", "Position"), 8u);
  reg.ReadBinary("Log", "Position", stored, sizeof stored);
  EXPECT_EQ(GetLE<int32_t>(stored, 0), at.x());
  EXPECT_EQ(GetLE<int32_t>(stored, 4), at.y());
}

// With no place kept, the window opens over the main window's top right,
// under its menu bar and tool bar (it opened at the screen's corner, over
// the main window's menus); closed unmoved, it keeps no place.
TEST_F(ReplayWindow, AFirstReplayOpensClearOfTheMainWindowsMenus) {
  QMainWindow main;
  main.menuBar()->addMenu(QStringLiteral("&File"));
  main.menuBar()->addMenu(QStringLiteral("&Log"));
  main.addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Play"));
  main.setCentralWidget(new QWidget);
  main.setGeometry(QRect(QPoint(0, 0), QSize(1024, 720)));
  main.show();
  QCoreApplication::processEvents();
  logger.SetMainWindow(&main);
  TReplayForm *f = Start(WriteLog("Survey.V4LOG", 4));
  ASSERT_NE(f, nullptr);
  QCoreApplication::processEvents();
  const QRect window = f->frameGeometry();
  const QRect bars(main.mapToGlobal(QPoint(0, 0)), QSize(main.width(), main.centralWidget()->geometry().top()));
  EXPECT_FALSE(window.intersects(bars)) << "over the menus";
  EXPECT_TRUE(main.frameGeometry().contains(window)) << "over the main window";
  EXPECT_GT(window.center().x(), main.frameGeometry().center().x()) << "at its right";
  f->close();
  EXPECT_EQ(reg.GetDataSize("Log", "Position"), 0u);
  logger.SetMainWindow(nullptr);
}

TEST_F(ReplayWindow, CheckBoxesAndSpeedButtonsDriveTheReplay) {
  RecordingNode sink(&x, 9, 0);
  int pauses = 0;
  logger.OnPause = [&](QObject *) { ++pauses; };
  TReplayForm *f = Start(WriteLog("Run.V4LOG", 3));
  pauses = 0;

  Click(f->cbCont);
  EXPECT_TRUE(logger.Loop());
  EXPECT_TRUE(f->sbLoop->isChecked());
  QTest::mouseClick(f->sbLoop, Qt::LeftButton);
  EXPECT_FALSE(logger.Loop());
  EXPECT_FALSE(f->cbCont->isChecked());

  // Pause: the steps stop and the button shows the play picture.
  const QImage playing = ButtonPicture(f);
  QTest::mouseClick(f->sbPause, Qt::LeftButton);
  EXPECT_TRUE(logger.Paused());
  EXPECT_TRUE(f->cbPause->isChecked());
  EXPECT_EQ(pauses, 1) << "one event per change";
  EXPECT_EQ(logger.NextStepInterval(), -1);
  const QImage paused = ButtonPicture(f);
  EXPECT_EQ(DarkRuns(playing), 2) << "the two pause bars";
  EXPECT_EQ(DarkRuns(paused), 1) << "the play triangle";
  Click(f->cbPause);
  EXPECT_FALSE(logger.Paused());
  EXPECT_GE(logger.NextStepInterval(), 0);

  // The logger's own flag changes show in the window.
  logger.SetLoop(true);
  EXPECT_TRUE(f->cbCont->isChecked());
  EXPECT_TRUE(f->sbLoop->isChecked());

  // Sync: the speed bar is for the unsynchronised interval only.
  Click(f->cbSync);
  EXPECT_TRUE(logger.Sync());
  EXPECT_FALSE(f->sbSpeed->isEnabled());
  QTest::mouseClick(f->sbSync, Qt::LeftButton);
  EXPECT_FALSE(logger.Sync());
  EXPECT_TRUE(f->sbSpeed->isEnabled());
  EXPECT_EQ(logger.ReplaySpeed(), std::max(f->sbSpeed->value(), 2)) << "sync off takes the bar's interval";

  const int speed = f->sbSpeed->value();
  QTest::keyClick(f->sbSpeed, Qt::Key_Down);
  QTest::keyClick(f->sbSpeed, Qt::Key_Down);
  EXPECT_NE(f->sbSpeed->value(), speed);
  EXPECT_EQ(logger.ReplaySpeed(), f->sbSpeed->value());
  auto *ms = f->findChild<QLabel *>(QStringLiteral("lblSpeedMs"));
  ASSERT_NE(ms, nullptr);
  EXPECT_EQ(ms->text(), QString::number(f->sbSpeed->value()) + " ms");
  EXPECT_TRUE(ms->isEnabled());
  Click(f->cbSync); // the log's own times pace it: the bar's value greyed, as the bar
  EXPECT_FALSE(ms->isEnabled());
  Click(f->cbSync);
  EXPECT_TRUE(ms->isEnabled());

  // While paused the track bar stays where it is.
  sink.received.clear();
  Click(f->cbPause);
  logger.ReplayRecord(2);
  EXPECT_EQ(f->tbCurrentRec1->value(), 0);
  EXPECT_EQ(sink.Sizes(), (std::vector<size_t>{22}));
}

// The bar's least position (0) is below the least interval between steps
// (2 ms): the label and the logger show the interval kept from the moment
// the bar moves or Sync goes off, not at the next record.
TEST_F(ReplayWindow, TheBarsLeastPositionShowsTheLeastInterval) {
  TReplayForm *f = Start(WriteLog("Run.V4LOG", 3));
  auto *ms = f->findChild<QLabel *>(QStringLiteral("lblSpeedMs"));
  ASSERT_NE(ms, nullptr);
  ASSERT_FALSE(logger.Sync());
  f->sbSpeed->setFocus();
  QTest::keyClick(f->sbSpeed, Qt::Key_Home);
  EXPECT_EQ(f->sbSpeed->value(), 0);
  EXPECT_EQ(logger.ReplaySpeed(), 2);
  EXPECT_EQ(ms->text(), "2 ms");
  Click(f->cbSync);
  logger.ReplayStep(); // a paced interval
  Click(f->cbSync);
  EXPECT_EQ(logger.ReplaySpeed(), 2);
  EXPECT_EQ(ms->text(), "2 ms");
}

TEST_F(ReplayWindow, DraggingTheTrackBarSeeks) {
  RecordingNode sink(&x, 9, 0);
  TReplayForm *f = Start(WriteLog("Seek.V4LOG", 20));
  logger.SetSync(true);
  ASSERT_TRUE(f->cbSync->isChecked());
  sink.received.clear();
  QSlider *bar = f->tbCurrentRec1;
  ASSERT_EQ(bar->value(), 0);

  // Moving the bar from the program replays nothing.
  logger.ReplayStep();
  EXPECT_EQ(bar->value(), 1);
  EXPECT_EQ(sink.Sizes(), (std::vector<size_t>{21}));
  sink.received.clear();

  // A drag replays the record under the handle at every move, and once
  // more when the button comes up.
  const QPoint from = Handle(bar);
  QTest::mousePress(bar, Qt::LeftButton, {}, from);
  QTest::mouseMove(bar, from + QPoint(bar->width() / 2, 0));
  const int reached = bar->value();
  ASSERT_GT(reached, 1);
  EXPECT_TRUE(f->Dragging());
  EXPECT_EQ(logger.CurrentRecord(), reached);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, from + QPoint(bar->width() / 2, 0));
  EXPECT_FALSE(f->Dragging());
  const std::vector<size_t> sizes = sink.Sizes();
  ASSERT_GE(sizes.size(), 2u);
  EXPECT_EQ(sizes.back(), size_t(20 + reached));
  EXPECT_EQ(sizes[sizes.size() - 2], size_t(20 + reached));
  EXPECT_EQ(logger.CurrentRecord(), reached);
  EXPECT_EQ(f->pCurTime->GetCaption(), Time(t0 + reached * kSec));

  // The pace starts again from the record reached.
  clock.Advance(2);
  logger.ReplayStep();
  EXPECT_EQ(logger.CurrentRecord(), reached + 1);
  EXPECT_NEAR(logger.NextStepInterval(), 998, 1) << "1 s between the records less 2 ms gone";
}

TEST_F(ReplayWindow, TheLoggerClosesItsWindowAndChainsRenameIt) {
  logger.SetLoop(true);
  WriteLog("Dive(2).V4LOG", 3);
  TReplayForm *f = Start(WriteLog("Dive.V4LOG", 3));
  ASSERT_TRUE(logger.Chained());
  QPointer<TReplayForm> watch(f);
  for (int i = 0; i < 3; ++i) logger.ReplayStep();
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Dive(2).V4LOG"));
  EXPECT_EQ(f->pCurTime->GetCaption(), Time(t0));

  logger.CloseReplayForm();
  EXPECT_FALSE(logger.IsReplaying());
  EXPECT_FALSE(f->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull()) << "the window frees itself";
}

TEST_F(ReplayWindow, AudioBesideTheLogLocksSyncOn) {
  const std::string log = WriteLog("Audio.V4LOG", 3);
  std::ofstream(dir + "/Audio.wav") << "RIFF";
  TReplayForm *f = Start(log);
  EXPECT_TRUE(logger.Sync());
  EXPECT_TRUE(f->cbSync->isChecked());
  EXPECT_FALSE(f->cbSync->isEnabled());
  EXPECT_FALSE(f->sbSpeed->isEnabled());
}

TEST_F(ReplayWindow, AnIntervalBeyondTheBarShowsAtItsEnd) {
  logger.SetReplaySpeed(5000); // a paced interval kept in the settings
  TReplayForm *f = Start(WriteLog("Slow.V4LOG", 3));
  EXPECT_EQ(f->sbSpeed->value(), 150);
  EXPECT_EQ(logger.NextStepInterval(), 5000);
  EXPECT_EQ(f->findChild<QLabel *>(QStringLiteral("lblSpeedMs"))->text(), "5000 ms");
  EXPECT_EQ(testing_support::LayoutFaults(f), std::vector<std::string>{});
}

// A log whose records read but whose settings snapshot is damaged replays
// its records with default settings and says the snapshot was not taken.
TEST_F(ReplayWindow, DamagedSnapshotStillReplaysTheRecords) {
  testing_support::MessageRecorder messages;
  logger.OpenEventLog(dir);
  std::string snapshot = kSnapshot;
  snapshot[0] = 'X'; // "XEGEDIT4"
  RecordingNode sink(&x, 9, 0);
  WriteLog("Snap(2).V4LOG", 3, 9, snapshot);
  logger.SetLoop(true);
  Start(WriteLog("Snap.V4LOG", 4, 9, snapshot));
  ASSERT_TRUE(logger.IsReplaying());
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_TRUE(messages.messages[0].text.contains("settings snapshot")) << messages.messages[0].text.toStdString();
  EXPECT_TRUE(messages.messages[0].text.contains("was not taken"));
  EXPECT_EQ(reg.RegPath(), "\\V4Log\\SOFTWARE\\Brekkanso\\"); // an empty tree: the defaults
  for (int i = 0; i < 3; ++i) logger.ReplayStep();
  EXPECT_EQ(sink.Sizes(), (std::vector<size_t>{20, 21, 22, 23}));
  // The chain goes on to the next file, whose snapshot is no better, without
  // another message.
  logger.ReplayStep();
  EXPECT_EQ(sink.Sizes().back(), 20u);
  EXPECT_EQ(messages.messages.size(), 1u);
  logger.CloseReplayForm();
  EXPECT_EQ(reg.RegPath(), "\\SOFTWARE\\Brekkanso\\");
  logger.CloseEventLog();
  EXPECT_NE(testing_support::ReadFile(dir + "/EventLog.txt").find("was not taken"), std::string::npos);
}

// A log that is not replayed says why, in a message and in the event log.
TEST_F(ReplayWindow, RefusedLogsSayWhy) {
  testing_support::MessageRecorder messages;
  logger.OpenEventLog(dir);
  testing_support::WriteFile(dir + "/Garbage.V4LOG", std::string(300, 'g'));
  WriteLog("Two.V4LOG", 2);
  // Whole, closed logs but for one byte: the signature, the version.
  const std::string good = testing_support::ReadFile(WriteLog("Good.V4LOG", 4));
  std::string sig = good, version = good;
  sig[3] = 'x';
  version[kLogHdrVersion] = 7;
  testing_support::WriteFile(dir + "/Sig.V4LOG", sig);
  testing_support::WriteFile(dir + "/Version.V4LOG", version);
  std::filesystem::create_directory(dir + "/Folder.V4LOG");
  ASSERT_EQ(mkfifo((dir + "/Pipe.V4LOG").c_str(), 0600), 0);
  struct Case {
    std::string file, why;
  } cases[] = {
      {"Garbage.V4LOG", "is not a log file"},
      {"Sig.V4LOG", "is not a log file"},
      {"Version.V4LOG", "is of log version 7, which this program does not read"},
      {"Folder.V4LOG", "is a folder, not a log file"},
      {"Pipe.V4LOG", "is a pipe or a device, not a log file"},
      {"Two.V4LOG", "holds fewer than three records"},
      {"Missing.V4LOG", "does not exist"},
  };
  for (const Case &c : cases) {
    messages.messages.clear();
    logger.ReplayFile(dir + "/" + c.file);
    EXPECT_FALSE(logger.IsReplaying()) << c.file;
    ASSERT_EQ(messages.messages.size(), 1u) << c.file;
    EXPECT_EQ(messages.messages[0].text.toStdString(), "The log " + dir + "/" + c.file + " was not replayed: it " + c.why + ".");
  }
  logger.CloseEventLog();
  EXPECT_NE(testing_support::ReadFile(dir + "/EventLog.txt").find("holds fewer than three records"), std::string::npos);
}

// A record stamp the calendar cannot show (3e204) shows as an invalid time.
TEST_F(ReplayWindow, AStampOutOfRangeShowsAsInvalid) {
  TReplayForm *f = Start(WriteLog("Odd.V4LOG", 4, 9, kSnapshot, 1, 3e204));
  EXPECT_EQ(f->pCurTime->GetCaption(), Time(t0));
  logger.ReplayStep();
  EXPECT_EQ(logger.CurrentRecord(), 1);
  EXPECT_EQ(f->pCurTime->GetCaption(), QStringLiteral("Invalid time"));
  logger.ReplayStep();
  EXPECT_EQ(f->pCurTime->GetCaption(), Time(t0 + 2 * kSec));
}
