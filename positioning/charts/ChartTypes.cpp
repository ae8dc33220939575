/*
 * Maps a range unit or a unit slot to its factor, suffix or code, and settles which zone a chart's
 * stored letter stands for; nothing here keeps state.
 */
#include "positioning/charts/ChartTypes.h"

#include <cmath>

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

TUTMZoneRec ChartZoneAsMeant(TUTMZoneRec stored, double originX, double originY, double sizeY, int ellipsoid) {
  // A height that is not finite goes in as 0.
  const TZoneLetterCheck check =
      CheckZoneLetter(TENRec{originX, originY, 0, stored.Band, stored.Zone}, ellipsoid, std::isfinite(sizeY) ? sizeY : 0);
  // A letter that misfits within its own hemisphere is returned as stored.
  if (!check.Fits && check.Band != 0 && SouthernBand(check.Band) != SouthernBand(stored.Band))
    return TUTMZoneRec{check.Band, stored.Zone};
  return stored;
}
