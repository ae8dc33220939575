#pragma once
// The ".UserBBCfg" file: a head's user-configuration record saved by a
// configuration dialog, exactly 250 bytes with no header, magic or
// checksum (the 248-byte record, then its trailing 16-bit word,
// little-endian). Taking a file into a dialog's record keeps what belongs to
// the unit itself: the record's length word, and for board type 15 the
// hardware revision byte and the unit's serial numbers and run-time counter
// (by head type).

#include "core/base/Bytes.h"

#include <array>
#include <cstdint>

constexpr size_t kUserCfgFileSize = 250;
using TUserCfgRecord = std::array<uint8_t, kUserCfgFileSize>;

enum class TUserCfgFileResult : uint8_t {
  Taken,            // the record now holds the file's values
  WrongSize,        // not exactly 250 bytes: nothing taken
  BoardTypeDiffers, // byte 6 differs: nothing taken
  HeadTypeDiffers,  // board type 15 and byte 46 differs: nothing taken
};

// Takes a file's bytes into record by the rules above; the record changes
// only when the answer is Taken.
TUserCfgFileResult TakeUserCfgFile(TUserCfgRecord &record, ByteSpan file);
