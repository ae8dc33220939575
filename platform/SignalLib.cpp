/*
 * Runs vector arithmetic, filter design and convolution on the caller's arrays, with FFTW behind
 * the long convolutions. Conv and ConvolveMany pad their inputs to a size from FftSizeFor, borrow
 * a cached plan from PlanFor, multiply half spectra and transform back; short kernels go through
 * DirectConvolve. Plans, their buffers and the kernels' spectra are shared state under fftMutex,
 * and a plan's buffers hold a result only until its next transform. The status functions check the
 * library flag before their arguments and write no output when such a check fails.
 */
#include "platform/SignalLib.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>

namespace platform {
namespace {

std::atomic<bool> libraryMissing{false};

// FFTW's planner is not reentrant, and the work buffers of a plan are
// shared: every transform runs under this lock. The positioning code calls
// from one thread, so it is never contended.
std::mutex fftMutex;

// Owns the buffers and plans of one transform size. A real signal has a mirrored spectrum, so freq
// holds only n / 2 + 1 bins: 5 for size 8.
struct TFftPlan {
  int size = 0;
  double *time = nullptr;
  fftw_complex *freq = nullptr;
  fftw_plan forward = nullptr;
  fftw_plan inverse = nullptr;

  explicit TFftPlan(int n) : size(n) {
    time = fftw_alloc_real(size_t(n));
    freq = fftw_alloc_complex(size_t(n / 2 + 1));
    forward = fftw_plan_dft_r2c_1d(n, time, freq, FFTW_ESTIMATE);
    inverse = fftw_plan_dft_c2r_1d(n, freq, time, FFTW_ESTIMATE);
  }
  ~TFftPlan() {
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(time);
    fftw_free(freq);
  }
  TFftPlan(const TFftPlan &) = delete;
  TFftPlan &operator=(const TFftPlan &) = delete;

  std::complex<double> *Freq() { return reinterpret_cast<std::complex<double> *>(freq); }
  // Zero-padded copy of the values into the time buffer, then forward.
  void Forward(const double *values, int n) {
    // n must not exceed size. The padding is rewritten each time because the buffer still holds
    // the previous transform's values.
    std::copy(values, values + n, time);
    std::fill(time + n, time + size, 0.0);
    fftw_execute(forward);
  }
};

// Plans by transform size; kept for the program's life.
std::map<int, std::unique_ptr<TFftPlan>> &Plans() {
  static std::map<int, std::unique_ptr<TFftPlan>> plans;
  return plans;
}

// Records of many lengths (a replay of mixed heads, a fuzzer) would keep a
// plan for every size: past this many the cache starts afresh.
constexpr size_t kMaxPlans = 32;
constexpr size_t kMaxSpectra = 8;

TFftPlan &PlanFor(int size) {
  // Needs fftMutex held. Clearing destroys the cached plans, so a reference from an earlier call
  // may dangle once another size is asked for; a cached size clears nothing.
  if (Plans().size() >= kMaxPlans && !Plans().count(size)) Plans().clear();
  auto &slot = Plans()[size];
  if (!slot) slot = std::make_unique<TFftPlan>(size);
  return *slot;
}

// out[0 .. ns+nk-2] = signal * kernel, the short kernel looping outside so
// that the inner loop runs over contiguous memory.
void DirectConvolve(const double *signal, int ns, const double *kernel, int nk, double *out) {
  std::fill(out, out + ns + nk - 1, 0.0);
  for (int i = 0; i < nk; ++i) {
    const double k = kernel[i];
    double *o = out + i;
    for (int j = 0; j < ns; ++j) o[j] += k * signal[j];
  }
}

// Summed in 64 bits so that it cannot overflow; the 2^30 ceiling keeps the doubling in FftSizeFor
// within int.
bool BadSizes(int na, int nb) { return na <= 0 || nb <= 0 || int64_t(na) + nb - 1 > (int64_t(1) << 30); }

} // namespace

int LoadIppLibraries(std::string_view, int) { return libraryMissing ? -1 : 0; }

bool IppLoaded() { return !libraryMissing; }

void UnloadIppLibraries() {
  std::lock_guard lock(fftMutex);
  Plans().clear();
}

// Keeping the earlier flag lets scopes nest: an inner one puts back true, not false.
TScopedSignalLibraryMissing::TScopedSignalLibraryMissing() : previous_(libraryMissing.exchange(true)) {}
TScopedSignalLibraryMissing::~TScopedSignalLibraryMissing() { libraryMissing = previous_; }

// Products of 3s and 5s are doubled until they reach length, and the lowest is kept. For 17 the
// bound is 32; 3 gives 24, then 9 gives 18, which 20 and 30 do not beat. A length of 1 or less
// gives 1.
int FftSizeFor(int length) {
  int best = 1;
  while (best < length) best *= 2;
  // Smallest 2^a 3^b 5^c not below length (best is an upper bound).
  for (int64_t p5 = 1; p5 < best; p5 *= 5)
    for (int64_t p35 = p5; p35 < best; p35 *= 3) {
      int64_t v = p35;
      while (v < length) v *= 2;
      if (v < best) best = int(v);
    }
  return best;
}

int Conv(const double *a, int na, const double *b, int nb, double *out) {
  if (!IppLoaded()) return sigNotLoaded;
  if (!a || !b || !out) return sigNullPtrErr;
  if (BadSizes(na, nb)) return sigSizeErr;
  if (std::min(na, nb) <= TFftKernel::kDirectLimit) {
    if (na < nb)
      DirectConvolve(b, nb, a, na, out);
    else
      DirectConvolve(a, na, b, nb, out);
    return sigOK;
  }
  // A transform at least as long as the full result keeps its tail from wrapping onto the start.
  // With na 100 and nb 20 the total is 119 and the size 120.
  const int total = na + nb - 1;
  const int size = FftSizeFor(total);
  std::lock_guard lock(fftMutex);
  TFftPlan &plan = PlanFor(size);
  plan.Forward(b, nb);
  // The spectrum of b is copied out because transforming a reuses the same frequency buffer.
  std::vector<std::complex<double>> spectrum(plan.Freq(), plan.Freq() + size / 2 + 1);
  plan.Forward(a, na);
  // A forward and inverse pair in FFTW multiplies by size, which this undoes.
  const double scale = 1.0 / size;
  for (int i = 0; i <= size / 2; ++i) plan.Freq()[i] *= spectrum[size_t(i)] * scale;
  fftw_execute(plan.inverse);
  std::copy(plan.time, plan.time + total, out);
  return sigOK;
}

int Mul_I(const double *a, double *b, int n) {
  if (!IppLoaded()) return sigNotLoaded;
  if (!a || !b) return sigNullPtrErr;
  if (n <= 0) return sigSizeErr;
  for (int i = 0; i < n; ++i) b[i] *= a[i];
  return sigOK;
}

int Sqrt_I(double *a, int n) {
  if (!IppLoaded()) return sigNotLoaded;
  if (!a) return sigNullPtrErr;
  if (n <= 0) return sigSizeErr;
  int status = sigOK;
  for (int i = 0; i < n; ++i) {
    // A negative value does not stop the loop: the remaining elements still get their roots.
    if (a[i] < 0) status = sigDomainErr;
    a[i] = std::sqrt(a[i]);
  }
  return status;
}

int MaxIndx(const double *a, int n, double &max, int &index) {
  if (!IppLoaded()) return sigNotLoaded;
  if (!a) return sigNullPtrErr;
  if (n <= 0) return sigSizeErr;
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (a[i] > a[best]) best = i;
  max = a[best];
  index = best;
  return sigOK;
}

int DotProd(const double *a, const double *b, int n, double &result) {
  if (!IppLoaded()) return sigNotLoaded;
  if (!a || !b) return sigNullPtrErr;
  if (n <= 0) return sigSizeErr;
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += a[i] * b[i];
  result = sum;
  return sigOK;
}

int WinBlackmanStd_I(double *a, int n) {
  if (!IppLoaded()) return sigNotLoaded;
  if (!a) return sigNullPtrErr;
  // With n = 3 the weights are 0, 1, 0; n = 1 would divide by zero in step.
  if (n < 3) return sigSizeErr;
  const double step = 2 * std::numbers::pi / (n - 1);
  for (int i = 0; i < n; ++i) a[i] *= 0.42 - 0.5 * std::cos(step * i) + 0.08 * std::cos(2 * step * i);
  return sigOK;
}

int Flip_I(double *a, int n) {
  if (!IppLoaded()) return sigNotLoaded;
  if (!a) return sigNullPtrErr;
  if (n <= 0) return sigSizeErr;
  std::reverse(a, a + n);
  return sigOK;
}

int FIRGenBandpass(double low, double high, double *taps, int n, TFirWindow window, bool normalise) {
  if (!IppLoaded()) return sigNotLoaded;
  if (!taps) return sigNullPtrErr;
  if (n < 3) return sigSizeErr;
  // The negated form also rejects NaN, for which these comparisons are false.
  if (!(low >= 0 && low < high && high <= 0.5)) return sigRangeErr;
  const double pi = std::numbers::pi;
  const double centre = (n - 1) / 2.0;
  auto sinc = [pi](double x) { return x == 0 ? 1.0 : std::sin(pi * x) / (pi * x); };
  for (int i = 0; i < n; ++i) {
    const double t = i - centre;
    // A low-pass at high minus a low-pass at low leaves the band between. For 0.1 to 0.2 the
    // middle tap of an odd n is 0.4 - 0.2 = 0.2 before the window.
    const double ideal = 2 * high * sinc(2 * high * t) - 2 * low * sinc(2 * low * t);
    const double phase = 2 * pi * i / (n - 1);
    double w = 1;
    switch (window) {
    case TFirWindow::Bartlett:
      w = 1 - std::fabs(t) / centre;
      break;
    case TFirWindow::Blackman:
      w = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase);
      break;
    case TFirWindow::Hamming:
      w = 0.54 - 0.46 * std::cos(phase);
      break;
    case TFirWindow::Hann:
      w = 0.5 - 0.5 * std::cos(phase);
      break;
    case TFirWindow::Rectangular:
      break;
    }
    taps[i] = ideal * w;
  }
  if (normalise) {
    // Unit gain at the centre of the pass band.
    const double f = (low + high) / 2;
    std::complex<double> gain = 0;
    for (int i = 0; i < n; ++i) gain += taps[i] * std::polar(1.0, -2 * pi * f * i);
    // The magnitude leaves out the filter's delay, which is only phase. On a zero gain the taps
    // stay written but unscaled.
    const double g = std::abs(gain);
    if (g <= 0) return sigDomainErr;
    for (int i = 0; i < n; ++i) taps[i] /= g;
  }
  return sigOK;
}

// ---------------------------------------------------------------------------
// Kernels with cached spectra

int TFftKernel::Assign(const double *kernel, int n) {
  if (!IppLoaded()) return sigNotLoaded;
  if (!kernel) return sigNullPtrErr;
  if (n <= 0) return sigSizeErr;
  std::lock_guard lock(fftMutex);
  taps_.assign(kernel, kernel + n);
  // Spectra of the old taps would otherwise be used for the new kernel.
  spectra_.clear();
  return sigOK;
}

void TFftKernel::Clear() {
  std::lock_guard lock(fftMutex);
  taps_.clear();
  spectra_.clear();
}

// Called with the lock held.
const std::vector<std::complex<double>> &TFftKernel::Spectrum(int fftSize) const {
  auto found = spectra_.find(fftSize);
  if (found != spectra_.end()) return found->second;
  // This ends references returned for other sizes. ConvolveMany asks for one size throughout, so a
  // kernel listed twice is found above and its pointer stays valid.
  if (spectra_.size() >= kMaxSpectra) spectra_.clear();
  TFftPlan &plan = PlanFor(fftSize);
  plan.Forward(taps_.data(), Size());
  std::vector<std::complex<double>> spectrum(plan.Freq(), plan.Freq() + fftSize / 2 + 1);
  // The inverse transform is unnormalised: the scale goes with the kernel.
  for (auto &v : spectrum) v /= double(fftSize);
  return spectra_.emplace(fftSize, std::move(spectrum)).first->second;
}

int TFftKernel::Convolve(const double *signal, int ns, double *out) const {
  const TFftKernel *self = this;
  double *outs[1] = {out};
  return ConvolveMany(signal, ns, std::span<const TFftKernel *const>(&self, 1), outs);
}

int ConvolveMany(const double *signal, int ns, std::span<const TFftKernel *const> kernels,
                 std::span<double *const> outs) {
  if (!IppLoaded()) return sigNotLoaded;
  if (!signal || kernels.size() != outs.size()) return sigNullPtrErr;
  int longest = 0;
  // The kernels are checked before any output is written. An unassigned one has size 0 and fails
  // with sigSizeErr; short ones do not count towards longest, as they need no transform.
  for (size_t k = 0; k < kernels.size(); ++k) {
    if (!kernels[k] || !outs[k]) return sigNullPtrErr;
    if (BadSizes(ns, kernels[k]->Size())) return sigSizeErr;
    if (kernels[k]->Size() > TFftKernel::kDirectLimit) longest = std::max(longest, kernels[k]->Size());
  }
  if (ns <= 0) return sigSizeErr;
  // Short outputs are written before the signal is transformed, so outs must not overlap signal.
  for (size_t k = 0; k < kernels.size(); ++k)
    if (kernels[k]->Size() <= TFftKernel::kDirectLimit)
      DirectConvolve(signal, ns, kernels[k]->Taps(), kernels[k]->Size(), outs[k]);
  if (longest == 0) return sigOK;

  // One transform size serves every long kernel: the signal is transformed
  // once.
  const int size = FftSizeFor(ns + longest - 1);
  std::lock_guard lock(fftMutex);
  // Scratch kept between calls (under the lock): no allocation per record.
  static std::vector<const std::vector<std::complex<double>> *> spectra;
  static std::vector<std::complex<double>> signalSpectrum;
  spectra.assign(kernels.size(), nullptr);
  for (size_t k = 0; k < kernels.size(); ++k)
    if (kernels[k]->Size() > TFftKernel::kDirectLimit) spectra[k] = &kernels[k]->Spectrum(size);
  TFftPlan &plan = PlanFor(size);
  plan.Forward(signal, ns);
  const int bins = size / 2 + 1;
  // Left empty for a single kernel, which needs no copy. With several, each product and inverse
  // transform overwrites the frequency buffer, so the signal's spectrum must be kept aside.
  signalSpectrum.clear();
  if (kernels.size() > 1) signalSpectrum.assign(plan.Freq(), plan.Freq() + bins);
  bool first = true;
  for (size_t k = 0; k < kernels.size(); ++k) {
    if (!spectra[k]) continue;
    std::complex<double> *freq = plan.Freq();
    const std::complex<double> *kern = spectra[k]->data();
    if (first || signalSpectrum.empty()) {
      for (int i = 0; i < bins; ++i) freq[i] *= kern[i];
    } else {
      const std::complex<double> *sig = signalSpectrum.data();
      for (int i = 0; i < bins; ++i) freq[i] = sig[i] * kern[i];
    }
    first = false;
    fftw_execute(plan.inverse);
    // Shorter kernels take just their own part of the result. For ns 1000 with long kernels of 20
    // and 100 taps the size is 1125, and the first copies 1019 values.
    std::copy(plan.time, plan.time + ns + kernels[k]->Size() - 1, outs[k]);
  }
  return sigOK;
}

} // namespace platform
