// The bathy profile chart redrawn from a full store (6401 pressure steps,
// every one a point), as each live point of the quantity shown redraws it,
// and then painted. Goal: a redraw within 10 ms.

#include "core/globals/ConGlobals.h"
#include "instruments/bathy/ConBathy.h"
#include "instruments/bathy/PopupBathyProfile.h"

#include <QWidget>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

struct BathyChartScene {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  QWidget owner;
  std::unique_ptr<TConBathy> node = std::make_unique<TConBathy>();
  TfrmPopupBathyProfile *chart = nullptr;

  BathyChartScene() {
    owner.resize(1000, 800);
    owner.show();
    TBathyProfiles::TLivePoint p;
    p.LocalDensity = 1.025;
    p.SoundSpeed = 1500;
    p.GaugePsi = 6385;
    p.Temperature = 2;
    p.Salinity = 35;
    p.AbsolutePsi = 6400;
    node->Profiles().AddPoint(6400, &p);
    for (int i = 1; i <= TBathyProfiles::kMaxIndex; ++i) node->Profiles().At(TBathyProfiles::Depth, i) = i * 0.7;
    node->PopupOwner = &owner;
    node->ShowPopup(TConBathy::TPopup::Profile, true);
    chart = node->ProfilePopup();
    chart->resize(800, 600);
  }
};

void BM_BathyProfileChartRedraw(benchmark::State &state) {
  BathyChartScene scene;
  int quantity = 0;
  for (auto _ : state) {
    scene.chart->ShowQuantity(quantity);
    quantity = (quantity + 1) % TfrmPopupBathyProfile::kQuantities;
    benchmark::DoNotOptimize(scene.chart->PointCount());
  }
}
BENCHMARK(BM_BathyProfileChartRedraw)->Unit(benchmark::kMillisecond);

// The redraw and the paint that follows it.
void BM_BathyProfileChartRedrawAndPaint(benchmark::State &state) {
  BathyChartScene scene;
  int quantity = 0;
  for (auto _ : state) {
    scene.chart->ShowQuantity(quantity);
    quantity = (quantity + 1) % TfrmPopupBathyProfile::kQuantities;
    benchmark::DoNotOptimize(scene.chart->grab());
  }
}
BENCHMARK(BM_BathyProfileChartRedrawAndPaint)->Unit(benchmark::kMillisecond);

} // namespace
