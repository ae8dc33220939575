#pragma once
// Number text of a fixed precision, as read-outs of calibration values and
// cursor positions show it.

#include <string>

// Fixed-point text of a value rounded to `precision` significant digits,
// with `digits` decimals; a value with more whole digits than the precision
// in the general format; "INF", "-INF" and "NAN" for those values.
std::string FloatToStrFixed(double v, int precision, int digits);
