#include "logging/Geodesy.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "platform/UtmZoneRule.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

const std::array<TEllipsoidConstRec, EllipsoidCount> EllipsoidTable = {{
    {6377563.396, 6356256.91, 0.9996012717, "Great Britain (OSGB Grid using Airy)", 49, -2, 400000.0, -100000.0, 0.0,
     false},
    {6378160.0, 6356774.7192, 0.9996, "Australia", 0, 0, 500000.0, 0.0, 10000000.0, true},
    {6377397.155, 6356078.9629, 0.9996, "Indonesia, Japan, Korea, Nambia", 0, 0, 500000.0, 0.0, 10000000.0, true},
    {6378206.4, 6356583.8, 0.9996, "North America, Philippines", 0, 0, 500000.0, 0.0, 10000000.0, true},
    {6378249.145, 6356514.8696, 0.9996, "Most of Africa", 0, 0, 500000.0, 0.0, 10000000.0, true},
    {6377276.34518, 6356075.41511, 0.9996, "India, Burma, Pakistan, Thailand, Southeast Asia", 0, 0, 500000.0, 0.0,
     10000000.0, true},
    {6378137.0, 6356752.3141, 0.9996, "Canada, Central America, Continental US, Mexico (NAD 83)", 0, 0, 500000.0, 0.0,
     10000000.0, true},
    {6378388.0, 6356911.9462, 0.9996, "Europe, New Zealand, Middle East, South America", 0, 0, 500000.0, 0.0,
     10000000.0, true},
    {6377340.189, 6356034.446, 0.9996, "Ireland", 0, 0, 500000.0, 0.0, 10000000.0, true},
    {6378137.0, 6356752.3142, 0.9996, "Worldwide", 0, 0, 500000.0, 0.0, 10000000.0, true},
}};

const std::array<const char *, EllipsoidCount> EllipsoidShortNames = {
    "Airy",    "Aus.Natl.", "Bessel1841", "Clarke1866", "Clarke1880",
    "Everest", "GRS80",     "Intl.1924",  "Mod.Airy",   "WGS-84"};

const std::array<const char *, EllipsoidCount> EllipsoidLongNames = {
    "Airy",   "Australian National", "Bessel 1841",   "Clarke 1866", "Clarke 1880", "Everest",
    "GRS 80", "International",       "Modified Airy", "WGS 84"};

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr const char *kDegreeSign = "\xB0";

// Transverse Mercator after Krueger, with the sixth-order series in the third
// flattening n (as in Karney, "Transverse Mercator with an accuracy of a few
// nanometres", 2011). Within a zone it agrees with the classic closed-form
// series to well under a millimetre, and it stays exact to the nanometre out
// to thousands of kilometres from the central meridian, so that grid and
// geographic positions go back and forth without drift.
struct TMConstants {
  double a = 0, e2 = 0, e = 0;
  double rectA = 0; // rectifying radius
  double alpha[7] = {};
  double beta[7] = {};
  double xi0 = 0; // conformal meridian distance of the origin latitude, / rectA
  // Conformal latitude chi = lat + sum over j = 1..6 of chi[j] sin(2 j lat).
  double chi[7] = {};
  // The same two sums as polynomials for the forward projection: sum over
  // j of c[j] sin(2 j z) = sin 2z (q[0] + q[1] w + ... + q[5] w^5) with
  // w = cos 2z, which Estrin's scheme evaluates with short chains.
  double chiPoly[6] = {};
  double alphaPoly[6] = {};
};

struct Complex {
  double re, im;
};
inline Complex Mul(Complex x, Complex y) { return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re}; }

// Sum over j = 1..6 of c[j] sin(2 j zeta) for complex zeta, by Clenshaw.
Complex SinSeries(const double *c, double xi, double eta) {
  const double s = std::sin(2 * xi), co = std::cos(2 * xi);
  const double sh = std::sinh(2 * eta), ch = std::cosh(2 * eta);
  const Complex sin2z{s * ch, co * sh};
  const Complex twoCos2z{2 * co * ch, -2 * s * sh};
  Complex b1{0, 0}, b2{0, 0};
  for (int j = 6; j >= 1; --j) {
    const Complex m = Mul(twoCos2z, b1);
    const Complex b0{m.re - b2.re + c[j], m.im - b2.im};
    b2 = b1;
    b1 = b0;
  }
  return Mul(b1, sin2z);
}

// The coefficients q of sum over j = 1..6 of c[j] U(j - 1, w), U the
// Chebyshev polynomials of the second kind (sin(j a) = sin a U(j - 1, cos a)).
void SinSeriesAsPolynomial(const double *c, double *q) {
  double u0[6] = {1}, u1[6] = {0, 2}; // U(0), U(1)
  for (int m = 0; m < 6; ++m) q[m] = c[1] * u0[m] + c[2] * u1[m];
  for (int j = 3; j <= 6; ++j) {
    double u2[6] = {};
    for (int m = 0; m < 6; ++m) u2[m] = (m > 0 ? 2 * u1[m - 1] : 0) - u0[m];
    for (int m = 0; m < 6; ++m) {
      q[m] += c[j] * u2[m];
      u0[m] = u1[m];
      u1[m] = u2[m];
    }
  }
}

inline double Estrin5(const double *q, double w) {
  const double w2 = w * w, w4 = w2 * w2;
  return (q[0] + q[1] * w) + w2 * (q[2] + q[3] * w) + w4 * (q[4] + q[5] * w);
}

inline Complex Add(Complex x, Complex y) { return {x.re + y.re, x.im + y.im}; }
inline Complex Scale(double a, Complex x) { return {a * x.re, a * x.im}; }

// The same for complex w.
inline Complex Estrin5(const double *q, Complex w) {
  const Complex w2 = Mul(w, w), w4 = Mul(w2, w2);
  const Complex lo = Add(Complex{q[0], 0}, Scale(q[1], w));
  const Complex mid = Add(Complex{q[2], 0}, Scale(q[3], w));
  const Complex hi = Add(Complex{q[4], 0}, Scale(q[5], w));
  return Add(Add(lo, Mul(w2, mid)), Mul(w4, hi));
}

// tan of the conformal latitude from tan of the geodetic latitude.
inline double TauPrime(double tau, double e) {
  const double tau1 = std::hypot(1.0, tau);
  const double sig = std::sinh(e * std::atanh(e * tau / tau1));
  return std::hypot(1.0, sig) * tau - sig * tau1;
}

// The inverse of TauPrime by Newton's method.
double TauFromTauPrime(double taup, double e2, double e) {
  const double e2m = 1 - e2;
  const double tol = std::sqrt(std::numeric_limits<double>::epsilon()) / 10 * std::max(1.0, std::fabs(taup));
  double tau = taup / e2m;
  for (int i = 0; i < 8; ++i) {
    const double taupa = TauPrime(tau, e);
    const double dtau = (taup - taupa) * (1 + e2m * tau * tau) / (e2m * std::hypot(1.0, tau) * std::hypot(1.0, taupa));
    tau += dtau;
    if (!(std::fabs(dtau) >= tol)) break;
  }
  return tau;
}

TMConstants MakeConstants(const TEllipsoidConstRec &row) {
  TMConstants k;
  k.a = row.A;
  k.e2 = 1 - (row.B * row.B) / (row.A * row.A);
  k.e = std::sqrt(k.e2);
  const double n = (row.A - row.B) / (row.A + row.B);
  const double n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n, n6 = n5 * n;
  k.rectA = row.A / (1 + n) * (1 + n2 / 4 + n4 / 64 + n6 / 256);
  k.alpha[1] = n / 2 - 2 * n2 / 3 + 5 * n3 / 16 + 41 * n4 / 180 - 127 * n5 / 288 + 7891 * n6 / 37800;
  k.alpha[2] = 13 * n2 / 48 - 3 * n3 / 5 + 557 * n4 / 1440 + 281 * n5 / 630 - 1983433 * n6 / 1935360;
  k.alpha[3] = 61 * n3 / 240 - 103 * n4 / 140 + 15061 * n5 / 26880 + 167603 * n6 / 181440;
  k.alpha[4] = 49561 * n4 / 161280 - 179 * n5 / 168 + 6601661 * n6 / 7257600;
  k.alpha[5] = 34729 * n5 / 80640 - 3418889 * n6 / 1995840;
  k.alpha[6] = 212378941 * n6 / 319334400;
  k.beta[1] = n / 2 - 2 * n2 / 3 + 37 * n3 / 96 - n4 / 360 - 81 * n5 / 512 + 96199 * n6 / 604800;
  k.beta[2] = n2 / 48 + n3 / 15 - 437 * n4 / 1440 + 46 * n5 / 105 - 1118711 * n6 / 3870720;
  k.beta[3] = 17 * n3 / 480 - 37 * n4 / 840 - 209 * n5 / 4480 + 5569 * n6 / 90720;
  k.beta[4] = 4397 * n4 / 161280 - 11 * n5 / 504 - 830251 * n6 / 7257600;
  k.beta[5] = 4583 * n5 / 161280 - 108847 * n6 / 3991680;
  k.beta[6] = 20648693 * n6 / 638668800;
  // On the central meridian the conformal meridian distance is the conformal
  // latitude plus the series.
  const double lat0 = row.OriginLat * kDeg;
  const double xip0 = std::atan(TauPrime(std::tan(lat0), k.e));
  k.xi0 = xip0 + SinSeries(k.alpha, xip0, 0).re;
  // The conformal latitude's series, from the exact relation by a discrete
  // sine transform: chi - lat is odd and of period pi, and its terms fall by
  // a factor of the flattening each, so 64 samples leave no alias and six
  // terms leave less than 1e-18 rad.
  constexpr int N = 64;
  for (int i = 0; i < N; ++i) {
    const double lat = std::numbers::pi * i / N;
    // Beyond 90 degrees the difference mirrors with its sign changed.
    const double mirror = lat > std::numbers::pi / 2 ? std::numbers::pi - lat : lat;
    double d = mirror == std::numbers::pi / 2 ? 0 : std::atan(TauPrime(std::tan(mirror), k.e)) - mirror;
    if (lat > std::numbers::pi / 2) d = -d;
    for (int j = 1; j <= 6; ++j) k.chi[j] += 2.0 / N * d * std::sin(2 * j * lat);
  }
  SinSeriesAsPolynomial(k.chi, k.chiPoly);
  SinSeriesAsPolynomial(k.alpha, k.alphaPoly);
  return k;
}

const TMConstants &Constants(int ellipsoid) {
  static const std::array<TMConstants, EllipsoidCount> table = [] {
    std::array<TMConstants, EllipsoidCount> t;
    for (int i = 0; i < EllipsoidCount; ++i) t[size_t(i)] = MakeConstants(EllipsoidTable[size_t(i)]);
    return t;
  }();
  return table[size_t(ellipsoid)];
}

inline bool ValidEllipsoid(int ellipsoid) { return ellipsoid >= 0 && ellipsoid < EllipsoidCount; }

// Latitude and longitude difference (radians) to metres from the origin,
// before scale and false values: x east, y north. The same projection as
// the exact formulas (TauPrime, the Krueger series), arranged so that a
// point costs three calls of the maths library (sin and cos of the latitude
// and of the longitude difference, atanh): the conformal latitude is a
// Clenshaw sum in the latitude, the small angles between it, the latitude
// and xi' are short series, and the double angles of the Krueger series come
// from sines and cosines by algebra.
void ForwardTM(const TMConstants &k, double lat, double dLon, double &x, double &y) {
  const double sinLat = std::sin(lat), cosLat = std::cos(lat);
  // chi - lat (below 0.004 rad) from sin and cos of 2 lat.
  const double s2 = 2 * sinLat * cosLat, c2 = (cosLat - sinLat) * (cosLat + sinLat);
  const double d = s2 * Estrin5(k.chiPoly, c2), d2 = d * d;
  // (Reciprocals as constants: a division costs several multiplications.)
  const double sinD = d * (1 - d2 * (1.0 / 6) * (1 - d2 * (1.0 / 20) * (1 - d2 * (1.0 / 42))));
  const double cosD = 1 - d2 * 0.5 * (1 - d2 * (1.0 / 12) * (1 - d2 * (1.0 / 30)));
  const double chi = lat + d;
  const double sinChi = sinLat * cosD + cosLat * sinD, cosChi = cosLat * cosD - sinLat * sinD;
  // Within 6 degrees of the meridian sin and cos of dLon by their series (to
  // dLon^11 and dLon^12; the next terms are below 1e-22).
  double sinLon, cosLon;
  if (std::fabs(dLon) < 0.105) {
    const double v = dLon * dLon, v2 = v * v, v4 = v2 * v2;
    sinLon = dLon * ((1 - v * (1.0 / 6)) + v2 * (1.0 / 120 - v * (1.0 / 5040)) +
                     v4 * (1.0 / 362880 - v * (1.0 / 39916800)));
    cosLon = (1 - v * 0.5) + v2 * (1.0 / 24 - v * (1.0 / 720)) +
             v4 * ((1.0 / 40320 - v * (1.0 / 3628800)) + v2 * (1.0 / 479001600));
  } else {
    sinLon = std::sin(dLon);
    cosLon = std::cos(dLon);
  }
  // Spherical transverse Mercator on the conformal sphere: xi' and eta'.
  const double p = sinChi, q = cosChi * cosLon, u = cosChi * sinLon;
  // xi' = atan2(p, q) = chi + t', with tan t' = sin chi cos chi (1 - cos
  // dLon) / (cos^2 chi cos dLon + sin^2 chi), small within a zone and beyond;
  // 1 - cos dLon = sin^2 dLon / (1 + cos dLon). One division serves t' and
  // the 1 / (p^2 + q^2) of the double angles below.
  const double r2 = p * p + q * q;
  const double den = (1 + cosLon) * (cosChi * q + sinChi * sinChi);
  const double inv = 1 / (den * r2);
  const double r2inv = cosLon > 0 ? den * inv : 1 / r2;
  const double t = cosLon > 0 ? sinChi * cosChi * sinLon * sinLon * r2 * inv : 1;
  double xip;
  if (std::fabs(t) < 0.02) {
    const double t2 = t * t; // the series to t^11 leaves less than 1e-20
    xip = chi + t * (1 - t2 * (1.0 / 3 - t2 * (1.0 / 5 - t2 * (1.0 / 7 - t2 * (1.0 / 9 - t2 * (1.0 / 11))))));
  } else {
    xip = std::atan2(p, q);
  }
  // eta' = atanh(u); within 3.5 degrees of the meridian by its series (to
  // u^15; the next term is below 1e-20).
  double etap;
  if (std::fabs(u) < 0.062) {
    const double v = u * u, v2 = v * v, v4 = v2 * v2;
    etap = u * ((1 + v * (1.0 / 3)) + v2 * (1.0 / 5 + v * (1.0 / 7)) +
                v4 * ((1.0 / 9 + v * (1.0 / 11)) + v2 * (1.0 / 13 + v * (1.0 / 15))));
  } else {
    etap = std::atanh(u);
  }
  // sin 2xi', cos 2xi' from p and q; sinh 2eta', cosh 2eta' from
  // tanh eta' = u, with 1 - u^2 = p^2 + q^2; then sin 2zeta' and cos 2zeta'.
  const double sx = 2 * p * q * r2inv, cx = (q * q - p * p) * r2inv;
  const double she = 2 * u * r2inv, che = (1 + u * u) * r2inv;
  const Complex s = Mul(Complex{sx * che, cx * she}, Estrin5(k.alphaPoly, Complex{cx * che, -sx * she}));
  x = k.rectA * (etap + s.im);
  y = k.rectA * (xip + s.re - k.xi0);
}

void InverseTM(const TMConstants &k, double x, double y, double &lat, double &dLon) {
  const double xi = y / k.rectA + k.xi0;
  const double eta = x / k.rectA;
  const Complex s = SinSeries(k.beta, xi, eta);
  const double xip = xi - s.re, etap = eta - s.im;
  const double sinhEtap = std::sinh(etap), cosXip = std::cos(xip);
  const double r = std::hypot(sinhEtap, cosXip);
  if (r != 0) {
    dLon = std::atan2(sinhEtap, cosXip);
    lat = std::atan(TauFromTauPrime(std::sin(xip) / r, k.e2, k.e));
  } else {
    dLon = 0;
    lat = std::copysign(std::numbers::pi / 2, std::sin(xip));
  }
}

// NaN counts as 0 and anything beyond the limits as the limit, so that the
// zone arithmetic never converts an unrepresentable number to an integer.
double ZoneInput(double v, double limit) {
  if (std::isnan(v)) return 0;
  return std::clamp(v, -limit, limit);
}

inline bool SouthBand(char band) {
  const char up = (band >= 'a' && band <= 'z') ? char(band - 32) : band;
  return up >= 'A' && up < 'N';
}

// "%w.pf" of the platform's Format: fixed decimals, padded with blanks on the
// left to at least w characters.
std::string FormatWidth(double v, int width, int decimals) {
  std::string s = FormatFixed(v, decimals);
  if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), ' ');
  return s;
}

// "%.3d°" of the value rounded half to even.
std::string FormatDegrees3(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 1e15) return FloatToStr(v) + kDegreeSign;
  const int64_t r = Round(v);
  std::string digits = std::to_string(r < 0 ? -r : r);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return (r < 0 ? "-" : "") + digits + kDegreeSign;
}

} // namespace

bool SouthernBand(char band) { return SouthBand(band); }

bool IsUsableCoordinate(double value) {
  if (std::isnan(value)) return false;
  const double m = std::fabs(value);
  if (m >= 1e100) return false;
  if (m >= 1e-308 && m <= 1e-30) return false;
  return true;
}

TUTMZoneRec UTMZoneOf(const TLLRec &position) {
  const platform::TUtmZoneNumbers z = platform::UtmZoneNumbers(ZoneInput(position.Lat, 90), ZoneInput(position.Lon, 180));
  return {UTMBandLetters[z.Band - 1], z.Zone};
}

void LatLongToUTM(TENRec &grid, const TLLRec &position, int ellipsoid) {
  LatLongToUTMInZone(grid, position, ellipsoid, TUTMZoneRec{NoZoneLetter, 0});
}

void LatLongToUTMInZone(TENRec &grid, const TLLRec &position, int ellipsoid, TUTMZoneRec zone) {
  const double lat = position.Lat, lon = position.Lon;
  if (!IsUsableCoordinate(lat) || !IsUsableCoordinate(lon)) return;
  if (lat < -90 || lat > 90 || lon < -180 || lon > 180) return;
  if (!ValidEllipsoid(ellipsoid)) return;
  const TEllipsoidConstRec &row = EllipsoidTable[size_t(ellipsoid)];
  const TUTMZoneRec own = UTMZoneOf(position);
  if (zone.Band == NoZoneLetter || zone.Zone == 0) zone = own;
  // The band letter tells the inverse which false northing was used, so it
  // must name the position's own hemisphere even in a borrowed zone.
  else if (SouthBand(zone.Band) != (lat < 0))
    zone.Band = own.Band;
  const double lon0 = row.Zoned ? 6.0 * zone.Zone - 183.0 : double(row.OriginLon);
  // The southern false northing belongs to the zoned rows; the inverse reads
  // a national grid with its one false northing in both hemispheres.
  const double falseNorthing = (row.Zoned && lat < 0) ? row.FalseNorthingSouth : row.FalseNorthing;
  double x = 0, y = 0;
  ForwardTM(Constants(ellipsoid), lat * kDeg, (lon - lon0) * kDeg, x, y);
  grid.East = row.K0 * x + row.FalseEasting;
  grid.North = row.K0 * y + falseNorthing;
  grid.Height = position.Height;
  grid.Band = zone.Band;
  grid.Zone = zone.Zone;
}

namespace {

bool NamesZone(char band, int32_t zone) { return zone >= 1 && zone <= 60 && band != 'O' && band != 'o'; }

} // namespace

bool UTMToUTMInZone(TENRec &out, const TENRec &grid, int ellipsoid, TUTMZoneRec zone) {
  if (!ValidEllipsoid(ellipsoid) || !EllipsoidTable[size_t(ellipsoid)].Zoned) return false;
  if (!NamesZone(grid.Band, grid.Zone) || !NamesZone(zone.Band, zone.Zone)) return false;
  const bool south = SouthBand(zone.Band);
  if (grid.Zone == zone.Zone && SouthBand(grid.Band) == south) {
    out = grid;
    out.Band = zone.Band;
    return true;
  }
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  TLLRec ll{kNone, kNone, 0};
  UTMToLatLong(ll, grid, ellipsoid);
  TENRec moved{kNone, kNone, 0, 0, 0};
  LatLongToUTMInZone(moved, ll, ellipsoid, zone);
  if (!std::isfinite(moved.East) || !std::isfinite(moved.North)) return false;
  // The projection took the false northing of the position's own
  // hemisphere; the zone's own is wanted.
  const TEllipsoidConstRec &row = EllipsoidTable[size_t(ellipsoid)];
  if (SouthBand(moved.Band) != south)
    moved.North += (south ? 1 : -1) * (row.FalseNorthingSouth - row.FalseNorthing);
  moved.Height = grid.Height;
  moved.Band = zone.Band;
  moved.Zone = zone.Zone;
  out = moved;
  return true;
}

bool BandLatitudes(char band, double &south, double &north) {
  const char up = (band >= 'a' && band <= 'z') ? char(band - 32) : band;
  const char *at = up ? std::strchr(UTMBandLetters, up) : nullptr;
  if (!at) return false;
  const int index = int(at - UTMBandLetters); // 0: C
  south = -80 + 8.0 * index;
  north = index == 19 ? 84 : south + 8;
  return true;
}

TZoneLetterCheck CheckZoneLetter(const TENRec &grid, int ellipsoid, double northSpan) {
  TZoneLetterCheck c;
  c.Band = grid.Band;
  if (!ValidEllipsoid(ellipsoid) || !EllipsoidTable[size_t(ellipsoid)].Zoned || grid.Zone < 1 || grid.Zone > 60) {
    c.Fits = true;
    return c;
  }
  const char letter = (grid.Band >= 'a' && grid.Band <= 'z') ? char(grid.Band - 32) : grid.Band;
  double bandSouth = 0, bandNorth = 0;
  c.Band = 0;
  if (!BandLatitudes(letter, bandSouth, bandNorth)) return c;
  // The latitudes of the position and of what lies northSpan below it, read
  // in a hemisphere.
  const auto read = [&](char hemisphereLetter, double &top, double &bottom) {
    TENRec g = grid;
    g.Band = hemisphereLetter;
    TLLRec ll{std::numeric_limits<double>::quiet_NaN(), 0, 0};
    UTMToLatLong(ll, g, ellipsoid);
    top = ll.Lat;
    g.North -= std::isfinite(northSpan) ? std::max(0.0, northSpan) : 0.0;
    ll.Lat = std::numeric_limits<double>::quiet_NaN();
    UTMToLatLong(ll, g, ellipsoid);
    bottom = ll.Lat;
    return std::isfinite(top) && std::isfinite(bottom);
  };
  constexpr double kSlack = 1; // degrees
  double top = 0, bottom = 0;
  if (read(letter, top, bottom) && top >= bandSouth - kSlack && bottom <= bandNorth + kSlack) {
    c.Fits = true;
    c.Band = letter;
    c.Lat = top;
    return c;
  }
  // Read in the hemisphere the letter stands for: its band's, but south
  // for an "S".
  const bool south = letter == 'S' || SouthBand(letter);
  if (!read(south ? 'M' : 'N', top, bottom)) return c;
  c.Lat = top;
  // A position past the equator from its hemisphere's grid, or beyond the
  // latitudes of UTM zones, has no band there.
  if ((top < 0) != south || top < -80 || top > 84) return c;
  c.Band = UTMBandLetters[platform::UtmZoneNumbers(top, 0).Band - 1];
  return c;
}

TENRec TGridFrame::ToGrid(const TENRec &ground) const {
  TENRec g = ground;
  g.East = EastE * ground.East + NorthE * ground.North;
  g.North = EastN * ground.East + NorthN * ground.North;
  return g;
}

TENRec TGridFrame::ToGround(const TENRec &grid) const {
  TENRec g = grid;
  const double det = EastE * NorthN - NorthE * EastN;
  g.East = (NorthN * grid.East - NorthE * grid.North) / det;
  g.North = (EastE * grid.North - EastN * grid.East) / det;
  return g;
}

TGridFrame UTMGridFrame(const TLLRec &position, int ellipsoid, TUTMZoneRec zone) {
  const TGridFrame identity;
  const double lat = position.Lat, lon = position.Lon;
  if (!ValidEllipsoid(ellipsoid) || !IsUsableCoordinate(lat) || !IsUsableCoordinate(lon)) return identity;
  if (std::fabs(lat) > 89 || std::fabs(lon) > 179.9) return identity;
  const TEllipsoidConstRec &row = EllipsoidTable[size_t(ellipsoid)];
  // Degrees of latitude and longitude a metre spans here (meridian and
  // prime-vertical radii of curvature).
  const double e2 = 1 - (row.B * row.B) / (row.A * row.A);
  const double s = std::sin(lat * kDeg), w = std::sqrt(1 - e2 * s * s);
  const double meridian = row.A * (1 - e2) / (w * w * w), primeVertical = row.A / w;
  const double step = 1; // metres either side
  const double dLat = step / meridian / kDeg, dLon = step / (primeVertical * std::cos(lat * kDeg)) / kDeg;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto project = [&](double la, double lo) {
    TENRec g{nan, nan, 0, 0, 0};
    LatLongToUTMInZone(g, TLLRec{la, lo, 0}, ellipsoid, zone);
    return g;
  };
  // Both latitudes on the position's side of the equator: the false
  // northing changes there.
  double south = lat - dLat, north = lat + dLat;
  if (lat >= 0 && south < 0) south = lat;
  if (lat < 0 && north >= 0) north = lat;
  const TENRec w1 = project(lat, lon - dLon), e1 = project(lat, lon + dLon);
  const TENRec s1 = project(south, lon), n1 = project(north, lon);
  const double northMetres = (north - south) * kDeg * meridian;
  TGridFrame f;
  f.EastE = (e1.East - w1.East) / (2 * step);
  f.EastN = (e1.North - w1.North) / (2 * step);
  f.NorthE = (n1.East - s1.East) / northMetres;
  f.NorthN = (n1.North - s1.North) / northMetres;
  const double det = f.EastE * f.NorthN - f.NorthE * f.EastN;
  // A scale far from 1 is no grid this can stand for.
  if (!std::isfinite(det) || det < 0.5 || det > 2) return identity;
  return f;
}

void UTMToLatLong(TLLRec &position, const TENRec &grid, int ellipsoid) {
  if (!ValidEllipsoid(ellipsoid)) return;
  const TEllipsoidConstRec &row = EllipsoidTable[size_t(ellipsoid)];
  double lon0 = row.OriginLon;
  double falseNorthing = row.FalseNorthing;
  if (row.Zoned) {
    int32_t zoneNo = grid.Zone;
    char band = grid.Band;
    if (zoneNo > 60) {
      zoneNo = 31;
      band = 'T';
    }
    lon0 = 6.0 * zoneNo - 183.0;
    if (SouthBand(band)) falseNorthing = row.FalseNorthingSouth;
  }
  double lat = 0, dLon = 0;
  InverseTM(Constants(ellipsoid), (grid.East - row.FalseEasting) / row.K0, (grid.North - falseNorthing) / row.K0, lat,
            dLon);
  position.Lat = lat / kDeg;
  // A borrowed zone across the 180-degree meridian gives a longitude just
  // past it; bring it back so that the forward projection accepts it again.
  double lon = lon0 + dLon / kDeg;
  if (lon > 180)
    lon -= 360;
  else if (lon < -180)
    lon += 360;
  position.Lon = lon;
  position.Height = grid.Height;
}

void TransformDatum(TLLRec &out, const TUserDatumChangeInfo &datum, const TLLRec &wgs84) {
  const double srcA = 6378137.0, srcE2 = 0.00669438037928458;
  const double dstA = datum.A;
  const double dstE2 = (2 - 1 / datum.InvFlat) / datum.InvFlat;
  // The record describes user datum -> WGS 84; the GPS needs the way back.
  const double asRad = kDeg / 3600.0;
  const double dX = -datum.DX, dY = -datum.DY, dZ = -datum.DZ;
  const double rX = -datum.RX * asRad, rY = -datum.RY * asRad, rZ = -datum.RZ * asRad;
  const double s = -datum.Scale * 1e-6;

  const double lat = wgs84.Lat * kDeg, lon = wgs84.Lon * kDeg;
  const double n = srcA / std::sqrt(1 - srcE2 * std::sin(lat) * std::sin(lat));
  const double x = n * std::cos(lat) * std::cos(lon);
  const double y = n * std::cos(lat) * std::sin(lon);
  const double z = (1 - srcE2) * n * std::sin(lat);

  const double x2 = x + s * x - rZ * y + rY * z + dX;
  const double y2 = y + rZ * x + s * y - rX * z + dY;
  const double z2 = z - rY * x + rX * y + s * z + dZ;

  // atan2 keeps the quadrant for every longitude, including positions that
  // the shift moves across the 90-degree meridians.
  const double lonOut = std::atan2(y2, x2);
  const double p = std::sqrt(x2 * x2 + y2 * y2);
  double latOut = std::atan(z2 / ((1 - dstE2) * p));
  const double nOut = dstA / std::sqrt(1 - dstE2 * std::sin(latOut) * std::sin(latOut));
  // Bounded, so that a NaN (bad datum values) cannot keep the loop going.
  for (int i = 0; i < 100; ++i) {
    const double next = std::atan((z2 + dstE2 * nOut * std::sin(latOut)) / p);
    const double change = std::fabs(next - latOut);
    latOut = next;
    if (!(change > 0.001)) break;
  }
  out.Lat = latOut / kDeg;
  out.Lon = lonOut / kDeg;
  out.Height = wgs84.Height;
}

void LatLongToDegMin(TDegMinRec &out, const TLLRec &position) {
  out.LatDeg = std::fabs(std::trunc(position.Lat));
  out.LatMin = std::fabs(Frac(position.Lat)) * 60;
  out.South = (position.Lat < 0 || std::isnan(position.Lat)) ? 1 : 0;
  out.LonDeg = std::fabs(std::trunc(position.Lon));
  out.LonMin = std::fabs(Frac(position.Lon)) * 60;
  out.West = (position.Lon < 0 || std::isnan(position.Lon)) ? 1 : 0;
  out.Height = position.Height;
}

void DegMinToLatLong(TLLRec &out, const TDegMinRec &degMin) {
  const double lat = degMin.LatDeg + degMin.LatMin / 60;
  const double lon = degMin.LonDeg + degMin.LonMin / 60;
  out.Lat = degMin.South == 1 ? -lat : lat;
  out.Lon = degMin.West == 1 ? -lon : lon;
  out.Height = degMin.Height;
}

bool IsValidGridPosition(const TENRec &grid) {
  if (std::isnan(grid.East) || std::isnan(grid.North)) return false;
  return std::fabs(grid.East) <= 1000000.0 && std::fabs(grid.North) <= 10000000.0;
}

std::string FormatLatitudeDegMin(const TDegMinRec &d) {
  return FormatFloat("00\xB0", d.LatDeg) + FormatFloat("00.000", d.LatMin) + "'" + (d.South == 1 ? "S" : "N");
}

std::string FormatLongitudeDegMin(const TDegMinRec &d) {
  return FormatFloat("000\xB0", d.LonDeg) + FormatFloat("00.000", d.LonMin) + "'" + (d.West == 1 ? "W" : "E");
}

std::string FormatEasting(double easting) { return FormatFloat("0.0E", easting); }
std::string FormatNorthing(double northing) { return FormatFloat("0.0N", northing); }
std::string FormatUTMZone(const TUTMZoneRec &zone) { return std::to_string(zone.Zone) + std::string(1, zone.Band); }
std::string FormatCourse(double course) { return FormatDegrees3(course); }
std::string FormatHeading(double heading) { return FormatDegrees3(heading); }
std::string FormatSpeedKnots(double knots) { return FormatFixed(knots, 1) + "knt"; }

void FormatLatLongText(const TDegMinRec &d, int style, TLatLongString &out) {
  const char *ns = d.South == 1 ? "S" : "N";
  const char *ew = d.West == 1 ? "W" : "E";
  switch (style) {
  case 0:
    out.Lat = FormatWidth(d.LatDeg + d.LatMin / 60, 2, 4) + " " + ns;
    out.Lon = FormatWidth(d.LonDeg + d.LonMin / 60, 2, 4) + " " + ew;
    break;
  case 1: {
    const double latMin = std::trunc(d.LatMin), lonMin = std::trunc(d.LonMin);
    out.Lat = FormatWidth(d.LatDeg, 2, 0) + kDegreeSign + " " + FormatWidth(latMin, 2, 0) + "' " +
              FormatWidth((d.LatMin - latMin) * 60, 2, 2) + "\" " + ns;
    out.Lon = FormatWidth(d.LonDeg, 3, 0) + kDegreeSign + " " + FormatWidth(lonMin, 2, 0) + "' " +
              FormatWidth((d.LonMin - lonMin) * 60, 2, 2) + "\" " + ew;
    break;
  }
  case 2:
    out.Lat = FormatWidth(d.LatDeg, 2, 0) + kDegreeSign + " " + FormatWidth(d.LatMin, 2, 4) + "' " + ns;
    out.Lon = FormatWidth(d.LonDeg, 3, 0) + kDegreeSign + " " + FormatWidth(d.LonMin, 2, 4) + "' " + ew;
    break;
  default:
    break;
  }
}
