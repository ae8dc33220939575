#pragma once
// The 8-bit palette picture that every plotter draws into.
//
// Each pixel byte is an index into a 256-entry palette, so a change of colour
// scheme recolours a whole picture without touching a pixel. TV4Bitmap holds
// the pixel bytes in the stored row order (bottom row first, rows padded to
// 4 bytes; see core/widgets/Raster8.h), draws through its canvas, and shows itself
// through a QImage::Format_Indexed8 view whose colour table is the palette.

#include "core/base/MethodList.h"
#include "core/widgets/Raster8.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <array>
#include <cstdint>
#include <memory>

// A palette entry: red, green, blue, flags. Entries the system builds carry
// flags 5 (reserved and no-collapse: the palette may be changed in place).
struct TPaletteEntry {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  uint8_t Flags = 0;
  bool operator==(const TPaletteEntry &) const = default;
};
constexpr uint8_t PaletteEntryFlags = 5;
using TLogPalette = std::array<TPaletteEntry, 256>;

// What a palette picture needs of the colour set it follows: the 256
// entries, and listeners (a TMethodList: one entry per owner) called with the
// colour set as sender after every change. The colour sets answer it; a
// colour set that is a QObject tells its followers when it is destroyed.
class TPaletteColours {
public:
  virtual ~TPaletteColours() = default;
  virtual const TLogPalette &PaletteEntries() const = 0;
  virtual void AddListener(QObject *control, TMethodList::Method method) = 0;
  virtual void RemoveListener(QObject *control) = 0;
};

class TV4Bitmap;

// The bitmap's drawing surface: the raster layer over its pixel memory,
// refreshed at every resize.
class TV4BitmapCanvas : public TRaster8 {
public:
  explicit TV4BitmapCanvas(TV4Bitmap *owner) : owner_(owner) {}
  TV4Bitmap *Owner() const { return owner_; }

private:
  TV4Bitmap *owner_;
};

class TV4Bitmap {
public:
  TV4Bitmap();
  TV4Bitmap(const TV4Bitmap &) = delete;
  TV4Bitmap &operator=(const TV4Bitmap &) = delete;

  // New pixel memory of this size, all zero; the old contents are lost.
  void SetSize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Bytes per row: the width rounded up to a multiple of 4.
  int ScanlineBytes() const { return ScanlineBytesOf(width_); }
  // The first pixel byte: the bottom row of the picture. Null when empty.
  uint8_t *Bits() { return bits_.get(); }
  const uint8_t *Bits() const { return bits_.get(); }
  TV4BitmapCanvas &Canvas() { return canvas_; }

  // The palette the picture is shown with. It is shared, not owned: the
  // control that made it changes it in place, and controls that share it
  // keep it alive.
  void SetPalette(std::shared_ptr<const TLogPalette> palette) { palette_ = std::move(palette); }
  const std::shared_ptr<const TLogPalette> &Palette() const { return palette_; }
  // Copies the palette into the colour table; black without a palette.
  void UpdateColourTable();
  // The colour table as 0xFFRRGGBB values.
  const std::array<QRgb, 256> &ColourTable() const { return colourTable_; }

  // When (x, y) lies inside (y from the top) and its byte equals oldIndex,
  // the byte becomes newIndex.
  void ReplacePixel(QPoint point, uint8_t newIndex, uint8_t oldIndex);

  // The pixel memory as a Format_Indexed8 image whose colour table is the
  // palette, without a copy. Its rows are in memory order, so scanLine(0) is
  // the bottom row: use mirrored() for a picture the right way up. A copy of
  // the view keeps the memory it shows alive, but shows the colour table of
  // its time and, after SetSize, the old pixels.
  const QImage &View() const { return view_; }

  // Converts the rectangle to the screen format (RGB32, rows top-down) into
  // screen, which is (re)made at the bitmap's size when it differs.
  void ToScreen(QImage &screen, const QRect &rect) const;

private:
  void MakeView();

  TV4BitmapCanvas canvas_;
  int width_ = 0;
  int height_ = 0;
  std::shared_ptr<uint8_t[]> bits_;
  std::shared_ptr<const TLogPalette> palette_;
  std::array<QRgb, 256> colourTable_{};
  QImage view_;
};
