#pragma once
// The vector signal-processing library of the positioning code (USBL
// detection, modem reception, oscilloscope fixes): convolution, in-place
// arithmetic, maxima, dot products, windows and band-pass design on doubles.
// Every operation returns a status, 0 for success; callers stop at the first
// non-zero one. Convolution runs directly for short kernels and through FFTW
// for long ones, with the transform plans cached per size and a kernel's
// spectra cached per size in its TFftKernel.
//
// The library is always present; tests play "library missing" with
// TScopedSignalLibraryMissing, after which IppLoaded() is false and every
// operation fails with sigNotLoaded.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

// Status codes: 0 success, negative failure.
enum TSignalStatus : int {
  sigOK = 0,
  sigSizeErr = -6,
  sigNullPtrErr = -8,
  sigMemAllocErr = -9,
  sigDomainErr = -10,
  sigRangeErr = -11,
  sigNotLoaded = -100,
};

// Start-up binding: 0 on success, -1 when the library cannot be used. The
// name and thread count are accepted for the callers' sake; the
// implementation is built in and single-threaded.
int LoadIppLibraries(std::string_view libraryName = {}, int threadCount = -1);
// True unless a test plays the missing library.
bool IppLoaded();
void UnloadIppLibraries();

// Plays the missing library for the scope's lifetime (tests).
class TScopedSignalLibraryMissing {
public:
  TScopedSignalLibraryMissing();
  ~TScopedSignalLibraryMissing();
  TScopedSignalLibraryMissing(const TScopedSignalLibraryMissing &) = delete;
  TScopedSignalLibraryMissing &operator=(const TScopedSignalLibraryMissing &) = delete;

private:
  bool previous_;
};

// Allocator of 64-byte aligned storage, for the vector buffers.
template <class T> struct TAlignedAllocator {
  using value_type = T;
  TAlignedAllocator() = default;
  template <class U> TAlignedAllocator(const TAlignedAllocator<U> &) {}
  T *allocate(size_t n) { return static_cast<T *>(::operator new(n * sizeof(T), std::align_val_t(64))); }
  void deallocate(T *p, size_t) { ::operator delete(p, std::align_val_t(64)); }
  template <class U> bool operator==(const TAlignedAllocator<U> &) const { return true; }
};
using TSignalVector = std::vector<double, TAlignedAllocator<double>>;

// Window kinds of the band-pass design.
enum class TFirWindow { Bartlett = 0, Blackman = 1, Hamming = 2, Hann = 3, Rectangular = 4 };

// Full linear convolution: na + nb - 1 values into out.
int Conv(const double *a, int na, const double *b, int nb, double *out);
// b[i] = a[i] * b[i]; a may equal b.
int Mul_I(const double *a, double *b, int n);
// a[i] = sqrt(a[i]); a negative value gives NaN and sigDomainErr.
int Sqrt_I(double *a, int n);
// Largest value and the index of its first occurrence.
int MaxIndx(const double *a, int n, double &max, int &index);
int DotProd(const double *a, const double *b, int n, double &result);
// Multiplies by the standard Blackman window 0.42 - 0.5 cos(2 pi i/(n-1)) +
// 0.08 cos(4 pi i/(n-1)); n >= 3.
int WinBlackmanStd_I(double *a, int n);
int Flip_I(double *a, int n);
// Window-method band-pass FIR design: n taps (n >= 3) passing low..high,
// both fractions of the sample rate with 0 <= low < high <= 0.5. With
// normalise the gain at the band's centre frequency is 1.
int FIRGenBandpass(double low, double high, double *taps, int n, TFirWindow window, bool normalise);

// A convolution kernel whose spectrum is kept for every transform size it
// has been used with, so that a fixed kernel (a replica, a filter) is
// transformed once. Kernels of at most kDirectLimit taps are convolved
// directly (beyond that a transform pair is cheaper for the record lengths
// of the positioning code).
class TFftKernel {
public:
  static constexpr int kDirectLimit = 16;

  // Copies the kernel and forgets the cached spectra.
  int Assign(const double *kernel, int n);
  void Clear();
  int Size() const { return int(taps_.size()); }
  const double *Taps() const { return taps_.data(); }
  // Full linear convolution of the signal with the kernel: ns + Size() - 1
  // values into out.
  int Convolve(const double *signal, int ns, double *out) const;

private:
  friend int ConvolveMany(const double *, int, std::span<const TFftKernel *const>, std::span<double *const>);
  const std::vector<std::complex<double>> &Spectrum(int fftSize) const;

  TSignalVector taps_;
  mutable std::map<int, std::vector<std::complex<double>>> spectra_;
};

// The signal convolved with several kernels at once (one forward transform
// of the signal); outs[k] receives ns + kernels[k]->Size() - 1 values.
int ConvolveMany(const double *signal, int ns, std::span<const TFftKernel *const> kernels,
                 std::span<double *const> outs);

// The transform size used for a linear convolution of `length` values: the
// smallest 2^a 3^b 5^c at or above it.
int FftSizeFor(int length);

} // namespace platform
