/*
 * Turns one four-channel ping record into a packed position fix. Process lets CheckCalcMemory fit
 * filters and buffers to the sample rate and count, DetectArrivals find the first arrival and
 * derive angles, slant range and quality from it, and ComputePosition turn those into coordinates.
 * The steps hand data on through members such as Baseline, SlantRange and Quality, so they must
 * run in that order. Changed settings reach the filters through BuildReplicas, either at once or
 * at the next CheckCalcMemory.
 */
#include "positioning/processing/USBLProcessor.h"

#include "core/base/Arith.h"
#include "navbase/AxisRotation.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace platform;

namespace {

constexpr double kPi = std::numbers::pi;
// Fine-peak window around the first arrival.
constexpr int kFineBefore = 10;
constexpr int kFineLength = 20;
constexpr double kMinQuality = 1e-6;
// Replica and filter lengths (samples) beyond any record a head sends: a
// garbled rate must not ask for gigabytes.
constexpr int64_t kUsblMaxSamples = int64_t(1) << 20;

// Limits the size of a value to 1e-6..1e6 and keeps its sign. An exact 0 stays 0, and a NaN passes
// through because every comparison with it is false.
double ClampMagnitude(double v) {
  if (v > 1e6) return 1e6;
  if (v < -1e6) return -1e6;
  if (v > 0 && v < 1e-6) return 1e-6;
  if (v < 0 && v > -1e-6) return -1e-6;
  return v;
}

// Also rejects NaN, since both comparisons are then false.
bool Finite100(double v) { return v > -1e100 && v < 1e100; }

} // namespace

std::array<uint8_t, 82> DefaultUSBLUserConfig() {
  std::array<uint8_t, 82> c{};
  MutableByteSpan out(c);
  c[0] = 9;
  c[3] = 30;
  StoreLE(out, 12, 0.075f);
  // Hydrophones 1 to 3 each lie 0.03 m from hydrophone 0, in mutually perpendicular directions.
  // The quality figure in DetectArrivals relies on that right angle.
  const float phones[4][3] = {
      {0, 0, 0}, {-0.01225f, -0.02121f, 0.01732f}, {0.0245f, 0, 0.01732f}, {-0.01225f, 0.02121f, 0.01732f}};
  // Twelve bytes per hydrophone from byte 16: y of hydrophone 2 goes to 16 + 24 + 4 = 44. The
  // constructor reads with the same formula, so change both together.
  for (int h = 0; h < 4; ++h)
    for (int k = 0; k < 3; ++k) StoreLE(out, size_t(16 + 12 * h + 4 * k), phones[h][k]);
  c[64] = 1;
  c[65] = 12;
  return c;
}

TUSBLProcessor::TUSBLProcessor() {
  UserConfig = DefaultUSBLUserConfig();
  WindowedReplicas = true;
  Recompute = true;
  for (int h = 0; h < 4; ++h)
    for (int k = 0; k < 3; ++k)
      Hydrophones[size_t(h)][size_t(k)] = GetLE<float>(ByteSpan(UserConfig), size_t(16 + 12 * h + 4 * k));
  for (int k = 1; k <= 3; ++k) {
    const auto &p = Hydrophones[size_t(k)];
    // Hydrophone 0 sits at the origin, so the length of the position vector is the baseline
    // length.
    BaselineLength[size_t(k - 1)] = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  }
  // The rightmost rotation acts first: 45 degrees about X, then about 35.26 degrees (the
  // arctangent of sin 45) about Y.
  MArray = AxisRotationY(-std::atan(std::sin(kPi / 4))) * AxisRotationX(kPi / 4) * AxisRotationZ(0);
  SetArrayAlignment(0, 0, 0);
  NoiseWindow = int(Round(SampleRate * ResponderTurnAround / 1500));
  ProcessStart = 0;
  ProcessEnd = -1;
  ProcessLength = 0;
  ThresholdFactor = 0.275;
  // Three unknowns against four observations: one per coordinate and the range from the origin.
  // The spare one lets the adjustment weigh angles against range. The sigmas given here are
  // starting values that SolvePosition replaces at each fix.
  Solver.DefineStations(4, {plcoordX, plcoordY, plcoordZ});
  Solver.DefineStation("0", 0, 0.15, plcoordX, 0, 0, 0);
  Solver.DefineStation("1", 1, 0.15, plcoordY, 0, 0, 0);
  Solver.DefineStation("2", 2, 0.15, plcoordZ, 0, 0, 0);
  Solver.DefineStation("3", 3, 0.3, plrange, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// Settings

void TUSBLProcessor::SetBandLow(double f1) {
  BandLow = f1;
  // Before the first fix SampleRate is 0 and this build ends false. CheckCalcMemory builds again
  // once a real rate arrives, so the result can be dropped here.
  BuildReplicas();
}

void TUSBLProcessor::SetBandHigh(double f2) {
  BandHigh = f2;
  BuildReplicas();
}

void TUSBLProcessor::SetPulseLength(double seconds) {
  PulseLength = seconds;
  BuildReplicas();
}

void TUSBLProcessor::SetSoundVelocity(double c) {
  VOSWater = c;
  BuildReplicas();
}

void TUSBLProcessor::SetResponderTurnAround(double ms) {
  ResponderTurnAround = ms;
  BuildReplicas();
}

void TUSBLProcessor::SetThresholdFactor(double factor) {
  ThresholdFactor = factor;
  Recompute = true;
  // AbsThreshold is derived at the end of BuildReplicas, so the new factor takes effect through
  // the rebuild.
  BuildReplicas();
}

void TUSBLProcessor::SetWindowedReplicas(bool on) {
  WindowedReplicas = on;
  // Only marks the change. The kernels and BaseLevel keep their old form until the next build, so
  // the two stay consistent with each other.
  Recompute = true;
}

void TUSBLProcessor::SetClippedReplica(bool on) {
  ClippedReplica = on;
  Recompute = true;
}

// Rightmost first: roll, then pitch, then heading. Another order would give a different attitude.
Eigen::Matrix3d ArrayAlignment(double a, double b, double c) {
  return AxisRotationZ(c) * AxisRotationY(-b) * AxisRotationX(-a);
}

Eigen::Vector3d SwappedFrame(const Eigen::Vector3d &v) { return {v(1), v(0), -v(2)}; }

Eigen::Vector3d AlignedPosition(const Eigen::Matrix3d &alignment, const Eigen::Vector3d &unit) {
  // The swap is undone first because the alignment acts on the unswapped frame, then applied
  // again. An identity alignment therefore returns the unit position unchanged.
  return SwappedFrame(alignment * SwappedFrame(unit));
}

void TUSBLProcessor::SetArrayAlignment(double a, double b, double c) {
  AlignA = a;
  AlignB = b;
  AlignC = c;
  MAlign = ArrayAlignment(a, b, c);
}

void TUSBLProcessor::SetChannelSampleCount(int n) {
  Samples.clear();
  Samples.resize(size_t(std::max(0, n)), std::array<double, 4>{});
}

void TUSBLProcessor::SetSampleCount(int n) { Chan0.resize(size_t(std::max(0, n)), 0.0); }

// ---------------------------------------------------------------------------
// Replicas and buffers

void TUSBLProcessor::ComputeTurnArounds() {
  // The alternatives are in microseconds and count only when switched on and at least 1; otherwise
  // 2.67 ms and the ResponderTurnAround setting apply. DetectArrivals calls this at each fix, so a
  // change here needs no replica rebuild.
  TATx = UseAlternativeTATs && AltXpdrTATusecs >= 1 ? AltXpdrTATusecs / 1e6 : 0.00267;
  TATr = UseAlternativeTATs && AltRespTATusecs >= 1 ? AltRespTATusecs / 1e6 : ResponderTurnAround / 1000;
}

void TUSBLProcessor::ComputeDerived() {
  CentreFreq = (BandLow + BandHigh) / 2;
  SweepRate = PulseLength != 0 ? (BandHigh - BandLow) / PulseLength : 0;
  // At 96000 samples/s a 0.05 s pulse gives N = 4800 and B = 50, hence D = 4800 + 25 = 4825.
  ReplicaLength = int(std::clamp<int64_t>(Round(PulseLength * SampleRate), 0, kUsblMaxSamples));
  BandPassLength = int(std::clamp<int64_t>(Round(SampleRate / 1920), 0, kUsblMaxSamples));
  CorrDelay = ReplicaLength + BandPassLength / 2;
  const double g = UseAlternativeTATs && AltRespTATusecs > 0 ? AltRespTATusecs / 1000.0 : ResponderTurnAround;
  // The turnaround is in ms, so dividing by 1500 makes the window two thirds of it: 1 ms at 96000
  // samples/s gives 64 samples.
  NoiseWindow = int(std::clamp<int64_t>(Round(SampleRate * g / 1500), 0, kUsblMaxSamples));
}

// Each stage runs only if the one before succeeded, and the lengths come first because they size
// every array. The delay and threshold at the end are set even after a failure, so only the return
// value tells whether the kernels are usable.
bool TUSBLProcessor::BuildReplicas() {
  bool ok = IppLoaded();
  if (ok) {
    ComputeDerived();
    const int n = ReplicaLength, b = BandPassLength;
    BandPassTaps.assign(size_t(b), 0.0);
    ReplicaI.assign(size_t(n), 0.0);
    ReplicaQ.assign(size_t(n), 0.0);
    ReplicaIRev.assign(size_t(n), 0.0);
    ReplicaQRev.assign(size_t(n), 0.0);
    ReplicaClipped.assign(size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
      const double t = (double(i) / n) * PulseLength;
      // Phase of a linear sweep, whose frequency at time t is BandLow + SweepRate * t. With 20000
      // to 24000 Hz over 0.05 s the rate is 80000 Hz/s, so the middle of the pulse, t = 0.025, is
      // at 22000 Hz.
      const double phi = 2 * kPi * BandLow * t + kPi * SweepRate * t * t;
      const double c = std::cos(phi), s = -std::sin(phi);
      ReplicaI[size_t(i)] = ReplicaIRev[size_t(i)] = c;
      ReplicaQ[size_t(i)] = ReplicaQRev[size_t(i)] = s;
      // Taken from the cosine before windowing, so the clipped replica has full weight over its
      // whole length.
      ReplicaClipped[size_t(i)] = c > 0 ? 1 : -1;
    }
    if (WindowedReplicas)
      ok = WinBlackmanStd_I(ReplicaI.data(), n) == sigOK && WinBlackmanStd_I(ReplicaQ.data(), n) == sigOK &&
           WinBlackmanStd_I(ReplicaIRev.data(), n) == sigOK && WinBlackmanStd_I(ReplicaQRev.data(), n) == sigOK;
    // Convolving with a time-reversed replica is the same as correlating with the forward one. The
    // unreversed ReplicaI and ReplicaQ are kept for the dot products in DetectArrivals.
    if (ok)
      ok = Flip_I(ReplicaIRev.data(), n) == sigOK && Flip_I(ReplicaQRev.data(), n) == sigOK &&
           Flip_I(ReplicaClipped.data(), n) == sigOK;
    // The cutoffs are fractions of the sample rate, hence the test for a positive rate. Ordering
    // them lets a downward sweep, with BandLow above BandHigh, use the same filter.
    if (ok && SampleRate > 0)
      ok = FIRGenBandpass(std::min(BandLow, BandHigh) / SampleRate, std::max(BandLow, BandHigh) / SampleRate,
                          BandPassTaps.data(), b, TFirWindow::Hamming, true) == sigOK;
    else
      ok = false;
    if (ok)
      ok = kernelTaps_.Assign(BandPassTaps.data(), b) == sigOK && kernelI_.Assign(ReplicaIRev.data(), n) == sigOK &&
           kernelQ_.Assign(ReplicaQRev.data(), n) == sigOK;
    if (ok)
      ok = ClippedReplica ? kernelMatched_.Assign(ReplicaClipped.data(), n) == sigOK
                          : kernelMatched_.Assign(ReplicaIRev.data(), n) == sigOK;
  }
  CorrDelay = ReplicaLength + BandPassLength / 2;
  // The expected size of a full match grows with N and shrinks with the replica's weighting. For N
  // = 4800, windowed and unclipped, it is 4800 * 0.4 = 1920, and a factor of 0.275 puts the
  // threshold at 528.
  BaseLevel = ReplicaLength;
  if (!ClippedReplica) BaseLevel *= WindowedReplicas ? 0.4 : 0.707;
  AbsThreshold = BaseLevel * ThresholdFactor;
  return ok;
}

void TUSBLProcessor::AllocateBuffers(int n) {
  BufferSamples = n;
  const size_t wide = size_t(n + BandPassLength);
  // Detection reads up to sample D + n - 1, which is n + N + B div 2 - 1, so this size covers the
  // shifted read.
  const size_t corr = size_t(n + ReplicaLength + BandPassLength);
  for (auto &v : BandPass) v.assign(wide, 0.0);
  HardLimited.assign(wide, 0.0);
  MatchedOut.assign(corr, 0.0);
  CorrIOut.assign(corr, 0.0);
  CorrQOut.assign(corr, 0.0);
  Envelope.assign(size_t(n), 0.0);
  ChannelCopy.assign(size_t(n), 0.0);
  for (int c = 0; c < 4; ++c) {
    IOut[size_t(c)].assign(size_t(n), 0.0);
    QOut[size_t(c)].assign(size_t(n), 0.0);
    Magnitude[size_t(c)].assign(size_t(n), 0.0);
  }
}

bool TUSBLProcessor::CheckCalcMemory(int count, int rate) {
  bool ok = true;
  // Setters that only raise Recompute are served here, as is a new sample rate.
  const bool lengthsChanged = rate != SampleRate || Recompute;
  if (lengthsChanged) {
    SampleRate = rate;
    Trace("USBLProc: CheckCalcMemory - setting IPPS FiltLen");
    ok = BuildReplicas();
    // A failed build is tried again at the next fix.
    Recompute = !ok;
  }
  // Buffer sizes depend on N and B as well as on the count, so a rebuild reallocates even when the
  // count is the same.
  if (ok && (count != BufferSamples || lengthsChanged)) AllocateBuffers(count);
  return ok;
}

// ---------------------------------------------------------------------------
// Detection

bool TUSBLProcessor::DetectArrivals(int refIndex) {
  const int n = BufferSamples;
  const int N = ReplicaLength, B = BandPassLength, D = CorrDelay;
  // CheckCalcMemory must have run first: it sets BufferSamples and the buffer sizes that the raw
  // pointers below depend on.
  if (!IppLoaded() || n <= 0 || int(Samples.size()) < n || Envelope.size() != size_t(n) || N <= 0 || B <= 0)
    return false;
  ProcessStart = 0;
  ProcessEnd = n - 1;
  ProcessLength = n;
  TDetectionRec &det = Detect;
  det.FirstArrival = 0;
  det.NoiseMax = 0;
  det.NoiseMaxSample = 0;
  det.ArrivalCount = 0;
  det.FirstArrivalCopy = 0;

  for (int c = 0; c < 4; ++c) {
    TChannelRec &ch = det.Channels[size_t(c)];
    platform::TSignalVector &bp = BandPass[size_t(c)];
    for (int j = 0; j < n; ++j) ChannelCopy[size_t(j)] = Samples[size_t(j)][size_t(c)];
    if (kernelTaps_.Convolve(ChannelCopy.data(), n, bp.data()) != sigOK) return false;
    // Keeping only the sign makes the matched output depend on how well the waveform fits the
    // replica, not on loudness, which is what allows one fixed threshold. A sample of exactly 0
    // counts as -1.
    for (int j = 0; j < n + B - 1; ++j) HardLimited[size_t(j)] = bp[size_t(j)] > 0 ? 1 : -1;
    if (kernelMatched_.Convolve(HardLimited.data(), n, MatchedOut.data()) != sigOK) return false;
    // The envelope reads D samples in: the last B div 2 + 1 fall on the
    // zeros after the convolution's end.
    std::copy(MatchedOut.begin() + D, MatchedOut.begin() + D + n, Envelope.begin());
    // Squaring and taking the root gives the absolute value, so a match of inverted polarity is
    // detected too.
    if (Mul_I(Envelope.data(), Envelope.data(), n) != sigOK || Sqrt_I(Envelope.data(), n) != sigOK) return false;
    ch.Arrival = -1;
    ch.Level = 0;
    // The first crossing is taken, not the highest peak, so a stronger later echo does not
    // displace the direct path.
    for (int j = 0; j < n; ++j)
      if (Envelope[size_t(j)] > AbsThreshold) {
        ch.Arrival = j;
        ch.Level = Envelope[size_t(j)];
        ++det.ArrivalCount;
        break;
      }
    ch.PeakSample = 0;
    ch.PeakValue = 0;
    const int a = ch.Arrival;
    if (a > 0) {
      // The search covers 8 samples from the arrival and is cut short near the end: with n = 1000
      // and an arrival at 995 it takes 4. An arrival on the last sample leaves nothing to search
      // and fails the detection.
      const int length = a > n - 9 ? n - a - 1 : 8;
      if (length < 1) return false;
      double peak = 0;
      int index = 0;
      if (MaxIndx(Envelope.data() + a, length, peak, index) != sigOK) return false;
      ch.PeakSample = index;
      ch.PeakValue = peak;
    }
    ch.NoiseMax = 0;
    ch.NoiseMaxSample = 0;
    // Noise is measured at the start of the record, and only if the arrival lies beyond the
    // window, so that the pulse itself is not taken for noise. The largest value over the channels
    // becomes the common noise figure.
    if (a > NoiseWindow && NoiseWindow > 0) {
      double noise = 0;
      int index = 0;
      if (MaxIndx(Envelope.data(), NoiseWindow, noise, index) != sigOK) return false;
      ch.NoiseMax = noise;
      ch.NoiseMaxSample = index;
      if (noise > det.NoiseMax) {
        det.NoiseMax = noise;
        det.NoiseMaxSample = index;
      }
    }
  }
  if (det.ArrivalCount < 2) return false;

  int first = -1, firstChannel = -1;
  for (int c = 0; c < 4; ++c) {
    const int a = det.Channels[size_t(c)].Arrival;
    // The earliest arrival becomes the common sample F for all channels. Phases can only be
    // compared when they are read at the same instant.
    if (a > 0 && (first < 0 || a < first)) {
      first = a;
      firstChannel = c;
    }
  }
  // The fine window F-10 .. F+9 and the pulse read at F (up to band-pass
  // sample F + B div 2 + N) must lie inside the record.
  if (first < kFineBefore || first + kFineLength - kFineBefore > n || first + B / 2 + N > n + B - 2) return false;
  const int F = first;
  det.LevelAtF = det.Channels[size_t(firstChannel)].Level;

  det.FinePeak = 0;
  det.FinePeakSample = 0;
  bool firstPeak = true;
  for (int c = 0; c < 4; ++c) {
    TChannelRec &ch = det.Channels[size_t(c)];
    const platform::TSignalVector &bp = BandPass[size_t(c)];
    const platform::TFftKernel *kernels[2] = {&kernelI_, &kernelQ_};
    double *outs[2] = {CorrIOut.data(), CorrQOut.data()};
    if (ConvolveMany(bp.data(), n, kernels, outs) != sigOK) return false;
    auto &iOut = IOut[size_t(c)];
    auto &qOut = QOut[size_t(c)];
    auto &mag = Magnitude[size_t(c)];
    for (int j = 0; j < n; ++j) {
      // Reading D samples in removes the combined delay of band-pass and correlation, so index j
      // here means the same moment as in the envelope.
      const double i = ClampMagnitude(CorrIOut[size_t(j + D)]);
      const double q = ClampMagnitude(CorrQOut[size_t(j + D)]);
      iOut[size_t(j)] = i;
      qOut[size_t(j)] = q;
      mag[size_t(j)] = std::sqrt(i * i + q * q);
    }
    double peak = 0;
    int index = 0;
    if (MaxIndx(mag.data() + F - kFineBefore, kFineLength, peak, index) != sigOK) return false;
    ch.FinePeak = peak;
    ch.FinePeakSample = F - kFineBefore + index;
    if (firstPeak || peak > det.FinePeak) {
      det.FinePeak = peak;
      det.FinePeakSample = ch.FinePeakSample;
      firstPeak = false;
    }
  }
  det.FirstArrival = det.FirstArrivalWork = det.FirstArrivalCopy = F;

  // The values at F straight from the band-passed signal.
  const int start = F + B / 2 + 1;
  for (int c = 0; c < 4; ++c) {
    double i = 0, q = 0;
    if (DotProd(ReplicaI.data(), BandPass[size_t(c)].data() + start, N, i) != sigOK ||
        DotProd(ReplicaQ.data(), BandPass[size_t(c)].data() + start, N, q) != sigOK)
      return false;
    IOut[size_t(c)][size_t(F)] = i;
    QOut[size_t(c)][size_t(F)] = q;
  }

  det.MinSNR = 1e9;
  for (auto &ch : det.Channels) {
    ch.SNR = 0;
    // Decibels against the common noise figure: a peak ten times the noise gives 20. Without noise
    // or peak the ratio stays 0, and MinSNR keeps 1e9 if no channel is above 0.
    if (det.NoiseMax != 0 && ch.PeakValue != 0) ch.SNR = 20 * std::log10(ch.PeakValue / det.NoiseMax);
    if (ch.SNR > 0 && ch.SNR < det.MinSNR) det.MinSNR = ch.SNR;
  }

  const double i0 = IOut[0][size_t(F)], q0 = QOut[0][size_t(F)];
  for (int k = 1; k <= 3; ++k) {
    const double ik = IOut[size_t(k)][size_t(F)], qk = QOut[size_t(k)][size_t(F)];
    if (!Finite100(i0) || !Finite100(q0) || !Finite100(ik) || !Finite100(qk)) {
      Result.Set<uint8_t>(usblres::Valid, 0);
      return false;
    }
    TBaselineRec &bl = Baseline[size_t(k - 1)];
    // Channel 0 times the complex conjugate of channel k, so the angle is the phase of channel 0
    // minus that of channel k and their common phase cancels.
    bl.CrossRe = i0 * ik + q0 * qk;
    bl.CrossIm = q0 * ik - i0 * qk;
    bl.Phase = std::atan2(bl.CrossIm, bl.CrossRe);
    bl.PhaseDeg = bl.Phase * 180 / kPi;
    bl.Length = BaselineLength[size_t(k - 1)];
    // Phase as a fraction of a wavelength, divided by the baseline, is the direction cosine. With
    // 1605 m/s and 22000 Hz the wavelength is about 0.073 m, so -90 degrees over 0.03 m gives
    // 0.608, an angle of about 52.6 degrees. The baseline is under half a wavelength, so a real
    // direction stays within about 148 degrees of phase and does not wrap.
    double ratio = (VOSXdcr / CentreFreq) * (-bl.PhaseDeg / 360) / bl.Length;
    // Noise can push the ratio past 1, where acos would return NaN.
    ratio = std::clamp(ratio, -1.0, 1.0);
    bl.Theta = std::acos(ratio);
    // Near the baseline's own direction the cosine hardly changes with angle, so the weight falls.
    // It is 0 at a ratio of 1, which makes SolvePosition refuse.
    bl.Weight = std::sqrt(std::sin(bl.Theta));
  }

  ComputeTurnArounds();
  const double travel = (double(refIndex) - F) / SampleRate;
  // Travel is positive when F lies before refIndex. One way, 0.1015 s leaves 0.1 s, or 148.5 m at
  // 1485 m/s. Two way, 0.19767 s with TATx = 0.00267 leaves 0.2 s, and half of it gives the same
  // range.
  SlantRange = TwoWayRange ? ((travel + 0.005 - TATx) * 0.5) * VOSWater : (travel - 0.0015) * VOSWater;

  // Range differences and spread of this fix, then the copy into the
  // result, so that the stored block describes one fix.
  int latest = F;
  for (int c = 0; c < 4; ++c) {
    const int a = det.Channels[size_t(c)].Arrival;
    det.RangeDiffs[size_t(c)] = (a - F) / SampleRate * VOSWater;
    latest = std::max(latest, a);
  }
  // Starting from F, a channel without an arrival (-1) cannot lower the latest one. Three samples
  // at 96000 samples/s are 31.25 microseconds, about 0.046 m at 1485 m/s.
  det.SpreadTime = (latest - F) / SampleRate;
  SpreadMetres = det.SpreadTime * VOSWater;

  const bool valid = det.ArrivalCount >= 2;
  Quality = 0;
  if (valid) {
    double s = 0;
    for (const auto &bl : Baseline) s += std::cos(bl.Theta) * std::cos(bl.Theta);
    if (s > 0) s = std::sqrt(s);
    // Direction cosines on three perpendicular baselines have a root sum of squares of 1. The
    // quality is what remains after subtracting the departure from that: a sum of 1.1 gives 0.9.
    Quality = 1 - std::fabs(s - 1);
  }

  WriteDetection();
  Result.Set<uint8_t>(usblres::Valid, valid ? 1 : 0);
  Result.Set<double>(usblres::SlantRange, SlantRange);
  Result.Set<int32_t>(usblres::ArrivalCount, det.ArrivalCount);
  Result.Set<double>(usblres::AbsThreshold, AbsThreshold);
  Result.Set<double>(usblres::BaseLevel, BaseLevel);
  Result.Set<float>(usblres::VOSWater, float(VOSWater));
  Result.Set<double>(usblres::SpreadMetres, SpreadMetres);
  Result.Set<double>(usblres::Quality, Quality);
  return true;
}

void TUSBLProcessor::WriteDetection() {
  using namespace usblres;
  const TDetectionRec &d = Detect;
  const size_t o = Detection;
  Result.Set<int32_t>(FirstArrival, d.FirstArrival);
  Result.Set<int32_t>(o + dbFirstArrival, d.FirstArrival);
  Result.Set<int32_t>(o + dbFirstArrivalWork, d.FirstArrivalWork);
  Result.Set<double>(o + dbLevelAtF, d.LevelAtF);
  Result.Set<int32_t>(o + dbFirstArrivalCopy, d.FirstArrivalCopy);
  Result.Set<double>(o + dbFinePeak, d.FinePeak);
  Result.Set<int32_t>(o + dbFinePeakSample, d.FinePeakSample);
  Result.Set<double>(o + dbNoiseMax, d.NoiseMax);
  Result.Set<int32_t>(o + dbNoiseMaxSample, d.NoiseMaxSample);
  Result.Set<double>(o + dbMinSNR, d.MinSNR);
  Result.Set<double>(o + dbSpreadTime, d.SpreadTime);
  Result.Set<int32_t>(o + dbArrivalCount, d.ArrivalCount);
  for (size_t c = 0; c < 4; ++c) {
    const TChannelRec &ch = d.Channels[c];
    const size_t r = o + dbChannels + c * ChannelSize;
    Result.Set<int32_t>(r + chArrival, ch.Arrival);
    Result.Set<double>(r + chLevel, ch.Level);
    Result.Set<int32_t>(r + chPeakSample, ch.PeakSample);
    Result.Set<double>(r + chPeakValue, ch.PeakValue);
    Result.Set<double>(r + chFinePeak, ch.FinePeak);
    Result.Set<int32_t>(r + chFinePeakSample, ch.FinePeakSample);
    Result.Set<double>(r + chNoiseMax, ch.NoiseMax);
    Result.Set<int32_t>(r + chNoiseMaxSample, ch.NoiseMaxSample);
    Result.Set<double>(r + chSNR, ch.SNR);
    Result.Set<double>(o + dbRangeDiffs + 8 * c, d.RangeDiffs[c]);
  }
  for (size_t k = 0; k < 3; ++k) {
    const TBaselineRec &bl = Baseline[k];
    const size_t r = Baselines + k * BaselineSize;
    Result.Set<double>(r + blTheta, bl.Theta);
    Result.Set<double>(r + blPhase, bl.Phase);
    Result.Set<double>(r + blCrossRe, bl.CrossRe);
    Result.Set<double>(r + blCrossIm, bl.CrossIm);
    Result.Set<double>(r + blPhaseDeg, bl.PhaseDeg);
    Result.Set<double>(r + blLength, bl.Length);
    Result.Set<double>(r + blWeight, bl.Weight);
  }
}

// ---------------------------------------------------------------------------
// Position

bool TUSBLProcessor::SolvePosition(Eigen::Vector3d &p, double range) {
  // Adjusts the raw position p, which serves as both the observations and the starting point.
  // Returns false without solving when a weight or the quality would make a sigma divide by nearly
  // nothing.
  const double w1 = Baseline[0].Weight, w2 = Baseline[1].Weight, w3 = Baseline[2].Weight;
  // A quality left by rounding (cosines of 90 degrees are 6e-17, not 0)
  // counts as none: it would blow the sigmas up and let the range alone
  // place the unit along whatever the noise points at.
  if (w1 == 0 || w2 == 0 || w3 == 0 || Quality < kMinQuality) return false;
  const double sa = AngleSigma * kPi / 180;
  // An angle error grows with range: 0.15 degrees at 100 m is about 0.26 m, and more at low weight
  // or quality. The weights follow the axes: X uses baseline 2, Y baseline 3 and Z baseline 1.
  Solver.SetStationSigma(0, range * sa / (w2 * Quality));
  Solver.SetStationSigma(1, range * sa / (w3 * Quality));
  Solver.SetStationSigma(2, range * sa / (w1 * Quality));
  // A wide spread of arrivals makes the range less certain, so it is added to the fixed range
  // sigma.
  Solver.SetStationSigma(3, RangeSigma + SpreadMetres);
  Solver.SetObservation(0, p.x());
  Solver.SetObservation(1, p.y());
  Solver.SetObservation(2, p.z());
  Solver.SetObservation(3, range);
  Solver.SetInitialPosition(p.x(), p.y(), p.z());
  return Solver.Solve();
}

void TUSBLProcessor::ComputeErrorEllipse() {
  using namespace usblres;
  const Eigen::MatrixXd &q = Solver.Mats.Qxx;
  for (int i = 0; i < 3; ++i) {
    const double v = q(i, i);
    // The test keeps a negative or NaN variance away from the root and stores 0 instead.
    Result.Set<float>(Sigmas + 4 * size_t(i), v > 0 ? float(std::sqrt(v)) : 0.0f);
  }
  Result.Set<float>(CovXY, float(q(0, 1)));
}

void TUSBLProcessor::StoreFrames(const Eigen::Vector3d &p) {
  using namespace usblres;
  // The right-handed x starboard, y forward, z up frame described in the
  // header, and the same turned by the alignment.
  const Eigen::Vector3d unit = SwappedFrame(MArray * p);
  const Eigen::Vector3d vessel = AlignedPosition(MAlign, unit);
  for (size_t i = 0; i < 3; ++i) {
    const Eigen::Index k = Eigen::Index(i);
    Result.Set<double>(ArrayPos + 8 * i, p(k));
    Result.Set<double>(UnitPos + 8 * i, unit(k));
    Result.Set<double>(VesselPos + 8 * i, vessel(k));
  }
  Result.Set<double>(Alignment, AlignA);
  Result.Set<double>(Alignment + 8, AlignB);
  Result.Set<double>(Alignment + 16, AlignC);
}

bool TUSBLProcessor::ComputePosition() {
  using namespace usblres;
  const double r = SlantRange;
  Eigen::Vector3d p(r * std::cos(Baseline[1].Theta), r * std::cos(Baseline[2].Theta), r * std::cos(Baseline[0].Theta));
  // A failed solve does not fail the fix: the raw position from the angles is stored and
  // ErrorFiguresValid tells the two cases apart. This must follow DetectArrivals, which sets the
  // angles, weights and quality.
  ErrorFiguresValid = SolvePosition(p, r);
  if (ErrorFiguresValid) {
    ComputeErrorEllipse();
    p = Eigen::Vector3d(Solver.SolutionX, Solver.SolutionY, Solver.SolutionZ);
    for (int i = 0; i < 3; ++i) Result.Set<float>(Variances + 4 * size_t(i), float(Solver.Mats.Qll(i, i)));
  } else {
    // No estimate for this fix: an older fix's figures would pass for it.
    for (size_t i = 0; i < 3; ++i) {
      Result.Set<float>(Variances + 4 * i, 0.0f);
      Result.Set<float>(Sigmas + 4 * i, 0.0f);
    }
    Result.Set<float>(CovXY, 0.0f);
  }
  StoreFrames(p);
  return true;
}

TUSBLResult TUSBLProcessor::Process(int sampleRate, int sampleCount, int refIndex, double timeStamp) {
  TUSBLResult failed;
  if (sampleCount <= 0 || size_t(sampleCount) > Samples.size()) return failed;
  // The short circuit keeps the order: no detection without matching buffers, and no position
  // without a detection. On failure the member Result may already hold part of this ping or an
  // older one, so the separate zeroed block is returned instead.
  if (!CheckCalcMemory(sampleCount, sampleRate) || !DetectArrivals(refIndex) || !ComputePosition()) return failed;
  Result.Set<double>(usblres::TimeStamp, timeStamp);
  return Result;
}
