#pragma once
// TPanel: the plain panel that the image panels and the transparent panel
// build on: a face colour, a raised one-pixel bevel and a centred caption.

#include "core/base/Component.h"

#include <QColor>
#include <QWidget>

class TPanel : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor Color READ Color WRITE SetColor)
  Q_PROPERTY(QString Caption READ GetCaption WRITE SetCaption)

public:
  explicit TPanel(QWidget *parent = nullptr);

  QColor Color() const { return color_; }
  void SetColor(const QColor &value);
  // The control's own text; what a plain panel shows as its caption.
  QString Text() const { return text_; }
  void SetText(const QString &value);
  virtual QString GetCaption() const { return text_; }
  // The caption's colour (black; windows grey a value gone stale).
  QColor TextColour() const { return textColour_; }
  void SetTextColour(const QColor &value);
  virtual void SetCaption(const QString &value) { SetText(value); }

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;

  // The plain panel's colours, fixed so that pictures compare exactly.
  static QColor BtnFace() { return QColor(240, 240, 240); }
  static QColor BtnHighlight() { return QColor(255, 255, 255); }
  static QColor BtnShadow() { return QColor(160, 160, 160); }

protected:
  // The plain panel picture: face, bevel, caption.
  void PaintPanel(QPainter &p);
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  QColor color_ = BtnFace();
  QString text_;
  QColor textColour_ = Qt::black;
  bool clickPending_ = false;
};
