#include "logging/ZephAttSenProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

using testing_support::TempDir;
using testing_support::ToHex;

namespace {

constexpr double Pi = 3.14159265358979323846;
const std::string Golden = testing_support::SourceFile("tests/logging/data/attsen_golden.cal");

using testing_support::ReadBytes;
using testing_support::WriteBytes;

TZephAttCalRecord GoldenRecord() {
  const auto b = ReadBytes(Golden);
  TZephAttCalRecord r{};
  std::copy_n(b.begin(), std::min(b.size(), r.size()), r.begin());
  return r;
}

// Seconds as a day count.
TDateTime At(double seconds) { return 46000 + seconds / 86400; }

TZephAttPacket Packet(std::initializer_list<std::pair<int, int16_t>> channels) {
  TZephAttPacket p;
  p.Type = 1;
  for (auto [i, v] : channels) p.Channel[size_t(i)] = v;
  return p;
}

TEST(ZephAttSenProcessor, GoldenCalibrationFile) {
  const auto file = ReadBytes(Golden);
  ASSERT_EQ(file.size(), zephcal::Size);

  TZephAttSenProcessor s;
  ASSERT_TRUE(s.LoadCalibrationFile(Golden));
  EXPECT_TRUE(s.CalibrationLoaded);
  EXPECT_FALSE(s.CalibratedOutput); // the owner has not allowed it
  // The record is kept byte for byte, unread bytes included.
  EXPECT_EQ(ToHex(std::vector<uint8_t>(s.CalRecord.begin(), s.CalRecord.end())), ToHex(file));

  EXPECT_EQ(s.ChannelMin, (std::array<int16_t, 12>{-1000, -1100, -900, -500, -300, -400, 10, 20, 30, 0, 0, 0}));
  EXPECT_EQ(s.ChannelMax, (std::array<int16_t, 12>{1000, 900, 1100, 500, 700, 400, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(s.CompCoeff, (std::array<int8_t, 12>{10, 0, 0, 0, 0, 0, 0, 0, 0, 0, -20, 50}));
  EXPECT_EQ(s.Channel9Scale, 2.5);
  EXPECT_TRUE(s.IsScaled());
  EXPECT_EQ(s.MagXMin, -400);
  EXPECT_EQ(s.MagYMin, -100);
  EXPECT_EQ(s.MagXMax, 600);
  EXPECT_EQ(s.MagYMax, 300);
  EXPECT_EQ(s.RecMagWord1, 0xFF9CFE70u);
  EXPECT_EQ(s.RecMagWord2, 0x012C0258u);

  // Derived: accelerometer centres and 2/span; magnetometer centres and
  // 49.2471 per half span; gyro offsets are the minima.
  EXPECT_EQ(s.AxisOffset, (std::array<int16_t, 12>{0, -100, 100, 0, 200, 0, 10, 20, 30, 0, 0, 0}));
  const float expected[9] = {0.001f, 0.001f, 0.001f, float(49.2471 / 500), float(49.2471 / 500), float(49.2471 / 400),
                             1,      1,      1};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(s.AxisScale[size_t(i)], expected[i]) << i;
  // Soft iron: X spans 1000, Y 400: Y is stretched, both are centred.
  EXPECT_FLOAT_EQ(s.SoftIronScaleX, 1);
  EXPECT_FLOAT_EQ(s.SoftIronScaleY, 2.5);
  EXPECT_FLOAT_EQ(s.SoftIronOffsetX, -100);
  EXPECT_FLOAT_EQ(s.SoftIronOffsetY, -250);

  // The same record through a file written back: the same bytes and state.
  const std::string copy = TempDir() + "/copy.cal";
  WriteBytes(copy, std::vector<uint8_t>(s.CalRecord.begin(), s.CalRecord.end()));
  TZephAttSenProcessor again;
  ASSERT_TRUE(again.LoadCalibrationFile(copy));
  EXPECT_EQ(again.CalRecord, s.CalRecord);
  EXPECT_EQ(again.AxisOffset, s.AxisOffset);
  EXPECT_EQ(again.AxisScale, s.AxisScale);
}

TEST(ZephAttSenProcessor, CalibrationVariants) {
  // Mounted inverted: the Y extremes swap and change sign.
  {
    TZephAttCalRecord r = GoldenRecord();
    r[zephcal::Inverted] = 1;
    TZephAttSenProcessor s;
    s.SetCalibration(r);
    EXPECT_FLOAT_EQ(s.SoftIronOffsetY, 250);
    EXPECT_FLOAT_EQ(s.SoftIronScaleY, 2.5);
  }
  // Calibrated output needs the owner's permission and a gyro scale.
  {
    TZephAttSenProcessor s;
    s.AllowCalibratedOutput = true;
    EXPECT_TRUE(s.SetCalibration(GoldenRecord()));
    TZephAttCalRecord r = GoldenRecord();
    StoreLE<float>(r, zephcal::GyroScale, 0.0f);
    EXPECT_FALSE(s.SetCalibration(r));
  }
  // Equal extremes give scale 1, not a division by zero; a zero X range
  // leaves the soft-iron scales at 1.
  {
    TZephAttSenProcessor s;
    s.ChannelMin[0] = s.ChannelMax[0] = 5;
    s.ChannelMin[3] = s.ChannelMax[3] = -7;
    s.MagYMin = -100;
    s.MagYMax = 100;
    s.ApplyCalibration();
    EXPECT_EQ(s.AxisScale[0], 1);
    EXPECT_EQ(s.AxisOffset[0], 5);
    EXPECT_EQ(s.AxisScale[3], 1);
    EXPECT_EQ(s.AxisOffset[3], -7);
    EXPECT_EQ(s.SoftIronScaleX, 1);
    EXPECT_EQ(s.SoftIronScaleY, 1);
    EXPECT_TRUE(std::isfinite(s.SoftIronOffsetX));
  }
  // A file too short for a record, or missing, changes nothing.
  {
    auto bytes = ReadBytes(Golden);
    bytes.pop_back();
    const std::string name = TempDir() + "/short.cal";
    WriteBytes(name, bytes);
    TZephAttSenProcessor s;
    EXPECT_FALSE(s.LoadCalibrationFile(name));
    EXPECT_FALSE(s.LoadCalibrationFile(TempDir() + "/none.cal"));
    EXPECT_FALSE(s.CalibrationLoaded);
    EXPECT_EQ(s.ChannelMax[0], 0);
    EXPECT_FALSE(s.IsScaled());
  }
}

TEST(ZephAttSenProcessor, TiltFromTheAccelerometers) {
  // Golden calibration: X centre 0, Z centre 100, 1000 counts per g.
  struct Case {
    const char *what;
    int16_t x, z;
    bool inverted;
    bool upsideDown;
    double roll;
  };
  const Case cases[] = {
      {"level", 0, -900, false, false, 0},
      {"level, upside down", 0, 1100, false, true, -Pi},
      {"30 degrees, upside down", 500, 1100, false, true, 5 * Pi / 6},
      {"inverted mount, upright reading", 500, -900, true, true, -5 * Pi / 6},
      {"inverted mount, reading upside down", 500, 1100, true, false, -Pi / 6},
      {"beyond the calibrated range", 5000, -900, false, false, Pi / 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TZephAttSenProcessor s;
    s.SetCalibration(GoldenRecord());
    s.ProcessPacket(Packet({{0, c.x}, {1, -100}, {2, c.z}}), c.inverted, false, At(0));
    EXPECT_EQ(s.UpsideDown, c.upsideDown);
    // The scales are single precision.
    EXPECT_NEAR(s.RawRoll, c.roll, 1e-6);
    EXPECT_NEAR(s.RawPitch, 0, 1e-6);
    EXPECT_NEAR(s.SmoothRoll, 0.3 * c.roll, 1e-6);
  }
}

TEST(ZephAttSenProcessor, HeadingQuadrants) {
  struct Case {
    double x, y, heading;
  };
  const Case cases[] = {
      {0, -1, Pi / 2},     {0, 1, 3 * Pi / 2}, {1, -1, Pi / 4}, {1, 1, 7 * Pi / 4},
      {-1, 1, 5 * Pi / 4}, {-1, 0, Pi},        {1, 0, 0},       {0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    TZephAttSenProcessor s;
    s.MagX = c.x;
    s.MagY = c.y;
    EXPECT_NEAR(s.HeadingOf(0, 0), c.heading, 1e-12);
  }
}

TEST(ZephAttSenProcessor, SettlesFromTheSeventhPacketAndAgainAfterTheClockGoesBack) {
  TZephAttSenProcessor s;
  std::vector<bool> running;
  for (int k = 1; k <= 7; ++k) {
    s.ProcessPacket(Packet({}), false, false, At(k));
    running.push_back(s.Running);
  }
  EXPECT_EQ(running, (std::vector<bool>{false, false, false, false, false, false, true}));
  EXPECT_DOUBLE_EQ(s.Dt, 1.0);

  // Packet 8 goes back in time; from the packet after it the filter settles
  // again and runs from the seventh packet after the one that went back.
  s.ProcessPacket(Packet({}), false, false, At(3));
  EXPECT_DOUBLE_EQ(s.Dt, 4.0); // the span between the two, never negative
  running.clear();
  for (int k = 4; k <= 10; ++k) {
    s.ProcessPacket(Packet({}), false, false, At(k));
    running.push_back(s.Running);
  }
  EXPECT_EQ(running, (std::vector<bool>{false, false, false, false, false, false, true}));

  s.ResetFilter();
  EXPECT_EQ(s.SettleCount, -5);
  EXPECT_FALSE(s.CalibratedOutput);
}

// A calibrated sensor lying level, heading north-east, gyros at rest but
// for the given rates (in counts above their offsets).
struct Level {
  TZephAttSenProcessor s;
  explicit Level() {
    s.AllowCalibratedOutput = true;
    EXPECT_TRUE(s.SetCalibration(GoldenRecord()));
  }
  void Feed(double t, int rollCounts = 0, int pitchCounts = 0, int headingCounts = 0, int16_t z = -900) {
    // Gyro offsets 10, 20, 30: roll rate = (ch7 + 20) K, pitch (ch6 + 10) K,
    // heading -(ch8 + 30) K.
    s.ProcessPacket(Packet({{1, -100},
                            {2, z},
                            {3, 500},
                            {4, -300},
                            {6, int16_t(pitchCounts - 10)},
                            {7, int16_t(rollCounts - 20)},
                            {8, int16_t(-headingCounts - 30)}}),
                    false, false, At(t));
  }
  void Settle() {
    for (int k = 0; k < 6; ++k) Feed(0.1 * k);
    EXPECT_FALSE(s.Running);
  }
};

TEST(ZephAttSenProcessor, FilterIntegratesTheGyros) {
  const double K = TZephAttSenProcessor::GyroK;
  {
    Level l;
    l.Settle();
    EXPECT_NEAR(l.s.HeadingFilter.State, Pi / 4, 1e-6); // started at the magnetometer heading
    l.Feed(0.6, 100, 0, 0);
    ASSERT_TRUE(l.s.Running);
    EXPECT_NEAR(l.s.Dt, 0.1, 1e-12);
    EXPECT_NEAR(l.s.RollFilter.State, 100 * K * 0.1, 1e-12);
    EXPECT_NEAR(l.s.OutputRoll(), 100 * K * 0.1, 1e-12);
    EXPECT_NEAR(l.s.PitchFilter.State, 0, 1e-12);
  }
  {
    Level l;
    l.Settle();
    l.Feed(0.6, 0, -50, 0);
    EXPECT_NEAR(l.s.PitchFilter.State, -50 * K * 0.1, 1e-12);
  }
  {
    Level l;
    l.Settle();
    const double start = l.s.HeadingFilter.State;
    l.Feed(0.6, 0, 0, 100);
    EXPECT_NEAR(l.s.HeadingFilter.State - start, 100 * K * 0.1, 1e-9);
  }
  // Without gyro rates the filter follows the smoothed angles with gain
  // 0.05 toward them.
  {
    Level l;
    l.Settle();
    l.s.RollFilter.State = l.s.RollFilter.PrevState = 0.2;
    l.Feed(0.6);
    EXPECT_NEAR(l.s.RollFilter.State, 0.2 + (l.s.SmoothRoll - 0.2) * 0.05, 1e-12);
  }
}

TEST(ZephAttSenProcessor, TurningOverReflectsTheRollState) {
  Level l;
  l.Settle();
  l.Feed(0.6);
  EXPECT_NEAR(l.s.RollFilter.State, 0, 1e-12);
  l.Feed(0.7, 0, 0, 0, 1100); // now upside down
  // The state jumps to the other side (near +-pi) instead of crawling there
  // at the filter's gain.
  EXPECT_GT(std::fabs(l.s.RollFilter.State), 0.9 * Pi);
  EXPECT_FALSE(l.s.Flipped);
  EXPECT_TRUE(l.s.WasUpsideDown);
}

TEST(ZephAttSenProcessor, HexPackets) {
  TZephAttSenProcessor s;
  s.Packet.Channel[6] = 66;
  s.Packet.Channel[11] = 111;
  s.NewHexFormat = true;
  // Channels 0-5, 9 and 10, low byte first.
  EXPECT_TRUE(s.ProcessHexPacket(At(1), "$ZAS0100020003000400050006000900FFFF\r\n"));
  EXPECT_EQ(s.Packet.Channel, (std::array<int16_t, 12>{1, 2, 3, 4, 5, 6, 66, 0, 0, 9, -1, 111}));
  EXPECT_EQ(s.Packet.Type, 1);
  EXPECT_EQ(s.Time, At(1));

  const std::string refused[] = {
      "$ZAS01000200030004000500060009FFFF\r\n",     // 15 bytes
      "$ZAS0100020003000400050006000900FFFFFF\r\n", // 17 bytes
      "$ZAS0100020003000400050006000900FFFG\r\n",   // not hexadecimal
      "$ZAS",
  };
  for (const std::string &t : refused) EXPECT_FALSE(s.ProcessHexPacket(At(2), t)) << t;
  EXPECT_EQ(s.Time, At(1));

  // The old form carries all twelve channels and needs a calibration file.
  s.NewHexFormat = false;
  std::string old = "$AS";
  for (int i = 1; i <= 12; ++i) old += ToHex({uint8_t(i), 0}).erase(2, 1); // "0i00"
  old += "\r\n";
  EXPECT_FALSE(s.ProcessHexPacket(At(3), old));
  ASSERT_TRUE(s.LoadCalibrationFile(Golden));
  EXPECT_TRUE(s.ProcessHexPacket(At(3), old));
  EXPECT_EQ(s.Packet.Channel, (std::array<int16_t, 12>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(ZephAttSenProcessor, CompensationAgainstTheReferenceChannel) {
  TZephAttSenProcessor s;
  s.SetCalibration(GoldenRecord()); // coefficients: ch0 10, ch10 -20, ch11 50 (the reference)
  s.Packet.Channel = {1000, 7, 0, 0, 0, 0, 0, 0, 0, 0, 32767, 40};
  s.CompensateChannels(false);
  EXPECT_EQ(s.Compensated, s.Packet.Channel);
  s.CompensateChannels(true);
  // (50 - 40) x 10 / 100 = 1; channel 11 is corrected with its own
  // coefficient.
  EXPECT_EQ(s.Compensated[0], 1001);
  EXPECT_EQ(s.Compensated[1], 7);
  EXPECT_EQ(s.Compensated[10], 32765);
  EXPECT_EQ(s.Compensated[11], 45);
  // Corrections that pass the ends of the 16-bit range are held there.
  s.Packet.Channel[0] = 32767;
  s.Packet.Channel[10] = -32768;
  s.Packet.Channel[11] = -32768;
  s.CompensateChannels(true);
  EXPECT_EQ(s.Compensated[0], 32767);
  EXPECT_EQ(s.Compensated[10], -32768);
  EXPECT_EQ(s.Compensated[11], -32768 + 16409);
}

TEST(ZephAttSenProcessor, Captures) {
  TZephAttSenProcessor s;
  s.StartAxisCapture(1, 0, 2);
  EXPECT_EQ(s.ChannelMin[0], 32767);
  EXPECT_EQ(s.ChannelMax[2], -32768);
  s.CaptureAxisRange(Packet({{0, 5}, {1, -3}, {2, 9}, {3, 99}}), 0, 2);
  TZephAttPacket other = Packet({{0, 500}});
  other.Type = 2;
  s.CaptureAxisRange(other, 0, 2); // another packet type: not counted
  s.CaptureAxisRange(Packet({{0, -5}, {1, 4}, {2, 9}}), 0, 2);
  EXPECT_EQ(s.ChannelMin[0], -5);
  EXPECT_EQ(s.ChannelMax[0], 5);
  EXPECT_EQ(s.ChannelMin[1], -3);
  EXPECT_EQ(s.ChannelMax[1], 4);
  EXPECT_EQ(s.ChannelMax[3], 0); // outside the range

  s.StartMagCapture();
  EXPECT_EQ(s.CaptureType, 9);
  EXPECT_EQ(s.MagXMin, 32767);
  EXPECT_EQ(s.MagYMax, -32768);
  TZephAttPacket m = Packet({{3, 120}, {4, -80}});
  m.Type = 9;
  s.CaptureMagRange(m);
  s.CaptureMagRange(Packet({{3, 999}})); // type 1: not counted
  m.Channel[3] = 150;
  m.Channel[4] = -90;
  s.CaptureMagRange(m);
  EXPECT_EQ(s.MagCapture, (std::array<int32_t, 4>{120, 150, -90, -80}));
}

} // namespace
