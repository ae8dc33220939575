/*
 * Compares, splits, converts and formats the program's text. Case folding touches ASCII letters
 * only and does not depend on the locale. Conversions to and from code page 1252 share one table
 * for bytes 0x80 to 0x9F, and what the page cannot hold becomes a question mark. FormatFixed and
 * FormatFloat take their digits from RoundedDigits, so both round alike, while FloatToStr gives up
 * to 15 significant digits. The parsing routines write their result only on success, which the
 * variants with a default value rely on.
 */
#include "core/base/Text.h"
#include "core/base/PrecisionText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Bytes from 0x80 up pass unchanged, so accented letters match only in the same case.
inline unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
inline unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Unicode code points of bytes 0x80..0x9F; the five undefined bytes map to
// the C1 control of the same value, as the platform's converter does.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string &out, uint32_t cp) {
  if (cp < 0x80)
    out += char(cp);
  else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // The euro sign, 0x20AC, takes this branch and becomes E2 82 AC.
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

char CodePointToCp1252(uint32_t cp) {
  // Outside 0x80 to 0x9F the byte equals the code point. Inside it the table decides, so of the
  // code points 0x80 to 0x9F only the five undefined ones map back to themselves.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return char(cp);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == cp) return char(0x80 + i);
  return '?';
}

// Decimal digits of |v| rounded half away from zero at `decimals` places,
// taken from the exact binary value (not its shortest text).
std::string RoundedDigits(double v, int decimals) {
  decimals = std::clamp(decimals, 0, 18);
  // Large enough for the longest double: 309 digits before the point, the point, and at most 43
  // after it.
  char buf[400];
  // The 25 extra digits keep to_chars from rounding at the place that is tested below. 1.005 is
  // stored slightly low and prints as 1.00499..., so two decimals give 1.00, while the exact 0.125
  // gives 0.13.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, decimals + 25);
  std::string s(buf, res.ptr);
  const size_t dot = s.find('.');
  std::string intPart = s.substr(0, dot);
  std::string frac = dot == std::string::npos ? std::string() : s.substr(dot + 1);
  const bool up = frac.size() > size_t(decimals) && frac[decimals] >= '5';
  frac.resize(decimals);
  std::string digits = intPart + frac;
  if (up) {
    // Carries through trailing nines with the point left out: 9.99 at one decimal is 99, turns to
    // 00, gains a leading 1 and ends as 10.0.
    int i = int(digits.size()) - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[i];
  }
  // Re-insert the point.
  if (decimals > 0) digits.insert(digits.size() - decimals, ".");
  return digits;
}

// Takes a leading '+' or '-' off a number's text; true for '-'.
bool TakeNumberSign(std::string_view &v) {
  // Takes one sign only; a second one stays in the text and makes both number readers fail.
  if (v.empty() || (v[0] != '+' && v[0] != '-')) return false;
  const bool neg = v[0] == '-';
  v.remove_prefix(1);
  return neg;
}

// Tells whether a value was rounded away to nothing, so that the callers can leave out its minus
// sign.
bool AllZero(const std::string &digits) {
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0' || c == '.'; });
}

} // namespace

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Bytes are compared as unsigned, so those from 0x80 up sort after ASCII. When one text is the
    // start of the other, the shorter sorts first.
    const int d = int(Lower(a[i])) - int(Lower(b[i]));
    if (d != 0) return d;
  }
  return int(a.size()) - int(b.size());
}

bool EndsWithText(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

bool StartsWithText(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (auto &c : r) c = char(Upper(c));
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (auto &c : r) c = char(Lower(c));
  return r;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> out;
  std::string scratch;
  ForEachCommaField(text, scratch, [&out](std::string_view field, bool) {
    // Each field is copied into its own string, so the result does not depend on text or scratch
    // after the return.
    out.emplace_back(field);
    return true;
  });
  return out;
}

std::string JoinCommaText(const std::vector<std::string> &fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    const std::string &f = fields[i];
    // An empty field is written as two quotes, which keeps a list of one empty field apart from an
    // empty list. Blanks and control characters also force quotes, and a quote inside a field is
    // doubled.
    const bool quote = f.empty() || std::any_of(f.begin(), f.end(), [](char c) {
                         return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"';
                       });
    if (!quote) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view s) {
  std::string out;
  // A lower bound only, since one byte can grow to three.
  out.reserve(s.size());
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80)
      out += ch;
    else if (c < 0xA0)
      AppendUtf8(out, kCp1252High[c - 0x80]);
    else
      AppendUtf8(out, c);
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int len = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      out += '?';
      ++i;
      continue;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end of the text
    // is not read past it.
    bool ok = i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out += '?';
      // Steps over one byte only, so reading resumes at the very next one. E2 82 at the end of the
      // text therefore gives two question marks, while a complete character the code page lacks
      // gives one.
      ++i;
      continue;
    }
    out += CodePointToCp1252(cp);
    i += len;
  }
  return out;
}

QString FromCp1252(std::string_view s) {
  QString out;
  out.reserve(int(s.size()));
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Every code point involved fits one UTF-16 unit, so the result has as many characters as the
    // input has bytes.
    out += QChar(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : char16_t(c));
  }
  return out;
}

std::string ToCp1252(const QString &s) {
  std::string out;
  out.reserve(size_t(s.size()));
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar ch = s.at(i);
    if (ch.isHighSurrogate() && i + 1 < s.size()) {
      // Skips the second half of the pair, so a character beyond 16 bits gives one question mark,
      // not two.
      ++i;
      out += '?';
      continue;
    }
    out += CodePointToCp1252(ch.unicode());
  }
  return out;
}

std::string FloatToStrFixed(double v, int precision, int digits) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  digits = std::max(digits, 0);
  int whole = 0;
  // Counts the digits before the point: 3 for 123.4, and zero or less below 1, as -1 for 0.05.
  if (v != 0) whole = int(std::floor(std::log10(std::fabs(v)))) + 1;
  if (whole > precision) return FloatToStr(v);
  // Decimals beyond the precision are filled with zeros instead of digits. 1234.5678 with
  // precision 6 and 4 digits has 4 whole digits, keeps 2 decimals and reads 1234.5700.
  const int keep = std::clamp(precision - whole, 0, digits);
  std::string text = FormatFixed(v, keep);
  // With no decimals kept the text has no point yet, so it is added before the zeros.
  if (keep < digits) text += std::string(keep == 0 && digits > 0 ? "." : "") + std::string(size_t(digits - keep), '0');
  return text;
}

std::string FormatFixed(double v, int decimals) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  std::string digits = RoundedDigits(v, decimals);
  // The sign is decided after rounding: -0.004 at two decimals reads 0.00.
  if (std::signbit(v) && !AllZero(digits)) digits.insert(digits.begin(), '-');
  return digits;
}

std::string FloatToStr(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  char buf[64];
  // Fifteen significant digits hide binary noise, so 0.1 + 0.2 reads 0.3.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  std::string s(buf, res.ptr);
  const size_t e = s.find('e');
  if (e == std::string::npos) return s;
  // "1e-05" -> "1E-5", "1e+20" -> "1E20"
  std::string mant = s.substr(0, e);
  std::string exp = s.substr(e + 1);
  std::string sign;
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    if (exp[0] == '-') sign = "-";
    exp.erase(0, 1);
  }
  // The limit keeps at least one digit of the exponent.
  exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
  return mant + "E" + sign + exp;
}

// The pattern holds up to three sections used here: positive, negative and zero. The chosen
// section is scanned once to count placeholders, the number is built as text from those counts,
// and a second scan puts it among the section's literal text.
std::string FormatFloat(std::string_view pattern, double v) {
  // Split into sections outside quotes.
  std::vector<std::string_view> sections;
  {
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
      const char c = pattern[i];
      // A semicolon inside quotes is literal and does not end a section.
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'')
        quote = c;
      else if (c == ';') {
        sections.push_back(pattern.substr(start, i - start));
        start = i + 1;
      }
    }
    sections.push_back(pattern.substr(start));
  }
  if (std::isnan(v) || std::isinf(v)) return FloatToStr(v);
  std::string_view sec = sections[0];
  bool minus = false;
  if (v < 0) {
    // A negative section supplies its own sign, so 0;(0) shows -5 as (5). Without one the first
    // section is used with a minus in front.
    if (sections.size() > 1 && !sections[1].empty())
      sec = sections[1];
    else
      minus = true;
  }
  // Analyse the chosen section.
  int intDigits = 0, intZeros = 0, fracZeros = 0, fracHashes = 0;
  bool seenPoint = false, thousands = false, sci = false;
  int expDigits = 0;
  bool expPlus = false;
  size_t firstPlaceholder = std::string_view::npos, lastPlaceholder = 0;
  {
    char quote = 0;
    for (size_t i = 0; i < sec.size(); ++i) {
      const char c = sec[i];
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
        continue;
      }
      if (sci) continue;
      if (c == '0' || c == '#') {
        if (firstPlaceholder == std::string_view::npos) firstPlaceholder = i;
        lastPlaceholder = i;
        if (seenPoint) {
          // A zero makes every hash before it after the point compulsory too, so .#0 always shows
          // two decimals.
          if (c == '0')
            fracZeros = fracZeros + fracHashes + 1, fracHashes = 0;
          else
            ++fracHashes;
        } else {
          ++intDigits;
          // Once a zero is seen, each later placeholder before the point is compulsory, so 0##
          // pads to three digits while #,##0 needs only one.
          if (c == '0' || intZeros > 0) ++intZeros;
        }
      } else if (c == '.' && !seenPoint) {
        seenPoint = true;
        if (firstPlaceholder == std::string_view::npos) firstPlaceholder = i;
        lastPlaceholder = i;
      } else if (c == ',' && !seenPoint) {
        thousands = true;
      } else if ((c == 'E' || c == 'e') && i + 1 < sec.size() && (sec[i + 1] == '+' || sec[i + 1] == '-')) {
        sci = true;
        expPlus = sec[i + 1] == '+';
        size_t k = i + 2;
        while (k < sec.size() && sec[k] == '0') ++expDigits, ++k;
      }
    }
  }
  const int maxFrac = fracZeros + fracHashes;
  double x = std::fabs(v);
  int exponent = 0;
  if (sci && x != 0) {
    const int lead = std::max(intDigits, 1);
    // Chosen so that as many digits stand before the point as the pattern has places there: 12345
    // under 0.00E+00 gets exponent 4 and reads 1.23E+04.
    exponent = int(std::floor(std::log10(x))) - (lead - 1);
    x = x / std::pow(10.0, exponent);
    std::string test = RoundedDigits(x, maxFrac);
    // Rounding can add a digit: 9.996 at two decimals becomes 10.00, so the exponent goes up by
    // one and the value is shown as 1.00.
    if (test.substr(0, test.find('.')).size() > size_t(lead)) {
      ++exponent;
      x /= 10;
    }
  }
  std::string digits = RoundedDigits(x, maxFrac);
  // Zero is judged after rounding, so 0.004 at two decimals uses the third section. The nested
  // call passes that section alone, so it cannot come back here.
  if (sections.size() > 2 && AllZero(digits) && !sections[2].empty() && sec != sections[2] && v >= 0 &&
      sec == sections[0]) {
    return FormatFloat(sections[2], 0.0);
  }
  std::string ip = digits.substr(0, digits.find('.'));
  std::string fp = digits.find('.') == std::string::npos ? std::string() : digits.substr(digits.find('.') + 1);
  while (int(fp.size()) > fracZeros && !fp.empty() && fp.back() == '0') fp.pop_back();
  // All leading zeros go first, then the compulsory ones are put back, so 0.5 under #.0 reads .5
  // with no digit before the point.
  ip.erase(0, std::min(ip.find_first_not_of('0'), ip.size()));
  while (int(ip.size()) < intZeros) ip.insert(ip.begin(), '0');
  // Commas go in from the right, so the places still to come do not move: 1234567 first becomes
  // 1234,567 and then 1,234,567.
  if (thousands)
    for (int k = int(ip.size()) - 3; k > 0; k -= 3) ip.insert(size_t(k), ",");
  std::string number = ip;
  if (!fp.empty()) number += "." + fp;
  if (sci) {
    std::string e = std::to_string(std::abs(exponent));
    while (int(e.size()) < expDigits) e.insert(e.begin(), '0');
    number += "E";
    if (exponent < 0)
      number += "-";
    else if (expPlus)
      number += "+";
    number += e;
  }
  if (minus && !AllZero(digits)) number.insert(number.begin(), '-');
  if (firstPlaceholder == std::string_view::npos) {
    // No placeholders: the section is literal text.
    std::string lit;
    char quote = 0;
    for (char c : sec) {
      if (quote) {
        if (c == quote)
          quote = 0;
        else
          lit += c;
      } else if (c == '"' || c == '\'')
        quote = c;
      else
        lit += c;
    }
    return (minus ? "-" : "") + lit;
  }
  // Literal text before and after the placeholders.
  std::string out;
  char quote = 0;
  bool placed = false;
  for (size_t i = 0; i < sec.size(); ++i) {
    const char c = sec[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        out += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    // The whole span of placeholders is replaced once by the finished number, and unquoted
    // characters within the span are dropped.
    if (i >= firstPlaceholder && i <= lastPlaceholder) {
      if (!placed) {
        out += number;
        placed = true;
      }
      continue;
    }
    if (sci && (c == 'E' || c == 'e') && i + 1 < sec.size() && (sec[i + 1] == '+' || sec[i + 1] == '-')) {
      // The exponent is already part of the number, so its sign and zeros in the pattern are
      // skipped.
      i += 1;
      while (i + 1 < sec.size() && sec[i + 1] == '0') ++i;
      continue;
    }
    if (i > lastPlaceholder && (c == '0' || c == '#' || c == ',' || c == '.')) continue;
    out += c;
  }
  return out;
}

namespace {

// Digits with at most one point, of at most 15 significant digits and at
// most 22 after the point: m / 10^k with both exact doubles, so that one
// division gives the correctly rounded value, the one from_chars gives.
// False (out untouched) for anything else, which from_chars reads.
bool PlainDecimal(std::string_view v, double &out) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  uint64_t m = 0;
  int significant = 0, after = 0;
  bool point = false, digit = false;
  for (const char c : v) {
    if (c >= '0' && c <= '9') {
      digit = true;
      // Leading zeros do not count as significant: 0.00123 has three digits, five places after the
      // point, and is read as 123 / 100000.
      if ((significant > 0 || c != '0') && ++significant > 15) return false;
      m = m * 10 + uint64_t(c - '0');
      if (point && ++after > 22) return false;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // A lone point or an empty text holds no digit and is refused.
  if (!digit) return false;
  out = double(m) / kPowers[after];
  return true;
}

} // namespace

bool TryStrToFloat(std::string_view s, double &out) {
  // Trimmed in place, and the usual plain decimals read without the
  // general reader: terrain files read millions of numbers here.
  std::string_view v = s;
  while (!v.empty() && static_cast<unsigned char>(v.front()) <= ' ') v.remove_prefix(1);
  while (!v.empty() && static_cast<unsigned char>(v.back()) <= ' ') v.remove_suffix(1);
  const bool neg = TakeNumberSign(v);
  // from_chars would also accept inf, nan and a further minus sign; demanding a digit or a point
  // first keeps them out.
  if (v.empty() || !(std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '.')) return false;
  double r = 0;
  if (!PlainDecimal(v, r)) {
    const auto res = std::from_chars(v.data(), v.data() + v.size(), r, std::chars_format::general);
    // The reader must reach the end of the text, so 12abc fails instead of giving 12.
    if (res.ec != std::errc() || res.ptr != v.data() + v.size()) return false;
  }
  out = neg ? -r : r;
  return true;
}

double StrToFloatDef(std::string_view s, double def) {
  double r;
  return TryStrToFloat(s, r) ? r : def;
}

bool TryStrToInt(std::string_view s, int64_t &out) {
  std::string t = Trim(s);
  std::string_view v = t;
  const bool neg = TakeNumberSign(v);
  int base = 10;
  if (!v.empty() && v[0] == '$') {
    base = 16;
    v.remove_prefix(1);
  } else if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  if (v.empty()) return false;
  uint64_t r = 0;
  const auto res = std::from_chars(v.data(), v.data() + v.size(), r, base);
  if (res.ec != std::errc() || res.ptr != v.data() + v.size()) return false;
  // Decimal text must fit the signed range, with one more allowed for the lowest negative value.
  // Hexadecimal may use all 64 bits, so $FFFFFFFFFFFFFFFF gives -1.
  if (base == 10 && r > uint64_t(INT64_MAX) + (neg ? 1 : 0)) return false;
  // Negating in unsigned arithmetic avoids signed overflow for the lowest value.
  out = neg ? int64_t(0 - r) : int64_t(r);
  return true;
}

int64_t StrToIntDef(std::string_view s, int64_t def) {
  int64_t r;
  return TryStrToInt(s, r) ? r : def;
}

std::string IntToHex(uint64_t v, int digits) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, 16);
  // The digits argument is a minimum width: 0x1234 with 2 digits still gives 1234.
  std::string s = UpperCase(std::string_view(buf, size_t(res.ptr - buf)));
  while (int(s.size()) < digits) s.insert(s.begin(), '0');
  return s;
}

bool HexToBytes(std::string_view hex, std::vector<uint8_t> &out) {
  if (hex.size() % 2 != 0) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> r(hex.size() / 2);
  for (size_t i = 0; i < r.size(); ++i) {
    const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    r[i] = uint8_t(hi << 4 | lo);
  }
  // Replaces the caller's bytes only once every pair has been read, so bad input leaves them as
  // they were. Empty text succeeds with no bytes.
  out = std::move(r);
  return true;
}

std::string EscapeControlChars(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    // Without the unsigned type, bytes from 0x80 up could be negative, fall below 32 and be
    // escaped too. A tab becomes \x09.
    const auto b = uint8_t(c);
    if (b < 32 || b == 127)
      out += "\\x" + IntToHex(b, 2);
    else
      out += c;
  }
  return out;
}
