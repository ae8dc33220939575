/*
 * Builds the components the program shares, wires them together and takes them down again. The
 * constructor creates settings store, timers, logger, exchange and nodes in a fixed order, then
 * hooks up callbacks, processors and subscriptions; nodes stay off until SwitchOnNodes. A device
 * line enters through GenericWrite or Aux, is decoded in RouteLine and lands in the global state,
 * whose notify lists push the new value to the command server's clients. The main window and the
 * command server are tested at each use, so the data path also runs without them. The destructor
 * silences the nodes first and deletes the settings store last.
 */
#include "shell/DataMod.h"

#include "core/base/TimeNow.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/ConGeneric.h"
#include "core/exchange/GenericData.h"
#include "core/globals/ConGlobals.h"
#include "core/remote/SocketExchangePeers.h"
#include "core/settings/RegistryCtrlV4.h"
#include "core/settings/ReplaySettings.h"
#include "links/ComPortMap.h"
#include "links/ConQelCom.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "logging/AuxCTDProcessor.h"
#include "logging/AuxProcessor.h"
#include "logging/BarometerProcessor.h"
#include "logging/CompassProcessor.h"
#include "logging/GPSProcessor.h"
#include "logging/Geodesy.h"
#include "logging/Logger.h"
#include "logging/MarkerProcessor.h"
#include "logging/NavBeaconProcessor.h"
#include "logging/PipetrackerProcessor.h"
#include "logging/SBGProcessor.h"
#include "logging/SensorPublish.h"
#include "logging/SonarProcessor.h"
#include "platform/DiskSpace.h"
#include "platform/Paths.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "platform/Trace.h"
#include "shell/AboutBox.h"
#include "shell/AppCommandServer.h"
#include "shell/Startup.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

// Name and address of every generic node, in creation order.
struct TGenericSpec {
  const char *name;
  TNodes node;
};

// The format must hold exactly one %lld: the value is cast to long long, whatever type int64_t is
// on the platform.
QString Format(const char *fmt, int64_t value) { return QString::asprintf(fmt, static_cast<long long>(value)); }

// The length is passed on, so zero bytes inside a device message survive; the text is not cut at
// the first one.
std::string AsText(const uint8_t *data, uint16_t len) { return std::string(reinterpret_cast<const char *>(data), len); }

// The result is binary, sized to the record up front because Store writes into the existing bytes.
// It may contain zeros, so its size and not a terminator gives the length.
std::string RecordBytes(const TAttData &rec) {
  std::string out(TAttData::kSize, '\0');
  rec.Store(MutableByteSpan(reinterpret_cast<uint8_t *>(out.data()), out.size()));
  return out;
}

std::string RecordBytes(const TCompassRec &rec) {
  std::string out(TCompassRec::kSize, '\0');
  rec.Store(MutableByteSpan(reinterpret_cast<uint8_t *>(out.data()), out.size()));
  return out;
}

} // namespace

// Names the object and notes the step, then hands the same pointer back so that creation and
// assignment fit on one line. It takes no ownership: the components get their owner through their
// own constructor.
template <class T> T *TDataMod::Create(T *object, const char *name) {
  object->setObjectName(QString::fromLatin1(name));
  steps_.push_back(std::string("create ") + name);
  return object;
}

// Notes the second phase of the start in the same list as the creations, so steps_ shows the order
// in which both phases ran.
void TDataMod::Loaded(const char *name) { steps_.push_back(std::string("loaded ") + name); }

// ---------------------------------------------------------------------------
// Creation

TDataMod::TDataMod(TDataModSeams seams, QObject *owner) : TComponent(owner), seams_(std::move(seams)) {
  setObjectName(QStringLiteral("DataMod"));

  // --- The components, in their order ---
  appReg_ = Create(new TRegistryCtrlV4(this), "AppReg");
  // Root and path come before the clean-up of replay settings below, which works on the store
  // through this root key.
  appReg_->SetRegRoot(rpCurrentUser);
  appReg_->SetRegPath(kRegPath);
  // A replay that never ended (the program killed, a power cut) left its
  // recorded settings in the store: they go before anything reads it.
  RemoveLeftReplaySettings(appReg_->GetRootKey(), appReg_->Registry());

  timerList_ = Create(new ::TTimerList(this), "TimerList");
  logger_ = Create(new TLogger(this), "Logger");
  logger_->SetUseRegistry(true);
  logger_->SetIsNewVideo(false);
  logger_->SetHasMultiBeam(false);
  logger_->SetSonTargetSectorOn(false);
  timeNow_ = Create(new ::TTimeNow(this), "TimeNow");

  mainConnection_ = Create(new TConExchange(this), "MainConnection");
  // The exchange gets its clock, timer list and settings before any node is placed on it.
  mainConnection_->SetTimeNow(timeNow_);
  mainConnection_->SetTimerList(timerList_);
  mainConnection_->SetAllowRemoteConnects(true);
  mainConnection_->SetRegCtrl(appReg_);
  // The socket side: the server's sonar ghosts take a line only when the
  // program's decoder reads it as a scan line.
  peers_ = std::make_unique<TSocketExchangePeers>();
  // A fresh decoder serves each message, so nothing of one line can influence the verdict on the
  // next.
  peers_->SetGhostScanLineCheck([](TConMsg &msg) {
    TSonarProcessor decoder;
    return decoder.ParseReply(msg);
  });
  // The exchange gets a plain pointer and peers_ keeps the ownership. The destructor body deletes
  // the exchange, while peers_ as a member goes after it.
  mainConnection_->SetPeerFactory(peers_.get());

  // Gives a node the exchange, clock, timer list and settings it works with. The nodes placed here
  // get them before SwitchOnNodes can activate them.
  auto placeNode = [this](TConNode *node) {
    node->SetConnection(mainConnection_);
    node->SetTimeNow(timeNow_);
    node->SetTimerList(timerList_);
    node->SetRegCtrl(appReg_);
  };

  // A link set handed in by the caller is used as it is and stays the caller's. Otherwise one is
  // built here, kept in links_ and merely borrowed through seams_.QelLinks.
  if (!seams_.QelLinks) {
    // The UDP link listens only in the start that holds the program's lock.
    auto links = std::make_unique<TQelLinks>(
        [] { return TSingleInstance::HeldByThisProcess(QCoreApplication::applicationFilePath()); });
    // Makers from the caller are registered before the link group receives the set in its
    // constructor.
    for (const auto &[kind, maker] : seams_.LinkMakers) links->SetLinkMaker(kind, maker);
    links_ = std::move(links);
    seams_.QelLinks = links_.get();
  }
  qelGroup_ =
      Create(new TConQelGroup(this, mainConnection_, appReg_, timerList_, timeNow_, seams_.QelLinks), "QelGroup");
  qelGroup_->SetKey("System");
  // The server is held by a unique_ptr and not created through Create, so its step is noted by
  // hand below. It receives this module while the constructor is still running, when later
  // components do not exist yet.
  if (seams_.CommandServer)
    appCommsServer_ = seams_.CommandServer(this);
  else
    appCommsServer_ = std::make_unique<TAppCommandServer>(*this, this);
  steps_.push_back("create AppCommsServer");

  conGlobals_ = Create(new TConGlobals(this), "ConGlobals1");
  placeNode(conGlobals_);
  conGlobals_->SetKey("System");

  // The sound node is optional: there may be no factory, or it may return null. The step is noted
  // in both cases, and later uses test the pointer.
  if (seams_.SonarSound) sonarSound_ = seams_.SonarSound(this);
  if (sonarSound_) {
    Create(sonarSound_, "SonarSound");
    placeNode(sonarSound_);
    sonarSound_->SetKey("Sound");
  } else {
    steps_.push_back("create SonarSound (none)");
  }

  CreateGenerics({{"ConGenericGPS", nodes::GPS},
                  {"ConGenericCompass", nodes::ShipCompass},
                  {"ConGenericPTrk", nodes::PipeTracker}});
  aboutDlg_ = Create(new TAboutBox(this), "AboutDlg");

  // The callback writes attitudes straight into the global state, which is why conGlobals_ is
  // created earlier.
  if (seams_.Attitude)
    conAttitude_ = seams_.Attitude(this, [this](const TAttData &att) { conGlobals_->SetAttitude(att); });
  if (conAttitude_) {
    Create(conAttitude_, "ConAttitude1");
    placeNode(conAttitude_);
    conAttitude_->SetKey("Heads\\Att 60");
  } else {
    steps_.push_back("create ConAttitude1 (none)");
  }

  CreateGenerics({{"ConGenericAuxDevice", nodes::AuxDevice}, {"ConGenericBarometer", nodes::Barometer}});
  CreateGenerics({{"ConGenericSubCompass", nodes::SubCompass},
                  {"ConGenericDepth", nodes::DepthGauge},
                  {"ConGenericBeaconB16", nodes::NavBeacon1},
                  {"ConGenericBeaconB17", nodes::NavBeacon2},
                  {"ConGenericBeaconB18", nodes::NavBeacon3}});
  CreateGenerics({{"ConGenericSBGShip", nodes::ShipAHRS}, {"ConGenericSBGSub", nodes::SubAHRS}});
  conNavCentre_ = Create(new TConNavCentre(this), "ConNavCentre");
  placeNode(conNavCentre_);
  CreateGenerics({{"ConGenericVehicle", nodes::Vehicle},
                  {"ConGenericVehCtrl", nodes::VehicleControl},
                  {"ConGenericMarker", nodes::MarkerInput}});
  CreateGenerics({{"ConGenericResponder", TNodes(85)},
                  {"ConGenericResponder2", TNodes(86)},
                  {"ConGenericResponder3", TNodes(87)},
                  {"ConGenericResponder4", TNodes(88)},
                  {"ConGenericResponder5", TNodes(89)}});
  // CreateGenerics gives its nodes the class atGeneric, so this exception has to follow it.
  // Addresses 86 to 89 keep atGeneric, and SwitchOnNodes leaves them off.
  byNode_[85]->SetConClass(atQel);
  // One pass over the collected list places the generic nodes, so a node added through
  // CreateGenerics above needs no placing of its own.
  for (TConGeneric *g : generics_) placeNode(g);

  // --- Each component's start, in the same order ---
  appReg_->SetServiceFlagSource([g = QPointer<TConGlobals>(conGlobals_)] { return g && g->ServiceMode(); });
  appReg_->Loaded();
  Loaded("AppReg");
  // The logger is wired before its Loaded call, so that its settings store, exchange and callbacks
  // are in place when it starts.
  WireLogger();
  logger_->Loaded();
  Loaded("Logger");
  WireLinkGroup();
  Loaded("QelGroup");
  WireGenerics();
  Loaded("generic nodes");

  // The rest of the program reaches these through the data module.
  conGlobals_->OnEventLog = [this](const std::string &line) { logger_->LogEvent(line); };
  appReg_->SetOnEventLog([this](const std::string &line) { logger_->LogEvent(line); });
  conGlobals_->TransformDatum = [](TLLRec &out, const TUserDatumChangeInfo &datum, const TLLRec &wgs84) {
    ::TransformDatum(out, datum, wgs84);
  };
  mainConnection_->OnEventLog = [this](const std::string &line) { logger_->LogEvent(line); };
  // The port map is a singleton and not owned here. It is given plain pointers to the settings
  // store and this module, and the destructor takes both back.
  TComPortMap::Instance().UseSettings(appReg_);
  TComPortMap::Instance().SetLineReporter(this);

  // --- The creation handler ---
  CreateProcessors();
  steps_.push_back("processors");
  Subscribe();
  steps_.push_back("subscriptions");
  ReadVersionInfo();
  steps_.push_back("version");
  logger_->OpenEventLog();
  steps_.push_back("event log");
  if (!logger_->EventLogOpen()) {
    // Said without waiting, so that nothing of the start waits for an
    // operator who may not be there.
    platform::MessageRequest r;
    r.text = QString::fromStdString("The data folder \"" + platform::DataFolder() +
                                    "\" cannot be written: the program goes on without its event log "
                                    "and saved settings files.");
    r.kind = platform::MsgKind::Warning;
    r.modeless = true;
    platform::ShowMessage(r);
  }
  // Comes after the event log has been opened, because its findings are written there.
  ReportUnusableSettings();
}

// Creates one node per pair and enters it twice: in generics_, which later loops use for placing
// and wiring, and in byNode_, which finds it by address. Addresses must be unique, as a second
// node at the same address would replace the first in byNode_.
void TDataMod::CreateGenerics(std::initializer_list<std::pair<const char *, TNodes>> nodes) {
  for (const auto &[name, node] : nodes) {
    auto *g = Create(new TConGeneric(this), name);
    g->SetNode(node);
    g->SetPriority(0);
    g->SetForceRemote(false);
    g->SetConClass(atGeneric);
    generics_.push_back(g);
    byNode_[node] = g;
  }
}

TConGeneric *TDataMod::GenericNode(TNodes node) const { return byNode_[node]; }

// Connects the logger's events to the window and to the command server. The callbacks look at
// window_ and appCommsServer_ when they run, not when they are set, so a window attached later is
// served too.
void TDataMod::WireLogger() {
  logger_->SetRegCtrl(appReg_);
  logger_->SetConnection(mainConnection_);
  logger_->SetTimerList(timerList_);
  logger_->SetVideo(seams_.Video);

  logger_->OnLogOn = [this](QObject *, const std::string &fileName) {
    if (window_) {
      window_->SaveAllWindowSettings();
      window_->ShowLogState();
    }
    if (appCommsServer_) appCommsServer_->PushText(34, fileName);
    if (window_) window_->UpdateLoggingDisplay();
    // A new log may warn about the video size again; VideoSizeText warns once until this is
    // cleared.
    videoSizeWarning_ = false;
  };
  logger_->OnLogOff = [this](QObject *, const std::string &, int64_t) {
    if (window_) {
      window_->ShowLogState();
      window_->UpdateLoggingDisplay();
    }
    if (appCommsServer_) appCommsServer_->PushNone(35);
  };
  logger_->OnLog = [this](QObject *, TDateTime) {
    // With a multibeam the status line is refreshed by the shared timer instead, in the OnTimer
    // handler below. The two conditions exclude each other, so a log is never reported along both
    // ways.
    if (!logger_->HasMultiBeam()) LogStatus();
  };
  logger_->OnReplay = [this](QObject *, TDateTime) {
    platform::Trace("DataMod Replay " + std::to_string(logger_->CurrentRecord()));
    if (window_) window_->SetStatusText(Format("Replay %lld", logger_->CurrentRecord()));
  };
  logger_->OnReplayOpen = [this](QObject *) {
    if (!window_) return;
    window_->ShowReplayOpen();
    window_->CloseApp();
  };
  logger_->OnReplayStart = [this](QObject *) {
    // The application to open is asked for at this moment, so it is the one the settings store
    // names once the replay has started.
    if (window_) window_->OpenApp(appReg_->CurrentApp());
    if (appCommsServer_) appCommsServer_->PushText(26, logger_->ReplayFileName());
  };
  logger_->OnReplayClose = [this](QObject *) {
    if (appCommsServer_) appCommsServer_->PushNone(27);
    if (!window_) return;
    window_->CloseApp();
    window_->SetStatusText(QString());
  };
  logger_->OnReplayFinish = [this](QObject *) {
    // When the window is closing during a replay, nothing is reopened, since that would bring the
    // application back up in the middle of the shutdown.
    if (!window_ || window_->ClosingWhileReplaying()) return;
    window_->OpenApp(appReg_->CurrentApp());
    window_->ShowReplayFinished();
  };
  logger_->OnPause = [this](QObject *) {
    if (appCommsServer_) appCommsServer_->PushByte(29, logger_->Paused() ? 1 : 0);
  };
  logger_->OnCont = [this](QObject *) {
    if (appCommsServer_) appCommsServer_->PushByte(28, logger_->Loop() ? 1 : 0);
  };
  logger_->OnLogInfoChanged = [this](QObject *) {
    if (appCommsServer_) appCommsServer_->PushText(38, logger_->GetLogInfo());
  };
  appReg_->OnChangeApp = [this](QObject *) {
    if (appCommsServer_) appCommsServer_->PushText(8, appReg_->CurrentApp());
  };
  timerList_->OnTimer = [this](QObject *) {
    if (logger_->IsLogging() && logger_->HasMultiBeam()) LogStatus();
  };
}

void TDataMod::WireLinkGroup() {
  TConQelGroup &group = *qelGroup_;
  group.OnYerkStatus = [this](TConQelGroup *sender) {
    // The state serves as index into the three texts, so the range test below protects the array
    // as well: a state of 3 or -1 leaves the panel as it was.
    static const char *const texts[] = {"Yerk N/A", "No Yerk", "Yerk OK"};
    const int state = sender->LastYerkStatus();
    if (window_ && state >= 0 && state <= 2) window_->SetStatusPanel(4, QString::fromLatin1(texts[state]));
  };
  group.OnNetStatus = [this](TConQelGroup *sender) {
    if (!window_) return;
    // With the LAN up, panel 1 tells whether a card link is active. With it down, the handler goes
    // on to the reset counter in panel 2.
    if (sender->LastLanStatus() == LanOk) {
      if (sender->AnyCardLinkActive()) {
        window_->SetStatusPanel(1, QStringLiteral("Qel OK"));
      } else {
        window_->SetStatusPanel(1, QStringLiteral("No Qel"));
        window_->SetStatusPanel(2, QString());
      }
      return;
    }
    // This leaves before the log entry too: with the counter disabled, resets are neither shown
    // nor logged.
    if (window_->DisableLanCounter()) return;
    const int count = int(sender->LanResetCount());
    window_->SetStatusPanel(2, QString::number(count));
    if (logger_->WantsEvent(leLanReset)) logger_->LogEvent("Lan Reset, Count = " + std::to_string(count));
  };
  group.OnComError = [this](TConQelCom *link, TV4SerError error) {
    if (!window_) return;
    const int code = int(error);
    // An error may come without a link; it is then reported as port 0.
    const int port = link ? int(link->PortNumber()) : 0;
    // Code 0 means no error. The panel then returns to the general state of the lines, which may
    // still name a port that failed to open.
    if (code == 0) {
      ShowLineStates();
      return;
    }
    const std::string name = V4SerErrorName(code);
    window_->SetStatusPanel(3, QStringLiteral("COM%1: Err").arg(port));
    const std::string line = "ComQel Error " + name + " COM" + std::to_string(port) + ":";
    window_->SetStatusMessage(QString::fromStdString(line));
    // Codes 1 to 3 each have their own logging switch. Other codes are shown in the window but
    // never logged here.
    const bool wanted = (code == 1 && logger_->WantsEvent(leComBadSync)) ||
                        (code == 2 && logger_->WantsEvent(leComBadHeader)) ||
                        (code == 3 && logger_->WantsEvent(leComTimeOut));
    if (wanted) logger_->LogEvent(line);
  };
  group.OnAdc = [this](TConQelGroup *, uint32_t reading) {
    // One reading packs two 16-bit channels, channel 1 in the upper half. 0x01F40064 gives 500 for
    // channel 1, which goes to the barometer, and 100 for channel 0, which is just traced.
    conGlobals_->ProcessBarometerAdc(reading >> 16);
    platform::Trace("ADC Chan1 = " + std::to_string(reading >> 16));
    platform::Trace("ADC Chan0 = " + std::to_string(reading & 0xFFFF));
  };
}

void TDataMod::WireGenerics() {
  for (TConGeneric *g : generics_) {
    // The sender is passed along, so one pair of handlers serves the generic nodes and RouteLine
    // tells them apart by address.
    g->OnGenericWrite = [this](TConNode *sender, TDateTime time, const uint8_t *msg, uint16_t len, TGenericType type) {
      GenericWrite(sender, time, msg, len, type);
    };
    g->OnAux = [this](TConNode *sender, const std::string &aux) { Aux(sender, aux); };
  }
}

// Ship and vehicle have separate compass and AHRS processors, so that what one line leaves behind
// cannot mix with the other's. The three navigation beacons share one.
void TDataMod::CreateProcessors() {
  pipetracker_ = std::make_unique<TPipetrackerProcessor>();
  shipCompass_ = std::make_unique<TCompassProcessor>();
  vehicleCompass_ = std::make_unique<TCompassProcessor>();
  auxDevice_ = std::make_unique<TAuxProcessor>();
  barometer_ = std::make_unique<TBarometerProcessor>();
  depth_ = std::make_unique<TAuxCTDProcessor>();
  beacons_ = std::make_unique<TNavBeaconProcessor>();
  shipAHRS_ = std::make_unique<TSBGProcessor>();
  vehicleAHRS_ = std::make_unique<TSBGProcessor>();
  marker_ = std::make_unique<TMarkerProcessor>();
  // What the global-state node parses itself.
  globalsAux_ = std::make_unique<TAuxProcessor>();
  globalsCompass_ = std::make_unique<TCompassProcessor>();
  globalsGPS_ = std::make_unique<TGPSProcessor>();
  // The global state borrows these processors through plain pointers; this module owns them and
  // clears the pointers before it deletes the node.
  conGlobals_->AuxProcessor = globalsAux_.get();
  conGlobals_->CompassProcessor = globalsCompass_.get();
  conGlobals_->GPSProcessor = globalsGPS_.get();
}

// ---------------------------------------------------------------------------
// Global values to the command server's clients

void TDataMod::Subscribe() {
  // Each list used in this method must also stand in Unsubscribe, or its handler would still be
  // called while the module is being torn down.
  TConGlobals &g = *conGlobals_;
  // Registers a handler that reads the value through the getter when the notification arrives, so
  // clients receive the value current at that time. The code is the number pushed along with it.
  auto pushDouble = [this](TNotifyList &list, uint8_t code, double (TConGlobals::*value)() const) {
    list.Add(this, [this, code, value](QObject *) {
      if (appCommsServer_) appCommsServer_->PushDouble(code, (conGlobals_->*value)());
    });
  };
  pushDouble(g.VOSNotifyList, 2, &TConGlobals::VOS);
  pushDouble(g.LatitudeNotifyList, 5, &TConGlobals::Latitude);
  pushDouble(g.DensityNotifyList, 58, &TConGlobals::Density);
  pushDouble(g.ManualBarometerNotifyList, 61, &TConGlobals::ManualBarometer);
  pushDouble(g.BaroHeightNotifyList, 64, &TConGlobals::BaroHeight);
  pushDouble(g.BaroOffsetNotifyList, 67, &TConGlobals::BaroOffset);
  // An empty auxiliary string is not broadcast.
  g.AuxStringNotifyList.Add(this, [this](QObject *) {
    if (appCommsServer_ && !conGlobals_->LastAuxString().empty())
      appCommsServer_->BroadcastAuxData(nodes::Globals, conGlobals_->LastAuxString());
  });
  pushDouble(g.AltitudeNotifyList, 79, &TConGlobals::Altitude);
  pushDouble(g.MeasuredBarometerNotifyList, 82, &TConGlobals::MeasuredBarometer);
  g.GPSNotifyList.Add(this, [this](QObject *) {
    if (appCommsServer_) appCommsServer_->PushText(85, conGlobals_->LastGPSString());
  });
  g.AttitudeNotifyList.Add(this, [this](QObject *) {
    // The attitude and compass records go out as their stored bytes, not as text.
    if (appCommsServer_) appCommsServer_->PushRecord(86, RecordBytes(conGlobals_->Attitude()));
  });
  g.ShipCompassNotifyList.Add(this, [this](QObject *) {
    if (appCommsServer_) appCommsServer_->PushRecord(89, RecordBytes(conGlobals_->ShipCompass()));
  });
  g.SubCompassNotifyList.Add(this, [this](QObject *) {
    if (appCommsServer_) appCommsServer_->PushRecord(92, RecordBytes(conGlobals_->SubCompass()));
  });
  pushDouble(g.DQDepthNotifyList, 95, &TConGlobals::DQDepth);
  pushDouble(g.ExtDepthNotifyList, 98, &TConGlobals::ExtDepth);
  pushDouble(g.INSDepthNotifyList, 101, &TConGlobals::INSDepth);
  g.INSModeNotifyList.Add(this, [this](QObject *) {
    if (appCommsServer_) appCommsServer_->PushByte(104, uint8_t(conGlobals_->INSMode()));
  });
  g.HeadCfgDialogNotifyList.Add(this, [this](QObject *) {
    // The link group follows the head configuration dialog: on while it is open, off when it
    // closes. The comparison skips the switch when the group is already in the wanted state.
    if (qelGroup_->Active() != conGlobals_->HeadCfgDialogOpen()) qelGroup_->SetActive(conGlobals_->HeadCfgDialogOpen());
  });
  g.BeaconsNotifyList.Add(this, [](QObject *) {});
}

// The entries were added under this object, so one removal per list is enough, however many
// handlers it holds for it.
void TDataMod::Unsubscribe() {
  TConGlobals &g = *conGlobals_;
  for (TNotifyList *list :
       {&g.VOSNotifyList, &g.LatitudeNotifyList, &g.DensityNotifyList, &g.ManualBarometerNotifyList,
        &g.BaroHeightNotifyList, &g.BaroOffsetNotifyList, &g.AuxStringNotifyList, &g.AltitudeNotifyList,
        &g.MeasuredBarometerNotifyList, &g.GPSNotifyList, &g.AttitudeNotifyList, &g.ShipCompassNotifyList,
        &g.SubCompassNotifyList, &g.DQDepthNotifyList, &g.ExtDepthNotifyList, &g.INSDepthNotifyList,
        &g.INSModeNotifyList, &g.HeadCfgDialogNotifyList, &g.BeaconsNotifyList})
    list->RemoveComponent(this);
}

// ---------------------------------------------------------------------------
// Device lines

void TDataMod::GenericWrite(TConNode *sender, TDateTime time, const uint8_t *msg, uint16_t len, uint16_t genType) {
  // First gate for lines from the generic nodes. A line whose type does not fit its address is
  // dropped without notice, while addresses without a case below accept any type.
  if (!sender || !msg) return;
  const TNodes node = sender->Node();
  // Nodes with a type check take only their own kind of line.
  switch (node) {
  case nodes::GPS:
    if (genType != gentype::GPS) return;
    break;
  case nodes::ShipCompass:
    if (genType != gentype::ShipCompass) return;
    break;
  case nodes::AuxDevice:
    if (genType != gentype::AuxDevice) return;
    break;
  case nodes::SubCompass:
    if (genType != gentype::SubCompass) return;
    break;
  case nodes::DepthGauge:
    if (genType != gentype::DepthGauge) return;
    break;
  case nodes::ShipAHRS:
  case nodes::SubAHRS:
    // The AHRS addresses take two kinds of line, their own and that of the vehicle compass.
    if (genType != gentype::AHRS && genType != gentype::SubCompass) return;
    break;
  default:
    break;
  }
  // The false marks a line that came directly from the device; RouteLine shows the invalid-beacon
  // message for such lines alone.
  RouteLine(node, AsText(msg, len), time, false);
}

// Auxiliary text skips the type check of GenericWrite, as it carries no type, and brings no time,
// so it is stamped on arrival.
void TDataMod::Aux(TConNode *sender, const std::string &aux) {
  if (sender) RouteLine(sender->Node(), aux, timeNow_->Now(), true);
}

// Picks the processor by node address and publishes the result in the global state. Compass, pipe
// tracker and barometer values are set when the processor calls the line valid, so a bad line
// leaves the last good value standing.
void TDataMod::RouteLine(TNodes node, const std::string &text, TDateTime time, bool fromAux) {
  TConGlobals &g = *conGlobals_;
  switch (node) {
  case nodes::GPS:
    // The text goes on undecoded: the global state parses GPS lines itself.
    g.ProcessGPSString(text);
    break;
  case nodes::ShipCompass:
    // The processors are released in the destructor before the nodes are deleted. A line arriving
    // after that ends at a test like this one.
    if (!shipCompass_) return;
    // A direct line keeps the time it came with, while the vehicle compass below is stamped with
    // the present time in either case.
    shipCompass_->ProcessString(text, true, fromAux ? timeNow_->Now() : time);
    if (shipCompass_->IsValid()) g.SetShipCompass(shipCompass_->Rec);
    break;
  case nodes::PipeTracker:
    if (!pipetracker_) return;
    pipetracker_->ProcessString(text);
    if (pipetracker_->IsValid()) g.SetPipetrackerData(pipetracker_->Data);
    break;
  case nodes::AuxDevice:
    if (!auxDevice_) return;
    PublishAuxLine(*auxDevice_, text, g);
    // Clients get at most 255 characters: of a 300-character line the last 45 are cut off. The
    // processor above has already seen the full text.
    if (appCommsServer_ && !text.empty()) appCommsServer_->BroadcastAuxData(node, text.substr(0, 255));
    break;
  case nodes::Barometer:
    if (!barometer_) return;
    barometer_->ProcessString(text);
    if (barometer_->Valid) g.SetBarometer(barometer_->Pressure);
    break;
  case nodes::SubCompass:
    if (!vehicleCompass_) return;
    vehicleCompass_->ProcessString(text, true, timeNow_->Now());
    if (vehicleCompass_->IsValid()) g.SetSubCompass(vehicleCompass_->Rec);
    break;
  case nodes::DepthGauge:
    if (depth_) PublishDepthGaugeLine(*depth_, text, g);
    break;
  case nodes::NavBeacon1:
  case nodes::NavBeacon2:
  case nodes::NavBeacon3:
    if (!beacons_) return;
    // Publishing comes first in the condition and so runs for each beacon line; the tests after it
    // decide just whether the message appears. The address tells the shared processor's three
    // beacons apart.
    if (PublishBeaconLine(*beacons_, text, node, g) && !fromAux && window_)
      window_->ShowBeaconMessage(QString::fromLatin1(kInvalidBeaconText));
    break;
  case nodes::ShipAHRS:
    // Frames are cut and checked; a decoded one reaches the global state.
    if (shipAHRS_) PublishAHRSData(*shipAHRS_, text, time, true, g);
    break;
  case nodes::SubAHRS:
    // The false selects the vehicle, where the ship's call above passes true.
    if (vehicleAHRS_) PublishAHRSData(*vehicleAHRS_, text, time, false, g);
    break;
  case nodes::MarkerInput:
    if (marker_) PublishMarkerLine(*marker_, text, g);
    break;
  default: // vehicle, vehicle control and the responders: nothing
    break;
  }
}

// ---------------------------------------------------------------------------
// Serial lines

void TDataMod::LineFailed(uint32_t, const std::string &text) {
  // The failure is logged even when no window is there to show it.
  logger_->LogEvent("Serial line " + text);
  ShowLineStates();
}

void TDataMod::LineRecovered(uint32_t, const std::string &text) {
  logger_->LogEvent("Serial line " + text + " open");
  ShowLineStates();
}

void TDataMod::ShowLineStates() {
  if (!window_) return;
  // The set is ordered, so the panel names the lowest failed port: with 3 and 7 failed it reads
  // "No COM3", and "Com OK" returns once the set is empty.
  const std::set<uint32_t> &failed = TComPortMap::Instance().FailedPorts();
  window_->SetStatusPanel(3,
                          failed.empty() ? QStringLiteral("Com OK") : QStringLiteral("No COM%1").arg(*failed.begin()));
}

// ---------------------------------------------------------------------------
// Version and logging status

void TDataMod::ReadVersionInfo() { aboutDlg_->SetFileVersion(QCoreApplication::applicationVersion()); }

// Formats a size in decimal units: 1500 gives "1.5kB", 2500000 gives "2.5MB" and 1900000000 gives
// "1.90GB". Sizes up to 1000 bytes give an empty text. It also issues the warning for large files,
// so calling it has a visible side effect.
std::string TDataMod::VideoSizeText(int64_t size, bool second) {
  char buf[32];
  if (size <= 1000) return {};
  if (size < 1000000)
    std::snprintf(buf, sizeof buf, "%.1fkB", double(size) / 1000.0);
  else if (size < 1000000000)
    std::snprintf(buf, sizeof buf, "%.1fMB", double(size) / 1000000.0);
  else
    std::snprintf(buf, sizeof buf, "%.2fGB", double(size) / 1e9);
  // The flag is shared by both video files, so whichever reaches 1900000000 bytes first uses up
  // the warning for this log. It is set before the message, so that a status update arriving
  // meanwhile does not warn again.
  if (size >= 1900000000 && !videoSizeWarning_) {
    videoSizeWarning_ = true;
    const QString which = second ? QStringLiteral("AVI #2") : QStringLiteral("AVI");
    platform::ShowMessage(which +
                          QStringLiteral(" File Size is approaching 2Gb limit! Recording must be stopped soon."));
    platform::MessageRequest r;
    r.text = which + QStringLiteral(" File Size is approaching 2GB limit! Recording must be stopped soon.");
    r.caption = QString::fromLatin1(TLogger::kCaption);
    r.kind = platform::MsgKind::Warning;
    r.topMost = true;
    platform::ShowMessage(r);
  }
  return buf;
}

void TDataMod::LogStatus() {
  auto &disk = platform::ActiveDiskSpace();
  TLogVideo *video = logger_->Video();
  // Counts 1000 bytes to the kB and cuts the rest: 1234567 bytes show as 1234 kB.
  const int64_t logKb = logger_->LogFileSize() / 1000;
  QString text;
  const std::string avi1 = video ? video->AviFileName(1) : std::string();
  // A size of -1 stands for no video file. Since a name needs a video object, size1 >= 0 also
  // means that video can be used in the branch below.
  const int64_t size1 = avi1.empty() ? -1 : disk.FileSize(avi1);
  if (size1 >= 0) {
    const std::string size = VideoSizeText(size1, false);
    const int part = video->VideoFilePart();
    // From the second part on, the part number is shown, as in "Logging 1234 kB (AVI Size[2] =
    // 2.5MB)".
    text = part >= 2 ? QString::asprintf("Logging %lld kB (AVI Size[%d] = ", static_cast<long long>(logKb), part)
                     : Format("Logging %lld kB (AVI Size = ", logKb);
    text += QString::fromStdString(size) + QLatin1Char(')');
  } else {
    text = Format("Logging %lld kB", logKb);
  }
  const std::string avi2 = video ? video->AviFileName(2) : std::string();
  const int64_t size2 = avi2.empty() ? -1 : disk.FileSize(avi2);
  // The text is dropped on purpose: the status line shows the first file, and this call is made
  // for the size warning.
  if (size2 >= 0) VideoSizeText(size2, true);
  if (window_) window_->SetStatusText(text);
}

void TDataMod::ReportUnusableSettings() {
  const auto &registry = appReg_->Registry();
  // A store that cannot be kept is tested first, so at most one of the two lines is logged.
  // Without a store nothing is said.
  if (registry && !registry->Persistent())
    logger_->LogEvent("Settings database " + registry->Path() + " cannot be used; running on default settings");
  else if (registry && registry->ReadOnly())
    logger_->LogEvent("Settings database " + registry->Path() + " is read-only; changes are not kept");
}

// ---------------------------------------------------------------------------
// Nodes on and off

void TDataMod::SwitchOnNodes(bool allowRemoteConnects) {
  // The permission for remote connections is set before the exchange is switched on, so it already
  // applies when the exchange starts. The nodes follow once the exchange is running.
  mainConnection_->SetAllowRemoteConnects(allowRemoteConnects);
  mainConnection_->SetActive(true);
  conGlobals_->SetActive(true);
  // During a replay the link group stays off.
  qelGroup_->SetActive(!logger_->IsReplaying());
  if (conAttitude_) conAttitude_->SetActive(true);
  for (TNodes nd :
       {nodes::GPS, nodes::ShipCompass, nodes::SubCompass, nodes::PipeTracker, nodes::AuxDevice, nodes::Barometer,
        nodes::DepthGauge, nodes::NavBeacon1, nodes::NavBeacon2, nodes::NavBeacon3, nodes::ShipAHRS, nodes::SubAHRS,
        nodes::Vehicle, nodes::VehicleControl, nodes::MarkerInput, TNodes(85)})
    byNode_[nd]->SetActive(true);
  if (sonarSound_) sonarSound_->SetActive(true);
}

void TDataMod::SwitchOffNodes() {
  // The sound goes off first here, the reverse of SwitchOnNodes, where it comes last.
  if (sonarSound_) sonarSound_->SetActive(false);
  logger_->LogOff();
  conGlobals_->SetActive(false);
  if (conAttitude_) conAttitude_->SetActive(false);
  qelGroup_->SetActive(false);
  for (TNodes nd : {nodes::GPS, nodes::ShipCompass, nodes::SubCompass, nodes::PipeTracker, nodes::AuxDevice,
                    nodes::Barometer, nodes::DepthGauge, nodes::ShipAHRS, nodes::SubAHRS, nodes::MarkerInput})
    byNode_[nd]->SetActive(false);
}

// Kept apart from SwitchOffNodes, which leaves the exchange running, so the caller decides when
// the exchange follows.
void TDataMod::SwitchOffExchange() { mainConnection_->SetActive(false); }

// ---------------------------------------------------------------------------
// Destruction

TDataMod::~TDataMod() {
  BeginDestroy();
  platform::Trace("DataMod Destroy #1");
  if (sonarSound_) sonarSound_->SetActive(false);
  // Done before the nodes go off, so that changes made while they shut down no longer reach the
  // handlers of this module.
  Unsubscribe();

  platform::Trace("DataMod Destroy #2");
  conGlobals_->SetActive(false);
  qelGroup_->SetActive(false);
  for (TNodes nd :
       {nodes::GPS, nodes::ShipCompass, nodes::SubCompass, nodes::DepthGauge, nodes::PipeTracker, nodes::AuxDevice,
        nodes::Barometer, nodes::NavBeacon1, nodes::NavBeacon2, nodes::NavBeacon3, nodes::MarkerInput})
    byNode_[nd]->SetActive(false);

  platform::Trace("DataMod Destroy #3");
  // The exchange goes off after the nodes above, and the command server then closes its
  // connections while its object still exists.
  mainConnection_->SetActive(false);
  if (appCommsServer_) appCommsServer_->CloseAll();
  // The device lines' processors go once their nodes and the exchange are off.
  barometer_.reset();
  auxDevice_.reset();
  shipCompass_.reset();
  vehicleCompass_.reset();
  depth_.reset();

  platform::Trace("DataMod Destroy #4");
  beacons_.reset();
  pipetracker_.reset();
  shipAHRS_.reset();
  vehicleAHRS_.reset();
  marker_.reset();

  platform::Trace("DataMod Destroy #5");
  logger_->CloseEventLog();

  // The rest goes with its owner, the nodes before what they use: every
  // node leaves the exchange as it is destroyed, and nothing outlives the
  // settings store it reads.
  TComPortMap::Instance().UseSettings(nullptr);
  TComPortMap::Instance().SetLineReporter(nullptr);
  // The global state must not keep pointers to processors it does not own. The objects themselves
  // live on until the members are destroyed after this body.
  conGlobals_->AuxProcessor = nullptr;
  conGlobals_->CompassProcessor = nullptr;
  conGlobals_->GPSProcessor = nullptr;
  // The command server works on this module, so it goes before the components it could still ask
  // for. Handlers test the pointer and find it empty afterwards.
  appCommsServer_.reset();
  // The loop walks a copy, because each delete takes the child out of the live list. It runs
  // backwards, so later components go before the earlier ones they were built on.
  const QObjectList owned = children();
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
    QObject *child = *it;
    // These five are what the other children rely on, so they are skipped here and deleted by hand
    // below.
    if (child == logger_ || child == mainConnection_ || child == timerList_ || child == appReg_ || child == timeNow_)
      continue;
    delete child;
  }
  // Logger and exchange use the clock, the timers and the settings, so those follow them. Deleting
  // here, and not leaving it to QObject, matters because its destructor runs after the members of
  // this class, such as peers_ and links_, are gone.
  delete logger_;
  delete mainConnection_;
  delete timeNow_;
  delete timerList_;
  delete appReg_;
}
