#pragma once
// Layer 6 of the plotter overlay: the operator's four marker pairs with the
// lines joining each shown pair and their position texts, the measuring
// line with its arrow heads, the fan outline marker with its centre point
// and the acoustic zoom box.

#include "sonar/plot/MarkerManager.h"

#include <QImage>
#include <QPointF>
#include <QString>

class QPainter;

struct TMarkerLayerState {
  bool Measuring = false;
  QPointF MeasureStart, MeasureEnd;
  uint32_t TextColour = 0; // ARGB: the outline of the position texts
  QString FontFallback;
};

// The figure of one record by its shape code, when shown.
void DrawMarkerFigure(QPainter &p, const TMarkerInfo &m);
// The record's partner first, then the record: figures and position texts.
void DrawMarker(QPainter &p, const TMarkerInfo &m, const TMarkerLayerState &state);
// The line through every shown record of the chain.
void DrawMarkerLink(QPainter &p, const TMarkerInfo &m);
// The layer, cleared first.
void DrawMarkerLayer(QImage &layer, const TMarkerManagerV2 &overlayMarkers, const TMarkerManagerV2 &fanMarkers,
                     const TMarkerLayerState &state);
