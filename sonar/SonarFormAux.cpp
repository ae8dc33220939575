// The sonar window's auxiliary data and headings: what the head's aux
// sensors report, the plot's heading from the chosen compass, and the
// plot's rotation and north alignment.
#include "sonar/SonarForm.h"

#include "core/base/Bytes.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "sonar/ConSonar.h"
#include "sonar/SonPlot.h"
#include "sonar/SonarPlotterOverlay.h"

#include <QAction>
#include <cmath>
#include <cstdio>

namespace {

// Both tables share the range unit as index, and the factors convert from metres: an altitude of
// 10 under unit 1 shows as "32.808ft".
const char *const kUnitSuffix[4] = {"m", "ft", "ftm", "yd"};
constexpr double kUnitFactor[4] = {1.0, 3.2808399, 0.5468066, 1.0936133};
constexpr int kAuxTicks = 10;
constexpr int kCentringRecords = 8;

// The format must take exactly one double; text beyond 63 characters is cut off.
std::string Fixed(const char *format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

} // namespace

// Each call replaces the whole text and restarts the tick count, so when one record holds several
// values the last one shown stands.
void TbaSonarForm::ShowAux(const std::string &text) {
  auxText_ = FromCp1252(text);
  auxTicks_ = kAuxTicks;
}

void TbaSonarForm::SonClientAux(TConHead *, TNodes node, const std::string &text) {
  // 1. Relayed to the command server's clients.
  RelayAuxData(node, text.substr(0, 255));
  const TAuxDataRec &aux = sonClient_->AuxProc.Data;
  // The clamp keeps the index inside the two four-entry unit tables.
  const int unit = std::clamp(sonClient_->RangeUnits(), 0, 3);
  const bool altitude = aux.Altitude.Present, pressure = aux.Pressure.Present, heading = aux.Heading.Present;
  // 2.-5. The aux panel shows what the line held.
  if (altitude) ShowAux(Fixed("%.3f", aux.Altitude.Value * kUnitFactor[unit]) + kUnitSuffix[unit]);
  if (aux.Depth.Present) ShowAux(Fixed("%.2f", aux.Depth.Value));
  if (pressure && globals_)
    ShowAux(Fixed("%.2f", globals_->PressureToDepth(aux.Pressure.Value) * kUnitFactor[unit]) + kUnitSuffix[unit]);
  if (heading) {
    // The degree sign is one Windows-1252 byte, since ShowAux decodes its text from that code
    // page.
    ShowAux(Fixed("%.1f", aux.Heading.Value) + "\xB0");
    if (sonPlotter_->HeadingSource() == 0) {
      // The raw heading is stored first because the overlay branch reads it back through Heading()
      // and adds both offsets: 350 with offsets 15 and 2 passes 367 to NormalizeDegrees.
      SetPlotHeading(aux.Heading.Value);
      if (overlayOn_)
        SetPlotHeading(TSonarPlotterOverlay::NormalizeDegrees(sonPlotter_->Heading() + overlay_->HeadingOffset() +
                                                              overlay_->TrueNorthOffset()));
    }
  }
  // 6. Nothing to show.
  if (!altitude && !pressure && !heading && !sonClient_->LastAuxWasCompass) {
    auxText_.clear();
    auxTicks_ = 0;
  }
  // 10. The altitude for everyone.
  if (altitudeIsGlobal_ && altitude && globals_) globals_->SetAltitude(aux.Altitude.Value);
  // 11. The first record ticks "Auxiliary Compass".
  if (firstAux_) {
    // Done once only, so a later untick by the operator is not undone by the next record.
    PopupItem(smAuxCompass)->setChecked(true);
    firstAux_ = false;
  }
  // 12. A compass sentence: the overlay shows the sensor; after centring the
  // plot turns north on the eighth record.
  if (sonClient_->LastAuxWasCompass) {
    if (overlayOn_) overlay_->SetHaveZephAttSen(PopupItem(smAuxCompass)->isChecked());
    if (centring_) {
      if (sonPlotter_->NorthAlign()) {
        // Only compass records that arrive with north alignment on are counted; the eighth turns
        // the plot to the average heading and ends the centring.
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
}

void TbaSonarForm::SetPlotHeading(double heading) {
  sonPlotter_->SetHeading(heading);
  // Automatic north rotation is an engineering behaviour.
  if (!globals_ || !globals_->ServiceMode() || !sonPlotter_->NorthAlign()) return;
  const double avg = sonPlotter_->AverageHeading();
  // The 5 degree dead band spares a full redraw for small swings: with the plot at 40, an average
  // of 44 changes nothing, while 46 rotates it.
  if (std::fabs(avg - double(sonPlotter_->Rotation())) > 5.0) RotatePlot(avg);
}

void TbaSonarForm::RotatePlot(double angle) {
  if (angle == 0) return;
  // The old rotation must be read before SetRotation overwrites it, because the stored lines are
  // turned by the difference only: going from 30 to 45 turns them by 15.
  const float old = sonPlotter_->Rotation();
  sonPlotter_->SetRotation(float(angle));
  sonPlotter_->ClearAllLines(true, false);
  sonPlotter_->RotateLines(float(angle) - old);
  sonPlotter_->RedrawAllLines();
  sonPlotter_->update();
}

void TbaSonarForm::ZeroAlignClick() {
  // Bit 1 of the head controls marks the continuous scan; without it alignment is forced off and
  // the click does nothing more.
  if (!(sonClient_->Params.HeadControls() & (1u << 1))) {
    // North alignment needs a continuous (360 degree) scan.
    sonPlotter_->SetNorthAlign(false);
    return;
  }
  sonPlotter_->SetNorthAlign(!sonPlotter_->NorthAlign());
  if (sonPlotter_->NorthAlign()) {
    RotatePlot(sonPlotter_->AverageHeading());
  } else if (sonPlotter_->Rotation() != 0) {
    // Returning to zero is done here because RotatePlot ignores an angle of 0. The lines turn back
    // by the current rotation, so SetRotation(0) has to come last.
    sonPlotter_->ClearAllLines(true, false);
    sonPlotter_->RotateLines(-sonPlotter_->Rotation());
    sonPlotter_->RedrawAllLines();
    sonPlotter_->update();
    sonPlotter_->SetRotation(0);
  }
}

void TbaSonarForm::ShipCompassChanged() {
  if (!globals_ || sonPlotter_->HeadingSource() != 1) return;
  const TCompassRec &rec = globals_->ShipCompass();
  SetPlotHeading(rec.Heading);
  sonClient_->ShowShipCompass(rec);
  if (overlayOn_)
    SetPlotHeading(TSonarPlotterOverlay::NormalizeDegrees(sonPlotter_->Heading() + overlay_->HeadingOffset() +
                                                          overlay_->TrueNorthOffset()));
  // Published after the offsets are applied, so the globals receive the corrected heading, while
  // the overlay's sensor values below stay as the compass gave them.
  PublishHeading();
  overlay_->SetSensorHeading(rec.Heading);
  overlay_->SetSensorPitch(rec.Pitch);
  overlay_->SetSensorRoll(rec.Roll);
}

void TbaSonarForm::PublishHeading() {
  if (!globals_) return;
  const int entry = sonPlotter_->PlotEntry();
  const bool fixed = sonPlotter_->UseFixedGPS || sonPlotter_->UseMarkerPosition;
  // A plot held at a fixed GPS or marker position leaves the published heading and its source
  // untouched.
  if (fixed) return;
  globals_->SetPlotHeading(entry, sonPlotter_->Heading());
  // The flag passed is true for heading sources 1 and 2, and false for others such as the head's
  // own compass, source 0.
  globals_->SetPlotHeadingSource(sonPlotter_->HeadingSource() == 1 || sonPlotter_->HeadingSource() == 2, entry);
}
