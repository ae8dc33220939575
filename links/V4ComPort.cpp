/*
 * Joins a serial port to the V4 decoder. A receive event reads the waiting bytes and feeds them to
 * the decoder together with a monotonic time, and what the decoder finds goes out through this
 * object's own events. The mode, sync and event characters are copied to the decoder in Open, so
 * changing them here on an open port has no effect until the next Open.
 */
#include "links/V4ComPort.h"

#include "platform/Clock.h"
#include "platform/Trace.h"

#include <cstdio>

int64_t TV4ComPort::NowMs() { return platform::ActiveClock().MonotonicNs() / 1000000; }

TV4ComPort::TV4ComPort(QObject *owner) : TComponent(owner), port_(new TDcComPort(this)) {
  port_->SetBaudRate(br115200);
  port_->SetDataBits(8);
  port_->SetParity(prNone);
  port_->SetPort(1);
  port_->SetStopBits(sbOneStopBit);
  port_->SetEventChar('\n');
  port_->SetReadBufSize(32768);
  port_->SetWriteBufSize(32768);
  port_->FlowControl().ControlDtr = dtrEnable;
  port_->FlowControl().ControlRts = rtsEnable;
  port_->SetEvTimeout(1500);
  port_->SetRaiseErrors(false);

  dec_.OnRx = [this](std::string_view d) {
    if (OnRx) OnRx(this, d);
  };
  dec_.OnV4Error = [this](TV4SerError e) {
    if (OnV4Error) OnV4Error(this, e);
  };
  dec_.OnV4Activity = [this] {
    if (OnV4Activity) OnV4Activity(this);
  };
  port_->OnRxChar = [this](QObject *, uint32_t n) { RxData(n); };
  port_->OnRxFlag = [this](QObject *, uint32_t n) { RxData(n); };
  port_->OnTmo = [this](QObject *) {
    dec_.PortTimeout();
    if (OnTmo) OnTmo(this);
  };
  port_->OnError = [](QObject *, uint32_t mask) {
    char text[64];
    std::snprintf(text, sizeof text, "V4SerialComms : Error %x", mask);
    platform::Trace(text);
  };
}

TV4ComPort::~TV4ComPort() {
  BeginDestroy();
  port_->Close();
}

void TV4ComPort::Open() {
  // With UseEventChar the port signals at the event character instead of at arriving bytes; both
  // signals end in RxData.
  port_->SetEvents(evError | evRx80Full | (UseEventChar ? evRxFlag : evRxChar));
  dec_.V4Mode = V4Mode;
  dec_.UseEventChar = UseEventChar;
  dec_.V4SyncChar = V4SyncChar;
  dec_.EventChar = port_->EventChar();
  port_->Open();
}

void TV4ComPort::RxData(uint32_t count) {
  std::string bytes;
  if (count > 0) {
    const int32_t n = port_->Read(bytes, count);
    bytes.resize(size_t(std::max(n, 0)));
  }
  // Runs with an empty string too, after a zero count or a read that returned a negative result.
  dec_.RxData(bytes, NowMs());
}
