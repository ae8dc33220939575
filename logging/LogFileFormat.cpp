/*
 * Converts the log header between its fields and the 80 stored bytes, and keeps the head records
 * per node address that a log's node tables hold. A new header starts from New with its offsets
 * and count at zero and is turned into bytes by Encode; Decode reverses that and leaves judging
 * signature and version to its caller. The node tables treat a leading length word of zero as an
 * empty entry, which storing and clearing both rely on.
 */
#include "logging/LogFileFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr std::array<uint8_t, kLogSignatureLen> MakeSignature() {
  std::array<uint8_t, kLogSignatureLen> s{};
  const char text[] = "DrosnaV4 Log File V1";
  size_t i = 0;
  for (; text[i] != 0; ++i) s[i] = uint8_t(text[i]);
  for (; i < kLogSignatureLen - 1; ++i) s[i] = ' ';
  s[kLogSignatureLen - 1] = 0x1A;
  return s;
}
} // namespace

// MakeSignature is constexpr, so the array is filled before dynamic initialisation and other
// static objects can use it.
const std::array<uint8_t, kLogSignatureLen> kLogSignature = MakeSignature();

TLogHeader TLogHeader::New(TDateTime startTime) {
  TLogHeader h;
  h.signature = kLogSignature;
  h.version = kLogVersion;
  h.startTime = startTime;
  return h;
}

// Each number is stored in the width of its member's type, so changing a type also needs the
// matching GetLE in Decode and the header offsets changed.
std::array<uint8_t, kLogHeaderLen> TLogHeader::Encode() const {
  std::array<uint8_t, kLogHeaderLen> out{};
  MutableByteSpan b(out);
  std::memcpy(out.data(), signature.data(), kLogSignatureLen);
  StoreLE(b, kLogHdrVersion, version);
  StoreLE(b, kLogHdrSettings, settingsOffset);
  StoreLE(b, kLogHdrFirstRecord, firstRecordOffset);
  StoreLE(b, kLogHdrRecordCount, recordCount);
  StoreLE(b, kLogHdrNodeTableStart, nodeTableStart);
  StoreLE(b, kLogHdrNodeTableEnd, nodeTableEnd);
  StoreLE(b, kLogHdrIndex, indexOffset);
  StoreLE(b, kLogHdrEndByte, endByteOffset);
  StoreLE(b, kLogHdrStartTime, startTime);
  StoreLE(b, kLogHdrEndTime, endTime);
  return out;
}

bool TLogHeader::Decode(ByteSpan bytes, TLogHeader &out) {
  if (bytes.size() < kLogHeaderLen) return false;
  // Filled apart from the output, which a short input therefore leaves untouched.
  TLogHeader h;
  std::memcpy(h.signature.data(), bytes.data(), kLogSignatureLen);
  h.version = GetLE<int32_t>(bytes, kLogHdrVersion);
  h.settingsOffset = GetLE<uint32_t>(bytes, kLogHdrSettings);
  h.firstRecordOffset = GetLE<uint32_t>(bytes, kLogHdrFirstRecord);
  h.recordCount = GetLE<uint32_t>(bytes, kLogHdrRecordCount);
  h.nodeTableStart = GetLE<uint32_t>(bytes, kLogHdrNodeTableStart);
  h.nodeTableEnd = GetLE<uint32_t>(bytes, kLogHdrNodeTableEnd);
  h.indexOffset = GetLE<uint32_t>(bytes, kLogHdrIndex);
  h.endByteOffset = GetLE<uint32_t>(bytes, kLogHdrEndByte);
  h.startTime = GetLE<double>(bytes, kLogHdrStartTime);
  h.endTime = GetLE<double>(bytes, kLogHdrEndTime);
  out = h;
  return true;
}

std::string LogIndexFileName(const std::string &logName) { return logName + kLogIndexSuffix; }

TDateTime ToUTCHour(TDateTime stamp) {
  if (!std::isfinite(stamp)) return stamp;
  return LocalToUTC(stamp);
}

void TLogNodeTables::StoreVersionRecord(TNodes address, ByteSpan record) {
  auto &e = version_[address];
  // Without the zeroing, a shorter record would keep the tail of the one stored before it.
  e.fill(0);
  std::memcpy(e.data(), record.data(), std::min(record.size(), e.size()));
}

void TLogNodeTables::StoreBBUserRecord(TNodes address, ByteSpan record) {
  auto &e = bbUser_[address];
  e.fill(0);
  std::memcpy(e.data(), record.data(), std::min(record.size(), e.size()));
}

void TLogNodeTables::ClearUserConfig() {
  // Only the two length bytes are zeroed, which is enough for HasBBUser to report false; version
  // records stay.
  for (auto &e : bbUser_) StoreLE<uint16_t>(e, 0, 0);
}

void TLogNodeTables::Clear() {
  for (auto &e : bbUser_) e.fill(0);
  for (auto &e : version_) e.fill(0);
}
