// Gain codecs and the gain-coefficient object of Yub-class heads: codec
// round trips, the split between the two stages, run-length coding checked
// against the curve it codes, the packed tables, and the coefficient
// tables checked at chosen ranges against the formulas worked out here.
#include "multibeam/GainCoefficients.h"
#include "multibeam/Protocol.h"

#include <gtest/gtest.h>

#include <cmath>

namespace codecstest {

// The dB the run-length table stands for at each sample.
std::vector<double> Decoded(const std::vector<talmira::GainRun> &runs, const IGainCodec &codec) {
  std::vector<double> out;
  for (int64_t t : talmira::RunTotals(runs)) out.push_back(codec.decode(double(t)));
  return out;
}

talmira::Message Ping(uint16_t speed10, uint16_t endRange, uint16_t tx) {
  talmira::Message p = talmira::DefaultPingConfiguration();
  p.LE16(talmira::ping::SpeedOfSound, speed10).LE16(talmira::ping::EndRange, endRange).LE16(talmira::ping::TXLength, tx);
  return p;
}

} // namespace codecstest

TEST(MultibeamGainCodecs, EncodeAndDecodeRoundTrip) {
  FirmwareGainCodec firmware;
  TgcGainCodec tgc;
  VmagGainCodec vmag;
  // Known codes from the formulas.
  EXPECT_DOUBLE_EQ(firmware.encode(0), 1024);
  EXPECT_NEAR(firmware.encode(20), 10240, 1e-9);
  EXPECT_DOUBLE_EQ(firmware.decode(0), 0);
  EXPECT_DOUBLE_EQ(tgc.encode(1), 0);
  EXPECT_NEAR(tgc.encode(1 + 33.33 * 2.048), 4095, 1e-9);
  EXPECT_NEAR(vmag.encode(0), 4095 / (2.048 * 1.87314 * 1.5), 1e-9);
  EXPECT_DOUBLE_EQ(vmag.decode(0), 0);
  for (const IGainCodec *codec : std::initializer_list<const IGainCodec *>{&firmware, &tgc, &vmag})
    for (double db : {-4.6, 1.0, 12.5, 47.7, 60.0})
      EXPECT_NEAR(codec->decode(codec->encode(db)), db, 1e-9) << db;
  EXPECT_EQ(firmware.ValueBits(), 26);
  EXPECT_EQ(tgc.ValueBits(), 12);
  EXPECT_EQ(vmag.CountBits(), 6);
}

TEST(MultibeamGainCodecs, GainSplitBetweenTheStages) {
  struct Row {
    double Gain, Stage1, Stage2;
  };
  for (const Row &r : {Row{50, 47.7, 2.3}, Row{70, 47.7, 15.299}, Row{-10, 1, -4.6}, Row{0.5, 1, -0.5},
                       Row{20, 20, 0}, Row{47.7, 47.7, 0}}) {
    const auto s = GainCoefficients::SplitGain(r.Gain);
    EXPECT_NEAR(s.Stage1, r.Stage1, 1e-12) << r.Gain;
    EXPECT_NEAR(s.Stage2, r.Stage2, 1e-12) << r.Gain;
  }
}

TEST(MultibeamGainCodecs, RunLengthCodeFollowsTheCurve) {
  // A rising, flattening curve as the residual gain has, over 3000 samples.
  std::vector<double> y;
  for (int j = 0; j < 3000; ++j) y.push_back(std::min(40.0, 20 * std::log10(1 + j * 0.01) + j * 0.004));
  FirmwareGainCodec firmware;
  TgcGainCodec tgc;
  for (const IGainCodec *codec : std::initializer_list<const IGainCodec *>{&firmware, &tgc}) {
    std::vector<talmira::GainRun> runs;
    ASSERT_TRUE(talmira::RunLengthCodeCurve(y, *codec, runs));
    ASSERT_LE(runs.size(), 1024u);
    EXPECT_EQ(runs.back(), talmira::GainRun(0, 0));
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
      EXPECT_GE(runs[i].second, 1u);
      EXPECT_LE(runs[i].second, 63u);
    }
    const auto decoded = codecstest::Decoded(runs, *codec);
    ASSERT_EQ(decoded.size(), y.size());
    double worst = 0;
    for (size_t j = 1; j < y.size(); ++j) worst = std::max(worst, std::fabs(decoded[j] - y[j]));
    // Within the first tolerance, plus the codec's step at worst.
    EXPECT_LT(worst, codec == &tgc ? 0.03125 + 33.33 * 2.048 / 4095 : 0.03125 + 0.01);
  }
  // A flat curve is one run split into pieces of 63.
  std::vector<talmira::GainRun> runs;
  ASSERT_TRUE(talmira::RunLengthCodeCurve(std::vector<double>(130, 6.0), firmware, runs));
  const int32_t first = int32_t(std::trunc(firmware.encode(6.0)));
  EXPECT_EQ(runs, (std::vector<talmira::GainRun>{{first, 1}, {0, 63}, {0, 63}, {0, 3}, {0, 0}}));
  // No tolerance carries a curve whose first code does not fit the values.
  EXPECT_FALSE(talmira::RunLengthCodeCurve(std::vector<double>(10, 200.0), firmware, runs));
}

TEST(MultibeamGainCodecs, CoefficientTablesAtChosenRanges) {
  GainCoefficients gc;
  // The tables as created, packed: value 1024 x 64.
  EXPECT_EQ(talmira::ByteView(gc.GetTable(0).data(), 4096).LE32(0), 1024u * 64);
  const auto before = gc.GetTable(1);
  EXPECT_FALSE(gc.ComputeTables(0));
  EXPECT_EQ(gc.GetTable(1), before);

  gc.TakePingConfiguration(codecstest::Ping(15000, 1000, 8));
  gc.SetPercentGain(60);
  const double fs = 125e6 / 2.4 / 576;
  ASSERT_TRUE(gc.ComputeTables(fs));

  // The curves worked out from the formulas.
  const double d = (1500 / fs) * 4, s = 20 * std::log10(24 * 9.333333333333334) + 153.4;
  const int h = int(std::ceil(0.2 / d)), n = int(std::ceil(120 / d));
  const double g = 12 + (30 - 12) * (16 - 8) / 12.0, m = 6 + (g - 6) * 60 / 100.0;
  auto curves = [&](int j) {
    const double r = j * d, t = std::log10(r);
    const double v = std::min(2 * (t * 20 + 90 * r / 1000) + 5 - (s - 200.8) + m, 95.0);
    const double u = 20 * std::log10(1.25) - (s - 2 * (t * 20 + 90 * r / 1000)) + 200.8 + 5;
    const auto split = GainCoefficients::SplitGain(std::min(m + u, v) - 17.3);
    return std::array<double, 3>{std::max(v - (split.Stage1 + 17.3 + split.Stage2), -40.0), split.Stage1,
                                 split.Stage2};
  };
  FirmwareGainCodec firmware;
  TgcGainCodec tgc;
  VmagGainCodec vmag;
  const IGainCodec *codecs[3] = {&firmware, &tgc, &vmag};
  for (int table = 0; table < 3; ++table) {
    const auto runs = gc.GetRuns(table);
    const auto decoded = codecstest::Decoded(runs, *codecs[table]);
    ASSERT_EQ(int(decoded.size()), n) << table;
    const double step = table == 0 ? 0.01 : table == 1 ? 33.33 * 2.048 / 4095 : 0.02;
    // The second stage's codes end at 4095 (about 15.2 dB).
    const double top = table == 2 ? vmag.decode(4095) : 1e9;
    for (int j : {h, h + 1, n / 4, n / 2, n - 1})
      EXPECT_NEAR(decoded[size_t(j)], std::min(curves(j)[size_t(table)], top), 0.0625 + step)
          << "table " << table << " step " << j;
    // Steps below the first take its values.
    EXPECT_NEAR(decoded[0], decoded[size_t(h)], 0.0625 + step);
    // Packed as (count and 0x3F) + value x 64, little-endian.
    const auto packed = gc.GetTable(table);
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(talmira::ByteView(packed.data(), packed.size()).LE32(4 * i),
                (runs[i].second & 0x3F) + uint32_t(runs[i].first) * 64u);
  }
  // The residual exceeds 1 dB first at a range the curve says.
  double first = 0;
  for (int j = h; j < n && first == 0; ++j)
    if (curves(j)[0] > 1) first = j * d;
  EXPECT_DOUBLE_EQ(gc.GetResidualRange(), first);
}

TEST(MultibeamGainCodecs, BoostByTransmitLengthAndPreview) {
  // A transmit length of 16 or more uses the first boost value alone.
  GainCoefficients a, b, c;
  a.TakePingConfiguration(codecstest::Ping(15000, 800, 16));
  b.TakePingConfiguration(codecstest::Ping(15000, 800, 40));
  c.TakePingConfiguration(codecstest::Ping(15000, 800, 4));
  for (GainCoefficients *x : {&a, &b, &c}) {
    x->SetPercentGain(100);
    ASSERT_TRUE(x->ComputeTables(90000));
  }
  EXPECT_EQ(a.GetTable(0), b.GetTable(0));
  EXPECT_NE(a.GetTable(0), c.GetTable(0));

  int16_t o1 = 0, o2 = 0;
  // g = 12 + (16 - 4) x (30 - 12) / 12 = 30; o1 = floor(6 + 24 x 0.5 + 0.5).
  a.PreviewGainBoost(6, 12, 30, 4, 50, &o1, &o2);
  EXPECT_EQ(o1, 18);
  EXPECT_EQ(o2, 30);
  a.PreviewGainBoost(6, 12, 30, 16, 50, &o1, nullptr);
  EXPECT_EQ(o1, 9);
}

TEST(MultibeamGainCodecs, MainGainDbChangeAndTransferStates) {
  GainCoefficients gc;
  EXPECT_FALSE(gc.TakeChange());
  gc.SetMainGainDb(50);
  TgcGainCodec tgc;
  VmagGainCodec vmag;
  EXPECT_EQ(gc.GetRuns(0)[0], talmira::GainRun(1024, 1));
  EXPECT_EQ(gc.GetRuns(1)[0], talmira::GainRun(int32_t(std::nearbyint(tgc.encode(47.7))), 1));
  EXPECT_EQ(gc.GetRuns(2)[0], talmira::GainRun(int32_t(std::trunc(vmag.encode(50 - 47.7))), 1));
  EXPECT_EQ(gc.GetRuns(1)[1], talmira::GainRun(0, 0));

  EXPECT_TRUE(gc.TakeChange());
  EXPECT_EQ(gc.GetTransferState(), 1);
  EXPECT_FALSE(gc.TakeChange());
  gc.SetTransferState(3);
  gc.SetTransferState(2); // ignored while delivered
  EXPECT_EQ(gc.GetTransferState(), 3);
  gc.SetGainStateBit(false); // first call only stores
  EXPECT_EQ(gc.GetTransferState(), 3);
  gc.SetGainStateBit(true); // the sonar switched: delivered goes idle
  EXPECT_EQ(gc.GetTransferState(), 0);
  // Same values mark nothing; a new one or a ping configuration change does.
  gc.SetGainClamp(95);
  gc.SetGainBoost(6, 12, 30);
  EXPECT_FALSE(gc.TakeChange());
  gc.SetGainClamp(90);
  EXPECT_TRUE(gc.TakeChange());
  gc.TakePingConfiguration(codecstest::Ping(0, 100, 4)); // no speed: ignored
  EXPECT_FALSE(gc.TakeChange());
  gc.TakePingConfiguration(codecstest::Ping(14900, 100, 4));
  EXPECT_TRUE(gc.TakeChange());
  EXPECT_EQ(gc.GetSpeedOfSound10(), 14900);
  EXPECT_EQ(gc.GetEndRange(), 100);
}
