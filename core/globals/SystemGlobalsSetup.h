#pragma once
// TfrmSystemGlobalsSetup: the "Environment" popup of the global-state node.
// It edits the manual velocity of sound, density, barometric pressure and
// latitude, shows the local gravity, and edits the barometer offset and
// sensor height, writing straight into the node. It follows the node's
// values while open; a value typed outside an edit's limits is not applied.
//
// The main window's environment command toggles it through the node
// (TConGlobals::ToggleSettingsPopup).

#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/Panel.h"
#include "core/widgets/Popup.h"

class QGroupBox;

class TfrmSystemGlobalsSetup : public TfrmPopup {
  Q_OBJECT

public:
  // data: the global-state node (none: the current one).
  TfrmSystemGlobalsSetup(QWidget *owner, QObject *data);
  // Leaves the node's lists and hands the VOS limits back to the node.
  ~TfrmSystemGlobalsSetup() override;

  TConGlobals *Node() const { return node_; }
  // The VOS limits the popup works with.
  int32_t VOSLow = 1400;
  int32_t VOSHigh = 1600;

  QGroupBox *gbManual, *gbBarometer;
  TFloatSpinEdit *seManualVOS, *seDensity, *seManualBarometer, *seLatitude;
  TFloatSpinEdit *seBarometerOffset, *seBarometerHeight;
  TPanel *panLocGravity;

  // Notifications from the node.
  void VOSChanged(QObject *sender);
  void LatitudeChanged(QObject *sender);
  void BarometerChanged(QObject *sender);
  void DensityChanged(QObject *sender);
  void GravityChanged(QObject *sender);

protected:
  // Subscribes to the node, sets the VOS limits and fills the controls.
  void Loaded() override;

private:
  void FormCreate();
  void FillControls();
  // Writes a value into an edit unless the operator is typing in it.
  void ShowValue(TFloatSpinEdit *edit, double value);
  void ShowGravity();
  // An edit's change: passes a value within the edit's limits to setter.
  void EditChange(TFloatSpinEdit *edit, double value, void (TConGlobals::*setter)(double));

  QPointer<TConGlobals> node_;
};
