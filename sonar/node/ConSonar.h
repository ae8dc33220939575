#pragma once
// The node of an imaging sonar head, scanning or multibeam: what the sonar
// window places and binds its controls to. It completes TConBasicSonar with
// the per-channel AD and gain properties, the head-control word, bins and
// sample interval from the range, decoding of its own replies (the decoder
// state describes the line being delivered while OnData runs), the
// head-mounted compass that reports through the aux port, and the popups
// that edit the node.

#include "core/widgets/Popup.h"
#include "logging/AuxProcessor.h"
#include "logging/CompassProcessor.h"
#include "logging/SonarProcessor.h"
#include "sonar/node/ConBasicSonar.h"
#include "sonar/node/SonarPopups.h"

#include <QPointer>
#include <QWidget>
#include <array>

class TRegistryCtrl;

class TConSonar : public TConBasicSonar {
  Q_OBJECT
  Q_PROPERTY(THdControlBitsProp *HeadControls READ HeadControlsProp)
  Q_PROPERTY(TIntProp *AdLow READ AdLowProp)
  Q_PROPERTY(TIntProp *AdLow0 READ AdLow0Prop)
  Q_PROPERTY(TIntProp *AdLow1 READ AdLow1Prop)
  Q_PROPERTY(TIntProp *AdSpan READ AdSpanProp)
  Q_PROPERTY(TIntProp *AdSpan0 READ AdSpan0Prop)
  Q_PROPERTY(TIntProp *AdSpan1 READ AdSpan1Prop)
  Q_PROPERTY(TIntProp *DynRange READ DynRangeProp)
  Q_PROPERTY(TIntProp *DynRange0 READ DynRange0Prop)
  Q_PROPERTY(TIntProp *DynRange1 READ DynRange1Prop)
  Q_PROPERTY(TIntProp *Sensitivity READ SensitivityProp)
  Q_PROPERTY(TIntProp *Sensitivity0 READ Sensitivity0Prop)
  Q_PROPERTY(TIntProp *Sensitivity1 READ Sensitivity1Prop)
  Q_PROPERTY(TIntProp *Bins READ BinsProp)

public:
  explicit TConSonar(QObject *owner = nullptr);
  ~TConSonar() override;

  // --- Overrides ---
  void ConNodeListChanged(TNodes nd) override;
  // Installs the default record for a head type that is neither scanning
  // nor multibeam.
  bool CheckParamsValid() override;
  void BBUser(const TConMsg &msg, ByteSpan body) override;
  void Aux(const TConMsg &msg, ByteSpan body) override;
  // Decodes the reply; one the decoder refuses is neither logged nor shown.
  void HeadData(TConMsg &msg) override;
  void SetParamsHold(bool hold) override;
  void RecalcRangeParams() override;
  void ApplyHeadControls(uint16_t word) override;
  void ApplyHeadControls2(uint8_t value) override;
  void BinsChanged() override;
  void SetContinuous(bool on) override;
  void SetPingPong(bool on) override;
  void SetChannel(bool channel2) override;
  bool GetChannel() override;
  bool GetFrequency() override;
  void SetFrequency(bool channel2) override;
  void ApplyGainBlock(const TSonarGainRec &gain) override;
  // The base's properties, then each channel's contrast ones.
  void NotifyAll() override;
  // Knob kinds 1 dynamic range and 3 direction, then the base kinds.
  void AdjustParam(int kind, int delta) override;
  void RefreshPopups() override;

  // --- New virtual operations: popup settings in the window's section ---
  virtual void LoadFormSettings(TRegistryCtrl *reg, const std::string &section);
  virtual void SaveFormSettings(TRegistryCtrl *reg, const std::string &section);
  virtual void RestoreForms(TRegistryCtrl *reg, const std::string &section);

  // --- Operations ---
  void SetHeadControls(uint16_t word);
  void SetAdLowSpan(int32_t low, int32_t span, int ch);
  void SetBins(int32_t bins);
  void SetPlotBins(int32_t bins);
  void SetScreenLock(bool on);
  void SetCompassCalFile(const std::string &name) { CompassCalFile = name; }
  void SetTalmiraFlip(bool on);
  void SetTalmiraInvert(bool on);
  // The ship's and the vehicle's compass records for the "Sonar Compass"
  // popup, when it shows that source.
  void ShowShipCompass(const TCompassRec &rec);
  void ShowSubCompass(const TCompassRec &rec);
  // The setup popups read the node again.
  void RefreshSetupForms();
  // Heads that change frequency by rewriting their configuration (its head
  // type 2 or 3): profile k goes into the configuration's working channel
  // and the configuration is sent at the next flush.
  void ApplyFrequencyProfile(int k);

  // Popups: Show(true) opens one when it is not open and the node has an
  // owner control; Show(false) closes it.
  void ShowPopup(TSonarPopupKind kind, bool show);
  bool IsPopupVisible(TSonarPopupKind kind) const;
  void TogglePopup(TSonarPopupKind kind) { ShowPopup(kind, !IsPopupVisible(kind)); }
  TfrmPopup *Popup(TSonarPopupKind kind) const { return forms_[size_t(kind)]; }
  void ShowSetupForm(bool show) { ShowPopup(TSonarPopupKind::Setup, show); }
  void ShowTalmiraSetupForm(bool show) { ShowPopup(TSonarPopupKind::TalmiraSetup, show); }
  void ShowSBPSetupForm(bool show) { ShowPopup(TSonarPopupKind::SBPSetup, show); }
  void ShowConfigForm(bool show) { ShowPopup(TSonarPopupKind::Config, show); }
  void ShowFrequencyForm(bool show) { ShowPopup(TSonarPopupKind::Frequency, show); }
  void ShowCompassForm(bool show) { ShowPopup(TSonarPopupKind::Compass, show); }
  bool IsSetupFormVisible() const { return IsPopupVisible(TSonarPopupKind::Setup); }
  bool IsTalmiraSetupFormVisible() const { return IsPopupVisible(TSonarPopupKind::TalmiraSetup); }
  bool IsSBPSetupFormVisible() const { return IsPopupVisible(TSonarPopupKind::SBPSetup); }
  bool IsConfigFormVisible() const { return IsPopupVisible(TSonarPopupKind::Config); }
  bool IsFrequencyFormVisible() const { return IsPopupVisible(TSonarPopupKind::Frequency); }
  bool IsCompassFormVisible() const { return IsPopupVisible(TSonarPopupKind::Compass); }
  void ToggleSetupForm() { TogglePopup(TSonarPopupKind::Setup); }
  void ToggleTalmiraSetupForm() { TogglePopup(TSonarPopupKind::TalmiraSetup); }
  void ToggleSBPSetupForm() { TogglePopup(TSonarPopupKind::SBPSetup); }
  void ToggleConfigForm() { TogglePopup(TSonarPopupKind::Config); }
  void ToggleFrequencyForm() { TogglePopup(TSonarPopupKind::Frequency); }
  void ToggleCompassForm() { TogglePopup(TSonarPopupKind::Compass); }

  // --- Values ---
  uint8_t AdLow(int ch) const { return Params().AdLow(ch); }
  uint8_t AdSpan(int ch) const { return Params().AdSpan(ch); }
  // The AD low the head fixes for a channel (analogue boards), or -1.
  int FixedAdLow(int ch) const;
  THdControlBitsProp *HeadControlsProp() const { return HeadControlsP; }
  TIntProp *AdLowProp() const { return AdLowP[2]; }
  TIntProp *AdLow0Prop() const { return AdLowP[0]; }
  TIntProp *AdLow1Prop() const { return AdLowP[1]; }
  TIntProp *AdSpanProp() const { return AdSpanP[2]; }
  TIntProp *AdSpan0Prop() const { return AdSpanP[0]; }
  TIntProp *AdSpan1Prop() const { return AdSpanP[1]; }
  TIntProp *DynRangeProp() const { return DynRangeP[2]; }
  TIntProp *DynRange0Prop() const { return DynRangeP[0]; }
  TIntProp *DynRange1Prop() const { return DynRangeP[1]; }
  TIntProp *SensitivityProp() const { return SensitivityP[2]; }
  TIntProp *Sensitivity0Prop() const { return SensitivityP[0]; }
  TIntProp *Sensitivity1Prop() const { return SensitivityP[1]; }
  TIntProp *BinsProp() const { return BinsP; }

  // --- State ---
  TSonarProcessor Decoder;
  TAuxProcessor AuxProc;
  TCompassProcessor Compass;
  int32_t PlotBins = 100;
  bool ScreenLock = false;
  bool RemoteGhost = false;
  std::string CompassCalFile;
  bool LastAuxWasCompass = false;
  bool LastAuxWasAttitudePacket = false;
  // The head's configuration payload: 248 bytes and the word after it.
  std::array<uint8_t, 250> Payload{};
  // The two frequency profiles of such a head (receive start, receive end,
  // transmit start, transmit end; Hz), kept from the first configuration it
  // reports: each channel's block holds one. Later reports hold what the
  // toggle wrote, so they are not taken again.
  std::array<std::array<uint32_t, 4>, 2> FreqProfiles{};
  bool FreqProfilesKept = false;
  // Multibeam status values the sonar window stores from each status report.
  uint16_t TalmiraStatusFlags = 0;
  std::array<uint16_t, 4> TalmiraLinkFigures{};
  uint16_t TalmiraFirmwareVersion = 0;
  // Source of the "Sonar Compass" popup: 0 head compass, 1 ship, 2 vehicle.
  int CompassSource = 0;
  bool HasAuxDQ = false;
  bool TalmiraFlipped = false;
  bool TalmiraInverted = false;
  bool Steering = false;

  // The window's control the popups open in, and the popup maker.
  QPointer<QWidget> OwnerControl;
  TSonarPopupFactory PopupFactory;
  // Where each popup was last left and whether the window offers it.
  std::array<QPoint, kSonarPopupKinds> PopupPos{};
  std::array<bool, kSonarPopupKinds> PopupEnable{};

  // Raised after each configuration from the head, once the node has taken
  // it in whole (OnBBUser comes before: with the record, not the node's
  // reading of it, such as its multibeam head type and sonar).
  THeadClientEvent OnConfigTaken;

protected:
  // Each popup's settings value stem ("SonarSetupForm", ...); empty for the
  // kinds this node does not save.
  virtual std::string PopupSettingName(TSonarPopupKind kind) const;
  // Value names of this node in the window's section.
  std::string FormValueName(TSonarPopupKind kind, const char *suffix) const;
  TSonarPopupView *View(TSonarPopupKind kind) const;
  void NotifyChannelProps(int ch, bool low, bool span);
  // Both channels' and the selected channel's sensitivity, dynamic range and
  // their A/D values.
  void NotifyContrastProps();
  void InstallDefaultRecord(uint16_t controls, uint8_t headType, uint16_t lockoutTime);

  THdControlBitsProp *HeadControlsP = nullptr;
  // Index 0 and 1: the channels; 2: the selected channel.
  std::array<TIntProp *, 3> AdLowP{};
  std::array<TIntProp *, 3> AdSpanP{};
  std::array<TIntProp *, 3> DynRangeP{};
  std::array<TIntProp *, 3> SensitivityP{};
  TIntProp *BinsP = nullptr;

private:
  std::array<QPointer<TfrmPopup>, kSonarPopupKinds> forms_;
  // The last reply the decoder was left on: the popups read it after the
  // message handed in is gone (a status report refreshes them between
  // replies).
  TConMsg lastReply_;
};
