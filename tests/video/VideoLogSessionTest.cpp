// Recording a camera beside a log in virtual time, with the synthetic
// source: pacing to the log frame rate, one mark per frame, new files at
// the size limit, the rate fix-up, and replay of the frames by their marks
// or by the logger's interpolated index, for both cameras.

#include "video/VideoLogSession.h"
#include "video/AviReader.h"
#include "video/SyntheticVideoSource.h"
#include "video/VideoLogNames.h"
#include "video/VideoReplay.h"

#include "VideoFixtures.h"
#include "core/base/Bytes.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

struct Recording : video_test::NodeOnExchange {
  TSyntheticVideoSource camera;
  std::string dir = testing_support::TempDir();
  std::string logName;

  void SetUp() override {
    video_test::NodeOnExchange::SetUp();
    logName = dir + "/Dive.V4LOG";
    camera.SetManualSteps(true);
    camera.SetFramesPerSecond(25);
    ASSERT_TRUE(camera.Connect(0, 0));
    camera.Run();
  }
  // Runs the camera for the time, a frame every 1000 / fps ms.
  void Film(TVideoLogSession &s, int ms, int fps = 25) {
    camera.OnFrame = [&](const QImage &p) { s.NewFrame(p); };
    for (int t = 0; t < ms; t += 1000 / fps) {
      clock.Advance(1000 / fps);
      camera.Step();
    }
  }
  std::vector<uint32_t> MarkNumbers() const {
    std::vector<uint32_t> n;
    for (const TConMsg &m : log.records) n.push_back(GetLE<uint32_t>(m.Bytes(), 15));
    return n;
  }
};

} // namespace

TEST_F(Recording, OneFrameInFiveEachMarkedOnce) {
  TVideoLogSession s(&node);
  TVideoLogOptions o;
  o.logFrameRate = 5;
  s.SetOptions(o);
  ASSERT_TRUE(s.Start(logName, 1));
  EXPECT_EQ(s.AviFileName(), dir + "/Dive.avi");
  Film(s, 2000);
  EXPECT_EQ(camera.FramesMade(), 50);
  EXPECT_EQ(s.FramesWritten(), 10);
  s.Stop();
  // One 19-byte mark per written frame, numbered from 1.
  ASSERT_EQ(log.records.size(), 10u);
  for (const TConMsg &m : log.records) {
    EXPECT_EQ(m.Size(), 19u);
    EXPECT_EQ(m.Type(), mtVideoFrameIdx);
  }
  EXPECT_EQ(MarkNumbers(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // The frames written are the camera's 1st, 6th, 11th, ...: mark n shows
  // camera frame 5n - 4.
  TAviReader r;
  ASSERT_TRUE(r.Open(dir + "/Dive.avi"));
  EXPECT_EQ(r.Handler(), "FFDS");
  ASSERT_EQ(r.FrameCount(), 10);
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(TSyntheticVideoSource::ReadFrameNumber(r.ReadFrame(n - 1)), 5 * n - 4);
  EXPECT_EQ(node.AviFrameCount(), 0);
  EXPECT_FALSE(s.Logging());
}

TEST_F(Recording, RollsOverToTheNextFileAtTheLimit) {
  TVideoLogSession s(&node);
  TVideoLogOptions o;
  o.compression = false; // 230 kB a frame: a 1 MB limit is reached after five
  o.maxSizeMB = 1;
  o.logFrameRate = 25;
  s.SetOptions(o);
  ASSERT_TRUE(s.Start(logName, 1));
  // 12 camera frames; a new file starts its own clock, so the frame after a
  // roll-over is not yet due.
  Film(s, 480);
  EXPECT_EQ(s.Part(), 3);
  s.Stop();
  EXPECT_EQ(TAviReader::FileFrameCount(dir + "/Dive.avi"), 5);
  EXPECT_EQ(TAviReader::FileFrameCount(dir + "/Dive(2).avi"), 5);
  EXPECT_EQ(TAviReader::FileFrameCount(dir + "/Dive(3).avi"), 1);
  // Marks start again at 1 in every file.
  EXPECT_EQ(MarkNumbers(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1}));

  // The limit: the setting, never above the hard cap; 0 means the cap.
  struct Case {
    int mb;
    int64_t bytes;
  };
  for (const Case c : {Case{10, 10000000}, Case{2000, 1900000000}, Case{0, 1900000000}, Case{1899, 1899000000}}) {
    o.maxSizeMB = c.mb;
    s.SetOptions(o);
    EXPECT_EQ(s.RollOverBytes(), c.bytes) << c.mb;
  }
}

TEST_F(Recording, SecondCameraNamesItsFilesApartAndMarksBit31) {
  node.SetTag(1);
  TVideoLogSession s(&node);
  TVideoLogOptions o;
  o.secondCamera = true;
  o.audio = true; // never for the second camera
  o.compression = false;
  o.maxSizeMB = 1;
  o.logFrameRate = 25;
  s.SetOptions(o);
  int audio = 0;
  s.OnStartAudio = [&](const std::string &) { ++audio; };
  ASSERT_TRUE(s.Start(logName, 1));
  EXPECT_EQ(s.AviFileName(), dir + "/Dive~2.avi");
  Film(s, 240);
  EXPECT_EQ(s.AviFileName(), dir + "/Dive~2(2).avi");
  s.Stop();
  EXPECT_EQ(audio, 0);
  EXPECT_EQ(GetLE<uint32_t>(log.records.front().Bytes(), 15), 0x80000001u);

  // The first camera's sound starts with its first file only.
  TVideoLogSession first(&node);
  o.secondCamera = false;
  first.SetOptions(o);
  std::string wav;
  first.OnStartAudio = [&](const std::string &name) { wav = name; };
  ASSERT_TRUE(first.Start(logName, 1));
  EXPECT_EQ(wav, dir + "/Dive.wav");
}

TEST_F(Recording, ASlowCameraGetsItsRateWrittenIntoTheHeader) {
  struct Case {
    int cameraFps;
    uint32_t scale, rate;
  };
  for (const Case c : {Case{6, 100000, 600000}, Case{9, 1, 10}}) {
    SCOPED_TRACE(c.cameraFps);
    TVideoLogSession s(&node);
    TVideoLogOptions o;
    o.logFrameRate = 10;
    s.SetOptions(o);
    ASSERT_TRUE(s.Start(logName, 1));
    const int period = 1000 / c.cameraFps;
    camera.OnFrame = [&](const QImage &p) { s.NewFrame(p); };
    for (int i = 0; i < 3 * c.cameraFps; ++i) {
      clock.Advance(period);
      camera.Step();
    }
    clock.Advance(3000 - 3 * c.cameraFps * period);
    s.Stop();
    TAviReader r;
    ASSERT_TRUE(r.Open(dir + "/Dive.avi"));
    EXPECT_EQ(r.Scale(), c.scale);
    EXPECT_EQ(r.Rate(), c.rate);
  }
  // Under one whole second nothing is corrected; nor within one of the setting.
  struct Rate {
    int frames;
    int64_t ms;
    int setting, fix;
  };
  for (const Rate r : {Rate{3, 999, 10, 0}, Rate{18, 3000, 10, 6}, Rate{27, 3000, 10, 0}, Rate{0, 5000, 10, 0},
                       Rate{12, 2500, 10, 6}, Rate{5, 1000, 0, 0}})
    EXPECT_EQ(TFramePacer::RateToFix(r.frames, r.ms, r.setting), r.fix) << r.frames << " in " << r.ms;
}

TEST_F(Recording, ReplayShowsTheMarkedFrameAndFollowsTheChain) {
  TVideoLogSession s(&node);
  TVideoLogOptions o;
  o.compression = false;
  o.maxSizeMB = 1;
  o.logFrameRate = 25;
  s.SetOptions(o);
  ASSERT_TRUE(s.Start(logName, 1));
  Film(s, 360); // camera frames 1..5 in Dive.avi, 6, 8 and 9 in Dive(2).avi
  s.Stop();
  ASSERT_EQ(log.records.size(), 8u);

  // Replayed marks: mark n of a file shows that file's n-th frame; after the
  // last frame of a file its next part follows, after the last part the first.
  TVideoReplay replay(false);
  replay.Begin(logName, "");
  std::vector<int> shown;
  for (const TConMsg &m : log.records) {
    node.Write(m);
    const int64_t frame = TVideoReplay::FrameToShow(node.CurAVIFrame(), true, 0);
    shown.push_back(TSyntheticVideoSource::ReadFrameNumber(replay.ShowFrame(frame)));
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 9}));
  EXPECT_EQ(replay.AviName(), dir + "/Dive.avi");

  // Without marks the interpolated index leads; the first mark takes over.
  EXPECT_EQ(TVideoReplay::FrameToShow(7, false, 3), 3);
  EXPECT_EQ(TVideoReplay::FrameToShow(7, true, 3), 7);
  EXPECT_EQ(TVideoReplay::FrameToShow(7, false, 0), 7);
  TVideoReplay interpolated(false);
  interpolated.Begin(logName, "");
  EXPECT_EQ(TSyntheticVideoSource::ReadFrameNumber(interpolated.ShowFrame(TVideoReplay::FrameToShow(0, false, 2))), 2);

  // A missing file shows nothing and stays put.
  TVideoReplay none(true);
  none.Begin(logName, "");
  EXPECT_TRUE(none.ShowFrame(1).isNull());
  EXPECT_EQ(none.AviName(), dir + "/Dive~2.avi");
}

// A recording has the log format's size, HD as any other; with no log
// format, the camera's own, fitted within the largest recording (4096 x
// 2160) only when larger, so that replay never refuses it. A file beside
// the log whose stream is larger is no recording of this system: refused
// unread, said once, and not tried again for every mark.
TEST_F(Recording, RecordingsHaveTheFormatsSizeAndLargerFilesAreRefused) {
  struct Case {
    QSize format, picture, recorded;
  };
  for (const Case c : {Case{{1920, 1080}, {1920, 1080}, {1920, 1080}}, Case{{1920, 1080}, {640, 480}, {1920, 1080}},
                       Case{{}, {1920, 1080}, {1920, 1080}}, Case{{}, {8192, 64}, {4096, 32}}}) {
    SCOPED_TRACE(std::to_string(c.format.width()) + " " + std::to_string(c.picture.width()));
    TVideoLogSession s(&node);
    TVideoLogOptions o;
    o.logFrameRate = 25;
    o.frameSize = c.format; // empty: as the camera gives
    s.SetOptions(o);
    ASSERT_TRUE(s.Start(logName, 1));
    for (int n = 1; n <= 3; ++n) {
      clock.Advance(40);
      s.NewFrame(TSyntheticVideoSource::MakeFrame(n, c.picture));
    }
    s.Stop();
    TAviReader r;
    ASSERT_TRUE(r.Open(dir + "/Dive.avi"));
    EXPECT_EQ(QSize(r.Width(), r.Height()), c.recorded);
    TVideoReplay replay(false);
    replay.Begin(logName, "");
    const QImage second = replay.ShowFrame(2);
    EXPECT_EQ(second.size(), c.recorded);
    if (c.recorded.height() > 32) {
      EXPECT_EQ(TSyntheticVideoSource::ReadFrameNumber(second), 2);
    }
  }

  std::string large = testing_support::ReadFile(dir + "/Dive.avi");
  const size_t strf = large.find("strf");
  ASSERT_NE(strf, std::string::npos);
  auto bytes = MutableByteSpan(reinterpret_cast<uint8_t *>(large.data()), large.size());
  StoreLE(bytes, strf + 12, int32_t(16384));
  StoreLE(bytes, strf + 16, int32_t(16384));
  testing_support::WriteFile(dir + "/Dive.avi", large);
  TVideoReplay replay(false);
  std::vector<std::string> lines;
  replay.OnMessage = [&lines](const std::string &line) { lines.push_back(line); };
  replay.Begin(logName, "");
  for (int n = 1; n <= 3; ++n) EXPECT_TRUE(replay.ShowFrame(n).isNull()) << n;
  EXPECT_EQ(lines, std::vector<std::string>{"Video file '" + dir +
                                            "/Dive.avi' refused: its frames are 16384 x 16384, larger than the "
                                            "4096 x 2160 of any recording of this system"});
}

TEST(VideoLogSession, CodecFollowsTheOptions) {
  struct Case {
    bool compression, useDefault;
    const char *codec, *expected;
  };
  for (const Case c :
       {Case{false, true, "MJPG", "DIB "}, Case{true, true, "DIB ", "FFDS"}, Case{true, false, "MJPG", "MJPG"},
        Case{true, false, "", "DIB "}, Case{true, false, "XVID", "MJPG"}}) {
    TVideoLogSession s;
    TVideoLogOptions o;
    o.compression = c.compression;
    o.useDefaultCodec = c.useDefault;
    o.codec = c.codec;
    s.SetOptions(o);
    EXPECT_EQ(s.RecordingCodec(), c.expected) << c.codec;
  }
  // A file that cannot be made: reported, not recording.
  TVideoLogSession s;
  std::string error;
  s.OnError = [&](const std::string &text) { error = text; };
  EXPECT_FALSE(s.Start(testing_support::TempDir() + "/none/x.V4LOG", 1));
  EXPECT_FALSE(s.Logging());
  EXPECT_NE(error.find("could not be created"), std::string::npos);
}

TEST(SyntheticVideoSource, NumbersSurviveCompressionAndScaling) {
  for (int n : {1, 2, 255, 256, 4097, 65535}) {
    const QImage f = TSyntheticVideoSource::MakeFrame(n, QSize(320, 240));
    EXPECT_EQ(TSyntheticVideoSource::ReadFrameNumber(f), n);
    EXPECT_EQ(TSyntheticVideoSource::ReadFrameNumber(f.scaled(800, 600)), n);
  }
  TSyntheticVideoSource src;
  EXPECT_FALSE(src.Connect(1, 0));
  src.SetManualSteps(true);
  ASSERT_TRUE(src.Connect(0, 2));
  EXPECT_EQ(src.FrameSize(), QSize(800, 600));
  int seen = 0;
  src.OnFrame = [&](const QImage &) { ++seen; };
  src.Step(); // not running: nothing
  src.Run();
  src.Step();
  src.Step();
  EXPECT_EQ(seen, 2);
}
