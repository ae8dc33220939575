// The INS node: life, settings, what the INS sends and the timers.
#include "ins/ConSolvane.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "ins/PopupSolvaneDiagForm.h"
#include "ins/SolvaneFrame.h"
#include "platform/Prompt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace solvane;

namespace {

// The main tick is twice as fast in cmMic. MainTimerTick works out its limits from the interval in
// force, so its tick counts follow when ApplyTimers switches between the two.
constexpr int kMainMs = 1000, kMainMicMs = 500, kMicMs = 1000, kDataMs = 500, kAckMs = 1000;
constexpr double kSanitiseLimit = 10000.0, kSanitiseFloor = 0.001;
// Fields 22 to 29 of msgNavSoln, one bit each in navValid_, which as a uint8_t has no room for
// more than eight.
constexpr size_t kNavValidFirst = 22, kNavValidCount = 8;

// A value the INS reports as a measurement: NaN, one outside +-10000 or one
// below 0.001 in magnitude is no value (0).
double Sanitised(double v) {
  // The range ends are excluded but the floor is not: exactly 10000 becomes 0, exactly 0.001 is
  // kept. Infinities fail the range test.
  if (std::isnan(v) || !(v > -kSanitiseLimit && v < kSanitiseLimit) || std::fabs(v) < kSanitiseFloor) return 0.0;
  return v;
}

// The offsets are byte offsets into the record, not field numbers: multiples of 8 where FillRecord
// made the record, 1 + 8k in the velocity record with its leading status byte.
template <size_t N> void SanitiseDoubles(TSolvaneRecord<N> &rec, std::initializer_list<size_t> offsets) {
  for (size_t at : offsets) rec.SetDoubleAt(at, Sanitised(rec.DoubleAt(at)));
}

// A record from the first `fields` 8-byte fields of the payload, each
// reversed; only whole fields are read, what the payload lacks stays 0.
template <size_t N> void FillRecord(TSolvaneRecord<N> &rec, ByteSpan payload, size_t fields) {
  // Cleared first, so that a short payload leaves zeros and not the values of the message before.
  rec.Bytes.fill(0);
  for (size_t i = 0; i < fields && 8 * i < N; ++i) {
    if (8 * (i + 1) > payload.size()) break;
    // For field 1, record bytes 8 to 15 come from payload bytes 15 down to 8. The second bound
    // keeps the copy inside a record whose size is not a multiple of 8.
    for (size_t j = 0; j < 8 && 8 * i + j < N; ++j) rec.Bytes[8 * i + j] = payload[8 * i + 7 - j];
  }
}

std::string HexDump(ByteSpan b) {
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) s += ' ';
    s += IntToHex(b[i], 2);
  }
  return s;
}

} // namespace

// The timers are members and also children of this object. Members are destroyed before the
// QObject base deletes its children, so each timer has left the child list by then. None of them
// runs until SetActive starts it.
TConSolvane::TConSolvane(QObject *owner)
    : TConHead(owner), cmdMsg_(kPreparedLen), cfgMsg_(kPreparedLen), mainTimer_(this), micTimer_(this),
      dataTimer_(this), ackTimer_(this) {
  SetNode(kDefaultNode);
  SetPriority(128);
  SetConClass(atPellixINS);
  auto timer = [this](QTimer &t, const char *name, int ms, void (TConSolvane::*tick)()) {
    t.setObjectName(QString::fromLatin1(name));
    t.setInterval(ms);
    connect(&t, &QTimer::timeout, this, tick);
  };
  timer(mainTimer_, "MainTimer", kMainMs, &TConSolvane::MainTimerTick);
  timer(micTimer_, "MicTimer", kMicMs, &TConSolvane::MicTimerTick);
  timer(dataTimer_, "DataTimer", kDataMs, &TConSolvane::DataTimerTick);
  timer(ackTimer_, "AckTimer", kAckMs, &TConSolvane::AckTimerTick);
}

TConSolvane::~TConSolvane() {
  BeginDestroy();
  TfrmPopup::Dismiss(diagForm_);
  // Virtual dispatch does not reach a derived override from a destructor, so the class is named
  // outright. With false the call loads nothing and stops all four timers.
  TConSolvane::SetActive(false);
}

// --- Settings ---

bool TConSolvane::LoadSettings() {
  // False means no store or no key, and then nothing has been changed. Any other gap, even a
  // missing configuration, falls back to defaults and still returns true.
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return false;
  const std::string &k = Key();
  // The defaults are applied first. A stored configuration follows only if its size is exactly
  // kSize and FromBytes accepts it.
  working_ = TSolvaneCfg{};
  ApplyConfig(working_);
  if (reg->GetBinarySize(k, "PellixINSCfg") == TSolvaneCfg::kSize) {
    std::array<uint8_t, TSolvaneCfg::kSize> b{};
    reg->ReadBinary(k, "PellixINSCfg", b.data(), b.size());
    TSolvaneCfg stored;
    if (stored.FromBytes(ByteSpan(b))) ApplyConfig(stored);
  }
  SetLocation(reg->ReadString(k, "Location", ""));
  SetNode(TNodes(reg->ReadInteger(k, "Node", kDefaultNode)));
  SetPriority(TPriority(reg->ReadInteger(k, "Priority", 128)));
  SetConClass(TAppClasses(reg->ReadByte(k, "AppClass", uint8_t(atPellixINS))));
  insEnabled_ = reg->ReadBool(k, "Enabled", true);
  // A stored number outside the known modes is moved to the nearest one, so -1 becomes cmSer. The
  // line below instead takes anything but ssDvl as ssAtt.
  commsMode_ = TCommsMode(std::clamp(reg->ReadInteger(k, "CommsMode", cmSer), int32_t(cmSer), int32_t(cmMic)));
  statSel_ = reg->ReadInteger(k, "INSStatSel", ssAtt) == ssDvl ? ssDvl : ssAtt;
  getDVL_ = reg->ReadBool(k, "GetDVL", true);
  const TPoint posn = reg->ReadPoint(k, RegValueName("DiagFormPosn"), TPoint{0, 0});
  DiagFormPosn = QPoint(posn.X, posn.Y);
  DiagFormEnable = reg->ReadBool(k, RegValueName("DiagFormEnable"), true);
  diagFormVisible_ = reg->ReadBool(k, RegValueName("DiagFormVisible"), false);
  disableInit_ = reg->ReadBool(k, RegValueName("DisableInit"), false);
  calScore_ = reg->ReadFloat(k, "INSCalScore", 0.0);
  SetDataRate(reg->ReadInteger(k, "INSDataRate", 2));
  // Must come after DiagFormPosn has been read, because ShowDiag hands that point to the popup.
  if (diagFormVisible_) ShowDiag(true);
  return true;
}

void TConSolvane::SaveSettings() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return;
  const std::string &k = Key();
  // The popup's state is written whatever the configuration holds. Everything after the baud rate
  // check is written only when both ports have a baud rate other than 0.
  reg->WriteBool(k, RegValueName("DiagFormVisible"), IsDiagFormVisible());
  reg->WriteBool(k, RegValueName("DiagFormEnable"), DiagFormEnable);
  reg->WritePoint(k, RegValueName("DiagFormPosn"), TPoint{DiagFormPosn.x(), DiagFormPosn.y()});
  // A configuration never read (both baud rates 0) is not written over the
  // stored one.
  if (cfg_.Ports[0].Baud() == 0 || cfg_.Ports[1].Baud() == 0) return;
  reg->WriteBool(k, "Enabled", insEnabled_);
  reg->WriteInteger(k, "CommsMode", commsMode_);
  reg->WriteInteger(k, "INSStatSel", statSel_);
  reg->WriteBool(k, "GetDVL", getDVL_);
  const auto b = cfg_.ToBytes();
  reg->WriteBinary(k, "PellixINSCfg", b.data(), b.size());
  reg->WriteFloat(k, "INSCalScore", calScore_);
  reg->WriteInteger(k, "INSDataRate", dataRate_);
}

// --- Life ---

void TConSolvane::SetActive(bool value) {
  // Settings are read only on the change from off to on, so a repeated call with true does not
  // overwrite values changed since.
  if (value && !Active()) {
    settingsLoaded_ = LoadSettings();
    if (!settingsLoaded_) {
      platform::MessageRequest r;
      r.text = QStringLiteral("ERROR Loading Settings... Try re-booting or re-installing Drosna Pro?");
      r.caption = QStringLiteral("Pellix INS Load Settings");
      r.kind = platform::MsgKind::Warning;
      r.topMost = true;
      platform::ShowMessage(r);
    } else {
      SetAutoSend(true);
    }
    // The qualified call reaches the registration switch of the node base. Plain SetEnabled would
    // change the INS enable flag instead.
    TConNode::SetEnabled(settingsLoaded_);
  }
  TConHead::SetActive(value);
  // Active() is asked again because the base may not have gone active, for instance after a failed
  // load. A call with true on a node already active also passes here: it restarts the timers and
  // reboots the head.
  if (value && Active()) {
    mainTimer_.start();
    dataTimer_.start();
    // Has to follow the base call above: ApplyTimers leaves the MicTimer alone while the node is
    // not active.
    ApplyTimers();
    // The rate read with the settings could not reach the link before the
    // node was registered.
    SetDataRate(dataRate_);
    Reboot();
  } else if (!value) {
    mainTimer_.stop();
    micTimer_.stop();
    dataTimer_.stop();
    ackTimer_.stop();
  }
}

void TConSolvane::ApplyTimers() {
  const bool mic = commsMode_ == cmMic;
  const int interval = mic ? kMainMicMs : kMainMs;
  // Setting the interval of a running QTimer restarts its period. InitStep comes through here with
  // an unchanged mode, and without this test each such call would put off the next main tick.
  if (mainTimer_.interval() != interval) mainTimer_.setInterval(interval);
  if (!Active()) return;
  if (mic && !micTimer_.isActive()) micTimer_.start();
  if (!mic) micTimer_.stop();
}

// --- Values ---

void TConSolvane::SetEnabled(bool value) {
  // Only the flag changes and the timers run on; HeadData then stops decoding.
  insEnabled_ = value;
  if (OnEnabled) OnEnabled(this, value);
}

void TConSolvane::SetInitialised(bool value) {
  // The event fires even when the value stays the same. Write, for one, calls this at every
  // msgGenCfg flag, so a listener has to cope with repeats.
  initialised_ = value;
  if (OnInitialised) OnInitialised(this, value);
}

void TConSolvane::SetCommsMode(TCommsMode mode) {
  commsMode_ = mode;
  ApplyTimers();
  UpdateDiagPanels();
  if (OnCommsChange) OnCommsChange(this, mode);
}

void TConSolvane::SetStatSel(TStatSelect sel) {
  statSel_ = sel;
  UpdateDiagPanels();
  if (OnStatSelChange) OnStatSelChange(this, sel);
}

void TConSolvane::SetGetDVL(bool value) {
  getDVL_ = value;
  UpdateDiagPanels();
  if (OnGetDVLChange) OnGetDVLChange(this, value);
}

void TConSolvane::SetShowPanel(bool value) {
  showPanel_ = value;
  if (OnShowPanel) OnShowPanel(this, value);
}

void TConSolvane::SetPlotAllTrails(bool value) {
  plotAllTrails_ = value;
  if (OnPlotAllTrails) OnPlotAllTrails(this, value);
}

// --- The diagnostics popup ---

TfrmPopupSolvaneDiag *TConSolvane::DiagForm() const { return diagForm_; }

bool TConSolvane::IsDiagFormVisible() const { return diagForm_ && diagForm_->isVisible(); }

void TConSolvane::ShowDiag(bool on) {
  // This holds what was asked for, while IsDiagFormVisible looks at the form itself. SaveSettings
  // stores the latter.
  diagFormVisible_ = on;
  if (!on) {
    TfrmPopup::Dismiss(diagForm_);
    return;
  }
  if (diagForm_) return;
  TfrmPopup::ShowPopup<TfrmPopupSolvaneDiag>(this, OwnerControl, &DiagFormPosn, diagForm_);
  // Both calls do nothing without a form, so they come after ShowPopup, which is given diagForm_
  // to fill.
  SetDiagCoordLabels(usblMode_ == umRel);
  UpdateDiagPanels();
}

void TConSolvane::ToggleDiag() { ShowDiag(!IsDiagFormVisible()); }

void TConSolvane::SetDiagCoordLabels(bool relative) {
  if (diagForm_) diagForm_->SetCoordLabels(relative);
}

void TConSolvane::UpdateDiagPanels() {
  if (!diagForm_) return;
  const bool mic = commsMode_ == cmMic;
  // In cmMic the choice follows statSel_, in the other modes getDVL_: cmMic with ssAtt gives true,
  // cmSer with getDVL_ on gives false.
  diagForm_->ShowGroups((mic && statSel_ == ssAtt) || (!mic && !getDVL_));
}

void TConSolvane::DiagLog(uint16_t code, bool sent) {
  if (IsDiagFormVisible()) diagForm_->LogMessage(code, sent);
}

// --- What arrives ---

void TConSolvane::Write(const TConMsg &msg) {
  switch (msg.Type()) {
  case mtAlive:
    noReply_ = 0;
    break;
  case mtSolvaneData: {
    // HeadData takes a changeable message and msg is const, hence the copy. The original still
    // goes on to TConHead::Write at the end.
    TConMsg copy = msg;
    HeadData(copy);
    break;
  }
  case mtHeadData: {
    // A sonar's head data carrying INS frames: decoded here (logged once,
    // by HeadData), the rest of the head's handling as for any reply.
    TConMsg copy = msg;
    HeadData(copy);
    TConHeadBase::Write(msg);
    ResetTimeout();
    return;
  }
  case mtSolvaneMsgFlag: {
    const uint32_t code = GetLE<uint32_t>(msg.Body(), 0);
    // In the link modes this flag is what makes the node initialised. In cmMic InitStep gets there
    // by its own sequence of commands and requests.
    if (code == msgGenCfg) SetInitialised(true);
    DiagLog(uint16_t(code), true);
    break;
  }
  default:
    break;
  }
  TConHead::Write(msg);
}

void TConSolvane::HeadData(TConMsg &msg) {
  // In cmMic the sonar's head data carries the INS frames, so all of it counts. In the other modes
  // data from a node of type Sonar is not the INS's and must neither be decoded nor reset the
  // silence count.
  const bool fromIns = commsMode_ == cmMic || NodeTypeName(msg.Node()) != "Sonar";
  if (!insEnabled_) {
    // Switched off, the node does not read its INS, but an INS that talks
    // is not silent: taking it for silent would drop the initialisation
    // the link reports once, and switched on again the node would wait for
    // it for ever.
    if (fromIns) noReply_ = 0;
    return;
  }
  if (commsMode_ == cmMic) {
    // The deferred branch of MainTimerTick never queues drPcomms, yet it wants pcomms_ at 1.0
    // before it queues full data. Arriving data therefore stands in for that answer.
    if (deferSends_) pcomms_ = 1.0;
    dataFlowing_ = true;
    // MicTimerTick counts this up each second and gives up the initialisation when it grows too
    // large.
    micSilence_ = 0;
  }
  if (!fromIns) return;
  noReply_ = 0;
  Decode(msg);
}

void TConSolvane::Decode(TConMsg &msg) {
  const TFrame f = ReadFrame(msg.Body(), kNodeFrameMax);
  switch (f.Check) {
  case TFrameCheck::Good:
    break;
  case TFrameCheck::BadCheck: {
    // A frame whose check word fails is not read: any byte of it may be wrong.
    ++badChecks_;
    if (IsDiagFormVisible()) diagForm_->ShowUnknownId(0x9999);
    char head[96];
    std::snprintf(head, sizeof head, "Checksum Failure, ID = %d, SUB = %d, CK = %d (Calc %d) :: [", f.Id, f.Escape,
                  f.Received, f.Computed);
    // The dump leaves out the first byte; subspan(1) needs a frame of at least one byte.
    DebugLog(head + HexDump(ByteSpan(f.Bytes).subspan(1)) + "]");
    return;
  }
  default:
    ++badFrames_;
    return;
  }
  DiagLog(f.Id, false);
  if (IsDiagFormVisible()) diagForm_->MarkActivity();
  Dispatch(f.Id, ByteSpan(f.Bytes), f.Payload(), f.Seq);
  TConHead::HeadData(msg);
}

void TConSolvane::Dispatch(uint16_t id, ByteSpan frame, ByteSpan payload, uint8_t seq) {
  // The listener gets the frame as it came, since SanitiseDoubles changes only the record.
  // Acknowledgements, USBL, sensor, configuration, address, revision and calibration messages do
  // not raise this event.
  auto insData = [&] {
    if (OnINSData) OnINSData(this, id, frame);
  };
  auto diag = [this]() -> TfrmPopupSolvaneDiag * { return IsDiagFormVisible() ? diagForm_.data() : nullptr; };
  switch (id) {
  case msgAck:
    FillRecord(ack_, payload, 1);
    ackTimer_.stop();
    // The content of ack_ is not consulted: an acknowledgement is matched to its command by order
    // alone.
    Acknowledged();
    if (commsMode_ == cmMic && deferSends_) DeferredAnswered();
    break;
  case msgPcomms:
    FillRecord(pcommsRec_, payload, 1);
    insData();
    pcomms_ = pcommsRec_.Double(0);
    // The event reports only the value 1.0. Any other value is kept in pcomms_, where it holds
    // back the requests that need 1.0.
    if (pcomms_ == 1.0 && OnPcomms) OnPcomms(this, pcomms_);
    if (commsMode_ == cmMic && deferSends_) DeferredAnswered();
    break;
  case msgSystem:
    FillRecord(system_, payload, 5);
    insData();
    if (seq > seq_) seq_ = seq;
    if (commsMode_ == cmMic && deferSends_) DeferredAnswered();
    if (OnSysStatus) OnSysStatus(this, system_);
    break;
  case msgFullData:
    // Each arrival starts the presence count afresh; MainTimerTick clears the flag when about five
    // seconds pass without another.
    fullPresent_ = {true, 0};
    FillRecord(fullData_, payload, 9);
    insData();
    SanitiseDoubles(fullData_, {0, 8, 16, 24});
    if (commsMode_ == cmMic && deferSends_) DeferredAnswered();
    if (OnFullData) OnFullData(this, fullData_);
    if (auto *d = diag()) d->ShowFullData(fullData_);
    break;
  case msgPosnData:
    FillRecord(posnData_, payload, 8);
    insData();
    SanitiseDoubles(posnData_, {0, 8, 16, 24, 32, 40, 48});
    if (OnPositionData) OnPositionData(this, posnData_);
    if (auto *d = diag()) d->ShowPositionData(posnData_);
    break;
  case msgAttData:
    attPresent_ = {true, 0};
    FillRecord(attData_, payload, 7);
    insData();
    // Attitude values are handed on as received, with no sanitising step, unlike full, position,
    // DVL, velocity and IMU data.
    if (commsMode_ == cmMic && deferSends_) DeferredAnswered();
    if (OnAttData) OnAttData(this, attData_);
    if (auto *d = diag()) d->ShowAttitudeData(attData_);
    break;
  case msgDvlData:
    dvlPresent_ = {true, 0};
    FillRecord(dvlData_, payload, 10);
    insData();
    SanitiseDoubles(dvlData_, {16, 24, 32});
    if (commsMode_ == cmMic && deferSends_) DeferredAnswered();
    if (OnDvlData) OnDvlData(this, dvlData_);
    if (auto *d = diag()) d->ShowDvlData(dvlData_);
    break;
  case msgUsblData:
    FillRecord(usblData_, payload, 5);
    if (OnUSBLPos) OnUSBLPos(this, usblData_);
    break;
  case msgSens1Data:
  case msgSens2Data: {
    TSTAT_Sensor_1_Data rec;
    // Copied byte for byte, without the reversal FillRecord does. The smaller of the two sizes
    // bounds the copy, so neither a short nor a long payload runs past an end.
    std::copy_n(payload.begin(), std::min(payload.size(), rec.Bytes.size()), rec.Bytes.begin());
    if (id == msgSens1Data) {
      sens1_ = rec;
      if (OnSens1Data) OnSens1Data(this, rec);
    } else {
      sens2_ = rec;
      if (OnSens2Data) OnSens2Data(this, rec);
    }
    break;
  }
  case msgVelData:
    // A status byte, then the doubles at their own offsets.
    dvlPresent_ = {true, 0};
    // The leading status byte shifts every double to 1, 9, 17 and so on, so FillRecord with its
    // fields at multiples of 8 does not fit this message.
    velData_.Bytes.fill(0);
    if (!payload.empty()) velData_.Bytes[0] = payload[0];
    for (size_t at = 1; at + 8 <= velData_.Bytes.size(); at += 8) velData_.SetDoubleAt(at, GetBE<double>(payload, at));
    insData();
    SanitiseDoubles(velData_, {1, 9, 17, 25, 33, 41});
    if (OnVelData) OnVelData(this, velData_);
    if (auto *d = diag()) d->ShowVelData(velData_);
    break;
  case msgGenCfg:
    // Steps are recorded only while the node is not initialised. A later answer still updates the
    // configuration but leaves initSteps_ alone.
    if (!initialised_) initSteps_ |= is530;
    TakeGenCfg(payload);
    break;
  case msgSens1Cfg:
  case msgSens2Cfg:
    if (!initialised_) initSteps_ |= id == msgSens1Cfg ? is531 : is532;
    TakePortCfg(id == msgSens1Cfg ? 0 : 1, payload);
    break;
  case msgImuData:
    FillRecord(imuData_, payload, 8);
    insData();
    SanitiseDoubles(imuData_, {8, 16, 24});
    if (commsMode_ == cmMic && deferSends_) DeferredAnswered();
    if (OnImuData) OnImuData(this, imuData_);
    if (auto *d = diag()) d->ShowImuData(imuData_);
    break;
  case msgAddress:
    if (!initialised_) initSteps_ |= is536;
    FillRecord(adr_, payload, 1);
    if (OnIDAddress) OnIDAddress(this, adr_);
    break;
  case msgRevStatus:
    // Stops MainTimerTick from asking for the revision; a timeout of an initialised node clears it
    // and the question is asked again.
    revisionReceived_ = true;
    FillRecord(rev_, payload, 1);
    if (commsMode_ == cmMic && deferSends_) DeferredAnswered();
    if (OnRevision) OnRevision(this, rev_);
    break;
  case msgCalStatus: {
    FillRecord(cal_, payload, 2);
    char line[96];
    std::snprintf(line, sizeof line, "Sample Num = %f, Sample Score = %.3f", cal_.Double(0), cal_.Double(1));
    DebugLog(line);
    if (OnCalSample) OnCalSample(this, cal_);
    break;
  }
  case msgNavSoln: {
    FillRecord(navSoln_, payload, 30);
    insData();
    // Built anew from each message. Fields 22 and 24 at exactly 1.0 give 0x05; a field the payload
    // lacks leaves its bit clear.
    navValid_ = 0;
    for (size_t k = 0; k < kNavValidCount; ++k)
      if (PayloadFields(payload) > kNavValidFirst + k && PayloadDouble(payload, kNavValidFirst + k) == 1.0)
        navValid_ |= uint8_t(1u << k);
    SanitiseDoubles(navSoln_, {0, 8, 16, 24, 32, 40, 48, 56, 64, 88, 96, 104, 152});
    if (OnNavSoln) OnNavSoln(this, navSoln_, navValid_);
    if (auto *d = diag()) d->ShowNavSoln(navSoln_);
    break;
  }
  // Known messages that are not used. They are listed so that the default branch does not show
  // them as unknown ids.
  case msgSensor1:
  case msgSensor2:
  case msgTripData:
  case msgCmpsData:
  case msgSensorPwr:
    break;
  default:
    if (id == msgFirstError) {
      // A configuration command outside a session: the INS has none open,
      // so every session starts over from Begin Cfg. Other refusals leave
      // the command outstanding; it goes again after its wait.
      outstanding_ = 0;
      initSteps_ = 0;
      changed_ = 0;
      changesPending_ = false;
      cfgSession_ = false;
      ackTimer_.start();
    }
    if (auto *d = diag()) d->ShowUnknownId(id);
    break;
  }
}

void TConSolvane::TakeGenCfg(ByteSpan payload) {
  const double decl = PayloadDouble(payload, 0), autoDecl = PayloadDouble(payload, 1),
               orient = PayloadDouble(payload, 2), mode = PayloadDouble(payload, 3);
  // Only a value that rounds to umRel selects relative mode; every other value means absolute.
  working_.CoordMode = Round(mode) == umRel ? umRel : umAbs;
  working_.Declination = decl;
  working_.AutoDeclination = Round(autoDecl) != 0;
  // The range is tested before rounding, and the negated comparison also catches NaN. So 14.6
  // becomes 15, while 15.4, -1 and NaN become 0.
  const int64_t o = orient > 15 || !(orient >= 0) ? 0 : Round(orient);
  working_.Orientation = uint8_t(std::clamp<int64_t>(o, 0, 15));
  ApplyConfig(working_);
}

void TConSolvane::TakePortCfg(size_t port, ByteSpan payload) {
  TSolvanePort p;
  const double type = PayloadDouble(payload, 0);
  // Field 0 is the device type, so the values start at field 1. A short payload or an invalid port
  // returns below before working_ is touched.
  for (size_t i = 0; i < p.Values.size(); ++i) p.Values[i] = PayloadDouble(payload, i + 1);
  if (PayloadFields(payload) < 8 || !p.Valid()) return;
  // NaN, negative types and those from 256 up become 0. The clamp matters just below the limit:
  // 255.6 passes the test, rounds to 256 and is brought back to 255.
  p.DeviceType = uint8_t(std::clamp<int64_t>(type >= 0 && type < 256 ? Round(type) : 0, 0, 255));
  working_.Ports[port] = p;
  ApplyConfig(working_);
}

// --- Acknowledgements ---

void TConSolvane::Acknowledged() {
  // __builtin_ctz is undefined for 0, so an acknowledgement with nothing outstanding has to stop
  // here.
  if (!outstanding_) return;
  const int k = __builtin_ctz(outstanding_);
  // The lowest outstanding step is taken as the one answered: with 0x8002 outstanding, k is 1 and
  // 0x8000 (csSave) stays.
  outstanding_ &= uint16_t(~(1u << k));
  // The next outstanding command gets a full wait of its own.
  ackWait_ = 0;
  AckStep(k);
}

void TConSolvane::AckStep(int k) {
  // Pairs the bit number of a TCmdStep with its TCfgItem; the two enums use different orders, so a
  // new item needs its pair here, or its changed_ bit is never cleared by an acknowledgement.
  static constexpr std::pair<int, uint8_t> kItems[] = {{1, ciDeclination}, {2, ciDeclMode}, {3, ciOrientation},
                                                       {6, ciSensors},     {7, ciSens1Cfg}, {8, ciSens2Cfg},
                                                       {9, ciCoordMode},   {13, ciSensPwr}};
  for (const auto &[step, item] : kItems)
    if (step == k) changed_ &= uint8_t(~item);
  // Begin and save also count in a configuration session opened after initialisation, whereas the
  // free-run steps 11 and 12 count only before it.
  const bool recording = !initialised_ || cfgSession_;
  switch (k) {
  case 0:
    if (recording) initSteps_ |= isBeginAck;
    break;
  case 15:
    if (recording) initSteps_ |= isSaveAck;
    cfgSession_ = false;
    break;
  case 11:
    if (!initialised_) initSteps_ |= isStartFreeAck;
    break;
  case 12:
    if (!initialised_) initSteps_ |= isStopFreeAck;
    break;
  case 9:
    // An acknowledged coordinate mode is followed by a position reset.
    SendResetPosition();
    break;
  default:
    break;
  }
}

void TConSolvane::DeferredAnswered() {
  if (!outstandingDeferred_) return;
  // Whatever message arrived, the lowest request is taken as answered: 0x28 & 0x27 leaves 0x20, so
  // drFullData goes and drDvlData stays.
  outstandingDeferred_ &= uint8_t(outstandingDeferred_ - 1); // the lowest bit
}

// Only counts; Acknowledged sets it back to 0. At one tick a second, the count passes
// kAckRepeatSeconds on the sixth tick.
void TConSolvane::AckTimerTick() { ++ackWait_; }

// --- Timers ---

void TConSolvane::MainTimerTick() {
  // Main ticks per second: 1 at 1000 ms, 2 at 500 ms. The lower bound of 1 avoids a division by
  // zero.
  const int64_t r = Round(1000.0 / double(std::max(mainTimer_.interval(), 1)));
  for (TPresence *p : {&fullPresent_, &dvlPresent_, &attPresent_})
    if (p->on && ++p->ticks > Round(5.0 * double(r))) *p = {};
  // Calibration returns before the silence count, so the node does not time out while it lasts.
  if (calibrationMode_) {
    if (commsMode_ != cmMic) Request(msgPcomms);
    return;
  }
  // The rate enters here and again in the comparison below. In cmSer the timeout comes at the 4th
  // tick (4 s), in cmMic at the 13th (6.5 s), and in cmMic with deferred sends at the 21st (10.5
  // s).
  const int64_t limit = deferSends_ ? Round(5.0 * double(r)) : Round(3.0 * double(r));
  if (commsMode_ != cmMic) FlushPending();
  pollToggle_ = !pollToggle_;
  if (holdTimeouts_ == 0 && ++noReply_ > r * limit) {
    // Counting starts over, so OnTmo fires again after each further period of silence.
    noReply_ = 0;
    pcomms_ = 0.0;
    if (initialised_) {
      SetInitialised(false);
      revisionReceived_ = false;
    }
    if (OnTmo) OnTmo(this);
  }
  // Polling needs the master role and the enable flag; the timeout above runs without either.
  if (!IsMaster() || !insEnabled_) return;
  if (commsMode_ != cmMic || !deferSends_) {
    if (!revisionReceived_ && pcomms_ == 1.0) {
      Request(msgRevStatus);
      return;
    }
    if (commsMode_ != cmMic && getDVL_ && initialised_) Request(msgDvlData);
    // Alternate ticks ask for msgPcomms whatever its last value, so that a lost connection can be
    // noticed to have returned. The ticks between ask for the system status only at 1.0.
    if (pollToggle_)
      Request(msgPcomms);
    else if (pcomms_ == 1.0)
      Request(msgSystem);
    return;
  }
  // Requests are only marked here, not sent. Marking one that still waits changes nothing, so a
  // slow link does not pile up duplicates.
  if (!revisionReceived_)
    pendingDeferred_ |= drRevision;
  else if (pollToggle_)
    pendingDeferred_ |= statSel_ == ssAtt ? drAttData : drDvlData;
  else if (pcomms_ == 1.0)
    pendingDeferred_ |= drFullData;
}

void TConSolvane::MicTimerTick() {
  if (calibrationMode_ || holdTimeouts_ != 0 || !IsMaster() || !insEnabled_) return;
  // HeadData zeroes the count, so this trips at the 6th silent second, or the 11th with deferred
  // sends. It stays tripped until data arrives, and no initialisation step is sent meanwhile.
  if (++micSilence_ > (deferSends_ ? 10 : 5)) {
    dataFlowing_ = false;
    // What was awaiting an answer is forgotten, so that InitStep begins again at Begin Cfg once
    // data returns.
    outstanding_ = 0;
    initSteps_ = 0;
    pendingDeferred_ = outstandingDeferred_ = 0;
    if (!disableInit_ && initialised_) SetInitialised(false);
    return;
  }
  if (initialised_) return;
  if (disableInit_)
    initSteps_ = 0;
  else
    InitStep();
}

void TConSolvane::InitStep() {
  // Called once a second from MicTimerTick, this sends at most one thing per call and returns.
  // AckStep and Dispatch set the step bits as answers arrive; until then the same step is tried
  // again.
  if (pcomms_ != 1.0 && !deferSends_) return;
  initialised_ = false;
  if (!(initSteps_ & isBeginAck)) {
    cfgSession_ = true;
    SendCfgCommand(cmdBeginCfg, 0, {65535.0});
    return;
  }
  if (!(initSteps_ & isStopFreeAck)) {
    // The mode does not change; the call reapplies the timers and panels and fires OnCommsChange
    // again.
    SetCommsMode(commsMode_);
    SendCfgCommand(cmdStopFree, 12, {255.0});
    return;
  }
  if (!(initSteps_ & isSaveAck)) {
    SendCfgCommand(cmdSave, 15, {255.0});
    return;
  }
  // Asked one at a time in this order, each answer setting its bit in Dispatch. The node counts as
  // initialised only when all four have come.
  static constexpr std::pair<uint8_t, uint16_t> kCfg[] = {
      {is530, msgGenCfg}, {is531, msgSens1Cfg}, {is532, msgSens2Cfg}, {is536, msgAddress}};
  for (const auto &[bit, message] : kCfg)
    if (!(initSteps_ & bit)) {
      Request(message);
      return;
    }
  SetInitialised(true);
  // Cleared for the next initialisation, which would otherwise find its steps already done.
  initSteps_ = 0;
}

void TConSolvane::DataTimerTick() {
  if (!initialised_) return;
  // Runs in every comms mode once initialised; the polling below is for cmMic without deferred
  // sends.
  FlushPending();
  if (commsMode_ != cmMic || deferSends_ || !IsMaster() || !insEnabled_) return;
  // The two toggles make a cycle of four ticks, or 2 s: full data, IMU, full data, then attitude
  // or DVL by statSel_. Full data is thus asked for every second, the others every two.
  toggleA_ = !toggleA_;
  if (toggleA_) {
    Request(msgFullData);
    return;
  }
  Request(toggleB_ ? (statSel_ == ssAtt ? msgAttData : msgDvlData) : msgImuData);
  toggleB_ = !toggleB_;
}
