#include "logging/AuxCTDProcessor.h"

#include "SensorTestSupport.h"
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "logging/SensorPublish.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using testing_support::TempDir;

// Check values published with the UNESCO (1983) algorithms.
TEST(UnescoEquations, MatchThePublishedCheckValues) {
  EXPECT_NEAR(unesco::Salinity(42.914, 15, 0), 35.0, 1e-4);
  EXPECT_NEAR(unesco::Salinity(1.888091 * 42.914, 40, 10000), 40.0, 1e-4);

  EXPECT_NEAR(unesco::SurfaceDensity(0, 5), 999.96675, 1e-5);
  EXPECT_NEAR(unesco::SurfaceDensity(35, 5), 1027.67547, 1e-5);
  EXPECT_NEAR(unesco::SecantBulkModulus(0, 5, 0), 20337.80375, 1e-5);
  EXPECT_NEAR(unesco::SecantBulkModulus(35, 5, 0), 22185.93358, 1e-5);
  EXPECT_NEAR(unesco::SecantBulkModulus(35, 25, 1000), 27108.94504, 1e-5);
  const double k = unesco::SecantBulkModulus(35, 25, 1000);
  EXPECT_NEAR(unesco::SurfaceDensity(35, 25) / (1 - 1000 / k), 1062.53817, 1e-5);
  EXPECT_NEAR(unesco::SoundSpeed(40, 40, 1000), 1731.995, 1e-3);

  // A negative conductivity ratio has no salinity.
  EXPECT_EQ(unesco::Salinity(-1, 15, 0), 0);
}

namespace {
// Pressure bar = count / 100; conductivity = count / 100; temperature =
// count / 100 - 5.
std::string Coefficients() {
  const std::string path = TempDir() + "/SeaSun.txt";
  std::ofstream out(path);
  out << "Probe 1234\r\n0\r\n0.1\r\n0\r\n0\r\n0.01\r\n0\r\n0\r\n-5\r\n0.01\r\n99\r\n";
  return path;
}

// A raw-count line: 12 fields and exactly 41 characters with its line end.
std::string StaLine(int pressure, int temperature, int conductivity, size_t length = 41) {
  std::string s = "$STA,01," + std::to_string(pressure) + "," + std::to_string(temperature) + "," +
                  std::to_string(conductivity) + ",0,0,0,0,0,0,";
  while (s.size() + 2 < length) s += '0';
  return s + "\r\n";
}

struct Env {
  TConGlobals g; // current for the test
  Env() {
    g.SetMeasuredBarometer(1000);
    g.SetLatitude(45);
  }
};
} // namespace

TEST(AuxCTDProcessor, RawCountLineCalibratesAndGivesDepth) {
  Env env;
  TAuxCTDProcessor p(Coefficients());
  ASSERT_TRUE(p.CoefficientsLoaded);
  EXPECT_EQ(p.C(3), 0.1);
  EXPECT_EQ(p.C(10), 0.01);

  p.ProcessString(StaLine(1000, 2000, 4291));
  EXPECT_TRUE(p.DataSeen);
  EXPECT_DOUBLE_EQ(p.Pressure, 10);
  EXPECT_DOUBLE_EQ(p.WorkingPressure, 10);
  EXPECT_DOUBLE_EQ(p.Conductivity, 42.91);
  EXPECT_DOUBLE_EQ(p.Temperature, 15);
  EXPECT_DOUBLE_EQ(p.Salinity, unesco::Salinity(42.91, 15, 100));
  const double rho = unesco::SurfaceDensity(p.Salinity, 15) / (1 - 10 / unesco::SecantBulkModulus(p.Salinity, 15, 10));
  EXPECT_DOUBLE_EQ(p.Density, rho / 1000);
  EXPECT_NEAR(p.Density, 1.0264, 1e-4); // sea water near 35 at 15 degrees
  EXPECT_EQ(p.ProfileIndex, 10);
  EXPECT_DOUBLE_EQ(p.MeanDensity, p.Density);
  EXPECT_DOUBLE_EQ(p.Depth, 10 / p.MeanDensity * 10.19734607 * (9.80665 / env.g.Gravity()));
  // The set's local speed of sound, at the sea pressure the density takes.
  EXPECT_DOUBLE_EQ(p.SoundSpeed, unesco::SoundSpeed(p.Salinity, 15, 10));
  EXPECT_NEAR(p.SoundSpeed, 1508.3, 0.1); // sea water near 35 at 15 degrees, 10 bar

  // The same step again keeps the mean density in use.
  const double mean = p.MeanDensity;
  p.ProcessString(StaLine(1000, 500, 4291));
  EXPECT_EQ(p.MeanDensity, mean);
}

TEST(AuxCTDProcessor, RawCountLineNeedsExactShapeAndCoefficients) {
  Env env;
  TAuxCTDProcessor p(Coefficients());
  for (const std::string &bad : {StaLine(1000, 2000, 4291, 40), StaLine(1000, 2000, 4291, 42),
                                 std::string("$STA,01,1000,2000,4291,0,0,0,0,0,000000\r\n")}) {
    p.ProcessString(bad);
    EXPECT_FALSE(p.DataSeen) << bad;
  }
  TAuxCTDProcessor none(TempDir() + "/missing.txt");
  EXPECT_FALSE(none.CoefficientsLoaded);
  none.ProcessString(StaLine(1000, 2000, 4291));
  EXPECT_FALSE(none.DataSeen);
  // A count that is not an integer ends the line after the values before it.
  std::string line = StaLine(1000, 2000, 4291);
  line.replace(line.find("4291"), 4, "42X1");
  p.ProcessString(line);
  EXPECT_TRUE(p.DataSeen);
  EXPECT_DOUBLE_EQ(p.Pressure, 10);
  EXPECT_EQ(p.Conductivity, 0);
}

TEST(AuxCTDProcessor, MeanDensityProfileFillsAndInterpolates) {
  Env env;
  TAuxCTDProcessor p(Coefficients());
  // Working pressure 0: step 0, depth 0, which is not published.
  PublishDepthGaugeLine(p, StaLine(0, 2000, 4291), env.g);
  const double d0 = p.DensityProfile[0];
  EXPECT_GT(d0, 1.0);
  EXPECT_EQ(p.Depth, 0);
  EXPECT_FALSE(env.g.ExtDepthValid());

  // Step 4 with steps 1..3 empty: filled in a straight line.
  p.ProcessString(StaLine(400, 2000, 4291));
  const double d4 = p.DensityProfile[4];
  EXPECT_DOUBLE_EQ(d4, p.Density); // nearest filled step 0: (D - m) / 1
  EXPECT_DOUBLE_EQ(p.DensityProfile[2], d0 + (d4 - d0) * 2 / 4);
  // Step 5 after a filled step 4.
  p.ProcessString(StaLine(500, 2000, 4291));
  EXPECT_DOUBLE_EQ(p.DensityProfile[5], d4 + (p.Density - d4) / 5);
  EXPECT_DOUBLE_EQ(p.MeanDensity, p.DensityProfile[5]);
  EXPECT_GT(p.Depth, 0);
}

TEST(AuxCTDProcessor, SentenceAndSondeForms) {
  Env env;
  TAuxCTDProcessor p(TempDir() + "/none.txt");
  struct Case {
    const char *line;
    double TAuxCTDProcessor::*field;
    double value;
  } cases[] = {
      {"$SDDBT,32.8,f,10.0,M,5.4,F\r\n", &TAuxCTDProcessor::Depth, 10.0},
      {"$SDDBS,3.0,f,1.5,M,0.5,F\r\n", &TAuxCTDProcessor::Depth, 1.5},
      {"$SDDBS,3.0,f\r\n", &TAuxCTDProcessor::Depth, 1.5}, // no "M": depth stays
      {"$YSI,20,14.5037681,32,1025\r\n", &TAuxCTDProcessor::Pressure, 1.0},
      {"$YSI,20,14.5037681,32,1025\r\n", &TAuxCTDProcessor::Density, 1.025},
      {"$YSI,1,12.5,6,40.1,12,34.9,22,7.5\r\n", &TAuxCTDProcessor::Temperature, 12.5},
      {"$YSI,1,12.5,6,40.1,12,34.9,22,7.5\r\n", &TAuxCTDProcessor::Depth, 7.5},
      {"$YSI,1,13,X,5,22,99\r\n", &TAuxCTDProcessor::Temperature, 13}, // code X ends the line
      {"$YSI,1,13,X,5,22,99\r\n", &TAuxCTDProcessor::Depth, 7.5},
      {"*0001012.34BAR\r\n", &TAuxCTDProcessor::Pressure, 12.34 * 14.5037681},
      {"*000101.5\r\n", &TAuxCTDProcessor::Pressure, 1.5},
      {"$SDDBT,1;2,M\r\n", &TAuxCTDProcessor::Depth, 7.5}, // ";" is not accepted here
      // Fields that are empty or not numbers are no data: the values stay.
      {"$SDDBT,,f,x.5,M\r\n", &TAuxCTDProcessor::Depth, 7.5},
      {"$YSI,22,abc,1,\r\n", &TAuxCTDProcessor::Depth, 7.5},
      {"$YSI,22,abc,1,\r\n", &TAuxCTDProcessor::Temperature, 13},
      {"*0001zz.5\r\n", &TAuxCTDProcessor::Pressure, 1.5},
  };
  for (const Case &c : cases) {
    p.ProcessString(c.line);
    EXPECT_NEAR(p.*c.field, c.value, 1e-12) << c.line;
  }
  EXPECT_TRUE(p.DataSeen);

  // The data module republishes a kept depth above 0.
  PublishDepthGaugeLine(p, "$SDDBT,,f,,M\r\n", env.g);
  EXPECT_TRUE(env.g.ExtDepthValid());
  EXPECT_EQ(env.g.ExtDepth(), 7.5);
}
