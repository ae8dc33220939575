#pragma once
// What a picture file's content tells before any of it is decoded: its
// format, told by its content alone (one choice, used for its size, its
// reading and the reasons given), and, for the formats whose reader cannot
// be held to the size they declare, what their decoder would really do.
// Only small, bounded walks of a file's own structure: the entries of an
// icon file (ICO, CUR, ICNS), the chunks of a PNG picture by their lengths
// and its picture data inflated (never past the rows its header declares),
// the blocks of a GIF file up to its first frame
// and the lengths its codes unpack to, the XML of an SVG picture, the
// header of an XPM picture. Nothing here decodes a pixel.
//
// Refused before decoding, with the reason: a format whose decoder cannot
// be bounded (MNG: its decoder allocates its own frames, whatever size its
// header says, beyond any limit set for it); a PNG chunk that says it holds
// more bytes than the file has left (its decoder would read and allocate
// what it says), or whose picture data unpacks past the rows its header
// declares (its decoder inflates all of it); a container entry that names a small size and holds a
// larger picture; a GIF frame larger than the screen
// it is drawn on, or whose codes unpack to more pixels than the frame
// holds; an SVG picture that draws pictures of its own, refers to itself,
// nests too deep or unpacks too large.

#include <QByteArray>
#include <QSize>
#include <QString>
#include <cstdint>
#include <string>

struct TPictureProbe {
  // As the image reader names it ("png", "gif", "svg", ...); empty when the
  // content is no picture of a format read here.
  QByteArray Format;
  // Why it is refused before anything of it is decoded; empty: it may be
  // read.
  std::string Refusal;
  // The size the content declares where the image reader does not tell it
  // (an ICNS file's first icon: the size its type names); invalid elsewhere.
  QSize Declared;
  // The pixels its decoder passes over to read it whole, where that may be
  // more than the size it declares (a GIF's first frame: what its codes
  // unpack to); -1: its declared size.
  int64_t PassedPixels = -1;
  // Its reader decodes straight at a smaller size asked for, holding no
  // more than that (a PNG picture of 8-bit colour channels, not
  // interlaced, which the reader reads a row at a time into the smaller
  // picture; a vector picture, drawn at the size asked).
  bool ScaledRead = false;
  // The bytes a pixel takes as its decoder gives it, at most (a PNG picture
  // of 16-bit channels: 8).
  int PixelBytes = 4;
  // A vector picture: decoded at the size it is drawn at, its work the
  // shapes it draws, each counted as covering the part of the picture its
  // box takes (a shape drawn untransformed whose box its attributes, path
  // data or text tell) or the whole picture (the most one can):
  // kSvgShapesPerPass whole covers the work of one pass.
  bool Vector = false;
  int64_t Shapes = 0;
  // Their covers added, in kWholeCover parts of the picture.
  int64_t Cover = 0;
  // An SVG picture's text (unpacked when it came packed), read from here
  // rather than from the file.
  QByteArray Text;
  // The pictures the file holds that are read here: an icon file's icons
  // (ICO, CUR), one of any other.
  int Images = 1;
  // The work of decoding one of its pixels (TPictureBudget::Work): its
  // format's (PictureWorkPerPixel), or what its header tells where that
  // differs from picture to picture (an XPM picture's characters a pixel
  // and colours; the most, where its header cannot be read).
  int64_t WorkPerPixel = 0;
  // The work its decoder does once, whatever its size (an XPM picture's
  // table of colours).
  int64_t TableWork = 0;
};

// The probe of a file (an empty format, no refusal, when it cannot be
// opened or is no picture of a format read here), for reading its picture
// numbered `image` (an icon file's later icons; any other file holds one).
TPictureProbe ProbePictureFile(const QString &path, int image = 0);

// A picture's size as the reasons give it ("4096 x 4096").
std::string PictureSizeText(int64_t width, int64_t height);

// The work of decoding one pixel once in a format, in passes of the JPEG
// decoder's scans (the unit of TPictureBudget::Work): the image reader's
// decoders take from one to a few dozen times a scan's time a pixel. An
// XPM picture's is what its header declares (TPictureProbe::WorkPerPixel);
// the format's alone is the most any of them is charged.
int64_t PictureWorkPerPixel(const QByteArray &format);

// An XPM picture's charges, by what its header declares: the work of each
// pixel, which grows with the characters that name its colour and far more
// with the colours it looks them up among (its decoder finds each pixel's
// in a search tree of them, and pixels of many colours in no particular
// order miss the memory caches at every step), and the work of each colour
// of its table, read once.
int64_t XpmWorkPerPixel(int64_t charsPerPixel, int64_t colours);
constexpr int64_t kXpmWorkPerColour = 160;
// What an XPM header may declare to be read: the image reader's own bounds.
constexpr int64_t kMaxXpmCharsPerPixel = 15;
constexpr int64_t kMaxXpmColours = int64_t(1) << 24;

// What an SVG picture's drawing may take: the shapes it draws, uses
// counted as drawn, whole; a picture drawing more is refused before it is
// drawn.
constexpr int64_t kMaxSvgShapes = 100000;
// The most bytes of SVG text read (a packed one as it unpacks).
constexpr int64_t kMaxSvgBytes = int64_t(4) << 20;
// The deepest its elements may nest.
constexpr int kMaxSvgDepth = 256;
// Shapes drawn over a whole picture for the work of one pass of a scan.
constexpr int64_t kSvgShapesPerPass = 4;
// A shape's cover of the whole picture, and the least any shape is charged
// (what setting up its drawing takes).
constexpr int64_t kWholeCover = 4096;
constexpr int64_t kLeastCover = 16;
