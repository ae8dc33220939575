#pragma once
// The live fan plotted point by point while its composition is worked out,
// rounded as the composition rounds: the points are blended one after
// another into a bitmap of 16 bits a channel (the level x 128), each blend
// rounded to the nearest 1/128 of a level, and the bitmap is stretched into
// the fan rectangle with the composition's taps and rounded to 8 bits once.
// Blends rounded down in 8 bits lose up to a level each, which where many
// faint blends meet (near the apex) darkens the picture by tens of levels;
// the picture would brighten visibly when the composition takes over.

#include "sonar/fan/MultibeamFanPoints.h"

#include <QRgb>
#include <QSize>
#include <cstddef>
#include <cstdint>

// A pixel of the fine bitmap: blue, green, red and alpha, 16 bits each, the
// level x 128.
using TFineFanPixel = uint64_t;
TFineFanPixel FineFanColour(QRgb colour);

// Every point of the ping (neither zoom mode nor the movement filter)
// blended into bits: in.Height + 1 rows of in.Stride pixels (the spare
// column and row take the outer pixels of points on the right and bottom
// edge, as in the 8-bit bitmap).
void PlotFineFanPoints(const TFanPlanInputs &in, TFineFanPixel *bits, const QRgb *colours);

// The fine bitmap (width x height, rows stride apart) rounded to 8 bits a
// channel, opaque, into out (rows outStride pixels apart).
void NarrowFineFan(const TFineFanPixel *bits, int width, int height, std::ptrdiff_t stride, uint32_t *out,
                   std::ptrdiff_t outStride);

// The fine bitmap stretched into a target-sized rectangle of out (rows
// outStride pixels apart), opaque.
void StretchFineFan(const TFineFanPixel *bits, int width, int height, std::ptrdiff_t stride, QSize target,
                    uint32_t *out, std::ptrdiff_t outStride);
