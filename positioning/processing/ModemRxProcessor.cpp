/*
 * Turns a recorded sample vector into message bytes by matched filtering. Settings lead to
 * replicas, filter taps and lengths; CheckCalcMemory rebuilds these when the rate changes and
 * sizes the work buffers to the record. Demodulate then filters, correlates with both chirps and
 * walks through the rectified correlations with DetectSymbol, each peak found setting where the
 * next symbol is sought. Lengths, buffers and LastStatus are shared members, so one object handles
 * one record at a time.
 */
#include "positioning/processing/ModemRxProcessor.h"

#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace platform;
// Replica and filter lengths (samples) beyond any record a head sends: a
// garbled rate must not ask for gigabytes.
constexpr int64_t kMaxLength = int64_t(1) << 20;

// The offsets are the format and must match those in Load: four little-endian doubles at 0, 8, 16
// and 24.
void TModemRxProcessor::TSettings::Store(std::array<uint8_t, kSize> &out) const {
  MutableByteSpan o(out);
  StoreLE(o, 0, F1);
  StoreLE(o, 8, F2);
  StoreLE(o, 16, SymbolLength);
  StoreLE(o, 24, SampleRate);
}

void TModemRxProcessor::TSettings::Load(const std::array<uint8_t, kSize> &in) {
  ByteSpan i(in);
  F1 = GetLE<double>(i, 0);
  F2 = GetLE<double>(i, 8);
  SymbolLength = GetLE<double>(i, 16);
  SampleRate = GetLE<double>(i, 24);
}

TModemRxProcessor::TModemRxProcessor() { BuildReplicas(); }

void TModemRxProcessor::SetParameters(const std::array<uint8_t, TSettings::kSize> &block) {
  Settings.Load(block);
  BuildReplicas();
}

std::array<uint8_t, TModemRxProcessor::TSettings::kSize> TModemRxProcessor::SettingsBlock() const {
  std::array<uint8_t, TSettings::kSize> out{};
  Settings.Store(out);
  return out;
}

std::array<uint8_t, TModemRxProcessor::kStateSize> TModemRxProcessor::StateBlock() const {
  // Value initialisation matters: bytes 36 to 39 and 44 to 83 are not written below and stay zero.
  std::array<uint8_t, kStateSize> out{};
  MutableByteSpan o(out);
  const int32_t values[9] = {SampleCount,  ReplicaLength, BandPassLength, WindowStart, WindowEnd,
                             WindowLength, CorrDelay,     SearchLength,   SearchOffset};
  for (size_t i = 0; i < 9; ++i) StoreLE(o, 4 * i, values[i]);
  StoreLE(o, 40, int32_t(LastStatus));
  return out;
}

bool TModemRxProcessor::BuildReplicas() {
  const double rate = Settings.SampleRate, T = Settings.SymbolLength;
  // Writing !(rate > 0) also rejects NaN, which rate <= 0 would let through. Leaving here keeps
  // the earlier replicas and lengths untouched.
  if (!IppLoaded() || !(rate > 0) || !(T > 0) || !std::isfinite(rate * T)) return false;
  const double f1 = Settings.F1, f2 = Settings.F2;
  CentreFreq = (f1 + f2) / 2;
  SweepRate = (f2 - f1) / T;
  // With the default settings, 0.025 s at 100000 Hz gives 2500 replica samples, 100000 / 1920
  // gives 52 taps, and CorrDelay becomes 2500 + 26 = 2526.
  ReplicaLength = int(std::clamp<int64_t>(Round(T * rate), 0, kMaxLength));
  BandPassLength = int(std::clamp<int64_t>(Round(rate / 1920), 0, kMaxLength));
  CorrDelay = ReplicaLength + BandPassLength / 2;
  const int n = ReplicaLength, b = BandPassLength;
  BandPassTaps.assign(size_t(b), 0.0);
  ReplicaUp.assign(size_t(n), 0.0);
  ReplicaDown.assign(size_t(n), 0.0);
  const double pi = std::numbers::pi;
  for (int i = 0; i < n; ++i) {
    const double t = (double(i) / n) * T;
    // The phase is the integral of a frequency rising linearly from f1, hence pi rather than 2 pi
    // on the squared term. The down-chirp starts at f2 with the opposite slope.
    ReplicaUp[size_t(i)] = std::sin(2 * pi * f1 * t + pi * SweepRate * t * t);
    ReplicaDown[size_t(i)] = std::sin(2 * pi * f2 * t - pi * SweepRate * t * t);
  }
  ReplicaUpRev = ReplicaUp;
  ReplicaDownRev = ReplicaDown;
  // Convolving with a time-reversed replica is correlation, so the kernels are made from the
  // flipped copies. Each later step runs only while the status is good, which keeps the first
  // error in LastStatus.
  LastStatus = Flip_I(ReplicaUpRev.data(), n);
  if (LastStatus == sigOK) LastStatus = Flip_I(ReplicaDownRev.data(), n);
  if (LastStatus == sigOK)
    LastStatus = FIRGenBandpass(std::min(f1, f2) / rate, std::max(f1, f2) / rate, BandPassTaps.data(), b,
                                TFirWindow::Hamming, true);
  if (LastStatus == sigOK) LastStatus = kernelTaps_.Assign(BandPassTaps.data(), b);
  if (LastStatus == sigOK) LastStatus = kernelUp_.Assign(ReplicaUpRev.data(), n);
  if (LastStatus == sigOK) LastStatus = kernelDown_.Assign(ReplicaDownRev.data(), n);
  // The search spans 1.5 ms centred on the expected place: 150 samples from offset -75 at 100000
  // Hz.
  SearchLength = int(Round(rate * 0.0015));
  SearchOffset = -(SearchLength / 2);
  if (LastStatus != sigOK) return false;
  // Buffers follow the new lengths.
  SampleCount = 0;
  return true;
}

bool TModemRxProcessor::CheckCalcMemory(int n, int bits, double rate) {
  bool ok = true;
  if (rate != Settings.SampleRate || ReplicaLength == 0) {
    Settings.SampleRate = rate;
    ok = BuildReplicas();
  }
  // The record must outlast the message by more than 25 ms. Eight bits of 0.025 s at 100000 Hz
  // need more than 22500 samples.
  if (ok) ok = rate > 0 && n / rate - 0.025 > bits * Settings.SymbolLength;
  if (ok && n != SampleCount) {
    SampleCount = n;
    WindowStart = 0;
    WindowEnd = n - 1;
    WindowLength = n;
    ChannelCopy.assign(size_t(n), 0.0);
    // A full convolution of n samples with B taps yields n + B - 1 values, and the correlations
    // likewise n + N - 1, so these sizes leave room for both.
    BandPassOut.assign(size_t(n + BandPassLength), 0.0);
    const size_t corr = size_t(n + ReplicaLength + BandPassLength);
    CorrUp.assign(corr, 0.0);
    CorrDown.assign(corr, 0.0);
    Spare.assign(size_t(std::max(SearchLength, 0)), 0.0);
  }
  return ok;
}

bool TModemRxProcessor::DetectSymbol(int position, int &bit, int &peakSample) {
  const int base = position + SearchOffset;
  // A chirp peaks in the correlation about N samples after it starts, so the window is shifted by
  // N for reading, while peakSample is given without the shift, as a symbol start. For position
  // 10000, N 2500 and offset -75, reading begins at 12425; a peak at index 80 gives 10005.
  const int from = base + ReplicaLength;
  if (SearchLength <= 0 || from < 0 || size_t(from) + size_t(SearchLength) > CorrUp.size()) return false;
  double upMax = 0, downMax = 0;
  int upIndex = 0, downIndex = 0;
  LastStatus = MaxIndx(CorrUp.data() + from, SearchLength, upMax, upIndex);
  if (LastStatus == sigOK) LastStatus = MaxIndx(CorrDown.data() + from, SearchLength, downMax, downIndex);
  if (LastStatus != sigOK) return false;
  // Equal peaks read as 0.
  bit = upMax > downMax ? 1 : 0;
  peakSample = base + (bit ? upIndex : downIndex);
  return true;
}

void TModemRxProcessor::Demodulate(const std::vector<double> &samples, double rate, int bits, int startPosition,
                                   bool skipSync, std::string &text) {
  text.clear();
  Bytes.clear();
  if (!IppLoaded() || samples.empty() || startPosition <= 0 || bits <= 0) return;
  const int n = int(std::min<size_t>(samples.size(), 1 << 28));
  if (startPosition >= n || !CheckCalcMemory(n, bits, rate) || ChannelCopy.size() != size_t(n)) return;
  std::copy(samples.begin(), samples.begin() + n, ChannelCopy.begin());
  LastStatus = kernelTaps_.Convolve(ChannelCopy.data(), n, BandPassOut.data());
  if (LastStatus != sigOK) return;
  const platform::TFftKernel *kernels[2] = {&kernelUp_, &kernelDown_};
  double *outs[2] = {CorrUp.data(), CorrDown.data()};
  // Starting B / 2 samples in removes the band-pass filter's delay, so correlation indices line up
  // with the recorded samples. Kernels and outputs must be listed in the same order.
  LastStatus = ConvolveMany(BandPassOut.data() + BandPassLength / 2, n, kernels, outs);
  if (LastStatus != sigOK) return;
  // Rectifying lets a strong negative correlation count as a peak, so the polarity of the signal
  // does not matter.
  for (auto *v : {&CorrUp, &CorrDown})
    for (double &x : *v) x = std::fabs(x);

  // Rounds up to whole bytes: 8 bits give 1 byte, 9 bits give 2.
  const int byteCount = (bits - 1) / 8 + 1;
  const int N = ReplicaLength;
  int position = startPosition;
  int bit = 0, peak = 0;
  // A symbol that cannot be read moves the walk on by one symbol.
  auto step = [&](bool detected) { position = detected ? peak + N : position + N; };
  // The two synchronisation symbols are read only to align position; their bit values are dropped.
  if (!skipSync)
    for (int s = 0; s < 2; ++s) step(DetectSymbol(position, bit, peak));
  bool complete = true;
  for (int b = 0; b < byteCount; ++b) {
    int value = 0;
    for (int place = 0; place < 8; ++place) {
      const bool detected = DetectSymbol(position, bit, peak);
      if (!detected)
        complete = false;
      else if (bit)
        value |= 1 << place;
      step(detected);
    }
    // Only bytes whose every symbol was read are received.
    if (!complete) break;
    Bytes.push_back(uint8_t(value));
    Trace("This byte = " + std::to_string(value));
  }
  text.assign(Bytes.begin(), Bytes.end());
}
