/*
 * Stores pictures as opaque RGB32 copies in the order added, and answers an index outside the list
 * with a null image.
 */
#include "core/widgets/ImageList.h"

TImageList::TImageList(QObject *owner, int width, int height) : TComponent(owner), width_(width), height_(height) {}

int TImageList::Add(const QImage &image) {
  images_.push_back(image.convertToFormat(QImage::Format_RGB32));
  return int(images_.size()) - 1;
}

QImage TImageList::Image(int index) const {
  if (index < 0 || index >= Count()) return QImage();
  return images_[size_t(index)];
}
