#pragma once
// The editing pieces the sonar nodes' config popups share:
// - TRangeListGrid: the range list, one range in decimetres a row. Each
//   finished cell edit sorts the rows by their whole numbers (rows that are
//   not whole numbers, such as one just inserted, follow in their order);
//   Insert adds a row in front of the current one; its menu's "Delete
//   Selected Ranges", enabled while rows are selected, deletes them.
// - TakeTableRow: a table row's four entries take their cells: an empty
//   cell keeps its entry; a cell that is not a whole number an entry can
//   hold (0..65535) refuses the row with a text naming the cell by its row
//   caption and column heading ("BPM Medium: 99999 is outside 0 .. 65535").
// - SaveRangesAndRestart: the range list goes to the node's settings
//   ("RangesDM") as the grid holds it, and the node is switched off, saves
//   its settings and, when it was on, is switched on again, which reloads
//   everything and hands the parameters to the head.

#include <QString>
#include <QTableWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class TCfgGrid;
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
// Columns 1..4 of the grid's row into the entries; the refusal, or an
// empty text when the row was taken (the entries change only then).
QString TakeTableRow(const TCfgGrid &grid, int row, std::array<uint16_t, 4> &entries);
// Only with a settings store and key; false without.
bool SaveRangesAndRestart(TConBasicSonar &node, const TRangeListGrid &ranges);
