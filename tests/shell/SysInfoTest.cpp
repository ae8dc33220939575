// The system information window: its pages filled from this computer, the
// memory figures as /proc gives them, and a page change reading all again.
#include "LayoutCheck.h"
#include "TestSupport.h"
#include "shell/SysInfoForm.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTimerEvent>
#include <gtest/gtest.h>
#include <thread>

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
  EXPECT_EQ(m.physical.freeKb, 9000000u);
  EXPECT_EQ(m.page.freeKb, 1500000u);
  EXPECT_EQ(m.virt.freeKb, 0u) << "over-committed: nothing free";
  EXPECT_EQ(ParseMemInfo("MemTotal: 100 kB\nMemFree: 40 kB\n").physical.freeKb, 40u) << "an older kernel";
  EXPECT_EQ(TfrmTLMDSysInfo::MemoryText({2048, 1024}), "1024 / 2048 kBytes");
  EXPECT_EQ(ParseProcessorType("processor\t: 0\nmodel name\t: Test CPU @ 3GHz\n"), "Test CPU @ 3GHz");
}

TEST(SystemInformation, PagesShowThisComputer) {
  TfrmTLMDSysInfo w;
  EXPECT_EQ(w.Value("Processors"), QString::number(std::thread::hardware_concurrency()));
  EXPECT_FALSE(w.Value("Processor-Type").isEmpty());
  EXPECT_FALSE(w.Value("Computername").isEmpty());
  EXPECT_TRUE(w.Value("Screenwidth").endsWith(" Pixel"));
  EXPECT_TRUE(w.Value("Time-difference to UTC").endsWith(" min"));
  EXPECT_FALSE(w.Value("DecimalSeparator").isEmpty());
  EXPECT_GT(w.pbMemory[0]->maximum(), 0);
  EXPECT_TRUE(w.pbMemory[0]->format().endsWith(" kBytes"));
  EXPECT_GT(w.grDisks->rowCount(), 0);
  EXPECT_GT(w.lbNetwork->count(), 0) << "at least the loopback";
  EXPECT_FALSE(w.lbEnvironment->findItems("PATH=", Qt::MatchStartsWith).isEmpty());
  EXPECT_FALSE(w.grVersions->findItems(QString::fromLatin1(qVersion()), Qt::MatchExactly).isEmpty());
  w.show();
  for (int i = 0; i < w.pcPages->count(); ++i) {
    w.pcPages->setCurrentIndex(i);
    EXPECT_EQ(testing_support::LayoutFaults(&w), std::vector<std::string>{}) << i;
  }
  QStringList pages;
  for (int i = 0; i < w.pcPages->count(); ++i) pages << w.pcPages->tabText(i);
  EXPECT_EQ(pages, (QStringList{"System", "Additional", "Memory", "Disks", "Network", "Versions", "Fonts",
                                "Printers", "Environment", "Locale"}));
}

TEST(SystemInformation, TheUserIsNamedWithoutTheLoginVariables) {
  // A service or container may start the program without them.
  std::vector<std::pair<const char *, QByteArray>> saved;
  for (const char *name : {"USER", "LOGNAME", "USERNAME"}) {
    if (qEnvironmentVariableIsSet(name)) saved.emplace_back(name, qgetenv(name));
    qunsetenv(name);
  }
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
  w.pcPages->setCurrentIndex(6);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(w.lbFonts->count(), 2) << "a font installed meanwhile is listed";
  printers << "Plotter";
  w.pcPages->setCurrentIndex(7);
  ASSERT_EQ(w.pcPages->tabText(7), "Printers");
  ASSERT_EQ(w.lbPrinters->count(), 1) << "so is a printer";
  EXPECT_EQ(w.lbPrinters->item(0)->text(), "Plotter");
  memory.physical = {4096, 2048};
  ASSERT_TRUE(w.LiveTimer->isActive());
  QTimerEvent tick(w.LiveTimer->timerId());
  QCoreApplication::sendEvent(w.LiveTimer, &tick);
  EXPECT_EQ(w.pbMemory[0]->format(), "2048 / 4096 kBytes");
  EXPECT_EQ(w.pbMemory[0]->value(), 2);
}
