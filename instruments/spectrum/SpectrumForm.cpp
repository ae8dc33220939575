/*
 * Shows the levels a head measures while it sweeps a band, and lets the operator choose the head,
 * band and gain. Each change of the plot's width or of the frequency axis rewrites the node's
 * sweep request. The replies come back as points, which are painted as single pixels on a
 * transparent overlay above the chart. The frequency axis is the one place the band is held:
 * zooming sets its range, and the range's signal clears the dots and asks for the new sweep.
 */
#include "instruments/spectrum/SpectrumForm.h"

#include "core/base/Arith.h"
#include "core/base/ProgramImage.h"
#include "core/base/SysDefs.h"
#include "core/exchange/ConExchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QRubberBand>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// Has to be the same board as in ConSpectrum.cpp, which makes the request's DDS words; with
// another clock the replies would be drawn at wrong frequencies.
constexpr int kSpectrumBoardClock = 0;

// The chart view tells the window about double clicks, mouse moves and the
// band the operator drags across it (shown as a band while dragging).
class TSpectrumChartView : public QChartView {
public:
  TSpectrumChartView(QChart *chart, QWidget *parent, TbaSpectrumForm *form) : QChartView(chart, parent), form_(form) {
    // Without tracking Qt reports moves only while a button is held, and the cursor readout would
    // stand still.
    setMouseTracking(true);
  }

protected:
  void mousePressEvent(QMouseEvent *e) override {
    QChartView::mousePressEvent(e);
    if (e->button() != Qt::LeftButton) return;
    dragFrom_ = e->position().toPoint();
    dragging_ = true;
    // Made at the first press and used again for later drags; the viewport owns it, and mouse
    // positions are in the viewport's coordinates.
    if (!band_) band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
    band_->setGeometry(QRect(dragFrom_, QSize()));
    band_->show();
  }
  void mouseMoveEvent(QMouseEvent *e) override {
    QChartView::mouseMoveEvent(e);
    const QPoint at = e->position().toPoint();
    if (dragging_ && band_) {
      const QRectF plot = chart()->plotArea();
      // Only the horizontal extent counts, so the band fills the plot's height. Ordering the two
      // ends lets a drag to the left show as well.
      band_->setGeometry(
          QRect(QPoint(std::min(dragFrom_.x(), at.x()), int(plot.top())),
                QPoint(std::max(dragFrom_.x(), at.x()), int(plot.bottom()))));
    }
    form_->chtSpectrumMouseMove(at);
  }
  void mouseReleaseEvent(QMouseEvent *e) override {
    QChartView::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    if (band_) band_->hide();
    form_->DragFrequency(dragFrom_.x(), e->position().toPoint().x());
  }
  void mouseDoubleClickEvent(QMouseEvent *e) override {
    QChartView::mouseDoubleClickEvent(e);
    form_->chtSpectrumDblClick();
  }

private:
  TbaSpectrumForm *form_;
  QRubberBand *band_ = nullptr;
  QPoint dragFrom_;
  bool dragging_ = false;
};

} // namespace

// The legend's colours are the dots' colours. The average is a dark yellow:
// the plot is white, on which plain yellow (or white) dots cannot be seen.
const QColor TbaSpectrumForm::kMinColour = QColor(Qt::blue);
const QColor TbaSpectrumForm::kMaxColour = QColor(Qt::red);
const QColor TbaSpectrumForm::kAvgColour = QColor(Qt::darkYellow);

// Mouse events pass through to the chart view beneath, which would otherwise get no drags, moves
// or double clicks.
TSpectrumDots::TSpectrumDots(QWidget *parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void TSpectrumDots::Clear() {
  picture_.fill(Qt::transparent);
  update();
}

void TSpectrumDots::Dot(const QPoint &at, const QColor &colour) {
  // Before the first resize the picture is empty, so this also drops dots that arrive too early.
  if (!picture_.rect().contains(at)) return;
  picture_.setPixelColor(at, colour);
  update();
}

void TSpectrumDots::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.drawImage(0, 0, picture_);
}

// The old dots are given up, because their pixels no longer match the chart's scale. A new QImage
// holds undefined pixels until it is filled.
void TSpectrumDots::resizeEvent(QResizeEvent *e) {
  QWidget::resizeEvent(e);
  picture_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
  picture_.fill(Qt::transparent);
}

TbaSpectrumForm::TbaSpectrumForm(const TAppFormArgs &args, const TSpectrumFormContext &context)
    : TBasicAppForm(args), context_(context) {
  setWindowTitle(QStringLiteral("Spectrum"));
  setAutoFillBackground(true);
  SetWindowSettings(args.settings);
  node_ = new TConSpectrum(this);
  node_->setObjectName(QStringLiteral("SpectClient"));
  node_->SetConnection(context_.Connection);
  node_->SetTimerList(context_.TimerList);
  node_->SetTimeNow(context_.TimeNow);
  node_->SetAutoGetData(true);

  auto *col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(1);
  auto *bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("ToolBar1"));
  auto *row = new QHBoxLayout(bar);
  row->setContentsMargins(2, 2, 2, 2);
  cbNode = new QComboBox(bar);
  cbNode->setObjectName(QStringLiteral("cbNode"));
  cbNode->setMinimumWidth(100);
  // The activated signal comes from the operator's choice and not from setCurrentIndex, which is
  // why SpectClientAlive selects the node itself.
  connect(cbNode, &QComboBox::activated, this, [this] { cbNodeClick(); });
  panCursor = new QLabel(bar);
  panCursor->setObjectName(QStringLiteral("panCursor"));
  panCursor->setMinimumWidth(180);
  chkChan2 = new QCheckBox(QStringLiteral("Chan2"), bar);
  chkChan2->setObjectName(QStringLiteral("chkChan2"));
  connect(chkChan2, &QCheckBox::clicked, this, [this] { chkChan2Click(); });
  row->addWidget(cbNode);
  row->addWidget(panCursor);
  row->addWidget(chkChan2);
  row->addStretch(1);
  col->addWidget(bar);

  auto *middle = new QHBoxLayout;
  auto *controls = new QWidget(this);
  controls->setObjectName(QStringLiteral("panControls"));
  auto *ctl = new QVBoxLayout(controls);
  ctl->setContentsMargins(2, 2, 2, 2);
  lblGain = new QLabel(QStringLiteral("Gain"), controls);
  lblGain->setObjectName(QStringLiteral("lblGain"));
  lblGain->setAlignment(Qt::AlignCenter);
  scrlGain = new QScrollBar(Qt::Vertical, controls);
  scrlGain->setObjectName(QStringLiteral("scrlGain"));
  scrlGain->setToolTip(QStringLiteral("Gain (%) of the sweep"));
  scrlGain->setRange(0, 100);
  scrlGain->setPageStep(10);
  panGain = new QLabel(QStringLiteral("100"), controls);
  panGain->setObjectName(QStringLiteral("panGain"));
  panGain->setAlignment(Qt::AlignCenter);
  panGain->setToolTip(scrlGain->toolTip());
  ctl->addWidget(lblGain);
  ctl->addWidget(scrlGain, 1, Qt::AlignHCenter);
  ctl->addWidget(panGain);
  middle->addWidget(controls);

  auto *chart = new QChart;
  chart->legend()->setAlignment(Qt::AlignTop);
  BottomAxis = new QValueAxis;
  BottomAxis->setRange(kBandMinHz, kBandMaxHz);
  BottomAxis->setTitleText(QStringLiteral("Hz"));
  BottomAxis->setLabelFormat(QStringLiteral("%.0f"));
  // Ticks on round frequencies: the axis's own ticks divide 10..2000000 Hz
  // into quarters and label them "500008" and the like.
  BottomAxis->setTickType(QValueAxis::TicksDynamic);
  BottomAxis->setTickAnchor(0);
  BottomAxis->setTickInterval(FrequencyTickStep(BottomAxis->max() - BottomAxis->min()));
  LeftAxis = new QValueAxis;
  LeftAxis->setRange(-78, 13.5);
  LeftAxis->setTickType(QValueAxis::TicksDynamic);
  // Anchored at -70 with steps of 10, the ticks fall on -70, -60 and so on up to 10, whatever the
  // uneven ends of the range.
  LeftAxis->setTickAnchor(-70);
  LeftAxis->setTickInterval(10);
  chart->addAxis(BottomAxis, Qt::AlignBottom);
  chart->addAxis(LeftAxis, Qt::AlignLeft);
  for (auto [series, name, colour] :
       {std::tuple{&Series1, "Min", kMinColour}, std::tuple{&Series2, "Max", kMaxColour},
        std::tuple{&Series3, "Avg", kAvgColour}}) {
    // No points are added to the series here. They give the legend its entries and tie the chart's
    // coordinate mapping to the two axes; the samples go to Dots. A series must be in the chart
    // before an axis can be attached to it.
    auto *s = new QScatterSeries;
    s->setName(QString::fromLatin1(name));
    s->setColor(colour);
    s->setMarkerSize(4);
    chart->addSeries(s);
    s->attachAxis(BottomAxis);
    s->attachAxis(LeftAxis);
    *series = s;
  }
  chtSpectrum = new TSpectrumChartView(chart, this, this);
  chtSpectrum->setObjectName(QStringLiteral("chtSpectrum"));
  chtSpectrum->setMinimumSize(300, 200);
  chtSpectrum->setToolTip(QStringLiteral("Drag across a band to zoom into it; drag from right to left to see the "
                                         "whole band again. Double click: sweep afresh."));
  Dots = new TSpectrumDots(chtSpectrum);
  middle->addWidget(chtSpectrum, 1);
  col->addLayout(middle, 1);
  pbFrequency = new QProgressBar(this);
  pbFrequency->setObjectName(QStringLiteral("pbFrequency"));
  // In kHz, matching the clamp in SpectClientSpectrum.
  pbFrequency->setRange(10, 2000);
  pbFrequency->setTextVisible(false);
  pbFrequency->setMaximumHeight(10);
  col->addWidget(pbFrequency);

  connect(scrlGain, &QScrollBar::valueChanged, this, [this] { scrlGainChange(); });
  connect(chart, &QChart::plotAreaChanged, this, [this] { chtSpectrumAfterDraw(); });
  connect(BottomAxis, &QValueAxis::rangeChanged, this, [this](qreal min, qreal max) {
    BottomAxis->setTickInterval(FrequencyTickStep(max - min));
    // The chart drawn anew: the dots of the old band would stand at the
    // wrong frequencies.
    Dots->Clear();
    chtSpectrumAfterDraw();
  });
  node_->OnAlive = [this](TConHead *, TNodes nd, ByteSpan) { SpectClientAlive(nd); };
  node_->OnSpectrum = [this](TConSpectrum *, TNodes, const TSpectReplyRec &r) { SpectClientSpectrum(r); };

  // The bar runs downwards, so 25 means a gain of 75 %, which SetGain stores as 75 * 255 / 100 =
  // 191.
  scrlGain->setValue(25);
  scrlGainChange();
  // Last, once the widgets and callbacks that an arriving alive or reply uses are in place.
  node_->SetActive(true);
}

// The callbacks hold this form, so they are cleared before the node is switched off. The node is
// deleted here and not left to QObject's child cleanup, which would run after the form's own
// members are gone.
TbaSpectrumForm::~TbaSpectrumForm() {
  node_->OnAlive = nullptr;
  node_->OnSpectrum = nullptr;
  node_->SetActive(false);
  delete node_;
  node_ = nullptr;
}

void TbaSpectrumForm::resizeEvent(QResizeEvent *event) {
  TBasicAppForm::resizeEvent(event);
  // Dots is in no layout, so its size is set by hand. Covering the view exactly makes the view's
  // coordinates valid as pixels of the picture.
  Dots->setGeometry(chtSpectrum->rect());
}

// Lists each head once and selects the first one listed while no head is selected. Heads heard
// later are only added to the list. The test for node 0 matters because a combo box makes its
// first item current by itself.
void TbaSpectrumForm::SpectClientAlive(TNodes nd) {
  const QString text = QStringLiteral("Node %1").arg(nd);
  if (cbNode->findText(text) < 0) cbNode->addItem(text, int(nd));
  if (cbNode->currentIndex() < 0 || node_->Node() == 0) {
    cbNode->setCurrentIndex(0);
    node_->SetNode(TNodes(cbNode->itemData(0).toInt()));
  }
}

void TbaSpectrumForm::cbNodeClick() {
  // Choosing the head that is already selected changes nothing, as SetNode returns early; another
  // head is restarted and given the parameters.
  if (cbNode->currentIndex() >= 0) node_->SetNode(TNodes(cbNode->currentData().toInt()));
}

void TbaSpectrumForm::scrlGainChange() {
  // A vertical bar has its minimum at the top, so the value is turned round to put full gain
  // there.
  const int gain = scrlGain->maximum() - scrlGain->value();
  panGain->setText(QString::number(gain));
  node_->SetGain(gain);
}

void TbaSpectrumForm::chkChan2Click() { node_->SetChannel2(chkChan2->isChecked()); }

// Sends the axis's band to the node. The order matters: the first two calls only store their
// words, and SetPoints then derives the step from both and asks for the send. Two points are asked
// for per pixel, so a plot 500 pixels wide gives 1000. Below 5 pixels the count is under 10, and
// SetPoints returns without changing or sending anything. Several calls before the node's next
// FlushPending end in one message.
void TbaSpectrumForm::chtSpectrumAfterDraw() {
  node_->SetStartFrequency(uint32_t(std::max<int64_t>(Round(BottomAxis->min()), 0)));
  node_->SetStopFrequency(uint32_t(std::max<int64_t>(Round(BottomAxis->max()), 0)));
  node_->SetPoints(uint32_t(2 * std::max(0.0, chtSpectrum->chart()->plotArea().width())));
}

// Setting the range is enough: the rangeChanged handler renews the ticks, the dots and the
// request.
void TbaSpectrumForm::ZoomFrequency(double min, double max) { BottomAxis->setRange(min, max); }

void TbaSpectrumForm::UnzoomFrequency() { ZoomFrequency(kBandMinHz, kBandMaxHz); }

// Both positions are x pixels of the view. A movement under 4 pixels counts as a click, and a drag
// to the left shows the whole band whatever its length.
void TbaSpectrumForm::DragFrequency(int fromX, int toX) {
  constexpr int kSpectrumClickPixels = 4;
  if (std::abs(toX - fromX) < kSpectrumClickPixels) return;
  if (toX < fromX) {
    UnzoomFrequency();
    return;
  }
  // The band as frequencies, kept inside the plot.
  const QRectF plot = chtSpectrum->chart()->plotArea();
  auto hz = [&](int x) {
    const double sceneX = std::clamp(chtSpectrum->mapToScene(QPoint(x, 0)).x(), plot.left(), plot.right());
    return chtSpectrum->chart()->mapToValue(QPointF(sceneX, plot.center().y()), Series1).x();
  };
  const double lo = std::max(kBandMinHz, hz(fromX)), hi = std::min(kBandMaxHz, hz(toX));
  // A band narrower than 1 Hz, such as one dragged wholly beside the plot, where both ends clamp
  // to the same edge, is ignored.
  if (hi - lo >= 1) ZoomFrequency(Round(lo), Round(hi));
}

// For a span of 1999990 the search starts at 100000: steps of 100000 and 200000 give about 20 and
// 10 intervals, 500000 gives just under 4 and is taken. A span of 3000 starts at 100, finds 30, 15
// and 6 intervals, and goes on to the next decade, where 1000 gives 3.
double TbaSpectrumForm::FrequencyTickStep(double span) {
  // Written as a negation so that a NaN span ends here too, and not in the endless loop.
  if (!(span > 0)) return 1;
  // 1, 2 or 5 times a power of ten: the smallest giving at most five steps.
  double decade = std::pow(10.0, std::floor(std::log10(span / 5)));
  for (;;) {
    // The small tolerance keeps a rounding error from rejecting a step that gives exactly five
    // intervals. The result is at least 1 because the labels show whole hertz.
    for (double m : {1.0, 2.0, 5.0})
      if (span / (m * decade) <= 5 + 1e-9) return std::max(1.0, m * decade);
    decade *= 10;
  }
}

// Asks for the sweep again with the same band, after removing the dots that have gathered from
// earlier replies.
void TbaSpectrumForm::chtSpectrumDblClick() {
  Dots->Clear();
  chtSpectrum->chart()->update();
  chtSpectrumAfterDraw();
}

// Sets at in the view's coordinates even when it answers false. The test uses the chart position,
// since the plot area is given in that system; a level exactly on the bottom edge is left out.
bool TbaSpectrumForm::DotAt(double hz, uint8_t raw, QPoint &at) const {
  const QPointF p = chtSpectrum->chart()->mapToPosition(QPointF(hz, RawSampleToLevel(raw)), Series1);
  const QRectF plot = chtSpectrum->chart()->plotArea();
  at = chtSpectrum->mapFromScene(p);
  return p.y() < plot.bottom() && p.y() >= plot.top() && p.x() >= plot.left() && p.x() <= plot.right();
}

void TbaSpectrumForm::SpectClientSpectrum(const TSpectReplyRec &rec) {
  // The head's words include the intermediate frequency, so it is taken off the start. The
  // subtraction is done in double, where a start below it turns negative and does not wrap. The
  // step is a difference and needs no correction.
  double f = double(DdsWordToFreq(rec.StartWord, kSpectrumBoardClock)) - TConSpectrum::kIntermediateHz;
  const double s = double(DdsWordToFreq(rec.StepWord, kSpectrumBoardClock));
  pbFrequency->setValue(int(std::clamp(f / 1000, 10.0, 2000.0)));
  const QColor colours[3] = {kMinColour, kMaxColour, kAvgColour};
  for (const auto &point : rec.Points) {
    // The colours stand in the order of a point's bytes: minimum, maximum, average. Where two fall
    // on one pixel the later one stays, so the average covers the others.
    for (int k = 0; k < 3; ++k) {
      QPoint at;
      if (DotAt(f, point[size_t(k)], at)) Dots->Dot(at, colours[k]);
    }
    // Advances also past points outside the plot, so that the following ones keep their
    // frequencies.
    f += s;
  }
}

void TbaSpectrumForm::chtSpectrumMouseMove(const QPoint &pos) {
  // Unlike DragFrequency, this does not clamp the position to the plot.
  const QPointF v = chtSpectrum->chart()->mapToValue(chtSpectrum->mapToScene(pos), Series1);
  panCursor->setText(QStringLiteral("F=%1 KHz, A=%2 Db").arg(Round(v.x()) / 1000).arg(Round(v.y())));
}
