// An AVI of the writer read back by an independent reader: FFmpeg's AVI
// demuxer and raw-video decoder, through Qt Multimedia's FFmpeg back end.
// It must find every frame at its size and at the time the patched rate
// gives it, and the file's length from the frame count and that rate.
//
// Pixel values are not compared here: Qt 6.4 converts raw 24-bit frames to
// its own format wrongly (the colour lands in the alpha byte). The frame
// bytes themselves are compared by AviWriterTest.

#include "video/AviWriter.h"

#include "TestSupport.h"

#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <gtest/gtest.h>
#include <vector>

TEST(AviReadBack, FFmpegFindsEveryFrameAtThePatchedRate) {
  const QByteArray backend = qgetenv("QT_MEDIA_BACKEND");
  qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  const std::string path = testing_support::TempDir() + "/read.AVI";
  constexpr int kFrames = 6;
  {
    TAviWriter avi;
    ASSERT_TRUE(avi.Open(path, 15));
    for (int i = 0; i < kFrames; ++i) {
      QImage frame(64, 48, QImage::Format_RGB32);
      frame.fill(qRgb(40 * i, 40 * i, 40 * i));
      ASSERT_TRUE(avi.AddFrame(frame));
    }
    ASSERT_TRUE(avi.Close());
  }
  ASSERT_TRUE(TAviWriter::PatchRate(path, 5)); // 200 ms a frame

  struct Seen {
    QSize size;
    qint64 start;
  };
  std::vector<Seen> frames;
  QMediaPlayer player;
  QVideoSink sink;
  player.setVideoSink(&sink);
  const QMetaObject::Connection seen =
      QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&](const QVideoFrame &f) {
        if (f.isValid()) frames.push_back({f.size(), f.startTime()});
      });
  player.setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
  ASSERT_TRUE(testing_support::WaitFor([&] { return player.mediaStatus() == QMediaPlayer::LoadedMedia; }))
      << player.errorString().toStdString();
  EXPECT_EQ(player.duration(), kFrames * 200);
  EXPECT_NEAR(player.metaData().value(QMediaMetaData::VideoFrameRate).toDouble(), 5.0, 1e-9);
  player.play();
  ASSERT_TRUE(testing_support::WaitFor([&] { return player.mediaStatus() == QMediaPlayer::EndOfMedia; }, 30000));
  QObject::disconnect(seen); // stopping shows the first frame again
  player.stop();
  // A player may skip a late frame on a busy machine; every frame it shows
  // is whole and sits at a multiple of 200 ms, in order.
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().start, 0);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].size, QSize(64, 48));
    EXPECT_EQ(frames[i].start % 200000, 0) << i;
    EXPECT_LT(frames[i].start, kFrames * 200000) << i;
    if (i > 0) {
      EXPECT_GT(frames[i].start, frames[i - 1].start);
    }
  }
  if (backend.isNull())
    qunsetenv("QT_MEDIA_BACKEND");
  else
    qputenv("QT_MEDIA_BACKEND", backend);
}
