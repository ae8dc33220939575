#pragma once
// TfrmPopupSidescanInstallation: the "Installation" popup of a sidescan
// waterfall: how its lines are georeferenced (from GPS or from a USBL
// unit's positions), which compass gives the heading, and where each
// transducer lies from the position's source (metres here, centimetres in
// the plot). The unit list follows the positioning units and beacons in
// use while the popup is open.

#include "core/widgets/Popup.h"

#include <QPointer>
#include <QStringList>

class QGroupBox;
class QLabel;
class QComboBox;
class QListWidget;
class QPushButton;
class TConGlobals;
class TFloatSpinEdit;
class TRadioGroup;
class TSidePlot;

class TfrmPopupSidescanInstallation : public TfrmPopup {
  Q_OBJECT

public:
  static constexpr int kINSUnitID = 304;
  static constexpr double kOffsetLimit = 500; // metres either way

  // data: the plot.
  TfrmPopupSidescanInstallation(QWidget *owner, QObject *data);
  // Hands the georeferencing choice and the shown offsets to the plot once
  // more and leaves the notify lists.
  ~TfrmPopupSidescanInstallation() override;

  // The entries of the unit list; an empty list offers "R0". The entry of
  // the plot's unit is chosen; a plot without a unit (-1) takes the first.
  void SetUnitIDList(QStringList list);
  // The unit an entry names: "R0" 0, "T7" 7, "B302" 302, "INS" 304; -1
  // for an entry that names none.
  static int EntryUnitID(const QString &entry);
  // The list the plot opens the popup with: "R0" and "T1".."T16" for the
  // positioning units in use, then the beacons "B301".."B303" and "INS".
  static QStringList OpeningUnitList(const TConGlobals &g);
  // After a change of the positioning units: "R0", "T1".."T255".
  static QStringList NavUnitList(const TConGlobals &g);
  // After a change of the beacons: "B301".."B303", "INS".
  static QStringList BeaconUnitList(const TConGlobals &g);

  // Handlers, public for the tests.
  void rgGeoreferenceClick();
  void rgHeadingClick();
  void lbHeadClick();
  void ComboBoxUnitIDChange();

  bool PortShown() const { return port_; }

  TRadioGroup *rgGeoreference, *rgHeading;
  QGroupBox *gbGPSOffset;
  QListWidget *lbHead;
  QLabel *labX, *labY, *labXUnit, *labYUnit;
  TFloatSpinEdit *seXOffset, *seYOffset;
  QWidget *panUnitID;
  QLabel *labUnitID;
  QComboBox *ComboBoxUnitID;
  QPushButton *btnOK;

protected:
  void Loaded() override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void SettingsToControls();
  void UpdateOffsetCaption();
  void UpdateOffsetLabels();
  void EnableOffsetControls();
  void EnableUnitControls();
  void SelectHead(bool port);
  void ShowHeadOffsets();
  void OffsetChange(TFloatSpinEdit *edit, double value);
  // The shown transducer's offsets from the editors, then all four to the
  // plot.
  void HandOffsets();

  QPointer<TSidePlot> plot_;
  QPointer<TConGlobals> globals_;
  bool port_ = true;
};
