/*
 * Builds whole picture files in memory, as byte arrays, and lists them in a table of cases with
 * either the size or the refusal text that goes with each. PNG, GIF, TGA and the container formats
 * are put together byte by byte; the other raster formats go through Qt's image writer, and SVG
 * and XPM are written as text. PNG rows pass through one zlib stream into chunks, and finished
 * PNGs then serve as the contents of icons and MNGs. Sizes in headers are set apart from the data
 * they describe, so a file can be consistent or contradict itself. The table is built once, on
 * first use.
 */
#include "tools/picturegen/PictureGen.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>
#include <algorithm>
#include <vector>
#include <zlib.h>

namespace picturegen {
namespace {

void PutBig32(QByteArray &out, uint32_t v) {
  char b[4];
  qToBigEndian(v, b);
  out.append(b, 4);
}

// Writes the low bytes of v first, so 300 in two bytes gives 2C 01. Higher bits are dropped
// without notice, and a v of 0 serves to write a run of zero bytes, as the TGA header does with
// five.
void PutLittle(QByteArray &out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}

// A PNG (or MNG) chunk: its length, type, data and check.
void Chunk(QByteArray &out, const char *type, const QByteArray &data) {
  // The length counts the data alone, while the check covers type and data together; readers
  // reject a chunk whose check leaves out the type.
  PutBig32(out, uint32_t(data.size()));
  const QByteArray typed = QByteArray(type, 4) + data;
  out += typed;
  PutBig32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))));
}

// Gives the stream `size` bytes from `bytes` (with `finish`, the last ones:
// the stream is ended), appending what it puts out to `out`.
void Deflate(z_stream &z, const char *bytes, size_t size, QByteArray &out, bool finish) {
  // Output is drained through this buffer as often as it fills. Without `finish` the loop ends
  // once the input is taken, and zlib may still hold output back, so a stream is complete only
  // after a call with `finish`. Until then the same z_stream must be passed on from call to call.
  char buffer[65536];
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes));
  z.avail_in = uInt(size);
  int status;
  do {
    z.next_out = reinterpret_cast<Bytef *>(buffer);
    z.avail_out = sizeof buffer;
    status = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
    out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
  } while (finish ? status != Z_STREAM_END : z.avail_in > 0);
}

// Deflates `rows` rows of `rowBytes` zero bytes, each after its filter byte
// (0), as a zlib stream, a row at a time.
void DeflateBlankRows(z_stream &z, int64_t rows, int64_t rowBytes, QByteArray &out, bool last) {
  // One row buffer serves for all rows, as each is the filter byte and blank pixels. Memory for
  // the raw pixels therefore stays at one row however tall the picture is.
  const QByteArray row(qsizetype(rowBytes + 1), '\0');
  for (int64_t r = 0; r < rows; ++r) Deflate(z, row.constData(), size_t(row.size()), out, false);
  // Ends the stream even when `rows` is 0, which matters when the last interlace pass is empty.
  // With `last` false the stream stays open for more data.
  if (last) Deflate(z, nullptr, 0, out, true);
}

// Red follows x, green y and blue their sum, each wrapping at 256: pixel (300, 10) is (44, 10,
// 54). It is drawn as 32-bit pixels first because the loop writes whole QRgb values, then
// converted.
QImage Pattern(int width, int height, QImage::Format format) {
  QImage p(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto *row = reinterpret_cast<QRgb *>(p.scanLine(y));
    for (int x = 0; x < width; ++x) row[x] = qRgb(x % 256, y % 256, (x + y) % 256);
  }
  return p.convertToFormat(format);
}

} // namespace

QByteArray Png(int width, int height, int colour, bool interlaced, int depth) {
  // This is bytes a pixel rather than channels: colour type 2 at depth 8 gives 3, type 6 at depth
  // 16 gives 4 * 16 / 8 = 8. The division needs depths of whole bytes, 8 or 16.
  const int channels = (colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1) * depth / 8;
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  PutBig32(header, uint32_t(width));
  PutBig32(header, uint32_t(height));
  // After the size come bit depth, colour type, compression 0, filter method 0 and the interlace
  // flag, 13 bytes in all.
  header.append(char(depth)).append(char(colour)).append('\0').append('\0').append(char(interlaced ? 1 : 0));
  Chunk(png, "IHDR", header);
  // An indexed picture must have its palette before the picture data. One entry is enough, since
  // the pixels are all index 0.
  if (colour == 3) Chunk(png, "PLTE", QByteArray("\x20\x40\x60", 3));
  z_stream z{};
  deflateInit(&z, 1);
  QByteArray data;
  if (!interlaced) {
    DeflateBlankRows(z, height, int64_t(width) * channels, data, true);
  } else {
    // Adam7: seven passes over a sparser grid each.
    static const int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    // Each row of kPasses is x start, y start, x step, y step. All seven passes go into the same
    // zlib stream, and only the last ends it.
    for (int p = 0; p < 7; ++p) {
      const int x0 = kPasses[p][0], y0 = kPasses[p][1], dx = kPasses[p][2], dy = kPasses[p][3];
      // Rounds up, so a partly covered step still counts: 1500 pixels wide in the first pass give
      // (1500 + 7) / 8 = 188 columns.
      const int64_t w = width > x0 ? (width - x0 + dx - 1) / dx : 0;
      const int64_t h = height > y0 ? (height - y0 + dy - 1) / dy : 0;
      // A pass without columns has no rows either, not even their filter bytes. At width 1 the
      // second pass, which starts at x = 4, adds nothing.
      DeflateBlankRows(z, w > 0 ? h : 0, w * channels, data, p == 6);
    }
  }
  deflateEnd(&z);
  Chunk(png, "IDAT", data);
  Chunk(png, "IEND", {});
  return png;
}

// Makes an 8-bit RGB PNG whose header, chunk lengths and checks are all correct, but whose zlib
// stream goes on for `extra` zero bytes after the last row.
QByteArray PngRunOn(int width, int height, int64_t extra) {
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  PutBig32(header, uint32_t(width));
  PutBig32(header, uint32_t(height));
  header.append(char(8)).append(char(2)).append('\0').append('\0').append('\0');
  Chunk(png, "IHDR", header);
  z_stream z{};
  deflateInit(&z, 9);
  QByteArray data;
  // The stream is left open here, so the extra zeros continue it rather than start a second one;
  // the Deflate call after the loop ends it.
  DeflateBlankRows(z, height, int64_t(width) * 3, data, false);
  const QByteArray zeros(1 << 20, '\0');
  // Feeds the zeros in pieces of up to 1 MB: 64 MB takes 64 turns, and an `extra` of 0 takes none,
  // leaving an ordinary picture.
  for (int64_t left = extra; left > 0; left -= zeros.size())
    Deflate(z, zeros.constData(), size_t(std::min<int64_t>(left, zeros.size())), data, false);
  Deflate(z, nullptr, 0, data, true);
  deflateEnd(&z);
  Chunk(png, "IDAT", data);
  Chunk(png, "IEND", {});
  return png;
}

// Screen, frame and pixel count are independent, so the frame may exceed the screen and the codes
// may run past the frame. A `pixels` of 0 or less means exactly the frame's own number.
QByteArray Gif(int screenW, int screenH, int frameW, int frameH, int64_t pixels) {
  if (pixels <= 0) pixels = int64_t(frameW) * frameH;
  QByteArray gif("GIF89a");
  PutLittle(gif, uint32_t(screenW), 2);
  PutLittle(gif, uint32_t(screenH), 2);
  gif.append(char(0x80)).append('\0').append('\0'); // a colour table of two
  gif.append(QByteArray("\0\0\0\xFF\xFF\xFF", 6));
  gif.append(',');
  PutLittle(gif, 0, 2);
  PutLittle(gif, 0, 2);
  PutLittle(gif, uint32_t(frameW), 2);
  PutLittle(gif, uint32_t(frameH), 2);
  gif.append('\0');
  // Codes for a run of colour 0: each new code the string before it and
  // one more pixel, so the table's codes are runs of 2 to 4091 pixels; once
  // it is full, the longest again and again.
  constexpr int kMinSize = 2, kClear = 1 << kMinSize, kEnd = kClear + 1;
  QByteArray data;
  uint32_t bits = 0;
  // Codes 0 to 3 are colours, 4 clears and 5 ends, so the first free code is 6 and codes start 3
  // bits wide. `next` mirrors the table a decoder builds as it reads.
  int held = 0, size = kMinSize + 1, next = kEnd + 1;
  // Packs codes from the lowest bit up. At most 7 bits wait between calls and a code has at most
  // 12, so the 32-bit store cannot overflow.
  const auto put = [&](int code) {
    bits |= uint32_t(code) << held;
    held += size;
    while (held >= 8) {
      data.append(char(bits & 0xFF));
      bits >>= 8;
      held -= 8;
    }
  };
  put(kClear);
  int64_t written = 0;
  int prevLength = 0;
  while (written < pixels) {
    const int64_t left = pixels - written;
    int length;
    if (prevLength == 0)
      length = 1;
    else if (next < 4096)
      length = int(std::min<int64_t>(prevLength + 1, left));
    else
      length = int(std::min<int64_t>(4095 - kEnd + 1, left));
    // A run of n pixels, n from 2, has code n + 4: two pixels are code 6, 4091 are code 4095. For
    // 16 x 16 pixels the runs go 1, 2, ... 22, which makes 253, and a last run of 3, code 7,
    // completes the 256.
    put(length == 1 ? 0 : kEnd + length - 1);
    written += length;
    // A decoder adds no entry for the first code after a clear, then one for each code until the
    // table is full. The width must grow exactly when the decoder's does: after codes 6 and 7,
    // `next` is 8 and the following code takes 4 bits. It stops at 12 bits.
    if (prevLength > 0 && next < 4096) {
      ++next;
      if (next == (1 << size) && size < 12) ++size;
    }
    prevLength = length;
  }
  put(kEnd);
  if (held > 0) data.append(char(bits & 0xFF));
  gif.append(char(kMinSize));
  // GIF data goes in blocks of at most 255 bytes, each led by its length; the zero length appended
  // after the loop ends them.
  for (qsizetype at = 0; at < data.size(); at += 255) {
    const QByteArray block = data.mid(at, 255);
    gif.append(char(block.size())).append(block);
  }
  gif.append('\0').append(';');
  return gif;
}

QByteArray Ico(int declaredSide, const QByteArray &picture) { return Ico({{declaredSide, picture}}); }

QByteArray Ico(const std::vector<std::pair<int, QByteArray>> &entries) {
  QByteArray ico;
  PutLittle(ico, 0, 2); // reserved
  PutLittle(ico, 1, 2); // an icon
  PutLittle(ico, uint32_t(entries.size()), 2);
  // Offsets count from the start of the file: with two entries the first picture is at 6 + 32 =
  // 38, and if it takes 100 bytes the second is at 138.
  uint32_t at = uint32_t(6 + 16 * entries.size()); // the pictures follow the directory
  QByteArray pictures;
  for (const auto &[declaredSide, picture] : entries) {
    // The directory has one byte for a side, where 0 stands for 256. The side is what the caller
    // declares and is not compared with the picture.
    const uint32_t side = declaredSide >= 256 ? 0 : uint32_t(declaredSide);
    PutLittle(ico, side, 1);
    PutLittle(ico, side, 1);
    PutLittle(ico, 0, 1);  // colours
    PutLittle(ico, 0, 1);  // reserved
    PutLittle(ico, 1, 2);  // planes
    PutLittle(ico, 32, 2); // bits a pixel
    PutLittle(ico, uint32_t(picture.size()), 4);
    PutLittle(ico, at, 4);
    at += uint32_t(picture.size());
    pictures += picture;
  }
  return ico + pictures;
}

QByteArray Icns(const std::vector<std::pair<QByteArray, QByteArray>> &entries) {
  QByteArray body;
  for (const auto &[type, data] : entries) {
    body += type.left(4);
    // Lengths here include their own 8 bytes of type and length: a picture of 100 bytes gives an
    // entry of 108, and a file holding only that entry says 116.
    PutBig32(body, uint32_t(8 + data.size()));
    body += data;
  }
  QByteArray icns("icns");
  PutBig32(icns, uint32_t(8 + body.size()));
  return icns + body;
}

QByteArray Mng(int width, int height, const QByteArray &png) {
  QByteArray mng("\x8AMNG\r\n\x1a\n", 8);
  QByteArray header;
  for (const uint32_t v : {uint32_t(width), uint32_t(height), 1u, 0u, 0u, 0u, 1u}) PutBig32(header, v);
  Chunk(mng, "MHDR", header);
  // The signature takes 8 bytes and the empty IEND chunk 12 (length, type and check). The header's
  // size comes from the arguments, so it may differ from that of the embedded picture.
  mng += png.mid(8, png.size() - 8 - 12); // the picture's chunks, less its signature and end
  Chunk(mng, "MEND", {});
  return mng;
}

// The header takes 18 bytes, with width at bytes 12 and 13 and height at 14 and 15;
// MakeFormatCases patches these and the type at byte 2, so the layout must stay. The footer adds
// 26 bytes after the pixels.
QByteArray Tga(int width, int height) {
  QByteArray tga;
  PutLittle(tga, 0, 1); // no identifier
  PutLittle(tga, 0, 1); // no colour map
  PutLittle(tga, 2, 1); // true colour, uncompressed
  PutLittle(tga, 0, 5); // colour map
  PutLittle(tga, 0, 2); // x origin
  PutLittle(tga, 0, 2); // y origin
  PutLittle(tga, uint32_t(width), 2);
  PutLittle(tga, uint32_t(height), 2);
  PutLittle(tga, 24, 1); // bits a pixel
  PutLittle(tga, 0x20, 1); // top row first
  tga += QByteArray(qsizetype(width) * height * 3, '\x40');
  PutLittle(tga, 0, 4); // no extension area
  PutLittle(tga, 0, 4); // no developer area
  tga += QByteArray("TRUEVISION-XFILE.\0", 18);
  return tga;
}

QByteArray Svg(int width, int height, int shapes) {
  QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + QByteArray::number(width) + "\" height=\"" +
                   QByteArray::number(height) + "\" viewBox=\"0 0 100 100\"><rect width=\"100\" height=\"100\" " +
                   "fill=\"#336\"/>";
  // Starts at 1 because the background rectangle counts as the first shape: 20 shapes are the
  // rectangle and 19 circles. Centres stay within 10 to 89, so a circle of radius 8 never leaves
  // the 100 x 100 view.
  for (int i = 1; i < shapes; ++i)
    svg += "<circle cx=\"" + QByteArray::number(10 + i % 80) + "\" cy=\"" + QByteArray::number(10 + (i * 7) % 80) +
           "\" r=\"8\" fill=\"#c33\"/>";
  return svg + "</svg>";
}

// Each group uses the one below it `fanout` times, so what is drawn multiplies while the text only
// adds up. With 4 levels of 40 the text has 160 uses, yet the top group alone draws 40 * 40 * 40 *
// 40 = 2560000 circles.
QByteArray SvgUses(int levels, int fanout) {
  QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                   "width=\"256\" height=\"256\"><circle id=\"a0\" cx=\"5\" cy=\"5\" r=\"3\" fill=\"red\"/>";
  for (int i = 1; i <= levels; ++i) {
    svg += "<g id=\"a" + QByteArray::number(i) + "\">";
    for (int n = 0; n < fanout; ++n) svg += "<use xlink:href=\"#a" + QByteArray::number(i - 1) + "\"/>";
    svg += "</g>";
  }
  return svg + "</svg>";
}

QByteArray Xpm(int width, int height, int colours, int charsPerPixel, bool scattered) {
  // Every printable character but the quote and the backslash.
  QByteArray chars;
  for (char c = '!'; c <= '~'; ++c)
    if (c != '"' && c != '\\') chars += c;
  // 92 characters are left, the digits in which colour names are written.
  const int64_t base = chars.size();
  std::vector<QByteArray> names(size_t(std::max(colours, 1)));
  QByteArray out = "/* XPM */\nstatic char *picture[] = {\n\"" + QByteArray::number(width) + " " +
                   QByteArray::number(height) + " " + QByteArray::number(colours) + " " +
                   QByteArray::number(charsPerPixel) + "\",\n";
  for (int i = 0; i < colours; ++i) {
    // The name is the colour's number in base 92, padded on the left with '!', the digit 0: with
    // two characters, colour 93 is 1 * 92 + 1, so "##". Names are distinct only up to 92 colours
    // for one character, 8464 for two.
    QByteArray name(charsPerPixel, chars[0]);
    for (int64_t v = i, at = charsPerPixel - 1; v > 0 && at >= 0; v /= base, --at)
      name[qsizetype(at)] = chars[qsizetype(v % base)];
    names[size_t(i)] = name;
    // An odd multiple is a different colour for each of 2^24.
    out += "\"" + name + " c #" + QByteArray::number(0x1000000 + (uint32_t(i) * 2654435761u & 0xFFFFFF), 16).mid(1) +
           "\",\n";
  }
  const int64_t pixels = int64_t(width) * height;
  // Unscattered, the colours come in equal runs, and the last takes the remainder: 10 pixels in 3
  // colours make runs of 3, 3 and 4. With fewer pixels than colours each run is one pixel and the
  // later colours go unused.
  const int64_t run = std::max<int64_t>(1, pixels / std::max(colours, 1));
  out.reserve(out.size() + qsizetype(pixels * charsPerPixel + int64_t(height) * 4));
  for (int y = 0; y < height; ++y) {
    out += '"';
    for (int x = 0; x < width; ++x) {
      // The choice of colour depends only on the pixel's place, so even a scattered picture comes
      // out the same at every run.
      uint64_t n = uint64_t(y) * uint64_t(width) + uint64_t(x);
      if (scattered) {
        // Mixed (as splitmix64 does): no pattern a decoder could follow.
        n = (n ^ (n >> 30)) * 0xBF58476D1CE4E5B9ull;
        n = (n ^ (n >> 27)) * 0x94D049BB133111EBull;
        n ^= n >> 31;
      }
      const uint64_t colour = scattered ? n % uint64_t(colours) : std::min<uint64_t>(n / run, colours - 1);
      out += names[colour];
    }
    out += y + 1 < height ? "\",\n" : "\"};\n";
  }
  return out;
}

QByteArray Gzip(const QByteArray &bytes) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own, as
  // an .svgz file needs.
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  QByteArray out;
  Deflate(z, bytes.constData(), size_t(bytes.size()), out, true);
  deflateEnd(&z);
  return out;
}

// Gives an empty array when Qt cannot write the format, for instance because its plugin is not
// installed; no error is reported here.
QByteArray Written(const QImage &picture, const char *format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  return writer.write(picture) ? bytes : QByteArray();
}

namespace {

// An honest case has its picture's size and an empty text; a refused one has an empty size and the
// reason, in places only a part of the sentence. Numbers in those texts follow from the arguments
// used here, so they must change together: 16 rows of 1 + 16 * 3 bytes are 784, and 64 rows of 1 +
// 64 * 3 are 12352.
std::vector<TCase> MakeFormatCases() {
  const QSize usual(1100, 300);
  const QImage colour = Pattern(usual.width(), usual.height(), QImage::Format_RGB32);
  const QImage mono = colour.convertToFormat(QImage::Format_Mono);
  const QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
  const QImage small = Pattern(64, 64, QImage::Format_ARGB32);
  QByteArray imaged = Svg(300, 300);
  imaged.insert(imaged.indexOf("</svg>"), "<image width=\"10\" height=\"10\" href=\"big.png\"/>");
  // Puts 5 MB of spaces, 5242880 bytes, between the tags: more than the 4194304 named in the
  // refusal, though they pack to very little.
  const QByteArray wide = Svg(300, 300).replace("<rect", QByteArray(qsizetype(5) << 20, ' ') + "<rect");
  // A text chunk after the picture that says it holds 1.5 GB.
  QByteArray chunked = Png(16, 16);
  // Takes off the 12 bytes of IEND so that the new chunk follows the picture data. It is written
  // by hand because Chunk would give its true length.
  chunked.chop(12);
  PutBig32(chunked, 1560281125u);
  // The literal is in two parts because "\0" directly followed by 2026 would be read as the octal
  // escape \020.
  chunked += QByteArray("tEXtdate:create\0" "2026", 20);
  // TGA headers that declare 4104 x 776 pixels over the bytes of 16 x 16:
  // uncompressed, and run length coded (type 10).
  QByteArray shortTga = Tga(16, 16);
  // Low byte first: 0x1008 is 4104 and 0x0308 is 776. At 3 bytes a pixel that asks for 9554112
  // bytes, where 16 * 16 * 3 = 768 are there.
  shortTga[12] = char(0x08), shortTga[13] = char(0x10), shortTga[14] = char(0x08), shortTga[15] = char(0x03);
  QByteArray shortRle = shortTga;
  // A run packet is 4 bytes for up to 128 pixels, so even at its shortest this size needs 24881
  // packets, 99524 bytes.
  shortRle[2] = 10;
  QByteArray rle = Tga(16, 16);
  rle[2] = 10;
  // Picture data that inflates to 64 MB past the rows of 16 x 16 pixels
  // (64 KB of it, far more than its rows pack to), and to 16 MB past those
  // of 64 x 64 (from less than the rows' bytes).
  const QByteArray runOn = PngRunOn(16, 16, int64_t(64) << 20);
  const QByteArray inflates = PngRunOn(64, 64, int64_t(16) << 20);
  return {
      // Honest pictures of every format.
      {"rgb.png", Png(2400, 600, 2), {2400, 600}, ""},
      {"grey.png", Png(1500, 400, 0, true), {1500, 400}, ""},
      {"photo.jpg", Written(colour, "jpeg"), usual, ""},
      {"plain.bmp", Written(colour, "bmp"), usual, ""},
      {"frames.gif", Gif(1100, 300, 1100, 300), usual, ""},
      {"scan.tif", Written(colour, "tiff"), usual, ""},
      {"photo.webp", Written(colour, "webp"), usual, ""},
      {"icon.ico", Ico(256, Png(256, 256, 6)), {256, 256}, ""},
      {"pointer.cur", Written(small, "cur"), {64, 64}, ""},
      {"mac.icns", Icns({{"ic10", Png(1024, 1024, 6)}}), {1024, 1024}, ""},
      {"plain.tga", Tga(1100, 300), usual, ""},
      {"plain.pbm", Written(mono, "pbm"), usual, ""},
      {"plain.pgm", Written(grey, "pgm"), usual, ""},
      {"plain.ppm", Written(colour, "ppm"), usual, ""},
      {"plain.xbm", Written(mono, "xbm"), usual, ""},
      {"plain.xpm", Written(mono.convertToFormat(QImage::Format_Indexed8), "xpm"), usual, ""},
      {"plain.wbmp", Written(mono, "wbmp"), usual, ""},
      {"drawing.svg", Svg(2000, 500, 20), {2000, 500}, ""},
      {"drawing.svgz", Gzip(Svg(1500, 1500, 20)), {1500, 1500}, ""},
      // Lying and hostile ones.
      {"screen.gif",
       Gif(16, 16, 16384, 16384),
       {},
       "its first frame of 16384 x 16384 pixels is larger than the 16 x 16 screen it declares"},
      {"codes.gif",
       Gif(16, 16, 16, 16, int64_t(16384) * 16384),
       {},
       "its first frame's data unpacks to more than the 256 pixels of its 16 x 16 frame"},
      {"header.mng", Mng(16, 16, Png(4096, 4096)), {}, "MNG pictures are not read"},
      {"honest.mng", Mng(64, 64, Png(64, 64)), {}, "MNG pictures are not read"},
      {"entry.icns",
       Icns({{"ic08", Png(4096, 4096)}}),
       {},
       "its entry 'ic08' names 256 x 256 pixels and holds a picture of 4096 x 4096"},
      {"entry.ico",
       Ico(256, Png(4096, 4096)),
       {},
       "its first icon names 256 x 256 pixels and holds a picture of 4096 x 4096"},
      {"uses.svg", SvgUses(4, 40), {}, "it draws more than the 100000 shapes a vector picture may"},
      {"packed.svgz", Gzip(wide), {}, "it unpacks to more than the 4194304 bytes of SVG text read"},
      {"imaged.svg", imaged, {}, "it draws a picture of its own (an image element)"},
      {"chunk.png", chunked, {}, "its 'tEXt' chunk says it holds 1560281125 bytes, more than the "},
      {"runon.png", runOn, {}, "its picture data holds more than the 5394 bytes its rows of 784 bytes may take"},
      {"inflates.png", inflates, {}, "its picture data unpacks to more than the 12352 bytes its rows take"},
      {"runon.ico",
       Ico(64, inflates),
       {},
       "its first icon's picture is refused: its picture data unpacks to more than the 12352 bytes its rows take"},
      {"runon.icns",
       Icns({{"icp4", runOn}}),
       {},
       "its entry 'icp4' is refused: its picture data holds more than the 5394 bytes its rows of 784 bytes"},
      {"short.tga", shortTga, {}, "its 4104 x 776 pixels take at least 9554112 bytes, more than the 768 it holds"},
      {"rle.tga", rle, {}, "it is a run-length coded TGA picture, which the image reader does not read"},
      {"short-rle.tga", shortRle, {}, "its 4104 x 776 pixels take at least 99524 bytes, more than the 768 it holds"},
  };
}

} // namespace

const std::vector<TCase> &FormatCases() {
  // Built at the first call and kept until the program ends, so later calls get the same cases and
  // references to them stay valid.
  static const std::vector<TCase> cases = MakeFormatCases();
  return cases;
}

} // namespace picturegen
