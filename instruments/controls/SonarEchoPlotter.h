#pragma once
// An A-scan beside a waterfall: the amplitudes of the last line along its
// range, range running down the control and each amplitude a bar centred
// in its width (255 spans the whole width).

#include "logging/SonarProcessor.h"

#include <QImage>
#include <QWidget>

class TSonarEchoPlotter : public QWidget {
  Q_OBJECT

public:
  explicit TSonarEchoPlotter(QWidget *parent = nullptr);

  // Decodes a head-data line and draws it; an invalid line leaves the
  // previous picture.
  void PlotEcho(const TConMsg &msg);
  // The picture drawn last (the control's size).
  const QImage &Picture() const { return picture_; }
  QColor Pen = Qt::green;
  QColor Brush = Qt::black;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  TSonarProcessor decoder_;
  QImage picture_;
};
