#include "links/V4Codec.h"
#include "LinkTestSupport.h"

#include <gtest/gtest.h>
#include <random>

using links_test::Bytes;
using links_test::HexOf;
using testing_support::Hex;
using testing_support::ToHex;
using testing_support::TraceRecorder;

namespace {

// A decoder in V4 mode with everything it reports recorded.
struct Rx {
  TV4Decoder dec;
  std::vector<std::string> out;
  std::vector<TV4SerError> errors;
  int activity = 0;
  int64_t now = 0;

  explicit Rx(bool eventChar = false) {
    dec.V4Mode = true;
    dec.UseEventChar = eventChar;
    dec.OnRx = [this](std::string_view d) { out.emplace_back(d); };
    dec.OnV4Error = [this](TV4SerError e) { errors.push_back(e); };
    dec.OnV4Activity = [this] { ++activity; };
  }
  void Feed(const std::string &bytes) { dec.RxData(bytes, now); }
};

// A message of `len` bytes: source 20, destination 255, type 2, sequence
// 128, node 20, body bytes counting up.
TConMsg Msg(size_t len) {
  TConMsg m(len);
  m.SetLen(uint16_t(len));
  m.SetSrc(20);
  m.SetDest(255);
  m.SetType(mtHeadData);
  m.SetSeq(0x80);
  m.SetNode(20);
  for (size_t i = kMsgHdrLen; i < len; ++i) m[i] = uint8_t(i * 7);
  return m;
}

// The frame "@000A" 0A 00, source 20, destination 255, count, 5 message bytes.
const std::string kFrame10 = "@000A" + Bytes("0A 00 14 FF 00 02 80 14 AA BB");

} // namespace

TEST(V4Encode, FramesFromTheLayoutTable) {
  TConMsg m = Msg(15);
  m[12] = 0x13;
  m[13] = 0x80;
  m[14] = 0x07;
  const std::string f = EncodeV4Frame(m, false);
  EXPECT_EQ(f.size(), 13u);
  EXPECT_EQ(f.substr(0, 5), "@0008");
  EXPECT_EQ(HexOf(f.substr(5)), "08 00 14 FF 03 13 80 07");
  EXPECT_EQ(EncodeV4Frame(m, true), f + "\n");
  EXPECT_EQ(EncodeV4Body(m), f.substr(5));

  struct Case {
    size_t len;
    uint8_t count;
    const char *digits;
  } cases[] = {{12, 0, "0005"}, {265, 253, "0102"}, {266, 0, "0103"}, {4000, 0, "0F99"}};
  for (const auto &c : cases) {
    const std::string g = EncodeV4Frame(Msg(c.len), true);
    SCOPED_TRACE(c.len);
    ASSERT_EQ(g.size(), c.len - 1);
    EXPECT_EQ(g.substr(1, 4), c.digits);
    EXPECT_EQ(uint8_t(g[9]), c.count);
    EXPECT_EQ(g.back(), '\n');
  }
}

TEST(V4Encode, RefusesMessagesThatCannotBeFramed) {
  TConMsg shortMsg(15);
  shortMsg.SetLen(11); // below the smallest message
  EXPECT_EQ(EncodeV4Frame(shortMsg, true), "");
  TConMsg lying(20);
  lying.SetLen(400); // length word beyond the block
  EXPECT_EQ(EncodeV4Frame(lying, false), "");
  EXPECT_EQ(EncodeV4Body(lying), "");
}

TEST(V3Encode, StarHexPairsLineFeed) {
  EXPECT_EQ(EncodeV3Frame(Hex("00 1F A0 FF")), "*001FA0FF\n");
  EXPECT_EQ(EncodeV3Frame({}), "*\n");
}

TEST(V4Decode, TenByteFrameWithAndWithoutLineFeed) {
  for (bool lf : {false, true}) {
    Rx rx(lf);
    rx.Feed(kFrame10 + (lf ? "\n" : ""));
    ASSERT_EQ(rx.out.size(), 1u) << lf;
    EXPECT_EQ(HexOf(rx.out[0]), "0A 00 14 FF 00 02 80 14 AA BB");
    EXPECT_TRUE(rx.errors.empty());
    EXPECT_EQ(rx.dec.Buffered(), 0u);
  }
}

TEST(V4Decode, RoundTripOverRandomChunks) {
  std::mt19937 rng(7);
  std::vector<TConMsg> sent;
  std::string stream;
  for (size_t len : {12, 15, 100, 265, 266, 1000, 4111}) {
    TConMsg m = Msg(len);
    sent.push_back(m);
    stream += EncodeV4Frame(m, true);
  }
  for (int round = 0; round < 20; ++round) {
    Rx rx(true);
    for (size_t at = 0; at < stream.size();) {
      const size_t n = std::min<size_t>(stream.size() - at, 1 + rng() % 300);
      rx.Feed(stream.substr(at, n));
      at += n;
    }
    ASSERT_EQ(rx.out.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      TConMsg back;
      ASSERT_TRUE(V4BodyToMsg(rx.out[i], 0.0, back));
      // The stamp does not travel; everything else does.
      TConMsg expect = sent[i];
      expect.SetStamp(0.0);
      const size_t n = expect.Len();
      EXPECT_EQ(back.Len(), n);
      EXPECT_EQ(ToHex({back.Data(), back.Data() + n}), ToHex({expect.Data(), expect.Data() + n})) << i;
    }
    EXPECT_TRUE(rx.errors.empty());
  }
}

TEST(V4Decode, HeaderErrorsDropOneByteAndResync) {
  struct Case {
    std::string name, bytes;
    uint64_t TV4Counters::*counter;
  } cases[] = {
      {"lower-case hex", "@000a" + Bytes("0A 00 14 FF 00 02 80 14 AA BB"), &TV4Counters::badHdr},
      {"hex and word differ", "@000B" + Bytes("0A 00 14 FF 00 02 80 14 AA BB"), &TV4Counters::badHdr},
      {"shorter than a frame header", "@0004" + Bytes("04 00 14 FF 00"), &TV4Counters::shortFrames},
      {"longer than any message", "@FFFF" + Bytes("FF FF 14 FF 00"), &TV4Counters::longFrames},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Rx rx;
    rx.Feed(c.bytes + kFrame10);
    // One header error for the bad header; the rest up to the next sync is
    // junk (one bad sync); the good frame behind it still comes through.
    ASSERT_GE(rx.errors.size(), 2u);
    EXPECT_EQ(rx.errors[0], errBadHdr);
    EXPECT_EQ(rx.errors[1], errV4BadSync);
    EXPECT_EQ(rx.errors.back(), errNone);
    EXPECT_EQ(rx.dec.Counters().*c.counter, 1u);
    ASSERT_EQ(rx.out.size(), 1u);
    EXPECT_EQ(rx.out[0].size(), 10u);
  }
}

TEST(V4Decode, LowerCaseHexAloneDropsOneByte) {
  Rx rx;
  rx.Feed("@000a" + Bytes("0A 00 14 FF 00 02 80 14 AA BB"));
  EXPECT_EQ(rx.errors, (std::vector<TV4SerError>{errBadHdr, errNone}));
  EXPECT_TRUE(rx.out.empty());
  // The sync byte went; without another sync the rest is emptied silently.
  EXPECT_EQ(rx.dec.Buffered(), 0u);
}

TEST(V4Decode, JunkBeforeSync) {
  Rx lfOnly;
  lfOnly.Feed("\n" + kFrame10);
  EXPECT_EQ(lfOnly.out.size(), 1u);
  EXPECT_TRUE(lfOnly.errors.empty());

  Rx junk;
  junk.Feed("xy\n" + kFrame10 + "\n\n" + kFrame10);
  EXPECT_EQ(junk.out.size(), 2u);
  EXPECT_EQ(junk.errors, (std::vector<TV4SerError>{errV4BadSync, errV4BadSync, errNone}));
  EXPECT_EQ(junk.dec.Counters().droppedBytes, 5u);
}

TEST(V4Decode, SevenBytesWithoutSyncAreEmptiedSilently) {
  Rx rx;
  rx.Feed("abc");
  EXPECT_EQ(rx.dec.Buffered(), 3u); // too few to judge yet
  // Bytes 2..5 spell the hex of the word at 6..7: still no frame without "@".
  rx.Feed(std::string("X000A") + Bytes("0A 00"));
  EXPECT_EQ(rx.dec.Buffered(), 0u);
  EXPECT_TRUE(rx.out.empty());
  EXPECT_TRUE(rx.errors.empty());
}

TEST(V4Decode, SplitFrameTimesOutBetweenLooks) {
  // Three receive events; the frame is complete only at the third. The
  // second comes `gap` after the first.
  for (int64_t gap : {500, 1000, 1001, 1500}) {
    SCOPED_TRACE(gap);
    Rx rx;
    rx.now = 5000;
    rx.Feed(kFrame10.substr(0, 8));
    EXPECT_EQ(rx.activity, 1);
    rx.now += gap;
    rx.Feed(kFrame10.substr(8, 4));
    rx.Feed(kFrame10.substr(12));
    if (gap <= 1000) {
      EXPECT_EQ(rx.out.size(), 1u);
      EXPECT_TRUE(rx.errors.empty());
    } else {
      EXPECT_TRUE(rx.out.empty());
      // Given up at the second look (sync byte dropped); the rest is junk
      // at the third.
      EXPECT_EQ(rx.errors, (std::vector<TV4SerError>{errTMO, errNone}));
      EXPECT_EQ(rx.dec.Counters().timeouts, 1u);
    }
  }
}

TEST(V4Decode, FrameCompletedByTheNextEventIsTakenHoweverLate) {
  // Only the port's own event time-out (PortTimeout) clears a frame whose
  // rest arrives after a long silence.
  Rx rx;
  rx.Feed(kFrame10.substr(0, 8));
  rx.now += 1400;
  rx.Feed(kFrame10.substr(8));
  EXPECT_EQ(rx.out.size(), 1u);
}

TEST(V4Decode, SlowFrameSurvivesWhileEachLookIsWithinTheLimit) {
  Rx rx;
  for (size_t i = 0; i < kFrame10.size(); ++i) {
    rx.now += 900;
    rx.Feed(kFrame10.substr(i, 1));
  }
  EXPECT_EQ(rx.out.size(), 1u);
  EXPECT_TRUE(rx.errors.empty());
}

TEST(V4Decode, PortTimeoutEmptiesAndForgetsThePartialFrame) {
  Rx rx;
  rx.Feed(kFrame10.substr(0, 8));
  rx.now += 1500;
  rx.dec.PortTimeout();
  EXPECT_EQ(rx.errors, (std::vector<TV4SerError>{errTMO}));
  EXPECT_EQ(rx.dec.Buffered(), 0u);
  // A new frame much later is not judged by the old partial-frame time:
  // a piece of it long enough to pass the header check waits for the rest.
  rx.now += 10000;
  rx.Feed(kFrame10.substr(0, 8));
  rx.now += 100;
  rx.Feed(kFrame10.substr(8));
  ASSERT_EQ(rx.out.size(), 1u);
  EXPECT_EQ(rx.errors, (std::vector<TV4SerError>{errTMO, errNone}));
  EXPECT_EQ(rx.dec.Counters().timeouts, 1u);
}

TEST(V4Decode, ErrNoneReportedOnceAfterAnErroneousEvent) {
  Rx rx;
  rx.Feed("zz" + kFrame10);
  rx.Feed(kFrame10);
  rx.Feed(kFrame10);
  EXPECT_EQ(rx.errors, (std::vector<TV4SerError>{errV4BadSync, errNone}));
  EXPECT_EQ(rx.dec.LastError(), errNone);
  EXPECT_EQ(rx.out.size(), 3u);
}

TEST(V4Decode, SensorSentenceOnAV4Port) {
  Rx rx;
  rx.Feed("$PRDID,1.0,2.0\n" + kFrame10);
  ASSERT_EQ(rx.out.size(), 2u);
  EXPECT_EQ(rx.out[0], "$PRDID,1.0,2.0\n");
  EXPECT_EQ(rx.out[1].size(), 10u);
  EXPECT_TRUE(rx.dec.SensorSeen());
  // From now on junk before a sync is dropped without a report.
  rx.Feed("junk" + kFrame10);
  EXPECT_EQ(rx.out.size(), 3u);
  EXPECT_TRUE(rx.errors.empty());

  // "$HC" and "$PH" are sensor sentences too; "$GP" is not.
  Rx hc;
  hc.Feed("$HCHDG,1\n$PHTRO,2\n");
  EXPECT_EQ(hc.out, (std::vector<std::string>{"$HCHDG,1\n", "$PHTRO,2\n"}));
  Rx gp;
  gp.Feed("$GPGGA,1\n");
  EXPECT_TRUE(gp.out.empty());
  EXPECT_FALSE(gp.dec.SensorSeen());
}

TEST(V4Decode, SensorSentenceSplitOverReceiveEvents) {
  Rx rx;
  rx.Feed("$P");
  rx.Feed("RDID,1.0,");
  rx.Feed("2.0\n$PRD");
  rx.Feed("ID,3\n");
  EXPECT_EQ(rx.out, (std::vector<std::string>{"$PRDID,1.0,2.0\n", "$PRDID,3\n"}));
  EXPECT_TRUE(rx.errors.empty());
}

TEST(V4Decode, XsensBinaryMessages) {
  Rx rx;
  const std::string small = Bytes("FA FF 32 05 01 02 03 04 05 C3");
  rx.Feed(small + kFrame10);
  ASSERT_EQ(rx.out.size(), 2u);
  EXPECT_EQ(rx.out[0], small);
  EXPECT_TRUE(rx.dec.SensorSeen());

  Rx ext;
  std::string big = Bytes("FA FF 36 FF 01 2C"); // extended length 300
  big += std::string(300, '\x40');              // data full of "@"
  big += '\x11';
  ext.Feed(big.substr(0, 100));
  EXPECT_TRUE(ext.out.empty());
  ext.Feed(big.substr(100));
  ASSERT_EQ(ext.out.size(), 1u);
  EXPECT_EQ(ext.out[0].size(), 307u);
  EXPECT_EQ(ext.dec.Counters().binaries, 1u);
}

TEST(V4Decode, IncompleteSensorMessageWaitsAndTraces) {
  TraceRecorder traces;
  Rx rx;
  rx.Feed(Bytes("FA FF 32 05 01"));
  rx.now += 2000;
  rx.Feed(Bytes("02"));
  EXPECT_TRUE(traces.Contains("V4SerialComms : XSens - TMO Error Incomplete Msg Need 10"));
  EXPECT_TRUE(rx.out.empty());
  rx.now += 5000;
  rx.Feed(Bytes("03 04 05 C3"));
  ASSERT_EQ(rx.out.size(), 1u);
  EXPECT_TRUE(rx.errors.empty());
}

TEST(LineMode, LinesCutAtTheEventCharacter) {
  TV4Decoder dec;
  std::vector<std::string> lines;
  dec.OnRx = [&](std::string_view l) { lines.emplace_back(l); };
  dec.RxData(std::string_view("OK 12"), 0);
  dec.RxData(std::string_view("\nA\nB"), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"OK 12\n", "A\n"}));
  EXPECT_EQ(dec.Pending(), "B");
  dec.RxData(std::string(TV4Decoder::kMaxLineLen + 1, 'x'), 0);
  EXPECT_EQ(dec.Buffered(), 0u);
  EXPECT_EQ(dec.Counters().longFrames, 1u);
}

TEST(V4BodyToMsg, RejectsLengthsThatDisagree) {
  TConMsg m;
  EXPECT_FALSE(V4BodyToMsg(Bytes("0A 00 14 FF 00 02 80 14 AA"), 0, m)); // one short
  EXPECT_FALSE(V4BodyToMsg(Bytes("04 00 14 FF"), 0, m));
  EXPECT_FALSE(V4BodyToMsg("", 0, m));
  ASSERT_TRUE(V4BodyToMsg(Bytes("05 00 14 FF 00"), 2.5, m));
  // A message below the header size is padded; its length word stays 12.
  EXPECT_EQ(ToHex(m.Vector()), "0C 00 00 00 00 00 00 00 04 40 14 FF 00 00 00");
}
