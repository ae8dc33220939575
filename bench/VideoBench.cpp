// Video recording: camera frames of 800 x 600 written a second as MJPEG
// (the video windows' default codec) through the recording path, beside
// libjpeg-turbo alone fed the same 32-bit pixels at the same quality; and
// frames read back and decoded a second for replay. CPU figures count every
// thread of the process, so work handed to a pool is not hidden.

#include "video/AviReader.h"
#include "video/AviWriter.h"
#include "video/SyntheticVideoSource.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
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
// accurate integer DCT).
struct VideoBenchJpegTrap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
void VideoBenchJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<VideoBenchJpegTrap *>(info->err)->jump, 1);
}

size_t LibjpegTurboEncode(const QImage &picture) {
  jpeg_compress_struct info{};
  VideoBenchJpegTrap trap{};
  info.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = VideoBenchJpegError;
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(trap.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return 0;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(picture.width());
  info.image_height = JDIMENSION(picture.height());
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  info.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.constScanLine(int(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return size;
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
  for (auto _ : state) {
    const QImage &picture = pictures[size_t(frames % 8)];
    if (avi.FramesWritten() >= 2000) avi.Open(path, 30, "FFDS");
    double t0 = ProcessCpuSeconds();
    avi.AddFrame(picture);
    tOurs += ProcessCpuSeconds() - t0;
    t0 = ProcessCpuSeconds();
    bytes += LibjpegTurboEncode(picture);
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
