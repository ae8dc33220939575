#pragma once
// TbaAltimeterForm: the altimeter application window. The altimeter's lines
// come through the serial device node at 226 (a TConGeneric here) and are
// read by the processor of the window's TConAltimeter; the window shows the
// altitude as a large figure and charts it against time, optionally with
// the vehicle depth (the global external depth) and the seabed depth. It
// can publish the altitude to the global state, and it shows the global
// altitude while no auxiliary line has reached it.

#include "appform/BasicAppForm.h"
#include "core/base/DateTime.h"
#include "core/exchange/GenericData.h"

#include <QPoint>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QMenu;
class QToolButton;
class QValueAxis;
class TConAltimeter;
class TConExchange;
class TConGeneric;
class TConGlobals;
class TConNode;
class TLED;
class TLogger;
class TPanel;
class TReplayChartTime;
class TTimeNow;
class TTimerClient;
class TTimerList;
class TfrmPopupAltimeterAppSetup;

struct TAltimeterFormContext {
  TConExchange *Connection = nullptr;
  TTimerList *TimerList = nullptr;
  TTimeNow *TimeNow = nullptr;
  TLogger *Logger = nullptr;        // a replay charts at the log's times
  TConGlobals *Globals = nullptr;   // null: the current one
  std::function<int()> WindowCount; // views of the application; unset: one
  bool VehicleMode = false;         // the "/ZKW" or "/VZKW" switch
};

class TbaAltimeterForm : public TBasicAppForm {
  Q_OBJECT

public:
  static constexpr TNodes kAltimeterNode = 226;
  static constexpr int kMaxPoints = 2000;

  TbaAltimeterForm(const TAppFormArgs &args, const TAltimeterFormContext &context);
  ~TbaAltimeterForm() override;

  void LoadSettings() override;
  void SaveSettings() override;

  // --- Parts ---
  TConAltimeter *ConAltimeter() const { return conAltimeter_; }
  TConGeneric *ConAltimeterData() const { return conAltimeterData_; }
  TPanel *panAltimeter = nullptr;
  TPanel *panDepth = nullptr;
  QLabel *labAltitude = nullptr;
  QLabel *labDepth = nullptr;
  QCheckBox *ck_DisplayDepth = nullptr;
  QToolButton *ScrollToolButton = nullptr;
  QToolButton *ZoomInBitBtn = nullptr;
  QToolButton *ZoomOutBitBtn = nullptr;
  QWidget *YerkPanel = nullptr;
  QWidget *tbMain = nullptr;
  TLED *MasterLED = nullptr;
  QChartView *chartAltimeterData = nullptr;
  QLineSeries *LineSeries1 = nullptr; // altitude or seabed depth
  QLineSeries *LineSeries2 = nullptr; // vehicle depth
  QValueAxis *RightAxis = nullptr;
  QValueAxis *LeftAxis = nullptr;
  QDateTimeAxis *BottomAxis = nullptr;
  QMenu *AltitudeMenu = nullptr;
  QAction *SetupMenu = nullptr, *OffsetsMenu = nullptr, *DiagnosticsMenu = nullptr, *ConfigMenu = nullptr;
  QMenu *pmAltimeter = nullptr;
  QAction *pmSetup = nullptr, *pmOffsets = nullptr, *pmDiagnostics = nullptr, *pmApplicationSetup = nullptr;

  // --- State ---
  bool ScrollOn = false;
  double AltitudeMetres = 0;
  double ShownAltitudeMm = 0;
  double CorrectedAltitudeMm = 0;
  bool AltimeterIsGlobal = true;
  uint8_t ScreenMode = 2;
  bool Frozen = false;
  int AltitudeTicks = 0;
  int DepthTicks = 0;
  bool PlotDepth = false;
  double DepthMetres = 0;
  bool AuxSeen = false;

  bool ShowHints() const { return showHints_; }
  void SetShowHints(bool on);

  // --- Handlers (public for the tests) ---
  void ConAltimeterDataGenericWrite(TDateTime time, const uint8_t *data, uint16_t len);
  void ConAltimeterDataAux(const std::string &text);
  void ConAltimeterAltimeterUnitsChange();
  void GlobalAltitudeChanged();
  void GlobalDepthChanged();
  void ck_DisplayDepthClick();
  void SetDepthDisplay();
  void ScrollToolButtonClick();
  void ledMasterClick();
  void ZoomInBitBtnClick();
  void ZoomOutBitBtnClick();
  // A mouse button pressed on the chart: in the vehicle modes the left
  // button zooms the depth scale in and the right one out, as the zoom
  // buttons do (their tool bar is hidden there); otherwise nothing.
  void chartAltimeterDataMouseDown(Qt::MouseButton button);
  void TimerClientTimer();
  void pmAltimeterPopup();
  void ToggleAppSetupForm();
  bool GetAppSetupFormVisible() const;
  void SetAppSetupFormVisible(bool value);
  TfrmPopupAltimeterAppSetup *AppSetupForm() const;
  void AddAltitudePoint(double metres);
  void AddDepthPoint(double metres);

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void CreateControls();
  void CreateMenus();
  // The altitude shown, given to the global state; what that notifies back
  // is this window's own value, already shown and charted.
  void PublishAltitude(double metres);
  void ShowPanelText(TPanel *panel, const QString &text, const QColor &font, const QColor &border);
  void ShowAltitude(const QString &text);
  void LedMaster();
  void AfterAdd(QLineSeries *series);
  void Zoom(double factor);
  void SetRightInverted(bool on);
  double PointTime();
  TConGlobals *Globals() const;
  bool publishingAltitude_ = false;

  TAltimeterFormContext context_;
  std::unique_ptr<TReplayChartTime> chartTime_; // the chart's times
  TConAltimeter *conAltimeter_ = nullptr;
  TConGeneric *conAltimeterData_ = nullptr;
  TTimerClient *timerClient_ = nullptr;
  QPointer<TTimerList> timerList_;
  QPointer<TfrmPopupAltimeterAppSetup> appSetupForm_;
  QPoint appSetupPos_;
  bool showHints_ = true;
  QPointer<TConGlobals> subscribed_;
};
