#pragma once
// TfrmPopupKorNavMarker: the dialog that adds or edits one chart marker: its
// position in the window's coordinate style, its look (shape, icon, colour,
// size, opacity, safety zone), its label colours, its comment and its show
// options. The navigation window opens it for one add or edit, or fills and
// commits it without showing it; on Ok it creates or updates the marker in
// the chart's track-point manager. The window's defaults for new markers
// (kept in its settings) follow the operator's last choices.
//
// The editor keeps the id of the marker it edits, never its address: the
// operator may pick another marker, and the list may lose points while the
// dialog is open.

#include "positioning/charts/ChartTypes.h"

#include <QDialog>
#include <QImage>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class TImage32Ex;
class QLineEdit;
class TFloatEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QWidget;
class TChartDisplay;
class TTrackPoint;
struct TKorNavSettings;

// The look the window remembers between editors: colours are Windows
// colours; the size is in pixels (twice the size edit for a "Range").
struct TMarkerLook {
  uint32_t LabelInner = 0xFFFFFF;
  uint32_t LabelOuter = 0;
  uint32_t MarkerColour = 255;
  int Size = 5;
  int ZoneIndex = 0;
};

class TfrmPopupKorNavMarker : public QDialog {
  Q_OBJECT

public:
  enum TEditorFunction { efAdd = 0, efEdit = 1, efDelete = 2 };
  static constexpr const char *kCommentPrompt = "Add comment...";

  // defaults: the window's settings (marker defaults, "SaveSonarBitmap",
  // the safety-zone radii); vehicleLayout: the window's vehicle layout.
  TfrmPopupKorNavMarker(QWidget *owner, TKorNavSettings &defaults, bool imperial, bool vehicleLayout);

  void SetEditorFunction(int function) { function_ = function; }
  int GetEditorFunction() const { return function_; }
  void SetChartDisplay(TChartDisplay *chart) { chart_ = chart; }
  TChartDisplay *GetChartDisplay() const { return chart_; }
  // The marker (a template for an add); shown in the controls.
  void SetCurrentMarker(TTrackPoint *point);
  // The marker now chosen: null when it is gone from the list.
  TTrackPoint *GetCurrentMarker() const;
  uint64_t CurrentMarkerId() const { return currentId_; }
  // The template of an add is not in the list: the editor reads it, the
  // window owns it.
  void SetTemplate(TTrackPoint *point) { template_ = point; }

  TMarkerLook Look;
  bool SonarFlag = false;
  bool Cancelled() const { return cancelled_; }

  void LoadLookDefaults();
  // Ok: adds, updates or deletes by the editor function, then closes.
  void CommitMarker();
  // The nine safety-zone radii as the list shows them; with updateMenu the
  // window's menu items follow (OnZoneTexts).
  void FillSafetyZones(bool updateMenu);
  std::function<void(const std::vector<std::string> &texts)> OnZoneTexts;
  // The colour dialog's answer; unset: QColorDialog. Answers false when
  // the operator cancelled.
  std::function<bool(uint32_t &winColour)> ChooseColour;
  // The picture file of "Load Bitmap"; unset: a file dialog.
  std::function<std::string()> ChooseBitmapFile;
  // An icon file's picture was refused (why, "1 marker picture refused:
  // ..."); unset: nothing is said beyond the empty icon.
  std::function<void(const std::string &text)> OnPicturesRefused;

  // Controls (their design names).
  QLabel *lblMarkerID = nullptr;
  QComboBox *cmbChooseMarker = nullptr;
  // The coordinates: decimal boxes; in the geographic styles unsigned (the
  // hemisphere lists carry the sign).
  TFloatEdit *edtEasting = nullptr, *edtNorthing = nullptr;
  QLineEdit *edtZone = nullptr;
  TFloatEdit *edtLatDeg = nullptr, *edtLatMin = nullptr, *edtLatSec = nullptr, *edtLatDecMin = nullptr;
  TFloatEdit *edtLonDeg = nullptr, *edtLonMin = nullptr, *edtLonSec = nullptr, *edtLonDecMin = nullptr;
  QComboBox *cmbLatitude = nullptr, *cmbLongitude = nullptr;
  QLabel *lblEasting = nullptr, *lblNorthing = nullptr, *lblZone = nullptr;
  QSpinBox *seMarkerSize = nullptr;
  QLabel *lblSize = nullptr;
  QComboBox *cmbMarkerShape = nullptr;
  QPushButton *pnlMarkerColour = nullptr;
  QComboBox *cmbIcon = nullptr;
  QLabel *lblIcon = nullptr, *lblBitmap = nullptr;
  // The icon over the dialog's own background: its clear pixels show it.
  TImage32Ex *img32Icon = nullptr;
  QSpinBox *SpinEditOpacity = nullptr;
  QLabel *lblOpacity = nullptr;
  QComboBox *cmbSafetyZone = nullptr;
  QLabel *lblSafetyZone = nullptr;
  QPushButton *btnZoneEdit = nullptr;
  QPushButton *pnlInnerFontColor = nullptr, *pnlOutterFontColor = nullptr;
  QPlainTextEdit *CommentTextMemo = nullptr;
  QCheckBox *cbShowComment = nullptr, *cbShowCoordinates = nullptr, *cbSaveSonarBitmap = nullptr;
  QComboBox *cbGroup = nullptr;
  QPushButton *btnOk = nullptr, *btnCancel = nullptr;
  QWidget *panZoneEditor = nullptr;
  QTableWidget *ZoneListEditor = nullptr;
  QPushButton *btnZoneEditOk = nullptr, *btnZoneEditCancel = nullptr;

  // Handlers.
  void cmbMarkerShapeChange();
  void cmbIconChange();
  void cmbChooseMarkerChange();
  void seMarkerSizeChange();
  void SpinEditOpacityChange();
  void edtNumberChange(TFloatEdit *edit);
  void ColourPanelClick(QPushButton *panel);
  void btnZoneEditClick();
  void btnZoneEditOkClick();
  void btnZoneEditCancelClick();
  // "Ok": commits, unless an image marker has no picture chosen or a
  // coordinate typed is no position (the operator is told which).
  void btnOkClick();
  // The coordinates typed, as Ok takes them: empty when they make a
  // position, else why not, naming the box (field receives it).
  QString TypedPositionFault(QLineEdit *&field) const;
  void btnCancelClick();

  // "mk" and the date-time as a number in the shortest general form.
  static std::string NewMarkerName(double now);
  // The zone text: the last character the letter, the rest the number;
  // anything unreadable is zone 30 "M".
  static void ParseZoneText(const std::string &text, char &band, int32_t &zone);
  // A zone number 1..60 and a band letter C..X (not I or O): "30U".
  static bool IsUTMZoneText(const std::string &text);
  // Percent to alpha and back, halves to even.
  static int OpacityToAlpha(int percent);
  static int AlphaToOpacity(int alpha, int divisor);

protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildControls();
  void ArrangeCoordinateEdits();
  void ShowPositionInEdits(const TENRec &grid);
  void ShowMarker(const TTrackPoint &point);
  void SetPanelColour(QPushButton *panel, uint32_t winColour);
  uint32_t PanelColour(const QPushButton *panel) const;
  void SetIconPicture(const QImage &picture);
  // An icon file's picture, read as a marker file's are: through the
  // chart's pictures (each file once), at most an icon's size, against a
  // budget.
  QImage IconFilePicture(const QString &file);
  // The picture of the icon list's choice, when it is a built-in icon or a
  // bitmap loaded earlier (true then).
  bool ShowChosenIcon();
  // The position typed in the edits, as the point takes it.
  void ApplyPositionTo(TTrackPoint &point, bool add);
  std::vector<std::string> CommentLines() const;
  void EnableForZoneEditor(bool enabled);
  TTrackPoint *FindMarker(uint64_t id) const;
  int ZoneRadius() const;

  TKorNavSettings &defaults_;
  bool imperial_ = false;
  bool vehicleLayout_ = false;
  TCoordinateSystem style_ = csDecimalDegrees;
  int function_ = efAdd;
  TChartDisplay *chart_ = nullptr;
  TTrackPoint *template_ = nullptr;
  uint64_t currentId_ = 0;
  bool cancelled_ = false;
  bool refilling_ = false;
  // The operator typed into the position since it was last shown.
  bool positionEdited_ = false;
  // A coordinate box left for Ok with a text it does not take (it puts
  // back what it held), and that text.
  TFloatEdit *typedAtOkBox_ = nullptr;
  QString typedAtOk_;
  int zoneBeforeEdit_ = 0;
  QImage iconPicture_;
  std::vector<std::string> loadedBitmaps_;
  std::vector<QWidget *> zoneLocked_;
  std::array<QLabel *, 4> degSigns_{}, minSigns_{};
  std::array<QLabel *, 2> secSigns_{};
};
