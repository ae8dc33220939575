#pragma once
// The one codec of the text lines of marker, contact and trail files: how a
// line splits into fields and fields join into a line, how numbers, hex
// colours and dates are written and read, and the converters that turn
// contact lines and the contact exports of a sidescan survey program into
// marker lines.
//
// Lines are comma-separated fields. A field that holds a comma or a double
// quote is written in double quotes (a quote inside doubled), so that names,
// notes and paths come back whole; unquoted lines of older files read as
// before. Numbers are written with "." whatever the user's locale and read
// with "." or, for files written under another locale, its separator.

#include "core/base/DateTime.h"
#include "logging/Geodesy.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A field that is not a number, hex number or date where one is expected.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Splits at every comma outside a quoted field (an empty field between two
// commas counts). A field that begins with a double quote runs to its
// closing quote; anything after that up to the next comma is kept as well.
// A quote with no closing quote on the line is an ordinary character.
std::vector<std::string> SplitMarkerFields(std::string_view line);
// Joins with ","; fields holding a comma or a double quote are quoted.
std::string JoinMarkerFields(const std::vector<std::string> &fields);

// Shortest general form, up to 15 significant digits, "." as separator.
std::string MarkerNumberText(double v);
// The readers raise EConvertError with the system's texts.
double ReadMarkerFloat(std::string_view field);
int32_t ReadMarkerInt(std::string_view field);
// Upper-case hex digits; any other character raises "No Hex-Number"; empty
// reads 0.
uint32_t HexToInt(std::string_view field);
std::string HexText(uint32_t v); // 8 upper-case digits

// "dd/mm/yyyy hh:nn:ss", the time left out at exactly midnight.
std::string MarkerDateText(TDateTime dt);
// Whether characters 4 and 5 (1-based) of a date field read as a month
// number 0..12, the test that the field is in day/month/year order.
bool HasMarkerMonth(std::string_view field);
// Day/month/year (or month/day/year) with an optional time "h:nn[:ss]" and
// "AM"/"PM". Raises EConvertError for any other text.
TDateTime ReadMarkerDate(std::string_view field, bool monthFirst = false);

// Where latitude/longitude positions of a file go on the grid: the user's
// zone when the override is on, else each position's own zone.
struct TMarkerGridRule {
  int Ellipsoid = WorldwideEllipsoid;
  bool UseUserZone = false;
  TUTMZoneRec UserZone{'O', 0};
};
TENRec MarkerGridPosition(double lat, double lon, const TMarkerGridRule &rule);

// A contact line ("Name,E,N,note,kind,symbol,date[,sector...]") as marker
// fields; the zone is the loading zone unless the position is geographic.
// Empty for a line of fewer than 3 fields. Raises EConvertError for a bad
// number.
std::vector<std::string> ContactLineToMarkerFields(const std::vector<std::string> &f, TUTMZoneRec zone,
                                                   const TMarkerGridRule &rule);

// The two forms of the sidescan program's contact export: form A (a header
// holding "bTargetOnPortSide") and form B ("PositioningSystemToSensor").
enum class TSonarWizForm { None, A, B };
// Which form a header line starts; None for a data line.
TSonarWizForm SonarWizHeaderForm(std::string_view line);
// A data line as marker fields; folder is the marker file's folder (with its
// separator), which the picture's file name is put into. Empty for a line of
// fewer than 3 fields. picturePath receives the picture path (may be empty).
std::vector<std::string> SonarWizLineToMarkerFields(const std::vector<std::string> &f, TSonarWizForm form,
                                                    const std::string &folder, const TMarkerGridRule &rule,
                                                    std::string &picturePath);
