/*
 * Turns the raw records of a bathymetric head into pressure, temperature, conductivity, salinity,
 * sound speed, density and depth, and keeps the water-column profile that grows from them. A data
 * record reaches HeadData, which decodes it, derives the seawater values, offers a point to the
 * profile and works out the depth last. The Calc methods hand results to one another through
 * members paired with Valid flags, so they must run in HeadData's order, and counts become a
 * pressure only once BBUser has stored coefficients with a matching serial. The Update methods
 * pick the manual, mean or measured source in use. A master sends its slaves parameters and modes,
 * while the slaves fetch the profile from it one record at a time.
 */
#include "instruments/bathy/ConBathy.h"

#include "core/base/Arith.h"
#include "core/base/DateTime.h"
#include "core/base/Text.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "instruments/bathy/PopupBathyCoeffs.h"
#include "instruments/bathy/PopupBathyProfile.h"
#include "instruments/bathy/PopupBathySetup.h"
#include "logging/AuxCTDProcessor.h"
#include "platform/Prompt.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The three tables share one index, the unit code 0 to 3, so a unit must stand at the same place
// in each. A factor multiplies metres: 10 m with code 1 gives 32.808399 ft.
constexpr double kBathyUnitFactors[4] = {1.0, 3.2808399, 0.546806649, 1.0936133};
constexpr const char *kBathyUnitSuffixes[4] = {"m", "ft", "ftm", "yd"};
constexpr const char *kBathyUnitNames[4] = {"Metres", "Feet", "Fathom", "Yards"};
constexpr double kBathyStdGravity = 9.80665;
constexpr double kBathyPascalPerPsi = 6894.757;
// Degrees per count of the internal temperature: a raw 200 gives 24.4.
constexpr double kBathyIntTempScale = 0.1220703125;
// A profile file is a few hundred kilobytes; anything far larger is not one.
constexpr off_t kBathyMaxProfileFile = 16 * 1024 * 1024;

float BathyFloatLE(ByteSpan b, size_t at) { return GetLE<float>(b, at); }

// The mode is unsigned, so one upper bound is enough; it holds as long as bmMeasured is the
// highest mode value.
bool ValidBathyMode(uint8_t m) { return m <= bmMeasured; }

// The whole of a profile file, read only when it is a regular file: a pipe
// nobody writes would hold the program at the opening and a device such as
// /dev/zero never ends. Opened without waiting, so that a pipe put in the
// file's place after it was chosen is refused too; never more than the
// limit is read, whatever the file's size said.
bool ReadBathyProfileBytes(const std::string &path, std::string &bytes, std::string &why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why = std::string("it cannot be opened (") + std::strerror(errno) + ")";
    return false;
  }
  // Closes the descriptor on whichever return is taken. The reason in `why` is built from errno
  // before the return, so the close cannot change the error that is reported.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  // The open descriptor is examined, not the path, so the checks below apply to the very file that
  // will be read even if the name now leads to another.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = std::string("it cannot be read (") + std::strerror(errno) + ")";
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    why = "it is a folder, not a profile";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "it is a pipe or a device, not a profile";
    return false;
  }
  // An early refusal that saves reading a huge file; a file of exactly the limit passes. The loop
  // below counts the bytes again, because this size is only what held at the opening.
  if (st.st_size > kBathyMaxProfileFile) {
    why = "it is too large to be a profile";
    return false;
  }
  bytes.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the call before it delivered data; the read is simply repeated.
      if (errno == EINTR) continue;
      why = std::string("it cannot be read (") + std::strerror(errno) + ")";
      return false;
    }
    if (n == 0) return true;
    // A file that grows while it is read is held to the same limit.
    if (bytes.size() + size_t(n) > size_t(kBathyMaxProfileFile)) {
      // Tested before the block is appended, so `bytes` never grows past the limit. On this and
      // other late failures it may hold a part of the file, which the caller must not use.
      why = "it is too large to be a profile";
      return false;
    }
    bytes.append(buf, size_t(n));
  }
}

} // namespace

// The store lives on the heap because it is large: 8 records of 6401 doubles are 409,664 bytes.
TConBathy::TConBathy(QObject *owner) : TConHead(owner), profiles_(std::make_unique<TBathyProfiles>()) {
  SetConClass(atBathy);
  Params = DefaultParams();
  if (TConGlobals *g = CurrentGlobals.Get()) {
    // Remembers which globals object holds the subscription. Globals() may return another one
    // after SetGlobals, and the destructor has to unsubscribe from this one.
    latitudeSource_ = g;
    g->LatitudeNotifyList.Add(this, [this](QObject *) { LatitudeChanged(); });
  }
}

// Saves the parameters and dismisses the popups while the members they use still exist. The
// latitude callback captured `this`, so it has to be taken off the list before the object is gone.
TConBathy::~TConBathy() {
  SaveParams();
  for (TPopup p : {TPopup::Setup, TPopup::Offset, TPopup::Diag, TPopup::DQ, TPopup::CT, TPopup::Profile})
    ShowPopup(p, false);
  if (latitudeSource_) latitudeSource_->LatitudeNotifyList.RemoveComponent(this);
}

void TConBathy::SetGlobals(TConGlobals *g) { globals_ = g; }
// Globals given to this node win over the current ones. The result can be null, so callers test it
// and then keep their last values or use standard gravity.
TConGlobals *TConBathy::Globals() const { return globals_ ? globals_ : CurrentGlobals.Get(); }

// ---------------------------------------------------------------------------
// Parameters

std::array<uint8_t, bathy::kParamsLen> TConBathy::DefaultParams() {
  // Bytes not set below stay 0. The non-zero DQTempN matters beyond its use as a setting:
  // CheckParamsValid takes a 0 there as the sign of a block that was never filled.
  std::array<uint8_t, bathy::kParamsLen> p{};
  StoreLE<uint32_t>(p, bathy::prm::DQTempN, 40000);
  StoreLE<uint32_t>(p, bathy::prm::DQPressN, 10000);
  StoreLE<float>(p, 26, 1.047f);
  StoreLE<uint32_t>(p, 30, 1000);
  return p;
}

// The block travels exactly as it is stored, so ProcessParams can apply the same bathy::prm
// offsets to the body of the message.
TConMsg TConBathy::ParamsMsg() const {
  TConMsg m(bathy::kParamsMsgLen);
  InitMsg(m, uint16_t(bathy::kParamsMsgLen));
  InitMsgType(m, mtBathyParams);
  std::memcpy(m.Data() + kMsgHdrLen, Params.data(), Params.size());
  return m;
}

// A slave, or a node without a valid configuration, changes its own copy and sends nothing.
void TConBathy::SendParamsToSlaves() {
  if (ConfigValid && IsMaster()) SendToSlaves(ParamsMsg());
}

// The offsets go to the slaves but not to the head, since HeadData writes them into each record on
// arrival. The test for an unchanged value spares the slaves a needless message.
void TConBathy::SetParamAltOffset(int32_t v) {
  if (v == ParamAltOffset()) return;
  StoreLE(MutableByteSpan(Params), bathy::prm::AltOffset, v);
  SendParamsToSlaves();
}

void TConBathy::SetParamDQOffset(int16_t v) {
  if (v == ParamDQOffset()) return;
  StoreLE(MutableByteSpan(Params), bathy::prm::DQOffset, v);
  SendParamsToSlaves();
}

void TConBathy::SetParamDQZero(int16_t v) {
  if (v == ParamDQZero()) return;
  StoreLE(MutableByteSpan(Params), bathy::prm::DQZero, v);
  SendParamsToSlaves();
}

void TConBathy::SetParamLatitude(int16_t v) {
  if (v == ParamLatitude()) return;
  StoreLE(MutableByteSpan(Params), bathy::prm::Latitude, v);
  SendParamsToSlaves();
}

// Unlike the offsets, the two cycle counts concern the head itself, so a change goes through
// DoParams to the link as well as to the slaves. Before the configuration is valid the value is
// just stored.
void TConBathy::SetParamDQTempN(uint32_t v) {
  if (v == ParamDQTempN()) return;
  StoreLE(MutableByteSpan(Params), bathy::prm::DQTempN, v);
  if (ConfigValid) DoParams();
}

void TConBathy::SetParamDQPressN(uint32_t v) {
  if (v == ParamDQPressN()) return;
  StoreLE(MutableByteSpan(Params), bathy::prm::DQPressN, v);
  if (ConfigValid) DoParams();
}

// LoadSettings zeroes the block before reading it, so a cycle count of 0 shows that nothing usable
// was read, and the whole block is replaced, not that one field. The result is true in either
// case.
bool TConBathy::CheckParamsValid() {
  if (ParamDQTempN() == 0) {
    DebugLog("ConBathy: Reverting to Default Params");
    Params = DefaultParams();
  }
  return true;
}

void TConBathy::DoParams() {
  DebugLog("ConBathy Send Params: Enabled = " + std::to_string(Active()) + ", Master = " + std::to_string(IsMaster()) +
           ", AutoSend = " + std::to_string(AutoSend));
  if (!(Active() && IsMaster() && AutoSend)) return;
  DebugLog("Send Params DQSN=" + std::to_string(GetLE<uint32_t>(Params, bathy::prm::DQSerial)));
  TConMsg m = ParamsMsg();
  // Stamped before the two sends, so that the link and the slaves receive the same stamped
  // message.
  StampMsg(m);
  SendToLink(m);
  SendToSlaves(m);
  TConHead::DoParams();
}

// The latitude is kept in hundredths in 16 bits: 51.48 becomes 5148 and -33.25 becomes -3325. It
// is clamped before the cast, since a value out of range would otherwise change into a different
// latitude.
void TConBathy::LatitudeChanged() {
  if (!IsV7Board()) return;
  if (TConGlobals *g = Globals())
    SetParamLatitude(int16_t(std::clamp<int64_t>(Round(g->Latitude() * 100), -32768, 32767)));
}

// ---------------------------------------------------------------------------
// Modes, units, display choices

void TConBathy::SetDensityMode(TBathyMode m) {
  if (m == densityMode_) return;
  densityMode_ = m;
  // The value in use is chosen again at once, so a new mode takes effect without waiting for the
  // next record. The barometer and sound speed setters below work the same way.
  UpdateDensity();
}

void TConBathy::SetBarometerMode(TBathyMode m) {
  if (m == barometerMode_) return;
  barometerMode_ = m;
  UpdateBarometer();
}

void TConBathy::SetLocVOSMode(TBathyMode m) {
  if (m == locVOSMode_) return;
  locVOSMode_ = m;
  UpdateVOS();
}

// Kept in two places: HeadData reads the member to choose the depth formula, and the globals hold
// a copy.
void TConBathy::SetApplyUnescoDepth(bool on) {
  applyUnescoDepth_ = on;
  if (TConGlobals *g = Globals()) g->SetApplyUnescoDepth(on);
}

void TConBathy::SetDisplayConductivity(bool on) {
  displayConductivity_ = on;
  if (OnDisplayToggle) OnDisplayToggle(this);
}

void TConBathy::SetRangeUnits(uint8_t units) {
  if (units == rangeUnits_) return;
  // Stored before the callbacks run, so that a listener converting a depth through ToRangeUnits
  // already gets the new unit.
  rangeUnits_ = units;
  if (OnBathyUnitsChange) OnBathyUnitsChange(this, units);
  UnitsChangedNotifyList.NotifyAll();
}

// A code above 3 counts as metres in all three lookups, so the tables are not read past their end.
double TConBathy::UnitFactor(uint8_t units) { return units < 4 ? kBathyUnitFactors[units] : 1.0; }
const char *TConBathy::UnitSuffix(uint8_t units) { return kBathyUnitSuffixes[units < 4 ? units : 0]; }
const char *TConBathy::UnitName(uint8_t units) { return kBathyUnitNames[units < 4 ? units : 0]; }
double TConBathy::ToRangeUnits(double metres) const { return metres * UnitFactor(rangeUnits_); }
double TConBathy::FromRangeUnits(double value) const { return value / UnitFactor(rangeUnits_); }

// ---------------------------------------------------------------------------
// Activation, mastership, settings

void TConBathy::SetActive(bool value) {
  // Settings are loaded only on the change from inactive to active; activating a node that is
  // already active keeps its profile and values. The loading and clearing come before the base
  // class activates, so the node starts with fresh state.
  if (value && !Active()) {
    if (LoadSettings()) {
      // Not announced, because the node is not active yet and an announcement would send nothing.
      ClearProfiles(false);
      InitInfoMsg();
      InitParamsMsg();
      settingsLoaded_ = true;
      TConHead::SetAutoSend(true);
    } else {
      settingsLoaded_ = false;
    }
  }
  TConHead::SetActive(value);
  // Active() is asked again because the base class may not have taken the activation. The sources
  // are then settled at once, so that values are in use before the first record arrives.
  if (value && Active()) {
    Reboot();
    UpdateBarometer();
    UpdateDensity();
    UpdateVOS();
  }
}

// All three quantities start in measured mode. Until valid readings exist, the Update methods fall
// back by themselves to a mean or manual value.
void TConBathy::InitInfoMsg() {
  densityMode_ = barometerMode_ = locVOSMode_ = bmMeasured;
  DensitySource = BarometerSource = VOSSource = 0;
  NoCT = false;
}

// The pressure of 0 has an effect of its own: HeadData wants a previous pressure above 0, so the
// first record after activation adds no profile point.
void TConBathy::InitParamsMsg() {
  AbsPressure = DQTemperature = GaugePsi = GaugeBar = 0;
  Conductivity = Temperature = Salinity = SoundSpeed = Density = InternalTemp = Depth = 0;
  Altitude = 0;
  PressureValid = CTValid = SalinityValid = SoundSpeedValid = DensityValid = AltitudeValid = InternalTempValid =
      DepthValid = false;
  DensityInUse = BarometerInUse = VOSInUse = 0;
}

// A slave may have joined that has nothing yet, so the master sends its parameters, announces the
// profile and sends its modes. The announcement also clears the marks of records already sent, so
// that all of them can be asked for again.
void TConBathy::ConNodeListChanged(TNodes nd) {
  DebugLog("ConBathy: ConNodeListChanged - CfgValid = " + std::to_string(ConfigValid) +
           ", Master = " + std::to_string(IsMaster()));
  if (ConfigValid && IsMaster()) {
    DebugLog("ConNodeListChanged Nd=" + std::to_string(Node()));
    SendToSlaves(ParamsMsg());
    AnnounceProfiles();
    SendInfo();
  }
  TConHead::ConNodeListChanged(nd);
}

bool TConBathy::LoadSettings() {
  TRegistryCtrl *reg = RegCtrl();
  const std::string key = Key();
  if (!reg || key.empty()) {
    DebugLog("ConBathy: LoadSettings Reg Error, Key = " + key);
    return false;
  }
  // Zeroed first, so that bytes the read does not fill are 0 and not left over from an earlier
  // activation; CheckParamsValid relies on this.
  Params.fill(0);
  reg->ReadBinary(key, "Params", Params.data(), Params.size());
  if (TConGlobals *g = Globals())
    StoreLE<int16_t>(Params, bathy::prm::Latitude,
                     int16_t(std::clamp<int64_t>(Round(g->Latitude() * 100), -32768, 32767)));
  CheckParamsValid();
  SetLocation(reg->ReadString(key, "Location", ""));
  NodeName = reg->ReadString(key, "Name", "");
  SetNode(TNodes(reg->ReadInteger(key, "Node", 0)));
  SetPriority(TPriority(reg->ReadInteger(key, "Priority", 0)));
  SetConClass(TAppClasses(reg->ReadByte(key, "AppClass", uint8_t(atBathy))));
  SetRemoteConnectType(TRemoteConnectTypes(reg->ReadByte(key, "RemoteConnectType", 1)));
  return true;
}

// The block is saved as a raw image. Moving a field in bathy::prm would make LoadSettings misread
// what was saved earlier.
void TConBathy::SaveParams() {
  TRegistryCtrl *reg = RegCtrl();
  if (reg && !Key().empty()) reg->WriteBinary(Key(), "Params", Params.data(), Params.size());
}

namespace {
// Ties a popup to the stem of its setting names: "DiagForm" gives "DiagFormPosn", "DiagFormEnable"
// and "DiagFormVisible". The profile popup is not in the table, so its position and visibility are
// not kept.
struct TBathyPopupNames {
  TConBathy::TPopup Popup;
  const char *Name;
};
// In the order the settings are read and written.
constexpr TBathyPopupNames kBathyPopupNames[] = {{TConBathy::TPopup::Setup, "SetupForm"},
                                                 {TConBathy::TPopup::Diag, "DiagForm"},
                                                 {TConBathy::TPopup::DQ, "DQForm"},
                                                 {TConBathy::TPopup::CT, "CTForm"},
                                                 {TConBathy::TPopup::Offset, "OffsetForm"}};
} // namespace

void TConBathy::LoadDisplaySettings(TRegistryCtrl *reg, const std::string &key) {
  if (!reg) return;
  auto n = [this](const std::string &name) { return RegValueName(name); };
  DepthAlarmMin = reg->ReadFloat(key, n("DepthAlarmMin"), 2.0);
  DepthAlarmMax = reg->ReadFloat(key, n("DepthAlarmMax"), 10.0);
  DepthAlarmEnable = reg->ReadBool(key, n("DepthAlarmEnable"), false);
  SetApplyUnescoDepth(reg->ReadBool(key, n("ApplyUnescoDepth"), false));
  // Matched to kBathyPopupNames by position, as is the array in SaveDisplaySettings: index 1 is
  // the Diag form in each. A reordering of one must be made in all three.
  bool *enables[] = {&SetupFormEnable, &DiagFormEnable, &DQFormEnable, &CTFormEnable, &OffsetFormEnable};
  for (size_t i = 0; i < std::size(kBathyPopupNames); ++i) {
    const std::string base = kBathyPopupNames[i].Name;
    const TPoint p = reg->ReadPoint(key, n(base + "Posn"), TPoint{});
    PopupPosn[size_t(kBathyPopupNames[i].Popup)] = QPoint(p.X, p.Y);
    *enables[i] = reg->ReadBool(key, n(base + "Enable"), true);
  }
  // Set directly, so loading does not raise OnDisplayToggle.
  displayConductivity_ = reg->ReadBool(key, n("DisplayConductivity"), false);
  // Limited before the narrowing to a byte: a stored 7 becomes 3 and a stored -1 becomes 0. The
  // setter is used so that listeners hear of a changed unit.
  SetRangeUnits(uint8_t(std::clamp(reg->ReadInteger(key, n("RangeUnits"), 0), 0, 3)));
  auto mode = [&](const char *name) {
    const int v = reg->ReadInteger(key, n(name), bmMeasured);
    return TBathyMode(ValidBathyMode(uint8_t(v)) && v >= 0 ? v : bmMeasured);
  };
  // The modes go through their setters so that the values in use follow them immediately.
  SetDensityMode(mode("DensityMode"));
  SetBarometerMode(mode("BarometerMode"));
  SetLocVOSMode(mode("LocVosMode"));
}

// Call this after LoadDisplaySettings and once PopupOwner is set: ShowPopup hands the loaded
// position to the new form and opens nothing without an owner. The list of names fixes the order
// of opening, which differs from the order of the table.
void TConBathy::LoadPopupVisibility(TRegistryCtrl *reg, const std::string &key) {
  if (!reg) return;
  for (const char *name : {"SetupForm", "OffsetForm", "DiagForm", "DQForm", "CTForm"})
    for (const TBathyPopupNames &p : kBathyPopupNames)
      if (std::strcmp(p.Name, name) == 0)
        ShowPopup(p.Popup, reg->ReadBool(key, RegValueName(std::string(name) + "Visible"), false));
}

void TConBathy::SaveDisplaySettings(TRegistryCtrl *reg, const std::string &key) {
  if (!reg) return;
  auto n = [this](const std::string &name) { return RegValueName(name); };
  reg->WriteFloat(key, n("DepthAlarmMin"), DepthAlarmMin);
  reg->WriteFloat(key, n("DepthAlarmMax"), DepthAlarmMax);
  reg->WriteBool(key, n("DepthAlarmEnable"), DepthAlarmEnable);
  reg->WriteBool(key, n("ApplyUnescoDepth"), applyUnescoDepth_);
  const bool enables[] = {SetupFormEnable, DiagFormEnable, DQFormEnable, CTFormEnable, OffsetFormEnable};
  for (size_t i = 0; i < std::size(kBathyPopupNames); ++i) {
    const std::string base = kBathyPopupNames[i].Name;
    const QPoint p = PopupPosn[size_t(kBathyPopupNames[i].Popup)];
    // Visibility is read from the live widgets, so saving has to happen before the popups are
    // dismissed, otherwise they are all recorded as hidden.
    reg->WriteBool(key, n(base + "Visible"), PopupVisible(kBathyPopupNames[i].Popup));
    reg->WriteBool(key, n(base + "Enable"), enables[i]);
    reg->WritePoint(key, n(base + "Posn"), TPoint{p.x(), p.y()});
  }
  reg->WriteBool(key, n("DisplayConductivity"), displayConductivity_);
  reg->WriteInteger(key, n("RangeUnits"), rangeUnits_);
  reg->WriteInteger(key, n("DensityMode"), densityMode_);
  reg->WriteInteger(key, n("BarometerMode"), barometerMode_);
  reg->WriteInteger(key, n("LocVosMode"), locVOSMode_);
}

// ---------------------------------------------------------------------------
// Receiving

void TConBathy::Write(const TConMsg &msg) {
  // Whatever its type, a message goes on to the base class after the switch, so handling it here
  // does not take it away from there.
  switch (msg.Type()) {
  case mtBathyParams:
    ProcessParams(msg);
    break;
  case mtBathyData: {
    // HeadData wants a message it may change, while the one received is const.
    TConMsg copy = msg;
    HeadData(copy);
    break;
  }
  case mtBathyInfo:
    ProcessInfo(msg);
    break;
  case mtBathyProfile:
    ProcessProfileAnnounce(msg);
    break;
  case mtSendBathyProfileReq:
    ProcessProfileRequest(msg);
    break;
  case mtSendBathyProfile:
    ProcessProfileRecord(msg);
    break;
  default:
    break;
  }
  TConHead::Write(msg);
}

void TConBathy::ProcessParams(const TConMsg &msg) {
  DebugLog("Process Params Nd=" + std::to_string(Node()));
  // The offsets are copied straight into the block and not through the setters, so receiving them
  // sends nothing further. The altitude offset takes 4 bytes, the other two take 2 each.
  const ByteSpan body = msg.Body();
  if (body.size() < bathy::kParamsLen) {
    ++ShortRecords;
    return;
  }
  // Only the offsets follow the master; cycles and serials are the head's.
  for (size_t at : {bathy::prm::AltOffset, bathy::prm::DQOffset, bathy::prm::DQZero})
    std::memcpy(Params.data() + at, body.data() + at, at == bathy::prm::AltOffset ? 4 : 2);
}

// Body bytes 0, 1 and 2 are the density, barometer and sound speed modes, as SendInfo lays them
// out. Each is checked by itself, so one unknown mode does not stop the others. On a slave the
// setters send nothing back, because SendInfo requires a master.
void TConBathy::ProcessInfo(const TConMsg &msg) {
  DebugLog("Process Info Nd=" + std::to_string(Node()));
  const ByteSpan body = msg.Body();
  if (body.size() < 3) {
    ++ShortRecords;
    return;
  }
  if (ValidBathyMode(body[1])) SetBarometerMode(TBathyMode(body[1]));
  if (ValidBathyMode(body[0])) SetDensityMode(TBathyMode(body[0]));
  if (ValidBathyMode(body[2])) SetLocVOSMode(TBathyMode(body[2]));
}

// Brings the differing layouts of three board types into the one layout of Coeffs, so that the
// Calc methods and the popups need not know the board. The serials are noted in Params too. For
// any other board the coefficients stay as they are and the base class is not called.
void TConBathy::BBUser(const TConMsg &msg, ByteSpan body) {
  const uint8_t board = GetBoardType();
  // Bytes beyond the end of the body are taken as 0, so a short message gives zeros instead of a
  // read outside it.
  auto copyIn = [&](size_t to, size_t from, size_t len) {
    for (size_t i = 0; i < len; ++i) Coeffs[to + i] = from + i < body.size() ? body[from + i] : 0;
  };
  auto u32 = [&](size_t at) { return GetLE<uint32_t>(body, at); };
  bool bathy = true;
  switch (board) {
  case 2:
    // Here the body, from byte 46 on, already has the layout of Coeffs and is copied whole.
    copyIn(0, 46, bathy::kCoeffsLen);
    StoreLE(MutableByteSpan(Params), bathy::prm::DQSerial, u32(46));
    StoreLE(MutableByteSpan(Params), bathy::prm::CTSerial, u32(170));
    StoreLE(MutableByteSpan(Params), bathy::prm::Trailing, u32(238));
    DebugLog("ConBathy ProcessBBUser: Standard Bathy");
    break;
  case 4: {
    // Places this layout does not fill must not keep coefficients of a board seen earlier.
    Coeffs.fill(0);
    StoreLE(MutableByteSpan(Coeffs), bathy::cf::DQSerial, u32(46));
    // Fourteen 4-byte floats are widened to the 8-byte doubles of Coeffs: k = 3 reads body byte 62
    // and writes at U0 + 24. The last float ends at byte 105, and the clock follows at 106.
    for (size_t k = 0; k < 14; ++k)
      StoreLE(MutableByteSpan(Coeffs), bathy::cf::U0 + 8 * k, double(BathyFloatLE(body, 50 + 4 * k)));
    // Sent as an integer but stored as a double, the form in which the pressure calculation reads
    // it.
    StoreLE(MutableByteSpan(Coeffs), bathy::cf::Clock, double(u32(106)));
    copyIn(bathy::cf::CTSerial, 110, 68);
    for (size_t k = 0; k < 3; ++k) StoreLE(MutableByteSpan(Coeffs), bathy::cf::Trailing + 4 * k, u32(178 + 4 * k));
    StoreLE(MutableByteSpan(Params), bathy::prm::DQSerial, u32(46));
    StoreLE(MutableByteSpan(Params), bathy::prm::CTSerial, u32(110));
    StoreLE(MutableByteSpan(Params), bathy::prm::Trailing, u32(178));
    DebugLog("ConBathy ProcessBBUser: V4 Bathy");
    break;
  }
  case 15:
    Coeffs.fill(0);
    StoreLE(MutableByteSpan(Coeffs), bathy::cf::DQSerial, u32(51));
    StoreLE(MutableByteSpan(Coeffs), bathy::cf::CTSerial, u32(55));
    copyIn(bathy::cf::U0, 96, 120);
    StoreLE(MutableByteSpan(Params), bathy::prm::DQSerial, u32(51));
    StoreLE(MutableByteSpan(Params), bathy::prm::CTSerial, u32(55));
    StoreLE<uint32_t>(MutableByteSpan(Params), bathy::prm::Trailing, 0);
    // Either a non-zero flag byte or a CT serial of 0 means no conductivity probe; DecodeDigBat
    // then ignores the conductivity and temperature fields.
    NoCT = GetLE<uint8_t>(body, 95) != 0 || u32(55) == 0;
    DebugLog("ConBathy ProcessBBUser: V7 Bathy");
    break;
  default:
    DebugLog("ProcessBBUser: Board Type Not Bathy");
    bathy = false;
    break;
  }
  if (bathy) TConHead::BBUser(msg, body);
  RefreshCoeffPopups();
}

void TConBathy::RefreshCoeffPopups() {
  if (dqForm_) dqForm_->UpdateCoeffsDQ(Coeffs);
  if (ctForm_) ctForm_->UpdateCoeffsCT(Coeffs);
}

// ---------------------------------------------------------------------------
// One record

void TConBathy::HeadData(TConMsg &msg) {
  // Other head data (a generic reply) is only logged and handed on.
  if (msg.Type() != mtBathyData) {
    TConHead::HeadData(msg);
    return;
  }
  // Without a valid configuration the record is dropped entirely; the base class and the listeners
  // do not see it.
  if (!ConfigValid) return;
  const ByteSpan body = msg.Body();
  if (body.size() < bathy::kRecLen) {
    ++ShortRecords;
    return;
  }
  // From here on the work is done on Rec, which gets fields added and rewritten. The message
  // itself is passed to the base class as it was received.
  std::memcpy(Rec.data(), body.data(), bathy::kRecLen);
  // Must come after the copy, because it writes the barometer into Rec, and before the decoding,
  // because gauge pressure is the absolute pressure less the barometer in use.
  UpdateBarometer();
  StoreLE(MutableByteSpan(Rec), bathy::rec::AltOffset, ParamAltOffset());
  StoreLE(MutableByteSpan(Rec), bathy::rec::DQOffset, ParamDQOffset());
  StoreLE(MutableByteSpan(Rec), bathy::rec::DQZero, ParamDQZero());
  // Taken before decoding overwrites AbsPressure; the test for a pressure jump below needs both
  // values.
  const double previous = AbsPressure;
  if (RecHeadType() == bathy::kDigitalHeadType) {
    DebugLog("ConBathy: ProcessHeadData - hDIGBAT type");
    // The digital fields come from the record as received: the offsets just
    // written overlap its time word.
    std::memcpy(digital_.data(), body.data(), bathy::kRecLen);
    DecodeDigBat();
  } else {
    CalcDigiquartz();
    CalcCTProbe();
  }
  // Salinity needs pressure and conductivity, and the other two need salinity as well. Each clears
  // its own result first, so a failure early on makes the later ones invalid too.
  CalcSalinity();
  CalcSoundSpeed();
  CalcDensity();
  // DecodeDigBat has moved the digital echo and internal temperature to these places, so both
  // record types are read alike from here. An echo that is missing or beyond the limit gives
  // altitude 0, marked invalid.
  const uint32_t echo = GetLE<uint32_t>(Rec, bathy::rec::Echo);
  AltitudeValid = echo != bathy::kNoEcho && echo < kAltEchoLimit;
  Altitude = AltitudeValid ? echo : 0;
  const int16_t rawTemp = GetLE<int16_t>(Rec, bathy::rec::IntTemp);
  // The limits are raw counts, not degrees: -799 to 1499 is accepted, about -97.5 to 183 after
  // scaling.
  InternalTempValid = rawTemp > -800 && rawTemp < 1500;
  InternalTemp = InternalTempValid ? rawTemp * kBathyIntTempScale : 0;
  // A point needs a previous pressure, and one close to the present pressure, so a single wild
  // reading does not extend the profile. After a record that gave no pressure, AbsPressure is 0
  // and the next record adds no point either.
  if (previous > 0 && std::fabs(AbsPressure - previous) <= kProfileJump)
    AddProfilePoint(int(std::clamp<int64_t>(Round(AbsPressure), 0, TBathyProfiles::kMaxIndex)), true);
  UpdateVOS();
  // Comes after the new profile point, whose running mean it may use, and before the depth, which
  // is divided by the density chosen here.
  UpdateDensity();
  if (applyUnescoDepth_)
    CalcUnescoDepth();
  else
    CalcStandardDepth();
  CheckDepthAlarm();
  TConHead::HeadData(msg);
  if (OnBathyData) OnBathyData(this, ByteSpan(Rec));
  if (diagForm_) diagForm_->ShowRecord(Rec, *this);
  SendData();
}

// Pressure from two frequency measurements, with temperature compensation. The results are cleared
// first, so each early return leaves zeros marked invalid. Coefficients belong to one transducer:
// if their serial is 0 or differs from the record's, no pressure is worked out.
void TConBathy::CalcDigiquartz() {
  AbsPressure = DQTemperature = GaugePsi = GaugeBar = 0;
  PressureValid = false;
  const uint32_t serial = CoeffSerial();
  if (serial == 0 || serial != GetLE<uint32_t>(Rec, bathy::rec::DQSerial)) return;
  // Dividing by a million makes the periods below microseconds for a clock in hertz. With a clock
  // of 15,000,000, f is 15; 4,500,000 counts over 10,000 cycles then give tau = 4,500,000 /
  // 150,000 = 30.
  const double f = CoeffD(bathy::cf::Clock) / 1000000.0;
  const double a = GetLE<uint32_t>(Rec, bathy::rec::TempN) * f;
  if (a == 0) return;
  const double b = f * GetLE<uint32_t>(Rec, bathy::rec::PressN);
  if (b == 0) return;
  const double tau = GetLE<uint32_t>(Rec, bathy::rec::PressF) / b;
  if (tau == 0) return;
  // The temperature period less its reference U0. This u drives both the corrections to the
  // pressure and the transducer temperature.
  const double u = GetLE<uint32_t>(Rec, bathy::rec::TempF) / a - CoeffD(bathy::cf::U0);
  // A polynomial in nested form: T1 + T2 u + T3 u^2 + T4 u^3 + T5 u^4. It gives the pressure
  // period expected at zero pressure, so x below is 0 when tau equals t0.
  const double t0 = CoeffD(bathy::cf::T1) +
                    u * (CoeffD(bathy::cf::T2) +
                         u * (CoeffD(bathy::cf::T3) + u * (CoeffD(bathy::cf::T4) + u * CoeffD(bathy::cf::T5))));
  const double x = 1 - t0 * t0 / (tau * tau);
  const double p = x * (CoeffD(bathy::cf::C1) + u * (CoeffD(bathy::cf::C2) + u * CoeffD(bathy::cf::C3))) *
                   (1 - x * (CoeffD(bathy::cf::D1) + u * CoeffD(bathy::cf::D2)));
  // Written as a negation so that a result that is not a number is refused too: comparisons with
  // it are false.
  if (!(p > 0 && p < 10000)) return;
  AbsPressure = p;
  // The barometer is in millibars: at 1013.25 mbar about 14.7 psi is taken off, so 114.7 psi
  // absolute is about 100 psi gauge.
  GaugePsi = p - BarometerInUse * kPsiPerMbar;
  GaugeBar = GaugePsi / TBathyProfiles::kPsiPerBar;
  DQTemperature = u * (CoeffD(bathy::cf::Y1) + u * (CoeffD(bathy::cf::Y2) + u * CoeffD(bathy::cf::Y3)));
  PressureValid = true;
}

// Two reference counts in the same record, Zero and Full, calibrate the raw counts, and the gain
// cancels out. A count equal to Full gives Ch, one equal to Zero gives Ch - CondSpan, and others
// lie on the line between. With Zero 100, Full 1900, CondSpan 90 and Ch 80, a count of 1000 gives
// 80 - 90 * 900 / 1800 = 35. Temperature uses Th and TempSpan in the same way.
void TConBathy::CalcCTProbe() {
  Conductivity = Temperature = 0;
  CTValid = false;
  const uint32_t serial = CoeffCTSerial();
  if (serial == 0 || serial != GetLE<uint32_t>(Rec, bathy::rec::CTSerial)) return;
  const double zero = GetLE<uint16_t>(Rec, bathy::rec::Zero), full = GetLE<uint16_t>(Rec, bathy::rec::Full);
  // References outside these limits make the record's counts unusable. Past this test Full exceeds
  // Zero by more than 1500, so k can be 0 only through the gain.
  if (!(zero < 200 && full > 1700)) return;
  const double g = CoeffD(bathy::cf::Gain);
  const double k = (full - zero) * g;
  if (k == 0) return;
  const double m = CoeffD(bathy::cf::CondSpan) / k;
  const double c = m * (g * GetLE<uint16_t>(Rec, bathy::rec::Cond)) + (CoeffD(bathy::cf::Ch) - m * g * full);
  const double n = CoeffD(bathy::cf::TempSpan) / k;
  const double t = n * (g * GetLE<uint16_t>(Rec, bathy::rec::CTTemp)) + (CoeffD(bathy::cf::Th) - g * full * n);
  // The pair is accepted or refused together, since salinity needs both.
  if (c > 0 && c < 100 && t > -10 && t < 65) {
    Conductivity = c;
    Temperature = t;
    CTValid = true;
  }
}

// The digital head sends finished values, so they are range-checked and not calculated. Everything
// is read from digital_, the untouched copy, while Rec is rewritten to the common layout for
// HeadData and the listeners.
void TConBathy::DecodeDigBat() {
  AbsPressure = DQTemperature = GaugePsi = GaugeBar = 0;
  PressureValid = false;
  Conductivity = Temperature = 0;
  CTValid = false;
  const ByteSpan d(digital_);
  const double p = BathyFloatLE(d, bathy::dig::Pressure);
  if (p > 0 && p < 10000) {
    AbsPressure = p;
    GaugePsi = p - BarometerInUse * kPsiPerMbar;
    GaugeBar = GaugePsi / TBathyProfiles::kPsiPerBar;
    DQTemperature = BathyFloatLE(d, bathy::dig::DQTemp);
    PressureValid = true;
  }
  // The comparisons already refuse NaN in either value and both infinities in t; the isfinite test
  // adds minus infinity in c.
  const double c = BathyFloatLE(d, bathy::dig::Cond), t = BathyFloatLE(d, bathy::dig::Temp);
  // A value that is not a number is no reading either.
  if (!NoCT && c < 100 && t >= -10 && t < 65 && std::isfinite(c)) {
    Conductivity = c;
    Temperature = t;
    CTValid = true;
  }
  if (diagForm_)
    diagForm_->ShowDigital(!NoCT, BathyFloatLE(d, bathy::dig::VOS), BathyFloatLE(d, bathy::dig::Depth),
                           BathyFloatLE(d, bathy::dig::Salinity));
  // Moves the fields to where the other record type has them. Reading from digital_ matters,
  // because the two layouts overlap and a field written here could otherwise spoil one still to be
  // read.
  StoreLE(MutableByteSpan(Rec), bathy::rec::DQSerial, GetLE<uint32_t>(d, bathy::dig::DQSerial));
  StoreLE(MutableByteSpan(Rec), bathy::rec::CTSerial, GetLE<uint32_t>(d, bathy::dig::CTSerial));
  StoreLE(MutableByteSpan(Rec), bathy::rec::Echo, GetLE<uint32_t>(d, bathy::dig::Echo));
  StoreLE(MutableByteSpan(Rec), bathy::rec::IntTemp, GetLE<int16_t>(d, bathy::dig::IntTemp));
  StoreLE(MutableByteSpan(Rec), bathy::rec::Time, GetLE<uint32_t>(d, bathy::dig::Time));
  // Bytes 8 to 23 and 28 to 43 came in the digital layout and would be misread under the common
  // one, so they are cleared; 24 to 27 are left.
  std::fill(Rec.begin() + 8, Rec.begin() + 24, uint8_t(0));
  std::fill(Rec.begin() + 28, Rec.begin() + 44, uint8_t(0));
}

// The salinity function takes decibars, hence the factor 10: 5 bar is passed as 50. A result of 0
// or less, or of 100 or more, is no reading.
void TConBathy::CalcSalinity() {
  Salinity = 0;
  SalinityValid = false;
  if (!(PressureValid && CTValid)) return;
  const double s = unesco::Salinity(Conductivity, Temperature, GaugeBar * 10);
  if (s > 0 && s < 100) {
    Salinity = s;
    SalinityValid = true;
  }
}

// Here the pressure is passed in bars, unlike the salinity call. Only a speed strictly between
// 1000 and 2000 m/s is kept.
void TConBathy::CalcSoundSpeed() {
  SoundSpeed = 0;
  SoundSpeedValid = false;
  if (!(PressureValid && CTValid && SalinityValid)) return;
  const double c = unesco::SoundSpeed(Salinity, Temperature, GaugeBar);
  if (c > 1000 && c < 2000) {
    SoundSpeed = c;
    SoundSpeedValid = true;
  }
}

void TConBathy::CalcDensity() {
  Density = 0;
  DensityValid = false;
  if (!(PressureValid && CTValid && SalinityValid)) return;
  // If a later step fails, Density stays at this nominal 1.0 with DensityValid false, so readers
  // must look at the flag.
  Density = 1.0;
  const double k = unesco::SecantBulkModulus(Salinity, Temperature, GaugeBar);
  if (k == 0) return;
  // Compression by the water above: surface density is divided by 1 - P / K. At 100 bar with K =
  // 23,000 bar, q is 0.99565, and 1025 kg/m3 at the surface becomes about 1.0295 g/cm3 after the
  // division by 1000.
  const double q = 1 - GaugeBar / k;
  if (q == 0) return;
  const double rho = unesco::SurfaceDensity(Salinity, Temperature) / q / 1000;
  if (rho > 0.9 && rho < 1.15) {
    Density = rho;
    DensityValid = true;
  }
}

// Starts from metres of water of density 1 per bar at standard gravity, then corrects for the
// density in use and local gravity. At 10 bar, density 1.025 and standard gravity the depth is
// 101.97 / 1.025 = 99.49 m.
void TConBathy::CalcStandardDepth() {
  const TConGlobals *g = Globals();
  const double gravity = g ? g->Gravity() : kBathyStdGravity;
  // A density or gravity of 0 (a bad manual setting) gives no depth rather
  // than an infinite one.
  Depth = DensityInUse > 0 && gravity > 0
              ? GaugeBar / DensityInUse * TBathyProfiles::kMetresPerBar * kBathyStdGravity / gravity
              : 0;
  DepthValid = true;
}

// Depth as pressure over density times gravity, in SI units: psi become pascals and g/cm3 become
// kg/m3 by the 1000. 10 bar of gauge pressure at density 1.025 gives about 99.5 m under standard
// gravity. Gravity is first updated for the present pressure, so that PressureGravity answers for
// this record.
void TConBathy::CalcUnescoDepth() {
  TConGlobals *g = Globals();
  double gravity = kBathyStdGravity;
  if (g) {
    g->UpdateGravityForPressure(GaugePsi);
    gravity = g->PressureGravity();
  }
  Depth = DensityInUse > 0 && gravity > 0 ? GaugePsi * kBathyPascalPerPsi / (gravity * DensityInUse * 1000) : 0;
  DepthValid = true;
}

// The alarm sounds inside the band, limits included, and is judged anew for each record, so
// OnDepthAlarm repeats while the depth stays there. The limits are compared in the display unit
// selected, not always in metres.
void TConBathy::CheckDepthAlarm() {
  AlarmActive = false;
  if (!DepthAlarmEnable) return;
  // The offsets are thousandths of a metre: depth 12 with offset 1500 and zero 200 gives 12 - 1.5
  // + 0.2 = 10.7 m.
  const double d = ToRangeUnits(Depth - ParamDQOffset() / 1000.0 + ParamDQZero() / 1000.0);
  if (DepthAlarmMin <= d && d <= DepthAlarmMax) {
    AlarmActive = true;
    if (OnDepthAlarm) OnDepthAlarm(this);
  }
}

// ---------------------------------------------------------------------------
// Sources in use

void TConBathy::UpdateBarometer() {
  const TConGlobals *g = Globals();
  if (!g) return;
  double value = 0;
  uint8_t source = 0;
  switch (barometerMode_) {
  case bmManual:
    value = g->ManualBarometer();
    source = bmManual;
    break;
  case bmMeasured:
    if (g->BarometerValid()) {
      value = g->MeasuredBarometer();
      source = bmMeasured;
    } else {
      // The mode stays measured but the source is reported as manual, so listeners learn what is
      // really used. Once the barometer is valid again, the next call returns to it.
      value = g->ManualBarometer();
      source = bmManual;
    }
    break;
  // A mean has no meaning for the barometer; the value and source in use stay unchanged.
  default:
    return;
  }
  BarometerInUse = value;
  StoreLE(MutableByteSpan(Rec), bathy::rec::Baro, int32_t(std::clamp<int64_t>(Round(value), INT32_MIN, INT32_MAX)));
  // The value is refreshed on each call, but the event and the message to the slaves follow only a
  // change of source, not every record.
  if (source == BarometerSource) return;
  BarometerSource = source;
  if (OnBarometerMode) OnBarometerMode(this, source);
  SendInfo();
}

// Relies on SoundSpeedValid of the current record, so HeadData calls it after CalcSoundSpeed. One
// record without a valid speed is enough to fall back to the manual value, and the next valid one
// switches back.
void TConBathy::UpdateVOS() {
  const TConGlobals *g = Globals();
  if (!g) return;
  uint8_t source = 0;
  switch (locVOSMode_) {
  case bmManual:
    VOSInUse = g->VOS();
    source = bmManual;
    break;
  case bmMeasured:
    if (SoundSpeedValid) {
      VOSInUse = SoundSpeed;
      source = bmMeasured;
    } else {
      VOSInUse = g->VOS();
      source = bmManual;
    }
    break;
  default:
    return;
  }
  if (source == VOSSource) return;
  VOSSource = source;
  if (OnLocVOSMode) OnLocVOSMode(this, source);
  SendInfo();
}

// Depth depends on the whole column above the sensor, so the profile's mean density down to the
// present pressure is preferred even in measured mode. The local density serves only where the
// profile has no mean yet.
void TConBathy::UpdateDensity() {
  const TConGlobals *g = Globals();
  if (!g) return;
  // Beyond the deepest step held, the index stops at that step and its mean is used; without a
  // pressure it is 0.
  const int i = profiles_->IndexOf(AbsPressure);
  const double mean = profiles_->At(TBathyProfiles::MeanDens, i);
  TBathyMode mode = densityMode_;
  // Without a valid density, measured mode behaves as mean mode, which in turn uses the manual
  // density when the profile entry is 0, meaning no value.
  if (mode == bmMeasured && !DensityValid) mode = bmMean;
  uint8_t source = 0;
  switch (mode) {
  case bmManual:
    DensityInUse = g->Density();
    source = bmManual;
    break;
  case bmMean:
    DensityInUse = mean != 0 ? mean : g->Density();
    source = mean != 0 ? bmMean : bmManual;
    break;
  case bmMeasured:
    DensityInUse = mean != 0 ? mean : Density;
    source = bmMeasured;
    break;
  default:
    return;
  }
  StoreLE(MutableByteSpan(Rec), bathy::rec::Density, float(DensityInUse));
  // The source is not compared with the former one here: the event and SendInfo follow each call,
  // thus each record HeadData handles.
  DensitySource = source;
  if (OnDensityMode) OnDensityMode(this, source);
  SendInfo();
}

void TConBathy::SendInfo() {
  if (!(Active() && IsMaster() && HasSlaves())) return;
  DebugLog("Send Info Nd " + std::to_string(Node()));
  TConMsg m(bathy::kInfoMsgLen);
  InitMsg(m, uint16_t(bathy::kInfoMsgLen));
  InitMsgType(m, mtBathyInfo);
  // Bytes 15 to 17 are the first three of the body on the receiving side. The modes are sent, not
  // the sources in use: a slave picks its source from its own readings and globals.
  m[15] = densityMode_;
  m[16] = barometerMode_;
  m[17] = locVOSMode_;
  SendToSlaves(m);
}

// ---------------------------------------------------------------------------
// Profile

void TConBathy::ClearProfiles(bool announce) {
  profiles_->Clear();
  if (announce) AnnounceProfiles();
}

// A point from a file is already in the store at n. A live one needs a valid density, from which
// the mean and depth are built; that also implies valid pressure, temperature and salinity, though
// not sound speed. Returns the index used, or -1 if nothing was added.
int TConBathy::AddProfilePoint(int n, bool live) {
  if (!live) return profiles_->AddPoint(n, nullptr);
  if (!DensityValid) return -1;
  TBathyProfiles::TLivePoint p;
  p.LocalDensity = Density;
  p.SoundSpeed = SoundSpeed;
  p.GaugePsi = GaugePsi;
  p.Temperature = Temperature;
  p.Salinity = Salinity;
  p.AbsolutePsi = AbsPressure;
  return profiles_->AddPoint(n, &p);
}

bool TConBathy::ReadProfileFile(std::string &why) {
  std::string bytes;
  if (!ReadBathyProfileBytes(ProfileFileName, bytes, why)) return false;
  // Parsed into a separate store, so that a file failing halfway leaves the profile in use
  // untouched.
  auto scratch = std::make_unique<TBathyProfiles>();
  if (!scratch->FromBP3(bytes, why)) return false;
  *profiles_ = *scratch;
  if (OnProfileLoaded) OnProfileLoaded(this);
  // Comes after the copy, since the slaves answer it by asking for the new contents.
  AnnounceProfiles();
  return true;
}

// QSaveFile writes to a temporary file and puts it in place of the target at commit, so a failed
// or short write leaves an earlier file as it was.
bool TConBathy::WriteProfileFile(std::string &why) {
  QSaveFile file(QString::fromStdString(ProfileFileName));
  const std::string text = profiles_->ToBP3();
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
      !file.commit()) {
    why = "it cannot be written (" + file.errorString().toStdString() + ")";
    return false;
  }
  return true;
}

bool TConBathy::LoadProfileDialog() {
  // Stays empty if the choice is cancelled. The folder, in contrast, is remembered as soon as a
  // file is chosen, even when it then fails to load.
  ProfileFileName.clear();
  const std::string file = ChooseLoadFile ? ChooseLoadFile(ProfileFolder)
                                          : QFileDialog::getOpenFileName(PopupOwner, QStringLiteral("Select Profile"),
                                                                         QString::fromStdString(ProfileFolder),
                                                                         QStringLiteral("Profiles (*.BP3)"))
                                                .toStdString();
  if (file.empty()) return false;
  ProfileFolder = QFileInfo(QString::fromStdString(file)).absolutePath().toStdString();
  ProfileFileName = file;
  std::string why;
  if (ReadProfileFile(why)) return true;
  platform::ShowMessage(QString::fromStdString("Profile " + file + " not loaded: " + why), QString(),
                        platform::MsgKind::Warning);
  return false;
}

bool TConBathy::SaveProfileDialog() {
  // The length is the index of the deepest step, so 0 means there is nothing to save; no message
  // is shown.
  if (profiles_->Length() == 0) return false;
  const std::string proposed = FormatDateTime("ddd_d_mmm_hh_mm", Now());
  std::string file;
  if (ChooseSaveFile) {
    file = ChooseSaveFile(ProfileFolder, proposed);
  } else {
    const QString folder = QString::fromStdString(ProfileFolder);
    file = QFileDialog::getSaveFileName(
               PopupOwner, QStringLiteral("Save Profile"),
               QString::fromStdString(proposed).prepend(folder.isEmpty() ? QString() : folder + "/"),
               QStringLiteral("Profiles (*.BP3)"))
               .toStdString();
  }
  if (file.empty()) return false;
  // The extension is added only to a name without one: "run" becomes "run.BP3", while "run.txt" is
  // kept.
  if (QFileInfo(QString::fromStdString(file)).suffix().isEmpty()) file += ".BP3";
  ProfileFolder = QFileInfo(QString::fromStdString(file)).absolutePath().toStdString();
  ProfileFileName = file;
  std::string why;
  if (WriteProfileFile(why)) return true;
  platform::ShowMessage(QString::fromStdString("Profile " + file + " not saved: " + why), QString(),
                        platform::MsgKind::Warning);
  return false;
}

// The length is itself the index of the deepest entry, so no 1 is subtracted. An empty profile
// gives the depth at index 0, which Clear sets to 0.
std::string TConBathy::EndDepthText() const {
  const TBathyProfiles &p = *profiles_;
  const int l = std::clamp(p.Length(), 0, TBathyProfiles::kMaxIndex);
  return FloatToStr(double(Round(p.At(TBathyProfiles::Depth, l))));
}

void TConBathy::AnnounceProfiles() { SendProfileAnnounce(0xFF); }

// Starts the transfer. A slave answers the announcement by asking for record 0, the master sends
// it to all slaves, and each record received prompts the request for the next, up to record 7.
// ProcessProfileAnnounce does not read the byte `records`.
void TConBathy::SendProfileAnnounce(uint8_t records) {
  // Whatever was sent before, the slaves are to have the store as it is now.
  profileRecordsSent_ = 0;
  if (!(Active() && IsMaster() && HasSlaves())) return;
  DebugLog("Send Profile Nd=" + std::to_string(Node()));
  TConMsg m(bathy::kProfileAnnounceLen);
  InitMsg(m, uint16_t(bathy::kProfileAnnounceLen));
  InitMsgType(m, mtBathyProfile);
  m[15] = records;
  SendToSlaves(m);
}

void TConBathy::ProcessProfileAnnounce(const TConMsg &) {
  DebugLog("Process Profile Nd=" + std::to_string(Node()));
  if (!Active() || IsMaster()) return;
  // A new announcement restarts at record 0, even in the middle of a transfer, because records
  // already taken may be out of date.
  profileRecordAwaited_ = 0;
  RequestProfileRecord(0);
}

// The request goes to the first node at this address (the master, which
// answers it to all its slaves): the exchange keeps the nodes of an address
// in order of priority.
void TConBathy::RequestProfileRecord(uint8_t r) {
  if (!Active() || IsMaster() || !Connection()) return;
  DebugLog("Send Profile Request Rec=" + std::to_string(r) + " Nd=" + std::to_string(Node()));
  TConMsg m(bathy::kProfileRequestLen);
  InitMsg(m, uint16_t(bathy::kProfileRequestLen));
  InitMsgType(m, mtSendBathyProfileReq);
  m[15] = r;
  m.SetSrc(0);
  m.SetDest(0);
  Connection()->Send(this, Node(), m, true);
}

void TConBathy::ProcessProfileRequest(const TConMsg &msg) {
  // Checked before byte 15 is read.
  if (msg.Size() < bathy::kProfileRequestLen) {
    ++ShortRecords;
    return;
  }
  DebugLog("Process Profile Request Rec=" + std::to_string(msg[15]) + " Nd=" + std::to_string(Node()));
  if (!IsMaster()) return;
  const uint8_t r = msg[15];
  // Every slave has had it: the request is another slave's for the same
  // copy (or a copy meant for another slave taken as an answer).
  if (r < TBathyProfiles::kRecords && (profileRecordsSent_ >> r) & 1) return;
  SendProfileRecord(r);
}

// The record is marked as sent before it goes out, one bit for each of the 8 records: record 3
// sets the bit of value 8. The marks last until the next announcement clears them.
void TConBathy::SendProfileRecord(uint8_t r) {
  if (r >= TBathyProfiles::kRecords || !(Active() && IsMaster() && HasSlaves())) return;
  profileRecordsSent_ = uint8_t(profileRecordsSent_ | (1u << r));
  DebugLog("Send Profile Rec=" + std::to_string(r) + " Nd=" + std::to_string(Node()));
  TConMsg m(bathy::kProfileRecordLen);
  InitMsg(m, uint16_t(bathy::kProfileRecordLen));
  InitMsgType(m, mtSendBathyProfile);
  MutableByteSpan b = m.MutableBytes();
  b[15] = r;
  // Kept within 0 to 6400, which fits the 16 bits; the receiver refuses anything longer.
  StoreLE<uint16_t>(b, 16, uint16_t(std::clamp(profiles_->Length(), 0, TBathyProfiles::kMaxIndex)));
  const TBathyProfiles::TRecordValues &values = profiles_->Record(r);
  // All 6401 values are sent whatever the length, so that a slave's old entries below the end are
  // overwritten too. Value i stands at byte 18 + 8 * i, the last one at 51,218.
  for (size_t i = 0; i < values.size(); ++i) StoreLE<double>(b, 18 + 8 * i, values[i]);
  b[bathy::kProfileRecordLen - 1] = 0;
  SendToSlaves(m);
}

void TConBathy::ProcessProfileRecord(const TConMsg &msg) {
  const ByteSpan b = msg.Bytes();
  const uint16_t length = GetLE<uint16_t>(b, 16);
  if (b.size() < bathy::kProfileRecordLen || length > TBathyProfiles::kMaxIndex) {
    ++ShortRecords;
    return;
  }
  const uint8_t r = b[15];
  DebugLog("Process Profile Rec=" + std::to_string(r) + " Nd=" + std::to_string(Node()));
  if (r >= TBathyProfiles::kRecords) return;
  TBathyProfiles::TRecordValues &values = profiles_->Record(r);
  for (size_t i = 0; i < values.size(); ++i) values[i] = GetLE<double>(b, 18 + 8 * i);
  // Each record brings the length, but the slave's profile is consistent only after the last of
  // the eight; until then new records stand beside old ones.
  profiles_->SetLength(length);
  // Copies of the other slaves' answers are taken but ask for nothing.
  if (r != profileRecordAwaited_) return;
  // After record 7 this becomes -1, which matches no record number, so late copies ask for
  // nothing.
  profileRecordAwaited_ = r < TBathyProfiles::kRecords - 1 ? r + 1 : -1;
  if (profileRecordAwaited_ >= 0) RequestProfileRecord(uint8_t(profileRecordAwaited_));
}

// ---------------------------------------------------------------------------
// Popups

TfrmPopupBathySetup *TConBathy::SetupPopup() const { return setupForm_; }
TfrmPopupBathyOffset *TConBathy::OffsetPopup() const { return offsetForm_; }
TfrmPopupBathyDiag *TConBathy::DiagPopup() const { return diagForm_; }
TfrmPopupBathyCoeffsDQ *TConBathy::DQPopup() const { return dqForm_; }
TfrmPopupBathyCoeffsCT *TConBathy::CTPopup() const { return ctForm_; }
TfrmPopupBathyProfile *TConBathy::ProfilePopup() const { return profileForm_; }

bool TConBathy::PopupVisible(TPopup p) const {
  const QWidget *w = nullptr;
  switch (p) {
  case TPopup::Setup:
    w = setupForm_;
    break;
  case TPopup::Offset:
    w = offsetForm_;
    break;
  case TPopup::Diag:
    w = diagForm_;
    break;
  case TPopup::DQ:
    w = dqForm_;
    break;
  case TPopup::CT:
    w = ctForm_;
    break;
  case TPopup::Profile:
    w = profileForm_;
    break;
  }
  // isHidden() tells whether the popup itself was hidden. isVisible() would also be false while
  // its parent window is hidden, and the popup would then be saved as closed.
  return w && !w->isHidden();
}

void TConBathy::ShowPopup(TPopup p, bool show) {
  QPoint *pos = &PopupPosn[size_t(p)];
  // A template lambda, because each form member has its own type. A form that is already open is
  // left alone.
  auto open = [&](auto &form) {
    if (!show) {
      TfrmPopup::Dismiss(form);
      return;
    }
    // Every popup lives in the window that owns the node.
    if (!form && PopupOwner) TfrmPopup::ShowPopup(this, PopupOwner, pos, form);
  };
  switch (p) {
  case TPopup::Setup:
    open(setupForm_);
    break;
  case TPopup::Offset:
    open(offsetForm_);
    break;
  case TPopup::Diag:
    open(diagForm_);
    break;
  case TPopup::DQ:
    open(dqForm_);
    break;
  case TPopup::CT:
    open(ctForm_);
    break;
  case TPopup::Profile:
    open(profileForm_);
    break;
  }
}

// The chart calls do nothing while the profile popup is closed; the points themselves are held in
// the store, not in the chart.
void TConBathy::AddProfileChartPoint(int quantity, double value, int index) {
  if (profileForm_) profileForm_->LivePoint(quantity, value, index);
}
void TConBathy::ProfileChartNew() {
  if (profileForm_) profileForm_->MarkNew();
}
void TConBathy::ProfileChartSaved() {
  if (profileForm_) profileForm_->MarkSaved();
}
void TConBathy::ProfileChartLoaded() {
  if (profileForm_) profileForm_->MarkLoaded();
}
void TConBathy::ProfileChartReload() {
  if (profileForm_) profileForm_->Reload();
}
void TConBathy::SetProfileChartQuantity(int quantity) {
  // Remembered even when no popup is open.
  chartQuantity_ = quantity;
  if (profileForm_) profileForm_->ShowQuantity(quantity);
}
