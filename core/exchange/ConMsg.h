#pragma once
// Node messages and addresses: the vocabulary of all traffic on the
// exchange, on the exchange's TCP link and in the log files.

#include "core/base/Bytes.h"
#include "core/base/DateTime.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TNodes = uint8_t;
using TPriority = uint8_t;

// Reserved and fixed node addresses.
namespace nodes {
constexpr TNodes All = 0;
constexpr TNodes Link = 255;
constexpr TNodes Globals = 244;
constexpr TNodes GPS = 245;
constexpr TNodes ShipCompass = 246;
constexpr TNodes PipeTracker = 247;
constexpr TNodes AuxDevice = 248;
constexpr TNodes Barometer = 229;
constexpr TNodes SubCompass = 228;
constexpr TNodes DepthGauge = 227;
constexpr TNodes NavBeacon1 = 216;
constexpr TNodes NavBeacon2 = 217;
constexpr TNodes NavBeacon3 = 218;
constexpr TNodes ShipAHRS = 239;
constexpr TNodes SubAHRS = 238;
constexpr TNodes Vehicle = 212;
constexpr TNodes VehicleControl = 213;
constexpr TNodes MarkerInput = 211;
constexpr TNodes Responder1 = 85; // 85..89
constexpr TNodes DefaultGeneric = 232;
constexpr TNodes TMS = 225;
constexpr TNodes VZKW = 230;
} // namespace nodes

enum TConMsgType : uint8_t {
  mtNull, mtVersionData, mtHeadData, mtSpectData, mtAlive, mtPrgAck, mtBBUserData, mtTestData, mtAuxData,
  mtAdcData, mtAdcReq, mtYerkData, mtYerkReq, mtLanStatus, mtSetTime, mtTimeout, mtReBoot, mtPerformanceData,
  mtHeadDataV4, mtHeadCommand, mtEraseSector, mtProgBlock, mtCopyBootBlk, mtSendVersion, mtSendBBUser,
  mtSendData, mtSendPerformanceData, mtDopplerData, mtDopplerParams, mtAttitudeData, mtAttitudeParams,
  mtBathyParams, mtBathyData, mtPlintData, mtPlintParams, mtStreamData, mtGenericData, mtGUID_Data,
  mtIPAQControlParams, mtIPAQControlData, mtFpgaTest, mtFpgaErase, mtFpgaProgram, mtBathyInfo, mtBathyProfile,
  mtSendBathyProfileReq, mtSendBathyProfile, mtSendFpgaFlashStatus, mtFpgaTestData, mtFpgaFlashStatusData,
  mtSendTransponderStatus, mtTransponderStatusData, mtKorNavData, mtKorNavParams, mtTransponderTxControl,
  mtTransponderCfg, mtSendFpgaVersion, mtFpgaVersion, mtScanHeader, mtScanData, mtGlobal, mtFpgaDoCalibrate,
  mtSendFpgaCalibrationData, mtFpgaCalibrationData, mtZeroFpgaCalibration, mtGarnokParams, mtStopAlives,
  mtResponderPing, mtVideoControlCommand, mtVideoControlData, mtResetToDefaults, mtChangeVersionData,
  mtFpgaProgramUserCode, mtOstivaMDT_Cmd, mtOstivaMDT_Data, mtWexel_Cmd, mtWexel_Data, mtKorNavDulmarHsData,
  mtZephModem_Cmd, mtZephModem_Data, mtZephAtt_Cmd, mtZephAtt_Data, mtKorDulmarCmd, mtVideoFrameIdx,
  mtSetDateTime, mtGetDateTime, mtDateTime, mtTalmiraStatus, mtKorNavDisplayData, mtLinkSearch,
  mtLinkSearchAck, mtKorNavVParams, mtTalmiraData, mtPluvexChangeBaud, mtSolvaneData, mtSolvaneCmd,
  mtSolvaneCfg, mtSolvaneMsgFlag, mtTalmiraZoomData, mtSendHeadCode, mtHeadCodeInfo, mtHeadCodeData,
  mtHeadCodeReqSector, mtProgBlockCRC, mtTalmiraProgFpga, mtRebootModem, mtHC_BtnData, mtHC_PTData
};
constexpr int kConMsgTypeCount = 108;
extern const char *const ConMsgTypeNames[kConMsgTypeCount];
// The name of a type value, or the empty string beyond the table.
std::string_view ConMsgTypeName(int type);

enum TLanState : uint8_t {
  LanOffLine, LanOk, LanSingle, LanBad, LanDead, LanNotCon, LanUnknown, LanRecon, LanTmo, LanNID, LanExcNAK,
  LanPOR, LanTA
};
constexpr int kLanStateCount = 13;
extern const char *const LanStateNames[kLanStateCount];

enum TPrgState : uint8_t { PrgNull, PrgErase, PrgBlk, PrgCopyBoot, PrgCopyUser, PrgDone, PrgEraseProgress, PrgError };
constexpr int kPrgStateCount = 8;
extern const char *const PrgStateNames[kPrgStateCount];

// The display name of a node address or head type; empty when unknown.
std::string NodeTypeName(int address);

// Header layout.
constexpr size_t kMsgHdrLen = 15;
constexpr size_t kMsgOffLen = 0;
constexpr size_t kMsgOffStamp = 2;
constexpr size_t kMsgOffSrc = 10;
constexpr size_t kMsgOffDest = 11;
constexpr size_t kMsgOffType = 12;
constexpr size_t kMsgOffSeq = 13;
constexpr size_t kMsgOffNode = 14;
constexpr uint8_t kSeqLast = 0x80;  // single message or last part
constexpr uint8_t kSeqAbort = 255;  // aborts a multi-part message
// Bodies of generic-data and auxiliary-string messages.
constexpr size_t kGenericOffDataLen = 15;
constexpr size_t kGenericOffType = 17;
constexpr size_t kGenericOffData = 19;
constexpr size_t kAuxOffTextLen = 15;
constexpr size_t kAuxOffText = 17;
// Head records that the core keeps per node.
constexpr size_t kVersionRecLen = 26;
constexpr size_t kBBUserRecLen = 265;

// The node message: one contiguous block, a 15-byte header and the body.
// The block's true size is Size(); the length word is what travels and can
// be the true length modulo 65536 for long multibeam messages, so it is
// never used as a memory bound.
class TConMsg {
public:
  TConMsg() : bytes_(kMsgHdrLen, 0) { SetLen(kMsgHdrLen); }
  // A zeroed message of `size` bytes (at least the header) whose length word
  // holds size modulo 65536.
  explicit TConMsg(size_t size) : bytes_(size < kMsgHdrLen ? kMsgHdrLen : size, 0) { SetLen(uint16_t(bytes_.size())); }
  // Copies a block as it stands; false when it is shorter than the header.
  static bool FromBytes(ByteSpan data, TConMsg &out);

  uint8_t *Data() { return bytes_.data(); }
  const uint8_t *Data() const { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }
  ByteSpan Bytes() const { return ByteSpan(bytes_); }
  MutableByteSpan MutableBytes() { return MutableByteSpan(bytes_); }
  ByteSpan Body() const { return ByteSpan(bytes_).subspan(kMsgHdrLen); }
  std::vector<uint8_t> &Vector() { return bytes_; }
  const std::vector<uint8_t> &Vector() const { return bytes_; }
  // Changes the block's size (zero-filling growth); the length word is left alone.
  void Resize(size_t size) { bytes_.resize(size < kMsgHdrLen ? kMsgHdrLen : size, 0); }

  uint16_t Len() const { return GetLE<uint16_t>(Bytes(), kMsgOffLen); }
  void SetLen(uint16_t v) { StoreLE(MutableBytes(), kMsgOffLen, v); }
  TDateTime Stamp() const { return GetLE<double>(Bytes(), kMsgOffStamp); }
  void SetStamp(TDateTime v) { StoreLE(MutableBytes(), kMsgOffStamp, v); }
  TNodes Src() const { return bytes_[kMsgOffSrc]; }
  void SetSrc(TNodes v) { bytes_[kMsgOffSrc] = v; }
  TNodes Dest() const { return bytes_[kMsgOffDest]; }
  void SetDest(TNodes v) { bytes_[kMsgOffDest] = v; }
  uint8_t Type() const { return bytes_[kMsgOffType]; }
  void SetType(uint8_t v) { bytes_[kMsgOffType] = v; }
  uint8_t Seq() const { return bytes_[kMsgOffSeq]; }
  void SetSeq(uint8_t v) { bytes_[kMsgOffSeq] = v; }
  TNodes Node() const { return bytes_[kMsgOffNode]; }
  void SetNode(TNodes v) { bytes_[kMsgOffNode] = v; }

  uint8_t &operator[](size_t i) { return bytes_.at(i); }
  uint8_t operator[](size_t i) const { return bytes_.at(i); }
  bool operator==(const TConMsg &o) const = default;

private:
  std::vector<uint8_t> bytes_;
};

// Header routines a node uses on the messages it sends.
// A command from the surface to `node`: length word, stamp 0, source 255,
// destination `node`; offsets 12..14 untouched.
void InitMsg(TNodes node, TConMsg &msg, uint16_t length);
// Type, single-part sequence 0x80 and the node byte, written from `at`
// (offset 12 of a message).
void InitMsgType(TNodes node, uint8_t *at, uint8_t type);
void InitMsgType(TNodes node, TConMsg &msg, uint8_t type);
void StampMsg(TConMsg &msg, TDateTime now);
// The 15-byte broadcast reboot message.
void MakeRebootMsg(TConMsg &msg, TDateTime now);
