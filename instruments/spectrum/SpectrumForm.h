#pragma once
// TbaSpectrumForm ("Spectrum"): a head swept as a spectrum analyser. While
// the window is open its node keeps every other head quiet (restarted and
// waiting for parameters); the window offers those heads, sweeps the
// selected one over the band its chart shows (zooming re-tunes the sweep)
// and paints the minimum, maximum and average level of each step as dots
// over the chart; the dots stay until the chart is drawn again.

#include "appform/BasicAppForm.h"
#include "instruments/spectrum/ConSpectrum.h"

#include <QColor>
#include <QImage>
#include <QPointer>

class QChart;
class QChartView;
class QComboBox;
class QCheckBox;
class QLabel;
class QProgressBar;
class QScatterSeries;
class QScrollBar;
class QValueAxis;
class TConExchange;
class TTimeNow;
class TTimerList;
class TSpectrumDots;

struct TSpectrumFormContext {
  TConExchange *Connection = nullptr;
  TTimerList *TimerList = nullptr;
  TTimeNow *TimeNow = nullptr;
};

class TbaSpectrumForm : public TBasicAppForm {
  Q_OBJECT

public:
  TbaSpectrumForm(const TAppFormArgs &args, const TSpectrumFormContext &context);
  ~TbaSpectrumForm() override;

  TConSpectrum *SpectClient() const { return node_; }

  // --- Handlers (public for the tests) ---
  void SpectClientAlive(TNodes nd);
  void cbNodeClick();
  void scrlGainChange();
  void chkChan2Click();
  // The sweep follows the chart's frequency axis: its ends and twice its
  // length in pixels.
  void chtSpectrumAfterDraw();
  void chtSpectrumDblClick();
  void SpectClientSpectrum(const TSpectReplyRec &rec);
  void chtSpectrumMouseMove(const QPoint &pos);
  // The frequency axis shows min..max.
  void ZoomFrequency(double min, double max);
  // The whole band the head's receiver sweeps, as the window opens.
  void UnzoomFrequency();
  static constexpr double kBandMinHz = 10, kBandMaxHz = 2000000;
  // The operator's zoom: a band dragged across the chart from left to right
  // becomes the frequency axis; a drag from right to left shows the whole
  // band again. Positions are the chart's; a drag of a few pixels is a
  // click and changes nothing.
  void DragFrequency(int fromX, int toX);
  // The colours of the minimum, maximum and average dots, as their legend
  // entries show them.
  static const QColor kMinColour, kMaxColour, kAvgColour;
  // The frequency axis's tick step for a span in Hz: a round step (1, 2 or
  // 5 times a power of ten, at least 1 Hz) giving at most five steps.
  static double FrequencyTickStep(double span);

  QComboBox *cbNode = nullptr;
  QLabel *panCursor = nullptr;
  QCheckBox *chkChan2 = nullptr;
  QScrollBar *scrlGain = nullptr;
  QLabel *panGain = nullptr;
  QLabel *lblGain = nullptr;
  QChartView *chtSpectrum = nullptr;
  QValueAxis *BottomAxis = nullptr;
  QValueAxis *LeftAxis = nullptr;
  QScatterSeries *Series1 = nullptr, *Series2 = nullptr, *Series3 = nullptr;
  QProgressBar *pbFrequency = nullptr;
  TSpectrumDots *Dots = nullptr;

  // The dot painted for a frequency and raw level, in the chart's
  // coordinates; false when it lies outside the plot.
  bool DotAt(double hz, uint8_t raw, QPoint &at) const;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  TSpectrumFormContext context_;
  TConSpectrum *node_ = nullptr;
};

// The dots over the chart: a transparent picture the size of the chart.
class TSpectrumDots : public QWidget {
  Q_OBJECT

public:
  explicit TSpectrumDots(QWidget *parent);
  void Clear();
  void Dot(const QPoint &at, const QColor &colour);
  const QImage &Picture() const { return picture_; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  QImage picture_;
};
