/*
 * Runs the dialog that adds, edits or deletes one chart marker, according to function_, which has
 * to be set before SetCurrentMarker is called. The marker's position and look are spread over the
 * controls, and CommitMarker gathers them again once btnOkClick has found the position usable. An
 * existing marker is held by id and looked up at each use, while a new one starts from a borrowed
 * template. positionEdited_ records whether the operator touched the coordinates, and refilling_
 * silences handlers while the program fills controls. Choices of look also go into the settings as
 * they are made, for the next marker.
 */
#include "navigation/markers/MarkerEditorForm.h"

#include "core/base/Arith.h"
#include "core/base/DateTime.h"
#include "core/widgets/FloatSpinEdit.h"
#include "logging/Geodesy.h"
#include "navigation/window/KorNavSettings.h"
#include "platform/Prompt.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/charts/TrackPointManager.h"
#include "sonar/controls/Image32Ex.h"
#include "sonar/popups/PopupControls.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cctype>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

constexpr double kMarkerEdFeet = 3.2808399;
// Divides the icon list: entry 0 is the prompt, 1 to 14 are the built-in icons, and the last loads
// a file. Files loaded later sit between the fourteenth icon and that last entry.
constexpr int kMarkerEdIconCount = 14;

// Texts with "." whatever the locale.
QString MarkerEdFmt(const char *format, double v) { return QString::asprintf(format, v); }

// A TFloatEdit starts at 0 with no upper limit; ArrangeCoordinateEdits then sets the limits of the
// style in use. Another edit type, such as the zone's QLineEdit, takes just a parent.
template <class Edit = TFloatEdit> Edit *MarkerEdEdit(QWidget *parent, const char *name, int width) {
  Edit *e = nullptr;
  if constexpr (std::is_same_v<Edit, TFloatEdit>)
    e = new TFloatEdit(0, TFloatEdit::kNoLimit, parent);
  else
    e = new Edit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setFixedWidth(width);
  return e;
}

QLabel *MarkerEdSign(QWidget *parent, const char *text) {
  auto *l = new QLabel(QString::fromUtf8(text), parent);
  l->setFixedWidth(l->fontMetrics().horizontalAdvance(l->text()) + 2);
  return l;
}

// The limits of each coordinate box a style shows, its name in what the
// operator is told, and what it adds to the latitude or longitude (one
// degree is 1, 60 or 3600 of it; nothing for a grid figure).
struct TCoordinateBox {
  // A function and not a widget pointer, so the table can be built without a dialog at hand and
  // applied to whichever one asks.
  TFloatEdit *(*edit)(const TfrmPopupKorNavMarker &);
  const char *name;
  double lo, hi;
  bool latitude;
  double perDegree;
};

// The order of the boxes is the order in which TypedPositionFault reports them. Minutes and
// seconds have no upper limit of their own because the total is judged later: 50 degrees 75
// minutes is 51.25 and passes, 89 degrees 75 minutes is 90.25 and does not.
std::vector<TCoordinateBox> CoordinateBoxes(TCoordinateSystem style) {
  using F = TfrmPopupKorNavMarker;
  constexpr double kAny = TFloatEdit::kNoLimit;
  switch (style) {
  case csUTM:
    // The grid's limits: a position beyond them has no place on a chart.
    return {{[](const F &f) { return f.edtEasting; }, "Easting", -1000000, 1000000, false, 0},
            {[](const F &f) { return f.edtNorthing; }, "Northing", -10000000, 10000000, false, 0}};
  case csDegreesMinutesSeconds:
    return {{[](const F &f) { return f.edtLatDeg; }, "Latitude degrees", 0, 90, true, 1},
            {[](const F &f) { return f.edtLatMin; }, "Latitude minutes", 0, kAny, true, 60},
            {[](const F &f) { return f.edtLatSec; }, "Latitude seconds", 0, kAny, true, 3600},
            {[](const F &f) { return f.edtLonDeg; }, "Longitude degrees", 0, 180, false, 1},
            {[](const F &f) { return f.edtLonMin; }, "Longitude minutes", 0, kAny, false, 60},
            {[](const F &f) { return f.edtLonSec; }, "Longitude seconds", 0, kAny, false, 3600}};
  case csDegreesDecimalminutes:
    return {{[](const F &f) { return f.edtLatDeg; }, "Latitude degrees", 0, 90, true, 1},
            {[](const F &f) { return f.edtLatDecMin; }, "Latitude minutes", 0, kAny, true, 60},
            {[](const F &f) { return f.edtLonDeg; }, "Longitude degrees", 0, 180, false, 1},
            {[](const F &f) { return f.edtLonDecMin; }, "Longitude minutes", 0, kAny, false, 60}};
  case csDecimalDegrees:
  default:
    // Decimal degrees reuse the two grid boxes: edtEasting holds the latitude and edtNorthing the
    // longitude. Code that reads them has to look at the style first.
    return {{[](const F &f) { return f.edtEasting; }, "Latitude", 0, 90, true, 1},
            {[](const F &f) { return f.edtNorthing; }, "Longitude", 0, 180, false, 1}};
  }
}

// Fixed notation without decimals, so the northing limit reads 10000000 in a message and not
// 1e+07.
QString LimitText(double v) { return QString::number(v, 'f', 0); }

QPushButton *MarkerEdPanel(QWidget *parent, const char *name) {
  auto *b = new QPushButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setFixedSize(40, 20);
  b->setFlat(true);
  b->setAutoFillBackground(true);
  return b;
}

} // namespace

TfrmPopupKorNavMarker::TfrmPopupKorNavMarker(QWidget *owner, TKorNavSettings &defaults, bool imperial,
                                             bool vehicleLayout)
    : QDialog(owner), defaults_(defaults), imperial_(imperial), vehicleLayout_(vehicleLayout),
      style_(TCoordinateSystem(std::min<uint8_t>(defaults.CoordinateSystem, 3))) {
  setObjectName(QStringLiteral("frmPopupKorNavMarker"));
  setWindowTitle(QStringLiteral("Marker Editor"));
  BuildControls();
  ArrangeCoordinateEdits();
}

// Makes the controls first and connects them near the end, so the texts and lists filled here do
// not set off the handlers, which write to the settings.
void TfrmPopupKorNavMarker::BuildControls() {
  auto *main = new QVBoxLayout(this);
  main->setSpacing(4);

  auto *idBox = new QGroupBox(QStringLiteral(" Marker ID "), this);
  auto *idRow = new QHBoxLayout(idBox);
  lblMarkerID = new QLabel(QStringLiteral("ID: "), idBox);
  lblMarkerID->setObjectName(QStringLiteral("lblMarkerID"));
  cmbChooseMarker = new QComboBox(idBox);
  cmbChooseMarker->setObjectName(QStringLiteral("cmbChooseMarker"));
  cmbChooseMarker->setMinimumWidth(140);
  idRow->addWidget(lblMarkerID, 1);
  idRow->addWidget(cmbChooseMarker);
  main->addWidget(idBox);

  auto *coords = new QGroupBox(QStringLiteral(" Coordinates "), this);
  coords->setObjectName(QStringLiteral("gbCoordinates"));
  auto *cg = new QGridLayout(coords);
  cg->setHorizontalSpacing(1);
  lblEasting = new QLabel(QStringLiteral("Easting:"), coords);
  lblNorthing = new QLabel(QStringLiteral("Northing:"), coords);
  lblZone = new QLabel(QStringLiteral("Zone:"), coords);
  edtEasting = MarkerEdEdit(coords, "edtEasting", 87);
  edtNorthing = MarkerEdEdit(coords, "edtNorthing", 87);
  edtZone = MarkerEdEdit<QLineEdit>(coords, "edtZone", 50);
  edtLatDeg = MarkerEdEdit(coords, "edtLatDeg", 32);
  edtLatMin = MarkerEdEdit(coords, "edtLatMin", 28);
  edtLatSec = MarkerEdEdit(coords, "edtLatSec", 56);
  edtLatDecMin = MarkerEdEdit(coords, "edtLatDecMin", 64);
  edtLonDeg = MarkerEdEdit(coords, "edtLonDeg", 32);
  edtLonMin = MarkerEdEdit(coords, "edtLonMin", 28);
  edtLonSec = MarkerEdEdit(coords, "edtLonSec", 56);
  edtLonDecMin = MarkerEdEdit(coords, "edtLonDecMin", 64);
  cmbLatitude = new QComboBox(coords);
  cmbLatitude->setObjectName(QStringLiteral("cmbLatitude"));
  cmbLatitude->addItems({"N", "S"});
  cmbLongitude = new QComboBox(coords);
  cmbLongitude->setObjectName(QStringLiteral("cmbLongitude"));
  cmbLongitude->addItems({"E", "W"});
  // One row per axis: label, then whichever edits the style shows, each
  // followed by its sign.
  const auto row = [&](int r, QLabel *label, std::initializer_list<QWidget *> items) {
    cg->addWidget(label, r, 0);
    auto *line = new QHBoxLayout;
    line->setSpacing(1);
    for (QWidget *w : items) line->addWidget(w);
    line->addStretch(1);
    cg->addLayout(line, r, 1);
  };
  // The signs follow the boxes: degree signs 0 and 1 belong to the latitude, 2 and 3 to the
  // longitude, the even one for decimal degrees and the odd one for the split styles. Minute signs
  // pair up likewise, with whole minutes first and decimal minutes second.
  degSigns_ = {MarkerEdSign(coords, "°"), MarkerEdSign(coords, "°"), MarkerEdSign(coords, "°"),
               MarkerEdSign(coords, "°")};
  minSigns_ = {MarkerEdSign(coords, "'"), MarkerEdSign(coords, "'"), MarkerEdSign(coords, "'"),
               MarkerEdSign(coords, "'")};
  secSigns_ = {MarkerEdSign(coords, "''"), MarkerEdSign(coords, "''")};
  row(0, lblEasting,
      {edtEasting, degSigns_[0], edtLatDeg, degSigns_[1], edtLatMin, minSigns_[0], edtLatSec, secSigns_[0],
       edtLatDecMin, minSigns_[1], cmbLatitude});
  row(1, lblNorthing,
      {edtNorthing, degSigns_[2], edtLonDeg, degSigns_[3], edtLonMin, minSigns_[2], edtLonSec, secSigns_[1],
       edtLonDecMin, minSigns_[3], cmbLongitude});
  row(2, lblZone, {edtZone});
  main->addWidget(coords);

  auto *look = new QGroupBox(QStringLiteral(" Marker Look "), this);
  look->setObjectName(QStringLiteral("gbMarkerLook"));
  auto *lg = new QGridLayout(look);
  lblSize = new QLabel(QStringLiteral("Size       :"), look);
  seMarkerSize = popupctl::Spin(look, "seMarkerSize", nullptr, 1, 10000);
  cmbMarkerShape = new QComboBox(look);
  cmbMarkerShape->setObjectName(QStringLiteral("cmbMarkerShape"));
  // The order is the marker's symbol kind: CommitMarker passes the index on as the kind, and the
  // code compares with 3 for Range and 4 for Image. A new shape cannot be put in between without
  // changing those.
  cmbMarkerShape->addItems({"Circle", "Square", "Triangle", "Range", "Image"});
  pnlMarkerColour = MarkerEdPanel(look, "pnlMarkerColour");
  lblIcon = new QLabel(QStringLiteral("Icon:"), look);
  cmbIcon = new QComboBox(look);
  cmbIcon->setObjectName(QStringLiteral("cmbIcon"));
  cmbIcon->addItems({"Choose Icon...", "Red Flag", "Blue Flag", "Green Flag", "Buoy", "Anchor", "Rock", "Danger", "POI",
                     "Viewport", "Sonar", "Diver", "Wheel", "Comment", "MLO", "Load Bitmap"});
  lblBitmap = new QLabel(QStringLiteral("Bitmap:"), look);
  img32Icon = new TImage32Ex(look);
  img32Icon->setObjectName(QStringLiteral("img32Icon"));
  img32Icon->setFixedSize(32, 32);
  img32Icon->SetBitmapAlign(TBitmapAlign::Center);
  img32Icon->SetTransparent(true);
  lblOpacity = new QLabel(QStringLiteral("Opacity(%):"), look);
  SpinEditOpacity = popupctl::Spin(look, "SpinEditOpacity", nullptr, 0, 100);
  lblSafetyZone = new QLabel(QStringLiteral("Safety Zone:"), look);
  cmbSafetyZone = new QComboBox(look);
  cmbSafetyZone->setObjectName(QStringLiteral("cmbSafetyZone"));
  btnZoneEdit = new QPushButton(QStringLiteral("..."), look);
  btnZoneEdit->setObjectName(QStringLiteral("btnZoneEdit"));
  btnZoneEdit->setFixedWidth(28);
  lg->addWidget(lblSize, 0, 0);
  lg->addWidget(seMarkerSize, 0, 1);
  lg->addWidget(new QLabel(QStringLiteral("Shape:"), look), 0, 2);
  lg->addWidget(cmbMarkerShape, 0, 3);
  lg->addWidget(new QLabel(QStringLiteral("Colour:"), look), 1, 0);
  lg->addWidget(pnlMarkerColour, 1, 1);
  lg->addWidget(lblIcon, 1, 2);
  lg->addWidget(cmbIcon, 1, 3);
  lg->addWidget(lblOpacity, 2, 0);
  lg->addWidget(SpinEditOpacity, 2, 1);
  lg->addWidget(lblBitmap, 2, 2);
  lg->addWidget(img32Icon, 2, 3);
  lg->addWidget(lblSafetyZone, 3, 0);
  auto *zoneRow = new QHBoxLayout;
  zoneRow->addWidget(cmbSafetyZone, 1);
  zoneRow->addWidget(btnZoneEdit);
  lg->addLayout(zoneRow, 3, 1, 1, 3);
  for (QWidget *w : {static_cast<QWidget *>(lblIcon), static_cast<QWidget *>(cmbIcon),
                     static_cast<QWidget *>(lblBitmap), static_cast<QWidget *>(img32Icon),
                     static_cast<QWidget *>(lblOpacity), static_cast<QWidget *>(SpinEditOpacity)}) {
    QSizePolicy p = w->sizePolicy();
    // Hidden controls keep their place in the grid, so the dialog does not jump when another shape
    // hides the icon or the opacity.
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
  }
  main->addWidget(look);

  auto *text = new QGroupBox(QStringLiteral(" Text "), this);
  text->setObjectName(QStringLiteral("gbText"));
  auto *tg = new QHBoxLayout(text);
  pnlInnerFontColor = MarkerEdPanel(text, "pnlInnerFontColor");
  pnlOutterFontColor = MarkerEdPanel(text, "pnlOutterFontColor");
  tg->addWidget(new QLabel(QStringLiteral("Inner Colour:"), text));
  tg->addWidget(pnlInnerFontColor);
  tg->addWidget(new QLabel(QStringLiteral("Outer Colour:"), text));
  tg->addWidget(pnlOutterFontColor);
  tg->addStretch(1);
  main->addWidget(text);

  CommentTextMemo = new QPlainTextEdit(this);
  CommentTextMemo->setObjectName(QStringLiteral("CommentTextMemo"));
  CommentTextMemo->setPlainText(QString::fromLatin1(kCommentPrompt));
  CommentTextMemo->setFixedHeight(60);
  // Both objects are watched because Qt sends key presses to the edit itself but mouse presses to
  // its viewport.
  CommentTextMemo->installEventFilter(this);
  CommentTextMemo->viewport()->installEventFilter(this);
  main->addWidget(CommentTextMemo);

  auto *checks = new QHBoxLayout;
  cbShowComment = new QCheckBox(QStringLiteral("Show Comment"), this);
  cbShowComment->setObjectName(QStringLiteral("cbShowComment"));
  cbShowCoordinates = new QCheckBox(QStringLiteral("Show Coordinates"), this);
  cbShowCoordinates->setObjectName(QStringLiteral("cbShowCoordinates"));
  cbSaveSonarBitmap = new QCheckBox(QStringLiteral("Save Sonar Bitmap"), this);
  cbSaveSonarBitmap->setObjectName(QStringLiteral("cbSaveSonarBitmap"));
  cbSaveSonarBitmap->setVisible(false);
  checks->addWidget(cbShowComment);
  checks->addWidget(cbShowCoordinates);
  checks->addWidget(cbSaveSonarBitmap);
  checks->addStretch(1);
  main->addLayout(checks);

  auto *buttons = new QHBoxLayout;
  cbGroup = new QComboBox(this);
  cbGroup->setObjectName(QStringLiteral("cbGroup"));
  cbGroup->addItems({"Choose Group...", "Create New Group", "Waypoint", "Point Of Interest", "Obstacles", "Fixes"});
  btnOk = new QPushButton(QStringLiteral("Ok"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  // Push buttons in a QDialog are auto-default, which lets Enter press them from another box. That
  // is turned off for Ok and Cancel.
  btnOk->setAutoDefault(false);
  btnCancel->setAutoDefault(false);
  buttons->addWidget(cbGroup);
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  main->addLayout(buttons);

  // The zone editor lies over the dialog while it is open.
  panZoneEditor = new QWidget(this);
  panZoneEditor->setObjectName(QStringLiteral("panZoneEditor"));
  panZoneEditor->setAutoFillBackground(true);
  auto *zl = new QVBoxLayout(panZoneEditor);
  ZoneListEditor = new QTableWidget(9, 2, panZoneEditor);
  ZoneListEditor->setObjectName(QStringLiteral("ZoneListEditor"));
  ZoneListEditor->setHorizontalHeaderLabels({"Zone", "Value (m)"});
  ZoneListEditor->verticalHeader()->setVisible(false);
  for (int r = 0; r < 9; ++r) {
    auto *k = new QTableWidgetItem(QString::number(r + 1));
    k->setFlags(k->flags() & ~Qt::ItemIsEditable);
    ZoneListEditor->setItem(r, 0, k);
    ZoneListEditor->setItem(r, 1, new QTableWidgetItem);
  }
  zl->addWidget(ZoneListEditor);
  auto *zb = new QHBoxLayout;
  btnZoneEditOk = new QPushButton(QStringLiteral("Ok"), panZoneEditor);
  btnZoneEditOk->setObjectName(QStringLiteral("btnZoneEditOk"));
  btnZoneEditCancel = new QPushButton(QStringLiteral("Cancel"), panZoneEditor);
  btnZoneEditCancel->setObjectName(QStringLiteral("btnZoneEditCancel"));
  zb->addStretch(1);
  zb->addWidget(btnZoneEditOk);
  zb->addWidget(btnZoneEditCancel);
  zl->addLayout(zb);
  panZoneEditor->setVisible(false);
  // What is disabled while the zone editor is open. The editor is a child of the dialog and not of
  // one of these boxes, so it stays usable.
  zoneLocked_ = {idBox, coords,   look, text, CommentTextMemo, cbShowComment, cbShowCoordinates, cbSaveSonarBitmap,
                 btnOk, btnCancel};

  // currentIndexChanged also fires when the program sets the shape, and the visible controls have
  // to follow then too. The icon and marker lists use activated, which fires for the operator's
  // choice alone, so filling them opens no file dialog and loads no marker.
  connect(cmbMarkerShape, &QComboBox::currentIndexChanged, this, [this] { cmbMarkerShapeChange(); });
  connect(cmbSafetyZone, &QComboBox::currentIndexChanged, this, [this] {
    // FillSafetyZones empties and refills the list, which changes the index on the way. Without
    // this check those passing values would overwrite the remembered zone.
    if (refilling_) return;
    Look.ZoneIndex = cmbSafetyZone->currentIndex();
    cmbMarkerShapeChange();
  });
  connect(cmbIcon, &QComboBox::activated, this, [this] { cmbIconChange(); });
  connect(cmbChooseMarker, &QComboBox::activated, this, [this] { cmbChooseMarkerChange(); });
  connect(seMarkerSize, &QSpinBox::valueChanged, this, [this] { seMarkerSizeChange(); });
  connect(SpinEditOpacity, &QSpinBox::valueChanged, this, [this] { SpinEditOpacityChange(); });
  for (TFloatEdit *e : {edtEasting, edtNorthing, edtLatDeg, edtLatMin, edtLatSec, edtLatDecMin, edtLonDeg, edtLonMin,
                        edtLonSec, edtLonDecMin}) {
    // textEdited comes from typing and not from setText, so showing a marker's position does not
    // count as an edit.
    connect(e, &QLineEdit::textEdited, this, [this, e] {
      positionEdited_ = true;
      edtNumberChange(e);
    });
    e->installEventFilter(this);
  }
  connect(edtZone, &QLineEdit::textEdited, this, [this] { positionEdited_ = true; });
  for (QComboBox *c : {cmbLatitude, cmbLongitude})
    connect(c, &QComboBox::activated, this, [this] { positionEdited_ = true; });
  for (QPushButton *p : {pnlMarkerColour, pnlInnerFontColor, pnlOutterFontColor})
    connect(p, &QPushButton::clicked, this, [this, p] { ColourPanelClick(p); });
  // The checks go into the settings at the click and do not wait for Ok.
  connect(cbShowComment, &QCheckBox::clicked, this, [this](bool on) { defaults_.CurrentMarkerShowComment = on; });
  connect(cbShowCoordinates, &QCheckBox::clicked, this,
          [this](bool on) { defaults_.CurrentMarkerShowCoordinate = on; });
  connect(cbSaveSonarBitmap, &QCheckBox::clicked, this, [this](bool on) { defaults_.SaveSonarBitmap = on; });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  connect(btnZoneEdit, &QPushButton::clicked, this, [this] { btnZoneEditClick(); });
  connect(btnZoneEditOk, &QPushButton::clicked, this, [this] { btnZoneEditOkClick(); });
  connect(btnZoneEditCancel, &QPushButton::clicked, this, [this] { btnZoneEditCancelClick(); });
  adjustSize();
}

// --- Coordinates ---

void TfrmPopupKorNavMarker::ArrangeCoordinateEdits() {
  // All boxes of all styles share two rows of the layout, and the style decides which are visible.
  // Latitude, longitude and the N/S and E/W lists vanish for grid positions, and the zone box
  // appears there alone.
  const bool dd = style_ == csDecimalDegrees, dms = style_ == csDegreesMinutesSeconds,
             ddm = style_ == csDegreesDecimalminutes, utm = style_ == csUTM;
  lblEasting->setText(utm ? QStringLiteral("Easting:") : QStringLiteral("Latitude:"));
  lblNorthing->setText(utm ? QStringLiteral("Northing:") : QStringLiteral("Longitude:"));
  edtEasting->setVisible(dd || utm);
  edtNorthing->setVisible(dd || utm);
  degSigns_[0]->setVisible(dd);
  degSigns_[2]->setVisible(dd);
  for (QWidget *w : std::initializer_list<QWidget *>{edtLatDeg, edtLonDeg, degSigns_[1], degSigns_[3]})
    w->setVisible(dms || ddm);
  for (QWidget *w : std::initializer_list<QWidget *>{edtLatMin, edtLonMin, minSigns_[0], minSigns_[2], edtLatSec,
                                                     edtLonSec, secSigns_[0], secSigns_[1]})
    w->setVisible(dms);
  for (QWidget *w : std::initializer_list<QWidget *>{edtLatDecMin, edtLonDecMin, minSigns_[1], minSigns_[3]})
    w->setVisible(ddm);
  cmbLatitude->setVisible(!utm);
  cmbLongitude->setVisible(!utm);
  // A grid position may lie below its zone's origin, within the grid's
  // limits; degrees take their sign from the hemisphere lists, so a minus
  // typed there is refused rather than turning north into south, and so is
  // a latitude beyond 90 or a longitude beyond 180 (the box shows the one
  // in force again once left; Ok says so).
  for (const TCoordinateBox &b : CoordinateBoxes(style_)) b.edit(*this)->SetLimits(b.lo, b.hi);
  lblZone->setVisible(utm);
  edtZone->setVisible(utm);
}

// Fills the boxes of the current style from a grid position and clears positionEdited_, since the
// texts now show a position nobody has typed. While refilling_ is set, edtNumberChange ignores the
// changes.
void TfrmPopupKorNavMarker::ShowPositionInEdits(const TENRec &grid) {
  refilling_ = true;
  positionEdited_ = false;
  if (style_ == csUTM) {
    edtEasting->setText(MarkerEdFmt("%.3f", grid.East));
    edtNorthing->setText(MarkerEdFmt("%1.3f", grid.North));
    // Number first, then the band letter, as in 30U: the form that ParseZoneText reads back.
    edtZone->setText(QString::number(grid.Zone) + QChar::fromLatin1(grid.Band));
  } else {
    TLLRec ll;
    const TTrackPoint *p = template_ ? template_ : GetCurrentMarker();
    // The ellipsoid is the chart's if there is one, otherwise the marker's, otherwise
    // WorldwideEllipsoid.
    UTMToLatLong(ll, grid, chart_ ? chart_->ChartEllipsoid() : (p ? p->Ellipsoid() : WorldwideEllipsoid));
    cmbLatitude->setCurrentIndex(ll.Lat < 0 ? 1 : 0);
    cmbLongitude->setCurrentIndex(ll.Lon < 0 ? 1 : 0);
    // The boxes show sizes without a sign; the sign went into the two hemisphere lists above, and
    // ApplyPositionTo puts it back from there.
    const double lat = std::fabs(ll.Lat), lon = std::fabs(ll.Lon);
    if (style_ == csDecimalDegrees) {
      edtEasting->setText(MarkerEdFmt("%.5f", lat));
      edtNorthing->setText(MarkerEdFmt("%.5f", lon));
    } else {
      // For 51.50853 the degrees are 51 and the minutes 30; the seconds are 1830.708 - 1800 =
      // 30.7080 and the decimal minutes 30.5118. Both forms are filled, although the style shows
      // just one of them.
      const auto parts = [&](double v, QLineEdit *deg, QLineEdit *min, QLineEdit *sec, QLineEdit *decMin) {
        const double d = std::trunc(v);
        deg->setText(QString::number(int64_t(d)));
        const double m = std::trunc((v - d) * 60);
        min->setText(QString::number(int64_t(m)));
        sec->setText(MarkerEdFmt("%.4f", (v - d) * 3600 - m * 60));
        decMin->setText(MarkerEdFmt("%.4f", (v - d) * 60));
      };
      parts(lat, edtLatDeg, edtLatMin, edtLatSec, edtLatDecMin);
      parts(lon, edtLonDeg, edtLonMin, edtLonSec, edtLonDecMin);
    }
  }
  refilling_ = false;
}

void TfrmPopupKorNavMarker::edtNumberChange(TFloatEdit *edit) {
  if (refilling_) return;
  // A number on its way ("-", ".", "12e") waits for the end of the edit,
  // where one that is none within the edit's limits gives way to the text
  // the edit had.
  double v = 0;
  if (edit->text().isEmpty() || edit->Value(v) || edit->Typing()) return;
  // A typing slip puts the marker's position back rather than reporting;
  // only when there is no position to put back (the marker went while the
  // editor was open) is the operator told.
  const TTrackPoint *p = template_ ? template_ : GetCurrentMarker();
  if (p) {
    // This refills every box of the style, not just the faulty one, and clears positionEdited_, so
    // coordinates typed earlier in other boxes are dropped too.
    ShowPositionInEdits(p->GridPos());
    return;
  }
  platform::ShowMessage(QStringLiteral("Must be a number!!"));
}

// Turns the boxes into the point's position. add is true for a new marker, which then also takes
// the grid style when the editor shows grid figures. Callers set the height again afterwards, so
// the value to keep is theirs.
void TfrmPopupKorNavMarker::ApplyPositionTo(TTrackPoint &point, bool add) {
  // An edit still being typed in ends as leaving it does: a text that is no
  // number it takes gives way to the one it had.
  for (TFloatEdit *e : {edtEasting, edtNorthing, edtLatDeg, edtLatMin, edtLatSec, edtLatDecMin, edtLonDeg, edtLonMin,
                        edtLonSec, edtLonDecMin})
    e->Finish();
  // Coordinates left as shown keep the position exactly: the texts are
  // rounded (a hundred-thousandth of a degree is about a metre, many
  // pixels of a close chart).
  if (!positionEdited_) {
    if (add && style_ == csUTM) point.SetCoordinateSystem(csUTM);
    return;
  }
  const double height = point.GridPos().Height;
  if (style_ == csUTM) {
    TENRec grid = point.GridPos();
    double e = 0, n = 0;
    // A box that yields no number leaves the point's own figure for that axis in place, unlike the
    // degree styles, where such a box counts as 0.
    if (edtEasting->Value(e)) grid.East = e;
    if (edtNorthing->Value(n)) grid.North = n;
    char band = 'M';
    int32_t zone = 30;
    ParseZoneText(edtZone->text().toStdString(), band, zone);
    grid.Band = band;
    grid.Zone = zone;
    point.SetGridPosition(grid);
    if (add) point.SetCoordinateSystem(csUTM);
    return;
  }
  const auto value = [](TFloatEdit *e) {
    double v = 0;
    return e->Value(v) ? v : 0.0;
  };
  double lat = 0, lon = 0;
  if (style_ == csDecimalDegrees) {
    lat = value(edtEasting);
    lon = value(edtNorthing);
  } else if (style_ == csDegreesMinutesSeconds) {
    // 51 degrees, 30 minutes and 30 seconds add up to 51 + 0.5 + 0.00833 = 51.50833.
    lat = value(edtLatDeg) + value(edtLatMin) / 60 + value(edtLatSec) / 3600;
    lon = value(edtLonDeg) + value(edtLonMin) / 60 + value(edtLonSec) / 3600;
  } else {
    lat = value(edtLatDeg) + value(edtLatDecMin) / 60;
    lon = value(edtLonDeg) + value(edtLonDecMin) / 60;
  }
  if (cmbLatitude->currentIndex() == 1) lat = -lat;
  if (cmbLongitude->currentIndex() == 1) lon = -lon;
  // The marker is kept in the zone of the position typed, as a target is:
  // every chart puts it into its own zone to draw it. Carried into the zone
  // it was placed in, a position zones away took figures beyond the grid's
  // limits, which no chart draws.
  TDegMinRec dm;
  LatLongToDegMin(dm, TLLRec{lat, lon, height});
  point.SetGeoPosition(dm);
  TENRec grid = point.GridPos();
  // The boxes have no height, so the one read at the start is put back after the position has been
  // replaced.
  grid.Height = height;
  point.SetGridPosition(grid);
}

// --- The marker shown ---

TTrackPoint *TfrmPopupKorNavMarker::FindMarker(uint64_t id) const {
  if (!chart_ || id == 0) return nullptr;
  return chart_->Manager().FindPointById(TTrackPointManager::pkMarker, id, 0);
}

// When adding this is the borrowed template, which may be null; otherwise it is looked up anew at
// each call. The result should not be kept past a change to the marker list.
TTrackPoint *TfrmPopupKorNavMarker::GetCurrentMarker() const {
  if (function_ == efAdd) return template_;
  return FindMarker(currentId_);
}

std::string TfrmPopupKorNavMarker::NewMarkerName(double now) {
  return "mk" + QString::number(now, 'g', 15).toStdString();
}

// function_ must already be set, since it decides which way the point is held. When adding, the
// pointer itself is kept and has to stay valid while the editor uses it; otherwise only the id is
// kept.
void TfrmPopupKorNavMarker::SetCurrentMarker(TTrackPoint *point) {
  if (function_ == efAdd) {
    template_ = point;
    currentId_ = 0;
    cmbChooseMarker->setVisible(false);
    lblMarkerID->setText(QStringLiteral("ID: ") + QString::fromStdString(NewMarkerName(Now())));
    if (point) ShowPositionInEdits(point->GridPos());
    return;
  }
  template_ = nullptr;
  currentId_ = point ? point->Id() : 0;
  cmbChooseMarker->setVisible(true);
  if (!point || !chart_) return;
  // Emptying and refilling the chooser raises no activated signal, so cmbChooseMarkerChange does
  // not run in the middle of it.
  cmbChooseMarker->clear();
  for (const auto &m : chart_->Manager().Markers()) cmbChooseMarker->addItem(QString::fromStdString(m->Name()));
  cmbChooseMarker->setCurrentText(QString::fromStdString(point->Name()));
  ShowMarker(*point);
}

void TfrmPopupKorNavMarker::SetIconPicture(const QImage &picture) {
  // The full-size picture is kept for CommitMarker, and only the preview is scaled: a 64 by 32
  // picture shows as 32 by 16.
  iconPicture_ = picture;
  // Cleared, the control shows the dialog's face under it.
  img32Icon->SetBitmap(picture.isNull() ? QImage()
                                        : picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TfrmPopupKorNavMarker::ShowMarker(const TTrackPoint &point) {
  lblMarkerID->setText(QStringLiteral("ID: ") + QString::fromStdString(point.Name()));
  ShowPositionInEdits(point.GridPos());
  cbShowCoordinates->setChecked(point.ShowPosition());
  cmbMarkerShape->setCurrentIndex(std::min<int>(point.SymbolKind(), 4));
  // Called by hand because setCurrentIndex gives no signal when the new marker has the same shape
  // as the last.
  cmbMarkerShapeChange();
  SetPanelColour(pnlMarkerColour, Color32ToWinColor(point.Colour()));
  if (point.SymbolKind() == TTrackPoint::skImage) {
    SetIconPicture(point.Symbol());
    const int builtIn = point.BuiltInSymbolIndex();
    if (builtIn >= 0) {
      // Entry 0 of the list is the prompt, so built-in symbol 3 is entry 4, the buoy.
      cmbIcon->setCurrentIndex(builtIn + 1);
      cmbIconChange();
    } else {
      // A symbol that is not built in has no entry to select. Making the list editable lets its
      // name stand there as text, and CommitMarker reads the name back from the current text.
      cmbIcon->setEditable(true);
      cmbIcon->setEditText(QString::fromStdString(point.SymbolName()));
    }
    cmbIcon->setEnabled(true);
    pnlMarkerColour->setEnabled(true);
    seMarkerSize->setEnabled(false);
  } else {
    SpinEditOpacity->setValue(AlphaToOpacity(point.Alpha(), 256));
    // A range marker stores its full width, while the operator sees the radius: a size of 100
    // shows as 50, and CommitMarker doubles it again.
    seMarkerSize->setValue(point.SymbolKind() == TTrackPoint::skRange ? point.Size() / 2 : point.Size());
    cmbIcon->setEnabled(false);
    seMarkerSize->setEnabled(true);
    pnlMarkerColour->setEnabled(true);
    SetIconPicture(QImage());
  }
  SetPanelColour(pnlInnerFontColor, Color32ToWinColor(point.LabelInnerColour()));
  SetPanelColour(pnlOutterFontColor, Color32ToWinColor(point.LabelOuterColour()));
  cbShowComment->setChecked(point.ShowText());
  if (!point.TextLines().empty()) {
    QStringList lines;
    for (const std::string &l : point.TextLines()) lines << QString::fromStdString(l);
    CommentTextMemo->setPlainText(lines.join(QChar('\n')));
  }
  cmbMarkerShapeChange();
}

// Runs at each showing, from showEvent. The marker's colour, shape and opacity are taken from the
// defaults only when adding, so an edited marker keeps its own.
void TfrmPopupKorNavMarker::LoadLookDefaults() {
  cbShowComment->setChecked(defaults_.CurrentMarkerShowComment);
  cbShowCoordinates->setChecked(defaults_.CurrentMarkerShowCoordinate);
  SetPanelColour(pnlInnerFontColor, Look.LabelInner);
  SetPanelColour(pnlOutterFontColor, Look.LabelOuter);
  cbSaveSonarBitmap->setChecked(defaults_.SaveSonarBitmap);
  cmbIcon->setCurrentIndex(std::clamp(defaults_.CurrentMarkerIcon, 0, cmbIcon->count() - 1));
  // The range check matters: calling cmbIconChange on the last entry would open the file dialog as
  // the editor appears.
  if (cmbIcon->currentIndex() >= 1 && cmbIcon->currentIndex() <= kMarkerEdIconCount) cmbIconChange();
  FillSafetyZones(false);
  // The mask drops the bits above the low seven before the clamp, so a stored 0x83 means shape 3
  // and is not held down to 4.
  const int shape = std::clamp(defaults_.CurrentMarkerShape & 0x7F, 0, 4);
  if (function_ == efAdd) {
    SetPanelColour(pnlMarkerColour, Look.MarkerColour);
    cmbMarkerShape->setCurrentIndex(shape);
    SpinEditOpacity->setValue(AlphaToOpacity(defaults_.CurrentMarkerOpacity, 255));
  }
  // Set after the shape, because both the halving here and the doubling in seMarkerSizeChange
  // depend on whether Range is chosen.
  seMarkerSize->setValue(cmbMarkerShape->currentIndex() == 3 ? Look.Size / 2 : Look.Size);
}

// Percent to a byte: 40 gives 102 and 100 gives 255.
int TfrmPopupKorNavMarker::OpacityToAlpha(int percent) { return int(Round(percent / 100.0 * 255)); }

// The divisor is the caller's: ShowMarker uses 256 and LoadLookDefaults 255. After rounding, an
// alpha of 128 is 50 percent with either.
int TfrmPopupKorNavMarker::AlphaToOpacity(int alpha, int divisor) { return int(Round(double(alpha) / divisor * 100)); }

// --- Safety zones ---

void TfrmPopupKorNavMarker::FillSafetyZones(bool updateMenu) {
  refilling_ = true;
  std::vector<std::string> texts;
  for (int radius : defaults_.TargetZones)
    texts.push_back(imperial_ ? std::to_string(Round(radius * kMarkerEdFeet)) + "ft" : std::to_string(radius) + "m");
  cmbSafetyZone->clear();
  for (const std::string &t : texts) cmbSafetyZone->addItem(QString::fromStdString(t));
  if (updateMenu && OnZoneTexts) OnZoneTexts(texts);
  const TTrackPoint *p = GetCurrentMarker();
  int select = 0;
  // A named marker selects the first zone with its radius, or the first entry if none matches. A
  // marker without a name, such as a template not named yet, takes the zone last chosen in the
  // editor.
  if (p && !p->Name().empty()) {
    for (size_t i = 0; i < defaults_.TargetZones.size(); ++i)
      if (defaults_.TargetZones[i] == p->Index()) {
        select = int(i);
        break;
      }
  } else if (Look.ZoneIndex >= 0 && Look.ZoneIndex < cmbSafetyZone->count()) {
    select = Look.ZoneIndex;
  }
  cmbSafetyZone->setCurrentIndex(select);
  refilling_ = false;
}

// Reads the radius from the settings and not from the list's text, which may be in feet. Without a
// selection it is 0.
int TfrmPopupKorNavMarker::ZoneRadius() const {
  const int i = cmbSafetyZone->currentIndex();
  return i >= 0 && i < 9 ? defaults_.TargetZones[size_t(i)] : 0;
}

void TfrmPopupKorNavMarker::EnableForZoneEditor(bool enabled) {
  for (QWidget *w : zoneLocked_) w->setEnabled(enabled);
}

void TfrmPopupKorNavMarker::btnZoneEditClick() {
  // Noted because btnZoneEditOkClick refills the list, which selects by the marker's radius, and
  // the radii may have changed by then.
  zoneBeforeEdit_ = cmbSafetyZone->currentIndex();
  ZoneListEditor->horizontalHeaderItem(1)->setText(imperial_ ? QStringLiteral("Value (ft)")
                                                             : QStringLiteral("Value (m)"));
  for (int r = 0; r < 9; ++r) {
    const int radius = defaults_.TargetZones[size_t(r)];
    ZoneListEditor->item(r, 1)->setText(QString::number(imperial_ ? Round(radius * kMarkerEdFeet) : radius));
  }
  EnableForZoneEditor(false);
  panZoneEditor->setGeometry(rect().adjusted(8, 8, -8, -8));
  panZoneEditor->raise();
  panZoneEditor->setVisible(true);
}

void TfrmPopupKorNavMarker::btnZoneEditOkClick() {
  for (int r = 0; r < 9; ++r) {
    bool ok = false;
    // Text that is no whole number is stored as 0. Feet go back to whole metres: 164 / 3.2808399
    // is 49.99 and is stored as 50.
    const int v = ZoneListEditor->item(r, 1)->text().trimmed().toInt(&ok);
    const int value = ok ? v : 0;
    defaults_.TargetZones[size_t(r)] = imperial_ ? int(Round(value / kMarkerEdFeet)) : value;
  }
  FillSafetyZones(true);
  // Comes after the refill, when refilling_ is off again, so a changed selection is also
  // remembered in Look.ZoneIndex.
  if (zoneBeforeEdit_ >= 0 && zoneBeforeEdit_ < cmbSafetyZone->count()) cmbSafetyZone->setCurrentIndex(zoneBeforeEdit_);
  EnableForZoneEditor(true);
  panZoneEditor->setVisible(false);
}

// The table's texts are not read, and btnZoneEditClick fills them from the settings again at the
// next opening, so what was typed is dropped.
void TfrmPopupKorNavMarker::btnZoneEditCancelClick() {
  EnableForZoneEditor(true);
  panZoneEditor->setVisible(false);
}

// --- Look handlers ---

void TfrmPopupKorNavMarker::cmbMarkerShapeChange() {
  const int shape = cmbMarkerShape->currentIndex();
  const bool image = shape == 4, range = shape == 3;
  for (QWidget *w : {static_cast<QWidget *>(lblIcon), static_cast<QWidget *>(cmbIcon),
                     static_cast<QWidget *>(lblBitmap), static_cast<QWidget *>(img32Icon)})
    w->setVisible(image);
  lblOpacity->setVisible(!image && range);
  SpinEditOpacity->setVisible(!image && range);
  if (image) {
    cmbIcon->setEnabled(true);
    pnlMarkerColour->setEnabled(true);
    seMarkerSize->setEnabled(false);
    lblSize->setText(QStringLiteral("Size(px):"));
    // The icon list keeps its choice while another shape is shown; back on
    // "Image", the picture shows that choice again.
    if (iconPicture_.isNull()) ShowChosenIcon();
  } else if (range) {
    lblSize->setText(imperial_ ? QStringLiteral(" Rng(f):") : QStringLiteral(" Rng(m):"));
    seMarkerSize->setEnabled(true);
  } else {
    cmbIcon->setEnabled(false);
    seMarkerSize->setEnabled(true);
    pnlMarkerColour->setEnabled(true);
    // The picture is dropped, but the list's index stays, and ShowChosenIcon finds the picture
    // again from that index.
    SetIconPicture(QImage());
    lblSize->setText(QStringLiteral("Size(px):"));
  }
  // Comes after the shape's own rules so that it overrides them: with SonarFlag set the opacity
  // can be changed for any shape.
  if (SonarFlag) {
    lblOpacity->setVisible(true);
    SpinEditOpacity->setVisible(true);
  }
  // An empty selection, index -1, is not stored.
  if (shape >= 0) defaults_.CurrentMarkerShape = shape;
}

// Reads through the chart's shared picture store when there is a chart, and through a store that
// lives for this call otherwise. The budget is set up before the read and asked afterwards, and a
// text from it goes to OnPicturesRefused.
QImage TfrmPopupKorNavMarker::IconFilePicture(const QString &file) {
  TMarkerPictures own;
  TMarkerPictures &pictures = chart_ ? chart_->Manager().Pictures() : own;
  const TMarkerPictures::TFileBudget budget(pictures, "the marker's icon");
  const QImage picture = pictures.Read(file.toStdString(), TTrackPoint::kMaxReadShapeSize).Picture;
  if (const std::string refused = budget.Text(); !refused.empty() && OnPicturesRefused) OnPicturesRefused(refused);
  return picture;
}

// True means the choice is an icon, even if its picture could not be shown; the prompt, "Load
// Bitmap" and an empty selection give false. With one file loaded the list has 17 entries: 15 is
// the file and 16 is "Load Bitmap".
bool TfrmPopupKorNavMarker::ShowChosenIcon() {
  const int i = cmbIcon->currentIndex();
  if (i >= 1 && i <= kMarkerEdIconCount) {
    if (chart_ && i - 1 < chart_->Bitmap32List.size()) SetIconPicture(chart_->Bitmap32List[i - 1]);
    return true;
  }
  if (i > kMarkerEdIconCount && i < cmbIcon->count() - 1) {
    const QString file = cmbIcon->itemData(i).toString();
    if (QFileInfo::exists(file)) SetIconPicture(IconFilePicture(file));
    return true;
  }
  return false;
}

void TfrmPopupKorNavMarker::cmbIconChange() {
  // Taken before the file is inserted: the new entry goes in at this index and pushes "Load
  // Bitmap" one further, so the same number then selects the file.
  const int last = cmbIcon->count() - 1;
  if (ShowChosenIcon()) {
    defaults_.CurrentMarkerIcon = cmbIcon->currentIndex();
    return;
  }
  SetIconPicture(QImage());
  if (cmbIcon->currentIndex() == last) {
    std::string file;
    if (ChooseBitmapFile) {
      file = ChooseBitmapFile();
    } else {
      file = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Bitmaps (*.bmp *.png *.jpg)"))
                 .toStdString();
    }
    const QString name = QString::fromStdString(file);
    if (!file.empty() && QFileInfo::exists(name)) {
      SetIconPicture(IconFilePicture(name));
      cmbIcon->insertItem(last, QFileInfo(name).fileName(), name);
      cmbIcon->setCurrentIndex(last);
    }
  }
  // Also reached when no file was picked, and then the index of "Load Bitmap" is stored.
  // LoadLookDefaults selects that entry at the next showing but does not act on it.
  defaults_.CurrentMarkerIcon = cmbIcon->currentIndex();
}

// Switches the editor to the marker with the chosen name. ShowMarker refills the boxes, so
// coordinates typed for the previous marker and not yet confirmed are lost.
void TfrmPopupKorNavMarker::cmbChooseMarkerChange() {
  const QString name = cmbChooseMarker->currentText();
  if (!name.isEmpty() && chart_) {
    if (TTrackPoint *p = chart_->Manager().FindPointByName(TTrackPointManager::pkMarker, name.toStdString(), 0)) {
      currentId_ = p->Id();
      ShowMarker(*p);
    }
  }
  cmbMarkerShapeChange();
}

void TfrmPopupKorNavMarker::seMarkerSizeChange() {
  // Look.Size holds the symbol's full width, so a range radius of 50 is remembered as 100.
  Look.Size = seMarkerSize->value() * (cmbMarkerShape->currentIndex() == 3 ? 2 : 1);
}

void TfrmPopupKorNavMarker::SpinEditOpacityChange() {
  defaults_.CurrentMarkerOpacity = OpacityToAlpha(SpinEditOpacity->value());
}

void TfrmPopupKorNavMarker::SetPanelColour(QPushButton *panel, uint32_t winColour) {
  // The property holds the real value, and the style sheet just paints it. A colour must therefore
  // be changed through this method, or PanelColour would give the old one.
  panel->setProperty("WinColour", uint(winColour));
  const QColor c(int(winColour & 0xFF), int((winColour >> 8) & 0xFF), int((winColour >> 16) & 0xFF));
  panel->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid black;").arg(c.name()));
}

uint32_t TfrmPopupKorNavMarker::PanelColour(const QPushButton *panel) const {
  // A panel that was not given a colour has no such property and reads as 0, which is black.
  return uint32_t(panel->property("WinColour").toUInt());
}

// The new colour goes to the current marker and to Look straight away, not at Ok. When adding, the
// marker it goes to is the template; CommitMarker takes the colours from the panels.
void TfrmPopupKorNavMarker::ColourPanelClick(QPushButton *panel) {
  uint32_t colour = PanelColour(panel);
  bool ok = false;
  if (ChooseColour) {
    ok = ChooseColour(colour);
  } else {
    const QColor was(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
    const QColor c = QColorDialog::getColor(was, this);
    ok = c.isValid();
    // Packs the colour with red in the lowest byte: red 255, green 165 and blue 0 become 0x00A5FF.
    if (ok) colour = uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
  }
  if (!ok) return;
  SetPanelColour(panel, colour);
  TTrackPoint *p = GetCurrentMarker();
  const TColor32 c32 = WinColorToColor32(colour);
  if (panel == pnlMarkerColour) {
    if (p) p->SetColour(c32);
    Look.MarkerColour = colour;
  } else if (panel == pnlInnerFontColor) {
    if (p) p->SetLabelInnerColour(c32);
    Look.LabelInner = colour;
  } else {
    if (p) p->SetLabelOuterColour(c32);
    Look.LabelOuter = colour;
  }
}

// --- Commit ---

std::vector<std::string> TfrmPopupKorNavMarker::CommentLines() const {
  std::vector<std::string> lines;
  for (const QString &l : CommentTextMemo->toPlainText().split(QChar('\n'))) lines.push_back(l.toStdString());
  if (!lines.empty() && lines.front() == kCommentPrompt) lines.clear();
  return lines;
}

// Reads "30u" as zone 30, band U. Text that is too short or has no number and letter gives 30M,
// but a number or letter outside the UTM range is passed through, so IsUTMZoneText has to judge
// that.
void TfrmPopupKorNavMarker::ParseZoneText(const std::string &text, char &band, int32_t &zone) {
  band = 'M';
  zone = 30;
  if (text.size() < 2) return;
  const char letter = text.back();
  bool ok = false;
  const int number = QString::fromStdString(text.substr(0, text.size() - 1)).trimmed().toInt(&ok);
  if (!ok || !std::isalpha(static_cast<unsigned char>(letter))) return;
  band = char(std::toupper(static_cast<unsigned char>(letter)));
  zone = number;
}

bool TfrmPopupKorNavMarker::IsUTMZoneText(const std::string &text) {
  // ParseZoneText answers 30M for what it cannot read: the number and the
  // letter must be there.
  const QString t = QString::fromStdString(text).trimmed();
  if (t.size() < 2 || !t.back().isLetter()) return false;
  bool ok = false;
  t.first(t.size() - 1).trimmed().toInt(&ok);
  char band = 0;
  int32_t zone = 0;
  ParseZoneText(t.toStdString(), band, zone);
  return ok && zone >= 1 && zone <= 60 && band >= 'C' && band <= 'X' && band != 'I' && band != 'O';
}

// Expects a position that btnOkClick has already checked. It closes the dialog as accepted in
// every case, also when the marker to edit or delete is no longer found.
void TfrmPopupKorNavMarker::CommitMarker() {
  const int shape = cmbMarkerShape->currentIndex();
  const TColor32 colour = WinColorToColor32(PanelColour(pnlMarkerColour));
  const uint8_t alpha = uint8_t(OpacityToAlpha(SpinEditOpacity->value()));
  if (function_ == efAdd && chart_ && template_) {
    std::unique_ptr<TTrackPoint> point;
    if (shape == 4) {
      point = TTrackPoint::CreateFromBitmap(iconPicture_);
      point->SetSymbolName(cmbIcon->currentText().toStdString());
      point->SetColour(colour);
    } else {
      // A "Range" size is its radius: the symbol spans twice it, as an
      // edited one does.
      const int size = seMarkerSize->value() * (shape == 3 ? 2 : 1);
      point = TTrackPoint::CreateSymbol(uint8_t(shape), true, colour, colour, size);
    }
    point->SetIsMarker(true);
    point->SetEllipsoid(template_->Ellipsoid());
    point->SetCoordinateSystem(template_->CoordinateSystem());
    if (shape != 4) point->SetAlpha(alpha);
    // Drops the four characters of "ID: ", leaving the name that SetCurrentMarker made when the
    // editor was set up.
    point->SetName(lblMarkerID->text().mid(4).toStdString());
    point->SetIndex(ZoneRadius());
    // The template's position goes in first, because ApplyPositionTo leaves the point's position
    // alone when nothing was typed.
    TENRec start = template_->GridPos();
    point->SetGridPosition(start);
    ApplyPositionTo(*point, true);
    TENRec grid = point->GridPos();
    grid.Height = template_->GridPos().Height;
    point->SetGridPosition(grid);
    point->SetScale(chart_->YRes());
    point->SetTimeStamp(Now());
    point->SetShowPosition(cbShowCoordinates->isChecked());
    point->SetShowText(cbShowComment->isChecked());
    const std::vector<std::string> lines = CommentLines();
    if (!lines.empty()) point->SetTextLines(lines);
    point->SetLabelInnerColour(WinColorToColor32(PanelColour(pnlInnerFontColor)));
    point->SetLabelOuterColour(WinColorToColor32(PanelColour(pnlOutterFontColor)));
    TTrackPointManager &m = chart_->Manager();
    // Range markers get number 0. Others are numbered without the targets: with 7 markers of which
    // CountTargets finds 3, the new one is 5.
    const int number = shape == 3 ? 0 : int(m.Markers().size()) - m.CountTargets() + 1;
    // The manager takes the point over here, so point is empty from this line on.
    m.AddPoint(TTrackPointManager::pkMarker, std::move(point), number);
  } else if (function_ == efEdit) {
    if (TTrackPoint *p = GetCurrentMarker()) {
      const double height = p->GridPos().Height;
      p->SetSymbolKind(uint8_t(shape));
      if (shape == 4) {
        p->SetBitmap(iconPicture_);
        p->SetSymbolName(cmbIcon->currentText().toStdString());
        p->SetColour(colour);
      } else {
        p->SetSize(seMarkerSize->value() * (shape == 3 ? 2 : 1));
        p->SetColour(colour);
        p->SetAlpha(alpha);
        // A snapshot shown as a picture has an opacity of its own beside the symbol's, and the one
        // spin box sets both.
        if (p->ShowPicture() && !p->Picture().isNull()) p->SetPictureAlpha(alpha);
      }
      p->SetIndex(ZoneRadius());
      ApplyPositionTo(*p, false);
      TENRec grid = p->GridPos();
      grid.Height = height;
      p->SetGridPosition(grid);
      // The same test by which the targets grid recognises a picture target. Such a marker lends
      // its picture to another row, so its own coordinates and comment stay hidden whatever the
      // boxes say.
      const bool pictureTarget = shape == 3 && !p->PictureFile().empty() && p->SymbolName().empty();
      p->SetShowPosition(!pictureTarget && cbShowCoordinates->isChecked());
      p->SetShowText(!pictureTarget && cbShowComment->isChecked());
      const std::vector<std::string> lines = CommentLines();
      if (!lines.empty() && !p->TextLines().empty()) p->SetTextLines(lines);
      p->SetLabelInnerColour(WinColorToColor32(PanelColour(pnlInnerFontColor)));
      p->SetLabelOuterColour(WinColorToColor32(PanelColour(pnlOutterFontColor)));
      chart_->Manager().UpdatePoint(TTrackPointManager::pkMarker, *p, 0);
    }
  } else if (function_ == efDelete) {
    // The marker is looked up again, so one that has gone in the meantime is not deleted twice.
    if (TTrackPoint *p = GetCurrentMarker()) chart_->Manager().DeletePoint(TTrackPointManager::pkMarker, p, 0);
  }
  done(QDialog::Accepted);
}

// Returns an empty text when the position can be used; otherwise the message, with field set to
// the box to go to. It changes neither the boxes nor the marker.
QString TfrmPopupKorNavMarker::TypedPositionFault(QLineEdit *&field) const {
  field = nullptr;
  // Coordinates left as shown are the marker's own position.
  if (!positionEdited_) return {};
  double latitude = 0, longitude = 0;
  for (const TCoordinateBox &b : CoordinateBoxes(style_)) {
    TFloatEdit *edit = b.edit(*this);
    const QString text = edit->text().trimmed();
    const QString name = QString::fromLatin1(b.name);
    double v = 0;
    // Set before the tests, so each return below already names its box. It is cleared again once
    // the loop has passed them all.
    field = edit;
    if (text.isEmpty()) return name + QStringLiteral(" needs a number.");
    // Tested without limits first, so a text that is no number and a number out of range get
    // different messages: 95 in the latitude degrees reads "Latitude degrees must be a number from
    // 0 to 90; 95 is not."
    if (DecimalTextState(text, -TFloatEdit::kNoLimit, TFloatEdit::kNoLimit, -1, &v) != QValidator::Acceptable)
      return QStringLiteral("%1: \"%2\" is not a number.").arg(name, text);
    if (v < b.lo || v > b.hi)
      return std::isfinite(b.hi)
                 ? QStringLiteral("%1 must be a number from %2 to %3; %4 is not.")
                       .arg(name, LimitText(b.lo), LimitText(b.hi), text)
                 : QStringLiteral("%1 must be a number of %2 or more; %3 is not.").arg(name, LimitText(b.lo), text);
    // Degrees, minutes and seconds add up to the latitude or longitude.
    if (b.perDegree > 0) (b.latitude ? latitude : longitude) += v / b.perDegree;
  }
  field = nullptr;
  if (style_ == csUTM) {
    // A zone that names none is not saved as some other zone.
    const QString zone = edtZone->text().trimmed();
    if (!IsUTMZoneText(zone.toStdString())) {
      field = edtZone;
      return zone.isEmpty() ? QStringLiteral("Zone needs a zone number and band letter, such as 30U.")
                            : QStringLiteral("Zone: \"%1\" is not a UTM zone (1 to 60 and a band letter C to X).")
                                  .arg(zone);
    }
    return {};
  }
  // With one box per axis the limits above have already covered the whole value, so there is no
  // sum to judge.
  if (style_ == csDecimalDegrees) return {};
  const auto parts = [&](bool lat) {
    const QString deg = (lat ? edtLatDeg : edtLonDeg)->text().trimmed() + QChar(0xB0);
    if (style_ == csDegreesDecimalminutes)
      return deg + " " + (lat ? edtLatDecMin : edtLonDecMin)->text().trimmed() + "'";
    return deg + " " + (lat ? edtLatMin : edtLonMin)->text().trimmed() + "' " +
           (lat ? edtLatSec : edtLonSec)->text().trimmed() + "''";
  };
  // Needed although the degrees alone stop at 90: 90 degrees 0 minutes 1 second passes box by box
  // but adds up to 90.00028.
  if (latitude > 90) {
    field = edtLatDeg;
    return QStringLiteral("Latitude: %1 comes to more than 90%2.").arg(parts(true), QChar(0xB0));
  }
  if (longitude > 180) {
    field = edtLonDeg;
    return QStringLiteral("Longitude: %1 comes to more than 180%2.").arg(parts(false), QChar(0xB0));
  }
  return {};
}

void TfrmPopupKorNavMarker::btnOkClick() {
  // An image marker without its picture would show as its label alone,
  // a name with nothing to mark the place: the operator picks one first.
  if (cmbMarkerShape->currentIndex() == 4 && function_ != efDelete && iconPicture_.isNull()) {
    platform::ShowMessage(QStringLiteral("Choose an icon for the image marker, or another shape."));
    cmbIcon->setFocus();
    return;
  }
  // A coordinate that makes no position is not taken in silence (the box
  // would put back what it held and the marker stay where it was): the
  // editor stays open on that box, showing what was typed.
  if (TFloatEdit *box = std::exchange(typedAtOkBox_, nullptr)) box->setText(typedAtOk_);
  // Deleting does not use the position, so a faulty one must not stand in its way.
  if (function_ != efDelete) {
    QLineEdit *field = nullptr;
    const QString fault = TypedPositionFault(field);
    if (!fault.isEmpty()) {
      platform::ShowMessage(fault, QString(), platform::MsgKind::Error);
      if (field) {
        field->setFocus();
        field->selectAll();
      }
      return;
    }
  }
  CommitMarker();
}

void TfrmPopupKorNavMarker::btnCancelClick() {
  cancelled_ = true;
  done(QDialog::Rejected);
}

// --- Form ---

void TfrmPopupKorNavMarker::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Done at the showing and not in the constructor, since function_, Look and the marker are set
  // between the two.
  LoadLookDefaults();
  if (!vehicleLayout_) {
    lblSafetyZone->setVisible(false);
    cmbSafetyZone->setVisible(false);
    btnZoneEdit->setVisible(false);
  }
  // Needed even though the defaults may just have set the shape: an unchanged index gives no
  // signal, and the controls would not be arranged.
  cmbMarkerShapeChange();
  CommentTextMemo->setFocus();
}

bool TfrmPopupKorNavMarker::eventFilter(QObject *watched, QEvent *event) {
  // A box left for Ok with a text it does not take puts back what it held
  // as it loses the focus, before Ok is clicked: what was typed is kept
  // for Ok to judge and name.
  if (auto *box = qobject_cast<TFloatEdit *>(watched)) {
    if (event->type() == QEvent::FocusIn) {
      // Going into any coordinate box forgets the kept text, so it is restored only when Ok
      // directly follows the box it came from.
      typedAtOkBox_ = nullptr;
    } else if (event->type() == QEvent::FocusOut && QApplication::focusWidget() == btnOk &&
               !box->hasAcceptableInput()) {
      typedAtOkBox_ = box;
      typedAtOk_ = box->text();
    }
  }
  // Enter in the comment presses Ok. Returning true keeps the key from also reaching the text as a
  // line break.
  if (watched == CommentTextMemo && event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      btnOk->click();
      return true;
    }
  }
  if (watched == CommentTextMemo->viewport() && event->type() == QEvent::MouseButtonPress) {
    // The same first-line test as in CommentLines. A click removes the prompt, while a comment
    // already typed stays. An empty text still splits into one empty line, so front() has
    // something to read.
    if (CommentTextMemo->toPlainText().split(QChar('\n')).front() == QLatin1String(kCommentPrompt))
      CommentTextMemo->clear();
  }
  return QDialog::eventFilter(watched, event);
}
