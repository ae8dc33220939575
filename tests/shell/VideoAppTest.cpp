// The application "Sonar Video Nav" on a new operator's program: with the
// synthetic source switched on, its video window shows the moving test
// pattern, frame after frame; the window, its log options popup, the
// source dialog and the format and codec dialog, filled from what the
// window lists, lay out whole. $VIDEO_SHOTS names a folder for their
// pictures.

#include "ShellFixtures.h"

#include "LayoutCheck.h"
#include "core/base/TimerList.h"
#include "core/settings/RegistryCtrlV4.h"
#include "video/AviReader.h"
#include "video/PopupVideoSetupForm.h"
#include "video/SyntheticVideoSource.h"
#include "video/VideoConfig.h"
#include "video/VideoForm.h"
#include "video/VideoFormatDialog.h"
#include "video/VideoTool.h"

#include <QComboBox>
#include <QDockWidget>
#include <gtest/gtest.h>

using namespace shell_test;

namespace {
void Shot(QWidget &w, const char *name) {
  const QString folder = qEnvironmentVariable("VIDEO_SHOTS");
  if (!folder.isEmpty()) w.grab().save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}
} // namespace

TEST(VideoApp, SonarVideoNavShowsTheSyntheticCameraOnAFreshInstall) {
  testing_support::MessageRecorder boxes;
  NewOperator op;
  op.data.dm->AppReg()->WriteBool("Video", "SyntheticSource", true);
  TDrosnaMainForm &main = op.Start({QStringLiteral("Sonar Video Nav")});
  main.show();
  EXPECT_EQ(main.OpenAppName(), "Sonar Video Nav");
  TbaVideoForm *video = op.Window<TbaVideoForm>();
  ASSERT_NE(video, nullptr);
  // The window loads its settings at its first paint and connects the
  // first input it lists that is there: the synthetic source on a machine
  // without cameras, else the camera; pick the synthetic source by name.
  ASSERT_TRUE(testing_support::WaitFor([&] { return video->SettingsLoaded(); }));
  const std::vector<std::string> &inputs = video->ImageEnVect1->DeviceNames();
  const auto it = std::find(inputs.begin(), inputs.end(), TSyntheticVideoSource::kDeviceName);
  ASSERT_NE(it, inputs.end());
  video->InputMenuClick(int(it - inputs.begin()));
  int first = 0;
  ASSERT_TRUE(testing_support::WaitFor(
      [&] { return (first = TSyntheticVideoSource::ReadFrameNumber(video->ImageEnVect1->CurrentImage())) > 0; }));
  ASSERT_TRUE(testing_support::WaitFor(
      [&] { return TSyntheticVideoSource::ReadFrameNumber(video->ImageEnVect1->CurrentImage()) > first; }));
  EXPECT_EQ(testing_support::LayoutFaults(video), std::vector<std::string>{});
  Shot(*video, "SonarVideoNav");

  // The log options popup lists the synthetic source's formats.
  video->mnuVidSetupClick();
  ASSERT_NE(video->LogPopup, nullptr);
  TfrmPopupVideoSetup *popup = video->LogPopup;
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->cmbLogRes->count(), 3);
  EXPECT_EQ(popup->cmbLogRes->itemText(0), QStringLiteral("RGB24 320x240"));
  EXPECT_EQ(testing_support::LayoutFaults(popup), std::vector<std::string>{});
  Shot(*popup, "LogOptions");
  video->mnuVidSetupClick(); // the same command closes it
  ASSERT_TRUE(testing_support::WaitFor([&] { return video->LogPopup.isNull(); }));

  // The source dialog and the format and codec dialog with the window's lists.
  TVideoConfigLists lists;
  lists.Sources = [video] { return video->ImageEnVect1->DeviceNames(); };
  lists.Compressors = [video] { return video->ImageEnVect1->CompressorNames(); };
  lists.Formats = [video] { return video->LogFormatTexts(); };
  TVidConfig config;
  config.SourceName = TSyntheticVideoSource::kDeviceName;
  config.CompressorEnabled = true;
  EXPECT_TRUE(ShowVideoConfig(config, lists, video, [](TfrmVideoConfig &d) {
    d.show();
    EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{});
    Shot(d, "SetVideoSource");
    return int(QDialog::Accepted);
  }));
  EXPECT_EQ(config.SourceName, TSyntheticVideoSource::kDeviceName);
  TVideoFormatDialog formats(video);
  formats.SetChoices(video->ImageEnVect1->DeviceFormats(), 0, video->ImageEnVect1->CompressorNames(), 1);
  formats.show();
  EXPECT_EQ(testing_support::LayoutFaults(&formats), std::vector<std::string>{});
  Shot(formats, "VideoFormat");
  EXPECT_TRUE(boxes.messages.empty());
}

// The application with a video window replays the sample log, then a log it
// recorded itself, while the shared tick goes on: each replay closes the
// live windows and opens the log's own, and nothing of a closed window may
// be left on the tick.
TEST(VideoApp, ReplaysTheSampleLogAndItsOwnRecordingWhileTheTickRuns) {
  testing_support::MessageRecorder boxes;
  NewOperator op;
  op.data.dm->AppReg()->WriteBool("Video", "SyntheticSource", true);
  TDrosnaMainForm &main = op.Start({QStringLiteral("Sonar Video Nav")});
  main.show();
  TTimerList &tick = *op.data.dm->TimerList();
  TLogger &logger = *op.data.dm->Logger();
  logger.SetExternalSteps(true);
  const auto liveVideo = [&] {
    TbaVideoForm *video = op.Window<TbaVideoForm>();
    EXPECT_NE(video, nullptr);
    if (video) {
      EXPECT_TRUE(testing_support::WaitFor([&] { return video->SettingsLoaded(); }));
    }
    return video;
  };
  const auto replay = [&](const std::string &log) {
    logger.ReplayFile(log);
    ASSERT_TRUE(logger.IsReplaying()) << log;
    for (int i = 0; i < 3; ++i) tick.Tick();
    int steps = 0;
    while (logger.NextStepInterval() >= 0 && steps++ < 5000) {
      logger.ReplayStep();
      if (steps % 50 == 0) tick.Tick();
    }
    tick.Tick();
    logger.CloseReplayForm();
    QCoreApplication::processEvents();
    for (int i = 0; i < 3; ++i) tick.Tick();
  };
  ASSERT_NE(liveVideo(), nullptr);
  tick.Tick();
  replay(testing_support::SourceFile("resources/samples/ScanningSonar.V4LOG"));

  // Six seconds recorded from the synthetic source, stepped by hand.
  TbaVideoForm *video = liveVideo();
  ASSERT_NE(video, nullptr);
  auto *source = video->findChild<TSyntheticVideoSource *>();
  ASSERT_NE(source, nullptr);
  const std::vector<std::string> &inputs = video->ImageEnVect1->DeviceNames();
  const auto it = std::find(inputs.begin(), inputs.end(), TSyntheticVideoSource::kDeviceName);
  ASSERT_NE(it, inputs.end());
  video->InputMenuClick(int(it - inputs.begin()));
  source->SetManualSteps(true);
  source->Stop();
  source->Run();
  const std::string log = op.data.home + "/Run";
  logger.LogOn(log);
  ASSERT_TRUE(logger.IsLogging());
  for (int ms = 0; ms < 6000; ms += 40) {
    op.data.clock.Advance(40);
    source->Step();
    if (ms % 1000 == 0) tick.Tick();
  }
  logger.LogOff();
  EXPECT_EQ(TAviReader::FileFrameCount(log + ".avi"), 30);
  replay(log + ".V4LOG");
  ASSERT_NE(liveVideo(), nullptr);
  tick.Tick();
  EXPECT_TRUE(boxes.messages.empty());
}
