#pragma once
// The two small components through which the navigation window fires a
// responder (a positioning unit wired to answer a trigger rather than an
// acoustic interrogation) once per ping.
//
// TConResponder fires whatever node already serves its address: a head
// link (head command 67) or the generic serial node of the first responder
// line (a generic-data "p"). It keeps no state about pings and never
// registers with the exchange.
//
// TConResponderHead is a head link of its own, for a responder head that
// no other node serves.

#include "core/base/Component.h"
#include "core/exchange/ConMsg.h"
#include "heads/node/ConHead.h"

#include <QPointer>

class TBasicConExchange;

class TConResponder : public TComponent {
  Q_OBJECT

public:
  // The generic node that fires the first responder line.
  static constexpr const char *kGenericResponderName = "ConGenericResponder";

  explicit TConResponder(QObject *owner = nullptr);

  TNodes Node() const { return node_; }
  void SetNode(TNodes value) { node_ = value; }
  TBasicConExchange *Connection() const { return connection_; }
  void SetConnection(TBasicConExchange *value) { connection_ = value; }

  // A head at Node counts as available before its configuration came, and
  // the trigger goes at once instead of with the head's next commands.
  bool DirectTrigger = false;

  bool IsAvailable() const;
  // Sends the trigger when available; nothing otherwise.
  void Fire();

private:
  TNodes node_ = 2;
  QPointer<TBasicConExchange> connection_;
};

class TConResponderHead : public TConHead {
  Q_OBJECT

public:
  explicit TConResponderHead(QObject *owner = nullptr);
  // Writes "Node" back (unless StopLoadSettings).
  ~TConResponderHead() override;

  // On: reads the settings first; without a store or key the node stays
  // unregistered. Off: as every head.
  void SetActive(bool value) override;
  // Head command 67 to the node's own address (sent only while master).
  void SendFire();

  // "Node", "Priority", "AppClass" under Key; each answers whether the
  // store and key were there (always true with StopLoadSettings).
  bool LoadSettings();
  bool SaveSettings();
};
