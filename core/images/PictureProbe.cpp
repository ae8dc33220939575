#include "core/images/PictureProbe.h"

#include "core/base/Bytes.h"
#include "core/images/SvgProbe.h"

#include <QFile>
#include <QList>
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <zlib.h>

namespace {

ByteSpan Span(const QByteArray &bytes) {
  return ByteSpan(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
}

bool Starts(const QByteArray &head, const char *magic, qsizetype length) {
  return head.size() >= length && std::memcmp(head.constData(), magic, size_t(length)) == 0;
}

// The bytes of a file read forwards a buffer at a time, and at places.
class TFileBytes {
public:
  explicit TFileBytes(QFile &file) : file_(file), size_(file.size()) {}
  int64_t Size() const { return size_; }
  int64_t Pos() const { return pos_; }
  // The bytes at an offset (fewer at the end of the file).
  QByteArray At(int64_t offset, int64_t length) {
    if (offset < 0 || offset >= size_ || !file_.seek(offset)) return {};
    return file_.read(std::min(length, size_ - offset));
  }
  void Seek(int64_t offset) {
    pos_ = offset;
    buffer_.clear();
    at_ = 0;
  }
  // The next byte; -1 at the end.
  int Next() {
    if (at_ >= buffer_.size()) {
      buffer_ = At(pos_, kBuffer);
      at_ = 0;
      if (buffer_.isEmpty()) return -1;
    }
    ++pos_;
    return uint8_t(buffer_[at_++]);
  }
  bool Skip(int64_t n) {
    const int64_t left = buffer_.size() - at_;
    if (n <= left) {
      at_ += n;
      pos_ += n;
      return true;
    }
    Seek(pos_ + n);
    return pos_ <= size_;
  }

private:
  static constexpr int64_t kBuffer = 64 * 1024;
  QFile &file_;
  int64_t size_;
  int64_t pos_ = 0;
  QByteArray buffer_;
  qsizetype at_ = 0;
};

// The size a PNG picture's header declares (invalid when it is none).
QSize PngHeaderSize(const QByteArray &bytes) {
  if (!Starts(bytes, "\x89PNG\r\n\x1a\n", 8) || bytes.size() < 24 || bytes.mid(12, 4) != "IHDR") return {};
  const uint32_t w = GetBE<uint32_t>(Span(bytes), 16), h = GetBE<uint32_t>(Span(bytes), 20);
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return {};
  return QSize(int(w), int(h));
}

// A JPEG 2000 picture (its file form, or a bare code stream).
bool IsJpeg2000(const QByteArray &bytes) {
  return Starts(bytes, "\0\0\0\x0CjP  \r\n\x87\n", 12) || Starts(bytes, "\xFF\x4F\xFF\x51", 4);
}

// The bytes a PNG picture's rows take, each after its filter byte, in
// all its passes when interlaced (-1 when its header is none).
int64_t PngRowBytes(const QByteArray &ihdr) {
  const QSize size = PngHeaderSize(ihdr);
  if (!size.isValid() || ihdr.size() < 29) return -1;
  const int depth = uint8_t(ihdr[24]), colour = uint8_t(ihdr[25]), interlace = uint8_t(ihdr[28]);
  const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  const int64_t bits = int64_t(depth) * channels;
  const int64_t w = size.width(), h = size.height();
  const auto rows = [bits](int64_t width, int64_t height) {
    return width > 0 && height > 0 ? height * (1 + (width * bits + 7) / 8) : 0;
  };
  if (interlace == 0) return rows(w, h);
  // Adam7: seven passes, each over a sparser grid.
  static const int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  int64_t total = 0;
  for (const auto &p : kPasses)
    total += rows(w > p[0] ? (w - p[0] + p[2] - 1) / p[2] : 0, h > p[1] ? (h - p[1] + p[3] - 1) / p[3] : 0);
  return total;
}

// The picture data of a PNG picture as its decoder takes it: the deflate
// stream of its IDAT chunks, inflated up to where it passes the rows the
// header declares. Its decoder inflates the whole stream, the rows and
// whatever follows them, so a stream that unpacks far past them (a 16 x 16
// picture whose megabyte of data inflates to a gigabyte) takes seconds;
// refused here within what its rows take.
class TPngStream {
public:
  explicit TPngStream(int64_t rowBytes) : rows_(rowBytes) {
    // Deflated data exceeds what it holds only by its blocks' headers
    // (stored blocks) or by an eighth (fixed codes of nine bits, as simple
    // encoders write them); some encoders end every row's data with a
    // flush. More is blocks that unpack to nothing, and only makes work.
    most_ = rows_ + rows_ / 8 + 32 * (rows_ / 64 + 1) + 4096;
    ok_ = inflateInit(&z_) == Z_OK;
  }
  ~TPngStream() {
    if (ok_) inflateEnd(&z_);
  }
  TPngStream(const TPngStream &) = delete;
  TPngStream &operator=(const TPngStream &) = delete;
  // Takes the next bytes of the stream; false once it is refused.
  bool Take(const QByteArray &bytes) {
    if (!ok_ || ended_) return fault_.empty();
    taken_ += bytes.size();
    if (taken_ > most_) {
      fault_ = "its picture data holds more than the " + std::to_string(most_) + " bytes its rows of " +
               std::to_string(rows_) + " bytes may take packed";
      return false;
    }
    z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    z_.avail_in = uInt(bytes.size());
    while (z_.avail_in > 0) {
      z_.next_out = scratch_.data();
      z_.avail_out = uInt(scratch_.size());
      const int status = inflate(&z_, Z_NO_FLUSH);
      unpacked_ += int64_t(scratch_.size() - z_.avail_out);
      if (unpacked_ > rows_ + kSlack) {
        fault_ = "its picture data unpacks to more than the " + std::to_string(rows_) + " bytes its rows take";
        return false;
      }
      // Damage or its end: the decoder stops there too.
      if (status != Z_OK) {
        ended_ = true;
        break;
      }
    }
    return true;
  }
  const std::string &Fault() const { return fault_; }

private:
  // Some encoders leave a few bytes after the rows; they cost nothing.
  static constexpr int64_t kSlack = 4096;
  z_stream z_{};
  bool ok_ = false, ended_ = false;
  int64_t rows_, most_ = 0, taken_ = 0, unpacked_ = 0;
  std::array<Bytef, 65536> scratch_{};
  std::string fault_;
};

// Why the chunks of a PNG picture at [at, end) of the file are refused: one
// that says it holds more bytes than are left (its decoder would take it at
// its word, and read and allocate gigabytes for a few bytes), or picture
// data that unpacks past the rows its header declares; empty when none
// does. Walked by their lengths up to the end chunk.
std::string PngChunksFault(TFileBytes &in, int64_t at, int64_t end) {
  constexpr int kMostChunks = 1 << 20;
  const int64_t rowBytes = PngRowBytes(in.At(at, 29));
  std::optional<TPngStream> stream;
  if (rowBytes >= 0) stream.emplace(rowBytes);
  at += 8;
  for (int n = 0; n < kMostChunks && at + 12 <= end; ++n) {
    const QByteArray header = in.At(at, 8);
    if (header.size() < 8) break;
    const int64_t length = GetBE<uint32_t>(Span(header), 0);
    const QByteArray type = header.mid(4, 4);
    if (length > end - at - 12)
      return "its '" + type.toStdString() + "' chunk says it holds " + std::to_string(length) +
             " bytes, more than the " + std::to_string(std::max<int64_t>(0, end - at - 12)) + " left in it";
    if (type == "IEND") break;
    if (type == "IDAT" && stream) {
      constexpr int64_t kPiece = 64 * 1024;
      for (int64_t done = 0; done < length; done += kPiece)
        if (!stream->Take(in.At(at + 8 + done, std::min(kPiece, length - done)))) return stream->Fault();
    }
    at += 12 + length;
  }
  return {};
}

// PNG: the reader reads a picture of 8-bit colour channels (grey with
// alpha, RGB, RGBA), not interlaced, a row at a time into the smaller
// picture asked for; any other it decodes whole, then scales.
void ProbePng(TFileBytes &in, const QByteArray &head, TPictureProbe &p) {
  p.Format = "png";
  p.Refusal = PngChunksFault(in, 0, in.Size());
  if (head.size() < 29 || !PngHeaderSize(head).isValid()) return;
  const int depth = uint8_t(head[24]), colour = uint8_t(head[25]), interlace = uint8_t(head[28]);
  p.ScaledRead = depth == 8 && (colour == 2 || colour == 4 || colour == 6) && interlace == 0;
  if (depth == 16) p.PixelBytes = 8;
}

// GIF: the reader reads the first frame, drawn on the screen the file
// declares; its decoder unpacks every code of that frame's data, however
// many pixels they make and wherever they fall. So the frame must lie
// within the screen, and its codes unpack to no more pixels than it holds:
// the work is what they unpack to.
void ProbeGif(TFileBytes &in, TPictureProbe &p) {
  p.Format = "gif";
  const QByteArray head = in.At(0, 13);
  if (head.size() < 13) return;
  const int screenW = GetLE<uint16_t>(Span(head), 6), screenH = GetLE<uint16_t>(Span(head), 8);
  const int packed = uint8_t(head[10]);
  int64_t at = 13 + ((packed & 0x80) ? 3 * (int64_t(2) << (packed & 7)) : 0);
  in.Seek(at);
  // Up to the first frame: extensions, each a label and blocks of data.
  for (;;) {
    const int kind = in.Next();
    if (kind == 0x21) {
      if (in.Next() < 0) return;
      for (int n = in.Next(); n > 0; n = in.Next())
        if (!in.Skip(n)) return;
      continue;
    }
    if (kind != 0x2C) return; // the trailer, or damage: nothing to decode
    break;
  }
  QByteArray desc;
  for (int i = 0; i < 9; ++i) {
    const int b = in.Next();
    if (b < 0) return;
    desc.append(char(b));
  }
  const int frameW = GetLE<uint16_t>(Span(desc), 4), frameH = GetLE<uint16_t>(Span(desc), 6);
  const int framePacked = uint8_t(desc[8]);
  if ((framePacked & 0x80) && !in.Skip(3 * (int64_t(2) << (framePacked & 7)))) return;
  // A screen of no size takes its first frame's (the reader does so).
  const int shownW = screenW > 0 ? screenW : frameW, shownH = screenH > 0 ? screenH : frameH;
  if (frameW > shownW || frameH > shownH) {
    p.Refusal = "its first frame of " + PictureSizeText(frameW, frameH) + " pixels is larger than the " +
                PictureSizeText(shownW, shownH) + " screen it declares";
    return;
  }
  // What the frame's codes unpack to: the length of each code's string,
  // kept as the decoder's table would grow (never its strings themselves).
  const int64_t frame = int64_t(frameW) * frameH;
  const int minSize = in.Next();
  if (minSize < 1 || minSize > 11) return;
  const int clear = 1 << minSize, end = clear + 1;
  std::array<uint16_t, 4096> lengths{};
  int next = clear + 2, size = minSize + 1, prev = -1;
  int64_t unpacked = 0;
  uint32_t bits = 0;
  int held = 0;
  bool done = false;
  for (int n = in.Next(); n > 0 && !done; n = in.Next()) {
    for (int i = 0; i < n && !done; ++i) {
      const int b = in.Next();
      if (b < 0) {
        done = true;
        break;
      }
      bits |= uint32_t(b) << held;
      held += 8;
      while (held >= size && !done) {
        const int code = int(bits & ((1u << size) - 1));
        bits >>= size;
        held -= size;
        if (code == clear) {
          next = clear + 2;
          size = minSize + 1;
          prev = -1;
          continue;
        }
        if (code == end) {
          done = true;
          break;
        }
        int length;
        if (prev < 0) {
          length = 1;
        } else {
          const int prevLength = prev < clear ? 1 : lengths[size_t(prev)];
          length = code < clear ? 1 : code < next ? lengths[size_t(code)] : prevLength + 1;
          if (next < 4096) {
            lengths[size_t(next++)] = uint16_t(prevLength + 1);
            if (next == (1 << size) && size < 12) ++size;
          }
        }
        prev = code;
        unpacked += length;
        // An encoder writes the frame's pixels and no more: a code past
        // them is data that only makes work.
        if (unpacked > frame + 4096) {
          p.Refusal = "its first frame's data unpacks to more than the " + std::to_string(frame) + " pixels of its " +
                      PictureSizeText(frameW, frameH) + " frame";
          return;
        }
      }
    }
  }
  p.PassedPixels = std::max(unpacked, frame);
}

// An icon file's icon as its reasons name it: the first, or by its number.
std::string IconName(int image) { return image == 0 ? "first icon" : "icon " + std::to_string(image + 1); }

// ICO and CUR: the reader reads the first icon at the size the directory
// names; what its entry holds (a PNG picture, or a device-independent
// bitmap of twice the height: colours over the mask) must be no larger.
void ProbeIco(TFileBytes &in, const QByteArray &head, int image, TPictureProbe &p) {
  p.Format = GetLE<uint16_t>(Span(head), 2) == 2 ? "cur" : "ico";
  p.Images = GetLE<uint16_t>(Span(head), 4);
  if (image >= p.Images) {
    p.Refusal = "it holds " + std::to_string(p.Images) + " icons, none numbered " + std::to_string(image + 1);
    return;
  }
  const QByteArray entry = in.At(6 + 16 * int64_t(image), 16);
  if (entry.size() < 16) return;
  const int namedW = uint8_t(entry[0]) ? uint8_t(entry[0]) : 256;
  const int namedH = uint8_t(entry[1]) ? uint8_t(entry[1]) : 256;
  const int64_t offset = GetLE<uint32_t>(Span(entry), 12);
  const QByteArray data = in.At(offset, 40);
  int64_t heldW = 0, heldH = 0;
  if (const QSize png = PngHeaderSize(data); png.isValid()) {
    heldW = png.width();
    heldH = png.height();
    const int64_t end = std::min(in.Size(), offset + int64_t(GetLE<uint32_t>(Span(entry), 8)));
    if (const std::string fault = PngChunksFault(in, offset, end); !fault.empty()) {
      p.Refusal = "its " + IconName(image) + "'s picture is refused: " + fault;
      return;
    }
  } else if (data.size() >= 16 && GetLE<uint32_t>(Span(data), 0) >= 40) {
    heldW = std::abs(int64_t(GetLE<int32_t>(Span(data), 4)));
    heldH = std::abs(int64_t(GetLE<int32_t>(Span(data), 8))) / 2;
  }
  if (heldW > namedW || heldH > namedH)
    p.Refusal = "its " + IconName(image) + " names " + PictureSizeText(namedW, namedH) +
                " pixels and holds a picture of " + PictureSizeText(heldW, heldH);
}

bool IsIcoDirectory(const QByteArray &head, int64_t fileSize) {
  if (head.size() < 22 || GetLE<uint16_t>(Span(head), 0) != 0) return false;
  const uint16_t type = GetLE<uint16_t>(Span(head), 2), count = GetLE<uint16_t>(Span(head), 4);
  if ((type != 1 && type != 2) || count == 0 || 6 + 16 * int64_t(count) > fileSize) return false;
  const uint32_t bytes = GetLE<uint32_t>(Span(head), 14), offset = GetLE<uint32_t>(Span(head), 18);
  return uint8_t(head[9]) == 0 && bytes > 0 && offset >= 6 + 16 * uint32_t(count) && offset < fileSize;
}

// The side an ICNS entry's type names (0: none this reader knows).
int IcnsSide(const QByteArray &type) {
  static const struct {
    const char *type;
    int side;
  } kSides[] = {{"ICON", 32},  {"ICN#", 32},  {"icm#", 16},  {"icm4", 16},  {"icm8", 16},   {"ics#", 16}, {"ics4", 16},
                {"ics8", 16},  {"is32", 16},  {"icl4", 32},  {"icl8", 32},  {"il32", 32},   {"ich#", 48}, {"ich4", 48},
                {"ich8", 48},  {"ih32", 48},  {"it32", 128}, {"icp4", 16},  {"icp5", 32},   {"icp6", 64}, {"ic04", 16},
                {"ic05", 32},  {"ic07", 128}, {"ic08", 256}, {"ic09", 512}, {"ic10", 1024}, {"ic11", 32}, {"ic12", 64},
                {"ic13", 256}, {"ic14", 512}, {"icsb", 18},  {"icsB", 36},  {"sb24", 24},   {"SB24", 48}};
  for (const auto &s : kSides)
    if (type == s.type) return s.side;
  return 0;
}

// ICNS: entries of a type (which names the icon's size) and a length. The
// reader reads the first icon at what its entry holds and says no size of
// its own; the size declared is the one its type names. Every entry that
// holds a picture must hold one no larger than its type names, and a table
// of contents must list the entries there are.
void ProbeIcns(TFileBytes &in, TPictureProbe &p) {
  p.Format = "icns";
  const int64_t end = std::min<int64_t>(in.Size(), GetBE<uint32_t>(Span(in.At(4, 4)), 0));
  constexpr int kMostEntries = 1024;
  QList<QByteArray> listed, found; // headers: type and length
  qsizetype afterToc = -1;
  int64_t at = 8;
  for (int n = 0; at + 8 <= end; ++n) {
    if (n == kMostEntries) {
      p.Refusal = "it has more than " + std::to_string(kMostEntries) + " entries";
      return;
    }
    const QByteArray header = in.At(at, 8);
    const QByteArray type = header.left(4);
    const uint32_t length = GetBE<uint32_t>(Span(header), 4);
    if (length < 8 || at + length > end) break;
    found.append(header);
    if (type == "TOC " && afterToc < 0) {
      afterToc = found.size();
      const QByteArray toc = in.At(at + 8, std::min<int64_t>(length - 8, 8 * kMostEntries));
      for (qsizetype i = 0; i + 8 <= toc.size(); i += 8) listed.append(toc.mid(i, 8));
    }
    const QByteArray data = in.At(at + 8, std::min<int64_t>(length - 8, 64));
    const QSize png = PngHeaderSize(data);
    const bool jp2 = IsJpeg2000(data);
    const int side = IcnsSide(type);
    if ((png.isValid() || jp2) && side == 0) {
      p.Refusal = "its entry '" + type.toStdString() + "' holds a picture of no size its type names";
      return;
    }
    if (png.isValid() && (png.width() > side || png.height() > side)) {
      p.Refusal = "its entry '" + type.toStdString() + "' names " + PictureSizeText(side, side) +
                  " pixels and holds a picture of " + PictureSizeText(png.width(), png.height());
      return;
    }
    if (png.isValid()) {
      if (const std::string fault = PngChunksFault(in, at + 8, at + length); !fault.empty()) {
        p.Refusal = "its entry '" + type.toStdString() + "' is refused: " + fault;
        return;
      }
    }
    if (side > 0 && !p.Declared.isValid()) {
      if (jp2) {
        p.Refusal = "its first icon, '" + type.toStdString() + "', is a JPEG 2000 picture, which is not read here";
        return;
      }
      p.Declared = QSize(side, side);
    }
    at += length;
  }
  // A table of contents lists the entries after it, in their order: the
  // reader takes the entries from it.
  if (afterToc >= 0 && found.mid(afterToc, listed.size()) != listed)
    p.Refusal = "its table of contents does not list the entries it holds";
}

// TGA pictures are read in their second version only, told by the
// signature that ends the file.
constexpr int64_t kTgaHeader = 18, kTgaFooter = 26;
bool IsTga2(TFileBytes &in) {
  return in.Size() >= kTgaHeader + kTgaFooter && in.At(in.Size() - 18, 18) == QByteArray("TRUEVISION-XFILE.\0", 18);
}

// TGA: the pixels a header declares must fit in the bytes between the
// header (with its identifier and colour map) and the footer. Its decoder
// takes a picture at its header's word and reads it a pixel at a time: the
// pixels of a short file, read past its end one by one, took seconds for a
// file of 50 bytes. Uncompressed, the pixels take their bytes each; run
// length coded, each packet of at most 128 pixels at least its count and
// one pixel.
void ProbeTga(TFileBytes &in, const QByteArray &head, TPictureProbe &p) {
  p.Format = "tga";
  if (head.size() < kTgaHeader) return;
  const ByteSpan h = Span(head);
  const int type = h[2];
  const int64_t colourMapBytes = h[1] ? int64_t(GetLE<uint16_t>(h, 5)) * ((h[7] + 7) / 8) : 0;
  const int64_t width = GetLE<uint16_t>(h, 12), height = GetLE<uint16_t>(h, 14), pixelBytes = (h[16] + 7) / 8;
  const int64_t pixels = width * height;
  const int64_t held = in.Size() - kTgaFooter - kTgaHeader - h[0] - colourMapBytes;
  int64_t least = 0;
  if (type == 1 || type == 2 || type == 3)
    least = pixels * pixelBytes;
  else if (type == 9 || type == 10 || type == 11)
    least = (pixels + 127) / 128 * (1 + pixelBytes);
  if (least > held)
    p.Refusal = "its " + PictureSizeText(width, height) + " pixels take at least " + std::to_string(least) +
                " bytes, more than the " + std::to_string(std::max<int64_t>(0, held)) + " it holds";
  else if (type == 9 || type == 10 || type == 11)
    p.Refusal = "it is a run-length coded TGA picture, which the image reader does not read (it reads "
                "uncompressed ones)";
}

// WBMP: no signature; a type 0 picture's header (two zero bytes, then its
// width and height as variable-length numbers) and the bytes its rows take.
bool IsWbmp(const QByteArray &head, int64_t fileSize) {
  if (head.size() < 4 || head[0] != 0 || head[1] != 0) return false;
  qsizetype at = 2;
  int64_t values[2] = {};
  for (int64_t &v : values) {
    for (int i = 0;; ++i) {
      if (at >= head.size() || i == 4) return false;
      const int b = uint8_t(head[at++]);
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    if (v == 0) return false;
  }
  return at + (values[0] + 7) / 8 * values[1] == fileSize;
}

// The values of an XPM header, "<width> <height> <colours> <characters a
// pixel>", as its reader takes them: the file's first quoted string (the
// first line's too), its numbers each after any white space, signed or
// not. Read from a bounded stretch of the file; none where its header
// cannot be read so (not found near the start, cut short, a value past what
// an int holds, which the reader would read as another), or declares what
// its reader does not read.
std::optional<std::array<int64_t, 4>> XpmHeader(TFileBytes &in) {
  // The header's string follows the array's declaration, within a few lines
  // of the start.
  constexpr int64_t kMostBeforeHeader = 64 * 1024, kMostHeader = 256;
  const qsizetype quote = in.At(0, kMostBeforeHeader).indexOf('"');
  if (quote < 0) return std::nullopt;
  const QByteArray text = in.At(quote + 1, kMostHeader);
  std::array<int64_t, 4> values{};
  qsizetype at = 0;
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  for (int64_t &v : values) {
    while (at < text.size() && space(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    const qsizetype digits = at;
    v = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      v = v * 10 + (text[at] - '0');
      if (v > INT32_MAX) return std::nullopt;
    }
    // No digits, or the string ends (its quote, a nul byte, the stretch
    // read) where a number is expected.
    if (at == digits || at == text.size()) return std::nullopt;
    if (negative) v = -v;
  }
  const auto [width, height, colours, chars] = values;
  if (width < 1 || height < 1 || colours < 1 || colours > kMaxXpmColours || chars < 1 || chars > kMaxXpmCharsPerPixel)
    return std::nullopt;
  return values;
}

// XPM: its decoder reads every pixel's characters and looks their colour up
// among the colours its table names: the work each pixel takes, and its
// table's, is what its header declares; the most where it cannot be read.
void ProbeXpm(TFileBytes &in, TPictureProbe &p) {
  p.Format = "xpm";
  const auto header = XpmHeader(in);
  const int64_t colours = header ? (*header)[2] : kMaxXpmColours;
  p.WorkPerPixel = header ? XpmWorkPerPixel((*header)[3], colours) : PictureWorkPerPixel("xpm");
  p.TableWork = colours * kXpmWorkPerColour;
}

QByteArray PnmFormat(const QByteArray &head) {
  if (head.size() < 3 || head[0] != 'P' || !QByteArray(" \t\r\n").contains(head[2])) return {};
  switch (head[1]) {
  case '1':
  case '4':
    return "pbm";
  case '2':
  case '5':
    return "pgm";
  case '3':
  case '6':
    return "ppm";
  default:
    return {};
  }
}

} // namespace

TPictureProbe ProbePictureFile(const QString &path, int image) {
  TPictureProbe p;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return p;
  TFileBytes in(file);
  const QByteArray head = in.At(0, 4096);
  if (Starts(head, "\xFF\xD8\xFF", 3)) {
    p.Format = "jpeg";
  } else if (Starts(head, "\x89PNG\r\n\x1a\n", 8)) {
    ProbePng(in, head, p);
  } else if (Starts(head, "\x8AMNG\r\n\x1a\n", 8) || Starts(head, "\x8BJNG\r\n\x1a\n", 8)) {
    p.Format = "mng";
    p.Refusal = "MNG pictures are not read: their decoder allocates its frames beyond any limit set for it, "
                "whatever size their header declares";
  } else if (Starts(head, "GIF87a", 6) || Starts(head, "GIF89a", 6)) {
    ProbeGif(in, p);
  } else if (Starts(head, "BM", 2)) {
    p.Format = "bmp";
  } else if (Starts(head, "II*\0", 4) || Starts(head, "MM\0*", 4) || Starts(head, "II+\0", 4) ||
             Starts(head, "MM\0+", 4)) {
    p.Format = "tiff";
  } else if (Starts(head, "RIFF", 4) && head.mid(8, 4) == "WEBP") {
    p.Format = "webp";
  } else if (Starts(head, "icns", 4)) {
    ProbeIcns(in, p);
  } else if (Starts(head, "\x1F\x8B", 2) || LooksLikeSvg(head)) {
    ProbeSvg(file, Starts(head, "\x1F\x8B", 2), p);
  } else if (const QByteArray pnm = PnmFormat(head); !pnm.isEmpty()) {
    p.Format = pnm;
  } else if (Starts(head, "/* XPM */", 9)) {
    ProbeXpm(in, p);
  } else if (Starts(head, "#define", 7)) {
    p.Format = "xbm";
  } else if (IsTga2(in)) {
    ProbeTga(in, head, p);
  } else if (IsIcoDirectory(head, in.Size())) {
    ProbeIco(in, head, image, p);
  } else if (IsWbmp(head, in.Size())) {
    p.Format = "wbmp";
  } else if (MayBeXml(head)) {
    // An SVG picture whose root element comes after its first bytes (a
    // long licence comment), or written in UTF-16.
    ProbeSvg(file, false, p, true);
  }
  // Only an icon file's later icons are read here: of any other file its
  // first picture alone.
  if (image > 0 && p.Format != "ico" && p.Format != "cur" && !p.Format.isEmpty() && p.Refusal.empty())
    p.Refusal = "it holds one picture, none numbered " + std::to_string(image + 1);
  if (p.WorkPerPixel == 0) p.WorkPerPixel = PictureWorkPerPixel(p.Format);
  return p;
}

std::string PictureSizeText(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

int64_t PictureWorkPerPixel(const QByteArray &format) {
  // Measured side by side (bench/PictureBench.cpp), rounded up.
  static const struct {
    const char *format;
    int64_t work;
  } kWork[] = {{"jpeg", 1}, {"png", 4}, {"bmp", 2},  {"tiff", 2}, {"gif", 4}, {"webp", 4},
               {"ico", 4},  {"cur", 4}, {"icns", 4}, {"tga", 24}, {"pbm", 8}, {"pgm", 8},
               {"ppm", 8},  {"xbm", 4}, {"wbmp", 2}, {"svg", 1},  {"svgz", 1}};
  for (const auto &w : kWork)
    if (format == w.format) return w.work;
  if (format == "xpm") return XpmWorkPerPixel(kMaxXpmCharsPerPixel, kMaxXpmColours);
  return 16;
}

int64_t XpmWorkPerPixel(int64_t charsPerPixel, int64_t colours) {
  // Measured (bench/PictureBench.cpp) on pictures whose pixels take their
  // colours in no order, the slowest a header's values allow, rounded up:
  // reading a pixel's characters, and looking its colour up among as many
  // (at a load of 5 to 6: 14 ns a pixel for two colours of one character,
  // 98 for 4096 colours of two, 1100 for 262,144 of four, 1900 for a
  // million), charged at some 5 ns a unit, as large WebP and BMP pictures'
  // decoding takes. A colour of its table took 0.5 to 0.8 microseconds.
  static const struct {
    int64_t colours;
    int64_t work;
  } kLookUp[] = {
      {2, 0},      {4, 2},      {16, 4},       {64, 6},        {256, 12},      {1024, 14},           {4096, 24},
      {16384, 32}, {65536, 72}, {262144, 144}, {1 << 20, 384}, {1 << 22, 448}, {kMaxXpmColours, 768}};
  const int64_t chars = std::clamp<int64_t>(charsPerPixel, 1, kMaxXpmCharsPerPixel);
  int64_t lookUp = kLookUp[std::size(kLookUp) - 1].work;
  for (const auto &l : kLookUp)
    if (colours <= l.colours) {
      lookUp = l.work;
      break;
    }
  return 1 + 2 * chars + lookUp;
}
