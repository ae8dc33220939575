#include "instruments/bathy/BathyProfile.h"

#include "core/base/Arith.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace {

// Column titles, in record order; each carries its trailing blanks.
constexpr const char *kBP3Titles[TBathyProfiles::kRecords] = {
    "Loc_Dens      ", "Mean_Dens     ", "Pressure(psi) ", "Temp(C)       ",
    "Salinity(ppt) ", "Loc_VOS(m/s)  ", "Mean_VOS(m/s) ", "Depth(m @ 1000mBar StdG) "};
constexpr int kBP3Decimals[TBathyProfiles::kRecords] = {6, 6, 6, 6, 6, 3, 3, 3};
constexpr int kBP3Width = 14;

// A left-justified field of at least kBP3Width characters, the number in
// fixed point with "." whatever the locale.
void AppendBP3Number(std::string &out, double v, int decimals) {
  // Room for the largest double in fixed point (309 digits and the decimals).
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  const size_t n = r.ec == std::errc() ? size_t(r.ptr - buf) : 0;
  out.append(buf, n);
  // A number as wide as its column still ends with a blank, else it would
  // run into the next one and the line would not read back.
  out.append(n < size_t(kBP3Width) ? size_t(kBP3Width) - n : 1, ' ');
}

void AppendBP3Int(std::string &out, int64_t v, int width) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const size_t n = size_t(r.ptr - buf);
  out.append(buf, n);
  if (n < size_t(width)) out.append(size_t(width) - n, ' ');
}

// Fields of a line: runs of blanks separate them; a double-quoted field
// keeps its blanks.
std::vector<std::string_view> BP3Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      const size_t end = close == std::string_view::npos ? line.size() : close;
      fields.push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// A number may carry one sign, "+" or "-": the "+" is dropped for the
// reader, which takes only "-", and a second sign after it ("+-1") leaves
// the text no number.
bool BP3Unsigned(std::string_view &s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) return false;
  }
  return true;
}

// Every finite number is a value, kept as read; words the reader knows for
// infinities and undefined numbers ("inf", "nan") are not.
bool BP3Double(std::string_view s, double &out) {
  if (!BP3Unsigned(s)) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

bool BP3Int(std::string_view s, int64_t &out) {
  if (!BP3Unsigned(s)) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A value worked out from the points (a step between two of them, a running
// mean, a depth) that leaves the doubles is no value: the store holds only
// numbers a file can carry.
double BP3Finite(double v) { return std::isfinite(v) ? v : 0.0; }

} // namespace

void TBathyProfiles::Clear() {
  for (TRecordValues &r : records_) r.fill(0);
  length_ = 0;
}

int TBathyProfiles::AddPoint(int n, const TLivePoint *live) {
  n = std::clamp(n, 0, kMaxIndex);
  const int l = std::clamp(length_, 0, kMaxIndex);
  if (n <= l) return -1;
  auto &r = records_;
  if (live) {
    r[LocDens][size_t(n)] = live->LocalDensity;
    r[LocVOS][size_t(n)] = live->SoundSpeed;
    r[Pressure][size_t(n)] = live->GaugePsi;
    r[Temp][size_t(n)] = live->Temperature;
    r[Salinity][size_t(n)] = live->Salinity;
  }
  if (l == 0) {
    for (int rec : {LocDens, LocVOS, Temp, Salinity}) r[size_t(rec)][0] = r[size_t(rec)][size_t(n)];
    r[MeanDens][0] = r[LocDens][size_t(n)];
    r[MeanVOS][0] = r[LocVOS][size_t(n)];
    r[Pressure][0] = 0;
    r[Depth][0] = 0;
  }
  for (int i = l + 1; i <= n; ++i) {
    const size_t k = size_t(i);
    if (i < n) {
      const double f = double(i - l) / double(n - l);
      for (int rec : {LocDens, LocVOS, Temp, Salinity}) {
        auto &v = r[size_t(rec)];
        v[k] = BP3Finite(v[size_t(l)] + (v[size_t(n)] - v[size_t(l)]) * f);
      }
    }
    r[MeanDens][k] = BP3Finite(r[MeanDens][k - 1] + (r[LocDens][k] - r[MeanDens][k - 1]) / i);
    r[MeanVOS][k] = BP3Finite(r[MeanVOS][k - 1] + (r[LocVOS][k] - r[MeanVOS][k - 1]) / i);
    if (r[Pressure][k] != 0) {
      const double b = live ? live->AbsolutePsi : double(i);
      // A file whose densities are 0 gives no depth rather than an infinite one.
      const double mean = r[MeanDens][k];
      r[Depth][k] = mean != 0 ? BP3Finite(((b - kPsiPerBar) / kPsiPerBar) / mean * kMetresPerBar) : 0;
    }
  }
  length_ = n;
  return n;
}

double TBathyProfiles::NearestAbove(int record, int index, int back) const {
  index = std::clamp(index, 0, kMaxIndex);
  for (int i = index; i >= 0 && i >= index - back; --i)
    if (const double v = At(record, i); v != 0) return v;
  return 0;
}

int TBathyProfiles::IndexOf(double absolutePsi) const {
  if (!(absolutePsi > 0)) return 0;
  const int64_t limit = std::clamp(length_, 0, kMaxIndex);
  return int(std::min(Round(absolutePsi), limit));
}

std::string TBathyProfiles::ToBP3() const {
  const int last = std::clamp(length_, 0, kMaxIndex);
  std::string out;
  out.reserve(size_t(last + 2) * 130);
  out += " BP3 ";
  AppendBP3Int(out, length_, 10);
  for (const char *title : kBP3Titles) out += title;
  out += "\r\n";
  for (int i = 0; i <= last; ++i) {
    out += ' ';
    AppendBP3Int(out, i, kBP3Width);
    for (int rec = 0; rec < kRecords; ++rec) AppendBP3Number(out, At(rec, i), kBP3Decimals[rec]);
    out += "\r\n";
  }
  return out;
}

bool TBathyProfiles::FromBP3(std::string_view text, std::string &why) {
  Clear();
  size_t pos = 0;
  int lineNo = 0, last = 0;
  auto nextLine = [&](std::string_view &line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    ++lineNo;
    return true;
  };
  std::string_view line;
  if (!nextLine(line)) {
    why = "the file is empty";
    return false;
  }
  while (nextLine(line)) {
    const std::vector<std::string_view> f = BP3Fields(line);
    const std::string where = "line " + std::to_string(lineNo);
    if (f.size() < 9) {
      why = where + " has " + std::to_string(f.size()) + " fields, 9 are needed";
      Clear();
      return false;
    }
    int64_t index = 0;
    if (!BP3Int(f[0], index)) {
      why = where + ": \"" + std::string(f[0].substr(0, 24)) + "\" is not an index";
      Clear();
      return false;
    }
    std::array<double, kRecords> v{};
    for (int rec = 0; rec < kRecords; ++rec)
      if (!BP3Double(f[size_t(rec) + 1], v[size_t(rec)])) {
        why = where + ": \"" + std::string(f[size_t(rec) + 1].substr(0, 24)) + "\" is not a number";
        Clear();
        return false;
      }
    if (index < 0 || index > kMaxIndex) continue;
    const int i = int(index);
    for (int rec = 0; rec < kRecords; ++rec) At(rec, i) = v[size_t(rec)];
    if (At(Pressure, i) != 0) AddPoint(i, nullptr);
    last = i;
  }
  length_ = last;
  return true;
}
