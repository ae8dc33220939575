#pragma once
// TColBar: the narrow vertical legend beside the sonar and sidescan pictures.
//
// It shows which band of signal levels (0..255) the picture's colour ramp
// covers, lets the operator move the band with the left mouse button and
// stretch it with the right, carries a two-pixel level meter of the latest
// line's average and peak with a peak-hold tick that decays on the shared
// one-second tick, and in auto mode proposes a band from the levels it has
// seen. It follows the picture's colour set, so it always shows the
// picture's colours.
//
// The bar never changes its own band from the mouse or auto mode: it
// proposes a band through Scroll (OnScroll), and its owner answers with
// SetBaseSpan.

#include "core/base/TimerList.h"
#include "core/widgets/V4BitmapControl.h"

#include <QPoint>
#include <QPointer>
#include <functional>
#include <vector>

class TColBar : public TV4BitmapControl {
  Q_OBJECT
  Q_PROPERTY(int Base READ Base WRITE SetBase)
  Q_PROPERTY(int Span READ Span WRITE SetSpan)
  Q_PROPERTY(bool AutoBase READ AutoBase WRITE SetAutoBase)
  Q_PROPERTY(bool MeterOnLeft READ MeterOnLeft WRITE SetMeterOnLeft)
  Q_PROPERTY(bool AutoMode READ AutoMode WRITE SetAutoMode)
  Q_PROPERTY(TTimerList *TimerList READ TimerList WRITE SetTimerList)

public:
  // Palette indices the bar draws with.
  static constexpr uint8_t AverageIndex = 2;
  static constexpr uint8_t PeakIndex = 3;
  static constexpr uint8_t BackgroundIndex = 5;
  static constexpr uint8_t RampLowIndex = 6;
  static constexpr uint8_t RampTopIndex = 126;
  static constexpr int MinWidth = 4;

  using TValueEvent = std::function<void(QObject *Sender, int Value)>;
  using TScrollEvent = std::function<void(QObject *Sender, int NewBase, int NewSpan)>;

  explicit TColBar(QWidget *parent = nullptr);
  ~TColBar() override;

  // Joins the timer list, then builds the palette and follows the colour
  // set; the bar is drawn at its size.
  void Loaded() override;

  TTimerList *TimerList() const { return timerList_; }
  // The list may be set before or after Loaded; a destroyed list is
  // forgotten.
  void SetTimerList(TTimerList *list);
  TTimerClient *TimerClient() const { return timerClient_; }

  int Base() const { return base_; }
  int Span() const { return span_; }
  // Limits the value to 0..255 and keeps Base + Span within 255; the event
  // fires when the value asked for differs from the old one.
  void SetBase(int value);
  void SetSpan(int value);
  // Both, then redraws the bar; nothing when both are as they are.
  void SetBaseSpan(int base, int span);

  bool AutoBase() const { return autoBase_; }
  void SetAutoBase(bool value) { autoBase_ = value; }
  bool MeterOnLeft() const { return meterOnLeft_; }
  void SetMeterOnLeft(bool value);
  bool AutoMode() const { return autoMode_; }
  void SetAutoMode(bool value) { autoMode_ = value; }
  // Whether SetMeter keeps the levels for auto mode (set by the owning plot).
  bool SampleLevels() const { return sampleLevels_; }
  void SetSampleLevels(bool value) { sampleLevels_ = value; }

  int MeterHigh() const { return meterHigh_; }
  int MeterLow() const { return meterLow_; }
  int PeakHold() const { return peakHold_; }
  // The latest line's peak (high) and average (low) levels.
  void SetMeter(int high, int low);
  // In auto mode, with levels kept: proposes the band from the mean average
  // to the mean peak level, and starts collecting afresh.
  void ApplyAutoLevels();
  // One second has passed: the hold falls by half its distance to the peak,
  // by at least 1, and rests 2 below the peak.
  void PeakDecay();

  // Proposes a band; the base fires OnScroll.
  virtual void Scroll(int newBase, int newSpan);
  void DoScroll(int newBase, int newSpan) { Scroll(newBase, newSpan); }

  void DrawBar();
  void DrawMeter();

  TValueEvent OnBaseChange;
  TValueEvent OnSpanChange;
  TScrollEvent OnScroll;

protected:
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  void NormaliseBaseSpan();

  QPointer<TTimerList> timerList_;
  TTimerClient *timerClient_ = nullptr;
  int base_ = 0;
  int span_ = 255;
  int meterHigh_ = 0;
  int meterLow_ = 0;
  int peakHold_ = 0;
  bool autoBase_ = false;
  bool meterOnLeft_ = false;
  bool autoMode_ = false;
  bool sampleLevels_ = false;

  bool dragging_ = false;
  Qt::MouseButton dragButton_ = Qt::NoButton;
  QPoint dragStart_;
  int dragBase_ = 0;
  int dragSpan_ = 0;

  std::vector<int> averageSamples_;
  std::vector<int> peakSamples_;
};
