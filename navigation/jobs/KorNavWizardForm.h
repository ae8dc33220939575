#pragma once
// TKorNavWizardForm: the seven-page "Setup" dialog that creates a
// navigation job: where it is kept, how GPS positions are converted, the
// compass references of ship and vehicle, the vehicle's unit, the vessel
// and its offsets, and the USBL installation. It works on a copy of a job
// record; "Finish" stores the job, makes it the current and most recent
// job, makes its folder and writes "job.reg" there. A folder that cannot
// be made is reported and the dialog stays open.

#include "navbase/NavJobs.h"

#include <QDialog>
#include <QSize>
#include <array>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QStackedWidget;
class QTableWidget;
class TChartDisplay;
class TConGlobals;
class TLogger;
class TNavPaintBox;
class TRegistryCtrl;
class TfrmPopupKorNavSetup;

struct TKorNavWizardContext {
  bool Imperial = false;    // the positioning head's imperial units
  bool VehicleMode = false; // the navigation window's vehicle layout
  // The default job folder ("NavJob" in the data folder), with a "/".
  std::string DefaultFolder;
  TLogger *Logger = nullptr;      // the log folder in vehicle mode
  TChartDisplay *Chart = nullptr; // takes the vessel's name as typed
};

class TKorNavWizardForm : public QDialog {
  Q_OBJECT

public:
  static constexpr int kPages = 7;
  static constexpr double kFeetPerMetre = 3.2808399;

  TKorNavWizardForm(QWidget *owner, const TKorNavWizardContext &context);

  void SetSetupForm(TfrmPopupKorNavSetup *form);
  void SetUnitIDList(const std::vector<std::string> &list);

  int Page() const { return page_; }
  const TNavJobRec &Job() const { return job_; }
  double Factor() const { return factor_; }
  std::string SuggestJobName() const;
  // The unit slot of a unit text: "R0" 0, "T5" 5, "B302" 302, "INS" the
  // INS slot 304; -1 for anything else.
  static int UnitSlotOf(const std::string &text);

  // Buttons; true when the step was taken.
  bool NextClick();
  void PreviousClick();
  // True when the job was stored and the dialog accepted.
  bool FinishClick();
  void StartChoiceClick();
  void FolderButtonClick();
  void butReturnClick();
  // Set once the operator has gone past the first page: cancelling then
  // asks before the settings entered are thrown away.
  bool FilledIn() const;
  void reject() override;

  // --- Controls ---
  QStackedWidget *Pages;
  QPushButton *btCancel, *btNext, *btFinish, *btPrevious;
  // 0
  QRadioButton *rbBlank, *rbLast, *rbRecent;
  QListWidget *lbRecent;
  // 1
  QLineEdit *edFolder, *edName;
  QPushButton *btFolder;
  // 2
  QRadioButton *rbFixed, *rbMobile;
  QCheckBox *ckGPS;
  QGroupBox *gbDatum, *gbDatumLL, *gbDatumUTM, *gbGPS, *gbConversion, *gbUTM, *gbOSGB, *gbUserDatum;
  QComboBox *cbDatumType, *cbGridEllipsoid;
  QTableWidget *grDatumLL, *grDatumUTM;
  QComboBox *cbLatLon, *cbCogSog, *cbHeading, *cbSetTime, *cbEllipsoid, *cbVertDatum;
  QLabel *lblAreas;
  QCheckBox *ckLLtoEN, *ckUserDatum;
  QRadioButton *radUTM, *radOSGB;
  QPushButton *btEditDatum, *butReturn;
  std::array<QLineEdit *, 10> edDatum{}; // name, then the nine numbers
  // 3
  QComboBox *cbHeadingSource, *cbNorth;
  QDoubleSpinBox *seVariation, *seGridAngle, *seMagToGrid;
  // 4
  QComboBox *cbVehicle, *cbVehCompass, *cbVehDepth, *cbUnitID;
  QGroupBox *gbInstall;
  QLabel *lblUnitID;
  QTableWidget *grXpdr, *grVehAngles;
  // 5
  QLineEdit *edVesselName;
  std::array<QScrollBar *, 4> sbVessel{};
  QTableWidget *grVessel, *grAntenna, *grXdcrPos;
  QLabel *lblUnits;
  TNavPaintBox *pbVessel;
  // 6
  QComboBox *cbAttSensor;
  QTableWidget *grAttSens, *grShipAttAng, *grShipAttPos;
  QGroupBox *gbShipAtt;
  TNavPaintBox *pbXdcr;

private:
  void BuildStartPages();
  void BuildPositioningPage();
  void BuildMotionPage();
  void BuildVehiclePage();
  void BuildPlatformPage();
  void BuildUSBLPage();
  void ShowPage(int page);
  void FitPage();
  void ApplyStartChoice();
  void ShowRecord();
  void StorePage(int page);
  void UpdatePositioning();
  void UpdateVehicle();
  void UpdateNorth();
  void UpdateUSBL();
  void ShowVessel();
  void StoreVessel();
  void RedrawPictures();
  void ApplyUnitID();
  void StoreGridRow(QTableWidget *grid);
  std::array<double, 3> GridValues(QTableWidget *grid, double factor) const;
  void FillGrid(QTableWidget *grid, const std::array<double, 3> &values, double factor);
  void ShowDatumGrids();
  std::string DefaultFolder() const;

  TKorNavWizardContext context_;
  TConGlobals *globals_;
  TRegistryCtrl *reg_ = nullptr;
  TfrmPopupKorNavSetup *setup_ = nullptr;
  TNavJobRec job_;
  int page_ = 0;
  bool leftFirstPage_ = false;
  // The size that holds every page with every choice's parts shown.
  QSize wholeSize_;
  double factor_ = 1.0;
  bool filling_ = false;
  bool gpsFromJob_ = false;
};
