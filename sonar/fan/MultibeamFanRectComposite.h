#pragma once
// The live fan drawn straight into a fan rectangle no larger than the fan
// bitmap (sonar/fan/MultibeamFanComposite.h composes the bitmap's rows and
// stretches them, which is cheaper where the rectangle is the larger; here
// each pixel of the rectangle is summed at once, which is cheaper where the
// bitmap is). The fan bitmap's pixels are the ping's points blended in
// turn into the background (with the movement filter, into the layer of
// the previous ping's faded colours), and the layer shows the bitmap
// stretched by bilinear resampling: both steps are linear in the colours,
// so once the geometry and the fan rectangle are known, each pixel of the
// rectangle is a fixed weighted sum of a few of the ping's colours, faded
// colours and the background. The composition works those sums out once
// (any thread); a ping then costs a few multiply-adds a pixel instead of
// blending every point and stretching a bitmap the size of the ping.
//
// Each pixel's weights are kept in 1/32767; a colour's channel times its
// weight is rounded to 1/256 of a level, the products of a channel added
// and the level rounded once. Where so many colours meet (about the apex)
// that those roundings could move a pixel by more than a level, the pixel
// keeps its shares in whole numbers and is worked out from them after the
// groups, exactly. The live view plotted point by point before the
// composition is ready rounds alike (sonar/fan/MultibeamFanFine.h).
//
// The sums are worked out a band of rows at a time, and each band's rows
// are kept as they were made (a chunk a thread), so that neither the
// bitmap's sums nor a second copy of the composition is ever held whole.

#include "sonar/fan/MultibeamFanComposite.h"
#include "sonar/fan/MultibeamFanPoints.h"

#include <QRgb>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TFanRectComposite {
public:
  // Pixels drawn together, side by side in a row (their four channels in
  // 16-bit lanes fill 256 bits).
  static constexpr size_t kLanes = 4;
  // Weights of a pixel (16 bits each) add up to this.
  static constexpr int kWhole = 32767;
  // The rectangle's sides are at most this long.
  static constexpr int kMaxSide = UINT16_MAX;
  // A pixel takes at most this many colours (beyond it, which only a pixel
  // at the apex of a very wide head could reach, it keeps the largest).
  static constexpr int kMaxTerms = 4096;

  // Works the sums out for the inputs' geometry (not zoom mode; with the
  // movement filter when the inputs have it) and their Target size; nullptr when the sizes are out
  // of bounds or the rectangle is so much smaller than the bitmap that the
  // colours of neighbouring pixels lie too far apart (the fan is then drawn
  // through its bitmap). Both are decided before any share is worked out
  // (the colours' spread from a first count of the blends). A cancel flag that is set ends the work within a line of
  // the ping or a row of the rectangle, with nullptr.
  static std::shared_ptr<const TFanRectComposite> Build(const TFanPlanInputs &in,
                                                        const std::atomic<bool> *cancel = nullptr);

  // An exact pixel's shares are whole parts of this (16-bit lanes, signed).
  static constexpr int kExactWhole = 32767;

  // A pixel worked out from its shares after the groups: at X, Y of the
  // rectangle, the background's share and those of its colours (terms First
  // .. First + Count - 1 of its chunk: offsets from Base and shares).
  struct TExactPixel {
    uint16_t X, Y;
    uint32_t First, Base;
    uint16_t Count, Background;
  };

  // Rows FirstRow .. FirstRow + Rows - 1 of the rectangle, in groups of
  // kLanes pixels a row (the last of a row may be short). Row r (counted
  // from FirstRow) is groups RowGroups[r] .. RowGroups[r + 1] - 1, the
  // pixels of no group the background alone, in order of their number of
  // colours (a ping then passes from one group to the next with few turns
  // the processor did not foresee). Per group: its place (Column x kLanes
  // is its first pixel), the index of its first colour, the number of its
  // colours and the background's weight in each pixel (16 bits a pixel).
  // Then per colour of the group: its index from the group's first, and its
  // weight in each pixel (0 in a pixel it does not reach). Then the pixels
  // whose roundings could stray more than a level, worked out from their
  // shares.
  struct TChunk {
    int FirstRow = 0, Rows = 0;
    std::vector<uint32_t> RowGroups;
    std::vector<uint16_t> Column;
    std::vector<uint32_t> Base;
    std::vector<uint16_t> Count;
    std::vector<uint64_t> Backdrop;
    std::vector<uint16_t> Offset;
    std::vector<uint64_t> Weight;
    std::vector<TExactPixel> Exact;
    std::vector<uint16_t> ExactOffset, ExactShare;
  };

  // Draws the rectangle from the ping's colours (indexed as the inputs index
  // them; with the filter, a faded colour not plotted holds the
  // background's): rows of the Target's width, stride pixels apart.
  void Run(const QRgb *colours, QRgb background, uint32_t *out, std::ptrdiff_t stride) const;

  // What the composition keeps, in bytes.
  size_t Bytes() const;

private:
  // A chunk's exact pixels, over what its groups drew.
  static void RunExact(const TChunk &chunk, const QRgb *colours, QRgb background, uint32_t *out, std::ptrdiff_t stride);

  int width_ = 0, height_ = 0;
  // The rectangle's rows, a chunk at a time (as they were worked out: a band
  // of rows on each of the plan's threads).
  std::vector<TChunk> chunks_;
};
