#pragma once
// The about box of the data module: the program's name, version, build and
// description, shown at the top left of the main window.

#include "core/base/Component.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

class TAboutBox : public TComponent {
  Q_OBJECT

public:
  explicit TAboutBox(QObject *owner = nullptr);

  QString AppName = QStringLiteral("Drosna");
  QString Caption = QStringLiteral("About Drosna");
  // "Version 2.25" or "No version information found".
  QString Version;
  // "(Build 591)"; empty without version information.
  QString Build;
  QString Description;

  // The version and the build, as the splash window shows them.
  QString VersionText() const { return Version + QLatin1Char(' ') + Build; }
  // Fills Version, Build and Description from a file version of four
  // dot-separated parts ("2.25.0.591") and a comment; an empty version
  // gives "No version information found". Fewer than four parts leave the
  // missing ones empty.
  void SetFileVersion(const QString &fileVersion, const QString &comments = QString());
  // Shows the box (TfrmAbout, modal) over the main window.
  void Execute(QWidget *mainWindow);
};

// The box itself: the name, the version and build, the description and OK,
// wide enough for its caption in the title bar.
class TfrmAbout : public QDialog {
  Q_OBJECT

public:
  TfrmAbout(QWidget *owner, const TAboutBox &box);

  QLabel *lblName, *lblVersion, *lblDescription;
  QPushButton *btnOK;
};
