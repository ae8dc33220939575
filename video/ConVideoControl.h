#pragma once
// The node that ties a video window to the exchange: it marks every frame
// a window records with a frame mark in the log, hands replayed marks back
// to its window, and obeys the video-control commands of peers (show a 3-D
// world in place of the video, return to the video, update the world).
//
// Commands come from the network: a load command may only name a world
// file inside the configured worlds folder, and nothing here ever raises a
// dialog; refusals go to the event log, the names in them cut short, at
// most one line a peer a minute (with the count of the rest). A world that
// fails to load gives the window its video back.
//
// A load is done once the commands that came with it are handled (at the
// next turn of the event loop), so that a peer's burst of commands is
// merged as the particle changes are: a back-to-video command before then
// drops the load (nothing was shown, so the video just runs on), a further
// load takes its place (the world, once loaded, would ignore it), and a
// world update first carries it out, so that it finds the world loaded. Of a
// burst of loads and backs, only the last load asked for is done, or none
// when a back came after it.

#include "core/base/Component.h"
#include "core/exchange/ConNode.h"
#include "video/world/VideoWorld.h"

#include <optional>
#include <string>

class QTimer;
class TEventLogThrottle;

// What the node does with its window's video picture while a world is
// shown: stop and hide it, then show and restart it.
class TVideoShow {
public:
  virtual ~TVideoShow() = default;
  virtual void Stop() = 0;
  virtual void SetShown(bool shown) = 0;
  virtual bool RenderPreview() = 0;
  virtual void Run() = 0;
};

class TConVideoControl : public TConNode {
  Q_OBJECT

public:
  static constexpr const char *kCannotLoad = "Cannot load Simulation: ";
  // The most of a peer's world name an event-log line holds.
  static constexpr size_t kLoggedNameChars = 80;

  explicit TConVideoControl(QObject *owner = nullptr);

  void SetActive(bool value) override;
  void Write(const TConMsg &msg) override;
  // Reads the node's place on the exchange from its key; false without a
  // settings store or key.
  virtual bool LoadSettings();

  // Counts the frame just written and marks it in the log (only as master,
  // with a connection and a node registered at this address).
  void SendFrameMark();

  TVideoShow *VideoTool() const { return videoTool_; }
  void SetVideoTool(TVideoShow *tool) { videoTool_ = tool; }
  TVideoWorld *World() const { return world_; }
  void SetWorld(TVideoWorld *world) { world_ = world; }
  // The folder whose world files load commands may name (a setting of the
  // window); empty: no world file is accepted.
  const std::string &WorldsFolder() const { return worldsFolder_; }
  void SetWorldsFolder(const std::string &folder) { worldsFolder_ = folder; }

  int CurAVIFrame() const { return curAviFrame_; }
  void SetCurAVIFrame(int frame) { curAviFrame_ = frame; }
  int AviFrameCount() const { return aviFrameCount_; }
  void SetAviFrameCount(int count) { aviFrameCount_ = count; }
  // The world file of the last accepted load command.
  const std::string &WorldFileName() const { return worldFile_; }
  // The text of the last refused command, empty when none.
  const std::string &LastRefusal() const { return lastRefusal_; }
  // What keeps a peer's refusals to a line a minute (its child timer
  // "EventLogThrottleTimer").
  TEventLogThrottle &RefusalThrottle() { return *throttle_; }
  // A load asked for and not yet done (its child timer "LoadTimer" does it).
  bool LoadPending() const { return pending_.has_value(); }
  // Does the pending load now, when there is one.
  void FlushLoad();

  TNotifyEvent OnLoadVideo;
  TNotifyEvent OnLoadSimulation;
  TNotifyEvent OnNewVideoFrame;

private:
  struct PendingLoad {
    std::string Path, Shown; // the world file; its name as a line shows it
    TNodes From = 0;
  };
  void LoadSimulation(const TConMsg &msg);
  void DoLoad(const PendingLoad &load);
  void ReturnToVideo();
  void Refuse(TNodes from, const std::string &text);
  void ShowVideo();

  TEventLogThrottle *throttle_;
  QTimer *loadTimer_;
  std::optional<PendingLoad> pending_;
  TVideoShow *videoTool_ = nullptr;
  TVideoWorld *world_ = nullptr;
  std::string worldsFolder_, worldFile_, lastRefusal_;
  int curAviFrame_ = 0, aviFrameCount_ = 0;
};

// A video window's node on the program's exchange under the window's key,
// enabled; the tag tells a window's second node from its first.
TConVideoControl *MakeVideoControlNode(QObject *owner, TBasicConExchange *connection, TTimeNow *timeNow,
                                       TTimerList *timerList, TRegistryCtrl *reg, const std::string &key, int tag,
                                       const std::string &worldsFolder);
