// The pictures of a track point: its symbol shapes and its labels.

#include "positioning/charts/TrackPoint.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"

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

void TTrackPoint::RenderShape() {
  const int size = SymbolSide(size_);
  const TColor32 colour = ::SetAlpha(colour_, symbolKind_ == skRange ? alpha_ : 255);
  if (symbolKind_ > skRange) {
    symbol_ = Blank(size, size);
    return;
  }
  if (symbolKind_ == skRange) {
    const int side = scale_ > 0 ? SymbolSide(double(Round(size_ / scale_))) : size;
    symbol_ = Blank(side, side);
    if (side == 0) return;
    QPainter p(&symbol_);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, side, side);
    QPainterPath figure;
    const double span = sectorA_ - sectorB_;
    if (sectorA_ != sectorB_ && std::fabs(span) >= 5) {
      double sweep = std::fmod(span, 360.0);
      if (sweep < 0) sweep += 360;
      figure.moveTo(box.center());
      figure.arcTo(box, sectorB_, sweep);
      figure.closeSubpath();
    } else {
      figure.addEllipse(box);
    }
    if (showPicture_ && !picture_.isNull()) {
      QImage picture = picture_.convertToFormat(QImage::Format_ARGB32);
      const QRgb key = picture.pixel(0, 0);
      for (int y = 0; y < picture.height(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
          if (row[x] == key) row[x] = 0;
      }
      p.setOpacity(pictureAlpha_ / 255.0);
      p.drawImage(box, picture);
      p.setOpacity(1.0);
    } else {
      p.fillPath(figure, QCol(colour));
    }
    if (outlined_) p.strokePath(figure, QPen(QCol(::SetAlpha(colour_, 200)), kOutlineWidth));
    return;
  }
  // Circle, square and triangle, over a safety zone when the marker has one.
  int side = size;
  int zone = 0;
  if (index_ > 0 && scale_ > 0) {
    zone = SymbolSide(std::ceil(2.0 * index_ / scale_));
    side = std::max(zone, size);
  }
  symbol_ = Blank(side, side);
  if (side == 0) return;
  QPainter p(&symbol_);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  if (zone > 0) {
    const double at = (side - zone) / 2.0;
    const QRectF circle(at, at, zone, zone);
    p.setBrush(QCol(::SetAlpha(colour_, 130)));
    p.drawEllipse(circle);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QCol(::SetAlpha(colour_, 180)), kOutlineWidth));
    p.drawEllipse(circle);
    p.setPen(Qt::NoPen);
  }
  const double o = (side - size) / 2.0;
  p.setBrush(QCol(colour));
  switch (symbolKind_) {
  case skCircle:
    p.drawEllipse(QRectF(o, o, size, size));
    break;
  case skSquare:
    p.fillRect(QRectF(o, o, size, size), QCol(colour));
    break;
  case skTriangle: {
    const QPointF tri[3] = {{o + size / 2.0, o}, {o + size, o + size}, {o, o + size}};
    p.drawPolygon(tri, 3, Qt::WindingFill);
    break;
  }
  default:
    break;
  }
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
