#pragma once
// The one font of every text the plotter overlay draws: "Tahoma" at 16
// points, hinted. Where Tahoma is not installed the text falls back to the
// overlay's configured family (by default a sans serif that every Linux
// desktop carries), never to whatever the system picks at random.

#include <QFont>
#include <QString>

inline const QString kOverlayFallbackFamily = QStringLiteral("DejaVu Sans");

// The overlay's font scaled by a factor (1 = 16 points), bold or regular.
// Sizes are pixels at the 96 dots an inch the overlay was laid out for, so
// a text keeps its size against the insets around it on every screen.
QFont OverlayFont(const QString &fallback, double scale = 1, bool bold = true);
