// The configuration rules of the head types, as tables worked out from the
// rules' formulas here: transducer constants, range lines and compression,
// transmit length, main gain code and percent scale, automatic
// configurations, beam layouts and the VDSL link profiles on the wire.
#include "SonarFixture.h"
#include "multibeam/GainHolders.h"
#include "multibeam/HeadTypes.h"
#include "multibeam/Protocol.h"
#include "multibeam/TransducerConstants.h"

#include <cmath>
#include <future>
#include <thread>

using namespace sonarfixture;
using talmira::TransducerConstants;

namespace rulestest {

uint16_t Word(const talmira::Message &m, size_t at) { return m.Get16(at); }

} // namespace rulestest

using rulestest::Word;

TEST(MultibeamRules, TransducerConstantsByHeadType) {
  struct Row {
    int Type;
    double Frequency, ModFrequency, Aperture;
    int Zones, Steps;
    double MinSpeed, MaxSpeed;
  };
  // 125 MHz / D / 18 / 4 and / 8; steps (2^27 - first address) / 2^21.
  const Row rows[] = {
      {0, 125e6 / 2.4 / 72, 125e6 / 2.4 / 576, 120, 21, 60, 1400.0, 1588.8},
      {3, 125e6 / 2.8 / 72, 125e6 / 2.8 / 576, 130, 21, 56, 1406.4, 1582.4},
      {7, 125e6 / 2.4 / 72, 125e6 / 2.4 / 576, 120, 21, 56, 1406.4, 1582.4},
      {208, 125e6 / 2.4 / 72, 125e6 / 2.4 / 576, 130, 21, 56, 1406.4, 1582.4},
      {33, 125e6 / 2.4 / 72, 125e6 / 2.4 / 576, 120, 170, 0, 1400.0, 1588.8},
      {37, 125e6 / 2.8 / 72, 125e6 / 2.8 / 576, 120, 170, 0, 1400.0, 1588.8},
  };
  for (const Row &r : rows) {
    TransducerConstants k;
    ASSERT_TRUE(TransducerConstants::ForHeadType(r.Type, k)) << r.Type;
    EXPECT_NEAR(k.Frequency(), r.Frequency, 1e-6) << r.Type;
    EXPECT_NEAR(k.ModFrequency(), r.ModFrequency, 1e-6) << r.Type;
    EXPECT_EQ(k.Aperture, r.Aperture) << r.Type;
    EXPECT_EQ(k.ZoneCount(), r.Zones) << r.Type;
    EXPECT_EQ(k.SpeedSteps(), r.Steps) << r.Type;
    EXPECT_NEAR(k.MinimumSpeed(), r.MinSpeed, 1e-9) << r.Type;
    EXPECT_NEAR(k.MaximumSpeed(), r.MaxSpeed, 1e-9) << r.Type;
  }
  // The worked numbers: about 723.38 and 90.422 kHz at D = 2.4.
  TransducerConstants k;
  TransducerConstants::ForHeadType(1, k);
  EXPECT_NEAR(k.Frequency(), 723380, 1);
  EXPECT_NEAR(k.ModFrequency(), 90422, 1);
  EXPECT_EQ(TransducerConstants::FlashImageLength(21), (21u * 256 + 1) * 96 * 4);
  // Another type leaves the constants as they were.
  EXPECT_FALSE(TransducerConstants::ForHeadType(99, k));
  EXPECT_NEAR(k.Frequency(), 723380, 1);
}

TEST_F(SonarTest, MainGainPercentScale) {
  struct Row {
    int Percent, Type, Code, Back;
  };
  // Code = (p' - 80) x 2700 / 420 + 1000 with p' by range type; back the
  // inverse, truncated.
  const Row rows[] = {
      {499, 0, 3693, 498}, {500, 1, 3346, 499}, {665, 3, 3700, 665}, {80, 0, 1000, 80},
      {40, 0, 1000, 80},   {554, 1, 3693, 553}, {555, 2, 3346, 554}, {700, 3, 3700, 665},
  };
  for (const Row &r : rows) {
    Sonar->SetMainGainPercent(r.Percent);
    const uint16_t word = rulestest::Word(Sonar->PingConfiguration(), talmira::ping::MainGain);
    EXPECT_EQ(word >> 14, r.Type) << r.Percent;
    EXPECT_EQ(word & 0xFFF, r.Code) << r.Percent;
    EXPECT_EQ(Sonar->GetMainGainPercent(), r.Back) << r.Percent;
  }
}

TEST_F(SonarTest, RangeLinesCompressionAndLineCaps) {
  using namespace talmira::ping;
  // A profiler's minimum is 128 lines.
  Sonar->SetHeadType(3);
  Sonar->SetRangeLines(20);
  EXPECT_EQ(rulestest::Word(Sonar->PingConfiguration(), EndRange), 128);

  // Software mode 4 picks the compression from the line count; above 23999
  // the end range is 24000 before the cap of the default ExtMode (20000).
  Net.SoftwareMode.store(CTalmiraNetwork::kModeDrosnaC);
  struct Row {
    uint16_t Lines;
    int Code;
    uint16_t End;
  };
  for (const Row &r : {Row{1499, 0, 1499}, Row{1500, 1, 1500}, Row{5999, 2, 5999}, Row{6000, 3, 6000},
                       Row{12000, 4, 12000}, Row{30000, 4, 20000}}) {
    EXPECT_EQ(Sonar->SetRangeLines(r.Lines), 20000);
    const auto p = Sonar->PingConfiguration();
    EXPECT_EQ(rulestest::Word(p, RangeCompression), r.Code) << r.Lines;
    EXPECT_EQ(rulestest::Word(p, EndRange), r.End) << r.Lines;
    EXPECT_EQ(Sonar->RequestedCompressionFactor(), 1 << r.Code);
  }
  // Mode 5 by the line-count table entry of the quality (6: 2048 lines).
  Net.SoftwareMode.store(CTalmiraNetwork::kModeYubC);
  for (const Row &r : {Row{2047, 0, 2047}, Row{2048, 1, 2048}, Row{8191, 2, 8191}, Row{8192, 3, 8192}}) {
    Sonar->SetRangeLines(r.Lines);
    EXPECT_EQ(rulestest::Word(Sonar->PingConfiguration(), RangeCompression), r.Code) << r.Lines;
  }
  // Line caps by ExtMode's data type and size bit.
  Net.SoftwareMode.store(CTalmiraNetwork::kModeYub);
  for (const auto &[ext, cap] : {std::pair{0, 10000}, {4, 20000}, {1, 5000}, {2, 5000}, {3, 8000}}) {
    Sonar->EditSonar([&, ext = ext](CQynSonar::SonarBlocks &b) {
      b.Ping.LE16(ExtMode, uint16_t(ext));
      return 0;
    });
    EXPECT_EQ(Sonar->SetRangeLines(30000), cap);
    EXPECT_EQ(rulestest::Word(Sonar->PingConfiguration(), EndRange), cap);
  }
  // Range compression codes and the zoom's factors.
  Sonar->SetRangeCompression(7, true);
  EXPECT_EQ(rulestest::Word(Sonar->PingConfiguration(), RangeCompression), 0x100);
  EXPECT_EQ(Sonar->RequestedCompressionFactor(), 1);
  Sonar->SetRangeCompression(4, false);
  EXPECT_EQ(Sonar->RequestedCompressionFactor(), 16);
  Sonar->SetZoomRangeCompression(4, false);
  EXPECT_EQ(Sonar->EditSonar([](CQynSonar::SonarBlocks &b) { return b.Zoom.Get16(talmira::zoom::RangeCompression); }),
            2);
}

TEST_F(SonarTest, TransmitLengthByHeadClass) {
  using namespace talmira::ping;
  auto tx = [&] { return rulestest::Word(Sonar->PingConfiguration(), TXLength); };
  // Imagers: rule A.
  for (const auto &[range, length] :
       {std::pair{5.0, 4}, {30.0, 4 + 14}, {49.9, 4 + 27}, {75.0, 32 + 48}, {150.0, 128}}) {
    Sonar->AutoTXLength(range);
    EXPECT_EQ(tx(), length) << range;
  }
  // Profilers: compression factor x 16, at most 128.
  Sonar->SetHeadType(3);
  Sonar->SetRangeCompression(2, false);
  Sonar->AutoTXLength(30);
  EXPECT_EQ(tx(), 64);
  Sonar->SetRangeCompression(4, false);
  Sonar->AutoTXLength(30);
  EXPECT_EQ(tx(), 128);
  // Yub-class imagers: from the end range and quality, and the attenuation
  // steps of an automatic source level by range in the high byte.
  Sonar->SetHeadType(33);
  Sonar->SetRangeCompression(0, false);
  Sonar->EditSonar([](CQynSonar::SonarBlocks &b) {
    b.Ping.LE16(EndRange, 1024);
    return 0;
  });
  for (const auto &[range, high, db] :
       {std::tuple{20.0, 0, 0.0}, {12.0, 1, 6.0}, {8.0, 3, 12.0}, {6.0, 7, 18.0}, {4.0, 15, 24.0}}) {
    Sonar->AutoTXLength(range);
    EXPECT_EQ(tx(), (high << 8) | (1024 * 16 / 2048)) << range;
    EXPECT_EQ(static_cast<GainCoefficients *>(Sonar->GainCoefficient())->GetAttenuation(), db);
  }
  // Transmission off: length 0, or a status word with bit 1 or 2 outside
  // the production mode.
  Sonar->SetHeadType(0);
  Sonar->SetTXLength(0);
  EXPECT_EQ(Sonar->PingConfiguration().Get8(SourceLevelCode), 0);
  EXPECT_EQ(Sonar->PingConfiguration().Get8(VelocimeterTXPeriod), 0);
  auto status = Status(7, 0x03);
  status[72] = 2;
  Feed(status);
  Sonar->SetTXLength(40);
  EXPECT_EQ(tx(), 0);
  Net.SoftwareMode.store(CTalmiraNetwork::kModeProd);
  Sonar->SetTXLength(40);
  EXPECT_EQ(tx(), 40);
  EXPECT_EQ(Sonar->PingConfiguration().Get8(SourceLevelCode), 29);
  EXPECT_EQ(Sonar->PingConfiguration().Get8(VelocimeterTXMark), 17);
}

TEST_F(SonarTest, AutomaticPingConfiguration) {
  using namespace talmira::ping;
  // 200 m is taken as 150 m: filter bank 0, range lines of 150 m.
  Sonar->EditSonar([](CQynSonar::SonarBlocks &b) {
    b.Ping.LE16(FilterBank, 0x8003).LE16(ExtMode, 0xFFFF);
    return 0;
  });
  Sonar->AutoPingConfig(200, 100, 1500);
  auto p = Sonar->PingConfiguration();
  const double fs = 125e6 / 2.4 / 576;
  EXPECT_EQ(Word(p, FilterBank), 0x8000);
  EXPECT_EQ(Word(p, EndRange), std::floor(150 / (750 / fs) + 0.5));
  EXPECT_EQ(Word(p, ExtMode), (0xFFFF & 0xDFE4) | 4 | 0x200);
  EXPECT_EQ(Word(p, SpreadGain), 293); // trunc(200 - 566 + 659.27)
  EXPECT_EQ(Word(p, MainGain), 1000 | (3 << 14));
  EXPECT_EQ(p.Get32(SoftGain), 7680u);
  EXPECT_EQ(p.Get8(SoftwareGainRamp), 18);
  EXPECT_EQ(Word(p, SpeedOfSound), 15000);
  EXPECT_EQ(Word(p, TXLength), 128);
  // Filter bank by range; range type 2 below 5 m.
  for (const auto &[range, bank] :
       {std::pair{4.0, 7}, {12.0, 6}, {19.0, 5}, {24.0, 4}, {29.0, 3}, {39.0, 2}, {49.0, 1}, {50.0, 0}}) {
    Sonar->AutoPingConfig(range, 50, 1480.5);
    p = Sonar->PingConfiguration();
    EXPECT_EQ(Word(p, FilterBank) & 7, bank) << range;
    EXPECT_EQ(Word(p, MainGain) >> 14, range < 5 ? 2 : 3);
    EXPECT_EQ(Word(p, SpeedOfSound), 14805);
  }
  // Yub-class heads: gains zero, the percent gain to the coefficient object
  // and the rescale curve.
  Sonar->SetHeadType(33);
  Sonar->AutoPingConfig(30, 40, 1500);
  p = Sonar->PingConfiguration();
  EXPECT_EQ(Word(p, MainGain), 0);
  EXPECT_EQ(Word(p, SpreadGain), 0);
  EXPECT_EQ(p.Get32(SoftGain), 255u);
  EXPECT_EQ(Sonar->GetPercentGain(), 40);
  EXPECT_EQ(static_cast<GainCoefficients *>(Sonar->GainCoefficient())->GetPercentGain(), 40);
  // The second form keeps the absorption gain and takes the soft gain.
  Sonar->SetHeadType(0);
  Sonar->EditSonar([](CQynSonar::SonarBlocks &b) {
    b.Ping.LE16(AbsorbGain, 77);
    return 0;
  });
  Sonar->AutoPingConfig2(30, 1234, 1500);
  p = Sonar->PingConfiguration();
  EXPECT_EQ(Word(p, AbsorbGain), 77);
  EXPECT_EQ(p.Get32(SoftGain), 1234u);
  EXPECT_EQ(Word(p, MainGain), 0);
}

TEST_F(SonarTest, YubHeadTypeClampsGainsAndProductionMainGainSetsCoefficients) {
  using namespace talmira::ping;
  Sonar->EditSonar([](CQynSonar::SonarBlocks &b) {
    b.Ping.LE16(SpreadGain, 250).LE16(AbsorbGain, 0);
    return 0;
  });
  Sonar->SetHeadType(35);
  auto p = Sonar->PingConfiguration();
  EXPECT_EQ(Word(p, SpreadGain), 50);
  EXPECT_EQ(Word(p, AbsorbGain), 70);
  EXPECT_EQ(Sonar->MinimumRangeLines(), 32); // type 35 leaves it as it was

  // In production mode a new main gain code becomes a gain in dB for the
  // coefficient object: code 2000, range type 1.
  Net.SoftwareMode.store(CTalmiraNetwork::kModeProd);
  Sonar->SetMainGainCode(2000, 1);
  const double d = 2000;
  const double db = -3.24209225e-19 * std::pow(d, 6) + 3.70457701e-15 * std::pow(d, 5) -
                    1.5679171e-11 * std::pow(d, 4) + 2.85180404e-8 * std::pow(d, 3) - 1.48535538e-5 * d * d +
                    0.0018670589 * d + 6.5332319 + 5.5;
  const double stage1 = db <= 1 ? 1 : std::min(db, 47.7);
  const auto runs = static_cast<GainCoefficients *>(Sonar->GainCoefficient())->GetRuns(1);
  EXPECT_EQ(runs[0].first, std::lround(4095 * ((stage1 - 1) / 33.33 / 2.048)));
  EXPECT_EQ(runs[0].second, 1u);
}

TEST(MultibeamRules, BeamAnglesBySpacingMode) {
  const double a = -0.5, b = 0.7;
  // Profiler (divisor N - 1): the end angles are reached.
  const auto sine = talmira::BeamAngles(0, a, b, 5, 3);
  EXPECT_NEAR(sine.front(), a, 1e-12);
  EXPECT_NEAR(sine.back(), b, 1e-12);
  EXPECT_NEAR(sine[2], 0.1, 1e-12);
  EXPECT_NEAR(sine[1], 0.1 + std::asin(-0.5 * std::sin(0.6)), 1e-12);
  const auto equal = talmira::BeamAngles(2, a, b, 5, 3);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(equal[size_t(i)], a + i * 0.3, 1e-12);
  const auto tangent = talmira::BeamAngles(1, a, b, 5, 3);
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(tangent[size_t(i)], std::atan(std::tan(a) - i * (std::tan(a) - std::tan(b)) / 4), 1e-12);
  // Imagers divide by N: l = (2i + 1 - N) / N.
  const auto imager = talmira::BeamAngles(2, a, b, 4, 0);
  EXPECT_NEAR(imager[0], 0.1 + (-3.0 / 4) * 0.6, 1e-12);
  // Any other mode: all zero.
  EXPECT_EQ(talmira::BeamAngles(5, a, b, 3, 0), std::vector<double>(3, 0.0));
}

TEST_F(SonarTest, BeamCountAndSpacingClampedToTheAperture) {
  // Only types 30 and 33 take a beam count.
  Sonar->SetBeamCount(100);
  EXPECT_EQ(Sonar->BeamLayoutAngles().size(), 256u);
  Sonar->SetHeadType(33);
  Sonar->SetBeamCount(100);
  EXPECT_EQ(Sonar->BeamLayoutAngles().size(), 100u);
  EXPECT_TRUE(Sonar->BeamTableMarked());
  // Limits beyond half the aperture (60 degrees) are clamped, and ordered.
  Sonar->SetBeamSpacing(2, 1.5, -2.0);
  int mode;
  double start, end;
  ASSERT_TRUE(Sonar->GetBeamSpacing(mode, start, end));
  EXPECT_EQ(mode, 2);
  EXPECT_NEAR(start, -M_PI / 3, 1e-12);
  EXPECT_NEAR(end, M_PI / 3, 1e-12);
  const auto angles = Sonar->BeamLayoutAngles();
  EXPECT_NEAR(angles.front(), -M_PI / 3, 1e-12);
  EXPECT_NEAR(angles.back(), M_PI / 3, 1e-12);
}

TEST_F(SonarTest, VdslProfilesOnTheWire) {
  // Profile 1: margins 12, rates 45 and 15 Mbit/s, Q 22, mode 3.
  const uint16_t h1 = uint16_t(std::trunc(45 * 1024 / 67.5)), h2 = uint16_t(std::trunc(15 * 1024 / 67.5));
  const std::pair<uint16_t, uint16_t> writes[] = {{0x5B11, 12 * 1024 + 1},
                                                  {0x5B12, 12 * 1024 + 1},
                                                  {0x5B13, 12 * 1024 + 1},
                                                  {0x5B14, 12 * 1024 + 1},
                                                  {0x5B19, uint16_t((h1 & 0xFF00) + 1)},
                                                  {0x5B1A, uint16_t((h1 & 0xFF) * 256 + 1)},
                                                  {0x5B1B, uint16_t((h2 & 0xFF00) + 1)},
                                                  {0x5B1C, uint16_t((h2 & 0xFF) * 256 + 1)},
                                                  {0x5B2F, 22 * 256 + 1},
                                                  {0x5B30, 22 * 256 + 1},
                                                  {0x5B10, 3 * 256 + 1}};
  Bytes expected = Block(10, {{0, {0x32, 1, 7, 0, 0, 0, 2, 1}}});
  auto put = [&](uint16_t w) {
    expected.push_back(uint8_t(w));
    expected.push_back(uint8_t(w >> 8));
  };
  put('V');
  for (const auto &[reg, data] : writes)
    for (uint16_t w : {uint16_t(83), uint16_t(16), reg, uint16_t(83), uint16_t(17), data}) put(w);
  // The count counts itself: the message is the header and count bytes.
  const uint16_t count = uint16_t(expected.size() - 8);
  expected[8] = uint8_t(count);
  expected[9] = uint8_t(count >> 8);

  Feed(Status(7, 0x03));
  Sent();
  Sonar->SelectVdslProfile(1);
  EXPECT_EQ(Sent(), (std::vector<Bytes>{expected}));
  // Running on profile 1: asking for it again sends nothing, -1 resends it.
  Sonar->SelectVdslProfile(1);
  EXPECT_TRUE(Sent().empty());
  Sonar->SelectVdslProfile(-1);
  EXPECT_EQ(Sent(), (std::vector<Bytes>{expected}));
  // A VDSL link at a rate below 2 Mbit/s and a link fault each re-select
  // the profile: this status (rates 0, state 3) does both.
  Feed(Status(7, 0x05));
  int profiles = 0;
  for (const auto &d : Sent()) {
    if (d[0] != 0x32) continue;
    EXPECT_EQ(d, expected);
    ++profiles;
  }
  EXPECT_EQ(profiles, 2);
}

TEST_F(SonarTest, SourceLevelAndReportedValuesComeFromTheHolders) {
  // Nothing in force yet: the requested holder answers.
  EXPECT_EQ(Sonar->GetTXSourceLevel(), 1);
  Sonar->SetTXSourceLevel(-6);
  EXPECT_EQ(Sonar->GetTXSourceLevel(), uint16_t(-6));
  EXPECT_EQ(Sonar->Otf().GainRequested.SourceLevelCode, 11);
  Sonar->SetTXSourceLevel(-12);
  EXPECT_EQ(Sonar->Otf().GainRequested.SourceLevelCode, 7);
  int code = -1, flag = -1;
  EXPECT_TRUE(Sonar->GetRangeCompression(code, flag));
  EXPECT_EQ(code, 0);
  // Busy holders: the getters give their defaults.
  // The holder keeps the lock until the getters have been asked, however
  // slowly either thread runs.
  std::promise<void> held, asked;
  std::thread holder([&] {
    std::lock_guard<talmira::TimedRecursiveMutex> lock(Sonar->Otf().Mutex);
    held.set_value();
    asked.get_future().wait();
  });
  held.get_future().wait();
  EXPECT_EQ(Sonar->GetTXSourceLevel(), 1);
  EXPECT_FALSE(Sonar->GetRangeCompression(code, flag));
  EXPECT_EQ(Sonar->GetEndRange(), 0);
  asked.set_value();
  holder.join();
}
