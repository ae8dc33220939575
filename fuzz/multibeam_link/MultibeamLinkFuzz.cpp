// Fuzz target: what the multibeam library hands the program, from the data
// callback's frame assembly through the hand-over to the multibeam link,
// its status handling, and the conversion of pings, beams, zoom pings and
// serial text into node messages.
//
// The first input byte sets options: bit 0 every sonar's zoom lines are
// taken, bit 1 the next line frame is replaced by a notice. Then records:
// an operation byte, a 16-bit length and that many payload bytes. The
// operations deliver a ping header, a line, a beam, a status, statistics, a
// zoom header, a zoom line or serial data as the library would (a line's
// length is its samples after the 16-byte header; a beam's samples follow
// its beam number and sonar id), tick the link, report programming
// progress, take the data of every sonar with a record, or run the
// hand-overs.
//
// Every message that reaches a head must be a whole node message whose
// length word is its size; the parts of a data message must join into one
// whose body length word is its body's length, or 0xFFFF when that is longer.

#include "core/exchange/ConExchange.h"
#include "core/exchange/LanProcessor.h"
#include "fuzz/FuzzSupport.h"
#include "links/ConQelTalmira.h"
#include "logging/SonarProcessor.h"

#include <QCoreApplication>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using fuzz_support::Require;

void EnsureApplication() { fuzz_support::EnsureApplication("fuzz_multibeam_link"); }

// A head at one multibeam address: checks every message and joins parts.
class Head : public TConNode {
public:
  Head(TBasicConExchange *x, TNodes nd) {
    SetNode(nd);
    SetPriority(1);
    SetConnection(x);
    SetEnabled(true);
    SetActive(true);
  }
  ~Head() override { SetActive(false); }
  void Write(const TConMsg &msg) override {
    Require(msg.Size() >= kMsgHdrLen && msg.Size() <= 0xFFFF);
    Require(msg.Len() == msg.Size());
    const uint8_t t = msg.Type();
    if (t == mtTalmiraData || t == mtTalmiraZoomData) {
      TLanProcessor &join = t == mtTalmiraData ? lines_ : zoom_;
      if (join.AddPart(msg)) {
        const TConMsg &whole = join.Msg();
        const size_t body = whole.Size() - kMsgHdrLen;
        Require(body >= 31);
        Require(GetLE<uint16_t>(whole.Bytes(), kMsgHdrLen) == std::min<size_t>(body, 0xFFFF));
        TConMsg copy = whole;
        decoder_.ParseReply(copy);
        decoder_.IndexSections();
      }
    } else if (t == mtHeadData) {
      Require(msg.Size() >= kMsgHdrLen + 31);
      Require(GetLE<uint16_t>(msg.Bytes(), kMsgHdrLen) == msg.Size() - kMsgHdrLen);
    }
  }

private:
  TLanProcessor lines_, zoom_;
  TSonarProcessor decoder_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureApplication();
  if (size < 1) return 0;
  static TMultibeamLibrary missing("/nonexistent/libTalmiraComms.so");
  TBasicConExchange x;
  std::vector<std::unique_ptr<Head>> heads;
  for (int i = 0; i < talmira::kSonars; ++i) heads.push_back(std::make_unique<Head>(&x, TNodes(100 + i)));
  auto node = std::make_unique<TConQelTalmira>(nullptr, &missing);
  node->SetConnection(&x);
  node->BuildDefaultBearings();
  TConQelTalmira *n = node.get();
  n->Frames().Install(
      n, [n](TMultibeamPost kind, const QByteArray &block, int length) { n->Posted(kind, block, length); });
  const uint8_t options = data[0];
  for (int i = 0; i < talmira::kSonars; ++i) n->Frames().SetZoomActive(i, options & 1);
  for (int i = 0; i < talmira::kSonars; ++i) n->Frames().ForceDummy(i).store(options & 2);

  size_t at = 1;
  while (at + 3 <= size) {
    const uint8_t op = data[at];
    const size_t len = std::min<size_t>(size_t(data[at + 1] | data[at + 2] << 8), size - at - 3);
    std::vector<uint8_t> p(data + at + 3, data + at + 3 + len);
    at += 3 + len;
    TMultibeamFrames &f = n->Frames();
    switch (op % 12) {
    case 0:
      f.Deliver(QYN_MSG_PING_HEAD, int(p.size()), p.data());
      break;
    case 1:
    case 6: {
      p.resize(std::max<size_t>(p.size(), 16), 0);
      f.Deliver(op % 12 == 1 ? QYN_MSG_PING_LINE : QYN_MSG_ZOOM_PING_LINE, int(p.size() - 16), p.data());
      break;
    }
    case 2: {
      p.resize(std::max<size_t>(p.size(), 4), 0);
      TQynBeamRecord r{};
      r.Kind = 0x60;
      r.BeamNumber = uint16_t(p[0] | p[1] << 8);
      r.Reserved[0] = p[2];
      r.Reserved[1] = p[3];
      r.LineCount = uint16_t(p.size() - 4);
      r.Samples = p.data() + 4;
      f.Deliver(QYN_MSG_BEAM, int(p.size() - 4), &r);
      break;
    }
    case 3:
      f.Deliver(QYN_MSG_STATUS, int(p.size()), p.data());
      break;
    case 4:
      f.Deliver(QYN_MSG_TAIL_STATISTICS, int(p.size()), p.data());
      break;
    case 5:
      f.Deliver(QYN_MSG_ZOOM_PING_HEAD, int(p.size()), p.data());
      break;
    case 7:
      f.Deliver(QYN_MSG_SERIAL_DATA, int(p.size()), p.data());
      break;
    case 8:
      n->Tick();
      break;
    case 9: {
      p.resize(6, 0);
      f.Progress(p[0], p[1], p[2], p[3], p[4], p[5]);
      break;
    }
    case 10:
      for (int i = 0; i < talmira::kSonars; ++i) {
        n->Record(i).DataOff = 0;
        n->Record(i).PingAllowed = 1;
      }
      break;
    case 11:
      QCoreApplication::processEvents();
      break;
    }
  }
  QCoreApplication::processEvents();
  node.reset();
  heads.clear();
  return 0;
}
