#pragma once
// The node base of every sonar head: scanning imaging sonars, sidescan
// heads, profilers and the multibeam sonars reached through the multibeam
// link. On top of the head protocol of TConHead it keeps the head's
// parameter record (TSonarParamRec, with the per-channel gain section), the
// multibeam record (TTalmiraParamRec), the range list and the resolution
// tables; publishes them as bindable properties; keeps them in the settings
// store; rebuilds them from the head's configuration, from a peer's command
// and from replayed head data; and hands them to the head as sonar command
// messages that leave together, in a fixed order, just before each data
// request.
//
// Parameter batches: BeginParamUpdate/EndParamUpdate (TConHead) switch the
// automatic hand-over off and back; a change inside a batch hands nothing
// over, closing the outermost batch hands the record over once.
//
// Main thread only.

#include "core/exchange/ConMsg.h"
#include "heads/node/ConHead.h"
#include "heads/node/HdControlBitsProp.h"
#include "sonar/node/SonarParamRec.h"

#include <QPointer>
#include <array>
#include <string>
#include <vector>

class TConGlobals;
class TIntProp;
class TBooProp;

// Sub-types of the sonar command message (type 19) and their lengths.
namespace sonarcmd {
constexpr uint8_t Params = 29;
constexpr uint8_t Gain = 30;
constexpr uint8_t AcoZoom = 27;
constexpr uint8_t TalmiraParams = 33;
constexpr uint8_t ReverseScan = 15;
constexpr uint8_t AcoZoomOff = 28;
constexpr uint16_t ParamsLen = 83;
constexpr uint16_t GainLen = 32;
constexpr uint16_t AcoZoomLen = 53;
constexpr uint16_t TalmiraParamsLen = 51;
constexpr uint16_t SubCommandLen = 16;
// The body after the sub-type byte starts here.
constexpr size_t BodyOffset = kMsgHdrLen + 1;
constexpr size_t AcoZoomRecLen = 37;
} // namespace sonarcmd

// Offsets of a head-data reply, from the first body byte.
namespace sonarreply {
constexpr size_t BodyLen = 0; // u16
constexpr size_t HeadType = 2;
constexpr size_t Status = 3;
constexpr size_t Controls = 5;  // u16
constexpr size_t RangeWord = 7; // u16
constexpr size_t TxFreq = 9;    // u32
constexpr size_t Gain = 13;
constexpr size_t Slope = 14; // u16
constexpr size_t AdSpan = 16;
constexpr size_t AdLow = 17;
constexpr size_t Word18 = 18;     // u16
constexpr size_t LeftLimit = 22;  // u16
constexpr size_t RightLimit = 24; // u16
constexpr size_t StepSize = 26;
constexpr size_t Word27 = 27;    // u16: bearing (multibeam: beams)
constexpr size_t DataBytes = 29; // u16
constexpr size_t Samples = 31;
// Profiler replies.
constexpr size_t PrfLeftLimit = 18;
constexpr size_t PrfRightLimit = 20;
constexpr size_t PrfStepSize = 22;
} // namespace sonarreply

class TConBasicSonar : public TConHead {
  Q_OBJECT
  Q_PROPERTY(TIntProp *RangeIdx READ RangeIdxProp)
  Q_PROPERTY(TIntProp *Gain READ GainProp)
  Q_PROPERTY(TIntProp *Gain0 READ Gain0Prop)
  Q_PROPERTY(TIntProp *Gain1 READ Gain1Prop)
  Q_PROPERTY(TIntProp *ScanWidth READ ScanWidthProp)
  Q_PROPERTY(TIntProp *ScanDir READ ScanDirProp)
  Q_PROPERTY(TIntProp *TiltAngle READ TiltAngleProp)
  Q_PROPERTY(TIntProp *Slope READ SlopeProp)
  Q_PROPERTY(TIntProp *Slope0 READ Slope0Prop)
  Q_PROPERTY(TIntProp *Slope1 READ Slope1Prop)
  Q_PROPERTY(TIntProp *Lockout READ LockoutProp)
  Q_PROPERTY(TIntProp *FreqDev READ FreqDevProp)
  Q_PROPERTY(TIntProp *Resolution READ ResolutionProp)
  Q_PROPERTY(TBooProp *Frequency READ FrequencyProp)
  Q_PROPERTY(THdControl2BitsProp *HeadControls2 READ HeadControls2Prop)
  Q_PROPERTY(uint32_t RangeScale READ RangeScale)
  Q_PROPERTY(bool AlignToSteps READ AlignToSteps WRITE SetAlignToSteps)

public:
  explicit TConBasicSonar(QObject *owner = nullptr);
  ~TConBasicSonar() override;

  // --- Overrides of the head node ---
  // Switching on an inactive node loads the settings and, when they load,
  // builds the command messages and switches the automatic hand-over on.
  // An active node then resets its head.
  void SetActive(bool value) override;
  // The list of the node's address changed: a master with a valid
  // configuration hands its record to the other nodes there first.
  void ConNodeListChanged(TNodes nd) override;
  void Write(const TConMsg &msg) override;
  // False (logged) for a record without a head type.
  bool CheckParamsValid() override;
  void BBUser(const TConMsg &msg, ByteSpan body) override;
  void HeadData(TConMsg &msg) override;
  // Rebuilds the parameters from a replayed head-data reply.
  void ReplayData(const TConMsg &msg) override;
  void FlushPending() override;
  void DoParams() override;
  void DoGain() override;
  void DoTalmiraParams() override;

  // --- New virtual operations ---
  virtual void SetParamsHold(bool hold) { paramsHold_ = hold ? 1 : 0; }
  // Reads the node's section of the settings store; false without a store
  // or key.
  virtual bool LoadSettings();
  virtual void SetScanDir(int32_t degrees);
  // Step size and transmit pulse from the range, then DoParams.
  virtual void RecalcRangeParams();
  virtual void ApplyHeadControls(uint16_t word) = 0;
  // The head-controls word a replayed reply leaves in the parameters: the
  // reply's own, unless the head's kind says otherwise.
  virtual uint16_t ReplayedHeadControls(uint16_t reply) const { return reply; }
  virtual void ApplyHeadControls2(uint8_t value) = 0;
  virtual void BinsChanged() = 0;
  virtual void SetContinuous(bool on) = 0;
  virtual void SetPingPong(bool on) = 0;
  virtual void SetChannel(bool channel2) = 0;
  virtual bool GetChannel() = 0;
  virtual bool GetFrequency() = 0;
  virtual void SetFrequency(bool channel2) = 0;
  virtual void ApplyGainBlock(const TSonarGainRec &gain) = 0;
  virtual void SaveSettings();
  // The operator's knob: kind 0 gain, 2 range, 4 scan width (master only).
  virtual void AdjustParam(int kind, int delta);
  virtual void RefreshPopups() {}

  // --- Operations ---
  void SetRangeIdx(int32_t index);
  void SetRangeUnits(int units);
  void SetScanWidth(int32_t degrees);
  void SetScanMode(int mode);
  // From a plot's target sector (bearings in 1/6400 turn).
  void SetTargetSector(int32_t width, int32_t direction, bool sectoring, int32_t rightBearing, int32_t leftBearing);
  void SetRotation(float degrees);
  void SetChannelGain(int ch, int32_t percent);
  void SetSlope(int ch, int32_t value);
  void SetLockout(int32_t mm);
  void SetTiltAngle(int32_t degrees);
  void SetResolution(int32_t value);
  void SetFreqDev(int32_t khz);
  void SetHeadControls2(uint8_t value);
  void SetTxFrequency(int ch, int32_t hz);
  void SetRxFrequency(int ch, int32_t hz);
  // Takes a whole record (settings, a peer's command, replayed data).
  void ApplyParams(const TSonarParamRec &rec);
  // Keeps the old speed word and bytes 10, 20 and 21; a change of one of
  // them flushes at once.
  void SetTalmiraParams(const TTalmiraParamRec &rec);
  // The plot's 37-byte acoustic-zoom record (active master only).
  void SetAcousticZoom(ByteSpan window);
  void RequestAcousticZoomOff() { pend_.ZoomOff = true; }
  void RequestReverseScan() { pend_.SubCmd15 = true; }
  // Writes the sub-type into the shared 16-byte message and sends it to the
  // link side and the other nodes at the address (master only).
  void SendSubCommand(uint8_t subType);

  int32_t GetRangeDM(int index) const;
  int RangeCount() const { return int(ranges_.size()); }
  std::string GetFrequencyStr(int ch) const { return frequencyStr_[size_t(ch & 0xFF) % 2]; }
  void SetFrequencyStr(int ch, const std::string &text) { frequencyStr_[size_t(ch & 0xFF) % 2] = text; }
  // The Frequency text of the selected channel.
  std::string FrequencyText() const;

  bool IsScanningHead() const;
  bool IsProfilerHead() const { return params_.HeadType() == 5; }
  bool IsMultibeamHead() const { return params_.HeadType() == 24; }
  // What the head's configuration says of a device on its aux port: the
  // head's line is shared (half duplex, payload byte 133, or its main port
  // in mode 1, byte 153), so texts for the device wait their turn; and the
  // rate at which a digital sonar polls the port itself ("Aux Comm Rate",
  // ms, bytes 156-157; 0 for none, and for every other kind of head).
  bool DeferredSends() const;
  uint16_t AuxRate() const;

  // --- Values ---
  int32_t GetRangeIdx() const { return RangeIdxValue; }
  uint32_t RangeScale() const { return RangeScaleValue; }
  int RangeUnits() const { return RangeUnitsValue; }
  // The current range-list entry in decimetres (10 outside the list).
  int32_t CurrentRangeDm() const;
  int32_t GetScanWidth() const { return ScanWidthValue; }
  int32_t GetScanDir() const { return ScanDirValue; }
  int GetScanMode() const { return ScanModeValue; }
  float Rotation() const { return RotationValue; }
  int32_t ChannelGain(int ch) const { return GainPercent[size_t(ch ? 1 : 0)]; }
  int32_t GetLockout(int ch) const { return LockoutMm[size_t(ch ? 1 : 0)]; }
  int32_t GetTiltAngle() const { return TiltAngleValue; }
  int32_t GetResolution() const { return ResolutionValue; }
  int32_t GetFreqDev(int ch) const { return FreqDevKhz[size_t(ch ? 1 : 0)]; }
  int SelectedChannel() const { return params_.Channel(); }
  bool AlignToSteps() const { return AlignToStepsValue; }
  void SetAlignToSteps(bool on) { AlignToStepsValue = on; }
  bool Loading() const { return LoadingSettings; }

  TIntProp *RangeIdxProp() const { return RangeIdxP; }
  TIntProp *GainProp() const { return GainP; }
  TIntProp *Gain0Prop() const { return Gain0P; }
  TIntProp *Gain1Prop() const { return Gain1P; }
  TIntProp *ScanWidthProp() const { return ScanWidthP; }
  TIntProp *ScanDirProp() const { return ScanDirP; }
  TIntProp *TiltAngleProp() const { return TiltAngleP; }
  TIntProp *SlopeProp() const { return SlopeP; }
  TIntProp *Slope0Prop() const { return Slope0P; }
  TIntProp *Slope1Prop() const { return Slope1P; }
  TIntProp *LockoutProp() const { return LockoutP; }
  TIntProp *FreqDevProp() const { return FreqDevP; }
  TIntProp *ResolutionProp() const { return ResolutionP; }
  TBooProp *FrequencyProp() const { return FrequencyP; }
  THdControl2BitsProp *HeadControls2Prop() const { return HeadControls2P; }

  // --- State: read here, changed only through the operations above ---
  struct TPending {
    bool Params = false;
    bool Gain = false;
    bool SubCmd15 = false;
    bool ZoomOff = false;
    bool AcoZoom = false;
    bool ZoomDeferred = false;
    bool Talmira = false;
  };
  // The step, bins-per-metre and sample-interval tables by resolution, the
  // transmit-pulse table (minimum, maximum, factor, offset) and the limits
  // on bins and sample interval: what the "Sonar Config" popup edits.
  struct TResolutionTables {
    std::array<uint16_t, 4> TxPulse{};
    std::array<uint16_t, 4> Steps{};
    std::array<uint16_t, 4> SurvSonSteps{};
    std::array<uint16_t, 4> BinsPerMetre{};
    std::array<uint16_t, 4> AdInterval{};
    uint16_t MinADInterval = 10;
    uint16_t MaxBins = 800;
    bool operator==(const TResolutionTables &) const = default;
  };

  const TSonarParamRec &Params() const { return params_; }
  const TTalmiraParamRec &TalmiraParams() const { return talmiraParams_; }
  const TPending &Pending() const { return pend_; }
  uint8_t ParamsHold() const { return paramsHold_; }
  // The acoustic-zoom command as it stands (the plot's 37-byte record after
  // the sub-type).
  const TConMsg &AcoZoomMsg() const { return acoZoomMsg_; }
  const std::string &NodeName() const { return nodeName_; }
  const std::vector<int32_t> &Ranges() const { return ranges_; } // decimetres
  // The range list in decimetres, as the settings give it (never empty: a
  // list of none is 1 m).
  void SetRangeList(std::vector<int32_t> dm);
  const TResolutionTables &Tables() const { return tables_; }
  // Takes the edited tables; they act from the next range calculation.
  void SetTables(const TResolutionTables &tables) { tables_ = tables; }
  // The window's automatic resolution sets the coarsest bins-per-metre
  // entry by range.
  void SetBinsPerMetre(int resolution, uint16_t value);
  const std::array<std::string, 2> &FrequencyStrings() const { return frequencyStr_; }

  // The multibeam head: ping complete (the last reply ended a ping), the
  // sonar's identifier and link counts from the ping sub-header, the
  // logging inter-ping index, the remembered limits.
  bool TalmiraPingComplete() const { return talmiraPingComplete_; }
  bool TalmiraDataSeen() const { return talmiraDataSeen_; }
  uint16_t TalmiraSonarId() const { return talmiraSonarId_; }
  uint32_t TalmiraPackets() const { return talmiraPackets_; }
  uint16_t TalmiraDropped() const { return talmiraDropped_; }
  uint16_t TalmiraResent() const { return talmiraResent_; }
  uint8_t LogPingPeriod() const { return logPingPeriod_; }
  uint32_t ZoomStatusCount() const { return zoomStatusCount_; }
  bool Is512Beam() const { return is512Beam_; }
  uint16_t TalmiraLeftLimit() const { return talmiraLeftLimit_; }
  uint16_t TalmiraRightLimit() const { return talmiraRightLimit_; }
  bool SettingsLoaded() const { return settingsLoaded_; }
  // Bins and sample interval as the range last gave them.
  int32_t CalcAdInterval() const { return calcAdInterval_; }
  int32_t CalcBins() const { return calcBins_; }

  // The operator let go of the zoom box: a zoom held back goes at the next
  // flush.
  void ReleaseDeferredZoom();
  // The acoustic-zoom window closed: zoom off is sent at the next flush and
  // a zoom not yet sent is dropped.
  void CancelAcousticZoom();

  THeadClientEvent OnMotorErr;

protected:
  // Limits from the scan width and direction.
  void CalcLimits();
  // Closest range-list entry to the record's range word.
  void MatchRangeIdx();
  void MatchResolution();
  // The range word from the current list entry and units.
  void RebuildRangeWord();
  // Notifies every property's controls.
  virtual void NotifyAll();
  void BuildCommandMessages();
  bool Replaying() const;
  double Vos() const;
  // The speed of sound in force as the multibeam record carries it (word 0).
  uint16_t VosWord() const;
  // Sends a command message to the link side and the other nodes at the
  // address.
  void SendToHeadAndPeers(const TConMsg &msg);
  void ApplyPeerCommand(const TConMsg &msg);
  // Head-data bookkeeping by reply kind.
  void MultibeamReply(const TConMsg &msg);
  void MotorCheck(const TConMsg &msg);

  // Global-state reactions.
  void VosChanged();
  void InterPingChanged();
  void TalmiraSelectionChanged();

  TIntProp *RangeIdxP = nullptr;
  TIntProp *GainP = nullptr;
  TIntProp *Gain0P = nullptr;
  TIntProp *Gain1P = nullptr;
  TIntProp *ScanWidthP = nullptr;
  TIntProp *ScanDirP = nullptr;
  TIntProp *TiltAngleP = nullptr;
  TIntProp *SlopeP = nullptr;
  TIntProp *Slope0P = nullptr;
  TIntProp *Slope1P = nullptr;
  TIntProp *LockoutP = nullptr;
  TIntProp *FreqDevP = nullptr;
  TIntProp *ResolutionP = nullptr;
  TBooProp *FrequencyP = nullptr;
  THdControl2BitsProp *HeadControls2P = nullptr;

  int32_t ScanDirValue = 0;
  int32_t ScanWidthValue = 0;
  int32_t RangeIdxValue = 0;
  std::array<int32_t, 2> LockoutMm{};
  int32_t TiltAngleValue = 0;
  int RangeUnitsValue = 0;
  uint32_t RangeScaleValue = 0;
  std::array<int32_t, 2> GainPercent{};
  std::array<int32_t, 2> FreqDevKhz{};
  int ScanModeValue = 0;
  int32_t ResolutionValue = 0;
  float RotationValue = 0;
  bool AlignToStepsValue = false;
  bool LoadingSettings = false;

  // The parameter records, for the descendants' bit rules and bins.
  TSonarParamRec &ParamsRec() { return params_; }
  TTalmiraParamRec &TalmiraParamsRec() { return talmiraParams_; }
  TPending &PendingFlags() { return pend_; }
  // Taken from the ping sub-header of a multibeam reply.
  void SetTalmiraLinkCounts(uint16_t sonarId, uint32_t packets, uint16_t dropped, uint16_t resent);
  void SetCalculated(int32_t adInterval, int32_t bins) {
    calcAdInterval_ = adInterval;
    calcBins_ = bins;
  }

private:
  QPointer<TConGlobals> globals_;

  TConMsg paramsMsg_;
  TConMsg gainMsg_;
  TConMsg acoZoomMsg_;
  TConMsg subCmdMsg_;
  TConMsg talmiraMsg_;
  TPending pend_;
  uint8_t paramsHold_ = 0;

  std::string nodeName_;
  std::vector<int32_t> ranges_{10};
  TResolutionTables tables_;
  std::array<std::string, 2> frequencyStr_;

  bool talmiraPingComplete_ = true;
  uint16_t talmiraSonarId_ = 0;
  uint32_t talmiraPackets_ = 0;
  uint16_t talmiraDropped_ = 0;
  uint16_t talmiraResent_ = 0;
  uint8_t logPingPeriod_ = 0;
  bool talmiraDataSeen_ = false;
  uint32_t zoomStatusCount_ = 0;
  bool is512Beam_ = false;
  uint16_t talmiraLeftLimit_ = 2142;
  uint16_t talmiraRightLimit_ = 4262;
  bool settingsLoaded_ = false;

  TSonarParamRec params_;
  TTalmiraParamRec talmiraParams_;
  int32_t calcAdInterval_ = 0;
  int32_t calcBins_ = 0;
};
