#pragma once
// Programming tests: a head node whose link side is a simulated head's
// flash (headsim::FlashModel), run in virtual time. The head's replies come
// back after the command that caused them; when nothing is pending, a pause
// of the run passes, then an acknowledge limit, so a lost acknowledge costs
// no real time. What the head node reports (texts, progress, acknowledges)
// is recorded.

#include "HeadFixtures.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "core/base/TimerList.h"
#include "core/globals/ConGlobals.h"
#include "heads/programming/PrgMessages.h"
#include "heads/programming/PrgRun.h"
#include "platform/LocalAddresses.h"
#include "tools/headsim/FlashModel.h"

#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace heads_test {

// "text (low, high)" for each OnPrgInfo, in order.
struct PrgLog {
  std::vector<std::string> infos;
  std::vector<uint16_t> progress;
  std::vector<TPrgReplyRec> acks;
  std::vector<int> results; // done callbacks: 1 ok, 0 failed

  void Attach(TConHead &h) {
    h.OnPrgInfo = [this](TConHead *, TNodes, const std::string &s, uint16_t lo, uint16_t hi) {
      infos.push_back(s + " (" + std::to_string(lo) + ", " + std::to_string(hi) + ")");
    };
    h.OnPrgProgress = [this](TConHead *, TNodes, uint16_t n) { progress.push_back(n); };
    h.OnPrgAck = [this](TConHead *, TNodes, const TPrgReplyRec &r) { acks.push_back(r); };
  }
  TConHead::TPrgDone Done() {
    return [this](bool ok) { results.push_back(ok ? 1 : 0); };
  }
  bool Has(const std::string &line) const { return std::find(infos.begin(), infos.end(), line) != infos.end(); }
  // The texts from the first that starts with `from`.
  std::vector<std::string> From(const std::string &from) const {
    for (size_t i = 0; i < infos.size(); ++i)
      if (infos[i].rfind(from, 0) == 0) return std::vector<std::string>(infos.begin() + ptrdiff_t(i), infos.end());
    return {};
  }
  bool Signalled(uint16_t n) const {
    for (const TPrgReplyRec &r : acks)
      if (r.Code == PrgDone && r.Number == n) return true;
    return false;
  }
};

// Sends a timer's timeout now (a single-shot timer stops).
inline void FireTimer(QTimer *t) {
  QTimerEvent e(t->timerId());
  QCoreApplication::sendEvent(t, &e);
}

struct PrgBench {
  testing_support::TempSettings settings;
  std::string dir = testing_support::TempDir() + "/";
  TConGlobals globals;
  TBasicConExchange x;
  TTimerList timers;
  std::unique_ptr<headsim::FlashModel> flash;
  std::unique_ptr<RecordingNode> link;
  std::unique_ptr<TConHead> head;
  std::deque<TConMsg> replies;
  std::vector<uint8_t> userCfg;
  bool powerOff = false; // the head hears nothing
  bool answerReboot = false; // a reboot restarts the head, which reports its version
  int reboots = 0;
  std::vector<int> pauses; // the pauses of the runs, ms
  PrgLog log;

  PrgBench() {
    timers.SetExternalTicks(true);
    settings.reg.WriteString("System", "BinFilePath", dir);
  }
  ~PrgBench() {
    head.reset();
    link.reset();
  }

  // A configured head node at nd for a head of the board and head type
  // whose flash holds old code of codeSize bytes.
  void Make(TNodes nd, uint8_t board, uint8_t headType, uint32_t codeSize = 0x3000, uint8_t program = 0x21) {
    head.reset();
    link.reset();
    replies.clear();
    powerOff = false;
    pauses.clear();
    log = PrgLog();
    flash = std::make_unique<headsim::FlashModel>(nd, board, headType);
    userCfg = UserCfgBody(board, headType);
    const uint32_t word = program | uint32_t(board) << 8;
    const ImageFormat format = BinFileImageFormat(nd, TVersionInfo{word, codeSize, 0x1234, nd}, ByteSpan(userCfg));
    flash->LoadOldCode(word, codeSize, 0x1234, format == 2 ? 5 : format == 3 ? 144 : 0);
    flash->Reply = [this](const TConMsg &m) { replies.push_back(m); };
    flash->OnPowerCut = [this] { powerOff = true; };
    link = MakeLinkSink(&x);
    link->onWrite = [this](const TConMsg &m) { HeadHears(m); };
    head = std::make_unique<TConHead>();
    head->SetNode(nd);
    head->SetPriority(1);
    head->SetConnection(&x);
    head->SetTimerList(&timers);
    head->SetRegCtrl(&settings.reg);
    head->SetActive(true);
    log.Attach(*head);
    Restart();
    reboots = 0;
  }

  // The head starts again: version, configuration, as the node asks.
  void Restart() {
    replies.push_back(VersionReply());
    Pump();
    link->received.clear();
  }

  TConMsg VersionReply() const {
    const auto v = flash->Version().ToBytes();
    return Reply(head->Node(), mtVersionData, std::vector<uint8_t>(v.begin(), v.end()));
  }

  void HeadHears(const TConMsg &m) {
    if (powerOff) return;
    switch (m.Type()) {
    case mtReBoot:
      ++reboots;
      if (answerReboot) replies.push_back(VersionReply());
      return;
    case mtSendVersion:
      replies.push_back(VersionReply());
      return;
    case mtSendBBUser:
      replies.push_back(Reply(head->Node(), mtBBUserData, flash->HasUserCfg() ? flash->UserCfg() : userCfg));
      return;
    default:
      flash->Handle(m);
    }
  }

  // Runs until the head is idle: replies first, then a pause passes, then
  // an acknowledge limit, then (while a read-out runs) a tick.
  void Pump(int maxSteps = 200000) {
    for (int i = 0; i < maxSteps; ++i) {
      if (!replies.empty()) {
        const TConMsg m = replies.front();
        replies.pop_front();
        x.Send(link.get(), m.Src(), m, false);
        continue;
      }
      TPrgRun *run = head->PrgRun;
      if (!run) {
        if (!head->CodeProgArmed) return;
        Tick();
        continue;
      }
      auto *pause = run->findChild<QTimer *>("PrgPauseTimer");
      auto *ack = run->findChild<QTimer *>("PrgAckTimer");
      if (pause->isActive()) {
        pauses.push_back(pause->interval());
        FireTimer(pause);
      }
      else if (ack->isActive())
        FireTimer(ack);
      else if (head->ReadoutActive)
        Tick();
      else
        return;
    }
    ADD_FAILURE() << "the head never became idle";
  }

  void Tick() { timers.Tick(); }

  // The messages the node sent of a type.
  std::vector<TConMsg> Sent(uint8_t type) const {
    std::vector<TConMsg> out;
    for (const TConMsg &m : link->received)
      if (m.Type() == type) out.push_back(m);
    return out;
  }
  std::string Types() const {
    std::string s;
    for (const TConMsg &m : link->received) s += (s.empty() ? "" : " ") + std::to_string(m.Type());
    return s;
  }

  void WriteFile(const std::string &name, const std::vector<uint8_t> &bytes) const {
    testing_support::WriteBytes(dir + name, bytes);
  }
  // Registers a generic head type's key and a value under it.
  void RegisterGeneric(uint8_t headType, const std::string &value, const std::string &file) {
    settings.reg.WriteString("System\\Generic", std::to_string(headType), "Key" + std::to_string(headType));
    settings.reg.WriteString("System\\Generic\\Key" + std::to_string(headType), value, file);
  }
};

// Bytes i * 13 + seed.
inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + seed);
  return v;
}

// This computer's addresses for the test's lifetime (first octet most
// significant).
struct ComputerAddresses : platform::LocalAddressLister {
  explicit ComputerAddresses(std::vector<uint32_t> a) : addresses(std::move(a)) {
    platform::SetActiveLocalAddresses(this);
  }
  ~ComputerAddresses() override { platform::SetActiveLocalAddresses(nullptr); }
  std::vector<uint32_t> Addresses() override { return addresses; }
  std::vector<uint32_t> addresses;
};

} // namespace heads_test
