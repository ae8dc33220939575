#pragma once
// TImage32Ex: an image control that can be transparent. It paints into a
// 32-bit buffer of its own size: first the background, then its bitmap
// (with the bitmap's alpha) placed by its alignment. Opaque, the background
// is the control's colour (a tiled bitmap covers it); transparent, it is
// what its parent paints under the control (the parent's background and its
// own picture, not its other children), so the bitmap's clear pixels show
// whatever lies beneath. A tiled bitmap makes the control opaque again.
//
// Mouse events over the control's child widgets reach the control's own
// mouse events too (positions in the control's coordinates); losing the
// focus raises OnExit.

#include "core/base/Component.h"

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>

enum class TBitmapAlign : uint8_t { TopLeft, Center, Tile, Stretch };

class TImage32Ex : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)

public:
  using TMouseEvent = std::function<void(TImage32Ex *Sender, Qt::MouseButton Button, QPoint Pos)>;

  explicit TImage32Ex(QWidget *parent = nullptr);

  bool Transparent() const { return transparent_; }
  // Stored and repainted when it changes.
  void SetTransparent(bool value);
  const QImage &Bitmap() const { return bitmap_; }
  void SetBitmap(const QImage &bitmap);
  TBitmapAlign BitmapAlign() const { return align_; }
  void SetBitmapAlign(TBitmapAlign align);
  QColor Color() const { return colour_; }
  void SetColor(const QColor &colour);

  // The buffer as last painted (ARGB32 premultiplied, the control's size).
  const QImage &Buffer() const { return buffer_; }

  TMouseEvent OnMouseDown, OnMouseMove, OnMouseUp;
  TNotifyEvent OnExit;

protected:
  // Clears the buffer before the bitmap is drawn: with the parent's picture
  // under the control when transparent, else with the control's colour.
  virtual void PaintParentBackground(QImage &buffer);

  void paintEvent(QPaintEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void childEvent(QChildEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void DrawBitmap(QImage &buffer) const;

  bool transparent_ = false;
  QImage bitmap_;
  TBitmapAlign align_ = TBitmapAlign::TopLeft;
  QColor colour_{Qt::white};
  QImage buffer_;
};
