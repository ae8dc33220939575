#pragma once
// The altimeter's popups: setup (the altimeter's own speed of sound, the
// correction mode, the display unit), offsets (the vertical offset in the
// display unit), diagnostics (every accepted line as it came) and the
// window's application setup. The first three edit a TConAltimeter, the
// last the altimeter window.

#include "core/widgets/Popup.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TAltimeterProcessor;
class TConAltimeter;
class TFloatSpinEdit;
class TLED;
class TPanel;
class TRadioGroup;
class TbaAltimeterForm;

class TfrmPopupAltimeterSetup : public TfrmPopup {
  Q_OBJECT

public:
  TfrmPopupAltimeterSetup(QWidget *owner, QObject *data);

  void cbVOSChange();
  void rgVOSModeClick();
  void ComboBoxUnitsChange();

  QComboBox *cbVOS = nullptr;
  TRadioGroup *rgVOSMode = nullptr;
  QComboBox *ComboBoxUnits = nullptr;

private:
  QPointer<TConAltimeter> node_;
};

class TfrmPopupAltimeterOffset : public TfrmPopup {
  Q_OBJECT

public:
  TfrmPopupAltimeterOffset(QWidget *owner, QObject *data);
  ~TfrmPopupAltimeterOffset() override;

  // Shows the offset in the display unit with the unit's suffix.
  void ShowOffset();
  void seAltOffsetChange();

  TFloatSpinEdit *seAltOffset = nullptr;
  QLabel *lblUnits = nullptr;

private:
  QPointer<TConAltimeter> node_;
};

class TfrmPopupAltimeterDiagnostic : public TfrmPopup {
  Q_OBJECT

public:
  TfrmPopupAltimeterDiagnostic(QWidget *owner, QObject *data);
  ~TfrmPopupAltimeterDiagnostic() override;

  void TextArrived();

  TLED *rxLED = nullptr;
  TPanel *panAltimeterData = nullptr;

private:
  QPointer<TConAltimeter> node_;
};

class TfrmPopupAltimeterAppSetup : public TfrmPopup {
  Q_OBJECT

public:
  TfrmPopupAltimeterAppSetup(QWidget *owner, QObject *data);

  void OkButtonClick();

  QCheckBox *chkHints = nullptr;
  QCheckBox *chkAltimeterIsGlobal = nullptr;
  QPushButton *OkButton = nullptr;
  QPushButton *CancelButton = nullptr;

private:
  QPointer<TbaAltimeterForm> form_;
};
