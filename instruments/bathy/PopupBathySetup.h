#pragma once
// The bathy node's settings popups. "Bathy Setup": where the speed of
// sound, density and barometric pressure come from (manual or measured),
// the depth alarm window, conductivity or salinity in the window, the range
// units (the alarm limits follow them, as whole numbers) and the UNESCO
// depth formula. "Bathy Offsets": the zero, vertical and altimeter offsets
// in the node's range units (held in millimetres) and, in service mode, the
// quartz sensor's counting cycles.

#include "core/widgets/Popup.h"

#include <QPointer>

class QComboBox;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TConBathy;
class TFloatSpinEdit;

class TfrmPopupBathySetup : public TfrmPopup {
  Q_OBJECT

public:
  TfrmPopupBathySetup(QWidget *owner, QObject *data);

  void cmbManVOSPropertiesChange();
  void cmbManDensPropertiesChange();
  void cmbManBaroPropertiesChange();
  void chkAlarmOnClick();
  void seAlarmMinPropertiesChange();
  void seAlarmMaxPropertiesChange();
  void ShowAlarmDepth(TFloatSpinEdit *edit, double depth);
  void radConductivityClick();
  void ComboBoxUnitsChange();
  void chkUnescoClick();
  void btnOKClick() { close(); }

  QComboBox *cmbManVOS, *cmbManDens, *cmbManBaro;
  QComboBox *cmbFailVOS, *cmbFailDens, *cmbFailBaro;
  QWidget *gbFailure;
  QCheckBox *chkAlarmOn;
  TFloatSpinEdit *seAlarmMin, *seAlarmMax;
  QLabel *Label1, *Label2;
  QRadioButton *radSalinity, *radConductivity;
  QComboBox *ComboBoxUnits;
  QCheckBox *chkUnesco;
  QPushButton *btnOK;

protected:
  void Loaded() override;

private:
  void FormCreate();

  QPointer<TConBathy> node_;
  int unitsShown_ = 0;
};

class TfrmPopupBathyOffset : public TfrmPopup {
  Q_OBJECT

public:
  TfrmPopupBathyOffset(QWidget *owner, QObject *data);
  ~TfrmPopupBathyOffset() override;

  void seDQZeroChange();
  void seDQOffsetChange();
  void seAltOffsetChange();
  void seDQPressNChange();
  void seDQTempNChange();
  // The offsets and unit captions again (the node's units changed).
  void RefreshOffsets();

  TFloatSpinEdit *seDQZero, *seDQOffset, *seAltOffset;
  QLabel *labUnitZero, *labUnitOffset, *labUnitAlt;
  QSpinBox *seDQTempN, *seDQPressN;

protected:
  void Loaded() override;

private:
  // The millimetres an offset edit's value stands for; false when the
  // value is outside the edit's limits.
  bool OffsetMm(const TFloatSpinEdit *edit, int &mm) const;

  QPointer<TConBathy> node_;
};
