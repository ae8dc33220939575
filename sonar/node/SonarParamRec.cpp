/*
 * Copies the gain section in and out of the parameter record and converts operator units to the
 * record's field values, clamping on the way in.
 */
#include "sonar/node/SonarParamRec.h"

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"

#include <algorithm>
#include <cstring>

TSonarGainRec TSonarParamRec::GainSection() const {
  TSonarGainRec g;
  std::memcpy(g.Bytes.data(), Bytes.data() + kGainOffset, TSonarGainRec::kSize);
  return g;
}

void TSonarParamRec::SetGainSection(const TSonarGainRec &gain) {
  std::memcpy(Bytes.data() + kGainOffset, gain.Bytes.data(), TSonarGainRec::kSize);
}

uint32_t RangeDmToTenths(int units, int32_t dm) {
  // Widened to 64 bits so that the multiplication by 3 cannot overflow; negative ranges become 0.
  int64_t v = std::max<int32_t>(dm, 0);
  if (units == 1)
    v *= 3;
  else if (units == 2)
    v /= 2;
  // In feet, 6000 dm would be 18000 and is held at 16383.
  return uint32_t(std::min<int64_t>(v, kRangeTenthsMask));
}

int32_t RangeTenthsToDm(int units, uint32_t tenths) {
  if (units == 1) return int32_t(tenths / 3);
  if (units == 2) return int32_t(tenths * 2);
  return int32_t(tenths);
}

// The fraction is dropped: 33 percent gives 69, which GainByteToPercent rounds back to 33.
uint8_t GainPercentToByte(int percent) { return uint8_t(std::clamp(percent, 0, 100) * 210 / 100); }

int GainByteToPercent(uint8_t raw) { return int(Round(raw * 100.0 / 210.0)); }

int AdToDecibels(uint8_t raw) { return int(Round(raw * 80.0 / 255.0)); }

uint8_t DynRangeToSpan(int db) { return uint8_t(std::clamp(db, 9, 47) * 255 / 80); }

uint8_t SensitivityToLow(int db) { return uint8_t(std::clamp(db, 0, 80) * 255 / 80); }

uint16_t LockoutTimeOf(int32_t lockoutMm, double vos) {
  return uint16_t(std::clamp(RangeToMilliseconds(lockoutMm, vos), 0, 0xFFFF));
}
