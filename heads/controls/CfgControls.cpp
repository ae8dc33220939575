/*
 * Builds the controls of the configuration dialogs and lays them out in rows. Each builder creates
 * its widget under the given parent, which owns it, and sets the object name; the composite
 * builders reuse the simple ones and append the suffix to the names they give. TRows fills a grid
 * of caption, control and unit from the top down, keeping the next free row in its own counter.
 */
#include "heads/controls/CfgControls.h"

#include "core/widgets/FloatSpinEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace cfg {

QCheckBox *NewCheck(QWidget *parent, const char *name, const QString &caption) {
  auto *c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  return c;
}

QComboBox *NewList(QWidget *parent, const char *name, const QStringList &items) {
  auto *b = new QComboBox(parent);
  b->setObjectName(name);
  b->addItems(items);
  return b;
}

TFloatSpinEdit *NewEdit(QWidget *parent, const char *name, int decimals, const QString &hint) {
  auto *e = new TFloatSpinEdit(parent);
  e->setObjectName(name);
  // A dialog refuses a value beyond the limits at OK, naming the field.
  e->SetRefusesBeyondLimits(false);
  e->setDecimals(decimals);
  e->setToolTip(hint);
  return e;
}

QLabel *NewPanel(QWidget *parent, const char *name, const QString &text) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // Room for ten digits, so that a panel still without text does not shrink to its frame.
  l->setMinimumWidth(l->fontMetrics().horizontalAdvance("0000000000"));
  return l;
}

QGroupBox *NewGroup(QWidget *parent, const char *name, const QString &title) {
  auto *g = new QGroupBox(title, parent);
  g->setObjectName(name);
  return g;
}

QPushButton *NewButton(QWidget *parent, const char *name, const QString &caption) {
  auto *b = new QPushButton(caption, parent);
  b->setObjectName(name);
  return b;
}

QHBoxLayout *NewBoardRevRow(QWidget *parent, QLabel *&panel, const QString &suffix) {
  // The row has no parent yet; the caller has to add it to a layout, which then takes it over.
  auto *row = new QHBoxLayout;
  row->addWidget(new QLabel(QObject::tr("Board Rev"), parent));
  row->addWidget(panel = NewPanel(parent, qPrintable("panBoardRev" + suffix)));
  return row;
}

QGroupBox *NewFpgaGroup(QWidget *parent, const QString &suffix) {
  // Only the group's name takes the suffix; the panel inside is "panFpgaInfo" in every case.
  QGroupBox *g = NewGroup(parent, qPrintable("gbFpga" + suffix), QObject::tr("FPGA"));
  (new QHBoxLayout(g))->addWidget(NewPanel(g, "panFpgaInfo"));
  return g;
}

QHBoxLayout *NewFileButtons(QWidget *parent, QPushButton *&save, QPushButton *&load, const QString &suffix) {
  auto *row = new QHBoxLayout;
  row->addWidget(save = NewButton(parent, qPrintable("btnSaveCfg" + suffix), QObject::tr("Save Cfg")));
  row->addWidget(load = NewButton(parent, qPrintable("btnLoadCfg" + suffix), QObject::tr("Load Cfg")));
  return row;
}

// The grid becomes the box's layout, so the box must not have one already.
TRows::TRows(QWidget *box) : grid_(new QGridLayout(box)) {}

QLabel *TRows::Add(const QString &caption, QWidget *control, const QString &unit) {
  QLabel *label = nullptr;
  if (!caption.isEmpty()) {
    label = new QLabel(caption, grid_->parentWidget());
    label->setBuddy(control);
    grid_->addWidget(label, row_, 0);
  }
  grid_->addWidget(control, row_, 1);
  if (!unit.isEmpty()) grid_->addWidget(new QLabel(unit, grid_->parentWidget()), row_, 2);
  // The row advances even without a caption or unit; their columns just stay empty.
  ++row_;
  return label;
}

void TRows::AddWide(QWidget *control) { grid_->addWidget(control, row_++, 0, 1, 2); }

} // namespace cfg
