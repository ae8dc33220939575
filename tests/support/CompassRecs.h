#pragma once
// A compass or attitude record as the sensors hand them over: heading,
// roll and pitch, all valid. Header-only, for the test programs that link
// the core library.

#include "core/globals/GlobalRecords.h"

namespace testing_support {

inline TCompassRec AttitudeRec(double heading, double roll = 0, double pitch = 0) {
  TCompassRec r;
  r.Heading = heading;
  r.Roll = roll;
  r.Pitch = pitch;
  r.Flags = TCompassRec::cfHeading | TCompassRec::cfRoll | TCompassRec::cfPitch;
  return r;
}

} // namespace testing_support
