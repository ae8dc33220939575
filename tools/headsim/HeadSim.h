#pragma once
// Simulated instrument heads on a pseudo-terminal. A HeadLine is one serial
// line (a card or hub port); one or more HeadSims sit on it, as several heads
// behind one interface card do. Each head speaks V4 frames: it sends alives
// (unconfigured after power-up or a reboot), answers version,
// user-configuration and data requests addressed to it, takes parameters and
// a new user configuration, and reboots on command. Faults can be injected
// on what a head sends: junk before frames, bad hex lengths, frames split
// over two writes, and silence. The line can be unplugged and plugged back
// in behind the same name.

#include "core/exchange/ConMsg.h"
#include "links/V4Codec.h"
#include "tools/headsim/Pty.h"
#include "tools/headsim/SimLink.h"

#include <QObject>
#include <QPointer>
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

// Faults on what a head sends; each applies to every `every`-th frame.
struct Faults {
  int junkEvery = 0;   // junk bytes before the frame
  int badHexEvery = 0; // hex length digits in lower case or wrong
  int splitEvery = 0;  // frame written in two pieces, splitDelayMs apart
  int splitDelayMs = 50;
  bool silent = false; // answer nothing, send no alives
};

class HeadSim;

// One serial line on a pseudo-terminal, shared by the heads on it. Every
// command frame the program writes reaches every head on the line; what the
// heads send goes out in the order they send it.
class HeadLine : public QObject {
  Q_OBJECT

public:
  explicit HeadLine(QObject *parent = nullptr);
  ~HeadLine() override;

  // Opens the pseudo-terminal; false with the reason in Error().
  bool Start();
  bool Plugged() const { return pty_ && pty_->Ok(); }
  const std::string &SlavePath() const;
  const std::string &Error() const { return error_; }
  // The bit rate the program last set on the line (0 when not known).
  unsigned Speed() const { return pty_ ? pty_->Speed() : 0; }
  // Keeps a symbolic link at path pointing at the current terminal, so that
  // the program finds the line again after a re-plug.
  bool LinkAs(const std::string &path);
  // Closes the line: the program sees its device go away.
  void Unplug();
  // A new terminal behind the same link name (see LinkAs).
  bool Replug();

  // Writes raw bytes to the line (after what is queued).
  void WriteRaw(std::string_view bytes) { Queue(std::string(bytes), 0); }
  // Queues pieces of a frame, each after its delay.
  void Queue(std::string bytes, int delayMs);

  const std::vector<HeadSim *> &Heads() const { return heads_; }
  // Every byte the program wrote since the line was started.
  std::string rawIn;

private:
  friend class HeadSim;
  struct Chunk {
    int delayMs; // wait this long before writing it
    std::string bytes;
  };
  void Attach(HeadSim *head) { heads_.push_back(head); }
  void Detach(HeadSim *head);
  void ReadLine();
  void Pump();
  bool Open();

  std::unique_ptr<Pty> pty_;
  std::unique_ptr<QSocketNotifier> notifier_;
  // Resumes writing once the terminal has room again: the program reads on
  // this same thread, so the line never waits for it.
  std::unique_ptr<QSocketNotifier> writable_;
  std::string linkPath_;
  SymLink link_;
  std::string error_;
  QTimer outTimer_;
  std::deque<Chunk> out_;
  TV4Decoder dec_;
  std::vector<HeadSim *> heads_;
};

// A whole reply of a head at src to the link side, with the body.
TConMsg ReplyFrom(TNodes src, uint8_t type, ByteSpan body = {});

class HeadSim : public QObject {
  Q_OBJECT

public:
  // A head with a line of its own.
  explicit HeadSim(const HeadKind &kind, TNodes node = 0, QObject *parent = nullptr);
  // A head on a shared line (which must outlive it).
  HeadSim(const HeadKind &kind, TNodes node, HeadLine &line, QObject *parent = nullptr);
  ~HeadSim() override;

  // Starts the head's own line; a head on a shared line answers whether the
  // line is up.
  bool Start();
  HeadLine &Line() { return *line_; }
  const std::string &SlavePath() const { return line_->SlavePath(); }
  const std::string &Error() const { return line_->Error(); }
  void Unplug() { line_->Unplug(); }

  const HeadKind &Kind() const { return kind_; }
  TNodes Node() const { return node_; }
  Faults faults;
  // Frames end with a line feed (the program's port cuts at it).
  bool lineFeed = true;

  // Alive every `ms` (0 stops).
  void StartAlives(int ms);
  // Power cycle: unconfigured, parameters wanted, data count from 0.
  void PowerUp();

  // The replies the head would send now. A kind of head with data of its
  // own overrides DataReply.
  TConMsg VersionReply() const;
  TConMsg UserCfgReply() const;
  TConMsg AliveReply() const;
  // Bits a kind adds to byte 7 of its alives (the positioning head: 0x02,
  // USBL fitted).
  uint8_t aliveFlags = 0;
  virtual std::vector<TConMsg> DataReply();

  // Frames and writes one message, with the faults that apply to it (a head
  // on another transport sends its own way).
  virtual void Send(const TConMsg &msg);

  // The head's aux port. Each aux text the program sends the head goes to
  // the device on the port as one line (the port ends it with a line feed);
  // what the device sends comes back as the head's aux data, one message a
  // line.
  std::function<void(const std::string &line)> OnAuxText;
  void SendAux(const std::string &bytes);
  static TConMsg AuxMessage(TNodes src, const std::string &bytes);
  // Writes raw bytes to the line.
  void WriteRaw(std::string_view bytes) { line_->WriteRaw(bytes); }

  // Commands addressed to this head (or to every node), as messages; and
  // every byte received on its line, as it came.
  std::vector<TConMsg> commands;
  std::string rawIn;
  std::function<void(const TConMsg &)> OnCommand;

  // The body of the test ping a head in test mode sends for each data
  // request (empty: the head has no test mode). A test command (head
  // command 16) puts the head in test mode until it restarts.
  std::vector<uint8_t> testPing;
  bool InTestMode() const { return testMode_; }
  // Changes bytes of the configuration the head reports.
  void SetUserCfgBytes(size_t at, const std::vector<uint8_t> &bytes);

  bool Configured() const { return configured_; }
  bool ParamsWanted() const { return paramsWanted_; }
  int Reboots() const { return reboots_; }

protected:
  // A command arrived: recorded, then handled when it is for this head.
  void Received(const TConMsg &cmd);
  // What the head does with a command addressed to it; a kind of head that
  // takes commands of its own overrides it and passes the rest on.
  virtual void Handle(const TConMsg &cmd);
  // A message from this head with a zeroed body.
  TConMsg Reply(uint8_t type, size_t bodyLen) const;
  // The head has its parameters (its alives stop asking for them).
  void SetParamsWanted(bool wanted) { paramsWanted_ = wanted; }
  std::vector<uint8_t> userCfg_; // 250 bytes

private:
  friend class HeadLine;

  HeadKind kind_;
  TNodes node_;
  std::unique_ptr<HeadLine> ownLine_;
  QPointer<HeadLine> line_;
  QTimer aliveTimer_;
  bool configured_ = false;
  bool paramsWanted_ = true;
  bool testMode_ = false;
  uint32_t dataCount_ = 0;
  uint64_t framesSent_ = 0;
  int reboots_ = 0;
};

} // namespace headsim
