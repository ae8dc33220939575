#include "logging/MarkerProcessor.h"

#include "core/base/Text.h"
#include "logging/Geodesy.h"
#include "logging/SensorFields.h"

#include <limits>

using namespace sensor_fields;

namespace {
// A coordinate as degrees, or false when its text is not a plain
// degrees-and-minutes number.
bool Coordinate(const std::string &text, double &out) {
  if (!IsDigitsAndPoints(text)) return false;
  out = DegMinTextToDegrees(text);
  return true;
}
} // namespace

void TMarkerProcessor::ProcessSentence(const std::string &line) {
  if (line.empty()) return;
  Marker = TMarkerRec();
  Valid = false;
  const std::vector<std::string> f = SplitCommaText(UpperCase(line));
  if (f.size() <= 6) return;
  if (!f[0].starts_with('$') || !f[0].ends_with("TLL") || f.size() < 10) return;

  Marker.Ident = f[0];
  int64_t number = 0;
  if (TryStrToInt(f[1], number) && number >= std::numeric_limits<int32_t>::min() &&
      number <= std::numeric_limits<int32_t>::max())
    Marker.TargetNumber = int32_t(number);

  bool positioned = false;
  double lat = 0, lon = 0;
  if ((f[3] == "N" || f[3] == "S") && (f[5] == "E" || f[5] == "W") && Coordinate(f[2], lat) && Coordinate(f[4], lon) &&
      lat != 0 && lon != 0) {
    if (f[3] == "S") lat = -lat;
    if (f[5] == "W") lon = -lon;
    LatLongToDegMin(Marker.Position, TLLRec{lat, lon, 0});
    positioned = true;
  }

  Marker.TargetName = f[6];

  TDateTime tod = 0;
  Marker.Time = (f[7].size() > 5 && DecodeHhmmss(f[7], tod)) ? UtcToday(tod) : NowUTC();

  // The whole position counts: a target near the equator or the zero
  // meridian is as valid as any other.
  Valid = positioned && lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180 && !Marker.TargetName.empty();
}
