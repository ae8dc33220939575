#pragma once
// The socket side of the main exchange: its TCP server with the eight kinds
// of peer, and the client node through which a relayed node reaches another
// computer's server. The data module owns one and hands it to the exchange.

#include "core/exchange/ExchangePeers.h"
#include "core/remote/ConSonarGhostClientSocket.h"

class TSocketExchangePeers : public TExchangePeerFactory {
public:
  TExchangeServer *CreateServer(TConExchange *exchange) override;
  TConRemoteClientBase *CreateRemoteClient(TRemoteConExchange *remote, int port) override;

  // The scan-line check handed to every sonar ghost of servers created
  // afterwards.
  void SetGhostScanLineCheck(TGhostScanLineCheck check) { ghostCheck_ = std::move(check); }

private:
  TGhostScanLineCheck ghostCheck_;
};
