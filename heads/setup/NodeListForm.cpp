/*
 * Builds the grid, lamp, progress bar and status label of a node window and wires a TConSetup
 * programming node to them. Its reports arrive through callbacks; the virtual handlers are empty
 * here, except that an alive lights the lamp, so a descendant decides when rows are added and
 * refreshed. The grid is itself the list of known nodes: lookups and refreshes read the node back
 * from the cell text through RowNode. The constructor does not switch the programming node on; a
 * descendant does that with ActivateSetupClient when it is ready, and the destructor switches it
 * off.
 */
#include "heads/setup/NodeListForm.h"

#include "core/exchange/ConExchange.h"
#include "core/widgets/LED.h"
#include "heads/programming/ConSetup.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TNodeListForm::TNodeListForm(const TAppFormArgs &args, TBasicConExchange *exchange, TTimerList *timers,
                             TTimeNow *timeNow, const QStringList &columns)
    : TBasicAppForm(args), SetupClient(new TConSetup(this)) {
  SetWindowSettings(args.settings);
  toolBar_ = new QHBoxLayout;
  MasterLED = new TLED(this);
  MasterLED->setObjectName("MasterLED");
  MasterLED->setToolTip("Light flashing = Device detected");
  MasterLED->SetLEDState(LED_Data);
  btnRebuild = new QPushButton("Rebuild", this);
  toolBar_->addWidget(MasterLED);
  toolBar_->addWidget(btnRebuild);
  grNodes = new QTableWidget(0, int(columns.size()), this);
  grNodes->setObjectName("grNodes");
  grNodes->setHorizontalHeaderLabels(columns);
  grNodes->setSelectionBehavior(QAbstractItemView::SelectRows);
  grNodes->setSelectionMode(QAbstractItemView::SingleSelection);
  grNodes->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grNodes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  grNodes->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  pbProgress = new QProgressBar(this);
  sbSetup = new QLabel(this);
  sbSetup->setObjectName("sbSetup");
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(toolBar_);
  layout->addWidget(grNodes, 1);
  layout->addWidget(pbProgress);
  layout->addWidget(sbSetup);

  SetupClient->SetStopLoadSettings(true);
  SetupClient->SetRegCtrl(args.settings);
  SetupClient->SetKey(args.regPath);
  SetupClient->SetTimerList(timers);
  SetupClient->SetTimeNow(timeNow);
  SetupClient->SetConnection(exchange);
  // The handlers are virtual and called through this, so a report reaches a descendant's override
  // only once the base constructor has finished. That is one reason to keep the node off until the
  // descendant is built.
  SetupClient->OnAlive = [this](TConHead *, TNodes n, ByteSpan b) { SetupClientAlive(n, b); };
  SetupClient->OnVersion = [this](TConHead *, TNodes n, const TVersionInfo &) { SetupClientVersion(n); };
  SetupClient->OnFpgaVersion = [this](TConHead *, TNodes n, ByteSpan) { SetupClientFpgaVersion(n); };
  SetupClient->OnBBUser = [this](TConHead *, TNodes n, ByteSpan r) { SetupClientBBUser(n, r); };
  SetupClient->OnTimeout = [this](TConHead *, TNodes n) { SetupClientTimeout(n); };
  SetupClient->OnTalmiraStatus = [this](TConHead *, TNodes n, ByteSpan s) { SetupClientTalmiraStatus(n, s); };
  SetupClient->OnPrgInfo = [this](TConHead *, TNodes n, const std::string &t, uint16_t lo, uint16_t hi) {
    SetupClientPrgInfo(n, t, lo, hi);
  };
  SetupClient->OnPrgProgress = [this](TConHead *, TNodes n, uint16_t p) { SetupClientPrgProgress(n, p); };
  // The exchange may be null, as the check shows; the window is then built without this step.
  if (exchange) exchange->DisconnectRemotes();
}

// The callbacks hold this, so the node goes off while the widgets they write to still exist.
TNodeListForm::~TNodeListForm() { SetupClient->SetActive(false); }

void TNodeListForm::ActivateSetupClient(bool on) { SetupClient->SetActive(on); }

int TNodeListForm::FindNodeRow(TNodes n) const {
  for (int r = 0; r < grNodes->rowCount(); ++r)
    if (RowNode(r) == n) return r;
  return -1;
}

// Reads digits until the first other character, so "76(ID=300)" gives 76. At most three ASCII
// digits are taken, which keeps n below 1000, and a value outside 1 to 255 gives 0: "300" is no
// node. A cell text must therefore begin with the node number.
TNodes TNodeListForm::RowNode(int row) const {
  const QTableWidgetItem *item = grNodes->item(row, colNode);
  if (!item) return 0;
  int n = 0, digits = 0;
  for (QChar c : item->text()) {
    if (!c.isDigit() || c.unicode() > 127 || digits == 3) break;
    n = n * 10 + c.digitValue();
    ++digits;
  }
  return n > 0 && n < 256 ? TNodes(n) : TNodes(0);
}

int TNodeListForm::AppendRow(const QString &text) {
  const int row = grNodes->rowCount();
  grNodes->setRowCount(row + 1);
  // Each cell gets an item now because RowNode, ShowRowState and the setText below work on items;
  // ShowRowState uses them without a null check.
  for (int c = 0; c < grNodes->columnCount(); ++c) grNodes->setItem(row, c, new QTableWidgetItem);
  grNodes->item(row, colNode)->setText(text);
  return row;
}

// The row must exist and have been made by AppendRow. The node is taken from the row's own text,
// so the "Node" cell has to be filled first.
void TNodeListForm::ShowRowState(int row, TNodeRowState state, bool hubVariant) {
  const TNodes n = RowNode(row);
  // A read-only state blanks the identity cells, so values from an earlier state do not linger
  // beside the new status.
  const bool known = !NodeRowReadOnly(state);
  grNodes->item(row, colCpuId)->setText(known ? CpuIdText(*SetupClient, n, hubVariant) : QString());
  grNodes->item(row, colChecksum)->setText(known ? QString::asprintf("%04X", SetupClient->GetChecksum(n)) : QString());
  grNodes->item(row, colLength)->setText(known ? QString::number(SetupClient->GetProgramLength(n)) : QString());
  grNodes->item(row, colType)->setText(known ? QString::fromStdString(SetupClient->GetBoardName(n)) : QString());
  QTableWidgetItem *status = grNodes->item(row, colStatus);
  status->setText(NodeRowStateText(state));
  status->setBackground(NodeRowStateColour(state));
}

QString TNodeListForm::StatusText() const { return sbSetup->text(); }

void TNodeListForm::SetupClientAlive(TNodes, ByteSpan) { MasterLED->SetLit(true); }
void TNodeListForm::SetupClientVersion(TNodes) {}
void TNodeListForm::SetupClientFpgaVersion(TNodes) {}
void TNodeListForm::SetupClientBBUser(TNodes, ByteSpan) {}
void TNodeListForm::SetupClientTimeout(TNodes) {}
void TNodeListForm::SetupClientTalmiraStatus(TNodes, ByteSpan) {}

// Node 0 clears the status text whoever set it. A text replaces what is shown and makes n its
// owner. An empty text clears the label only if n is that owner.
void TNodeListForm::SetupClientPrgInfo(TNodes n, const std::string &text, uint16_t low, uint16_t high) {
  if (n == 0) {
    sbSetup->clear();
    statusNode_ = 0;
  } else if (!text.empty()) {
    // A low of 0 is left out of the text: node 76 with "Erase" shows "Node=76, Erase", and with
    // low 5 "Node=76, Erase 5".
    sbSetup->setText(low ? QString("Node=%1, %2 %3").arg(n).arg(QString::fromStdString(text)).arg(low)
                         : QString("Node=%1, %2").arg(n).arg(QString::fromStdString(text)));
    statusNode_ = n;
  } else if (n == statusNode_) {
    // A node takes back only its own text: another node's result (a
    // programming failure) stays until something replaces it.
    sbSetup->clear();
    statusNode_ = 0;
  }
  // A high of 0 leaves the bar alone. QProgressBar ignores a value outside its range, so the
  // minimum drops to 0 before the value does; the real limits follow.
  if (high) {
    pbProgress->setMinimum(0);
    pbProgress->setValue(0);
    pbProgress->setMaximum(high);
    pbProgress->setMinimum(low);
  }
}

void TNodeListForm::SetupClientPrgProgress(TNodes, uint16_t position) { pbProgress->setValue(position); }
