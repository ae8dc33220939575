#pragma once
// The USBL debug recordings, for studying the positioning processing
// offline. All numbers little-endian, no padding between blocks.
//
// Navigation recording (".USBLNavV4_1"), written record by record while a
// log replays: a 48-byte header (the GPS antenna offset, then the
// transducer offset: three float64 each) and one 1328-byte record per
// positioning message: the USBL processing result (928 bytes), the
// navigation record (184), the vehicle position (56), the transducer
// position (56) and the GPS coordinate (104, TNAVCoord as stored).
//
// A position record of 56 bytes: easting, northing, height (float64 at 0,
// 8, 16), the zone letter (byte 24, then three zero bytes), the zone number
// (int32 at 28), then the three angles (float64 at 32, 40, 48).
//
// Modem dump (".USBLModemV4_1"), written in one go: the demodulator's
// 84-byte state (its work-buffer references at 44..83 written as zeros),
// its 32-byte settings, the bit count, the detected synchronisation
// position and the sample count N (int32 each), then N float64 samples:
// 128 + 8 N bytes.

#include "core/globals/NavCoord.h"
#include "logging/NavGeometry.h"
#include "positioning/processing/KorNavDataRec.h"
#include "positioning/processing/USBLResult.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace kornavdbg {

constexpr size_t kNavHeaderSize = 48;
constexpr size_t kNavRecordSize = 1328;
constexpr size_t kPoseSize = 56;
constexpr size_t kModemStateSize = 84;
constexpr size_t kModemSettingsSize = 32;
constexpr size_t kModemHeaderSize = 128;
// Where the modem state's work-buffer references start.
constexpr size_t kModemStateRefs = 44;
constexpr const char *kNavExtension = ".USBLNavV4_1";
constexpr const char *kModemExtension = ".USBLModemV4_1";

// A file name with its extension (after the last dot of its last part)
// replaced; one without an extension gets it added.
std::string ReplaceExtension(const std::string &name, const char *extension);
// "USBLModem_ddmmyy_hhnnss.USBLModemV4_1" in a folder (empty: as it is).
std::string DefaultModemFileName(const std::string &folder, int year, int month, int day, int hour, int minute,
                                 int second);

void StorePose(const TNavPose &pose, std::span<uint8_t, kPoseSize> out);

// The navigation recording: one open file at a time.
class TUsblNavRecording {
public:
  TUsblNavRecording() = default;
  ~TUsblNavRecording() { Close(); }
  TUsblNavRecording(const TUsblNavRecording &) = delete;
  TUsblNavRecording &operator=(const TUsblNavRecording &) = delete;

  // Starts the recording beside a log file: an existing recording of that
  // name is deleted, a new one created and its header written. False, with
  // nothing left open, when any of that fails.
  bool WriteHeader(const std::string &logFileName, const TNAVOffset &gpsAntenna, const TNavPose &transducerOffsets);
  // Appends one record; a short write closes the recording (what was
  // written stays). False when nothing was appended.
  bool WriteRecord(const TUSBLResult &result, const TKorNavDataRec &record, const TNavPose &vehicle,
                   const TNavPose &transducer, const TNAVCoord &gps);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  const std::string &FileName() const { return fileName_; }

private:
  bool Put(std::span<const uint8_t> bytes);
  std::FILE *file_ = nullptr;
  std::string fileName_;
};

// Writes the modem dump under fileName (its extension made ".USBLModemV4_1").
// False when an existing file cannot be deleted, the file cannot be made or
// a write falls short (the file is closed in every case).
bool WriteUSBLModemDebugFile(const std::string &fileName, const std::array<uint8_t, kModemStateSize> &state,
                             const std::array<uint8_t, kModemSettingsSize> &settings, std::span<const double> samples,
                             int32_t syncPosition, int32_t bits = 32);

} // namespace kornavdbg
