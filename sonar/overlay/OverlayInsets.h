#pragma once
// The compass and attitude insets of the plotter overlay, each a dial that
// changes only with its size and colours (layers 2 and 3) under a moving
// part redrawn with every sensor value (layers 4 and 5): the compass needle
// with the heading, and the horizon, pitch ladder and roll pointer with the
// pitch and roll values. S is the compass inset's side; the attitude inset
// is S + S div 3 wide and S high.

#include <QImage>
#include <QString>
#include <cstdint>

struct TInsetLook {
  uint32_t Foreground = 0; // ARGB, the opacity in the alpha byte
  uint32_t Background = 0;
  QString FontFallback;
};

void DrawCompassDial(QImage &layer, const TInsetLook &look);
void DrawAttitudeDial(QImage &layer, const TInsetLook &look);
// The heading shown (offsets included, 0..360).
void DrawCompassNeedle(QImage &layer, const TInsetLook &look, double shownHeading);
// pitch: the sensor's pitch plus its offset; roll: as shown (0..360).
void DrawAttitudeIndicator(QImage &layer, const TInsetLook &look, double pitch, double roll);
// The needle's arrow for a heading: the tip and the three other corners.
void CompassNeedleCorners(int size, double shownHeading, QPointF corners[4]);
