#pragma once
// TfrmPopupKorNavAppSetup: the "Nav Setup" popup of the navigation window:
// display units and coordinate system, which transponders and the
// responder the positioning head pings (sixteen boxes a page, pages of
// sixteen with 8-bit IDs), which remote beacons are used and the one
// sentence form their strings must have, and a few window options. Units,
// coordinates and sentence form apply at once and come back on "Cancel";
// the unit and beacon selections are published at once; the edited head
// parameters are sent on "Ok". The popup's data is the window.

#include "core/widgets/Popup.h"
#include "positioning/head/KorNavMessages.h"

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QSpinBox;
class TRadioGroup;
class TbaKorNavForm;

class TfrmPopupKorNavAppSetup : public TfrmPopup {
  Q_OBJECT

public:
  TfrmPopupKorNavAppSetup(QWidget *owner, QObject *data);
  ~TfrmPopupKorNavAppSetup() override;

  void RefreshUnitPage();
  void ShowUnitPage(int page);
  void RefreshRemoteGroup();
  void ReloadParameters();
  void OkButtonClick();
  void CancelButtonClick();

  const TKorNavParams &WorkingParams() const { return params_; }
  uint8_t WorkingBeacons() const { return beacons_; }

  QComboBox *ImperialMetricComboBox = nullptr;
  TRadioGroup *rgCoordinateSystem = nullptr;
  QCheckBox *ChkHints = nullptr;
  QGroupBox *gbResponder = nullptr;
  QCheckBox *ck_Resp = nullptr;
  QGroupBox *gbCheckBoxArray = nullptr;
  std::array<QCheckBox *, 16> CheckBoxTransponder{};
  QSpinBox *udTranspIdx = nullptr;
  QGroupBox *gb_Remote = nullptr;
  std::array<QCheckBox *, 3> CheckBoxBeacon{};
  QComboBox *BeaconStringComboBox = nullptr;
  QCheckBox *ck_Checksum = nullptr;
  QCheckBox *ck_BeepOnPingOk = nullptr;
  QCheckBox *ck_SonarSync = nullptr;
  QCheckBox *ck_AutoRangeOn = nullptr;
  QPushButton *OkButton = nullptr, *CancelButton = nullptr;

protected:
  void Loaded() override;

private:
  void FormCreate();
  void CheckBoxTransponderClick(QCheckBox *box);
  void SetBeaconType(int index);
  bool IdBits8() const { return params_.Bytes[kornavparams::IdBits] == 8; }
  void PublishUnits();

  TbaKorNavForm *window_ = nullptr;
  class TConGlobals *globals_ = nullptr;
  TKorNavParams params_;
  uint8_t beacons_ = 0;
  int openedCoordinates_ = 0;
  bool openedImperial_ = false;
  int openedBeaconType_ = 0;
  bool paging_ = false;
};
