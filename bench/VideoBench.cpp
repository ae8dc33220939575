// Video recording: camera frames of 800 x 600 written a second as MJPEG
// (the video windows' default codec) through the recording path, on one
// core; and frames read back and decoded a second for replay.

#include "video/AviReader.h"
#include "video/AviWriter.h"
#include "video/SyntheticVideoSource.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <vector>

namespace {
// A few different pictures, so the encoder does not see one frame again and again.
std::vector<QImage> Pictures() {
  std::vector<QImage> p;
  for (int i = 1; i <= 8; ++i) p.push_back(TSyntheticVideoSource::MakeFrame(i * 37, QSize(800, 600)));
  return p;
}
} // namespace

static void BM_VideoWriteMjpeg800x600(benchmark::State &state) {
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/bench.avi").toStdString();
  const std::vector<QImage> pictures = Pictures();
  TAviWriter avi;
  if (!avi.Open(path, 30, "FFDS")) {
    state.SkipWithError("no file");
    return;
  }
  int64_t frames = 0;
  for (auto _ : state) {
    if (avi.FramesWritten() >= 2000) avi.Open(path, 30, "FFDS");
    avi.AddFrame(pictures[size_t(frames % 8)]);
    ++frames;
  }
  avi.Close();
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VideoWriteMjpeg800x600)->UseRealTime();

static void BM_VideoReadMjpeg800x600(benchmark::State &state) {
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/read.avi").toStdString();
  const std::vector<QImage> pictures = Pictures();
  {
    TAviWriter avi;
    avi.Open(path, 30, "FFDS");
    for (int i = 0; i < 64; ++i) avi.AddFrame(pictures[size_t(i % 8)]);
    avi.Close();
  }
  TAviReader reader;
  if (!reader.Open(path)) {
    state.SkipWithError("no file");
    return;
  }
  int64_t frames = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.ReadFrame(frames % 64));
    ++frames;
  }
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VideoReadMjpeg800x600)->UseRealTime();
