// The video and 3-D simulation window's recording beside a log in virtual
// time: paced to its resolution preset's rate with a header that states the
// rate recorded, replayed in step with the log by its own frame count
// (alone, and beside a video window's file of another count), its two menus
// enabled alike, and its device list read afresh when it is shown.

#include "video/Video3DSimForm.h"

#include "TestSupport.h"
#include "VideoFixtures.h"
#include "core/base/DateTime.h"
#include "core/exchange/ConExchange.h"
#include "core/settings/RegistryCtrl.h"
#include "logging/Logger.h"
#include "video/AviReader.h"
#include "video/AviWriter.h"
#include "video/SyntheticVideoSource.h"
#include "video/VideoTool.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace {

struct SimRecordingRig : video_test::VideoWindowRig {
  testing_support::FakeClock clock;

  void SetUp() override {
    OpenStore();
    reg->WriteInteger("Heads\\Video3DSim 45", "Node", 45);
    reg->WriteInteger("Heads\\Video3DSim 45", "Priority", 1);
    StartExchangeAndLogger();
  }
  std::unique_ptr<TbaVideo3DSimForm> SimWindow(std::vector<TVideoBackend *> backends = {}) {
    const std::string head = "Video3DSim 45";
    reg->WriteString("Apps\\Test\\" + head, "Head", head);
    TAppFormArgs args;
    args.name = head;
    args.regPath = "Apps\\Test\\" + head;
    args.settings = reg.get();
    args.replaying = logger->IsReplaying();
    TVideo3DSimFormContext c;
    c.Connection = x.get();
    c.RegCtrl = reg.get();
    c.Logger = logger.get();
    c.Backends = backends.empty() ? std::vector<TVideoBackend *>{&camera} : backends;
    c.WorldsFolder = dir;
    auto form = std::make_unique<TbaVideo3DSimForm>(args, c);
    form->resize(480, 400);
    form->LoadSettingsOnce();
    return form;
  }
  // The camera at 25 frames a second for the time, a record in the log every
  // 200 ms so that the replay has something to step through.
  void Film(int ms) {
    for (int t = 40; t <= ms; t += 40) {
      clock.Advance(40);
      camera.Step();
      if (t % 200 == 0) {
        TConMsg filler(16);
        filler.SetStamp(Now());
        filler.SetSrc(7);
        filler.SetDest(7);
        InitMsgType(7, filler, mtGenericData);
        x->LogMsg(filler);
      }
    }
  }
};

} // namespace

// Six seconds of a 25-a-second camera: "Low" keeps one frame in five under
// a header of 5 a second; a custom 30 a second gets every frame the camera
// gives, and the header is corrected to the 25 recorded. A player shows
// either at the speed it was filmed.
TEST_F(SimRecordingRig, RecordsAtItsPresetRateUnderAHeaderThatSaysSo) {
  struct Case {
    uint8_t resolution;
    int customRate;
    int64_t frames;
    uint32_t scale, rate;
  };
  for (const Case c : {Case{0, 5, 30, 1, 5}, Case{3, 30, 150, 100000, 2500000}}) {
    SCOPED_TRACE(int(c.resolution));
    auto form = SimWindow();
    form->Resolution = c.resolution;
    form->CustomResIndex = 0;
    form->CustomFrameRate = c.customRate;
    const std::string log = dir + "/Rate" + std::to_string(c.resolution);
    logger->LogOn(log);
    ASSERT_TRUE(form->VideoTool->Capturing());
    Film(6000);
    logger->LogOff();
    ASSERT_FALSE(form->VideoTool->Capturing());
    TAviReader r;
    ASSERT_TRUE(r.Open(log + "~3d.avi"));
    EXPECT_EQ(r.FrameCount(), c.frames);
    EXPECT_EQ(r.Scale(), c.scale);
    EXPECT_EQ(r.Rate(), c.rate);
    EXPECT_DOUBLE_EQ(double(r.FrameCount()) / r.FrameRate(), 6.0);
    // The frames written are spread over the time: the last is near its end.
    const int last = TSyntheticVideoSource::ReadFrameNumber(r.ReadFrame(r.FrameCount() - 1));
    EXPECT_GE(last, camera.FramesMade() - 5);
  }
}

// The window's own file follows the replayed log by its own frame count:
// alone beside the log, and beside a video window's file of another count,
// which the logger's index for the first video follows instead.
TEST_F(SimRecordingRig, ReplaysItsOwnRecordingInStepWithTheLog) {
  for (const bool videoWindowFile : {false, true}) {
    SCOPED_TRACE(videoWindowFile ? "beside L.avi" : "alone");
    const std::string log = dir + (videoWindowFile ? "/Both" : "/Alone");
    {
      auto form = SimWindow();
      logger->LogOn(log);
      Film(6000);
      logger->LogOff();
    }
    ASSERT_EQ(TAviReader::FileFrameCount(log + "~3d.avi"), 30);
    if (videoWindowFile) {
      TAviWriter avi;
      ASSERT_TRUE(avi.Open(log + ".avi", 2));
      for (int i = 1; i <= 12; ++i) ASSERT_TRUE(avi.AddFrame(TSyntheticVideoSource::MakeFrame(1000 + i, {64, 48})));
      ASSERT_TRUE(avi.Close());
    }

    camera.Stop();
    logger->ReplayFile(log + ".V4LOG");
    ASSERT_TRUE(logger->IsReplaying());
    EXPECT_EQ(logger->HasVideo(), videoWindowFile);
    auto replay = SimWindow();
    const int first = TSyntheticVideoSource::ReadFrameNumber(replay->VideoTool->CurrentImage());
    std::set<int> shown;
    for (uint32_t i = 0; i < logger->ReplayRecordCount(); ++i) {
      logger->ReplayRecord(int32_t(i));
      const int64_t frame = std::min<int64_t>(logger->InterpolatedVideoFrame(30), 29);
      const int number = TSyntheticVideoSource::ReadFrameNumber(replay->VideoTool->CurrentImage());
      // Frame f of the file is the f-th camera frame in five after the first.
      EXPECT_EQ(number, first + 5 * frame) << "record " << i;
      shown.insert(number);
    }
    EXPECT_GE(shown.size(), 20u); // of 30 frames, at a record every 200 ms
    replay.reset();
    logger->ReplayOff();
    camera.Run();
  }
}

// Both menus offer the five commands enabled alike, from the state of the
// moment they are shown: a camera plugged in after the window was made
// enables "Source" in each; logging disables "Log Options" in each.
TEST_F(SimRecordingRig, BothMenusAreEnabledAlikeFromTheDevicesOfTheMoment) {
  video_test::PluggableCameras cameras;
  auto form = SimWindow({&cameras});
  const auto enabled = [](QMenu *m) {
    std::vector<bool> e;
    for (QAction *a : m->actions()) e.push_back(a->isEnabled());
    return e;
  };
  for (QMenu *m : {form->ContainerMenu, form->VideoPopupMenu}) {
    emit m->aboutToShow();
    EXPECT_EQ(enabled(m), (std::vector<bool>{false, false, true, false, false}));
  }
  cameras.plugged = {"Cam A"};
  logger->LogOn(dir + "/Menus");
  for (QMenu *m : {form->ContainerMenu, form->VideoPopupMenu}) {
    emit m->aboutToShow();
    EXPECT_EQ(enabled(m), (std::vector<bool>{true, false, false, false, false}));
  }
  logger->LogOff();
  EXPECT_EQ(enabled(form->ContainerMenu), enabled(form->VideoPopupMenu));
}
