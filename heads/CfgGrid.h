#pragma once
// TCfgGrid: the grid of the configuration dialogs. Its first column holds
// the row captions and cannot be edited; the other cells hold whole numbers
// (an optional minus sign and digits can be typed) or, where a pick list is
// set, one of the list's texts chosen from a drop-down list. The grid is as
// large as its cells: it never scrolls.

#include <QStringList>
#include <QTableWidget>
#include <map>
#include <utility>

class TCfgGrid : public QTableWidget {
  Q_OBJECT

public:
  // columns: the headings, the first over the captions ("Option").
  TCfgGrid(const QStringList &columns, const QStringList &rowCaptions, QWidget *parent = nullptr);

  QString Cell(int row, int col) const;
  void SetCell(int row, int col, const QString &text);
  // The cell is chosen from these texts.
  void SetPickList(int row, int col, const QStringList &items);
  QStringList PickList(int row, int col) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

private:
  void Fit();

  std::map<std::pair<int, int>, QStringList> pickLists_;
};
