/*
 * Connects the INS node's events to the navigation window. The constructor builds the indicators,
 * installs the callbacks and then brings the controls into line with the node's present state.
 * Full-data and navigation-solution records are both put into one order of seven doubles and go
 * through ShowInsTrack, which leaves the arithmetic to instrack::InsTrack and hands the result to
 * the charts, grids, display message and shared globals. System status records, and in one comms
 * mode the full-data record, fill status_, from which the LEDs are painted. A time-out puts the
 * indicators out and withdraws the heading.
 */
#include "navigation/ins/KorNavIns.h"

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/LED.h"
#include "ins/ConSolvane.h"
#include "ins/ConSolvaneComms.h"
#include "ins/PopupSolvaneSetupForm.h"
#include "links/ALed.h"
#include "links/ConQelGroup.h"
#include "navigation/window/KorNavAttitude.h"
#include "navigation/window/KorNavForm.h"
#include "platform/Prompt.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPointManager.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/KorNavMessages.h"
#include "positioning/processing/KORNAVCalcProcessor.h"
#include "sonar/node/ConBasicSonar.h"
#include "sonar/plot/SonPlot.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Widths of the status panel with and without the bottom-lock LED.
constexpr int kInsPanelWide = 242, kInsPanelNarrow = 204;

QLabel *InsLabel(QWidget *parent, const char *name, const char *text) {
  auto *l = new QLabel(QString::fromLatin1(text), parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

// A bad state is an unlit yellow LED and a good one is lit in the LED's own true colour, so the
// true colour has to be set before the first good state is shown.
void InsLedState(TLED *led, bool ok) {
  led->SetLEDColour(ok ? led->LEDTrueColour() : LED_Yellow);
  led->SetLEDState(ok ? LED_On : LED_Off);
}

} // namespace

// The window must already have its INS node, because a reference to it is taken here and kept. The
// controls are built before the events are wired, since the callbacks and the handler calls below
// touch the widgets without testing for null.
TKorNavIns::TKorNavIns(TbaKorNavForm &window) : QObject(&window), w_(window), ins_(*window.ConSolvane1()) {
  setObjectName(QStringLiteral("KorNavIns"));
  resetTimer_.setParent(&window);
  resetTimer_.setObjectName(QStringLiteral("InsResetTimer"));
  resetTimer_.setSingleShot(true);
  resetTimer_.setInterval(50);
  connect(&resetTimer_, &QTimer::timeout, this, [this] { ins_.SendResetPosition(); });
  ins_.OwnerControl = &window;
  BuildControls();
  WireEvents();
  // The node may have been set up before the callbacks existed, so its present state is replayed
  // here through the same handlers that later events use.
  ConSolvane1ShowPanel(ins_.ShowPanel());
  // At the start either the statistics selection or the DVL setting is enough for the wide panel.
  // Afterwards the handler that ran last decides.
  SizeStatusPanel(ins_.StatSel() == ssDvl || ins_.GetDVL());
  butResetPosition_->setEnabled(ins_.Initialised());
  butINSResetPos_->setEnabled(ins_.Initialised());
  ConSolvane1Enabled(ins_.Enabled());
  ShowInsStatus(false);
  // Until this point ConSolvane1Enabled stops once the controls are set. From here on it also
  // changes the tracked type, the units, the PPI marks and the set-up form.
  building_ = false;
}

void TKorNavIns::BuildControls() {
  // The INS LED and label under the tracked position, which the INS fills
  // while it is enabled.
  auto *row = new QWidget(w_.gbPosKorNav_);
  row->setObjectName(QStringLiteral("panINSState"));
  auto *rl = new QHBoxLayout(row);
  rl->setContentsMargins(0, 0, 0, 0);
  ledINS_ = new TALed(row);
  ledINS_->setObjectName(QStringLiteral("led_INS"));
  ledINS_->SetTimerList(w_.context_.TimerList);
  ledINS_->setFixedSize(ledINS_->sizeHint());
  lblINS_ = InsLabel(row, "lbl_INS", "No INS");
  rl->addWidget(ledINS_);
  rl->addWidget(lblINS_, 1);
  w_.gbPosKorNav_->layout()->addWidget(row);

  // The status panel under the tracked position.
  const auto statusPanel = [](QWidget *parent, const char *name, std::array<TLED *, 4> &leds, const char *suffix,
                              QLabel **bottom) {
    auto *pan = new QWidget(parent);
    pan->setObjectName(QString::fromLatin1(name));
    auto *l = new QHBoxLayout(pan);
    l->setContentsMargins(2, 2, 2, 2);
    l->setSpacing(3);
    // The order must match status_, because ShowInsLeds lights LED i from status_[i]. A new status
    // needs its place in both.
    const char *names[4] = {"Sys", "Init", "Att", "Bot"};
    for (int i = 0; i < 4; ++i) {
      const QString s = QString::fromLatin1(suffix);
      auto *led = new TLED(pan);
      led->setObjectName(QStringLiteral("LED_%1%2").arg(QString::fromLatin1(names[i]), s));
      led->SetLEDTrueColour(LED_Green);
      InsLedState(led, false);
      auto *label = new QLabel(QString::fromLatin1(names[i]), pan);
      // The fourth label is named labBot2 whatever the suffix is, so a lookup by that name has to
      // start from the panel concerned. The other labels differ, as labSys and labSys2 do.
      label->setObjectName(
          QStringLiteral("lab%1%2").arg(QString::fromLatin1(names[i]), i == 3 ? QStringLiteral("2") : s));
      l->addWidget(led);
      l->addWidget(label);
      leds[size_t(i)] = led;
      // The vehicle twin passes null here, because SizeStatusPanel shows and hides the bottom-lock
      // label of the first panel alone.
      if (i == 3 && bottom) *bottom = label;
    }
    return pan;
  };
  panINS_ = statusPanel(nullptr, "panINS", leds_, "", &labBot2_);
  butResetPosition_ = new QPushButton(QStringLiteral("Reset Pos"), panINS_);
  butResetPosition_->setObjectName(QStringLiteral("butResetPosition"));
  panINS_->layout()->addWidget(butResetPosition_);
  // The cast is unchecked, so the group's parent must keep a QVBoxLayout. The panel was made
  // without a parent, and inserting it into this column gives it one, which then owns it.
  auto *column = static_cast<QVBoxLayout *>(w_.gbPosKorNav_->parentWidget()->layout());
  column->insertWidget(column->indexOf(w_.gbPosKorNav_) + 1, panINS_);
  connect(butResetPosition_, &QPushButton::clicked, this, [this] { butResetPositionClick(); });

  // The vehicle layout's twins: the status LEDs, the INS LED and "Reset Pos".
  auto *readouts = static_cast<QGridLayout *>(w_.panVehicleReadouts_->layout());
  panINS2_ = statusPanel(w_.panVehicleReadouts_, "panINS2", leds2_, "2", nullptr);
  panPosMiddle_ = new QWidget(w_.panVehicleReadouts_);
  panPosMiddle_->setObjectName(QStringLiteral("panPosMiddle"));
  auto *ml = new QHBoxLayout(panPosMiddle_);
  ml->setContentsMargins(0, 0, 0, 0);
  ledINSPing_ = new TALed(panPosMiddle_);
  ledINSPing_->setObjectName(QStringLiteral("LedINSPing"));
  ledINSPing_->SetTimerList(w_.context_.TimerList);
  ledINSPing_->setFixedSize(ledINSPing_->sizeHint());
  labLedPing_ = InsLabel(panPosMiddle_, "labLedPing", "");
  butINSResetPos_ = new QPushButton(QStringLiteral("Reset Pos"), panPosMiddle_);
  butINSResetPos_->setObjectName(QStringLiteral("butINSResetPos"));
  ml->addWidget(ledINSPing_);
  ml->addWidget(labLedPing_);
  ml->addWidget(butINSResetPos_);
  // The twins take rows 2 and 3 of the readout grid over both columns, so other readouts have to
  // stay out of those rows.
  readouts->addWidget(panPosMiddle_, 2, 0, 1, 2);
  readouts->addWidget(panINS2_, 3, 0, 1, 2);
  connect(butINSResetPos_, &QPushButton::clicked, this, [this] { butINSResetPosClick(); });
}

// The callbacks capture a bare pointer to this object, so it has to live as long as the node can
// raise events. Records for the set-up form are passed on only while the form exists and is
// visible.
void TKorNavIns::WireEvents() {
  TConSolvane &n = ins_;
  n.OnAlive = [this](TConHead *, TNodes nd, ByteSpan) { ConSolvane1Alive(nd); };
  n.OnPcomms = [this](TConSolvane *, double) {
    ShowInsStatus(true);
    if (w_.insSetup_ && w_.insSetup_->isVisible()) w_.insSetup_->ShowPcommsStatus();
  };
  n.OnSysStatus = [this](TConSolvane *, const TSTAT_System &rec) { ConSolvane1SysStatus(rec); };
  n.OnFullData = [this](TConSolvane *, const TSTAT_Full_Data &rec) { ConSolvane1FullData(rec); };
  n.OnNavSoln = [this](TConSolvane *, const TSTAT_Nav_soln &rec, uint8_t) { ConSolvane1NavSoln(rec); };
  n.OnUSBLPos = [this](TConSolvane *, const TSTAT_Usbl_Data &rec) { ConSolvane1USBLPos(rec); };
  n.OnAttData = [this](TConSolvane *, const TSTAT_Att_Data &rec) { ConSolvane1AttData(rec); };
  n.OnTmo = [this](TConSolvane *) { ConSolvane1Tmo(); };
  n.OnEnabled = [this](TConSolvane *, bool on) { ConSolvane1Enabled(on); };
  n.OnInitialised = [this](TConSolvane *, bool on) { ConSolvane1Initialised(on); };
  n.OnPlotAllTrails = [this](TConSolvane *, bool on) { ConSolvane1PlotAllTrails(on); };
  n.OnShowPanel = [this](TConSolvane *, bool on) { ConSolvane1ShowPanel(on); };
  n.OnStatSelChange = [this](TConSolvane *, TStatSelect sel) {
    SizeStatusPanel(sel == ssDvl);
    if (ins_.IsDiagFormVisible()) ins_.UpdateDiagPanels();
  };
  n.OnGetDVLChange = [this](TConSolvane *, bool on) {
    // The width is set first and the diagnostic panels are refreshed only while their form is
    // open, just as for a change of the statistics selection.
    SizeStatusPanel(on);
    if (ins_.IsDiagFormVisible()) ins_.UpdateDiagPanels();
  };
  n.OnCommsChange = [this](TConSolvane *, TCommsMode mode) { ConSolvane1CommsChange(mode); };
  n.OnSendSonAux = [this](TConSolvane *, const std::string &text) { ConSolvane1SendSonAux(text); };
  n.OnRevision = [this](TConSolvane *, const TSTAT_Rev &rec) {
    if (w_.insSetup_ && w_.insSetup_->isVisible()) w_.insSetup_->ShowRevision(rec);
  };
  n.OnCalSample = [this](TConSolvane *, const TSTAT_Cal &rec) {
    if (w_.insSetup_ && w_.insSetup_->isVisible()) w_.insSetup_->ShowCalSample(rec);
  };
}

// --- The INS track ---

void TKorNavIns::ShowInsTrack(const std::array<double, 7> &d) {
  // A solution that arrives after the INS was switched off is dropped here. Otherwise it would
  // publish again the heading that ConSolvane1Enabled has just withdrawn.
  if (!ins_.Enabled()) return;
  TbaKorNavForm &w = w_;
  TConKorNav &nav = *w.ConKorNav1();
  TKORNAVCalcProcessor &calc = nav.KorNavCalcProc();
  const TNavJobRec &job = w.CurrentJob;
  // InsTrack gets plain values and returns plain values. What changes the window, the node or the
  // globals happens below, after the whole result is known.
  instrack::TInsTrackInput in;
  in.D = d;
  in.WorldTrack = w.WorldTrack();
  in.VehicleMode = w.context_.VehicleMode;
  in.RelativeMode = ins_.USBLMode() == umRel;
  in.Replaying = w.LogReplaying();
  in.CurrentFix = calc.VehicleAbsFilt;
  in.Vessel = calc.GetShipCoord();
  in.ShipHeading = calc.GetShipHeading();
  in.Ellipsoid = w.ChartTrackerDisplay()->ChartEllipsoid();
  in.XdcrX = calc.TransducerOffsets.Position.East;
  in.XdcrY = calc.TransducerOffsets.Position.North;
  in.TrackedType = w.cb_TrackedPosType()->currentIndex();
  in.DatumE = job.Platform.Datum.Easting;
  in.DatumN = job.Platform.Datum.Northing;
  in.CompassYaw = job.Vehicle.CompassOffset.Heading;
  in.CompassRoll = job.Vehicle.CompassOffset.Roll;
  in.CompassPitch = job.Vehicle.CompassOffset.Pitch;
  const instrack::TInsTrackResult r = instrack::InsTrack(in);

  const bool imperial = nav.ImperialUnits();
  // The INS unit's row: a unit whose fixes aid the INS gets none from its
  // fixes, so the INS's range, bearing and depth take one. Not the pinged
  // unit's: with more units pinged that would be another unit's row.
  const int insUnit = w.FirstSelectedUnit();
  const auto showDepth = [&](int row) {
    // The row's depth goes with its range and bearing: the INS's, or the
    // vehicle's gauge as for any fix. The unit's own fixes aid the INS and
    // do not reach the row, so a depth they left earlier would be stale;
    // with no depth at all the cell is blank.
    if (r.Depth) w.WindowGlobals().SetINSDepth(*r.Depth);
    // The depth has been published by now, so a unit without a grid row loses only its cell.
    if (row < 0) return;
    // NaN stands for a missing depth both on the way in and on the way out, because a zero would
    // be printed as a real depth.
    const double depth = GaugeDepth(w.MakeFixInput(), insUnit, r.Depth ? *r.Depth : std::nan(""), false);
    TbaKorNavForm::SetGridCell(w.grNavigation(), row, 4,
                               std::isnan(depth) ? std::string() : TbaKorNavForm::FormatDistance(depth, imperial));
  };
  if (r.WrongFrame) {
    // Relative mode now; the position reset once the INS has had it. What
    // it answered is a position in the other frame (its latitude and
    // longitude read as metres are tens of metres off): nothing of it is
    // plotted, sent on or put in the grid, but its depth and attitude hold.
    ins_.SetUSBLMode(umRel);
    // The mark is cleared after the mode is set, where butResetPositionClick raises it before
    // setting the mode. The position reset is left to the timer instead.
    ins_.SetForceCoordMode(false);
    // Starting a running timer begins its interval afresh, so several wrong answers in quick
    // succession lead to one reset, 50 ms after the last of them.
    resetTimer_.start();
    if (r.Attitude) PublishInsHeading(*r.Attitude);
    showDepth(w.NavRowOfUnit(insUnit));
    return;
  }
  // The node's record stands for the INS while its fix is shown.
  const uint16_t savedUnit = calc.NavMessage.UnitId();
  // ShowRelativeFix and UpdateVehicleReadouts below are given this id, so it has to stand until it
  // is restored near the end. A return added in between would leave the shared record under the
  // INS's slot.
  calc.NavMessage.Set<uint16_t>(kornavrec::UnitId, instrack::kInsSlot);
  // When Plot is false only this call is left out. The display message, the grids and the history
  // still get the solution.
  if (r.Plot) w.PlotUnitFix(r.Rel, r.Fix);
  SendDisplayData(r.Fix, r.Rel);

  // The tracked-position grid.
  const TFixInput fixIn = w.MakeFixInput();
  // WorldFix is filled exactly when the window tracks in world coordinates, so this test also
  // chooses the frame of the grid.
  if (r.WorldFix) {
    w.ApplyEffects({ShowWorldFix(fixIn, *r.WorldFix, 1)});
  } else {
    // The cells hold the east offset, the north offset and the height as the INS gave them, not
    // turned to the ship's heading as r.Rel is.
    const auto &c = r.RelativeCells;
    w.ApplyEffects({ShowRelativeFix(fixIn, c, 1, calc.NavMessage.UnitId())});
    // Values are held in metres and scaled only for the text, so 10 reads as 10.0m or as 32.8ft.
    // The one-line strip shows the same numbers without a unit.
    const double k = imperial ? 3.2808399 : 1.0;
    const auto text = [k](double v) { return QString::number(v * k, 'f', 1); };
    const QString unit = imperial ? QStringLiteral("ft") : QStringLiteral("m");
    QWidget *strip = w.Panel("panTrevanixChart");
    if (strip && strip->isVisible()) {
      w.VehicleLabel("panNavHub")
          ->setText(QStringLiteral("XYZ=%1,%2,%3").arg(text(c[0]), text(c[1]), text(DepthBelow(c[2]))));
    } else {
      w.VehicleLabel("panRelXVal")->setText(text(c[0]) + unit);
      w.VehicleLabel("panRelYVal")->setText(text(c[1]) + unit);
      w.VehicleLabel("panRelZVal")->setText(text(DepthBelow(c[2])) + unit);
    }
  }

  // Distance, bearing and range; an offset too far to believe reads "n/a".
  const std::string na = "n/a";
  const std::string slant = r.Slant ? TbaKorNavForm::FormatDistance(*r.Slant, imperial) : na;
  // The RMS printed here is a constant zero, not a measured figure.
  w.lbl_USBLDist()->setText(
      QString::fromStdString(" Dist: " + slant + " RMS " + TbaKorNavForm::FormatDistance(0, imperial)));
  // A negative row means that the unit has no place in the grid. The labels are written all the
  // same, and the row is kept for the depth at the end.
  const int row = w.NavRowTaken(insUnit);
  if (row >= 0) {
    TbaKorNavForm::SetGridCell(w.grNavigation(), row, 1, TbaKorNavForm::UnitSlotName(insUnit));
    TbaKorNavForm::SetGridCell(w.grNavigation(), row, 3, TbaKorNavForm::FormatBearing(r.Bearing));
  }
  w.lbl_Range()->setText(QStringLiteral("Rng INS"));
  if (row >= 0)
    TbaKorNavForm::SetGridCell(w.grNavigation(), row, 2,
                               r.Horizontal ? TbaKorNavForm::FormatDistance(*r.Horizontal, imperial) : na);
  // The first usable altitude reveals the group. A later solution without one changes nothing
  // here, so the label keeps the last value.
  if (r.Altitude) {
    if (w.gbAltitude_->isHidden()) w.gbAltitude_->setVisible(true);
    const double k = imperial ? 3.2808399 : 1.0;
    w.findChild<QLabel *>(QStringLiteral("lbl_GlobalAltitude"))
        ->setText(QString::number(*r.Altitude * k, 'f', 2) + (imperial ? QStringLiteral("ft") : QStringLiteral("m")));
  }
  w.UpdateVehicleReadouts(calc.NavMessage.UnitId());

  // The PPI history and the chart's INS marker.
  TPPIHistoryRecord entry;
  // The ship's place and heading come from the same input that InsTrack worked with, so the INS
  // position and the ship in one history record belong to the same moment.
  entry.ShipEasting = in.Vessel.Easting;
  entry.ShipNorthing = in.Vessel.Northing;
  entry.ShipHeading = in.Vessel.Heading;
  entry.ShipValid = true;
  // The slot number is used directly as an index, so Units must have more than 304 entries. Only
  // this entry of the record is filled.
  TPPIHistoryUnit &u = entry.Units[size_t(instrack::kInsSlot)];
  u.Easting = r.InsEasting;
  u.Northing = r.InsNorthing;
  u.Valid = true;
  w.PPIHistory().Push(entry, instrack::kInsSlot);
  w.PlotHistory(true, instrack::kInsSlot);
  w.USBLPPIPlot()->update();
  w.ChartTrackerDisplay()->Manager().RefreshINSMarker();
  w.ChartTrackerDisplay()->InvalidateTracks();
  w.ChartTrackerDisplay()->update();

  if (r.Attitude) PublishInsHeading(*r.Attitude);
  calc.NavMessage.Set<uint16_t>(kornavrec::UnitId, savedUnit);
  // This runs after the unit id is restored, because it makes a new fix input that should be taken
  // with the record under its own unit again.
  showDepth(row);
}

// Packs the fix and the ship-relative offset into a display-data message under the INS's slot.
// Without a connection nothing is sent, and the window's own display goes on as before.
void TKorNavIns::SendDisplayData(const TNAVCoord &fix, const std::array<double, 3> &rel) {
  TConKorNav &nav = *w_.ConKorNav1();
  TBasicConExchange *x = nav.Connection();
  if (!x) return;
  TConMsg msg = MakeKorNavMsg(kornavmsg::kDisplayLen, mtKorNavDisplayData, nav.Node(), nodes::Link, nav.Node());
  // Fields that are not set below keep the values of the default record.
  TKorNavDisplayData data = TKorNavDisplayData::Default();
  namespace at = kornavdisplay;
  data.Set<uint16_t>(at::UnitId, instrack::kInsSlot);
  data.Set<double>(at::Geo, fix.Geo.Lat);
  data.Set<double>(at::Geo + 8, fix.Geo.Lon);
  data.Set<double>(at::Geo + 16, fix.Geo.Height);
  data.Set<double>(at::Grid, fix.Easting);
  data.Set<double>(at::Grid + 8, fix.Northing);
  data.Set<double>(at::Grid + 16, fix.GridHeight);
  data.Set<char>(at::ZoneLetter, fix.ZoneLetter);
  data.Set<int32_t>(at::ZoneNumber, fix.Zone);
  for (size_t i = 0; i < 3; ++i) data.Set<double>(at::Split + 8 * i, rel[i]);
  MutableByteSpan body = msg.MutableBytes().subspan(kMsgHdrLen);
  // The shorter of the two lengths is copied, so a message body and a record of different sizes
  // end in a cut-off copy and not in a write past the end.
  std::copy_n(data.Bytes.begin(), std::min(body.size(), data.Bytes.size()), body.begin());
  x->Send(nullptr, nav.Node(), msg, false);
}

// --- Handlers ---

void TKorNavIns::ConSolvane1FullData(const TSTAT_Full_Data &rec) {
  // The first seven doubles already stand in the order ShowInsTrack expects. They fill bytes 0 to
  // 55, which is why the status bits are read from byte 56.
  std::array<double, 7> d{};
  for (size_t i = 0; i < d.size(); ++i) d[i] = rec.Double(i);
  ShowInsTrack(d);
  // In any other mode these bits are ignored, and status_ keeps what the last system status record
  // put there.
  if (ins_.CommsMode() == cmMic && ins_.DeferSends()) {
    const uint8_t bits = rec.Byte(56);
    const auto bit = [bits](int b) { return (bits >> b) & 1 ? 1.0 : 0.0; };
    // The bits are picked in LED order, not in bit order. A byte with bits 0, 3 and 7 set gives 1,
    // 1, 1, 0, which lights Sys, Init and Att and leaves Bot out.
    status_ = {bit(0), bit(3), bit(7), bit(6)};
    ShowInsStatus(true);
  }
}

void TKorNavIns::ConSolvane1NavSoln(const TSTAT_Nav_soln &rec) {
  // This record has its own layout, so the offsets are rearranged into ShowInsTrack's order. The
  // attitude, for example, lies as roll, pitch, heading at 0, 8 and 16 and is passed on in
  // reverse.
  ShowInsTrack({rec.DoubleAt(56), rec.DoubleAt(48), rec.DoubleAt(64), rec.DoubleAt(152), rec.DoubleAt(16),
                rec.DoubleAt(8), rec.DoubleAt(0)});
}

void TKorNavIns::ConSolvane1USBLPos(const TSTAT_Usbl_Data &rec) {
  // The test is written as "not greater than zero" so that a NaN is refused too; a plain "less
  // than or equal to zero" would let it through.
  if (!ins_.Enabled() || !(rec.DoubleAt(0) > 0)) return;
  TbaKorNavForm &w = w_;
  const TFixInput in = w.MakeFixInput();
  if (w.WorldTrack()) {
    // The current fix is the starting point, so whatever the position below does not replace keeps
    // its value.
    TNAVCoord fix = in.Fix;
    // Offset 24 holds the latitude and offset 16 the longitude. In the relative branch the same
    // two fields are y and x, hence the swapped order there. The height is set to zero in both.
    fix.Geo = TLLRec{rec.DoubleAt(24), rec.DoubleAt(16), 0};
    TENRec grid;
    LatLongToUTM(grid, fix.Geo, w.ChartTrackerDisplay()->ChartEllipsoid());
    SetCoordGrid(fix, grid);
    w.ApplyEffects({ShowWorldFix(in, fix, 1)});
  } else {
    w.ApplyEffects({ShowRelativeFix(in, {rec.DoubleAt(16), rec.DoubleAt(24), 0}, 1, in.Unit)});
  }
}

void TKorNavIns::ConSolvane1AttData(const TSTAT_Att_Data &rec) {
  // Mind the argument order below: the measured values go as heading, pitch, roll, but the
  // corrections as heading, roll, pitch. Without a usable attitude nothing is published, and the
  // previous heading stands.
  const TNAVOffset &c = w_.CurrentJob.Vehicle.CompassOffset;
  if (auto att = instrack::InsAttitude(rec.Double(0), rec.Double(1), rec.Double(2), c.Heading, c.Roll, c.Pitch))
    PublishInsHeading(*att);
}

// Both globals are written from the same record, so readers of the heading state and readers of
// the compass see the same attitude.
void TKorNavIns::PublishInsHeading(const TCompassRec &att) {
  TConGlobals &g = w_.WindowGlobals();
  TINSHeadingState state;
  state.Present = true;
  state.Default = att;
  g.SetINSHeadingState(state);
  g.SetINSCompass(att);
}

// The heading state is replaced by a default one. The compass record is not touched here.
void TKorNavIns::WithdrawInsHeading() { w_.WindowGlobals().SetINSHeadingState({}); }

void TKorNavIns::ConSolvane1SysStatus(const TSTAT_System &rec) {
  // The second double of the record is not one of the four status values, so the indexes jump from
  // 0 to 2.
  status_ = {rec.Double(0), rec.Double(2), rec.Double(3), rec.Double(4)};
  ShowInsStatus(true);
  if (w_.insSetup_ && w_.insSetup_->isVisible()) w_.insSetup_->ShowSystemStatus(rec);
}

void TKorNavIns::ConSolvane1Alive(int nd) {
  w_.StatusMessage(QStringLiteral("Alive From Head %1").arg(nd));
  ShowInsStatus(true);
}

void TKorNavIns::ConSolvane1Tmo() {
  WithdrawInsHeading();
  ShowInsStatus(false);
  // The LEDs are already out, since ShowInsLeds ignores status_ when the INS is not alive.
  // Clearing the values keeps old ones from lighting the LEDs again at the next sign of life.
  if (ins_.Pcomms() == 1.0) status_ = {};
}

// The LED and label show one of three states. Silence gives red and "No INS", an initialised node
// green and "INS Ok", and a node that is heard but not initialised yellow and "Init INS".
void TKorNavIns::ShowInsStatus(bool alive) {
  TALed &led = *ledINS_;
  if (ins_.Enabled()) {
    led.SetBlinkColor(Qt::blue);
    // While the modem has the link the label says the pings are paused; the
    // INS's own reports leave that standing.
    const bool modemHasLink = w_.UsblFitted() && w_.ConKorNav1() && w_.ConKorNav1()->GetModemMode();
    if (!modemHasLink) w_.lbl_HS4()->setText(QString());
  }
  if (!alive) {
    led.SetFalseColor(Qt::red);
    led.SetValue(false);
    lblINS_->setText(QStringLiteral("No INS"));
    // Not initialised until it reports its revision again.
    if (ins_.Initialised() && !ins_.RevisionReceived()) ins_.SetInitialised(false);
  } else if (ins_.Initialised()) {
    led.SetFalseColor(Qt::green);
    led.SetValue(true);
    lblINS_->setText(QStringLiteral("INS Ok"));
  } else {
    led.SetFalseColor(Qt::yellow);
    led.SetValue(false);
    lblINS_->setText(QStringLiteral("Init INS"));
  }
  ShowInsLeds(alive);
  if (w_.context_.VehicleMode) {
    // The vehicle layout's twin copies the finished state of the main LED and label, so this has
    // to follow the branches above.
    labLedPing_->setText(lblINS_->text());
    ledINSPing_->SetValue(led.Value());
    ledINSPing_->SetFalseColor(led.FalseColor());
    ledINSPing_->SetBlinkColor(led.BlinkColor());
  }
}

void TKorNavIns::ShowInsLeds(bool alive) {
  const bool live = alive && ins_.Enabled();
  for (size_t i = 0; i < 4; ++i) {
    // Only an exact 1 counts as good; any other value, NaN included, puts the LED out. Both panels
    // are painted whether or not they are visible, so showing one later needs no refresh.
    const bool ok = live && status_[i] == 1.0;
    InsLedState(leds_[i], ok);
    InsLedState(leds2_[i], ok);
  }
}

void TKorNavIns::ApplyMobileTrackedType() {
  TbaKorNavForm &w = w_;
  // Once the type is tpWorld a further call does nothing, so the handlers for enabling and for
  // initialising can both call this in either order.
  if (!w.MobileVessel() || w.cb_TrackedPosType()->currentIndex() == tpWorld) return;
  w.cb_TrackedPosType()->setCurrentIndex(tpWorld);
  w.cb_TrackedPosTypeChange();
}

void TKorNavIns::ConSolvane1Enabled(bool on) {
  TbaKorNavForm &w = w_;
  for (QToolButton *b : {w.sbINS(), w.sbINS2()}) {
    // Either button may be absent from the window.
    if (!b) continue;
    if (b->isChecked() != on) b->setChecked(on);
    b->setStyleSheet(on ? QStringLiteral("color: green;") : QStringLiteral("color: red;"));
  }
  w.gb_PosKorNav()->setTitle(on ? QStringLiteral("INS Tracked Position") : QStringLiteral("Tracked Position"));
  ledINS_->setVisible(on);
  lblINS_->setVisible(on);
  panPosMiddle_->setVisible(on);
  if (on) ins_.SetReplaying(w.LogReplaying());
  // While the window is being made only the controls follow the node.
  if (building_) return;
  if (!on) WithdrawInsHeading();
  if (on) ApplyMobileTrackedType();
  TConKorNav &nav = *w.ConKorNav1();
  w.WindowGlobals().SetNavUnits(nav.Params().Units());
  if (!w.trackedTypeGuard_) {
    w.BuildPPIMarks(w.USBLPPIPlot()->SnailPoints());
    w.ClearUnselectedUnitTracks();
  }
  if (w.insSetup_ && w.insSetup_->isVisible()) {
    w.insSetup_->cbEnabled->setChecked(on);
    // Commands need the INS both enabled and initialised. ConSolvane1Initialised makes the same
    // test from the other side, so whichever event comes last switches them on.
    w.insSetup_->EnableCommands(on && ins_.Initialised());
  }
}

void TKorNavIns::ConSolvane1Initialised(bool on) {
  TbaKorNavForm &w = w_;
  // The INS's commands are offered while it is switched on and ready.
  if (w.insSetup_ && w.insSetup_->isVisible()) w.insSetup_->EnableCommands(on && ins_.Enabled());
  butResetPosition_->setEnabled(on);
  butINSResetPos_->setEnabled(on);
  TTrackPointManager &m = w.ChartTrackerDisplay()->Manager();
  // Unless all trails are wanted, the selected unit's own trail goes at each change of this state.
  // The INS's trail goes only when initialisation is lost.
  if (!ins_.PlotAllTrails()) m.ClearUnitTrack(w.FirstSelectedUnit());
  if (!on) m.ClearUnitTrack(instrack::kInsSlot);
  if (on) ApplyMobileTrackedType();
}

void TKorNavIns::ConSolvane1PlotAllTrails(bool on) {
  // Only switching the option off acts here; switching it on does not bring a cleared trail back.
  if (!on) w_.ChartTrackerDisplay()->Manager().ClearUnitTrack(w_.FirstSelectedUnit());
}

void TKorNavIns::ConSolvane1ShowPanel(bool on) {
  if (w_.insSetup_ && w_.insSetup_->isVisible()) w_.insSetup_->cbShowPanel->setChecked(on);
  panINS_->setVisible(on);
  // The twin also needs the vehicle layout, so outside vehicle mode it stays hidden whatever the
  // option says.
  panINS2_->setVisible(on && w_.context_.VehicleMode);
}

void TKorNavIns::ConSolvane1CommsChange(TCommsMode mode) {
  // Links of another type fail the cast, give null and are passed over.
  if (TConQelGroup *group = w_.context_.QelGroup)
    for (int i = 0; i < group->InsLinkCount(); ++i)
      if (auto *link = qobject_cast<TConSolvaneComms *>(group->GetInsLink(i))) link->SetIsEthernet(mode == cmEth);
  // Through the aux port the panel's width follows the statistics selection, in the other modes
  // the DVL setting.
  if (mode == cmMic) {
    CheckSonarAuxRate();
    SizeStatusPanel(ins_.StatSel() == ssDvl);
  } else {
    SizeStatusPanel(ins_.GetDVL());
  }
}

void TKorNavIns::CheckSonarAuxRate() {
  if (!w_.context_.SonarWindows) return;
  for (const TNavSonarWindow &sonar : w_.context_.SonarWindows()) {
    // A plot in multibeam mode shows a head that carries no aux port.
    if (!sonar.Node || (sonar.Plot && sonar.Plot->Multibeam())) continue;
    // A head whose line is shared (half duplex) holds the INS's texts back
    // until its turn, as the sonar window sets it from each configuration.
    ins_.SetDeferSends(sonar.Node->DeferredSends());
    const uint16_t rate = sonar.Node->AuxRate();
    if (rate == 0) continue;
    ins_.SetHoldTimeouts(rate);
    // The hold above is applied at every check, but the message appears once in the life of this
    // object, since auxRateWarned_ is not reset.
    if (auxRateWarned_) continue;
    auxRateWarned_ = true;
    platform::MessageRequest r;
    r.text = QStringLiteral("Pellix INS Stopped!! The Pellix Sonar 'Aux Rate' setting is not 0 - change the Sonar "
                            "'Setup' configuration in Drosna Setup.");
    r.kind = platform::MsgKind::Warning;
    // A report that needs no answer: the links and servers run on.
    r.modeless = true;
    platform::ShowMessage(r);
  }
}

// The operator's choice of the sonar's aux port in the INS set-up is what
// turns this relay on: the node raises the event in that mode only.
void TKorNavIns::ConSolvane1SendSonAux(const std::string &text) {
  // The text goes to every qualifying sonar, as nothing here tells which one the INS is wired to.
  // Multibeam is asked of the node here, where CheckSonarAuxRate asks the plot.
  if (!w_.context_.SonarWindows) return;
  for (const TNavSonarWindow &sonar : w_.context_.SonarWindows())
    if (sonar.Node && !sonar.Node->IsMultibeamHead()) sonar.Node->QueueAuxString(text);
}

// The bottom-lock LED and label are visible exactly when the panel has its wide size, 242 against
// 204. The vehicle twin is not resized and keeps its fourth LED.
void TKorNavIns::SizeStatusPanel(bool dvl) {
  panINS_->setFixedWidth(dvl ? kInsPanelWide : kInsPanelNarrow);
  labBot2_->setVisible(dvl);
  leds_[3]->setVisible(dvl);
}

void TKorNavIns::butResetPositionClick() {
  // The configuration goes again with the mode marked as changed, which
  // resets the INS's position.
  ins_.SetForceCoordMode(true);
  ins_.SetUSBLMode(ins_.USBLMode());
  leds_[0]->setFocus();
}

// Sends the reset command at once and leaves the mode alone, where butResetPositionClick works by
// setting the mode again.
void TKorNavIns::butINSResetPosClick() {
  ins_.SendResetPosition();
  panPosMiddle_->setFocus();
}
