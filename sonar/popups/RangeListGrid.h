#pragma once
// The editing pieces the sonar nodes' config popups share:
// - TRangeListGrid: the range list, one range in decimetres a row. Each
//   finished cell edit sorts the rows by their whole numbers (rows that are
//   not whole numbers, such as one just inserted, follow in their order);
//   Insert adds a row in front of the current one; its menu's "Delete
//   Selected Ranges", enabled while rows are selected, deletes them.
// - TakeTableCell: a table entry takes a cell that reads as a whole number
//   the entry can hold; any other text leaves the entry as it was.
// - SaveRangesAndRestart: the range list goes to the node's settings
//   ("RangesDM") as the grid holds it, and the node is switched off, saves
//   its settings and, when it was on, is switched on again, which reloads
//   everything and hands the parameters to the head.

#include <QTableWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class TConBasicSonar;

class TRangeListGrid : public QTableWidget {
  Q_OBJECT

public:
  TRangeListGrid(QWidget *parent, int designRows = 0);

  void ShowRanges(const std::vector<int32_t> &dm);
  void SortRanges();
  void InsertRange();
  void DeleteSelectedRanges();
  // The rows that hold a whole number above 0, in row order.
  std::vector<std::string> Ranges() const;

  QMenu *pmRange;
  QAction *pmDeleteRange;

protected:
  void keyPressEvent(QKeyEvent *event) override;
};

// A cell's whole number; none for an empty cell or any other text.
std::optional<int64_t> TableCellInteger(const QString &text);
void TakeTableCell(const QString &text, uint16_t &entry);
// Only with a settings store and key; false without.
bool SaveRangesAndRestart(TConBasicSonar &node, const TRangeListGrid &ranges);
