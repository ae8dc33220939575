#include "LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <algorithm>

namespace testing_support {

namespace {

std::string Text(const QRect &r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// The widget as a fault line names it: its object name, else its class and
// the text it shows.
std::string Name(const QWidget *w) {
  if (!w->objectName().isEmpty()) return w->objectName().toStdString();
  std::string name = w->metaObject()->className();
  QString text;
  if (auto *l = qobject_cast<const QLabel *>(w)) text = l->text();
  if (auto *b = qobject_cast<const QAbstractButton *>(w)) text = b->text();
  if (auto *g = qobject_cast<const QGroupBox *>(w)) text = g->title();
  if (!text.isEmpty()) name += " \"" + text.simplified().toStdString() + "\"";
  return name;
}

std::string Where(const QWidget *w) { return Name(w) + " " + Text(w->geometry()); }

// A control of its own: its children are its parts, not controls beside it.
bool IsControl(const QWidget *w) {
  return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLabel *>(w) ||
         qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
         qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractScrollArea *>(w) ||
         qobject_cast<const QAbstractSlider *>(w) || qobject_cast<const QProgressBar *>(w);
}

// The size the widget's text needs (empty when it shows none or the rule
// does not apply).
QSize TextNeeds(const QWidget *w) {
  const QFontMetrics fm = w->fontMetrics();
  if (auto *l = qobject_cast<const QLabel *>(w)) {
    if (l->text().isEmpty() || l->textFormat() == Qt::RichText) return {};
    if (l->wordWrap()) return {0, l->heightForWidth(l->width())};
    return l->sizeHint();
  }
  if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w)) {
    auto *b = static_cast<const QAbstractButton *>(w);
    return b->text().isEmpty() ? QSize() : QSize(b->sizeHint().width(), fm.height());
  }
  if (auto *b = qobject_cast<const QPushButton *>(w)) {
    if (b->text().isEmpty()) return {};
    // The text and a little room at each side; a push button's own size
    // hint asks for a wider look than its text needs.
    return {fm.horizontalAdvance(b->text()) + 8, fm.height() + 4};
  }
  if (auto *g = qobject_cast<const QGroupBox *>(w))
    return g->title().isEmpty() ? QSize() : QSize(g->minimumSizeHint().width(), 0);
  if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
      qobject_cast<const QComboBox *>(w))
    return {0, fm.height() + 2};
  return {};
}

void Walk(const QWidget *root, const QWidget *parent, const std::vector<const QWidget *> &overlays,
          std::vector<std::string> &faults) {
  std::vector<const QWidget *> shown;
  for (QObject *o : parent->children()) {
    auto *w = qobject_cast<const QWidget *>(o);
    if (w && !w->isWindow() && w->isVisibleTo(root)) shown.push_back(w);
  }
  const QRect room = parent->contentsRect();
  for (const QWidget *w : shown) {
    const QRect r = w->geometry();
    if (!room.contains(r)) faults.push_back(Where(w) + " outside " + Name(parent) + " " + Text(room));
    const QRect inRoot(w->mapTo(root, QPoint(0, 0)), r.size());
    if (parent != root && !root->rect().contains(inRoot))
      faults.push_back(Where(w) + " outside the window at " + Text(inRoot));
    // A control that draws its own texts says where (TextBoxes()).
    QList<QRect> drawn;
    if (w->metaObject()->indexOfMethod("TextBoxes()") >= 0 &&
        QMetaObject::invokeMethod(const_cast<QWidget *>(w), "TextBoxes", Qt::DirectConnection,
                                  Q_RETURN_ARG(QList<QRect>, drawn)))
      for (qsizetype i = 0; i < drawn.size(); ++i) {
        const QRect &box = drawn[i];
        if (!w->rect().contains(box)) faults.push_back(Where(w) + " draws text at " + Text(box) + " outside itself");
        // Texts that run into each other read as one ("16.432.8").
        for (qsizetype j = i + 1; j < drawn.size(); ++j)
          if (box.intersects(drawn[j]))
            faults.push_back(Where(w) + " draws text at " + Text(box) + " over text at " + Text(drawn[j]));
      }
    const QSize need = TextNeeds(w);
    if (r.width() < need.width() || r.height() < need.height())
      faults.push_back(Where(w) + " too small for its text: needs " + std::to_string(need.width()) + "x" +
                       std::to_string(need.height()));
    if (!IsControl(w)) Walk(root, w, overlays, faults);
    // A scroll area that holds a window's controls so that the window fits
    // a small screen: its controls are the window's, laid out in it.
    if (auto *area = qobject_cast<const QScrollArea *>(w);
        area && area->inherits("TFitScrollArea") && area->widget() && area->widget()->isVisibleTo(root))
      Walk(area->widget(), area->widget(), overlays, faults);
  }
  auto overlay = [&](const QWidget *w) { return std::find(overlays.begin(), overlays.end(), w) != overlays.end(); };
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j)
      if (!overlay(shown[i]) && !overlay(shown[j]) && shown[i]->geometry().intersects(shown[j]->geometry()))
        faults.push_back(Where(shown[i]) + " overlaps " + Where(shown[j]));
}

} // namespace

std::vector<std::string> LayoutFaults(const QWidget *root, const std::vector<const QWidget *> &overlays) {
  std::vector<std::string> faults;
  if (root) Walk(root, root, overlays, faults);
  return faults;
}

std::vector<std::string> GridTextFaults(const QTableView *grid) {
  std::vector<std::string> faults;
  const QAbstractItemModel *model = grid->model();
  if (!model) return faults;
  const std::string name = grid->objectName().toStdString();
  // The room a cell's text needs is what the view itself would size the
  // column to: the delegate's hint, and the grid line when drawn.
  const int line = grid->showGrid() ? 1 : 0;
  const QHeaderView *header = grid->horizontalHeader();
  for (int c = 0; c < model->columnCount(); ++c) {
    if (grid->isColumnHidden(c)) continue;
    const int has = grid->columnWidth(c);
    auto check = [&](const std::string &where, const QString &text, int needs) {
      if (needs > has)
        faults.push_back(name + " " + where + " '" + text.toStdString() + "' needs " + std::to_string(needs) +
                         ", has " + std::to_string(has));
    };
    if (header && header->isVisible())
      check("heading " + std::to_string(c), model->headerData(c, Qt::Horizontal).toString(),
            header->sectionSizeHint(c));
    for (int r = 0; r < model->rowCount(); ++r) {
      const QModelIndex index = model->index(r, c);
      const QString text = index.data().toString();
      if (grid->isRowHidden(r) || text.isEmpty()) continue;
      check(std::to_string(r) + "," + std::to_string(c), text, grid->sizeHintForIndex(index).width() + line);
    }
  }
  return faults;
}

} // namespace testing_support
