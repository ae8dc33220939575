#pragma once
// Field rules shared by the sensor-string processors: the character sets a
// line may hold, number fields, degrees-and-minutes coordinates and
// hhmmss times.

#include "core/base/DateTime.h"

#include <string>
#include <string_view>
#include <vector>

namespace sensor_fields {

// True when every character of the line is a line feed, carriage return,
// blank, "$", "*", "+", ",", "-", ".", a digit, a letter A-Z or a-z, or one of
// `extra`.
bool OnlyAllowedChars(std::string_view line, std::string_view extra);

// A number field as data. An empty field, or one that is not a decimal
// number (with "." as separator), is no data: false, and `out` is left as it
// was. Otherwise true with the number, where a magnitude of 1e100 or more
// and a non-zero magnitude of 1e-30 or less read as 0.
bool TryNumberField(std::string_view text, double &out);

// A field read as a number by the rules above, 0 when it is no data; only
// for parts of a field that count as 0 when missing (the minutes of a
// coordinate).
double NumberField(std::string_view text);

// A sentence's own checksum: the last "*" of the line followed by two
// hexadecimal digits (either case), then at most blanks and the line end;
// they must equal the exclusive-or of the characters between the first "$"
// and that "*".
enum class TSentenceChecksum {
  Absent,  // the line holds no "*": nothing to check
  Matches, // `body` is the sentence without the checksum and the line end
  Wrong,   // wrong digits, or a "*" not followed by exactly two of them
};
TSentenceChecksum CheckSentenceChecksum(std::string_view line, std::string_view &body);

// The field at index i, or an empty text past the end.
const std::string &FieldAt(const std::vector<std::string> &fields, size_t i);

// Every character a digit or ".".
bool IsDigitsAndPoints(std::string_view text);

// Degrees-and-minutes text (ddmm.mmm, dddmm.mmm): the digits before the last
// two ahead of the decimal point are whole degrees (0 when not a number),
// the rest is minutes (read as NumberField). Without a point the minutes are
// the last two digits.
double DegMinTextToDegrees(std::string_view text);
// The same for a coordinate field as data: false (degrees untouched) when
// the whole text is empty or not a number.
bool TryDegMinField(std::string_view text, double &degrees);

// "hhmmss" with an optional ".s" or ".ss" (tenths or hundredths): false when
// shorter than 6 characters, not digits where digits belong, or out of range
// (hours 0..23, minutes and seconds 0..59). `timeOfDay` is a day fraction.
bool DecodeHhmmss(std::string_view text, TDateTime &timeOfDay);

// Today's UTC date (from the active clock) with the given time of day.
TDateTime UtcToday(TDateTime timeOfDay);

} // namespace sensor_fields
