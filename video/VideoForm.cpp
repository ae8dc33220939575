/*
 * Runs one of two video windows, the second told by its head key. Live pictures go from the video
 * tool to a recording session; in a replay the window shows frames of the recorded file instead.
 * The logger's notifications move it between the two, and frame marks or replayed records pick the
 * frame. Menus and the popup change option fields, which reach the session only through
 * ApplyOptions. A compass strip appears with accepted compass records and hides when they cease.
 * LoadSettings has to follow construction, since it joins the logger's lists and connects the
 * camera.
 */
#include "video/VideoForm.h"

#include "appform/YerkKeyPanel.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/FlowRow.h"
#include "core/widgets/Popup.h"
#include "logging/AudioRecorder.h"
#include "logging/Logger.h"
#include "sonar/controls/AttitudeDisplay.h"
#include "video/ConVideoControl.h"
#include "video/PopupVideoSetupForm.h"
#include "video/VideoLogHub.h"
#include "video/VideoTool.h"
#include "video/VideoToolBar.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A head key ending in "151" means the second window; a key shorter than three characters never
// does.
bool EndsWith151(const std::string &path) { return path.size() >= 3 && path.compare(path.size() - 3, 3, "151") == 0; }

// Double clicks on a label.
class TClickLabel : public QLabel {
public:
  using QLabel::QLabel;
  std::function<void()> OnDoubleClick;

protected:
  // The event is not passed on to QLabel, and without a handler a double click does nothing.
  void mouseDoubleClickEvent(QMouseEvent *) override {
    if (OnDoubleClick) OnDoubleClick();
  }
};

} // namespace

// Builds the widgets first, then the session with its callbacks, then the subscriptions. The
// control node is made active at the very end, when everything its callback reaches is in place.
TbaVideoForm::TbaVideoForm(const TAppFormArgs &args, const TVideoFormContext &context)
    : TBasicAppForm(args), ctx_(context), replay_(EndsWith151(HeadKey())) {
  setObjectName(QStringLiteral("baVideoForm"));
  // Chooses the hub slot (2 instead of 1), the logger's frame list, the replayed file and the
  // compass sources for the rest of the window's life.
  second_ = EndsWith151(HeadKey());
  const TVideoToolBar bar = MakeVideoToolBar(this, [this] { sbSetupClick(); });
  QVBoxLayout *layout = bar.Column;
  tbMain = bar.Bar;
  sbSetup = bar.Setup;
  TFlowRow *tb = bar.Row;
  // The window's popups open below its tool bar, not over its buttons.
  SetPopupToolBar(tbMain);
  YerkPanel = MakeYerkKeyPanel(this, tbMain, QStringLiteral("YerkPanel"),
                               {TYerkKey{kYerkExpandKey.Name, "Zoom", "", kYerkExpandKey.Code},
                                TYerkKey{kYerkCycleKey.Name, "Cycle", "", kYerkCycleKey.Code}},
                               tbMain);
  YerkPanel->setVisible(ctx_.ViewCount > 1);
  tb->addWidget(YerkPanel);
  chkAutoFit = new QCheckBox(QStringLiteral("AutoFit"), tbMain);
  chkAutoFit->setObjectName(QStringLiteral("chkAutoFit"));
  // Connected to clicked, which setChecked does not emit, so LoadSettings can preset the box
  // without running the handler.
  connect(chkAutoFit, &QCheckBox::clicked, this, [this] { chkAutoFitClick(); });
  tb->addWidget(chkAutoFit);

  PanCompass = new QWidget(this);
  PanCompass->setObjectName(QStringLiteral("PanCompass"));
  PanCompass->setFixedHeight(32);
  PanCompass->setAutoFillBackground(true);
  QPalette black = PanCompass->palette();
  black.setColor(QPalette::Window, Qt::black);
  PanCompass->setPalette(black);
  auto *strip = new QHBoxLayout(PanCompass);
  strip->setContentsMargins(0, 0, 0, 0);
  labCompass = new QLabel(QStringLiteral("  ROV"), PanCompass);
  labCompass->setObjectName(QStringLiteral("labCompass"));
  labCompass->setStyleSheet(QStringLiteral("color: lime; background: black;"));
  auto *turns = new TClickLabel(QStringLiteral("n/a"), PanCompass);
  turns->OnDoubleClick = [this] { labTurnsDblClick(); };
  labTurns = turns;
  labTurns->setObjectName(QStringLiteral("labTurns"));
  labTurns->setStyleSheet(QStringLiteral("color: yellow; background: black;"));
  labTurns->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  AttComp = new TAttitudeDisplay(PanCompass);
  AttComp->setObjectName(QStringLiteral("AttComp"));
  TAttitudeLook look = AttComp->Look();
  look.CompassOn = true;
  look.PitchRollOn = false;
  look.TargetBrgOn = false;
  look.SkyColor = QColor(166, 202, 240);
  look.GroundColor = QColor(128, 128, 0);
  look.Color = Qt::black;
  look.CompassBackColor = Qt::black;
  look.TickColor = QColor(0, 255, 0);
  look.TargetBrgColor = Qt::red;
  AttComp->SetLook(look);
  strip->addWidget(labCompass);
  strip->addWidget(AttComp, 1);
  strip->addWidget(labTurns);
  // Stays hidden until CompassChanged accepts a first record.
  PanCompass->hide();
  layout->addWidget(PanCompass);

  ImageEnVect1 = new TVideoTool(this);
  ImageEnVect1->setObjectName(QStringLiteral("ImageEnVect1"));
  ImageEnVect1->SetVideoDisplay(TVideoTool::dmMaintainAspect);
  ImageEnVect1->setMinimumSize(160, 120);
  for (TVideoBackend *b : ctx_.Backends) ImageEnVect1->AddBackend(b);
  ImageEnVect1->OnNewFrame = [this](const QImage &picture) { NewCameraFrame(picture); };
  layout->addWidget(ImageEnVect1, 1);

  ConVideoControl1 = MakeVideoControlNode(this, ctx_.Connection, ctx_.TimeNow, ctx_.TimerList, ctx_.RegCtrl, HeadKey(),
                                          second_ ? 1 : 0, ctx_.WorldsFolder);
  ConVideoControl1->OnNewVideoFrame = [this](QObject *) { ConVideoControl1NewVideoFrame(); };
  SetWindowSettings(ctx_.RegCtrl);
  session_.SetNode(ConVideoControl1);
  // The context may supply its own recorder. One must exist before the session can call either
  // audio callback below, as neither tests for null.
  audio_ = ctx_.MakeAudioRecorder ? ctx_.MakeAudioRecorder() : std::make_unique<TAudioRecorder>();
  session_.OnStartAudio = [this](const std::string &wav) { audio_->StartRecording(wav); };
  session_.OnStopAudio = [this] { audio_->StopRecording(); };
  const auto logEvent = [this](const std::string &text) {
    // Text is logged only through a TConExchange; with another kind of connection, or none, it is
    // dropped.
    if (auto *x = dynamic_cast<TConExchange *>(ctx_.Connection)) x->LogEvent(text);
  };
  session_.OnError = logEvent;
  replay_.OnMessage = logEvent;
  ImageEnVect1->OnMessage = logEvent;
  // The hub gets the address of a member of this window, so the destructor has to take it back.
  if (ctx_.Hub) ctx_.Hub->SetSession(second_ ? 2 : 1, &session_);

  // Captions in the vehicle modes.
  const char *menuCaption = second_ ? (ctx_.VehicleMode ? "Video(TMS)" : "Video2") : "Video";
  if (second_ && ctx_.VehicleMode) labCompass->setText(QStringLiteral("  TMS"));
  if (!second_ && ctx_.VehicleMode) menuCaption = "Video(vZKW)";
  VideoPopupMenu = new QMenu(this);
  ContainerMenu = new QMenu(QString::fromLatin1(menuCaption), this);
  ContainerMenu->setProperty("GroupIndex", kOwnMenuGroup);
  // Both menus are filled again just before they show, so that devices, ticks and enabled states
  // fit the moment.
  connect(ContainerMenu, &QMenu::aboutToShow, this, [this] { RebuildMenus(); });
  connect(VideoPopupMenu, &QMenu::aboutToShow, this, [this] { RebuildMenus(); });
  RebuildMenus();
  if (ctx_.VehicleMode) tbMain->hide();
  // Outside the vehicle modes the window's commands are on its tool bar's
  // menu and the main menu would hold none of them: it is not shown empty.
  ContainerMenu->menuAction()->setVisible(ctx_.VehicleMode);
  SetOwnMenus({ContainerMenu});

  // The strip follows the vehicle compass the current navigation job
  // chooses (any of them without a job), the vehicle's telemetry heading in
  // the first window and the tether management system's in the second.
  if (TConGlobals *g = ctx_.Globals) {
    // The job's number chooses the source: 2 or 5 this compass, 1 the vehicle's, 3 the AHRS one,
    // and a negative number any of them. With job 3, for example, a record arriving here is
    // ignored.
    g->SubCompassNotifyList.Add(this, [this, g](QObject *) {
      const int job = JobCompass();
      CompassChanged("  SUB", job < 0 || job == 2 || job == 5, g->SubCompass());
    });
    g->VehicleCompassNotifyList.Add(this, [this, g](QObject *) {
      const int job = JobCompass();
      CompassChanged(nullptr, ctx_.VehicleMode && (job < 0 || job == 1) && !second_, g->VehicleCompass());
    });
    g->SubAHRSCompassNotifyList.Add(this, [this, g](QObject *) {
      const int job = JobCompass();
      CompassChanged(nullptr, job < 0 || job == 3, g->SubAHRSCompass());
    });
    // No job is asked here: in the vehicle modes the second window follows this compass whatever
    // the job.
    g->TMSCompassNotifyList.Add(
        this, [this, g](QObject *) { CompassChanged(nullptr, ctx_.VehicleMode && second_, g->TMSCompass()); });
    g->NavTargetNotifyList.Add(this, [this, g](QObject *) {
      if (!ctx_.VehicleMode) return;
      TAttitudeLook l = AttComp->Look();
      l.TargetBrgOn = true;
      AttComp->SetLook(l);
      if (g->NavTarget().Kind == 1) AttComp->SetTargetBrg(g->NavTarget().Bearing);
    });
    g->TurnsNotifyList.Add(this, [this](QObject *) {
      if (!second_) ShowTurns();
    });
    g->PrimaryAIMNotifyList.Add(this, [this](QObject *) {
      if (!second_) ShowTurns();
    });
    // The second window shows this count as it comes, while ShowTurns in the first subtracts
    // Turns() from its own.
    g->SecondaryAIMNotifyList.Add(this, [this, g](QObject *) {
      if (!second_) return;
      const int32_t v = g->SecondaryAIMData().A;
      labTurns->setText(v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v));
    });
  }
  // Each tick ages the last compass record by one; see CompassChanged for the count it starts
  // from.
  hdgTimer_ = TTimerClient::CreateWithEvent(this, [this](QObject *) { HdgAttTimerClientTimer(); });
  AddTimerClient(ctx_.TimerList, hdgTimer_);
  ConVideoControl1->SetActive(true);
}

// Callbacks are cut off before the members they use go away: the session stops and leaves the hub,
// the tool stops delivering pictures, and the notification lists let go of the window. Settings
// are saved before the popups are deleted, because the popup's visibility is one of them.
TbaVideoForm::~TbaVideoForm() {
  session_.Stop();
  // Clears the slot only while it still holds this session, so one that another window has put
  // there since stays.
  if (ctx_.Hub && ctx_.Hub->Session(second_ ? 2 : 1) == &session_) ctx_.Hub->SetSession(second_ ? 2 : 1, nullptr);
  ImageEnVect1->OnNewFrame = nullptr;
  ImageEnVect1->Stop();
  if (ctx_.Globals) {
    for (TNotifyList *l : {&ctx_.Globals->SubCompassNotifyList, &ctx_.Globals->VehicleCompassNotifyList,
                           &ctx_.Globals->SubAHRSCompassNotifyList, &ctx_.Globals->TMSCompassNotifyList,
                           &ctx_.Globals->NavTargetNotifyList, &ctx_.Globals->TurnsNotifyList,
                           &ctx_.Globals->PrimaryAIMNotifyList, &ctx_.Globals->SecondaryAIMNotifyList})
      l->RemoveComponent(this);
  }
  ConVideoControl1->SetActive(false);
  if (ctx_.Logger) {
    // Both frame lists are told, although LoadSettings joined only the one for this window's
    // camera.
    ctx_.Logger->LogStateNotifyList().RemoveComponent(this);
    ctx_.Logger->VideoFrameNotifyList().RemoveComponent(this);
    ctx_.Logger->VideoFrame2NotifyList().RemoveComponent(this);
    ctx_.Logger->ReplayFileChangedNotifyList().RemoveComponent(this);
  }
  SaveSettings();
  // The popups write to the window as they go, so they go here, while it is
  // whole: the one showing, and one closed but not yet freed (that happens
  // only when control returns to the event loop).
  for (TfrmPopupVideoSetup *popup : findChildren<TfrmPopupVideoSetup *>()) delete popup;
}

// Without a logger the window counts as live.
bool TbaVideoForm::ReplayingNow() const { return ctx_.Logger && ctx_.Logger->IsReplaying(); }

// The settings are read before ConnectVideo, which looks for the stored input and format names. A
// replaying window reads only AutoFit and connects no camera; its pictures come from
// ShowReplayFrame.
void TbaVideoForm::LoadSettings() {
  if (TLogger *log = ctx_.Logger) {
    log->LogStateNotifyList().Add(this, [this](QObject *) { LogStateChanged(); });
    (second_ ? log->VideoFrame2NotifyList() : log->VideoFrameNotifyList()).Add(this, [this](QObject *) {
      ShowReplayFrame();
    });
    log->ReplayFileChangedNotifyList().Add(this, [this](QObject *) { ReplayRestarted(); });
  }
  videoInputOn_ = true;
  TRegistryCtrl *reg = ctx_.RegCtrl;
  if (reg && HasRegPath()) {
    const std::string s = Section();
    AutoFit = reg->ReadBool(s, "AutoFitVideo", true);
    if (!Replaying()) {
      const TPoint p = reg->ReadPoint(RegPath(), "VideoLogFormPosn", TPoint{0, 0});
      LogPopupPos = QPoint(p.X, p.Y);
      VideoInputName = reg->ReadString(s, "VideoInput", "");
      LogFormatText = reg->ReadString(s, "VideoFormat", "");
      InputSourceName = reg->ReadString(s, "VideoSource", "");
      VideoLogEnabled = reg->ReadBool(s, "VideoLogEnabled", true);
      AudioLogEnabled = reg->ReadBool(s, "AudioLogEnabled", false);
      ReadLogOptions();
    }
  }
  chkAutoFit->setChecked(AutoFit);
  if (Replaying())
    ImageEnVect1->SetVideoDisplay(AutoFit ? TVideoTool::dmMaintainAspect : TVideoTool::dmActualSize);
  else
    ConnectVideo();
}

// These options sit in the fixed section "Video", not in Section(), so windows using the same
// registry share them. The popup's opener reads them again for that reason.
void TbaVideoForm::ReadLogOptions() {
  TRegistryCtrl *reg = ctx_.RegCtrl;
  if (!reg || !HasRegPath() || Replaying()) return;
  CompressionOn = reg->ReadBool("Video", "VideoCompressorEnable", true);
  LogFrameRate = reg->ReadInteger("Video", "VideoLogFrameRate", 5);
  // The present codec serves as the default, so a missing entry leaves it unchanged.
  Codec = reg->ReadString("Video", "VideoCodec", Codec);
  UseDefaultCodec = reg->ReadBool("Video", "UseDefaultCodec", true);
  SetMaxAviSize(reg->ReadInteger("Video", "VideoLogMaxSize", 2000));
}

void TbaVideoForm::WriteLogOptions() {
  TRegistryCtrl *reg = ctx_.RegCtrl;
  if (!reg || !HasRegPath() || Replaying()) return;
  reg->WriteBool("Video", "VideoCompressorEnable", CompressionOn);
  reg->WriteInteger("Video", "VideoLogFrameRate", LogFrameRate);
  reg->WriteString("Video", "VideoCodec", Codec);
  reg->WriteBool("Video", "UseDefaultCodec", UseDefaultCodec);
  reg->WriteInteger("Video", "VideoLogMaxSize", MaxAviSize);
}

void TbaVideoForm::SaveSettings() {
  TRegistryCtrl *reg = ctx_.RegCtrl;
  // A replaying window never read most of these values, and writing them would replace the stored
  // ones with the fields' defaults.
  if (!reg || !HasRegPath() || Replaying()) return;
  const std::string s = Section();
  reg->WritePoint(RegPath(), "VideoLogFormPosn", TPoint{LogPopupPos.x(), LogPopupPos.y()});
  // A popup that is closed but not yet freed is hidden and so counts as not visible.
  reg->WriteBool(RegPath(), "VideoLogFormVisible", LogPopup && !LogPopup->isHidden());
  reg->WriteBool(s, "AutoFitVideo", AutoFit);
  reg->WriteString(s, "VideoInput", VideoInputName);
  reg->WriteString(s, "VideoFormat", LogFormatText);
  reg->WriteString(s, "VideoSource", InputSourceName);
  reg->WriteBool(s, "VideoInputOn", videoInputOn_);
  reg->WriteBool(s, "VideoLogEnabled", VideoLogEnabled);
  reg->WriteBool(s, "AudioLogEnabled", AudioLogEnabled);
  WriteLogOptions();
}

// The session learns of the new limit at the next ApplyOptions.
void TbaVideoForm::SetMaxAviSize(int megabytes) { MaxAviSize = megabytes; }

void TbaVideoForm::StoreFormatName(const std::string &text) { LogFormatText = text; }

// Keeps the device's own order, so that an index into these texts also fits DeviceFormats(), as
// ApplyOptions requires.
void TbaVideoForm::RebuildLogFormats() {
  logFormats_.clear();
  for (const TVideoFormat &f : ImageEnVect1->DeviceFormats()) logFormats_.push_back(f.Text());
}

// Lists the devices, picks the stored input by its exact name and then finds the format among that
// device's. If the stored name is not listed, the index stays -1 and the name is kept: with "B"
// stored and only "A" and "C" present, no camera is taken in its place, and "B" is found again
// once it is back.
void TbaVideoForm::ConnectVideo() {
  inputIndex_ = -1;
  LogFormatIndex = 0;
  ImageEnVect1->SetVideoDisplay(AutoFit ? TVideoTool::dmMaintainAspect : TVideoTool::dmActualSize);
  ImageEnVect1->ListCaptureDevices();
  const std::vector<std::string> &inputs = ImageEnVect1->DeviceNames();
  if (!VideoInputName.empty()) {
    for (size_t i = 0; i < inputs.size(); ++i)
      if (inputs[i] == VideoInputName) {
        inputIndex_ = int(i);
        break;
      }
  } else if (!inputs.empty()) {
    inputIndex_ = 0; // a fresh window shows the first input
    VideoInputName = inputs.front();
  }
  ImageEnVect1->SelectCaptureDevice(inputIndex_);
  RebuildLogFormats();
  // An empty or unknown text leaves index 0. The loop runs on after a match, so of equal texts the
  // last one counts.
  for (size_t i = 0; !LogFormatText.empty() && i < logFormats_.size(); ++i)
    if (logFormats_[i] == LogFormatText) LogFormatIndex = int(i);
  // Codec codes are four characters long, so the trailing blank is part of this one.
  if (Codec.empty()) Codec = "DIB ";
  ApplyOptions();
}

// Gathers the option fields into one record for the session. Whoever changes a field must call
// this afterwards; LogStateChanged also does so right before a recording starts.
void TbaVideoForm::ApplyOptions() {
  TVideoLogOptions o;
  o.secondCamera = second_;
  o.logFrameRate = LogFrameRate;
  o.compression = CompressionOn;
  o.useDefaultCodec = UseDefaultCodec;
  o.codec = Codec;
  o.maxSizeMB = MaxAviSize;
  // Sound is recorded with the first window alone, whatever the setting says in the second.
  o.audio = AudioLogEnabled && !second_;
  // With no device the list is empty and no index fits; the frame size then keeps the default of
  // the options record.
  const std::vector<TVideoFormat> formats = ImageEnVect1->DeviceFormats();
  if (LogFormatIndex >= 0 && LogFormatIndex < int(formats.size()))
    o.frameSize = QSize(formats[size_t(LogFormatIndex)].width, formats[size_t(LogFormatIndex)].height);
  session_.SetOptions(o);
}

// Fills the tool bar's menu and the main menu with the same items. A replay disables the commands
// that act on the camera, and Log Options is barred during a recording as well.
void TbaVideoForm::RebuildMenus() {
  const bool replaying = ReplayingNow();
  const bool logging = ctx_.Logger && ctx_.Logger->IsLogging();
  // The inputs as they are now (a camera plugged in or out meanwhile).
  ImageEnVect1->ListCaptureDevices();
  // A device plugged in or out may shift the others in the list, so the position is taken anew
  // from the tool.
  inputIndex_ = ImageEnVect1->SelectedDevice();
  for (QMenu *m : {ContainerMenu, VideoPopupMenu}) {
    m->clear();
    QMenu *inputs = m->addMenu(QStringLiteral("Video Input"));
    inputs->setEnabled(!replaying);
    auto *inputGroup = new QActionGroup(inputs);
    const std::vector<std::string> &names = ImageEnVect1->DeviceNames();
    for (size_t i = 0; i < names.size(); ++i) {
      QAction *a = inputs->addAction(QString::fromStdString(names[i]));
      a->setCheckable(true);
      a->setChecked(int(i) == inputIndex_);
      inputGroup->addAction(a);
      // The index is captured by value, since the loop variable is gone when the item is clicked.
      // It fits the list read above.
      connect(a, &QAction::triggered, this, [this, i] { InputMenuClick(int(i)); });
    }
    QMenu *formats = m->addMenu(QStringLiteral("Video Format"));
    RebuildLogFormats();
    formats->setEnabled(!replaying && !logFormats_.empty());
    auto *formatGroup = new QActionGroup(formats);
    for (size_t i = 0; i < logFormats_.size(); ++i) {
      QAction *a = formats->addAction(QString::fromStdString(logFormats_[i]));
      a->setCheckable(true);
      a->setChecked(int(i) == LogFormatIndex);
      formatGroup->addAction(a);
      connect(a, &QAction::triggered, this, [this, i] { FormatMenuClick(int(i)); });
    }
    // The log format is chosen in the log options; this item stays hidden.
    formats->menuAction()->setVisible(false);
    m->addAction(QStringLiteral("Video Display"), this, [this] { mnuVidDisplayClick(); })->setEnabled(!replaying);
    m->addAction(QStringLiteral("Video Configure"), this, [this] { mnuVidConfigureClick(); })->setEnabled(!replaying);
    m->addAction(QStringLiteral("Log Options"), this, [this] {
       mnuVidSetupClick();
     })->setEnabled(!replaying && !logging);
    // Input sources (composite, S-video, ...) are not offered by the devices here.
    m->addMenu(QStringLiteral("Video Source"))->setEnabled(false);
    if (m == ContainerMenu) {
      QAction *fit = m->addAction(QStringLiteral("AutoFit"), this, [this] { AutoFitMenuClick(); });
      fit->setCheckable(true);
      fit->setChecked(chkAutoFit->isChecked());
      fit->setEnabled(!replaying);
    }
  }
}

// Stops the present device before the switch. The formats belong to the device, so their list and
// the session's frame size are renewed afterwards. The name is remembered rather than the index,
// which may differ at the next start.
void TbaVideoForm::InputMenuClick(int index) {
  ImageEnVect1->Stop();
  inputIndex_ = index;
  const std::vector<std::string> &names = ImageEnVect1->DeviceNames();
  if (index >= 0 && index < int(names.size())) VideoInputName = names[size_t(index)];
  ImageEnVect1->SelectCaptureDevice(index);
  RebuildLogFormats();
  ApplyOptions();
}

// The text is stored along with the index because only the text outlasts a change of the list;
// ConnectVideo turns it back into an index.
void TbaVideoForm::FormatMenuClick(int index) {
  LogFormatIndex = index;
  if (index >= 0 && index < int(logFormats_.size())) StoreFormatName(logFormats_[size_t(index)]);
  ApplyOptions();
}

void TbaVideoForm::sbSetupClick() { VideoPopupMenu->popup(QCursor::pos()); }

void TbaVideoForm::chkAutoFitClick() {
  AutoFit = chkAutoFit->isChecked();
  chkAutoFit->setEnabled(false);
  ImageEnVect1->SetVideoDisplay(AutoFit ? TVideoTool::dmMaintainAspect : TVideoTool::dmActualSize);
  chkAutoFit->setEnabled(true);
  ImageEnVect1->update();
}

// setChecked alone does not emit clicked, so the handler is called directly to apply the new
// state.
void TbaVideoForm::AutoFitMenuClick() {
  chkAutoFit->setChecked(!chkAutoFit->isChecked());
  chkAutoFitClick();
}

void TbaVideoForm::mnuVidSetupClick() {
  RebuildLogFormats();
  // The command works as a toggle: with the popup open it closes it and hands the edited options
  // to the session.
  if (LogPopup) {
    TfrmPopup::Dismiss(LogPopup);
    ApplyOptions();
    return;
  }
  // Opens on the stored options, which replace what the fields held; changes made in the other
  // window show up this way.
  ReadLogOptions();
  TfrmPopup::ShowPopup<TfrmPopupVideoSetup>(this, this, &LogPopupPos, LogPopup);
}

// A false result is answered with a beep. The options are handed over in either case, since the
// frame size is taken from the device's formats.
void TbaVideoForm::mnuVidConfigureClick() {
  if (!ImageEnVect1->ShowSourceDialog()) QApplication::beep();
  ApplyOptions();
}

void TbaVideoForm::mnuVidDisplayClick() {
  if (!ImageEnVect1->ShowDisplayDialog()) QApplication::beep();
  ApplyOptions();
}

// -1 stands for no job and for no globals alike; the compass handlers take it as leave to show any
// source.
int TbaVideoForm::JobCompass() const {
  const TNavJobInfo *job = ctx_.Globals ? ctx_.Globals->NavJob() : nullptr;
  return job ? job->VehicleHeadingSource() : -1;
}

// Every accepted record restarts the countdown at 5 ticks, even one without a heading, which
// leaves the compass drawing as it was. The label is set only as the strip appears, so a change of
// source while it is visible keeps the old text.
void TbaVideoForm::CompassChanged(const char *label, bool shown, const TCompassRec &rec) {
  if (!shown) return;
  CompassValid = 5;
  if (PanCompass->isHidden()) {
    if (label) labCompass->setText(QString::fromLatin1(label));
    PanCompass->show();
  }
  if (rec.Flags & TCompassRec::cfHeading) AttComp->SetCompass(rec.Heading);
}

// Shows the difference of two counters, signed when positive: A = 3 with Turns() = 1 gives "+2",
// and A = 1 with Turns() = 3 gives "-2". Without a heading from the SUB compass it shows 0.
void TbaVideoForm::ShowTurns() {
  if (!ctx_.Globals) return;
  const bool compassValid = ctx_.Globals->SubCompass().Flags & TCompassRec::cfHeading;
  const int32_t n = compassValid ? ctx_.Globals->PrimaryAIMData().A - ctx_.Globals->Turns() : 0;
  labTurns->setText(n > 0 ? QStringLiteral("+%1").arg(n) : QString::number(n));
}

// Zeroes both counters that ShowTurns subtracts, so the difference starts again from 0. The record
// is copied first, which keeps its other fields as they are.
void TbaVideoForm::labTurnsDblClick() {
  if (!ctx_.Globals) return;
  TAIMRec aim = ctx_.Globals->PrimaryAIMData();
  aim.A = 0;
  ctx_.Globals->SetPrimaryAIMData(aim);
  ctx_.Globals->SetTurns(0);
}

void TbaVideoForm::HdgAttTimerClientTimer() {
  // The countdown rests during a replay. At 0 the strip is already hidden, so further ticks must
  // neither count below it nor hide it again.
  if (ReplayingNow() || CompassValid <= 0) return;
  if (--CompassValid == 0) {
    PanCompass->hide();
    labTurns->setText(QStringLiteral("0"));
  }
}

// --- Recording and replay ---

void TbaVideoForm::LogStateChanged() {
  TLogger *log = ctx_.Logger;
  if (!log) return;
  if (log->IsLogging()) {
    // Recording needs an input that is switched on, listed and selected, and video logging
    // enabled; if one is missing, the log runs without a video file from this window.
    if (videoInputOn_ && !ImageEnVect1->DeviceNames().empty() && ImageEnVect1->SelectedDevice() >= 0 &&
        VideoLogEnabled) {
      // Handed over before Start, so that the new file is made with the options as they stand now.
      ApplyOptions();
      session_.Start(log->LogFileName(), 1);
    }
  } else {
    session_.Stop();
    // The replay file is closed only once the logger is idle; a state change within a replay
    // leaves it open.
    if (!log->IsReplaying()) replay_.End();
  }
}

void TbaVideoForm::NewCameraFrame(const QImage &picture) {
  // The camera may still deliver pictures when a replay starts, and these must not enter a
  // recording.
  if (ReplayingNow()) return;
  session_.NewFrame(picture);
}

// Serves both the logger's replayed records and the frame marks, and does nothing outside a
// replay.
void TbaVideoForm::ShowReplayFrame() {
  TLogger *log = ctx_.Logger;
  if (!log || !log->IsReplaying()) return;
  // The file is opened at the first frame needed. Testing the name as well keeps Begin from
  // running on every record when a file is named but not open.
  if (!replay_.IsOpen() && replay_.AviName().empty())
    replay_.Begin(log->ReplayFileName(), second_ ? log->ReplayAviName2() : log->ReplayAviName());
  // Weighs the control's present frame against the logger's, depending on whether marks lead. The
  // result is stored back below, so the next call starts from the frame shown now.
  const int64_t frame =
      TVideoReplay::FrameToShow(ConVideoControl1->CurAVIFrame(), log->IsNewVideo(), log->CurrentVideoFrame());
  ConVideoControl1->SetCurAVIFrame(int(frame));
  const QImage picture = replay_.ShowFrame(frame);
  // A null picture without a failure text changes nothing on screen, and the last frame stays.
  if (!picture.isNull())
    ImageEnVect1->ShowImage(picture);
  else if (!replay_.Failure().empty())
    ImageEnVect1->ShowNote(QString::fromStdString(replay_.Failure()));
}

// The flag has to be set before ShowReplayFrame, which passes it to FrameToShow.
void TbaVideoForm::ConVideoControl1NewVideoFrame() {
  // Marks lead from the first one on, that one included: the interpolated
  // index must not stand in for the frame the mark names.
  if (ctx_.Logger) ctx_.Logger->SetIsNewVideo(true);
  ShowReplayFrame();
}

// Hands over the frame number the control holds at the moment the replayed file changes.
void TbaVideoForm::ReplayRestarted() { replay_.Restarted(ConVideoControl1->CurAVIFrame()); }
