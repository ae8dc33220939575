/*
 * Turns a file version into the texts of the about box and shows them in a modal dialog.
 * SetFileVersion fills the component's strings, Execute builds a TfrmAbout from them on the stack,
 * and the dialog copies them into labels once, so the strings have to be set before Execute is
 * called.
 */
#include "shell/AboutBox.h"

#include "core/widgets/ButtonRow.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

TAboutBox::TAboutBox(QObject *owner) : TComponent(owner) {}

void TAboutBox::SetFileVersion(const QString &fileVersion, const QString &comments) {
  if (fileVersion.trimmed().isEmpty()) {
    Version = QStringLiteral("No version information found");
    Build.clear();
    Description.clear();
    return;
  }
  const QStringList parts = fileVersion.split(QLatin1Char('.'));
  auto part = [&](int i) { return i < parts.size() ? parts[i] : QString(); };
  Version = QStringLiteral("Version %1.%2").arg(part(0), part(1));
  Build = QStringLiteral("(Build %1)").arg(part(3));
  // An empty comment keeps the description set earlier; only an empty version clears it.
  if (!comments.isEmpty()) Description = comments;
}

void TAboutBox::Execute(QWidget *mainWindow) {
  TfrmAbout box(mainWindow, *this);
  box.exec();
}

TfrmAbout::TfrmAbout(QWidget *owner, const TAboutBox &box) : QDialog(owner) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(box.Caption);
  auto *layout = new QVBoxLayout(this);
  lblName = new QLabel(box.AppName, this);
  QFont big = lblName->font();
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  lblName->setFont(big);
  // VersionText joins with a space, which is left trailing when Build is empty.
  lblVersion = new QLabel(box.VersionText().trimmed(), this);
  lblDescription = new QLabel(box.Description, this);
  lblDescription->setWordWrap(true);
  lblDescription->setVisible(!box.Description.isEmpty());
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setDefault(true);
  for (QWidget *w : std::initializer_list<QWidget *>{lblName, lblVersion, lblDescription}) layout->addWidget(w);
  layout->addLayout(ButtonRow({btnOK}));
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  // The title bar holds the caption, the window's icon and its buttons.
  setMinimumWidth(std::max(minimumSizeHint().width(),
                           fontMetrics().horizontalAdvance(windowTitle()) + 3 * fontMetrics().height() + 120));
}
