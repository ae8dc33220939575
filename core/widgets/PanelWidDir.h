#pragma once
// TPanelWidDir: a small pie showing a scan sector's width and direction,
// with an optional bearing line. With DirOffset 0 and no flip, direction 0
// points up and directions grow clockwise. The control draws into its own
// picture, so that the bearing line can be taken away again by drawing over
// it without repainting the pie.

#include "core/base/Component.h"

#include <QImage>
#include <QWidget>

class TPanelWidDir : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor Color READ Color WRITE SetColor)
  Q_PROPERTY(QColor PieEdgeColor READ PieEdgeColor WRITE SetPieEdgeColor)
  Q_PROPERTY(QColor PieFillColor READ PieFillColor WRITE SetPieFillColor)
  Q_PROPERTY(QColor BearColor READ BearColor WRITE SetBearColor)
  Q_PROPERTY(int DirOffset READ DirOffset WRITE SetDirOffset)
  Q_PROPERTY(int BearMark READ BearMark WRITE SetBearMark)
  Q_PROPERTY(bool BearOn READ BearOn WRITE SetBearOn)
  Q_PROPERTY(bool Flipped READ Flipped WRITE SetFlipped)

public:
  explicit TPanelWidDir(QWidget *parent = nullptr);

  // Width limited to 0..360, direction wrapped into 0..359; OnChanged when
  // either changed.
  void SetSector(int width, int direction);
  int SectorWidth() const { return width_; }
  int Direction() const { return direction_; }

  QColor Color() const { return color_; }
  void SetColor(const QColor &value);
  QColor PieEdgeColor() const { return edgeColor_; }
  void SetPieEdgeColor(const QColor &value);
  QColor PieFillColor() const { return fillColor_; }
  void SetPieFillColor(const QColor &value);
  QColor BearColor() const { return bearColor_; }
  void SetBearColor(const QColor &value);
  int DirOffset() const { return dirOffset_; }
  void SetDirOffset(int value);
  bool Flipped() const { return flipped_; }
  void SetFlipped(bool value);
  // The stored mark (after the direction offset).
  int BearMark() const { return bearMark_; }
  // Passes the value through the direction offset: |DirOffset| + v, or
  // |DirOffset| + 359 - v for a negative offset (v wrapped into 0..359).
  void SetBearMark(int value);
  bool BearOn() const { return bearOn_; }
  void SetBearOn(bool value);

  TNotifyEvent OnChanged;
  TNotifyEvent OnClick;

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  void Invalidate();
  // Face, frame and pie into the picture (the bearing line is not drawn).
  void RenderPie();
  void DrawBearing();
  void EraseBearing();
  void DrawLine(const QColor &colour);

  QColor color_ = QColor(240, 240, 240);
  QColor edgeColor_ = Qt::black;
  QColor fillColor_ = Qt::red;
  QColor bearColor_ = Qt::black;
  int dirOffset_ = 0;
  int bearMark_ = -1;
  bool bearOn_ = false;
  bool flipped_ = false;
  int width_ = 0;
  int direction_ = 0;
  int radius_ = 0;
  QPoint centre_;
  QPoint bearEnd_;
  QRgb underBearing_ = 0;
  bool bearDrawn_ = false;
  bool dirty_ = true;
  bool clickPending_ = false;
  QImage canvas_;
};
