#pragma once
// TbaBathyForm ("Bathy Form"): the application window of a bathymetric/CTD
// sensor. Its node (BatClient) converts the head's records; the window
// shows depth, altitude, temperature, salinity or conductivity, local and
// mean density, local speed of sound and barometric pressure in value
// panels with four sensor lamps, plots depth and seabed depth against time,
// manages the water-column profile (start, save, load), opens the node's
// popups and its own "Bathy App Config" popup, and, as its settings say,
// publishes depth, altitude, density, speed of sound and barometric
// pressure system-wide. When the node has no value of its own, the global
// values of other sensors fill the panels. Values not updated for three
// seconds turn grey.
//
// Panel colours: green bevel a live measured value, blue a value from the
// profile store, black a manual value, "N/A" or "Invalid".

#include "appform/BasicAppForm.h"
#include "core/exchange/ConMsg.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QMenu;
class QToolButton;
class QValueAxis;
class TConBathy;
class TConExchange;
class TConGlobals;
class TLED;
class TLogger;
class TReplayChartTime;
class TTimeNow;
class TTimerClient;
class TTimerList;
class TfrmPopupBathyAppSetup;

// A value panel: its text centred in a font colour inside a bevel of its
// own colour.
class TBathyValuePanel : public QWidget {
  Q_OBJECT

public:
  explicit TBathyValuePanel(QWidget *parent = nullptr);
  void SetPanel(const QString &text, const QColor &font, const QColor &bevel);
  QString Text() const { return text_; }
  QColor FontColour() const { return font_; }
  QColor BevelColour() const { return bevel_; }
  void SetFontColour(const QColor &c);
  void SetBevelColour(const QColor &c);
  QColor FaceColour() const { return face_; }
  void SetFaceColour(const QColor &c);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString text_ = QStringLiteral("N/A");
  QColor font_ = Qt::black;
  QColor bevel_ = Qt::black;
  QColor face_ = QColor(240, 240, 240);
};

struct TBathyFormContext {
  TConExchange *Connection = nullptr;
  TTimerList *TimerList = nullptr;
  TTimeNow *TimeNow = nullptr;
  TLogger *Logger = nullptr;
  TConGlobals *Globals = nullptr;   // null: the current one
  std::function<int()> WindowCount; // windows of the application; unset: one
};

class TbaBathyForm : public TBasicAppForm {
  Q_OBJECT

public:
  static constexpr int kFreshSeconds = 3;
  static constexpr int kTracePoints = 1000;
  static constexpr int kMeanLookBack = 15;
  // Bevel colours.
  static QColor LiveColour() { return QColor(0, 160, 0); }
  static QColor StoreColour() { return QColor(0, 0, 255); }
  static QColor ManualColour() { return QColor(0, 0, 0); }
  static QColor StaleColour() { return QColor(128, 128, 128); }

  TbaBathyForm(const TAppFormArgs &args, const TBathyFormContext &context);
  ~TbaBathyForm() override;

  // --- TBasicAppForm ---
  void LoadSettings() override;
  void SaveSettings() override;
  void HandleControlKey(char code, int value) override;

  // --- Parts ---
  TConBathy *BatClient() const { return node_; }
  QChartView *ChartView() const { return chartBathyData; }
  QLineSeries *DepthSeries() const { return LineSeries1; }
  QLineSeries *SeabedSeries() const { return LineSeries2; }
  QMenu *BathyMenu() const { return pmBathy; }
  QMenu *ProfileMenu() const { return pmProfile; }
  QAction *MenuItem(QMenu *menu, const QString &caption) const;

  TBathyValuePanel *panDepth, *panAltimeter, *panVOS, *panMeanDensity, *panBaroPress, *panTemp, *panSalinity,
      *panLocalDensity, *panConductivity;
  QLabel *labDepth, *labAltitude, *labLocalVOS, *labMeanDensity, *labBaro, *labTemp, *labSalinity, *labLocalDensity,
      *labConductivity;
  TLED *LEDConductivity, *LEDTemperature, *LEDPressure, *LEDBarometer, *MasterLED;
  QWidget *panBathyDataDisplay, *panLED, *ToolBar1, *YerkPanel;
  QToolButton *SetupBitBtn, *ZoomInBitBtn, *ZoomOutBitBtn, *ProfileBitBtn, *ScrollToolButton;
  QLabel *labProfile;
  QChartView *chartBathyData;
  QChart *Chart;
  QLineSeries *LineSeries1, *LineSeries2;
  QDateTimeAxis *AxisTime;
  QValueAxis *AxisRight;

  // --- Settings the App Config popup edits ---
  bool UpdateManualVOS = false, UpdateManualDensity = false, UpdateManualBaro = false;
  bool AltimeterIsGlobal = true, DQDepthIsGlobal = true, ShowExtraData = true;
  bool ShowHints() const { return showHints_; }
  void SetShowHints(bool on);
  bool ScrollOn() const { return scrollOn_; }
  int ScreenMode() const { return screenMode_; }
  int Freshness() const { return fresh_; }

  // --- Handlers (public for the tests) ---
  void BatClientBathyData();
  void BatClientProfileLoaded();
  void BatClientDisplayToggle();
  void BatClientBathyUnitsChange();
  void BatClientMaster(TNodes node);
  void TimerClientTimer();
  void ledMasterClick();
  void btnZoomInClick();
  void btnZoomOutClick();
  void chkScrollClick();
  void pmuMainPopup();
  void mnuBathyProfileStartClick();
  void mnuBathyProfileSaveClick();
  void mnuBathyProfileLoadClick();
  void ShowExtraDataPopupmenuClick();
  void DoBarometer();
  void DoSensors();
  void FormResize();
  void SetScreenMode(int mode);
  void AddDepthPoint(double metres);
  void AddSeabedPoint(double metres);

  // The application-setup popup.
  bool AppSetupFormVisible() const;
  void ShowAppSetupForm(bool show);
  void ToggleAppSetupForm() { ShowAppSetupForm(!AppSetupFormVisible()); }
  TfrmPopupBathyAppSetup *AppSetupForm() const;

  // The global-value handlers.
  void GlobalAltitude();
  void GlobalDQDepth();
  void GlobalSalinity();
  void GlobalTemperature();
  void GlobalLocalVOS();
  void GlobalLocalDensity();
  void GlobalMeanDensity();
  void GlobalConductivity();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void CreateControls();
  void CreateMenus();
  void LoadWindowSettings();
  void SetPanel(TBathyValuePanel *panel, const QString &text, const QColor &font, const QColor &bevel);
  void AddTracePoint(QLineSeries *series, double metres);
  void LineSeries1AfterAdd();
  void ProfileCaption(const char *what);
  TConGlobals *Globals() const;
  double CorrectedDepth() const;

  TBathyFormContext context_;
  TConBathy *node_ = nullptr;
  std::unique_ptr<TReplayChartTime> chartTime_; // the traces' times
  TTimerClient *timerClient_ = nullptr;
  QPointer<TTimerList> timerList_;
  QMenu *pmBathy = nullptr, *pmProfile = nullptr, *pmExtraData = nullptr, *ContainerMenu = nullptr;
  QAction *actShowExtraData = nullptr;
  QPointer<TfrmPopupBathyAppSetup> appSetupForm_;
  QPoint appSetupPos_;
  bool appSetupEnable_ = true;
  bool showHints_ = true;
  bool scrollOn_ = false;
  int screenMode_ = 2;
  int fresh_ = 0;
  bool alarmPhase_ = false;
  bool toneSilenceSaid_ = false;
  // The working values: depth (corrected, m), altitude and altitude plus
  // offset (mm).
  double depth_ = 0, altitude_ = 0, altitudePlus_ = 0;
  bool vosMeasured_ = false, densityMeasured_ = false, baroMeasured_ = false;
  bool ctPresent_ = false, dqPresent_ = false;
};
