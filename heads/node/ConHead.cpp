/*
 * Receives a head's messages and answers them: Write passes each one to Dispatch, which decodes it
 * by type, and then restarts the silence count. Replies that come in parts are joined in a
 * TLanProcessor, with a second one for zoom data, and only the complete message reaches the
 * virtual handlers. Version asks for the user configuration, whose arrival runs ProcessBBUser;
 * live head data is dropped until ConfigValid is set. Complete data in turn triggers SendData, so
 * a master keeps its head sending. Requests leave through SendToLink, which drops them unless the
 * node is connected and master.
 */
#include "heads/node/ConHead.h"

#include "core/base/SysDefs.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "heads/dialogs/CfgDialogs.h"
#include "heads/dialogs/StatusForm.h"
#include "heads/programming/PrgRun.h"
#include "logging/SonarProcessor.h"

#include <QTimer>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Copies the header and as much of the body as fits into a fixed record;
// a short message leaves the rest zero.
template <size_t N> void StoreRecord(std::array<uint8_t, N> &rec, const TConMsg &msg) {
  rec.fill(0);
  std::memcpy(rec.data(), msg.Data(), std::min(N, msg.Size()));
}

constexpr TNodes kStatusAliveNode = nodes::Responder1;
constexpr uint16_t kStatusAliveLen = 26;
constexpr uint8_t kNoBBUserEventHeadType = 42;
// Counted from the start of the message body, without the header.
constexpr size_t kUserCfgOffHeadType = 46;
constexpr size_t kFpgaTestHdrLen = 10;

} // namespace

TConHead::TConHead(QObject *owner)
    : TConHeadBase(owner), LanProc(std::make_unique<TLanProcessor>()), ZoomLanProc(std::make_unique<TLanProcessor>()),
      FastScan(std::make_unique<TFastScanProcessor>()) {
  SetEnabled(true);
  auto toDebug = [this](TLanProcessor *, const std::string &text) { DebugLog(text); };
  LanProc->OnError = toDebug;
  ZoomLanProc->OnError = toDebug;
  InitCannedMessages();
  CfgDialogFactory = MakeUserCfgDialog;
  cfgRestartTimer_ = new QTimer(this);
  cfgRestartTimer_->setObjectName("CfgRestartTimer");
  cfgRestartTimer_->setSingleShot(true);
  // Runs once the wait for a hub's restarting links is over, and adopts the edited record as
  // accepted.
  connect(cfgRestartTimer_, &QTimer::timeout, this, [this] { AdoptEdited(true); });
}

TConHead::~TConHead() {
  // Switching off comes first, as it aborts an open configuration dialog while the node is still
  // whole. StatusForm is a QPointer, so once the window is gone the delete acts on null.
  SetActive(false);
  delete StatusForm;
}

void TConHead::InitCannedMessages() {
  InitMsg(CmdMsg, 15);
  InitMsgType(CmdMsg, 0);
  AuxMsg = TConMsg(118);
  InitMsg(AuxMsg, 118);
  InitMsgType(AuxMsg, mtAuxData);
  SendDataMsg = TConMsg(19);
  InitMsg(SendDataMsg, 19);
  InitMsgType(SendDataMsg, mtSendData);
  InitMsg(LinkSearchAckMsg, 15);
  InitMsgType(LinkSearchAckMsg, mtLinkSearchAck);
}

void TConHead::Touch() {
  TConHeadBase::Touch();
  SilentTicks = 0;
}

void TConHead::SetNode(TNodes value) {
  TConHeadBase::SetNode(value);
  // The prepared messages carry the address inside them, so each must follow the node; otherwise
  // they would keep going to the old one.
  for (TConMsg *m : {&CmdMsg, &AuxMsg, &SendDataMsg, &LinkSearchAckMsg}) {
    m->SetDest(value);
    m->SetNode(value);
  }
}

void TConHead::GetBBUserRec(TConMsg &rec) {
  rec = TConMsg(kBBUserRecLen);
  std::memcpy(rec.Data(), BBUserRec.data(), kBBUserRecLen);
  // A length of zero marks a record that holds no message; it is handed out as it is, without a
  // source address.
  if (rec.Len() != 0) rec.SetSrc(Node());
}

void TConHead::GetVersionRec(TConMsg &rec) {
  rec = TConMsg(kVersionRecLen);
  std::memcpy(rec.Data(), VersionRec.data(), kVersionRecLen);
  if (rec.Len() != 0) rec.SetSrc(Node());
}

// --- Receive ---

void TConHead::Write(const TConMsg &msg) {
  Dispatch(msg);
  TConHeadBase::Write(msg);
  // Every message counts as a sign of life, even one of a type that Dispatch ignores.
  ResetTimeout();
}

void TConHead::Dispatch(const TConMsg &msg) {
  const ByteSpan body = msg.Body();
  const TNodes src = msg.Src();
  switch (msg.Type()) {
  case mtVersionData:
    Version(msg, body);
    break;
  case mtHeadData:
    HeadDataPart(msg);
    break;
  case mtSpectData:
    PartsOf(msg, &TConHead::SpectrumData, true);
    break;
  case mtAlive:
    AliveMsg(msg);
    break;
  case mtPrgAck:
    PrgAck.Code = GetLE<uint8_t>(body, 0);
    PrgAck.Number = GetLE<uint16_t>(body, 1);
    if (OnPrgAck) OnPrgAck(this, src, PrgAck);
    if (PrgRun) PrgRun->Ack(PrgAck);
    break;
  case mtBBUserData:
    BBUser(msg, body);
    break;
  case mtTestData:
    PartsOf(msg, &TConHead::TestData, true);
    break;
  case mtAuxData:
    Aux(msg, body);
    break;
  case mtAdcData:
    if (OnAdc) OnAdc(this, body);
    break;
  case mtTimeout:
    if (OnTimeout) OnTimeout(this, src);
    break;
  case mtPerformanceData:
    if (OnPerformance) OnPerformance(this, src);
    // Each reply asks for the next one, so performance data keeps coming while this node is
    // master.
    SendCommand(mtSendPerformanceData, src);
    break;
  case mtAttitudeData:
    if (Connection()) {
      // Attitude data does not pass through HeadData, so logging and replay are done here.
      Connection()->LogMsg(msg);
      if (Connection()->IsReplaying()) ReplayData(msg);
    }
    if (OnAttitudeData) OnAttitudeData(this, src, body);
    break;
  case mtGenericData:
    GenericData(msg, body);
    break;
  case mtFpgaTestData:
    PartsOf(msg, &TConHead::FpgaTestData, false);
    break;
  case mtFpgaVersion:
    FpgaVersion(msg, body);
    break;
  case mtScanHeader:
    // Kept for the scan data that follows, which BuildReply combines with it.
    FastScan->SetHeader(msg.Bytes());
    break;
  case mtScanData:
    ScanDataPart(msg);
    break;
  case mtFpgaCalibrationData:
    FpgaCalibrate(msg, body);
    break;
  case mtDateTime: {
    TV4DateTime rec{};
    // A body shorter than the clock record leaves the remaining fields zero.
    std::memcpy(rec.data(), body.data(), std::min(rec.size(), body.size()));
    if (OnDateTime) OnDateTime(this, src, rec, BcdToDateTime(rec));
    break;
  }
  case mtTalmiraStatus:
    if (OnTalmiraStatus) OnTalmiraStatus(this, src, body);
    break;
  case mtLinkSearch:
    LinkSearch();
    break;
  case mtTalmiraData:
    MultibeamPart(msg, false);
    break;
  case mtTalmiraZoomData:
    MultibeamPart(msg, true);
    break;
  case mtHeadCodeInfo:
    HeadCodeInfo(msg, body);
    break;
  case mtHeadCodeData:
    HeadCodeData(msg, body);
    break;
  default:
    break;
  }
}

TConMsg TConHead::TakeMessage(TLanProcessor &proc) {
  TConMsg whole = proc.Msg();
  proc.Reset();
  return whole;
}

bool TConHead::MayRequestAfterData(TNodes source) {
  // A forced master does not ask on its own. The hold in the globals below stops requests after
  // sonar data only.
  if (!AutoGetData() || !IsMaster() || ForcedMaster()) return false;
  if (NodeTypeName(source) == "Sonar" && CurrentGlobals->SonarDataHold()) return false;
  return true;
}

void TConHead::HeadDataPart(const TConMsg &msg) {
  const bool replaying = Connection() && Connection()->IsReplaying();
  // Live data needs a valid configuration; a replayed log is let through without one.
  if (!replaying && !ConfigValid) return;
  if (!LanProc->AddPart(msg)) return;
  TConMsg whole = TakeMessage(*LanProc);
  PreprocessHeadData(whole);
  HeadData(whole);
  if (MayRequestAfterData(whole.Src())) SendData();
}

void TConHead::PartsOf(const TConMsg &msg, void (TConHead::*use)(const TConMsg &), bool requestFirst) {
  if (!LanProc->AddPart(msg)) return;
  const TConMsg whole = TakeMessage(*LanProc);
  // The next request goes out before this message is handled. The joined copy has already left
  // LanProc, so new parts cannot mix with it.
  if (requestFirst && AutoGetData()) SendData();
  (this->*use)(whole);
}

void TConHead::MultibeamPart(const TConMsg &msg, bool zoom) {
  // The parts are what is logged: the joined message is never logged again.
  if (Connection()) Connection()->LogMsg(msg);
  // Checked after the logging, so the parts are in the log even when the node cannot use them yet.
  if (!ConfigValid) return;
  TLanProcessor &proc = zoom ? *ZoomLanProc : *LanProc;
  const int format = zoom ? 32 : (Connection() ? Connection()->LogFormat() : 32);
  if (!proc.AddLoggedPart(msg, true, format)) return;
  TConMsg whole = zoom ? TConMsg(proc.Msg()) : TakeMessage(proc);
  PreprocessHeadData(whole);
  // The parts were logged above, so HeadData must not log the joined message. The flag has to be
  // cleared again, or ordinary data would go unlogged.
  LogSuppressed = true;
  HeadData(whole);
  LogSuppressed = false;
  // A zoom message brings no request of its own; the main data alone sets the pace.
  if (!zoom && AutoGetData()) SendData();
}

void TConHead::ScanDataPart(const TConMsg &msg) {
  if (!ConfigValid) return;
  if (!LanProc->AddPart(msg)) return;
  const TConMsg scan = TakeMessage(*LanProc);
  // Without a reply the scan is dropped, and no further data is requested here.
  if (!FastScan->BuildReply(scan.Bytes())) return;
  TConMsg reply = *FastScan->GetReply();
  // The event gets the raw scan; the reply built from it then takes the path of ordinary head
  // data.
  if (OnScanData) OnScanData(this, scan.Src(), scan.Body());
  PreprocessHeadData(reply);
  HeadData(reply);
  if (AutoGetData()) SendData();
}

void TConHead::AliveMsg(const TConMsg &msg) {
  const TNodes src = msg.Src();
  const bool statusSender = src == kStatusAliveNode || NodeTypeName(src) == "ResponderViaProxy";
  // Both lengths are tested: Len is what the message states, Size what is really there for the
  // copy below to read.
  if (statusSender && msg.Len() == kStatusAliveLen && msg.Size() >= kStatusAliveLen) {
    StatusAlivesSeen = true;
    std::memcpy(StatusAlive.data(), msg.Data() + kMsgHdrLen, StatusAlive.size());
    if (StatusForm && StatusForm->isVisible()) StatusForm->Refresh();
    StatusAliveReceived(msg, msg.Body());
    return;
  }
  // Reached by all other alives, also one from a status sender whose length is not 26.
  Alive(msg, msg.Body());
}

void TConHead::LinkSearch() {
  DebugLog("RECEIVED LINKSEARCH OKAY");
  StampMsg(LinkSearchAckMsg);
  SendToLink(LinkSearchAckMsg);
}

// --- Base behaviour of the overridable operations ---

bool TConHead::CheckParamsValid() {
  DebugLog("ConHead: TConHead.CheckParamsValid, should not be here");
  // The base has no parameters to judge, so reaching it means a descendant lacks its override.
  throw std::logic_error("TConHead.CheckParamsValid, should not be here");
}

void TConHead::BBUser(const TConMsg &msg, ByteSpan body) {
  // Stored first, as UserCfg() is a view into BBUserRec: ProcessBBUser and the event then see the
  // full record, zero beyond a short message.
  StoreRecord(BBUserRec, msg);
  ProcessBBUser(UserCfg());
  // Head type 42 is processed like the others but raises no event.
  if (GetLE<uint8_t>(body, kUserCfgOffHeadType) != kNoBBUserEventHeadType && OnBBUser)
    OnBBUser(this, msg.Src(), UserCfg());
}

void TConHead::Version(const TConMsg &msg, ByteSpan body) {
  (void)body;
  StoreRecord(VersionRec, msg);
  // A code programming that restarted an older head waits for this version as its proof that the
  // head runs.
  if (PrgRun) PrgRun->VersionReply(VersionInfo());
  if (OnVersion) OnVersion(this, msg.Src(), VersionInfo());
  GetBBUser();
}

void TConHead::Aux(const TConMsg &msg, ByteSpan body) {
  if (Connection()) Connection()->LogMsg(msg);
  // The count word is limited to the bytes present: a count of 200 in a body of 50 gives 48, and a
  // body under 2 bytes gives 0.
  const size_t count = std::min<size_t>(GetLE<uint16_t>(body, 0), body.size() >= 2 ? body.size() - 2 : 0);
  if (!OnAux || count == 0) return;
  const std::string text(reinterpret_cast<const char *>(body.data() + 2), count);
  OnAux(this, Node(), text);
  // A text with both addresses 0 is also queued, for FlushPending to send to the head.
  if (msg.Src() == 0 && msg.Dest() == 0) QueueAuxString(text);
}

void TConHead::QueueAuxString(const std::string &text) {
  if (IsMaster()) AuxQueue.push_back(text);
}

void TConHead::FpgaVersion(const TConMsg &msg, ByteSpan body) {
  StoreRecord(FpgaVersionRec, msg);
  FpgaVersionValid = true;
  // Counts as matching unless a check is made and fails, so a node without FpgaFileChecks shows no
  // mismatch.
  FpgaFileMatches = true;
  if (FpgaFileChecks && (GetBoardType() == 11 || GetBoardType() == GenericBoardType)) FpgaFileMatches = CheckFpgaFile();
  if (OnFpgaVersion) OnFpgaVersion(this, msg.Src(), body.first(std::min<size_t>(body.size(), 14)));
}

void TConHead::FpgaCalibrate(const TConMsg &msg, ByteSpan body) {
  FpgaCal.fill(0);
  std::memcpy(FpgaCal.data(), body.data(), std::min(FpgaCal.size(), body.size()));
  // An open dialog works on its own copy, so it is given the new values and loaded again.
  if (CfgDialog) {
    CfgDialog->FpgaCalibration = FpgaCal;
    CfgDialog->LoadControls();
  }
  if (OnFpgaCalibrate) OnFpgaCalibrate(this, msg.Src(), ByteSpan(FpgaCal));
}

void TConHead::GenericData(const TConMsg &msg, ByteSpan body) {
  if (OnGenericData) OnGenericData(this, msg.Src(), body);
}

void TConHead::HeadData(TConMsg &msg) {
  if (TBasicConExchange *x = Connection()) {
    if (!LogSuppressed) x->LogMsg(msg);
    if (x->IsReplaying()) ReplayData(msg);
  }
  if (OnData) OnData(this, msg.Src(), msg);
}

void TConHead::FpgaTestData(const TConMsg &msg) {
  if (Connection()) Connection()->LogMsg(msg);
  const ByteSpan body = msg.Body();
  if (!OnFpgaTestData || body.size() < kFpgaTestHdrLen) return;
  // Samples are 16-bit words after the 10-byte header; an odd last byte is dropped, so a body of
  // 31 bytes gives 10 samples.
  std::vector<uint16_t> samples((body.size() - kFpgaTestHdrLen) / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = GetLE<uint16_t>(body, kFpgaTestHdrLen + 2 * i);
  OnFpgaTestData(this, msg.Src(), body.first(kFpgaTestHdrLen), samples);
}

void TConHead::DoParams() {
  if (OnParams) OnParams(this, Node());
}
void TConHead::DoGain() {
  if (OnGain) OnGain(this, Node());
}
void TConHead::DoTalmiraParams() {
  if (OnTalmiraParams) OnTalmiraParams(this, Node());
}
void TConHead::DoVParams() {
  if (OnVParams) OnVParams(this, Node());
}

void TConHead::SetPaused(bool on) {
  // Setting the same value again raises no event, so a listener may set the pause from its own
  // handler without looping.
  if (SuppressSendData == on) return;
  SuppressSendData = on;
  if (OnPauseChanged) OnPauseChanged(this);
}

void TConHead::SendData() {
  if (SuppressSendData || !IsMaster()) return;
  // Queued texts, the responder trigger and a stored configuration go ahead of the data request.
  FlushPending();
  // The time of day in milliseconds directly follows the header and is written anew for each
  // request, before the message is stamped.
  StoreLE(SendDataMsg.MutableBytes(), kMsgHdrLen, MsOfDay());
  StampMsg(SendDataMsg);
  SendToLink(SendDataMsg);
}

// --- Sending ---

void TConHead::SendToLink(const TConMsg &msg) {
  if (!Connection() || !IsMaster()) return;
  Connection()->Send(this, nodes::Link, msg, false);
}

void TConHead::SendCommand(uint8_t type, TNodes nd) {
  // A copy is changed, so CmdMsg keeps the node's own address and type 0 whatever nd and type are.
  TConMsg cmd = CmdMsg;
  cmd.SetDest(nd);
  cmd.SetNode(nd);
  cmd.SetType(type);
  StampMsg(cmd);
  SendToLink(cmd);
}

// --- Identity ---

uint8_t TConHead::GetBoardType() const { return uint8_t((VersionInfo().Version >> 8) & 0x0F); }

std::string TConHead::GetBoardName() const {
  // The board type is four bits of the version word: 0x1F23 shifted by 8 is 0x1F, and the mask
  // leaves 15, the generic board.
  const uint8_t board = GetBoardType();
  if (board != GenericBoardType) return std::string(BoardTypeNames[board]);
  // A generic board says nothing about the head, so the name comes from the head's records and the
  // settings.
  const std::string name = GenericHeadKeyName(Node(), VersionInfo(), UserCfg(), RegCtrl());
  if (!name.empty()) return name;
  // With no name found the head type number stands in, as in "GBT(21)".
  return "GBT(" + std::to_string(UserCfg()[kUserCfgOffHeadType]) + ")";
}

std::string TConHead::IPToStr(uint32_t address) {
  // The most significant byte is written first.
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}
