#pragma once
// The framing layer between a serial port and a link node: owns the port,
// feeds what it receives to the V4 decoder (or cuts lines in line mode) and
// writes frames. Framing errors are reported as TV4SerError values.

#include "links/DcComPort.h"
#include "links/V4Codec.h"

#include <algorithm>
#include <string_view>

using TV4CommsErrorEvent = std::function<void(QObject *Sender, int err)>;
using TV4CommsRxEvent = std::function<void(QObject *Sender, std::string_view msg)>;
using TV4CommsV4ErrorEvent = std::function<void(QObject *Sender, TV4SerError err)>;
using TV4CommsActivityEvent = std::function<void(QObject *Sender)>;

class TV4ComPort : public TComponent {
  Q_OBJECT

public:
  explicit TV4ComPort(QObject *owner = nullptr);
  ~TV4ComPort() override;

  TDcComPort &ComPort() { return *port_; }
  TV4Decoder &Decoder() { return dec_; }

  // Settings passed through to the port. Port numbers are kept in 1..99.
  uint32_t Port() const { return port_->Port(); }
  void SetPort(uint32_t v) { port_->SetPort(std::clamp<uint32_t>(v, 1, 99)); }
  TBaudRate BaudRate() const { return port_->BaudRate(); }
  void SetBaudRate(TBaudRate v) { port_->SetBaudRate(v); }
  int DataBits() const { return port_->DataBits(); }
  void SetDataBits(int v) { port_->SetDataBits(v); }
  TParity Parity() const { return port_->Parity(); }
  void SetParity(TParity v) { port_->SetParity(v); }
  TStopBits StopBits() const { return port_->StopBits(); }
  void SetStopBits(TStopBits v) { port_->SetStopBits(v); }
  char EventChar() const { return port_->EventChar(); }
  void SetEventChar(char v) { port_->SetEventChar(v); }
  uint32_t RxSleepTime() const { return port_->RxSleepTime(); }
  void SetRxSleepTime(uint32_t v) { port_->SetRxSleepTime(v); }

  // Set by the owner before Open.
  bool V4Mode = false;
  bool UseEventChar = false;
  char V4SyncChar = '@';

  void Open();
  void Close() { port_->Close(); }
  bool IsOpen() const { return port_->IsActive(); }
  void WriteString(std::string_view s) { port_->WriteString(s); }
  void ClearRx() { dec_.ClearRx(); }
  bool DecodeV4() { return dec_.DecodeV4(NowMs()); }
  bool ExtractLine() { return dec_.ExtractLine(); }
  void ProcessRx() { dec_.ProcessRx(NowMs()); }
  void ReportError(TV4SerError e) { dec_.ReportError(e); }
  TV4SerError LastError() const { return dec_.LastError(); }
  std::string_view LastFrame() const { return dec_.LastFrame(); }

  // A receive event with the count of bytes waiting.
  void RxData(uint32_t count);

  TV4CommsErrorEvent OnError; // never raised
  TV4CommsRxEvent OnRx;
  TV4CommsV4ErrorEvent OnV4Error;
  TV4CommsActivityEvent OnV4Activity;
  TNotifyEvent OnTmo;

  // The decoder's clock: monotonic milliseconds.
  static int64_t NowMs();

private:
  TDcComPort *port_;
  TV4Decoder dec_;
};
