/*
 * Edits the firmware folder and the firmware file names kept in the "System" section of the
 * settings store. The table kRows ties each value name to its label and edit, and its order is
 * shared by Files, ValueNames and the grid. FormShow loads the edits whenever the dialog is
 * opened, and StoreSettings writes them back. The OK button only accepts the dialog, so the code
 * that opens it has to call StoreSettings afterwards.
 */
#include "heads/setup/SystemBinFiles.h"

#include "core/settings/RegistryCtrl.h"
#include "core/widgets/ButtonRow.h"
#include "logging/Logger.h"
#include "logging/LoggerSetup.h"
#include "platform/Paths.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

struct FileRow {
  const char *value, *label, *edit;
};
// A new row needs kFiles raised with it, and its place here decides its index in Files.
constexpr FileRow kRows[TfrmSystemBinFiles::kFiles] = {
    {"BinBootHead", "Halbrun Sonar Boot", "edBinBootHead"},
    {"BinBootFrell", "FRELL Boot", "edBinBootFrell"},
    {"BinBootV3Qel", "QEL V3 Boot", "edBinBootV3Qel"},
    {"BinBootPlint", "Plint Boot", "edBinBootPlint"},
    {"BinBootGeneric", "Generic Boot", "edBinBootGen"},
    {"BinUserGeneric", "Generic User", "edBinUserGen"},
    {"BinUserHead", "Halbrun Sonar", "edBinUserHead"},
    {"BinUserOEMSon", "OEM Sonar", "edBinUserOemSon"},
    {"BinUserFrell", "Halbrun FRELL", "edBinUserFrell"},
    {"BinUserV3Qel", "QEL V3 Card", "edBinUserV3Qel"},
    {"BinUserPlint", "Plint Pod", "edBinUserPlint"},
    {"BinUserDoppler", "Doppler", "edBinUserDoppler"},
    {"BinUserJBox", "Halbrun Junction Box", "edBinUserJBox"},
    {"BinUserAttitude", "Attitude", "edBinUserAtt"},
    {"BinUserBathy", "Halbrun Bathy", "edBinUserBathy"},
    {"BinUserSBProfiler", "Sub-Bottom Profiler", "edBinUserSBProfiler"},
    {"BinUserXPonder", "Transponder", "edBinUserXPonder"},
};

} // namespace

const std::array<const char *, TfrmSystemBinFiles::kFiles> &TfrmSystemBinFiles::ValueNames() {
  // Built from kRows on the first call, so the names can't drift from the table; later calls
  // return the same array.
  static const std::array<const char *, kFiles> names = [] {
    std::array<const char *, kFiles> n{};
    for (int i = 0; i < kFiles; ++i) n[size_t(i)] = kRows[i].value;
    return n;
  }();
  return names;
}

std::string TfrmSystemBinFiles::DefaultFolder() { return platform::DataFile("BinFiles") + "/"; }

TfrmSystemBinFiles::TfrmSystemBinFiles(QWidget *owner, TRegistryCtrl *store) : QDialog(owner), store_(store) {
  setWindowTitle("Bin Files");
  auto *grid = new QGridLayout;
  beBinFilePath = new QLineEdit(this);
  beBinFilePath->setObjectName("beBinFilePath");
  beBinFilePath->setMinimumWidth(260);
  btnBrowse = new QPushButton("...", this);
  grid->addWidget(new QLabel("Binfile Path", this), 0, 0);
  grid->addWidget(beBinFilePath, 0, 1);
  grid->addWidget(btnBrowse, 0, 2);
  // Grid row 0 holds the folder, so file i sits in row i + 1.
  for (int i = 0; i < kFiles; ++i) {
    auto *e = new QLineEdit(this);
    e->setObjectName(kRows[i].edit);
    Files[size_t(i)] = e;
    grid->addWidget(new QLabel(kRows[i].label, this), i + 1, 0);
    grid->addWidget(e, i + 1, 1, 1, 2);
  }
  btnOK = new QPushButton("OK", this);
  btnCancel = new QPushButton("Cancel", this);
  btnOK->setDefault(true);
  QHBoxLayout *buttons = ButtonRow({btnOK, btnCancel});
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnBrowse, &QPushButton::clicked, this, &TfrmSystemBinFiles::beBinFilePathBrowse);
}

void TfrmSystemBinFiles::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example on restoring a minimised
  // window. Loading again then would throw away what the operator has typed.
  if (!event->spontaneous()) FormShow();
}

void TfrmSystemBinFiles::FormShow() {
  if (!store_) return;
  btnOK->setEnabled(true);
  const std::string folder = store_->ReadString(section_, "BinFilePath", "");
  // An empty stored value shows as the default folder, the counterpart of what StoreSettings does.
  beBinFilePath->setText(QString::fromStdString(folder.empty() ? DefaultFolder() : folder));
  for (int i = 0; i < kFiles; ++i)
    Files[size_t(i)]->setText(QString::fromStdString(store_->ReadString(section_, kRows[i].value, "")));
}

void TfrmSystemBinFiles::StoreSettings() {
  if (!store_) return;
  // The comparison is exact: the default folder typed without its trailing slash is stored as an
  // ordinary path.
  const std::string folder = beBinFilePath->text().toStdString();
  // The default folder is stored as none, so that it follows the program.
  store_->WriteString(section_, "BinFilePath", folder == DefaultFolder() ? std::string() : folder);
  for (int i = 0; i < kFiles; ++i) store_->WriteString(section_, kRows[i].value, Files[size_t(i)]->text().toStdString());
}

void TfrmSystemBinFiles::beBinFilePathBrowse() {
  TfrmShellBrowser browser(this);
  browser.SelectPath(beBinFilePath->text().toStdString());
  // Cancelling leaves the edit as it was. The test for an empty path also protects the call of
  // back() below, which needs at least one character.
  if (browser.exec() != QDialog::Accepted || browser.Path().empty()) return;
  std::string path = browser.Path();
  // File names are appended straight to the folder, as FpgaFilesDiffer does with the head's path,
  // so "/data/bin" has to become "/data/bin/".
  if (path.back() != '/') path += '/';
  beBinFilePath->setText(QString::fromStdString(path));
}
