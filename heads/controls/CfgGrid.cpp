#include "heads/controls/CfgGrid.h"

#include "core/widgets/IntEdit.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <limits>

namespace {

// Whole-number cells are edited in the shared whole-number box: every key
// of a number shows, and a text that is no whole number ("12.5", ".5",
// "12.") is refused whole when the edit ends, the cell keeping the number
// it held; the limits of the field are the dialog's to check at OK. Real
// cells take any decimal number; pick-list cells a drop-down list of their
// texts.
class TCfgGridDelegate : public QStyledItemDelegate {
public:
  explicit TCfgGridDelegate(TCfgGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const QStringList items = grid_->PickList(index.row(), index.column());
    if (!items.isEmpty()) {
      auto *box = new QComboBox(parent);
      box->addItems(items);
      return box;
    }
    if (!grid_->IsRealCell(index.row(), index.column()))
      return new TIntEdit(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), parent);
    QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto *edit = qobject_cast<QLineEdit *>(w))
      edit->setValidator(
          new QRegularExpressionValidator(QRegularExpression("[-+]?[0-9]*\\.?[0-9]*([eE][-+]?[0-9]*)?"), edit));
    return w;
  }
  void setEditorData(QWidget *editor, const QModelIndex &index) const override {
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
      box->setCurrentIndex(box->findText(index.data().toString()));
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override {
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
      model->setData(index, box->currentText());
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }

protected:
  // Enter, Return and Tab end the edit of a whole-number cell whose text is
  // no whole number without handing it on: the cell shows the number it
  // held. (The view's own handling would put the text the box started with
  // back, and keep the box open when that text is none, an empty cell's.)
  bool eventFilter(QObject *object, QEvent *event) override {
    auto *edit = qobject_cast<TIntEdit *>(object);
    if (edit && event->type() == QEvent::KeyPress && !edit->hasAcceptableInput()) {
      switch (static_cast<QKeyEvent *>(event)->key()) {
      case Qt::Key_Enter:
      case Qt::Key_Return:
        emit closeEditor(edit, NoHint);
        return true;
      case Qt::Key_Tab:
        emit closeEditor(edit, EditNextItem);
        return true;
      case Qt::Key_Backtab:
        emit closeEditor(edit, EditPreviousItem);
        return true;
      default:
        break;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }

private:
  TCfgGrid *grid_;
};

} // namespace

TCfgGrid::TCfgGrid(const QStringList &columns, const QStringList &rowCaptions, QWidget *parent)
    : QTableWidget(int(rowCaptions.size()), int(columns.size()), parent) {
  setHorizontalHeaderLabels(columns);
  verticalHeader()->hide();
  setItemDelegate(new TCfgGridDelegate(this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  for (int r = 0; r < rowCount(); ++r)
    for (int c = 0; c < columnCount(); ++c) {
      auto *item = new QTableWidgetItem();
      if (c == 0) {
        item->setText(rowCaptions[r]);
        item->setFlags(Qt::ItemIsEnabled);
      }
      setItem(r, c, item);
    }
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  Fit();
}

QString TCfgGrid::Cell(int row, int col) const {
  const QTableWidgetItem *i = item(row, col);
  return i ? i->text() : QString();
}

void TCfgGrid::SetCell(int row, int col, const QString &text) {
  if (QTableWidgetItem *i = item(row, col)) i->setText(text);
}

void TCfgGrid::SetPickList(int row, int col, const QStringList &items) {
  pickLists_[{row, col}] = items;
  Fit();
}

QStringList TCfgGrid::PickList(int row, int col) const {
  auto it = pickLists_.find({row, col});
  return it == pickLists_.end() ? QStringList() : it->second;
}

void TCfgGrid::SetRealCell(int row, int col) { realCells_.insert({row, col}); }

void TCfgGrid::SetCheckCell(int row, int col) {
  if (QTableWidgetItem *i = item(row, col)) {
    i->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    i->setCheckState(Qt::Unchecked);
  }
}

bool TCfgGrid::Checked(int row, int col) const {
  const QTableWidgetItem *i = item(row, col);
  return i && i->checkState() == Qt::Checked;
}

void TCfgGrid::SetChecked(int row, int col, bool checked) {
  if (QTableWidgetItem *i = item(row, col)) i->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TCfgGrid::SetHeadings(const QStringList &columns) {
  setHorizontalHeaderLabels(columns);
  Fit();
}

void TCfgGrid::Fit() {
  // Every column as wide as its heading, its captions and texts and a
  // number of seven digits; every row as tall as a line.
  const QFontMetrics fm(font());
  for (int c = 0; c < columnCount(); ++c) {
    const QTableWidgetItem *head = horizontalHeaderItem(c);
    int w = std::max(fm.horizontalAdvance(head ? head->text() : QString()) + 16, fm.horizontalAdvance("-0000000") + 12);
    for (int r = 0; r < rowCount(); ++r) {
      w = std::max(w, fm.horizontalAdvance(Cell(r, c)) + 12);
      for (const QString &t : PickList(r, c)) w = std::max(w, fm.horizontalAdvance(t) + 40);
    }
    setColumnWidth(c, w);
  }
  for (int r = 0; r < rowCount(); ++r) setRowHeight(r, fm.height() + 8);
  updateGeometry();
}

QSize TCfgGrid::sizeHint() const {
  int width = 2 * frameWidth();
  for (int c = 0; c < columnCount(); ++c) width += columnWidth(c);
  int height = 2 * frameWidth() + horizontalHeader()->sizeHint().height();
  for (int r = 0; r < rowCount(); ++r) height += rowHeight(r);
  return {width, height};
}
