#pragma once
// "Qel Setup": the three settings of the ISA interface card that the card
// driver links read ("System": "LanEnabled", "IoBase", "Irq").

#include <QDialog>
#include <string>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TRegistryCtrl;

class TfrmQelSetup : public QDialog {
  Q_OBJECT

public:
  TfrmQelSetup(QWidget *owner, TRegistryCtrl *store);

  void FormShow();
  void OkButtonClick();
  // Writes the controls; false (with the reason shown) when "Io Base" is not
  // a hexadecimal number, after "LanEnabled" was stored.
  bool StoreSettings();

  QCheckBox *cbQelEnabled;
  QGroupBox *gbIsa;
  QLineEdit *meQelBase;
  QSpinBox *seQelIrq;
  QPushButton *OkButton, *CancelButton;

protected:
  void showEvent(QShowEvent *event) override;

private:
  TRegistryCtrl *store_;
  std::string section_ = "System";
};
