// The coefficient block transfer to up to four processors: every block to
// every processor, laggards resent, a silent processor dropped at its third
// time-out (the transfer then fails) while the others go on. The processors
// answer on a thread of their own, as the receive thread hands the library
// their acknowledgements; a send returns once that thread has answered it,
// so an answering processor is never late however loaded the machine, and
// only the silent ones meet the time-out.
#include "multibeam/CoefficientTransfer.h"
#include "multibeam/Protocol.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

using namespace std::chrono_literals;

namespace transfertest {

// The processors: each sent packet is recorded; the answering thread
// acknowledges it for every addressed bit it is told to answer.
class Processors {
public:
  struct Sent {
    uint8_t Bits;
    uint8_t Sequence;
    std::vector<uint8_t> Bytes;
  };
  // How a processor answers a block: with its sequence, the previous one,
  // or not at all.
  enum Answer { kAnswer, kStale, kSilent };

  Processors() : Packet_(talmira::kGainTable2) {}
  ~Processors() {
    {
      std::lock_guard<std::mutex> lock(Lock_);
      Stop_ = true;
    }
    Wake_.notify_all();
    if (Answerer_.joinable()) Answerer_.join();
  }

  void Set(uint8_t bit, Answer a) { Answers_[bit] = a; }

  bool Run(uint8_t mask, const std::vector<uint8_t> &data, std::chrono::milliseconds wait = 40ms) {
    TransferCoefficients t([this](const talmira::Message &m, uint8_t bits) { OnSend(m, bits); }, Packet_, mask, wait);
    Transfer_ = &t;
    Answerer_ = std::thread([this] { AnswerLoop(); });
    const bool ok = t.Transfer(data.data(), data.size());
    {
      std::lock_guard<std::mutex> lock(Lock_);
      Stop_ = true;
    }
    Wake_.notify_all();
    Answerer_.join();
    Transfer_ = nullptr;
    return ok;
  }

  std::vector<Sent> Log() {
    std::lock_guard<std::mutex> lock(Lock_);
    return Log_;
  }
  // Sends that reached a processor bit.
  int SendsTo(uint8_t bit) {
    int n = 0;
    for (const auto &s : Log()) n += (s.Bits & bit) != 0;
    return n;
  }

private:
  void OnSend(const talmira::Message &m, uint8_t bits) {
    std::unique_lock<std::mutex> lock(Lock_);
    Log_.push_back({bits, m.Get8(8), m.Bytes()});
    Queue_.push_back({bits, m.Get8(8), {}});
    Wake_.notify_all();
    const size_t sent = Log_.size();
    Answered_.wait(lock, [&] { return Stop_ || AnsweredCount_ >= sent; });
  }
  void AnswerLoop() {
    std::unique_lock<std::mutex> lock(Lock_);
    for (;;) {
      Wake_.wait(lock, [this] { return Stop_ || !Queue_.empty(); });
      if (Stop_) return;
      const Sent s = Queue_.front();
      Queue_.pop_front();
      lock.unlock();
      for (uint8_t bit : {2, 4, 8, 16}) {
        if (!(s.Bits & bit) || Answers_[bit] == kSilent) continue;
        const uint8_t sequence = Answers_[bit] == kStale ? uint8_t(s.Sequence - 1) : s.Sequence;
        const std::vector<uint8_t> ack = {'W', 1, 7, 0, 0, 0, 2, bit, sequence};
        Transfer_->Acknowledge(talmira::ByteView(ack.data(), ack.size()));
      }
      lock.lock();
      ++AnsweredCount_;
      Answered_.notify_all();
    }
  }

  CGainCoefficientsPacket Packet_;
  TransferCoefficients *Transfer_ = nullptr;
  std::map<uint8_t, Answer> Answers_{{2, kAnswer}, {4, kAnswer}, {8, kAnswer}, {16, kAnswer}};
  std::mutex Lock_;
  std::condition_variable Wake_;
  // Sends the answering thread has dealt with.
  std::condition_variable Answered_;
  size_t AnsweredCount_ = 0;
  std::deque<Sent> Queue_;
  std::vector<Sent> Log_;
  bool Stop_ = false;
  std::thread Answerer_;
};

std::vector<uint8_t> Table(size_t n) {
  std::vector<uint8_t> t(n);
  for (size_t i = 0; i < n; ++i) t[i] = uint8_t(i * 7 + 3);
  return t;
}

} // namespace transfertest

using transfertest::Processors;

TEST(MultibeamCoefficientTransfer, FourProcessorsTakeEveryBlockInSequence) {
  Processors p;
  const auto table = transfertest::Table(4096);
  EXPECT_TRUE(p.Run(30, table));
  const auto log = p.Log();
  ASSERT_EQ(log.size(), 4u);
  for (size_t b = 0; b < 4; ++b) {
    EXPECT_EQ(log[b].Bits, 30);
    EXPECT_EQ(log[b].Sequence, b);
    // Type 0xC1, version 1 at 7, the block's 1024 bytes from 9.
    ASSERT_EQ(log[b].Bytes.size(), 1033u);
    EXPECT_EQ(log[b].Bytes[0], 0xC1);
    EXPECT_TRUE(std::equal(table.begin() + long(b * 1024), table.begin() + long(b * 1024 + 1024), log[b].Bytes.begin() + 9));
  }
  // A short last block is zero-filled.
  Processors q;
  EXPECT_TRUE(q.Run(2, transfertest::Table(1500)));
  const auto last = q.Log().back().Bytes;
  EXPECT_EQ(last[9 + 475], uint8_t(1499 * 7 + 3));
  EXPECT_EQ(last[9 + 476], 0);
}

TEST(MultibeamCoefficientTransfer, SilentProcessorIsDroppedAtItsThirdTimeOut) {
  // Bit 4 never answers, bit 2 answers at once: each block goes to bit 4
  // twice more, bit 4 is dropped at its third time-out, the rest goes to
  // bit 2 alone, and the transfer fails.
  Processors p;
  p.Set(4, Processors::kSilent);
  EXPECT_FALSE(p.Run(6, transfertest::Table(4096)));
  const auto log = p.Log();
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[0].Bits, 6);
  EXPECT_EQ(log[1].Bits, 4);
  EXPECT_EQ(log[2].Bits, 4);
  EXPECT_EQ(p.SendsTo(4), 3);
  // Blocks 1 to 3 went to bit 2 only, one send each.
  for (size_t i = 3; i < log.size(); ++i) {
    EXPECT_EQ(log[i].Bits, 2);
    EXPECT_EQ(log[i].Sequence, i - 2);
  }
  EXPECT_EQ(log.size(), 6u);
}

TEST(MultibeamCoefficientTransfer, StaleAcknowledgementLeavesAtTheTimeOutAndRestartsTheWalk) {
  // Bit 2 never answers; bit 4 answers every block with the previous
  // sequence: at the first time-out bit 2 counts 1, bit 4 leaves as
  // acknowledged and the walk starts again, counting bit 2 twice; bit 2 is
  // dropped at its second time-out.
  Processors p;
  p.Set(2, Processors::kSilent);
  p.Set(4, Processors::kStale);
  EXPECT_FALSE(p.Run(6, transfertest::Table(1024)));
  const auto log = p.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Bits, 6);
  EXPECT_EQ(log[1].Bits, 2); // the one resend before the second time-out
}

TEST(MultibeamCoefficientTransfer, OneDestinationEndsAtItsFirstFailedBlock) {
  Processors p;
  p.Set(8, Processors::kSilent);
  EXPECT_FALSE(p.Run(8, transfertest::Table(4096)));
  // Block 0 sent, then twice again; nothing of block 1.
  const auto log = p.Log();
  ASSERT_EQ(log.size(), 3u);
  for (const auto &s : log) EXPECT_EQ(s.Sequence, 0);
}

TEST(MultibeamCoefficientTransfer, AbortEndsAWaitAtOnce) {
  CGainCoefficientsPacket packet(talmira::kGainTable1);
  TransferCoefficients t([](const talmira::Message &, uint8_t) {}, packet, 2, 10s);
  std::thread aborter([&] {
    std::this_thread::sleep_for(50ms);
    t.Abort();
  });
  const auto start = std::chrono::steady_clock::now();
  const auto data = transfertest::Table(2048);
  EXPECT_FALSE(t.Transfer(data.data(), data.size()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  aborter.join();

  // An abort that comes before the first block's wait (here: before the
  // transfer starts) ends it too, instead of being cleared with the block's
  // wake-up and waiting the whole time.
  TransferCoefficients early([](const talmira::Message &, uint8_t) {}, packet, 2, 10s);
  early.Abort();
  const auto again = std::chrono::steady_clock::now();
  EXPECT_FALSE(early.Transfer(data.data(), data.size()));
  EXPECT_LT(std::chrono::steady_clock::now() - again, 5s);
}
