#pragma once
// TfrmPellixINSCfgSetup: the "Pellix INS Cfg Setup" dialog of the inertial
// navigation unit (head type 37). It shows, read-only, the two sensor ports'
// settings and the unit's address that the record holds as 8-byte
// floating-point values; OK stores the record, unchanged, as "BBUser" under
// "Heads\PellixINS <node>" of the head's settings store (nothing is written
// into the unit).

#include "heads/dialogs/BasicUserCfgSetupForm.h"

#include <array>
#include <string>

class QComboBox;
class QLabel;
class TRegistryCtrl;

class TfrmPellixINSCfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  explicit TfrmPellixINSCfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  void StoreControls() override;

  const std::string &Section() const { return section_; }

  // Per port: baud, data, parity, stop, time-out, power.
  struct TPort {
    QComboBox *cbBaud, *cbData, *cbParity, *cbStop, *cbTmo, *cbPower;
  };
  std::array<TPort, 2> Port;
  QLabel *panAddress;
  QPushButton *btnSaveCfg, *btnLoadCfg;

private:
  TRegistryCtrl *store_ = nullptr;
  std::string section_;
};
