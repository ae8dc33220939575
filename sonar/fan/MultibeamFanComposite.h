#pragma once
// The live fan drawn straight into the overlay's layer. The fan bitmap's
// pixels are the ping's points blended in turn into the background, and
// the layer shows the bitmap stretched by bilinear resampling: both steps
// are linear in the colours, so once the geometry and the fan rectangle
// are known, each pixel of the rectangle is a fixed weighted sum of a few
// of the ping's colours and the background. The composition works those
// sums out once (any thread); a ping then costs a few multiply-adds a pixel
// instead of blending every point and stretching a bitmap the size of the
// ping.
//
// The sums are the exact ones of the picture's definition (a point of
// share w moves a pixel by w / 256 towards its colour, in the picture's
// order), each pixel's weights kept in 1/255: the products colour x weight
// of a channel add up exactly in 16 bits and the level is their sum / 255,
// rounded once. The point by point plotter rounds each blend down instead,
// so where many faint blends meet its pixels come out darker than these.

#include "sonar/fan/MultibeamFanPoints.h"

#include <QRgb>
#include <cstddef>
#include <cstdint>
#include <memory>

class TFanComposite {
public:
  // Pixels drawn together, side by side in a row.
  static constexpr size_t kLanes = 8;
  // Weights of a pixel (bytes) add up to this.
  static constexpr int kWhole = 255;
  // A pixel takes at most this many colours (beyond it, which only a pixel
  // at the apex of a very wide head could reach, it keeps the largest).
  static constexpr int kMaxTerms = 4096;

  // Works the sums out for the inputs' geometry (neither zoom mode nor the
  // movement filter) and their Target size; nullptr when the sizes are out
  // of bounds or the rectangle is so much smaller than the bitmap that the
  // colours of neighbouring pixels lie too far apart (the fan is then drawn
  // through its bitmap).
  static std::shared_ptr<const TFanComposite> Build(const TFanPlanInputs &in);

  // Draws the rectangle from the ping's colours (indexed as the inputs index
  // them): rows of the Target's width, stride pixels apart.
  void Run(const QRgb *colours, QRgb background, uint32_t *out, std::ptrdiff_t stride) const;

private:
  int width_ = 0, height_ = 0;
  // The rectangle's pixels, a row at a time, in groups of kLanes (the last
  // of a row may be short). Per group: the index of its first colour, the
  // number of its colours and the background's weight in each pixel (a byte
  // a pixel; all 255: the group is background alone). Then per colour of the
  // group: its index from the group's first, and its weight in each pixel
  // (0 in a pixel it does not reach).
  std::vector<uint32_t> base_;
  std::vector<uint16_t> count_;
  std::vector<uint64_t> backdrop_;
  TLargeVector<uint16_t> offset_;
  TLargeVector<uint64_t> weight_;
};
