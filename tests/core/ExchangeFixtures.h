/*
 * Records what an exchange does with its nodes, so that a test can compare it with plain values.
 * The node classes share one journal through a pointer, which turns the order of deliveries across
 * several nodes into a single string. Their constructors register them on an exchange but leave
 * activation to the test. The logger stands on the other side: it answers the exchange from public
 * switches and keeps what it is handed in vectors. Messages to feed in come from the helper at the
 * end.
 */
#pragma once
// Small nodes, a head, a peer and a logger for the exchange tests. Every
// node writes "<name>" into a shared journal when a message reaches it.

#include "core/exchange/ConExchange.h"
#include "core/exchange/ConHeadBase.h"
#include "core/exchange/ConPeerBase.h"

#include <QFlags>
#include <functional>
#include <string>

// Words are parted by one space with none in front, so adding "A" and then "B" gives exactly "A
// B". Tests compare the whole text, and clear it between steps.
struct Journal {
  std::string text;
  void Add(const std::string &s) {
    if (!text.empty()) text += ' ';
    text += s;
  }
};

// Names a test node, gives it its address and priority, and places it,
// enabled, on the exchange (if one is given).
inline void PlaceTestNode(TConNode &node, const std::string &name, TNodes nd, TPriority pri, TBasicConExchange *x) {
  // The connection comes last, so the exchange meets a node that already has its name, address,
  // priority and enabled state.
  node.SetName(name);
  node.SetNode(nd);
  node.SetPriority(pri);
  node.SetEnabled(true);
  node.SetConnection(x);
}

class TestNode : public TConPublishedNode {
  Q_OBJECT
  Q_PROPERTY(double Range READ Range WRITE SetRange)
  Q_PROPERTY(int Gain READ Gain WRITE SetGain)
  Q_PROPERTY(int ReadOnlyCount READ Gain)
  Q_PROPERTY(qint64 Big READ Big WRITE SetBig)
  Q_PROPERTY(char Letter READ Letter WRITE SetLetter)
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(Options Flags READ Flags WRITE SetFlags)
  Q_PROPERTY(Mode ScanMode READ ScanMode WRITE SetScanMode)

public:
  enum Mode { mdSector, mdContinuous, mdPolar };
  Q_ENUM(Mode)
  enum Option { opInvert = 1, opMotorOff = 2, opTxOff = 4 };
  Q_DECLARE_FLAGS(Options, Option)
  Q_FLAG(Options)

  TestNode(const std::string &name, Journal *journal, TNodes nd, TPriority pri, TBasicConExchange *x = nullptr)
      : journal_(journal) {
    PlaceTestNode(*this, name, nd, pri, x);
  }

  // The journal entry comes first, so an onWrite callback already finds this node's name in the
  // text. A null journal turns recording off.
  void Write(const TConMsg &msg) override {
    if (journal_) journal_->Add(Name());
    TConNode::Write(msg);
    if (onWrite) onWrite(msg);
  }
  void Touch() override { ++touches; }
  // Leaves an entry such as "Head.inv40", which a test can tell from a delivery, and does not call
  // the base class.
  void Invalidate(TNodes nd) override {
    if (journal_) journal_->Add(Name() + ".inv" + std::to_string(nd));
  }
  void Tick() override { ++ticks; }
  // A record the test has put in version wins; while its length is 0 the base class builds the
  // answer.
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

  double Range() const { return range_; }
  void SetRange(double v) { range_ = v; }
  int Gain() const { return gain_; }
  void SetGain(int v) { gain_ = v; }
  qint64 Big() const { return big_; }
  void SetBig(qint64 v) { big_ = v; }
  char Letter() const { return letter_; }
  void SetLetter(char v) { letter_ = v; }
  QString Caption() const { return caption_; }
  void SetCaption(const QString &v) { caption_ = v; }
  Options Flags() const { return flags_; }
  void SetFlags(Options v) { flags_ = v; }
  Mode ScanMode() const { return mode_; }
  void SetScanMode(Mode v) { mode_ = v; }

  // Checked before each call, because calling an empty std::function throws.
  std::function<void(const TConMsg &)> onWrite;
  int touches = 0;
  int ticks = 0;
  TConMsg version = NoRecord();
  TConMsg user = NoRecord();
  // Sets length 0 explicitly, the mark by which GetVersionRec and GetBBUserRec know that the test
  // supplied nothing.
  static TConMsg NoRecord() {
    TConMsg m;
    m.SetLen(0);
    return m;
  }

private:
  // Not owned: the journal has to outlive the last message written to the node.
  Journal *journal_;
  double range_ = 50;
  int gain_ = 10;
  qint64 big_ = 0;
  char letter_ = 'a';
  QString caption_;
  Options flags_;
  Mode mode_ = mdSector;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TestNode::Options)

class TestHead : public TConHeadBase {
  Q_OBJECT

public:
  TestHead(const std::string &name, Journal *journal, TNodes nd, TPriority pri, TBasicConExchange *x = nullptr)
      : journal_(journal) {
    PlaceTestNode(*this, name, nd, pri, x);
  }
  // Read from a public field at each call, so a test can change the answer while the head is on
  // the exchange.
  uint8_t ConfigState() const override { return configState; }
  void Write(const TConMsg &msg) override {
    if (journal_) journal_->Add(Name());
    TConNode::Write(msg);
  }
  uint8_t configState = 0;

private:
  Journal *journal_;
};

class TestPeer : public TConPeerBase {
  Q_OBJECT

public:
  TestPeer(const std::string &name, Journal *journal, TNodes nd, TPriority pri, TBasicConExchange *x = nullptr)
      : journal_(journal) {
    PlaceTestNode(*this, name, nd, pri, x);
  }
  void Write(const TConMsg &msg) override {
    if (journal_) journal_->Add(Name());
    TConNode::Write(msg);
  }

private:
  Journal *journal_;
};

class TestLogger : public TExchangeLogger {
  Q_OBJECT

public:
  bool IsLogging() const override { return logging; }
  bool IsReplaying() const override { return replaying; }
  int ReplayFormat() const override { return format; }
  // Keeps a copy, so the test can compare the message after the sender's own has gone.
  void LogRecord(const TConMsg &msg) override { records.push_back(msg); }
  void StoreVersionRecord(TNodes address, const TConMsg &rec) override { versions.push_back({address, rec}); }
  void StoreBBUserRecord(TNodes address, const TConMsg &rec) override { users.push_back({address, rec}); }

  bool logging = false;
  bool replaying = false;
  int format = 30;
  std::vector<TConMsg> records;
  std::vector<std::pair<TNodes, TConMsg>> versions;
  std::vector<std::pair<TNodes, TConMsg>> users;
};

// A record message of the given size, type and source (length word = size).
inline TConMsg Record(size_t size, uint8_t type, TNodes src) {
  // Destination and payload are left to the caller; Message() in the server tests fills in both.
  TConMsg m(size);
  m.SetType(type);
  m.SetSrc(src);
  m.SetSeq(kSeqLast);
  return m;
}
