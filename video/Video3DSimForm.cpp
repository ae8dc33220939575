/*
 * Puts a camera or recording view and a 3-D world view into one window and ties them to a control
 * node, the settings and the logger. While logging, logger notices start and stop an AVI recording
 * named after the log; during replay they open the matching file and move it to the frame for the
 * current time. LoadSettings attaches to the logger, and the destructor detaches before anything
 * is torn down. The option fields are shared with the log options popup, which edits them
 * directly, and are read when a recording starts.
 */
#include "video/Video3DSimForm.h"

#include "core/exchange/ConExchange.h"
#include "core/remote/EventLogThrottle.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/Popup.h"
#include "logging/Logger.h"
#include "video/ConVideoControl.h"
#include "video/PopupVideo3DSimSetupForm.h"
#include "video/VideoConfig.h"
#include "video/VideoLogNames.h"
#include "video/VideoTool.h"
#include "video/VideoToolBar.h"
#include "video/world/WorldModel.h"
#include "video/world/WorldView.h"

#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

std::string Video3DSimAviName(const std::string &logName) { return LogBaseName(logName) + "~3d.avi"; }

namespace {
// Right clicks on the video open the window's menu.
class TSimVideoTool : public TVideoTool {
public:
  using TVideoTool::TVideoTool;
  std::function<void()> OnRightClick;

protected:
  void mousePressEvent(QMouseEvent *e) override {
    // The menu callback runs first, then the base class handles the press as usual.
    if (e->button() == Qt::RightButton && OnRightClick) OnRightClick();
    TVideoTool::mousePressEvent(e);
  }
};
} // namespace

// Turns the stored options into a capture size and rate: resolution 1 gives 640x480 at 15, and
// resolution 3 with custom index 2 and rate 10 gives 800x600 at 10. On false the three outputs are
// left untouched, so the caller must not use them.
bool TbaVideo3DSimForm::ResolutionPreset(int resolution, int customIndex, int customRate, int &width, int &height,
                                         int &rate) {
  static constexpr int kSizes[3][2] = {{320, 240}, {640, 480}, {800, 600}};
  static constexpr int kRates[3] = {5, 15, 30};
  if (resolution >= 0 && resolution <= 2) {
    width = kSizes[resolution][0], height = kSizes[resolution][1], rate = kRates[resolution];
    return true;
  }
  // A custom index outside the three sizes has no preset.
  if (resolution != 3 || customIndex < 0 || customIndex > 2) return false;
  width = kSizes[customIndex][0], height = kSizes[customIndex][1], rate = customRate;
  return true;
}

TbaVideo3DSimForm::TbaVideo3DSimForm(const TAppFormArgs &args, const TVideo3DSimFormContext &context)
    : TBasicAppForm(args), ctx_(context) {
  setObjectName(QStringLiteral("baVideo3DSimForm"));
  const TVideoToolBar bar = MakeVideoToolBar(this, [this] { sbSetupClick(); });
  QVBoxLayout *layout = bar.Column;
  tbMain = bar.Bar;
  sbSetup = bar.Setup;
  // The window's popups open below its tool bar, not over its buttons.
  SetPopupToolBar(tbMain);

  auto *tool = new TSimVideoTool(this);
  tool->OnRightClick = [this] { sbSetupClick(); };
  VideoTool = tool;
  VideoTool->setObjectName(QStringLiteral("VideoTool"));
  VideoTool->SetVideoDisplay(TVideoTool::dmMaintainAspect);
  VideoTool->SetPreview(true);
  VideoTool->setMinimumSize(160, 120);
  for (TVideoBackend *b : ctx_.Backends) VideoTool->AddBackend(b);
  const auto logEvent = [this](const std::string &line) {
    // Without a connection of this type the line is dropped.
    if (auto *x = dynamic_cast<TConExchange *>(ctx_.Connection)) x->LogEvent(line);
  };
  VideoTool->OnMessage = logEvent;
  layout->addWidget(VideoTool, 1);

  world_ = std::make_unique<TD3DWorldModel>();
  // world_ owns the model; D3DWorld is a plain pointer to the same object and must not be deleted.
  D3DWorld = world_.get();
  D3DWorld->Registry = ctx_.RegCtrl;
  D3DWorld->WorldsFolder = ctx_.WorldsFolder;
  D3DWorld->SetParticleDensity(20);
  D3DWorld->SetParticlesEnabled(true);
  // Items that fail to load are noted in the event log: a load comes from
  // the network and no one may be there to answer a dialog. A peer that
  // loads the same broken world again and again repeats the same lines:
  // each is written once a minute with the count of the rest.
  worldLog_ = new TEventLogThrottle(this);
  worldLog_->setObjectName(QStringLiteral("WorldEventLog"));
  worldLog_->OnLine = logEvent;
  // Connected before LoadSettings, so that anything reported while the world loads is caught too.
  // The first argument is the same for every message, the second carries the text.
  D3DWorld->OnMessage = [this](const std::string &text) { worldLog_->Report("3-D world", "3-D world: " + text); };
  D3DWorld->LoadSettings();
  D3DView = new TWorldPane(*D3DWorld, this);
  D3DView->setObjectName(QStringLiteral("D3DWorld"));
  D3DView->hide();
  layout->addWidget(D3DView, 1);

  // The node is given both views' objects, the video tool and the world, and is switched on only
  // at the end of the constructor, once the settings are in place.
  ConVideoControl1 = MakeVideoControlNode(this, ctx_.Connection, ctx_.TimeNow, ctx_.TimerList, ctx_.RegCtrl, HeadKey(),
                                          0, ctx_.WorldsFolder);
  ConVideoControl1->SetVideoTool(VideoTool);
  ConVideoControl1->SetWorld(D3DWorld);
  SetWindowSettings(ctx_.RegCtrl);

  ContainerMenu = new QMenu(QStringLiteral("Video"), this);
  ContainerMenu->setProperty("GroupIndex", 100);
  VideoPopupMenu = new QMenu(this);
  FillMenu(ContainerMenu);
  FillMenu(VideoPopupMenu);
  // Both menus offer the same commands, enabled alike.
  connect(VideoPopupMenu, &QMenu::aboutToShow, this, [this] { VideoPopupMenuPopup(); });
  connect(ContainerMenu, &QMenu::aboutToShow, this, [this] { VideoPopupMenuPopup(); });
  SetOwnMenus({ContainerMenu});

  // The settings of a window made while a log is replayed stay as they are.
  if (ctx_.RegCtrl && HasRegPath() && !Replaying()) {
    TRegistryCtrl &r = *ctx_.RegCtrl;
    // The popup's position is kept under this window's own path, the values below under the common
    // "Video" key.
    const TPoint p = r.ReadPoint(RegPath(), "VideoLogFormPosn", TPoint{0, 0});
    LogPopupPos = QPoint(p.X, p.Y);
    CompressorName = r.ReadString("Video", "VideoCompressor", "");
    SourceName = r.ReadString("Video", kSourceValue, "");
    CompressionEnabled = r.ReadBool("Video", "VideoCompressorEnable", true);
    LogEnabled = r.ReadBool("Video", "VideoLogEnabled", true);
    // Kept as read, even beyond the four choices: ResolutionPreset refuses such a value when a
    // recording starts.
    Resolution = uint8_t(r.ReadInteger("Video", "VideoLogResolution", 0));
    CustomResIndex = uint8_t(r.ReadInteger("Video", "VideoLogCustomRes", 0));
    CustomFrameRate = r.ReadInteger("Video", "VideoLogFrameRate", 5);
    VideoTool->SetPreviewSize(r.ReadInteger("Video", "VideoPreviewWidth", 320),
                              r.ReadInteger("Video", "VideoPreviewHeight", 240));
  }
  ConVideoControl1->SetActive(true);
}

TbaVideo3DSimForm::~TbaVideo3DSimForm() {
  // What was counted but not yet written goes to the event log now.
  worldLog_->Flush();
  ConVideoControl1->RefusalThrottle().Flush();
  ConVideoControl1->SetActive(false);
  VideoTool->Stop();
  if (ctx_.Logger) {
    // The callbacks registered in LoadSettings capture this window, so they must be gone before it
    // is.
    ctx_.Logger->LogStateNotifyList().RemoveComponent(this);
    ctx_.Logger->ReplayRecordNotifyList().RemoveComponent(this);
  }
  // Saves while the popup and the video tool still exist, as it reads the popup's visibility and
  // the preview size from them.
  SaveSettings();
  D3DWorld->SaveSettings();
  // The popup holds a pointer to this window and writes into its fields, so it may not outlive it.
  delete LogPopup.data();
  // The view goes before the world it draws.
  delete D3DView;
  D3DView = nullptr;
  // world_ is freed after this body has run, so the node must let go of the world here.
  ConVideoControl1->SetWorld(nullptr);
}

bool TbaVideo3DSimForm::ReplayingNow() const { return ctx_.Logger && ctx_.Logger->IsReplaying(); }

// Chooses what the video tool shows, the recording beside the replayed log or a live camera, and
// then registers for the logger's notices in both cases.
void TbaVideo3DSimForm::LoadSettings() {
  if (ReplayingNow() && ctx_.Logger) {
    replayAvi_ = Video3DSimAviName(ctx_.Logger->ReplayFileName());
    VideoTool->OpenFile(replayAvi_, true);
    // Frame 0 counts as shown once the file is opened, so ReplayFrame seeks only when the replay
    // moves past it.
    shownFrame_ = 0;
  } else {
    VideoTool->ListCaptureDevices();
    const std::vector<std::string> &devices = VideoTool->DeviceNames();
    if (!devices.empty()) {
      // If the saved device is not among those present, the first one is used, and its name
      // replaces the saved one in SourceName.
      int index = 0;
      for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i] == SourceName) index = int(i);
      VideoTool->SelectCaptureDevice(index);
      SourceName = devices[size_t(index)];
    }
    const std::vector<std::string> &codecs = VideoTool->CompressorNames();
    // Stays -1, no compressor, when compression is off or the saved name is not listed;
    // CompressorName keeps its value either way.
    int codec = -1;
    for (size_t i = 0; CompressionEnabled && i < codecs.size(); ++i)
      if (codecs[i] == CompressorName) codec = int(i);
    VideoTool->SelectCompressor(codec);
  }
  if (TLogger *log = ctx_.Logger) {
    log->LogStateNotifyList().Add(this, [this](QObject *) { LogStateChanged(); });
    // The recording follows the replay by time, by its own frame count: the
    // first video window's file, if one lies beside the log, is another.
    log->ReplayRecordNotifyList().Add(this, [this](QObject *) { ReplayFrame(); });
  }
}

void TbaVideo3DSimForm::SaveSettings() {
  TRegistryCtrl *reg = ctx_.RegCtrl;
  // The counterpart of the check in the constructor: a replay window never read these settings, so
  // writing them would replace the operator's with defaults.
  if (!reg || !HasRegPath() || Replaying()) return;
  reg->WritePoint(RegPath(), "VideoLogFormPosn", TPoint{LogPopupPos.x(), LogPopupPos.y()});
  reg->WriteBool(RegPath(), "VideoLogFormVisible", LogPopup && !LogPopup->isHidden());
  reg->WriteString("Video", "VideoCompressor", CompressorName);
  reg->WriteString("Video", kSourceValue, SourceName);
  reg->WriteBool("Video", "VideoCompressorEnable", CompressionEnabled);
  reg->WriteBool("Video", "VideoLogEnabled", LogEnabled);
  reg->WriteInteger("Video", "VideoLogResolution", Resolution);
  reg->WriteInteger("Video", "VideoLogCustomRes", CustomResIndex);
  reg->WriteInteger("Video", "VideoLogFrameRate", CustomFrameRate);
  reg->WriteInteger("Video", "VideoPreviewWidth", VideoTool->PreviewSize().width());
  reg->WriteInteger("Video", "VideoPreviewHeight", VideoTool->PreviewSize().height());
}

// Runs on each change of the logger's state. If logging is on but LogEnabled is off, neither
// branch applies and nothing is started.
void TbaVideo3DSimForm::LogStateChanged() {
  TLogger *log = ctx_.Logger;
  if (!log) return;
  if (log->IsLogging() && LogEnabled) {
    int w = 0, h = 0, rate = 0;
    // Without a valid preset, for instance custom index 5, the recording still starts, with the
    // size and rate the video tool already has.
    if (ResolutionPreset(Resolution, CustomResIndex, CustomFrameRate, w, h, rate)) {
      VideoTool->CaptureWidth = w;
      VideoTool->CaptureHeight = h;
      VideoTool->CaptureFrameRate = rate;
    }
    // A repeated notice during the same log must not start the recording over.
    if (!VideoTool->Capturing()) VideoTool->StartCapture(Video3DSimAviName(log->LogFileName()));
  } else if (!log->IsLogging() && VideoTool->Capturing()) {
    VideoTool->StopCapture();
  }
}

void TbaVideo3DSimForm::ReplayFrame() {
  TLogger *log = ctx_.Logger;
  if (!log || !log->IsReplaying()) return;
  const std::string avi = Video3DSimAviName(log->ReplayFileName());
  // The replay may have moved on to another log, whose recording has to be opened before its
  // frames are counted.
  if (avi != replayAvi_) {
    replayAvi_ = avi;
    VideoTool->OpenFile(avi, true);
    shownFrame_ = 0;
  }
  // Bounds the position found for the current time: with 100 frames the last index is 99, so an
  // answer of 100 is cut to 99. A count of zero or less means there is nothing to seek in.
  const int64_t frames = VideoTool->FileFrameCount();
  if (frames <= 0) return;
  // Only a new frame is decoded: records come far more often than frames.
  const int64_t frame = std::min(log->InterpolatedVideoFrame(frames), frames - 1);
  if (frame == shownFrame_) return;
  shownFrame_ = frame;
  VideoTool->SeekFrame(frame);
}

// Adds the same five commands to whichever menu it is given. VideoPopupMenuPopup finds them by
// position, so a command added, removed or moved here needs the same change there.
void TbaVideo3DSimForm::FillMenu(QMenu *m) {
  m->addAction(QStringLiteral("Source"), this, [this] {
     mnuSourceClick();
   })->setObjectName(QStringLiteral("mnuSource"));
  m->addAction(QStringLiteral("Configure"), this, [this] {
     mnuConfigClick();
   })->setObjectName(QStringLiteral("mnuConfig"));
  m->addAction(QStringLiteral("Log Options"), this, [this] {
     mnuLogOptionsClick();
   })->setObjectName(QStringLiteral("mnuLogOptions"));
  m->addAction(QStringLiteral("Display"), this, [this] {
     mnuDisplayClick();
   })->setObjectName(QStringLiteral("mnuDisplay"));
  m->addAction(QStringLiteral("Compression"), this, [this] {
     mnuCompressionClick();
   })->setObjectName(QStringLiteral("mnuCompression"));
}

void TbaVideo3DSimForm::VideoPopupMenuPopup() {
  // Asks for the devices again at each opening, so that "Source" is enabled by what is plugged in
  // now.
  VideoTool->ListCaptureDevices();
  for (QMenu *m : {VideoPopupMenu, ContainerMenu}) {
    const QList<QAction *> a = m->actions();
    // Positions follow FillMenu: 0 Source, 1 Configure, 2 Log Options, 3 Display, 4 Compression.
    a[0]->setEnabled(!VideoTool->DeviceNames().empty());
    a[1]->setEnabled(VideoTool->HasSourceDialog());
    // The size and rate are taken when a recording starts, so the options cannot be opened while a
    // log is being written.
    a[2]->setEnabled(!(ctx_.Logger && ctx_.Logger->IsLogging()));
    a[3]->setEnabled(VideoTool->HasDisplayDialog());
    a[4]->setEnabled(VideoTool->HasCompressorDialog());
  }
}

// Opening the menu emits aboutToShow, which brings the commands' enabled states up to date first.
void TbaVideo3DSimForm::sbSetupClick() { VideoPopupMenu->popup(QCursor::pos()); }

// The dialog works on a copy of the choices, so cancelling leaves the window and the video tool as
// they were.
void TbaVideo3DSimForm::mnuSourceClick() {
  TVidConfig config;
  config.SourceName = SourceName;
  config.CompressorName = CompressorName;
  config.CompressorEnabled = CompressionEnabled;
  TVideoConfigLists lists;
  lists.Sources = [this] {
    VideoTool->ListCaptureDevices();
    return VideoDisplayNames(VideoTool->DeviceNames());
  };
  lists.Compressors = [this] { return VideoTool->CompressorNames(); };
  // RunSourceDialog, when set, answers in place of the real dialog.
  const bool ok = RunSourceDialog ? RunSourceDialog(config) : ShowVideoConfig(config, lists, this);
  if (!ok) return;
  // The devices as they are now: one unplugged while the dialog was open is
  // not chosen, nor what took its place.
  VideoTool->ListCaptureDevices();
  const auto indexOf = [](const std::vector<std::string> &names, const std::string &name) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return int(i);
    return -1;
  };
  // Looks devices up by name, since positions may have shifted when the list was read again. At -1
  // the current device and SourceName stay.
  const int device = indexOf(VideoTool->DeviceNames(), config.SourceName);
  const int codec = indexOf(VideoTool->CompressorNames(), config.CompressorName);
  CompressionEnabled = config.CompressorEnabled;
  if (device >= 0) {
    VideoTool->SelectCaptureDevice(device);
    SourceName = config.SourceName;
  }
  if (codec >= 0 && CompressionEnabled) {
    VideoTool->SelectCompressor(codec);
    CompressorName = config.CompressorName;
  } else {
    // Compression off or an unknown codec selects none, but CompressorName keeps the last good
    // choice for when compression is turned on again.
    VideoTool->SelectCompressor(-1);
  }
  // A new choice ends a running recording; the preview goes on with it.
  VideoTool->StopCapture();
}

void TbaVideo3DSimForm::mnuConfigClick() { VideoTool->ShowSourceDialog(); }
void TbaVideo3DSimForm::mnuDisplayClick() { VideoTool->ShowDisplayDialog(); }
void TbaVideo3DSimForm::mnuCompressionClick() { VideoTool->ShowCompressorDialog(); }

void TbaVideo3DSimForm::mnuLogOptionsClick() {
  // The command works as a toggle: with the popup open it closes it.
  if (LogPopup) {
    TfrmPopup::Dismiss(LogPopup);
    return;
  }
  // The popup gets the address of LogPopupPos, the position that SaveSettings stores, and this
  // window twice, as its owner and as the data it edits.
  TfrmPopup::ShowPopup<TfrmPopupVideo3DSimSetup>(this, this, &LogPopupPos, LogPopup);
}
