// The ship's position grid, the ship attitude fed to every fix and shown on
// the attitude strip, the vehicle's heading, pitch, roll, depth and
// altitude, and the one-second countdown that hides a value five ticks
// after the last good one.

#include "navigation/window/KorNavForm.h"
#include "navigation/window/NavControlRules.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "logging/Geodesy.h"
#include "logging/Logger.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/head/ConKorNav.h"
#include "sonar/controls/AttitudeDisplay.h"
#include "sonar/plot/SonPlot.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QTableWidget>
#include <cmath>

namespace {

constexpr double kReadoutFeet = 3.2808399;
// Each good value reloads its counter with this, and HdgAttTimerClientTimer takes one off per
// tick. The value goes at the fifth tick without a new one, so 5, 4, 3, 2, 1, then expiry on
// reaching 0.
constexpr int kValidTicks = 5;

} // namespace

// The logger answers when the context supplies one, otherwise the window's own Replaying() does.
// The countdown stops while this is true.
bool TbaKorNavForm::LogReplaying() const { return context_.Logger ? context_.Logger->IsReplaying() : Replaying(); }

double TbaKorNavForm::CorrectHeading(double heading) const { return navrules::CorrectHeading(CurrentJob, heading); }

// --- Ship position ---

void TbaKorNavForm::ShowShipPosition(bool fromGps) {
  TKORNAVCalcProcessor &calc = conKorNav1_->KorNavCalcProc();
  TNAVCoord ship = calc.GetShipCoord();
  // An out-of-range position is stored back as 0/0, not just shown so. Other methods read 0/0 as a
  // ship position not yet known and then give no world position.
  if (ship.Geo.Lat < -90 || ship.Geo.Lat > 90 || ship.Geo.Lon < -180 || ship.Geo.Lon > 180) {
    ship.Geo.Lat = 0;
    ship.Geo.Lon = 0;
    calc.SetShipCoord(ship);
  }
  TDegMinRec dm;
  LatLongToDegMin(dm, ship.Geo);
  // Takes the column first and counts from 1, while SetGridCell takes the row first and counts
  // from 0: cell(2, 1) writes row 0, column 1.
  const auto cell = [this](int col, int row, const std::string &text) {
    SetGridCell(grShipPos_, row - 1, col - 1, text);
  };
  // The hemisphere letters go in for every style; the UTM branch below overwrites them with E and
  // N.
  cell(2, 1, dm.South ? "S" : "N");
  cell(2, 2, dm.West ? "W" : "E");
  const int style = std::min<int>(settings_.CoordinateSystem, 3);
  TConGlobals &g = WindowGlobals();
  std::string heading;
  if (style == csUTM) {
    switch (calc.GridMode) {
    case 2: {
      const TENRec &grid = calc.GPSGrid.Position;
      heading = "UTM zone " + FormatUTMZone(TUTMZoneRec{grid.Band, grid.Zone});
      break;
    }
    case 3:
      heading = "OSGB_Airy";
      break;
    case 4:
      heading = "OSGB_WGS84";
      break;
    default:
      break;
    }
    cell(1, 1, PaddedFixed(ship.Easting, 8, 2));
    cell(2, 1, "E");
    cell(1, 2, PaddedFixed(ship.Northing, 8, 2));
    cell(2, 2, "N");
  } else {
    cell(1, 1, navrules::ShipLatitudeText(dm.LatDeg, dm.LatMin, style));
    cell(1, 2, navrules::ShipLongitudeText(dm.LonDeg, dm.LonMin, style));
    // A datum shift in force is named in place of the job's ellipsoid, whose index is capped at
    // the last entry so that it cannot run past the name table.
    if (g.ApplyDatumChange())
      heading = "Datum Shift(" + g.UserDatum().Name + ")";
    else
      heading = EllipsoidShortNames[std::min<size_t>(CurrentJob.GPS.Ellipsoid, EllipsoidCount - 1)];
  }
  cell(1, 3, PaddedFixed(ship.GridHeight, 8, 2));
  // A position that is the datum keeps the heading that says so.
  if (QTableWidgetItem *h = grShipPos_->horizontalHeaderItem(0); h && (fromGps || style == csUTM))
    h->setText(FromCp1252(heading));
  // The two labels are copied from the grid's cells, value and letter joined, so this has to
  // follow the writes above.
  if (vehicleLayout_) {
    const auto text = [this](int row, int col) {
      const QTableWidgetItem *item = grShipPos_->item(row, col);
      return item ? item->text() : QString();
    };
    if (QLabel *x = findChild<QLabel *>(QStringLiteral("panShipX"))) x->setText(text(0, 0) + text(0, 1));
    if (QLabel *y = findChild<QLabel *>(QStringLiteral("panShipY"))) y->setText(text(1, 0) + text(1, 1));
  }
}

// --- Ship attitude ---

void TbaKorNavForm::ShipAttitudeChanged() {
  // The countdown's own store of what is left is no new value.
  if (storingExpiredAttitude_) return;
  TConGlobals &g = WindowGlobals();
  TKORNAVCalcProcessor &calc = conKorNav1_->KorNavCalcProc();
  // Saved before the working record is overwritten, since an update without a valid heading puts
  // it back.
  const double keptHeading = workingAttitude_.Heading;
  workingAttitude_ = g.ShipCompass();
  TCompassRec &w = workingAttitude_;
  const TNavJobRec &job = CurrentJob;
  // Whether the tilt is the attitude sensor's, taken on another source's
  // update: it lives as long as the sensor's report does.
  bool sensorTilt = false;
  // While a job is being applied, or without a valid one, the global compass is taken as it
  // stands, with no source choice and no alignment.
  if (!applyingJob_ && job.Valid) {
    // Only the heading's value is replaced here. Its validity still comes from the flags, so even
    // the job's fixed yaw of source 0 counts only when the heading bit is set.
    switch (job.Platform.CompassSource) {
    case 0:
      w.Heading = navrules::Wrap360(job.Acoustic.AttSensCorrYaw);
      break;
    case 1:
      w.Heading = navrules::Wrap360(g.AttSensorShipCompass().Heading);
      break;
    case 3:
      w.Heading = g.GPSHeading();
      break;
    default:
      break;
    }
    constexpr uint8_t all = TCompassRec::cfHeading | TCompassRec::cfRoll | TCompassRec::cfPitch;
    constexpr uint8_t tilt = TCompassRec::cfRoll | TCompassRec::cfPitch;
    const bool fromSensor = calc.AttitudeUpdate;
    if (!fromSensor) {
      // The platform's compass is aligned to the ship here; the attitude
      // sensor's report came aligned by the job already.
      w.Roll += calc.CompassAlignment[0];
      w.Pitch += calc.CompassAlignment[1];
      w.Heading += calc.CompassAlignment[2];
      if (job.Acoustic.AttSensor == 1) {
        // The head's own attitude sensor gives the tilt, while it reports:
        // a silent sensor's last tilt is no tilt of the ship now.
        const TCompassRec &sensor = g.AttSensorShipCompass();
        // The sensor's tilt is assigned, not added, so the alignment just added to roll and pitch
        // is dropped.
        if (sensorTiltCount_ > 0) {
          w.Roll = sensor.Roll;
          w.Pitch = sensor.Pitch;
          w.Flags |= sensor.Flags & all;
          sensorTilt = true;
        } else {
          // With the tilt bits cleared, the test further down keeps the stored tilt and does not
          // restart its count, which then runs out.
          w.Flags &= uint8_t(~tilt);
        }
      }
    } else if (job.Acoustic.AttSensor != 1) {
      // A sensor the job does not use for the tilt leaves the tilt as it
      // was, with its validity; its heading may still be the job's source.
      const TCompassRec &kept = calc.ShipCompass;
      w.Roll = kept.Roll;
      w.Pitch = kept.Pitch;
      w.Flags = uint8_t((w.Flags & ~tilt) | (kept.Flags & all));
    }
  }
  const TCompassRec &current = calc.ShipCompass;
  if (w.Flags & TCompassRec::cfHeading) {
    headingCount_ = kValidTicks;
    attComp_->setVisible(true);
    panSBL2_->setVisible(true);
  } else {
    // The old heading stays in use with its old validity, but its count is not restarted: with 2
    // ticks left, an update without a heading still leaves 2.
    w.Heading = keptHeading;
    w.Flags |= current.Flags & TCompassRec::cfHeading;
  }
  constexpr uint8_t tilt = TCompassRec::cfRoll | TCompassRec::cfPitch;
  // Roll and pitch count only as a pair; if one bit is missing, both values come from the stored
  // attitude.
  if ((w.Flags & tilt) == tilt) {
    // A borrowed sensor tilt gets only the time the sensor's report has left. If the sensor has
    // been silent for 3 ticks, a compass update sets 2, not 5, so frequent compass updates cannot
    // keep an old tilt alive.
    tiltCount_ = sensorTilt ? sensorTiltCount_ : kValidTicks;
    attDisp_->setVisible(true);
  } else {
    w.Roll = current.Roll;
    w.Pitch = current.Pitch;
    w.Flags = uint8_t((w.Flags & ~tilt) | (current.Flags & tilt));
  }
  calc.SetShipAttitude(w);
  if (calc.ShipCompass.Flags & TCompassRec::cfHeading) {
    // The chart's heading is set first because UpdatePPICentre turns the transducer's offsets by
    // it.
    chart_->Manager().SetShipHeading(calc.ShipCompass.Heading);
    UpdatePPICentre();
  }
  // The layout is redone only when the panel comes back after an expiry hid it, not on every
  // update.
  if (!attComp_->isHidden() && panSBL1_->isHidden()) {
    panSBL1_->setVisible(true);
    FormResize();
  }
  calc.SetShipHeading(CorrectHeading(calc.GetShipHeading()));
  // Noted under the delivered data's own stamp where there is one, otherwise the current time, and
  // only after the heading has been corrected.
  calc.NoteShipAttitude(ShipSampleTime());
  UpdateShipAttitudeDisplays();
}

void TbaKorNavForm::NoteAttitudeSensorReport(const TCompassRec &rec) {
  constexpr uint8_t tilt = TCompassRec::cfRoll | TCompassRec::cfPitch;
  // A report lacking roll or pitch ends the sensor's tilt at once instead of letting the count run
  // down.
  sensorTiltCount_ = (rec.Flags & tilt) == tilt ? kValidTicks : 0;
}

void TbaKorNavForm::UpdateShipAttitudeDisplays() {
  TKORNAVCalcProcessor &calc = conKorNav1_->KorNavCalcProc();
  const TCompassRec &rec = calc.ShipCompass;
  std::array<uint8_t, 88> bytes{};
  rec.Store(bytes);
  conKorNav1_->SetTransducerAlignment(bytes);
  // A node that plays a head turns its fixes as the head's are turned.
  WindowGlobals().SetTransducerAttitude(rec);
  ppi_->SetHeading(rec.Heading);
  // Guards the pitch and roll drawn on the strip only: 361 is drawn as 0, while the transducer
  // alignment above gets the value unchanged.
  const auto sane = [](double v) { return v < -360 || v > 360 ? 0.0 : v; };
  attComp_->SetCompass(rec.Heading);
  attDisp_->SetPitch(sane(rec.Pitch));
  attDisp_->SetRoll(sane(rec.Roll));
  const bool valid = (rec.Flags & TCompassRec::cfHeading) != 0;
  // Must come before UpdatePPIShipAngle, because ShipsHeadUp() is true only while its action is
  // enabled. Without a valid heading the PPI is therefore not held head up, even if that item is
  // checked.
  pmShipsHeadup_->setEnabled(valid);
  pmNorthUp_->setEnabled(valid);
  UpdatePPIShipAngle();
}

// --- Vehicle ---

void TbaKorNavForm::VehicleAttitudeChanged() {
  TConGlobals &g = WindowGlobals();
  TKORNAVCalcProcessor &calc = conKorNav1_->KorNavCalcProc();
  // A reference into the processor, so sources 4 and 5 below change its vehicle attitude field by
  // field, and whatever a record lacks keeps its former value and flag.
  TCompassRec &v = calc.VehicleCompass;
  switch (CurrentJob.Vehicle.CompassSource) {
  case 0:
    return;
  case 1:
    calc.SetVehicleAttitude(g.VehicleCompass());
    break;
  case 2:
    calc.SetVehicleAttitude(g.SubCompass());
    break;
  case 3:
    calc.SetVehicleAttitude(g.SubAHRSCompass());
    break;
  case 4: {
    const TAuxDataRec &aux = g.AuxData();
    if (aux.Heading.Present) {
      v.Heading = aux.Heading.Value;
      v.Flags |= TCompassRec::cfHeading;
    }
    // The aux device's tilt is taken only when both angles are present, while the INS below gives
    // each angle on its own flag.
    if (aux.Pitch.Present && aux.Roll.Present) {
      v.Pitch = aux.Pitch.Value;
      v.Roll = aux.Roll.Value;
      v.Flags |= TCompassRec::cfPitch | TCompassRec::cfRoll;
    }
    break;
  }
  case 5: {
    const TCompassRec &ins = g.INSCompass();
    for (const auto &[bit, from, to] :
         {std::tuple{TCompassRec::cfHeading, &ins.Heading, &v.Heading},
          std::tuple{TCompassRec::cfPitch, &ins.Pitch, &v.Pitch}, std::tuple{TCompassRec::cfRoll, &ins.Roll, &v.Roll}})
      if (ins.Flags & bit) {
        *to = *from;
        v.Flags |= bit;
      }
    break;
  }
  default:
    break;
  }
  // The chart follows the vehicle's heading whether or not the panel is shown; only the panel's
  // own widgets depend on it.
  const bool shown = panVehicle_->isVisibleTo(this);
  if (v.Flags & TCompassRec::cfHeading) {
    chart_->Manager().SetVehicleHeading(v.Heading);
    chart_->InvalidateTracks();
    if (shown) findChild<TCompassDisplay *>(QStringLiteral("CompassDisplay1"))->SetCompass(v.Heading);
  }
  if (!shown) return;
  auto *attitude = findChild<TAttitudeDisplay *>(QStringLiteral("AttitudeDisplay1"));
  if (v.Flags & TCompassRec::cfPitch) {
    findChild<QLabel *>(QStringLiteral("panPitch"))->setText(QString::fromLatin1(FormatFixed(v.Pitch, 1) + "\xB0"));
    attitude->SetPitch(v.Pitch);
  }
  if (v.Flags & TCompassRec::cfRoll) {
    findChild<QLabel *>(QStringLiteral("panRoll"))->setText(QString::fromLatin1(FormatFixed(v.Roll, 1) + "\xB0"));
    attitude->SetRoll(v.Roll);
  }
}

void TbaKorNavForm::AuxDataChanged() {
  const TAuxDataRec &aux = WindowGlobals().AuxData();
  if (aux.Heading.Present) VehicleAttitudeChanged();
  if (aux.Pitch.Present && aux.Roll.Present) VehicleAttitudeChanged();
  if (aux.Depth.Present) ShowVehicleDepth(aux.Depth.Value);
  // Comes after the depth, so a record holding both ends up showing the depth worked out from
  // pressure.
  if (aux.Pressure.Present) ShowVehicleDepth(WindowGlobals().PressureToDepth(aux.Pressure.Value));
}

void TbaKorNavForm::DepthChanged(TGlobalChange source) {
  TConGlobals &g = WindowGlobals();
  const uint8_t gauge = CurrentJob.Vehicle.DepthGaugeSource;
  // A depth is shown only if the gauge that changed is valid and is the one the job names: 1
  // external, 2 bathy, 4 INS. Otherwise the old text stays.
  if (source == TGlobalChange::BathyDepth && g.DQDepthValid() && panVehicle_->isVisibleTo(this) && gauge == 2)
    ShowVehicleDepth(g.DQDepth());
  else if (source == TGlobalChange::ExtDepth && g.ExtDepthValid() && gauge == 1)
    ShowVehicleDepth(g.ExtDepth());
  else if (source == TGlobalChange::INSDepth && g.INSDepthValid() && gauge == 4)
    ShowVehicleDepth(g.INSDepth());
}

std::string TbaKorNavForm::DistanceText(double metres) const {
  // Takes metres and converts only for the text: 10 m reads 32.8ft in imperial units.
  return conKorNav1_->ImperialUnits() ? FormatFixed(metres * kReadoutFeet, 1) + "ft" : FormatFixed(metres, 1) + "m";
}

void TbaKorNavForm::ShowVehicleDepth(double depth) {
  const QString text = QString::fromStdString(DistanceText(depth));
  findChild<QLabel *>(QStringLiteral("panDepth"))->setText(text);
  if (!Panel("panDepthOnly")->isHidden()) findChild<QLabel *>(QStringLiteral("panDepthLarge"))->setText(text);
}

void TbaKorNavForm::AltitudeChanged() {
  TConGlobals &g = WindowGlobals();
  // An invalid altitude hides nothing here; the last one stays up until its count runs out.
  if (!g.AltitudeValid()) return;
  altitudeCount_ = kValidTicks;
  gbAltitude_->setVisible(true);
  findChild<QLabel *>(QStringLiteral("lbl_GlobalAltitude"))
      ->setText(QString::fromStdString(DistanceText(g.Altitude())));
}

// --- The one-second countdown ---

void TbaKorNavForm::HdgAttTimerClientTimer() {
  RefreshINSSetup();
  // In a replay the counts stand still, so values stay shown however slowly the log is played or
  // if it is paused.
  if (LogReplaying()) return;
  TKORNAVCalcProcessor &calc = conKorNav1_->KorNavCalcProc();
  const auto expire = [&](uint8_t bits) {
    // The lost values are cleared from the fix's attitude and from the
    // global ship compass, so that nothing goes on using them.
    TCompassRec rec = calc.ShipCompass;
    rec.Flags &= uint8_t(~bits);
    if (bits & TCompassRec::cfHeading) rec.Heading = 0;
    if (bits & TCompassRec::cfRoll) rec.Roll = 0;
    if (bits & TCompassRec::cfPitch) rec.Pitch = 0;
    calc.SetShipAttitude(rec);
    // Fixes from now on are placed from what is left, not from the last
    // sample before it went.
    calc.NoteShipAttitude(ShipSampleTime());
    workingAttitude_ = calc.ShipCompass;
    // While this is set ShipAttitudeChanged returns at once; otherwise it would choose sources and
    // add the alignment again on values that already have them.
    storingExpiredAttitude_ = true;
    WindowGlobals().SetShipCompass(workingAttitude_);
    storingExpiredAttitude_ = false;
    UpdateShipAttitudeDisplays();
    // The panel stays as long as either display is left, which is why the callers hide their own
    // display before calling this.
    panSBL1_->setVisible(!attComp_->isHidden() || !attDisp_->isHidden());
    FormResize();
  };
  // A count already at 0 is skipped, so a loss is handled once and not at every later tick.
  if (headingCount_ > 0 && --headingCount_ == 0) {
    attComp_->setVisible(false);
    panSBL2_->setVisible(false);
    expire(TCompassRec::cfHeading);
  }
  // Reaching 0 here expires nothing by itself; it stops the next compass update from borrowing the
  // sensor's tilt.
  if (sensorTiltCount_ > 0) --sensorTiltCount_;
  if (tiltCount_ > 0 && --tiltCount_ == 0) {
    attDisp_->setVisible(false);
    expire(TCompassRec::cfRoll | TCompassRec::cfPitch);
    StatusMessage(QStringLiteral("Ship attitude lost: no roll and pitch"));
  }
  if (altitudeCount_ > 0 && --altitudeCount_ == 0) gbAltitude_->setVisible(false);
}
