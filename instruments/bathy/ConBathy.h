#pragma once
// TConBathy: the head node of a bathymetric/CTD sensor (a quartz pressure
// sensor with its own temperature channel, an optional conductivity and
// temperature probe, and an altimeter echo) in its three board generations:
// 2 ("Standard Bathy"), 4 ("V4 Bathy") and 15 ("V7 Bathy"). It takes the
// sensor's calibration coefficients from the head's user configuration,
// turns each data record into pressure, conductivity, temperature,
// salinity, speed of sound, density and depth, chooses the density,
// barometric pressure and speed of sound in use (manual, mean profile or
// measured), raises the depth alarm, grows the water-column profile, and
// shares its offsets, modes and profile with the slave nodes at its
// address. It owns the bathy popups.
//
// A record shorter than its layout is dropped and counted (ShortRecords),
// never read past its end.

#include "core/base/NotifyList.h"
#include "heads/node/ConHead.h"
#include "instruments/bathy/BathyProfile.h"

#include <QPoint>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;
class TConGlobals;
class TRegistryCtrl;
class TfrmPopupBathySetup;
class TfrmPopupBathyOffset;
class TfrmPopupBathyDiag;
class TfrmPopupBathyCoeffsDQ;
class TfrmPopupBathyCoeffsCT;
class TfrmPopupBathyProfile;

enum TBathyMode : uint8_t { bmNull = 0, bmManual = 1, bmMean = 2, bmMeasured = 3 };

class TConBathy;
using TBathyDataEvent = std::function<void(TConBathy *Sender, ByteSpan Rec)>;
using TBathyModeEvent = std::function<void(TConBathy *Sender, uint8_t Source)>;
using TBathyUnitsChangeEvent = std::function<void(TConBathy *Sender, uint8_t Units)>;

// Layouts of the node's blocks and of the head's data record.
namespace bathy {
constexpr size_t kParamsLen = 42;
constexpr size_t kCoeffsLen = 204;
constexpr size_t kRecLen = 70;
constexpr size_t kParamsMsgLen = 57;
constexpr size_t kInfoMsgLen = 18;
constexpr size_t kProfileAnnounceLen = 16;
constexpr size_t kProfileRequestLen = 16;
constexpr size_t kProfileRecordLen = 51227;
constexpr uint8_t kDigitalHeadType = 26;
constexpr uint32_t kNoEcho = 0xFFFFFFFF;
// Parameter block.
namespace prm {
constexpr size_t DQSerial = 0, DQTempN = 4, DQPressN = 8, CTSerial = 12, Trailing = 16, Latitude = 20, AltOffset = 34,
                 DQOffset = 38, DQZero = 40;
}
// Coefficient block.
namespace cf {
constexpr size_t DQSerial = 0, U0 = 4, Y1 = 12, Y2 = 20, Y3 = 28, C1 = 36, C2 = 44, C3 = 52, D1 = 60, D2 = 68, T1 = 76,
                 T2 = 84, T3 = 92, T4 = 100, T5 = 108, Clock = 116, CTSerial = 124, Tl = 128, Th = 136, Cl = 144,
                 Ch = 152, K = 160, TempSpan = 168, CondSpan = 176, Gain = 184, Trailing = 192;
}
// Head-data record (standard layout).
namespace rec {
constexpr size_t HeadType = 2, DQSerial = 4, TempF = 8, PressF = 12, TempN = 16, PressN = 20, CTSerial = 24, Cond = 28,
                 CTTemp = 30, Zero = 32, Full = 34, Echo = 44, IntTemp = 48, Density = 50, Baro = 54, AltOffset = 58,
                 DQOffset = 62, DQZero = 64, Time = 66;
}
// Head-data record, digital layout (head type 26).
namespace dig {
constexpr size_t DQSerial = 4, DQTemp = 8, Pressure = 12, CTSerial = 16, Cond = 20, Temp = 24, VOS = 28, Depth = 32,
                 Salinity = 36, Echo = 40, IntTemp = 44, Time = 63;
}
} // namespace bathy

class TConBathy : public TConHead {
  Q_OBJECT
  Q_PROPERTY(uint32_t ParamDQTempN READ ParamDQTempN WRITE SetParamDQTempN)
  Q_PROPERTY(uint32_t ParamDQPressN READ ParamDQPressN WRITE SetParamDQPressN)
  Q_PROPERTY(int32_t ParamAltOffset READ ParamAltOffset WRITE SetParamAltOffset)
  Q_PROPERTY(int16_t ParamDQOffset READ ParamDQOffset WRITE SetParamDQOffset)
  Q_PROPERTY(int16_t ParamDQZero READ ParamDQZero WRITE SetParamDQZero)
  Q_PROPERTY(int16_t ParamLatitude READ ParamLatitude WRITE SetParamLatitude)
  Q_PROPERTY(bool DepthAlarmEnable MEMBER DepthAlarmEnable)
  Q_PROPERTY(double DepthAlarmMin MEMBER DepthAlarmMin)
  Q_PROPERTY(double DepthAlarmMax MEMBER DepthAlarmMax)
  Q_PROPERTY(bool ApplyUnescoDepth READ ApplyUnescoDepth WRITE SetApplyUnescoDepth)

public:
  static constexpr double kAltEchoLimit = 1400000;
  static constexpr int kProfileJump = 50; // psi between records that still add a profile point
  static constexpr double kPsiPerMbar = 0.0145037681;

  explicit TConBathy(QObject *owner = nullptr);
  ~TConBathy() override;

  // --- Overrides ---
  void SetActive(bool value) override;
  void ConNodeListChanged(TNodes nd) override;
  void Write(const TConMsg &msg) override;
  bool CheckParamsValid() override;
  void BBUser(const TConMsg &msg, ByteSpan body) override;
  void HeadData(TConMsg &msg) override;
  void DoParams() override;

  // --- Parameter block ---
  uint32_t ParamDQTempN() const { return GetLE<uint32_t>(Params, bathy::prm::DQTempN); }
  uint32_t ParamDQPressN() const { return GetLE<uint32_t>(Params, bathy::prm::DQPressN); }
  int32_t ParamAltOffset() const { return GetLE<int32_t>(Params, bathy::prm::AltOffset); }
  int16_t ParamDQOffset() const { return GetLE<int16_t>(Params, bathy::prm::DQOffset); }
  int16_t ParamDQZero() const { return GetLE<int16_t>(Params, bathy::prm::DQZero); }
  int16_t ParamLatitude() const { return GetLE<int16_t>(Params, bathy::prm::Latitude); }
  void SetParamDQTempN(uint32_t v);
  void SetParamDQPressN(uint32_t v);
  void SetParamAltOffset(int32_t v);
  void SetParamDQOffset(int16_t v);
  void SetParamDQZero(int16_t v);
  void SetParamLatitude(int16_t v);
  // The block every field of which is the default.
  static std::array<uint8_t, bathy::kParamsLen> DefaultParams();

  // --- Modes and choices ---
  TBathyMode DensityMode() const { return densityMode_; }
  TBathyMode BarometerMode() const { return barometerMode_; }
  TBathyMode LocVOSMode() const { return locVOSMode_; }
  void SetDensityMode(TBathyMode m);
  void SetBarometerMode(TBathyMode m);
  void SetLocVOSMode(TBathyMode m);
  bool ApplyUnescoDepth() const { return applyUnescoDepth_; }
  void SetApplyUnescoDepth(bool on);
  bool DisplayConductivity() const { return displayConductivity_; }
  void SetDisplayConductivity(bool on);
  uint8_t RangeUnits() const { return rangeUnits_; }
  void SetRangeUnits(uint8_t units);
  double ToRangeUnits(double metres) const;
  double FromRangeUnits(double value) const;
  static double UnitFactor(uint8_t units);
  static const char *UnitSuffix(uint8_t units);
  static const char *UnitName(uint8_t units);
  bool IsV7Board() const { return GetBoardType() == 15; }
  // Every global latitude change: a V7 board takes it into its parameters.
  void LatitudeChanged();

  // --- Settings ---
  bool LoadSettings();
  void SaveParams();
  void LoadDisplaySettings(TRegistryCtrl *reg, const std::string &key);
  void LoadPopupVisibility(TRegistryCtrl *reg, const std::string &key);
  void SaveDisplaySettings(TRegistryCtrl *reg, const std::string &key);
  bool SettingsLoaded() const { return settingsLoaded_; }

  // --- Profile (the store, its files and its transfer to the slaves) ---
  void ClearProfiles(bool announce);
  // A live point at index n (absolute psi, rounded); from a file the
  // values already at n are kept. The index used, -1 when none.
  int AddProfilePoint(int n, bool live);
  // Asks for a file and reads it; false when nothing was read (the reason
  // shown to the operator unless cancelled).
  bool LoadProfileDialog();
  bool SaveProfileDialog();
  // The profile file (ProfileFileName): read whole into a scratch store and
  // taken only when all of it reads; else the store stays and `why` says
  // why the file was refused.
  bool ReadProfileFile(std::string &why);
  bool WriteProfileFile(std::string &why);
  void AnnounceProfiles();
  void SendProfileAnnounce(uint8_t records);
  void RequestProfileRecord(uint8_t r);
  void SendProfileRecord(uint8_t r);
  TBathyProfiles &Profiles() { return *profiles_; }
  const TBathyProfiles &Profiles() const { return *profiles_; }
  std::string ProfileFolder;
  std::string ProfileFileName;
  // The dialogs (tests answer them).
  std::function<std::string(const std::string &folder)> ChooseLoadFile;
  std::function<std::string(const std::string &folder, const std::string &proposed)> ChooseSaveFile;

  // --- Popups ---
  enum class TPopup { Setup, Offset, Diag, DQ, CT, Profile };
  bool PopupVisible(TPopup p) const;
  void ShowPopup(TPopup p, bool show);
  void TogglePopup(TPopup p) { ShowPopup(p, !PopupVisible(p)); }
  bool SetupPopupVisible() const { return PopupVisible(TPopup::Setup); }
  bool OffsetPopupVisible() const { return PopupVisible(TPopup::Offset); }
  bool DiagPopupVisible() const { return PopupVisible(TPopup::Diag); }
  bool DQPopupVisible() const { return PopupVisible(TPopup::DQ); }
  bool CTPopupVisible() const { return PopupVisible(TPopup::CT); }
  bool ProfilePopupVisible() const { return PopupVisible(TPopup::Profile); }
  TfrmPopupBathySetup *SetupPopup() const;
  TfrmPopupBathyOffset *OffsetPopup() const;
  TfrmPopupBathyDiag *DiagPopup() const;
  TfrmPopupBathyCoeffsDQ *DQPopup() const;
  TfrmPopupBathyCoeffsCT *CTPopup() const;
  TfrmPopupBathyProfile *ProfilePopup() const;
  QWidget *PopupOwner = nullptr;
  std::array<QPoint, 6> PopupPosn{};
  // Setup, diagnostics, DQ, CT, offsets: whether the window's menu offers it.
  bool SetupFormEnable = true, DiagFormEnable = true, DQFormEnable = true, CTFormEnable = true, OffsetFormEnable = true;

  // Forwarding to the profile chart (nothing while it is closed).
  void AddProfileChartPoint(int quantity, double value, int index);
  void ProfileChartNew();
  void ProfileChartSaved();
  void ProfileChartLoaded();
  void ProfileChartReload();
  void SetProfileChartQuantity(int quantity);
  int ProfileChartQuantity() const { return chartQuantity_; }
  // Record 7 at the profile length, rounded: the end depth in captions.
  std::string EndDepthText() const;

  // --- Globals (the current ones unless set) ---
  void SetGlobals(TConGlobals *g);
  TConGlobals *Globals() const;

  // --- Blocks and the record copy ---
  std::array<uint8_t, bathy::kParamsLen> Params{};
  std::array<uint8_t, bathy::kCoeffsLen> Coeffs{};
  std::array<uint8_t, bathy::kRecLen> Rec{};
  double CoeffD(size_t at) const { return GetLE<double>(Coeffs, at); }
  uint32_t CoeffSerial() const { return GetLE<uint32_t>(Coeffs, bathy::cf::DQSerial); }
  uint32_t CoeffCTSerial() const { return GetLE<uint32_t>(Coeffs, bathy::cf::CTSerial); }
  uint8_t RecHeadType() const { return Rec[bathy::rec::HeadType]; }

  // --- Converted values ---
  double AbsPressure = 0; // psi
  double DQTemperature = 0;
  bool PressureValid = false;
  double GaugePsi = 0, GaugeBar = 0;
  double Conductivity = 0, Temperature = 0;
  bool CTValid = false;
  double Salinity = 0;
  bool SalinityValid = false;
  double SoundSpeed = 0;
  bool SoundSpeedValid = false;
  double Density = 0;
  bool DensityValid = false;
  uint32_t Altitude = 0; // the raw echo
  bool AltitudeValid = false;
  double InternalTemp = 0;
  bool InternalTempValid = false;
  double Depth = 0;
  bool DepthValid = false;
  double DensityInUse = 0, BarometerInUse = 0, VOSInUse = 0;
  uint8_t DensitySource = 0, BarometerSource = 0, VOSSource = 0;
  bool AlarmActive = false;
  bool NoCT = false;
  std::string NodeName;
  bool DepthAlarmEnable = false;
  double DepthAlarmMin = 2.0, DepthAlarmMax = 10.0;
  // Records dropped for being shorter than their layout.
  uint64_t ShortRecords = 0;

  // The conversion steps of one record (public for the tests).
  void CalcDigiquartz();
  void CalcCTProbe();
  void DecodeDigBat();
  void CalcSalinity();
  void CalcSoundSpeed();
  void CalcDensity();
  void CalcStandardDepth();
  void CalcUnescoDepth();
  void UpdateBarometer();
  void UpdateVOS();
  void UpdateDensity();
  void SendInfo();
  // The alarm of the depth just computed.
  void CheckDepthAlarm();

  // --- Events ---
  TBathyDataEvent OnBathyData;
  TNotifyEvent OnProfileLoaded;
  TBathyModeEvent OnDensityMode, OnBarometerMode, OnLocVOSMode;
  TNotifyEvent OnDepthAlarm;
  TNotifyEvent OnDisplayToggle;
  TNotifyList UnitsChangedNotifyList;
  TBathyUnitsChangeEvent OnBathyUnitsChange;

private:
  void ProcessParams(const TConMsg &msg);
  void ProcessInfo(const TConMsg &msg);
  void ProcessProfileAnnounce(const TConMsg &msg);
  void ProcessProfileRequest(const TConMsg &msg);
  void ProcessProfileRecord(const TConMsg &msg);
  void InitInfoMsg();
  void InitParamsMsg();
  TConMsg ParamsMsg() const;
  void SendParamsToSlaves();
  void RefreshCoeffPopups();

  TConGlobals *globals_ = nullptr;
  QPointer<TConGlobals> latitudeSource_;
  // A digital record as received (DecodeDigBat reads it).
  std::array<uint8_t, bathy::kRecLen> digital_{};
  std::unique_ptr<TBathyProfiles> profiles_;
  // The transfer of the profile to the slaves. The master sends a record
  // to every slave at once, so a record already sent since the last
  // announcement is not sent again for a second slave's request (bit r:
  // record r sent). A slave asks for the next record only after the one it
  // asked for (-1: none asked for), never for copies meant for another.
  uint8_t profileRecordsSent_ = 0;
  int profileRecordAwaited_ = -1;
  TBathyMode densityMode_ = bmMeasured, barometerMode_ = bmMeasured, locVOSMode_ = bmMeasured;
  bool applyUnescoDepth_ = false;
  bool displayConductivity_ = false;
  uint8_t rangeUnits_ = 0;
  bool settingsLoaded_ = false;
  int chartQuantity_ = 0;
  QPointer<TfrmPopupBathySetup> setupForm_;
  QPointer<TfrmPopupBathyOffset> offsetForm_;
  QPointer<TfrmPopupBathyDiag> diagForm_;
  QPointer<TfrmPopupBathyCoeffsDQ> dqForm_;
  QPointer<TfrmPopupBathyCoeffsCT> ctForm_;
  QPointer<TfrmPopupBathyProfile> profileForm_;
};
