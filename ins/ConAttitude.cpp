/*
 * Runs an attitude head node and a listener for the same records. An incoming attitude message
 * goes through HeadData, which keeps the raw bytes, extends a ring of roll values, fires the event
 * and asks for the next record. The parameter block travels separately: paramsMsg_ is a
 * ready-built copy of params_, so it must be rebuilt after each change and before DoParams sends
 * it.
 */
#include "ins/ConAttitude.h"

#include "core/base/Bytes.h"
#include "core/exchange/ConExchange.h"
#include "ins/AttitudeCfgSetup.h"
#include "ins/HeadParams.h"

#include <algorithm>
#include <cstring>

namespace {

// Byte offset of the roll in the record body: a signed 32-bit little-endian value in thousandths
// of a degree, so 12345 becomes 12.345.
constexpr size_t kRollOffset = 10;

} // namespace

// ---------------------------------------------------------------------------
// TConAttitude

TConAttitude::TConAttitude(QObject *owner) : TConHead(owner), paramsMsg_(kParamsMsgLen) {
  CfgDialogFactory = MakeInsUserCfgDialog;
  PrepareParamsMsg();
}

TConAttitude::~TConAttitude() { SetActive(false); }

bool TConAttitude::LoadSettings() {
  // Skipped loading counts as success, so the node is still enabled, with the parameters it
  // already holds.
  if (StopLoadSettings()) return true;
  if (!LoadHeadIdentity(*this, 70, atAttitude)) return false;
  RegCtrl()->ReadBinary(Key(), "Params", params_.data(), params_.size());
  return true;
}

void TConAttitude::SaveParams() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return;
  reg->WriteBinary(Key(), "Params", params_.data(), params_.size());
}

void TConAttitude::PrepareParamsMsg() { MakeParamsMsg(*this, paramsMsg_, mtAttitudeParams, ByteSpan(params_)); }

void TConAttitude::SetActive(bool value) {
  if (value && !Active()) {
    // Loading comes before the base class activates the node, because its result decides whether
    // the node is enabled. The message is rebuilt so that it carries the loaded block, and the
    // reboot waits until activation has really taken effect.
    const bool loaded = LoadSettings();
    SetEnabled(loaded);
    if (loaded) {
      PrepareParamsMsg();
      SetAutoSend(true);
      DoParams();
    }
  }
  TConHead::SetActive(value);
  if (value && Active()) Reboot();
}

void TConAttitude::SetParams(const std::array<uint8_t, kParamsLen> &params) {
  // Takes effect on the message at once but is not stored; SaveParams does that separately.
  params_ = params;
  PrepareParamsMsg();
  DoParams();
}

void TConAttitude::Write(const TConMsg &msg) {
  if (msg.Type() != mtAttitudeData) {
    TConHead::Write(msg);
    return;
  }
  // The record is logged and replayed once, by HeadData; the rest of the
  // head's handling (OnWrite, the time-out count) as for any reply.
  TConMsg copy = msg;
  HeadData(copy);
  TConHeadBase::Write(msg);
  ResetTimeout();
}

void TConAttitude::HeadData(TConMsg &msg) {
  const ByteSpan body = msg.Body();
  TAttData rec;
  if (rec.Load(body)) {
    // The bytes are kept before the event fires, so a handler calling Attitude() gets this record
    // and not the previous one.
    std::copy_n(body.begin(), attRec_.size(), attRec_.begin());
    AddHistory(int32_t(rec.Time), float(GetLE<int32_t>(body, kRollOffset)) / 1000.0f);
    if (OnAttitudeData) OnAttitudeData(this, rec);
  } else {
    // A short message leaves the last record and the history untouched, yet still reaches the base
    // handling and the next request below, so one bad reply does not stop the polling.
    ++shortRecords_;
  }
  TConHead::HeadData(msg);
  if (AutoGetData()) SendData();
}

TAttData TConAttitude::Attitude() const {
  TAttData rec;
  rec.Load(ByteSpan(attRec_));
  return rec;
}

// Until the ring is full the oldest entry stays at index 0; after that it is the one following the
// newest. The 4000th entry goes to index 3999, with oldest 0 and the write index back at 0; the
// 4001st overwrites index 0, making previous 3999 and oldest 1.
void TConAttitude::AddHistory(int32_t time, float value) {
  history_[historyWrite_] = {time, value};
  if (historyCount_ < kHistorySize) ++historyCount_;
  historyNewest_ = historyWrite_;
  if (historyCount_ >= 2) historyPrevious_ = (historyWrite_ + kHistorySize - 1) % kHistorySize;
  historyOldest_ = historyCount_ < kHistorySize ? 0 : (historyNewest_ + 1) % kHistorySize;
  historyWrite_ = (historyWrite_ + 1) % kHistorySize;
}

void TConAttitude::DoParams() {
  if (Active() && IsMaster() && AutoSend) SendParams(*this, paramsMsg_);
  TConHead::DoParams();
}

void TConAttitude::ConNodeListChanged(TNodes nd) {
  SendParamsToPeers(*this, paramsMsg_);
  TConHead::ConNodeListChanged(nd);
}

// ---------------------------------------------------------------------------
// TConAttitudeClient

TConAttitudeClient::TConAttitudeClient(QObject *owner) : TConPublishedNode(owner) {
  SetNode(kNode);
  SetPriority(0);
  SetConClass(atAttitude);
  SetRemoteConnectType(TRemoteConnectTypes(1));
  SetEnabled(true);
}

TConAttitudeClient::~TConAttitudeClient() { SetActive(false); }

void TConAttitudeClient::Write(const TConMsg &msg) {
  // The body's length is not checked here, so the handler must allow for a short record.
  if (msg.Type() == mtAttitudeData && OnAttitudeData) OnAttitudeData(this, msg.Body());
  TConPublishedNode::Write(msg);
}

void TConAttitudeClient::ConNodeListChanged(TNodes nd) {
  // Looked up again on every list change; the result is null without a connection or when the
  // first node there is of another type. The QPointer also clears itself if the head is destroyed
  // in between.
  attitude_ = Connection() ? qobject_cast<TConAttitude *>(Connection()->FirstNodeAt(Node())) : nullptr;
  TConPublishedNode::ConNodeListChanged(nd);
}

// ---------------------------------------------------------------------------

TConNode *NewDataModAttitude(QObject *owner, std::function<void(const TAttData &)> onAttitude) {
  auto *node = new TConAttitude(owner);
  // Makes HeadData request the next record after each one received. The node is returned inactive,
  // so the caller has to activate it.
  node->SetAutoGetData(true);
  node->SetStopLoadSettings(false);
  if (onAttitude) node->OnAttitudeData = [onAttitude](TConAttitude *, const TAttData &rec) { onAttitude(rec); };
  return node;
}
