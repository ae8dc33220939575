// The main window's printing and snapshots: the window printed on the
// current printer, snapshots saved as BMP or TIFF files in the snapshot
// folder.

#include "shell/DrosnaMainForm.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "logging/Logger.h"
#include "platform/Prompt.h"
#include "platform/Trace.h"
#include "shell/ScreenCapt.h"
#include "shell/ScreenCapture.h"

#include <QCoreApplication>
#include <QDir>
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

// ---------------------------------------------------------------------------
// Screen capture to AVI

void TDrosnaMainForm::StartCapture() {
  if (captureThread_) return StopCapture();
  // No compressing codec is installed here: frames go in whole ("DIB ").
  // A folder that is gone gives way to the current one (the capture setup
  // is where an operator chooses another).
  std::error_code ec;
  if (!fs::is_directory(scrnCapFilePath_, ec)) scrnCapFilePath_ = ToCp1252(QDir::currentPath());
  const std::string name =
      NextCaptureFileName(scrnCapFilePath_, scrnCapFileBaseName_, scrnCapUseBase_, QDateTime::currentDateTime());
  const std::string file = (fs::path(scrnCapFilePath_) / name).string();
  captureThread_ = std::make_unique<TSaveToAviThread>(nullptr, file, scrnCapRate_,
                                                      [this] { return TScreenCapt::CaptureRect(this); });
  captureThread_->OnStatus = [this](double bytes) {
    if (!dataMod_.Logger()->IsLogging())
      SetStatusText(QStringLiteral("Capturing Screen (AVI Size = %1, fps = %2)")
                        .arg(QString::fromStdString(CaptureSizeText(bytes)))
                        .arg(captureThread_ ? captureThread_->Rate() : 0));
  };
  if (!captureTimer_) {
    captureTimer_ = new QTimer(this);
    captureTimer_->setObjectName(QStringLiteral("CaptureTimer"));
    connect(captureTimer_, &QTimer::timeout, this, [this] { CaptureTimerTick(); });
  }
  captureTimer_->setInterval(captureThread_->IntervalMs());
  captureSizeWarned_ = captureSizeStopped_ = false;
  captureThread_->PutFrame(PadCaptureFrame(TScreenCapt::CaptureRect(this)));
  captureThread_->Resume();
  captureTimer_->start();
  items_.startCapture->setChecked(true);
  items_.startCapture->setEnabled(false);
  items_.stopCapture->setEnabled(true);
  buttons_.startCapture->setChecked(true);
  buttons_.captureSetup->setEnabled(false);
  buttons_.stopCapture->setEnabled(true);
  RefreshCommandImages();
}

void TDrosnaMainForm::StopCapture() {
  items_.startCapture->setChecked(false);
  items_.startCapture->setEnabled(true);
  items_.stopCapture->setEnabled(false);
  buttons_.startCapture->setChecked(false);
  buttons_.stopCapture->setEnabled(false);
  buttons_.captureSetup->setEnabled(true);
  if (captureTimer_) captureTimer_->stop();
  if (captureThread_) {
    platform::Trace("Stop SaveToAvi");
    captureThread_.reset(); // waits for the thread, finishes the file
    if (!dataMod_.Logger()->IsLogging()) SetStatusText(QString());
  }
  RefreshCommandImages();
}

void TDrosnaMainForm::CaptureTimerTick() {
  if (!captureThread_) return;
  std::error_code ec;
  const std::string file = captureThread_->FileName();
  const double size = double(fs::file_size(file, ec));
  auto warn = [](const char *text) {
    platform::ShowMessage(QString::fromLatin1(text), QStringLiteral("Screen Capture"), platform::MsgKind::Warning,
                          platform::mbOK);
  };
  if (size >= 1.8e9 && !captureSizeWarned_) {
    captureSizeWarned_ = true;
    warn("AVI File Size is approaching 2GB limit! Capture must be stopped soon.");
  }
  if (size >= 1.95e9 && !captureSizeStopped_) {
    captureSizeStopped_ = true;
    StopCapture();
    warn("AVI File Size has reached 2GB limit. Logging stopped.");
    return;
  }
  if (captureThread_->Failed()) {
    StopCapture();
    warn("Cannot capture to AVI! Try different settings.");
    fs::remove(file, ec);
    return;
  }
  captureThread_->PutFrame(PadCaptureFrame(TScreenCapt::CaptureRect(this)));
}
