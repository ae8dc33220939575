/*
 * Creates the exchange's server and client objects; a server gets the scan-line check held at that
 * moment, so the check must be set before CreateServer is called.
 */
#include "core/remote/SocketExchangePeers.h"

#include "core/exchange/ConExchange.h"
#include "core/remote/ConBasicRemoteClientSocket.h"
#include "core/remote/ConExchangeServerSocket.h"

TExchangeServer *TSocketExchangePeers::CreateServer(TConExchange *exchange) {
  auto *server = new TConExchangeServerSocket(exchange, exchange);
  server->SetGhostScanLineCheck(ghostCheck_);
  return server;
}

TConRemoteClientBase *TSocketExchangePeers::CreateRemoteClient(TRemoteConExchange *remote, int port) {
  auto *client = new TConBasicRemoteClientSocket(remote);
  client->SetPort(port);
  return client;
}
