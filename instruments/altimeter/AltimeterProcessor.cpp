/*
 * Turns a received line into an altitude in metres and holds the settings that go with it. A line
 * must pass the character check, is then kept in RawText and announced on TextList, and only after
 * that is upper-cased, cut into fields and parsed; listeners therefore see accepted lines in which
 * no altitude is found. Altitude holds the number as read: CorrectForVOS and the unit conversions
 * are separate calls that return a result and leave it alone.
 */
#include "instruments/altimeter/AltimeterProcessor.h"

#include "core/base/SysDefs.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"

#include <cctype>

namespace {

// The cast matters where char is signed: a byte of 128 or more would be negative there and count
// as blank.
bool AltimeterBlank(char c) { return c == ' ' || (static_cast<unsigned char>(c) < 32); }

bool EndsWith(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

bool TAltimeterProcessor::AcceptedText(const std::string &text) {
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // The range 42 to 46 covers the characters * + , - and the full stop. One character outside
    // the set rejects the whole line.
    const bool ok = c == '\n' || c == '\r' || c == ' ' || c == '$' || (c >= 42 && c <= 46) || (c >= '0' && c <= '9') ||
                    c == '@' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

// "A,,B" gives A, an empty field and B, while "12.3 M" gives two fields, because a blank ends a
// field just as a comma does.
std::vector<std::string> TAltimeterProcessor::SplitFields(const std::string &text) {
  std::vector<std::string> fields;
  size_t i = 0;
  const size_t n = text.size();
  while (true) {
    while (i < n && AltimeterBlank(text[i])) ++i;
    if (i >= n) break;
    std::string field;
    while (i < n && text[i] != ',' && !AltimeterBlank(text[i])) field += text[i++];
    fields.push_back(field);
    if (i < n && text[i] == ',') {
      ++i;
      // A comma at the very end still closes a last, empty field.
      if (i >= n) fields.emplace_back();
    }
  }
  return fields;
}

void TAltimeterProcessor::ProcessText(const std::string &text, uint8_t node) {
  (void)node;
  if (text.empty()) return;
  if (!AcceptedText(text)) return;
  if (RawText != text) RawText = text;
  // Listeners run before parsing, so Altitude still belongs to an earlier line at this point.
  TextList.NotifyAll();

  std::string upper = text;
  for (char &c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::string> fields = SplitFields(upper);
  if (fields.size() == 1) {
    // The length counts the line end as well: "12.34M" with CR and LF is 8 characters and passes.
    if (upper.size() < 11 && EndsWith(fields[0], "M")) {
      const size_t p = upper.find('M') + 1; // 1-based
      // For "12.34M" p is 6 and the first 5 characters, "12.34", are parsed. At least two
      // characters must stand before the M.
      if (p > 2) ParseValue(upper.substr(0, p - 1));
    }
  } else if (fields.size() >= 2) {
    // Only the end of the first field is compared, so a prefix such as "$SD" does not matter.
    if (!fields[0].empty() && EndsWith(fields[0], "DBT")) {
      for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i] == "M") {
          // The number stands before its unit: in "$SDDBT,40.3,F,12.3,M" the field taken is
          // "12.3". The first M ends the search.
          if (i > 0) ParseValue(fields[i - 1]);
          break;
        }
    }
  }
}

void TAltimeterProcessor::ParseValue(const std::string &field) {
  if (field.empty()) return;
  double v = 0;
  // When the conversion fails, the last good altitude stays in place.
  if (TryStrToFloat(field, v)) Altitude = v;
  // A field that does not convert still counts as an altitude seen.
  HasAltitude = true;
}

// With a reference of 1473 and a system speed of 1500, a value of 10 becomes 10 * 1500 / 1473 =
// 10.18. With no globals to ask, the system speed equals the reference and the factor is 1.
double TAltimeterProcessor::CorrectForVOS(double value) const {
  if (AltimeterVOSMode != 1) return value;
  double reference;
  if (AltimeterVOS == 0)
    reference = 1473;
  else if (AltimeterVOS == 1)
    reference = 1470;
  else
    return value;
  const TConGlobals *g = Globals ? Globals : CurrentGlobals.Get();
  const double system = g ? g->VOS() : reference;
  // The altimeter timed the echo at its own speed of sound: the true range
  // grows with the real (system) speed.
  return value * system / reference;
}

double TAltimeterProcessor::MetresToUnits(double value) const { return ::MetresToUnits(int(Units), value); }

double TAltimeterProcessor::UnitsToMetres(double value) const { return ::UnitsToMetres(int(Units), value); }

void TAltimeterProcessor::SetUnits(TRangeUnits units) {
  if (units == Units) return;
  Units = units;
  // Notified after Units is set, because listeners such as the offset popup read the new unit from
  // here.
  UnitsList.NotifyAll();
}

void TAltimeterProcessor::LoadSettings(TRegistryCtrl *reg, const std::string &section) {
  if (!reg) return;
  AltimeterOffset = reg->ReadInteger(section, "AltimeterOffset", 0);
  AltimeterVOS = reg->ReadInteger(section, "AltimeterVOS", 0);
  AltimeterVOSMode = reg->ReadInteger(section, "AltimeterVOSMode", 0);
}

void TAltimeterProcessor::SaveSettings(TRegistryCtrl *reg, const std::string &section) const {
  if (!reg) return;
  reg->WriteInteger(section, "AltimeterOffset", AltimeterOffset);
  reg->WriteInteger(section, "AltimeterVOS", AltimeterVOS);
  reg->WriteInteger(section, "AltimeterVOSMode", AltimeterVOSMode);
}
