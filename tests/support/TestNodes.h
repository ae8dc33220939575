#pragma once
// The one test node: it sits at an address of an exchange, records what
// reaches it, the touches and the log states it is told, and can stand for
// a link, a head or a device. Header-only: only the test programs that link
// the core library include it.

#include "core/exchange/ConExchange.h"
#include "core/exchange/ConNode.h"

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

class RecordingNode : public TConNode {
public:
  // Placed at nd of x with the priority, enabled and (unless told not to)
  // switched on.
  RecordingNode(TBasicConExchange *x, TNodes nd, TPriority priority = 0, bool activate = true) {
    Place(x, nd, priority);
    if (activate && x) SetActive(true);
  }
  // The same with a name; a journal, when given, gets the name (blank
  // separated) for every message that reaches the node.
  RecordingNode(TBasicConExchange *x, TNodes nd, std::string name, std::string *journal = nullptr,
                TPriority priority = 1)
      : journal_(journal) {
    SetName(name);
    Place(x, nd, priority);
    if (x) SetActive(true);
  }
  ~RecordingNode() override { SetActive(false); }

  void Write(const TConMsg &msg) override {
    received.push_back(msg);
    if (journal_) *journal_ += (journal_->empty() ? "" : " ") + Name();
    if (onWrite) onWrite(msg);
    TConNode::Write(msg);
  }
  void Touch() override { ++touches; }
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
  // The sizes of what reached the node, in order.
  std::vector<size_t> Sizes() const {
    std::vector<size_t> out;
    for (const TConMsg &m : received) out.push_back(m.Size());
    return out;
  }

  std::vector<TConMsg> received;
  std::vector<int> logStates;
  int touches = 0;
  std::function<void(const TConMsg &)> onWrite;
  // The records handed to a new log; a zero length word means none.
  TConMsg version = Empty();
  TConMsg user = Empty();

private:
  void Place(TBasicConExchange *x, TNodes nd, TPriority priority) {
    SetNode(nd);
    SetPriority(priority);
    SetEnabled(true);
    SetConnection(x);
  }
  static TConMsg Empty() {
    TConMsg m;
    m.SetLen(0);
    return m;
  }
  std::string *journal_ = nullptr;
};

} // namespace testing_support
