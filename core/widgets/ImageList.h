#pragma once
// TImageList: a list of pictures of one size, owned by a form or control and
// shared by the controls that draw from it (image panels pick theirs by
// index). Freeing the list empties the references of its users through the
// destroyed() signal.

#include "core/base/Component.h"

#include <QImage>
#include <vector>

class TImageList : public TComponent {
  Q_OBJECT
  Q_PROPERTY(int Width READ Width WRITE SetWidth)
  Q_PROPERTY(int Height READ Height WRITE SetHeight)

public:
  explicit TImageList(QObject *owner = nullptr, int width = 16, int height = 16);

  int Width() const { return width_; }
  void SetWidth(int value) { width_ = value; }
  int Height() const { return height_; }
  void SetHeight(int value) { height_ = value; }
  int Count() const { return int(images_.size()); }

  // Appends a picture and answers its index.
  int Add(const QImage &image);
  void Clear() { images_.clear(); }
  // The picture at index, or a null image outside the list.
  QImage Image(int index) const;

private:
  int width_;
  int height_;
  std::vector<QImage> images_;
};
