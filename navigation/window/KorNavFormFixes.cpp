// The navigation window's fixes: the positioning node's data event through
// the fix pipeline, unit points on the chart, the navigation grid and the
// PPI history.

#include "navigation/window/KorNavForm.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/LED.h"
#include "ins/ConSolvane.h"
#include "logging/Geodesy.h"
#include "logging/Logger.h"
#include "logging/NavGeometry.h"
#include "platform/Tone.h"
#include "platform/Trace.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/processing/USBLResult.h"
#include "sonar/plot/SonPlot.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QTableWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Feet per metre. FormatDistance multiplies by it and SizeNavigationColumns divides by it, so the
// columns are measured with the same conversion that fills the cells: 100 m reads 328.1ft.
constexpr double kFixesFeet = 3.2808399;

// The window's own globals are used when its context has them. Otherwise CurrentGlobals is
// dereferenced, so it must be set before a fix is handled without them.
TConGlobals &Globals(TConGlobals *g) { return g ? *g : *CurrentGlobals; }

// Brings an angle in radians into one positive turn. fmod keeps the sign of its argument, so a
// negative remainder needs a turn added: -90 degrees becomes 270. Both bearings need this, as
// atan2 gives negative angles to port and adding the heading can pass a full turn.
double Normalised(double a) {
  const double turn = 2 * std::numbers::pi;
  a = std::fmod(a, turn);
  return a < 0 ? a + turn : a;
}

} // namespace

std::string TbaKorNavForm::FormatDistance(double metres, bool imperial) {
  return imperial ? FormatFixed(metres * kFixesFeet, 1) + "ft" : FormatFixed(metres, 1) + "m";
}

// Rounds before taking the remainder, so 359.6 degrees becomes 360 and then reads 000, not 360.
// The degree sign is the single code page 1252 byte, so the text is not UTF-8 and has to go
// through FromCp1252 on its way to a widget, as SetGridCell does.
std::string TbaKorNavForm::FormatBearing(double radians) {
  int degrees = int(std::lround(radians * 180 / std::numbers::pi)) % 360;
  if (degrees < 0) degrees += 360;
  char text[8];
  std::snprintf(text, sizeof text, "%03d", degrees);
  return std::string(text) + "\xB0";
}

// A row or column outside the grid is ignored without a word. UpdateNavigationFix relies on this:
// it passes row -1 when the fix has no row. A missing item is created on first use and belongs to
// the table from then on.
void TbaKorNavForm::SetGridCell(QTableWidget *grid, int row, int col, const std::string &text) {
  if (row < 0 || row >= grid->rowCount() || col < 0 || col >= grid->columnCount()) return;
  QTableWidgetItem *item = grid->item(row, col);
  if (!item) grid->setItem(row, col, item = new QTableWidgetItem);
  item->setText(FromCp1252(text));
}

// --- The data event ---

TFixInput TbaKorNavForm::MakeFixInput() const {
  // Takes a snapshot of the node, job, settings and widgets, so that FixEffects decides from plain
  // values and ApplyEffects does the changing. UpdateNavigationFix takes a second one in the
  // middle of applying effects, so gathering must stay free of side effects.
  TConKorNav &nav = *conKorNav1_;
  TKORNAVCalcProcessor &calc = nav.KorNavCalcProc();
  TConGlobals &g = Globals(context_.Globals);
  TFixInput in;
  in.Unit = calc.NavMessage.UnitId();
  in.FixValid = nav.FixUsable;
  in.Rel = nav.TrackedUnitOffset;
  in.Fix = calc.VehicleAbsFilt;
  // The copied fix takes the message's unit number, so Fix.IdCode and Unit agree whatever the
  // filtered position carried.
  in.Fix.IdCode = in.Unit;
  in.XdcrX = calc.TransducerOffsets.Position.East;
  in.XdcrY = calc.TransducerOffsets.Position.North;
  const TNAVCoord ship = calc.GetShipCoord();
  in.ShipHeading = ship.Heading;
  // Only latitude and longitude both at exactly 0 count as no position; a ship on the equator at
  // 10 degrees east is still known.
  in.ShipCoordKnown = ship.Geo.Lat != 0 || ship.Geo.Lon != 0;
  in.Imperial = nav.ImperialUnits();
  in.CoordinateSystem = nav.WindowCoordSystem;
  const TUSBLResult &r = nav.Result();
  const double peak = r.Get<double>(usblres::Detection + usblres::dbFinePeak);
  const double noise = r.Get<double>(usblres::Detection + usblres::dbNoiseMax);
  // A noise level of zero gives a ratio of 0 instead of a division by zero, and the next line then
  // skips the logarithm. A ratio of 10 gives 20 dB. SnrDb is 0 both for a ratio of 1 and for no
  // ratio, so SnrLinear is the one to tell them apart.
  in.SnrLinear = noise > 0 ? peak / noise : 0;
  in.SnrDb = in.SnrLinear > 0 ? 20 * std::log10(in.SnrLinear) : 0;
  in.RmsResidual = calc.NavMessage.Get<float>(kornavrec::ErrorEstimate);
  in.RangeQuality = r.Get<double>(usblres::Quality);
  in.AngleQuality = r.Get<double>(usblres::SpreadMetres);
  in.SignalLevel = nav.GetSignalLevel();
  in.Replaying = context_.Logger && context_.Logger->IsReplaying();
  in.DepthGauge = CurrentJob.Vehicle.DepthGaugeSource;
  in.VehicleUnitID = CurrentJob.Valid ? CurrentJob.Vehicle.VehicleUnitId : -1;
  in.MobilePlatform = CurrentJob.Platform.PlatformType != 0;
  in.TrackedPosType = cbTrackedPosType_->currentIndex();
  in.ShipGpsArrived = shipGpsArrived_;
  in.BeepOnPingOk = settings_.BeepOnPingOk;
  in.VehicleMode = context_.VehicleMode;
  in.ServiceMode = context_.ServiceMode;
  in.DbgLogChecked = ckUSBLDbgLog_->isChecked();
  in.DebugFileOpen = debugFileOpen_;
  const QTableWidgetItem *letter = grPosKorNav_->item(0, 1);
  // Read back from the grid itself: UpdateTrackedPosHeadings writes this cell, so the letter X
  // there must keep matching the text compared here.
  in.TrackedShowsXY = letter && letter->text() == QLatin1String("X");
  in.InsComms = conSolvane1_->Pcomms();
  in.InsEnabled = conSolvane1_->Enabled();
  in.InsPlotAll = conSolvane1_->PlotAllTrails();
  in.InsRelativeMode = conSolvane1_->USBLMode() == umRel;
  in.FirstSelectedUnit = FirstSelectedUnit();
  // Each depth is copied only when its source reports one; otherwise the field stays as TFixInput
  // was constructed.
  if (g.ExtDepthValid()) in.ExtDepth = g.ExtDepth();
  if (g.DQDepthValid()) in.BathyDepth = g.DQDepth();
  if (g.INSDepthValid()) in.InsDepth = g.INSDepth();
  if (g.AuxData().Depth.Present) in.AuxDepth = g.AuxData().Depth.Value;
  return in;
}

// The set holds eight units to a byte, lowest bit first: unit 19 is bit 3 of byte 2. The lowest
// selected unit is returned. An empty set gives 0, which a caller cannot tell from unit 0 being
// selected.
int TbaKorNavForm::FirstSelectedUnit() const {
  const auto units = conKorNav1_->Params().Units();
  for (int n = 0; n < 256; ++n)
    if (units[size_t(n / 8)] & (1u << (n % 8))) return n;
  return 0;
}

// Runs once for a record from the node: first the record is worked out if the node has not done
// so, then the ping it answers is ticked off, and last the pipeline is run on the result. The
// pipeline must come last because its snapshot reads the processor and the node as the earlier
// steps leave them.
void TbaKorNavForm::ConKorNav1Data(TConKorNav *sender, const TConMsg &msg) {
  (void)sender;
  TConKorNav &nav = *conKorNav1_;
  const bool replaying = context_.Logger && context_.Logger->IsReplaying();
  // A record the node did not make itself from raw data is worked out here:
  // a replayed one, and, live, one that came in worked out elsewhere (the
  // oscilloscope receiver plays a head and sends its fix already turned
  // into the vessel frame).
  if (replaying ? !nav.FixFromRawData() : nav.RecordFromElsewhere()) {
    TConMsg copy = msg;
    // Only a replay may have its unit number rewritten, and only when ReplayUnitNumber gives one.
    // It goes into the copy, behind the message header, before the copy is loaded; afterwards it
    // would no longer reach the processor.
    if (auto unit = replaying ? ReplayUnitNumber(nav.ProgramVersion(), copy) : std::nullopt)
      StoreLE<uint16_t>(copy.MutableBytes(), kMsgHdrLen + kornavrec::UnitId, *unit);
    // Loading comes first, because the two calls after it take no argument and work on what the
    // node holds by then.
    nav.KorNavCalcProc().LoadNavMessage(copy, true);
    nav.UpdateFixValid();
    nav.ProcessFix();
  }
  // A replay carries no pings: the record's unit is the one that was
  // pinged, or the grid would never show a replayed fix.
  if (replaying) {
    pingedUnit_ = nav.KorNavCalcProc().NavMessage.UnitId();
    // The status is refreshed for the first replayed record only. The flag is set before the call,
    // so the refresh already finds it true.
    if (!replayedNavRecord_) {
      replayedNavRecord_ = true;
      UpdateUsblStatus();
    }
  }
  // The record answers its own unit's ping, whichever unit was pinged last.
  const int unit = nav.KorNavCalcProc().NavMessage.UnitId();
  statusUnit_ = unit;
  statusAwaited_ = false;
  // The unit number serves as an index here, so a number outside the set is left alone instead of
  // being reset.
  if (unit >= 0 && size_t(unit) < unanswered_.size()) unanswered_.reset(size_t(unit));
  ApplyEffects(FixEffects(MakeFixInput()));
}

// Effects are applied in list order, and some read what earlier ones wrote: VehicleReadouts copies
// the range and bearing cells that UpdateNavigationFix fills, so it has to follow it in the list.
// An effect type without a branch here compiles and does nothing, so a new one needs its branch
// added.
void TbaKorNavForm::ApplyEffects(const std::vector<TFixEffect> &effects) {
  TConKorNav &nav = *conKorNav1_;
  for (const TFixEffect &effect : effects) {
    std::visit(
        [&](const auto &e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, fx::FlashLeds>) {
            masterLED_->SetLit(true);
            led1_->SetLit(true);
            Globals(context_.Globals).NavUnitDataNotifyList.NotifyAll();
          } else if constexpr (std::is_same_v<E, fx::PlotUnitFix>) {
            PlotUnitFix(e.Rel, e.Fix);
          } else if constexpr (std::is_same_v<E, fx::ZeroRelative>) {
            nav.TrackedUnitOffset = {0, 0, 0};
            // The previous offset is zeroed with the current one, so the two stay equal after the
            // reset.
            previousRel_ = nav.TrackedUnitOffset;
          } else if constexpr (std::is_same_v<E, fx::Trace>) {
            platform::Trace(e.Text);
          } else if constexpr (std::is_same_v<E, fx::Beep>) {
            Beep(e.Frequency, e.DurationMs);
          } else if constexpr (std::is_same_v<E, fx::SignalQuality>) {
            // An empty label leaves the former text standing while the bar still moves.
            if (!e.Label.empty()) lblSignal_->setText(QString::fromStdString(e.Label));
            signalBar_->setValue(e.Bar);
          } else if constexpr (std::is_same_v<E, fx::UpdateNavigationFix>) {
            // Cells are not kept here, so an unusable fix blanks its row's range, bearing and
            // depth.
            UpdateNavigationFix(false, true, e.Slot);
          } else if constexpr (std::is_same_v<E, fx::TrackedCells>) {
            ApplyTrackedCells(e);
          } else if constexpr (std::is_same_v<E, fx::RelabelTracked>) {
            UpdateWorldTrackAvailable();
          } else if constexpr (std::is_same_v<E, fx::VehicleReadouts>) {
            UpdateVehicleReadouts(e.Unit);
          } else if constexpr (std::is_same_v<E, fx::DebugRecord>) {
            ApplyDebugRecord(e.Action);
          } else if constexpr (std::is_same_v<E, fx::InsMode>) {
            conSolvane1_->SetUSBLMode(e.Relative ? umRel : umAbs);
          } else if constexpr (std::is_same_v<E, fx::InsFeedWorld>) {
            conSolvane1_->FeedUSBLPosition(e.Lat, e.Lon, e.Depth);
          } else if constexpr (std::is_same_v<E, fx::InsFeedRelative>) {
            conSolvane1_->FeedRelativeUSBLPosition(e.X, e.Y, e.Depth);
          } else if constexpr (std::is_same_v<E, fx::PlotPosition>) {
            Globals(context_.Globals).SetPlotPosition(e.Position, e.Index);
          } else if constexpr (std::is_same_v<E, fx::UsblStatus>) {
            UpdateUsblStatus(true);
          } else if constexpr (std::is_same_v<E, fx::RawLabel>) {
            // The text is added to the stored base, not to what the label shows, so repeated
            // messages replace each other instead of piling up. ConKorNav1RawHsData may have put
            // its own figures in the base; Reset brings back the plain caption.
            if (e.Reset) rawLabelBase_ = QStringLiteral("RawHsData");
            lblRawHsData_->setText(rawLabelBase_ + QString::fromStdString(e.Text));
          } else if constexpr (std::is_same_v<E, fx::QualityLabel>) {
            lblSDv_->setText(QString::fromStdString(e.Text));
          }
        },
        effect);
  }
}

// debugFileOpen_ follows the recorder's answers, and MakeFixInput hands it to the next fix. Open
// falls through to Append, so a failure in either step leaves the flag false. Without a recorder
// nothing happens and the flag stays as it was.
void TbaKorNavForm::ApplyDebugRecord(fx::DebugAction action) {
  if (!UsblDebugRecorder) return;
  if (action == fx::DebugAction::Close) {
    UsblDebugRecorder(action);
    debugFileOpen_ = false;
    return;
  }
  // A new recording takes this message's record too.
  if (action == fx::DebugAction::Open) {
    debugFileOpen_ = UsblDebugRecorder(action);
    if (!debugFileOpen_) return;
  }
  debugFileOpen_ = UsblDebugRecorder(fx::DebugAction::Append);
}

void TbaKorNavForm::Beep(int frequency, int durationMs) {
  // The tone is tried on each call, so sound that comes back is heard again; only the status
  // message is held to one.
  if (platform::ActiveTone().Beep(frequency, durationMs) || toneSilenceSaid_) return;
  toneSilenceSaid_ = true;
  StatusMessage(QStringLiteral("No sound output: ping beeps are silent"));
}

// --- Unit points on the chart ---

void TbaKorNavForm::PlotUnitFix(const std::array<double, 3> &rel, const TNAVCoord &fix) {
  TChartDisplay &chart = *chart_;
  TTrackPointManager &m = chart.Manager();
  // The number picks the unit's shape, colours and trail, so it is held to 0 to 304; -1 would be
  // drawn as unit 0.
  const int unit = std::clamp(int(conKorNav1_->KorNavCalcProc().NavMessage.UnitId()), 0, 304);
  auto point = TTrackPoint::CreateSymbol(chart.GetUnitMarkerShape(unit), false, chart.GetUnitTrailColour(unit),
                                         chart.GetUnitMarkerColour(unit), m.UnitSymbolSize());
  point->SetEllipsoid(uint8_t(chart.ChartEllipsoid()));
  TENRec grid;
  if (!chart.IsRelativeChart()) {
    const TLLRec &g = fix.Geo;
    // Either coordinate at exactly 0 counts as no position here. Returning before lastUnitFix_ is
    // written keeps the last accepted fix.
    if (g.Lat < -90 || g.Lat > 90 || g.Lon < -180 || g.Lon > 180 || g.Lat == 0 || g.Lon == 0) return;
    lastUnitFix_ = TNAVPoint{fix.IdCode,   fix.Time,       fix.Name,       0,       g.Lat, g.Lon, g.Height, fix.Easting,
                             fix.Northing, fix.GridHeight, fix.ZoneLetter, fix.Zone};
    grid = TENRec{fix.Easting, fix.Northing, fix.GridHeight, fix.ZoneLetter, fix.Zone};
    // For platform type 0 and for unit 304 the grid position is worked out again from latitude and
    // longitude on the chart's ellipsoid. Other fixes keep the easting and northing they came
    // with.
    if (CurrentJob.Platform.PlatformType == 0 || unit == 304) LatLongToUTM(grid, g, chart.ChartEllipsoid());
    // Set after the conversion, so the plotted height is the relative one whatever LatLongToUTM
    // left in the record.
    grid.Height = rel[2];
    point->SetIndex(unit);
    point->SetGridPosition(grid);
  } else {
    TKORNAVCalcProcessor &calc = conKorNav1_->KorNavCalcProc();
    const TNAVCoord ship = calc.GetShipCoord();
    // A relative chart places the unit from the ship, so without a ship position there is nothing
    // to add the offset to.
    if (ship.Easting == 0 && ship.Northing == 0) return;
    grid = TENRec{ship.Easting, ship.Northing, ship.GridHeight, ship.ZoneLetter, ship.Zone};
    // With a valid latitude and longitude, band and zone are derived from them and replace those
    // of the ship's record.
    if (ship.Geo.Lat >= -90 && ship.Geo.Lat <= 90 && ship.Geo.Lon >= -180 && ship.Geo.Lon <= 180) {
      const TUTMZoneRec z = UTMZoneOf(ship.Geo);
      grid.Band = z.Band;
      grid.Zone = z.Zone;
    }
    // The point is first put at the ship to read the geographic position there. Once the grid
    // position has moved to the unit, that geographic record is put back, so the order of these
    // calls matters.
    point->SetGridPosition(grid);
    const TGeoRec geo = point->GeoPos();
    // The unit's offset from the ship in north-up axes.
    const double x = rel[0] + calc.TransducerOffsets.Position.East, y = rel[1] + calc.TransducerOffsets.Position.North;
    // Turned by the heading held for the fix, the same one UpdateNavigationFix uses for the true
    // bearing, not by the ship's present heading.
    RotatePointAbout(grid.East, grid.North, -calc.ShipCoordAtFix.Heading, x, y, 0, 0);
    grid.Height = rel[2];
    point->SetIndex(unit);
    point->SetGridPosition(grid);
    point->SetGeoRecord(geo);
  }
  point->SetTimeStamp(lastUnitFix_.Time);
  point->SetIsMarker(false);
  point->SetLabelInnerColour(chart.GetUnitMarkerColour(unit));
  point->SetLabelOuterColour(chart.GetUnitMarkerColour(unit));
  const int centre = cbAutoCentre_->currentIndex();
  // With the trail paused the point is dropped, but centring and redrawing go on. The point is
  // moved away here, so the lines below work from grid and unit alone.
  if (!SubTrailPaused) m.AddPoint(TTrackPointManager::pkUnit, std::move(point), unit);
  if (centre == 2)
    chart.CentreOn(grid);
  else if (chart.SonarPPIOn())
    chart.RedrawAll();
  if (centre != 2) {
    const uint8_t shape = chart.GetUnitMarkerShape(unit), shipShape = chart.GetUnitMarkerShape(kShipSlot);
    // For these shape numbers, of the unit or of the ship, the whole chart is redrawn even when
    // the sonar PPI is off.
    if (shape == 5 || shape == 6 || shipShape == 5 || shipShape == 7) chart.RedrawAll();
  }
}

// --- The navigation grid ---

int TbaKorNavForm::NavRowOfUnit(int unit) const {
  for (int row = 0; row < grNavigation_->rowCount() && row < kNavRows; ++row)
    if (navRowUnits_[size_t(row)] == unit) return row;
  return -1;
}

// Column widths come from the widest text a cell may have to hold, not from its present content,
// so they stay put while fixes arrive. spRangeChanged calls this again, as the range table may
// have changed.
void TbaKorNavForm::SizeNavigationColumns() {
  // Distances are widest in feet; the longest is the head's longest range,
  // and beacons placed by GPS can be further: at least 9999.9 ft.
  double longest = 9999.9 / kFixesFeet;
  // The window may size its grid before it has a node. The table is in decimetres, so an entry of
  // 5000 is 500 m; it takes more than about 3048 m, which is 9999.9 ft, to widen the column.
  if (conKorNav1_)
    for (int32_t r : conKorNav1_->RangeTable()) longest = std::max(longest, r / 10.0);
  const QString distance = FromCp1252(FormatDistance(longest, true));
  // The range and bearing columns are as wide as their longest captions too.
  const std::array<QStringList, 5> widest = {
      QStringList(), QStringList{QStringLiteral("B303")}, QStringList{distance, QStringLiteral("Rng T300")},
      QStringList{FromCp1252(FormatBearing(0)), QStringLiteral("TrueBrg")}, QStringList{distance}};
  // What a cell keeps free around its text: the style's text margin on
  // each side and the grid line.
  const int margin =
      2 * (grNavigation_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grNavigation_) + 1) + 1;
  const QFontMetrics fm(grNavigation_->font());
  QHeaderView *header = grNavigation_->horizontalHeader();
  for (int c = 0; c < int(widest.size()); ++c) {
    int text = 0;
    for (const QString &t : widest[size_t(c)]) text = std::max(text, fm.horizontalAdvance(t));
    // The largest of the text with its margin, the header's own wish and 27 pixels. The first
    // column has no sample text, so one of the other two decides its width.
    grNavigation_->setColumnWidth(c, std::max({text + margin, header->sectionSizeHint(c), 27}));
  }
  FitNavigationGridHeight();
}

// Keeps the rows in rising order of unit, with navRowUnits_ as the record of which row is whose;
// the two must change together. Returns -1 once kNavRows rows are in use.
int TbaKorNavForm::InsertNavRow(int unit) {
  const int rows = grNavigation_->rowCount();
  if (rows >= kNavRows) return -1;
  int at = 0;
  while (at < rows && navRowUnits_[size_t(at)] >= 0 && navRowUnits_[size_t(at)] < unit) ++at;
  grNavigation_->insertRow(at);
  // Shifts from the end so that no entry is overwritten before it is copied. With units 2, 5 and 9
  // and a new unit 7, the row is 2: 9 moves to index 3 and 7 takes index 2.
  for (int r = rows; r > at; --r) navRowUnits_[size_t(r)] = navRowUnits_[size_t(r - 1)];
  navRowUnits_[size_t(at)] = unit;
  FitNavigationGridHeight();
  return at;
}

// The minimum height covers frame, header and all rows, so it must be worked out again whenever a
// row is added or the header changes.
void TbaKorNavForm::FitNavigationGridHeight() {
  QTableWidget *grid = grNavigation_;
  int h = 2 * grid->frameWidth() + grid->horizontalHeader()->sizeHint().height();
  for (int r = 0; r < grid->rowCount(); ++r) h += grid->rowHeight(r);
  grid->setMinimumHeight(h);
}

// Looks for the unit's row, then claims the unowned first one, and inserts only after that. A full
// grid gives -1, which SetGridCell ignores, so the fix still reaches the history and the PPI.
int TbaKorNavForm::NavRowTaken(int unit) {
  const int row = NavRowOfUnit(unit);
  if (row >= 0) return row;
  // The grid's one row at the start belongs to no unit yet.
  if (grNavigation_->rowCount() == 1 && navRowUnits_[0] < 0) {
    navRowUnits_[0] = unit;
    return 0;
  }
  return InsertNavRow(unit);
}

void TbaKorNavForm::UpdateNavigationFix(bool keepCells, bool newData, int slot) {
  // The slot indexes the history record's units, so it is held in range before any use.
  slot = std::clamp(slot, 0, 304);
  if (!newData) {
    ppi_->update();
    return;
  }
  TConKorNav &nav = *conKorNav1_;
  TKORNAVCalcProcessor &calc = nav.KorNavCalcProc();
  const bool imperial = nav.ImperialUnits();
  const TNAVCoord ship = calc.GetShipCoord();
  // One history record is made per fix, with only this slot's unit filled in. An unusable fix is
  // pushed too, marked as not valid.
  TPPIHistoryRecord entry;
  entry.ShipEasting = ship.Easting;
  entry.ShipNorthing = ship.Northing;
  entry.ShipHeading = ship.Heading;
  entry.ShipValid = true;
  TPPIHistoryUnit &u = entry.Units[size_t(slot)];
  u.Valid = nav.FixUsable;

  // The fix's own unit's row: an answer can arrive after the next ping has
  // gone out (a slow head, a busy main thread), and the unit pinged last is
  // then another.
  const std::string label = UnitLabel(slot);
  int row = -1;
  if (!label.empty()) {
    const int unit = UnitSlotFromName(label);
    // Only a usable fix may create a row; a failed one looks for a row that already exists, so a
    // unit that never answered does not appear in the grid.
    row = nav.FixUsable ? NavRowTaken(unit) : NavRowOfUnit(unit);
    if (row >= 0) {
      const TTrackPointManager &m = chart_->Manager();
      SetGridCell(grNavigation_, row, 1, m.ShowUnitNames ? m.GetUnitName(unit) : label);
    }
  }

  if (nav.FixUsable) {
    const auto &p = nav.TrackedUnitOffset;
    const double xt = calc.TransducerOffsets.Position.East, yt = calc.TransducerOffsets.Position.North;
    // In the ship frame the transducer's offset is added, so the range starts at the ship's
    // reference point. With a transducer 3 m to starboard and a unit 27 m across and 40 m ahead of
    // it, the range is hypot(30, 40), or 50 m, instead of 48.3 m.
    const bool shipFrame = cbTrackedPosType_->currentIndex() == 1;
    horizontalRange_ = shipFrame ? std::hypot(xt + p[0], yt + p[1]) : std::hypot(p[0], p[1]);
    slantRange_ = shipFrame ? std::hypot(horizontalRange_, p[2]) : std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if (settings_.AutoRangeOn) {
      // The head's range is in decimetres, the measured one in metres. At 1000 a unit at 120 m
      // steps the range up and one at 20 m steps it down, while 30 m changes nothing; the wide gap
      // keeps it from switching to and fro. Ranges of 500 or less are not stepped down, and a fix
      // moves the range by one step at most.
      const int32_t r = nav.GetRange();
      if (10 * horizontalRange_ > r)
        nav.SetRangeIndex(nav.GetRangeIndex() + 1);
      else if (r > 500 && 10 * horizontalRange_ < r / 4.0)
        nav.SetRangeIndex(nav.GetRangeIndex() - 1);
    }
    // The tracked offset is already across and along the ship's heading:
    // its bearing is the relative one, and the heading turns it to true.
    const double fromBow = std::atan2(p[0], p[1]);
    // The across offset is atan2's first argument, so the angle runs clockwise from the bow. An
    // offset of 10 across and 10 ahead is 45 degrees; with a heading of 350 the sum is 395, which
    // Normalised brings to 35.
    trueBearing_ = Normalised(fromBow + calc.ShipCoordAtFix.Heading * std::numbers::pi / 180);
    relativeBearing_ = Normalised(shipFrame ? std::atan2(xt + p[0], yt + p[1]) : fromBow);
    lblRange_->setText(slot > 0 ? QStringLiteral("Rng T%1").arg(slot) : QStringLiteral("Rng R0"));
    lblBrg_->setText(QStringLiteral("RelBrg"));
    SetGridCell(grNavigation_, row, 2, FormatDistance(horizontalRange_, imperial));
    SetGridCell(grNavigation_, row, 3, FormatBearing(relativeBearing_));
    TFixInput in = MakeFixInput();
    SetGridCell(grNavigation_, row, 4, FormatDistance(GaugeDepth(in, slot, -p[2], false), imperial));
    lblUSBLDist_->setText(
        QString::fromStdString(" Dist: " + FormatDistance(slantRange_, imperial) + " RMS " +
                               FormatDistance(calc.NavMessage.Get<float>(kornavrec::ErrorEstimate), imperial)));
    u.Easting = calc.VehicleAbsFilt.Easting;
    u.Northing = calc.VehicleAbsFilt.Northing;
  } else if (!keepCells) {
    // The unit's name in column 1 stays, so the row still shows whose fix failed.
    for (int c = 2; c <= 4; ++c) SetGridCell(grNavigation_, row, c, "");
  }

  // The record has to be in the history before PlotHistory draws from it. The marks are switched
  // on first, so a new fix shows even if NoPingReplyTimerTimer had just blinked them off, and the
  // slot is kept for that timer's later redraws.
  history_->Push(entry, slot);
  showUnitMarks_ = true;
  lastPlottedSlot_ = slot;
  PlotHistory(true, slot);
  ppi_->update();
}

// --- The PPI history ---

void TbaKorNavForm::BuildPPIMarks(int length) {
  // A length of 0 or less counts as 1000 in the message, while Build gets the length as given. If
  // 600 are built for a length of 0, the message says 1000 asked for and 600 kept.
  const int wanted = length <= 0 ? 1000 : length;
  const int built = history_->Build(length);
  if (built < wanted)
    StatusMessage(
        QStringLiteral("PPI history: %1 fixes asked for, %2 kept (all the plot can mark)").arg(wanted).arg(built));
}

// Copies the display settings, units and transducer offset into the history before each plot, so a
// changed setting takes effect with the next plot and needs no call of its own.
void TbaKorNavForm::PlotHistory(bool newEntry, int slot) {
  TPPIHistory &h = *history_;
  h.HeadUp = settings_.TrackedPosStab;
  h.Imperial = conKorNav1_->ImperialUnits();
  h.ShipSnailOn = ppi_->ShipSnailOn();
  h.SubSnailOn = ppi_->SubSnailOn();
  h.ShowUnitIDs = settings_.ShowPPISubUnitID;
  h.XdcrX = conKorNav1_->KorNavCalcProc().TransducerOffsets.Position.East;
  h.XdcrY = conKorNav1_->KorNavCalcProc().TransducerOffsets.Position.North;
  h.Plot(newEntry, true, slot, showUnitMarks_);
}

// --- Timers ---

void TbaKorNavForm::TimerLostUSBLTimer() {
  conKorNav1_->AwaitingReply = false;
  usblReply_ = false;
  headTimedOut_ = true;
  // The status is updated while the unanswered pings are still marked; clearing them first would
  // leave it nothing to declare lost.
  UpdateUsblStatus(true);
  // Each unanswered ping is declared lost once; the ping pinged last is no
  // longer awaited but lost.
  unanswered_.reset();
  statusAwaited_ = false;
  timerLostUSBL_.stop();
}

// Each tick turns the unit marks on or off and redraws the slot plotted last, without a new entry,
// so the marks blink until UpdateNavigationFix switches them on again. A replay has no pings to
// wait for and keeps its marks steady.
void TbaKorNavForm::NoPingReplyTimerTimer() {
  if (context_.Logger && context_.Logger->IsReplaying()) return;
  showUnitMarks_ = !showUnitMarks_;
  PlotHistory(false, lastPlottedSlot_);
}
