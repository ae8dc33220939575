// Fuzz target: what a sonar head node is given from outside: head-data
// replies (scanning, profiler, multibeam, sidescan), aux texts, commands of
// peers (parameters, gain) and data requests, live or while a log replays.
//
// The first input byte sets the scene: bit 0 a log replays, bit 1 a sidescan
// node with the layback section on, bits 2-3 the head's configuration
// (digital sonar, analogue board, multibeam, none), bit 4 the messages come
// from a peer of another computer attached at the head's address, bit 5
// that peer is the head's master. Then chunks follow, each a 16-bit
// little-endian length and that many bytes of one node message, which
// reaches the node's address from a peer node; after each the node flushes
// what is pending.
//
// Every command the node hands to the link side must be one of the sonar
// command messages at its own length, and its parameter batches must not
// pile up.

#include "core/exchange/ConExchange.h"
#include "core/exchange/ConPeerBase.h"
#include "core/exchange/ExchangeLogger.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Registry.h"
#include "sonar/node/ConSidescan.h"
#include "sonar/node/ConSonar.h"

#include <QCoreApplication>
#include <cstdlib>
#include <memory>

namespace {

constexpr TNodes kSonar = 2;
constexpr TNodes kPeer = 5;

using fuzz_support::Require;

void EnsureApplication() { fuzz_support::EnsureApplication("fuzz_sonar_node"); }

class Logger : public TExchangeLogger {
public:
  bool IsLogging() const override { return false; }
  bool IsReplaying() const override { return replaying; }
  int ReplayFormat() const override { return 32; }
  void LogRecord(const TConMsg &) override {}
  void StoreVersionRecord(TNodes, const TConMsg &) override {}
  void StoreBBUserRecord(TNodes, const TConMsg &) override {}
  bool replaying = false;
};

// A program on another computer, attached at the head's address in front of
// the node (its master) or behind it.
class RemotePeer : public TConPeerBase {
public:
  RemotePeer(TBasicConExchange *x, bool master) {
    SetNode(kSonar);
    SetPriority(master ? 2 : 0);
    SetEnabled(true);
    SetConnection(x);
    SetActive(true);
  }
  ~RemotePeer() override { SetActive(false); }
};

// A node at an address that checks or just takes what reaches it.
class Sink : public TConNode {
public:
  Sink(TBasicConExchange *x, TNodes nd, bool check) : check_(check) {
    SetNode(nd);
    SetPriority(1);
    SetEnabled(true);
    SetConnection(x);
    SetActive(true);
  }
  ~Sink() override { SetActive(false); }
  void Write(const TConMsg &m) override {
    if (!check_ || m.Type() != mtHeadCommand) return;
    Require(m.Size() > kMsgHdrLen && m.Len() == m.Size());
    const uint8_t sub = m[kMsgHdrLen];
    const size_t want = sub == sonarcmd::Params          ? sonarcmd::ParamsLen
                        : sub == sonarcmd::Gain          ? sonarcmd::GainLen
                        : sub == sonarcmd::AcoZoom       ? sonarcmd::AcoZoomLen
                        : sub == sonarcmd::TalmiraParams ? sonarcmd::TalmiraParamsLen
                                                         : sonarcmd::SubCommandLen;
    Require(m.Size() == want);
  }

private:
  bool check_;
};

TConMsg Record(uint8_t type, const std::vector<uint8_t> &body) {
  TConMsg m(kMsgHdrLen + body.size());
  m.SetSrc(kSonar);
  m.SetDest(nodes::Link);
  m.SetType(type);
  m.SetSeq(kSeqLast);
  m.SetNode(kSonar);
  std::copy(body.begin(), body.end(), m.Data() + kMsgHdrLen);
  return m;
}

void WriteSettings(TRegistryCtrl &reg) {
  TSonarParamRec r;
  r.SetHeadControls(0x2301);
  r.SetHeadType(17);
  r.SetRangeWord(100);
  r.SetLeftLimit(2400);
  r.SetRightLimit(4000);
  r.SetStepSize(16);
  reg.WriteBinary("Sonar", "Params", r.Bytes.data(), TSonarParamRec::kParamsLen);
  reg.WriteString("Sonar", "RangesDM", "50,100,200,500");
  reg.WriteString("Sonar", "Steps", "32,16,8,4");
  reg.WriteString("Sonar", "BinsPerMetre", "25,50,100,200");
  reg.WriteInteger("Sonar", "Resolution", 1);
  reg.WriteInteger("Sonar", "Node", kSonar);
  reg.WriteInteger("Sonar", "Priority", 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  EnsureApplication();
  const uint8_t scene = data[0];
  TConGlobals globals;
  globals.SetVOS(1500);
  TRegistryCtrl reg;
  reg.SetRegistry(platform::Registry::OpenMemory());
  reg.SetRegPath("\\SOFTWARE\\Fuzz");
  WriteSettings(reg);
  TBasicConExchange x;
  x.SetActive(true);
  Logger logger;
  x.SetLogger(&logger);
  Sink link(&x, nodes::Link, true);
  Sink peer(&x, kPeer, false);

  std::unique_ptr<TConSonar> node;
  if (scene & 2) {
    auto side = std::make_unique<TConSidescan>();
    side->SetAppendRelPosition(true);
    side->LaybackOffset = 2.5f;
    node = std::move(side);
  } else {
    node = std::make_unique<TConSonar>();
  }
  node->SetRegCtrl(&reg);
  node->SetKey("Sonar");
  node->SetConnection(&x);
  node->SetActive(true);

  const int config = (scene >> 2) & 3;
  if (config != 3) {
    const uint8_t board = config == 1 ? 1 : 15;
    std::vector<uint8_t> ver(11, 0);
    StoreLE<uint32_t>(MutableByteSpan(ver), 0, 0x21u | uint32_t(board) << 8);
    std::vector<uint8_t> cfg(250, 0);
    cfg[4] = 200;
    cfg[6] = board;
    cfg[46] = config == 2 ? 38 : config == 0 ? 1 : 0;
    StoreLE<uint32_t>(MutableByteSpan(cfg), 76, 670000);
    StoreLE<uint32_t>(MutableByteSpan(cfg), 80, 680000);
    StoreLE<uint16_t>(MutableByteSpan(cfg), 88, 200);
    StoreLE<int16_t>(MutableByteSpan(cfg), 156, 10);
    cfg[178] = 30;
    x.Send(&peer, kSonar, Record(mtVersionData, ver), false);
    x.Send(&peer, kSonar, Record(mtBBUserData, cfg), false);
  }
  logger.replaying = scene & 1;

  std::unique_ptr<RemotePeer> remote;
  if (scene & 16) remote = std::make_unique<RemotePeer>(&x, (scene & 32) != 0);
  TConNode *from = remote ? static_cast<TConNode *>(remote.get()) : &peer;

  fuzz_support::ForEachNodeMessage(data, size, 1, [&](const TConMsg &m) {
    x.Send(from, kSonar, m, false);
    node->FlushPending();
    Require(node->AutoSendStack.size() <= 4);
  });
  remote.reset();
  node->SetActive(false);
  return 0;
}
