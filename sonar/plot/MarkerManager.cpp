/*
 * Keeps plot marks in two forms and answers which mark lies under a point. The first manager is a
 * slot table: callers get an index from an add call, change the mark through the setters, and
 * DrawMarker turns its plot position into pixels and paints it on the 8-bit canvas. It reads
 * origin and scale through the owner's pointers at each draw, so those values must outlive it, and
 * an erase hits the right pixels only while they are as they were at the draw. The second manager
 * does no drawing here: it owns pairs of linked records and keeps each one's plot and pixel values
 * in step.
 */
#include "sonar/plot/MarkerManager.h"

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "core/base/Text.h"
#include "core/widgets/Raster8.h"
#include "core/widgets/V4BitmapControl.h"
#include "logging/Geodesy.h"

#include <QApplication>
#include <cmath>

// Numbers 1 to 300 get a T and all others except 0 and 304 a B, so 17 gives T17 and 302 gives
// B302.
std::string GetMarkerName(int number) {
  if (number == 0) return "R0";
  if (number == 304) return "INS";
  std::string name(1, number >= 1 && number <= 300 ? 'T' : 'B');
  name += std::to_string(number);
  return name;
}

TMarkerManager::TMarkerManager(TV4BitmapControl *control, TCanvasGetter getCanvas, const QPoint *origin,
                               const double *scale, uint8_t defaultColour, bool flipY)
    : DefaultColour(defaultColour), FlipY(flipY), plotControl_(control), getCanvas_(std::move(getCanvas)),
      plotOrigin_(origin), plotScale_(scale) {}

TMarkerManager::~TMarkerManager() {
  plotControl_ = nullptr; // nothing is drawn while the marks go
  DeleteAllMarkers();
}

bool TMarkerManager::MarkerExists(int index) const {
  return index >= 0 && index < kMaxMarkers && slots_[size_t(index)] != nullptr;
}

// The search starts at firstFree_ because every slot below it is taken. Returns -1 when the table
// is full.
int TMarkerManager::FindFreeSlot() const {
  for (int i = firstFree_; i < kMaxMarkers; ++i)
    if (!slots_[size_t(i)]) return i;
  return -1;
}

int TMarkerManager::AddMarker(uint8_t shape, bool centreMark, double halfWidth, double halfHeight, bool pixelSized) {
  const int index = FindFreeSlot();
  if (index < 0) return -1;
  auto m = std::make_unique<TPlotMarker>();
  m->Shape = shape;
  m->CentreMark = centreMark;
  m->HalfSize = {halfWidth, halfHeight};
  m->PixelSized = pixelSized;
  m->Colour = DefaultColour;
  slots_[size_t(index)] = std::move(m);
  // usedEnd_ is one past the highest slot in use, which lets the loops over marks stop early. With
  // slots 0 to 4 taken, adding at 5 makes it 6.
  usedEnd_ = std::max(usedEnd_, index + 1);
  firstFree_ = index + 1;
  return index;
}

int TMarkerManager::AddColouredMarker(uint8_t shape, uint8_t colour, double halfWidth, double halfHeight,
                                      bool centreMark, bool pixelSized) {
  const int index = AddMarker(shape, centreMark, halfWidth, halfHeight, pixelSized);
  if (index < 0) return 0;
  slots_[size_t(index)]->Colour = colour;
  return index;
}

int TMarkerManager::AddRectMarker(double x1, double y1, double x2, double y2) {
  const int index = AddMarker(msSquare, false, 0, 0, true);
  if (index >= 0) SetMarkerRect(index, x1, y1, x2, y2);
  return index;
}

// The mark is hidden while its record still exists, since DrawMarker needs the old shape and place
// to erase it. Lowering firstFree_ keeps the rule that no free slot lies below it, and usedEnd_
// then drops past any empty slots at the end. An empty or out-of-range index does nothing.
void TMarkerManager::DeleteMarker(int index) {
  if (!MarkerExists(index)) return;
  SetMarkerVisible(index, false);
  slots_[size_t(index)].reset();
  firstFree_ = std::min(firstFree_, index);
  while (usedEnd_ > 0 && !slots_[size_t(usedEnd_ - 1)]) --usedEnd_;
}

void TMarkerManager::DeleteMarkersFrom(int first) {
  // DeleteMarker may lower usedEnd_ during the loop, which only ends it sooner: nothing is stored
  // beyond that point.
  for (int i = std::max(first, 0); i < usedEnd_; ++i) DeleteMarker(i);
}

// Setters that alter the look of a mark go through here. A shown mark is first drawn as hidden
// with its old values, so that exactly the old pixels are erased, then changed and drawn again.
// Changing the record first would leave the old outline on the picture. A hidden mark is changed
// without drawing.
template <class F> void TMarkerManager::Change(int index, F change) {
  TPlotMarker *m = Find(index);
  if (!m) return;
  const bool shown = m->Shown;
  if (shown) {
    m->Shown = false;
    DrawMarker(index);
  }
  change(*m);
  if (shown) {
    m->Shown = true;
    DrawMarker(index);
  }
}

bool TMarkerManager::GetMarkerVisible(int index) const {
  const TPlotMarker *m = Find(index);
  return m && m->Shown;
}

void TMarkerManager::SetMarkerVisible(int index, bool visible) {
  TPlotMarker *m = Find(index);
  // Nothing is drawn when the state stays the same; repainting a mark that is already shown is the
  // job of RedrawMarkers.
  if (!m || m->Shown == visible) return;
  m->Shown = visible;
  DrawMarker(index);
}

TDoublePoint TMarkerManager::GetMarkerCentre(int index) const {
  const TPlotMarker *m = Find(index);
  return m ? m->Centre : TDoublePoint{};
}

void TMarkerManager::SetMarkerCentre(int index, TDoublePoint centre) {
  Change(index, [&](TPlotMarker &m) { m.Centre = centre; });
}

TDoublePoint TMarkerManager::GetMarkerPolar(int index) const {
  const TPlotMarker *m = Find(index);
  if (!m) return {};
  const TPolarRec p = CartesianToPolar(m->Centre.X, m->Centre.Y);
  // The range is returned in X and the bearing in Y.
  return {p.Range, p.Bearing};
}

// Stores the position without a redraw, so a position text shows it from the next draw on.
void TMarkerManager::SetMarkerGeoPosition(int index, const TLLRec &position) {
  if (TPlotMarker *m = Find(index)) m->GeoPosition = position;
}

TDoublePoint TMarkerManager::GetMarkerSize(int index) const {
  const TPlotMarker *m = Find(index);
  return m ? m->HalfSize : TDoublePoint{};
}

void TMarkerManager::SetMarkerSize(int index, TDoublePoint halfSize) {
  Change(index, [&](TPlotMarker &m) { m.HalfSize = halfSize; });
}

void TMarkerManager::SetMarkerPenWidth(int index, double width) {
  Change(index, [&](TPlotMarker &m) { m.PenWidth = width; });
}

uint8_t TMarkerManager::GetMarkerType(int index) const {
  const TPlotMarker *m = Find(index);
  return m ? m->Shape : uint8_t(msCircle);
}

void TMarkerManager::SetMarkerType(int index, uint8_t shape) {
  Change(index, [&](TPlotMarker &m) { m.Shape = shape; });
}

bool TMarkerManager::GetMarkerPixelSized(int index) const {
  const TPlotMarker *m = Find(index);
  return m && m->PixelSized;
}

bool TMarkerManager::GetMarkerCentreMark(int index) const {
  const TPlotMarker *m = Find(index);
  return m && m->CentreMark;
}

void TMarkerManager::SetMarkerCentreMark(int index, bool on) {
  Change(index, [&](TPlotMarker &m) { m.CentreMark = on; });
}

// Setting a name also turns off the name made from the slot number, even if the new name is empty;
// such a mark then has no name text.
void TMarkerManager::SetMarkerName(int index, const std::string &name) {
  Change(index, [&](TPlotMarker &m) {
    m.OwnName = true;
    m.Name = name;
  });
}

// The corners may come in either order: x 30 and 10 with y 1 and 5 give centre (20, 3) and half
// size (10, 2). The mark is hidden before its fields change, for the same reason as in Change, but
// it always ends up shown and sized in plot units, whatever it was before.
bool TMarkerManager::SetMarkerRect(int index, double x1, double y1, double x2, double y2) {
  TPlotMarker *m = Find(index);
  if (!m) return false;
  SetMarkerVisible(index, false);
  m->Centre = {(x1 + x2) / 2, (y1 + y2) / 2};
  m->HalfSize = {std::fabs(x1 - x2) / 2, std::fabs(y1 - y2) / 2};
  m->PixelSized = false;
  SetMarkerVisible(index, true);
  return true;
}

// ---- Drawing ----

QPoint TMarkerManager::CentrePixel(const TPlotMarker &m) const {
  QPoint c;
  MetresToPixel(m.Centre, *plotOrigin_, FlipY, *plotScale_, c);
  return c;
}

void TMarkerManager::DrawShape(TRaster8 &canvas, const TPlotMarker &m, QPoint c, int w, int h, QPoint lineEnd) const {
  const int x = c.x(), y = c.y();
  auto cross = [&] {
    canvas.MoveTo(x - w, y);
    canvas.LineTo(x + w, y);
    canvas.MoveTo(x, y - h);
    canvas.LineTo(x, y + h);
  };
  auto square = [&](int sw, int sh) {
    const QPoint pts[] = {{x - sw, y - sh}, {x + sw, y - sh}, {x + sw, y + sh}, {x - sw, y + sh}};
    canvas.Polygon(pts);
  };
  // The flat side is at the top and the tip points down, as y grows downwards.
  auto triangle = [&](int tw, int th) {
    const QPoint pts[] = {{x - tw, y - th}, {x + tw, y - th}, {x, y + th}};
    canvas.Polygon(pts);
  };
  // Half of the half sizes, for the inner outline of the double shapes: w = 10 puts the inner one
  // 5 pixels from the centre.
  const int hw = int(Round(w / 2.0)), hh = int(Round(h / 2.0));
  switch (m.Shape) {
  case msCross:
    cross();
    break;
  case msCrossDiamond:
    cross();
    canvas.MoveTo(x - w, y);
    canvas.LineTo(x, y + h);
    canvas.LineTo(x + w, y);
    canvas.LineTo(x, y - h);
    canvas.LineTo(x - w, y);
    break;
  case msCircle:
    canvas.Ellipse(x - w, y - h, x + w, y + h);
    break;
  case msDoubleCircle:
    canvas.Ellipse(x - w, y - h, x + w, y + h);
    canvas.Ellipse(x - hw, y - hh, x + hw, y + hh);
    break;
  case msSquare:
    square(w, h);
    break;
  case msDoubleSquare:
    square(w, h);
    square(hw, hh);
    break;
  case msTriangle:
    triangle(w, h);
    break;
  case msDoubleTriangle:
    triangle(w, h);
    triangle(hw, hh);
    break;
  case msDot:
    canvas.MoveTo(x, y);
    canvas.LineTo(x + 1, y);
    break;
  case msLine:
    canvas.MoveTo(x, y);
    canvas.LineTo(lineEnd.x(), lineEnd.y());
    break;
  default:
    break;
  }
}

void TMarkerManager::DrawMarker(int index) {
  const TPlotMarker *m = Find(index);
  // With no control, no canvas or no origin or scale the call draws nothing, but the Shown flag
  // set by the caller stays as it is.
  if (!m || !plotControl_ || !plotScale_ || !plotOrigin_ || !getCanvas_) return;
  TRaster8 *canvas = getCanvas_();
  if (!canvas) return;
  const double scale = *plotScale_;
  const QPoint c = CentrePixel(*m);

  // Plane mode sets the default colour's bits to draw and clears them to
  // erase; copy mode paints the mark's colour or the erase colour.
  if (CopyMode) {
    canvas->Mode = TRasterMode::Copy;
    canvas->PenColor = m->Shown ? m->Colour : EraseColour;
  } else {
    canvas->Mode = m->Shown ? TRasterMode::Or : TRasterMode::AndNot;
    canvas->PenColor = DefaultColour;
  }
  canvas->BrushSolid = false;

  int w = 0, h = 0, penWidth = 0;
  QPoint lineEnd;
  if (m->PixelSized) {
    w = int(Round(m->HalfSize.X));
    h = int(Round(m->HalfSize.Y));
    penWidth = int(Round(m->PenWidth));
    // For msLine the half size serves as the far end of the line. It is a place on the canvas in
    // its own right, not an offset from the centre; in plot units it goes through the same origin
    // and scale as a centre.
    lineEnd = QPoint(w, h);
  } else {
    penWidth = scale != 0 ? int(Round(m->PenWidth / scale)) : 0;
    MetresToPixel(m->HalfSize, *plotOrigin_, FlipY, scale, lineEnd);
    // Scale is plot units per pixel, so a half width of 5 at scale 0.5 becomes 10 pixels. A zero
    // scale leaves the size at 0 instead of dividing by it.
    if (scale != 0) {
      w = int(Round(m->HalfSize.X / scale));
      h = int(Round(m->HalfSize.Y / scale));
    }
  }

  // A pen wider than one pixel covers a square around every pixel of the
  // thin outline. Every mode is idempotent, so overlapping copies draw and
  // erase the same pixels.
  const int pw = std::clamp(penWidth, 1, 64);
  // Integer division cuts towards zero: width 3 covers offsets -1 to 1, while width 2 covers 0 to
  // 1, so even widths reach one pixel further right and down.
  const int lo = -(pw - 1) / 2;
  for (int dy = lo; dy < lo + pw; ++dy)
    for (int dx = lo; dx < lo + pw; ++dx) DrawShape(*canvas, *m, c + QPoint(dx, dy), w, h, lineEnd + QPoint(dx, dy));

  // Must come before the switch to copy mode below, as it relies on the draw or erase mode set
  // above. Its arms are a fixed 2 pixels, whatever the mark's size.
  if (m->CentreMark) {
    canvas->MoveTo(c.x() - 2, c.y());
    canvas->LineTo(c.x() + 2, c.y());
    canvas->MoveTo(c.x(), c.y() - 2);
    canvas->LineTo(c.x(), c.y() + 2);
  }

  if (!LabelText.empty()) QApplication::beep();

  // Texts are written in the default colour whether the mark is drawn or
  // erased; they go when the owner repaints the picture.
  canvas->Mode = TRasterMode::Copy;
  canvas->PenColor = DefaultColour;
  if (m->OwnName) {
    if (!LabelText.empty() && !m->Name.empty())
      canvas->TextOut(c.x() + h, c.y() - 2 * h, QString::fromStdString(m->Name));
  } else if (index >= kFirstNamedSlot && index <= kLastNamedSlot && (!LabelText.empty() || index >= 339)) {
    canvas->TextOut(c.x() + h, c.y() - 2 * h, QString::fromStdString(GetMarkerName(index - kFirstNamedSlot)));
  }

  // Only the first eight slots carry position texts. With h = 10 the latitude goes 30 pixels and
  // the longitude 15 pixels above the centre, both 20 to the right. The flag records that the
  // texts were put on the picture; a msLine mark without texts leaves it unchanged.
  if (index < 8) {
    // A position is known when it lies away from the null point; south and
    // west positions are known too.
    const bool known = std::fabs(m->GeoPosition.Lat) > 1 || std::fabs(m->GeoPosition.Lon) > 1;
    if (ShowPositions && known) {
      TDegMinRec dm;
      LatLongToDegMin(dm, m->GeoPosition);
      canvas->TextOut(c.x() + 2 * h, c.y() - 3 * h, FromCp1252(FormatLatitudeDegMin(dm)));
      canvas->TextOut(c.x() + 2 * h, c.y() - int(Round(1.5 * h)), FromCp1252(FormatLongitudeDegMin(dm)));
      PositionTextShown[size_t(index)] = true;
    } else if (m->Shape != msLine) {
      PositionTextShown[size_t(index)] = false;
    }
  }
  plotControl_->update();
}

void TMarkerManager::RedrawMarkers() {
  for (int i = 0; i < usedEnd_; ++i)
    if (GetMarkerVisible(i)) DrawMarker(i);
}

QRect TMarkerManager::GetMarkerScreenRect(int index) const {
  const TPlotMarker *m = Find(index);
  // Shapes numbered above msDoubleTriangle have no box. The null rectangle contains no point, so
  // PointInMarker never finds them.
  if (!m || m->Shape > msDoubleTriangle || !plotScale_ || !plotOrigin_) return QRect();
  const QPoint c = CentrePixel(*m);
  int w = 0, h = 0;
  if (m->PixelSized) {
    w = int(Round(m->HalfSize.X));
    h = int(Round(m->HalfSize.Y));
  } else if (*plotScale_ != 0) {
    w = int(Round(m->HalfSize.X / *plotScale_));
    h = int(Round(m->HalfSize.Y / *plotScale_));
  }
  // Left and top inside, right and bottom the first pixels outside.
  return QRect(QPoint(c.x() - w, c.y() - h), QPoint(c.x() + w - 1, c.y() + h - 1));
}

bool TMarkerManager::PointInMarker(TDoublePoint point, int index) const {
  if (!GetMarkerVisible(index) || !plotScale_ || !plotOrigin_) return false;
  QPoint p;
  MetresToPixel(point, *plotOrigin_, FlipY, *plotScale_, p);
  return GetMarkerScreenRect(index).contains(p);
}

// Where visible marks overlap, the lowest index wins.
int TMarkerManager::MarkerAtPoint(TDoublePoint point) const {
  for (int i = 0; i < usedEnd_; ++i)
    if (PointInMarker(point, i)) return i;
  return -1;
}

// ---- TMarkerManagerV2 ----

TMarkerManagerV2::TMarkerManagerV2(int pairCount) {
  // The colour comes first because NewMarkerInfo copies it into each new record.
  SetColour(kOpaqueRed);
  pairCount_ = std::clamp(pairCount, 0, kMaxPairs);
  for (int i = 0; i < pairCount_; ++i) {
    // Ids follow the place in the table: pair 3 holds ids 6 and 7. PairNext only points at the
    // second record, which seconds_ owns.
    pairs_[size_t(i)] = NewMarkerInfo(uint8_t(2 * i));
    seconds_[size_t(i)] = NewMarkerInfo(uint8_t(2 * i + 1));
    pairs_[size_t(i)]->PairNext = seconds_[size_t(i)].get();
  }
}

TMarkerManagerV2::~TMarkerManagerV2() {
  for (int i = 0; i < kMaxPairs; ++i) {
    seconds_[size_t(i)].reset();
    pairs_[size_t(i)].reset();
  }
}

std::unique_ptr<TMarkerInfo> TMarkerManagerV2::NewMarkerInfo(uint8_t id) {
  auto rec = std::make_unique<TMarkerInfo>();
  rec->MarkId = id;
  rec->Colour = colour_;
  // SetSize looks at MarkId, so the id has to be set before this call.
  SetSize(*rec, {1, 1});
  return rec;
}

template <class F> void TMarkerManagerV2::ForEachRecord(F f) {
  for (int i = 0; i < pairCount_; ++i) {
    if (seconds_[size_t(i)]) f(*seconds_[size_t(i)]);
    if (pairs_[size_t(i)]) f(*pairs_[size_t(i)]);
  }
}

// PixelSize is the full width and height, so half of it lies on either side of the position.
// Points exactly on an edge miss. Lower pairs win, and within a pair the first record is tried
// before the second.
TMarkerInfo *TMarkerManagerV2::MarkerAtPixel(TSinglePoint point) const {
  auto hit = [&](const TMarkerInfo &r) {
    const float hw = r.PixelSize.X / 2, hh = r.PixelSize.Y / 2;
    return r.PixelPos.X - hw < point.X && point.X < r.PixelPos.X + hw && r.PixelPos.Y - hh < point.Y &&
           point.Y < r.PixelPos.Y + hh;
  };
  for (int i = 0; i < pairCount_; ++i) {
    if (pairs_[size_t(i)] && hit(*pairs_[size_t(i)])) return pairs_[size_t(i)].get();
    if (seconds_[size_t(i)] && hit(*seconds_[size_t(i)])) return seconds_[size_t(i)].get();
  }
  return nullptr;
}

void TMarkerManagerV2::SetPixelPos(TMarkerInfo &rec, TSinglePoint pixel) {
  rec.PixelPos = pixel;
  // The plot position is worked out from the rounded pixel, while PixelPos keeps its fraction.
  rec.PlotPos = PixelToMetres(QPoint(int(Round(pixel.X)), int(Round(pixel.Y))), PlotOrigin, FlipY, PlotScale);
}

void TMarkerManagerV2::SetPosition(TMarkerInfo &rec, TDoublePoint plotPos) {
  rec.PlotPos = plotPos;
  MetresToPixelF(plotPos, PlotOrigin, FlipY, PlotScale, rec.PixelPos);
}

void TMarkerManagerV2::SetSize(TMarkerInfo &rec, TSinglePoint size) {
  rec.PlotSize = size;
  // A scaled size is size * 10 / PlotScale, so 3 at scale 0.5 gives 60 pixels. The record with id
  // 10 keeps the pixel size it has in that case. Without scaling, or with a zero scale, every
  // record gets 30 by 30 pixels.
  if (ScaleSizes && PlotScale != 0) {
    if (rec.MarkId != 10) rec.PixelSize = {float(size.X * 10 / PlotScale), float(size.Y * 10 / PlotScale)};
  } else {
    rec.PixelSize = {30, 30};
  }
}

// PlotPos and PlotSize are the lasting values; the pixel values are worked out again from them for
// the current origin and scale. With a zero scale the old pixel values stay.
void TMarkerManagerV2::Rescale() {
  if (PlotScale == 0) return;
  ForEachRecord([this](TMarkerInfo &r) {
    MetresToPixelF(r.PlotPos, PlotOrigin, FlipY, PlotScale, r.PixelPos);
    SetSize(r, r.PlotSize);
  });
}

void TMarkerManagerV2::SetColour(uint32_t argb) {
  colour_ = argb;
  ForEachRecord([argb](TMarkerInfo &r) { r.Colour = argb; });
}
