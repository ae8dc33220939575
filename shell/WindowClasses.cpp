#include "shell/WindowClasses.h"

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrlV4.h"
#include "heads/programming/ConSetup.h"
#include "heads/setup/SetupForm.h"
#include "heads/setup/UpdateForm.h"
#include "ins/AttitudeCfgSetup.h"
#include "ins/ConZephAttSen.h"
#include "ins/TrevanixForm.h"
#include "instruments/AltimeterForm.h"
#include "instruments/BathyForm.h"
#include "instruments/DopplerForm.h"
#include "instruments/PopupProfilerMaker.h"
#include "instruments/ProfilerForm.h"
#include "instruments/SBProfilerForm.h"
#include "instruments/SidescanForm.h"
#include "instruments/SpectrumForm.h"
#include "links/ConQelGroup.h"
#include "navigation/KorNavForm.h"
#include "shell/AppClassTable.h"
#include "shell/AttitudeForm.h"
#include "shell/DataMod.h"
#include "shell/DrosnaMainForm.h"
#include "sonar/node/ConSonar.h"
#include "sonar/window/AcoZoomDockForm.h"
#include "sonar/window/SonarForm.h"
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

void RegisterWindowClasses(TAppClassTable &classes, TDataMod &dataMod) {
  classes.Register(atSonar, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    TSonarFormContext c;
    c.Connection = dataMod.MainConnection();
    c.TimerList = dataMod.TimerList();
    c.TimeNow = dataMod.TimeNow();
    c.Logger = dataMod.Logger();
    c.Globals = dataMod.ConGlobals1();
    c.Processors = QThread::idealThreadCount();
    // The main window holds the window's dock.
    if (auto *main = args.dock ? dynamic_cast<TDrosnaMainForm *>(args.dock->parentWidget()) : nullptr) {
      QPointer<TDrosnaMainForm> weak(main);
      c.PlottingAllowed = [weak] { return !weak || weak->PlottingAllowed(); };
      c.HSwitch = main->SonarOnlySnapshots();
      c.VehicleMode = main->VehicleMode();
      // Only sonar-only snapshots ("-H" or "ScrnCapSonarOnly") are named
      // after the sonar.
      c.SetCaptureName = [weak](const std::string &text) {
        if (weak && weak->SonarOnlySnapshotsOn()) weak->SetSnapshotSuffix(text);
      };
      c.WindowCount = [weak] { return weak ? int(weak->AppDocks().size()) : 1; };
      c.ShowPositionOnNavChart = [weak](double lat, double lon) {
        if (weak) weak->ShowPositionOnNavChart(lat, lon, true);
      };
    }
    return new TbaSonarForm(args, c);
  });
  // A sidescan head's waterfall.
  classes.Register(atSidescan, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    TSidescanFormContext c;
    c.Connection = dataMod.MainConnection();
    c.TimerList = dataMod.TimerList();
    c.TimeNow = dataMod.TimeNow();
    c.Logger = dataMod.Logger();
    c.Globals = dataMod.ConGlobals1();
    if (auto *main = args.dock ? dynamic_cast<TDrosnaMainForm *>(args.dock->parentWidget()) : nullptr) {
      QPointer<TDrosnaMainForm> weak(main);
      c.HSwitch = main->SonarOnlySnapshots();
      c.ShowPositionOnNavChart = [weak](double lat, double lon) {
        if (weak) weak->ShowPositionOnNavChart(lat, lon, true);
      };
    }
    return new TbaSidescanForm(args, c);
  });
  // A profiling sonar's pairs of heads on one profile plot.
  classes.Register(atProfiler, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    TProfilerFormContext c;
    c.Connection = dataMod.MainConnection();
    c.TimerList = dataMod.TimerList();
    c.TimeNow = dataMod.TimeNow();
    c.Logger = dataMod.Logger();
    c.Globals = dataMod.ConGlobals1();
    if (auto *main = args.dock ? dynamic_cast<TDrosnaMainForm *>(args.dock->parentWidget()) : nullptr) {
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
    TSBProfilerFormContext c;
    c.Connection = dataMod.MainConnection();
    c.TimerList = dataMod.TimerList();
    c.TimeNow = dataMod.TimeNow();
    c.Logger = dataMod.Logger();
    c.Globals = dataMod.ConGlobals1();
    if (auto *main = args.dock ? dynamic_cast<TDrosnaMainForm *>(args.dock->parentWidget()) : nullptr) {
      QPointer<TDrosnaMainForm> weak(main);
      c.WindowCount = [weak] { return weak ? int(weak->AppDocks().size()) : 1; };
    }
    return new TbaSBProfilerForm(args, c);
  });
  // A bathymetric/CTD sensor's values, depth chart and profile.
  classes.Register(atBathy, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    TBathyFormContext c;
    c.Connection = dataMod.MainConnection();
    c.TimerList = dataMod.TimerList();
    c.TimeNow = dataMod.TimeNow();
    c.Logger = dataMod.Logger();
    c.Globals = dataMod.ConGlobals1();
    if (auto *main = args.dock ? dynamic_cast<TDrosnaMainForm *>(args.dock->parentWidget()) : nullptr) {
      QPointer<TDrosnaMainForm> weak(main);
      c.WindowCount = [weak] { return weak ? int(weak->AppDocks().size()) : 1; };
    }
    return new TbaBathyForm(args, c);
  });
  // The altimeter: its lines arrive through the serial device node at 226.
  classes.Register(atAltimeter, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    TAltimeterFormContext c;
    c.Connection = dataMod.MainConnection();
    c.TimerList = dataMod.TimerList();
    c.TimeNow = dataMod.TimeNow();
    c.Globals = dataMod.ConGlobals1();
    if (auto *main = args.dock ? dynamic_cast<TDrosnaMainForm *>(args.dock->parentWidget()) : nullptr) {
      QPointer<TDrosnaMainForm> weak(main);
      c.WindowCount = [weak] { return weak ? int(weak->AppDocks().size()) : 1; };
      c.VehicleMode = main->VehicleMode();
    }
    return new TbaAltimeterForm(args, c);
  });
  // A head swept as a spectrum analyser; the Doppler log's engineering window.
  classes.Register(atSpectrum, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    TSpectrumFormContext c;
    c.Connection = dataMod.MainConnection();
    c.TimerList = dataMod.TimerList();
    c.TimeNow = dataMod.TimeNow();
    return new TbaSpectrumForm(args, c);
  });
  classes.Register(atDoppler, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    TDopplerFormContext c;
    c.Connection = dataMod.MainConnection();
    c.TimerList = dataMod.TimerList();
    c.TimeNow = dataMod.TimeNow();
    return new TbaDopplerForm(args, c);
  });
  // The vehicle (or its TMS) status display.
  classes.Register(atTrevanix, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    TTrevanixFormContext c;
    c.Connection = dataMod.MainConnection();
    c.TimerList = dataMod.TimerList();
    c.TimeNow = dataMod.TimeNow();
    c.Globals = dataMod.ConGlobals1();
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
    TVideoFormContext c;
    c.Connection = dataMod.MainConnection();
    c.TimerList = dataMod.TimerList();
    c.TimeNow = dataMod.TimeNow();
    c.Logger = dataMod.Logger();
    c.Globals = dataMod.ConGlobals1();
    c.RegCtrl = dataMod.AppReg();
    c.Hub = c.Logger ? dynamic_cast<TVideoLogHub *>(c.Logger->Video()) : nullptr;
    c.WorldsFolder =
        c.RegCtrl ? c.RegCtrl->ReadString("Video", "WorldsFolder", platform::DataFolder() + "/Worlds") : std::string();
    if (auto *main = args.dock ? dynamic_cast<TDrosnaMainForm *>(args.dock->parentWidget()) : nullptr) {
      c.VehicleMode = main->VehicleMode();
      c.ViewCount = int(main->AppDocks().size());
    }
    // The sources belong to the window, which outlives its view's use of them.
    std::vector<QObject *> sources;
    auto *cameras = new TVideoCameras;
    sources.push_back(cameras);
    c.Backends.push_back(cameras);
    if (c.RegCtrl && c.RegCtrl->ReadBool("Video", "SyntheticSource", false)) {
      auto *synthetic = new TSyntheticVideoSource;
      sources.push_back(synthetic);
      c.Backends.push_back(synthetic);
    }
    auto *form = new TbaVideoForm(args, c);
    for (QObject *source : sources) source->setParent(form);
    return form;
  });
  // The video and 3-D simulation window: a camera of its own, and the 3-D
  // world that peers load from the worlds folder.
  classes.Register(atVideo3DSim, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    TVideo3DSimFormContext c;
    c.Connection = dataMod.MainConnection();
    c.TimerList = dataMod.TimerList();
    c.TimeNow = dataMod.TimeNow();
    c.Logger = dataMod.Logger();
    c.RegCtrl = dataMod.AppReg();
    c.WorldsFolder =
        c.RegCtrl ? c.RegCtrl->ReadString("Video", "WorldsFolder", platform::DataFolder() + "/Worlds") : std::string();
    auto *cameras = new TVideoCameras;
    c.Backends.push_back(cameras);
    TSyntheticVideoSource *synthetic = nullptr;
    if (c.RegCtrl && c.RegCtrl->ReadBool("Video", "SyntheticSource", false)) {
      synthetic = new TSyntheticVideoSource;
      c.Backends.push_back(synthetic);
    }
    auto *form = new TbaVideo3DSimForm(args, c);
    cameras->setParent(form);
    if (synthetic) synthetic->setParent(form);
    return form;
  });
  // The navigation window: its nodes on the program's exchange, its
  // charts and markers in the data folder.
  classes.Register(atKorNav, [&dataMod](const TAppFormArgs &args) -> TBasicAppForm * {
    TKorNavFormContext c;
    c.Connection = dataMod.MainConnection();
    c.TimerList = dataMod.TimerList();
    c.TimeNow = dataMod.TimeNow();
    c.Logger = dataMod.Logger();
    c.Globals = dataMod.ConGlobals1();
    c.AppReg = dataMod.AppReg();
    c.ProgramFolder = platform::DataFolder();
    c.ServiceMode = c.Globals && c.Globals->ServiceMode();
    TConQelGroup *group = dataMod.QelGroup();
    c.NodeLinkKey = [group](TNodes node) -> std::string {
      TConNode *link = group ? group->GetNodeLink(node) : nullptr;
      return link ? link->Key() : std::string();
    };
    if (auto *main = args.dock ? dynamic_cast<TDrosnaMainForm *>(args.dock->parentWidget()) : nullptr) {
      QPointer<TDrosnaMainForm> weak(main);
      c.VehicleMode = main->VehicleMode();
      c.VZKWMode = main->VZKWMode();
      // The main window closes its applications before its lists go.
      c.AppLoadedList = &main->AppLoadedNotifyList();
      c.SonarPlots = [weak] {
        std::vector<TSonPlot *> plots;
        if (!weak) return plots;
        for (QDockWidget *dock : weak->AppDocks())
          if (auto *sonar = dock ? dock->findChild<TbaSonarForm *>() : nullptr)
            if (TSonPlot *plot = sonar->SonPlotter()) plots.push_back(plot);
        return plots;
      };
      c.SonarWindowConfigs = [weak] {
        std::vector<std::vector<uint8_t>> configs;
        if (!weak) return configs;
        for (QDockWidget *dock : weak->AppDocks())
          if (auto *sonar = dock ? dock->findChild<TbaSonarForm *>() : nullptr)
            if (TConSonar *node = sonar->SonClient())
              configs.emplace_back(node->UserCfg().begin(), node->UserCfg().end());
        return configs;
      };
    }
    auto *form = new TbaKorNavForm(args, c);
    if (auto *main = args.dock ? dynamic_cast<TDrosnaMainForm *>(args.dock->parentWidget()) : nullptr) {
      QPointer<TDrosnaMainForm> weak(main);
      // A marker placed by a sonar window's double-click is made in the
      // sonar's own zone, its editor at that window.
      form->SonarDoubleClick = [weak]() -> std::optional<std::pair<TLLRec, QPoint>> {
        if (!weak) return std::nullopt;
        for (QDockWidget *dock : weak->AppDocks())
          if (auto *sonar = dock ? dock->findChild<TbaSonarForm *>() : nullptr)
            if (sonar->PostingCursor())
              return std::make_pair(sonar->CursorPosition(), sonar->mapToGlobal(QPoint(0, 0)));
        return std::nullopt;
      };
      form->SaveSnapshot = [weak](const std::string &positionText) {
        if (weak) weak->SaveTargetSnapshot(positionText);
      };
    }
    return form;
  });
}
