/*
 * Keeps an 8-bit picture, its colour table and an indexed QImage over the same pixel memory in
 * step. SetSize replaces the memory, then rebuilds the table and the view and attaches the canvas
 * to the new bytes. ToScreen looks each index up in the table to produce screen pixels.
 */
#include "core/widgets/V4Bitmap.h"

#include <algorithm>

TV4Bitmap::TV4Bitmap() : canvas_(this) { colourTable_.fill(qRgb(0, 0, 0)); }

void TV4Bitmap::SetSize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  // An empty side empties both, so a picture without pixels is always 0 by 0 with null memory.
  if (width_ == 0 || height_ == 0) width_ = height_ = 0;
  const size_t bytes = size_t(ScanlineBytes()) * size_t(height_);
  bits_ = bytes ? std::shared_ptr<uint8_t[]>(new uint8_t[bytes]()) : nullptr;
  // Also remakes the view, which must follow the new memory and size.
  UpdateColourTable();
  canvas_.Attach(bits_.get(), width_, height_, ScanlineBytes());
}

void TV4Bitmap::UpdateColourTable() {
  for (size_t i = 0; i < colourTable_.size(); ++i) {
    const TPaletteEntry e = palette_ ? (*palette_)[i] : TPaletteEntry{};
    colourTable_[i] = qRgb(e.Red, e.Green, e.Blue);
  }
  MakeView();
}

void TV4Bitmap::MakeView() {
  if (!bits_) {
    view_ = QImage();
    return;
  }
  // The view holds a reference to the pixel memory, so a copy of it can
  // outlive a resize. It is made afresh (no pixel copied) rather than
  // changed, so that copies handed out earlier never make it detach.
  auto *keep = new std::shared_ptr<uint8_t[]>(bits_);
  view_ = QImage(
      bits_.get(), width_, height_, ScanlineBytes(), QImage::Format_Indexed8,
      [](void *p) { delete static_cast<std::shared_ptr<uint8_t[]> *>(p); }, keep);
  view_.setColorTable(QList<QRgb>(colourTable_.begin(), colourTable_.end()));
}

void TV4Bitmap::ReplacePixel(QPoint point, uint8_t newIndex, uint8_t oldIndex) {
  uint8_t *p = canvas_.PixelAddr(point.x(), point.y());
  if (p && *p == oldIndex) *p = newIndex;
}

void TV4Bitmap::ToScreen(QImage &screen, const QRect &rect) const {
  if (screen.size() != QSize(width_, height_) || screen.format() != QImage::Format_RGB32)
    screen = QImage(width_, height_, QImage::Format_RGB32);
  // Only this part is converted; the rest of screen is not filled in here, even when the image has
  // just been made.
  const QRect r = rect & QRect(0, 0, width_, height_);
  if (r.isEmpty()) return;
  const QRgb *table = colourTable_.data();
  const int stride = ScanlineBytes();
  for (int y = r.top(); y <= r.bottom(); ++y) {
    // Rows are stored bottom first: with 3 rows of 8 bytes, the top row starts at byte 16.
    const uint8_t *src = bits_.get() + RowOffsetOf(y, height_, stride);
    QRgb *dst = reinterpret_cast<QRgb *>(screen.scanLine(y));
    for (int x = r.left(); x <= r.right(); ++x) dst[x] = table[src[x]];
  }
}
