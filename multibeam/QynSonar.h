// One multibeam sonar: its ping and acoustic-zoom configurations, the packet
// dispatcher for everything it sends, the link-state machine, the host
// callbacks, ping assembly with line or beam delivery, and link pacing.
#pragma once

#include "multibeam/PingAssembly.h"
#include "multibeam/QynDevice.h"

#include <atomic>
#include <vector>

class CQynSonar : public CQynDevice {
public:
  CQynSonar(CTalmiraNetwork &network, uint16_t id);
  ~CQynSonar() override;

  // Every datagram of this sonar's identifier (or of any, for identifier 1).
  void Dispatch(talmira::ByteView d);

  // The configuration blocks of the ping, acoustic-zoom and gate messages.
  struct SonarBlocks {
    talmira::Message Ping = talmira::DefaultPingConfiguration();
    talmira::Message Zoom = talmira::DefaultZoomConfiguration();
    talmira::Message Gates = talmira::MakeDigitisationGates({});
    bool ZoomActive = false;
    // Identifier for which the gates were last set; 0 when never.
    uint16_t GatesId = 0;
  };
  template <class F> auto EditSonar(F f) {
    std::lock_guard<std::mutex> lock(SonarLock_);
    return f(Sonar_);
  }

  void SendPingConfiguration();
  void SendZoomConfiguration();
  // Resends the configuration after the link came back.
  void Reconfigure();

  // Beam delivery range (inclusive).
  void SetBeamRange(uint16_t start, uint16_t end) {
    StartBeam_.store(start);
    EndBeam_.store(end);
  }

  // Link state, as the status messages leave it.
  double LinkRate(int which) const { return which == 0 ? Rate1_.load() : Rate2_.load(); }
  uint16_t StatusWord() const { return StatusWord_.load(); }
  bool TimeStampedSerial() const { return TimeStampedSerial_.load(); }

  // Link pacing as it stands (the receive thread changes it).
  uint32_t InterFrameGap() const { return InterFrameGapNow_.load(); }
  uint32_t InterPacketGap() const { return InterPacketGapNow_.load(); }

  // The pollers' per-sonar work.
  void RetryService();
  void Poll(int periodMs);

  static bool IsYubClass(int headType) { return headType == 30 || (headType >= 32 && headType <= 38); }

protected:
  uint8_t KindFor(uint8_t type) const override;

private:
  void HandleStatus(talmira::ByteView d);
  void ReselectVdslProfile();
  void PassThrough(int gate, int type, talmira::ByteView d);
  void HandleRelayData(int port, talmira::ByteView d);

  // Ping assembly.
  void PingHead(talmira::ByteView raw, bool zoom);
  void PingLine(talmira::ByteView d, bool zoom);
  void PingTail(talmira::ByteView d, bool zoom);
  void LinkPacing();
  void SendRetry(uint16_t type, uint32_t first, uint32_t count);
  void DeliverLine(CTgtImgMutex &rec, talmira::ByteView d, uint16_t n, bool zoom);
  void DeliverBeams(CTgtImgMutex &rec, bool zoom);
  void RaiseTailStatistics(CTgtImgMutex &rec, talmira::ByteView tail, bool zoom);

  enum Gate { kGateG, kGateL, kGateN, kGateO, kGateS, kGateUnknown, kGateRelay0, kGateRelay1, kGates };
  talmira::CallbackGate Gates_[kGates];

  std::mutex SonarLock_;
  SonarBlocks Sonar_;

  std::atomic<double> Rate1_{0}, Rate2_{0};
  int LastFlags_ = 0;
  std::atomic<uint16_t> StatusWord_{0};
  std::atomic<bool> TimeStampedSerial_{false};

  CTgtImgMutex Main_, Zoom_;
  CLinkPacing Pacing_;
  std::atomic<uint32_t> InterFrameGapNow_{15}, InterPacketGapNow_{0};
  std::atomic<uint16_t> StartBeam_{0}, EndBeam_{255};
  bool LastGainBit14_ = false;

  // Delivery scratch: one line record, one beam's samples.
  std::vector<uint8_t> LineBuffer_;
  std::vector<uint8_t> BeamSamples_;
};
