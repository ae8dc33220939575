#pragma once
// A bathy node on an exchange with its settings, configured by a simulated
// head's version and user-configuration replies, and records of that head.

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "instruments/bathy/ConBathy.h"
#include "tests/support/TestSettings.h"
#include "tests/support/TestSupport.h"
#include "tools/headsim/BathyHead.h"

#include <QWidget>
#include <memory>
#include <string>

namespace bathy_test {

constexpr TNodes kBathyNode = 40;
const std::string kBathyHeadKey = "Heads\\Bathy 40";

struct NodeRig {
  testing_support::TempSettings settings;
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TConExchange x;

  NodeRig() {
    x.SetAllowRemoteConnects(false);
    x.SetActive(true);
    HeadKey(kBathyHeadKey, 1);
  }
  void HeadKey(const std::string &key, int priority) {
    settings.reg.WriteInteger(key, "Node", kBathyNode);
    settings.reg.WriteInteger(key, "Priority", priority);
  }
  // A node of the head key, switched on.
  std::unique_ptr<TConBathy> Node(const std::string &key = kBathyHeadKey) {
    auto n = std::make_unique<TConBathy>();
    n->SetGlobals(&globals);
    n->SetConnection(&x);
    n->SetRegCtrl(&settings.reg);
    n->SetKey(key);
    n->SetActive(true);
    return n;
  }
};

// The head's version and configuration into the node: it is configured.
inline void Configure(TConBathy &n, const headsim::BathySim &head) {
  n.Write(head.VersionReply());
  n.Write(head.UserCfgReply());
}

// A V7 digital record with these engineering values.
inline TConMsg Digital(const headsim::BathySim &head, double psi, double temp = 10, double cond = 40) {
  headsim::BathyReading r;
  r.absPsi = psi;
  r.temperature = temp;
  r.conductivity = cond;
  r.dqTemperature = temp;
  return head.Record(r);
}

// Pictures for a look, into the folder INSTRUMENT_SHOTS names (none: kept
// nowhere).
inline void Shot(QWidget *w, const std::string &name) {
  const QString folder = qEnvironmentVariable("INSTRUMENT_SHOTS");
  if (!folder.isEmpty()) w->grab().save(folder + "/" + QString::fromStdString(name) + ".png");
}

} // namespace bathy_test
