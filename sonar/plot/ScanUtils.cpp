/*
 * Converts between pixels and plot units, maps samples to colours, sorts the plot ellipse's
 * boundary pixels by bearing and times the processor. The functions keep no state and work on
 * tables the caller passes in. The ellipse walk files each boundary pixel under its BearingStepOf
 * step and only then shares pixels out to the steps left empty. The clock measurement blocks its
 * thread, so its asynchronous form runs in the global pool.
 */
#include "sonar/plot/ScanUtils.h"

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define DROSNA_HAVE_TSC 1
#endif

TDoublePoint PixelToMetres(QPoint pixel, QPoint origin, bool flip, double scale) {
  TDoublePoint p{(double(pixel.x()) - origin.x()) * scale, (double(pixel.y()) - origin.y()) * scale};
  if (flip) p.Y = -p.Y;
  return p;
}

void MetresToPixel(TDoublePoint metres, QPoint origin, bool flip, double scale, QPoint &out) {
  if (scale == 0) return;
  const double y = flip ? -metres.Y : metres.Y;
  out = QPoint(int(Round(metres.X / scale)) + origin.x(), int(Round(y / scale)) + origin.y());
}

void MetresToPixelInt(QPoint metres, QPoint origin, bool flip, double scale, QPoint &out) {
  MetresToPixel(TDoublePoint{double(metres.x()), double(metres.y())}, origin, flip, scale, out);
}

void MetresToPixelF(TDoublePoint metres, QPoint origin, bool flip, double scale, TSinglePoint &out) {
  if (scale == 0) return;
  float y = float(metres.Y);
  if (flip) y = -y;
  out.X = float(metres.X / scale + origin.x());
  out.Y = float(y / scale + origin.y());
}

// The slope uses the full span even where the top is cut to 255. With low 100 and span 200, value
// 254 gives 6 + 154 * 121 / 200 = 99, and 255 jumps to 126.
void BuildColourMap(int adLow, int adSpan, TColourMap &map) {
  const int span = adSpan == 0 ? 1 : adSpan;
  const int top = std::min(adLow + span, 255);
  for (int v = 0; v < 256; ++v) {
    if (v <= adLow)
      map[size_t(v)] = 6;
    else if (v >= top)
      map[size_t(v)] = 126;
    else
      map[size_t(v)] = uint8_t(6 + Trunc(double((v - adLow) * 121) / span));
  }
}

namespace {

void LiftBlacks(TLogPalette &palette) {
  for (TPaletteEntry &e : palette)
    if (e.Red == 0 && e.Green == 0 && e.Blue == 0) e.Red = e.Green = e.Blue = 1;
}

void MakeBlack(TPaletteEntry &e) { e.Red = e.Green = e.Blue = 0; }

} // namespace

// The lift has to come first: after MakeBlack it would turn the key entry into (1, 1, 1) as well.
void FixPaletteBlacks(TLogPalette &palette) {
  LiftBlacks(palette);
  MakeBlack(palette[128]);
}

void FixPrfPaletteBlacks(TLogPalette &palette) {
  LiftBlacks(palette);
  MakeBlack(palette[8]);
  MakeBlack(palette[16]);
}

// ---- End points ----

void ClearBearingEndPoints(TBearingEndPoints &table) {
  for (auto &list : table) list.clear();
}

// Straight down, (0, 10), has the angle pi: 3200 + 3200 = 6400, which the remainder brings to step
// 0.
int BearingStepOf(int x, int y) {
  const double angle = std::atan2(double(x), -double(y));
  int64_t step = (Round(angle * 3200 / std::numbers::pi) + 3200) % kBearingSteps;
  if (step < 0) step += kBearingSteps;
  return int(step);
}

void AddBearingEndPoint(int x, int y, TBearingEndPoints &table) {
  table[size_t(BearingStepOf(x, y))].push_back(QPoint(x, y));
}

namespace {

void AddFour(int64_t x, int64_t y, TBearingEndPoints &t) {
  AddBearingEndPoint(int(x), int(y), t);
  AddBearingEndPoint(int(-x), int(y), t);
  AddBearingEndPoint(int(x), int(-y), t);
  AddBearingEndPoint(int(-x), int(-y), t);
}

} // namespace

void BuildEllipseEndPoints(int a, int b, TBearingEndPoints &table) {
  ClearBearingEndPoints(table);
  if (a < 1 || b < 1) return;
  // 64 bits are needed: with semi-axes of 2000, 2 * A * y is already 16,000,000,000.
  const int64_t A = int64_t(a) * a, B = int64_t(b) * b;
  int64_t x = 0, y = b;
  // Region 1: the slope is below 1; x advances every step.
  int64_t p = B - A * b + A / 4;
  // px and py stay equal to 2 * B * x and 2 * A * y; region 1 ends where px reaches py. Each is
  // updated before p takes it in.
  int64_t px = 0, py = 2 * A * y;
  while (px < py) {
    AddFour(x, y, table);
    if (p > 0) {
      // A diagonal step: the pixel beside it keeps the ring 4-connected.
      AddFour(x, y - 1, table);
      --y;
      py -= 2 * A;
      p -= py;
    }
    ++x;
    px += 2 * B;
    p += B + px;
  }
  // Region 2: y advances every step.
  p += (3 * (A - B) / 2 - (px + py)) / 2;
  while (y >= 0) {
    AddFour(x, y, table);
    if (p < 0) {
      AddFour(x, y - 1, table);
      ++x;
      px += 2 * B;
      p += px;
    }
    --y;
    py -= 2 * A;
    p += A - py;
  }
  FillEmptyBearings(table);
}

// One ascending pass is enough after the ellipse walk: the lowest pixel (0, b) always fills step
// 0, so each later gap has a filled list before it. A list gives a point away only while it holds
// two, so none is emptied.
void FillEmptyBearings(TBearingEndPoints &table) {
  for (int i = 0; i < kBearingSteps; ++i) {
    auto &list = table[size_t(i)];
    if (!list.empty()) continue;
    auto &prev = table[size_t((i + kBearingSteps - 1) % kBearingSteps)];
    auto &next = table[size_t((i + 1) % kBearingSteps)];
    if (prev.size() >= 2) {
      list.push_back(prev.back());
      prev.pop_back();
    } else if (next.size() >= 2) {
      list.push_back(next.back());
      next.pop_back();
    } else if (!prev.empty()) {
      list.push_back(prev.back());
    }
  }
}

int PixelBearing(QPoint p1, QPoint p2) {
  const TPolarRec polar = CartesianToPolar(double(p2.x()) - p1.x(), double(p2.y()) - p1.y());
  return kBearingSteps - DegreesToBearing6400(int32_t(Round(polar.Bearing)));
}

// ---- Processor clock ----

double MeasureCpuClock() {
#ifdef DROSNA_HAVE_TSC
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const uint64_t t0 = __rdtsc();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const uint64_t t1 = __rdtsc();
  // Ticks over 500,000 microseconds are MHz: 1,500,000,000 ticks give 3000. The low 32 bits
  // suffice up to about 8.5 GHz.
  return double(uint32_t(t1 - t0)) / 500000.0;
#else
  return 0;
#endif
}

// The watcher is connected before it gets the future, so a quick finish is not missed. As
// receiver's child it goes with receiver, or else deletes itself after the call.
void MeasureCpuClockAsync(QObject *receiver, std::function<void(double mhz)> done) {
  auto *watcher = new QFutureWatcher<double>(receiver);
  QObject::connect(watcher, &QFutureWatcherBase::finished, receiver, [watcher, done = std::move(done)] {
    if (done && watcher->future().resultCount() > 0) done(watcher->result());
    watcher->deleteLater();
  });
  // Shared because QPromise cannot be copied, while the pool's std::function needs a callable that
  // can.
  auto promise = std::make_shared<QPromise<double>>();
  watcher->setFuture(promise->future());
  promise->start();
  QThreadPool::globalInstance()->start([promise] {
    promise->addResult(MeasureCpuClock());
    promise->finish();
  });
}
