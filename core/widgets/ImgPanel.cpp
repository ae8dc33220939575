/*
 * Paints a panel from three consecutive pictures of an image list: the face at the image index,
 * then the mask that says where the face colour shows, then a marker whose colour changes bound
 * the caption. Each is first fitted to the panel's width. The caption's rectangle is kept between
 * paints, so whatever changes the list, index or width has to find it again. Without a list the
 * panel paints and keeps its text as its base class does.
 */
#include "core/widgets/ImgPanel.h"

#include "core/widgets/ImageList.h"

#include <QPainter>

QImage FitImageToWidth(const QImage &image, int width) {
  if (image.isNull() || width <= 0 || image.width() == width) return image;
  const QImage src = image.convertToFormat(QImage::Format_RGB32);
  const int iw = src.width(), h = src.height();
  QImage out(width, h, QImage::Format_RGB32);
  auto copyColumn = [&](int from, int to) {
    for (int y = 0; y < h; ++y) reinterpret_cast<QRgb *>(out.scanLine(y))[to] = src.pixel(from, y);
  };
  // Widening repeats the middle column and leaves both ends unstretched: from 5 to 9 columns, 0
  // and 1 stay, column 2 fills 2 to 5, and columns 2 to 4 land on 6 to 8.
  if (iw < width) {
    const int half = iw / 2;
    const int rightStart = width - (iw - half);
    for (int x = 0; x < half; ++x) copyColumn(x, x);
    for (int x = half; x < rightStart; ++x) copyColumn(half, x);
    for (int x = half; x < iw; ++x) copyColumn(x, rightStart + (x - half));
  } else {
    // Narrowing drops columns from the middle: from 9 to 5, columns 0 to 2 and 7 to 8 remain.
    const int right = width / 2;
    const int left = width - right;
    for (int x = 0; x < left; ++x) copyColumn(x, x);
    for (int x = 0; x < right; ++x) copyColumn(iw - right + x, left + x);
  }
  return out;
}

void TintImage(QImage &image, const QImage &mask, const QColor &colour) {
  if (image.isNull() || mask.isNull()) return;
  if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
  const QImage m = mask.convertToFormat(QImage::Format_RGB32);
  const QRgb brush = colour.rgb() & 0xFFFFFF;
  const int w = std::min(image.width(), m.width());
  const int h = std::min(image.height(), m.height());
  for (int y = 0; y < h; ++y) {
    QRgb *d = reinterpret_cast<QRgb *>(image.scanLine(y));
    const QRgb *s = reinterpret_cast<const QRgb *>(m.constScanLine(y));
    // Works bit by bit: a set mask bit keeps the picture's bit, a clear one takes the colour's.
    // White therefore keeps the pixel and black gives the plain colour. The top byte is set to
    // keep the pixel opaque.
    for (int x = 0; x < w; ++x) d[x] = 0xFF000000u | ((brush ^ (s[x] & (d[x] ^ brush))) & 0xFFFFFF);
  }
}

TImgPanel::TImgPanel(QWidget *parent) : TPanel(parent) {}

TImgPanel::~TImgPanel() {
  // A list destroyed while the base classes are being torn down must not call back into this
  // panel.
  if (imageList_) disconnect(imageList_, nullptr, this, nullptr);
}

void TImgPanel::SetImageList(TImageList *value) {
  if (imageList_ == value) return;
  if (imageList_) disconnect(imageList_, nullptr, this, nullptr);
  imageList_ = value;
  if (value) connect(value, &QObject::destroyed, this, [this] { ImageListGone(); });
  if (value && autoSize_) TakeListSize();
  FindCaptionRect();
  update();
}

void TImgPanel::ImageListGone() {
  imageList_ = nullptr;
  captionRect_ = QRect();
  update();
}

void TImgPanel::TakeListSize() {
  if (!imageList_) return;
  resize(imageList_->Width(), imageList_->Height());
  // resize sends no resize event when the size is unchanged, and delays it for a hidden panel, so
  // the rectangle is found here as well.
  FindCaptionRect();
}

void TImgPanel::SetImageIndex(int value) {
  if (value == imageIndex_) return;
  imageIndex_ = value;
  FindCaptionRect();
  update();
}

void TImgPanel::SetAutoSizeImageList(bool value) {
  if (value == autoSize_) return;
  autoSize_ = value;
  if (value && imageList_) TakeListSize();
}

void TImgPanel::SetHighlight(bool value) {
  if (value == highlight_) return;
  highlight_ = value;
  update();
}

void TImgPanel::SetHighlightColor(const QColor &value) {
  highlightColor_ = value;
  update();
}

// The caption has two stores, the base class's text without a list and caption_ with one; setting
// a list does not copy one to the other.
QString TImgPanel::GetCaption() const { return imageList_ ? caption_ : Text(); }

void TImgPanel::SetCaption(const QString &value) {
  if (!imageList_) {
    SetText(value);
    return;
  }
  if (value == caption_) return;
  caption_ = value;
  update(captionRect_);
}

QColor TImgPanel::GetFaceColour() const { return highlight_ ? highlightColor_ : Color(); }

QImage TImgPanel::FittedImage(int offset) const {
  if (!imageList_) return QImage();
  return FitImageToWidth(imageList_->Image(imageIndex_ + offset), width());
}

void TImgPanel::BuildImage(QImage &bitmap) {
  bitmap = QImage();
  if (!imageList_) return;
  bitmap = FittedImage(0);
  if (bitmap.isNull()) return;
  TintImage(bitmap, FittedImage(1), GetFaceColour());
}

void TImgPanel::FindCaptionRect() {
  captionRect_ = QRect();
  if (!imageList_) return;
  const QImage marker = FittedImage(2);
  if (marker.isNull() || marker.width() < 1 || marker.height() < 2) return;
  int edges[2] = {0, 0};
  int found = 0;
  const int midY = marker.height() / 2;
  // The first two colour changes along the middle row give the left edge and the column just past
  // the right one: changes at 4 and 20 mean columns 4 to 19.
  for (int x = 1; x < marker.width() && found < 2; ++x)
    if (marker.pixel(x, midY) != marker.pixel(x - 1, midY)) edges[found++] = x;
  if (found < 2) return;
  const int left = edges[0], right = edges[1];
  found = 0;
  const int midX = marker.width() / 2;
  for (int y = 1; y < marker.height() && found < 2; ++y)
    if (marker.pixel(midX, y) != marker.pixel(midX, y - 1)) edges[found++] = y;
  if (found < 2) return;
  // QRect takes its bottom right corner as included, hence the 1 taken off both ends.
  captionRect_ = QRect(QPoint(left, edges[0]), QPoint(right - 1, edges[1] - 1));
}

void TImgPanel::DrawCaption(QPainter &p) {
  if (captionRect_.isEmpty()) return;
  p.save();
  p.setClipRect(captionRect_);
  p.fillRect(captionRect_, GetFaceColour());
  p.setPen(Qt::black);
  const QFontMetrics fm(font());
  // A caption wider than the rectangle makes this negative, so both its ends are clipped alike.
  const int dx = (captionRect_.width() - fm.horizontalAdvance(caption_)) / 2;
  const int dy = (captionRect_.height() - fm.height()) / 2;
  p.drawText(QPoint(captionRect_.left() + dx, captionRect_.top() + dy + fm.ascent()), caption_);
  p.restore();
}

void TImgPanel::paintEvent(QPaintEvent *) {
  QPainter p(this);
  if (!imageList_) {
    PaintPanel(p);
    return;
  }
  QImage bitmap;
  BuildImage(bitmap);
  if (bitmap.isNull())
    p.fillRect(rect(), GetFaceColour());
  else
    p.drawImage(0, 0, bitmap);
  DrawCaption(p);
}

void TImgPanel::resizeEvent(QResizeEvent *event) {
  TPanel::resizeEvent(event);
  FindCaptionRect();
}
