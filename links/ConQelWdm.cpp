/*
 * Drives the PCI or ISA card through device control calls, with semaphores that the driver
 * signals. TDrvThread only waits on them and posts event numbers; the reading, learning and
 * delivering happen later in DriverEvent on the link's own thread, so the shared tables need no
 * lock. Received messages fill the channel and alias maps that WriteByChannel uses to route
 * commands. LAN writes pass through a queue paced by the transmitter semaphore, and hand
 * controller requests follow each reading or time-out. Switching off first sends reboots to the
 * heads heard on the LAN, spaced by a timer, and closes the driver afterwards.
 */
#include "links/ConQelWdm.h"

#include "core/base/SysDefs.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/GenericData.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"

#include <QString>
#include <algorithm>
#include <cstdio>

namespace {

// Driver I/O control codes.
enum : uint32_t {
  kIoConfigure = 0x222000,
  kIoLanRead = 0x222004,
  kIoLanWrite = 0x222008,
  kIoLanStatus = 0x22200C,
  kIoYerkRead = 0x222010,
  kIoYerkWrite = 0x222014,
  kIoYerkStatus = 0x222018,
  kIoAux1Read = 0x22201C,
  kIoAux1Write = 0x222020,
  kIoAux1Status = 0x222024,
  kIoAux1Len = 0x222028,
  kIoAdcRead = 0x222034,
  kIoSdlcRead = 0x222038,
  kIoAux2Read = 0x222044,
  kIoAux2Write = 0x222048,
  kIoAux2Status = 0x22204C,
  kIoAux2Len = 0x222050,
  kIoLanRev = 0x22205C,
  kIoVersion = 0x222400,
};

// The semaphores in the order of the configuration buffer, with their
// offset there and the event number the driver thread passes on (0: none).
enum TSem : size_t {
  // These values index both kSems and handles_, so a new semaphore needs its row at the same place
  // in the table below.
  semLanRx,
  semLanTx,
  semLanStatus,
  semYerkRx,
  semYerkStatus,
  semAux1Rx,
  semAux1Status,
  semAux1Activity,
  semAux2Rx,
  semAux2Status,
  semAux2Activity,
  semSdlcRx,
  semSdlcTx,
  semSpare,
  semCount
};
// The two transmit semaphores have event 0 and are left out of kWaitOrder: the thread must not use
// up the counts that PumpLan takes from semLanTx.
struct TSemInfo {
  size_t offset;
  uint32_t event;
  uint32_t initial;
};
constexpr TSemInfo kSems[semCount] = {
    {4, 11, 0}, {8, 0, 0},   {12, 4, 0}, {20, 8, 0}, {24, 1, 0},  {36, 9, 0}, {40, 2, 0},
    {44, 6, 0}, {52, 10, 0}, {56, 3, 0}, {60, 7, 0}, {68, 12, 0}, {72, 0, 1}, {76, 5, 0},
};
// The driver thread's wait order after the stop event: status and activity
// first, the five receive semaphores last.
constexpr TSem kWaitOrder[] = {semYerkStatus,   semAux1Status, semAux2Status, semLanStatus, semSpare, semAux1Activity,
                               semAux2Activity, semYerkRx,     semAux1Rx,     semAux2Rx,    semLanRx, semSdlcRx};
// Must match the number of receive semaphores at the end of kWaitOrder, because Execute rotates
// exactly that many.
constexpr size_t kReceiveEntries = 5;
constexpr uint32_t kSemMaximum = 1000;

constexpr uint16_t kMinDriverVersion = 2;
constexpr TNodes kWdmHandController = 253;
constexpr TNodes kWdmAdcNode = 251;
constexpr TNodes kSdlcNode = 232;
constexpr TNodes kLastSweepNode = 240;
constexpr size_t kYerkBodyLen = 24;
constexpr size_t kWdmYerkOutLen = 22;
constexpr size_t kSdlcBufferLen = 1024;
constexpr uint16_t kSdlcGenericKind = 4;
constexpr uint8_t kBadCrc = 7;

// Card rate codes 0..10 in bit/s; 0 for a code without a rate.
uint32_t RateOfCode(uint8_t code) {
  static constexpr uint32_t rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 256000, 1000000, 2000000};
  return code < std::size(rates) ? rates[code] : 0;
}

const char *AuxStatusText(uint8_t code) {
  static const char *const texts[] = {"ErNone",  "ErFrame",   "ErParity", "ErOverrun",
                                      "ErBreak", "ErLostMsg", "ErTmo",    "BadCRC"};
  return code < std::size(texts) ? texts[code] : "";
}

// Monotonic, so a change of the system's date or time neither expires nor prolongs a LAN deadline.
int64_t NowMs() { return platform::ActiveClock().MonotonicNs() / 1000000; }

// Takes the smaller of the length word and the real size, since messages from the reboot sweep do
// not pass the length check in Write.
std::vector<uint8_t> MsgBytes(const TConMsg &msg) {
  return std::vector<uint8_t>(msg.Data(), msg.Data() + std::min<size_t>(msg.Len(), msg.Size()));
}

} // namespace

// --- The driver thread ---

TDrvThread::TDrvThread(platform::DriverSemaphores &sems, std::vector<Entry> entries, std::function<void(uint32_t)> post)
    : sems_(sems), entries_(std::move(entries)), post_(std::move(post)) {
  // Has to precede the thread's start: a stop signal left from an earlier run would end the new
  // thread at its first wait.
  sems_.ClearStop();
  thread_ = std::thread([this] { Execute(); });
}

// A std::thread destroyed while still joinable ends the program, so the join is made sure of here.
TDrvThread::~TDrvThread() { Stop(); }

// May be called twice, as CloseDriver and then the destructor do; the second call finds nothing to
// join. It blocks until Execute returns, so it must not be called from the driver thread itself.
void TDrvThread::Stop() {
  sems_.SignalStop();
  if (thread_.joinable()) thread_.join();
}

void TDrvThread::Execute() {
  std::vector<platform::DriverHandle> order(entries_.size());
  // Before each wait the first receive entry moves to the end of its group: YerkRx, Aux1Rx,
  // Aux2Rx, LanRx, SdlcRx becomes Aux1Rx, Aux2Rx, LanRx, SdlcRx, YerkRx. A busy channel thus does
  // not keep its place ahead of the others.
  for (;;) {
    // The receive entries take turns at the front of their group.
    if (entries_.size() >= kReceiveEntries)
      std::rotate(entries_.end() - kReceiveEntries, entries_.end() - kReceiveEntries + 1, entries_.end());
    // Rebuilt after each rotation, because WaitAny answers with an index that must mean the same
    // entry in both lists.
    for (size_t i = 0; i < entries_.size(); ++i) order[i] = entries_[i].handle;
    const int got = sems_.WaitAny(order);
    // A negative answer ends the thread; Stop relies on this.
    if (got < 0) return;
    post_(entries_[size_t(got)].event);
  }
}

// --- The link ---

TConQelWdm::TConQelWdm(bool isPci, QObject *owner) : TConQelCard(owner, true), isPci_(isPci) {
  // Both hand controller messages are built once with a 24-byte body and used again for each
  // event, which only renews the stamp and, for data, the body.
  auto yerkMsg = [](TConMsg &m, uint8_t type) {
    m = TConMsg(kMsgHdrLen + kYerkBodyLen);
    m.SetSrc(kWdmHandController);
    m.SetDest(nodes::Link);
    ::InitMsgType(kWdmHandController, m, type);
  };
  yerkMsg(yerkData_, mtYerkData);
  yerkMsg(yerkTimeout_, mtTimeout);

  // Two length words come before the request body, which therefore starts at offset 4;
  // WriteByChannel and YerkWrite count on the same offset.
  StoreLE<uint16_t>(MutableByteSpan(yerkOut_), 0, uint16_t(kWdmYerkOutLen));
  StoreLE<uint16_t>(MutableByteSpan(yerkOut_), 2, uint16_t(kYerkBodyLen));
  const uint8_t defaults[] = {0x00, 0x03, 15, 0xFF, 0x0F, 1, 1, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 1, 0, 1, 0};
  std::copy(std::begin(defaults), std::end(defaults), yerkOut_.begin() + 4);

  lanTimer_ = new QTimer(this);
  lanTimer_->setObjectName("LanTxTimer");
  lanTimer_->setInterval(10);
  // Repeats PumpLan while messages wait for the transmitter; PumpLan itself starts and stops the
  // timer.
  connect(lanTimer_, &QTimer::timeout, this, [this] { PumpLan(); });
  sweepTimer_ = new QTimer(this);
  sweepTimer_->setObjectName("RebootSweepTimer");
  sweepTimer_->setInterval(kRebootSpacingMs);
  connect(sweepTimer_, &QTimer::timeout, this, [this] { SweepNext(); });
}

TConQelWdm::~TConQelWdm() {
  BeginDestroy();
  TConQelWdm::SetActive(false);
  // SetActive(false) may have left reboots to the timer, which will not fire for a destroyed link.
  // The rest is sent here without spacing and the driver closed.
  FinishSweep();
}

std::string TConQelWdm::DeviceName() const { return isPci_ ? "\\\\.\\QelV4PciDevice0" : "\\\\.\\QelV4IsaDevice0"; }

// --- Activation ---

void TConQelWdm::SetActive(bool value) {
  if (value) {
    if (Active() || !Connection()) return;
    // Finish a closing sweep before opening again.
    FinishSweep();
    // Without the card's driver on this system there is nothing to set up
    // and nothing to tell the user.
    if (!platform::ActiveCardDrivers().Installed()) return;
    if (!ReadSettings() || !LanEnabled()) return;
    if (!OpenDriver()) return;
    SetEnabled(true);
    TConNode::SetActive(true);
    if (!Active()) return;
    SetLanStatus(1);
    // Sends the first hand controller request; later ones follow from YerkRxReady and
    // YerkStatusEvent.
    YerkWrite();
    return;
  }
  if (!Active()) return;
  // The heads heard on the LAN are rebooted one by one, then the driver
  // closes; the link leaves its exchange at once.
  for (int n = 1; n <= int(kLastSweepNode); ++n) {
    // Marked by the address a message really came from, so a head behind another LAN address is
    // not listed under its own node byte.
    if (!lanSeen_[size_t(n)]) continue;
    TConMsg reboot;
    MakeRebootMsg(reboot);
    reboot.SetDest(TNodes(n));
    reboot.SetNode(TNodes(n));
    sweep_.push_back(reboot);
  }
  // The device stays open for the sweep, while DriverEvent ignores events from here on because the
  // link is no longer active.
  TConNode::SetActive(false);
  SetEnabled(false);
  if (sweep_.empty()) {
    CloseDriver();
    return;
  }
  // The first reboot goes now and one more on each tick; the driver closes on the tick after the
  // last. With three heads the sends fall at 0, 1 and 2 intervals and the close at 3, which leaves
  // the last message time to go out.
  SweepNext();
  sweepTimer_->start();
}

void TConQelWdm::SweepNext() {
  if (sweep_.empty()) {
    sweepTimer_->stop();
    CloseDriver();
    return;
  }
  const TConMsg reboot = sweep_.front();
  sweep_.pop_front();
  // Goes past Write, whose IsMaster check is meant for a link still in its exchange.
  WriteByChannel(reboot);
  char text[48];
  std::snprintf(text, sizeof text, "QEL Send Reboot, Node = %2d", reboot.Dest());
  DebugLog(text);
}

void TConQelWdm::FinishSweep() {
  // An empty list with a running timer means the last reboot is out but the driver is still open,
  // so that case must go on to CloseDriver.
  if (sweep_.empty() && !sweepTimer_->isActive()) return;
  sweepTimer_->stop();
  while (!sweep_.empty()) SweepNext();
  CloseDriver();
}

// The steps build on each other: the version decides whether the driver can be used, the
// semaphores must exist before their handles go into the configuration, and the thread starts
// last. Each failure after the device is open ends in CloseDriver, so no half-open state remains.
bool TConQelWdm::OpenDriver() {
  alias_.fill(0);
  lanSeen_.fill(0);
  platform::CardDrivers &drivers = platform::ActiveCardDrivers();
  if (!device_) device_ = drivers.OpenDevice(DeviceName());
  if (!device_) return false;

  std::vector<uint8_t> out(4);
  size_t got = 0;
  const bool versionOk = device_->Control(kIoVersion, {}, out, got) && got >= 4;
  // One word carries both versions: 0x00050002 means driver 2 in the low half and FPGA 5 in the
  // high half.
  const uint32_t v = versionOk ? GetLE<uint32_t>(ByteSpan(out), 0) : 0;
  driverVersion_ = uint16_t(v & 0xFFFF);
  fpgaVersion_ = uint16_t(v >> 16);
  if (!versionOk || driverVersion_ < kMinDriverVersion) {
    platform::ShowMessage(QString::fromStdString("Driver " + DeviceName() +
                                                 " has incorrect Version, must be Version [" +
                                                 std::to_string(kMinDriverVersion) + "] or Higher"));
    CloseDriver();
    return false;
  }

  sems_.CloseAll();
  for (size_t i = 0; i < semCount; ++i) handles_[i] = sems_.Create(kSems[i].initial, kSemMaximum);
  ResetStatus();
  SetChannel(kWdmHandController, chYerk);
  SetChannel(kWdmAdcNode, chAdc);

  std::vector<uint8_t> none;
  if (!device_->Control(kIoConfigure, ConfigBuffer(), none, got)) {
    CloseDriver();
    return false;
  }
  std::vector<uint8_t> rev(4);
  // A failed revision read is no reason to stop; the revision is then 0.
  lanRev_ = device_->Control(kIoLanRev, {}, rev, got) && got >= 1 ? rev[0] : 0;
  std::vector<TDrvThread::Entry> entries;
  for (TSem s : kWaitOrder) entries.push_back({handles_[s], kSems[s].event});
  // The callback runs on the driver thread, so it only posts the number; WndProc takes it up on
  // the link's thread.
  QPointer<TConQelWdm> self(this);
  thread_ = std::make_unique<TDrvThread>(sems_, std::move(entries), [self](uint32_t event) {
    // Queued to the main thread in the order taken; dropped with the link.
    if (self) self->PostNodeMessage(kEventMessage, event);
  });
  return true;
}

// The thread ends first because it waits on the semaphores, and the device goes before the
// semaphores whose handles it was given. Also works after a partly failed opening, since each step
// accepts that there is nothing to close.
void TConQelWdm::CloseDriver() {
  if (thread_) {
    thread_->Stop();
    thread_.reset();
    DebugLog("ConQelWdm.TDrvThread Finished");
  }
  device_.reset();
  sems_.CloseAll();
  handles_.fill(0);
  lanQueue_.clear();
  lanTimer_->stop();
}

std::vector<uint8_t> TConQelWdm::ConfigBuffer() const {
  std::vector<uint8_t> b(isPci_ ? kPciConfigLen : kIsaConfigLen, 0);
  MutableByteSpan w(b);
  const ByteSpan rec = UserCfg().Body();
  // Selects one of two parameter sets two bytes apart: code 34 in the calls below reads byte 34
  // or, for the second set, byte 36.
  const size_t set = rec[52] ? 1 : 0;
  auto rate = [&](size_t recordByte) -> uint32_t {
    const uint8_t code = rec[recordByte + 2 * set];
    // The PCI driver gets the rate in bit/s and the ISA driver the bare code: code 4 becomes 19200
    // for one and stays 4 for the other.
    return isPci_ ? RateOfCode(code) : code;
  };
  // Writes consecutive four-byte slots, so the order of each list below is part of the driver's
  // layout.
  auto handles = [&](size_t from, std::initializer_list<TSem> sems) {
    for (TSem s : sems) {
      StoreLE<uint32_t>(w, from, handles_[s]);
      from += 4;
    }
  };
  b[0] = 255;
  b[1] = rec[12 + 2 * set];
  b[2] = rec[20];
  handles(4, {semLanRx, semLanTx, semLanStatus});
  StoreLE<uint32_t>(w, 16, rate(34));
  handles(20, {semYerkRx, semYerkStatus});
  StoreLE<uint32_t>(w, 32, rate(22));
  handles(36, {semAux1Rx, semAux1Status, semAux1Activity});
  // The ISA layout ends with the Aux1 handles; the offsets below lie in the longer PCI buffer
  // only.
  if (!isPci_) return b;
  StoreLE<uint32_t>(w, 48, rate(56));
  handles(52, {semAux2Rx, semAux2Status, semAux2Activity});
  // From here on UseCfg decides between the stored user record and the link's own fields.
  StoreLE<uint32_t>(w, 64, UseCfg ? GetLE<uint32_t>(rec, 74) : SdlcBaud);
  handles(68, {semSdlcRx, semSdlcTx, semSpare});
  const bool en[] = {EnLan, EnYerk, EnAux1, EnAux2, EnSdlc};
  for (size_t i = 0; i < 5; ++i) b[80 + i] = en[i] ? 1 : 0;
  const uint8_t regs[] = {PRMR1, PRMR2, PTMR1, PTMR2, PTMR3};
  for (size_t i = 0; i < 5; ++i) b[85 + i] = UseCfg ? rec[68 + i] : regs[i];
  b[90] = UseCfg ? rec[46] : APCR;
  b[91] = UseCfg ? rec[47] : (EnAutoBaud ? 1 : 0);
  return b;
}

bool TConQelWdm::Control(uint32_t code, const std::vector<uint8_t> &in, std::vector<uint8_t> &out, size_t &returned,
                         const char *failure) {
  returned = 0;
  if (device_ && device_->Control(code, in, out, returned)) {
    // Callers use this count as a copy length, so it is kept within the buffer they passed. After
    // a failure it is 0 or must be ignored, as the answer is false.
    returned = std::min(returned, out.size());
    return true;
  }
  DebugLog(std::string(failure) + " DeviceIoControl failed");
  return false;
}

// --- Writing ---

void TConQelWdm::Write(const TConMsg &msg) {
  if (!IsMaster() || !device_) return;
  const size_t len = msg.Len();
  if (len < kMinCardMsg || len > kMaxCardMsg || len > msg.Size()) {
    CountBadMessage();
    return;
  }
  WriteByChannel(msg);
}

void TConQelWdm::WriteByChannel(const TConMsg &msg) {
  const TNodes d = msg.Dest();
  const uint8_t ch = Channel(d);
  // The channel is set for the length of one nested call and then put back to unknown, so a node
  // is tried without being taken as found. An ordinary node is tried on Aux1, a broadcast on LAN
  // first and then on Aux1.
  if (ch == chUnknown) {
    DebugLog("TQelPciCard.Write Unknown ComDev on node " + std::to_string(d));
    if (d == nodes::All) {
      SetChannel(d, chLan);
      WriteByChannel(msg);
    }
    SetChannel(d, chAux1);
    WriteByChannel(msg);
    SetChannel(d, chUnknown);
    return;
  }
  const TConMsg *out = &msg;
  TConMsg changed;
  // If head 7 was heard from LAN address 20, alias_[7] is 20: the message goes to 20 while its
  // node byte stays 7. The change is made on a copy, because the caller's message also goes to
  // TConNode::Write below.
  if (ch == chLan && alias_[msg.Node()] != 0) {
    changed = msg;
    changed.SetDest(alias_[msg.Node()]);
    out = &changed;
  }
  switch (ch) {
  case chLan:
    WriteToLan(*out);
    break;
  case chAux1:
    WriteToAux(1, *out);
    break;
  case chAux2:
    WriteToAux(2, *out);
    break;
  case chYerk:
    // Nothing is sent here. The body, at most 22 bytes, is stored and goes out with the next
    // YerkWrite, so a newer request replaces one not yet sent.
    if (out->Type() == mtYerkReq) {
      const ByteSpan body = out->Body();
      std::copy_n(body.begin(), std::min(body.size(), kWdmYerkOutLen), yerkOut_.begin() + 4);
    }
    break;
  default:
    break;
  }
  TConNode::Write(msg);
}

void TConQelWdm::WriteToLan(const TConMsg &msg) {
  if (!device_ || !EnLan) return;
  // The bytes are copied and the deadline counts from now, so time spent behind other messages
  // counts too.
  lanQueue_.push_back({MsgBytes(msg), NowMs() + kLanTxWaitMs});
  PumpLan();
}

// LAN writes go out as the card's transmitter becomes ready; one that finds
// it busy for a whole second is dropped. The main thread never waits.
void TConQelWdm::PumpLan() {
  while (!lanQueue_.empty()) {
    if (!device_) {
      lanQueue_.clear();
      break;
    }
    // Each acquired count allows one write. The semaphore is created with 0, so nothing goes out
    // until the transmitter has been signalled ready.
    if (!sems_.TryAcquire(handles_[semLanTx])) {
      // Before the deadline the loop stops and leaves the rest to the timer. After it, the message
      // is dropped and the next one is tried against its own deadline.
      if (NowMs() <= lanQueue_.front().deadlineMs) break;
      DebugLog("WriteToLan: transmitter busy, message dropped");
      lanQueue_.pop_front();
      continue;
    }
    std::vector<uint8_t> none;
    size_t got = 0;
    Control(kIoLanWrite, lanQueue_.front().bytes, none, got, "ERROR: WriteToLan.");
    // Removed even when the control call failed: that is logged, and the message is not tried
    // again.
    lanQueue_.pop_front();
  }
  if (lanQueue_.empty())
    lanTimer_->stop();
  else if (!lanTimer_->isActive())
    lanTimer_->start();
}

void TConQelWdm::WriteToAux(int aux, const TConMsg &msg) {
  if (!device_ || !(aux == 1 ? EnAux1 : EnAux2)) return;
  std::vector<uint8_t> none;
  size_t got = 0;
  Control(aux == 1 ? kIoAux1Write : kIoAux2Write, MsgBytes(msg), none, got, "ERROR: WriteToAux.");
}

void TConQelWdm::YerkWrite() {
  if (!device_ || !EnYerk) return;
  // Covers the body from offset 4 on, without the two length words, and is renewed for each send
  // because WriteByChannel may have changed the body.
  SetYerkChecksum(MutableByteSpan(yerkOut_).subspan(4));
  std::vector<uint8_t> none;
  size_t got = 0;
  Control(kIoYerkWrite, std::vector<uint8_t>(yerkOut_.begin(), yerkOut_.end()), none, got, "ERROR: YerkWrite.");
}

bool TConQelWdm::ReadAdc(uint32_t &value) {
  // Byte 50 of the user record switches the reading on. Whenever the answer is false, value is
  // left as it was.
  if (!Active() || UserCfg().Body()[50] == 0) return false;
  std::vector<uint8_t> out(4);
  size_t got = 0;
  if (!Control(kIoAdcRead, {}, out, got, "ERROR: ReadAdc") || got < 4) return false;
  value = GetLE<uint32_t>(ByteSpan(out), 0);
  return true;
}

// --- Driver events ---

void TConQelWdm::WndProc(TNodeMessage &message) {
  if (message.Msg == kEventMessage) {
    DriverEvent(uint32_t(message.WParam));
    return;
  }
  TConNode::WndProc(message);
}

void TConQelWdm::DriverEvent(uint32_t event) {
  // Events posted before the driver closed can still arrive afterwards and must not touch the
  // released device.
  if (!Active() || !device_) return;
  // The numbers are the event column of kSems; event 5 has no handler and falls to the default.
  switch (event) {
  case 1:
    YerkStatusEvent();
    break;
  case 2:
    AuxStatus(1);
    break;
  case 3:
    AuxStatus(2);
    break;
  case 4:
    LanStatusEvent();
    break;
  case 6:
    AuxActivity(1);
    break;
  case 7:
    AuxActivity(2);
    break;
  case 8:
    YerkRxReady();
    break;
  case 9:
    AuxRxReady(1);
    break;
  case 10:
    AuxRxReady(2);
    break;
  case 11:
    LanRxReady();
    break;
  case 12:
    SdlcMsgReady();
    break;
  default:
    break;
  }
}

void TConQelWdm::Deliver(const TConMsg &msg, bool firstOnly) {
  if (!IsMaster()) return;
  if (TBasicConExchange *x = Connection()) x->Send(this, msg.Src(), msg, firstOnly);
}

void TConQelWdm::YerkStatusEvent() {
  std::vector<uint8_t> out(1);
  size_t got = 0;
  if (!Control(kIoYerkStatus, {}, out, got, "ERROR: TLanStatusWatch.")) return;
  // Only the first time-out after a reading is delivered: the channel then becomes unknown, so
  // repeated ones pass by silently until YerkRxReady sets it again. The request is still sent each
  // time, which lets a returning controller answer.
  if (Channel(kWdmHandController) == chYerk) {
    yerkTimeout_.SetStamp(CurrentTime());
    SetYerkStatus(1);
    Deliver(yerkTimeout_, true);
  }
  SetChannel(kWdmHandController, chUnknown);
  YerkWrite();
}

void TConQelWdm::AuxStatus(int aux) {
  std::vector<uint8_t> out(1);
  size_t got = 0;
  if (!Control(aux == 1 ? kIoAux1Status : kIoAux2Status, {}, out, got, "ERROR: TLanStatusWatch.")) return;
  auxStatus_[size_t(aux - 1)] = out[0];
  DebugLog(std::string("Read Aux Status ") + AuxStatusText(out[0]));
  auto &event = aux == 1 ? OnAux1Status : OnAux2Status;
  if (event) event(this);
}

void TConQelWdm::LanStatusEvent() {
  std::vector<uint8_t> out(2);
  size_t got = 0;
  if (!Control(kIoLanStatus, {}, out, got, "ERROR: TLanStatusWatch.")) return;
  if (out[0] == 9) lanInfo_ = out[1];
  SetLanStatus(out[0]);
  if (LanStatus() == kLanReset) ForgetLanNodes();
}

void TConQelWdm::AuxActivity(int aux) {
  // The activity event names no node, so it is credited to the node last heard on this port.
  const TNodes nd = lastAuxNode_[size_t(aux - 1)];
  auto &event = aux == 1 ? OnAux1Activity : OnAux2Activity;
  if (event) event(this, nd);
  TouchMaster(this, nd);
}

void TConQelWdm::YerkRxReady() {
  std::vector<uint8_t> out(kYerkBodyLen);
  size_t got = 0;
  if (!Control(kIoYerkRead, {}, out, got, "ERROR: YerkRxReady")) return;
  // Cleared first, so that a short reading leaves no bytes of the one before.
  std::fill(yerkData_.Data() + kMsgHdrLen, yerkData_.Data() + yerkData_.Size(), 0);
  std::copy_n(out.begin(), got, yerkData_.Data() + kMsgHdrLen);
  SetChannel(kWdmHandController, chYerk);
  yerkData_.SetStamp(CurrentTime());
  SetYerkStatus(2);
  if (OnYerkData) OnYerkData(this, yerkData_);
  Deliver(yerkData_, true);
  YerkWrite();
}

uint32_t TConQelWdm::GetAuxLen(int aux) {
  std::vector<uint8_t> out(4);
  size_t got = 0;
  if (!Control(aux == 1 ? kIoAux1Len : kIoAux2Len, {}, out, got, "ERROR: GetAuxLen") || got < 4) return 0;
  return GetLE<uint32_t>(ByteSpan(out), 0);
}

void TConQelWdm::AuxRxReady(int aux) {
  const uint32_t len = GetAuxLen(aux);
  if (len == 0) return;
  // One node message: a whole header, and a length word that the bytes
  // hold; a longer announcement is not read into memory.
  if (len < kMsgHdrLen || len > 0xFFFF) {
    CountBadMessage();
    return;
  }
  std::vector<uint8_t> buf(len);
  size_t got = 0;
  if (!Control(aux == 1 ? kIoAux1Read : kIoAux2Read, {}, buf, got, "ERROR: AuxRxReady")) return;
  // The message's own length word counts, not the announced length. With 60 bytes read, a word of
  // 40 takes the first 40, while a word of 70 is refused.
  const size_t n = GetLE<uint16_t>(ByteSpan(buf), 0);
  if (n < kMsgHdrLen || n > got) {
    CountBadMessage();
    return;
  }
  TConMsg msg;
  TConMsg::FromBytes(ByteSpan(buf).first(n), msg);
  // Refused nodes must not reach the channel map or lastAuxNode_.
  if (!AcceptNodes(msg.Src(), msg.Node())) return;
  if (msg.Src() == kWdmHandController) {
    if (msg.Type() == mtYerkData) {
      std::fill(yerkData_.Data() + kMsgHdrLen, yerkData_.Data() + yerkData_.Size(), 0);
      // The reading goes into the same message the direct port uses; a longer body is cut at 24
      // bytes and a shorter one leaves zeros behind it.
      std::copy_n(msg.Data() + kMsgHdrLen, std::min(kYerkBodyLen, n - kMsgHdrLen), yerkData_.Data() + kMsgHdrLen);
      SetYerkStatus(2);
      if (OnYerkData) OnYerkData(this, yerkData_);
    } else if (msg.Type() == mtTimeout) {
      // The controller answers on its own port: this one is stale.
      if (Channel(kWdmHandController) == chYerk) return;
      SetYerkStatus(1);
      SetChannel(kWdmHandController, chUnknown);
    }
  }
  // Must run before SetChannel below replaces the entry it tests: a node known on the LAN is now
  // speaking on Aux, so the LAN nodes are to be learnt afresh.
  if (Channel(msg.Src()) == chLan) ForgetLanNodes();
  SetChannel(msg.Src(), aux == 1 ? chAux1 : chAux2);
  lastAuxNode_[size_t(aux - 1)] = msg.Src();
  msg.SetStamp(CurrentTime());
  auto &event = aux == 1 ? OnAux1Data : OnAux2Data;
  if (event) event(this, msg);
  Deliver(msg, false);
}

void TConQelWdm::LanRxReady() {
  std::vector<uint8_t> buf(kLanBufferLen);
  size_t got = 0;
  if (!Control(kIoLanRead, {}, buf, got, "ERROR: LanRxReady")) return;
  const size_t n = GetLE<uint16_t>(ByteSpan(buf), 0);
  if (n < kMsgHdrLen || n > got) {
    CountBadMessage();
    return;
  }
  TConMsg msg;
  TConMsg::FromBytes(ByteSpan(buf).first(n), msg);
  const TNodes src = msg.Src();
  if (!AcceptNodes(src, msg.Node())) return;
  SetChannel(src, chLan);
  // Remembers the sending address itself for the reboot sweep, before the source is replaced
  // below.
  lanSeen_[src] = 1;
  if (msg.Node() != src) {
    // A head behind another LAN address: known by its node byte.
    alias_[msg.Node()] = src;
    // A message from address 20 with node byte 7 leaves here with source 7, so the exchange sees
    // the head and not the address in front of it. The alias has to be stored first, for
    // WriteByChannel to find the way back.
    msg.SetSrc(msg.Node());
    SetChannel(msg.Node(), chLan);
  }
  msg.SetStamp(CurrentTime());
  SetLanStatus(1);
  if (OnLanData) OnLanData(this, msg);
  Deliver(msg, false);
}

void TConQelWdm::SdlcMsgReady() {
  sdlcStatus_ = 0;
  std::vector<uint8_t> buf(kSdlcBufferLen);
  size_t got = 0;
  if (!Control(kIoSdlcRead, {}, buf, got, "ERROR: TConQelWdm.SdlcMsgReady")) return;
  DebugLog("Sdlc Read N=" + std::to_string(got));
  // Two of the bytes are the check value, so three or fewer are ignored; without an OnSdlcData
  // handler nothing is checked either.
  if (got <= 3 || !OnSdlcData) return;
  crc_.Reset();
  // The check value is the last two bytes, high byte first: of 10 bytes, 0..7 are summed and
  // compared with 8..9.
  crc_.Update(buf.data(), got - 2);
  const uint16_t sent = GetBE<uint16_t>(ByteSpan(buf), got - 2);
  if (crc_.Value() != sent) {
    sdlcStatus_ = kBadCrc;
    if (OnSdlcStatus) OnSdlcStatus(this);
    return;
  }
  TConMsg msg;
  // The whole block, check bytes included, goes to the handler alone; it is not sent through the
  // exchange.
  MakeGenericDataMsg(msg, kSdlcNode, nodes::Link, kSdlcNode, kSdlcGenericKind, ByteSpan(buf).first(got), ::Now());
  OnSdlcData(this, msg);
}
