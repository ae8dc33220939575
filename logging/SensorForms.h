#pragma once
// Forms that several sensor-string processors read the same way: the
// letter-coded line ("H123.4P-1.2R0.5") and the HDG heading with its
// deviation or variation.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The values of a letter-coded line, by letter A..Z; the first entry of a
// letter wins.
class TLetterFields {
public:
  // Reads the line from its first character up to, not including, its last
  // (the line end): "$" is skipped, "*" ends the scan, each letter A-Z
  // starts an entry and every other character goes to the current entry's
  // value. With requireStar, a line whose scan does not end at "*" gives
  // false (and no entries).
  bool Parse(std::string_view line, bool requireStar = false);

  // The entry's value read as a number; false when the letter has no entry
  // or its value is not a number.
  bool Number(char letter, double &out) const;
  const std::optional<std::string> &Value(char letter) const;

private:
  std::array<std::optional<std::string>, 26> values_;
};

// One turn of 360 degrees: 360 gives 0, above 360 loses 360, below 0 gains
// 360.
double WrapOneTurn(double degrees);

// The heading of an HDG sentence split into fields (field 0 the name):
// needs more than 5 fields and field 1 a number other than -1. The variation
// (fields 4 and 5) when both are given and the value is a number, else the
// deviation (fields 2 and 3) on the same terms, is added for "E" and subtracted for "W" (the side's first character, so
// that a checksum behind it does not hide it).
std::optional<double> HdgHeading(const std::vector<std::string> &fields);
