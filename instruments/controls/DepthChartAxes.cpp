#include "instruments/controls/DepthChartAxes.h"

#include <QColor>
#include <QDateTime>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QValueAxis>
#include <QtCharts/QXYSeries>

TDepthChartAxes AddDepthChartAxes(QChart *chart, const QString &timeFormat, std::initializer_list<QXYSeries *> series) {
  TDepthChartAxes axes;
  axes.Bottom = new QDateTimeAxis;
  axes.Bottom->setFormat(timeFormat);
  axes.Bottom->setTitleText(QStringLiteral("(time)"));
  // Until the first point sets it, the time axis shows the four minutes
  // before now and the minute after (the axis's own range starts in 1970
  // and labels every tick with one time).
  const QDateTime now = QDateTime::currentDateTime();
  axes.Bottom->setRange(now.addSecs(-240), now.addSecs(60));
  axes.Left = new QValueAxis;
  axes.Right = new QValueAxis;
  for (QValueAxis *a : {axes.Left, axes.Right}) {
    a->setRange(0, 100);
    a->setReverse(true);
    a->setTitleText(QStringLiteral("(metres)"));
  }
  for (QAbstractAxis *a : std::initializer_list<QAbstractAxis *>{axes.Bottom, axes.Left, axes.Right}) {
    a->setLabelsColor(Qt::white);
    a->setTitleBrush(Qt::white);
    a->setGridLineColor(QColor(64, 64, 64));
  }
  chart->addAxis(axes.Bottom, Qt::AlignBottom);
  chart->addAxis(axes.Left, Qt::AlignLeft);
  chart->addAxis(axes.Right, Qt::AlignRight);
  // The series are plotted against the right-hand scale; the left-hand one
  // is the same scale on the other side, so it follows every range and
  // direction the right one takes (scrolling, zoom, an inverted depth).
  QValueAxis *left = axes.Left;
  QObject::connect(axes.Right, &QValueAxis::rangeChanged, left,
                   [left](qreal min, qreal max) { left->setRange(min, max); });
  QObject::connect(axes.Right, &QAbstractAxis::reverseChanged, left, [left](bool on) { left->setReverse(on); });
  for (QXYSeries *s : series) {
    s->attachAxis(axes.Bottom);
    s->attachAxis(axes.Right);
  }
  return axes;
}

void ZoomDepthScale(QValueAxis *scale, double factor) {
  const double lo = scale->min(), hi = scale->max();
  const double mid = (lo + hi) / 2, half = (hi - lo) / 2 / factor;
  scale->setRange(mid - half, mid + half);
}
