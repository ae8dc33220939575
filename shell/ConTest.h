#pragma once
// TConTest: the node of the test window. It hears every head (it sits at
// each head address behind the heads' own nodes), lets the window pick one,
// puts that head into its test mode with a test-parameter command whenever
// a setting changes, and hands each test ping to the window. A head that
// sends ordinary head data while it is under test is reset, so that it
// starts again in test mode; other heads are left alone.

#include "heads/node/ConHead.h"

#include <cstdint>
#include <functional>

// The body of a test-data reply: the reply header, 500 samples and five
// detection times in head ticks (0: none).
struct TTestReplyRec {
  static constexpr size_t kSamples = 500;
  static constexpr size_t kDetects = 5;
  static constexpr size_t kSize = 6 + kSamples + 4 * kDetects;
  std::array<uint8_t, 6> Header{};
  std::array<uint8_t, kSamples> Samples{};
  std::array<uint32_t, kDetects> Detects{};
  // False when the body is shorter than the record.
  static bool FromBody(ByteSpan body, TTestReplyRec &out);
};

using TTestClientEvent = std::function<void(QObject *Sender, TNodes nd, const TTestReplyRec &TestData)>;

class TConTest : public TConHead {
  Q_OBJECT

public:
  static constexpr uint16_t kMsgLen = 53;
  static constexpr uint32_t kMixOffset = 455000; // mixing = transmit + this
  static constexpr uint32_t kMinTx = 10000, kMaxTx = 4000000;
  static constexpr uint32_t kMinMix = 465000, kMaxMix = 4455000;
  static constexpr TNodes kLastHead = 240;

  explicit TConTest(QObject *owner = nullptr);
  ~TConTest() override;

  // On: priority 255 at every head address, the head 1 to begin with.
  void SetActive(bool value) override;
  // Selects the head under test and restarts it.
  void SetNode(TNodes value) override;
  void Write(const TConMsg &msg) override;
  void ConNodeListChanged(TNodes nd) override;
  void FlushPending() override;
  void DoParams() override { SendParameters(); }

  // Channel 1 or 2, in Hz.
  void SetFrequency(int channel, uint32_t hz);
  uint32_t GetFrequency(int channel) const;
  void SetChannel2(bool on);
  bool Channel2() const { return msg_[kMsgHdrLen + 30] != 0; }
  void SetGainLeft(uint8_t gain);
  void SetGainRight(uint8_t gain);
  void SetTvgOn(bool on);
  void SetTxOn(bool on);
  // Sample interval in counts (of 500).
  void SetSampleInterval(int32_t counts);
  // Counts of the sample interval times 500.
  int32_t TimeScale() const;
  // The head's two transmit frequencies from its configuration, in Hz (0
  // when unset); heads of image kind 1 only.
  uint32_t ConfigFrequency(int channel) const;
  // Heads of image kind 1 with a second frequency have a second channel.
  int ConfigChannels() const;

  // Marks the message for the next flush (valid configuration, auto-send,
  // a head selected, master).
  void SendParameters();
  const TConMsg &ParamMsg() const { return msg_; }
  bool Pending() const { return pending_; }

  TTestClientEvent OnTest;

protected:
  void BBUser(const TConMsg &msg, ByteSpan body) override;
  void HeadData(TConMsg &msg) override;
  void SpectrumData(const TConMsg &msg) override;
  void TestData(const TConMsg &msg) override;

private:
  void ResetHeadUnderTest(TNodes src);

  TConMsg msg_;
  bool pending_ = false;
};
