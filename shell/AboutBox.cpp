#include "shell/AboutBox.h"

#include "platform/Prompt.h"

#include <QStringList>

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
  if (!comments.isEmpty()) Description = comments;
}

void TAboutBox::Execute(QWidget *) {
  QString text = AppName + QLatin1Char('\n') + VersionText();
  if (!Description.isEmpty()) text += QLatin1Char('\n') + Description;
  platform::ShowMessage(text, Caption, platform::MsgKind::Information, platform::mbOK);
}
