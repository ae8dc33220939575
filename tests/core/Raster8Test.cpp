// The 8-bit raster layer: row order, shapes as pixel pictures, clipping that
// never moves a pixel, and the property the plotters rely on: a shape drawn
// in Or mode and drawn again in AndNot mode leaves the picture as it was.

#include "core/widgets/Raster8.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// A picture with its own memory, in the stored row order.
struct Picture {
  // The order of these members matters: bytes is sized from stride, and r is then built on the
  // memory of bytes. For the same reason bytes must not be resized afterwards.
  int w, h, stride;
  std::vector<uint8_t> bytes;
  TRaster8 r;
  Picture(int width, int height)
      : w(width), h(height), stride(ScanlineBytesOf(width)), bytes(size_t(stride) * height, 0),
        r(bytes.data(), width, height, stride) {}

  // Rows top-down: '.' for 0, the digit (or letter) of the value otherwise.
  std::string Text() const {
    std::string s;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t v = r.Pixel(x, y);
        // 10 becomes a, 11 becomes b; the letters last up to 35, which gives z.
        s += v == 0 ? '.' : v < 10 ? char('0' + v) : char('a' + v - 10);
      }
      s += '\n';
    }
    return s;
  }
  // Collects the pixels with at least one mask bit set, so a single plane can be examined in a
  // busy picture: 0x80 ignores whatever the low seven bits hold.
  std::set<std::pair<int, int>> Set(uint8_t mask = 0xFF) const {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (r.Pixel(x, y) & mask) s.insert({x, y});
    return s;
  }
};

std::string Rows(std::initializer_list<const char *> rows) {
  std::string s;
  // Ends each row with a newline, as Text() does, so that the two compare equal.
  for (const char *row : rows) s += std::string(row) + "\n";
  return s;
}

TEST(Raster8, RowsAreStoredBottomUpAndPadded) {
  EXPECT_EQ(ScanlineBytesOf(1), 4);
  EXPECT_EQ(ScanlineBytesOf(4), 4);
  EXPECT_EQ(ScanlineBytesOf(97), 100);
  Picture p(5, 3);
  // Five pixels round up to 8 bytes, and row y starts at byte (2 - y) * 8: the top row at 16, the
  // bottom row at 0.
  ASSERT_EQ(p.stride, 8);
  p.r.PenColor = 7;
  p.r.SetPixel(0, 0); // top-left: in the last row of memory
  p.r.SetPixel(4, 2); // bottom-right: in the first
  EXPECT_EQ(p.bytes[2 * 8 + 0], 7);
  EXPECT_EQ(p.bytes[0 * 8 + 4], 7);
  EXPECT_EQ(p.r.PixelAddr(4, 2), p.bytes.data() + 4);
  EXPECT_EQ(p.r.ScanLine(0), p.bytes.data() + 16);
  // Byte 5 of a row exists in memory, but it is padding and not a pixel, so it has no address
  // here.
  EXPECT_EQ(p.r.PixelAddr(5, 0), nullptr);
  EXPECT_EQ(p.r.PixelAddr(0, -1), nullptr);
  EXPECT_EQ(p.r.Pixel(-1, 0), 0);
}

TEST(Raster8, ModesCombineWithThePixel) {
  struct Case {
    TRasterMode mode;
    uint8_t color, before, after;
  };
  // Or sets the colour's bits, 0x31 | 0x84 = 0xB5; AndNot clears them, 0x31 & ~0x11 = 0x20.
  for (const Case c : {Case{TRasterMode::Copy, 0x07, 0x31, 0x07}, Case{TRasterMode::Or, 0x84, 0x31, 0xB5},
                       Case{TRasterMode::AndNot, 0x11, 0x31, 0x20}}) {
    Picture p(3, 3);
    p.r.Clear(c.before);
    p.r.Mode = c.mode;
    p.r.PenColor = c.color;
    p.r.Line(0, 1, 2, 1);
    EXPECT_EQ(p.r.Pixel(1, 1), c.after);
    EXPECT_EQ(p.r.Pixel(1, 0), c.before);
  }
}

TEST(Raster8, ShapesAsPixelPictures) {
  struct Case {
    const char *name;
    int w, h;
    std::function<void(TRaster8 &)> draw;
    std::string expected;
  };
  const Case cases[] = {
      {"shallow line", 6, 3, [](TRaster8 &r) { r.Line(0, 0, 5, 2); }, Rows({"11....", "..11..", "....11"})},
      {"steep line upwards", 3, 5, [](TRaster8 &r) { r.Line(2, 4, 0, 0); }, Rows({"1..", "1..", ".1.", ".1.", "..1"})},
      {"line to stops short", 5, 1,
       [](TRaster8 &r) {
         // LineTo leaves out its end pixel, x 4 here, while Line in the cases above draws both
         // ends.
         r.MoveTo(0, 0);
         r.LineTo(4, 0);
       },
       Rows({"1111."})},
      {"circle", 5, 5, [](TRaster8 &r) { r.Ellipse(0, 0, 5, 5); }, Rows({".111.", "1...1", "1...1", "1...1", ".111."})},
      {"filled ellipse", 6, 5,
       [](TRaster8 &r) {
         // The right and bottom bounds are exclusive: the box 1, 1, 5, 4 covers x 1..4 and y 1..3.
         // The pen keeps the outline and the brush gets only what lies inside it.
         r.BrushSolid = true;
         r.BrushColor = 2;
         r.Ellipse(1, 1, 5, 4);
       },
       Rows({"......", "..11..", ".1221.", "..11..", "......"})},
      {"rectangle", 6, 5,
       [](TRaster8 &r) {
         r.BrushSolid = true;
         r.BrushColor = 2;
         r.Rectangle(1, 1, 5, 4);
       },
       Rows({"......", ".1111.", ".1221.", ".1111.", "......"})},
      {"triangle", 7, 7,
       [](TRaster8 &r) {
         // Polygon joins the last point back to the first, here along the left side, and the
         // outline keeps the pen colour where it meets the fill.
         r.BrushSolid = true;
         r.BrushColor = 2;
         const QPoint pts[] = {{0, 0}, {6, 0}, {0, 6}};
         r.Polygon(pts);
       },
       Rows({"1111111", "122221.", "12221..", "1221...", "121....", "11.....", "1......"})},
      {"clipped", 6, 3,
       [](TRaster8 &r) {
         // Only columns 2 and 3 may change. The line keeps there the same two pixels as in the
         // unclipped shallow line, and FillRect paints in the brush colour although this case does
         // not set BrushSolid.
         r.SetClipRect(QRect(2, 0, 2, 3));
         r.BrushColor = 3;
         r.Line(0, 0, 5, 2);
         r.FillRect(QRect(0, 2, 6, 1));
       },
       Rows({"......", "..11..", "..33.."})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(c.w, c.h);
    p.r.PenColor = 1;
    c.draw(p.r);
    EXPECT_EQ(p.Text(), c.expected);
  }
}

// Reference: the same line walked step by step over the whole line, testing
// each pixel against the clip rectangle.
std::set<std::pair<int, int>> ReferenceLine(int x0, int y0, int x1, int y1, const QRect &clip) {
  std::set<std::pair<int, int>> s;
  const int dx = x1 - x0, dy = y1 - y0;
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  // a runs along the longer axis and b along the other. The counts are 64-bit because 2 * i * db
  // grows with the square of the length.
  const int64_t da = xMajor ? std::abs(dx) : std::abs(dy), db = xMajor ? std::abs(dy) : std::abs(dx);
  const int sa = (xMajor ? dx : dy) < 0 ? -1 : 1, sb = (xMajor ? dy : dx) < 0 ? -1 : 1;
  for (int64_t i = 0; i <= da; ++i) {
    // This is i * db / da rounded to nearest, halves away from the start point. From 0,0 to 5,2 it
    // gives 0, 0, 1, 1, 2, 2. da is zero only when both ends coincide, which leaves a single
    // pixel.
    const int64_t q = da ? (2 * i * db + da) / (2 * da) : 0;
    const int a = int((xMajor ? x0 : y0) + sa * i), b = int((xMajor ? y0 : x0) + sb * q);
    const int x = xMajor ? a : b, y = xMajor ? b : a;
    if (clip.contains(x, y)) s.insert({x, y});
  }
  return s;
}

TEST(Raster8, ClippingNeverMovesAPixel) {
  // The fixed seed repeats the same lines on each run, and the coordinates reach far outside the
  // picture, so that lines enter, cross and miss the clip.
  std::mt19937 rng(13);
  std::uniform_int_distribution<int> coord(-300, 300);
  Picture p(64, 48);
  p.r.PenColor = 1;
  // The last clip is one pixel wide: a line restarted from a rounded point at the clip edge would
  // show there as a shifted pixel.
  const QRect clips[] = {QRect(0, 0, 64, 48), QRect(10, 5, 30, 20), QRect(63, 0, 1, 48)};
  for (const QRect &clip : clips) {
    for (int k = 0; k < 1500; ++k) {
      const int x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
      p.r.Clear(0);
      p.r.SetClipRect(clip);
      p.r.Line(x0, y0, x1, y1);
      ASSERT_EQ(p.Set(), ReferenceLine(x0, y0, x1, y1, clip)) << x0 << "," << y0 << " " << x1 << "," << y1;
    }
  }
  // Far-away end points cost nothing and draw exactly the visible part.
  p.r.SetClipRect(QRect(0, 0, 64, 48));
  p.r.Clear(0);
  p.r.Line(-2000000000, 24, 2000000000, 24);
  // The reference walks every step and takes int differences, which 4000000000 would overflow, so
  // it gets the visible part only.
  EXPECT_EQ(p.Set(), ReferenceLine(0, 24, 63, 24, QRect(0, 0, 64, 48)));
  p.r.Clear(0);
  p.r.Line(2000000010, -2000000000, -1999999990, 2000000000); // x + y = 10 all along
  std::set<std::pair<int, int>> diagonal;
  for (int k = 0; k <= 10; ++k) diagonal.insert({10 - k, k});
  EXPECT_EQ(p.Set(), diagonal);
}

TEST(Raster8, ArcsSplitTheOutline) {
  Picture whole(9, 9), first(9, 9), second(9, 9);
  for (Picture *p : {&whole, &first, &second}) p->r.PenColor = 1;
  whole.r.Ellipse(0, 0, 9, 9);
  first.r.Arc(0, 0, 9, 9, 8, 4, 4, 0);  // right, counter-clockwise to the top
  second.r.Arc(0, 0, 9, 9, 4, 0, 8, 4); // top, counter-clockwise round to the right
  // y grows downwards, so the quarter from right to top lies at x >= 4 and y <= 4 around the
  // centre 4, 4.
  for (const auto &[x, y] : first.Set()) EXPECT_TRUE(x >= 4 && y <= 4) << x << "," << y;
  auto joined = first.Set();
  joined.merge(second.Set());
  EXPECT_EQ(joined, whole.Set());
  // The sizes confirm the direction: going clockwise would swap the quarter and the three
  // quarters.
  EXPECT_LT(first.Set().size(), second.Set().size());
  Picture full(9, 9);
  full.r.PenColor = 1;
  full.r.Arc(0, 0, 9, 9, 8, 4, 8, 4); // same ray: the whole outline
  EXPECT_EQ(full.Set(), whole.Set());
}

TEST(Raster8, TextIsStampedWithoutAntialiasing) {
  Picture p(80, 30);
  p.r.PenColor = 5;
  p.r.Font = QFont("DejaVu Sans", 12);
  const QSize extent = p.r.TextExtent("Rg 42");
  ASSERT_GT(extent.width(), 10);
  p.r.TextOut(3, 2, "Rg 42");
  const auto set = p.Set();
  EXPECT_GT(set.size(), 20u);
  for (const auto &[x, y] : set) {
    EXPECT_EQ(p.r.Pixel(x, y), 5); // only the pen colour, no blend
    EXPECT_TRUE(QRect(QPoint(3, 2), extent).contains(x, y));
  }
  // A solid brush fills the text box first.
  Picture boxed(80, 30);
  boxed.r.Font = p.r.Font;
  boxed.r.PenColor = 5;
  boxed.r.BrushSolid = true;
  boxed.r.BrushColor = 9;
  boxed.r.TextOut(3, 2, "Rg 42");
  // The pen's 5 and the brush's 9 are both non-zero, so the count covers the whole box, and any
  // pixel painted outside it would make the count too high.
  EXPECT_EQ(boxed.Set().size(), size_t(extent.width() * extent.height()));
  EXPECT_EQ(boxed.Set(0x04), set); // 5 has bit 2, 9 has not
}

// Every shape, drawn and erased in one bit plane over a busy picture whose
// plane is clear, must give back the original bytes, padding included, and
// must touch exactly the pixels it touches in Copy mode.
TEST(Raster8, DrawAndEraseInABitPlaneRestoresThePicture) {
  struct Shape {
    const char *name;
    std::function<void(TRaster8 &)> draw;
  };
  // The edges of the star cross, so some pixels are drawn more than once; Or and AndNot give the
  // same result however often they are applied.
  const QPoint star[] = {{48, 2}, {60, 55}, {20, 20}, {80, 20}, {36, 55}};
  const QPoint concave[] = {{-10, -5}, {50, 30}, {90, -8}, {70, 70}, {45, 40}, {5, 64}};
  const Shape shapes[] = {
      {"lines in every direction",
       [](TRaster8 &r) {
         // A length of 200 from the middle leaves the 97 x 61 picture in each direction, so all of
         // these lines are clipped.
         for (int a = 0; a < 360; a += 7) {
           const double t = a * 3.14159265358979 / 180;
           r.Line(48, 30, 48 + int(200 * std::cos(t)), 30 + int(200 * std::sin(t)));
         }
       }},
      {"joined segments",
       [](TRaster8 &r) {
         r.MoveTo(-5, 3);
         for (const QPoint &pt : {QPoint(40, 50), QPoint(90, 2), QPoint(91, 59), QPoint(1, 30)})
           r.LineTo(pt.x(), pt.y());
       }},
      {"polyline", [&](TRaster8 &r) { r.Polyline(star); }},
      {"filled star", [&](TRaster8 &r) { r.Polygon(star); }},
      {"concave polygon beyond the edges", [&](TRaster8 &r) { r.Polygon(concave); }},
      {"rectangles",
       [](TRaster8 &r) {
         r.Rectangle(3, 4, 40, 33);
         r.Rectangle(-10, 50, 200, 70);
         r.FrameRect(QRect(60, 10, 1, 1));
         r.FillRect(QRect(70, 20, 20, 30));
       }},
      {"ellipses",
       [](TRaster8 &r) {
         // The boxes grow from 2 x 3 to 101 x 69, from almost nothing to larger than the picture.
         for (int k = 0; k < 12; ++k) r.Ellipse(40 - 4 * k, 30 - 3 * k, 42 + 5 * k, 33 + 3 * k);
         // This outline lies wholly outside the picture, so it adds pixels only with a solid
         // brush, and then fills the entire clip.
         r.Ellipse(-400, -300, 500, 400);
         r.Ellipse(90, 55, 91, 56);
       }},
      {"arcs",
       [](TRaster8 &r) {
         r.Arc(5, 5, 90, 58, 90, 30, 5, 5);
         r.Arc(-50, -20, 60, 50, 0, 0, 60, 60);
       }},
      {"text", [](TRaster8 &r) { r.TextOut(10, 20, "Range 120 m"); }},
  };
  std::mt19937 rng(7);
  for (bool brush : {false, true}) {
    for (const QRect clip : {QRect(0, 0, 97, 61), QRect(20, 10, 40, 30)}) {
      for (const Shape &shape : shapes) {
        SCOPED_TRACE(std::string(shape.name) + (brush ? " with brush" : "") + " clip " + std::to_string(clip.width()));
        Picture p(97, 61); // odd width: three padding bytes per row
        // The mask keeps bit 7 clear in each byte. Restoring depends on it: AndNot clears that bit
        // and could not bring back one that was set before.
        for (uint8_t &b : p.bytes) b = uint8_t(rng() & 0x7F);
        const std::vector<uint8_t> original = p.bytes;
        // Sets everything the shapes depend on, so the three draws differ only in mode and colour.
        // Pen and brush share the colour, which puts outline and fill in the same plane.
        auto setUp = [&](TRaster8 &r, TRasterMode mode, uint8_t color) {
          r.Mode = mode;
          r.PenColor = r.BrushColor = color;
          r.BrushSolid = brush;
          r.Font = QFont("DejaVu Sans", 10);
          r.SetClipRect(clip);
        };
        setUp(p.r, TRasterMode::Or, 0x80);
        shape.draw(p.r);
        const auto drawn = p.Set(0x80);
        // A shape that drew nothing would pass all the checks below.
        EXPECT_FALSE(drawn.empty());

        Picture copy(97, 61);
        setUp(copy.r, TRasterMode::Copy, 0xFF);
        shape.draw(copy.r);
        // The copy starts as zeros and is drawn in 0xFF, so Set() finds each touched pixel.
        EXPECT_EQ(drawn, copy.Set());
        for (const auto &[x, y] : drawn) EXPECT_TRUE(clip.contains(x, y));

        setUp(p.r, TRasterMode::AndNot, 0x80);
        shape.draw(p.r);
        // Compares the memory itself, as Set() cannot see a write into the padding.
        EXPECT_EQ(p.bytes, original);
      }
    }
  }
}

} // namespace
