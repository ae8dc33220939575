/*
 * Runs the dialog that gives a chart picture a name, a place on the UTM grid and a size in metres
 * or feet. A position can be typed as decimal degrees, as degrees, minutes and seconds, or as
 * easting, northing and zone; ReadPosition turns the chosen form into one grid record, and
 * ShowCorner writes such a record back into all three. ShiftCorner converts between the top left
 * corner and the corner picked in the list, turning the offset by the convergence and the skew
 * angle. The mode flags, imperial_, skewAngle_ and origin_ are shared by the handlers, and
 * LoadImage keeps the picture, its size and its file name.
 */
#include "navigation/mapeditor/MapEditorForm.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "core/widgets/ButtonRow.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/Panel.h"
#include "logging/NavGeometry.h"
#include "platform/Prompt.h"
#include "positioning/charts/ChartPicture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// The order is fixed: ShiftCorner tests the list's index, 0 top left, 1 bottom left, 2 top right
// and 3 bottom right.
const char *const kCorners[] = {"Top Left Corner", "Bottom Left Corner", "Top Right Corner", "Bottom Right Corner"};
// Has to stay in step with EllipsoidTable, because the list's index is used as the row number
// there and in the UTM conversions.
const char *const kEllipsoids[] = {"Airy",  "AustralianNational", "Bessel1841",   "Clarke1866", "Clarke1880", "Everest",
                                   "GRS80", "International1924",  "ModifiedAiry", "WGS84"};
constexpr double kFeetPerMetre = 3.2808399;

QLineEdit *Edit(QWidget *parent, const char *name, const QString &hint = QString()) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setToolTip(hint);
  return e;
}

QLabel *Label(QWidget *parent, const QString &text) { return new QLabel(text, parent); }

// The form's std::string texts are in code page 1252 and Qt's are Unicode; these two convert at
// the border between them.
QString Text(const std::string &s) { return FromCp1252(s); }
std::string Std(const QString &s) { return ToCp1252(s); }

} // namespace

TMapEditorForm::TMapEditorForm(QWidget *parent, TMapEditorHost *host, TBsbLibrary *bsb)
    : QDialog(parent), host_(host), bsb_(bsb) {
  setWindowTitle(tr("Create Overlay Chart"));
  BuildControls();
  // FormCreate: metric units, BSB mode off, skew 0.
  SetBSBMode(false);
  skewAngle_ = 0;
}

TMapEditorForm::~TMapEditorForm() = default;

// Creates the widgets first and connects them near the end, so no handler can run while a field it
// reads is still missing. The last two calls run handlers by hand to bring the enabled and visible
// states into line with the starting choices.
void TMapEditorForm::BuildControls() {
  auto *top = new QVBoxLayout(this);

  auto *nameRow = new QGridLayout;
  lblCurrentChart = Label(this, tr("New Chart Name:"));
  cmbCharts = new QComboBox(this);
  cmbCharts->setObjectName("cmbCharts");
  edtChartName = Edit(this, "edtChartName");
  nameRow->addWidget(lblCurrentChart, 0, 0);
  nameRow->addWidget(cmbCharts, 0, 1);
  nameRow->addWidget(edtChartName, 0, 1);
  // The list and the name field share one grid cell, and ApplyMode shows one of them at a time.
  // Keeping the hidden one's size stops the row from changing its height or width with the mode.
  for (QWidget *w : {static_cast<QWidget *>(cmbCharts), static_cast<QWidget *>(edtChartName)}) {
    QSizePolicy sp = w->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    w->setSizePolicy(sp);
  }
  cmbCharts->hide();
  top->addLayout(nameRow);

  // Holds everything that ApplyMode disables when a chart is only to be deleted. The name row and
  // the buttons are outside it, so a chart can still be chosen and the action confirmed or
  // cancelled.
  EditPanel = new QWidget(this);
  EditPanel->setObjectName("EditPanel");
  auto *panel = new QVBoxLayout(EditPanel);
  panel->setContentsMargins(0, 0, 0, 0);
  top->addWidget(EditPanel);

  auto *files = new QGridLayout;
  EditFilePath = Edit(EditPanel, "EditFilePath", tr("Select path to save chart files to"));
  BtnFilePath = new QPushButton(tr("..."), EditPanel);
  EditBitmapFile = Edit(EditPanel, "EditBitmapFile", tr("Select chart image"));
  btnBitmapFile = new QPushButton(tr("..."), EditPanel);
  files->addWidget(Label(EditPanel, tr("Save To:")), 0, 0);
  files->addWidget(EditFilePath, 0, 1);
  files->addWidget(BtnFilePath, 0, 2);
  files->addWidget(Label(EditPanel, tr("Load Bitmap:")), 1, 0);
  files->addWidget(EditBitmapFile, 1, 1);
  files->addWidget(btnBitmapFile, 1, 2);
  cmbCoordPosition = new QComboBox(EditPanel);
  for (const char *c : kCorners) cmbCoordPosition->addItem(c);
  files->addWidget(Label(EditPanel, tr("Map Coordinate:")), 2, 0);
  files->addWidget(cmbCoordPosition, 2, 1, 1, 2);
  files->setColumnStretch(1, 1);
  panel->addLayout(files);

  auto *middle = new QHBoxLayout;
  panel->addLayout(middle);
  auto *position = new QGroupBox(tr("Position"), EditPanel);
  auto *pg = new QGridLayout(position);
  middle->addWidget(position, 1);
  // The three buttons share one parent, which is what makes Qt treat them as exclusive; moved to
  // different parents they would no longer switch each other off.
  RadioButton1 = new QRadioButton(position);
  RadioButton2 = new QRadioButton(position);
  RadioButton3 = new QRadioButton(position);
  EditLatWholeNumber = Edit(position, "EditLatWholeNumber", tr("Decimal degrees"));
  EditLongWholeNumber = Edit(position, "EditLongWholeNumber", tr("Decimal degrees"));
  pg->addWidget(RadioButton1, 0, 0);
  pg->addWidget(Label(position, tr("Latitude (Decimal degrees)")), 0, 1);
  pg->addWidget(EditLatWholeNumber, 0, 2, 1, 4);
  pg->addWidget(Label(position, tr("Longitude (Decimal degrees)")), 1, 1);
  pg->addWidget(EditLongWholeNumber, 1, 2, 1, 4);
  EditLatitudeNumber1 = Edit(position, "EditLatitudeNumber1", tr("Degrees \u00B0"));
  EditLatitudeNumber2 = Edit(position, "EditLatitudeNumber2", tr("Minutes '"));
  EditLatitudeNumber3 = Edit(position, "EditLatitudeNumber3", tr("Seconds ''"));
  EditLongitudeNumber1 = Edit(position, "EditLongitudeNumber1", tr("Degrees \u00B0"));
  EditLongitudeNumber2 = Edit(position, "EditLongitudeNumber2", tr("Minutes '"));
  EditLongitudeNumber3 = Edit(position, "EditLongitudeNumber3", tr("Seconds ''"));
  // Room for "000" degrees and "00.00" seconds.
  for (QLineEdit *e : {EditLatitudeNumber1, EditLatitudeNumber2, EditLatitudeNumber3, EditLongitudeNumber1,
                       EditLongitudeNumber2, EditLongitudeNumber3})
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance("000.00") + 16);
  ComboBoxNorthSouth = new QComboBox(position);
  ComboBoxNorthSouth->addItems({"N", "S"});
  ComboBoxEastWest = new QComboBox(position);
  ComboBoxEastWest->addItems({"E", "W"});
  pg->addWidget(RadioButton2, 2, 0);
  pg->addWidget(Label(position, tr("Latitude")), 2, 1);
  pg->addWidget(EditLatitudeNumber1, 2, 2);
  pg->addWidget(EditLatitudeNumber2, 2, 3);
  pg->addWidget(EditLatitudeNumber3, 2, 4);
  pg->addWidget(ComboBoxNorthSouth, 2, 5);
  pg->addWidget(Label(position, tr("Longitude")), 3, 1);
  pg->addWidget(EditLongitudeNumber1, 3, 2);
  pg->addWidget(EditLongitudeNumber2, 3, 3);
  pg->addWidget(EditLongitudeNumber3, 3, 4);
  pg->addWidget(ComboBoxEastWest, 3, 5);
  EditEasting = Edit(position, "EditEasting");
  EditNorthing = Edit(position, "EditNorthing");
  EditZone = Edit(position, "EditZone");
  ComboBoxEllipsoid = new QComboBox(position);
  for (const char *e : kEllipsoids) ComboBoxEllipsoid->addItem(e);
  ComboBoxEllipsoid->setCurrentIndex(WorldwideEllipsoid);
  pg->addWidget(RadioButton3, 4, 0);
  pg->addWidget(Label(position, tr("Easting (metres)")), 4, 1);
  pg->addWidget(EditEasting, 4, 2, 1, 4);
  pg->addWidget(Label(position, tr("Northing (metres)")), 5, 1);
  pg->addWidget(EditNorthing, 5, 2, 1, 4);
  pg->addWidget(Label(position, tr("Zone:")), 6, 1);
  pg->addWidget(EditZone, 6, 2, 1, 4);
  pg->addWidget(Label(position, tr("Ellipsoid:")), 7, 1);
  pg->addWidget(ComboBoxEllipsoid, 7, 2, 1, 4);

  auto *right = new QVBoxLayout;
  middle->addLayout(right);
  auto *size = new QGroupBox(tr("Chart Size"), EditPanel);
  auto *sg = new QGridLayout(size);
  ComboBoxImperialMetric = new QComboBox(size);
  ComboBoxImperialMetric->addItems({"Metric", "Imperial"});
  lblLength = Label(size, tr("Length (metres)"));
  lblHeight = Label(size, tr("Height (metres)"));
  EditLength = Edit(size, "EditLength");
  EditHeight = Edit(size, "EditHeight");
  lblAngle = Label(size, tr("Skew Angle"));
  EditAngle = Edit(size, "EditAngle");
  lblAngleUnit = Label(size, tr("\u00B0"));
  ckConvergence = new QCheckBox(tr("Convergence:"), size);
  EditConvergence = Edit(size, "EditConvergence");
  // Read-only because ckConvergenceClick works the value out from the position; ShiftCorner
  // computes its own and does not read this text.
  EditConvergence->setReadOnly(true);
  lblConvergenceUnit = Label(size, tr("\u00B0"));
  sg->addWidget(Label(size, tr("Measuring System:")), 0, 0);
  sg->addWidget(ComboBoxImperialMetric, 0, 1, 1, 2);
  sg->addWidget(lblLength, 1, 0);
  sg->addWidget(EditLength, 1, 1, 1, 2);
  sg->addWidget(lblHeight, 2, 0);
  sg->addWidget(EditHeight, 2, 1, 1, 2);
  sg->addWidget(lblAngle, 3, 0);
  sg->addWidget(EditAngle, 3, 1);
  sg->addWidget(lblAngleUnit, 3, 2);
  sg->addWidget(ckConvergence, 4, 0);
  sg->addWidget(EditConvergence, 4, 1);
  sg->addWidget(lblConvergenceUnit, 4, 2);
  lblReferenceMiss = Label(size, QString());
  lblReferenceMiss->setObjectName("lblReferenceMiss");
  lblReferenceMiss->hide();
  QSizePolicy missPolicy = lblReferenceMiss->sizePolicy();
  missPolicy.setRetainSizeWhenHidden(true);
  lblReferenceMiss->setSizePolicy(missPolicy);
  sg->addWidget(lblReferenceMiss, 5, 0, 1, 3);
  // These come and go with BSB mode or the convergence box, and their space is kept so that the
  // group does not jump.
  for (QWidget *w :
       {static_cast<QWidget *>(lblAngle), static_cast<QWidget *>(EditAngle), static_cast<QWidget *>(lblAngleUnit),
        static_cast<QWidget *>(EditConvergence), static_cast<QWidget *>(lblConvergenceUnit)}) {
    QSizePolicy sp = w->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    w->setSizePolicy(sp);
  }
  right->addWidget(size);
  Panel1 = new TPanel(EditPanel);
  Panel1->setObjectName("Panel1");
  Panel1->SetCaption(tr("Image Preview"));
  Panel1->setMinimumSize(220, 160);
  ImageBitmapFile = new QLabel(Panel1);
  ImageBitmapFile->setObjectName("ImageBitmapFile");
  ImageBitmapFile->setAlignment(Qt::AlignCenter);
  ImageBitmapFile->setAutoFillBackground(true);
  ImageBitmapFile->setMinimumSize(1, 1);
  // Without this the label would ask for the size of its pixmap. ShowPreview sets a pixmap scaled
  // to the label, so the two sizes could then drive each other and the preview could not shrink
  // with the dialog.
  ImageBitmapFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  auto *preview = new QVBoxLayout(Panel1);
  preview->setContentsMargins(1, 1, 1, 1);
  preview->addWidget(ImageBitmapFile);
  ImageBitmapFile->installEventFilter(this);
  ImageBitmapFile->hide();
  right->addWidget(Panel1, 1);

  btnImport = new QPushButton(tr("Import World File"), this);
  BtnOpen = new QPushButton(tr("Open INI File"), this);
  BtnBSBLoad = new QPushButton(tr("Load BSB Chart"), this);
  BtnSave = new QPushButton(tr("Save Chart"), this);
  BtnCancel = new QPushButton(tr("Cancel"), this);
  auto *buttons = ButtonRow({btnImport, BtnOpen, BtnBSBLoad, BtnSave, BtnCancel});
  top->addLayout(buttons);

  // The signals used from here on, activated, clicked and textEdited, report the operator's
  // actions and not changes made by code. Handlers can therefore fill other fields without setting
  // off further handlers, but code that sets a control must call its handler itself where the
  // effect is wanted, as SelectChart and SetConvergence do.
  connect(cmbCharts, &QComboBox::activated, this, [this] { cmbChartsChange(); });
  connect(btnBitmapFile, &QPushButton::clicked, this, [this] { btnBitmapFileClick(); });
  connect(EditBitmapFile, &QLineEdit::textEdited, this, [this] { EditBitmapFileChange(); });
  connect(BtnFilePath, &QPushButton::clicked, this, [this] { BtnFilePathClick(); });
  connect(EditFilePath, &QLineEdit::textEdited, this, [this] { EditFilePathChange(); });
  connect(btnImport, &QPushButton::clicked, this, [this] { btnImportClick(); });
  connect(BtnOpen, &QPushButton::clicked, this, [this] { BtnOpenClick(); });
  connect(BtnBSBLoad, &QPushButton::clicked, this, [this] { BtnBSBLoadClick(); });
  connect(BtnSave, &QPushButton::clicked, this, [this] { BtnSaveClick(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
  // The tags are the argument of RadioButtonClick: 0 decimal degrees, 1 degrees, minutes and
  // seconds, 2 grid.
  RadioButton1->setProperty("tag", 0);
  RadioButton2->setProperty("tag", 1);
  RadioButton3->setProperty("tag", 2);
  for (QRadioButton *r : {RadioButton1, RadioButton2, RadioButton3})
    connect(r, &QRadioButton::clicked, this, [this, r] { RadioButtonClick(r->property("tag").toInt()); });
  for (QLineEdit *e : {EditLatWholeNumber, EditLongWholeNumber, EditLatitudeNumber1, EditLatitudeNumber2,
                       EditLatitudeNumber3, EditLongitudeNumber1, EditLongitudeNumber2, EditLongitudeNumber3,
                       EditEasting, EditNorthing, EditLength, EditHeight})
    connect(e, &QLineEdit::textEdited, this, [this, e] { EditNumberChange(e); });
  EditLength->setProperty("tag", 1);
  EditHeight->setProperty("tag", 2);
  connect(EditZone, &QLineEdit::textEdited, this, [this] { EditZoneChange(); });
  connect(EditAngle, &QLineEdit::textEdited, this, [this] { EditAngleChange(); });
  // The operator's own choice stays, whatever chart comes next.
  connect(ckConvergence, &QCheckBox::clicked, this, [this] {
    convergenceBeforeImport_.reset();
    ckConvergenceClick();
  });
  connect(cmbCoordPosition, &QComboBox::activated, this, [this] { cmbCoordPositionChange(); });
  connect(ComboBoxNorthSouth, &QComboBox::activated, this, [this] { ComboBoxNorthSouthChange(); });
  connect(ComboBoxEastWest, &QComboBox::activated, this, [this] { ComboBoxEastWestChange(); });
  connect(ComboBoxImperialMetric, &QComboBox::activated, this, [this] { ComboBoxImperialMetricChange(); });
  RadioButtonClick(0);
  ckConvergenceClick();
}

// Runs at each showing, so a dialog opened again goes back to decimal entry unless the relative
// chart is selected.
void TMapEditorForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FormShow();
}

bool TMapEditorForm::eventFilter(QObject *watched, QEvent *event) {
  // The preview fits the picture to the room it has (keeping its shape).
  if (watched == ImageBitmapFile && event->type() == QEvent::Resize) ShowPreview();
  // The event is passed on, so the label still handles its own resize.
  return QDialog::eventFilter(watched, event);
}

// Changes the field's background colour and nothing else. The edit handlers call it with true, so
// a field marked as wrong loses the mark as soon as it is edited.
void TMapEditorForm::Mark(QWidget *field, bool valid) {
  QPalette pal = field->palette();
  pal.setColor(QPalette::Base, valid ? ValidColour() : InvalidColour());
  field->setPalette(pal);
}

double TMapEditorForm::EditValue(QLineEdit *edit, double def) const {
  double v = def;
  // The default is returned explicitly on failure, so the result does not depend on what the
  // parser left in v.
  return TryStrToFloat(Std(edit->text()), v) ? v : def;
}

// Takes metres whatever the unit shown: 100 gives "100.00" in metric and "328.08" in imperial.
void TMapEditorForm::SetLengthText(QLineEdit *edit, double metres) {
  edit->setText(Text(FormatFixed(imperial_ ? metres * kFeetPerMetre : metres, 2)));
}

// ---------------------------------------------------------------------------
// Modes and set-up

void TMapEditorForm::SetNewMode(bool on) {
  newMode_ = on;
  if (on) ApplyMode(false, tr("Save Chart"), true);
}

void TMapEditorForm::SetUpdateMode(bool on) {
  updateMode_ = on;
  if (on) ApplyMode(true, tr("Update Chart"), true);
}

void TMapEditorForm::SetDeleteMode(bool on) {
  deleteMode_ = on;
  if (on) ApplyMode(true, tr("Delete Chart"), false);
}

// A new chart is named in the name field and may be imported; an existing
// one is chosen from the list.
void TMapEditorForm::ApplyMode(bool existing, const QString &saveCaption, bool editable) {
  lblCurrentChart->setText(existing ? tr("Current Chart:") : tr("New Chart Name:"));
  edtChartName->setVisible(!existing);
  cmbCharts->setVisible(existing);
  btnImport->setVisible(!existing);
  BtnOpen->setVisible(!existing);
  if (existing) BtnBSBLoad->hide();
  BtnSave->setText(saveCaption);
  EditPanel->setEnabled(editable);
}

// Opens the chooser in the save folder. On cancel it answers false and leaves path untouched.
bool TMapEditorForm::ChooseOpenFile(const QString &title, const char *filter, std::string &path) {
  platform::FileRequest r;
  r.title = title;
  r.filter = filter;
  r.folder = Text(saveFolder_);
  QString chosen;
  if (!platform::ChooseFile(r, chosen)) return false;
  path = Std(chosen);
  return true;
}

// An empty list changes nothing, and the entries there before stay. Filling the list does not load
// a chart's definition; that takes SelectChart or a choice by the operator.
void TMapEditorForm::SetChartList(const std::vector<std::string> &names) {
  if (names.empty()) return;
  cmbCharts->clear();
  for (const std::string &n : names) cmbCharts->addItem(Text(n));
}

void TMapEditorForm::SelectChart(const std::string &name) {
  // The match is exact, including upper and lower case. An unknown name leaves the selection and
  // the fields as they are.
  const int i = cmbCharts->findText(Text(name));
  if (i < 0) return;
  cmbCharts->setCurrentIndex(i);
  cmbChartsChange();
}

void TMapEditorForm::SetImperial(bool on) {
  if (on == imperial_) return;
  // The index has to be set first, because the handler reads the new unit from the list. The
  // handler also sets imperial_ and converts the length and height shown.
  ComboBoxImperialMetric->setCurrentIndex(on ? 1 : 0);
  ComboBoxImperialMetricChange();
}

void TMapEditorForm::SetSaveFolder(const std::string &folder) {
  saveFolder_ = folder;
  EditFilePath->setText(Text(folder));
}

void TMapEditorForm::SetShipDatum(const std::optional<TUserDatumChangeInfo> &userDatum, int ellipsoid) {
  shipUserDatum_ = userDatum;
  // A zoned ellipsoid of the table: the national grid's (row 0) is no UTM
  // grid a chart's picture could be laid on.
  shipEllipsoid_ = ellipsoid >= 1 && ellipsoid < EllipsoidCount ? ellipsoid : WorldwideEllipsoid;
}

void TMapEditorForm::FormShow() { EnablePosition(cmbCharts->currentText() != kRelativeChart); }

// Switches the file and position fields together. Length, height and the unit list are not among
// them, so a relative chart can still be given a size.
void TMapEditorForm::EnablePosition(bool on) {
  for (QWidget *w : std::initializer_list<QWidget *>{EditFilePath,         BtnFilePath,          EditBitmapFile,
                                                     btnBitmapFile,        cmbCoordPosition,     EditLatWholeNumber,
                                                     EditLongWholeNumber,  EditLatitudeNumber1,  EditLatitudeNumber2,
                                                     EditLatitudeNumber3,  EditLongitudeNumber1, EditLongitudeNumber2,
                                                     EditLongitudeNumber3, ComboBoxNorthSouth,   ComboBoxEastWest,
                                                     EditEasting,          EditNorthing,         EditZone,
                                                     ComboBoxEllipsoid,    ckConvergence,        RadioButton1,
                                                     RadioButton2,         RadioButton3})
    w->setEnabled(on);
  // The loop has just enabled the fields of all three ways of entry. This call narrows them to
  // one, which also means that an earlier choice of another way falls back to decimal degrees.
  if (on) RadioButtonClick(0);
}

// Selects one way of entering the position and disables the fields of the other two. The ellipsoid
// list can be changed only in grid entry, yet its selection still counts for the other two,
// because ReadPosition converts latitude and longitude with it.
void TMapEditorForm::RadioButtonClick(int tag) {
  const bool decimal = tag == 0, dms = tag == 1, grid = tag == 2;
  (decimal ? RadioButton1 : dms ? RadioButton2 : RadioButton3)->setChecked(true);
  for (QWidget *w : {static_cast<QWidget *>(EditLatWholeNumber), static_cast<QWidget *>(EditLongWholeNumber)})
    w->setEnabled(decimal);
  for (QWidget *w : std::initializer_list<QWidget *>{EditLatitudeNumber1, EditLatitudeNumber2, EditLatitudeNumber3,
                                                     EditLongitudeNumber1, EditLongitudeNumber2, EditLongitudeNumber3,
                                                     ComboBoxNorthSouth, ComboBoxEastWest})
    w->setEnabled(dms);
  for (QWidget *w : std::initializer_list<QWidget *>{EditEasting, EditNorthing, EditZone, ComboBoxEllipsoid})
    w->setEnabled(grid);
}

// Only the display of the skew angle follows the mode. The value in skewAngle_ is left alone,
// which is why the constructor sets it separately. The reference miss is hidden in both cases, as
// it belongs to the chart shown before.
void TMapEditorForm::SetBSBMode(bool on) {
  bsbMode_ = on;
  lblAngle->setVisible(on);
  lblAngleUnit->setVisible(on);
  EditAngle->setVisible(on);
  lblReferenceMiss->hide();
}

void TMapEditorForm::SetSkewAngle(double angle) {
  // The full value is kept for the calculation and the field shows two decimals: 1.2345 appears as
  // 1.23. The rounding enters skewAngle_ only if the operator edits the text.
  skewAngle_ = angle;
  EditAngle->setText(Text(FormatFixed(angle, 2)));
}

void TMapEditorForm::SetConvergence(bool on) {
  convergence_ = on;
  // Setting the box from code does not raise clicked, so the handler is called by hand. The
  // operator's handler, which also clears convergenceBeforeImport_, is thereby bypassed.
  ckConvergence->setChecked(on);
  ckConvergenceClick();
}

// ---------------------------------------------------------------------------
// Edits

void TMapEditorForm::cmbChartsChange() {
  if (cmbCharts->count() == 0) return;
  currentName_ = Std(cmbCharts->currentText());
  // Positions can be edited only in update mode and only for a chart with a position of its own.
  EnablePosition(updateMode_ && !IsRelativeChart());
  LoadDefinition(currentName_);
  // Comes after the definition is loaded, because the convergence is worked out from the position
  // in the fields.
  ckConvergenceClick();
}

void TMapEditorForm::FillChartName(const std::string &path) {
  // A name already there wins, whether typed or taken from an earlier file. Only the last suffix
  // is cut off: "harbour.v2.png" gives "harbour.v2".
  if (!edtChartName->text().isEmpty()) return;
  edtChartName->setText(QFileInfo(Text(path)).completeBaseName());
}

void TMapEditorForm::btnBitmapFileClick() {
  LeaveBSBChart();
  std::string path;
  if (!ChooseOpenFile(tr("Select chart image"),
                      "All Supported Files|*.jpeg;*.jpg;*.bmp;*.tiff;*.tif;*.png|JPEG|*.jpeg;*.jpg|Bitmap|*.bmp|TIFF|"
                      "*.tiff;*.tif|Portable Network Graphics|*.png",
                      path) ||
      !QFileInfo(Text(path)).isFile())
    return;
  LoadImage(path);
  FillChartName(path);
}

// Runs at each key. Until the text names an existing file nothing is loaded, so the picture
// appears when the path is complete.
void TMapEditorForm::EditBitmapFileChange() {
  Mark(EditBitmapFile, true);
  const std::string path = Std(EditBitmapFile->text());
  if (!QFileInfo(Text(path)).isFile()) return;
  // loading_ is set for as long as LoadImage runs, so an edit arriving meanwhile does not start a
  // second load inside the first.
  if (!loading_) LoadImage(path);
  FillChartName(path);
}

void TMapEditorForm::BtnFilePathClick() {
  platform::FileRequest r;
  r.folderOnly = true;
  r.title = tr("Select a directory");
  r.folder = Text(saveFolder_);
  QString chosen;
  if (!platform::ChooseFile(r, chosen)) return;
  // The slash is added so that a file name can be appended to the folder directly. The handler is
  // then called by hand, as it is what stores the text in saveFolder_.
  EditFilePath->setText(chosen + "/");
  EditFilePathChange();
}

void TMapEditorForm::EditFilePathChange() {
  saveFolder_ = Std(EditFilePath->text());
  Mark(EditFilePath, true);
}

// A text on its way to a number (empty, a sign or a point alone, "12e") is
// left as typed; one that no further key makes a number is cleared.
namespace {
QValidator::State NumberTyped(const QString &text, double &v) {
  // Infinite bounds mean that no number is refused for its size; only the form of the text
  // decides.
  constexpr double kAny = std::numeric_limits<double>::infinity();
  return DecimalTextState(text, -kAny, kAny, -1, &v);
}
} // namespace

void TMapEditorForm::EditNumberChange(QLineEdit *edit) {
  double v = 0;
  switch (NumberTyped(edit->text(), v)) {
  // Text such as "12x" ends here and the field is emptied, while "-" or "12e" falls under the next
  // case and stays.
  case QValidator::Invalid:
    edit->clear();
    break;
  case QValidator::Intermediate:
    break;
  case QValidator::Acceptable:
    if (IsRelativeChart() && edit == EditLength) {
      // A relative chart takes the proportions of the screen, so the height follows from the
      // length: on 1920 by 1080 a length of 100 gives 56.25. Without a screen 4 to 3 is assumed,
      // which gives 75.00.
      const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize(4, 3);
      if (screen.width() > 0 && screen.height() > 0)
        EditHeight->setText(Text(FormatFixed(v / (double(screen.width()) / screen.height()), 2)));
    }
    break;
  }
  Mark(edit, true);
}

void TMapEditorForm::EditZoneChange() { Mark(EditZone, true); }

void TMapEditorForm::EditAngleChange() {
  double v = 0;
  switch (NumberTyped(EditAngle->text(), v)) {
  case QValidator::Acceptable:
    skewAngle_ = v;
    break;
  // An unfinished number leaves the last complete one in force: after "12" and then "12e" the
  // angle is still 12.
  case QValidator::Intermediate:
    break;
  case QValidator::Invalid:
    EditAngle->clear();
    break;
  }
}

// Shows the angle between grid north and true north at the entered position. ReadPosition yields a
// grid position for each way of entry, which is turned back into latitude and longitude, so one
// calculation serves all three. The angle depends on the distance from the zone's central meridian
// and is 0 on it.
void TMapEditorForm::ckConvergenceClick() {
  convergence_ = ckConvergence->isChecked();
  EditConvergence->setVisible(convergence_);
  lblConvergenceUnit->setVisible(convergence_);
  if (!convergence_) return;
  const TENRec pos = ReadPosition();
  TLLRec ll;
  UTMToLatLong(ll, pos, ComboBoxEllipsoid->currentIndex());
  // The clamp covers an index of -1, which a list without a selection answers and which would
  // otherwise become a huge table index.
  const double ecc = EllipsoidEccentricity(EllipsoidTable[size_t(std::clamp(ComboBoxEllipsoid->currentIndex(), 0, 9))]);
  EditConvergence->setText(Text(FormatFixed(GridConvergence(UTMZoneCentralMeridian(pos.Zone), ll, ecc), 2)));
}

void TMapEditorForm::ComboBoxImperialMetricChange() {
  const bool toImperial = ComboBoxImperialMetric->currentIndex() == 1;
  // The signal also comes when the current entry is picked again. Without this test the lengths
  // would be converted a second time.
  if (toImperial == imperial_) return;
  imperial_ = toImperial;
  lblLength->setText(imperial_ ? tr("Length (feet)") : tr("Length (metres)"));
  lblHeight->setText(imperial_ ? tr("Height (feet)") : tr("Height (metres)"));
  for (QLineEdit *e : {EditLength, EditHeight}) {
    double v = 0;
    // Empty, unreadable, zero and negative texts stay as typed. The others are converted from the
    // text, rounded to two decimals: 100.00 metres become 328.08 feet, and switching back gives
    // 100.00 again.
    if (e->text() == "0" || !TryStrToFloat(Std(e->text()), v) || v <= 0) continue;
    e->setText(Text(FormatFixed(imperial_ ? v / 0.3048 : v / kFeetPerMetre, 2)));
  }
}

// ---------------------------------------------------------------------------
// Positions

bool TMapEditorForm::ParseZone(const std::string &text, TUTMZoneRec &zone) {
  zone = TUTMZoneRec{' ', 0};
  const std::string t = Trim(text);
  if (t.size() < 2) return false;
  const char band = t.back();
  int64_t number = 0;
  if (!std::isalpha(static_cast<unsigned char>(band)) || !TryStrToInt(t.substr(0, t.size() - 1), number) ||
      number < 1 || number > 60)
    return false;
  zone = TUTMZoneRec{char(std::toupper(static_cast<unsigned char>(band))), int32_t(number)};
  return true;
}

// Returns the position typed as a UTM record in metres, whichever way of entry is chosen. Grid
// values are taken over as typed, without a check of the zone; the other two are converted with
// the selected ellipsoid. Fields that hold no number count with EditValue's default, so the method
// itself reports no error.
TENRec TMapEditorForm::ReadPosition() {
  TENRec pos;
  const int ellipsoid = std::clamp(ComboBoxEllipsoid->currentIndex(), 0, EllipsoidCount - 1);
  if (RadioButton3->isChecked()) {
    pos.East = EditValue(EditEasting);
    pos.North = EditValue(EditNorthing);
    TUTMZoneRec zone;
    ParseZone(Std(EditZone->text()), zone);
    pos.Band = zone.Band;
    pos.Zone = zone.Zone;
    return pos;
  }
  TLLRec ll;
  if (RadioButton2->isChecked()) {
    ll.Lat =
        EditValue(EditLatitudeNumber1) + EditValue(EditLatitudeNumber2) / 60 + EditValue(EditLatitudeNumber3) / 3600;
    ll.Lon =
        EditValue(EditLongitudeNumber1) + EditValue(EditLongitudeNumber2) / 60 + EditValue(EditLongitudeNumber3) / 3600;
    // The sign is applied to the finished sum, so minutes and seconds lead away from the equator
    // or the Greenwich meridian: 51, 30 and 36 with S give -51.51.
    if (ComboBoxNorthSouth->currentText() == "S") ll.Lat = -ll.Lat;
    if (ComboBoxEastWest->currentText() == "W") ll.Lon = -ll.Lon;
  } else {
    ll.Lat = EditValue(EditLatWholeNumber);
    ll.Lon = EditValue(EditLongWholeNumber);
  }
  LatLongToUTM(pos, ll, ellipsoid);
  return pos;
}

// Takes pos as the corner picked in the list and returns the top left corner of a chart dx wide
// and dy high. With bottom right, 200 by 100 metres and pos at east 1000, north 5000, the result
// before any turning is east 800, north 5100. Top left leaves pos as it is. Negative sizes reverse
// the direction, which cmbCoordPositionChange uses.
TENRec TMapEditorForm::ShiftCorner(const TENRec &pos, double dx, double dy) const {
  TENRec out = pos;
  const int corner = cmbCoordPosition->currentIndex();
  if (corner == 1) {
    out.North += dy;
  } else if (corner == 2) {
    out.East -= dx;
  } else if (corner == 3) {
    out.North += dy;
    out.East -= dx;
  }
  if (convergence_ && corner != 0) {
    // The convergence is taken at pos, with ellipsoid_ and eccentricity_ and not with the list's
    // selection, so those two have to match the chart before this is called.
    TLLRec ll;
    UTMToLatLong(ll, pos, ellipsoid_);
    const double gamma = GridConvergence(UTMZoneCentralMeridian(pos.Zone), ll, eccentricity_);
    RotatePointAbout(out.East, out.North, gamma, out.East, out.North, pos.East, pos.North);
  }
  // Both turns go about pos, so the given corner stays in place and the two angles simply add up.
  // For the top left corner the turn has no effect, since the point lies on its own centre.
  if (skewAngle_ != 0) RotatePointAbout(out.East, out.North, skewAngle_, out.East, out.North, pos.East, pos.North);
  return out;
}

// Splits the size of v and drops its sign, which ShowGeoPosition puts into the hemisphere list.
// For -12.5125 the whole part gives 12 degrees, the rest times 60 is -30.75 and gives 30 minutes,
// and its fraction times 60 gives 45 seconds.
void TMapEditorForm::SplitDegrees(double v, int &degrees, int &minutes, double &seconds) {
  // Degrees read from a file can be any number: beyond an int they show as
  // the largest one.
  degrees = int(std::min<int64_t>(std::llabs(std::max<int64_t>(Trunc(v), -INT64_MAX)), INT32_MAX));
  minutes = int(std::fabs(double(Trunc(Frac(v) * 60))));
  seconds = std::fabs(Frac(Frac(v) * 60) * 60);
}

// Fills the decimal fields and the degree, minute and second fields from the same values, so both
// ways of entry agree when the operator switches. Eight decimals of a degree are about a
// millimetre on the ground.
void TMapEditorForm::ShowGeoPosition(double lat, double lon) {
  EditLatWholeNumber->setText(Text(FormatFixed(lat, 8)));
  EditLongWholeNumber->setText(Text(FormatFixed(lon, 8)));
  int d = 0, m = 0;
  double s = 0;
  SplitDegrees(lat, d, m, s);
  EditLatitudeNumber1->setText(QString::number(d));
  EditLatitudeNumber2->setText(QString::number(m));
  EditLatitudeNumber3->setText(Text(FormatFixed(s, 2)));
  // Zero counts as north, and below as east.
  ComboBoxNorthSouth->setCurrentIndex(lat < 0 ? 1 : 0);
  SplitDegrees(lon, d, m, s);
  EditLongitudeNumber1->setText(QString::number(d));
  EditLongitudeNumber2->setText(QString::number(m));
  EditLongitudeNumber3->setText(Text(FormatFixed(s, 2)));
  ComboBoxEastWest->setCurrentIndex(lon < 0 ? 1 : 0);
}

// Writes one grid position into all the position fields. The latitude and longitude are derived
// with the ellipsoid selected in the list, so that selection has to be right before the call.
void TMapEditorForm::ShowCorner(const TENRec &pos) {
  EditEasting->setText(Text(FormatFixed(pos.East, 2)));
  EditNorthing->setText(Text(FormatFixed(pos.North, 2)));
  EditZone->setText(Text(FormatUTMZone(TUTMZoneRec{pos.Band, pos.Zone})));
  TLLRec ll;
  UTMToLatLong(ll, pos, ComboBoxEllipsoid->currentIndex());
  ShowGeoPosition(ll.Lat, ll.Lon);
}

void TMapEditorForm::cmbCoordPositionChange() {
  // Outside update mode the list only states which corner the typed position belongs to, so the
  // fields must not be overwritten. In update mode the chart's origin is known and the fields are
  // made to show the chosen corner.
  if (!updateMode_) return;
  TENRec pos = origin_;
  if (cmbCoordPosition->currentIndex() != 0) {
    double length = EditValue(EditLength), height = EditValue(EditHeight);
    // The fields hold the unit on display, while origin_ and the grid are in metres.
    if (imperial_) {
      length /= kFeetPerMetre;
      height /= kFeetPerMetre;
    }
    // The minus signs turn ShiftCorner round, leading from the top left origin to the chosen
    // corner. A chart 200 by 100 metres with its origin at east 1000, north 5000 has its bottom
    // right corner at east 1200, north 4900, before any turning.
    pos = ShiftCorner(origin_, -length, -height);
  }
  ShowCorner(pos);
}

void TMapEditorForm::ComboBoxNorthSouthChange() { ChangeHemisphere(true); }
void TMapEditorForm::ComboBoxEastWestChange() { ChangeHemisphere(false); }

// With a chart selected, a change of hemisphere is written at once, with the
// origin worked out anew from the corrected latitude and longitude.
void TMapEditorForm::ChangeHemisphere(bool latitude) {
  // Needs the settings store, a selected chart and update mode. For a new chart the list is just
  // part of the typed position, read later by ReadPosition.
  if (!reg_ || currentName_.empty() || !updateMode_) return;
  const std::string key = ChartKey(currentName_);
  // Starts from the stored values, not from the fields, so other edits not yet saved are not
  // written along with the hemisphere.
  double lat = reg_->ReadFloat(key, "LatDeg", 0), lon = reg_->ReadFloat(key, "LonDeg", 0);
  if (latitude)
    lat = ComboBoxNorthSouth->currentText() == "S" ? -std::fabs(lat) : std::fabs(lat);
  else
    lon = ComboBoxEastWest->currentText() == "W" ? -std::fabs(lon) : std::fabs(lon);
  reg_->WriteFloat(key, latitude ? "LatDeg" : "LonDeg", latitude ? lat : lon);
  const int ellipsoid = reg_->ReadInteger(key, "Ellipsoid", WorldwideEllipsoid);
  // The whole origin and zone are worked out again because a change of sign can move the chart
  // into another zone: 3 degrees east lies in zone 31, 3 degrees west in zone 30. Flipping the
  // sign of the stored coordinate alone would leave the grid values on the wrong side.
  TENRec grid;
  LatLongToUTM(grid, TLLRec{lat, lon, 0}, ellipsoid);
  reg_->WriteFloat(key, "OriginX", grid.East);
  reg_->WriteFloat(key, "OriginY", grid.North);
  reg_->WriteString(key, "ZoneP", std::string(1, char(std::toupper(static_cast<unsigned char>(grid.Band)))));
  reg_->WriteInteger(key, "ZoneM", grid.Zone);
  // Kept in step with what was just stored, as cmbCoordPositionChange calculates the other corners
  // from it.
  origin_ = grid;
  ShowGeoPosition(lat, lon);
}

// ---------------------------------------------------------------------------
// Pictures

void TMapEditorForm::ShowPreview() {
  // isHidden tells whether the label itself was hidden. isVisible would also be false while the
  // dialog is not yet open, and a picture loaded by then would get no preview here.
  if (ImageBitmapFile->isHidden() || picture_.isNull()) return;
  const QSize room = ImageBitmapFile->size();
  if (room.isEmpty()) return;
  ImageBitmapFile->setPixmap(QPixmap::fromImage(picture_.scaled(room, Qt::KeepAspectRatio, Qt::FastTransformation)));
}

// Reads a picture and answers whether it can be used, which is not the same as whether a preview
// is shown. The size is taken and checked first, then the pixels, then the fields and the preview
// are brought up to date. Each way out has to clear loading_, or edits of the file name would no
// longer load anything.
bool TMapEditorForm::LoadImage(const std::string &path) {
  loading_ = true;
  const QString file = Text(path);
  // The format is chosen by the file's suffix in either case. An unknown suffix returns before the
  // picture, the names and the fields are touched, so those of the last load remain.
  const std::string ext = UpperCase(QFileInfo(file).suffix().toStdString());
  const char *format = nullptr;
  if (ext == "JPEG" || ext == "JPG")
    format = "jpeg";
  else if (ext == "BMP")
    format = "bmp";
  else if (ext == "TIF" || ext == "TIFF")
    format = "tiff";
  else if (ext == "PNG")
    format = "png";
  if (!format) {
    loading_ = false;
    return false;
  }
  // A picture larger than this machine can hold is refused before its pixels
  // are read, and the operator is told why; it never becomes a chart that
  // shows as a placeholder.
  const QSize size = ChartPictureSize(file, format);
  pictureFault_ = size.isValid() ? ChartPictureSizeFault(size) : std::string();
  bool readable = size.isValid() && pictureFault_.empty();
  // A picture that is not taken leaves none behind: the chart would be saved
  // with this file's name and the one before's size.
  picture_ = QImage();
  pictureSize_ = QSize();
  // In BSB mode the size read from the file is enough to accept the picture, and the pixels are
  // read further down only if a preview is to be shown. Otherwise the pixels must be readable too,
  // and the size comes from the picture actually read.
  if (readable && bsbMode_) {
    pictureSize_ = size;
  } else if (readable) {
    QImage image = ReadChartPicture(file, pictureFault_, format);
    readable = !image.isNull();
    if (readable) {
      picture_ = std::move(image);
      pictureSize_ = picture_.size();
    }
  }
  if (!pictureFault_.empty()) platform::ShowMessage(Text(pictureFault_), QString(), platform::MsgKind::Error);
  // Comparing with a std::string compares the characters; two char pointers would compare
  // addresses. A TIFF over 4000 pixels either way, such as 5000 by 3000, gets no preview but still
  // counts as loaded if it was readable.
  const bool tooLarge = format == std::string("tiff") && (size.width() > 4000 || size.height() > 4000);
  fileName_ = QFileInfo(file).fileName().toStdString();
  sourceFolder_ = QFileInfo(file).absolutePath().toStdString() + "/";
  EditBitmapFile->setText(file);
  if (!readable || tooLarge) {
    ImageBitmapFile->hide();
    Panel1->SetCaption(tr("<<Image Loaded. Preview Not Available>>"));
  } else {
    if (bsbMode_) {
      // A local text takes the fault here, so a preview that cannot be read neither raises a
      // message nor changes the answer.
      std::string fault;
      picture_ = ReadChartPicture(file, fault, format);
    }
    ImageBitmapFile->show();
    ShowPreview();
  }
  loading_ = false;
  return readable;
}
