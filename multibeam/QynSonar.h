// One multibeam sonar: its ping and acoustic-zoom configurations, the packet
// dispatcher for everything it sends, the link-state machine, the host
// callbacks, ping assembly with line or beam delivery, link pacing, the
// configuration rules of its head type, the tables the library computes for
// it with the processing thread that delivers them, image frames, and the
// transducer modifiers with their programming.
#pragma once

#include "multibeam/CoefficientTransfer.h"
#include "multibeam/GainCoefficients.h"
#include "multibeam/GainHolders.h"
#include "multibeam/HeadTypes.h"
#include "multibeam/ImageFrames.h"
#include "multibeam/PingAssembly.h"
#include "multibeam/QynDevice.h"
#include "multibeam/SerialRelay.h"
#include "multibeam/TalmiraModifiers.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class CQynSonar : public CQynDevice {
public:
  CQynSonar(CTalmiraNetwork &network, uint16_t id);
  ~CQynSonar() override;

  // The processing thread runs while the network does: the network starts
  // it (at its start, or when the sonar is made while it runs); closing
  // ends it. False when it already runs or the sonar is closing.
  bool StartProcessing();
  bool ProcessingStarted();
  void RequestClose() override;
  void Close() override;

  void DeviceName(char *dst, int len) const override;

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
  // The lock is a leaf: nothing else is taken while it is held.
  template <class F> auto EditSonar(F f) {
    std::lock_guard<std::mutex> lock(SonarLock_);
    return f(Sonar_);
  }
  talmira::Message PingConfiguration() {
    return EditSonar([](SonarBlocks &b) { return b.Ping; });
  }

  // True when the configuration left (see Send).
  bool SendPingConfiguration();
  bool SendZoomConfiguration();
  // Resends the configuration after the link came back.
  void Reconfigure();

  // Beam delivery range (inclusive).
  void SetBeamRange(uint16_t start, uint16_t end) {
    StartBeam_.store(start);
    EndBeam_.store(end);
  }
  void SetStartBeam(uint16_t b) { StartBeam_.store(b); }
  void SetEndBeam(uint16_t b) { EndBeam_.store(b); }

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

  static bool IsYubClass(int headType) { return talmira::IsYubClassType(headType); }

  // --- configuration rules of the head type -------------------------------------
  // Only when the type changes: limits, transducer constants, beam layout.
  void SetHeadType(int type);
  uint16_t MinimumRangeLines() const { return MinimumRangeLines_.load(); }
  // Sets the end range from a line count; returns the line cap.
  uint16_t SetRangeLines(uint16_t lines);
  void SetRangeCompression(int code, bool flag);
  void SetZoomRangeCompression(int factor, bool flag);
  int RequestedCompressionFactor() const { return RequestedFactor_.load(); }
  void AutoTXLength(double range);
  void SetTXLength(uint8_t length);
  void AutoPingConfig(double range, int gain, double speedOfSound);
  void AutoPingConfig2(double range, int softGain, double speedOfSound);
  void SetMainGainCode(int code, int rangeType);
  void SetMainGainPercent(int percent);
  int GetMainGainPercent();
  void SetTXSourceLevel(int16_t db);
  // 1 when the holders are busy.
  int GetTXSourceLevel();
  void SetPercentGain(uint16_t percent);
  void PreviewGainBoost(double range, int16_t minimum, int16_t first, int16_t second, int16_t percent, int16_t *out1,
                        int16_t *out2);
  void SetInhibitChannels(int count, const int *flags);
  void SelectVdslProfile(int profile);
  int VdslProfile() const { return VdslProfile_.load(); }
  void SetBeamCount(int beams);
  void SetBeamSpacing(int mode, double start, double end);
  uint8_t YubQuality() const { return YubQuality_.load(); }
  void SetYubQuality(uint8_t q) {
    if (q <= 7) YubQuality_.store(q);
  }
  // Range lines of a range in metres at a speed of sound.
  uint16_t RangeLinesOf(double range, double speedOfSound) const;

  // The values the sonar works with (Yub-class heads: the gain-coefficient
  // object's; others: the holder in force, else the requested one; 0 when
  // the holders are busy).
  uint16_t GetEndRange();
  uint16_t GetAbsorbGain();
  uint16_t GetSpreadGain();
  uint16_t GetSpeedOfSound();
  uint16_t GetTXLength();
  // False (code and flag 0) when the holders are busy.
  bool GetRangeCompression(int &code, int &flag);
  // Beam layout in force (else requested): count and angles; spacing and
  // limits under the holders' lock (false when busy).
  std::vector<double> BeamLayoutAngles();
  bool GetBeamSpacing(int &mode, double &start, double &end);
  talmira::TransducerConstants Constants() const { return Modifiers_.Constants(); }

  // The digitisation gates: sent at once; the requested holder takes their
  // extent.
  void SetDigitisationGates(const std::vector<std::pair<uint16_t, uint16_t>> &gates);
  // Gate pairs the sonar takes: one per beam of the layout in force (else
  // the requested one), at most 256.
  size_t DigitisationGateBeams();

  // --- tables and their delivery ----------------------------------------------
  COTFMutex &Otf() { return Otf_; }
  CBMGRescaleMutex &Bmg() { return Bmg_; }
  IGainCoefficient *GainCoefficient() const { return Gc_.get(); }
  // The 256 curve bytes; false when the curve's lock is busy.
  bool GetBmgRescaleCurve(uint8_t *out256);
  uint16_t GetPercentGain();
  void WakeProcessing() { Otf_.Wake.Set(); }
  bool BeamTableMarked() const { return BeamTableMarked_.load(); }
  // Time-out of one coefficient acknowledgement wait (tests shorten it).
  std::atomic<std::chrono::milliseconds> CoefficientWait{TransferCoefficients::kAckWait};

  // --- image frames -----------------------------------------------------------
  void SetInhibitImageData(uint16_t w) { InhibitImageData_.store(w); }
  uint16_t FrameCountdown();
  CDMGBufSet &FrameSlots() { return Frames_; }

  // --- serial relay ----------------------------------------------------------------
  // Bytes queued for sonar port 0 or 1 (0 when refused).
  int QueueRelay(int port, const char *data, int length);
  int RelayRetryCount(int port, bool send) const;
  // Opens host port COM<comNumber> for relay port 0 or 1; 1 when open.
  int OpenRelayPort(int port, int comNumber, int baud, bool raw, bool forward);
  // A synchronous write to a relay's host port: -1 for a bad port, -2 when
  // it is not open, else the write's error code.
  int WriteRelayPort(int port, const void *data, int length);
  SerialportHandler &Relay(int port) { return Relays_[size_t(port & 1)]; }

  // --- transducer modifiers ---------------------------------------------------------
  CTalmiraModifiers &Modifiers() { return Modifiers_; }
  // Production mode only; on their own thread, reporting progress. False
  // when refused (another transfer runs, or not in production mode).
  bool ProgramModifiers();
  bool CheckModifiers();
  void AbortModifierProgramming();
  bool ModifierTransferRunning() const { return TransferRunning(); }
  // Waits for a running modifier transfer to end.
  void JoinModifierTransfer() { JoinTransfer(); }

protected:
  uint8_t KindFor(uint8_t type) const override;

private:
  // Asks for the modifier chunk at address back and compares it with what
  // it should hold; differences is the count of bytes that differ.
  enum class TReadBack { Matches, NoAnswer, Aborted, Differs };
  TReadBack ReadBackChunk(uint32_t address, const uint8_t *expected, int &differences);
  // What both automatic set-ups take from the range (capped at 150 m, the
  // capped range returned) and the speed of sound: the filter bank, the
  // range lines and the pulse length; the first also clears the absorption
  // gain.
  double AutoRangeConfig(double range, double speedOfSound, bool clearAbsorbGain);
  void HandleStatus(talmira::ByteView d);
  void ReselectVdslProfile();
  void PassThrough(int gate, int type, talmira::ByteView d);

  // Ping assembly.
  void PingHead(talmira::ByteView raw, bool zoom);
  void PingLine(talmira::ByteView d, bool zoom);
  void PingTail(talmira::ByteView d, bool zoom);
  void LinkPacing();
  void SendRetry(uint16_t type, uint32_t first, uint32_t count);
  void DeliverLine(CTgtImgMutex &rec, talmira::ByteView d, uint16_t n, bool zoom);
  void DeliverBeams(CTgtImgMutex &rec, bool zoom);
  void RaiseTailStatistics(CTgtImgMutex &rec, talmira::ByteView tail, bool zoom);

  // A value of the holder the sonar reports (0 when the holders are busy).
  uint16_t ReportedGain(uint16_t CTalmiraGainVars::*field);
  // Gain-state bits of a ping head or frame: holders, BMG curve, gain
  // coefficients.
  void TakeGainState(bool bitA, bool bitB);

  // Table acknowledgements from the receive thread.
  void TableAcknowledgement(talmira::ByteView d);
  // The processing thread and its steps; each step says whether it sent.
  void ProcessingLoop();
  bool ModifierTableStep(bool timedOut);
  bool GainTableStep(int table, bool timedOut);
  bool BmgCurveStep(bool timedOut);
  void CoefficientStep();
  void BeamTableStep();
  void SendTableBlock(CTableTransfer &t, int table);

  // Serial relay.
  void RelayData(int port, talmira::ByteView d);
  void RelayAcknowledged(talmira::ByteView d);
  void RelaySendPass();
  void RelayHostToSonar();
  void RelaySonarToHost();

  // Image frames.
  void FramePart(talmira::ByteView d, bool first);
  void ProcessSlot(CDMGBuf &slot);
  // Called with the sonar's configuration lock held; takes only the
  // countdown's own lock.
  void ArmFrameCountdown(talmira::Message &ping, double sampleRate);
  void FrameCountdownTick();

  // Modifier programming threads.
  bool StartModifierTransfer(bool program);
  void ProgramModifiersThread();
  void CheckModifiersThread();
  // The progress codes a transfer reports while it gets its blocks ready.
  struct TTransferCodes {
    int building, buildFailed, start, failed, aborted;
  };
  // Builds the modifier set when it is not loaded yet and hands out its
  // blocks; false (reported) when the build fails, there is nothing to send
  // or the transfer was aborted.
  bool ModifierBlocksFor(const TTransferCodes &codes, std::vector<CTalmiraFlashBlock> &blocks);

  enum Gate { kGateG, kGateL, kGateN, kGateO, kGateS, kGateUnknown, kGateRelay0, kGateRelay1, kGates };
  talmira::CallbackGate Gates_[kGates];

  std::mutex SonarLock_;
  SonarBlocks Sonar_;
  talmira::TimedRecursiveMutex GatesLock_;

  std::atomic<double> Rate1_{0}, Rate2_{0};
  int LastFlags_ = 0;
  std::atomic<uint16_t> StatusWord_{0};
  std::atomic<bool> TimeStampedSerial_{false};

  CTgtImgMutex Main_, Zoom_;
  CLinkPacing Pacing_;
  std::atomic<uint32_t> InterFrameGapNow_{15}, InterPacketGapNow_{0};
  std::atomic<uint16_t> StartBeam_{0}, EndBeam_{255};

  // Delivery scratch: one line record, one beam's samples.
  std::vector<uint8_t> LineBuffer_;
  std::vector<uint8_t> BeamSamples_;

  // Range settings.
  std::atomic<uint16_t> MinimumRangeLines_{32};
  std::atomic<int> RequestedFactor_{1};
  std::atomic<uint8_t> YubQuality_{talmira::kDefaultYubQuality};
  std::atomic<int> VdslProfile_{0};

  // Tables: the on-the-fly block, the rescale curve, gain coefficients.
  COTFMutex Otf_;
  CBMGRescaleMutex Bmg_;
  std::unique_ptr<GainCoefficients> Gc_;
  std::atomic<bool> GainUpdateFromCode_{false};
  // The coefficient transfer in progress, for the receive thread.
  std::mutex TransferLock_;
  TransferCoefficients *Transfer_ = nullptr;
  // Beam table transfer.
  std::atomic<bool> BeamTableMarked_{false};
  std::atomic<bool> BeamTableTaken_{false};
  std::atomic<bool> BeamTableStop_{false};
  std::atomic<int> BeamTableAwaited_{-1};
  talmira::AutoResetEvent BeamTableAck_;

  // Image frames.
  CDMGBufSet Frames_;
  std::atomic<bool> FramesBusy_{false};
  uint32_t LastFrameNumber_ = 0;
  bool FrameSeen_ = false;
  std::mutex CountdownLock_;
  uint16_t Countdown_ = 0;
  std::atomic<uint16_t> InhibitImageData_{0};
  // Whether a main-stream ping waits for its tail, for the sending side.
  std::atomic<bool> MainWaitingForTail_{false};

  CTalmiraModifiers Modifiers_;
  std::atomic<bool> ModifierAbort_{false};

  std::array<SerialportHandler, 2> Relays_;

  std::mutex ProcessingLock_;
  std::thread Processing_;
};
