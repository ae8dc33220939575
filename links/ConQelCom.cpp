#include "links/ConQelCom.h"

#include "links/ConQelGroup.h"
#include "links/QelConExchange.h"

#include "core/base/Text.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/GenericData.h"

#include <algorithm>

namespace {

// A frame must reach the node byte of its message (message offset 14, frame
// offset 7) before anything of it is read.
constexpr size_t kMinCardFrame = 8;
// The reboot sweep of a hub's or control unit's main port reaches these.
constexpr TNodes kLastSweepNode = 240;
constexpr TNodes kHubNode = 90;
constexpr TNodes kHandController = 253;
constexpr TNodes kSplitQel = 254;
constexpr int kResponderIdleSeconds = 6;
constexpr int kSensorIdleSeconds = 6;
constexpr int kModeSwitchMs = 200;
// Port location codes of the sensor hub's and the control unit's main ports.
constexpr uint8_t kHubMainPort = 7;
constexpr uint8_t kControlUnitMainPort = 15;
// Sensor alive flags: parameters wanted, configured.
constexpr uint8_t kParamsWanted = 0x40;
constexpr uint8_t kConfigured = 0x80;

uint8_t At(std::string_view d, size_t i) { return uint8_t(d[i]); }

bool IsResponderNode(TNodes n) { return n >= nodes::Responder1 && n <= nodes::Responder1 + 4; }

} // namespace

TConQelCom::TConQelCom(QObject *owner) : TConNode(owner) {
  SetNode(nodes::Link);
  SetPriority(128);
  SetConClass(atQel);
  codec_.OnV4Activity = [this](QObject *) { Activity(); };

  auto makeTimer = [this](const char *name, void (TConQelCom::*tick)()) {
    auto *t = new QTimer(this);
    t->setObjectName(name);
    t->setInterval(1000);
    connect(t, &QTimer::timeout, this, [this, tick] { (this->*tick)(); });
    return t;
  };
  responderTimer_ = makeTimer("ResponderTimer", &TConQelCom::ResponderTimer);
  sensorActiveTimer_ = makeTimer("SensorActiveTimer", &TConQelCom::SensorActiveTimer);
  sensorAliveTimer_ = makeTimer("SensorAliveTimer", &TConQelCom::SensorAliveTimer);
  modeTimer_.setParent(this); // found by name like the other timers
  modeTimer_.setObjectName("ModeTimer");
  modeTimer_.setSingleShot(true);
  modeTimer_.setInterval(kModeSwitchMs);
  connect(&modeTimer_, &QTimer::timeout, this, [this] { ModeSwitch(); });
  v3ReplyTimer_ = new QTimer(this);
  v3ReplyTimer_->setObjectName("V3ReplyTimer");
  v3ReplyTimer_->setSingleShot(true);
  v3ReplyTimer_->setInterval(1000);
  connect(v3ReplyTimer_, &QTimer::timeout, this, [this] { V3ReplyTimeout(); });
  BuildSensorRecords();
}

TConQelCom::~TConQelCom() {
  BeginDestroy();
  TConQelCom::SetActive(false);
  codec_.OnRx = nullptr;
  codec_.OnV4Error = nullptr;
  codec_.OnTmo = nullptr;
  codec_.OnV4Activity = nullptr;
}

// --- Settings ---

void TConQelCom::LoadSettings() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return;
  const std::string &k = Key();
  enabled_ = reg->ReadBool(k, "Enabled", false);
  port_ = uint32_t(std::max(reg->ReadInteger(k, "Port", 0), 0));
  const uint8_t baud = reg->ReadByte(k, "Baud", br115200);
  codec_.SetBaudRate(baud < brUser ? TBaudRate(baud) : br115200);
  codec_.SetRxSleepTime(uint32_t(std::max(reg->ReadInteger(k, "ComRxSleepTime", 1), 0)));
  codec_.UseEventChar = reg->ReadBool(k, "ComUseEventChar", false);
  v3Mode_ = reg->ReadBool(k, "ComV3Mode", false);
  dynamicV3V4_ = reg->ReadBool(k, "DynamicV3V4Mode", false);
  SetPriority(TPriority(reg->ReadInteger(k, "Priority", 128)));
  comDevice_ = reg->ReadByte(k, "ComDevice", 0);
  type_ = reg->ReadByte(k, "Type", 0);
  SetConClass(atQel);
  SetEnabled(port_ != 0 && enabled_);
}

void TConQelCom::SaveSettings() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return;
  const std::string &k = Key();
  reg->WriteBool(k, "Enabled", enabled_);
  reg->WriteInteger(k, "Port", int32_t(port_));
  reg->WriteByte(k, "Baud", uint8_t(codec_.BaudRate()));
  reg->WriteInteger(k, "ComRxSleepTime", int32_t(codec_.RxSleepTime()));
  reg->WriteBool(k, "ComUseEventChar", codec_.UseEventChar);
  reg->WriteBool(k, "ComV3Mode", v3Mode_);
}

// --- Opening and closing ---

void TConQelCom::Open() {
  if (v3Mode_) PrepareV3();
  responderCount_ = 0;
  sensorActiveCount_ = 0;
  sensorAliveCount_ = 0;
  yerkStatus_ = 0;
  codec_.OnRx = [this](QObject *, std::string_view frame) { Receive(frame); };
  codec_.OnV4Error = [this](QObject *, TV4SerError err) {
    if (OnComError) OnComError(this, err);
  };
  codec_.V4Mode = !v3Mode_;
  codec_.V4SyncChar = v3Mode_ ? '%' : '@';
  remap_.fill(0);
  seen_.fill(0);
  codec_.SetPort(port_);
  codec_.ClearRx();
  codec_.Open();
  // OK only when the line really opened: a lost one is waiting for its
  // device, and the port table has told of it.
  if (codec_.ComPort().IsOpen() && OnComError) OnComError(this, errNone);
  DebugLog("ConQelCom.Open V3Mode " + std::to_string(v3Mode_ ? 1 : 0));
}

void TConQelCom::Close() {
  codec_.Close();
  v3ReplyTimer_->stop();
  responderTimer_->stop();
  sensorActiveTimer_->stop();
  sensorAliveTimer_->stop();
  sensorActive_ = false;
  responderSeen_ = false;
  // A wake ends with the line: it opens again at its own rate.
  EndResponderWake();
}

void TConQelCom::SetActive(bool value) {
  if (value) {
    if (Active()) return;
    LoadSettings();
    LoadSensorVersion();
    if (!Enabled()) return;
    Open();
    // A port whose device is missing still counts: it opens when the device
    // arrives.
    SetEnabled(codec_.ComPort().IsActive());
    TConNode::SetActive(true);
    return;
  }
  if (!Active()) return;
  modeTimer_.stop();
  if (comDevice_ == 1) SendRebootSweep();
  Close();
  TConNode::SetActive(false);
}

void TConQelCom::SendRebootSweep() {
  TConMsg reboot;
  MakeRebootMsg(reboot);
  if (type_ == kHubMainPort || type_ == kControlUnitMainPort) {
    for (int n = 1; n <= kLastSweepNode; ++n) {
      if (!seen_[size_t(n)] || n == kHubNode) continue;
      reboot.SetDest(TNodes(n));
      reboot.SetNode(TNodes(n));
      Write(reboot);
    }
  } else {
    Write(reboot);
  }
}

void TConQelCom::SetV3Mode(bool value) {
  if (!dynamicV3V4_) return;
  // Asked back to the mode it runs in before a pending switch was made:
  // the line stays as it is.
  if (value == v3Mode_) {
    modeTimer_.stop();
    return;
  }
  pendingV3Mode_ = value;
  modeTimer_.start();
}

void TConQelCom::ModeSwitch() {
  const bool wasOpen = Active() && Enabled();
  Close();
  v3Mode_ = pendingV3Mode_;
  if (wasOpen) Open();
}

// --- Receiving ---

bool TConQelCom::At57600() const { return codec_.BaudRate() == br57600; }

void TConQelCom::Receive(std::string_view f) {
  if (v3Mode_) {
    CommsRxV3(f);
    return;
  }
  if (!Connection()) return;
  if (f.size() <= 5) {
    if (sensorActive_) SensorPath(f);
    return;
  }
  const TNodes s = At(f, 2);
  const TNodes r = At(f, 3);
  if (s == nodes::Link) return;
  if ((r != nodes::Link || sensorActive_) && At57600()) {
    SensorPath(f);
    lastSource_ = kSensorNode;
    return;
  }
  if (s == nodes::Responder1) {
    responderSeen_ = true;
    responderCount_ = 0;
    if (!responderTimer_->isActive()) responderTimer_->start();
  }
  DeliverFrame(f);
}

void TConQelCom::DeliverFrame(std::string_view f) {
  const size_t L = size_t(At(f, 0)) | (size_t(At(f, 1)) << 8);
  if (L != f.size()) return;
  TConMsg msg;
  // Six- and seven-byte frames have no node byte to read.
  if (f.size() < kMinCardFrame || !V4BodyToMsg(f, CurrentTime(), msg)) {
    ++badFrames_;
    return;
  }
  const TNodes s = msg.Src();
  const TNodes r = msg.Dest();
  lastSource_ = s;
  seen_[s] = 1;
  const TNodes n = msg.Node();
  // A head speaks for itself or for the head behind it, never for every
  // address (0) or for the link side (255), where a message would reach
  // every node or come back to the link group as a command.
  if (s == nodes::All || n == nodes::All || n == nodes::Link) {
    ++badFrames_;
    return;
  }
  // A responder slot (86..89 standing for this line's 85) is the link
  // exchange's; frames leave it alone.
  const bool slot = n > nodes::Responder1 && n <= nodes::Responder1 + 4 && remap_[n] == nodes::Responder1;
  if (s != n) {
    // Relayed by a proxy: the head behind it is known by its node byte. A
    // head another link serves is not taken over by one relayed frame.
    if (auto *lx = qobject_cast<TQelConExchange *>(Connection()); lx && lx->ServedElsewhere(n, this)) {
      ++refusedFrames_;
      return;
    }
    if (!slot) remap_[n] = s;
    msg.SetSrc(n);
  } else if (!slot) {
    // The head talks directly again: its commands go to it directly.
    remap_[n] = 0;
  }
  if (msg.Type() == mtLanStatus && OnLanStatus) {
    lanStatus_ = GetLE<uint8_t>(msg.Bytes(), kMsgHdrLen);
    OnLanStatus(this);
  }
  if (s == kHandController) {
    uint8_t status = yerkStatus_;
    if (msg.Type() == mtAlive || msg.Type() == mtYerkData) status = 2;
    if (msg.Type() == mtTimeout) status = 1;
    if (status != yerkStatus_) {
      yerkStatus_ = status;
      if (OnYerkStatus) OnYerkStatus(this);
    }
  }
  TBasicConExchange *x = Connection();
  if (!x) return;
  if (proxyQel_)
    x->Send(this, msg.Dest(), msg, r == kHandController);
  else if (proxyHead_ || msg.Dest() == Node() || msg.Dest() == kSplitQel)
    x->Send(this, msg.Src(), msg, s == kHandController);
}

void TConQelCom::Activity() {
  if (OnComActivity) OnComActivity(this, lastSource_);
}

void TConQelCom::Tick() {
  if (v3Mode_) V3IdlePoll();
  TConNode::Tick();
}

// --- Responders behind a proxy modem ---

// Counts the seconds since the responder last talked, or since it was
// woken when it has not talked since: six of them end the responder's turn,
// and a line that was switched for the wake gets its own rate back.
void TConQelCom::ResponderTimer() {
  if (!responderSeen_ && !responderWoken_) {
    responderTimer_->stop();
    return;
  }
  if (++responderCount_ < kResponderIdleSeconds) return;
  responderSeen_ = false;
  responderCount_ = 0;
  responderTimer_->stop();
  EndResponderWake();
}

// The line's own rate is saved by the first wake only: a wake while an
// earlier one is still pending (the modem reboot reaches every responder
// node at once) finds the line at the wake's rate, which is not the line's.
void TConQelCom::WakeResponder() {
  if (!responderWoken_) {
    savedBaud_ = codec_.BaudRate();
    responderWoken_ = true;
  }
  codec_.SetBaudRate(br9600);
  codec_.WriteString("%V4\n");
  codec_.SetBaudRate(savedBaud_ == br9600 ? br57600 : savedBaud_);
  // The line comes back after the time-out also when no responder answers.
  responderCount_ = 0;
  if (!responderTimer_->isActive()) responderTimer_->start();
}

void TConQelCom::EndResponderWake() {
  if (!responderWoken_) return;
  responderWoken_ = false;
  codec_.SetBaudRate(savedBaud_);
}

// --- The attitude sensor at node 76 ---

void TConQelCom::BuildSensorRecords() {
  auto init = [](TConMsg &m, size_t size, uint8_t type) {
    m = TConMsg(size);
    m.SetSrc(kSensorNode);
    m.SetDest(nodes::Link);
    ::InitMsgType(kSensorNode, m, type);
  };
  init(sensorAlive_, 23, mtAlive);
  sensorAlive_[kMsgHdrLen + 7] = kParamsWanted;
  init(sensorVersion_, kVersionRecLen, mtVersionData);
  // Board type 15 (generic) set by the board-type command.
  StoreLE<uint32_t>(sensorVersion_.MutableBytes(), kMsgHdrLen, (15u << 8) | (1u << 12));
  init(sensorUserCfg_, kBBUserRecLen, mtBBUserData);
  MutableByteSpan cfg = sensorUserCfg_.MutableBytes().subspan(kMsgHdrLen);
  cfg[0] = 255;
  StoreLE<uint16_t>(cfg, 2, 4660);
  cfg[6] = 15;
  const uint8_t comms[] = {5, 4, 2, 2, 3, 3, 7};
  for (size_t i = 0; i < std::size(comms); ++i) cfg[12 + 2 * i] = comms[i];
  cfg[34] = 3;
  cfg[36] = 3;
  cfg[46] = 42;
}

// The sensor's version record comes from the settings when they hold one,
// and is written there otherwise.
void TConQelCom::LoadSensorVersion() {
  TRegistryCtrl *reg = RegCtrl();
  if (sensorVersionLoaded_ || !reg) return;
  sensorVersionLoaded_ = true;
  uint8_t *body = sensorVersion_.Data() + kMsgHdrLen;
  if (reg->GetBinarySize("Version", "76") == 11)
    reg->ReadBinary("Version", "76", body, 11);
  else
    reg->WriteBinary("Version", "76", body, 11);
}

void TConQelCom::MarkSensorActive() {
  sensorActive_ = true;
  sensorActiveCount_ = 0;
  if (!sensorActiveTimer_->isActive()) sensorActiveTimer_->start();
}

void TConQelCom::SensorPath(std::string_view d) {
  bool post = false;
  if (!d.empty() && d[0] == '$') {
    MarkSensorActive();
    post = true;
  } else if (d.size() >= 4 && At(d, 0) == 0xFA && At(d, 1) == 0xFF) {
    if (At(d, 3) == 255) {
      MarkSensorActive();
    } else if (d.size() >= size_t(At(d, 3)) + 5) {
      MarkSensorActive();
      post = true;
    }
  }
  // Nothing is passed on until the sensor's head node has asked for data.
  if (post && !(sensorAliveFlags_ & kParamsWanted)) {
    TConMsg msg;
    if (MakeGenericDataMsg(msg, kSensorNode, nodes::Link, kSensorNode, gentype::ShipCompass, AsBytes(d), Now()))
      if (TBasicConExchange *x = Connection()) x->Send(this, kSensorNode, msg, false);
  }
  if ((sensorAliveFlags_ & kParamsWanted) && sensorActive_ && !sensorAliveTimer_->isActive())
    sensorAliveTimer_->start();
}

void TConQelCom::SensorActiveTimer() {
  if (!sensorActive_) return;
  if (++sensorActiveCount_ < kSensorIdleSeconds) return;
  sensorActive_ = false;
  sensorActiveCount_ = 0;
  sensorActiveTimer_->stop();
}

void TConQelCom::SensorAliveTimer() {
  if (!sensorActive_) {
    sensorAliveTimer_->stop();
    return;
  }
  if (++sensorAliveCount_ <= 1) return;
  const TDateTime now = CurrentTime();
  const TDateParts p = DecodeDateTime(now);
  const uint32_t ms = uint32_t(((p.hour * 60 + p.minute) * 60 + p.second) * 1000 + p.msec);
  MutableByteSpan b = sensorAlive_.MutableBytes().subspan(kMsgHdrLen);
  StoreLE<uint32_t>(b, 1, ms);
  StoreLE<uint16_t>(b, 5, kSensorNode);
  b[7] = sensorAliveFlags_;
  sensorAlive_.SetStamp(now);
  if (TBasicConExchange *x = Connection()) x->Send(this, kSensorNode, sensorAlive_, false);
}

void TConQelCom::PostSensor(TConMsg &msg, TNodes nd) {
  msg.SetStamp(CurrentTime());
  if (TBasicConExchange *x = Connection()) x->Send(this, nd, msg, false);
}

void TConQelCom::SensorCommand(const TConMsg &msg) {
  const TNodes nd = msg.Node();
  switch (msg.Type()) {
  case mtGenericData: {
    const ByteSpan all = msg.Bytes();
    const size_t n = GetLE<uint16_t>(all, kGenericOffDataLen);
    if (all.size() >= kGenericOffData)
      codec_.WriteString(std::string_view(reinterpret_cast<const char *>(all.data()) + kGenericOffData,
                                          std::min(n, all.size() - kGenericOffData)));
    break;
  }
  case mtSendVersion: {
    TConMsg ver = sensorVersion_;
    ver.SetSrc(nd);
    ver.SetNode(nd);
    ver[kMsgHdrLen + 10] = nd;
    ver[kMsgHdrLen] = 0;
    PostSensor(ver, nd);
    break;
  }
  case mtSendBBUser: {
    sensorAliveFlags_ |= kConfigured;
    TConMsg cfg = sensorUserCfg_;
    cfg.SetSrc(nd);
    cfg.SetNode(nd);
    PostSensor(cfg, nd);
    break;
  }
  case mtSendData:
    sensorAliveFlags_ &= uint8_t(~kParamsWanted);
    break;
  default:
    break;
  }
  sensorAliveCount_ = 0;
}

// --- Commands ---

void TConQelCom::Write(const TConMsg &msg) {
  if (!IsMaster() || !codec_.ComPort().IsOpen()) return;
  const TNodes n = msg.Node();
  if (IsResponderNode(n) && msg.Type() == mtRebootModem) {
    WakeResponder();
    return;
  }
  if (n == kSensorNode) {
    if (msg.Type() == mtGenericData) {
      if (GetLE<uint16_t>(msg.Bytes(), kGenericOffType) == gentype::ShipCompass) SensorCommand(msg);
    } else if (msg.Type() == mtReBoot) {
      sensorAliveFlags_ = kParamsWanted;
    } else {
      SensorCommand(msg);
    }
    return;
  }
  const TConMsg *out = &msg;
  TConMsg remapped;
  if (const TNodes to = remap_[n]; to != 0) {
    remapped = msg;
    remapped.SetDest(to);
    if (n > nodes::Responder1 && n <= nodes::Responder1 + 4) remapped.SetNode(to);
    out = &remapped;
  }
  if (v3Mode_)
    TranslateToV3(*out);
  else
    codec_.WriteString(EncodeV4Frame(*out, codec_.UseEventChar));
  TConNode::Write(msg);
}
