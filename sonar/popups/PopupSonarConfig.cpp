/*
 * Loads a sonar node's tables and range list into plain cells and writes them back in one step.
 * Loaded fills the widgets from the node through FormCreate; after that, edits live in the widgets
 * alone until the button calls Save. Save reads the grids into a local copy, gives that to the
 * node, restarts the node and shows its tables again. The node is held by a weak pointer, so
 * filling and saving both check first that it still exists.
 */
#include "sonar/popups/PopupSonarConfig.h"

#include "core/base/Text.h"
#include "core/settings/RegistryCtrl.h"
#include "heads/controls/CfgGrid.h"
#include "platform/Prompt.h"
#include "sonar/node/ConSonar.h"
#include "sonar/popups/PopupControls.h"
#include "sonar/popups/RangeListGrid.h"

#include <QAction>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QTableWidget>
#include <algorithm>
#include <array>
#include <climits>
#include <optional>

using namespace popupctl;

namespace {

// Resolution grid rows, in the order of the tables.
constexpr int kStepsRow = 0, kBpmRow = 1, kAdiRow = 2;

} // namespace

TfrmPopupSonarConfig::TfrmPopupSonarConfig(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConSonar>(data)) {
  SetCaption(tr("Config"));
  QWidget *c = Client();
  edFreqStr0 = new QLineEdit(c);
  edFreqStr0->setObjectName(QStringLiteral("edFreqStr0"));
  edFreqStr1 = new QLineEdit(c);
  edFreqStr1->setObjectName(QStringLiteral("edFreqStr1"));
  seMaxBins = Spin(c, "seMaxBins", nullptr, 0, 1500);
  seMinADI = Spin(c, "seMinADI", nullptr, 5, 100);
  grRes = new TCfgGrid(
      {QString(), QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High"), QStringLiteral("Ult")},
      {QStringLiteral("Steps"), QStringLiteral("BPM"), QStringLiteral("ADI")}, c);
  grRes->setObjectName(QStringLiteral("grRes"));
  grTxPulse = new TCfgGrid(
      {QString(), QStringLiteral("Min"), QStringLiteral("Max"), QStringLiteral("Mul"), QStringLiteral("Ofs")},
      {QStringLiteral("TxPulse")}, c);
  grTxPulse->setObjectName(QStringLiteral("grTxPulse"));
  tsRanges = new TRangeListGrid(c);
  // Menu and action come from the range grid; these members point at the same objects and are no
  // copies.
  pmRange = tsRanges->pmRange;
  pmDeleteRange = tsRanges->pmDeleteRange;
  btnSave = Button(c, "btnSave", "Save");

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 4);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  grid->addWidget(new QLabel(QStringLiteral("Frequency Strings"), c), 0, 0, 1, 2);
  grid->addWidget(edFreqStr0, 1, 0);
  grid->addWidget(edFreqStr1, 1, 1);
  auto *limits = new QHBoxLayout;
  limits->setSpacing(4);
  limits->addWidget(new QLabel(QStringLiteral("Max Bins"), c));
  limits->addWidget(seMaxBins);
  limits->addSpacing(8);
  limits->addWidget(new QLabel(QStringLiteral("Min ADI"), c));
  limits->addWidget(seMinADI);
  limits->addStretch(1);
  grid->addLayout(limits, 2, 0, 1, 2);
  grid->addWidget(grRes, 3, 0, 1, 2);
  grid->addWidget(grTxPulse, 4, 0, 1, 2);
  grid->addWidget(tsRanges, 0, 2, 6, 1);
  grid->setRowStretch(5, 1);
  grid->addWidget(btnSave, 6, 2);
  grid->setColumnMinimumWidth(2, tsRanges->fontMetrics().horizontalAdvance(QStringLiteral("Range DM")) + 30);
  FitClient(this, grid, 360, 230);

  connect(btnSave, &QPushButton::clicked, this, [this] { Save(); });
}

void TfrmPopupSonarConfig::Loaded() {
  TfrmPopup::Loaded();
  FormCreate();
}

void TfrmPopupSonarConfig::FormCreate() {
  if (!node_) return;
  edFreqStr0->setText(QString::fromStdString(node_->GetFrequencyStr(0)));
  edFreqStr1->setText(QString::fromStdString(node_->GetFrequencyStr(1)));
  seMaxBins->setValue(node_->Tables().MaxBins);
  seMinADI->setValue(node_->Tables().MinADInterval);
  ShowTablesInForce();
  tsRanges->ShowRanges(node_->Ranges());
}

void TfrmPopupSonarConfig::SortRanges() { tsRanges->SortRanges(); }

void TfrmPopupSonarConfig::Save() {
  if (!node_ || !node_->RegCtrl() || node_->Key().empty()) return;
  // A copy by value: the cells are parsed into it, so a refusal halfway leaves the node's own
  // tables untouched, and members without an editor here go back as they were.
  TConBasicSonar::TResolutionTables tables = node_->Tables();
  // A cell the tables cannot hold refuses the whole save, naming the cell;
  // nothing is changed until every cell is taken.
  const struct {
    TCfgGrid *grid;
    int row;
    // Refers into the local copy above, so taking a row fills tables directly.
    std::array<uint16_t, 4> &entries;
  } rows[] = {{grRes, kStepsRow, tables.Steps},
              {grRes, kBpmRow, tables.BinsPerMetre},
              {grRes, kAdiRow, tables.AdInterval},
              {grTxPulse, 0, tables.TxPulse}};
  // Rows are taken in order and the first refusal ends the save. If the Steps row is taken but a
  // BPM cell holds 70000, which is over 65535, the message names that BPM cell; the new Steps
  // exist only in the local copy and vanish with it.
  for (const auto &r : rows) {
    if (const QString refused = TakeTableRow(*r.grid, r.row, r.entries); !refused.isEmpty()) {
      platform::ShowMessage(refused, windowTitle(), platform::MsgKind::Warning);
      return;
    }
  }
  // The captions wait until the grids have passed, so a refused save does not change them either.
  node_->SetFrequencyStr(0, edFreqStr0->text().toStdString());
  node_->SetFrequencyStr(1, edFreqStr1->text().toStdString());
  tables.MaxBins = uint16_t(seMaxBins->value());
  tables.MinADInterval = uint16_t(seMinADI->value());
  // Has to come before the restart, in which the node saves its settings and reads them back;
  // tables set afterwards would miss that save.
  node_->SetTables(tables);
  // Switched off and on, the node reads everything again, the range list
  // included, and hands its parameters to the head.
  SaveRangesAndRestart(*node_, *tsRanges);
  // Only the table cells are read back; the captions and the two limits keep showing what was
  // entered.
  ShowTablesInForce();
}

void TfrmPopupSonarConfig::ShowTablesInForce() {
  // Column 0 has the empty heading, so entry res goes to column res + 1: entry 0 under Low, entry
  // 3 under Ult. The transmit-pulse table also has four entries and shares the loop, but there the
  // index picks Min, Max, Mul or Ofs and not a resolution.
  for (int res = 0; res < 4; ++res) {
    grRes->SetCell(kStepsRow, res + 1, QString::number(node_->Tables().Steps[size_t(res)]));
    grRes->SetCell(kBpmRow, res + 1, QString::number(node_->Tables().BinsPerMetre[size_t(res)]));
    grRes->SetCell(kAdiRow, res + 1, QString::number(node_->Tables().AdInterval[size_t(res)]));
    grTxPulse->SetCell(0, res + 1, QString::number(node_->Tables().TxPulse[size_t(res)]));
  }
}
