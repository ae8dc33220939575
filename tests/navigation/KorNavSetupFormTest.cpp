// The "Edit Job" popup: its rules as tables (north reference, correction
// texts, vessel entries, imperial lengths, the bow geometry, OSGB zones,
// unit IDs), the datum grids, saving and exporting with checked names, the
// user datum checked before anything is saved, and each page laid out
// whole.
#include "navigation/jobs/KorNavSetupForm.h"
#include "core/widgets/FloatSpinEdit.h"
#include "navigation/jobs/ElidedLabel.h"

#include "DecimalBoxTyping.h"
#include "KorNavJobRig.h"
#include "LayoutCheck.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct SetupRig : kornav_test::JobPopupRig {
  // The job's folder; a test may name a longer one.
  std::string folder;
  std::string Path() const { return folder.empty() ? home.path().toStdString() + "/" : folder; }

  // A vessel job in the store, made current.
  TNavJobRec WriteVesselJob(const std::string &name = "Survey1") {
    TNavJobRec job;
    ClearNavJob(job);
    job.Platform.PlatformType = 1;
    job.Platform.HasVessel = true;
    job.Platform.HaveGPS = true;
    job.Platform.Vessel = {"Explorer", 30, 10, 2, 90};
    job.Platform.AntennaOffset = {1, 2, 3, 0, 0, 0};
    job.Platform.Datum.Geo = {51.5, 1.25, 0};
    job.Vehicle.VehicleType = 1;
    job.Vehicle.CompassSource = 1;
    job.Acoustic.AcoType = 1;
    WriteNavJob(job, &settings.reg, NavJobKey(name));
    settings.reg.WriteString("NavV4", "CurrentPath", Path());
    settings.reg.WriteString("NavV4", "CurrentJob", name);
    return job;
  }

  TfrmPopupKorNavSetup &Open() { return OpenSetup(); }

  static void Edit(QTableWidget *grid, int row, int column, const QString &text) {
    grid->item(row, column)->setText(text);
  }
};

} // namespace

TEST(KorNavSetup, NorthReferenceEnablesAndCorrectionTexts) {
  SetupRig rig;
  TNavJobRec job = rig.WriteVesselJob();
  job.Platform.MagneticVariation = 2.5;
  WriteNavJob(job, &rig.settings.reg, NavJobKey("Survey1"));
  TfrmPopupKorNavSetup &f = rig.Open();
  // Opened: the spin edits show the job's values, not blanks.
  EXPECT_DOUBLE_EQ(f.se_Variation->value(), 2.5);
  EXPECT_DOUBLE_EQ(f.Job().Platform.MagneticVariation, 2.5);
  EXPECT_EQ(f.SpinEditMeridian->value(), 30);
  struct Row {
    int north;
    bool variation, grid;
  };
  const Row rows[] = {{0, false, false}, {1, false, true}, {2, true, false},
                      {3, true, false},  {4, true, true},  {5, false, false}};
  for (const Row &r : rows) {
    f.cb_NorthSelect->setCurrentIndex(r.north);
    f.cb_NorthSelectChange();
    EXPECT_EQ(f.se_Variation->isEnabled(), r.variation) << r.north;
    EXPECT_EQ(f.se_GridAngle->isEnabled(), r.grid) << r.north;
    EXPECT_FALSE(f.se_MagToGrid->isEnabled());
    EXPECT_EQ(f.Job().Platform.NorthSelect, r.north);
  }
  f.se_Variation->setValue(-3.5);
  f.se_GridAngle->setValue(1.25);
  EXPECT_EQ(f.lbl_Variation->text(), QStringLiteral("°West (-ve)"));
  EXPECT_EQ(f.lbl_GridAngle->text(), QStringLiteral("°East (+ve)"));
  EXPECT_DOUBLE_EQ(f.se_MagToGrid->value(), -2.25);
  EXPECT_EQ(f.lbl_MagToGrid->text(), QStringLiteral("°West (-ve)"));
  f.se_Variation->setValue(0);
  EXPECT_EQ(f.lbl_Variation->text(), QStringLiteral("°East (+ve)"));
  EXPECT_DOUBLE_EQ(f.Job().Platform.TotalCorrection, 1.25);
}

TEST(KorNavSetup, ConversionOffDisablesItsChoices) {
  SetupRig rig;
  rig.WriteVesselJob();
  TfrmPopupKorNavSetup &f = rig.Open();
  f.ck_LLtoEN->setChecked(false);
  f.ck_LLtoENClick();
  for (QWidget *w : std::initializer_list<QWidget *>{f.radUTM, f.radOSGB, f.cbEllipsoid, f.cbVertDatum})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_FALSE(rig.globals.LLtoEN());
  f.ck_LLtoEN->setChecked(true);
  f.ck_LLtoENClick();
  EXPECT_TRUE(rig.globals.LLtoEN());
  EXPECT_TRUE(f.radUTM->isEnabled());
}

TEST(KorNavSetup, VesselEntriesAreReadLenientlyAndClamped) {
  SetupRig rig;
  rig.WriteVesselJob();
  TfrmPopupKorNavSetup &f = rig.Open();
  ASSERT_EQ(f.EditMode(), 3);
  ASSERT_TRUE(f.Job().Platform.HasVessel);
  struct Row {
    int row;
    const char *text;
    double TShipParamRec::*field;
    double stored;
    const char *shown;
  };
  // A minus is refused whole: the draught of 2 m stays, never 3.
  const Row rows[] = {{0, "12.5 m", &TShipParamRec::Length, 12.5, "12.5"},
                      {2, "-3", &TShipParamRec::Draught, 2.0, "2.0"},
                      {1, "0.5", &TShipParamRec::Beam, 1.0, "1.0"},
                      {3, "200", &TShipParamRec::BowAngle, 170.0, "170°"}};
  for (const Row &r : rows) {
    SetupRig::Edit(f.gr_Vessel, r.row, 1, QString::fromLatin1(r.text));
    EXPECT_DOUBLE_EQ(f.Job().Platform.Vessel.*r.field, r.stored) << r.text;
    EXPECT_EQ(f.gr_Vessel->item(r.row, 1)->text(), QString::fromUtf8(r.shown)) << r.text;
  }
  // The scroll bars follow in tenths; moving one sets the length.
  EXPECT_EQ(f.sb_Vessel[0]->value(), 125);
  f.sb_Vessel[0]->setValue(400);
  EXPECT_DOUBLE_EQ(f.Job().Platform.Vessel.Length, 40.0);
  EXPECT_TRUE(f.btSave->isEnabled());
}

// The decimal boxes of the dialog, typed into key by key: a correction is
// taken as typed, negative too, and one beyond -50..50 refused whole (also
// when "Ok" ends the edit and saves the job); the datum's degrees and
// minutes are unsigned (the hemisphere gives the sign), so a minus there is
// refused whole rather than turning south into north; an offset cell takes
// a negative number as typed; a vessel entry with a minus is refused, never
// read without it.
TEST(KorNavSetup, TypedNumbersAreTakenAsTypedOrRefusedWhole) {
  using testing_support::TFinish;
  SetupRig rig;
  TNavJobRec job = rig.WriteVesselJob();
  job.Platform.NorthSelect = 4; // both corrections in use
  job.Platform.MagneticVariation = 2.5;
  job.Platform.TrueToGridAngle = -1.5;
  WriteNavJob(job, &rig.settings.reg, NavJobKey("Survey1"));
  const auto correction = [&](const char *name, double TNavPlatformRec::*field, double held) {
    return testing_support::TDecimalBoxRow{name,
                                           -50,
                                           50,
                                           12.25,
                                           held,
                                           {TFinish::Enter, TFinish::Tab, TFinish::Ok},
                                           [&, name, field](const auto &type, TFinish how) {
                                             TfrmPopupKorNavSetup &f = rig.setup ? *rig.setup : rig.Open();
                                             type(f.findChild<QDoubleSpinBox *>(QString::fromLatin1(name)));
                                             if (how != TFinish::Ok) {
                                               const double applied = f.Job().Platform.*field;
                                               f.bt_CancelClick();
                                               QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                                               return applied;
                                             }
                                             QTest::mouseClick(f.bt_Ok, Qt::LeftButton);
                                             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                                             EXPECT_FALSE(rig.setup) << "closed";
                                             TNavJobRec saved;
                                             EXPECT_TRUE(ReadNavJob(saved, &rig.settings.reg, NavJobKey("Survey1")));
                                             WriteNavJob(job, &rig.settings.reg, NavJobKey("Survey1"));
                                             return saved.Platform.*field;
                                           }};
  };
  testing_support::CheckDecimalBox(correction("se_Variation", &TNavPlatformRec::MagneticVariation, 2.5));
  testing_support::CheckDecimalBox(correction("se_GridAngle", &TNavPlatformRec::TrueToGridAngle, -1.5));

  // An offset cell takes a signed number: negative as typed, a sign or a
  // point alone refused (the offset is kept, never made 0).
  {
    TfrmPopupKorNavSetup &f = rig.Open();
    f.pgMain->setCurrentWidget(f.tsMobile);
    testing_support::CheckDecimalBox({"GPS antenna X",
                                      -TFloatEdit::kNoLimit,
                                      TFloatEdit::kNoLimit,
                                      12.25,
                                      1,
                                      {TFinish::Enter, TFinish::Tab},
                                      [&](const auto &type, TFinish) {
                                        type(testing_support::OpenCellEditor(f.gr_GPSAntOfs, 0, 1));
                                        const double applied = f.Job().Platform.AntennaOffset.X;
                                        SetupRig::Edit(f.gr_GPSAntOfs, 0, 1, QStringLiteral("1"));
                                        return applied;
                                      }});
    f.bt_CancelClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The datum of a fixed platform: 53 degrees north, 0 minutes.
  job.Platform.PlatformType = 0;
  job.Platform.HasVessel = false;
  job.Platform.Datum.Geo = {53.0, -3.0, 0};
  WriteNavJob(job, &rig.settings.reg, NavJobKey("Survey1"));
  TfrmPopupKorNavSetup &f = rig.Open();
  f.pgMain->setCurrentWidget(f.tsFixed);
  const auto datumCell = [&](const char *name, int column, double good, double held) {
    return testing_support::TDecimalBoxRow{name,
                                           0,
                                           TFloatEdit::kNoLimit,
                                           good,
                                           held,
                                           {TFinish::Enter, TFinish::Tab},
                                           [&, column](const auto &type, TFinish) {
                                             type(testing_support::OpenCellEditor(f.gr_DatumLL, 0, column));
                                             const double lat = f.Job().Platform.Datum.Geo.Lat;
                                             // Back to 53 degrees 0 minutes.
                                             SetupRig::Edit(f.gr_DatumLL, 0, 0, QStringLiteral("53"));
                                             SetupRig::Edit(f.gr_DatumLL, 0, 1, QStringLiteral("0"));
                                             EXPECT_DOUBLE_EQ(f.Job().Platform.Datum.Geo.Lat, 53);
                                             // The part the cell holds.
                                             return column == 0 ? lat : (lat - 53) * 60;
                                           }};
  };
  testing_support::CheckDecimalBox(datumCell("Degs", 0, 12.5, 53));
  testing_support::CheckDecimalBox(datumCell("Minutes", 1, 30.25, 0));

  // A vessel entry typed with a minus.
  job.Platform.PlatformType = 1;
  job.Platform.HasVessel = true;
  f.bt_CancelClick();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  WriteNavJob(job, &rig.settings.reg, NavJobKey("Survey1"));
  TfrmPopupKorNavSetup &g = rig.Open();
  QWidget *draught = testing_support::OpenCellEditor(g.gr_Vessel, 2, 1);
  ASSERT_NE(draught, nullptr);
  testing_support::TypeOver(draught, QStringLiteral("-3"));
  QTest::keyClick(draught, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(g.Job().Platform.Vessel.Draught, 2.0);
  EXPECT_EQ(g.gr_Vessel->item(2, 1)->text(), QStringLiteral("2.0"));
}

TEST(KorNavSetup, ImperialLengthsShowInFeetAndStoreMetres) {
  SetupRig rig;
  TNavJobRec job = rig.WriteVesselJob();
  job.Platform.AntennaOffset = {1, 0, 0, 0, 0, 0};
  WriteNavJob(job, &rig.settings.reg, NavJobKey("Survey1"));
  rig.node.SetImperialUnits(true);
  TfrmPopupKorNavSetup &f = rig.Open();
  EXPECT_EQ(f.gr_GPSAntOfs->item(0, 1)->text(), QStringLiteral("3.28"));
  EXPECT_EQ(f.gb_GPSMobileAntOfs->title(), QStringLiteral("GPS Antenna Offset (ft)"));
  EXPECT_EQ(f.gr_Vessel->item(0, 0)->text(), QStringLiteral("Length (ft)"));
  SetupRig::Edit(f.gr_GPSAntOfs, 0, 2, QStringLiteral("3.28"));
  EXPECT_NEAR(f.Job().Platform.AntennaOffset.Y, 0.99974, 5e-6);
  EXPECT_EQ(f.gr_GPSAntOfs->item(0, 2)->text(), QStringLiteral("3.28"));
  // A text that is no number stores 0 and shows "0.00".
  SetupRig::Edit(f.gr_GPSAntOfs, 0, 3, QStringLiteral("abc"));
  EXPECT_EQ(f.Job().Platform.AntennaOffset.Z, 0.0);
  EXPECT_EQ(f.gr_GPSAntOfs->item(0, 3)->text(), QStringLiteral("0.00"));
}

TEST(KorNavSetup, BowGeometryAndOutline) {
  const TVesselOutline o = VesselOutlineOf(180, 200, TShipParamRec{"", 30, 10, 2, 90});
  EXPECT_TRUE(o.Drawn);
  EXPECT_EQ(o.L, 160);
  EXPECT_NEAR(o.Scale, 5.333, 5e-4);
  EXPECT_EQ(o.H, 27);
  EXPECT_EQ(o.C, 27);
  EXPECT_EQ(VesselOutlineOf(180, 200, TShipParamRec{"", 30, 10, 2, 10}).C, 160);
  EXPECT_FALSE(VesselOutlineOf(180, 200, TShipParamRec{"", 0.05, 10, 2, 90}).Drawn);

  SetupRig rig;
  rig.WriteVesselJob();
  TfrmPopupKorNavSetup &f = rig.Open();
  f.MutableJob().Platform.AntennaOffset = {5, -10, 0, 0, 0, 0};
  TNavPaintBox box;
  box.resize(180, 200);
  f.DrawPlatform(&box, TShipParamRec{"", 30, 10, 2, 90});
  const QImage &c = box.Canvas();
  if (qEnvironmentVariableIsSet("NAV_GRAB")) c.save(qEnvironmentVariable("NAV_GRAB") + "/outline.png");
  // The hull's red side at the beam, the datum ring, the blue antenna
  // mark 5 m to starboard and 10 m aft of the datum.
  EXPECT_EQ(c.pixel(90 + 27, 20 + 100), qRgb(255, 0, 0));
  EXPECT_EQ(c.pixel(90 + 10, 100), qRgb(255, 0, 0));
  EXPECT_EQ(c.pixel(90 + 27, 100 + 53), qRgb(0, 0, 255));
}

TEST(KorNavSetup, DatumGridsConvertAndAiryShowsOSGB) {
  SetupRig rig;
  TNavJobRec job;
  ClearNavJob(job);
  job.Platform.PlatformType = 0;
  job.Platform.HaveGPS = true;
  job.Platform.Datum.Geo = {53.0, -3.0, 0};
  WriteNavJob(job, &rig.settings.reg, NavJobKey("Fixed1"));
  rig.settings.reg.WriteString("NavV4", "CurrentPath", rig.Path());
  rig.settings.reg.WriteString("NavV4", "CurrentJob", "Fixed1");
  rig.globals.SetEllipsoid(9);
  TfrmPopupKorNavSetup &f = rig.Open();
  f.pgMain->setCurrentWidget(f.tsFixed);
  EXPECT_EQ(f.gr_DatumLL->item(0, 0)->text(), QStringLiteral("53"));
  EXPECT_EQ(f.gr_DatumLL->item(1, 2)->text(), QStringLiteral("W"));
  EXPECT_EQ(f.gr_DatumGrid->item(0, 4)->text(), QStringLiteral("30"));
  EXPECT_EQ(f.gr_DatumGrid->item(0, 5)->text(), QStringLiteral("U"));
  // Minutes 30 with 53 degrees south.
  SetupRig::Edit(f.gr_DatumLL, 0, 2, QStringLiteral("S"));
  SetupRig::Edit(f.gr_DatumLL, 0, 1, QStringLiteral("30"));
  EXPECT_DOUBLE_EQ(f.Job().Platform.Datum.Geo.Lat, -53.5);
  EXPECT_EQ(f.gr_DatumLL->item(0, 1)->text(), QStringLiteral("30.00000"));
  EXPECT_EQ(f.cb_DatumType->currentIndex(), 0);
  // A degrees cell that is no number: reported, the datum kept.
  SetupRig::Edit(f.gr_DatumLL, 1, 0, QStringLiteral("x"));
  EXPECT_DOUBLE_EQ(f.Job().Platform.Datum.Geo.Lon, -3.0);
  ASSERT_FALSE(rig.boxes.messages.empty());
  // An edit in the grid form switches the entry to grid.
  SetupRig::Edit(f.gr_DatumGrid, 0, 1, QStringLiteral("500000"));
  EXPECT_EQ(f.cb_DatumType->currentIndex(), 1);
  EXPECT_FALSE(f.DatumEntryGeographic());
  // Airy: both zone cells read OSGB.
  f.cbDatumEllipsoid->setCurrentIndex(0);
  f.DatumEllipsoidChange(0);
  EXPECT_EQ(rig.globals.Ellipsoid(), 0);
  f.ShowPlatform();
  EXPECT_EQ(f.gr_DatumGrid->item(0, 4)->text(), QStringLiteral("OSGB"));
  EXPECT_EQ(f.gr_DatumGrid->item(0, 5)->text(), QStringLiteral("OSGB"));
}

TEST(KorNavSetup, UnitIDsAndBeacons) {
  SetupRig rig;
  rig.WriteVesselJob();
  TfrmPopupKorNavSetup &f = rig.Open();
  f.SetUnitIDList({});
  ASSERT_EQ(f.ComboBoxUnitID->count(), 1);
  EXPECT_EQ(f.ComboBoxUnitID->itemText(0), QStringLiteral("R0"));
  f.SetUnitIDList({"R0", "T3", "B302", "INS"});
  struct Row {
    const char *choice;
    bool beacon;
    int index, unit;
  };
  const Row rows[] = {{"B302", true, 1, 0}, {"INS", true, 3, 0}, {"T3", false, 3, 3}, {"R0", false, 3, 0}};
  for (const Row &r : rows) {
    f.ComboBoxUnitID->setCurrentText(QString::fromLatin1(r.choice));
    f.ComboBoxUnitIDChange();
    EXPECT_EQ(f.Job().Vehicle.UseBeacon, r.beacon) << r.choice;
    EXPECT_EQ(f.Job().Vehicle.BeaconIndex, r.index) << r.choice;
    EXPECT_EQ(f.Job().Vehicle.VehicleUnitId, r.unit) << r.choice;
    f.ComboBoxUnitID->setCurrentIndex(0);
    f.ShowVehicle();
    EXPECT_EQ(f.ComboBoxUnitID->currentText(), QString::fromLatin1(r.choice));
  }
}

TEST(KorNavSetup, SaveExportsJobAndChecksTheName) {
  SetupRig rig;
  rig.WriteVesselJob();
  TfrmPopupKorNavSetup &f = rig.Open();
  for (const std::string &path : {rig.Path(), rig.home.path().toStdString()}) {
    QFile::remove(rig.home.filePath("Survey1/job.reg"));
    f.MutableJob().Path = path;
    ASSERT_TRUE(f.SaveJob()) << path;
    EXPECT_TRUE(QFile::exists(rig.home.filePath("Survey1/job.reg"))) << path;
  }
  EXPECT_EQ(rig.settings.reg.ReadString("NavV4", "MostRecentJob1", ""), "Survey1");
  // A vessel's datum is not taken from the fixed platform's (unfilled) grids.
  TNavJobRec saved;
  ASSERT_TRUE(ReadNavJob(saved, &rig.settings.reg, NavJobKey("Survey1")));
  EXPECT_DOUBLE_EQ(saved.Platform.Datum.Geo.Lat, 51.5);
  EXPECT_DOUBLE_EQ(saved.Platform.Datum.Geo.Lon, 1.25);
  EXPECT_EQ(rig.settings.reg.ReadString("NavV4", "MostRecentJob2", ""), "");
  // A name that would leave the job folder or make a key path is refused.
  // "." would put job.reg in the folder above; a name beyond the file
  // system's 255 bytes would be stored before its folder failed.
  for (const std::string &bad : {std::string("../evil"), std::string("a\\b"), std::string("a/b"), std::string(" "),
                                  std::string("."), std::string(300, 'n')}) {
    rig.boxes.messages.clear();
    f.MutableJob().Name = bad;
    EXPECT_FALSE(f.SaveJob()) << bad;
    EXPECT_EQ(rig.boxes.messages.size(), 1u) << bad;
  }
  std::vector<std::string> keys;
  rig.settings.reg.GetKeyNames("NavV4\\NavJobs", keys);
  EXPECT_EQ(keys, std::vector<std::string>{"Survey1"});
}

TEST(KorNavSetup, SaveExitChecksUserDatumBeforeSaving) {
  SetupRig rig;
  rig.WriteVesselJob();
  TfrmPopupKorNavSetup &f = rig.Open();
  f.ed_VesselName->setText(QStringLiteral("Renamed"));
  f.MutableJob().Platform.Vessel.Name = "Renamed";
  f.btSave->setEnabled(true);
  f.cbUserDatumEn->setChecked(true);
  f.cbUserDatumEnClick();
  f.butEditUser->click();
  f.edSemiMajor->setText(QStringLiteral("-"));
  EXPECT_FALSE(f.bt_OkClick());
  ASSERT_EQ(rig.boxes.messages.size(), 1u);
  EXPECT_EQ(rig.boxes.messages[0].text, QString::fromLatin1(TfrmPopupKorNavSetup::kDatumExitError));
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(rig.settings.reg.ReadString("NavV4\\NavJobs\\Survey1\\Platform", "VesselName", ""), "Explorer");
  f.edSemiMajor->setText(QStringLiteral("6378137"));
  EXPECT_TRUE(f.bt_OkClick());
  EXPECT_EQ(rig.settings.reg.ReadString("NavV4\\NavJobs\\Survey1\\Platform", "VesselName", ""), "Renamed");
}

TEST(KorNavSetup, WithoutCurrentJobPagesWaitForAFolder) {
  SetupRig rig;
  testing_support::FileAnswers folders;
  TfrmPopupKorNavSetup &f = rig.Open();
  EXPECT_EQ(f.EditMode(), 2);
  EXPECT_FALSE(f.pgMain->isEnabled());
  EXPECT_FALSE(f.cb_Jobs->isEnabled());
  EXPECT_EQ(f.lbl_JobPath->text(), QStringLiteral("Select A Job Folder"));
  folders.names.push_back(rig.home.path());
  f.bt_BrowseClick();
  ASSERT_EQ(folders.requests.size(), 1u);
  EXPECT_TRUE(folders.requests[0].folderOnly);
  EXPECT_EQ(f.Job().Path, rig.Path());
  // No job listed yet: the pages stay disabled.
  EXPECT_FALSE(f.pgMain->isEnabled());
  // Choosing a job in mode 2 changes nothing.
  f.cb_Jobs->addItem(QStringLiteral("Other"));
  f.cb_JobsChange();
  EXPECT_TRUE(f.Job().Name.empty());
}

TEST(KorNavSetup, EveryPageLaidOutWhole) {
  SetupRig rig;
  // A folder path longer than the popup is wide, wherever the test runs:
  // the label shows the ends of it and the whole path as its tip.
  rig.folder = rig.home.path().toStdString() + "/" + std::string(150, 'j') + "/Survey1/";
  rig.WriteVesselJob();
  TfrmPopupKorNavSetup &f = rig.Open();
  EXPECT_EQ(f.lbl_JobPath->FullText().toStdString(), rig.folder);
  EXPECT_EQ(f.lbl_JobPath->toolTip().toStdString(), rig.folder);
  EXPECT_TRUE(f.lbl_JobPath->text().endsWith(QStringLiteral("/Survey1/")));
  EXPECT_LT(f.lbl_JobPath->text().size(), f.lbl_JobPath->FullText().size());
  const QString dir = qEnvironmentVariable("NAV_GRAB", rig.home.path());
  for (QWidget *page : {f.tsJobSetup, f.tsMobile, f.tsVehicle, f.tsAcoustic}) {
    f.pgMain->setCurrentWidget(page);
    ASSERT_EQ(f.pgMain->currentWidget(), page);
    const auto faults = testing_support::LayoutFaults(&f);
    EXPECT_TRUE(faults.empty()) << page->objectName().toStdString() << ": " << faults.front();
    f.grab().save(dir + "/setup_" + page->objectName() + ".png");
  }
  EXPECT_EQ(f.Caption(), QStringLiteral("Edit Job"));
  // The vessel outline on the mobile page: its bow tip red.
  const TVesselOutline o = VesselOutlineOf(180, 300, f.Job().Platform.Vessel);
  EXPECT_EQ(f.pb_Mobile->Canvas().pixel(o.Cx, o.Top), qRgb(255, 0, 0));

  TNavJobRec fixed;
  ClearNavJob(fixed);
  fixed.Platform.HaveGPS = true;
  WriteNavJob(fixed, &rig.settings.reg, NavJobKey("Fixed1"));
  rig.settings.reg.WriteString("NavV4", "CurrentJob", "Fixed1");
  f.Release();
  rig.setup = nullptr;
  TfrmPopupKorNavSetup &g = rig.Open();
  g.pgMain->setCurrentWidget(g.tsFixed);
  for (int type : {0, 1}) {
    g.SetDatumType(type);
    const auto faults = testing_support::LayoutFaults(&g);
    EXPECT_TRUE(faults.empty()) << faults.front();
    g.grab().save(dir + QStringLiteral("/setup_fixed%1.png").arg(type));
  }
}

// In a window smaller than its designed size (the navigation window's dock
// on a small screen) the popup keeps inside the window and its pages
// scroll; given room again it takes its designed size back.
TEST(KorNavSetup, KeepsInsideASmallWindowAndItsPagesScroll) {
  kornav_test::JobPopupRig rig;
  rig.owner.resize(900, 300);
  TfrmPopupKorNavSetup &f = rig.OpenSetup();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.owner));
  const QSize designed(f.SavedClientWidth(), f.SavedClientHeight());
  EXPECT_TRUE(rig.owner.rect().contains(f.geometry())) << f.geometry().height();
  EXPECT_GT(f.PagesScroll()->verticalScrollBar()->maximum(), 0);
  rig.owner.resize(1200, 900);
  QCoreApplication::processEvents();
  EXPECT_EQ(QSize(f.ClientWidth(), f.ClientHeight()), designed);
  EXPECT_TRUE(rig.owner.rect().contains(f.geometry()));
}
