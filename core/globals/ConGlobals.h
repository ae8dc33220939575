#pragma once
// TConGlobals: the global-state node (address 244). It holds the
// system-wide environment (sound velocity, latitude and gravity, density,
// barometer, altitude and depths, CTD values) and the live navigation and
// sensor state (attitude with its history, compasses, tether turns, GPS,
// beacons, markers, auxiliary data, the sonar-plot table, the sidebar
// values). Processors and windows write values through the setters and
// read the public members directly; windows subscribe to the notify lists.
// Values that other computers need travel as 24-byte global-value messages
// on the exchange.
//
// Timed values carry a valid flag and a countdown in ticks of the shared
// timer list, loaded by their setter (5 ticks for most values and the
// compasses, 10 for the measured barometer, the profiler range and the
// beacons, 3 for the GPS values); the tick clears the flag at expiry and
// fires the value's list.
//
// One instance is current at a time: CurrentGlobals. A default instance
// exists from first use to program end; the data module's instance
// replaces it while it lives.

#include "core/exchange/ConNode.h"
#include "core/globals/GlobalProcessors.h"
#include "core/globals/GlobalRecords.h"
#include "core/base/NotifyList.h"
#include "core/globals/SystemClockSetter.h"

#include <QPoint>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QWidget;
class TfrmPopup;

// Sub-types of the global-value message.
enum TGlobalSubType : uint8_t {
  gsVOS = 0,
  gsLatitude = 1,
  gsDensity = 2,
  gsManualBarometer = 3,
  gsMeasuredBarometer = 4,
  gsCorrectedBarometer = 5,
  gsAltitude = 6,
  gsDQDepth = 7,
  gsConductivity = 8,
  gsSalinity = 9,
  gsTemperature = 10,
  gsLocalVOS = 11,
  gsLocalDensity = 12,
  gsMeanDensity = 13,
  gsProfilerRange = 14,
  gsExtDepth = 15,
  gsINSDepth = 16,
  gsINSMode = 17,
};
constexpr uint8_t kLastGlobalSubType = 17;
constexpr size_t kGlobalMsgLen = 24;

// Entries of the attitude history.
struct TAttHistEntry {
  uint32_t Time = 0; // time of day, ms
  float Roll = 0;    // degrees
};

class TConGlobals : public TConNode {
  Q_OBJECT

public:
  static constexpr int kAttHistorySize = 4000;
  static constexpr int kSonarPlotCount = 307;
  static constexpr size_t kSonarPlotTableSize = kSonarPlotCount * TSonarPlotRec::kSize; // 22104
  static constexpr int kShipPlot = 306;    // the sonar at the ship's GPS position
  static constexpr int kVehiclePlot = 305; // the sonar of the tracked vehicle
  static constexpr int kEnvCountdown = 5;
  static constexpr int kLongCountdown = 10;
  static constexpr int kGPSCountdown = 3;

  explicit TConGlobals(QObject *owner = nullptr);
  ~TConGlobals() override;

  // --- Node overrides ---
  // Switching on loads the settings; the node registers only when they load.
  void SetActive(bool value) override;
  void Tick() override;
  void ConNodeListChanged(TNodes nd) override;
  void Write(const TConMsg &msg) override;

  // --- Environment ---
  void SetVOS(double value);
  void SetLatitude(double value);
  void SetDensity(double value);
  void SetManualBarometer(double value);
  // A fresh measured pressure (mbar): valid for 10 ticks.
  void SetBarometer(double value);
  void SetMeasuredBarometer(double value);
  // A raw reading of the interface card's analogue input, filtered in.
  void ProcessBarometerAdc(uint32_t raw);
  void SetBaroHeight(double value);
  void SetBaroOffset(double value);
  void SetAltitude(double value);
  void SetProfilerRange(double value);
  void SetDQDepth(double value);
  void SetExtDepth(double value);
  void SetINSDepth(double value);
  void SetConductivity(double value);
  void SetSalinity(double value);
  void SetTemperature(double value);
  void SetLocalVOS(double value);
  void SetLocalDensity(double value);
  void SetMeanDensity(double value);
  void SetINSMode(TUSBLMode value);
  void SetRollOffset(double value);
  void SetApplyUnescoDepth(bool value);
  void SetServiceMode(bool value);
  // The links should be running: the data module keeps the link group's
  // state equal to it (a head's configuration dialog switches it off and on
  // to restart every link).
  void SetLinksActive(bool value);
  void CalcGravity();
  void CalcUnescoGravity();
  // Depth in metres of a pressure in psi.
  double PressureToDepth(double psi) const;
  void UpdateGravityForPressure(double psi);

  // --- Settings popup: the "Environment" popup, owned by the main window
  // and placed at SettingsPopupPos (which follows its moves) ---
  bool IsSettingsPopupVisible() const;
  void ShowSettingsPopup(bool show);
  void ToggleSettingsPopup(QWidget *mainWindow);
  QPoint SettingsPopupPos;

  // The computer's clock was changed: re-read the node clock.
  void ClockChanged();

  // --- Settings ---
  bool LoadSettings();
  void SaveSettings();
  void LoadGPSSettings();
  void SaveGPSSettings();
  bool SettingsLoaded() const { return settingsLoaded_; }

  // --- The global-value message ---
  // Sends the value of a sub-type to the other nodes at 244 (logged when
  // log is set); nothing without an exchange or for a sub-type above 17.
  void BroadcastGlobal(uint8_t subType, bool log);
  const TConMsg &GlobalMsg() const { return globalMsg_; }

  // --- Attitude and compasses ---
  void SetAttitude(const TAttData &att);
  void AttitudeFromCompass(const TCompassRec &rec);
  // The attitude at a time of day (ms), interpolated; (0, 0) when none.
  TAttHistEntry LookupAttitudeHistory(uint32_t time) const;
  void SetShipCompass(const TCompassRec &rec);
  void SetSubCompass(const TCompassRec &rec);
  void SetAttSensorShipCompass(const TCompassRec &rec);
  void SetGPSHeadingCompass(const TCompassRec &rec);
  void SetShipAHRSCompass(const TCompassRec &rec);
  void SetSubAHRSCompass(const TCompassRec &rec);
  void SetVehicleCompass(const TCompassRec &rec);
  void SetINSCompass(const TCompassRec &rec);
  void SetAuxVehicleCompass(const TCompassRec &rec);
  void SetTurns(int32_t value);

  // --- GPS ---
  void ProcessGPSString(const std::string &line);
  // Asks the system to set its clock (UTC) and re-reads the node clock
  // once it has; a refusal goes to the event log.
  void SetSystemClock(TDateTime utc);
  void SetLatLonMsg(uint8_t value);
  void SetCogSogMsg(uint8_t value);
  void SetHeadingMsg(uint8_t value);
  void SetSetTimeMsg(uint8_t value);
  void SetLLtoEN(bool value);
  void SetEllipsoid(uint8_t value);
  void SetIsUTM(bool value);
  void SetVertDatum(uint8_t value);
  // Shows the "GPS Setup" dialog modally, then saves the GPS settings.
  void ShowGPSSetup();

  // --- Live records ---
  void SetPipetrackerData(const TPipetrackerRec &value);
  void SetPrimaryAIMData(const TAIMRec &value);
  void SetSecondaryAIMData(const TAIMRec &value);
  void SetNavUnits(const TKor100ID_Set &value);
  void SetBeaconMask(uint8_t value);
  void SetKorNavOptionFlag(uint8_t value);
  void SetTalmiraInterPingPeriod(uint8_t value);
  void SetTalmiraSelection(const TTalmiraSelection &value);
  void SetHeadAliveSeen();
  void SetHeadCfgDialogOpen(bool value);
  // The positioning head's ping is out and no part of its reply has come
  // yet (the positioning node sets and clears it). While it is, and the
  // transponder/sonar synchronisation is on (first byte of TxpdrSync),
  // sonar heads hold their next data request.
  bool PositioningPingPending() const { return positioningPingPending_; }
  void SetPositioningPingPending(bool value) { positioningPingPending_ = value; }
  bool SonarDataHold() const { return TxpdrSync[0] != 0 && positioningPingPending_; }
  void SetSnapshotPath(const std::string &value);
  void SetSnapshotBaseName(const std::string &value);
  void SetAutoSnapMode(uint8_t value);
  void SetMarker(const TMarkerRec &value);
  void SetNavTarget(const TNavTargetRec &value);
  void SetBeacons(const TNavBeacons &value);
  void SetAuxData(const TAuxDataRec &value);
  void SetAuxEventString(const std::string &value);

  // --- Sonar plots (index 0..306; -1 and other indexes do nothing) ---
  void SetPlotPosition(const TLLRec &position, int index);
  void SetPlotOffset(int32_t x, int32_t y, int index);
  void SetPlotHeadingSource(bool fromCompass, int index);
  void SetPlotRange(int32_t range, int index);
  void SetPlotUnits(uint8_t units, int index);
  void SetPlotSector(int index, double limit1, double limit2);
  void SetPlotHeading(int index, double heading);
  // The 256 plot references of the sonar windows (not owned, opaque here).
  void SetSonPlot(uint8_t slot, void *plot) { SonPlots[slot] = plot; }
  void *GetSonPlot(uint8_t slot) const { return SonPlots[slot]; }
  // The table as stored: 307 entries of 72 bytes.
  std::string SonarPlotTableBytes() const;
  void SetSonarPlotTableBytes(ByteSpan data);

  // --- Sidebar ---
  std::string GetTextBox(int n) const;
  void SetTextBox(int n, const std::string &text);
  std::string GetIconFileName(int n) const;
  int32_t GetIconIndex(int n) const;
  void SetIconFileName(int n, const std::string &name);
  void SetIconIndex(int n, int32_t index);
  int32_t GetSerInput(int n) const;
  void SetSerInput(int n, int32_t value);

  // --- Seams ---
  // The processors that the node hands its input to (not owned; may be nil).
  TAuxStringProcessor *AuxProcessor = nullptr;
  TCompassStringProcessor *CompassProcessor = nullptr;
  TGPSSentenceProcessor *GPSProcessor = nullptr;
  // Puts a GPS position into the user's datum (set by whoever owns the
  // geodesy; without it positions stay as received).
  std::function<void(TLLRec &out, const TUserDatumChangeInfo &datum, const TLLRec &wgs84)> TransformDatum;
  // A line for the event log (the logger wires it); traced when unset.
  std::function<void(const std::string &line)> OnEventLog;
  // The clock setter; the system's time service unless one is installed.
  void SetClockSetter(TSystemClockSetter *setter) { clockSetter_ = setter; }

  // ================= Values (read directly by other subsystems) =================
  // Environment
  double VOS = 1475;
  int32_t VOSMin = 1400;
  int32_t VOSMax = 1600;
  double Latitude = 43.2;
  double Gravity = 0;
  double Density = 1.047;
  double ManualBarometer = 1000;
  double MeasuredBarometer = 1000;
  bool BarometerValid = false;
  double CorrectedBarometer = 1000;
  double BaroHeight = 0;
  double BaroOffset = 0;
  double BarometerRaw = 0;
  double Altitude = 0;
  bool AltitudeValid = false;
  double ProfilerRange = 0;
  bool ProfilerRangeValid = false;
  double DQDepth = 0;
  bool DQDepthValid = false;
  double ExtDepth = 0;
  bool ExtDepthValid = false;
  double INSDepth = 0;
  bool INSDepthValid = false;
  double Conductivity = 0;
  bool ConductivityValid = false;
  double Salinity = 0;
  bool SalinityValid = false;
  double Temperature = 0;
  bool TemperatureValid = false;
  double LocalVOS = 0;
  bool LocalVOSValid = false;
  double LocalDensity = 0;
  bool LocalDensityValid = false;
  double MeanDensity = 0;
  bool MeanDensityValid = false;
  TUSBLMode INSMode = umAbs;
  double RollOffset = 0;
  bool ApplyUnescoDepth = false;
  double PressureGravity = 0;
  bool ServiceMode = false;
  bool LinksActive = true;

  // Slots held for other subsystems
  std::array<uint8_t, 27> TxpdrSync{};
  std::array<uint8_t, 28> BeaconRefPosition{}; // position record + 32-bit word
  std::string CmdLineReplayFile;
  bool CmdLineReplayOnce = false;

  // Attitude
  TAttData Attitude;
  bool AttitudeValid = false;
  std::array<TAttHistEntry, kAttHistorySize> AttitudeHistory{};
  int AttHistWrite = 0;
  int AttHistNewest = 0;
  int AttHistCount = 0;
  int AttHistOldest = 0;

  // Compasses
  TCompassRec ShipCompass, SubCompass, GPSHeadingCompass, ShipAHRSCompass, AttSensorShipCompass, SubAHRSCompass,
      VehicleCompass, INSCompass, AuxVehicleCompass;
  bool ShipCompassAttitudeIsGlobal = false;
  bool SubCompassAttitudeIsGlobal = false;
  const TNavJobInfo *NavJob = nullptr;

  // Tether turns
  double TurnsReference = -1;
  double TurnsAccumulated = 0;
  int32_t Turns = 0;

  // GPS
  std::string LastGPSString;
  TGPSFixRec GPSData;
  TLLRec GPSPosition;
  bool GPSPositionValid = false;
  double GPSCourse = 0;
  bool GPSCourseValid = false;
  double GPSSpeed = 0;
  bool GPSSpeedValid = false;
  double GPSHeading = 0;
  bool GPSHeadingValid = false;
  uint8_t LatLonMsg = 0;
  uint8_t CogSogMsg = 0;
  uint8_t HeadingMsg = 0;
  uint8_t SetTimeMsg = 0;
  bool LLtoEN = false;
  uint8_t Ellipsoid = 9;
  bool IsUTM = true;
  char UTMParallel = 'O';
  int32_t UTMeridian = 0;
  uint8_t VertDatum = 0;
  bool ApplyUserZone = false;
  bool ApplyDatumChange = false;
  TUserDatumChangeInfo UserDatum;
  char ChartUTMZoneLetter = 'O';
  int32_t ChartUTMZoneNumber = 0;
  bool ReplaySettings = false;

  // Live records
  TPipetrackerRec PipetrackerData;
  TAIMRec PrimaryAIMData, SecondaryAIMData;
  TNavTargetRec NavTarget;
  bool NavTargetValid = false;
  TNavBeacons Beacons;
  TMarkerRec Marker;
  TAuxDataRec AuxData;
  std::string LastAuxString;
  std::string AuxEventString;
  TKor100ID_Set NavUnits{};
  uint8_t BeaconMask = 0;
  uint8_t KorNavOptionFlag = 0;
  uint8_t BeaconStringType = 0;
  uint8_t TalmiraInterPingPeriod = 0;
  TTalmiraSelection TalmiraSelection{};
  bool HeadAliveSeen = false;
  bool HeadCfgDialogOpen = false;
  std::string SnapshotPath;
  std::string SnapshotBaseName;
  uint8_t AutoSnapMode = 0;
  bool BeaconsCksumOn = false;
  bool SerialAuxIsRemoteEvent = false;

  // Sonar plots
  std::array<TSonarPlotRec, kSonarPlotCount> SonarPlots{};
  std::array<void *, 256> SonPlots{};

  // Sidebar
  std::array<std::string, 8> TextBoxes;     // text boxes 1..8
  std::array<std::string, 3> IconFileNames; // icons 0..2
  std::array<int32_t, 3> IconIndexes{};
  std::array<int32_t, 8> SerInputs{};
  int32_t NumSerInputs = 1;

  // ================= Notify lists =================
  TNotifyList VOSNotifyList, LatitudeNotifyList, GravityNotifyList, DensityNotifyList, ManualBarometerNotifyList,
      MeasuredBarometerNotifyList, CorrectedBarometerNotifyList, BaroHeightNotifyList, BaroOffsetNotifyList,
      BarometerMissingNotifyList;
  TNotifyList AltitudeNotifyList, ProfilerRangeNotifyList, DQDepthNotifyList, ExtDepthNotifyList, INSDepthNotifyList,
      ConductivityNotifyList, SalinityNotifyList, TemperatureNotifyList, LocalVOSNotifyList, LocalDensityNotifyList,
      MeanDensityNotifyList, AttitudeNotifyList;
  TNotifyList ServiceModeNotifyList, LinksActiveNotifyList;
  TNotifyList RollOffsetNotifyList, INSModeNotifyList, NavUnitsNotifyList, BeaconMaskNotifyList, KorNavOptionNotifyList,
      TalmiraInterPingNotifyList, TalmiraSelectionNotifyList, HeadAliveNotifyList, HeadCfgDialogNotifyList,
      PipetrackerNotifyList, PrimaryAIMNotifyList, SecondaryAIMNotifyList, MarkerNotifyList, AuxDataNotifyList,
      AuxStringNotifyList, AuxEventNotifyList, SnapshotPathNotifyList, SnapshotBaseNameNotifyList,
      AutoSnapModeNotifyList;
  TNotifyList GPSNotifyList, GPSInvalidNotifyList, GPSSettingsNotifyList;
  TNotifyList ShipCompassNotifyList, SubCompassNotifyList, NavTargetNotifyList, BeaconsNotifyList;
  TNotifyList SubAHRSCompassNotifyList, VehicleCompassNotifyList, INSCompassNotifyList, AuxVehicleCompassNotifyList;
  TNotifyList TurnsNotifyList;
  TNotifyList TextBoxNotifyList, IconNotifyList;
  TNotifyList SonarPlotNotifyList;
  // The sonar's own position changed (told by whoever changes it: a plot
  // solving it from its references, the Installation popup, the navigation
  // window).
  TNotifyList SonarPositionNotifyList;
  TNotifyList SonarMarkerNotifyList, SonarAuxAttitudeNotifyList, NavUnitDataNotifyList, MainWindowNotifyList;

  // Countdowns (ticks left) of the timed values.
  int BarometerCountdown = 0;
  int AltitudeCountdown = 0, ProfilerRangeCountdown = 0, DQDepthCountdown = 0, ExtDepthCountdown = 0,
      INSDepthCountdown = 0, AttitudeCountdown = 0;
  int ConductivityCountdown = 0, SalinityCountdown = 0, TemperatureCountdown = 0, LocalVOSCountdown = 0,
      LocalDensityCountdown = 0, MeanDensityCountdown = 0;
  int ShipCompassCountdown = 0, SubCompassCountdown = 0, NavTargetCountdown = 0, BeaconsCountdown = 0;
  int GPSPositionCountdown = 0, GPSCourseCountdown = 0, GPSSpeedCountdown = 0, GPSHeadingCountdown = 0;

private:
  // A timed value's setter: clamp, store, flag, countdown, list, broadcast.
  void SetTimed(double &value, bool &valid, int &countdown, int ticks, double v, double lo, double hi,
                TNotifyList &list, uint8_t subType);
  void UpdateCorrectedBarometer();
  void RecomputeGravity();
  void AddAttitudeHistory(const TAttData &att);
  // Whether a navigation job is in use.
  bool JobInUse() const { return NavJob && NavJob->JobValid(); }
  bool PlotIndexOk(int index) const { return index >= 0 && index < kSonarPlotCount; }
  bool HasStore() const { return RegCtrl() && !Key().empty(); }
  void SaveTextBox(int n);
  void SaveIcon(int n);
  void SaveSerInput(int n);
  void EventLog(const std::string &line);

  TConMsg globalMsg_;
  bool settingsLoaded_ = false;
  // Set while a received value is applied: it is not sent on again (the
  // exchange has delivered it to every other node at 244 already, and
  // sending it on would echo it back to the computer it came from).
  bool applyingReceived_ = false;
  QPointer<TfrmPopup> settingsPopup_;
  QPointer<QWidget> mainWindow_;
  TSystemClockSetter *clockSetter_ = nullptr;
  bool clockRequestPending_ = false;
  bool clockRefusalReported_ = false;
  bool positioningPingPending_ = false;
};

// The current global-state node. Reading it creates the default instance
// when none is current yet; at program end FreeDefaultGlobals frees it.
class TCurrentGlobals {
public:
  TConGlobals *Get() const;
  TConGlobals *operator->() const { return Get(); }
  TConGlobals &operator*() const { return *Get(); }
  operator TConGlobals *() const { return Get(); }
};
extern const TCurrentGlobals CurrentGlobals;

// Makes a node current for the scope's lifetime (tests); the node current
// before comes back at its end. Declare it after the node it names.
class TScopedCurrentGlobals {
public:
  explicit TScopedCurrentGlobals(TConGlobals *g);
  ~TScopedCurrentGlobals();
  TScopedCurrentGlobals(const TScopedCurrentGlobals &) = delete;
  TScopedCurrentGlobals &operator=(const TScopedCurrentGlobals &) = delete;

private:
  QPointer<TConGlobals> previous_;
};

// A new instance becomes current while the default instance is current.
void RegisterConGlobals(TConGlobals *g);
// A current instance that goes hands the role back to the default instance.
void UnregisterConGlobals(TConGlobals *g);
// The default instance (created on first need).
TConGlobals *DefaultConGlobals();
// Program end: when the default instance is current, nothing is current any
// more and the default instance is freed.
void FreeDefaultGlobals();
