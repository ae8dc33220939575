/*
 * Plays heads on a pseudo-terminal: HeadLine holds the terminal, decodes what comes in and queues
 * what goes out, and each HeadSim answers the commands for its node. A command travels from
 * ReadLine through the decoder to Received and Handle; a reply travels from Send through Queue to
 * Pump. Pump alone writes to the terminal, and after a wait it is resumed by the delay timer or
 * the write notifier. Heads may share a line or own one, and a shared line may go before or after
 * its heads.
 */
#include "tools/headsim/HeadSim.h"

#include "platform/Clock.h"

#include <QFile>
#include <algorithm>
#include <cctype>

namespace headsim {

// The head command that puts a head in test mode.
constexpr uint8_t kTestCommand = 16;

// --- The line ---

HeadLine::HeadLine(QObject *parent) : QObject(parent) {
  dec_.V4Mode = true;
  dec_.UseEventChar = false; // commands may come with or without a line feed
  dec_.OnRx = [this](std::string_view body) {
    TConMsg cmd;
    if (!V4BodyToMsg(body, 0.0, cmd)) return;
    // A head may leave the line while a command is handed round.
    const std::vector<HeadSim *> heads = heads_;
    for (HeadSim *h : heads)
      if (std::find(heads_.begin(), heads_.end(), h) != heads_.end()) h->Received(cmd);
  };
  outTimer_.setSingleShot(true);
  connect(&outTimer_, &QTimer::timeout, this, [this] { Pump(); });
}

HeadLine::~HeadLine() {
  notifier_.reset();
  writable_.reset();
  // Heads sharing the line can outlive it; with line_ null, Send drops their frames and ~HeadSim
  // skips Detach.
  for (HeadSim *h : heads_) h->line_ = nullptr;
}

bool HeadLine::Open() {
  notifier_.reset();
  writable_.reset();
  pty_ = std::make_unique<Pty>();
  if (!pty_->Ok()) {
    error_ = pty_->Error();
    return false;
  }
  notifier_ = std::make_unique<QSocketNotifier>(pty_->Master(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { ReadLine(); });
  writable_ = std::make_unique<QSocketNotifier>(pty_->Master(), QSocketNotifier::Write);
  // A terminal is writable nearly all the time, so the notifier would fire without pause; Pump
  // enables it only while bytes are left over.
  writable_->setEnabled(false);
  connect(writable_.get(), &QSocketNotifier::activated, this, [this] {
    // Has to be off before Pump, which returns at once while this notifier is enabled.
    writable_->setEnabled(false);
    Pump();
  });
  dec_.ClearRx();
  return true;
}

// Leaves a plugged line alone, so heads sharing it can each call Start.
bool HeadLine::Start() { return Plugged() || Open(); }

const std::string &HeadLine::SlavePath() const {
  static const std::string none;
  return pty_ ? pty_->SlavePath() : none;
}

bool HeadLine::LinkAs(const std::string &path) {
  linkPath_ = path;
  return Plugged() && link_.Point(path, SlavePath());
}

void HeadLine::Unplug() {
  notifier_.reset();
  writable_.reset();
  if (pty_) pty_->Close();
  out_.clear();
  outTimer_.stop();
  link_.Remove();
}

bool HeadLine::Replug() {
  if (!Open()) return false;
  return linkPath_.empty() || LinkAs(linkPath_);
}

void HeadLine::Detach(HeadSim *head) { heads_.erase(std::remove(heads_.begin(), heads_.end(), head), heads_.end()); }

void HeadLine::ReadLine() {
  if (!pty_) return;
  const std::string bytes = pty_->ReadAvailable();
  if (bytes.empty()) return;
  rawIn += bytes;
  for (HeadSim *h : heads_) h->rawIn += bytes;
  // A line feed that ends a command frame is skipped like junk before the
  // next sync character.
  dec_.RxData(bytes, platform::ActiveClock().MonotonicNs() / 1000000);
}

// The delay runs from the moment the chunk reaches the front of the queue, not from this call.
void HeadLine::Queue(std::string bytes, int delayMs) {
  out_.push_back({delayMs, std::move(bytes)});
  Pump();
}

void HeadLine::Pump() {
  if (outTimer_.isActive() || (writable_ && writable_->isEnabled())) return;
  while (!out_.empty()) {
    if (!Plugged()) {
      out_.clear();
      return;
    }
    Chunk &c = out_.front();
    if (c.delayMs > 0) {
      outTimer_.start(c.delayMs);
      // Cleared so that the timer's call to Pump sends the chunk and does not wait again.
      c.delayMs = 0;
      return;
    }
    const long n = pty_->WriteSome(c.bytes);
    if (n < 0) {
      out_.clear();
      return;
    }
    // A partial write leaves the rest at the front, so bytes keep their order: 15 of 40 written
    // leaves 25 for the next round.
    c.bytes.erase(0, size_t(n));
    if (!c.bytes.empty()) {
      writable_->setEnabled(true);
      return;
    }
    out_.pop_front();
  }
}

// --- A head ---

HeadSim::HeadSim(const HeadKind &kind, TNodes node, QObject *parent) : HeadSim(kind, node, *new HeadLine, parent) {
  ownLine_.reset(line_.data());
}

HeadSim::HeadSim(const HeadKind &kind, TNodes node, HeadLine &line, QObject *parent)
    : QObject(parent), userCfg_(250, 0), kind_(kind), node_(node ? node : kind.node), line_(&line) {
  StoreLE(MutableByteSpan(userCfg_), 4, kind_.cfgLength);
  userCfg_[6] = kind_.boardType;
  userCfg_[46] = kind_.headType;
  line.Attach(this);
  connect(&aliveTimer_, &QTimer::timeout, this, [this] { Send(AliveReply()); });
}

HeadSim::~HeadSim() {
  // Runs before the members go, so an owned line no longer lists this head when it is destroyed in
  // turn.
  if (line_) line_->Detach(this);
}

bool HeadSim::Start() { return line_ && line_->Start(); }

void HeadSim::StartAlives(int ms) {
  if (ms > 0)
    aliveTimer_.start(ms);
  else
    aliveTimer_.stop();
}

// userCfg_ is left as it is, so a configuration survives a reboot while the alive flags start
// over.
void HeadSim::PowerUp() {
  configured_ = false;
  paramsWanted_ = true;
  testMode_ = false;
  dataCount_ = 0;
}

TConMsg ReplyFrom(TNodes src, uint8_t type, ByteSpan body) {
  TConMsg m(kMsgHdrLen + body.size());
  m.SetSrc(src);
  m.SetDest(nodes::Link);
  m.SetType(type);
  m.SetSeq(kSeqLast);
  m.SetNode(src);
  std::copy(body.begin(), body.end(), m.Data() + kMsgHdrLen);
  return m;
}

TConMsg HeadSim::Reply(uint8_t type, size_t bodyLen) const {
  return ReplyFrom(node_, type, ByteSpan(std::vector<uint8_t>(bodyLen, 0)));
}

TConMsg HeadSim::VersionReply() const {
  TConMsg m = Reply(mtVersionData, 11);
  MutableByteSpan b = m.MutableBytes().subspan(kMsgHdrLen);
  // For "sonar", version 0x21 and board 15 give 0xF21.
  StoreLE<uint32_t>(b, 0, uint32_t(kind_.programVersion) | (uint32_t(kind_.boardType & 15) << 8));
  StoreLE<uint32_t>(b, 4, kind_.codeSize);
  StoreLE<uint16_t>(b, 8, kind_.codeSum);
  b[10] = node_;
  return m;
}

TConMsg HeadSim::UserCfgReply() const {
  TConMsg m = Reply(mtBBUserData, userCfg_.size());
  std::copy(userCfg_.begin(), userCfg_.end(), m.Data() + kMsgHdrLen);
  return m;
}

TConMsg HeadSim::AliveReply() const {
  TConMsg m = Reply(mtAlive, 8);
  // With aliveFlags zero this is 0x40 after PowerUp, 0xC0 once the configuration has been read and
  // 0x80 after a head command as well.
  m[kMsgHdrLen + 7] = uint8_t((configured_ ? 0x80 : 0) | (paramsWanted_ ? 0x40 : 0) | aliveFlags);
  return m;
}

std::vector<TConMsg> HeadSim::DataReply() {
  std::vector<uint8_t> body(kind_.dataLen);
  for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(dataCount_ + i);
  StoreLE<uint32_t>(MutableByteSpan(body), 0, dataCount_);
  ++dataCount_;
  std::vector<TConMsg> parts;
  const size_t n = std::max<size_t>(kind_.dataParts, 1);
  // Rounded up, so the last part takes what remains: 5000 bytes in 2 parts give 2500 each, and 7
  // bytes would give 4 and 3.
  const size_t per = (body.size() + n - 1) / n;
  for (size_t i = 0, at = 0; i < n; ++i) {
    const size_t len = std::min(per, body.size() - at);
    TConMsg m = Reply(mtHeadData, len);
    std::copy(body.begin() + ptrdiff_t(at), body.begin() + ptrdiff_t(at + len), m.Data() + kMsgHdrLen);
    m.SetSeq(uint8_t(i | (i + 1 == n ? kSeqLast : 0)));
    parts.push_back(std::move(m));
    at += len;
  }
  return parts;
}

TConMsg HeadSim::AuxMessage(TNodes src, const std::string &bytes) {
  std::string body(2, '\0');
  body[0] = char(bytes.size() & 0xFF);
  body[1] = char(bytes.size() >> 8);
  body += bytes;
  return ReplyFrom(src, mtAuxData, ByteSpan(reinterpret_cast<const uint8_t *>(body.data()), body.size()));
}

void HeadSim::SendAux(const std::string &bytes) { Send(AuxMessage(Node(), bytes)); }

void HeadSim::SetUserCfgBytes(size_t at, const std::vector<uint8_t> &bytes) {
  for (size_t i = 0; i < bytes.size() && at + i < userCfg_.size(); ++i) userCfg_[at + i] = bytes[i];
}

void HeadSim::Received(const TConMsg &cmd) {
  if (cmd.Dest() != node_ && cmd.Dest() != nodes::All) return;
  commands.push_back(cmd);
  // The callback runs before Handle, so it sees the head as it was before the command.
  if (OnCommand) OnCommand(cmd);
  Handle(cmd);
}

void HeadSim::Handle(const TConMsg &cmd) {
  switch (cmd.Type()) {
  case mtSendVersion:
    Send(VersionReply());
    break;
  case mtSendBBUser:
    configured_ = true;
    Send(UserCfgReply());
    break;
  case mtBBUserData: {
    const ByteSpan body = cmd.Body();
    // Clearing first keeps a shorter configuration from leaving old bytes behind it.
    std::fill(userCfg_.begin(), userCfg_.end(), 0);
    std::copy_n(body.begin(), std::min(body.size(), userCfg_.size()), userCfg_.begin());
    configured_ = true;
    break;
  }
  case mtHeadCommand:
    // Cleared before the reply, so that the alive message already shows it.
    paramsWanted_ = false;
    if (!testPing.empty() && cmd.Size() > kMsgHdrLen && cmd[kMsgHdrLen] == kTestCommand) testMode_ = true;
    Send(AliveReply());
    break;
  case mtSendData:
    if (testMode_) {
      // The test ping in two parts.
      const size_t half = testPing.size() / 2;
      for (size_t i = 0; i < 2; ++i) {
        // An odd length puts the extra byte in the second part: 5 bytes go as 2 and 3.
        const size_t at = i * half, len = i == 0 ? half : testPing.size() - half;
        TConMsg m = Reply(mtTestData, len);
        std::copy_n(testPing.begin() + ptrdiff_t(at), len, m.Data() + kMsgHdrLen);
        m.SetSeq(uint8_t(i | (i == 1 ? kSeqLast : 0)));
        Send(m);
      }
      break;
    }
    for (const TConMsg &part : DataReply()) Send(part);
    break;
  case mtReBoot:
    ++reboots_;
    PowerUp();
    break;
  case mtAuxData: {
    const ByteSpan body = cmd.Body();
    // Takes the smaller of the stated and the present length: 10 stated with 7 body bytes gives 5.
    const size_t count = std::min<size_t>(GetLE<uint16_t>(body, 0), body.size() >= 2 ? body.size() - 2 : 0);
    if (count > 0 && OnAuxText) OnAuxText(std::string(AsText(body.subspan(2, count))) + "\n");
    break;
  }
  default:
    break;
  }
}

namespace {
// Zero turns a fault off; 3 hits frames 3, 6, 9 and so on.
bool Hit(int every, uint64_t n) { return every > 0 && n % uint64_t(every) == 0; }
} // namespace

void HeadSim::Send(const TConMsg &msg) {
  // Counted even when nothing goes out, so a silent spell still advances the frame numbers the
  // faults go by.
  ++framesSent_;
  if (faults.silent || !line_) return;
  std::string frame = EncodeV4Frame(msg, lineFeed);
  if (frame.empty()) return;
  if (Hit(faults.badHexEvery, framesSent_)) {
    char &c = frame[4];
    c = std::isalpha(uint8_t(c)) ? char(std::tolower(uint8_t(c))) : (c == '9' ? '0' : char(c + 1));
  }
  // Comes after the change above, which needs index 4 to lie in the frame itself.
  if (Hit(faults.junkEvery, framesSent_)) frame.insert(0, "\x01junk");
  if (Hit(faults.splitEvery, framesSent_)) {
    const size_t half = frame.size() / 2;
    line_->Queue(frame.substr(0, half), 0);
    line_->Queue(frame.substr(half), faults.splitDelayMs);
  } else {
    line_->Queue(std::move(frame), 0);
  }
}

} // namespace headsim
