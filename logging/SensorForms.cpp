/*
 * Reads two text forms. Parse splits a letter-coded line into entries that Value and Number look
 * up afterwards, and each Parse discards the entries of the one before, even when it fails.
 * HdgHeading works on fields that are already split and applies at most one correction.
 */
#include "logging/SensorForms.h"

#include "core/base/Text.h"
#include "logging/SensorFields.h"

bool TLetterFields::Parse(std::string_view line, bool requireStar) {
  values_ = {};
  if (line.empty()) return !requireStar;
  std::array<std::optional<std::string>, 26> found;
  std::string *current = nullptr;
  std::string scratch; // characters before the first letter belong to no entry
  bool star = false;
  // The last character is taken as the line end and not read, so "H123" passed without one gives H
  // the value "12".
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const char c = line[i];
    if (c == '$') continue;
    if (c == '*') {
      star = true;
      break;
    }
    if (c >= 'A' && c <= 'Z') {
      auto &slot = found[size_t(c - 'A')];
      if (slot) {
        current = &scratch; // a repeated letter: the first one counts
        scratch.clear();
      } else {
        slot.emplace();
        current = &*slot;
      }
      continue;
    }
    if (current) current->push_back(c);
  }
  if (requireStar && !star) return false;
  values_ = std::move(found);
  return true;
}

const std::optional<std::string> &TLetterFields::Value(char letter) const {
  static const std::optional<std::string> none;
  if (letter < 'A' || letter > 'Z') return none;
  return values_[size_t(letter - 'A')];
}

bool TLetterFields::Number(char letter, double &out) const {
  const auto &v = Value(letter);
  return v && TryStrToFloat(*v, out);
}

// A single turn is added or removed, so inputs should lie from -360 to below 720: 365 gives 5 and
// -10 gives 350.
double WrapOneTurn(double x) {
  if (x == 360) return 0;
  if (x > 360) return x - 360;
  if (x < 0) return 360 + x;
  return x;
}

std::optional<double> HdgHeading(const std::vector<std::string> &fields) {
  if (fields.size() <= 5) return std::nullopt;
  double heading;
  if (!sensor_fields::TryNumberField(fields[1], heading) || heading == -1) return std::nullopt;
  // A correction counts only with a number and a side: an empty or broken
  // variation leaves the deviation, or no correction, in force.
  double c = 0;
  // A side is chosen only when its text is not empty, which keeps the [0] below valid. Heading 10
  // with variation 15 W gives -5, wrapped to 355.
  const std::string *side = nullptr;
  if (!fields[5].empty() && sensor_fields::TryNumberField(fields[4], c))
    side = &fields[5];
  else if (!fields[3].empty() && sensor_fields::TryNumberField(fields[2], c))
    side = &fields[3];
  if (side) {
    if ((*side)[0] == 'E')
      heading = WrapOneTurn(heading + c);
    else if ((*side)[0] == 'W')
      heading = WrapOneTurn(heading - c);
  }
  return heading;
}
