/*
 * Lets the user pick one head-code file and hands back its path; it neither reads nor writes the
 * file. SetSaveMode switches the texts and the kind of file dialog, btnHeadCodeFileClick records a
 * choice in fileName_, and BtnProceedClick closes with OK only once there is one. Callers set the
 * folder and mode first and read FileName after an accepted close.
 */
#include "heads/dialogs/GetHeadCodeForm.h"

#include "platform/Prompt.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Pairs of description and pattern, separated by bars.
const QString kFilter = "All Supported Files (*.HdCode)|*.HdCode|HDCODE (*.HdCode)|*.HdCode";
const QString kProposed = "V7Code.HdCode";

} // namespace

TGetHeadCodeForm::TGetHeadCodeForm(QWidget *owner) : QDialog(owner) {
  auto *layout = new QGridLayout(this);
  EditHeadCodeFile = new QLineEdit(this);
  EditHeadCodeFile->setObjectName("EditHeadCodeFile");
  // Read-only, so a path can only come from the file dialog.
  EditHeadCodeFile->setReadOnly(true);
  EditHeadCodeFile->setMinimumWidth(280);
  btnHeadCodeFile = new QPushButton("...", this);
  btnHeadCodeFile->setObjectName("btnHeadCodeFile");
  layout->addWidget(EditHeadCodeFile, 0, 0);
  layout->addWidget(btnHeadCodeFile, 0, 1);
  auto *buttons = new QHBoxLayout;
  BtnProceed = new QPushButton(this);
  BtnProceed->setObjectName("BtnProceed");
  BtnCancel = new QPushButton("Cancel", this);
  BtnCancel->setObjectName("BtnCancel");
  buttons->addStretch();
  buttons->addWidget(BtnProceed);
  buttons->addWidget(BtnCancel);
  layout->addLayout(buttons, 1, 0, 1, 2);
  connect(btnHeadCodeFile, &QPushButton::clicked, this, [this] { btnHeadCodeFileClick(); });
  connect(BtnProceed, &QPushButton::clicked, this, [this] { BtnProceedClick(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
  // Comes last because it sets texts on the edit and the proceed button, which must exist by then.
  SetSaveMode(true);
}

void TGetHeadCodeForm::SetInitialFolder(const QString &folder) { folder_ = folder; }

// A file already chosen survives a change of mode; only the hint is replaced.
void TGetHeadCodeForm::SetSaveMode(bool save) {
  saveMode_ = save;
  setWindowTitle(save ? "Get Head Code" : "Program Head Code");
  BtnProceed->setText(save ? "Save To File" : "Open File");
  if (fileName_.isEmpty()) EditHeadCodeFile->setText(save ? "Select File To Save To..." : "Select File To Open...");
}

void TGetHeadCodeForm::btnHeadCodeFileClick() {
  platform::FileRequest r;
  r.save = saveMode_;
  r.title = windowTitle();
  r.folder = folder_;
  r.fileName = saveMode_ ? kProposed : QString();
  r.filter = kFilter;
  r.defaultExtension = "HdCode";
  // The read-out asks before it replaces an existing file: once.
  r.confirmOverwrite = false;
  QString picked;
  // Tests the folder and not the file, since a file to save to need not exist yet. A cancelled or
  // unusable choice keeps the earlier one.
  if (!platform::ChooseFile(r, picked) || picked.isEmpty() || !QFileInfo(picked).absoluteDir().exists()) return;
  fileName_ = picked;
  EditHeadCodeFile->setText(picked);
}

void TGetHeadCodeForm::BtnProceedClick() {
  // Tests fileName_ because the edit shows a hint while nothing is chosen.
  if (!fileName_.isEmpty()) {
    accept();
    return;
  }
  if (saveMode_)
    platform::ShowMessage("Invalid Path or File not selected!", "Save File", platform::MsgKind::Information);
  else
    platform::ShowMessage("File Not Selected or Found!", "Open File", platform::MsgKind::Information);
}

// Leaves fileName_ set, so callers must go by the dialog's result.
void TGetHeadCodeForm::BtnCancelClick() { reject(); }
