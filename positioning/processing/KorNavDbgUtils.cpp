/*
 * Builds the bytes of the two debug recordings in memory and writes them with C stdio. The
 * navigation recording is stateful: the header call opens the file, each record call then appends
 * one block, and a failed write or flush closes it, so later records are refused until a new
 * header is written. The modem dump keeps no state and opens, writes and closes its file within
 * one call. Both swap the extension of the name they are given and delete an existing file of that
 * name first.
 */
#include "positioning/processing/KorNavDbgUtils.h"

#include "core/base/Bytes.h"

#include <cerrno>
#include <cstdio>
#include <vector>

namespace kornavdbg {

namespace {

// Removes a file; true when it is gone (or was never there).
bool DbgRemoveExisting(const std::string &name) {
  if (std::remove(name.c_str()) == 0) return true;
  // A missing file counts as success, so a first recording under a name is not refused.
  return errno == ENOENT;
}

void DbgPutDoubles(std::vector<uint8_t> &out, std::initializer_list<double> values) {
  for (double v : values) {
    const size_t at = out.size();
    // Growing the vector may move its storage, so the span for the store is made anew for each
    // value.
    out.resize(at + 8);
    StoreLE<double>(MutableByteSpan(out), at, v);
  }
}

} // namespace

std::string ReplaceExtension(const std::string &name, const char *extension) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.find_last_of('.');
  // A dot before the last separator belongs to a folder: "run.1/log" has no extension and gets one
  // added, while "run.1/log.dat" loses ".dat".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? name.substr(0, dot) : name) + extension;
}

std::string DefaultModemFileName(const std::string &folder, int year, int month, int day, int hour, int minute,
                                 int second) {
  char stamp[32];
  // The remainders keep each field to two digits: 5 March 2024, 14:07:09 gives "050324_140709".
  std::snprintf(stamp, sizeof stamp, "%02d%02d%02d_%02d%02d%02d", day % 100, month % 100, year % 100, hour % 100,
                minute % 100, second % 100);
  std::string path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + "USBLModem_" + stamp + kModemExtension;
}

void StorePose(const TNavPose &pose, std::span<uint8_t, kPoseSize> out) {
  const MutableByteSpan b(out.data(), out.size());
  // Clearing first leaves bytes 25 to 27, which no store below touches, as zeros.
  std::fill(out.begin(), out.end(), uint8_t(0));
  StoreLE<double>(b, 0, pose.Position.East);
  StoreLE<double>(b, 8, pose.Position.North);
  StoreLE<double>(b, 16, pose.Position.Height);
  b[24] = uint8_t(pose.Position.Band);
  StoreLE<int32_t>(b, 28, pose.Position.Zone);
  StoreLE<double>(b, 32, pose.A);
  StoreLE<double>(b, 40, pose.B);
  StoreLE<double>(b, 48, pose.C);
}

bool TUsblNavRecording::WriteHeader(const std::string &logFileName, const TNAVOffset &gpsAntenna,
                                    const TNavPose &transducerOffsets) {
  Close();
  fileName_ = ReplaceExtension(logFileName, kNavExtension);
  if (!DbgRemoveExisting(fileName_)) return false;
  file_ = std::fopen(fileName_.c_str(), "w+b");
  if (!file_) return false;
  std::vector<uint8_t> header;
  DbgPutDoubles(header, {gpsAntenna.X, gpsAntenna.Y, gpsAntenna.Z});
  const TENRec &x = transducerOffsets.Position;
  DbgPutDoubles(header, {x.East, x.North, x.Height});
  if (!Put(header)) return false;
  // The comma expression closes the file when the flush fails, then yields false.
  return std::fflush(file_) == 0 || (Close(), false);
}

bool TUsblNavRecording::WriteRecord(const TUSBLResult &result, const TKorNavDataRec &record, const TNavPose &vehicle,
                                    const TNavPose &transducer, const TNAVCoord &gps) {
  if (!file_) return false;
  // Each block starts where the last ends: 928 + 184 = 1112, + 56 = 1168, + 56 = 1224, + 104 =
  // 1328.
  std::array<uint8_t, kNavRecordSize> rec{};
  std::copy(result.Bytes.begin(), result.Bytes.end(), rec.begin());
  std::copy(record.Bytes.begin(), record.Bytes.end(), rec.begin() + 928);
  StorePose(vehicle, std::span<uint8_t, kPoseSize>(rec.data() + 1112, kPoseSize));
  StorePose(transducer, std::span<uint8_t, kPoseSize>(rec.data() + 1168, kPoseSize));
  gps.Store(MutableByteSpan(rec.data() + 1224, TNAVCoord::kSize));
  return Put(rec) && (std::fflush(file_) == 0 || (Close(), false));
}

// Needs an open file; both callers make sure of that first.
bool TUsblNavRecording::Put(std::span<const uint8_t> bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size()) return true;
  Close();
  return false;
}

void TUsblNavRecording::Close() {
  if (file_) std::fclose(file_);
  // Clearing the pointer makes a repeated close harmless, as when the destructor follows a failed
  // write.
  file_ = nullptr;
}

bool WriteUSBLModemDebugFile(const std::string &fileName, const std::array<uint8_t, kModemStateSize> &state,
                             const std::array<uint8_t, kModemSettingsSize> &settings, std::span<const double> samples,
                             int32_t syncPosition, int32_t bits) {
  const std::string name = ReplaceExtension(fileName, kModemExtension);
  if (!DbgRemoveExisting(name)) return false;
  std::FILE *f = std::fopen(name.c_str(), "w+b");
  if (!f) return false;
  std::vector<uint8_t> out(kModemHeaderSize + 8 * samples.size());
  const MutableByteSpan b(out);
  std::copy(state.begin(), state.end(), out.begin());
  // The demodulator's buffer references mean nothing outside the program.
  std::fill(out.begin() + kModemStateRefs, out.begin() + kModemStateSize, uint8_t(0));
  // The settings fill bytes 84 to 115, so the three integers follow at 116, 120 and 124.
  std::copy(settings.begin(), settings.end(), out.begin() + kModemStateSize);
  StoreLE<int32_t>(b, 116, bits);
  StoreLE<int32_t>(b, 120, syncPosition);
  StoreLE<int32_t>(b, 124, int32_t(samples.size()));
  for (size_t i = 0; i < samples.size(); ++i) StoreLE<double>(b, kModemHeaderSize + 8 * i, samples[i]);
  const bool whole = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // Closed even after a short write; buffered bytes may reach the disk only here, so a failed
  // close also counts as failure.
  const bool closed = std::fclose(f) == 0;
  return whole && closed;
}

} // namespace kornavdbg
