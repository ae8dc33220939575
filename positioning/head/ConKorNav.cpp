// The positioning head node: settings, parameters, tables, the ping cycle
// and the modem's commands. The raw blocks and fixes are in
// ConKorNavRaw.cpp.
#include "positioning/head/ConKorNav.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/ExchangeLogger.h"
#include "core/globals/ConGlobals.h"
#include "platform/Prompt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Runs the positioning head: it holds the navigation parameters, the range and rate tables and the
// list of units to ping, and sends ping and modem commands to the link. Activation loads the
// settings from the registry. Most parameter setters end in DoParams, which sends the block to the
// node's own address and leaves it pending until FlushPending passes it to the link and the
// slaves. PingTimerTick starts a ping cycle and reaches PingOut either directly or through the
// single-shot sync timer. Sync state and the unit set are shared through CurrentGlobals, whose
// notifications come back here.
constexpr int kDefaultSyncWaitMs = 135;

// Returns a copy, so a change takes three steps: read the block, alter the bytes, hand it to
// StoreSync. Without the last step the change is lost.
std::array<uint8_t, 27> SyncBlock() { return CurrentGlobals->TxpdrSync(); }

void StoreSync(const std::array<uint8_t, 27> &block) { CurrentGlobals->SetTxpdrSync(block); }

// A bad item becomes the fallback instead of being dropped, so the later items keep their index:
// "100,x,300" gives 100, fallback, 300. The result has at least one entry, which keeps index 0
// valid.
std::vector<int32_t> NumberList(const std::string &text, int32_t fallback) {
  std::vector<int32_t> out;
  for (const std::string &item : SplitCommaText(text)) {
    int64_t v = 0;
    out.push_back(TryStrToInt(item, v) && v >= INT32_MIN && v <= INT32_MAX ? int32_t(v) : fallback);
  }
  if (out.empty()) out.push_back(fallback);
  return out;
}
} // namespace

// Sets up a node that can be used before any settings are read: default node number, one-entry
// tables and messages built for that node. SetActive later loads the stored values and builds the
// messages again.
TConKorNav::TConKorNav(QObject *owner)
    : TConHead(owner), usbl_(std::make_unique<TUSBLProcessor>()), calc_(std::make_unique<TKORNAVCalcProcessor>()),
      modem_(std::make_unique<TModemRxProcessor>()), pingTimer_(this), syncTimer_(this) {
  SetNode(kDefaultNode);
  SetPriority(128);
  SetConClass(atKorNav);
  SetRemoteConnectType(rctKorNav);
  BuildPingList();
  globals_ = CurrentGlobals.Get();
  // The callbacks capture this, so the destructor has to remove both entries under the same key.
  globals_->NavUnitsNotifyList.Add(this, [this](QObject *) { NavUnitsChanged(); });
  globals_->BeaconMaskNotifyList.Add(this, [this](QObject *) { BeaconMaskChanged(); });
  std::array<uint8_t, 27> sync = SyncBlock();
  sync[txpdrsync::SonarPublishesRange] = 1;
  StoreSync(sync);
  ranges_ = {kEmptyRange};
  rates_ = {kEmptyRate};
  rangeIdxP_ = new TIntProp(
      this, [this] { return GetRangeIndex(); }, [this](int32_t v) { SetRangeIndex(v); }, [this] { return GetRange(); });
  rangeIdxP_->setObjectName(QStringLiteral("RangeIdx"));
  rateIdxP_ = new TIntProp(
      this, [this] { return GetRateIndex(); }, [this](int32_t v) { SetRateIndex(v); }, [this] { return GetRate(); });
  rateIdxP_->setObjectName(QStringLiteral("RateIdx"));
  pingTimer_.setObjectName(QStringLiteral("PingTimer"));
  pingTimer_.setInterval(kDefaultPingInterval);
  connect(&pingTimer_, &QTimer::timeout, this, &TConKorNav::PingTimerTick);
  syncTimer_.setObjectName(QStringLiteral("SyncWaitTimer"));
  // Single shot: one start gives one PingOut.
  syncTimer_.setSingleShot(true);
  connect(&syncTimer_, &QTimer::timeout, this, &TConKorNav::PingOut);
  usbl_->SetClippedReplica(true);
  paramsMsg_ = MakeKorNavMsg(kornavmsg::kParamsLen, mtKorNavParams, nodes::Link, Node(), Node());
  vparamsMsg_ = MakeKorNavMsg(kornavmsg::kVParamsLen, mtKorNavVParams, nodes::Link, Node(), Node());
  navDataMsg_ = MakeKorNavMsg(kornavmsg::kDataLen, mtKorNavData, Node(), nodes::Link, Node());
  displayMsg_ = MakeKorNavMsg(kornavmsg::kDisplayLen, mtKorNavDisplayData, Node(), nodes::Link, Node());
}

TConKorNav::~TConKorNav() {
  // A destructor reaches this class's version in any case; the qualified name says so openly.
  TConKorNav::SetActive(false);
  pingTimer_.stop();
  syncTimer_.stop();
  if (globals_) {
    globals_->NavUnitsNotifyList.RemoveComponent(this);
    globals_->BeaconMaskNotifyList.RemoveComponent(this);
  }
  Logger = nullptr;
  pingList_.clear();
}

// --- Activation and settings ---

void TConKorNav::SetActive(bool value) {
  // Settings load only on the step from inactive to active. A repeated SetActive(true) skips them
  // but still goes through the base call and the reboot below.
  if (value && !Active()) {
    if (LoadSettings()) {
      // LoadSettings may have changed Node(), which these messages carry, so they are built again
      // after it.
      paramsMsg_ = MakeKorNavMsg(kornavmsg::kParamsLen, mtKorNavParams, nodes::Link, Node(), Node());
      vparamsMsg_ = MakeKorNavMsg(kornavmsg::kVParamsLen, mtKorNavVParams, nodes::Link, Node(), Node());
      SetEnabled(true);
      RefreshProps();
      // The base version is called by name and AutoSend is switched on after it, so this class's
      // own DoParams does not send the freshly loaded block from here.
      TConHead::DoParams();
      SetAutoSend(true);
    } else {
      SetEnabled(false);
      platform::MessageRequest box;
      box.text = QStringLiteral("ERROR Loading Settings... Try re-booting or re-installing Drosna Pro?");
      box.caption = QStringLiteral("PellixNav Load Settings");
      box.kind = platform::MsgKind::Warning;
      box.topMost = true;
      box.modeless = true;
      platform::ShowMessage(box);
    }
  }
  if (!value) {
    // PingOut does not ask whether the node is active, so a sync wait left running would still
    // send its ping after switching off.
    pingTimer_.stop();
    syncTimer_.stop();
  }
  TConHead::SetActive(value);
  // Active() is asked again because the base call decides whether the node really became active.
  if (value && Active()) Reboot();
}

// Fails only without a registry or a key; a missing value takes its default. The order matters:
// the parameter block comes before the band, pulse length and ping list drawn from it, and the
// node number before the messages that carry it.
bool TConKorNav::LoadSettings() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return false;
  TRegistryCtrl &r = *reg;
  const std::string &k = Key();
  usbl_->ApplyAltC = r.ReadBool(k, RegValueName("ApplyAltC"), false);
  usbl_->TestC = r.ReadInteger(k, RegValueName("TestC"), 15250);
  usbl_->TestCSerial = r.ReadInteger(k, RegValueName("TestCSerial"), 0);
  usbl_->UseAlternativeTATs = r.ReadBool(k, RegValueName("UseAlternativeTATs"), false);
  usbl_->AltXpdrTATusecs = r.ReadInteger(k, RegValueName("AltXpdrTATusecs"), 2670);
  usbl_->AltRespTATusecs = r.ReadInteger(k, RegValueName("AltRespTATusecs"), 1000);
  usbl_->RespDelayusecs = r.ReadInteger(k, RegValueName("RespDelayusecs"), 5000);
  DOAFilterOn = r.ReadBool(k, RegValueName("DOAFilterOn"), false);
  MaxVerticalRange = r.ReadInteger(k, RegValueName("MaxVerticalRange"), 300);
  const int32_t maxBlock = r.ReadInteger(k, RegValueName("MaxBlockSize"), int32_t(kDefaultMaxBlock));
  // A negative number turned into size_t would become a huge block size, so zero and below take
  // the default.
  maxBlock_ = maxBlock > 0 ? size_t(maxBlock) : kDefaultMaxBlock;

  beaconsSelected_ = r.ReadByte(k, RegValueName("BeaconsSelected"), 0);
  // A block of any other size, a missing one included, cannot be laid over the parameters. The
  // default is written in its place and the mode goes back to nm_SBL, which the read further down
  // then picks up.
  if (r.GetBinarySize(k, RegValueName("Params")) != TKorNavParams::kSize) {
    const TKorNavParams def = TKorNavParams::Default();
    r.WriteBinary(k, RegValueName("Params"), def.Bytes.data(), def.Bytes.size());
    navMode_ = nm_SBL;
    r.WriteByte(k, RegValueName("KorMode"), navMode_);
  }
  params_ = TKorNavParams::Default();
  // A read that comes up short may have overwritten part of the block, so the whole block is
  // reset.
  if (r.ReadBinary(k, RegValueName("Params"), params_.Bytes.data(), params_.Bytes.size()) != TKorNavParams::kSize)
    params_ = TKorNavParams::Default();
  // These two values override the ones inside the block, but only when both are present.
  if (r.ValueExists(k, RegValueName("WindowLen")) && r.ValueExists(k, RegValueName("PostTrigLen"))) {
    params_.Set<uint32_t>(kornavparams::RxWindowLen, uint32_t(r.ReadInteger(k, RegValueName("WindowLen"), 10000)));
    params_.Set<uint32_t>(kornavparams::PostTrigLen, uint32_t(r.ReadInteger(k, RegValueName("PostTrigLen"), 2500)));
  }
  // Published; the notification copies the set back (NavUnitsChanged).
  CurrentGlobals->SetNavUnits(params_.Units());
  const uint8_t mode = r.ReadByte(k, RegValueName("KorMode"), nm_SBL);
  SetNavMode(mode <= nmUSBL ? TKorNavModes(mode) : nm_SBL);
  pingTimer_.setInterval(std::max(r.ReadInteger(k, RegValueName("KorPingInterval"), kDefaultPingInterval), 1));

  LoadRangeTable();
  vparams_.RangeIdx = r.ReadInteger(k, RegValueName("RangeIdx"), 0);
  vparams_.Range = int32_t(Round(params_.Range()));
  LoadRateTable();
  // Stored as "RatesIdx", the name SaveSettings writes too, although the property is called
  // "RateIdx".
  vparams_.RateIdx = r.ReadInteger(k, RegValueName("RatesIdx"), 0);
  vparams_.Rate = SelectedRate();
  // A QTimer with interval 0 fires on every pass of the event loop, hence the floor of 1 ms.
  pingTimer_.setInterval(std::max(vparams_.Rate, 1));

  // Microseconds to seconds: 5000 becomes 0.005.
  usbl_->SetPulseLength(params_.PulseLength() / 1e6);
  ApplyBand();
  BuildPingList();

  SetLocation(r.ReadString(k, RegValueName("Location"), ""));
  SetNode(TNodes(r.ReadInteger(k, RegValueName("Node"), kDefaultNode)));
  SetPriority(TPriority(r.ReadInteger(k, RegValueName("Priority"), 128)));
  SetConClass(TAppClasses(r.ReadByte(k, RegValueName("AppClass"), atKorNav)));
  SetRemoteConnectType(TRemoteConnectTypes(r.ReadByte(k, RegValueName("RemoteConnectType"), rctKorNav)));

  navDataMsg_ = MakeKorNavMsg(kornavmsg::kDataLen, mtKorNavData, Node(), nodes::Link, Node());
  record_ = DefaultKorNavDataRec();
  std::copy(record_.Bytes.begin(), record_.Bytes.end(), navDataMsg_.Data() + kMsgHdrLen);
  displayMsg_ = MakeKorNavMsg(kornavmsg::kDisplayLen, mtKorNavDisplayData, Node(), nodes::Link, Node());
  const TKorNavDisplayData display = TKorNavDisplayData::Default();
  std::copy(display.Bytes.begin(), display.Bytes.end(), displayMsg_.Data() + kMsgHdrLen);

  std::array<uint8_t, 27> sync = SyncBlock();
  // Sync is off after every load; only the latency comes from the registry, 60 if it is not there.
  sync[txpdrsync::SyncOn] = 0;
  StoreLE<int32_t>(MutableByteSpan(sync), txpdrsync::Latency, r.ReadInteger(k, RegValueName("TxpdrSyncLatency"), 60));
  StoreSync(sync);
  RespConMode = uint8_t(r.ReadInteger(k, RegValueName("RespConMode"), 0));
  return true;
}

void TConKorNav::SaveSettings() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return;
  TRegistryCtrl &r = *reg;
  const std::string &k = Key();
  r.WriteBool(k, RegValueName("ApplyAltC"), usbl_->ApplyAltC);
  r.WriteInteger(k, RegValueName("TestC"), usbl_->TestC);
  r.WriteBool(k, RegValueName("UseAlternativeTATs"), usbl_->UseAlternativeTATs);
  r.WriteInteger(k, RegValueName("AltXpdrTATusecs"), usbl_->AltXpdrTATusecs);
  r.WriteInteger(k, RegValueName("AltRespTATusecs"), usbl_->AltRespTATusecs);
  r.WriteInteger(k, RegValueName("RespDelayusecs"), usbl_->RespDelayusecs);
  r.WriteBool(k, RegValueName("DOAFilterOn"), DOAFilterOn);
  r.WriteInteger(k, RegValueName("MaxVerticalRange"), MaxVerticalRange);
  r.WriteBinary(k, RegValueName("Params"), params_.Bytes.data(), params_.Bytes.size());
  r.WriteByte(k, RegValueName("BeaconsSelected"), beaconsSelected_);
  r.WriteInteger(k, RegValueName("RangeIdx"), vparams_.RangeIdx);
  r.WriteInteger(k, RegValueName("RatesIdx"), vparams_.RateIdx);
  r.WriteByte(k, RegValueName("KorMode"), navMode_);
  r.WriteInteger(k, RegValueName("KorPingInterval"), pingTimer_.interval());
  const std::array<uint8_t, 27> sync = SyncBlock();
  r.WriteBool(k, RegValueName("TxpdrSyncOn"), sync[txpdrsync::SyncOn] != 0);
  r.WriteInteger(k, RegValueName("TxpdrSyncLatency"), GetLE<int32_t>(ByteSpan(sync), txpdrsync::Latency));
  r.WriteInteger(k, RegValueName("RespConMode"), RespConMode);
}

// RegCtrl() must not be null here; LoadSettings checks it before calling. The entries are tenths
// of a metre, as ComputeListenWindow divides by 10, so the default 100 is 10 m.
void TConKorNav::LoadRangeTable() {
  ranges_ = NumberList(RegCtrl()->ReadString(Key(), RegValueName("RangesDM"), "100"), kEmptyRange);
}

// Same precondition as LoadRangeTable. The entries serve directly as timer intervals in
// milliseconds, so the default 2000 is a ping every 2 s.
void TConKorNav::LoadRateTable() {
  rates_ = NumberList(RegCtrl()->ReadString(Key(), RegValueName("RatesDs"), "2000"), kEmptyRate);
}

// --- Mastership and the parameter hand-off ---

void TConKorNav::ConNodeListChanged(TNodes nd) {
  if (ConfigValid && IsMaster()) {
    DebugLog("Send Params to Peers");
    // The message keeps whatever its last use left in it, so the current block is copied in behind
    // the header before each send.
    std::copy(params_.Bytes.begin(), params_.Bytes.end(), paramsMsg_.Data() + kMsgHdrLen);
    SendToSlaves(paramsMsg_);
  }
  TConHead::ConNodeListChanged(nd);
}

void TConKorNav::SendToOwnAddress(const TConMsg &msg) {
  if (TBasicConExchange *x = Connection()) x->Send(nullptr, Node(), msg, false);
}

// Several changes before the next FlushPending end in one send to the link and the slaves. The
// base version runs even when this node is not master or AutoSend is off.
void TConKorNav::DoParams() {
  if (Active() && IsMaster() && AutoSend) {
    paramsPending_ = true;
    std::copy(params_.Bytes.begin(), params_.Bytes.end(), paramsMsg_.Data() + kMsgHdrLen);
    SendToOwnAddress(paramsMsg_);
  }
  TConHead::DoParams();
}

// Unlike DoParams this leaves nothing pending and does not call the base: the values go to the
// node's own address only.
void TConKorNav::DoVParams() {
  if (!Active() || !IsMaster() || !AutoSend) return;
  DebugLog("Send VParams");
  vparams_.Store(vparamsMsg_.MutableBytes().subspan(kMsgHdrLen));
  SendToOwnAddress(vparamsMsg_);
}

void TConKorNav::FlushPending() {
  TConHead::FlushPending();
  if (!IsMaster() || !paramsPending_) return;
  // Cleared before the sends, so a DoParams call made during them marks the block pending again.
  // The block is copied afresh, so the latest values go out, not those at the time of marking.
  paramsPending_ = false;
  std::copy(params_.Bytes.begin(), params_.Bytes.end(), paramsMsg_.Data() + kMsgHdrLen);
  SendToLink(paramsMsg_);
  SendToSlaves(paramsMsg_);
}

void TConKorNav::ApplyParams(const TKorNavParams &params) {
  params_ = params;
  // The ping list depends on the units, the transmit flag and the ID bits in the block. Rebuilding
  // it also starts the cycle over at the first unit.
  BuildPingList();
  DoParams();
}

// The processor and the parameter block each hold the velocity, and both have to change together.
void TConKorNav::SetSoundVelocity(double value) {
  usbl_->SetSoundVelocity(value);
  params_.Set<float>(kornavparams::SoundVelocity, float(value));
  DoParams();
}

void TConKorNav::SetRange(double value) {
  params_.Set<float>(kornavparams::Range, float(value));
  // The listen window is derived from the range, so the two are set as a pair before the block is
  // sent.
  params_.Set<int32_t>(kornavparams::ListenWindow, ComputeListenWindow(value));
  DoParams();
}

void TConKorNav::SetModemData(uint32_t value) {
  params_.Set<uint32_t>(kornavparams::ModemExtension, value);
  DoParams();
}

void TConKorNav::SetHubThreshold(double value) {
  // Half the pulse's sample count times value: 0.5 with a 10000 microsecond pulse at 50000 samples
  // per second gives 0.5 * 0.5 * 0.01 * 50000 = 125. The result must fit in 16 signed bits.
  const double samples = value * 0.5 * (params_.PulseLength() / 1e6) * params_.SampleRate();
  params_.Set<int16_t>(kornavparams::Threshold, int16_t(Round(samples)));
  DoParams();
}

void TConKorNav::ApplyBand() {
  uint32_t start = params_.ChirpStart(), end = params_.ChirpEnd();
  const uint32_t width = khz4BandWidth_ ? 4000 : 8000;
  // The lower edge stays and the upper one moves, so the sweep keeps its direction. With a width
  // of 4000, 24000 to 32000 becomes 24000 to 28000, and 32000 to 24000 becomes 28000 to 24000.
  // Equal ends come out as a falling sweep.
  if (end > start)
    end = start + width;
  else
    start = end + width;
  params_.Set<uint32_t>(kornavparams::ChirpStart, start);
  params_.Set<uint32_t>(kornavparams::ChirpEnd, end);
  usbl_->SetBandLow(start);
  usbl_->SetBandHigh(end);
}

void TConKorNav::SetkHz4BandWidth(bool value) {
  khz4BandWidth_ = value;
  // Held off while the two ends of the band change. AutoSend is on afterwards, whatever it was
  // before.
  SetAutoSend(false);
  ApplyBand();
  SetAutoSend(true);
}

void TConKorNav::SetSampleRate(uint32_t value) {
  // The rate is held twice: GetSyncDetectPos and SendModemMessage use the member, the listen
  // window and the threshold use the block. Nothing is sent here; the value travels with the next
  // DoParams.
  sampleRate_ = int32_t(value);
  params_.Set<uint32_t>(kornavparams::SampleRate, value);
}

// --- Range and rate tables ---

int32_t TConKorNav::RangeAt(int index) const {
  // Returns 0 outside the table, where SelectedRange returns kEmptyRange.
  return index >= 0 && size_t(index) < ranges_.size() ? ranges_[size_t(index)] : 0;
}

int32_t TConKorNav::SelectedRange() const {
  // The index may come straight from the registry, unclamped, so it is tested against the table
  // here.
  const int i = vparams_.RangeIdx;
  return i >= 0 && size_t(i) < ranges_.size() ? ranges_[size_t(i)] : kEmptyRange;
}

int32_t TConKorNav::SelectedRate() const {
  const int i = vparams_.RateIdx;
  return i >= 0 && size_t(i) < rates_.size() ? rates_[size_t(i)] : kEmptyRate;
}

void TConKorNav::SetRangeIndex(int index) {
  // With three entries an index of 7 becomes 2. The inner max keeps the upper bound from falling
  // below 0, which std::clamp does not allow.
  index = std::clamp(index, 0, std::max(int(ranges_.size()) - 1, 0));
  if (index != vparams_.RangeIdx) {
    vparams_.RangeIdx = index;
    vparams_.Range = SelectedRange();
    SetRange(vparams_.Range);
  }
  // Done even when the index has not changed, so a control that asked for an entry outside the
  // table is brought back to the real one.
  DoVParams();
  RefreshProps();
}

// Searches from the end, so of equal rates the last one is found. A result of 0 can also mean the
// rate is not in the table.
int TConKorNav::FindRateIndex(int32_t rate) const {
  for (int i = int(rates_.size()) - 1; i >= 0; --i)
    if (rates_[size_t(i)] == rate) return i;
  return 0;
}

void TConKorNav::SetRateIndex(int index) {
  index = std::clamp(index, 0, std::max(int(rates_.size()) - 1, 0));
  if (index != vparams_.RateIdx) {
    vparams_.RateIdx = index;
    vparams_.Rate = SelectedRate();
    pingTimer_.setInterval(std::max(vparams_.Rate, 1));
  }
  DoVParams();
  RefreshProps();
}

void TConKorNav::RefreshProps() {
  rangeIdxP_->Changed();
  rateIdxP_->Changed();
}

int TConKorNav::GetPingInterval() const { return pingTimer_.interval(); }
void TConKorNav::SetPingInterval(int ms) { pingTimer_.setInterval(std::max(ms, 1)); }
// Reads false during a sync wait and after a ping has gone out, since both stop the timer.
bool TConKorNav::GetPingTimerEnabled() const { return pingTimer_.isActive(); }

void TConKorNav::SetPingTimerEnabled(bool value) {
  if (value)
    pingTimer_.start();
  else {
    pingTimer_.stop();
    syncTimer_.stop();
  }
}

void TConKorNav::SetNavMode(TKorNavModes mode) {
  // The event fires even when the mode is the same, unlike the unit and beacon string setters
  // below.
  navMode_ = mode;
  if (OnNavMode) OnNavMode(this, mode);
}

void TConKorNav::SetImperialUnits(bool value) {
  if (value == imperialUnits_) return;
  imperialUnits_ = value;
  if (OnImperialMetricChange) OnImperialMetricChange(this);
}

void TConKorNav::SetBeaconStringType(TBeaconStringType value) {
  if (value == beaconStringType_) return;
  beaconStringType_ = value;
  if (OnBeaconStringChange) OnBeaconStringChange(this);
}

void TConKorNav::NotifyTrackPointEdit(int index) {
  if (OnNavTrackPointEdit) OnNavTrackPointEdit(this, index);
}

// Time in milliseconds to wait for a reply. Range 1000 (100 m) at 1500 m/s takes 66.7 ms, a
// vertical range of 300 m takes 200 ms, together 210.8 ms along the slant. Two-way doubles it to
// 421.6. A receive window of 10000 samples at 50000 per second adds 200, the fixed margin 50,
// which rounds to 672.
int32_t TConKorNav::ComputeListenWindow(double range) const {
  const double c = params_.SoundVelocity();
  const double rate = params_.SampleRate();
  // Either zero would end in a division by zero, so a fixed window is used.
  if (c == 0 || rate == 0) return 650;
  const double h = (range / 10) / (c / 1000);
  const double v = MaxVerticalRange / c * 1000;
  double t = std::sqrt(h * h + v * v);
  if (params_.TwoWay()) t *= 2;
  const double w = params_.RxWindowLen() * 1000.0 / rate;
  t += w + 50;
  // However short the range, the result is no less than two receive windows.
  return int32_t(Round(std::max(t, 2 * w)));
}

void TConKorNav::SetTwoWay(bool value) {
  // PingTimerTick calls this for each ping; without this test every ping would send the whole
  // block again.
  if (value == params_.TwoWay()) return;
  // Has to come before ComputeListenWindow, which reads the flag from the block.
  params_.Bytes[kornavparams::TwoWay] = value ? 1 : 0;
  params_.Set<int32_t>(kornavparams::ListenWindow, ComputeListenWindow(params_.Range()));
  DoParams();
  // Flushed at once, so the new listen window is sent to the link ahead of the ping command that
  // needs it.
  FlushPending();
}

// --- Units and the ping cycle ---

void TConKorNav::SetResponderActive(bool value) {
  responderActive_ = value;
  usbl_->SetResponderTurnAround(value ? 0.4 : 1.0);
}

void TConKorNav::SetTransducerAlignment(const std::array<uint8_t, 88> &attitude) {
  xdcrAttitude_ = attitude;
  const ByteSpan a(xdcrAttitude_);
  const double k = std::acos(-1.0) / 180;
  // Three angles in degrees, stored as doubles at offsets 0, 8 and 16, go over in radians. The
  // argument order differs from the storage order.
  usbl_->SetArrayAlignment(GetLE<double>(a, 8) * k, GetLE<double>(a, 16) * k, GetLE<double>(a, 0) * k);
}

int32_t TConKorNav::GetSyncDetectPos() const {
  // Pulse length in samples plus the first arrival: 5000 microseconds at 50000 samples per second
  // adds 250.
  return int32_t(Round(params_.PulseLength() * double(sampleRate_) / 1e6)) + usbl_->Detect.FirstArrival;
}

void TConKorNav::BuildPingList() {
  pingList_.clear();
  pingIndex_ = -1;
  lastPinged_ = 0;
  const TKor100ID_Set units = params_.Units();
  for (int n = 0; n < 256; ++n) {
    if (!UnitInSet(units, n)) continue;
    // Unit 0 stands for the responder and does not depend on the transmit flag; the other units
    // are listed only when transmitting is enabled.
    if (n == 0) {
      if (ResponderFitted || responderActive_) pingList_.push_back(TKor100PingRec{});
    } else if (params_.TransmitEnabled()) {
      pingList_.push_back(TransponderPing(uint16_t(n), EightBitIds ? 8 : params_.IdBits()));
    }
  }
  // An empty list leaves the index at -1.
  if (!pingList_.empty()) pingIndex_ = 0;
}

void TConKorNav::SendNavCommand(uint8_t command, const TKor100PingRec &entry) {
  const TConMsg cmd = MakeKorNavCommand(Node(), command, entry, CurrentTime());
  SendToLink(cmd);
}

void TConKorNav::PingTimerTick() {
  // While the sync timer runs, a ping is already on its way; a second tick must not start another.
  if (modemMode_ || pingList_.empty() || syncTimer_.isActive()) return;
  if (pingIndex_ < 0 || size_t(pingIndex_) >= pingList_.size()) pingIndex_ = 0;
  // Unit 0 is handled as one-way, all others as two-way. This comes first because it may change
  // the listen window for this ping.
  SetTwoWay(pingList_[size_t(pingIndex_)].UnitId > 0);
  std::array<uint8_t, 27> sync = SyncBlock();
  pingTime_ = CurrentTime();
  sync[txpdrsync::PingInProgress] = 1;
  StoreLE<double>(MutableByteSpan(sync), txpdrsync::PingTime, pingTime_);
  StoreSync(sync);
  CurrentGlobals->SetPositioningPingPending(true);
  if (sync[txpdrsync::SyncOn]) {
    // The sonars finish their pings before this one goes out: a timer state
    // in place of a wait.
    const int32_t scale = GetLE<int32_t>(ByteSpan(sync), txpdrsync::SonarRangeScale);
    const int32_t latency = GetLE<int32_t>(ByteSpan(sync), txpdrsync::Latency);
    const double vos = CurrentGlobals->VOS();
    int wait = kDefaultSyncWaitMs;
    // With scale 75, sound velocity 1500 and latency 60: 75 * 200 / 1500 = 10, doubled and added
    // to the latency gives 80 ms. Without a usable scale or velocity the default wait stands.
    if (scale > 0 && vos > 0) wait = int(2 * Round(scale * 200.0 / vos) + latency);
    pingTimer_.stop();
    syncTimer_.start(std::max(wait, 0));
    return;
  }
  PingOut();
}

void TConKorNav::PingOut() {
  if (pingList_.empty()) return;
  // The list may have been rebuilt during the sync wait, so the emptiness and index tests of
  // PingTimerTick are repeated here.
  if (pingIndex_ < 0 || size_t(pingIndex_) >= pingList_.size()) pingIndex_ = 0;
  const TKor100PingRec entry = pingList_[size_t(pingIndex_)];
  SendNavCommand(kornavmsg::kCmdPing, entry);
  if (OnNavPingID) OnNavPingID(this, entry.UnitId);
  lastPinged_ = pingIndex_;
  // Takes the units in turn: three entries go 0, 1, 2, 0. lastPinged_ keeps the entry just sent.
  pingIndex_ = (pingIndex_ + 1) % int(pingList_.size());
  AwaitingReply = true;
  // One ping at a time: no further one goes out until the timer is started again.
  pingTimer_.stop();
}

void TConKorNav::NavUnitsChanged() {
  // Changes only the local block and sends nothing. LoadSettings comes through here too when it
  // publishes the units.
  params_.SetUnits(CurrentGlobals->NavUnits());
  BuildPingList();
}

void TConKorNav::BeaconMaskChanged() { beaconsSelected_ = CurrentGlobals->BeaconMask(); }

// --- Modem ---

void TConKorNav::SetModemMode(bool value) {
  modemMode_ = value;
  // Modem mode holds back data sending along with the pings, which PingTimerTick skips while it is
  // on.
  SuppressSendData = value;
  if (OnModemModeEvent) OnModemModeEvent(this);
}

void TConKorNav::SendModemMessage(const std::string &text) {
  // Exactly "png" with a line feed leaves modem mode; any other text enters it.
  SetModemMode(text != "png\n");
  modemText_ = text.substr(0, 4);
  const TKor100PingRec entry = ModemTextPing(text);
  // At 50000 samples per second this is 1250 * 33 = 41250. Leaving modem mode sets it back to 0.
  if (modemMode_)
    SetModemData(uint32_t(Round(double(sampleRate_) * 25 / 1000 * 33)));
  else
    SetModemData(0);
  SendNavCommand(kornavmsg::kCmdModemSend, entry);
}

void TConKorNav::CopyModemRxHeader(std::array<uint8_t, 84> &out) const { out = modem_->StateBlock(); }
void TConKorNav::CopyModemRxSettings(std::array<uint8_t, 32> &out) const { out = modem_->SettingsBlock(); }

// Logger may be null, which counts as not logging.
bool TConKorNav::LoggerLogging() const { return Logger && Logger->IsLogging(); }
bool TConKorNav::LoggerReplaying() const { return Logger && Logger->IsReplaying(); }
