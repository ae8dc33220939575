/*
 * Keeps one parameter block in two places, params_ and the body of paramsMsg_, and passes data
 * records on to a callback. SetParamBlock writes both copies, whether the block comes from the
 * registry or from the head, and sends nothing itself; DoParams and ConNodeListChanged do the
 * sending. Activation loads the settings before the base class goes active.
 */
#include "instruments/doppler/ConDoppler.h"

#include "core/base/ProgramImage.h"
#include "core/exchange/ConExchange.h"
#include "core/settings/RegistryCtrl.h"

#include <algorithm>
#include <cstring>

namespace {
// The parameter block's place in the head's user configuration.
constexpr size_t kDopplerUserCfgOffset = 46;
} // namespace

TConDoppler::TConDoppler(QObject *owner) : TConHead(owner) {
  paramsMsg_ = TConMsg(kParamsMsgLen);
  InitParamsMsg();
}

TConDoppler::~TConDoppler() { SetActive(false); }

void TConDoppler::SetParamBlock(const TDopplerParamBlock &block) {
  params_ = block;
  std::memcpy(paramsMsg_.MutableBytes().data() + kMsgHdrLen, params_.Bytes.data(), params_.Bytes.size());
}

bool TConDoppler::LoadSettings() {
  if (StopLoadSettings()) return true;
  TRegistryCtrl *reg = RegCtrl();
  const std::string key = Key();
  if (!reg || key.empty()) return false;
  // Read into a copy, so a missing or wrongly sized value leaves the current block untouched.
  TDopplerParamBlock stored = params_;
  if (reg->ReadBinary(key, "Params", stored.Bytes.data(), stored.Bytes.size()) == stored.Bytes.size())
    SetParamBlock(stored);
  SetLocation(reg->ReadString(key, "Location", ""));
  SetNode(TNodes(reg->ReadInteger(key, "Node", 70)));
  SetPriority(TPriority(reg->ReadInteger(key, "Priority", 128)));
  SetConClass(TAppClasses(reg->ReadByte(key, "AppClass", uint8_t(atDoppler))));
  SetRemoteConnectType(TRemoteConnectTypes(reg->ReadByte(key, "RemoteConnectType", 1)));
  return true;
}

void TConDoppler::SaveParams() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return;
  reg->WriteBinary(Key(), "Params", params_.Bytes.data(), params_.Bytes.size());
}

void TConDoppler::InitParamsMsg() {
  InitMsg(paramsMsg_, kParamsMsgLen);
  InitMsgType(paramsMsg_, mtDopplerParams);
  std::memcpy(paramsMsg_.MutableBytes().data() + kMsgHdrLen, params_.Bytes.data(), params_.Bytes.size());
}

void TConDoppler::SetActive(bool value) {
  if (value && !Active()) {
    if (LoadSettings()) {
      InitParamsMsg();
      SetEnabled(true);
      // The qualified call passes over this class's own DoParams, so the block is not sent from
      // here.
      TConHead::DoParams();
      SetAutoSend(true);
    } else {
      SetEnabled(false);
    }
  }
  TConHead::SetActive(value);
  if (value && IsRegistered()) Reboot();
}

void TConDoppler::DoParams() {
  if (IsRegistered() && IsMaster() && AutoSend) {
    DebugLog("Send Params");
    // Stamped once, so the head and the slaves get the same message.
    StampMsg(paramsMsg_);
    SendToLink(paramsMsg_);
    SendToSlaves(paramsMsg_);
  }
  TConHead::DoParams();
}

void TConDoppler::BBUser(const TConMsg &msg, ByteSpan body) {
  // Only a Doppler head's own configuration carries a parameter block.
  if (ImageKindOf(VersionInfo().Version) != kDopplerImageKind) return;
  // The length is tested before the head type is read, which is the first byte of the block.
  if (body.size() < kDopplerUserCfgOffset + dopparam::kSize) return;
  const uint8_t headType = body[kDopplerUserCfgOffset];
  if (headType != 7 && headType != 8) return;
  TDopplerParamBlock block;
  std::copy_n(body.begin() + kDopplerUserCfgOffset, dopparam::kSize, block.Bytes.begin());
  // Set before the base class handles the record, so that whatever it triggers reads the new block
  // from ParamBlock().
  SetParamBlock(block);
  TConHead::BBUser(msg, body);
}

void TConDoppler::Write(const TConMsg &msg) {
  if (msg.Type() == mtDopplerData) DopplerData(msg);
  TConHead::Write(msg);
}

void TConDoppler::DopplerData(const TConMsg &msg) {
  const ByteSpan body = msg.Body();
  // A record cut short is no record.
  if (body.size() < dopdata::kSize) return;
  std::copy_n(body.begin(), dopdata::kSize, last_.Bytes.begin());
  if (OnDopData) OnDopData(this, last_);
  TConMsg copy = msg;
  TConHead::HeadData(copy);
  // The next request goes out only after the handlers are done with this record; switching
  // AutoGetData off breaks the chain.
  if (AutoGetData()) SendData();
}

void TConDoppler::ConNodeListChanged(TNodes nd) {
  if (ConfigValid && IsMaster()) {
    DebugLog("Send Params to Peers");
    SendToSlaves(paramsMsg_);
  }
  TConHead::ConNodeListChanged(nd);
}
