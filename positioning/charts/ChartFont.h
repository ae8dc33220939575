#pragma once
// The fonts of the chart's texts: the point labels in "Quarnel Font" and the
// layers' grid, scale, ring and band texts in "Tahoma". Where a face is not
// installed the text takes the configured fallback family (by default a sans
// serif every Linux desktop carries), never whatever the system picks.

#include <QFont>
#include <QString>

inline const QString kChartFallbackFamily = QStringLiteral("DejaVu Sans");

// A label font of the given height in pixels.
QFont ChartLabelFont(int pixelHeight, const QString &fallback = kChartFallbackFamily);
// The layers' text font, 16 pixels high.
QFont ChartLayerFont(const QString &fallback = kChartFallbackFamily);
