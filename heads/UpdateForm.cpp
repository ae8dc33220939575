/*
 * Shows a table of the nodes heard on the exchange and programs a chosen node with up to three
 * files: FPGA, firmware and user configuration, in that order. The callbacks of SetupClient fill
 * the table and the progress display. The update is a state machine: StartUpdate stores the file
 * names and NextStep acts on step_, moved on by programming callbacks or by alives of node 2.
 * Failure, time-out and success all end in Finish, which makes the form idle again.
 */
#include "heads/UpdateForm.h"

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/LED.h"
#include "heads/ConSetup.h"
#include "heads/SetupRows.h"
#include "heads/SetupRules.h"
#include "heads/SystemBinFiles.h"
#include "heads/UpdateBinFiles.h"
#include "platform/Prompt.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The order must match the header labels set in the constructor; colCount stays last because it
// gives the number of columns.
enum Column { colNode, colCpuId, colChecksum, colLength, colType, colStatus, colCount };
// The waits between steps count the alives of this node, whichever node is being programmed.
constexpr TNodes kWatchedNode = 2;
} // namespace

TbaUpdateForm::TbaUpdateForm(const TAppFormArgs &args, TBasicConExchange *exchange, TTimerList *timers,
                             TTimeNow *timeNow)
    : TBasicAppForm(args), SetupClient(new TConSetup(this)), waitTimer_(new QTimer(this)) {
  SetWindowSettings(args.settings);
  waitTimer_->setObjectName("Node2WaitTimer");
  waitTimer_->setSingleShot(true);
  waitTimer_->setInterval(NodeWaitMs);
  // Running out of time ends the whole sequence, so files still waiting are not programmed.
  connect(waitTimer_, &QTimer::timeout, this,
          [this] { Finish(QString("Node %1 did not answer: programming stopped.").arg(kWatchedNode)); });

  auto *bar = new QHBoxLayout;
  MasterLED = new TLED(this);
  MasterLED->setToolTip("Light flashing = Device detected");
  MasterLED->SetLEDState(LED_Data);
  btnRebuild = new QPushButton("Rebuild", this);
  bar->addWidget(MasterLED);
  bar->addWidget(btnRebuild);
  bar->addStretch(1);
  grNodes = new QTableWidget(0, colCount, this);
  grNodes->setObjectName("grNodes");
  grNodes->setHorizontalHeaderLabels({"Node", "CPU ID", "Checksum", "Length", "Type", "Status"});
  grNodes->setSelectionBehavior(QAbstractItemView::SelectRows);
  grNodes->setSelectionMode(QAbstractItemView::SingleSelection);
  grNodes->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grNodes->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  pbProgress = new QProgressBar(this);
  sbSetup = new QLabel(this);
  sbSetup->setObjectName("sbSetup");
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(grNodes, 1);
  layout->addWidget(pbProgress);
  layout->addWidget(sbSetup);

  mnuUpdate = new QMenu("Update", this);
  mnuSetupBinFiles = mnuUpdate->addAction("&Update Files");
  SetOwnMenus({mnuUpdate});
  connect(mnuSetupBinFiles, &QAction::triggered, this, &TbaUpdateForm::mnuSetupBinFilesClick);
  connect(btnRebuild, &QPushButton::clicked, this, &TbaUpdateForm::btnRebuildClick);

  SetupClient->SetStopLoadSettings(true);
  SetupClient->SetRegCtrl(args.settings);
  SetupClient->SetKey(args.regPath);
  SetupClient->SetTimerList(timers);
  SetupClient->SetTimeNow(timeNow);
  SetupClient->SetConnection(exchange);
  // The callbacks capture this and use the widgets built above, so they are set after the widgets
  // and before SetActive(true).
  SetupClient->OnAlive = [this](TConHead *, TNodes n, ByteSpan b) { SetupClientAlive(n, b); };
  SetupClient->OnVersion = [this](TConHead *, TNodes n, const TVersionInfo &) { SetupClientVersion(n); };
  SetupClient->OnFpgaVersion = [this](TConHead *, TNodes n, ByteSpan) { SetupClientFpgaVersion(n); };
  SetupClient->OnBBUser = [this](TConHead *, TNodes n, ByteSpan) { SetupClientBBUser(n); };
  SetupClient->OnTimeout = [this](TConHead *, TNodes n) { SetupClientTimeout(n); };
  SetupClient->OnPrgInfo = [this](TConHead *, TNodes n, const std::string &t, uint16_t lo, uint16_t hi) {
    SetupClientPrgInfo(n, t, lo, hi);
  };
  SetupClient->OnPrgProgress = [this](TConHead *, TNodes n, uint16_t p) { SetupClientPrgProgress(n, p); };
  if (exchange) exchange->DisconnectRemotes();
  SetupClient->SetActive(true);
}

// Deactivated here, while the widgets and members that the callbacks use still exist.
TbaUpdateForm::~TbaUpdateForm() { SetupClient->SetActive(false); }

// --- Rows ---

int TbaUpdateForm::FindNodeRow(TNodes n) const {
  for (int r = 0; r < grNodes->rowCount(); ++r)
    if (RowNode(r) == n) return r;
  return -1;
}

// The text of the node cell is the only record of which node a row stands for. A missing item, a
// text that is no number or a value outside 1 to 255 gives 0, meaning no node: "255" gives 255,
// "256" gives 0.
TNodes TbaUpdateForm::RowNode(int row) const {
  const QTableWidgetItem *item = grNodes->item(row, colNode);
  bool ok = false;
  const int n = item ? item->text().toInt(&ok) : 0;
  return ok && n > 0 && n < 256 ? TNodes(n) : TNodes(0);
}

int TbaUpdateForm::AddNodeRow(TNodes n) {
  const int existing = FindNodeRow(n);
  if (existing >= 0) return existing;
  const int row = grNodes->rowCount();
  grNodes->setRowCount(row + 1);
  // Every cell gets an item at once, because UpdateRow uses the items without testing for null.
  for (int c = 0; c < colCount; ++c) grNodes->setItem(row, c, new QTableWidgetItem);
  grNodes->item(row, colNode)->setText(QString::number(n));
  return row;
}

void TbaUpdateForm::UpdateRow(int row, bool timedOut) {
  // FindNodeRow's -1 for a node without a row ends here, so callers can pass its result on
  // unchecked.
  if (row < 0 || row >= grNodes->rowCount()) return;
  const TNodes n = RowNode(row);
  if (n == 0) return;
  const TNodeRowState state = NodeRowState(*SetupClient, n, timedOut);
  // An unknown or timed-out node has its details blanked, so that old values do not pass for
  // current ones.
  const bool known = state != nrsUnknown && state != nrsTimeout;
  grNodes->item(row, colCpuId)->setText(known ? CpuIdText(*SetupClient, n, false) : QString());
  grNodes->item(row, colChecksum)->setText(known ? QString::asprintf("%04X", SetupClient->GetChecksum(n)) : QString());
  grNodes->item(row, colLength)->setText(known ? QString::number(SetupClient->GetProgramLength(n)) : QString());
  grNodes->item(row, colType)->setText(known ? QString::fromStdString(SetupClient->GetBoardName(n)) : QString());
  QTableWidgetItem *status = grNodes->item(row, colStatus);
  status->setText(NodeRowStateText(state));
  status->setBackground(NodeRowStateColour(state));
  // Qt keeps the selectable flag per item, so it is set on the whole row, and in both directions:
  // a row can become selectable again when its state changes.
  for (int c = 0; c < colCount; ++c) {
    QTableWidgetItem *item = grNodes->item(row, c);
    item->setFlags(NodeRowReadOnly(state) ? (item->flags() & ~Qt::ItemIsSelectable) : (item->flags() | Qt::ItemIsSelectable));
  }
}

// Only an alive adds a row; the other reports update a row that already exists.
void TbaUpdateForm::SetupClientAlive(TNodes n, ByteSpan) {
  MasterLED->SetLit(true);
  UpdateRow(AddNodeRow(n), false);
  if (n == kWatchedNode) {
    // The count wraps from 199 to 0, so kAlivesToWait must stay below 200 or a wait could end only
    // by its time limit.
    node2Alives_ = (node2Alives_ + 1) % 200;
    if ((step_ == Step::WaitFirmware || step_ == Step::WaitConfig) && node2Alives_ >= kAlivesToWait) {
      waitTimer_->stop();
      // Leaving the waiting state at once keeps a further alive from queuing NextStep a second
      // time.
      step_ = step_ == Step::WaitFirmware ? Step::Firmware : Step::Config;
      // Out of the alive's own delivery.
      QTimer::singleShot(0, this, [this] { NextStep(); });
    }
  }
}

void TbaUpdateForm::SetupClientVersion(TNodes n) { UpdateRow(FindNodeRow(n), false); }
void TbaUpdateForm::SetupClientFpgaVersion(TNodes n) { UpdateRow(FindNodeRow(n), false); }
void TbaUpdateForm::SetupClientBBUser(TNodes n) { UpdateRow(FindNodeRow(n), false); }
void TbaUpdateForm::SetupClientTimeout(TNodes n) { UpdateRow(FindNodeRow(n), true); }

QString TbaUpdateForm::StatusText() const { return sbSetup->text(); }

// Node 0 clears the status line, and an empty text leaves it as it is. A low bound other than 0 is
// added to the text: node 5, "Block" and 3 give "Node=5, Block 3".
void TbaUpdateForm::SetupClientPrgInfo(TNodes n, const std::string &text, uint16_t low, uint16_t high) {
  if (n == 0) {
    sbSetup->clear();
  } else if (!text.empty()) {
    sbSetup->setText(low ? QString("Node=%1, %2 %3").arg(n).arg(QString::fromStdString(text)).arg(low)
                         : QString("Node=%1, %2").arg(n).arg(QString::fromStdString(text)));
  }
  if (high) {
    // QProgressBar ignores values outside its range, so the minimum drops to 0 before the value is
    // reset. The real minimum comes last, once the new maximum is in place.
    pbProgress->setMinimum(0);
    pbProgress->setValue(0);
    pbProgress->setMaximum(high);
    pbProgress->setMinimum(low);
  }
}

void TbaUpdateForm::SetupClientPrgProgress(TNodes, uint16_t position) { pbProgress->setValue(position); }

void TbaUpdateForm::btnRebuildClick() {
  // The rows come back through SetupClientAlive as the nodes are heard again.
  grNodes->setRowCount(0);
  SetupClient->RebootAll();
}

// --- The update sequence ---

void TbaUpdateForm::mnuSetupBinFilesClick() {
  if (Updating()) return;
  const int selected = grNodes->currentRow();
  const TNodes n = selected >= 0 ? RowNode(selected) : TNodes(0);
  TfrmUpdateBinFiles dialog(this, WindowSettings());
  if (dialog.exec() != QDialog::Accepted) return;
  StartUpdate(n, dialog.cmbFPGAFiles->currentText().toStdString(), dialog.cmbBinFiles->currentText().toStdString(),
              dialog.cmbUserBBConfig->currentText().toStdString());
}

void TbaUpdateForm::StartUpdate(TNodes node, const std::string &fpgaFile, const std::string &binFile,
                                const std::string &configFile) {
  if (Updating()) return;
  node_ = node;
  const int selected = grNodes->currentRow();
  // node_ takes the FPGA and firmware files, targetNode_ the configuration record. The row
  // selected at this moment decides targetNode_; node is used only when no row is current.
  targetNode_ = selected >= 0 ? RowNode(selected) : node;
  fpgaFile_ = fpgaFile;
  binFile_ = binFile;
  configFile_ = configFile;
  step_ = Step::Fpga;
  NextStep();
}

// Action 2 programs the head's code, any other value the FPGA. For a node that is not configured
// it returns false without calling done, so callers must handle that result as well as a failed
// callback. After a success the node is reset before done runs.
bool TbaUpdateForm::DoAction(int action, TNodes n, std::function<void(bool)> done) {
  if (!SetupClient->IsConfigured(n)) return false;
  auto after = [this, n, done = std::move(done)](bool ok) {
    if (ok) SetupClient->ResetHead(n);
    done(ok);
  };
  return action == 2 ? SetupClient->ProgramHeadCode(n, after) : SetupClient->ProgramFpga(n, after);
}

void TbaUpdateForm::WaitForNode2(Step then) {
  // Starts from zero, so that only alives heard after this point count towards the wait.
  node2Alives_ = 0;
  step_ = then;
  waitTimer_->start();
}

void TbaUpdateForm::NextStep() {
  switch (step_) {
  case Step::Idle:
    return;
  case Step::Fpga:
    if (!fpgaFile_.empty()) {
      SetupClient->SetFpgaFileName(node_, fpgaFile_);
      // Cleared before programming starts, because the callback enters this same case again: the
      // empty name is what leads it on to the next file instead of programming the FPGA again.
      fpgaFile_.clear();
      if (!DoAction(4, node_, [this](bool ok) {
            if (!ok) return Finish("FPGA programming failed.");
            NextStep();
          }))
        Finish("FPGA programming failed.");
      return;
    }
    // The wait comes before the firmware even when no FPGA file was chosen.
    if (!binFile_.empty()) return WaitForNode2(Step::WaitFirmware);
    if (!configFile_.empty()) return WaitForNode2(Step::WaitConfig);
    return Finish("End of programming.");
  case Step::WaitFirmware:
  case Step::WaitConfig:
    return; // an alive or the time limit moves on
  case Step::Firmware: {
    // The pick is registered for the node's board kind only while its
    // programming succeeds: a file the head refuses does not stay.
    TConHead *head = SetupClient->NodeHead(node_);
    // Kept in a member because the failure may be reported later, from the callback. Without a
    // head the name put back is empty.
    previousBinFile_ = head ? head->GetBinFileName() : std::string();
    SetupClient->SetBinFileName(node_, binFile_);
    binFile_.clear();
    auto failed = [this] {
      SetupClient->SetBinFileName(node_, previousBinFile_);
      Finish("Firmware programming failed.");
    };
    if (!DoAction(2, node_, [this, failed](bool ok) {
          if (!ok) return failed();
          if (!configFile_.empty()) return WaitForNode2(Step::WaitConfig);
          Finish("End of programming.");
        }))
      failed();
    return;
  }
  case Step::Config: {
    const std::string folder = TfrmSystemBinFiles::DefaultFolder();
    std::string base = folder;
    if (TRegistryCtrl *reg = WindowSettings()) {
      const std::string stored = reg->ReadString("System", "BinFilePath", "");
      if (!stored.empty()) base = stored;
    }
    // "/data/bin" and "unit.cfg" give "/data/bin/unit.cfg"; an empty folder leaves the bare file
    // name.
    if (!base.empty() && base.back() != '/') base += '/';
    const bool ok = ProgramUserConfigFile(base + configFile_);
    configFile_.clear();
    Finish(ok ? "End of programming." : "The configuration file does not fit the node: not programmed.");
    return;
  }
  }
}

bool TbaUpdateForm::ProgramUserConfigFile(const std::string &path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return false;
  // Reads at most 250 bytes: a file of 249 is refused, and of a longer one only the first 250
  // count.
  const QByteArray bytes = f.read(250);
  if (bytes.size() != 250) return false;
  std::array<uint8_t, 250> record{};
  std::copy(bytes.begin(), bytes.end(), record.begin());
  std::array<uint8_t, 250> unit{};
  SetupClient->GetUserConfigRec(targetNode_, unit);
  if (!SetupClient->IsConfigured(targetNode_) || !UserConfigFileFits(record, unit)) return false;
  // Comes after the fit test, which must see the file's own bytes, and before the record is
  // stored, since ProgramUserConfig is given only the node.
  KeepUnitValues(record, unit);
  SetupClient->SetUserConfig(targetNode_, record);
  SetupClient->ProgramUserConfig(targetNode_);
  return true;
}

void TbaUpdateForm::Finish(const QString &result) {
  // The timer and step are settled before the message appears, so events handled while it is open
  // find the sequence ended.
  waitTimer_->stop();
  step_ = Step::Idle;
  platform::ShowMessage(result, windowTitle());
}
