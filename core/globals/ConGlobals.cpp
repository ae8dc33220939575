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

// Comparisons with NaN are false, so a range check alone could let it through; here it becomes the
// lower limit, and SetVOS(NaN) stores 1000.
double Clamp(double v, double lo, double hi) {
  if (std::isnan(v)) return lo;
  return EnsureRange(v, lo, hi);
}

// Applies a received value without sending it on.
class ReceivingScope {
public:
  explicit ReceivingScope(bool &flag) : flag_(flag), old_(flag) { flag_ = true; }
  // Puts back the earlier value instead of false, so a Write nested inside another does not end
  // the outer one's suppression.
  ~ReceivingScope() { flag_ = old_; }
  ReceivingScope(const ReceivingScope &) = delete;
  ReceivingScope &operator=(const ReceivingScope &) = delete;

private:
  bool &flag_;
  bool old_;
};

} // namespace

TConGlobals::TConGlobals(QObject *owner) : TConNode(owner), globalMsg_(kGlobalMsgLen) {
  // Registering makes this the current instance if there is none yet or only the default stands
  // in. The message header is then filled once; BroadcastGlobal later changes only the sub-type,
  // the value and the stamp. CalcGravity makes gravity_ agree with the initial latitude.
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
  // Deactivation and the popup's deletion come before unregistering, so whatever they call still
  // finds this instance registered.
  SetActive(false);
  if (settingsPopup_) delete settingsPopup_.data();
  UnregisterConGlobals(this);
}

// ---------------------------------------------------------------------------
// Node overrides

void TConGlobals::SetActive(bool value) {
  if (value && !Active()) {
    // Settings are read only on the change from inactive to active, before the base class
    // activates the node. If loading fails, the node is still activated but disabled.
    settingsLoaded_ = LoadSettings();
    SetEnabled(settingsLoaded_);
  }
  TConNode::SetActive(value);
}

void TConGlobals::Tick() {
  TConNode::Tick();

  // Barometer: the measured value lapses with its last raw reading.
  if (measuredBarometer_.Tick()) barometerRaw_ = 0;
  if (barometerRaw_ == 0) BarometerMissingNotifyList.NotifyAll();

  // Timed values, in this order; the depths and ranges fall to 0 at expiry,
  // the CTD values and the attitude keep their last value.
  auto expireZero = [](TTimedValue<double> &v) {
    if (!v.Tick()) return;
    v.Store(0);
    v.List.NotifyAll();
  };
  auto expireKeep = [](auto &v) {
    if (v.Tick()) v.List.NotifyAll();
  };
  for (TTimedValue<double> *v : {&altitude_, &profilerRange_, &dqDepth_, &extDepth_, &insDepth_}) expireZero(*v);
  expireKeep(attitude_);
  for (TTimedValue<double> *v : {&conductivity_, &salinity_, &temperature_, &localVOS_, &localDensity_, &meanDensity_})
    expireKeep(*v);
  // The compasses lose their present bits, the beacons their updated flags.
  for (TTimedValue<TCompassRec> *c : {&shipCompass_, &subCompass_}) {
    if (!c->Tick()) continue;
    // Only the flags are cleared; the rest of the record keeps its last reading, so users must
    // check the flags before using it.
    TCompassRec rec = c->Value();
    rec.Flags = 0;
    c->Store(rec);
    c->List.NotifyAll();
  }
  expireKeep(navTarget_);
  if (beacons_.Tick()) {
    TNavBeacons beacons = beacons_.Value();
    for (TNavBeaconRec &b : beacons) b.Updated = false;
    beacons_.Store(beacons);
    beacons_.List.NotifyAll();
  }

  // GPS: a value stays valid while its countdown runs and one tick more.
  gpsPosition_.TickLingering();
  gpsCourse_.TickLingering();
  gpsSpeed_.TickLingering();
  gpsHeading_.TickLingering();
  // One invalid value of the four is enough, and the notification repeats on every tick until all
  // are valid.
  if (!gpsPosition_.Valid() || !gpsCourse_.Valid() || !gpsSpeed_.Valid() || !gpsHeading_.Valid())
    GPSInvalidNotifyList.NotifyAll();
}

void TConGlobals::ConNodeListChanged(TNodes nd) {
  if (IsMaster()) {
    // Whenever the node list changes, the master sends its state again so that a new node gets it.
    // Nothing is logged, because no value has changed. The conductivity, salinity, temperature and
    // local or mean values are left out; Write does not take them over either.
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
    // The value takes eight bytes from offset 16, so a shorter message is ignored, except for the
    // INS mode, which needs only the byte at 16.
    const bool whole = msg.Size() >= kGlobalMsgLen;
    const double v = whole ? GetLE<double>(msg.Bytes(), 16) : 0;
    // The setters below end in BroadcastGlobal, which with this flag set may log but does not
    // send. Without it, nodes would answer each other's values endlessly.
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
      // Leaves validity and countdown alone, unlike SetBarometer. The corrected value is computed
      // again here from the local offset and height, which is why its own sub-type is ignored
      // below.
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
      // An empty string clears the stored one without calling the processors or the notify list.
      lastAuxString_.clear();
    } else if (size_t(17) + len <= msg.Size()) {
      // The test above counts the 17 bytes before the text: a length of 20 needs a message of at
      // least 37 bytes. The string is stored first so that listeners can read it.
      lastAuxString_ = std::string(AsText(msg.Bytes().subspan(17, len)));
      if (AuxProcessor) AuxProcessor->ProcessAuxMessage(msg.Body(), msg.Stamp());
      if (CompassProcessor) CompassProcessor->ProcessString(lastAuxString_, true, msg.Stamp());
      AuxStringNotifyList.NotifyAll();
      if (Connection()) Connection()->LogMsg(msg);
    } else {
      DebugLog("TConGlobals: aux string longer than its message");
    }
  }
  // The base class gets every message, including those handled above.
  TConNode::Write(msg);
}

// ---------------------------------------------------------------------------
// The global-value message

void TConGlobals::BroadcastGlobal(uint8_t subType, bool log) {
  // Reads the value from the fields, so callers must store it first. Without a connection it
  // neither logs nor sends, but the stored value stands.
  TBasicConExchange *x = Connection();
  if (!x || subType > kLastGlobalSubType) return;
  globalMsg_[15] = subType;
  double v = 0;
  switch (subType) {
  case gsVOS:
    v = vos_;
    break;
  case gsLatitude:
    v = latitude_;
    break;
  case gsDensity:
    v = density_;
    break;
  case gsManualBarometer:
    v = manualBarometer_;
    break;
  case gsMeasuredBarometer:
    v = MeasuredBarometer();
    break;
  case gsCorrectedBarometer:
    v = correctedBarometer_;
    break;
  case gsAltitude:
    v = Altitude();
    break;
  case gsDQDepth:
    v = DQDepth();
    break;
  case gsConductivity:
    v = Conductivity();
    break;
  case gsSalinity:
    v = Salinity();
    break;
  case gsTemperature:
    v = Temperature();
    break;
  case gsLocalVOS:
    v = LocalVOS();
    break;
  case gsLocalDensity:
    v = LocalDensity();
    break;
  case gsMeanDensity:
    v = MeanDensity();
    break;
  case gsProfilerRange:
    v = ProfilerRange();
    break;
  case gsExtDepth:
    v = ExtDepth();
    break;
  case gsINSDepth:
    v = INSDepth();
    break;
  default:
    break;
  }
  if (subType == gsINSMode)
    globalMsg_[16] = uint8_t(insMode_); // bytes 17..23 keep what they held
  else
    StoreLE(globalMsg_.MutableBytes(), 16, v);
  StampMsg(globalMsg_);
  if (log) x->LogMsg(globalMsg_);
  // Comes after the logging: a received value that is to be logged still reaches the log and only
  // the sending is left out.
  if (applyingReceived_) return;
  // Send a copy: a receiver may call back into a setter, which rebuilds the
  // buffer while the exchange is still delivering this one.
  const TConMsg msg = globalMsg_;
  x->Send(this, nodes::Globals, msg, false);
}

// ---------------------------------------------------------------------------
// Environment

void TConGlobals::SetVOS(double value) {
  // The environment setters share this pattern: limit, store, notify, broadcast. A value of 2500
  // is stored and sent as 2000. Listeners run before the broadcast, which reads the field again,
  // so a change made by a listener is what goes out.
  vos_ = Clamp(value, 1000, 2000);
  VOSNotifyList.NotifyAll();
  BroadcastGlobal(gsVOS, true);
}

void TConGlobals::SetLatitude(double value) {
  latitude_ = Clamp(value, -90, 90);
  LatitudeNotifyList.NotifyAll();
  // Gravity depends on the latitude. It is renewed after the latitude listeners have run, so they
  // still see the old gravity; those who need the new one listen for gravity.
  RecomputeGravity();
  BroadcastGlobal(gsLatitude, true);
}

void TConGlobals::SetDensity(double value) {
  density_ = Clamp(value, 0.9, 1.15);
  DensityNotifyList.NotifyAll();
  BroadcastGlobal(gsDensity, true);
}

void TConGlobals::SetManualBarometer(double value) {
  manualBarometer_ = Clamp(value, 900, 1100);
  ManualBarometerNotifyList.NotifyAll();
  BroadcastGlobal(gsManualBarometer, true);
}

void TConGlobals::SetBarometer(double value) {
  // Validity and countdown are set before the value, so listeners called from SetMeasuredBarometer
  // already find it valid.
  measuredBarometer_.SetValid(true);
  measuredBarometer_.SetCountdown(kLongCountdown);
  SetMeasuredBarometer(value);
}

void TConGlobals::SetMeasuredBarometer(double value) {
  measuredBarometer_.Store(Clamp(value, 900, 1100));
  // Done before the notification, so listeners for the measured value find a corrected value that
  // matches it.
  UpdateCorrectedBarometer();
  MeasuredBarometerNotifyList.NotifyAll();
  BroadcastGlobal(gsMeasuredBarometer, true);
}

void TConGlobals::UpdateCorrectedBarometer() {
  // With 1000 measured, an offset of 2 and a height of 10 this gives 1000 + 2 + 1.18 = 1003.18.
  correctedBarometer_ = Clamp(MeasuredBarometer() + baroOffset_ + baroHeight_ * 0.118, 900, 1100);
  CorrectedBarometerNotifyList.NotifyAll();
  BroadcastGlobal(gsCorrectedBarometer, true);
}

void TConGlobals::ProcessBarometerAdc(uint32_t raw) {
  if (raw < 10) return;
  // Linear scaling from 800 at raw 0 to 1100 at raw 4096; raw 2048 gives 950.
  const double r = double(raw) * 300.0 / 4096.0 + 800.0;
  // The filter starts from the first reading.
  if (barometerRaw_ == 0) measuredBarometer_.Store(r);
  // A jump of 10 mbar or more is not filtered in.
  if (std::fabs(r - barometerRaw_) < 10) {
    measuredBarometer_.SetCountdown(kLongCountdown);
    const double m = MeasuredBarometer();
    const double filtered = m + (r - m) * 0.1;
    if (filtered > 900) {
      measuredBarometer_.SetValid(true);
      SetMeasuredBarometer(Clamp(filtered, 900, 1100));
    }
  }
  barometerRaw_ = r;
}

void TConGlobals::SetBaroHeight(double value) {
  baroHeight_ = Clamp(value, -1000, 1000);
  // Comes before the notification, so listeners for the height already see the corrected barometer
  // that belongs to it.
  UpdateCorrectedBarometer();
  BaroHeightNotifyList.NotifyAll();
}

void TConGlobals::SetBaroOffset(double value) {
  baroOffset_ = Clamp(value, -100, 100);
  UpdateCorrectedBarometer();
  BaroOffsetNotifyList.NotifyAll();
}

void TConGlobals::SetTimed(TTimedValue<double> &value, int ticks, double v, double lo, double hi, uint8_t subType) {
  // Stores the limited value and restarts its countdown, even when the value is unchanged, so a
  // steady source keeps it from expiring. These values are broadcast but not logged from here.
  // SetAltitude(12000), for example, stores 10000.
  value.Set(Clamp(v, lo, hi), ticks);
  value.List.NotifyAll();
  BroadcastGlobal(subType, false);
}

void TConGlobals::SetAltitude(double value) {
  SetTimed(altitude_, kEnvCountdown, value, 0, 10000, gsAltitude);
}

void TConGlobals::SetProfilerRange(double value) {
  SetTimed(profilerRange_, kLongCountdown, value, 0, 80, gsProfilerRange);
}

void TConGlobals::SetDQDepth(double value) {
  SetTimed(dqDepth_, kEnvCountdown, value, 0, 6800, gsDQDepth);
}

void TConGlobals::SetExtDepth(double value) {
  SetTimed(extDepth_, kEnvCountdown, value, 0, 6800, gsExtDepth);
}

void TConGlobals::SetINSDepth(double value) {
  // The lower limit lets negative depths through, whereas the DQ and external depths stop at 0.
  SetTimed(insDepth_, kEnvCountdown, value, -6800, 6800, gsINSDepth);
}

void TConGlobals::SetConductivity(double value) {
  SetTimed(conductivity_, kEnvCountdown, value, 0, 100, gsConductivity);
}

void TConGlobals::SetSalinity(double value) {
  SetTimed(salinity_, kEnvCountdown, value, 0, 100, gsSalinity);
}

void TConGlobals::SetTemperature(double value) {
  SetTimed(temperature_, kEnvCountdown, value, -10, 65, gsTemperature);
}

void TConGlobals::SetLocalVOS(double value) {
  SetTimed(localVOS_, kEnvCountdown, value, 1400, 1600, gsLocalVOS);
}

void TConGlobals::SetLocalDensity(double value) {
  SetTimed(localDensity_, kEnvCountdown, value, 0.9, 1.15, gsLocalDensity);
}

void TConGlobals::SetMeanDensity(double value) {
  SetTimed(meanDensity_, kEnvCountdown, value, 0.9, 1.15, gsMeanDensity);
}

void TConGlobals::SetINSMode(TUSBLMode value) {
  insMode_ = value;
  INSModeNotifyList.NotifyAll();
  BroadcastGlobal(gsINSMode, false);
}

void TConGlobals::SetRollOffset(double value) {
  rollOffset_ = Clamp(value, -180, 180);
  RollOffsetNotifyList.NotifyAll();
}

void TConGlobals::SetApplyUnescoDepth(bool value) {
  applyUnescoDepth_ = value;
  // Switches the formula at once for the present latitude and notifies the gravity listeners.
  RecomputeGravity();
}

void TConGlobals::SetServiceMode(bool value) {
  serviceMode_ = value;
  ServiceModeNotifyList.NotifyAll();
}

void TConGlobals::RecomputeGravity() {
  if (applyUnescoDepth_)
    CalcUnescoGravity();
  else
    CalcGravity();
}

void TConGlobals::CalcGravity() {
  const double phi = latitude_ * std::numbers::pi / 180.0;
  const double s1 = std::sin(phi), s2 = std::sin(2 * phi);
  // Gives 9.7803184 at the equator, where both sines are 0, and about 9.8322 at the poles, where
  // only the first term counts.
  gravity_ = 9.7803184 * (1 + 0.0053024 * s1 * s1 - 0.0000059 * s2 * s2);
  GravityNotifyList.NotifyAll();
}

void TConGlobals::CalcUnescoGravity() {
  // The published UNESCO (1983) form: the second term goes with sin^4.
  const double phi = latitude_ * std::numbers::pi / 180.0;
  const double x = std::sin(phi) * std::sin(phi);
  // Since sin^2 of the double angle is 4x(1 - x), this is the polynomial of CalcGravity rewritten
  // in x; the results differ only through the last digit of the leading constant.
  gravity_ = 9.780318 * (1 + (0.0052788 + 0.0000236 * x) * x);
  GravityNotifyList.NotifyAll();
}

namespace {
// Takes the air pressure, held in mbar, off the absolute reading and converts the rest to bar.
// With the barometer at 1000, 159.54 psi gives 10 bar. A reading below air pressure gives a
// negative result.
double PsiToBar(double psi, double manualBarometer) { return (psi - manualBarometer * 0.0145037681) / 14.5037681; }
} // namespace

double TConGlobals::PressureToDepth(double psi) const {
  const double bar = PsiToBar(psi, manualBarometer_);
  // Uses the manual barometer and the surface gravity, not pressureGravity_. At density 1 and
  // gravity 9.80665, 10 bar gives about 101.97; higher density or gravity makes the depth smaller.
  return bar / density_ * 10.19734607 * (9.80665 / gravity_);
}

void TConGlobals::UpdateGravityForPressure(double psi) {
  const double bar = PsiToBar(psi, manualBarometer_);
  // Kept apart from gravity_, so repeated calls do not add up. At 10 bar the increase is 100 *
  // 1.113e-6, about 0.00011.
  pressureGravity_ = (bar * 10) * 1.113e-6 + gravity_;
}

// ---------------------------------------------------------------------------
// Settings popup and clock

bool TConGlobals::IsSettingsPopupVisible() const { return settingsPopup_ && settingsPopup_->isVisible(); }

void TConGlobals::ShowSettingsPopup(bool show) {
  if (show) {
    // Opening needs the main window that ToggleSettingsPopup has stored; without one the request
    // does nothing.
    if (!settingsPopup_ && mainWindow_) {
      QPointer<TfrmSystemGlobalsSetup> form;
      settingsPopup_ = TfrmPopup::ShowPopup(this, mainWindow_, &SettingsPopupPos, form);
    }
  } else if (settingsPopup_) {
    settingsPopup_->Release();
  }
}

TfrmPopup *TConGlobals::SettingsPopup() const { return settingsPopup_; }

void TConGlobals::ToggleSettingsPopup(QWidget *mainWindow) {
  // Must be stored before the call below, which uses it as the popup's parent window.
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
// defaultGlobals is still null while the constructor runs, so this flag keeps a call from inside
// it from creating a second default.
bool creatingDefault = false;
// Once set, no default is created again, and CurrentGlobals may give null.
bool programEnded = false;
} // namespace

const TCurrentGlobals CurrentGlobals;

TConGlobals *TCurrentGlobals::Get() const {
  // The result is not needed: the new instance makes itself current through RegisterConGlobals in
  // its constructor.
  if (!currentGlobals && !programEnded) DefaultConGlobals();
  return currentGlobals;
}

TConGlobals *DefaultConGlobals() {
  if (!defaultGlobals && !programEnded && !creatingDefault) {
    creatingDefault = true;
    defaultGlobals = new TConGlobals(nullptr);
    defaultGlobals->setObjectName("DefaultGlobals");
    creatingDefault = false;
    // Qt runs this routine when the application object is destroyed, so the default goes before
    // static destruction. Without an application object no cleanup is arranged here.
    if (QCoreApplication::instance()) qAddPostRoutine(FreeDefaultGlobals);
  }
  return defaultGlobals;
}

// Asking for the previous instance creates the default if nothing is current, so there is normally
// something to return to.
TScopedCurrentGlobals::TScopedCurrentGlobals(TConGlobals *g) : previous_(CurrentGlobals.Get()) {
  currentGlobals = g;
}

// Falls back to the default when no previous instance is left.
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
  // The default, or null if there is none, takes over. Another instance that is still alive does
  // not move up by itself.
  if (currentGlobals == g) currentGlobals = defaultGlobals;
}

void FreeDefaultGlobals() {
  // Set before the deletion, so nothing called from the destructor can create a new default.
  // Clearing currentGlobals next keeps such code from getting the object being destroyed.
  programEnded = true;
  if (currentGlobals == defaultGlobals) currentGlobals = nullptr;
  delete defaultGlobals; // clears defaultGlobals through UnregisterConGlobals
  defaultGlobals = nullptr;
}
