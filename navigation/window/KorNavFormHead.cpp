// The navigation window's positioning-head controls and reports: the head's
// user configuration, unit-system and beacon-string changes, edited marker
// notes, the range and interval spin panels with their track bars, the raw
// hydrophone data in the test group, and the vehicle read-outs and tracked
// grid headings the fix pipeline asks for.

#include "navigation/window/KorNavForm.h"
#include "navigation/window/PPIHistory.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/BasicColours.h"
#include "heads/controls/HeadControls.h"
#include "ins/ConSolvane.h"
#include "ins/ConZephAttSen.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/head/ConKorNav.h"
#include "sonar/plot/SonPlot.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QSlider>
#include <QTableWidget>
#include <QValueAxis>
#include <cmath>

namespace {

// Feet per metre. Applied to a range in decimetres it gives tenths of a foot, so whole feet need a
// further division by 10.
constexpr double kHeadFeet = 3.2808399;

TConGlobals &HeadGlobals(TConGlobals *g) { return g ? *g : *CurrentGlobals; }

// Puts the points into a scope series and fits the chart's axes to them.
void FillScopeSeries(QChartView *view, int index, const QList<QPointF> &points) {
  // The index counts the chart's series in the order they were added, and a series that is not
  // there is skipped. The cast below needs each one to be a line series.
  QChart *chart = view->chart();
  const QList<QAbstractSeries *> series = chart->series();
  if (index >= series.size()) return;
  auto *line = static_cast<QLineSeries *>(series[index]);
  line->replace(points);
  // An empty list clears the line but leaves the axes as they were.
  if (points.isEmpty()) return;
  // Axes are made with the first points to arrive. For line series Qt creates value axes, which
  // the casts further down depend on.
  if (chart->axes().isEmpty()) {
    chart->createDefaultAxes();
    for (QAbstractAxis *axis : chart->axes()) axis->setLabelsVisible(false);
  }
  double lo = points[0].y(), hi = lo;
  for (const QPointF &p : points) {
    lo = std::min(lo, p.y());
    hi = std::max(hi, p.y());
  }
  // The width follows the last point but is at least 1, so a single sample at 0 still gets a
  // usable axis.
  for (QAbstractAxis *axis : chart->axes(Qt::Horizontal))
    static_cast<QValueAxis *>(axis)->setRange(0, std::max(1.0, points.back().x()));
  for (QAbstractAxis *axis : chart->axes(Qt::Vertical)) {
    auto *v = static_cast<QValueAxis *>(axis);
    // The vertical range only widens, so the scale holds steady between blocks and suits the other
    // series on the same chart. A flat line at 5 asks for 5 to 6, because a range without height
    // could not be drawn.
    v->setRange(std::min(v->min(), lo), std::max(v->max(), hi == lo ? lo + 1 : hi));
  }
}

} // namespace

// The leading colons reach the free function, which this member's name would otherwise hide.
void TbaKorNavForm::FormatLatLongText(const TLLRec &position, int style, std::string &text) {
  text = ::FormatLatLongText(position, style);
}

// --- Head reports ---

void TbaKorNavForm::ConKorNav1BBUser(TConKorNav *sender, TNodes nd, ByteSpan cfg) {
  (void)sender;
  TConKorNav &nav = *conKorNav1_;
  TConGlobals &g = HeadGlobals(context_.Globals);
  if (nd == 90 && ahrsSens_) ahrsSens_->SetPollTimerEnabled(true);
  // A configuration shorter than expected reads as 0 beyond its end, so missing options count as
  // off.
  const auto at = [&cfg](size_t i) -> uint8_t { return i < cfg.size() ? cfg[i] : 0; };
  const uint8_t type = at(46), options = at(54);
  // Options of 0 or 1 skip the whole block, so they leave the option flag as it is. It is cleared
  // only when some higher bit is set and 0x02 is not.
  if ((type == 19 || type == 48) && options > 1) {
    // A navigation hub whose units run in a modem mode cannot ping.
    if ((options & 0x08) && (options & 0x60)) hubModeWarning_ = true;
    if (options & 0x02) {
      chart_->Manager().SetINSMarkerFrozen(true);
      // The flag is compared first, so the setter runs only on a real change and not with each
      // report.
      if (!g.KorNavOptionFlag()) g.SetKorNavOptionFlag(1);
    } else if (g.KorNavOptionFlag()) {
      g.SetKorNavOptionFlag(0);
    }
  }
  // Unit 16 needs 8-bit addressing.
  const bool eightBit = at(137) == 1 || at(137) == 2;
  // The unit is dropped only if neither the reported configuration nor the node's own settings
  // allow the wider addresses. The parameters are changed in a copy and applied once, and only
  // when unit 16 was selected.
  if (!eightBit && !(nav.EightBitIds || nav.Params().IdBits() == 8)) {
    TKorNavParams p = nav.Params();
    TKor100ID_Set units = p.Units();
    if (UnitInSet(units, 16)) {
      SetUnitInSet(units, 16, false);
      p.SetUnits(units);
      nav.ApplyParams(p);
    }
  }
}

void TbaKorNavForm::ConKorNav1RawHsData(TConKorNav *sender, const TKorNavRawDataRec &hdr, ByteSpan data) {
  (void)sender;
  // Raw data shows that the head is answering, so the lost timer is stopped before the checks
  // below can return early.
  headTimedOut_ = false;
  timerLostUSBL_.stop();
  if (ckShowRawData_->isChecked()) {
    const TKorNavParams params = hdr.Params();
    // Kept as the base of the label, because ApplyEffects later appends its own text to it.
    rawLabelBase_ = QStringLiteral("SampleOffset %1 WindowLen %2 MatchPeak %3 Thr %4 PostTrigLen %5;")
                        .arg(hdr.SampleOffset())
                        .arg(params.RxWindowLen())
                        .arg(hdr.MatchPeak())
                        .arg(params.Threshold())
                        .arg(params.PostTrigLen());
    lblRawHsData_->setText(rawLabelBase_);
  }
  // The charts are filled only if they can be seen or raw data was asked for.
  if (!rawScroll_->isVisible() && !ckShowRawData_->isChecked()) return;
  // The four channels follow each other, 16-bit samples; a short block
  // plots what it holds.
  const size_t count = hdr.SampleCount();
  for (int ch = 0; ch < 4; ++ch) {
    QList<QPointF> points;
    // An unticked channel passes on an empty list, which wipes its old line from the chart.
    if (cgPlot_[size_t(ch)]->isChecked()) {
      // With 100 samples per channel, sample 5 of channel 2 is number 205 and lies in bytes 410
      // and 411. The loop tests the second byte, so a sample cut in half at the end of the block
      // is not read.
      const size_t first = size_t(ch) * count;
      for (size_t i = 0; i < count && (first + i) * 2 + 1 < data.size(); ++i)
        points.append(QPointF(double(i), double(GetLE<int16_t>(data, (first + i) * 2))));
    }
    FillScopeSeries(chtScope_, ch, points);
  }
  if (conKorNav1_->ProgramVersion() > 4) {
    const TChan0Reals &stored = conKorNav1_->USBLProc().Chan0;
    QList<QPointF> points;
    points.reserve(qsizetype(stored.size()));
    // Stored samples are scaled by 32768 to match the 16-bit ones: 0.5 is drawn at 16384.
    for (size_t i = 0; i < stored.size(); ++i) points.append(QPointF(double(i), stored[i] * 32768));
    FillScopeSeries(chtScopeData_, 0, points);
  }
}

// The node already holds the new units here, so SetUnitsImperial passes its first test and goes on
// to update the window.
void TbaKorNavForm::ConKorNav1ImperialMetricChange() { SetUnitsImperial(conKorNav1_->ImperialUnits()); }

void TbaKorNavForm::ConKorNav1BeaconStringChange() {
  HeadGlobals(context_.Globals).SetBeaconStringType(uint8_t(conKorNav1_->BeaconStringType()));
}

void TbaKorNavForm::ConKorNav1NavTrackPointEdit(int idx) {
  TTrackPointManager &m = chart_->Manager();
  TTrackPoint *marker = m.GetMarker(idx);
  // The index may not belong to a marker, and then there is nothing to show.
  if (!marker) return;
  marker->SetShowText(true);
  m.UpdatePoint(TTrackPointManager::pkMarker, *marker, idx);
}

// Runs in two passes. A call that differs from the node only sets the node and returns; the node's
// change event then calls again with both equal, and that pass does the work. Doing the work in
// the first pass as well would do it twice.
void TbaKorNavForm::SetUnitsImperial(bool imperial) {
  // The node tells the window of a change, which comes back here once.
  if (conKorNav1_->ImperialUnits() != imperial) {
    conKorNav1_->SetImperialUnits(imperial);
    return;
  }
  chart_->SetMeasurementSystem(imperial ? ruFeet : ruMetres);
  UnitsChangedForReadouts(imperial);
  UnitsChangedForMarkers(imperial);
  // The range read-out and the PPI's labels follow the node's units.
  spRangeChanged();
  SetPPIRange();
  // Every unit's marks move to the new scale, not only the last one's.
  const TPPIHistory &h = *history_;
  for (int slot = 0; slot < TPPIHistoryRecord::kSlots; ++slot)
    for (int e = 0; e < h.Length(); ++e)
      if (h.Entry(e).Units[size_t(slot)].Valid) {
        // One plot covers all of a slot's entries, so the first valid entry is enough and the
        // search stops. Slots without a valid fix are not plotted.
        PlotHistory(true, slot);
        break;
      }
}

void TbaKorNavForm::SetPPIRange() {
  const int32_t range = conKorNav1_->GetRange(); // decimetres
  // The PPI takes tenths of the unit shown, so there is no division by 10: 1000 decimetres are
  // passed as 3281, which is 328.1 ft.
  ppi_->SetRange(conKorNav1_->ImperialUnits() ? int32_t(std::lround(range * kHeadFeet)) : range);
}

// --- Range and interval ---

void TbaKorNavForm::spRangeChanged() {
  TConKorNav &nav = *conKorNav1_;
  if (rangeRateGuard_) return;
  // The maximum is raised before the value is set, since a slider cuts a value off at its maximum.
  // It is never lowered here, even if the node's table gets shorter.
  sbRange_->setMaximum(std::max(sbRange_->maximum(), int(nav.RangeTable().size()) - 1));
  sbRange_->setValue(nav.GetRangeIndex());
  SizeNavigationColumns();
  const int32_t range = nav.GetRange(); // decimetres
  // 1000 decimetres read 328ft, rounded, or 100m. The metric figure is a whole-number division, so
  // 1255 shows as 125m.
  panRangeVal_->setText(nav.ImperialUnits() ? QStringLiteral("%1ft").arg(std::lround(range * kHeadFeet / 10))
                                            : QStringLiteral("%1m").arg(range / 10));
}

void TbaKorNavForm::spRangeSpin() {
  spRangeChanged();
  TConKorNav &nav = *conKorNav1_;
  const int index = nav.GetRangeIndex();
  // The chart takes metres, unlike the PPI widget. The index is checked because it may point
  // outside the table.
  if (index >= 0 && index < int(nav.RangeTable().size())) chart_->SetPPIRange(nav.RangeTable()[size_t(index)] / 10.0);
}

void TbaKorNavForm::spRateChanged() {
  TConKorNav &nav = *conKorNav1_;
  const int32_t p = nav.GetRate(); // ms between pings
  const double scale = spRate_->DispProp->Scale();
  if (p < 1000) spRate_->SetCaption(QString::asprintf("%1.1f Sec", p * scale));
  // A ping counts as lost two seconds after the next one was due: a rate of 1500 ms gives 3500 ms.
  // This comes before the guard, so the timeout follows the rate even while the track bar is left
  // alone.
  timerLostUSBL_.setInterval(p + 2000);
  if (rangeRateGuard_) return;
  sbRate_->setMaximum(std::max(sbRate_->maximum(), int(nav.RateTable().size()) - 1));
  sbRate_->setValue(nav.GetRateIndex());
  panRateVal_->setText(QString::asprintf("%1.1fs", p * scale));
}

void TbaKorNavForm::ck_ShowRawDataClick(bool on) {
  ShowTestPanel();
  conKorNav1_->LogRawParts = on;
}

uint32_t TbaKorNavForm::TrackBarFrameColour() const {
  // On the PPI (the vehicle layout's PPI arrangement) the bars take its
  // background; docked in a strip, the window's.
  if (korPlotColours_ && panControl_ && panControl_->parentWidget() == ppi_) return korPlotColours_->GetColour(5);
  return 0xF0F0F0;
}

// --- Read-outs the fix pipeline asks for ---

QLabel *TbaKorNavForm::VehicleLabel(const char *name) const {
  // Over the chart the ship's and the target's panels stand beside the
  // read-outs rather than in them.
  for (const QWidget *panel : {panVehicleReadouts_, panPos3_, panTargetRB_})
    if (QLabel *label = panel ? panel->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr) return label;
  // The callers in this window use the result without a check, so a name they pass must exist in
  // one of the three panels while vehicle mode is on.
  return nullptr;
}

void TbaKorNavForm::ApplyTrackedCells(const fx::TrackedCells &e) {
  if (!e.Caption.empty()) gbPosKorNav_->setTitle(QString::fromStdString(e.Caption));
  // The pipeline counts rows and columns from 1, the grid from 0.
  for (const TGridCell &c : e.Cells) SetGridCell(grPosKorNav_, c.Row - 1, c.Col - 1, c.Text);
  if (!context_.VehicleMode) return;
  const int current = conKorNav1_->KorNavCalcProc().NavMessage.UnitId();
  // With a unit selected, the vehicle's position follows only that unit; the selection may match
  // either the message's unit or the one the effect names. -1 means that none is selected and each
  // fix is shown.
  if (SelectedUnitID != -1 && SelectedUnitID != current && SelectedUnitID != e.Unit) return;
  const auto cell = [this](int row, int col) {
    const QTableWidgetItem *item = grPosKorNav_->item(row, col);
    return item ? item->text() : QString();
  };
  // The text is taken from the grid, not from the effect, so it includes cells this effect did not
  // write. The loop above has to run first.
  const int r = e.FirstRow - 1;
  VehicleLabel("panROVX")->setText(cell(r, 0) + cell(r, 1));
  VehicleLabel("panROVY")->setText(cell(r + 1, 0) + cell(r + 1, 1));
}

void TbaKorNavForm::UpdateVehicleReadouts(int unit) {
  if (!context_.VehicleMode) return;
  // Each fix moves the range and bearing to the selected target or datum.
  if (targetsDocked_) UpdateTargetRangeBearing(VehicleGridPosition(), targetMode_);
  TConKorNav &nav = *conKorNav1_;
  // Without a selection the captions follow the unit of the fix. 304 is tested before the numbers
  // above 300, or it would be named B304. Numbers from 256 to 300 match no case and leave the name
  // empty.
  if (SelectedUnitID == -1) {
    std::string name;
    if (unit == 0)
      name = "R0";
    else if (unit == 304)
      name = "INS";
    else if (unit > 300)
      name = "B" + std::to_string(unit);
    else if (unit >= 1 && unit <= 255)
      name = "T" + std::to_string(unit);
    VehicleLabel("pan_ROVRng")->setText(QString::fromStdString("Range " + name));
    VehicleLabel("pan_ROVBrg")->setText(QString::fromStdString("Bearing " + name));
    VehicleLabel("panROVPos")->setText(QString::fromStdString(name));
  } else {
    VehicleLabel("pan_ROVRng")->setText(QStringLiteral("Range ROV"));
    VehicleLabel("pan_ROVBrg")->setText(QStringLiteral("Bearing ROV"));
    VehicleLabel("panROVPos")->setText(QStringLiteral("ROV"));
  }
  if (SelectedUnitID == -1 || SelectedUnitID == unit) {
    // The unit's own row, where its fix has just been written.
    const int row = NavRowOfUnit(unit);
    // A unit without a row leaves the last range and bearing standing. Both are copied as text
    // from the grid, so they show the units and rounding used there.
    if (row >= 0) {
      const auto text = [this, row](int col) {
        const QTableWidgetItem *item = grNavigation_->item(row, col);
        return item ? item->text() : QString();
      };
      VehicleLabel("pan_RngVal")->setText(text(2));
      VehicleLabel("pan_BrgVal")->setText(text(3));
    }
  }
  // While the INS is enabled the relative position is not written here.
  if (!conSolvane1_->Enabled()) {
    const bool imperial = nav.ImperialUnits();
    const double k = imperial ? kHeadFeet : 1.0;
    const auto &p = nav.TrackedUnitOffset;
    const std::string x = FormatFixed(p[0] * k, 1), y = FormatFixed(p[1] * k, 1),
                      z = FormatFixed(DepthBelow(p[2]) * k, 1);
    const std::string u = imperial ? "ft" : "m";
    // The chart layout has one line for all three values and shows no unit; the other layouts have
    // a label for each and add it.
    if (vehicleLayout_ && chartMode_) {
      VehicleLabel("panNavHub")->setText(QString::fromStdString("XYZ=" + x + "," + y + "," + z));
    } else {
      VehicleLabel("panRelXVal")->setText(QString::fromStdString(x + u));
      VehicleLabel("panRelYVal")->setText(QString::fromStdString(y + u));
      VehicleLabel("panRelZVal")->setText(QString::fromStdString(z + u));
    }
  }
}

// A world position needs a heading source and a position. For a vessel the position counts once
// ship GPS has arrived; for platform type 0 a ship easting or northing other than zero is enough.
bool TbaKorNavForm::WorldPositionPossible() const {
  const TNavJobRec &job = CurrentJob;
  const bool heading = job.Acoustic.AttSensor != 0 || job.Platform.CompassSource != 0;
  const bool vessel = job.Platform.PlatformType != 0;
  const TNAVCoord ship = conKorNav1_->KorNavCalcProc().GetShipCoord();
  const bool position = vessel ? shipGpsArrived_ : (ship.Easting != 0 || ship.Northing != 0);
  return heading && position;
}

void TbaKorNavForm::UpdateWorldTrackAvailable() {
  // Vehicle mode wants the world track whatever the frame box shows. The headings are rebuilt on
  // each call, even if the answer has not changed, because the frame or the coordinate system may
  // have.
  worldTrack_ = WorldPositionPossible() && (cbTrackedPosType_->currentIndex() == tpWorld || context_.VehicleMode);
  UpdateTrackedPosHeadings();
}

void TbaKorNavForm::UpdateTrackedPosHeadings() {
  TConGlobals &g = HeadGlobals(context_.Globals);
  QString heading = QStringLiteral("Transducer Relative");
  QString x = QStringLiteral("X"), y = QStringLiteral("Y");
  switch (cbTrackedPosType_->currentIndex()) {
  case tpShip:
    heading = QStringLiteral("Ship Relative");
    break;
  case tpWorld:
    // Without a compass heading the world frame cannot be turned to north, so the heading says
    // Datum Relative and the letters stay X and Y.
    if (g.ShipCompass().Flags & TCompassRec::cfHeading) {
      const QTableWidgetItem *ship = grShipPos_->horizontalHeaderItem(0);
      heading = g.GPSPositionValid() && ship ? ship->text() : QStringLiteral("Datum Offset");
      if (conKorNav1_->WindowCoordSystem >= csUTM) {
        x = QStringLiteral("E");
        y = QStringLiteral("N");
      } else {
        // Latitude and longitude: the hemispheres of the position shown,
        // until the next fix writes its own (a unit lies by its ship).
        const auto letters = [](const QTableWidget *grid, const char *pair, int row) {
          const QTableWidgetItem *item = grid->item(row, 1);
          const QString text = item ? item->text() : QString();
          // Only a single letter out of the given pair is accepted. An X left over from another
          // frame is not in NS and gives an empty text, which starts the fallback below.
          return text.size() == 1 && QByteArray(pair).contains(text.at(0).toLatin1()) ? text : QString();
        };
        x = letters(grPosKorNav_, "NS", 0);
        y = letters(grPosKorNav_, "EW", 1);
        // The two letters are replaced as a pair, so one from the vehicle is not mixed with one
        // from the ship. If the ship's grid has none either, N and E stand in.
        if (x.isEmpty() || y.isEmpty()) {
          x = letters(grShipPos_, "NS", 0);
          y = letters(grShipPos_, "EW", 1);
        }
        if (x.isEmpty() || y.isEmpty()) {
          x = QStringLiteral("N");
          y = QStringLiteral("E");
        }
      }
    } else {
      heading = QStringLiteral("Datum Relative");
    }
    break;
  default:
    break;
  }
  if (QTableWidgetItem *h = grPosKorNav_->horizontalHeaderItem(0)) h->setText(heading);
  // MakeFixInput reads this cell to learn whether X and Y are shown, so a change of letter here
  // also changes what the pipeline is told for the next fix.
  SetGridCell(grPosKorNav_, 0, 1, x.toStdString());
  SetGridCell(grPosKorNav_, 1, 1, y.toStdString());
  for (int row = 0; row < 3; ++row)
    if (QTableWidgetItem *item = grPosKorNav_->item(row, 0)) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
}
