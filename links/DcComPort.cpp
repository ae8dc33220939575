/*
 * Runs one numbered serial line over QSerialPort and turns its signals into event callbacks.
 * Received bytes gather in inQueue_, from where DispatchEvents offers them to OnRxChar or
 * OnRxFlag, or EventCharHandling cuts them into lines for OnRxMsg. Settings are kept in fields and
 * reach the device through ApplySettings after a successful open, so a changed setting takes hold
 * by reopening. wantedOpen_ says that the owner wants the line and lost_ that its device is
 * missing; while both hold, reopenTimer_ looks for the device. TComPortMap ties the number to the
 * first device it opened.
 */
#include "links/DcComPort.h"

#include "core/settings/RegistryCtrl.h"
#include "core/widgets/RadioGroup.h"
#include "links/ComDiag.h"
#include "links/ComPortMap.h"
#include "links/CommFrm.h"
#include "platform/Prompt.h"
#include "platform/SerialDevices.h"
#include "platform/Trace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>
#include <cstdio>

namespace {
// Indexed by TBaudRate, in step with kRateTexts. The last entry, USER, has no rate of its own;
// ApplySettings takes baudRateUser_ for it.
constexpr uint32_t kRates[] = {110,   300,   600,   1200,   2400,   4800,    9600,    14400, 19200,
                               38400, 56000, 57600, 115200, 256000, 1000000, 2000000, 0};
const char *const kRateTexts[] = {"110",   "300",   "600",   "1200",   "2400",   "4800",    "9600",    "14400", "19200",
                                  "38400", "56000", "57600", "115200", "256000", "1000000", "2000000", "USER"};
const char *const kParityTexts[] = {"None", "Odd", "Even", "Mark", "Space"};
const char *const kStopTexts[] = {"1", "1.5", "2"};
// A line that never ends is not collected beyond this.
constexpr size_t kMaxLineBuf = 65536;
constexpr int kReopenPollMs = 1000;
} // namespace

uint32_t BaudRateValue(TBaudRate br) { return br <= brUser ? kRates[br] : 0; }
const char *BaudRateText(TBaudRate br) { return br <= brUser ? kRateTexts[br] : "?"; }

TDcComPort::TDcComPort(QObject *owner) : TComponent(owner) {
  evTimer_.setSingleShot(true);
  // The timer is single-shot and armed again only after DoOnTmo, so time spent in a handler does
  // not count. A handler that closed the port leaves the timer stopped, because ArmEventTimer
  // checks for that.
  connect(&evTimer_, &QTimer::timeout, this, [this] {
    DoOnTmo();
    ArmEventTimer();
  });
  reopenTimer_.setInterval(kReopenPollMs);
  connect(&reopenTimer_, &QTimer::timeout, this, [this] { CheckDevice(); });
  connect(&serial_, &QSerialPort::readyRead, this, [this] { ReadyRead(); });
  connect(&serial_, &QSerialPort::bytesWritten, this, [this] { BytesWritten(); });
  connect(&serial_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) { SerialError(e); });
}

TDcComPort::~TDcComPort() {
  BeginDestroy();
  // The owner may be half destroyed already: no events from here on.
  OnRxChar = OnRxFlag = nullptr;
  OnTxEmpty = OnBreak = OnRing = OnCTS = OnDSR = OnRLSD = OnRx80Full = OnOpen = OnClose = OnTmo = nullptr;
  OnRxMsg = nullptr;
  OnError = nullptr;
  wantedOpen_ = false;
  Close();
}

// Answers where the line's device is now, or an empty string when it cannot be found. A device
// remembered as listed is looked up by identity, since its location may have changed; for an
// unlisted one the identity is the path itself.
std::string TDcComPort::DevicePath() const {
  const TComPortMap &map = TComPortMap::Instance();
  const TComPortMap::TOpenedDevice *opened = map.OpenedDevice(port_);
  if (!opened) return map.DevicePath(port_);
  // The device the line opened before, wherever it is now; nothing while
  // it is away (never another device that took its place in the list).
  if (opened->listed) {
    for (const platform::SerialDevice &d : platform::ActiveSerialDevices().List())
      if (d.Identity() == opened->identity) return d.location;
    return {};
  }
  return opened->identity;
}

// Port 3 on path "/dev/ttyUSB0" gives "COM3 (/dev/ttyUSB0)"; with an empty path it is just "COM3".
std::string TDcComPort::LineName(const std::string &path) const {
  std::string name = "COM" + std::to_string(port_);
  if (!path.empty()) name += " (" + path + ")";
  return name;
}

// Does nothing while the line is closed or waiting for its device; the new value is then picked up
// from its field at the next open.
void TDcComPort::ReopenIfOpen() {
  if (IsOpen()) Open();
}

void TDcComPort::SetPort(uint32_t v) {
  if (v == port_) return;
  port_ = v;
  ReopenIfOpen();
}
void TDcComPort::SetBaudRate(TBaudRate v) {
  if (v > brUser || v == baudRate_) return;
  baudRate_ = v;
  ReopenIfOpen();
}
// Selects brUser as well, and has no check for an unchanged value, so each call reopens an open
// port.
void TDcComPort::SetBaudRateUser(uint32_t v) {
  baudRateUser_ = v;
  baudRate_ = brUser;
  ReopenIfOpen();
}
void TDcComPort::SetParity(TParity v) {
  if (v > prSpace || v == parity_) return;
  parity_ = v;
  ReopenIfOpen();
}
void TDcComPort::SetStopBits(TStopBits v) {
  if (v > sbTwoStopBits || v == stopBits_) return;
  stopBits_ = v;
  ReopenIfOpen();
}
void TDcComPort::SetDataBits(int v) { dataBits_ = std::clamp(v, 5, 8); }
// Bits outside kAllComEvents are dropped before the comparison, so a change in those alone does
// not reopen the port.
void TDcComPort::SetEvents(TComEvents v) {
  v &= kAllComEvents;
  if (v == events_) return;
  events_ = v;
  ReopenIfOpen();
}
void TDcComPort::SetEventChar(char v) {
  if (v == eventChar_) return;
  eventChar_ = v;
  ReopenIfOpen();
}
void TDcComPort::SetWriteBufSize(uint32_t v) {
  if (v == writeBufSize_) return;
  writeBufSize_ = v;
  ReopenIfOpen();
}
void TDcComPort::SetReadBufSize(uint32_t v) {
  if (v == readBufSize_) return;
  readBufSize_ = v;
  ReopenIfOpen();
}
void TDcComPort::SetEvTimeout(uint32_t ms) {
  evTimeout_ = ms;
  ArmEventTimer();
}

// Uses CloseInternal and not Close, so that an open port is closed first, with its OnClose, before
// the line is marked as wanted again.
void TDcComPort::Open() {
  CloseInternal();
  lost_ = false;
  wantedOpen_ = true;
  OpenDevice(false);
}

// Returns false when there is no device or it cannot be opened; the line then counts as lost and
// reopenTimer_ keeps trying. With quiet set, the failure is still noted and traced but not told to
// the user, which suits the repeated attempts of DeviceArrived.
bool TDcComPort::OpenDevice(bool quiet) {
  const std::string path = DevicePath();
  QString why;
  bool ok = false;
  if (path.empty()) {
    const TComPortMap::TOpenedDevice *opened = TComPortMap::Instance().OpenedDevice(port_);
    why = opened ? QStringLiteral("its device %1 is not there").arg(QString::fromStdString(opened->identity))
                 : QStringLiteral("no serial device has that number");
  } else {
    serial_.setPortName(QString::fromStdString(path));
    ok = serial_.open(QIODevice::ReadWrite);
    if (!ok) why = serial_.errorString();
  }
  if (!ok) {
    // Told once until the line opens again, however often the links are
    // rebuilt meanwhile, with the other lines that failed with it.
    const std::string text = LineName(path) + ": " + why.toStdString();
    // NoteOpenFailure stands first in the condition so that it runs for quiet attempts too.
    if (TComPortMap::Instance().NoteOpenFailure(port_, text) && !quiet) TComPortMap::Instance().TellOpenFailure(port_, text);
    platform::Trace("TDcComPort: opening " + text + " failed");
    lost_ = true;
    reopenTimer_.start();
    return false;
  }
  // The device this number opened; it alone is opened again.
  TComPortMap &map = TComPortMap::Instance();
  // Only the first successful open binds the number to a device. A device missing from the
  // system's list is remembered by its path, with the listed mark false, which DevicePath relies
  // on.
  if (!map.OpenedDevice(port_)) {
    const auto devices = platform::ActiveSerialDevices().List();
    const platform::SerialDevice *listed = platform::FindSerialDevice(devices, path);
    map.RememberDevice(port_, listed ? listed->Identity() : path, listed != nullptr);
  }
  map.NoteOpened(port_, LineName(path));
  lost_ = false;
  reopenTimer_.stop();
  // Bytes, a half-collected line and error flags from an earlier session must not mix with what
  // the newly opened device sends.
  inQueue_.clear();
  lineBuf_.clear();
  errorFlags_ = 0;
  ApplySettings();
  ArmEventTimer();
  if (OnOpen) OnOpen(this);
  return true;
}

// Handles a setting the device refused. The error code is taken before clearError resets it. With
// raiseErrors_ the exception ends ApplySettings at that setting; without it the remaining settings
// are still tried.
void TDcComPort::StateFailure(const char *what) {
  const std::string code = std::to_string(int(serial_.error()));
  platform::Trace(std::string("TDcComPort: cannot set ") + what + " on " + DevicePath() + ": " +
                  serial_.errorString().toStdString());
  serial_.clearError();
  if (raiseErrors_) throw EComState("Unable to set com state: " + code);
}

void TDcComPort::ApplySettings() {
  // With brUser and baudRateUser_ 31250 the rate is 31250; with another choice, such as the entry
  // for 9600, the table decides and baudRateUser_ is ignored.
  const uint32_t rate = baudRate_ == brUser ? baudRateUser_ : BaudRateValue(baudRate_);
  if (!serial_.setBaudRate(qint32(rate))) StateFailure("the bit rate");
  if (!serial_.setDataBits(QSerialPort::DataBits(dataBits_))) StateFailure("the data bits");
  // Indexed by TParity, as stops below is by TStopBits, so the order must follow those enums.
  static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity,
                                                 QSerialPort::MarkParity, QSerialPort::SpaceParity};
  if (!serial_.setParity(parities[parity_])) StateFailure("the parity");
  static const QSerialPort::StopBits stops[] = {QSerialPort::OneStop, QSerialPort::OneAndHalfStop,
                                                QSerialPort::TwoStop};
  if (!serial_.setStopBits(stops[stopBits_])) StateFailure("the stop bits");
  // QSerialPort takes a single flow control mode, so the separate flags are folded into one.
  // Hardware wins when both kinds are set: OutCtsFlow together with XonXoffOut gives
  // HardwareControl.
  const bool hardware = flow_.OutCtsFlow || flow_.ControlRts == rtsHandshake;
  const bool software = flow_.XonXoffOut || flow_.XonXoffIn;
  const auto fc = hardware   ? QSerialPort::HardwareControl
                  : software ? QSerialPort::SoftwareControl
                             : QSerialPort::NoFlowControl;
  if (!serial_.setFlowControl(fc)) StateFailure("the flow control");
  // Modem lines: a pseudo-terminal has none, and refuses the request; that
  // is no reason to fail the port.
  if (!serial_.setDataTerminalReady(flow_.ControlDtr != dtrDisable)) {
    platform::Trace("TDcComPort: no DTR line on " + DevicePath());
    serial_.clearError();
  }
  // Under hardware flow control RTS belongs to the handshake, and QSerialPort refuses to set it by
  // hand, so the request is left out.
  if (!hardware && !serial_.setRequestToSend(flow_.ControlRts != rtsDisable)) {
    platform::Trace("TDcComPort: no RTS line on " + DevicePath());
    serial_.clearError();
  }
}

// The owner's close: clearing wantedOpen_ and stopping the poll keep a lost line from coming back
// by itself.
void TDcComPort::Close() {
  wantedOpen_ = false;
  reopenTimer_.stop();
  CloseInternal();
}

// Closes the device but leaves wantedOpen_ and lost_ alone, so Open and DeviceRemoved can use it
// as one step of theirs. OnClose fires only if the port was open, after the queue is emptied.
void TDcComPort::CloseInternal() {
  const bool wasOpen = IsOpen();
  evTimer_.stop();
  if (wasOpen) {
    // Errors that QSerialPort reports while flushing or closing are ignored by SerialError, which
    // could otherwise take them for a lost device and close again.
    inClose_ = true;
    serial_.flush(); // hand what is buffered to the device without waiting
    serial_.close();
    inClose_ = false;
  }
  inQueue_.clear();
  if (wasOpen && OnClose) OnClose(this);
}

// Closes the port but keeps wantedOpen_, so the poll brings the line back. If the OnClose handler
// calls Close, the timer is started here all the same, and CheckDevice stops it at the first tick.
void TDcComPort::DeviceRemoved() {
  if (!IsOpen()) return;
  TComPortMap::Instance().NoteOpenFailure(port_, LineName(DevicePath()) + ": the device went away");
  lost_ = true;
  CloseInternal();
  reopenTimer_.start();
}

void TDcComPort::DeviceArrived() {
  if (lost_ && wantedOpen_ && !IsOpen()) OpenDevice(true);
}

// Tries an open only once the device's path exists, so an absent device costs one look-up per
// tick. The timer stops itself as soon as the line is open, no longer wanted or not lost.
void TDcComPort::CheckDevice() {
  if (!lost_ || !wantedOpen_ || IsOpen()) {
    reopenTimer_.stop();
    return;
  }
  const std::string path = DevicePath();
  if (!path.empty() && QFileInfo::exists(QString::fromStdString(path))) DeviceArrived();
}

void TDcComPort::SerialError(QSerialPort::SerialPortError error) {
  if (inClose_ || !IsOpen()) return;
  switch (error) {
  case QSerialPort::ResourceError:
  case QSerialPort::ReadError:
    // The device went away (unplugged adapter, closed pseudo-terminal).
    platform::Trace("TDcComPort: COM" + std::to_string(port_) + " lost: " + serial_.errorString().toStdString());
    DeviceRemoved();
    break;
  case QSerialPort::NoError:
    break;
  default:
    platform::Trace("TDcComPort: " + serial_.errorString().toStdString());
    break;
  }
}

// Each call starts the full interval again. ReadyRead calls it after every delivery, so a timeout
// means that no data came for evTimeout_ milliseconds; 0 turns it off.
void TDcComPort::ArmEventTimer() {
  if (IsOpen() && events_ != 0 && evTimeout_ > 0)
    evTimer_.start(int(std::min<uint32_t>(evTimeout_, INT32_MAX)));
  else
    evTimer_.stop();
}

void TDcComPort::ReadyRead() {
  const QByteArray data = serial_.readAll();
  if (data.isEmpty()) return;
  const size_t bound = std::max<uint32_t>(readBufSize_, 1);
  // A burst larger than the input queue is handed on in pieces: the reader
  // empties the queue on each event, and only what still finds no room after
  // it had the chance is an overrun.
  size_t pos = 0;
  // With a bound of 100 and 250 bytes arriving, a reader that empties the queue gets 100, 100 and
  // 50. If it takes nothing from the first 100, the second pass finds no room, sets CE_RXOVER and
  // drops the other 150.
  while (pos < size_t(data.size())) {
    const size_t room = inQueue_.size() < bound ? bound - inQueue_.size() : 0;
    const size_t take = std::min(room, size_t(data.size()) - pos);
    TComEvents ev = 0;
    if (take > 0) {
      const size_t from = inQueue_.size();
      inQueue_.append(data.constData() + pos, take);
      pos += take;
      ev |= evRxChar;
      // Only the piece just added is searched; an event character already waiting in the queue was
      // signalled when it arrived.
      if (std::memchr(inQueue_.data() + from, eventChar_, take)) ev |= evRxFlag;
    }
    const bool overrun = take == 0;
    if (overrun) {
      errorFlags_ |= CE_RXOVER;
      ev |= evError;
      pos = size_t(data.size());
    }
    // True from 80 percent on, in whole numbers: with a bound of 100, 80 queued bytes give 400
    // against 400.
    if (inQueue_.size() * 5 >= bound * 4) ev |= evRx80Full;
    ev &= events_;
    if (ev != 0) DispatchEvents(ev);
    // A handler may have closed the port, which leaves the rest of the burst without a taker.
    if (overrun || !IsOpen()) break;
  }
  ArmEventTimer();
}

void TDcComPort::BytesWritten() {
  // The signal comes for each portion written; evTxEmpty is raised only when QSerialPort has
  // nothing left to send.
  if (IsOpen() && serial_.bytesToWrite() == 0 && (events_ & evTxEmpty)) DispatchEvents(evTxEmpty);
}

namespace {
// Exceptions raised while events are handled go to the application's
// handler: the user sees the message, the event loop goes on.
template <typename F> void Guarded(F &&f) {
  try {
    f();
  } catch (const std::exception &e) {
    platform::ShowMessage(QString::fromLocal8Bit(e.what()), QString(), platform::MsgKind::Error);
  }
}
} // namespace

// Runs the handlers of one batch in a fixed order, with evRxChar before evRxFlag; if OnRxChar
// reads everything, EventCharHandling finds an empty queue and returns. IsOpen is asked again
// because an earlier handler may have closed the port. An exception ends the batch.
void TDcComPort::DispatchEvents(TComEvents ev) {
  Guarded([&] {
    if ((ev & evRxChar) && IsOpen()) RxCharHandling();
    if ((ev & evTxEmpty) && OnTxEmpty) OnTxEmpty(this);
    if ((ev & evBreak) && OnBreak) OnBreak(this);
    if ((ev & evRing) && OnRing) OnRing(this);
    if ((ev & evCTS) && OnCTS) OnCTS(this);
    if ((ev & evDSR) && OnDSR) OnDSR(this);
    if ((ev & evRxFlag) && IsOpen()) EventCharHandling();
    if ((ev & evRLSD) && OnRLSD) OnRLSD(this);
    if (ev & evError) RefreshStatus();
    if ((ev & evRx80Full) && OnRx80Full) OnRx80Full(this);
  });
}

// Bytes still queued after the quiet time are offered again, by the flag path if evRxFlag is
// selected, otherwise by the character path; with neither selected they are dropped. OnTmo fires
// only when the queue is empty.
void TDcComPort::DoOnTmo() {
  Guarded([&] {
    RefreshStatus();
    if (!inQueue_.empty()) {
      if (events_ & evRxFlag)
        EventCharHandling();
      else if (events_ & evRxChar)
        RxCharHandling();
      else
        inQueue_.clear();
    } else if (OnTmo) {
      OnTmo(this);
    }
  });
}

void TDcComPort::RefreshStatus() {
  const uint32_t flags = errorFlags_;
  // Cleared before the call, so each error is reported once and an OnError handler that calls
  // InQueue does not come back here with the same flags.
  errorFlags_ = 0;
  if (flags != 0 && OnError) OnError(this, flags);
}

// Asking for the count also reports pending errors, so OnError can run inside this call. The size
// is read afterwards, since that handler may have emptied the queue.
uint32_t TDcComPort::InQueue() {
  if (!IsOpen()) return 0;
  RefreshStatus();
  return uint32_t(inQueue_.size());
}

void TDcComPort::RxCharHandling() {
  if (!OnRxChar) return;
  RefreshStatus();
  OnRxChar(this, uint32_t(inQueue_.size()));
}

// OnRxFlag takes precedence and must read the bytes itself. Otherwise the queue is moved into
// lineBuf_ and cut at eventChar_, which stays at the end of each line. With ';' as event
// character, "AB" kept from before and "C;D;E" arriving give "ABC;" and "D;", while "E" waits for
// more.
void TDcComPort::EventCharHandling() {
  const uint32_t n = InQueue();
  if (n == 0) return;
  if (OnRxFlag) {
    OnRxFlag(this, n);
    return;
  }
  if (!OnRxMsg) return;
  std::string chunk;
  const int32_t got = Read(chunk, n);
  lineBuf_.append(chunk, 0, size_t(std::max(got, 0)));
  size_t start = 0;
  for (;;) {
    const size_t e = lineBuf_.find(eventChar_, start);
    if (e == std::string::npos) break;
    const std::string line = lineBuf_.substr(start, e + 1 - start);
    start = e + 1;
    OnRxMsg(this, line);
    if (diag_ && diag_->isVisible()) diag_->AddDiagLine(line);
  }
  lineBuf_.erase(0, start);
  if (lineBuf_.size() > kMaxLineBuf) lineBuf_.clear();
}

// Returns how many bytes QSerialPort accepted into its buffer, not how many have left the line. A
// closed port, an empty request and a failure without raiseErrors_ give 0.
int32_t TDcComPort::Write(const void *data, uint32_t count, bool /*wait*/) {
  if (!IsOpen()) return 0;
  if (count == 0) return 0;
  const qint64 n = serial_.write(static_cast<const char *>(data), qint64(count));
  if (n < 0) {
    const std::string code = std::to_string(int(serial_.error()));
    serial_.clearError();
    if (raiseErrors_) throw EComIO("Operation failed: " + code);
    return 0;
  }
  return int32_t(n);
}

int32_t TDcComPort::WriteString(std::string_view text, bool wait) {
  return Write(text.data(), uint32_t(text.size()), wait);
}

// The text always gets count characters, padded with zero bytes, so the caller must go by the
// result: asking for 10 with 4 queued returns 4 and a text of length 10.
int32_t TDcComPort::Read(std::string &text, uint32_t count, bool /*wait*/) {
  text.assign(count, '\0');
  if (!IsOpen() || count == 0) return 0;
  const size_t n = std::min<size_t>(count, inQueue_.size());
  std::memcpy(text.data(), inQueue_.data(), n);
  inQueue_.erase(0, n);
  return int32_t(n);
}

uint32_t TDcComPort::LoadSettings(TRegistryCtrl &reg, const std::string &key, TBaudRate defaultBaud,
                                  uint32_t defaultBaudRate) {
  const uint32_t port = uint32_t(std::max(reg.ReadInteger(key, "Port", 0), 0));
  SetPort(port);
  // Must come before SetBaudRate, because it forces brUser; the stored "Baud" choice then replaces
  // that, or leaves it if it is brUser itself. Negative stored numbers are taken as 0.
  SetBaudRateUser(uint32_t(std::max(reg.ReadInteger(key, "BaudRate", int32_t(defaultBaudRate)), 0)));
  const uint8_t baud = reg.ReadByte(key, "Baud", defaultBaud);
  SetBaudRate(baud <= brUser ? TBaudRate(baud) : defaultBaud);
  SetRxSleepTime(uint32_t(std::max(reg.ReadInteger(key, "ComRxSleepTime", 1), 0)));
  return port;
}

// Gives, for example, "COM3:9600,8,None,1"; a user-defined rate appears as "USER", not as its
// number.
std::string TDcComPort::Describe() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "COM%u:%s,%d,%s,%s", port_, BaudRateText(baudRate_), dataBits_,
                parity_ <= prSpace ? kParityTexts[parity_] : "?",
                stopBits_ <= sbTwoStopBits ? kStopTexts[stopBits_] : "?");
  return buf;
}

bool TDcComPort::ShowSettings() {
  TCommFrm frm;
  frm.edComPort->setValue(int(port_));
  frm.cbBaudRate->setCurrentIndex(baudRate_);
  frm.meUserBaud->setText(QString::number(baudRateUser_));
  frm.cbStopBits->setCurrentIndex(stopBits_);
  frm.cbParity->setCurrentIndex(parity_);
  // The list starts at 5 data bits, so index 3 stands for 8; the way back adds the 5 again.
  frm.cbDataBits->setCurrentIndex(dataBits_ - 5);
  frm.ckCts->setChecked(flow_.OutCtsFlow);
  frm.ckDsr->setChecked(flow_.OutDsrFlow);
  frm.ckXOut->setChecked(flow_.XonXoffOut);
  frm.ckXIn->setChecked(flow_.XonXoffIn);
  frm.rgRts->SetItemIndex(flow_.ControlRts);
  frm.rgDtr->SetItemIndex(flow_.ControlDtr);
  if (frm.exec() != QDialog::Accepted) return false;
  const bool wasOpen = IsOpen();
  if (wasOpen) Close();
  // Straight into the fields: the re-opening setters would open the port
  // once per value.
  port_ = uint32_t(frm.edComPort->value());
  bool ok = false;
  const uint32_t user = frm.meUserBaud->text().trimmed().toUInt(&ok);
  // Text that is not an unsigned number, an empty field included, falls back to 115200.
  baudRateUser_ = ok ? user : 115200;
  // A list with nothing chosen keeps what the port had.
  if (frm.cbBaudRate->currentIndex() >= 0) baudRate_ = TBaudRate(frm.cbBaudRate->currentIndex());
  if (frm.cbStopBits->currentIndex() >= 0) stopBits_ = TStopBits(frm.cbStopBits->currentIndex());
  if (frm.cbDataBits->currentIndex() >= 0) dataBits_ = frm.cbDataBits->currentIndex() + 5;
  if (frm.cbParity->currentIndex() >= 0) parity_ = TParity(frm.cbParity->currentIndex());
  flow_.OutCtsFlow = frm.ckCts->isChecked();
  flow_.OutDsrFlow = frm.ckDsr->isChecked();
  flow_.XonXoffOut = frm.ckXOut->isChecked();
  flow_.XonXoffIn = frm.ckXIn->isChecked();
  if (frm.rgRts->ItemIndex() >= 0) flow_.ControlRts = TRtsFlowControl(frm.rgRts->ItemIndex());
  if (frm.rgDtr->ItemIndex() >= 0) flow_.ControlDtr = TDtrFlowControl(frm.rgDtr->ItemIndex());
  if (wasOpen) Open();
  return true;
}

void TDcComPort::ShowDiagnostic() {
  TfrmComDiag window;
  window.setWindowTitle(QString::fromStdString("Diagnostic [" + Describe() + "]"));
  // EventCharHandling copies lines to the window through this pointer while exec runs its event
  // loop. The window lives on the stack, so the pointer is cleared before it goes.
  diag_ = &window;
  window.exec();
  diag_ = nullptr;
}

// Replaces the contents of the list with the mapped numbers, as "3" when stripPrefix is set and as
// "COM3" otherwise; a null list is ignored.
void ListSerialPorts(std::vector<std::string> *list, bool stripPrefix) {
  if (!list) return;
  list->clear();
  for (uint32_t n : TComPortMap::Instance().PortNumbers())
    list->push_back(stripPrefix ? std::to_string(n) : "COM" + std::to_string(n));
}
