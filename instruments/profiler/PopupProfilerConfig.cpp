/*
 * Edits a profiler node's two frequency captions, its tables and its range list in a form that
 * touches the node only on saving. The constructor builds the widgets and connects the buttons;
 * once the form has loaded, FormCreate fills the fields from the node. Save parses both table rows
 * into a copy first, and only then writes captions and tables and passes the range list on for the
 * restart. ShowTablesInForce serves both paths, so the cells show what the node holds and not what
 * was typed.
 */
#include "instruments/profiler/PopupProfilerConfig.h"

#include "heads/controls/CfgGrid.h"
#include "instruments/profiler/ConProfiler.h"
#include "platform/Prompt.h"
#include "sonar/popups/PopupControls.h"
#include "sonar/popups/RangeListGrid.h"

#include <QGridLayout>
#include <QLineEdit>

using namespace popupctl;

TfrmPopupProfilerConfig::TfrmPopupProfilerConfig(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConProfiler>(data)) {
  SetCaption(tr("Profiler Config"));
  QWidget *c = Client();
  edFreqStr0 = new QLineEdit(c);
  edFreqStr0->setObjectName(QStringLiteral("edFreqStr0"));
  edFreqStr1 = new QLineEdit(c);
  edFreqStr1->setObjectName(QStringLiteral("edFreqStr1"));
  grRes = new TCfgGrid({QStringLiteral("Option"), QStringLiteral("Low"), QStringLiteral("Medium"),
                        QStringLiteral("High"), QStringLiteral("Ult")},
                       {QStringLiteral("Steps")}, c);
  grRes->setObjectName(QStringLiteral("grRes"));
  grTxPulse = new TCfgGrid({QStringLiteral("Option"), QStringLiteral("Min"), QStringLiteral("Max"),
                            QStringLiteral("Mul"), QStringLiteral("Ofs")},
                           {QStringLiteral("TxPulse")}, c);
  grTxPulse->setObjectName(QStringLiteral("grTxPulse"));
  tsRanges = new TRangeListGrid(c, kDesignRangeRows);
  SaveButton = Button(c, "SaveButton", "Save");
  CancelButton = Button(c, "CancelButton", "Cancel");

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 4);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  grid->addWidget(Label(c, "lblFreqStr", "Frequency Strings"), 0, 0, 1, 2);
  grid->addWidget(edFreqStr0, 1, 0);
  grid->addWidget(edFreqStr1, 1, 1);
  grid->addWidget(grRes, 2, 0, 1, 2);
  grid->addWidget(grTxPulse, 3, 0, 1, 2);
  grid->setRowStretch(4, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(SaveButton);
  buttons->addWidget(CancelButton);
  grid->addLayout(buttons, 5, 0, 1, 2);
  // The range list fills a third column beside the edits, across all six rows, 0 to 5; the stretch
  // on row 4 takes the spare height and keeps the buttons at the bottom.
  grid->addWidget(tsRanges, 0, 2, 6, 1);
  grid->setColumnMinimumWidth(2, tsRanges->fontMetrics().horizontalAdvance(QStringLiteral("Range DM")) + 30);
  FitClient(this, grid, 340, 200);

  connect(SaveButton, &QPushButton::clicked, this, [this] { Save(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { close(); });
}

void TfrmPopupProfilerConfig::Loaded() {
  TfrmPopup::Loaded();
  FormCreate();
}

void TfrmPopupProfilerConfig::FormCreate() {
  if (!node_) return;
  edFreqStr0->setText(QString::fromStdString(node_->GetFrequencyStr(0)));
  edFreqStr1->setText(QString::fromStdString(node_->GetFrequencyStr(1)));
  ShowTablesInForce();
  tsRanges->ShowRanges(node_->Ranges());
}

void TfrmPopupProfilerConfig::Save() {
  if (!node_ || !node_->RegCtrl() || node_->Key().empty()) return;
  // A copy by value: the node sees it only through SetTables, so leaving early drops whatever was
  // already taken from the grids.
  TConBasicSonar::TResolutionTables tables = node_->Tables();
  // A cell the tables cannot hold refuses the whole save, naming the cell.
  for (QString refused : {TakeTableRow(*grRes, 0, tables.Steps), TakeTableRow(*grTxPulse, 0, tables.TxPulse)}) {
    // An empty string means the row was taken. Both rows are parsed before the loop starts, since
    // the list is built first; if both are refused, only the Steps message shows, because the loop
    // returns at the first.
    if (!refused.isEmpty()) {
      platform::ShowMessage(refused, windowTitle(), platform::MsgKind::Warning);
      return;
    }
  }
  node_->SetFrequencyStr(0, edFreqStr0->text().toStdString());
  node_->SetFrequencyStr(1, edFreqStr1->text().toStdString());
  node_->SetTables(tables);
  // Switched off and on, the node reads everything again, the range list
  // included.
  SaveRangesAndRestart(*node_, *tsRanges);
  ShowTablesInForce();
}

// Needs a live node_, which both callers test. Column 0 is the Option column, so index 0 to 3 goes
// to cells 1 to 4: Steps[0] stands under Low and TxPulse[3] under Ofs. For TxPulse the index
// counts Min, Max, Mul and Ofs, not resolutions.
void TfrmPopupProfilerConfig::ShowTablesInForce() {
  for (int res = 0; res < 4; ++res) {
    grRes->SetCell(0, res + 1, QString::number(node_->Tables().Steps[size_t(res)]));
    grTxPulse->SetCell(0, res + 1, QString::number(node_->Tables().TxPulse[size_t(res)]));
  }
}
