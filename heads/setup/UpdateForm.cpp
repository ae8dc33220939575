#include "heads/setup/UpdateForm.h"

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "heads/programming/ConSetup.h"
#include "heads/setup/SetupRows.h"
#include "heads/setup/SetupRules.h"
#include "heads/setup/SystemBinFiles.h"
#include "heads/setup/UpdateBinFiles.h"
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
constexpr TNodes kWatchedNode = 2;
} // namespace

TbaUpdateForm::TbaUpdateForm(const TAppFormArgs &args, TBasicConExchange *exchange, TTimerList *timers,
                             TTimeNow *timeNow)
    : TNodeListForm(args, exchange, timers, timeNow, {"Node", "CPU ID", "Checksum", "Length", "Type", "Status"}),
      waitTimer_(new QTimer(this)) {
  waitTimer_->setObjectName("Node2WaitTimer");
  waitTimer_->setSingleShot(true);
  waitTimer_->setInterval(NodeWaitMs);
  connect(waitTimer_, &QTimer::timeout, this,
          [this] { Finish(QString("Node %1 did not answer: programming stopped.").arg(kWatchedNode)); });
  ToolBar()->addStretch(1);
  mnuUpdate = new QMenu("Update", this);
  mnuSetupBinFiles = mnuUpdate->addAction("&Update Files");
  SetOwnMenus({mnuUpdate});
  connect(mnuSetupBinFiles, &QAction::triggered, this, &TbaUpdateForm::mnuSetupBinFilesClick);
  connect(btnRebuild, &QPushButton::clicked, this, &TbaUpdateForm::btnRebuildClick);
  ActivateSetupClient(true);
}

TbaUpdateForm::~TbaUpdateForm() {
  // A run still going ends as the programming node goes; its result has no
  // window to go to.
  closing_ = true;
  ActivateSetupClient(false);
}

// --- Rows ---

int TbaUpdateForm::AddNodeRow(TNodes n) {
  const int existing = FindNodeRow(n);
  return existing >= 0 ? existing : AppendRow(QString::number(n));
}

void TbaUpdateForm::UpdateRow(int row, bool timedOut) {
  if (row < 0 || row >= grNodes->rowCount()) return;
  const TNodes n = RowNode(row);
  if (n == 0) return;
  ShowRowState(row, NodeRowState(*SetupClient, n, timedOut), false);
}

void TbaUpdateForm::SetupClientAlive(TNodes n, ByteSpan alive) {
  TNodeListForm::SetupClientAlive(n, alive);
  UpdateRow(AddNodeRow(n), false);
  if (n == kWatchedNode) {
    node2Alives_ = (node2Alives_ + 1) % 200;
    if ((step_ == Step::WaitFirmware || step_ == Step::WaitConfig) && node2Alives_ >= kAlivesToWait) {
      waitTimer_->stop();
      step_ = step_ == Step::WaitFirmware ? Step::Firmware : Step::Config;
      // Out of the alive's own delivery.
      QTimer::singleShot(0, this, [this] { NextStep(); });
    }
  }
}

void TbaUpdateForm::SetupClientVersion(TNodes n) { UpdateRow(FindNodeRow(n), false); }
void TbaUpdateForm::SetupClientFpgaVersion(TNodes n) { UpdateRow(FindNodeRow(n), false); }
void TbaUpdateForm::SetupClientBBUser(TNodes n, ByteSpan) { UpdateRow(FindNodeRow(n), false); }
void TbaUpdateForm::SetupClientTimeout(TNodes n) { UpdateRow(FindNodeRow(n), true); }

void TbaUpdateForm::btnRebuildClick() {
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
  targetNode_ = selected >= 0 ? RowNode(selected) : node;
  fpgaFile_ = fpgaFile;
  binFile_ = binFile;
  configFile_ = configFile;
  step_ = Step::Fpga;
  NextStep();
}

// A code programming reports once the head has restarted with its code
// (and, for an older head, reported it); an FPGA programming is followed by
// the restart here.
bool TbaUpdateForm::DoAction(int action, TNodes n, std::function<void(bool)> done) {
  if (!SetupClient->IsConfigured(n)) return false;
  if (action == 2) return SetupClient->ProgramHeadCode(n, std::move(done));
  auto after = [this, n, done = std::move(done)](bool ok) {
    if (ok) SetupClient->ResetHead(n);
    done(ok);
  };
  return SetupClient->ProgramFpga(n, after);
}

void TbaUpdateForm::WaitForNode2(Step then) {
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
      fpgaFile_.clear();
      if (!DoAction(4, node_, [this](bool ok) {
            if (!ok) return Finish("FPGA programming failed.");
            NextStep();
          }))
        Finish("FPGA programming failed.");
      return;
    }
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
    if (!base.empty() && base.back() != '/') base += '/';
    const bool fits = ProgramUserConfigFile(base + configFile_);
    configFile_.clear();
    if (!fits) return Finish("The configuration file does not fit the node: not programmed.");
    // The run ends when the head has the record (or refuses it); only then
    // is the result known.
    TConHead *head = SetupClient->NodeHead(targetNode_);
    if (!head || !head->ProgramUserConfigThen([this](bool ok) {
          Finish(ok ? "End of programming." : "Configuration programming failed.");
        }))
      Finish("Configuration programming failed.");
    return;
  }
  }
}

bool TbaUpdateForm::ProgramUserConfigFile(const std::string &path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.read(250);
  if (bytes.size() != 250) return false;
  std::array<uint8_t, 250> record{};
  std::copy(bytes.begin(), bytes.end(), record.begin());
  std::array<uint8_t, 250> unit{};
  SetupClient->GetUserConfigRec(targetNode_, unit);
  if (!SetupClient->IsConfigured(targetNode_) || !UserConfigFileFits(record, unit)) return false;
  KeepUnitValues(record, unit);
  SetupClient->SetUserConfig(targetNode_, record);
  return true;
}

void TbaUpdateForm::Finish(const QString &result) {
  if (closing_) return;
  waitTimer_->stop();
  step_ = Step::Idle;
  // The result often comes from inside a reply's delivery (the serial
  // line's read): the box waits for the operator out of it, so that the
  // line goes on reading and the heads keep being served while it is open.
  // The sequence counts as running until its result has been shown.
  resultPending_ = true;
  QTimer::singleShot(0, this, [this, result] {
    platform::ShowMessage(result, windowTitle());
    resultPending_ = false;
  });
}
