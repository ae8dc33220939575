/*
 * Drives one TConTest from a set of controls and plots what it replies. Control handlers pass
 * gains, frequency, channel and switches to TestClient; its callbacks come back to list nodes, to
 * fit the controls to a node's configuration, and to redraw the curve with its detection marks.
 * The constructor connects the handlers before it sets the start values, so these reach the client
 * by the same path as a user's change, and it activates the client after that. The chart's x axis
 * counts samples, and a sample's index is what ties a detection to its point on the curve.
 */
#include "shell/TestForm.h"

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/widgets/Panel.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

// Taken from the reply record, so the loops over Samples and the width of the plot stay in step
// with it.
constexpr int kSamples = int(TTestReplyRec::kSamples);
// Lies just under the axis, which ends at -78, so a curve at this level is out of sight.
constexpr double kFloor = -80;

} // namespace

TbaTestForm::TbaTestForm(const TAppFormArgs &args, TBasicConExchange *exchange, TTimerList *timers)
    : TBasicAppForm(args) {
  setWindowTitle(QStringLiteral("Test Form"));
  TestClient = new TConTest(this);
  TestClient->setObjectName(QStringLiteral("TestClient"));
  TestClient->SetConnection(exchange);
  TestClient->SetTimerList(timers);
  TestClient->SetAutoGetData(true);

  ToolBar1 = new QToolBar(this);
  cbNode = new QComboBox(ToolBar1);
  cbNode->setObjectName(QStringLiteral("cbNode"));
  cbNode->setMinimumContentsLength(4);
  panCursor = new TPanel(ToolBar1);
  panCursor->setObjectName(QStringLiteral("panCursor"));
  panCursor->setMinimumWidth(150);
  chkChan2 = new QCheckBox(QStringLiteral("Chan2"), ToolBar1);
  ToolBar1->addWidget(cbNode);
  ToolBar1->addWidget(panCursor);
  ToolBar1->addWidget(chkChan2);

  panControls = new QWidget(this);
  scrlGainL = new QScrollBar(Qt::Vertical, panControls);
  scrlGainL->setObjectName(QStringLiteral("scrlGainL"));
  scrlGainL->setRange(0, 255);
  scrlGainL->setPageStep(10);
  scrlGainR = new QScrollBar(Qt::Vertical, panControls);
  scrlGainR->setObjectName(QStringLiteral("scrlGainR"));
  scrlGainR->setRange(0, 255);
  scrlGainR->setPageStep(10);
  panGain = new TPanel(panControls);
  panGain->setObjectName(QStringLiteral("panGain"));
  panGain->SetCaption(QStringLiteral("255,255"));
  Panel1 = new TPanel(panControls);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->SetCaption(QStringLiteral("GL, GR"));
  sbFrequency = new QScrollBar(Qt::Horizontal, panControls);
  sbFrequency->setObjectName(QStringLiteral("sbFrequency"));
  // The bar counts in kHz and the client in Hz, so values are divided or multiplied by 1000 at
  // each crossing. A frequency outside 10 to 2000 kHz is held at the end of the bar.
  sbFrequency->setRange(10, 2000);
  sbFrequency->setPageStep(100);
  panFrequency = new TPanel(panControls);
  panFrequency->setObjectName(QStringLiteral("panFrequency"));
  panFrequency->SetCaption(QStringLiteral("1000KHz"));
  chkTvgOn = new QCheckBox(QStringLiteral("TVG On"), panControls);
  chkTxOn = new QCheckBox(QStringLiteral("Tx On"), panControls);
  for (TPanel *p : {panCursor, panGain, Panel1, panFrequency}) p->setMinimumHeight(20);
  auto *bars = new QHBoxLayout;
  bars->addWidget(scrlGainL);
  bars->addWidget(scrlGainR);
  auto *controls = new QVBoxLayout(panControls);
  controls->addWidget(Panel1);
  controls->addLayout(bars, 1);
  controls->addWidget(panGain);
  controls->addWidget(panFrequency);
  controls->addWidget(sbFrequency);
  controls->addWidget(chkTvgOn);
  controls->addWidget(chkTxOn);
  panControls->setFixedWidth(110);

  // The chart: 500 samples (half a millisecond each) over -78..13.5 dB.
  auto *chart = new QChart;
  chart->legend()->hide();
  Series2 = new QLineSeries(chart);
  Series2->setName(QStringLiteral("Db"));
  Series2->setPen(QPen(CurveColour(), 1));
  Series1 = new QScatterSeries(chart);
  Series1->setName(QStringLiteral("Detects"));
  Series1->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  Series1->setMarkerSize(4);
  Series4 = new QLineSeries(chart);
  Series4->setName(QStringLiteral("Calibration"));
  // The calibration mark is a vertical and a horizontal line. They need two series, because a
  // single one would join them with a slanting stroke.
  Series4Level = new QLineSeries(chart);
  Series4Level->setName(QStringLiteral("Calibration"));
  for (QLineSeries *s : {Series4, Series4Level}) s->setPen(QPen(Qt::red, 1));
  for (QAbstractSeries *s : std::initializer_list<QAbstractSeries *>{Series2, Series4, Series4Level, Series1})
    chart->addSeries(s);
  // Labels at every 100 samples, halved: 0, 50, ... 250 ms.
  auto *bottom = new QCategoryAxis;
  bottom->setTitleText(QStringLiteral("ms"));
  bottom->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  // A category reaches from the end of the one before it to its own value. The first ends at 0, so
  // it needs a start below that to have any width.
  bottom->setStartValue(-1);
  for (int x = 0; x <= kSamples; x += 100) bottom->append(QString::number(x / 2), x);
  bottom->setRange(0, kSamples);
  auto *left = new QValueAxis;
  left->setRange(-78, 13.5);
  left->setTitleText(QStringLiteral("Db"));
  chart->addAxis(bottom, Qt::AlignBottom);
  chart->addAxis(left, Qt::AlignLeft);
  // attachAxis works only when the series and the axis both belong to the chart already, so this
  // follows the addSeries and addAxis calls.
  for (QAbstractSeries *s : chart->series()) {
    s->attachAxis(bottom);
    s->attachAxis(left);
  }
  chtTest = new QChartView(chart, this);
  chtTest->setObjectName(QStringLiteral("chtTest"));
  chtTest->setRenderHint(QPainter::Antialiasing, false);
  chtTest->setMouseTracking(true);
  // The view receives its mouse events through the viewport. Tracking makes moves arrive with no
  // button held, and eventFilter then picks them up.
  chtTest->viewport()->setMouseTracking(true);
  chtTest->viewport()->installEventFilter(this);

  auto *body = new QHBoxLayout;
  body->addWidget(panControls);
  body->addWidget(chtTest, 1);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ToolBar1);
  layout->addLayout(body, 1);

  TestClient->OnAlive = [this](TConHead *, TNodes nd, ByteSpan) { TestClientAlive(nd); };
  TestClient->OnBBUser = [this](TConHead *, TNodes, ByteSpan) { TestClientBBUser(); };
  TestClient->OnTest = [this](QObject *, TNodes, const TTestReplyRec &rec) { TestClientTest(rec); };
  // activated reports a choice by the user and not a setCurrentIndex from code, so TestClientAlive
  // has to set the client's node itself. The scroll bars' valueChanged, by contrast, fires for
  // changes from code too.
  connect(cbNode, &QComboBox::activated, this, [this](int i) { cbNodeClick(i); });
  connect(sbFrequency, &QScrollBar::valueChanged, this, [this] { sbFrequencyChange(); });
  connect(chkChan2, &QCheckBox::clicked, this, [this] { chkChan2Click(); });
  connect(chkTvgOn, &QCheckBox::clicked, this, [this](bool on) { TestClient->SetTvgOn(on); });
  connect(chkTxOn, &QCheckBox::clicked, this, [this](bool on) { TestClient->SetTxOn(on); });
  connect(scrlGainL, &QScrollBar::valueChanged, this, [this] { scrlGainChange(); });
  connect(scrlGainR, &QScrollBar::valueChanged, this, [this] { scrlGainChange(); });
  panGain->OnDblClick = [this](QObject *) { panGainDblClick(); };
  Panel1->OnDblClick = [this](QObject *) { Panel1DblClick(); };

  // Start.
  sbFrequency->setValue(int(TestClient->GetFrequency(1) / 1000));
  // setValue raises no signal when the bar already has that value, so this call makes sure that
  // the caption and the client's frequency are set in that case as well.
  sbFrequencyChange();
  SetGains(210, 192);
  // Comes after the callbacks, the frequency and the gains are in place, so the client starts with
  // them.
  TestClient->SetActive(true);
  QList<QPointF> floor;
  for (int i = 0; i < kSamples; ++i) floor.append(QPointF(i, kFloor));
  Series2->replace(floor);
  // Marks sample 100, which the axis labels as 50 ms, and the level -14. The upright runs past
  // both ends of the axis to fill the height. Replies replace Series1 and Series2 alone, so these
  // lines stay.
  Series4->replace({QPointF(100, -80), QPointF(100, 20)});
  Series4Level->replace({QPointF(0, -14), QPointF(500, -14)});
}

// Stops the client while the widgets its callbacks use still exist; the base class deletes the
// children after this body has run.
TbaTestForm::~TbaTestForm() { TestClient->SetActive(false); }

double TbaTestForm::SampleLevel(uint8_t sample) { return RawSampleToLevel(sample); }

// Gives -1 for zero ticks and for a time beyond the last sample. A thousand counts make two
// samples, and the fraction is cut off: 2600 counts give 5.2 and so index 5. The cap at INT32_MAX
// keeps large tick values from turning negative in the cast.
int TbaTestForm::DetectIndex(uint32_t ticks) {
  if (ticks == 0) return -1;
  const int index = int(Trunc(TicksToCounts(int32_t(std::min<uint32_t>(ticks, INT32_MAX))) / 1000.0 * 2));
  return index < kSamples ? index : -1;
}

// The position is rounded to a whole sample first and then scaled by the client's TimeScale: with
// a scale of 250000, x = 100.3 gives 100 * 250000 / 1000 / 500, which is 50 ms. The axis labels
// are fixed and do not follow that scale.
QString TbaTestForm::CursorText(double x, double y) const {
  const int64_t t = Round(double(Round(x)) * TestClient->TimeScale() / 1000 / 500);
  return QStringLiteral("T=%1 ms, A=%2 Db").arg(t).arg(Round(y));
}

void TbaTestForm::TestClientAlive(TNodes nd) {
  // (A list that gets its first item selects it by itself.)
  const bool noneSelected = cbNode->currentIndex() < 0;
  // The node's number is stored as item data and looked up there, so a node that reports again is
  // not listed twice.
  if (cbNode->findData(int(nd)) < 0) cbNode->addItem(QString::number(nd), int(nd));
  if (!noneSelected) return;
  // Reached only for the first node heard, which is therefore item 0. Later nodes are just listed
  // and leave the selection alone.
  cbNode->setCurrentIndex(0);
  TestClient->SetNode(nd);
}

void TbaTestForm::cbNodeClick(int index) {
  if (index < 0) return;
  TestClient->SetNode(TNodes(cbNode->itemData(index).toInt()));
}

// Fits the controls to the configuration of a node with image kind 1; other kinds change nothing.
// Moving the frequency bar here also runs sbFrequencyChange, which passes the value on to the
// client. A second frequency of 0 means there is no second channel to choose.
void TbaTestForm::TestClientBBUser() {
  if (ImageKindOf(TestClient->VersionInfo().Version) != 1) return;
  scrlGainR->setEnabled(TestClient->ConfigChannels() > 1);
  sbFrequency->setValue(int(TestClient->ConfigFrequency(1) / 1000));
  chkChan2->setEnabled(TestClient->ConfigFrequency(2) != 0);
  if (!chkChan2->isEnabled()) chkChan2->setChecked(false);
}

// The curve is computed first because each detection takes its height from the point at the same
// index: a detection at index 120 is drawn at the level of sample 120. Each series is replaced in
// one call, so the chart does not update point by point.
void TbaTestForm::TestClientTest(const TTestReplyRec &rec) {
  QList<QPointF> points;
  points.reserve(kSamples);
  for (int i = 0; i < kSamples; ++i) points.append(QPointF(i, SampleLevel(rec.Samples[size_t(i)])));
  Series2->replace(points);
  QList<QPointF> detects;
  for (uint32_t t : rec.Detects) {
    const int i = DetectIndex(t);
    // Empty entries and those beyond the plot come back as -1 and are left out, which also keeps
    // the index within points.
    if (i >= 0) detects.append(QPointF(i, points[i].y()));
  }
  Series1->replace(detects);
}

// The bar serves both channels, and the client's current channel decides which one gets the value:
// 1000 on the bar sends 1000000.
void TbaTestForm::sbFrequencyChange() {
  panFrequency->SetCaption(QStringLiteral("%1KHz").arg(sbFrequency->value()));
  TestClient->SetFrequency(TestClient->Channel2() ? 2 : 1, uint32_t(sbFrequency->value()) * 1000);
}

// The channel is switched before the bar moves, because sbFrequencyChange asks the client which
// channel to write to; the other way round, the new channel's frequency would land in the old one.
// Automatic sending is off during these steps and on again at the end.
void TbaTestForm::chkChan2Click() {
  TestClient->SetAutoSend(false);
  TestClient->SetChannel2(chkChan2->isChecked());
  const int channel = chkChan2->isChecked() ? 2 : 1;
  sbFrequency->setValue(int(TestClient->ConfigFrequency(channel) / 1000));
  TestClient->SetAutoSend(true);
}

// A vertical bar has its minimum at the top, so the value is turned round to make upward mean more
// gain: bar value 45 is gain 210. The bars' range of 0 to 255 keeps the result within a byte.
void TbaTestForm::scrlGainChange() {
  const int left = 255 - scrlGainL->value(), right = 255 - scrlGainR->value();
  TestClient->SetGainLeft(uint8_t(left));
  TestClient->SetGainRight(uint8_t(right));
  panGain->SetCaption(QStringLiteral("%1,%2").arg(left).arg(right));
}

// Each bar that moves runs scrlGainChange by itself, the left one while the right still has its
// old value. The last call sends the final pair, and covers the case where neither bar had to
// move.
void TbaTestForm::SetGains(int left, int right) {
  scrlGainL->setValue(255 - left);
  scrlGainR->setValue(255 - right);
  scrlGainChange();
}

void TbaTestForm::panGainDblClick() { SetGains(0, 0); }

void TbaTestForm::Panel1DblClick() { SetGains(250, 232); }

// Passes the event on to the base class whether or not it was used, so the readout does not take
// mouse moves away from the chart.
bool TbaTestForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == chtTest->viewport() && event->type() == QEvent::MouseMove) {
    // Series2 selects the axes for the conversion, so x comes out in samples and y in dB, as
    // CursorText expects.
    const QPointF at = chtTest->chart()->mapToValue(static_cast<QMouseEvent *>(event)->position(), Series2);
    panCursor->SetCaption(CursorText(at.x(), at.y()));
  }
  return TBasicAppForm::eventFilter(watched, event);
}
