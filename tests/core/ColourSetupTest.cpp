// The colour-scheme editor driven as the operator drives it: patches, bars
// and typed values, Apply, New, Delete and Cancel, with the schemes read back
// from the settings and the pictures that follow the colour set.

#include "core/widgets/ColourSetup.h"
#include "core/widgets/ColBar.h"

#include "TestSupport.h"
#include "WidgetTestUtil.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using platform::RegRoot;
using platform::RegValue;
using testing_support::MessageRecorder;
using widget_test::PixelAt;

namespace {

// The default sonar keys as stored; key 17 is the background (index 5),
// key 18 the ring (1), key 23 the detection colour (127).
std::string DefaultKeyBytes() {
  // Each key is appended as four bytes in the order index, red, green, blue. WithKey computes its
  // offsets from this layout, so the two must change together.
  std::string s;
  for (const TKeyColour &k : TSonCols::DefaultKeys())
    for (uint8_t b : {k.Index, k.Red, k.Green, k.Blue}) s.push_back(char(b));
  return s;
}

// Takes the bytes by value and returns the changed copy, so calls can be nested to alter several
// keys. For key 17 the record starts at 4 * 17 = 68: byte 68, the palette index, stays, and bytes
// 69 to 71 take the new colour. The key must exist in the string, because operator[] does not
// check the range.
std::string WithKey(std::string keys, int key, uint8_t r, uint8_t g, uint8_t b) {
  keys[size_t(4 * key + 1)] = char(r);
  keys[size_t(4 * key + 2)] = char(g);
  keys[size_t(4 * key + 3)] = char(b);
  return keys;
}

// Ties one temporary registry to a settings store, a colour set and a recorder that answers
// message boxes and name prompts. The editors live in the test bodies and point at cols, so they
// are destroyed before it.
class ColourEditor : public ::testing::Test, protected testing_support::TempRegistry {
protected:
  ColourEditor() : TempRegistry(false) {}
  void SetUp() override {
    store.SetRegistry(registry);
    // This path and sonarPath must name the same node: the colour set works through the store,
    // while Scheme and Stored go to the registry key directly. A change to one alone would make
    // the seeded schemes invisible to the editor.
    store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna\\Node1");
  }
  // Seeds a scheme behind the colour set's back, before Open. Open takes a position in the scheme
  // list, not a name: with Default, Dawn and Dusk stored, 2 opens Dusk.
  void Scheme(const std::string &name, const std::string &keys) { Raw(sonarPath, name, platform::regBinary, keys); }
  // The stored scheme's bytes; "missing" when there is none.
  std::string Stored(const std::string &name) {
    RegValue v;
    // Reads the registry itself and not the colour set, so a check sees what was really written.
    // "missing" has seven characters and so cannot equal a scheme made of four-byte records.
    if (!registry->GetValue(registry->OpenKey(RegRoot::CurrentUser, sonarPath), name, v)) return "missing";
    return v.data;
  }
  // The colour set on these settings, and the editor opened on a scheme.
  std::unique_ptr<TSonarColourSetupForm> Open(int scheme) {
    cols.AttachRegistry(&store, 0);
    auto editor = std::make_unique<TSonarColourSetupForm>(nullptr, scheme, &cols);
    // Shown without a modal loop, so the test keeps control and can click and type step by step.
    editor->show();
    return editor;
  }
  // Selecting the old text first makes the typed text replace it. The closing key hands the value
  // over: Return stays in the box, Tab leaves it.
  static void Type(QLineEdit *edit, const QString &text, Qt::Key key = Qt::Key_Return) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, key);
  }
  // The argument is a palette index, not a key number: key 17 is entry 5 and key 18 is entry 1.
  TPaletteEntry Entry(int i) const { return cols.PaletteEntries()[size_t(i)]; }
  // Samples the middle of the widget, because a selected patch has a black border that would hide
  // its colour at the edge.
  static QRgb Shown(QWidget *w) { return PixelAt(w, w->width() / 2, w->height() / 2); }

  const std::string sonarPath = "SOFTWARE\\Brekkanso\\Drosna\\Node1\\Colours\\Sonar";
  TRegistryCtrl store;
  TSonCols cols;
  MessageRecorder prompts;
};

TEST_F(ColourEditor, OpensOnTheGivenSchemeWithItsColours) {
  Scheme("Default", DefaultKeyBytes());
  // Night differs from Default in the background alone, so the background patch further down tells
  // which scheme was loaded.
  Scheme("Night", WithKey(DefaultKeyBytes(), 17, 10, 20, 30));
  auto ed = Open(1);
  EXPECT_EQ(ed->windowTitle(), "Sonar Colour Setup");
  ASSERT_EQ(ed->CurColour->count(), 2);
  EXPECT_EQ(ed->CurColour->currentText(), "Night");
  EXPECT_EQ(cols.CurrentScheme(), 1);
  EXPECT_TRUE(ed->btnDelete->isEnabled());
  EXPECT_TRUE(ed->btnNew->isEnabled());
  EXPECT_FALSE(ed->btnApply->isEnabled());
  EXPECT_FALSE(ed->btnOK->isEnabled());

  // 24 patches, each showing its palette entry; the first ramp patch is selected.
  EXPECT_EQ(ed->Patches().size(), 24);
  EXPECT_EQ(ed->SelectedPatch(), ed->SonarColour[0]);
  EXPECT_EQ(Shown(ed->SonarBackColour), qRgb(10, 20, 30));
  EXPECT_EQ(Shown(ed->SonarColour[15]), qRgb(255, 255, 255));
  // The grey ramp rises in steps of 255 / 15 = 17, so patch 1 shows 17 and patch 15 shows 255.
  EXPECT_EQ(Shown(ed->SonarColour[1]), qRgb(17, 17, 17));
  EXPECT_EQ(Shown(ed->SonarDetectColour), qRgb(255, 0, 255));

  // Selecting a patch sets the bars (top is full intensity) and the boxes.
  QTest::mouseClick(ed->SonarRingColour, Qt::LeftButton);
  EXPECT_EQ(ed->SelectedPatch(), ed->SonarRingColour);
  EXPECT_TRUE(ed->SonarRingColour->Border());
  EXPECT_FALSE(ed->SonarColour[0]->Border());
  // A bar holds 255 minus the intensity, while the box shows the intensity itself. The ring is (0,
  // 128, 128), so red stands at 255 and green at 255 - 128 = 127.
  EXPECT_EQ(ed->ScrollR->value(), 255);
  EXPECT_EQ(ed->ScrollG->value(), 127);
  EXPECT_EQ(ed->ScrollB->value(), 127);
  EXPECT_EQ(ed->ColR->text(), "0");
  EXPECT_EQ(ed->ColG->text(), "128");
  EXPECT_EQ(Entry(1), MakePaletteEntry(0, 128, 128));           // selecting writes nothing
  EXPECT_EQ(PixelAt(ed->SonarRingColour, 0, 0), qRgb(0, 0, 0)); // its border
}

TEST_F(ColourEditor, EditsStayInPlaceUntilApplySavesThem) {
  Scheme("Default", DefaultKeyBytes());
  Scheme("Night", DefaultKeyBytes());
  auto ed = Open(1);
  TColBar picture; // a picture following the colour set: its top row is the detection colour
  picture.SetColours(&cols);
  picture.resize(6, 60);
  picture.Loaded();
  ASSERT_EQ(PixelAt(&picture, 1, 0), qRgb(255, 0, 255));

  QTest::mouseClick(ed->SonarDetectColour, Qt::LeftButton);
  Type(ed->ColG, "128");
  EXPECT_TRUE(ed->isVisible()); // Enter sets the colour; it presses no button
  EXPECT_EQ(ed->ScrollG->value(), 127);
  // The edit goes straight into the shared palette, before Apply. Followers such as the picture
  // keep their old pixels until the change is announced.
  EXPECT_EQ(Entry(127), MakePaletteEntry(255, 128, 255));
  EXPECT_EQ(Shown(ed->SonarDetectColour), qRgb(255, 128, 255));
  EXPECT_EQ(PixelAt(&picture, 1, 0), qRgb(255, 0, 255)); // not yet
  EXPECT_TRUE(ed->btnApply->isEnabled());
  EXPECT_TRUE(ed->btnOK->isEnabled());

  // Out of range: ignored. Not a number: the conversion error.
  Type(ed->ColR, "300");
  Type(ed->ColR, "abc", Qt::Key_Tab);
  EXPECT_EQ(ed->ScrollR->value(), 0);
  // Two bad entries give one message: 300 was dropped silently, and abc was reported once although
  // Tab also moves the focus away. The count is asserted because the next lines index the list.
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "'abc' is not a valid integer value");
  EXPECT_EQ(prompts.messages[0].kind, platform::MsgKind::Error);
  Type(ed->ColR, "0"); // the red bar goes to its bottom
  EXPECT_EQ(ed->ScrollR->value(), 255);
  // Home takes the bar to its minimum of 0, which is intensity 255 - 0 = 255.
  QTest::keyClick(ed->ScrollR, Qt::Key_Home); // and back to the top with the keyboard
  EXPECT_EQ(ed->ColR->text(), "255");
  Type(ed->ColR, "7");

  // A second patch edited by its bar before Apply is saved too.
  QTest::mouseClick(ed->SonarBackColour, Qt::LeftButton);
  QTest::keyClick(ed->ScrollB, Qt::Key_Home);
  EXPECT_EQ(ed->ColB->text(), "255");
  EXPECT_EQ(Entry(5), MakePaletteEntry(0, 0, 255));

  int changes = 0;
  // Counting starts after the edits. Two changed patches saved by one Apply must give a single
  // notification.
  cols.OnChanged = [&](QObject *) { ++changes; };
  QTest::mouseClick(ed->btnApply, Qt::LeftButton);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(ed->btnApply->isEnabled());
  // Comparing the whole string also proves that no other key moved. Key 23 holds 7 as typed last,
  // 128 from the first edit and its original blue of 255.
  EXPECT_EQ(Stored("Night"), WithKey(WithKey(DefaultKeyBytes(), 23, 7, 128, 255), 17, 0, 0, 255));
  EXPECT_EQ(Stored("Default"), DefaultKeyBytes());
  EXPECT_EQ(PixelAt(&picture, 1, 0), qRgb(7, 128, 255));

  // A mouse click on a disabled button does nothing, so closing here also shows that OK stays
  // enabled after Apply.
  QTest::mouseClick(ed->btnOK, Qt::LeftButton);
  EXPECT_EQ(ed->result(), QDialog::Accepted);
  EXPECT_FALSE(ed->isVisible());

  // Another colour set on the same settings reads the scheme back.
  TSonCols other;
  other.AttachRegistry(&store, 1);
  other.SelectScheme(1);
  EXPECT_EQ(other.PaletteEntries(), cols.PaletteEntries());
}

TEST_F(ColourEditor, DefaultSchemeRefusesEditsAndOffersANewScheme) {
  auto ed = Open(0); // fresh settings: "Default" only
  ASSERT_EQ(ed->CurColour->currentText(), "Default");
  EXPECT_FALSE(ed->btnDelete->isEnabled());
  int changes = 0;
  cols.OnChanged = [&](QObject *) { ++changes; };

  QTest::mouseClick(ed->SonarRingColour, Qt::LeftButton);
  Type(ed->ColB, "0");
  ASSERT_EQ(Entry(1), MakePaletteEntry(0, 128, 0));
  // The answer must be queued before the click, because the message box is raised and answered
  // while the click is being handled.
  prompts.answers.push_back(platform::mbNo);
  QTest::mouseClick(ed->btnApply, Qt::LeftButton);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "Can't change a default scheme!\nCreate a new scheme?");
  EXPECT_EQ(prompts.messages[0].buttons, unsigned(platform::mbYes | platform::mbNo));
  // No: the default colours come back in the palette, the patch and the bars.
  EXPECT_EQ(Entry(1), MakePaletteEntry(0, 128, 128));
  EXPECT_EQ(Shown(ed->SonarRingColour), qRgb(0, 128, 128));
  EXPECT_EQ(ed->ScrollB->value(), 127);
  EXPECT_FALSE(ed->btnOK->isEnabled());
  // The edit itself notified nobody; putting the default colours back did so once.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Stored("Default"), DefaultKeyBytes());

  // Yes: saved as a new scheme under the name given.
  Type(ed->ColB, "0");
  prompts.answers.push_back(platform::mbYes);
  prompts.inputs.push_back("Mine");
  QTest::mouseClick(ed->btnApply, Qt::LeftButton);
  ASSERT_EQ(prompts.prompts.size(), 1u);
  EXPECT_EQ(prompts.prompts[0].caption, "Scheme Name");
  EXPECT_EQ(prompts.prompts[0].prompt, "Enter Scheme Name");
  // The proposal is the first free user name, and here only Default exists.
  EXPECT_EQ(prompts.prompts[0].value, "User1");
  EXPECT_EQ(Stored("Mine"), WithKey(DefaultKeyBytes(), 18, 0, 128, 0));
  EXPECT_EQ(Stored("Default"), DefaultKeyBytes());
  EXPECT_EQ(ed->CurColour->currentText(), "Mine");
  EXPECT_EQ(cols.SchemeNames()[size_t(cols.CurrentScheme())], "Mine");
  EXPECT_TRUE(ed->btnDelete->isEnabled());
  EXPECT_FALSE(ed->btnApply->isEnabled());
}

TEST(ColourEditorNames, DefaultSchemesAndProposedNames) {
  for (const char *name : {"Default", "Colour1", "Colour7"})
    EXPECT_TRUE(TBasicColourSetupForm::IsDefaultScheme(name)) << name;
  // These names sit just outside the accepted ones: a different case, and the numbers on either
  // side of 1 to 7.
  for (const char *name : {"default", "Colour8", "Colour0", "User1", ""})
    EXPECT_FALSE(TBasicColourSetupForm::IsDefaultScheme(name)) << name;

  const std::vector<std::string> all = {"User1", "User2", "User3", "User4", "User5",
                                        "User6", "User7", "User8", "User9", "User10"};
  // The lowest free number wins, so User1 and User3 give User2. With all ten taken the last name
  // is proposed although it exists, and New would then ask before overwriting it.
  const std::vector<std::pair<std::vector<std::string>, QString>> cases = {
      {{}, "User1"},        {{"Default", "User1", "User2"}, "User3"}, {{"User1", "User3"}, "User2"},
      {{"user1"}, "User1"}, // exact comparison
      {all, "User10"},
  };
  for (const auto &[names, proposal] : cases) EXPECT_EQ(TBasicColourSetupForm::ProposedSchemeName(names), proposal);
}

TEST_F(ColourEditor, NewOverwritesOnlyAfterConfirmationAndNeverADefault) {
  Scheme("Default", DefaultKeyBytes());
  Scheme("User1", DefaultKeyBytes());
  auto ed = Open(0);
  QTest::mouseClick(ed->SonarPeakColour, Qt::LeftButton);
  // This unsaved edit has to survive every refused attempt below, since the final overwrite is
  // expected to store it.
  Type(ed->ColR, "9");

  // The inputs are used up in order: the first click gets the empty name, the second gets user1,
  // and the third finds the queue empty, which counts as Cancel. Only the second raises a message.
  prompts.inputs = {"", "user1"}; // an empty name stops; then an existing one
  prompts.answers.push_back(platform::mbNo);
  QTest::mouseClick(ed->btnNew, Qt::LeftButton);
  QTest::mouseClick(ed->btnNew, Qt::LeftButton);
  QTest::mouseClick(ed->btnNew, Qt::LeftButton); // cancelled
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "Name exists! Overwrite?");
  EXPECT_EQ(Stored("User1"), DefaultKeyBytes());
  EXPECT_EQ(ed->CurColour->currentText(), "Default");

  // IsDefaultScheme compares exactly and rejects this spelling, yet New must still refuse it.
  // Likewise user1 above was taken for the existing User1.
  prompts.inputs = {"default"};
  QTest::mouseClick(ed->btnNew, Qt::LeftButton);
  EXPECT_EQ(prompts.messages.back().text, "Can't change a default scheme!");
  EXPECT_EQ(Stored("Default"), DefaultKeyBytes());

  prompts.inputs = {"User1"};
  prompts.answers.push_back(platform::mbYes);
  QTest::mouseClick(ed->btnNew, Qt::LeftButton);
  EXPECT_EQ(Stored("User1"), WithKey(DefaultKeyBytes(), 21, 9, 255, 0));
  // Still two schemes: the overwrite replaced User1 and added no second entry.
  EXPECT_EQ(cols.SchemeNames().size(), 2u);
  EXPECT_EQ(ed->CurColour->count(), 2);
  EXPECT_EQ(ed->CurColour->currentText(), "User1");
  EXPECT_EQ(cols.CurrentScheme(), 1);
  EXPECT_EQ(Entry(3), MakePaletteEntry(9, 255, 0));
  EXPECT_TRUE(ed->btnOK->isEnabled());
}

TEST_F(ColourEditor, DeleteRemovesUserSchemesOnly) {
  Scheme("Default", DefaultKeyBytes());
  // The backgrounds (1, 1, 1) and (2, 2, 2) let the patch show which scheme is current after a
  // deletion.
  Scheme("Dawn", WithKey(DefaultKeyBytes(), 17, 1, 1, 1));
  Scheme("Dusk", WithKey(DefaultKeyBytes(), 17, 2, 2, 2));
  auto ed = Open(2);
  ASSERT_EQ(ed->CurColour->currentText(), "Dusk");
  QTest::mouseClick(ed->btnDelete, Qt::LeftButton);
  EXPECT_EQ(Stored("Dusk"), "missing");
  EXPECT_EQ(ed->CurColour->count(), 2);
  EXPECT_EQ(ed->CurColour->currentText(), "Dawn"); // the previous entry
  EXPECT_EQ(cols.CurrentScheme(), 1);
  EXPECT_EQ(Shown(ed->SonarBackColour), qRgb(1, 1, 1));

  QTest::mouseClick(ed->btnDelete, Qt::LeftButton);
  EXPECT_EQ(ed->CurColour->currentText(), "Default");
  EXPECT_FALSE(ed->btnDelete->isEnabled());
  EXPECT_EQ(Shown(ed->SonarBackColour), qRgb(0, 0, 64));
  // Called directly because the disabled button would swallow a mouse click and leave the
  // handler's own check untested.
  ed->btnDeleteClick(); // refused for a default scheme even when asked directly
  EXPECT_EQ(Stored("Default"), DefaultKeyBytes());
  EXPECT_EQ(cols.SchemeNames(), (std::vector<std::string>{"Default"}));
}

TEST_F(ColourEditor, CancelReturnsToTheOpeningSchemeAndDropsEdits) {
  Scheme("Default", DefaultKeyBytes());
  Scheme("Night", WithKey(DefaultKeyBytes(), 17, 10, 20, 30));
  auto ed = Open(0);
  ed->CurColour->setFocus();
  // Down changes the closed combo box's selection at once, and the shared colour set follows
  // before anything is confirmed.
  QTest::keyClick(ed->CurColour, Qt::Key_Down); // the operator picks "Night"
  EXPECT_EQ(cols.CurrentScheme(), 1);
  EXPECT_EQ(Entry(5), MakePaletteEntry(10, 20, 30));
  EXPECT_TRUE(ed->btnOK->isEnabled());
  EXPECT_TRUE(ed->btnDelete->isEnabled());
  QTest::mouseClick(ed->btnCancel, Qt::LeftButton);
  EXPECT_EQ(ed->result(), QDialog::Rejected);
  EXPECT_EQ(cols.CurrentScheme(), 0);
  EXPECT_EQ(Entry(5), MakePaletteEntry(0, 0, 64));

  // Edits never applied leave nothing behind for a later save to take.
  const TLogPalette before = cols.PaletteEntries();
  auto again = std::make_unique<TSonarColourSetupForm>(nullptr, 0, &cols);
  again->show();
  QTest::mouseClick(again->SonarBackColour, Qt::LeftButton);
  Type(again->ColR, "200");
  // Asserted so that the later comparison means something: the edit did reach the shared palette,
  // and Escape had to take it out again.
  ASSERT_EQ(Entry(5).Red, 200);
  QTest::keyClick(again.get(), Qt::Key_Escape);
  EXPECT_FALSE(again->isVisible());
  EXPECT_EQ(cols.PaletteEntries(), before);
  // Saving writes the palette as it stands, so a leftover red of 200 would show up in the stored
  // Default.
  cols.SaveCurrentScheme();
  EXPECT_EQ(Stored("Default"), DefaultKeyBytes());
}

TEST_F(ColourEditor, ShowEditorRunsTheSonarEditorModally) {
  cols.AttachRegistry(&store, 0);
  bool seen = false;
  // ShowEditor blocks in its modal loop, so the checks are scheduled beforehand and run inside
  // that loop. They must end by closing the editor, or ShowEditor would not return.
  QTimer::singleShot(0, [&] {
    auto *ed = qobject_cast<TSonarColourSetupForm *>(QApplication::activeModalWidget());
    ASSERT_NE(ed, nullptr);
    // Set after the assertion, which leaves just this lambda when it fails. The check after
    // ShowEditor thus catches both a timer that never ran and a wrong dialog.
    seen = true;
    EXPECT_TRUE(cols.EditorOpen());
    EXPECT_EQ(ed->Colours(), &cols);
    EXPECT_EQ(cols.Listeners().Count(), 1);
    QTest::mouseClick(ed->btnCancel, Qt::LeftButton);
  });
  cols.ShowEditor();
  EXPECT_TRUE(seen);
  EXPECT_FALSE(cols.EditorOpen());
  EXPECT_EQ(cols.Listeners().Count(), 0); // the editor is gone
}

TEST(SchemeNameDialog, LayoutAnswersAndOnTopMainWindow) {
  QMainWindow main;
  main.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  main.show();
  auto answer = [&](bool ok) {
    // ok is captured by value because the timer fires after answer has returned. The window is
    // captured by reference and outlives both dialogs.
    QTimer::singleShot(0, [&, ok] {
      QWidget *dlg = QApplication::activeModalWidget();
      ASSERT_NE(dlg, nullptr);
      EXPECT_FALSE(main.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
      EXPECT_EQ(dlg->windowTitle(), "Scheme Name");
      auto *label = dlg->findChild<QLabel *>("Label");
      auto *edit = dlg->findChild<QLineEdit *>("Edit");
      auto *okButton = dlg->findChild<QPushButton *>("OkButton");
      auto *cancel = dlg->findChild<QPushButton *>("CancelButton");
      ASSERT_TRUE(label && edit && okButton && cancel);
      EXPECT_EQ(label->text(), "Enter Scheme Name");
      EXPECT_EQ(label->pos(), QPoint(8, 8));
      // right() is the last pixel inside the label, so adding 9 leaves a gap of 8. A label 100
      // wide at x = 8 ends at 107, and the edit starts at 116. bottom() below works the same way.
      EXPECT_EQ(edit->geometry().topLeft(), QPoint(label->geometry().right() + 9, 8));
      EXPECT_EQ(edit->width(), 150);
      EXPECT_EQ(edit->text(), "User2");
      EXPECT_EQ(okButton->pos(), QPoint(8, edit->geometry().bottom() + 9));
      EXPECT_EQ(cancel->x(), okButton->width() + 16);
      EXPECT_TRUE(okButton->isDefault());
      // The text is changed in both runs, so the cancelled one proves that the caller's name is
      // left alone.
      edit->setText("Deep");
      QTest::mouseClick(ok ? okButton : cancel, Qt::LeftButton);
    });
  };
  QString name = "User2";
  // Cancel has to come first: the dialog is expected to open with User2 each time, and an accepted
  // run would already have changed the name to Deep.
  answer(false);
  EXPECT_FALSE(InputSchemeName(nullptr, name));
  EXPECT_EQ(name, "User2");
  answer(true);
  EXPECT_TRUE(InputSchemeName(nullptr, name));
  EXPECT_EQ(name, "Deep");
  EXPECT_TRUE(main.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

} // namespace
