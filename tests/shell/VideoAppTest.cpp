// The application "Sonar Video Nav" on a new operator's program: with the
// synthetic source switched on, its video window shows the moving test
// pattern, frame after frame, and lays out whole.

#include "ShellFixtures.h"

#include "LayoutCheck.h"
#include "core/settings/RegistryCtrlV4.h"
#include "shell/AppClassTable.h"
#include "shell/DrosnaMainForm.h"
#include "shell/WindowClasses.h"
#include "video/SyntheticVideoSource.h"
#include "video/VideoForm.h"
#include "video/VideoTool.h"

#include <QDockWidget>
#include <gtest/gtest.h>

using namespace shell_test;

TEST(VideoApp, SonarVideoNavShowsTheSyntheticCameraOnAFreshInstall) {
  testing_support::MessageRecorder boxes;
  DataModRig data;
  TAppClassTable classes;
  RegisterWindowClasses(classes, *data.dm);
  data.dm->AppReg()->WriteBool("Video", "SyntheticSource", true);
  TDrosnaMainForm main(*data.dm, classes, {QStringLiteral("Sonar Video Nav")});
  main.resize(1000, 700);
  main.show();
  EXPECT_EQ(main.OpenAppName(), "Sonar Video Nav");
  TbaVideoForm *video = nullptr;
  for (QDockWidget *d : main.AppDocks())
    if (auto *form = qobject_cast<TbaVideoForm *>(d->widget())) video = form;
  ASSERT_NE(video, nullptr);
  // The window loads its settings at its first paint and connects the
  // first input it lists that is there: the synthetic source on a machine
  // without cameras, else the camera; pick the synthetic source by name.
  ASSERT_TRUE(testing_support::WaitFor([&] { return video->SettingsLoaded(); }, 5000));
  const std::vector<std::string> &inputs = video->ImageEnVect1->DeviceNames();
  const auto it = std::find(inputs.begin(), inputs.end(), TSyntheticVideoSource::kDeviceName);
  ASSERT_NE(it, inputs.end());
  video->InputMenuClick(int(it - inputs.begin()));
  int first = 0;
  ASSERT_TRUE(testing_support::WaitFor(
      [&] { return (first = TSyntheticVideoSource::ReadFrameNumber(video->ImageEnVect1->CurrentImage())) > 0; }, 5000));
  ASSERT_TRUE(testing_support::WaitFor(
      [&] { return TSyntheticVideoSource::ReadFrameNumber(video->ImageEnVect1->CurrentImage()) > first; }, 5000));
  EXPECT_EQ(testing_support::LayoutFaults(video), std::vector<std::string>{});
  const QImage shot = video->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  const QString folder = qEnvironmentVariable("VIDEO_SHOTS");
  if (!folder.isEmpty()) shot.save(folder + QStringLiteral("/SonarVideoNav.png"));
  EXPECT_TRUE(boxes.messages.empty());
}
