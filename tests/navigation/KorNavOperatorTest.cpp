// The navigation window as an operator uses it: both layouts, the tracked
// frame's fall-back, read-outs that expire in virtual time, the job and
// its speed of sound, the relative chart, choosing charts with their saved
// views, held zoom and pan buttons, dragging, and the chart editor.
#include "navigation/window/KorNavForm.h"

#include "DecimalBoxTyping.h"
#include "KorNavRig.h"
#include "LayoutCheck.h"
#include "ProjUtm.h"
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/RadioGroup.h"
#include "ins/ConSolvane.h"
#include "ins/PopupSolvaneDiagForm.h"
#include "ins/PopupSolvaneSetupForm.h"
#include "links/ALed.h"
#include "logging/Geodesy.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/processing/KorNavDataRec.h"
#include "sonar/controls/AttitudeDisplay.h"
#include "sonar/plot/SonPlot.h"
#include "tools/navscenario/Scenario.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

using kornav_test::InWindow;
using kornav_test::KorNavRig;
using kornav_test::ScrollIntoView;

TEST(KorNavOperator, BothLayoutsInChartAndPPI) {
  KorNavRig rig;
  {
    auto w = rig.Window(false, true);
    EXPECT_FALSE(w->VehicleLayout());
    QWidget *chart = w->ChartTrackerDisplay();
    QWidget *column = w->Panel("pan_NavSelect");
    ASSERT_TRUE(chart->isVisible());
    EXPECT_TRUE(column->isVisible());
    EXPECT_GE(InWindow(w.get(), column).left(), InWindow(w.get(), chart).right()) << "the column beside the chart";
    EXPECT_TRUE(w->Panel("panMain")->isVisible());
    EXPECT_FALSE(w->Panel("panTrevanixChart")->isVisible());
    EXPECT_EQ(testing_support::LayoutFaults(w.get()), std::vector<std::string>{});
    rig.Grab(*w, "KorNavChart.png");
    w->SetChartMode(false);
    EXPECT_FALSE(chart->isVisible());
    EXPECT_TRUE(w->USBLPPIPlot()->isVisible());
    EXPECT_FALSE(w->Panel("panVehicle")->isVisible());
    // A double click folds a group to its title and back.
    QWidget *tracked = w->Panel("gb_PosKorNav");
    const int full = tracked->height();
    const auto doubleClickTitle = [tracked] {
      QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(8, 4), tracked->mapToGlobal(QPointF(8, 4)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(tracked, &e);
    };
    doubleClickTitle();
    EXPECT_LT(tracked->maximumHeight(), full);
    doubleClickTitle();
    EXPECT_EQ(tracked->maximumHeight(), QWIDGETSIZE_MAX);
  }
  auto w = rig.Window(true, true);
  // The strips laid out as the settings left them.
  QCoreApplication::processEvents();
  ASSERT_TRUE(w->VehicleLayout());
  EXPECT_FALSE(w->Panel("panMain")->isVisible());
  EXPECT_FALSE(w->Panel("pan_NavSelect")->isVisible());
  QWidget *strip = w->Panel("panTrevanixChart");
  ASSERT_TRUE(strip->isVisible());
  QWidget *chart = w->ChartTrackerDisplay();
  // The strip scrolls sideways in its row, which lies in the chart's group.
  const QWidget *stripRow = strip->parentWidget()->parentWidget();
  ASSERT_TRUE(qobject_cast<const QScrollArea *>(stripRow));
  EXPECT_LE(InWindow(w.get(), stripRow).bottom(), InWindow(w.get(), chart).top()) << "the strip above the chart";
  EXPECT_TRUE(InWindow(w.get(), w->Panel("gb_Chart")).contains(InWindow(w.get(), stripRow)));
  // Above the chart each caption runs beside its value, the range over the
  // bearing, so that the strip stays two rows high.
  QLabel *range = w->VehicleLabel("pan_ROVRng"), *rangeValue = w->VehicleLabel("pan_RngVal");
  QLabel *bearing = w->VehicleLabel("pan_ROVBrg");
  EXPECT_EQ(range->text(), "Range ROV");
  EXPECT_EQ(bearing->text(), "Bearing ROV");
  EXPECT_EQ(InWindow(w.get(), range).top(), InWindow(w.get(), rangeValue).top());
  EXPECT_LT(InWindow(w.get(), range).bottom(), InWindow(w.get(), bearing).top());
  // With no tool bar, the range and rate bars dock in the strip above the
  // chart after the read-outs, which the ping lamp opens; the ship's
  // position and the datum grid sit beside the unit's.
  QWidget *control = w->panControl();
  ASSERT_TRUE(w->sb_Range()->isVisible());
  EXPECT_TRUE(w->sb_Rate()->isVisible());
  EXPECT_TRUE(strip->isAncestorOf(control));
  EXPECT_GT(InWindow(w.get(), control).left(), InWindow(w.get(), w->Panel("panTrevanixReadouts")).right())
      << "after the read-outs";
  EXPECT_TRUE(ScrollIntoView(control));
  EXPECT_TRUE(w->rect().contains(InWindow(w.get(), control)));
  EXPECT_TRUE(w->LedPing()->isVisible());
  EXPECT_TRUE(InWindow(w.get(), strip).contains(InWindow(w.get(), w->LedPing())));
  EXPECT_EQ(w->VehicleLabel("panShipPos")->text(), "SHIP");
  EXPECT_TRUE(w->Panel("grDatum")->isVisible());
  EXPECT_EQ(testing_support::LayoutFaults(w.get()), std::vector<std::string>{});
  rig.Grab(*w, "KorNavVehicleChart.png");

  // On the PPI: a panel at the plot's top right, captions over each other.
  w->SetChartMode(false);
  QWidget *panel = w->Panel("panTrevanixPPI");
  ASSERT_TRUE(panel->isVisible());
  EXPECT_FALSE(strip->isVisible());
  const QRect plot = InWindow(w.get(), w->USBLPPIPlot()), onPlot = InWindow(w.get(), panel);
  EXPECT_GT(plot.height(), w->height() * 3 / 4) << "the plot fills the window";
  EXPECT_TRUE(plot.contains(onPlot));
  EXPECT_EQ(onPlot.right(), plot.right());
  EXPECT_LT(InWindow(w.get(), range).top(), InWindow(w.get(), bearing).top());
  EXPECT_EQ(InWindow(w.get(), range).left(), InWindow(w.get(), bearing).left());
  // The bars float at the plot's top right with the read-outs under them,
  // the ping lamp at its top left; the datum grid goes.
  ASSERT_TRUE(w->sb_Range()->isVisible());
  const QRect bars = InWindow(w.get(), control);
  EXPECT_EQ(bars.top(), plot.top());
  EXPECT_GT(bars.left(), plot.center().x());
  EXPECT_GE(onPlot.top(), bars.bottom()) << "the read-outs under the bars";
  const QRect ping = InWindow(w.get(), w->panPing());
  EXPECT_EQ(ping.topLeft(), plot.topLeft());
  EXPECT_TRUE(ping.contains(InWindow(w.get(), w->LedPing())));
  EXPECT_FALSE(w->Panel("grDatum")->isVisible());
  EXPECT_EQ(testing_support::LayoutFaults(w.get()), std::vector<std::string>{});
  rig.Grab(*w, "KorNavVehiclePPI.png");
}

TEST(KorNavOperator, TrackedFrameFallsBackAndTheINSFollowsIt) {
  KorNavRig rig;
  auto w = rig.Window(false, false);
  QComboBox *type = w->cb_TrackedPosType();
  // A fixed platform with no known position has no world frame.
  w->CurrentJob.Platform.PlatformType = 0;
  w->CurrentJob.Platform.CompassSource = 2;
  w->ConSolvane1()->SetEnabled(false);
  type->setCurrentIndex(2);
  w->cb_TrackedPosTypeChange();
  EXPECT_EQ(type->currentIndex(), 0);
  EXPECT_EQ(w->ConSolvane1()->USBLMode(), umRel);
  EXPECT_EQ(w->gr_PosKorNav()->horizontalHeaderItem(0)->text(), "Transducer Relative");
  type->setCurrentIndex(1);
  w->cb_TrackedPosTypeChange();
  EXPECT_EQ(type->currentIndex(), 1);

  // A vessel with a GPS position and a compass has one; an INS on it takes
  // only world positions.
  w->CurrentJob.Platform.PlatformType = 1;
  w->ApplyVesselOutline();
  w->PlotShipPosition(true, TLLRec{57.1, -2.05, 0});
  w->ConSolvane1()->SetEnabled(true);
  type->setCurrentIndex(0);
  w->cb_TrackedPosTypeChange();
  EXPECT_EQ(type->currentIndex(), 2);
  EXPECT_EQ(w->ConSolvane1()->USBLMode(), umAbs);
  EXPECT_TRUE(w->WorldTrack());
}

TEST(KorNavOperator, TheVesselOnThePPIAndTheChartsRangeRings) {
  KorNavRig rig;
  auto w = rig.Window(false, false);
  TNavJobRec &job = w->CurrentJob;
  job.Platform.PlatformType = 1;
  job.Platform.Vessel.Length = 20;
  job.Platform.Vessel.Beam = 6;
  job.Platform.Vessel.BowAngle = 175;
  job.Acoustic.XdcrOffset.X = 1.25;
  job.Acoustic.XdcrOffset.Y = -4;
  w->ApplyVesselOutline();
  TSonPlot &ppi = *w->USBLPPIPlot();
  EXPECT_EQ(ppi.ShipLength(), 200);
  EXPECT_EQ(ppi.ShipWidth(), 60);
  EXPECT_EQ(ppi.ShipBow(), 3);
  EXPECT_EQ(ppi.ShipCentre(), QPoint(-12, -40)) << "halves to even";
  EXPECT_EQ(w->Panel("gb_DatumPos")->property("title").toString(), "Ships Position");
  // The rings centre on the transducer: its offsets turned by the heading.
  w->ChartTrackerDisplay()->Manager().SetShipHeading(90);
  w->PlotShipPosition(false, TLLRec{57.1, -2.05, 0});
  w->UpdatePPICentre();
  const TENRec &ship = w->VesselGrid();
  EXPECT_NEAR(w->ChartTrackerDisplay()->PPICentre.East - ship.East, -4, 1e-9);
  EXPECT_NEAR(w->ChartTrackerDisplay()->PPICentre.North - ship.North, -1.25, 1e-9);
  job.Platform.PlatformType = 0;
  w->ApplyVesselOutline();
  EXPECT_EQ(w->Panel("gb_DatumPos")->property("title").toString(), "Datum Position");
}

TEST(KorNavOperator, ReadOutsExpireFiveTicksAfterTheLastValue) {
  KorNavRig rig;
  auto w = rig.Window(false, false);
  w->MutableSettings().CoordinateSystem = 1;
  navscenario::Scenario scenario;
  ASSERT_TRUE(scenario.Parse("ship 53.5 -3.25 45 0\n")) << scenario.Error();
  TConGlobals &g = rig.globals;
  // The ship's attitude arrives with every tick, then stops.
  for (int t = 0; t < 3; ++t) {
    if (t > 0) rig.timers.Tick();
    const navscenario::ShipState s = scenario.ShipAt(t);
    TCompassRec compass;
    compass.Heading = s.heading;
    compass.Flags = TCompassRec::cfHeading | TCompassRec::cfRoll | TCompassRec::cfPitch;
    g.SetShipCompass(compass);
    g.SetAltitude(12.5);
    w->PlotShipPosition(false, TLLRec{s.lat, s.lon, 0});
  }
  EXPECT_TRUE(w->AttComp()->isVisible());
  EXPECT_TRUE(w->AttDisp()->isVisible());
  EXPECT_TRUE(w->Panel("gb_Altitude")->isVisible());
  EXPECT_EQ(w->findChild<QLabel *>("lbl_GlobalAltitude")->text(), "41.0ft");
  EXPECT_NEAR(w->ConKorNav1()->KorNavCalcProc().GetShipHeading(), 45, 1e-9);
  QTableWidget *ship = w->gr_ShipPos();
  EXPECT_EQ(ship->item(0, 0)->text(), QString::fromUtf8("53° 30' 0.00\""));
  EXPECT_EQ(ship->item(1, 0)->text(), QString::fromUtf8("    3° 15' 0.00\""));
  EXPECT_EQ(ship->item(0, 1)->text(), "N");
  EXPECT_EQ(ship->item(1, 1)->text(), "W");
  for (int tick = 1; tick <= 4; ++tick) {
    rig.timers.Tick();
    EXPECT_TRUE(w->AttComp()->isVisible()) << tick;
  }
  rig.timers.Tick();
  EXPECT_FALSE(w->AttComp()->isVisible());
  EXPECT_FALSE(w->AttDisp()->isVisible());
  EXPECT_FALSE(w->Panel("gb_Altitude")->isVisible());
  EXPECT_FALSE(w->Panel("pan_SBL1")->isVisible());
  EXPECT_FALSE(g.ShipCompass().Flags & TCompassRec::cfHeading) << "nothing goes on using the lost heading";
  EXPECT_FALSE(w->MenuAction(w->pmKorNav(), "pmShipsHeadup")->isEnabled());
}

TEST(KorNavOperator, AFixedHeadingAndTheVehicleDepth) {
  KorNavRig rig;
  auto w = rig.Window(false, false);
  TNavJobRec &job = w->CurrentJob;
  job.Valid = true;
  job.Platform.CompassSource = 0;
  job.Acoustic.AttSensCorrYaw = -10;
  job.Acoustic.AttSensor = 1;
  TCompassRec compass;
  compass.Heading = 123;
  compass.Flags = TCompassRec::cfHeading;
  rig.globals.SetShipCompass(compass);
  EXPECT_NEAR(w->ConKorNav1()->KorNavCalcProc().GetShipHeading(), 350, 1e-9);
  w->ConKorNav1()->SetImperialUnits(false);
  w->ShowVehicleDepth(12.34);
  EXPECT_EQ(w->findChild<QLabel *>("panDepth")->text(), "12.3m");
}

TEST(KorNavOperator, TheJobsSpeedOfSoundAndTheEdits) {
  KorNavRig rig;
  rig.globals.SetVOS(1490);
  TNavJobRec job;
  job.GPSRead = job.PlatformRead = true;
  job.Platform.PlatformType = 0;
  job.Acoustic.UseVOS = 1480;
  rig.WriteJob("Survey", job);
  auto w = rig.Window(false, false);
  ASSERT_TRUE(w->CurrentJob.Valid);
  EXPECT_EQ(w->DockCaption(), "Nav (Job Loaded): Survey");
  EXPECT_TRUE(w->MenuAction(w->pmKorNavComment(), "pmSetFixedPos")->isVisible()) << "a fixed platform";
  EXPECT_EQ(w->USBLSoundVelocity(), 1490) << "the system's by default";
  w->SetUseSystemVOS(false);
  EXPECT_EQ(w->USBLSoundVelocity(), 1480);
  EXPECT_EQ(w->ConKorNav1()->GetSoundVelocity(), 1480);
  EXPECT_EQ(w->findChild<QLabel *>("lblPPIVOSUsed")->text(), "Job VOS");

  // Typing into an edit: nothing on the way ("1455" of "14555" never
  // reaches the head); a finished speed within 1450..1550 is used as typed,
  // mirrored and kept by the job, any other is refused whole.
  QLineEdit *edit = w->edtPPIVOS();
  using testing_support::TFinish;
  testing_support::CheckDecimalBox(
      {"VOS", 1450, 1550, 1500.5, 1480, {TFinish::Enter, TFinish::Tab}, [&](const auto &type, TFinish) {
         type(edit);
         const double used = w->USBLSoundVelocity();
         EXPECT_EQ(w->ConKorNav1()->GetSoundVelocity(), used);
         EXPECT_EQ(w->sbChartVOS()->text().toDouble(), used) << "mirrored";
         w->SetUSBLSoundVelocity(1480);
         return used;
       }});
  testing_support::TypeOver(edit, "14555");
  EXPECT_EQ(w->USBLSoundVelocity(), 1480) << "nothing on the way";
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(w->USBLSoundVelocity(), 1455);
  EXPECT_EQ(rig.settings.reg.ReadFloat(NavJobKey("Survey") + "\\Kor Acoustic Nav", "AcoUseVOS", 0), 1455);

  // A job speed outside 1400..1600 gives way to the system's.
  w->CurrentJob.Acoustic.UseVOS = 1399;
  w->SelectVOSSource();
  EXPECT_EQ(w->USBLSoundVelocity(), 1490);
}

TEST(KorNavOperator, NoChartsMakeTheRelativeChartFromTheHeadsRange) {
  KorNavRig rig;
  rig.settings.reg.WriteInteger(rig.kHead, "PPIRange", 25);
  auto w = rig.Window(false, true);
  ASSERT_EQ(w->cbCharts()->currentText(), "RelativeChart");
  const std::string key = std::string(rig.kCharts) + "\\RelativeChart";
  TRegistryCtrl &r = rig.settings.reg;
  const QImage picture(QString::fromStdString(r.ReadString(key, "BmpPath", "")));
  ASSERT_FALSE(picture.isNull());
  const double sizeX = r.ReadFloat(key, "SizeX", 0), sizeY = r.ReadFloat(key, "SizeY", 0);
  EXPECT_EQ(sizeY, 50);
  EXPECT_DOUBLE_EQ(sizeX, double(picture.width()) / picture.height() * 50);
  EXPECT_DOUBLE_EQ(r.ReadFloat(key, "OriginX", 0) + sizeX / 2, 0) << "the ship at the centre";
  EXPECT_DOUBLE_EQ(r.ReadFloat(key, "OriginY", 0) - sizeY / 2, 0);
  EXPECT_EQ(r.ReadString(key, "ZoneP", ""), "N");
  EXPECT_EQ(r.ReadInteger(key, "ZoneM", 0), 30);
}

// On a fresh install's relative chart the ship is the origin: a GPS fix
// puts it there with the view and the range rings (on the transducer,
// turned with the ship), and a unit's fix lands beside it on the screen. On
// a world chart the rings follow the ship's grid position, with no compass.
TEST(KorNavOperator, TheShipItsViewAndItsRingsStandWhereTheChartPutsThem) {
  const TLLRec start{57.1, -2.05, 0}, later{57.1002, -2.0497, 0};
  TNavJobRec job;
  job.GPSRead = job.PlatformRead = true;
  job.Platform.PlatformType = 1;
  job.Platform.HaveGPS = true;
  job.Platform.CompassSource = 2; // the ship's compass
  job.Acoustic.XdcrOffset.X = 2;  // starboard
  job.Acoustic.XdcrOffset.Y = 5;  // forward
  {
    KorNavRig rig;
    rig.settings.reg.WriteInteger(rig.kHead, "PPIRange", 50); // a chart 100 m high
    rig.WriteJob("Survey", job);
    auto w = rig.Window(false, true);
    ASSERT_EQ(w->cbCharts()->currentText(), "RelativeChart");
    ASSERT_EQ(w->cb_AutoCentre()->currentText(), "AutoCentre Ship") << "a fresh window's";
    TChartDisplay &chart = *w->ChartTrackerDisplay();
    TCompassRec compass;
    compass.Heading = 90;
    compass.Flags = TCompassRec::cfHeading;
    rig.globals.SetShipCompass(compass);
    for (const TLLRec &at : {start, later}) {
      w->PlotShipPosition(true, at);
      const TENRec ship = chart.Manager().ShipTrack().back()->GridPos();
      EXPECT_EQ(ship.East, 0);
      EXPECT_EQ(ship.North, 0);
      // Heading east: the transducer 5 m east and 2 m south of the ship.
      EXPECT_NEAR(chart.PPICentre.East, 5, 1e-9);
      EXPECT_NEAR(chart.PPICentre.North, -2, 1e-9);
      const TENRec centre = chart.ScreenToMap(chart.GetViewCentre());
      EXPECT_LT(std::hypot(centre.East, centre.North), 0.2) << "the view on the ship";
    }
    // A unit 3 m to starboard and 4 ahead of the transducer: 9 m east and
    // 5 m south of the ship, on the screen.
    TConKorNav &nav = *w->ConKorNav1();
    rig.SelectUnits(*w, {3});
    w->ConKorNav1NavPingID(&nav, 3);
    nav.KorNavCalcProc().NavMessage.Set<uint16_t>(kornavrec::UnitId, 3);
    nav.FixUsable = true;
    nav.TrackedUnitOffset = {3, 4, -12};
    nav.KorNavCalcProc().ShipCoordAtFix = nav.KorNavCalcProc().GetShipCoord(); // the ship the fix was split by
    w->ConKorNav1Data(&nav, nav.NavDataMsg());
    const auto &track = chart.Manager().GetUnitTrack(3);
    ASSERT_EQ(track.size(), 1u);
    EXPECT_NEAR(track.back()->GridPos().East, 9, 1e-9);
    EXPECT_NEAR(track.back()->GridPos().North, -5, 1e-9);
    TPoint at;
    ASSERT_TRUE(chart.MapToScreen(track.back()->GridPos(), at));
    EXPECT_TRUE(chart.rect().contains(at.X, at.Y)) << at.X << ", " << at.Y;
  }
  KorNavRig rig;
  TENRec first, second;
  LatLongToUTM(first, start, 9);
  LatLongToUTM(second, later, 9);
  rig.WriteChart("Harbour", first.East - 200, first.North + 150);
  rig.WriteJob("Survey", job);
  auto w = rig.Window(false, true);
  w->cbCharts()->setCurrentIndex(w->cbCharts()->findText("Harbour"));
  w->cbChartsChange();
  ASSERT_FALSE(w->ChartTrackerDisplay()->IsRelativeChart());
  const TChartDisplay &chart = *w->ChartTrackerDisplay();
  for (const auto &[position, ship] : {std::pair{start, first}, std::pair{later, second}}) {
    w->PlotShipPosition(true, position);
    // No compass: heading 0, the transducer 2 m east and 5 m north.
    EXPECT_NEAR(chart.PPICentre.East, ship.East + 2, 0.01);
    EXPECT_NEAR(chart.PPICentre.North, ship.North + 5, 0.01);
  }
}

// A chart of Sydney's harbour whose zone was typed "56S" (zone 56 south, as
// it is often written; band S lies at 32 to 40 N), one typed "56H" and one
// stored without a letter: the ship's GPS at 33.86 S (band H) puts it on
// each where PROJ puts its latitude and longitude on the chart, 200 m from
// its left edge and 150 m from its top.
TEST(KorNavOperator, ASouthernChartKeepsItsShipWhateverItsZoneLetter) {
  const testing_support::ProjUtm proj(56, true);
  ASSERT_TRUE(proj.Ok());
  const TLLRec ship{-33.86, 151.21, 0};
  const auto grid = proj.Grid(ship.Lat, ship.Lon);
  TNavJobRec job;
  job.GPSRead = job.PlatformRead = true;
  job.Platform.PlatformType = 1;
  job.Platform.HaveGPS = true;
  for (const char *letter : {"S", "H", ""}) {
    SCOPED_TRACE(*letter ? letter : "no letter");
    KorNavRig rig;
    rig.WriteChart("Harbour", grid[0] - 200, grid[1] + 150); // 400 x 300 m, a metre a pixel
    const std::string key = std::string(rig.kCharts) + "\\Harbour";
    rig.settings.reg.WriteString(key, "ZoneP", letter);
    rig.settings.reg.WriteInteger(key, "ZoneM", 56);
    rig.WriteJob("Survey", job);
    auto w = rig.Window(false, true);
    w->cbCharts()->setCurrentIndex(w->cbCharts()->findText("Harbour"));
    w->cbChartsChange();
    const TChartDisplay &chart = *w->ChartTrackerDisplay();
    ASSERT_FALSE(chart.IsRelativeChart());
    w->PlotShipPosition(true, ship);
    ASSERT_FALSE(chart.Manager().ShipTrack().empty());
    TPoint at;
    ASSERT_TRUE(chart.MapToScreen(chart.Manager().ShipTrack().back()->GridPos(), at));
    const TRect r = chart.ChartRect();
    EXPECT_NEAR(at.X, r.Left + 200 / chart.XRes(), 1.5);
    EXPECT_NEAR(at.Y, r.Top + 150 / chart.YRes(), 1.5);
  }
}

// A window made while a log is replayed reads its charts from the replayed
// settings: its relative chart is made there, and the live settings and the
// data folder's charts are left as they were.
TEST(KorNavOperator, AReplayMakesItsRelativeChartInTheReplayedSettings) {
  KorNavRig rig;
  TRegistryCtrl &r = rig.settings.reg;
  const std::string replayed = "\\V4Log\\SOFTWARE\\Brekkanso\\Drosna";
  r.SetRegPath(replayed);
  r.WriteString(rig.kWindow, "Head", "KorNav 90");
  auto w = rig.Create(false, true);
  w->resize(1100, 760);
  w->show();
  w->LoadSettings();
  ASSERT_EQ(w->cbCharts()->currentText(), "RelativeChart");
  EXPECT_TRUE(w->ChartTrackerDisplay()->ChartLoaded());
  EXPECT_TRUE(w->ChartTrackerDisplay()->IsRelativeChart());
  const std::string key = replayed + "\\Charts\\RelativeChart";
  const QString picture = QString::fromStdString(r.ReadString(key, "BmpPath", ""));
  EXPECT_FALSE(QImage(picture).isNull()) << picture.toStdString();
  EXPECT_FALSE(r.KeyExists("\\SOFTWARE\\Brekkanso\\Drosna", "Charts")) << "nothing in the live charts";
  EXPECT_FALSE(QFileInfo::exists(rig.home.filePath("Charts/RelativeChart.bmp"))) << "nor in the data folder";
}

TEST(KorNavOperator, ChoosingChartsRestoresEachSavedView) {
  KorNavRig rig;
  rig.WriteChart("Harbour", 500000, 6300300);
  rig.WriteChart("Approach", 600000, 6400300);
  rig.settings.reg.WriteInteger(rig.kWindow, "AutoCentreChartIdx", 0);
  auto w = rig.Window(false, true);
  QComboBox *charts = w->cbCharts();
  const auto choose = [&](const char *name) {
    // As the operator does: the list has the focus, arrow keys pick.
    charts->setFocus();
    for (int guard = 0; guard < charts->count() && charts->currentText() != name; ++guard)
      QTest::keyClick(charts, charts->findText(name) > charts->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(charts->currentText(), name);
  };
  choose("Harbour");
  for (int i = 0; i < 3; ++i) QTest::mouseClick(w->findChild<QToolButton *>("BitBtnScrollRight"), Qt::LeftButton);
  const TENRec harbour = w->ViewCentre();
  choose("Approach");
  QTest::mouseClick(w->findChild<QToolButton *>("BitBtnScrollUp"), Qt::LeftButton);
  const TENRec approach = w->ViewCentre();
  EXPECT_GT(approach.East, 599000);
  choose("Harbour");
  EXPECT_NEAR(w->ViewCentre().East, harbour.East, 1e-6);
  EXPECT_NEAR(w->ViewCentre().North, harbour.North, 1e-6);
  choose("Approach");
  EXPECT_NEAR(w->ViewCentre().East, approach.East, 1e-6);
  EXPECT_NEAR(w->ViewCentre().North, approach.North, 1e-6);
}

TEST(KorNavOperator, AHeldButtonRepeatsAfterASecondThenFiveTimesASecond) {
  KorNavRig rig;
  rig.WriteChart("Harbour", 500000, 6300300);
  auto w = rig.Window(false, true);
  TChartDisplay &chart = *w->ChartTrackerDisplay();
  QToolButton *right = w->findChild<QToolButton *>("BitBtnScrollRight");
  auto *timer = w->findChild<QTimer *>("ZoomTimer");
  const double x0 = chart.OffsetX();
  QTest::mousePress(right, Qt::LeftButton);
  ASSERT_TRUE(timer->isActive());
  // The timer's intervals give the repeats' times: 1.0, 1.2 and 1.4 s.
  std::vector<int> at;
  int elapsed = 0;
  for (int tick = 0; tick < 3; ++tick) {
    elapsed += timer->interval();
    at.push_back(elapsed);
    QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_DOUBLE_EQ(chart.OffsetX(), x0 + 20 * (tick + 1)) << "a pair of steps each repeat";
  }
  EXPECT_EQ(at, (std::vector<int>{1000, 1200, 1400}));
  QTest::mouseRelease(right, Qt::LeftButton);
  EXPECT_FALSE(timer->isActive());
  EXPECT_DOUBLE_EQ(chart.OffsetX(), x0 + 70) << "and the click's own step on release";
  // A held zoom speeds up by 0.01 each step.
  const double scale = chart.ImageScale();
  w->ZoomButtonDown(1, Qt::NoModifier);
  QMetaObject::invokeMethod(timer, "timeout");
  EXPECT_NEAR(chart.ImageScale(), scale + 0.075 + 0.085, 1e-6);
  w->ZoomButtonUp(Qt::NoModifier);
}

TEST(KorNavOperator, PanningAndDraggingFollowInverseNavigation) {
  KorNavRig rig;
  rig.WriteChart("Harbour", 500000, 6300300);
  rig.settings.reg.WriteBool(rig.kWindow, "InverseCursorNavigation", true);
  rig.settings.reg.WriteInteger(rig.kWindow, "AutoCentreChartIdx", 1);
  auto w = rig.Window(false, true);
  TChartDisplay &chart = *w->ChartTrackerDisplay();
  const double x0 = chart.OffsetX(), y0 = chart.OffsetY();
  QTest::mouseClick(w->findChild<QToolButton *>("BitBtnScrollLeft"), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(chart.OffsetX(), x0 + 10) << "inverse: Pan Left moves the picture right";
  QTest::mouseClick(w->findChild<QToolButton *>("BitBtnScrollDown"), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(chart.OffsetY(), y0 - 10);
  EXPECT_EQ(w->cb_AutoCentre()->currentIndex(), 0) << "a moved view follows nothing";

  // With the pan tool the picture follows the mouse.
  w->cb_AutoCentre()->setCurrentIndex(1);
  QTest::mouseClick(w->findChild<QToolButton *>("BtnEnableDrag"), Qt::LeftButton);
  ASSERT_TRUE(chart.PanMode());
  const double x1 = chart.OffsetX(), y1 = chart.OffsetY();
  QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  QMouseEvent move(QEvent::MouseMove, QPointF(130, 90), chart.mapToGlobal(QPointF(130, 90)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&chart, &move);
  QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(130, 90));
  EXPECT_DOUBLE_EQ(chart.OffsetX(), x1 + 30);
  EXPECT_DOUBLE_EQ(chart.OffsetY(), y1 - 10);
  EXPECT_EQ(w->cb_AutoCentre()->currentIndex(), 0);
}

TEST(KorNavOperator, AChartAddedInTheEditorAppearsInTheList) {
  KorNavRig rig;
  auto w = rig.Window(false, true);
  w->ConKorNav1()->SetImperialUnits(false);
  const QString picture = rig.home.filePath("Quay.png");
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  ASSERT_TRUE(image.save(picture));
  w->mnuCreateMapOverlayClick(0);
  TMapEditorForm *editor = w->MapEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isModal());
  ASSERT_TRUE(editor->LoadImage(picture.toStdString()));
  editor->EditLength->setText("400");
  editor->EditHeight->setText("200");
  editor->RadioButtonClick(2);
  editor->EditEasting->setText("500000");
  editor->EditNorthing->setText("6200000");
  editor->EditZone->setText("30U");
  editor->BtnSaveClick();
  EXPECT_EQ(w->cbCharts()->currentText(), "Quay");
  EXPECT_GE(w->cbCharts()->findText("RelativeChart"), 0);
  EXPECT_EQ(rig.settings.reg.ReadFloat(rig.kWindow, "CentreE", 0), 500200);
  EXPECT_EQ(rig.settings.reg.ReadFloat(rig.kWindow, "CentreN", 0), 6199900) << "the top left corner given";
  EXPECT_TRUE(w->ChartTrackerDisplay()->ChartLoaded());
}

TEST(KorNavOperator, MenusOpenWithTheirStates) {
  KorNavRig rig;
  auto w = rig.Window(false, true);
  w->SetLastMouseDown(TPoint{5, 5});
  w->pmKorNavCommentPopup();
  EXPECT_FALSE(w->MenuAction(w->pmKorNavComment(), "Editmarker1")->isEnabled()) << "no marker there";
  EXPECT_FALSE(w->MenuAction(w->pmKorNavComment(), "ShowIDOnly1")->isVisible());
  w->pmuMainPopup();
  EXPECT_FALSE(w->MenuAction(w->pmKorNav(), "pmCursor")->isVisible()) << "the chart is shown";
  w->ShipTrailPaused = true;
  w->pmKorNavCommentPopup();
  EXPECT_TRUE(w->MenuAction(w->pmKorNavComment(), "PauseShipTrail1")->isChecked());
  w->mnuPellixNavClick();
  EXPECT_TRUE(w->MenuAction(w->ContainerMenu(), "mnuUseSystemVOS")->isChecked());
  EXPECT_TRUE(w->MenuAction(w->ContainerMenu(), "mnuJob")->isEnabled());
  // Choosing the source in use again hides its controls.
  w->SetChartMode(false);
  w->mnuUseVOSClick(false);
  ASSERT_TRUE(w->Panel("GroupBoxVOS")->isVisibleTo(w.get()));
  w->mnuUseVOSClick(false);
  EXPECT_FALSE(w->Panel("GroupBoxVOS")->isVisibleTo(w.get()));
}

// The chart strip's Chart, Grid and Scale boxes start as the kept settings
// left the chart (a fresh install's scale bar showed beside an empty box).
TEST(KorNavOperator, TheChartStripsBoxesSayWhatTheChartShows) {
  struct Case {
    bool map, grid, scale;
  };
  for (const Case c : {Case{true, false, true}, Case{false, true, false}}) {
    KorNavRig rig;
    rig.settings.reg.WriteBool(KorNavRig::kWindow, "ShowMap", c.map);
    rig.settings.reg.WriteBool(KorNavRig::kWindow, "ShowGrid", c.grid);
    rig.settings.reg.WriteBool(KorNavRig::kWindow, "ShowScale", c.scale);
    auto w = rig.Window(false, true);
    const TChartDisplay &chart = *w->ChartTrackerDisplay();
    ASSERT_EQ(chart.ScaleDisplayVisible(), c.scale);
    ASSERT_EQ(chart.GridOn(), c.grid);
    EXPECT_EQ(w->findChild<QCheckBox *>("ck_ShowChart")->isChecked(), chart.ShowMap()) << c.map;
    EXPECT_EQ(w->findChild<QCheckBox *>("ck_ChartGrid")->isChecked(), c.grid);
    EXPECT_EQ(w->findChild<QCheckBox *>("ckScaleVisible")->isChecked(), c.scale);
  }
}

// Over the PPI the attitude strip takes the PPI's background and text
// colours (palette entries 5 and 4): it showed dark grey captions on grey,
// the colours of the key list's fifth and sixth elements.
TEST(KorNavOperator, WhatLiesOnThePPITakesThePlotsColours) {
  for (const bool vehicle : {false, true}) {
    KorNavRig rig;
    auto w = rig.Window(vehicle, false);
    w->resize(900, 600);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const QColor back = w->USBLPPIPlot()->grab().toImage().pixelColor(2, 2);
    ASSERT_EQ(back, QColor(0, 0, 64)) << "the default scheme's PPI background";
    const TAttitudeLook &look = w->AttComp()->Look();
    EXPECT_EQ(look.Color, back) << vehicle;
    EXPECT_EQ(look.CompassBackColor, back) << vehicle;
    EXPECT_EQ(look.FontColor, QColor(255, 255, 0)) << "the PPI's text colour";
    EXPECT_EQ(w->AttDisp()->Look().Color, back) << vehicle;
    if (!vehicle) continue;
    // The texts on the plot read against its background (the bars' values,
    // the link state and the INS lamp's text were black on navy).
    for (const char *name : {"pan_RangeVal", "pan_RateVal", "lbl_NavHub", "labLedPing", "pan_RngVal"}) {
      auto *l = w->findChild<QWidget *>(name);
      ASSERT_NE(l, nullptr) << name;
      l->ensurePolished();
      EXPECT_GE(l->palette().color(l->foregroundRole()).lightness() - back.lightness(), 150) << name;
    }
    // The bars' frames take the plot's background on the plot and the
    // window's in the chart strip (they stayed navy there); the ping lamp
    // keeps its shape in the strip (it was stretched to the strip's height).
    QSlider *range = w->sb_Range();
    const auto frame = [range] { return range->grab().toImage().pixelColor(1, range->height() / 2); };
    EXPECT_EQ(frame(), back);
    w->SetChartMode(true);
    ASSERT_TRUE(range->isVisible());
    EXPECT_EQ(frame(), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(w->LedPing()->width(), w->LedPing()->height());
  }
}

TEST(KorNavOperator, TrailsAndTheShipTrailOfAFixedPlatform) {
  KorNavRig rig;
  auto w = rig.Window(false, false);
  std::string error;
  EXPECT_FALSE(w->SaveTrail(false, rig.home.filePath("none").toStdString(), error)) << "no sub trail to save";
  w->PlotShipPosition(false, TLLRec{57.1, -2.05, 0});
  ASSERT_TRUE(w->SaveTrail(true, rig.home.filePath("ship.TRL").toStdString(), error)) << error;
  EXPECT_TRUE(QFileInfo::exists(rig.home.filePath("ship.TRL.trl")));
  w->ClearShipTrail1Click();
  EXPECT_TRUE(w->ChartTrackerDisplay()->Manager().ShipTrack().empty()) << "a vessel's trail";
  w->CurrentJob.Valid = true;
  w->CurrentJob.Platform.PlatformType = 0;
  w->ClearShipTrail1Click();
  EXPECT_EQ(w->ChartTrackerDisplay()->Manager().ShipTrack().size(), 1u) << "the datum stays";
}

// The vehicle layout's read-outs on the plot fill with the pinged unit's
// name and position at its first fix: the panel floating on the plot grows
// with them, and the captions keep their room without a resize.
TEST(KorNavOperator, TheUnitsCaptionsOnThePlotFitAtOnce) {
  KorNavRig rig;
  auto w = rig.Window(true, false);
  w->ConSolvane1()->SetEnabled(false);
  KorNavRig::SelectUnits(*w, {3});
  ASSERT_TRUE(w->Panel("panTrevanixPPI")->isVisible());
  TConKorNav &nav = *w->ConKorNav1();
  nav.SetImperialUnits(false);
  nav.KorNavCalcProc().NavMessage.Set<uint16_t>(kornavrec::UnitId, 3);
  nav.FixUsable = true;
  nav.TrackedUnitOffset = {3, 4, -12};
  w->ConKorNav1NavPingID(&nav, 3);
  w->ConKorNav1Data(&nav, nav.NavDataMsg());
  EXPECT_EQ(w->VehicleLabel("pan_ROVRng")->text(), "Range T3");
  EXPECT_EQ(w->VehicleLabel("pan_ROVBrg")->text(), "Bearing T3");
  // The longer texts reach the floating panel through posted layout requests.
  testing_support::WaitFor([&] { return testing_support::LayoutFaults(w.get()).empty(); });
  EXPECT_EQ(testing_support::LayoutFaults(w.get()), std::vector<std::string>{});
  rig.Grab(*w, "KorNavVehiclePPIUnit.png");
}

} // namespace

namespace {

struct ControlKeys : TAppFormHost {
  std::vector<int> codes;
  void HandleControlCode(char code) override { codes.push_back(code); }
};

TEST(KorNavOperator, ThePPIsEventsTheKeysAndTheSampleRate) {
  KorNavRig rig;
  auto w = rig.Window(false, false);
  TSonPlot &ppi = *w->USBLPPIPlot();
  ASSERT_TRUE(ppi.isVisible());
  // A new snail length gets as many history entries.
  ppi.SetSnailPoints(7);
  EXPECT_EQ(w->PPIHistory().Length(), 7);
  // A released button or a double click leaves the plot drawn whole again.
  const QPoint top(ppi.Centre().x(), ppi.Centre().y() - ppi.Radius());
  for (const bool doubleClick : {false, true}) {
    ppi.Canvas().Clear(TBasicSonPlot::kRampLow);
    ASSERT_EQ(ppi.Canvas().Pixel(top.x(), top.y()), TBasicSonPlot::kRampLow);
    if (doubleClick)
      QTest::mouseDClick(&ppi, Qt::LeftButton, Qt::NoModifier, ppi.Centre());
    else
      QTest::mouseClick(&ppi, Qt::LeftButton, Qt::NoModifier, ppi.Centre());
    EXPECT_EQ(ppi.Canvas().Pixel(top.x(), top.y()), TBasicSonPlot::kRingColour) << "the outer ring, " << doubleClick;
  }
  // The expand and cycle keys reach the shell as its keys 9 and 10.
  ControlKeys keys;
  w->SetHost(&keys);
  ASSERT_TRUE(w->Panel("YerkPanel")->isVisible());
  QTest::mouseClick(w->findChild<QToolButton *>("ExpandBitBtn"), Qt::LeftButton);
  QTest::mouseClick(w->findChild<QToolButton *>("CycleBitBtn"), Qt::LeftButton);
  EXPECT_EQ(keys.codes, (std::vector<int>{9, 10}));
  w->SetHost(nullptr);
  // The test panel's sample rate reaches the head in whole hertz.
  w->seSampleRate()->setValue(44100.4);
  EXPECT_EQ(w->ConKorNav1()->SampleRate(), 44100);
  // The wheel tells where the pointer is: over the chart it zooms the
  // chart (a step of 0.05), elsewhere nothing.
  w->SetChartMode(true);
  TChartDisplay &chart = *w->ChartTrackerDisplay();
  for (const bool inside : {true, false}) {
    const QPoint at = inside ? chart.rect().center() : QPoint(-50, -50);
    QCursor::setPos(chart.mapToGlobal(at));
    const double before = chart.ImageScale();
    QWheelEvent wheel(QPointF(at), chart.mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&chart, &wheel);
    EXPECT_EQ(w->ChartMouseInside(), inside);
    EXPECT_NEAR(chart.ImageScale(), before + (inside ? 0.05 : 0.0), 1e-9) << inside;
  }
}

TEST(KorNavOperator, TheJobsEllipsoidReachesTheChartAndTheProcessor) {
  KorNavRig rig;
  TNavJobRec job;
  job.GPSRead = job.PlatformRead = true;
  job.Platform.PlatformType = 0;
  job.GPS.Ellipsoid = 3;
  rig.WriteJob("Survey", job);
  auto w = rig.Window(true, true);
  ASSERT_TRUE(w->CurrentJob.Valid);
  EXPECT_EQ(w->ChartTrackerDisplay()->ChartEllipsoid(), 3);
  EXPECT_EQ(w->ConKorNav1()->KorNavCalcProc().Ellipsoid, 3);
  EXPECT_EQ(w->VehicleLabel("panShipPos")->text(), "Datum") << "a fixed platform";
}

TEST(KorNavOperator, TheVehiclePanPadAndTheINSSetup) {
  KorNavRig rig;
  rig.WriteChart("Harbour", 500000, 6300300);
  auto w = rig.Window(true, true);
  QWidget *pad = w->Panel("panScroll");
  ASSERT_TRUE(pad->isVisible());
  EXPECT_TRUE(InWindow(w.get(), w->ChartTrackerDisplay()).contains(InWindow(w.get(), pad)));
  EXPECT_FALSE(w->Panel("BitBtnScrollRight")->isVisible()) << "the pad stands for the strip's buttons";
  TChartDisplay &chart = *w->ChartTrackerDisplay();
  const double x0 = chart.OffsetX();
  auto *right = w->findChild<QToolButton *>("butMapRight");
  QTest::mousePress(right, Qt::LeftButton);
  EXPECT_FALSE(w->findChild<QTimer *>("ZoomTimer")->isActive()) << "the pad never repeats";
  QTest::mouseRelease(right, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(chart.OffsetX(), x0 + 10);

  // The INS set-up: the coordinates follow the tracked frame, the commands
  // wait for the INS to be initialised.
  w->TogglePopup(TbaKorNavForm::TNavPopup::INSSetup);
  ASSERT_TRUE(w->PopupShown(TbaKorNavForm::TNavPopup::INSSetup));
  auto *setup = w->findChild<TfrmPopupSolvaneSetup *>();
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->cbCoords->ItemIndex(), 1);
  EXPECT_FALSE(setup->butZero->isEnabled());
  w->ConSolvane1()->SetInitialised(true);
  rig.timers.Tick();
  EXPECT_TRUE(setup->butZero->isEnabled());
  EXPECT_EQ(testing_support::LayoutFaults(setup), std::vector<std::string>{});
  // The diagnostics popup captions its positions as the set-up's choice.
  // A vessel with a GPS position and a compass has a world frame.
  w->CurrentJob.Platform.PlatformType = 1;
  w->CurrentJob.Platform.CompassSource = 2;
  w->ApplyVesselOutline();
  w->PlotShipPosition(true, TLLRec{57.1, -2.05, 0});
  w->ConSolvane1()->SetEnabled(false);
  w->ConSolvane1()->ShowDiag(true);
  ASSERT_TRUE(w->ConSolvane1()->IsDiagFormVisible());
  for (const auto &[type, caption] : {std::pair{2, "Latitude"}, std::pair{0, "X (N)"}}) {
    w->cb_TrackedPosType()->setCurrentIndex(type);
    w->cb_TrackedPosTypeChange();
    ASSERT_EQ(w->cb_TrackedPosType()->currentIndex(), type);
    EXPECT_EQ(w->ConSolvane1()->DiagForm()->lblLatitude->text(), caption) << type;
  }
  w->ConSolvane1()->ShowDiag(false);
  w->TogglePopup(TbaKorNavForm::TNavPopup::INSSetup);
  EXPECT_FALSE(w->PopupShown(TbaKorNavForm::TNavPopup::INSSetup));
}

} // namespace

// The range bar reaches further than a head's range table (a fresh
// install's head knows one range): pushed past its end, the head keeps the
// range it has and so do the chart's rings, which stay drawn on the ship
// (they were given the range of no entry, 0, and vanished for good, the
// window keeping that range with its settings).
TEST(KorNavOperator, TheRangeBarPushedPastTheHeadsRangesLeavesTheChartsRings) {
  TNavJobRec job;
  job.GPSRead = job.PlatformRead = true;
  job.Platform.PlatformType = 1;
  job.Platform.HaveGPS = true;
  KorNavRig rig;
  rig.settings.reg.WriteString(rig.kHead, "RangesDM", "100,200");
  rig.WriteJob("Survey", job);
  auto w = rig.Window(false, true);
  ASSERT_EQ(w->cbCharts()->currentText(), "RelativeChart");
  TChartDisplay &chart = *w->ChartTrackerDisplay();
  w->PlotShipPosition(true, TLLRec{57.1, -2.05, 0});
  QTest::mouseClick(w->findChild<QCheckBox *>("ck_PPI"), Qt::LeftButton);
  ASSERT_TRUE(chart.PPIOn());
  const auto ringPixels = [&chart] {
    const QImage layer = chart.LayerPicture(3);
    int n = 0;
    for (int y = 0; y < layer.height(); ++y)
      for (int x = 0; x < layer.width(); ++x) n += qAlpha(layer.pixel(x, y)) != 0;
    return n;
  };
  auto *bar = w->findChild<QSlider *>("sb_Range");
  ASSERT_NE(bar, nullptr);
  TConKorNav &nav = *w->ConKorNav1();
  // Step by step along the bar with the keyboard, as the operator does:
  // the second range, then past the end.
  for (const int wanted : {1, 1, 1}) {
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(nav.GetRangeIndex(), wanted);
    EXPECT_EQ(bar->value(), wanted) << "the bar shows the range in use";
    EXPECT_EQ(chart.PPIRange(), 20) << "the range in use, in metres";
    EXPECT_GT(ringPixels(), 0) << "the rings on the chart";
  }
  w.reset();
  EXPECT_EQ(rig.settings.reg.ReadInteger(rig.kHead, "PPIRange", 0), 20) << "kept with the settings";
}
