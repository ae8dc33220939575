#include "video/AviWriter.h"

#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "video/AviReader.h"
#include "core/images/JpegCodec.h"

#include <cstring>
#include <string_view>

namespace {

constexpr uint32_t kHdrlSize = 192; // "hdrl", avih chunk, strl list
constexpr uint32_t kStrlSize = 116; // "strl", strh chunk, strf chunk
constexpr uint32_t kMoviSizeAt = 216;
constexpr uint32_t kMoviFourcc = 220;
constexpr uint32_t kTotalFramesAt = 48;
constexpr uint32_t kLengthAt = 140;
constexpr uint32_t kFlagHasIndex = 0x10;
constexpr uint32_t kKeyFrame = 0x10;

// A header block, written little-endian.
struct Block {
  // Room for the file's headers from the start: GCC's optimiser otherwise
  // misreads the first growth of an empty vector as an overflow and warns.
  Block() { bytes.reserve(512); }
  std::vector<uint8_t> bytes;
  ByteWriter w{bytes};
  void Four(const char *cc) { w.Text(std::string_view(cc, 4)); }
  void U16(uint16_t v) { w.U16(v); }
  void U32(uint32_t v) { w.U32(v); }
};

bool WriteAt(std::FILE *f, long at, uint32_t v) {
  uint8_t b[4];
  StoreLE(MutableByteSpan(b, 4), 0, v);
  return std::fseek(f, at, SEEK_SET) == 0 && std::fwrite(b, 1, 4, f) == 4;
}

uint32_t RowBytes(int width) { return (uint32_t(width) * 3 + 3) & ~3u; }

// The quality of MJPEG frames: small files, no visible blocks in a camera
// picture.
constexpr int kJpegQuality = 85;

} // namespace

bool TAviWriter::IsKnownCodec(const std::string &codec) {
  return codec.empty() || codec == "DIB " || codec == "MJPG" || codec == "FFDS";
}

bool TAviWriter::Open(const std::string &fileName, int framesPerSecond, const std::string &codec) {
  Close();
  if (!IsKnownCodec(codec)) return false;
  file_ = std::fopen(fileName.c_str(), "wb+");
  if (!file_) return false;
  mjpeg_ = !codec.empty() && codec != "DIB ";
  std::memcpy(handler_, mjpeg_ ? codec.data() : "DIB ", 4);
  rate_ = framesPerSecond > 0 ? framesPerSecond : 1;
  width_ = height_ = frames_ = 0;
  bytes_ = 0;
  headers_ = false;
  index_.clear();
  failed_ = false;
  return true;
}

bool TAviWriter::WriteHeaders() {
  const uint32_t frameBytes = RowBytes(width_) * uint32_t(height_);
  Block b;
  b.Four("RIFF");
  b.U32(0); // the file's size, at close
  b.Four("AVI ");
  b.Four("LIST");
  b.U32(kHdrlSize);
  b.Four("hdrl");
  b.Four("avih");
  b.U32(56);
  b.U32(uint32_t(1000000 / rate_));
  b.U32(frameBytes * uint32_t(rate_));
  b.U32(0);
  b.U32(kFlagHasIndex);
  b.U32(0); // total frames, at close
  b.U32(0);
  b.U32(1);
  b.U32(frameBytes);
  b.U32(uint32_t(width_));
  b.U32(uint32_t(height_));
  for (int i = 0; i < 4; ++i) b.U32(0);
  b.Four("LIST");
  b.U32(kStrlSize);
  b.Four("strl");
  b.Four("strh");
  b.U32(56);
  b.Four("vids");
  b.Four(handler_);
  b.U32(0);
  b.U16(0);
  b.U16(0);
  b.U32(0);
  b.U32(1); // scale
  b.U32(uint32_t(rate_));
  b.U32(0);
  b.U32(0); // length, at close
  b.U32(frameBytes);
  b.U32(0xFFFFFFFF);
  b.U32(frameBytes);
  b.U16(0);
  b.U16(0);
  b.U16(uint16_t(width_));
  b.U16(uint16_t(height_));
  b.Four("strf");
  b.U32(40);
  b.U32(40);
  b.U32(uint32_t(width_));
  b.U32(uint32_t(height_)); // bottom-up rows
  b.U16(1);
  b.U16(24);
  if (mjpeg_)
    b.Four("MJPG");
  else
    b.U32(0); // uncompressed
  b.U32(frameBytes);
  for (int i = 0; i < 4; ++i) b.U32(0);
  b.Four("LIST");
  b.U32(0); // the movi list's size, at close
  b.Four("movi");
  bytes_ = int64_t(b.bytes.size());
  return std::fwrite(b.bytes.data(), 1, b.bytes.size(), file_) == b.bytes.size();
}

bool TAviWriter::AddFrame(const QImage &picture) {
  if (!file_ || failed_ || picture.isNull()) return false;
  if (!headers_) {
    headers_ = true;
    width_ = picture.width();
    height_ = picture.height();
    if (!WriteHeaders()) return !(failed_ = true);
    moviStart_ = kMoviFourcc;
  }
  QImage frame = picture.size() == QSize(width_, height_) ? picture : picture.scaled(width_, height_);
  if (mjpeg_) {
    std::vector<uint8_t> jpeg;
    if (!EncodeJpeg(frame, kJpegQuality, jpeg)) return false;
    return WriteFrameChunk(jpeg.data(), uint32_t(jpeg.size()), QImage());
  }
  return WriteFrameChunk(nullptr, RowBytes(width_) * uint32_t(height_), frame.convertToFormat(QImage::Format_BGR888));
}

// Writes one frame chunk: the given bytes, or the 24-bit picture's rows
// bottom-up.
bool TAviWriter::WriteFrameChunk(const uint8_t *bytes, uint32_t size, const QImage &frame) {
  const uint32_t padded = size + (size & 1u);
  const long at = std::ftell(file_);
  if (bytes) {
    // Compressed bytes go to the file as they are, between the chunk's
    // header and its pad byte, without a copy of the frame on the way.
    uint8_t head[8];
    std::memcpy(head, "00dc", 4);
    StoreLE(MutableByteSpan(head, sizeof head), 4, size);
    const uint8_t pad = 0;
    if (std::fwrite(head, 1, sizeof head, file_) != sizeof head || std::fwrite(bytes, 1, size, file_) != size ||
        (padded != size && std::fwrite(&pad, 1, 1, file_) != 1))
      return !(failed_ = true);
  } else {
    chunk_.assign(8 + size_t(padded), 0);
    std::memcpy(chunk_.data(), mjpeg_ ? "00dc" : "00db", 4);
    StoreLE(MutableByteSpan(chunk_), 4, size);
    const uint32_t row = RowBytes(width_);
    for (int y = 0; y < height_; ++y)
      std::memcpy(chunk_.data() + 8 + size_t(height_ - 1 - y) * row, frame.constScanLine(y), size_t(width_) * 3);
    if (std::fwrite(chunk_.data(), 1, chunk_.size(), file_) != chunk_.size()) return !(failed_ = true);
  }
  // Each frame reaches the file whole before the next: a recording the
  // program never closes (killed, a crash) keeps every frame it wrote.
  if (std::fflush(file_) != 0) return !(failed_ = true);
  index_.push_back(uint32_t(at) - moviStart_);
  index_.push_back(size);
  ++frames_;
  bytes_ += 8 + int64_t(padded);
  return true;
}

bool TAviWriter::Close() {
  if (!file_) return false;
  bool ok = !failed_;
  if (ok && !headers_) ok = WriteHeaders(); // an empty file is still a whole one
  if (ok) {
    Block idx;
    idx.Four("idx1");
    idx.U32(uint32_t(index_.size() / 2 * 16));
    for (size_t i = 0; i < index_.size(); i += 2) {
      idx.Four(mjpeg_ ? "00dc" : "00db");
      idx.U32(kKeyFrame);
      idx.U32(index_[i]);
      idx.U32(index_[i + 1]);
    }
    std::fseek(file_, 0, SEEK_END);
    const long idxAt = std::ftell(file_);
    ok = std::fwrite(idx.bytes.data(), 1, idx.bytes.size(), file_) == idx.bytes.size();
    const long end = std::ftell(file_);
    ok = ok && WriteAt(file_, 4, uint32_t(end - 8)) && WriteAt(file_, kMoviSizeAt, uint32_t(idxAt - kMoviFourcc)) &&
         WriteAt(file_, kTotalFramesAt, uint32_t(frames_)) && WriteAt(file_, kLengthAt, uint32_t(frames_));
  }
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  return ok;
}

bool TAviWriter::PatchRate(const std::string &fileName, double framesPerSecond) {
  if (!(framesPerSecond > 0)) return false;
  TAviHeaderPlaces places;
  {
    // Only the headers are read: files of any frame size (a screen capture).
    TAviReader reader(QSize(TAviReader::kMaxSide, TAviReader::kMaxSide));
    if (!reader.Open(fileName)) return false;
    places = reader.Places();
  }
  if (places.strh < 0) return false;
  std::FILE *f = std::fopen(fileName.c_str(), "rb+");
  if (!f) return false;
  bool ok = WriteAt(f, long(places.strh + 20), 100000) &&
            WriteAt(f, long(places.strh + 24), uint32_t(Round(framesPerSecond * 100000)));
  if (places.avih >= 0) ok = ok && WriteAt(f, long(places.avih), uint32_t(Round(1000000 / framesPerSecond)));
  return std::fclose(f) == 0 && ok;
}
