/*
 * Lays out the radio buttons in a grid and gives each one its item index as button-group id, so
 * ItemIndex can return the checked id directly.
 */
#include "core/widgets/RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TRadioGroup::TRadioGroup(const QString &title, const QStringList &items, QWidget *parent, int columns)
    : QGroupBox(title, parent), group_(new QButtonGroup(this)) {
  auto *grid = new QGridLayout(this);
  columns = std::max(columns, 1);
  // Rounded up, then filled column by column: 7 items in 3 columns make 3 rows, and item 4 lands
  // in row 1, column 1.
  const int rows = (int(items.size()) + columns - 1) / columns;
  for (int i = 0; i < items.size(); ++i) {
    auto *b = new QRadioButton(items[i], this);
    group_->addButton(b, i);
    grid->addWidget(b, i % std::max(rows, 1), i / std::max(rows, 1));
    buttons_.push_back(b);
  }
  connect(group_, &QButtonGroup::idClicked, this, [this](int) {
    if (OnClick) OnClick(this);
  });
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < Count()) {
    buttons_[size_t(index)]->setChecked(true);
    return;
  }
  // An exclusive group cannot uncheck its last button.
  group_->setExclusive(false);
  for (QRadioButton *b : buttons_) b->setChecked(false);
  group_->setExclusive(true);
}
