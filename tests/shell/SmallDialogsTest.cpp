// The small dialogs of the shell: "Save Configuration" over the eight
// numbered settings files, "Set Icon" over icon files, "Edit Textboxes".
#include "LayoutCheck.h"
#include "ShellFixtures.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrlV4.h"
#include "shell/IconFile.h"
#include "shell/LoadIconForm.h"
#include "shell/SaveConfigsForm.h"
#include "shell/TextBoxEditForm.h"
#include "tools/picturegen/PictureGen.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

using testing_support::MessageRecorder;

namespace {

// Drives the shell's small dialogs with simulated clicks and keys, then compares what they show
// with what reaches the store, the files or the globals. In this fixture the temporary registry
// and DROSNA_HOME are set up before the store and, by member order, outlive it. MessageRecorder
// stands in for the operator: inputs and answers are queued before the click that needs them, and
// the messages and prompts it kept are checked afterwards. IcoFile and picturegen make the icon
// files that the SetIcon tests load both directly and through the dialog.
struct SaveConfigs : ::testing::Test {
  testing_support::TempRegistry registry;
  std::string dir = testing_support::TempDir() + "/";
  shell_test::ScopedEnv home{"DROSNA_HOME", dir};
  TRegistryCtrlV4 store;
  MessageRecorder boxes;

  SaveConfigs() {
    store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
    store.SetProgramName("drosna");
    // This value is what a saved configuration must contain; the test looks for it in file 2 after
    // saving.
    store.WriteString("System", "Marker", "saved");
  }
  // Rows count from 0 and files from 1, so file 3 is row 2. Column 1 holds the name; column 2
  // reads "n/a" once the file is gone.
  std::string Name(const TfrmSaveConfigs &d, int row, int col) const {
    return d.grConfigs->item(row, col)->text().toStdString();
  }
};

} // namespace

// One dialog session runs through all the steps, so each step relies on the files, names and
// queued replies left by the one before.
TEST_F(SaveConfigs, ListsSavesNamesAndDeletesTheNumberedFiles) {
  // File 3 exists without a name, file 5 is named but gone.
  testing_support::WriteFile(store.RegFileName(3), "Windows Registry Editor Version 5.00\r\n");
  store.SetSavedConfigName(5, "Harbour");
  store.SetSavedConfigName(2, "Survey");
  testing_support::WriteFile(store.RegFileName(2), "Windows Registry Editor Version 5.00\r\n");
  {
    TfrmSaveConfigs d(nullptr, &store);
    EXPECT_EQ(Name(d, 2, 1), "User 3");
    EXPECT_NE(Name(d, 2, 2), "n/a");
    EXPECT_EQ(Name(d, 4, 1), "<empty>") << "a vanished file drops its name";
    EXPECT_EQ(Name(d, 1, 1), "Survey");
    // Cyan marks the current row, here the first. Configuration 1 has no file, so there is nothing
    // to delete.
    EXPECT_EQ(d.grConfigs->item(0, 0)->background().color(), QColor(0, 255, 255));
    EXPECT_FALSE(d.btnDelete->isEnabled()) << "row 1 is empty";

    // Saving over a named configuration asks, then proposes its name.
    d.SetCurrentConfig(2);
    EXPECT_TRUE(d.btnDelete->isEnabled());
    EXPECT_EQ(d.grConfigs->item(1, 2)->background().color(), QColor(0, 255, 255));
    boxes.inputs.push_back("Survey North");
    // No answer is queued for the overwrite question, yet the save goes on: with an empty queue
    // the recorder's reply counts as consent.
    QTest::mouseClick(d.btnSave, Qt::LeftButton);
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].text, "Config already exists, overwrite?");
    ASSERT_EQ(boxes.prompts.size(), 1u);
    EXPECT_EQ(boxes.prompts[0].caption, "Enter Name");
    EXPECT_EQ(boxes.prompts[0].prompt, "Enter a Name for the Configuration...");
    EXPECT_EQ(boxes.prompts[0].value, "Survey");
    EXPECT_EQ(Name(d, 1, 1), "Survey North");
    EXPECT_NE(testing_support::ReadFile(store.RegFileName(2)).find("\"Marker\"=\"saved\""), std::string::npos);

    // A new one proposes "User n"; cancelling the name writes nothing.
    d.SetCurrentConfig(7);
    // The only queued name was used up by the save above, so the recorder cancels this prompt.
    QTest::mouseClick(d.btnSave, Qt::LeftButton);
    EXPECT_EQ(boxes.prompts.back().value, "User 7");
    EXPECT_FALSE(store.RegFileExists(7));
    boxes.inputs.push_back("Wreck");
    QTest::mouseClick(d.btnSave, Qt::LeftButton);
    EXPECT_TRUE(store.RegFileExists(7));
    EXPECT_EQ(Name(d, 6, 1), "Wreck");

    // Deleting asks; No keeps the file.
    d.SetCurrentConfig(3);
    // A queued answer serves one question only. The second click below finds the queue empty,
    // which consents, and the file goes.
    boxes.answers.push_back(platform::mbNo);
    QTest::mouseClick(d.btnDelete, Qt::LeftButton);
    EXPECT_EQ(boxes.messages.back().text, "Delete Config File No.3 ?");
    EXPECT_TRUE(store.RegFileExists(3));
    QTest::mouseClick(d.btnDelete, Qt::LeftButton);
    EXPECT_FALSE(store.RegFileExists(3));
    EXPECT_EQ(Name(d, 2, 1), "<empty>");
    EXPECT_EQ(Name(d, 2, 2), "n/a");
    EXPECT_FALSE(d.btnDelete->isEnabled());
    // Names reach the store only when the dialog closes.
    EXPECT_EQ(store.GetSavedConfigName(7), "");
    QTest::mouseClick(d.btnExit, Qt::LeftButton);
  }
  // Entry n - 1 is the name of file n. File 3 lost its name when deleted, and file 5's "Harbour"
  // is overwritten with an empty name because its file was missing.
  const std::vector<std::string> want = {"", "Survey North", "", "", "", "", "Wreck", ""};
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(store.GetSavedConfigName(n), want[size_t(n - 1)]) << n;

  // The close box writes the names back too, the one found for a file
  // without a name included.
  testing_support::WriteFile(store.RegFileName(4), "Windows Registry Editor Version 5.00\r\n");
  {
    TfrmSaveConfigs d(nullptr, &store);
    d.show();
    d.close();
  }
  // The loop above found no name for file 4, so this one can only come from the second dialog.
  EXPECT_EQ(store.GetSavedConfigName(4), "User 4");
}

namespace {

// An icon file of n 16x16 icons, icon i filled with colour i (32-bit
// entries with their AND masks).
std::vector<uint8_t> IcoFile(const std::vector<QRgb> &colours) {
  // Bytes per icon: a 40-byte header, 16 * 16 * 4 = 1024 of pixels and 16 mask rows of 4, together
  // 1128. A mask row needs 2 bytes but is padded to 4.
  const uint32_t w = 16, h = 16, bmp = 40 + w * h * 4 + h * 4;
  std::vector<uint8_t> f;
  auto u16 = [&f](uint16_t v) {
    f.push_back(uint8_t(v));
    f.push_back(uint8_t(v >> 8));
  };
  // Low half first, as u16 puts the low byte first: the format is little-endian.
  auto u32 = [&](uint32_t v) {
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
  };
  u16(0);
  u16(1);
  u16(uint16_t(colours.size()));
  for (size_t i = 0; i < colours.size(); ++i) {
    f.insert(f.end(), {uint8_t(w), uint8_t(h), 0, 0});
    u16(1);
    u16(32);
    u32(bmp);
    // Offset of the image from the start of the file, past the 6-byte header and all the 16-byte
    // entries. With three icons the images start at 54, 1182 and 2310.
    u32(uint32_t(6 + 16 * colours.size() + bmp * i));
  }
  for (QRgb c : colours) {
    u32(40);
    u32(w);
    // The height in an icon's bitmap header covers the colour rows and the mask rows, so 16 is
    // written as 32.
    u32(h * 2);
    u16(1);
    u16(32);
    // Six zero fields fill the header up to its 40 bytes.
    for (int k = 0; k < 6; ++k) u32(0);
    for (uint32_t p = 0; p < w * h; ++p)
      f.insert(f.end(), {uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c)), 255});
    // A zero mask bit leaves the pixel opaque.
    f.insert(f.end(), h * 4, 0);
  }
  return f;
}

// The fallback is yellow and the icons of three.ico are red, green and blue, so a single pixel
// tells which picture is shown.
struct SetIcon : ::testing::Test {
  MessageRecorder boxes;
  std::string dir = testing_support::TempDir() + "/";
  QImage fallback;
  SetIcon() {
    fallback = QImage(16, 16, QImage::Format_ARGB32);
    fallback.fill(Qt::yellow);
    testing_support::WriteBytes(dir + "three.ico", IcoFile({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}));
    testing_support::WriteBytes(dir + "one.ico", IcoFile({qRgb(9, 9, 9)}));
  }
};

} // namespace

TEST_F(SetIcon, IconFilesTheirIndexAndTheDefault) {
  EXPECT_EQ(IconCount(dir + "three.ico"), 3);
  EXPECT_EQ(IconCount(dir + "missing.ico"), 0);
  EXPECT_EQ(LoadIcon(dir + "three.ico", 1).pixel(8, 8), qRgb(0, 255, 0));
  // Indexes run from 0 to the count less one, so 3 is just past the end.
  EXPECT_TRUE(LoadIcon(dir + "three.ico", 3).isNull());

  TfrmLoadIcon d;
  d.SetDefaultIcon(fallback);
  EXPECT_EQ(d.lblAvailable->text(), "Icons Available: N/A");
  EXPECT_EQ(d.ShownIcon().pixel(0, 0), QColor(Qt::yellow).rgb());
  d.SetFileName(dir + "missing.ico");
  EXPECT_EQ(d.FileName(), "") << "only an existing file is taken";

  d.SetFileName(dir + "three.ico");
  // Set after the file, whose three icons give the spin box its range of 0 to 2.
  d.SetIconIndex(2);
  EXPECT_EQ(d.lblAvailable->text(), "Icons Available: 3");
  EXPECT_TRUE(d.spnIndex->isEnabled());
  EXPECT_TRUE(d.lblSelect->isEnabled());
  EXPECT_EQ(d.spnIndex->maximum(), 2);
  EXPECT_EQ(d.spnIndex->value(), 2);
  EXPECT_EQ(d.ShownIcon().pixel(8, 8), qRgb(0, 0, 255));
  // Steps from 2 to 1 through the spin box itself, so the picture must follow the operator's
  // change as well as SetIconIndex.
  QTest::keyClick(d.spnIndex, Qt::Key_Down);
  EXPECT_EQ(d.IconIndex(), 1);
  EXPECT_EQ(d.ShownIcon().pixel(8, 8), qRgb(0, 255, 0));

  // Loading another file starts at its first icon; one icon leaves the
  // choice disabled.
  const platform::FileHandler old = platform::SetFileHandler([this](const platform::FileRequest &r, QString &name) {
    EXPECT_TRUE(r.filter.startsWith("All (*.ico;*.png)"));
    name = QString::fromStdString(dir + "one.ico");
    return true;
  });
  QTest::mouseClick(d.btnLoad, Qt::LeftButton);
  // The handler captures this fixture, so it must not stay installed once the test ends.
  platform::SetFileHandler(old);
  EXPECT_EQ(d.FileName(), dir + "one.ico");
  // The index was 1 before loading, so 0 shows that it was reset.
  EXPECT_EQ(d.IconIndex(), 0);
  EXPECT_FALSE(d.spnIndex->isEnabled());
  EXPECT_FALSE(d.lblSelect->isEnabled());
  EXPECT_EQ(d.lblAvailable->text(), "Icons Available: 1");

  // "Default": no file, icon 0, the fallback picture.
  QTest::mouseClick(d.btnDefault, Qt::LeftButton);
  EXPECT_EQ(d.FileName(), "");
  EXPECT_EQ(d.IconIndex(), 0);
  EXPECT_EQ(d.lblAvailable->text(), "Icons Available: N/A");
  EXPECT_EQ(d.ShownIcon().pixel(0, 0), QColor(Qt::yellow).rgb());
}

// The sidebar's icons are read as every picture from outside is: an icon
// file's entry that names a small size over a large picture is refused
// (the file's other icons still read), a picture's lies cost nothing, and
// an honest large picture is held to an icon's size.
TEST_F(SetIcon, IconFilesAreReadAsEveryPictureIs) {
  // Checks with EXPECT because the lambda returns a path and ASSERT works only in void functions.
  // The file is closed on return, so its bytes are on disk before anyone reads it.
  auto write = [this](const std::string &name, const QByteArray &bytes) {
    QFile f(QString::fromStdString(dir + name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    return dir + name;
  };
  const std::string lying = write("lying.ico", picturegen::Ico({{16, picturegen::Png(16, 16, 6)},
                                                                {16, picturegen::Png(4096, 4096, 6)},
                                                                {32, picturegen::Png(32, 32, 6)}}));
  // The refused entry still counts, so the icons after it keep their indexes and the third is
  // still index 2.
  EXPECT_EQ(IconCount(lying), 3);
  EXPECT_EQ(LoadIcon(lying, 0).size(), QSize(16, 16));
  EXPECT_TRUE(LoadIcon(lying, 1).isNull()) << "the second icon names 16 x 16 and holds 4096 x 4096";
  EXPECT_EQ(LoadIcon(lying, 2).size(), QSize(32, 32));
  EXPECT_TRUE(LoadIcon(lying, 3).isNull());

  const std::string large = write("large.png", picturegen::Png(4096, 2048, 2));
  EXPECT_EQ(IconCount(large), 1);
  // Scaled to fit 256 with its proportions kept: 4096 x 2048 divided by 16.
  EXPECT_EQ(LoadIcon(large, 0).size(), QSize(256, 128));
  EXPECT_TRUE(LoadIcon(large, 1).isNull());

  // A GIF screen over a far larger frame, an MNG file: refused unread.
  for (const auto &[name, bytes] : {std::pair{"screen.gif", picturegen::Gif(16, 16, 16384, 16384)},
                                    std::pair{"header.mng", picturegen::Mng(16, 16, picturegen::Png(4096, 4096))}}) {
    const std::string file = write(name, bytes);
    // A count of 1 does not promise a readable icon; callers must still handle a null image.
    EXPECT_EQ(IconCount(file), 1) << name;
    EXPECT_TRUE(LoadIcon(file, 0).isNull()) << name;
  }

  // The Set Icon dialog shows what the sidebar takes.
  TfrmLoadIcon d;
  d.SetDefaultIcon(fallback);
  d.SetFileName(lying);
  d.SetIconIndex(2);
  EXPECT_EQ(d.lblAvailable->text(), "Icons Available: 3");
  EXPECT_EQ(d.ShownIcon().size(), QSize(32, 32));
  EXPECT_TRUE(d.lblRefused->isHidden());
  // A refused icon says why.
  QTest::keyClick(d.spnIndex, Qt::Key_Down);
  EXPECT_TRUE(d.ShownIcon().isNull());
  EXPECT_FALSE(d.lblRefused->isHidden());
  // The text counts icons from 1, so index 1 is "icon 2".
  EXPECT_EQ(d.lblRefused->text(),
            "Not shown: its icon 2 names 16 x 16 pixels and holds a picture of 4096 x 4096");
  QTest::keyClick(d.spnIndex, Qt::Key_Down);
  EXPECT_EQ(d.ShownIcon().size(), QSize(16, 16));
  EXPECT_TRUE(d.lblRefused->isHidden());
  // A refusal shows only in the label; stepping through icons must not raise a message box.
  EXPECT_TRUE(boxes.messages.empty());
}

// Of the 30 characters typed, the box keeps the first 25, up to "y". Boxes count from 0 in the
// dialog and from 1 in the globals, so edTextbox[1] shows text box 2.
TEST(TextBoxEdit, TwentyFiveCharactersEachClearedAndStored) {
  TConGlobals g;
  g.SetTextBox(2, "Line two");
  TfrmTextBoxEdit d(g);
  EXPECT_EQ(d.edTextbox[1]->text(), "Line two");
  d.edTextbox[0]->clear();
  QTest::keyClicks(d.edTextbox[0], "abcdefghijklmnopqrstuvwxyz0123");
  EXPECT_EQ(d.edTextbox[0]->text(), "abcdefghijklmnopqrstuvwxy");
  QTest::mouseClick(d.btnClearAll, Qt::LeftButton);
  for (QLineEdit *e : d.edTextbox) EXPECT_TRUE(e->text().isEmpty());
  QTest::keyClicks(d.edTextbox[7], QString::fromUtf8("Tiefe 3°"));
  // Writes the cleared boxes too: text box 2 held "Line two" and ends up empty.
  d.Apply();
  EXPECT_EQ(g.GetTextBox(2), "");
  EXPECT_EQ(g.GetTextBox(8), "Tiefe 3\xB0") << "stored as 8-bit text";
}

// Uses the SaveConfigs fixture because the configuration dialog needs a store.
TEST_F(SaveConfigs, EveryDialogShowsWhole) {
  using testing_support::LayoutFaults;
  TfrmSaveConfigs configs(nullptr, &store);
  configs.show();
  // Compared with an empty list, not just tested for emptiness, so that a failure prints the
  // faults.
  EXPECT_EQ(LayoutFaults(&configs), std::vector<std::string>{});
  TfrmLoadIcon icon;
  icon.show();
  EXPECT_EQ(LayoutFaults(&icon), std::vector<std::string>{});
  TConGlobals g;
  TfrmTextBoxEdit boxes(g);
  boxes.show();
  EXPECT_EQ(LayoutFaults(&boxes), std::vector<std::string>{});
}
