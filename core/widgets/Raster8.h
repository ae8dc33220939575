#pragma once
// The 8-bit raster layer that every palette picture is drawn with.
//
// Qt cannot paint into 8-bit palette pictures, so the plotters draw through
// this small layer of our own: lines, rectangles, ellipses and arcs,
// polygons and text stamped from a scratch image. Every operation writes
// whole pixels (no antialiasing) in one of three modes:
//   Copy    pixel = colour
//   Or      pixel = pixel | colour
//   AndNot  pixel = pixel & ~colour
// and each operation touches the same pixels whatever the mode and whatever
// the pixels hold. So drawing a shape in Or mode with a bit mask and drawing
// it again in AndNot mode with the same mask gives back the original pixels
// exactly, as long as that bit plane was clear where the shape lies.
//
// Row order and pixel rules live here and nowhere else: a picture is stored
// bottom-up (the first row in memory is the bottom row of the picture), each
// row padded to a multiple of 4 bytes, and coordinates count y from the top.
// Rectangles, ellipse boxes and clip rectangles take right and bottom as the
// first column and row outside, as the plotters' canvas always did.

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <span>

enum class TRasterMode : uint8_t { Copy, Or, AndNot };

// Bytes per row of an 8-bit picture of this width.
constexpr int ScanlineBytesOf(int width) { return width <= 0 ? 0 : (width + 3) & ~3; }
// Offset of row y (counted from the top) from the first pixel byte.
constexpr ptrdiff_t RowOffsetOf(int y, int height, int scanlineBytes) {
  return ptrdiff_t(height - 1 - y) * scanlineBytes;
}

class TRaster8 {
public:
  TRaster8() = default;
  TRaster8(uint8_t *bits, int width, int height, int scanlineBytes) { Attach(bits, width, height, scanlineBytes); }
  virtual ~TRaster8() = default;

  // Points the raster at a picture's pixel memory (bottom row first); the
  // clip rectangle becomes the whole picture.
  void Attach(uint8_t *bits, int width, int height, int scanlineBytes);

  uint8_t *Bits() const { return bits_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int ScanlineBytes() const { return scanlineBytes_; }
  // Row y (from the top), or nullptr outside the picture.
  uint8_t *ScanLine(int y) const;
  // Pixel byte at (x, y), or nullptr outside the picture.
  uint8_t *PixelAddr(int x, int y) const;
  // Pixel value; 0 outside the picture.
  uint8_t Pixel(int x, int y) const;

  // Drawing state: the pen draws lines and outlines, a solid brush fills
  // shapes and text backgrounds.
  uint8_t PenColor = 0;
  uint8_t BrushColor = 0;
  bool BrushSolid = false;
  TRasterMode Mode = TRasterMode::Copy;
  QFont Font;

  // Drawing is limited to this rectangle (and always to the picture).
  void SetClipRect(const QRect &rect);
  QRect ClipRect() const { return clip_; }

  // Every byte of the picture, padding included, set to index (no mode).
  void Clear(uint8_t index);
  void SetPixel(int x, int y);
  // A line with both end points.
  void Line(int x0, int y0, int x1, int y1);
  // Pen position and lines that stop one pixel short of their end, so that
  // joined segments touch each joint once.
  void MoveTo(int x, int y) { penPos_ = QPoint(x, y); }
  void LineTo(int x, int y);
  QPoint PenPos() const { return penPos_; }
  // Lines through the points, every point drawn.
  void Polyline(std::span<const QPoint> points);
  // Closed polygon: interior filled with the brush (even-odd rule, pixel
  // centres), then the outline with the pen.
  void Polygon(std::span<const QPoint> points);
  // [left, right) x [top, bottom): brush inside, pen outline.
  void Rectangle(int left, int top, int right, int bottom);
  void FillRect(const QRect &rect);  // brush colour, whatever the brush style
  void FrameRect(const QRect &rect); // pen colour, one-pixel outline
  // Ellipse inscribed in [left, right) x [top, bottom): brush inside, pen
  // outline (8-connected, each row's outline reaching its neighbours').
  void Ellipse(int left, int top, int right, int bottom);
  // The part of that ellipse's outline from the ray through (x3, y3)
  // counter-clockwise to the ray through (x4, y4); the whole outline when
  // both rays are the same.
  void Arc(int left, int top, int right, int bottom, int x3, int y3, int x4, int y4);
  // Text with its top-left corner at (x, y): a solid brush fills the text
  // box first, then the glyph pixels get the pen colour. The text is drawn
  // without antialiasing into a scratch image and stamped from there.
  void TextOut(int x, int y, const QString &text);
  QSize TextExtent(const QString &text) const;

  // Applies the mode with colour to pixels x0..x1 of row y (clipped).
  void HSpan(int x0, int x1, int y, uint8_t color);

private:
  template <TRasterMode M> void LineT(int x0, int y0, int x1, int y1, bool includeLast, uint8_t color);
  void LineImpl(int x0, int y0, int x1, int y1, bool includeLast);
  void EllipseImpl(int left, int top, int right, int bottom, bool fill, bool outline, bool arc, double startAngle,
                   double sweep);

  uint8_t *bits_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int scanlineBytes_ = 0;
  QRect clip_;
  QPoint penPos_;
  QImage scratch_;
};
