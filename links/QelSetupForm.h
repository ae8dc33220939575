#pragma once
// The link settings of one interface-card channel, edited straight in its
// channel key: baud rate, V3 framing, the receive thread's sleep time and
// the event character (always off). The values are stored when the dialog
// is destroyed after OK, so that a correction its caller makes to the baud
// list in between is what the key receives.

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class TRegistryCtrl;

class TQelSetupForm : public QDialog {
  Q_OBJECT

public:
  TQelSetupForm(QWidget *owner, const std::string &key, TRegistryCtrl *store);
  ~TQelSetupForm() override;

  void FormCreate();
  void FormDestroy();

  // Public: the caller reads and may correct the chosen baud index.
  QComboBox *cmbComBaud;
  QCheckBox *cbComV3Mode;
  QSpinBox *seRxSleepTime;
  QCheckBox *cbUseEventChar;
  QPushButton *btnOK, *btnCancel;

private:
  std::string key_;
  TRegistryCtrl *store_;
};
