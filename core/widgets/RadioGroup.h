#pragma once
// TRadioGroup: a titled group of radio buttons, one per item, of which at
// most one is chosen (ItemIndex, -1 for none). The operator's click chooses
// an item and fires OnClick; setting ItemIndex in code fires nothing.

#include "core/base/Component.h"

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QButtonGroup;
class QRadioButton;

class TRadioGroup : public QGroupBox {
  Q_OBJECT
  Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)

public:
  TRadioGroup(const QString &title, const QStringList &items, QWidget *parent = nullptr, int columns = 1);

  int ItemIndex() const;
  // -1 or an index beyond the items chooses none.
  void SetItemIndex(int index);
  int Count() const { return int(buttons_.size()); }
  QRadioButton *Button(int index) const { return buttons_.at(size_t(index)); }

  TNotifyEvent OnClick;

private:
  QButtonGroup *group_;
  std::vector<QRadioButton *> buttons_;
};
