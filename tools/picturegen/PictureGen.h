#pragma once
// Picture files made at test time, in every format the image reader reads:
// blank pictures written by hand where a format's structure is the point
// (PNG, GIF, ICO, ICNS, MNG, TGA, SVG), by the image writer elsewhere; and
// the lies a hostile file tells (a small screen or header over a large
// frame, a container entry that names a small size over a large picture, a
// GIF frame whose codes unpack to far more pixels than it holds, an SVG
// picture whose uses multiply its shapes). Large pictures stay small files:
// blank pixels pack to little.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace picturegen {

// A blank PNG picture: `colour` the PNG colour type (0 grey, 2 RGB, 3
// palette, 4 grey and alpha, 6 RGBA), `depth` (8 or 16) bits a channel.
QByteArray Png(int width, int height, int colour = 0, bool interlaced = false, int depth = 8);
// A blank PNG picture of RGB colour whose picture data inflates to `extra`
// zero bytes past its rows, in one chunk of honest length.
QByteArray PngRunOn(int width, int height, int64_t extra);
// A GIF file whose screen is screenW x screenH, holding one frame of
// frameW x frameH whose codes unpack to `pixels` pixels of colour 0 (the
// frame's own pixels when 0).
QByteArray Gif(int screenW, int screenH, int frameW, int frameH, int64_t pixels = 0);
// An icon file (ICO) of one entry whose directory names declaredSide a side
// (256 written as 0) and which holds the picture (a PNG picture's bytes).
QByteArray Ico(int declaredSide, const QByteArray &picture);
// An icon file of several entries (the side its directory names, the
// picture it holds), in order.
QByteArray Ico(const std::vector<std::pair<int, QByteArray>> &entries);
// An ICNS file of the entries (type, data), in order.
QByteArray Icns(const std::vector<std::pair<QByteArray, QByteArray>> &entries);
// An MNG file whose header says width x height, holding the PNG picture.
QByteArray Mng(int width, int height, const QByteArray &png);
// A TGA picture of the format's second version (the signature at its end),
// 24-bit, uncompressed, blank.
QByteArray Tga(int width, int height);
// An SVG picture stating width x height, of `shapes` circles.
QByteArray Svg(int width, int height, int shapes = 2);
// An SVG picture whose groups each use the one before `fanout` times,
// `levels` deep: fanout to the power levels shapes from a few hundred bytes.
QByteArray SvgUses(int levels, int fanout);
// An XPM picture of `colours` colours (at most 92 to the power
// charsPerPixel), each named by charsPerPixel characters: its pixels in
// runs of one colour after another, or, scattered, each taking its colour
// in no order (the slowest for its decoder to look up).
QByteArray Xpm(int width, int height, int colours, int charsPerPixel, bool scattered = false);
// Bytes packed as a gzip file (an SVGZ picture when they are SVG text).
QByteArray Gzip(const QByteArray &bytes);
// The picture as the image writer writes it in the format (empty when it
// cannot).
QByteArray Written(const QImage &picture, const char *format);

// One file of the table a picture's reader is tested over on every road.
struct TCase {
  std::string File; // its name (any suffix: the content decides)
  QByteArray Bytes;
  QSize Declared;     // the size it declares; invalid when refused
  std::string Reason; // the start of the reason it is refused for, empty when read
};
// Every format the image reader reads, honest (declaring sizes past 1024 a
// side where the format can, so that every use scales them) and lying;
// made once a process.
const std::vector<TCase> &FormatCases();

} // namespace picturegen
