#pragma once
// TbaSidescanForm: the application window of a sidescan sonar. Its head node
// reports each line; a line of both sides in one reply is split into its
// port and starboard lines (port first), each goes to the waterfall, and
// each scroll of the waterfall sends the newest line to the thermal
// recorder while printing is on. The tool bar carries the head's controls,
// the two colour bars set the levels the split lines carry, a hand-
// controller panel shows while the mouse is over the head controls, and a
// value from the head's aux sensor shows for ten seconds.
//
// What the window needs of the data module and the main window comes in
// TSidescanFormContext, filled where the window class is registered. The
// popups of the plot, the node and the window's "App Setup" are the
// sidescan popups (instruments/sidescan/PopupSidescanFactory.h) unless the context
// hands in another "App Setup" maker.

#include "appform/BasicAppForm.h"
#include "core/exchange/ConMsg.h"
#include "logging/SonarProcessor.h"

#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <string>

class QMenu;
class QToolButton;
class TConExchange;
class TConGlobals;
class TConHead;
class TConSidescan;
class TConYerk;
class THeadBooImgPanel;
class THeadColBar;
class THeadSpinPanel;
class TImgPanel;
class TLED;
class TLogger;
class TSidePlot;
class TSidescanPrinter;
class TSonCols;
class TTimeNow;
class TTimerClient;
class TTimerList;
class TbaSidescanForm;

struct TSidescanFormContext {
  TConExchange *Connection = nullptr;
  TTimerList *TimerList = nullptr;
  TTimeNow *TimeNow = nullptr;
  TLogger *Logger = nullptr;
  // The global-state node; null: the current one.
  TConGlobals *Globals = nullptr;
  // The "-H" switch: a double click shows the position on the chart.
  bool HSwitch = false;
  std::function<void(double lat, double lon)> ShowPositionOnNavChart;
  // The "App Setup" popup of the window (owner: the plot), made at the
  // window's AppSetupPosRef() and not yet shown.
  std::function<QWidget *(QWidget *owner, TbaSidescanForm *form)> MakeAppSetupForm;
};

class TbaSidescanForm : public TBasicAppForm {
  Q_OBJECT

public:
  static constexpr int kAuxSeconds = 10;
  static constexpr int kYerkPanelSeconds = 3;

  TbaSidescanForm(const TAppFormArgs &args, const TSidescanFormContext &context);
  ~TbaSidescanForm() override;

  // --- TBasicAppForm ---
  void LoadSettings() override;
  void SaveSettings() override;
  void HandleControlKey(char code, int value) override;
  void SelectColourScheme(int index) override;
  void GetColourSchemeNames(std::string &text) override;
  int GetColourSchemeIndex() override;

  // --- Components ---
  TConSidescan *SidescanClient() const { return node_; }
  TSidePlot *SidescanPlotter() const { return plot_; }
  THeadColBar *ColBarL() const { return colBar_[0]; }
  THeadColBar *ColBarR() const { return colBar_[1]; }
  TSidescanPrinter *SidescanPrinter() const { return printer_; }
  TSonCols *SidescanColours() const { return colours_; }
  TConYerk *YerkClient() const { return yerk_; }
  TLED *MasterLED() const { return masterLED_; }
  TDualSonarSplitter &Splitter() { return splitter_; }
  QWidget *Toolbar() const { return tbMain_; }
  QWidget *YerkPanel() const { return panYerk_; }
  TImgPanel *AuxPanel() const { return ipAuxData_; }
  int AuxCountdown() const { return auxCountdown_; }
  QMenu *SideScanMenu() const { return sideScanMenu_; }
  QAction *MenuItem(const char *caption) const;
  THeadSpinPanel *SpRange() const { return spRange_; }
  const std::array<THeadSpinPanel *, 7> &HeadSpins() const { return spins_; }

  // --- Handlers (public for the tests) ---
  void SidescanClientData(TConHead *sender, TNodes node, const TConMsg &msg);
  void SidescanClientAux(TConHead *sender, TNodes node, const std::string &text);
  void SidescanClientMaster(TConHead *sender, TNodes node);
  void SidescanClientUnitChange();
  void SidescanPlotterScroll();
  void UpdateSplitterLevels();
  void TimerClientTimer();
  void ledMasterClick();
  void pmuMainPopup();
  void SetHeadControlsEnabled(bool enabled);
  void HighlightHeadControls(bool on);
  bool HeadControlsHighlighted() const { return highlighted_; }
  void ShowYerkPanel();
  void CheckYerkPanel();
  // The "App Setup" popup.
  bool AppSetupEnable() const;
  void SetAppSetupEnable(bool on) { appSetupEnable_ = on; }
  bool IsAppSetupFormVisible() const { return appSetupForm_ != nullptr; }
  void ShowAppSetupForm(bool show);
  void ToggleAppSetupForm() { ShowAppSetupForm(!IsAppSetupFormVisible()); }
  // Where "App Setup" opens; its maker places it there and it keeps the
  // place up to date as it moves.
  QPoint *AppSetupPosRef() { return &appSetupPos_; }
  bool ShowHints() const { return showHints_; }
  void SetShowHints(bool on);

protected:
  void resizeEvent(QResizeEvent *event) override;
  void Activated() override;
  void Deactivated() override;

private:
  void CreateToolbar();
  void CreateYerkPanel();
  void CreateMenus();
  void ReadSettings();
  void ArrangeControls();
  void ShowAux(const QString &text);
  void MenuClick(int item);
  bool MouseOverHeadControls() const;
  TConGlobals *Globals() const;

  TSidescanFormContext context_;
  TConSidescan *node_ = nullptr;
  TSidePlot *plot_ = nullptr;
  std::array<THeadColBar *, 2> colBar_{};
  TSonCols *colours_ = nullptr;
  TSidescanPrinter *printer_ = nullptr;
  TConYerk *yerk_ = nullptr;
  TTimerClient *timerClient_ = nullptr;
  QPointer<TTimerList> timerList_;
  TLED *masterLED_ = nullptr;
  QWidget *tbMain_ = nullptr;
  QToolButton *sbSetup_ = nullptr;
  THeadSpinPanel *spGain0_ = nullptr, *spDynRange0_ = nullptr, *spGain1_ = nullptr, *spDynRange1_ = nullptr,
                 *spRange_ = nullptr, *spResolution_ = nullptr, *spADLowLF_ = nullptr, *spADLowHF_ = nullptr;
  THeadBooImgPanel *bpFrequency_ = nullptr;
  std::array<THeadSpinPanel *, 7> spins_{};
  TImgPanel *ipAuxData_ = nullptr;
  QWidget *panYerk_ = nullptr;
  QMenu *sideScanMenu_ = nullptr;
  std::array<QAction *, 9> menuItems_{};
  QMenu *containerMenu_ = nullptr, *coloursMenu_ = nullptr;
  TDualSonarSplitter splitter_;
  QPointer<QWidget> appSetupForm_;
  bool appSetupEnable_ = true;
  QPoint appSetupPos_;
  int auxCountdown_ = 0;
  bool showADLow_ = false;
  bool showHints_ = true;
  bool highlighted_ = false;
  int colBarWidth_ = 8;
};
