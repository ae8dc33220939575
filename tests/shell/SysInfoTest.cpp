// The system information window: its pages filled from this computer, the
// memory figures as /proc gives them, and a page change reading all again.
#include "LayoutCheck.h"
#include "TestSupport.h"
#include "shell/SysInfoForm.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <gtest/gtest.h>
#include <thread>

// The parser gets fixed text, so the expected figures don't depend on the computer running the
// test.
TEST(SystemInformation, MemoryFiguresFromProc) {
  const QString meminfo = QStringLiteral("MemTotal:       16000000 kB\n"
                                         "MemFree:         1000000 kB\n"
                                         "MemAvailable:    9000000 kB\n"
                                         "SwapTotal:       2000000 kB\n"
                                         "SwapFree:        1500000 kB\n"
                                         "CommitLimit:    10000000 kB\n"
                                         "Committed_AS:   12000000 kB\n");
  const TMemoryInfo m = ParseMemInfo(meminfo);
  EXPECT_EQ(m.physical.totalKb, 16000000u);
  // Free physical memory is the MemAvailable figure, 9000000, not MemFree's 1000000. Only when the
  // text has no MemAvailable line does MemFree count, as the two-line text below shows with its
  // 40.
  EXPECT_EQ(m.physical.freeKb, 9000000u);
  EXPECT_EQ(m.page.freeKb, 1500000u);
  // The virtual figure is CommitLimit less Committed_AS. Here that is 10000000 - 12000000, so it
  // has to be held at 0 rather than wrap round to a huge unsigned number.
  EXPECT_EQ(m.virt.freeKb, 0u) << "over-committed: nothing free";
  EXPECT_EQ(ParseMemInfo("MemTotal: 100 kB\nMemFree: 40 kB\n").physical.freeKb, 40u) << "an older kernel";
  // The record holds the total first and the free amount second, while the text puts the free
  // amount first.
  EXPECT_EQ(TfrmTLMDSysInfo::MemoryText({2048, 1024}), "1024 / 2048 kBytes");
  EXPECT_EQ(ParseProcessorType("processor\t: 0\nmodel name\t: Test CPU @ 3GHz\n"), "Test CPU @ 3GHz");
}

TEST(SystemInformation, PagesShowThisComputer) {
  // Built without sources, the window reads the real computer, so most checks below ask only that
  // a value is there or has the right unit.
  TfrmTLMDSysInfo w;
  EXPECT_EQ(w.Value("Processors"), QString::number(std::thread::hardware_concurrency()));
  EXPECT_FALSE(w.Value("Processor-Type").isEmpty());
  EXPECT_FALSE(w.Value("Computername").isEmpty());
  EXPECT_TRUE(w.Value("Screenwidth").endsWith(" Pixel"));
  EXPECT_TRUE(w.Value("Time-difference to UTC").endsWith(" min"));
  EXPECT_FALSE(w.Value("DecimalSeparator").isEmpty());
  // A QProgressBar whose minimum and maximum are both 0 runs as a busy indicator, so a real total
  // has to give a maximum above 0.
  EXPECT_GT(w.pbMemory[0]->maximum(), 0);
  EXPECT_TRUE(w.pbMemory[0]->format().endsWith(" kBytes"));
  EXPECT_GT(w.grDisks->rowCount(), 0);
  EXPECT_GT(w.lbNetwork->count(), 0) << "at least the loopback";
  EXPECT_FALSE(w.lbEnvironment->findItems("PATH=", Qt::MatchStartsWith).isEmpty());
  EXPECT_FALSE(w.grVersions->findItems(QString::fromLatin1(qVersion()), Qt::MatchExactly).isEmpty());
  w.show();
  // Each page is brought to the front before its layout is checked, since a tab widget shows only
  // its current page.
  for (int i = 0; i < w.pcPages->count(); ++i) {
    w.pcPages->setCurrentIndex(i);
    EXPECT_EQ(testing_support::LayoutFaults(&w), std::vector<std::string>{}) << i;
  }
  QStringList pages;
  for (int i = 0; i < w.pcPages->count(); ++i) pages << w.pcPages->tabText(i);
  // The order matters as well as the names: other tests here choose pages by number, such as 3 for
  // Keyboard and 8 for Fonts.
  EXPECT_EQ(pages, (QStringList{"System", "Additional", "Memory", "Keyboard", "Settings", "Disks", "Network", "Versions", "Fonts",
                                "Printers", "Environment", "Locale"}));
}

TEST(SystemInformation, TheUserIsNamedWithoutTheLoginVariables) {
  // A service or container may start the program without them.
  std::vector<std::pair<const char *, QByteArray>> saved;
  for (const char *name : {"USER", "LOGNAME", "USERNAME"}) {
    // Only variables that were set are saved. Putting back one that was absent would leave it set
    // but empty, which is not the same to code that asks whether it exists.
    if (qEnvironmentVariableIsSet(name)) saved.emplace_back(name, qgetenv(name));
    qunsetenv(name);
  }
  // Declared after the saved list, which its lambda reads by reference, and before the window, so
  // the list is still there when the variables are put back and the window is already gone.
  testing_support::AtScopeEnd restore([&] {
    for (const auto &[name, value] : saved) qputenv(name, value);
  });
  TfrmTLMDSysInfo w;
  EXPECT_FALSE(w.Value("Current User").isEmpty());
}

TEST(SystemInformation, ChangingPagesReadsEverythingAgainAndMemoryFollowsLive) {
  int reads = 0;
  QStringList fonts{"Alpha"}, printers;
  TMemoryInfo memory;
  memory.physical = {4096, 1024};
  TSysInfoSources sources;
  // The sources capture the test's own variables by reference. Changing fonts, printers or memory
  // below therefore changes what the window gets at its next read, and reads counts how often it
  // asks.
  sources.info = [&] {
    ++reads;
    TSystemInfo s;
    s.fonts = fonts;
    s.printers = printers;
    return s;
  };
  sources.memory = [&] { return memory; };
  TfrmTLMDSysInfo w(nullptr, sources);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(w.lbFonts->count(), 1);
  fonts << "Beta";
  w.pcPages->setCurrentIndex(8);
  ASSERT_EQ(w.pcPages->tabText(8), "Fonts");
  // One read from the constructor and one from the page change: a single change must not read
  // twice.
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(w.lbFonts->count(), 2) << "a font installed meanwhile is listed";
  printers << "Plotter";
  w.pcPages->setCurrentIndex(9);
  ASSERT_EQ(w.pcPages->tabText(9), "Printers");
  ASSERT_EQ(w.lbPrinters->count(), 1) << "so is a printer";
  EXPECT_EQ(w.lbPrinters->item(0)->text(), "Plotter");
  memory.physical = {4096, 2048};
  // The made-up timer event below needs a running timer: QTimer answers only an event carrying its
  // own current id, and a stopped timer has none.
  ASSERT_TRUE(w.LiveTimer->isActive());
  QTimerEvent tick(w.LiveTimer->timerId());
  // Delivering the event by hand fires the timeout at once, so the test doesn't wait for the real
  // interval.
  QCoreApplication::sendEvent(w.LiveTimer, &tick);
  EXPECT_EQ(w.pbMemory[0]->format(), "2048 / 4096 kBytes");
  // The bar counts in steps of 1024 kBytes, so 2048 free gives 2, while its text keeps the exact
  // kBytes.
  EXPECT_EQ(w.pbMemory[0]->value(), 2);
}

namespace {

// Fires one live refresh without waiting. The window's timer must be running, or the event matches
// no timer and nothing is refreshed.
void SysInfoTick(TfrmTLMDSysInfo &w) {
  QTimerEvent tick(w.LiveTimer->timerId());
  QCoreApplication::sendEvent(w.LiveTimer, &tick);
}

// Reads the colour the lamp was given in its palette, not what is painted; the keyboard test
// checks a painted pixel separately.
QRgb LampColour(QLabel *lamp) { return lamp->palette().color(QPalette::Window).rgba(); }

} // namespace

// A computer without swap has no page memory: its bar says so, with a text,
// instead of running as a busy bar; a total under a mebibyte still makes a
// bar with its figures.
TEST(SystemInformation, NoSwapIsSaidPlainly) {
  TMemoryInfo memory;
  memory.physical = {4096, 1024};
  // 512 kBytes is less than one step of 1024, so plain whole-number division would give a maximum
  // of 0 and turn this bar into a busy one.
  memory.virt = {512, 256};
  TSysInfoSources sources;
  sources.info = [] { return TSystemInfo{}; };
  sources.memory = [&] { return memory; };
  TfrmTLMDSysInfo w(nullptr, sources);
  // The bars stand in the order physical, virtual, page. The page figures were left at their
  // defaults above, which is how a computer without swap looks.
  QProgressBar *page = w.pbMemory[2];
  EXPECT_GT(page->maximum(), page->minimum()) << "not a busy bar";
  EXPECT_EQ(page->value(), 0);
  EXPECT_EQ(page->format(), "No swap: this computer has no page memory");
  EXPECT_GT(w.pbMemory[1]->maximum(), 0);
  EXPECT_EQ(w.pbMemory[1]->format(), "256 / 512 kBytes");
  w.show();
  w.pcPages->setCurrentIndex(2);
  // text() is what the bar draws, and Qt returns it empty for a bar with no range or a value below
  // its minimum. Checking format() alone would miss that.
  EXPECT_EQ(page->text(), "No swap: this computer has no page memory");
}

// The keyboard page: the lock keys as lamps (lime on, black off) that follow
// the keyboard at the next live refresh, and the repeat bars, which read the
// repeat and set it, each its own half of it, when moved with the keys.
TEST(SystemInformation, KeyboardPageShowsTheLockKeysAndSetsTheRepeat) {
  platform::KeyboardState keys;
  keys.available = true;
  keys.capsLock = true;
  keys.repeatKnown = true;
  keys.repeatDelayMs = 660; // the X server's usual 660 ms and 25 a second
  keys.repeatIntervalMs = 40;
  std::vector<std::pair<int, int>> set;
  TSysInfoSources sources;
  sources.info = [] { return TSystemInfo{}; };
  sources.memory = [] { return TMemoryInfo{}; };
  sources.keyboard = [&] { return keys; };
  sources.setKeyRepeat = [&](int delay, int interval) {
    set.emplace_back(delay, interval);
    // The new values are written back, as a server would keep them. The later speed change relies
    // on this: it must pass on the delay of 1000 set just before, not the first 660.
    keys.repeatDelayMs = delay;
    keys.repeatIntervalMs = interval;
    return true;
  };
  TfrmTLMDSysInfo w(nullptr, sources);
  w.show();
  w.pcPages->setCurrentIndex(3);
  ASSERT_EQ(w.pcPages->tabText(3), "Keyboard");
  EXPECT_EQ(testing_support::LayoutFaults(&w), std::vector<std::string>{});
  EXPECT_TRUE(w.lblKeyboardNote->isHidden());
  EXPECT_EQ(LampColour(w.shKeyStates[0]), TfrmTLMDSysInfo::kKeyOff) << "NumLock";
  EXPECT_EQ(LampColour(w.shKeyStates[1]), TfrmTLMDSysInfo::kKeyOn) << "CapsLock";
  EXPECT_EQ(LampColour(w.shKeyStates[2]), TfrmTLMDSysInfo::kKeyOff) << "ScrollLock";
  const QImage picture = w.grab().toImage();
  const QPoint caps = w.shKeyStates[1]->mapTo(&w, w.shKeyStates[1]->rect().center());
  // The alpha bits are forced on because the grabbed image may not carry them, while the lamp
  // colour is opaque.
  EXPECT_EQ(picture.pixel(caps) | 0xFF000000, TfrmTLMDSysInfo::kKeyOn) << "drawn lime";
  // The delay steps are 250 ms apart, and 660 is nearer to 750 (step 2) than to 500 (step 1).
  EXPECT_EQ(w.tbKeyboardDelay->value(), 2);
  // This 25 is a position on the bar's 0 to 31, not the rate of 25 a second, though the two happen
  // to agree here.
  EXPECT_EQ(w.tbKeyboardSpeed->value(), 25);
  // Placing the bars from code must not count as the user moving them, or merely opening the page
  // would change the repeat from 660 ms to the step's 750.
  EXPECT_TRUE(set.empty()) << "showing the repeat sets nothing";

  keys.capsLock = false;
  keys.numLock = true;
  SysInfoTick(w);
  EXPECT_EQ(LampColour(w.shKeyStates[0]), TfrmTLMDSysInfo::kKeyOn);
  EXPECT_EQ(LampColour(w.shKeyStates[1]), TfrmTLMDSysInfo::kKeyOff);

  w.tbKeyboardDelay->setFocus();
  // Right goes from step 2 to step 3, which is 1000 ms. The interval is passed on as read, 40, and
  // not recomputed from the speed bar.
  QTest::keyClick(w.tbKeyboardDelay, Qt::Key_Right);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set.back(), (std::pair<int, int>{1000, 40})) << "the delay moves, the speed stays";
  w.tbKeyboardSpeed->setFocus();
  QTest::keyClick(w.tbKeyboardSpeed, Qt::Key_End);
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set.back(), (std::pair<int, int>{1000, 33})) << "30 a second";
}

// Without an X server (the offscreen platform) nothing can be read: the page
// says so, its lamps stay dark and its bars cannot be moved.
TEST(SystemInformation, WithoutAnXServerTheKeyboardPageSaysSo) {
  // An assertion, so that on any other platform the test ends here, before the setters below could
  // change a real server's settings.
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  const platform::KeyboardState k = platform::ReadKeyboardState();
  EXPECT_FALSE(k.available);
  EXPECT_FALSE(platform::SetKeyRepeat(500, 40));
  TfrmTLMDSysInfo w;
  w.show();
  w.pcPages->setCurrentIndex(3);
  EXPECT_FALSE(w.lblKeyboardNote->isHidden());
  EXPECT_TRUE(w.lblKeyboardNote->text().contains("X server")) << w.lblKeyboardNote->text().toStdString();
  EXPECT_TRUE(w.lblKeyboardNote->text().contains("offscreen"));
  EXPECT_FALSE(w.tbKeyboardDelay->isEnabled());
  EXPECT_FALSE(w.tbKeyboardSpeed->isEnabled());
  for (QLabel *lamp : w.shKeyStates) EXPECT_EQ(LampColour(lamp), TfrmTLMDSysInfo::kKeyOff);
  EXPECT_EQ(testing_support::LayoutFaults(&w), std::vector<std::string>{});
  // And so does the settings page.
  EXPECT_FALSE(platform::ReadDesktopSettings().available);
  EXPECT_FALSE(platform::SetScreensaverEnabled(false));
  EXPECT_FALSE(platform::SetWarningBeep(false));
  w.pcPages->setCurrentIndex(4);
  ASSERT_EQ(w.pcPages->tabText(4), "Settings");
  EXPECT_FALSE(w.lblSettingsNote->isHidden());
  EXPECT_TRUE(w.lblSettingsNote->text().contains("X server")) << w.lblSettingsNote->text().toStdString();
  EXPECT_FALSE(w.cbScreensaver->isEnabled());
  EXPECT_FALSE(w.cbWarningBeep->isEnabled());
  EXPECT_EQ(testing_support::LayoutFaults(&w), std::vector<std::string>{});
}

// The bars' steps and the server's milliseconds convert both ways.
TEST(SystemInformation, KeyRepeatStepsAndMilliseconds) {
  // Each step must survive the trip to milliseconds and back, or a bar would jump to another place
  // once its own setting is read again.
  for (int p = 0; p <= 3; ++p) EXPECT_EQ(KeyboardDelayPosition(KeyboardDelayMs(p)), p);
  for (int p = 0; p <= 31; ++p) EXPECT_EQ(KeyboardSpeedPosition(KeyboardRepeatIntervalMs(p)), p) << p;
  EXPECT_EQ(KeyboardDelayMs(0), 250);
  EXPECT_EQ(KeyboardDelayMs(3), 1000);
  EXPECT_EQ(KeyboardRepeatIntervalMs(0), 400);
  // 30 a second is 33.3 ms, cut to 33.
  EXPECT_EQ(KeyboardRepeatIntervalMs(31), 33);
  // Values outside the bars' range go to the nearest end. An interval of 0 has to give the fastest
  // step, 31, without being divided by.
  EXPECT_EQ(KeyboardDelayPosition(5000), 3);
  EXPECT_EQ(KeyboardDelayPosition(0), 0);
  EXPECT_EQ(KeyboardSpeedPosition(1000), 0);
  EXPECT_EQ(KeyboardSpeedPosition(0), 31);
}
