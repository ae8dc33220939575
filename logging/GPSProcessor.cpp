/*
 * Reads one NMEA sentence into the running Fix. The line passes the checksum test and is split at
 * commas; the ending of its first field then picks the branch, except that the heading and
 * attitude sentences must match their whole name. Position and SetTime store what several branches
 * share, each with a source number: 1 GLL, 2 RMC, 3 GGA, 4 ZDA (time only). The present bits
 * decide whether the two-argument entry hands a copy to its caller.
 */
#include "logging/GPSProcessor.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "logging/SensorFields.h"

using namespace sensor_fields;

namespace {
// Fails on a short text or a non-digit, so signs and blanks are refused too. On "050324", at 2 and
// n 2 give 3.
bool Digits(std::string_view s, size_t at, size_t n, int &out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}
} // namespace

// On false the caller's fix is left untouched.
bool TGPSProcessor::ProcessSentence(const std::string &line, TGPSFixRec &fix) {
  ProcessSentence(line);
  if (!IsValid()) return false;
  fix = Fix;
  return true;
}

void TGPSProcessor::ProcessSentence(const std::string &line) {
  // Cleared before the first early return, so that a sentence dropped below leaves IsValid false.
  Fix.PositionSource = Fix.CourseSpeedSource = Fix.HeadingSource = Fix.TimeSource = 0;
  Fix.Present = 0;
  // A sentence that carries a checksum must match it: a damaged fix must not
  // reach the navigation state. One without a checksum is read as it is.
  std::string_view body = line;
  if (CheckSentenceChecksum(line, body) == TSentenceChecksum::Wrong) {
    ++BadChecksums;
    return;
  }
  const std::vector<std::string> f = SplitCommaText(body);
  // Three fields at least, so the branches may read f[1] and f[2] without a further test.
  if (f.size() < 3 || f[0].size() <= 3 || f[0][0] != '$') return;
  const std::string &f0 = f[0];
  const size_t n = f.size();
  // An empty field, or one that is not a number, is no data: its value
  // stays and its present bit stays clear.
  auto take = [this](const std::string &field, double &member, uint8_t bit) {
    if (!TryNumberField(field, member)) return false;
    Fix.Present |= bit;
    return true;
  };

  if (EndsWithText(f0, "GLL")) {
    if (n <= 4) return;
    // A short GLL without a status field counts as valid, but only the longer form gives a time.
    char status = 'A';
    if (n >= 7) {
      if (f[6].empty()) return;
      status = f[6][0];
    }
    if (status != 'A') return;
    Position(f, 1, 1);
    if (n >= 7 && !f[5].empty()) SetTime(f[5], {}, false, 1);
  } else if (EndsWithText(f0, "RMC")) {
    if (n <= 8 || f[2] != "A") return;
    Position(f, 3, 2);
    const bool course = take(f[8], Fix.Course, TGPSFixRec::gpCourse);
    // The speed is taken on the left of the ||: the other way round, a good course would skip
    // reading it.
    if (take(f[7], Fix.Speed, TGPSFixRec::gpSpeed) || course) Fix.CourseSpeedSource = 1;
    if (!f[1].empty()) {
      const bool withDate = n > 9 && !f[9].empty();
      SetTime(f[1], withDate ? std::string_view(f[9]) : std::string_view(), withDate, 2);
    }
  } else if (EndsWithText(f0, "GGA")) {
    if (n <= 6 || f[6].empty() || f[6][0] < '1' || f[6][0] > '6') return;
    Position(f, 2, 3);
    // Must follow Position, which sets the height to 0.
    if (n > 9) take(f[9], Fix.Position.Height, TGPSFixRec::gpAltitude);
    if (!f[1].empty()) SetTime(f[1], {}, false, 3);
  } else if (EndsWithText(f0, "ZDA")) {
    // The date is what this sentence is for: without a day, month and year
    // it sets no time, rather than stamping the fix with this computer's
    // date.
    if (n < 5 || f[1].empty()) return;
    double probe;
    for (size_t i = 2; i <= 4; ++i)
      if (!TryNumberField(f[i], probe)) return;
    // The joined text is read by character position, so day and month need their leading zeros:
    // "05", "03", "2024" give "05032024".
    SetTime(f[1], f[2] + f[3] + f[4], true, 4);
  } else if (EndsWithText(f0, "VTG")) {
    if (n <= 5) return;
    const bool course = take(f[1], Fix.Course, TGPSFixRec::gpCourse);
    if (take(f[5], Fix.Speed, TGPSFixRec::gpSpeed) || course) Fix.CourseSpeedSource = 2;
  } else if (f0 == "$GPHDT" || f0 == "$HEHDT") {
    if (take(f[1], Fix.Heading, TGPSFixRec::gpHeading)) Fix.HeadingSource = f0 == "$GPHDT" ? 1 : 2;
  } else if (f0 == "$PASHR") {
    // Stored without a present bit or source number, so a time alone does not make the fix valid.
    if (!f[1].empty()) Fix.Time = DecodeTime(f[1], {}, false);
    TCompassRec &c = Fix.HeadingCompass;
    uint8_t flags = 0;
    double v;
    if (TryNumberField(FieldAt(f, 2), v)) {
      Fix.Heading = c.Heading = v;
      flags |= TCompassRec::cfHeading;
    }
    if (TryNumberField(FieldAt(f, 4), c.Roll)) flags |= TCompassRec::cfRoll;
    if (TryNumberField(FieldAt(f, 5), c.Pitch)) flags |= TCompassRec::cfPitch;
    if (TryNumberField(FieldAt(f, 6), c.Heave)) flags |= TCompassRec::cfHeave;
    TryNumberField(FieldAt(f, 7), Fix.RollAccuracy);
    TryNumberField(FieldAt(f, 8), Fix.PitchAccuracy);
    TryNumberField(FieldAt(f, 9), Fix.HeadingAccuracy);
    if (TryNumberField(FieldAt(f, 10).substr(0, 1), v)) Fix.Quality = int32_t(Round(v));
    if (flags == 0) return;
    // Assigned, not added to the old flags: they name the values this sentence brought, while the
    // others may be left from earlier ones.
    c.Flags = flags | TCompassRec::cfAttitudeRec;
    Fix.HeadingSource = 3;
    Fix.Present |= TGPSFixRec::gpAttitude;
  }
}

// Everything is tested before Fix changes, so a bad field leaves the old position whole. A
// latitude or longitude of exactly 0 counts as no data.
void TGPSProcessor::Position(const std::vector<std::string> &f, size_t first, uint8_t source) {
  const std::string &latText = FieldAt(f, first), &ns = FieldAt(f, first + 1);
  const std::string &lonText = FieldAt(f, first + 2), &ew = FieldAt(f, first + 3);
  if ((ns != "N" && ns != "S") || (ew != "E" && ew != "W")) return;
  if (!IsDigitsAndPoints(latText) || !IsDigitsAndPoints(lonText)) return;
  double lat = 0, lon = 0;
  if (!TryDegMinField(latText, lat) || !TryDegMinField(lonText, lon) || lat == 0 || lon == 0) return;
  if (ns == "S") lat = -lat;
  if (ew == "W") lon = -lon;
  Fix.PositionSource = source;
  Fix.Position = TLLRec{lat, lon, 0};
  Fix.Present |= TGPSFixRec::gpLatitude | TGPSFixRec::gpLongitude;
}

TDateTime TGPSProcessor::DecodeTime(std::string time, std::string_view date, bool withDate) {
  const TDateTime now = NowUTC();
  // Restores a lost leading zero: "93015" becomes "093015".
  if (time.size() == 5) time.insert(time.begin(), '0');
  TDateTime tod = 0;
  if (time.size() < 5 || !DecodeHhmmss(time, tod)) return now;
  if (!withDate) return UtcToday(tod);
  int day = 0, month = 0, year = 0;
  if (!Digits(date, 0, 2, day) || !Digits(date, 2, 2, month)) return now;
  // Under eight characters the year has two digits: "050324" gives 2024. Such years fall in 2000
  // to 2099, so the range test below matters only for four-digit ones.
  if (date.size() < 8) {
    if (!Digits(date, 4, 2, year)) return now;
    year += 2000;
  } else if (!Digits(date, 4, 4, year)) {
    return now;
  }
  TDateTime d = 0;
  if (year < 1980 || year > 2100 || !TryEncodeDate(year, month, day, d)) return now;
  // A TDateTime counts days, with the time of day as the fraction.
  return d + tod;
}

// DecodeTime returns a time whatever the text, so the present bit is set every time; callers test
// for an empty field first.
void TGPSProcessor::SetTime(const std::string &time, std::string_view date, bool withDate, uint8_t source) {
  Fix.Time = DecodeTime(time, date, withDate);
  Fix.TimeSource = source;
  Fix.Present |= TGPSFixRec::gpTime;
}
