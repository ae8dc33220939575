#pragma once
// The node of a mechanically scanned profiling sonar head (head type 5) and
// the slave head it drives.
//
// TConProfiler is a sonar head node with the profiler's control words, the
// per-channel AGC and ADC-threshold values, roll correction, the head's own
// attitude sensor and a master/slave pair: every profiler node owns one
// TConSlaveProfiler, a second head node at its own address that is handed a
// copy of the master's parameters (mirrored when the Mirror bit is set).
// Every decoded line of either head reaches the owner through OnPrfData.
//
// The five popups the node owns (Setup, Config, Agc, Roll Correction,
// Attitude) are made by the owner's maker (OnMakePopup); the node keeps
// their positions, menu-enable flags, captions and whether they are open.
//
// Main thread only.

#include "heads/node/HdControlBitsProp.h"
#include "logging/SonarProcessor.h"
#include "sonar/node/ConBasicSonar.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>

class TAuxProcessor;
class TBooProp;
class TCompassProcessor;
class TConProfiler;
class TIntProp;

// The node's popups, in the order of their settings.
enum class TPrfNodePopup : uint8_t { Setup, Config, Agc, RollCorrect, Attitude };
constexpr int kPrfNodePopups = 5;

// What the Attitude popup takes from the node while it is shown (the popup
// implements it).
class TPrfAttitudeView {
public:
  virtual ~TPrfAttitudeView() = default;
  // The head's stored configuration record; true once the view has taken
  // one that carries the attitude sensor's calibration.
  virtual bool TakeBBUser(ByteSpan record) = 0;
  virtual void TakeAux(const std::string &text, bool inverted, TDateTime time) = 0;
};

// What the node tells its Setup and Agc popups (they implement it).
class TPrfNodeView {
public:
  virtual ~TPrfNodeView() = default;
  // The node's master state (or its node list) changed.
  virtual void MasterChanged() = 0;
};

class TConSlaveProfiler : public TConHead {
  Q_OBJECT

public:
  explicit TConSlaveProfiler(TConProfiler *master);
  ~TConSlaveProfiler() override;

  void SetActive(bool value) override;
  void Tick() override;
  void Alive(const TConMsg &msg, ByteSpan body) override;
  void SendData() override;
  void HeadData(TConMsg &msg) override;
  void DoParams() override;
  void DoGain() override;
  void FlushPending() override;

  // The master's 67-byte block: copied, adapted for this head, handed over.
  void SetParams(ByteSpan block);
  // The master's 16-byte gain block, handed over.
  void SetGainBlock(ByteSpan gain);
  // Reads "Name" and "Enabled" of its key back (the node keeps them).
  void SaveSettings();

  // Mirrors and re-tunes the copy for this head (public for the tests).
  void AdaptParams();

  TConProfiler *Master() const { return master_; }
  const TConMsg &ParamsMessage() const { return paramsMsg_; }
  const TConMsg &GainMessage() const { return gainMsg_; }
  MutableByteSpan Block() { return paramsMsg_.MutableBytes().subspan(sonarcmd::BodyOffset, TSonarParamRec::kSize); }
  bool ParamsPendingFlag() const { return paramsPending_; }
  bool GainPendingFlag() const { return gainPending_; }
  TProfileProcessor &Decoder() { return decoder_; }
  const std::string &Name() const { return name_; }

private:
  TConProfiler *master_;
  TProfileProcessor decoder_;
  TConMsg paramsMsg_;
  TConMsg gainMsg_;
  std::array<uint8_t, TSonarGainRec::kSize> gainKept_{};
  std::string name_;
  TConMsg lastLine_;
  bool paramsPending_ = false;
  bool gainPending_ = false;
};

class TConProfiler : public TConBasicSonar {
  Q_OBJECT
  Q_PROPERTY(TPrfHdControlBitsProp *PrfHeadControls READ PrfHeadControlsProp)
  Q_PROPERTY(TPrfControl2BitsProp *PrfControls2 READ PrfControls2Prop)
  Q_PROPERTY(TIntProp *SlaveScanDir READ SlaveScanDirProp)
  Q_PROPERTY(TBooProp *MasterEnable READ MasterEnableProp)
  Q_PROPERTY(TBooProp *SlaveEnable READ SlaveEnableProp)
  Q_PROPERTY(TIntProp *ADCThreshold READ ADCThresholdProp)
  Q_PROPERTY(TIntProp *AgcSetpoint READ AgcSetpointProp)
  Q_PROPERTY(TIntProp *AgcFilterGain READ AgcFilterGainProp)
  Q_PROPERTY(TIntProp *ADCThreshold0 READ ADCThreshold0Prop)
  Q_PROPERTY(TIntProp *ADCThreshold1 READ ADCThreshold1Prop)
  Q_PROPERTY(TIntProp *AgcSetpoint0 READ AgcSetpoint0Prop)
  Q_PROPERTY(TIntProp *AgcSetpoint1 READ AgcSetpoint1Prop)
  Q_PROPERTY(TIntProp *AgcFilterGain0 READ AgcFilterGain0Prop)
  Q_PROPERTY(TIntProp *AgcFilterGain1 READ AgcFilterGain1Prop)
  Q_PROPERTY(bool RollCorrect READ RollCorrect WRITE SetRollCorrect)

public:
  // Head-control bits (parameter bytes 0-1) and second control word (41-42).
  static constexpr uint16_t p_AGC = 1u << 0, p_alt = 1u << 1, p_right = 1u << 2, p_invert = 1u << 3, p_chan2 = 1u << 7,
                            p_first = 1u << 8, p_hasmot = 1u << 9, p_PingSync = 1u << 10, p_ScanSync = 1u << 11,
                            p_Master = 1u << 13, p_Mirror = 1u << 14;
  static constexpr uint16_t PRF_MaxReturn = 1u << 0, PRF_WaitMotorStop = 1u << 1, PRF_PingTimes = 1u << 2;
  // Profiler offsets of the parameter block beyond the sonar record's names.
  static constexpr size_t kRangeTime = 37, kControls2 = 41, kLockout = 43;

  explicit TConProfiler(QObject *owner = nullptr);
  ~TConProfiler() override;

  // The default block a head without a profiler record starts from.
  static TSonarParamRec DefaultBlock();

  // --- Overrides of the sonar node ---
  void SetActive(bool value) override;
  void Tick() override;
  void Alive(const TConMsg &msg, ByteSpan body) override;
  void ConNodeListChanged(TNodes nd) override;
  bool CheckParamsValid() override;
  void BBUser(const TConMsg &msg, ByteSpan body) override;
  void Aux(const TConMsg &msg, ByteSpan body) override;
  void HeadData(TConMsg &msg) override;
  void DoParams() override;
  void DoGain() override;
  void SendData() override;
  bool LoadSettings() override;
  void SaveSettings() override;
  void SetScanDir(int32_t degrees) override;
  void RecalcRangeParams() override;
  void AdjustParam(int kind, int delta) override;
  void ApplyHeadControls(uint16_t word) override { WriteHeadControls(word); }
  void ApplyHeadControls2(uint8_t value) override { ParamsRec().SetHeadControls2(value); }
  void BinsChanged() override {}
  void SetContinuous(bool) override {}
  void SetPingPong(bool) override {}
  void SetChannel(bool channel2) override { SelectChannel2(channel2); }
  bool GetChannel() override { return IsChannel2(); }
  bool GetFrequency() override { return IsChannel2(); }
  void SetFrequency(bool channel2) override;
  void ApplyGainBlock(const TSonarGainRec &gain) override;

  // --- Control words ---
  uint16_t HeadControlWord() const { return Params().HeadControls(); }
  uint16_t Control2Word() const { return GetLE<uint16_t>(Params().Bytes, kControls2); }
  void ChangeHeadControls(uint16_t setMask, uint16_t clearMask);
  void WriteHeadControls(uint16_t word);
  void SetHeadControlBit(int bit, bool on);
  void SetHeadControls(uint16_t word) { PrfHeadControlsP->SetWord(word); }
  void SetControl2Bit(int bit, bool on);
  void SetControl2Word(uint16_t word);
  int GetSyncMode() const;
  void SetSyncMode(int mode);
  int GetScanMode() const;
  void SetScanMode(int mode);
  int GetDetectMode() const;
  void SetDetectMode(int mode);
  bool IsChannel2() const { return (HeadControlWord() & p_chan2) != 0; }
  void SelectChannel2(bool on);
  static const char *SyncModeName(int mode);
  static const char *ScanModeName(int mode);
  static const char *DetectModeName(int mode);

  // --- Values ---
  bool MasterEnable() const { return masterEnable_; }
  bool SlaveEnable() const { return slaveEnable_; }
  void SetMasterEnable(bool on);
  void SetSlaveEnable(bool on);
  int32_t SlaveScanDir() const;
  int32_t Balance() const { return balance_; }
  void SetBalance(int32_t v) { balance_ = std::clamp(v, -100, 100); }
  bool RollCorrect() const { return rollCorrect_; }
  void SetRollCorrect(bool on);
  double MinLockout() const { return minLockoutM_; }
  int32_t AgcSetpoint(int ch) const { return agcSetpointPct_[size_t(ch ? 1 : 0)]; }
  void SetAgcSetpoint(int ch, int32_t percent);
  void SetADCThreshold(int ch, int32_t value);
  void SetAgcFilterGain(int ch, int32_t value);
  bool LastAuxWasKVT() const { return lastAuxKVT_; }

  // --- Parts ---
  TConSlaveProfiler *Slave() const { return slave_; }
  TProfileProcessor &Decoder() { return decoder_; }
  // The line decoder of the master (0) or slave (1).
  TProfileProcessor &LineDecoder(int side);
  TAuxProcessor &AuxDecoder() { return *aux_; }
  TCompassProcessor *CompassDecoder() const { return compass_.get(); }
  const std::array<uint8_t, kBBUserRecLen> &KeptBBUser() const { return keptBBUser_; }
  // Whether a user configuration (the record after its message header)
  // carries the attitude sensor's calibration, and loading it into a
  // compass decoder's attitude sensor (made when missing).
  static bool HasAttitudeCalibration(ByteSpan cfg);
  static void LoadAttitudeCalibration(TCompassProcessor &compass, ByteSpan cfg);

  // --- Popups ---
  using TPopupMaker = std::function<QWidget *(TConProfiler *node, TPrfNodePopup kind, QWidget *owner)>;
  TPopupMaker OnMakePopup;
  // The control the popups appear over (the window's plotter).
  QWidget *DisplayControl = nullptr;
  bool IsPopupVisible(TPrfNodePopup kind) const;
  void ShowPopup(TPrfNodePopup kind, bool show);
  void TogglePopup(TPrfNodePopup kind) { ShowPopup(kind, !IsPopupVisible(kind)); }
  void PlacePopup(TPrfNodePopup kind, QPoint pos);
  QPoint PopupPos(TPrfNodePopup kind) const { return popups_[size_t(kind)].Pos; }
  QWidget *Popup(TPrfNodePopup kind) const { return popups_[size_t(kind)].Form; }
  // Where the popup opens; a popup made there keeps it up to date.
  QPoint *PopupPosRef(TPrfNodePopup kind) { return &popups_[size_t(kind)].Pos; }
  bool PopupEnabled(TPrfNodePopup kind) const { return popups_[size_t(kind)].Enable; }
  void SetPopupEnabled(TPrfNodePopup kind, bool on) { popups_[size_t(kind)].Enable = on; }
  void SetPopupCaption(TPrfNodePopup kind, const std::string &caption) { popups_[size_t(kind)].Caption = caption; }
  const std::string &PopupCaption(TPrfNodePopup kind) const { return popups_[size_t(kind)].Caption; }
  static const char *PopupTitle(TPrfNodePopup kind);
  // In the window's key: positions and enables, then the visible ones.
  void LoadPopupSettings(TRegistryCtrl *reg, const std::string &section);
  void ShowSavedPopups(TRegistryCtrl *reg, const std::string &section);
  void SavePopupSettings(TRegistryCtrl *reg, const std::string &section);
  // The slave's key from the window key's head names.
  void SlaveKeyName(TRegistryCtrl *reg, const std::string &section);

  // --- Events ---
  THeadClientEvent OnHeadEnable;
  THeadClientEvent OnSyncErr;
  THeadClientEvent OnPingSyncErr;
  THeadDataEvent OnPrfData;

  TPrfHdControlBitsProp *PrfHeadControlsProp() const { return PrfHeadControlsP; }
  TPrfControl2BitsProp *PrfControls2Prop() const { return PrfControls2P; }
  TIntProp *SlaveScanDirProp() const { return SlaveScanDirP; }
  TBooProp *MasterEnableProp() const { return MasterEnableP; }
  TBooProp *SlaveEnableProp() const { return SlaveEnableP; }
  TIntProp *ADCThresholdProp() const { return AdcThrP[2]; }
  TIntProp *AgcSetpointProp() const { return AgcSetP[2]; }
  TIntProp *AgcFilterGainProp() const { return AgcFiltP[2]; }
  TIntProp *ADCThreshold0Prop() const { return AdcThrP[0]; }
  TIntProp *ADCThreshold1Prop() const { return AdcThrP[1]; }
  TIntProp *AgcSetpoint0Prop() const { return AgcSetP[0]; }
  TIntProp *AgcSetpoint1Prop() const { return AgcSetP[1]; }
  TIntProp *AgcFilterGain0Prop() const { return AgcFiltP[0]; }
  TIntProp *AgcFilterGain1Prop() const { return AgcFiltP[1]; }

  // Steps 2 to 4 of a line of this node or its slave: kept copy, decoded,
  // sync errors; false when the decoder finds the line invalid.
  bool DecodeOwnLine(TConHead *sender, TConMsg &kept, TProfileProcessor &decoder, const TConMsg &msg);

private:
  friend class TConSlaveProfiler;
  void ShareWithSlave();
  void HeadEnableChanged(TNodes nd);
  void RefreshOpenPopups();

  TPrfHdControlBitsProp *PrfHeadControlsP = nullptr;
  TPrfControl2BitsProp *PrfControls2P = nullptr;
  TIntProp *SlaveScanDirP = nullptr;
  TBooProp *MasterEnableP = nullptr;
  TBooProp *SlaveEnableP = nullptr;
  // Index 0 and 1 the fixed channels, 2 the selected one.
  std::array<TIntProp *, 3> AdcThrP{}, AgcSetP{}, AgcFiltP{};

  TConSlaveProfiler *slave_ = nullptr;
  TProfileProcessor decoder_;
  std::unique_ptr<TAuxProcessor> aux_;
  std::unique_ptr<TCompassProcessor> compass_;
  TConMsg lastLine_;
  std::array<uint8_t, kBBUserRecLen> keptBBUser_{};
  std::array<int32_t, 2> agcSetpointPct_{100, 100};
  int32_t balance_ = 0;
  double minLockoutM_ = 0.1;
  bool masterEnable_ = true;
  bool slaveEnable_ = true;
  bool rollCorrect_ = false;
  bool lastAuxKVT_ = false;
  bool attitudeViewFed_ = false;
  struct PopupState {
    QPointer<QWidget> Form;
    QPoint Pos;
    bool Enable = true;
    std::string Caption;
  };
  std::array<PopupState, kPrfNodePopups> popups_;
};
