// Video recording: camera frames of 800 x 600 written a second as MJPEG
// (the video windows' default codec) through the recording path, beside
// libjpeg-turbo alone fed the same 32-bit pixels at the same quality; and
// frames read back and decoded a second for replay. CPU figures count every
// thread of the process, so work handed to a pool is not hidden.
// And the most a replayed frame can cost: progressive frames of the most
// scans their size is allowed, at 800 x 600 and at the largest recording.

#include "video/AviReader.h"
#include "video/AviWriter.h"
#include "video/JpegCodec.h"
#include "video/SyntheticVideoSource.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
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

namespace {

// A progressive JPEG of the picture, full colour (no subsampling: the most
// blocks a scan can hold), of `scans` scans. kRefined: an encoder's own
// scans, the DC's bits refined one at a time, then each AC coefficient of
// each component a scan of its own, its bits refined likewise (every scan
// carries data for the whole picture). kEmpty: one DC scan, then the same
// scan header again and again with no data (a few bytes a scan, each
// still a pass over every block). kUsual: the encoder's usual ten scans.
enum TScanKind { kRefined, kEmpty, kUsual };

std::vector<uint8_t> ProgressiveFrame(const QImage &picture, int scans, TScanKind kind) {
  jpeg_compress_struct c{};
  VideoBenchJpegTrap trap{};
  c.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = VideoBenchJpegError;
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(trap.jump)) {
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = JDIMENSION(picture.width());
  c.image_height = JDIMENSION(picture.height());
  c.input_components = 4;
  c.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  std::vector<jpeg_scan_info> script;
  const auto refined = [&script](jpeg_scan_info s) {
    s.Ah = 0;
    s.Al = 10;
    script.push_back(s);
    for (int al = 9; al >= 0; --al) {
      s.Ah = al + 1;
      s.Al = al;
      script.push_back(s);
    }
  };
  refined({3, {0, 1, 2, 0}, 0, 0, 0, 0});
  for (int k = 1; k <= 63; ++k)
    for (int comp = 0; comp < 3; ++comp) refined({1, {comp, 0, 0, 0}, k, k, 0, 0});
  if (kind == kUsual) {
    jpeg_simple_progression(&c);
  } else {
    script.resize(kind == kEmpty ? 1 : size_t(scans));
    c.scan_info = script.data();
    c.num_scans = int(script.size());
  }
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.constScanLine(int(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  if (kind == kEmpty && out.size() > 2) {
    out.resize(out.size() - 2); // the end-of-image marker
    const uint8_t dcScan[] = {0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0, 3, 0, 0, 0, 0};
    for (int i = 1; i < scans; ++i) out.insert(out.end(), std::begin(dcScan), std::end(dcScan));
    out.push_back(0xFF);
    out.push_back(JPEG_EOI);
  }
  return out;
}

} // namespace

// Args: width, height, TScanKind; the time is that of one frame's decoding.
// Counters: the frame's scans and bytes.
static void BM_VideoWorstProgressiveFrame(benchmark::State &state) {
  const QSize size(int(state.range(0)), int(state.range(1)));
  const auto kind = TScanKind(state.range(2));
  const int scans = kind == kUsual ? 10 : MaxJpegScans(size.width(), size.height());
  const std::vector<uint8_t> frame = ProgressiveFrame(TSyntheticVideoSource::MakeFrame(37, size), scans, kind);
  if (DecodeJpegFrame(ByteSpan(frame), size).isNull()) {
    state.SkipWithError("not decoded");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(DecodeJpegFrame(ByteSpan(frame), size));
  state.counters["scans"] = scans;
  state.counters["bytes"] = double(frame.size());
}
BENCHMARK(BM_VideoWorstProgressiveFrame)
    ->ArgsProduct({{800}, {600}, {kUsual, kRefined, kEmpty}})
    ->ArgsProduct({{1920}, {1080}, {kUsual, kRefined, kEmpty}})
    ->ArgsProduct({{4096}, {2160}, {kUsual, kRefined, kEmpty}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
