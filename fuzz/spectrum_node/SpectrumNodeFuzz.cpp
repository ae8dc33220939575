// Fuzz target: what the spectrum analyser's node is given from the heads
// while it sweeps. The node stands at every head address; each message
// reaches it at its source address (1 to 240; other sources at 1 plus the
// source modulo 240), as a head's reply does.
//
// The first input byte selects the swept head (0: none yet, else the byte
// modulo 241). Then chunks follow, each a 16-bit little-endian length and
// that many bytes of one node message; after each the node flushes what is
// pending.
//
// Every command the node hands to the link side must be a restart of a head
// it listens at (or of every head), or a command of the swept head: never
// one for another head, and the sweep request at its own length. Spectrum
// replies handed to the window hold no more points than they count.

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "fuzz/FuzzSupport.h"
#include "instruments/spectrum/ConSpectrum.h"

namespace {

using fuzz_support::Require;

// The link side: every command that reaches it is whole and checked.
class Link : public fuzz_support::TWholeMessageNode {
public:
  Link(TBasicConExchange *x, const TConSpectrum &node) : TWholeMessageNode(x, nodes::Link), node_(node) {}
  void Write(const TConMsg &m) override {
    TWholeMessageNode::Write(m);
    const TNodes to = m.Dest();
    if (m.Type() == mtReBoot) {
      Require(to <= TConSpectrum::kLastHead);
      return;
    }
    Require(to == node_.Node() && to != 0);
    if (m.Type() == mtHeadCommand) Require(m.Size() == TConSpectrum::kRequestLen);
  }

private:
  const TConSpectrum &node_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  fuzz_support::EnsureApplication("fuzz_spectrum_node");
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TBasicConExchange x;
  x.SetActive(true);
  TConSpectrum node;
  Link link(&x, node);
  // Where the heads' replies come from.
  fuzz_support::TWholeMessageNode heads(&x, 250);
  node.SetConnection(&x);
  node.OnSpectrum = [](TConSpectrum *, TNodes, const TSpectReplyRec &rec) { Require(rec.Points.size() <= rec.Count); };
  node.SetActive(true);
  node.SetNode(TNodes(data[0] % (TConSpectrum::kLastHead + 1)));

  fuzz_support::ForEachNodeMessage(data, size, 1, [&](const TConMsg &m) {
    const TNodes src = m.Src();
    const TNodes to = src >= TConSpectrum::kFirstHead && src <= TConSpectrum::kLastHead ? src : TNodes(1 + src % 240);
    x.Send(&heads, to, m, false);
    node.FlushPending();
  });
  node.SetActive(false);
  return 0;
}
