/*
 * Turns text lines from a positioning system into the latest fix of one of three beacon records,
 * chosen by node number. ProcessSentence passes a line through Prepare and Classify, then sends
 * its position fields to LatLong for degrees and minutes, or to Grid and GridFromValues for
 * eastings and northings; both routes fill the geographic and the grid fields of the record. The
 * selected form, the checksum switch, the ellipsoid and the zones come from CurrentGlobals. A
 * relative SSB fix also writes the chart zone there, and later grid fixes of the other beacons use
 * it too.
 */
#include "logging/NavBeaconProcessor.h"

#include "core/globals/ConGlobals.h"
#include "core/base/Nmea.h"
#include "core/base/Text.h"
#include "logging/Geodesy.h"
#include "logging/NavGeometry.h"
#include "logging/SensorFields.h"

#include <cmath>
#include <cstring>

using namespace sensor_fields;

namespace {
// Slot i of beacons_ belongs to node 216 + i and kBeaconNames shares that index, so node 217 is
// slot 1, named B302.
constexpr uint8_t kFirstBeaconNode = 216;
constexpr const char *kBeaconNames[3] = {"B301", "B302", "B303"};

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool Takes(uint8_t selected, TBeaconStringType own) { return selected == btAuto || selected == own; }

bool Number(const std::string &text, double &out) { return TryNumberField(text, out); }
} // namespace

TNavBeaconProcessor::TNavBeaconProcessor() {
  for (size_t i = 0; i < beacons_.size(); ++i) beacons_[i].Node = uint8_t(kFirstBeaconNode + i);
}

int TNavBeaconProcessor::FindBeacon(uint8_t node) const {
  for (size_t i = 0; i < beacons_.size(); ++i)
    if (beacons_[i].Node == node) return int(i);
  return -1;
}

// Needs the three or more fields that Prepare ensures, because f[1] is read unchecked. Among lines
// without '$', a second field of "1" alone separates HPR300P from TP2EC.
TNavBeaconProcessor::Form TNavBeaconProcessor::Classify(const std::vector<std::string> &f) {
  const uint8_t selected = CurrentGlobals->BeaconStringType();
  const std::string &f0 = f[0];
  if (f0.starts_with('$')) {
    if (f0.size() < 4) return Form::None;
    if (f0.ends_with("GLL")) return Takes(selected, btGLL) ? Form::GLL : Form::None;
    if (f0.ends_with("RMC")) return Takes(selected, btRMC) ? Form::RMC : Form::None;
    if (f0.ends_with("GGA")) return Takes(selected, btGGA) ? Form::GGA : Form::None;
    if (f0.ends_with("SSB")) return Takes(selected, btPSIMSSB) ? Form::SSB : Form::None;
    return Form::None;
  }
  if (!f0.empty() && IsHexDigit(f0[0])) {
    if (f[1] == "1") return Takes(selected, btHPR300P) ? Form::HPR300P : Form::None;
    return Takes(selected, btTP2EC) ? Form::TP2EC : Form::None;
  }
  return Form::None;
}

namespace {
// The character test and the split shared by parsing and recognising.
bool Prepare(const std::string &line, std::string &upper, std::vector<std::string> &fields) {
  if (line.empty() || !(line[0] == '$' || IsHexDigit(line[0]))) return false;
  if (!OnlyAllowedChars(line, ":@")) return false;
  upper = UpperCase(line);
  fields = SplitCommaText(upper);
  return fields.size() >= 3;
}
} // namespace

// Tests neither checksum, status nor the field count of the form, so ProcessSentence may still
// refuse a line that passes here.
bool TNavBeaconProcessor::IsKnownFormat(const std::string &line) const {
  std::string upper;
  std::vector<std::string> f;
  return Prepare(line, upper, f) && Classify(f) != Form::None;
}

// The sum is taken over the line as received, since upper-casing would change it; only the two
// digits after '*' are compared in upper case. A line without '*' passes, one with fewer than two
// digits after it does not.
bool TNavBeaconProcessor::Checked(const std::string &line, const std::string &upper) {
  if (!CurrentGlobals->BeaconsCksumOn()) return true;
  const size_t star = upper.find('*');
  if (star == std::string::npos) return true;
  return upper.compare(star + 1, 2, NmeaLineChecksum(line)) == 0 && star + 3 <= upper.size();
}

void TNavBeaconProcessor::ProcessSentence(const std::string &line, uint8_t node) {
  const int index = FindBeacon(node);
  if (index < 0) return;
  std::string upper;
  std::vector<std::string> f;
  if (!Prepare(line, upper, f)) return;
  TNavBeaconRec &b = beacons_[size_t(index)];
  // Cleared before the form is judged: a line refused below leaves the last position in place but
  // no longer marked as updated.
  b.Updated = false;
  const Form form = Classify(f);
  const size_t n = f.size();
  switch (form) {
  case Form::None:
    return;
  case Form::GLL: {
    if (n <= 4 || !Checked(line, upper)) return;
    // The short form of five or six fields has no status and counts as 'A'. Of a longer line's
    // status field only the first character matters.
    char status = 'A';
    if (n >= 7) {
      if (f[6].empty()) return;
      status = f[6][0];
    }
    if (status != 'A') return;
    LatLong(b, index, f, 1);
    if (n >= 7 && !f[5].empty()) FixTime(b, f[5]);
    return;
  }
  case Form::RMC:
    if (n <= 8 || f[2] != "A" || !Checked(line, upper)) return;
    LatLong(b, index, f, 3);
    if (!f[1].empty()) FixTime(b, f[1]);
    return;
  case Form::GGA:
    if (n <= 6 || f[6].empty() || f[6][0] < '1' || f[6][0] > '5' || !Checked(line, upper)) return;
    LatLong(b, index, f, 2);
    if (!f[1].empty()) FixTime(b, f[1]);
    return;
  case Form::SSB: {
    if (n <= 10 || f[3] == "V" || !Checked(line, upper)) return;
    double depth = 0;
    if (!Number(f[10], depth)) return;
    b.ExtraValue1 = b.ExtraValue2 = 0;
    b.Depth = depth;
    if (f[5] != "C") {
      // "N" in field 6 means the northing comes first, so fields 8 and 9 change places.
      if (f[6] == "N") {
        if (!Grid(b, index, f[9], f[8])) return;
      } else if (!Grid(b, index, f[8], f[9])) {
        return;
      }
    } else {
      // A position relative to the vessel's reference position.
      TConGlobals &g = *CurrentGlobals;
      TLLRec ref;
      // The reference is three packed doubles at byte offsets 0, 8 and 16; memcpy reads them
      // whatever the buffer's alignment.
      std::memcpy(&ref.Lat, g.BeaconRefPosition().data(), 8);
      std::memcpy(&ref.Lon, g.BeaconRefPosition().data() + 8, 8);
      std::memcpy(&ref.Height, g.BeaconRefPosition().data() + 16, 8);
      if (ref.Lat == 0 && ref.Lon == 0) return;
      double x = 0, y = 0, z = 0;
      if (f[6] == "N") {
        if (!Number(f[9], x) || !Number(f[8], y) || !Number(f[10], z)) return;
      } else if (f[6] == "E") {
        if (!Number(f[8], x) || !Number(f[9], y) || !Number(f[10], z)) return;
      } else {
        return;
      }
      TENRec refGrid;
      LatLongToUTM(refGrid, ref, g.Ellipsoid());
      if (refGrid.Zone == 0) return; // the reference does not project
      // Must come before GridFromValues, which reads the chart zone to turn the sum back into
      // latitude and longitude. With a reference easting of 500000 in zone 31 and x = 12.5, the
      // fix is 500012.5 in zone 31.
      g.SetChartUTMZone(refGrid.Band, refGrid.Zone);
      TENRec sum;
      AddPositionOffset(refGrid, TENRec{x, y, z, 0, 0}, sum);
      if (!GridFromValues(b, index, sum.East, sum.North)) return;
    }
    if (!f[1].empty()) FixTime(b, f[1]);
    return;
  }
  case Form::TP2EC: {
    if (n <= 7 || (n > 9 && !f[9].empty())) return;
    double e1 = 0, e2 = 0, depth = 0;
    if (!Number(f[4], e1) || !Number(f[3], e2) || !Number(f[7], depth)) return;
    b.ExtraValue1 = e1;
    b.ExtraValue2 = e2;
    b.Depth = depth;
    if (!Grid(b, index, f[5], f[6])) return;
    if (!f[1].empty()) FixTime(b, f[1]);
    return;
  }
  case Form::HPR300P: {
    if (n <= 7 || f[3] == "NRY") return;
    double depth = 0;
    if (!Number(f[7], depth)) return;
    b.ExtraValue1 = b.ExtraValue2 = 0;
    b.Depth = depth;
    // Field 1 is the form's mark here, not a time, so b.Time keeps its earlier value.
    Grid(b, index, f[5], f[6]);
    return;
  }
  }
}

// Reads four fields from index first: latitude, N/S, longitude, E/W. GLL starts at 1, GGA at 2 and
// RMC at 3. The probe only refuses text that is not a number; "5230.0" with "S" becomes -52.5.
bool TNavBeaconProcessor::LatLong(TNavBeaconRec &b, int index, const std::vector<std::string> &f, size_t first) {
  const std::string &latText = FieldAt(f, first), &lonText = FieldAt(f, first + 2);
  double probe = 0;
  if (!Number(latText, probe) || !Number(lonText, probe)) return false;
  double lat = DegMinTextToDegrees(latText), lon = DegMinTextToDegrees(lonText);
  if (FieldAt(f, first + 1) == "S") lat = -lat;
  if (FieldAt(f, first + 3) == "W") lon = -lon;
  const TConGlobals &g = *CurrentGlobals;
  TENRec grid;
  const TLLRec pos{lat, lon, 0};
  if (g.ApplyUserZone())
    LatLongToUTMInZone(grid, pos, g.Ellipsoid(), TUTMZoneRec{g.UTMParallel(), g.UTMeridian()});
  else
    LatLongToUTM(grid, pos, g.Ellipsoid());
  b.Latitude = lat;
  b.Longitude = lon;
  b.Easting = grid.East;
  b.Northing = grid.North;
  b.GridLetter = uint8_t(grid.Band);
  b.Zone = grid.Zone;
  b.Name = kBeaconNames[index];
  b.ExtraValue1 = b.ExtraValue2 = b.Height = 0;
  // The record is filled even when the position is out of range, so readers must go by Updated.
  b.Updated = lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180;
  return b.Updated;
}

bool TNavBeaconProcessor::Grid(TNavBeaconRec &b, int index, const std::string &eastText, const std::string &northText) {
  double east = 0, north = 0;
  if (!Number(eastText, east) || !Number(northText, north)) return false;
  return GridFromValues(b, index, east, north);
}

// Returns true even when the position is unusable; Updated tells that. Letter 'O' or number 0
// means no zone, and then nothing is converted. Unlike in LatLong, a latitude or longitude of
// exactly 0 is not taken as a fix.
bool TNavBeaconProcessor::GridFromValues(TNavBeaconRec &b, int index, double east, double north) {
  const TConGlobals &g = *CurrentGlobals;
  b.Easting = east;
  b.Northing = north;
  // The zone of the last relative fix, else the configured zone.
  if (g.ChartUTMZoneLetter() != 'O' && g.ChartUTMZoneNumber() != 0) {
    b.GridLetter = uint8_t(g.ChartUTMZoneLetter());
    b.Zone = g.ChartUTMZoneNumber();
  } else {
    b.GridLetter = uint8_t(g.UTMParallel());
    b.Zone = g.UTMeridian();
  }
  TLLRec pos;
  if (b.GridLetter != 'O' && b.Zone != 0)
    UTMToLatLong(pos, TENRec{east, north, 0, char(b.GridLetter), b.Zone}, g.Ellipsoid());
  b.Latitude = pos.Lat;
  b.Longitude = pos.Lon;
  b.Height = 0;
  b.Name = kBeaconNames[index];
  b.Updated = pos.Lat >= -90 && pos.Lat <= 90 && pos.Lon >= -180 && pos.Lon <= 180 && pos.Lat != 0 && pos.Lon != 0;
  return true;
}

// "12:34:56.7" is first reduced to "123456.7". Text of five characters or fewer, or text that does
// not decode, gives the present time instead. The date field of an RMC sentence is not used.
void TNavBeaconProcessor::FixTime(TNavBeaconRec &b, const std::string &text) {
  std::string t = text;
  // "hh:mm:ss"
  if (t.size() >= 8 && t[2] == ':' && t[5] == ':') t = t.substr(0, 2) + t.substr(3, 2) + t.substr(6);
  TDateTime tod = 0;
  b.Time = (text.size() > 5 && DecodeHhmmss(t, tod)) ? UtcToday(tod) : NowUTC();
}
