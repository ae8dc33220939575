#include "positioning/charts/ChartTypes.h"

double RangeUnitFactor(TRangeUnits units) {
  switch (units) {
  case ruFeet:
    return 3.2808399;
  case ruFathoms:
    return 0.5468066;
  case ruYards:
    return 1.0936133;
  default:
    return 1.0;
  }
}

const char *RangeUnitSuffix(TRangeUnits units) {
  switch (units) {
  case ruFeet:
    return "ft";
  case ruFathoms:
    return "ftm";
  case ruYards:
    return "yd";
  default:
    return "m";
  }
}

std::string UnitCode(int slot) {
  if (slot == 0) return "R0";
  if (slot >= 301 && slot <= 303) return "B" + std::to_string(slot);
  if (slot == kINSSlot) return "INS";
  return "T" + std::to_string(slot);
}
