#pragma once
// A simulated head of the older V3 protocol on a pseudo-terminal of its own.
// Commands arrive as V3 command lines ("*" and two hex digits per record
// byte, a line feed); the head answers each with one reply line: the 5-byte
// header (length word, 1, node, 1), the reply code and its payload, ended by
// a line feed. It answers the idle poll with a Nak, parameters and the
// plain commands with an Ack, and version, user-configuration, data and aux
// requests with their records. Command 32 moves it to V4: from then on it
// is an ordinary HeadSim speaking V4 frames on the same line.
//
// A reply's first word is its length (the bytes before its line feed). Its
// data may hold any byte, the line feed included, as a real head's samples
// do: the data replies carry 0x0A among their samples, so a receiver must
// take each reply by its length word, not by the line.

#include "tools/headsim/HeadSim.h"
#include "tools/headsim/Pty.h"

#include <QSocketNotifier>
#include <memory>
#include <string>
#include <vector>

namespace headsim {

class V3HeadSim : public HeadSim {
  Q_OBJECT

public:
  V3HeadSim(const HeadKind &kind, TNodes node = 0, QObject *parent = nullptr);
  ~V3HeadSim() override;

  // Opens the pseudo-terminal; false with the reason in PtyError().
  bool Start();
  const std::string &SlavePath() const { return pty_.SlavePath(); }
  const std::string &PtyError() const { return pty_.Error(); }

  bool V4() const { return v4_; }
  // Answer data requests with Busy instead of data.
  bool busy = false;
  // The V3 command records received, as they came.
  std::vector<std::vector<uint8_t>> records;

  // V3 replies before the move to V4, V4 frames after it.
  void Send(const TConMsg &msg) override;
  // One reply line: header, code, payload, line feed.
  void Reply(uint8_t code, const std::vector<uint8_t> &payload = {});

private:
  void ReadLine();
  void Command(const std::vector<uint8_t> &record);
  std::vector<uint8_t> Data();

  Pty pty_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::string in_;
  TV4Decoder dec_;
  bool v4_ = false;
  uint32_t dataCount_ = 0;
};

} // namespace headsim
