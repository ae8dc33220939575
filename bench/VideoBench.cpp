// Video recording: camera frames of 800 x 600 written a second as MJPEG
// (the video windows' default codec) through the recording path, beside
// libjpeg-turbo alone fed the same 32-bit pixels at the same quality; and
// frames read back and decoded a second for replay. CPU figures count every
// thread of the process, so work handed to a pool is not hidden.
// And the most a replayed frame can cost: progressive frames of the most
// scans their size is allowed, at 800 x 600 and at the largest recording.

#include "tools/jpeggen/ProgressiveJpeg.h"
#include "video/AviReader.h"
#include "video/AviWriter.h"
#include "core/images/JpegCodec.h"
#include "video/SyntheticVideoSource.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <jpeglib.h>
#include <vector>

namespace {

// A few different pictures, so the encoder does not see one frame again and
// again; camera frames arrive as 32-bit pictures.
std::vector<QImage> Pictures() {
  std::vector<QImage> p;
  for (int i = 1; i <= 8; ++i) p.push_back(TSyntheticVideoSource::MakeFrame(i * 37, QSize(800, 600)));
  return p;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// libjpeg-turbo by itself: the picture's 32-bit pixels compressed into
// memory with the settings of the recorder's frames (quality 85, the
// accurate integer DCT), with no conversion or file around it.
size_t LibjpegTurboEncode(const QImage &picture, std::vector<uint8_t> &out) {
  CompressJpeg(
      picture,
      [](jpeg_compress_struct &info) {
        jpeg_set_quality(&info, 85, TRUE);
        info.dct_method = JDCT_ISLOW;
      },
      out);
  return out.size();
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
BENCHMARK(BM_VideoWriteMjpeg800x600)->UseRealTime()->MeasureProcessCPUTime();

// Both in turn on the same pictures in every iteration: frames a second of
// each by the process's CPU time, and the recorder's share of
// libjpeg-turbo's speed (the goal: 0.9 or more).
static void BM_VideoWriteMjpegBesideLibjpegTurbo(benchmark::State &state) {
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/beside.avi").toStdString();
  const std::vector<QImage> pictures = Pictures();
  TAviWriter avi;
  if (!avi.Open(path, 30, "FFDS")) {
    state.SkipWithError("no file");
    return;
  }
  double tOurs = 0, tTurbo = 0;
  int64_t frames = 0;
  size_t bytes = 0;
  std::vector<uint8_t> turbo;
  for (auto _ : state) {
    const QImage &picture = pictures[size_t(frames % 8)];
    if (avi.FramesWritten() >= 2000) avi.Open(path, 30, "FFDS");
    double t0 = ProcessCpuSeconds();
    avi.AddFrame(picture);
    tOurs += ProcessCpuSeconds() - t0;
    t0 = ProcessCpuSeconds();
    bytes += LibjpegTurboEncode(picture, turbo);
    tTurbo += ProcessCpuSeconds() - t0;
    ++frames;
  }
  avi.Close();
  benchmark::DoNotOptimize(bytes);
  state.counters["drosna_fps"] = double(frames) / tOurs;
  state.counters["turbo_fps"] = double(frames) / tTurbo;
  state.counters["ratio"] = tTurbo / tOurs;
}
BENCHMARK(BM_VideoWriteMjpegBesideLibjpegTurbo)->MinTime(3.0)->MeasureProcessCPUTime();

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
BENCHMARK(BM_VideoReadMjpeg800x600)->UseRealTime()->MeasureProcessCPUTime();

// Progressive frames of the most scans their size is allowed, full colour
// at quality 95. Args: width, height, jpeggen::ScanKind; the time is that of
// one frame's decoding. Counters: the frame's scans and bytes.
static void BM_VideoWorstProgressiveFrame(benchmark::State &state) {
  const QSize size(int(state.range(0)), int(state.range(1)));
  const auto kind = jpeggen::ScanKind(state.range(2));
  const int scans = kind == jpeggen::kUsual ? 10 : MaxJpegScans(size.width(), size.height());
  const std::vector<uint8_t> frame =
      jpeggen::ProgressiveJpeg(TSyntheticVideoSource::MakeFrame(37, size), 95, kind, size_t(scans));
  if (DecodeJpegFrame(ByteSpan(frame), size).isNull()) {
    state.SkipWithError("not decoded");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(DecodeJpegFrame(ByteSpan(frame), size));
  state.counters["scans"] = scans;
  state.counters["bytes"] = double(frame.size());
}
BENCHMARK(BM_VideoWorstProgressiveFrame)
    ->ArgsProduct({{800}, {600}, {jpeggen::kUsual, jpeggen::kRefined, jpeggen::kEmpty}})
    ->ArgsProduct({{1920}, {1080}, {jpeggen::kUsual, jpeggen::kRefined, jpeggen::kEmpty}})
    ->ArgsProduct({{4096}, {2160}, {jpeggen::kUsual, jpeggen::kRefined, jpeggen::kEmpty}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
