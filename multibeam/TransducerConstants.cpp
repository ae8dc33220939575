/*
 * Derives the range of sound speeds a head's flash covers from its memory layout, and holds the
 * table that fills in that layout per head type. Load a type with ForHeadType first; otherwise the
 * defaults apply.
 */
#include "multibeam/TransducerConstants.h"

#include "multibeam/HeadTypes.h"

#include <cmath>

namespace talmira {

// With 2 lanes the top is 4 x 2^25 = 134217728; less a first address of 2^23, in sections of 2^21,
// that gives 60 steps. A layout without sections returns early and avoids a division by zero.
int TransducerConstants::SpeedSteps() const {
  if (SectionSize == 0) return 0;
  const double top = 16.0 * Lanes / 8.0 * double(uint64_t(1) << 25);
  const double steps = (top - double(FirstFlashAddress)) / double(SectionSize);
  return steps > 0 ? int(steps) : 0;
}

double TransducerConstants::MinimumSpeed() const {
  if (FixedSpeedRange) return 1400.0;
  // The halving is integer division: 60 steps give 1496 - 30 x 3.2 = 1400 m/s.
  return 1496.0 - SpeedSteps() / 2 * 3.2;
}

double TransducerConstants::MaximumSpeed() const {
  if (FixedSpeedRange) return 1588.8;
  return (SpeedSteps() / 2 - 1) * 3.2 + 1496.0;
}

double TransducerConstants::HalfAperture() const { return RoundHalfEven(Aperture) * M_PI / 180.0 / 2.0; }

bool TransducerConstants::ForHeadType(int t, TransducerConstants &c) {
  struct Row {
    double D, RxIES, Aperture;
    int Lanes, Width;
    uint32_t Section, First;
    bool Fixed;
  };
  // Filled before c is touched, so an unknown type changes nothing.
  Row r;
  if (t == 0 || t == 1)
    r = {2.4, 0.0011, 120, 2, 20, 1u << 21, 1u << 23, false};
  else if (t == 2 || t == 3 || t == 5 || t == 6)
    r = {2.8, 0.0012, 130, 2, 20, 1u << 21, 1u << 24, false};
  else if (t == 4 || t == 7)
    r = {2.4, 0.0011, 120, 2, 20, 1u << 21, 1u << 24, false};
  else if (t == 208)
    r = {2.4, 0.0011, 130, 2, 20, 1u << 21, 1u << 24, false};
  else if (t == 30 || t == 33 || t == 38)
    r = {2.4, 0.0011, 120, 1, 24, 0, 1u << 25, true};
  else if (t == 37)
    r = {2.8, 0.0011, 120, 1, 24, 0, 1u << 25, true};
  else
    return false;
  c.Divisor = r.D;
  c.RxIES = r.RxIES;
  c.Aperture = r.Aperture;
  c.Lanes = r.Lanes;
  c.WidthExponent = r.Width;
  c.SectionSize = r.Section;
  c.FirstFlashAddress = r.First;
  c.FixedSpeedRange = r.Fixed;
  return true;
}

} // namespace talmira
