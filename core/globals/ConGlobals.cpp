// The global-state node: the node itself, the environment values, the
// global-value message, the tick and the current-instance registration.
// The navigation and sensor state is in ConGlobalsNav.cpp, the settings in
// ConGlobalsSettings.cpp.

#include "core/globals/ConGlobals.h"

#include "core/base/Arith.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/SystemGlobalsSetup.h"
#include "platform/Trace.h"

#include <QCoreApplication>
#include <QWidget>
#include <cmath>
#include <numbers>


namespace {

double Clamp(double v, double lo, double hi) {
  if (std::isnan(v)) return lo;
  return EnsureRange(v, lo, hi);
}

// Applies a received value without sending it on.
class ReceivingScope {
public:
  explicit ReceivingScope(bool &flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~ReceivingScope() { flag_ = old_; }
  ReceivingScope(const ReceivingScope &) = delete;
  ReceivingScope &operator=(const ReceivingScope &) = delete;

private:
  bool &flag_;
  bool old_;
};

} // namespace

TConGlobals::TConGlobals(QObject *owner) : TConNode(owner), globalMsg_(kGlobalMsgLen) {
  RegisterConGlobals(this);
  globalMsg_.SetSrc(nodes::Globals);
  globalMsg_.SetDest(0);
  globalMsg_.SetType(mtGlobal);
  globalMsg_.SetSeq(0x80);
  globalMsg_.SetNode(0);
  CalcGravity();
  SetKey("System");
}

TConGlobals::~TConGlobals() {
  SetActive(false);
  if (settingsPopup_) delete settingsPopup_.data();
  UnregisterConGlobals(this);
}

// ---------------------------------------------------------------------------
// Node overrides

void TConGlobals::SetActive(bool value) {
  if (value && !Active()) {
    settingsLoaded_ = LoadSettings();
    SetEnabled(settingsLoaded_);
  }
  TConNode::SetActive(value);
}

void TConGlobals::Tick() {
  TConNode::Tick();

  // Barometer: the measured value lapses with its last raw reading.
  if (BarometerCountdown > 0) {
    --BarometerCountdown;
    if (BarometerCountdown == 0) {
      BarometerValid = false;
      BarometerRaw = 0;
    }
  }
  if (BarometerRaw == 0) BarometerMissingNotifyList.NotifyAll();

  // Timed values, in this order; the depths and ranges fall to 0 at expiry,
  // the CTD values and the attitude keep their last value.
  auto expire = [](int &countdown, auto onExpiry) {
    if (countdown <= 0) return;
    if (--countdown == 0) onExpiry();
  };
  auto expireZero = [&](int &countdown, bool &valid, double &value, TNotifyList &list) {
    expire(countdown, [&] {
      valid = false;
      value = 0;
      list.NotifyAll();
    });
  };
  auto expireKeep = [&](int &countdown, bool &valid, TNotifyList &list) {
    expire(countdown, [&] {
      valid = false;
      list.NotifyAll();
    });
  };
  expireZero(AltitudeCountdown, AltitudeValid, Altitude, AltitudeNotifyList);
  expireZero(ProfilerRangeCountdown, ProfilerRangeValid, ProfilerRange, ProfilerRangeNotifyList);
  expireZero(DQDepthCountdown, DQDepthValid, DQDepth, DQDepthNotifyList);
  expireZero(ExtDepthCountdown, ExtDepthValid, ExtDepth, ExtDepthNotifyList);
  expireZero(INSDepthCountdown, INSDepthValid, INSDepth, INSDepthNotifyList);
  expireKeep(AttitudeCountdown, AttitudeValid, AttitudeNotifyList);
  expireKeep(ConductivityCountdown, ConductivityValid, ConductivityNotifyList);
  expireKeep(SalinityCountdown, SalinityValid, SalinityNotifyList);
  expireKeep(TemperatureCountdown, TemperatureValid, TemperatureNotifyList);
  expireKeep(LocalVOSCountdown, LocalVOSValid, LocalVOSNotifyList);
  expireKeep(LocalDensityCountdown, LocalDensityValid, LocalDensityNotifyList);
  expireKeep(MeanDensityCountdown, MeanDensityValid, MeanDensityNotifyList);
  expire(ShipCompassCountdown, [&] {
    ShipCompass.Flags = 0;
    ShipCompassNotifyList.NotifyAll();
  });
  expire(SubCompassCountdown, [&] {
    SubCompass.Flags = 0;
    SubCompassNotifyList.NotifyAll();
  });
  expireKeep(NavTargetCountdown, NavTargetValid, NavTargetNotifyList);
  expire(BeaconsCountdown, [&] {
    for (TNavBeaconRec &b : Beacons) b.Updated = false;
    BeaconsNotifyList.NotifyAll();
  });

  // GPS: a value stays valid while its countdown runs and one tick more.
  auto gps = [](int &countdown, bool &valid) {
    if (countdown > 0)
      --countdown;
    else
      valid = false;
  };
  gps(GPSPositionCountdown, GPSPositionValid);
  gps(GPSCourseCountdown, GPSCourseValid);
  gps(GPSSpeedCountdown, GPSSpeedValid);
  gps(GPSHeadingCountdown, GPSHeadingValid);
  if (!GPSPositionValid || !GPSCourseValid || !GPSSpeedValid || !GPSHeadingValid) GPSInvalidNotifyList.NotifyAll();
}

void TConGlobals::ConNodeListChanged(TNodes nd) {
  if (IsMaster()) {
    static constexpr uint8_t order[] = {
        gsLatitude, gsVOS,     gsDensity,       gsManualBarometer, gsCorrectedBarometer, gsMeasuredBarometer,
        gsAltitude, gsDQDepth, gsProfilerRange, gsExtDepth,        gsINSDepth,           gsINSMode};
    for (uint8_t sub : order) BroadcastGlobal(sub, false);
  }
  TConNode::ConNodeListChanged(nd);
}

void TConGlobals::Write(const TConMsg &msg) {
  if (msg.Type() == mtGlobal && msg.Size() > 15) {
    const uint8_t sub = msg[15];
    const bool whole = msg.Size() >= kGlobalMsgLen;
    const double v = whole ? GetLE<double>(msg.Bytes(), 16) : 0;
    ReceivingScope receiving(applyingReceived_);
    switch (sub) {
    case gsVOS:
      if (whole) SetVOS(v);
      break;
    case gsLatitude:
      if (whole) SetLatitude(v);
      break;
    case gsDensity:
      if (whole) SetDensity(v);
      break;
    case gsManualBarometer:
      if (whole) SetManualBarometer(v);
      break;
    case gsMeasuredBarometer:
      if (whole) SetMeasuredBarometer(v);
      break;
    case gsAltitude:
      if (whole) SetAltitude(v);
      break;
    case gsDQDepth:
      if (whole) SetDQDepth(v);
      break;
    case gsProfilerRange:
      if (whole) SetProfilerRange(v);
      break;
    case gsExtDepth:
      if (whole) SetExtDepth(v);
      break;
    case gsINSDepth:
      if (whole) SetINSDepth(v);
      break;
    case gsINSMode:
      if (msg.Size() > 16) SetINSMode(TUSBLMode(msg[16]));
      break;
    default: // the corrected barometer, the CTD values and unknown sub-types
      break;
    }
  } else if (msg.Type() == mtAuxData && msg.Size() >= 17) {
    const uint16_t len = GetLE<uint16_t>(msg.Bytes(), 15);
    if (len == 0) {
      LastAuxString.clear();
    } else if (size_t(17) + len <= msg.Size()) {
      LastAuxString = std::string(AsText(msg.Bytes().subspan(17, len)));
      if (AuxProcessor) AuxProcessor->ProcessAuxMessage(msg.Body(), msg.Stamp());
      if (CompassProcessor) CompassProcessor->ProcessString(LastAuxString, true, msg.Stamp());
      AuxStringNotifyList.NotifyAll();
      if (Connection()) Connection()->LogMsg(msg);
    } else {
      DebugLog("TConGlobals: aux string longer than its message");
    }
  }
  TConNode::Write(msg);
}

// ---------------------------------------------------------------------------
// The global-value message

void TConGlobals::BroadcastGlobal(uint8_t subType, bool log) {
  TBasicConExchange *x = Connection();
  if (!x || subType > kLastGlobalSubType) return;
  globalMsg_[15] = subType;
  double v = 0;
  switch (subType) {
  case gsVOS:
    v = VOS;
    break;
  case gsLatitude:
    v = Latitude;
    break;
  case gsDensity:
    v = Density;
    break;
  case gsManualBarometer:
    v = ManualBarometer;
    break;
  case gsMeasuredBarometer:
    v = MeasuredBarometer;
    break;
  case gsCorrectedBarometer:
    v = CorrectedBarometer;
    break;
  case gsAltitude:
    v = Altitude;
    break;
  case gsDQDepth:
    v = DQDepth;
    break;
  case gsConductivity:
    v = Conductivity;
    break;
  case gsSalinity:
    v = Salinity;
    break;
  case gsTemperature:
    v = Temperature;
    break;
  case gsLocalVOS:
    v = LocalVOS;
    break;
  case gsLocalDensity:
    v = LocalDensity;
    break;
  case gsMeanDensity:
    v = MeanDensity;
    break;
  case gsProfilerRange:
    v = ProfilerRange;
    break;
  case gsExtDepth:
    v = ExtDepth;
    break;
  case gsINSDepth:
    v = INSDepth;
    break;
  default:
    break;
  }
  if (subType == gsINSMode)
    globalMsg_[16] = uint8_t(INSMode); // bytes 17..23 keep what they held
  else
    StoreLE(globalMsg_.MutableBytes(), 16, v);
  StampMsg(globalMsg_);
  if (log) x->LogMsg(globalMsg_);
  if (applyingReceived_) return;
  // Send a copy: a receiver may call back into a setter, which rebuilds the
  // buffer while the exchange is still delivering this one.
  const TConMsg msg = globalMsg_;
  x->Send(this, nodes::Globals, msg, false);
}

// ---------------------------------------------------------------------------
// Environment

void TConGlobals::SetVOS(double value) {
  VOS = Clamp(value, 1000, 2000);
  VOSNotifyList.NotifyAll();
  BroadcastGlobal(gsVOS, true);
}

void TConGlobals::SetLatitude(double value) {
  Latitude = Clamp(value, -90, 90);
  LatitudeNotifyList.NotifyAll();
  RecomputeGravity();
  BroadcastGlobal(gsLatitude, true);
}

void TConGlobals::SetDensity(double value) {
  Density = Clamp(value, 0.9, 1.15);
  DensityNotifyList.NotifyAll();
  BroadcastGlobal(gsDensity, true);
}

void TConGlobals::SetManualBarometer(double value) {
  ManualBarometer = Clamp(value, 900, 1100);
  ManualBarometerNotifyList.NotifyAll();
  BroadcastGlobal(gsManualBarometer, true);
}

void TConGlobals::SetBarometer(double value) {
  BarometerValid = true;
  BarometerCountdown = kLongCountdown;
  SetMeasuredBarometer(value);
}

void TConGlobals::SetMeasuredBarometer(double value) {
  MeasuredBarometer = Clamp(value, 900, 1100);
  UpdateCorrectedBarometer();
  MeasuredBarometerNotifyList.NotifyAll();
  BroadcastGlobal(gsMeasuredBarometer, true);
}

void TConGlobals::UpdateCorrectedBarometer() {
  CorrectedBarometer = Clamp(MeasuredBarometer + BaroOffset + BaroHeight * 0.118, 900, 1100);
  CorrectedBarometerNotifyList.NotifyAll();
  BroadcastGlobal(gsCorrectedBarometer, true);
}

void TConGlobals::ProcessBarometerAdc(uint32_t raw) {
  if (raw < 10) return;
  const double r = double(raw) * 300.0 / 4096.0 + 800.0;
  // The filter starts from the first reading.
  if (BarometerRaw == 0) MeasuredBarometer = r;
  // A jump of 10 mbar or more is not filtered in.
  if (std::fabs(r - BarometerRaw) < 10) {
    BarometerCountdown = kLongCountdown;
    const double m = MeasuredBarometer;
    const double filtered = m + (r - m) * 0.1;
    if (filtered > 900) {
      BarometerValid = true;
      SetMeasuredBarometer(Clamp(filtered, 900, 1100));
    }
  }
  BarometerRaw = r;
}

void TConGlobals::SetBaroHeight(double value) {
  BaroHeight = Clamp(value, -1000, 1000);
  UpdateCorrectedBarometer();
  BaroHeightNotifyList.NotifyAll();
}

void TConGlobals::SetBaroOffset(double value) {
  BaroOffset = Clamp(value, -100, 100);
  UpdateCorrectedBarometer();
  BaroOffsetNotifyList.NotifyAll();
}

void TConGlobals::SetTimed(double &value, bool &valid, int &countdown, int ticks, double v, double lo, double hi,
                           TNotifyList &list, uint8_t subType) {
  value = Clamp(v, lo, hi);
  valid = true;
  countdown = ticks;
  list.NotifyAll();
  BroadcastGlobal(subType, false);
}

void TConGlobals::SetAltitude(double value) {
  SetTimed(Altitude, AltitudeValid, AltitudeCountdown, kEnvCountdown, value, 0, 10000, AltitudeNotifyList, gsAltitude);
}

void TConGlobals::SetProfilerRange(double value) {
  SetTimed(ProfilerRange, ProfilerRangeValid, ProfilerRangeCountdown, kLongCountdown, value, 0, 80,
           ProfilerRangeNotifyList, gsProfilerRange);
}

void TConGlobals::SetDQDepth(double value) {
  SetTimed(DQDepth, DQDepthValid, DQDepthCountdown, kEnvCountdown, value, 0, 6800, DQDepthNotifyList, gsDQDepth);
}

void TConGlobals::SetExtDepth(double value) {
  SetTimed(ExtDepth, ExtDepthValid, ExtDepthCountdown, kEnvCountdown, value, 0, 6800, ExtDepthNotifyList, gsExtDepth);
}

void TConGlobals::SetINSDepth(double value) {
  SetTimed(INSDepth, INSDepthValid, INSDepthCountdown, kEnvCountdown, value, -6800, 6800, INSDepthNotifyList,
           gsINSDepth);
}

void TConGlobals::SetConductivity(double value) {
  SetTimed(Conductivity, ConductivityValid, ConductivityCountdown, kEnvCountdown, value, 0, 100, ConductivityNotifyList,
           gsConductivity);
}

void TConGlobals::SetSalinity(double value) {
  SetTimed(Salinity, SalinityValid, SalinityCountdown, kEnvCountdown, value, 0, 100, SalinityNotifyList, gsSalinity);
}

void TConGlobals::SetTemperature(double value) {
  SetTimed(Temperature, TemperatureValid, TemperatureCountdown, kEnvCountdown, value, -10, 65, TemperatureNotifyList,
           gsTemperature);
}

void TConGlobals::SetLocalVOS(double value) {
  SetTimed(LocalVOS, LocalVOSValid, LocalVOSCountdown, kEnvCountdown, value, 1400, 1600, LocalVOSNotifyList,
           gsLocalVOS);
}

void TConGlobals::SetLocalDensity(double value) {
  SetTimed(LocalDensity, LocalDensityValid, LocalDensityCountdown, kEnvCountdown, value, 0.9, 1.15,
           LocalDensityNotifyList, gsLocalDensity);
}

void TConGlobals::SetMeanDensity(double value) {
  SetTimed(MeanDensity, MeanDensityValid, MeanDensityCountdown, kEnvCountdown, value, 0.9, 1.15, MeanDensityNotifyList,
           gsMeanDensity);
}

void TConGlobals::SetINSMode(TUSBLMode value) {
  INSMode = value;
  INSModeNotifyList.NotifyAll();
  BroadcastGlobal(gsINSMode, false);
}

void TConGlobals::SetRollOffset(double value) {
  RollOffset = Clamp(value, -180, 180);
  RollOffsetNotifyList.NotifyAll();
}

void TConGlobals::SetApplyUnescoDepth(bool value) {
  ApplyUnescoDepth = value;
  RecomputeGravity();
}

void TConGlobals::SetServiceMode(bool value) {
  ServiceMode = value;
  ServiceModeNotifyList.NotifyAll();
}

void TConGlobals::SetLinksActive(bool value) {
  LinksActive = value;
  LinksActiveNotifyList.NotifyAll();
}

void TConGlobals::RecomputeGravity() {
  if (ApplyUnescoDepth)
    CalcUnescoGravity();
  else
    CalcGravity();
}

void TConGlobals::CalcGravity() {
  const double phi = Latitude * std::numbers::pi / 180.0;
  const double s1 = std::sin(phi), s2 = std::sin(2 * phi);
  Gravity = 9.7803184 * (1 + 0.0053024 * s1 * s1 - 0.0000059 * s2 * s2);
  GravityNotifyList.NotifyAll();
}

void TConGlobals::CalcUnescoGravity() {
  // The published UNESCO (1983) form: the second term goes with sin^4.
  const double phi = Latitude * std::numbers::pi / 180.0;
  const double x = std::sin(phi) * std::sin(phi);
  Gravity = 9.780318 * (1 + (0.0052788 + 0.0000236 * x) * x);
  GravityNotifyList.NotifyAll();
}

namespace {
double PsiToBar(double psi, double manualBarometer) { return (psi - manualBarometer * 0.0145037681) / 14.5037681; }
} // namespace

double TConGlobals::PressureToDepth(double psi) const {
  const double bar = PsiToBar(psi, ManualBarometer);
  return bar / Density * 10.19734607 * (9.80665 / Gravity);
}

void TConGlobals::UpdateGravityForPressure(double psi) {
  const double bar = PsiToBar(psi, ManualBarometer);
  PressureGravity = (bar * 10) * 1.113e-6 + Gravity;
}

// ---------------------------------------------------------------------------
// Settings popup and clock

bool TConGlobals::IsSettingsPopupVisible() const { return settingsPopup_ && settingsPopup_->isVisible(); }

void TConGlobals::ShowSettingsPopup(bool show) {
  if (show) {
    if (!settingsPopup_ && mainWindow_) {
      QPointer<TfrmSystemGlobalsSetup> form;
      settingsPopup_ = TfrmPopup::ShowPopup(this, mainWindow_, &SettingsPopupPos, form);
    }
  } else if (settingsPopup_) {
    settingsPopup_->Release();
  }
}

void TConGlobals::ToggleSettingsPopup(QWidget *mainWindow) {
  mainWindow_ = mainWindow;
  ShowSettingsPopup(!IsSettingsPopupVisible());
}

void TConGlobals::ClockChanged() {
  if (TimeNow()) TimeNow()->Resync();
}

void TConGlobals::EventLog(const std::string &line) {
  if (OnEventLog)
    OnEventLog(line);
  else
    platform::Trace(line);
}

// ---------------------------------------------------------------------------
// The current instance

namespace {
TConGlobals *currentGlobals = nullptr;
TConGlobals *defaultGlobals = nullptr;
bool creatingDefault = false;
bool programEnded = false;
} // namespace

const TCurrentGlobals CurrentGlobals;

TConGlobals *TCurrentGlobals::Get() const {
  if (!currentGlobals && !programEnded) DefaultConGlobals();
  return currentGlobals;
}

TConGlobals *DefaultConGlobals() {
  if (!defaultGlobals && !programEnded && !creatingDefault) {
    creatingDefault = true;
    defaultGlobals = new TConGlobals(nullptr);
    defaultGlobals->setObjectName("DefaultGlobals");
    creatingDefault = false;
    if (QCoreApplication::instance()) qAddPostRoutine(FreeDefaultGlobals);
  }
  return defaultGlobals;
}

TScopedCurrentGlobals::TScopedCurrentGlobals(TConGlobals *g) : previous_(CurrentGlobals.Get()) {
  currentGlobals = g;
}

TScopedCurrentGlobals::~TScopedCurrentGlobals() { currentGlobals = previous_ ? previous_.data() : defaultGlobals; }

void RegisterConGlobals(TConGlobals *g) {
  if (!g) return;
  // While nothing is current the default instance stands in (it is created
  // on first need, possibly after the data module's instance).
  if (!currentGlobals || currentGlobals == defaultGlobals) currentGlobals = g;
}

void UnregisterConGlobals(TConGlobals *g) {
  if (g == defaultGlobals) {
    defaultGlobals = nullptr;
    if (currentGlobals == g) currentGlobals = nullptr;
    return;
  }
  if (currentGlobals == g) currentGlobals = defaultGlobals;
}

void FreeDefaultGlobals() {
  programEnded = true;
  if (currentGlobals == defaultGlobals) currentGlobals = nullptr;
  delete defaultGlobals; // clears defaultGlobals through UnregisterConGlobals
  defaultGlobals = nullptr;
}
