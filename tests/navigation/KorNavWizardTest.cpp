// The new-job wizard driven end to end into a temporary store and folder,
// its job.reg byte for byte, its name suggestion and page order, a folder
// that cannot be made, and the job files: job.reg found in any letter
// case, read back taking only the job's own values, and the recent list.
#include "navigation/jobs/KorNavJobFiles.h"
#include "navigation/jobs/KorNavSetupForm.h"
#include "navigation/jobs/KorNavWizardForm.h"

#include "DecimalBoxTyping.h"
#include "KorNavJobRig.h"
#include "LayoutCheck.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/Panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Common ground for the wizard tests: a temporary home folder, a settings store, recorded message
// boxes and an opened job dialog, mostly inherited from JobPopupRig. A test seeds the store with
// SetRecent, asks Wizard() for a form, then drives its widgets and page methods directly and reads
// back the store, the boxes or the form's Job(). OpenSetup runs in the constructor because
// Wizard() hands the setup form on.
struct WizardRig : kornav_test::JobPopupRig {
  WizardRig() { OpenSetup(); }
  // Ends in a slash: the tests put the job's name straight after it, and the wizard's folder box
  // and the stored paths are compared with this same string.
  std::string JobFolder() const { return home.path().toStdString() + "/NavJob/"; }

  // An empty folder stands for JobFolder(), so a test can ask for imperial units with {} as the
  // first argument. The caller owns the form; declared after the rig, it is destroyed before the
  // owner, setup form and store that the rig holds.
  std::unique_ptr<TKorNavWizardForm> Wizard(const std::string &folder = {}, bool imperial = false) {
    TKorNavWizardContext c;
    c.DefaultFolder = folder.empty() ? JobFolder() : folder;
    c.Imperial = imperial;
    auto w = std::make_unique<TKorNavWizardForm>(&owner, c);
    w->SetSetupForm(setup);
    // The unit box is later set by text, so a unit a test wants to pick has to be in this list. It
    // holds a plain number, two beacon-like slots past a byte and the INS.
    w->SetUnitIDList({"R0", "T3", "B302", "INS"});
    // Shown at once because Qt's isVisible() is false for a child of a hidden window, which would
    // make the page and button checks meaningless.
    w->show();
    return w;
  }

  // Seeds one entry of the recent list and makes it the latest. With index 3 it writes
  // MostRecentJob3, which the next finished job follows into slot 4; no path is written for the
  // entry.
  void SetRecent(int index, const std::string &name) {
    settings.reg.WriteInteger("NavV4", "MostRecentJobIndex", index);
    settings.reg.WriteString("NavV4", "MostRecentJob" + std::to_string(index), name);
  }

  // Writes through the table item without opening an editor, so the form learns of it from the
  // table's change signal. The item must exist already, since item() returns null for an empty
  // cell. Tests of real typing use OpenCellEditor instead.
  static void Cell(QTableWidget *grid, int row, int column, const char *text) {
    grid->item(row, column)->setText(QString::fromLatin1(text));
  }
};

// A file that cannot be opened reads as an empty string, the same as an empty file, so callers
// check for empty text first. Without the Text flag Qt leaves CR LF alone, which the byte
// comparison needs.
std::string ReadAll(const QString &file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

// The export of a fixed-platform job without GPS whose datum is 12° 30' S,
// 3° 15' W: every value the job records write, in the store's order.
// Lines end in CR LF; the numbers are little-endian doubles (DatumLat
// -12.5 = c0 29 00.., DatumLon -3.25 = c0 0a 00.., AcoUseVOS 1475).
const char *const kExpectedJobRegLines[] = {
    "Windows Registry Editor Version 5.00",
    "",
    "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\NavJob010]",
    "",
    "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\NavJob010\\GPS]",
    "\"LLtoEN\"=hex:00",
    "\"Ellipsoid\"=dword:00000009",
    "\"LatLonMsg\"=dword:00000000",
    "\"CogSogMsg\"=dword:00000000",
    "\"HeadingMsg\"=dword:00000000",
    "\"SetTimeMsg\"=dword:00000000",
    "\"IsUTM\"=hex:01",
    "\"ForceUTMZone\"=hex:00",
    "\"Forced_UTMZone\"=dword:00000000",
    "\"LatLonTMO\"=dword:000007d0",
    "\"COGTMO\"=dword:000007d0",
    "\"SOGTMO\"=dword:000007d0",
    "\"HeadingTMO\"=dword:000007d0",
    "",
    "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\NavJob010\\Kor Acoustic Nav]",
    "\"AcoType\"=dword:00000000",
    "\"HaveMobile\"=hex:00",
    "\"HaveXpdrNet\"=hex:00",
    "\"AcoAttSensor\"=dword:00000000",
    "\"AcoXdcrPosX\"=hex:00,00,00,00,00,00,00,00",
    "\"AcoXdcrPosY\"=hex:00,00,00,00,00,00,00,00",
    "\"AcoXdcrPosZ\"=hex:00,00,00,00,00,00,00,00",
    "\"AcoXdcrRoll\"=hex:00,00,00,00,00,00,00,00",
    "\"AcoXdcrPitch\"=hex:00,00,00,00,00,00,00,00",
    "\"AcoXdcrYaw\"=hex:00,00,00,00,00,00,00,00",
    "\"AttSensCorrRoll\"=hex:00,00,00,00,00,00,00,00",
    "\"AttSensCorrPitch\"=hex:00,00,00,00,00,00,00,00",
    "\"AttSensCorrYaw\"=hex:00,00,00,00,00,00,00,00",
    "\"Kor100FreqIdx\"=dword:00000000",
    "\"Kor100IDBits\"=dword:00000000",
    "\"AcoUseVOS\"=hex:00,00,00,00,00,0c,97,40",
    "\"AcoUseTAT\"=hex:00,00,00,00,00,00,00,00",
    "",
    "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\NavJob010\\NavConfig]",
    "\"ShipAco\"=dword:00000000",
    "\"ShipAcoMode\"=dword:00000000",
    "\"ShowSelected\"=hex:01",
    "",
    "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\NavJob010\\NavConfig\\AcoUnitInfo]",
    "\"SoftVer\"=dword:00000000",
    "\"MaxUnits\"=dword:00000000",
    "\"MasterUnit\"=dword:00000000",
    "\"ResponderUnit\"=dword:ffffffff",
    "\"ValidAllocations\"=hex:00,00",
    "",
    "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\NavJob010\\NavConfig\\ShipAtt]",
    "\"NavSrc\"=dword:00000000",
    "",
    "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\NavJob010\\NavConfig\\ShipPos]",
    "\"NavSrc\"=dword:00000000",
    "\"MarkOn\"=hex:01",
    "\"SnailOn\"=hex:01",
    "\"MarkSize\"=dword:00000005",
    "\"SnailLen\"=dword:000000c8",
    "",
    "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\NavJob010\\NavConfig\\SubAtt]",
    "\"NavSrc\"=dword:00000000",
    "",
    "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\NavJob010\\NavConfig\\SubPos]",
    "\"NavSrc\"=dword:00000000",
    "\"MarkOn\"=hex:01",
    "\"SnailOn\"=hex:01",
    "\"MarkSize\"=dword:00000005",
    "\"SnailLen\"=dword:000000c8",
    "",
    "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\NavJob010\\Platform]",
    "\"PlatformType\"=dword:00000000",
    "\"HaveGPS\"=hex:00",
    "\"Compass\"=dword:00000000",
    "\"AntX\"=hex:00,00,00,00,00,00,00,00",
    "\"AntY\"=hex:00,00,00,00,00,00,00,00",
    "\"AntZ\"=hex:00,00,00,00,00,00,00,00",
    "\"CompassX\"=hex:00,00,00,00,00,00,00,00",
    "\"CompassY\"=hex:00,00,00,00,00,00,00,00",
    "\"CompassZ\"=hex:00,00,00,00,00,00,00,00",
    "\"CompassRoll\"=hex:00,00,00,00,00,00,00,00",
    "\"CompassPitch\"=hex:00,00,00,00,00,00,00,00",
    "\"CompassYaw\"=hex:00,00,00,00,00,00,00,00",
    "\"DatumIdCode\"=dword:00000000",
    "\"DatumDescr\"=\"\"",
    "\"DatumLat\"=hex:00,00,00,00,00,00,29,c0",
    "\"DatumLon\"=hex:00,00,00,00,00,00,0a,c0",
    "\"DatumAlt\"=hex:00,00,00,00,00,00,00,00",
    "\"NorthSelect\"=dword:00000000",
    "\"MagneticVariation\"=hex:00,00,00,00,00,00,00,00",
    "\"TrueToGridAngle\"=hex:00,00,00,00,00,00,00,00",
    "",
    "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\NavJob010\\Vehicle]",
    "\"VehicleType\"=dword:00000000",
    "\"Compass\"=dword:00000000",
    "\"DepthGauge\"=dword:00000000",
    "\"Altimeter\"=dword:00000000",
    "\"VehicleUnitID\"=dword:00000000",
    "\"UseBeacon\"=hex:00",
    "\"CompassX\"=hex:00,00,00,00,00,00,00,00",
    "\"CompassY\"=hex:00,00,00,00,00,00,00,00",
    "\"CompassZ\"=hex:00,00,00,00,00,00,00,00",
    "\"CompassRoll\"=hex:00,00,00,00,00,00,00,00",
    "\"CompassPitch\"=hex:00,00,00,00,00,00,00,00",
    "\"CompassYaw\"=hex:00,00,00,00,00,00,00,00",
};

std::string ExpectedJobReg() {
  std::string text;
  // The last line gets its CR LF too, and the table has no blank entry at its end, so the expected
  // file stops right after one line end. Blank entries become a bare CR LF between keys.
  for (const char *line : kExpectedJobRegLines) text += std::string(line) + "\r\n";
  return text;
}

} // namespace

// The rows show three cases. The prefix with a number counts on from that number, keeping three
// digits: 009 gives 010, 099 gives 100. The prefix in any case without a number takes the recent
// index plus one, so "navjob" at index 5 gives 006. Another name, or no recent job, starts at 001.
TEST(KorNavWizard, SuggestedNames) {
  struct Row {
    int index;
    const char *last, *suggestion;
  };
  const Row rows[] = {{3, "NavJob009", "NavJob010"}, {1, "NavJob099", "NavJob100"}, {2, "Harbour", "NavJob001"},
                      {5, "navjob", "NavJob006"},    {4, "NAVJOBxyz", "NavJob005"}, {7, "NavJob123", "NavJob124"}};
  for (const Row &r : rows) {
    // A fresh rig for each row keeps one row's recent entry out of the next row's store.
    WizardRig rig;
    rig.SetRecent(r.index, r.last);
    auto w = rig.Wizard();
    EXPECT_EQ(w->SuggestJobName(), r.suggestion) << r.last;
  }
  WizardRig empty;
  EXPECT_EQ(empty.Wizard()->SuggestJobName(), "NavJob001");
}

// The slot is the number after the letter for R, T and B, while INS has the fixed slot 304. An
// unknown letter, an empty text and a letter without digits all give -1, so a caller must test for
// -1 before using the result as a slot.
TEST(KorNavWizard, UnitSlots) {
  struct Row {
    const char *text;
    int slot;
  };
  const Row rows[] = {{"R0", 0}, {"T3", 3}, {"B302", 302}, {"INS", 304}, {"X1", -1}, {"", -1}, {"T", -1}};
  for (const Row &r : rows) EXPECT_EQ(TKorNavWizardForm::UnitSlotOf(r.text), r.slot) << r.text;
}

// One job carried through all its steps in page order 0, 1, 2, 3, 4, 6. NextClick returns whether
// the page could be left, so ASSERT_TRUE stops the test at the first page that refuses, before
// later lines act on the wrong page.
TEST(KorNavWizard, EndToEndIntoStoreAndFolder) {
  WizardRig rig;
  rig.SetRecent(3, "NavJob009");
  auto w = rig.Wizard();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Job Setup"));
  EXPECT_FALSE(w->btPrevious->isEnabled());
  ASSERT_TRUE(w->NextClick());
  EXPECT_EQ(w->Page(), 1);
  EXPECT_EQ(w->edName->text(), QStringLiteral("NavJob010"));
  EXPECT_EQ(w->edFolder->text().toStdString(), rig.JobFolder());
  // Both fields are needed; a name that is no folder name is refused.
  w->edName->clear();
  w->edFolder->clear();
  EXPECT_FALSE(w->NextClick());
  // Two messages from one click: an empty name does not stop the folder from being checked as
  // well, and the name's message comes first.
  ASSERT_EQ(rig.boxes.messages.size(), 2u);
  EXPECT_EQ(rig.boxes.messages[0].text, QStringLiteral("You must enter a job name"));
  EXPECT_EQ(rig.boxes.messages[1].text, QStringLiteral("You must enter a valid path"));
  // The folder is made good again first, so that each bad name below accounts for exactly one
  // message.
  w->edFolder->setText(QString::fromStdString(rig.JobFolder()));
  // "." is the folder itself; a name over the file system's 255 bytes
  // cannot be made a folder.
  for (const std::string &bad :
       {std::string("../up"), std::string("a/b"), std::string("a\\b"), std::string("."), std::string(300, 'n')}) {
    // The recorded messages pile up across clicks, so they are emptied before each name to let the
    // count of one belong to that name.
    rig.boxes.messages.clear();
    w->edName->setText(QString::fromStdString(bad));
    EXPECT_FALSE(w->NextClick()) << bad;
    EXPECT_EQ(rig.boxes.messages.size(), 1u) << bad;
  }
  w->edName->setText(QStringLiteral("NavJob010"));
  ASSERT_TRUE(w->NextClick());
  EXPECT_EQ(w->Page(), 2);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Positioning Setup"));
  w->rbFixed->click();
  // No GPS decides the route later on: page 4 then leads straight to page 6. It also gives the
  // HaveGPS byte 00 in the expected file.
  w->ckGPS->setChecked(false);
  w->cbDatumType->setCurrentIndex(0);
  // Row 0 is the latitude and row 1 the longitude; the columns are degrees, minutes and
  // hemisphere. The sign comes from the letter, so the numbers are typed positive.
  WizardRig::Cell(w->grDatumLL, 0, 0, "12");
  WizardRig::Cell(w->grDatumLL, 0, 1, "30");
  WizardRig::Cell(w->grDatumLL, 0, 2, "S");
  WizardRig::Cell(w->grDatumLL, 1, 0, "3");
  WizardRig::Cell(w->grDatumLL, 1, 1, "15");
  WizardRig::Cell(w->grDatumLL, 1, 2, "W");
  ASSERT_TRUE(w->NextClick());
  // 12 + 30/60 = 12.5, negative for S; 3 + 15/60 = 3.25, negative for W. Leaving the page is what
  // has to bring the cells into the job, so the values are checked after NextClick.
  EXPECT_DOUBLE_EQ(w->Job().Platform.Datum.Geo.Lat, -12.5);
  EXPECT_DOUBLE_EQ(w->Job().Platform.Datum.Geo.Lon, -3.25);
  EXPECT_EQ(w->Page(), 3);
  ASSERT_TRUE(w->NextClick());
  EXPECT_EQ(w->Page(), 4);
  // Without GPS the platform page is skipped both ways.
  ASSERT_TRUE(w->NextClick());
  EXPECT_EQ(w->Page(), 6);
  // On the last page "Finish" replaces "Next", so a test loop that clicks "Next" has to stop
  // before page 6.
  EXPECT_TRUE(w->btFinish->isVisible());
  EXPECT_FALSE(w->btNext->isVisible());
  w->PreviousClick();
  EXPECT_EQ(w->Page(), 4);
  // Back to the last page, since the step back above left the wizard on page 4.
  ASSERT_TRUE(w->NextClick());
  ASSERT_TRUE(w->FinishClick());
  EXPECT_EQ(w->result(), QDialog::Accepted);

  TRegistryCtrl &r = rig.settings.reg;
  EXPECT_EQ(r.ReadString("NavV4", "CurrentJob", ""), "NavJob010");
  EXPECT_EQ(r.ReadString("NavV4", "CurrentPath", ""), rig.JobFolder());
  // The seeded index was 3, so the finished job goes into slot 4 and the index moves with it. The
  // path is stored beside the name under the same number.
  EXPECT_EQ(r.ReadString("NavV4", "MostRecentJob4", ""), "NavJob010");
  EXPECT_EQ(r.ReadString("NavV4", "MostRecentPath4", ""), rig.JobFolder());
  EXPECT_EQ(r.ReadInteger("NavV4", "MostRecentJobIndex", 0), 4);
  TNavJobRec stored;
  // Read back through the same record reader the program uses, which shows that the stored keys
  // and types are ones it accepts, not just that something was written.
  ASSERT_TRUE(ReadNavJob(stored, &r, NavJobKey("NavJob010")));
  EXPECT_DOUBLE_EQ(stored.Platform.Datum.Geo.Lat, -12.5);
  EXPECT_DOUBLE_EQ(stored.Platform.Datum.Geo.Lon, -3.25);
  EXPECT_FALSE(stored.Platform.HaveGPS);
  const QString jobReg = QString::fromStdString(rig.JobFolder()) + "NavJob010/job.reg";
  const std::string text = ReadAll(jobReg);
  // Stops here if the file is missing or empty, which ReadAll cannot tell apart, rather than
  // printing the whole expected text as a difference.
  ASSERT_FALSE(text.empty());
  // Equality of the whole text also pins the order of keys and values, the blank lines and the
  // line ends, so a value added to the job records has to be added to the expected table at its
  // place.
  EXPECT_EQ(text, ExpectedJobReg());

  // Shown again from the last job's settings: the datum rows as entered.
  auto again = rig.Wizard();
  // Loads the job just stored. The datum has to be split back into its cells: -12.5 becomes 12,
  // 30.000 and S, and -3.25 becomes 3, 15.000 and W. Minutes come back with three decimals even
  // though "30" was typed.
  again->rbLast->click();
  EXPECT_EQ(again->grDatumLL->item(0, 0)->text(), QStringLiteral("12"));
  EXPECT_EQ(again->grDatumLL->item(0, 1)->text(), QStringLiteral("30.000"));
  EXPECT_EQ(again->grDatumLL->item(0, 2)->text(), QStringLiteral("S"));
  EXPECT_EQ(again->grDatumLL->item(1, 0)->text(), QStringLiteral("3"));
  EXPECT_EQ(again->grDatumLL->item(1, 1)->text(), QStringLiteral("15.000"));
  EXPECT_EQ(again->grDatumLL->item(1, 2)->text(), QStringLiteral("W"));
  ASSERT_TRUE(again->NextClick());
  // The finished job is now the latest recent one, so the suggestion counts on from NavJob010.
  EXPECT_EQ(again->edName->text(), QStringLiteral("NavJob011"));
}

// The wizard's decimal boxes typed into key by key and finished with Enter,
// Tab or a click on "Next": a correction is taken as typed, negative too,
// and refused whole beyond -50..50; the datum's degrees and minutes are
// unsigned (the hemisphere gives the sign), so a minus there is refused
// whole rather than turning south into north; a vessel entry with a minus
// is refused, never taken as the least the scroll bar holds; an offset cell
// takes a negative number as typed.
TEST(KorNavWizard, TypedNumbersAreTakenAsTypedOrRefusedWhole) {
  using testing_support::TFinish;
  WizardRig rig;
  auto w = rig.Wizard();
  ASSERT_TRUE(w->NextClick());
  ASSERT_TRUE(w->NextClick());
  ASSERT_EQ(w->Page(), 2);
  w->rbFixed->click();
  w->cbDatumType->setCurrentIndex(0);
  // The known latitude that each typed edit starts from, 53° 0' N. Its degrees and minutes are the
  // held values 53 and 0 passed to datumCell below, so the two must change together.
  const auto datum = [&] {
    WizardRig::Cell(w->grDatumLL, 0, 0, "53");
    WizardRig::Cell(w->grDatumLL, 0, 1, "0");
    WizardRig::Cell(w->grDatumLL, 0, 2, "N");
  };
  datum();
  // Each edit is read as the page is left ("Next"), then the page comes
  // back as it was.
  const auto datumCell = [&](const char *name, int column, double good, double held) {
    // Builds one row for CheckDecimalBox: the allowed range, a good entry, the value held when an
    // entry is refused, the ways to end the edit, and a callback. The callback types into the box,
    // lets the form take the value and returns what the job then holds.
    return testing_support::TDecimalBoxRow{name,
                                           0,
                                           TFloatEdit::kNoLimit,
                                           good,
                                           held,
                                           {TFinish::Enter, TFinish::Tab, TFinish::Ok},
                                           [&, column](const auto &type, TFinish) {
                                             type(testing_support::OpenCellEditor(w->grDatumLL, 0, column));
                                             // A mouse event instead of a NextClick() call,
                                             // because one of the endings is the click itself: the
                                             // edit may still be open when the button is pressed.
                                             QTest::mouseClick(w->btNext, Qt::LeftButton);
                                             EXPECT_EQ(w->Page(), 3);
                                             // Taken before going back, because datum() then
                                             // rewrites the cells for the next entry.
                                             const double lat = w->Job().Platform.Datum.Geo.Lat;
                                             w->PreviousClick();
                                             datum();
                                             // With 0 minutes the latitude is the degrees as
                                             // typed. For the minutes the fixed 53 degrees are
                                             // taken off: 30.25 typed gives about 53.504167, and
                                             // (53.504167 - 53) * 60 is 30.25 again; a refused
                                             // entry gives 0.
                                             return column == 0 ? lat : (lat - 53) * 60;
                                           }};
  };
  testing_support::CheckDecimalBox(datumCell("Degs", 0, 12.5, 53));
  testing_support::CheckDecimalBox(datumCell("Minutes", 1, 30.25, 0));

  ASSERT_TRUE(w->NextClick());
  ASSERT_EQ(w->Page(), 3);
  w->cbNorth->setCurrentIndex(4);
  // setCurrentIndex alone does not emit activated, which Qt keeps for a choice made by the user.
  // It is emitted by hand so that the form reacts as to a real choice and enables both boxes.
  emit w->cbNorth->activated(4); // both corrections in use
  // The member pointer lets one builder serve both corrections: the box says where to type, the
  // field says where in the platform record the result must appear.
  const auto correction = [&](const char *name, QDoubleSpinBox *box, double TNavPlatformRec::*field) {
    return testing_support::TDecimalBoxRow{name,
                                           -50,
                                           50,
                                           12.25,
                                           0,
                                           {TFinish::Enter, TFinish::Tab, TFinish::Ok},
                                           [&, box, field](const auto &type, TFinish) {
                                             type(box);
                                             QTest::mouseClick(w->btNext, Qt::LeftButton);
                                             const double applied = w->Job().Platform.*field;
                                             w->PreviousClick();
                                             EXPECT_EQ(w->Page(), 3);
                                             // Back to 0, the value given above as held, so a
                                             // refused entry that follows can be told from the
                                             // last accepted one.
                                             box->setValue(0);
                                             return applied;
                                           }};
  };
  testing_support::CheckDecimalBox(correction("Variation", w->seVariation, &TNavPlatformRec::MagneticVariation));
  testing_support::CheckDecimalBox(correction("Grid angle", w->seGridAngle, &TNavPlatformRec::TrueToGridAngle));

  // A vessel with GPS: its draught typed with a minus is refused, the cell
  // shows the draught kept.
  w->PreviousClick();
  ASSERT_EQ(w->Page(), 2);
  w->rbMobile->click();
  // GPS brings page 5 into the route; without it the loop below would pass from page 4 to page 6
  // and the check for page 5 would fail.
  w->ckGPS->setChecked(true);
  while (w->Page() < 5) ASSERT_TRUE(w->NextClick());
  ASSERT_EQ(w->Page(), 5);
  // Both the text shown and the number kept are noted before typing, because a refusal has to
  // leave the two unchanged and in step.
  const QString draught = w->grVessel->item(2, 1)->text();
  const double kept = w->Job().Platform.Vessel.Draught;
  QWidget *cell = testing_support::OpenCellEditor(w->grVessel, 2, 1);
  ASSERT_NE(cell, nullptr);
  testing_support::TypeOver(cell, QStringLiteral("-3"));
  QTest::keyClick(cell, Qt::Key_Return);
  // Qt's stock item delegate ends an edit on Return through queued calls, so the cell and the job
  // are looked at after the pending events have run.
  QCoreApplication::processEvents();
  EXPECT_EQ(w->grVessel->item(2, 1)->text(), draught);
  EXPECT_DOUBLE_EQ(w->Job().Platform.Vessel.Draught, kept);

  // The antenna offset takes a signed number: negative as typed, a sign or
  // a point alone refused (the offset is kept, never made 0).
  WizardRig::Cell(w->grAntenna, 0, 1, "1");
  // Shows that this table reaches the job as soon as a cell changes, without leaving the page.
  // That is why the callback below reads the job directly and has no "Next" ending. The 1 is the
  // held value for refused entries.
  ASSERT_DOUBLE_EQ(w->Job().Platform.AntennaOffset.X, 1);
  testing_support::CheckDecimalBox({"GPS antenna X",
                                    -TFloatEdit::kNoLimit,
                                    TFloatEdit::kNoLimit,
                                    12.25,
                                    1,
                                    {TFinish::Enter, TFinish::Tab},
                                    [&](const auto &type, TFinish) {
                                      type(testing_support::OpenCellEditor(w->grAntenna, 0, 1));
                                      const double applied = w->Job().Platform.AntennaOffset.X;
                                      // Restores the offset of 1 after the result is taken, so
                                      // each entry starts from the same held value.
                                      WizardRig::Cell(w->grAntenna, 0, 1, "1");
                                      return applied;
                                    }});
}

// The job dialog shows and saves the GPS choices in force: a job finished
// with a grid conversion the system did not have must put it in force, or
// "Edit Job" would show it off and save it off.
TEST(KorNavWizard, FinishPutsTheJobsGPSChoicesInForce) {
  WizardRig rig;
  // The conversion must be off at the start, or finding it on after "Finish" would prove nothing.
  ASSERT_FALSE(rig.globals.LLtoEN());
  auto w = rig.Wizard();
  ASSERT_TRUE(w->NextClick());
  w->edName->setText(QStringLiteral("Harbour"));
  ASSERT_TRUE(w->NextClick());
  w->rbFixed->click();
  // click() toggles and emits clicked as a user's press does, so these two boxes must start
  // unchecked for the choices to end up on.
  w->ckGPS->click();
  w->ckLLtoEN->click();
  w->radUTM->click();
  while (w->Page() < TKorNavWizardForm::kPages - 1) ASSERT_TRUE(w->NextClick());
  ASSERT_TRUE(w->FinishClick());
  EXPECT_TRUE(rig.globals.LLtoEN());
  EXPECT_TRUE(rig.globals.IsUTM());
  // Compared with the wizard's own job and not with a fixed number, so the check holds whichever
  // ellipsoid the wizard offers by default.
  EXPECT_EQ(rig.globals.Ellipsoid(), w->Job().GPS.Ellipsoid);
  // Has the job dialog load its boxes again from the settings in force; the box checked next
  // therefore depends on what "Finish" put there.
  rig.setup->ShowJob();
  EXPECT_TRUE(rig.setup->ck_LLtoEN->isChecked());
  TNavJobRec stored;
  ASSERT_TRUE(ReadNavJob(stored, &rig.settings.reg, NavJobKey("Harbour")));
  EXPECT_TRUE(stored.GPS.LLtoEN);
}

// The recent list has ten slots, so a job finished after index 10 goes into slot 1. The same run
// shows that choosing "recent" without picking a job holds the wizard on its first page.
TEST(KorNavWizard, RecentIndexWrapsAndRecentChoiceIsNeeded) {
  WizardRig rig;
  rig.SetRecent(10, "Harbour");
  auto w = rig.Wizard();
  w->rbRecent->click();
  EXPECT_TRUE(w->lbRecent->isEnabled());
  // A single entry although the index is 10: the slots without a name are not listed. Nothing is
  // selected in it, which is what the refusal below relies on.
  ASSERT_EQ(w->lbRecent->count(), 1);
  EXPECT_FALSE(w->NextClick());
  ASSERT_EQ(rig.boxes.messages.size(), 1u);
  EXPECT_EQ(rig.boxes.messages[0].text, QStringLiteral("You must choose a job!"));
  w->rbBlank->click();
  // Five steps reach the last page, 0 to 1, 2, 3, 4 and 6, because a blank job starts without GPS
  // and page 5 is left out.
  ASSERT_TRUE(w->NextClick());
  ASSERT_TRUE(w->NextClick());
  ASSERT_TRUE(w->NextClick());
  ASSERT_TRUE(w->NextClick());
  ASSERT_TRUE(w->NextClick());
  ASSERT_TRUE(w->FinishClick());
  EXPECT_EQ(rig.settings.reg.ReadInteger("NavV4", "MostRecentJobIndex", 0), 1);
  // "Harbour" does not have the NavJob prefix, so the suggested name, accepted unchanged here,
  // starts at 001. Slot 1 was free; a taken slot would have left the list as it was.
  EXPECT_EQ(rig.settings.reg.ReadString("NavV4", "MostRecentJob1", ""), "NavJob001");
}

TEST(KorNavWizard, FolderThatCannotBeMadeKeepsTheWizardOpen) {
  WizardRig rig;
  // A plain file stands where the job folder's parent should be.
  const QString blocker = rig.home.filePath("blocker");
  QFile f(blocker);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // A plain file in the middle of the path makes creating the folder fail whatever rights the user
  // running the tests has, which a write-protected folder would not.
  auto w = rig.Wizard(blocker.toStdString() + "/jobs/");
  // The folder is accepted on page 1 and on the way to the last page; whether it can be made comes
  // out at "Finish".
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(w->NextClick());
  ASSERT_EQ(w->Page(), 6);
  // Drops anything shown on the way, so the single message counted below is the one from "Finish".
  rig.boxes.messages.clear();
  EXPECT_FALSE(w->FinishClick());
  EXPECT_NE(w->result(), QDialog::Accepted);
  EXPECT_TRUE(w->isVisible());
  ASSERT_EQ(rig.boxes.messages.size(), 1u);
  EXPECT_TRUE(rig.boxes.messages[0].text.contains(QStringLiteral("cannot be made")));
  std::vector<std::string> jobs;
  rig.settings.reg.GetKeyNames("NavV4\\NavJobs", jobs);
  // A refused "Finish" leaves no trace: neither a job key nor a current job is in the store, so
  // the program cannot later open a job that has no folder.
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(rig.settings.reg.ReadString("NavV4", "CurrentJob", ""), "");
}

// Walks the pages once with GPS and a vehicle, checking which groups and boxes each choice shows
// or enables. A combo box set from code is followed by a hand-made activated signal, because
// setCurrentIndex does not send it.
TEST(KorNavWizard, PagesVisibilityRules) {
  WizardRig rig;
  auto w = rig.Wizard();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(w->NextClick());
  w->ckGPS->click();
  w->ckLLtoEN->click();
  EXPECT_TRUE(w->gbGPS->isVisible());
  EXPECT_TRUE(w->radUTM->isEnabled());
  // The two grid systems share the space: choosing one hides the other's group.
  w->radOSGB->click();
  EXPECT_FALSE(w->gbUTM->isVisible());
  EXPECT_TRUE(w->gbOSGB->isVisible());
  ASSERT_TRUE(w->NextClick());
  struct Row {
    int north;
    bool variation, grid;
  };
  // Choice 1 opens the grid angle alone, 2 and 3 the variation alone, 4 both, 0 and 5 neither. The
  // third box stays disabled in all six.
  for (const Row &r : {Row{0, false, false}, Row{1, false, true}, Row{2, true, false}, Row{3, true, false},
                       Row{4, true, true}, Row{5, false, false}}) {
    w->cbNorth->setCurrentIndex(r.north);
    emit w->cbNorth->activated(r.north);
    EXPECT_EQ(w->seVariation->isEnabled(), r.variation) << r.north;
    EXPECT_EQ(w->seGridAngle->isEnabled(), r.grid) << r.north;
    EXPECT_FALSE(w->seMagToGrid->isEnabled());
  }
  ASSERT_TRUE(w->NextClick());
  w->cbVehicle->setCurrentIndex(1);
  emit w->cbVehicle->activated(1);
  w->cbVehCompass->setCurrentIndex(5);
  emit w->cbVehCompass->activated(5);
  EXPECT_TRUE(w->grVehAngles->isVisible());
  EXPECT_TRUE(w->cbUnitID->isVisible());
  // Units as slots: a transponder by its number; the beacons and the INS
  // (slot 304), beyond a byte, as the beacon choice.
  struct Unit {
    const char *text;
    bool beacon;
    int index, id;
  };
  // The order of the units matters. Beacons are stored by index, here the slot less 301: INS 304
  // gives 3 and B302 gives 1, with unit id 0. T3 stores its number as the id, and its expected
  // index 1 is the same as the one B302 gave just before it.
  for (const Unit &u : {Unit{"INS", true, 3, 0}, Unit{"B302", true, 1, 0}, Unit{"T3", false, 1, 3}}) {
    w->cbUnitID->setCurrentText(QString::fromLatin1(u.text));
    emit w->cbUnitID->activated(w->cbUnitID->currentIndex());
    ASSERT_TRUE(w->NextClick());
    EXPECT_EQ(w->Job().Vehicle.UseBeacon, u.beacon) << u.text;
    EXPECT_EQ(w->Job().Vehicle.BeaconIndex, u.index) << u.text;
    EXPECT_EQ(w->Job().Vehicle.VehicleUnitId, u.id) << u.text;
    // Goes back to the vehicle page for another unit. T3, the last, has a nonzero id and so leaves
    // the wizard on page 5, where the vessel checks below take place.
    if (u.id == 0) w->PreviousClick();
  }
  EXPECT_EQ(w->Page(), 5);
  EXPECT_EQ(w->Job().Vehicle.VehicleUnitId, 3);
  // The scroll bar counts tenths of a metre: 250 is 25.0 m, shown in the cell with two decimals
  // and put into the job at once.
  w->sbVessel[0]->setValue(250);
  EXPECT_EQ(w->grVessel->item(0, 1)->text(), QStringLiteral("25.00"));
  EXPECT_DOUBLE_EQ(w->Job().Platform.Vessel.Length, 25.0);
}

// Entries are converted by 0.3048 as they are taken, so the job and the store hold metres whatever
// the display shows.
TEST(KorNavWizard, ImperialLengthsAreFeetShownAndMetresStored) {
  WizardRig rig;
  auto w = rig.Wizard({}, true);
  EXPECT_EQ(w->lblUnits->text(), QStringLiteral("Note: Units are in feet"));
  EXPECT_EQ(w->grXpdr->item(0, 0)->text(), QStringLiteral("Offsets (ft)"));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(w->NextClick());
  w->ckGPS->setChecked(true);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(w->NextClick());
  ASSERT_EQ(w->Page(), 5);
  WizardRig::Cell(w->grAntenna, 0, 1, "3.28");
  // 3.28 ft * 0.3048 is 0.999744 m. The expected figure is rounded to five places, 0.000004 away,
  // which the tolerance of 0.000005 just covers.
  EXPECT_NEAR(w->Job().Platform.AntennaOffset.X, 0.99974, 5e-6);
  // A scroll position is tenths of a foot.
  w->sbVessel[0]->setValue(328);
  // 328 tenths are 32.8 ft, and 32.8 * 0.3048 is 9.99744 m, while the cell goes on showing feet.
  EXPECT_NEAR(w->Job().Platform.Vessel.Length, 9.99744, 5e-6);
  EXPECT_EQ(w->grVessel->item(0, 1)->text(), QStringLiteral("32.80"));
  ASSERT_TRUE(w->NextClick());
  ASSERT_TRUE(w->FinishClick());
  TNavJobRec stored;
  ASSERT_TRUE(ReadNavJob(stored, &rig.settings.reg, NavJobKey("NavJob001")));
  EXPECT_NEAR(stored.Platform.AntennaOffset.X, 0.99974, 5e-6);
}

TEST(KorNavWizard, EveryPageLaidOutWhole) {
  WizardRig rig;
  auto w = rig.Wizard();
  // Setting NAV_GRAB to a folder keeps a picture of each page for looking at; otherwise they go
  // into the rig's temporary folder and vanish with it.
  const QString dir = qEnvironmentVariable("NAV_GRAB", rig.home.path());
  // Set before the walk begins so that page 5 is part of it; the loop expects the page number to
  // rise by one each time and would stop at 5 without GPS.
  w->ckGPS->setChecked(true);
  w->cbVehicle->setCurrentIndex(1);
  for (int page = 0; page < TKorNavWizardForm::kPages; ++page) {
    ASSERT_EQ(w->Page(), page);
    if (page == 2) {
      w->ckGPS->setChecked(true);
      w->ckLLtoEN->click();
    }
    const auto faults = testing_support::LayoutFaults(w.get());
    // The first fault is named only when the check fails, since gtest evaluates the streamed text
    // just then; front() is thus not called on an empty list.
    EXPECT_TRUE(faults.empty()) << page << ": " << faults.front();
    w->grab().save(dir + QStringLiteral("/wizard_page%1.png").arg(page));
    if (page == 5) {
      // The default vessel (10 m by 1 m, bow 30°) drawn through the job
      // popup: the bow's tip and the datum ring red.
      const QImage &c = w->pbVessel->Canvas();
      // Recomputes the outline from the canvas's real size, so the pixels to look at follow the
      // layout instead of being fixed numbers. The sizes repeat the wizard's default vessel and
      // must change with it.
      const TVesselOutline o = VesselOutlineOf(c.width(), c.height(), TShipParamRec{"", 10, 1, 0.1, 30});
      ASSERT_TRUE(o.Drawn);
      EXPECT_EQ(c.pixel(o.Cx, o.Top), qRgb(255, 0, 0));
      // Ten pixels to the right of the centre lies on the datum ring; the corner pixel checked
      // next must still have the plain panel colour.
      EXPECT_EQ(c.pixel(o.Cx + 10, o.Cy), qRgb(255, 0, 0));
      EXPECT_EQ(c.pixel(2, 2), TPanel::BtnFace().rgb());
    }
    if (page < TKorNavWizardForm::kPages - 1) {
      ASSERT_TRUE(w->NextClick());
    }
  }
}

// The buttons stay where the operator clicked them, whatever the page and
// the choices on it: a page that shrank the dialog moved "Cancel" under the
// pointer, and the next click on "Next" threw the job away.
TEST(KorNavWizard, TheButtonsKeepTheirPlaceAndCancelAsksOnceFilledIn) {
  WizardRig rig;
  auto w = rig.Wizard();
  // Positions are taken relative to the wizard, so moving the window on the screen does not count;
  // a change of size does.
  const auto place = [&w](QWidget *b) { return QRect(b->mapTo(w.get(), QPoint(0, 0)), b->size()); };
  // Lets the first layout finish; places noted before that would differ from later ones for no
  // real reason.
  QCoreApplication::processEvents();
  const QRect next = place(w->btNext), cancel = place(w->btCancel), previous = place(w->btPrevious);
  const auto unmoved = [&](const char *when) {
    QCoreApplication::processEvents();
    // "Finish" has to stand exactly where "Next" stood, so the reference rectangle of "Next"
    // serves for both.
    EXPECT_EQ(place(w->Page() < 6 ? w->btNext : w->btFinish), next) << when;
    EXPECT_EQ(place(w->btCancel), cancel) << when;
    EXPECT_EQ(place(w->btPrevious), previous) << when;
  };
  // Clicks six pixels in from the left edge. A check box or radio button answers on its mark and
  // label, and in a wide one the middle may lie outside both.
  const auto click = [](QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); };
  // Cancel on the first page closes at once.
  {
    // A second wizard on the same rig, so that w stays open for the rest; it is destroyed at the
    // end of this block.
    auto fresh = rig.Wizard();
    click(fresh->btCancel);
    EXPECT_FALSE(fresh->isVisible());
    EXPECT_TRUE(rig.boxes.messages.empty());
  }
  click(w->btNext);
  ASSERT_EQ(w->Page(), 1);
  unmoved("page 1");
  click(w->btNext);
  ASSERT_EQ(w->Page(), 2);
  unmoved("page 2");
  // Switches the platform kind and the GPS box in turn, so that groups appear and vanish under
  // both kinds. It ends on the mobile platform, which the check after "No" expects to find still
  // chosen.
  for (QAbstractButton *choice :
       std::initializer_list<QAbstractButton *>{w->rbMobile, w->ckGPS, w->rbFixed, w->ckGPS, w->rbMobile}) {
    click(choice);
    unmoved(choice->objectName().toLatin1().constData());
  }
  for (int page = 3; page < TKorNavWizardForm::kPages; ++page) {
    click(w->btNext);
    unmoved(QByteArray::number(page).constData());
  }
  ASSERT_EQ(w->Page(), 6);
  click(w->btPrevious);
  unmoved("back");

  // Filled in, Cancel asks first; "No" keeps every choice.
  rig.boxes.answers = {platform::mbNo};
  click(w->btCancel);
  ASSERT_EQ(rig.boxes.messages.size(), 1u);
  EXPECT_EQ(rig.boxes.messages[0].kind, platform::MsgKind::Confirmation);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->rbMobile->isChecked());
  rig.boxes.answers = {platform::mbYes};
  // Escape has to take the same way as "Cancel": it asks, making the second message, and closes on
  // "Yes". Without that, Qt's dialog would simply close on the key.
  QTest::keyClick(w.get(), Qt::Key_Escape);
  EXPECT_EQ(rig.boxes.messages.size(), 2u);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->result(), QDialog::Rejected);
  TNavJobRec stored;
  EXPECT_FALSE(ReadNavJob(stored, &rig.settings.reg, NavJobKey("NavJob001"))) << "nothing stored";
}

// --- Job files ---

TEST(KorNavJobFiles, JobRegFoundInAnyCase) {
  // An empty folder gives an empty path, which is how a caller learns that there is no job file.
  QTemporaryDir dir;
  EXPECT_TRUE(navjobfiles::FindJobRegFile(dir.path()).isEmpty());
  QFile f(dir.filePath("Job.REG"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // The path returned carries the spelling on the disk, not "job.reg"; on a file system that
  // distinguishes case the lower-case name would not open.
  EXPECT_EQ(navjobfiles::FindJobRegFile(dir.path()), dir.filePath("Job.REG"));
}

TEST(KorNavJobFiles, HostileJobRegImportsOnlyTheJobsOwnValues) {
  testing_support::TempSettings settings;
  QTemporaryDir dir;
  const QString file = dir.filePath("job.reg");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Mixes values of the job "Harbour" with foreign ones: another program key, another job, a job
  // whose name merely begins with "Harbour", and the same path under a different root. Two of the
  // job's own values are also refused, one of nine binary bytes and one of the list type hex(7).
  f.write("Windows Registry Editor Version 5.00\r\n\r\n"
          "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\Harbour\\GPS]\r\n"
          "\"LLtoEN\"=hex:01\r\n"
          "\"Ellipsoid\"=dword:00000007\r\n"
          "\"Huge\"=hex:00,01,02,03,04,05,06,07,08\r\n"
          "\r\n"
          "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\Harbour\\Platform]\r\n"
          "\"VesselName\"=\"Explorer\"\r\n"
          "\"Lines\"=hex(7):61,00,00,00\r\n"
          "\r\n"
          "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\Shell]\r\n"
          "\"CmdLine\"=\"+evil\"\r\n"
          "\r\n"
          "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\Other\\GPS]\r\n"
          "\"LLtoEN\"=hex:01\r\n"
          "\r\n"
          "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\HarbourX]\r\n"
          "\"A\"=\"b\"\r\n"
          "\r\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\Harbour]\r\n"
          "\"A\"=\"b\"\r\n");
  f.close();
  navjobfiles::TJobImport result;
  std::string error;
  ASSERT_TRUE(navjobfiles::ImportJobRegFile(&settings.reg, "Harbour", file.toStdString(), result, error)) << error;
  // The three are LLtoEN, Ellipsoid and VesselName. A refused value does not stop the import or
  // make it fail; it is listed in the result.
  EXPECT_EQ(result.Imported, 3);
  // A refused value inside the job is named by key and value, while a section outside the job is
  // named by its key alone.
  const std::vector<std::string> refused{
      "HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\Harbour\\GPS\\Huge",
      "HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\Harbour\\Platform\\Lines",
      "HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\HarbourX",
      "HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\Other\\GPS",
      "HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\Shell",
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\Harbour"};
  std::vector<std::string> got = result.Refused, want = refused;
  // Both lists are sorted, so the order in which refusals are reported is not part of the rule.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  TRegistryCtrl &r = settings.reg;
  EXPECT_TRUE(r.ReadBool("NavV4\\NavJobs\\Harbour\\GPS", "LLtoEN", false));
  EXPECT_EQ(r.ReadInteger("NavV4\\NavJobs\\Harbour\\GPS", "Ellipsoid", 0), 7);
  EXPECT_EQ(r.ReadString("NavV4\\NavJobs\\Harbour\\Platform", "VesselName", ""), "Explorer");
  // Being listed as refused is not enough: the store itself must not hold the foreign or refused
  // values.
  EXPECT_FALSE(r.ValueExists("Shell", "CmdLine"));
  EXPECT_FALSE(r.ValueExists("NavV4\\NavJobs\\Other\\GPS", "LLtoEN"));
  EXPECT_FALSE(r.ValueExists("NavV4\\NavJobs\\Harbour\\GPS", "Huge"));
  // A file that is not registry text: nothing, and the reason.
  QFile bad(dir.filePath("bad.reg"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a registry file\r\n");
  bad.close();
  EXPECT_FALSE(navjobfiles::ImportJobRegFile(&settings.reg, "Harbour", bad.fileName().toStdString(), result, error));
  EXPECT_FALSE(error.empty());
}

// A job file the settings text reader refuses: the message names the file
// and the line, not only the system's text.
TEST(KorNavJobFiles, AnUnreadableLineIsNamed) {
  QTemporaryDir dir;
  testing_support::TempSettings settings;
  const QString file = dir.filePath("job.reg");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("Windows Registry Editor Version 5.00\r\n\r\n"
          "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\Harbour\\NavConfig\\AcoUnitInfo]\r\n"
          "\"SoftVer\"=dword:00000001\r\n"
          "\"MaxUnits\"=dword:fffffffff\r\n");
  // Closing writes out what Qt still buffers; the import opens the file anew by its name.
  f.close();
  navjobfiles::TJobImport result;
  std::string error;
  EXPECT_FALSE(navjobfiles::ImportJobRegFile(&settings.reg, "Harbour", file.toStdString(), result, error));
  EXPECT_EQ(error,
            "Cannot read " + file.toStdString() + ": line 5 is not valid settings text: \"MaxUnits\"=dword:fffffffff");
  EXPECT_FALSE(settings.reg.ValueExists("NavV4\\NavJobs\\Harbour\\NavConfig\\AcoUnitInfo", "SoftVer"));
}

TEST(KorNavJobFiles, RecentList) {
  testing_support::TempSettings settings;
  TRegistryCtrl &r = settings.reg;
  navjobfiles::AddRecentJob(&r, "A", "/jobs/");
  EXPECT_EQ(r.ReadString("NavV4", "MostRecentJob1", ""), "A");
  EXPECT_EQ(r.ReadInteger("NavV4", "MostRecentJobIndex", 0), 1);
  // A name already in the list is not added again and the index does not move on to 2.
  navjobfiles::AddRecentJob(&r, "A", "/jobs/"); // listed already
  EXPECT_EQ(r.ReadInteger("NavV4", "MostRecentJobIndex", 0), 1);
  EXPECT_TRUE(navjobfiles::IsRecentJob(&r, "A"));
  // Names are compared with their letter case, so "A" and "a" are two jobs to the list.
  EXPECT_FALSE(navjobfiles::IsRecentJob(&r, "a"));
  r.WriteInteger("NavV4", "MostRecentJobIndex", 10);
  // Ten is the last slot; the next index after it is 1 again.
  EXPECT_EQ(navjobfiles::NextRecentJobIndex(&r), 1);
  navjobfiles::AddRecentJob(&r, "B", "/jobs/"); // slot 1 taken: nothing
  EXPECT_FALSE(navjobfiles::IsRecentJob(&r, "B"));
  // Slot 1 still holds "A", and an occupied slot is not overwritten. The index stays at 10 too, so
  // it does not point to a job that was not entered.
  EXPECT_EQ(r.ReadInteger("NavV4", "MostRecentJobIndex", 0), 10);
  navjobfiles::AddRecentJob(&r, "", "/jobs/");
  navjobfiles::AddRecentJob(&r, "C", "");
  EXPECT_FALSE(navjobfiles::IsRecentJob(&r, "C"));
}
