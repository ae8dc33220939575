#pragma once
// TfrmPopupSidescanPosition: the "Position" popup of a sidescan head node:
// the towfish layback, 0 to 200 m behind the ship, which the node sends
// with each line for the plot's georeferencing. A value beyond the limits
// is held to the nearer one. Only the master of the head sets it.

#include "core/widgets/Popup.h"
#include "sonar/node/SonarPopups.h"

#include <QPointer>

class QPushButton;
class TConSidescan;
class TFloatSpinEdit;

class TfrmPopupSidescanPosition : public TfrmPopup, public TSonarPopupView {
  Q_OBJECT

public:
  static constexpr double kMaxLayback = 200; // metres

  // data: the sidescan node.
  TfrmPopupSidescanPosition(QWidget *owner, QObject *data);

  // The editor from the node, enabled only for the head's master.
  void ReadNode() override;

  TFloatSpinEdit *seLayback;
  QPushButton *btnOK;

protected:
  void Loaded() override;

private:
  void seLaybackChange(double value);

  QPointer<TConSidescan> node_;
};
