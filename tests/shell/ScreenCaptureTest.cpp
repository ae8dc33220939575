// Screen capture to AVI: capture file names, the measured rate, frames
// padded to 32 pixels, size texts, the rate correction, and a capture of
// the main window run and stopped (the worker ends before the window).

#include "shell/ScreenCapture.h"
#include "ShellFixtures.h"
#include "core/base/Bytes.h"
#include "core/settings/RegistryCtrlV4.h"
#include "core/widgets/StatusPanel.h"
#include "shell/DrosnaMainForm.h"

#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <filesystem>

using namespace shell_test;

namespace {

void TouchCapture(const std::string &path) { QFile(QString::fromStdString(path)).open(QIODevice::WriteOnly); }

// The main window of an empty application, capturing into "<home>/avi"
// under numbered names from the base name.
struct CaptureWindowRig {
  DataModRig data;
  TAppClassTable classes;
  std::unique_ptr<TDrosnaMainForm> main;
  std::string folder;
  CaptureWindowRig(int width, int height, const std::string &base) {
    data.dm->AppReg()->WriteBool("\\", "firstRun", false);
    main = std::make_unique<TDrosnaMainForm>(*data.dm, classes);
    main->resize(width, height);
    main->show();
    folder = data.home + "/avi";
    std::filesystem::create_directories(folder);
    main->SetCaptureSettings(folder, base, true, 30);
  }
};

} // namespace

TEST(ScreenCapture, FileNamesRatesFramesAndSizes) {
  const std::string dir = testing_support::TempDir();
  for (const char *f : {"DrosnaCapture1.AVI", "DrosnaCapture7.avi", "DrosnaCaptureX.AVI", "Other9.AVI"})
    TouchCapture(dir + "/" + f);
  const QDateTime now(QDate(2026, 12, 14), QTime(20, 5, 30));
  EXPECT_EQ(NextCaptureFileName(dir, "DrosnaCapture", true, now), "DrosnaCapture8.AVI");
  EXPECT_EQ(NextCaptureFileName(dir, "Nothing", true, now), "Nothing1.AVI");
  EXPECT_EQ(NextCaptureFileName(dir, "DrosnaCapture", false, now), "Mon_14_Dec_20_05.AVI");
  TouchCapture(dir + "/Mon_14_Dec_20_05.AVI");
  EXPECT_EQ(NextCaptureFileName(dir, "DrosnaCapture", false, now), "Mon_14_Dec_20_05(2).AVI");
  TouchCapture(dir + "/Mon_14_Dec_20_05(2).AVI");
  EXPECT_EQ(NextCaptureFileName(dir, "DrosnaCapture", false, now), "Mon_14_Dec_20_05(3).AVI");

  EXPECT_EQ(MeasuredCaptureRate(1000, 30), 9); // 1000 / 100 - 1
  EXPECT_EQ(MeasuredCaptureRate(0, 15), 15);
  EXPECT_EQ(MeasuredCaptureRate(20000, 15), 1);

  QImage grab(1001, 4, QImage::Format_RGB32);
  grab.fill(Qt::white);
  const QImage frame = PadCaptureFrame(grab);
  ASSERT_EQ(frame.size(), QSize(1024, 4));
  EXPECT_EQ(frame.pixel(10, 0), qRgb(0, 0, 0)); // 11 black columns on the left
  EXPECT_EQ(frame.pixel(11, 0), qRgb(255, 255, 255));
  EXPECT_EQ(frame.pixel(1011, 0), qRgb(255, 255, 255));
  EXPECT_EQ(frame.pixel(1012, 0), qRgb(0, 0, 0)); // 12 on the right
  EXPECT_EQ(PadCaptureFrame(QImage(64, 2, QImage::Format_RGB32)).width(), 64);

  EXPECT_EQ(CaptureSizeText(999), "0kB");
  EXPECT_EQ(CaptureSizeText(12345), "12.3kB");
  EXPECT_EQ(CaptureSizeText(4.56e6), "4.6MB");
  EXPECT_EQ(CaptureSizeText(1.234e9), "1.23GB");

  int fps = 0;
  EXPECT_TRUE(CaptureRateToPatch(300, 60, 15, fps));
  EXPECT_EQ(fps, 5);
  EXPECT_FALSE(CaptureRateToPatch(14 * 60, 60, 15, fps)); // 14 is not below 14
  EXPECT_FALSE(CaptureRateToPatch(5, 0, 15, fps));        // under a second
}

// A capture of the main window: frames reach the file while it runs; Stop
// (and the window's close) ends the worker and leaves a whole file.
TEST(ScreenCapture, TheMainWindowIsRecordedUntilStopped) {
  CaptureWindowRig r(200, 120, "Cap");
  std::unique_ptr<TDrosnaMainForm> &main = r.main;
  main->StartCapture();
  ASSERT_TRUE(main->Capturing());
  EXPECT_TRUE(main->CaptureTimer()->isActive());
  EXPECT_EQ(main->CaptureTimer()->interval(), main->CaptureThread()->IntervalMs());
  const std::string file = main->CaptureThread()->FileName();
  EXPECT_EQ(std::filesystem::path(file).filename(), "Cap1.AVI");
  ASSERT_TRUE(testing_support::WaitFor([&] { return main->CaptureThread()->FramesWritten() >= 3; }));
  // The status bar follows the file while the logger is idle.
  const QString status = QStringLiteral("Capturing Screen (AVI Size = ");
  ASSERT_TRUE(testing_support::WaitFor([&] { return main->StatusPanel(5)->text().startsWith(status); }));
  EXPECT_TRUE(main->StatusPanel(5)->text().endsWith(QStringLiteral(", fps = %1)").arg(main->CaptureThread()->Rate())))
      << main->StatusPanel(5)->text().toStdString();
  main->StartCapture(); // a second start stops
  EXPECT_EQ(main->StatusPanel(5)->text(), "") << "emptied when the capture ends";
  EXPECT_FALSE(main->Capturing());
  QFile f(QString::fromStdString(file));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray b = f.readAll();
  ASSERT_GT(b.size(), 232);
  const ByteSpan s(reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size()));
  EXPECT_EQ(GetLE<uint32_t>(s, 4), uint32_t(b.size() - 8));
  EXPECT_GE(GetLE<uint32_t>(s, 48), 3u); // frames
  EXPECT_EQ(GetLE<uint32_t>(s, 64) % 32, 0u); // width padded
  // No compressing codec here: the stream's handler says whole frames.
  EXPECT_EQ(b.mid(108, 8), QByteArray("vidsDIB "));

  // Closing the window while capturing stops the worker first.
  main->StartCapture();
  ASSERT_TRUE(main->Capturing());
  EXPECT_EQ(std::filesystem::path(main->CaptureThread()->FileName()).filename(), "Cap2.AVI");
  main->close();
  EXPECT_FALSE(main->Capturing());
  main.reset();
}

// The file size is watched against the 2 GB limit: one warning from
// 1.8e9 bytes however long it stays there, a stop with its message from
// 1.95e9. (The file is made that long by extending it sparsely.)
TEST(ScreenCapture, TheSizeLimitWarnsOnceThenStops) {
  CaptureWindowRig r(64, 48, "Big");
  std::unique_ptr<TDrosnaMainForm> &main = r.main;
  testing_support::MessageRecorder boxes;
  main->StartCapture();
  ASSERT_TRUE(main->Capturing());
  const std::string file = main->CaptureThread()->FileName();
  std::filesystem::resize_file(file, uintmax_t(1.8e9));
  ASSERT_TRUE(testing_support::WaitFor([&] { return !boxes.messages.empty(); }));
  const int interval = main->CaptureTimer()->interval();
  QTest::qWait(4 * interval);
  ASSERT_EQ(boxes.messages.size(), 1u) << "once per capture";
  EXPECT_EQ(boxes.messages[0].text, "AVI File Size is approaching 2GB limit! Capture must be stopped soon.");
  EXPECT_EQ(boxes.messages[0].caption, "Screen Capture");
  EXPECT_EQ(boxes.messages[0].kind, platform::MsgKind::Warning);
  EXPECT_TRUE(boxes.messages[0].topMost);
  EXPECT_TRUE(main->Capturing());

  std::filesystem::resize_file(file, uintmax_t(1.95e9));
  ASSERT_TRUE(testing_support::WaitFor([&] { return !main->Capturing(); }));
  ASSERT_EQ(boxes.messages.size(), 2u);
  EXPECT_EQ(boxes.messages[1].text, "AVI File Size has reached 2GB limit. Logging stopped.");
  EXPECT_TRUE(std::filesystem::exists(file)) << "the recorded part stays";
  std::filesystem::remove(file);
}

// A capture file that cannot be made (a folder holds its name) fails the
// thread: the next tick stops the capture and says so (not the size limit,
// which a file without a size once claimed); what holds the name is not
// the capture's and stays.
TEST(ScreenCapture, AFailedCaptureStopsWithItsMessage) {
  CaptureWindowRig r(64, 48, "Cap");
  std::unique_ptr<TDrosnaMainForm> &main = r.main;
  const std::string &folder = r.folder;
  std::filesystem::create_directories(folder + "/Cap1.AVI");
  testing_support::WriteFile(folder + "/Cap1.AVI/keep", "x");
  testing_support::MessageRecorder boxes;
  main->StartCapture();
  ASSERT_TRUE(testing_support::WaitFor([&] { return !main->Capturing(); }));
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, "Cannot capture to AVI! Try different settings.");
  EXPECT_EQ(boxes.messages[0].caption, "Screen Capture");
  EXPECT_TRUE(std::filesystem::exists(folder + "/Cap1.AVI/keep"));
}
