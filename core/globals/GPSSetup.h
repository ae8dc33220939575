#pragma once
// TfrmGPSSetup: the modal "GPS Setup" dialog of the global-state node. It
// chooses the GPS sentences that feed the position, course and speed,
// heading and system clock, the grid conversion (UTM or OSGB), the
// ellipsoid, the vertical datum, a UTM zone override and a user-defined
// datum shift, writing each choice straight into the node. The node's
// ShowGPSSetup opens it and saves the GPS settings when it returns.
//
// The user-defined datum is stored all or none: while any of its numbers is
// not a number the node keeps the whole datum as it was, and the panel
// cannot be left ("Return" or closing) until every field holds a number.

#include "core/globals/ConGlobals.h"

#include <QDialog>
#include <QPointer>
#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TfrmGPSSetup : public QDialog {
  Q_OBJECT

public:
  static constexpr int kHeight = 190;
  static constexpr int kHeightWithZone = 265;
  static constexpr const char *kDatumError = "Error: Check Geodetic Shift Parameters!!";

  // node: the global-state node it edits (none: the current one).
  explicit TfrmGPSSetup(TConGlobals *node, QWidget *parent = nullptr);

  TConGlobals *Node() const { return node_; }
  bool ControlsFilled() const { return controlsFilled_; }

  // Validates every user-datum field and stores them all into the node, or
  // none; true when stored (always while the controls are being filled).
  bool StoreUserDatum();
  void UpdateEnables();

  QGroupBox *gbSelectMessage;
  QComboBox *cbLatLon, *cbCogSog, *cbHeading, *cbSetTime;
  QCheckBox *ckbLLtoEN;
  QRadioButton *radUTM, *radOSGB;
  QGroupBox *gbUTM;
  QComboBox *cbEllipsoid;
  QLabel *stEllipsoidAreas;
  QCheckBox *cbUserDatumEn;
  QPushButton *butEditUser;
  QGroupBox *gbOSGB;
  QComboBox *cbVertDatum;
  QCheckBox *CheckBoxUTMZoneOverride;
  QGroupBox *GroupBoxUTMZoneOverride;
  QSpinBox *SpinEditMeridian;
  QComboBox *ComboBoxParallel;
  QGroupBox *gbUserDatum;
  QLineEdit *edDatumName, *edSemiMajor, *edInvFlat, *edDeltaX, *edDeltaY, *edDeltaZ, *edRotX, *edRotY, *edRotZ,
      *edScale;
  QPushButton *butReturn;

  // The area texts of the ellipsoids, in list order.
  static const std::array<const char *, 10> kEllipsoidAreas;

  // Refuses to close while the user-datum panel holds a field that is not
  // a number.
  void done(int result) override;

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void FormCreate();
  void FormResize();
  void ShowUserDatum();
  bool FormCloseQuery();
  void ckbLLtoENClick();
  void cbEllipsoidChange(int index);
  void CheckBoxUTMZoneOverrideClick();
  void UTMZoneChanged();
  void cbUserDatumEnClick();
  void butReturnClick();
  QString EllipsoidArea(int index) const;

  QPointer<TConGlobals> node_;
  bool controlsFilled_ = false;
  int width_ = 0; // as wide as the controls need
};
