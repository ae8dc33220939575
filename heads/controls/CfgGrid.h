#pragma once
// TCfgGrid: the grid of the configuration dialogs. Its first column holds
// the row captions and cannot be edited; the other cells hold whole numbers
// (typed into the shared whole-number box: a number with a point shows as
// typed and, the edit ended, is refused whole, the cell keeping what it
// held), numbers with a fraction (real cells), a tick (check cells) or,
// where a pick list is set, one of the list's texts chosen from a drop-down
// list. The grid is as large as its cells: it never scrolls.

#include <QStringList>
#include <QTableWidget>
#include <map>
#include <set>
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
  // The cell takes numbers with a fraction and an exponent.
  void SetRealCell(int row, int col);
  bool IsRealCell(int row, int col) const { return realCells_.count({row, col}) != 0; }
  // The cell holds a tick instead of a text.
  void SetCheckCell(int row, int col);
  bool Checked(int row, int col) const;
  void SetChecked(int row, int col, bool checked);
  // New column headings (the first over the captions).
  void SetHeadings(const QStringList &columns);
  // Sizes the columns and rows to their texts again (after texts changed).
  void Fit();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

private:
  std::map<std::pair<int, int>, QStringList> pickLists_;
  std::set<std::pair<int, int>> realCells_;
};
