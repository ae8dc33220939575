#include "video/JpegCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace {

// libjpeg's default error handler ends the process; ours jumps back.
struct ErrorTrap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void TrapError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorTrap *>(info->err)->jump, 1); }
void QuietMessage(j_common_ptr) {}

// A progressive picture is read over as many scans as it holds, each a pass
// over the whole picture (a few bytes of a damaged one can repeat scans
// without end), so what a picture may cost is a budget of scans times
// pixels: 500 scans of 800 x 600. A picture larger than 5 megapixels still
// gets 48, more than any encoder writes (a dozen or so), and none more than
// 500. Past its scans the picture is refused; checked by libjpeg's progress
// call, made at least once a scan.
constexpr int64_t kScanPixelBudget = int64_t(500) * 800 * 600;
constexpr int kMinJpegScans = 48, kMaxJpegScans = 500;

struct ScanLimit {
  jpeg_progress_mgr mgr; // first: libjpeg hands back its address
  int maxScans = kMaxJpegScans;
};

void LimitScans(j_common_ptr info) {
  if (!info->is_decompressor) return;
  const auto *limit = reinterpret_cast<const ScanLimit *>(info->progress);
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > limit->maxScans) {
    info->err->msg_code = JERR_BAD_PROGRESSION;
    info->err->error_exit(info);
  }
}

} // namespace

int MaxJpegScans(int64_t width, int64_t height) {
  const int64_t pixels = std::max<int64_t>(width * height, 1);
  return int(std::clamp<int64_t>(kScanPixelBudget / pixels, kMinJpegScans, kMaxJpegScans));
}

bool CompressJpeg(const QImage &picture, const std::function<void(jpeg_compress_struct &)> &setUp,
                  std::vector<uint8_t> &out) {
  out.clear();
  const bool wide = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32;
  if (picture.isNull() || (!wide && picture.format() != QImage::Format_RGB888)) return false;
  jpeg_compress_struct info{};
  ErrorTrap trap{};
  info.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = TrapError;
  trap.mgr.output_message = QuietMessage;
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(trap.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(picture.width());
  info.image_height = JDIMENSION(picture.height());
  if (wide) {
    info.input_components = 4;
    // 0xffRRGGBB words: B, G, R, X in memory on a little-endian machine.
    info.in_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  } else {
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
  }
  jpeg_set_defaults(&info);
  setUp(info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.constScanLine(int(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  out.assign(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return true;
}

bool EncodeJpeg(const QImage &picture, int quality, std::vector<uint8_t> &out) {
  out.clear();
  if (picture.isNull()) return false;
  // A 32-bit picture is handed over as it is: converting every camera frame
  // to 24 bits first cost as much as the compression itself.
  const bool wide = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32;
  const QImage rgb = wide || picture.format() == QImage::Format_RGB888 ? picture
                                                                       : picture.convertToFormat(QImage::Format_RGB888);
  const int q = quality < 1 ? 1 : quality > 100 ? 100 : quality;
  return CompressJpeg(
      rgb,
      [q](jpeg_compress_struct &info) {
        jpeg_set_quality(&info, q, TRUE);
        info.dct_method = JDCT_ISLOW;
      },
      out);
}

namespace {

// Decodes the picture when `accept` takes its size; libjpeg's working
// memory beyond its fixed needs is held to `maxMemory` bytes (0: no bound).
QImage DecodeJpegIf(ByteSpan data, const std::function<bool(int64_t width, int64_t height)> &accept,
                    size_t maxMemory = 0) {
  if (data.size() < 4) return {};
  jpeg_decompress_struct info{};
  ErrorTrap trap{};
  info.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = TrapError;
  trap.mgr.output_message = QuietMessage;
  ScanLimit progress{};
  progress.mgr.progress_monitor = LimitScans;
  // Declared before the jump point so that a failure never skips its
  // destruction, and volatile: a local changed after setjmp keeps its value
  // through the longjmp only then.
  QImage *volatile image = nullptr;
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&info);
    delete image;
    return {};
  }
  jpeg_create_decompress(&info); // clears all but the error handler
  info.progress = &progress.mgr;
  info.mem->max_memory_to_use = long(maxMemory);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0 ||
      !accept(int64_t(info.image_width), int64_t(info.image_height))) {
    jpeg_destroy_decompress(&info);
    return {};
  }
  progress.maxScans = MaxJpegScans(int64_t(info.image_width), int64_t(info.image_height));
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  image = new QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB888);
  if (image->isNull() || info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    delete image;
    return {};
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image->scanLine(int(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  QImage result = std::move(*image);
  delete image;
  return result;
}

} // namespace

QImage DecodeJpeg(ByteSpan data, int64_t maxPixels) {
  return DecodeJpegIf(data, [maxPixels](int64_t w, int64_t h) { return w * h <= maxPixels; });
}

QImage DecodeJpegFrame(ByteSpan data, QSize size) {
  // What a frame of the stream's size holds: a progressive picture keeps two
  // bytes a pixel and colour (the widest sampling) until its last scan; and
  // a little for libjpeg's own tables and rows.
  const size_t memory = size_t(std::max(size.width(), 0)) * size_t(std::max(size.height(), 0)) * 3 * 2 + (1 << 20);
  return DecodeJpegIf(
      data, [size](int64_t w, int64_t h) { return w == size.width() && h == size.height(); }, memory);
}
