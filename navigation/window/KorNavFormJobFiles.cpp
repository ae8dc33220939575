// The window's job commands: "Create New Job" through the wizard, "Load
// Job" from a job folder, and the "Edit Job" popup they share.

#include "core/exchange/ExchangeLogger.h"
#include "logging/Logger.h"
#include "navigation/jobs/KorNavJobFiles.h"
#include "navigation/jobs/KorNavSetupForm.h"
#include "navigation/jobs/KorNavWizardForm.h"
#include "navigation/window/KorNavForm.h"

#include "core/base/Text.h"
#include "core/base/WindowPlacement.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "platform/Prompt.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/head/ConKorNav.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

namespace {

// Refused values are listed up to this many, then counted.
constexpr size_t kJobRefusalsListed = 12;

} // namespace

TfrmPopupKorNavSetup *TbaKorNavForm::JobSetupPopup() const { return jobSetup_.data(); }

// A program folder of "C:/App" or "C:/App/" gives "C:/App/NavJob/"; an empty one gives the
// relative "NavJob/".
std::string TbaKorNavForm::DefaultJobFolder() const {
  std::string folder = context_.ProgramFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "NavJob/";
}

// The popup is built on the first call that shows it and then reused. Its unit list is filled here
// only when it is built, and hiding a popup that does not exist does nothing.
void TbaKorNavForm::ShowJobSetup(bool show) {
  if (!jobSetup_) {
    if (!show) return;
    TfrmPopup::ShowPopup(conKorNav1_, this, &jobSetupPos_, jobSetup_);
    if (jobSetup_) jobSetup_->SetUnitIDList(ActiveUnitList());
    return;
  }
  if (show)
    jobSetup_->show();
  else
    TfrmPopup::Dismiss(jobSetup_);
}

void TbaKorNavForm::CreateNewJobMenuClick() {
  TKorNavWizardContext context;
  context.Imperial = conKorNav1_->ImperialUnits();
  context.VehicleMode = context_.VehicleMode;
  context.DefaultFolder = DefaultJobFolder();
  context.Logger = context_.Logger;
  context.Chart = chart_;
  auto *wizard = new TKorNavWizardForm(this, context);
  // A setup popup that is already open is reused. ShowPopup may leave the pointer null, so it is
  // tested again before the wizard gets it.
  if (!jobSetup_) TfrmPopup::ShowPopup(conKorNav1_, this, &jobSetupPos_, jobSetup_);
  if (jobSetup_) {
    wizard->SetSetupForm(jobSetup_);
    jobSetup_->show();
  }
  wizard->SetUnitIDList(ActiveUnitList());
  PlaceDialogOver(wizard, this);
  const int result = wizard->exec();
  // exec() blocks until the wizard closes. Only an accepted wizard has the job read again from the
  // settings; after a cancel the job in memory stays as it was.
  if (result == QDialog::Accepted) ApplyCurrentJob();
  TfrmPopup::Dismiss(jobSetup_);
  // exec() does not delete the dialog, and as a child of this window it would otherwise live as
  // long as the window.
  wizard->deleteLater();
  // Set after ApplyCurrentJob, which puts its own title on the window when there is no job.
  const QString caption = CurrentJob.Name.empty()
                              ? QStringLiteral("Tarnis - No Job Loaded")
                              : QStringLiteral("Tarnis - Job Loaded: ") + FromCp1252(CurrentJob.Name);
  setWindowTitle(caption);
}

void TbaKorNavForm::mnuOpenJobClick() {
  TRegistryCtrl *reg = WindowSettings();
  const QString start = QString::fromStdString(DefaultJobFolder());
  // Made beforehand so that the folder dialog has a place to open in, even if the operator then
  // cancels.
  QDir().mkpath(start);
  platform::FileRequest request;
  request.folderOnly = true;
  request.title = QStringLiteral("Select the location of a job folder...");
  request.folder = start;
  QString chosen;
  if (!platform::ChooseFile(request, chosen) || chosen.isEmpty()) return;
  // A trailing separator names the same folder.
  while (chosen.size() > 1 && (chosen.endsWith('/') || chosen.endsWith('\\'))) chosen.chop(1);
  const QFileInfo info(chosen);
  if (!info.isDir()) {
    platform::ShowMessage(QStringLiteral("Folder isn`t valid!"));
    return;
  }
  // The folder's own name is the job's name and its parent the path: "D:/Jobs/Harbour" gives
  // "Harbour" and "D:/Jobs/".
  const std::string name = ToCp1252(info.fileName());
  std::string path = info.absolutePath().toStdString();
  if (path.empty() || path.back() != '/') path += '/';
  if (const std::string fault = NavJobNameFault(name); !fault.empty()) {
    platform::ShowMessage(QString::fromStdString(fault), QString(), platform::MsgKind::Error);
    return;
  }
  // A folder without a registry file is no error: the job is then read from what the settings hold
  // under its name.
  const QString file = navjobfiles::FindJobRegFile(info.absoluteFilePath());
  if (!file.isEmpty()) {
    navjobfiles::TJobImport result;
    std::string error;
    // A failed import returns before the chosen job is made current.
    if (!navjobfiles::ImportJobRegFile(reg, name, file.toStdString(), result, error)) {
      platform::ShowMessage(QString::fromStdString(error), QString(), platform::MsgKind::Error);
      return;
    }
    if (!result.Refused.empty()) {
      // Only the job's own values are taken; the operator learns what else
      // the file held.
      QString text = QStringLiteral("job.reg holds settings that are not the job \"%1\"'s; they were not imported:")
                         .arg(FromCp1252(name));
      // With 15 refused values, 12 are listed and the last line reads "... and 3 more"; with
      // exactly 12 there is no such line.
      for (size_t i = 0; i < result.Refused.size() && i < kJobRefusalsListed; ++i)
        text += QStringLiteral("\n") + FromCp1252(result.Refused[i]);
      if (result.Refused.size() > kJobRefusalsListed)
        text += QStringLiteral("\n... and %1 more").arg(result.Refused.size() - kJobRefusalsListed);
      platform::ShowMessage(text, QString(), platform::MsgKind::Warning);
    }
  }
  LoadWindowSettings();
  // Must come before ApplyCurrentJob, which takes no arguments and reads the current job's name
  // and path back from the settings.
  SetCurrentNavJob(reg, name, path);
  ApplyCurrentJob();
  // GPSRead and the GPS record are those ApplyCurrentJob has just read, so this cannot move above
  // it.
  if (CurrentJob.GPSRead) {
    TConGlobals *globals = context_.Globals ? context_.Globals : CurrentGlobals.Get();
    if (globals) navjobfiles::PutJobGPSInForce(CurrentJob.GPS, *globals);
  }
  // Asked before AddRecentJob puts the job on the list; afterwards a newly loaded job would no
  // longer count as new and would not be written.
  if (!navjobfiles::IsRecentJob(reg, name) && CurrentJob.Valid) WriteNavJob(CurrentJob, reg, NavJobKey(name));
  navjobfiles::AddRecentJob(reg, name, path);
}
