#pragma once
// "Communication Settings": one serial port's line settings and flow
// control. The port fills it and reads it back (TDcComPort::ShowSettings);
// the four shortcut buttons only set the flow-control controls.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TRadioGroup;


class TCommFrm : public QDialog {
  Q_OBJECT

public:
  explicit TCommFrm(QWidget *owner = nullptr);

  void sbHwRtcCtsClick();
  void sbHwDtrDsrClick();
  void sbSwXonXoffClick();
  void sbClearAllClick();

  QPushButton *Button1, *Button2;
  QGroupBox *GroupBox1, *GroupBox2;
  // The port number (the edit with its up-down control).
  QSpinBox *edComPort;
  QComboBox *cbBaudRate;
  QLineEdit *meUserBaud;
  QComboBox *cbStopBits, *cbDataBits, *cbParity;
  QCheckBox *ckCts, *ckDsr, *ckXOut, *ckXIn;
  TRadioGroup *rgRts, *rgDtr;
  QPushButton *sbHwRtcCts, *sbHwDtrDsr, *sbSwXonXoff, *sbClearAll;
};
