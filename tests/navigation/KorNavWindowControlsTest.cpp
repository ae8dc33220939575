// The navigation window's small controls doing what they say: the relative
// chart's read-out in the chart's units, following the selected target, the
// "Targets" button after a marker docks the panel, the fixed platform's grid
// position, hints, the range and rate bars of a window that is not master,
// the vehicle layout, the compass window held while the attitude sensor
// publishes, the marker editor's picture opacity and icon, the target panels'
// frames, the alarms' flashing and the job applied when "Edit Job" closes.

#include "navigation/jobs/KorNavSetupForm.h"
#include "navigation/markers/MarkerEditorForm.h"
#include "navigation/popups/PopupKorNavAppSetupForm.h"
#include "navigation/popups/PopupKorNavConfigForm.h"
#include "navigation/window/KorNavForm.h"

#include "KorNavRig.h"
#include "LayoutCheck.h"
#include "MenuInput.h"
#include "ProjUtm.h"
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "heads/controls/HeadControls.h"
#include "ins/ConZephAttSen.h"
#include "logging/CompassProcessor.h"
#include "logging/Geodesy.h"
#include "navigation/window/KorNavAttitude.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/charts/TrackPointManager.h"
#include "positioning/head/ConKorNav.h"
#include "sonar/controls/Image32Ex.h"
#include "sonar/plot/PlotPopups.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupSonarCursor.h"
#include "sonar/popups/PopupSonarMarkers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using Nav = TbaKorNavForm;
using kornav_test::KorNavLinkRig;
using kornav_test::KorNavRig;

using testing_support::PickIn;

// Where the chart's view is centred.
TENRec ViewCentreOf(const Nav &w) {
  const TChartDisplay &chart = *w.ChartTrackerDisplay();
  return chart.ScreenToMap(chart.GetViewCentre());
}

// Within a metre (the test charts have a metre a pixel).
bool Near(const TENRec &a, const TENRec &b) {
  return std::fabs(a.East - b.East) <= 1.5 && std::fabs(a.North - b.North) <= 1.5;
}

// Two charts of the same zone side by side.
struct ChartsRig : KorNavLinkRig {
  ChartsRig() {
    WriteChart("Bay", 500000, 6000300);
    WriteChart("Cove", 500400, 6000300);
  }
};

// Two markers added at chart pixels in the vehicle layout (the editor
// commits without showing, as the main window's position command does).
void AddTwoMarkers(Nav &w) {
  for (QPoint at : {QPoint(60, 60), QPoint(200, 150)}) {
    w.SetLastMouseDown(TPoint{at.x(), at.y()});
    w.AddMarkerAt(false, false);
  }
}

TEST(KorNavWindowControls, TheRelativeChartReadsTheCursorInTheChartsUnits) {
  KorNavRig rig;
  auto w = rig.Window(false, true);
  PickIn(w->cbCharts(), "RelativeChart");
  auto *label = w->ChartTrackerDisplay()->findChild<QLabel *>("lbl_ChCursor");
  // The units switch of the application set-up, both ways.
  w->TogglePopup(Nav::TNavPopup::AppSetup);
  auto *setup = static_cast<TfrmPopupKorNavAppSetup *>(w->OwnPopup(Nav::TNavPopup::AppSetup));
  ASSERT_NE(setup, nullptr);
  struct Case {
    const char *units;
    QString text;
  };
  for (const Case &c : {Case{"Imperial", "32.808 16.404"}, Case{"Metric", "10.000 5.000"}}) {
    PickIn(setup->ImperialMetricComboBox, c.units);
    w->ChartTrackerDisplayChartCursorEvent(TENRec{10, 5, 0, 'N', 30});
    EXPECT_EQ(label->text(), c.text) << c.units;
  }
}

TEST(KorNavWindowControls, AutoCentreTargetFollowsTheSelectionAfterEachChange) {
  ChartsRig rig;
  rig.WriteJob("Survey", TNavJobRec{});
  auto w = rig.Window(true, true);
  PickIn(w->cbCharts(), "Bay");
  AddTwoMarkers(*w);
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  ASSERT_EQ(m.Markers().size(), 2u);
  ASSERT_TRUE(w->TargetsDocked());
  const TENRec second = m.Markers()[1]->GridPos();
  w->grTargets()->setCurrentCell(1, 0);
  w->grTargetsClick();
  const auto lookAway = [&] {
    w->ChartTrackerDisplay()->CentreOn(TENRec{second.East - 150, second.North + 100, 0, 'V', 30});
  };

  lookAway();
  ASSERT_FALSE(Near(ViewCentreOf(*w), second));
  PickIn(w->cb_AutoCentre(), "AutoCentre Target");
  EXPECT_TRUE(Near(ViewCentreOf(*w), second)) << "chosen";

  lookAway();
  PickIn(w->cbCharts(), "Cove");
  EXPECT_TRUE(Near(ViewCentreOf(*w), second)) << "another chart";

  lookAway();
  w->FormResize();
  EXPECT_TRUE(Near(ViewCentreOf(*w), second)) << "laid out again";

  // "Edit Job" closed: the job is applied again and the view follows.
  lookAway();
  w->TogglePopup(Nav::TNavPopup::JobSetup);
  ASSERT_TRUE(w->TimerSetup().isActive());
  w->ShowJobSetup(false);
  QMetaObject::invokeMethod(&w->TimerSetup(), "timeout");
  EXPECT_TRUE(Near(ViewCentreOf(*w), second)) << "Edit Job closed";
  EXPECT_EQ(w->cb_AutoCentre()->currentText(), "AutoCentre Target");
}

TEST(KorNavWindowControls, EditJobClosedAppliesTheJobItEdited) {
  KorNavRig rig;
  TNavJobRec job;
  job.Platform.PlatformType = 1;
  job.Platform.Vessel.Name = "Explorer";
  rig.WriteJob("Survey", job);
  auto w = rig.Window();
  ASSERT_EQ(w->CurrentJob.Platform.Vessel.Name, "Explorer");
  // "Edit Job" from the menu; the vessel renamed and saved while it is open.
  w->MenuAction(w->ContainerMenu(), "mnuSetupJob")->trigger();
  TfrmPopupKorNavSetup *setup = w->JobSetupPopup();
  ASSERT_NE(setup, nullptr);
  ASSERT_TRUE(w->TimerSetup().isActive());
  setup->ed_VesselName->selectAll();
  QTest::keyClicks(setup->ed_VesselName, "Tender");
  QTest::mouseClick(setup->btSave, Qt::LeftButton);
  TNavJobRec stored;
  ASSERT_TRUE(ReadNavJob(stored, &rig.settings.reg, NavJobKey("Survey")));
  ASSERT_EQ(stored.Platform.Vessel.Name, "Tender");
  // Not applied while the popup is open...
  QMetaObject::invokeMethod(&w->TimerSetup(), "timeout");
  EXPECT_EQ(w->CurrentJob.Platform.Vessel.Name, "Explorer");
  EXPECT_TRUE(w->TimerSetup().isActive());
  // ...but at the timer's next tick once "Save Exit" closed it.
  QTest::mouseClick(setup->bt_Ok, Qt::LeftButton);
  ASSERT_FALSE(w->PopupShown(Nav::TNavPopup::JobSetup));
  EXPECT_TRUE(testing_support::WaitFor([&] { return w->CurrentJob.Platform.Vessel.Name == "Tender"; }));
  EXPECT_FALSE(w->TimerSetup().isActive());
}

TEST(KorNavWindowControls, TheTargetsButtonIsDownWhenAMarkerDocksThePanel) {
  KorNavLinkRig rig;
  auto w = rig.Window(true, true);
  auto *targets = w->findChild<QToolButton *>("sbShowTargetInfo");
  ASSERT_NE(targets, nullptr);
  struct Road {
    const char *name;
    std::function<void()> dock;
  };
  const QString file = rig.home.filePath("markers.mrk");
  const std::vector<Road> roads{
      {"a marker added",
       [&] {
         w->SetLastMouseDown(TPoint{80, 80});
         w->AddMarkerAt(false, false);
       }},
      {"a marker file loaded",
       [&] {
         std::string error;
         w->SaveMarkerFile(file.toStdString(), error);
         ASSERT_TRUE(error.empty()) << error;
         w->ClearAllMarker1Click();
         ASSERT_FALSE(w->TargetsDocked());
         targets->setChecked(false);
         w->ChartTrackerDisplay()->Manager().ShowTargetInfo = false;
         EXPECT_EQ(w->LoadMarkerFile(file.toStdString()), "");
       }},
  };
  for (const Road &r : roads) {
    r.dock();
    ASSERT_TRUE(w->TargetsDocked()) << r.name;
    EXPECT_TRUE(targets->isChecked()) << r.name;
    // One click takes the panel away.
    QTest::mouseClick(targets, Qt::LeftButton);
    EXPECT_FALSE(w->TargetsDocked()) << r.name;
    EXPECT_FALSE(targets->isChecked()) << r.name;
  }
}

TEST(KorNavWindowControls, AFixedPlatformsShipPositionIsItsDatumInTheChartsZone) {
  ChartsRig rig;
  auto w = rig.Window(false, true);
  PickIn(w->cbCharts(), "Bay");
  w->CurrentJob.Platform.PlatformType = 0;
  TKORNAVCalcProcessor &calc = w->ConKorNav1()->KorNavCalcProc();
  // A datum east of the chart's zone, with grid figures of its own zone.
  TNAVCoord datum;
  datum.Geo = TLLRec{60.5, 3.5, 0};
  datum.Easting = 1;
  datum.Northing = 2;
  datum.Zone = 31;
  datum.ZoneLetter = 'V';
  calc.SetShipCoord(datum);
  PickIn(w->cb_AutoCentre(), "AutoCentre Ship");
  TENRec expected;
  const TChartDisplay &chart = *w->ChartTrackerDisplay();
  LatLongToUTMInZone(expected, datum.Geo, chart.ChartEllipsoid(), chart.ChartZone());
  EXPECT_NEAR(w->VesselGrid().East, expected.East, 1e-6);
  EXPECT_NEAR(w->VesselGrid().North, expected.North, 1e-6);
  EXPECT_EQ(w->VesselGrid().Zone, 30);
  // A datum on the equator is no position: the last one stays.
  datum.Geo.Lat = 0;
  calc.SetShipCoord(datum);
  PickIn(w->cb_AutoCentre(), "AutoCentre Ship");
  EXPECT_NEAR(w->VesselGrid().East, expected.East, 1e-6);
  EXPECT_NEAR(w->VesselGrid().North, expected.North, 1e-6);
}

// A target kept in the next grid zone (a marker file's, a sonar contact's)
// measured from a platform on the chart's zone, a few hundred metres across
// the line at 0 degrees: range and bearing on the ground, not the
// difference of two zones' eastings (hundreds of kilometres).
TEST(KorNavWindowControls, ATargetInTheNextZoneIsMeasuredOnTheGround) {
  ChartsRig rig;
  TNavJobRec job;
  job.Platform.CompassSource = 1;
  rig.WriteJob("Survey", job);
  auto w = rig.Window(true, true);
  PickIn(w->cbCharts(), "Bay");
  ASSERT_EQ(w->ChartTrackerDisplay()->ChartZone().Zone, 30);
  w->CurrentJob.Platform.PlatformType = 0;
  TNAVCoord datum;
  datum.Geo = TLLRec{54.1, -0.002, 0};
  datum.Easting = 1;
  datum.Northing = 2;
  w->ConKorNav1()->KorNavCalcProc().SetShipCoord(datum);
  PickIn(w->cb_AutoCentre(), "AutoCentre Ship");
  ASSERT_EQ(w->VesselGrid().Zone, 30);
  AddTwoMarkers(*w);
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  ASSERT_EQ(m.Markers().size(), 2u);
  const TLLRec target{54.1021, 0.0033, 0};
  TENRec inZone31;
  LatLongToUTMInZone(inZone31, target, m.Markers()[0]->Ellipsoid(), TUTMZoneRec{'U', 31});
  m.Markers()[0]->SetGridPosition(inZone31);
  w->grTargets()->setCurrentCell(0, 0);
  w->grTargetsClick();
  const testing_support::ProjUtm proj(30);
  ASSERT_TRUE(proj.Ok());
  const auto from = proj.Grid(datum.Geo.Lat, datum.Geo.Lon), to = proj.Grid(target.Lat, target.Lon);
  const double range = std::hypot(to[0] - from[0], to[1] - from[1]);
  const double bearing = std::fmod(std::atan2(to[0] - from[0], to[1] - from[1]) * 180 / M_PI + 360, 360.0);
  ASSERT_GT(range, 300);
  const double feet = 3.2808399;
  EXPECT_NEAR(std::stod(w->TargetRangeText()), range * feet, 0.15) << w->TargetRangeText();
  EXPECT_NEAR(std::stod(w->TargetBearingText()), bearing, 0.06) << w->TargetBearingText();
}

TEST(KorNavWindowControls, ShowHintsSwitchesTheWindowsTips) {
  KorNavRig rig;
  auto w = rig.Window();
  QToolButton *setupButton = w->findChild<QToolButton *>("sbSetup");
  ASSERT_FALSE(setupButton->toolTip().isEmpty());
  const auto tipShows = [&] {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), setupButton->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(setupButton, &help);
    const bool shown = QToolTip::isVisible();
    QToolTip::hideText();
    return shown;
  };
  EXPECT_TRUE(tipShows());
  w->TogglePopup(Nav::TNavPopup::AppSetup);
  auto *setup = static_cast<TfrmPopupKorNavAppSetup *>(w->OwnPopup(Nav::TNavPopup::AppSetup));
  ASSERT_NE(setup, nullptr);
  EXPECT_TRUE(setup->ChkHints->isChecked()) << "the box says what the window does";
  QTest::mouseClick(setup->ChkHints, Qt::LeftButton);
  EXPECT_FALSE(w->ShowHint());
  EXPECT_FALSE(tipShows());
  QTest::mouseClick(setup->ChkHints, Qt::LeftButton);
  EXPECT_TRUE(tipShows());
}

TEST(KorNavWindowControls, AWindowThatIsNotMasterLeavesTheRangeAndRateAlone) {
  KorNavRig rig;
  auto w = rig.Window();
  TConKorNav &nav = *w->ConKorNav1();
  const std::vector<QWidget *> controls{w->spRange(), w->spRate(), w->sb_Range(), w->sb_Rate()};
  // Another window's head node takes the head.
  TConKorNav other;
  other.SetRegCtrl(&rig.settings.reg);
  other.SetKey(nav.Key());
  other.SetConnection(&rig.x);
  other.SetActive(true);
  rig.x.MoveToFront(&other, other.Node());
  ASSERT_FALSE(nav.IsMaster());
  w->ConKorNav1Master(&nav, nav.Node());
  for (QWidget *c : controls) EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
  rig.x.MoveToFront(&nav, nav.Node());
  ASSERT_TRUE(nav.IsMaster());
  w->ConKorNav1Master(&nav, nav.Node());
  for (QWidget *c : controls) EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
}

TEST(KorNavWindowControls, TheVehicleLayoutsPlotBarsAndTestStrip) {
  struct Case {
    bool vehicle;
    QPoint centre;
    TDisplayModes mode;
    int rangeMax, rateMax;
  };
  for (const Case &c : {Case{false, {0, 0}, dmCentre, 17, 100}, Case{true, {-5, 0}, dmFree, 4, 2}}) {
    KorNavRig rig;
    rig.settings.reg.WriteString(rig.kHead, "RangesDM", "100,200,500,1000,2000");
    rig.settings.reg.WriteString(rig.kHead, "RatesDs", "500,1000,2000");
    auto w = rig.Window(c.vehicle, true);
    EXPECT_EQ(w->USBLPPIPlot()->CentrePercent(), c.centre) << c.vehicle;
    EXPECT_EQ(w->USBLPPIPlot()->DisplayMode(), c.mode) << c.vehicle;
    EXPECT_EQ(w->sb_Range()->maximum(), c.rangeMax) << c.vehicle;
    EXPECT_EQ(w->sb_Rate()->maximum(), c.rateMax) << c.vehicle;
    if (!c.vehicle) continue;
    // The test strip shows under the service switch only, and its box
    // opens the test panel.
    QWidget *strip = w->Panel("panTest");
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->isVisible());
    rig.globals.SetServiceMode(true);
    EXPECT_TRUE(strip->isVisible());
    auto *box = strip->findChild<QCheckBox *>("ck_ShowRawData2");
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(w->ck_ShowRawData()->isChecked());
    EXPECT_TRUE(w->Panel("gb_RawData")->isVisible());
    EXPECT_EQ(testing_support::LayoutFaults(w.get()), std::vector<std::string>{});
    rig.globals.SetServiceMode(false);
    EXPECT_FALSE(strip->isVisible());
    EXPECT_FALSE(box->isChecked());
  }
}

// A marker with the sonar picture target that follows it, in the vehicle
// layout; the picture file saved.
struct SonarTargetRig : KorNavLinkRig {
  std::unique_ptr<Nav> w;
  QImage sonar{64, 48, QImage::Format_ARGB32};
  QString file;
  SonarTargetRig() {
    w = Window(true, true);
    sonar.fill(QColor(255, 255, 0));
    w->SetLastMouseDown(TPoint{120, 120});
    w->AddMarkerAt(false, false);
    const TTrackPoint &contact = *Markers().Markers()[0];
    TLLRec at;
    UTMToLatLong(at, contact.GridPos(), w->ChartTrackerDisplay()->ChartEllipsoid());
    w->AddSonarTarget(at, 20, -1, 0, 1600, 0, sonar, true, true, true, false);
    file = home.filePath("snap.png");
    sonar.save(file);
    w->SetLastTargetPicture(file.toStdString());
  }
  TTrackPointManager &Markers() const { return w->ChartTrackerDisplay()->Manager(); }
};

TEST(KorNavWindowControls, HoveringAMarkerOnTheChartShowsItsPicture) {
  SonarTargetRig rig;
  Nav &w = *rig.w;
  const TENRec contact = rig.Markers().Markers()[0]->GridPos();
  QWidget *thumb = w.Panel("panThumbnail");
  w.ChartTrackerDisplayChartCursorEvent(contact);
  EXPECT_TRUE(thumb->isVisible());
  EXPECT_EQ(thumb->findChild<QLabel *>("ImgThumbnail")->property("PictureFile").toString(), rig.file);
  w.ChartTrackerDisplayChartCursorEvent(TENRec{contact.East + 500, contact.North + 500, 0, contact.Band, contact.Zone});
  EXPECT_FALSE(thumb->isVisible());
}

TEST(KorNavWindowControls, OkOnAnUnchangedPictureTargetKeepsItsLook) {
  SonarTargetRig rig;
  Nav &w = *rig.w;
  TTrackPoint &target = *rig.Markers().Markers()[1];
  ASSERT_TRUE(target.ShowPicture());
  TChartDisplay &chart = *w.ChartTrackerDisplay();
  chart.RedrawAll();
  const QImage before = chart.LayerPicture(5);
  for (int round = 0; round < 3; ++round) {
    w.SetSelectedMarker(int64_t(target.Id()));
    w.Editmarker1Click();
    TfrmPopupKorNavMarker *editor = w.MarkerEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->SpinEditOpacity->value(), 50);
    QTest::mouseClick(editor->btnOk, Qt::LeftButton);
    chart.RedrawAll();
    EXPECT_TRUE(chart.LayerPicture(5) == before) << "after Ok " << round + 1;
  }
  // A new opacity replaces the old one: 25 % is a quarter, whatever came
  // before.
  w.SetSelectedMarker(int64_t(target.Id()));
  w.Editmarker1Click();
  w.MarkerEditor()->SpinEditOpacity->setValue(25);
  QTest::mouseClick(w.MarkerEditor()->btnOk, Qt::LeftButton);
  EXPECT_EQ(target.PictureAlpha(), 64);
}

TEST(KorNavWindowControls, TheMarkerEditorsIconShowsTheDialogUnderIt) {
  KorNavLinkRig rig;
  auto w = rig.Window(false, true);
  w->SetLastMouseDown(TPoint{100, 100});
  w->Addmarker1Click(true);
  TfrmPopupKorNavMarker *editor = w->MarkerEditor();
  ASSERT_NE(editor, nullptr);
  PickIn(editor->cmbMarkerShape, "Image");
  // A picture of the operator's: a red square on a clear ground.
  QImage picture(32, 32, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  for (int y = 8; y < 24; ++y)
    for (int x = 8; x < 24; ++x) picture.setPixel(x, y, qRgb(255, 0, 0));
  const QString file = rig.home.filePath("flag.png");
  ASSERT_TRUE(picture.save(file));
  editor->ChooseBitmapFile = [&] { return file.toStdString(); };
  PickIn(editor->cmbIcon, "Load Bitmap");
  TImage32Ex *icon = editor->img32Icon;
  ASSERT_TRUE(icon->Transparent());
  ASSERT_FALSE(icon->Bitmap().isNull());
  const QImage shown = editor->grab().toImage();
  // Where the icon is clear the dialog's own face shows; where it is drawn,
  // the icon.
  const QImage &bitmap = icon->Bitmap();
  const QPoint offset((icon->width() - bitmap.width()) / 2, (icon->height() - bitmap.height()) / 2);
  int clear = 0, drawn = 0;
  const QColor face = shown.pixelColor(icon->mapTo(editor, QPoint(-2, icon->height() / 2)));
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x) {
      const QColor seen = shown.pixelColor(icon->mapTo(editor, offset + QPoint(x, y)));
      const int alpha = qAlpha(bitmap.pixel(x, y));
      if (alpha == 0) {
        ++clear;
        EXPECT_EQ(seen, face) << x << "," << y;
      } else if (alpha == 255) {
        ++drawn;
        EXPECT_EQ(seen.rgb(), QColor(bitmap.pixel(x, y)).rgb()) << x << "," << y;
      }
    }
  EXPECT_GT(clear, 0);
  EXPECT_GT(drawn, 0);
  QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
}

TEST(KorNavWindowControls, TargetPanelsAreFramedInTheColourOfWhatTheyMeasureTo) {
  KorNavLinkRig rig;
  auto w = rig.Window(true, true);
  for (QPoint at : {QPoint(60, 60), QPoint(200, 150)}) {
    w->SetLastMouseDown(TPoint{at.x(), at.y()});
    w->AddMarkerAt(false, false);
  }
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  m.Markers()[1]->SetColour(0xFF00AA55u);
  w->grTargets()->setCurrentCell(1, 0);
  w->grTargetsClick();
  EXPECT_EQ(w->TargetFrameColour(), QColor(0x00, 0xAA, 0x55));
  auto *range = w->findChild<QLabel *>("pan_TargetRngVal");
  ASSERT_NE(range, nullptr);
  EXPECT_TRUE(range->styleSheet().contains("#00aa55")) << range->styleSheet().toStdString();
  EXPECT_EQ(w->findChild<QLabel *>("pan_TargetRng")->text(), "Target Range");
  // The datum: the ship's colour, black without a ship track.
  w->grDatumClick();
  EXPECT_EQ(w->TargetFrameColour(), QColor(Qt::black));
  EXPECT_EQ(w->findChild<QLabel *>("pan_TargetRng")->text(), "Datum Range");
  // Laid out again for the new captions, everything shows whole.
  for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_EQ(testing_support::LayoutFaults(w.get()), std::vector<std::string>{});
  rig.Grab(*w, "targets-strip.png");
}

TEST(KorNavWindowControls, Status130FlashesGreenAndWhite) {
  KorNavLinkRig rig;
  auto w = rig.Window();
  w->NavRowTaken(4);
  const int row = w->NavRowOfUnit(4);
  ASSERT_GE(row, 0);
  const auto cell = [&] { return w->grNavigation()->item(row, 0)->background().color().name().toStdString(); };
  // The head's status as the node keeps it, and the node's distress list
  // told, as a raw block carrying it does.
  TConKorNav &nav = *w->ConKorNav1();
  nav.UnitStatus[4][1] = 130;
  nav.DiverDistressNotifyList().NotifyAll();
  EXPECT_EQ(w->UnitAlarmState(4), 4);
  ASSERT_TRUE(w->DiverAlarmTimer().isActive());
  const std::string green = "#008000", white = "#ffffff";
  EXPECT_EQ(cell(), green);
  for (const std::string &next : {white, green, white}) {
    QMetaObject::invokeMethod(&w->DiverAlarmTimer(), "timeout");
    EXPECT_EQ(cell(), next);
  }
  // Status 131 holds it green.
  nav.UnitStatus[4][1] = 131;
  nav.DiverDistressNotifyList().NotifyAll();
  QMetaObject::invokeMethod(&w->DiverAlarmTimer(), "timeout");
  QMetaObject::invokeMethod(&w->DiverAlarmTimer(), "timeout");
  EXPECT_EQ(cell(), green);
}

TEST(KorNavWindowControls, TheCompassWindowIsHeldWhileTheSensorPublishes) {
  KorNavRig rig;
  auto w = rig.Window();
  std::vector<bool> heldWhenTold;
  QObject listener;
  rig.globals.ShipCompassNotifyList.Add(
      &listener, [&](QObject *) { heldWhenTold.push_back(!rig.compassHolds.empty() && rig.compassHolds.back()); });
  TCompassRec rec;
  rec.Heading = 42;
  rec.Flags = TCompassRec::cfHeading;
  w->ConZephAttSen1()->CompassProcessor().Rec = rec;
  w->Attitude().ConZephAttSen1GenericData(75);
  EXPECT_EQ(rig.compassHolds, (std::vector<bool>{true, false}));
  ASSERT_FALSE(heldWhenTold.empty());
  for (bool held : heldWhenTold) EXPECT_TRUE(held);
  rig.globals.ShipCompassNotifyList.RemoveComponent(&listener);
}

} // namespace

// The head's range and ping interval panels stand on the tool bar, as tall
// as the panel's text needs, in the PPI and chart layouts and in a narrow
// window where the bar wraps (an image panel asks no size of its own, and
// the wrapping row gave them none: they were laid out with no height, out of
// sight and out of reach).
TEST(KorNavWindowControls, TheRangeAndIntervalPanelsStandOnTheToolBar) {
  KorNavRig rig;
  auto w = rig.Window(false, false);
  for (const QSize size : {QSize(1100, 760), QSize(800, 600)}) {
    for (const bool chart : {false, true}) {
      const std::string where = std::to_string(size.width()) + (chart ? " chart" : " PPI");
      w->resize(size);
      w->SetChartMode(chart);
      QTest::qWait(50);
      for (const char *name : {"spRange", "spRate"}) {
        auto *panel = w->findChild<THeadSpinPanel *>(name);
        ASSERT_NE(panel, nullptr) << name;
        EXPECT_TRUE(panel->isVisible()) << where << " " << name;
        EXPECT_GE(panel->height(), panel->fontMetrics().height()) << where << " " << name;
        EXPECT_TRUE(panel->parentWidget()->rect().contains(panel->geometry())) << where << " " << name;
        EXPECT_FALSE(panel->GetCaption().isEmpty()) << where << " " << name;
      }
    }
  }
}

// The PPI's "PPI Cursor" and "PPI Markers" items open the plot's cursor
// read-out and marker-pair pop-ups (the sonar plot's own) and tick while
// they are open, in the normal and the vehicle layout, with and without a
// job; chosen again they close them (nothing opened and nothing ticked:
// the window gave its plot no maker of its pop-ups).
TEST(KorNavWindowControls, ThePPIsCursorAndMarkerItemsOpenTheirPopups) {
  using testing_support::ClickMenuItem;
  using testing_support::RightClick;
  for (const bool vehicle : {false, true})
    for (const bool job : {false, true}) {
      const std::string where = std::string(vehicle ? "vehicle" : "normal") + (job ? " with a job" : " without");
      KorNavRig rig;
      if (job) {
        TNavJobRec j;
        j.GPSRead = j.PlatformRead = true;
        j.Platform.PlatformType = 1;
        rig.WriteJob("Survey", j);
      }
      auto w = rig.Window(vehicle, false);
      ASSERT_EQ(w->CurrentJob.Valid, job) << where;
      TSonPlot &ppi = *w->USBLPPIPlot();
      TPlotPopups &popups = ppi.Popups();
      QAction *cursorItem = w->MenuAction(w->pmKorNav(), "pmCursor");
      QAction *pairItem = w->MenuAction(w->pmKorNav(), "pmMarkers1");
      ASSERT_TRUE(cursorItem && pairItem) << where;
      const QPoint middle = ppi.rect().center();

      RightClick(ppi, middle);
      ClickMenuItem("PPI");
      EXPECT_FALSE(cursorItem->isChecked()) << where;
      ClickMenuItem("PPI Cursor");
      auto *cursor = qobject_cast<TfrmPopupSonarCursor *>(popups.Form(TPlotPopupKind::Cursor));
      ASSERT_NE(cursor, nullptr) << where << ": the cursor read-out opens";
      EXPECT_TRUE(cursor->isVisible()) << where;
      EXPECT_EQ(testing_support::LayoutFaults(cursor), std::vector<std::string>{}) << where;
      // It reads where the pointer is over the plot.
      const QString range = cursor->panRange->GetCaption();
      QTest::mouseMove(&ppi, middle + QPoint(30, -20));
      EXPECT_NE(cursor->panRange->GetCaption(), range) << where;

      RightClick(ppi, middle);
      ClickMenuItem("PPI Markers");
      EXPECT_FALSE(pairItem->isChecked()) << where;
      ClickMenuItem("A - B");
      auto *pair = qobject_cast<TfrmPopupSonarMarkersAB *>(popups.Form(TPlotPopupKind::MarkersAB));
      ASSERT_NE(pair, nullptr) << where << ": the marker pair's pop-up opens";
      EXPECT_TRUE(pair->isVisible()) << where;
      // Marker A dropped on the plot reads its range and bearing.
      QTest::mouseClick(pair->sbMarker1, Qt::LeftButton);
      EXPECT_TRUE(ppi.MarkerManager().GetMarkerVisible(pair->MarkerA())) << where;
      EXPECT_NE(pair->panMarker1Range->GetCaption(), "n/a") << where;

      // Both items tick while their pop-ups are open, and close them.
      RightClick(ppi, middle);
      ClickMenuItem("PPI");
      EXPECT_TRUE(cursorItem->isChecked()) << where;
      ClickMenuItem("PPI Cursor");
      EXPECT_FALSE(popups.Visible(TPlotPopupKind::Cursor)) << where;
      RightClick(ppi, middle);
      ClickMenuItem("PPI Markers");
      EXPECT_TRUE(pairItem->isChecked()) << where;
      ClickMenuItem("A - B");
      EXPECT_FALSE(popups.Visible(TPlotPopupKind::MarkersAB)) << where;
    }
}

// The operator clicks into a pop-up's number box and types while the mouse
// crosses the chart: the keys reach the box, not the chart.
TEST(KorNavWindowControls, KeysTypedIntoAPopupStayThereWhileTheMouseCrossesTheChart) {
  ChartsRig rig;
  auto w = rig.Window(false, true);
  PickIn(w->cbCharts(), "Bay");
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  w->TogglePopup(Nav::TNavPopup::ChartConfig);
  auto *config = static_cast<TfrmPopupKorNavConfig *>(w->OwnPopup(Nav::TNavPopup::ChartConfig));
  ASSERT_NE(config, nullptr);
  QSpinBox *box = config->MaxNavPointsSpinEdit;
  ASSERT_TRUE(box->isVisible());
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  ASSERT_TRUE(box->hasFocus());
  box->selectAll();

  TChartDisplay &chart = *w->ChartTrackerDisplay();
  const double scale = chart.ImageScale();
  // Points of the open chart, clear of the pop-up and of the controls on it.
  const QRect popupOnChart(chart.mapFromGlobal(config->mapToGlobal(QPoint(0, 0))), config->size());
  std::vector<QPoint> open;
  for (int y = 20; y < chart.height() - 20; y += 37)
    for (int x = 20; x < chart.width() - 20; x += 41)
      if (!popupOnChart.contains(QPoint(x, y)) && chart.childAt(QPoint(x, y)) == nullptr) open.emplace_back(x, y);
  ASSERT_GE(open.size(), 12u);
  ASSERT_TRUE(w->Panel("BitBtnCentreMap")->isVisible());
  size_t next = 0;
  auto *readout = chart.findChild<QLabel *>(QStringLiteral("lbl_ChCursor"));
  ASSERT_NE(readout, nullptr);
  const auto cross = [&] {
    const QString before = readout->text();
    for (int i = 0; i < 5; ++i) QTest::mouseMove(&chart, open[next++ % open.size()]);
    EXPECT_NE(readout->text(), before) << "the chart followed the mouse";
  };
  for (const char *keys : {"1", "2", "+", "=", "5"}) {
    cross();
    QWidget *focus = QApplication::focusWidget();
    ASSERT_EQ(focus, box) << "before typing " << keys;
    QTest::keyClicks(focus, keys);
  }
  EXPECT_EQ(box->cleanText(), "125");
  EXPECT_EQ(chart.ImageScale(), scale) << "the chart was not zoomed";
}
