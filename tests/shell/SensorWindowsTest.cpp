// The compass and auxiliary-device utility popups fed through the
// global-state node: figures, lamps, pictures, greying on the shared tick,
// the two flags they write, the hold of the ship-compass window, and the
// main window's Utilities menu and settings that open them.
#include "LayoutCheck.h"
#include "MenuInput.h"
#include "ShellFixtures.h"
#include "TestSupport.h"
#include "appform/BasicAppForm.h"
#include "core/base/TimerList.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrlV4.h"
#include "core/widgets/Popup.h"
#include "links/ALed.h"
#include "logging/Logger.h"
#include "navigation/window/KorNavForm.h"
#include "shell/AuxDeviceForm.h"
#include "shell/CompassForm.h"
#include "shell/DrosnaMainForm.h"
#include "shell/ValuePanel.h"
#include "sonar/controls/AttitudeDisplay.h"
#include "sonar/node/ConSonar.h"
#include "sonar/node/ConSonarSound.h"
#include "sonar/node/SoundOutput.h"
#include "sonar/plot/PlotPopups.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/window/SonarForm.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <tuple>

namespace {

// A global-state node on a timer list of its own, in virtual time, and a
// shown window for the popups to open in.
struct SensorPopups : ::testing::Test {
  TConGlobals g;
  TTimerList timers;
  QWidget owner;
  QPoint pos{0, 20};

  SensorPopups() {
    timers.SetExternalTicks(true);
    g.SetTimerList(&timers);
    owner.resize(800, 600);
    owner.show();
  }
  TfrmCompass *OpenCompass(bool ship, QPointer<TfrmCompass> &form) {
    TfrmCompass *w = TfrmPopup::ShowPopup<TfrmCompass>(&g, &owner, &pos, form);
    w->SetCompassKind(ship);
    QCoreApplication::processEvents();
    return w;
  }
  static TCompassRec Reading(double heading, double pitch, double roll, uint8_t flags) {
    TCompassRec c;
    c.Heading = heading;
    c.Pitch = pitch;
    c.Roll = roll;
    c.Flags = flags;
    return c;
  }
  static QColor LampCentre(TALed *led) {
    const QImage shot = led->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
  }
};

constexpr uint8_t kHPR = TCompassRec::cfHeading | TCompassRec::cfPitch | TCompassRec::cfRoll;
const QColor kLampLime(0, 255, 0);

} // namespace

TEST_F(SensorPopups, ShipCompassShowsItsReadingsAndGreysWhatStops) {
  QPointer<TfrmCompass> form;
  TfrmCompass *w = OpenCompass(true, form);
  EXPECT_EQ(w->Caption(), "Ship Compass");
  EXPECT_EQ(w->panHeading->GetCaption(), "N/A");
  EXPECT_EQ(testing_support::LayoutFaults(w), std::vector<std::string>{});

  g.SetSubCompass(Reading(10, 1, 1, kHPR));
  EXPECT_EQ(w->panHeading->GetCaption(), "N/A") << "the vehicle's compass is not this window's";

  g.SetShipCompass(Reading(123.45, 2.5, -1.5, kHPR));
  EXPECT_EQ(w->panHeading->GetCaption(), QString::fromUtf8("123.5°"));
  EXPECT_EQ(w->panPitch->GetCaption(), QString::fromUtf8("2.5°"));
  EXPECT_EQ(w->panRoll->GetCaption(), QString::fromUtf8("-1.5°"));
  EXPECT_DOUBLE_EQ(w->CompassDisp->Compass(), 123.45);
  EXPECT_DOUBLE_EQ(w->AttitudeDisp->Pitch(), 2.5);
  EXPECT_DOUBLE_EQ(w->AttitudeDisp->Roll(), -1.5);
  EXPECT_TRUE(w->rxLED->Value());
  EXPECT_EQ(LampCentre(w->rxLED), kLampLime);

  // The pictures: the attitude ball's sky above and olive ground below its
  // centre (no heading tape), the half dial on navy.
  const QImage ball = w->AttitudeDisp->grab().toImage();
  const int cx = ball.width() / 2, cy = ball.height() / 2, r = std::min(cx, cy);
  EXPECT_EQ(ball.pixelColor(cx + r * 6 / 10, cy - r * 3 / 10), w->AttitudeDisp->Look().SkyColor);
  EXPECT_EQ(ball.pixelColor(cx + r * 6 / 10, cy + r * 3 / 10), w->AttitudeDisp->Look().GroundColor);
  EXPECT_FALSE(w->AttitudeDisp->Look().CompassOn);
  const QImage dial = w->CompassDisp->grab().toImage();
  EXPECT_EQ(dial.pixelColor(1, 1), QColor(0, 0, 128));

  // The next tick puts the lamp out; three ticks later the figures grey.
  timers.Tick();
  EXPECT_FALSE(w->rxLED->Value());
  EXPECT_NE(LampCentre(w->rxLED), kLampLime);
  timers.Tick();
  timers.Tick();
  // Only the heading comes again: pitch and roll grey, the heading stays.
  g.SetShipCompass(Reading(124, 9, 9, TCompassRec::cfHeading));
  EXPECT_TRUE(w->rxLED->Value());
  timers.Tick();
  EXPECT_TRUE(w->panPitch->Stale());
  EXPECT_TRUE(w->panRoll->Stale());
  EXPECT_EQ(w->panPitch->GetCaption(), QString::fromUtf8("2.5°")) << "the last figure stays";
  EXPECT_FALSE(w->panHeading->Stale());

  // A record with nothing valid (the compass expired) writes nothing and
  // leaves the lamp out.
  g.SetShipCompass(Reading(0, 0, 0, 0));
  EXPECT_FALSE(w->rxLED->Value());
  EXPECT_EQ(w->panHeading->GetCaption(), QString::fromUtf8("124.0°"));
  w->Release();
}

TEST_F(SensorPopups, EachCompassWindowShowsAndSetsOnlyItsOwnGlobalAttitudeFlag) {
  g.SetShipCompassAttitudeIsGlobal(true);
  QPointer<TfrmCompass> subForm;
  TfrmCompass *sub = OpenCompass(false, subForm);
  EXPECT_EQ(sub->Caption(), "Sub Compass");
  EXPECT_FALSE(sub->chkGlobalAttitude->isChecked());
  EXPECT_TRUE(g.ShipCompassAttitudeIsGlobal()) << "opening changes neither flag";
  EXPECT_FALSE(g.SubCompassAttitudeIsGlobal());

  QPointer<TfrmCompass> shipForm;
  TfrmCompass *ship = OpenCompass(true, shipForm);
  EXPECT_TRUE(ship->chkGlobalAttitude->isChecked());

  QTest::mouseClick(sub->chkGlobalAttitude, Qt::LeftButton, {}, QPoint(6, sub->chkGlobalAttitude->height() / 2));
  EXPECT_TRUE(g.SubCompassAttitudeIsGlobal());
  EXPECT_TRUE(g.ShipCompassAttitudeIsGlobal());
  QTest::mouseClick(ship->chkGlobalAttitude, Qt::LeftButton, {}, QPoint(6, ship->chkGlobalAttitude->height() / 2));
  EXPECT_FALSE(g.ShipCompassAttitudeIsGlobal());
  EXPECT_TRUE(g.SubCompassAttitudeIsGlobal());

  // The sub window follows the vehicle's compass, and only it; marked, the
  // vehicle's compass now drives the system attitude.
  g.SetSubCompass(Reading(45, 1.5, -2.25, kHPR));
  EXPECT_EQ(g.Attitude().Pitch, 1500);
  EXPECT_EQ(g.Attitude().Roll, -2250);
  EXPECT_EQ(sub->panHeading->GetCaption(), QString::fromUtf8("45.0°"));
  EXPECT_EQ(ship->panHeading->GetCaption(), "N/A");
  sub->Release();
  ship->Release();
}

// The half card's labels on its horizon (east and west of the heading) and
// above it show whole, whichever way the card has turned.
TEST_F(SensorPopups, TheCompassStripShowsItsLabelsWhole) {
  QPointer<TfrmCompass> form;
  TfrmCompass *w = OpenCompass(false, form);
  for (double heading : {0.0, 15.0, 45.0, 270.0, 359.6}) {
    g.SetSubCompass(Reading(heading, 0, 0, kHPR));
    EXPECT_EQ(testing_support::LayoutFaults(w), std::vector<std::string>{}) << heading;
  }
}

TEST_F(SensorPopups, AHeldCompassWindowKeepsWhatItShows) {
  QPointer<TfrmCompass> form;
  TfrmCompass *w = OpenCompass(true, form);
  g.SetShipCompass(Reading(100, 1, 2, kHPR));
  w->SetHold(true);
  g.SetShipCompass(Reading(200, 3, 4, kHPR));
  EXPECT_EQ(w->panHeading->GetCaption(), QString::fromUtf8("100.0°"));
  EXPECT_DOUBLE_EQ(w->AttitudeDisp->Pitch(), 1);
  w->SetHold(false);
  g.SetShipCompass(Reading(201, 3, 4, kHPR));
  EXPECT_EQ(w->panHeading->GetCaption(), QString::fromUtf8("201.0°"));
  w->Release();
}

TEST(AuxDeviceSummary, ListsThePresentValuesInItsOrder) {
  TConGlobals g;
  auto rec = [](std::initializer_list<std::pair<TAuxValue TAuxDataRec::*, double>> values) {
    TAuxDataRec a;
    a.Roll.Value = 7; // a roll the line did not give
    for (auto [slot, v] : values) a.*slot = TAuxValue{v, true};
    return a;
  };
  const struct {
    TAuxDataRec rec;
    QString shown;
  } cases[] = {
      {rec({}), ""},
      {rec({{&TAuxDataRec::Pitch, 2}}), QString::fromUtf8("Pitch: 2.0°; Roll: 7.0°; ")},
      {rec({{&TAuxDataRec::Turns, 3.5}, {&TAuxDataRec::Altitude, 4.125}, {&TAuxDataRec::CamTilt, -20}}),
       QString::fromUtf8("Altitude: 4.13m; Cam Tilt: -20.0°; Turns: 3.50")},
      {rec({{&TAuxDataRec::Depth, 12}, {&TAuxDataRec::Pressure, 100}, {&TAuxDataRec::Heading, 359.96}}),
       QString::fromUtf8("Heading: 360.0°; ") + QString::asprintf("Depth: %.2fm; ", g.PressureToDepth(100)) +
           "Depth: 12.00m; "},
  };
  for (const auto &c : cases) EXPECT_EQ(TfrmAuxDevice::Summary(c.rec, g), c.shown);
}

TEST_F(SensorPopups, AuxDeviceShowsTheLineAndGoesOutWhenItStops) {
  QPointer<TfrmAuxDevice> form;
  TfrmAuxDevice *w = TfrmPopup::ShowPopup<TfrmAuxDevice>(&g, &owner, &pos, form);
  QCoreApplication::processEvents();
  EXPECT_EQ(w->Caption(), "Aux Device");
  EXPECT_EQ(testing_support::LayoutFaults(w), std::vector<std::string>{});

  TAuxDataRec a;
  a.Text = "$SDDBT,12.0,M\r\n";
  a.Depth = {12, true};
  g.SetAuxData(a);
  EXPECT_EQ(w->panAuxData->GetCaption(), "Depth: 12.00m; ");
  EXPECT_TRUE(w->rxLED->Value());
  EXPECT_EQ(LampCentre(w->rxLED), kLampLime);

  // Raw: the line itself; a record without text keeps what shows.
  QTest::mouseClick(w->chkViewRaw, Qt::LeftButton, {}, QPoint(6, w->chkViewRaw->height() / 2));
  EXPECT_TRUE(w->ViewRawData());
  g.SetAuxData(a);
  EXPECT_EQ(w->panAuxData->GetCaption(), "$SDDBT,12.0,M");
  a.Text.clear();
  g.SetAuxData(a);
  EXPECT_EQ(w->panAuxData->GetCaption(), "$SDDBT,12.0,M");

  // Silent: the lamp goes out on the next tick, the text greys on the fourth.
  timers.Tick();
  EXPECT_FALSE(w->rxLED->Value());
  timers.Tick();
  timers.Tick();
  EXPECT_FALSE(w->panAuxData->Stale());
  timers.Tick();
  EXPECT_TRUE(w->panAuxData->Stale());
  EXPECT_EQ(w->panAuxData->GetCaption(), "$SDDBT,12.0,M");
  w->Release();
}

TEST_F(SensorPopups, UseAsRemoteEventShowsAndSetsTheGlobalFlag) {
  g.SetSerialAuxIsRemoteEvent(true);
  QPointer<TfrmAuxDevice> form;
  TfrmAuxDevice *w = TfrmPopup::ShowPopup<TfrmAuxDevice>(&g, &owner, &pos, form);
  EXPECT_TRUE(w->chkRemoteEvent->isChecked());
  QTest::mouseClick(w->chkRemoteEvent, Qt::LeftButton, {}, QPoint(6, w->chkRemoteEvent->height() / 2));
  EXPECT_FALSE(g.SerialAuxIsRemoteEvent());
  QTest::mouseClick(w->chkRemoteEvent, Qt::LeftButton, {}, QPoint(6, w->chkRemoteEvent->height() / 2));
  TAuxDataRec a;
  a.Text = "EVENT 1";
  g.SetAuxData(a);
  EXPECT_EQ(g.AuxEventString(), "EVENT 1");
  QTest::mouseClick(w->btnOK, Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(form) << "OK closes it";
}

// ---------------------------------------------------------------------------
// The main window's Utilities menu and settings

TEST(UtilityWindows, TheMenuTogglesThemAndTheNextApplicationReopensThem) {
  shell_test::DataModRig data;
  TAppClassTable classes;
  TRegistryCtrlV4 &reg = *data.dm->AppReg();
  reg.WriteBool("\\", "firstRun", false);
  auto main = std::make_unique<TDrosnaMainForm>(*data.dm, classes);
  main->show();
  QCoreApplication::processEvents(); // the start's own placement first
  main->resize(1000, 700);
  QCoreApplication::processEvents();
  using W = TDrosnaMainForm;
  const W::TItems &it = main->Items();
  for (QAction *a : {it.gps, it.subCompass, it.shipCompass, it.auxDevice}) EXPECT_TRUE(a->isEnabled());

  main->SetCompassWindowHold(true); // closed: nothing happens
  it.shipCompass->trigger();
  it.subCompass->trigger();
  it.auxDevice->trigger();
  ASSERT_TRUE(main->CompassWindowShowing());
  auto *ship = qobject_cast<TfrmCompass *>(main->UtilityWindow(W::uwCompass));
  auto *sub = qobject_cast<TfrmCompass *>(main->UtilityWindow(W::uwSubCompass));
  ASSERT_TRUE(ship && sub);
  EXPECT_EQ(ship->Caption(), "Ship Compass");
  EXPECT_EQ(sub->Caption(), "Sub Compass");
  // Each opened at the same remembered place: they stand beside each other
  // over the application's windows, not over the menus, the tool bar or the
  // status bar.
  const QRect site = main->DockingSite();
  EXPECT_GT(site.top(), 0);
  EXPECT_GT(site.left(), 0);
  TfrmPopup *aux = main->UtilityWindow(W::uwAuxDevice);
  for (TfrmPopup *p : std::initializer_list<TfrmPopup *>{ship, sub, aux})
    EXPECT_TRUE(site.contains(p->geometry())) << p->Caption().toStdString();
  EXPECT_FALSE(ship->geometry().intersects(sub->geometry()));
  EXPECT_FALSE(aux->geometry().intersects(sub->geometry()));
  EXPECT_FALSE(aux->geometry().intersects(ship->geometry()));
  EXPECT_FALSE(ship->Hold()) << "the hold asked while it was closed did not stick";
  emit main->Menus().utilities->aboutToShow();
  EXPECT_TRUE(it.shipCompass->isChecked());
  EXPECT_TRUE(it.auxDevice->isChecked());
  EXPECT_FALSE(it.gps->isChecked());

  // The hold stops the ship-compass window's readings, not the sub's.
  TConGlobals &g = *data.dm->ConGlobals1();
  TCompassRec c;
  c.Heading = 90;
  c.Flags = TCompassRec::cfHeading;
  main->SetCompassWindowHold(true);
  g.SetShipCompass(c);
  g.SetSubCompass(c);
  EXPECT_EQ(ship->panHeading->GetCaption(), "N/A");
  EXPECT_EQ(sub->panHeading->GetCaption(), QString::fromUtf8("90.0°"));
  main->SetCompassWindowHold(false);
  g.SetShipCompass(c);
  EXPECT_EQ(ship->panHeading->GetCaption(), QString::fromUtf8("90.0°"));
  // The shared tick reaches the windows.
  data.dm->TimerList()->Tick();
  EXPECT_FALSE(ship->rxLED->Value());

  // A second choice closes; the settings keep what shows and where.
  it.auxDevice->trigger();
  EXPECT_FALSE(main->UtilityWindowShowing(W::uwAuxDevice));
  // Left in the site's bottom right corner, clear of the others.
  const QPoint left(site.right() + 1 - ship->width(), site.bottom() + 1 - ship->height());
  ship->move(left);
  main->SaveUtilitySettings("Utilities");
  EXPECT_TRUE(reg.ReadBool("Utilities", "CompassFormVisible", false));
  EXPECT_TRUE(reg.ReadBool("Utilities", "SubCompassFormVisible", false));
  EXPECT_FALSE(reg.ReadBool("Utilities", "AuxDeviceFormVisible", true));
  EXPECT_FALSE(reg.ReadBool("Utilities", "GPSFormVisible", true));
  EXPECT_EQ(reg.ReadPoint("Utilities", "CompassFormPosn", TPoint{}), (TPoint{left.x(), left.y()}));

  // Loading opens and closes them by those flags.
  main->ShowUtilityWindow(W::uwCompass, false);
  main->ShowUtilityWindow(W::uwGPS, true);
  EXPECT_FALSE(main->CompassWindowShowing());
  reg.WriteBool("Utilities", "AuxDeviceFormVisible", true);
  main->LoadUtilitySettings("Utilities");
  EXPECT_TRUE(main->CompassWindowShowing());
  EXPECT_EQ(main->UtilityWindow(W::uwCompass)->pos(), left);
  EXPECT_TRUE(main->UtilityWindowShowing(W::uwAuxDevice));
  EXPECT_FALSE(main->UtilityWindowShowing(W::uwGPS));
  main.reset();
}

// The sensor panels and the sound set-up opened over the default
// application, then Applications > Setup chosen and left again: each panel
// lies over the application's windows and beside the tool bar, its caption
// takes a click (the panel turns active) and its close button closes it,
// clicked through the main window as the operator clicks.
TEST(UtilityWindows, TheyAnswerAfterTheSetupApplicationWasOpenedAndLeft) {
  testing_support::MessageRecorder boxes; // no sound output here: said once
  shell_test::NewOperator program(shell_test::SilentSonarSound);
  program.PastFirstStart();
  TDrosnaMainForm &main = program.Start();
  main.show();
  QCoreApplication::processEvents();
  using W = TDrosnaMainForm;
  const W::TItems &it = main.Items();
  for (QAction *a : {it.subCompass, it.shipCompass, it.auxDevice, it.gps, it.soundSetup}) a->trigger();
  auto appItem = [&](const char *name) -> QAction * {
    for (QAction *a : main.Menus().apps->actions())
      if (a->text() == QString::fromLatin1(name)) return a;
    return nullptr;
  };
  ASSERT_NE(appItem("Setup"), nullptr);
  const std::string before = main.OpenAppName();
  appItem("Setup")->trigger();
  ASSERT_EQ(main.OpenAppName(), "Setup");
  QCoreApplication::processEvents();
  appItem(before.c_str())->trigger();
  ASSERT_EQ(main.OpenAppName(), before);
  QCoreApplication::processEvents();

  QList<TfrmPopup *> popups;
  for (TfrmPopup *p : main.findChildren<TfrmPopup *>(Qt::FindDirectChildrenOnly))
    if (p->isVisible()) popups << p;
  ASSERT_EQ(popups.size(), 5);
  const QRect site = main.DockingSite();
  ASSERT_GT(site.left(), 0) << "beside the tool bar";
  for (TfrmPopup *p : popups) {
    SCOPED_TRACE(p->Caption().toStdString());
    EXPECT_TRUE(site.contains(p->geometry()));
    const QPoint caption = p->mapTo(&main, p->CaptionBarRect().center() - QPoint(20, 0));
    const QPoint close = p->mapTo(&main, p->CloseButtonRect().center());
    EXPECT_TRUE(p->isAncestorOf(main.childAt(caption)) || main.childAt(caption) == p) << "covered";
    QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, caption);
    EXPECT_TRUE(p->CaptionActive());
    QPointer<TfrmPopup> alive(p);
    QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, close);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive) << "closed by its close button";
  }
  for (W::TUtilityWindow w : {W::uwGPS, W::uwSubCompass, W::uwCompass, W::uwAuxDevice})
    EXPECT_FALSE(main.UtilityWindowShowing(w));
}

// A head window's popup opened while a panel of the main window lies over
// the window opens beside the panel, not under it.
TEST(UtilityWindows, AWindowsPopupOpensBesideThePanelsOverIt) {
  testing_support::MessageRecorder boxes; // no sound output here: said once
  shell_test::NewOperator program(shell_test::SilentSonarSound);
  program.PastFirstStart();
  TDrosnaMainForm &main = program.Start();
  main.show();
  QCoreApplication::processEvents();
  main.Items().gps->trigger();
  QCoreApplication::processEvents();
  TfrmPopup *gps = main.UtilityWindow(TDrosnaMainForm::uwGPS);
  ASSERT_NE(gps, nullptr);
  auto *sonar = program.Window<TbaSonarForm>();
  ASSERT_NE(sonar, nullptr);
  sonar->SonClient()->ShowSetupForm(true);
  QCoreApplication::processEvents();
  TfrmPopup *setup = sonar->SonClient()->Popup(TSonarPopupKind::Setup);
  ASSERT_NE(setup, nullptr);
  ASSERT_TRUE(setup->isVisible());
  const QRect onMain(setup->parentWidget()->mapTo(&main, setup->pos()), setup->size());
  EXPECT_FALSE(onMain.intersects(gps->geometry())) << "under the GPS panel";
  EXPECT_TRUE(setup->Area().contains(setup->geometry())) << "outside its window";
}

// The sensor panels and the sound set-up chosen from their menus open over
// the application's windows clear of each window's tool bar, whose Setup
// button and lamp stay in view and take their clicks. A panel the operator
// drags over a tool bar stays there, and opens there again after it was
// closed and after another application was opened and left.
TEST(UtilityWindows, TheyOpenClearOfTheWindowsToolBarsAndWhereTheOperatorLeftThem) {
  testing_support::MessageRecorder boxes; // no sound output here: said once
  shell_test::NewOperator program(shell_test::SilentSonarSound);
  program.PastFirstStart();
  TDrosnaMainForm &main = program.Start();
  // On the screen whole, so that an application's placement, applied as it
  // opens, leaves the window's size as it is.
  main.resize(main.screen()->availableGeometry().size().boundedTo(QSize(1000, 700)) - QSize(8, 8));
  main.show();
  QCoreApplication::processEvents();
  const std::string app = main.OpenAppName(); // a sonar window over a navigation window
  using W = TDrosnaMainForm;
  const W::TItems &it = main.Items();
  const W::TMenus &menus = main.Menus();
  for (QAction *a : {it.subCompass, it.shipCompass, it.auxDevice, it.gps})
    shell_test::ChooseMenuItem(main, menus.utilities, a);
  shell_test::ChooseMenuItem(main, menus.sound, it.soundSetup);

  // Each application window's tool bar (the head windows' and the
  // navigation window's) with the controls on it: Setup, lamps, panels.
  struct Bar {
    QRect rect;
    QList<QWidget *> controls;
  };
  auto bars = [&] {
    std::vector<Bar> out;
    for (QDockWidget *d : main.AppDocks()) {
      QWidget *form = TBasicAppForm::FormOf(d);
      for (const char *name : {"tbMain", "panMain"}) {
        auto *bar = form ? form->findChild<QWidget *>(QString::fromLatin1(name)) : nullptr;
        if (!bar || !bar->isVisible()) continue;
        Bar b{QRect(bar->mapTo(&main, QPoint(0, 0)), bar->size()), {}};
        for (QWidget *c : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
          if (c->isVisible()) b.controls << c;
        out.push_back(b);
      }
    }
    return out;
  };
  auto panels = [&] {
    QList<TfrmPopup *> out;
    for (TfrmPopup *p : main.findChildren<TfrmPopup *>(Qt::FindDirectChildrenOnly))
      if (p->isVisible()) out << p;
    return out;
  };
  // The controls under a panel the operator left over a tool bar stay
  // under it: that is the operator's choice.
  auto expectClear = [&](const QList<TfrmPopup *> &shown, const char *when, const QWidget *operatorsPanel = nullptr) {
    const std::vector<Bar> all = bars();
    ASSERT_EQ(all.size(), 2u) << when;
    const QRect site = main.DockingSite();
    for (TfrmPopup *p : shown) {
      SCOPED_TRACE(p->Caption().toStdString() + ", " + when);
      EXPECT_TRUE(site.contains(p->geometry()));
      for (const Bar &b : all) EXPECT_FALSE(p->geometry().intersects(b.rect)) << "over a tool bar";
      EXPECT_EQ(testing_support::LayoutFaults(p), std::vector<std::string>{});
    }
    for (const Bar &b : all)
      for (QWidget *c : b.controls) {
        const QPoint centre = c->mapTo(&main, c->rect().center());
        if (operatorsPanel && operatorsPanel->geometry().contains(centre)) continue;
        const QWidget *top = main.childAt(centre);
        EXPECT_TRUE(top == c || c->isAncestorOf(top)) << c->objectName().toStdString() << " covered, " << when;
      }
  };
  QList<TfrmPopup *> shown = panels();
  ASSERT_EQ(shown.size(), 5);
  expectClear(shown, "opened from the menus");
  const QString shots = qEnvironmentVariable("INSTRUMENT_SHOTS");
  if (!shots.isEmpty()) main.grab().save(shots + "/utility-panels.png");

  // The GPS window dragged by its caption over the right end of the
  // navigation window's tool bar (the lower window's), beside the other
  // panels, which fill the sonar window above it.
  TfrmPopup *gps = main.UtilityWindow(W::uwGPS);
  const QRect navBar = bars().back().rect;
  const QPoint grip = gps->mapTo(&main, gps->CaptionBarRect().center() - QPoint(20, 0));
  const QPoint target(main.DockingSite().right() + 1 - gps->width(), navBar.top() + 8);
  const QPoint to = grip + (target - gps->pos());
  QTest::mousePress(main.windowHandle(), Qt::LeftButton, {}, grip);
  QTest::mouseMove(main.windowHandle(), (grip + to) / 2);
  QTest::mouseMove(main.windowHandle(), to);
  QTest::mouseRelease(main.windowHandle(), Qt::LeftButton, {}, to);
  QCoreApplication::processEvents();
  const QPoint left = gps->pos();
  ASSERT_TRUE(gps->geometry().intersects(navBar)) << "dragged over the tool bar";
  EXPECT_TRUE(main.PlacedByOperator(gps));

  // Closed by its close button and chosen again: where the operator left it.
  QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, gps->mapTo(&main, gps->CloseButtonRect().center()));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(main.UtilityWindowShowing(W::uwGPS));
  shell_test::ChooseMenuItem(main, menus.utilities, it.gps);
  ASSERT_TRUE(main.UtilityWindowShowing(W::uwGPS));
  EXPECT_EQ(main.UtilityWindow(W::uwGPS)->pos(), left);

  // Another application opened and left: the panels come back, the GPS
  // window where the operator left it, the others clear of the tool bars.
  auto appItem = [&](const char *name) -> QAction * {
    for (QAction *a : menus.apps->actions())
      if (a->text() == QString::fromLatin1(name)) return a;
    return nullptr;
  };
  ASSERT_NE(appItem("Setup"), nullptr);
  shell_test::ChooseMenuItem(main, menus.apps, appItem("Setup"));
  ASSERT_EQ(main.OpenAppName(), "Setup");
  QCoreApplication::processEvents();
  shell_test::ChooseMenuItem(main, menus.apps, appItem(app.c_str()));
  ASSERT_EQ(main.OpenAppName(), app);
  QCoreApplication::processEvents();
  ASSERT_TRUE(main.UtilityWindowShowing(W::uwGPS));
  EXPECT_EQ(main.UtilityWindow(W::uwGPS)->pos(), left);
  shown = panels();
  shown.removeOne(main.UtilityWindow(W::uwGPS));
  EXPECT_EQ(shown.size(), 4);
  expectClear(shown, "after Setup", main.UtilityWindow(W::uwGPS));
}

// A replay chosen with Log > Play and stopped with Log > Stop: Play no
// longer ticks, and the live application comes back with the panels as the
// operator left them: the ones closed with their close buttons before the
// replay stay closed, the one left open opens again.
TEST(UtilityWindows, AReplayStoppedLeavesPlayUntickedAndTheClosedPanelsClosed) {
  testing_support::MessageRecorder boxes; // no sound output here: said once
  shell_test::NewOperator program(shell_test::SilentSonarSound);
  program.PastFirstStart();
  // The last run left the three panels open.
  TRegistryCtrlV4 &reg = *program.data.dm->AppReg();
  for (const char *name : {"GPSFormVisible", "CompassFormVisible", "AuxDeviceFormVisible"})
    reg.WriteBool("Utilities", name, true);
  TDrosnaMainForm &main = program.Start();
  main.show();
  QCoreApplication::processEvents();
  using W = TDrosnaMainForm;
  for (const W::TUtilityWindow w : {W::uwGPS, W::uwCompass, W::uwAuxDevice}) ASSERT_TRUE(main.UtilityWindowShowing(w));
  for (const W::TUtilityWindow w : {W::uwCompass, W::uwAuxDevice}) {
    TfrmPopup *panel = main.UtilityWindow(w);
    QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, panel->mapTo(&main, panel->CloseButtonRect().center()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(main.UtilityWindowShowing(w)) << w;
  }

  TLogger &logger = *program.data.dm->Logger();
  logger.FileDialog = [](const TLogFileDialogRequest &, std::string &name) {
    name = testing_support::SourceFile("resources/samples/ScanningSonar.V4LOG");
    return true;
  };
  logger.SetExternalSteps(true);
  const W::TItems &it = main.Items();
  shell_test::ChooseMenuItem(main, main.Menus().log, it.play);
  ASSERT_TRUE(logger.IsReplaying());
  EXPECT_TRUE(it.play->isChecked());
  shell_test::ChooseMenuItem(main, main.Menus().log, it.stop);
  ASSERT_FALSE(logger.IsReplaying());
  QCoreApplication::processEvents();

  EXPECT_FALSE(it.play->isChecked()) << "Log > Play";
  EXPECT_FALSE(main.Buttons().play->isChecked()) << "the Play button";
  EXPECT_TRUE(main.UtilityWindowShowing(W::uwGPS));
  EXPECT_FALSE(main.UtilityWindowShowing(W::uwCompass));
  EXPECT_FALSE(main.UtilityWindowShowing(W::uwAuxDevice));
}

// At 1024 x 600 the navigation window's PPI is low and narrow: with the GPS
// panel dragged over it there is no free place for both its cursor and its
// marker pop-ups. Chosen from the PPI's menu, each opens where most of it
// and of its caption shows, with the panel in the middle of the plot or
// over the place they open at, and the second does not hide the first.
TEST(UtilityWindows, PopupsWithAPanelOverTheirFreePlaceOpenInView) {
  using testing_support::ClickMenuItem;
  using testing_support::RightClick;
  for (const bool middle : {true, false}) {
    SCOPED_TRACE(middle ? "the panel over the PPI's middle" : "the panel over the PPI's left end");
    testing_support::MessageRecorder boxes; // no sound output here: said once
    shell_test::NewOperator program(shell_test::SilentSonarSound);
    program.PastFirstStart();
    TDrosnaMainForm &main = program.Start();
    main.resize(1024, 600);
    main.show();
    QCoreApplication::processEvents();
    auto *nav = program.Window<TbaKorNavForm>();
    ASSERT_NE(nav, nullptr);
    nav->SetChartMode(false);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    TSonPlot &ppi = *nav->USBLPPIPlot();
    ASSERT_TRUE(ppi.isVisible());
    shell_test::ChooseMenuItem(main, main.Menus().utilities, main.Items().gps);
    TfrmPopup *gps = main.UtilityWindow(TDrosnaMainForm::uwGPS);
    ASSERT_NE(gps, nullptr);
    // Dragged by its caption over the plot, its whole height.
    const QRect plot(ppi.mapTo(&main, QPoint(0, 0)), ppi.size());
    const QPoint target = middle ? plot.center() : plot.topLeft() + QPoint(gps->width() / 2, gps->height() / 2);
    const QPoint grip = gps->mapTo(&main, gps->CaptionBarRect().center());
    const QPoint to = grip + (target - gps->geometry().center());
    QTest::mousePress(main.windowHandle(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(main.windowHandle(), (grip + to) / 2);
    QTest::mouseMove(main.windowHandle(), to);
    QTest::mouseRelease(main.windowHandle(), Qt::LeftButton, {}, to);
    QCoreApplication::processEvents();
    ASSERT_LE(gps->geometry().top(), plot.top());
    ASSERT_GE(gps->geometry().bottom(), plot.bottom());

    TPlotPopups &popups = ppi.Popups();
    std::vector<TfrmPopup *> opened;
    for (const auto &[menu, item, kind] : {std::tuple{"PPI", "PPI Cursor", TPlotPopupKind::Cursor},
                                           std::tuple{"PPI Markers", "A - B", TPlotPopupKind::MarkersAB}}) {
      RightClick(ppi, ppi.rect().center());
      ClickMenuItem(QString::fromLatin1(menu));
      ClickMenuItem(QString::fromLatin1(item));
      QCoreApplication::processEvents();
      TfrmPopup *popup = popups.Form(kind);
      ASSERT_NE(popup, nullptr) << item;
      ASSERT_TRUE(popup->isVisible()) << item;
      opened.push_back(popup);
    }
    for (TfrmPopup *popup : opened) {
      SCOPED_TRACE(popup->Caption().toStdString());
      EXPECT_GE(shell_test::ShareInView(main, popup, popup->rect()), 0.5);
      EXPECT_GE(shell_test::ShareInView(main, popup, popup->CaptionBarRect()), 0.5) << "its caption";
    }
  }
}

namespace {

// Drags a panel by its caption so that its top left comes to target (main
// window coordinates), as the operator does.
void DragPanel(TDrosnaMainForm &main, TfrmPopup *panel, QPoint target) {
  const QPoint grip = panel->mapTo(&main, panel->CaptionBarRect().center());
  const QPoint to = grip + (target - panel->pos());
  QTest::mousePress(main.windowHandle(), Qt::LeftButton, {}, grip);
  QTest::mouseMove(main.windowHandle(), (grip + to) / 2);
  QTest::mouseMove(main.windowHandle(), to);
  QTest::mouseRelease(main.windowHandle(), Qt::LeftButton, {}, to);
  QCoreApplication::processEvents();
}

QAction *ApplicationItem(TDrosnaMainForm &main, const std::string &name) {
  for (QAction *a : main.Menus().apps->actions())
    if (a->text() == QString::fromStdString(name)) return a;
  return nullptr;
}

} // namespace

// A panel the operator dragged to the lower right keeps that place through
// an application whose stored main window is smaller: moved into the
// smaller window while that one shows, it is back where the operator left
// it once the first application's larger window is back (it stayed where
// the smaller window had pushed it, some hundreds of pixels up and left),
// and that place is what the settings keep.
TEST(UtilityWindows, APanelKeepsTheOperatorsPlaceThroughASmallerApplication) {
  testing_support::MessageRecorder boxes; // no sound output here: said once
  shell_test::NewOperator program(shell_test::SilentSonarSound);
  program.PastFirstStart();
  TRegistryCtrlV4 &reg = *program.data.dm->AppReg();
  TDrosnaMainForm &main = program.Start();
  const QSize large = main.screen()->availableGeometry().size().boundedTo(QSize(1000, 700)) - QSize(8, 8);
  const QSize small = large * 0.6;
  // The other application last closed in a smaller main window.
  reg.WriteByte("Apps\\Sidescan", "WindowState", 0);
  reg.WriteRect("Apps\\Sidescan", "Position", TRect{0, 0, small.width(), small.height()});
  main.resize(large);
  main.show();
  QCoreApplication::processEvents();
  const std::string app = main.OpenAppName();
  shell_test::ChooseMenuItem(main, main.Menus().utilities, main.Items().gps);
  TfrmPopup *gps = main.UtilityWindow(TDrosnaMainForm::uwGPS);
  ASSERT_NE(gps, nullptr);
  const QRect site = main.DockingSite();
  DragPanel(main, gps, site.bottomRight() + QPoint(1, 1) - QPoint(gps->width(), gps->height()));
  const QPoint left = gps->pos();
  ASSERT_EQ(gps->geometry().bottomRight(), site.bottomRight()) << "in the lower right corner";
  ASSERT_TRUE(main.PlacedByOperator(gps));

  QAction *other = ApplicationItem(main, "Sidescan");
  ASSERT_NE(other, nullptr);
  shell_test::ChooseMenuItem(main, main.Menus().apps, other);
  ASSERT_EQ(main.OpenAppName(), "Sidescan");
  QCoreApplication::processEvents();
  ASSERT_EQ(main.size(), small);
  gps = main.UtilityWindow(TDrosnaMainForm::uwGPS);
  ASSERT_TRUE(gps && gps->isVisible());
  EXPECT_TRUE(main.DockingSite().contains(gps->geometry())) << "inside the smaller window";

  shell_test::ChooseMenuItem(main, main.Menus().apps, ApplicationItem(main, app));
  ASSERT_EQ(main.OpenAppName(), app);
  QCoreApplication::processEvents();
  ASSERT_EQ(main.size(), large);
  gps = main.UtilityWindow(TDrosnaMainForm::uwGPS);
  ASSERT_TRUE(gps && gps->isVisible());
  EXPECT_EQ(gps->pos(), left);
  main.SaveUtilitySettings("Utilities");
  EXPECT_EQ(reg.ReadPoint("Utilities", "GPSFormPosn", TPoint{}), (TPoint{left.x(), left.y()}));
}

// After the main window is enlarged a panel may be dragged anywhere in the
// new room: to its new lower right corner (it stayed held to the docking
// site the window had when the panel opened).
TEST(UtilityWindows, APanelTakesTheRoomOfAnEnlargedMainWindow) {
  testing_support::MessageRecorder boxes; // no sound output here: said once
  shell_test::NewOperator program(shell_test::SilentSonarSound);
  program.PastFirstStart();
  TDrosnaMainForm &main = program.Start();
  const QSize large = main.screen()->availableGeometry().size().boundedTo(QSize(1000, 700)) - QSize(8, 8);
  main.resize(large * 0.6);
  main.show();
  QCoreApplication::processEvents();
  shell_test::ChooseMenuItem(main, main.Menus().utilities, main.Items().gps);
  TfrmPopup *gps = main.UtilityWindow(TDrosnaMainForm::uwGPS);
  ASSERT_NE(gps, nullptr);
  main.resize(large);
  QCoreApplication::processEvents();
  const QRect site = main.DockingSite();
  DragPanel(main, gps, site.bottomRight() + QPoint(1, 1) - QPoint(gps->width(), gps->height()));
  EXPECT_EQ(gps->geometry().bottomRight(), site.bottomRight());
  EXPECT_TRUE(main.PlacedByOperator(gps));
}
