#include "BsbDll.h"

#include "platform/ChartPictureLimit.h"
#include "platform/UtmZoneRule.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdalwarper.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Chart {
  GDALDatasetH dataset = nullptr;
  // The chart with its reference points carried onto WGS 84, where its
  // header names another datum; null where the reader's own are on it.
  GDALDatasetH placed = nullptr;
  // The chart's pixels to the pixels of its picture on the grid, through the
  // chart's reference points; null while the chart has no usable ones.
  void *toGrid = nullptr;
  int gridWidth = 0, gridHeight = 0;
  double gridTransform[6] = {}; // the picture's top-left corner and metres per pixel on the grid
  int zone = 0;                 // its UTM zone, negative in the south
  bool haveReference = false;
  TBsbReferencePoint reference{};
  double xRes = 0, yRes = 0, skew = 0;
  double miss = -1;
  std::string datum; // as the header names it
  std::string reason;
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
  if (c.toGrid) GDALDestroyGenImgProjTransformer(c.toGrid);
  // The copy reads through the chart: closed first.
  if (c.placed) GDALClose(c.placed);
  if (c.dataset) GDALClose(c.dataset);
  c = Chart{};
}

bool Fail(Chart &c, std::string reason) {
  Close(c);
  c.reason = std::move(reason);
  return false;
}

// GDAL's own words for the last failure, or the fallback.
std::string GdalReason(const std::string &fallback) {
  const char *msg = CPLGetLastErrorMsg();
  return msg && *msg ? fallback + " (" + msg + ")" : fallback;
}

int64_t PhysicalBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : -1;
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
  ~Srs() {
    if (h_) OSRDestroySpatialReference(h_);
  }
  Srs(const Srs &) = delete;
  Srs &operator=(const Srs &) = delete;
  OGRSpatialReferenceH get() const { return h_; }
  void reset(OGRSpatialReferenceH h) {
    if (h_) OSRDestroySpatialReference(h_);
    h_ = h;
  }
  std::string Wkt() const {
    char *wkt = nullptr;
    std::string out;
    if (OSRExportToWkt(h_, &wkt) == OGRERR_NONE && wkt) out = wkt;
    CPLFree(wkt);
    return out;
  }

private:
  OGRSpatialReferenceH h_;
};

// The geodetic datums a chart's header may name ("GD="), by the geographic
// reference system of each; the chart's reference points are given on its
// datum and converted from it to the GPS's (WGS 84) through PROJ, as every
// transformation here is. Names are compared in upper case without blanks,
// hyphens, underscores and full stops.
struct TChartDatum {
  const char *Name; // as compared
  int Epsg;         // its geographic reference system
};
constexpr TChartDatum kChartDatums[] = {
    {"WGS84", 4326},
    {"WGS1984", 4326},
    {"WORLDGEODETICSYSTEM1984", 4326},
    {"WGS72", 4322},
    {"WGS1972", 4322},
    {"WORLDGEODETICSYSTEM1972", 4322},
    {"NAD83", 4269},
    {"NORTHAMERICAN1983", 4269},
    {"NORTHAMERICANDATUM1983", 4269},
    {"NAD27", 4267},
    {"NORTHAMERICAN1927", 4267},
    {"NORTHAMERICANDATUM1927", 4267},
    {"ED50", 4230},
    {"EUROPEAN1950", 4230},
    {"EUROPEANDATUM1950", 4230},
    {"OSGB36", 4277},
    {"OSGB1936", 4277},
    {"ORDNANCESURVEYGREATBRITAIN1936", 4277},
    {"ORDNANCESURVEYOFGREATBRITAIN1936", 4277},
    {"ETRS89", 4258},
    {"EUROPEANTERRESTRIALREFERENCESYSTEM1989", 4258},
    {"GDA94", 4283},
    {"GEOCENTRICDATUMOFAUSTRALIA1994", 4283},
    {"GDA2020", 7844},
    {"GEOCENTRICDATUMOFAUSTRALIA2020", 7844},
    {"NZGD2000", 4167},
    {"NEWZEALANDGEODETICDATUM2000", 4167},
    {"NZGD49", 4272},
    {"NEWZEALANDGEODETICDATUM1949", 4272},
    {"TOKYO", 4301},
    {"TOKYODATUM", 4301},
    {"JGD2000", 4612},
    {"JAPANESEGEODETICDATUM2000", 4612},
};

std::string DatumKey(const std::string &name) {
  std::string key;
  for (const char c : name) {
    if (c == ' ' || c == '-' || c == '_' || c == '.' || c == '\t') continue;
    key += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  }
  return key;
}

// The EPSG code of a datum's geographic reference system; 4326 (WGS 84) for
// a chart that names none; 0 for one not known.
int DatumEpsg(const std::string &name) {
  const std::string key = DatumKey(name);
  if (key.empty()) return 4326;
  for (const TChartDatum &d : kChartDatums)
    if (key == d.Name) return d.Epsg;
  return 0;
}

// The chart's pixels to positions in dstWkt through its reference points.
// A chart's picture is drawn on its projection, so that the points fit it by
// a plane: a first-order fit there. Points given as latitude and longitude
// (a projection the reader does not know) take the order their number
// allows.
void *ReferenceTransformer(GDALDatasetH ds, const std::string &gcpWkt, bool projected, const std::string &dstWkt) {
  CPLStringList options;
  options.SetNameValue("SRC_SRS", gcpWkt.c_str());
  options.SetNameValue("DST_SRS", dstWkt.c_str());
  options.SetNameValue("METHOD", "GCP_POLYNOMIAL");
  if (projected) options.SetNameValue("MAX_GCP_ORDER", "1");
  return GDALCreateGenImgProjTransformer2(ds, nullptr, options.List());
}

enum class TPlacement { Placed, NotPlaced, Refused };

// The chart's reference points carried from the datum its header names to
// WGS 84, the GPS's, by PROJ: each point's latitude and longitude as the
// header gives them (recovered from the reader's projection of them, on the
// reader's own datum), converted from the chart's datum, and projected again
// as the reader projected them, now on WGS 84. They go with the chart's
// picture into c.placed (the picture read through it, not copied), and
// gcpSrs becomes the reader's projection on WGS 84.
TPlacement OnWgs84(Chart &c, int epsg, Srs &gcpSrs) {
  Srs datum, wgs84, numbers(nullptr);
  OSRSetWellKnownGeogCS(wgs84.get(), "WGS84");
  if (OSRImportFromEPSG(datum.get(), epsg) != OGRERR_NONE) {
    c.reason = GdalReason("The chart's datum \"" + c.datum + "\" cannot be set up");
    return TPlacement::NotPlaced;
  }
  numbers.reset(OSRCloneGeogCS(gcpSrs.get()));
  Srs onWgs84(nullptr);
  onWgs84.reset(OSRClone(gcpSrs.get()));
  if (OSRIsProjected(onWgs84.get()) == 0 || OSRCopyGeogCSFrom(onWgs84.get(), wgs84.get()) != OGRERR_NONE)
    onWgs84.reset(OSRClone(wgs84.get()));
  if (!numbers.get() || !onWgs84.get()) {
    c.reason = "The chart's reference points cannot be read on a datum.";
    return TPlacement::NotPlaced;
  }
  const Transform unproject(gcpSrs.get(), numbers.get()), shift(datum.get(), wgs84.get()),
      project(wgs84.get(), onWgs84.get());
  const int count = GDALGetGCPCount(c.dataset);
  const GDAL_GCP *from = GDALGetGCPs(c.dataset);
  std::vector<GDAL_GCP> points(from, from + count);
  for (GDAL_GCP &p : points) {
    double lon = 0, lat = 0, x = 0, y = 0;
    if (!unproject.Run(p.dfGCPX, p.dfGCPY, lon, lat) || !shift.Run(lon, lat, x, y) ||
        !project.Run(x, y, p.dfGCPX, p.dfGCPY)) {
      c.reason = "The chart's reference point at pixel (" + std::to_string(p.dfGCPPixel) + ", " +
                 std::to_string(p.dfGCPLine) + ") cannot be converted from its datum \"" + c.datum + "\" to WGS 84.";
      return TPlacement::NotPlaced;
    }
  }
  // A dataset of the chart's own picture (its bands read through it) that
  // carries the converted points.
  GDALDriverH vrt = GDALGetDriverByName("VRT");
  c.placed = vrt ? GDALCreateCopy(vrt, "", c.dataset, FALSE, nullptr, nullptr, nullptr) : nullptr;
  if (!c.placed || GDALSetGCPs(c.placed, count, points.data(), onWgs84.Wkt().c_str()) != CE_None) {
    c.reason = GdalReason("The chart's converted reference points cannot be set");
    return TPlacement::NotPlaced;
  }
  gcpSrs.reset(OSRClone(onWgs84.get()));
  return TPlacement::Placed;
}

// Every picture on the grid is at most this many times the pixels of the
// chart it comes from: a chart turned by 45 degrees needs twice its own; a
// picture far larger says that the reference points do not describe the
// chart, and would cost work out of proportion to the file.
constexpr int64_t kMaxGridPictureGrowth = 8;

// Lays the chart on the UTM grid of its middle: the picture's size and
// corner there, its reference block and how far its reference points lie
// from where the picture shows them. NotPlaced (the chart can still be read,
// without a georeference) and Refused say why in c.reason.
TPlacement Place(Chart &c) {
  const int count = GDALGetGCPCount(c.dataset);
  const GDAL_GCP *gcps = GDALGetGCPs(c.dataset);
  if (count < 3 || !gcps) {
    c.reason = "The chart has " + std::to_string(count) +
               " reference points; at least three, not on one line, are needed to place it.";
    return TPlacement::NotPlaced;
  }
  Srs geographic;
  OSRSetWellKnownGeogCS(geographic.get(), "WGS84");
  const char *gcpWkt = GDALGetGCPProjection(c.dataset);
  Srs gcpSrs(gcpWkt);
  if (!gcpWkt || !*gcpWkt) OSRSetWellKnownGeogCS(gcpSrs.get(), "WGS84");
  // The reference points are given on the datum the header names; the
  // reader took their latitudes and longitudes as they stand (on its own
  // choice of datum) and may have projected them.
  const int epsg = DatumEpsg(c.datum);
  if (epsg == 0) {
    c.reason = "The chart's datum \"" + c.datum +
               "\" is not one the reader knows (WGS84, WGS72, NAD83, NAD27, ED50, OSGB36, ETRS89, GDA94, GDA2020, "
               "NZGD2000, NZGD49, Tokyo, JGD2000): its positions cannot be converted to the GPS's WGS 84, so it is "
               "not placed.";
    return TPlacement::NotPlaced;
  }
  if (epsg != 4326 || OSRIsSameGeogCS(gcpSrs.get(), geographic.get()) == 0) {
    switch (OnWgs84(c, epsg, gcpSrs)) {
    case TPlacement::Placed:
      break;
    case TPlacement::NotPlaced:
      return TPlacement::NotPlaced;
    case TPlacement::Refused:
      return TPlacement::Refused;
    }
    gcps = GDALGetGCPs(c.placed);
  }
  GDALDatasetH placed = c.placed ? c.placed : c.dataset;
  const bool projected = OSRIsProjected(gcpSrs.get()) != 0;
  const std::string gcpText = gcpSrs.Wkt(), geographicText = geographic.Wkt();

  // The zone of the chart's middle.
  CPLErrorReset();
  void *toGeographic = ReferenceTransformer(placed, gcpText, projected, geographicText);
  if (!toGeographic) {
    c.reason = GdalReason("The chart's reference points cannot be fitted");
    return TPlacement::NotPlaced;
  }
  double lon = GDALGetRasterXSize(c.dataset) / 2.0, lat = GDALGetRasterYSize(c.dataset) / 2.0, z = 0;
  int ok = 0;
  GDALGenImgProjTransform(toGeographic, FALSE, 1, &lon, &lat, &z, &ok);
  GDALDestroyGenImgProjTransformer(toGeographic);
  if (!ok || !(std::fabs(lat) <= 84) || !(std::fabs(lon) <= 180)) {
    c.reason = "The chart's reference points put its middle outside the latitudes a UTM grid covers (84 S to 84 N).";
    return TPlacement::NotPlaced;
  }
  const platform::TUtmZoneNumbers zone = platform::UtmZoneNumbers(lat, lon);
  const bool south = zone.Band <= 10; // bands C to M
  Srs utm;
  OSRSetWellKnownGeogCS(utm.get(), "WGS84");
  if (OSRSetUTM(utm.get(), zone.Zone, south ? 0 : 1) != OGRERR_NONE) {
    c.reason = "The chart's UTM zone cannot be set up.";
    return TPlacement::NotPlaced;
  }
  c.toGrid = ReferenceTransformer(placed, gcpText, projected, utm.Wkt());
  if (!c.toGrid) {
    c.reason = GdalReason("The chart's reference points cannot be fitted");
    return TPlacement::NotPlaced;
  }

  // The picture on the grid: square pixels, about as many as the chart's.
  double *gt = c.gridTransform;
  int w = 0, h = 0;
  if (GDALSuggestedWarpOutput(placed, GDALGenImgProjTransform, c.toGrid, gt, &w, &h) != CE_None || w < 1 || h < 1 ||
      !std::all_of(gt, gt + 6, [](double v) { return std::isfinite(v); }) || !(gt[1] > 0)) {
    c.reason = GdalReason("The chart's reference points cannot be laid on the grid");
    return TPlacement::NotPlaced;
  }
  const int64_t chartPixels = int64_t(GDALGetRasterXSize(c.dataset)) * GDALGetRasterYSize(c.dataset);
  if (int64_t(w) * h > kMaxGridPictureGrowth * chartPixels + (int64_t(1) << 20)) {
    c.reason = "Laid on the grid through its reference points, the chart's picture would be " + std::to_string(w) +
               " x " + std::to_string(h) + " pixels, far more than its own " +
               std::to_string(GDALGetRasterXSize(c.dataset)) + " x " + std::to_string(GDALGetRasterYSize(c.dataset)) +
               ": the reference points do not describe this chart.";
    return TPlacement::Refused;
  }
  std::string fault = platform::ChartPictureFault(w, h, PhysicalBytes());
  if (!fault.empty()) {
    c.reason = "Laid on the grid: " + fault;
    return TPlacement::Refused;
  }
  // North up on the grid, square pixels.
  gt[2] = gt[4] = 0;
  gt[5] = -gt[1];
  GDALSetGenImgProjTransformerDstGeoTransform(c.toGrid, gt);
  c.gridWidth = w;
  c.gridHeight = h;
  c.zone = south ? -zone.Zone : zone.Zone;

  // The reference block: the picture's middle pixel (its top-left corner).
  const Transform fromUtm(utm.get(), geographic.get()), gcpToUtm(gcpSrs.get(), utm.get());
  const int xRef = w / 2, yRef = h / 2;
  if (!fromUtm.Run(gt[0] + xRef * gt[1], gt[3] + yRef * gt[5], lon, lat)) {
    c.reason = "The chart's middle cannot be converted to latitude and longitude.";
    return TPlacement::NotPlaced;
  }
  c.reference = TBsbReferencePoint{xRef, yRef, lon, lat};
  c.xRes = c.yRes = gt[1];
  c.skew = 0;
  c.haveReference = true;

  // How far each reference point lies from where the picture shows its
  // pixel.
  c.miss = 0;
  for (int i = 0; i < count; ++i) {
    double e = 0, n = 0;
    double x = gcps[i].dfGCPPixel, y = gcps[i].dfGCPLine;
    z = 0;
    ok = 0;
    GDALGenImgProjTransform(c.toGrid, FALSE, 1, &x, &y, &z, &ok);
    if (!ok || !gcpToUtm.Run(gcps[i].dfGCPX, gcps[i].dfGCPY, e, n)) continue;
    c.miss = std::max(c.miss, std::hypot(gt[0] + x * gt[1] - e, gt[3] + y * gt[5] - n));
  }
  return TPlacement::Placed;
}

// What a chart's text header asks of the reader, read before GDAL opens the
// file. GDAL spends time on every reference and border point of the header,
// more than in proportion to their number (200,000 reference points took over
// a minute); so a header that declares more points than any chart has, or
// that does not end within a megabyte, is refused here. GDAL stays the
// chart's one reader: this only counts records. The picture's size is checked
// on what GDAL opened.
struct THeaderClaims {
  int References = 0;   // "REF/" records
  int BorderPoints = 0; // "PLY/" records
  bool Ended = false;   // the header's end (0x1A) lies within the bytes read
  size_t Size = 0;      // bytes read
  std::string Datum;    // the "GD=" field of the "KNP/" record, as written
};

std::string Trimmed(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A field "KEY=value" of a record, its continuation lines (those that begin
// with a blank) joined on: the value up to the next comma, trimmed.
std::string RecordField(const std::string &record, const std::string &key) {
  size_t start = 0;
  while (start <= record.size()) {
    size_t stop = record.find(',', start);
    if (stop == std::string::npos) stop = record.size();
    const std::string field = Trimmed(record.substr(start, stop - start));
    if (field.compare(0, key.size() + 1, key + "=") == 0) return Trimmed(field.substr(key.size() + 1));
    start = stop + 1;
  }
  return {};
}

constexpr size_t kMaxHeaderBytes = size_t(1) << 20;
constexpr int kMaxReferencePoints = 1000;
constexpr int kMaxBorderPoints = 4000;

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
  size_t start = 0;
  std::string knp; // the "KNP/" record, once found, with its continuation lines
  bool inKnp = false;
  while (start < header.size()) {
    size_t stop = header.find('\n', start);
    if (stop == std::string::npos) stop = header.size();
    if (header.compare(start, 4, "REF/") == 0) ++claims.References;
    if (header.compare(start, 4, "PLY/") == 0) ++claims.BorderPoints;
    const bool continued = header[start] == ' ' || header[start] == '\t';
    if (inKnp && continued) {
      knp += ',';
      knp.append(header, start, stop - start);
    } else {
      inKnp = knp.empty() && header.compare(start, 4, "KNP/") == 0;
      if (inKnp) knp.assign(header, start + 4, stop - start - 4);
    }
    start = stop + 1;
  }
  claims.Datum = RecordField(knp, "GD");
  return claims;
}

// Empty when GDAL may open the chart: a header it reads in moments.
std::string HeaderFault(const char *path, std::string &datum) {
  const THeaderClaims c = ReadHeaderClaims(path);
  datum = c.Datum;
  if (c.Size == 0) return "The chart file is empty or cannot be read.";
  if (!c.Ended && c.Size >= kMaxHeaderBytes)
    return "The chart's text header does not end within its first " + std::to_string(kMaxHeaderBytes >> 20) + " MB.";
  if (c.References > kMaxReferencePoints)
    return "The chart's header holds " + std::to_string(c.References) + " reference points; charts hold at most " +
           std::to_string(kMaxReferencePoints) + ".";
  if (c.BorderPoints > kMaxBorderPoints)
    return "The chart's header holds " + std::to_string(c.BorderPoints) + " border points; charts hold at most " +
           std::to_string(kMaxBorderPoints) + ".";
  return {};
}

// The chart's own picture, as it is.
bool CopyPicture(Chart &c, GDALDriverH tiff, const char *path, char **options) {
  GDALDatasetH out = GDALCreateCopy(tiff, path, c.dataset, FALSE, options, nullptr, nullptr);
  if (!out) return false;
  GDALFlushCache(out);
  GDALClose(out);
  return CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
}

// The chart's picture laid on the grid: each pixel takes the chart pixel that
// falls on its middle (the chart's own colours), and the corners that the
// chart does not cover are white.
bool WarpPicture(Chart &c, GDALDriverH tiff, const char *path, char **options) {
  GDALDatasetH out = GDALCreate(tiff, path, c.gridWidth, c.gridHeight, 1, GDT_Byte, options);
  if (!out) return false;
  GDALRasterBandH band = GDALGetRasterBand(out, 1);
  int outside = 255;
  if (GDALColorTableH colours = GDALGetRasterColorTable(GDALGetRasterBand(c.dataset, 1))) {
    GDALColorTableH table = GDALCloneColorTable(colours);
    const int used = GDALGetColorEntryCount(table);
    if (used < 256) {
      outside = used;
      const GDALColorEntry white{255, 255, 255, 255};
      GDALSetColorEntry(table, outside, &white);
    }
    GDALSetRasterColorTable(band, table);
    GDALDestroyColorTable(table);
  }
  GDALWarpOptions *wo = GDALCreateWarpOptions();
  wo->hSrcDS = c.dataset;
  wo->hDstDS = out;
  wo->nBandCount = 1;
  wo->panSrcBands = static_cast<int *>(CPLMalloc(sizeof(int)));
  wo->panDstBands = static_cast<int *>(CPLMalloc(sizeof(int)));
  wo->panSrcBands[0] = wo->panDstBands[0] = 1;
  wo->eResampleAlg = GRA_NearestNeighbour;
  wo->dfWarpMemoryLimit = 64.0 * 1024 * 1024;
  wo->papszWarpOptions = CSLSetNameValue(wo->papszWarpOptions, "INIT_DEST", std::to_string(outside).c_str());
  // The exact transformation at every pixel costs a projection each; a
  // linear one between exact points an eighth of a pixel apart at most is
  // the same picture.
  void *approx = GDALCreateApproxTransformer(GDALGenImgProjTransform, c.toGrid, 0.125);
  wo->pfnTransformer = GDALApproxTransform;
  wo->pTransformerArg = approx;
  bool done = false;
  if (GDALWarpOperationH op = GDALCreateWarpOperation(wo)) {
    done = GDALChunkAndWarpImage(op, 0, 0, c.gridWidth, c.gridHeight) == CE_None;
    GDALDestroyWarpOperation(op);
  }
  GDALDestroyApproxTransformer(approx);
  GDALDestroyWarpOptions(wo);
  GDALFlushCache(out);
  GDALClose(out);
  return done && CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
}

} // namespace

extern "C" {

bool LoadBSB(const char *path) {
  Register();
  Chart &c = Current();
  Close(c);
  if (!path || !*path) return Fail(c, "No chart file was given.");
  std::string datum;
  if (std::string fault = HeaderFault(path, datum); !fault.empty()) return Fail(c, fault);
  c.datum = datum;
  const char *const drivers[] = {"BSB", nullptr};
  CPLErrorReset();
  c.dataset = GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr);
  if (!c.dataset) return Fail(c, GdalReason("The file is not a BSB/KAP chart the reader can read"));
  const int w = GDALGetRasterXSize(c.dataset), h = GDALGetRasterYSize(c.dataset);
  if (w < 1 || h < 1 || GDALGetRasterCount(c.dataset) < 1) return Fail(c, "The chart holds no picture.");
  // The size the reader actually opened, whatever the header's words: no
  // work in proportion to it is done before this.
  if (std::string fault = platform::ChartPictureFault(w, h, PhysicalBytes()); !fault.empty()) return Fail(c, fault);
  switch (Place(c)) {
  case TPlacement::Placed:
    break;
  case TPlacement::NotPlaced:
    // Read as it is; the reason stays for the caller who asks.
    if (c.toGrid) GDALDestroyGenImgProjTransformer(c.toGrid);
    c.toGrid = nullptr;
    c.zone = 0;
    break;
  case TPlacement::Refused:
    return Fail(c, c.reason);
  }
  return true;
}

bool ConvertBsbToTif(const char *path) {
  Chart &c = Current();
  if (!c.dataset) {
    c.reason = "No chart is loaded.";
    return false;
  }
  if (!path || !*path) {
    c.reason = "No picture file was given.";
    return false;
  }
  GDALDriverH tiff = GDALGetDriverByName("GTiff");
  if (!tiff) {
    c.reason = "The reader cannot write TIFF pictures.";
    return false;
  }
  // A plain picture: no geographic tags, which picture readers do not know.
  char *options[] = {const_cast<char *>("COMPRESS=LZW"), const_cast<char *>("PROFILE=BASELINE"), nullptr};
  CPLErrorReset();
  const bool written = c.toGrid ? WarpPicture(c, tiff, path, options) : CopyPicture(c, tiff, path, options);
  if (!written) {
    c.reason = GdalReason("The chart's picture cannot be written to " + std::string(path));
    return false;
  }
  return true;
}

const TBsbReferencePoint *GetReferencePoint() {
  const Chart &c = Current();
  return c.dataset && c.haveReference ? &c.reference : nullptr;
}

double GetXresolution() { return Current().xRes; }
double GetYresolution() { return Current().yRes; }
double GetSkewAngle() { return Current().skew; }
int GetGridZone() { return Current().zone; }
double GetReferenceMiss() { return Current().miss; }
const char *GetBsbError() { return Current().reason.c_str(); }
const char *GetDatum() { return Current().datum.c_str(); }
}
