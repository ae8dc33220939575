// The sonar window's auxiliary data and headings: what the head's aux
// sensors report, the plot's heading from the chosen compass, and the
// plot's rotation and north alignment.
#include "sonar/window/SonarForm.h"

#include "core/base/Bytes.h"
#include "core/base/Text.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/ImgPanel.h"
#include "core/widgets/Panel.h"
#include "logging/CompassProcessor.h"
#include "logging/SensorPublish.h"
#include "sonar/node/ConSonar.h"
#include "sonar/node/InsAuxParts.h"
#include "sonar/overlay/OverlayPopupLinks.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/window/SonarCompactPanels.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// Index 0 to 3 is the range unit, and both tables must keep the same order. A factor multiplies a
// value in metres, so 10 m under index 1 becomes 32.81 and takes the suffix "ft". Code that
// converts back to metres divides by the same factor.
const char *const kUnitSuffix[4] = {"m", "ft", "ftm", "yd"};
constexpr double kUnitFactor[4] = {1.0, 3.2808399, 0.5468066, 1.0936133};
constexpr int kAuxTicks = 10;
constexpr int kCentringRecords = 8;
// Origins of the overlay's geographic cursor: the fixed position, the GPS.
constexpr int kSourceGiven = 100;
constexpr int kSourceGPS = 200;
// The report's fixed fields end at offset 33: one node byte, two 8-byte doubles and four 4-byte
// integers. Two strings of 1 + 255 bytes follow, at 33 and 289, which gives 33 + 256 + 256 = 545.
constexpr size_t kCursorReportSize = 545;

// Exactly 0, 0 counts as no position, while a point on the equator or the Greenwich meridian alone
// still passes. A NaN coordinate fails the comparisons and is refused too.
bool InBounds(const TLLRec &p) {
  return p.Lat >= -90 && p.Lat <= 90 && p.Lon >= -180 && p.Lon <= 180 && !(p.Lat == 0 && p.Lon == 0);
}
// Has to be tested before an entry number is cast to size_t to index SonarPlots(), because a
// negative number would become a huge index.
bool EntryOk(int entry) { return entry >= 0 && entry < TConGlobals::kSonarPlotCount; }
// The comparison is exact, without tolerance. It tells whether an entry still holds a copy of the
// very same position, not whether two points are close.
bool SameLatLon(const TLLRec &a, const TLLRec &b) { return a.Lat == b.Lat && a.Lon == b.Lon; }

std::string Fixed(const char *format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

} // namespace

// The text comes in code page 1252, where the degree sign is the single byte B0. It is kept in
// auxText_ even while the panel does not exist yet. A later call replaces the earlier text, so the
// last value of a record that holds several is the one left on the panel.
void TbaSonarForm::ShowAux(const std::string &text) {
  auxText_ = FromCp1252(text);
  auxTicks_ = kAuxTicks;
  if (ipAuxData_) {
    ipAuxData_->SetCaption(auxText_);
    ipAuxData_->show();
  }
}

void TbaSonarForm::SonClientAux(TConHead *, TNodes node, const std::string &text) {
  // 1. Relayed to the command server's clients.
  RelayAuxData(node, text.substr(0, 255));
  const TAuxDataRec &aux = sonClient_->AuxProc.Data;
  // The clamp keeps an unexpected unit number inside the suffix and factor tables.
  const int unit = std::clamp(sonClient_->RangeUnits(), 0, 3);
  const bool altitude = aux.Altitude.Present, pressure = aux.Pressure.Present, heading = aux.Heading.Present;
  // 2.-5. The aux panel shows what the line held.
  if (altitude) ShowAux(Fixed("%.3f", aux.Altitude.Value * kUnitFactor[unit]) + kUnitSuffix[unit]);
  if (aux.Depth.Present) ShowAux(Fixed("%.2f", aux.Depth.Value));
  if (pressure && globals_)
    ShowAux(Fixed("%.2f", globals_->PressureToDepth(aux.Pressure.Value) * kUnitFactor[unit]) + kUnitSuffix[unit]);
  if (heading) {
    ShowAux(Fixed("%.1f", aux.Heading.Value) + "\xB0");
    // Source 0 is the head's own sensor, 1 the ship compass and 2 the sub compass. A heading from
    // the head steers the plot only under source 0, although it is shown in the panel under the
    // others as well.
    if (sonPlotter_->HeadingSource() == 0) {
      SetPlotHeading(aux.Heading.Value);
      // The raw heading must already be stored, because the correction starts from what the plot
      // now holds and then replaces it.
      if (overlayOn_) SetPlotHeading(OverlayCorrected(sonPlotter_->Heading()));
      if (sonPlotter_->UseUSBLPosition && globals_) PublishEntryHeading(sonPlotter_->PlotEntry());
    }
  }
  // 6. Nothing to show.
  if (!altitude && !pressure && !heading && !sonClient_->LastAuxWasCompass) {
    auxText_.clear();
    auxTicks_ = 0;
  }
  // 7.-8. The head's compass or attitude sensor for everyone.
  if ((subCompassIsGlobal_ || attitudeIsGlobal_) && globals_) {
    // One parse of the line feeds both uses below, so the global sub compass and the global
    // attitude come from the same record when both flags are set.
    TCompassProcessor &compass = *auxCompass_;
    compass.ProcessString(text, true, sonClient_->AuxProc.MsgTime);
    if (subCompassIsGlobal_) globals_->SetSubCompass(compass.Rec);
    if (attitudeIsGlobal_) {
      globals_->AttitudeFromCompass(compass.Rec);
      if (compass.ZephAttSenScaled()) {
        double depth = compass.GetZephAttSenScaledValue();
        // The offset is the one ZeroZephAttSenDepth stores in the processor. With an offset of
        // 0.5, a scaled value of 12.5 is published as 12.0.
        if (zephAttSenApplyOfs_) depth -= compass.GetZephAttSenOffset();
        globals_->SetDQDepth(depth);
      }
      if (sonPlotter_->ShipOn()) sonPlotter_->SetShipAngle(float(compass.Rec.Heading));
    }
  }
  // 9. A new CTD set for everyone (each set once).
  if (ctdIsGlobal_ && globals_) PublishCTDSet(sonClient_->AuxProc.CTD(), *globals_);
  // 10. The altitude for everyone.
  if (altitudeIsGlobal_ && altitude && globals_) globals_->SetAltitude(aux.Altitude.Value);
  // 11. The first record ticks "Auxiliary Compass".
  if (firstAux_) {
    // This runs before step 12 reads the tick, so a compass sentence in the very first record
    // already finds the item checked. In Qt setChecked does not emit triggered, so handlers
    // connected to that signal do not run.
    PopupItem(smAuxCompass)->setChecked(true);
    firstAux_ = false;
  }
  // 12. A compass sentence: the overlay shows the sensor, or else the node's
  // compass pop-up does; after centring the plot turns north on the eighth
  // record.
  if (sonClient_->LastAuxWasCompass) {
    // The tick is passed on with every compass sentence, so the overlay follows a change of the
    // menu item by the next sentence at the latest.
    if (overlayOn_)
      overlay_->SetHaveZephAttSen(PopupItem(smAuxCompass)->isChecked());
    else if (!sonClient_->IsCompassFormVisible() && PopupItem(smAuxCompass)->isChecked())
      sonClient_->ShowCompassForm(true);
    if (centring_) {
      if (sonPlotter_->NorthAlign()) {
        if (++centringCount_ >= kCentringRecords) {
          RotatePlot(sonPlotter_->AverageHeading());
          centring_ = false;
          centringCount_ = 0;
        }
      } else {
        centring_ = false;
      }
    }
  }
  // 13. The attitude sensor's packets go on to the attitude node in parts.
  if (sonClient_->LastAuxWasAttitudePacket && sonClient_->Connection())
    for (const TConMsg &msg : InsAuxParts(text, sonClient_->Node(), sonClient_->CurrentTime()))
      sonClient_->Connection()->Send(sonClient_, kInsAuxNode, msg, false);
}

// The heading is stored in all cases; the rotation that may follow needs service mode and north
// alignment. It waits until the average is more than 5 degrees from the present rotation, so with
// the plot at 90 an average of 94 changes nothing and 96 turns it.
void TbaSonarForm::SetPlotHeading(double heading) {
  sonPlotter_->SetHeading(heading);
  // Automatic north rotation is an engineering behaviour.
  if (!globals_ || !globals_->ServiceMode() || !sonPlotter_->NorthAlign()) return;
  const double avg = sonPlotter_->AverageHeading();
  if (std::fabs(avg - double(sonPlotter_->Rotation())) > 5.0) RotatePlot(avg);
}

void TbaSonarForm::RotatePlot(double angle) {
  // An angle of exactly 0 leaves the present rotation as it is. ZeroAlignClick therefore undoes a
  // rotation with its own steps instead of calling this with 0.
  if (angle == 0) return;
  // The old rotation must be read before SetRotation replaces it, because the stored lines turn
  // only by the difference: going from 30 to 50 turns them by 20.
  const float old = sonPlotter_->Rotation();
  sonPlotter_->SetRotation(float(angle));
  sonPlotter_->ClearAllLines(true, false);
  sonPlotter_->RotateLines(float(angle) - old);
  sonPlotter_->RedrawAllLines();
  sonPlotter_->update();
}

// The alignment can be refused here, so a caller with a checkable button must read NorthAlign()
// back afterwards. Switching on turns the plot to the average heading at once; switching off turns
// the lines back by the rotation they have.
void TbaSonarForm::ZeroAlignClick() {
  if (!(sonClient_->Params().HeadControls() & (1u << 1))) {
    // North alignment needs a continuous (360 degree) scan.
    sonPlotter_->SetNorthAlign(false);
    return;
  }
  sonPlotter_->SetNorthAlign(!sonPlotter_->NorthAlign());
  if (sonPlotter_->NorthAlign()) {
    RotatePlot(sonPlotter_->AverageHeading());
  } else if (sonPlotter_->Rotation() != 0) {
    sonPlotter_->ClearAllLines(true, false);
    sonPlotter_->RotateLines(-sonPlotter_->Rotation());
    sonPlotter_->RedrawAllLines();
    sonPlotter_->update();
    // The rotation is zeroed last because RotateLines above still needs its old value.
    sonPlotter_->SetRotation(0);
  }
}

// Adds the overlay's two offsets to a heading. 350 with offsets of 15 and 2 sums to 367, past the
// full circle, hence the normalising.
double TbaSonarForm::OverlayCorrected(double heading) const {
  return TSonarPlotterOverlay::NormalizeDegrees(heading + overlay_->HeadingOffset() + overlay_->TrueNorthOffset());
}

// Common path of the ship compass, the sub compass and the aux data record. Without byFlags the
// whole record is taken as valid; with it, heading and attitude are each used only if flagged. The
// pitch flag stands for roll as well, which holds because AuxDataChanged sets the two flags
// together.
void TbaSonarForm::ApplyCompass(const TCompassRec &rec, bool ship, bool byFlags) {
  // The aux data record carries only what was valid: nothing else is shown
  // or published from it.
  const bool heading = !byFlags || (rec.Flags & TCompassRec::cfHeading);
  const bool attitude = !byFlags || (rec.Flags & TCompassRec::cfPitch);
  if (heading) SetPlotHeading(rec.Heading);
  if (ship)
    sonClient_->ShowShipCompass(rec);
  else
    sonClient_->ShowSubCompass(rec);
  if (heading) {
    // The plot and its published entry get the corrected heading, while the overlay's sensor
    // heading below stays the raw one from the record.
    if (overlayOn_) SetPlotHeading(OverlayCorrected(sonPlotter_->Heading()));
    PublishHeading();
    overlay_->SetSensorHeading(rec.Heading);
  }
  if (attitude) {
    overlay_->SetSensorPitch(rec.Pitch);
    overlay_->SetSensorRoll(rec.Roll);
  }
}

void TbaSonarForm::ShipCompassChanged() {
  if (!globals_ || sonPlotter_->HeadingSource() != 1) return;
  ApplyCompass(globals_->ShipCompass(), true);
}

void TbaSonarForm::SubCompassChanged() {
  if (!globals_ || sonPlotter_->HeadingSource() != 2) return;
  // A present inertial unit steers before the sub compass, with the
  // heading record its state gives.
  const TCompassRec *ins = globals_->INSHeadingState().Heading();
  ApplyCompass(ins ? *ins : globals_->SubCompass(), false);
}

// Here the correction comes before the single SetPlotHeading call. A record without a heading ends
// the work early, so its pitch and roll do not reach the overlay either.
void TbaSonarForm::AuxCompassChanged() {
  if (sonPlotter_->HeadingSource() != 0) return;
  const TAuxDataRec &aux = sonClient_->AuxProc.Data;
  if (!aux.Heading.Present) return;
  double heading = aux.Heading.Value;
  if (overlayOn_) heading = OverlayCorrected(heading);
  SetPlotHeading(heading);
  if (globals_) {
    const int entry = sonPlotter_->PlotEntry();
    // FixedEntryOk reads globals_, so it may be called only inside this check. Comparing with the
    // entry's present heading avoids publishing an unchanged value.
    if (EntryOk(entry) && FixedEntryOk() && globals_->SonarPlots()[size_t(entry)].Heading != sonPlotter_->Heading())
      PublishEntryHeading(entry);
  }
  overlay_->SetSensorHeading(aux.Heading.Value);
  if (aux.Pitch.Present) overlay_->SetSensorPitch(aux.Pitch.Value);
  if (aux.Roll.Present) overlay_->SetSensorRoll(aux.Roll.Value);
}

// Turns the global aux data into a compass record for ApplyCompass. Pitch and roll are taken only
// as a pair; a value that is missing leaves its flag unset, and ApplyCompass then leaves that part
// alone.
void TbaSonarForm::AuxDataChanged() {
  if (!globals_ || sonPlotter_->HeadingSource() != 2) return;
  const TAuxDataRec &aux = globals_->AuxData();
  TCompassRec rec;
  if (aux.Heading.Present) {
    rec.Heading = aux.Heading.Value;
    rec.Flags |= TCompassRec::cfHeading;
  }
  if (aux.Pitch.Present && aux.Roll.Present) {
    rec.Pitch = aux.Pitch.Value;
    rec.Roll = aux.Roll.Value;
    rec.Flags |= TCompassRec::cfPitch | TCompassRec::cfRoll;
  }
  ApplyCompass(rec, false, true);
}

void TbaSonarForm::GPSChanged() {
  TSonPlot &plot = *sonPlotter_;
  // A plot placed by a fixed position, a USBL unit or a marker does not follow the GPS, so it must
  // not write the ship's entry.
  if (!globals_ || plot.UseFixedGPS || plot.UseUSBLPosition || plot.UseMarkerPosition) return;
  if (!globals_->GPSPositionValid()) return;
  const int entry = TConGlobals::kShipPlot;
  // The integer division drops the last digit: a range scale of 755 is published as 75.
  globals_->SetPlotRange(int32_t(sonClient_->RangeScale()) / 10, entry);
  globals_->SetPlotUnits(uint8_t(sonClient_->RangeUnits()), entry);
  globals_->SetPlotHeading(entry, plot.Heading());
  globals_->SetPlotSector(entry, double(sonClient_->Params().LeftLimit()), double(sonClient_->Params().RightLimit()));
  // For a plot on the GPS, EntryAtReference compares its entry with this same GPS position. Where
  // the plot's entry is the ship's, PublishRange and PublishSector pass once this write has been
  // made.
  globals_->SetPlotPosition(globals_->GPSPosition(), entry);
}

// The caller must have checked globals_. A plot that is neither fixed nor on a marker passes
// without a comparison.
bool TbaSonarForm::FixedEntryOk() const {
  const TSonPlot &plot = *sonPlotter_;
  if (!plot.UseFixedGPS && !plot.UseMarkerPosition) return true;
  return SameLatLon(globals_->SonarPlots()[size_t(TConGlobals::kVehiclePlot)].Position, plot.FixedPosition);
}

// The caller must have checked globals_. Sources 1 and 2 count as a compass and the head's own
// sensor, 0, does not; that flag is written only when it changes.
void TbaSonarForm::PublishEntryHeading(int entry) {
  globals_->SetPlotHeading(entry, sonPlotter_->Heading());
  const bool compass = sonPlotter_->HeadingSource() == 1 || sonPlotter_->HeadingSource() == 2;
  if (EntryOk(entry) && globals_->SonarPlots()[size_t(entry)].HeadingFromCompass != compass)
    globals_->SetPlotHeadingSource(compass, entry);
}

void TbaSonarForm::PublishHeading(bool checkPosition) {
  if (!globals_) return;
  // A fixed or marker plot publishes only while its entry holds the
  // position it is fixed at (another window may own the entry).
  if (checkPosition && !FixedEntryOk()) return;
  PublishEntryHeading(sonPlotter_->PlotEntry());
}

// Tells whether the plot's entry still stands at the place this plot is drawn from: the sonar
// position under USBL, the fixed position for a fixed or marker plot, otherwise the GPS. Without
// globals or with an entry out of range the answer is no, and the range and sector are then not
// published.
bool TbaSonarForm::EntryAtReference() const {
  if (!globals_) return false;
  const TSonPlot &plot = *sonPlotter_;
  const int entry = plot.PlotEntry();
  if (!EntryOk(entry)) return false;
  TLLRec reference;
  if (plot.UseUSBLPosition)
    reference = plot.SonarPosition();
  else if (plot.UseFixedGPS || plot.UseMarkerPosition)
    reference = plot.FixedPosition;
  else
    reference = globals_->GPSPosition();
  return SameLatLon(globals_->SonarPlots()[size_t(entry)].Position, reference);
}

void TbaSonarForm::PublishRange() {
  if (!EntryAtReference()) return;
  const int entry = sonPlotter_->PlotEntry();
  globals_->SetPlotRange(int32_t(sonClient_->RangeScale()) / 10, entry);
  globals_->SetPlotUnits(uint8_t(sonClient_->RangeUnits()), entry);
  sonPlotter_->SetUnits(uint8_t(sonClient_->RangeUnits()));
  PublishEntryHeading(entry);
}

void TbaSonarForm::PublishSector() {
  if (!EntryAtReference()) return;
  globals_->SetPlotSector(sonPlotter_->PlotEntry(), double(sonClient_->Params().LeftLimit()),
                          double(sonClient_->Params().RightLimit()));
}

void TbaSonarForm::SonPlotterMouseMove() {
  if (!compact_) return;
  std::string range, bearing;
  auto *texts = dynamic_cast<TOverlayCursorTexts *>(overlay_);
  // The overlay can give the texts only if it also implements TOverlayCursorTexts; where the cast
  // yields null, the plot's own polar texts are used.
  if (sonPlotter_->Multibeam() && overlayOn_ && texts)
    texts->CursorRangeBearingText(range, bearing);
  else
    sonPlotter_->FormatCursorPolar(range, bearing);
  compact_->pan_RngVal->SetCaption(FromCp1252(range + kUnitSuffix[std::clamp(sonClient_->RangeUnits(), 0, 3)]));
  compact_->pan_BrgVal->SetCaption(FromCp1252(bearing));
}

void TbaSonarForm::SonarImageMouse(TImageMouse kind, Qt::MouseButton button, QPoint pos) {
  // The array is indexed by kind, so TImageMouse must keep the order press, move, release.
  static constexpr QEvent::Type kTypes[3] = {QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::MouseButtonRelease};
  Qt::MouseButtons held = QApplication::mouseButtons();
  // Qt expects the buttons of a press event to include the pressed one and those of a release
  // event to leave it out. The application's state may not agree with that for a forwarded event,
  // so the button is added or removed here.
  if (kind == MouseButtonPress) held |= button;
  if (kind == MouseButtonRelease) held &= ~Qt::MouseButtons(button);
  QMouseEvent event(kTypes[kind], QPointF(pos), QPointF(sonPlotter_->mapToGlobal(pos)), button, held,
                    QApplication::keyboardModifiers());
  QCoreApplication::sendEvent(sonPlotter_, &event);
  if (overlayOn_) redrawPending_ = true;
  if (kind == MouseMove) {
    // The hand shows over the acoustic zoom window's box; a cursor another
    // tool has set (the Position popup's) is left alone.
    const bool hand = sonPlotter_->cursor().shape() == Qt::PointingHandCursor;
    if (sonPlotter_->OverZoomBox() != hand) {
      const Qt::CursorShape shape = sonPlotter_->OverZoomBox() ? Qt::PointingHandCursor : Qt::ArrowCursor;
      sonPlotter_->setCursor(shape);
      overlay_->setCursor(shape);
    }
  }
}

void TbaSonarForm::SonPlotterUSBLUnitChange() {
  if (!globals_) return;
  TSonPlot &plot = *sonPlotter_;
  // The unit the plot leaves gets range 0 before the new one is filled. In the other order, a
  // change to the same unit would wipe the range just written.
  globals_->SetPlotRange(0, plot.PrevUSBLUnit());
  const int entry = plot.USBLUnit();
  globals_->SetPlotRange(int32_t(sonClient_->RangeScale()) / 10, entry);
  globals_->SetPlotUnits(uint8_t(sonClient_->RangeUnits()), entry);
  plot.SetUnits(uint8_t(sonClient_->RangeUnits()));
  globals_->SetPlotHeading(entry, plot.Heading());
  globals_->SetPlotHeadingSource(plot.HeadingSource() == 1 || plot.HeadingSource() == 2, entry);
  globals_->SetPlotSector(entry, double(sonClient_->Params().LeftLimit()), double(sonClient_->Params().RightLimit()));
}

void TbaSonarForm::SonPlotterExtCompassChange() { sonClient_->CompassSource = sonPlotter_->HeadingSource(); }

// Matters while the head reports no heading: the plot's heading is then the offsets alone, so 15
// and 2 give 17. PublishHeading is told to skip its position test because EntryAtReference has
// just compared the position.
void TbaSonarForm::OverlayCompassOffsetChange() {
  if (sonClient_->AuxProc.Data.Heading.Present || !overlayOn_) return;
  SetPlotHeading(OverlayCorrected(0));
  if (EntryAtReference()) PublishHeading(false);
}

void TbaSonarForm::ZeroZephAttSenDepth(bool on) {
  if (!auxCompass_->AttSen) return;
  auxCompass_->SetZephAttSenOffsetFromCurrent(on);
  zephAttSenOfs_ = auxCompass_->GetZephAttSenOffset();
}

// ---------------------------------------------------------------------------
// The cursor to the navigation chart and to the command server

void TbaSonarForm::PostCursorPosition(const TLLRec &position) {
  // Posting injects mouse events into the overlay, which must not post again.
  if (postingCursor_) return;
  // The flag covers the whole call, so a double click that arrives while the chart is being told
  // returns at the test above.
  postingCursor_ = true;
  if (context_.ShowPositionOnNavChart) context_.ShowPositionOnNavChart(position.Lat, position.Lon);
  postingCursor_ = false;
}

void TbaSonarForm::SonPlotterDblClick() {
  TSonPlot &plot = *sonPlotter_;
  if (!plot.Multibeam()) plot.Rebuild(false);
  if (!plot.CursorPositionValid()) return;
  plot.EndRubberBand();
  std::string t1, t2;
  // Cleared first so that the previous click's position cannot be posted again if the formatting
  // leaves the record untouched.
  cursorPosition_ = TLLRec{};
  plot.FormatCursorGeo(t1, t2, cursorPosition_);
  PostCursorPosition(cursorPosition_);
}

void TbaSonarForm::SonarImageDblClick() {
  TSonPlot &plot = *sonPlotter_;
  bool can = plot.CursorPositionValid();
  // A multibeam plot may have no valid cursor position of its own. The double click still counts
  // if the place the plot is drawn from is usable: the fixed position, the USBL unit's entry or
  // the GPS.
  if (!can && plot.Multibeam() && globals_) {
    if (plot.UseFixedGPS || plot.UseMarkerPosition) {
      can = InBounds(plot.FixedPosition);
    } else if (plot.UseUSBLPosition) {
      TLLRec overlayPosition;
      std::string t1, t2;
      if (auto *texts = dynamic_cast<TOverlayCursorTexts *>(overlay_)) {
        texts->CursorGeoPosition(plot.USBLUnit(), t1, t2, overlayPosition);
      }
      const int unit = plot.USBLUnit();
      can = InBounds(overlayPosition) && EntryOk(unit) &&
            !(globals_->SonarPlots()[size_t(unit)].Position.Lat == 0 &&
              globals_->SonarPlots()[size_t(unit)].Position.Lon == 0);
    } else {
      can = globals_->GPSPositionValid() && InBounds(globals_->GPSPosition());
    }
  }
  if (can) {
    std::string t1, t2;
    cursorPosition_ = TLLRec{};
    if (!plot.Multibeam()) {
      plot.FormatCursorGeo(t1, t2, cursorPosition_);
    } else if (auto *texts = dynamic_cast<TOverlayCursorTexts *>(overlay_)) {
      // The source tells the overlay where to measure from: 200 the GPS, 100 the position handed
      // in through cursorPosition_, otherwise the number of the USBL unit. The same variable then
      // takes the result.
      int source = kSourceGPS;
      if (plot.UseFixedGPS || plot.UseMarkerPosition) {
        source = kSourceGiven;
        cursorPosition_ = plot.FixedPosition;
      } else if (plot.UseUSBLPosition) {
        source = plot.USBLUnit();
      }
      texts->CursorGeoPosition(source, t1, t2, cursorPosition_);
    }
    PostCursorPosition(cursorPosition_);
  }
  // The double click ends as a click of the plot at the cursor.
  const QPoint at = overlay_->mapFromGlobal(QCursor::pos());
  // These are a plain press and release, not a double click, so TDblClickFilter lets them through
  // and the handler is not entered again.
  QMouseEvent press(QEvent::MouseButtonPress, at, overlay_->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QMouseEvent release(QEvent::MouseButtonRelease, at, overlay_->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
  QCoreApplication::sendEvent(overlay_, &press);
  QCoreApplication::sendEvent(overlay_, &release);
}

namespace {

// Hands a watched control's double clicks to a handler (and keeps them).
class TDblClickFilter : public QObject {
public:
  // The filter becomes a child of the control it watches, so Qt deletes it together with that
  // control and WatchOverlayDblClick need not keep the pointer.
  TDblClickFilter(QObject *watched, std::function<void()> handler) : QObject(watched), handler_(std::move(handler)) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::MouseButtonDblClick) return QObject::eventFilter(watched, event);
    handler_();
    return true;
  }

private:
  std::function<void()> handler_;
};

} // namespace

void TbaSonarForm::WatchOverlayDblClick() {
  new TDblClickFilter(overlay_, [this] { SonarImageDblClick(); });
}

std::string TbaSonarForm::CursorReportRecord(uint8_t node, double range1, double range2, QPoint p1, QPoint p2,
                                             const std::string &text1, const std::string &text2) {
  // Filling with zeros first leaves defined bytes behind a text shorter than its field.
  std::string rec(kCursorReportSize, '\0');
  auto *b = reinterpret_cast<uint8_t *>(rec.data());
  MutableByteSpan out(b, rec.size());
  out[0] = node;
  StoreLE(out, 1, range1);
  StoreLE(out, 9, range2);
  StoreLE(out, 17, int32_t(p1.x()));
  StoreLE(out, 21, int32_t(p1.y()));
  StoreLE(out, 25, int32_t(p2.x()));
  StoreLE(out, 29, int32_t(p2.y()));
  // Two short strings: a length byte, then up to 255 characters.
  const auto shortString = [&](size_t at, const std::string &t) {
    // A longer text is cut at 255, the most a length byte can hold. The first string then ends at
    // 33 + 1 + 255 = 289, just where the second begins.
    const size_t n = std::min<size_t>(t.size(), 255);
    out[at] = uint8_t(n);
    std::memcpy(b + at + 1, t.data(), n);
  };
  shortString(33, text1);
  shortString(289, text2);
  return rec;
}

void TbaSonarForm::SonPlotterCursorReport(const TCursorReport &report) {
  const int unit = std::clamp(sonClient_->RangeUnits(), 0, 3);
  const double f = kUnitFactor[unit];
  const QPoint cursor = sonPlotter_->CursorPixel();
  // Dividing by 10 and by the unit factor turns the ranges into metres: 328.08399 in feet gives
  // 32.808 and then 10. The cursor pixel fills both point fields.
  RelayCursorReport(CursorReportRecord(sonClient_->Node(), report.CursorRange / 10 / f, report.BandRange / 10 / f,
                                       cursor, cursor, report.GeoText1, report.GeoText2));
}
