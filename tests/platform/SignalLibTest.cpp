// The signal layer of the positioning code: convolutions against a plain
// reference, the in-place operations, the band-pass design and the
// missing-library switch.
#include "platform/SignalLib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace platform;

namespace {

// The generator is seeded explicitly, so the same n and seed give the same values on every run and
// a failing size can be repeated.
std::vector<double> RandomValues(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1, 1);
  std::vector<double> v(static_cast<size_t>(n));
  for (double &x : v) x = d(rng);
  return v;
}

// Full linear convolution by the double sum: each product a[i] * b[j] lands at i + j, so {1, 2}
// and {3, 4} give {3, 10, 8}. Neither input may be empty, because the length a.size() + b.size() -
// 1 is unsigned.
std::vector<double> PlainConvolution(const std::vector<double> &a, const std::vector<double> &b) {
  std::vector<double> out(a.size() + b.size() - 1, 0.0);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
  return out;
}

// The length comes from a alone, so b must point to at least a.size() values.
double MaxDifference(const std::vector<double> &a, const double *b) {
  double worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

TEST(SignalLib, ConvolutionMatchesThePlainSumDirectAndThroughTransforms) {
  // Sizes on both sides of the direct limit, odd transform sizes included.
  const std::pair<int, int> sizes[] = {{1, 1}, {7, 3}, {16, 1000}, {17, 1000}, {52, 10000}, {997, 1201}, {5000, 10000}};
  for (auto [na, nb] : sizes) {
    const auto a = RandomValues(na, unsigned(na));
    // The seed is nb + 1 so that inputs of equal length, as in the 1 x 1 case, still hold
    // different values.
    const auto b = RandomValues(nb, unsigned(nb + 1));
    const auto want = PlainConvolution(a, b);
    // An element that the call leaves unwritten stays at 99 and misses the tolerance.
    std::vector<double> got(want.size(), 99.0);
    ASSERT_EQ(Conv(a.data(), na, b.data(), nb, got.data()), sigOK);
    EXPECT_LT(MaxDifference(want, got.data()), 1e-9) << na << " x " << nb;

    TFftKernel kernel;
    ASSERT_EQ(kernel.Assign(a.data(), na), sigOK);
    // Filled again, or the kernel could pass on the results Conv left in the buffer.
    std::fill(got.begin(), got.end(), 99.0);
    ASSERT_EQ(kernel.Convolve(b.data(), nb, got.data()), sigOK);
    EXPECT_LT(MaxDifference(want, got.data()), 1e-9) << "kernel " << na << " x " << nb;
  }
}

TEST(SignalLib, SeveralKernelsShareOneSignalAndAReassignedKernelForgetsItsSpectra) {
  const auto signal = RandomValues(3000, 5);
  const auto longA = RandomValues(700, 6), longB = RandomValues(300, 7), shortC = RandomValues(10, 8);
  TFftKernel a, b, c;
  a.Assign(longA.data(), 700);
  b.Assign(longB.data(), 300);
  c.Assign(shortC.data(), 10);
  // Each output holds signal plus taps less one: 3000 + 700 - 1 = 3699, and likewise 3299 and
  // 3009.
  std::vector<double> oa(3699), ob(3299), oc(3009);
  // Kernels and outputs are paired by position, so both arrays must keep the same order.
  const TFftKernel *kernels[] = {&a, &b, &c};
  double *outs[] = {oa.data(), ob.data(), oc.data()};
  ASSERT_EQ(ConvolveMany(signal.data(), 3000, kernels, outs), sigOK);
  EXPECT_LT(MaxDifference(PlainConvolution(longA, signal), oa.data()), 1e-9);
  EXPECT_LT(MaxDifference(PlainConvolution(longB, signal), ob.data()), 1e-9);
  EXPECT_LT(MaxDifference(PlainConvolution(shortC, signal), oc.data()), 1e-9);

  // Same size, new taps: the cached spectrum of the old taps must go.
  const auto other = RandomValues(700, 9);
  a.Assign(other.data(), 700);
  ASSERT_EQ(a.Convolve(signal.data(), 3000, oa.data()), sigOK);
  EXPECT_LT(MaxDifference(PlainConvolution(other, signal), oa.data()), 1e-9);
}

TEST(SignalLib, InPlaceOperationsAndMaxima) {
  std::vector<double> v = {3, -1, 7, 7, 2};
  double max = 0;
  int index = -1;
  ASSERT_EQ(MaxIndx(v.data(), 5, max, index), sigOK);
  EXPECT_EQ(max, 7);
  EXPECT_EQ(index, 2); // the first of equal maxima

  // The same array is factor and destination. Squaring turns -1 into 1, which is why the root
  // below gives 1 there and not the starting value.
  ASSERT_EQ(Mul_I(v.data(), v.data(), 5), sigOK); // squares
  EXPECT_EQ(v, (std::vector<double>{9, 1, 49, 49, 4}));
  ASSERT_EQ(Sqrt_I(v.data(), 5), sigOK);
  EXPECT_EQ(v, (std::vector<double>{3, 1, 7, 7, 2}));
  std::vector<double> negative = {4, -4};
  EXPECT_EQ(Sqrt_I(negative.data(), 2), sigDomainErr);

  double dot = 0;
  ASSERT_EQ(DotProd(v.data(), v.data(), 5, dot), sigOK);
  EXPECT_EQ(dot, 9 + 1 + 49 + 49 + 4);
  ASSERT_EQ(Flip_I(v.data(), 5), sigOK);
  EXPECT_EQ(v, (std::vector<double>{2, 7, 7, 1, 3}));

  // A window applied to ones leaves its own coefficients: at the ends 0.42 - 0.5 + 0.08 = 0, in
  // the middle 0.42 + 0.5 + 0.08 = 1.
  std::vector<double> w(9, 1.0);
  ASSERT_EQ(WinBlackmanStd_I(w.data(), 9), sigOK);
  EXPECT_NEAR(w[0], 0, 1e-15);
  EXPECT_NEAR(w[8], 0, 1e-15);
  EXPECT_NEAR(w[4], 1, 1e-15);
  EXPECT_NEAR(w[2], 0.34, 1e-12); // 0.42 - 0.5 cos(pi/2) + 0.08 cos(pi)

  // Sizes and pointers are refused, not read.
  EXPECT_EQ(MaxIndx(v.data(), 0, max, index), sigSizeErr);
  EXPECT_EQ(DotProd(nullptr, v.data(), 5, dot), sigNullPtrErr);
  EXPECT_EQ(WinBlackmanStd_I(w.data(), 2), sigSizeErr);
  EXPECT_EQ(Conv(v.data(), 0, v.data(), 5, w.data()), sigSizeErr);
}

// Gain of the taps at a frequency given as a fraction of the sample rate.
double Gain(const std::vector<double> &taps, double f) {
  std::complex<double> sum = 0;
  for (size_t i = 0; i < taps.size(); ++i) sum += taps[i] * std::polar(1.0, -2 * std::numbers::pi * f * double(i));
  return std::abs(sum);
}

TEST(SignalLib, BandPassDesignPassesItsBandWithUnitGainAtTheCentre) {
  // The positioning head's band at 100 kHz: 52 taps.
  std::vector<double> taps(52);
  // The edges are fractions of the sample rate, so 0.2 to 0.24 means 20 to 24 kHz at 100 kHz, with
  // the centre at 0.22.
  ASSERT_EQ(FIRGenBandpass(0.2, 0.24, taps.data(), 52, TFirWindow::Hamming, true), sigOK);
  EXPECT_NEAR(Gain(taps, 0.22), 1.0, 1e-12);
  EXPECT_GT(Gain(taps, 0.21), 0.7);
  EXPECT_LT(Gain(taps, 0.05), 0.02);
  EXPECT_LT(Gain(taps, 0.45), 0.02);
  // Mirrored taps are equal, 26 pairs in 52, which delays every frequency by the same 25.5
  // samples.
  for (size_t i = 0; i < 26; ++i) EXPECT_NEAR(taps[i], taps[51 - i], 1e-15) << "linear phase";
  EXPECT_EQ(FIRGenBandpass(0.3, 0.2, taps.data(), 52, TFirWindow::Hamming, true), sigRangeErr);
  EXPECT_EQ(FIRGenBandpass(0.1, 0.2, taps.data(), 2, TFirWindow::Hamming, true), sigSizeErr);
}

TEST(SignalLib, TheMissingLibraryFailsEveryOperationUntilTheScopeEnds) {
  std::vector<double> v = {1, 2, 3, 4};
  double d = 0;
  int i = 0;
  TFftKernel kernel;
  {
    // The switch lasts as long as this object, so the inner braces decide when the library is back
    // for the checks after them.
    TScopedSignalLibraryMissing missing;
    EXPECT_FALSE(IppLoaded());
    EXPECT_EQ(LoadIppLibraries(), -1);
    // The arguments here and below are otherwise acceptable (three results fit in four elements),
    // so the missing library is the reason for the refusal.
    EXPECT_EQ(Conv(v.data(), 2, v.data(), 2, v.data()), sigNotLoaded);
    EXPECT_EQ(Mul_I(v.data(), v.data(), 4), sigNotLoaded);
    EXPECT_EQ(Sqrt_I(v.data(), 4), sigNotLoaded);
    EXPECT_EQ(MaxIndx(v.data(), 4, d, i), sigNotLoaded);
    EXPECT_EQ(DotProd(v.data(), v.data(), 4, d), sigNotLoaded);
    EXPECT_EQ(WinBlackmanStd_I(v.data(), 4), sigNotLoaded);
    EXPECT_EQ(Flip_I(v.data(), 4), sigNotLoaded);
    EXPECT_EQ(FIRGenBandpass(0.1, 0.2, v.data(), 4, TFirWindow::Hamming, true), sigNotLoaded);
    EXPECT_EQ(kernel.Assign(v.data(), 4), sigNotLoaded);
    // v was the destination of most calls above; its old values show that a refused call writes
    // nothing.
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3, 4}));
  }
  EXPECT_TRUE(IppLoaded());
  EXPECT_EQ(LoadIppLibraries(), 0);
}

TEST(SignalLib, TransformSizesHaveOnlySmallFactors) {
  EXPECT_EQ(FftSizeFor(1), 1);
  EXPECT_EQ(FftSizeFor(14999), 15000);
  // 16385 is one past 2^14, so rounding up to a power of two would give 32768 instead.
  EXPECT_EQ(FftSizeFor(16385), 16875); // 3^3 5^4
  // 98 = 2 * 7 * 7 is passed over, so 7 does not count as a small factor; 100 = 2^2 5^2 does
  // qualify.
  EXPECT_EQ(FftSizeFor(97), 100);
}

} // namespace
