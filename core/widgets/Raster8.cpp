/*
 * Draws shapes and text into an 8-bit pixel buffer that belongs to the caller. Rectangles, polygon
 * interiors, ellipses, arcs and text end in HSpan, which clips a run of pixels and applies Mode;
 * lines go to LineT, which works out its visible steps first and then writes the bytes itself.
 * Attach has to come before drawing, because it sets the buffer, size and clip rectangle they
 * share; without a buffer nothing is drawn.
 */
#include "core/widgets/Raster8.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// Wide integers for the exact clipping and edge arithmetic: products of two
// or four 32-bit coordinates.
using Wide = __int128;

// Integer division cuts towards zero, so a negative quotient with a remainder is one too high: -7
// / 2 gives -3, and the floor is -4.
Wide FloorDiv(Wide a, Wide b) { // b > 0
  Wide q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}
Wide CeilDiv(Wide a, Wide b) { return -FloorDiv(-a, b); }

template <TRasterMode M> inline void Put(uint8_t &p, uint8_t c) {
  if constexpr (M == TRasterMode::Copy)
    p = c;
  else if constexpr (M == TRasterMode::Or)
    p = uint8_t(p | c);
  else
    p = uint8_t(p & ~c);
}

// Copy ignores the old pixels and can set the whole run at once. n must not be negative, since
// memset would take it as a huge size; HSpan drops empty runs first.
template <TRasterMode M> inline void PutRun(uint8_t *p, ptrdiff_t n, uint8_t c) {
  if constexpr (M == TRasterMode::Copy)
    std::memset(p, c, size_t(n));
  else
    for (ptrdiff_t i = 0; i < n; ++i) Put<M>(p[i], c);
}

// Boxes larger than this are not drawn (their exact arithmetic would not fit).
constexpr int64_t MaxBox = int64_t(1) << 30;

} // namespace

// The buffer is neither copied nor freed, so it must outlive its use here. A width or height of
// zero or less drops the buffer and zeroes the sizes, which lets a null bits_ alone stand for "no
// picture". Pen position, colours and mode are kept.
void TRaster8::Attach(uint8_t *bits, int width, int height, int scanlineBytes) {
  bits_ = width > 0 && height > 0 ? bits : nullptr;
  width_ = bits_ ? width : 0;
  height_ = bits_ ? height : 0;
  scanlineBytes_ = bits_ ? scanlineBytes : 0;
  clip_ = QRect(0, 0, width_, height_);
}

uint8_t *TRaster8::ScanLine(int y) const {
  if (!bits_ || y < 0 || y >= height_) return nullptr;
  return bits_ + RowOffsetOf(y, height_, scanlineBytes_);
}

// x is held against the width, not the row's byte count, so padding bytes are not handed out as
// pixels.
uint8_t *TRaster8::PixelAddr(int x, int y) const {
  if (x < 0 || x >= width_) return nullptr;
  uint8_t *row = ScanLine(y);
  return row ? row + x : nullptr;
}

uint8_t TRaster8::Pixel(int x, int y) const {
  const uint8_t *p = PixelAddr(x, y);
  return p ? *p : 0;
}

// Cutting to the picture here is what keeps HSpan and LineT inside the buffer: they test against
// clip_ alone.
void TRaster8::SetClipRect(const QRect &rect) { clip_ = rect.normalized() & QRect(0, 0, width_, height_); }

void TRaster8::Clear(uint8_t index) {
  if (bits_) std::memset(bits_, index, size_t(scanlineBytes_) * size_t(height_));
}

// Both ends belong to the run and may come in either order.
void TRaster8::HSpan(int x0, int x1, int y, uint8_t color) {
  if (!bits_ || clip_.isEmpty() || y < clip_.top() || y > clip_.bottom()) return;
  if (x0 > x1) std::swap(x0, x1);
  x0 = std::max(x0, clip_.left());
  x1 = std::min(x1, clip_.right());
  if (x0 > x1) return;
  uint8_t *p = bits_ + RowOffsetOf(y, height_, scanlineBytes_) + x0;
  // QRect's right() is the last column inside, hence the + 1: columns 3 to 5 are 3 pixels.
  const ptrdiff_t n = ptrdiff_t(x1) - x0 + 1;
  switch (Mode) {
  case TRasterMode::Copy:
    PutRun<TRasterMode::Copy>(p, n, color);
    break;
  case TRasterMode::Or:
    PutRun<TRasterMode::Or>(p, n, color);
    break;
  case TRasterMode::AndNot:
    PutRun<TRasterMode::AndNot>(p, n, color);
    break;
  }
}

void TRaster8::SetPixel(int x, int y) { HSpan(x, x, y, PenColor); }

// ---------------------------------------------------------------------------
// Lines
//
// Along the major axis step i = 0..n the minor coordinate advances by
// q(i) = floor((2·i·db + da) / (2·da)) (da, db the major and minor extents),
// the pixel nearest the true line with halves rounded forward. Because q(i)
// has this closed form, the steps inside the clip rectangle are found
// exactly and only those are walked: a line that runs far outside the
// picture costs no more than its visible part, and clipping never moves a
// pixel.

template <TRasterMode M> void TRaster8::LineT(int x0, int y0, int x1, int y1, bool includeLast, uint8_t color) {
  if (!bits_ || clip_.isEmpty()) return;
  // The difference of two ints can overflow an int, so the extents are taken in 64 bits.
  const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const bool xMajor = adx >= ady;
  const int64_t da = xMajor ? adx : ady, db = xMajor ? ady : adx;
  const int sa = (xMajor ? dx : dy) < 0 ? -1 : 1;
  const int sb = (xMajor ? dy : dx) < 0 ? -1 : 1;
  const int64_t a0 = xMajor ? x0 : y0, b0 = xMajor ? y0 : x0;
  const int64_t amin = xMajor ? clip_.left() : clip_.top(), amax = xMajor ? clip_.right() : clip_.bottom();
  const int64_t bmin = xMajor ? clip_.top() : clip_.left(), bmax = xMajor ? clip_.bottom() : clip_.right();

  // Leaving out the last point makes a zero-length line have n = -1, which draws nothing.
  const int64_t n = includeLast ? da : da - 1;
  if (n < 0) return;
  // ilo to ihi are the steps still visible. The major axis narrows them first: running right from
  // -5 into a clip that starts at 0, the first visible step is 5.
  Wide ilo = 0, ihi = n;
  if (sa > 0) {
    ilo = std::max<Wide>(ilo, amin - a0);
    ihi = std::min<Wide>(ihi, amax - a0);
  } else {
    ilo = std::max<Wide>(ilo, a0 - amax);
    ihi = std::min<Wide>(ihi, a0 - amin);
  }
  // The range of minor advance q that stays inside the clip, counted in the direction of travel.
  const Wide qlo = sb > 0 ? bmin - b0 : b0 - bmax;
  const Wide qhi = sb > 0 ? bmax - b0 : b0 - bmin;
  // With no minor extent q stays 0, so the line is wholly in or out on that axis; the divisions
  // below would also divide by zero.
  if (db == 0) {
    if (qlo > 0 || qhi < 0) return;
  } else {
    // Solves qlo <= q(i) <= qhi for i. With da = 10, db = 3 and qlo = 1 the bound is 10 / 6,
    // rounded up to step 2; indeed q(1) = 16 / 20 = 0 and q(2) = 22 / 20 = 1.
    ilo = std::max(ilo, CeilDiv(2 * Wide(da) * qlo - da, 2 * Wide(db)));
    ihi = std::min(ihi, FloorDiv(2 * Wide(da) * (qhi + 1) - da - 1, 2 * Wide(db)));
  }
  if (ilo > ihi) return;

  const int64_t i0 = int64_t(ilo);
  const int64_t count = int64_t(ihi - ilo) + 1;
  const int64_t twoDa = 2 * da, twoDb = 2 * db;
  // Starts q and its remainder as if the line had been walked from step 0, so clipping leaves the
  // pixel pattern unchanged. A single point has da = 0 and must skip the division.
  int64_t q = 0, r = 0;
  if (da > 0) {
    const Wide num = 2 * Wide(i0) * db + da;
    q = int64_t(FloorDiv(num, twoDa));
    r = int64_t(num - Wide(q) * twoDa);
  }
  const int64_t a = a0 + sa * i0, b = b0 + sb * q;
  const int x = int(xMajor ? a : b), y = int(xMajor ? b : a);
  uint8_t *p = bits_ + RowOffsetOf(y, height_, scanlineBytes_) + x;
  // One row down the picture is one row back in memory.
  const ptrdiff_t majorStep = xMajor ? sa : -ptrdiff_t(sa) * scanlineBytes_;
  const ptrdiff_t minorStep = xMajor ? -ptrdiff_t(sb) * scanlineBytes_ : sb;
  for (int64_t k = 0;; ++k) {
    Put<M>(*p, color);
    // Leaves before the pointer moves, so p does not step past the last visible pixel.
    if (k + 1 >= count) break;
    p += majorStep;
    r += twoDb;
    // db is at most da, so r grows by no more than one twoDa per step and a single subtraction
    // brings it back into range.
    if (r >= twoDa) {
      r -= twoDa;
      p += minorStep;
    }
  }
}

// Chooses the mode once per line, which keeps the test out of the pixel loop.
void TRaster8::LineImpl(int x0, int y0, int x1, int y1, bool includeLast) {
  switch (Mode) {
  case TRasterMode::Copy:
    LineT<TRasterMode::Copy>(x0, y0, x1, y1, includeLast, PenColor);
    break;
  case TRasterMode::Or:
    LineT<TRasterMode::Or>(x0, y0, x1, y1, includeLast, PenColor);
    break;
  case TRasterMode::AndNot:
    LineT<TRasterMode::AndNot>(x0, y0, x1, y1, includeLast, PenColor);
    break;
  }
}

void TRaster8::Line(int x0, int y0, int x1, int y1) { LineImpl(x0, y0, x1, y1, true); }

// The pen moves even when the segment is clipped away. The end pixel is left for the next segment,
// so the last one of a chain stays undrawn.
void TRaster8::LineTo(int x, int y) {
  LineImpl(penPos_.x(), penPos_.y(), x, y, false);
  penPos_ = QPoint(x, y);
}

// Joints are written twice, which changes nothing because applying any of the modes again with the
// same colour gives the same pixel.
void TRaster8::Polyline(std::span<const QPoint> points) {
  if (points.size() == 1) SetPixel(points[0].x(), points[0].y());
  for (size_t i = 1; i < points.size(); ++i) Line(points[i - 1].x(), points[i - 1].y(), points[i].x(), points[i].y());
}

// ---------------------------------------------------------------------------
// Polygons: a pixel is inside when its centre is, by the even-odd rule; each
// row crosses the edges that span it half-open (top included, bottom not).

void TRaster8::Polygon(std::span<const QPoint> points) {
  if (points.empty() || !bits_) return;
  const size_t n = points.size();
  if (BrushSolid && n >= 3 && !clip_.isEmpty()) {
    int ymin = points[0].y(), ymax = ymin;
    for (const QPoint &p : points) {
      ymin = std::min(ymin, p.y());
      ymax = std::max(ymax, p.y());
    }
    struct Crossing {
      Wide num, den; // x = num / den, den > 0
    };
    std::vector<Crossing> xs;
    for (int y = std::max(ymin, clip_.top()); y <= std::min(ymax, clip_.bottom()); ++y) {
      xs.clear();
      for (size_t i = 0; i < n; ++i) {
        const QPoint &p0 = points[i], &p1 = points[(i + 1) % n];
        if (p0.y() == p1.y()) continue;
        // Counting the upper end but not the lower makes a vertex between two descending edges
        // count once and a peak twice or not at all, so the crossings of a row come in pairs.
        if (y < std::min(p0.y(), p1.y()) || y >= std::max(p0.y(), p1.y())) continue;
        Wide den = Wide(p1.y()) - p0.y();
        // Kept as an exact fraction: the edge from (0,0) to (3,2) crosses row 1 at 3 / 2.
        Wide num = Wide(p0.x()) * den + (Wide(y) - p0.y()) * (Wide(p1.x()) - p0.x());
        // Both the cross-multiplied comparison in the sort and FloorDiv need a positive
        // denominator.
        if (den < 0) {
          den = -den;
          num = -num;
        }
        xs.push_back({num, den});
      }
      std::sort(xs.begin(), xs.end(),
                [](const Crossing &a, const Crossing &b) { return a.num * b.den < b.num * a.den; });
      for (size_t k = 0; k + 1 < xs.size(); k += 2) {
        // Rounds inwards to the pixel centres inside: crossings at 3 / 2 and 9 / 2 fill columns 2
        // to 4.
        const Wide xa = std::max<Wide>(CeilDiv(xs[k].num, xs[k].den), clip_.left());
        const Wide xb = std::min<Wide>(FloorDiv(xs[k + 1].num, xs[k + 1].den), clip_.right());
        if (xa <= xb) HSpan(int(xa), int(xb), y, BrushColor);
      }
    }
  }
  if (n == 1) {
    SetPixel(points[0].x(), points[0].y());
    return;
  }
  // The modulus joins the last point back to the first, so callers need not repeat it.
  for (size_t i = 0; i < n; ++i) {
    const QPoint &p0 = points[i], &p1 = points[(i + 1) % n];
    Line(p0.x(), p0.y(), p1.x(), p1.y());
  }
}

// ---------------------------------------------------------------------------
// Rectangles

void TRaster8::FillRect(const QRect &rect) {
  // Clipping before the loop keeps a huge rectangle from walking rows that cannot be seen.
  const QRect r = rect.normalized() & clip_;
  for (int y = r.top(); y <= r.bottom(); ++y) HSpan(r.left(), r.right(), y, BrushColor);
}

void TRaster8::FrameRect(const QRect &rect) {
  const QRect r = rect.normalized();
  if (r.isEmpty()) return;
  HSpan(r.left(), r.right(), r.top(), PenColor);
  if (r.bottom() != r.top()) HSpan(r.left(), r.right(), r.bottom(), PenColor);
  // The sides leave out the top and bottom rows, already drawn above, and visit visible rows only.
  const int top = std::max(r.top() + 1, clip_.top()), bottom = std::min(r.bottom() - 1, clip_.bottom());
  for (int y = top; y <= bottom; ++y) {
    HSpan(r.left(), r.left(), y, PenColor);
    HSpan(r.right(), r.right(), y, PenColor);
  }
}

void TRaster8::Rectangle(int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return;
  // Turns the outside right and bottom into the last column and row inside: (0, 0, 4, 3) covers
  // columns 0 to 3 and rows 0 to 2.
  const QRect r(QPoint(left, top), QPoint(right - 1, bottom - 1));
  if (BrushSolid) FillRect(r.adjusted(1, 1, -1, -1));
  FrameRect(r);
}

// ---------------------------------------------------------------------------
// Ellipses and arcs
//
// In doubled coordinates centred on the box (X = 2x - (left + right - 1),
// likewise Y) the ellipse through the outer pixel edges is
// X²·h² + Y²·w² <= w²·h² (w, h the box size). A row's span is every pixel
// whose centre lies inside; the outline of a row is its span's ends,
// stretched to meet the spans of the rows above and below.

void TRaster8::EllipseImpl(int left, int top, int right, int bottom, bool fill, bool outline, bool arc,
                           double startAngle, double sweep) {
  if (!bits_ || clip_.isEmpty()) return;
  const int64_t w = int64_t(right) - left, h = int64_t(bottom) - top;
  // With sides up to 2^30 the product w²·h² reaches 2^120, which still fits a signed 128-bit
  // integer.
  if (w <= 0 || h <= 0 || w > MaxBox || h > MaxBox) return;
  const int64_t A = w - 1; // doubled semi-axes of the pixel centres
  const int64_t cx = int64_t(left) + right - 1, cy = int64_t(top) + bottom - 1;
  const Wide w2 = Wide(w) * w, h2 = Wide(h) * h;

  // Largest X of the row's parity with X²·h² <= w²·h² - Y²·w², or -1.
  auto halfWidth = [&](int64_t y) -> int64_t {
    // Rows outside the box report -1, which the outline code reads as having no neighbour there.
    if (y < top || y >= bottom) return -1;
    const Wide Y = 2 * Wide(y) - cy;
    const Wide rhs = w2 * h2 - Y * Y * w2;
    if (rhs < 0) return -1;
    // The floating-point root is only a first guess; the two loops after it move X to the exact
    // integer answer.
    int64_t X = std::min<int64_t>(A, int64_t(std::sqrt(double(rhs) / double(h2))));
    while (X > 0 && Wide(X) * X * h2 > rhs) --X;
    while (X < A && Wide(X + 1) * (X + 1) * h2 <= rhs) ++X;
    // Doubled column offsets all share the parity of A. In a box 4 wide they are -3, -1, 1 and 3,
    // so an X of 2 has to become 1.
    if ((X - A) % 2 != 0) --X;
    return X;
  };

  auto outlineSpan = [&](int64_t x0, int64_t x1, int64_t y) {
    if (x0 > x1) return;
    if (!arc) {
      HSpan(int(x0), int(x1), int(y), PenColor);
      return;
    }
    x0 = std::max<int64_t>(x0, clip_.left());
    x1 = std::min<int64_t>(x1, clip_.right());
    const double Y = double(2 * y - cy);
    for (int64_t x = x0; x <= x1; ++x) {
      // Y is negated because rows count downwards, which makes angles grow counter-clockwise on
      // the screen.
      double d = std::atan2(-Y, double(2 * x - cx)) - startAngle;
      d = std::fmod(d, 2 * std::numbers::pi);
      // fmod keeps the sign of its input, so a full turn is added: from a start at 170 degrees, a
      // pixel at -170 gives -340 and then 20.
      if (d < 0) d += 2 * std::numbers::pi;
      if (d <= sweep) HSpan(int(x), int(x), int(y), PenColor);
    }
  };

  const int64_t yFirst = std::max<int64_t>(top, clip_.top()), yLast = std::min<int64_t>(bottom - 1, clip_.bottom());
  if (yFirst > yLast) return;
  // The row above is measured even when it is clipped away, so the outline at the clip's edge
  // matches the unclipped one.
  int64_t hwPrev = halfWidth(yFirst - 1), hw = halfWidth(yFirst);
  for (int64_t y = yFirst; y <= yLast; ++y) {
    const int64_t hwNext = halfWidth(y + 1);
    if (hw >= 0) {
      // hw has the parity of cx, so the halves are exact: cx = 3 and hw = 1 give columns 1 to 2.
      const int64_t xl = (cx - hw) / 2, xr = (cx + hw) / 2;
      if (fill)
        HSpan(int(std::max<int64_t>(xl, clip_.left())), int(std::min<int64_t>(xr, clip_.right())), int(y), BrushColor);
      // The fill has already covered the whole span, so the outline goes over brush pixels; in Or
      // mode these hold both colours.
      if (outline) {
        if (hwPrev < 0 || hwNext < 0) {
          outlineSpan(xl, xr, y);
        } else {
          // The narrower neighbour sets how far the outline reaches inwards. In an 8 by 8 box at
          // the origin, row 0 spans 2 to 5 and row 1 spans 1 to 6, so row 1 gets just columns 1
          // and 6.
          const int64_t inner = std::min(hwPrev, hwNext);
          const int64_t leftEnd = std::max(xl, (cx - inner) / 2 - 1);
          const int64_t rightStart = std::min(xr, (cx + inner) / 2 + 1);
          // Ends that touch or overlap are drawn as one span.
          if (leftEnd + 1 >= rightStart) {
            outlineSpan(xl, xr, y);
          } else {
            outlineSpan(xl, leftEnd, y);
            outlineSpan(rightStart, xr, y);
          }
        }
      }
    }
    hwPrev = hw;
    hw = hwNext;
  }
}

void TRaster8::Ellipse(int left, int top, int right, int bottom) {
  EllipseImpl(left, top, right, bottom, BrushSolid, true, false, 0, 0);
}

void TRaster8::Arc(int left, int top, int right, int bottom, int x3, int y3, int x4, int y4) {
  // Uses the doubled centre and flipped y of EllipseImpl, so both measure the same angles. The two
  // points only give directions and need not lie on the ellipse.
  const double cx = double(int64_t(left) + right - 1), cy = double(int64_t(top) + bottom - 1);
  const double start = std::atan2(-(2.0 * y3 - cy), 2.0 * x3 - cx);
  const double end = std::atan2(-(2.0 * y4 - cy), 2.0 * x4 - cx);
  // Brings the sweep into one turn: from 90 degrees to 0 is -90, which becomes 270. Equal rays
  // give 0, widened below to a full turn.
  double sweep = std::fmod(end - start, 2 * std::numbers::pi);
  if (sweep < 0) sweep += 2 * std::numbers::pi;
  if (sweep == 0) sweep = 2 * std::numbers::pi;
  EllipseImpl(left, top, right, bottom, false, true, true, start, sweep);
}

// ---------------------------------------------------------------------------
// Text

QSize TRaster8::TextExtent(const QString &text) const {
  const QFontMetrics fm(Font);
  return QSize(fm.horizontalAdvance(text), fm.height());
}

void TRaster8::TextOut(int x, int y, const QString &text) {
  if (!bits_ || text.isEmpty()) return;
  // Works on a copy so that the caller's Font keeps its own style strategy.
  QFont font = Font;
  font.setStyleStrategy(QFont::NoAntialias);
  const QFontMetrics fm(font);
  const QSize size(fm.horizontalAdvance(text), fm.height());
  if (size.isEmpty()) return;
  if (BrushSolid) FillRect(QRect(QPoint(x, y), size));

  // The scratch image only grows, each side on its own, so later texts can reuse it. It may
  // therefore be larger than the text and hold an earlier one, which is why it is blackened each
  // time.
  if (scratch_.width() < size.width() || scratch_.height() < size.height())
    scratch_ = QImage(std::max(size.width(), scratch_.width()), std::max(size.height(), scratch_.height()),
                      QImage::Format_RGB32);
  scratch_.fill(Qt::black);
  {
    // The enclosing block ends the painter before the scratch pixels are read.
    QPainter painter(&scratch_);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // drawText places the baseline, so the ascent puts the top of the text box at row 0.
    painter.drawText(0, fm.ascent(), text);
  }
  const QRect target = QRect(QPoint(x, y), size) & clip_;
  for (int ty = target.top(); ty <= target.bottom(); ++ty) {
    // Subtracting x and y turns picture coordinates into scratch ones: text at x = 10 reads column
    // 2 for picture column 12. White on black makes the colour channels equal, so green alone
    // tells glyph from background.
    const QRgb *src = reinterpret_cast<const QRgb *>(scratch_.constScanLine(ty - y));
    for (int tx = target.left(); tx <= target.right(); ++tx)
      if (qGreen(src[tx - x]) >= 128) HSpan(tx, tx, ty, PenColor);
  }
}
