#include "tools/headsim/HeadSim.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cctype>

namespace headsim {

HeadSim::HeadSim(const HeadKind &kind, TNodes node, QObject *parent)
    : QObject(parent), kind_(kind), node_(node ? node : kind.node), userCfg_(250, 0) {
  StoreLE(MutableByteSpan(userCfg_), 4, kind_.cfgLength);
  userCfg_[6] = kind_.boardType;
  userCfg_[46] = kind_.headType;
  dec_.V4Mode = true;
  dec_.UseEventChar = false; // commands may come with or without a line feed
  dec_.OnRx = [this](std::string_view body) {
    TConMsg cmd;
    if (!V4BodyToMsg(body, 0.0, cmd)) return;
    commands.push_back(cmd);
    if (OnCommand) OnCommand(cmd);
    Handle(cmd);
  };
  connect(&aliveTimer_, &QTimer::timeout, this, [this] { Send(AliveReply()); });
  outTimer_.setSingleShot(true);
  connect(&outTimer_, &QTimer::timeout, this, [this] { Pump(); });
}

HeadSim::~HeadSim() = default;

bool HeadSim::Start() {
  if (!pty_.Ok()) return false;
  notifier_ = std::make_unique<QSocketNotifier>(pty_.Master(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { ReadLine(); });
  return true;
}

void HeadSim::StartAlives(int ms) {
  if (ms > 0)
    aliveTimer_.start(ms);
  else
    aliveTimer_.stop();
}

void HeadSim::ReadLine() {
  const std::string bytes = pty_.ReadAvailable();
  if (bytes.empty()) return;
  rawIn += bytes;
  // A line feed that ends a command frame is skipped like junk before the
  // next sync character.
  dec_.RxData(bytes, platform::ActiveClock().MonotonicNs() / 1000000);
}

TConMsg HeadSim::Reply(uint8_t type, size_t bodyLen) const {
  TConMsg m(kMsgHdrLen + bodyLen);
  m.SetSrc(node_);
  m.SetDest(nodes::Link);
  m.SetType(type);
  m.SetSeq(kSeqLast);
  m.SetNode(node_);
  return m;
}

TConMsg HeadSim::VersionReply() const {
  TConMsg m = Reply(mtVersionData, 11);
  MutableByteSpan b = m.MutableBytes().subspan(kMsgHdrLen);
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
  m[kMsgHdrLen + 7] = uint8_t((configured_ ? 0x80 : 0) | (paramsWanted_ ? 0x40 : 0));
  return m;
}

std::vector<TConMsg> HeadSim::DataReply() {
  std::vector<uint8_t> body(kind_.dataLen);
  for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(dataCount_ + i);
  StoreLE<uint32_t>(MutableByteSpan(body), 0, dataCount_);
  ++dataCount_;
  std::vector<TConMsg> parts;
  const size_t n = std::max<size_t>(kind_.dataParts, 1);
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

void HeadSim::Handle(const TConMsg &cmd) {
  if (cmd.Dest() != node_ && cmd.Dest() != nodes::All) return;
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
    std::fill(userCfg_.begin(), userCfg_.end(), 0);
    std::copy_n(body.begin(), std::min(body.size(), userCfg_.size()), userCfg_.begin());
    configured_ = true;
    break;
  }
  case mtHeadCommand:
    paramsWanted_ = false;
    Send(AliveReply());
    break;
  case mtSendData:
    for (const TConMsg &part : DataReply()) Send(part);
    break;
  case mtReBoot:
    configured_ = false;
    paramsWanted_ = true;
    dataCount_ = 0;
    break;
  default:
    break;
  }
}

namespace {
bool Hit(int every, uint64_t n) { return every > 0 && n % uint64_t(every) == 0; }
} // namespace

void HeadSim::Send(const TConMsg &msg) {
  ++framesSent_;
  if (faults.silent) return;
  std::string frame = EncodeV4Frame(msg, lineFeed);
  if (frame.empty()) return;
  if (Hit(faults.badHexEvery, framesSent_)) {
    char &c = frame[4];
    c = std::isalpha(uint8_t(c)) ? char(std::tolower(uint8_t(c))) : (c == '9' ? '0' : char(c + 1));
  }
  if (Hit(faults.junkEvery, framesSent_)) frame.insert(0, "\x01junk");
  if (Hit(faults.splitEvery, framesSent_)) {
    const size_t half = frame.size() / 2;
    out_.push_back({0, frame.substr(0, half)});
    out_.push_back({faults.splitDelayMs, frame.substr(half)});
  } else {
    out_.push_back({0, std::move(frame)});
  }
  Pump();
}

void HeadSim::Pump() {
  if (outTimer_.isActive()) return;
  while (!out_.empty()) {
    if (out_.front().delayMs > 0) {
      outTimer_.start(out_.front().delayMs);
      out_.front().delayMs = 0;
      return;
    }
    pty_.Write(out_.front().bytes);
    out_.pop_front();
  }
}

} // namespace headsim
