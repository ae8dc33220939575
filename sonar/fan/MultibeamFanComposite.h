#pragma once
// The live fan drawn straight into the overlay's layer. The fan bitmap's
// pixels are the ping's points blended in turn into the background (with
// the movement filter, into the layer of the previous ping's faded colours,
// sonar/fan/MultibeamFanFine.h), and the layer shows the bitmap stretched by
// bilinear resampling. Both steps are linear in the colours: once the
// geometry is known, each pixel of the bitmap is a fixed weighted sum of a
// few of the ping's colours and the background. The composition works those
// sums out once (any thread); a ping then costs a few multiply-adds a pixel
// of the bitmap, made a row at a time as the fan rectangle's rows need it
// and stretched into them at once, instead of blending every point.
//
// The sums are the exact ones of the picture's definition (a point of
// share w moves a pixel by w / 256 towards its colour, in the picture's
// order), each pixel's weights kept in 1/255: the products colour x weight
// of a channel add up exactly in 16 bits, and the bitmap row keeps their sum
// (as the level x 128) until the stretch rounds each channel once. The
// pixels where so many colours meet (about the apex) that whole weights
// could move them by more than a level keep their shares, in 1/32767, and
// are worked out from them after the groups. The live view plotted point by
// point before the composition is ready rounds alike.
//
// The sums are worked out a band of rows at a time, and each band's rows
// are kept as they were made (a chunk a thread), so that neither the
// bitmap's sums nor a second copy of the composition is ever held whole.

#include "sonar/fan/MultibeamFanFine.h"
#include "sonar/fan/MultibeamFanPoints.h"

#include <QRgb>
#include <QSize>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Where a row or column of the fan rectangle samples the fan bitmap when
// the bitmap is stretched into it (bilinearly, pixel centres onto pixel
// centres, clamped at the edges): between pixels A and B, F of the way to B.
struct TFanTap {
  int A, B;
  double F;
};
// The taps of n rectangle pixels over size bitmap pixels.
std::vector<TFanTap> FanTaps(int n, int size);

class TFanComposite {
public:
  // Pixels of a bitmap row drawn together, side by side.
  static constexpr size_t kLanes = 8;
  // Weights of a pixel (bytes) add up to this.
  static constexpr int kWhole = 255;
  // The bitmap's and the rectangle's sides are at most this long.
  static constexpr int kMaxSide = UINT16_MAX;
  // A pixel takes at most this many colours (beyond it, which only a pixel
  // at the apex of a very wide head could reach, it keeps the largest).
  static constexpr int kMaxTerms = 4096;

  // Works the sums out for the inputs' geometry (not zoom mode; with the
  // movement filter when the inputs have it) and their Target size; nullptr
  // when the sizes are out of bounds or the colours of a group of pixels lie
  // too far apart for their offsets (the fan is then drawn through its
  // bitmap). A cancel flag that is set ends the work within a line of the
  // ping or a row of the bitmap, with nullptr.
  static std::shared_ptr<const TFanComposite> Build(const TFanPlanInputs &in,
                                                    const std::atomic<bool> *cancel = nullptr);

  // Where whole bytes could move a pixel by more than a level (very many
  // colours meeting, about the apex), its group's weights are two bytes:
  // whole parts of this, the high byte in 1/255 and the low byte a 256th
  // of that.
  static constexpr int kFineWhole = 255 * 256;
  // A group with two-byte weights has this bit in its Base, and a group
  // with a faded layer (the movement filter) this one.
  static constexpr uint32_t kFineGroup = uint32_t(1) << 31, kLayerGroup = uint32_t(1) << 30;

  // Rows FirstRow .. FirstRow + Rows - 1 of the bitmap. Row r (counted from
  // FirstRow) is groups RowGroups[r] .. RowGroups[r + 1] - 1, kLanes pixels
  // each, side by side from pixel RowStart[r] x kLanes (the pixels before
  // and after them the background alone) but kept in order of their kind
  // and number of colours; the row's first entries of the other lists are
  // RowTerms[r] (colours), RowFineGroups[r] and RowFineTerms[r] (the low
  // bytes of two-byte weights), RowLayerGroups[r] and RowLayerTerms[r]
  // (faded layers). Per group: the index of its first colour (with
  // kFineGroup and kLayerGroup), the number of its colours, its place
  // (Column x kLanes is its first pixel) and the background's weight in
  // each pixel, or with a faded layer the layer's (a byte a pixel). Then per
  // colour of the group: its index from the group's first, and its weight in
  // each pixel (0 in a pixel it does not reach). The low bytes follow the
  // same order. A faded layer is laid out as a group is, its backdrop the
  // background's weight in the layer.
  struct TChunk {
    int FirstRow = 0, Rows = 0;
    std::vector<uint32_t> RowGroups, RowTerms, RowFineGroups, RowFineTerms, RowLayerGroups, RowLayerTerms;
    std::vector<uint16_t> RowStart;
    std::vector<uint32_t> Base;
    std::vector<uint16_t> Count, Column;
    std::vector<uint64_t> Backdrop, BackdropLow;
    std::vector<uint16_t> Offset;
    std::vector<uint64_t> Weight, WeightLow;
    std::vector<uint32_t> LayerBase;
    std::vector<uint16_t> LayerCount;
    std::vector<uint64_t> LayerBackdrop;
    std::vector<uint16_t> LayerOffset;
    std::vector<uint64_t> LayerWeight;
  };

  // Draws the rectangle from the ping's colours (indexed as the inputs
  // index them; with the filter, a faded colour not plotted holds the
  // background's): rows of the Target's width, stride pixels apart.
  void Run(const QRgb *colours, QRgb background, uint32_t *out, std::ptrdiff_t stride) const;

  QSize Bitmap() const { return QSize(width_, height_); }

  // What the composition keeps, in bytes.
  size_t Bytes() const;

private:
  // Bitmap row `row` of the ping being drawn as fine pixels (four 16-bit
  // values a pixel, the level x 128): the bitmap's width and a spare pixel.
  void ComposeRow(int row, const QRgb *colours, QRgb background, uint16_t *fine) const;

  int width_ = 0, height_ = 0;
  TFineFanStretch stretch_;
  // The bitmap's rows, a chunk at a time (as they were worked out: a band
  // of rows on each of the plan's threads), and each row's chunk.
  std::vector<TChunk> chunks_;
  std::vector<uint32_t> chunkOfRow_;
  // The two bitmap rows the stretch reads last, and which rows they are.
  mutable std::vector<uint16_t> rows_[2];
  mutable int rowIndex_[2] = {-1, -1};
  mutable int rowOlder_ = 0;
};
