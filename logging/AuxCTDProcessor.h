#pragma once
// TAuxCTDProcessor: depth from a depth gauge or a CTD sonde. Echo-sounder
// depth sentences give the depth directly; the parameter-code sonde line
// ("YSI") gives its values as sent; the raw-count sonde line ("STA") is
// calibrated with the probe's coefficients from "SeaSun.txt" in the data
// folder and turned into salinity (PSS-78), density (EOS-80), a mean
// density profile of the water column and the depth of the measured
// pressure with that mean density and the local gravity.

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Seawater equations in the published UNESCO (1983) forms.
namespace unesco {
// Practical salinity from conductivity (mS/cm), temperature (deg C) and
// pressure (decibar). 0 when the corrected conductivity ratio is negative or
// the result is not above 0.
double Salinity(double conductivity, double temperature, double pressureDbar);
// Density at one standard atmosphere, kg/m3.
double SurfaceDensity(double salinity, double temperature);
// Secant bulk modulus K(S, T, P), pressure in bar.
double SecantBulkModulus(double salinity, double temperature, double pressureBar);
// Speed of sound in sea water (Chen and Millero, 1977), m/s; pressure in
// bar.
double SoundSpeed(double salinity, double temperature, double pressureBar);
} // namespace unesco

class TAuxCTDProcessor {
public:
  static constexpr int kProfileSteps = 6401;
  static constexpr double kPsiPerBar = 14.5037681;

  // Reads "SeaSun.txt" from the data folder when it exists.
  TAuxCTDProcessor();
  // Reads the coefficients from this file instead (tests, tools).
  explicit TAuxCTDProcessor(const std::string &coefficientFile);

  void ProcessString(const std::string &line);

  // Reads the coefficient file; false (coefficients not loaded) when it is
  // missing or cannot be read.
  bool LoadCoefficients(const std::string &path);

  double Pressure = 0;        // bar, or as given
  double WorkingPressure = 0; // bar
  double Conductivity = 0;    // mS/cm
  double Temperature = 0;     // deg C
  double Salinity = 0;
  double Density = 0; // g/cm3
  double Depth = 0;   // m
  double MeanDensity = 0;
  // The local speed of sound (m/s) of the last raw-count set, from its
  // salinity, temperature and working pressure; 0 until one gave it.
  double SoundSpeed = 0;
  std::array<double, kProfileSteps> DensityProfile{};
  int ProfileIndex = 0;
  std::array<double, 9> Coefficients{}; // coefficients 2..10
  bool CoefficientsLoaded = false;
  bool DataSeen = false;

  // Coefficient n (2..10).
  double C(int n) const { return Coefficients[size_t(n - 2)]; }

private:
  void ProcessRawCounts(const std::string &line, const std::vector<std::string> &fields);
  void ProcessParameterCodes(const std::vector<std::string> &fields);
  void ComputeSalinity();
  void ComputeDensity();
  void UpdateMeanDensity();
  void ComputeSoundSpeed();
};
