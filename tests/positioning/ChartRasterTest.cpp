// The prepared trail symbol against the plain paste it stands in for.

#include "positioning/charts/ChartRaster.h"

#include <QPainter>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace chart_raster_test {

// A layer of random bytes: the blend must match for any content, not only
// for the pictures a chart happens to hold.
QImage NoiseLayer(int w, int h, uint32_t seed) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    auto *row = reinterpret_cast<uint32_t *>(image.scanLine(y));
    for (int x = 0; x < w; ++x) row[x] = rng();
  }
  return image;
}

QImage Shape(int w, int h, QImage::Format format, const std::function<void(QPainter &)> &draw) {
  QImage image(w, h, format);
  image.fill(Qt::transparent);
  QPainter p(&image);
  draw(p);
  return image;
}

TEST(ChartRaster, PreparedSymbolPastesAsThePlainBlendEverywhere) {
  const auto circle = [](QColor c, int side) {
    return Shape(side, side, QImage::Format_ARGB32_Premultiplied, [&](QPainter &p) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QRectF(0, 0, side, side));
    });
  };
  // Opaque pixels with clear holes: the copy through a mask.
  QImage ring = Shape(6, 5, QImage::Format_ARGB32_Premultiplied, [](QPainter &p) {
    p.fillRect(0, 0, 6, 5, QColor(10, 200, 30));
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(2, 1, 2, 3, Qt::transparent);
  });
  // Not premultiplied: the paste premultiplies it as the plain one does.
  QImage straight(5, 3, QImage::Format_ARGB32);
  std::mt19937 rng(3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) straight.setPixel(x, y, rng());
  // Premultiplied in name only (a channel above its alpha): pixel by pixel,
  // where a carry runs from one channel into the next.
  QImage odd(4, 2, QImage::Format_ARGB32_Premultiplied);
  odd.fill(0x40FF8020u);
  const struct {
    const char *name;
    QImage symbol;
    bool idempotent;
  } cases[] = {
      {"translucent circle of 7", circle(QColor(40, 90, 200, 0xC0), 7), false},
      {"opaque circle of 8", circle(QColor(200, 30, 30), 8), false}, // its rim is antialiased
      {"opaque with holes", ring, true},
      {"straight ARGB", straight, false},
      {"channels above alpha", odd, false},
      {"one pixel",
       Shape(1, 1, QImage::Format_ARGB32_Premultiplied,
             [](QPainter &p) { p.fillRect(0, 0, 1, 1, QColor(40, 60, 90, 0x80)); }),
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const TBlendSprite sprite(c.symbol);
    EXPECT_EQ(sprite.Idempotent(), c.idempotent);
    const QImage layer = NoiseLayer(19, 13, 11);
    const int w = c.symbol.width(), h = c.symbol.height();
    // Every place from wholly off the left and top to wholly off the right
    // and bottom: clipped, whole, and whole with the padding past the edge.
    for (int y = -h - 1; y <= layer.height() + 1; ++y)
      for (int x = -w - 1; x <= layer.width() + 1; ++x) {
        QImage plain = layer.copy(), fast = layer.copy();
        BlendCentred(plain, c.symbol, x, y);
        sprite.PasteCentred(TRasterTarget(fast), x, y);
        ASSERT_TRUE(fast == plain) << "at " << x << ", " << y;
      }
  }
}

} // namespace chart_raster_test
