/*
 * Exercises the hand-controller node TConYerk through its messages, its callbacks and its place in
 * an exchange. Alive and timeout records sent to node 253 make an armed node send requests, which
 * a Links node collects for comparison byte by byte. Panel reports take a shorter path: they are
 * written straight into an unconnected node, and its callbacks append text lines to a journal, so
 * both the events and their order are compared. Activation matters, because a node answers no
 * request before it has first been made active. The last test shares one address among three nodes
 * and checks which of them the exchange puts first.
 */
#include "logging/ConYerk.h"
#include "TestSupport.h"
#include "core/exchange/ConExchange.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using testing_support::Hex;
using testing_support::ToHex;
using testing_support::TraceRecorder;

namespace {

// What the links at 255 receive.
struct Links : TConNode {
  explicit Links(TBasicConExchange *x) {
    SetNode(nodes::Link);
    SetEnabled(true);
    SetConnection(x);
    SetActive(true);
  }
  // Keeps a copy of each message in arrival order, so the bytes can be compared after the sender
  // has moved on.
  void Write(const TConMsg &msg) override { sent.push_back(msg); }
  std::vector<TConMsg> sent;
};

// The size counts the header, so a size of kMsgHdrLen gives a message with no payload.
TConMsg Record(size_t size, uint8_t type, TNodes src) {
  TConMsg m(size);
  m.SetSrc(src);
  InitMsgType(src, m, type);
  return m;
}

// The flags are byte 7 of the payload, hence the 8 payload bytes. An alive message with only 7
// ends just before them.
TConMsg Alive(uint8_t flags) {
  TConMsg m(kMsgHdrLen + 8);
  m.SetSrc(TConYerk::kYerkNode);
  InitMsgType(TConYerk::kYerkNode, m, mtAlive);
  m[kMsgHdrLen + 7] = flags;
  return m;
}

// Fills the payload with little-endian 16-bit words: sync at 0, state at 2, keys down at 4, keys
// up at 6, and the five knobs at 8 to 16. The last knob ends at byte 18, which is why a 17-byte
// payload counts as short.
TConMsg Panel(uint16_t sync, uint16_t stat, uint16_t dn, uint16_t up, std::array<int16_t, 5> knobs) {
  TConMsg m(kMsgHdrLen + TConYerk::kPanelDataLen);
  InitMsgType(TConYerk::kYerkNode, m, mtYerkData);
  MutableByteSpan b = m.MutableBytes().subspan(kMsgHdrLen);
  StoreLE(b, 0, sync);
  StoreLE(b, 2, stat);
  StoreLE(b, 4, dn);
  StoreLE(b, 6, up);
  for (size_t i = 0; i < 5; ++i) StoreLE(b, 8 + 2 * i, knobs[i]);
  return m;
}

std::string SentHex(const TConMsg &m) { return ToHex(std::vector<uint8_t>(m.Data(), m.Data() + m.Size())); }

// A node whose events are journalled.
struct Panelled {
  TConYerk yerk;
  std::vector<std::string> events;
  // The callbacks capture this, so a Panelled must stay where it was built; a copy's callbacks
  // would still write to the first object's journal.
  Panelled() {
    yerk.OnYerkKnob = [this](TConYerk *, TPotCodes k, int change) {
      events.push_back("knob " + std::to_string(k) + " " + std::to_string(change));
    };
    yerk.OnYerkKey = [this](TConYerk *, TButCodes k) { events.push_back("down " + std::to_string(k)); };
    yerk.OnYerkKeyUp = [this](TConYerk *, TButCodes k) { events.push_back("up " + std::to_string(k)); };
    yerk.OnYerkKeyState = [this](TConYerk *, TButCodeSet s, TButCodeSet d, TButCodeSet u) {
      events.push_back("state " + std::to_string(s) + " " + std::to_string(d) + " " + std::to_string(u));
    };
  }
};

} // namespace

TEST(ConYerk, CreatedAtTheHandControllerAddress) {
  TConYerk y;
  EXPECT_EQ(y.Node(), 253);
  EXPECT_EQ(y.Priority(), 128);
  EXPECT_EQ(y.ConClass(), atYerk);
  EXPECT_FALSE(y.Armed());
}

TEST(ConYerk, RequestsGoToTheLinksByteForByte) {
  TConExchange x;
  Links links(&x);
  TConYerk y;
  y.SetConnection(&x);
  int timeouts = 0;
  y.OnTimeout = [&](TConYerk *) { ++timeouts; };

  // Not armed before its first activation: a request is not answered.
  y.Write(Alive(0x40));
  EXPECT_TRUE(links.sent.empty());

  y.SetActive(true);
  ASSERT_TRUE(y.Armed());
  x.Send(nullptr, 253, Alive(0xBF), false); // every bit but the request bit
  EXPECT_TRUE(links.sent.empty());
  x.Send(nullptr, 253, Alive(0x40), false);
  // A timeout record runs the callback and also leads to a request, so two requests are out after
  // one alive message and one timeout.
  x.Send(nullptr, 253, Record(kMsgHdrLen, mtTimeout, 253), false);
  EXPECT_EQ(timeouts, 1);
  ASSERT_EQ(links.sent.size(), 2u);

  // The leading 25 hex is the whole length, 37 bytes: 15 here, 6 fixed, 1 flag, 14 of steps and 1
  // check byte. FF and FD are the addresses 255 and 253.
  const std::string header = "25 00 00 00 00 00 00 00 00 00 FF FD 0C 80 FD ";
  const std::string fixed = "00 03 0F FF 0F 01 ";
  const std::string steps = "04 00 04 00 04 00 04 00 04 00 01 00 01 00 ";
  // The first request carries the start flag; the body sums to 0 mod 256.
  EXPECT_EQ(SentHex(links.sent[0]), ToHex(Hex(header + fixed + "01 " + steps + "C8")));
  // Without the start flag the body sums to 311, which is 55 mod 256, so the check byte rises by
  // one to C9 (201) to reach 256 again.
  EXPECT_EQ(SentHex(links.sent[1]), ToHex(Hex(header + fixed + "00 " + steps + "C9")));

  // Switched off and on again it stays armed and never sends the flag again.
  y.SetActive(false);
  y.SetActive(true);
  y.SendRequest();
  ASSERT_EQ(links.sent.size(), 3u);
  EXPECT_EQ(SentHex(links.sent[2]), SentHex(links.sent[1]));

  // Short alive messages carry no request bit.
  x.Send(nullptr, 253, Record(kMsgHdrLen + 7, mtAlive, 253), false);
  EXPECT_EQ(links.sent.size(), 3u);
}

TEST(ConYerk, PanelReportsBecomeKnobAndKeyEvents) {
  struct Case {
    const char *what;
    TConMsg msg;
    std::vector<std::string> events;
    bool badSync;
  };
  // Key words are bit sets: 0x0801 has bits 0 and 11, so keys 0 and 11 are reported and the state
  // event shows 2049. In the 16-bit case, 10000 times four is 40000, which wraps to 40000 - 65536
  // = -25536.
  const std::vector<Case> cases = {
      {"keys in ascending order",
       Panel(0x5678, 0x0801, 0x0801, 0, {}),
       {"down 0", "down 11", "state 2049 2049 0"},
       false},
      {"direction and width step by four, gain moves alone",
       Panel(0x5678, 0, 0, 0, {0, 2, -1, -3, 5}),
       {"knob 1 2", "knob 2 -1", "knob 3 -12", "knob 4 20", "state 0 0 0"},
       false},
      {"knobs, then keys down, then keys up",
       Panel(0x5678, 0x0004, 0x0004, 0x0010, {7, 0, 0, 0, 0}),
       {"knob 0 7", "down 2", "up 4", "state 4 4 16"},
       false},
      {"the step is kept to 16 bits",
       Panel(0x5678, 0, 0, 0, {0, 0, 0, 0, 10000}),
       {"knob 4 -25536", "state 0 0 0"},
       false},
      {"nothing changed: state only", Panel(0x5678, 0x0003, 0, 0, {}), {"state 3 0 0"}, false},
      {"bad sync: state only", Panel(0x1234, 0x0001, 0x0001, 0x0002, {1, 1, 1, 1, 1}), {"state 1 1 2"}, true},
      {"short report", Record(kMsgHdrLen + 17, mtYerkData, 253), {}, false},
  };
  for (const Case &c : cases) {
    TraceRecorder trace;
    Panelled p;
    int writes = 0;
    p.yerk.OnWrite = [&](TConNode *, const TConMsg &) { ++writes; };
    p.yerk.Write(c.msg);
    EXPECT_EQ(p.events, c.events) << c.what;
    EXPECT_EQ(trace.Contains("TConHead:Bad Yerk Sync"), c.badSync) << c.what;
    // OnWrite runs once for each message, even for a short report or one with a bad sync word.
    EXPECT_EQ(writes, 1) << c.what;
  }
}

TEST(ConYerk, TheActivatedWindowsNodeComesToTheFront) {
  TConExchange x;
  TConYerk sonar, sidescan, profiler;
  for (TConYerk *y : {&sonar, &sidescan, &profiler}) {
    y->SetConnection(&x);
    y->SetActive(true);
  }
  // Activating the later nodes does not reorder them; the first one connected stays in front until
  // MakeActive is called on another.
  EXPECT_EQ(x.FirstNodeAt(253), &sonar);
  profiler.MakeActive();
  EXPECT_EQ(x.FirstNodeAt(253), &profiler);
  EXPECT_TRUE(profiler.IsMaster());
  EXPECT_FALSE(sonar.IsMaster());
  sidescan.MakeActive();
  EXPECT_EQ(x.FirstNodeAt(253), &sidescan);
}
