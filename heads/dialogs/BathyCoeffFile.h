#pragma once
// The ".ZQB" coefficient file of the bathymetric sensors: a header line and
// data lines of 21 comma-separated fields, lines ended by CR LF. The fields
// are the Digiquartz serial number, its fourteen coefficients (U0, Y1, Y2,
// Y3, C1, C2, C3, D1, D2, T1 .. T5), the CT probe's serial number and its
// TL, TH, CL, CH and K.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct TBathyCoeffs {
  static constexpr int kFields = 21;
  static constexpr int kDqCoeffs = 14;
  static constexpr int kCtCoeffs = 5;
  static constexpr const char *kHeader = "DQ_S/N,U0,Y1,Y2,Y3,C1,C2,C3,D1,D2,T1,T2,T3,T4,T5,CT_S/N,TL,TH,CL,CH,K";

  uint32_t DqSerial = 0;
  std::array<double, kDqCoeffs> Dq{};
  uint32_t CtSerial = 0;
  std::array<double, kCtCoeffs> Ct{};
};

// The header line and one data line; numbers in the general format of up to
// 15 significant digits.
std::string WriteBathyCoeffs(const TBathyCoeffs &c);

struct TBathyCoeffsRead {
  // Whether a complete data line was read (the last one is in Coeffs).
  bool Found = false;
  TBathyCoeffs Coeffs;
  // Why reading stopped at a bad line (empty when it did not): the lines
  // before it count, the bad line does not.
  std::string Error;
};

// Skips the first line; every following line is split at commas and blanks
// (quoted fields stay whole); a line of fewer than 21 fields ends the
// reading, a line whose field is not a number (or a serial number not a
// whole number that fits 32 bits) ends it with an error.
TBathyCoeffsRead ReadBathyCoeffs(std::string_view text);
