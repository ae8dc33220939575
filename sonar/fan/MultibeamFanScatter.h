#pragma once
// Plotting a ping's points into the fan bitmap, each an anti-aliased point
// blended into the four pixels around it in the picture's order: one point
// after another (PlotFanPoints), or through a scatter plan worked out with
// the geometry (TFanScatterPlan), which draws the same pixels several times
// faster. Each blend moves a pixel towards the point's colour by its share
// of the point, w / 256 with w = (256 - fx)(256 - fy) / 256 for the top-left
// pixel and likewise for the others (fx, fy the point's fraction of a pixel
// in 1/256), each channel rounded down:
//   pixel := (pixel x (256 - w) + colour x w) / 256.
// A point whose top-left pixel is off the bitmap is dropped; on the right or
// bottom edge its outer pixels fall into a spare column and row that the
// bitmap keeps for them (never shown).

#include "sonar/fan/MultibeamFanPoints.h"

#include <QRgb>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// With the movement filter, a colour of alpha 0 is not plotted.
void PlotFanPoints(const TFanPlanInputs &in, uint32_t *bits, const QRgb *colours);

class TFanScatterPlan {
public:
  // Works the plan out (any thread); nullptr when a cancel flag was set
  // meanwhile (the work ends within a line of the ping).
  static std::shared_ptr<const TFanScatterPlan> Build(const TFanPlanInputs &in,
                                                      const std::atomic<bool> *cancel = nullptr);
  // Draws a ping: colours as the inputs index them; scratch holds them
  // widened while drawing.
  void Run(uint32_t *bits, std::ptrdiff_t stride, const QRgb *colours, size_t colourCount, bool filter,
           TLargeVector<uint64_t> &scratch) const;

private:
  // Per point: bits 0-25 the offset of its top-left pixel in the bitmap,
  // 26-47 the index of its colour, 48-55 and 56-63 its x and y fraction of
  // a pixel in 1/256.
  TLargeVector<uint64_t> plan_;
};
