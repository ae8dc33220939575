/*
 * Converts serial numbers between their 32-bit value and the text an operator sees or types,
 * answering unusable text with std::nullopt.
 */
#include "heads/controls/SerialText.h"

#include "core/base/Text.h"

#include <cmath>

QString SerialToText(uint32_t serial) {
  if (serial < 999999) return QString::number(serial);
  return QString("%1-%2").arg(serial / 100).arg(serial % 100, 2, 10, QChar('0'));
}

std::optional<uint32_t> TextToSerial(const QString &text) {
  const std::string t = Trim(text.toStdString());
  if (t.empty()) return std::nullopt;
  double v = 0;
  if (t.find('-') != std::string::npos) {
    std::string dotted = t;
    for (char &c : dotted)
      if (c == '-') c = '.';
    if (!TryStrToFloat(dotted, v)) return std::nullopt;
    // "12345-67" arrives here as 12345.67; rounding absorbs the binary fraction error that a bare
    // cast could turn into one less.
    v = std::round(v * 100);
  } else {
    for (char c : t)
      if (c < '0' || c > '9') return std::nullopt;
    if (!TryStrToFloat(t, v)) return std::nullopt;
  }
  // Checked while still a double, because casting an out-of-range value is undefined.
  if (!(v >= 0 && v <= 4294967295.0)) return std::nullopt;
  return uint32_t(v);
}
