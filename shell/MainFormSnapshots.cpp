// The main window's printing and snapshots: the window printed on the
// current printer, snapshots saved as BMP or TIFF files in the snapshot
// folder.

#include "shell/DrosnaMainForm.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "shell/ScreenCapt.h"

#include <QCoreApplication>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <filesystem>

namespace fs = std::filesystem;

QPrinter &TDrosnaMainForm::Printer() {
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return *printer_;
}

void TDrosnaMainForm::PrinterSetup() {
  QPageSetupDialog dialog(&Printer(), this);
  dialog.exec();
}

void TDrosnaMainForm::Print() {
  // The menu closes first, so that the picture is of the window alone.
  QTimer::singleShot(500, this, [this] {
    const QImage picture = TScreenCapt::CaptureRect(this);
    if (!quickPrint_) {
      QPrintDialog dialog(&Printer(), this);
      if (dialog.exec() != QDialog::Accepted) return;
    }
    TScreenCapt::PrintBitmap(Printer(), picture);
    if (OnPrinted) OnPrinted();
  });
}

void TDrosnaMainForm::SnapshotCommand() { SaveSnapshot(); }

std::string TDrosnaMainForm::SaveSnapshot(const std::string &name) {
  (void)name; // the sonar picture a name asks for comes with the sonar windows
  TConGlobals &g = *dataMod_.ConGlobals1();
  // 1. The picture: the main window as it shows.
  const QImage picture = TScreenCapt::CaptureRect(this);
  // 2. A snapshot folder that is gone gives way to the program's folder.
  std::error_code ec;
  if (!fs::is_directory(g.SnapshotPath(), ec)) g.SetSnapshotPath(ToCp1252(QCoreApplication::applicationDirPath()));
  capt_.SetFolder(g.SnapshotPath());
  // 3. The file name: by the time with quick print, else asked for.
  std::string file;
  if (quickPrint_) {
    file = (fs::path(g.SnapshotPath()) / capt_.TimeFileName()).string();
    if (scrnCapImgFmtIdx_ == 1) file = fs::path(file).replace_extension(".TIF").string();
    // Two snapshots within one second must not share a file.
    file = TScreenCapt::FreeFileName(file);
  } else {
    file = capt_.GetFileName();
  }
  // 4. The file, by its extension (case counts).
  if (file.empty()) return file;
  g.SetSnapshotPath(fs::path(file).parent_path().string());
  const std::string ext = fs::path(file).extension().string();
  if (ext == ".BMP") {
    scrnCapImgFmtIdx_ = 0;
    TScreenCapt::SaveBitmap(file, picture);
  } else if (ext == ".TIF") {
    scrnCapImgFmtIdx_ = 1;
    TScreenCapt::SaveTiff(file, picture);
  }
  return file;
}
