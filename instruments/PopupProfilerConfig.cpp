/*
 * Edits a profiler node's frequency strings, step and pulse tables and range list. The constructor
 * builds empty controls, Loaded fills them from the node, and nothing reaches the node until Save.
 * The range table is re-sorted after each edit of a cell, so code that changes its rows itself
 * first blocks the table's signals. Cells are plain text throughout, and PrfConfigCellInteger
 * decides in sorting and saving alike what counts as a number.
 */
#include "instruments/PopupProfilerConfig.h"

#include "core/base/Text.h"
#include "core/settings/RegistryCtrl.h"
#include "heads/controls/CfgGrid.h"
#include "instruments/ConProfiler.h"
#include "sonar/popups/PopupControls.h"

#include <QAction>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <algorithm>
#include <climits>
#include <optional>

using namespace popupctl;

namespace {

// A cell's whole number; none for an empty cell or any other text.
std::optional<int64_t> PrfConfigCellInteger(const QString &text) {
  int64_t v = 0;
  const std::string t = Trim(text.toStdString());
  // The character test comes first, so that a spelling such as "$1F" is refused whatever
  // TryStrToInt would make of it. Misplaced signs, as in "12-3", pass it and are left to
  // TryStrToInt.
  if (t.empty() || t.find_first_not_of("+-0123456789") != std::string::npos || !TryStrToInt(t, v)) return std::nullopt;
  return v;
}

// A table entry takes a cell that reads as a whole number the entry can
// hold; any other cell leaves the entry as it was.
void PrfConfigTakeCell(const QString &text, uint16_t &entry) {
  // The range is tested before the cast, which would wrap: 70000 would be stored as 4464.
  if (const auto v = PrfConfigCellInteger(text); v && *v >= 0 && *v <= 0xFFFF) entry = uint16_t(*v);
}

// Whole numbers only, as the cells' input mask keeps them.
class TPrfRangeCellDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The pattern limits typing to nine digits, so a typed value fits 32 bits. It still lets through
  // an empty cell, a lone minus and negative numbers, which is why Save tests the values again.
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto *line = qobject_cast<QLineEdit *>(editor))
      line->setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9]{0,9}"), line));
    return editor;
  }
};

} // namespace

TfrmPopupProfilerConfig::TfrmPopupProfilerConfig(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConProfiler>(data)) {
  SetCaption(tr("Profiler Config"));
  QWidget *c = Client();
  edFreqStr0 = new QLineEdit(c);
  edFreqStr0->setObjectName(QStringLiteral("edFreqStr0"));
  edFreqStr1 = new QLineEdit(c);
  edFreqStr1->setObjectName(QStringLiteral("edFreqStr1"));
  grRes = new TCfgGrid({QStringLiteral("Option"), QStringLiteral("Low"), QStringLiteral("Medium"),
                        QStringLiteral("High"), QStringLiteral("Ult")},
                       {QStringLiteral("Steps")}, c);
  grRes->setObjectName(QStringLiteral("grRes"));
  grTxPulse = new TCfgGrid({QStringLiteral("Option"), QStringLiteral("Min"), QStringLiteral("Max"),
                            QStringLiteral("Mul"), QStringLiteral("Ofs")},
                           {QStringLiteral("TxPulse")}, c);
  grTxPulse->setObjectName(QStringLiteral("grTxPulse"));
  tsRanges = new QTableWidget(kDesignRangeRows, 1, c);
  tsRanges->setObjectName(QStringLiteral("tsRanges"));
  tsRanges->setToolTip(QStringLiteral("Ranges (In Decimetres)"));
  tsRanges->setHorizontalHeaderLabels({QStringLiteral("Range DM")});
  tsRanges->horizontalHeader()->setStretchLastSection(true);
  tsRanges->verticalHeader()->hide();
  tsRanges->setSelectionBehavior(QAbstractItemView::SelectRows);
  tsRanges->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tsRanges->setContextMenuPolicy(Qt::CustomContextMenu);
  // The view does not take ownership of a delegate; the parent given here is what deletes it.
  tsRanges->setItemDelegate(new TPrfRangeCellDelegate(tsRanges));
  tsRanges->installEventFilter(this);
  pmRange = new QMenu(this);
  pmRange->setObjectName(QStringLiteral("pmRange"));
  pmDeleteRange = pmRange->addAction(QStringLiteral("Delete Selected Ranges"));
  pmDeleteRange->setObjectName(QStringLiteral("pmDeleteRange"));
  SaveButton = Button(c, "SaveButton", "Save");
  CancelButton = Button(c, "CancelButton", "Cancel");

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 4);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  grid->addWidget(Label(c, "lblFreqStr", "Frequency Strings"), 0, 0, 1, 2);
  grid->addWidget(edFreqStr0, 1, 0);
  grid->addWidget(edFreqStr1, 1, 1);
  grid->addWidget(grRes, 2, 0, 1, 2);
  grid->addWidget(grTxPulse, 3, 0, 1, 2);
  grid->setRowStretch(4, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(SaveButton);
  buttons->addWidget(CancelButton);
  grid->addLayout(buttons, 5, 0, 1, 2);
  grid->addWidget(tsRanges, 0, 2, 6, 1);
  grid->setColumnMinimumWidth(2, tsRanges->fontMetrics().horizontalAdvance(QStringLiteral("Range DM")) + 30);
  FitClient(this, grid, 340, 200);

  // Connected after the table is set up. Every later change of a cell sorts the whole table unless
  // the table's signals are blocked.
  connect(tsRanges, &QTableWidget::itemChanged, this, [this] { SortRanges(); });
  connect(tsRanges, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
    pmDeleteRange->setEnabled(!tsRanges->selectionModel()->selectedRows().isEmpty());
    // The position arrives in the viewport's coordinates, not the table's, so the viewport must
    // map it.
    pmRange->popup(tsRanges->viewport()->mapToGlobal(at));
  });
  connect(pmDeleteRange, &QAction::triggered, this, [this] { DeleteSelectedRanges(); });
  connect(SaveButton, &QPushButton::clicked, this, [this] { Save(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { close(); });
}

void TfrmPopupProfilerConfig::Loaded() {
  TfrmPopup::Loaded();
  FormCreate();
}

void TfrmPopupProfilerConfig::FormCreate() {
  // Without a node the controls stay empty, and Save does nothing either.
  if (!node_) return;
  edFreqStr0->setText(QString::fromStdString(node_->GetFrequencyStr(0)));
  edFreqStr1->setText(QString::fromStdString(node_->GetFrequencyStr(1)));
  for (int res = 0; res < 4; ++res) {
    // Column 0 holds the row's name, so resolution 0 goes to column 1.
    grRes->SetCell(0, res + 1, QString::number(node_->Tables().Steps[size_t(res)]));
    grTxPulse->SetCell(0, res + 1, QString::number(node_->Tables().TxPulse[size_t(res)]));
  }
  // Otherwise each setItem would start SortRanges on a half-filled table. The view still repaints,
  // as only the table's own signals are held back, not its model's.
  const QSignalBlocker block(tsRanges);
  tsRanges->setRowCount(node_->RangeCount());
  for (int i = 0; i < node_->RangeCount(); ++i)
    tsRanges->setItem(i, 0, new QTableWidgetItem(QString::number(node_->GetRangeDM(i))));
}

bool TfrmPopupProfilerConfig::eventFilter(QObject *watched, QEvent *event) {
  // Insert adds a range row in front of the current one.
  if (watched == tsRanges && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->key() == Qt::Key_Insert) {
    InsertRange();
    return true;
  }
  return TfrmPopup::eventFilter(watched, event);
}

// The new row stays empty where it was put, because the blocked signals keep SortRanges from
// moving it to the end. The sort comes when a value is entered: 50 typed between 100 and 200 then
// moves to the top.
void TfrmPopupProfilerConfig::InsertRange() {
  const QSignalBlocker block(tsRanges);
  // With no current cell currentRow is -1, and the row goes in at the top; this also covers an
  // empty table.
  const int row = std::max(tsRanges->currentRow(), 0);
  tsRanges->insertRow(row);
  tsRanges->setItem(row, 0, new QTableWidgetItem());
  tsRanges->setCurrentCell(row, 0);
}

void TfrmPopupProfilerConfig::DeleteSelectedRanges() {
  QList<int> rows;
  for (const QModelIndex &i : tsRanges->selectionModel()->selectedRows()) rows.append(i.row());
  // Highest row first, since a removal shifts the rows below it up. With rows 1 and 3 selected,
  // removing 1 first would turn row 3 into row 2 and the wrong one would go next.
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  const QSignalBlocker block(tsRanges);
  for (int row : rows) tsRanges->removeRow(row);
}

// Puts the numbers in ascending order and after them the cells that are not numbers, in the order
// they had. "300", "" and "100" become "100", "300" and "". Duplicates stay, and each text is kept
// as typed.
void TfrmPopupProfilerConfig::SortRanges() {
  std::vector<std::pair<int64_t, QString>> numbers;
  std::vector<QString> others;
  for (int r = 0; r < tsRanges->rowCount(); ++r) {
    const QTableWidgetItem *item = tsRanges->item(r, 0);
    const QString text = item ? item->text() : QString();
    if (const auto v = PrfConfigCellInteger(text))
      numbers.emplace_back(*v, text);
    else
      others.push_back(text);
  }
  std::stable_sort(numbers.begin(), numbers.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  // Without the block each setItem below would call SortRanges again, without end. The row count
  // needs no change, as every row went into one of the two lists.
  const QSignalBlocker block(tsRanges);
  int r = 0;
  for (const auto &n : numbers) tsRanges->setItem(r++, 0, new QTableWidgetItem(n.second));
  for (const QString &t : others) tsRanges->setItem(r++, 0, new QTableWidgetItem(t));
}

void TfrmPopupProfilerConfig::Save() {
  if (!node_ || !node_->RegCtrl() || node_->Key().empty()) return;
  const bool wasActive = node_->Active();
  node_->SetFrequencyStr(0, edFreqStr0->text().toStdString());
  node_->SetFrequencyStr(1, edFreqStr1->text().toStdString());
  // Works on a copy of the node's tables, so an entry whose cell is refused goes back with its old
  // value.
  TConBasicSonar::TResolutionTables tables = node_->Tables();
  for (int res = 0; res < 4; ++res) {
    PrfConfigTakeCell(grRes->Cell(0, res + 1), tables.Steps[size_t(res)]);
    PrfConfigTakeCell(grTxPulse->Cell(0, res + 1), tables.TxPulse[size_t(res)]);
  }
  node_->SetTables(tables);
  std::vector<std::string> ranges;
  for (int r = 0; r < tsRanges->rowCount(); ++r) {
    const QTableWidgetItem *item = tsRanges->item(r, 0);
    // Blank, zero and negative cells are dropped without a message: 50, "", 0 and 100 store only
    // 50 and 100.
    if (const auto v = PrfConfigCellInteger(item ? item->text() : QString()); v && *v > 0 && *v <= INT32_MAX)
      ranges.push_back(std::to_string(*v));
  }
  node_->RegCtrl()->WriteString(node_->Key(), "RangesDM", JoinCommaText(ranges));
  // Switched off and on, the node reads everything again, the range list
  // included, and hands its parameters to the head.
  node_->SetActive(false);
  // Must come before the node is switched on again, or it would read the settings from before
  // these edits.
  node_->SaveSettings();
  // A node that was off stays off.
  if (wasActive) node_->SetActive(true);
}
