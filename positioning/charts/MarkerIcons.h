#pragma once
// The built-in marker icons ("Red Flag" … "MLO"), drawn here at 32 x 32
// pixels, 32-bit with clear backgrounds, in the order of their index
// (TTrackPoint::BuiltInSymbolIndexOf). The chart pastes them for "Image"
// markers that name one and the marker editor shows them.

#include <QImage>
#include <QList>

inline constexpr int kMarkerIconSide = 32;
inline constexpr int kMarkerIconCount = 14;

// Premultiplied ARGB pictures; none uses magenta, the key colour the chart
// clears in symbol pictures.
QList<QImage> BuiltInMarkerIcons();
