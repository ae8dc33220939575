/*
 * Draws a reply's raw samples for four channels in the lower chart and one processing stage or set
 * of filter coefficients in the upper one. The stage check boxes decide what reaches the upper
 * chart: data for an unticked stage is dropped, while coefficients are kept and can be drawn
 * later. ShowRawChannels clears the labels and usually the upper chart, so it has to come before
 * the other calls for the same reply. It also stores the samples that the CSV file is written
 * from.
 */
#include "navigation/popups/PopupKorNavTestGraph.h"

#include "platform/Prompt.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QGraphicsLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

namespace {

// What ticking a stage unticks, its vertical range, and the series it
// draws into (-1: all four).
struct TTestGraphStage {
  // The caption of the stage's check box.
  const char *name;
  // Box numbers to untick, filled up with kNoItem where there are fewer than five.
  std::array<int, 5> unticks;
  double low, high;
};
// Must not be a valid box number, because cg_OtherChange skips entries equal to it.
constexpr int kNoItem = -1;
// A row's place is the number of its check box and is also reached through the st constants, so
// the order must match both. The coefficient stages stand last, which cg_OtherChange relies on.
constexpr TTestGraphStage kTestGraphStages[] = {
    {"BPF", {1, 2, 3, kNoItem, kNoItem}, -2, 2}, {"ZIS", {0, 2, 3, 4, 5}, -1000, 3000},
    {"IQAmp", {0, 1, 3, 4, 5}, 0, 100},          {"BPF Coeff", {0, 1, 2, 4, 5}, -1, 1},
    {"XISF Coeff", {0, 1, 2, 3, 5}, -2, 2},      {"IQ Coeff", {0, 1, 2, 3, 4}, -2, 2},
};

// Builds a chart with two axes and four line series and hands the series back through the array.
// The chart owns axes and series, and the view owns the chart, so callers delete none of them. y
// may be null when the vertical axis is not needed later.
QChartView *TestGraphChart(QWidget *parent, const char *name, std::array<QLineSeries *, 4> &series, QValueAxis **y) {
  auto *chart = new QChart;
  chart->legend()->hide();
  chart->setMargins(QMargins(0, 0, 0, 0));
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  chart->setBackgroundRoundness(0);
  auto *axisX = new QValueAxis(chart);
  auto *axisY = new QValueAxis(chart);
  QFont small = chart->font();
  small.setPointSizeF(7);
  for (QValueAxis *a : {axisX, axisY}) {
    a->setLabelsFont(small);
    a->setTickCount(3);
    a->setLabelFormat(QStringLiteral("%g"));
  }
  chart->addAxis(axisX, Qt::AlignBottom);
  chart->addAxis(axisY, Qt::AlignLeft);
  for (auto &s : series) {
    s = new QLineSeries(chart);
    // A series has to be in the chart, and so do the axes, before attachAxis can connect them.
    chart->addSeries(s);
    s->attachAxis(axisX);
    s->attachAxis(axisY);
  }
  if (y) *y = axisY;
  auto *view = new QChartView(chart, parent);
  view->setObjectName(QString::fromLatin1(name));
  return view;
}

// Fits the horizontal axis of a series' chart to what it shows.
void TestGraphFitX(QLineSeries *series, int count) {
  // With 256 points the axis runs from 0 to 255; with none or one it runs from 0 to 1, so it is
  // never of zero width. The chart's series share this axis, so the last call decides.
  if (!series->chart()) return;
  for (QAbstractAxis *a : series->chart()->axes(Qt::Horizontal))
    static_cast<QValueAxis *>(a)->setRange(0, std::max(count - 1, 1));
}

QLabel *TestGraphLabel(QWidget *parent, const char *name) {
  auto *l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

} // namespace

// Builds the labels, the two charts and the controls at the right. The check boxes take their
// number from the stage table, and cg_OtherChange receives that number.
TfrmPopupKorNavTestGraph::TfrmPopupKorNavTestGraph(QWidget *owner, QObject *data) : TfrmPopupResize(owner, data) {
  setObjectName(QStringLiteral("frmPopupKorNavTestGraph"));
  SetCaption(QStringLiteral("Test Graph"));
  QWidget *c = Client();
  auto *layout = new QVBoxLayout(c);
  layout->setContentsMargins(2, 2, 2, 2);
  auto *panTop = new QWidget(c);
  panTop->setObjectName(QStringLiteral("panTop"));
  auto *tl = new QVBoxLayout(panTop);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(0);
  lbl_RawHsData = TestGraphLabel(panTop, "lbl_RawHsData");
  lbl_RawHsData2 = TestGraphLabel(panTop, "lbl_RawHsData2");
  lbl_Dbg1 = TestGraphLabel(panTop, "lbl_Dbg1");
  lbl_Dbg2 = TestGraphLabel(panTop, "lbl_Dbg2");
  for (QLabel *l : {lbl_RawHsData, lbl_RawHsData2, lbl_Dbg1, lbl_Dbg2}) tl->addWidget(l);
  layout->addWidget(panTop);

  auto *body = new QHBoxLayout;
  auto *charts = new QVBoxLayout;
  chtScope2 = TestGraphChart(c, "chtScope2", top_, &topY_);
  chtScope = TestGraphChart(c, "chtScope", raw_, nullptr);
  for (QChartView *v : {chtScope2, chtScope}) v->setMinimumSize(120, 80);
  charts->addWidget(chtScope2, 1);
  charts->addWidget(chtScope, 1);
  body->addLayout(charts, 1);

  auto *panRight = new QWidget(c);
  panRight->setObjectName(QStringLiteral("panRight"));
  auto *rl = new QVBoxLayout(panRight);
  rl->setContentsMargins(0, 0, 0, 0);
  auto *other = new QGroupBox(QStringLiteral("Other (Top Graph)"), panRight);
  other->setObjectName(QStringLiteral("cg_Other"));
  auto *ol = new QVBoxLayout(other);
  for (int i = 0; i < kStages; ++i) {
    auto *box = new QCheckBox(QString::fromLatin1(kTestGraphStages[i].name), other);
    box->setObjectName(QStringLiteral("cg_Other%1").arg(i));
    ol->addWidget(box);
    other_[size_t(i)] = box;
    // clicked is emitted for the operator and not for setChecked, so unticking other boxes from
    // code does not come back here.
    connect(box, &QCheckBox::clicked, this, [this, i] { cg_OtherChange(i); });
  }
  rl->addWidget(other);
  auto *chans = new QGroupBox(QStringLiteral("Rx Chans"), panRight);
  chans->setObjectName(QStringLiteral("cg_Plot"));
  auto *cl = new QHBoxLayout(chans);
  for (int i = 0; i < 4; ++i) {
    rxChans_[size_t(i)] = new QCheckBox(QString::number(i + 1), chans);
    rxChans_[size_t(i)]->setObjectName(QStringLiteral("cg_Plot%1").arg(i + 1));
    rxChans_[size_t(i)]->setChecked(true);
    cl->addWidget(rxChans_[size_t(i)]);
  }
  rl->addWidget(chans);
  btnSaveToCSV = new QPushButton(QStringLiteral("SaveTo CSV"), panRight);
  btnSaveToCSV->setObjectName(QStringLiteral("btnSaveToCSV"));
  rl->addWidget(btnSaveToCSV);
  rl->addStretch(1);
  body->addWidget(panRight);
  layout->addLayout(body, 1);
  connect(btnSaveToCSV, &QPushButton::clicked, this, [this] { btnSaveToCSVClick(); });

  // The band-pass output shows until another stage is chosen.
  other_[stBPF]->setChecked(true);
  // Ticking by code does not run cg_OtherChange, so the stage's range is set here by hand.
  topY_->setRange(kTestGraphStages[stBPF].low, kTestGraphStages[stBPF].high);
  resize(500, 350);
  // Opened in the navigation window, which is often lower than that: like
  // the window's other pop-ups it shows what fits and scrolls the rest
  // rather than running out of the window's bottom.
  SetFitsParent(true);
}

// --- Data ---

void TfrmPopupKorNavTestGraph::ShowRawChannels(std::span<const int16_t> samples, int count) {
  // A negative count is treated as 0, which empties the four curves.
  count = std::max(count, 0);
  for (size_t ch = 0; ch < 4; ++ch) {
    QList<QPointF> points;
    // The channels lie one after another, count samples each. With a count of 100 and 250 samples,
    // the third channel starts at 200 and has 50, and the fourth starts past the end and has none.
    const size_t start = ch * size_t(count);
    // A reply shorter than it says gives what it has.
    const size_t have = start < samples.size() ? std::min(size_t(count), samples.size() - start) : 0;
    // An unticked channel gets an empty curve, and its stored samples stay those of the last time
    // it was shown.
    if (rxChans_[ch]->isChecked()) {
      points.reserve(qsizetype(have));
      for (size_t i = 0; i < have; ++i) {
        const int16_t v = samples[start + i];
        points.append(QPointF(double(i), v));
        // The chart shows the whole channel, but the store has a fixed size and takes the first
        // kMaxSamples.
        if (i < size_t(kMaxSamples)) stored_[ch][i] = v;
      }
    }
    raw_[ch]->replace(points);
  }
  TestGraphFitX(raw_[0], count);
  // The channels' vertical axis spans what they show.
  int16_t lo = 0, hi = 0;
  // lo and hi start at 0, so the range includes zero even when the samples lie on one side of it.
  for (size_t ch = 0; ch < 4; ++ch)
    for (const QPointF &p : raw_[ch]->points()) {
      lo = std::min(lo, int16_t(p.y()));
      hi = std::max(hi, int16_t(p.y()));
    }
  // Silent channels would give a range of 0 to 0; the upper end is kept at least one above the
  // lower, here 0 to 1.
  for (QAbstractAxis *a : raw_[0]->chart()->axes(Qt::Vertical))
    static_cast<QValueAxis *>(a)->setRange(lo, std::max<int>(hi, lo + 1));
  // The texts belong to the previous reply, so ShowRawText has to follow this call to stay
  // visible.
  lbl_RawHsData->clear();
  lbl_RawHsData2->clear();
  // Stage curves come with each reply and start afresh, but a coefficient curve is left standing,
  // because new samples do not change it.
  if (!other_[stBPFCoeff]->isChecked() && !other_[stXISFCoeff]->isChecked() && !other_[stIQCoeff]->isChecked())
    ClearTop();
}

void TfrmPopupKorNavTestGraph::ShowRawText(const QString &text1, const QString &text2) {
  lbl_RawHsData->setText(text1);
  lbl_RawHsData2->setText(text2);
}

void TfrmPopupKorNavTestGraph::ShowDebugText(const QString &text1, const QString &text2) {
  lbl_Dbg1->setText(text1);
  lbl_Dbg2->setText(text2);
}

// Draws values first to last, both included, at their own index. An empty or one-value range
// clears the series instead.
void TfrmPopupKorNavTestGraph::Plot(QLineSeries *series, std::span<const double> values, int first, int last) {
  QList<QPointF> points;
  // Indices beyond the values handed in are not read.
  last = std::min(last, int(values.size()) - 1);
  // With 64 values and a last of 99, last becomes 63 and the axis runs to 63. Without values last
  // is -1, so nothing is read.
  if (last > 0 && first >= 0)
    for (int k = first; k <= last; ++k) points.append(QPointF(k, values[size_t(k)]));
  series->replace(points);
  TestGraphFitX(series, last + 1);
}

// No copy is kept, so a stage ticked later stays blank until its next data arrives.
void TfrmPopupKorNavTestGraph::ShowBandPass(std::span<const double> values, int first, int last) {
  if (other_[stBPF]->isChecked()) Plot(top_[0], values, first, last);
}

void TfrmPopupKorNavTestGraph::ShowZIS(std::span<const double> values, int first, int last) {
  if (other_[stZIS]->isChecked()) Plot(top_[1], values, first, last);
}

// One series for each of the four spans; their lengths may differ, since Plot limits each by
// itself.
void TfrmPopupKorNavTestGraph::ShowIQAmplitude(const std::array<std::span<const double>, 4> &values, int first,
                                               int last) {
  if (!other_[stIQAmp]->isChecked()) return;
  for (size_t i = 0; i < 4; ++i) Plot(top_[i], values[i], first, last);
}

// Keeps a copy even while the stage is unticked, so cg_OtherChange can draw it on selection. A
// count of 0 or less leaves the earlier coefficients in place.
void TfrmPopupKorNavTestGraph::ShowBandPassCoeffs(std::span<const double> values, int count) {
  if (count <= 0) return;
  bpfCoeffs_.assign(values.begin(), values.end());
  bpfCount_ = count;
  DrawCoeffs(stBPFCoeff);
}

void TfrmPopupKorNavTestGraph::ShowXISFCoeffs(std::span<const double> values, int count) {
  if (count <= 0) return;
  xisfCoeffs_.assign(values.begin(), values.end());
  // ShowIQCoeffs writes the same count, so the later of the two calls sets the length for both
  // sets.
  sharedCount_ = count;
  DrawCoeffs(stXISFCoeff);
}

void TfrmPopupKorNavTestGraph::ShowIQCoeffs(std::span<const double> i, std::span<const double> q, int count) {
  if (count <= 0) return;
  iCoeffs_.assign(i.begin(), i.end());
  qCoeffs_.assign(q.begin(), q.end());
  sharedCount_ = count;
  DrawCoeffs(stIQCoeff);
}

// Draws a kept set if its box is ticked. The upper chart is cleared first, as the stages share its
// four series and would otherwise leave old curves beside the new one.
void TfrmPopupKorNavTestGraph::DrawCoeffs(int item) {
  if (!other_[size_t(item)]->isChecked()) return;
  ClearTop();
  // A count larger than the coefficients kept draws those there are.
  const auto draw = [this](QLineSeries *series, const std::vector<double> &values, int count) {
    // Plot takes an inclusive last index: a count of 200 with 128 coefficients kept gives 127.
    Plot(series, values, 0, std::min(count, int(values.size())) - 1);
  };
  if (item == stBPFCoeff) draw(top_[3], bpfCoeffs_, bpfCount_);
  if (item == stXISFCoeff) draw(top_[1], xisfCoeffs_, sharedCount_);
  if (item == stIQCoeff) {
    draw(top_[2], iCoeffs_, sharedCount_);
    draw(top_[3], qCoeffs_, sharedCount_);
  }
}

void TfrmPopupKorNavTestGraph::ClearTop() {
  for (QLineSeries *s : top_) s->clear();
}

// Runs after the box has already toggled. Ticking a stage unticks those its table row lists,
// clears the upper chart and sets its range; reentry_ blocks a nested call meanwhile.
void TfrmPopupKorNavTestGraph::cg_OtherChange(int item) {
  if (reentry_ || item < 0 || item >= kStages) return;
  reentry_ = true;
  QCheckBox *box = other_[size_t(item)];
  if (box->isChecked()) {
    const TTestGraphStage &stage = kTestGraphStages[item];
    for (int j : stage.unticks)
      if (j != kNoItem) other_[size_t(j)]->setChecked(false);
    ClearTop();
    topY_->setRange(stage.low, stage.high);
    // Coefficients are available at once; the other stages fill with the next data.
    if (item >= stBPFCoeff) DrawCoeffs(item);
  } else {
    // One stage stays chosen.
    box->setChecked(true);
  }
  if (item != stIQCoeff) top_[2]->clear();
  reentry_ = false;
}

// --- The CSV file ---

QString TfrmPopupKorNavTestGraph::DefaultFileName(const QDateTime &when) {
  // English day and month names whatever the system's language, with a 24-hour clock: a Friday the
  // 5th in March at 14:07 gives Fri_05_Mar_14_07.
  return QLocale(QLocale::English).toString(when, QStringLiteral("ddd_dd_MMM_hh_mm"));
}

// Opens the save dialog unless one is already there. Now replaces the clock when set.
void TfrmPopupKorNavTestGraph::btnSaveToCSVClick() {
  if (saveDialog_) return;
  const QDateTime when = Now ? Now() : QDateTime::currentDateTime();
  auto *dialog =
      new QFileDialog(this, QStringLiteral("Save Rx Chan Data to CSV"), Folder, QStringLiteral("ASCII CSV (*.csv)"));
  dialog->setObjectName(QStringLiteral("SaveDialog"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setDefaultSuffix(QStringLiteral("csv"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->selectFile(DefaultFileName(when));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  saveDialog_ = dialog;
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) { SaveChosen(path); });
  // open returns at once, so replies keep arriving behind the dialog. The file gets the samples
  // stored when the name is accepted, not those at the click.
  dialog->open();
}

void TfrmPopupKorNavTestGraph::SaveChosen(const QString &path) {
  QString error;
  if (!WriteCsv(path, error)) platform::ShowMessage(error, QStringLiteral("Test Graph"), platform::MsgKind::Error);
}

// Writes one row per sample and one column per channel, with no heading row, replacing an existing
// file. The file has kMaxSamples rows however short the last reply was. On failure error holds the
// text that SaveChosen shows.
bool TfrmPopupKorNavTestGraph::WriteCsv(const QString &path, QString &error) const {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  QByteArray text;
  text.reserve(kMaxSamples * 28);
  for (int i = 0; i < kMaxSamples; ++i) {
    for (size_t ch = 0; ch < 4; ++ch) {
      if (ch) text += ',';
      text += QByteArray::number(stored_[ch][size_t(i)]);
    }
    // The file is not opened in text mode, so this line end is written unchanged on each platform.
    text += "\r\n";
  }
  // QFile buffers its writes, so a full disk may show only at the flush; both are tested before
  // success is reported.
  if (file.write(text) != text.size() || !file.flush()) {
    error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}
