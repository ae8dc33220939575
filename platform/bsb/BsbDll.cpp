#include "BsbDll.h"

#include "platform/ChartPictureLimit.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

struct Chart {
  GDALDatasetH dataset = nullptr;
  bool haveReference = false;
  TBsbReferencePoint reference{};
  double xRes = 0, yRes = 0, skew = 0;
};

Chart &Current() {
  static Chart chart;
  return chart;
}

void Register() {
  static std::once_flag once;
  std::call_once(once, [] {
    // No side files (".aux.xml") next to the charts or the pictures written,
    // and no messages on the program's error output: the caller reports.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    CPLSetErrorHandler(CPLQuietErrorHandler);
    GDALAllRegister();
  });
}

void Close(Chart &c) {
  if (c.dataset) GDALClose(c.dataset);
  c = Chart{};
}

// Transformations between spatial references, positions in traditional
// (easting or longitude first) order.
class Transform {
public:
  Transform(OGRSpatialReferenceH from, OGRSpatialReferenceH to) {
    OSRSetAxisMappingStrategy(from, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(to, OAMS_TRADITIONAL_GIS_ORDER);
    t_ = OCTNewCoordinateTransformation(from, to);
  }
  ~Transform() {
    if (t_) OCTDestroyCoordinateTransformation(t_);
  }
  Transform(const Transform &) = delete;
  Transform &operator=(const Transform &) = delete;
  bool Ok() const { return t_ != nullptr; }
  bool Run(double a, double b, double &x, double &y) const {
    if (!t_) return false;
    x = a;
    y = b;
    double z = 0;
    return OCTTransform(t_, 1, &x, &y, &z) != 0 && std::isfinite(x) && std::isfinite(y);
  }

private:
  OGRCoordinateTransformationH t_ = nullptr;
};

// A spatial reference owned for a scope.
class Srs {
public:
  explicit Srs(const char *wkt = nullptr) : h_(OSRNewSpatialReference(wkt && *wkt ? wkt : nullptr)) {}
  ~Srs() { OSRDestroySpatialReference(h_); }
  Srs(const Srs &) = delete;
  Srs &operator=(const Srs &) = delete;
  OGRSpatialReferenceH get() const { return h_; }

private:
  OGRSpatialReferenceH h_;
};

// Least squares of v = c0 + c1 x + c2 y; false when the points are fewer
// than three or lie on one line.
bool FitPlane(const std::vector<std::array<double, 3>> &pts, std::array<double, 3> &c) {
  if (pts.size() < 3) return false;
  double m[3][4] = {};
  for (const auto &p : pts) {
    const double row[3] = {1, p[0], p[1]};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] += row[i] * row[j];
      m[i][3] += row[i] * p[2];
    }
  }
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 3; ++r)
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    if (std::fabs(m[pivot][col]) < 1e-9) return false;
    for (int k = 0; k < 4; ++k) std::swap(m[col][k], m[pivot][k]);
    for (int r = 0; r < 3; ++r) {
      if (r == col) continue;
      const double f = m[r][col] / m[col][col];
      for (int k = col; k < 4; ++k) m[r][k] -= f * m[col][k];
    }
  }
  for (int i = 0; i < 3; ++i) c[size_t(i)] = m[i][3] / m[i][i];
  return true;
}

// Metres per pixel and skew from the chart's reference points, and the
// reference block: the first point's pixel (whole) and the fitted position
// there. The reader gives the points in the chart's projection (or as
// longitude and latitude when it names none).
void Georeference(Chart &c) {
  const int count = GDALGetGCPCount(c.dataset);
  const GDAL_GCP *gcps = GDALGetGCPs(c.dataset);
  if (count < 1 || !gcps) return;
  Srs geographic;
  if (OSRSetWellKnownGeogCS(geographic.get(), "WGS84") != OGRERR_NONE) return;
  const char *wkt = GDALGetGCPProjection(c.dataset);
  Srs chart(wkt);
  if (!wkt || !*wkt) OSRSetWellKnownGeogCS(chart.get(), "WGS84");
  const Transform toGeographic(chart.get(), geographic.get());
  std::vector<std::array<double, 4>> points; // pixel, line, longitude, latitude
  for (int i = 0; i < count; ++i) {
    double lon = 0, lat = 0;
    if (!toGeographic.Run(gcps[i].dfGCPX, gcps[i].dfGCPY, lon, lat) || std::fabs(lat) > 90 || std::fabs(lon) > 180)
      continue;
    points.push_back({gcps[i].dfGCPPixel, gcps[i].dfGCPLine, lon, lat});
  }
  if (points.empty()) return;
  const double lon0 = points[0][2], lat0 = points[0][3];
  c.reference.XRef = int32_t(std::lround(points[0][0]));
  c.reference.YRef = int32_t(std::lround(points[0][1]));
  c.reference.Lon = lon0;
  c.reference.Lat = lat0;
  c.haveReference = true;
  Srs utm;
  OSRSetWellKnownGeogCS(utm.get(), "WGS84");
  if (OSRSetUTM(utm.get(), std::clamp(int(std::floor((lon0 + 180) / 6)) + 1, 1, 60), lat0 >= 0 ? 1 : 0) != OGRERR_NONE)
    return;
  const Transform toUtm(geographic.get(), utm.get()), fromUtm(utm.get(), geographic.get());
  std::vector<std::array<double, 3>> east, north;
  for (const auto &p : points) {
    double e = 0, n = 0;
    if (!toUtm.Run(p[2], p[3], e, n)) continue;
    east.push_back({p[0], p[1], e});
    north.push_back({p[0], p[1], n});
  }
  std::array<double, 3> a{}, b{};
  if (!FitPlane(east, a) || !FitPlane(north, b)) return;
  // The fitted position of the reference pixel, so that the block agrees
  // with the resolutions and skew.
  double lon = 0, lat = 0;
  if (fromUtm.Run(a[0] + a[1] * c.reference.XRef + a[2] * c.reference.YRef,
                  b[0] + b[1] * c.reference.XRef + b[2] * c.reference.YRef, lon, lat)) {
    c.reference.Lon = lon;
    c.reference.Lat = lat;
  }
  c.xRes = std::hypot(a[1], b[1]);
  c.yRes = std::hypot(a[2], b[2]);
  // The rows' angle on the grid, less the grid's turn from true north at
  // the reference point (the chart turns grid positions by the convergence
  // itself).
  double e0 = 0, n0 = 0, e1 = 0, n1 = 0;
  double trueNorth = 0;
  if (toUtm.Run(c.reference.Lon, c.reference.Lat, e0, n0) && toUtm.Run(c.reference.Lon, c.reference.Lat + 0.01, e1, n1))
    trueNorth = std::atan2(e1 - e0, n1 - n0);
  c.skew = (std::atan2(b[1], a[1]) + trueNorth) / kDeg;
}

// What a chart's text header asks of the reader, read before GDAL opens the
// file. GDAL spends time on every reference and border point of the header,
// more than in proportion to their number (200,000 reference points took over
// a minute), and sizes its row index by the declared picture (a chart of a
// few kilobytes declaring 2,000,000 x 2,000,000 pixels cost seconds and
// hundreds of megabytes before failing); so a header that declares more
// points than any chart has, or a picture this machine cannot hold, is
// refused here. GDAL stays the chart's one reader: this only counts records
// and reads the one size field.
struct THeaderClaims {
  int64_t Width = 0, Height = 0; // "RA=" of the "BSB/" or "NOS/" record; 0 when absent
  int References = 0;            // "REF/" records
  int BorderPoints = 0;          // "PLY/" records
  bool Ended = false;            // the header's end (0x1A) lies within the bytes read
  size_t Size = 0;               // bytes read
};

constexpr size_t kMaxHeaderBytes = size_t(1) << 20;
constexpr int kMaxReferencePoints = 1000;
constexpr int kMaxBorderPoints = 4000;

int64_t LeadingNumber(const std::string &text, size_t &at) {
  int64_t v = 0;
  bool any = false;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    if (v < (int64_t(1) << 40)) v = v * 10 + (text[at] - '0');
    ++at;
    any = true;
  }
  return any ? v : -1;
}

THeaderClaims ReadHeaderClaims(const char *path) {
  THeaderClaims claims;
  std::ifstream file(path, std::ios::binary);
  std::string header(kMaxHeaderBytes, '\0');
  file.read(header.data(), std::streamsize(header.size()));
  header.resize(size_t(file.gcount()));
  claims.Size = header.size();
  const size_t end = header.find('\x1A');
  claims.Ended = end != std::string::npos;
  if (claims.Ended) header.resize(end);
  std::string record; // the type of the record a continuation line belongs to
  size_t start = 0;
  while (start < header.size()) {
    size_t stop = header.find('\n', start);
    if (stop == std::string::npos) stop = header.size();
    const std::string line = header.substr(start, stop - start);
    start = stop + 1;
    if (line.empty()) continue;
    if (line[0] != ' ' && line[0] != '\t') {
      const size_t slash = line.find('/');
      record = slash == std::string::npos ? std::string() : line.substr(0, slash);
      if (record == "REF") ++claims.References;
      if (record == "PLY") ++claims.BorderPoints;
    }
    if (record != "BSB" && record != "NOS") continue;
    for (size_t at = line.find("RA="); at != std::string::npos; at = line.find("RA=", at + 1)) {
      if (at > 0 && line[at - 1] != ',' && line[at - 1] != '/' && line[at - 1] != ' ' && line[at - 1] != '\t')
        continue;
      size_t p = at + 3;
      const int64_t w = LeadingNumber(line, p);
      if (p >= line.size() || line[p] != ',') continue;
      ++p;
      const int64_t h = LeadingNumber(line, p);
      if (w >= 0 && h >= 0) {
        claims.Width = w;
        claims.Height = h;
      }
    }
  }
  return claims;
}

// Whether GDAL may open the chart: a header it can read in moments, for a
// picture this machine can hold.
bool HeaderFitsThisMachine(const char *path) {
  const THeaderClaims c = ReadHeaderClaims(path);
  if (!c.Ended && c.Size >= kMaxHeaderBytes) return false;
  if (c.References > kMaxReferencePoints || c.BorderPoints > kMaxBorderPoints) return false;
  if (c.Width == 0 && c.Height == 0) return true; // no size: GDAL refuses it on its own
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  const int64_t physical = pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : -1;
  return platform::ChartPictureFits(c.Width, c.Height, physical);
}

} // namespace

extern "C" {

bool LoadBSB(const char *path) {
  Register();
  Chart &c = Current();
  Close(c);
  if (!path || !*path || !HeaderFitsThisMachine(path)) return false;
  const char *const drivers[] = {"BSB", nullptr};
  c.dataset = GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr);
  if (!c.dataset) return false;
  if (GDALGetRasterXSize(c.dataset) < 1 || GDALGetRasterYSize(c.dataset) < 1 || GDALGetRasterCount(c.dataset) < 1) {
    Close(c);
    return false;
  }
  Georeference(c);
  return true;
}

bool ConvertBsbToTif(const char *path) {
  Chart &c = Current();
  if (!c.dataset || !path || !*path) return false;
  GDALDriverH tiff = GDALGetDriverByName("GTiff");
  if (!tiff) return false;
  // A plain picture: no geographic tags, which picture readers do not know.
  char *options[] = {const_cast<char *>("COMPRESS=LZW"), const_cast<char *>("PROFILE=BASELINE"), nullptr};
  CPLErrorReset();
  GDALDatasetH out = GDALCreateCopy(tiff, path, c.dataset, FALSE, options, nullptr, nullptr);
  if (!out) return false;
  GDALFlushCache(out);
  GDALClose(out);
  return CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
}

const TBsbReferencePoint *GetReferencePoint() {
  const Chart &c = Current();
  return c.dataset && c.haveReference ? &c.reference : nullptr;
}

double GetXresolution() { return Current().xRes; }
double GetYresolution() { return Current().yRes; }
double GetSkewAngle() { return Current().skew; }
}
