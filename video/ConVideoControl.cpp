#include "video/ConVideoControl.h"

#include "core/base/DateTime.h"
#include "core/exchange/ConExchange.h"
#include "core/remote/EventLogThrottle.h"
#include "core/settings/RegistryCtrl.h"
#include "video/VideoControlMsgs.h"
#include "video/world/WorldRow.h"

#include <QTimer>
#include <algorithm>

TConVideoControl::TConVideoControl(QObject *owner)
    : TConNode(owner), throttle_(new TEventLogThrottle(this)), loadTimer_(new QTimer(this)) {
  throttle_->OnLine = [this](const std::string &line) {
    if (auto *x = dynamic_cast<TConExchange *>(Connection())) x->LogEvent(line);
  };
  loadTimer_->setObjectName(QStringLiteral("LoadTimer"));
  loadTimer_->setSingleShot(true);
  loadTimer_->setInterval(0);
  connect(loadTimer_, &QTimer::timeout, this, [this] { FlushLoad(); });
}

TConVideoControl *MakeVideoControlNode(QObject *owner, TBasicConExchange *connection, TTimeNow *timeNow,
                                       TTimerList *timerList, TRegistryCtrl *reg, const std::string &key, int tag,
                                       const std::string &worldsFolder) {
  auto *node = new TConVideoControl(owner);
  node->setObjectName(QStringLiteral("ConVideoControl1"));
  node->SetConnection(connection);
  node->SetTimeNow(timeNow);
  node->SetTimerList(timerList);
  node->SetRegCtrl(reg);
  node->SetKey(key);
  node->SetTag(tag);
  node->SetEnabled(true);
  node->SetWorldsFolder(worldsFolder);
  return node;
}

bool TConVideoControl::LoadSettings() {
  TRegistryCtrl *reg = RegCtrl();
  const std::string key = Key();
  if (!reg || key.empty()) return false;
  SetLocation(reg->ReadString(key, "Location", ""));
  SetNode(TNodes(reg->ReadInteger(key, "Node", 0)));
  SetPriority(TPriority(reg->ReadInteger(key, "Priority", 0)));
  SetConClass(TAppClasses(reg->ReadByte(key, "AppClass", 1)));
  SetRemoteConnectType(TRemoteConnectTypes(reg->ReadByte(key, "RemoteConnectType", 0)));
  return true;
}

void TConVideoControl::SetActive(bool value) {
  // The node joins the exchange only once its place there is known.
  if (value && !Active() && !LoadSettings()) return;
  if (!value) {
    // Off the exchange: what a peer asked for goes with it.
    loadTimer_->stop();
    pending_.reset();
  }
  TConNode::SetActive(value);
}

void TConVideoControl::SendFrameMark() {
  TBasicConExchange *x = Connection();
  if (!x || !IsMaster() || !x->FirstNodeAt(Node())) return;
  ++aviFrameCount_;
  // Stamped with the computer's clock: the moment the frame was written.
  x->LogMsg(MakeFrameMark(Node(), uint32_t(aviFrameCount_), Tag() == 1, Now()));
}

void TConVideoControl::Write(const TConMsg &msg) {
  switch (msg.Type()) {
  case mtVideoFrameIdx:
  case mtDateTime:
    if (const auto n = FrameMarkNumber(msg)) {
      curAviFrame_ = int(*n);
      if (OnNewVideoFrame) OnNewVideoFrame(this);
    }
    break;
  case mtVideoControlCommand:
    if (std::min<size_t>(msg.Len(), msg.Size()) > kVideoCmdOffSubType) {
      switch (msg[kVideoCmdOffSubType]) {
      case vcLoadSimulation:
        LoadSimulation(msg);
        break;
      case vcBackToVideo:
        // A load not yet done is dropped: the back undoes it.
        loadTimer_->stop();
        pending_.reset();
        ReturnToVideo();
        break;
      case vcWorldUpdate:
        FlushLoad();
        if (world_ && world_->Initialised()) ApplyWorldUpdate(msg, *world_);
        break;
      default:
        break;
      }
    }
    break;
  default:
    break;
  }
  TConNode::Write(msg);
}

void TConVideoControl::Refuse(TNodes from, const std::string &text) {
  lastRefusal_ = text;
  // The node a peer sends from names it: a peer that keeps sending bad
  // commands adds one line a minute, however the names in them differ.
  const std::string peer = "node " + std::to_string(from);
  throttle_->Report(peer, text + " (from " + peer + ")", "Video-control commands from " + peer + " refused");
}

void TConVideoControl::ShowVideo() {
  if (!videoTool_) return;
  videoTool_->SetShown(true);
  videoTool_->RenderPreview();
  videoTool_->Run();
}

void TConVideoControl::LoadSimulation(const TConMsg &msg) {
  const size_t end = std::min<size_t>(msg.Len(), msg.Size());
  if (end <= kVideoCmdOffPayload) return;
  const std::string name(reinterpret_cast<const char *>(msg.Data()) + kVideoCmdOffPayload, end - kVideoCmdOffPayload);
  const std::string shown = worldtext::Cut(name, kLoggedNameChars);
  const std::string path = ResolveWorldFile(worldsFolder_, name);
  if (path.empty()) {
    // A name outside the worlds folder is refused before anything changes.
    Refuse(msg.Src(), std::string(kCannotLoad) + shown + " (not a world of the worlds folder)");
    return;
  }
  if (world_ && !world_->Initialised()) {
    // A name that is no world there (or a link out of the folder) is refused
    // as a bad name is: the peer's line is throttled and the video runs on.
    if (const std::string fault = world_->WorldFileFault(path); !fault.empty()) {
      Refuse(msg.Src(), std::string(kCannotLoad) + shown + " (" + fault + ")");
      return;
    }
  }
  // Loaded once the commands that came with it are handled; of a burst,
  // the last load asked for is the one done, so it takes the place of one
  // already waiting.
  PendingLoad load{path, shown, msg.Src()};
  if (pending_ || (world_ && !world_->Initialised())) {
    pending_ = std::move(load);
    loadTimer_->start();
    return;
  }
  DoLoad(load);
}

void TConVideoControl::FlushLoad() {
  loadTimer_->stop();
  if (!pending_) return;
  const PendingLoad load = std::move(*pending_);
  pending_.reset();
  DoLoad(load);
}

void TConVideoControl::DoLoad(const PendingLoad &load) {
  if (videoTool_) {
    videoTool_->Stop();
    videoTool_->SetShown(false);
  }
  if (!world_) {
    Refuse(load.From, std::string(kCannotLoad) + load.Shown);
  } else if (!world_->Initialised()) {
    worldFile_ = load.Path;
    world_->SetWorldFile(load.Path);
    world_->InitialiseSurface();
    if (world_->Initialised()) {
      world_->SetVisible(true);
    } else {
      // The world said why in the event log; the window keeps its video
      // rather than an empty pane.
      Refuse(load.From, std::string(kCannotLoad) + load.Shown + " (the world did not load)");
      world_->SetVisible(false);
      ShowVideo();
    }
  }
  if (OnLoadSimulation) OnLoadSimulation(this);
}

void TConVideoControl::ReturnToVideo() {
  if (world_) {
    // Hidden whether or not it loaded: the video takes the whole window.
    world_->SetVisible(false);
    if (world_->Initialised()) world_->FinaliseSurface();
  }
  ShowVideo();
  if (OnLoadVideo) OnLoadVideo(this);
}
