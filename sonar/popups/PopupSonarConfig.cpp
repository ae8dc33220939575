#include "sonar/popups/PopupSonarConfig.h"

#include "core/base/Text.h"
#include "core/settings/RegistryCtrl.h"
#include "heads/controls/CfgGrid.h"
#include "sonar/node/ConSonar.h"
#include "sonar/popups/PopupControls.h"

#include <QAction>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QTableWidget>
#include <algorithm>
#include <array>
#include <climits>
#include <optional>

using namespace popupctl;

namespace {

// Resolution grid rows, in the order of the tables.
constexpr int kStepsRow = 0, kBpmRow = 1, kAdiRow = 2;

std::optional<int64_t> CellInteger(const QString &text) {
  int64_t v = 0;
  const std::string t = Trim(text.toStdString());
  // Only plain decimal integers count ("$10" and "0x10" are not typed here).
  if (t.empty() || t.find_first_not_of("+-0123456789") != std::string::npos || !TryStrToInt(t, v)) return std::nullopt;
  return v;
}

// A table entry takes a cell that reads as a whole number the entry can
// hold; any other cell leaves the entry as it was.
void TakeCell(const QString &text, uint16_t &entry) {
  if (const auto v = CellInteger(text); v && *v >= 0 && *v <= 0xFFFF) entry = uint16_t(*v);
}

} // namespace

TfrmPopupSonarConfig::TfrmPopupSonarConfig(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConSonar>(data)) {
  SetCaption(tr("Config"));
  QWidget *c = Client();
  edFreqStr0 = new QLineEdit(c);
  edFreqStr0->setObjectName(QStringLiteral("edFreqStr0"));
  edFreqStr1 = new QLineEdit(c);
  edFreqStr1->setObjectName(QStringLiteral("edFreqStr1"));
  seMaxBins = Spin(c, "seMaxBins", nullptr, 0, 1500);
  seMinADI = Spin(c, "seMinADI", nullptr, 5, 100);
  grRes = new TCfgGrid(
      {QString(), QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High"), QStringLiteral("Ult")},
      {QStringLiteral("Steps"), QStringLiteral("BPM"), QStringLiteral("ADI")}, c);
  grRes->setObjectName(QStringLiteral("grRes"));
  grTxPulse = new TCfgGrid(
      {QString(), QStringLiteral("Min"), QStringLiteral("Max"), QStringLiteral("Mul"), QStringLiteral("Ofs")},
      {QStringLiteral("TxPulse")}, c);
  grTxPulse->setObjectName(QStringLiteral("grTxPulse"));
  tsRanges = new QTableWidget(0, 1, c);
  tsRanges->setObjectName(QStringLiteral("tsRanges"));
  tsRanges->setToolTip(QStringLiteral("Ranges (In Decimetres)"));
  tsRanges->setHorizontalHeaderLabels({QStringLiteral("Range DM")});
  tsRanges->horizontalHeader()->setStretchLastSection(true);
  tsRanges->verticalHeader()->hide();
  tsRanges->setSelectionBehavior(QAbstractItemView::SelectRows);
  tsRanges->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tsRanges->setContextMenuPolicy(Qt::CustomContextMenu);
  tsRanges->installEventFilter(this);
  pmRange = new QMenu(this);
  pmRange->setObjectName(QStringLiteral("pmRange"));
  pmDeleteRange = pmRange->addAction(QStringLiteral("Delete Selected Ranges"));
  pmDeleteRange->setObjectName(QStringLiteral("pmDeleteRange"));
  btnSave = Button(c, "btnSave", "Save");

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 4);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  grid->addWidget(new QLabel(QStringLiteral("Frequency Strings"), c), 0, 0, 1, 2);
  grid->addWidget(edFreqStr0, 1, 0);
  grid->addWidget(edFreqStr1, 1, 1);
  auto *limits = new QHBoxLayout;
  limits->setSpacing(4);
  limits->addWidget(new QLabel(QStringLiteral("Max Bins"), c));
  limits->addWidget(seMaxBins);
  limits->addSpacing(8);
  limits->addWidget(new QLabel(QStringLiteral("Min ADI"), c));
  limits->addWidget(seMinADI);
  limits->addStretch(1);
  grid->addLayout(limits, 2, 0, 1, 2);
  grid->addWidget(grRes, 3, 0, 1, 2);
  grid->addWidget(grTxPulse, 4, 0, 1, 2);
  grid->addWidget(tsRanges, 0, 2, 6, 1);
  grid->setRowStretch(5, 1);
  grid->addWidget(btnSave, 6, 2);
  grid->setColumnMinimumWidth(2, tsRanges->fontMetrics().horizontalAdvance(QStringLiteral("Range DM")) + 30);
  FitClient(this, grid, 360, 230);

  connect(tsRanges, &QTableWidget::itemChanged, this, [this] { SortRanges(); });
  connect(tsRanges, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
    pmDeleteRange->setEnabled(!tsRanges->selectionModel()->selectedRows().isEmpty());
    pmRange->popup(tsRanges->viewport()->mapToGlobal(at));
  });
  connect(pmDeleteRange, &QAction::triggered, this, [this] { DeleteSelectedRanges(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { Save(); });
}

void TfrmPopupSonarConfig::Loaded() {
  TfrmPopup::Loaded();
  FormCreate();
}

void TfrmPopupSonarConfig::FormCreate() {
  if (!node_) return;
  edFreqStr0->setText(QString::fromStdString(node_->GetFrequencyStr(0)));
  edFreqStr1->setText(QString::fromStdString(node_->GetFrequencyStr(1)));
  seMaxBins->setValue(node_->Tables().MaxBins);
  seMinADI->setValue(node_->Tables().MinADInterval);
  for (int res = 0; res < 4; ++res) {
    grRes->SetCell(kStepsRow, res + 1, QString::number(node_->Tables().Steps[size_t(res)]));
    grRes->SetCell(kBpmRow, res + 1, QString::number(node_->Tables().BinsPerMetre[size_t(res)]));
    grRes->SetCell(kAdiRow, res + 1, QString::number(node_->Tables().AdInterval[size_t(res)]));
    grTxPulse->SetCell(0, res + 1, QString::number(node_->Tables().TxPulse[size_t(res)]));
  }
  const QSignalBlocker block(tsRanges);
  tsRanges->setRowCount(node_->RangeCount());
  for (int i = 0; i < node_->RangeCount(); ++i)
    tsRanges->setItem(i, 0, new QTableWidgetItem(QString::number(node_->GetRangeDM(i))));
}

bool TfrmPopupSonarConfig::eventFilter(QObject *watched, QEvent *event) {
  // Insert adds a range row in front of the current one.
  if (watched == tsRanges && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->key() == Qt::Key_Insert) {
    InsertRange();
    return true;
  }
  return TfrmPopup::eventFilter(watched, event);
}

void TfrmPopupSonarConfig::InsertRange() {
  const QSignalBlocker block(tsRanges);
  const int row = std::max(tsRanges->currentRow(), 0);
  tsRanges->insertRow(row);
  tsRanges->setItem(row, 0, new QTableWidgetItem());
  tsRanges->setCurrentCell(row, 0);
}

void TfrmPopupSonarConfig::DeleteSelectedRanges() {
  QList<int> rows;
  for (const QModelIndex &i : tsRanges->selectionModel()->selectedRows()) rows.append(i.row());
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  const QSignalBlocker block(tsRanges);
  for (int row : rows) tsRanges->removeRow(row);
}

void TfrmPopupSonarConfig::SortRanges() {
  std::vector<std::pair<int64_t, QString>> numbers;
  std::vector<QString> others;
  for (int r = 0; r < tsRanges->rowCount(); ++r) {
    const QTableWidgetItem *item = tsRanges->item(r, 0);
    const QString text = item ? item->text() : QString();
    if (const auto v = CellInteger(text))
      numbers.emplace_back(*v, text);
    else
      others.push_back(text);
  }
  std::stable_sort(numbers.begin(), numbers.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  const QSignalBlocker block(tsRanges);
  int r = 0;
  for (const auto &n : numbers) tsRanges->setItem(r++, 0, new QTableWidgetItem(n.second));
  for (const QString &t : others) tsRanges->setItem(r++, 0, new QTableWidgetItem(t));
}

void TfrmPopupSonarConfig::Save() {
  if (!node_ || !node_->RegCtrl() || node_->Key().empty()) return;
  node_->SetFrequencyStr(0, edFreqStr0->text().toStdString());
  node_->SetFrequencyStr(1, edFreqStr1->text().toStdString());
  TConBasicSonar::TResolutionTables tables = node_->Tables();
  for (int res = 0; res < 4; ++res) {
    TakeCell(grRes->Cell(kStepsRow, res + 1), tables.Steps[size_t(res)]);
    TakeCell(grRes->Cell(kBpmRow, res + 1), tables.BinsPerMetre[size_t(res)]);
    TakeCell(grRes->Cell(kAdiRow, res + 1), tables.AdInterval[size_t(res)]);
    TakeCell(grTxPulse->Cell(0, res + 1), tables.TxPulse[size_t(res)]);
  }
  tables.MaxBins = uint16_t(seMaxBins->value());
  tables.MinADInterval = uint16_t(seMinADI->value());
  node_->SetTables(tables);
  std::vector<std::string> ranges;
  for (int r = 0; r < tsRanges->rowCount(); ++r) {
    const QTableWidgetItem *item = tsRanges->item(r, 0);
    if (const auto v = CellInteger(item ? item->text() : QString()); v && *v > 0 && *v <= INT32_MAX)
      ranges.push_back(std::to_string(*v));
  }
  node_->RegCtrl()->WriteString(node_->Key(), "RangesDM", JoinCommaText(ranges));
  // Switched off and on, the node reads everything again, the range list
  // included, and hands its parameters to the head.
  const bool wasActive = node_->Active();
  node_->SetActive(false);
  node_->SaveSettings();
  if (wasActive) node_->SetActive(true);
}
