#pragma once
// Picture files that say one size and hold another: an icon file whose
// directory declares a small icon over a large PNG picture. The PNG is grey
// and blank, so a picture of 4096 x 4096 is some 70 KB on disk.

#include <QByteArray>
#include <QtEndian>
#include <array>
#include <cstdint>

namespace testing_support {

inline uint32_t PngCrc(const QByteArray &bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (const char b : bytes) c = table[(c ^ uint8_t(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

inline void PutBig32(QByteArray &out, uint32_t v) {
  char b[4];
  qToBigEndian(v, b);
  out.append(b, 4);
}

inline void PutLittle(QByteArray &out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}

// A blank 8-bit grey PNG picture of width x height.
inline QByteArray BlankGreyPng(int width, int height) {
  const auto chunk = [](QByteArray &out, const char *type, const QByteArray &data) {
    PutBig32(out, uint32_t(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    out += typed;
    PutBig32(out, PngCrc(typed));
  };
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  PutBig32(header, uint32_t(width));
  PutBig32(header, uint32_t(height));
  header.append("\x08\x00\x00\x00\x00", 5); // 8 bits, grey, deflate, no filter, no interlace
  chunk(png, "IHDR", header);
  // Each row: its filter byte and its pixels, all nought.
  chunk(png, "IDAT", qCompress(QByteArray(qsizetype(height) * (width + 1), '\0'), 1).mid(4));
  chunk(png, "IEND", {});
  return png;
}

// An icon file of one entry whose directory declares declaredSide a side
// (256 is written as 0, as icon files do) and whose picture is a PNG of
// width x height.
inline QByteArray LyingIcon(int declaredSide, int width, int height) {
  const QByteArray png = BlankGreyPng(width, height);
  QByteArray ico;
  PutLittle(ico, 0, 2); // reserved
  PutLittle(ico, 1, 2); // an icon
  PutLittle(ico, 1, 2); // one entry
  const uint32_t side = declaredSide >= 256 ? 0 : uint32_t(declaredSide);
  PutLittle(ico, side, 1);
  PutLittle(ico, side, 1);
  PutLittle(ico, 0, 1);  // colours
  PutLittle(ico, 0, 1);  // reserved
  PutLittle(ico, 1, 2);  // planes
  PutLittle(ico, 32, 2); // bits a pixel
  PutLittle(ico, uint32_t(png.size()), 4);
  PutLittle(ico, 22, 4); // where the picture starts: after the directory
  return ico + png;
}

} // namespace testing_support
