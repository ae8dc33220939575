// Fuzz target: what a bathy head node is given from outside: the head's
// user configuration, its data records, and the parameter, mode and profile
// messages of other nodes at its address; and the ".BP3" profile files an
// operator loads.
//
// The first input byte sets the scene: bit 7 a profile file (the rest of the
// input is its text); else bits 0-1 the board type (2, 4, 15 or another),
// bit 2 a second node at the address (the one fed is then a slave). Then a
// 16-bit little-endian length and that many bytes of the head's user
// configuration, and chunks, each a 16-bit length and that many bytes of
// one node message, which reaches the node's address from a peer.
//
// A file the store takes must write back into text it takes again, alike;
// the node's profile length stays within its store, its valid values are
// finite, and what it sends the head is a parameter block or one of the
// head commands at their lengths.

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "fuzz/FuzzSupport.h"
#include "instruments/bathy/BathyProfile.h"
#include "instruments/bathy/ConBathy.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr TNodes kBathy = 40;
constexpr TNodes kPeer = 5;
using fuzz_support::Require;

// The link side: checks what the node commands.
class LinkCheck : public TConNode {
public:
  explicit LinkCheck(TBasicConExchange *x) {
    SetNode(nodes::Link);
    SetPriority(1);
    SetEnabled(true);
    SetConnection(x);
    SetActive(true);
  }
  ~LinkCheck() override { SetActive(false); }
  void Write(const TConMsg &m) override {
    Require(m.Size() == m.Len());
    if (m.Type() == mtBathyParams) Require(m.Size() == bathy::kParamsMsgLen);
  }
};

class Peer : public TConNode {
public:
  explicit Peer(TBasicConExchange *x) {
    SetNode(kPeer);
    SetPriority(1);
    SetEnabled(true);
    SetConnection(x);
    SetActive(true);
  }
  ~Peer() override { SetActive(false); }
};

void RequireFinite(bool valid, double v) {
  if (valid) Require(std::isfinite(v));
}

void ProfileFile(const uint8_t *data, size_t size) {
  auto store = std::make_unique<TBathyProfiles>();
  std::string why;
  if (!store->FromBP3(std::string_view(reinterpret_cast<const char *>(data), size), why)) {
    Require(!why.empty());
    return;
  }
  Require(store->Length() >= 0 && store->Length() <= TBathyProfiles::kMaxIndex);
  const std::string text = store->ToBP3();
  auto again = std::make_unique<TBathyProfiles>();
  Require(again->FromBP3(text, why));
  Require(again->Length() == store->Length());
}

uint16_t Take16(const uint8_t *&p, size_t &left) {
  if (left < 2) {
    left = 0;
    return 0;
  }
  const uint16_t v = uint16_t(p[0] | p[1] << 8);
  p += 2;
  left -= 2;
  return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_support::EnsureApplication("fuzz_bathy_node");
  if (size < 1) return 0;
  const uint8_t scene = data[0];
  if (scene & 0x80) {
    ProfileFile(data + 1, size - 1);
    return 0;
  }
  static const uint8_t boards[4] = {2, 4, 15, 7};
  const uint8_t board = boards[scene & 3];
  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  TConExchange x;
  x.SetAllowRemoteConnects(false);
  x.SetActive(true);
  LinkCheck link(&x);
  Peer peer(&x);
  auto node = [&](int priority) {
    auto n = std::make_unique<TConBathy>();
    n->SetGlobals(&globals);
    n->SetNode(kBathy);
    n->SetPriority(TPriority(priority));
    n->SetConnection(&x);
    n->SetActive(true);
    return n;
  };
  std::unique_ptr<TConBathy> other;
  if (scene & 4) other = node(2);
  std::unique_ptr<TConBathy> n = node(1);

  const uint8_t *p = data + 1;
  size_t left = size - 1;
  // The head's version and configuration.
  TConMsg version(kMsgHdrLen + 11);
  version.SetSrc(kBathy);
  version.SetDest(nodes::Link);
  version.SetType(mtVersionData);
  version.SetSeq(kSeqLast);
  version.SetNode(kBathy);
  StoreLE<uint32_t>(version.MutableBytes(), kMsgHdrLen, uint32_t(board) << 8);
  n->Write(version);
  if (other) other->Write(version);
  const size_t cfgLen = std::min<size_t>(Take16(p, left), left);
  TConMsg cfg(kMsgHdrLen + cfgLen);
  cfg.SetSrc(kBathy);
  cfg.SetDest(nodes::Link);
  cfg.SetType(mtBBUserData);
  cfg.SetSeq(kSeqLast);
  cfg.SetNode(kBathy);
  std::memcpy(cfg.Data() + kMsgHdrLen, p, cfgLen);
  p += cfgLen;
  left -= cfgLen;
  n->Write(cfg);
  if (other) other->Write(cfg);

  while (left > 0) {
    const size_t len = std::min<size_t>(Take16(p, left), left);
    if (len < kMsgHdrLen) {
      p += len;
      left -= len;
      continue;
    }
    TConMsg m(len);
    std::memcpy(m.Data(), p, len);
    m.SetLen(uint16_t(len));
    p += len;
    left -= len;
    x.Send(&peer, kBathy, m, false);
    Require(n->Profiles().Length() >= 0 && n->Profiles().Length() <= TBathyProfiles::kMaxIndex);
    RequireFinite(n->PressureValid, n->AbsPressure);
    RequireFinite(n->CTValid, n->Conductivity);
    RequireFinite(n->SalinityValid, n->Salinity);
    RequireFinite(n->DensityValid, n->Density);
    RequireFinite(n->SoundSpeedValid, n->SoundSpeed);
  }
  n.reset();
  other.reset();
  return 0;
}
