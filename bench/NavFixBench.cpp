// One positioning fix through the navigation window: the node's data event,
// the fix pipeline and every effect it has (the unit's chart point with 305
// trails of 1000 points on the chart, the navigation grid, the tracked
// grid, the PPI history of 24 entries of 306 marks, the sonar-plot table),
// then the chart's layers brought up to date. Goal: 2 ms or less on one core.

#include "navigation/window/KorNavForm.h"

#include "core/base/TimeNow.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "platform/Registry.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/head/ConKorNav.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

void BM_NavWindowFix(benchmark::State &state) {
  QTemporaryDir home;
  TRegistryCtrl reg;
  reg.SetRegistry(platform::Registry::OpenMemory());
  reg.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  reg.WriteString("Apps\\Bench\\Nav", "Head", "KorNav 90");
  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  TTimerList timers;
  timers.SetExternalTicks(true);
  TTimeNow timeNow;
  TConExchange x;
  x.SetActive(true);
  TAppFormArgs args;
  args.name = "Nav";
  args.regPath = "Apps\\Bench\\Nav";
  args.settings = &reg;
  args.replaying = true; // writes nothing at the end
  TKorNavFormContext c;
  c.Connection = &x;
  c.TimerList = &timers;
  c.TimeNow = &timeNow;
  c.Globals = &globals;
  c.AppReg = &reg;
  c.ProgramFolder = home.path().toStdString();
  TbaKorNavForm w(args, c);
  w.MutableSettings().BeepOnPingOk = false;
  TConKorNav &nav = *w.ConKorNav1();
  TKorNavParams p = nav.Params();
  TKor100ID_Set units{};
  for (int u = 1; u < 256; ++u) SetUnitInSet(units, u, true);
  p.SetUnits(units);
  nav.ApplyParams(p);

  // 305 trails of 1000 points.
  TChartDisplay &chart = *w.ChartTrackerDisplay();
  chart.resize(1920, 1080);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> step(-3, 3);
  for (int s = 0; s < kUnitSlotCount; ++s) {
    double e = 493000 + s, n = 6327000 + s;
    for (int i = 0; i < 1000; ++i) {
      auto point = TTrackPoint::CreateSymbol(0, false, 0xC0808080u, 0xFF0000FFu, 5);
      e += step(rng);
      n += step(rng);
      point->SetGridPosition(TENRec{e, n, 0, 'V', 30});
      chart.Manager().AddPoint(TTrackPointManager::pkUnit, std::move(point), s);
    }
  }
  chart.UpdateLayers();

  TKORNAVCalcProcessor &calc = nav.KorNavCalcProc();
  int unit = 1;
  for (auto _ : state) {
    w.ConKorNav1NavPingID(&nav, uint16_t(unit));
    calc.NavMessage.Set<uint16_t>(kornavrec::UnitId, uint16_t(unit));
    calc.VehicleAbsFilt.Geo = {57.1 + step(rng) * 1e-5, -2.1 + step(rng) * 1e-5, -20};
    calc.VehicleAbsFilt.Easting = 493000 + step(rng);
    calc.VehicleAbsFilt.Northing = 6327000 + step(rng);
    nav.FixUsable = true;
    nav.TrackedUnitOffset = {step(rng), 10 + step(rng), -20};
    w.ConKorNav1Data(&nav, nav.NavDataMsg());
    chart.UpdateLayers();
    unit = unit % 255 + 1;
  }
  state.SetLabel("305 trails x 1000 points, PPI history 24 x 306 marks");
}
BENCHMARK(BM_NavWindowFix)->Unit(benchmark::kMicrosecond);

} // namespace
