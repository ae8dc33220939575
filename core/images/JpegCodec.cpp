#include "core/images/JpegCodec.h"

#include <algorithm>
#include <array>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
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

// The work of a decode is counted in passes over the picture's full size:
// a scan's share of one is the share of the picture's blocks it reads (a
// scan of one component of three, a third; of the full-sized brightness
// over half-sized colours, two thirds), so that an encoder's usual ten
// scans come to some five passes; a picture of one scan, one pass.
//
// An encoder reads each coefficient's first bits in one scan and refines
// each later bit in one more: a scan that reads a coefficient's first bits
// again, or refines a bit that is not the next, reads nothing new and only
// makes work (a few bytes of a damaged or hostile file can repeat a scan
// thousands of times); the picture is refused at once.
struct ScanLimit {
  jpeg_progress_mgr mgr{}; // first: libjpeg hands back its address
  int maxScans = kMaxJpegScans;
  int64_t pixels = 0; // of the picture at its full size
  int64_t maxWork = INT64_MAX;
  bool passed = false;     // the picture had more scans
  bool passedWork = false; // its scans took more work than allowed
  int repeated = 0;        // the scan that read again what an earlier one read
  int seen = 0;            // the last scan counted
  int64_t work = 0;        // of the scans counted
  // The next bit each coefficient of each component is refined to; -1:
  // none of it read yet.
  std::array<std::array<int, DCTSIZE2>, MAX_COMPONENTS> next{};
  ScanLimit() {
    for (auto &c : next) c.fill(-1);
  }
  // The passes begun so far (one at least: reading the picture at all).
  int64_t Work(j_decompress_ptr) const { return std::max(work, pixels); }
  // Counts the scan libjpeg has begun, when it is a new one.
  void Count(j_decompress_ptr d) {
    if (d->input_scan_number <= seen || d->comps_in_scan <= 0) return;
    seen = d->input_scan_number;
    int64_t scanBlocks = 0, allBlocks = 0;
    for (int c = 0; c < d->num_components; ++c)
      allBlocks += int64_t(d->comp_info[c].width_in_blocks) * d->comp_info[c].height_in_blocks;
    for (int i = 0; i < d->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
      const jpeg_component_info *comp = d->cur_comp_info[i];
      scanBlocks += int64_t(comp->width_in_blocks) * comp->height_in_blocks;
      if (comp->component_index < 0 || comp->component_index >= MAX_COMPONENTS) continue;
      auto &bits = next[size_t(comp->component_index)];
      for (int k = std::max(d->Ss, 0); k <= std::min(d->Se, DCTSIZE2 - 1); ++k) {
        const bool fresh = d->Ah == 0 ? bits[size_t(k)] == -1 : bits[size_t(k)] == d->Ah;
        if (!fresh && !repeated) repeated = seen;
        bits[size_t(k)] = d->Al;
      }
    }
    if (allBlocks > 0) work += std::max<int64_t>(1, pixels * scanBlocks / allBlocks);
  }
};

void LimitScans(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto *limit = reinterpret_cast<ScanLimit *>(info->progress);
  const auto d = reinterpret_cast<j_decompress_ptr>(info);
  limit->Count(d);
  if (d->input_scan_number > limit->maxScans)
    limit->passed = true;
  else if (!limit->repeated && limit->Work(d) > limit->maxWork)
    limit->passedWork = true;
  else if (!limit->repeated)
    return;
  info->err->msg_code = JERR_BAD_PROGRESSION;
  info->err->error_exit(info);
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

// Where a picture is read from: bytes in memory, or an open file.
struct JpegSource {
  ByteSpan Memory;
  std::FILE *File = nullptr;
};

// What a decode makes of the picture: refused unless `accept` takes its
// declared size; read at `scaled` (invalid: its own size) through libjpeg's
// reduced sizes; libjpeg's working memory beyond its fixed needs held to
// `maxMemory` bytes (0: no bound); 24-bit RGB, or 32-bit (RGB32) with
// `wide`, which also takes CMYK pictures.
struct JpegOutput {
  std::function<bool(int64_t width, int64_t height)> Accept;
  // Why a picture was not decoded, when asked.
  std::string *Fault = nullptr;
  QSize Scaled;
  size_t MaxMemory = 0;
  bool Wide = false;
  // The most passes over the full picture its scans may take (ScanLimit),
  // and where what it took is written.
  int64_t MaxWork = INT64_MAX;
  TJpegSpent *Spent = nullptr;
};

// The smallest of libjpeg's sizes num/8 (1 to 8) at which the picture is at
// least `wanted` both ways.
unsigned JpegScaleNum(unsigned width, unsigned height, QSize wanted) {
  for (unsigned num = 1; num < 8; ++num)
    if (uint64_t(width) * num >= uint64_t(wanted.width()) * 8 && uint64_t(height) * num >= uint64_t(wanted.height()) * 8)
      return num;
  return 8;
}

// A row of Adobe's (inverted) CMYK as 32-bit RGB.
void JpegCmykRow(const uint8_t *in, QRgb *out, unsigned width) {
  for (unsigned x = 0; x < width; ++x, in += 4) {
    const int k = in[3];
    out[x] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
  }
}

QImage DecodeJpegFrom(const JpegSource &source, const JpegOutput &how) {
  if (!source.File && source.Memory.size() < 4) return {};
  jpeg_decompress_struct info{};
  ErrorTrap trap{};
  info.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = TrapError;
  trap.mgr.output_message = QuietMessage;
  ScanLimit progress{};
  progress.mgr.progress_monitor = LimitScans;
  // Declared before the jump point so that a failure never skips their
  // destruction, and volatile: a local changed after setjmp keeps its value
  // through the longjmp only then.
  QImage *volatile image = nullptr;
  std::vector<uint8_t> *volatile row = nullptr;
  if (setjmp(trap.jump)) {
    if (how.Spent && progress.pixels > 0) how.Spent->Work = progress.Work(&info);
    if (how.Fault) {
      const int code = trap.mgr.msg_code;
      *how.Fault = progress.passed ? "it has more than " + std::to_string(progress.maxScans) +
                                         " scans, the most a picture of its size may have"
                   : progress.repeated ? "its scan " + std::to_string(progress.repeated) +
                                             " reads again what an earlier scan read, which no encoder writes"
                   : progress.passedWork ? "decoding it takes more than the " + std::to_string(progress.maxWork) +
                                               " pixel passes allowed"
                   : code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE
                       ? "decoding it needs more memory than allowed"
                       : "it is no whole JPEG picture";
    }
    jpeg_destroy_decompress(&info);
    delete image;
    delete row;
    return {};
  }
  jpeg_create_decompress(&info); // clears all but the error handler
  info.progress = &progress.mgr;
  info.mem->max_memory_to_use = long(std::min<size_t>(how.MaxMemory, size_t(LONG_MAX)));
  if (source.File)
    jpeg_stdio_src(&info, source.File);
  else
    jpeg_mem_src(&info, source.Memory.data(), static_cast<unsigned long>(source.Memory.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0) {
    if (how.Fault) *how.Fault = "it is no whole JPEG picture";
    jpeg_destroy_decompress(&info);
    return {};
  }
  if (!how.Accept(int64_t(info.image_width), int64_t(info.image_height))) {
    if (how.Fault)
      *how.Fault = "its " + std::to_string(info.image_width) + " x " + std::to_string(info.image_height) +
                   " pixels are more than allowed";
    jpeg_destroy_decompress(&info);
    return {};
  }
  progress.maxScans = MaxJpegScans(int64_t(info.image_width), int64_t(info.image_height));
  progress.pixels = int64_t(info.image_width) * int64_t(info.image_height);
  progress.maxWork = how.MaxWork;
  if (progress.pixels > how.MaxWork) {
    // Not even one pass is left for it.
    if (how.Fault)
      *how.Fault = "decoding it takes more than the " + std::to_string(how.MaxWork) + " pixel passes allowed";
    jpeg_destroy_decompress(&info);
    return {};
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  if (!how.Wide)
    info.out_color_space = JCS_RGB;
  else if (cmyk)
    info.out_color_space = JCS_CMYK;
  else // 0xffRRGGBB words: B, G, R, X in memory on a little-endian machine
    info.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  if (how.Scaled.isValid() && !how.Scaled.isEmpty()) {
    info.scale_num = JpegScaleNum(info.image_width, info.image_height, how.Scaled);
    info.scale_denom = 8;
  }
  jpeg_start_decompress(&info);
  const int components = how.Wide ? 4 : 3;
  image = new QImage(int(info.output_width), int(info.output_height),
                     how.Wide ? QImage::Format_RGB32 : QImage::Format_RGB888);
  if (image->isNull() || info.output_components != components) {
    if (how.Fault) *how.Fault = image->isNull() ? "its pixels do not fit in memory" : "its colours cannot be shown";
    jpeg_destroy_decompress(&info);
    delete image;
    return {};
  }
  if (how.Wide && cmyk) row = new std::vector<uint8_t>(size_t(info.output_width) * 4);
  while (info.output_scanline < info.output_height) {
    const int y = int(info.output_scanline);
    JSAMPROW out = row ? row->data() : image->scanLine(y);
    jpeg_read_scanlines(&info, &out, 1);
    if (row) JpegCmykRow(row->data(), reinterpret_cast<QRgb *>(image->scanLine(y)), info.output_width);
  }
  jpeg_finish_decompress(&info);
  if (how.Spent) {
    how.Spent->Work = progress.Work(&info);
    how.Spent->Pixels = int64_t(info.output_width) * int64_t(info.output_height);
  }
  jpeg_destroy_decompress(&info);
  QImage result = std::move(*image);
  delete image;
  delete row;
  if (how.Scaled.isValid() && !how.Scaled.isEmpty() && result.size() != how.Scaled)
    result = result.scaled(how.Scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return result;
}

// A file opened for reading, closed with its owner.
class JpegFile {
public:
  explicit JpegFile(const std::string &path) : file_(std::fopen(path.c_str(), "rb")) {}
  ~JpegFile() {
    if (file_) std::fclose(file_);
  }
  JpegFile(const JpegFile &) = delete;
  JpegFile &operator=(const JpegFile &) = delete;
  std::FILE *get() const { return file_; }

private:
  std::FILE *file_;
};

} // namespace

QImage DecodeJpeg(ByteSpan data, int64_t maxPixels) {
  JpegOutput how;
  how.Accept = [maxPixels](int64_t w, int64_t h) { return w * h <= maxPixels; };
  return DecodeJpegFrom({data, nullptr}, how);
}

QImage DecodeJpegFrame(ByteSpan data, QSize size) {
  // What a frame of the stream's size holds: a progressive picture keeps two
  // bytes a pixel and colour (the widest sampling) until its last scan; and
  // a little for libjpeg's own tables and rows.
  JpegOutput how;
  how.MaxMemory = size_t(std::max(size.width(), 0)) * size_t(std::max(size.height(), 0)) * 3 * 2 + (1 << 20);
  how.Accept = [size](int64_t w, int64_t h) { return w == size.width() && h == size.height(); };
  return DecodeJpegFrom({data, nullptr}, how);
}

bool IsJpeg(ByteSpan data) { return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF; }

QSize JpegDecodedSize(QSize full, QSize wanted) {
  if (full.isEmpty() || !wanted.isValid() || wanted.isEmpty()) return full;
  const unsigned num = JpegScaleNum(unsigned(full.width()), unsigned(full.height()), wanted);
  return {int((int64_t(full.width()) * num + 7) / 8), int((int64_t(full.height()) * num + 7) / 8)};
}

QSize JpegFileSize(const std::string &path) {
  const JpegFile file(path);
  if (!file.get()) return {};
  QSize size;
  JpegOutput how;
  how.Accept = [&size](int64_t w, int64_t h) {
    if (w <= INT32_MAX && h <= INT32_MAX) size = QSize(int(w), int(h));
    return false; // the header is all that is read
  };
  DecodeJpegFrom({{}, file.get()}, how);
  return size;
}

QImage DecodeJpegFile(const std::string &path, const TJpegDecode &decode, std::string *fault) {
  const JpegFile file(path);
  if (!file.get()) {
    if (fault) *fault = "it cannot be opened";
    return {};
  }
  JpegOutput how;
  how.Fault = fault;
  how.Wide = true;
  how.Scaled = decode.ScaledSize;
  how.MaxMemory = decode.MaxBytes;
  how.MaxWork = decode.MaxWork;
  how.Spent = decode.Spent;
  if (decode.Spent) *decode.Spent = {};
  how.Accept = [&decode](int64_t w, int64_t h) {
    if (w * h > decode.MaxPixels) return false;
    // The picture as it is decoded, before any smooth scaling to its size.
    const QSize wanted = decode.ScaledSize;
    const unsigned num = wanted.isValid() && !wanted.isEmpty() ? JpegScaleNum(unsigned(w), unsigned(h), wanted) : 8;
    const int64_t pixels = ((w * num + 7) / 8) * ((h * num + 7) / 8);
    return pixels <= decode.MaxDecodedPixels && (decode.MaxBytes == 0 || uint64_t(pixels * 4) <= decode.MaxBytes);
  };
  return DecodeJpegFrom({{}, file.get()}, how);
}
