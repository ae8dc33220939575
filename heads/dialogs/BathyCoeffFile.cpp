/*
 * Turns a set of calibration values into comma-separated text and back. The writer puts out the
 * header and one data line. The reader goes through the lines after the header, keeps the last
 * good set and stops at the first short or bad line. Both depend on the same field order, with the
 * serial numbers at index 0 and 15.
 */
#include "heads/dialogs/BathyCoeffFile.h"

#include "core/base/GccWarnings.h"
#include "core/base/Text.h"

#include <vector>

namespace {

bool Whole32(const std::string &s, uint32_t &out) {
  const std::string t = Trim(s);
  if (t.empty()) return false;
  for (char ch : t)
    if (ch < '0' || ch > '9') return false;
  double v = 0;
  // The limit is tested before the cast, since converting a double beyond the range of uint32_t is
  // undefined: 4294967295 passes, 4294967296 is refused.
  if (!TryStrToFloat(t, v) || v > 4294967295.0) return false;
  out = uint32_t(v);
  return true;
}

} // namespace

// Its sums of strings trip a false GCC 12 warning (core/base/GccWarnings.h).
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN
std::string WriteBathyCoeffs(const TBathyCoeffs &c) {
  std::string out = std::string(TBathyCoeffs::kHeader) + "\r\n";
  out += std::to_string(c.DqSerial);
  for (double v : c.Dq) out += "," + FloatToStr(v);
  out += "," + std::to_string(c.CtSerial);
  for (double v : c.Ct) out += "," + FloatToStr(v);
  return out + "\r\n";
}
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END

TBathyCoeffsRead ReadBathyCoeffs(std::string_view text) {
  TBathyCoeffsRead result;
  size_t pos = 0;
  int lineNo = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a line feed still counts; pos then lies past the end and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (++lineNo == 1) continue; // the header
    const std::vector<std::string> f = SplitCommaText(line);
    if (int(f.size()) < TBathyCoeffs::kFields) break;
    // The whole line is checked before any of it is taken.
    TBathyCoeffs c;
    int bad = -1;
    if (!Whole32(f[0], c.DqSerial)) bad = 0;
    for (int i = 0; bad < 0 && i < TBathyCoeffs::kDqCoeffs; ++i)
      if (!TryStrToFloat(Trim(f[size_t(1 + i)]), c.Dq[size_t(i)])) bad = 1 + i;
    if (bad < 0 && !Whole32(f[15], c.CtSerial)) bad = 15;
    for (int i = 0; bad < 0 && i < TBathyCoeffs::kCtCoeffs; ++i)
      if (!TryStrToFloat(Trim(f[size_t(16 + i)]), c.Ct[size_t(i)])) bad = 16 + i;
    if (bad >= 0) {
      result.Error = "line " + std::to_string(lineNo) + ", field " + std::to_string(bad + 1) + ": '" +
                     f[size_t(bad)] + "' is not a valid " + (bad == 0 || bad == 15 ? "serial number" : "number");
      break;
    }
    result.Found = true;
    result.Coeffs = c;
  }
  return result;
}
