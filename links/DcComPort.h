#pragma once
// The one serial-port component of the system, over Qt Serial Port.
//
// Every link that talks to a serial line holds one. The port number is kept
// as in the settings ("COM n") and mapped to a device path by TComPortMap.
// Received bytes are moved from the device into the port's own input queue
// (bounded by ReadBufSize, like a driver queue; overflow is reported as an
// error flag) and delivered as comm events on the main thread: a receive
// character event, an event-character event when the event character
// arrived, the 80%-full event, and the error event. A port whose device
// disappears is closed and marked lost, and opened again when the device
// path comes back.

#include "core/base/Component.h"

#include <QPointer>
#include <QSerialPort>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TfrmComDiag;
class TRegistryCtrl;

enum TBaudRate : uint8_t {
  br110,
  br300,
  br600,
  br1200,
  br2400,
  br4800,
  br9600,
  br14400,
  br19200,
  br38400,
  br56000,
  br57600,
  br115200,
  br256000,
  br1000000,
  br2000000,
  brUser
};
enum TParity : uint8_t { prNone, prOdd, prEven, prMark, prSpace };
enum TStopBits : uint8_t { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TDtrFlowControl : uint8_t { dtrDisable, dtrEnable, dtrHandshake };
enum TRtsFlowControl : uint8_t { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };

// Comm events as the event bits of the original platform.
using TComEvents = uint32_t;
enum TComEvent : uint32_t {
  evRxChar = 0x0001,
  evRxFlag = 0x0002,
  evTxEmpty = 0x0004,
  evCTS = 0x0008,
  evDSR = 0x0010,
  evRLSD = 0x0020,
  evBreak = 0x0040,
  evError = 0x0080,
  evRing = 0x0100,
  evRx80Full = 0x0400,
};
constexpr TComEvents kAllComEvents =
    evRxChar | evRxFlag | evTxEmpty | evCTS | evDSR | evRLSD | evBreak | evError | evRing | evRx80Full;

// Error flags delivered with OnError.
constexpr uint32_t CE_RXOVER = 0x0001; // input queue overflow: bytes lost

// The bit rate of a rate value (0 for brUser).
uint32_t BaudRateValue(TBaudRate br);
// "110" .. "2000000", "USER"; the index in this list is the TBaudRate value.
const char *BaudRateText(TBaudRate br);

class EComPort : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
class EComState : public EComPort {
public:
  using EComPort::EComPort;
};
class EComIO : public EComPort {
public:
  using EComPort::EComPort;
};
class EComStatus : public EComPort {
public:
  using EComPort::EComPort;
};
class EComPurge : public EComPort {
public:
  using EComPort::EComPort;
};

// Comm time-outs, kept as settings. Reads and writes never block the main
// thread here: a read returns at once with what has arrived, which is what
// the defaults ask for.
struct TDcComTimeouts {
  int32_t RdIntervalTO = -1;
  int32_t RdTotalTOMultiplier = 0;
  int32_t RdTotalTOConstant = 0;
  int32_t WrTotalTOMultiplier = 100;
  int32_t WrTotalTOConstant = 1000;
  bool operator==(const TDcComTimeouts &) const = default;
};

struct TDcFlowControl {
  bool OutCtsFlow = false;
  bool OutDsrFlow = false;
  TDtrFlowControl ControlDtr = dtrDisable;
  TRtsFlowControl ControlRts = rtsDisable;
  bool XonXoffOut = false;
  bool XonXoffIn = false;
  bool operator==(const TDcFlowControl &) const = default;
};

using TRxCharEvent = std::function<void(QObject *Sender, uint32_t InQue)>;
using TRxErrEvent = std::function<void(QObject *Sender, uint32_t Error)>;
using TRxMsgEvent = std::function<void(QObject *Sender, const std::string &Msg)>;

class TDcComPort : public TComponent {
  Q_OBJECT
  Q_PROPERTY(uint Port READ Port WRITE SetPort)
  Q_PROPERTY(uint BaudRateUser READ BaudRateUser WRITE SetBaudRateUser)
  Q_PROPERTY(int DataBits READ DataBits WRITE SetDataBits)
  Q_PROPERTY(uint WriteBufSize READ WriteBufSize WRITE SetWriteBufSize)
  Q_PROPERTY(uint ReadBufSize READ ReadBufSize WRITE SetReadBufSize)
  Q_PROPERTY(uint EvTimeout READ EvTimeout WRITE SetEvTimeout)
  Q_PROPERTY(uint RxSleepTime READ RxSleepTime WRITE SetRxSleepTime)
  Q_PROPERTY(bool RaiseErrors READ RaiseErrors WRITE SetRaiseErrors)

public:
  explicit TDcComPort(QObject *owner = nullptr);
  ~TDcComPort() override;

  // Settings. Changing one that the open device uses re-opens the port.
  uint32_t Port() const { return port_; }
  void SetPort(uint32_t v);
  TBaudRate BaudRate() const { return baudRate_; }
  void SetBaudRate(TBaudRate v);
  uint32_t BaudRateUser() const { return baudRateUser_; }
  void SetBaudRateUser(uint32_t v); // also selects brUser
  TParity Parity() const { return parity_; }
  void SetParity(TParity v);
  TStopBits StopBits() const { return stopBits_; }
  void SetStopBits(TStopBits v);
  int DataBits() const { return dataBits_; }
  void SetDataBits(int v); // clamped to 5..8, used at the next open
  TComEvents Events() const { return events_; }
  void SetEvents(TComEvents v);
  char EventChar() const { return eventChar_; }
  void SetEventChar(char v);
  uint32_t WriteBufSize() const { return writeBufSize_; }
  void SetWriteBufSize(uint32_t v);
  uint32_t ReadBufSize() const { return readBufSize_; }
  void SetReadBufSize(uint32_t v);
  TDcFlowControl &FlowControl() { return flow_; }  // used at the next open
  TDcComTimeouts &Timeouts() { return timeouts_; } // used at the next open
  uint32_t EvTimeout() const { return evTimeout_; }
  void SetEvTimeout(uint32_t ms);
  // Kept for the settings; events are delivered as they happen here.
  uint32_t RxSleepTime() const { return rxSleepTime_; }
  void SetRxSleepTime(uint32_t ms) { rxSleepTime_ = ms; }
  bool RaiseErrors() const { return raiseErrors_; }
  void SetRaiseErrors(bool v) { raiseErrors_ = v; }

  // (Re)opens the port. A failure shows "Unable to open COM21 (/dev/ttyUSB3):
  // No such file or directory" once until the line opens again (the port
  // table remembers it, and lists it with the other lines that failed with
  // it) and leaves the port lost: it opens by itself once its device is
  // there. A number opens only the device it opened first
  // (TComPortMap::OpenedDevice).
  void Open();
  // Closes the port; fires OnClose when it was open. The lost flag stays.
  void Close();
  bool IsOpen() const { return serial_.isOpen(); }
  // Open, or lost (the owner asked for it to be open).
  bool IsActive() const { return IsOpen() || lost_; }
  bool Lost() const { return lost_; }
  // The device path the port opens now: where the device it opened before
  // is (empty while that one is away), else what the number maps to.
  std::string DevicePath() const;

  int32_t Write(const void *data, uint32_t count, bool wait = true);
  int32_t WriteString(std::string_view text, bool wait = true);
  // text is set to count characters; the result says how many were read.
  int32_t Read(std::string &text, uint32_t count, bool wait = true);
  // Bytes waiting (0 when closed); refreshes the status first.
  uint32_t InQueue();

  // "COM1:9600,8,None,1".
  std::string Describe() const;

  // Takes a serial node's line from its settings key: "Port", "BaudRate"
  // (a rate of its own), "Baud" (the rate's code, a code past brUser read
  // as defaultBaud) and "ComRxSleepTime". The port number read (0: no
  // line).
  uint32_t LoadSettings(TRegistryCtrl &reg, const std::string &key, TBaudRate defaultBaud, uint32_t defaultBaudRate);

  // The "Communication Settings" window on this port; on OK the values go
  // straight into the port (re-opened when it was open) and the answer is
  // true.
  bool ShowSettings();
  // The "COM Diagnostic" window, modal: while it shows, every line handed
  // to OnRxMsg also appears in it.
  void ShowDiagnostic();
  TfrmComDiag *DiagWindow() const { return diag_; }

  // Device changes for this port's number: arrival re-opens a lost port,
  // removal closes an open one and marks it lost.
  void DeviceArrived();
  void DeviceRemoved();
  // Re-opens a lost port when its device path exists (run by a timer once a
  // second while lost).
  void CheckDevice();

  // Event delivery (the port's event window): the event bits that occurred,
  // in the fixed order; and the event time-out.
  void DispatchEvents(TComEvents events);
  void DoOnTmo();
  bool EventTimerActive() const { return evTimer_.isActive(); }

  TRxCharEvent OnRxChar, OnRxFlag;
  TNotifyEvent OnTxEmpty, OnBreak, OnRing, OnCTS, OnDSR, OnRLSD, OnRx80Full, OnOpen, OnClose, OnTmo;
  TRxMsgEvent OnRxMsg;
  TRxErrEvent OnError;

private:
  bool OpenDevice(bool quiet);
  // "COM21 (/dev/ttyUSB3)"; without the path when there is none.
  std::string LineName(const std::string &path) const;
  void CloseInternal();
  void ApplySettings();
  void StateFailure(const char *what);
  void ReopenIfOpen();
  void RefreshStatus();
  void RxCharHandling();
  void EventCharHandling();
  void ReadyRead();
  void BytesWritten();
  void SerialError(QSerialPort::SerialPortError error);
  void ArmEventTimer();

  QSerialPort serial_;
  QTimer evTimer_;
  QTimer reopenTimer_;
  std::string inQueue_; // received bytes not yet read
  std::string lineBuf_; // OnRxMsg line assembly
  uint32_t errorFlags_ = 0;
  bool lost_ = false;
  bool wantedOpen_ = false; // opened by the owner and not closed since
  bool inClose_ = false;
  TfrmComDiag *diag_ = nullptr; // while ShowDiagnostic runs

  uint32_t port_ = 1;
  TBaudRate baudRate_ = br9600;
  uint32_t baudRateUser_ = 0;
  TParity parity_ = prNone;
  TStopBits stopBits_ = sbOneStopBit;
  int dataBits_ = 8;
  TComEvents events_ = kAllComEvents;
  char eventChar_ = '\n';
  uint32_t writeBufSize_ = 1024;
  uint32_t readBufSize_ = 1024;
  TDcFlowControl flow_;
  TDcComTimeouts timeouts_;
  uint32_t evTimeout_ = 0;
  uint32_t rxSleepTime_ = 1;
  bool raiseErrors_ = true;
};

// Fills list with "COM1", "COM2", ... for every port number that maps to a
// device (just the numbers when stripPrefix).
void ListSerialPorts(std::vector<std::string> *list, bool stripPrefix);
