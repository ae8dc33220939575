// Typing into the whole-number cells of the configuration dialogs' grids
// as the operator does: a number with a point shows as typed and, the edit
// ended with Return or Tab, is refused whole; the cell keeps the number it
// held and nothing of it reaches the record the dialog hands to the head.
#include "CfgDialogFixtures.h"
#include "HeadFixtures.h"
#include "core/globals/ConGlobals.h"
#include "heads/controls/CfgGrid.h"
#include "heads/dialogs/AttSensCfgSetup.h"
#include "heads/dialogs/DigSonV4CfgSetup.h"
#include "heads/dialogs/DopplerCfgSetup.h"
#include "heads/dialogs/MultiHeadCfgSetup.h"
#include "heads/dialogs/SonarCfgSetup.h"

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace cfg_test;
using namespace heads_test;

namespace {

// The keys of a number with a point, and the key that ends the edit.
struct Fraction {
  const char *keys;
  Qt::Key end;
};
const Fraction kFractions[] = {{"12.5", Qt::Key_Return},
                               {".5", Qt::Key_Tab},
                               {"12.", Qt::Key_Return},
                               {"12.5", Qt::Key_Tab},
                               {".5", Qt::Key_Enter}};

// Brings the tab that holds w to the front, as the operator's click on the
// tab does.
void ShowTabOf(QWidget *w) {
  for (QWidget *p = w; p; p = p->parentWidget())
    if (auto *tabs = qobject_cast<QTabWidget *>(p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr);
        tabs && tabs->indexOf(p) >= 0)
      tabs->setCurrentWidget(p);
}

// Types keys into a grid cell: a click selects it, the first key opens its
// editor, the others go to the editor; the end key finishes the edit.
// Returns what the editor showed before the end key.
QString TypeIntoCell(TCfgGrid *grid, int row, int col, const QString &keys, Qt::Key end) {
  QWidget *window = grid->window();
  if (!window->isActiveWindow()) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  }
  const QRect cell = grid->visualRect(grid->model()->index(row, col));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  for (const QChar c : keys) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
  auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
  const QString shown = editor ? editor->text() : QString();
  QTest::keyClick(QApplication::focusWidget(), end);
  QCoreApplication::processEvents(); // the view closes its editor
  return shown;
}

// The grid's cells that take a whole number and that the operator can
// reach: shown, editable, neither a tick, a pick list nor a real number.
std::vector<std::pair<int, int>> WholeCells(TCfgGrid *grid) {
  std::vector<std::pair<int, int>> out;
  if (!grid->isVisibleTo(grid->window()) || !grid->isEnabled() ||
      grid->editTriggers() == QAbstractItemView::NoEditTriggers)
    return out;
  for (int r = 0; r < grid->rowCount(); ++r)
    for (int c = 1; c < grid->columnCount(); ++c) {
      const QTableWidgetItem *item = grid->item(r, c);
      if (grid->isRowHidden(r) || !item || !(item->flags() & Qt::ItemIsEditable) ||
          item->data(Qt::CheckStateRole).isValid() || grid->IsRealCell(r, c) || !grid->PickList(r, c).isEmpty())
        continue;
      out.push_back({r, c});
    }
  return out;
}

// Every fraction typed into every whole-number cell of the dialog's grids:
// each shows as typed and leaves the cell as it was; OK then hands back
// the record that OK without an edit hands back.
template <class Dialog> void FractionsChangeNothing(const char *name, const Record &r, TConHead *head = nullptr) {
  SCOPED_TRACE(name);
  testing_support::MessageRecorder boxes;
  Record untouched;
  {
    Dialog d(head);
    d.UserCfg = r;
    d.show();
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    ASSERT_EQ(d.ModalResult(), mrOk);
    untouched = d.UserCfg;
  }
  Dialog d(head);
  d.UserCfg = r;
  d.show();
  int cells = 0;
  for (TCfgGrid *grid : d.template findChildren<TCfgGrid *>()) {
    ShowTabOf(grid);
    for (const auto &[row, col] : WholeCells(grid)) {
      const QString held = grid->Cell(row, col);
      for (const Fraction &f : kFractions) {
        const std::string at = grid->objectName().toStdString() + " " + std::to_string(row) + "," +
                               std::to_string(col) + " typed " + f.keys;
        EXPECT_EQ(TypeIntoCell(grid, row, col, QString::fromLatin1(f.keys), f.end).toStdString(), f.keys)
            << at << ": every key shows";
        EXPECT_EQ(grid->Cell(row, col).toStdString(), held.toStdString()) << at;
      }
      ++cells;
    }
  }
  EXPECT_GT(cells, 0);
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  EXPECT_EQ(d.ModalResult(), mrOk) << (boxes.messages.empty() ? "" : boxes.messages.back().text.toStdString());
  EXPECT_EQ(Changed(untouched, d.UserCfg), (std::map<int, int>{}));
}

struct GridTyping : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  GridTyping() { globals.SetServiceMode(true); } // every grid open to edits
};

// A head node that keeps what it is asked to program.
class TGridHead : public TConHead {
public:
  void ProgramUserConfig() override { ++programmed; }
  int programmed = 0;
};

} // namespace

// Digital Sonar Setup opened by its head: "12.5", ".5" and "12." typed into
// the pan axis's SpR cell, each ended by Return or Tab, then OK. The head
// is handed its record with the SpR it had, never 125, 5 or 12.
TEST_F(GridTyping, AFractionInTheSonarsAxisGridNeverReachesTheHead) {
  testing_support::MessageRecorder boxes;
  TBasicConExchange x;
  std::unique_ptr<RecordingNode> link = MakeLinkSink(&x);
  link->SetActive(true);
  TGridHead head;
  head.SetNode(kHead);
  head.SetPriority(1);
  head.SetConnection(&x);
  head.SetActive(true);
  std::vector<uint8_t> body = UserCfgBody(15, 1);
  StoreLE<uint16_t>(MutableByteSpan(body), 137, 1200); // pan SpR
  x.Send(nullptr, kHead, Reply(kHead, mtVersionData, VersionBody(1, 15, kHead)), false);
  x.Send(nullptr, kHead, Reply(kHead, mtBBUserData, body), false);
  ASSERT_TRUE(head.ConfigValid);

  // What the head is handed when nothing is edited.
  WhenModal<TfrmDigSonV4CfgSetup>([](TfrmDigSonV4CfgSetup *d) { QTest::mouseClick(d->btnOK, Qt::LeftButton); });
  head.EditUserConfig();
  ASSERT_EQ(head.programmed, 1);
  const std::vector<uint8_t> untouched(head.UserCfg().begin(), head.UserCfg().end());
  ASSERT_EQ(GetLE<uint16_t>(head.UserCfg(), 137), 1200);

  WhenModal<TfrmDigSonV4CfgSetup>([](TfrmDigSonV4CfgSetup *d) {
    for (const Fraction &f :
         {Fraction{"12.5", Qt::Key_Return}, Fraction{".5", Qt::Key_Tab}, Fraction{"12.", Qt::Key_Return}}) {
      EXPECT_EQ(TypeIntoCell(d->grAxis, 0, 1, QString::fromLatin1(f.keys), f.end).toStdString(), f.keys);
      EXPECT_EQ(d->grAxis->Cell(0, 1).toStdString(), "1200") << f.keys;
    }
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
  });
  head.EditUserConfig();
  EXPECT_EQ(head.programmed, 2);
  EXPECT_EQ(GetLE<uint16_t>(head.UserCfg(), 137), 1200);
  EXPECT_EQ(std::vector<uint8_t>(head.UserCfg().begin(), head.UserCfg().end()), untouched);
  head.SetActive(false);
}

// Every whole-number cell of every grid of the configuration dialogs that
// have grids, in the state that shows the most of them.
TEST_F(GridTyping, AFractionInAnyWholeNumberCellChangesNothing) {
  {
    // Head type 1 with an attitude sensor: the axis grid and the attitude
    // calibration grids.
    Record r = MadeUpRecord(11, 15, 1);
    r[161] = 1;
    FractionsChangeNothing<TfrmDigSonV4CfgSetup>("Digital Sonar Setup", r);
  }
  FractionsChangeNothing<TfrmSonarCfgSetup>("Sonar Setup", MadeUpRecord(12, 1));
  FractionsChangeNothing<TfrmAttSensCfgSetup>("Attitude Sensor Setup", MadeUpRecord(13, 15, 23));
  FractionsChangeNothing<TfrmDopplerCfgSetup>("Doppler Setup", MadeUpRecord(14, 15, 7));
  FractionsChangeNothing<TfrmMultiHeadCfgSetup>("MultiHead Setup", MadeUpRecord(15, 15, 24));
}

// What a whole-number cell takes and what it refuses, typed as the operator
// types: a whole number, a minus sign too, is taken; a fraction, a sign
// alone or an empty cell leaves the number the cell held. A real cell takes
// the fraction.
TEST(GridTypingCells, AWholeNumberCellTakesWholeNumbersOnly) {
  TCfgGrid grid({"Option", "Value", "Real"}, {"Offset"});
  grid.SetRealCell(0, 2);
  grid.SetCell(0, 1, "40");
  grid.SetCell(0, 2, "1.5");
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  const struct {
    const char *keys;
    Qt::Key end;
    const char *cell;
  } kCases[] = {{"-35", Qt::Key_Return, "-35"}, {"1200", Qt::Key_Tab, "1200"}, {"-3.5", Qt::Key_Return, "1200"},
                {"-", Qt::Key_Return, "1200"},   {"7", Qt::Key_Enter, "7"},     {"0.", Qt::Key_Tab, "7"}};
  for (const auto &c : kCases) {
    EXPECT_EQ(TypeIntoCell(&grid, 0, 1, QString::fromLatin1(c.keys), c.end).toStdString(), c.keys);
    EXPECT_EQ(grid.Cell(0, 1).toStdString(), c.cell) << c.keys;
  }
  TypeIntoCell(&grid, 0, 2, "-2.25", Qt::Key_Return);
  EXPECT_EQ(grid.Cell(0, 2).toStdString(), "-2.25");
}
