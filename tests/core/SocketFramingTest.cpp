// Framing of node messages and control records, over a real loopback TCP
// connection: the test writes raw bytes on one end, the processor cuts them
// into messages on the other.

#include "SocketTestSupport.h"
#include "TestSupport.h"
#include "core/remote/SocketPacketProcessor.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using testing_support::Hex;

namespace {

using socket_test::kWaitMs;
using socket_test::WaitUntil;

using Bytes = std::vector<uint8_t>;

// A message of `len` bytes starting with its length word; the rest counts up.
Bytes Message(size_t len, uint8_t seed = 0) {
  Bytes m(len);
  for (size_t i = 2; i < len; ++i) m[i] = uint8_t(seed + i * 7);
  m[0] = uint8_t(len & 0xFF);
  m[1] = uint8_t(len >> 8);
  return m;
}

Bytes Frame(char marker, const Bytes &msg) {
  static const char hex[] = "0123456789ABCDEF";
  const size_t len = size_t(msg[0] | msg[1] << 8);
  Bytes f = {uint8_t(marker), uint8_t(hex[len >> 12 & 15]), uint8_t(hex[len >> 8 & 15]), uint8_t(hex[len >> 4 & 15]),
             uint8_t(hex[len & 15])};
  f.insert(f.end(), msg.begin(), msg.end());
  return f;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// One delivered message: its kind ('@' data, '#' control) and its bytes.
struct Delivered {
  char kind;
  Bytes bytes;
  bool operator==(const Delivered &o) const { return kind == o.kind && bytes == o.bytes; }
};
std::ostream &operator<<(std::ostream &os, const Delivered &d) {
  return os << d.kind << "[" << d.bytes.size() << "] " << testing_support::ToHex(d.bytes).substr(0, 60);
}

// A connected loopback pair: `writer` is the far end, `socket` the end the
// processor serves.
struct LoopbackPair {
  QTcpServer server;
  QTcpSocket writer;
  QTcpSocket *socket = nullptr;

  LoopbackPair() {
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    writer.connectToHost(QHostAddress::LocalHost, server.serverPort());
    EXPECT_TRUE(WaitUntil([&] { return server.hasPendingConnections(); }, kWaitMs));
    socket = server.nextPendingConnection();
    EXPECT_TRUE(WaitUntil([&] { return writer.state() == QAbstractSocket::ConnectedState; }, kWaitMs));
  }
};

struct FramingFixture : ::testing::Test {
  LoopbackPair pair;
  std::unique_ptr<TSocketPacketProcessor> proc;
  std::vector<Delivered> got;
  uint64_t written = 0;

  void SetUp() override {
    ASSERT_NE(pair.socket, nullptr);
    proc = std::make_unique<TSocketPacketProcessor>(nullptr, pair.socket);
    proc->OnData = [this](TSocketPacketProcessor *, TConMsg &m) { got.push_back({'@', m.Vector()}); };
    proc->OnControl = [this](TSocketPacketProcessor *, ByteSpan m) { got.push_back({'#', Bytes(m.begin(), m.end())}); };
    QObject::connect(pair.socket, &QTcpSocket::readyRead, [this] {
      if (proc) proc->AddMessageToRing(pair.socket);
    });
  }

  // Writes the bytes in pieces of `piece` bytes, each piece read by the
  // processor before the next is written.
  void Feed(const Bytes &bytes, size_t piece) {
    for (size_t at = 0; at < bytes.size(); at += piece) {
      const size_t n = std::min(piece, bytes.size() - at);
      pair.writer.write(reinterpret_cast<const char *>(bytes.data() + at), qint64(n));
      written += n;
      ASSERT_TRUE(WaitUntil([&] { return proc->BytesReceived() == written; }, kWaitMs));
    }
  }
  // Lets queued deliveries run until `count` messages have arrived.
  bool WaitFor(size_t count) {
    return WaitUntil([&] { return got.size() >= count; }, kWaitMs);
  }
  // Settles the queued calls after the last byte (nothing more may come).
  void Settle() { QTest::qWait(50); }
};

struct FramingCase {
  const char *name;
  Bytes stream;
  std::vector<Delivered> expected;
};

std::vector<FramingCase> FramingCases() {
  const Bytes m16 = Message(16, 1);
  const Bytes m17 = Message(17, 2);
  const Bytes ctl = Message(23, 3);
  const Bytes data = Message(40, 4);
  Bytes wrongLen = Frame('@', m16);
  wrongLen[5] = 17; // header says 0010, length word says 17
  wrongLen.push_back(0x99);
  const Bytes dataFrame = Frame('@', data);
  return {
      {"data frame", Frame('@', m16), {{'@', m16}}},
      {"header before a message of another length is no frame", Cat({wrongLen, Frame('#', ctl)}), {{'#', ctl}}},
      {"lower-case digits are no frame", Cat({Text("@00a0"), Message(0xA0, 5), Frame('@', data)}), {{'@', data}}},
      {"bytes before the first marker are dropped", Cat({Text("xyz\r\n\x01"), Frame('@', m17)}), {{'@', m17}}},
      {"markers inside garbage",
       Cat({Text("@@#0#@00"), Frame('#', ctl), Text("#"), Frame('@', data)}),
       {{'#', ctl}, {'@', data}}},
      {"back-to-back frames keep their order",
       Cat({Frame('@', m16), Frame('#', ctl), Frame('@', data), Frame('#', Message(3, 6))}),
       {{'@', m16}, {'#', ctl}, {'@', data}, {'#', Message(3, 6)}}},
      {"data shorter than a message header is dropped, a short control record is not",
       Cat({Frame('@', Message(4, 7)), Frame('#', Message(4, 7)), Frame('@', m16)}),
       {{'#', Message(4, 7)}, {'@', m16}}},
      {"a length word below 2 is no frame", Cat({Text("#0001"), Hex("01 00"), Frame('#', ctl)}), {{'#', ctl}}},
      {"an incomplete frame waits",
       Cat({Frame('#', ctl), Bytes(dataFrame.begin(), dataFrame.end() - 1)}),
       {{'#', ctl}}},
  };
}

TEST_F(FramingFixture, CasesWholeAndByteByByte) {
  for (const FramingCase &c : FramingCases()) {
    for (size_t piece : {c.stream.size(), size_t(1), size_t(6)}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      got.clear();
      Feed(c.stream, piece);
      if (!c.expected.empty()) {
        EXPECT_TRUE(WaitFor(c.expected.size()));
      }
      Settle();
      EXPECT_EQ(got, c.expected);
      // Resynchronise before the next case: garbage then a known frame.
      got.clear();
      const Bytes sync = Message(20, 9);
      Feed(Cat({Text("zz"), Frame('#', sync)}), 1024);
      EXPECT_TRUE(WaitFor(1));
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got.back(), (Delivered{'#', sync}));
    }
  }
}

TEST_F(FramingFixture, MaximalFramesArriveWhole) {
  const Bytes big = Message(65535, 11);
  const Bytes big2 = Message(65535, 12);
  const Bytes small = Message(30, 13);
  // A partial frame in front, so that the maximal ones wrap the ring.
  Feed(Cat({Frame('@', small), Text("garbage"), Frame('@', big), Frame('#', big2), Frame('@', big)}), 4000);
  ASSERT_TRUE(WaitFor(4));
  EXPECT_EQ(got, (std::vector<Delivered>{{'@', small}, {'@', big}, {'#', big2}, {'@', big}}));
}

TEST_F(FramingFixture, FloodFasterThanDeliveryLosesNothing) {
  // Far more than the ring holds, written at once: the processor takes from
  // the socket only what fits and comes back for the rest.
  Bytes stream;
  std::vector<Delivered> expected;
  for (int i = 0; i < 800; ++i) {
    const Bytes m = Message(i % 7 == 0 ? 9000 : 1500, uint8_t(i));
    const char kind = i % 5 == 0 ? '#' : '@';
    const Bytes f = Frame(kind, m);
    stream.insert(stream.end(), f.begin(), f.end());
    expected.push_back({kind, m});
  }
  pair.writer.write(reinterpret_cast<const char *>(stream.data()), qint64(stream.size()));
  ASSERT_TRUE(WaitFor(expected.size()));
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST_F(FramingFixture, ControlBehindDataWaitsForTheDataAndNoMore) {
  // The data message goes out from the queued call; the control record
  // behind it follows in order without waiting for further bytes.
  const Bytes data = Message(64, 1);
  const Bytes ctl = Message(23, 2);
  Feed(Cat({Frame('@', data), Frame('#', ctl)}), 1024);
  ASSERT_TRUE(WaitFor(2));
  EXPECT_EQ(got, (std::vector<Delivered>{{'@', data}, {'#', ctl}}));
}

TEST_F(FramingFixture, DataWithoutHandlerIsDroppedAndControlStillFlows) {
  proc->OnData = nullptr;
  const Bytes ctl = Message(23, 2);
  Feed(Cat({Frame('@', Message(64, 1)), Frame('#', ctl)}), 1024);
  ASSERT_TRUE(WaitFor(1));
  Settle();
  EXPECT_EQ(got, (std::vector<Delivered>{{'#', ctl}}));
}

TEST_F(FramingFixture, HandlerMayFreeTheProcessor) {
  // A control handler that frees the processor (as a peer's release does)
  // stops delivery at once; the queued data call dies with the processor.
  int freed = 0;
  proc->OnFree = [&](TSocketPacketProcessor *, QAbstractSocket *s) {
    EXPECT_EQ(s, pair.socket);
    ++freed;
  };
  proc->OnControl = [this](TSocketPacketProcessor *, ByteSpan) {
    got.push_back({'#', {}});
    proc.reset();
  };
  const Bytes stream = Cat({Frame('#', Message(23)), Frame('#', Message(23)), Frame('@', Message(30))});
  pair.writer.write(reinterpret_cast<const char *>(stream.data()), qint64(stream.size()));
  ASSERT_TRUE(WaitFor(1));
  Settle();
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(TSocketPacketProcessor::FromSocket(pair.socket), nullptr);
}

TEST_F(FramingFixture, FreedWithDataPendingDeliversNothing) {
  Feed(Frame('@', Message(64)), 1024);
  proc.reset(); // the queued delivery was posted by the read above
  Settle();
  EXPECT_TRUE(got.empty());
}

TEST_F(FramingFixture, RequestCloseClosesAfterTheCurrentEvent) {
  QSignalSpy closed(&pair.writer, &QTcpSocket::disconnected);
  proc->OnControl = [this](TSocketPacketProcessor *p, ByteSpan) {
    p->RequestClose();
    EXPECT_EQ(pair.socket->state(), QAbstractSocket::ConnectedState); // not yet
    got.push_back({'#', {}});
  };
  Feed(Frame('#', Message(23)), 1024);
  EXPECT_TRUE(WaitUntil([&] { return closed.count() > 0; }, kWaitMs));
  EXPECT_EQ(got.size(), 1u);
}

TEST_F(FramingFixture, RingGrowsAsBytesNeedItAndIsReleasedWhenEmpty) {
  // A connection that has sent nothing holds no ring at all.
  EXPECT_EQ(proc->RingCapacity(), 0u);
  const Bytes small = Message(30, 1);
  Feed(Frame('#', small), 1024);
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(proc->RingCapacity(), kSocketRingStart);

  // Part of a large frame: the ring holds it, in order, and is never
  // larger than its largest size.
  const Bytes big = Message(40000, 2);
  const Bytes frame = Frame('@', big);
  Feed(Bytes(frame.begin(), frame.begin() + 25000), 3000);
  EXPECT_GE(proc->RingCapacity(), 25000u);
  EXPECT_LE(proc->RingCapacity(), kSocketRingSize);
  EXPECT_EQ(proc->RingCount(), 25000u);
  proc->ReleaseRing(); // not while it holds anything
  EXPECT_GE(proc->RingCapacity(), 25000u);
  Feed(Cat({Bytes(frame.begin() + 25000, frame.end()), Frame('#', small)}), 7000);
  ASSERT_TRUE(WaitFor(3));
  EXPECT_EQ(got, (std::vector<Delivered>{{'#', small}, {'@', big}, {'#', small}}));
  proc->ReleaseRing();
  EXPECT_EQ(proc->RingCapacity(), 0u);
  // And comes back as bytes arrive.
  Feed(Frame('#', small), 1024);
  ASSERT_TRUE(WaitFor(4));
  EXPECT_EQ(got.back(), (Delivered{'#', small}));
}

TEST_F(FramingFixture, FramePendingFromCreationAndWhileAFrameIsIncomplete) {
  testing_support::FakeClock clock;
  clock.Advance(5000);
  proc = std::make_unique<TSocketPacketProcessor>(nullptr, pair.socket);
  proc->OnControl = [this](TSocketPacketProcessor *, ByteSpan m) { got.push_back({'#', Bytes(m.begin(), m.end())}); };
  written = 0;
  int64_t since = -1;
  EXPECT_TRUE(proc->FramePending(since)); // no frame yet
  EXPECT_EQ(since, 5000);

  clock.Advance(1000);
  const Bytes frame = Frame('#', Message(23, 1));
  Feed(frame, 1024);
  EXPECT_FALSE(proc->FramePending(since));
  clock.Advance(1000); // 7000: half a frame
  Feed(Bytes(frame.begin(), frame.begin() + 10), 1024);
  EXPECT_TRUE(proc->FramePending(since));
  EXPECT_EQ(since, 7000);
  clock.Advance(1000); // more of it does not restart the wait
  Feed(Bytes(frame.begin() + 10, frame.end() - 1), 1024);
  EXPECT_TRUE(proc->FramePending(since));
  EXPECT_EQ(since, 7000);
  Feed(Cat({Bytes(frame.end() - 1, frame.end()), frame}), 1024);
  EXPECT_FALSE(proc->FramePending(since));
  // Bytes that never make a frame count as well.
  clock.Advance(1000);
  Feed(Text("no frame here"), 1024);
  EXPECT_TRUE(proc->FramePending(since));
  EXPECT_EQ(since, 9000);
  EXPECT_EQ(got.size(), 3u);
}

// --- sending ---

struct SendFixture : ::testing::Test {
  LoopbackPair pair;
  TConSocketProcessor proc{nullptr, pair.socket};
  Bytes wire;

  Bytes Received(size_t n) {
    EXPECT_TRUE(WaitUntil(
        [&] {
          const QByteArray b = pair.writer.readAll();
          wire.insert(wire.end(), b.begin(), b.end());
          return wire.size() >= n;
        },
        kWaitMs));
    Bytes out = wire;
    wire.clear();
    return out;
  }
};

TEST_F(SendFixture, FramesOnTheWire) {
  TConMsg msg(16);
  for (size_t i = 2; i < 16; ++i) msg[i] = uint8_t(0xA0 + i);
  ASSERT_TRUE(proc.SendData(msg));
  EXPECT_EQ(Received(21), Cat({Text("@0010"), msg.Vector()}));

  TConMsg big(0xABCD);
  ASSERT_TRUE(proc.SendData(big));
  const Bytes b = Received(0xABCD + 5);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 7), Cat({Text("@ABCD"), Hex("CD AB")}));

  TConControlRec rec = MakeControlRec(42, concmd::Attach, 128);
  rec[kCtlOffLen] = 0; // the length word is set on sending
  rec[kCtlOffAppClass] = 5;
  rec[kCtlOffConnectType] = rctLog;
  rec[kCtlOffKey] = 0x11;
  rec[kCtlOffKey + 15] = 0x22;
  ASSERT_TRUE(proc.SendControlRec(rec));
  EXPECT_EQ(Received(28),
            Cat({Text("#0017"), Hex("17 00 2A 01 80 05 05 11 00 00 00 00 00 00 00 00 00 00 00 00 00 00 22")}));

  ASSERT_TRUE(SendControlText(&proc, concmd::PropertyNames, 7, "Abc"));
  EXPECT_EQ(Received(12), Cat({Text("#0007"), Hex("07 00 07 0B"), Text("Abc")}));
}

TEST_F(SendFixture, RefusesWhatCannotBeFramed) {
  testing_support::TraceRecorder traces;
  EXPECT_FALSE(SendControlText(&proc, concmd::PropertyInfo, 7, ""));
  EXPECT_FALSE(SendControlText(&proc, concmd::PropertyInfo, 7, std::string(65532, 'x')));
  const Bytes shortBlock = Hex("20 00 01 02"); // says 32 bytes, holds 4
  EXPECT_FALSE(proc.SendControl(ByteSpan(shortBlock)));
  TConMsg huge(70000); // length word 70000 mod 65536: must be split by its sender
  EXPECT_FALSE(proc.SendData(huge));
  EXPECT_TRUE(traces.Contains("SendBuffer"));
  // A block longer than its length word goes out as the length word says.
  const Bytes padded = Hex("03 00 09 EE EE");
  EXPECT_TRUE(proc.SendControl(ByteSpan(padded)));
  EXPECT_EQ(Received(8), Cat({Text("#0003"), Hex("03 00 09")}));

  pair.writer.abort();
  ASSERT_TRUE(WaitUntil([&] { return pair.socket->state() != QAbstractSocket::ConnectedState; }, kWaitMs));
  EXPECT_FALSE(proc.SendData(TConMsg(16)));
}

TEST_F(SendFixture, BacklogPastItsBoundDropsTheConnection) {
  // Nothing leaves the socket until the event loop turns: the backlog is
  // what this program holds for a peer that does not take it.
  testing_support::TraceRecorder traces;
  proc.SetMaxWriteBacklog(100);
  const TConMsg msg(64);
  EXPECT_TRUE(proc.SendData(msg));
  EXPECT_TRUE(proc.SendData(msg)); // 69 bytes waiting: within the bound
  EXPECT_EQ(pair.socket->bytesToWrite(), 138);
  EXPECT_FALSE(proc.SendData(msg)); // 138 waiting: past it
  EXPECT_EQ(proc.DropReason(), "write backlog over 100 bytes");
  EXPECT_TRUE(traces.Contains("write backlog over 100 bytes"));
  EXPECT_FALSE(proc.SendData(TConMsg(16))); // nothing more while dropping
  // Dropped after the current event, without sending the backlog.
  QSignalSpy closed(&pair.writer, &QTcpSocket::disconnected);
  ASSERT_TRUE(WaitUntil([&] { return closed.count() > 0; }, kWaitMs));
  EXPECT_EQ(pair.socket->state(), QAbstractSocket::UnconnectedState);
  EXPECT_LT(wire.size() + size_t(pair.writer.bytesAvailable()), 138u);
}

TEST(SocketProcessor, ReleaseIsReportedWhileTheProcessorIsWhole) {
  // A peer detaching in the release handler clears the exchange processor's
  // own handler: that member must still exist when the handler runs.
  bool whole = false;
  auto *proc = new TConSocketProcessor(nullptr, nullptr);
  proc->OnControlRec = [](TSocketPacketProcessor *, ByteSpan) {};
  proc->OnFree = [&](TSocketPacketProcessor *p, QAbstractSocket *) {
    auto *con = dynamic_cast<TConSocketProcessor *>(p);
    whole = con != nullptr;
    if (con) con->OnControlRec = nullptr;
  };
  delete static_cast<TSocketPacketProcessor *>(proc);
  EXPECT_TRUE(whole);
}

TEST(SocketProcessor, ControlRecordsAndTextRecords) {
  const Bytes rec = Cat({Hex("07 00 05 0C"), Text("abc")});
  EXPECT_EQ(ReadControlText(rec), "abc");
  EXPECT_EQ(ReadControlText(Hex("04 00 05 0C")), "");
  EXPECT_EQ(ReadControlText(Hex("02 00")), "");
  EXPECT_EQ(ReadControlText(Cat({Hex("09 00 05 0C"), Text("ab")})), "ab"); // never past the block

  // Control records reach OnControlRec through the exchange's processor.
  LoopbackPair pair;
  TConSocketProcessor proc(nullptr, pair.socket);
  QObject::connect(pair.socket, &QTcpSocket::readyRead, [&] { proc.AddMessageToRing(pair.socket); });
  std::vector<Bytes> records;
  proc.OnControlRec = [&](TSocketPacketProcessor *, ByteSpan r) { records.emplace_back(r.begin(), r.end()); };
  TConControlRec q = MakeControlRec(9, concmd::QueryClass);
  const Bytes f = Frame('#', Bytes(q.begin(), q.end()));
  pair.writer.write(reinterpret_cast<const char *>(f.data()), qint64(f.size()));
  ASSERT_TRUE(WaitUntil([&] { return !records.empty(); }, kWaitMs));
  EXPECT_EQ(records[0], Bytes(q.begin(), q.end()));
  EXPECT_EQ(TSocketPacketProcessor::FromSocket(pair.socket), &proc);
}

} // namespace
