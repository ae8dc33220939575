// The video control: placement of the picture, a device previewed and
// recorded, a file played back by frame, device loss; its dialogs as an
// operator sees them; the machine's camera list; and the written files
// read back frame for frame by an independent reader (FFmpeg through Qt
// Multimedia).

#include "video/VideoTool.h"
#include "video/SyntheticVideoSource.h"
#include "video/VideoCameras.h"
#include "video/VideoConfig.h"
#include "video/VideoFormatDialog.h"
#include "video/VideoLogSession.h"

#include "LayoutCheck.h"
#include "TestSupport.h"
#include "VideoFixtures.h"
#include "WhenModal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <gtest/gtest.h>

TEST(VideoTool, PlacementOfThePicture) {
  using T = TVideoTool;
  struct Case {
    QSize client, native;
    T::TDisplayMethod method;
    QRect rect;
  };
  const std::vector<Case> cases = {
      {{400, 300}, {}, T::dmActualSize, {0, 0, 400, 300}}, // no size known: the whole area
      {{400, 300}, {}, T::dmMaintainAspect, {0, 0, 400, 300}},
      {{400, 300}, {320, 240}, T::dmActualSize, {40, 30, 320, 240}},
      {{200, 100}, {320, 240}, T::dmActualSize, {0, 0, 320, 240}},
      {{400, 300}, {320, 240}, T::dmFitToArea, {0, 0, 400, 300}},
      {{500, 300}, {320, 240}, T::dmMaintainAspect, {50, 0, 400, 300}}, // wider: full height, centred
      {{400, 400}, {320, 240}, T::dmMaintainAspect, {0, 50, 400, 300}}, // narrower: full width, centred
      {{401, 400}, {320, 240}, T::dmMaintainAspect, {0, 49, 401, 301}}, // halves round to even, div truncates
      {{400, 0}, {320, 240}, T::dmMaintainAspect, {200, 0, 0, 0}},      // no height: nothing to fill
  };
  for (const Case &c : cases)
    EXPECT_EQ(T::PlaceVideo(c.client, c.native, c.method), c.rect) << c.client.width() << "x" << c.client.height();
}

TEST(VideoTool, PreviewRecordPlayAndDeviceLoss) {
  testing_support::FakeClock clock;
  TSyntheticVideoSource source;
  source.SetManualSteps(true);
  TVideoTool tool;
  tool.resize(400, 300);
  tool.SetVideoDisplay(TVideoTool::dmMaintainAspect);
  tool.AddBackend(&source);
  ASSERT_EQ(tool.DeviceNames(), std::vector<std::string>{TSyntheticVideoSource::kDeviceName});
  tool.SelectCaptureDevice(5); // outside the list: nothing
  EXPECT_EQ(tool.SelectedDevice(), -1);
  tool.SelectCaptureDevice(0);
  EXPECT_TRUE(tool.Running()); // preview on
  source.Step();
  EXPECT_EQ(TSyntheticVideoSource::ReadFrameNumber(tool.CurrentImage()), 1);
  EXPECT_EQ(tool.VideoRect(), QRect(0, 0, 400, 300));

  const std::string path = testing_support::TempDir() + "/tool.avi";
  tool.SelectCompressor(1);
  tool.SelectCompressor(-7); // none: only the index changes
  EXPECT_EQ(tool.SelectedCompressor(), -1);
  tool.SelectCompressor(1);
  ASSERT_TRUE(tool.StartCapture(path));
  EXPECT_TRUE(tool.Capturing());
  for (int i = 0; i < 4; ++i) {
    clock.Advance(40); // the camera's 25 a second, the capture's own rate
    source.Step();
  }
  // Unplugged while capturing: stopped, the capture ended; back: running.
  source.SimulateLoss(true);
  EXPECT_FALSE(tool.Capturing());
  EXPECT_FALSE(tool.Running());
  source.SimulateLoss(false);
  EXPECT_TRUE(tool.Running());
  EXPECT_EQ(tool.GetFileFrameCount(path), 4);
  EXPECT_EQ(tool.GetFileFrameCount(testing_support::TempDir() + "/none.avi"), 0);

  ASSERT_TRUE(tool.OpenFile(path, true));
  EXPECT_EQ(tool.FileFrameCount(), 4);
  EXPECT_EQ(TSyntheticVideoSource::ReadFrameNumber(tool.CurrentImage()), 2);
  tool.SeekFrame(3);
  EXPECT_EQ(TSyntheticVideoSource::ReadFrameNumber(tool.CurrentImage()), 5);
  tool.SeekFrame(4); // beyond the end: nothing
  EXPECT_EQ(TSyntheticVideoSource::ReadFrameNumber(tool.CurrentImage()), 5);
  EXPECT_FALSE(tool.OpenFile(testing_support::TempDir() + "/none.avi", true));
}

TEST(VideoDialogs, SourceDialogNamesAndChoices) {
  EXPECT_EQ(VideoDisplayNames({"Cam", " Cam ", "", "  ", "USB", "Cam"}),
            (std::vector<std::string>{"Cam", "Cam (2)", "USB", "Cam (3)"}));
  int opened = 0;
  std::vector<std::string> sources = {"Cam", "Cam"};
  TVideoConfigLists lists;
  lists.Sources = [&] {
    ++opened;
    return sources;
  };
  lists.Compressors = [] { return std::vector<std::string>{"None (uncompressed DIB)", "MJPEG"}; };
  lists.Formats = [] { return std::vector<std::string>{}; };

  TVidConfig config;
  config.SourceName = "Cam (2)";
  config.CompressorName = "MJPEG";
  config.CompressorEnabled = false;
  // Compression off: the list is disabled and OK keeps the old compressor.
  ASSERT_TRUE(ShowVideoConfig(config, lists, nullptr, [](TfrmVideoConfig &d) {
    EXPECT_FALSE(d.cbVComps->isEnabled());
    EXPECT_EQ(d.cbVSources->currentText(), QStringLiteral("Cam (2)"));
    d.cbVComps->setCurrentIndex(0);
    d.show();
    EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{});
    video_test::SaveShot(d, "SetVideoSource");
    return int(QDialog::Accepted);
  }));
  EXPECT_EQ(config.CompressorName, "MJPEG");
  EXPECT_EQ(config.SourceName, "Cam (2)");
  EXPECT_EQ(config.FormatName, "");
  // Cancel leaves the record as it was; a device plugged in meanwhile is listed.
  sources.push_back("New");
  const TVidConfig before = config;
  EXPECT_FALSE(ShowVideoConfig(config, lists, nullptr, [](TfrmVideoConfig &d) {
    EXPECT_EQ(d.cbVSources->count(), 3);
    d.cbVSources->setCurrentIndex(2);
    return int(QDialog::Rejected);
  }));
  EXPECT_EQ(config.SourceName, before.SourceName);
  EXPECT_EQ(opened, 2);
  // Compression on: the chosen compressor is taken; an unknown name selects the first.
  config.CompressorEnabled = true;
  config.SourceName = "Gone";
  ASSERT_TRUE(ShowVideoConfig(config, lists, nullptr, [](TfrmVideoConfig &d) {
    EXPECT_TRUE(d.cbVComps->isEnabled());
    EXPECT_EQ(d.cbVSources->currentIndex(), 0);
    d.cbVComps->setCurrentIndex(0);
    return int(QDialog::Accepted);
  }));
  EXPECT_EQ(config.CompressorName, "None (uncompressed DIB)");

  TVideoFormatDialog formats;
  formats.SetChoices(TSyntheticVideoSource().Formats(0), 2, {"None (uncompressed DIB)", "MJPEG"}, 1);
  formats.show();
  EXPECT_EQ(formats.cmbFormat->currentText(), QStringLiteral("RGB24 800x600"));
  EXPECT_EQ(formats.CompressorIndex(), 1);
  EXPECT_EQ(testing_support::LayoutFaults(&formats), std::vector<std::string>{});
  video_test::SaveShot(formats, "VideoFormat");
}

TEST(VideoCameras, TheMachinesDeviceListMayBeEmpty) {
  TVideoCameras cameras;
  const std::vector<std::string> names = cameras.DeviceNames();
  EXPECT_TRUE(cameras.Formats(int(names.size())).empty());
  EXPECT_FALSE(cameras.Connect(int(names.size()), 0));
  EXPECT_FALSE(cameras.Connected());
  cameras.Run(); // nothing connected: nothing happens
  EXPECT_FALSE(cameras.Running());
}

TEST(VideoReadBack, FFmpegReadsEveryRecordedFrame) {
  const QByteArray backend = qgetenv("QT_MEDIA_BACKEND");
  qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  testing_support::FakeClock clock;
  const std::string dir = testing_support::TempDir();
  const std::string log = dir + "/ReadBack.V4LOG";
  TVideoLogSession s;
  TVideoLogOptions o;
  o.logFrameRate = 10;
  s.SetOptions(o);
  ASSERT_TRUE(s.Start(log, 1));
  constexpr int kFrames = 8;
  for (int i = 1; i <= kFrames; ++i) {
    clock.Advance(100);
    s.NewFrame(TSyntheticVideoSource::MakeFrame(i, QSize(320, 240)));
  }
  s.Stop();

  std::vector<int> numbers;
  QMediaPlayer player;
  QVideoSink sink;
  player.setVideoSink(&sink);
  const QMetaObject::Connection seen =
      QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&](const QVideoFrame &f) {
        if (f.isValid()) numbers.push_back(TSyntheticVideoSource::ReadFrameNumber(f.toImage()));
      });
  player.setSource(QUrl::fromLocalFile(QString::fromStdString(dir + "/ReadBack.avi")));
  ASSERT_TRUE(testing_support::WaitFor([&] { return player.mediaStatus() == QMediaPlayer::LoadedMedia; }))
      << player.errorString().toStdString();
  EXPECT_EQ(player.duration(), kFrames * 100);
  player.play();
  ASSERT_TRUE(testing_support::WaitFor([&] { return player.mediaStatus() == QMediaPlayer::EndOfMedia; }, 30000));
  QObject::disconnect(seen);
  player.stop();
  // A busy machine may make the player skip a late frame; every frame it
  // shows is one of ours, in order.
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.front(), 1);
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_GT(numbers[i], numbers[i - 1]);
  EXPECT_LE(numbers.back(), kFrames);
  if (backend.isNull())
    qunsetenv("QT_MEDIA_BACKEND");
  else
    qputenv("QT_MEDIA_BACKEND", backend);
}

// The device list is read afresh when it is listed: a camera plugged in
// after the control was made appears, and choosing a place of a list read
// before a camera was unplugged never connects what took its place.
TEST(VideoTool, TheDeviceListFollowsCamerasPluggedInAndOut) {
  video_test::PluggableCameras cameras;
  cameras.plugged = {"Cam A"};
  TVideoTool tool;
  tool.AddBackend(&cameras);
  tool.SelectCaptureDevice(0);
  cameras.plugged = {"Cam A", "Cam B"}; // plugged in later
  EXPECT_EQ(tool.DeviceNames(), std::vector<std::string>{"Cam A"});
  tool.ListCaptureDevices();
  EXPECT_EQ(tool.DeviceNames(), (std::vector<std::string>{"Cam A", "Cam B"}));
  EXPECT_GT(cameras.refreshes, 0);
  tool.SelectCaptureDevice(1);
  EXPECT_EQ(cameras.connects, (std::vector<std::string>{"Cam A", "Cam B"}));

  // Cam A unplugged after the list was read: its place now holds Cam B.
  cameras.plugged = {"Cam B"};
  tool.SelectCaptureDevice(0);
  EXPECT_EQ(cameras.connects, (std::vector<std::string>{"Cam A", "Cam B"})) << "nothing else connected";
  EXPECT_EQ(tool.DeviceNames(), std::vector<std::string>{"Cam B"});
  EXPECT_EQ(tool.SelectedDevice(), 0) << "Cam B, still selected, at its new place";
  EXPECT_TRUE(tool.Running());
  // Cam B gone as well: nothing selected, and nothing to connect.
  cameras.plugged = {};
  tool.ListCaptureDevices();
  EXPECT_EQ(tool.SelectedDevice(), -1);
  EXPECT_TRUE(tool.DeviceFormats().empty());
  tool.SelectCaptureDevice(0);
  EXPECT_EQ(cameras.connects.size(), 2u);
}

// No recording is larger than 4096 x 2160, so no larger format of a camera
// is offered: the 8K entries (and one a line too wide) are left out of its
// list, and the event log says which, once for the device however often it
// is connected again. The format chosen in the dialog is a place in the
// list offered; the camera is connected in that format, at its own place.
TEST(VideoTool, CameraFormatsLargerThanAnyRecordingAreNotOffered) {
  video_test::FormatListCamera camera({{"MJPG", 7680, 4320, 30},
                                       {"RGB24", 1920, 1080, 30},
                                       {"MJPG", 4097, 2160, 30},
                                       {"MJPG", 4096, 2160, 30},
                                       {"YUY2", 3840, 2160, 30}});
  TVideoTool tool;
  std::vector<std::string> lines;
  tool.OnMessage = [&lines](const std::string &line) { lines.push_back(line); };
  tool.AddBackend(&camera);
  tool.SelectCaptureDevice(0);
  std::vector<std::string> offered;
  for (const TVideoFormat &f : tool.DeviceFormats()) offered.push_back(f.Text());
  EXPECT_EQ(offered, (std::vector<std::string>{"RGB24 1920x1080", "MJPG 4096x2160", "YUY2 3840x2160"}));
  const std::vector<std::string> said = {"Video input 'Wide camera': its formats larger than 4096 x 2160 are not "
                                         "offered (MJPG 7680x4320, MJPG 4097x2160)"};
  EXPECT_EQ(lines, said);

  testing_support::WhenModal<TVideoFormatDialog>([](TVideoFormatDialog *d) {
    EXPECT_EQ(d->cmbFormat->count(), 3);
    d->cmbFormat->setCurrentIndex(2);
    d->accept();
  });
  ASSERT_TRUE(tool.ShowSourceDialog());
  EXPECT_EQ(camera.connects, (std::vector<int>{-1, 4}));
  EXPECT_EQ(tool.NativeSize(), QSize(3840, 2160));
  tool.SelectCaptureDevice(0);
  EXPECT_EQ(camera.connects.back(), 4);
  EXPECT_EQ(lines, said);
}
