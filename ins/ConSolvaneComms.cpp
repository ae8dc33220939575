/*
 * Connects the exchange with the INS over a serial port or TCP. Bytes from either transport gather
 * in one line buffer; lines are read for configuration until that has been delivered, and are
 * passed to the INS node in parts while the link is online. Outgoing frames share one queue that
 * leaves a pause after each. A supervision step, run by Tick or the connect timer, leads the link
 * from polling through the configuration request to periodic data requests, and starts over when
 * replies stop. Receiving, supervision and the data timer work together through shared flags for
 * online, data seen, data requested and configuration delivered.
 */
#include "ins/ConSolvaneComms.h"

#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "ins/SolvaneDefs.h"
#include "ins/SolvaneFrame.h"
#include "links/ConQelGroup.h"
#include "links/DcComPort.h"
#include "platform/Reachability.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kSolvaneLineFeed = 0x0A;
// The frame slot of the INS node's prepared messages.
constexpr size_t kNodeFrameSlot = 80;
constexpr size_t kAliveLen = 23, kAliveBodyLen = 8;
constexpr uint8_t kAliveDelivered = 0x80, kAliveWaiting = 0x40;
constexpr uint32_t kVersionWord = 0x00001F00; // board type 15, program version 0
constexpr size_t kVersionRequestedAt = 10;
constexpr size_t kUserCfgBlockAt = 46;
constexpr uint8_t kInsHeadType = 37;
constexpr size_t kFlagLen = kMsgHdrLen + 4;
// Pauses after a frame to the INS, ms.
constexpr int kPausePoll = 30, kPauseCfg = 50, kPauseNodeFrame = 50;
constexpr int kDataTimerStartMs = 200;
constexpr uint32_t kMinRate = 1, kMaxRate = 50;
// Configuration messages the link reads, with their received-flag index.
constexpr uint16_t kCfgMessages[4] = {solvane::msgGenCfg, solvane::msgSens1Cfg, solvane::msgSens2Cfg,
                                      solvane::msgAddress};
constexpr double kPortDefaults[8] = {0, 9600, 8, 0, 1, 1, 0, 1};

uint8_t UnrequestedBit(size_t index) { return uint8_t(1u << (index + 1)); }

} // namespace

TConSolvaneComms::TConSolvaneComms(QObject *owner)
    : TConNode(owner), port_(new TDcComPort(this)), tcp_(new TInsTcpTransport(this)), connectTimer_(this),
      dataTimer_(this), writeTimer_(this), drainTimer_(this) {
  SetNode(kOwnNode);
  SetPriority(128);
  SetConClass(atQel);
  // The group enters the INS node's route itself.
  SetNoRoute(true);
  nodeKey_ = "Heads\\PellixINS " + std::to_string(kOwnNode);

  port_->SetReadBufSize(32768);
  port_->SetWriteBufSize(32768);
  port_->FlowControl().ControlDtr = dtrEnable;
  port_->FlowControl().ControlRts = rtsEnable;
  port_->SetEvTimeout(1500);
  port_->SetRaiseErrors(false);
  port_->SetEventChar(char(kSolvaneLineFeed));
  serial_ = std::make_unique<TInsSerialTransport>(*port_);
  serial_->OnRead = [this](uint32_t count) { DebugLog("TConSolvane : Read " + std::to_string(count)); };
  serial_->OnBytes = [this](const std::string &bytes) { Received(bytes); };
  tcp_->OnBytes = [this](const std::string &bytes) { Received(bytes); };
  // A line cut by a lost connection is not joined to the next one's.
  tcp_->OnDisconnected = [this] {
    rx_.Clear();
    drainTimer_.stop();
    tcp_->SetHeld(false);
  };
  tcp_->OnError = [this](const std::string &text) { DebugLog("Error: " + text); };

  connectTimer_.setObjectName(QStringLiteral("ConnectTimer"));
  connectTimer_.setInterval(1000);
  connect(&connectTimer_, &QTimer::timeout, this, &TConSolvaneComms::ConnectTimerTick);
  dataTimer_.setObjectName(QStringLiteral("DataTimer"));
  dataTimer_.setInterval(kDataTimerStartMs);
  connect(&dataTimer_, &QTimer::timeout, this, &TConSolvaneComms::DataTimerTick);
  writeTimer_.setObjectName(QStringLiteral("WriteTimer"));
  writeTimer_.setSingleShot(true);
  connect(&writeTimer_, &QTimer::timeout, this, &TConSolvaneComms::PumpWrites);
  drainTimer_.setObjectName(QStringLiteral("DrainTimer"));
  drainTimer_.setSingleShot(true);
  // A zero interval returns to the event loop between batches, so timers and other events get
  // their turn during a flood of lines.
  drainTimer_.setInterval(0);
  connect(&drainTimer_, &QTimer::timeout, this, &TConSolvaneComms::Drain);

  ResetCfgBlock();
  BuildRecords();
}

TConSolvaneComms::~TConSolvaneComms() {
  BeginDestroy();
  TConSolvaneComms::SetActive(false);
  serial_.reset();
  // The callbacks capture this object; they go before Disconnect so that a closing connection
  // cannot call into it during destruction.
  tcp_->OnBytes = nullptr;
  tcp_->OnDisconnected = nullptr;
  tcp_->OnError = nullptr;
  tcp_->Disconnect();
}

// --- Records ---

void TConSolvaneComms::ResetCfgBlock() {
  // Block layout, as ParseCfg fills it: the head type in byte 0, one double at 1, eight doubles
  // for each port from 9 and from 73, and one at 137. Until the INS reports them, the ports hold
  // the defaults.
  cfgBlock_.fill(0);
  cfgBlock_[0] = kInsHeadType;
  const MutableByteSpan b(cfgBlock_);
  for (size_t i = 0; i < 8; ++i) {
    StoreLE<double>(b, 9 + 8 * i, kPortDefaults[i]);
    StoreLE<double>(b, 73 + 8 * i, kPortDefaults[i]);
  }
}

// The prepared records carry the INS node's number as source, as if the INS itself had sent them,
// and have to be built again whenever insNode_ changes.
void TConSolvaneComms::BuildRecords() {
  auto make = [this](TConMsg &m, size_t len, uint8_t type) {
    m = TConMsg(len);
    m.SetSrc(insNode_);
    m.SetDest(nodes::Link);
    m.SetType(type);
    m.SetSeq(kSeqLast);
    m.SetNode(insNode_);
  };
  make(aliveRec_, kAliveLen, mtAlive);
  make(versionRec_, kVersionRecLen, mtVersionData);
  StoreLE<uint32_t>(versionRec_.MutableBytes(), kMsgHdrLen, kVersionWord);
  make(userCfgRec_, kBBUserRecLen, mtBBUserData);
  const MutableByteSpan u = userCfgRec_.MutableBytes().subspan(kMsgHdrLen);
  u[0] = 0xFF;
  StoreLE<uint16_t>(u, 2, 0x1234);
  u[6] = 15;
  const uint8_t words[] = {5, 4, 2, 2, 3, 3, 7};
  for (size_t i = 0; i < std::size(words); ++i) u[12 + 2 * i] = words[i];
  u[34] = u[36] = 3;
}

// --- Settings ---

bool TConSolvaneComms::LoadSettings() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return false;
  const std::string &k = Key();
  enabled_ = reg->ReadBool(k, "Enabled", false);
  insNode_ = TNodes(reg->ReadInteger(k, "Node", kDefaultInsNode));
  const uint32_t portNumber = port_->LoadSettings(*reg, k, br19200, 19200);
  SetPriority(TPriority(reg->ReadInteger(k, "Priority", 128)));
  SetConClass(atQel);
  insAddress_ = reg->ReadString(k, "IPAddress", kDefaultAddress);
  const int32_t ipPort = reg->ReadInteger(k, "IPPort", kDefaultPort);
  // A port outside 1 to 65535 falls back to the default; the bare cast would turn 70000 into 4464.
  insPort_ = ipPort > 0 && ipPort <= 0xFFFF ? uint16_t(ipPort) : kDefaultPort;
  portUsable_ = portNumber != 0 && enabled_;
  disableInit_ = reg->ReadBool(nodeKey_, RegValueName("DisableInit"), false);
  BuildRecords();
  // Comes after the address and port are read, because switching Ethernet on may start a
  // connection with them at once.
  SetIsEthernet(reg->ReadBool(nodeKey_, RegValueName("IsEthernet"), false));
  return true;
}

bool TConSolvaneComms::SaveSettings() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return false;
  const std::string &k = Key();
  reg->WriteBool(k, "Enabled", enabled_);
  reg->WriteInteger(k, "Port", int32_t(port_->Port()));
  reg->WriteByte(k, "Baud", uint8_t(port_->BaudRate()));
  reg->WriteInteger(k, "BaudRate", int32_t(port_->BaudRateUser()));
  reg->WriteInteger(k, "ComRxSleepTime", int32_t(port_->RxSleepTime()));
  reg->WriteString(k, "IPAddress", insAddress_);
  reg->WriteInteger(k, "IPPort", insPort_);
  reg->WriteBool(nodeKey_, RegValueName("IsEthernet"), isEthernet_);
  return true;
}

// --- Activation ---

void TConSolvaneComms::SetActive(bool value) {
  if (value) {
    if (switchedOn_) return;
    switchedOn_ = true;
    LoadSettings();
    bool canRegister = portUsable_;
    if (canRegister) {
      OpenPort();
      canRegister = port_->IsActive();
    }
    SetEnabled(canRegister);
    dataTimer_.start();
  } else {
    // Saved only after a switch-on, so that destroying a link that was never switched on does not
    // overwrite the stored settings with initial values.
    if (switchedOn_) SaveSettings();
    switchedOn_ = false;
    ClosePort();
    dataTimer_.stop();
    connectTimer_.stop();
    writeTimer_.stop();
    writes_.clear();
    drainTimer_.stop();
    rx_.Clear();
    tcp_->Disconnect();
    tcp_->SetHeld(false);
  }
  TConNode::SetActive(value);
}

void TConSolvaneComms::OpenPort() {
  port_->SetEvents(evRxChar | evError | evRx80Full);
  port_->Open();
}

void TConSolvaneComms::ClosePort() { port_->Close(); }

TInsTransport &TConSolvaneComms::Transport() {
  // Chosen afresh for each frame written, so frames still queued when the mode changes go out over
  // the new transport.
  if (isEthernet_) return *tcp_;
  return *serial_;
}

bool TConSolvaneComms::TcpConnected() const { return tcp_->Connected(); }

void TConSolvaneComms::SetIsEthernet(bool on) {
  isEthernet_ = on;
  if (TRegistryCtrl *reg = RegCtrl()) reg->WriteBool(nodeKey_, RegValueName("IsEthernet"), on);
  if (on) {
    connectTimer_.start();
    if (!tcp_->Connected()) tcp_->Connect(insAddress_, insPort_, kConnectTimeoutMs);
  } else {
    connectTimer_.stop();
    tcp_->Disconnect();
  }
}

// --- Messages from the exchange ---
//
//   mtTimeout (15)      body bytes 0-3: the data rate r in Hz (1..50); the
//                       data timer runs every round(1000 / r) ms
//   mtSendVersion (23)  the version record back to the asker
//   mtSendBBUser (24)   once the configuration is complete: the
//                       user-configuration record with the INS's
//                       configuration, which is then saved ("BBUser")
//   mtSolvaneCmd (95)   an INS command frame (from body byte 0) to the INS;
//                       267 (reboot) starts the link over
//   mtSolvaneCfg (96)   a configuration frame to the INS; 4 (begin
//                       calibration) holds the link's own requests back
//                       until 5 (end calibration)

void TConSolvaneComms::Write(const TConMsg &msg) {
  idle_ = 0;
  switch (msg.Type()) {
  case mtTimeout: {
    const ByteSpan body = msg.Body();
    const uint32_t rate = GetLE<uint32_t>(body, 0);
    // The range test also keeps zero out of the division. A rate of 30 gives 33 ms; a refused one
    // leaves the interval as it was.
    if (body.size() >= 4 && rate >= kMinRate && rate <= kMaxRate)
      dataTimer_.setInterval(int(Round(1000.0 / double(rate))));
    else
      ++refused_;
    break;
  }
  case mtSendVersion:
    ReplyRecord(msg, versionRec_, false);
    break;
  case mtSendBBUser:
    if (configComplete_) {
      TConMsg rec = userCfgRec_;
      std::copy(cfgBlock_.begin(), cfgBlock_.end(), rec.Data() + kMsgHdrLen + kUserCfgBlockAt);
      ReplyRecord(msg, rec, true);
      SaveSettings();
      // Delivery is a turning point: ProcessLine stops reading configuration, SendAlive reports
      // it, and DataTimerTick may start asking for data.
      configDelivered_ = true;
      if (TRegistryCtrl *reg = RegCtrl(); reg && !Key().empty())
        reg->WriteBinary(Key(), "BBUser", cfgBlock_.data(), cfgBlock_.size());
    }
    break;
  case mtSolvaneCmd:
    PassFrame(msg, false);
    break;
  case mtSolvaneCfg:
    PassFrame(msg, true);
    break;
  default:
    break;
  }
  TConNode::Write(msg);
}

// The record is taken by value, so addressing the reply leaves the prepared one untouched. The
// answer comes from the node that was asked, whichever number that was, and goes to the asker.
void TConSolvaneComms::ReplyRecord(const TConMsg &request, TConMsg rec, bool bbUser) {
  const TNodes asked = request.Dest();
  rec.SetSrc(asked);
  rec.SetNode(asked);
  rec.SetDest(request.Src());
  if (!bbUser) rec[kMsgHdrLen + kVersionRequestedAt] = asked;
  StampMsg(rec);
  if (TBasicConExchange *x = Connection()) x->Send(this, asked, rec, false);
}

void TConSolvaneComms::PassFrame(const TConMsg &msg, bool cfg) {
  // A message from the node is enough to bring the link online, even if its frame is then refused.
  if (!online_) online_ = true;
  const ByteSpan body = msg.Body();
  if (body.empty()) return;
  // A frame whose stated length runs past its message or the node's slot
  // is not sent: the INS would read what follows as part of it.
  const size_t n = GetLE<uint8_t>(body, solvane::kOffLength);
  if (body.size() <= solvane::kOffLength || n + solvane::kHeaderLen > body.size() ||
      n + solvane::kOverhead > kNodeFrameSlot) {
    ++refused_;
    return;
  }
  const uint16_t id = GetBE<uint16_t>(body, solvane::kOffId);
  if (!cfg && id == solvane::cmdReboot) ResetOnReboot();
  if (cfg && id == solvane::cmdBeginCal) suspended_ = true;
  if (cfg && id == solvane::cmdEndCal) suspended_ = false;
  seq_ = body[solvane::kOffSeq];
  // The length byte does not count the header, so the whole frame is n plus kHeaderLen bytes. It
  // arrives without a line feed, and the closing one is added here.
  std::string frame(reinterpret_cast<const char *>(body.data()), n + solvane::kHeaderLen);
  frame += char(kSolvaneLineFeed);
  SendFrame(std::move(frame), kPauseNodeFrame);
}

void TConSolvaneComms::ResetOnReboot() {
  // The INS starts over: so does the link. In Ethernet mode the connection
  // comes back when the comms mode is applied again (SetIsEthernet).
  connectTimer_.stop();
  tcp_->Disconnect();
  // With these flags down Supervise goes back to polling, and the data timer sends nothing until
  // the configuration has been delivered again.
  dataRequested_ = pingAnswered_ = dataSeen_ = configDelivered_ = false;
  cfgReceived_.fill(false);
  configComplete_ = false;
}

// --- Into the exchange ---

void TConSolvaneComms::SendToIns(const TConMsg &msg) {
  if (TBasicConExchange *x = Connection()) x->Send(this, insNode_, msg, false);
}

void TConSolvaneComms::SendFlag(uint32_t code) {
  TConMsg m(kFlagLen);
  m.SetSrc(insNode_);
  m.SetDest(nodes::Link);
  m.SetType(mtSolvaneMsgFlag);
  m.SetSeq(kSeqLast);
  m.SetNode(insNode_);
  StoreLE<uint32_t>(m.MutableBytes(), kMsgHdrLen, code);
  StampMsg(m);
  SendToIns(m);
}

void TConSolvaneComms::SendAlive() {
  StampMsg(aliveRec_);
  const MutableByteSpan b = aliveRec_.MutableBytes().subspan(kMsgHdrLen, kAliveBodyLen);
  StoreLE<uint32_t>(b, 1, MsOfDay());
  b[7] = configDelivered_ ? kAliveDelivered : kAliveWaiting;
  SendToIns(aliveRec_);
}

void TConSolvaneComms::Forward(std::string_view line) {
  // Lines of four bytes or fewer travel as flags, the same message type SendFlag uses for its
  // four-byte codes.
  const uint8_t type = line.size() > 4 ? mtSolvaneData : mtSolvaneMsgFlag;
  // Rounded up: one byte more than kLinePart gives two parts, the second with a single byte. An
  // empty line still gives one empty message.
  const size_t parts = std::max<size_t>(1, (line.size() + kLinePart - 1) / kLinePart);
  for (size_t p = 0; p < parts; ++p) {
    const size_t from = p * kLinePart;
    const size_t len = std::min(kLinePart, line.size() - from);
    TConMsg m(kMsgHdrLen + len);
    m.SetSrc(insNode_);
    m.SetDest(nodes::Link);
    m.SetType(type);
    // The final part carries kSeqLast, which marks the end of the line; three parts are numbered
    // 0, 1, and 2 combined with kSeqLast.
    m.SetSeq(parts == 1 ? kSeqLast : uint8_t(p | (p + 1 == parts ? kSeqLast : 0)));
    m.SetNode(insNode_);
    std::memcpy(m.Data() + kMsgHdrLen, line.data() + from, len);
    SendToIns(m);
  }
}

// --- What the INS sends ---

void TConSolvaneComms::Received(const std::string &bytes) {
  const uint32_t droppedBefore = rx_.DroppedLines();
  rx_.Append(bytes);
  refused_ += rx_.DroppedLines() - droppedBefore;
  // Within a batch being handled (a handler that waits in an event loop of
  // its own) the bytes only join the queue.
  if (!draining_) Drain();
}

void TConSolvaneComms::Drain() {
  draining_ = true;
  QElapsedTimer turn;
  turn.start();
  const uint32_t droppedBefore = rx_.DroppedLines();
  std::string_view view;
  for (int n = 0; n < kLinesPerTurn && rx_.TakeLine(view); ++n) {
    // A copy: a handler may take the link's next bytes before it returns.
    const std::string line(view);
    ProcessLine(line);
    // The clock is looked at after every eighth line; together with kLinesPerTurn this limits how
    // long one batch holds up the event loop.
    if (n % 8 == 7 && turn.elapsed() >= kTurnBudgetMs) break;
  }
  refused_ += rx_.DroppedLines() - droppedBefore;
  draining_ = false;
  // Lines still waiting: the rest in the next turn, and the connection
  // reads nothing more until they are done.
  const bool more = rx_.HasLine();
  tcp_->SetHeld(more);
  if (more) drainTimer_.start();
}

void TConSolvaneComms::ProcessLine(std::string_view line) {
  // Lines are parsed even while offline, and dataSeen_ below is what lets Supervise bring a serial
  // link online.
  if (!configDelivered_) ParseCfg(line);
  if (online_) {
    Forward(line);
    if (line.size() > 4 && (configRequested_ || !configDelivered_)) SendAlive();
    // Until delivery the count keeps rising even though lines arrive, so a configuration that
    // never gets through makes Supervise start over past the limit.
    if (configDelivered_) noReply_ = 0;
  }
  dataSeen_ = true;
}

void TConSolvaneComms::ParseCfg(std::string_view line) {
  const solvane::TFrame f = solvane::ReadFrame(AsBytes(line), solvane::kLinkFrameMax);
  if (f.Check == solvane::TFrameCheck::TooLong) ++refused_;
  if (!f.Good()) return;
  configRequested_ = false;
  const ByteSpan payload = f.Payload();
  const MutableByteSpan block(cfgBlock_);
  // Copies payload doubles into the block, eight bytes apart: keep(0, 8, 73) puts fields 0 to 7 at
  // bytes 73, 81 and so on up to 129.
  auto keep = [&](size_t first, size_t count, size_t at) {
    for (size_t i = 0; i < count; ++i) StoreLE<double>(block, at + 8 * i, solvane::PayloadDouble(payload, first + i));
  };
  size_t index = 4;
  switch (f.Id) {
  case solvane::msgGenCfg:
    // A payload with too few fields is left before anything is stored or marked, so the message
    // still counts as not received.
    if (solvane::PayloadFields(payload) < 3) return;
    keep(2, 1, 1);
    index = 0;
    break;
  case solvane::msgSens1Cfg:
    if (solvane::PayloadFields(payload) < 8) return;
    keep(0, 8, 9);
    index = 1;
    break;
  case solvane::msgSens2Cfg:
    if (solvane::PayloadFields(payload) < 8) return;
    keep(0, 8, 73);
    index = 2;
    break;
  case solvane::msgAddress:
    if (solvane::PayloadFields(payload) < 1) return;
    keep(0, 1, 137);
    index = 3;
    break;
  default:
    return;
  }
  cfgReceived_[index] = true;
  if (!dataRequested_) unrequested_ |= UnrequestedBit(index);
  if (std::all_of(cfgReceived_.begin(), cfgReceived_.end(), [](bool b) { return b; })) configComplete_ = true;
}

// --- To the INS ---

void TConSolvaneComms::SendFrame(std::string frame, int pauseMs) {
  writes_.push_back({std::move(frame), pauseMs});
  // While the timer runs, the pause after the previous frame is not over, and the new frame waits
  // in the queue. From idle, RequestConfig's stop frame goes at 0 ms and its four requests at
  // about 50, 100, 150 and 200 ms.
  if (!writeTimer_.isActive()) PumpWrites();
}

void TConSolvaneComms::PumpWrites() {
  if (writes_.empty()) return;
  TQueued next = std::move(writes_.front());
  writes_.pop_front();
  if (!Transport().Write(next.bytes)) ++unsent_;
  writeTimer_.start(next.pauseMs);
}

void TConSolvaneComms::Request(uint16_t message, int pauseMs) {
  SendFrame(solvane::RequestFrame(message, seq_++), pauseMs);
}

// --- Supervision ---

void TConSolvaneComms::Tick() {
  TConNode::Tick();
  Supervise();
}

void TConSolvaneComms::ConnectTimerTick() {
  // Supervise counts its own calls, so the timer drives it only while the node is not active;
  // running beside Tick it would reach the limits too soon.
  if (!Active()) Supervise();
}

// One step of the link's state. Online, it polls until data has been seen and then asks for the
// configuration; offline, it probes over Ethernet, or polls over serial until a line arrives. The
// counters measure steps, not time.
void TConSolvaneComms::Supervise() {
  if (idle_ > kIdleLimit && online_) {
    GoOffline();
    pingAnswered_ = false;
  }
  if (online_) {
    ++noReply_;
    ++idle_;
    if (noReply_ > kNoReplyLimit) dataSeen_ = dataRequested_ = false;
    if (!dataRequested_) {
      if (dataSeen_) {
        if (disableInit_) configComplete_ = true;
        RequestConfig();
        return;
      }
      Request(solvane::msgPcomms, kPausePoll);
      if (isEthernet_ && pingAnswered_) SendAlive();
    }
    // The probe goes one step ahead of the restart: at the limit reading stops and the probe
    // starts, and one step later Reconnect can use its answer.
    if (noReply_ == kNoReplyLimit && isEthernet_) {
      pingAnswered_ = false;
      tcp_->SetReading(false);
      Probe(false);
    }
    if (noReply_ > kNoReplyLimit) {
      unrequested_ = 0;
      if (disableInit_) configComplete_ = true;
      if (dataSeen_) RequestConfig();
      if (isEthernet_) Reconnect();
      noReply_ = 0;
    }
    return;
  }
  dataRequested_ = false;
  if (isEthernet_) {
    Probe(true);
  } else if (dataSeen_) {
    online_ = true;
    SendAlive();
  } else {
    Request(solvane::msgPcomms, kPausePoll);
  }
}

void TConSolvaneComms::GoOffline() {
  online_ = false;
  if (isEthernet_) Connect(false);
}

void TConSolvaneComms::RequestConfig() {
  if (suspended_) return;
  const double stop = -1.0;
  SendFrame(solvane::BuildFrame(solvane::cmdStop, seq_++, std::span<const double>(&stop, 1)), kPauseCfg);
  SendFlag(solvane::cmdStop);
  if (configComplete_) {
    SendFlag(solvane::msgGenCfg);
    // This is what opens DataTimerTick and ends the repeated calls from Supervise.
    dataRequested_ = true;
    return;
  }
  for (size_t i = 0; i < std::size(kCfgMessages); ++i) {
    // Asks only for what is still missing, so a repeated call after two of the four messages
    // requests the other two.
    if (cfgReceived_[i] || (unrequested_ & UnrequestedBit(i))) continue;
    Request(kCfgMessages[i], kPauseCfg);
    configRequested_ = true;
  }
}

void TConSolvaneComms::DataTimerTick() {
  if (!online_ || !configDelivered_ || !dataRequested_ || !dataSeen_ || suspended_) return;
  toggle_ = !toggle_;
  // In service mode the ticks alternate between msgImuData and msgNavSoln; otherwise each one asks
  // for msgNavSoln.
  Request(CurrentGlobals->ServiceMode() && toggle_ ? solvane::msgImuData : solvane::msgNavSoln, kPausePoll);
  SendFlag(solvane::msgFullData);
}

// --- Ethernet ---

void TConSolvaneComms::Probe(bool offline) {
  // One probe at a time; a call during a running probe is dropped, along with its offline
  // argument.
  if (probing_) return;
  probing_ = true;
  platform::ActiveReachability().Probe(insAddress_, insPort_, kProbeTimeoutMs, this, [this, offline](int ms) {
    probing_ = false;
    pingAnswered_ = ms >= 0;
    // The link may have come online while the probe ran, so online_ is tested again here. For a
    // link still offline, a reachable INS is enough to count the configuration as complete and
    // report alive.
    if (!pingAnswered_ || !offline || online_) return;
    configComplete_ = true;
    SendAlive();
  });
}

void TConSolvaneComms::Connect(bool on) {
  if (!on) {
    tcp_->Disconnect();
    return;
  }
  // Relies on the last probe's result. Without an answer the connection is dropped and only a
  // probe is started; connecting is left to a later call. An existing connection just has its
  // reading resumed, which Supervise stops at the no-reply limit.
  if (pingAnswered_) {
    if (!tcp_->Connected())
      tcp_->Connect(insAddress_, insPort_, kConnectTimeoutMs);
    else
      tcp_->SetReading(true);
    return;
  }
  if (tcp_->Connected()) tcp_->Disconnect();
  Probe(false);
}

void TConSolvaneComms::Reconnect() {
  // A connection over which nothing came for the whole limit may be dead on
  // the INS's side: it is made anew once the INS answers the probe.
  tcp_->Disconnect();
  Connect(true);
}

// ---------------------------------------------------------------------------

TConNode *NewInsLink(TConQelGroup &group) { return new TConSolvaneComms(&group); }
