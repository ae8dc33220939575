/*
 * Works out in pixels where the acoustic zoom box may lie and which part of the sonar's picture it
 * covers, without state of its own. KeepZoomBoxInPlot comes first: it answers the centre a
 * straying box should take, and the caller moves the box. ZoomBoxToSpan then measures the box from
 * the sonar's pixel: its nearest and farthest distance become sample bins, and the bearings of its
 * corners become a sector.
 */
#include "sonar/popups/AcoZoomGeometry.h"

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "sonar/plot/ScanUtils.h"

#include <algorithm>
#include <array>
#include <cmath>

// Each test corrects one axis and takes the other from the box as given, so a box out at a corner
// needs a second call. With c.x 500, r 300 and a box from 180 to 260, the left bound 200 is
// passed: the centre goes to 500 - (300 - 40) = 240 and the box to 200..280.
bool KeepZoomBoxInPlot(const TZoomBox &b, QPoint c, double r, bool flipped, QPoint &centre) {
  const double rr = std::trunc(r);
  const int w = b.Right - b.Left, h = b.Bottom - b.Top;
  bool moved = false;
  auto half = [](int v) { return int(Round(v / 2.0)); };
  if (c.x() - rr > b.Left) {
    centre = QPoint(c.x() - int(Round(r - w / 2.0)), b.Top + half(h));
    moved = true;
  }
  if (b.Right > c.x() + rr) {
    centre = QPoint(c.x() + int(Round(r - w / 2.0)), b.Top + half(h));
    moved = true;
  }
  // Flipped, the plot reaches from y 0 down to the radius, so outTop tests the box's bottom edge
  // against the radius and outBottom its top edge against 0.
  const bool outTop = flipped ? b.Bottom > rr : c.y() - rr > b.Top;
  const bool outBottom = flipped ? b.Top < 0 : b.Bottom > c.y() + rr;
  if (outTop) {
    centre = flipped ? QPoint(b.Left + half(w), int(r) - half(h)) : QPoint(b.Left + half(w), c.y() - int(Round(r - h / 2.0)));
    moved = true;
  }
  if (outBottom) {
    centre = flipped ? QPoint(b.Left + half(w), half(h)) : QPoint(b.Left + half(w), c.y() + int(Round(r - h / 2.0)));
    moved = true;
  }
  return moved;
}

bool ZoomBoxToSpan(const TZoomBox &b, QPoint c, double r, int bins, bool flipped, bool multibeam,
                   double totalRotationDegrees, TZoomSpan &span) {
  // A plot not laid out yet has no radius to measure ranges by.
  if (!(r >= 1) || bins < 1) return false;
  const QPoint p = flipped ? QPoint(c.x(), 0) : c;
  auto between = [](int v, int e1, int e2) { return v >= std::min(e1, e2) && v <= std::max(e1, e2); };
  // The box grown by one pixel on every side.
  const bool inside = p.x() >= b.Left - 1 && p.x() <= b.Right + 1 && p.y() >= b.Top - 1 && p.y() <= b.Bottom + 1;
  const bool spanX = between(p.x(), b.Left, b.Right), spanY = between(p.y(), b.Top, b.Bottom);
  // Unflipped, this is a box straight below the centre on the screen; flipped, one reaching above
  // the top edge.
  const bool ahead = flipped ? spanX && b.Top < 0 : spanX && c.y() < b.Top;
  const bool side = flipped ? spanY && p.x() < b.Right : spanY && b.Right < c.x();
  const std::array<QPoint, 4> corners =
      flipped ? std::array<QPoint, 4>{QPoint(b.Right, b.Bottom), QPoint(b.Right, b.Top), QPoint(b.Left, b.Bottom),
                                      QPoint(b.Left, b.Top)}
              : std::array<QPoint, 4>{QPoint(b.Left, b.Top), QPoint(b.Left, b.Bottom), QPoint(b.Right, b.Top),
                                      QPoint(b.Right, b.Bottom)};
  std::array<int, 4> dist{};
  for (size_t k = 0; k < 4; ++k)
    dist[k] = int(Round(std::hypot(double(corners[k].x() - p.x()), double(corners[k].y() - p.y()))));

  // The near distance runs to the facing edge when the box lies straight beside, above or below
  // the sonar, otherwise to the nearest corner.
  int a;
  if (inside)
    a = 0;
  else if (!flipped)
    a = spanY && side ? c.x() - std::max(b.Left, b.Right)
        : spanY       ? std::min(b.Left, b.Right) - c.x()
        : !spanX      ? *std::min_element(dist.begin(), dist.end())
        : ahead       ? std::min(b.Top, b.Bottom) - c.y()
                      : c.y() - std::max(b.Top, b.Bottom);
  else
    a = spanY && side ? std::min(b.Left, b.Right) - p.x()
        : spanY       ? std::abs(std::max(b.Left, b.Right) - p.x())
        : !spanX      ? *std::min_element(dist.begin(), dist.end())
        : ahead       ? 0 - std::min(b.Top, b.Bottom)
                      : std::min(b.Top, b.Bottom);
  int s = *std::max_element(dist.begin(), dist.end());
  if (a < 0 || a > s) return false;
  // A window must have some length, so equal distances push the far one out by a pixel.
  if (a == s) ++s;

  int first = 0, second = 6399;
  if (!inside) {
    std::array<int, 4> brg{};
    for (size_t k = 0; k < 4; ++k)
      brg[k] = flipped ? kBearingSteps - PixelBearing(corners[k], p) : PixelBearing(c, corners[k]);
    if (ahead) {
      // Corners 0 and 2 end the edge facing the sonar, which opens the widest angle.
      first = brg[0];
      second = brg[2];
    } else {
      first = *std::min_element(brg.begin(), brg.end());
      second = *std::max_element(brg.begin(), brg.end());
    }
    if (first == kBearingSteps) first = 0;
    if (second < first) std::swap(first, second);
    // Ahead, the sector runs through the point where the count wraps.
    if (first < second && ahead) std::swap(first, second);
  }
  // The radius holds all bins: with 1000 bins and r 400, distances 100 and 260 give 250 and 650.
  // Multibeam then adds a tenth of the window, making the far end 690.
  float nearF = float(bins) * float(a) / float(r);
  float farF = float(bins) * float(s) / float(r);
  if (multibeam) {
    farF += (farF - nearF) / 10;
    first -= 100;
    second += 100;
  }
  auto limited = [](double x, double lo, double hi) { return x > hi ? hi : x < lo ? lo : x; };
  span = TZoomSpan{};
  span.Near = nearF;
  span.Far = farF;
  span.Inside = inside;
  span.Ahead = ahead;
  span.NearBins = int(Round(nearF));
  span.FarBins = multibeam ? int(Round(limited(farF, nearF, bins))) : int(Round(limited(farF, nearF + 1, bins - 1)));
  if (inside) {
    span.LeftLimit = 0;
    span.RightLimit = 6399;
  } else {
    const int t = DegreesToBearing6400F(totalRotationDegrees);
    // The remainder of a negative count is negative, hence the added turn: -50 becomes 6350.
    span.LeftLimit = ((first - t) % kBearingSteps + kBearingSteps) % kBearingSteps;
    span.RightLimit = ((second - t) % kBearingSteps + kBearingSteps) % kBearingSteps;
  }
  return true;
}
