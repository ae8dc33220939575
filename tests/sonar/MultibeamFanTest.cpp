// The multibeam fan image: geometry table, line hand-over, drawing into the
// fan bitmap at the places the geometry gives, smoothing, the movement
// filter, zoom fill counts and the bounds a corrupt header cannot pass.

#include "sonar/fan/MultibeamFan.h"
#include "TestSupport.h"

#include <QImage>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using TPing = std::vector<std::vector<uint8_t>>;

// Grey colours (value v is grey v) on a black background.
TMultibeamFan MakeGreyFan(int smoothing = 0) {
  TMultibeamFan fan;
  std::array<QRgb, 256> grey{};
  for (int v = 0; v < 256; ++v) grey[size_t(v)] = qRgb(v, v, v);
  fan.SetColours(grey, qRgb(0, 0, 0));
  fan.SetSmoothing(smoothing);
  return fan;
}

// A ping of `lines` lines of `beams` samples, each sample given by f.
template <typename F> TPing MakePing(int lines, int beams, F f) {
  TPing ping(static_cast<size_t>(lines), std::vector<uint8_t>(static_cast<size_t>(beams)));
  for (int r = 0; r < lines; ++r)
    for (int b = 0; b < beams; ++b) ping[size_t(r)][size_t(b)] = uint8_t(f(r, b));
  return ping;
}

void Feed(TMultibeamFan &fan, const TPing &ping) {
  const int lastLine = int(ping.size()) - 1;
  for (int r = 0; r <= lastLine; ++r)
    fan.AddBeamLine(ping[size_t(r)].data(), r, r == lastLine, int(ping[size_t(r)].size()), lastLine);
}

// Where the fan's plans are made, for a test's span; the program's way
// (and full lanes) again afterwards, also when an assertion ends the test.
struct TPlanningScope {
  explicit TPlanningScope(TMultibeamFan::TPlanning planning) { TMultibeamFan::SetPlanning(planning); }
  ~TPlanningScope() {
    TMultibeamFan::SetPlanning(TMultibeamFan::TPlanning::Background);
    TMultibeamFan::SetWideLanes(true);
  }
};

double Rad(double deg) { return deg * std::numbers::pi / 180.0; }

// Brightest red level in the 3 x 3 pixels around a point of 1/256 pixel.
int BrightestAround(const QImage &img, TMultibeamFan::TFanPoint p) {
  int best = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int x = (p.X >> 8) + dx, y = (p.Y >> 8) + dy;
      if (x >= 0 && y >= 0 && x < img.width() && y < img.height()) best = std::max(best, qRed(img.pixel(x, y)));
    }
  return best;
}

TEST(MultibeamFan, GeometryPlacesBeamsAtTheirBearings) {
  // 512 beams, default limits: sigma = sin(59.9625 deg), centre 180, the
  // bearing of beam k is 180 - 1.005 * asin(f * sigma), f = (2k + 1 - 512) / 512.
  TMultibeamFan fan;
  const double ax = 520, ay = 600;
  fan.BuildFanGeometry(ax, ay, 600, 512);
  ASSERT_EQ(fan.GeometryLines(), 600);
  ASSERT_EQ(fan.GeometryColumns(), 512);
  const double sigma = std::sin(Rad(2132 * 0.9 / 32.0));
  for (int k : {0, 100, 255, 256, 511}) {
    const double theta = std::asin((2.0 * k + 1 - 512) / 512 * sigma) * 180 / std::numbers::pi;
    const double beta = 180 - 1.005 * theta;
    for (int r : {0, 100, 599}) {
      const auto p = fan.FanPoint(r, k);
      EXPECT_NEAR(p.X / 256.0, r * std::sin(Rad(beta)) + ax, 0.01) << k << " " << r;
      EXPECT_NEAR(p.Y / 256.0, r * std::cos(Rad(beta)) + ay, 0.01) << k << " " << r;
    }
  }
  // Beam 0 lies to the left at about 60 degrees off ahead, up from the apex.
  const auto edge = fan.FanPoint(599, 0);
  EXPECT_NEAR(std::atan2(ax - edge.X / 256.0, ay - edge.Y / 256.0) * 180 / std::numbers::pi, 1.005 * 59.8, 0.1);

  // 256 beams: centre 180.5 and widening 1.01; wide aperture: sigma 0.9063078.
  fan.BuildFanGeometry(ax, ay, 10, 256);
  const double t256 = std::asin((2.0 * 10 + 1 - 256) / 256 * sigma) * 180 / std::numbers::pi;
  EXPECT_NEAR(fan.FanPoint(9, 10).X / 256.0, 9 * std::sin(Rad(180.5 - 1.01 * t256)) + ax, 0.01);
  fan.SetWideFan(true);
  fan.BuildFanGeometry(ax, ay, 10, 512);
  const double tWide = std::asin((2.0 * 0 + 1 - 512) / 512 * 0.9063078) * 180 / std::numbers::pi;
  const double centreWide = (2048 + 4352) / 2.0 * 0.9 / 16;
  EXPECT_NEAR(fan.FanPoint(9, 0).X / 256.0, 9 * std::sin(Rad(360 - centreWide - 1.005 * tWide)) + ax, 0.01);

  // Flipped: the apex is at the top and the fan opens downwards.
  TMultibeamFan flipped;
  flipped.SetHeadFlipped(true);
  flipped.BuildFanGeometry(ax, ay, 600, 512);
  const auto down = flipped.FanPoint(300, 256);
  EXPECT_NEAR(down.X / 256.0, ax, 2.0);
  EXPECT_NEAR(down.Y / 256.0, 300, 1.0);
}

TEST(MultibeamFan, PingIsDrawnAlongItsBeamsWithoutGaps) {
  // 512 beams x 600 lines: the bitmap is 1041 x 600. Samples 90..109 lit
  // on every line draw a ray about table column 100 (sample k sits at
  // column k + 1); the mirrored columns and those beside the ray stay dark.
  TMultibeamFan fan = MakeGreyFan();
  Feed(fan, MakePing(600, 512, [](int, int b) { return b >= 90 && b < 110 ? 255 : 0; }));
  QImage layer(400, 300, QImage::Format_ARGB32);
  layer.fill(Qt::red);
  fan.DrawFanLayer(layer, QRect(0, 0, 400, 230));
  const QImage &img = fan.FanBitmap();
  ASSERT_EQ(img.size(), QSize(1041, 600));
  EXPECT_FALSE(fan.FramePending());
  for (int r : {150, 250, 450, 599}) {
    EXPECT_GT(BrightestAround(img, fan.FanPoint(r, 100)), 200) << r;
    EXPECT_EQ(BrightestAround(img, fan.FanPoint(r, 511 - 100)), 0) << r;
    if (r >= 250) {
      EXPECT_EQ(BrightestAround(img, fan.FanPoint(r, 75)), 0) << r;
    }
  }
  // The layer shows the fan stretched into the rectangle over the background.
  EXPECT_EQ(layer.pixel(399, 299), qRgb(0, 0, 0));

  // Lines 101 and beyond get points between beams: a far line lit across
  // the fan is an unbroken arc; near lines keep single points.
  TMultibeamFan arc = MakeGreyFan();
  Feed(arc, MakePing(600, 512, [](int r, int) { return r >= 585 && r <= 595 ? 255 : 0; }));
  arc.DrawFanLayer(layer, QRect(0, 0, 400, 230));
  const double cx = 1041 / 2, cy = 600;
  int dark = 0;
  for (double a = -58; a <= 58; a += 0.05) {
    const int x = int(cx + 590 * std::sin(Rad(a)));
    const int y = int(cy - 590 * std::cos(Rad(a)));
    int best = 0;
    for (int dy = -1; dy <= 1; ++dy) best = std::max(best, qRed(arc.FanBitmap().pixel(x, y + dy)));
    if (best < 60) ++dark;
  }
  EXPECT_EQ(dark, 0);
  // The last sample of a line is never plotted.
  TMultibeamFan last = MakeGreyFan();
  Feed(last, MakePing(200, 256, [](int, int b) { return b == 255 ? 255 : 0; }));
  last.DrawFanLayer(layer, QRect(0, 0, 400, 230));
  EXPECT_EQ(last.FanBitmap().size(), QSize(347, 200));
  bool any = false;
  for (int y = 0; y < 200 && !any; ++y)
    for (int x = 0; x < 347 && !any; ++x) any = qRed(last.FanBitmap().pixel(x, y)) != 0;
  EXPECT_FALSE(any);
}

TEST(MultibeamFan, FlippedHeadDrawsTheFanDownwards) {
  TMultibeamFan fan = MakeGreyFan();
  fan.SetHeadFlipped(true);
  Feed(fan, MakePing(300, 512, [](int, int b) { return b >= 90 && b < 110 ? 255 : 0; }));
  QImage layer(100, 100, QImage::Format_ARGB32);
  fan.DrawFanLayer(layer, QRect(0, 0, 100, 58));
  const QImage &img = fan.FanBitmap();
  // Beam 100 lies left of ahead and below the apex at the top middle.
  const auto p = fan.FanPoint(250, 100);
  EXPECT_LT(p.X / 256.0, img.width() / 2 - 100);
  EXPECT_GT(p.Y / 256.0, 150);
  EXPECT_GT(BrightestAround(img, p), 240);
  EXPECT_EQ(BrightestAround(img, {p.X, (img.height() * 256 - p.Y)}), 0);
}

TEST(MultibeamFan, SmoothingAveragesNeighboursAndRepeatsTheEdges) {
  TMultibeamFan fan = MakeGreyFan(2);
  const uint8_t s[] = {10, 20, 30, 40, 200, 0};
  QRgb out[6];
  fan.LineToColours(s, 6, out);
  EXPECT_EQ(qRed(out[0]), (3 * 10 + 20 + 30) / 5);
  EXPECT_EQ(qRed(out[1]), (2 * 20 + 10 + 30 + 40) / 5);
  EXPECT_EQ(qRed(out[2]), (10 + 20 + 30 + 40 + 200) / 5);
  EXPECT_EQ(qRed(out[5]), (3 * 0 + 40 + 200) / 5);
  fan.SetSmoothing(0);
  fan.LineToColours(s, 6, out);
  EXPECT_EQ(qRed(out[4]), 200);

  // Every window width against the definition, on lines shorter and longer
  // than the window.
  std::vector<uint8_t> line(64);
  for (size_t i = 0; i < line.size(); ++i) line[i] = uint8_t((i * 73 + 11) % 256);
  for (int sm : {0, 1, 2, 5}) {
    fan.SetSmoothing(sm);
    for (int n : {1, 3, 7, 64}) {
      std::vector<QRgb> got(static_cast<size_t>(n));
      fan.LineToColours(line.data(), n, got.data());
      for (int i = 0; i < n; ++i) {
        int sum = 0;
        for (int j = i - sm; j <= i + sm; ++j) sum += line[size_t(j < 0 || j >= n ? i : j)];
        ASSERT_EQ(qRed(got[size_t(i)]), sum / (2 * sm + 1)) << sm << " " << n << " " << i;
      }
    }
  }
}

TEST(MultibeamFan, PingsHandOverOnlyWhenDrawnAndWhole) {
  QImage layer(50, 50, QImage::Format_ARGB32);
  TMultibeamFan fan = MakeGreyFan();
  int dirty0 = 0;
  fan.OnLayerDirty = [&](int layer) { dirty0 += layer == 0; };
  // A nil line is ignored.
  fan.AddBeamLine(nullptr, 0, true, 512, 0);
  EXPECT_FALSE(fan.FramePending());

  Feed(fan, MakePing(120, 256, [](int, int b) { return b >= 35 && b < 45 ? 255 : 0; }));
  EXPECT_TRUE(fan.FramePending());
  EXPECT_EQ(dirty0, 1);
  // A second ping ending while the first waits is not shown.
  Feed(fan, MakePing(120, 256, [](int, int b) { return b >= 195 && b < 205 ? 255 : 0; }));
  EXPECT_EQ(dirty0, 1);
  fan.DrawFanLayer(layer, QRect(0, 0, 50, 29));
  EXPECT_GT(BrightestAround(fan.FanBitmap(), fan.FanPoint(110, 41)), 200);
  EXPECT_EQ(BrightestAround(fan.FanBitmap(), fan.FanPoint(110, 201)), 0);

  // A ping with a line never received is dropped; the layer keeps its picture.
  layer.fill(Qt::blue);
  TMultibeamFan gap = MakeGreyFan();
  const TPing ping = MakePing(50, 256, [](int, int) { return 255; });
  for (int r = 0; r < 50; ++r)
    if (r != 30) gap.AddBeamLine(ping[size_t(r)].data(), r, r == 49, 256, 49);
  gap.DrawFanLayer(layer, QRect(0, 0, 50, 29));
  EXPECT_FALSE(gap.FramePending());
  EXPECT_EQ(layer.pixel(10, 10), QColor(Qt::blue).rgb());
  // Lines past the ping's last line are not stored.
  gap.AddBeamLine(ping[0].data(), 60, false, 256, 49);
  Feed(gap, MakePing(50, 256, [](int, int) { return 9; }));
  gap.DrawFanLayer(layer, QRect(0, 0, 50, 29));
  EXPECT_EQ(gap.FanBitmap().height(), 50);
}

TEST(MultibeamFan, CorruptHeadersStayInsideTheFrames) {
  // Line numbers, line counts, sample counts and zoom beam limits from the
  // sonar's header are held to what a head can send.
  TMultibeamFan fan = MakeGreyFan();
  std::vector<uint8_t> big(70000, 77);
  fan.AddBeamLine(big.data(), 60000, false, 65535, 65535);
  fan.AddBeamLine(big.data(), 2, false, 65535, 65535);
  fan.AddBeamLine(big.data(), 3, true, 65535, 65535);
  EXPECT_EQ(fan.BeamsPerLine(), TMultibeamFan::kMaxBeams);
  QImage layer(50, 50, QImage::Format_ARGB32);
  fan.DrawFanLayer(layer, QRect(0, 0, 50, 29));
  EXPECT_LE(fan.GeometryLines(), TMultibeamFan::kMaxLines);

  TMultibeamFan zoom = MakeGreyFan();
  zoom.SetZoomMode(true);
  zoom.SetHeadInverted(true);
  zoom.SetZoom({QRect(0, 0, 40, 40), QPoint(20, 100), 1000.0f, 0, 1e-6f, 0, 1});
  zoom.SetOverlaySize(50, 5000);
  for (int r = 0; r < 3; ++r) zoom.AddZoomBeamLine(big.data(), r, r == 2, 65535, -65535, 512, 2, 0, 0);
  EXPECT_GE(zoom.ZoomFirstBeam(), -TMultibeamFan::kMaxZoomShift);
  zoom.DrawFanLayer(layer, QRect(0, 0, 50, 50));
  EXPECT_LE(zoom.FanBitmap().height(), TMultibeamFan::kMaxFanRows);
  EXPECT_FALSE(zoom.FramePending());
}

TEST(MultibeamFan, MovementFilterBlanksWhatDoesNotMove) {
  const TPlanningScope planning(TMultibeamFan::TPlanning::Never); // the fan bitmap shows every ping
  TMultibeamFan fan = MakeGreyFan();
  fan.SetMovementFrames(3);
  fan.SetMovementFilterOn(true);
  fan.SetMovementThreshold(5);
  QImage layer(50, 50, QImage::Format_ARGB32);
  // A still target on sample 50 and a moving one whose sample changes.
  auto ping = [](int n) {
    return MakePing(200, 256, [n](int, int b) { return b == 50 ? 200 : b == 150 ? (n % 2 ? 250 : 100) : 0; });
  };
  for (int n = 0; n < 2; ++n) {
    Feed(fan, ping(n));
    EXPECT_FALSE(fan.HistoryFull());
    EXPECT_FALSE(fan.IsStaticSample(10, 50, fan.HistoryIndex()));
    fan.DrawFanLayer(layer, QRect(0, 0, 50, 29));
    EXPECT_GT(BrightestAround(fan.FanBitmap(), fan.FanPoint(150, 51)), 100) << n;
  }
  for (int n = 2; n < 6; ++n) {
    Feed(fan, ping(n));
    fan.DrawFanLayer(layer, QRect(0, 0, 50, 29));
  }
  EXPECT_TRUE(fan.HistoryFull());
  EXPECT_TRUE(fan.IsStaticSample(150, 50, fan.HistoryIndex()));
  EXPECT_FALSE(fan.IsStaticSample(150, 150, fan.HistoryIndex()));
  EXPECT_EQ(BrightestAround(fan.FanBitmap(), fan.FanPoint(150, 51)), 0);
  EXPECT_GT(BrightestAround(fan.FanBitmap(), fan.FanPoint(150, 151)), 60);
  // Outside the kept lines and beams nothing is static.
  EXPECT_FALSE(fan.IsStaticSample(2000, 0, 0));
  EXPECT_FALSE(fan.IsStaticSample(0, 256, 0));
  // Switching the filter on again starts the history afresh.
  fan.SetMovementFilterOn(false);
  fan.SetMovementFilterOn(true);
  EXPECT_FALSE(fan.HistoryFull());
}

TEST(MultibeamFan, ZoomGeometryFillsBetweenBeamsByRangeAndAngle) {
  TMultibeamFan fan = MakeGreyFan();
  fan.SetZoomMode(true);
  fan.SetOverlaySize(200, 100);
  fan.SetZoom({QRect(50, 0, 100, 50), QPoint(99, 300), 100, 0, 100, 50, 1});
  const TPing ping = MakePing(90, 128, [](int, int) { return 100; });
  for (int r = 0; r < 90; ++r) fan.AddZoomBeamLine(ping[size_t(r)].data(), r, r == 89, 320, 192, 128, 89, 90, 0);
  EXPECT_EQ(fan.ZoomFirstBeam(), 192);
  EXPECT_EQ(fan.ZoomLastBeam(), 320);
  QImage layer(200, 100, QImage::Format_ARGB32);
  layer.fill(Qt::green);
  fan.DrawFanLayer(layer, QRect(0, 0, 200, 100));
  ASSERT_EQ(fan.GeometryColumns(), 128);
  // Weight 1 for the first third of the span, 1.5 to two thirds, 2.5 beyond;
  // beam 256 (ahead) gets 4 points, the window's edge beam more.
  EXPECT_EQ(fan.FillCount(10, 64), 4); // beam 256
  EXPECT_EQ(fan.FillCount(50, 64), 6);
  EXPECT_EQ(fan.FillCount(80, 64), 10);
  EXPECT_EQ(fan.FillCount(10, 0), 5); // beam 192: |round(5 asin(-0.25))| + 4
  // Apex: origin straight below the window centre, near edge 50 units out
  // of a 100-unit window: (W / 2, 1.5 H).
  const QPointF apex = fan.ZoomApex(200, 90);
  EXPECT_EQ(apex, QPointF(100, 135));
  // The zoom fan draws, and the layer is not cleared when nothing is pending.
  EXPECT_FALSE(fan.FramePending());
  layer.fill(Qt::green);
  fan.DrawFanLayer(layer, QRect(0, 0, 200, 100));
  EXPECT_EQ(layer.pixel(0, 0), QColor(Qt::green).rgb());

  // The drawing follows a change of mode at once, before any new geometry:
  // in zoom mode only the zoom fill counts plot points, and a geometry made
  // outside zoom mode has none.
  TMultibeamFan mode = MakeGreyFan();
  Feed(mode, ping);
  mode.DrawFanLayer(layer, QRect(0, 0, 200, 100));
  EXPECT_GT(BrightestAround(mode.FanBitmap(), mode.FanPoint(80, 64)), 50);
  mode.SetZoomMode(true);
  mode.SetZoom({QRect(50, 0, 100, 50), QPoint(99, 300), 100, 0, 100, 50, 1});
  Feed(mode, ping);
  mode.DrawFanLayer(layer, QRect(0, 0, 200, 100));
  EXPECT_EQ(BrightestAround(mode.FanBitmap(), mode.FanPoint(80, 64)), 0);

  // Inverted head: the window's beams are mirrored about beam 255.
  TMultibeamFan inv = MakeGreyFan();
  inv.SetZoomMode(true);
  inv.SetHeadInverted(true);
  inv.AddZoomBeamLine(ping[0].data(), 0, true, 320, 192, 128, 0, 1, 0);
  EXPECT_EQ(inv.ZoomFirstBeam(), 510 - 320);
  EXPECT_EQ(inv.ZoomLastBeam(), 510 - 192);
}

// --- Pictures pinned from the first (point by point) plotter ---
//
// These are the checksums of the fan bitmaps that the plain plotter (each
// point blended in turn into the four pixels around it, in the picture's
// order) drew for the pings below. In zoom mode the fan is drawn from a
// scatter plan worked out with the geometry, which must reproduce every
// pixel exactly: the order of the blends into a pixel, their rounding, the
// clipping at the edges, the fill points and the zoom fill counts. Each is
// drawn with the 256-bit and with the 128-bit lanes.
class MultibeamFanPictures : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override { TMultibeamFan::SetWideLanes(GetParam()); }
  const TPlanningScope planning_{TMultibeamFan::TPlanning::OnCaller};
};
INSTANTIATE_TEST_SUITE_P(Lanes, MultibeamFanPictures, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Wide" : "Narrow"; });

uint64_t PictureSum(const QImage &img) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  mix(uint64_t(img.width()));
  mix(uint64_t(img.height()));
  for (int y = 0; y < img.height(); ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) mix(row[x] & 0xFFFFFFu);
  }
  return h;
}

// A colourful map (so channels differ) and a ping of noise over targets.
TMultibeamFan MakeColourFan(int smoothing) {
  TMultibeamFan fan;
  std::array<QRgb, 256> colours{};
  for (int v = 0; v < 256; ++v) colours[size_t(v)] = qRgb(v, 255 - v, (v * 7) & 255);
  fan.SetColours(colours, qRgb(3, 20, 40));
  fan.SetSmoothing(smoothing);
  return fan;
}
TPing NoisePing(int lines, int beams, uint32_t seed) {
  return MakePing(lines, beams, [seed](int r, int b) {
    uint32_t v = uint32_t(r) * 2654435761u ^ uint32_t(b) * 40503u ^ seed * 97u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return (b % 40 < 4 || r % 90 < 3) ? 240 : int(v & 255);
  });
}

struct TPictureCase {
  const char *name;
  std::function<void(TMultibeamFan &)> setUp;
  int lines, beams, smoothing;
  uint64_t sum;
};
const TPictureCase kPictureCases[] = {
    {"512 x 600", [](TMultibeamFan &) {}, 600, 512, 2, 5257260001324120722ull},
    {"256 x 350 flipped", [](TMultibeamFan &f) { f.SetHeadFlipped(true); }, 350, 256, 1, 7126819253556082608ull},
    {"wide 512 x 320", [](TMultibeamFan &f) { f.SetWideFan(true); }, 320, 512, 0, 967958159903949290ull},
    {"narrow 512 x 450", [](TMultibeamFan &f) { f.SetFanLimits(2900, 3500); }, 450, 512, 2, 11260771600635100029ull},
    {"128 x 40", [](TMultibeamFan &) {}, 40, 128, 3, 10585473779926261963ull},
    {"flipped narrow 300 x 330",
     [](TMultibeamFan &f) {
       f.SetHeadFlipped(true);
       f.SetFanLimits(3000, 3600);
     },
     330, 300, 2, 1633025252019217485ull},
};

// The live view plotted point by point: its bitmap blended at 16 bits a
// channel and rounded once, as the composition rounds.
TEST(MultibeamFan, PicturesMatchThePointByPointPlotter) {
  const TPlanningScope planning(TMultibeamFan::TPlanning::Never);
  QImage layer(64, 64, QImage::Format_ARGB32);
  for (const TPictureCase &c : kPictureCases) {
    TMultibeamFan fan = MakeColourFan(c.smoothing);
    c.setUp(fan);
    Feed(fan, NoisePing(c.lines, c.beams, 1));
    fan.DrawFanLayer(layer, QRect(0, 0, 64, 40));
    EXPECT_EQ(fan.LastDrawnBy(), TMultibeamFan::TDrawnBy::Points);
    EXPECT_EQ(PictureSum(fan.FanBitmap()), c.sum) << c.name;
  }
}

// The live view composes the fan straight into the layer: each pixel is
// the exact result of the ping's blends into the fan bitmap, resampled
// bilinearly (pixel centres onto pixel centres, clamped at the edges) into
// the fan rectangle. The reference here does just that in double
// precision, point by point in the picture's order. The composition keeps a
// pixel's weights in 1/255 where it composes the bitmap's rows (the
// rectangle larger than the bitmap) and in 1/32767 where it sums the
// rectangle's pixels, and drops shares under 1/2048; a pixel whose
// roundings could stray further is worked out from its shares: on these
// pings of noise every pixel is the reference rounded, within a level, a
// fifth of a level off on average. The rectangles shrink and enlarge the
// bitmap, sit off the layer's corner and end in part groups of pixels.
TEST(MultibeamFan, ComposedFanIsTheExactPictureResampled) {
  const QRect small(0, 0, 64, 40), odd(7, 3, 401, 233), large(2, 5, 1303, 751);
  const std::pair<int, QRect> drawings[] = {{0, small}, {0, odd},   {1, small}, {1, odd},   {2, odd},
                                            {3, small}, {3, large}, {4, odd},   {4, large}, {5, odd}};
  for (const auto &[which, rect] : drawings) {
    {
      const TPictureCase &c = kPictureCases[which];
      const TPing ping = NoisePing(c.lines, c.beams, 1);
      const TPlanningScope planning(TMultibeamFan::TPlanning::OnCaller);
      TMultibeamFan fan = MakeColourFan(c.smoothing);
      c.setUp(fan);
      Feed(fan, ping);
      QImage layer(rect.right() + 9, rect.bottom() + 4, QImage::Format_ARGB32_Premultiplied);
      layer.fill(Qt::red);
      fan.DrawFanLayer(layer, rect);
      ASSERT_EQ(fan.LastDrawnBy(), TMultibeamFan::TDrawnBy::Composite) << c.name;

      // The reference: the ping's colours, the points in order, exact blends.
      const int W = fan.FanBitmap().width(), H = fan.FanBitmap().height();
      const int stride = c.beams + 3;
      std::vector<QRgb> colours(size_t(c.lines) * size_t(stride));
      for (int r = 0; r < c.lines; ++r)
        fan.LineToColours(ping[size_t(r)].data(), c.beams, &colours[size_t(r * stride)]);
      auto table = std::make_shared<std::vector<TMultibeamFan::TFanPoint>>();
      for (int r = 0; r < fan.GeometryLines(); ++r)
        for (int k = 0; k < fan.GeometryColumns(); ++k) table->push_back(fan.FanPoint(r, k));
      TFanPlanInputs in;
      in.Points = table;
      in.Columns = fan.GeometryColumns();
      in.Lines = c.lines;
      in.Beams = c.beams;
      in.FrameStride = stride;
      const QRgb background = qRgb(3, 20, 40);
      std::vector<std::array<double, 3>> bitmap(
          size_t(W) * size_t(H), {double(qRed(background)), double(qGreen(background)), double(qBlue(background))});
      ForEachFanPoint(in, [&](int, size_t colour, int32_t x, int32_t y) {
        const int ix = x >> 8, iy = y >> 8;
        if (ix < 0 || iy < 0 || ix >= W || iy >= H) return;
        const int fx = x & 255, fy = y & 255;
        const int shares[4] = {((256 - fx) * (256 - fy)) >> 8, (fx * (256 - fy)) >> 8, ((256 - fx) * fy) >> 8,
                               (fx * fy) >> 8};
        const QRgb cc = colours[colour];
        const double ch[3] = {double(qRed(cc)), double(qGreen(cc)), double(qBlue(cc))};
        for (int n = 0; n < 4; ++n) {
          const int px = ix + (n & 1), py = iy + (n >> 1);
          if (px >= W || py >= H) continue;
          auto &d = bitmap[size_t(py) * size_t(W) + size_t(px)];
          for (int i = 0; i < 3; ++i) d[size_t(i)] += (ch[i] - d[size_t(i)]) * shares[n] / 256.0;
        }
      });
      int worst = 0, off = 0;
      double total = 0;
      for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x) {
          double want[3] = {double(qRed(background)), double(qGreen(background)), double(qBlue(background))};
          if (rect.contains(x, y)) {
            auto tap = [](int i, int n, int size) {
              const double s = (i + 0.5) * size / n - 0.5, f = std::floor(s);
              return std::tuple{std::clamp(int(f), 0, size - 1), std::clamp(int(f) + 1, 0, size - 1), s - f};
            };
            const auto [x0, x1, tx] = tap(x - rect.x(), rect.width(), W);
            const auto [y0, y1, ty] = tap(y - rect.y(), rect.height(), H);
            auto at = [&](int px, int py, int i) { return bitmap[size_t(py) * size_t(W) + size_t(px)][size_t(i)]; };
            for (int i = 0; i < 3; ++i)
              want[i] = (at(x0, y0, i) * (1 - tx) + at(x1, y0, i) * tx) * (1 - ty) +
                        (at(x0, y1, i) * (1 - tx) + at(x1, y1, i) * tx) * ty;
          }
          const QRgb got = layer.pixel(x, y);
          ASSERT_EQ(qAlpha(got), 255);
          const int have[3] = {qRed(got), qGreen(got), qBlue(got)};
          for (int i = 0; i < 3; ++i) {
            const double d = std::abs(have[i] - want[i]);
            worst = std::max(worst, int(std::lround(d)));
            off += d >= 1.5;
            total += d;
          }
        }
      const double values = 3.0 * layer.width() * layer.height();
      EXPECT_LT(total / values, 0.2) << c.name << " " << rect.width();
      EXPECT_EQ(off, 0) << c.name << " " << rect.width();
      EXPECT_LE(worst, 1) << c.name << " " << rect.width();

      // Without the 256-bit lanes, the same pixels.
      TMultibeamFan::SetWideLanes(false);
      QImage narrow = layer;
      Feed(fan, ping);
      fan.DrawFanLayer(narrow, rect);
      TMultibeamFan::SetWideLanes(true);
      EXPECT_EQ(narrow, layer) << c.name;
    }
  }
}

// The live view's first pings after a change are plotted point by point,
// the later ones composed: the two round alike, so that the picture does
// not change when the composition arrives (two levels at most anywhere).
TEST(MultibeamFan, PlottedAndComposedLiveViewsMatch) {
  const QRect small(0, 0, 64, 40), odd(7, 3, 401, 233), large(2, 5, 1303, 751);
  const std::pair<int, QRect> drawings[] = {{0, small}, {0, large}, {1, odd}, {2, odd}, {3, large}, {4, odd}, {5, odd}};
  for (const auto &drawing : drawings) {
    const TPictureCase &c = kPictureCases[drawing.first];
    const QRect rect = drawing.second;
    const TPing ping = NoisePing(c.lines, c.beams, 1);
    auto draw = [&](TMultibeamFan::TPlanning planning, TMultibeamFan::TDrawnBy expected) {
      const TPlanningScope scope(planning);
      TMultibeamFan fan = MakeColourFan(c.smoothing);
      c.setUp(fan);
      Feed(fan, ping);
      QImage layer(rect.right() + 9, rect.bottom() + 4, QImage::Format_ARGB32_Premultiplied);
      layer.fill(Qt::red);
      fan.DrawFanLayer(layer, rect);
      EXPECT_EQ(fan.LastDrawnBy(), expected) << c.name;
      return layer;
    };
    const QImage plotted = draw(TMultibeamFan::TPlanning::Never, TMultibeamFan::TDrawnBy::Points);
    const QImage composed = draw(TMultibeamFan::TPlanning::OnCaller, TMultibeamFan::TDrawnBy::Composite);
    int worst = 0;
    for (int y = 0; y < plotted.height(); ++y)
      for (int x = 0; x < plotted.width(); ++x) {
        const QRgb p = plotted.pixel(x, y), q = composed.pixel(x, y);
        worst = std::max(
            {worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
      }
    EXPECT_LE(worst, 2) << c.name << " " << rect.width();
  }
}

// A fan drawn through its bitmap (movement filter, zoom mode, before its
// plan is ready) is resampled into the layer as the composition resamples:
// bilinearly, pixel centres onto pixel centres, clamped at the edges, each
// channel within a level of the exact value, the same with and without the
// 256-bit lanes; the bitmap's spare column and row never show.
TEST(MultibeamFan, BitmapIsStretchedAsTheCompositionResamples) {
  const QSize sizes[][2] = {{{260, 150}, {187, 108}}, {{97, 41}, {301, 133}}, {{33, 200}, {33, 57}},
                            {{1, 1}, {9, 5}},         {{5, 3}, {1, 1}},       {{640, 369}, {641, 370}}};
  for (const auto &pair : sizes) {
    const QSize bitmap = pair[0], target = pair[1];
    const int W = bitmap.width(), H = bitmap.height(), stride = W + 1;
    std::vector<uint32_t> bits(size_t(stride) * size_t(H + 1), 0xFFFFFFFFu); // spare pixels glaring white
    uint32_t v = 12345;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        v = v * 1664525u + 1013904223u;
        bits[size_t(y) * size_t(stride) + size_t(x)] = 0xFF000000u | (v >> 8);
      }
    auto stretched = [&](bool wide) {
      TMultibeamFan::SetWideLanes(wide);
      QImage out(target, QImage::Format_ARGB32_Premultiplied);
      out.fill(Qt::red);
      TFanStretch(bitmap, target)
          .Run(bits.data(), stride, reinterpret_cast<uint32_t *>(out.bits()), out.bytesPerLine() / 4);
      TMultibeamFan::SetWideLanes(true);
      return out;
    };
    const QImage out = stretched(true);
    EXPECT_EQ(stretched(false), out) << W << "x" << H;
    const std::vector<TFanTap> across = FanTaps(target.width(), W), down = FanTaps(target.height(), H);
    int worst = 0;
    for (int y = 0; y < target.height(); ++y)
      for (int x = 0; x < target.width(); ++x) {
        const TFanTap tx = across[size_t(x)], ty = down[size_t(y)];
        auto at = [&](int px, int py, int ch) {
          return double((bits[size_t(py) * size_t(stride) + size_t(px)] >> (8 * ch)) & 0xFF);
        };
        const QRgb got = out.pixel(x, y);
        ASSERT_EQ(qAlpha(got), 255);
        for (int ch = 0; ch < 3; ++ch) {
          const double want = (at(tx.A, ty.A, ch) * (1 - tx.F) + at(tx.B, ty.A, ch) * tx.F) * (1 - ty.F) +
                              (at(tx.A, ty.B, ch) * (1 - tx.F) + at(tx.B, ty.B, ch) * tx.F) * ty.F;
          worst = std::max(worst, int(std::lround(std::abs(double((got >> (8 * ch)) & 0xFF) - want))));
        }
      }
    EXPECT_LE(worst, 1) << W << "x" << H << " into " << target.width() << "x" << target.height();
  }
}

// The program works plans out on a worker thread: the first ping of a
// geometry is plotted point by point, later ones take the plan once it is
// ready; a new geometry or the movement filter start again.
TEST(MultibeamFan, PlansAreWorkedOutAsideAndTakenWhenReady) {
  TMultibeamFan fan = MakeColourFan(2);
  QImage layer(200, 120, QImage::Format_ARGB32_Premultiplied);
  const QRect rect(0, 0, 180, 104);
  auto ping = [&](int lines) {
    Feed(fan, NoisePing(lines, 256, 3));
    fan.DrawFanLayer(layer, rect);
    return fan.LastDrawnBy();
  };
  using D = TMultibeamFan::TDrawnBy;
  EXPECT_EQ(ping(300), D::Points);
  fan.WaitForPlan();
  EXPECT_EQ(ping(300), D::Composite);
  EXPECT_EQ(ping(300), D::Composite);
  EXPECT_EQ(ping(320), D::Points); // a new range
  fan.WaitForPlan();
  EXPECT_EQ(ping(320), D::Composite);
  fan.SetMovementFrames(2);
  fan.SetMovementFilterOn(true);
  EXPECT_EQ(ping(320), D::Points);
  fan.WaitForPlan();
  EXPECT_EQ(ping(320), D::Composite);
  // A rectangle far smaller than the bitmap is composed too; a fan drawn
  // outside a 32-bit layer, through its bitmap.
  {
    const TPlanningScope planning(TMultibeamFan::TPlanning::OnCaller);
    TMultibeamFan tiny = MakeColourFan(2);
    Feed(tiny, NoisePing(2000, 256, 5));
    tiny.DrawFanLayer(layer, QRect(0, 0, 24, 14));
    EXPECT_EQ(tiny.LastDrawnBy(), D::Composite);
    QImage indexed(200, 120, QImage::Format_RGB888);
    Feed(tiny, NoisePing(2000, 256, 5));
    tiny.DrawFanLayer(indexed, QRect(0, 0, 24, 14));
    EXPECT_EQ(tiny.LastDrawnBy(), D::Scatter);
  }
  // A fan that goes while its plan is still being worked out: its ping was
  // plotted point by point, and the plan's work, ending after the fan is
  // gone, touches nothing of it (the sanitizer build would say).
  {
    TMultibeamFan gone = MakeColourFan(2);
    Feed(gone, NoisePing(900, 512, 4));
    layer.fill(0);
    gone.DrawFanLayer(layer, rect);
    EXPECT_EQ(gone.LastDrawnBy(), D::Points);
    int painted = 0;
    for (int y = 0; y < layer.height(); ++y)
      for (int x = 0; x < layer.width(); ++x) painted += qAlpha(layer.pixel(x, y)) != 0;
    EXPECT_GT(painted, rect.width() * rect.height() / 10);
  }
}

// A window edge dragged while pings arrive: every step is a new fan
// rectangle, and no plan starts while the steps come faster than the
// geometry's settling time; once the rectangle holds still, one plan is
// made, for it alone.
TEST(MultibeamFan, DraggedWindowEdgeStartsOnePlanOnceItHoldsStill) {
  testing_support::FakeClock clock;
  TMultibeamFan fan = MakeColourFan(2);
  QImage layer(260, 160, QImage::Format_ARGB32_Premultiplied);
  const TPing ping = NoisePing(300, 256, 3);
  auto draw = [&](const QRect &rect) {
    Feed(fan, ping);
    fan.DrawFanLayer(layer, rect);
    return fan.LastDrawnBy();
  };
  using D = TMultibeamFan::TDrawnBy;
  QRect rect;
  for (int w = 120; w <= 240; w += 8) {
    rect = QRect(0, 0, w, w * 104 / 180);
    EXPECT_EQ(draw(rect), D::Points) << w;
    clock.Advance(TFanPlanner::kSettleMs / 3);
    EXPECT_EQ(fan.PlanStats().Started, 0) << w;
  }
  // Let go: the pings go on at the last size.
  EXPECT_EQ(draw(rect), D::Points);
  EXPECT_EQ(fan.PlanStats().Started, 0);
  clock.Advance(TFanPlanner::kSettleMs);
  draw(rect);
  EXPECT_EQ(fan.PlanStats().Started, 1);
  fan.WaitForPlan();
  EXPECT_EQ(draw(rect), D::Composite);
  const TFanPlanner::TStats stats = fan.PlanStats();
  EXPECT_EQ(stats.Started, 1);
  EXPECT_EQ(stats.Finished, 1);
  EXPECT_EQ(stats.Cancelled, 0);
  EXPECT_EQ(stats.MostRunning, 1);
}

// Plans that work until they are cancelled, as a long plan does (or until
// they are released).
struct SlowPlans {
  std::atomic<int> made{0}, cancelled{0};
  std::atomic<bool> release{false};
  TFanPlanner::TMake Maker() {
    return [this](const TFanPlanKey &key, const TFanPlanInputs &,
                  const std::atomic<bool> *cancel) -> std::shared_ptr<const TFanPlan> {
      while (!cancel->load() && !release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (cancel->load()) {
        ++cancelled;
        return nullptr;
      }
      ++made;
      auto plan = std::make_shared<TFanPlan>();
      plan->Key = key;
      return plan;
    };
  }
};

TFanPlanKey GeometryKey(int g) {
  TFanPlanKey key;
  key.Geometry = uint64_t(g);
  return key;
}

// A plan whose geometry is left is cancelled at once; the next starts only
// when it has ended, so that at most one is being made; a planner that goes
// cancels its plan instead of waiting for it.
TEST(MultibeamFanPlanner, SupersededPlansAreCancelledAndExitDoesNotWait) {
  using M = TFanPlanner::TMode;
  testing_support::FakeClock clock;
  SlowPlans slow;
  const TFanPlanInputs in;
  {
    TFanPlanner planner(slow.Maker());
    EXPECT_EQ(planner.PlanFor(GeometryKey(1), in, M::Background), nullptr);
    clock.Advance(TFanPlanner::kSettleMs);
    EXPECT_EQ(planner.PlanFor(GeometryKey(1), in, M::Background), nullptr);
    EXPECT_EQ(planner.Stats().Started, 1);
    // Range steps 2 to 6, each shorter than the settling time.
    for (int g = 2; g <= 6; ++g) {
      EXPECT_EQ(planner.PlanFor(GeometryKey(g), in, M::Background), nullptr);
      clock.Advance(TFanPlanner::kSettleMs / 2);
    }
    EXPECT_EQ(planner.Stats().Started, 1);
    clock.Advance(TFanPlanner::kSettleMs);
    // Geometry 6 held still: its plan starts once plan 1 has noticed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (planner.Stats().Started < 2 && std::chrono::steady_clock::now() < deadline) {
      EXPECT_EQ(planner.PlanFor(GeometryKey(6), in, M::Background), nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const TFanPlanner::TStats stats = planner.Stats();
    EXPECT_EQ(stats.Started, 2);
    EXPECT_EQ(stats.Cancelled, 1);
    EXPECT_EQ(stats.Running, 1);
    EXPECT_EQ(stats.MostRunning, 1);
    EXPECT_EQ(slow.cancelled, 1);
  } // plan 6 would never end by itself
  EXPECT_EQ(slow.cancelled, 2);
  EXPECT_EQ(slow.made, 0);

  // A plan let run to its end is taken and kept for its geometry.
  {
    TFanPlanner planner(slow.Maker());
    slow.release = true;
    planner.PlanFor(GeometryKey(7), in, M::Background);
    planner.Wait();
    const std::shared_ptr<const TFanPlan> plan = planner.PlanFor(GeometryKey(7), in, M::Background);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->Key, GeometryKey(7));
    EXPECT_EQ(planner.PlanFor(GeometryKey(7), in, M::Background), plan);
    EXPECT_EQ(planner.Stats().Finished, 1);
    EXPECT_EQ(slow.made, 1);
  }

  // No thread to be had: the geometry is plotted point by point, and no
  // thread is asked for again until it changes.
  {
    int asked = 0;
    TFanPlanner planner(slow.Maker(), [&](std::function<void()>) -> std::thread {
      ++asked;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    planner.PlanFor(GeometryKey(8), in, M::Background);
    clock.Advance(TFanPlanner::kSettleMs);
    EXPECT_EQ(planner.PlanFor(GeometryKey(8), in, M::Background), nullptr);
    EXPECT_EQ(planner.PlanFor(GeometryKey(8), in, M::Background), nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(planner.Stats().Started, 0);
  }
}

// The filtered pings below: the left half holds still, the right half
// changes every ping.
TPing FilteredPing(int lines, int beams, uint32_t n) {
  const TPing moving = NoisePing(lines, beams, n);
  TPing ping = NoisePing(lines, beams, 99);
  for (size_t r = 0; r < ping.size(); ++r)
    for (size_t b = size_t(beams) / 2; b < size_t(beams); ++b) ping[r][b] = moving[r][b];
  return ping;
}

// The filtered live view plotted point by point: the layer of the previous
// ping's faded colours, the ping's points blended over it, each blend at 16
// bits a channel, the bitmap rounded once. Three pings of history; 300
// beams and 2,040 lines reach past the kept beams and lines, where nothing
// is static and there is no faded colour.
TEST(MultibeamFan, FilteredPicturesMatchThePointByPointPlotter) {
  const TPlanningScope planning(TMultibeamFan::TPlanning::Never);
  QImage layer(64, 64, QImage::Format_ARGB32);
  for (const auto &[lines, beams] : {std::pair{420, 256}, std::pair{2040, 300}}) {
    TMultibeamFan fan = MakeColourFan(2);
    fan.SetMovementFrames(3);
    fan.SetMovementFilterOn(true);
    std::vector<uint64_t> sums;
    const std::vector<uint64_t> expected =
        lines == 420 ? std::vector<uint64_t>{6278584904330478078ull, 18096627809063760727ull, 15875874272319000338ull,
                                             1250108001725257699ull, 1899825711418755075ull}
                     : std::vector<uint64_t>{4622852887190054374ull, 2369974414682393963ull, 4710495838630787154ull,
                                             7911926716756438813ull, 14788928331522481772ull};
    for (uint32_t n = 0; n < 5; ++n) {
      Feed(fan, FilteredPing(lines, beams, n));
      fan.DrawFanLayer(layer, QRect(0, 0, 64, 40));
      EXPECT_EQ(fan.LastDrawnBy(), TMultibeamFan::TDrawnBy::Points);
      sums.push_back(PictureSum(fan.FanBitmap()));
    }
    EXPECT_EQ(sums, expected) << lines;
  }
}

// The filtered live view is composed as it is plotted, each pixel's
// contributions combined and rounded once: the switch from the plotted
// view to the composed one cannot be seen (two levels at most anywhere),
// over pings whose faded colours are plotted and not, into rectangles that
// shrink and enlarge the bitmap; the composition draws the same pixels
// with and without the 256-bit lanes.
TEST(MultibeamFan, FilteredPlottedAndComposedViewsMatch) {
  struct TCase {
    int lines, beams;
    QRect rect;
  } cases[] = {{420, 256, QRect(7, 3, 401, 233)},
               {600, 512, QRect(2, 5, 1303, 751)},
               {160, 512, QRect(0, 1, 900, 520)},
               {2040, 300, QRect(3, 0, 640, 369)}};
  for (const TCase &c : cases) {
    auto draw = [&](TMultibeamFan::TPlanning planning, TMultibeamFan::TDrawnBy expected, bool wide) {
      const TPlanningScope scope(planning);
      TMultibeamFan::SetWideLanes(wide);
      TMultibeamFan fan = MakeColourFan(2);
      fan.SetMovementFrames(3);
      fan.SetMovementFilterOn(true);
      QImage layer(c.rect.right() + 9, c.rect.bottom() + 4, QImage::Format_ARGB32_Premultiplied);
      for (uint32_t n = 0; n < 5; ++n) {
        Feed(fan, FilteredPing(c.lines, c.beams, n));
        layer.fill(Qt::red);
        fan.DrawFanLayer(layer, c.rect);
        EXPECT_EQ(fan.LastDrawnBy(), expected) << c.lines << " ping " << n;
      }
      return layer;
    };
    const QImage plotted = draw(TMultibeamFan::TPlanning::Never, TMultibeamFan::TDrawnBy::Points, true);
    const QImage composed = draw(TMultibeamFan::TPlanning::OnCaller, TMultibeamFan::TDrawnBy::Composite, true);
    int worst = 0;
    for (int y = 0; y < plotted.height(); ++y)
      for (int x = 0; x < plotted.width(); ++x) {
        const QRgb p = plotted.pixel(x, y), q = composed.pixel(x, y);
        ASSERT_EQ(qAlpha(q), 255);
        worst = std::max(
            {worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
      }
    EXPECT_LE(worst, 2) << c.lines << " x " << c.beams;
    EXPECT_EQ(draw(TMultibeamFan::TPlanning::OnCaller, TMultibeamFan::TDrawnBy::Composite, false), composed)
        << c.lines << " x " << c.beams;
  }
}

TEST_P(MultibeamFanPictures, ZoomedMatchThePointByPointPlotter) {
  QImage layer(300, 200, QImage::Format_ARGB32);
  struct TCase {
    bool flipped, inverted;
    int rightBeam, leftBeam;
    TFanZoom zoom;
    uint64_t sum;
  };
  const TCase cases[] = {
      {false, false, 320, 192, {QRect(50, 0, 100, 50), QPoint(99, 300), 100, 0, 100, 50, 1}, 16082828970495447573ull},
      // The window reaches past the first beam (its first beam negative)
      // and off to the side: points fall off the bitmap's edges.
      {false, false, 100, -30, {QRect(0, 0, 120, 60), QPoint(200, 260), 80, 0, 60, 20, 0.8}, 3401859888743578561ull},
      {true, true, 330, 250, {QRect(40, 100, 90, 70), QPoint(60, 10), 120, 10, 90, 5, 1}, 5864271940743559177ull},
  };
  for (const TCase &c : cases) {
    TMultibeamFan fan = MakeColourFan(2);
    fan.SetZoomMode(true);
    fan.SetHeadFlipped(c.flipped);
    fan.SetHeadInverted(c.inverted);
    fan.SetOverlaySize(300, 200);
    fan.SetZoom(c.zoom);
    const int count = c.rightBeam - c.leftBeam + 2;
    const TPing ping = NoisePing(150, count, 5);
    for (int r = 0; r < 150; ++r)
      fan.AddZoomBeamLine(ping[size_t(r)].data(), r, r == 149, c.rightBeam, c.leftBeam, count, 149, 200, 20);
    // The first ping sets the zoom beams (geometry dirty), the second draws.
    fan.DrawFanLayer(layer, QRect(0, 0, 300, 200));
    for (int r = 0; r < 150; ++r)
      fan.AddZoomBeamLine(ping[size_t(r)].data(), r, r == 149, c.rightBeam, c.leftBeam, count, 149, 200, 20);
    fan.DrawFanLayer(layer, QRect(0, 0, 300, 200));
    EXPECT_EQ(PictureSum(fan.FanBitmap()), c.sum) << c.rightBeam;
  }
}

} // namespace
