#pragma once
// TConSpectrum: turns a head into a swept receiver. The node asks its
// selected head to sweep its receiver over a band and to return, for every
// step, the minimum, maximum and average level (a 35-byte head command);
// each reply goes to the window through OnSpectrum. Frequencies travel as
// DDS words of the 32 MHz clock, raised by the 455 kHz intermediate
// frequency.
//
// While the receiver sweeps, the other heads must stay quiet, or their
// pings stand in the measured spectrum: the node registers at every head
// address (and at 0, where it sits before a head is selected) with the
// highest priority, so that it is the master there and the other windows'
// nodes of those heads stop commanding them. A head that still sends head
// or test data restarts every head (the reboot to address 0); another head
// whose alive shows it running (bit 0x40 of body byte 7, "parameters
// wanted", clear) is restarted; a head waiting for parameters is offered for
// selection. Closing the window hands the heads back to their own nodes,
// which start them again.

#include "heads/node/ConHead.h"

#include <array>
#include <functional>
#include <vector>

class TConSpectrum;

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
  static constexpr TPriority kSweepPriority = 255;
  // Alive body byte 7: the head waits for parameters (it pings nothing).
  static constexpr size_t kAliveFlags = 7;
  static constexpr uint8_t kAliveParamsWanted = 0x40;

  explicit TConSpectrum(QObject *owner = nullptr);
  ~TConSpectrum() override;

  void SetActive(bool value) override;
  // Selects a head (and restarts it); 0 selects none.
  void SetNode(TNodes value) override;
  void DoParams() override;
  void FlushPending() override;
  // Every message of every head address: the selected head's go to the
  // head's handling; of the others only alives, head data and test data
  // count.
  void Write(const TConMsg &msg) override;
  void Alive(const TConMsg &msg, ByteSpan body) override;
  void SpectrumData(const TConMsg &msg) override;

  void SetStartFrequency(uint32_t hz);
  void SetStopFrequency(uint32_t hz);
  void SetPoints(uint32_t count);
  void SetGain(int percent);
  void SetChannel2(bool on);

  const TConMsg &Request() const { return request_; }
  uint32_t Points() const { return points_; }
  bool Pending() const { return pending_; }

  TSpectClientEvent OnSpectrum;

private:
  // Restarts another head, when the node is the master there: the selected
  // head's own state is left as it is.
  void RebootOtherHead(TNodes nd);
  uint32_t Word(size_t offset) const;

  TConMsg request_;
  bool on_ = false;
  uint32_t points_ = 100;
  bool pending_ = false;
};
