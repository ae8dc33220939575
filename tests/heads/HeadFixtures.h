#pragma once
// An exchange with a head node, a sink standing for the link side at 255
// and a logger that records what the exchange hands it.

#include "TestNodes.h"
#include "core/exchange/ConExchange.h"
#include "heads/node/ConHead.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace heads_test {

// The head node address the head tests use.
constexpr TNodes kHead = 12;

// The link side: every message the exchange delivers to 255.
using testing_support::RecordingNode;
inline std::unique_ptr<RecordingNode> MakeLinkSink(TBasicConExchange *x) {
  return std::make_unique<RecordingNode>(x, nodes::Link, TPriority(1));
}

class RecordingLogger : public TExchangeLogger {
  Q_OBJECT

public:
  bool IsLogging() const override { return true; }
  bool IsReplaying() const override { return replaying; }
  int ReplayFormat() const override { return format; }
  void LogRecord(const TConMsg &msg) override { records.push_back(msg); }
  void StoreVersionRecord(TNodes, const TConMsg &rec) override { versions.push_back(rec); }
  void StoreBBUserRecord(TNodes, const TConMsg &rec) override { users.push_back(rec); }

  bool replaying = false;
  int format = 32;
  std::vector<TConMsg> records;
  std::vector<TConMsg> versions;
  std::vector<TConMsg> users;
};

// A reply from the head at src: header, then body.
inline TConMsg Reply(TNodes src, uint8_t type, const std::vector<uint8_t> &body = {}, uint8_t seq = kSeqLast) {
  TConMsg m(kMsgHdrLen + body.size());
  m.SetSrc(src);
  m.SetDest(nodes::Link);
  m.SetType(type);
  m.SetSeq(seq);
  m.SetNode(src);
  if (!body.empty()) std::memcpy(m.Data() + kMsgHdrLen, body.data(), body.size());
  return m;
}

// A 250-byte user-configuration body with the given board and head type.
inline std::vector<uint8_t> UserCfgBody(uint8_t boardType, uint8_t headType) {
  std::vector<uint8_t> b(250, 0);
  b[4] = 250;
  b[6] = boardType;
  b[46] = headType;
  return b;
}

// An 11-byte version body: program version, board type, code size, sum, node.
inline std::vector<uint8_t> VersionBody(uint8_t program, uint8_t boardType, TNodes node) {
  std::vector<uint8_t> b(11, 0);
  b[0] = program;
  b[1] = boardType & 0x0F;
  b[4] = 0x00;
  b[5] = 0x40; // 16 KiB of code
  b[8] = 0x34;
  b[9] = 0x12;
  b[10] = node;
  return b;
}

// One Intel-hex record with its checksum: ":" count, address, type, data.
inline std::string HexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t> &data = {}) {
  std::vector<uint8_t> b = {uint8_t(data.size()), uint8_t(address >> 8), uint8_t(address), type};
  b.insert(b.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t v : b) sum = uint8_t(sum + v);
  b.push_back(uint8_t(-sum));
  static const char digits[] = "0123456789ABCDEF";
  std::string line = ":";
  for (uint8_t v : b) {
    line += digits[v >> 4];
    line += digits[v & 15];
  }
  return line;
}
inline std::string HexEnd() { return HexRecord(0x01, 0); }

} // namespace heads_test
