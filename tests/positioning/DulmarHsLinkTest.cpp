// The navigation hub's fast output: frames cut from the stream (stray
// bytes, bad lengths, lengths no block can have, frames that take too
// long), blocks cut into raw-data parts, and the link as the link group
// builds it, reading a pseudo-terminal.
#include "positioning/head/ConKorNavDulmarHsComms.h"
#include "positioning/head/DulmarHsFrames.h"
#include "positioning/head/KorNavMessages.h"

#include "TestNodes.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "core/base/DateTime.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "links/ComPortMap.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "tools/headsim/HeadSim.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace {

using testing_support::RecordingNode;

std::vector<uint8_t> Payload(size_t length, uint8_t seed = 1) {
  std::vector<uint8_t> p(length);
  for (size_t i = 0; i < length; ++i) p[i] = uint8_t(i * 7 + seed);
  StoreLE<uint32_t>(MutableByteSpan(p), 0, uint32_t(length));
  return p;
}

std::string Frame(size_t length) { return EncodeDulmarHsFrame(ByteSpan(Payload(length))); }

struct Step {
  uint32_t atMs;     // tick of this piece
  std::string bytes; // appended
};

// Bytes cut into pieces of a size, one every so many milliseconds.
std::vector<Step> Pieces(const std::string &bytes, size_t size, uint32_t everyMs) {
  std::vector<Step> steps;
  for (size_t at = 0; at < bytes.size(); at += size)
    steps.push_back({uint32_t(at / size) * everyMs, bytes.substr(at, size)});
  return steps;
}

TEST(DulmarHsFrames, FramesOutOfTheStream) {
  struct Case {
    const char *name;
    std::vector<Step> steps;
    std::vector<size_t> payloads; // lengths delivered, in order
    uint32_t bad, mismatched, oversize, expired;
    std::string trace; // a debug line that must come
  };
  const std::string f16 = Frame(16);
  std::string lowerCase = "!" + std::string("0000001a");
  const std::string f26 = Frame(26);
  lowerCase += f26.substr(9); // the right length, but lower-case digits
  std::string huge = "!FFFFFFFF" + std::string("\xFF\xFF\xFF\xFF", 4) + "more bytes";
  const Case cases[] = {
      {"two stray bytes",
       {{0, "\x01\x02" + f16}},
       {16},
       1,
       0,
       0,
       0,
       "TConKorNavDulmarHsComms : Bad Match, Match Found at 3"},
      {"split anywhere",
       {{0, f16.substr(0, 5)}, {10, f16.substr(5, 7)}, {20, f16.substr(12) + Frame(40)}},
       {16, 40},
       0,
       0,
       0,
       0,
       ""},
      {"lower-case length skipped byte by byte", {{0, lowerCase + f16}}, {16}, 1, 1, 0, 0, ""},
      {"a length no block has",
       {{0, huge + f16}},
       {16},
       1,
       0,
       1,
       0,
       "TConKorNavDulmarHsComms : Frame Length 4294967295 Refused"},
      // 12 s pass between two reads that find the frame incomplete: it is
      // broken up (its marker dropped), what is left is searched at once,
      // and the next frame still arrives.
      {"a 12 s gap",
       {{0, f16.substr(0, 20)}, {12000, f16.substr(20, 3)}, {12010, f16.substr(23) + f16}},
       {16},
       1,
       0,
       0,
       1,
       "TConKorNavDulmarHsComms : TMO Error Incomplete Msg Need 25"},
      // Bytes that come after 12 s of silence begin a new frame, whatever
      // length they would make up with the one before: a frame cut short
      // is broken, and the next is taken whole (here the cut frame's own
      // tail, stray bytes now, comes first).
      {"cut short, 12 s of silence, then more",
       {{0, f16.substr(0, 20)}, {12000, f16.substr(20) + f16}},
       {16},
       1,
       0,
       0,
       1,
       "TConKorNavDulmarHsComms : TMO Error Incomplete Msg Need 25"},
      {"cut short, 12 s of silence, then a frame of the same length",
       {{0, f16.substr(0, 20)}, {12000, f16}},
       {16},
       1,
       0,
       0,
       1,
       ""},
      // Bytes every 4 s over 12 s: no gap of more than 10 s.
      {"trickled over 12 s",
       {{0, f16.substr(0, 14)}, {4000, f16.substr(14, 3)}, {8000, f16.substr(17, 3)}, {12000, f16.substr(20) + f16}},
       {16, 16},
       0,
       0,
       0,
       0,
       ""},
      // A frame that takes 30 s to come in, 100 bytes every 100 ms.
      {"a long frame that keeps coming", Pieces(Frame(30000), 100, 100), {30000}, 0, 0, 0, 0, ""},
      {"nothing but noise", {{0, "abc"}}, {}, 0, 0, 0, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TDulmarHsFrameDecoder d;
    std::vector<std::string> traces;
    d.OnTrace = [&](const std::string &t) { traces.push_back(t); };
    std::vector<size_t> got;
    std::vector<uint8_t> payload;
    for (const Step &s : c.steps) {
      d.Append(s.bytes);
      while (d.DecodeFrame(payload, 5000 + s.atMs)) {
        got.push_back(payload.size());
        EXPECT_EQ(payload, Payload(payload.size()));
      }
    }
    EXPECT_EQ(got, c.payloads);
    EXPECT_EQ(d.BadMatches, c.bad);
    EXPECT_EQ(d.LengthMismatches, c.mismatched);
    EXPECT_EQ(d.Oversize, c.oversize);
    EXPECT_EQ(d.Expired, c.expired);
    if (!c.trace.empty()) {
      EXPECT_NE(std::find(traces.begin(), traces.end(), c.trace), traces.end()) << testing::PrintToString(traces);
    }
  }
}

TEST(DulmarHsLink, BlocksGoOutAsNumberedParts) {
  TBasicConExchange x;
  RecordingNode at90(&x, 90);
  TConKorNavDulmarHsComms link;
  link.SetConnection(&x);
  struct Case {
    size_t length;
    std::vector<size_t> parts; // body sizes
    std::vector<uint8_t> seqs;
  };
  const Case cases[] = {
      {16, {16}, {0x80}},
      {4096, {4096}, {0x80}},
      {4097, {4096, 1}, {0x00, 0x81}},
      {10000, {4096, 4096, 1808}, {0x00, 0x01, 0x82}},
      {128 * 4096, std::vector<size_t>(128, 4096), {}},
      {128 * 4096 + 1, {}, {}}, // part 128 would read as a first part: refused
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    at90.received.clear();
    const std::vector<uint8_t> payload = Payload(c.length);
    link.SendPayload(payload);
    ASSERT_EQ(at90.received.size(), c.parts.size());
    std::vector<uint8_t> joined;
    for (size_t k = 0; k < c.parts.size(); ++k) {
      const TConMsg &m = at90.received[k];
      EXPECT_EQ(m.Size() - kMsgHdrLen, c.parts[k]);
      EXPECT_EQ(m.Len(), m.Size());
      EXPECT_EQ(m.Type(), mtKorNavDulmarHsData);
      EXPECT_EQ(m.Src(), 90);
      EXPECT_EQ(m.Node(), 90);
      EXPECT_EQ(m.Dest(), 255);
      EXPECT_NE(m.Stamp(), 0);
      const uint8_t seq = c.seqs.empty() ? uint8_t(k | (k + 1 == c.parts.size() ? 0x80 : 0)) : c.seqs[k];
      EXPECT_EQ(m.Seq(), seq);
      joined.insert(joined.end(), m.Body().begin(), m.Body().end());
    }
    if (!c.parts.empty()) {
      EXPECT_EQ(joined, payload);
    }
  }
  EXPECT_EQ(link.BlocksRefused(), 1u);
}

// A block is the record of a ping that was over before the hub began to
// send it: its parts carry the time its frame began to come in, however
// long the rest takes on the line. A frame that begins in the read that
// ends the one before it carries that read's time.
TEST(DulmarHsLink, ABlocksPartsCarryTheTimeItsFrameBeganToComeIn) {
  testing_support::FakeClock clock;
  TBasicConExchange x;
  RecordingNode at90(&x, 90);
  TConKorNavDulmarHsComms link;
  link.SetConnection(&x);
  const std::string first = Frame(10000), second = Frame(100);
  const double began = Now();
  link.Receive(first.substr(0, 3000));
  clock.Advance(400);
  link.Receive(first.substr(3000, 5000));
  clock.Advance(300);
  const double last = Now();
  link.Receive(first.substr(8000) + second.substr(0, 50));
  clock.Advance(200);
  link.Receive(second.substr(50));
  ASSERT_EQ(at90.received.size(), 4u);
  for (size_t k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(at90.received[k].Stamp(), began) << "part " << k;
  EXPECT_DOUBLE_EQ(at90.received[3].Stamp(), last);
  // Bytes before a frame and a broken frame take nothing of their time
  // with them.
  at90.received.clear();
  link.Receive("xx!0000");
  clock.Advance(100);
  const double next = Now();
  link.Receive(first);
  ASSERT_EQ(at90.received.size(), 3u);
  EXPECT_DOUBLE_EQ(at90.received[0].Stamp(), next);
}

// The hub's fast output on a terminal at COM n, and the link group that
// builds its link from a channel key (the link's default rate, 115200).
struct HubTerminal {
  explicit HubTerminal(uint32_t port, int node = 0) : port(port) {
    timers.SetExternalTicks(true);
    links.SetLinkMaker(8, NewNavHubLink);
    started = hub.Start();
    TComPortMap::Instance().SetPath(port, hub.SlavePath());
    settings.reg.WriteByte("Comms\\Hub", "ComDevice", 8);
    settings.reg.WriteBool("Comms\\Hub", "Enabled", true);
    settings.reg.WriteInteger("Comms\\Hub", "Port", int32_t(port));
    if (node) settings.reg.WriteInteger("Comms\\Hub", "Node", node);
  }
  ~HubTerminal() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TComPortMap::Instance().SetPath(port, std::string());
  }
  std::unique_ptr<TConQelGroup> Group() {
    auto group = std::make_unique<TConQelGroup>(nullptr, &x, &settings.reg, &timers, &timeNow, &links);
    group->SetActive(true);
    return group;
  }
  const uint32_t port;
  testing_support::TempSettings settings;
  TTimerList timers;
  TTimeNow timeNow;
  TBasicConExchange x;
  TQelLinks links;
  headsim::HeadLine hub;
  bool started = false;
};

// The link as the program builds it, reading frames the hub writes on a
// terminal.
TEST(DulmarHsLink, TheGroupsLinkReadsTheHubsTerminal) {
  HubTerminal t(73, 91);
  ASSERT_TRUE(t.started) << t.hub.Error();
  RecordingNode head(&t.x, 91, TPriority(1));
  auto group = t.Group();
  // The hub's fast output is not the way to the head: commands for 91 do
  // not end there.
  EXPECT_EQ(group->GetNodeLink(91), nullptr);
  t.hub.WriteRaw("\x07" + Frame(10000) + Frame(100));
  ASSERT_TRUE(testing_support::WaitFor([&] { return head.received.size() >= 4; }));
  EXPECT_EQ(head.Sizes(), (std::vector<size_t>{15 + 4096, 15 + 4096, 15 + 1808, 15 + 100}));
  EXPECT_EQ(group->GetNodeLink(91), nullptr);
  group->SetActive(false);
}

// A ping's block that takes longer than ten seconds of line time at the
// link's default 115200 baud arrives whole: its bytes never stop, 100 ms of
// line time at a time, so no gap breaks the frame. (The tick the link reads
// is virtual: 100 ms pass with every piece.)
TEST(DulmarHsLink, ABlockLongerThanTenSecondsOfLineTimeArrivesWhole) {
  testing_support::FakeClock clock;
  HubTerminal t(74);
  ASSERT_TRUE(t.started) << t.hub.Error();
  RecordingNode head(&t.x, 90, TPriority(1));
  auto group = t.Group();
  auto *link = group->findChild<TConKorNavDulmarHsComms *>();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(t.hub.Speed(), 115200u);
  const std::vector<uint8_t> block = Payload(120000);
  const std::string frame = EncodeDulmarHsFrame(ByteSpan(block));
  constexpr size_t kPiece = 115200 / 10 / 10; // 100 ms of line time, ten bits a byte
  ASSERT_GT(frame.size() / kPiece, 100u) << "more than ten seconds of line time";
  for (size_t at = 0; at < frame.size(); at += kPiece) {
    const size_t n = std::min(kPiece, frame.size() - at);
    t.hub.WriteRaw(frame.substr(at, n));
    ASSERT_TRUE(
        testing_support::WaitFor([&] { return link->Decoder().Buffered() >= at + n || !head.received.empty(); }));
    clock.Advance(100);
  }
  ASSERT_TRUE(testing_support::WaitFor([&] { return head.received.size() >= 30; }));
  EXPECT_EQ(link->Decoder().Expired, 0u);
  EXPECT_EQ(link->BlocksSent(), 1u);
  std::vector<uint8_t> joined;
  for (const TConMsg &m : head.received) joined.insert(joined.end(), m.Body().begin(), m.Body().end());
  EXPECT_EQ(joined, block);
  group->SetActive(false);
}

// The hub stops in the middle of a ping's block (a cable moved), is silent
// for 12 s and sends the next ping's block, of the same size as every one:
// the cut block is broken, not completed with the next one's first bytes,
// and the next block reaches the head whole, with its own time. (The tick
// and the clock the link reads are virtual: the 12 s pass at once.)
TEST(DulmarHsLink, ABlockCutShortIsBrokenWhenTheNextComesAfterASilence) {
  for (size_t cut : {200u, 509u}) {
    SCOPED_TRACE(cut);
    testing_support::FakeClock clock;
    HubTerminal t(75);
    ASSERT_TRUE(t.started) << t.hub.Error();
    RecordingNode head(&t.x, 90, TPriority(1));
    auto group = t.Group();
    auto *link = group->findChild<TConKorNavDulmarHsComms *>();
    ASSERT_NE(link, nullptr);
    const std::string first = EncodeDulmarHsFrame(ByteSpan(Payload(10000, 3)));
    const std::vector<uint8_t> block = Payload(10000, 5);
    const std::string second = EncodeDulmarHsFrame(ByteSpan(block));
    t.hub.WriteRaw(first.substr(0, first.size() - cut));
    ASSERT_TRUE(testing_support::WaitFor([&] { return link->Decoder().Buffered() == first.size() - cut; }));
    clock.Advance(12000);
    const double sent = Now();
    t.hub.WriteRaw(second);
    ASSERT_TRUE(testing_support::WaitFor([&] { return head.received.size() >= 3; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(head.received.size(), 3u);
    std::vector<uint8_t> joined;
    for (const TConMsg &m : head.received) {
      joined.insert(joined.end(), m.Body().begin(), m.Body().end());
      EXPECT_DOUBLE_EQ(m.Stamp(), sent);
    }
    EXPECT_EQ(joined, block);
    EXPECT_EQ(link->Decoder().Expired, 1u);
    EXPECT_EQ(link->BlocksSent(), 1u);
    EXPECT_EQ(link->Decoder().Buffered(), 0u);
    group->SetActive(false);
  }
}

} // namespace
