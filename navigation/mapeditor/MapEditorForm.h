#pragma once
// TMapEditorForm: the overlay chart editor ("Create Overlay Chart"). It
// creates, updates and deletes chart definitions: the operator picks a
// chart picture, gives the grid or geographic position of one of its
// corners, its size on the ground, zone, ellipsoid, skew and convergence, or
// imports them from a world file, a line of an INI chart list or a BSB/KAP
// chart, and saves. The navigation window opens it modally and rebuilds its
// chart list afterwards.
//
// Chart names are key names and go into file names: a name must not be
// empty, hold a path separator or "..". A picture copied into the save
// folder never silently stands for another: a different file of the same
// name there is replaced only when the operator says so, else the copy takes
// a new name. A BSB chart's picture is written into the save folder, never
// beside the chart it comes from.

#include "core/settings/RegistryCtrl.h"
#include "logging/Geodesy.h"
#include "navigation/mapeditor/BsbLibrary.h"

#include <QDialog>
#include <QImage>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class TPanel;

// What the editor needs of the window that opens it.
class TMapEditorHost {
public:
  virtual ~TMapEditorHost() = default;
  // Makes the relative chart anew at that size in pixels.
  virtual void CreateRelativeChart(int width, int height) = 0;
  // The opener's new-chart-name field: the saved chart's name, "Delete"
  // after a deletion, empty after Cancel.
  virtual void SetNewChartName(const std::string &name) = 0;
};

class TMapEditorForm : public QDialog {
  Q_OBJECT

public:
  static constexpr const char *kChartsKey = "\\SOFTWARE\\Brekkanso\\Drosna\\Charts\\";
  static constexpr const char *kRelativeChart = "RelativeChart";
  // The colour of a field found invalid (a light red) and of a good one.
  static QColor InvalidColour() { return QColor(0xFF, 0xC0, 0xCB); }
  static QColor ValidColour() { return QColor(Qt::white); }

  explicit TMapEditorForm(QWidget *parent = nullptr, TMapEditorHost *host = nullptr,
                          TBsbLibrary *bsb = &TBsbLibrary::Program());
  ~TMapEditorForm() override;

  // Set up by the opener before showing, in this order.
  void SetRegistry(TRegistryCtrl *reg) { reg_ = reg; }
  void SetNewMode(bool on);
  void SetUpdateMode(bool on);
  void SetDeleteMode(bool on);
  void SetChartList(const std::vector<std::string> &names);
  void SelectChart(const std::string &name);
  void SetImperial(bool on);
  void SetSaveFolder(const std::string &folder);
  // The datum the ship is drawn in, where an imported BSB chart (whose
  // reader gives its positions on WGS 84, the GPS's datum) is placed too:
  // with the user's datum shift on, the user's datum (the GPS's positions
  // are put into it) and the ellipsoid the job projects positions on; by
  // default WGS 84 on its own ellipsoid.
  void SetShipDatum(const std::optional<TUserDatumChangeInfo> &userDatum, int ellipsoid);
  // The chart reader binding the BSB import calls (the program's unless set).
  void SetBsbLibrary(TBsbLibrary *bsb) { bsb_ = bsb; }

  // What the opener reads back.
  const std::string &SaveFolder() const { return saveFolder_; }
  double ChartLength() const { return length_; }
  double ChartHeight() const { return height_; }
  const TENRec &Origin() const { return origin_; }
  double SkewAngle() const { return skewAngle_; }
  bool BSBMode() const { return bsbMode_; }
  bool WorldDataLoaded() const { return worldLoaded_; }
  const std::string &CurrentName() const { return currentName_; }
  QSize PictureSize() const { return pictureSize_; }
  const TBsbLibrary::ReferencePoint &BSBReference() const { return bsbRef_; }
  double BSBXRes() const { return bsbXRes_; }
  double BSBYRes() const { return bsbYRes_; }

  // Handlers (the operator's actions).
  void FormShow();
  void cmbChartsChange();
  void btnBitmapFileClick();
  void EditBitmapFileChange();
  void BtnFilePathClick();
  void EditFilePathChange();
  void btnImportClick();
  void BtnOpenClick();
  void BtnBSBLoadClick();
  void RadioButtonClick(int tag);
  void EditNumberChange(QLineEdit *edit);
  void EditZoneChange();
  void EditAngleChange();
  void ckConvergenceClick();
  void cmbCoordPositionChange();
  void ComboBoxNorthSouthChange();
  void ComboBoxEastWestChange();
  void ComboBoxImperialMetricChange();
  void BtnSaveClick();
  void BtnCancelClick();

  // Algorithms the handlers share.
  bool LoadImage(const std::string &path);
  bool ReadWorldFile(const std::string &path);
  void ShowWorldData();
  void ParseChartLine(const std::string &line);
  bool Validate();
  void ComputeChart();
  TENRec ReadPosition();
  static bool ParseZone(const std::string &text, TUTMZoneRec &zone);
  // The typed zone's letter against the grid position typed: true when it
  // fits or has been corrected (the operator told); false, with a message,
  // when it is refused.
  bool CheckZoneLetterTyped(const TUTMZoneRec &zone);
  TENRec ShiftCorner(const TENRec &pos, double dx, double dy) const;
  static void SplitDegrees(double v, int &degrees, int &minutes, double &seconds);
  void LoadDefinition(const std::string &name);
  void ShowGeoPosition(double lat, double lon);
  void EnablePosition(bool on);
  void SetBSBMode(bool on);
  void SetSkewAngle(double angle);
  void SetConvergence(bool on);
  // ".jgw" for a picture, the picture for a world file; empty for others.
  static std::string WorldFilePartner(const std::string &path);
  // Empty when the name may be a chart's, else why not.
  static std::string ChartNameFault(const std::string &name);

  // Controls.
  QLabel *lblCurrentChart = nullptr;
  QComboBox *cmbCharts = nullptr;
  QLineEdit *edtChartName = nullptr;
  QLineEdit *EditFilePath = nullptr;
  QPushButton *BtnFilePath = nullptr;
  QLineEdit *EditBitmapFile = nullptr;
  QPushButton *btnBitmapFile = nullptr;
  QComboBox *cmbCoordPosition = nullptr;
  QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr, *RadioButton3 = nullptr;
  QLineEdit *EditLatWholeNumber = nullptr, *EditLongWholeNumber = nullptr;
  QLineEdit *EditLatitudeNumber1 = nullptr, *EditLatitudeNumber2 = nullptr, *EditLatitudeNumber3 = nullptr;
  QLineEdit *EditLongitudeNumber1 = nullptr, *EditLongitudeNumber2 = nullptr, *EditLongitudeNumber3 = nullptr;
  QComboBox *ComboBoxNorthSouth = nullptr, *ComboBoxEastWest = nullptr;
  QLineEdit *EditEasting = nullptr, *EditNorthing = nullptr, *EditZone = nullptr;
  QComboBox *ComboBoxEllipsoid = nullptr;
  QComboBox *ComboBoxImperialMetric = nullptr;
  QLabel *lblLength = nullptr, *lblHeight = nullptr;
  QLineEdit *EditLength = nullptr, *EditHeight = nullptr;
  QLabel *lblAngle = nullptr, *lblAngleUnit = nullptr;
  QLineEdit *EditAngle = nullptr;
  QCheckBox *ckConvergence = nullptr;
  QLineEdit *EditConvergence = nullptr;
  QLabel *lblConvergenceUnit = nullptr;
  // After a BSB import: how far the chart's reference points lie from where
  // it shows them.
  QLabel *lblReferenceMiss = nullptr;
  TPanel *Panel1 = nullptr;
  QLabel *ImageBitmapFile = nullptr;
  QWidget *EditPanel = nullptr;
  QPushButton *btnImport = nullptr, *BtnOpen = nullptr, *BtnSave = nullptr, *BtnCancel = nullptr, *BtnBSBLoad = nullptr;

protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildControls();
  void ApplyMode(bool existing, const QString &saveCaption, bool editable);
  // The file dialog of an import; false when cancelled.
  bool ChooseOpenFile(const QString &title, const char *filter, std::string &path);
  // A whole file's digest (empty when it cannot be read), and a name beside
  // a file that no file has: "name (2).ext", "name (3).ext", ...
  static QByteArray FileDigest(const QString &path);
  static QString FreeFileName(const QString &path);
  void Mark(QWidget *field, bool valid);
  void ShowPreview();
  void FillChartName(const std::string &path);
  std::string ChartKey(const std::string &name) const { return std::string(kChartsKey) + name; }
  bool IsRelativeChart() const { return currentName_ == kRelativeChart; }
  double EditValue(QLineEdit *edit, double def = 0) const;
  void SetLengthText(QLineEdit *edit, double metres);
  void ShowCorner(const TENRec &pos);
  void ChangeHemisphere(bool latitude);
  bool PlacePicture(std::string &picturePath);
  std::string BSBPicturePath(const std::string &kapPath) const;
  void BSBFailed(const QString &text);
  // What a BSB import changes of the editor before it can be refused: kept
  // as the import starts and put back when it is refused (or no chart is
  // chosen), so that a refused import leaves the editor as it was. The
  // convergence it ticks would otherwise go with the next chart.
  struct TImportState {
    bool bsbMode = false, bsbChart = false, convergence = false;
    std::optional<bool> convergenceBeforeImport;
    int ellipsoidIndex = 0, ellipsoid = 0;
    double eccentricity = 0;
    TBsbLibrary::ReferencePoint bsbRef;
    double bsbXRes = 0, bsbYRes = 0, bsbSkew = 0;
    std::string bsbDatum, bsbProjection;
    bool bsbFieldsAtReference = false;
    bool bsbSavedValid = false, bsbSavedConvergence = false;
    double bsbSavedSkew = 0;
    QImage picture;
    QSize pictureSize;
    std::string pictureFault, fileName, sourceFolder;
    QString pictureText, previewCaption;
    bool previewShown = false;
    QString referenceMiss;
    bool referenceMissShown = false;
    // Which of the three position forms shows (0 degrees, 1 degrees,
    // minutes and seconds, 2 grid).
    int positionForm = 0;
  };
  TImportState KeepImportState() const;
  void RestoreImportState(const TImportState &state);
  // Leaves an imported BSB chart (for a world file or a picture): BSB mode
  // off, and the convergence the import ticked goes with it.
  void LeaveBSBChart();
  void ShowReferenceMiss(double metres);
  // A BSB chart whose reference points lie further than this from where it
  // shows them is taken with a warning.
  static constexpr double kMaxReferenceMissPixels = 2;
  // The top-left corner that puts the reference pixel on the reference
  // point under that skew and convergence.
  TENRec BSBOrigin(const TENRec &reference, double skewAngle, bool convergence) const;

  TMapEditorHost *host_;
  TBsbLibrary *bsb_;
  TRegistryCtrl *reg_ = nullptr;
  bool newMode_ = false, updateMode_ = false, deleteMode_ = false;
  std::string saveFolder_, sourceFolder_, fileName_, currentName_;
  QImage picture_;
  QSize pictureSize_;
  // Why the last picture was refused (too large for this machine, or its
  // pixels unreadable); empty when it was taken.
  std::string pictureFault_;
  bool loading_ = false;
  bool imperial_ = false;
  // World data: metres per pixel across and down, the top-left corner.
  double worldA_ = 0, worldD_ = 0, worldB_ = 0, worldE_ = 0, worldC_ = 0, worldF_ = 0;
  bool worldLoaded_ = false;
  // Chart results.
  double length_ = 0, height_ = 0;
  TENRec origin_;
  double originLat_ = 0, originLon_ = 0;
  int ellipsoid_ = WorldwideEllipsoid;
  double eccentricity_ = 0;
  bool convergence_ = false;
  double skewAngle_ = 0;
  // BSB chart.
  bool bsbMode_ = false;
  // A BSB chart is in hand: imported whole, or read from its definition.
  // An import refused at any step leaves none, and nothing is saved.
  bool bsbChart_ = false;
  TBsbLibrary::ReferencePoint bsbRef_;
  double bsbXRes_ = 0, bsbYRes_ = 0, bsbSkew_ = 0;
  std::string bsbDatum_ = "NAD83", bsbProjection_ = "MERCATOR";
  // The ship's datum (SetShipDatum): the user's, while the shift is on, and
  // the ellipsoid a BSB chart is placed on.
  std::optional<TUserDatumChangeInfo> shipUserDatum_;
  int shipEllipsoid_ = WorldwideEllipsoid;
  // What the position fields of a BSB chart hold: the reference point right
  // after an import, the saved top-left corner once a definition is loaded.
  bool bsbFieldsAtReference_ = false;
  // The operator's convergence from before a BSB import set the chart's
  // own: put back when the editor leaves the chart. None once the operator
  // ticks or unticks the box, or a definition sets it.
  std::optional<bool> convergenceBeforeImport_;
  // The turns a loaded BSB definition was saved with.
  struct TBsbSaved {
    bool valid = false;
    double skewAngle = 0;
    bool convergence = false;
  } bsbSaved_;
};
