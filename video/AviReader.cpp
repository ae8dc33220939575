/*
 * Finds the frames of an AVI's video stream and decodes them one at a time, from a file or from
 * memory behind the same bounds-checked Source. Opening goes through the chunks once: the header
 * lists settle which stream is used and its picture format, the "movi" list gives the range of the
 * frame data, and the index, or a walk through that range when the index yields nothing, fills the
 * table of frame places. ReadFrame then needs just that table and the format. The order matters,
 * as frame chunks are recognised by the stream number found in the headers.
 */
#include "video/AviReader.h"

#include "core/images/JpegCodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxDepth = 4; // nested "rec " lists inside "movi"

// Owns the file handle and closes it. The size is measured once, so data added to the file later
// is not seen.
class FileSource : public TAviReader::Source {
public:
  explicit FileSource(std::FILE *f) : f_(f) {
    std::fseek(f_, 0, SEEK_END);
    const long end = std::ftell(f_);
    size_ = end > 0 ? uint64_t(end) : 0;
  }
  ~FileSource() override { std::fclose(f_); }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, uint8_t *into, size_t count) override {
    // Compared by subtraction, since offset + count could wrap round for a huge offset and pass.
    if (offset > size_ || count > size_ - offset) return false;
    return fseeko(f_, off_t(offset), SEEK_SET) == 0 && std::fread(into, 1, count, f_) == count;
  }

private:
  std::FILE *f_;
  uint64_t size_ = 0;
};

class MemorySource : public TAviReader::Source {
public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, uint8_t *into, size_t count) override {
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (count) std::memcpy(into, bytes_.data() + offset, count);
    return true;
  }

private:
  std::vector<uint8_t> bytes_;
};

bool Is(const uint8_t *id, const char *cc) { return std::memcmp(id, cc, 4) == 0; }

// A chunk's fourcc is four printable characters; anything else is no chunk
// (the zeros a power cut can leave at the end of a file being written).
bool IsFourcc(const uint8_t id[4]) {
  return std::all_of(id, id + 4, [](uint8_t b) { return b >= 0x20 && b < 0x7F; });
}

// A chunk header: its fourcc and size, and where its data starts.
struct Chunk {
  uint8_t id[4];
  uint32_t size;
  uint64_t data;
  // Chunks start at even offsets: data at 100 with size 5 is followed by the next header at 106,
  // not 105.
  uint64_t Next() const { return data + size + (size & 1u); }
};

// False when the header or the data runs past end, so a chunk cut short ends the caller's loop.
// Offsets are 64-bit, so adding a 32-bit size to a place in the file does not wrap.
bool ReadChunk(TAviReader::Source &s, uint64_t at, uint64_t end, Chunk &c) {
  uint8_t head[8];
  if (at + 8 > end || !s.ReadAt(at, head, 8)) return false;
  std::memcpy(c.id, head, 4);
  c.size = GetLE<uint32_t>(ByteSpan(head, 8), 4);
  c.data = at + 8;
  return c.data + c.size <= end;
}

} // namespace

TAviReader::~TAviReader() = default;

bool TAviReader::Open(const std::string &fileName) {
  Close();
  std::FILE *f = std::fopen(fileName.c_str(), "rb");
  if (!f) return false;
  source_ = std::make_unique<FileSource>(f);
  // A failed parse may leave fields half filled; Close clears them, so the reader is either fully
  // open or empty.
  if (!Parse(fileName)) Close();
  return IsOpen();
}

bool TAviReader::OpenBytes(std::vector<uint8_t> bytes) {
  Close();
  source_ = std::make_unique<MemorySource>(std::move(bytes));
  if (!Parse("(in memory)")) Close();
  return IsOpen();
}

// refusal_ and largest_ are not reset here: the reason for a refusal has to outlive the Close that
// follows a failed Parse.
void TAviReader::Close() {
  source_.reset();
  refused_ = QSize();
  frames_.clear();
  places_ = {};
  streamCount_ = 0;
  videoStream_ = -1;
  width_ = height_ = bitCount_ = 0;
  topDown_ = mjpeg_ = false;
  handler_.clear();
  scale_ = rate_ = 0;
  moviAt_ = moviEnd_ = 0;
  haveMovi_ = false;
}

bool TAviReader::Parse(const std::string &name) {
  refusal_.clear();
  Source &s = *source_;
  uint8_t head[12];
  if (!s.ReadAt(0, head, 12) || !Is(head, "RIFF") || !Is(head + 8, "AVI ")) return false;
  // A recording that was never closed (the program killed, a power cut)
  // still has the sizes of the file and of its frame list at 0: it is read
  // to the file's end, up to its last whole frame. A file cut short is read
  // as far as it goes.
  const uint32_t riffSize = GetLE<uint32_t>(ByteSpan(head, 12), 4);
  const bool unclosed = riffSize == 0;
  // The RIFF size leaves out its own 8-byte header, hence the 8; a size beyond the real file is
  // cut to it.
  const uint64_t end = unclosed ? s.Size() : std::min<uint64_t>(s.Size(), 8 + uint64_t(riffSize));
  bool haveIndex = false;
  for (uint64_t at = 12; at + 8 <= end;) {
    uint8_t h[8];
    if (!s.ReadAt(at, h, 8)) break;
    Chunk c;
    std::memcpy(c.id, h, 4);
    c.size = GetLE<uint32_t>(ByteSpan(h, 8), 4);
    c.data = at + 8;
    // The size field has 32 bits, so the rest of a longer file is clamped to what it can hold.
    if (unclosed && c.size == 0 && Is(c.id, "LIST")) c.size = uint32_t(std::min<uint64_t>(end - c.data, UINT32_MAX));
    if (c.data + c.size > end) {
      // A list that runs past the end still holds whole chunks at its start, so it is trimmed; any
      // other chunk that is cut short ends the scan.
      if (!Is(c.id, "LIST")) break;
      c.size = uint32_t(end - c.data);
    }
    if (Is(c.id, "LIST") && c.size >= 4) {
      uint8_t type[4];
      if (!s.ReadAt(c.data, type, 4)) break;
      if (Is(type, "hdrl")) {
        if (!ParseHeaderList(c.data + 4, c.data + c.size)) return false;
      } else if (Is(type, "movi") && !haveMovi_) {
        haveMovi_ = true;
        // This is the place of the "movi" fourcc itself, the point index offsets usually count
        // from; the walk below starts 4 bytes later, at the first chunk.
        moviAt_ = c.data;
        moviEnd_ = c.data + c.size;
      }
    } else if (Is(c.id, "idx1") && haveMovi_ && !haveIndex) {
      haveIndex = true;
      ReadIndex(c.data, c.size);
    }
    at = c.Next();
  }
  // An oversized stream matters only if no other stream was accepted.
  if (videoStream_ < 0 && refused_.isValid()) {
    refusal_ = "Video file '" + name + "' refused: its frames are " + std::to_string(refused_.width()) + " x " +
               std::to_string(refused_.height()) + ", larger than the " + std::to_string(largest_.width()) + " x " +
               std::to_string(largest_.height()) + " of any recording of this system";
    return false;
  }
  if (videoStream_ < 0 || !haveMovi_) return false;
  // Reached for recordings without an index, and for an index with no usable entry. The result may
  // still be no frames at all, and the file counts as open.
  if (frames_.empty()) WalkMovi(moviAt_ + 4, moviEnd_, 0);
  return true;
}

bool TAviReader::ParseHeaderList(uint64_t at, uint64_t end) {
  Chunk c;
  for (; ReadChunk(*source_, at, end, c); at = c.Next()) {
    if (Is(c.id, "avih") && places_.avih < 0 && c.size >= 56) {
      places_.avih = int64_t(c.data);
    } else if (Is(c.id, "LIST") && c.size >= 4) {
      uint8_t type[4];
      if (source_->ReadAt(c.data, type, 4) && Is(type, "strl")) {
        if (!ParseStreamList(c.data + 4, c.data + c.size)) return false;
        // Counted after the stream is parsed, so that ParseStreamList sees its own zero-based
        // number. Streams of every kind count, since chunk ids use the same numbering.
        ++streamCount_;
      }
    }
  }
  return true;
}

bool TAviReader::ParseStreamList(uint64_t at, uint64_t end) {
  Chunk c;
  bool video = false;
  uint8_t strh[56] = {};
  int64_t strhAt = -1;
  for (; ReadChunk(*source_, at, end, c); at = c.Next()) {
    // The stream header has to come before the format: until it has said "vids", a "strf" is
    // passed over.
    if (Is(c.id, "strh") && c.size >= 56 && strhAt < 0) {
      if (!source_->ReadAt(c.data, strh, 56)) return false;
      strhAt = int64_t(c.data);
      video = Is(strh, "vids");
    } else if (Is(c.id, "strf") && video && videoStream_ < 0 && c.size >= 40) {
      uint8_t bih[40];
      if (!source_->ReadAt(c.data, bih, 40)) return false;
      const ByteSpan b(bih, 40);
      // Offsets of a BITMAPINFOHEADER: width at 4, height at 8, bits per pixel at 14, compression
      // at 16, where 0 means plain pixels.
      const int32_t w = GetLE<int32_t>(b, 4), h = GetLE<int32_t>(b, 8);
      const uint16_t bits = GetLE<uint16_t>(b, 14);
      const uint8_t *compression = bih + 16;
      handler_.assign(reinterpret_cast<const char *>(strh + 4), 4);
      const bool raw = GetLE<uint32_t>(b, 16) == 0 || Is(compression, "DIB ");
      const bool jpeg =
          Is(compression, "MJPG") || Is(compression, "mjpg") || Is(compression, "FFDS") || Is(compression, "JPEG");
      // This range check also keeps the most negative height away from std::abs, which cannot
      // represent its opposite. A format turned down here leaves the choice open for a later
      // stream.
      if (w <= 0 || w > kMaxSide || h == 0 || h < -kMaxSide || h > kMaxSide) continue;
      if (raw && bits != 24 && bits != 32) continue;
      if (!raw && !jpeg) continue;
      // Refused before a frame is read: what a frame holds is bounded by
      // the stream's size, and no recording is larger.
      if (w > largest_.width() || std::abs(h) > largest_.height()) {
        refused_ = QSize(w, std::abs(h));
        continue;
      }
      videoStream_ = streamCount_;
      places_.strh = strhAt;
      width_ = w;
      height_ = h < 0 ? -h : h;
      // A negative height means that rows are stored from the top: -480 is a picture 480 high with
      // its first row first.
      topDown_ = h < 0;
      bitCount_ = bits;
      mjpeg_ = jpeg;
      // Frames per second are rate / scale. Both are stored as read and either may be 0, so check
      // before dividing.
      scale_ = GetLE<uint32_t>(ByteSpan(strh, 56), 20);
      rate_ = GetLE<uint32_t>(ByteSpan(strh, 56), 24);
    }
  }
  return true;
}

bool TAviReader::IsFrameChunk(const uint8_t id[4]) const {
  const int tens = videoStream_ / 10, ones = videoStream_ % 10;
  // The id is the stream number in two digits, then "db" or "dc": stream 0 has "00db" or "00dc",
  // stream 12 has "12dc".
  return id[0] == '0' + tens && id[1] == '0' + ones && (id[2] == 'd') && (id[3] == 'b' || id[3] == 'c');
}

void TAviReader::ReadIndex(uint64_t at, uint32_t size) {
  // An entry is 16 bytes: id, flags, offset, length; a partial one at the end is ignored. Parse
  // has checked the size against the file, so the allocation cannot exceed it.
  const uint32_t count = size / 16;
  std::vector<uint8_t> entries(size_t(count) * 16);
  if (!source_->ReadAt(at, entries.data(), entries.size())) return;
  const ByteSpan all(entries);
  // Offsets count from the "movi" fourcc in most files, from the file's
  // start in a few: the first frame entry tells which.
  uint64_t base = moviAt_;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *e = entries.data() + size_t(i) * 16;
    if (!IsFrameChunk(e)) continue;
    const uint32_t off = GetLE<uint32_t>(all, size_t(i) * 16 + 8);
    uint8_t id[4];
    // The file's start is chosen only when the id is not found relative to "movi" but is found at
    // the plain offset; if neither matches, the usual base stays.
    if (!(source_->ReadAt(moviAt_ + off, id, 4) && Is(id, reinterpret_cast<const char *>(e))) &&
        source_->ReadAt(off, id, 4) && Is(id, reinterpret_cast<const char *>(e)))
      base = 0;
    break;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *e = entries.data() + size_t(i) * 16;
    if (!IsFrameChunk(e)) continue;
    // The offset points at the chunk's header, so 8 more bytes lead to the data: with "movi" at
    // 2048, offset 4 means a header at 2052 and data at 2060.
    const uint64_t data = base + GetLE<uint32_t>(all, size_t(i) * 16 + 8) + 8;
    const uint32_t len = GetLE<uint32_t>(all, size_t(i) * 16 + 12);
    if (data + len > moviEnd_) continue; // points outside the frames
    // Entries of length 0 are kept, so a dropped frame still takes its number and later frames
    // keep their place in time.
    frames_.push_back({data, len});
  }
}

void TAviReader::WalkMovi(uint64_t at, uint64_t end, int depth) {
  Chunk c;
  for (; ReadChunk(*source_, at, end, c) && IsFourcc(c.id); at = c.Next()) {
    // Lists nested beyond the limit are skipped whole, which bounds the recursion whatever the
    // file says.
    if (Is(c.id, "LIST") && c.size >= 4 && depth < kMaxDepth)
      WalkMovi(c.data + 4, c.data + c.size, depth + 1);
    else if (IsFrameChunk(c.id))
      frames_.push_back({c.data, c.size});
  }
}

QImage TAviReader::ReadFrame(int64_t n) {
  if (!source_ || n < 0 || n >= FrameCount()) return {};
  const Frame &f = frames_[size_t(n)];
  if (f.size == 0) return {}; // a dropped frame
  std::vector<uint8_t> data(f.size);
  if (!source_->ReadAt(f.offset, data.data(), data.size())) return {};
  // A frame is of the stream's size: one that claims another (a larger
  // one would take its memory and time on the main thread) is refused.
  if (mjpeg_) return DecodeJpegFrame(ByteSpan(data), QSize(width_, height_));
  const int bytesPerPixel = bitCount_ / 8;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored in
  // 16.
  const size_t row = (size_t(width_) * size_t(bytesPerPixel) + 3) & ~size_t(3);
  if (data.size() < row * size_t(height_)) return {};
  QImage picture(width_, height_, QImage::Format_RGB888);
  if (picture.isNull()) return {};
  for (int y = 0; y < height_; ++y) {
    // Without the top-down flag the last stored row is the picture's first, so y = 0 reads row
    // height_ - 1.
    const uint8_t *src = data.data() + size_t(topDown_ ? y : height_ - 1 - y) * row;
    uint8_t *dst = picture.scanLine(y);
    for (int x = 0; x < width_; ++x, src += bytesPerPixel, dst += 3) {
      // Pixels are stored blue first and are turned round to RGB; the fourth byte of a 32-bit
      // pixel is skipped.
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  return picture;
}

int64_t TAviReader::FileFrameCount(const std::string &fileName) {
  TAviReader reader;
  // A file that cannot be opened gives 0, the same as one without frames.
  return reader.Open(fileName) ? reader.FrameCount() : 0;
}
