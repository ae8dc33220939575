#pragma once
// "Talmira Setup": the multibeam network page of the setup window. Lists the
// multibeam sonars heard in the last five seconds, shows the selected one's
// identifier, firmware, address and mask, and takes a new address and mask
// for it; ApplySettings stores them in that sonar's configuration record
// and raises the programming request the multibeam link acts on.

#include "heads/setup/TalmiraStatus.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TRegistryCtrl;


class TfrmTalmiraSetup : public QDialog {
  Q_OBJECT

public:
  TfrmTalmiraSetup(QWidget *owner, TRegistryCtrl *store);

  void FormShow();
  // Lists the sonars heard in the last five seconds of StatusCopy.
  void RefreshSonars();
  void ShowSelectedSonar();
  void cb_SonarsChange();
  // An octet edit changed: text that is not a number up to 255 becomes "0".
  void CheckOctetText(QLineEdit *edit);
  void UpdateEditColours();
  // Stores the choice (after the setup window's checks and confirmation).
  void ApplySettings();

  TTalmiraStatusTable StatusCopy{};
  int DetectedCount() const { return int(detected_.size()); }
  int SelectedIndex() const { return selectedIndex_; }
  uint16_t SelectedId() const { return selectedId_; }
  uint32_t CurrentAddress() const { return currentAddress_; }
  uint32_t CurrentMask() const { return currentMask_; }
  uint32_t NewAddress() const;
  uint32_t NewMask() const;
  bool UseFixedIp() const { return useFixedIp_; }

  QLabel *lblPressOk;
  QCheckBox *cbTalmiraEnabled;
  QLabel *txt_NumDetected;
  QComboBox *cb_Sonars;
  // First to last octet: A4, A3, A2, A1.
  QLineEdit *txt_AltA4, *txt_AltA3, *txt_AltA2, *txt_AltA1;
  QLineEdit *txt_SubA4, *txt_SubA3, *txt_SubA2, *txt_SubA1;
  QLabel *txt_SonarID, *txt_Firmware, *lblFirmware2, *txt_Firmware2, *txt_IPAddress, *txt_Subnet;
  QCheckBox *cbUseFixedIP;
  QPushButton *btnOK, *btnCancel;

protected:
  void showEvent(QShowEvent *event) override;

private:
  std::array<QLineEdit *, 4> AddressEdits() const { return {txt_AltA4, txt_AltA3, txt_AltA2, txt_AltA1}; }
  std::array<QLineEdit *, 4> MaskEdits() const { return {txt_SubA4, txt_SubA3, txt_SubA2, txt_SubA1}; }
  void FillEdits(uint32_t address, uint32_t mask);

  TRegistryCtrl *store_;
  std::vector<int> detected_; // indexes into StatusCopy
  int selectedIndex_ = 0;     // 1-based into detected_, 0 for none
  uint16_t selectedId_ = 0;
  uint16_t lastShownId_ = 0;
  uint32_t currentAddress_ = 0, currentMask_ = 0;
  std::array<uint8_t, 250> template_{};
  bool useFixedIp_ = false;
  bool filling_ = false;
};
