#pragma once
// Class identity of the nodes that stand for programs on other computers:
// the peers that the exchange server attaches (their kinds derive from
// TConPeerBase) and the client node through which a relayed node reaches
// another computer (TConRemoteClientBase). The socket work fills them in;
// the exchange relies only on what is declared here.

#include "core/exchange/ConNode.h"

// A peer attached through the exchange server. SendToClientSockets writes
// only to nodes of this class.
class TConPeerBase : public TConNode {
  Q_OBJECT

public:
  explicit TConPeerBase(QObject *owner = nullptr) : TConNode(owner) { isPeer_ = true; }
};

// The client node that a remote exchange registers at 255 to carry its
// relayed node's traffic to another computer's exchange server.
class TConRemoteClientBase : public TConNode {
  Q_OBJECT

public:
  explicit TConRemoteClientBase(QObject *owner = nullptr) : TConNode(owner) {}

  // The relayed node's address and priority, sent in the attach record.
  TNodes RelayedNode() const { return relayedNode_; }
  void SetRelayedNode(TNodes value) { relayedNode_ = value; }
  TPriority RelayedPriority() const { return relayedPriority_; }
  void SetRelayedPriority(TPriority value) { relayedPriority_ = value; }
  // The master state that the other computer last reported for the relayed
  // node.
  bool RemoteMaster() const { return remoteMaster_; }
  void SetRemoteMaster(bool value) { remoteMaster_ = value; }

private:
  TNodes relayedNode_ = 0;
  TPriority relayedPriority_ = 0;
  bool remoteMaster_ = false;
};
