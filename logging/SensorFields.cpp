/*
 * Turns text fields of sensor sentences into checked values. The Try and Decode functions report
 * malformed input through their result and leave the output alone, so a caller can tell no data
 * from zero. Coordinates build on the number rules: TryDegMinField tests the whole text before
 * DegMinTextToDegrees splits it.
 */
#include "logging/SensorFields.h"

#include "core/base/Nmea.h"
#include "core/base/Text.h"

#include <cmath>

namespace sensor_fields {

bool OnlyAllowedChars(std::string_view line, std::string_view extra) {
  for (char c : line) {
    const bool ok = c == '\n' || c == '\r' || c == ' ' || c == '$' || c == '*' || c == '+' || c == ',' || c == '-' ||
                    c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    extra.find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

bool TryNumberField(std::string_view text, double &out) {
  double v = 0;
  if (!TryStrToFloat(text, v) || !std::isfinite(v)) return false;
  const double a = std::fabs(v);
  out = (a >= 1e100 || (a != 0 && a <= 1e-30)) ? 0 : v;
  return true;
}

double NumberField(std::string_view text) {
  double v = 0;
  return TryNumberField(text, v) ? v : 0;
}

TSentenceChecksum CheckSentenceChecksum(std::string_view line, std::string_view &body) {
  const size_t star = line.rfind('*');
  if (star == std::string_view::npos) return TSentenceChecksum::Absent;
  std::string_view digits = line.substr(star + 1);
  while (!digits.empty() && (digits.back() == '\r' || digits.back() == '\n' || digits.back() == ' '))
    digits.remove_suffix(1);
  const size_t dollar = line.find('$');
  // Without a "$", `dollar` is npos and so larger than `star`; the sum then starts at the first
  // character of the line.
  const size_t first = dollar < star ? dollar + 1 : 0;
  if (digits.size() != 2 || !SameText(digits, NmeaChecksum(line.substr(first, star - first))))
    return TSentenceChecksum::Wrong;
  // `body` is assigned on a match only; after Absent or Wrong the caller still has what it passed
  // in.
  body = line.substr(0, star);
  return TSentenceChecksum::Matches;
}

const std::string &FieldAt(const std::vector<std::string> &fields, size_t i) {
  static const std::string empty;
  // The static empty text outlives the call, so a reference can be returned for a missing field
  // too.
  return i < fields.size() ? fields[i] : empty;
}

bool IsDigitsAndPoints(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  return true;
}

double DegMinTextToDegrees(std::string_view text) {
  size_t p = text.find('.');
  if (p == std::string_view::npos) p = text.size();
  // For "4530.5" the point is at 4 and split is 2: 45 degrees plus 30.5 / 60 gives about 45.508.
  // With two or fewer characters before the point, the whole text is minutes.
  const size_t split = p >= 2 ? p - 2 : 0;
  double degrees = 0;
  if (split > 0 && !TryStrToFloat(text.substr(0, split), degrees)) degrees = 0;
  if (!std::isfinite(degrees)) degrees = 0;
  return degrees + NumberField(text.substr(split)) / 60.0;
}

bool TryDegMinField(std::string_view text, double &degrees) {
  double probe = 0;
  if (!TryNumberField(text, probe)) return false;
  degrees = DegMinTextToDegrees(text);
  return true;
}

namespace {
bool TwoDigits(std::string_view t, size_t at, int &out) {
  if (at + 2 > t.size()) return false;
  const char a = t[at], b = t[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  out = (a - '0') * 10 + (b - '0');
  return true;
}
} // namespace

bool DecodeHhmmss(std::string_view text, TDateTime &timeOfDay) {
  int h = 0, m = 0, s = 0;
  if (!TwoDigits(text, 0, h) || !TwoDigits(text, 2, m) || !TwoDigits(text, 4, s)) return false;
  if (h > 23 || m > 59 || s > 59) return false;
  int ms = 0;
  if (text.size() > 6 && text[6] == '.') {
    int hundredths = 0;
    if (TwoDigits(text, 7, hundredths)) {
      // ".25" gives 25 hundredths, so 250 ms; digits after the second are ignored. A bare "." at
      // the end passes with 0 ms.
      ms = hundredths * 10;
    } else if (text.size() == 8 && text[7] >= '0' && text[7] <= '9') {
      // One decimal: tenths of a second.
      ms = (text[7] - '0') * 100;
    } else if (text.size() > 7) {
      return false;
    }
  }
  timeOfDay = EncodeTime(h, m, s, ms);
  return true;
}

// The floor drops the clock's own time of day and leaves the whole day, to which the fraction is
// added.
TDateTime UtcToday(TDateTime timeOfDay) { return std::floor(NowUTC()) + timeOfDay; }

} // namespace sensor_fields
