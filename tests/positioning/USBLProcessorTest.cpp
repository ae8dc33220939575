// The USBL processor on generated pings: directions, first arrivals,
// ranges, frames, failures and the result record's layout.
#include "positioning/processing/USBLProcessor.h"

#include "UsblSignalGen.h"
#include "core/base/Bytes.h"
#include "navbase/AxisRotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kDeg = 180 / std::numbers::pi;

TUSBLResult RunPing(TUSBLProcessor &proc, const std::vector<std::array<double, 4>> &samples, double rate, int refIndex,
                    double stamp = 46000.25) {
  proc.SetChannelSampleCount(int(samples.size()));
  std::copy(samples.begin(), samples.end(), proc.Samples.begin());
  return proc.Process(int(rate), int(samples.size()), refIndex, stamp);
}

TUSBLResult RunPing(TUSBLProcessor &proc, const usblgen::TPingSpec &spec, int refIndex, double stamp = 46000.25) {
  return RunPing(proc, usblgen::ToReals(usblgen::MakePing(spec)), spec.SampleRate, refIndex, stamp);
}

double Theta(const TUSBLResult &r, int k) { return r.Get<double>(128 + 64 * size_t(k - 1) + 8); }
Eigen::Vector3d Triple(const TUSBLResult &r, size_t offset) {
  return {r.Get<double>(offset), r.Get<double>(offset + 8), r.Get<double>(offset + 16)};
}

bool AllZero(const TUSBLResult &r) {
  return std::all_of(r.Bytes.begin(), r.Bytes.end(), [](uint8_t b) { return b == 0; });
}

// The vessel frame of a unit vector u given in the baseline frame, with no
// alignment: the array rotation, then (2, 1, -3).
Eigen::Vector3d VesselFrame(const Eigen::Vector3d &u) {
  const double pi = std::numbers::pi;
  const Eigen::Vector3d v = AxisRotationY(-std::atan(std::sin(pi / 4))) * AxisRotationX(pi / 4) * u;
  return {v(1), v(0), -v(2)};
}

TEST(USBLProcessor, GeneratedPingsGiveTheirDirectionAndFirstArrival) {
  struct Case {
    double rate;
    Eigen::Vector3d direction; // baseline frame (x: baseline 2, y: 3, z: 1)
    double range;              // m, one way
    double noise;              // rms, of full scale; the chirp is 0.5
  };
  const Case cases[] = {
      {100000, {1, 2, 3}, 40, 0},          {100000, {-2, 0.5, 1}, 120, 0.02},  {100000, {0.3, -0.4, -0.8}, 300, 0.1},
      {100000, {1, 1, 1}, 75, 0.05},       {78125, {0.2, 0.9, 0.4}, 60, 0.02}, {78125, {-0.7, -0.7, 0.2}, 500, 0.05},
      {50000, {0.5, -0.5, 0.7}, 90, 0.02}, {50000, {0, 0.2, -1}, 30, 0},
  };
  for (const Case &c : cases) {
    const Eigen::Vector3d u = c.direction.normalized();
    usblgen::TPingSpec spec;
    spec.SampleRate = c.rate;
    spec.SampleCount = int(c.rate * 0.12);
    spec.Cosines = usblgen::CosinesOfDirection(u.x(), u.y(), u.z());
    spec.Arrival = c.rate * 0.03 + 0.37; // a fraction of a sample off the grid
    spec.NoiseRms = c.noise;
    spec.Seed = unsigned(c.range);
    // The record's travel times count back from the sample one range later.
    const int refIndex =
        int(std::lround(2 * spec.Arrival - usblgen::ArrivalForRange(c.range, 1485, c.rate, int(spec.Arrival), false)));
    TUSBLProcessor proc;
    proc.SetClippedReplica(true);
    const TUSBLResult r = RunPing(proc, spec, refIndex);
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, direction " << c.direction.transpose());
    ASSERT_EQ(r.Bytes[8], 1) << "valid";
    for (int k = 1; k <= 3; ++k)
      EXPECT_NEAR(Theta(r, k) * kDeg, std::acos(spec.Cosines[size_t(k - 1)]) * kDeg, 0.5) << "theta" << k;
    const int expected = usblgen::ExpectedFirstArrival(spec, proc.BandPassLength, proc.ThresholdFactor);
    EXPECT_NEAR(r.Get<int32_t>(120), expected, 1);
    // The solved position points along the source in every frame.
    const double range = r.Get<double>(16);
    EXPECT_LT((Triple(r, 24) - range * u).norm(), 0.02 * range);
    EXPECT_LT((Triple(r, 72) - range * VesselFrame(u)).norm(), 0.02 * range);
    EXPECT_EQ(Triple(r, 48), Triple(r, 72)); // no alignment
  }
}

TEST(USBLProcessor, EqualPhasesGiveNinetyDegreesAndEqualRatiosThePointBelow) {
  // Four identical channels: no phase difference on any baseline.
  usblgen::TPingSpec spec;
  spec.SampleCount = 12000;
  spec.Cosines = {0, 0, 0};
  TUSBLProcessor proc;
  proc.SetClippedReplica(true);
  TUSBLResult r = RunPing(proc, spec, 20000);
  ASSERT_EQ(r.Bytes[8], 1);
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(Theta(r, k) * kDeg, 90, 1e-9);
  EXPECT_LT(Triple(r, 72).norm(), 1e-9);
  EXPECT_LT(r.Get<double>(880), 1e-9); // quality: none

  // Ratio 1/sqrt 3 on all three baselines: the array's axis, straight
  // below the head in the vessel frame.
  spec.Cosines = {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)};
  r = RunPing(proc, spec, 20000);
  const double range = r.Get<double>(16);
  ASSERT_GT(range, 100);
  for (size_t frame : {size_t(48), size_t(72)}) {
    const Eigen::Vector3d v = Triple(r, frame);
    EXPECT_LT(std::hypot(v.x(), v.y()), 0.01 * range) << frame;
    EXPECT_NEAR(v.z(), -range, 0.001 * range) << frame;
  }
  EXPECT_NEAR(r.Get<double>(880), 1, 0.01);
}

TEST(USBLProcessor, TheTransducerHeadingTurnsAheadToStarboard) {
  // A source ahead of the transducer (the unit frame's y) seen by a
  // transducer turned 90 degrees to starboard lies to the vessel's
  // starboard (x).
  const Eigen::Vector3d ahead(0, 1, -1);
  // The baseline-frame direction whose unit-frame vector is `ahead`.
  const double pi = std::numbers::pi;
  const Eigen::Matrix3d m = AxisRotationY(-std::atan(std::sin(pi / 4))) * AxisRotationX(pi / 4);
  const Eigen::Vector3d u = m.transpose() * Eigen::Vector3d(ahead.y(), ahead.x(), -ahead.z()).normalized();
  usblgen::TPingSpec spec;
  spec.SampleCount = 12000;
  spec.Cosines = usblgen::CosinesOfDirection(u.x(), u.y(), u.z());
  TUSBLProcessor proc;
  proc.SetClippedReplica(true);
  proc.SetArrayAlignment(0, 0, pi / 2);
  const TUSBLResult r = RunPing(proc, spec, 20000);
  const Eigen::Vector3d unit = Triple(r, 48).normalized(), vessel = Triple(r, 72).normalized();
  EXPECT_LT((unit - ahead.normalized()).norm(), 0.02);
  EXPECT_LT((vessel - Eigen::Vector3d(1, 0, -1).normalized()).norm(), 0.02);
  EXPECT_DOUBLE_EQ(r.Get<double>(96 + 16), pi / 2);
}

TEST(USBLProcessor, RangesOneWayAndThroughATransponder) {
  usblgen::TPingSpec spec;
  spec.SampleCount = 12000;
  spec.Cosines = usblgen::CosinesOfDirection(1, 2, 3);
  TUSBLProcessor proc;
  proc.SetClippedReplica(true);
  TUSBLResult r = RunPing(proc, spec, 20000);
  const int f = r.Get<int32_t>(120);
  // Travel time 0.1 s from the first arrival.
  proc.SetResponderRange(true);
  r = proc.Process(100000, 12000, f + 10000, 0);
  EXPECT_NEAR(r.Get<double>(16), 75.98, 0.005);
  proc.SetResponderRange(false);
  r = proc.Process(100000, 12000, f + 10000, 0);
  EXPECT_NEAR(r.Get<double>(16), 146.27, 0.005);
  // The alternative transponder turn-around enters the two-way range.
  proc.UseAlternativeTATs = true;
  proc.AltXpdrTATusecs = 5000;
  proc.SetResponderRange(true);
  r = proc.Process(100000, 12000, f + 10000, 0);
  EXPECT_NEAR(r.Get<double>(16), 0.1 * 0.5 * 1485, 1e-9);
}

TEST(USBLProcessor, FixesThatCannotBeMadeGiveAZeroRecord) {
  usblgen::TPingSpec spec;
  spec.SampleCount = 12000;
  spec.Cosines = usblgen::CosinesOfDirection(1, 2, 3);
  auto samples = usblgen::ToReals(usblgen::MakePing(spec));
  TUSBLProcessor proc;
  proc.SetClippedReplica(true);
  ASSERT_FALSE(AllZero(RunPing(proc, samples, 100000, 20000)));

  // Only channel 0 hears the ping.
  auto lonely = samples;
  for (auto &s : lonely) s[1] = s[2] = s[3] = 0;
  EXPECT_TRUE(AllZero(RunPing(proc, lonely, 100000, 20000)));

  // The pulse runs past the end of the record, or starts in its first
  // samples: no reads beyond the buffers, no fix.
  for (double arrival : {8000.0, -200.0}) {
    spec.Arrival = arrival;
    EXPECT_TRUE(AllZero(RunPing(proc, usblgen::ToReals(usblgen::MakePing(spec)), 100000, 20000))) << arrival;
  }

  // More samples asked for than the record holds.
  EXPECT_TRUE(AllZero(proc.Process(100000, 20000, 20000, 0)));

  // Without the signal library.
  {
    platform::TScopedSignalLibraryMissing missing;
    TUSBLProcessor other;
    EXPECT_TRUE(AllZero(RunPing(other, samples, 100000, 20000)));
  }
}

TEST(USBLProcessor, ErrorFiguresOfAFixWithoutASolveAreNotAnOlderFixs) {
  usblgen::TPingSpec spec;
  spec.SampleCount = 12000;
  spec.Cosines = usblgen::CosinesOfDirection(1, 2, 3);
  TUSBLProcessor proc;
  proc.SetClippedReplica(true);
  TUSBLResult r = RunPing(proc, spec, 20000);
  EXPECT_TRUE(proc.ErrorFiguresValid);
  EXPECT_GT(r.Get<float>(904), 0);
  // Equal phases: quality 0, no solve.
  spec.Cosines = {0, 0, 0};
  r = RunPing(proc, spec, 20000);
  ASSERT_EQ(r.Bytes[8], 1);
  EXPECT_FALSE(proc.ErrorFiguresValid);
  for (size_t offset : {888, 892, 896, 904, 908, 912, 920}) EXPECT_EQ(r.Get<float>(offset), 0) << offset;
}

TEST(USBLProcessor, ReplicasAreRebuiltWhenTheirInputsChange) {
  TUSBLProcessor proc;
  // Before the first record the rate is 0 and the replicas cannot be built.
  EXPECT_FALSE(proc.BuildReplicas());
  ASSERT_TRUE(proc.CheckCalcMemory(10000, 100000));
  EXPECT_EQ(proc.ReplicaLength, 5000);
  EXPECT_EQ(proc.BandPassLength, 52);
  EXPECT_EQ(proc.CorrDelay, 5026);
  EXPECT_EQ(proc.NoiseWindow, 67);
  EXPECT_DOUBLE_EQ(proc.BaseLevel, 2000); // windowed in-phase replica
  EXPECT_DOUBLE_EQ(proc.AbsThreshold, 2000 * 0.275);
  EXPECT_FALSE(proc.Recompute);

  // The threshold factor rebuilds at once and again at the next record.
  proc.SetThresholdFactor(0.5);
  EXPECT_DOUBLE_EQ(proc.AbsThreshold, 1000);
  EXPECT_TRUE(proc.Recompute);
  proc.SetClippedReplica(true);
  ASSERT_TRUE(proc.CheckCalcMemory(10000, 100000));
  EXPECT_FALSE(proc.Recompute);
  EXPECT_DOUBLE_EQ(proc.BaseLevel, 5000);
  proc.SetPulseLength(0.02);
  EXPECT_EQ(proc.ReplicaLength, 2000);
  EXPECT_EQ(proc.ReplicaClipped.size(), 2000u);
}

TEST(USBLProcessor, TheResultRecordLaysOutEveryField) {
  usblgen::TPingSpec spec;
  spec.SampleCount = 12000;
  spec.Cosines = usblgen::CosinesOfDirection(-1, 2, 2);
  spec.NoiseRms = 0.02;
  TUSBLProcessor proc;
  proc.SetClippedReplica(true);
  proc.SetArrayAlignment(0.01, -0.02, 0.5);
  const TUSBLResult r = RunPing(proc, spec, 23456, 46001.5);
  ASSERT_EQ(r.Bytes[8], 1);

  // The record as its table lays it out, from the processor's own values.
  std::array<uint8_t, 928> want{};
  MutableByteSpan w(want);
  StoreLE(w, 0, 46001.5);
  want[8] = 1;
  StoreLE(w, 16, proc.SlantRange);
  for (size_t i = 0; i < 3; ++i) {
    StoreLE(w, 24 + 8 * i, r.Get<double>(24 + 8 * i)); // solved position, checked by direction above
    StoreLE(w, 48 + 8 * i, r.Get<double>(48 + 8 * i));
    StoreLE(w, 72 + 8 * i, r.Get<double>(72 + 8 * i));
  }
  StoreLE(w, 96, 0.01);
  StoreLE(w, 104, -0.02);
  StoreLE(w, 112, 0.5);
  const auto &d = proc.Detect;
  StoreLE(w, 120, d.FirstArrival);
  for (size_t k = 0; k < 3; ++k) {
    const auto &b = proc.Baseline[k];
    const size_t o = 128 + 64 * k;
    StoreLE(w, o + 8, b.Theta);
    StoreLE(w, o + 16, b.Phase);
    StoreLE(w, o + 24, b.CrossRe);
    StoreLE(w, o + 32, b.CrossIm);
    StoreLE(w, o + 40, b.PhaseDeg);
    StoreLE(w, o + 48, b.Length);
    StoreLE(w, o + 56, b.Weight);
  }
  const size_t o = 320;
  StoreLE(w, o + 0, d.FirstArrival);
  StoreLE(w, o + 4, d.FirstArrival);
  StoreLE(w, o + 8, d.LevelAtF);
  StoreLE(w, o + 16, d.FirstArrival);
  StoreLE(w, o + 24, d.FinePeak);
  StoreLE(w, o + 32, d.FinePeakSample);
  StoreLE(w, o + 40, d.NoiseMax);
  StoreLE(w, o + 48, d.NoiseMaxSample);
  StoreLE(w, o + 56, d.MinSNR);
  StoreLE(w, o + 64, d.SpreadTime);
  StoreLE(w, o + 76, d.ArrivalCount);
  for (size_t c = 0; c < 4; ++c) {
    const auto &ch = d.Channels[c];
    const size_t q = o + 80 + 96 * c;
    StoreLE(w, q + 0, ch.Arrival);
    StoreLE(w, q + 8, ch.Level);
    StoreLE(w, q + 16, ch.PeakSample);
    StoreLE(w, q + 24, ch.PeakValue);
    StoreLE(w, q + 32, ch.FinePeak);
    StoreLE(w, q + 40, ch.FinePeakSample);
    StoreLE(w, q + 48, ch.NoiseMax);
    StoreLE(w, q + 56, ch.NoiseMaxSample);
    StoreLE(w, q + 64, ch.SNR);
    StoreLE(w, o + 464 + 8 * c, (ch.Arrival - d.FirstArrival) / 100000.0 * 1485);
  }
  StoreLE(w, 848, proc.AbsThreshold);
  StoreLE(w, 856, proc.BaseLevel);
  StoreLE(w, 864, d.ArrivalCount);
  StoreLE(w, 872, d.SpreadTime * 1485);
  StoreLE(w, 880, proc.Quality);
  for (size_t i = 0; i < 3; ++i) {
    StoreLE(w, 888 + 4 * i, float(proc.Solver.Mats.Qll(Eigen::Index(i), Eigen::Index(i))));
    StoreLE(w, 904 + 4 * i, float(std::sqrt(proc.Solver.Mats.Qxx(Eigen::Index(i), Eigen::Index(i)))));
  }
  StoreLE(w, 920, float(proc.Solver.Mats.Qxx(0, 1)));
  StoreLE(w, 924, 1485.0f);
  for (size_t i = 0; i < 928; ++i) ASSERT_EQ(r.Bytes[i], want[i]) << "byte " << i;

  // Values the fields must hold for this ping.
  EXPECT_EQ(d.ArrivalCount, 4);
  EXPECT_NEAR(proc.Baseline[0].Length, 0.03, 1e-5);
  EXPECT_EQ(d.FinePeakSample >= d.FirstArrival - 10 && d.FinePeakSample < d.FirstArrival + 10, true);
  EXPECT_GT(d.MinSNR, 10);
  EXPECT_LT(d.MinSNR, 1e9);
}

} // namespace
