#pragma once
// A main exchange with the program's socket side: its server and the relay
// clients, as the data module wires them.

#include "core/exchange/ConExchange.h"
#include "core/remote/ConExchangeServerSocket.h"
#include "core/remote/SocketExchangePeers.h"

class PeeredExchange : public TConExchange {
public:
  PeeredExchange() { SetPeerFactory(&peers); }
  // The server, once opened.
  TConExchangeServerSocket *Server() const { return dynamic_cast<TConExchangeServerSocket *>(ServerSocket()); }

  TSocketExchangePeers peers;
};
