#include "shell/WindowClasses.h"

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrlV4.h"
#include "heads/programming/ConSetup.h"
#include "heads/setup/SetupForm.h"
#include "heads/setup/UpdateForm.h"
#include "ins/AttitudeCfgSetup.h"
#include "ins/ConSolvane.h"
#include "ins/ConZephAttSen.h"
#include "ins/TrevanixForm.h"
#include "instruments/altimeter/AltimeterForm.h"
#include "instruments/bathy/BathyForm.h"
#include "instruments/doppler/DopplerForm.h"
#include "instruments/profiler/PopupProfilerMaker.h"
#include "instruments/profiler/ProfilerForm.h"
#include "instruments/sidescan/SidescanForm.h"
#include "instruments/spectrum/SpectrumForm.h"
#include "instruments/subbottom/SBProfilerForm.h"
#include "links/ConQelGroup.h"
#include "navigation/window/KorNavForm.h"
#include "shell/AppClassTable.h"
#include "shell/AttitudeForm.h"
#include "shell/DataMod.h"
#include "shell/DrosnaMainForm.h"
#include "sonar/node/ConSonar.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/window/AcoZoomDockForm.h"
#include "sonar/window/SonarForm.h"
#include "video/ConVideoControl.h"
#include "video/SyntheticVideoSource.h"
#include "video/Video3DSimForm.h"
#include "video/VideoCameras.h"
#include "video/VideoForm.h"
#include "video/VideoLogHub.h"

#include "logging/Logger.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QDockWidget>
#include <QPointer>
#include <QThread>

namespace {

// A window's context on the program's exchange, timers and clock, with the
// logger and the globals where the window takes them.
template <class TContext> TContext ExchangeContext(TDataMod &dataMod) {
  TContext c;
  c.Connection = dataMod.MainConnection();
  c.TimerList = dataMod.TimerList();
  c.TimeNow = dataMod.TimeNow();
  if constexpr (requires { c.Logger; }) c.Logger = dataMod.Logger();
  if constexpr (requires { c.Globals; }) c.Globals = dataMod.ConGlobals1();
  return c;
}

// The main window that holds a window's dock; none for a window made
// without one.
TDrosnaMainForm *MainFormOf(const TAppFormArgs &args) {
  return args.dock ? dynamic_cast<TDrosnaMainForm *>(args.dock->parentWidget()) : nullptr;
}

// The count of the main window's views; one once it has gone.
std::function<int()> WindowCountOf(TDrosnaMainForm *main) {
  QPointer<TDrosnaMainForm> weak(main);
  return [weak] { return weak ? int(weak->AppDocks().size()) : 1; };
}

// Shows a sonar window's position on the navigation chart while the main
// window lasts.
std::function<void(double, double)> NavChartPositionOf(TDrosnaMainForm *main) {
  QPointer<TDrosnaMainForm> weak(main);
  return [weak](double lat, double lon) {
    if (weak) weak->ShowPositionOnNavChart(lat, lon, true);
  };
}

// The sonar windows among the main window's views; none once it has gone.
std::vector<TbaSonarForm *> SonarFormsOf(const QPointer<TDrosnaMainForm> &main) {
  std::vector<TbaSonarForm *> forms;
  if (!main) return forms;
  for (QDockWidget *dock : main->AppDocks())
    if (auto *sonar = dock ? dock->findChild<TbaSonarForm *>() : nullptr) forms.push_back(sonar);
  return forms;
}

// The INS nodes of the navigation windows among the main window's views.
std::vector<TConSolvane *> NavInsNodesOf(const QPointer<TDrosnaMainForm> &main) {
  std::vector<TConSolvane *> nodes;
  if (!main) return nodes;
  for (QDockWidget *dock : main->AppDocks())
    if (auto *nav = dock ? dock->findChild<TbaKorNavForm *>() : nullptr)
      if (TConSolvane *ins = nav->ConSolvane1()) nodes.push_back(ins);
  return nodes;
}

// A video window's settings store, worlds folder and sources: the
// machine's cameras, and the synthetic source when "SyntheticSource" of
// section "Video" is on. The sources returned are the window's to own: it
// outlives its view's use of them.
template <class TContext> std::vector<QObject *> AddVideoSources(TContext &c, TRegistryCtrl *reg) {
  c.RegCtrl = reg;
  c.WorldsFolder = reg ? reg->ReadString("Video", "WorldsFolder", platform::DataFolder() + "/Worlds") : std::string();
  std::vector<QObject *> sources;
  auto *cameras = new TVideoCameras;
  sources.push_back(cameras);
  c.Backends.push_back(cameras);
  if (reg && reg->ReadBool("Video", "SyntheticSource", false)) {
    auto *synthetic = new TSyntheticVideoSource;
    sources.push_back(synthetic);
    c.Backends.push_back(synthetic);
  }
  return sources;
}

} // namespace

void RegisterWindowClasses(TAppClassTable &classes, TDataMod &dataMod) {
  classes.Register(atSonar, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    auto c = ExchangeContext<TSonarFormContext>(dataMod);
    c.Processors = QThread::idealThreadCount();
    // The main window holds the window's dock.
    if (TDrosnaMainForm *main = MainFormOf(args)) {
      QPointer<TDrosnaMainForm> weak(main);
      c.PlottingAllowed = [weak] { return !weak || weak->PlottingAllowed(); };
      c.HSwitch = main->SonarOnlySnapshots();
      c.VehicleMode = main->VehicleMode();
      // Only sonar-only snapshots ("-H" or "ScrnCapSonarOnly") are named
      // after the sonar.
      c.SetCaptureName = [weak](const std::string &text) {
        if (weak && weak->SonarOnlySnapshotsOn()) weak->SetSnapshotSuffix(text);
      };
      c.WindowCount = WindowCountOf(main);
      c.ShowPositionOnNavChart = NavChartPositionOf(main);
      // An INS on this sonar's aux port holds its sends back while the
      // head's line is shared.
      c.DeferInsSends = [weak](bool on) {
        for (TConSolvane *ins : NavInsNodesOf(weak)) ins->SetDeferSends(on);
      };
    }
    return new TbaSonarForm(args, c);
  });
  // A sidescan head's waterfall.
  classes.Register(atSidescan, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    auto c = ExchangeContext<TSidescanFormContext>(dataMod);
    if (TDrosnaMainForm *main = MainFormOf(args)) {
      c.HSwitch = main->SonarOnlySnapshots();
      c.ShowPositionOnNavChart = NavChartPositionOf(main);
    }
    return new TbaSidescanForm(args, c);
  });
  // A profiling sonar's pairs of heads on one profile plot.
  classes.Register(atProfiler, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    auto c = ExchangeContext<TProfilerFormContext>(dataMod);
    if (TDrosnaMainForm *main = MainFormOf(args)) {
      QPointer<TDrosnaMainForm> weak(main);
      c.Flash = [weak] {
        if (weak) QApplication::alert(weak, 400);
      };
    }
    c.Beep = [] { QApplication::beep(); };
    c.MakePlotPopup = MakeProfilerPlotPopup;
    c.MakeNodePopup = MakeProfilerNodePopup;
    return new TbaProfilerForm(args, c);
  });
  // A dual-frequency sub-bottom profiler's two waterfalls.
  classes.Register(atSBProfiler, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    auto c = ExchangeContext<TSBProfilerFormContext>(dataMod);
    if (TDrosnaMainForm *main = MainFormOf(args)) {
      c.WindowCount = WindowCountOf(main);
    }
    return new TbaSBProfilerForm(args, c);
  });
  // A bathymetric/CTD sensor's values, depth chart and profile.
  classes.Register(atBathy, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    auto c = ExchangeContext<TBathyFormContext>(dataMod);
    if (TDrosnaMainForm *main = MainFormOf(args)) {
      c.WindowCount = WindowCountOf(main);
    }
    return new TbaBathyForm(args, c);
  });
  // The altimeter: its lines arrive through the serial device node at 226.
  classes.Register(atAltimeter, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    auto c = ExchangeContext<TAltimeterFormContext>(dataMod);
    if (TDrosnaMainForm *main = MainFormOf(args)) {
      c.WindowCount = WindowCountOf(main);
      c.VehicleMode = main->VehicleMode();
    }
    return new TbaAltimeterForm(args, c);
  });
  // A head swept as a spectrum analyser; the Doppler log's engineering window.
  classes.Register(atSpectrum, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    auto c = ExchangeContext<TSpectrumFormContext>(dataMod);
    return new TbaSpectrumForm(args, c);
  });
  classes.Register(atDoppler, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    auto c = ExchangeContext<TDopplerFormContext>(dataMod);
    return new TbaDopplerForm(args, c);
  });
  // The vehicle (or its TMS) status display.
  classes.Register(atTrevanix, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    auto c = ExchangeContext<TTrevanixFormContext>(dataMod);
    return new TbaTrevanixForm(args, c);
  });
  // Room for a sonar window's acoustic zoom.
  classes.Register(atAcoZoomDock,
                   [](const TAppFormArgs &args) -> TBasicAppForm * { return new TbaAcoZoomDockForm(args); });
  // The programming windows run their own programming node on the program's exchange.
  // Both hear the multibeam link's FPGA programming reports. The setup window
  // also has the attitude-sensor unit's node and the attitude heads' dialog.
  auto hearFpgaProgress = [&dataMod](TNodeListForm *form) {
    TConSetup *setup = form->SetupClient;
    dataMod.QelGroup()->AddFpgaProgressListener(setup, [setup](ByteSpan r) { setup->TalmiraFpgaProgress(r); });
  };
  classes.Register(atSetup, [&dataMod, hearFpgaProgress](const TAppFormArgs &args) -> TBasicAppForm * {
    TSetupFormParts parts;
    parts.AttSens = [](QObject *owner) -> TAttSensHead * { return new TConZephAttSen(owner); };
    parts.CfgDialogs = MakeInsUserCfgDialog;
    auto *form = new TbaSetupForm(args, dataMod.MainConnection(), dataMod.TimerList(), dataMod.TimeNow(), parts);
    hearFpgaProgress(form);
    return form;
  });
  classes.Register(atUpdate, [&dataMod, hearFpgaProgress](const TAppFormArgs &args) -> TBasicAppForm * {
    auto *form = new TbaUpdateForm(args, dataMod.MainConnection(), dataMod.TimerList(), dataMod.TimeNow());
    hearFpgaProgress(form);
    return form;
  });
  // The attitude window listens at node 60 of the program's exchange.
  classes.Register(atAttitude, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    return new TbaAttitudeForm(args, dataMod.MainConnection(), dataMod.TimeNow(), dataMod.TimerList(),
                               dataMod.AppReg());
  });
  // The video window: the machine's cameras, and the synthetic source when
  // "SyntheticSource" of section "Video" is on. Each window has its own.
  classes.Register(atVideo, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    auto c = ExchangeContext<TVideoFormContext>(dataMod);
    c.Hub = c.Logger ? dynamic_cast<TVideoLogHub *>(c.Logger->Video()) : nullptr;
    if (TDrosnaMainForm *main = MainFormOf(args)) {
      c.VehicleMode = main->VehicleMode();
      c.ViewCount = int(main->AppDocks().size());
    }
    const std::vector<QObject *> sources = AddVideoSources(c, dataMod.AppReg());
    auto *form = new TbaVideoForm(args, c);
    for (QObject *source : sources) source->setParent(form);
    return form;
  });
  // The video and 3-D simulation window: a camera of its own, and the 3-D
  // world that peers load from the worlds folder.
  classes.Register(atVideo3DSim, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    auto c = ExchangeContext<TVideo3DSimFormContext>(dataMod);
    const std::vector<QObject *> sources = AddVideoSources(c, dataMod.AppReg());
    auto *form = new TbaVideo3DSimForm(args, c);
    for (QObject *source : sources) source->setParent(form);
    return form;
  });
  // The navigation window: its nodes on the program's exchange, its
  // charts and markers in the data folder.
  classes.Register(atKorNav, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    auto c = ExchangeContext<TKorNavFormContext>(dataMod);
    c.AppReg = dataMod.AppReg();
    c.ProgramFolder = platform::DataFolder();
    c.ServiceMode = c.Globals && c.Globals->ServiceMode();
    TConQelGroup *group = dataMod.QelGroup();
    c.QelGroup = group;
    c.NodeLinkKey = [group](TNodes node) -> std::string {
      TConNode *link = group ? group->GetNodeLink(node) : nullptr;
      return link ? link->Key() : std::string();
    };
    if (TDrosnaMainForm *main = MainFormOf(args)) {
      QPointer<TDrosnaMainForm> weak(main);
      c.VehicleMode = main->VehicleMode();
      c.VZKWMode = main->VZKWMode();
      // The main window closes its applications before its lists go.
      c.AppLoadedList = &main->AppLoadedNotifyList();
      c.SonarPlots = [weak] {
        std::vector<TSonPlot *> plots;
        for (TbaSonarForm *sonar : SonarFormsOf(weak))
          if (TSonPlot *plot = sonar->SonPlotter()) plots.push_back(plot);
        return plots;
      };
      c.SonarWindows = [weak] {
        std::vector<TNavSonarWindow> windows;
        for (TbaSonarForm *sonar : SonarFormsOf(weak)) windows.push_back({sonar->SonClient(), sonar->SonPlotter()});
        return windows;
      };
      c.SonarWindowConfigs = [weak] {
        std::vector<std::vector<uint8_t>> configs;
        for (TbaSonarForm *sonar : SonarFormsOf(weak))
          if (TConSonar *node = sonar->SonClient())
            configs.emplace_back(node->UserCfg().begin(), node->UserCfg().end());
        return configs;
      };
      c.CompassWindowHold = [weak](bool hold) {
        if (weak) weak->SetCompassWindowHold(hold);
      };
    }
    auto *form = new TbaKorNavForm(args, c);
    if (TDrosnaMainForm *main = MainFormOf(args)) {
      QPointer<TDrosnaMainForm> weak(main);
      // A marker placed by a sonar window's double-click is made in the
      // sonar's own zone, its editor at that window.
      form->SonarDoubleClick = [weak]() -> std::optional<std::pair<TLLRec, QPoint>> {
        for (TbaSonarForm *sonar : SonarFormsOf(weak))
          if (sonar->PostingCursor()) return std::make_pair(sonar->CursorPosition(), sonar->mapToGlobal(QPoint(0, 0)));
        return std::nullopt;
      };
      form->SaveSnapshot = [weak](const std::string &positionText) {
        if (weak) weak->SaveTargetSnapshot(positionText);
      };
    }
    return form;
  });
}
