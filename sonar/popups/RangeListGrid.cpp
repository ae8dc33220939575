/*
 * Keeps a list of ranges sorted while it is edited, checks typed table cells and stores the list
 * in a node's settings. TableCellInteger is the one test of what counts as a number, used for
 * sorting, for reading the ranges and for table rows. A finished cell edit raises itemChanged,
 * which runs SortRanges; methods that rewrite rows block the grid's signals so that they do not
 * start that sort themselves. SaveRangesAndRestart takes what Ranges lets through.
 */
#include "sonar/popups/RangeListGrid.h"

#include "core/base/Text.h"
#include "core/settings/RegistryCtrl.h"
#include "heads/controls/CfgGrid.h"
#include "sonar/node/ConBasicSonar.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <algorithm>
#include <climits>

namespace {

// Whole numbers only, as the cells' input mask keeps them.
class TRangeCellDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The validator allows an optional minus and up to nine digits, so the largest entry, 999999999,
  // still fits a 32-bit integer. It belongs to the line edit and goes away with it.
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto *line = qobject_cast<QLineEdit *>(editor))
      line->setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9]{0,9}"), line));
    return editor;
  }
};

} // namespace

// The character test alone would pass a text such as "1-2"; TryStrToInt has the final say on the
// form.
std::optional<int64_t> TableCellInteger(const QString &text) {
  int64_t v = 0;
  const std::string t = Trim(text.toStdString());
  // Only plain decimal integers count ("$10" and "0x10" are not typed here).
  if (t.empty() || t.find_first_not_of("+-0123456789") != std::string::npos || !TryStrToInt(t, v)) return std::nullopt;
  return v;
}

// Works on a copy and stops at the first bad cell. With cells "10", "", "70000", "5" the 10 is
// taken into the copy, the third cell refuses the row, and the caller's entries stay untouched.
// Column 0 holds the row caption, so column 1 fills entry 0.
QString TakeTableRow(const TCfgGrid &grid, int row, std::array<uint16_t, 4> &entries) {
  std::array<uint16_t, 4> taken = entries;
  for (int col = 1; col <= 4; ++col) {
    const QString text = grid.Cell(row, col).trimmed();
    if (text.isEmpty()) continue;
    const QTableWidgetItem *heading = grid.horizontalHeaderItem(col);
    const QString name = (grid.Cell(row, 0) + " " + (heading ? heading->text() : QString())).trimmed() + ": ";
    const auto v = TableCellInteger(text);
    if (!v) return name + "'" + text + "' is not a valid integer value";
    if (*v < 0 || *v > 0xFFFF) return name + text + " is outside 0 .. 65535";
    taken[size_t(col - 1)] = uint16_t(*v);
  }
  entries = taken;
  return {};
}

TRangeListGrid::TRangeListGrid(QWidget *parent, int designRows) : QTableWidget(designRows, 1, parent) {
  setObjectName(QStringLiteral("tsRanges"));
  setToolTip(QStringLiteral("Ranges (In Decimetres)"));
  setHorizontalHeaderLabels({QStringLiteral("Range DM")});
  horizontalHeader()->setStretchLastSection(true);
  verticalHeader()->hide();
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setItemDelegate(new TRangeCellDelegate(this));
  pmRange = new QMenu(this);
  pmRange->setObjectName(QStringLiteral("pmRange"));
  pmDeleteRange = pmRange->addAction(QStringLiteral("Delete Selected Ranges"));
  pmDeleteRange->setObjectName(QStringLiteral("pmDeleteRange"));
  connect(this, &QTableWidget::itemChanged, this, [this] { SortRanges(); });
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
    pmDeleteRange->setEnabled(!selectionModel()->selectedRows().isEmpty());
    pmRange->popup(viewport()->mapToGlobal(at));
  });
  connect(pmDeleteRange, &QAction::triggered, this, [this] { DeleteSelectedRanges(); });
}

// With signals blocked no sort runs, so the rows keep the given order until the next cell edit.
void TRangeListGrid::ShowRanges(const std::vector<int32_t> &dm) {
  const QSignalBlocker block(this);
  setRowCount(int(dm.size()));
  for (size_t i = 0; i < dm.size(); ++i) setItem(int(i), 0, new QTableWidgetItem(QString::number(dm[i])));
}

void TRangeListGrid::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Insert) {
    InsertRange();
    return;
  }
  QTableWidget::keyPressEvent(event);
}

void TRangeListGrid::InsertRange() {
  const QSignalBlocker block(this);
  // currentRow is -1 when no cell is current; the new row then goes to the top.
  const int row = std::max(currentRow(), 0);
  insertRow(row);
  // Unblocked, this would trigger the sort, which moves the still empty row to the end before
  // anything is typed.
  setItem(row, 0, new QTableWidgetItem());
  setCurrentCell(row, 0);
}

void TRangeListGrid::DeleteSelectedRanges() {
  QList<int> rows;
  for (const QModelIndex &i : selectionModel()->selectedRows()) rows.append(i.row());
  // Removed from the bottom up, because each removal shifts the rows below it: deleting row 2
  // first would turn row 5 into row 4.
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  const QSignalBlocker block(this);
  for (int row : rows) removeRow(row);
}

// Rows "50", "", "7", "abc" become "7", "50", "", "abc". The cell texts are moved, not rewritten
// from their numbers, and equal numbers keep their order.
void TRangeListGrid::SortRanges() {
  std::vector<std::pair<int64_t, QString>> numbers;
  std::vector<QString> others;
  for (int r = 0; r < rowCount(); ++r) {
    const QTableWidgetItem *cell = item(r, 0);
    const QString text = cell ? cell->text() : QString();
    if (const auto v = TableCellInteger(text))
      numbers.emplace_back(*v, text);
    else
      others.push_back(text);
  }
  std::stable_sort(numbers.begin(), numbers.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  // Each setItem below would otherwise raise itemChanged and enter this method again.
  const QSignalBlocker block(this);
  int r = 0;
  for (const auto &n : numbers) setItem(r++, 0, new QTableWidgetItem(n.second));
  for (const QString &t : others) setItem(r++, 0, new QTableWidgetItem(t));
}

// Zero, negative numbers and those above INT32_MAX are left out, while duplicates stay: "-5", "0",
// "30", "30" gives "30", "30".
std::vector<std::string> TRangeListGrid::Ranges() const {
  std::vector<std::string> ranges;
  for (int r = 0; r < rowCount(); ++r) {
    const QTableWidgetItem *cell = item(r, 0);
    if (const auto v = TableCellInteger(cell ? cell->text() : QString()); v && *v > 0 && *v <= INT32_MAX)
      ranges.push_back(std::to_string(*v));
  }
  return ranges;
}

bool SaveRangesAndRestart(TConBasicSonar &node, const TRangeListGrid &ranges) {
  if (!node.RegCtrl() || node.Key().empty()) return false;
  node.RegCtrl()->WriteString(node.Key(), "RangesDM", JoinCommaText(ranges.Ranges()));
  // Read before the node is switched off, so that a node that was off stays off.
  const bool wasActive = node.Active();
  node.SetActive(false);
  node.SaveSettings();
  if (wasActive) node.SetActive(true);
  return true;
}
