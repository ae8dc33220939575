// The capture setup popup driven as the operator would, its values kept by
// the main window from one run to the next, the Settings submenu, and the
// folder chosen when the capture folder is gone.

#include "LayoutCheck.h"
#include "ShellFixtures.h"
#include "WhenModal.h"
#include "core/settings/RegistryCtrlV4.h"
#include "logging/Logger.h"
#include "logging/LoggerSetup.h"
#include "shell/DrosnaMainForm.h"
#include "shell/ScreenCapture.h"
#include "shell/ScrnCapSetupForm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace shell_test;

namespace {

// Answers the modal dialog that `open` shows; a dialog of another class,
// or none, fails.
template <class D> void AnswerModal(const std::function<void(D &)> &answer, const std::function<void()> &open) {
  // Set only after the answer has run, so a dialog that never showed leaves it false and the check
  // after open() fails.
  bool answered = false;
  // Armed before open(), because opening a modal dialog does not return until the dialog closes.
  // The answer therefore has to close the dialog itself, by a button or reject().
  testing_support::WhenModal<D>([&](D *d) {
    answer(*d);
    answered = true;
  });
  open();
  EXPECT_TRUE(answered) << "no dialog showed";
}

// The members are destroyed in reverse order, so the window goes before the class table and the
// data module it was built on.
struct CaptureRig {
  DataModRig data;
  TAppClassTable classes;
  std::unique_ptr<TDrosnaMainForm> main;

  CaptureRig() {
    // Written before Open(), so that the window already finds the flag cleared when it is built.
    data.dm->AppReg()->WriteBool("\\", "firstRun", false);
    Open();
  }
  void Open() {
    main = std::make_unique<TDrosnaMainForm>(*data.dm, classes);
    main->resize(300, 200);
    main->show();
  }
};

} // namespace

TEST(CaptureSetup, ThePopupEditsTheFiveValuesAndTheyLastToTheNextRun) {
  CaptureRig rig;
  const std::string folder = rig.data.home + "/avi";
  std::filesystem::create_directories(folder);
  // Each starting value differs from the one picked below (date names to numbered, 15 to 25, codec
  // 0 to 1), so the final comparison shows that every field came back from the popup.
  rig.main->SetCaptureSettings(TScrnCapSettings{rig.data.home, "DrosnaCapture", false, 15, 0});
  ASSERT_TRUE(rig.main->Buttons().captureSetup->isEnabled());

  // The operator types the folder, picks numbered names with a base, 25
  // frames a second and full frames, and presses OK.
  AnswerModal<TfrmScrnCapSetup>(
      [&](TfrmScrnCapSetup &d) {
        EXPECT_EQ(d.windowTitle(), "Screen Capture Setup");
        EXPECT_EQ(d.edFilePath->text().toStdString(), rig.data.home);
        EXPECT_TRUE(d.rbDateTime->isChecked());
        EXPECT_EQ(d.cbRate->currentText(), "15fps");
        EXPECT_EQ(d.cbCompression->currentText(), "Use Default Codec (Compressed)");
        EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{});
        // Typed keys are inserted into the text already there, so the edit is emptied first.
        d.edFilePath->clear();
        QTest::keyClicks(d.edFilePath, QString::fromStdString(folder));
        // The click lands 6 pixels from the left edge, on the indicator, because the middle of a
        // radio button wider than its caption may not react.
        QTest::mouseClick(d.rbBaseName, Qt::LeftButton, {}, QPoint(6, d.rbBaseName->height() / 2));
        d.edBaseName->clear();
        QTest::keyClicks(d.edBaseName, "Dive");
        d.cbRate->setCurrentIndex(d.cbRate->findText("25fps"));
        d.cbCompression->setCurrentIndex(1);
        QTest::mouseClick(d.btnOK, Qt::LeftButton);
      },
      [&] { rig.main->Buttons().captureSetup->trigger(); });
  const TScrnCapSettings chosen{folder, "Dive", true, 25, 1};
  EXPECT_EQ(rig.main->CaptureSettings(), chosen);

  // Closed without OK, the values still go back as they stand; a rate that
  // is not in the list shows as 15.
  rig.main->SetCaptureSettings(TScrnCapSettings{folder, "Dive", true, 12, 1});
  AnswerModal<TfrmScrnCapSetup>(
      [&](TfrmScrnCapSetup &d) {
        EXPECT_EQ(d.cbRate->currentText(), "15fps");
        d.edBaseName->setText("Survey");
        d.reject();
      },
      [&] { rig.main->ShowCaptureSetup(); });
  // The stored 12 comes back as 15 although nobody touched the rate: the box could only show
  // 15fps, and the value is taken from the box even after reject().
  EXPECT_EQ(rig.main->CaptureSettings(), (TScrnCapSettings{folder, "Survey", true, 15, 1}));

  // The values are the main window's settings: a new window reads them.
  rig.main->SetCaptureSettings(chosen);
  // The old window is gone before the new one is built, so the values can only travel through the
  // settings of the data module, which outlives both.
  rig.main.reset();
  rig.Open();
  EXPECT_EQ(rig.main->CaptureSettings(), chosen);
}

TEST(CaptureSetup, BrowseTakesTheChosenFolderIntoTheEdit) {
  const std::string dir = testing_support::TempDir();
  std::filesystem::create_directories(dir + "/picked");
  TfrmScrnCapSetup d(nullptr, TScrnCapSettings{dir, "Cap", false, 15, 0});
  // Shown without exec(), so control returns here and the folder picker is the modal dialog that
  // gets answered.
  d.show();
  // Opens the picker from the popup, selects pick, and presses OK or Cancel. It returns the path
  // the picker had before the selection changed.
  auto browse = [&](bool ok, const std::string &pick) {
    std::string startedAt;
    AnswerModal<TfrmShellBrowser>(
        [&](TfrmShellBrowser &b) {
          startedAt = b.Path();
          auto *model = qobject_cast<QFileSystemModel *>(b.ShellTreeView1->model());
          b.ShellTreeView1->setCurrentIndex(model->index(QString::fromStdString(pick)));
          QTest::mouseClick(ok ? b.btnOk : b.btnCancel, Qt::LeftButton);
        },
        [&] { QTest::mouseClick(d.btnBrowse, Qt::LeftButton); });
    return startedAt;
  };
  EXPECT_EQ(browse(true, dir + "/picked"), dir) << "the picker opens at the folder";
  EXPECT_EQ(d.Values().Folder, dir + "/picked");
  // Here a folder other than the one in the edit is selected before Cancel, so an edit that took
  // the selection anyway would show dir.
  browse(false, dir);
  EXPECT_EQ(d.Values().Folder, dir + "/picked") << "Cancel keeps the edit";
}

// File > Screen > Settings: the items checked as the settings stand, each
// choice stored; Compression rebuilt with its two items; Resolution hidden;
// the submenu unavailable while capturing.
TEST(CaptureSetup, TheSettingsMenuChoosesRateCompressionAndResolution) {
  CaptureRig rig;
  TDrosnaMainForm &m = *rig.main;
  QMenu *settings = rig.main->Menus().captureSettings;
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(m.Items().captureSettings->isEnabled());
  EXPECT_FALSE(m.Menus().resolution->menuAction()->isVisible());
  // The rate items and kRates run in parallel, index for index. Returning every checked rate, not
  // just the first, also catches two items checked at once.
  auto checkedRates = [&] {
    std::vector<int> out;
    for (size_t i = 0; i < m.Items().captureRates.size(); ++i)
      if (m.Items().captureRates[i]->isChecked()) out.push_back(TfrmScrnCapSetup::kRates[i]);
    return out;
  };

  // Emitted by hand in place of opening the submenu, since this signal is what brings the check
  // marks in line with the settings.
  emit settings->aboutToShow();
  EXPECT_EQ(checkedRates(), std::vector<int>{15});
  EXPECT_TRUE(m.Items().captureResolutions[1]->isChecked());
  QList<QAction *> compression = m.Menus().compression->actions();
  ASSERT_EQ(compression.size(), 2);
  EXPECT_EQ(compression[0]->text(), "Use Default Codec (Compressed)");
  EXPECT_EQ(compression[1]->text(), "Full Frames (Uncompressed)");
  EXPECT_TRUE(compression[0]->isChecked());

  // Item 8 stands for 30 frames a second. The check mark must move at once, without another
  // aboutToShow.
  m.Items().captureRates[8]->trigger();
  EXPECT_EQ(m.CaptureSettings().Rate, 30);
  EXPECT_EQ(checkedRates(), std::vector<int>{30});
  compression = m.Menus().compression->actions();
  ASSERT_EQ(compression.size(), 2);
  compression[1]->trigger();
  EXPECT_EQ(m.CaptureSettings().CodecIdx, 1);
  // The actions fetched before the trigger are still used here, so choosing an item has to move
  // the check mark without rebuilding the menu.
  EXPECT_FALSE(compression[0]->isChecked());
  EXPECT_TRUE(compression[1]->isChecked());
  m.Items().captureResolutions[4]->trigger();
  EXPECT_EQ(m.CaptureResolution(), 4);
  emit settings->aboutToShow();
  // Fetched again because the rebuild may have replaced the actions, and the earlier pointers must
  // not be relied on after it.
  compression = m.Menus().compression->actions();
  ASSERT_EQ(compression.size(), 2) << "rebuilt, not added to";
  EXPECT_TRUE(compression[1]->isChecked());
  EXPECT_TRUE(m.Items().captureResolutions[4]->isChecked());
  EXPECT_FALSE(m.Items().captureResolutions[1]->isChecked());

  // While capturing the settings cannot change.
  const std::string folder = rig.data.home + "/avi";
  // The folder has to exist, or StartCapture() would open the folder picker and wait for an answer
  // that nobody gives here.
  std::filesystem::create_directories(folder);
  m.SetCaptureSettings(folder, "Cap", true, 30);
  m.StartCapture();
  ASSERT_TRUE(m.Capturing());
  EXPECT_FALSE(m.Items().captureSettings->isEnabled());
  EXPECT_FALSE(m.Buttons().captureSetup->isEnabled());
  m.StopCapture();
  EXPECT_TRUE(m.Items().captureSettings->isEnabled());
  EXPECT_TRUE(m.Buttons().captureSetup->isEnabled());
}

// A capture folder that is gone: the picker "Select AVI Capture Directory"
// offers another; without a choice the current folder serves.
TEST(CaptureSetup, AFolderThatIsGoneIsChosenAgainAtStart) {
  CaptureRig rig;
  TDrosnaMainForm &m = *rig.main;
  const std::string picked = rig.data.home + "/picked";
  std::filesystem::create_directories(picked);
  // This folder is never created, which is what makes StartCapture() ask for another.
  m.SetCaptureSettings(rig.data.home + "/gone", "Cap", true, 30);
  AnswerModal<TfrmShellBrowser>(
      [&](TfrmShellBrowser &b) {
        EXPECT_EQ(b.windowTitle(), "Select AVI Capture Directory");
        auto *model = qobject_cast<QFileSystemModel *>(b.ShellTreeView1->model());
        b.ShellTreeView1->setCurrentIndex(model->index(QString::fromStdString(picked)));
        QTest::mouseClick(b.btnOk, Qt::LeftButton);
      },
      [&] { m.StartCapture(); });
  ASSERT_TRUE(m.Capturing());
  EXPECT_EQ(m.CaptureSettings().Folder, picked);
  // Numbered names in an empty folder start at 1, so base name Cap gives Cap1.AVI. Comparing as
  // paths keeps differences in separators from mattering.
  EXPECT_EQ(std::filesystem::path(m.CaptureThread()->FileName()), std::filesystem::path(picked) / "Cap1.AVI");
  m.StopCapture();

  const std::string current = rig.data.home + "/current";
  std::filesystem::create_directories(current);
  const std::filesystem::path before = std::filesystem::current_path();
  // The working directory is moved to a folder used for nothing else, so finding it in the
  // settings afterwards can only mean the fallback was taken.
  std::filesystem::current_path(current);
  m.SetCaptureSettings(rig.data.home + "/gone", "Cap", true, 30);
  AnswerModal<TfrmShellBrowser>([&](TfrmShellBrowser &b) { QTest::mouseClick(b.btnCancel, Qt::LeftButton); },
                                [&] { m.StartCapture(); });
  // The working directory belongs to the whole process. It is put back before the ASSERT, which
  // leaves the test on failure and would otherwise strand later tests in this folder.
  std::filesystem::current_path(before);
  ASSERT_TRUE(m.Capturing());
  EXPECT_EQ(m.CaptureSettings().Folder, current);
  m.StopCapture();
}
