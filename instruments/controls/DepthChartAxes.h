// The axes of an instrument's depth-over-time chart, as the altimeter and
// the vehicle telemetry windows draw it: time along the bottom, one depth
// scale on either side (0 to 100 m to start, deepest at the foot), white
// labels and titles over dark grid lines, the time axis on the five
// minutes around now until a point is plotted. The series are plotted against
// the time axis and the right-hand scale; the left-hand scale follows it.
#pragma once

#include <QString>
#include <initializer_list>

QT_BEGIN_NAMESPACE
class QChart;
class QDateTimeAxis;
class QValueAxis;
class QXYSeries;
QT_END_NAMESPACE

struct TDepthChartAxes {
  QDateTimeAxis *Bottom = nullptr;
  QValueAxis *Left = nullptr;
  QValueAxis *Right = nullptr;
};

// Adds the three axes to the chart (which owns them) and attaches the
// series, already in the chart, to the time axis and the right scale.
// timeFormat is the time axis's label format ("hh:mm", "hh:mm:ss").
TDepthChartAxes AddDepthChartAxes(QChart *chart, const QString &timeFormat, std::initializer_list<QXYSeries *> series);

// Zooms a depth scale about its middle: a factor above 1 narrows its span
// (1.1: in to 110 %), one below 1 widens it (0.9: out to 90 %). The other
// scale follows as it follows every range.
void ZoomDepthScale(QValueAxis *scale, double factor);
