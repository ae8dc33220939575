/*
 * Plays a head that answers V3 command lines until command 32 sets v4_, then passes the same
 * terminal's bytes to a V4 decoder. ReadLine cuts the input into lines and decodes them, Command
 * chooses the answer and Reply writes it; V4 commands go through dec_ to Received instead. Nothing
 * is read before Start has set up the notifier.
 */
#include "tools/headsim/V3Head.h"

#include "core/base/Text.h"
#include "platform/Clock.h"

namespace headsim {

namespace {
constexpr uint8_t kNak = 6;
constexpr uint8_t kAck = 5;
constexpr size_t kAuxReplyLen = 103;
} // namespace

V3HeadSim::V3HeadSim(const HeadKind &kind, TNodes node, QObject *parent) : HeadSim(kind, node, parent) {
  dec_.V4Mode = true;
  dec_.OnRx = [this](std::string_view body) {
    TConMsg cmd;
    if (V4BodyToMsg(body, 0.0, cmd)) Received(cmd);
  };
}

V3HeadSim::~V3HeadSim() { notifier_.reset(); }

bool V3HeadSim::Start() {
  if (!pty_.Ok()) return false;
  if (!notifier_) {
    notifier_ = std::make_unique<QSocketNotifier>(pty_.Master(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { ReadLine(); });
  }
  return true;
}

void V3HeadSim::ReadLine() {
  const std::string bytes = pty_.ReadAvailable();
  if (bytes.empty()) return;
  rawIn += bytes;
  if (v4_) {
    dec_.RxData(bytes, platform::ActiveClock().MonotonicNs() / 1000000);
    return;
  }
  in_ += bytes;
  size_t end;
  while ((end = in_.find('\n')) != std::string::npos) {
    const std::string line = in_.substr(0, end);
    in_.erase(0, end + 1);
    const size_t star = line.find('*');
    if (star == std::string::npos) continue;
    std::vector<uint8_t> record;
    // Command reads record[5], so shorter records are dropped here and never reach records.
    if (!HexToBytes(line.substr(star + 1), record) || record.size() < 6) continue;
    records.push_back(record);
    Command(record);
    // The move to V4 takes the rest of what arrived with it.
    if (v4_) {
      // Frames may follow the line of command 32 in the same read. Left in in_ they would be lost,
      // since ReadLine no longer looks there once v4_ is set.
      const std::string rest = std::move(in_);
      in_.clear();
      dec_.RxData(rest, platform::ActiveClock().MonotonicNs() / 1000000);
      return;
    }
  }
}

void V3HeadSim::Command(const std::vector<uint8_t> &record) {
  // A silent head also skips the effects: no power-up and no move to V4, though the record is
  // already kept.
  if (faults.silent) return;
  switch (record[5]) {
  case 0:
    Reply(kNak);
    break;
  case 2: {
    const TConMsg v = VersionReply();
    Reply(3, std::vector<uint8_t>(v.Data() + kMsgHdrLen, v.Data() + v.Size()));
    break;
  }
  case 3:
    PowerUp();
    Reply(kAck);
    break;
  case 4:
    Reply(8, userCfg_);
    break;
  case 10:
    if (busy)
      Reply(4);
    else
      Reply(1, Data());
    break;
  case 17: {
    // The aux text comes back in the reply record.
    std::vector<uint8_t> aux(kAuxReplyLen, 0);
    // Text starts at record[6]: a 10-byte record fills aux[0] to aux[3], the rest stays zero, and
    // text past 103 bytes is cut.
    for (size_t i = 0; i + 6 < record.size() && i < aux.size(); ++i) aux[i] = record[6 + i];
    Reply(10, aux);
    break;
  }
  case 32:
    Reply(kAck);
    v4_ = true;
    break;
  case 1:
  case 12:
  case 15:
    Reply(kAck);
    break;
  default:
    Reply(kNak);
    break;
  }
}

std::vector<uint8_t> V3HeadSim::Data() {
  const size_t n = std::max<size_t>(Kind().dataLen, 4);
  std::vector<uint8_t> d(n);
  StoreLE<uint16_t>(MutableByteSpan(d), 0, uint16_t(n));
  // Every byte value in turn, 0x0A first: the line feed inside the data.
  for (size_t i = 2; i < n; ++i) d[i] = uint8_t(0x0A + dataCount_ + i - 2);
  // Shifts the ramp by one per reply: the first starts 0A 0B 0C, the next 0B 0C 0D.
  ++dataCount_;
  return d;
}

void V3HeadSim::Reply(uint8_t code, const std::vector<uint8_t> &payload) {
  std::string line(6, '\0');
  // An Ack without payload has length 6, an aux reply 6 + 103 = 109.
  StoreLE<uint16_t>(MutableByteSpan(reinterpret_cast<uint8_t *>(line.data()), 2), 0, uint16_t(6 + payload.size()));
  line[2] = 1;
  line[3] = char(Node());
  line[4] = 1;
  line[5] = char(code);
  line.append(payload.begin(), payload.end());
  line.push_back('\n');
  pty_.Write(line);
}

void V3HeadSim::Send(const TConMsg &msg) {
  // A V3 head speaks only when asked; after the move it frames like any head.
  if (!v4_ || faults.silent) return;
  const std::string frame = EncodeV4Frame(msg, lineFeed);
  if (!frame.empty()) pty_.Write(frame);
}

} // namespace headsim
