// The navigation and sensor state of the global-state node: attitude and
// its history, compasses and their routing, tether turns, GPS, live
// records, the sonar-plot table and the sidebar values.

#include "core/base/Arith.h"
#include "core/globals/ConGlobals.h"
#include "core/globals/GPSSetup.h"

#include <QApplication>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// Attitude

void TConGlobals::SetAttitude(const TAttData &att) {
  // The history entry is added before the listeners run, so one that calls LookupAttitudeHistory
  // from its notification already finds this reading.
  attitude_.Set(att, kEnvCountdown);
  AddAttitudeHistory(att);
  AttitudeNotifyList.NotifyAll();
}

// Ring buffer: attHistWrite_ is the next slot to fill, and the oldest and newest indexes bound the
// valid entries. Roll arrives in thousandths, so 2500 is kept as 2.5.
void TConGlobals::AddAttitudeHistory(const TAttData &att) {
  attitudeHistory_[attHistWrite_] = TAttHistEntry{att.Time, float(double(att.Roll) / 1000.0)};
  if (attHistCount_ < kAttHistorySize) {
    ++attHistCount_;
    // While the ring fills, slot 0 stays the oldest, which relies on writing having begun there.
    attHistOldest_ = 0;
  } else {
    // Once full, each write replaces the oldest entry, so the slot after it becomes the oldest:
    // writing slot 0 makes slot 1 the oldest, and writing the last slot makes it slot 0.
    attHistOldest_ = (attHistWrite_ + 1) % kAttHistorySize;
  }
  attHistNewest_ = attHistWrite_;
  attHistWrite_ = (attHistWrite_ + 1) % kAttHistorySize;
}

// Returns the roll at time t, interpolated between the two entries around it. An empty history or
// a t before the oldest entry gives an empty entry, and a t after the newest gives the newest
// unchanged. The search relies on times rising from oldest to newest.
TAttHistEntry TConGlobals::LookupAttitudeHistory(uint32_t t) const {
  if (attHistCount_ == 0) return {};
  const TAttHistEntry &oldest = attitudeHistory_[attHistOldest_];
  const TAttHistEntry &newest = attitudeHistory_[attHistNewest_];
  if (t < oldest.Time) return {};
  if (newest.Time < t) return newest;
  if (newest.Time == t && t != 0) return newest; // also answers a history of one entry
  // Adjacent pairs from the newest backwards, across the end of the ring.
  int bi = attHistNewest_;
  // A history of n entries has n - 1 adjacent pairs, so a single entry never enters this loop.
  for (int n = 1; n < attHistCount_; ++n) {
    // Adding the size before the modulo keeps the index from going negative: from slot 0 the step
    // back leads to the last slot.
    const int ai = (bi + kAttHistorySize - 1) % kAttHistorySize;
    const TAttHistEntry &a = attitudeHistory_[ai];
    const TAttHistEntry &b = attitudeHistory_[bi];
    TAttHistEntry r{};
    if (a.Time == t)
      r = a;
    else if (b.Time == t)
      r = b;
    else if (a.Time < t && t < b.Time) {
      // The times are unsigned, so the differences are taken as double. The span can't be zero
      // here, because t lies strictly between the two times.
      const double span = double(b.Time) - double(a.Time);
      const double f = (double(t) - double(a.Time)) / span;
      // Example: entries at 1000 with roll 2.0 and at 1200 with roll 4.0, asked for 1050. f is
      // 0.25, the time becomes 1000 + 50 = 1050 and the roll 2.5.
      r.Time = uint32_t(int64_t(a.Time) + Round(span * f));
      r.Roll = float(double(a.Roll) + f * (double(b.Roll) - double(a.Roll)));
    }
    // A time of 0 means this pair did not match, so an entry stamped 0 can't be returned from this
    // loop.
    if (r.Time != 0) return r;
    if (ai == attHistOldest_) break;
    bi = ai;
  }
  return {};
}

// Turns a compass record into the global attitude. Both roll and pitch must be flagged as present;
// a record with only one of them is dropped rather than mixed with an older value.
void TConGlobals::AttitudeFromCompass(const TCompassRec &rec) {
  if ((rec.Flags & TCompassRec::cfRoll) == 0 || (rec.Flags & TCompassRec::cfPitch) == 0) return;
  TAttData att;
  att.Time = MsOfDay();
  // Scaled to thousandths, the unit AddAttitudeHistory divides by again: 1.234 becomes 1234.
  att.Roll = int32_t(Round(rec.Roll * 1000));
  att.Pitch = int32_t(Round(rec.Pitch * 1000));
  SetAttitude(att);
}

// ---------------------------------------------------------------------------
// Compasses and turns

void TConGlobals::SetShipCompass(const TCompassRec &rec) {
  // The turn count stops once the vehicle compass has lapsed.
  if (SubCompassCountdown() == 0 && turnsReference_ != -1) {
    // -1 means that no count is running. SetSubCompass starts a new one with its next non-zero
    // heading.
    turnsReference_ = -1;
    turnsAccumulated_ = 0;
    turns_ = 0;
  }
  // Readings with a large tilt are left out of the count: roll 35 and pitch 30 add up to 65 and
  // are skipped. The heading is still stored below, so the next difference starts from the skipped
  // reading.
  if (turnsReference_ != -1 && std::fabs(rec.Roll) + std::fabs(rec.Pitch) < 60) {
    // ShipCompass() still holds the previous reading at this point. The correction below takes the
    // short way round north: from 350 to 10 gives -340, which becomes +20.
    double d = rec.Heading - ShipCompass().Heading;
    if (d > 180)
      d -= 360;
    else if (d < -180)
      d += 360;
    // Clockwise movement adds up positive. Passing +360 lowers the turn count by one and passing
    // -360 raises it by one; exactly 360 does not count yet. The sum then starts again from 0.
    turnsAccumulated_ += d;
    if (turnsAccumulated_ > 360) {
      SetTurns(turns_ - 1);
      turnsAccumulated_ = 0;
    } else if (turnsAccumulated_ < -360) {
      SetTurns(turns_ + 1);
      turnsAccumulated_ = 0;
    }
  }
  // Must stay below the turn count, which needs the old heading; stored earlier, every difference
  // would be 0.
  shipCompass_.Set(rec, kEnvCountdown);
  ShipCompassNotifyList.NotifyAll();
  if (shipCompassAttitudeIsGlobal_) AttitudeFromCompass(rec);
}

// Takes the vehicle compass that the routing setters below select, and arms the turn count kept by
// SetShipCompass.
void TConGlobals::SetSubCompass(const TCompassRec &rec) {
  subCompass_.Set(rec, kEnvCountdown);
  SubCompassNotifyList.NotifyAll();
  if (subCompassAttitudeIsGlobal_) AttitudeFromCompass(rec);
  // SetShipCompass only compares this value with -1, so the heading itself serves as the mark of a
  // running count. A heading of exactly 0 does not start one.
  if (turnsReference_ == -1 && rec.Heading != 0) turnsReference_ = rec.Heading;
}

// Of the three ship sources routed here, this is the only one that passes its heading on without a
// job. The test for a job comes first, so navJob_ is read only while one is in use.
void TConGlobals::SetAttSensorShipCompass(const TCompassRec &rec) {
  attSensorShipCompass_ = rec;
  if (!JobInUse() || navJob_->ShipHeadingSource() <= 1) SetShipCompass(rec);
}

void TConGlobals::SetShipAHRSCompass(const TCompassRec &rec) {
  shipAHRSCompass_ = rec;
  if (JobInUse() && navJob_->ShipHeadingSource() == 0) SetShipCompass(rec);
}

// Heading sources 2 and 3 both select the GPS heading. The record is kept even when it is not the
// chosen source.
void TConGlobals::SetGPSHeadingCompass(const TCompassRec &rec) {
  gpsHeadingCompass_ = rec;
  if (JobInUse() && (navJob_->ShipHeadingSource() == 2 || navJob_->ShipHeadingSource() == 3)) SetShipCompass(rec);
}

// The three vehicle sources work alike: the raw record is stored and announced in any case, but
// goes on to SetSubCompass only when the job selects it, by 3 here, 1 for SetVehicleCompass and 5
// for SetINSCompass.
void TConGlobals::SetSubAHRSCompass(const TCompassRec &rec) {
  subAHRSCompass_ = rec;
  SubAHRSCompassNotifyList.NotifyAll();
  if (JobInUse() && navJob_->VehicleHeadingSource() == 3) SetSubCompass(rec);
}

void TConGlobals::SetVehicleCompass(const TCompassRec &rec) {
  vehicleCompass_ = rec;
  VehicleCompassNotifyList.NotifyAll();
  if (JobInUse() && navJob_->VehicleHeadingSource() == 1) SetSubCompass(rec);
}

void TConGlobals::SetINSCompass(const TCompassRec &rec) {
  insCompass_ = rec;
  INSCompassNotifyList.NotifyAll();
  if (JobInUse() && navJob_->VehicleHeadingSource() == 5) SetSubCompass(rec);
}

// Stored and announced only; like the TMS compass below, it is not routed to SetSubCompass.
void TConGlobals::SetAuxVehicleCompass(const TCompassRec &rec) {
  auxVehicleCompass_ = rec;
  AuxVehicleCompassNotifyList.NotifyAll();
}

void TConGlobals::SetTMSCompass(const TCompassRec &rec) {
  tmsCompass_ = rec;
  TMSCompassNotifyList.NotifyAll();
}

// Equal values are ignored, so listeners hear only real changes.
void TConGlobals::SetTurns(int32_t value) {
  if (value == turns_) return;
  turns_ = value;
  TurnsNotifyList.NotifyAll();
}

// ---------------------------------------------------------------------------
// GPS

void TConGlobals::ProcessGPSString(const std::string &line) {
  if (!GPSProcessor) return;
  // The sentence is parsed into a copy, so one the processor refuses leaves gpsData_ and the last
  // string untouched.
  TGPSFixRec fix = gpsData_;
  if (!GPSProcessor->ProcessSentence(line, fix)) return;
  lastGPSString_ = line;
  gpsData_ = fix;
  // A category without a chosen sentence takes the first that delivers it.
  if (latLonMsg_ == 0) latLonMsg_ = fix.PositionSource;
  // A source of 0 means that none is chosen yet. The adopted one then holds for later sentences
  // too, and SaveGPSSettings stores it like one chosen by hand.
  if (cogSogMsg_ == 0) cogSogMsg_ = fix.CourseSpeedSource;
  if (headingMsg_ == 0) headingMsg_ = fix.HeadingSource;

  const uint8_t p = fix.Present;
  // A position needs both coordinates and the chosen source; a sentence from another source does
  // not renew the countdown.
  if (latLonMsg_ == fix.PositionSource && (p & TGPSFixRec::gpLatitude) && (p & TGPSFixRec::gpLongitude)) {
    TLLRec pos = fix.Position;
    // Only the local copy is shifted to the user's datum, and gpsData_ keeps the position as
    // received. Without an installed TransformDatum the position passes unshifted.
    if (applyDatumChange_ && TransformDatum) {
      TLLRec shifted;
      TransformDatum(shifted, userDatum_, pos);
      pos = shifted;
    }
    gpsPosition_.Set(pos, kGPSCountdown);
  }
  // Course and speed are tested apart, so a sentence with only one of them does not renew the
  // other.
  if (cogSogMsg_ == fix.CourseSpeedSource) {
    if (p & TGPSFixRec::gpCourse) {
      gpsCourse_.Set(fix.Course, kGPSCountdown);
    }
    if (p & TGPSFixRec::gpSpeed) {
      gpsSpeed_.Set(fix.Speed, kGPSCountdown);
    }
  }
  auto takeHeading = [&] { gpsHeading_.Set(fix.Heading, kGPSCountdown); };
  if (headingMsg_ == fix.HeadingSource && (p & TGPSFixRec::gpHeading)) takeHeading();
  // Unlike the categories above, the clock source is never adopted automatically, and replayed
  // settings keep the clock untouched.
  if (!replaySettings_ && setTimeMsg_ == fix.TimeSource && (p & TGPSFixRec::gpTime)) SetSystemClock(fix.Time);
  // An attitude sentence also carries a full compass record, which may become the ship compass if
  // the job selects GPS heading.
  if (headingMsg_ == fix.HeadingSource && (p & TGPSFixRec::gpAttitude)) {
    SetGPSHeadingCompass(fix.HeadingCompass);
    takeHeading();
  }
  GPSNotifyList.NotifyAll();
}

void TConGlobals::SetSystemClock(TDateTime utc) {
  // One request at a time: sentences arrive every second and the service
  // needs longer than that to answer a refusal.
  if (clockRequestPending_) return;
  // Set before the call: if the answer arrived within SetUtc, setting it afterwards would leave
  // the flag up and block all later requests.
  clockRequestPending_ = true;
  TSystemClockSetter &setter = clockSetter_ ? *clockSetter_ : DefaultSystemClockSetter();
  // The answer may come after this object is gone; the QPointer is then null and the callback does
  // nothing.
  QPointer<TConGlobals> self(this);
  setter.SetUtc(utc, [self](bool ok, const std::string &error) {
    if (!self) return;
    self->clockRequestPending_ = false;
    if (ok) {
      self->clockRefusalReported_ = false;
      if (self->TimeNow()) self->TimeNow()->Resync();
      return;
    }
    // Report a refusal once, not on every sentence, until a setting works.
    if (self->clockRefusalReported_) return;
    self->clockRefusalReported_ = true;
    self->EventLog("GPS: the system clock was not set: " + error);
  });
}

namespace {
// Both parameters share the type T, so the value must have exactly the member's type. Listeners
// are told only of a change, and nothing is written to the store here.
template <typename T> void SetGPSSetting(T &member, T value, TNotifyList &list) {
  if (member == value) return;
  member = value;
  list.NotifyAll();
}
} // namespace

void TConGlobals::SetLatLonMsg(uint8_t value) { SetGPSSetting(latLonMsg_, value, GPSSettingsNotifyList); }
void TConGlobals::SetCogSogMsg(uint8_t value) { SetGPSSetting(cogSogMsg_, value, GPSSettingsNotifyList); }
void TConGlobals::SetHeadingMsg(uint8_t value) { SetGPSSetting(headingMsg_, value, GPSSettingsNotifyList); }
void TConGlobals::SetSetTimeMsg(uint8_t value) { SetGPSSetting(setTimeMsg_, value, GPSSettingsNotifyList); }
void TConGlobals::SetLLtoEN(bool value) { SetGPSSetting(llToEN_, value, GPSSettingsNotifyList); }
void TConGlobals::SetEllipsoid(uint8_t value) { SetGPSSetting(ellipsoid_, value, GPSSettingsNotifyList); }
void TConGlobals::SetIsUTM(bool value) { SetGPSSetting(isUTM_, value, GPSSettingsNotifyList); }
void TConGlobals::SetVertDatum(uint8_t value) { SetGPSSetting(vertDatum_, value, GPSSettingsNotifyList); }

void TConGlobals::ShowGPSSetup() {
  {
    // Centred on the window the operator works in.
    TfrmGPSSetup dialog(this, QApplication::activeWindow());
    // The result of the dialog is not looked at; the settings are saved however it was closed. The
    // inner block destroys the dialog before that.
    dialog.exec();
  }
  SaveGPSSettings();
}

// ---------------------------------------------------------------------------
// Live records

void TConGlobals::SetPipetrackerData(const TPipetrackerRec &value) {
  // The setters in this section store first and then notify, so a listener reading back gets the
  // new value. They do not compare, so an equal value notifies again.
  pipetrackerData_ = value;
  PipetrackerNotifyList.NotifyAll();
}

void TConGlobals::SetPrimaryAIMData(const TAIMRec &value) {
  primaryAIMData_ = value;
  PrimaryAIMNotifyList.NotifyAll();
}

void TConGlobals::SetSecondaryAIMData(const TAIMRec &value) {
  secondaryAIMData_ = value;
  SecondaryAIMNotifyList.NotifyAll();
}

void TConGlobals::SetNavUnits(const TKor100ID_Set &value) {
  navUnits_ = value;
  NavUnitsNotifyList.NotifyAll();
}

void TConGlobals::SetBeaconMask(uint8_t value) {
  beaconMask_ = value;
  BeaconMaskNotifyList.NotifyAll();
}

void TConGlobals::SetShipCoord(const TNAVCoord &value) {
  shipCoord_ = value;
  ShipCoordNotifyList.NotifyAll();
}

void TConGlobals::SetKorNavOptionFlag(uint8_t value) {
  korNavOptionFlag_ = value;
  KorNavOptionNotifyList.NotifyAll();
}

void TConGlobals::SetTalmiraInterPingPeriod(uint8_t value) {
  talmiraInterPingPeriod_ = value;
  TalmiraInterPingNotifyList.NotifyAll();
}

void TConGlobals::SetTalmiraSelection(const TTalmiraSelection &value) {
  talmiraSelection_ = value;
  TalmiraSelectionNotifyList.NotifyAll();
}

void TConGlobals::SetHeadAliveSeen() {
  // One-way: the method takes no value and can only raise the flag.
  headAliveSeen_ = true;
  HeadAliveNotifyList.NotifyAll();
}

void TConGlobals::SetHeadCfgDialogOpen(bool value) {
  headCfgDialogOpen_ = value;
  HeadCfgDialogNotifyList.NotifyAll();
}

void TConGlobals::SetSnapshotPath(const std::string &value) {
  snapshotPath_ = value;
  SnapshotPathNotifyList.NotifyAll();
}

void TConGlobals::SetSnapshotBaseName(const std::string &value) {
  snapshotBaseName_ = value;
  SnapshotBaseNameNotifyList.NotifyAll();
}

void TConGlobals::SetAutoSnapMode(uint8_t value) {
  autoSnapMode_ = value;
  AutoSnapModeNotifyList.NotifyAll();
}

void TConGlobals::SetMarker(const TMarkerRec &value) {
  marker_ = value;
  MarkerNotifyList.NotifyAll();
}

void TConGlobals::SetNavTarget(const TNavTargetRec &value) {
  navTarget_.Set(value, kEnvCountdown);
  NavTargetNotifyList.NotifyAll();
}

void TConGlobals::SetBeacons(const TNavBeacons &value) {
  // Beacons expire by kLongCountdown, whereas the compasses, the attitude and the target use
  // kEnvCountdown.
  beacons_.Set(value, kLongCountdown);
  BeaconsNotifyList.NotifyAll();
}

void TConGlobals::SetAuxData(const TAuxDataRec &value) {
  auxData_ = value;
  AuxDataNotifyList.NotifyAll();
  // The text becomes the event string only after the auxiliary listeners have run, and repeated
  // equal text raises the event again.
  if (serialAuxIsRemoteEvent_) SetAuxEventString(auxData_.Text);
}

void TConGlobals::SetAuxEventString(const std::string &value) {
  auxEventString_ = value;
  AuxEventNotifyList.NotifyAll();
}

// ---------------------------------------------------------------------------
// Sonar plots

void TConGlobals::SetPlotPosition(const TLLRec &position, int index) {
  // In all the plot setters a rejected index changes nothing and notifies nobody.
  if (!PlotIndexOk(index)) return;
  sonarPlots_[index].Position = position;
  SonarPlotNotifyList.NotifyAll();
}

void TConGlobals::SetPlotOffset(int32_t x, int32_t y, int index) {
  if (!PlotIndexOk(index)) return;
  sonarPlots_[index].OffsetX = x;
  sonarPlots_[index].OffsetY = y;
  SonarPlotNotifyList.NotifyAll();
}

void TConGlobals::SetPlotHeadingSource(bool fromCompass, int index) {
  if (!PlotIndexOk(index)) return;
  sonarPlots_[index].HeadingFromCompass = fromCompass;
  SonarPlotNotifyList.NotifyAll();
}

void TConGlobals::SetPlotRange(int32_t range, int index) {
  if (!PlotIndexOk(index)) return;
  sonarPlots_[index].Range = range;
  SonarPlotNotifyList.NotifyAll();
}

void TConGlobals::SetPlotUnits(uint8_t units, int index) {
  if (!PlotIndexOk(index)) return;
  sonarPlots_[index].Units = units;
  SonarPlotNotifyList.NotifyAll();
}

void TConGlobals::SetPlotSector(int index, double limit1, double limit2) {
  if (!PlotIndexOk(index)) return;
  // Both limits are set before the one notification, so listeners never see a new limit paired
  // with an old one.
  sonarPlots_[index].Sector1 = limit1;
  sonarPlots_[index].Sector2 = limit2;
  SonarPlotNotifyList.NotifyAll();
}

void TConGlobals::SetPlotHeading(int index, double heading) {
  // The index is tested first because the comparison reads the array. Unlike the other plot
  // setters, this one stays quiet when the value is unchanged.
  if (!PlotIndexOk(index) || sonarPlots_[index].Heading == heading) return;
  sonarPlots_[index].Heading = heading;
  SonarPlotNotifyList.NotifyAll();
}

std::string TConGlobals::SonarPlotTableBytes() const {
  // Record i starts at i * kSize, so the table size must cover kSonarPlotCount records.
  std::string out(kSonarPlotTableSize, '\0');
  auto *p = reinterpret_cast<uint8_t *>(out.data());
  for (int i = 0; i < kSonarPlotCount; ++i)
    sonarPlots_[i].Store(MutableByteSpan(p + i * TSonarPlotRec::kSize, TSonarPlotRec::kSize));
  return out;
}

// Accepts data of any length. A record not fully covered is reset to its defaults: with data for
// two and a half records, the first two are loaded and the rest reset. Listeners are not notified;
// LoadSettings does that.
void TConGlobals::SetSonarPlotTableBytes(ByteSpan data) {
  for (int i = 0; i < kSonarPlotCount; ++i) {
    const size_t at = size_t(i) * TSonarPlotRec::kSize;
    if (at + TSonarPlotRec::kSize <= data.size())
      sonarPlots_[i].Load(data.subspan(at, TSonarPlotRec::kSize));
    else
      sonarPlots_[i] = TSonarPlotRec();
  }
}

// ---------------------------------------------------------------------------
// Sidebar

std::string TConGlobals::GetTextBox(int n) const { return n >= 1 && n <= 8 ? textBoxes_[n - 1] : std::string(); }

void TConGlobals::SetTextBox(int n, const std::string &text) {
  // Boxes are numbered 1 to 8 but stored in slots 0 to 7. The range test must precede the
  // comparison, which reads the array.
  if (n < 1 || n > 8 || textBoxes_[n - 1] == text) return;
  textBoxes_[n - 1] = text;
  TextBoxNotifyList.NotifyAll();
  SaveTextBox(n);
}

std::string TConGlobals::GetIconFileName(int n) const { return n >= 0 && n <= 2 ? iconFileNames_[n] : std::string(); }

int32_t TConGlobals::GetIconIndex(int n) const { return n >= 0 && n <= 2 ? iconIndexes_[n] : 0; }

// Icons count from 0 to 2. A change is saved at once, and SaveIcon writes the name and the index
// together.
void TConGlobals::SetIconFileName(int n, const std::string &name) {
  if (n < 0 || n > 2 || iconFileNames_[n] == name) return;
  iconFileNames_[n] = name;
  IconNotifyList.NotifyAll();
  SaveIcon(n);
}

void TConGlobals::SetIconIndex(int n, int32_t index) {
  if (n < 0 || n > 2 || iconIndexes_[n] == index) return;
  iconIndexes_[n] = index;
  IconNotifyList.NotifyAll();
  SaveIcon(n);
}

int32_t TConGlobals::GetSerInput(int n) const { return n >= 0 && n <= 7 ? serInputs_[n] : 0; }

// Serial inputs count from 0 to 7. A change is saved but announced to no one.
void TConGlobals::SetSerInput(int n, int32_t value) {
  if (n < 0 || n > 7 || serInputs_[n] == value) return;
  serInputs_[n] = value;
  SaveSerInput(n);
}
