#pragma once
// TfrmChildForm: a form that lives as a child window inside another widget
// (normally an application window's client area) with a caption bar of its
// own, drawn active or inactive among its sibling child forms the way
// top-level windows are. Descendants build their controls into Client() in
// their constructor.
//
// The frame is drawn by the form itself: a two-pixel border and a caption
// bar with a close button. Dragging the caption moves the form inside its
// parent; there is no sizing frame. A form shown smaller than its client
// (FitWithin, for a parent too small to hold it) scrolls its client.

#include "core/base/Component.h"

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <algorithm>

class TfrmChildForm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)

public:
  // Hit-test codes of the frame.
  enum { HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2, HTBORDER = 18, HTCLOSE = 20 };
  static constexpr int kBorder = 2;
  static constexpr int kCaptionHeight = 18;

  // The owner is also the parent: it must be a widget.
  explicit TfrmChildForm(QWidget *owner);
  ~TfrmChildForm() override;

  QWidget *Client() const { return client_; }
  QString Caption() const { return caption_; }
  void SetCaption(const QString &value);

  int ClientWidth() const { return std::max(width() - 2 * kBorder, 0); }
  int ClientHeight() const { return std::max(height() - 2 * kBorder - kCaptionHeight, 0); }
  void SetClientWidth(int value) { SetClientSize(value, ClientHeight()); }
  void SetClientHeight(int value) { SetClientSize(ClientWidth(), value); }
  void SetClientSize(int w, int h);
  // Shows at most room (the whole form, frame included) and scrolls the
  // client where it no longer fits; the client keeps its size, and the form
  // grows back to it once room allows.
  void FitWithin(QSize room);
  // True while the form shows less than its client.
  bool Clipped() const { return clientExtent_.isValid(); }

  // Makes this form look active and its siblings inactive; nothing when it
  // is the active one already.
  void ActivateChild();
  // The child form activated last (none at start).
  static TfrmChildForm *ActiveChild();
  bool CaptionActive() const { return captionActive_; }
  // The operator is dragging the form by its caption.
  bool Dragging() const { return dragging_; }

  int HitTest(const QPoint &pt) const;
  QRect CaptionBarRect() const;
  QRect CloseButtonRect() const;

  static QColor ActiveCaptionColour() { return QColor(16, 56, 124); }
  static QColor InactiveCaptionColour() { return QColor(150, 150, 150); }

protected:
  // Draws the caption active or inactive.
  virtual void NCActivate(bool active);
  // A double click in the frame; hitTest says where.
  virtual void NCDoubleClick(int hitTest);

  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  void PlaceClient();

  class QScrollArea *view_;
  QWidget *client_;
  // The client's own size while the form shows less of it; invalid while
  // the form and its client are the same size.
  QSize clientExtent_;
  QString caption_;
  bool captionActive_ = false;
  bool created_ = false;
  bool dragging_ = false;
  bool closePressed_ = false;
  QPoint dragOffset_;

  static QPointer<TfrmChildForm> activeChild_;
};
