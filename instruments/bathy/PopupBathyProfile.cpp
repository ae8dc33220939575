/*
 * Charts one record of the node's profile store, with the array index as pressure on the bottom
 * axis and the stored value on the left. ShowQuantity is the central step: it rebuilds the points
 * from the store, replaces the series and refits the axes, and the combo box, live points and
 * Reload can all lead to it. shown_ mirrors the series by pressure index so AddPoint can reject
 * repeats. The Mark methods only change caption, tooltip and highlight, except MarkNew, which also
 * empties the series.
 */
#include "instruments/bathy/PopupBathyProfile.h"

#include "core/base/PrecisionText.h"
#include "core/base/Text.h"
#include "instruments/bathy/ConBathy.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>
#include <limits>

namespace {

// Axis title and line colour of each quantity. The table shares its index with kQuantityRecord and
// the combo box items, so all three must keep the same order.
struct TProfileQuantity {
  const char *Title;
  QColor Colour;
};
const TProfileQuantity kProfileQuantities[TfrmPopupBathyProfile::kQuantities] = {
    {"(metres)", QColor(Qt::yellow)},     {"(deg.C)", QColor(192, 192, 192)}, {"(parts / 1000)", QColor(Qt::green)},
    {"(metres / sec)", QColor(Qt::cyan)}, {"density", QColor(Qt::red)},       {"density", QColor(Qt::magenta)}};

// NaN equals nothing, itself included, so an empty slot never passes for a duplicate in AddPoint.
constexpr double kNoPoint = std::numeric_limits<double>::quiet_NaN();

} // namespace

TfrmPopupBathyProfile::TfrmPopupBathyProfile(QWidget *owner, QObject *data)
    : TfrmPopupResize(owner, data), node_(PopupData<TConBathy>(data)),
      shown_(size_t(TBathyProfiles::kSteps), kNoPoint) {
  SetCaption(tr("Chart Profiles"));
  QWidget *c = Client();
  auto *col = new QVBoxLayout(c);
  col->setContentsMargins(2, 2, 2, 2);
  col->setSpacing(2);
  auto *panCursor = new QWidget(c);
  panCursor->setObjectName(QStringLiteral("panCursorMeasurements"));
  auto *row = new QHBoxLayout(panCursor);
  row->setContentsMargins(0, 0, 0, 0);
  Label1 = new QLabel(tr("Psi:"), panCursor);
  Label1->setObjectName(QStringLiteral("Label1"));
  auto display = [panCursor](const char *name) {
    auto *l = new QLabel(QStringLiteral("0.0"), panCursor);
    l->setObjectName(QString::fromLatin1(name));
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(70);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
  };
  panDisplay1 = display("panDisplay1");
  panDisplay2 = display("panDisplay2");
  ComboBox = new QComboBox(panCursor);
  ComboBox->setObjectName(QStringLiteral("ComboBox"));
  // The item's position is the quantity number handed to ShowQuantity.
  for (const char *item : {"Depth", "Temp (\u00B0C)", "Sal. pts/1000", "VOS m/s", "Local Density", "Mean Density"})
    ComboBox->addItem(QString::fromUtf8(item));
  row->addWidget(Label1);
  row->addWidget(panDisplay1);
  row->addWidget(panDisplay2);
  row->addStretch(1);
  row->addWidget(ComboBox);
  col->addWidget(panCursor);

  Chart = new QChart;
  Chart->legend()->hide();
  Chart->setMargins(QMargins(2, 2, 2, 2));
  LineSeries3 = new QLineSeries(Chart);
  LineSeries3->setObjectName(QStringLiteral("LineSeries3"));
  Chart->addSeries(LineSeries3);
  AxisBottom = new QValueAxis(Chart);
  AxisBottom->setTitleText(QStringLiteral("(Psi)"));
  AxisLeft = new QValueAxis(Chart);
  // Larger values are drawn lower, so depth grows downwards as in the water.
  AxisLeft->setReverse(true);
  Chart->addAxis(AxisBottom, Qt::AlignBottom);
  Chart->addAxis(AxisLeft, Qt::AlignLeft);
  // Qt attaches an axis only when series and axis already belong to the chart, so both must be
  // added first.
  LineSeries3->attachAxis(AxisBottom);
  LineSeries3->attachAxis(AxisLeft);
  chartBathyProfiles = new QChartView(Chart, c);
  chartBathyProfiles->setObjectName(QStringLiteral("chartBathyProfiles"));
  chartBathyProfiles->setCursor(Qt::CrossCursor);
  chartBathyProfiles->setMouseTracking(true);
  // Mouse events arrive at the viewport, not the view. Tracking delivers moves without a pressed
  // button, and the filter sees them there.
  chartBathyProfiles->viewport()->setMouseTracking(true);
  chartBathyProfiles->viewport()->installEventFilter(this);
  chartBathyProfiles->setMinimumSize(120, 80);
  col->addWidget(chartBathyProfiles, 1);

  SetChangesEnabled(false);
  ShowQuantity(0);
  ComboBox->setCurrentIndex(0);
  SetChangesEnabled(true);
  resize(400, 300);
  connect(ComboBox, &QComboBox::currentIndexChanged, this, [this] { ComboBoxChange(); });
}

int TfrmPopupBathyProfile::PointCount() const { return int(LineSeries3->count()); }

// An index outside the table, such as -1 from an empty selection, leaves colours and quantity_ as
// they were but still empties the chart.
void TfrmPopupBathyProfile::ShowQuantity(int q) {
  panDisplay1->clear();
  panDisplay2->clear();
  const bool known = q >= 0 && q < kQuantities;
  if (known) {
    const TProfileQuantity &k = kProfileQuantities[q];
    AxisLeft->setLabelsColor(k.Colour.darker(150));
    AxisLeft->setTitleBrush(k.Colour.darker(150));
    AxisLeft->setTitleText(QString::fromLatin1(k.Title));
    QPen pen(k.Colour);
    pen.setWidth(2);
    LineSeries3->setPen(pen);
    quantity_ = q;
  }
  // One pass over the store: each pressure index is one point, so there is
  // no duplicate to look for.
  std::fill(shown_.begin(), shown_.end(), kNoPoint);
  points_.clear();
  if (known && node_) {
    // The quantity number is not the record number: quantity 0 (depth) reads record 7, quantity 4
    // (local density) reads record 0.
    const TBathyProfiles::TRecordValues &values = node_->Profiles().Record(kQuantityRecord[q]);
    points_.reserve(qsizetype(values.size()));
    // Indexes rise, so points_ ends up sorted by pressure, which FitAxes relies on. A record must
    // not be longer than kSteps, the size of shown_.
    for (size_t i = 0; i < values.size(); ++i)
      if (const double v = values[i]; v != 0 && std::isfinite(v)) {
        points_.append(QPointF(double(i), v));
        shown_[i] = v;
      }
  }
  LineSeries3->replace(points_);
  FitAxes();
  panDisplay1->setText(QStringLiteral("0.0"));
  panDisplay2->setText(QStringLiteral("0.0"));
}

// An empty chart gets 0 to 10 by 0 to 1. The last point has the highest pressure, and the bottom
// axis never ends below 10.
void TfrmPopupBathyProfile::FitAxes() {
  double lo = 0, hi = 1, xHi = 10;
  if (!points_.isEmpty()) {
    lo = hi = points_.front().y();
    for (const QPointF &p : points_) {
      lo = std::min(lo, p.y());
      hi = std::max(hi, p.y());
    }
    xHi = std::max(points_.back().x(), 10.0);
    // A flat profile would give an axis of no height; a constant 5.0 is widened to 4.5 to 5.5.
    if (hi - lo < 1e-9) {
      lo -= 0.5;
      hi += 0.5;
    }
  }
  AxisBottom->setRange(0, xHi);
  AxisLeft->setRange(lo, hi);
}

// Extends only the series and shown_. The axes and points_ stay as they are until the next
// ShowQuantity.
void TfrmPopupBathyProfile::AddPoint(double value, int index) {
  if (value == 0 || !std::isfinite(value) || index < 0 || index >= int(shown_.size())) return;
  if (shown_[size_t(index)] == value) return;
  shown_[size_t(index)] = value;
  LineSeries3->append(double(index), value);
}

// The redraw replaces the series from the store, so the new point stays visible only if the node's
// record already holds it.
void TfrmPopupBathyProfile::LivePoint(int quantity, double value, int index) {
  if (quantity != quantity_ || value == 0) return;
  AddPoint(value, index);
  ShowQuantity(ComboBox->currentIndex());
}

// With a node, the choice is passed to it and nothing is redrawn here; without one, the popup
// switches by itself.
void TfrmPopupBathyProfile::ComboBoxChange() {
  if (!ChangesEnabled()) return;
  if (node_)
    node_->SetProfileChartQuantity(ComboBox->currentIndex());
  else
    ShowQuantity(ComboBox->currentIndex());
}

void TfrmPopupBathyProfile::MarkNew() {
  highlighted_ = true;
  SetCaption(QStringLiteral(" New Profile - Unsaved"));
  setToolTip(QStringLiteral("Unsaved"));
  LineSeries3->clear();
  // Must be emptied together with the series: otherwise a new profile repeating 12.5 at index 40
  // would be dropped by AddPoint as already drawn.
  std::fill(shown_.begin(), shown_.end(), kNoPoint);
}

// Builds the caption from the node's file name and end depth, for example Profile Saved = "a"
// (End Depth = 25m). Without a node the name is empty and the depth 0.
void TfrmPopupBathyProfile::Marked(const char *what) {
  highlighted_ = true;
  const std::string file = node_ ? node_->ProfileFileName : std::string();
  const std::string end = node_ ? node_->EndDepthText() : std::string("0");
  const std::string tail = "\"" + file + "\"  (End Depth = " + end + "m)";
  SetCaption(QString::fromStdString(std::string(what) + tail));
  setToolTip(QString::fromStdString(file + "\"  (End Depth = " + end + "m)"));
}

void TfrmPopupBathyProfile::MarkSaved() { Marked(" Profile Saved = "); }
void TfrmPopupBathyProfile::MarkLoaded() { Marked(" Profile Loaded = "); }

void TfrmPopupBathyProfile::Reload() {
  ShowQuantity(quantity_);
  MarkLoaded();
}

void TfrmPopupBathyProfile::ShowCursorValues(const QPoint &at) {
  // Converts in steps, from viewport pixels to scene, to chart, to axis values. The plot area is
  // in chart coordinates, so it is tested after the second step.
  const QPointF scene = chartBathyProfiles->mapToScene(at);
  const QPointF inChart = Chart->mapFromScene(scene);
  if (!Chart->plotArea().contains(inChart)) {
    panDisplay1->setText(QStringLiteral("0.0"));
    panDisplay2->setText(QStringLiteral("0.0"));
    return;
  }
  const QPointF v = Chart->mapToValue(inChart, LineSeries3);
  if (v.x() >= 0) panDisplay1->setText(QString::fromStdString(FloatToStrFixed(v.x(), 5, 1)));
  if (v.y() >= 0) panDisplay2->setText(QString::fromStdString(FloatToStrFixed(v.y(), 5, 1)));
}

bool TfrmPopupBathyProfile::eventFilter(QObject *watched, QEvent *event) {
  if (watched == chartBathyProfiles->viewport() && event->type() == QEvent::MouseMove)
    ShowCursorValues(static_cast<QMouseEvent *>(event)->position().toPoint());
  // The event is passed on to the base class, so reading the cursor does not consume the move.
  return TfrmPopupResize::eventFilter(watched, event);
}
