#pragma once
// TbaSBProfilerForm: the application window of a dual-frequency sub-bottom
// profiler. Its head (a sidescan node scanning both channels in one line)
// sends a low-frequency and a high-frequency record in each line; the
// window splits them and shows each as a waterfall with its colour bar, a
// range ruler and an A-scan, reads the altitude from the line, shows the
// head's aux readings (and relays them to the global state as its flags
// say), passes binary INS frames on to the INS link node, and prints the
// low-frequency waterfall (with the high-frequency one beside it when
// shown) on the thermal recorder.

#include "appform/BasicAppForm.h"
#include "core/exchange/ConMsg.h"
#include "logging/SonarProcessor.h"
#include "sonar/node/InsAuxParts.h"

#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QGroupBox;
class QMenu;
class QToolButton;
class TCompassProcessor;
class TConExchange;
class TConGlobals;
class TConHead;
class TConSidescan;
class THeadColBar;
class THeadSpinPanel;
class TImgPanel;
class TLED;
class TLogger;
class TSidePlot;
class TSidescanPrinter;
class TSonCols;
class TSonarEchoPlotter;
class TTimeNow;
class TTimerClient;
class TTimerList;
class TVerticalScale;
class TfrmPopupSBProfilerAppSetup;

struct TSBProfilerFormContext {
  TConExchange *Connection = nullptr;
  TTimerList *TimerList = nullptr;
  TTimeNow *TimeNow = nullptr;
  TLogger *Logger = nullptr;
  TConGlobals *Globals = nullptr;   // null: the current one
  std::function<int()> WindowCount; // windows of the application; unset: one
};

class TbaSBProfilerForm : public TBasicAppForm {
  Q_OBJECT

public:
  static constexpr int kAuxSeconds = 10;
  static constexpr TNodes kInsNode = kInsAuxNode;
  static constexpr size_t kInsPart = kInsAuxPart;
  // Parts numbered 0 to 126: the last part's number carries bit 7, and
  // 127 with it would be 255, the abort.
  static constexpr size_t kInsMaxParts = kInsAuxMaxParts;
  enum TChan { LF = 0, HF = 1 };

  TbaSBProfilerForm(const TAppFormArgs &args, const TSBProfilerFormContext &context);
  ~TbaSBProfilerForm() override;

  // --- TBasicAppForm ---
  void LoadSettings() override;
  void SaveSettings() override;
  void HandleControlKey(char code, int value) override;
  void SelectColourScheme(int index) override;
  void GetColourSchemeNames(std::string &text) override;
  int GetColourSchemeIndex() override;

  // --- Parts ---
  TConSidescan *SidescanClient() const { return node_; }
  TSidePlot *SidePlot(int ch) const { return plot_[size_t(ch)]; }
  TVerticalScale *Scale(int ch) const { return scale_[size_t(ch)]; }
  TSonarEchoPlotter *EchoPlot(int ch) const { return echo_[size_t(ch)]; }
  THeadColBar *ColBar(int ch) const { return colBar_[size_t(ch)]; }
  QGroupBox *DisplayBox(int ch) const { return box_[size_t(ch)]; }
  TSidescanPrinter *SidescanPrinter() const { return printer_; }
  TImgPanel *AltitudePanel() const { return ipAltitude_; }
  TImgPanel *AuxPanel() const { return ipAuxData_; }
  QWidget *Toolbar() const { return tbMain_; }
  QWidget *YerkPanel() const { return panYerk_; }
  QToolButton *HFLFToolButton() const { return hflf_; }
  QMenu *PopupMenu(int ch) const { return popupMenu_[size_t(ch)]; }
  QAction *MenuItem(int ch, const char *caption) const;
  const std::array<THeadSpinPanel *, 7> &HeadSpins() const { return spins_; }

  // --- Flags (the App Setup popup edits them) ---
  bool ShowHF() const { return showHF_; }
  void SetShowHF(bool on);
  bool ShowEchoPlotHF() const { return showEcho_[HF]; }
  bool ShowEchoPlotLF() const { return showEcho_[LF]; }
  void SetShowEchoPlotHF(bool on);
  void SetShowEchoPlotLF(bool on);
  bool SBPIsGlobalAltimeter = false;
  bool SubCompassIsGlobal = false;
  bool AttitudeIsGlobal = false;
  bool CTDIsGlobal = false;
  bool AltitudeIsGlobal = false;
  bool ShowHints() const { return showHints_; }
  void SetShowHints(bool on);
  bool AppSetupEnable() const;
  void SetAppSetupEnable(bool on) { appSetupEnable_ = on; }
  bool IsAppSetupFormVisible() const;
  void SetAppSetupFormVisible(bool show);
  void ToggleAppSetupForm() { SetAppSetupFormVisible(!IsAppSetupFormVisible()); }
  TfrmPopupSBProfilerAppSetup *AppSetupForm() const;

  // --- Handlers (public for the tests) ---
  void SidescanClientData(TConHead *sender, TNodes node, const TConMsg &msg);
  void SidescanClientAux(TConHead *sender, TNodes node, const std::string &text);
  void SidescanClientMaster(TConHead *sender, TNodes node);
  void SidescanClientUnitChange();
  void UpdateScales();
  void UpdateSplitterGates();
  void ArrangeDisplays();
  void TimerClientTimer();
  void PopupMenuPopup();
  void MasterLEDClick();
  double RangeToMsecs(double metres) const;
  // The caption "PopupMenuVisibility" gives a menu: "0" hides an entry.
  static void ApplyMenuVisibility(QMenu *menu, const std::string &list);
  // The same list entry by entry: false for an entry that hides its item.
  static std::vector<bool> MenuVisibility(const std::string &list);

  // The INS frame of an aux record as node messages to the INS link node;
  // none for a text longer than the parts can number.
  static std::vector<TConMsg> InsFrameParts(const std::string &text, TNodes sbpNode, TDateTime now);

protected:
  void resizeEvent(QResizeEvent *event) override;
  void Activated() override;
  void Deactivated() override;

private:
  void CreateControls();
  void CreateMenus();
  void LoadWindowSettings();
  void ShowAux(const QString &text);
  void Scroll(int ch);
  TConGlobals *Globals() const;

  TSBProfilerFormContext context_;
  TConSidescan *node_ = nullptr;
  std::array<TSidePlot *, 2> plot_{};
  std::array<TVerticalScale *, 2> scale_{};
  std::array<TSonarEchoPlotter *, 2> echo_{};
  std::array<THeadColBar *, 2> colBar_{};
  std::array<QGroupBox *, 2> box_{};
  TSonCols *colours_ = nullptr;
  TSidescanPrinter *printer_ = nullptr;
  TTimerClient *timerClient_ = nullptr;
  QPointer<TTimerList> timerList_;
  TLED *masterLED_ = nullptr;
  QWidget *tbMain_ = nullptr;
  QToolButton *sbSetup_ = nullptr, *hflf_ = nullptr;
  THeadSpinPanel *spGainLF_ = nullptr, *spAdLowLF_ = nullptr, *spDynRangeLF_ = nullptr, *spRange_ = nullptr,
                 *spGainHF_ = nullptr, *spAdLowHF_ = nullptr, *spDynRangeHF_ = nullptr;
  std::array<THeadSpinPanel *, 7> spins_{};
  QWidget *panYerk_ = nullptr;
  TImgPanel *ipAltitude_ = nullptr, *ipAuxData_ = nullptr;
  std::array<QMenu *, 2> popupMenu_{};
  // Each menu's "PopupMenuVisibility", entry by entry (false: hidden).
  std::array<std::vector<bool>, 2> menuVisibility_{};
  QMenu *containerMenu_ = nullptr, *coloursMenu_ = nullptr;
  TDualSonarSplitter splitter_;
  std::unique_ptr<TCompassProcessor> compass_;
  QPointer<TfrmPopupSBProfilerAppSetup> appSetupForm_;
  QPoint appSetupPos_;
  bool appSetupEnable_ = true;
  bool showHF_ = false;
  std::array<bool, 2> showEcho_{true, true};
  bool showHints_ = true;
  int auxCountdown_ = 0;
};
