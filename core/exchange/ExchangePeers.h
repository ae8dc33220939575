#pragma once
// What the main exchange asks of the socket side: its TCP server, through
// which other computers attach peer nodes, and the client node that carries
// a relayed node to another computer's server. The socket work implements
// these; the data module hands the main exchange its factory, so that the
// exchange never depends on the peer classes. Without a factory the exchange
// has no server and relays nothing off this computer.

#include <string>
#include <vector>

class TConExchange;
class TRemoteConExchange;
class TConRemoteClientBase;

// The exchange server as the exchange drives it.
class TExchangeServer {
public:
  virtual ~TExchangeServer() = default;
  // Starts listening on port (0: any free port), taking connections from
  // this computer and the hosts named; false when the port cannot be had.
  virtual bool OpenServer(int port, const std::vector<std::string> &allowedHosts) = 0;
  virtual bool Listening() const = 0;
  // Closes every connection (their peers leave the exchange) and stops
  // listening.
  virtual void CloseServer() = 0;
  // The port listened on; 0 while closed.
  virtual int ServerPort() const = 0;
};

class TExchangePeerFactory {
public:
  virtual ~TExchangePeerFactory() = default;
  // The server of exchange, owned by the exchange.
  virtual TExchangeServer *CreateServer(TConExchange *exchange) = 0;
  // The client node of a remote exchange (owned by it), connecting to port
  // of the other computer's server.
  virtual TConRemoteClientBase *CreateRemoteClient(TRemoteConExchange *remote, int port) = 0;
};
