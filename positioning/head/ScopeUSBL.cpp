/*
 * Turns a four-channel record into a range and a position by matching each channel against a fixed
 * chirp. Process has Prepare rebuild the filters and buffers when the record's shape changes;
 * Detect then filters and correlates the channels, picks one common sample and takes the range and
 * the phase differences there. Detect indexes buffers that Prepare sized, so RecordLength and the
 * lengths set with it must not change in between.
 */
#include "positioning/head/ScopeUSBL.h"

#include "core/base/Arith.h"
#include "navbase/AxisRotation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using platform::sigOK;

TScopeUSBL::TScopeUSBL() {
  const double beta = std::atan(std::sin(std::numbers::pi / 4));
  M = AxisRotationY(-beta) * AxisRotationX(std::numbers::pi / 4) * AxisRotationZ(0);
  // 1485 / 22000 gives 0.0675 m. Half of that, 0.03375 m, is just over the 0.033 m baseline, so a
  // phase difference within 180 degrees stands for one path difference only.
  Wavelength = kSoundVelocity / ((kF1 + kF2) / 2);
}

bool TScopeUSBL::Prepare() {
  prepared_ = false;
  const double r = SampleRate;
  const int n = RecordLength;
  ReplicaLength = int(Round(r * kPulse));
  BandPassLength = int(Round(r * kPulse * 0.2));
  NoiseWindow = int(Round(r * 1.5 / 1500));
  const int N = ReplicaLength, B = BandPassLength;
  if (n <= 0 || N <= 0 || B <= 0 || !platform::IppLoaded()) return false;
  const double k = (kF2 - kF1) / kPulse;
  replicaI_.assign(size_t(N), 0);
  replicaQ_.assign(size_t(N), 0);
  for (int i = 0; i < N; ++i) {
    const double t = double(i) / N * kPulse;
    const double phi = 2 * std::numbers::pi * kF1 * t + std::numbers::pi * k * t * t;
    replicaI_[size_t(i)] = std::cos(phi);
    // The minus sign makes the pair the conjugate chirp, so the two correlation outputs together
    // carry the signal's phase against it.
    replicaQ_[size_t(i)] = -std::sin(phi);
  }
  taps_.assign(size_t(B), 0);
  // The replicas must be windowed and flipped in place before the kernels take them. Convolving
  // with a time-reversed replica amounts to correlating with the chirp.
  const bool ok = platform::WinBlackmanStd_I(replicaI_.data(), N) == sigOK &&
                  platform::WinBlackmanStd_I(replicaQ_.data(), N) == sigOK &&
                  platform::Flip_I(replicaI_.data(), N) == sigOK && platform::Flip_I(replicaQ_.data(), N) == sigOK &&
                  platform::FIRGenBandpass(std::min(kF1, kF2) / r, std::max(kF1, kF2) / r, taps_.data(), B,
                                           platform::TFirWindow::Hamming, true) == sigOK &&
                  kernelTaps_.Assign(taps_.data(), B) == sigOK && kernelI_.Assign(replicaI_.data(), N) == sigOK &&
                  kernelQ_.Assign(replicaQ_.data(), N) == sigOK;
  if (!ok) return false;
  // Reads past a convolution's end find zeros.
  channel_.assign(size_t(n), 0);
  bandPass_.assign(size_t(n + B), 0);
  iOut_.assign(size_t(n + N + B + 1), 0);
  qOut_.assign(size_t(n + N + B + 1), 0);
  for (size_t c = 0; c < 4; ++c) {
    i_[c].assign(size_t(n), 0);
    q_[c].assign(size_t(n), 0);
    m_[c].assign(size_t(n), 0);
  }
  prepared_ = true;
  return true;
}

TScopeUSBL::TDetect TScopeUSBL::Detect(const TChanReals &samples) {
  const int n = RecordLength, N = ReplicaLength, B = BandPassLength;
  // Undoes the lag of both convolutions, N for the replica and half of B for the filter, so that
  // index j is roughly the sample where the chirp begins.
  const int delay = N + B / 2;
  double noise = 0;
  for (size_t c = 0; c < 4; ++c) {
    for (int j = 0; j < n; ++j) channel_[size_t(j)] = samples[size_t(j)][c];
    std::fill(bandPass_.begin(), bandPass_.end(), 0.0);
    std::fill(iOut_.begin(), iOut_.end(), 0.0);
    std::fill(qOut_.begin(), qOut_.end(), 0.0);
    // A channel that cannot be worked fails the record: the previous
    // record's values are not this one's.
    if (kernelTaps_.Convolve(channel_.data(), n, bandPass_.data()) != sigOK ||
        kernelI_.Convolve(bandPass_.data(), n, iOut_.data()) != sigOK ||
        kernelQ_.Convolve(bandPass_.data(), n, qOut_.data()) != sigOK)
      return TDetect::Failed;
    double peak = -1;
    int peakAt = 0;
    double channelNoise = 0;
    for (int j = 0; j < n; ++j) {
      const double ic = iOut_[size_t(j + delay)], qc = qOut_[size_t(j + delay)];
      const double m = std::sqrt(ic * ic + qc * qc);
      i_[c][size_t(j)] = ic;
      q_[c][size_t(j)] = qc;
      m_[c][size_t(j)] = m;
      if (m > peak) {
        peak = m;
        peakAt = j;
      }
      if (j < NoiseWindow) channelNoise = std::max(channelNoise, m);
    }
    Channels[c].PeakSample = peakAt;
    Channels[c].NoiseMax = channelNoise;
    noise = std::max(noise, channelNoise);
  }
  Threshold = 4 * noise;
  // A silent first millisecond gives no threshold to detect against.
  if (!(Threshold > 0)) return TDetect::Failed;
  int arrivals = 0, atPeak = 0;
  for (TChannel &ch : Channels) {
    const auto &m = m_[size_t(&ch - Channels.data())];
    ch.Arrival = 0;
    ch.Level = 0;
    int a = -1;
    for (int j = 0; j < n && a < 0; ++j)
      if (m[size_t(j)] >= Threshold) a = j;
    // The climb looks up to 99 samples past the crossing, and this bound keeps them inside the
    // record. Magnitudes 5, 7, 9, 8 from a on give Arrival a + 2 and Level 9. Without a drop
    // Arrival stays 0, which counts as none.
    if (a >= 0 && a <= n - 101) {
      double running = m[size_t(a)];
      for (int s = 1; s <= 99; ++s) {
        const double v = m[size_t(a + s)];
        if (v < running) {
          ch.Arrival = a + s - 1;
          ch.Level = running;
          break;
        }
        running = std::max(running, v);
      }
    }
    if (ch.Arrival > 0) ++arrivals;
    if (ch.Arrival == ch.PeakSample) ++atPeak;
  }
  if (arrivals == 0) return TDetect::Failed;
  // One sample serves all four channels, because their phases compare only at the same instant.
  // With two or more first arrivals at their channel's peak it is the earliest peak, otherwise the
  // earliest arrival; at least one arrival exists here, so v is always replaced.
  int v = INT32_MAX;
  for (const TChannel &ch : Channels)
    if (atPeak >= 2)
      v = std::min(v, ch.PeakSample);
    else if (ch.Arrival > 0)
      v = std::min(v, ch.Arrival);
  Reference = v;
  const double i0 = i_[0][size_t(v)], q0 = q_[0][size_t(v)];
  for (size_t k = 1; k <= 3; ++k) {
    const double ik = i_[k][size_t(v)], qk = q_[k][size_t(v)];
    const double re = i0 * ik + q0 * qk;
    const double im = q0 * ik - i0 * qk;
    PhaseDeg[k - 1] = std::atan2(im, re) * 180 / std::numbers::pi;
    // A phase of -90 degrees gives 0.0675 * 0.25 / 0.033 = 0.511, an angle of 59.2 degrees. At
    // -180 degrees the ratio is 1.023, and without the clamp acos would return NaN.
    const double ratio = std::clamp(Wavelength * (-PhaseDeg[k - 1] / 360) / kBaseline, -1.0, 1.0);
    Theta[k - 1] = std::acos(ratio);
  }
  // The time is not halved, so it counts as one-way travel: sample 1150 at 100 kHz is 11.5 ms, and
  // less the 1.5 ms delay that makes 14.85 m.
  SlantRange = (v / SampleRate - kDelay) * kSoundVelocity;
  return arrivals >= 2 ? TDetect::Valid : TDetect::NotValid;
}

TScopeUSBLResult TScopeUSBL::Process(const TChanReals &samples, int n, double rate) {
  TScopeUSBLResult result;
  n = std::min<int>(n, int(samples.size()));
  if (n <= 0 || !(rate > 0)) return result;
  // A failed Prepare leaves prepared_ false, so the next record tries again even at the same
  // length and rate.
  if (n != RecordLength || rate != SampleRate || !prepared_) {
    RecordLength = n;
    SampleRate = rate;
    if (!Prepare()) return result;
  }
  const TDetect detected = Detect(samples);
  if (detected == TDetect::Failed) return result;
  const double R = SlantRange;
  const Eigen::Vector3d v1(R * std::cos(Theta[1]), R * std::cos(Theta[2]), R * std::cos(Theta[0]));
  const Eigen::Vector3d unit = SwappedFrame(M * v1);
  // With a single arrival the position is still filled in, but Valid stays false.
  result.Valid = detected == TDetect::Valid;
  result.Position = {unit(0), unit(1), unit(2)};
  return result;
}
