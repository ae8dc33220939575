// The INS node: what it sends. Configuration changes, position aiding,
// calibration and the single commands.
#include "ins/ConSolvane.h"

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "ins/PopupSolvaneDiagForm.h"
#include "ins/SolvaneFrame.h"

#include <QApplication>
#include <cmath>

using namespace solvane;

namespace {

constexpr double kAnyValue = 255.0, kBegin = 65535.0;
constexpr uint8_t kLineFeed = 0x0A;
// FeedUSBLPosition switches to absolute mode and resets the position when the fed fix differs from
// the INS's own by more than these, the first for the first coordinate and the second for the
// second.
constexpr double kAbsSwitchFirst = 0.01, kAbsSwitchSecond = 0.02;

} // namespace

// --- The send path ---

void TConSolvane::SendCode(uint16_t code, std::span<const double> values) {
  if (!IsMaster()) return;
  const std::string frame = BuildFrame(code, seq_++, values);
  const bool command = code >= cmdDataRequest;
  TConMsg &m = command ? cmdMsg_ : cfgMsg_;
  m = TConMsg(kPreparedLen);
  InitMsg(m, uint16_t(kPreparedLen));
  InitMsgType(m, command ? mtSolvaneCmd : mtSolvaneCfg);
  // The min keeps the copy inside the slot. The link finds the frame's end from its length byte,
  // SendSonAux from its identifier.
  std::copy_n(frame.begin(), std::min(frame.size(), kFrameSlot), m.Data() + kMsgHdrLen);
  SendMsg(m);
  DiagLog(code == cmdDataRequest && !values.empty() ? uint16_t(values[0]) : code, true);
}

void TConSolvane::SendMsg(TConMsg &msg) {
  if (commsMode_ == cmMic) {
    SendSonAux(msg);
    return;
  }
  StampMsg(msg);
  SendToLink(msg);
}

// Cuts the bare frame out of a message body that may be longer and hands it to OnSendSonAux. A
// body without room for a header is dropped silently.
void TConSolvane::SendSonAux(const TConMsg &msg) {
  const ByteSpan body = msg.Body();
  if (body.size() < kOffPayload) return;
  // The identifier with its line feeds restored, for the length only: the
  // text keeps the frame as built, which holds no line feed.
  uint8_t id[2] = {body[kOffId], body[kOffId + 1]};
  // Each frame carries its own substitute for line feeds: if that byte were 0x1F, an identifier
  // byte of 0x1F would be read as 0x0A.
  for (uint8_t &b : id)
    if (b == body[kOffEscape]) b = kLineFeed;
  const size_t n = PayloadLengthOf(uint16_t(id[0] << 8 | id[1]));
  if (n == 0 || n + kHeaderLen > body.size()) {
    ++beeps_;
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) QApplication::beep();
    return;
  }
  if (OnSendSonAux) OnSendSonAux(this, std::string(reinterpret_cast<const char *>(body.data()), n + kHeaderLen));
}

void TConSolvane::SetDataRate(int rate) {
  // Out-of-range rates move to the nearest limit: 0 becomes 1 and 9 becomes 5. The result is kept
  // and stored even when no link can be told.
  dataRate_ = std::clamp(rate, 1, 5);
  if (TRegistryCtrl *reg = RegCtrl(); reg && !Key().empty()) reg->WriteInteger(Key(), "INSDataRate", dataRate_);
  // Through the sonar's aux port there is no link to take the rate.
  if (commsMode_ == cmMic) return;
  TConMsg m(kMsgHdrLen + 4);
  InitMsg(m, uint16_t(m.Size()));
  InitMsgType(m, mtTimeout);
  StoreLE<uint32_t>(m.MutableBytes(), kMsgHdrLen, uint32_t(dataRate_));
  StampMsg(m);
  SendToLink(m);
}

// --- Configuration commands ---

bool TConSolvane::StepWaiting(int step) const { return (outstanding_ & (1u << step)) && ackWait_ <= kAckRepeatSeconds; }

// Sends one configuration command and marks its step as awaiting an acknowledgement. An unforced
// repeat is dropped while its bit is set and the wait has not passed kAckRepeatSeconds. The wait
// is shared by the steps, so sending one restarts it for the others too. Steps index a 16-bit mask
// and must stay within 0 to 15.
void TConSolvane::SendCfgCommand(uint16_t code, int step, std::initializer_list<double> values, bool force) {
  if (!force && StepWaiting(step)) return;
  // Without this test a non-master would mark the step as outstanding although SendCode sends
  // nothing.
  if (!IsMaster()) return;
  outstanding_ |= uint16_t(1u << step);
  ackWait_ = 0;
  ackTimer_.start();
  SendCode(code, values);
}

// Compares the new configuration with cfg_ and only marks the differences; sending is left to
// ChangeStep through FlushPending. The comparison has to come before ApplyConfig, which overwrites
// cfg_.
void TConSolvane::SetConfig(const TSolvaneCfg &c) {
  uint8_t marks = 0;
  if (c.CoordMode != cfg_.CoordMode || forceCoordMode_) marks |= ciCoordMode;
  if (c.Declination != cfg_.Declination) marks |= ciDeclination;
  if (c.AutoDeclination != cfg_.AutoDeclination) marks |= ciDeclMode;
  if (c.Orientation != cfg_.Orientation) marks |= ciOrientation;
  for (size_t p = 0; p < 2; ++p) {
    const TSolvanePort &a = c.Ports[p], &b = cfg_.Ports[p];
    if (a.DeviceType != b.DeviceType) marks |= ciSensors;
    for (size_t i = 0; i < 5; ++i)
      if (a.Values[i] != b.Values[i]) marks |= p == 0 ? ciSens1Cfg : ciSens2Cfg;
    // Values 0 to 4 raise the mark of their own port, but 5 and 6 of either port raise one common
    // mark, because cmdSensPwr carries both ports at once.
    if (a.Values[5] != b.Values[5] || a.Values[6] != b.Values[6]) marks |= ciSensPwr;
  }
  if (marks) {
    changed_ |= marks;
    changesPending_ = true;
  }
  ApplyConfig(c);
}

void TConSolvane::ApplyConfig(const TSolvaneCfg &c) {
  cfg_ = c;
  working_ = c;
  ConfigListeners.NotifyAll();
}

// Takes the configuration session one command further per call: begin, then each marked item, then
// save, then the close. Sending does not clear an item's mark, so the same item is chosen again
// until its bit in changed_ is gone, with SendCfgCommand limiting the repeats.
void TConSolvane::ChangeStep() {
  if (!(initSteps_ & isBeginAck)) {
    cfgSession_ = true;
    SendCfgCommand(cmdBeginCfg, 0, {kBegin});
    return;
  }
  const TSolvanePort &p1 = cfg_.Ports[0], &p2 = cfg_.Ports[1];
  struct TItem {
    uint8_t item;
    uint16_t code;
    int step;
  };
  static constexpr TItem kOrder[] = {
      {ciCoordMode, cmdCoordMode, 9},     {ciDeclination, cmdDeclination, 1}, {ciDeclMode, cmdDeclMode, 2},
      {ciOrientation, cmdOrientation, 3}, {ciSensors, cmdSensors, 6},         {ciSens1Cfg, cmdSens1Cfg, 7},
      {ciSens2Cfg, cmdSens2Cfg, 8},       {ciSensPwr, cmdSensPwr, 13},
  };
  // The first marked item in table order ends the call. With declination and orientation both
  // marked, orientation has to wait until the declination mark is cleared.
  for (const TItem &t : kOrder) {
    if (!(changed_ & t.item)) continue;
    switch (t.item) {
    case ciCoordMode:
      SendCfgCommand(t.code, t.step, {double(cfg_.CoordMode)});
      break;
    case ciDeclination:
      SendCfgCommand(t.code, t.step, {cfg_.Declination});
      break;
    case ciDeclMode:
      SendCfgCommand(t.code, t.step, {cfg_.AutoDeclination ? 1.0 : 0.0});
      break;
    case ciOrientation:
      SendCfgCommand(t.code, t.step, {double(cfg_.Orientation)});
      break;
    case ciSensors:
      SendCfgCommand(t.code, t.step, {4.0, double(p1.DeviceType), double(p2.DeviceType)});
      break;
    case ciSens1Cfg:
    case ciSens2Cfg: {
      const TSolvanePort &p = t.item == ciSens1Cfg ? p1 : p2;
      SendCfgCommand(t.code, t.step, {p.Baud(), p.DataBits(), p.Parity(), p.StopBits(), p.Timeout()});
      break;
    }
    case ciSensPwr:
      SendCfgCommand(t.code, t.step, {2.0, 2.0, p1.Power(), p2.Power()});
      break;
    default:
      break;
    }
    return;
  }
  if (initSteps_ & isSaveAck) {
    changed_ = 0;
    changesPending_ = false;
    cfgSession_ = false;
    initSteps_ &= uint8_t(~(isBeginAck | isSaveAck));
    return;
  }
  SendCfgCommand(cmdSaveCfg, 15, {kAnyValue});
}

void TConSolvane::EndSession() {
  // Calibration runs inside a session of its own, which ExitCalibration closes.
  if (!calibrationMode_) cfgSession_ = false;
}

// --- Flushing ---

void TConSolvane::FlushPending() {
  TConHead::FlushPending();
  if (!IsMaster() || !insEnabled_) return;
  if (commsMode_ == cmMic && deferSends_) {
    FlushDeferred();
  } else if (changesPending_) {
    ChangeStep();
  } else {
    EndSession();
  }
  SendPendingSingles();
}

void TConSolvane::FlushDeferred() {
  if (pendingDeferred_ & drRevision) {
    pendingDeferred_ &= uint8_t(~drRevision);
    outstandingDeferred_ |= drRevision;
    Request(msgRevStatus);
    return;
  }
  // A waiting fix goes before a configuration step. If a reset is pending, the fix stays queued
  // and the configuration moves on instead, so that the session holding the reset can end.
  if ((pendingDeferred_ & drUsblFix) && !ResetPending()) {
    pendingDeferred_ &= uint8_t(~drUsblFix);
    SendUsblFix();
  } else if (changesPending_) {
    ChangeStep();
    return;
  }
  static constexpr std::pair<uint8_t, uint16_t> kOrder[] = {{drFullData, msgFullData}, {drPcomms, msgPcomms},
                                                            {drSystem, msgSystem},     {drAttData, msgAttData},
                                                            {drDvlData, msgDvlData},   {drImuData, msgImuData}};
  for (const auto &[bit, message] : kOrder) {
    if (!(pendingDeferred_ & bit)) continue;
    pendingDeferred_ &= uint8_t(~bit);
    outstandingDeferred_ |= bit;
    Request(message);
  }
}

void TConSolvane::SendPendingSingles() {
  if (cfgSession_) return;
  for (uint8_t which : {scResetPosition, scZeroDepth, scResetTrips, scReboot})
    if (pendingSingles_ & which) {
      pendingSingles_ &= uint8_t(~which);
      SendSingle(which);
    }
  ReleaseHeldFix();
}

void TConSolvane::SendSingle(uint8_t which) {
  if (cfgSession_) {
    pendingSingles_ |= which;
    return;
  }
  switch (which) {
  case scResetPosition:
    // The absolute fix goes out with its first two coordinates swapped: fed as (50.1, 8.2), it is
    // sent as 8.2, 50.1. The relative one keeps its order.
    if (usblMode_ == umAbs)
      SendCode(cmdResetPosition, {fix_[1], fix_[0]});
    else
      SendCode(cmdResetPosition, {relFix_[0], relFix_[1]});
    break;
  case scZeroDepth:
    SendCode(cmdCalDepth, {kAnyValue});
    break;
  case scResetTrips:
    SendCode(cmdResetTrips, {kAnyValue});
    break;
  case scReboot:
    SendCode(cmdReboot, {kAnyValue});
    // The INS starts over, so the initialised state and the revision are dropped and the comms
    // mode is applied again; the link relies on that to reconnect over Ethernet.
    SetInitialised(false);
    revisionReceived_ = false;
    SetCommsMode(commsMode_);
    break;
  default:
    break;
  }
}

void TConSolvane::ZeroDepth() { SendSingle(scZeroDepth); }
void TConSolvane::ResetTrips() { SendSingle(scResetTrips); }
void TConSolvane::RebootINS() { SendSingle(scReboot); }

// --- Position aiding ---

void TConSolvane::SetUSBLMode(TUSBLMode mode) {
  usblMode_ = mode;
  TSolvaneCfg copy = cfg_;
  copy.CoordMode = mode;
  SetConfig(copy);
  CurrentGlobals->SetINSMode(mode);
  SetDiagCoordLabels(mode == umRel);
  if (OnUSBLModeChange) OnUSBLModeChange(this, mode);
}

void TConSolvane::FeedUSBLPosition(double a, double b, double c) {
  if (calibrationMode_) return;
  fix_ = {a, b, c};
  if (!initialised_ || pcomms_ != 1.0) return;
  const double insFirst = fullData_.Double(0), insSecond = fullData_.Double(1);
  const bool insHasPosition = insFirst != 0.0 || insSecond != 0.0;
  // An INS position of exactly 0, 0 counts as none and causes no switch. Otherwise one coordinate
  // is enough: 50.012 against 50.000 differs by 0.012, above 0.01, while a difference of 0.015 in
  // the second stays below 0.02.
  if (insHasPosition && (std::fabs(a - insFirst) > kAbsSwitchFirst || std::fabs(b - insSecond) > kAbsSwitchSecond)) {
    SetUSBLMode(umAbs);
    // Cleared after SetUSBLMode, because SetConfig reads it to mark the coordinate mode even when
    // it has not changed.
    forceCoordMode_ = false;
    SendResetPosition();
  }
  if (usblMode_ != umAbs) return;
  AidWithFix();
}

void TConSolvane::FeedRelativeUSBLPosition(double x, double y, double z) {
  if (calibrationMode_) return;
  relFix_ = {x, y, z};
  if (!initialised_ || pcomms_ != 1.0 || usblMode_ != umRel) return;
  AidWithFix();
}

// The fix goes at once, or as a deferred send through a sonar's aux port.
// While a configuration session holds a position reset back, the fix waits
// behind it: the INS is never aided before the reset it was asked for.
void TConSolvane::AidWithFix() {
  if (ResetPending()) {
    // Only the mode is kept; ReleaseHeldFix sends whatever coordinates are latest by then.
    heldFix_ = usblMode_;
    return;
  }
  if (commsMode_ == cmMic && deferSends_) {
    pendingDeferred_ |= drUsblFix;
    return;
  }
  SendUsblFix();
  if (commsMode_ != cmMic) SendData();
}

// Once the held reset has gone: the latest fix of the mode it was held in,
// if that is still the mode and the INS still takes fixes.
void TConSolvane::ReleaseHeldFix() {
  if (!heldFix_ || ResetPending()) return;
  const TUSBLMode mode = *heldFix_;
  heldFix_.reset();
  if (calibrationMode_ || mode != usblMode_ || !initialised_ || pcomms_ != 1.0) return;
  if (commsMode_ == cmMic && deferSends_)
    pendingDeferred_ |= drUsblFix;
  else
    SendUsblFix();
}

void TConSolvane::SendUsblFix() {
  const bool relative = usblMode_ == umRel;
  if (relative)
    SendCode(cmdSendUsbl, {relFix_[0], relFix_[1], relFix_[2]});
  else
    SendCode(cmdSendUsbl, {fix_[1], fix_[0], fix_[2]});
  if (IsDiagFormVisible()) {
    const std::array<double, 3> &f = relative ? relFix_ : fix_;
    diagForm_->ShowUSBLPosition(f[0], f[1], f[2], relative);
  }
}

void TConSolvane::SendResetPosition() {
  if (usblMode_ == umAbs && fix_[0] == 0.0 && fix_[1] == 0.0) return;
  if (usblMode_ == umRel && relFix_[0] < 0.0 && relFix_[1] < 0.0) return;
  SendSingle(scResetPosition);
}

// --- Calibration ---

void TConSolvane::EnterCalibration() {
  // Both flags are set before anything is sent: from here fixes are ignored, EndSession leaves the
  // session open and single commands queue up. The forced commands go out even if their steps
  // still await an acknowledgement.
  calibrationMode_ = true;
  cfgSession_ = true;
  SendCfgCommand(cmdBeginCfg, 0, {kBegin}, true);
  SendCfgCommand(cmdStopFree, 12, {kAnyValue}, true);
  SendCode(cmdBeginCal, {kBegin});
}

void TConSolvane::TakeCalSample() { SendCode(cmdTakeCalSample, {kAnyValue}); }

void TConSolvane::RequestCalStatus() {
  if (calibrationMode_) Request(msgCalStatus);
}

void TConSolvane::ExitCalibration(bool accept) {
  // 1 accepts the calibration and 2 rejects it; the save follows in both cases. Clearing
  // cfgSession_ afterwards lets queued single commands go again.
  SendCode(cmdEndCal, {accept ? 1.0 : 2.0});
  SendCfgCommand(cmdSaveCfg, 15, {kAnyValue}, true);
  cfgSession_ = false;
  if (accept) calScore_ = cal_.Double(1);
  calibrationMode_ = false;
}
