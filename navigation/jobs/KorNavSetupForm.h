#pragma once
// TfrmPopupKorNavSetup: the "Edit Job" popup. It edits a private copy of
// one navigation job (navbase/NavJobs.h): the job page with the GPS
// sentences, coordinate conversion, compass corrections, platform, vehicle
// and heading choices, and four installation pages ("Fixed Platform",
// "Mobile Platform", "Vehicle", "PellixNav USBL") whose value grids are
// bound to fields of the copy through one binding table. The GPS and
// conversion controls edit the global GPS settings at once; everything
// else reaches the settings only on "Save" or "Save Exit".
//
// Lengths are held in metres and shown multiplied by the unit factor (1, or
// 3.2808399 feet a metre when the positioning head shows imperial units).

#include "core/widgets/Popup.h"
#include "navbase/NavJobs.h"

#include <QImage>
#include <QStringList>
#include <QWidget>
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

class QScrollArea;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class TElidedLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class TConGlobals;
class TConKorNav;
class TRegistryCtrl;

// A paint box: a picture the dialog draws into and the widget shows.
class TNavPaintBox : public QWidget {
  Q_OBJECT

public:
  explicit TNavPaintBox(QWidget *parent = nullptr);
  // The canvas, at the widget's size.
  QImage &Canvas();

protected:
  void paintEvent(QPaintEvent *) override;

private:
  QImage canvas_;
};

// The vessel outline in a paint box of that size: the datum at the centre,
// the pentagon's top at a tenth of the height, L pixels long.
struct TVesselOutline {
  bool Drawn = false; // false: length or beam below 0.1 m
  int L = 0;          // hull length in pixels
  double Scale = 0;   // pixels a metre
  int Cx = 0, Cy = 0, Top = 0;
  int H = 0; // half beam in pixels
  int C = 0; // bow length in pixels
};
TVesselOutline VesselOutlineOf(int width, int height, const TShipParamRec &vessel);

// Controls of the job dialogs: a named drop-down list, a named group box,
// a close grid layout for a group's rows.
QComboBox *NavList(QWidget *parent, const char *name, const QStringList &items);
QGroupBox *NavGroup(QWidget *parent, const char *name, const QString &title);
QGridLayout *NavGridLayout(QWidget *widget);
// The unit-ID list of the job dialogs: the units given, or "R0" alone.
void NavFillUnitList(QComboBox *list, const std::vector<std::string> &units);
// Value grids of the job dialogs: a heading row above a few rows of cells.
QTableWidget *NavValueGrid(QWidget *parent, const char *name, const QStringList &columns, int rows = 1);
void NavSetCell(QTableWidget *grid, int row, int column, const QString &text, bool readOnly = false);
std::string NavCellText(const QTableWidget *grid, int row, int column);
// The columns of a value grid whose cells take a decimal number from
// lowest up: every key of a number shows while typing, and a cell edit that
// ends with no number the cell takes (a sign or point alone, a minus where
// lowest is 0 because a hemisphere or the grid gives the sign) leaves the
// cell as it was.
void NavDecimalColumns(QTableWidget *grid, std::initializer_list<int> columns, double lowest);
// The three value cells of a position or angle grid, signed.
void NavSignedCells(QTableWidget *grid);

// One value grid bound to fields of the dialog's job.
struct TNavGridRec {
  QTableWidget *Grid = nullptr;
  uint8_t Kind = 0; // 0 position, 1 angles, 2 latitude/longitude
  std::array<double *, 3> Position{};
  char *ZoneLetter = nullptr; // the datum grid only
  int32_t *ZoneNumber = nullptr;
  std::array<double *, 3> Angles{};
  std::array<double *, 2> Geographic{};
};
using TNavGridRecArray = std::vector<TNavGridRec>;

class TfrmPopupKorNavSetup : public TfrmPopup {
  Q_OBJECT

public:
  static constexpr double kFeetPerMetre = 3.2808399;
  // The popup keeps inside a window smaller than its designed size; its
  // pages then scroll.
  void FitToParent();
  QScrollArea *PagesScroll() const { return pagesScroll_; }
  static constexpr const char *kDatumError = "Error: Check Geodetic Shift Parameters!!";
  static constexpr const char *kDatumExitError = "Error: Check Geodetic Shift Parameters in 'Job Setup' page!!";

  // data: the positioning head node (any other class: an invalid cast).
  TfrmPopupKorNavSetup(QWidget *owner, QObject *data);
  ~TfrmPopupKorNavSetup() override;

  // --- Public operations ---
  void SetJob(const TNavJobRec &job);
  void DrawPlatform(TNavPaintBox *box, const TShipParamRec &vessel);
  void SetUnitIDList(const std::vector<std::string> &list);

  // --- State ---
  const TNavJobRec &Job() const { return job_; }
  TNavJobRec &MutableJob() { return job_; }
  uint8_t EditMode() const { return editMode_; }
  double UnitFactor() const { return factor_; }
  bool DatumEntryGeographic() const { return datumGeographic_; }
  TRegistryCtrl *Store() const { return reg_; }
  const TNavGridRecArray &GridBindings() const { return bindings_; }
  std::string JobKey() const;

  // --- Operations the wizard and the tests drive ---
  void LoadJob();
  // False when nothing was saved (no name or path, a name that cannot be a
  // job's, or the export failed): the reason was shown.
  bool SaveJob();
  void ShowJob();
  void ShowPlatform();
  void ShowVehicle();
  void ShowAcoustic();
  void UpdateTabs();
  void SetHaveGPS(bool flag);
  void ShowCompassCorrections();
  void UpdateCorrectionEnables();
  bool StoreUserDatum();
  // The datum from one form into the other, with the chosen ellipsoid.
  void ConvertDatum(TNAVCoord &datum, bool toGrid);
  void ShowDatum(const TNAVCoord &datum);
  void SetDatumType(int index);
  void SetDatumEntry(bool geographic);
  void CommitGridCell(int binding, int column, int row);
  void FillPositionGrid(QTableWidget *grid, const QString &heading, const std::array<double, 3> &values,
                        const QString &rowName);
  void FillAngleGrid(QTableWidget *grid, const QString &heading, const std::array<double, 3> &values,
                     const QString &rowName);

  // Handlers, named after their controls.
  void bt_BrowseClick();
  void cb_JobsChange();
  void btSaveClick();
  // True when the dialog closed.
  bool bt_OkClick();
  void bt_CancelClick();
  void cbPlatformChange();
  void cb_NorthSelectChange();
  void CorrectionSpinChange();
  void cb_VehicleChange();
  void cb_VehicleSensorChange();
  void ComboBoxUnitIDChange();
  void cb_AcoAttSensorChange();
  void VesselScrollChange(int tag);
  void VesselCellChanged(int row);
  void GPSMessageChange();
  void ck_LLtoENClick();
  void cbEllipsoidChange();
  void cbUserDatumEnClick();
  void butReturnClick();
  void CheckBoxUTMZoneOverrideClick();
  void DatumEllipsoidChange(int index);

  // --- Controls ---
  TElidedLabel *lbl_JobPath;
  QPushButton *bt_Browse, *bt_Delete, *bt_Cancel, *btSave, *bt_Ok;
  QComboBox *cb_Jobs;
  QTabWidget *pgMain;
  QWidget *tsJobSetup, *tsFixed, *tsMobile, *tsVehicle, *tsAcoustic;
  // Job page.
  QGroupBox *gbPlatform, *gbGPS, *gbConversion, *gbUTM, *gbOSGB, *gbCorrections, *gbUserDatum;
  QComboBox *cb_NorthSelect, *cbPlatform, *cbLatLon, *cbCogSog, *cbHeading, *cbSetTime, *cbEllipsoid, *cbVertDatum,
      *ComboBoxParallel, *cb_Kor100System, *cbMobile, *cb_PlatformCompass;
  QDoubleSpinBox *se_Variation, *se_GridAngle, *se_MagToGrid;
  QLabel *lbl_Variation, *lbl_GridAngle, *lbl_MagToGrid, *stEllipsoidAreas;
  QCheckBox *ck_HaveGPS, *ck_LLtoEN, *cbUserDatumEn, *CheckBoxUTMZoneOverride, *ck_HaveMobile, *ck_HaveXpdrNet;
  QRadioButton *radUTM, *radOSGB;
  QPushButton *butEditUser, *butReturn;
  QSpinBox *SpinEditMeridian;
  QLineEdit *edDatumName, *edSemiMajor, *edInvFlat, *edDeltaX, *edDeltaY, *edDeltaZ, *edRotX, *edRotY, *edRotZ,
      *edScale;
  // Fixed platform.
  QComboBox *cb_DatumType, *cbDatumEllipsoid;
  QGroupBox *gbDatumLL, *gbDatumGrid, *gb_GPSFixedAntOfs;
  QTableWidget *gr_DatumLL, *gr_DatumGrid, *tsGrid_GPSFixedAntOfs;
  // Mobile platform.
  TNavPaintBox *pb_Mobile;
  QLineEdit *ed_VesselName;
  std::array<QScrollBar *, 4> sb_Vessel{};
  QTableWidget *gr_Vessel, *gr_GPSAntOfs, *gr_ShipsAttPos, *gr_ShipsAttAng;
  QGroupBox *gb_ShipAtt, *gb_GPSMobileAntOfs;
  // Vehicle.
  QComboBox *cb_VehicleCompass, *cb_VehicleDepth, *ComboBoxUnitID;
  QLabel *lbl_VehicleTracking, *lbl_UnitID;
  QTableWidget *gr_SubXpdrPos, *gr_SubXpdrAtt;
  // PellixNav USBL.
  TNavPaintBox *pb_AcoSBL;
  QGroupBox *gb_AcoXdcrOfs, *gb_AcoAttSens, *gb_Kor100Settings;
  QComboBox *cb_AcoAttSensor, *cb_Kor100FreqBand, *cb_Kor100IDBits;
  QCheckBox *ck_Transponder;
  QTableWidget *gr_AcoXdcrPos, *gr_AcoXdcrAtt, *gr_AcoAttSens;

protected:
  void Loaded() override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  QScrollArea *pagesScroll_ = nullptr;
  void BuildJobPage();
  void BuildFixedPage();
  void BuildMobilePage();
  void BuildVehiclePage();
  void BuildAcousticPage();
  void RegisterBindings();
  void ConnectGrids();
  void FormCreate();
  void SetEditMode(uint8_t mode);
  void ShowGPS();
  void GPSSettingsChanged();
  void UpdateConversionControls();
  void UpdatePlatformCompass();
  void ShowCorrection(QDoubleSpinBox *spin, QLabel *label, double value);
  void ShowUserDatum();
  void EnableSave();
  void SetImperialCaptions();
  void TakeDatumFromGrids();
  void AddNavGridRec(QTableWidget *grid, uint8_t kind, std::array<double *, 3> position, std::array<double *, 3> angles,
                     std::array<double *, 2> geographic);
  void Leave();

  TConKorNav *node_;
  TConGlobals *globals_;
  TRegistryCtrl *reg_;
  TNavJobRec job_;
  uint8_t editMode_ = 2;
  bool pathChosen_ = false;
  TNavGridRecArray bindings_;
  bool loading_ = false;
  bool filling_ = false; // the controls are being filled: no handler acts
  bool datumGeographic_ = true;
  bool created_ = false;
  bool imperial_ = false;
  double factor_ = 1.0;
  bool left_ = false;
};
