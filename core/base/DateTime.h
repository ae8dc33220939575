#pragma once
// TDateTime: days since 30 December 1899 as a double, local time, the
// fraction being the time of day. The one set of conversions in the program.

#include <cstdint>
#include <string>
#include <string_view>

using TDateTime = double;

constexpr int64_t MSecsPerDay = 86400000;
// Day count of 1 January 1970.
constexpr double UnixDateDelta = 25569.0;

struct TDateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, msec = 0;
};

bool IsValidDate(int year, int month, int day);
// A stamp the calendar can show: a number from 1 January of year 1 to the
// end of year 9999. Every conversion below treats any other stamp as
// invalid (decoded: 30/12/1899 00:00; formatted: empty; moved between zones:
// kept as it is; in Unix milliseconds: 0).
bool IsValidDateTime(TDateTime dt);
// False (and result untouched) for an invalid date or time.
bool TryEncodeDate(int year, int month, int day, TDateTime &result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &result);
// Invalid input gives 0.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(const TDateParts &p);
TDateParts DecodeDateTime(TDateTime dt);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime dt);

// Milliseconds since 1970-01-01 in the same zone as the day count.
TDateTime UnixMsToDateTime(int64_t ms);
int64_t DateTimeToUnixMs(TDateTime dt);

// Current local and UTC time from the active clock.
TDateTime Now();
TDateTime NowUTC();
TDateTime Date(); // today, no time of day
// Local to UTC and back, each with the zone offset of that instant.
TDateTime LocalToUTC(TDateTime local);
TDateTime UTCToLocal(TDateTime utc);

// Formats with the patterns of the stored files and texts:
// d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz am/pm a/p,
// "mm" right after an hour means minutes, quoted text is literal,
// "/" and ":" are the separators as written.
std::string FormatDateTime(std::string_view pattern, TDateTime dt);
