// The slave head of a profiler pair: driven with an adapted copy of its
// master's parameters, reporting its lines through the master.
#include "instruments/profiler/ConProfiler.h"

#include "core/base/ProgramImage.h"
#include "core/base/SysDefs.h"
#include "core/settings/RegistryCtrl.h"

#include <algorithm>
#include <cstring>

namespace {

// The bearing seen from the other side of the head.
uint16_t MirrorLimit(int32_t a) {
  // Reflects a limit within 6400 units, e.g. 1600 becomes 4800. Inputs above 6400 would go
  // negative and are folded by 12800 instead, so 8000 also gives 4800. An input of 0 gives 6400,
  // not 0.
  int32_t m = 6400 - a;
  if (m < 0) m = 12800 - a;
  return uint16_t(m);
}

} // namespace

TConSlaveProfiler::TConSlaveProfiler(TConProfiler *master)
    : TConHead(master), master_(master), paramsMsg_(sonarcmd::ParamsLen), gainMsg_(sonarcmd::GainLen) {
  SetName("Slave");
}

// Runs this class's own SetActive, which for false goes straight to the TConHead version.
TConSlaveProfiler::~TConSlaveProfiler() { SetActive(false); }

void TConSlaveProfiler::SetActive(bool value) {
  // Only the change from inactive to active reads the stored settings; any other call is passed on
  // to TConHead unchanged.
  if (value && !Active()) {
    TRegistryCtrl *reg = RegCtrl();
    const std::string key = Key();
    bool exists = false;
    if (reg && !key.empty()) {
      // KeyExists is asked for a parent and a last name, so the key is cut at its last backslash:
      // "A\B\C" becomes "A\B" and "C". A key without a backslash is looked up under an empty
      // parent.
      const size_t cut = key.rfind('\\');
      exists =
          cut == std::string::npos ? reg->KeyExists("", key) : reg->KeyExists(key.substr(0, cut), key.substr(cut + 1));
    }
    if (exists) {
      name_ = reg->ReadString(key, "Name", "");
      SetNode(TNodes(reg->ReadInteger(key, "Node", 0)));
      SetPriority(TPriority(reg->ReadInteger(key, "Priority", 0)));
      SetLocation(reg->ReadString(key, "Location", ""));
      // The enable flag is kept in the master, where Tick, Alive and SendData ask for it.
      master_->slaveEnable_ = reg->ReadBool(key, "Enabled", true);
      InitMsg(paramsMsg_, sonarcmd::ParamsLen);
      InitMsgType(paramsMsg_, mtHeadCommand);
      paramsMsg_[kMsgHdrLen] = sonarcmd::Params;
      InitMsg(gainMsg_, sonarcmd::GainLen);
      InitMsgType(gainMsg_, mtHeadCommand);
      gainMsg_[kMsgHdrLen] = sonarcmd::Gain;
      // The slave is still inactive here, so DoParams marks nothing for sending; the call only
      // fills and adapts the block.
      SetParams(master_->Params().Span());
    }
    // A slave without settings of its own never registers and never sends.
    SetEnabled(exists);
    // The slave stays inactive, so a later SetActive(true) looks for the key again.
    if (!exists) return;
    TConHead::SetActive(true);
    SetAutoSend(true);
    return;
  }
  TConHead::SetActive(value);
}

void TConSlaveProfiler::Tick() {
  // While the slave is disabled the timeout is reset at each tick, so disabled time doesn't build
  // up towards it.
  if (master_->SlaveEnable())
    TConHead::Tick();
  else
    ResetTimeout();
}

void TConSlaveProfiler::Alive(const TConMsg &msg, ByteSpan body) {
  if (master_->SlaveEnable())
    TConHead::Alive(msg, body);
  else
    ResetTimeout();
}

void TConSlaveProfiler::SendData() {
  if (master_->SlaveEnable()) TConHead::SendData();
}

// AdaptParams has to run exactly once on each fresh copy: it toggles p_right and reflects the
// limits, so a second run on the same block would undo the mirroring. A block shorter than Block()
// leaves the old tail in place.
void TConSlaveProfiler::SetParams(ByteSpan block) {
  const MutableByteSpan b = Block();
  std::copy_n(block.begin(), std::min(block.size(), b.size()), b.begin());
  AdaptParams();
  DoParams();
}

void TConSlaveProfiler::SetGainBlock(ByteSpan gain) {
  std::copy_n(gain.begin(), std::min(gain.size(), gainKept_.size()), gainKept_.begin());
  DoGain();
}

void TConSlaveProfiler::AdaptParams() {
  const MutableByteSpan b = Block();
  uint16_t ctrls = GetLE<uint16_t>(b, sonarparam::HeadControls);
  // The copied block carries the master's own role bit, which the slave must not claim.
  ctrls = uint16_t(ctrls & ~TConProfiler::p_Master);
  // Mirroring reverses the order of the limits, so they are swapped as well as reflected: left
  // 1600 and right 3200 become left 3200 and right 4800. Both are read before either is written.
  if (ctrls & TConProfiler::p_Mirror) {
    ctrls ^= TConProfiler::p_right;
    const int32_t left = GetLE<uint16_t>(b, sonarparam::LeftLimit);
    const int32_t right = GetLE<uint16_t>(b, sonarparam::RightLimit);
    StoreLE(b, sonarparam::LeftLimit, MirrorLimit(right));
    StoreLE(b, sonarparam::RightLimit, MirrorLimit(left));
  }
  StoreLE(b, sonarparam::HeadControls, ctrls);
  const uint8_t board = GetBoardType();
  // With equal board types the master's frequencies and slopes are used as copied; otherwise they
  // are replaced below.
  if (board == master_->GetBoardType()) return;
  if (board == 1) {
    const ByteSpan cfg = UserCfg();
    auto tune = [&](size_t cfgAt, int ch, size_t at) {
      // A configured 600 with a deviation of -5 gives 595 * 1000 + 455000 = 1050000. The sum is
      // signed 64-bit and clamped before the cast, so a negative result can't wrap into a huge
      // frequency.
      const int64_t hz = (int64_t(GetLE<uint16_t>(cfg, cfgAt)) + master_->GetFreqDev(ch)) * 1000 + 455000;
      StoreLE(b, at, FreqToDdsWord(uint32_t(std::clamp<int64_t>(hz, 10000, 4000000)), board));
    };
    tune(92, 0, sonarparam::RxFreq);
    tune(94, 1, sonarparam::RxFreq + 4);
    StoreLE(b, sonarparam::Slope, GetLE<uint16_t>(cfg, 96));
    StoreLE(b, sonarparam::Slope + 2, GetLE<uint16_t>(cfg, 98));
  } else if (board == 15) {
    // Bytes 3 to 10 are repeated at 11 to 18.
    std::memmove(b.data() + 11, b.data() + 3, 8);
  }
}

void TConSlaveProfiler::DoParams() {
  // A forced master state is taken over before IsMaster() is asked, and FlushPending drops it once
  // the parameters have gone out.
  if (master_->ForcedMaster()) SetForcedMaster(true);
  if (Active() && IsMaster() && ConfigValid) {
    DebugLog("Send Params");
    SelectChannelParams(Block());
    // Only marks the message; several changes before the next FlushPending end in one send.
    paramsPending_ = true;
  }
  TConHead::DoParams();
}

void TConSlaveProfiler::DoGain() {
  if (Active() && IsMaster() && ConfigValid) {
    // gainKept_ holds the block even when this condition fails, so a later DoGain can still put it
    // in the message.
    std::copy(gainKept_.begin(), gainKept_.end(), gainMsg_.Data() + sonarcmd::BodyOffset);
    gainPending_ = true;
  }
  TConHead::DoGain();
}

void TConSlaveProfiler::FlushPending() {
  TConHead::FlushPending();
  // Pending flags survive this return and are served by a later flush once the slave is master.
  if (!IsMaster()) return;
  if (paramsPending_) {
    // The parameter message carries the whole gain block.
    paramsPending_ = false;
    gainPending_ = false;
    SendToLink(paramsMsg_);
    SendToSlaves(paramsMsg_);
    SetForcedMaster(false);
  }
  if (gainPending_) {
    gainPending_ = false;
    SendToLink(gainMsg_);
    SendToSlaves(gainMsg_);
  }
}

void TConSlaveProfiler::HeadData(TConMsg &msg) {
  // The line is decoded with the slave's own decoder and line buffer, keeping it apart from the
  // master's. A line that fails to decode goes no further.
  if (!master_->DecodeOwnLine(this, lastLine_, decoder_, msg)) return;
  master_->HeadData(lastLine_);
}

void TConSlaveProfiler::SaveSettings() {
  TRegistryCtrl *reg = RegCtrl();
  const std::string key = Key();
  // Nothing is stored while the head type is still zero.
  if (!reg || key.empty() || Block()[sonarparam::HeadType] == 0) return;
  reg->WriteString(key, "Name", name_);
  reg->WriteBool(key, "Enabled", master_->SlaveEnable());
}
