#pragma once
// TConSpectrum: turns a head into a swept receiver. The node asks its
// selected head to sweep its receiver over a band and to return, for every
// step, the minimum, maximum and average level (a 35-byte head command);
// each reply goes to the window through OnSpectrum. Frequencies travel as
// DDS words of the 32 MHz clock, raised by the 455 kHz intermediate
// frequency.
//
// To offer the live heads for selection the node listens at every head
// address through a listener of priority 0, which never becomes master of
// an address and so takes no head from its own window. Only the selected
// head is ever restarted (never the broadcast address 0).

#include "heads/node/ConHead.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TConSpectrum;
class TSpectrumListener;

// The body of a spectrum reply.
struct TSpectReplyRec {
  uint32_t StartWord = 0;
  uint32_t StepWord = 0;
  uint16_t Count = 0;
  std::vector<std::array<uint8_t, 3>> Points; // minimum, maximum, average
  // False when the body is shorter than its header or its points; the
  // points that fit are kept.
  bool Read(ByteSpan body);
};

using TSpectClientEvent = std::function<void(TConSpectrum *Sender, TNodes nd, const TSpectReplyRec &SpectData)>;

class TConSpectrum : public TConHead {
  Q_OBJECT

public:
  static constexpr uint16_t kRequestLen = 35;
  static constexpr uint8_t kSweepCommand = 6;
  static constexpr uint32_t kIntermediateHz = 455000;
  static constexpr TNodes kFirstHead = 1, kLastHead = 240;

  explicit TConSpectrum(QObject *owner = nullptr);
  ~TConSpectrum() override;

  void SetActive(bool value) override;
  // Selects a head (and restarts it); 0 selects none.
  void SetNode(TNodes value) override;
  void DoParams() override;
  void FlushPending() override;
  void Alive(const TConMsg &msg, ByteSpan body) override;
  void HeadData(TConMsg &msg) override;
  void TestData(const TConMsg &msg) override;
  void SpectrumData(const TConMsg &msg) override;

  void SetStartFrequency(uint32_t hz);
  void SetStopFrequency(uint32_t hz);
  void SetPoints(uint32_t count);
  void SetGain(int percent);
  void SetChannel2(bool on);

  const TConMsg &Request() const { return request_; }
  uint32_t Points() const { return points_; }
  bool Pending() const { return pending_; }
  // An alive heard from another head at its address (by the listener).
  void OtherAlive(const TConMsg &msg);

  TSpectClientEvent OnSpectrum;

private:
  void ListenEverywhere(bool on);
  uint32_t Word(size_t offset) const;

  TConMsg request_;
  bool on_ = false;
  uint32_t points_ = 100;
  bool pending_ = false;
  std::unique_ptr<TSpectrumListener> listener_;
};
