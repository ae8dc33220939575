#include "positioning/head/ConKorNavScopeHS4.h"

#include "core/base/Arith.h"
#include "core/base/DateTime.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "links/ConQelGroup.h"

#include <algorithm>
#include <numbers>

namespace {
constexpr size_t kScopeCfgLengthWord = 4;
constexpr size_t kCfgPayload = 46;
} // namespace

TConKorNavScopeHS4::TConKorNavScopeHS4(QObject *owner)
    : TConNode(owner), alive_(23), version_(kVersionRecLen), userCfg_(kBBUserRecLen), nav_(kornavmsg::kDataLen),
      scope_(new THS4_Scope(this)) {
  SetNode(0);
  SetPriority(0);
  SetConClass(atKorNav);
  SetRemoteConnectType(rctHead);
  scope_->OnScopeDone = [this](QObject *) { ScopeDataDone(); };
  scope_->OnScopeTmo = [this](QObject *) { ScopeTimeOut(); };
  InitMessages();
}

TConKorNavScopeHS4::~TConKorNavScopeHS4() {
  scope_->Stop();
  TConKorNavScopeHS4::SetActive(false);
  delete scope_;
  scope_ = nullptr;
}

bool TConKorNavScopeHS4::LoadSettings() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return false;
  TRegistryCtrl &r = *reg;
  const std::string &k = Key();
  uint8_t *cfg = userCfg_.Data() + kMsgHdrLen;
  std::fill(cfg, cfg + (kBBUserRecLen - kMsgHdrLen), uint8_t(0));
  r.ReadBinary(k, "BBUser", cfg, kBBUserRecLen - kMsgHdrLen);
  scope_->ForceTrig = r.ReadBool(k, "ForceTrig", false);
  scope_->LibraryName = r.ReadString(k, "ScopeLibrary", "HS4");
  SetNode(TNodes(r.ReadInteger(k, "Node", 0)));
  SetPriority(TPriority(r.ReadInteger(k, "Priority", 0)));
  SetConClass(TAppClasses(r.ReadByte(k, "AppClass", atKorNav)));
  SetRemoteConnectType(TRemoteConnectTypes(r.ReadByte(k, "RemoteConnectType", rctHead)));
  const MutableByteSpan body(cfg, kBBUserRecLen - kMsgHdrLen);
  if (GetLE<uint16_t>(body, kScopeCfgLengthWord) != kUserCfgLength) {
    StoreLE<uint16_t>(body, kScopeCfgLengthWord, kUserCfgLength);
    const auto payload = DefaultUSBLUserConfig();
    std::copy(payload.begin(), payload.end(), body.begin() + kCfgPayload);
    body[kCfgPayload] = 9;
  }
  return true;
}

void TConKorNavScopeHS4::InitMessages() {
  auto head = [this](TConMsg &m, uint16_t length, uint8_t type) {
    m.SetLen(length);
    m.SetSrc(Node());
    m.SetDest(nodes::Link);
    m.SetType(type);
    m.SetSeq(kSeqLast);
    m.SetNode(Node());
  };
  head(alive_, 23, mtAlive);
  head(version_, kVersionRecLen, mtVersionData);
  head(userCfg_, kBBUserRecLen, mtBBUserData);
  head(nav_, kornavmsg::kDataLen, mtKorNavData);
  Flags() = kAliveParamsWanted;
  StoreLE<uint32_t>(version_.MutableBytes(), kMsgHdrLen, kVersionWord);
}

void TConKorNavScopeHS4::SetActive(bool value) {
  if (value && !Active()) {
    const bool loaded = LoadSettings();
    if (loaded) {
      InitMessages();
      if (!openTried_) {
        openTried_ = true;
        if (scope_->Open() == 0) {
          scope_->SetRecordLength(1000);
          scope_->SetSampleFrequency(78125);
          scope_->SetSensitivity(4.0);
        }
      }
    }
    SetEnabled(loaded);
  }
  TConNode::SetActive(value);
  Flags() = kAliveParamsWanted;
}

void TConKorNavScopeHS4::Tick() {
  TConNode::Tick();
  // The alive goes out on the second quiet tick: the head node takes the
  // third quiet tick for a time-out, and an alive only then comes after it
  // or in the same tick, so that the head would forget its configuration
  // every three ticks and never ask for data.
  if (++aliveTicks_ > kQuietTicksForAlive) SendAlive();
}

void TConKorNavScopeHS4::SendMsg(TConMsg &msg) {
  aliveTicks_ = 0;
  msg.SetStamp(CurrentTime());
  if (IsMaster() && Connection()) Connection()->Send(this, Node(), msg, false);
}

void TConKorNavScopeHS4::SendAlive() {
  if (scope_->Opened()) Flags() |= kAliveScopeOpen;
  SendMsg(alive_);
}

void TConKorNavScopeHS4::SendVersion() {
  DebugLog("TConKorNavScopeHS4.Send Version [" + std::to_string(Node()) + "]");
  SendMsg(version_);
}

void TConKorNavScopeHS4::SendBBUser() {
  DebugLog("TConKorNavScopeHS4.Send BBUser [" + std::to_string(Node()) + "]");
  SendMsg(userCfg_);
  Flags() |= kAliveConfigured;
}

void TConKorNavScopeHS4::SendNavData() {
  DebugLog("TConKorNavScopeHS4.Send NavData [" + std::to_string(Node()) + "]");
  SendMsg(nav_);
}

void TConKorNavScopeHS4::Write(const TConMsg &msg) {
  switch (msg.Type()) {
  case mtReBoot:
    Flags() = kAliveParamsWanted;
    break;
  case mtSendVersion:
    SendVersion();
    break;
  case mtSendBBUser:
    SendBBUser();
    break;
  case mtSendData:
    StartCapture();
    break;
  case mtKorNavParams:
    ProcessParams(msg.Body());
    break;
  default:
    break;
  }
  TConNode::Write(msg);
}

void TConKorNavScopeHS4::StartCapture() {
  const TKorNavDataRec def = DefaultKorNavDataRec();
  std::copy(def.Bytes.begin(), def.Bytes.end(), nav_.Data() + kMsgHdrLen);
  // A request while a capture runs starts none: the running capture keeps
  // the time and the ship's attitude it started with.
  if (!scope_->Capturing()) {
    captureTime_ = CurrentTime();
    // The attitude the positioning fix turns a head's fixes by (the job's
    // tilt may come from the head's own attitude sensor, its heading from
    // the GPS); without a navigation window, the ship's compass.
    const TConGlobals &g = *CurrentGlobals;
    captureAttitude_ = g.TransducerAttitude() ? *g.TransducerAttitude() : g.ShipCompass();
  }
  scope_->Start();
}

void TConKorNavScopeHS4::ProcessParams(ByteSpan block) {
  DebugLog("TConKorNavScopeHS4.ProcessParams [" + std::to_string(Node()) + "]");
  params_ = TKorNavParams::FromBytes(block);
  if (ApplyCaptureWindow()) Flags() &= uint8_t(~kAliveParamsWanted);
}

bool TConKorNavScopeHS4::ApplyCaptureWindow() {
  if (!scope_->Opened() || scope_->RecordLength() == 0) return false;
  double t = Round(params_.Range() * 2.0 / 3.0);
  if (params_.TwoWay()) t *= 2;
  t += 250;
  const double rate = scope_->SampleFrequency();
  if (!(rate > 0)) return false;
  double length = Round(rate * t * 0.001);
  length = std::min({length, double(scope_->MaxRecordLength()), double(THS4_Scope::kBufferLength)});
  scope_->SetRecordLength(uint32_t(std::max(length, 0.0)));
  scope_->SetTimeOut(int(Round(scope_->RecordLength() * 1000.0 / rate)) + 500);
  return true;
}

void TConKorNavScopeHS4::ScopeDataDone() {
  const uint32_t n = std::min<uint32_t>(scope_->RecordLength(), THS4_Scope::kBufferLength);
  TChanReals record(n);
  for (size_t c = 0; c < 4; ++c) {
    const std::vector<uint16_t> &buffer = scope_->Buffer(int(c));
    for (size_t i = 0; i < n; ++i) record[i][c] = (double(buffer[i]) - 32768.0) / 32768.0;
  }
  ProcessRecord(record, int(n), scope_->SampleFrequency());
}

void TConKorNavScopeHS4::ProcessRecord(const TChanReals &record, int n, double rate) {
  const TScopeUSBLResult result = usbl_.Process(record, n, rate);
  const MutableByteSpan body = nav_.MutableBytes().subspan(kMsgHdrLen);
  if (result.Valid) body[kornavrec::Kind] = kornavrec::kUSBLFix;
  // A head's records carry at their vessel frame, which the fix calculation
  // reads (live or replayed), the fix turned by the transducer's attitude
  // when it was measured; the array here moves with the ship, so its fix is
  // turned by the ship's attitude as the capture started, and the attitude
  // goes into the record as a head's does.
  const TCompassRec &ship = captureAttitude_;
  constexpr uint8_t tilt = TCompassRec::cfRoll | TCompassRec::cfPitch;
  const double heading = ship.Flags & TCompassRec::cfHeading ? ship.Heading : 0;
  const bool tilted = (ship.Flags & tilt) == tilt;
  const double roll = tilted ? ship.Roll : 0, pitch = tilted ? ship.Pitch : 0;
  const double k = std::numbers::pi / 180;
  const Eigen::Vector3d unit(result.Position[0], result.Position[1], result.Position[2]);
  const Eigen::Vector3d vessel = AlignedPosition(ArrayAlignment(roll * k, pitch * k, heading * k), unit);
  for (size_t i = 0; i < 3; ++i) {
    StoreLE<double>(body, kornavrec::UnitPos + 8 * i, unit(Eigen::Index(i)));
    StoreLE<double>(body, kornavrec::VesselPos + 8 * i, vessel(Eigen::Index(i)));
  }
  StoreLE<double>(body, kornavrec::XdcrRoll, roll);
  StoreLE<double>(body, kornavrec::XdcrPitch, pitch);
  StoreLE<double>(body, kornavrec::XdcrHeading, heading);
  // The fix is the sea as the capture started, not as the record came in a
  // record's length later (0.4 s and more, in which a ship under way moves
  // on metres and turns degrees): the record carries that time, as a head's
  // carries its block's, and is placed from the ship as it was then.
  StoreLE<double>(body, kornavrec::TimeStamp, captureTime_);
  SendNavData();
}

void TConKorNavScopeHS4::ScopeTimeOut() {
  if (nav_[kMsgHdrLen + kornavrec::Kind] != kornavrec::kUSBLFix) SendNavData();
}

TConNode *NewScopeReceiver(TConQelGroup &group) { return new TConKorNavScopeHS4(&group); }
