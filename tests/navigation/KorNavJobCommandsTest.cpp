// The navigation window's job commands: "Create New Job" runs the wizard
// and applies the new job, "Load Job" restores a job from its folder into
// an empty store, taking only the job's own values, and keeps the recent
// list; "Edit Job" opens the job setup popup.
#include "navigation/jobs/KorNavJobFiles.h"
#include "navigation/jobs/KorNavSetupForm.h"
#include "navigation/jobs/KorNavWizardForm.h"

#include "KorNavRig.h"
#include "WhenModal.h"
#include "positioning/head/ConKorNav.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A navigation window whose folder dialogs are answered by the test.
struct JobWindowRig : kornav_test::KorNavRig {
  testing_support::FileAnswers folders;
  std::unique_ptr<TbaKorNavForm> window = Window();
  QAction *Item(const char *name) const { return window->MenuAction(window->ContainerMenu(), name); }
};

} // namespace

TEST(KorNavJobCommands, CreateThenLoadIntoAnEmptyStore) {
  QTemporaryDir data;
  const QString jobFolder = data.filePath("NavJob/Harbour");
  {
    JobWindowRig rig;
    testing_support::WhenModal<TKorNavWizardForm>([&data](TKorNavWizardForm *w) {
      w->NextClick();
      w->edFolder->setText(data.filePath("NavJob/"));
      w->edName->setText(QStringLiteral("Harbour"));
      w->NextClick();
      w->ckGPS->setChecked(false);
      w->grDatumLL->item(0, 0)->setText(QStringLiteral("12"));
      w->grDatumLL->item(0, 1)->setText(QStringLiteral("30"));
      w->grDatumLL->item(0, 2)->setText(QStringLiteral("S"));
      for (int i = 0; i < 3; ++i) w->NextClick();
      w->FinishClick();
    });
    rig.Item("mnuCreateJob")->trigger();
    EXPECT_EQ(rig.window->CurrentJob.Name, "Harbour");
    EXPECT_TRUE(rig.window->CurrentJob.Valid);
    EXPECT_EQ(rig.window->windowTitle(), QStringLiteral("Tarnis - Job Loaded: Harbour"));
    EXPECT_FALSE(rig.window->JobSetupPopup());
    EXPECT_TRUE(QFile::exists(jobFolder + "/job.reg"));
  }
  // The file's name in another letter case is found all the same.
  ASSERT_TRUE(QFile::rename(jobFolder + "/job.reg", jobFolder + "/Job.reg"));
  JobWindowRig rig;
  ASSERT_EQ(rig.settings.reg.ReadString("NavV4", "CurrentJob", ""), "");
  rig.folders.names.push_back(jobFolder + "/");
  rig.Item("mnuLoadJob")->trigger();
  ASSERT_EQ(rig.folders.requests.size(), 1u);
  EXPECT_EQ(rig.folders.requests[0].title, QStringLiteral("Select the location of a job folder..."));
  EXPECT_EQ(rig.folders.requests[0].folder, rig.home.filePath("NavJob/"));
  EXPECT_TRUE(QFileInfo(rig.home.filePath("NavJob")).isDir());
  EXPECT_TRUE(rig.boxes.messages.empty());
  TRegistryCtrl &r = rig.settings.reg;
  EXPECT_EQ(r.ReadString("NavV4", "CurrentJob", ""), "Harbour");
  EXPECT_EQ(r.ReadString("NavV4", "CurrentPath", ""), data.filePath("NavJob/").toStdString());
  EXPECT_EQ(r.ReadString("NavV4", "MostRecentJob1", ""), "Harbour");
  EXPECT_TRUE(rig.window->CurrentJob.Valid);
  EXPECT_DOUBLE_EQ(rig.window->CurrentJob.Platform.Datum.Geo.Lat, -12.5);
  // A folder that is not there.
  rig.folders.names.push_back(data.filePath("NavJob/Missing"));
  rig.Item("mnuLoadJob")->trigger();
  ASSERT_EQ(rig.boxes.messages.size(), 1u);
  EXPECT_EQ(rig.boxes.messages[0].text, QStringLiteral("Folder isn`t valid!"));
  // Cancelled: nothing.
  rig.Item("mnuLoadJob")->trigger();
  EXPECT_EQ(rig.boxes.messages.size(), 1u);
}

TEST(KorNavJobCommands, LoadReportsWhatTheFileHeldBesideTheJob) {
  QTemporaryDir data;
  ASSERT_TRUE(QDir().mkpath(data.filePath("NavJob/Survey1")));
  QFile f(data.filePath("NavJob/Survey1/job.reg"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("Windows Registry Editor Version 5.00\r\n\r\n"
          "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\Survey1\\GPS]\r\n"
          "\"LLtoEN\"=hex:01\r\n\r\n"
          "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\Shell]\r\n"
          "\"CmdLine\"=\"+evil\"\r\n");
  f.close();
  JobWindowRig rig;
  rig.folders.names.push_back(data.filePath("NavJob/Survey1"));
  rig.Item("mnuLoadJob")->trigger();
  ASSERT_EQ(rig.boxes.messages.size(), 1u);
  EXPECT_TRUE(
      rig.boxes.messages[0].text.contains(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\Shell")));
  EXPECT_FALSE(rig.settings.reg.ValueExists("Shell", "CmdLine"));
  EXPECT_TRUE(rig.settings.reg.ReadBool("NavV4\\NavJobs\\Survey1\\GPS", "LLtoEN", false));
  EXPECT_EQ(rig.settings.reg.ReadString("NavV4", "CurrentJob", ""), "Survey1");
  // The loaded job's grid conversion is the one in force, so "Edit Job"
  // shows it and saves it on.
  EXPECT_TRUE(rig.globals.LLtoEN());
  rig.Item("mnuSetupJob")->trigger();
  ASSERT_TRUE(rig.window->JobSetupPopup());
  EXPECT_TRUE(rig.window->JobSetupPopup()->ck_LLtoEN->isChecked());
}

TEST(KorNavJobCommands, EditJobOpensTheSetupPopup) {
  JobWindowRig rig;
  rig.Item("mnuSetupJob")->trigger();
  ASSERT_TRUE(rig.window->JobSetupPopup());
  EXPECT_TRUE(rig.window->PopupShown(TbaKorNavForm::TNavPopup::JobSetup));
  EXPECT_GE(rig.window->JobSetupPopup()->ComboBoxUnitID->count(), 1);
  rig.Item("mnuSetupJob")->trigger();
  EXPECT_FALSE(rig.window->PopupShown(TbaKorNavForm::TNavPopup::JobSetup));
}
