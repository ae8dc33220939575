#pragma once
// A sonar node on an exchange with a sink standing for the link side, its
// settings in a temporary store, the global state at 1500 m/s, and a
// simulated head's own records to bring it up with.

#include "TestNodes.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "links/ComPortMap.h"
#include "sonar/node/ConSidescan.h"
#include "sonar/node/ConSonar.h"
#include "tools/headsim/ScanningSonar.h"

#include <memory>
#include <string>
#include <vector>

namespace sonar_test {

constexpr TNodes kSonar = 2;

// The sonar command messages (type 19) among what a node received.
inline std::vector<TConMsg> Commands(const std::vector<TConMsg> &received) {
  std::vector<TConMsg> out;
  for (const TConMsg &m : received)
    if (m.Type() == mtHeadCommand) out.push_back(m);
  return out;
}

// The logger as the exchange sees it, replaying or not.
class FlagLogger : public TExchangeLogger {
public:
  bool IsLogging() const override { return false; }
  bool IsReplaying() const override { return replaying; }
  int ReplayFormat() const override { return 32; }
  void LogRecord(const TConMsg &msg) override { records.push_back(msg); }
  void StoreVersionRecord(TNodes, const TConMsg &) override {}
  void StoreBBUserRecord(TNodes, const TConMsg &) override {}
  bool replaying = false;
  std::vector<TConMsg> records;
};

// The record the settings hold: a digital scanning head, 8-bit samples,
// 10 m, sector 2400..4000 with step 16, channel gains 50 %.
inline TSonarParamRec StoredRecord() {
  TSonarParamRec r;
  r.SetHeadControls(0x2301); // adc8on, raw, hasmot, ReplyASL
  r.SetHeadType(17);
  r.SetRangeWord(100);
  r.SetLeftLimit(2400);
  r.SetRightLimit(4000);
  r.SetStepSize(16);
  r.SetTilt(1600);
  r.Bytes[sonarparam::Reserved35] = 25;
  StoreLE<uint16_t>(r.Span(), sonarparam::Reserved41, 1000);
  for (int ch = 0; ch < 2; ++ch) {
    r.SetAdSpan(ch, uint8_t(60 + 10 * ch));
    r.SetAdLow(ch, uint8_t(20 + 10 * ch));
    r.SetGain(ch, 105);
    r.SetSlope(ch, uint16_t(120 + 20 * ch));
  }
  return r;
}

// The node's section: the stored record and its tables. Range list 5, 10,
// 20 and 50 m; resolution 1 (step 16, 50 bins a metre); full-circle mode.
inline void WriteSonarSettings(TRegistryCtrl &reg, const std::string &key, const TSonarParamRec &rec = StoredRecord()) {
  reg.WriteBinary(key, "Params", rec.Bytes.data(), TSonarParamRec::kParamsLen);
  reg.WriteBinary(key, "Gain", rec.Bytes.data() + TSonarParamRec::kGainOffset, TSonarGainRec::kSize);
  reg.WriteByte(key, "ScanMode", 4);
  reg.WriteString(key, "RangesDM", "50,100,200,500");
  reg.WriteInteger(key, "RangeIdx", 1);
  reg.WriteString(key, "Steps", "32,16,8,4");
  reg.WriteString(key, "BinsPerMetre", "25,50,100,200");
  reg.WriteString(key, "TxPulse", "10,200,20,5");
  reg.WriteInteger(key, "Resolution", 1);
  reg.WriteInteger(key, "Node", kSonar);
  reg.WriteInteger(key, "Priority", 1);
  reg.WriteString(key, "Name", "Test sonar");
}

// Settings of a serial interface-card line "A" on the terminal at tty
// (port number 21 of the port table).
inline void UseCardLine(TRegistryCtrl &reg, const std::string &tty) {
  TComPortMap::Instance().SetPath(21, tty);
  reg.WriteByte("Comms\\A", "ComDevice", 1);
  reg.WriteBool("Comms\\A", "Enabled", true);
  reg.WriteInteger("Comms\\A", "Port", 21);
  reg.WriteBool("Comms\\A", "ComUseEventChar", true);
}

// A parameter command (type 19, sub-type 29) carrying rec, as a master
// sends it to the head and its peers.
inline TConMsg ParamsCommand(const TSonarParamRec &rec, TNodes src, TNodes dest = kSonar) {
  TConMsg m(sonarcmd::ParamsLen);
  m.SetSrc(src);
  m.SetDest(dest);
  m.SetType(mtHeadCommand);
  m.SetSeq(kSeqLast);
  m[kMsgHdrLen] = sonarcmd::Params;
  std::copy_n(rec.Bytes.begin(), sonarcmd::ParamsLen - sonarcmd::BodyOffset, m.Data() + sonarcmd::BodyOffset);
  return m;
}

// A multibeam record (head type 24, a span the node takes as it stands)
// given to the node as a peer's command or the settings give it.
template <class TNode> void ApplyMultibeamRecord(TNode &node) {
  TSonarParamRec rec = node.Params();
  rec.SetHeadType(24);
  rec.SetLeftLimit(3000);
  rec.SetRightLimit(4000);
  node.ApplyParams(rec);
}

// An exchange with a link sink and a sonar node (or sidescan node) built
// from the settings above.
template <class TNode = TConSonar> struct Rig {
  testing_support::TempSettings settings;
  TConGlobals globals;
  TConExchange x;
  // Stands for the link side.
  testing_support::RecordingNode link{&x, nodes::Link, 1};
  FlagLogger logger;
  std::unique_ptr<TNode> node;
  // The head whose records bring the node up (never started: no terminal).
  headsim::ScanningSonarSim head{kSonar};

  explicit Rig(bool write = true, const std::string &key = "Sonar") {
    globals.SetVOS(1500);
    x.SetAllowRemoteConnects(false);
    x.SetActive(true);
    x.SetLogger(&logger);
    if (write) WriteSonarSettings(settings.reg, key);
    node = std::make_unique<TNode>();
    node->SetRegCtrl(&settings.reg);
    node->SetKey(key);
    node->SetConnection(&x);
  }
  ~Rig() { node.reset(); }

  // A message from the head to the node, through the exchange.
  void FromHead(const TConMsg &msg) { link.SendTo(kSonar, msg); }
  // Switches the node on and lets the head answer version and
  // configuration: the node is a configured master, its parameters pending.
  void BringUp() {
    node->SetActive(true);
    FromHead(head.VersionReply());
    FromHead(head.UserCfgReply());
    link.received.clear();
  }
  // The same as a multibeam head (board type 15) of configuration head type
  // cfgHeadType (38: 512 beams) whose sonar identifier is sonarId: the node
  // takes a multibeam record from the configuration.
  void BringUpMultibeam(uint16_t sonarId = 0, uint8_t cfgHeadType = 38) {
    node->SetActive(true);
    TConMsg version = head.VersionReply();
    version[kMsgHdrLen + 1] = uint8_t((version[kMsgHdrLen + 1] & 0xF0) | 15);
    FromHead(version);
    TConMsg cfg = head.UserCfgReply();
    cfg[kMsgHdrLen + 46] = cfgHeadType;
    StoreLE<uint16_t>(cfg.MutableBytes(), kMsgHdrLen + 59, sonarId);
    FromHead(cfg);
    link.received.clear();
  }
  // What one flush sends.
  std::vector<TConMsg> Flush() {
    link.received.clear();
    node->FlushPending();
    return Commands(link.received);
  }
};

// A scan-line reply of the given fields, as a head sends it.
struct ReplyFields {
  uint8_t headType = 17;
  uint8_t status = 0;
  uint16_t controls = 0x2301;
  uint16_t range = 100;
  uint32_t txWord = 0;
  uint8_t gain = 105;
  uint16_t slope = 120;
  uint8_t adSpan = 60;
  uint8_t adLow = 20;
  uint16_t word18 = 0;
  uint16_t left = 2400;
  uint16_t right = 4000;
  uint8_t step = 16;
  uint16_t word27 = 3200;
  uint16_t dataBytes = 64;
  // Sample bytes behind the header; the data-byte count when 0.
  uint32_t sampleBytes = 0;
  TNodes src = kSonar;
  uint8_t type = mtHeadData;
};

inline TConMsg ScanReply(const ReplyFields &f) {
  const uint32_t samples = f.sampleBytes ? f.sampleBytes : f.dataBytes;
  TConMsg m(kMsgHdrLen + 31 + samples);
  m.SetSrc(f.src);
  m.SetDest(nodes::Link);
  m.SetType(f.type);
  m.SetSeq(kSeqLast);
  m.SetNode(f.src);
  const MutableByteSpan b = m.MutableBytes().subspan(kMsgHdrLen);
  StoreLE<uint16_t>(b, 0, uint16_t(31 + samples));
  b[2] = f.headType;
  b[3] = f.status;
  StoreLE(b, 5, f.controls);
  StoreLE(b, 7, f.range);
  StoreLE(b, 9, f.txWord);
  b[13] = f.gain;
  StoreLE(b, 14, f.slope);
  b[16] = f.adSpan;
  b[17] = f.adLow;
  StoreLE(b, 18, f.word18);
  StoreLE(b, 22, f.left);
  StoreLE(b, 24, f.right);
  b[26] = f.step;
  StoreLE(b, 27, f.word27);
  StoreLE(b, 29, f.dataBytes);
  return m;
}

} // namespace sonar_test
