#pragma once
// TConGlobals: the global-state node (address 244). It holds the
// system-wide environment (sound velocity, latitude and gravity, density,
// barometer, altitude and depths, CTD values) and the live navigation and
// sensor state (attitude with its history, compasses, tether turns, GPS,
// beacons, markers, auxiliary data, the sonar-plot table, the sidebar
// values). Processors and windows write values through the setters (with
// their clamps, countdowns and notifications, the only writers) and read
// them through the getters; windows subscribe to the notify lists.
// Values that other computers need travel as 24-byte global-value messages
// on the exchange.
//
// Timed values (TTimedValue) carry a valid flag and a countdown in ticks of
// the shared timer list, loaded by their setter (5 ticks for most values and the
// compasses, 10 for the measured barometer, the profiler range and the
// beacons, 3 for the GPS values); the tick clears the flag at expiry and
// fires the value's list.
//
// One instance is current at a time: CurrentGlobals. A default instance
// exists from first use to program end; the data module's instance
// replaces it while it lives.

#include "core/base/NotifyList.h"
#include "core/exchange/ConNode.h"
#include "core/globals/GlobalProcessors.h"
#include "core/globals/GlobalRecords.h"
#include "core/globals/NavCoord.h"
#include "core/globals/SystemClockSetter.h"
#include "core/globals/TimedValue.h"

#include <QPoint>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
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
  void CalcGravity();
  void CalcUnescoGravity();
  // Depth in metres of a pressure in psi.
  double PressureToDepth(double psi) const;
  void UpdateGravityForPressure(double psi);

  // --- Settings popup: the "Environment" popup, owned by the main window
  // and placed at SettingsPopupPos (which follows its moves) ---
  bool IsSettingsPopupVisible() const;
  TfrmPopup *SettingsPopup() const;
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
  // The inertial unit's headings, kept by whoever runs the unit (a plain
  // store: the windows read it when their own compass notifies).
  void SetINSHeadingState(const TINSHeadingState &value) { insHeadingState_ = value; }
  void SetAuxVehicleCompass(const TCompassRec &rec);
  // The heading of a remotely operated vehicle's tether management system.
  void SetTMSCompass(const TCompassRec &rec);
  // The ship's attitude by which the positioning fix turns the head's fixes
  // into the vessel frame: the navigation window's, with the job's heading
  // source, tilt source and alignment applied, as it aligns the head's
  // transducer. A node that plays a head (the oscilloscope receiver) turns
  // its fixes by it; empty while no navigation window aligns a head.
  void SetTransducerAttitude(const std::optional<TCompassRec> &rec) { transducerAttitude_ = rec; }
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
  // The vessel reference point as the fix calculation last worked it out
  // (from the GPS or set whole); the ship-coordinate list is notified.
  void SetShipCoord(const TNAVCoord &value);
  void SetKorNavOptionFlag(uint8_t value);
  void SetTalmiraInterPingPeriod(uint8_t value);
  void SetTalmiraSelection(const TTalmiraSelection &value);
  void SetHeadAliveSeen();
  // The links should be running: the data module keeps the link group's
  // active state equal to this flag, so a head's configuration dialog
  // switches it off and on to restart every link.
  void SetHeadCfgDialogOpen(bool value);
  // The positioning head's ping is out and no part of its reply has come
  // yet (the positioning node sets and clears it). While it is, and the
  // transponder/sonar synchronisation is on (first byte of TxpdrSync),
  // sonar heads hold their next data request.
  bool PositioningPingPending() const { return positioningPingPending_; }
  void SetPositioningPingPending(bool value) { positioningPingPending_ = value; }
  bool SonarDataHold() const { return txpdrSync_[0] != 0 && positioningPingPending_; }
  void SetSnapshotPath(const std::string &value);
  void SetSnapshotBaseName(const std::string &value);
  void SetAutoSnapMode(uint8_t value);
  void SetMarker(const TMarkerRec &value);
  void SetNavTarget(const TNavTargetRec &value);
  void SetBeacons(const TNavBeacons &value);
  void SetAuxData(const TAuxDataRec &value);
  // The depth worked out from the record's pressure, stored back into the
  // record without notifying (the sidebar does so while the list notifies).
  void StoreAuxDataDepth(double depth) { auxData_.Depth.Value = depth; }
  void SetAuxEventString(const std::string &value);

  // --- Settings and slots for other subsystems: plain stores, no list ---
  void SetVOSLimits(int32_t low, int32_t high) {
    vosMin_ = low;
    vosMax_ = high;
  }
  void SetApplyUserZone(bool value) { applyUserZone_ = value; }
  void SetUTMParallel(char value) { utmParallel_ = value; }
  void SetUTMeridian(int32_t value) { utmMeridian_ = value; }
  void SetApplyDatumChange(bool value) { applyDatumChange_ = value; }
  void SetUserDatum(const TUserDatumChangeInfo &value) { userDatum_ = value; }
  void SetChartUTMZone(char letter, int32_t number) {
    chartUTMZoneLetter_ = letter;
    chartUTMZoneNumber_ = number;
  }
  void SetBeaconsCksumOn(bool value) { beaconsCksumOn_ = value; }
  void SetBeaconStringType(uint8_t value) { beaconStringType_ = value; }
  void SetReplaySettings(bool value) { replaySettings_ = value; }
  void SetSerialAuxIsRemoteEvent(bool value) { serialAuxIsRemoteEvent_ = value; }
  void SetShipCompassAttitudeIsGlobal(bool value) { shipCompassAttitudeIsGlobal_ = value; }
  void SetSubCompassAttitudeIsGlobal(bool value) { subCompassAttitudeIsGlobal_ = value; }
  void SetNavJob(const TNavJobInfo *job) { navJob_ = job; }
  void SetTxpdrSync(const std::array<uint8_t, 27> &value) { txpdrSync_ = value; }
  void SetBeaconRefPosition(const std::array<uint8_t, 28> &value) { beaconRefPosition_ = value; }
  void SetCmdLineReplayFile(const std::string &value) { cmdLineReplayFile_ = value; }
  void SetCmdLineReplayOnce(bool value) { cmdLineReplayOnce_ = value; }
  void SetNumSerInputs(int32_t value) { numSerInputs_ = value; }

  // --- Sonar plots (index 0..306; -1 and other indexes do nothing) ---
  void SetPlotPosition(const TLLRec &position, int index);
  // GPS values as a fix gives them: valid for the GPS countdown, the GPS
  // list notified (for values that come from elsewhere than a sentence).
  void SetGPSPosition(const TLLRec &position) { SetGPSValue(gpsPosition_, position); }
  void SetGPSCourse(double value) { SetGPSValue(gpsCourse_, value); }
  void SetGPSSpeed(double value) { SetGPSValue(gpsSpeed_, value); }
  void SetGPSHeading(double value) { SetGPSValue(gpsHeading_, value); }
  void SetPlotOffset(int32_t x, int32_t y, int index);
  void SetPlotHeadingSource(bool fromCompass, int index);
  void SetPlotRange(int32_t range, int index);
  void SetPlotUnits(uint8_t units, int index);
  void SetPlotSector(int index, double limit1, double limit2);
  void SetPlotHeading(int index, double heading);
  // The 256 plot references of the sonar windows (not owned, opaque here).
  void SetSonPlot(uint8_t slot, void *plot) { sonPlots_[slot] = plot; }
  void *GetSonPlot(uint8_t slot) const { return sonPlots_[slot]; }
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

  // ================= Values =================
  // Read through these getters; the setters are the only writers.
  // Environment
  double VOS() const { return vos_; }
  int32_t VOSMin() const { return vosMin_; }
  int32_t VOSMax() const { return vosMax_; }
  double Latitude() const { return latitude_; }
  double Gravity() const { return gravity_; }
  double Density() const { return density_; }
  double ManualBarometer() const { return manualBarometer_; }
  double CorrectedBarometer() const { return correctedBarometer_; }
  double BaroHeight() const { return baroHeight_; }
  double BaroOffset() const { return baroOffset_; }
  double BarometerRaw() const { return barometerRaw_; }
  TUSBLMode INSMode() const { return insMode_; }
  double RollOffset() const { return rollOffset_; }
  bool ApplyUnescoDepth() const { return applyUnescoDepth_; }
  double PressureGravity() const { return pressureGravity_; }
  bool ServiceMode() const { return serviceMode_; }

  // Slots held for other subsystems
  const std::array<uint8_t, 27> &TxpdrSync() const { return txpdrSync_; }
  // position record + 32-bit word
  const std::array<uint8_t, 28> &BeaconRefPosition() const { return beaconRefPosition_; }
  const std::string &CmdLineReplayFile() const { return cmdLineReplayFile_; }
  bool CmdLineReplayOnce() const { return cmdLineReplayOnce_; }

  // Attitude
  const std::array<TAttHistEntry, kAttHistorySize> &AttitudeHistory() const { return attitudeHistory_; }
  int AttHistWrite() const { return attHistWrite_; }
  int AttHistNewest() const { return attHistNewest_; }
  int AttHistCount() const { return attHistCount_; }
  int AttHistOldest() const { return attHistOldest_; }

  // Compasses
  const TCompassRec &GPSHeadingCompass() const { return gpsHeadingCompass_; }
  const TCompassRec &ShipAHRSCompass() const { return shipAHRSCompass_; }
  const TCompassRec &AttSensorShipCompass() const { return attSensorShipCompass_; }
  const TCompassRec &SubAHRSCompass() const { return subAHRSCompass_; }
  const TCompassRec &VehicleCompass() const { return vehicleCompass_; }
  const TCompassRec &INSCompass() const { return insCompass_; }
  const TINSHeadingState &INSHeadingState() const { return insHeadingState_; }
  const TCompassRec &AuxVehicleCompass() const { return auxVehicleCompass_; }
  const TCompassRec &TMSCompass() const { return tmsCompass_; }
  const std::optional<TCompassRec> &TransducerAttitude() const { return transducerAttitude_; }
  bool ShipCompassAttitudeIsGlobal() const { return shipCompassAttitudeIsGlobal_; }
  bool SubCompassAttitudeIsGlobal() const { return subCompassAttitudeIsGlobal_; }
  const TNavJobInfo *NavJob() const { return navJob_; }

  // Tether turns
  double TurnsReference() const { return turnsReference_; }
  double TurnsAccumulated() const { return turnsAccumulated_; }
  int32_t Turns() const { return turns_; }

  // GPS
  const std::string &LastGPSString() const { return lastGPSString_; }
  const TGPSFixRec &GPSData() const { return gpsData_; }
  uint8_t LatLonMsg() const { return latLonMsg_; }
  uint8_t CogSogMsg() const { return cogSogMsg_; }
  uint8_t HeadingMsg() const { return headingMsg_; }
  uint8_t SetTimeMsg() const { return setTimeMsg_; }
  bool LLtoEN() const { return llToEN_; }
  uint8_t Ellipsoid() const { return ellipsoid_; }
  bool IsUTM() const { return isUTM_; }
  char UTMParallel() const { return utmParallel_; }
  int32_t UTMeridian() const { return utmMeridian_; }
  uint8_t VertDatum() const { return vertDatum_; }
  bool ApplyUserZone() const { return applyUserZone_; }
  bool ApplyDatumChange() const { return applyDatumChange_; }
  const TUserDatumChangeInfo &UserDatum() const { return userDatum_; }
  char ChartUTMZoneLetter() const { return chartUTMZoneLetter_; }
  int32_t ChartUTMZoneNumber() const { return chartUTMZoneNumber_; }
  bool ReplaySettings() const { return replaySettings_; }

  // Live records
  const TPipetrackerRec &PipetrackerData() const { return pipetrackerData_; }
  const TAIMRec &PrimaryAIMData() const { return primaryAIMData_; }
  const TAIMRec &SecondaryAIMData() const { return secondaryAIMData_; }
  const TMarkerRec &Marker() const { return marker_; }
  const TAuxDataRec &AuxData() const { return auxData_; }
  const std::string &LastAuxString() const { return lastAuxString_; }
  const std::string &AuxEventString() const { return auxEventString_; }
  const TKor100ID_Set &NavUnits() const { return navUnits_; }
  uint8_t BeaconMask() const { return beaconMask_; }
  const TNAVCoord &ShipCoord() const { return shipCoord_; }
  uint8_t KorNavOptionFlag() const { return korNavOptionFlag_; }
  uint8_t BeaconStringType() const { return beaconStringType_; }
  uint8_t TalmiraInterPingPeriod() const { return talmiraInterPingPeriod_; }
  const TTalmiraSelection &TalmiraSelection() const { return talmiraSelection_; }
  bool HeadAliveSeen() const { return headAliveSeen_; }
  bool HeadCfgDialogOpen() const { return headCfgDialogOpen_; }
  const std::string &SnapshotPath() const { return snapshotPath_; }
  const std::string &SnapshotBaseName() const { return snapshotBaseName_; }
  uint8_t AutoSnapMode() const { return autoSnapMode_; }
  bool BeaconsCksumOn() const { return beaconsCksumOn_; }
  bool SerialAuxIsRemoteEvent() const { return serialAuxIsRemoteEvent_; }

  // Sonar plots
  const std::array<TSonarPlotRec, kSonarPlotCount> &SonarPlots() const { return sonarPlots_; }
  const std::array<void *, 256> &SonPlots() const { return sonPlots_; }

  // Sidebar
  // text boxes 1..8
  const std::array<std::string, 8> &TextBoxes() const { return textBoxes_; }
  // icons 0..2
  const std::array<std::string, 3> &IconFileNames() const { return iconFileNames_; }
  const std::array<int32_t, 3> &IconIndexes() const { return iconIndexes_; }
  const std::array<int32_t, 8> &SerInputs() const { return serInputs_; }
  int32_t NumSerInputs() const { return numSerInputs_; }

  // Timed values (valid for a number of ticks after they were set)
  double Altitude() const { return altitude_.Value(); }
  bool AltitudeValid() const { return altitude_.Valid(); }
  int AltitudeCountdown() const { return altitude_.Countdown(); }
  double ProfilerRange() const { return profilerRange_.Value(); }
  bool ProfilerRangeValid() const { return profilerRange_.Valid(); }
  int ProfilerRangeCountdown() const { return profilerRange_.Countdown(); }
  double DQDepth() const { return dqDepth_.Value(); }
  bool DQDepthValid() const { return dqDepth_.Valid(); }
  int DQDepthCountdown() const { return dqDepth_.Countdown(); }
  double ExtDepth() const { return extDepth_.Value(); }
  bool ExtDepthValid() const { return extDepth_.Valid(); }
  int ExtDepthCountdown() const { return extDepth_.Countdown(); }
  double INSDepth() const { return insDepth_.Value(); }
  bool INSDepthValid() const { return insDepth_.Valid(); }
  int INSDepthCountdown() const { return insDepth_.Countdown(); }
  double Conductivity() const { return conductivity_.Value(); }
  bool ConductivityValid() const { return conductivity_.Valid(); }
  int ConductivityCountdown() const { return conductivity_.Countdown(); }
  double Salinity() const { return salinity_.Value(); }
  bool SalinityValid() const { return salinity_.Valid(); }
  int SalinityCountdown() const { return salinity_.Countdown(); }
  double Temperature() const { return temperature_.Value(); }
  bool TemperatureValid() const { return temperature_.Valid(); }
  int TemperatureCountdown() const { return temperature_.Countdown(); }
  double LocalVOS() const { return localVOS_.Value(); }
  bool LocalVOSValid() const { return localVOS_.Valid(); }
  int LocalVOSCountdown() const { return localVOS_.Countdown(); }
  double LocalDensity() const { return localDensity_.Value(); }
  bool LocalDensityValid() const { return localDensity_.Valid(); }
  int LocalDensityCountdown() const { return localDensity_.Countdown(); }
  double MeanDensity() const { return meanDensity_.Value(); }
  bool MeanDensityValid() const { return meanDensity_.Valid(); }
  int MeanDensityCountdown() const { return meanDensity_.Countdown(); }
  double MeasuredBarometer() const { return measuredBarometer_.Value(); }
  bool BarometerValid() const { return measuredBarometer_.Valid(); }
  int BarometerCountdown() const { return measuredBarometer_.Countdown(); }
  const TAttData &Attitude() const { return attitude_.Value(); }
  bool AttitudeValid() const { return attitude_.Valid(); }
  int AttitudeCountdown() const { return attitude_.Countdown(); }
  const TCompassRec &ShipCompass() const { return shipCompass_.Value(); }
  int ShipCompassCountdown() const { return shipCompass_.Countdown(); }
  const TCompassRec &SubCompass() const { return subCompass_.Value(); }
  int SubCompassCountdown() const { return subCompass_.Countdown(); }
  const TNavTargetRec &NavTarget() const { return navTarget_.Value(); }
  bool NavTargetValid() const { return navTarget_.Valid(); }
  int NavTargetCountdown() const { return navTarget_.Countdown(); }
  const TNavBeacons &Beacons() const { return beacons_.Value(); }
  int BeaconsCountdown() const { return beacons_.Countdown(); }
  const TLLRec &GPSPosition() const { return gpsPosition_.Value(); }
  bool GPSPositionValid() const { return gpsPosition_.Valid(); }
  int GPSPositionCountdown() const { return gpsPosition_.Countdown(); }
  double GPSCourse() const { return gpsCourse_.Value(); }
  bool GPSCourseValid() const { return gpsCourse_.Valid(); }
  int GPSCourseCountdown() const { return gpsCourse_.Countdown(); }
  double GPSSpeed() const { return gpsSpeed_.Value(); }
  bool GPSSpeedValid() const { return gpsSpeed_.Valid(); }
  int GPSSpeedCountdown() const { return gpsSpeed_.Countdown(); }
  double GPSHeading() const { return gpsHeading_.Value(); }
  bool GPSHeadingValid() const { return gpsHeading_.Valid(); }
  int GPSHeadingCountdown() const { return gpsHeading_.Countdown(); }

private:
  // Environment
  double vos_ = 1475;
  int32_t vosMin_ = 1400;
  int32_t vosMax_ = 1600;
  double latitude_ = 43.2;
  double gravity_ = 0;
  double density_ = 1.047;
  double manualBarometer_ = 1000;
  double correctedBarometer_ = 1000;
  double baroHeight_ = 0;
  double baroOffset_ = 0;
  double barometerRaw_ = 0;
  TUSBLMode insMode_ = umAbs;
  double rollOffset_ = 0;
  bool applyUnescoDepth_ = false;
  double pressureGravity_ = 0;
  bool serviceMode_ = false;

  // Slots held for other subsystems
  std::array<uint8_t, 27> txpdrSync_{};
  std::array<uint8_t, 28> beaconRefPosition_{};
  std::string cmdLineReplayFile_;
  bool cmdLineReplayOnce_ = false;

  // Attitude
  std::array<TAttHistEntry, kAttHistorySize> attitudeHistory_{};
  int attHistWrite_ = 0;
  int attHistNewest_ = 0;
  int attHistCount_ = 0;
  int attHistOldest_ = 0;

  // Compasses
  TCompassRec gpsHeadingCompass_;
  TCompassRec shipAHRSCompass_;
  TCompassRec attSensorShipCompass_;
  TCompassRec subAHRSCompass_;
  TCompassRec vehicleCompass_;
  TCompassRec insCompass_;
  TINSHeadingState insHeadingState_;
  TCompassRec auxVehicleCompass_;
  TCompassRec tmsCompass_;
  std::optional<TCompassRec> transducerAttitude_;
  bool shipCompassAttitudeIsGlobal_ = false;
  bool subCompassAttitudeIsGlobal_ = false;
  const TNavJobInfo *navJob_ = nullptr;

  // Tether turns
  double turnsReference_ = -1;
  double turnsAccumulated_ = 0;
  int32_t turns_ = 0;

  // GPS
  std::string lastGPSString_;
  TGPSFixRec gpsData_;
  uint8_t latLonMsg_ = 0;
  uint8_t cogSogMsg_ = 0;
  uint8_t headingMsg_ = 0;
  uint8_t setTimeMsg_ = 0;
  bool llToEN_ = false;
  uint8_t ellipsoid_ = 9;
  bool isUTM_ = true;
  char utmParallel_ = 'O';
  int32_t utmMeridian_ = 0;
  uint8_t vertDatum_ = 0;
  bool applyUserZone_ = false;
  bool applyDatumChange_ = false;
  TUserDatumChangeInfo userDatum_;
  char chartUTMZoneLetter_ = 'O';
  int32_t chartUTMZoneNumber_ = 0;
  bool replaySettings_ = false;

  // Live records
  TPipetrackerRec pipetrackerData_;
  TAIMRec primaryAIMData_;
  TAIMRec secondaryAIMData_;
  TMarkerRec marker_;
  TAuxDataRec auxData_;
  std::string lastAuxString_;
  std::string auxEventString_;
  TKor100ID_Set navUnits_{};
  uint8_t beaconMask_ = 0;
  TNAVCoord shipCoord_;
  uint8_t korNavOptionFlag_ = 0;
  uint8_t beaconStringType_ = 0;
  uint8_t talmiraInterPingPeriod_ = 0;
  TTalmiraSelection talmiraSelection_{};
  bool headAliveSeen_ = false;
  bool headCfgDialogOpen_ = false;
  std::string snapshotPath_;
  std::string snapshotBaseName_;
  uint8_t autoSnapMode_ = 0;
  bool beaconsCksumOn_ = false;
  bool serialAuxIsRemoteEvent_ = false;

  // Sonar plots
  std::array<TSonarPlotRec, kSonarPlotCount> sonarPlots_{};
  std::array<void *, 256> sonPlots_{};

  // Sidebar
  std::array<std::string, 8> textBoxes_;
  std::array<std::string, 3> iconFileNames_;
  std::array<int32_t, 3> iconIndexes_{};
  std::array<int32_t, 8> serInputs_{};
  int32_t numSerInputs_ = 1;

  // Timed values
  TTimedValue<double> altitude_{0};
  TTimedValue<double> profilerRange_{0};
  TTimedValue<double> dqDepth_{0};
  TTimedValue<double> extDepth_{0};
  TTimedValue<double> insDepth_{0};
  TTimedValue<double> conductivity_{0};
  TTimedValue<double> salinity_{0};
  TTimedValue<double> temperature_{0};
  TTimedValue<double> localVOS_{0};
  TTimedValue<double> localDensity_{0};
  TTimedValue<double> meanDensity_{0};
  TTimedValue<double> measuredBarometer_{1000};
  TTimedValue<TAttData> attitude_;
  TTimedValue<TCompassRec> shipCompass_;
  TTimedValue<TCompassRec> subCompass_;
  TTimedValue<TNavTargetRec> navTarget_;
  TTimedValue<TNavBeacons> beacons_;
  TTimedValue<TLLRec> gpsPosition_;
  TTimedValue<double> gpsCourse_{0};
  TTimedValue<double> gpsSpeed_{0};
  TTimedValue<double> gpsHeading_{0};

public:
  // ================= Notify lists =================
  TNotifyList VOSNotifyList, LatitudeNotifyList, GravityNotifyList, DensityNotifyList, ManualBarometerNotifyList,
      CorrectedBarometerNotifyList, BaroHeightNotifyList, BaroOffsetNotifyList, BarometerMissingNotifyList;
  TNotifyList ServiceModeNotifyList;
  TNotifyList ShipCoordNotifyList;
  TNotifyList RollOffsetNotifyList, INSModeNotifyList, NavUnitsNotifyList, BeaconMaskNotifyList, KorNavOptionNotifyList,
      TalmiraInterPingNotifyList, TalmiraSelectionNotifyList, HeadAliveNotifyList, HeadCfgDialogNotifyList,
      PipetrackerNotifyList, PrimaryAIMNotifyList, SecondaryAIMNotifyList, MarkerNotifyList, AuxDataNotifyList,
      AuxStringNotifyList, AuxEventNotifyList, SnapshotPathNotifyList, SnapshotBaseNameNotifyList,
      AutoSnapModeNotifyList;
  TNotifyList GPSNotifyList, GPSInvalidNotifyList, GPSSettingsNotifyList;
  TNotifyList SubAHRSCompassNotifyList, VehicleCompassNotifyList, INSCompassNotifyList, AuxVehicleCompassNotifyList;
  TNotifyList TMSCompassNotifyList;
  TNotifyList TurnsNotifyList;
  TNotifyList TextBoxNotifyList, IconNotifyList;
  TNotifyList SonarPlotNotifyList;
  // The sonar's own position changed (told by whoever changes it: a plot
  // solving it from its references, the Installation popup, the navigation
  // window).
  TNotifyList SonarPositionNotifyList;
  TNotifyList SonarMarkerNotifyList, SonarAuxAttitudeNotifyList, NavUnitDataNotifyList, MainWindowNotifyList;
  // The timed values' lists.
  TNotifyList &AltitudeNotifyList = altitude_.List;
  TNotifyList &ProfilerRangeNotifyList = profilerRange_.List;
  TNotifyList &DQDepthNotifyList = dqDepth_.List;
  TNotifyList &ExtDepthNotifyList = extDepth_.List;
  TNotifyList &INSDepthNotifyList = insDepth_.List;
  TNotifyList &ConductivityNotifyList = conductivity_.List;
  TNotifyList &SalinityNotifyList = salinity_.List;
  TNotifyList &TemperatureNotifyList = temperature_.List;
  TNotifyList &LocalVOSNotifyList = localVOS_.List;
  TNotifyList &LocalDensityNotifyList = localDensity_.List;
  TNotifyList &MeanDensityNotifyList = meanDensity_.List;
  TNotifyList &MeasuredBarometerNotifyList = measuredBarometer_.List;
  TNotifyList &AttitudeNotifyList = attitude_.List;
  TNotifyList &ShipCompassNotifyList = shipCompass_.List;
  TNotifyList &SubCompassNotifyList = subCompass_.List;
  TNotifyList &NavTargetNotifyList = navTarget_.List;
  TNotifyList &BeaconsNotifyList = beacons_.List;

private:
  // A timed value's setter: clamp, store, flag, countdown, list, broadcast.
  void SetTimed(TTimedValue<double> &value, int ticks, double v, double lo, double hi, uint8_t subType);
  void UpdateCorrectedBarometer();
  void RecomputeGravity();
  void AddAttitudeHistory(const TAttData &att);
  // Whether a navigation job is in use.
  bool JobInUse() const { return navJob_ && navJob_->JobValid(); }
  template <class T> void SetGPSValue(TTimedValue<T> &slot, const T &value) {
    slot.Set(value, kGPSCountdown);
    GPSNotifyList.NotifyAll();
  }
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
