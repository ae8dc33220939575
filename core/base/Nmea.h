#pragma once
// NMEA-style checksums: the exclusive-or of the characters, written as two
// upper-case hexadecimal digits.

#include <string>
#include <string_view>

// The checksum of exactly these characters.
std::string NmeaChecksum(std::string_view chars);

// The checksum of a received line: the characters from `first` (0-based) up
// to the sixth-last character of the line. For a line that ends with "*",
// the two digits, a carriage return and a line feed this is everything
// between the leading "$" and the "*". A line too short to hold any such
// character gives "00".
std::string NmeaLineChecksum(std::string_view line, size_t first = 1);
