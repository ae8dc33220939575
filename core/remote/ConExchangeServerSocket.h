#pragma once
// The exchange server: other computers connect here and attach peer nodes
// to this computer's exchange. A connection is unattached until its attach
// record (command 1) arrives; it then carries exactly one peer node, of the
// kind the record asks for, until it closes. Before the attach only the
// class query (command 2) is answered; data is dropped.
//
// Only hosts on the allow-list connect at all (the base closes others at
// once); the exchange writes an event-log line for each refusal, and for
// each connection dropped for going past a limit of the base (their
// settings are read from the exchange's store when the server opens).

#include "core/exchange/ExchangePeers.h"
#include "core/remote/BasicServerSocket.h"
#include "core/remote/ConBasicClientSocket.h"
#include "core/remote/ConSonarGhostClientSocket.h"

#include <QPointer>
#include <string>
#include <vector>

class TConExchange;

class TConExchangeServerSocket : public TBasicServerSocket, public TExchangeServer {
  Q_OBJECT

public:
  static constexpr int kDefaultPort = 4000;

  // Owned by the exchange it serves.
  TConExchangeServerSocket(TConExchange *Exchange, QObject *Owner);
  ~TConExchangeServerSocket() override;

  TConExchange *Exchange() const { return exchange_; }

  // A new peer node of a connect type; an unknown type gives a plain relay.
  static TConBasicClientSocket *NewPeer(TRemoteConnectTypes Kind, QObject *Owner);

  // Reads the limits from the exchange's settings ("System\ExchangeMaxConnections",
  // "System\ExchangeMaxConnectionsPerHost", "System\ExchangeMaxBacklogKB",
  // "System\ExchangeFrameTimeout" in seconds; missing or not above 0: the
  // defaults), then listens.
  bool Open() override;

  // The check each new sonar ghost applies to the scan lines it queues.
  void SetGhostScanLineCheck(TGhostScanLineCheck Check) { ghostCheck_ = std::move(Check); }

  // --- As the exchange drives it ---
  bool OpenServer(int Port, const std::vector<std::string> &AllowedHosts) override;
  bool Listening() const override { return Active(); }
  void CloseServer() override { CloseAll(); }
  int ServerPort() const override { return ListeningPort(); }

protected:
  TSocketPacketProcessor *CreateProcessor(QTcpSocket *Socket) override;
  void ControlReceived(TSocketPacketProcessor *Processor, ByteSpan Message) override;
  void DataReceived(TSocketPacketProcessor *Processor, TConMsg &Message) override;
  // Refusals and drops go to the exchange's event log.
  void LogEventLine(const std::string &Line) override;

private:
  void Attach(TConSocketProcessor *Processor, ByteSpan Record);
  void LoadLimits();

  QPointer<TConExchange> exchange_;
  TGhostScanLineCheck ghostCheck_;
};
