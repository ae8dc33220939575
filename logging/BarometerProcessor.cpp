#include "logging/BarometerProcessor.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"

#include <cctype>
#include <string>

namespace {

// Removes count characters from position pos (0-based); nothing when pos
// lies outside the text.
void Delete(std::string &s, size_t pos, size_t count) {
  if (pos < s.size()) s.erase(pos, count);
}

} // namespace

void TBarometerProcessor::ProcessString(std::string_view line) {
  Valid = false;
  Pressure = 0;
  std::string s = UpperCase(line);
  std::string text;
  if (s.size() > 4 && s.compare(0, 3, "*00") == 0) {
    // "*00aa" address, then the pressure; anything after its last digit
    // (units, line end) goes.
    const size_t last = s.find_last_of("0123456789.");
    s.erase(last + 1);
    Delete(s, 0, 5);
    text = s;
  } else if (s.size() > 7 && s.compare(8, 3, "HPA") == 0) {
    Delete(s, 7, 5);
    text = Trim(s);
  } else {
    const std::string t = Trim(s);
    const size_t p = t.find("MBAR");
    if (t.size() > 7 && p != std::string::npos) {
      text = t;
      if (p > 0) Delete(text, p - 1, 6);
    } else {
      return;
    }
  }
  double v;
  if (!TryStrToFloat(text, v)) return;
  Pressure = EnsureRange(v, 900.0, 1100.0);
  Valid = true;
}
