/*
 * Turns text lines from a CTD or depth sensor into pressure, temperature, conductivity, salinity,
 * density, sound speed and depth. ProcessString picks the route by the end of the first field: raw
 * counts are converted with the loaded coefficients and the other quantities derived from them,
 * while coded values are taken as sent and nothing is derived. The raw route needs a loaded
 * coefficient file. It also builds a density profile that lasts from line to line, and its depth
 * rests on the mean density from there.
 */
#include "logging/AuxCTDProcessor.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "logging/SensorFields.h"
#include "platform/Paths.h"

#include <cmath>
#include <fstream>

using namespace sensor_fields;

namespace unesco {

// Practical salinity from the conductivity ratio r, corrected for temperature (rt) and pressure
// (rp). With conductivity 42.914, 15 degrees and no pressure, r, rt and rp are 1, ds is 0 and the
// terms of s add up to 35.
double Salinity(double conductivity, double temperature, double pressureDbar) {
  const double t = temperature, p = pressureDbar;
  const double r = conductivity / 42.914;
  const double rt = 0.6766097 + t * (2.00564e-2 + t * (1.104259e-4 + t * (-6.9698e-7 + t * 1.0031e-9)));
  const double rp = 1 + p * (2.070e-5 + p * (-6.370e-10 + p * 3.989e-15)) /
                            (1 + t * (3.426e-2 + t * 4.464e-4) + r * (4.215e-1 - 3.107e-3 * t));
  const double ratio = r / (rp * rt);
  // Written as a negation so that NaN is caught along with a negative ratio, whose square root
  // would be NaN.
  if (!(ratio >= 0) || !std::isfinite(ratio)) return 0;
  const double x = std::sqrt(ratio);
  const double s = 0.0080 + x * (-0.1692 + x * (25.3851 + x * (14.0941 + x * (-7.0261 + x * 2.7081))));
  const double ds = (t - 15) / (1 + 0.0162 * (t - 15)) *
                    (0.0005 + x * (-0.0056 + x * (-0.0066 + x * (-0.0375 + x * (0.0636 + x * -0.0144)))));
  const double sal = s + ds;
  return (sal > 0 && std::isfinite(sal)) ? sal : 0;
}

// Water density at zero sea pressure in kg per cubic metre: 999.842594 for fresh water at 0
// degrees.
double SurfaceDensity(double s, double t) {
  const double rhoW =
      999.842594 + t * (6.793952e-2 + t * (-9.095290e-3 + t * (1.001685e-4 + t * (-1.120083e-6 + t * 6.536332e-9))));
  const double s15 = s > 0 ? s * std::sqrt(s) : 0;
  return rhoW + s * (8.24493e-1 + t * (-4.0899e-3 + t * (7.6438e-5 + t * (-8.2467e-7 + t * 5.3875e-9)))) +
         s15 * (-5.72466e-3 + t * (1.0227e-4 - 1.6546e-6 * t)) + 4.8314e-4 * s * s;
}

// Resistance of the water to compression, in bar, with p in bar; the result is k0 when p is 0.
double SecantBulkModulus(double s, double t, double p) {
  const double s15 = s > 0 ? s * std::sqrt(s) : 0;
  const double kw = 19652.21 + t * (148.4206 + t * (-2.327105 + t * (1.360477e-2 - 5.155288e-5 * t)));
  const double aw = 3.239908 + t * (1.43713e-3 + t * (1.16092e-4 - 5.77905e-7 * t));
  const double bw = 8.50935e-5 + t * (-6.12293e-6 + 5.2787e-8 * t);
  const double k0 = kw + s * (54.6746 + t * (-0.603459 + t * (1.09987e-2 - 6.1670e-5 * t))) +
                    s15 * (7.944e-2 + t * (1.6483e-2 - 5.3009e-4 * t));
  const double a = aw + s * (2.2838e-3 + t * (-1.0981e-5 - 1.6078e-6 * t)) + 1.91075e-4 * s15;
  const double b = bw + s * (-9.9348e-7 + t * (2.0816e-8 + 9.1697e-10 * t));
  return k0 + p * (a + p * b);
}

// Metres per second, with p in bar; 1402.388 when the three inputs are 0. The absolute value under
// the root keeps a slightly negative salinity from giving NaN.
double SoundSpeed(double s, double t, double p) {
  const double sr = std::sqrt(std::fabs(s));
  const double d = 1.727e-3 - 7.9836e-6 * p;
  const double b1 = 7.3637e-5 + 1.7945e-7 * t;
  const double b0 = -1.922e-2 - 4.42e-5 * t;
  const double b = b0 + b1 * p;
  const double a3 = (-3.389e-13 * t + 6.649e-12) * t + 1.100e-10;
  const double a2 = ((7.988e-12 * t - 1.6002e-10) * t + 9.1041e-9) * t - 3.9064e-7;
  const double a1 = (((-2.0122e-10 * t + 1.0507e-8) * t - 6.4885e-8) * t - 1.2580e-5) * t + 9.4742e-5;
  const double a0 = (((-3.21e-8 * t + 2.006e-6) * t + 7.164e-5) * t - 1.262e-2) * t + 1.389;
  const double a = ((a3 * p + a2) * p + a1) * p + a0;
  const double c3 = (-2.3643e-12 * t + 3.8504e-10) * t - 9.7729e-9;
  const double c2 = (((1.0405e-12 * t - 2.5335e-10) * t + 2.5974e-8) * t - 1.7107e-6) * t + 3.1260e-5;
  const double c1 = (((-6.1185e-10 * t + 1.3621e-7) * t - 8.1788e-6) * t + 6.8982e-4) * t + 0.153563;
  const double c0 = ((((3.1464e-9 * t - 1.47800e-6) * t + 3.3420e-4) * t - 5.80852e-2) * t + 5.03711) * t + 1402.388;
  const double c = ((c3 * p + c2) * p + c1) * p + c0;
  return c + (a + b * sr + d * s) * s;
}

} // namespace unesco

namespace {
constexpr double kMetresPerBar = 10.19734607;
constexpr double kStandardGravity = 9.80665;

// The pressure line's number: everything after the last digit or point
// cut, then the first five characters.
std::string PressureText(const std::string &field) {
  // "*0001123.4BAR" is cut to "*0001123.4" and gives "123.4"; a field with five characters or
  // fewer left gives an empty text.
  const size_t last = field.find_last_of("0123456789.");
  const std::string cut = last == std::string::npos ? std::string() : field.substr(0, last + 1);
  return cut.size() > 5 ? cut.substr(5) : std::string();
}
} // namespace

TAuxCTDProcessor::TAuxCTDProcessor() : TAuxCTDProcessor(platform::DataFile("SeaSun.txt")) {}

TAuxCTDProcessor::TAuxCTDProcessor(const std::string &coefficientFile) { LoadCoefficients(coefficientFile); }

bool TAuxCTDProcessor::LoadCoefficients(const std::string &path) {
  CoefficientsLoaded = false;
  // Cleared first, so a failed load leaves no coefficients of an earlier file behind.
  Coefficients.fill(0);
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Ten short lines are all that count; a file without line ends is not
  // read whole.
  std::string text(64 * 1024, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  // A file shorter than the block sets the end and fail states but not bad, so only bad counts as
  // an error here.
  if (in.bad()) return false;
  text.resize(size_t(in.gcount()));
  size_t pos = 0;
  for (int lineNo = 1; lineNo <= 10 && pos <= text.size(); ++lineNo) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    if (lineNo >= 2) Coefficients[size_t(lineNo - 2)] = StrToFloatDef(std::string_view(text).substr(pos, end - pos), 0);
    pos = end + 1;
  }
  CoefficientsLoaded = true;
  return true;
}

void TAuxCTDProcessor::ProcessString(const std::string &line) {
  if (line.empty() || !OnlyAllowedChars(line, "@")) return;
  const std::vector<std::string> fields = SplitCommaText(UpperCase(line));
  if (fields.size() == 1) {
    const std::string &f = fields[0];
    if (f.starts_with("*00") && line.size() > 4) {
      double value = Pressure;
      if (!TryNumberField(PressureText(f), value)) return;
      if (value > 0 && f.ends_with("BAR")) value *= kPsiPerBar;
      Pressure = value;
    }
    return;
  }
  if (fields.size() < 2 || fields[0].empty()) return;
  const std::string &f0 = fields[0];
  if (f0.ends_with("DBT") || f0.ends_with("DBS")) {
    // The depth is the field before the unit "M": "$SDDBT,12.1,f,3.7,M" gives 3.7, whatever other
    // units come first.
    for (size_t i = 1; i < fields.size(); ++i) {
      if (fields[i] == "M") {
        TryNumberField(fields[i - 1], Depth);
        break;
      }
    }
  }
  if (f0.ends_with("STA")) ProcessRawCounts(line, fields);
  if (f0.ends_with("YSI")) ProcessParameterCodes(fields);
}

void TAuxCTDProcessor::ProcessRawCounts(const std::string &line, const std::vector<std::string> &fields) {
  if (line.size() != 41 || fields.size() != 12 || !CoefficientsLoaded) return;
  if (fields[2].empty() || fields[3].empty() || fields[4].empty()) return;
  DataSeen = true;
  int64_t count = 0;
  if (!TryStrToInt(fields[2], count)) return;
  double x = double(count);
  // The polynomial gives decibar; the division by 10 makes it bar, the unit the density and sound
  // speed formulas take.
  Pressure = (C(2) + C(3) * x + C(4) * x * x) / 10;
  // Removes the air pressure's excess over 1 bar: a barometer reading of 1013 lowers the value by
  // 0.013.
  WorkingPressure = Pressure + 1 - CurrentGlobals->MeasuredBarometer() / 1000;
  if (!TryStrToInt(fields[4], count)) return;
  x = double(count);
  Conductivity = C(5) + x * (C(6) + x * (C(7) + x * C(8)));
  if (!TryStrToInt(fields[3], count)) return;
  Temperature = double(count) * C(10) + C(9);
  // The order matters: density and sound speed need the new salinity, and the mean density needs
  // the new density.
  ComputeSalinity();
  ComputeDensity();
  ComputeSoundSpeed();
  UpdateMeanDensity();
  const double g = CurrentGlobals->Gravity();
  if (MeanDensity != 0 && g > 0) {
    // Bar to metres of water, scaled for local gravity: 10 bar at a mean density of 1.025 and
    // standard gravity is about 99.5 m.
    const double depth = WorkingPressure / MeanDensity * kMetresPerBar * (kStandardGravity / g);
    if (std::isfinite(depth)) Depth = depth;
  }
}

void TAuxCTDProcessor::ComputeSalinity() {
  Salinity = unesco::Salinity(Conductivity, Temperature, WorkingPressure * 10);
}

void TAuxCTDProcessor::ComputeDensity() {
  // Stands whenever the formula below gives no plausible result.
  Density = 1.0;
  const double p = WorkingPressure;
  const double k = unesco::SecantBulkModulus(Salinity, Temperature, p);
  if (k == 0 || 1 - p / k == 0) return;
  // Compression raises the surface density: 1027 with p = 220 and k = 22000 gives 1027 / 0.99 /
  // 1000, about 1.037.
  const double d = unesco::SurfaceDensity(Salinity, Temperature) / (1 - p / k) / 1000;
  if (std::isfinite(d) && d > 0.9 && d < 1.15) Density = d;
}

void TAuxCTDProcessor::ComputeSoundSpeed() {
  // Chen and Millero with the sea pressure the density takes, in bar.
  const double c = unesco::SoundSpeed(Salinity, Temperature, WorkingPressure);
  SoundSpeed = std::isfinite(c) && c > 0 ? c : 0;
}

void TAuxCTDProcessor::UpdateMeanDensity() {
  // The negated test also rejects NaN. Values between -1 and 0 pass and are clamped to step 0.
  if (!(WorkingPressure > -1) || !std::isfinite(WorkingPressure)) return;
  ProfileIndex = int(Round(EnsureRange(WorkingPressure, 0.0, double(kProfileSteps - 1))));
  const int b = ProfileIndex;
  // Zero marks an empty step, and a filled one is not overwritten.
  if (Density == 0 || DensityProfile[size_t(b)] != 0) return;
  auto step = [&](int i) -> double & { return DensityProfile[size_t(i)]; };
  if (b == 0) {
    step(0) = Density;
  } else if (step(b - 1) != 0) {
    const double m = step(b - 1);
    // A step holds the mean from the surface down, so the new density moves it by one part in b:
    // 1.020 at step 3 and a density of 1.028 at step 4 give 1.022.
    step(b) = m + (Density - m) / b;
  } else {
    step(b) = Density;
    int i = b - 2;
    while (i >= 0 && step(i) == 0) --i;
    if (i >= 0) {
      const double m = step(i);
      // Steps were jumped over, so the mean goes on from the nearest filled step i, and the gap is
      // filled on a straight line. With i = 2, b = 5, m = 1.020 and a density of 1.026, step 5
      // becomes 1.022 and steps 3 and 4 about 1.0207 and 1.0213.
      step(b) = m + (Density - m) / (i + 1);
      for (int j = 1; j <= b - i - 1; ++j) step(i + j) = m + (step(b) - m) * j / (b - i);
    }
  }
  MeanDensity = step(ProfileIndex);
}

void TAuxCTDProcessor::ProcessParameterCodes(const std::vector<std::string> &fields) {
  if (fields.size() <= 3) return;
  // Fields come in pairs of code and value, and a last code without a value is left out. An
  // unknown code is passed over, but one that is not a whole number ends the line, keeping what
  // was set before.
  for (size_t i = 1; i + 1 < fields.size(); i += 2) {
    int64_t code = 0;
    if (!TryStrToInt(fields[i], code)) return;
    const std::string &v = fields[i + 1];
    bool set = false;
    switch (code) {
    case 1:
      set = TryNumberField(v, Temperature);
      break;
    case 6:
      set = TryNumberField(v, Conductivity);
      break;
    case 12:
      set = TryNumberField(v, Salinity);
      break;
    case 20:
      // Scaled only when the field was a number, as otherwise the old value would be divided
      // again.
      if ((set = TryNumberField(v, Pressure))) Pressure /= kPsiPerBar;
      break;
    case 22:
      set = TryNumberField(v, Depth);
      break;
    case 32:
      // From kg per cubic metre to the scale of the computed density: 1025 becomes 1.025.
      if ((set = TryNumberField(v, Density))) Density /= 1000;
      break;
    default:
      break;
    }
    // A value that is empty or not a number is no data.
    if (set) DataSeen = true;
  }
}
