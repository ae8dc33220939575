#pragma once
// A simulated instrument head on a pseudo-terminal. It speaks V4 frames:
// answers version, user-configuration and data requests, takes parameters
// and a new user configuration, reboots on command and sends alives, as a
// head of the kind chosen from HeadKinds() would. Faults can be injected on
// what it sends: junk before frames, bad hex lengths, frames split over two
// writes, and silence.

#include "core/exchange/ConMsg.h"
#include "links/V4Codec.h"
#include "tools/headsim/Pty.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace headsim {

// One kind of head. Every kind the simulator can play is one row of
// HeadKinds().
struct HeadKind {
  const char *name;
  TNodes node;            // default node address
  uint8_t boardType;      // 0..15 (15: the head type says what it is)
  uint8_t headType;       // user-configuration byte 46
  uint8_t programVersion; // bits 0-7 of the version word
  uint32_t codeSize;      // program code size in the version record
  uint16_t codeSum;       // program code sum in the version record
  uint16_t cfgLength;     // user-configuration length word (byte 4)
  uint32_t dataLen;       // body bytes of one data reply
  uint8_t dataParts;      // parts a data reply is sent in
};

const std::vector<HeadKind> &HeadKinds();
const HeadKind *FindHeadKind(std::string_view name);

// Faults on what the head sends; each applies to every `every`-th frame.
struct Faults {
  int junkEvery = 0;   // junk bytes before the frame
  int badHexEvery = 0; // hex length digits in lower case or wrong
  int splitEvery = 0;  // frame written in two pieces, splitDelayMs apart
  int splitDelayMs = 50;
  bool silent = false; // answer nothing, send no alives
};

class HeadSim : public QObject {
  Q_OBJECT

public:
  explicit HeadSim(const HeadKind &kind, TNodes node = 0, QObject *parent = nullptr);
  ~HeadSim() override;

  // Opens the pseudo-terminal; false with the reason in Error().
  bool Start();
  const std::string &SlavePath() const { return pty_.SlavePath(); }
  const std::string &Error() const { return pty_.Error(); }
  // Closes the line: the program sees its device go away.
  void Unplug() {
    notifier_.reset();
    pty_.Close();
  }

  const HeadKind &Kind() const { return kind_; }
  TNodes Node() const { return node_; }
  Faults faults;
  // Frames end with a line feed (the program's port cuts at it).
  bool lineFeed = true;

  // Alive every `ms` (0 stops).
  void StartAlives(int ms);

  // The replies the head would send now.
  TConMsg VersionReply() const;
  TConMsg UserCfgReply() const;
  TConMsg AliveReply() const;
  std::vector<TConMsg> DataReply();

  // Frames and writes one message, with the faults that apply to it.
  void Send(const TConMsg &msg);
  // Writes raw bytes to the line.
  void WriteRaw(std::string_view bytes) { pty_.Write(bytes); }

  // Commands received, as messages; and every byte received, as it came.
  std::vector<TConMsg> commands;
  std::string rawIn;
  std::function<void(const TConMsg &)> OnCommand;

  bool Configured() const { return configured_; }
  bool ParamsWanted() const { return paramsWanted_; }

private:
  struct Chunk {
    int delayMs; // wait this long before writing it
    std::string bytes;
  };
  void ReadLine();
  void Pump();
  void Handle(const TConMsg &cmd);
  TConMsg Reply(uint8_t type, size_t bodyLen) const;

  HeadKind kind_;
  TNodes node_;
  Pty pty_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer aliveTimer_;
  QTimer outTimer_;
  std::deque<Chunk> out_;
  TV4Decoder dec_;
  std::vector<uint8_t> userCfg_; // 250 bytes
  bool configured_ = false;
  bool paramsWanted_ = true;
  uint32_t dataCount_ = 0;
  uint64_t framesSent_ = 0;
};

} // namespace headsim
