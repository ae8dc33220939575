// The roads from the main window into the navigation window: a position
// shown on the chart, the L key's marker at the vehicle, and the sonar
// snapshot's picture target, its note and its removal when the snapshot is
// cancelled.
#include "ShellFixtures.h"

#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "ins/ConZephAttSen.h"
#include "logging/CompassProcessor.h"
#include "logging/Geodesy.h"
#include "navigation/markers/MarkerEditorForm.h"
#include "navigation/window/KorNavAttitude.h"
#include "navigation/window/KorNavForm.h"
#include "platform/Prompt.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/charts/TrackPointManager.h"
#include "positioning/head/ConKorNav.h"
#include "shell/CompassForm.h"
#include "shell/DrosnaMainForm.h"
#include "shell/ValuePanel.h"
#include "shell/WindowClasses.h"

#include <QDockWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <gtest/gtest.h>

using namespace shell_test;
namespace fs = std::filesystem;

namespace {

struct NavHooksRig {
  testing_support::MessageRecorder boxes;
  DataModRig data;
  TAppClassTable classes;
  std::unique_ptr<TDrosnaMainForm> main;
  TbaKorNavForm *nav = nullptr;

  NavHooksRig() {
    RegisterWindowClasses(classes, *data.dm);
    data.dm->AppReg()->WriteBool("\\", "firstRun", false);
    main = std::make_unique<TDrosnaMainForm>(*data.dm, classes, QStringList{});
    main->resize(1000, 700);
    main->OpenApp("Sonar");
    for (QDockWidget *d : main->AppDocks())
      if (auto *form = qobject_cast<TbaKorNavForm *>(TBasicAppForm::FormOf(d))) nav = form;
    main->show();
    QCoreApplication::processEvents();
  }
  ~NavHooksRig() { main.reset(); }
  TTrackPointManager &Markers() const { return nav->ChartTrackerDisplay()->Manager(); }
  // The position in the chart's zone.
  TENRec Grid(double lat, double lon) const {
    TENRec grid;
    const TChartDisplay &chart = *nav->ChartTrackerDisplay();
    LatLongToUTMInZone(grid, TLLRec{lat, lon, 0}, chart.ChartEllipsoid(), chart.ChartZone());
    return grid;
  }
};

TEST(NavMainHooks, APositionShownOnTheChartAndTheLKeyAddMarkers) {
  NavHooksRig rig;
  ASSERT_NE(rig.nav, nullptr);
  TbaKorNavForm &nav = *rig.nav;
  const TENRec want = rig.Grid(50.5, -1.25);
  // Not modal: the marker is made at once, where the position lands.
  rig.main->ShowPositionOnNavChart(50.5, -1.25, false);
  ASSERT_EQ(rig.Markers().Markers().size(), 1u);
  const double tolerance = 2 * nav.ChartTrackerDisplay()->YRes() + 1;
  EXPECT_NEAR(rig.Markers().Markers()[0]->GridPos().East, want.East, tolerance);
  EXPECT_NEAR(rig.Markers().Markers()[0]->GridPos().North, want.North, tolerance);
  // Modal: the editor opens and its Ok makes the marker; no sonar window
  // is in a double-click, so the editor is no sonar editor.
  rig.main->ShowPositionOnNavChart(50.501, -1.25, true);
  TfrmPopupKorNavMarker *editor = nav.MarkerEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(editor->SonarFlag);
  EXPECT_TRUE(nav.AddingMarker());
  QTest::mouseClick(editor->btnOk, Qt::LeftButton);
  EXPECT_FALSE(nav.AddingMarker());
  ASSERT_EQ(rig.Markers().Markers().size(), 2u);
  ASSERT_TRUE(nav.SonarDoubleClick);
  EXPECT_FALSE(nav.SonarDoubleClick().has_value());

  // The L key: nothing while the chart is hidden; then a marker at the last
  // fix, or at the vehicle position stored last, through the editor.
  const TENRec fix = rig.Grid(50.502, -1.251);
  TNAVCoord &last = nav.ConKorNav1()->KorNavCalcProc().VehicleAbsFilt;
  last.Easting = fix.East, last.Northing = fix.North, last.Zone = fix.Zone, last.ZoneLetter = fix.Band;
  auto *display = nav.findChild<QToolButton *>(QStringLiteral("sbDisplayChart"));
  ASSERT_NE(display, nullptr);
  display->setChecked(false);
  QTest::keyClick(rig.main->windowHandle(), Qt::Key_L);
  EXPECT_EQ(nav.MarkerEditor(), nullptr);
  display->setChecked(true);
  QTest::keyClick(rig.main->windowHandle(), Qt::Key_L);
  ASSERT_NE(nav.MarkerEditor(), nullptr);
  // Another L while the editor is open adds nothing more.
  QTest::keyClick(rig.main->windowHandle(), Qt::Key_L);
  QTest::mouseClick(nav.MarkerEditor()->btnOk, Qt::LeftButton);
  ASSERT_EQ(rig.Markers().Markers().size(), 3u);
  EXPECT_NEAR(rig.Markers().Markers()[2]->GridPos().East, fix.East, tolerance);
  EXPECT_NEAR(rig.Markers().Markers()[2]->GridPos().North, fix.North, tolerance);

  last = TNAVCoord{};
  const TENRec stored = rig.Grid(50.503, -1.249);
  nav.ConKorNav1()->VehiclePosition = {stored.East, stored.North, 0};
  QTest::keyClick(rig.main->windowHandle(), Qt::Key_L);
  ASSERT_NE(nav.MarkerEditor(), nullptr);
  QTest::mouseClick(nav.MarkerEditor()->btnOk, Qt::LeftButton);
  ASSERT_EQ(rig.Markers().Markers().size(), 4u);
  EXPECT_NEAR(rig.Markers().Markers()[3]->GridPos().North, stored.North, tolerance);
  // Neither known: nothing.
  nav.ConKorNav1()->VehiclePosition = {0, 0, 0};
  QTest::keyClick(rig.main->windowHandle(), Qt::Key_L);
  EXPECT_EQ(nav.MarkerEditor(), nullptr);
  EXPECT_EQ(rig.Markers().Markers().size(), 4u);
}

TEST(NavMainHooks, TheSnapshotsPictureTargetIsNotedOrRemoved) {
  NavHooksRig rig;
  ASSERT_NE(rig.nav, nullptr);
  TbaKorNavForm &nav = *rig.nav;
  TNavSnapshotTarget &target = nav;
  // A sonar at 25 m (250 tenths) and one at 82 ft: targets of 50 m and
  // 50 m across.
  QImage picture(40, 40, QImage::Format_ARGB32);
  picture.fill(Qt::green);
  TSonarTargetRec rec;
  rec.Position = {50.5, -1.25, 0};
  for (auto [range, units] : {std::pair{250, uint8_t(ruMetres)}, {820, uint8_t(ruFeet)}}) {
    rec.Range = range, rec.Units = units;
    target.AddSonarTarget(rec, -1, false, true, true, true, picture, 0, 0, 0);
  }
  ASSERT_EQ(rig.Markers().Markers().size(), 2u);
  for (const auto &m : rig.Markers().Markers()) {
    EXPECT_EQ(m->SymbolKind(), TTrackPoint::skRange);
    EXPECT_EQ(m->Size(), 50);
    EXPECT_FALSE(m->Picture().isNull());
  }
  // Off the chart option, outside a vehicle mode: nothing.
  target.AddSonarTarget(rec, -1, false, true, true, false, picture, 0, 0, 0);
  EXPECT_EQ(rig.Markers().Markers().size(), 2u);

  // The snapshot saved for the target notes its file on it; a cancelled
  // one takes the target away; an ordinary marker last stays.
  const std::string folder = rig.data.home + "/snaps";
  fs::create_directories(folder);
  rig.data.dm->ConGlobals1()->SetSnapshotPath(folder);
  platform::SetFileHandler([&](const platform::FileRequest &, QString &chosen) {
    chosen = QString::fromStdString(folder + "/target.BMP");
    return true;
  });
  ASSERT_TRUE(nav.SaveSnapshot);
  nav.SaveSnapshot("(1.000E 2.000N)");
  EXPECT_FALSE(rig.main->TargetSnapshot());
  EXPECT_EQ(rig.Markers().Markers().back()->PictureFile(), folder + "/target.BMP");
  EXPECT_TRUE(fs::exists(folder + "/target.BMP"));
  platform::SetFileHandler([](const platform::FileRequest &, QString &) { return false; });
  nav.SaveSnapshot("(1.000E 2.000N)");
  EXPECT_EQ(rig.Markers().Markers().size(), 1u);
  platform::SetFileHandler({});
  rig.main->ShowPositionOnNavChart(50.5, -1.25, false);
  ASSERT_EQ(rig.Markers().Markers().size(), 2u);
  target.DeleteLastTarget();
  EXPECT_EQ(rig.Markers().Markers().size(), 2u);
}

} // namespace

namespace {

// The navigation window's own attitude sensor passes through the global
// state as the ship's compass; the main window's ship-compass window is
// held meanwhile, and released after.
TEST(NavMainHooks, TheShipCompassWindowIsHeldWhileTheNavigationSensorPublishes) {
  NavHooksRig rig;
  ASSERT_NE(rig.nav, nullptr);
  rig.main->Items().shipCompass->trigger();
  auto *ship = qobject_cast<TfrmCompass *>(rig.main->UtilityWindow(TDrosnaMainForm::uwCompass));
  ASSERT_NE(ship, nullptr);
  TCompassRec rec;
  rec.Heading = 42;
  rec.Flags = TCompassRec::cfHeading;
  rig.nav->ConZephAttSen1()->CompassProcessor().Rec = rec;
  rig.nav->Attitude().ConZephAttSen1GenericData(75);
  EXPECT_EQ(ship->panHeading->GetCaption(), "N/A");
  EXPECT_FALSE(ship->Hold());
  // The ship's own compass reaches it as before.
  TConGlobals &g = *rig.data.dm->ConGlobals1();
  rec.Heading = 90;
  g.SetShipCompass(rec);
  EXPECT_EQ(ship->panHeading->GetCaption(), QString::fromUtf8("90.0°"));
}

} // namespace
