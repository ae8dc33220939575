// What the main window asks of the navigation window: its short-cut keys
// (zoom, clear the unit tracks, a marker at the vehicle), a position shown
// on the chart with a marker, and the sonar snapshots kept as picture
// targets.
#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "logging/Geodesy.h"
#include "navigation/window/KorNavForm.h"
#include "platform/Trace.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/charts/TrackPointManager.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/processing/KORNAVCalcProcessor.h"

#include <QString>
#include <QToolButton>

namespace {

// Metres in one display unit of a sonar plot (TRangeUnits).
double MetresPerSonarRangeUnit(uint8_t units) {
  switch (units) {
  case ruFeet:
    return 0.3048;
  case ruFathoms:
    return 1.8288;
  case ruYards:
    return 0.9144;
  default:
    return 1.0;
  }
}

} // namespace

bool TbaKorNavForm::ChartShown() const { return sbDisplayChart_ ? sbDisplayChart_->isChecked() : chartMode_; }

void TbaKorNavForm::ClearUnitTracks() { chart_->ClearPoints(TTrackPointManager::pkUnit); }

void TbaKorNavForm::MarkVehicle() {
  const TNAVCoord &fix = conKorNav1_->KorNavCalcProc().VehicleAbsFilt;
  platform::Trace(QString::asprintf("Grid E = %f, Grid N= %f", fix.Easting, fix.Northing).toStdString());
  if (!ChartShown() || AddingMarker()) return;
  TENRec at;
  if (fix.Easting != 0 && fix.Northing != 0) {
    at = TENRec{fix.Easting, fix.Northing, 0, fix.ZoneLetter, fix.Zone};
  } else {
    const std::array<double, 3> &v = conKorNav1_->VehiclePosition;
    if (v[0] == 0 || v[1] == 0) return;
    at = VehicleGridPosition();
    at.Height = 0;
  }
  TPoint screen;
  if (!chart_->MapToScreen(chart_->OnChart(at), screen)) return;
  NoteChartPress(screen);
  // The ship-relative chart's grid is no world grid: the vehicle's own
  // position, in its own zone, is the marker's.
  if (chart_->IsRelativeChart()) pickedWorld_ = at;
  ChartTrackerDisplayDblClick();
}

void TbaKorNavForm::ShowPositionOnChart(double lat, double lon, bool modal) {
  const TENRec grid = chart_->WorldGrid(TLLRec{lat, lon, 0});
  TPoint screen;
  if (!chart_->MapToScreen(chart_->OnChart(grid), screen)) return;
  NoteChartPress(screen);
  if (chart_->IsRelativeChart()) pickedWorld_ = grid;
  AddMarkerAt(true, modal);
  if (saveSonarBitmapVisible_ && settings_.SaveSonarBitmap && context_.VehicleMode && panTargets_ &&
      !panTargets_->isHidden())
    RefreshTargetsGrid();
}

void TbaKorNavForm::AddSonarTarget(const TSonarTargetRec &rec, int unit, bool rotate, bool outline, bool data,
                                   bool toChart, const QImage &picture, double angle, double value1, double value2) {
  const auto metres = int32_t(Round(rec.Range / 10.0 * MetresPerSonarRangeUnit(rec.Units)));
  AddSonarTarget(rec.Position, metres, unit, value1, value2, angle, picture, toChart, data, outline, rotate);
}

void TbaKorNavForm::DeleteLastTarget() {
  TTrackPointManager &m = chart_->Manager();
  if (m.Markers().empty()) return;
  const TTrackPoint *last = m.Markers().back().get();
  if (last->SymbolKind() != TTrackPoint::skRange) return;
  if (selectedMarker_ == int64_t(last->Id())) selectedMarker_ = -1;
  m.DeletePoint(TTrackPointManager::pkMarker, last, 0);
  if (targetsDocked_) RefreshTargetsGrid();
  chart_->update();
}
