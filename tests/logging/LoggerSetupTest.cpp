/*
 * Drives the logger setup dialog through simulated keys and clicks and checks what reaches the
 * logger behind it. The fixture wires a logger to settings held in memory and to a temporary log
 * folder, so a test sets state on the logger, opens the dialog on it, acts on the controls and
 * reads the logger back. Modal dialogs block their caller, so the tests that open one queue a
 * zero-delay timer first and do their work inside the dialog's own event loop. The last test
 * builds its logger by hand, because the fixture's log path would hide the default it looks for.
 */
#include "logging/LoggerSetup.h"

#include "IntBoxTyping.h"
#include "LayoutCheck.h"
#include "TestSupport.h"
#include "core/settings/RegistryCtrl.h"
#include "logging/Logger.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <gtest/gtest.h>

using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

struct LoggerSetup : ::testing::Test {
  std::shared_ptr<platform::Registry> oldRegistry;
  // Declared before the logger, which is given its address, so it is destroyed after the logger.
  TRegistryCtrl reg;
  TLogger logger;
  int infoChanged = 0;
  std::string dir = TempDir();

  LoggerSetup() {
    // The swap comes before any settings are loaded, so the logger starts from an empty in-memory
    // store; the previous registry is kept for the destructor to put back.
    oldRegistry = platform::SetDefaultRegistry(platform::Registry::OpenMemory());
    reg.SetRegPath("\\SOFTWARE\\Brekkanso\\");
    logger.SetRegCtrl(&reg);
    logger.Loaded();
    logger.SetLogPath(dir);
    // Hooked up last, so the setup calls above are not counted.
    logger.OnLogInfoChanged = [this](QObject *) { ++infoChanged; };
  }
  ~LoggerSetup() override {
    // The callback captures this fixture, so it is dropped before the fixture's members go away.
    logger.OnLogInfoChanged = nullptr;
    logger.SetRegCtrl(nullptr);
    platform::SetDefaultRegistry(oldRegistry);
  }

  // A snapshot of the logger's settings; the defaulted comparison checks each field, so one
  // changed setting makes two snapshots differ.
  struct Settings {
    std::string path, base;
    int32_t maxSize;
    bool autoOn, useBase, yerk, utc;
    bool operator==(const Settings &) const = default;
  };
  Settings Now() const {
    return {logger.LogPath(),        logger.AutoLogBaseName(), logger.MaxSize(),   logger.AutoLogOn(),
            logger.AutoLogUseBase(), logger.YerkF7On(),        logger.UseUTCTime()};
  }
  // Selecting all first makes the typed text replace the old text. No Tab or Enter follows, so
  // callers expect the logger to be up to date while the edit still has focus.
  static void Type(QLineEdit *edit, const QString &text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  // Types a number and finishes it with Tab (Enter would press OK).
  static void Type(QSpinBox *spin, const QString &text) {
    testing_support::TypeOver(spin, text);
    QTest::keyClick(spin, Qt::Key_Tab);
  }
  // Clicks 6 pixels from the left edge, on the indicator. The default, the widget's centre, can
  // miss a check box or radio button that is wider than its label.
  static void Click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }
};

} // namespace

TEST_F(LoggerSetup, OpeningShowsTheSettingsAndChangesNone) {
  // Sizes are shown in whole units of 1000 with the remainder dropped, so 19500 shows 19, but a
  // nonzero size below 1000 shows 1 rather than 0: both 500 and 999 do.
  struct Case {
    int32_t maxSize;
    int shownMB;
    bool autoOn, useBase, yerk, utc;
    bool missingFolder;
  } cases[] = {
      {0, 0, false, true, false, false, false},
      {500, 1, true, false, true, true, false},
      {19500, 19, false, true, true, false, false},
      {999, 1, true, true, false, true, true}, // automatic logging on, folder gone
      {5000000, 5000, false, false, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.maxSize);
    logger.SetMaxSize(c.maxSize);
    logger.SetAutoLogOn(c.autoOn);
    logger.SetAutoLogUseBase(c.useBase);
    logger.SetYerkF7On(c.yerk);
    logger.SetUseUTCTime(c.utc);
    logger.SetAutoLogBaseName("Survey");
    // With automatic logging on and the folder gone, merely showing the dialog must not swap in
    // another folder, although clicking the check box does.
    logger.SetLogPath(c.missingFolder ? dir + "/gone" : dir);
    // Taken after the setters, with the counter reset below, so a difference can come only from
    // building and showing the dialog.
    const Settings before = Now();
    infoChanged = 0;
    TfrmLoggerSetup d(&logger);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Logger Setup (.V4Log)"));
    EXPECT_EQ(d.seMaxSize->value(), c.shownMB);
    EXPECT_EQ(d.edAutoLogBaseName->text(), QStringLiteral("Survey"));
    EXPECT_EQ(d.edLogFilePath->text().toStdString(), before.path);
    EXPECT_EQ(d.chkAutoLogOn->isChecked(), c.autoOn);
    EXPECT_EQ(d.radAutoLogBase->isChecked(), c.useBase);
    EXPECT_EQ(d.radAutoLogDateTime->isChecked(), !c.useBase);
    EXPECT_EQ(d.chkYerkF7On->isChecked(), c.yerk);
    EXPECT_EQ(d.radUTCTime->isChecked(), c.utc);
    EXPECT_EQ(d.radLocalTime->isChecked(), !c.utc);
    EXPECT_TRUE(Now() == before);
    EXPECT_EQ(infoChanged, 0);
  }
}

TEST_F(LoggerSetup, EveryControlShowsWholeAtTheDesignedSize) {
  TfrmLoggerSetup d(&logger);
  d.show();
  EXPECT_EQ(d.size(), QSize(440, 236));
  // Comparing with an empty list, not just testing for emptiness, makes a failure print the faults
  // found.
  EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{});
}

TEST_F(LoggerSetup, MaxSizeInMegabytes) {
  logger.SetMaxSize(500);
  TfrmLoggerSetup d(&logger);
  d.show();
  ASSERT_EQ(d.seMaxSize->value(), 1);
  // Starting from 500, typing 5 gives 1000 and not 5000; the next typed number, 7, is taken as it
  // stands.
  Type(d.seMaxSize, QStringLiteral("5"));
  EXPECT_EQ(logger.MaxSize(), 1000) << "a size below 1 MB becomes 1 MB first";
  Type(d.seMaxSize, QStringLiteral("7"));
  EXPECT_EQ(logger.MaxSize(), 7000) << "in units of 1000 bytes";
  QTest::keyClick(d.seMaxSize, Qt::Key_Up);
  EXPECT_EQ(logger.MaxSize(), 8000);
  Type(d.seMaxSize, QStringLiteral("25000"));
  // Refused means the box returns to its last value, 8, instead of being cut down to 19000.
  EXPECT_EQ(d.seMaxSize->value(), 8) << "a size above 19000 is refused whole";
  EXPECT_EQ(logger.MaxSize(), 8000);
  Type(d.seMaxSize, QStringLiteral("19000"));
  EXPECT_EQ(logger.MaxSize(), 19000000);
  Type(d.seMaxSize, QStringLiteral("0"));
  EXPECT_EQ(logger.MaxSize(), 0);
}

// Typed keys: a minus is never dropped to leave a positive size, and a size
// beyond the box's limits is refused whole.
TEST_F(LoggerSetup, MaxSizeTakesOnlyAFinishedSizeWithinItsLimits) {
  logger.SetMaxSize(7000);
  // Each call opens a fresh dialog on 7000, so the box starts at 7. The result is read before the
  // size is put back for the next call, and division by 1000 turns it into the box's units.
  testing_support::CheckIntegerBox({"Max size", 12, 25000, 7, [&](const auto &type) {
                                      TfrmLoggerSetup d(&logger);
                                      d.show();
                                      type(d.seMaxSize);
                                      QTest::keyClick(d.seMaxSize, Qt::Key_Tab);
                                      const int taken = logger.MaxSize() / 1000;
                                      logger.SetMaxSize(7000);
                                      return taken;
                                    }});
}

TEST_F(LoggerSetup, EditsGoStraightToTheLogger) {
  TfrmLoggerSetup d(&logger);
  d.show();
  Type(d.edAutoLogBaseName, QStringLiteral("Dive"));
  EXPECT_EQ(logger.AutoLogBaseName(), "Dive");
  Type(d.edLogFilePath, QStringLiteral("/data/logs"));
  EXPECT_EQ(logger.LogPath(), "/data/logs");
  Click(d.radAutoLogDateTime);
  EXPECT_FALSE(logger.AutoLogUseBase());
  Click(d.radAutoLogBase);
  EXPECT_TRUE(logger.AutoLogUseBase());
  Click(d.radUTCTime);
  EXPECT_TRUE(logger.UseUTCTime());
  Click(d.radLocalTime);
  EXPECT_FALSE(logger.UseUTCTime());
  Click(d.chkYerkF7On);
  EXPECT_TRUE(logger.YerkF7On());

  // Automatic logging with a folder that is gone: the data folder's logs
  // first, never the folder the program was started from.
  Click(d.chkAutoLogOn);
  EXPECT_EQ(logger.LogPath(), platform::DataFile("Logs"));
  EXPECT_EQ(d.edLogFilePath->text(), QString::fromStdString(platform::DataFile("Logs")));
  EXPECT_TRUE(logger.AutoLogOn());
  // Switched off so that the click after the path change is again one that turns logging on.
  Click(d.chkAutoLogOn);
  EXPECT_FALSE(logger.AutoLogOn());
  logger.SetLogPath(dir);
  Click(d.chkAutoLogOn);
  EXPECT_EQ(logger.LogPath(), dir) << "an existing folder stays";

  // Nothing reached the settings store: the logger saves at its next log-on.
  EXPECT_FALSE(reg.ValueExists("Log", "AutoLogBaseName"));
}

TEST_F(LoggerSetup, ShowSetupIsModalAndFollowsSetLogInfo) {
  bool checked = false;
  // Queued before ShowSetup, which does not return until the dialog closes. If the dialog is not
  // the expected one, checked stays false and the test fails.
  QTimer::singleShot(0, [&] {
    auto *d = qobject_cast<TfrmLoggerSetup *>(QApplication::activeModalWidget());
    if (d) {
      EXPECT_EQ(logger.SetupForm(), d);
      logger.SetLogInfo("/srv/logs,Run,1,3000000,5");
      EXPECT_EQ(d->edLogFilePath->text(), QStringLiteral("/srv/logs"));
      EXPECT_EQ(d->edAutoLogBaseName->text(), QStringLiteral("Run"));
      EXPECT_TRUE(d->chkAutoLogOn->isChecked());
      EXPECT_EQ(d->seMaxSize->value(), 3000);
      checked = true;
    }
    // Runs even when the cast failed, since a modal window left open would hang the test.
    if (QWidget *w = QApplication::activeModalWidget()) w->close();
  });
  logger.ShowSetup();
  EXPECT_TRUE(checked);
  EXPECT_EQ(logger.SetupForm(), nullptr);
  EXPECT_EQ(logger.MaxSize(), 3000000) << "filling the controls wrote nothing back";
}

TEST_F(LoggerSetup, BrowseForTheLogFolder) {
  const std::string chosen = dir + "/chosen";
  // The folder must exist, as the tree's file system model can only find an index for a real path.
  fs::create_directories(chosen);
  TfrmLoggerSetup d(&logger);
  d.show();

  // Browse, pick a folder in the tree, OK or Cancel.
  auto browse = [&](bool ok, std::string pick) {
    std::string startedAt;
    // The button click below returns only after the browser closes, so startedAt is filled by
    // then; it stays empty if no browser appeared.
    QTimer::singleShot(0, [&, ok, pick] {
      auto *b = qobject_cast<TfrmShellBrowser *>(QApplication::activeModalWidget());
      if (!b) return;
      startedAt = b->Path();
      if (!pick.empty()) {
        auto *model = qobject_cast<QFileSystemModel *>(b->ShellTreeView1->model());
        b->ShellTreeView1->setCurrentIndex(model->index(QString::fromStdString(pick)));
      }
      QTest::mouseClick(ok ? b->btnOk : b->btnCancel, Qt::LeftButton);
    });
    QTest::mouseClick(d.btnBrowseLogPath, Qt::LeftButton);
    return startedAt;
  };

  EXPECT_EQ(browse(true, chosen), dir) << "the tree opens at the log folder";
  EXPECT_EQ(logger.LogPath(), chosen);
  EXPECT_EQ(d.edLogFilePath->text().toStdString(), chosen);
  // Picks a folder other than the current one, so an ignored Cancel would show.
  browse(false, dir);
  EXPECT_EQ(logger.LogPath(), chosen) << "Cancel changes nothing";

  // A log folder that is gone: the tree opens at the program's data folder.
  const QByteArray oldHome = qgetenv("DROSNA_HOME");
  qputenv("DROSNA_HOME", QByteArray::fromStdString(dir + "/home"));
  logger.SetLogPath(dir + "/gone");
  EXPECT_EQ(browse(false, ""), dir + "/home");
  // The fallback folder reaches the logger although the browser was cancelled.
  EXPECT_EQ(logger.LogPath(), dir + "/home");
  if (oldHome.isNull())
    qunsetenv("DROSNA_HOME");
  else
    qputenv("DROSNA_HOME", oldHome);
}

// A new install logs into the data folder's "Logs", made when the Log On
// dialog first opens on it, wherever the program was started from; a folder
// the operator chose is kept.
TEST(LoggerFolder, ANewInstallLogsIntoTheDataFoldersLogs) {
  const std::string dir = TempDir();
  testing_support::ScopedEnv home("DROSNA_HOME", dir + "/home");
  auto old = platform::SetDefaultRegistry(platform::Registry::OpenMemory());
  {
    // The inner scope destroys the logger and its settings control before the old registry
    // returns.
    TRegistryCtrl reg;
    reg.SetRegPath("\\SOFTWARE\\Brekkanso\\");
    TLogger logger;
    logger.SetRegCtrl(&reg);
    logger.Loaded();
    EXPECT_EQ(logger.LogPath(), dir + "/home/Logs");
    EXPECT_FALSE(fs::exists(dir + "/home/Logs")) << "nothing is made until a log needs it";
    std::vector<TLogFileDialogRequest> asked;
    // Records the request and returns false without touching the string, so the folder checked
    // below was made without a file being chosen.
    logger.FileDialog = [&](const TLogFileDialogRequest &r, std::string &) {
      asked.push_back(r);
      return false;
    };
    logger.LogOnDialog();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Log On");
    EXPECT_EQ(asked[0].folder, dir + "/home/Logs");
    EXPECT_TRUE(fs::is_directory(dir + "/home/Logs"));

    // Written to the store directly, then loaded, to show that a stored path wins over the
    // default.
    reg.WriteString("Log", "LogPath", dir);
    logger.LoadSettings();
    EXPECT_EQ(logger.LogPath(), dir);
    logger.SetRegCtrl(nullptr);
  }
  platform::SetDefaultRegistry(old);
}
