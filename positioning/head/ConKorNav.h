#pragma once
// TConKorNav: the node of the USBL positioning head. It owns the head's
// parameter block and virtual parameters and hands them to the head;
// interrogates the selected units one at a time on a ping timer; joins the
// raw hydrophone block of every reply, which the hub's fast link delivers in
// parts; runs the USBL processor and the fix calculation on it; and sends the
// result to its own address as a navigation data message (type 52) and a
// display message (type 88), so that a fix is logged, replayed and delivered
// like any head reply. It also carries the head's acoustic modem (a short
// text out, the reply's samples in, the modem units' reports) and a per-unit
// alarm word behind the diver-distress list.
//
// Everything runs on the main thread. When transponder/sonar
// synchronisation is on, a ping first waits for the sonars' current pings to
// end (the "SyncWaitTimer"), then goes out; nothing blocks.

#include "positioning/head/KorNavMessages.h"
#include "positioning/processing/KORNAVCalcProcessor.h"
#include "positioning/processing/ModemRxProcessor.h"
#include "positioning/processing/USBLProcessor.h"

#include "core/base/NotifyList.h"
#include "core/binding/Prop.h"
#include "core/globals/ConGlobals.h"
#include "heads/node/ConHead.h"

#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TConGlobals;
class TExchangeLogger;
class TConKorNav;

enum TKorNavModes : uint8_t { nm_SBL, nm_LBL, nmLBLCal, nmUSBL };
enum TMN_TransponderVersions : uint8_t { tv_Nil, tv_V1, tvV2 };
enum TBeaconStringType : uint8_t { btAuto, btGGA, btGLL, btRMC, btPSIMSSB, btHPR300P, btTP2EC };

// Events (the sending node first).
using TRawHSDataEvent = std::function<void(TConKorNav *Sender, const TKorNavRawDataRec &Hdr, ByteSpan Data)>;
using TNavParamsEvent = std::function<void(TConKorNav *Sender, TNodes nd, const TKorNavParams &Params)>;
using TNavVParamsEvent = std::function<void(TConKorNav *Sender, TNodes nd, const TVirtualParams &VParams)>;
using TNavDisplayDataEvent = std::function<void(TConKorNav *Sender, TNodes nd, const TKorNavDisplayData &Data)>;
using TNavPingEvent = std::function<void(TConKorNav *Sender, uint16_t ID)>;
using TNavModeEvent = std::function<void(TConKorNav *Sender, TKorNavModes Mode)>;
using TKorNavNotifyEvent = std::function<void(TConKorNav *Sender)>;
using TMZephModemDataEvent = std::function<void(TConKorNav *Sender, uint16_t Src, const TMMDataRec &Data)>;
using TMZephModemRangeEvent = std::function<void(TConKorNav *Sender, uint16_t Src, const TMMRangeRec &Range)>;
using TMZephModemBatStatusEvent = std::function<void(TConKorNav *Sender, uint16_t Src, TMMBatStatusRec BatStatus)>;
using TMZephModemEvent = std::function<void(TConKorNav *Sender, uint16_t Src)>;
using TNavTrackPointEdit = std::function<void(TConKorNav *Sender, int Idx)>;

class TConKorNav : public TConHead {
  Q_OBJECT
  Q_PROPERTY(TIntProp *RangeIdx READ RangeIdxProp)
  Q_PROPERTY(TIntProp *RateIdx READ RateIdxProp)

public:
  static constexpr TNodes kDefaultNode = 90;
  static constexpr int kDefaultPingInterval = 500;
  static constexpr int kEmptyRange = 20;    // decimetres: a range entry that is not a number
  static constexpr int kEmptyRate = 500;    // ms
  static constexpr double kMaxSpread = 3.5; // m: a fix with a wider spread is not usable
  // Raw blocks larger than this are refused (setting "MaxBlockSize").
  static constexpr size_t kDefaultMaxBlock = 8u << 20;
  // Part numbers 0..127: bit 7 of the sequence byte marks the last part.
  static constexpr int kMaxParts = 128;

  explicit TConKorNav(QObject *owner = nullptr);
  ~TConKorNav() override;

  // --- Node and head overrides ---
  void SetActive(bool value) override;
  void ConNodeListChanged(TNodes nd) override;
  void Write(const TConMsg &msg) override;
  void BBUser(const TConMsg &msg, ByteSpan body) override;
  void HeadData(TConMsg &msg) override;
  void FlushPending() override;
  void DoParams() override;
  void DoVParams() override;

  bool LoadSettings();
  void SaveSettings();

  // --- Parameters and tables ---
  const TKorNavParams &Params() const { return params_; }
  void ApplyParams(const TKorNavParams &params);
  uint8_t BeaconsSelected() const { return beaconsSelected_; }
  void SetBeaconsSelected(uint8_t value) { beaconsSelected_ = value; }
  bool GetTransmitEnabled() const { return params_.TransmitEnabled(); }
  void SetTransmitEnabled(bool value) { params_.Bytes[kornavparams::TransmitEnabled] = value ? 1 : 0; }
  double GetSoundVelocity() const { return params_.SoundVelocity(); }
  void SetSoundVelocity(double value);
  // Decimetres.
  void SetRange(double value);
  void SetModemData(uint32_t value);
  void SetHubThreshold(double value);
  bool kHz4BandWidth() const { return khz4BandWidth_; }
  void SetkHz4BandWidth(bool value);
  void SetSampleRate(uint32_t value);
  int32_t SampleRate() const { return sampleRate_; }
  int32_t RangeAt(int index) const;
  int32_t GetRangeIndex() const { return vparams_.RangeIdx; }
  int32_t GetRange() const { return vparams_.Range; }
  void SetRangeIndex(int index);
  int FindRateIndex(int32_t rate) const;
  int32_t GetRateIndex() const { return vparams_.RateIdx; }
  int32_t GetRate() const { return vparams_.Rate; }
  void SetRateIndex(int index);
  const std::vector<int32_t> &RangeTable() const { return ranges_; }
  const std::vector<int32_t> &RateTable() const { return rates_; }
  const TVirtualParams &VParams() const { return vparams_; }
  int GetPingInterval() const;
  void SetPingInterval(int ms);
  bool GetPingTimerEnabled() const;
  void SetPingTimerEnabled(bool value);
  TKorNavModes NavMode() const { return navMode_; }
  void SetNavMode(TKorNavModes mode);
  bool ImperialUnits() const { return imperialUnits_; }
  void SetImperialUnits(bool value);
  TBeaconStringType BeaconStringType() const { return beaconStringType_; }
  void SetBeaconStringType(TBeaconStringType value);
  void NotifyTrackPointEdit(int index);
  // The listening window (ms) of a range in decimetres.
  int32_t ComputeListenWindow(double range) const;
  void SetTwoWay(bool value);

  // --- Processing and units ---
  void SetResponderActive(bool value);
  bool ResponderActive() const { return responderActive_; }
  // 88-byte attitude record: heading, roll, pitch (degrees) first.
  void SetTransducerAlignment(const std::array<uint8_t, 88> &attitude);
  void SetCalcThreshold(double value) { usbl_->SetThresholdFactor(value); }
  double GetDetectThreshold() const { return usbl_->AbsThreshold; }
  double GetSignalLevel() const { return usbl_->BaseLevel; }
  int32_t GetSyncDetectPos() const;
  void BuildPingList();
  void SendNavCommand(uint8_t command, const TKor100PingRec &entry);
  void ProcessRawHSData();
  void ComputeFixFromRawData(uint16_t unitId, int32_t refIndex);
  // The record of a block that gives no fix (its reference index is not
  // positive, or its unit is not pinged): kind 0, naming the block's unit.
  void NoFixRecord(uint16_t unitId);
  void UpdateFixValid();
  void ProcessFix();
  void SendNavData();
  // The ping timer's work (and its synchronisation wait).
  void PingTimerTick();

  const TKor100PingArray &PingList() const { return pingList_; }
  int PingIndex() const { return pingIndex_; }
  int LastPinged() const { return lastPinged_; }
  bool SyncWaiting() const { return syncTimer_.isActive(); }

  // --- Modem ---
  bool GetModemMode() const { return modemMode_; }
  void SetModemMode(bool value);
  void SendModemMessage(const std::string &text);
  std::string GetModemRxText() const { return modemRxText_; }
  void SetModemRxText(const std::string &text) { modemRxText_ = text; }
  std::string ModemText() const { return modemText_; }
  void CopyModemRxHeader(std::array<uint8_t, 84> &out) const;
  void CopyModemRxSettings(std::array<uint8_t, 32> &out) const;

  // --- Owned processors and records ---
  TKORNAVCalcProcessor &KorNavCalcProc() { return *calc_; }
  TUSBLProcessor &USBLProc() { return *usbl_; }
  TModemRxProcessor &ModemRxProc() { return *modem_; }
  TNotifyList &DiverDistressNotifyList() { return distress_; }
  TIntProp *RangeIdxProp() const { return rangeIdxP_; }
  TIntProp *RateIdxProp() const { return rateIdxP_; }
  const TKorNavDataRec &Record() const { return record_; }
  const TKorNavDataRec &LastReceived() const { return lastReceived_; }
  const TUSBLResult &Result() const { return result_; }
  // A result as the processor gives it (a stored one brought back by the
  // USBL debug files; tests), before UpdateFixValid and ProcessFix.
  void SetResult(const TUSBLResult &result) { result_ = result; }
  const TConMsg &NavDataMsg() const { return navDataMsg_; }
  const TConMsg &DisplayMsg() const { return displayMsg_; }
  const TConMsg &ParamsMsg() const { return paramsMsg_; }
  const TKorNavRawDataRec &RawHeader() const { return rawHeader_; }
  // The program version the head reports (the first byte of its version).
  uint8_t ProgramVersion() const { return VersionRec[kMsgHdrLen]; }
  // While a log replays: the records passed on are the node's own, worked
  // out from the replayed raw data.
  bool FixFromRawData() const { return replayRawSeen_; }
  // The navigation record being passed on (OnData) came in worked out
  // elsewhere (the oscilloscope receiver's, a peer's), not made here from
  // raw data.
  bool RecordFromElsewhere() const { return foreignRecordIn_; }
  size_t RawBytes() const { return rawPos_; }
  uint32_t RawBlocksRefused() const { return rawRefused_; }

  // Public fields the navigation window sets and reads.
  TExchangeLogger *Logger = nullptr;
  bool LogRawParts = false;
  bool LSQFilterOn = false;
  bool ResponderFitted = false;
  bool DOAFilterOn = false;
  bool EightBitIds = false;
  bool FixUsable = false;
  bool AwaitingReply = false;
  int32_t MaxVerticalRange = 300;
  uint8_t RespConMode = 0;
  TMN_TransponderVersions MM_Version = tv_Nil;
  int32_t RefIndex = 0;
  int32_t PulseSamples = 0;
  // Grid triples of the last usable fix (zero otherwise).
  std::array<double, 3> TrackedUnitOffset{};
  std::array<double, 3> VehiclePosition{};
  std::array<std::array<uint8_t, 4>, 256> UnitStatus{};
  uint8_t WindowCoordSystem = 0;
  uint8_t WindowDisplayOption = 0;

  // --- Events ---
  TRawHSDataEvent OnRawHsData;
  TNavModeEvent OnNavMode;
  TNavPingEvent OnNavPingID;
  TNavParamsEvent OnNavParams;
  TNavVParamsEvent OnNavVParams;
  TKorNavNotifyEvent OnModemEvent;
  TKorNavNotifyEvent OnModemModeEvent;
  TMZephModemEvent OnZephModemEvent;
  TMZephModemDataEvent OnZephModemData;
  TMZephModemRangeEvent OnZephModemRange;
  TMZephModemBatStatusEvent OnZephModemBatStatus;
  TMZephModemEvent OnZephModemEnquiry;
  TMZephModemEvent OnZephModemDiverAlarm;
  TMZephModemEvent OnZephModemDiverAlarmCancel;
  TNavDisplayDataEvent OnNavDisplayData;
  TNavTrackPointEdit OnNavTrackPointEdit;
  TKorNavNotifyEvent OnNavJobChanged;

private:
  void ReceiveParams(const TConMsg &msg);
  void ReceiveVParams(const TConMsg &msg);
  void ReceiveDisplayData(const TConMsg &msg);
  void ReceiveModemUnitData(const TConMsg &msg);
  void ReceiveRawHSDataPart(const TConMsg &msg);
  void LoadRangeTable();
  void LoadRateTable();
  int32_t SelectedRange() const;
  int32_t SelectedRate() const;
  void RefreshProps();
  void ApplyBand();
  void SendToOwnAddress(const TConMsg &msg);
  void PingOut();
  void NavUnitsChanged();
  void BeaconMaskChanged();
  void AbortRawBlock();
  std::string RawParamsText() const;
  bool LoggerLogging() const;
  bool LoggerReplaying() const;

  // The global state whose lists the node joined.
  QPointer<TConGlobals> globals_;
  std::unique_ptr<TUSBLProcessor> usbl_;
  std::unique_ptr<TKORNAVCalcProcessor> calc_;
  std::unique_ptr<TModemRxProcessor> modem_;
  TNotifyList distress_;
  TIntProp *rangeIdxP_ = nullptr;
  TIntProp *rateIdxP_ = nullptr;

  TKorNavParams params_ = TKorNavParams::Default();
  uint8_t beaconsSelected_ = 0;
  TVirtualParams vparams_;
  TConMsg paramsMsg_;
  TConMsg vparamsMsg_;
  TConMsg navDataMsg_;
  TConMsg displayMsg_;
  bool paramsPending_ = false;
  std::vector<int32_t> ranges_;
  std::vector<int32_t> rates_;

  QTimer pingTimer_;
  QTimer syncTimer_;
  TKor100PingArray pingList_;
  int pingIndex_ = -1;
  int lastPinged_ = 0;

  // The raw block being joined.
  std::vector<uint8_t> raw_;
  size_t rawPos_ = 0;
  size_t rawLength_ = 0;
  bool rawOpen_ = false;
  int expectedPart_ = 0;
  TDateTime rawStamp_ = 0;
  size_t maxBlock_ = kDefaultMaxBlock;
  uint32_t rawRefused_ = 0;
  TKorNavRawDataRec rawHeader_;
  size_t rawSampleStart_ = 0;
  int32_t sampleRate_ = 100000;
  int32_t sampleCount_ = 0;

  TUSBLResult result_;
  TKorNavDataRec record_ = DefaultKorNavDataRec();
  TKorNavDataRec lastReceived_;
  std::array<uint8_t, 88> xdcrAttitude_{};
  // The transducer alignment as the ship's attitude was at a time.
  std::array<uint8_t, 88> TransducerAttitudeAt(TDateTime time) const;
  bool responderActive_ = false;
  bool modemMode_ = false;
  std::string modemText_;
  std::string modemRxText_;
  TKorNavModes navMode_ = nm_SBL;
  bool khz4BandWidth_ = false;
  bool imperialUnits_ = false;
  TBeaconStringType beaconStringType_ = btAuto;
  TDateTime pingTime_ = 0;
  // Replay: a raw block of this replay has been processed; and the one
  // navigation message it may pass on.
  bool replayRawSeen_ = false;
  bool replayOneShot_ = false;
  // The node's own record is on its way to itself; and the record that
  // HeadData has is not such a one.
  bool sendingOwnRecord_ = false;
  bool foreignRecordIn_ = false;
};
