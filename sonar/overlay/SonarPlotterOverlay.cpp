/*
 * Keeps a stack of pictures over a sonar plot and repaints those whose inputs have changed.
 * Setters store a value, mark the layers that depend on it in dirty_ and often redraw at once; the
 * redraw timer picks up marks left standing. Layers go by a fixed number from 0 to 6, which
 * LayerAt turns into an index because the fan and range layers may be absent. SyncWithPlot takes
 * over the plot's state, Relayout follows the widget's size, and paintEvent only stacks finished
 * pictures. Loading and saving settings use the same value names and must be changed together.
 */
#include "sonar/overlay/SonarPlotterOverlay.h"

#include "core/base/Arith.h"
#include "core/settings/RegistryCtrl.h"

#include <QLabel>
#include <QPainter>
#include <cmath>
#include <cstring>

namespace {

// Relies on the order of the enumeration: the six layouts named AttComp come first, and each has
// its CompAtt counterpart six places later.
bool IsAttComp(TZephAttSenPosition p) { return p <= AttCompBottomRightTopLeft; }

// The settings value that keeps a marker-pair pop-up open.
std::string MarkerPopupValue(int pair) {
  // The first pair's name carries no number, and the others count from 2, so pair 3 ends in 4.
  return pair == 0 ? "OverlayMarkerFormVisible" : "OverlayMarkerFormVisible" + std::to_string(pair + 1);
}

} // namespace

TInsetCorners InsetPositions(TZephAttSenPosition position, int S, int W, int H) {
  const int A = S / 3;
  // The result lists the attitude corner first and the compass corner second. The attitude inset
  // is a third wider, so its right-hand positions start further left: with W = 800 and S = 150 it
  // starts at 600, the compass at 650.
  const QPoint topRightAtt(W - S - A, 0), bottomRightAtt(W - S - A, H - S);
  switch (position) {
  case AttCompTopRightBottomRight:
    return {topRightAtt, QPoint(W - S, H - S)};
  case AttCompBottomRightBottomLeft:
    return {bottomRightAtt, QPoint(0, H - S)};
  case AttCompBottomLeftTopLeft:
    return {QPoint(0, H - S), QPoint(0, 0)};
  case AttCompTopLeftTopRight:
    return {QPoint(0, 0), QPoint(W - S, 0)};
  case AttCompTopRightBottomLeft:
    return {topRightAtt, QPoint(0, H - S)};
  case AttCompBottomRightTopLeft:
    return {bottomRightAtt, QPoint(0, 0)};
  case CompAttTopRightBottomRight:
    return {bottomRightAtt, QPoint(W - S, 0)};
  case CompAttBottomRightBottomLeft:
    return {QPoint(0, H - S), QPoint(W - S, H - S)};
  case CompAttBottomLeftTopLeft:
    return {QPoint(0, 0), QPoint(0, H - S)};
  case CompAttTopLeftTopRight:
    return {topRightAtt, QPoint(0, 0)};
  case CompAttTopRightBottomLeft:
    return {QPoint(0, H - S), QPoint(W - S, 0)};
  case CompAttBottomRightTopLeft:
    return {QPoint(0, 0), QPoint(W - S, H - S)};
  }
  return {};
}

// ---------------------------------------------------------------------------
// Creation

TSonarPlotterOverlay::TSonarPlotterOverlay(QWidget *parent) : QWidget(parent), plot_(qobject_cast<TSonPlot *>(parent)) {
  // The cursor readouts follow the mouse with no button held.
  setMouseTracking(true);
  rateLabel_ = new QLabel(QStringLiteral("FPS"), this);
  rateLabel_->setStyleSheet(QStringLiteral("color: white"));
  rateLabel_->adjustSize();
  rateLabel_->hide();
  redrawTimer_.setInterval(kRedrawMs);
  connect(&redrawTimer_, &QTimer::timeout, this, [this] { RedrawDirtyLayers(); });
  rateTimer_.setInterval(kRateMs);
  connect(&rateTimer_, &QTimer::timeout, this, [this] { RateTimerTick(); });
  rateTimer_.start();
  // A mounting change settles before the fan geometry is worked out again.
  geometryTimer_.setSingleShot(true);
  geometryTimer_.setInterval(500);
  connect(&geometryTimer_, &QTimer::timeout, this, [this] { SetGeometryDirty(true); });
  // The fan reports by layer number, and a number outside the stack is ignored.
  fan_.OnLayerDirty = [this](int k) {
    if (k >= 0 && k < kLayers) dirty_[size_t(k)] = true;
  };
  fan_.OnCalcFanRect = [this] { CalcFanRect(); };
  fan_.RangeLayerDeferred = [this] { return rangeLayerDeferred_; };
  fan_.OnRedrawNow = [this] { RedrawDirtyLayers(); };
  if (plot_) {
    multibeam_ = plot_->Multibeam();
    // Without multibeam the stack starts at layer 2, since there is no fan and no range graphics
    // to hold.
    layerShift_ = multibeam_ ? 0 : 2;
  }
  // Both managers must exist before CreateLayers. Once layers_ is filled, a relayout or redraw
  // writes the plot's origin into them without a check.
  overlayMarkers_ = std::make_unique<TMarkerManagerV2>(4);
  fanMarkers_ = std::make_unique<TMarkerManagerV2>(2);
  fanMarkers_->ScaleSizes = true;
  fanMarkers_->Pair(0)->MarkId = 2;  // the fan outline: an ellipse
  fanMarkers_->Pair(1)->MarkId = 10; // the acoustic zoom box
  CreateLayers();
  CalcFanRect();
  // Started last, so that a tick finds layers and managers in place.
  redrawTimer_.start();
  geometryDirty_ = false;
  InvalidateAllLayers();
}

TSonarPlotterOverlay::~TSonarPlotterOverlay() {
  // The plot may outlive its overlay.
  if (plot_ && plot_->PlotterOverlay() == this) plot_->SetPlotterOverlay(nullptr);
}

void TSonarPlotterOverlay::CreateLayers() {
  // The old pictures are dropped and the new ones start transparent, so the caller has to mark the
  // layers it wants drawn.
  layers_.assign(size_t(kLayers - layerShift_), TLayer{});
  PlaceLayers();
}

TSonarPlotterOverlay::TLayer *TSonarPlotterOverlay::LayerAt(int k) {
  // With a shift of 2, layer 4 is at index 2, while layers 0 and 1 give null. Callers test for
  // null instead of asking about multibeam.
  if (k < layerShift_ || k >= kLayers) return nullptr;
  const size_t i = size_t(k - layerShift_);
  return i < layers_.size() ? &layers_[i] : nullptr;
}

const QImage *TSonarPlotterOverlay::Layer(int k) const {
  auto *self = const_cast<TSonarPlotterOverlay *>(this);
  const TLayer *l = self->LayerAt(k);
  return l ? &l->Bitmap : nullptr;
}

QRect TSonarPlotterOverlay::LayerLocation(int k) const {
  auto *self = const_cast<TSonarPlotterOverlay *>(this);
  const TLayer *l = self->LayerAt(k);
  return l ? l->Location : QRect();
}

void TSonarPlotterOverlay::PlaceLayers() {
  const int W = width(), H = height(), S = insetSize_;
  const TInsetCorners c = InsetPositions(position_, S, W, H);
  for (int k = layerShift_; k < kLayers; ++k) {
    QRect where;
    switch (k) {
    case 2:
    case 4:
      where = QRect(c.Compass, QSize(S, S));
      break;
    case 3:
    case 5:
      where = QRect(c.Attitude, QSize(S + S / 3, S));
      break;
    default:
      where = QRect(0, 0, W, H);
      break;
    }
    TLayer &l = *LayerAt(k);
    l.Location = where;
    // A layer that only moves keeps its picture. A new size gives an empty one, which shows
    // nothing until the layer is drawn again.
    if (l.Bitmap.size() != where.size()) {
      l.Bitmap = QImage(where.size(), QImage::Format_ARGB32_Premultiplied);
      l.Bitmap.fill(Qt::transparent);
    }
  }
}

// ---------------------------------------------------------------------------
// Layout

void TSonarPlotterOverlay::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  Relayout();
}

void TSonarPlotterOverlay::EnsureLayout() {
  // A hidden widget hears of a resize only when it is shown.
  if (size() != laidOut_) Relayout();
}

void TSonarPlotterOverlay::Relayout() {
  // Recorded before the work begins. The redraw further down calls EnsureLayout, which would start
  // Relayout again without end if the size still differed.
  laidOut_ = size();
  rateLabel_->move(rateLabelAtLeft_ ? 1 : width() - rateLabel_->width() - 20, 5);
  // The inset side is a quarter of the widget's shorter side: 800 by 600 gives 150, with 50 extra
  // for the attitude inset.
  insetSize_ = width() / 4 < height() / 4 ? width() / 4 : height() / 4;
  insetExtra_ = insetSize_ / 3;
  // A resize before the constructor has made the layers only records the size and places the
  // label.
  if (!layers_.empty()) {
    // The display mode may change position_, which PlaceLayers reads, so it has to come first.
    LayoutForDisplayMode(displayMode_);
    PlaceLayers();
    CalcFanRect();
    // InvalidateAllLayers leaves the fan layer out, so it is marked here.
    if (multibeam_) dirty_[0] = true;
    InvalidateAllLayers();
  }
  update();
}

void TSonarPlotterOverlay::LayoutForDisplayMode(TSonarDisplayMode mode) {
  const int W = width(), H = height();
  // The origin starts in the middle, or for multibeam at the fan's apex: top centre when flipped,
  // bottom centre otherwise. The modes below then move one coordinate or none.
  origin_ = QPoint(W / 2, !multibeam_ ? H / 2 : headFlipped_ ? 0 : H);
  auto choose = [this](TZephAttSenPosition whenSwitched, TZephAttSenPosition otherwise) {
    // With automatic positioning off the insets stay where the user put them, whatever the mode.
    if (autoPositioning_) position_ = compassAttitudeSwitch_ ? whenSwitched : otherwise;
  };
  switch (mode) {
  case DisplayModeLeft:
    origin_.setX(0);
    choose(AttCompTopRightBottomRight, CompAttTopRightBottomRight);
    break;
  case DisplayModeDown:
    origin_.setY(0);
    choose(AttCompBottomRightBottomLeft, CompAttBottomRightBottomLeft);
    break;
  case DisplayModeRight:
    origin_.setX(W);
    choose(AttCompBottomLeftTopLeft, CompAttBottomLeftTopLeft);
    break;
  case DisplayModeUp:
    origin_.setY(headFlipped_ ? 0 : H);
    choose(AttCompTopLeftTopRight, CompAttTopLeftTopRight);
    break;
  case DisplayModeTalmira:
    // This mode moves the origin but leaves the inset corners as the previous mode set them.
    origin_.setY(headFlipped_ ? 0 : H);
    break;
  case DisplayModeCentre:
    choose(AttCompTopRightBottomRight, CompAttTopRightBottomRight);
    break;
  }
  overlayMarkers_->PlotOrigin = origin_;
  fanMarkers_->PlotOrigin = origin_;
}

void TSonarPlotterOverlay::CalcFanRect() {
  const int W = width(), H = height();
  const double a = fanAspect_;
  // The aspect is width over height. Aspect 2 in 800 by 600 is limited by the width: the fan is
  // 400 high and lies at the bottom, or at the top when flipped. Aspect 1 is limited by the
  // height: 600 wide with 100 free on each side. In zoom mode the whole widget is used. A height
  // of 0 takes the second branch and avoids the division.
  if (H > 0 && a > double(W) / H) {
    const int h = zoomMode_ ? H : int(Round(W / a));
    fanRect_ = headFlipped_ ? TRect{0, 0, W, h} : TRect{0, H - h, W, H};
  } else {
    const int w = zoomMode_ ? W : int(Round(H * a));
    const int x0 = (W - w) / 2;
    fanRect_ = TRect{x0, 0, x0 + w, H};
  }
}

void TSonarPlotterOverlay::UpdateMarkerScale() {
  // Before a radius is known there is no scale, and dividing by 0 would spoil the marker
  // positions.
  if (plotRadius_ == 0) return;
  rangePerPixel_ = range_ / plotRadius_;
  for (TMarkerManagerV2 *m : {overlayMarkers_.get(), fanMarkers_.get()}) {
    m->PlotScale = rangePerPixel_;
    // Rescale has to follow the new PlotScale, or the markers would be worked out with the old
    // one.
    m->Rescale();
  }
  dirty_[1] = dirty_[6] = true;
}

void TSonarPlotterOverlay::SyncWithPlot() {
  EnsureLayout();
  TSonPlot *p = plot_;
  if (p) {
    // 1. The range graphics follow the plot's.
    if (int(p->NRangeRings()) != ringCount_ || p->RangeRingsOn() != rangeRingsOn_ ||
        p->RangeCrossOn() != rangeCrossOn_ || p->RangeLabelsOn() != rangeLabelsOn_ || p->SectorOn() != sectorOn_ ||
        p->RangeGridOn() != rangeGridOn_) {
      ringCount_ = int(p->NRangeRings());
      rangeRingsOn_ = p->RangeRingsOn();
      rangeCrossOn_ = p->RangeCrossOn();
      rangeLabelsOn_ = p->RangeLabelsOn();
      sectorOn_ = p->SectorOn();
      rangeGridOn_ = p->RangeGridOn();
      dirty_[1] = true;
    }
    // 2. Multibeam or not. A plot that turns multibeam after the overlay
    // was made on it gets the fan and range-graphics layers it lacked.
    multibeam_ = p->Multibeam();
    // Layer numbers stay the same while their indices move by two, so the stack is built anew;
    // InvalidateAllLayers below marks the layers from 2 up.
    if (multibeam_ && layerShift_ != 0) {
      layerShift_ = 0;
      CreateLayers();
      dirty_[0] = dirty_[1] = true;
    }
    // 3. Range.
    if (double(p->Range()) != range_) {
      SetPlotRange(p->Range());
      UpdateMarkerScale();
    }
    // 4. Display mode.
    TSonarDisplayMode mode;
    switch (p->DisplayMode()) {
    case dmLeft:
      mode = DisplayModeLeft;
      break;
    case dmRight:
      mode = DisplayModeRight;
      break;
    default:
      // The modes other than left and right go over by number, so the two enumerations must agree
      // on their values.
      mode = TSonarDisplayMode(p->DisplayMode());
      break;
    }
    // Without multibeam there is no fan to place, so the centred layout is used instead.
    if (mode == DisplayModeTalmira && !multibeam_) mode = DisplayModeCentre;
    if (mode != displayMode_) SetDisplayMode(mode);
  }
  // 5. Markers in the plot's overlay key colour (black without a palette).
  uint32_t colour = 0;
  if (p && p->SharedPalette()) {
    const TPaletteEntry &e = (*p->SharedPalette())[128];
    // The marker code reads the alpha byte as opacity, so it is set to full here.
    colour = 0xFF000000u | (uint32_t(e.Red) << 16) | (uint32_t(e.Green) << 8) | e.Blue;
  }
  overlayMarkers_->SetColour(colour);
  fanMarkers_->SetColour(colour);
  // 6.-8.
  CalcFanRect();
  const int W = width(), H = height();
  // For a fan the radius is its height on the screen: 400 for aspect 2 in a width of 800. It is
  // taken from the aspect and not from fanRect_, which fills the widget in zoom mode.
  if (!p || multibeam_)
    plotRadius_ = H > 0 && fanAspect_ > double(W) / H ? int(Round(W / fanAspect_)) : fanRect_.Bottom - fanRect_.Top;
  else
    plotRadius_ = p->Radius();
  // Repeated here because a new size or aspect changes the radius even when the range has stayed
  // the same.
  UpdateMarkerScale();
  if (multibeam_) dirty_[0] = true;
  InvalidateAllLayers();
  update();
}

// ---------------------------------------------------------------------------
// Redraw

void TSonarPlotterOverlay::InvalidateAllLayers() {
  CalcFanRect();
  // The fan layer is not marked here, because its redraw depends on other inputs; callers that
  // need it set dirty_[0] themselves beforehand.
  if (multibeam_) dirty_[1] = true;
  for (int k = 2; k <= 6; ++k) dirty_[size_t(k)] = true;
  RedrawDirtyLayers();
}

void TSonarPlotterOverlay::DrawLayer(int k) {
  if (TLayer *l = LayerAt(k)) {
    if (k == 0 && multibeam_) {
      fan_.SetOverlaySize(width(), height());
      fan_.SetRateTextVisible(rateLabel_ && !rateLabel_->isHidden());
      fan_.DrawFanLayer(l->Bitmap, QRect(fanRect_.Left, fanRect_.Top, fanRect_.Right - fanRect_.Left,
                                         fanRect_.Bottom - fanRect_.Top));
    } else if (k == 1 && multibeam_) {
      DrawRangeGraphics(l->Bitmap);
    } else if (k >= 2 && k <= 5) {
      DrawInset(k, l->Bitmap);
    } else if (k == 6) {
      DrawMarkers(l->Bitmap);
    } else {
      // Reached by the fan and range layers when the plot is not multibeam.
      l->Bitmap.fill(Qt::transparent);
    }
  }
  ++draws_[size_t(k)];
  // The mark is cleared after the drawing, so a request for the same layer made while it is being
  // drawn is dropped.
  dirty_[size_t(k)] = false;
}

void TSonarPlotterOverlay::RedrawDirtyLayers() {
  // Before the layers exist there is nothing to draw, and the marks stay set.
  if (layers_.empty()) return;
  EnsureLayout();
  LayoutForDisplayMode(displayMode_);
  bool drawn = false;
  // While a control is dragged the fan is skipped but keeps its mark, so it is drawn in the first
  // pass after the drag.
  if (dirty_[0] && multibeam_ && !suspendFan_ && LayerAt(0)) {
    LayerAt(0)->Location = rect();
    DrawLayer(0);
    drawn = true;
  }
  if (dirty_[1] && multibeam_ && LayerAt(1)) {
    // During the drag the range layer is still drawn, as suspendFan_ is set. Afterwards one pass
    // skips it and clears the deferral; the mark remains, so the following pass draws it. In zoom
    // mode the deferral is not cleared here.
    if (rangeLayerDeferred_ && !suspendFan_) {
      // Once after a drag of the fan's controls.
      if (!zoomMode_) rangeLayerDeferred_ = false;
    } else {
      LayerAt(1)->Location = rect();
      DrawLayer(1);
      drawn = true;
    }
  }
  for (int k = 2; k <= 6; ++k)
    if (dirty_[size_t(k)] && LayerAt(k)) {
      DrawLayer(k);
      drawn = true;
    }
  if (drawn) update();
}

void TSonarPlotterOverlay::SetPlotPicture(const QImage &picture) {
  picture_ = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  update();
}

void TSonarPlotterOverlay::PaintLayers(QPainter &painter) const {
  if (!picture_.isNull()) painter.drawImage(QPoint(0, 0), picture_);
  // The order of the vector is the stacking order: the fan lowest, then range graphics, dials,
  // their moving parts and the markers on top.
  for (const TLayer &l : layers_)
    if (!l.Bitmap.isNull()) painter.drawImage(l.Location.topLeft(), l.Bitmap);
}

QImage TSonarPlotterOverlay::Composed() const {
  QImage out(size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  // Uses the same painting as the screen, so it too shows the layers as last drawn and does not
  // redraw marked ones.
  PaintLayers(painter);
  return out;
}

void TSonarPlotterOverlay::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  PaintLayers(painter);
}

void TSonarPlotterOverlay::RateTimerTick() {
  // An active trigger brings the label up even if the user has switched it off.
  if (ttlTrigger_) rateLabel_->show();
  // The fan counts pings while the rate text shows; a tick takes what came
  // since the last one.
  const int drawn = fan_.FramesDrawn() - lastFramesDrawn_, received = fan_.FramesReceived() - lastFramesReceived_;
  // Moved on even while the label is hidden, so that showing it later does not count older pings
  // in one tick.
  lastFramesDrawn_ = fan_.FramesDrawn();
  lastFramesReceived_ = fan_.FramesReceived();
  if (rateLabel_->isHidden()) return;
  // Each tick averages the new count with the last result, which smooths the number: 10 followed
  // by 20 shows 15. A rate of 0 takes the new count directly, so the first value is not halved.
  frameRate_ = frameRate_ > 0 ? (drawn + frameRate_) / 2 : drawn;
  dataRate_ = dataRate_ > 0 ? (received + dataRate_) / 2 : received;
  const QString text =
      ttlTrigger_ ? QStringLiteral("TTL Trig ON (Rate: %1Hz)").arg(dataRate_, 0, 'f', 1)
                  : QStringLiteral("FPS: %1 f/s - DPS: %2 d/s").arg(frameRate_, 0, 'f', 1).arg(dataRate_, 0, 'f', 1);
  rateLabel_->setText(text);
  rateLabel_->adjustSize();
  // At the right edge the position depends on the label's width, which changes with the text.
  rateLabel_->move(rateLabelAtLeft_ ? 1 : width() - rateLabel_->width() - 20, 5);
}

// ---------------------------------------------------------------------------
// Multibeam lines (the fan image keeps them)

void TSonarPlotterOverlay::SyncFan() {
  TSonPlot *p = plot_;
  if (!p) return;
  // These are cheap and are passed on with each line, while the colours below are rebuilt only
  // after a change.
  fan_.SetReplayPlot(p->ReplayPlot());
  fan_.SetFanLimits(p->TalmiraLeftLimit(), p->TalmiraRightLimit());
  // The colours follow the plot's levels and palette (a scheme change).
  const std::shared_ptr<TLogPalette> palette = p->SharedPalette();
  if (!palette) return;
  // The palette's bytes are compared with a kept copy, not its address, so a palette changed in
  // place is noticed too. fanColoured_ makes the first call pass through whatever the copy holds.
  if (fanColoured_ && p->ColourMap() == fanMap_ &&
      std::memcmp(palette->data(), fanPalette_.data(), sizeof fanPalette_) == 0)
    return;
  fanMap_ = p->ColourMap();
  fanPalette_ = *palette;
  fanColoured_ = true;
  fan_.SetColours(TMultibeamFan::ValueColours(fanMap_, fanPalette_), TMultibeamFan::PaletteColour(fanPalette_, 5));
}

void TSonarPlotterOverlay::AddBeamLine(const uint8_t *row, int rowIndex, bool last, int dataBytes, int rowDivisor) {
  SyncFan();
  fan_.AddBeamLine(row, rowIndex, last, dataBytes, rowDivisor);
}

void TSonarPlotterOverlay::AddZoomBeamLine(const uint8_t *row, bool last, int lastBeam, int firstBeam, int dataBytes,
                                           int lastRow, int adInterval, int word11) {
  SyncFan();
  // The plot passes a zoomed ping's rows in order: their number is counted.
  fan_.AddZoomBeamLine(row, zoomLine_, last, lastBeam, firstBeam, dataBytes, lastRow, adInterval, word11);
  // Only a row marked as last starts the count again at 0 for the next ping.
  zoomLine_ = last ? 0 : zoomLine_ + 1;
}

// ---------------------------------------------------------------------------
// Properties

void TSonarPlotterOverlay::MarkInsets() {
  for (int k = 2; k <= 5; ++k) dirty_[size_t(k)] = true;
}

void TSonarPlotterOverlay::SetCompassAttitudePosition(TZephAttSenPosition value) {
  // Without the sensor the request is ignored.
  if (!haveZephAttSen_ || value == position_) return;
  position_ = value;
  MarkInsets();
  // With automatic positioning on, the relayout chooses a position from the display mode again, so
  // the value given here lasts only in a mode that makes no choice.
  Relayout();
  RedrawDirtyLayers();
}

void TSonarPlotterOverlay::SetCompassForegroundColour(TColor32 value) {
  // The stored colour already contains the opacity, so the new one needs it too before the
  // comparison, or an unchanged colour could look like a new one.
  value = WithOpacity(value);
  if (value == foreground_) return;
  foreground_ = value;
  MarkInsets();
  RedrawDirtyLayers();
}

void TSonarPlotterOverlay::SetCompassBackgroundColour(TColor32 value) {
  value = WithOpacity(value);
  if (value == background_) return;
  background_ = value;
  MarkInsets();
  RedrawDirtyLayers();
}

void TSonarPlotterOverlay::SetComponentOpacity(uint8_t value) {
  if (value == opacity_) return;
  opacity_ = value;
  foreground_ = WithOpacity(foreground_);
  background_ = WithOpacity(background_);
  MarkInsets();
  RedrawDirtyLayers();
}

void TSonarPlotterOverlay::SetDisplayMode(TSonarDisplayMode mode) {
  if (mode == displayMode_) return;
  displayMode_ = mode;
  // Sets the origin and the inset corners for the new mode and redraws, so no marks are needed
  // here.
  Relayout();
}

void TSonarPlotterOverlay::SetHaveZephAttSen(bool on) {
  if (on == haveZephAttSen_) return;
  haveZephAttSen_ = on;
  MarkInsets();
  RedrawDirtyLayers();
}

void TSonarPlotterOverlay::SetTransparent(bool on) {
  if (on == transparent_) return;
  transparent_ = on;
  InvalidateAllLayers();
}

void TSonarPlotterOverlay::SetPlotRange(double range) {
  if (range == range_) return;
  range_ = range;
  // The marker scale comes first, since the redraw below uses the positions it works out.
  UpdateMarkerScale();
  InvalidateAllLayers();
}

void TSonarPlotterOverlay::SetRangeUnit(uint8_t unit) {
  rangeUnit_ = unit;
  // Only marked; the new unit appears with the next redraw pass.
  dirty_[1] = true;
}

void TSonarPlotterOverlay::SetSensorHeading(double v) {
  // Readings are dropped while the sensor is switched off. A heading touches the needle layer
  // alone and pitch or roll the indicator layer, so the dials are not repainted.
  if (v == heading_ || !haveZephAttSen_) return;
  heading_ = v;
  dirty_[4] = true;
  RedrawDirtyLayers();
}

void TSonarPlotterOverlay::SetSensorPitch(double v) {
  if (v == pitch_ || !haveZephAttSen_) return;
  pitch_ = v;
  dirty_[5] = true;
  RedrawDirtyLayers();
}

void TSonarPlotterOverlay::SetSensorRoll(double v) {
  if (v == roll_ || !haveZephAttSen_) return;
  roll_ = v;
  dirty_[5] = true;
  RedrawDirtyLayers();
}

void TSonarPlotterOverlay::SetHeadingOffset(double v) {
  if (v == headingOffset_) return;
  headingOffset_ = v;
  // The listener hears of a new offset even without the sensor; only the redraw depends on it.
  NotifyCompassOffsetChange();
  if (haveZephAttSen_) {
    dirty_[4] = true;
    RedrawDirtyLayers();
  }
}

void TSonarPlotterOverlay::SetTrueNorthOffset(double v) {
  if (v == trueNorthOffset_) return;
  trueNorthOffset_ = v;
  NotifyCompassOffsetChange();
  if (haveZephAttSen_) {
    dirty_[4] = true;
    RedrawDirtyLayers();
  }
}

void TSonarPlotterOverlay::SetPitchOffset(double v) {
  if (v == pitchOffset_) return;
  pitchOffset_ = v;
  // The offset is kept in either case, so it applies once the sensor is switched on.
  if (haveZephAttSen_) {
    dirty_[5] = true;
    RedrawDirtyLayers();
  }
}

void TSonarPlotterOverlay::SetRollOffset(double v) {
  if (v == rollOffset_) return;
  rollOffset_ = v;
  if (haveZephAttSen_) {
    dirty_[5] = true;
    RedrawDirtyLayers();
  }
}

void TSonarPlotterOverlay::NotifyCompassOffsetChange() {
  if (OnCompassOffsetChange) OnCompassOffsetChange(this);
}

void TSonarPlotterOverlay::SetAutoPositioning(bool on) {
  if (on == autoPositioning_) return;
  autoPositioning_ = on;
  Relayout();
}

void TSonarPlotterOverlay::SetCompassAttitudeSwitch(bool on) {
  if (on == compassAttitudeSwitch_) return;
  compassAttitudeSwitch_ = on;
  // Without automatic positioning the two insets trade corners by moving six places in the
  // enumeration, for example from 0 to 6. The group test keeps the result within 0 to 11. With
  // automatic positioning the relayout makes the choice.
  if (!autoPositioning_) {
    if (on && IsAttComp(position_)) position_ = TZephAttSenPosition(position_ + 6);
    if (!on && !IsAttComp(position_)) position_ = TZephAttSenPosition(position_ - 6);
  }
  MarkInsets();
  Relayout();
}

void TSonarPlotterOverlay::SetHeadFlipped(bool on) {
  if (on == headFlipped_) return;
  fan_.SetHeadFlipped(on);
  headFlipped_ = on;
  fanBitmapHeight_ = 0;
  dirty_[0] = true;
  InvalidateAllLayers();
  // Starting the single-shot timer again restarts its 500 ms, so several quick changes lead to one
  // geometry update after the last of them.
  geometryTimer_.start();
}

void TSonarPlotterOverlay::SetHeadInverted(bool on) {
  if (on == headInverted_) return;
  fan_.SetHeadInverted(on);
  headInverted_ = on;
  fanBitmapHeight_ = 0;
  dirty_[0] = true;
  InvalidateAllLayers();
  geometryTimer_.start();
}

void TSonarPlotterOverlay::SetWideFan(bool on) {
  wideFan_ = on;
  fan_.SetWideFan(on);
  const double aspect = on ? kWideFanAspect : kFanAspect;
  // The fan is told in any case, but the rectangle and the mark are needed only for a new aspect.
  if (aspect == fanAspect_) return;
  fanAspect_ = aspect;
  CalcFanRect();
  dirty_[0] = true;
}

void TSonarPlotterOverlay::SetControlDragging(bool on) {
  suspendFan_ = on;
  // Set both when a drag starts and when it ends. While suspendFan_ is on the flag has no effect
  // in the redraw, and after the drag it holds the range layer back for a pass.
  rangeLayerDeferred_ = true;
}

void TSonarPlotterOverlay::SetZoomMode(bool on) {
  zoomMode_ = on;
  fan_.SetZoomMode(on);
  CalcFanRect();
}

void TSonarPlotterOverlay::SetRateLabelAtLeft(bool on) {
  rateLabelAtLeft_ = on;
  Relayout();
}

void TSonarPlotterOverlay::ResetSensorValues() {
  // Written directly and not through the setters, which would ignore the zeros while the sensor is
  // off and would redraw after each one.
  heading_ = pitch_ = roll_ = 0;
  RedrawOverlay();
}

double TSonarPlotterOverlay::NormalizeDegrees(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  // fmod keeps the sign, so -10 stays -10 and then becomes 350, while 720 gives 0. A tiny negative
  // value plus 360 can round to 360 itself, which the last line turns into 0. Infinite and
  // undefined values give 0 as well.
  degrees = std::fmod(degrees, 360.0);
  if (degrees < 0) degrees += 360;
  return degrees >= 360 ? 0 : degrees;
}

bool TSonarPlotterOverlay::MarkerPairPoints(int pair, TDoublePoint &first, TDoublePoint &second) const {
  const TMarkerInfo *a = overlayMarkers_->Pair(pair);
  // Both records must exist and be shown; otherwise the two outputs are left untouched.
  if (!a || !a->PairNext || !a->Shown || !a->PairNext->Shown) return false;
  first = a->PlotPos;
  second = a->PairNext->PlotPos;
  return true;
}

// ---------------------------------------------------------------------------
// Settings

void TSonarPlotterOverlay::LoadOverlaySettings(TRegistryCtrl *store, const std::string &key) {
  if (!store) return;
  TRegistryCtrl &reg = *store;
  // Opacity 0 first, so that the opacity read below reaches both colours.
  SetComponentOpacity(0);
  haveZephAttSen_ = reg.ReadBool(key, "HaveZephAttSen", false);
  SetPitchOffset(reg.ReadFloat(key, "ZephAttSenPitchOffset", 0));
  SetRollOffset(reg.ReadFloat(key, "ZephAttSenRollOffset", 0));
  SetHeadingOffset(reg.ReadFloat(key, "ZephAttSenHeadingOffset", 0));
  SetTrueNorthOffset(reg.ReadFloat(key, "TrueNorthOffset", 0));
  foreground_ = TColor32(reg.ReadInteger(key, "CompassForegroundColour", 0x0000FF00));
  background_ = TColor32(reg.ReadInteger(key, "CompassBackgroundColour", 0x00000040));
  SetComponentOpacity(reg.ReadByte(key, "CompassOpacity", 255));
  // Applied again because SetComponentOpacity returns early when the stored opacity is 0, and the
  // colours just read would then keep their stored alpha.
  foreground_ = WithOpacity(foreground_);
  background_ = WithOpacity(background_);
  autoPositioning_ = reg.ReadBool(key, "AutoPositioning", true);
  compassAttitudeSwitch_ = reg.ReadBool(key, "CompassAttitudeSwitch", false);
  // The stored byte is limited to 11, the last layout, before it becomes an enumeration value.
  position_ = TZephAttSenPosition(std::min<int>(reg.ReadByte(key, "CompassAttitudePosition", 6), 11));
  smoothing_ = reg.ReadInteger(key, "Smoothing", 2);
  rateLabel_->setVisible(reg.ReadBool(key, "FPScounter", false));
  movementFilterOn_ = reg.ReadBool(key, "MovementFilterOn", false);
  movementThreshold_ = reg.ReadInteger(key, "MovementFilterThreshold", 5);
  movementMaxFrame_ = reg.ReadInteger(key, "MovementFilterMaxFrame", 10);
  fan_.SetSmoothing(smoothing_);
  // The fan takes bytes, so both numbers are limited on the way, with at least one frame. The
  // members keep the values as read, and saving writes them back unchanged.
  fan_.SetMovementThreshold(uint8_t(std::clamp(movementThreshold_, 0, 255)));
  fan_.SetMovementFrames(uint8_t(std::clamp(movementMaxFrame_, 1, 255)));
  fan_.SetMovementFilterOn(movementFilterOn_);
  headFlipped_ = reg.ReadBool(key, "TalmiraHeadFlipped", false);
  headInverted_ = reg.ReadBool(key, "TalmiraHeadInverted", false);
  fan_.SetHeadFlipped(headFlipped_);
  fan_.SetHeadInverted(headInverted_);
  TMarkerInfo &fan = *fanMarkers_->Pair(0);
  fan.Shown = reg.ReadBool(key, "TalmiraOverlayVisible", false);
  fan.PlotSize = TSinglePoint{float(reg.ReadFloat(key, "TalmiraOverlaySizeX", 4)),
                              float(reg.ReadFloat(key, "TalmiraOverlaySizeY", 4))};
  // Without a stored position the outline starts at the plot's origin, as the last layout set it.
  fanMarkers_->SetPosition(fan, TDoublePoint{reg.ReadFloat(key, "TalmiraOverlayPosX", origin_.x()),
                                             reg.ReadFloat(key, "TalmiraOverlayPosY", origin_.y())});
  fanMarkers_->SetSize(fan, fan.PlotSize);
  // The outline's shape is its marker's: a stored code that is no marker
  // shape at all (beyond a byte) gives the ellipse.
  const int32_t style = reg.ReadInteger(key, "TalmiraOverlayStyle", 2);
  fan.MarkId = uint8_t(style >= 0 && style <= 255 ? style : 2);
  fan.LineWidth = reg.ReadInteger(key, "TalmiraOverlayLineWidth", 1);
  // The outline's centre point: a small ellipse at the same place.
  TMarkerInfo &centre = *fan.PairNext;
  centre.Shown = reg.ReadBool(key, "TalmiraOverlayCentreVisible", false);
  centre.PlotSize = TSinglePoint{0.01f, 0.01f};
  centre.MarkId = 2;
  centre.LineWidth = 3;
  // Has to follow the outline's own SetPosition, whose result it copies.
  fanMarkers_->SetPosition(centre, fan.PlotPos);
  fanMarkers_->SetSize(centre, centre.PlotSize);
  InvalidateMarkers();
}

void TSonarPlotterOverlay::LoadOverlayMarkers(TRegistryCtrl *store, const std::string &key, bool showPopups) {
  if (!store) return;
  TRegistryCtrl &reg = *store;
  for (int n = 1; n <= 8; ++n) {
    // Markers 1 to 8 fall into pairs, odd numbers first: 5 is the first record of pair 2 and 6 its
    // partner. SaveOverlaySettings uses the same numbering.
    TMarkerInfo *pair = overlayMarkers_->Pair((n - 1) / 2);
    if (!pair) continue;
    TMarkerInfo &m = (n % 2 == 0) ? *pair->PairNext : *pair;
    // X and Y are kept as the raw bytes of two doubles. The zeros stand if nothing is read into
    // the array.
    double v[2] = {0, 0};
    reg.ReadBinary(key, "OverlayMarker" + std::to_string(n) + "Position", v, sizeof v);
    m.Shown = reg.ReadBool(key, "OverlayMarker" + std::to_string(n) + "On", false);
    overlayMarkers_->SetPosition(m, TDoublePoint{v[0], v[1]});
  }
  for (int pair = 0; pair < TMarkerManagerV2::kMaxPairs; ++pair) {
    // When pop-ups may not open yet the wish is held, for ShowHeldMarkerPopups to carry out later.
    const bool shown = reg.ReadBool(key, MarkerPopupValue(pair), false);
    if (showPopups)
      SetMarkerPopupVisible(pair, shown);
    else
      heldMarkerPopups_[size_t(pair)] = shown;
  }
  InvalidateMarkers();
}

void TSonarPlotterOverlay::ShowHeldMarkerPopups() {
  // Showing a pop-up clears its held flag, so a second call does not open it again.
  for (size_t pair = 0; pair < heldMarkerPopups_.size(); ++pair)
    if (heldMarkerPopups_[pair]) SetMarkerPopupVisible(int(pair), true);
}

void TSonarPlotterOverlay::SaveOverlaySettings(TRegistryCtrl *store, const std::string &key) {
  if (!store) return;
  TRegistryCtrl &reg = *store;
  reg.WriteBool(key, "HaveZephAttSen", haveZephAttSen_);
  reg.WriteFloat(key, "ZephAttSenPitchOffset", pitchOffset_);
  reg.WriteFloat(key, "ZephAttSenRollOffset", rollOffset_);
  reg.WriteFloat(key, "ZephAttSenHeadingOffset", headingOffset_);
  reg.WriteFloat(key, "TrueNorthOffset", trueNorthOffset_);
  // The colour is written with its opacity in the alpha byte; loading replaces that byte's effect
  // with the separately stored opacity.
  reg.WriteInteger(key, "CompassForegroundColour", int32_t(foreground_));
  reg.WriteInteger(key, "CompassBackgroundColour", int32_t(background_));
  reg.WriteByte(key, "CompassOpacity", opacity_);
  reg.WriteBool(key, "AutoPositioning", autoPositioning_);
  reg.WriteBool(key, "CompassAttitudeSwitch", compassAttitudeSwitch_);
  reg.WriteByte(key, "CompassAttitudePosition", uint8_t(position_));
  reg.WriteInteger(key, "Smoothing", smoothing_);
  // An active trigger forces the label to show, so the user's stored choice is left alone then.
  // isHidden is asked because isVisible would also be false while the window itself is not shown.
  if (!ttlTrigger_) reg.WriteBool(key, "FPScounter", !rateLabel_->isHidden());
  reg.WriteBool(key, "MovementFilterOn", movementFilterOn_);
  reg.WriteInteger(key, "MovementFilterThreshold", movementThreshold_);
  reg.WriteInteger(key, "MovementFilterMaxFrame", movementMaxFrame_);
  reg.WriteBool(key, "TalmiraHeadFlipped", headFlipped_);
  reg.WriteBool(key, "TalmiraHeadInverted", headInverted_);
  const TMarkerInfo &fan = *fanMarkers_->Pair(0);
  reg.WriteBool(key, "TalmiraOverlayVisible", fan.Shown);
  reg.WriteFloat(key, "TalmiraOverlaySizeX", fan.PlotSize.X);
  reg.WriteFloat(key, "TalmiraOverlaySizeY", fan.PlotSize.Y);
  reg.WriteFloat(key, "TalmiraOverlayPosX", fan.PlotPos.X);
  reg.WriteFloat(key, "TalmiraOverlayPosY", fan.PlotPos.Y);
  reg.WriteInteger(key, "TalmiraOverlayStyle", fan.MarkId);
  reg.WriteInteger(key, "TalmiraOverlayLineWidth", fan.LineWidth);
  reg.WriteBool(key, "TalmiraOverlayCentreVisible", fan.PairNext->Shown);
  for (int n = 1; n <= 8; ++n) {
    const TMarkerInfo *pair = overlayMarkers_->Pair((n - 1) / 2);
    if (!pair) continue;
    const TMarkerInfo &m = (n % 2 == 0) ? *pair->PairNext : *pair;
    const double v[2] = {m.PlotPos.X, m.PlotPos.Y};
    reg.WriteBool(key, "OverlayMarker" + std::to_string(n) + "On", m.Shown);
    reg.WriteBinary(key, "OverlayMarker" + std::to_string(n) + "Position", v, sizeof v);
  }
  // A pop-up still being held counts as open, so saving before it has been shown does not lose it.
  for (int pair = 0; pair < TMarkerManagerV2::kMaxPairs; ++pair)
    reg.WriteBool(key, MarkerPopupValue(pair), IsMarkerPopupVisible(pair) || heldMarkerPopups_[size_t(pair)]);
}
