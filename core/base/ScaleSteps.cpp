/*
 * Picks a round spacing for a scale, finds how many decimals that spacing needs, and formats each
 * value with them through FormatFloat.
 */
#include "core/base/ScaleSteps.h"

#include "core/base/Text.h"

#include <algorithm>
#include <cmath>

int ScaleDecimals(double step) {
  step = std::fabs(step);
  if (!(step > 0) || !std::isfinite(step)) return 0;
  for (int d = 0; d <= 3; ++d) {
    const double scaled = step * std::pow(10.0, d);
    // The tolerance absorbs binary error; 2.5 fails at d = 0 and passes at d = 1, as 25.
    if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) return d;
  }
  return std::clamp(int(std::ceil(-std::log10(step))) + 1, 0, 3);
}

std::string ScaleLabel(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 3);
  // A value that rounds to zero reads "0", never "-0".
  const double shown = std::round(value * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
  return FormatFloat(decimals == 0 ? "0" : "0." + std::string(size_t(decimals), '#'), shown == 0 ? 0.0 : shown);
}

double RoundStep(double least) {
  if (!(least > 0) || !std::isfinite(least)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(least)));
  // For a least of 3 the power is 1, and 5 is the first multiple to reach it.
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= least * (1 - 1e-9)) return m * power;
  return 10 * power;
}
