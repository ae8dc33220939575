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
  Attitude = att;
  AttitudeValid = true;
  AttitudeCountdown = kEnvCountdown;
  AddAttitudeHistory(att);
  AttitudeNotifyList.NotifyAll();
}

void TConGlobals::AddAttitudeHistory(const TAttData &att) {
  AttitudeHistory[AttHistWrite] = TAttHistEntry{att.Time, float(double(att.Roll) / 1000.0)};
  if (AttHistCount < kAttHistorySize) {
    ++AttHistCount;
    AttHistOldest = 0;
  } else {
    AttHistOldest = (AttHistWrite + 1) % kAttHistorySize;
  }
  AttHistNewest = AttHistWrite;
  AttHistWrite = (AttHistWrite + 1) % kAttHistorySize;
}

TAttHistEntry TConGlobals::LookupAttitudeHistory(uint32_t t) const {
  if (AttHistCount == 0) return {};
  const TAttHistEntry &oldest = AttitudeHistory[AttHistOldest];
  const TAttHistEntry &newest = AttitudeHistory[AttHistNewest];
  if (t < oldest.Time) return {};
  if (newest.Time < t) return newest;
  if (newest.Time == t && t != 0) return newest; // also answers a history of one entry
  // Adjacent pairs from the newest backwards, across the end of the ring.
  int bi = AttHistNewest;
  for (int n = 1; n < AttHistCount; ++n) {
    const int ai = (bi + kAttHistorySize - 1) % kAttHistorySize;
    const TAttHistEntry &a = AttitudeHistory[ai];
    const TAttHistEntry &b = AttitudeHistory[bi];
    TAttHistEntry r{};
    if (a.Time == t)
      r = a;
    else if (b.Time == t)
      r = b;
    else if (a.Time < t && t < b.Time) {
      const double span = double(b.Time) - double(a.Time);
      const double f = (double(t) - double(a.Time)) / span;
      r.Time = uint32_t(int64_t(a.Time) + Round(span * f));
      r.Roll = float(double(a.Roll) + f * (double(b.Roll) - double(a.Roll)));
    }
    if (r.Time != 0) return r;
    if (ai == AttHistOldest) break;
    bi = ai;
  }
  return {};
}

void TConGlobals::AttitudeFromCompass(const TCompassRec &rec) {
  if ((rec.Flags & TCompassRec::cfRoll) == 0 || (rec.Flags & TCompassRec::cfPitch) == 0) return;
  TAttData att;
  att.Time = MsOfDay();
  att.Roll = int32_t(Round(rec.Roll * 1000));
  att.Pitch = int32_t(Round(rec.Pitch * 1000));
  SetAttitude(att);
}

// ---------------------------------------------------------------------------
// Compasses and turns

void TConGlobals::SetShipCompass(const TCompassRec &rec) {
  // The turn count stops once the vehicle compass has lapsed.
  if (SubCompassCountdown == 0 && TurnsReference != -1) {
    TurnsReference = -1;
    TurnsAccumulated = 0;
    Turns = 0;
  }
  if (TurnsReference != -1 && std::fabs(rec.Roll) + std::fabs(rec.Pitch) < 60) {
    double d = rec.Heading - ShipCompass.Heading;
    if (d > 180)
      d -= 360;
    else if (d < -180)
      d += 360;
    TurnsAccumulated += d;
    if (TurnsAccumulated > 360) {
      SetTurns(Turns - 1);
      TurnsAccumulated = 0;
    } else if (TurnsAccumulated < -360) {
      SetTurns(Turns + 1);
      TurnsAccumulated = 0;
    }
  }
  ShipCompass = rec;
  ShipCompassNotifyList.NotifyAll();
  if (ShipCompassAttitudeIsGlobal) AttitudeFromCompass(rec);
  ShipCompassCountdown = kEnvCountdown;
}

void TConGlobals::SetSubCompass(const TCompassRec &rec) {
  SubCompass = rec;
  SubCompassNotifyList.NotifyAll();
  if (SubCompassAttitudeIsGlobal) AttitudeFromCompass(rec);
  SubCompassCountdown = kEnvCountdown;
  if (TurnsReference == -1 && rec.Heading != 0) TurnsReference = rec.Heading;
}

void TConGlobals::SetAttSensorShipCompass(const TCompassRec &rec) {
  AttSensorShipCompass = rec;
  if (!JobInUse() || NavJob->ShipHeadingSource() <= 1) SetShipCompass(rec);
}

void TConGlobals::SetShipAHRSCompass(const TCompassRec &rec) {
  ShipAHRSCompass = rec;
  if (JobInUse() && NavJob->ShipHeadingSource() == 0) SetShipCompass(rec);
}

void TConGlobals::SetGPSHeadingCompass(const TCompassRec &rec) {
  GPSHeadingCompass = rec;
  if (JobInUse() && (NavJob->ShipHeadingSource() == 2 || NavJob->ShipHeadingSource() == 3)) SetShipCompass(rec);
}

void TConGlobals::SetSubAHRSCompass(const TCompassRec &rec) {
  SubAHRSCompass = rec;
  SubAHRSCompassNotifyList.NotifyAll();
  if (JobInUse() && NavJob->VehicleHeadingSource() == 3) SetSubCompass(rec);
}

void TConGlobals::SetVehicleCompass(const TCompassRec &rec) {
  VehicleCompass = rec;
  VehicleCompassNotifyList.NotifyAll();
  if (JobInUse() && NavJob->VehicleHeadingSource() == 1) SetSubCompass(rec);
}

void TConGlobals::SetINSCompass(const TCompassRec &rec) {
  INSCompass = rec;
  INSCompassNotifyList.NotifyAll();
  if (JobInUse() && NavJob->VehicleHeadingSource() == 5) SetSubCompass(rec);
}

void TConGlobals::SetAuxVehicleCompass(const TCompassRec &rec) {
  AuxVehicleCompass = rec;
  AuxVehicleCompassNotifyList.NotifyAll();
}

void TConGlobals::SetTurns(int32_t value) {
  if (value == Turns) return;
  Turns = value;
  TurnsNotifyList.NotifyAll();
}

// ---------------------------------------------------------------------------
// GPS

void TConGlobals::ProcessGPSString(const std::string &line) {
  if (!GPSProcessor) return;
  TGPSFixRec fix = GPSData;
  if (!GPSProcessor->ProcessSentence(line, fix)) return;
  LastGPSString = line;
  GPSData = fix;
  // A category without a chosen sentence takes the first that delivers it.
  if (LatLonMsg == 0) LatLonMsg = fix.PositionSource;
  if (CogSogMsg == 0) CogSogMsg = fix.CourseSpeedSource;
  if (HeadingMsg == 0) HeadingMsg = fix.HeadingSource;

  const uint8_t p = fix.Present;
  if (LatLonMsg == fix.PositionSource && (p & TGPSFixRec::gpLatitude) && (p & TGPSFixRec::gpLongitude)) {
    TLLRec pos = fix.Position;
    if (ApplyDatumChange && TransformDatum) {
      TLLRec shifted;
      TransformDatum(shifted, UserDatum, pos);
      pos = shifted;
    }
    GPSPosition = pos;
    GPSPositionValid = true;
    GPSPositionCountdown = kGPSCountdown;
  }
  if (CogSogMsg == fix.CourseSpeedSource) {
    if (p & TGPSFixRec::gpCourse) {
      GPSCourse = fix.Course;
      GPSCourseValid = true;
      GPSCourseCountdown = kGPSCountdown;
    }
    if (p & TGPSFixRec::gpSpeed) {
      GPSSpeed = fix.Speed;
      GPSSpeedValid = true;
      GPSSpeedCountdown = kGPSCountdown;
    }
  }
  auto takeHeading = [&] {
    GPSHeading = fix.Heading;
    GPSHeadingValid = true;
    GPSHeadingCountdown = kGPSCountdown;
  };
  if (HeadingMsg == fix.HeadingSource && (p & TGPSFixRec::gpHeading)) takeHeading();
  if (!ReplaySettings && SetTimeMsg == fix.TimeSource && (p & TGPSFixRec::gpTime)) SetSystemClock(fix.Time);
  if (HeadingMsg == fix.HeadingSource && (p & TGPSFixRec::gpAttitude)) {
    SetGPSHeadingCompass(fix.HeadingCompass);
    takeHeading();
  }
  GPSNotifyList.NotifyAll();
}

void TConGlobals::SetSystemClock(TDateTime utc) {
  // One request at a time: sentences arrive every second and the service
  // needs longer than that to answer a refusal.
  if (clockRequestPending_) return;
  clockRequestPending_ = true;
  TSystemClockSetter &setter = clockSetter_ ? *clockSetter_ : DefaultSystemClockSetter();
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
template <typename T> void SetGPSSetting(T &member, T value, TNotifyList &list) {
  if (member == value) return;
  member = value;
  list.NotifyAll();
}
} // namespace

void TConGlobals::SetLatLonMsg(uint8_t value) { SetGPSSetting(LatLonMsg, value, GPSSettingsNotifyList); }
void TConGlobals::SetCogSogMsg(uint8_t value) { SetGPSSetting(CogSogMsg, value, GPSSettingsNotifyList); }
void TConGlobals::SetHeadingMsg(uint8_t value) { SetGPSSetting(HeadingMsg, value, GPSSettingsNotifyList); }
void TConGlobals::SetSetTimeMsg(uint8_t value) { SetGPSSetting(SetTimeMsg, value, GPSSettingsNotifyList); }
void TConGlobals::SetLLtoEN(bool value) { SetGPSSetting(LLtoEN, value, GPSSettingsNotifyList); }
void TConGlobals::SetEllipsoid(uint8_t value) { SetGPSSetting(Ellipsoid, value, GPSSettingsNotifyList); }
void TConGlobals::SetIsUTM(bool value) { SetGPSSetting(IsUTM, value, GPSSettingsNotifyList); }
void TConGlobals::SetVertDatum(uint8_t value) { SetGPSSetting(VertDatum, value, GPSSettingsNotifyList); }

void TConGlobals::ShowGPSSetup() {
  {
    // Centred on the window the operator works in.
    TfrmGPSSetup dialog(this, QApplication::activeWindow());
    dialog.exec();
  }
  SaveGPSSettings();
}

// ---------------------------------------------------------------------------
// Live records

void TConGlobals::SetPipetrackerData(const TPipetrackerRec &value) {
  PipetrackerData = value;
  PipetrackerNotifyList.NotifyAll();
}

void TConGlobals::SetPrimaryAIMData(const TAIMRec &value) {
  PrimaryAIMData = value;
  PrimaryAIMNotifyList.NotifyAll();
}

void TConGlobals::SetSecondaryAIMData(const TAIMRec &value) {
  SecondaryAIMData = value;
  SecondaryAIMNotifyList.NotifyAll();
}

void TConGlobals::SetNavUnits(const TKor100ID_Set &value) {
  NavUnits = value;
  NavUnitsNotifyList.NotifyAll();
}

void TConGlobals::SetBeaconMask(uint8_t value) {
  BeaconMask = value;
  BeaconMaskNotifyList.NotifyAll();
}

void TConGlobals::SetKorNavOptionFlag(uint8_t value) {
  KorNavOptionFlag = value;
  KorNavOptionNotifyList.NotifyAll();
}

void TConGlobals::SetTalmiraInterPingPeriod(uint8_t value) {
  TalmiraInterPingPeriod = value;
  TalmiraInterPingNotifyList.NotifyAll();
}

void TConGlobals::SetTalmiraSelection(const TTalmiraSelection &value) {
  TalmiraSelection = value;
  TalmiraSelectionNotifyList.NotifyAll();
}

void TConGlobals::SetHeadAliveSeen() {
  HeadAliveSeen = true;
  HeadAliveNotifyList.NotifyAll();
}

void TConGlobals::SetHeadCfgDialogOpen(bool value) {
  HeadCfgDialogOpen = value;
  HeadCfgDialogNotifyList.NotifyAll();
}

void TConGlobals::SetSnapshotPath(const std::string &value) {
  SnapshotPath = value;
  SnapshotPathNotifyList.NotifyAll();
}

void TConGlobals::SetSnapshotBaseName(const std::string &value) {
  SnapshotBaseName = value;
  SnapshotBaseNameNotifyList.NotifyAll();
}

void TConGlobals::SetAutoSnapMode(uint8_t value) {
  AutoSnapMode = value;
  AutoSnapModeNotifyList.NotifyAll();
}

void TConGlobals::SetMarker(const TMarkerRec &value) {
  Marker = value;
  MarkerNotifyList.NotifyAll();
}

void TConGlobals::SetNavTarget(const TNavTargetRec &value) {
  NavTarget = value;
  NavTargetValid = true;
  NavTargetNotifyList.NotifyAll();
  NavTargetCountdown = kEnvCountdown;
}

void TConGlobals::SetBeacons(const TNavBeacons &value) {
  Beacons = value;
  BeaconsNotifyList.NotifyAll();
  BeaconsCountdown = kLongCountdown;
}

void TConGlobals::SetAuxData(const TAuxDataRec &value) {
  AuxData = value;
  AuxDataNotifyList.NotifyAll();
  if (SerialAuxIsRemoteEvent) SetAuxEventString(AuxData.Text);
}

void TConGlobals::SetAuxEventString(const std::string &value) {
  AuxEventString = value;
  AuxEventNotifyList.NotifyAll();
}

// ---------------------------------------------------------------------------
// Sonar plots

void TConGlobals::SetPlotPosition(const TLLRec &position, int index) {
  if (!PlotIndexOk(index)) return;
  SonarPlots[index].Position = position;
  SonarPlotNotifyList.NotifyAll();
}

void TConGlobals::SetPlotOffset(int32_t x, int32_t y, int index) {
  if (!PlotIndexOk(index)) return;
  SonarPlots[index].OffsetX = x;
  SonarPlots[index].OffsetY = y;
  SonarPlotNotifyList.NotifyAll();
}

void TConGlobals::SetPlotHeadingSource(bool fromCompass, int index) {
  if (!PlotIndexOk(index)) return;
  SonarPlots[index].HeadingFromCompass = fromCompass;
  SonarPlotNotifyList.NotifyAll();
}

void TConGlobals::SetPlotRange(int32_t range, int index) {
  if (!PlotIndexOk(index)) return;
  SonarPlots[index].Range = range;
  SonarPlotNotifyList.NotifyAll();
}

void TConGlobals::SetPlotUnits(uint8_t units, int index) {
  if (!PlotIndexOk(index)) return;
  SonarPlots[index].Units = units;
  SonarPlotNotifyList.NotifyAll();
}

void TConGlobals::SetPlotSector(int index, double limit1, double limit2) {
  if (!PlotIndexOk(index)) return;
  SonarPlots[index].Sector1 = limit1;
  SonarPlots[index].Sector2 = limit2;
  SonarPlotNotifyList.NotifyAll();
}

void TConGlobals::SetPlotHeading(int index, double heading) {
  if (!PlotIndexOk(index) || SonarPlots[index].Heading == heading) return;
  SonarPlots[index].Heading = heading;
  SonarPlotNotifyList.NotifyAll();
}

std::string TConGlobals::SonarPlotTableBytes() const {
  std::string out(kSonarPlotTableSize, '\0');
  auto *p = reinterpret_cast<uint8_t *>(out.data());
  for (int i = 0; i < kSonarPlotCount; ++i)
    SonarPlots[i].Store(MutableByteSpan(p + i * TSonarPlotRec::kSize, TSonarPlotRec::kSize));
  return out;
}

void TConGlobals::SetSonarPlotTableBytes(ByteSpan data) {
  for (int i = 0; i < kSonarPlotCount; ++i) {
    const size_t at = size_t(i) * TSonarPlotRec::kSize;
    if (at + TSonarPlotRec::kSize <= data.size())
      SonarPlots[i].Load(data.subspan(at, TSonarPlotRec::kSize));
    else
      SonarPlots[i] = TSonarPlotRec();
  }
}

// ---------------------------------------------------------------------------
// Sidebar

std::string TConGlobals::GetTextBox(int n) const { return n >= 1 && n <= 8 ? TextBoxes[n - 1] : std::string(); }

void TConGlobals::SetTextBox(int n, const std::string &text) {
  if (n < 1 || n > 8 || TextBoxes[n - 1] == text) return;
  TextBoxes[n - 1] = text;
  TextBoxNotifyList.NotifyAll();
  SaveTextBox(n);
}

std::string TConGlobals::GetIconFileName(int n) const { return n >= 0 && n <= 2 ? IconFileNames[n] : std::string(); }

int32_t TConGlobals::GetIconIndex(int n) const { return n >= 0 && n <= 2 ? IconIndexes[n] : 0; }

void TConGlobals::SetIconFileName(int n, const std::string &name) {
  if (n < 0 || n > 2 || IconFileNames[n] == name) return;
  IconFileNames[n] = name;
  IconNotifyList.NotifyAll();
  SaveIcon(n);
}

void TConGlobals::SetIconIndex(int n, int32_t index) {
  if (n < 0 || n > 2 || IconIndexes[n] == index) return;
  IconIndexes[n] = index;
  IconNotifyList.NotifyAll();
  SaveIcon(n);
}

int32_t TConGlobals::GetSerInput(int n) const { return n >= 0 && n <= 7 ? SerInputs[n] : 0; }

void TConGlobals::SetSerInput(int n, int32_t value) {
  if (n < 0 || n > 7 || SerInputs[n] == value) return;
  SerInputs[n] = value;
  SaveSerInput(n);
}
