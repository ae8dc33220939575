// Screen capture: 1920 x 1080 frames a second through the capture path
// (padded to 32 pixels, appended to the AVI file on disk).

#include "shell/ScreenCapture.h"
#include "video/AviWriter.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

static void BM_CaptureFrame1920x1080(benchmark::State &state) {
  QTemporaryDir dir;
  QImage grab(1920, 1080, QImage::Format_RGB32);
  grab.fill(qRgb(20, 60, 120));
  TAviWriter avi;
  if (!avi.Open((dir.path() + "/bench.AVI").toStdString(), 30)) {
    state.SkipWithError("no file");
    return;
  }
  int64_t frames = 0;
  for (auto _ : state) {
    // A long run would pass the format's 2 GB: start the file again.
    if (avi.FramesWritten() >= 200) avi.Open((dir.path() + "/bench.AVI").toStdString(), 30);
    avi.AddFrame(PadCaptureFrame(grab));
    ++frames;
  }
  avi.Close();
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CaptureFrame1920x1080)->UseRealTime();
