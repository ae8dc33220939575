#pragma once
// TConZephAttSen: the head node of the attitude-sensor unit. It serves two
// kinds of unit:
// - a plain attitude unit, which takes its parameter block as a type-80
//   message and answers with type-81 attitude records;
// - the unit of head type 76, which carries an inertial measurement module
//   behind a serial bridge. The module's own frames (preamble 0xFA, big-endian
//   fields, a check byte) travel inside generic-data messages to and from the
//   node, which configures the module itself (GoToConfig ... GoToMeasurement,
//   one step at a time, each repeated until the module answers), keeps what
//   the module reports in the unit's user-configuration record (head type 42)
//   and passes the module's data frames to its compass processor.
//
// Module steps run on two 500 ms timers that exist only at node 76 (child
// objects "RetryTimer" and "MsgTimer"; the message timer is also the poll
// timer the setup window switches); the wait after a wake-up is the
// single-shot "WakeUpTimer". Nothing waits on the main thread.

#include "heads/setup/AttSensHead.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTimer;
class TCompassProcessor;
class TConZephAttSen;

// The plain unit's attitude record: the first 28 bytes of a type-81 body.
using TZephAttDataRec = std::array<uint8_t, 28>;
using TZephAttDataEvent = std::function<void(TConZephAttSen *Sender, const TZephAttDataRec &Rec)>;

// Module frames: FA FF MID LEN data check, the check making the bytes from
// the bus identifier on sum to 0 (modulo 256).
namespace xbus {
constexpr uint8_t Preamble = 0xFA, BusId = 0xFF;
// Message identifiers the node sends (the module answers with MID + 1).
enum : uint8_t {
  WakeUp = 0x3E,
  WakeUpAck = 0x3F,
  GoToConfig = 0x30,
  GoToMeasurement = 0x10,
  Reset = 0x40,
  ReqDID = 0x00,
  DeviceID = 0x01,
  SetPeriod = 0x04,
  ReqConfiguration = 0x0C,
  Configuration = 0x0D,
  ReqFwRev = 0x12,
  FirmwareRev = 0x13,
  ReqProductCode = 0x1C,
  ProductCode = 0x1D,
  RunSelfTest = 0x24,
  SelfTestAck = 0x25,
  Error = 0x42,
  ReqOptionFlags = 0x48,
  OptionFlags = 0x49,
  ReqFilterProfile = 0x64,
  FilterProfile = 0x65,
  ReqStringOutputType = 0x8E,
  StringOutputType = 0x8F,
  ReqOutputConfiguration = 0xC0,
  OutputConfiguration = 0xC1,
  SetSkipFactor = 0xD4,
  ReqAlignmentRotation = 0xEC,
  AlignmentRotation = 0xED,
  MTData2 = 0x36,
};
// A whole frame for a message identifier and its data (at most 254 bytes).
std::string Frame(uint8_t mid, ByteSpan data = {});
// Whether a frame is whole: preamble, bus identifier, its length and check.
bool FrameIsWhole(ByteSpan frame);
} // namespace xbus

class TConZephAttSen : public TAttSensHead {
  Q_OBJECT

public:
  static constexpr size_t kParamsLen = 117;
  static constexpr uint16_t kParamsMsgLen = kMsgHdrLen + kParamsLen; // 132
  static constexpr TNodes kModuleNode = 76;
  static constexpr uint8_t kModuleHeadType = 76;
  static constexpr uint8_t kNavAhrsHeadType = 42;
  static constexpr size_t kDevCfgLen = 72;
  static constexpr uint16_t kDefaultPeriod = 1152, kDefaultSkip = 9, kDefaultRate = 10;

  // The module's configuration steps (bits of the pending and sent masks).
  enum TStep : uint32_t {
    stGoToConfig = 1u << 0,
    stReqConfiguration = 1u << 1,
    stReqOutputConfiguration = 1u << 2,
    stReqStringOutputType = 1u << 3,
    stReqFilterProfile = 1u << 4,
    stReqProductCode = 1u << 5,
    stReqFwRev = 1u << 6,
    stRunSelfTest = 1u << 7,
    stReqOptionFlags = 1u << 8,
    stSetOptionFlags = 1u << 9,
    stSetFilterProfile = 1u << 10,
    stSetPeriod = 1u << 11,
    stSetSkipFactor = 1u << 12,
    stSetStringOutputType = 1u << 13,
    stSetOutputConfiguration = 1u << 14,
    stGoToMeasurement = 1u << 15,
    stReqAlignmentRotation = 1u << 16,
  };
  // What a module initialisation asks of the module.
  static constexpr uint32_t kInitSteps = stGoToConfig | stReqConfiguration | stReqStringOutputType |
                                         stReqFilterProfile | stReqProductCode | stReqFwRev | stRunSelfTest |
                                         stReqOptionFlags | stReqAlignmentRotation | stSetOutputConfiguration |
                                         stGoToMeasurement;

  // Where the module's values are kept in a head-type-42 record (offsets
  // into the 250-byte record), as the unit's configuration dialog reads
  // them. The 72-byte configuration copy fills 47..118, so that its
  // identifier, period and skip factor are the record's serial number
  // (47..50), period (51) and skip factor (53). 119..138 is the module's
  // name and 139..184 its firmware, self-test and output settings; the
  // alignment (a parameter byte and four floats, 17 bytes) follows them at
  // 185..201, where it overwrites none of them.
  struct TRecordAt {
    static constexpr size_t DevCfg = 47, Period = 51, Skip = 53, ProductCode = 119, FirmwareRev = 139,
                            SelfTest = 150, SetFlags = 155, ClearFlags = 159, StringOutputType = 163,
                            FilterProfile = 165, Rate = 177, BinaryOutput = 184, Alignment = 185;
  };

  explicit TConZephAttSen(QObject *owner = nullptr);
  ~TConZephAttSen() override;

  void SetActive(bool value) override;
  void Write(const TConMsg &msg) override;
  void HeadData(TConMsg &msg) override;
  void GenericData(const TConMsg &msg, ByteSpan body) override;
  void BBUser(const TConMsg &msg, ByteSpan body) override;
  void DoParams() override;
  void ConNodeListChanged(TNodes nd) override;

  // --- The plain unit's parameters ---
  const std::array<uint8_t, kParamsLen> &Params() const { return params_; }
  const TConMsg &ParamsMsg() const { return paramsMsg_; }
  void SaveParams();
  void SetRunMode(uint8_t mode);
  uint8_t RunMode() const { return params_[0]; }
  // Bytes 1-116 of the parameters; a shorter block fills what it has.
  void SetCalibration(ByteSpan block);
  ByteSpan Calibration() const { return ByteSpan(params_).subspan(1); }
  const TZephAttDataRec &AttRec() const { return attRec_; }
  uint8_t AttRecByte28() const { return attRecByte28_; }

  // --- The module ---
  // Re-applies the module settings of an edited head-type-42 record (250
  // bytes; a shorter record is not applied) that differ from the node's.
  void ApplyDeviceConfig(ByteSpan rec) override;
  // The poll timer (the message timer) at node 76; nothing elsewhere.
  void SetPollTimerEnabled(bool on) override;
  bool PollTimerEnabled() const override;
  TCompassProcessor &CompassProcessor() const { return *compass_; }

  // State, as the setup window and tests read it.
  uint32_t PendingSteps() const { return pending_; }
  uint32_t SentSteps() const { return sent_; }
  bool Initialising() const { return initialising_; }
  bool Configuring() const { return configuring_; }
  bool InitDone() const { return initDone_; }
  bool PlainUnit() const { return plain_; }
  bool ResetRequested() const { return resetRequested_; }
  uint16_t Period() const { return period_; }
  uint16_t SkipFactor() const { return skip_; }
  uint16_t Rate() const { return rate_; }
  uint32_t SetFlags() const { return setFlags_; }
  uint32_t ClearFlags() const { return clearFlags_; }
  uint16_t FilterProfileValue() const { return filterProfile_; }
  uint16_t StringOutputTypeValue() const { return stringOutputType_; }
  const std::array<uint8_t, kDevCfgLen> &DevCfg() const { return devCfg_; }
  uint8_t AlignmentParam() const { return alignParam_; }
  const std::array<float, 4> &Alignment() const { return alignment_; }
  const std::string &ProductCodeText() const { return productCode_; }
  // Module frames that were cut short or failed their check, and attitude
  // records too short to be one.
  uint32_t BadFrames() const { return badFrames_; }
  uint32_t ShortRecords() const { return shortRecords_; }

  TZephAttDataEvent OnZephAttData;

private:
  bool LoadSettings();
  void PrepareParamsMsg();
  bool IsModuleNode() const { return retryTimer_ != nullptr; }
  // The module.
  void ModuleReceive(ByteSpan body);
  void ModuleFrame(ByteSpan frame);
  void SendModule(uint8_t mid, ByteSpan data = {});
  void StartInit(const char *from);
  void HandlePendings();
  bool SendStep(uint32_t step);
  void Done(uint32_t steps);
  void TakeDeviceConfig(ByteSpan data);
  bool UseRate(uint16_t period, uint16_t skip);
  void ClearModuleState();
  void ResetModule(const char *why);
  void EndProgress();
  void MsgTimerTick();
  void RetryTimerTick();
  void WakeUpRestart();
  void MarkConfig(uint32_t steps);
  void StopTimers();
  // The user-configuration record of head type 42: values written into it.
  bool RecordIsNavAhrs() const;
  void Publish(size_t at, ByteSpan bytes);
  void PublishU16(size_t at, uint16_t v);
  void PublishU32(size_t at, uint32_t v);
  void FireBBUser();

  std::array<uint8_t, kParamsLen> params_{};
  TConMsg paramsMsg_;
  TZephAttDataRec attRec_{};
  uint8_t attRecByte28_ = 0;
  std::unique_ptr<TCompassProcessor> compass_;

  std::array<uint8_t, kDevCfgLen> devCfg_{};
  uint16_t period_ = kDefaultPeriod, skip_ = kDefaultSkip, rate_ = kDefaultRate;
  uint32_t setFlags_ = 0, clearFlags_ = 0;
  uint16_t filterProfile_ = 0, stringOutputType_ = 0;
  uint8_t alignParam_ = 1;
  std::array<float, 4> alignment_{1, 0, 0, 0};
  std::string productCode_, firmwareRev_, selfTest_;

  uint32_t pending_ = 0, sent_ = 0;
  int stepsAtStart_ = 0;
  int retryTicks_ = 0, msgTicks_ = 0, silenceTicks_ = 0, resetCount_ = 0, error41_ = 0, goToConfigAttempts_ = 0;
  bool paramsLoaded_ = false;
  bool initialising_ = false, configuring_ = false, initDone_ = false, moduleDataSeen_ = false, plain_ = false,
       resetRequested_ = false, resetAfterOutput_ = false, bbUserDelivered_ = false;
  uint32_t badFrames_ = 0, shortRecords_ = 0;

  QTimer *retryTimer_ = nullptr;
  QTimer *msgTimer_ = nullptr;
  QTimer *wakeUpTimer_ = nullptr;
};
