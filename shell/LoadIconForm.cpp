/*
 * Lets the user pick one icon out of a file, with a preview, or go back to the default picture.
 * The choice is held in fileName_ and index_: the setters, the Load button and the spin box change
 * them, Refresh fits the controls to the file, and ShowChosen loads the icon and hands it to Show.
 * Reset empties the choice and shows the fallback picture instead.
 */
#include "shell/LoadIconForm.h"

#include "core/widgets/IntEdit.h"
#include "platform/Prompt.h"
#include "shell/IconFile.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>

namespace {
constexpr int kIconSize = 32;
}

TfrmLoadIcon::TfrmLoadIcon(QWidget *owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Set Icon"));
  setObjectName(QStringLiteral("frmLoadIcon"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  lblAvailable = new QLabel(this);
  lblSelect = new QLabel(QStringLiteral("Select Icon"), this);
  spnIndex = NewIntSpin(this, "spnIndex", 0, 0);
  if (auto *edit = spnIndex->findChild<QLineEdit *>()) edit->setReadOnly(true); // the arrows choose
  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  // Leaves a margin of two pixels on each side of a 32 pixel icon.
  imgIcon->setFixedSize(kIconSize + 4, kIconSize + 4);
  imgIcon->setAlignment(Qt::AlignCenter);
  lblRefused = new QLabel(this);
  lblRefused->setObjectName(QStringLiteral("lblRefused"));
  lblRefused->setWordWrap(true);
  lblRefused->hide();
  btnOk = new QPushButton(QStringLiteral("Ok"), this);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnLoad = new QPushButton(QStringLiteral("Load"), this);
  btnDefault = new QPushButton(QStringLiteral("Default"), this);
  auto *grid = new QGridLayout(this);
  grid->addWidget(imgIcon, 0, 0, 2, 1);
  grid->addWidget(lblAvailable, 0, 1, 1, 2);
  grid->addWidget(lblSelect, 1, 1);
  grid->addWidget(spnIndex, 1, 2);
  grid->addWidget(btnLoad, 2, 0);
  grid->addWidget(btnDefault, 2, 1);
  grid->addWidget(btnOk, 3, 0);
  grid->addWidget(btnCancel, 3, 1);
  grid->addWidget(lblRefused, 4, 0, 1, 3);

  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnLoad, &QPushButton::clicked, this, [this] { btnLoadClick(); });
  connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
  connect(spnIndex, &QSpinBox::valueChanged, this, [this](int v) { spnIndexChange(v); });
  Reset();
}

// Reset drops the file and the index, so a caller has to set the default icon before SetFileName
// and SetIconIndex.
void TfrmLoadIcon::SetDefaultIcon(const QImage &icon) {
  fallback_ = icon;
  Reset();
}

void TfrmLoadIcon::Reset() {
  Show(fallback_);
  fileName_.clear();
  index_ = 0;
  lblAvailable->setText(QStringLiteral("Icons Available: N/A"));
  lblSelect->setEnabled(false);
  spnIndex->setEnabled(false);
  // Without the blocker, a spin standing at 3 would signal its change to 0, and spnIndexChange
  // would try to load an icon with no file name and blank the fallback picture just shown.
  const QSignalBlocker quiet(spnIndex);
  spnIndex->setValue(0);
}

void TfrmLoadIcon::SetFileName(const std::string &name) {
  // A refused name leaves the earlier file and preview in place.
  if (name.empty() || !QFileInfo::exists(QString::fromStdString(name))) return;
  fileName_ = name;
  Refresh();
}

void TfrmLoadIcon::SetIconIndex(int index) {
  // With no file chosen yet, Refresh returns at once and the index waits here until a file is set.
  index_ = index;
  Refresh();
}

void TfrmLoadIcon::Refresh() {
  // The file is looked for again because it may have been removed since it was chosen; the
  // controls then stay as they are.
  if (fileName_.empty() || !QFileInfo::exists(QString::fromStdString(fileName_))) return;
  const int n = IconCount(fileName_);
  // With one icon or none there is nothing to choose between.
  lblSelect->setEnabled(n > 1);
  spnIndex->setEnabled(n > 1);
  // Back to 0 first (a spin that showed another icon selects icon 0), then
  // the stored index when the file has it.
  spnIndex->setValue(0);
  // A file of 6 icons gives a maximum of 5; one with no readable icon gives 0 rather than -1.
  spnIndex->setMaximum(std::max(0, n - 1));
  if (index_ < n) spnIndex->setValue(index_);
  lblAvailable->setText(QStringLiteral("Icons Available: %1").arg(n));
  // Needed although the spin's signal also leads here: setValue signals only a change, so a new
  // file shown at icon 0 would otherwise keep the old preview.
  ShowChosen();
}

// Runs for the arrows and also for the setValue calls in Refresh, which therefore write index_
// too.
void TfrmLoadIcon::spnIndexChange(int value) {
  index_ = value;
  ShowChosen();
}

void TfrmLoadIcon::ShowChosen() {
  std::string why;
  const QImage icon = LoadIcon(fileName_, index_, &why);
  Show(icon, why);
}

void TfrmLoadIcon::Show(const QImage &icon, const std::string &why) {
  // Kept at the size it was loaded; only the pixmap below is scaled.
  shown_ = icon;
  // A refused icon says why rather than showing nothing.
  lblRefused->setText(why.empty() ? QString() : QStringLiteral("Not shown: %1").arg(QString::fromStdString(why)));
  // Reset passes no reason, so going back to the default also hides an earlier refusal.
  lblRefused->setVisible(icon.isNull() && !why.empty());
  // The longer side becomes 32 pixels: a 64 by 48 picture is shown at 32 by 24, and a 16 by 16 one
  // is enlarged.
  imgIcon->setPixmap(icon.isNull() ? QPixmap()
                                   : QPixmap::fromImage(icon.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio)));
}

void TfrmLoadIcon::btnLoadClick() {
  platform::FileRequest r;
  r.title = QStringLiteral("Open");
  r.filter = QStringLiteral("All (*.ico;*.png)|*.ico;*.png|Icons (*.ico)|*.ico|Pictures (*.png)|*.png");
  r.fileName = QString::fromStdString(fileName_);
  // The dialog is given the current file's folder, or none before a first choice.
  r.folder = fileName_.empty() ? QString() : QFileInfo(r.fileName).absolutePath();
  QString chosen;
  if (!platform::ChooseFile(r, chosen)) return;
  fileName_ = chosen.toStdString();
  // If the spin stood at icon 3, Refresh sets it to 0 and its signal clears index_, so the newly
  // loaded file starts at its first icon.
  Refresh();
}
