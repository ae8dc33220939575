// Fuzz target: what the INS link and the INS node are given from outside:
// the bytes the INS sends (cut into lines by the link, read for its
// configuration and forwarded to the node), INS frames reaching the node
// directly, messages of the node for the link (frames, the data rate, head
// requests), the operators' operations with any values, and every timer of
// both firing in between.
//
// The first input byte sets the scene: bit 0 the sonar's aux port (cmMic),
// bit 1 deferred sends, bit 2 the link takes the node's frames online first.
// Then chunks follow, each a kind byte, a length byte and that many bytes:
// kind 0 bytes from the INS to the link (from kind 128 up, the chunk
// repeated into one large read), 1 a line to the node as INS data,
// 2 the same as a sonar's head data, 3 a message of the node's types for
// the link (type from its first byte, the body the rest), 4 a timer (chosen
// by the first byte), 5 an operation (chosen by the first byte, values from
// the rest), 6 a configuration record (cut or padded to 125 bytes).
//
// Every message either sends must be whole; every frame the node sends must
// be a good frame to the INS; every text it hands the sonar must be a frame
// without its line feed.

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "fuzz/FuzzSupport.h"
#include "ins/ConSolvane.h"
#include "ins/ConSolvaneComms.h"
#include "ins/SolvaneFrame.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <vector>

namespace {

using fuzz_support::Require;

void RequireGoodFrame(ByteSpan frame) {
  const solvane::TFrame f = solvane::ReadFrame(frame, 80, solvane::TDirection::ToIns);
  Require(f.Good());
}

// The link side of the node's exchange: its messages whole, its frames
// good; each handed on to the link as the link group would.
class LinkSide : public fuzz_support::TWholeMessageNode {
public:
  explicit LinkSide(TBasicConExchange *x) : TWholeMessageNode(x, nodes::Link) {}
  void Write(const TConMsg &m) override {
    TWholeMessageNode::Write(m);
    if (m.Type() == mtSolvaneCmd || m.Type() == mtSolvaneCfg) {
      Require(m.Size() == 95);
      RequireGoodFrame(m.Body());
    }
    if (link) link->Write(m);
  }
  TConSolvaneComms *link = nullptr;
};

double ValueAt(ByteSpan b, size_t i) { return GetLE<double>(b, 1 + 8 * i); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  fuzz_support::EnsureApplication("fuzz_ins_frames");
  TConGlobals globals;
  TRegistryCtrl reg;
  reg.SetRegistry(platform::Registry::OpenMemory());
  reg.SetRegPath("\\SOFTWARE\\Fuzz");
  TBasicConExchange x;
  x.SetActive(true);
  LinkSide side(&x);
  fuzz_support::TWholeMessageNode checker(&x, 120);
  TConSolvaneComms link;
  link.SetRegCtrl(&reg);
  link.SetKey("Comms\\INS");
  link.SetConnection(&x); // what the link forwards reaches the node and the checker
  link.SetActive(true);
  side.link = &link;
  TConSolvane node;
  node.SetRegCtrl(&reg);
  node.SetKey("Heads\\PellixINS 120");
  node.SetConnection(&x);
  node.SetActive(true);
  Require(node.Active());
  for (const char *t : {"MainTimer", "MicTimer", "DataTimer", "AckTimer"}) node.findChild<QTimer *>(t)->stop();
  node.OnSendSonAux = [](TConSolvane *, const std::string &text) {
    Require(text.find('\n') == std::string::npos);
    const std::string frame = text + "\n";
    RequireGoodFrame(AsBytes(frame));
  };
  if (data[0] & 1) node.SetCommsMode(cmMic);
  node.SetDeferSends(data[0] & 2);
  if (data[0] & 4) {
    TConMsg online(kMsgHdrLen); // an empty frame of the node takes the link online
    online.SetType(mtSolvaneCmd);
    link.Write(online);
  }

  size_t at = 1;
  while (at + 2 <= size) {
    const uint8_t kind = data[at];
    const size_t len = std::min<size_t>(data[at + 1], size - at - 2);
    const ByteSpan chunk(data + at + 2, len);
    at += 2 + len;
    switch (kind % 7) {
    case 0: {
      // Kinds from 128 up make one large read of the chunk repeated, as a
      // socket hands over all it holds; what the link leaves for later
      // turns waits until the next read or the end.
      std::string read(AsText(chunk));
      if (kind >= 128 && !read.empty()) {
        const size_t repeats = size_t(kind - 127) * 64;
        read.reserve(read.size() * repeats);
        for (size_t i = 1; i < repeats; ++i) read.append(AsText(chunk));
      }
      if (link.Tcp().OnBytes) link.Tcp().OnBytes(read);
      Require(link.Backlog() <= TConSolvaneComms::kMaxPending);
      break;
    }
    case 1:
    case 2: {
      const bool sonar = kind % 7 == 2;
      TConMsg m(kMsgHdrLen + len);
      m.SetSrc(sonar ? 2 : 120);
      m.SetDest(nodes::Link);
      m.SetType(sonar ? mtHeadData : mtSolvaneData);
      m.SetSeq(kSeqLast);
      m.SetNode(sonar ? 2 : 120);
      std::copy(chunk.begin(), chunk.end(), m.Data() + kMsgHdrLen);
      x.Send(&side, 120, m, false);
      break;
    }
    case 3: {
      static constexpr uint8_t kTypes[] = {mtTimeout,    mtSendVersion,    mtSendBBUser, mtSolvaneCmd,
                                           mtSolvaneCfg, mtSolvaneMsgFlag, mtAlive};
      if (len == 0) break;
      TConMsg m(kMsgHdrLen + len - 1);
      m.SetSrc(nodes::Link);
      m.SetDest(120);
      m.SetType(kTypes[chunk[0] % std::size(kTypes)]);
      m.SetSeq(kSeqLast);
      m.SetNode(120);
      std::copy(chunk.begin() + 1, chunk.end(), m.Data() + kMsgHdrLen);
      if (m.Type() == mtSolvaneMsgFlag || m.Type() == mtAlive)
        x.Send(&side, 120, m, false);
      else
        link.Write(m);
      break;
    }
    case 4: {
      static const char *const kTimers[] = {"MainTimer", "MicTimer", "DataTimer", "AckTimer"};
      const uint8_t which = len ? chunk[0] : 0;
      if (which % 8 < 4)
        fuzz_support::FireTimer(node, kTimers[which % 4]);
      else if (which % 8 == 4)
        link.Tick();
      else if (which % 8 == 5)
        fuzz_support::FireTimer(link, "DataTimer");
      else if (which % 8 == 6)
        fuzz_support::FireTimer(link, "ConnectTimer");
      else
        node.Tick();
      break;
    }
    case 5: {
      const uint8_t which = len ? chunk[0] : 0;
      const double a = ValueAt(chunk, 0), b = ValueAt(chunk, 1), c = ValueAt(chunk, 2);
      switch (which % 10) {
      case 0:
        node.FeedUSBLPosition(a, b, c);
        break;
      case 1:
        node.FeedRelativeUSBLPosition(a, b, c);
        break;
      case 2:
        node.SetUSBLMode(which & 0x10 ? umRel : umAbs);
        break;
      case 3:
        node.SendResetPosition();
        break;
      case 4:
        node.EnterCalibration();
        break;
      case 5:
        node.ExitCalibration(which & 0x10);
        break;
      case 6:
        node.SetDataRate(int(which >> 4));
        break;
      case 7:
        node.RebootINS();
        break;
      case 8:
        node.SetCommsMode(TCommsMode((which >> 4) % 3));
        break;
      default:
        node.FlushPending();
        break;
      }
      break;
    }
    case 6: {
      std::vector<uint8_t> rec(TSolvaneCfg::kSize, 0);
      std::copy_n(chunk.begin(), std::min(len, rec.size()), rec.begin());
      TSolvaneCfg cfg;
      Require(cfg.FromBytes(ByteSpan(rec)));
      node.SetConfig(cfg);
      break;
    }
    }
  }
  // Every line waiting is handled, a batch a turn.
  for (int turns = 0; link.findChild<QTimer *>("DrainTimer")->isActive(); ++turns) {
    Require(turns < 1 + int(TConSolvaneComms::kMaxPending));
    fuzz_support::FireTimer(link, "DrainTimer");
  }
  Require(link.Backlog() <= TConSolvaneComms::kMaxPending);
  node.SetActive(false);
  link.SetActive(false);
  return 0;
}
