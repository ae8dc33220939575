#pragma once
// The peer nodes of the exchange server. A program on another computer
// connects to this computer's exchange server and attaches at a node
// address; the server then creates one of these nodes for the connection
// and registers it at that address, so that the local nodes there exchange
// messages with the remote program as with any other node.
//
// Kinds, by the connect type of the attach record:
//   rctBasic    TConBasicClientSocket    relays while master
//   rctHead     TConHeadClientSocket     relays a head
//   rctSonarGhost, rctSidescanGhost      present a local sonar as a head
//               (core/remote/ConSonarGhostClientSocket.h)
//   rctStream   TConStreamClientSocket   relays while active
//   rctLog      TConLogClientSocket      feeds the logger; sends only keyed messages
//   rctQel      TConQelClientSocket      relays while active, first only
//   rctKorNav   TConKorNavClientSocket   as rctHead, never sends type 77

#include "core/exchange/ConPeerBase.h"
#include "core/remote/SocketPacketProcessor.h"

#include <QAbstractSocket>
#include <array>
#include <string>

class TConExchange;

// Sends a node message to the other side of a connection as data frames.
// A message longer than a frame can carry (a long multibeam message) crosses
// as numbered parts of at most kSocketPartBody body bytes, which the
// receiving node's reassembler joins again. False when nothing was sent.
constexpr size_t kSocketPartBody = 64000;
bool SendNodeMessage(TSocketPacketProcessor *Processor, const TConMsg &Msg);

class TConBasicClientSocket : public TConPeerBase {
  Q_OBJECT

public:
  explicit TConBasicClientSocket(QObject *owner = nullptr);
  ~TConBasicClientSocket() override;

  // Takes over an attached connection: the node, priority, class, connect
  // type and key come from the attach record as received; the connection's
  // data, control records and release come to this node from now on. Tells
  // the remote program it is connected, then registers at the address.
  virtual void CreatePeer(TConSocketProcessor *Processor, TConExchange *Exchange, ByteSpan AttachRecord);

  // The connection's processor is being freed: the node switches off, every
  // node hears that a peer went, and the node frees itself.
  virtual void SocketDisconnected(TSocketPacketProcessor *Processor, QAbstractSocket *Socket);
  // A data message from the remote program.
  virtual void SocketData(const TConMsg &Msg);
  // A control record from the remote program after the attach.
  virtual void ControlReceived(TSocketPacketProcessor *Processor, ByteSpan Record);

  // Local traffic of the address goes to the remote program.
  void Write(const TConMsg &msg) override;
  // Reports the master state to the remote program, then the base event.
  void ConNodeListChanged(TNodes nd) override;

  TConSocketProcessor *Processor() const { return processor_; }
  const std::array<uint8_t, kCtlKeyLen> &AttachKey() const { return key_; }
  // The node that property requests address: the last node of the peer's
  // address that is not itself a peer.
  TConNode *TargetNode() const;

  // "ClassName,Prop1,Prop2,..." with the published properties in
  // alphabetical order; "Name,Value,Kind[,ObjectClass]" for one property
  // (empty when the name is not published).
  static std::string PropertyNamesText(const TConNode *node);
  static std::string PropertyInfoText(TConNode *node, const std::string &name);

protected:
  // Whether a local message goes to the remote program.
  virtual bool PassesToRemote(const TConMsg &msg) const;
  // Sends a message to the remote program while the connection is open.
  bool SendToRemote(const TConMsg &msg);
  bool SendControlRecord(TNodes nd, uint8_t command, uint8_t value);

private:
  // Hands the processor back: none of its events reach this node any more.
  void DetachProcessor();

  TConSocketProcessor *processor_ = nullptr;
  std::array<uint8_t, kCtlKeyLen> key_{};
};

// Relays a head: while master, remote messages go to their source and
// destination addresses; otherwise a header-less message (source and
// destination 0) goes to the master of the peer's own address only.
class TConHeadClientSocket : public TConBasicClientSocket {
  Q_OBJECT

public:
  using TConBasicClientSocket::TConBasicClientSocket;
  void SocketData(const TConMsg &Msg) override;
};

// As the head peer, but never passes the high-rate navigation data
// (mtKorNavDulmarHsData) to the remote program.
class TConKorNavClientSocket : public TConHeadClientSocket {
  Q_OBJECT

public:
  using TConHeadClientSocket::TConHeadClientSocket;

protected:
  bool PassesToRemote(const TConMsg &msg) const override;
};

// While active, remote messages go to their source address.
class TConStreamClientSocket : public TConBasicClientSocket {
  Q_OBJECT

public:
  using TConBasicClientSocket::TConBasicClientSocket;
  void SocketData(const TConMsg &Msg) override;
};

// While active, remote messages go to the first node of their source
// address only.
class TConQelClientSocket : public TConBasicClientSocket {
  Q_OBJECT

public:
  using TConBasicClientSocket::TConBasicClientSocket;
  void SocketData(const TConMsg &Msg) override;
};

// A remote source of log records: what it sends goes straight into the
// log while logging; local messages reach it only when the first 16 bytes
// of their body equal the key of its attach record. Its version and
// user-configuration records are empty ones of its own address, so that a
// log names it as a source.
class TConLogClientSocket : public TConBasicClientSocket {
  Q_OBJECT

public:
  explicit TConLogClientSocket(QObject *owner = nullptr);
  void CreatePeer(TConSocketProcessor *Processor, TConExchange *Exchange, ByteSpan AttachRecord) override;
  void SocketData(const TConMsg &Msg) override;
  void GetVersionRec(TConMsg &rec) override { rec = version_; }
  void GetBBUserRec(TConMsg &rec) override { rec = user_; }

protected:
  bool PassesToRemote(const TConMsg &msg) const override;

private:
  TConMsg version_;
  TConMsg user_;
};

// The base of the ghosts: registered as a priority-0 listener whatever the
// attach record asks, always master of what it answers itself, and deaf to
// data from the remote program unless a descendant handles it.
class TServerGhostClient : public TConBasicClientSocket {
  Q_OBJECT

public:
  using TConBasicClientSocket::TConBasicClientSocket;
  void CreatePeer(TConSocketProcessor *Processor, TConExchange *Exchange, ByteSpan AttachRecord) override;
  bool IsMaster() override { return true; }
  void SocketData(const TConMsg &Msg) override { (void)Msg; }
};
