// Every dialog and pop-up of the program opened on a 1024 x 600 screen, as
// the program opens it, lies whole on the screen with its buttons in reach
// (in view, or in controls that scroll) and its controls laid out whole:
// each device configuration dialog in the state of each head type it
// serves, every other dialog and dialog-like window, and every pop-up of
// every application window and of the main window.
#include "LayoutCheck.h"
#include "OnScreen.h"
#include "ShellFixtures.h"
#include "TestSupport.h"
#include "WhenModal.h"
#include "core/base/WindowPlacement.h"
#include "core/globals/ConGlobals.h"
#include "core/globals/GPSSetup.h"
#include "core/widgets/BasicColours.h"
#include "core/widgets/ColourSetup.h"
#include "core/widgets/Popup.h"
#include "heads/dialogs/CommsSetup.h"
#include "heads/dialogs/GetHeadCodeForm.h"
#include "heads/dialogs/StatusForm.h"
#include "heads/node/ConHead.h"
#include "heads/setup/QelSetup.h"
#include "heads/setup/SystemBinFiles.h"
#include "heads/setup/TalmiraSetup.h"
#include "heads/setup/UpdateBinFiles.h"
#include "ins/AttitudeCfgSetup.h"
#include "ins/ConSolvane.h"
#include "ins/TrevanixForm.h"
#include "instruments/altimeter/AltimeterForm.h"
#include "instruments/altimeter/ConAltimeter.h"
#include "instruments/bathy/BathyForm.h"
#include "instruments/bathy/ConBathy.h"
#include "instruments/profiler/ConProfiler.h"
#include "instruments/profiler/PrfCols.h"
#include "instruments/profiler/PrfPlot.h"
#include "instruments/profiler/ProfilerForm.h"
#include "instruments/sidescan/SidePlot.h"
#include "instruments/sidescan/SidescanForm.h"
#include "instruments/sidescan/SidescanPrinter.h"
#include "instruments/subbottom/SBProfilerForm.h"
#include "links/ChannelSetupForm.h"
#include "links/ComDiag.h"
#include "links/CommFrm.h"
#include "links/QelSetupForm.h"
#include "links/SerialDeviceChooser.h"
#include "logging/LoggerSetup.h"
#include "logging/ReplayForm.h"
#include "navigation/jobs/KorNavWizardForm.h"
#include "navigation/mapeditor/MapEditorForm.h"
#include "navigation/markers/MarkerEditorForm.h"
#include "navigation/window/KorNavForm.h"
#include "navigation/window/KorNavSettings.h"
#include "navigation/window/KorNavTest.h"
#include "shell/AboutBox.h"
#include "shell/AppWizard.h"
#include "shell/DataMod.h"
#include "shell/DrosnaMainForm.h"
#include "shell/LoadIconForm.h"
#include "shell/SaveConfigsForm.h"
#include "shell/ScrnCapSetupForm.h"
#include "shell/SysInfoForm.h"
#include "shell/TextBoxEditForm.h"
#include "sonar/detectors/SonarFilter.h"
#include "sonar/detectors/SonarInterpolator.h"
#include "sonar/node/ConSidescan.h"
#include "sonar/node/ConSonar.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/plot/PlotPopups.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupSonarAcoZoom.h"
#include "sonar/window/SonarForm.h"
#include "sonar/window/SonarMenus.h"
#include "tests/heads/CfgDialogFixtures.h"
#include "video/Video3DSimForm.h"
#include "video/VideoConfig.h"
#include "video/VideoForm.h"
#include "video/VideoFormatDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace {

const QSize kSmallScreen(1024, 600);

// Nothing keeps the operator from a window opened on the screen.
void ExpectWholeOnScreen(const std::string &name, QWidget *w) {
  ASSERT_NE(w, nullptr) << name;
  QCoreApplication::processEvents();
  ASSERT_TRUE(w->isVisible()) << name;
  EXPECT_EQ(testing_support::OnScreenFaults(w), std::vector<std::string>{})
      << name << " (" << w->width() << " x " << w->height() << ")";
  // The pictures, for a look at them.
  const QString folder = qEnvironmentVariable("SMALL_SCREEN_SHOTS");
  if (!folder.isEmpty())
    w->grab().save(folder + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png"));
}

// The navigation window as the map editor's opener.
struct TSmallScreenMapHost : TMapEditorHost {
  void CreateRelativeChart(int, int) override {}
  void SetNewChartName(const std::string &) override {}
};

} // namespace

// On the small screen: each device configuration dialog of every board and
// head type that has one, shown as its head node shows it (service mode
// on: every tab and control the dialog has), and every other dialog of the
// program, opened over a main window that fills the screen.
DROSNA_TEST_WORKER(SmallScreenDialogs) {
  const QScreen *screen = QGuiApplication::primaryScreen();
  ASSERT_EQ(screen->availableGeometry(), QRect(QPoint(0, 0), kSmallScreen));
  testing_support::MessageRecorder boxes;
  shell_test::NewOperator program(shell_test::SilentSonarSound);
  program.PastFirstStart();
  TDrosnaMainForm &main = program.Start();
  main.showMaximized();
  // The operator works in the main window: the dialogs open from it.
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  TDataMod &dm = *program.data.dm;
  dm.ConGlobals1()->SetServiceMode(true);

  // The configuration dialogs, by the dialog table.
  TConHead head; // the dialogs' owner, as a head node makes them
  head.SetRegCtrl(dm.AppReg());
  head.SetNode(20);
  for (int board = 0; board < 16; ++board)
    for (int type = 0; type < (board == 15 ? 56 : 1); ++type) {
      const TUserCfgDialogClass cls = UserCfgDialogClassFor(uint8_t(board), uint8_t(type));
      if (cls == TUserCfgDialogClass::None) continue;
      std::unique_ptr<TUserCfgDialog> d = MakeInsUserCfgDialog(cls, head);
      auto *form = dynamic_cast<TBasicUserCfgSetupForm *>(d.get());
      if (!form) continue; // no dialog for the class yet
      // Made-up bytes with a length word that shows every field of newer
      // firmware.
      form->UserCfg = cfg_test::MadeUpRecord(uint32_t(board * 100 + type), uint8_t(board), uint8_t(type));
      form->UserCfg[161] = 1; // an attitude sensor, where a head can have one
      form->show();
      ExpectWholeOnScreen(std::string(UserCfgDialogClassName(cls)) + " of board " + std::to_string(board) +
                              ", head type " + std::to_string(type),
                          form);
    }

  // Every other dialog, made as its opener makes it.
  struct Row {
    const char *name;
    std::function<QWidget *()> open; // made and shown; deleted afterwards
  };
  TKorNavSettings navSettings;
  TSonCols sonarColours;
  TPrfCols profilerColours;
  TSmallScreenMapHost mapHost;
  const auto shown = [](QWidget *w) {
    w->show();
    return w;
  };
  const Row rows[] = {
      {"Comms Setup", [&] { return shown(new TfrmCommsSetup(&main)); }},
      {"Get Hd Code", [&] { return shown(new TGetHeadCodeForm(&main)); }},
      {"Status", [&] { return shown(new TStatusForm(&head)); }},
      {"Qel card setup", [&] { return shown(new TfrmQelSetup(&main, dm.AppReg())); }},
      {"System bin files", [&] { return shown(new TfrmSystemBinFiles(&main, dm.AppReg())); }},
      {"Talmira setup", [&] { return shown(new TfrmTalmiraSetup(&main, dm.AppReg())); }},
      {"Update bin files", [&] { return shown(new TfrmUpdateBinFiles(&main, dm.AppReg())); }},
      {"Logger setup", [&] { return shown(new TfrmLoggerSetup(dm.Logger(), &main)); }},
      {"Folder browser", [&] { return shown(new TfrmShellBrowser(&main)); }},
      {"Screen capture setup",
       [&] {
         return shown(new TfrmScrnCapSetup(&main, TScrnCapSettings{"/tmp", "Cap", false, 15, 0}));
       }},
      {"About", [&] { return shown(new TfrmAbout(&main, *dm.AboutDlg())); }},
      {"Application wizard", [&] { return shown(new TAppWizardFrm(&main)); }},
      {"Text box edit", [&] { return shown(new TfrmTextBoxEdit(*dm.ConGlobals1(), &main)); }},
      {"System information", [&] { return shown(new TfrmTLMDSysInfo(&main)); }},
      {"Load icon", [&] { return shown(new TfrmLoadIcon(&main)); }},
      {"Save configuration", [&] { return shown(new TfrmSaveConfigs(&main, dm.AppReg())); }},
      {"Comm port", [&] { return shown(new TCommFrm(&main)); }},
      {"Com diagnostic", [&] { return shown(new TfrmComDiag(&main)); }},
      {"Channel setup",
       [&] {
         auto *d = new TChannelSetupForm(&main, dm.AppReg());
         d->OfferFromSettings();
         PlaceDialogOver(d, &main);
         return shown(d);
       }},
      {"Qel channel settings", [&] { return shown(new TQelSetupForm(&main, "Comms\\Qel", dm.AppReg())); }},
      {"Serial device chooser", [&] { return shown(new TfrmSerialDeviceChooser(&main, 4, "")); }},
      {"Video config", [&] { return shown(new TfrmVideoConfig(TVideoConfigLists{}, &main)); }},
      {"Video format", [&] { return shown(new TVideoFormatDialog(&main)); }},
      {"GPS setup", [&] { return shown(new TfrmGPSSetup(dm.ConGlobals1(), &main)); }},
      {"Sonar colour setup", [&] { return shown(new TSonarColourSetupForm(&main, 0, &sonarColours)); }},
      {"Profiler colour setup", [&] { return shown(new TProfilerColourSetupForm(&main, 0, &profilerColours)); }},
      {"Replay", [&] { return shown(new TReplayForm(&main, dm.Logger())); }},
      {"Navigation job wizard",
       [&] {
         TKorNavWizardContext context;
         context.Logger = dm.Logger();
         auto *d = new TKorNavWizardForm(&main, context);
         PlaceDialogOver(d, &main);
         return shown(d);
       }},
      {"Map editor",
       [&] {
         auto *d = new TMapEditorForm(&main, &mapHost);
         d->SetRegistry(dm.AppReg());
         PlaceDialogOver(d, &main);
         return shown(d);
       }},
      {"Marker editor",
       [&] {
         auto *d = new TfrmPopupKorNavMarker(&main, navSettings, false, false);
         PlaceDialogOver(d, &main);
         return shown(d);
       }},
  };
  for (const Row &row : rows) {
    std::unique_ptr<QWidget> w(row.open());
    ExpectWholeOnScreen(row.name, w.get());
  }
  // The colour editors' scheme name, a dialog of a function's own.
  testing_support::WatchForModal<QDialog> schemeName([&](QDialog *d) {
    ExpectWholeOnScreen("Scheme Name", d);
    d->reject();
  });
  QString scheme = QStringLiteral("Night");
  InputSchemeName(&main, scheme);
  EXPECT_TRUE(schemeName.Seen());
}

// On the small screen, in a main window that fills it: every pop-up, opened
// by what opens it in the program, at its first place and at a place
// beyond its window's far corner (a place kept from a larger screen).
DROSNA_TEST_WORKER(SmallScreenPopups) {
  const QScreen *screen = QGuiApplication::primaryScreen();
  ASSERT_EQ(screen->availableGeometry(), QRect(QPoint(0, 0), kSmallScreen));
  testing_support::MessageRecorder boxes;
  shell_test::NewOperator program(shell_test::SilentSonarSound);
  program.PastFirstStart();
  TDrosnaMainForm &main = program.Start();
  main.showMaximized();
  QCoreApplication::processEvents();
  TDataMod &dm = *program.data.dm;
  dm.ConGlobals1()->SetServiceMode(true);

  // Opens what `open` opens and checks each pop-up that came up, then
  // closes them.
  int checked = 0;
  const auto popupsUp = [&] {
    std::set<TfrmPopup *> up;
    for (TfrmPopup *p : main.findChildren<TfrmPopup *>())
      if (p->isVisible()) up.insert(p);
    return up;
  };
  const auto check = [&](const std::string &what, const std::function<void()> &open) {
    const std::set<TfrmPopup *> before = popupsUp();
    open();
    QCoreApplication::processEvents();
    std::vector<QPointer<TfrmPopup>> opened;
    for (TfrmPopup *p : popupsUp())
      if (!before.count(p)) opened.emplace_back(p);
    EXPECT_FALSE(opened.empty()) << what << " opened nothing";
    for (const QPointer<TfrmPopup> &p : opened) {
      const std::string name = what + " (" + p->Caption().toStdString() + ")";
      const QRect in(p->mapToGlobal(QPoint(0, 0)), p->size());
      EXPECT_TRUE(QRect(p->parentWidget()->mapToGlobal(QPoint(0, 0)), p->parentWidget()->size()).contains(in))
          << name << " beyond its window";
      EXPECT_EQ(testing_support::OnScreenFaults(p), std::vector<std::string>{})
          << name << " (" << p->width() << " x " << p->height() << ")";
      ++checked;
    }
    for (const QPointer<TfrmPopup> &p : opened)
      if (p) p->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  const auto app = [&](const char *name) {
    main.OpenApp(name);
    main.showMaximized();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  };

  // The main window's own.
  for (const auto w : {TDrosnaMainForm::uwGPS, TDrosnaMainForm::uwSubCompass, TDrosnaMainForm::uwCompass,
                       TDrosnaMainForm::uwAuxDevice, TDrosnaMainForm::uwNavCentre})
    check("utility window " + std::to_string(int(w)), [&] { main.ToggleUtilityWindow(w); });
  check("Environment", [&] { dm.ConGlobals1()->ToggleSettingsPopup(&main); });
  check("Sound setup", [&] { main.Items().soundSetup->trigger(); });

  // The sonar window's pop-ups, each from its item of the plot's menu:
  // first where each opens by itself, then where the window remembers it
  // from a larger screen.
  app("Sonar");
  auto *sonar = program.Window<TbaSonarForm>();
  ASSERT_NE(sonar, nullptr);
  for (const bool far : {false, true}) {
    if (far) {
      TSonPlot &plot = *sonar->SonPlotter();
      plot.Popups().Pos.fill(QPoint(5000, 5000));
      plot.Popups().AcoZoomBounds = TRect{5000, 5000, 1500, 1100};
      sonar->SonClient()->PopupPos.fill(QPoint(5000, 5000));
      sonar->SonarPlotterOverlay()->SetupPopupPos = QPoint(5000, 5000);
    }
    for (const TSonarMenuItem item :
         {smCursor,       smMarkersAB,       smMarkersCD, smMarkersEF, smMarkersGH, smPosition,     smDisplay,
          smInstallation, smSetup,           smFrequency, smFilter,    smVelocity,  smInterpolate,  smConfiguration,
          smAuxCompass,   smCompassSettings, smShip,      smShipSetup, smOverlay,   smAcousticZoom, smTargetSector,
          smSonarBell,    smApplicationSetup}) {
      const TSonarMenuItemInfo &info = SonarMenuItemInfo(item);
      auto *action = sonar->findChild<QAction *>(QString::fromLatin1(info.Name));
      ASSERT_NE(action, nullptr) << info.Name;
      check(std::string("sonar ") + info.Caption + (far ? " far" : ""), [&] { action->trigger(); });
    }
  }

  // The multibeam head's setup; the acoustic zoom window's own pop-ups,
  // each from its item of the zoom window's menu.
  check("sonar multibeam setup", [&] { sonar->SonClient()->ShowPopup(TSonarPopupKind::TalmiraSetup, true); });
  sonar->findChild<QAction *>(QString::fromLatin1(SonarMenuItemInfo(smAcousticZoom).Name))->trigger();
  QCoreApplication::processEvents();
  auto *zoom = sonar->findChild<TfrmPopupSonarAcoZoom *>();
  ASSERT_NE(zoom, nullptr);
  for (QAction *item : {zoom->CursorPopupMenu, zoom->DisplayPopupMenu, zoom->MarkersPopupMenu})
    check("acoustic zoom " + item->text().toStdString(), [&] { item->trigger(); });
  zoom->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The other applications' windows, each pop-up by what opens it.
  app("Sonar Video Nav");
  auto *nav = program.Window<TbaKorNavForm>();
  ASSERT_NE(nav, nullptr);
  using TNavPopup = TbaKorNavForm::TNavPopup;
  for (const TNavPopup k :
       {TNavPopup::AppSetup, TNavPopup::JobSetup, TNavPopup::INSSetup, TNavPopup::PPIDisplay, TNavPopup::ChartConfig})
    check("navigation pop-up " + std::to_string(int(k)), [&] { nav->TogglePopup(k); });
  check("navigation test graph", [&] { nav->Test().ShowTestGraph(true); });
  check("INS diagnostics", [&] { nav->ConSolvane1()->ToggleDiag(); });
  for (int k = 0; k < kPlotPopupKinds; ++k)
    if (k != int(TPlotPopupKind::AcoZoomDisplay)) // the acoustic zoom window's own
      check("PPI pop-up " + std::to_string(k), [&] { nav->USBLPPIPlot()->Popups().Show(TPlotPopupKind(k), true); });
  auto *video = program.Window<TbaVideoForm>();
  ASSERT_NE(video, nullptr);
  check("video setup", [&] { video->mnuVidSetupClick(); });

  app("Sidescan");
  auto *side = program.Window<TbaSidescanForm>();
  ASSERT_NE(side, nullptr);
  for (const TSonarPopupKind k : {TSonarPopupKind::SidescanSetup, TSonarPopupKind::Position, TSonarPopupKind::Offsets})
    check("sidescan head pop-up " + std::to_string(int(k)), [&] { side->SidescanClient()->ShowPopup(k, true); });
  for (const TSidePlotPopup k : {TSidePlotPopup::Cursor, TSidePlotPopup::Display, TSidePlotPopup::Installation})
    check("sidescan plot pop-up " + std::to_string(int(k)), [&] { side->SidescanPlotter()->ShowPopup(k, true); });
  check("sidescan printer", [&] { side->SidescanPrinter()->ShowPrinterForm(true); });
  check("sidescan recorder", [&] { side->SidescanPrinter()->ShowAldenForm(true); });
  check("sidescan application setup", [&] { side->ShowAppSetupForm(true); });

  app("Sub-Bottom Profiler");
  auto *sbp = program.Window<TbaSBProfilerForm>();
  ASSERT_NE(sbp, nullptr);
  check("sub-bottom setup", [&] { sbp->SidescanClient()->ShowPopup(TSonarPopupKind::SBPSetup, true); });
  check("sub-bottom application setup", [&] { sbp->SetAppSetupFormVisible(true); });

  app("Profiler");
  auto *prf = program.Window<TbaProfilerForm>();
  ASSERT_NE(prf, nullptr);
  for (int k = 0; k < kPrfNodePopups; ++k)
    check("profiler head pop-up " + std::to_string(k), [&] { prf->PrfClient()->ShowPopup(TPrfNodePopup(k), true); });
  for (int k = 0; k < kPrfPlotPopups; ++k)
    check("profiler plot pop-up " + std::to_string(k),
          [&] { prf->PrfPlotter()->SetPopupVisible(TPrfPlotPopup(k), true); });
  check("profiler application setup", [&] { prf->SetAppSetupFormVisible(true); });

  app("Bathy");
  auto *bathy = program.Window<TbaBathyForm>();
  ASSERT_NE(bathy, nullptr);
  using TBathyPopup = TConBathy::TPopup;
  for (const TBathyPopup k : {TBathyPopup::Setup, TBathyPopup::Offset, TBathyPopup::Diag, TBathyPopup::DQ,
                              TBathyPopup::CT, TBathyPopup::Profile})
    check("bathy pop-up " + std::to_string(int(k)), [&] { bathy->BatClient()->ShowPopup(k, true); });
  check("bathy application setup", [&] { bathy->ShowAppSetupForm(true); });

  app("Altimeter");
  auto *alt = program.Window<TbaAltimeterForm>();
  ASSERT_NE(alt, nullptr);
  for (const auto k : {TConAltimeter::apSetup, TConAltimeter::apOffset, TConAltimeter::apDiag})
    check("altimeter pop-up " + std::to_string(int(k)), [&] { alt->ConAltimeter()->SetPopupVisible(k, true); });
  check("altimeter application setup", [&] { alt->SetAppSetupFormVisible(true); });

  app("3-D Simulation");
  auto *sim = program.Window<TbaVideo3DSimForm>();
  ASSERT_NE(sim, nullptr);
  check("3-D simulation log options", [&] { sim->mnuLogOptionsClick(); });

  app("Vehicle Telemetry");
  auto *vehicle = program.Window<TbaTrevanixForm>();
  ASSERT_NE(vehicle, nullptr);
  check("vehicle application setup", [&] { vehicle->ConfigMenuClick(); });
  EXPECT_GT(checked, 80);
}

// The wizard's application of every device, made on the small screen by a
// new operator at the first start: the main window, maximised, fits the
// screen with its status bar, and can be made that small.
DROSNA_TEST_WORKER(SmallScreenEveryDevice) {
  const QScreen *screen = QGuiApplication::primaryScreen();
  ASSERT_EQ(screen->availableGeometry(), QRect(QPoint(0, 0), kSmallScreen));
  testing_support::MessageRecorder boxes;
  shell_test::NewOperator program(shell_test::SilentSonarSound);
  TDrosnaMainForm &main = program.Start();
  ASSERT_TRUE(main.WizardDue());
  bool driven = false;
  testing_support::WatchForModal<TAppWizardFrm> wizard([&](TAppWizardFrm *w) {
    QTest::mouseClick(w->btnNext, Qt::LeftButton);
    for (QCheckBox *box : {w->cbSonar, w->cbProfiler, w->cbSBProfiler, w->cbVideo, w->cbSidescan, w->cbNav,
                           w->cbTalmira, w->cbBathy, w->cbAltimeter, w->cbVehicle, w->cbSpectrum, w->cbDoppler})
      if (box->isVisible() && !box->isChecked()) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    for (int page = 0; page < 20 && w->Page() != TAppWizardFrm::pgSave; ++page)
      QTest::mouseClick(w->btnNext, Qt::LeftButton);
    driven = w->Page() == TAppWizardFrm::pgSave;
    if (!driven) {
      w->reject();
      return;
    }
    w->edName->setText(QStringLiteral("Everything"));
    QTest::mouseClick(w->btnFinish, Qt::LeftButton);
  });
  main.showMaximized();
  ASSERT_TRUE(testing_support::WaitFor([&] { return wizard.Seen() && !main.WizardRunning(); }));
  ASSERT_TRUE(driven) << "the wizard's name page reached";
  ASSERT_EQ(main.OpenAppName(), "Everything");
  ASSERT_GE(main.AppDocks().size(), 10u);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  const QRect room = screen->availableGeometry();
  EXPECT_LE(main.minimumSizeHint().height() + main.frameGeometry().height() - main.height(), room.height());
  EXPECT_TRUE(room.contains(main.frameGeometry())) << main.frameGeometry().height();
  const QRect status(main.statusBar()->mapToGlobal(QPoint(0, 0)), main.statusBar()->size());
  EXPECT_TRUE(room.contains(status)) << "the status bar at " << status.y();
  // Every window can still be reached: in view, or a tab away.
  for (QDockWidget *dock : main.AppDocks())
    EXPECT_TRUE(dock->isVisible() || !main.tabifiedDockWidgets(dock).isEmpty()) << dock->windowTitle().toStdString();
}

TEST(SmallScreen, EveryDialogOpensWholeWithItsButtonsInReach) {
  const testing_support::TWorkerRun run = testing_support::RunWorkerOnScreen("SmallScreenDialogs", kSmallScreen);
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST(SmallScreen, EveryPopupOpensWholeWithItsButtonsInReach) {
  const testing_support::TWorkerRun run = testing_support::RunWorkerOnScreen("SmallScreenPopups", kSmallScreen);
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST(SmallScreen, TheWizardsApplicationOfEveryDeviceFitsTheScreen) {
  const testing_support::TWorkerRun run = testing_support::RunWorkerOnScreen("SmallScreenEveryDevice", kSmallScreen);
  EXPECT_EQ(run.exitCode, 0) << run.output;
}
