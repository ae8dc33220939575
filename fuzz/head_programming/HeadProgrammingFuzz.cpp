// Fuzz target: what a head answers while the program reprograms it or reads
// its code out. A simulated head (its flash, sector store and FPGA) answers
// the head node's commands; the input decides what becomes of each answer on
// its way back (delivered, lost, changed, repeated, or replaced by bytes of
// the input) and when the run's timers fire. The progress records of the
// multibeam library's FPGA programming go to the programming node.
//
// Byte 0 picks the run: the code of an older head (blocks), the code of a
// head programmed by sectors (read back afterwards), a read-out of that
// head's code into a file, an older head's configuration, an FPGA image from
// an Intel-hex file, or multibeam progress records. Then each step is a
// control byte and, for some, bytes after it.
//
// Every run that starts ends exactly once (at the latest when the head node
// is switched off), every message the node sends is whole, and a read-out
// leaves a file only when it succeeded.

#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "fuzz/FuzzSupport.h"
#include "heads/node/ConHead.h"
#include "heads/programming/ConSetup.h"
#include "heads/programming/PrgRun.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "tools/headsim/FlashModel.h"
#include "tools/headsim/HeadSim.h"

#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using fuzz_support::Require;

void EnsureApplication() { fuzz_support::EnsureApplication("fuzz_head_programming"); }

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

// A private folder with the firmware files, made once.
const std::string &FirmwareDir() {
  static const std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "drosna-fuzz-prg-XXXXXX").string();
    Require(mkdtemp(tmpl.data()) != nullptr);
    const std::string d = tmpl + "/";
    // The older head's code: its header (board 2) at byte 5.
    std::vector<uint8_t> code = Pattern(900, 11);
    const auto h = TVersionInfo{0x31u | 2u << 8, uint32_t(code.size()), 0x5151, 0}.ToBytes();
    std::copy(h.begin(), h.end(), code.begin() + 5);
    WriteBytes(d + "bathy.bin", code);
    WriteBytes(d + "v7.HdCode", Pattern(2500, 77));
    std::ofstream(d + "sonar.hex") << ":10010000000102030405060708090A0B0C0D0E0F67\n"
                                      ":10011000101112131415161718191A1B1C1D1E1F57\n"
                                      ":00000001FF\n";
    return d;
  }();
  return dir;
}

void Settings(TRegistryCtrl &reg) {
  reg.WriteString("System", "BinFilePath", FirmwareDir());
  reg.WriteString("System", "BinUserBathy", "bathy.bin");
  reg.WriteString("System\\Generic", "39", "V7");
  reg.WriteString("System\\Generic\\V7", "HdFile", "v7.HdCode");
  reg.WriteString("System\\Generic", "1", "Sonar");
  reg.WriteString("System\\Generic\\Sonar", "FpgaFile", "sonar.hex");
}

// The link side: every command the head node sends reaches the simulated
// head, whose answers queue up.
class LinkSide : public TConNode {
public:
  LinkSide(TBasicConExchange *x, headsim::FlashModel &flash, std::vector<uint8_t> userCfg, TNodes head)
      : flash_(flash), userCfg_(std::move(userCfg)), head_(head) {
    SetNode(nodes::Link);
    SetPriority(1);
    SetEnabled(true);
    SetConnection(x);
    SetActive(true);
    flash_.Reply = [this](const TConMsg &m) { replies.push_back(m); };
  }
  ~LinkSide() override { SetActive(false); }

  void Write(const TConMsg &m) override {
    Require(m.Size() >= kMsgHdrLen && m.Len() == m.Size());
    switch (m.Type()) {
    case mtReBoot: // restarted, the head reports what it holds
    case mtSendVersion: {
      const auto v = flash_.Version().ToBytes();
      replies.push_back(headsim::ReplyFrom(head_, mtVersionData, std::vector<uint8_t>(v.begin(), v.end())));
      break;
    }
    case mtSendBBUser:
      replies.push_back(headsim::ReplyFrom(head_, mtBBUserData, flash_.HasUserCfg() ? flash_.UserCfg() : userCfg_));
      break;
    default:
      flash_.Handle(m);
    }
    TConNode::Write(m);
  }

  std::deque<TConMsg> replies;

private:
  headsim::FlashModel &flash_;
  std::vector<uint8_t> userCfg_;
  TNodes head_;
};

void Fire(QObject *owner, const char *name) {
  if (!owner) return;
  auto *t = owner->findChild<QTimer *>(name);
  if (!t || !t->isActive()) return;
  QTimerEvent e(t->timerId());
  QCoreApplication::sendEvent(t, &e);
}

struct Input {
  const uint8_t *data;
  size_t size;
  size_t at = 1;
  bool More() const { return at < size; }
  uint8_t Next() { return at < size ? data[at++] : 0; }
  std::vector<uint8_t> Take(size_t n) {
    n = std::min(n, size - at);
    std::vector<uint8_t> v(data + at, data + at + n);
    at += n;
    return v;
  }
};

void RunProgress(Input &in) {
  TConGlobals globals;
  TBasicConExchange x;
  TConSetup setup;
  setup.SetConnection(&x);
  setup.SetActive(true);
  // A multibeam sonar's head, so that finished stages start the next.
  setup.AddNodeHead(100);
  while (in.More()) setup.TalmiraFpgaProgress(ByteSpan(in.Take(TFpgaProgressRecord::Size)));
  setup.SetActive(false);
}

void RunProgramming(uint8_t mode, Input &in) {
  struct Head {
    TNodes node;
    uint8_t board, headType;
    uint32_t codeSize, headerOffset;
  };
  static constexpr Head kOld = {40, 2, 0, 0x3000, 5}, kSectors = {14, 15, 39, 3 * 2048, 0},
                        kFpga = {2, 15, 1, 0x9000, 0};
  const Head &h = mode == 1 || mode == 2 ? kSectors : mode == 4 ? kFpga : kOld;

  const auto registry = platform::Registry::OpenMemory();
  const auto oldRegistry = platform::SetDefaultRegistry(registry);
  {
    TRegistryCtrl reg;
    Settings(reg);
    TConGlobals globals;
    TTimerList timers;
    timers.SetExternalTicks(true);
    TBasicConExchange x;
    headsim::FlashModel flash(h.node, h.board, h.headType);
    const uint32_t word = 0x21u | uint32_t(h.board) << 8;
    flash.LoadOldCode(word, h.codeSize, 0x1234, h.headerOffset);
    std::vector<uint8_t> cfg(250, 0);
    cfg[4] = 250;
    cfg[6] = h.board;
    cfg[46] = h.headType;
    LinkSide link(&x, flash, cfg, h.node);
    TConHead head;
    head.SetNode(h.node);
    head.SetPriority(1);
    head.SetConnection(&x);
    head.SetTimerList(&timers);
    head.SetRegCtrl(&reg);
    head.SetActive(true);

    // Start-up: the head answers everything asked.
    link.replies.push_back(headsim::ReplyFrom(h.node, mtVersionData, [&] {
      const auto v = flash.Version().ToBytes();
      return std::vector<uint8_t>(v.begin(), v.end());
    }()));
    for (int i = 0; i < 50 && !link.replies.empty(); ++i) {
      const TConMsg m = link.replies.front();
      link.replies.pop_front();
      x.Send(&link, m.Src(), m, false);
    }
    if (!head.ConfigValid) return;
    link.replies.clear();

    int ended = 0;
    bool result = false;
    const auto done = [&](bool ok) {
      ++ended;
      result = ok;
    };
    const std::string readout = FirmwareDir() + "read.HdCode";
    std::filesystem::remove(readout);
    bool started = false;
    switch (mode) {
    case 0:
    case 1:
      started = head.ProgramHeadCode(false, done);
      break;
    case 2:
      started = head.StartCodeReadout(readout, done);
      break;
    case 3:
      head.ProgramUserConfig();
      break;
    default:
      started = head.ProgramFpga(false, done);
      break;
    }

    while (in.More()) {
      const uint8_t c = in.Next();
      switch (c & 7) {
      case 0:
      case 1: // the next answer as it is
        if (!link.replies.empty()) {
          const TConMsg m = link.replies.front();
          link.replies.pop_front();
          x.Send(&link, m.Src(), m, false);
        }
        break;
      case 2: // lost
        if (!link.replies.empty()) link.replies.pop_front();
        break;
      case 3: // one byte changed
        if (!link.replies.empty()) {
          TConMsg m = link.replies.front();
          link.replies.pop_front();
          const size_t at = kMsgHdrLen + in.Next();
          if (at < m.Size()) m[at] ^= uint8_t(in.Next() | 1);
          x.Send(&link, m.Src(), m, false);
        }
        break;
      case 4: // repeated
        if (!link.replies.empty()) {
          const TConMsg m = link.replies.front();
          x.Send(&link, m.Src(), m, false);
        }
        break;
      case 5: { // an answer made of input bytes: type, then the body
        const uint8_t type = in.Next();
        const std::vector<uint8_t> body = in.Take(c >> 3);
        x.Send(&link, h.node, headsim::ReplyFrom(h.node, type, body), false);
        break;
      }
      case 6:
        Fire(head.PrgRun, "PrgPauseTimer");
        Fire(head.PrgRun, "PrgAckTimer");
        break;
      default:
        timers.Tick();
        break;
      }
    }
    // Whatever happened, switching the node off ends its run.
    head.SetActive(false);
    Require(!head.PrgRun);
    if (started) {
      Require(ended == 1);
      if (mode == 2) Require(result == std::filesystem::exists(readout));
    } else {
      Require(ended <= 1 && !result);
    }
  }
  platform::SetDefaultRegistry(oldRegistry);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  EnsureApplication();
  static const platform::MessageHandler answer = [](const platform::MessageRequest &r) {
    for (auto b : {platform::mbOK, platform::mbYes})
      if (r.buttons & b) return b;
    return platform::mbCancel;
  };
  platform::SetMessageHandler(answer);
  Input in{data, size};
  const uint8_t mode = data[0] % 6;
  if (mode == 5)
    RunProgress(in);
  else
    RunProgramming(mode, in);
  return 0;
}
