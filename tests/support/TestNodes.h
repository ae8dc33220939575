#pragma once
// A node for tests: it sits at an address of an exchange, records what
// reaches it and the log states it is told, and can stand for a link, a
// head or a device. Header-only: only the test programs that link the core
// library include it.

#include "core/exchange/ConExchange.h"
#include "core/exchange/ConNode.h"

#include <functional>
#include <vector>

namespace testing_support {

class RecordingNode : public TConNode {
public:
  // Placed at nd of x with the priority, enabled and (unless told not to)
  // switched on.
  RecordingNode(TBasicConExchange *x, TNodes nd, TPriority priority = 0, bool activate = true) {
    SetNode(nd);
    SetPriority(priority);
    SetEnabled(true);
    SetConnection(x);
    if (activate) SetActive(true);
  }
  ~RecordingNode() override { SetActive(false); }

  void Write(const TConMsg &msg) override {
    received.push_back(msg);
    if (onWrite) onWrite(msg);
    TConNode::Write(msg);
  }
  void LogStateChanged(int state) override {
    logStates.push_back(state);
    TConNode::LogStateChanged(state);
  }
  void GetVersionRec(TConMsg &rec) override {
    if (version.Len())
      rec = version;
    else
      TConNode::GetVersionRec(rec);
  }
  void GetBBUserRec(TConMsg &rec) override {
    if (user.Len())
      rec = user;
    else
      TConNode::GetBBUserRec(rec);
  }
  // Sends msg from this node to nd.
  void SendTo(TNodes nd, const TConMsg &msg) {
    if (Connection()) Connection()->Send(this, nd, msg, false);
  }

  std::vector<TConMsg> received;
  std::vector<int> logStates;
  std::function<void(const TConMsg &)> onWrite;
  // The records handed to a new log; a zero length word means none.
  TConMsg version = Empty();
  TConMsg user = Empty();

private:
  static TConMsg Empty() {
    TConMsg m;
    m.SetLen(0);
    return m;
  }
};

} // namespace testing_support
