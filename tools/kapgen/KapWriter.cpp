/*
 * Makes test charts and writes them as KAP files. GridChart and MercatorChart paint a striped
 * picture, compute reference points and a border from the projection, and mark each reference
 * point in the picture. WriteKap then turns a chart into bytes: a text header padded to a chosen
 * length, the run-length coded rows, and a table of row offsets. The position functions are the
 * same ones the charts are built from, so a test can compare a reader's result with them.
 */
#include "tools/kapgen/KapWriter.h"

#include "core/base/Text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kapgen {

namespace {

// Whole numbers in groups of seven bits, most significant first, bit 7 set
// on every byte but the last.
void PutVarint(std::string &out, uint32_t v) {
  // Zero still takes one byte. 300 takes two groups, 2 and 44, and is written 82 2C. The limit of
  // five groups covers 32 bits and keeps the shift below the width of the type.
  int groups = 1;
  while (groups < 5 && (v >> (7 * groups)) != 0) ++groups;
  for (int g = groups - 1; g >= 0; --g) out += char(((v >> (7 * g)) & 0x7F) | (g > 0 ? 0x80 : 0));
}

// One run: the first byte holds the continuation bit, the colour index in
// the next `depth` bits and the high bits of (length - 1); further bytes
// seven bits each.
void PutRun(std::string &out, int depth, uint32_t value, uint32_t length) {
  // The length must be at least 1, as 0 would wrap round. With depth 2, colour 3 and length 100
  // the count is 99, too large for the five bits left in the first byte, so one more byte follows:
  // E0 63.
  const uint32_t count = length - 1;
  const int firstBits = 7 - depth;
  int extra = 0;
  while ((count >> (firstBits + 7 * extra)) != 0) ++extra;
  out += char((extra > 0 ? 0x80 : 0) | (value << firstBits) | (count >> (7 * extra)));
  for (int g = extra - 1; g >= 0; --g) out += char(((count >> (7 * g)) & 0x7F) | (g > 0 ? 0x80 : 0));
}

void PutBE32(std::string &out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xFF);
}

std::string Num(double v, int decimals) { return FormatFixed(v, decimals); }

// A chart's picture alone: slanted stripes in three colours, no reference
// points yet.
Chart StripedPicture(int width, int height) {
  // Pixel values count palette entries from 1, so these stripes use 1 to 3; the pixel at x = 7, y
  // = 5 gets 1 + 2 % 3 = 3.
  Chart c;
  c.Width = width;
  c.Height = height;
  c.Palette = {0xFFFFFF, 0x2060C0, 0xC08020};
  c.Pixels.resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      c.Pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(1 + ((x / 7 + y / 5) % 3));
  return c;
}

} // namespace

std::string WriteKap(const Chart &c) {
  // The smallest depth that can hold the highest index, which equals the palette size: three
  // colours need 2 bits, and four need 3. It stops at 7, the bits a run's first byte has beside
  // its continuation bit.
  int depth = 1;
  while ((1u << depth) <= c.Palette.size() && depth < 7) ++depth;
  std::string out = "! Generated chart for tests\r\nVER/2.0\r\n";
  out += "BSB/NA=" + c.Name + ",NU=1,RA=" + std::to_string(c.Width) + "," + std::to_string(c.Height) + ",DU=254\r\n";
  std::vector<std::string> knp = {"SC=10000", "PR=MERCATOR", "PP=0.0",        "PI=UNKNOWN", "SP=UNKNOWN", "SK=0.0",
                                   "TA=90.0",  "UN=METERS",   "SD=UNKNOWN", "DX=1.0",     "DY=1.0"};
  if (!c.Datum.empty()) knp.insert(knp.begin() + 1, "GD=" + c.Datum);
  out += "KNP/";
  for (size_t i = 0; i < knp.size(); ++i) {
    // The entry numbered KnpFirstLine starts an indented continuation line in place of a comma; a
    // value that matches no later entry keeps them all on one line.
    if (i > 0) out += int(i) == c.KnpFirstLine ? "\r\n    " : ",";
    out += knp[i];
  }
  out += "\r\n";
  for (size_t i = 0; i < c.Palette.size(); ++i) {
    const uint32_t rgb = c.Palette[i];
    out += "RGB/" + std::to_string(i + 1) + "," + std::to_string((rgb >> 16) & 0xFF) + "," +
           std::to_string((rgb >> 8) & 0xFF) + "," + std::to_string(rgb & 0xFF) + "\r\n";
  }
  for (size_t i = 0; i < c.Refs.size(); ++i) {
    const RefPoint &r = c.Refs[i];
    out += "REF/" + std::to_string(i + 1) + "," + std::to_string(r.X) + "," + std::to_string(r.Y) + "," +
           Num(r.Lat, 10) + "," + Num(r.Lon, 10) + "\r\n";
  }
  for (size_t i = 0; i < c.Border.size(); ++i)
    out += "PLY/" + std::to_string(i + 1) + "," + Num(c.Border[i].Lat, 10) + "," + Num(c.Border[i].Lon, 10) + "\r\n";
  // Readers look for the chart's header in its first kilobyte and take no
  // smaller file; and GDAL's reader finds the end of the header of a small
  // chart only when it lies within the first hundred bytes or so of a
  // kilobyte of the file. Comment lines fill the header up to 40 bytes past
  // a kilobyte.
  const std::string pad = "! This chart is a test fixture; it shows no real waters.\r\n";
  // A header of 900 bytes is filled to 1064, and one of 1100 to 2088, the next such place.
  const size_t end = std::max<size_t>(1, (out.size() + 1023 - 40) / 1024) * 1024 + 40;
  while (out.size() + pad.size() <= end) out += pad;
  // The closing line spends three bytes on its mark and line end, the rest on dashes: a gap of 10
  // takes 7 dashes. A gap of one or two bytes is overrun slightly.
  if (out.size() < end) out += "!" + std::string(end - out.size() > 3 ? end - out.size() - 3 : 0, '-') + "\r\n";
  out += '\x1A';
  out += '\0';
  out += char(depth);
  std::vector<uint32_t> rowStarts;
  for (int y = 0; y < c.Height; ++y) {
    // Offsets count from the start of the file, header included.
    rowStarts.push_back(uint32_t(out.size()));
    PutVarint(out, uint32_t(y + 1));
    int x = 0;
    while (x < c.Width) {
      const uint8_t v = c.Pixels[size_t(y) * size_t(c.Width) + size_t(x)];
      // Runs stop at the end of the row, since each row is coded by itself.
      int run = 1;
      while (x + run < c.Width && c.Pixels[size_t(y) * size_t(c.Width) + size_t(x + run)] == v) ++run;
      PutRun(out, depth, v, uint32_t(run));
      x += run;
    }
    // Zero ends the row. It cannot be mistaken for a run, because colours start at 1 and so make a
    // run's first byte non-zero.
    out += '\0';
  }
  // The table's own offset goes last, so a reader can take the file's final four bytes, find the
  // table and from it each row.
  const uint32_t index = uint32_t(out.size());
  for (uint32_t start : rowStarts) PutBE32(out, start);
  PutBE32(out, index);
  return out;
}

// Needs Refs filled in beforehand. The new colour's index is the palette size after it is added,
// and each mark is a square of 5 by 5 pixels cut off at the picture's edges.
void MarkReferences(Chart &c) {
  c.Palette.push_back(MarkColour);
  const uint8_t mark = uint8_t(c.Palette.size());
  for (const RefPoint &r : c.Refs)
    for (int y = std::max(0, r.Y - 2); y <= std::min(c.Height - 1, r.Y + 2); ++y)
      for (int x = std::max(0, r.X - 2); x <= std::min(c.Width - 1, r.X + 2); ++x)
        c.Pixels[size_t(y) * size_t(c.Width) + size_t(x)] = mark;
}

TENRec GridChartPosition(const TENRec &topLeft, double xRes, double yRes, double rowAngle, double x, double y) {
  const double a = rowAngle * std::numbers::pi / 180;
  // Rows run downwards while north runs up, hence the minus sign. The angle is in degrees,
  // anticlockwise: at 90, with xRes 2, the point x = 10, y = 0 lies 20 north of the corner.
  const double u = x * xRes, v = -y * yRes;
  TENRec p = topLeft;
  p.East += u * std::cos(a) - v * std::sin(a);
  p.North += u * std::sin(a) + v * std::cos(a);
  return p;
}

Chart GridChart(int width, int height, const TENRec &topLeft, double xRes, double yRes, double rowAngle) {
  Chart c = StripedPicture(width, height);
  const auto geo = [&](double x, double y) {
    TLLRec ll;
    UTMToLatLong(ll, GridChartPosition(topLeft, xRes, yRes, rowAngle, x, y), WorldwideEllipsoid);
    return ll;
  };
  // The centre first: a chart's first reference point need not be a corner.
  for (auto [x, y] : {std::pair{width / 2, height / 2}, std::pair{2, 2}, std::pair{width - 3, 2},
                      std::pair{width - 3, height - 3}, std::pair{2, height - 3}}) {
    const TLLRec ll = geo(x, y);
    c.Refs.push_back(RefPoint{x, y, ll.Lat, ll.Lon});
  }
  MarkReferences(c);
  // The border follows the outer edges, so it uses the full width and height, one past the last
  // pixel.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{width, 0}, std::pair{width, height}, std::pair{0, height}})
    c.Border.push_back(geo(x, y));
  return c;
}

namespace {

// WGS 84.
constexpr double kA = 6378137.0;
// The eccentricity itself, not its square.
constexpr double kE = 0.0818191908426215;

// Northing on the ellipsoid, in metres: 0 at the equator and without bound towards the poles.
double MercatorNorthing(double lat) {
  const double phi = lat * std::numbers::pi / 180, es = kE * std::sin(phi);
  return kA * std::log(std::tan(std::numbers::pi / 4 + phi / 2) * std::pow((1 - es) / (1 + es), kE / 2));
}

// Inverts MercatorNorthing, which has no closed form for the latitude: it starts from the latitude
// on a sphere and refines it in 20 rounds. A northing of 0 gives t = 1 and latitude 0 from the
// start.
double MercatorLatitude(double northing) {
  const double t = std::exp(-northing / kA);
  double phi = std::numbers::pi / 2 - 2 * std::atan(t);
  for (int i = 0; i < 20; ++i) {
    const double es = kE * std::sin(phi);
    phi = std::numbers::pi / 2 - 2 * std::atan(t * std::pow((1 - es) / (1 + es), kE / 2));
  }
  return phi * 180 / std::numbers::pi;
}

} // namespace

TLLRec MercatorChartPosition(int width, int height, double north, double west, double south, double east, double x,
                             double y) {
  const double top = MercatorNorthing(north), bottom = MercatorNorthing(south);
  TLLRec ll;
  // The half addresses the pixel's centre: over 100 columns from 10 to 20 degrees, column 0 lies
  // at 10.05.
  ll.Lon = west + (x + 0.5) / width * (east - west);
  // Interpolated in northing, not in degrees, because rows of a Mercator chart are evenly spaced
  // in northing.
  ll.Lat = MercatorLatitude(top - (y + 0.5) / height * (top - bottom));
  return ll;
}

Chart MercatorChart(int width, int height, double north, double west, double south, double east) {
  Chart c = StripedPicture(width, height);
  // The middle comes first in both lists, so the first of the nine points is the centre; the
  // others lie far enough in for a whole mark.
  const int xs[] = {width / 2, 2, width - 3}, ys[] = {height / 2, 2, height - 3};
  for (int y : ys)
    for (int x : xs) {
      const TLLRec ll = MercatorChartPosition(width, height, north, west, south, east, x, y);
      c.Refs.push_back(RefPoint{x, y, ll.Lat, ll.Lon});
    }
  MarkReferences(c);
  // Taking off a half cancels the one added for the pixel's centre, which puts the corners exactly
  // on the given limits.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{width, 0}, std::pair{width, height}, std::pair{0, height}})
    c.Border.push_back(MercatorChartPosition(width, height, north, west, south, east, x - 0.5, y - 0.5));
  return c;
}

} // namespace kapgen
