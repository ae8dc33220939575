// The overlay's layers 1 to 6 drawn from its state: the range graphics of
// the fan, the compass and attitude insets, and the markers with the
// measuring line (part of TSonarPlotterOverlay).

#include "sonar/overlay/OverlayInsets.h"
#include "sonar/overlay/OverlayMarkerDrawing.h"
#include "sonar/overlay/OverlayRangeGraphics.h"
#include "sonar/overlay/SonarPlotterOverlay.h"

namespace {

uint32_t PaletteArgb(const TSonPlot *plot, int index) {
  // Without a plot or a shared palette the result is 0, which is fully transparent; otherwise
  // alpha is full. An entry of red 255, green 255 and blue 0 gives FFFFFF00.
  if (!plot || !plot->SharedPalette()) return 0;
  const TPaletteEntry &e = (*plot->SharedPalette())[size_t(index)];
  return 0xFF000000u | (uint32_t(e.Red) << 16) | (uint32_t(e.Green) << 8) | e.Blue;
}

} // namespace

void TSonarPlotterOverlay::SetFontFallback(const QString &family) {
  // Setting the same family again costs nothing; a new one affects text on several layers, so they
  // are all invalidated.
  if (family == fontFallback_) return;
  fontFallback_ = family;
  InvalidateAllLayers();
}

uint32_t TSonarPlotterOverlay::KeyColour() const { return PaletteArgb(plot_, 128); }

void TSonarPlotterOverlay::DrawRangeGraphics(QImage &layer) {
  // The drawing function works from this snapshot, so a new setting that affects the range layer
  // has to be copied here as well.
  TRangeGraphics g;
  g.RingCount = ringCount_;
  g.RingsOn = rangeRingsOn_;
  g.SectorOn = sectorOn_;
  g.LabelsOn = rangeLabelsOn_;
  g.CrossOn = rangeCrossOn_;
  g.GridOn = rangeGridOn_;
  g.Unit = rangeUnit_;
  g.Range = range_;
  g.FanRect = fanRect_;
  g.Flipped = headFlipped_;
  g.WideFan = wideFan_;
  // Without a plot the two limits keep the defaults of TRangeGraphics.
  if (plot_) {
    g.LeftLimit = plot_->TalmiraLeftLimit();
    g.RightLimit = plot_->TalmiraRightLimit();
  }
  g.RingColour = PaletteArgb(plot_, 1);
  g.FontFallback = fontFallback_;
  g.ZoomMode = zoomMode_;
  g.ZoomGraphics = zoomGraphics_;
  g.Zoom = fan_.Zoom();
  g.ZoomFirstBeam = fan_.ZoomFirstBeam();
  g.ZoomLastBeam = fan_.ZoomLastBeam();
  g.LeftButtonDown = leftButtonDown_;
  DrawRangeLayer(layer, g);
}

void TSonarPlotterOverlay::DrawInset(int k, QImage &layer) {
  // Without the sensor the insets are blank.
  if (!haveZephAttSen_) {
    // The layer is cleared rather than skipped, so a dial drawn earlier does not linger once the
    // sensor has gone.
    layer.fill(Qt::transparent);
    return;
  }
  const TInsetLook look{foreground_, background_, fontFallback_};
  switch (k) {
  case 2:
    DrawCompassDial(layer, look);
    break;
  case 3:
    DrawAttitudeDial(layer, look);
    break;
  case 4:
    // The offsets can carry the heading past a full circle, for example 350 + 5 + 10 = 365, so the
    // sum is normalized before the needle is drawn.
    DrawCompassNeedle(layer, look, NormalizeDegrees(heading_ + headingOffset_ + trueNorthOffset_));
    break;
  default:
    DrawAttitudeIndicator(layer, look, pitch_ + pitchOffset_, NormalizeDegrees(roll_ + rollOffset_));
    break;
  }
}

void TSonarPlotterOverlay::DrawMarkers(QImage &layer) {
  // The measuring line shares this layer with the markers, so the mouse handlers need to mark just
  // one layer when either of them moves.
  TMarkerLayerState state;
  state.Measuring = measuring_;
  state.MeasureStart = measureStart_;
  state.MeasureEnd = measureEnd_;
  state.TextColour = KeyColour();
  state.FontFallback = fontFallback_;
  DrawMarkerLayer(layer, *overlayMarkers_, *fanMarkers_, state);
}
