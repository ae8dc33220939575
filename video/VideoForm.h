#pragma once
// The video window: a camera chosen among the machine's video inputs (and
// the synthetic source when the setting "SyntheticSource" of section
// "Video" is on), a compass and turns strip for a vehicle, the recording of
// the camera beside every log and its replay in step with the log.
//
// Up to two windows: the one whose head path ends with "151" is the second
// camera; it keeps its settings in section "Video2", names its files with
// "~2" and marks its frames with bit 31.

#include "appform/BasicAppForm.h"
#include "video/VideoLogSession.h"
#include "video/VideoReplay.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QMenu;
class QToolButton;
class TAttitudeDisplay;
class TAudioRecorder;
class TBasicConExchange;
class TConGlobals;
struct TCompassRec;
class TConVideoControl;
class TfrmPopupVideoSetup;
class TLogger;
class TRegistryCtrl;
class TTimeNow;
class TTimerClient;
class TTimerList;
class TVideoBackend;
class TVideoLogHub;
class TVideoTool;

struct TVideoFormContext {
  TBasicConExchange *Connection = nullptr;
  TTimerList *TimerList = nullptr;
  TTimeNow *TimeNow = nullptr;
  TLogger *Logger = nullptr;
  TConGlobals *Globals = nullptr;
  TRegistryCtrl *RegCtrl = nullptr;
  TVideoLogHub *Hub = nullptr;
  // The devices the window lists, in order (not owned).
  std::vector<TVideoBackend *> Backends;
  bool VehicleMode = false;
  int ViewCount = 1; // views of the current application
  // The folder whose world files load commands may name.
  std::string WorldsFolder;
  // Makes the audio recorder the window owns; the default input's when empty.
  std::function<std::unique_ptr<TAudioRecorder>()> MakeAudioRecorder;
};

class TbaVideoForm : public TBasicAppForm {
  Q_OBJECT

public:
  TbaVideoForm(const TAppFormArgs &args, const TVideoFormContext &context);
  ~TbaVideoForm() override;

  void LoadSettings() override;
  void SaveSettings() override;

  // --- Used by the log options popup ---
  void ReadLogOptions();
  void WriteLogOptions();
  void SetMaxAviSize(int megabytes);
  void StoreFormatName(const std::string &text);
  // The log format texts of the connected input (name, blank, width x height).
  const std::vector<std::string> &LogFormatTexts() const { return logFormats_; }
  void RebuildLogFormats();

  bool SecondWindow() const { return second_; }
  std::string Section() const { return second_ ? "Video2" : "Video"; }
  bool VideoLogEnabled = true, AudioLogEnabled = false, CompressionOn = true, UseDefaultCodec = true;
  bool AutoFit = true;
  int LogFrameRate = 5, MaxAviSize = 2000, LogFormatIndex = 0;
  std::string Codec, VideoInputName, InputSourceName, LogFormatText;

  // --- Handlers ---
  void sbSetupClick();
  void chkAutoFitClick();
  void AutoFitMenuClick();
  void mnuVidSetupClick();
  void mnuVidConfigureClick();
  void mnuVidDisplayClick();
  void labTurnsDblClick();
  void HdgAttTimerClientTimer();
  void InputMenuClick(int index);
  void FormatMenuClick(int index);
  void LogStateChanged();
  void ShowReplayFrame();
  void ReplayRestarted();
  void ConVideoControl1NewVideoFrame();
  void NewCameraFrame(const QImage &picture);

  // --- Parts ---
  TVideoTool *ImageEnVect1 = nullptr; // the view
  QWidget *tbMain = nullptr;
  QToolButton *sbSetup = nullptr;
  QWidget *YerkPanel = nullptr;
  QCheckBox *chkAutoFit = nullptr;
  QWidget *PanCompass = nullptr;
  QLabel *labCompass = nullptr;
  QLabel *labTurns = nullptr;
  TAttitudeDisplay *AttComp = nullptr;
  TConVideoControl *ConVideoControl1 = nullptr;
  QMenu *VideoPopupMenu = nullptr;
  QMenu *ContainerMenu = nullptr;
  QPointer<TfrmPopupVideoSetup> LogPopup;
  QPoint LogPopupPos;
  int CompassValid = 0;
  TVideoLogSession &Session() { return session_; }
  const TVideoReplay &Replay() const { return replay_; }

private:
  void ConnectVideo();
  void RebuildMenus();
  // The vehicle compass choice of the current navigation job (1 vehicle
  // compass, 2 sub compass, 3 vehicle AHRS, 4 aux compass, 5 INS compass; 0
  // none); -1 without a job.
  int JobCompass() const;
  void CompassChanged(const char *label, bool shown, const TCompassRec &rec);
  void ShowTurns();
  void ApplyOptions();
  bool ReplayingNow() const;

  TVideoFormContext ctx_;
  bool second_ = false, videoInputOn_ = false;
  int inputIndex_ = -1;
  std::vector<std::string> logFormats_;
  TVideoLogSession session_;
  TVideoReplay replay_;
  std::unique_ptr<TAudioRecorder> audio_;
  TTimerClient *hdgTimer_ = nullptr;
};
