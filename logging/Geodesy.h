#pragma once
// Geographic and grid positions: transverse Mercator and UTM on the ten
// ellipsoids of the settings, UTM zones and latitude bands, the user's datum
// shift for GPS positions, and the texts of positions, courses and speeds.
// Plain routines on small records; nothing here keeps state. Geographic
// positions (TLLRec; the height is carried unchanged by every conversion),
// degrees-and-minutes records and the user datum are the shared records of
// core/globals/GlobalRecords.h.

#include "core/globals/GlobalRecords.h"

#include <array>
#include <cstdint>
#include <string>

// Grid position: metres, with the UTM band letter and zone number.
struct TENRec {
  double East = 0;
  double North = 0;
  double Height = 0;
  char Band = 0;
  int32_t Zone = 0;
};

struct TUTMZoneRec {
  char Band = 0;
  int32_t Zone = 0;
};

struct TLatLongString {
  std::string Lat;
  std::string Lon;
};

struct TEllipsoidConstRec {
  double A;  // semi-major axis, m
  double B;  // semi-minor axis, m
  double K0; // scale on the central meridian
  const char *Name;
  int32_t OriginLat; // whole degrees
  int32_t OriginLon; // whole degrees
  double FalseEasting;
  double FalseNorthing;
  double FalseNorthingSouth;
  bool Zoned; // central meridian from the UTM zone
};

constexpr int EllipsoidCount = 10;
constexpr int WorldwideEllipsoid = 9; // WGS 84

extern const std::array<TEllipsoidConstRec, EllipsoidCount> EllipsoidTable;
// Names the settings windows offer by row index.
extern const std::array<const char *, EllipsoidCount> EllipsoidShortNames;
extern const std::array<const char *, EllipsoidCount> EllipsoidLongNames;

// Latitude band letters, band 1 to 20.
constexpr const char *UTMBandLetters = "CDEFGHJKLMNPQRSTUVWX";
// Zone letter that asks the projection to work out the zone itself.
constexpr char NoZoneLetter = 'o';
// Whether a zone letter names the southern hemisphere: a band letter before
// "N" (either case).
bool SouthernBand(char band);

// False for NaN, for a magnitude of 1e100 or more and for a magnitude between
// 1e-308 and 1e-30 inclusive (left-overs of uninitialised memory); 0 is usable.
bool IsUsableCoordinate(double value);

// The UTM zone and latitude band of a position, with the Norway and
// Svalbard exceptions.
TUTMZoneRec UTMZoneOf(const TLLRec &position);

// Projects into the position's own zone. A latitude outside -90..90, a
// longitude outside -180..180, an unusable number or an unknown ellipsoid
// leave `grid` as it was.
void LatLongToUTM(TENRec &grid, const TLLRec &position, int ellipsoid);
// Projects into the given zone; a zone letter 'o' or a zone number 0 means
// the position's own zone.
void LatLongToUTMInZone(TENRec &grid, const TLLRec &position, int ellipsoid, TUTMZoneRec zone);
// A grid position of one UTM zone put into another by its latitude and
// longitude, on the false northing that the other zone's band letter names
// even where the position lies in the other hemisphere (a negative
// northing north of the equator for a place just south of it): the one
// plane of a map laid on that zone. A position of the same zone and
// hemisphere is copied with the zone's letter. False, `out` untouched, when
// either names no zone (a number outside 1..60, or the letter O), the
// ellipsoid's grid is not zoned (a national grid) or the position has no
// latitude and longitude.
bool UTMToUTMInZone(TENRec &out, const TENRec &grid, int ellipsoid, TUTMZoneRec zone);
// A zone letter given with a grid position (typed, or stored with a chart)
// read against where the position lies. The letters are latitude bands,
// but "S" is also the common way of writing "south" (band S lies at 32 to
// 40 degrees north): an "S" whose band the position does not reach in the
// north is read as south. `northSpan` metres to the south of the position
// belong to it too (a chart's height below its top-left corner), and a
// band is taken to hold what lies within a degree of it.
struct TZoneLetterCheck {
  bool Fits = false; // the letter's band holds (or touches) the position
  // The band letter of the position in the hemisphere the letter stands
  // for; 0 where there is none (a letter that is no band, or no latitude
  // of a UTM zone there).
  char Band = 0;
  double Lat = 0; // the position's latitude read in that hemisphere
};
// Nothing to check (Fits, the letter kept) for a zone number outside 1..60
// or an ellipsoid whose grid is not zoned.
TZoneLetterCheck CheckZoneLetter(const TENRec &grid, int ellipsoid, double northSpan = 0);
// The latitudes (degrees) a band letter covers; false for a letter that is
// no band.
bool BandLatitudes(char band, double &south, double &north);
// How one metre east and one metre north on the ground lie in a grid at a
// position: the grid's convergence and point scale in one matrix. Offsets
// measured on the ground against true north (a vessel's lever arms turned
// by its heading, a USBL fix) go through it before they are added to grid
// positions; heights pass unchanged. The identity where it cannot be
// worked out.
struct TGridFrame {
  double EastE = 1, EastN = 0;   // grid easting and northing of one metre east
  double NorthE = 0, NorthN = 1; // ... of one metre north
  TENRec ToGrid(const TENRec &ground) const;
  TENRec ToGround(const TENRec &grid) const;
};
// The frame of the transverse Mercator of `ellipsoid` in `zone` (as for
// LatLongToUTMInZone) at `position`.
TGridFrame UTMGridFrame(const TLLRec &position, int ellipsoid, TUTMZoneRec zone);
// The inverse. A band letter before "N" means the southern hemisphere; a zone
// number above 60 is read as 31 "T". An unknown ellipsoid leaves `position`
// as it was.
void UTMToLatLong(TLLRec &position, const TENRec &grid, int ellipsoid);

// A WGS 84 position (a GPS fix) put into the user's datum.
void TransformDatum(TLLRec &out, const TUserDatumChangeInfo &datum, const TLLRec &wgs84);

void LatLongToDegMin(TDegMinRec &out, const TLLRec &position);
void DegMinToLatLong(TLLRec &out, const TDegMinRec &degMin);

// False for a NaN coordinate, |easting| above 1,000,000 or |northing| above
// 10,000,000.
bool IsValidGridPosition(const TENRec &grid);

// Texts, 8-bit (the degree sign is the byte 0xB0).
std::string FormatLatitudeDegMin(const TDegMinRec &degMin);
std::string FormatLongitudeDegMin(const TDegMinRec &degMin);
std::string FormatEasting(double easting);
std::string FormatNorthing(double northing);
std::string FormatUTMZone(const TUTMZoneRec &zone);
std::string FormatCourse(double course);
std::string FormatHeading(double heading);
std::string FormatSpeedKnots(double knots);
// Styles: 0 decimal degrees, 1 degrees, minutes and seconds, 2 degrees and
// decimal minutes; any other style leaves `out` unchanged.
void FormatLatLongText(const TDegMinRec &degMin, int style, TLatLongString &out);
