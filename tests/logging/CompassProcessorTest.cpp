#include "logging/CompassProcessor.h"
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "core/base/Nmea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

using testing_support::Hex;
using testing_support::ToHex;

namespace {

constexpr uint8_t H = TCompassRec::cfHeading, R = TCompassRec::cfRoll, P = TCompassRec::cfPitch,
                  T = TCompassRec::cfTemperature, M = TCompassRec::cfMagField, V = TCompassRec::cfHeave;

// "$" + body + "*" + checksum + line end.
std::string Checked(const std::string &body) { return "$" + body + "*" + NmeaChecksum(body) + "\r\n"; }

TEST(CompassRec, StoredLayout) {
  TCompassRec r;
  r.Heading = 1.5;
  r.Roll = -2.0;
  r.Pitch = 0.25;
  r.Heave = 3.0;
  r.Flags = 0x3F;
  r.MagX = 1;
  r.MagY = -1;
  r.MagZ = 2;
  r.Temperature = 20.5;
  r.ErrorCode = -2;
  std::vector<uint8_t> out(TCompassRec::kSize, 0xEE);
  r.Store(out);
  EXPECT_EQ(ToHex(out), ToHex(Hex("000000000000F83F"  // heading 1.5
                                  "00000000000000C0"  // roll -2
                                  "000000000000D03F"  // pitch 0.25
                                  "0000000000000840"  // heave 3
                                  "3F 00000000000000" // flags, 7 unused
                                  "000000000000F03F"  // MagX 1
                                  "000000000000F0BF"  // MagY -1
                                  "0000000000000040"  // MagZ 2
                                  "0000000000803440"  // temperature 20.5
                                  "FEFFFFFF"          // error code -2
                                  "000000000000000000000000")));
  TCompassRec back;
  ASSERT_TRUE(back.Load(out));
  EXPECT_EQ(back, r);
  EXPECT_FALSE(back.Load(ByteSpan(out).first(87)));
}

struct LineCase {
  std::string line;
  uint8_t flags;
  double heading, roll, pitch, heave;
};

void ExpectRecord(const TCompassProcessor &c, const LineCase &e) {
  EXPECT_EQ(c.Rec.Flags, e.flags);
  EXPECT_EQ(c.IsValid(), e.flags != 0);
  if (e.flags & H) {
    EXPECT_NEAR(c.Rec.Heading, e.heading, 1e-9);
  }
  if (e.flags & R) {
    EXPECT_NEAR(c.Rec.Roll, e.roll, 1e-9);
  }
  if (e.flags & P) {
    EXPECT_NEAR(c.Rec.Pitch, e.pitch, 1e-9);
  }
  if (e.flags & V) {
    EXPECT_NEAR(c.Rec.Heave, e.heave, 1e-9);
  }
}

TEST(CompassProcessor, SentencesAndLetterLines) {
  const double d = 57.295779513082320877;
  const LineCase cases[] = {
      // NMEA heading.
      {"$HEHDT,123.4,T*2B\r\n", H, 123.4, 0, 0, 0},
      {"$HEHDT,,T\r\n", 0, 0, 0, 0, 0},
      {"$HCHDM,-1,M\r\n", 0, 0, 0, 0, 0},
      {"$hchdm,12.5,M", H, 12.5, 0, 0, 0}, // names end-matched in any case
      {"$HCHDG,350,,,12,E\r\n", H, 2, 0, 0, 0},
      {"$HCHDG,98.3,0.0,E,12.6,W*66\r\n", H, 85.7, 0, 0, 0}, // variation first; the checksum does not hide "W"
      {"$HCHDG,10,5,W,,*12\r\n", H, 5, 0, 0, 0},             // deviation when no variation
      {"$HCHDG,10,5,W,\r\n", 0, 0, 0, 0, 0},                 // five fields
      // Motion sensors.
      {"$PHTRO,1.5,P,2.5,B*1C\r\n", P | R, 0, -2.5, -1.5, 0},
      {"$PHTRO,1.5,M,2.5,T\r\n", P | R, 0, 2.5, 1.5, 0},
      {"$PHTRO,-1,M,x,T\r\n", 0, 0, 0, 0, 0},
      {"$PHTRH,1.5,P,2.5,B,0.1,O\r\n", P | R | V, 0, -2.5, -1.5, -0.980665},
      {"$PHTRH,1.5,M,2.5,BX,0.1,U\r\n", P | R | V, 0, 2.5, 1.5, 0.980665}, // roll side must be exactly "B"
      {"$PSXN,10,0,0.1,0.2,1.5708\r\n", P | R | H, 1.5708 * d, 0.2 * d, 0.1 * d, 0},
      {"$PSXN,11,0,0.1,0.2,1.5708\r\n", 0, 0, 0, 0, 0},
      {"$PTMCS,1.5,-31,0.25\r\n", R | V, 0, 1.5, 0, 0.25},
      {"$PTMCS,-31,2,-11\r\n", P, 0, 0, 2, 0},
      {Checked("PTMCD,1.0,2.0,359.0,a,b,cccccc"), R | P | H, 359, 1, 2, 0},
      {"$PTMCD,1.0,2.0,359.0,a,b,cccccc*00\r\n", 0, 0, 0, 0, 0},
      {Checked("PTMCD,-31,2.0,-361,a,b,cccccc"), P, 0, 0, 2, 0},
      {"$HCHCC,45.5\r\n", H, 45.5, 0, 0, 0},
      {"$HCHCC,-361\r\n", 0, 0, 0, 0, 0},
      {"$PDID,1.1,2.2,3.3\r\n", P | R | H, 3.3, 2.2, 1.1, 0},
      {"$PDID,1.1\r\n", P, 0, 0, 1.1, 0},
      // Letter-coded "$" line: "*" required.
      {"$C123.4P-1.2R0.5T21.3*3A\r\n", H | P | R | T, 123.4, 0.5, -1.2, 0},
      // Letter lines of heading and attitude sensors.
      {"H1234P-12R5\r\n", H | P | R, 123.4, 0.5, -1.2, 0}, // no decimal point: tenths
      {"H1234P-12R5", H | P, 123.4, 0, -1.2, 0},           // no line end: the last digit is not read
      {"H123.4P-12R5E0.3\r\n", H | P | R | V, 123.4, 5, -12, 0.3},
      {"P-1.2R0.5\r\n", P | R, 0, 0.5, -1.2, 0},
      {"AH10.5P1R2\r\n", H | P | R, 10.5, 2, 1, 0},
      // Fixed-column motion-sensor line, 27 characters.
      {":00A1F2 -0012F 0150 -0230\r\n", V | R | P, 0, 1.5, -2.3, -0.12},
      {":00A1F2 -0012F 0150 -0230\n", 0, 0, 0, 0, 0},   // 26 characters
      {":00A1F2 -00X2F 0150 -0230\r\n", 0, 0, 0, 0, 0}, // a column that is no integer ends it
      {":00A1F2 -0012F 0150 -0Y30\r\n", V | R, 0, 1.5, 0, -0.12},
      // Nothing of these.
      {"$GPGGA,1,2,3\r\n", 0, 0, 0, 0, 0},
      {"hello", 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0},
  };
  for (const LineCase &c : cases) {
    SCOPED_TRACE(c.line);
    TCompassProcessor p;
    p.ProcessString(c.line, true, 0);
    ExpectRecord(p, c);
  }
}

TEST(CompassProcessor, LetterLineWithMagnetometerAndErrorCode) {
  TCompassProcessor p;
  p.ProcessString("$C10P1R2T20X100Y-200Z300E2.5*00\r\n", true, 0);
  EXPECT_EQ(p.Rec.Flags, H | P | R | T | M);
  EXPECT_EQ(p.Rec.MagX, 100);
  EXPECT_EQ(p.Rec.MagY, -200);
  EXPECT_EQ(p.Rec.MagZ, 300);
  EXPECT_EQ(p.Rec.Temperature, 20);
  EXPECT_EQ(p.Rec.ErrorCode, 2); // halves to even

  // One magnetometer axis missing: the field is not present as a whole.
  p.ProcessString("$C10X100Y-200Z*00\r\n", true, 0);
  EXPECT_EQ(p.Rec.Flags, H);
}

TEST(CompassProcessor, LinesThatChangeNothing) {
  // Lines that fail their checks leave the values as they were; without
  // clearing, even the present bits stay.
  const std::string rejected[] = {
      "$C123.4P-1.2R0.5\r\n",                     // letter line without "*"
      "$PTMCD,1.0,2.0,359.0,a,b,cccccc*00\r\n",   // wrong checksum
      "$PTMCD,1.0,2.0,359.0,a,b,ccccc*00\r\n",    // "*" not at its place
      "$POSII,a,5,b,270.0,c,1.5,d,-2*00\r\n",     // wrong checksum
      "$ZAS0102030405060708090A0B0C0D0E0F10\r\n", // no attitude sensor
  };
  for (const std::string &line : rejected) {
    SCOPED_TRACE(line);
    TCompassProcessor p;
    p.ProcessString("$PDID,1.1,2.2,3.3\r\n", true, 0);
    const TCompassRec before = p.Rec;
    p.ProcessString(line, false, 0);
    EXPECT_EQ(p.Rec, before);
  }
}

TEST(CompassProcessor, PositionAndAttitudeSentenceSetsTheExternalDepth) {
  TConGlobals &g = *CurrentGlobals;
  g.SetExtDepth(0);
  TCompassProcessor p;
  p.ProcessString(Checked("POSII,a,12.5,b,270.0,c,1.5,d,-2"), true, 0);
  EXPECT_EQ(p.Rec.Flags, H | R | P);
  EXPECT_EQ(p.Rec.Heading, 270);
  EXPECT_EQ(p.Rec.Roll, 1.5);
  EXPECT_EQ(p.Rec.Pitch, -2);
  EXPECT_EQ(g.ExtDepth(), 12.5);

  // A depth of -1 or less is not passed on; the sentinels set nothing.
  p.ProcessString(Checked("POSII,a,-1,b,-361,c,-31,d,ab"), true, 0);
  EXPECT_EQ(p.Rec.Flags, 0);
  EXPECT_EQ(g.ExtDepth(), 12.5);
}

// ---- Inertial-module frames ----

// An MTData2 message around the data items, with its check byte.
std::string MTData2(const std::vector<uint8_t> &items, int checkAdjust = 0) {
  std::vector<uint8_t> m{0xFA, 0xFF, 0x36, uint8_t(items.size())};
  m.insert(m.end(), items.begin(), items.end());
  uint8_t sum = 0;
  for (size_t i = 1; i < m.size(); ++i) sum = uint8_t(sum + m[i]);
  m.push_back(uint8_t(0 - sum + checkAdjust));
  return std::string(m.begin(), m.end());
}

std::vector<uint8_t> Item(uint16_t id, const std::vector<float> &values) {
  std::vector<uint8_t> v{uint8_t(id >> 8), uint8_t(id), uint8_t(4 * values.size())};
  for (float f : values) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(u >> s));
  }
  return v;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CompassProcessor, EulerFrames) {
  const float nan = std::nanf("");
  struct Case {
    const char *what;
    std::vector<float> euler; // roll, pitch, yaw
    bool rotated;
    uint8_t flags;
    double roll, pitch, heading;
  };
  const Case cases[] = {
      {"yaw 0 is east", {10, 5, 0}, false, R | P | H, 10, -5, 90},
      {"yaw 90 gives 360, not 0", {0, 0, 90}, false, R | P | H, 0, 0, 360},
      {"negative yaw", {0, 0, -90}, false, R | P | H, 0, 0, 180},
      {"yaw to hundredths", {0, 0, 45.004f}, false, R | P | H, 0, 0, 45},
      {"alignment rotated", {0, 0, 0}, true, R | P | H, 0, 0, 0},
      {"alignment rotated below 0", {0, 0, 30}, true, R | P | H, 0, 0, 330},
      {"NaN roll", {nan, 5, 0}, false, P | H, 0, -5, 90},
      {"roll out of range", {400, -361, 0}, false, H, 0, 0, 90},
      {"yaw out of range", {1, 2, 999}, false, R | P, 1, -2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TCompassProcessor p;
    p.AlignmentRotated = c.rotated;
    p.ProcessString(MTData2(Item(TCompassProcessor::XdiEulerAngles, c.euler)), true, 0);
    EXPECT_EQ(p.Rec.Flags, c.flags);
    EXPECT_NEAR(p.Rec.Roll, c.roll, 1e-4);
    EXPECT_NEAR(p.Rec.Pitch, c.pitch, 1e-4);
    if (c.flags & H) {
      EXPECT_NEAR(p.Rec.Heading, c.heading, 1e-9);
    }
  }
}

TEST(CompassProcessor, QuaternionFrames) {
  const double s = std::sqrt(0.5);
  struct Case {
    const char *what;
    std::vector<float> q;
    uint8_t flags;
    double roll, pitch, heading;
  };
  const Case cases[] = {
      {"identity", {1, 0, 0, 0}, R | P | H, 0, 0, 270},
      {"yaw 90", {float(s), 0, 0, float(s)}, R | P | H, 0, 0, 0},
      {"roll 90", {float(s), float(s), 0, 0}, R | P | H, 90, 0, 270},
      {"pitch 90", {float(s), 0, float(s), 0}, R | P | H, 0, -90, 270},
      {"NaN ends the frame", {1, std::nanf(""), 0, 0}, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TCompassProcessor p;
    p.ProcessString(MTData2(Item(TCompassProcessor::XdiQuaternion, c.q)), true, 0);
    EXPECT_EQ(p.Rec.Flags, c.flags);
    if (!c.flags) continue;
    // Single-precision components: a few hundredths of a degree near 90.
    EXPECT_NEAR(p.Rec.Roll, c.roll, 0.05);
    EXPECT_NEAR(p.Rec.Pitch, c.pitch, 0.05);
    EXPECT_NEAR(std::remainder(p.Rec.Heading - c.heading, 360.0), 0, 0.05);
  }
}

TEST(CompassProcessor, DamagedAndOtherFramesAreDropped) {
  const auto euler = Item(TCompassProcessor::XdiEulerAngles, {1, 2, 3});
  const auto other = Item(0x1020, {7}); // packet counter: skipped by its size
  {
    TCompassProcessor p;
    p.ProcessString(MTData2(other + euler), true, 0);
    EXPECT_EQ(p.Rec.Flags, R | P | H) << "an unknown item is skipped";
  }
  std::string wrongId = MTData2(euler);
  wrongId[2] = 0x32;
  const std::string good = MTData2(euler);
  const std::string cases[] = {
      MTData2(euler, 1),                                        // check byte wrong
      good.substr(0, good.size() - 1),                          // check byte missing
      good.substr(0, 10),                                       // cut short
      wrongId,                                                  // not MTData2
      MTData2(Item(TCompassProcessor::XdiEulerAngles, {1, 2})), // wrong item size
      MTData2({0x20, 0x30, 0x0C, 0, 0, 0}),                     // item longer than the payload
  };
  for (const std::string &f : cases) {
    SCOPED_TRACE(ToHex(std::vector<uint8_t>(f.begin(), f.end())));
    TCompassProcessor p;
    p.ProcessString(f, true, 0);
    EXPECT_EQ(p.Rec.Flags, 0);
  }
}

// ---- Attitude-sensor packets ----

// "$ZAS" packet of channels 0-5, 9 and 10, low byte first.
std::string ZasPacket(const std::array<int16_t, 8> &ch) {
  std::vector<uint8_t> b;
  for (int16_t v : ch) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(uint16_t(v) >> 8));
  }
  std::string hex = ToHex(b);
  std::erase(hex, ' ');
  return "$ZAS" + hex + "\r\n";
}

TEST(CompassProcessor, AttitudeSensorPackets) {
  TCompassProcessor p;
  const std::string level = ZasPacket({0, 0, 0, 0, 0, 0, 0, 0});
  p.ProcessString(level, true, 1.0);
  EXPECT_EQ(p.Rec.Flags, 0) << "no attitude sensor yet";

  TZephAttSenProcessor &s = p.EnsureZephAttSenProcessor();
  // Neutral accelerometer calibration: +-1000 counts full scale.
  for (int i = 0; i < 3; ++i) {
    s.ChannelMin[i] = -1000;
    s.ChannelMax[i] = 1000;
  }
  s.ApplyCalibration();
  EXPECT_FALSE(p.ZephAttSenScaled());

  // Tilted nose down by 30 degrees: accelerometer Y reads +0.5 g.
  const std::string tilted = ZasPacket({0, 500, 0, 0, 0, 0, 0, 0});
  p.ProcessString(tilted, true, 1.0);
  EXPECT_EQ(p.Rec.Flags, H | R | P);
  EXPECT_TRUE(s.NewHexFormat);
  EXPECT_EQ(p.HexPacket.Text, tilted);
  EXPECT_EQ(p.HexPacket.Time, 1.0);
  // Output is the smoothed raw angle: 0.3 of the way on the first packet.
  EXPECT_NEAR(p.Rec.Pitch, -30 * 0.3, 1e-5); // single-precision scales
  EXPECT_NEAR(p.Rec.Roll, 0, 1e-9);

  // A packet with 15 bytes of hexadecimal is not a packet.
  const TCompassRec before = p.Rec;
  p.ProcessString("$ZAS" + std::string(30, '0') + "\r\n", true, 1.0);
  EXPECT_EQ(p.Rec.Flags, 0);
  EXPECT_EQ(p.Rec.Pitch, before.Pitch);

  // Old-form packets need a loaded calibration file.
  p.ProcessString("$AS" + std::string(48, '0') + "\r\n", true, 1.0);
  EXPECT_FALSE(s.NewHexFormat);
  EXPECT_EQ(p.Rec.Flags, 0);
}

TEST(CompassProcessor, ScaledChannelAndMountOffset) {
  TCompassProcessor p;
  EXPECT_EQ(p.GetZephAttSenScaledValue(), 0);
  EXPECT_EQ(p.GetZephAttSenOffset(), 0);
  p.SetZephAttSenOffset(3); // nothing to hold it
  EXPECT_EQ(p.GetZephAttSenOffset(), 0);

  ASSERT_TRUE(p.LoadZephAttSenCalibration(testing_support::SourceFile("tests/logging/data/attsen_golden.cal")));
  EXPECT_EQ(p.Smoothing, 0.1);
  ASSERT_TRUE(p.ZephAttSenScaled()); // channel 9 scale 2.5

  // Channel 9 reads 1000: its average moves a tenth of the way per packet.
  p.ProcessString(ZasPacket({0, 0, 0, 0, 0, 0, 1000, 0}), true, 1.0);
  EXPECT_NEAR(p.GetZephAttSenScaledValue(), 100 * 2.5, 1e-9);
  p.ProcessString(ZasPacket({0, 0, 0, 0, 0, 0, 1000, 0}), true, 1.0);
  EXPECT_NEAR(p.GetZephAttSenScaledValue(), 190 * 2.5, 1e-9);

  p.SetZephAttSenOffsetFromCurrent(true);
  EXPECT_NEAR(p.GetZephAttSenOffset(), 475, 1e-9);
  p.SetZephAttSenOffsetFromCurrent(false);
  EXPECT_EQ(p.GetZephAttSenOffset(), 0);

  EXPECT_FALSE(p.LoadZephAttSenCalibration("/nonexistent/attsen.cal"));
}

TEST(CompassProcessor, ReverseBytes) {
  std::vector<uint8_t> b{1, 2, 3, 4, 5};
  TCompassProcessor::ReverseBytes(b, 4);
  EXPECT_EQ(b, (std::vector<uint8_t>{4, 3, 2, 1, 5}));
  TCompassProcessor::ReverseBytes(b, 99); // held to the buffer
  EXPECT_EQ(b, (std::vector<uint8_t>{5, 1, 2, 3, 4}));
}

} // namespace
