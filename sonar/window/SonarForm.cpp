#include "sonar/window/SonarForm.h"

#include "core/base/Bytes.h"
#include "core/base/ProgramImage.h"
#include "core/base/SysDefs.h"
#include "core/base/Text.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/BasicColours.h"
#include "core/widgets/ImgPanel.h"
#include "core/widgets/LED.h"
#include "core/widgets/Panel.h"
#include "heads/controls/HeadControls.h"
#include "heads/dialogs/CfgDialogs.h"
#include "logging/CompassProcessor.h"
#include "logging/ConYerk.h"
#include "logging/Logger.h"
#include "platform/Prompt.h"
#include "platform/Trace.h"
#include "sonar/detectors/SonarDetect.h"
#include "sonar/detectors/SonarFilter.h"
#include "sonar/detectors/SonarInterpolator.h"
#include "sonar/node/ConSonar.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PlotPopupFactory.h"
#include "sonar/popups/PopupSonarAppSetup.h"
#include "sonar/popups/SonarPopupFactory.h"
#include "sonar/window/SonarCompactPanels.h"
#include "sonar/window/SonarHandPanel.h"
#include "sonar/window/SonarMenus.h"
#include "sonar/window/SonarMultibeamView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>
#include <cstdio>

namespace {

// Header fields of a head-data reply (offsets in the message).
constexpr size_t kFlags = reply::Controls;         // header offset 2
constexpr size_t kSectoring = reply::Controls + 1; // header offset 3, bit 3
constexpr uint8_t kTargetSectoringBit = 0x08;
constexpr uint8_t kEightColourBit = 0x40;
// Sections of a multibeam line.
constexpr int kPingSection = 16;
constexpr int kExtendedScanSection = 8;
constexpr size_t kPingVosWord = 9;
constexpr size_t kPingModelWord = 19;
const char *const kNoSonar = "ID N/C";

std::string Fmt(const char *format, int a) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, a);
  return buf;
}

} // namespace

TbaSonarForm::TbaSonarForm(const TAppFormArgs &args, const TSonarFormContext &context)
    : TBasicAppForm(args), context_(context) {
  globals_ = context_.Globals ? context_.Globals : CurrentGlobals.Get();
  TRegistryCtrl *reg = args.settings;
  SetWindowSettings(reg);
  const std::string window = RegPath();

  // The components, as the form resource has them.
  sonarColours_ = new TSonCols(this);
  sonPlotter_ = new TSonPlot(this);
  sonPlotter_->setObjectName(QStringLiteral("SonPlotter"));
  overlay_ = new TSonarPlotterOverlay(sonPlotter_);
  overlay_->setObjectName(QStringLiteral("SonarPlotterOverlay"));
  sonClient_ = new TConSonar(this);
  sonFilter_ = new TSonarFilter(this);
  sonInterpolate_ = new TSonarInterpolator(this);
  yerkClient_ = new TConYerk(this);
  colBar_ = new THeadColBar(this);
  colBar_->hide();
  masterLED_ = new TLED(this);
  masterLED_->setObjectName(QStringLiteral("MasterLED"));
  masterLED_->move(2, 2);
  cbTalmiraSelect_ = new QComboBox(this);
  cbTalmiraSelect_->addItem(QString::fromLatin1(kNoSonar));
  timerClient_ = TTimerClient::CreateWithEvent(this, [this](QObject *) { TimerClientTimer(); });
  redrawTimer_.setInterval(kRedrawMs);
  connect(&redrawTimer_, &QTimer::timeout, this, [this] { RedrawTick(); });

  for (TConNode *n : std::initializer_list<TConNode *>{sonClient_, yerkClient_}) {
    n->SetConnection(context_.Connection);
    n->SetTimeNow(context_.TimeNow);
    n->SetTimerList(context_.TimerList);
  }
  sonClient_->SetAutoGetData(true);
  timerList_ = context_.TimerList;

  // The components' events.
  sonClient_->OnData = [this](TConHead *s, TNodes n, const TConMsg &m) { SonClientData(s, n, m); };
  sonClient_->OnAlive = [this](TConHead *s, TNodes n, ByteSpan b) { SonClientAlive(s, n, b); };
  sonClient_->OnBBUser = [this](TConHead *s, TNodes n, ByteSpan b) { SonClientBBUser(s, n, b); };
  sonClient_->OnConfigTaken = [this](TConHead *, TNodes) { SonClientConfigTaken(); };
  sonClient_->OnVersion = [this](TConHead *s, TNodes n, const TVersionInfo &) { SonClientVersion(s, n); };
  sonClient_->OnParams = [this](TConHead *s, TNodes n) { SonClientParams(s, n); };
  sonClient_->OnTimeout = [this](TConHead *s, TNodes n) { SonClientTimeout(s, n); };
  sonClient_->OnMotorErr = [this](TConHead *s, TNodes n) { SonClientMotorErr(s, n); };
  sonClient_->OnMaster = [this](TConHead *s, TNodes n) { SonClientMaster(s, n); };
  sonClient_->OnUnitChange = [this](TConHead *s, TNodes n) { SonClientUnitChange(s, n); };
  sonClient_->OnAux = [this](TConHead *s, TNodes n, const std::string &t) { SonClientAux(s, n, t); };
  sonClient_->OnPauseChanged = [this](TConHead *) { ShowPause(); };
  sonFilter_->OnFilter = [this](TSonarFilter *s, TConMsg &m) { SonFilterFilter(s, m); };
  sonFilter_->OnDetect = [this](TSonarFilter *s, const TDetectInfo &i) { SonFilterDetect(s, i); };
  sonInterpolate_->OnInterpolate = [this](TSonarInterpolator *s, TConMsg &m, bool p) {
    SonInterpolateInterpolate(s, m, p);
  };
  sonPlotter_->OnRebuild = [this](QObject *) { SonPlotterRebuild(); };
  sonPlotter_->OnDirection = [this](QObject *) { SonPlotterDirection(); };
  sonPlotter_->OnAcoZoom = [this](QObject *) { SonPlotterAcoZoom(); };
  sonPlotter_->SetAcoZoomAutoOpen(true);
  // The width and direction as their panels show them.
  sonPlotter_->OnTargetSector = [this](QObject *) {
    THeadSpinPanel *width = handPanel_ ? handPanel_->SpWidth() : nullptr;
    THeadSpinPanel *dir = handPanel_ ? handPanel_->SpDir() : nullptr;
    if (width && dir && width->DispProp->Prop() && dir->DispProp->Prop())
      SonPlotterTargetSector(ToCp1252(width->GetCaption()), ToCp1252(dir->GetCaption()));
    else if (context_.Logger)
      context_.Logger->SetSonTargetSectorOn(sonPlotter_->TargetSectoring());
  };
  sonPlotter_->SetColBar(colBar_);
  sonPlotter_->SetPlotterOverlay(overlay_);
  sonPlotter_->SetProcessorCount(context_.Processors);
  // The popups: the node's and the plot's open on the plot; the node's
  // configuration dialogs come from the program's dialog maker.
  sonClient_->PopupFactory = MakeSonarPopup;
  sonClient_->CfgDialogFactory = MakeUserCfgDialog;
  sonPlotter_->Popups().Factory = MakePlotPopup;

  // Creation, in order.
  // 1.-3. The node's settings live under the window's head key.
  sonClient_->SetKey(HeadKey());
  sonClient_->SetRegCtrl(reg);
  // 4. Colour scheme.
  const int scheme = reg && !window.empty() ? reg->ReadInteger(window, "ColourScheme", 0) : 0;
  if (reg) sonarColours_->AttachRegistry(reg, scheme);
  sonPlotter_->SetColours(sonarColours_);
  // The colour bar shows the picture's colours and lets its peak hold fall
  // on the shared tick.
  colBar_->SetColours(sonarColours_);
  colBar_->SetTimerList(context_.TimerList);
  colBar_->Loaded();
  sonPlotter_->Loaded();
  // 5. The auxiliary compass.
  auxCompass_ = std::make_unique<TCompassProcessor>();
  // 7. The window's own settings (the node's come with its activation).
  if (reg && !window.empty()) {
    talmiraUpdateManualVOS_ = reg->ReadBool(window, "TalmiraUpdateManualVOS", false);
    appSetupEnable_ = reg->ReadBool(window, "AppSetupFormEnable", true);
    const TPoint appSetupPos = reg->ReadPoint(window, "AppSetupFormPosn", TPoint{0, 0});
    appSetupPos_ = QPoint(appSetupPos.X, appSetupPos.Y);
    subCompassIsGlobal_ = reg->ReadBool(window, "SubCompassIsGlobal", false);
    attitudeIsGlobal_ = reg->ReadBool(window, "AttitudeIsGlobal", false);
    ctdIsGlobal_ = reg->ReadBool(window, "CTDIsGlobal", false);
    altitudeIsGlobal_ = reg->ReadBool(window, "AltitudeIsGlobal", false);
    zephAttSenCfg_ = reg->ReadString(window, "AuxZephAttSenCfg", "");
    zephAttSenOfs_ = reg->ReadFloat(window, "AuxZephAttSenOfs", 0.0);
    zephAttSenApplyOfs_ = reg->ReadBool(window, "AuxZephAttSenApplyOfs", false);
    sectIdx_ = std::clamp(reg->ReadInteger(window, "SectorIdx", 0), 0, 6);
    sectorMode_ = std::clamp(reg->ReadInteger(window, "SectorMode", 3), 0, 3);
    resMode_ = std::clamp(reg->ReadInteger(window, "ResMode", 0), 0, 2);
    sonFilter_->ReadSettings(*reg, window);
    sonInterpolate_->ReadSettings(*reg, window);
    sonPlotter_->LoadSettings(reg, window);
    // The node's popups' places and offers, and its bins from the screen.
    sonClient_->LoadFormSettings(reg, window);
  }
  if (reg && !HeadKey().empty()) {
    sonClient_->HasAuxDQ = reg->ReadBool(HeadKey(), "HasAuxDQ", false);
    sonClient_->SetPaused(reg->ReadBool(HeadKey(), "StartPaused", false));
  }
  // 6. Node and hand controller on.
  sonClient_->SetActive(true);
  yerkClient_->SetActive(true);
  // 8. The attitude sensor's calibration: a bare name, looked for in the
  // program's "UserBB" folder (a path in the settings never leaves it).
  if (!zephAttSenCfg_.empty()) {
    const QString name = QFileInfo(QString::fromStdString(zephAttSenCfg_)).fileName();
    zephAttSenCfg_ =
        QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/UserBB")).filePath(name).toStdString();
    sonClient_->SetCompassCalFile(zephAttSenCfg_);
  }
  // 9. The plot fills the window; replay windows plot recorded lines.
  sonPlotter_->SetReplayPlot(Replaying());
  sonPlotter_->lower();
  sonPlotter_->SetColBarWidth(colBar_->width());
  // 10. The plot's slot in the global state.
  if (globals_) globals_->SetSonPlot(sonClient_->Node(), sonPlotter_);
  // 12. The vehicle modes keep their panels for the operator side; the
  // chirp setting of a multibeam record is fixed there.
  if (context_.VehicleMode) {
    TTalmiraParamRec rec = sonClient_->TalmiraParams();
    rec.Bytes[33] = 2;
    sonClient_->SetTalmiraParams(rec);
  }
  // 13. The multibeam selector is hidden; the node's popups open on the plot.
  cbTalmiraSelect_->hide();
  sonClient_->OwnerControl = sonPlotter_;
  // 14. Range and bins to the plot.
  RangeToPlot();
  // 15. The interpolator's step is the finest resolution's, its largest gap
  // the coarsest's.
  sonInterpolate_->SetStep(sonClient_->Tables().Steps[3]);
  sonInterpolate_->SetMaxGap(sonClient_->Tables().Steps[0]);
  // 16. Rotation to node and filter.
  SonPlotterDirection();
  // 18.-19. The overlay display.
  const bool forceV1 = reg && !window.empty() ? reg->ReadBool(window, "ForceSonarV1", true) : true;
  overlayOn_ = context_.HSwitch || (!forceV1 && context_.Processors >= 2);
  if (!context_.HSwitch && !forceV1 && context_.Processors < 2) {
    // One processor: the overlay display only on a fast one. Measured off
    // the main thread; the display follows when the figure arrives.
    // The vehicle-mode rule below holds for the late figure as well.
    MeasureCpuClockAsync(this, [this](double mhz) { SetOverlayDisplay(mhz >= 1200 && OverlayAllowed()); });
  }
  if (!OverlayAllowed()) overlayOn_ = false;
  // 20. The filter's and the interpolator's popups open on the plot (they
  // are given it when shown).
  // 21. Overlay display on or off.
  SetOverlayDisplay(overlayOn_);
  // 22.
  firstReplayLine_ = true;
  zoomSuspended_ = false;

  CreateOperatorSide();
  // The node reported the unit its settings hold (other than metres, its
  // first) while it came on, before the range panel existed: the panel and
  // the overlay take it now, as they take every later change.
  if (sonClient_->RangeUnits() != unitMetres) SonClientUnitChange(sonClient_, sonClient_->Node());
  // The lamps as loaded show the pause in force (the head's "StartPaused"),
  // and a multibeam sonar's record, read as the node came on, carries it.
  ShowPauseInForce(masterLED_, sonClient_->Paused());
  if (compact_) ShowPauseInForce(compact_->LED1, sonClient_->Paused());
  CarryPauseToMultibeam();
  if (sonClient_->IsMultibeamHead()) CreateMultibeamView();
  if (context_.VehicleMode) ApplySectorControl();
  // 17. Subscriptions.
  if (globals_) {
    globals_->ShipCompassNotifyList.Add(this, [this](QObject *) { ShipCompassChanged(); });
    globals_->SubCompassNotifyList.Add(this, [this](QObject *) { SubCompassChanged(); });
    globals_->SonarAuxAttitudeNotifyList.Add(this, [this](QObject *) { AuxCompassChanged(); });
    globals_->AuxDataNotifyList.Add(this, [this](QObject *) { AuxDataChanged(); });
    globals_->GPSNotifyList.Add(this, [this](QObject *) { GPSChanged(); });
  }
  sonPlotter_->OnUSBLUnitChange = [this](QObject *) { SonPlotterUSBLUnitChange(); };
  sonPlotter_->OnExtCompassChange = [this](QObject *) { SonPlotterExtCompassChange(); };
  sonPlotter_->OnCursorReport = [this](TSonPlot *, const TCursorReport &r) { SonPlotterCursorReport(r); };
  sonPlotter_->OnDblClick = [this](QObject *) { SonPlotterDblClick(); };
  overlay_->OnCompassOffsetChange = [this](QObject *) { OverlayCompassOffsetChange(); };
  WatchOverlayDblClick();
  sonPlotter_->OnMouseMove = [this](TSonPlot *, Qt::MouseButton, QPoint) { SonPlotterMouseMove(); };
  overlay_->OnMouseDown = [this](TSonPlot *, Qt::MouseButton b, QPoint p) { SonarImageMouse(MouseButtonPress, b, p); };
  overlay_->OnMouseMove = [this](TSonPlot *, Qt::MouseButton b, QPoint p) { SonarImageMouse(MouseMove, b, p); };
  overlay_->OnMouseUp = [this](TSonPlot *, Qt::MouseButton b, QPoint p) {
    SonarImageMouse(MouseButtonRelease, b, p);
    OverlayZoomRelease();
  };
  AddTimerClient(timerList_, timerClient_);
  timerClient_->SetEnabled(true);
  redrawTimer_.start();
}

TbaSonarForm::~TbaSonarForm() {
  redrawTimer_.stop();
  if (globals_)
    for (TNotifyList *list :
         {&globals_->ShipCompassNotifyList, &globals_->SubCompassNotifyList, &globals_->SonarAuxAttitudeNotifyList,
          &globals_->AuxDataNotifyList, &globals_->GPSNotifyList})
      list->RemoveComponent(this);
  if (multibeamView_) {
    if (context_.Logger) context_.Logger->LogStateNotifyList().RemoveComponent(multibeamView_);
    delete multibeamView_;
    multibeamView_ = nullptr;
  }
  ReleaseTimerClient(timerList_, timerClient_);
  if (globals_ && globals_->GetSonPlot(sonClient_->Node()) == sonPlotter_)
    globals_->SetSonPlot(sonClient_->Node(), nullptr);
  sonClient_->OnData = nullptr;
  sonClient_->OnPauseChanged = nullptr;
  yerkClient_->SetActive(false);
  sonClient_->SetActive(false);
  // The node's popups go before the plot they show on.
  sonClient_->PopupFactory = nullptr;
  delete sonClient_;
  sonClient_ = nullptr;
}

void TbaSonarForm::SetOverlayDisplay(bool on) {
  overlayOn_ = on;
  if (on) {
    redrawPending_ = true;
    overlay_->show();
    overlay_->raise();
    overlay_->setGeometry(sonPlotter_->rect());
    overlay_->SetPlotRange(sonPlotter_->Range());
  } else {
    overlay_->hide();
    if (sonClient_->IsMultibeamHead()) sonPlotter_->SetRangeRingsOn(false);
  }
  // The overlay's settings and markers are saved with the window at every
  // close, display on or off: they are taken when the window loads, display
  // on or off (the fan outline, which the "Overlay" pop-up edits, is one of
  // them), and kept from then on, so that turning the display on later
  // loses nothing done meanwhile. The markers' pop-ups open with the
  // display.
  if (!overlayLoaded_) {
    overlayLoaded_ = true;
    if (TRegistryCtrl *reg = WindowSettings(); reg && !RegPath().empty()) {
      overlay_->LoadOverlaySettings(reg, RegPath());
      overlay_->LoadOverlayMarkers(reg, RegPath(), on);
    }
  } else if (on) {
    overlay_->ShowHeldMarkerPopups();
  }
}

bool TbaSonarForm::Master() const { return sonClient_->IsMaster(); }

void TbaSonarForm::CreateMultibeamView() {
  TMultibeamViewParts parts;
  parts.Node = sonClient_;
  parts.Plot = sonPlotter_;
  parts.Select = cbTalmiraSelect_;
  parts.ColBar = colBar_;
  parts.Width = handPanel_->SpWidth();
  parts.Dir = handPanel_->SpDir();
  parts.Resolution = spResolution_;
  parts.TalmiraYerk = panTalmiraYerk_;
  parts.Simulate = ckSimulateTalmira_;
  parts.DynRange = spDynRange_;
  parts.Back = panBack_;
  parts.Toolbar = tbMain_;
  parts.LookUp = handPanel_->Key(TSonarHandPanel::kUp);
  parts.LookDown = handPanel_->Key(TSonarHandPanel::kDown);
  parts.LookLeft = handPanel_->Key(TSonarHandPanel::kLeft);
  parts.LookRight = handPanel_->Key(TSonarHandPanel::kRight);
  parts.CentreDisplay = handPanel_->Key(TSonarHandPanel::kCentre);
  parts.SonarMenu = sonarMenu_->menuAction();
  parts.AcousticZoom = popupItems_[smAcousticZoom];
  parts.Zoom = popupItems_[smZoom];
  parts.ZoomSetup = popupItems_[smZoomSetup];
  TMultibeamViewHooks hooks;
  hooks.ReplayWindow = [this] { return Replaying(); };
  hooks.WindowCount = [this] { return context_.WindowCount ? context_.WindowCount() : 1; };
  hooks.StatusText = [this](const QString &text) { ShowStatus(text, Qt::red); };
  hooks.VehicleMode = [this] { return context_.VehicleMode; };
  hooks.OverlayShown = [this] { return overlayOn_; };
  hooks.OverlayWideFan = [this] { return overlay_->WideFan(); };
  hooks.SetOverlayWideFan = [this](bool on) { overlay_->SetWideFan(on); };
  hooks.RedrawOverlay = [this] { overlay_->RedrawOverlay(); };
  hooks.OverlayFanChanged = [this] {
    overlay_->SetGeometryDirty(true);
    overlay_->InvalidateAllLayers();
  };
  hooks.SetControlDragging = [this](bool on) { overlay_->SetControlDragging(on); };
  hooks.RebuildPlotAndOverlay = [this] {
    sonPlotter_->Rebuild(true);
    overlay_->setGeometry(sonPlotter_->rect());
    overlay_->InvalidateAllLayers();
    redrawPending_ = false;
  };
  hooks.SteerableChanged = [this](bool on) { steerable_ = on; };
  hooks.AcousticZoomPopupOpen = [this] { return sonPlotter_->Popups().Visible(TPlotPopupKind::AcoZoom); };
  hooks.ControlKey = [this](char code) { HandleControlKey(code, 0); };
  hooks.ShowMessage = [](const std::string &text) { platform::ShowMessage(QString::fromStdString(text)); };
  multibeamView_ = new TSonarMultibeamView(parts, hooks, this);
  multibeamView_->Setup(false);
  if (context_.Logger)
    context_.Logger->LogStateNotifyList().Add(
        multibeamView_, [this](QObject *) { multibeamView_->LogStateChanged(context_.Logger->IsLogging()); });
}

// ---------------------------------------------------------------------------
// One head-data line

void TbaSonarForm::SonClientData(TConHead *, TNodes, const TConMsg &reply) {
  // The filter and the decoders correct the line in place: they work on the
  // window's own copy, never on the node's reply.
  line_ = reply;
  TConMsg &msg = line_;
  TSonarProcessor &d = sonClient_->Decoder;
  const uint8_t *m = msg.Data();
  const size_t size = msg.Size();
  if (size < reply::MinScanReply) return;
  const bool multibeamPlot = sonPlotter_->Multibeam();

  // 1. The overlay display.
  if (overlayOn_) {
    if (!multibeamPlot) {
      redrawPending_ = true;
    } else if (Replaying()) {
      if (sonPlotter_->TalmiraLeftLimit() != sonClient_->TalmiraLeftLimit() ||
          sonPlotter_->TalmiraRightLimit() != sonClient_->TalmiraRightLimit()) {
        sonPlotter_->SetTalmiraLeftLimit(sonClient_->TalmiraLeftLimit());
        sonPlotter_->SetTalmiraRightLimit(sonClient_->TalmiraRightLimit());
      }
      if (cbTalmiraSelect_->currentText() == QLatin1String(kNoSonar)) {
        cbTalmiraSelect_->addItem(QStringLiteral("ID %1").arg(sonClient_->TalmiraSonarId()));
        cbTalmiraSelect_->setCurrentIndex(1);
      }
      const uint8_t *ping = d.Section(kPingSection);
      if (ping && d.SectionAvail(kPingSection) >= kPingModelWord + 2) {
        overlay_->SetWideFan(((GetLE<uint16_t>(ByteSpan(ping, kPingModelWord + 2), kPingModelWord) >> 8) & 0x7F) == 2);
      } else {
        overlay_->SetWideFan(false);
        if (!d.Section(kExtendedScanSection)) platform::Trace("Not Assigned ExTalmiraScan!!");
      }
    } else {
      const QString sel = cbTalmiraSelect_->currentText();
      if ((sel == QLatin1String(kNoSonar) || sel.isEmpty()) && Master()) {
        ++droppedLines_;
        return;
      }
    }
  }
  // 2. The eight-colour palette of 3-D phase heads follows the line.
  if (phase3D_) {
    const bool eight = (m[kFlags] & kEightColourBit) != 0;
    if (sonarColours_->EightColourMode() != eight) sonarColours_->SetEightColourMode(eight);
  }
  // 3. The plot's step size.
  sonPlotter_->SetLineSteps(m[reply::Steps]);
  // 4. A replay takes the sector from the recorded lines.
  if (Replaying()) {
    if (m[kSectoring] & kTargetSectoringBit) {
      const int left = GetLE<uint16_t>(msg.Bytes(), reply::LeftLim);
      const int right = GetLE<uint16_t>(msg.Bytes(), reply::RightLim);
      // Both limits must differ: one alone is not a new sector.
      if (left != sonPlotter_->SectorLL() && right != sonPlotter_->SectorRL())
        sonPlotter_->SetSector(TBasicSonPlot::WrapSectorLimit(left), TBasicSonPlot::WrapSectorLimit(right));
      if (!sonPlotter_->TargetSectoring()) sonPlotter_->SetTargetSectoring(true);
    } else if (sonPlotter_->TargetSectoring()) {
      sonPlotter_->SetTargetSectoring(false);
    }
    if (firstReplayLine_) {
      if (sonClient_->Params().HeadControls() & (1u << 1)) {
        sonPlotter_->SetNorthAlign(true);
        if (sbZeroAlign_) sbZeroAlign_->setChecked(true);
      }
      firstReplayLine_ = false;
    }
  }
  // 5. Exactly one consumer.
  const bool endOfPing = sonClient_->TalmiraPingComplete() || !sonClient_->IsMultibeamHead();
  if (sonFilter_->FilterOn() || sonFilter_->DetectOn()) {
    sonFilter_->ProcessMessage(msg);
  } else if (sonInterpolate_->InterpolateOn()) {
    sonInterpolate_->ProcessMessage(msg);
  } else if (!context_.PlottingAllowed || context_.PlottingAllowed()) {
    sonPlotter_->PlotMessage(msg, endOfPing, multibeamPlot && d.Section(kExtendedScanSection) != nullptr);
  } else {
    ++droppedLines_;
  }
  // 6. End of ping: the frequency panel shows what the line's head uses
  // now; nothing is processed re-entrantly here.
  if (endOfPing && bpFrequency_) bpFrequency_->DispProp->Update();
  // 7. The lines of a multibeam ping replay without pauses between them; the
  // pacing comes back with the ping's last line. A run-time hold: the
  // operator's stored replay speed is never overwritten (and nothing is
  // paced while live).
  if (sonClient_->IsMultibeamHead() && context_.Logger && context_.Logger->IsReplaying())
    context_.Logger->SetReplayPacingHeld(!endOfPing);
  // 8. The manual speed of sound from the multibeam ping.
  if (sonClient_->IsMultibeamHead() && endOfPing && talmiraUpdateManualVOS_) {
    const uint8_t *ping = d.Section(kPingSection);
    if (ping && d.SectionAvail(kPingSection) >= kPingVosWord + 2) {
      const uint16_t word = GetLE<uint16_t>(ByteSpan(ping, kPingVosWord + 2), kPingVosWord);
      if (!(word & 0x8000)) {
        const float vos = float(word & 0x7FFF) / 10.0f;
        if (globals_ && double(vos) != globals_->VOS()) globals_->SetVOS(double(vos));
      }
    }
  }
  // 9. The master lamps flash.
  masterLED_->SetLit(true);
  if (compact_) compact_->LED1->SetLit(true);
}

void TbaSonarForm::SonFilterFilter(TSonarFilter *, TConMsg &msg) {
  const bool endOfPing = sonClient_->TalmiraPingComplete() || !sonClient_->IsMultibeamHead();
  if (sonInterpolate_->InterpolateOn())
    sonInterpolate_->ProcessMessage(msg);
  else
    sonPlotter_->PlotMessage(msg, endOfPing, false);
}

void TbaSonarForm::SonInterpolateInterpolate(TSonarInterpolator *, TConMsg &msg, bool doPaint) {
  const bool endOfPing = sonClient_->TalmiraPingComplete() || !sonClient_->IsMultibeamHead();
  sonPlotter_->PlotMessage(msg, doPaint && endOfPing, false);
}

void TbaSonarForm::SonFilterDetect(TSonarFilter *, const TDetectInfo &info) {
  detectTicks_ = 5;
  if (!sonFilter_->RectOnDetect()) return;
  TMarkerManager &markers = sonPlotter_->MarkerManager();
  if (detectMarker_ < 0)
    detectMarker_ = markers.AddRectMarker(info.BoxMinX, info.BoxMinY, info.BoxMaxX, info.BoxMaxY);
  else
    markers.SetMarkerRect(detectMarker_, info.BoxMinX, info.BoxMinY, info.BoxMaxX, info.BoxMaxY);
}

// ---------------------------------------------------------------------------
// The node's status events

void TbaSonarForm::SonClientAlive(TConHead *, TNodes node, ByteSpan record) {
  if (record.size() > 7 && (record[7] & 1)) {
    ShowStatus(QStringLiteral("Centring"));
    centring_ = true;
  } else {
    ShowStatus(QString());
  }
  if (record.size() >= 5 && (record[0] & 0x40)) {
    const uint32_t address = GetLE<uint32_t>(record, 1);
    DoAppMessage(QString::fromStdString(Fmt("Alive From Head %d", node) + " (" + TConHead::IPToStr(address) + ")"));
  } else {
    DoAppMessage(QString::fromStdString(Fmt("Alive From Head %d", node)));
  }
}

void TbaSonarForm::SonClientBBUser(TConHead *, TNodes node, ByteSpan record) {
  DoAppMessage(QString::fromStdString(Fmt("BBUser From Head %d", node)));
  const uint8_t headType = record.size() > UserCfgGenericBoardOffset ? record[UserCfgGenericBoardOffset] : 0;
  const uint8_t variant = record.size() > UserCfgSonarVariantOffset ? record[UserCfgSonarVariantOffset] : 0;
  const uint32_t kind = ImageKindOf(sonClient_->VersionInfo().Version);
  phase3D_ = (kind == 15 && (headType == 5 || headType == 15)) || variant == 3;
  if (spTilt_) spTilt_->setVisible(sonClient_->HasTilt);
  if (bpFrequency_) bpFrequency_->setEnabled(Master() && !sonClient_->SingleFrequency);
  if (ckPhase3D_) {
    ckPhase3D_->setVisible(phase3D_);
    ckPhase3D_->setEnabled(phase3D_);
    if (phase3D_) CkPhase3DChange();
  }
  if (node != 0 && context_.DeferInsSends) context_.DeferInsSends(sonClient_->DeferredSends());
}

void TbaSonarForm::SonClientConfigTaken() {
  if (!sonClient_->IsMultibeamHead()) return;
  if (multibeamView_) {
    multibeamView_->NodeConfigured();
    return;
  }
  // What the window's creation gives a multibeam node.
  if (!overlayOn_) sonPlotter_->SetRangeRingsOn(false);
  if (sbZeroAlign_) sbZeroAlign_->setVisible(false);
  if (QAction *vos = SonarMenuItem("VelocityOfSound")) vos->setVisible(context_.VehicleMode);
  CreateMultibeamView();
  EnableHeadControls();
}

void TbaSonarForm::SonClientVersion(TConHead *, TNodes node) {
  const std::string text = Fmt("Version From Head %d", node);
  DoAppMessage(QString::fromStdString(text));
  if (context_.Logger && (context_.Logger->LogEvents() & leHeadVersion)) context_.Logger->LogEvent(text);
}

void TbaSonarForm::SonClientParams(TConHead *, TNodes) {
  sonFilter_->SetLockout(sonClient_->GetLockout(sonClient_->SelectedChannel()));
  RangeToPlot();
  PublishSector();
  TellCaptureName();
}

void TbaSonarForm::TellCaptureName() {
  if (!context_.SetCaptureName) return;
  static const char *const unit[4] = {"m", "ft", "ftm", "yd"};
  auto caption = [](const TImgPanel *panel) { return panel ? ToCp1252(panel->GetCaption()) : std::string(); };
  context_.SetCaptureName("(N" + std::to_string(sonClient_->Node()) + "_" +
                          std::to_string(sonClient_->RangeScale() / 10) +
                          unit[std::clamp(sonClient_->RangeUnits(), 0, 3)] + "_" + caption(spResolution_) + "_" +
                          caption(bpFrequency_) + ")");
}

bool TbaSonarForm::OverlayAllowed() const { return !(context_.VehicleMode && !sonPlotter_->Multibeam()); }

void TbaSonarForm::SonClientTimeout(TConHead *, TNodes node) {
  if (node == sonClient_->Node()) DoAppMessage(QString::fromStdString(Fmt("Timeout %d", node)));
}

void TbaSonarForm::SonClientMotorErr(TConHead *, TNodes node) {
  const std::string text = Fmt("Centre Err %d", node);
  DoAppMessage(QString::fromStdString(text));
  if (context_.Logger && (context_.Logger->LogEvents() & leCentreError)) context_.Logger->LogEvent(text);
}

void TbaSonarForm::SonClientMaster(TConHead *, TNodes node) {
  if (node != sonClient_->Node()) return;
  const bool wasMaster = masterLit_;
  masterLit_ = Master();
  // The zoom is the master's to command.
  if (wasMaster && !masterLit_) sonPlotter_->Popups().Show(TPlotPopupKind::AcoZoom, false);
  ShowMasterLamp(masterLED_, masterLit_, sonClient_->Paused());
  if (compact_) ShowMasterLamp(compact_->LED1, masterLit_, sonClient_->Paused());
  EnableHeadControls();
}

void TbaSonarForm::SonClientUnitChange(TConHead *, TNodes) {
  if (spRange_) {
    spRange_->DispProp->SetFormat(std::string("%d") + UnitName(sonClient_->RangeUnits()));
    spRange_->DispProp->SetControl(sonClient_);
  }
  overlay_->SetRangeUnit(uint8_t(sonClient_->RangeUnits()));
}

void TbaSonarForm::RangeToPlot() {
  const int range = int(sonClient_->RangeScale());
  if (range > 0 && sonPlotter_->Range() != range) {
    sonPlotter_->SetUnits(uint8_t(sonClient_->RangeUnits()));
    sonPlotter_->SetRange(range);
    if (overlayOn_) overlay_->SetPlotRange(range);
    PublishRange();
  }
  const int bins = sonClient_->Params().Bins();
  if (bins > 0 && sonPlotter_->SampleBins() != bins) sonPlotter_->SetSampleBins(bins);
}

// ---------------------------------------------------------------------------
// The plot's events, the redraw timer and the one-second tick

void TbaSonarForm::SonPlotterRebuild() {
  sonClient_->SetPlotBins(sonPlotter_->Radius());
  redrawPending_ = true;
}

void TbaSonarForm::SonPlotterDirection() {
  sonClient_->SetRotation(sonPlotter_->TotalRotation());
  sonFilter_->SetRotation(sonPlotter_->TotalRotation());
}

void TbaSonarForm::CopyPlotToOverlay() {
  // The bitmap's rows lie bottom-up in memory: the screen form is upright.
  if (!sonPlotter_->Multibeam()) {
    QImage picture;
    sonPlotter_->Bitmap().ToScreen(picture, QRect(0, 0, sonPlotter_->Bitmap().Width(), sonPlotter_->Bitmap().Height()));
    overlay_->SetPlotPicture(picture);
  }
  overlay_->update();
}

void TbaSonarForm::RedrawTick() {
  if (!redrawPending_) return;
  CopyPlotToOverlay();
  redrawPending_ = false;
}

void TbaSonarForm::TimerClientTimer() {
  masterLED_->SetLit(false);
  if (compact_) compact_->LED1->SetLit(false);
  HandPanelTick();
  if (auxTicks_ > 0 && --auxTicks_ == 0) {
    auxText_.clear();
    if (ipAuxData_) ipAuxData_->hide();
  }
  if (statusTicks_ > 0 && --statusTicks_ == 0) ShowStatus(QString());
  if (detectTicks_ > 0 && --detectTicks_ == 0 && detectMarker_ >= 0) {
    sonPlotter_->MarkerManager().DeleteMarker(detectMarker_);
    detectMarker_ = -1;
  }
}

void TbaSonarForm::resizeEvent(QResizeEvent *event) {
  TBasicAppForm::resizeEvent(event);
  PlaceClient();
}

void TbaSonarForm::PlaceClient() {
  // The colour bar, where the window shows it, stands at the right of the
  // client area below the tool bar, and the picture takes the rest.
  QRect area = rect();
  if (colBar_->isVisibleTo(this)) {
    const int top = tbMain_->isHidden() ? 0 : tbMain_->geometry().bottom() + 1;
    area.setWidth(std::max(0, area.width() - colBar_->width()));
    colBar_->setGeometry(area.right() + 1, top, colBar_->width(), std::max(0, height() - top));
  }
  sonPlotter_->setGeometry(area);
  overlay_->setGeometry(sonPlotter_->rect());
  sonClient_->SetPlotBins(sonPlotter_->Radius());
  CopyPlotToOverlay();
  redrawPending_ = false;
  if (compact_) compact_->Place();
  // The picture's status text at its bottom left, clear of the tool bar and
  // the hand-controller panel.
  if (panStatusV2_) panStatusV2_->move(4, sonPlotter_->height() - panStatusV2_->height() - 4);
}

// ---------------------------------------------------------------------------
// Settings and colour schemes

void TbaSonarForm::LoadSettings() {
  TBasicAppForm::LoadSettings();
  TRegistryCtrl *reg = WindowSettings();
  if (reg && !RegPath().empty()) {
    sonFilter_->ReadPopupState(*reg, RegPath(), sonPlotter_);
    sonInterpolate_->ReadPopupState(*reg, RegPath(), sonPlotter_);
    sonClient_->RestoreForms(reg, RegPath());
    sonPlotter_->LoadFormVisibility(reg, RegPath());
    sonPlotter_->UseOwnSettings = !context_.VehicleMode;
  }
  if (overlayOn_ && sonPlotter_->Multibeam() && sonPlotter_->Popups().Visible(TPlotPopupKind::AcoZoom))
    PlaceOverlayZoomBox();
  if (overlayOn_) sonClient_->ShowCompassForm(false);
  if (reg && !RegPath().empty() && reg->ReadBool(RegPath(), "AppSetupFormVisible", false) && !appSetupForm_)
    ToggleAppSetupForm();
  sonClient_->SetPlotBins(sonPlotter_->Radius());
  sonPlotter_->ExitResize();
  // A window shown in the multibeam view from the start was set up before
  // the application's other windows were made.
  if (multibeamView_) multibeamView_->ShowWindowKeys();
}

void TbaSonarForm::SaveSettings() {
  TRegistryCtrl *reg = WindowSettings();
  const std::string window = RegPath();
  if (!reg || window.empty() || Replaying()) return;
  TBasicAppForm::SaveSettings();
  reg->WriteBool(window, "ShowHints", showHints_);
  reg->WriteBool(window, "AppSetupFormVisible", AppSetupForm() != nullptr);
  if (!HeadKey().empty()) reg->WriteBool(HeadKey(), "ShowADLow", showADLow_);
  // The service switch offers the popup whatever the setting says.
  if (!globals_ || !globals_->ServiceMode()) reg->WriteBool(window, "AppSetupFormEnable", appSetupEnable_);
  reg->WritePoint(window, "AppSetupFormPosn", TPoint{appSetupPos_.x(), appSetupPos_.y()});
  reg->WriteBool(window, "SubCompassIsGlobal", subCompassIsGlobal_);
  reg->WriteBool(window, "AttitudeIsGlobal", attitudeIsGlobal_);
  reg->WriteBool(window, "CTDIsGlobal", ctdIsGlobal_);
  reg->WriteBool(window, "AltitudeIsGlobal", altitudeIsGlobal_);
  reg->WriteBool(window, "TalmiraUpdateManualVOS", talmiraUpdateManualVOS_);
  reg->WriteFloat(window, "AuxZephAttSenOfs", zephAttSenOfs_);
  reg->WriteBool(window, "AuxZephAttSenApplyOfs", zephAttSenApplyOfs_);
  if (!HeadKey().empty()) reg->WriteBool(HeadKey(), "HasAuxDQ", sonClient_->HasAuxDQ);
  reg->WriteInteger(window, "SectorIdx", sectIdx_);
  reg->WriteInteger(window, "SectorMode", sectorMode_);
  reg->WriteInteger(window, "ResMode", resMode_);
  if (!overlayOn_ && sonClient_->IsMultibeamHead())
    sonPlotter_->SetRangeRingsOn(reg->ReadBool(window, "RingsOn", true));
  masterLED_->SaveToRegistry(*reg, window);
  overlay_->SaveOverlaySettings(reg, window);
  sonPlotter_->SaveSettings(reg, window);
  sonFilter_->WriteSettings(*reg, window);
  sonClient_->SaveSettings();
  sonClient_->SaveFormSettings(reg, window);
  sonInterpolate_->WriteSettings(*reg, window);
}

void TbaSonarForm::SelectColourScheme(int index) {
  sonarColours_->SelectScheme(index);
  if (TRegistryCtrl *reg = WindowSettings(); reg && !RegPath().empty())
    reg->WriteInteger(RegPath(), "ColourScheme", sonarColours_->CurrentScheme());
}

void TbaSonarForm::GetColourSchemeNames(std::string &text) { text = JoinCommaText(sonarColours_->SchemeNames()); }

int TbaSonarForm::GetColourSchemeIndex() { return sonarColours_->CurrentScheme(); }
