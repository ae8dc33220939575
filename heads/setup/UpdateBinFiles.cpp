/*
 * Fills three editable file lists from one firmware folder and keeps the chosen names in the
 * settings store. Each show of the dialog writes the stored names into the edits and then scans
 * the folder; picking another folder stores it and scans again. Accepting writes the names back
 * and closes the dialog, and the caller then reads the choice from the combo texts. All paths
 * share folder_, which must be set before a scan.
 */
#include "heads/setup/UpdateBinFiles.h"

#include "core/settings/RegistryCtrl.h"
#include "core/widgets/ButtonRow.h"
#include "heads/setup/SystemBinFiles.h"
#include "logging/Logger.h"
#include "logging/LoggerSetup.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TfrmUpdateBinFiles::TfrmUpdateBinFiles(QWidget *owner, TRegistryCtrl *store)
    : QDialog(owner), store_(store), folder_(TfrmSystemBinFiles::DefaultFolder()) {
  setWindowTitle("Update Files");
  setWindowFlag(Qt::Tool);
  beBinFilePath = new QLineEdit(this);
  beBinFilePath->setObjectName("beBinFilePath");
  beBinFilePath->setReadOnly(true);
  beBinFilePath->setMinimumWidth(260);
  btnBrowse = new QPushButton("...", this);
  auto combo = [this](const char *name) {
    auto *c = new QComboBox(this);
    c->setObjectName(name);
    // Editable, so that a name absent from the folder can be shown or typed; NoInsert keeps typed
    // text out of the list, which holds scanned files only.
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    return c;
  };
  cmbBinFiles = combo("cmbBinFiles");
  cmbFPGAFiles = combo("cmbFPGAFiles");
  cmbUserBBConfig = combo("cmbUserBBConfig");
  auto *grid = new QGridLayout;
  grid->addWidget(new QLabel("Binfile Path", this), 0, 0);
  grid->addWidget(beBinFilePath, 0, 1);
  grid->addWidget(btnBrowse, 0, 2);
  grid->addWidget(new QLabel("Bin Files:", this), 1, 0);
  grid->addWidget(cmbBinFiles, 1, 1, 1, 2);
  grid->addWidget(new QLabel("FPAG Files:", this), 2, 0);
  grid->addWidget(cmbFPGAFiles, 2, 1, 1, 2);
  grid->addWidget(new QLabel("UserBBConfig:", this), 3, 0);
  grid->addWidget(cmbUserBBConfig, 3, 1, 1, 2);
  btnProgramAll = new QPushButton("Program all", this);
  btnCancel = new QPushButton("Cancel", this);
  QHBoxLayout *buttons = ButtonRow({btnProgramAll, btnCancel});
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(btnProgramAll, &QPushButton::clicked, this, &TfrmUpdateBinFiles::btnProgramAllClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnBrowse, &QPushButton::clicked, this, &TfrmUpdateBinFiles::Browse);
}

void TfrmUpdateBinFiles::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example on restoring a minimised
  // window. Reloading then would discard names the operator has picked but not yet stored.
  if (!event->spontaneous()) FormShow();
}

void TfrmUpdateBinFiles::FormShow() {
  if (!store_) return;
  beBinFilePath->setText(QString::fromStdString(folder_));
  // The stored names go in before the scan: they stay only when the folder yields no entries,
  // since otherwise ListFolderFiles clears the edits and offers the files it finds.
  cmbBinFiles->setEditText(QString::fromStdString(store_->ReadString(section_, "BinFile", "")));
  cmbFPGAFiles->setEditText(QString::fromStdString(store_->ReadString(section_ + "\\Generic", "FpgaFile", "")));
  cmbUserBBConfig->setEditText(QString::fromStdString(store_->ReadString(section_, "UserBBConfig", "")));
  ListFolderFiles();
}

void TfrmUpdateBinFiles::ListFolderFiles() {
  const QFileInfoList entries =
      QDir(QString::fromStdString(folder_)).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  // Directories count as entries here, so a folder with only subfolders still empties the lists,
  // while an empty or unreadable one leaves them as they were.
  if (!entries.isEmpty())
    for (QComboBox *c : {cmbBinFiles, cmbFPGAFiles, cmbUserBBConfig}) {
      c->clear();
      c->setEditText(QString());
    }
  for (const QFileInfo &f : entries) {
    if (!f.isFile()) continue;
    // Only the part after the last dot counts, in any case: "Head.V2.BIN" gives "bin" and lands in
    // the first list.
    const QString ext = f.suffix().toLower();
    if (ext == "bin")
      cmbBinFiles->addItem(f.fileName());
    else if (ext == "mcs")
      cmbFPGAFiles->addItem(f.fileName());
    else if (ext == "userbbcfg")
      cmbUserBBConfig->addItem(f.fileName());
  }
  // A list with files but no text takes its first file, the lowest by name; a list without a match
  // stays empty, which leaves that step out of the update.
  for (QComboBox *c : {cmbBinFiles, cmbFPGAFiles, cmbUserBBConfig})
    if (c->currentText().isEmpty() && c->count() > 0) c->setCurrentIndex(0);
}

void TfrmUpdateBinFiles::beBinFilePathChange(const std::string &folder) {
  folder_ = folder;
  // Gives the folder a closing slash, so "/fw" becomes "/fw/" and a file name can be appended
  // directly; an empty folder stays empty.
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  beBinFilePath->setText(QString::fromStdString(folder_));
  if (store_) store_->WriteString(section_, "BinFilePath", folder_);
  ListFolderFiles();
}

void TfrmUpdateBinFiles::Browse() {
  TfrmShellBrowser browser(this);
  browser.SelectPath(folder_);
  if (browser.exec() == QDialog::Accepted && !browser.Path().empty()) beBinFilePathChange(browser.Path());
}

void TfrmUpdateBinFiles::btnProgramAllClick() {
  if (store_) {
    // An empty edit leaves the earlier stored name in place; it does not erase it. The caller
    // still sees the empty text.
    if (!cmbBinFiles->currentText().isEmpty())
      store_->WriteString(section_, "BinFile", cmbBinFiles->currentText().toStdString());
    if (!cmbFPGAFiles->currentText().isEmpty())
      store_->WriteString(section_ + "\\Generic", "FpgaFile", cmbFPGAFiles->currentText().toStdString());
    if (!cmbUserBBConfig->currentText().isEmpty())
      store_->WriteString(section_, "UserBBConfig", cmbUserBBConfig->currentText().toStdString());
  }
  accept();
}
