#pragma once
// The log file set: the 80-byte header, the stored size of a record, the
// per-address head-record tables and the stamp rules shared by the log
// writer and reader. All numbers are little-endian.
//
// File order: header (80) | settings snapshot (REGEDIT4 text) | records back
// to back | node tables (291 bytes per address) | index (4 bytes per record,
// low 32 bits of its offset) | end byte "B".

#include "core/base/Bytes.h"
#include "core/exchange/ConMsg.h"
#include "core/base/DateTime.h"

#include <array>
#include <cstdint>
#include <string>

constexpr size_t kLogHeaderLen = 80;
constexpr size_t kLogSignatureLen = 32;
// "DrosnaV4 Log File V1", 11 blanks, 0x1A.
extern const std::array<uint8_t, kLogSignatureLen> kLogSignature;
constexpr int32_t kLogVersion = 32;    // written
constexpr int32_t kLogVersionOld = 16; // still read
constexpr uint8_t kLogEndByte = 'B';
constexpr const char *kLogExtension = ".V4LOG";
constexpr const char *kLogIndexSuffix = "IDX";
// A record length field at or above this (for a multibeam source) means the
// record holds 65536 more bytes than the field says.
constexpr uint32_t kLongRecordThreshold = 64016;
constexpr uint32_t kLongRecordThresholdOld = 4112;
constexpr uint32_t kLongRecordExtra = 65536;
// The bytes of a record that the reader needs to size and route it.
constexpr size_t kLogRecordHeadLen = 12;
// Head-controls word of a head-data reply and its target-sectoring bit.
constexpr size_t kSonarCtrlOffset = 20;
constexpr uint16_t kSonarPingPongBit = 0x0800;
// One node-table entry: user-configuration record then version record.
constexpr size_t kNodeTableEntryLen = kBBUserRecLen + kVersionRecLen;
// Records whose time lies further than this from the log's start and end
// times are taken as unstamped.
constexpr double kLogTimeWindowDays = 10000.0;

// Header offsets.
constexpr size_t kLogHdrVersion = 32;
constexpr size_t kLogHdrSettings = 36;
constexpr size_t kLogHdrFirstRecord = 40;
constexpr size_t kLogHdrRecordCount = 44;
constexpr size_t kLogHdrNodeTableStart = 48;
constexpr size_t kLogHdrNodeTableEnd = 52;
constexpr size_t kLogHdrIndex = 56;
constexpr size_t kLogHdrEndByte = 60;
constexpr size_t kLogHdrStartTime = 64;
constexpr size_t kLogHdrEndTime = 72;

// The header as stored: every offset field is the low 32 bits of the offset.
struct TLogHeader {
  std::array<uint8_t, kLogSignatureLen> signature{};
  int32_t version = 0;
  uint32_t settingsOffset = 0;
  uint32_t firstRecordOffset = 0;
  uint32_t recordCount = 0;
  uint32_t nodeTableStart = 0;
  uint32_t nodeTableEnd = 0;
  uint32_t indexOffset = 0;
  uint32_t endByteOffset = 0;
  TDateTime startTime = 0;
  TDateTime endTime = 0;

  // A header that log-on writes: signature, version 32, start time.
  static TLogHeader New(TDateTime startTime);
  std::array<uint8_t, kLogHeaderLen> Encode() const;
  // False when fewer than 80 bytes are given.
  static bool Decode(ByteSpan bytes, TLogHeader &out);
  bool HasSignature() const { return signature == kLogSignature; }
};

// Multibeam heads (node type "Talmira") may send messages longer than the
// 16-bit length field; only their records follow the long-record rule.
constexpr bool IsMultibeamNode(TNodes node) { return node >= 100 && node <= 103; }
// Sonar heads, whose head-data records carry the target-sectoring mark.
constexpr bool IsSonarNode(TNodes node) { return node >= 2 && node <= 9; }

// The number of bytes a record occupies in a log of the given version, from
// its source node and length field.
constexpr uint32_t LogStoredSize(int32_t version, TNodes src, uint16_t len) {
  const uint32_t threshold = version == kLogVersionOld ? kLongRecordThresholdOld : kLongRecordThreshold;
  return IsMultibeamNode(src) && len >= threshold ? uint32_t(len) + kLongRecordExtra : uint32_t(len);
}

// The index file beside a log while it is written: the log's full name with
// "IDX" appended.
std::string LogIndexFileName(const std::string &logName);

// A record stamp (local time) converted to UTC with the zone offset of that
// instant, date included. Stamps that are not numbers are kept.
TDateTime ToUTCHour(TDateTime stamp);

// The head records of every node address that go into a log's node tables:
// a user-configuration (BBUser) record and a version record per address,
// each a node message whose first word is its length (0: empty).
class TLogNodeTables {
public:
  using BBUserRec = std::array<uint8_t, kBBUserRecLen>;
  using VersionRec = std::array<uint8_t, kVersionRecLen>;

  TLogNodeTables() { Clear(); }
  // Copies up to the record's size (the rest of the entry is zeroed).
  void StoreVersionRecord(TNodes address, ByteSpan record);
  void StoreBBUserRecord(TNodes address, ByteSpan record);
  const BBUserRec &BBUser(TNodes address) const { return bbUser_[address]; }
  const VersionRec &Version(TNodes address) const { return version_[address]; }
  bool HasBBUser(TNodes address) const { return GetLE<uint16_t>(bbUser_[address], 0) != 0; }
  bool HasVersion(TNodes address) const { return GetLE<uint16_t>(version_[address], 0) != 0; }
  // Marks every user-configuration entry empty (entries with an empty
  // user-configuration record are neither written nor re-sent).
  void ClearUserConfig();
  void Clear();

private:
  std::array<BBUserRec, 256> bbUser_{};
  std::array<VersionRec, 256> version_{};
};
