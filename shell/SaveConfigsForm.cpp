/*
 * Lists the eight numbered configuration files in a grid and lets the operator overwrite or delete
 * the one on the current row. The names_ array is the working copy: the constructor loads it from
 * the store, FillGrid matches it to the files that exist, and saving or deleting changes one entry
 * and redraws its row. An empty name stands for an empty slot throughout. The names go back to the
 * store in done().
 */
#include "shell/SaveConfigsForm.h"

#include "core/base/Text.h"
#include "core/settings/RegistryCtrlV4.h"
#include "platform/Prompt.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>

namespace {

// Configurations count from 1, so names_ needs kConfigs + 1 elements; element 0 is not used.
constexpr int kConfigs = 8;
const QColor kCurrentRow(0, 255, 255); // aqua

// The time of the file's last write, or "n/a".
QString FileTimeText(const std::string &file) {
  const QFileInfo info(QString::fromStdString(file));
  const QDateTime t = info.lastModified();
  // A time of exactly zero since the epoch counts as unknown, like a missing file.
  if (!info.exists() || !t.isValid() || t.toMSecsSinceEpoch() == 0) return QStringLiteral("n/a");
  return t.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
}

} // namespace

TfrmSaveConfigs::TfrmSaveConfigs(QWidget *owner, TRegistryCtrlV4 *store) : QDialog(owner), store_(store) {
  setWindowTitle(QStringLiteral("Save Configuration"));
  setObjectName(QStringLiteral("frmSaveConfigs"));
  grConfigs = new QTableWidget(kConfigs, 3, this);
  grConfigs->setObjectName(QStringLiteral("grConfigs"));
  grConfigs->setHorizontalHeaderLabels(
      {QStringLiteral("File No"), QStringLiteral("Configuration Name"), QStringLiteral("Time Created")});
  grConfigs->verticalHeader()->hide();
  grConfigs->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grConfigs->setSelectionMode(QAbstractItemView::NoSelection);
  grConfigs->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  grConfigs->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  // ShowRow and RowChanged use item() without a null check, so each cell must have its item before
  // either runs.
  for (int r = 0; r < kConfigs; ++r) {
    grConfigs->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
    grConfigs->setItem(r, 1, new QTableWidgetItem(QStringLiteral("<empty>")));
    grConfigs->setItem(r, 2, new QTableWidgetItem(QStringLiteral("n/a")));
  }
  btnSave = new QPushButton(QStringLiteral("Save Config"), this);
  btnDelete = new QPushButton(QStringLiteral("Delete Config"), this);
  btnExit = new QPushButton(QStringLiteral("Exit"), this);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(btnSave);
  buttons->addWidget(btnDelete);
  buttons->addStretch(1);
  buttons->addWidget(btnExit);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(grConfigs, 1);
  layout->addLayout(buttons);
  resize(460, 300);

  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
  // accept() ends in done(), which stores the names.
  connect(btnExit, &QPushButton::clicked, this, [this] { accept(); });
  connect(grConfigs, &QTableWidget::currentCellChanged, this, [this] { RowChanged(); });

  for (int n = 1; n <= kConfigs; ++n) names_[size_t(n)] = store_ ? store_->GetSavedConfigName(n) : std::string();
  FillGrid();
  // Selection is switched off in this grid, so the current cell alone tells which configuration
  // the buttons act on.
  grConfigs->setCurrentCell(0, 1);
  RowChanged();
}

// Row 0 gives 1. With no current row Qt reports -1, which gives 0, and the button handlers turn
// that away.
int TfrmSaveConfigs::CurrentConfig() const { return grConfigs->currentRow() + 1; }

void TfrmSaveConfigs::SetCurrentConfig(int n) { grConfigs->setCurrentCell(n - 1, 1); }

// The files decide, not the stored names: a name whose file is gone is cleared, and a file without
// a name gets a default, such as "User 3" for file 3. Without a store every slot ends up empty.
void TfrmSaveConfigs::FillGrid() {
  for (int n = 1; n <= kConfigs; ++n) {
    std::string &name = names_[size_t(n)];
    const bool exists = store_ && store_->RegFileExists(n);
    if (!exists)
      name.clear();
    else if (name.empty())
      name = "User " + std::to_string(n);
    ShowRow(n);
  }
}

// A non-empty name implies a store, because FillGrid clears the names when there is none and
// btnSaveClick returns early; store_ is therefore used here without a check.
void TfrmSaveConfigs::ShowRow(int n) {
  const std::string &name = names_[size_t(n)];
  const int r = n - 1;
  if (name.empty()) {
    grConfigs->item(r, 1)->setText(QStringLiteral("<empty>"));
    grConfigs->item(r, 2)->setText(QStringLiteral("n/a"));
  } else {
    grConfigs->item(r, 1)->setText(FromCp1252(name));
    grConfigs->item(r, 2)->setText(FileTimeText(store_->RegFileName(n)));
  }
}

void TfrmSaveConfigs::RowChanged() {
  const int current = grConfigs->currentRow();
  // Repaints all rows, so the one just left loses its colour; an empty brush brings back the
  // default background.
  for (int r = 0; r < kConfigs; ++r)
    for (int c = 0; c < 3; ++c) grConfigs->item(r, c)->setBackground(r == current ? QBrush(kCurrentRow) : QBrush());
  UpdateDelete();
}

void TfrmSaveConfigs::UpdateDelete() {
  const int n = CurrentConfig();
  // The range is tested first, as n is 0 when no row is current.
  btnDelete->setEnabled(n >= 1 && n <= kConfigs && !names_[size_t(n)].empty());
}

void TfrmSaveConfigs::btnSaveClick() {
  const int n = CurrentConfig();
  if (n < 1 || n > kConfigs || !store_) return;
  QString proposal = QStringLiteral("User %1").arg(n);
  const std::string stored = store_->GetSavedConfigName(n);
  if (!stored.empty()) {
    if (platform::ShowMessage(QStringLiteral("Config already exists, overwrite?"), QString(),
                              platform::MsgKind::Confirmation, platform::mbYes | platform::mbNo) != platform::mbYes)
      return;
    proposal = FromCp1252(stored);
  }
  // The proposal goes in as the suggested text and comes back as the entered name. Cancelling here
  // leaves file and names as they were.
  if (!platform::InputQuery(QStringLiteral("Enter Name"), QStringLiteral("Enter a Name for the Configuration..."),
                            proposal))
    return;
  const std::string file = store_->RegFileName(n);
  // Must be read before the backup replaces the file. With no earlier file the time is invalid,
  // and the check below rests on existence alone.
  const QDateTime before = QFileInfo(QString::fromStdString(file)).lastModified();
  store_->BackupToNumberedRegFile(n);
  // A file that could not be written is not named as saved.
  const QFileInfo after(QString::fromStdString(file));
  if (!after.exists() || (before.isValid() && after.lastModified() < before)) {
    platform::ShowMessage(QString::fromStdString("Could not write " + file), QString(), platform::MsgKind::Error);
    return;
  }
  names_[size_t(n)] = ToCp1252(proposal);
  ShowRow(n);
  UpdateDelete();
}

void TfrmSaveConfigs::btnDeleteClick() {
  const int n = CurrentConfig();
  if (n < 1 || n > kConfigs || !store_) return;
  if (platform::ShowMessage(QStringLiteral("Delete Config File No.%1 ?").arg(n), QString(),
                            platform::MsgKind::Confirmation, platform::mbYes | platform::mbNo) != platform::mbYes)
    return;
  const std::string file = store_->RegFileName(n);
  std::error_code ec;
  // The error_code overload reports failure through its result instead of throwing; the slot then
  // keeps its name.
  const bool removed = std::filesystem::remove(file, ec);
  if (!removed || std::filesystem::exists(file, ec)) return;
  names_[size_t(n)].clear();
  ShowRow(n);
  UpdateDelete();
}

// Exit, Escape and the window's close button all pass through here, so the names are stored
// whichever way the dialog ends.
void TfrmSaveConfigs::done(int result) {
  if (store_)
    for (int n = 1; n <= kConfigs; ++n) store_->SetSavedConfigName(n, names_[size_t(n)]);
  QDialog::done(result);
}
