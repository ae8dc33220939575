// What the multibeam library's callbacks build on its threads: whole pings
// from lines, the beam set, the hand-over with its back-pressure, the
// serial relay and the programming progress; and the program's binding of
// the library when it is missing.
#include "MultibeamTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

using namespace mb_test;
using testing_support::Hex;
using testing_support::ToHex;
using testing_support::TraceRecorder;

namespace {

struct FramesFixture : ::testing::Test {
  TMultibeamFrames frames;
  Posts posts;
  FramesFixture() {
    posts.Attach(frames);
    frames.SetSonarId(0, 7);
    frames.SetSonarId(1, 9);
  }
  void Header(const std::vector<uint8_t> &h) { frames.Deliver(QYN_MSG_PING_HEAD, int(h.size()), h.data()); }
  void Line(const std::vector<uint8_t> &b) { frames.Deliver(QYN_MSG_PING_LINE, int(b.size()) - 16, b.data()); }
  // Record n of a posted line frame.
  static ByteSpan Record(const QByteArray &frame, size_t n) {
    return ByteSpan(reinterpret_cast<const uint8_t *>(frame.constData()) + n * mbframe::kLineRecord,
                    mbframe::kLineRecord);
  }
};

std::vector<uint8_t> BeamSamples(size_t n) {
  std::vector<uint8_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = uint8_t(i * 3);
  return s;
}

void DeliverBeam(TMultibeamFrames &f, uint16_t id, uint16_t beam, const std::vector<uint8_t> &samples) {
  TQynBeamRecord r{};
  r.Kind = 0x60;
  r.Version = 1;
  r.Reserved[0] = uint8_t(id);
  r.Reserved[1] = uint8_t(id >> 8);
  r.One = 1;
  r.BeamNumber = beam;
  r.LineCount = uint16_t(samples.size());
  r.Samples = samples.data();
  f.Deliver(QYN_MSG_BEAM, int(samples.size()), &r);
}

} // namespace

// A ping's lines fill the sonar's line frame, record by record as the frame
// layout says; the flagged last line posts the whole frame.
TEST_F(FramesFixture, LinesBuildTheSonarsFrame) {
  Header(PingHeader(9, 3, 0, 4, 8, 0x3A98));
  for (uint16_t n = 0; n < 4; ++n) Line(LineBlock(9, 3, n, n == 3 ? 0x40 : 0x01, 8));
  auto &got = posts.Flush();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, TMultibeamPost::Line);
  EXPECT_EQ(got[0].length, int(mbframe::kLineFrame));
  ASSERT_EQ(size_t(got[0].block.size()), mbframe::kLineFrame);
  // Record 2: received bytes 0-15, then the speed of sound, first line, line
  // count, samples per line, the samples, zeros.
  EXPECT_EQ(ToHex(std::vector<uint8_t>(Record(got[0].block, 2).begin(), Record(got[0].block, 2).begin() + 40)),
            ToHex(Hex("42 01 09 00 00 00 00 00 11 03 02 00 22 22 01 00 98 3A 00 00 04 00 08 00"
                      "0E 0F 10 11 12 13 14 15 00 00 00 00 00 00 00 00")));
  EXPECT_EQ(GetLE<uint16_t>(Record(got[0].block, 3), 14), 0x40);
  EXPECT_EQ(frames.OutstandingFrames.load(), 1);
  EXPECT_EQ(frames.PostCount.load(), 1);
  EXPECT_EQ(frames.SosWord(1), 0x3A98);
}

// The ping id test: the header's word, or that word without its two top
// bits; a stale header drops the lines (line 0 says so once).
TEST_F(FramesFixture, LinesOfAnotherPingAreDropped) {
  TraceRecorder traces;
  Header(PingHeader(7, 0x4007, 0, 2, 4));
  Line(LineBlock(7, 7, 0, 0, 4));
  Line(LineBlock(7, 7, 1, 0x40, 4));
  EXPECT_EQ(posts.Flush().size(), 1u) << "masked id matches";

  Header(PingHeader(7, 8, 0, 10, 4));
  Line(LineBlock(7, 7, 0, 0, 4));
  Line(LineBlock(7, 7, 5, 0x40, 4));
  EXPECT_EQ(posts.Flush().size(), 1u);
  EXPECT_EQ(std::count(traces.lines.begin(), traces.lines.end(), "Header and Line Data IDs out of sync!!"), 1);
  // A line of a sonar without a record goes nowhere.
  Header(PingHeader(5, 1, 0, 1, 4));
  Line(LineBlock(5, 1, 0, 0x40, 4));
  EXPECT_EQ(posts.Flush().size(), 1u);
}

// Range compression: 400 lines at code 1 (factor 2) end at line 199 even
// without the flag, which the stored record then carries.
TEST_F(FramesFixture, CompressedPingEndsAtItsLastLine) {
  Header(PingHeader(7, 1, 0, 400, 4, 15000, 1));
  for (uint16_t n = 0; n < 199; ++n) Line(LineBlock(7, 1, n, 0, 4));
  EXPECT_TRUE(posts.Flush().empty());
  Line(LineBlock(7, 1, 199, 0, 4));
  auto &got = posts.Flush();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(GetLE<uint16_t>(Record(got[0].block, 199), 14), 0x40);

  for (auto [code, factor] : std::vector<std::pair<uint8_t, double>>{{0x23, 3}, {3, 8}, {0, 1}, {0x20, 0}})
    EXPECT_EQ(RangeCompressionFactor(code), factor) << int(code);
  // A factor of 0 ends no ping by its count (no division by zero).
  Header(PingHeader(7, 2, 0, 400, 4, 15000, 0x20));
  Line(LineBlock(7, 2, 0, 0, 4));
  Line(LineBlock(7, 2, 399, 0, 4));
  EXPECT_EQ(posts.Flush().size(), 1u);
}

// Numbers and counts from the sonar never reach past the frames: a line
// numbered 2501 or more is dropped, samples are held to 512, and no more
// of a delivery than a line record is read.
TEST_F(FramesFixture, SonarCountsStayInsideTheFrames) {
  Header(PingHeader(7, 1, 0, 3000, 600));
  Line(LineBlock(7, 1, 2501, 0x40, 16));
  Line(LineBlock(7, 1, 65535, 0x40, 16));
  EXPECT_TRUE(posts.Flush().empty());
  // 2000 samples delivered (the buffer holds them all): 512 are kept.
  auto big = LineBlock(7, 1, 2500, 0x40, 2000);
  frames.Deliver(QYN_MSG_PING_LINE, 2000, big.data());
  auto &got = posts.Flush();
  ASSERT_EQ(got.size(), 1u);
  const ByteSpan r = Record(got[0].block, 2500);
  EXPECT_EQ(GetLE<uint16_t>(r, 22), 512);
  EXPECT_EQ(r[mbframe::kLineSamples + 511], uint8_t(2500 * 7 + 511));
  // Fewer samples delivered than the header says: the rest reads as zero.
  Header(PingHeader(7, 2, 0, 1, 300));
  auto short_ = LineBlock(7, 2, 0, 0x40, 100);
  frames.Deliver(QYN_MSG_PING_LINE, 100, short_.data());
  posts.Flush();
  EXPECT_EQ(Record(posts.got.back().block, 0)[mbframe::kLineSamples + 99], uint8_t(99));
  EXPECT_EQ(Record(posts.got.back().block, 0)[mbframe::kLineSamples + 100], 0);
}

// A header of an unknown sonar waits in the first free record; with every
// record taken it has nowhere to go and changes nothing.
TEST_F(FramesFixture, UnknownSonarsHeaderNeedsAFreeRecord) {
  Header(PingHeader(44, 5, 0, 10, 8));
  EXPECT_EQ(frames.PingHeader(2)[8], 5);
  for (int i = 0; i < mbframe::kSonars; ++i) frames.SetSonarId(i, uint32_t(100 + i));
  const auto before = frames.PingHeader(2);
  Header(PingHeader(45, 6, 0, 10, 8));
  for (int i = 0; i < mbframe::kSonars; ++i) EXPECT_NE(frames.PingHeader(i)[8], 6) << i;
  EXPECT_EQ(frames.PingHeader(2), before);
}

// Beams: up to 1500 samples are kept as they are, more are resampled to
// 1476; beam 255 posts the set; while two frames wait, a third becomes a
// notice carrying the first record's header.
TEST_F(FramesFixture, BeamsAndBackPressure) {
  frames.SetSosWord(0, 14800);
  const auto s1500 = BeamSamples(1500), s1600 = BeamSamples(1600);
  DeliverBeam(frames, 7, 0, s1500);
  DeliverBeam(frames, 7, 1, s1600);
  DeliverBeam(frames, 7, 300, s1500);
  EXPECT_TRUE(posts.Flush().empty());
  DeliverBeam(frames, 7, 255, BeamSamples(10));
  auto &got = posts.Flush();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, TMultibeamPost::Bearing);
  ASSERT_EQ(size_t(got[0].block.size()), mbframe::kBeamFrame);
  const auto *f = reinterpret_cast<const uint8_t *>(got[0].block.constData());
  ByteSpan b0(f, mbframe::kBeamRecord), b1(f + mbframe::kBeamRecord, mbframe::kBeamRecord);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(b0.begin(), b0.begin() + 16)),
            ToHex(Hex("60 01 07 00 00 00 00 01 00 00 DC 05 D0 39 00 03")));
  EXPECT_EQ(GetLE<uint16_t>(b1, 10), 1476);
  // Output k (1..1476) is received sample trunc(k x 1600/1476) - 1, when
  // that index lies inside the delivery (output 1476 would read sample 1600).
  for (int k : {1, 2, 13, 738, 1475}) {
    const int idx = int(float(k) * (1600.0f / 1476.0f));
    EXPECT_EQ(b1[13 + size_t(k)], uint8_t(s1600[size_t(idx - 1)])) << k;
  }
  EXPECT_EQ(b1[13 + 1476], 0);

  DeliverBeam(frames, 7, 255, BeamSamples(10));
  DeliverBeam(frames, 7, 255, BeamSamples(10));
  posts.Flush();
  ASSERT_EQ(posts.got.size(), 3u);
  EXPECT_EQ(posts.got[1].kind, TMultibeamPost::Bearing);
  EXPECT_EQ(posts.got[2].kind, TMultibeamPost::Dummy);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(posts.got[2].block.begin(), posts.got[2].block.end())),
            ToHex(Hex("60 01 07 00 00 00 00 01 00")));
  EXPECT_EQ(frames.DummyCount.load(), 1);
  EXPECT_EQ(frames.OutstandingFrames.load(), 2);
}

// The sonar's next line frame after the node asks for it goes out as a
// notice; another sonar's frame in between goes out whole.
TEST_F(FramesFixture, ForcedNoticeReplacesOneLineFrame) {
  frames.ForceDummy(0).store(true);
  for (auto [id, ping] : std::vector<std::pair<uint16_t, uint8_t>>{{9, 1}, {7, 1}, {7, 2}}) {
    Header(PingHeader(id, ping, 0, 1, 4));
    Line(LineBlock(id, ping, 0, 0x40, 4));
  }
  auto &got = posts.Flush();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, TMultibeamPost::Line);
  EXPECT_EQ(got[1].kind, TMultibeamPost::Dummy);
  EXPECT_EQ(got[2].kind, TMultibeamPost::Line);
  EXPECT_FALSE(frames.ForceDummy(0).load());
}

// Status, serial relay, statistics, progress; nothing while closing.
TEST_F(FramesFixture, SmallHandOvers) {
  const auto status = StatusBlock(7, 33);
  frames.Deliver(QYN_MSG_STATUS, int(status.size()), status.data());
  std::vector<uint8_t> h(40, 'x'), y(30, 'y'), other(30, 'Q');
  h[0] = 'H';
  y[0] = 'Y';
  frames.Deliver(QYN_MSG_SERIAL_DATA, int(h.size()), h.data());
  frames.Deliver(QYN_MSG_SERIAL_DATA, int(y.size()), y.data());
  frames.Deliver(QYN_MSG_SERIAL_DATA, int(other.size()), other.data());
  frames.Progress(21, 1, 15, 3, 40, 0);
  frames.Progress(21, 1, 20, 3, 40, 0);
  frames.Progress(23, -1, 0, 0, 0, 0);
  auto &got = posts.Flush();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].kind, TMultibeamPost::Status);
  EXPECT_EQ(got[0].block.size(), 112);
  EXPECT_EQ(got[1].kind, TMultibeamPost::PortA);
  EXPECT_EQ(got[1].block.size(), 810);
  EXPECT_EQ(got[1].length, 40);
  EXPECT_EQ(got[2].kind, TMultibeamPost::PortB);
  EXPECT_EQ(got[2].block.size(), 808);
  EXPECT_EQ(got[3].kind, TMultibeamPost::FpgaProgress);
  frames.FpgaTargetNode.store(101);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(got[3].block.begin(), got[3].block.end())),
            ToHex(Hex("00 00 00 00 15 00 00 00 01 00 00 00 14 00 00 00 03 00 00 00 28 00 00 00 00 00 00 00")));
  EXPECT_EQ(ToHex(std::vector<uint8_t>(got[4].block.begin(), got[4].block.begin() + 8)),
            ToHex(Hex("00 00 00 00 17 00 00 00")));

  // Statistics: each sonar's own; a sonar without a record counts nowhere.
  auto stats = [&](uint16_t id, uint16_t a, uint16_t b, uint32_t last) {
    const auto r = StatisticsBlock(id, a, b, last);
    frames.Deliver(QYN_MSG_TAIL_STATISTICS, int(r.size()), r.data());
  };
  stats(7, 3, 4, 0x5678);
  stats(7, 3, 4, 0x5678);
  stats(9, 1, 1, 0x1234);
  stats(0, 5, 5, 0x9999);
  stats(11, 5, 5, 0x9999);
  EXPECT_EQ(frames.LastStatistics(0), 0x5678u);
  EXPECT_EQ(frames.StatisticsSum1(0), 6);
  EXPECT_EQ(frames.StatisticsSum2(0), 14);
  EXPECT_EQ(frames.LastStatistics(1), 0x1234u);
  EXPECT_EQ(frames.StatisticsSum1(1), 1);
  EXPECT_EQ(frames.StatisticsSum2(1), 2);
  EXPECT_EQ(frames.LastStatistics(2), 0u);
  EXPECT_EQ(frames.StatisticsSum2(2), 0);

  frames.Closing.store(true);
  frames.Deliver(QYN_MSG_STATUS, int(status.size()), status.data());
  frames.Progress(23, 0, 0, 0, 0, 0);
  EXPECT_EQ(posts.Flush().size(), 5u);
}

// Small hand-overs are bounded too: beyond the limit they are dropped and
// counted until the receiver catches up.
TEST_F(FramesFixture, SmallHandOversAreBounded) {
  const auto status = StatusBlock(7, 2);
  for (int i = 0; i < TMultibeamFrames::kMaxSmallPosts + 5; ++i)
    frames.Deliver(QYN_MSG_STATUS, int(status.size()), status.data());
  EXPECT_EQ(frames.SmallPostsDropped.load(), 5u);
  EXPECT_EQ(posts.Flush().size(), size_t(TMultibeamFrames::kMaxSmallPosts));
  frames.Deliver(QYN_MSG_STATUS, int(status.size()), status.data());
  EXPECT_EQ(posts.Flush().size(), size_t(TMultibeamFrames::kMaxSmallPosts) + 1);
}

// Deliveries on another thread reach the receiver on its own thread; once
// uninstalled, the callbacks reach nothing.
TEST_F(FramesFixture, CallbacksFromALibraryThread) {
  std::thread t([] {
    const auto h = PingHeader(7, 1, 0, 1, 4);
    TMultibeamFrames::DataHandler(QYN_MSG_PING_HEAD, int(h.size()), h.data());
    const auto l = LineBlock(7, 1, 0, 0x40, 4);
    TMultibeamFrames::DataHandler(QYN_MSG_PING_LINE, 4, l.data());
    TMultibeamFrames::ProgressHandler(20, 0, 0, 0, 0, 0);
  });
  t.join();
  auto &got = posts.Flush();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, TMultibeamPost::Line);
  frames.Uninstall();
  EXPECT_FALSE(frames.Installed());
  const auto s = StatusBlock(7, 2);
  TMultibeamFrames::DataHandler(QYN_MSG_STATUS, 112, s.data());
  EXPECT_EQ(posts.Flush().size(), 2u);
}

// Without the library every call answers its failure value, and the
// failure is said once.
TEST(MultibeamBinding, MissingLibraryGivesTheFailureValues) {
  TraceRecorder traces;
  TMultibeamLibrary lib("/nonexistent/libTalmiraComms.so");
  const uint8_t a[4] = {1, 2, 3, 4};
  uint16_t mode = 9;
  float s = 1.5f, e = 2.5f;
  EXPECT_FALSE(lib.StartNetworkWithResult(0));
  EXPECT_FALSE(lib.StopNetwork());
  EXPECT_FALSE(lib.SetHandlerFunction(nullptr));
  EXPECT_FALSE(lib.SetSoftwareMode("YubC"));
  EXPECT_EQ(lib.DeleteSonarID(7), 0);
  EXPECT_FALSE(lib.UseAltSonarIPAddress(7, a, a));
  EXPECT_FALSE(lib.SendPingConfig(7));
  EXPECT_EQ(lib.AutoTXLength(7, 30.0f), 0);
  EXPECT_FALSE(lib.GetBeamSpacing(7, mode, s, e));
  EXPECT_EQ(mode, 9);
  EXPECT_EQ(s, 1.5f);
  EXPECT_EQ(lib.GetAperture(7), -1);
  EXPECT_EQ(lib.GetRequestedCompressionFactor(7), 0);
  EXPECT_EQ(lib.ProgramFPGA(7, "f", "MAIN", 2), 0);
  EXPECT_FALSE(lib.Loaded());
  int said = 0;
  for (const std::string &t : traces.lines) said += t.rfind("Load Talmira Library Fail, Err = ", 0) == 0;
  EXPECT_EQ(said, 1);
}

// The stand-in answers through the binding: arguments reach the export in
// its own types, results come back.
TEST(MultibeamBinding, CallsReachTheLibrary) {
  FakeLibrary fake;
  ASSERT_TRUE(fake.state);
  EXPECT_TRUE(fake.lib.MissingExports().empty());
  fake.state->TxLength = 12;
  fake.state->SpacingStart = -58.5f;
  fake.state->SpacingEnd = 58.5f;
  const uint8_t addr[4] = {192, 168, 3, 20}, mask[4] = {255, 255, 255, 0};
  EXPECT_TRUE(fake.lib.SetAltSonarIPAddress(7, addr, mask));
  EXPECT_EQ(fake.lib.AutoTXLength(7, 25.5f), 12);
  uint16_t mode = 5;
  float s = 0, e = 0;
  EXPECT_TRUE(fake.lib.GetBeamSpacing(7, mode, s, e));
  EXPECT_EQ(s, -58.5f);
  EXPECT_TRUE(fake.lib.SendRS232(7, "p"));
  EXPECT_TRUE(fake.lib.AutoPingConfig(7, 30.0f, 50, 1480.5f));
  EXPECT_TRUE(fake.lib.SetRealTimeReceive(true));
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{
                              "QYNX_SetAltSonarIPAddress(7,192,168,3,20,255,255,255)", "QYNX_AutoTXLength(7,25.50)",
                              "QYNX_GetTXLength(7)", "QYNX_GetBeamSpacing(7)", "QYNX_SendRS232(7,1,\"p\")",
                              "QYNX_AutoPingConfig(7,30.00,50,1480.50)", "QYN_SetRealTimeReceive(1)"}));
  // FPGA programming answers what the library answered: started, a refusal
  // code, or nothing sent.
  for (const int answer : {32, 30, 0}) {
    fake.state->ProgramFpgaResult = answer;
    EXPECT_EQ(fake.lib.ProgramFPGA(7, "f.bin", "MAIN", 2), answer);
  }
}
