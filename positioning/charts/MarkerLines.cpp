/*
 * Splits marker lines into fields and joins them again, reads and writes their numbers, colours
 * and dates, and rebuilds contact lines of other layouts as marker fields. No state is kept
 * between calls. The two converters take fields already split, read them with the readers here,
 * project geographic positions through MarkerGridPosition and begin their result with
 * ConvertedLineStart, so both give the same leading columns. A line that is too short yields an
 * empty list, while a field that cannot be read raises EConvertError, which passes through the
 * converters to the caller.
 */
#include "positioning/charts/MarkerLines.h"

#include "core/base/GccWarnings.h"
#include "core/base/Text.h"

#include <QLocale>
#include <cctype>
#include <limits>

namespace {

// Whether the quote at `open` has its closing quote on the line. One that
// has none is an older unquoted file's character, not a quoted field: taken
// as one, it would swallow the rest of the line.
bool QuotedFieldCloses(std::string_view line, size_t open) {
  for (size_t i = open + 1; i < line.size(); ++i) {
    if (line[i] != '"') continue;
    // A doubled quote stands for a quote in the text and closes nothing: in "a"",x both quotes
    // after the a are skipped and none is left to close the field.
    if (i + 1 < line.size() && line[i + 1] == '"') {
      ++i;
      continue;
    }
    return true;
  }
  return false;
}

} // namespace

std::vector<std::string> SplitMarkerFields(std::string_view line) {
  std::vector<std::string> fields;
  size_t i = 0;
  const size_t n = line.size();
  // Leaves only after storing a field, so an empty line gives one empty field and "a," gives two,
  // the second empty.
  while (true) {
    std::string field;
    // Only a quote in a field's first place opens quoting; further on it is copied like any other
    // character.
    if (i < n && line[i] == '"' && QuotedFieldCloses(line, i)) {
      ++i;
      while (i < n) {
        if (line[i] == '"') {
          if (i + 1 < n && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
    }
    while (i < n && line[i] != ',') field += line[i++];
    fields.push_back(std::move(field));
    if (i >= n) break;
    ++i; // the comma
  }
  return fields;
}

std::string JoinMarkerFields(const std::vector<std::string> &fields) {
  std::string line;
  for (size_t k = 0; k < fields.size(); ++k) {
    if (k) line += ',';
    const std::string &f = fields[k];
    // A quote anywhere in the field has the whole field quoted: 5" gun is written as "5"" gun",
    // which SplitMarkerFields turns back into the same text.
    if (f.find_first_of(",\"") == std::string::npos) {
      line += f;
      continue;
    }
    line += '"';
    for (char c : f) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  return line;
}

std::string MarkerNumberText(double v) { return FloatToStr(v); }

namespace {

// The user's decimal separator when it is not ".", for files written under it.
std::string RegionalSeparator() {
  const QString point = QLocale().decimalPoint();
  // Empty means that there is no second way to read a number.
  return point == QStringLiteral(".") ? std::string() : point.toStdString();
}

// Its sums of strings trip a false GCC 12 warning (core/base/GccWarnings.h).
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN
std::string Quoted(std::string_view field) { return "'" + std::string(field) + "'"; }
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END

} // namespace

double ReadMarkerFloat(std::string_view field) {
  double v = 0;
  if (TryStrToFloat(field, v)) return v;
  const std::string sep = RegionalSeparator();
  if (!sep.empty()) {
    std::string t(field);
    const size_t at = t.find(sep);
    // A text that already holds a "." is not tried again, as the separator might then be grouping
    // thousands. Under a comma locale "12,5" becomes "12.5", while "1.234,5" gets no second try.
    if (at != std::string::npos && t.find('.') == std::string::npos) {
      t.replace(at, sep.size(), ".");
      if (TryStrToFloat(t, v)) return v;
    }
  }
  throw EConvertError(Quoted(field) + " is not a valid floating point value");
}

int32_t ReadMarkerInt(std::string_view field) {
  int64_t v = 0;
  // Reading into 64 bits lets 2147483648 be seen as too large; cast straight to 32 bits it would
  // turn negative.
  if (!TryStrToInt(field, v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw EConvertError(Quoted(field) + " is not a valid integer value");
  return int32_t(v);
}

uint32_t HexToInt(std::string_view field) {
  uint32_t v = 0;
  for (char c : field) {
    // The cast matters: toupper is undefined for negative values, which a char above 127 can be.
    // Lower-case digits are accepted through it.
    const char u = char(std::toupper(static_cast<unsigned char>(c)));
    int digit = 0;
    if (u >= '0' && u <= '9')
      digit = u - '0';
    else if (u >= 'A' && u <= 'F')
      digit = u - 'A' + 10;
    else
      throw EConvertError("No Hex-Number");
    // Each digit pushes the earlier ones up by four bits, so only the last eight of a longer text
    // remain.
    v = (v << 4) | uint32_t(digit);
  }
  return v;
}

std::string HexText(uint32_t v) { return IntToHex(v, 8); }

std::string MarkerDateText(TDateTime dt) {
  const TDateParts p = DecodeDateTime(dt);
  // Milliseconds count as well: half a second past midnight is still written with its time, as
  // 00:00:00.
  const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0 && p.msec == 0;
  return FormatDateTime(midnight ? "dd/mm/yyyy" : "dd/mm/yyyy hh:nn:ss", dt);
}

bool HasMarkerMonth(std::string_view field) {
  if (field.size() < 5) return false;
  int64_t month = 0;
  // Looks at fixed places, so the day needs two digits: "25/12/2020" gives 12 and passes,
  // "12/25/2020" gives 25 and fails. A date such as "03/04/2020" passes in either order.
  return TryStrToInt(field.substr(3, 2), month) && month >= 0 && month <= 12;
}

namespace {

// Whole numbers separated by sep; false unless the text is exactly that.
bool SplitNumbers(std::string_view text, char sep, std::vector<int> &out) {
  out.clear();
  int value = 0, digits = 0;
  // Runs one step past the end, so that the last number is stored as if a separator followed. An
  // empty text or two separators in a row fail for want of digits.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == sep) {
      if (digits == 0) return false;
      out.push_back(value);
      value = 0;
      digits = 0;
      continue;
    }
    // Nine digits at most keep value within an int: 999999999 fits, ten digits might not.
    if (!std::isdigit(static_cast<unsigned char>(text[i])) || ++digits > 9) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

} // namespace

TDateTime ReadMarkerDate(std::string_view field, bool monthFirst) {
  const std::string text = Trim(field);
  const auto fail = [&]() -> TDateTime { throw EConvertError(Quoted(field) + " is not a valid date and time"); };
  std::string_view rest = text;
  const size_t blank = rest.find(' ');
  // Without a blank the position is npos, and substr then takes the whole text as the date.
  const std::string_view datePart = rest.substr(0, blank);
  std::string timePart = blank == std::string_view::npos ? std::string() : Trim(rest.substr(blank + 1));
  std::vector<int> d;
  if (!SplitNumbers(datePart, '/', d) || d.size() != 3) return fail();
  int day = d[0], month = d[1], year = d[2];
  if (monthFirst) std::swap(day, month);
  // Goes by the digits written, not the value: "49" becomes 2049 and "50" 1950, while "0050" stays
  // the year 50.
  if (datePart.substr(datePart.rfind('/') + 1).size() <= 2) year += year < 50 ? 2000 : 1900;
  TDateTime date = 0;
  if (!TryEncodeDate(year, month, day, date)) return fail();
  if (timePart.empty()) return date;
  int addHours = 0;
  bool twelveHour = false;
  const std::string upper = UpperCase(timePart);
  for (const char *suffix : {"AM", "PM"}) {
    if (upper.size() >= 2 && upper.compare(upper.size() - 2, 2, suffix) == 0) {
      twelveHour = true;
      addHours = suffix[0] == 'P' ? 12 : 0;
      timePart = Trim(std::string_view(timePart).substr(0, timePart.size() - 2));
    }
  }
  std::vector<int> t;
  if (!SplitNumbers(timePart, ':', t) || t.size() < 2 || t.size() > 3) return fail();
  int hour = t[0];
  if (twelveHour) {
    if (hour < 1 || hour > 12) return fail();
    // The remainder turns 12 into 0 before the half day is added: 12 AM gives 0, 12 PM gives 12
    // and 1 PM gives 13.
    hour = hour % 12 + addHours;
  }
  TDateTime time = 0;
  if (!TryEncodeTime(hour, t[1], t.size() > 2 ? t[2] : 0, 0, time)) return fail();
  // Before day zero the fraction still counts the time of day forward but is written away from
  // zero: day -2 at 06:00 is -2.25, so the time is subtracted.
  return date >= 0 ? date + time : date - time;
}

TENRec MarkerGridPosition(double lat, double lon, const TMarkerGridRule &rule) {
  TENRec grid;
  const TLLRec position{lat, lon, 0};
  if (rule.UseUserZone)
    LatLongToUTMInZone(grid, position, rule.Ellipsoid, rule.UserZone);
  else
    LatLongToUTM(grid, position, rule.Ellipsoid);
  return grid;
}

namespace {

std::string Field(const std::vector<std::string> &f, size_t i) { return i < f.size() ? f[i] : std::string(); }

// A band of 0 gives an empty field instead of a zero character in the line.
std::string ZoneLetterText(char band) { return band ? std::string(1, band) : std::string(); }

// The first fields of a converted line: name, index 0, the grid position at
// height 0 with its zone, and ellipsoid 9.
std::vector<std::string> ConvertedLineStart(const std::string &name, const TENRec &grid) {
  return {name,
          "0",
          MarkerNumberText(grid.East),
          MarkerNumberText(grid.North),
          "0",
          ZoneLetterText(grid.Band),
          std::to_string(grid.Zone),
          "9"};
}

// The file name part of a path written on either platform.
std::string MarkerPictureFileName(const std::string &path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::vector<std::string> ContactLineToMarkerFields(const std::vector<std::string> &f, TUTMZoneRec zone,
                                                   const TMarkerGridRule &rule) {
  if (f.size() < 3) return {};
  const double first = ReadMarkerFloat(f[1]);
  const double second = ReadMarkerFloat(f[2]);
  TENRec grid;
  // The size of the first number tells the kind of position: 500000 is an easting in the given
  // zone, -5.25 a longitude. No longitude reaches 160000, so the two cannot be confused.
  // Geographic lines hold longitude first, hence the swapped arguments below.
  if (first >= 160000 && first <= 834000) {
    grid.East = first;
    grid.North = second;
    grid.Band = zone.Band;
    grid.Zone = zone.Zone;
  } else {
    grid = MarkerGridPosition(second, first, rule);
  }
  const std::string kind = f.size() < 5 ? std::string("0") : f[4];
  std::vector<std::string> out = ConvertedLineStart(f[0], grid);
  for (const std::string &s : {f.size() >= 12 ? f[11] : std::string("5"), std::string(), kind, std::string("FFFF0000"),
                               std::string("00FFFFFF"), std::string("00000000")})
    out.push_back(s);
  // Up to 10 fields make a marker of 17 fields, with a picture path only for kind 4 and the note
  // last. From 11 on, the line carries sector values and makes 20 fields, the note before four of
  // them.
  if (f.size() < 11) {
    out.push_back("7");
    out.push_back(Trim(kind) == "4" && f.size() > 5 ? f[5] : std::string());
    out.push_back(Field(f, 3));
  } else {
    for (const std::string &s : {std::string("1"), f[3], f[7], f[8], f[9], f[10]}) out.push_back(s);
  }
  return out;
}

TSonarWizForm SonarWizHeaderForm(std::string_view line) {
  if (line.find("bTargetOnPortSide") != std::string_view::npos) return TSonarWizForm::A;
  if (line.find("PositioningSystemToSensor") != std::string_view::npos) return TSonarWizForm::B;
  return TSonarWizForm::None;
}

std::vector<std::string> SonarWizLineToMarkerFields(const std::vector<std::string> &f, TSonarWizForm form,
                                                    const std::string &folder, const TMarkerGridRule &rule,
                                                    std::string &picturePath) {
  // Cleared before any return or exception, so that a path from the previous line cannot be taken
  // for this one's.
  picturePath.clear();
  if (f.size() < 3) return {};
  const double lat = ReadMarkerFloat(Field(f, 4));
  const double lon = ReadMarkerFloat(Field(f, 5));
  const TENRec grid = MarkerGridPosition(lat, lon, rule);
  const std::string dateField = Trim(f[2]);
  // These exports write the month first, so "12/25/2020" comes out as "25/12/2020"; an empty date
  // stays empty.
  const std::string date = dateField.empty() ? std::string() : MarkerDateText(ReadMarkerDate(dateField, true));
  const size_t pictureField = form == TSonarWizForm::A ? 38 : 25;
  const size_t noteField = form == TSonarWizForm::A ? 48 : 0;
  // Tells whether the line reaches the picture column, not whether a name stands in it. With an
  // empty name the picture columns are still written, which keeps the note in its place as field
  // 17; without the column the line has 11 fields.
  const bool hasPicture = f.size() > pictureField;
  std::vector<std::string> out = ConvertedLineStart("SonarWiz", grid);
  out.push_back(hasPicture ? "5" : "0");
  out.push_back(date);
  if (hasPicture) {
    // The directory in the export is dropped and the name is looked for in folder, which must end
    // in its separator because the two are simply joined.
    const std::string name = MarkerPictureFileName(Trim(f[pictureField]));
    if (!name.empty()) picturePath = folder + name;
    for (const std::string &s : {std::string("0"), std::string("FFFF0000"), std::string("00FFFFFF"),
                                 std::string("00000000"), std::string("7"), picturePath})
      out.push_back(s);
  }
  out.push_back(Field(f, noteField));
  return out;
}
