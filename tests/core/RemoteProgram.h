#pragma once
// A program on "another computer" as the exchange server sees it: a plain
// TCP client on a real loopback connection that speaks the exchange's
// frames and records what comes back.

#include "SocketTestSupport.h"
#include "core/remote/BasicClientSocket.h"
#include "core/remote/SocketPacketProcessor.h"

#include <QTcpSocket>

#include <string>
#include <vector>

class RemoteProgram : public TBasicClientSocket {
public:
  std::vector<TConMsg> data;
  std::vector<std::vector<uint8_t>> control;
  int connects = 0, disconnects = 0;

  explicit RemoteProgram(int port) {
    SetHost("127.0.0.1");
    SetPort(port);
    OnConnect = [this](QObject *, QTcpSocket *) { ++connects; };
    OnDisconnect = [this](QObject *, QTcpSocket *) { ++disconnects; };
  }

  bool Open() {
    SetActive(true);
    return socket_test::WaitUntil([&] { return Processor() != nullptr; });
  }
  // The cast holds because CreateProcessor below makes this type. The result is null until a
  // connection is up.
  TConSocketProcessor *Con() const { return static_cast<TConSocketProcessor *>(Processor()); }

  void SendRec(TNodes nd, uint8_t command, uint8_t value = 0, uint8_t cls = 0, uint8_t type = 0,
               const std::vector<uint8_t> &key = {}) {
    TConControlRec rec = MakeControlRec(nd, command, value);
    rec[kCtlOffAppClass] = cls;
    rec[kCtlOffConnectType] = type;
    // Key bytes past kCtlKeyLen are dropped; a shorter key leaves the remaining bytes as
    // MakeControlRec set them.
    for (size_t i = 0; i < key.size() && i < kCtlKeyLen; ++i) rec[kCtlOffKey + i] = key[i];
    Con()->SendControlRec(rec);
  }
  void Attach(TNodes nd, uint8_t priority, uint8_t cls, uint8_t type, const std::vector<uint8_t> &key = {}) {
    // The priority travels in the record's value byte.
    SendRec(nd, concmd::Attach, priority, cls, type, key);
  }
  void SendText(TNodes nd, uint8_t command, const std::string &text) { SendControlText(Con(), command, nd, text); }
  void Send(const TConMsg &msg) { Con()->SendData(msg); }

  // The control records with a given command received so far.
  std::vector<std::vector<uint8_t>> Records(uint8_t command) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto &r : control)
      if (r.size() > kCtlOffCommand && r[kCtlOffCommand] == command) out.push_back(r);
    return out;
  }
  bool WaitRecord(uint8_t command, size_t count = 1) {
    return socket_test::WaitUntil([&] { return Records(command).size() >= count; });
  }
  bool WaitData(size_t count) {
    return socket_test::WaitUntil([&] { return data.size() >= count; });
  }
  // The last master state reported (-1 before any).
  int LastMaster() const {
    const auto r = Records(concmd::MasterState);
    return r.empty() ? -1 : r.back()[kCtlOffValue];
  }

protected:
  TSocketPacketProcessor *CreateProcessor(QTcpSocket *Socket) override {
    auto *p = new TConSocketProcessor(this, Socket);
    // The record comes as a span, a view of bytes held elsewhere, so it is copied to outlive the
    // callback.
    p->OnControlRec = [this](TSocketPacketProcessor *, ByteSpan r) { control.emplace_back(r.begin(), r.end()); };
    p->OnData = [this](TSocketPacketProcessor *, TConMsg &m) { data.push_back(m); };
    return p;
  }
};
