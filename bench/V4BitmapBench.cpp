// Palette pictures: showing a 1024 x 1024 picture (conversion to the screen
// format, and with the copy to a screen-format surface) and drawing 10,000
// rays of 500 pixels into it.

#include "core/widgets/V4Bitmap.h"

#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

constexpr int Side = 1024;

std::unique_ptr<TV4Bitmap> MakePicture() {
  auto bmp = std::make_unique<TV4Bitmap>();
  auto palette = std::make_shared<TLogPalette>();
  for (int i = 0; i < 256; ++i) (*palette)[i] = TPaletteEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 5};
  bmp->SetPalette(palette);
  bmp->SetSize(Side, Side);
  for (int y = 0; y < Side; ++y) {
    uint8_t *row = bmp->Canvas().ScanLine(y);
    for (int x = 0; x < Side; ++x) row[x] = uint8_t((x ^ y) & 0x7F);
  }
  return bmp;
}

void BM_ShowPalettePicture(benchmark::State &state) {
  auto bmp = MakePicture();
  QImage screen;
  for (auto _ : state) {
    bmp->ToScreen(screen, QRect(0, 0, Side, Side));
    benchmark::DoNotOptimize(screen.constBits());
  }
  state.SetItemsProcessed(state.iterations() * Side * Side);
}
BENCHMARK(BM_ShowPalettePicture)->Unit(benchmark::kMillisecond);

// What a paint does: the conversion and the copy onto the window surface.
void BM_ShowPalettePictureAndBlit(benchmark::State &state) {
  auto bmp = MakePicture();
  QImage screen, surface(Side, Side, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    bmp->ToScreen(screen, QRect(0, 0, Side, Side));
    QPainter p(&surface);
    p.drawImage(0, 0, screen);
    benchmark::DoNotOptimize(surface.constBits());
  }
  state.SetItemsProcessed(state.iterations() * Side * Side);
}
BENCHMARK(BM_ShowPalettePictureAndBlit)->Unit(benchmark::kMillisecond);

// For comparison: Qt's own conversion of the Indexed8 view, turned upright.
void BM_ShowPalettePictureThroughQt(benchmark::State &state) {
  auto bmp = MakePicture();
  for (auto _ : state) {
    QImage screen = bmp->View().mirrored().convertToFormat(QImage::Format_RGB32);
    benchmark::DoNotOptimize(screen.constBits());
  }
  state.SetItemsProcessed(state.iterations() * Side * Side);
}
BENCHMARK(BM_ShowPalettePictureThroughQt)->Unit(benchmark::kMillisecond);

// 10,000 rays of 500 pixels from the centre, in a bit plane (Or mode).
void BM_DrawRays(benchmark::State &state) {
  auto bmp = MakePicture();
  TV4BitmapCanvas &canvas = bmp->Canvas();
  canvas.Mode = TRasterMode::Or;
  canvas.PenColor = 0x80;
  constexpr int Rays = 10000, Length = 500;
  std::vector<QPoint> ends(Rays);
  for (int i = 0; i < Rays; ++i) {
    const double a = 2 * std::numbers::pi * i / Rays;
    ends[i] = QPoint(Side / 2 + int(std::lround((Length - 1) * std::cos(a))),
                     Side / 2 + int(std::lround((Length - 1) * std::sin(a))));
  }
  for (auto _ : state) {
    for (const QPoint &e : ends) canvas.Line(Side / 2, Side / 2, e.x(), e.y());
    benchmark::DoNotOptimize(bmp->Bits());
  }
  state.SetItemsProcessed(state.iterations() * Rays);
}
BENCHMARK(BM_DrawRays)->Unit(benchmark::kMillisecond);

// A palette change: the colour table only, no pixel.
void BM_PaletteChange(benchmark::State &state) {
  auto bmp = MakePicture();
  for (auto _ : state) {
    bmp->UpdateColourTable();
    benchmark::DoNotOptimize(bmp->View().constBits());
  }
}
BENCHMARK(BM_PaletteChange)->Unit(benchmark::kMicrosecond);

} // namespace
