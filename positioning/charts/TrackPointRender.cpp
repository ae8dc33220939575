// The pictures of a track point: its symbol shapes and its labels.

#include "positioning/charts/TrackPoint.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "positioning/charts/MarkerPictures.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kOutlineWidth = 1.35;

QColor QCol(TColor32 c) { return QColor::fromRgba(c); }

QImage Blank(int width, int height) {
  QImage image(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

int SymbolSide(double side) {
  if (!(side > 0)) return 0;
  return int(std::min<double>(side, TTrackPoint::kMaxSymbolSide));
}

// Lines of outlined text at baselines 1, 2, ... font heights, as wide as the
// widest line needs.
QImage TextPicture(const std::vector<QString> &lines, int fontHeight, int height, TColor32 inner, TColor32 outer,
                   double outline, const QString &fallback) {
  const QFont font = ChartLabelFont(fontHeight, fallback);
  const QFontMetricsF metrics(font);
  double widest = 0;
  for (const QString &l : lines) widest = std::max(widest, metrics.horizontalAdvance(l));
  const int margin = int(std::ceil(outline)) + 2;
  QImage image = Blank(int(std::ceil(widest)) + 2 * margin, height);
  if (image.isNull()) return image;
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  for (size_t i = 0; i < lines.size(); ++i) path.addText(margin, double(fontHeight) * double(i + 1), font, lines[i]);
  if ((outer >> 24) != 0 && outline > 0) p.strokePath(path, QPen(QCol(outer), outline));
  p.fillPath(path, QCol(inner));
  return image;
}

} // namespace

void TTrackPoint::RenderSymbol() { RenderShape(); }

// The symbol picture: a circle, square or triangle of `size` pixels; an
// empty picture of that size for an "Image" marker (the chart pastes its
// icon or file) and none for a "Range" marker (the chart paints it).
void TTrackPoint::RenderShape() {
  const int size = SymbolSide(size_);
  if (symbolKind_ == skRange) {
    symbol_ = QImage();
    return;
  }
  symbol_ = Blank(size, size);
  if (symbolKind_ > skRange || size == 0) return;
  const QColor colour = QCol(::SetAlpha(colour_, 255));
  QPainter p(&symbol_);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  switch (symbolKind_) {
  case skCircle:
    p.drawEllipse(QRectF(0, 0, size, size));
    break;
  case skSquare:
    p.fillRect(QRectF(0, 0, size, size), colour);
    break;
  case skTriangle: {
    const QPointF tri[3] = {{size / 2.0, 0}, {double(size), double(size)}, {0, double(size)}};
    p.drawPolygon(tri, 3, Qt::WindingFill);
    break;
  }
  default:
    break;
  }
}

namespace {

// Figures wider than this many pixels are taken as this wide: far beyond
// any screen, and still exact in a double.
constexpr double kTrackFigureMost = 1e9;

// The square a figure centred on (x, y) and `side` pixels across fills:
// its top-left corner at x - side div 2, y - side div 2, as a picture of
// that side would be pasted.
QRectF TrackFigureBox(int x, int y, double side) {
  side = std::min(side, kTrackFigureMost);
  const double half = std::floor(side / 2);
  return QRectF(x - half, y - half, side, side);
}

// The round figure of `box` as far as it can show on the painter's device:
// an empty rectangle when it cannot reach the device; else the box, shrunk
// about its centre to just past the device's farthest corner where it is
// larger, which changes no pixel on the device (the figure's edge then
// lies outside it). Device pixels; the painter draws untransformed.
QRectF TrackFigureReach(const QPainter &p, const QRectF &box) {
  const double w = p.device()->width(), h = p.device()->height();
  // Past the outline's half width and its antialiased edge.
  constexpr double margin = 4;
  const QPointF c = box.center();
  const double r = box.width() / 2;
  const double nx = std::clamp(c.x(), 0.0, w), ny = std::clamp(c.y(), 0.0, h);
  if (std::hypot(c.x() - nx, c.y() - ny) > r + margin) return {};
  const double far = std::hypot(std::max(c.x(), w - c.x()), std::max(c.y(), h - c.y()));
  if (r <= far + margin) return box;
  const double reach = far + margin;
  return QRectF(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach);
}

} // namespace

const QImage &TTrackPoint::ShownPicture() const {
  if (picture_.isNull()) {
    shownPicture_ = QImage();
    shownFrom_ = 0;
  } else if (shownPicture_.isNull() || shownFrom_ != picture_.cacheKey()) {
    shownPicture_ = PictureWithKeyClear(picture_);
    shownFrom_ = picture_.cacheKey();
  }
  return shownPicture_;
}

void TTrackPoint::PaintRange(QPainter &p, int x, int y) const {
  const double side = scale_ > 0 ? double(Round(size_ / scale_)) : double(size_);
  if (!(side > 0)) return;
  const QRectF box = TrackFigureBox(x, y, side);
  const QRectF reach = TrackFigureReach(p, box);
  if (reach.isEmpty()) return;
  QPainterPath figure;
  const double span = sectorA_ - sectorB_;
  if (sectorA_ != sectorB_ && std::fabs(span) >= 5) {
    double sweep = std::fmod(span, 360.0);
    if (sweep < 0) sweep += 360;
    figure.moveTo(reach.center());
    figure.arcTo(reach, sectorB_, sweep);
    figure.closeSubpath();
  } else {
    figure.addEllipse(reach);
  }
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (showPicture_ && !picture_.isNull()) {
    // The picture is stretched over the whole figure; only the part that
    // lands on the device is drawn.
    const QImage &shown = ShownPicture();
    const QRectF on = box.intersected(QRectF(0, 0, p.device()->width(), p.device()->height()));
    if (!on.isEmpty()) {
      const double sx = shown.width() / box.width(), sy = shown.height() / box.height();
      const QRectF from((on.left() - box.left()) * sx, (on.top() - box.top()) * sy, on.width() * sx, on.height() * sy);
      p.setOpacity(pictureAlpha_ / 255.0);
      p.drawImage(on, shown, from);
      p.setOpacity(1.0);
    }
  } else {
    p.fillPath(figure, QCol(::SetAlpha(colour_, alpha_)));
  }
  if (outlined_) p.strokePath(figure, QPen(QCol(::SetAlpha(colour_, 200)), kOutlineWidth));
  p.restore();
}

void TTrackPoint::PaintSafetyZone(QPainter &p, int x, int y) const {
  if (!HasSafetyZone()) return;
  const QRectF reach = TrackFigureReach(p, TrackFigureBox(x, y, std::ceil(2.0 * index_ / scale_)));
  if (reach.isEmpty()) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QCol(::SetAlpha(colour_, 130)));
  p.drawEllipse(reach);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QCol(::SetAlpha(colour_, 180)), kOutlineWidth));
  p.drawEllipse(reach);
  p.restore();
}

// ---------------------------------------------------------------------------
// Labels

TTrackPoint::LabelCache &TTrackPoint::Labels() const {
  if (!labels_) labels_ = std::make_unique<LabelCache>();
  return *labels_;
}

void TTrackPoint::InvalidateLabels(bool position, bool notes) {
  if (!labels_) return;
  if (position) labels_->position.valid = false;
  if (notes) labels_->notes.valid = false;
}

void TTrackPoint::RenderIDLabel(const std::string &text) {
  idText_ = text;
  if (labels_) labels_->id.valid = false;
}

void TTrackPoint::RenderNameLabel(const std::string &text) {
  nameText_ = text;
  if (labels_) labels_->name.valid = false;
}

const QImage &TTrackPoint::PositionLabel(const QString &fallback) const {
  LabelCache::Entry &e = Labels().position;
  if (e.valid && e.family == fallback) return e.image;
  std::vector<QString> lines;
  int fontHeight = 22, extra = 15;
  if (coordinateSystem_ == csUTM) {
    lines = {FromCp1252(FormatFixed(gridPos_.East, 0) + "E"), FromCp1252(FormatFixed(gridPos_.North, 0) + "N")};
  } else {
    TLatLongString text;
    FormatLatLongText(geoPos_, coordinateSystem_, text);
    lines = {FromCp1252(text.Lat), FromCp1252(text.Lon)};
    fontHeight = 20;
    extra = 13;
  }
  e.image = TextPicture(lines, fontHeight, 2 * fontHeight + extra, labelInner_, labelOuter_, 1.35, fallback);
  e.family = fallback;
  e.valid = true;
  return e.image;
}

const QImage &TTrackPoint::NotesLabel(const QString &fallback) const {
  LabelCache::Entry &e = Labels().notes;
  if (e.valid && e.family == fallback) return e.image;
  std::vector<QString> lines;
  for (const std::string &l : textLines_) lines.push_back(FromCp1252(l));
  e.image = lines.empty()
                ? QImage()
                : TextPicture(lines, 22, int(lines.size()) * 22 + 15, labelInner_, labelOuter_, 1.5, fallback);
  e.family = fallback;
  e.valid = true;
  return e.image;
}

const QImage &TTrackPoint::IDLabel(const QString &fallback) const {
  LabelCache::Entry &e = Labels().id;
  if (e.valid && e.family == fallback) return e.image;
  e.image = (idText_.empty() || idText_ == "0")
                ? QImage()
                : TextPicture({FromCp1252(idText_)}, 22, 30, labelInner_, 0, 0, fallback);
  e.family = fallback;
  e.valid = true;
  return e.image;
}

const QImage &TTrackPoint::NameLabel(const QString &fallback) const {
  LabelCache::Entry &e = Labels().name;
  if (e.valid && e.family == fallback) return e.image;
  e.image = nameText_.empty() ? QImage() : TextPicture({FromCp1252(nameText_)}, 22, 30, labelInner_, 0, 0, fallback);
  e.family = fallback;
  e.valid = true;
  return e.image;
}
