#pragma once
// TbaTrevanixForm: the status display of a remotely operated vehicle of the
// ZKW type, or of its tether management system ("TMS", "GenDataType" 19).
// Telemetry sentences come through the serial device nodes at 230 (the
// vehicle) and 225 (the TMS), each taken only in its own mode; altitude
// lines come through the altimeter's node at 226 and the altimeter parser
// of the window's TConAltimeter, or from the global state. The window shows
// depth, altitude, pitch and roll as large figures, a depth and seabed
// chart with pictures of the vehicle turned by its pitch and roll, the
// camera tilt, the lights, the temperatures, the thrusters with their
// faults and the auto-pilot figures, and feeds heading, depth and altitude
// back to the global state.

#include "appform/BasicAppForm.h"
#include "core/base/DateTime.h"
#include "core/globals/GlobalRecords.h"
#include "logging/VehicleDataProcessor.h"

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <array>
#include <memory>
#include <string>

class QAction;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QMenu;
class QProgressBar;
class QScatterSeries;
class QValueAxis;
class TConAltimeter;
class TConExchange;
class TConGeneric;
class TConGlobals;
class TLogger;
class TPanel;
class TReplayChartTime;
class TTimeNow;
class TTimerClient;
class TTimerList;
class TfrmPopupTrevanixAppSetup;

struct TTrevanixFormContext {
  TConExchange *Connection = nullptr;
  TTimerList *TimerList = nullptr;
  TTimeNow *TimeNow = nullptr;
  TLogger *Logger = nullptr;      // a replay charts at the log's times
  TConGlobals *Globals = nullptr; // null: the current one
};

class TbaTrevanixForm : public TBasicAppForm {
  Q_OBJECT

public:
  static constexpr TNodes kAltimeterNode = 226, kVehicleNode = 230, kTMSNode = 225;
  static constexpr int kVehicleMode = 16, kTMSMode = 19;

  TbaTrevanixForm(const TAppFormArgs &args, const TTrevanixFormContext &context);
  ~TbaTrevanixForm() override;

  void LoadSettings() override;
  void SaveSettings() override;

  TConAltimeter *ConAltimeter() const { return conAltimeter_; }
  TConGeneric *ConVZKWData() const { return conVZKW_; }
  TConGeneric *ConTMSData() const { return conTMS_; }
  TVehicleDataProcessor &Processor() { return processor_; }
  bool TMSMode() const { return tmsMode_; }

  // --- Handlers (public for the tests) ---
  void ProcessStatusData(const std::string &text, bool vehicle);
  void ConAltimeterDataGenericWrite(const std::string &text);
  void ConAltimeterDataAux(const std::string &text);
  void ShowAttitude(double roll, double pitch);
  void ShowVehicleDepth(double depth);
  void AddDepthPoint(double d);
  void AddSeabedPoint(double s);
  void TimerClientTimer();
  // A click on the depth chart: a double click with the left button zooms
  // the depth scale in, with the right button out.
  void chartAltimeterDataMouseDown(Qt::MouseButton button, bool doubleClick);
  void DrawCameraTilt(int tilt);
  void RotateVehicleImages(bool forced, double roll, double pitch);
  void SetImperialUnits(bool on);
  void SetShowLegend(bool on);
  void SetTrueNorthOffset(double x);
  void ConfigMenuClick();
  void VehicleCompassChanged();
  void VehicleTelemetryCompassChanged();
  void VehicleAHRSCompassChanged();
  void BathyDepthChanged();
  void ExternalDepthChanged();
  void GlobalAltitudeChanged();

  // --- State ---
  bool AltimeterIsGlobal = false;
  bool ImperialUnits = false;
  int32_t AltimeterOffset = 0; // mm
  double Depth = 0, Altitude = 0;
  double DrawnPitch = 0, DrawnRoll = 0;
  int DrawnTilt = 0;
  int AltitudeCount = 5, DepthCount = 5, PitchCount = 5, RollCount = 5;
  bool AuxSeen = false;
  bool ShowLegend = false;
  int UpdateDivisor = 0;
  bool SeabedPointDue = true, DepthPointDue = true;
  TCompassRec Compass;
  int GenDataType = kVehicleMode;
  int PictureCounter = 0;
  double TrueNorthOffset = 0;
  bool VehicleDepthSeen = false, VehicleAttitudeSeen = false;
  bool ShowHints = true;
  // What drawing did, for the tests: pictures redrawn, the tilt's angle.
  int PictureDraws = 0;
  double TiltDrawAngle = 0;
  QString TiltText;

  // --- Parts ---
  TPanel *panPitch = nullptr, *panAltitude = nullptr, *panRoll = nullptr, *panDepth = nullptr;
  std::array<TPanel *, 6> panThrust{};
  TPanel *panHorizontal = nullptr, *panVertical = nullptr;
  std::array<QProgressBar *, 8> Light{};
  QLabel *labExtTemp = nullptr, *labIntTemp = nullptr, *labAcc = nullptr;
  QLabel *ImgCam = nullptr;
  QImage CameraPicture;
  QChartView *chartAltimeterData = nullptr;
  QScatterSeries *LineSeries1 = nullptr; // depth
  QLineSeries *LineSeries2 = nullptr;    // seabed
  QValueAxis *RightAxis = nullptr, *LeftAxis = nullptr;
  QDateTimeAxis *BottomAxis = nullptr;
  QMenu *TrevanixMenu = nullptr;
  QAction *ConfigMenu = nullptr;
  TfrmPopupTrevanixAppSetup *AppSetupForm() const;

protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void CreateControls();
  void AltitudeLine(const std::string &text);
  // The altitude shown (offset added), given to the global state; what that
  // notifies back is this window's own value, not an outside one.
  void PublishAltitude(double metres);
  void SeabedStep();
  void ShowFigure(TPanel *panel, double metres);
  void AfterDepthAdded();
  double PointTime();
  bool JobSourceIs(int item) const;
  TConGlobals *Globals() const;
  bool publishingAltitude_ = false;

  TTrevanixFormContext context_;
  std::unique_ptr<TReplayChartTime> chartTime_; // the chart's times
  TConAltimeter *conAltimeter_ = nullptr;
  TConGeneric *conAltimeterData_ = nullptr, *conVZKW_ = nullptr, *conTMS_ = nullptr;
  TVehicleDataProcessor processor_;
  TTimerClient *timerClient_ = nullptr;
  QPointer<TTimerList> timerList_;
  QPointer<TConGlobals> subscribed_;
  QPointer<TfrmPopupTrevanixAppSetup> appSetupForm_;
  QPoint appSetupPos_;
  bool tmsMode_ = false;
  QImage sidePicture_, frontPicture_;
  QImage background_;
  QLabel *backgroundView_ = nullptr;
};
