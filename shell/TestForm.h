#pragma once
// TbaTestForm: the test application's window. It puts the head chosen in
// its list into test mode through its test node and plots each test ping:
// 500 samples in decibels, the head's detections on the curve and a fixed
// calibration marker; the controls set the transmit frequency of either
// channel, the two receiver gains, time-varied gain and the transmitter.

#include "appform/BasicAppForm.h"
#include "shell/ConTest.h"

#include <QColor>

class QCheckBox;
class QChart;
class QChartView;
class QComboBox;
class QLineSeries;
class QScatterSeries;
class QScrollBar;
class QToolBar;
class TBasicConExchange;
class TPanel;
class TTimerList;

class TbaTestForm : public TBasicAppForm {
  Q_OBJECT

public:
  TbaTestForm(const TAppFormArgs &args, TBasicConExchange *exchange, TTimerList *timers);
  ~TbaTestForm() override;

  // The colour of the level curve.
  static QColor CurveColour() { return QColor(0, 0, 255); }
  // The level of a test sample in decibels.
  static double SampleLevel(uint8_t sample);
  // The sample a detection time (head ticks) marks; -1 for none.
  static int DetectIndex(uint32_t ticks);
  // "T=%d ms, A=%d Db" for a point of the chart (samples, decibels).
  QString CursorText(double x, double y) const;

  // Handlers (the test node's events and the controls).
  void TestClientAlive(TNodes nd);
  void TestClientBBUser();
  void TestClientTest(const TTestReplyRec &rec);
  void cbNodeClick(int index);
  void sbFrequencyChange();
  void chkChan2Click();
  void scrlGainChange();
  void panGainDblClick();
  void Panel1DblClick();

  QToolBar *ToolBar1;
  QComboBox *cbNode;
  TPanel *panCursor;
  QCheckBox *chkChan2;
  QWidget *panControls;
  QScrollBar *scrlGainL, *scrlGainR, *sbFrequency;
  TPanel *panGain, *panFrequency, *Panel1;
  QCheckBox *chkTvgOn, *chkTxOn;
  QChartView *chtTest;
  QLineSeries *Series2;      // "Db"
  QScatterSeries *Series1;   // "Detects"
  QLineSeries *Series4;      // "Calibration": the vertical marker
  QLineSeries *Series4Level; // "Calibration": the level marker
  TConTest *TestClient;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void SetGains(int left, int right);
};
