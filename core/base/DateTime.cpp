/*
 * Converts between calendar fields, Unix milliseconds and TDateTime, a double that counts days
 * from 1899-12-30 with the time of day as its fraction. Calendar work goes through day numbers
 * relative to 1970-01-01, and SplitDays and JoinDays deal with the sign rule for earlier dates.
 * The current time and the zone offset come from the platform's active clock. FormatDateTime
 * decodes a value once and then walks the pattern, carrying a little state to tell minutes from
 * months.
 */
#include "core/base/DateTime.h"

#include "core/base/Arith.h"
#include "platform/Clock.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

bool IsLeap(int y) { return (y % 4 == 0) && (y % 100 != 0 || y % 400 == 0); }
// m indexes the table, so it must already be 1 to 12; IsValidDate tests the month before calling
// here.
int DaysInMonth(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && IsLeap(y)) ? 29 : days[m - 1];
}

// Days from 0001-01-01 (day 1) with the proleptic Gregorian calendar.
int64_t DaysFromCivil(int y, int m, int d) {
  // Howard Hinnant's algorithm, relative to 1970-01-01.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to get the floor. An era
  // is 400 years, or 146097 days.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Years run from March here, which puts the leap day last. March to July is 153 days, and (153 *
  // n + 2) / 5 gives the days before month n: 31 for April (1), 61 for May (2).
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil. For z = 0 the shifted count is 719468, giving era 4, year 369 of
// the era, day 306 and mp 10: 1 January, with the year raised by one to 1970.
void CivilFromDays(int64_t z, int &y, int &m, int &d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, so they add one.
  y = int(yoe + era * 400 + (m <= 2));
}

// Splits a day count into whole days and milliseconds of the day. Before
// 1899-12-30 the count is negative while the fraction still counts forward
// from midnight (-1.25 is 29 December 1899, 06:00).
void SplitDays(TDateTime dt, int64_t &days, int64_t &ms) {
  days = Trunc(dt);
  // The fraction's sign is dropped, so -0.25 and 0.25 are both 06:00 on day 0.
  ms = Round(std::fabs(Frac(dt)) * double(MSecsPerDay));
  // Rounding can fill the day: 0.9999999999 gives 86400000 ms, which becomes day 1 at 0 ms.
  if (ms >= MSecsPerDay) {
    ms -= MSecsPerDay;
    days += dt < 0 ? -1 : 1;
  }
}

// Undoes SplitDays: day -1 with 21600000 ms gives -1.25. ms must be zero or more and less than a
// day.
TDateTime JoinDays(int64_t days, int64_t ms) {
  const double frac = double(ms) / double(MSecsPerDay);
  return days < 0 ? double(days) - frac : double(days) + frac;
}

// The day number of 1970-01-01, counted from 1899-12-30.
constexpr int64_t kDelphiEpochToUnixDays = 25569;

} // namespace

bool IsValidDateTime(TDateTime dt) {
  // 0001-01-01 is day -693593 (its times down to -693593.99...); 10000-01-01
  // would be day 2958466.
  return dt > -693594.0 && dt < 2958466.0; // false for NaN
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// Leaves result untouched when it returns false; EncodeDate relies on this for its 0.
bool TryEncodeDate(int year, int month, int day, TDateTime &result) {
  if (!IsValidDate(year, month, day)) return false;
  result = double(DaysFromCivil(year, month, day) + kDelphiEpochToUnixDays);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &result) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || msec < 0 ||
      msec >= 1000)
    return false;
  result = double(((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + msec) / double(MSecsPerDay);
  return true;
}

// An invalid date gives 0, which is also the value of 1899-12-30; use TryEncodeDate to tell them
// apart.
TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r = 0;
  TryEncodeDate(year, month, day, r);
  return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime r = 0;
  TryEncodeTime(hour, minute, second, msec, r);
  return r;
}

TDateTime EncodeDateTime(const TDateParts &p) {
  TDateTime d = 0, t = 0;
  if (!TryEncodeDate(p.year, p.month, p.day, d) || !TryEncodeTime(p.hour, p.minute, p.second, p.msec, t)) return 0;
  // Before day 0 the time is subtracted, so 29 December 1899, 06:00 is -1 - 0.25 = -1.25.
  return d < 0 ? d - t : d + t;
}

TDateParts DecodeDateTime(TDateTime dt) {
  TDateParts p;
  // The month reaches array lookups in FormatDateTime, so values out of range, NaN included,
  // return default parts.
  if (!IsValidDateTime(dt)) return p;
  int64_t days = 0, ms = 0;
  SplitDays(dt, days, ms);
  CivilFromDays(days - kDelphiEpochToUnixDays, p.year, p.month, p.day);
  p.hour = int(ms / 3600000);
  p.minute = int(ms / 60000 % 60);
  p.second = int(ms / 1000 % 60);
  p.msec = int(ms % 1000);
  return p;
}

// Returns 1 for Sunday to 7 for Saturday. An invalid value counts as day 0 and gives 7.
int DayOfWeek(TDateTime dt) {
  if (!IsValidDateTime(dt)) dt = 0;
  int64_t days = 0, ms = 0;
  SplitDays(dt, days, ms);
  // Day 0 (1899-12-30) was a Saturday.
  int64_t w = (days + 6) % 7;
  // The remainder takes the dividend's sign: day -7 gives -1, which becomes 6, Saturday again.
  if (w < 0) w += 7;
  return int(w) + 1;
}

TDateTime UnixMsToDateTime(int64_t ms) {
  int64_t days = ms / MSecsPerDay;
  int64_t rem = ms % MSecsPerDay;
  // Borrows a day so that the time counts forward from midnight: -1 ms becomes day -1 with
  // 86399999 ms, the last millisecond of 1969.
  if (rem < 0) {
    rem += MSecsPerDay;
    --days;
  }
  return JoinDays(days + kDelphiEpochToUnixDays, rem);
}

int64_t DateTimeToUnixMs(TDateTime dt) {
  if (!IsValidDateTime(dt)) return 0;
  int64_t days = 0, ms = 0;
  SplitDays(dt, days, ms);
  return (days - kDelphiEpochToUnixDays) * MSecsPerDay + ms;
}

TDateTime Now() { return UnixMsToDateTime(platform::ActiveClock().LocalMs()); }

TDateTime NowUTC() { return UnixMsToDateTime(platform::ActiveClock().UtcMs()); }

// Cutting toward zero keeps the date for negative values too: -1.25 becomes -1, the same day.
TDateTime Date() { return std::trunc(Now()); }

TDateTime LocalToUTC(TDateTime local) {
  if (!IsValidDateTime(local)) return local;
  // Not yet a true Unix time: these are local clock milliseconds, used as a first guess at the
  // instant whose offset is wanted.
  const int64_t localMs = DateTimeToUnixMs(local);
  const auto &clock = platform::ActiveClock();
  // The offset belongs to the UTC instant; one refinement settles it except
  // inside the hour a clock change skips or repeats.
  int64_t utc = localMs - int64_t(clock.UtcOffsetSeconds(localMs)) * 1000;
  utc = localMs - int64_t(clock.UtcOffsetSeconds(utc)) * 1000;
  return UnixMsToDateTime(utc);
}

TDateTime UTCToLocal(TDateTime utc) {
  if (!IsValidDateTime(utc)) return utc;
  const int64_t utcMs = DateTimeToUnixMs(utc);
  return UnixMsToDateTime(utcMs + int64_t(platform::ActiveClock().UtcOffsetSeconds(utcMs)) * 1000);
}

std::string FormatDateTime(std::string_view pattern, TDateTime dt) {
  static const char *const shortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const longDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char *const shortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char *const longMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  if (!IsValidDateTime(dt)) return std::string();
  const TDateParts p = DecodeDateTime(dt);
  // Looked up before any output, because the marker usually follows the hour whose 12-hour form it
  // selects.
  bool ampm = false;
  for (size_t i = 0; i + 1 < pattern.size(); ++i) {
    const char a = char(std::tolower(static_cast<unsigned char>(pattern[i])));
    if (a == 'a' && (pattern.substr(i, 5) == "am/pm" || pattern.substr(i, 5) == "AM/PM" ||
                     pattern.substr(i, 3) == "a/p" || pattern.substr(i, 3) == "A/P"))
      ampm = true;
  }
  std::string out;
  char buf[16];
  auto num = [&](int v, int width) {
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    out += buf;
  };
  // Lets a following m or mm mean minutes. Separators and quoted text leave it set; the other date
  // and time fields clear it.
  bool lastWasHour = false;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    const char lc = char(std::tolower(static_cast<unsigned char>(c)));
    size_t run = 1;
    // Letters group regardless of case. Quotes never group, so each one opens or closes its own
    // literal.
    while (i + run < pattern.size() &&
           std::tolower(static_cast<unsigned char>(pattern[i + run])) == static_cast<unsigned char>(lc) &&
           lc != '"' && lc != '\'')
      ++run;
    switch (lc) {
    case '"':
    case '\'': {
      const size_t end = pattern.find(c, i + 1);
      // An unclosed quote takes the rest of the pattern as literal text.
      const size_t stop = end == std::string_view::npos ? pattern.size() : end;
      out.append(pattern.substr(i + 1, stop - i - 1));
      i = stop == pattern.size() ? stop : stop + 1;
      continue;
    }
    case 'y':
      if (run <= 2) num(p.year % 100, 2);
      else num(p.year, 4);
      lastWasHour = false;
      break;
    case 'm':
      // Three or more letters name the month even after an hour. For minutes without an hour
      // before them, the pattern needs n.
      if (lastWasHour && run <= 2) {
        num(p.minute, run == 1 ? 1 : 2);
      } else if (run == 1) num(p.month, 1);
      else if (run == 2) num(p.month, 2);
      else if (run == 3) out += shortMonths[p.month - 1];
      else out += longMonths[p.month - 1];
      lastWasHour = false;
      break;
    case 'd':
      if (run == 1) num(p.day, 1);
      else if (run == 2) num(p.day, 2);
      else if (run == 3) out += shortDays[DayOfWeek(dt) - 1];
      else out += longDays[DayOfWeek(dt) - 1];
      lastWasHour = false;
      break;
    case 'h': {
      int h = p.hour;
      if (ampm) {
        // Midnight and noon both leave 0 and show as 12; 13 shows as 1.
        h %= 12;
        if (h == 0) h = 12;
      }
      num(h, run == 1 ? 1 : 2);
      lastWasHour = true;
      break;
    }
    case 'n':
      num(p.minute, run == 1 ? 1 : 2);
      lastWasHour = false;
      break;
    case 's':
      num(p.second, run == 1 ? 1 : 2);
      lastWasHour = false;
      break;
    case 'z':
      num(p.msec, run >= 3 ? 3 : 1);
      // Consumes at most three letters, so a longer run goes round again: with 7 ms, "zzzz" gives
      // "007" and then "7".
      if (run > 3) run = 3;
      lastWasHour = false;
      break;
    case 'a':
      if (pattern.substr(i, 5) == "am/pm" || pattern.substr(i, 5) == "AM/PM") {
        const bool upper = pattern[i] == 'A';
        out += p.hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
        // Skips the whole marker and bypasses the i += run below, so its m is not read as a month
        // or minute.
        i += 5;
        continue;
      }
      if (pattern.substr(i, 3) == "a/p" || pattern.substr(i, 3) == "A/P") {
        const bool upper = pattern[i] == 'A';
        out += p.hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
        i += 3;
        continue;
      }
      // An a that starts no marker is copied as plain text.
      out.append(run, c);
      break;
    default:
      out.append(pattern.substr(i, run));
      // Only a letter ends the hour context: "hh:mm" shows minutes.
      if (std::isalpha(static_cast<unsigned char>(c))) lastWasHour = false;
      break;
    }
    i += run;
  }
  return out;
}
