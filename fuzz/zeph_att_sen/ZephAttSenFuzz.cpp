// Fuzz target: what the attitude-sensor unit's node is given from outside:
// the inertial module's frames inside generic-data messages, any message
// from the unit (alives, records, attitude data), edited records to
// re-apply, and its timers firing in between. The messages of kind 2 also
// reach the attitude head's node and its listener at node 60, which read
// the attitude records of the plain attitude head.
//
// The first input byte sets the scene: bit 0 the unit has announced its
// board type 15 and head type 42 record. Then chunks follow, each a kind
// byte, a length byte and that many bytes: kind 0 a module frame as the
// unit's bridge hands it over, 1 a generic-data body as it stands, 2 a node
// message from the unit, 3 an edited record (cut or zero-padded to 250 bytes), 4 to
// 6 the message, retry and wake-up timers firing.
//
// Every message the node sends must be whole, and every module frame it
// sends must travel in its carrier with the right length and check.

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "fuzz/FuzzSupport.h"
#include "ins/ConAttitude.h"
#include "ins/ConZephAttSen.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <vector>

namespace {

constexpr TNodes kUnit = 76;
constexpr TNodes kAttitudeHead = 70;
using fuzz_support::Require;

class Link : public fuzz_support::TWholeMessageNode {
public:
  explicit Link(TBasicConExchange *x) : TWholeMessageNode(x, nodes::Link) {}
  void Write(const TConMsg &m) override {
    TWholeMessageNode::Write(m);
    if (m.Type() != mtGenericData) return;
    const ByteSpan b = m.Body();
    Require(b.size() >= 4);
    const size_t n = GetLE<uint16_t>(b, 0);
    Require(GetLE<uint16_t>(b, 2) == 6 && n + 4 == b.size());
    Require(xbus::FrameIsWhole(b.subspan(4)) && m.Len() == b[4 + 3] + 24);
  }
};

TConMsg FromUnit(uint8_t type, ByteSpan body) {
  TConMsg m(kMsgHdrLen + body.size());
  m.SetSrc(kUnit);
  m.SetDest(nodes::Link);
  m.SetType(type);
  m.SetSeq(kSeqLast);
  m.SetNode(kUnit);
  std::copy(body.begin(), body.end(), m.Data() + kMsgHdrLen);
  return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  fuzz_support::EnsureApplication("fuzz_zeph_att_sen");
  TConGlobals globals;
  TRegistryCtrl reg;
  reg.SetRegistry(platform::Registry::OpenMemory());
  reg.SetRegPath("\\SOFTWARE\\Fuzz");
  TBasicConExchange x;
  x.SetActive(true);
  Link link(&x);
  TConZephAttSen node;
  node.SetRegCtrl(&reg);
  node.SetKey("Heads\\AHRSSens 76");
  node.SetConnection(&x);
  node.SetAutoGetData(data[0] & 2);
  node.SetActive(true);
  Require(node.Node() == kUnit);
  TConAttitude attitude;
  attitude.SetRegCtrl(&reg);
  attitude.SetKey("Heads\\Att 60");
  attitude.SetConnection(&x);
  attitude.SetAutoGetData(data[0] & 2);
  attitude.SetActive(true);
  Require(attitude.Node() == kAttitudeHead);
  TConAttitudeClient listener;
  listener.SetConnection(&x);
  listener.SetActive(true);
  listener.OnAttitudeData = [](TConAttitudeClient *, ByteSpan body) {
    TAttData rec;
    Require(rec.Load(body) == (body.size() >= TAttData::kSize));
  };
  if (data[0] & 1) {
    std::vector<uint8_t> ver(11, 0);
    ver[1] = 15;
    std::vector<uint8_t> cfg(250, 0);
    cfg[4] = 248;
    cfg[6] = 15;
    cfg[46] = 42;
    x.Send(&link, kUnit, FromUnit(mtVersionData, ByteSpan(ver)), false);
    x.Send(&link, kUnit, FromUnit(mtBBUserData, ByteSpan(cfg)), false);
  }

  size_t at = 1;
  while (at + 2 <= size) {
    const uint8_t kind = data[at];
    const size_t len = std::min<size_t>(data[at + 1], size - at - 2);
    const ByteSpan chunk(data + at + 2, len);
    at += 2 + len;
    switch (kind % 7) {
    case 0: {
      std::vector<uint8_t> body = {uint8_t(len), uint8_t(len >> 8), 6, 0};
      body.insert(body.end(), chunk.begin(), chunk.end());
      x.Send(&link, kUnit, FromUnit(mtGenericData, ByteSpan(body)), false);
      break;
    }
    case 1:
      x.Send(&link, kUnit, FromUnit(mtGenericData, chunk), false);
      break;
    case 2: {
      TConMsg m;
      if (TConMsg::FromBytes(chunk, m)) {
        x.Send(&link, kUnit, m, false);
        x.Send(&link, kAttitudeHead, m, false);
        x.Send(&link, TConAttitudeClient::kNode, m, false);
      }
      break;
    }
    case 3: {
      std::vector<uint8_t> rec(250, 0);
      std::copy_n(chunk.begin(), std::min(chunk.size(), rec.size()), rec.begin());
      node.ApplyDeviceConfig(ByteSpan(rec));
      break;
    }
    case 4:
      fuzz_support::FireTimer(node, "MsgTimer");
      break;
    case 5:
      fuzz_support::FireTimer(node, "RetryTimer");
      break;
    default:
      fuzz_support::FireTimer(node, "WakeUpTimer");
      break;
    }
    Require(node.PendingSteps() < (1u << 17));
    Require(node.Rate() >= 1 && node.Rate() <= 30);
  }
  listener.SetActive(false);
  attitude.SetActive(false);
  node.SetActive(false);
  return 0;
}
