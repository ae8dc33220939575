#include "links/ConQelTalmira.h"

#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "core/base/ProgramImage.h"
#include "core/base/Text.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "platform/Clock.h"
#include "platform/Trace.h"

#include <QTimer>
#include <algorithm>
#include <chrono>

using namespace talmira;

namespace {

constexpr uint8_t kAliveReset = 64;
constexpr uint32_t kDefaultPeriod = 67000;

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <typename T> void Put(MutableByteSpan s, size_t at, T v) { StoreLE(s, at, v); }

// A reply from a sonar's node: its length and type, from node 100 to the
// link side, a single part.
void MakeReply(TConMsg &m, size_t size, uint8_t type) {
  m = TConMsg(size);
  m.SetSrc(kFirstNode);
  m.SetDest(nodes::Link);
  m.SetType(type);
  m.SetSeq(0x80);
  m.SetNode(kFirstNode);
}

void DefaultUserConfig(MutableByteSpan u) {
  std::fill(u.begin(), u.end(), uint8_t(0));
  u[0] = 255;
  Put<uint16_t>(u, 2, 0x1234);
  Put<uint16_t>(u, 6, 15);
  const uint16_t words[] = {5, 4, 2, 2, 3, 3, 7};
  for (size_t i = 0; i < 7; ++i) Put<uint16_t>(u, 12 + 2 * i, words[i]);
  Put<uint16_t>(u, 34, 3);
  Put<uint16_t>(u, 36, 3);
  u[uc::HeadType] = 34;
  Put<uint16_t>(u, 52, 4);
  u[54] = 1;
  const uint8_t address[] = {10, 61, 19, 200};
  std::copy(address, address + 4, u.begin() + uc::AltAddress);
  Put<uint32_t>(u, uc::Frequency, 868000);
  Put<uint32_t>(u, uc::NetBaud, 9600);
  Put<uint32_t>(u, uc::SerialBaud, 9600);
}

} // namespace

TConQelTalmira::TConQelTalmira(QObject *owner, TMultibeamLibrary *library) : TConNode(owner), lib_(library) {
  SetNode(nodes::Link);
  ownKey_ = "Heads\\Talmira " + std::to_string(nodeNumber_);
  pingTimer_ = new QTimer(this);
  pingTimer_->setObjectName("PingTimer");
  pingTimer_->setSingleShot(true);
  pingTimer_->setInterval(int(kDefaultPeriod));
  connect(pingTimer_, &QTimer::timeout, this, [this] { PingTimerFired(); });
  lastPingMs_ = MsNow();
  frames_.PingTimeRefMs.store(SteadyMs());

  for (int i = 0; i < kSonars; ++i) {
    recs_[size_t(i)].Node = uint8_t(kFirstNode + i);
    recs_[size_t(i)].Key = "Heads\\Talmira " + std::to_string(kFirstNode + i);
  }

  MutableByteSpan t(talmiraParamDefaults_);
  t[tp::PeriodCode] = 2;
  Put<uint32_t>(t, 3, 1000);
  t[7] = 1;
  t[12] = 1;
  Put<uint32_t>(t, tp::Beams, 256);
  MutableByteSpan s(sonarParamDefaults_);
  Put<uint16_t>(s, 0, 0x2107);
  s[2] = 24;
  Put<uint16_t>(s, 19, 4);
  Put<uint16_t>(s, sp::Range, 80);
  Put<uint16_t>(s, sp::LeftLim, 2142);
  Put<uint16_t>(s, sp::RightLim, 4262);
  s[27] = 50;
  s[28] = 5;
  Put<uint16_t>(s, 29, 20);
  Put<uint16_t>(s, 31, 100);
  Put<uint16_t>(s, 33, 100);
  s[36] = 9;
  Put<uint16_t>(s, 51, 50);
  Put<uint16_t>(s, 53, 5);
  Put<uint16_t>(s, 55, 20);
  Put<uint16_t>(s, 59, 100);
  Put<uint16_t>(s, 61, 100);
  sonarParams_.fill(sonarParamDefaults_);
  talmiraParams_.fill(talmiraParamDefaults_);
  periodCode_ = talmiraParamDefaults_[tp::PeriodCode];

  MakeReply(aliveMsg_, 23, mtAlive);
  aliveMsg_[kMsgHdrLen + 7] = kAliveReset;
  MakeReply(statusMsg_, kMsgHdrLen + mbframe::kStatus, mtTalmiraStatus);
  MakeReply(versionMsg_, kVersionRecLen, mtVersionData);
  Put<uint32_t>(versionMsg_.MutableBytes(), kMsgHdrLen, SetImageKind(0, 15));
  MakeReply(userConfigMsg_, kMsgHdrLen + uc::Size, mtBBUserData);
  DefaultUserConfig(userCfg());
  MakeReply(auxMsg_, 118, mtAuxData);
  ResetLink();
}

TConQelTalmira::~TConQelTalmira() {
  frames_.Closing.store(true);
  // The sonars that were alive are remembered for the next run.
  if (TRegistryCtrl *reg = RegCtrl()) {
    TTalmiraSelection sel = CurrentGlobals ? CurrentGlobals->TalmiraSelection() : TTalmiraSelection{};
    std::string list;
    for (int i = 0; i < kSonars; ++i) {
      const TTalmiraNodeRec &r = recs_[size_t(i)];
      if (r.SonarId) {
        sel[size_t(i)].Id = uint16_t(r.StatusAlive && !r.Bootloader ? r.SonarId : 0);
        sel[size_t(i)].Node = r.Node;
      }
      list += (i ? "," : "") + std::to_string(sel[size_t(i)].Id);
    }
    reg->WriteString("Talmira", "TalmiraIDList", list);
  }
  pingTimer_->stop();
  deactivatePending_ = false;
  dataSendBusy_ = false;
  if (Active()) SetActive(false);
  // Whatever the state, no library thread may still fill the buffers.
  if (lib_ && lib_->Loaded()) {
    lib_->StopNetwork();
    lib_->SetHandlerFunction(nullptr);
  }
  frames_.Uninstall();
}

uint32_t TConQelTalmira::MsNow() const { return platform::ActiveClock().TickCount(); }

void TConQelTalmira::NotePingTriggered() {
  lastPingMs_ = MsNow();
  frames_.PingTimeRefMs.store(SteadyMs());
}

void TConQelTalmira::Later(const char *name, int ms, std::function<void()> fn) {
  auto *t = new QTimer(this);
  t->setObjectName(name);
  t->setSingleShot(true);
  t->setProperty("talmiraWait", true);
  connect(t, &QTimer::timeout, this, [t, fn = std::move(fn)] {
    t->deleteLater();
    fn();
  });
  t->start(ms);
}

// --- Records ---

void TConQelTalmira::SetRecordSonar(int index, uint32_t id) {
  if (index < 0 || index >= kSonars) return;
  recs_[size_t(index)].SonarId = id;
  frames_.SetSonarId(index, id);
}

int TConQelTalmira::IndexOfSonar(uint32_t id) const {
  if (id == 0) return -1;
  for (int i = 0; i < kSonars; ++i)
    if (recs_[size_t(i)].SonarId == id) return i;
  return -1;
}

int TConQelTalmira::IndexOfNode(uint8_t node) const {
  for (int i = 0; i < kSonars; ++i)
    if (recs_[size_t(i)].Node == node) return i;
  return -1;
}

int TConQelTalmira::CurrentIndex() const {
  // Whatever the ping mode, the turn is with the current sonar's record:
  // with several sonars the first record stands for none of the others.
  if (const int i = IndexOfSonar(currentSonarId_); i >= 0) return i;
  // Before any turn was given, or after the current sonar left its record,
  // the turn is with the first sonar held.
  for (int i = 0; i < kSonars; ++i)
    if (recs_[size_t(i)].SonarId) return i;
  return -1;
}

uint8_t TConQelTalmira::HeadTypeOfModel(uint16_t model) {
  switch (model) {
  case 33:
    return 38;
  case 30:
    return 41;
  case 31:
    return 43;
  default:
    return 34;
  }
}

void TConQelTalmira::ResetNodeRecord(int index) {
  TTalmiraNodeRec &r = recs_[size_t(index)];
  const uint32_t id = r.SonarId;
  const auto cfg = r.HeadCfg;
  const uint16_t word = r.CfgWord;
  const uint8_t node = r.Node;
  const std::string key = r.Key;
  r = TTalmiraNodeRec{};
  r.SonarId = id;
  r.HeadCfg = cfg;
  r.CfgWord = word;
  r.Node = node;
  r.Key = key;
  frames_.SetSosWord(index, 0);
  givenSpeed_[size_t(index)] = 0;
  frames_.PingWait(index).store(0);
  aliveState_[size_t(index)] = kAliveReset;
}

// --- Settings ---

void TConQelTalmira::LoadSettings() {
  settingsLoaded_ = false;
  frames_.FpgaTargetNode.store(0);
  TRegistryCtrl *reg = RegCtrl();
  const bool service = CurrentGlobals && CurrentGlobals->ServiceMode();
  talmiraEnabled_ = reg ? reg->ReadBool("System", "TalmiraEnabled", true) : true;
  std::array<uint8_t, uc::Size> buf{};
  for (int i = 0; i < kSonars; ++i) {
    TTalmiraNodeRec &r = recs_[size_t(i)];
    r.Node = uint8_t(kFirstNode + i);
    r.Key = "Heads\\Talmira " + std::to_string(r.Node);
    buf.fill(0);
    // A sonar's record that was never stored starts from the default one,
    // whose alternative address tells the library to reach the sonar where
    // the sonar says it is (an empty one would leave the library sending to
    // its own default address, where no sonar answers).
    if (!reg || reg->ReadBinary(r.Key, "BBUser", buf.data(), buf.size()) == 0) DefaultUserConfig(buf);
    std::copy(buf.begin() + uc::HeadCfg, buf.begin() + uc::HeadCfg + uc::HeadCfgLen, r.HeadCfg.begin());
    r.CfgWord = GetLE<uint16_t>(buf, uc::CfgWord);
    SetRecordSonar(i, 0);
    if (!service) r.HeadCfg[hc::PingMode] = 0;
  }
  if (reg) {
    useFixedIp_ = reg->ReadBool(ownKey_, "TalmiraUseFixedIPAddress", false);
    buf.fill(0);
    if (reg->ReadBinary(ownKey_, "BBUser", buf.data(), buf.size()) > 0)
      std::copy(buf.begin(), buf.end(), userCfg().begin());
    runAsYub_ = reg->ReadBool(ownKey_, "RunAsYub", true);
    defaultPingMode_ = reg->ReadInteger(ownKey_, "DefaultPingMode", 0);
    SetPriority(TPriority(reg->ReadInteger("System", "Priority", 128)));
    // The version record: read when stored, else stored from the defaults.
    const std::string nodeName = std::to_string(nodeNumber_);
    std::array<uint8_t, 11> version{};
    if (reg->ReadBinary("Version", nodeName, version.data(), version.size()) > 0)
      std::copy(version.begin(), version.end(), versionMsg_.Data() + kMsgHdrLen);
    else
      reg->WriteBinary("Version", nodeName, versionMsg_.Data() + kMsgHdrLen, version.size());
  } else {
    SetPriority(128);
  }
  // A record that is not a multibeam configuration starts from the defaults.
  if (GetLE<uint16_t>(userCfg(), uc::Magic) != 0x1234) DefaultUserConfig(userCfg());
  if (!service) userCfg()[uc::PingMode] = uint8_t(defaultPingMode_);
  SetConClass(atQel);
  settingsLoaded_ = true;
}

void TConQelTalmira::SaveUserConfig() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg) return;
  MutableByteSpan u = userCfg();
  Put<uint16_t>(u, uc::SonarId, currentSonarId_);
  reg->WriteBinary(ownKey_, "BBUser", u.data(), u.size());
  reg->WriteBool(ownKey_, "RunAsYub", runAsYub_);
  reg->WriteInteger(ownKey_, "DefaultPingMode", 0);
  for (TTalmiraNodeRec &r : recs_) {
    if (!r.SonarId) continue;
    Put<uint16_t>(MutableByteSpan(r.HeadCfg), hc::SonarId, uint16_t(r.SonarId));
    std::copy(r.HeadCfg.begin(), r.HeadCfg.end(), u.begin() + uc::HeadCfg);
    Put<uint16_t>(u, uc::CfgWord, r.CfgWord);
    reg->WriteBinary(r.Key, "BBUser", u.data(), u.size());
    reg->WriteBool(r.Key, "RunAsYub", runAsYub_);
  }
}

// --- Network ---

void TConQelTalmira::ResetLink() {
  frames_.RxIdleTicks.store(0);
  statusTimeoutTicks_ = 4;
  restartDummyLimit_ = 5;
  handlerRegistered_ = false;
  statusSeen_ = false;
  remoteOwner_ = false;
  progressRegistered_ = false;
  zoomRearm_.fill(false);
  daProgramWanted_ = false;
  daProgramRunning_ = false;
  aliveMsg_[kMsgHdrLen + 7] = kAliveReset;
  for (int i = 0; i < kSonars; ++i) ResetNodeRecord(i);
  for (auto &s : sonarStatus_) s.fill(0);
  activeSonarCount_ = 1;
}

void TConQelTalmira::StartNetwork() {
  ResetLink();
  if (TRegistryCtrl *reg = RegCtrl())
    lib_->SetNetworkPorts(reg->ReadInteger("System", "TalmiraSonarDataPort", 52900),
                          reg->ReadInteger("System", "TalmiraSonarCommandPort", 52901),
                          reg->ReadInteger("System", "TalmiraHubDataPort", 52902),
                          reg->ReadInteger("System", "TalmiraHubCommandPort", 52903));
  // The program's own handlers keep up with a ping's burst of lines: the
  // library's receive threads run at real-time priority here.
  lib_->SetRealTimeReceive(true);
  lib_->StartNetworkWithResult(0);
  frames_.ResetNetworkCounters();
  SetSoftwareMode();
  // The handler stays registered with the library across restarts; it is
  // given again so that a library that forgot it still delivers.
  if (!handlerRegistered_) handlerRegistered_ = lib_->SetHandlerFunction(&TMultibeamFrames::DataHandler);
}

void TConQelTalmira::StopNetwork() {
  statusSeen_ = false;
  lib_->StopNetwork();
}

void TConQelTalmira::SetSoftwareMode() { lib_->SetSoftwareMode(runAsYub_ ? "YubC" : "DrosnaC"); }

// --- Activation ---

void TConQelTalmira::SetActive(bool value) {
  if (value) {
    if (Active()) return;
    frames_.Closing.store(false);
    deactivatePending_ = false;
    for (TTalmiraNodeRec &r : recs_) r.DataOff = 0;
    bool active = true;
    if (!IsRegistered()) {
      LoadSettings();
      active = settingsLoaded_ && talmiraEnabled_;
      if (active) active = lib_ && lib_->Load();
      if (active) {
        frames_.Install(
            this, [this](TMultibeamPost kind, const QByteArray &block, int length) { Posted(kind, block, length); });
        BuildDefaultBearings();
        StartNetwork();
      }
    }
    SetEnabled(active);
    if (active) TConNode::SetActive(true);
    return;
  }
  if (!Active()) return;
  frames_.Closing.store(true);
  // A data message being handed to the exchange finishes first.
  if (dataSendBusy_) {
    deactivatePending_ = true;
    return;
  }
  FinishDeactivation();
}

void TConQelTalmira::FinishDeactivation() {
  deactivatePending_ = false;
  pingTimer_->stop();
  for (QTimer *t : findChildren<QTimer *>())
    if (t->property("talmiraWait").toBool()) t->deleteLater(), t->stop();
  restartPending_ = false;
  for (auto &p : talmiraParams_) p[tp::Suspend] = 0;
  // The network stops and the handler goes before anything it fills can go.
  if (lib_ && lib_->Loaded()) {
    StopNetwork();
    lib_->SetHandlerFunction(nullptr);
    handlerRegistered_ = false;
    ReleaseBearings();
  }
  frames_.Uninstall();
  pendingLine_.clear();
  pendingZoom_.clear();
  TConNode::SetActive(false);
}

// --- Tick ---

void TConQelTalmira::Tick() {
  ++frames_.RxIdleTicks;
  const bool closing = frames_.Closing.load();
  // Nothing has come from any sonar for a while: every sonar's data is
  // marked unseen, not only the first one's that the loop reaches.
  const bool idle = frames_.RxIdleTicks.load() >= statusTimeoutTicks_;
  bool idleNoted = false;
  for (int i = 0; i < kSonars; ++i) {
    if (talmiraParams_[size_t(i)][tp::Suspend]) continue;
    TTalmiraNodeRec &r = recs_[size_t(i)];
    if (!r.DataOff && r.SonarId) {
      ++r.LineTicks;
      if (talmiraParams_[size_t(i)][tp::ZoomWanted]) ++r.ZoomTicks;
      if (statusSeen_) ++r.StatusTicks;
      if (r.StatusTicks >= r.StatusTimeout) {
        r.StatusAlive = 0;
        CountActiveSonars();
      }
      if (r.Bootloader && r.SonarId && r.StatusAlive) SendAlive(r.Node);
      if (statusSeen_ && !closing && !r.Bootloader && r.ZoomTicks > r.ZoomLimit) {
        fullPingDue_[size_t(i)] = true;
        r.ZoomTicks = 0;
      }
      if (r.LineTicks > r.LineTimeout && !r.Bootloader) {
        if (PingMode() == 0) {
          if ((frames_.OutstandingFrames.load() > 0 && frames_.DummyCount.load() > restartDummyLimit_) ||
              frames_.PingWait(i).load() > 5) {
            RestartAfterSilence(i);
            return;
          }
          if (!runAsYub_) {
            RestartPingTimer();
          } else {
            SelectNextSonar();
            if (r.Pinged && !r.OwnedElsewhere) {
              TriggerPing(uint16_t(r.SonarId));
              ++frames_.PingWait(i);
            }
          }
        }
        r.FirstData = 0;
        r.LineTicks = 0;
      }
      if (idle) {
        r.DataSeen = 0;
        idleNoted = true;
      }
      if ((r.DataSeen || PingMode() == 2) && statusSeen_ && !closing) lib_->SendStayAlive(uint16_t(r.SonarId));
    } else if (r.SonarId && r.Pinged) {
      if (r.Bootloader) {
        r.Pinged = 0;
      } else if (++r.LineTicks >= uint32_t(statusTimeoutTicks_)) {
        aliveState_[size_t(i)] &= uint8_t(~0x80);
        r.LineTicks = 0;
      }
    }
  }
  if (idleNoted) frames_.RxIdleTicks.store(0);
  TConNode::Tick();
}

void TConQelTalmira::RestartAfterSilence(int index) {
  if (restartPending_) return;
  frames_.PingWait(index).store(0);
  recs_[size_t(index)].LineTicks = 0;
  // The silent sonar is rebooted, never the one whose turn it is: with one
  // sonar silent the turn passes to the others after each of their frames.
  lib_->RebootSonar(uint16_t(recs_[size_t(index)].SonarId));
  restartPending_ = true;
  platform::Trace("Talmira silent: restarting the network");
  Later("RestartTimer", 1000, [this] {
    restartPending_ = false;
    StopNetwork();
    StartNetwork();
  });
}

// --- Ping scheduling ---

void TConQelTalmira::SelectNextSonar() {
  const int cur = CurrentIndex();
  currentSonarId_ = cur >= 0 ? uint16_t(recs_[size_t(cur)].SonarId) : 0;
  int start = 0;
  if (currentSonarId_ != 0 && cur >= 0) {
    start = (cur + 1) % kSonars;
    if (recs_[size_t(start)].SonarId == 0) start = 0;
  }
  for (int k = 0; k < kSonars; ++k) {
    const int j = (start + k) % kSonars;
    const TTalmiraNodeRec &r = recs_[size_t(j)];
    if (r.SonarId && r.Pinged && r.StatusAlive && !talmiraParams_[size_t(j)][tp::Suspend] && !r.OwnedElsewhere) {
      currentSonarId_ = uint16_t(r.SonarId);
      return;
    }
  }
}

void TConQelTalmira::CountActiveSonars() {
  int n = 0;
  for (const TTalmiraNodeRec &r : recs_)
    if (r.SonarId && r.Pinged && r.StatusAlive) ++n;
  activeSonarCount_ = std::max(n, 1);
}

void TConQelTalmira::TriggerPing(uint16_t id) {
  lib_->SendPingConfig(id);
  const int i = IndexOfSonar(id);
  if (i >= 0) recs_[size_t(i)].Pinged = 1;
}

bool TConQelTalmira::CurrentSuspended() const {
  const int cur = CurrentIndex();
  return cur >= 0 && talmiraParams_[size_t(cur)][tp::Suspend] != 0;
}

bool TConQelTalmira::WantsZoom(int index) const {
  // A frame of no sonar held says nothing of any sonar's zoom: the turn's
  // sonar stands for it.
  if (index < 0) index = CurrentIndex();
  return index >= 0 && talmiraParams_[size_t(index)][tp::ZoomWanted] != 0;
}

bool TConQelTalmira::ZoomNext(int index) const {
  if (index < 0) index = CurrentIndex();
  return WantsZoom(index) && !fullPingDue_[size_t(index)];
}

void TConQelTalmira::RestartPingTimer() {
  if (PingMode() != 0) return;
  // A paused sonar gives its turn to the next that pings: the others keep
  // their pings at the period in force.
  if (CurrentSuspended()) SelectNextSonar();
  if (CurrentSuspended()) return;
  const int64_t period = interPingPeriod_ / 1000;
  const int64_t remaining = period - int64_t(uint32_t(MsNow() - lastPingMs_));
  pingTimer_->setInterval(int(remaining < 0 ? 1 : std::clamp<int64_t>(remaining, 1, std::max<int64_t>(period, 1))));
  pingTimer_->start();
}

void TConQelTalmira::PingTimerFired() {
  SelectNextSonar();
  const int cur = CurrentIndex();
  if (cur >= 0 && recs_[size_t(cur)].PingAllowed) {
    TriggerPing(currentSonarId_);
    ++frames_.PingWait(cur);
    NotePingTriggered();
  }
  pingTimer_->stop();
}

uint32_t TConQelTalmira::PeriodOfCode(uint8_t code) {
  switch (code) {
  case 1:
    return 100000;
  case 2:
    return 200000;
  case 3:
    return 500000;
  case 4:
    return 1000000;
  default:
    return kDefaultPeriod;
  }
}

void TConQelTalmira::ApplyPeriodCode(uint8_t code) {
  periodCode_ = code;
  interPingPeriod_ = PeriodOfCode(code);
  restartDummyLimit_ = int(2000000 / interPingPeriod_);
  for (TTalmiraNodeRec &r : recs_) r.LineTimeout = interPingPeriod_ / 1000000 + 1;
  statusTimeoutTicks_ = int(interPingPeriod_ / 1000000 + 3);
}

void TConQelTalmira::ScheduleNextPing(bool lineFrame) {
  // One period is in force for every sonar: the last one chosen, whichever
  // sonar's window chose it.
  if (periodCode_ != 0) {
    if (PingMode() == 0)
      RestartPingTimer();
    else if (lineFrame)
      SelectNextSonar();
    return;
  }
  pingTimer_->stop();
  SelectNextSonar();
  const int next = CurrentIndex();
  if (next < 0 || talmiraParams_[size_t(next)][tp::Suspend]) return;
  if (lineFrame && !recs_[size_t(next)].PingAllowed) return;
  TriggerPing(currentSonarId_);
  ++frames_.PingWait(next);
  NotePingTriggered();
}

// --- Hand-overs from the library's threads ---

namespace {
uint16_t BlockWord(const QByteArray &b, size_t at) {
  return GetLE<uint16_t>(ByteSpan(reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size())), at);
}
} // namespace

void TConQelTalmira::FrameArrived(const QByteArray &block) {
  const int i = IndexOfSonar(BlockWord(block, 2));
  if (i < 0) return;
  TTalmiraNodeRec &r = recs_[size_t(i)];
  r.LineTicks = 0;
  r.DataSeen = 1;
  if (!r.DataOff && !r.Bootloader) r.FirstData = 1;
  // The sonar's own speed of sound stands before ours once its pings name
  // one: a sonar set up with another speed is configured again at once, so
  // that its next pings carry it (and the range it was asked for) without
  // waiting for the operator's next change.
  const uint16_t named = frames_.SosWord(i) & 0x7FFF;
  if (named != 0 && r.PingAllowed && named != givenSpeed_[size_t(i)]) AutoPingConfig(i);
}

namespace {
// A frame block leaves the receiver's care: its slot in the hand-over is free.
void ReleaseFrame(TMultibeamFrames &f) {
  int v = f.OutstandingFrames.load();
  while (v > 0 && !f.OutstandingFrames.compare_exchange_weak(v, v - 1)) {
  }
}
} // namespace

void TConQelTalmira::Posted(TMultibeamPost kind, const QByteArray &block, int length) {
  if (frames_.Closing.load()) {
    if (kind == TMultibeamPost::Line || kind == TMultibeamPost::Zoom || kind == TMultibeamPost::Bearing)
      ReleaseFrame(frames_);
    return;
  }
  switch (kind) {
  case TMultibeamPost::Status:
    statusSeen_ = true;
    if (BlockWord(block, 10) != 0 && size_t(block.size()) >= mbframe::kStatus)
      ProcessStatus(reinterpret_cast<const uint8_t *>(block.constData()));
    break;
  case TMultibeamPost::Line: {
    FrameArrived(block);
    const int i = IndexOfSonar(BlockWord(block, 2));
    if (i < 0 || recs_[size_t(i)].DataOff) {
      ReleaseFrame(frames_);
      break;
    }
    // One slot: a frame still held gives its place to the newer one.
    if (!pendingLine_.isEmpty()) ReleaseFrame(frames_);
    pendingLine_ = block;
    if (!dataSendBusy_) HandleLineFrame();
    break;
  }
  case TMultibeamPost::Zoom: {
    const int i = IndexOfSonar(BlockWord(block, 2));
    if (i >= 0 && !recs_[size_t(i)].DataOff) {
      if (!pendingZoom_.isEmpty()) ReleaseFrame(frames_);
      pendingZoom_ = block;
      if (!dataSendBusy_) HandleZoomFrame();
    } else {
      ReleaseFrame(frames_);
    }
    if (!dataSendBusy_ && !pendingLine_.isEmpty()) HandleLineFrame();
    break;
  }
  case TMultibeamPost::Bearing: {
    FrameArrived(block);
    const int i = IndexOfSonar(BlockWord(block, 2));
    if (i >= 0 && !recs_[size_t(i)].DataOff) ConvertBeamFrame(block);
    ReleaseFrame(frames_);
    // The frame's own sonar decides whether its zoom frames come next.
    if (!ZoomNext(i)) ScheduleNextPing(false);
    break;
  }
  case TMultibeamPost::Dummy: {
    const int i = IndexOfSonar(BlockWord(block, 2));
    if (i >= 0) {
      TTalmiraNodeRec &r = recs_[size_t(i)];
      r.DataSeen = 1;
      if (!r.DataOff && !r.Bootloader) r.FirstData = 1;
    }
    if (WantsZoom(i))
      ScheduleNextPing(false);
    else if (PingMode() == 0 && !runAsYub_)
      RestartPingTimer();
    ReleaseFrame(frames_);
    break;
  }
  case TMultibeamPost::ZoomDummy: {
    const uint16_t id = BlockWord(block, 2);
    const int i = IndexOfSonar(id);
    if (i >= 0) {
      fullPingDue_[size_t(i)] = false;
      recs_[size_t(i)].ZoomTicks = 0;
    } else if (id == 0) {
      platform::Trace("Talmira zoom notice without a sonar");
    }
    if (WantsZoom(i)) ScheduleNextPing(false);
    ReleaseFrame(frames_);
    ReleaseFrame(frames_);
    break;
  }
  case TMultibeamPost::PortA:
  case TMultibeamPost::PortB:
    statusSeen_ = true;
    RelaySerialText(block, length, kind == TMultibeamPost::PortA ? 0 : 1);
    break;
  case TMultibeamPost::FpgaProgress:
    if (OnFpgaProgress) OnFpgaProgress(block);
    break;
  }
}

void TConQelTalmira::HandleLineFrame() {
  const QByteArray block = std::move(pendingLine_);
  pendingLine_.clear();
  if (block.isEmpty()) return;
  const int i = IndexOfSonar(BlockWord(block, 2));
  if (!frames_.Closing.load() && i >= 0 && !recs_[size_t(i)].DataOff) ConvertLineFrame(block);
  ReleaseFrame(frames_);
  if (frames_.Closing.load()) return;
  if (ZoomNext(i)) {
    if (!pendingZoom_.isEmpty()) HandleZoomFrame();
  } else {
    ScheduleNextPing(true);
  }
}

void TConQelTalmira::HandleZoomFrame() {
  const QByteArray block = std::move(pendingZoom_);
  pendingZoom_.clear();
  if (block.isEmpty()) return;
  const uint16_t id = BlockWord(block, 2);
  const int i = IndexOfSonar(id);
  if (!frames_.Closing.load() && i >= 0 && !recs_[size_t(i)].DataOff) {
    ConvertZoomFrame(block);
    fullPingDue_[size_t(i)] = false;
    recs_[size_t(i)].ZoomTicks = 0;
    if (WantsZoom(i)) ScheduleNextPing(false);
  }
  ReleaseFrame(frames_);
}
