#pragma once
// TbaProfilerForm: the application window of the profiling sonar. It drives
// up to two head pairs (PrfClient, the primary pair, and PrfClient2, the
// secondary pair, each a master and its slave), draws every line of the
// four heads on one profile plot (TPrfPlot), shows the mean altitude or the
// inner pipe diameter, animates a scan indicator per head, answers the hand
// controller, carries the current pair's head controls on its tool bar and
// opens every profiler popup from one menu.
//
// Remote clients of the application command server get and set a head's
// installation (TPrfHeadRec, carried as a node position), the colour
// schemes, a push whenever the plot moves a head, and each gate alarm as
// the head's node followed by the 13-byte TGateAlarmRec.
//
// What the window needs of the data module and the main window comes in
// TProfilerFormContext. The popups of the plot and of the nodes come from
// makers handed in there (PopupProfilerMaker.h has the program's); without one nothing
// opens.

#include "appform/BasicAppForm.h"
#include "core/exchange/ConMsg.h"
#include "instruments/profiler/ConProfiler.h"
#include "instruments/profiler/PrfPlot.h"

#include <QPointer>
#include <array>
#include <functional>
#include <string>

class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class TConExchange;
class TConYerk;
class THeadBooImgPanel;
class THeadPanelWidDir;
class THeadSpinPanel;
class TImgPanel;
class TLED;
class TLogger;
class TPrfCols;
class TTimeNow;
class TTimerClient;
class TTimerList;
class TbaProfilerForm;

struct TProfilerFormContext {
  TConExchange *Connection = nullptr;
  TTimerList *TimerList = nullptr;
  TTimeNow *TimeNow = nullptr;
  TLogger *Logger = nullptr;
  TConGlobals *Globals = nullptr; // null: the current one
  // The plot's and the nodes' popups.
  TPrfPlot::TPopupMaker MakePlotPopup;
  TConProfiler::TPopupMaker MakeNodePopup;
  // The main window's attention request and a beep, on a gate alarm.
  std::function<void()> Flash;
  std::function<void()> Beep;
};

class TbaProfilerForm : public TBasicAppForm {
  Q_OBJECT

public:
  TbaProfilerForm(const TAppFormArgs &args, const TProfilerFormContext &context);
  ~TbaProfilerForm() override;

  // --- TBasicAppForm ---
  void LoadSettings() override;
  void SaveSettings() override;
  void HandleControlKey(char code, int value) override;
  void SelectColourScheme(int index) override;
  void GetColourSchemeNames(std::string &text) override;
  int GetColourSchemeIndex() override;
  bool GetNodeRecord(TAppCmdNodePos &rec) override;
  bool SetNodePos(const TAppCmdNodePos &rec) override;

  // --- Parts ---
  TConProfiler *PrfClient() const { return prf_[0]; }
  TConProfiler *PrfClient2() const { return prf_[1]; }
  TConProfiler *CurrentPair() const { return current_; }
  TPrfPlot *PrfPlotter() const { return plot_; }
  TPrfCols *ProfilerColours() const { return colours_; }
  QMenu *PopupMenu() const { return popupMenu_; }
  QAction *MenuItem(const char *caption) const;
  QWidget *Toolbar() const { return tbMain_; }
  QWidget *YerkPanel() const { return panYerk_; }
  TImgPanel *AuxPanel() const { return ipAuxData_; }
  QLabel *StatusPanel() const { return panStatus_; }
  QLabel *WarningPanel() const { return tpWarning_; }
  QToolButton *PairSwitch() const { return bbMainPair_; }
  THeadPanelWidDir *ScanIndicator(int hd) const { return wdScan_[size_t(hd & 3)]; }
  QTimer *AnimationTimer(int hd) const { return animTimer_[size_t(hd & 3)]; }
  QTimer *WarningTimer() const { return warningTimer_; }
  TLED *MasterLED() const { return masterLED_; }

  // --- Head records (the command server's node positions) ---
  bool GetHeadRecord(TPrfHeadRec &rec) const;
  bool SetHeadRecord(const TPrfHeadRec &rec);
  static TAppCmdNodePos NodePosOf(const TPrfHeadRec &rec);
  static TPrfHeadRec HeadRecOf(const TAppCmdNodePos &pos);

  // --- Flags ---
  bool ShowHints() const { return showHints_; }
  void SetShowHints(bool on);
  bool ShowPipeDiam = false;
  bool AppSetupEnable() const;
  void SetAppSetupEnable(bool on) { appSetupEnable_ = on; }
  bool IsAppSetupFormVisible() const { return appSetupForm_ != nullptr; }
  void SetAppSetupFormVisible(bool show);
  void ToggleAppSetupForm() { SetAppSetupFormVisible(!IsAppSetupFormVisible()); }
  QWidget *AppSetupForm() const { return appSetupForm_; }

  // --- Handlers (public for the tests) ---
  void PrfClientPrfData(TConHead *sender, TNodes node, const TConMsg &msg);
  void PrfClientHeadEnable(TConHead *sender, TNodes node);
  void PrfClientMaster(TConHead *sender, TNodes node);
  void PrfClientAlive(TConHead *sender, TNodes node, ByteSpan alive);
  void PrfClientTimeout(TConHead *sender, TNodes node);
  void PrfPlotterAlarmEvent(TPlotHeads hd, const TGateAlarmRec &rec);
  void PrfPlotterHeadPos(TPlotHeads hd);
  void WarningTimerTimer();
  void TimerClientTimer();
  void MainPairClick();
  void LedMasterClick();
  // A head's data-request pause changed, whoever changed it: the lamp shows
  // whether any head is held.
  void PrfClientPauseChanged();
  void UpdatePlotRange();
  void PopupMenuPopup();
  void EnableHeadControls(bool on);
  void ShowStatus(const QString &text, const QColor &colour);
  void StepScanIndicator(int hd);
  void ShowYerkPanel();
  // The caption "PopupMenuVisibility" gives the menu: "0" hides an entry.
  void LoadMenuVisibility(const std::string &list);

  struct TAnimation {
    bool Direction = false;
    int32_t Step = 0;
    int32_t ResIndex = 0;
    uint16_t ResSteps = 1;
    uint16_t Start1 = 0, Start2 = 0;
  };
  const TAnimation &Animation(int hd) const { return anim_[size_t(hd & 3)]; }

protected:
  void resizeEvent(QResizeEvent *event) override;
  void Activated() override;
  void Deactivated() override;

private:
  void CreateControls();
  void CreateMenus();
  void WireNode(TConProfiler *node);
  // Clears every event WireNode set (the window is going).
  void UnwireNode(TConProfiler *node);
  void LoadWindowSettings();
  void BindHeadPanels(TConProfiler *node);
  void HighlightHeadControls(bool on);
  void ShowAux(const QString &text);
  TConGlobals *Globals() const;
  int HeadOfNode(TNodes node) const;

  TProfilerFormContext context_;
  std::array<TConProfiler *, 2> prf_{};
  TConProfiler *current_ = nullptr;
  TPrfPlot *plot_ = nullptr;
  TPrfCols *colours_ = nullptr;
  TConYerk *yerk_ = nullptr;
  TTimerClient *timerClient_ = nullptr;
  QPointer<TTimerList> timerList_;
  QWidget *tbMain_ = nullptr;
  TLED *masterLED_ = nullptr;
  THeadSpinPanel *spGain_ = nullptr, *spRange_ = nullptr, *spResolution_ = nullptr, *spTilt_ = nullptr,
                 *spDir_ = nullptr, *spWidth_ = nullptr;
  THeadBooImgPanel *bpFrequency_ = nullptr;
  std::array<THeadPanelWidDir *, 4> wdScan_{};
  QToolButton *bbMainPair_ = nullptr;
  TImgPanel *ipAuxData_ = nullptr;
  QWidget *panYerk_ = nullptr;
  QLabel *panStatus_ = nullptr;
  QLabel *tpWarning_ = nullptr;
  QMenu *containerMenu_ = nullptr, *coloursMenu_ = nullptr, *popupMenu_ = nullptr;
  QTimer *warningTimer_ = nullptr;
  std::array<QTimer *, 4> animTimer_{};
  std::array<TAnimation, 4> anim_{};
  QPointer<QWidget> appSetupForm_;
  QPoint appSetupPos_;
  bool appSetupEnable_ = true;
  bool showHints_ = true;
  bool alarmPending_ = false;
  bool dataHeld_ = false;
  int pairSwitch_ = 1;
  int statusTicks_ = 0;
  int yerkTicks_ = 0;
};
