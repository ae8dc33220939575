// The message side of the sonar node: the command messages and the order
// they leave in, commands from peers, what each head-data reply gets before
// it is logged and shown, and replayed replies turned back into parameters.
#include "sonar/node/ConBasicSonar.h"

#include "core/base/SysDefs.h"
#include "core/exchange/ConExchange.h"
#include "logging/SonarProcessor.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kStatusMotorErr = 0x22; // bits 1 and 5
constexpr uint8_t kStatusZoomNotTaken = 0x08;
constexpr uint32_t kZoomRetryReplies = 11;
constexpr uint16_t kLongMultibeamBody = 4111;
// Configuration payload: signed AD-low offsets of analogue boards.
constexpr size_t kCfgAdLowOffset[2] = {132, 156};

bool IsScanReplyType(uint8_t t) { return (t >= 1 && t <= 4) || t == 6 || t == 17; }
bool IsHeadDataType(uint8_t type) { return type == mtHeadData || type == mtTalmiraData || type == mtTalmiraZoomData; }

void CopyBody(TConMsg &msg, ByteSpan body) {
  std::copy_n(body.begin(), std::min(body.size(), msg.Size() - sonarcmd::BodyOffset),
              msg.Data() + sonarcmd::BodyOffset);
}

} // namespace

void TConBasicSonar::BuildCommandMessages() {
  const std::pair<TConMsg *, uint8_t> messages[] = {{&paramsMsg_, sonarcmd::Params},
                                                    {&gainMsg_, sonarcmd::Gain},
                                                    {&acoZoomMsg_, sonarcmd::AcoZoom},
                                                    {&talmiraMsg_, sonarcmd::TalmiraParams},
                                                    {&subCmdMsg_, 0}};
  for (const auto &[m, sub] : messages) {
    InitMsg(*m, uint16_t(m->Size()));
    InitMsgType(*m, mtHeadCommand);
    (*m)[kMsgHdrLen] = sub;
  }
}

// --- Hand-over ---

void TConBasicSonar::DoParams() {
  if (Active() && IsMaster() && AutoSend) {
    DebugLog("Send Params");
    SelectChannelParams(params_.Span());
    CopyBody(paramsMsg_, params_.Span());
    pend_.Params = true;
  }
  TConHead::DoParams();
}

void TConBasicSonar::DoGain() {
  if (Active() && IsMaster() && AutoSend) {
    CopyBody(gainMsg_, params_.Span().subspan(TSonarParamRec::kGainOffset));
    pend_.Gain = true;
    // A pending parameter message goes out instead of this one and must
    // carry the new gain.
    if (pend_.Params) {
      SelectChannelParams(params_.Span());
      CopyBody(paramsMsg_, params_.Span());
    }
  }
  TConHead::DoGain();
}

void TConBasicSonar::DoTalmiraParams() {
  if (IsMultibeam && Active() && IsMaster() && AutoSend) {
    CopyBody(talmiraMsg_, talmiraParams_.Span());
    pend_.Talmira = true;
  }
  TConHead::DoTalmiraParams();
}

void TConBasicSonar::SetAcousticZoom(ByteSpan window) {
  if (!Active() || !IsMaster()) return;
  std::fill(acoZoomMsg_.Data() + sonarcmd::BodyOffset, acoZoomMsg_.Data() + acoZoomMsg_.Size(), uint8_t(0));
  CopyBody(acoZoomMsg_, window.first(std::min(window.size(), sonarcmd::AcoZoomRecLen)));
  if (IsMultibeamHead())
    pend_.ZoomDeferred = true;
  else
    pend_.AcoZoom = true;
}

void TConBasicSonar::ReleaseDeferredZoom() {
  if (!pend_.ZoomDeferred) return;
  pend_.ZoomDeferred = false;
  pend_.AcoZoom = true;
}

void TConBasicSonar::CancelAcousticZoom() {
  RequestAcousticZoomOff();
  pend_.AcoZoom = pend_.ZoomDeferred = false;
}

void TConBasicSonar::SetTalmiraLinkCounts(uint16_t sonarId, uint32_t packets, uint16_t dropped, uint16_t resent) {
  talmiraSonarId_ = sonarId;
  talmiraPackets_ = packets;
  talmiraDropped_ = dropped;
  talmiraResent_ = resent;
}

void TConBasicSonar::SendToHeadAndPeers(const TConMsg &msg) {
  SendToLink(msg);
  SendToSlaves(msg);
}

void TConBasicSonar::SendSubCommand(uint8_t subType) {
  if (!IsMaster()) return;
  subCmdMsg_[kMsgHdrLen] = subType;
  StampMsg(subCmdMsg_);
  SendToHeadAndPeers(subCmdMsg_);
}

// The order is part of the protocol: zoom off before a zoom, never a zoom in
// the flush that sends the parameters (it follows two flushes later), the
// parameters before the gain.
void TConBasicSonar::FlushPending() {
  TConHead::FlushPending();
  if (!IsMaster()) return;
  if (pend_.ZoomOff) {
    pend_.ZoomOff = false;
    pend_.ZoomDeferred = false;
    SendSubCommand(sonarcmd::AcoZoomOff);
    DebugLog("SendAcoZoomOff");
    talmiraParams_.SetByte(talmiraparam::AcoZoomActive, 0);
  }
  if (pend_.AcoZoom && !pend_.Params) {
    // A multibeam zoom waits for the first multibeam data.
    if (IsMultibeamHead() && !talmiraDataSeen_) return;
    if (pend_.ZoomDeferred) {
      pend_.ZoomDeferred = false;
    } else {
      pend_.AcoZoom = false;
      SendToHeadAndPeers(acoZoomMsg_);
      talmiraParams_.SetByte(talmiraparam::AcoZoomActive, 1);
    }
  }
  if (pend_.Params && !(is512Beam_ && paramsHold_)) {
    // The parameter message carries the gain section too.
    pend_.Params = false;
    pend_.Gain = false;
    SendToHeadAndPeers(paramsMsg_);
    SetForcedMaster(false);
    if (pend_.AcoZoom) pend_.ZoomDeferred = true;
  }
  if (pend_.Gain) {
    pend_.Gain = false;
    SendToHeadAndPeers(gainMsg_);
  }
  if (pend_.SubCmd15) {
    pend_.SubCmd15 = false;
    SendSubCommand(sonarcmd::ReverseScan);
  }
  if (pend_.Talmira) {
    pend_.Talmira = false;
    SendToHeadAndPeers(talmiraMsg_);
  }
}

// --- Messages from the exchange ---

void TConBasicSonar::Write(const TConMsg &msg) {
  if (msg.Type() == mtHeadCommand) {
    // A peer of another computer may not speak as this program's link group
    // or one of its nodes, unless it is the master of this head: then these
    // are the master's own copies. A false claim changes nothing here.
    if (Connection() && Connection()->PeerClaimsLocalSource(msg, Node())) {
      DebugLog("Sonar command " + std::to_string(msg.Size() > kMsgHdrLen ? msg[kMsgHdrLen] : 0) +
               " from a remote peer claiming node " + std::to_string(msg.Src()));
      return;
    }
    // Another node at an address of this system commands the head.
    if (!IsMaster() && InRangeInt(1, 240, msg.Src()) && InRangeInt(1, 240, msg.Dest())) SetForcedMaster(true);
    ApplyPeerCommand(msg);
  } else if (msg.Type() == mtSendData && InRangeInt(20, 39, msg.Dest())) {
    SetForcedMaster(true);
    SendData();
  }
  TConHead::Write(msg);
}

// Only a command whole enough to hold its record, from an address the
// exchange has a node at, changes the parameters.
void TConBasicSonar::ApplyPeerCommand(const TConMsg &msg) {
  if (msg.Size() <= kMsgHdrLen) return;
  const uint8_t sub = msg[kMsgHdrLen];
  if (sub != sonarcmd::Params && sub != sonarcmd::Gain) return;
  const size_t need = sub == sonarcmd::Params ? sonarcmd::ParamsLen : sonarcmd::GainLen;
  if (msg.Size() < need) {
    DebugLog("Sonar command " + std::to_string(sub) + " too short: " + std::to_string(msg.Size()) + " bytes");
    return;
  }
  if (!Connection() || !Connection()->FirstNodeAt(msg.Src())) {
    DebugLog("Sonar command " + std::to_string(sub) + " from unknown node " + std::to_string(msg.Src()));
    return;
  }
  const ByteSpan body = msg.Bytes().subspan(sonarcmd::BodyOffset);
  if (sub == sonarcmd::Params) {
    TSonarParamRec rec;
    std::copy_n(body.begin(), TSonarParamRec::kSize, rec.Bytes.begin());
    ApplyParams(rec);
  } else {
    TSonarGainRec gain;
    std::copy_n(body.begin(), TSonarGainRec::kSize, gain.Bytes.begin());
    ApplyGainBlock(gain);
  }
}

// --- Head data ---

void TConBasicSonar::MotorCheck(const TConMsg &msg) {
  if (!(GetLE<uint8_t>(msg.Body(), sonarreply::Status) & kStatusMotorErr)) return;
  if (OnMotorErr) OnMotorErr(this, msg.Src());
  DoParams();
}

void TConBasicSonar::MultibeamReply(const TConMsg &msg) {
  const ByteSpan b = msg.Body();
  talmiraDataSeen_ = true;
  const uint16_t w27 = GetLE<uint16_t>(b, sonarreply::Word27);
  bool complete;
  if (GetLE<uint8_t>(b, sonarreply::StepSize) == 0)
    complete = int32_t(w27) == int32_t(GetLE<uint16_t>(b, sonarreply::Word18)) + 1 ||
               GetLE<uint16_t>(b, sonarreply::BodyLen) > kLongMultibeamBody;
  else
    complete = w27 == params_.RightLimit();
  talmiraPingComplete_ = complete;
  SetAutoGetData(complete);
  if (GetLE<uint8_t>(b, sonarreply::Status) & kStatusZoomNotTaken) {
    if (++zoomStatusCount_ >= kZoomRetryReplies) {
      pend_.AcoZoom = true;
      zoomStatusCount_ = 0;
    }
  } else {
    zoomStatusCount_ = 0;
  }
  const uint16_t left = GetLE<uint16_t>(b, sonarreply::LeftLimit);
  if (left > 512) {
    talmiraLeftLimit_ = left;
    talmiraRightLimit_ = GetLE<uint16_t>(b, sonarreply::RightLimit);
  }
}

void TConBasicSonar::HeadData(TConMsg &msg) {
  const MutableByteSpan body = msg.MutableBytes().subspan(kMsgHdrLen);
  if (body.size() <= sonarreply::AdLow) {
    // Too short for a reply header: nothing of it can be read.
    DebugLog("Head data reply of " + std::to_string(msg.Size()) + " bytes ignored");
    TConHead::HeadData(msg);
    return;
  }
  const uint8_t headType = body[sonarreply::HeadType];
  const bool scanning = IsScanReplyType(headType);
  if (headType == 5) {
    MotorCheck(msg);
  } else if (scanning) {
    const int ch = (GetLE<uint16_t>(body, sonarreply::Controls) & 0x80) ? 1 : 0;
    int v = body[sonarreply::AdLow];
    if (IsV4SonarBoard) v += GetLE<int16_t>(UserCfg(), kCfgAdLowOffset[ch]);
    body[sonarreply::AdLow] = uint8_t(std::clamp(v, 0, 255));
    MotorCheck(msg);
  } else if (headType == 24) {
    MultibeamReply(msg);
  }
  // A replay is shown with the contrast the operator sets now.
  if (Replaying() && (scanning || headType == 24)) {
    const int ch = (GetLE<uint16_t>(body, sonarreply::Controls) & 0x80) ? 1 : 0;
    body[sonarreply::AdSpan] = params_.AdSpan(ch);
    body[sonarreply::AdLow] = params_.AdLow(ch);
  }
  TConHead::HeadData(msg);
}

void TConBasicSonar::ReplayData(const TConMsg &msg) {
  if (!IsHeadDataType(msg.Type())) return;
  const ByteSpan b = msg.Body();
  const uint8_t headType = GetLE<uint8_t>(b, sonarreply::HeadType);
  const bool profiler = headType == 5;
  if (!profiler && !IsScanReplyType(headType) && headType != 24) return;
  if (b.size() < (profiler ? sonarreply::PrfStepSize + 1 : sonarreply::Samples)) {
    DebugLog("Replayed reply too short for its parameters");
    return;
  }
  TSonarParamRec copy = params_;
  const uint16_t ctrls = GetLE<uint16_t>(b, sonarreply::Controls);
  const int ch = (ctrls & 0x80) ? 1 : 0;
  copy.SetHeadControls(ReplayedHeadControls(ctrls));
  copy.SetRangeWord(GetLE<uint16_t>(b, sonarreply::RangeWord));
  const uint32_t tx = GetLE<uint32_t>(b, sonarreply::TxFreq);
  const bool txChanged = tx != copy.TxFreqWord(ch);
  copy.SetTxFreqWord(ch, tx);
  copy.SetRxFreqWord(ch, tx);
  copy.SetGain(ch, b[sonarreply::Gain]);
  copy.SetSlope(ch, GetLE<uint16_t>(b, sonarreply::Slope));
  if (profiler) {
    copy.SetLeftLimit(GetLE<uint16_t>(b, sonarreply::PrfLeftLimit));
    copy.SetRightLimit(GetLE<uint16_t>(b, sonarreply::PrfRightLimit));
    copy.SetStepSize(b[sonarreply::PrfStepSize]);
    if (!(ctrls & (1u << ReplyASL))) return;
  } else {
    copy.SetLeftLimit(GetLE<uint16_t>(b, sonarreply::LeftLimit));
    copy.SetRightLimit(GetLE<uint16_t>(b, sonarreply::RightLimit));
    copy.SetStepSize(b[sonarreply::StepSize]);
    // The bins are samples: a 4-bit line holds two in each data byte.
    const uint32_t dataBytes = GetLE<uint16_t>(b, sonarreply::DataBytes);
    copy.SetBins(uint16_t(std::min<uint32_t>((ctrls & (1u << adc8on)) ? dataBytes : dataBytes * 2, 0xFFFF)));
  }
  ApplyParams(copy);
  if (txChanged) FrequencyP->Changed();
}
