/*
 * Builds the capture setup popup from a settings record and turns its controls back into one. The
 * rate list is filled in kRates order, so RateIndex and RateOfIndex can map between a rate and a
 * list position. The record passed in is not changed: Values reads the controls each time it is
 * called, so the caller decides when to take them.
 */
#include "shell/ScrnCapSetupForm.h"

#include "core/widgets/ButtonRow.h"
#include "core/base/Text.h"
#include "logging/Logger.h"
#include "logging/LoggerSetup.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Hands back the same pointer with its own type, so a widget is made, named and assigned in one
// expression.
template <class W> W *Named(W *w, const char *name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

} // namespace

int TfrmScrnCapSetup::RateIndex(int rate) {
  for (size_t i = 0; i < kRates.size(); ++i)
    if (kRates[i] == rate) return int(i);
  // Falls back through the list itself: 12 becomes 15, position 5. The recursion ends only because
  // kRates holds 15.
  return RateIndex(15);
}

int TfrmScrnCapSetup::RateOfIndex(int index) {
  // A combo box with nothing selected reports -1, which gives 15 here.
  return index >= 0 && index < int(kRates.size()) ? kRates[size_t(index)] : 15;
}

TfrmScrnCapSetup::TfrmScrnCapSetup(QWidget *owner, const TScrnCapSettings &values)
    : QDialog(owner), codecIdx_(values.CodecIdx) {
  setObjectName(QStringLiteral("frmScrnCapSetup"));
  setWindowTitle(QStringLiteral("Screen Capture Setup"));
  setModal(true);

  edFilePath = Named(new QLineEdit(FromCp1252(values.Folder), this), "edFilePath");
  btnBrowse = Named(new QPushButton(QStringLiteral("Browse"), this), "btnBrowse");
  gbNaming = Named(new QGroupBox(QStringLiteral(" AVI File Naming "), this), "gbNaming");
  // Both radio buttons have gbNaming as parent, so Qt lets just one of them be checked.
  rbBaseName = Named(new QRadioButton(QStringLiteral("Base Name"), gbNaming), "rbBaseName");
  rbDateTime = Named(new QRadioButton(QStringLiteral("Date/Time"), gbNaming), "rbDateTime");
  edBaseName = Named(new QLineEdit(FromCp1252(values.BaseName), gbNaming), "edBaseName");
  (values.UseBase ? rbBaseName : rbDateTime)->setChecked(true);
  cbRate = Named(new QComboBox(this), "cbRate");
  for (int rate : kRates) cbRate->addItem(QString::number(rate) + QStringLiteral("fps"));
  cbRate->setCurrentIndex(RateIndex(values.Rate));
  cbCompression = Named(new QComboBox(this), "cbCompression");
  cbCompression->addItems(
      {QStringLiteral("Use Default Codec (Compressed)"), QStringLiteral("Full Frames (Uncompressed)")});
  // Position -1 shows no choice; codecIdx_ then carries the unlisted value through to Values.
  cbCompression->setCurrentIndex(values.CodecIdx >= 0 && values.CodecIdx < 2 ? values.CodecIdx : -1);
  btnOK = Named(new QPushButton(QStringLiteral("OK"), this), "btnOK");
  btnOK->setDefault(true);

  auto *path = new QHBoxLayout;
  path->addWidget(edFilePath, 1);
  path->addWidget(btnBrowse);
  auto *naming = new QGridLayout(gbNaming);
  naming->addWidget(rbBaseName, 0, 0);
  naming->addWidget(rbDateTime, 0, 1);
  naming->addWidget(new QLabel(QStringLiteral("Base Name"), gbNaming), 1, 0);
  naming->addWidget(edBaseName, 1, 1);
  auto *lists = new QGridLayout;
  lists->addWidget(new QLabel(QStringLiteral("Max Frame Rate"), this), 0, 0);
  lists->addWidget(cbRate, 0, 1);
  lists->addWidget(new QLabel(QStringLiteral("Compression"), this), 1, 0);
  lists->addWidget(cbCompression, 1, 1);
  QHBoxLayout *buttons = ButtonRow({btnOK});
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("AVI File Path"), this));
  layout->addLayout(path);
  layout->addWidget(gbNaming);
  layout->addLayout(lists);
  layout->addLayout(buttons);

  connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

TScrnCapSettings TfrmScrnCapSetup::Values() const {
  TScrnCapSettings v;
  v.Folder = ToCp1252(edFilePath->text());
  v.BaseName = ToCp1252(edBaseName->text());
  v.UseBase = rbBaseName->isChecked();
  // A rate outside the list was shown as 15, so it comes back as 15 even when the user changed
  // nothing.
  v.Rate = RateOfIndex(cbRate->currentIndex());
  // A stored index the list does not show stays as it was.
  v.CodecIdx = cbCompression->currentIndex() >= 0 ? cbCompression->currentIndex() : codecIdx_;
  return v;
}

void TfrmScrnCapSetup::btnBrowseClick() {
  TfrmShellBrowser browser(this);
  const QString folder = edFilePath->text();
  // The empty text needs its own test: QDir reads it as the working directory, which would pass as
  // existing.
  browser.SelectPath(QDir(folder).exists() && !folder.isEmpty() ? folder.toStdString()
                                                                : QCoreApplication::applicationDirPath().toStdString());
  // Cancel or an empty pick leaves the edit as it was.
  if (browser.exec() == QDialog::Accepted && !browser.Path().empty())
    edFilePath->setText(QString::fromStdString(browser.Path()));
}
