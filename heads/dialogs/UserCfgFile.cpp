/*
 * Merges a saved configuration file into a dialog's record: size, board type and, for board type
 * 15, head type are checked first, then the file overwrites the whole record and the unit's own
 * bytes are put back from a copy. A table by head type says which bytes those are.
 */
#include "heads/dialogs/UserCfgFile.h"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t kBoardType = 6;
constexpr size_t kRevision = 7;
constexpr size_t kHeadType = 46;
constexpr uint8_t kGenericBoard = 15;

struct Kept {
  size_t first, last; // record bytes, both included
};

// The unit's own values (serial numbers, run-time counter) by head type.
std::vector<Kept> KeptByHeadType(uint8_t headType) {
  switch (headType) {
  case 1:
  case 2:
  case 3:
  case 15:
  case 25:
  case 30:
  case 32:
  case 33:
  case 39:
  case 44: return {{202, 213}};
  case 9: return {{114, 121}};
  case 19:
  case 48: return {{138, 145}};
  case 22: return {{66, 73}};
  case 23: return {{52, 55}};
  case 40: return {{47, 62}};
  default: return {};
  }
}

} // namespace

TUserCfgFileResult TakeUserCfgFile(TUserCfgRecord &record, ByteSpan file) {
  if (file.size() != kUserCfgFileSize) return TUserCfgFileResult::WrongSize;
  if (file[kBoardType] != record[kBoardType]) return TUserCfgFileResult::BoardTypeDiffers;
  const bool generic = record[kBoardType] == kGenericBoard;
  if (generic && file[kHeadType] != record[kHeadType]) return TUserCfgFileResult::HeadTypeDiffers;

  // The copy must precede the overwrite, as keep restores the unit's bytes from it.
  const TUserCfgRecord unit = record;
  std::copy(file.begin(), file.end(), record.begin());
  // Both ends are included, hence the + 1: keep(4, 5) restores two bytes.
  auto keep = [&](size_t first, size_t last) { std::copy(unit.begin() + first, unit.begin() + last + 1, record.begin() + first); };
  keep(4, 5);
  if (generic) {
    keep(kRevision, kRevision);
    for (const Kept &k : KeptByHeadType(unit[kHeadType])) keep(k.first, k.last);
  }
  return TUserCfgFileResult::Taken;
}
