#pragma once
// Text rules shared by protocols, files and settings: 8-bit (Windows-1252)
// strings, ASCII case-insensitive names, comma text, and numbers written and
// read with "." whatever the user's locale.

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ASCII case-insensitive comparison (names, keys, sentence names).
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool EndsWithText(std::string_view s, std::string_view suffix);
bool StartsWithText(std::string_view s, std::string_view prefix);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Strips characters up to and including blank at both ends.
std::string Trim(std::string_view s);

// Comma text: a comma or a run of blanks separates fields, a double-quoted
// field keeps its commas and blanks ("" inside quotes is one quote), two
// commas in a row give an empty field, a trailing comma an empty last field.
std::vector<std::string> SplitCommaText(std::string_view text);
// The same fields one at a time, without a string apiece: each handed to
// f(field, quoted) as a view into the text, or, for a quoted field, into
// scratch holding it with its quotes taken out (valid during the call);
// f answers false to stop. A NUL ends the text.
template <class F> void ForEachCommaField(std::string_view text, std::string &scratch, F &&f);

// The inverse: fields joined by commas, quoted when they hold a blank, a
// comma or a quote, or are empty.
std::string JoinCommaText(const std::vector<std::string> &fields);

// Windows-1252 bytes to and from UTF-8. Characters that Windows-1252 cannot
// hold (and bytes that are not valid UTF-8) become "?".
std::string Cp1252ToUtf8(std::string_view s);
std::string Utf8ToCp1252(std::string_view s);
QString FromCp1252(std::string_view s);
std::string ToCp1252(const QString &s);

// Fixed-point text with the given decimals; halves round away from zero on
// the value's exact decimal expansion, as stored texts were written.
std::string FormatFixed(double v, int decimals);
// General format with 15 significant digits ("1.5", "0.0001", "1E-5", "1E20").
std::string FloatToStr(double v);
// Number patterns: "0" digit, "#" optional digit, "." decimal point, ","
// thousands, "E+0"/"E-0" exponent, quoted literals, ";" sections
// (positive;negative;zero).
std::string FormatFloat(std::string_view pattern, double v);
// Parse with "." as decimal separator; blanks around the number allowed.
bool TryStrToFloat(std::string_view s, double &out);
double StrToFloatDef(std::string_view s, double def);
bool TryStrToInt(std::string_view s, int64_t &out); // decimal or "$"/"0x" hex
int64_t StrToIntDef(std::string_view s, int64_t def);
std::string IntToHex(uint64_t v, int digits); // upper case, at least digits
// Pairs of hexadecimal digits (either case) to bytes; false (out untouched)
// for an odd count or any other character.
bool HexToBytes(std::string_view hex, std::vector<uint8_t> &out);

// Text from outside made safe for a one-line record (the event log): every
// control character (below 32, and 127) becomes "\x" and two upper-case
// hexadecimal digits, so that no line feed or carriage return in it can end
// the line or begin one that looks like the program's own.
std::string EscapeControlChars(std::string_view s);

// --- Inline ---

template <class F> void ForEachCommaField(std::string_view text, std::string &scratch, F &&f) {
  // Blank: a space or a control character (a NUL ends the text first).
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  size_t p = 0;
  const size_t n = text.size();
  while (p < n && blank(text[p])) ++p;
  while (p < n) {
    bool go = true;
    if (text[p] == '"') {
      scratch.clear();
      for (++p; p < n; ++p) {
        if (text[p] != '"') {
          scratch += text[p];
        } else if (p + 1 < n && text[p + 1] == '"') {
          scratch += '"';
          ++p;
        } else {
          ++p;
          break;
        }
      }
      go = f(std::string_view(scratch), true);
    } else {
      const size_t start = p;
      while (p < n && !blank(text[p]) && text[p] != ',') ++p;
      go = f(text.substr(start, p - start), false);
    }
    if (!go) return;
    while (p < n && blank(text[p])) ++p;
    if (p < n && text[p] == ',') {
      if (p + 1 == n && !f(std::string_view(), false)) return;
      do {
        ++p;
      } while (p < n && blank(text[p]));
    }
  }
}
