#pragma once
// What the tests of the attitude nodes share: an exchange with a sink at the
// link side, a logger that keeps what it is handed, a settings store, and
// head replies built byte by byte.

#include "TestNodes.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/ExchangeLogger.h"
#include "core/globals/ConGlobals.h"
#include "tools/headsim/HeadSim.h"

#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace ins_test {

using testing_support::RecordingNode;

// A child timer fired now, as if its interval had passed.
inline void FireTimer(QTimer *t) {
  ASSERT_NE(t, nullptr);
  QTimerEvent e(t->timerId());
  QCoreApplication::sendEvent(t, &e);
}

class KeptLog : public TExchangeLogger {
public:
  bool IsLogging() const override { return true; }
  bool IsReplaying() const override { return false; }
  int ReplayFormat() const override { return 32; }
  void LogRecord(const TConMsg &msg) override { records.push_back(msg); }
  void StoreVersionRecord(TNodes, const TConMsg &) override {}
  void StoreBBUserRecord(TNodes, const TConMsg &) override {}
  std::vector<TConMsg> records;
};

// An exchange with the link side recorded and a settings store.
struct Bench {
  TConGlobals globals; // current while it lives
  testing_support::TempSettings settings;
  TBasicConExchange x;
  KeptLog log;
  std::unique_ptr<RecordingNode> link;
  Bench() {
    x.SetLogger(&log);
    link = std::make_unique<RecordingNode>(&x, nodes::Link, TPriority(1));
  }
  // What reached the link side of the given type.
  std::vector<TConMsg> Sent(uint8_t type) const {
    std::vector<TConMsg> out;
    for (const TConMsg &m : link->received)
      if (m.Type() == type) out.push_back(m);
    return out;
  }
  // A reply of the head at src delivered to src's nodes, as the link does.
  void FromHead(TNodes src, uint8_t type, const std::vector<uint8_t> &body) {
    TConMsg m = headsim::ReplyFrom(src, type, ByteSpan(body.data(), body.size()));
    x.Send(link.get(), src, m, false);
  }
};

// An attitude record: time, two carried words, roll and pitch (thousandths
// of a degree), little-endian.
inline std::vector<uint8_t> AttRecord(uint32_t time, int32_t roll, int32_t pitch) {
  std::vector<uint8_t> b(18, 0);
  auto put32 = [&b](size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  put32(0, time);
  b[4] = 0xA4;
  b[5] = 0xA5;
  put32(6, 0xB9B8B7B6);
  put32(10, uint32_t(roll));
  put32(14, uint32_t(pitch));
  return b;
}

} // namespace ins_test
