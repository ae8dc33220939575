/*
 * Turns Intel-hex text, from memory or from a file, into one byte image with 0xFF in the gaps.
 * Both loaders wrap their source in a line reader with the same Next and Rewind, and one parser
 * runs over it twice: the first pass checks the records and finds where the data ends, the end
 * record sizes the image, and the second pass copies the bytes in. Errors travel in the returned
 * image. A structural error stops the reading and empties the image, while a checksum error is
 * noted and the reading goes on.
 */
#include "heads/programming/IntelHex.h"

#include <array>
#include <fstream>
#include <filesystem>
#include <system_error>

namespace {

// ":" + count, address, type, 255 data bytes and the checksum.
constexpr size_t kMaxRecordChars = 1 + 2 * (1 + 2 + 1 + 255 + 1);

enum RecordType : uint8_t { recData = 0x00, recEnd = 0x01, recSegment = 0x02, recLinear = 0x04, recBlockSize = 0xFF };

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Lines of the text, cut at CR or LF; empty lines are skipped.
class TextLines {
public:
  explicit TextLines(std::string_view text) : text_(text) {}
  bool Next(std::string_view &line, size_t &number) {
    while (at_ < text_.size()) {
      size_t end = at_;
      while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
      line = text_.substr(at_, end - at_);
      // CR LF counts as one line end, so it does not add an empty line to the count.
      if (end < text_.size() && text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n') ++end;
      at_ = end + 1;
      number = ++line_;
      if (!line.empty()) return true;
    }
    return false;
  }
  void Rewind() {
    at_ = 0;
    line_ = 0;
  }

private:
  std::string_view text_;
  size_t at_ = 0;
  size_t line_ = 0;
};

// The same from a file, without holding more than one line: a line longer
// than any record is handed on cut to one character past that length, which
// the parser refuses.
class FileLines {
public:
  explicit FileLines(std::ifstream &in) : in_(in) {}
  // The line handed out is a view of buffer_ and lasts only until the next call.
  bool Next(std::string_view &line, size_t &number) {
    for (;;) {
      buffer_.clear();
      bool any = false;
      int c;
      while ((c = in_.get()) != std::char_traits<char>::eof()) {
        any = true;
        if (c == '\n') break;
        if (c == '\r') {
          if (in_.peek() == '\n') in_.get();
          break;
        }
        // The rest of an over-long line is read but dropped, which keeps memory bounded and the
        // line count right.
        if (buffer_.size() <= kMaxRecordChars) buffer_.push_back(char(c));
      }
      if (!any) return false;
      number = ++line_;
      if (!buffer_.empty()) {
        line = buffer_;
        return true;
      }
    }
  }
  void Rewind() {
    // Reaching the end leaves eofbit and failbit set, and seekg does not move a failed stream, so
    // the flags go first.
    in_.clear();
    in_.seekg(0);
    line_ = 0;
  }
  bool Failed() const { return in_.bad(); }

private:
  std::ifstream &in_;
  std::string buffer_;
  size_t line_ = 0;
};

// Serves one load: end_, dataBytes_ and endSeen_ are not reset, so each source needs a parser of
// its own.
class HexParser {
public:
  explicit HexParser(TIntelHexImage &out) : out_(out) {}

  template <class Lines> void Run(Lines &lines) {
    // Pass 1 finds the end of the data and the block size; pass 2 fills the
    // image. Both passes stop at the end record.
    if (!Pass(lines, 1)) return Fail();
    if (!endSeen_) {
      if (out_.Ok()) Error(THexError::NoEnd, 0, "no end-of-file record");
      return Fail();
    }
    lines.Rewind();
    // The first pass leaves its last extended address here, and the second would place the opening
    // records at it.
    extended_ = 0;
    if (!Pass(lines, 2)) return Fail();
  }

private:
  template <class Lines> bool Pass(Lines &lines, int pass) {
    std::string_view line;
    size_t number = 0;
    while (lines.Next(line, number)) {
      const Outcome o = Record(line, number, pass);
      if (o == Outcome::Stop) return false;
      if (o == Outcome::End) return true;
    }
    return true;
  }

  enum class Outcome { Next, End, Stop };

  Outcome Record(std::string_view line, size_t number, int pass) {
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    if (line.empty()) return Outcome::Next;
    // Also keeps b in bounds: 521 characters are the colon and 520 digits, which make 260 bytes.
    if (line.size() > kMaxRecordChars) return Stop(THexError::RecordLength, number, "line longer than any record");
    if (line[0] != ':') return Stop(THexError::Malformed, number, "not a record (no \":\")");
    const std::string_view digits = line.substr(1);
    if (digits.size() % 2) return Stop(THexError::Malformed, number, "odd number of hexadecimal digits");
    std::array<uint8_t, 260> b{};
    const size_t n = digits.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const int hi = HexDigit(digits[2 * i]), lo = HexDigit(digits[2 * i + 1]);
      if (hi < 0 || lo < 0) return Stop(THexError::NotHex, number, "not a hexadecimal number");
      b[i] = uint8_t(hi * 16 + lo);
    }
    // The shortest record has a count, two address bytes, a type and a checksum; n - 5 below
    // relies on this test.
    if (n < 5) return Stop(THexError::Malformed, number, "record too short");
    const uint8_t count = b[0];
    if (n != size_t(count) + 5)
      return Stop(THexError::RecordLength, number,
                  "record of " + std::to_string(n - 5) + " data bytes says " + std::to_string(count));
    uint8_t sum = 0;
    // The checksum byte is in the sum, so a good record gives 0 modulo 256: for :00000001FF, 01
    // and FF add up to 0x100, kept as 0x00.
    for (size_t i = 0; i < n; ++i) sum = uint8_t(sum + b[i]);
    // A wrong checksum fails the load, but the file is still read (and
    // the image built) to its end.
    if (sum != 0 && pass == 1 && out_.Ok()) Error(THexError::Checksum, number, "checksum error");
    const uint32_t address = uint32_t(b[1]) << 8 | b[2];
    const uint8_t *data = b.data() + 4;

    switch (b[3]) {
    case recData: {
      if (count == 0) return Outcome::Next;
      // 64 bits, so a high extended address cannot wrap past the limit test. Extended 0x10000,
      // address 0x0010 and 16 bytes give at 0x10010 and end 0x10020.
      const uint64_t at = uint64_t(extended_) + address;
      const uint64_t end = at + count;
      if (end > kMaxHexImageSize)
        return Stop(THexError::TooLarge, number,
                    "data at 0x" + Hex(at) + " beyond the largest image (" + std::to_string(kMaxHexImageSize) +
                        " bytes)");
      if (pass == 1) {
        end_ = std::max<uint64_t>(end_, end);
        dataBytes_ += count;
        // Without overlaps there can be no more data than image.
        if (dataBytes_ > kMaxHexImageSize)
          return Stop(THexError::Overlap, number, "more data than the largest image holds");
        return Outcome::Next;
      }
      for (uint32_t k = 0; k < count; ++k) {
        const size_t i = size_t(at + k);
        if (i >= out_.Bytes.size()) continue; // beyond the end record's image
        // written_ is needed because a data byte of 0xFF looks the same as the fill.
        if (written_[i]) return Stop(THexError::Overlap, number, "overlaps earlier data at 0x" + Hex(i));
        written_[i] = true;
        out_.Bytes[i] = data[k];
      }
      return Outcome::Next;
    }
    case recEnd:
      if (pass == 2) return Outcome::End;
      endSeen_ = true;
      return SizeImage(number);
    case recLinear:
      if (count != 2) return Stop(THexError::Malformed, number, "extended address record without 2 bytes");
      // Holds for the data records that follow, until the next such record: bytes 00 01 give
      // 0x00010000.
      extended_ = (uint32_t(data[0]) << 8 | data[1]) << 16;
      return Outcome::Next;
    case recBlockSize: {
      if (count != 2) return Stop(THexError::Malformed, number, "block size record without 2 bytes");
      const uint32_t size = uint32_t(data[0]) << 8 | data[1];
      if (size == 0) return Stop(THexError::BlockSize, number, "block size of 0");
      // May stand before or after the data; the last one ahead of the end record counts, since the
      // image is sized there.
      out_.BlockSize = size;
      return Outcome::Next;
    }
    case recSegment:
      return Stop(THexError::SegmentAddress, number, "segment addressing is not supported");
    default:
      // Start addresses (03, 05) and other records carry no image data.
      return Outcome::Next;
    }
  }

  Outcome SizeImage(size_t number) {
    const uint64_t block = out_.BlockSize;
    // Rounds up to whole blocks: 513 bytes in blocks of 512 give 1024, and no data gives 0. The
    // limit is tested again because rounding can pass it: data ending at 8,388,480 fits, but
    // becomes 8,388,608 in blocks of 512.
    const uint64_t size = (end_ + block - 1) / block * block;
    if (size > kMaxHexImageSize)
      return Stop(THexError::TooLarge, number,
                  "image of " + std::to_string(size) + " bytes in blocks of " + std::to_string(block) +
                      " passes the largest image");
    out_.Bytes.assign(size_t(size), 0xFF);
    written_.assign(size_t(size), false);
    return Outcome::End;
  }

  static std::string Hex(uint64_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    do {
      s.insert(s.begin(), digits[v & 15]);
      v >>= 4;
    } while (v);
    return s;
  }

  void Error(THexError e, size_t line, const std::string &text) {
    out_.Error = e;
    out_.ErrorLine = line;
    out_.ErrorText = line ? "Line " + std::to_string(line) + ": " + text : text;
  }
  Outcome Stop(THexError e, size_t line, const std::string &text) {
    Error(e, line, text);
    return Outcome::Stop;
  }
  void Fail() {
    out_.Bytes.clear();
    written_.clear();
  }

  TIntelHexImage &out_;
  uint32_t extended_ = 0;
  uint64_t end_ = 0;
  uint64_t dataBytes_ = 0;
  bool endSeen_ = false;
  std::vector<bool> written_;
};

} // namespace

uint16_t TIntelHexImage::Sum16() const {
  uint32_t s = 0;
  // Cannot overflow 32 bits for a loaded image: 8,388,480 bytes of 255 add up to 2,139,062,400.
  // The return keeps the low 16 bits, so 512 bytes of 0xFF, 130,560, give 65,024.
  for (uint8_t v : Bytes) s += v;
  return uint16_t(s);
}

TIntelHexImage LoadIntelHexText(std::string_view text) {
  TIntelHexImage out;
  TextLines lines(text);
  HexParser(out).Run(lines);
  return out;
}

TIntelHexImage LoadIntelHexFile(const std::string &path) {
  TIntelHexImage out;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (path.empty() || !fs::exists(path, ec)) {
    out.Error = THexError::Missing;
    out.ErrorText = "File " + path + " Not found";
    return out;
  }
  // Something that exists but is no regular file, such as a directory, takes the -1 that also
  // marks a failed file_size, and is refused as unreadable.
  const uintmax_t size = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : uintmax_t(-1);
  std::ifstream in(path, std::ios::binary);
  if (ec || size == uintmax_t(-1) || !in) {
    out.Error = THexError::Unreadable;
    out.ErrorText = "File " + path + " cannot be read";
    return out;
  }
  if (size > kMaxHexFileSize) {
    out.Error = THexError::Unreadable;
    out.ErrorText = "File " + path + " is " + std::to_string(size) + " bytes, larger than any FPGA image file";
    return out;
  }
  FileLines lines(in);
  HexParser(out).Run(lines);
  // To the line reader a read error looks like the end of the file, so a pass may end normally
  // with the image half filled; the stream's bad flag tells the two apart.
  if (lines.Failed() && out.Ok()) {
    out.Bytes.clear();
    out.Error = THexError::Unreadable;
    out.ErrorText = "File " + path + " cannot be read";
  }
  return out;
}

// Each digit shifts the earlier ones up by four bits and the top ones fall off: "1FF" gives 0xFF.
// An empty text gives 0, not none.
std::optional<uint8_t> HexStrToByte(std::string_view text) {
  uint8_t v = 0;
  for (char c : text) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    v = uint8_t(v * 16 + d);
  }
  return v;
}
