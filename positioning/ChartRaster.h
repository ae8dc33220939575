#pragma once
// The two operations a track layer repeats for every point: pasting a small
// premultiplied picture with alpha blending, and a one-pixel line. Written
// out here because a full redraw of long tracks does them hundreds of
// thousands of times; everything else on the chart draws with QPainter.

#include "core/base/Geometry.h"
#include "positioning/ChartTypes.h"

#include <QImage>

// Blends src over dst with its top-left corner at (x, y); both premultiplied
// ARGB. Parts outside dst are left out.
void BlendImage(QImage &dst, const QImage &src, int x, int y);
// The same with the picture centred on (x, y): top-left at x - w div 2,
// y - h div 2.
inline void BlendCentred(QImage &dst, const QImage &src, int x, int y) {
  BlendImage(dst, src, x - src.width() / 2, y - src.height() / 2);
}
// A one-pixel line from a to b, both ends included, the colour blended over
// the layer. The line is first cut to the picture (one pixel around it), so
// far-away ends cost nothing.
void BlendLine(QImage &dst, TPoint a, TPoint b, TColor32 colour);
// Every pixel of the colour (alpha ignored) becomes fully transparent.
QImage WithTransparentKey(const QImage &src, QRgb key);
