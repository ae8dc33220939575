// One positioning fix to chart and grid: the fix calculation (the ship
// interpolated to the record's time from the positions and attitudes of the
// last 12.8 s, ten a second, the grid's frame at the ship worked out, the
// unit's filter solved in the grid), then the navigation window: the node's
// data event, the fix pipeline and every effect it has (the unit's chart
// point with 305 trails on the chart, the navigation grid,
// the tracked grid, the PPI history of 24 entries of 306 marks, the
// sonar-plot table), then the chart's layers brought up to date. Goal: 2 ms
// or less on one core. The trails hold 500 to 999 points each, spread
// evenly, as a long survey leaves them: a trail at its limit of 1000 is
// thinned to half, so each fix thins one trail in about 500 and the chart
// then draws every trail again (BM_ChartFullRedraw, counted here at that
// rate, not at every fix). The second run does it across a zone edge: the ship,
// its unit and the trails east of 0 degrees (UTM zone 31) on a chart laid on
// zone 30, where every position drawn is put into the chart's zone first.

#include "navigation/window/KorNavForm.h"

#include "core/base/TimeNow.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "logging/Geodesy.h"
#include "platform/Registry.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/processing/KORNAVCalcProcessor.h"

#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>

namespace {

constexpr double kUnitDown = -20; // m

// A head's USBL fix of the unit, measured at `time`: the unit 40 m and more
// to starboard (more for a higher number), 40 m ahead, each up to 3 m off,
// and 20 m down.
TKorNavDataRec UnitFix(int unit, double time, std::mt19937 &rng) {
  std::uniform_real_distribution<double> step(-3, 3);
  TKorNavDataRec r;
  r.Bytes[kornavrec::Kind] = kornavrec::kUSBLFix;
  r.Set<uint16_t>(kornavrec::UnitId, uint16_t(unit));
  const double x = 40 + unit % 100 + step(rng), y = 40 + step(rng), z = kUnitDown;
  r.Set<double>(kornavrec::VesselPos, x);
  r.Set<double>(kornavrec::VesselPos + 8, y);
  r.Set<double>(kornavrec::VesselPos + 16, z);
  r.Set<double>(kornavrec::SlantRange, std::sqrt(x * x + y * y + z * z));
  r.Set<double>(kornavrec::TimeStamp, time);
  return r;
}

void BM_NavWindowFix(benchmark::State &state) {
  const bool acrossZones = state.range(0) == 1;
  const double shipLon = acrossZones ? 0.1 : -0.1;
  QTemporaryDir home;
  TRegistryCtrl reg;
  const std::shared_ptr<platform::Registry> registry = platform::Registry::OpenMemory();
  // The chart display reads its charts from the program's store: this one
  // while the window lives.
  struct StoreInstalled {
    std::shared_ptr<platform::Registry> previous;
    ~StoreInstalled() { platform::SetDefaultRegistry(previous); }
  } installed{platform::SetDefaultRegistry(registry)};
  reg.SetRegistry(registry);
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
  TENRec origin{493000, 6327000, 0, 'V', 30};
  if (acrossZones) {
    // A chart of 1920 x 1080 m on zone 30 about the ship, 1 m a pixel; the
    // trails about the ship on zone 31's grid.
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(200, 220, 240));
    const QString path = home.filePath("chart.png");
    picture.save(path);
    TENRec corner;
    LatLongToUTMInZone(corner, TLLRec{57.1 + 500 / 111300.0, shipLon - 900 / 60500.0, 0}, 9, TUTMZoneRec{'V', 30});
    const std::string key = "\\SOFTWARE\\Brekkanso\\Drosna\\Charts\\Bench";
    reg.WriteString(key, "BmpPath", path.toStdString());
    reg.WriteFloat(key, "OriginX", corner.East);
    reg.WriteFloat(key, "OriginY", corner.North);
    reg.WriteFloat(key, "SizeX", 1920);
    reg.WriteFloat(key, "SizeY", 1080);
    reg.WriteString(key, "ZoneP", "V");
    reg.WriteInteger(key, "ZoneM", 30);
    reg.WriteInteger(key, "Ellipsoid", 9);
    chart.ChartRoots = {"\\SOFTWARE\\Brekkanso\\Drosna\\Charts"};
    chart.ChartRootKey = platform::RegRoot::CurrentUser;
    chart.LoadChart("Bench");
    LatLongToUTM(origin, TLLRec{57.1 - 300 / 111300.0, shipLon - 600 / 60500.0, 0}, 9);
  }
  for (int s = 0; s < kUnitSlotCount; ++s) {
    double e = origin.East + s, n = origin.North + s;
    for (int i = 0; i < 500 + s * 37 % 500; ++i) {
      auto point = TTrackPoint::CreateSymbol(0, false, 0xC0808080u, 0xFF0000FFu, 5);
      e += step(rng);
      n += step(rng);
      point->SetEllipsoid(9);
      point->SetGridPosition(TENRec{e, n, 0, origin.Band, origin.Zone});
      chart.Manager().AddPoint(TTrackPointManager::pkUnit, std::move(point), s);
    }
  }
  chart.UpdateLayers();

  // A ship at 57.1 N near the east edge of its UTM zone, running at 5 m/s
  // and turning at 6 degrees a second, its GPS antenna and transducer off
  // its reference point: the history full of its samples.
  TKORNAVCalcProcessor &calc = nav.KorNavCalcProc();
  calc.GPSAntennaOffset.X = -1.5;
  calc.GPSAntennaOffset.Y = 20;
  calc.GPSAntennaOffset.Z = 15;
  calc.SetTransducerOffsets(TNavPose{TENRec{3, -12, -4, 0, 0}, 0, 0, 0});
  const double day = 46000.5, tenth = 0.1 / 86400;
  int sample = 0;
  const auto shipSample = [&] {
    const double t = sample * 0.1, heading = std::fmod(45 + 6 * t, 360.0);
    TCompassRec attitude;
    attitude.Heading = heading;
    calc.SetShipAttitude(attitude);
    calc.SetShipGPSPosition(57.1 + 5 * t / 111000 * std::cos(heading * M_PI / 180),
                            shipLon + 5 * t / 60500 * std::sin(heading * M_PI / 180), 0);
    calc.NoteShipPosition(day + sample * tenth);
    calc.NoteShipAttitude(day + sample * tenth);
    ++sample;
  };
  for (int i = 0; i < 128; ++i) shipSample();
  nav.LSQFilterOn = true;

  int unit = 1, fix = 0;
  for (auto _ : state) {
    // A record of a unit 60 to 180 m off, measured 0.35 s before the newest
    // ship sample; a new ship sample every tenth fix.
    if (++fix % 10 == 0) shipSample();
    const TKorNavDataRec r = UnitFix(unit, day + (sample - 4.5) * tenth, rng);
    w.ConKorNav1NavPingID(&nav, uint16_t(unit));
    calc.NavMessage = r;
    calc.ProcessNavRecord(r);
    nav.FixUsable = true;
    nav.TrackedUnitOffset = {calc.HeadingSplitFilt.Easting, calc.HeadingSplitFilt.Northing, kUnitDown};
    w.ConKorNav1Data(&nav, nav.NavDataMsg());
    chart.UpdateLayers();
    unit = unit % 255 + 1;
  }
  state.SetLabel(std::string(acrossZones ? "across a zone edge: " : "") +
                 "fix calculation with its filter; 305 trails of 500 to 999 points, PPI history 24 x 306 marks");
}
BENCHMARK(BM_NavWindowFix)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The fix calculation alone, its part of the above: the ship from its
// history, the grid's frame, the unit's filter in the grid.
void BM_FixCalculation(benchmark::State &state) {
  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  TKORNAVCalcProcessor calc;
  calc.SetTransducerOffsets(TNavPose{TENRec{3, -12, -4, 0, 0}, 0, 0, 0});
  const double day = 46000.5, tenth = 0.1 / 86400;
  for (int i = 0; i < 128; ++i) {
    TCompassRec attitude;
    attitude.Heading = std::fmod(45 + 0.6 * i, 360.0);
    calc.SetShipAttitude(attitude);
    calc.SetShipGPSPosition(57.1 + 0.5 * i / 111000, -0.1, 0);
    calc.NoteShipPosition(day + i * tenth);
    calc.NoteShipAttitude(day + i * tenth);
  }
  std::mt19937 rng(7);
  int unit = 1;
  double t = day + 100 * tenth;
  for (auto _ : state) {
    calc.ProcessNavRecord(UnitFix(unit, t, rng));
    benchmark::DoNotOptimize(calc.VehicleAbsFilt.Easting);
    unit = unit % 255 + 1;
    t += 0.01 * tenth;
    if (t > day + 126 * tenth) t = day + 100 * tenth;
  }
}
BENCHMARK(BM_FixCalculation)->Unit(benchmark::kMicrosecond);

} // namespace
