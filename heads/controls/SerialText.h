#pragma once
// How the devices' serial numbers are written: a value of 999999 or more is
// shown as value / 100 with two decimals and "-" for the decimal point
// (1234567 as "12345-67"), a smaller one in plain decimal. A text with "-"
// is read back as that number times 100, any other as a decimal integer.

#include <QString>
#include <cstdint>
#include <optional>

QString SerialToText(uint32_t serial);
// None for a text that is not such a number or does not fit 32 bits.
std::optional<uint32_t> TextToSerial(const QString &text);
