/*
 * Checks a telemetry line against its checksum, upper-cases it and decodes it by its prefix into
 * the public value fields. Updated is reset for each non-empty line and gains a bit only for
 * values accepted from that line, so the owner has to read it before passing the next one. In the
 * "$QJ" sentences a rejected field normally leaves the earlier value standing, while the "H"
 * sentence starts its three angles again from 0.
 */
#include "logging/VehicleDataProcessor.h"

#include "core/globals/ConGlobals.h"
#include "core/base/Nmea.h"
#include "core/base/Text.h"
#include "logging/SensorForms.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {
// Plain split at commas (no quoting, no blanks as separators).
std::vector<std::string> SplitAtCommas(std::string_view s) {
  // Empty fields are kept, so "A,,B" gives three fields. The result has at least one element,
  // which is why callers may read f[0] without a check.
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = s.find(',', start);
    if (comma == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, comma - start));
    start = comma + 1;
  }
}

// Callers pass a default that marks a missing value, so a field that really holds that number is
// treated as missing too. Infinity and NaN also give the default.
double RealOr(std::string_view s, double def) {
  double v = 0;
  return TryStrToFloat(s, v) && std::isfinite(v) ? v : def;
}

int32_t IntOr(std::string_view s, int32_t def) {
  int64_t v = 0;
  // The range is tested in 64 bits, before the narrowing below could change the value.
  if (!TryStrToInt(s, v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return def;
  return int32_t(v);
}
} // namespace

TVehicleDataProcessor::TVehicleDataProcessor() { Clear(); }

void TVehicleDataProcessor::Clear() {
  Updated = 0;
  Heading = Pitch = Roll = Depth = 0;
  Levels.fill(0);
  Temperature1 = Temperature2 = 0;
  Camera = 0;
  Thrust.fill(0);
  ThrusterStatus.fill(0);
  AIM = TAIMRec();
}

std::string TVehicleDataProcessor::Checksum(const std::string &line) {
  return NmeaLineChecksum(line, line.starts_with('H') ? 0 : 1);
}

void TVehicleDataProcessor::ProcessSentence(const std::string &line) {
  if (line.empty()) return;
  Updated = 0;
  const size_t star = line.find('*');
  // Both checksum digits must follow the "*": with the star at index 10 the line needs at least 13
  // characters.
  if (star == std::string::npos || star + 3 > line.size()) return;
  // Compared on the line as received, since upper-casing first would change the characters being
  // summed.
  if (line.compare(star + 1, 2, Checksum(line)) != 0) return;
  const std::string upper = UpperCase(line);

  if (upper.starts_with("$QJHDM") || upper.starts_with("$QJDBT")) {
    const std::vector<std::string> f = SplitAtCommas(upper);
    const bool hdm = upper.starts_with("$QJHDM");
    // The first field must end with the sentence name, so "$QJHDMX" passes the prefix test but is
    // refused here.
    if (f.size() <= 1 || !f[0].ends_with(hdm ? "HDM" : "DBT")) return;
    const double v = RealOr(f[1], -1);
    if (v == -1) return;
    if (hdm) {
      Heading = v + HeadingOffset;
      Updated |= vuHeading;
    } else {
      Depth = v;
      Updated |= vuDepth;
    }
    return;
  }
  if (upper.starts_with('H')) {
    AttitudeSentence(upper);
    return;
  }

  // The remaining sentences: the last character dropped and the checksum
  // made the last field.
  std::string body = upper.substr(0, upper.size() - 1);
  // With "*" turned into a comma, the last value ends cleanly: "12*5A" becomes the fields "12" and
  // "5A".
  for (char &c : body)
    if (c == '*') c = ',';
  const std::vector<std::string> f = SplitAtCommas(body);
  const std::string &f0 = f[0];
  if (upper.starts_with("$QJLIM")) {
    if (f.size() <= 8 || !f0.ends_with("LIM")) return;
    for (size_t i = 1; i <= 8; ++i) {
      const int32_t v = IntOr(f[i], -1);
      // Each level stands alone: an unreadable one is skipped and the others are still stored.
      if (v == -1) continue;
      Levels[i - 1] = v;
      Updated |= vuLevels;
    }
  } else if (upper.starts_with("$QJVTM")) {
    if (f.size() <= 2 || !f0.ends_with("VTM")) return;
    // Only the first five characters of the second temperature are read, so "21.375" counts as
    // 21.37.
    const double t1 = RealOr(f[1], -1), t2 = RealOr(std::string_view(f[2]).substr(0, 5), -1);
    if (t1 != -1) {
      Temperature1 = t1;
      Updated |= vuTemperatures;
    }
    if (t2 != -1) {
      Temperature2 = t2;
      Updated |= vuTemperatures;
    }
  } else if (upper.starts_with("$QJCAM")) {
    if (f.size() <= 1 || !f0.ends_with("CAM")) return;
    const int32_t v = IntOr(f[1], -999);
    if (v == -999) return;
    Camera = v;
    Updated |= vuCamera;
  } else if (upper.starts_with("$QJTRM") || upper.starts_with("$QJTFM")) {
    const bool trm = upper.starts_with("$QJTRM");
    if (f.size() <= 6 || !f0.ends_with(trm ? "TRM" : "TFM")) return;
    for (size_t i = 1; i <= 6; ++i) {
      if (trm) {
        const int32_t v = IntOr(f[i], -10000);
        if (v == -10000) continue;
        // Thrust arrives in tenths: -125 is stored as -12.5.
        Thrust[i - 1] = v / 10.0;
      } else {
        // The default here is 0, which passes the test below, so an unreadable status is stored as
        // 0; only negative ones are skipped.
        const int32_t v = IntOr(f[i], 0);
        if (v < 0) continue;
        ThrusterStatus[i - 1] = v;
      }
      Updated |= vuThrusters;
    }
  } else if (upper.starts_with("$QJAIM")) {
    if (f.size() <= 6 || !f0.ends_with("AIM")) return;
    // Each default lies outside the range tested below, so an unreadable field keeps its earlier
    // value. The first needs 10 because -1 is valid there.
    const int32_t a = IntOr(f[1], 10), b = IntOr(f[2], -1), e = IntOr(f[3], -1), ff = IntOr(f[4], -1),
                  c = IntOr(f[5], -1), d = IntOr(std::string_view(f[6]).substr(0, 1), -1);
    auto accept = [&] { Updated |= vuAIM; };
    if (a >= -9 && a <= 9) AIM.A = a, accept();
    if (b >= 0 && b <= 9) AIM.B = b, accept();
    if (e >= 0 && e <= 1) AIM.E = e == 1, accept();
    if (ff >= 0 && ff <= 1) AIM.F = ff == 1, accept();
    // A digit 0 stands for 10 in C and D, so accepted values run from 1 to 10.
    if (c >= 0 && c <= 9) AIM.C = c == 0 ? 10 : c, accept();
    if (d >= 0 && d <= 9) AIM.D = d == 0 ? 10 : d, accept();
    // The whole record is passed on, including members kept from earlier sentences.
    if (Primary)
      CurrentGlobals->SetPrimaryAIMData(AIM);
    else
      CurrentGlobals->SetSecondaryAIMData(AIM);
  }
}

void TVehicleDataProcessor::AttitudeSentence(const std::string &upper) {
  // An angle absent from this sentence therefore reads 0, with its Updated bit left clear.
  Heading = Pitch = Roll = 0;
  // Named fields up to the first "*" (the line has one: it passed its
  // checksum).
  TLetterFields letters;
  letters.Parse(upper);
  auto take = [&](char name, double &out, uint16_t bit) {
    double v = 0;
    if (letters.Number(name, v) && std::isfinite(v)) {
      out = v;
      Updated |= bit;
    }
  };
  take('H', Heading, vuHeading);
  take('P', Pitch, vuPitch);
  take('R', Roll, vuRoll);
  // Without a decimal point anywhere in the line the angles are in tenths: a heading of 1234 means
  // 123.4 before the offset.
  if (upper.find('.') == std::string::npos) {
    Heading = Heading / 10 + HeadingOffset;
    Pitch /= 10;
    Roll /= 10;
  }
}
