#pragma once
// The video and 3-D simulation window: a capture device previewed and
// recorded beside every log (its own file, L~3d.avi, so that it never meets
// the video window's L.avi), replayed in step with a replayed log, and a
// simulated 3-D world that takes the whole client area when a peer's
// video-control command loads one and gives it back on "back to video".
//
// Its device name is kept as "Video3DSimSource" of section "Video" (the
// video window keeps its input source under "VideoSource").

#include "appform/BasicAppForm.h"

#include <QPointer>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QToolButton;
class TBasicConExchange;
class TConVideoControl;
class TD3DWorldModel;
class TEventLogThrottle;
class TWorldPane;
class TfrmPopupVideo3DSimSetup;
class TLogger;
class TRegistryCtrl;
class TTimeNow;
class TTimerList;
class TVideoBackend;
class TVideoTool;
struct TVidConfig;

struct TVideo3DSimFormContext {
  TBasicConExchange *Connection = nullptr;
  TTimerList *TimerList = nullptr;
  TTimeNow *TimeNow = nullptr;
  TLogger *Logger = nullptr;
  TRegistryCtrl *RegCtrl = nullptr;
  std::vector<TVideoBackend *> Backends; // not owned
  // The folder whose world files load commands may name.
  std::string WorldsFolder;
};

// The AVI file this window records beside a log.
std::string Video3DSimAviName(const std::string &logName);

class TbaVideo3DSimForm : public TBasicAppForm {
  Q_OBJECT

public:
  static constexpr const char *kSourceValue = "Video3DSimSource";

  TbaVideo3DSimForm(const TAppFormArgs &args, const TVideo3DSimFormContext &context);
  ~TbaVideo3DSimForm() override;

  void LoadSettings() override;
  void SaveSettings() override;

  // --- State the log options popup edits ---
  std::string SourceName, CompressorName;
  bool CompressionEnabled = true, LogEnabled = true;
  uint8_t Resolution = 0, CustomResIndex = 0;
  int32_t CustomFrameRate = 5;
  QPoint LogPopupPos;
  // The capture size and rate a recording asks for (false: no preset).
  static bool ResolutionPreset(int resolution, int customIndex, int customRate, int &width, int &height, int &rate);

  // --- Handlers ---
  void sbSetupClick();
  void VideoPopupMenuPopup();
  void mnuSourceClick();
  void mnuConfigClick();
  void mnuLogOptionsClick();
  void mnuDisplayClick();
  void mnuCompressionClick();
  void LogStateChanged();
  // A replayed record: the frame of this window's own recording at its time.
  void ReplayFrame();

  // --- Parts ---
  TVideoTool *VideoTool = nullptr;
  QWidget *tbMain = nullptr;
  QToolButton *sbSetup = nullptr;
  TD3DWorldModel *D3DWorld = nullptr;
  TWorldPane *D3DView = nullptr;
  TConVideoControl *ConVideoControl1 = nullptr;
  QMenu *ContainerMenu = nullptr, *VideoPopupMenu = nullptr;
  QPointer<TfrmPopupVideo3DSimSetup> LogPopup;
  // Runs the source dialog (tests answer it); true on OK.
  std::function<bool(TVidConfig &)> RunSourceDialog;

private:
  void FillMenu(QMenu *menu);
  bool ReplayingNow() const;

  TVideo3DSimFormContext ctx_;
  std::unique_ptr<TD3DWorldModel> world_;
  TEventLogThrottle *worldLog_ = nullptr;
  std::string replayAvi_;
  int64_t shownFrame_ = 0; // of the file being replayed (0-based)
};
