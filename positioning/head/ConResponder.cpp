/*
 * Fires a responder through whichever node holds the configured address, and provides a head link
 * that can do the same on its own. The responder looks its node up in the exchange on each call
 * and keeps no pointer to it, so a node replaced between pings does no harm. The head link takes
 * its address, priority and class from the settings as it goes active, and writes the address back
 * on destruction.
 */
#include "positioning/head/ConResponder.h"

#include "core/exchange/ConExchange.h"
#include "core/exchange/ConGeneric.h"
#include "core/exchange/GenericData.h"
#include "core/settings/RegistryCtrl.h"

TConResponder::TConResponder(QObject *owner) : TComponent(owner) {}

bool TConResponder::IsAvailable() const {
  if (!connection_) return false;
  TConNode *node = connection_->FirstNodeAt(node_);
  if (!node) return false;
  if (auto *head = qobject_cast<TConHead *>(node)) return DirectTrigger || head->ConfigValid;
  return node->objectName() == QLatin1String(kGenericResponderName);
}

void TConResponder::Fire() {
  // This check also guarantees that the lookup below finds a node, so the result is used without a
  // null test.
  if (!IsAvailable()) return;
  TConNode *node = connection_->FirstNodeAt(node_);
  if (auto *head = qobject_cast<TConHead *>(node)) {
    if (DirectTrigger)
      head->SendResponderTrigger();
    else
      head->QueueResponderTrigger();
    return;
  }
  if (auto *generic = qobject_cast<TConGeneric *>(node)) {
    const uint8_t fire = 'p';
    generic->SendGenericData(&fire, 1, gentype::Responder);
  }
}

TConResponderHead::TConResponderHead(QObject *owner) : TConHead(owner) {
  SetNode(2);
  SetPriority(128);
  SetConClass(atResponderHd);
  SetAutoGetData(false);
}

TConResponderHead::~TConResponderHead() {
  SaveSettings();
  TConResponderHead::SetActive(false);
}

void TConResponderHead::SetActive(bool value) {
  if (!Connection()) return;
  // Settings are read only on the change from off to on; a repeated activation keeps the current
  // address.
  if (value && !Active()) SetEnabled(LoadSettings());
  TConHead::SetActive(value);
}

void TConResponderHead::SendFire() {
  if (Connection()) SendCommand(mtResponderPing, Node());
}

bool TConResponderHead::LoadSettings() {
  // Answering true here lets SetActive enable the node with the values already set, for example
  // address 2 and priority 128 from the constructor.
  if (StopLoadSettings()) return true;
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return false;
  SetNode(TNodes(reg->ReadInteger(Key(), RegValueName("Node"), 2)));
  SetPriority(TPriority(reg->ReadInteger(Key(), RegValueName("Priority"), 128)));
  SetConClass(TAppClasses(reg->ReadInteger(Key(), RegValueName("AppClass"), atResponderHd)));
  return true;
}

bool TConResponderHead::SaveSettings() {
  if (StopLoadSettings()) return true;
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return false;
  reg->WriteInteger(Key(), RegValueName("Node"), Node());
  return true;
}
