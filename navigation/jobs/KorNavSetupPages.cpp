// The installation pages of the "Edit Job" popup: the fixed platform's
// datum and antenna, the vessel with its outline, attitude sensor and
// antenna, the vehicle's sensors and unit, and the USBL transducer. Their
// value grids are bound to the job's fields by one table (index = the
// grid's "Tag"), so one commit routine serves every cell.

#include "navigation/jobs/KorNavSetupForm.h"

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/Panel.h"
#include "logging/Geodesy.h"
#include "platform/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// AddNavGridRec stores a grid's index in bindings_ under this property name and the handler in
// ConnectGrids reads it back, so both must use this one constant.
constexpr const char *kKnpTag = "Tag";

} // namespace

QComboBox *NavList(QWidget *parent, const char *name, const QStringList &items) {
  auto *list = new QComboBox(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->addItems(items);
  return list;
}

QGroupBox *NavGroup(QWidget *parent, const char *name, const QString &title) {
  auto *group = new QGroupBox(title, parent);
  group->setObjectName(QString::fromLatin1(name));
  return group;
}

// The constructor installs the layout on the widget, and a Qt widget takes one layout. Pass a
// widget that has none yet, not a group made by KnpGroup, which already has a vertical one.
QGridLayout *NavGridLayout(QWidget *widget) {
  auto *grid = new QGridLayout(widget);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  return grid;
}

// Clearing drops the current choice, and the first item added to an empty list becomes current. A
// caller that wants the old unit back must select it again, as SetUnitIDList does.
void NavFillUnitList(QComboBox *list, const std::vector<std::string> &units) {
  list->clear();
  for (const std::string &unit : units) list->addItem(QString::fromStdString(unit));
  if (list->count() == 0) list->addItem(QStringLiteral("R0"));
}

namespace {

// The editor of a decimal cell: the shared decimal box, whose text the
// view commits only when it is a number the box takes.
class TDecimalCellDelegate : public QStyledItemDelegate {
public:
  // A view does not own its delegate, so the grid is passed as the QObject parent and the delegate
  // is deleted with it.
  TDecimalCellDelegate(QTableWidget *grid, std::initializer_list<int> columns, double lowest)
      : QStyledItemDelegate(grid), columns_(columns), lowest_(lowest) {}
  // Columns outside the list keep the standard text editor. That is how the hemisphere letter and
  // the zone cells, which may hold "OSGB", stay free text in grids that also have number columns.
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    if (std::find(columns_.begin(), columns_.end(), index.column()) == columns_.end())
      return QStyledItemDelegate::createEditor(parent, option, index);
    return new TFloatEdit(lowest_, TFloatEdit::kNoLimit, parent);
  }

private:
  std::vector<int> columns_;
  // One lower bound serves all the listed columns: 0 refuses a minus, while NavSignedCells passes
  // minus kNoLimit to let it in.
  double lowest_;
};

} // namespace

// The delegate is set for the whole grid, so a second call on the same grid replaces the first
// one's columns and bound instead of adding to them.
void NavDecimalColumns(QTableWidget *grid, std::initializer_list<int> columns, double lowest) {
  grid->setItemDelegate(new TDecimalCellDelegate(grid, columns, lowest));
}

// Column 0 holds the row name in these grids, so the three values sit in columns 1 to 3, where the
// fill routines put them.
void NavSignedCells(QTableWidget *grid) { NavDecimalColumns(grid, {1, 2, 3}, -TFloatEdit::kNoLimit); }

QTableWidget *NavValueGrid(QWidget *parent, const char *name, const QStringList &columns, int rows) {
  auto *grid = new QTableWidget(rows, int(columns.size()), parent);
  grid->setObjectName(QString::fromLatin1(name));
  grid->setHorizontalHeaderLabels(columns);
  grid->verticalHeader()->hide();
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // A click or a move onto a cell is enough to open its editor. Cells that must not be typed in
  // are protected by the flag that NavSetCell clears, not by the triggers.
  grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
  const int rowHeight = grid->fontMetrics().height() + 8;
  for (int r = 0; r < rows; ++r) grid->setRowHeight(r, rowHeight);
  // The height is fixed at heading, rows and frame because both scroll bars are off. A row added
  // after this would be cut off without a way to reach it.
  grid->setFixedHeight(grid->horizontalHeader()->sizeHint().height() + rows * rowHeight + 2 * grid->frameWidth());
  int width = 0;
  // A column gets its heading's width plus 16 pixels, but at least 64, so a short heading such as
  // "Degs" still leaves room for a number.
  for (const QString &c : columns) width += std::max(64, grid->fontMetrics().horizontalAdvance(c) + 16);
  grid->setMinimumWidth(width + 2 * grid->frameWidth());
  return grid;
}

namespace {

// A QTableWidget cell has no item until one is set, so the first write to a cell creates it. The
// grid owns the item from setItem on.
QTableWidgetItem *KnpCell(QTableWidget *grid, int row, int column) {
  QTableWidgetItem *item = grid->item(row, column);
  if (!item) {
    item = new QTableWidgetItem;
    grid->setItem(row, column, item);
  }
  return item;
}

} // namespace

// Writing the text raises the grid's itemChanged signal as a user's edit does, so callers set
// filling_ first where a handler would act on the cell. The read-only flag goes one way: a later
// call without readOnly does not make the cell editable again.
void NavSetCell(QTableWidget *grid, int row, int column, const QString &text, bool readOnly) {
  QTableWidgetItem *item = KnpCell(grid, row, column);
  item->setText(text);
  if (readOnly) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}

// A cell that was never filled has no item and reads as an empty string, the same as a cell the
// user emptied.
std::string NavCellText(const QTableWidget *grid, int row, int column) {
  const QTableWidgetItem *item = grid->item(row, column);
  return item ? item->text().toStdString() : std::string();
}

namespace {

// Callers add their rows through layout()->addWidget, which puts them one under another in the
// vertical layout installed here.
QGroupBox *KnpGroup(QWidget *parent, const char *name, const QString &title) {
  QGroupBox *group = NavGroup(parent, name, title);
  auto *layout = new QVBoxLayout(group);
  layout->setContentsMargins(6, 4, 6, 4);
  return group;
}

QString KnpFixed(double value, int decimals) { return QString::fromStdString(FormatFixed(value, decimals)); }

// The digits and points of a vessel entry ("12.5 m" -> "12.5").
std::string KnpDigitsAndPoints(const std::string &text) {
  // A minus sign is dropped like any other character, so "-3" would come out as "3". The caller
  // has to look for the sign before it calls this.
  std::string out;
  for (char c : text)
    if ((c >= '0' && c <= '9') || c == '.') out += c;
  return out;
}

} // namespace

// --- Paint box ---

TNavPaintBox::TNavPaintBox(QWidget *parent) : QWidget(parent) { setMinimumSize(120, 160); }

// The picture is made anew when the widget's size has changed, and what was drawn before is lost,
// so the owner must draw again after a resize. The reference stays good for drawing until the next
// such change.
QImage &TNavPaintBox::Canvas() {
  if (canvas_.size() != size()) {
    canvas_ = QImage(size(), QImage::Format_RGB32);
    canvas_.fill(TPanel::BtnFace());
  }
  return canvas_;
}

void TNavPaintBox::paintEvent(QPaintEvent *) {
  QPainter p(this);
  // Going through Canvas() means that a box nobody has drawn into yet shows the plain button face
  // instead of an empty image.
  p.drawImage(0, 0, Canvas());
}

// Example: a box of 180 by 300 with a vessel 30 m long, 6 m in beam and a bow angle of 60 gives L
// 240, Scale 8, centre 90/150, Top 30, H 24 and C 42. The height alone sets the scale; the width
// just places the centre.
TVesselOutline VesselOutlineOf(int width, int height, const TShipParamRec &vessel) {
  TVesselOutline o;
  // Returning here keeps the division by Length below away from zero. The caller must test Drawn,
  // since the other members are still zero.
  if (vessel.Length < 0.1 || vessel.Beam < 0.1) return o;
  o.Drawn = true;
  // The multiplication has to come first: in whole numbers 8 / 10 is 0.
  o.L = height * 8 / 10;
  o.Scale = double(o.L) / vessel.Length;
  o.Cx = width / 2;
  o.Cy = height / 2;
  o.Top = height / 10;
  o.H = int(Round(o.L * vessel.Beam / vessel.Length / 2));
  // BowAngle is the full angle between the two bow sides. The limits keep the tangent below finite
  // and above zero: at 10 degrees it is about 11.4, at 170 about 0.09.
  const double angle = ClampFloat(10, 170, vessel.BowAngle);
  // Half the bow angle lies between centreline and side, so the bow length is H times the tangent
  // of 90 less that half: for 60 degrees and H 24, tan 60 * 24 = 42. A sharp bow is cut at L so
  // that the shoulders do not fall behind the stern: 10 degrees with H 24 would give 274 against a
  // hull of 240.
  o.C = std::min(o.L, int(Round(std::tan((90 - angle / 2) * std::numbers::pi / 180) * o.H)));
  return o;
}

// --- Building ---

void TfrmPopupKorNavSetup::BuildFixedPage() {
  tsFixed = new QWidget;
  tsFixed->setObjectName(QStringLiteral("tsFixed"));
  pgMain->addTab(tsFixed, QStringLiteral("Fixed Platform"));
  auto *page = new QVBoxLayout(tsFixed);
  cb_DatumType =
      NavList(tsFixed, "cb_DatumType", {"Datum is in Lat/Long Geographical Coordinates", "Datum is in UTM grid"});
  page->addWidget(cb_DatumType);
  gbDatumLL = KnpGroup(tsFixed, "gbDatumLL", QStringLiteral("Position - Latitude Longitude"));
  gr_DatumLL = NavValueGrid(gbDatumLL, "gr_DatumLL", {"Degs", "Minutes", "N/S-E/W"}, 2);
  // Degrees and minutes are typed without a sign because the letter in column 2 gives it.
  // CommitGridCell and TakeDatumFromGrids negate the value for "S" or "W".
  NavDecimalColumns(gr_DatumLL, {0, 1}, 0);
  gbDatumLL->layout()->addWidget(gr_DatumLL);
  gbDatumGrid = KnpGroup(tsFixed, "gbDatumGrid", QStringLiteral("Grid Position"));
  gr_DatumGrid = NavValueGrid(gbDatumGrid, "gr_DatumGrid",
                              {"Ellipsoid", "Easting", "Northing", "Altitude", "Zone Number", "Zone Letter"});
  NavDecimalColumns(gr_DatumGrid, {1, 2, 3}, 0);
  gr_DatumGrid->setToolTip(QStringLiteral("If Entering A Grid Datum, First input\r\nan estimated Latitude and "
                                          "Longitude\r\nTo Initialise a UTM Grid Zone"));
  // The list sits in cell 0,0 as a cell widget, and FillPositionGrid takes its presence as the
  // sign to write no row name there.
  cbDatumEllipsoid = NavList(gr_DatumGrid, "cbDatumEllipsoid", {});
  // The chosen index is copied to cbEllipsoid and back, so both lists must hold the ellipsoids in
  // the same order.
  for (const char *e : EllipsoidLongNames) cbDatumEllipsoid->addItem(QString::fromLatin1(e));
  gr_DatumGrid->setCellWidget(0, 0, cbDatumEllipsoid);
  gr_DatumGrid->setMinimumWidth(gr_DatumGrid->minimumWidth() + 60);
  gbDatumGrid->layout()->addWidget(gr_DatumGrid);
  gbDatumGrid->hide();
  // The two datum forms share one place.
  auto *datum = new QGridLayout;
  // Both groups go into cell 0,0 of the layout and SetDatumType shows one of them. Keeping the
  // size of the hidden one stops the rest of the page from jumping when the form is switched.
  for (QGroupBox *g : {gbDatumLL, gbDatumGrid}) {
    QSizePolicy policy = g->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    g->setSizePolicy(policy);
    datum->addWidget(g, 0, 0, Qt::AlignTop);
  }
  page->addLayout(datum);
  gb_GPSFixedAntOfs = KnpGroup(tsFixed, "gb_GPSFixedAntOfs", QStringLiteral("GPS Antenna Offset (m)"));
  tsGrid_GPSFixedAntOfs =
      NavValueGrid(gb_GPSFixedAntOfs, "tsGrid_GPSFixedAntOfs", {"GPS", "X Coord", "Y Coord", "Z Coord"});
  NavSignedCells(tsGrid_GPSFixedAntOfs);
  gb_GPSFixedAntOfs->layout()->addWidget(tsGrid_GPSFixedAntOfs);
  gb_GPSFixedAntOfs->hide();
  page->addWidget(gb_GPSFixedAntOfs);
  page->addStretch(1);
  // The activated signal comes from the user's choice and not from setCurrentIndex, so
  // SetDatumType can set the list itself without being called again.
  connect(cb_DatumType, &QComboBox::activated, this, [this](int index) { SetDatumType(index); });
  connect(cbDatumEllipsoid, &QComboBox::activated, this, [this](int index) { DatumEllipsoidChange(index); });
}

void TfrmPopupKorNavSetup::BuildMobilePage() {
  tsMobile = new QWidget;
  tsMobile->setObjectName(QStringLiteral("tsMobile"));
  pgMain->addTab(tsMobile, QStringLiteral("Mobile Platform"));
  auto *columns = new QHBoxLayout(tsMobile);
  pb_Mobile = new TNavPaintBox(tsMobile);
  pb_Mobile->setObjectName(QStringLiteral("pb_Mobile"));
  pb_Mobile->setFixedSize(180, 300);
  columns->addWidget(pb_Mobile, 0, Qt::AlignTop);
  auto *right = new QVBoxLayout;
  columns->addLayout(right, 1);
  auto *params = KnpGroup(tsMobile, "gbVesselParams", QStringLiteral("Vessel Parameters"));
  auto *nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel(QStringLiteral("Name"), params));
  ed_VesselName = new QLineEdit(params);
  ed_VesselName->setObjectName(QStringLiteral("ed_VesselName"));
  ed_VesselName->setToolTip(QStringLiteral("Vessel Name"));
  nameRow->addWidget(ed_VesselName, 1);
  static_cast<QVBoxLayout *>(params->layout())->addLayout(nameRow);
  gr_Vessel = NavValueGrid(params, "gr_Vessel", {"Parameter", "Dimension"}, 4);
  const char *rowNames[] = {"Length (m)", "Beam (m)", "Draught (m)", "Bow Angle"};
  // The captions are written before itemChanged is connected further down, so filling them runs no
  // handler.
  for (int r = 0; r < 4; ++r) NavSetCell(gr_Vessel, r, 0, QString::fromLatin1(rowNames[r]), true);
  params->layout()->addWidget(gr_Vessel);
  // The first three bars count tenths of the shown unit and the last one whole degrees. In metres
  // that is 1 to 300, 1 to 100 and 0.1 to 5, the same limits that VesselCellChanged applies;
  // change both together.
  const std::array<std::pair<int, int>, 4> ranges{{{10, 3000}, {10, 1000}, {1, 50}, {10, 170}}};
  const std::array<int, 4> positions{100, 10, 1, 30};
  for (int tag = 0; tag < 4; ++tag) {
    auto *bar = new QScrollBar(Qt::Horizontal, params);
    bar->setObjectName(QStringLiteral("sb_Vessel%1").arg(tag));
    bar->setRange(ranges[size_t(tag)].first, ranges[size_t(tag)].second);
    bar->setPageStep(10);
    // The starting value is set before the connect below. The other way round, building the page
    // would write these positions into the job.
    bar->setValue(positions[size_t(tag)]);
    bar->setMinimumHeight(16);
    sb_Vessel[size_t(tag)] = bar;
    params->layout()->addWidget(bar);
    // Unlike the lists' activated signal, valueChanged also fires when code moves the bar, which
    // is why DrawPlatform blocks the bar's signals while it sets it.
    connect(bar, &QScrollBar::valueChanged, this, [this, tag] { VesselScrollChange(tag); });
  }
  right->addWidget(params);
  gb_ShipAtt = KnpGroup(tsMobile, "gb_ShipAtt", QStringLiteral("Ships Attitude Sensor Installation (m)"));
  gr_ShipsAttPos = NavValueGrid(gb_ShipAtt, "gr_ShipsAttPos", {"Compass", "X Coord", "Y Coord", "Z Coord"});
  NavSignedCells(gr_ShipsAttPos);
  gr_ShipsAttPos->setToolTip(QStringLiteral("-Z = Sensor Down"));
  gr_ShipsAttAng = NavValueGrid(gb_ShipAtt, "gr_ShipsAttAng", {"Compass", "Roll °", "Pitch °", "Yaw °"});
  NavSignedCells(gr_ShipsAttAng);
  gb_ShipAtt->layout()->addWidget(gr_ShipsAttPos);
  gb_ShipAtt->layout()->addWidget(gr_ShipsAttAng);
  right->addWidget(gb_ShipAtt);
  gb_GPSMobileAntOfs = KnpGroup(tsMobile, "gb_GPSMobileAntOfs", QStringLiteral("GPS Antenna Offset (m)"));
  gr_GPSAntOfs = NavValueGrid(gb_GPSMobileAntOfs, "gr_GPSAntOfs", {"GPS", "X Coord", "Y Coord", "Z Coord"});
  NavSignedCells(gr_GPSAntOfs);
  gb_GPSMobileAntOfs->layout()->addWidget(gr_GPSAntOfs);
  right->addWidget(gb_GPSMobileAntOfs);
  right->addStretch(1);
  // textEdited fires for typing and not for setText, so DrawPlatform can put the name into the box
  // without marking the job as changed. The job keeps the name in code page 1252, and DrawPlatform
  // converts it back.
  connect(ed_VesselName, &QLineEdit::textEdited, this, [this](const QString &text) {
    job_.Platform.Vessel.Name = ToCp1252(text);
    EnableSave();
  });
  // This grid is left out of the binding table because its entries may carry a unit and are
  // clamped, which CommitGridCell does not do. Column 0 holds captions, and changes there are
  // ignored.
  connect(gr_Vessel, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    if (!filling_ && item->column() == 1) VesselCellChanged(item->row());
  });
}

void TfrmPopupKorNavSetup::BuildVehiclePage() {
  tsVehicle = new QWidget;
  tsVehicle->setObjectName(QStringLiteral("tsVehicle"));
  pgMain->addTab(tsVehicle, QStringLiteral("Vehicle"));
  auto *page = new QGridLayout(tsVehicle);
  // The index in this list is stored as the job's CompassSource, and ShowVehicle tests for 5, the
  // INS entry. Inserting or reordering items would change what stored jobs mean; the same goes for
  // the depth list below.
  cb_VehicleCompass =
      NavList(tsVehicle, "cb_VehicleCompass",
              {"No Compass", "Vehicle Compass", "Drosna Sub Compass", "Vehicle AHRS", "Aux Compass", "INS Compass"});
  cb_VehicleDepth = NavList(tsVehicle, "cb_VehicleDepth",
                            {"USBL Depth", "Drosna Depth Gauge", "WJ701/704 Bathy", "Aux Depth", "INS Depth"});
  lbl_VehicleTracking = new QLabel(QStringLiteral("Vehicle Depth Source (m)"), tsVehicle);
  lbl_VehicleTracking->setObjectName(QStringLiteral("lbl_VehicleTracking"));
  lbl_UnitID = new QLabel(QStringLiteral("Installed Unit ID:"), tsVehicle);
  lbl_UnitID->setObjectName(QStringLiteral("lbl_UnitID"));
  ComboBoxUnitID = NavList(tsVehicle, "ComboBoxUnitID", {"R0"});
  page->addWidget(new QLabel(QStringLiteral("Vehicle Compass"), tsVehicle), 0, 0);
  page->addWidget(cb_VehicleCompass, 0, 1);
  page->addWidget(new QLabel(QStringLiteral("Vehicle Depth"), tsVehicle), 1, 0);
  page->addWidget(cb_VehicleDepth, 1, 1);
  page->addWidget(lbl_VehicleTracking, 2, 0, 1, 2);
  page->addWidget(lbl_UnitID, 3, 0);
  page->addWidget(ComboBoxUnitID, 3, 1);
  gr_SubXpdrPos = NavValueGrid(tsVehicle, "gr_SubXpdrPos", {"Transponder", "X Coord", "Y Coord", "Z Coord"});
  NavSignedCells(gr_SubXpdrPos);
  gr_SubXpdrAtt = NavValueGrid(tsVehicle, "gr_SubXpdrAtt", {"Compass", "Roll °", "Pitch °", "Yaw °"});
  NavSignedCells(gr_SubXpdrAtt);
  page->addWidget(gr_SubXpdrPos, 4, 0, 1, 2);
  page->addWidget(gr_SubXpdrAtt, 5, 0, 1, 2);
  page->setRowStretch(6, 1);
  page->setColumnStretch(1, 1);
  connect(cb_VehicleCompass, &QComboBox::activated, this, [this] { cb_VehicleSensorChange(); });
  connect(cb_VehicleDepth, &QComboBox::activated, this, [this] { cb_VehicleSensorChange(); });
  connect(ComboBoxUnitID, &QComboBox::activated, this, [this] { ComboBoxUnitIDChange(); });
}

void TfrmPopupKorNavSetup::BuildAcousticPage() {
  tsAcoustic = new QWidget;
  tsAcoustic->setObjectName(QStringLiteral("tsAcoustic"));
  pgMain->addTab(tsAcoustic, QStringLiteral("PellixNav USBL"));
  auto *columns = new QHBoxLayout(tsAcoustic);
  pb_AcoSBL = new TNavPaintBox(tsAcoustic);
  pb_AcoSBL->setObjectName(QStringLiteral("pb_AcoSBL"));
  pb_AcoSBL->setFixedSize(180, 300);
  columns->addWidget(pb_AcoSBL, 0, Qt::AlignTop);
  auto *right = new QVBoxLayout;
  columns->addLayout(right, 1);
  gb_AcoXdcrOfs =
      KnpGroup(tsAcoustic, "gb_AcoXdcrOfs", QStringLiteral("USBL Transducer Installed Offsets From Datum (m)"));
  gr_AcoXdcrPos = NavValueGrid(gb_AcoXdcrOfs, "gr_AcoXdcrPos", {"Kor100 SBL", "X Coord", "Y Coord", "Z Coord"});
  NavSignedCells(gr_AcoXdcrPos);
  gr_AcoXdcrPos->setToolTip(QStringLiteral("-Z = Txdcr Down"));
  gr_AcoXdcrAtt = NavValueGrid(gb_AcoXdcrOfs, "gr_AcoXdcrAtt", {"Kor100 SBL", "Roll °", "Pitch °", "Yaw °"});
  NavSignedCells(gr_AcoXdcrAtt);
  gb_AcoXdcrOfs->layout()->addWidget(gr_AcoXdcrPos);
  gb_AcoXdcrOfs->layout()->addWidget(gr_AcoXdcrAtt);
  right->addWidget(gb_AcoXdcrOfs);
  gb_AcoAttSens = KnpGroup(tsAcoustic, "gb_AcoAttSens", QStringLiteral("Attitude Sensor"));
  cb_AcoAttSensor =
      NavList(gb_AcoAttSens, "cb_AcoAttSensor", {"No Attitude Sensor, Use Platform", "PellixNav100 Attitude Sensor"});
  gr_AcoAttSens = NavValueGrid(gb_AcoAttSens, "gr_AcoAttSens", {"Att. Sensor", "Roll °", "Pitch °", "Yaw °"});
  NavSignedCells(gr_AcoAttSens);
  gb_AcoAttSens->layout()->addWidget(cb_AcoAttSensor);
  gb_AcoAttSens->layout()->addWidget(gr_AcoAttSens);
  right->addWidget(gb_AcoAttSens);
  gb_Kor100Settings = KnpGroup(tsAcoustic, "gb_Kor100Settings", QStringLiteral("PellixNav100 System Settings"));
  // The job stores the index and not the text, so new bands belong at the end. The ID list below
  // is stored the same way.
  cb_Kor100FreqBand = NavList(gb_Kor100Settings, "cb_Kor100FreqBand",
                              {"0408", "0812", "1620", "2024", "2428", "0804", "1208", "2016", "2420", "2824", "0816",
                               "1624", "2028", "1608", "2416", "2820"});
  cb_Kor100IDBits =
      NavList(gb_Kor100Settings, "cb_Kor100IDBits",
              {"IdM0", "IdM 1", "IdM 1-3", "IdM 1-7", "IdM 1-15", "IdM 1-31", "IdM 1-63", "IdM 1-127", "IdM 1-255"});
  ck_Transponder = new QCheckBox(QStringLiteral("Transponder Mode"), gb_Kor100Settings);
  ck_Transponder->setObjectName(QStringLiteral("ck_Transponder"));
  ck_Transponder->setEnabled(false);
  for (QWidget *w : std::initializer_list<QWidget *>{cb_Kor100FreqBand, cb_Kor100IDBits, ck_Transponder})
    gb_Kor100Settings->layout()->addWidget(w);
  gb_Kor100Settings->hide();
  gb_Kor100Settings->setEnabled(false);
  right->addWidget(gb_Kor100Settings);
  right->addStretch(1);
  connect(cb_AcoAttSensor, &QComboBox::activated, this, [this] { cb_AcoAttSensorChange(); });
  connect(cb_Kor100FreqBand, &QComboBox::activated, this, [this](int index) {
    job_.Acoustic.Kor100FreqIdx = uint8_t(index);
    EnableSave();
  });
  connect(cb_Kor100IDBits, &QComboBox::activated, this, [this](int index) {
    job_.Acoustic.Kor100IDBits = uint8_t(index);
    EnableSave();
  });
  // Both check boxes named here are not made on this page, so the code that creates them has to
  // run before this one: their pointers have no initial value in the class. A click on this box
  // stores the state of both.
  connect(ck_HaveMobile, &QCheckBox::clicked, this, [this] {
    job_.Acoustic.HaveMobile = ck_HaveMobile->isChecked();
    job_.Acoustic.HaveXpdrNet = ck_HaveXpdrNet->isChecked();
    EnableSave();
  });
}

// --- Bindings ---

void TfrmPopupKorNavSetup::AddNavGridRec(QTableWidget *grid, uint8_t kind, std::array<double *, 3> position,
                                         std::array<double *, 3> angles, std::array<double *, 2> geographic) {
  TNavGridRec rec;
  rec.Grid = grid;
  rec.Kind = kind;
  rec.Position = position;
  rec.Angles = angles;
  rec.Geographic = geographic;
  // The tag is the size before the push, which is the index the new record gets. Doing the push
  // first would make the tag point one past it.
  grid->setProperty(kKnpTag, int(bindings_.size()));
  bindings_.push_back(rec);
}

// The records hold addresses inside job_, so copying another job into job_ leaves them valid. The
// order of the calls matters: CommitGridCell picks the page to refresh by index, 0 to 5 for the
// platform, 6 to 8 for the acoustic page and 9 to 10 for the vehicle. A new grid must go into its
// block and those limits must move with it.
void TfrmPopupKorNavSetup::RegisterBindings() {
  bindings_.clear();
  TNavPlatformRec &p = job_.Platform;
  TNAVCoord &d = p.Datum;
  auto pos = [](TNAVOffset &o) { return std::array<double *, 3>{&o.X, &o.Y, &o.Z}; };
  // The third angle is the record's Heading, which the grids show under "Yaw °".
  auto ang = [](TNAVOffset &o) { return std::array<double *, 3>{&o.Roll, &o.Pitch, &o.Heading}; };
  // The mobile antenna grid and the fixed one, tsGrid_GPSFixedAntOfs, are bound to the same
  // AntennaOffset, so an offset entered for one kind of platform also appears for the other.
  AddNavGridRec(gr_GPSAntOfs, 0, pos(p.AntennaOffset), {}, {});
  AddNavGridRec(gr_ShipsAttPos, 0, pos(p.CompassOffset), {}, {});
  AddNavGridRec(gr_ShipsAttAng, 1, {}, ang(p.CompassOffset), {});
  // Here the index into the pair is the grid's row, latitude first, whereas the other kinds count
  // columns.
  AddNavGridRec(gr_DatumLL, 2, {}, {}, {&d.Geo.Lat, &d.Geo.Lon});
  AddNavGridRec(gr_DatumGrid, 0, {&d.Easting, &d.Northing, &d.GridHeight}, {}, {});
  // back() is the datum grid's record only directly after the call above; another grid registered
  // in between would receive the zone cells instead.
  bindings_.back().ZoneLetter = &d.ZoneLetter;
  bindings_.back().ZoneNumber = &d.Zone;
  AddNavGridRec(tsGrid_GPSFixedAntOfs, 0, pos(p.AntennaOffset), {}, {});
  AddNavGridRec(gr_AcoXdcrPos, 0, pos(job_.Acoustic.XdcrOffset), {}, {});
  AddNavGridRec(gr_AcoXdcrAtt, 1, {}, ang(job_.Acoustic.XdcrOffset), {});
  TAcoNavRec &a = job_.Acoustic;
  AddNavGridRec(gr_AcoAttSens, 1, {}, {&a.AttSensCorrRoll, &a.AttSensCorrPitch, &a.AttSensCorrYaw}, {});
  AddNavGridRec(gr_SubXpdrPos, 0, pos(job_.Vehicle.CompassOffset), {}, {});
  AddNavGridRec(gr_SubXpdrAtt, 1, {}, ang(job_.Vehicle.CompassOffset), {});
}

// The tag is read when the signal comes and not when it is connected, so bindings may be
// registered after this. Until then the property is not valid and edits are ignored.
void TfrmPopupKorNavSetup::ConnectGrids() {
  for (QTableWidget *grid :
       {gr_GPSAntOfs, gr_ShipsAttPos, gr_ShipsAttAng, gr_DatumLL, gr_DatumGrid, tsGrid_GPSFixedAntOfs, gr_AcoXdcrPos,
        gr_AcoXdcrAtt, gr_AcoAttSens, gr_SubXpdrPos, gr_SubXpdrAtt})
    connect(grid, &QTableWidget::itemChanged, this, [this, grid](QTableWidgetItem *item) {
      // The commit and fill routines write cells themselves, and each write raises this signal.
      // Without the test a commit would start another one from inside itself.
      if (filling_) return;
      const QVariant tag = grid->property(kKnpTag);
      if (tag.isValid()) CommitGridCell(tag.toInt(), item->column(), item->row());
    });
}

void TfrmPopupKorNavSetup::FillPositionGrid(QTableWidget *grid, const QString &heading,
                                            const std::array<double, 3> &values, const QString &rowName) {
  // The old state is kept and put back, not simply cleared, because this also runs inside callers
  // that are already filling. Clearing it here would let their remaining writes reach the
  // handlers.
  const bool was = filling_;
  filling_ = true;
  if (QTableWidgetItem *h = grid->horizontalHeaderItem(0)) h->setText(heading);
  // The datum grid has the ellipsoid list in this cell, so the name passed for it is not written.
  if (!grid->cellWidget(0, 0)) NavSetCell(grid, 0, 0, rowName, true);
  // The values arrive in metres and are shown in the chosen unit with two decimals: 1.5 m reads
  // "1.50", or "4.92" in feet. The fields keep their full value, since the cells are filled here
  // without being committed.
  for (int i = 0; i < 3; ++i) NavSetCell(grid, 0, 1 + i, KnpFixed(values[size_t(i)] * factor_, 2));
  filling_ = was;
}

void TfrmPopupKorNavSetup::FillAngleGrid(QTableWidget *grid, const QString &heading,
                                         const std::array<double, 3> &values, const QString &rowName) {
  const bool was = filling_;
  filling_ = true;
  if (QTableWidgetItem *h = grid->horizontalHeaderItem(0)) h->setText(heading);
  NavSetCell(grid, 0, 0, rowName, true);
  // Angles are in degrees under either unit setting, so the unit factor plays no part here.
  for (int i = 0; i < 3; ++i) NavSetCell(grid, 0, 1 + i, KnpFixed(values[size_t(i)], 2));
  filling_ = was;
}

// Takes one edited cell into the job: the record says what the grid holds, the column or row picks
// the field, and the tidied text goes back into the cell. Filling is switched off again before the
// page is shown anew, and the show routines bring derived values up to date. Position and angle
// edits touch the one field behind the cell, so rounding in neighbouring cells does not reach the
// job.
void TfrmPopupKorNavSetup::CommitGridCell(int binding, int column, int row) {
  if (binding < 0 || binding >= int(bindings_.size())) return;
  const TNavGridRec &b = bindings_[size_t(binding)];
  QTableWidget *grid = b.Grid;
  const bool was = filling_;
  filling_ = true;
  const std::string text = NavCellText(grid, row, column);
  bool keepPage = false;
  if (b.Kind == 0) {
    SetDatumEntry(false);
    if (column >= 1 && column <= 3 && b.Position[size_t(column - 1)]) {
      // The field is read from the rounded text, so the job holds what the cell shows. In feet,
      // "4.926" becomes "4.93" and is stored as 4.93 / 3.2808399 = 1.50266 m. Text that does not
      // convert counts as 0.
      const std::string shown = NavFormatFloat("%1.2f", text);
      *b.Position[size_t(column - 1)] = StrToFloatDef(shown, 0) / factor_;
      NavSetCell(grid, row, column, QString::fromStdString(shown));
    } else if (column == 4 && b.ZoneNumber) {
      // A zone that does not read as a whole number is stored as 0.
      const std::string shown = NavFormatInt("%2d", text);
      *b.ZoneNumber = int32_t(StrToIntDef(shown, 0));
      NavSetCell(grid, row, column, QString::fromStdString(shown));
    } else if (column == 5 && b.ZoneLetter) {
      *b.ZoneLetter = text.empty() ? char(0) : text[0];
    }
  } else if (b.Kind == 1) {
    if (column >= 1 && column <= 3 && b.Angles[size_t(column - 1)]) {
      const std::string shown = NavFormatFloat("%1.2f", text);
      *b.Angles[size_t(column - 1)] = StrToFloatDef(shown, 0);
      NavSetCell(grid, row, column, QString::fromStdString(shown));
    }
  } else if (b.Kind == 2 && (row == 0 || row == 1)) {
    // The latitude/longitude form becomes the leading one, so that ShowPlatform converts from it
    // to the grid. In the other direction the value just typed would be overwritten from the old
    // easting and northing.
    SetDatumEntry(true);
    double degrees = 0, minutes = 0;
    // Degrees and minutes make up one value, so both cells of the row are read whichever of them
    // was edited.
    const std::string degText = NavCellText(grid, row, 0), minText = NavCellText(grid, row, 1);
    if (!TryStrToFloat(degText, degrees) || !TryStrToFloat(minText, minutes)) {
      // Not a number: the datum keeps what it had.
      platform::ShowMessage(QStringLiteral("'%1' is not a valid floating point value")
                                .arg(QString::fromStdString(TryStrToFloat(degText, degrees) ? minText : degText)),
                            QString(), platform::MsgKind::Error);
      // Showing the page again would replace the typed text with the stored datum; skipping it
      // leaves the entry in place for the user to correct.
      keepPage = true;
    } else {
      // Only the cell is rounded to whole degrees; the value below uses the text as typed. "51.5"
      // with 0 minutes is stored as 51.5, and a fixed platform then shows it as 51 degrees 30
      // minutes.
      NavSetCell(grid, row, 0, QString::fromStdString(NavFormatFloat("%1.0f", degText)));
      NavSetCell(grid, row, 1, QString::fromStdString(NavFormatFloat("%1.5f", minText)));
      double value = degrees + minutes / 60.0;
      // Case and surrounding blanks do not matter, so " s" counts as south. Anything but "S" in
      // the latitude row or "W" in the longitude row leaves the value positive: 51 and 30 give
      // 51.5, and -51.5 with "S".
      const std::string hemisphere = UpperCase(Trim(NavCellText(grid, row, 2)));
      if (hemisphere == (row == 0 ? "S" : "W")) value = -value;
      if (b.Geographic[size_t(row)]) *b.Geographic[size_t(row)] = value;
    }
  }
  filling_ = was;
  EnableSave();
  if (keepPage) return;
  // These limits follow the order of the calls in RegisterBindings.
  if (binding <= 5)
    ShowPlatform();
  else if (binding <= 8)
    ShowAcoustic();
  else
    ShowVehicle();
}

// --- Datum ---

void TfrmPopupKorNavSetup::SetDatumEntry(bool geographic) {
  // This flag decides in which direction ShowPlatform converts the datum. It changes when a value
  // is entered, whereas picking a form in cb_DatumType just goes to SetDatumType and leaves the
  // flag alone.
  datumGeographic_ = geographic;
  const int index = geographic ? 0 : 1;
  cb_DatumType->setCurrentIndex(index);
  SetDatumType(index);
}

void TfrmPopupKorNavSetup::SetDatumType(int index) {
  // The form is kept in the job as the list index: 0 for latitude and longitude, 1 for the grid.
  job_.Platform.Datum.IdCode = index;
  cb_DatumType->setCurrentIndex(index);
  gbDatumGrid->setVisible(index != 0);
  gbDatumLL->setVisible(index == 0);
  EnableSave();
}

void TfrmPopupKorNavSetup::DatumEllipsoidChange(int index) {
  if (index < 0) return;
  // The choice is handed to the job page's ellipsoid list and its handler is run, so there is one
  // ellipsoid for both. ConvertDatum reads that list and not the one in the datum grid.
  cbEllipsoid->setCurrentIndex(index);
  cbEllipsoidChange();
}

void TfrmPopupKorNavSetup::ConvertDatum(TNAVCoord &datum, bool toGrid) {
  // An empty list or one without a choice gives -1, which is taken as the first ellipsoid instead
  // of reaching the conversion.
  const int ellipsoid = std::clamp(cbEllipsoid->currentIndex(), 0, EllipsoidCount - 1);
  // Each direction overwrites the other form in place, so the caller must know which one is
  // current. GridHeight is handed to the conversion but not written back, so the height stays as
  // entered.
  if (toGrid) {
    TENRec grid;
    grid.East = datum.Easting;
    grid.North = datum.Northing;
    grid.Height = datum.GridHeight;
    if (globals_->ApplyUserZone())
      LatLongToUTMInZone(grid, datum.Geo, ellipsoid, TUTMZoneRec{globals_->UTMParallel(), globals_->UTMeridian()});
    else
      LatLongToUTM(grid, datum.Geo, ellipsoid);
    datum.Easting = grid.East;
    datum.Northing = grid.North;
    datum.ZoneLetter = grid.Band;
    datum.Zone = grid.Zone;
  } else {
    TENRec grid{datum.Easting, datum.Northing, datum.GridHeight, datum.ZoneLetter, datum.Zone};
    // The copy starts from the present position so that whatever else the record holds goes into
    // the call unchanged; just latitude and longitude are taken back.
    TLLRec geo = datum.Geo;
    UTMToLatLong(geo, grid, ellipsoid);
    datum.Geo.Lat = geo.Lat;
    datum.Geo.Lon = geo.Lon;
  }
}

void TfrmPopupKorNavSetup::ShowDatum(const TNAVCoord &datum) {
  const bool was = filling_;
  filling_ = true;
  TDegMinRec dm;
  LatLongToDegMin(dm, datum.Geo);
  // Signs are shown as letters: a latitude of -51.5 appears as 51, 30.00000 and S. Five decimals
  // of a minute are about 2 cm in latitude, which is what is lost if the datum is later read back
  // from the cells.
  NavSetCell(gr_DatumLL, 0, 0, KnpFixed(dm.LatDeg, 0));
  NavSetCell(gr_DatumLL, 0, 1, KnpFixed(dm.LatMin, 5));
  NavSetCell(gr_DatumLL, 0, 2, dm.South ? QStringLiteral("S") : QStringLiteral("N"));
  NavSetCell(gr_DatumLL, 1, 0, KnpFixed(dm.LonDeg, 0));
  NavSetCell(gr_DatumLL, 1, 1, KnpFixed(dm.LonMin, 5));
  NavSetCell(gr_DatumLL, 1, 2, dm.West ? QStringLiteral("W") : QStringLiteral("E"));
  FillPositionGrid(gr_DatumGrid, QStringLiteral("Datum Grid"), {datum.Easting, datum.Northing, datum.GridHeight},
                   cbEllipsoid->currentText());
  {
    const QSignalBlocker block(cbDatumEllipsoid);
    // Set by index from the job page's list, so the datum grid shows the ellipsoid that the
    // conversion uses.
    cbDatumEllipsoid->setCurrentIndex(cbEllipsoid->currentIndex());
  }
  if (cbEllipsoid->currentIndex() == 0) {
    // Airy: the OSGB grid has no UTM zone.
    NavSetCell(gr_DatumGrid, 0, 4, QStringLiteral("OSGB"));
    NavSetCell(gr_DatumGrid, 0, 5, QStringLiteral("OSGB"));
  } else {
    const TUTMZoneRec zone = UTMZoneOf(datum.Geo);
    NavSetCell(gr_DatumGrid, 0, 4, QString::number(zone.Zone));
    // A band of 0 stands for no letter and gives an empty cell, not a null character.
    NavSetCell(gr_DatumGrid, 0, 5, zone.Band ? QString(QChar(zone.Band)) : QString());
  }
  filling_ = was;
}

// Reads the whole datum from the form now chosen in cb_DatumType, not just an edited cell, and
// then works out the other form from it. The cells must have been filled before, and the job takes
// the datum at their rounded precision.
void TfrmPopupKorNavSetup::TakeDatumFromGrids() {
  TNAVCoord &d = job_.Platform.Datum;
  bool error = false;
  if (cb_DatumType->currentIndex() == 1) {
    // The cells are in the shown unit and the job is in metres, so the lengths are divided by the
    // factor; the zone below is not a length and is read as it stands.
    d.Easting = NavStrToFloat(NavCellText(gr_DatumGrid, 0, 1), error) / factor_;
    d.Northing = NavStrToFloat(NavCellText(gr_DatumGrid, 0, 2), error) / factor_;
    d.GridHeight = NavStrToFloat(NavCellText(gr_DatumGrid, 0, 3), error) / factor_;
    // "OSGB" in the zone cell saves as zone 0.
    d.Zone = NavStrToInt(NavCellText(gr_DatumGrid, 0, 4), error);
    ConvertDatum(d, false);
  } else {
    for (int row = 0; row < 2; ++row) {
      double value = NavStrToInt(NavCellText(gr_DatumLL, row, 0), error) +
                     NavStrToFloat(NavCellText(gr_DatumLL, row, 1), error) / 60.0;
      if (UpperCase(Trim(NavCellText(gr_DatumLL, row, 2))) == (row == 0 ? "S" : "W")) value = -value;
      (row == 0 ? d.Geo.Lat : d.Geo.Lon) = value;
    }
    // This has to follow the loop, because the conversion needs both latitude and longitude.
    ConvertDatum(d, true);
  }
}

// --- Platform pages ---

void TfrmPopupKorNavSetup::ShowPlatform() {
  // Shows the platform part of the job on the page that fits it, vessel or fixed. For a fixed
  // platform it also writes to the job, since the datum form that was not entered last is worked
  // out again here.
  TNavPlatformRec &p = job_.Platform;
  const bool was = filling_;
  filling_ = true;
  cbPlatform->setCurrentIndex(p.PlatformType);
  // This must be set before DrawPlatform runs, which reads the check box and not the job to decide
  // whether to mark the sensors.
  ck_HaveGPS->setChecked(p.HaveGPS);
  cb_PlatformCompass->setCurrentIndex(p.CompassSource);
  filling_ = was;
  auto xyz = [](const TNAVOffset &o) { return std::array<double, 3>{o.X, o.Y, o.Z}; };
  auto rph = [](const TNAVOffset &o) { return std::array<double, 3>{o.Roll, o.Pitch, o.Heading}; };
  if (p.HasVessel) {
    DrawPlatform(pb_Mobile, p.Vessel);
    FillPositionGrid(gr_GPSAntOfs, QStringLiteral("GPS"), xyz(p.AntennaOffset), QStringLiteral("Antenna"));
    FillPositionGrid(gr_ShipsAttPos, QStringLiteral("Compass"), xyz(p.CompassOffset), QStringLiteral("Location"));
    FillAngleGrid(gr_ShipsAttAng, QStringLiteral("Compass"), rph(p.CompassOffset), QStringLiteral("Offsets"));
  } else {
    FillPositionGrid(tsGrid_GPSFixedAntOfs, QStringLiteral("GPS"), xyz(p.AntennaOffset), QStringLiteral("Antenna"));
    // The form entered last leads. Converting before ShowDatum makes both forms show the same
    // point, also after a change of ellipsoid.
    ConvertDatum(p.Datum, datumGeographic_);
    ShowDatum(p.Datum);
  }
  ShowCompassCorrections();
}

// Fills the vessel's name, cells and bars in any case, then draws the outline if a box is given. A
// null box refreshes the controls alone.
void TfrmPopupKorNavSetup::DrawPlatform(TNavPaintBox *box, const TShipParamRec &vessel) {
  const bool was = filling_;
  filling_ = true;
  ed_VesselName->setText(FromCp1252(vessel.Name));
  NavSetCell(gr_Vessel, 0, 1, KnpFixed(vessel.Length * factor_, 1));
  NavSetCell(gr_Vessel, 1, 1, KnpFixed(vessel.Beam * factor_, 1));
  NavSetCell(gr_Vessel, 2, 1, KnpFixed(vessel.Draught * factor_, 1));
  NavSetCell(gr_Vessel, 3, 1, KnpFixed(vessel.BowAngle, 0) + QStringLiteral("°"));
  // Bar positions are tenths of the shown unit: 12.5 m is shown as "12.5" with the bar at 125, or
  // in feet as "41.0" with the bar at 410. The bow angle is in whole degrees.
  const std::array<double, 4> positions{vessel.Length * 10 * factor_, vessel.Beam * 10 * factor_,
                                        vessel.Draught * 10 * factor_, vessel.BowAngle};
  for (size_t i = 0; i < 4; ++i) {
    // setValue rounds and keeps to the bar's range. If its signal got through, the reduced value
    // could go back into the job in place of the exact one.
    const QSignalBlocker block(sb_Vessel[i]);
    sb_Vessel[i]->setValue(int(Round(positions[i])));
  }
  filling_ = was;
  if (!box) return;
  QImage &canvas = box->Canvas();
  // Clearing comes before the test for an outline, so a vessel too small to draw leaves an empty
  // box and not the picture of the one before.
  canvas.fill(TPanel::BtnFace());
  const TVesselOutline o = VesselOutlineOf(canvas.width(), canvas.height(), vessel);
  if (o.Drawn) {
    QPainter p(&canvas);
    p.setPen(Qt::red);
    p.setBrush(TPanel::BtnFace());
    // The corners run clockwise from the bow tip: right shoulder, right stern, left stern, left
    // shoulder. The bow points up because y grows downwards in the image.
    const QPoint hull[] = {{o.Cx, o.Top},
                           {o.Cx + o.H, o.Top + o.C},
                           {o.Cx + o.H, o.Top + o.L},
                           {o.Cx - o.H, o.Top + o.L},
                           {o.Cx - o.H, o.Top + o.C}};
    p.drawPolygon(hull, 5);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPoint(o.Cx, o.Cy), 10, 10);
    // One check box governs both marks, so without GPS the transducer is not drawn either.
    if (ck_HaveGPS->isChecked()) {
      auto mark = [&](const TNAVOffset &offset, const QColor &colour, const QString &text) {
        // X runs to starboard and Y towards the bow, so Y is subtracted. With scale 8 and the
        // centre at 90/150, an offset of X 2 and Y 5 lands at 106/110.
        const QPoint at(o.Cx + int(Round(o.Scale * offset.X)), o.Cy - int(Round(o.Scale * offset.Y)));
        p.setPen(colour);
        p.setBrush(colour);
        p.drawEllipse(at, 5, 5);
        // drawText takes the baseline of the text, so the font's ascent is added to put the top of
        // the label 17 pixels above the mark's centre.
        p.drawText(at + QPoint(-5, -17) + QPoint(0, p.fontMetrics().ascent()), text);
      };
      // The offsets come from this dialog's job and not from the vessel passed in, so the marks
      // fit the outline when that vessel is the job's own.
      mark(job_.Platform.AntennaOffset, Qt::blue, QStringLiteral("Gps"));
      mark(job_.Acoustic.XdcrOffset, Qt::red, QStringLiteral("Aco"));
    }
  }
  // The painter's block has ended by now, so nothing is drawing on the image any more when the
  // widget comes to paint it.
  box->update();
}

void TfrmPopupKorNavSetup::VesselScrollChange(int tag) {
  if (filling_) return;
  TShipParamRec &v = job_.Platform.Vessel;
  // The reverse of the positions in DrawPlatform: 125 gives 125 / 10 = 12.5 m, and in feet 410
  // gives 410 / 32.808399 = 12.497 m.
  const double position = sb_Vessel[size_t(tag)]->value();
  if (tag == 0) v.Length = position / (factor_ * 10);
  if (tag == 1) v.Beam = position / (factor_ * 10);
  if (tag == 2) v.Draught = position / (factor_ * 10);
  if (tag == 3) v.BowAngle = position;
  // This brings the cells and the outline into step with the bar. The bars are set with their
  // signals blocked, so the call does not come back here.
  ShowPlatform();
  EnableSave();
}

void TfrmPopupKorNavSetup::VesselCellChanged(int row) {
  TShipParamRec &v = job_.Platform.Vessel;
  const std::string text = NavCellText(gr_Vessel, row, 1);
  // The vessel's lengths and bow angle are never negative: an entry with a
  // minus is refused whole (the cell shows the value kept), never read as
  // the number without its sign. A unit after the number ("12.5 m") is
  // left out.
  if (text.find('-') != std::string::npos) {
    // Showing the platform again overwrites the refused text with the stored value, and the job is
    // not marked as changed.
    ShowPlatform();
    return;
  }
  bool error = false;
  const double value = NavStrToFloat(KnpDigitsAndPoints(text), error);
  // The entry is turned into metres before it is limited, so the limits hold in metres under
  // either unit: 2000 m is cut to 300 m, and 2000 ft, which is 609.6 m, as well.
  if (row == 0) v.Length = ClampFloat(1.0, 300.0, value / factor_);
  if (row == 1) v.Beam = ClampFloat(1.0, 100.0, value / factor_);
  if (row == 2) v.Draught = ClampFloat(0.1, 5.0, value / factor_);
  // The degree sign that DrawPlatform puts after the number has already been dropped with the
  // other characters, so "60°" is read as 60.
  if (row == 3) v.BowAngle = ClampFloat(10, 170, value);
  ShowPlatform();
  EnableSave();
}

// --- Vehicle ---

void TfrmPopupKorNavSetup::ShowVehicle() {
  const TNavVehicleRec &v = job_.Vehicle;
  const bool was = filling_;
  filling_ = true;
  cbMobile->setCurrentIndex(v.VehicleType);
  cb_VehicleCompass->setCurrentIndex(v.CompassSource);
  cb_VehicleDepth->setCurrentIndex(v.DepthGaugeSource);
  cb_VehicleCompass->setVisible(v.VehicleType != 0);
  cb_VehicleDepth->setVisible(v.VehicleType != 0);
  gr_SubXpdrPos->setVisible(job_.Acoustic.AcoType != 0);
  // isVisible would be false whenever another tab is in front. isVisibleTo asks whether the list
  // would show if its page did, so the label follows the list on a hidden page too.
  lbl_VehicleTracking->setVisible(cb_VehicleDepth->isVisibleTo(tsVehicle));
  // 5 is the last entry of the compass list, the INS compass; the angle offsets are shown for that
  // source alone.
  gr_SubXpdrAtt->setVisible(v.CompassSource == 5);
  QString unit;
  // UseBeacon decides which number names the unit. Beacon indexes 0 to 2 read B301 to B303 and 3
  // reads INS; otherwise unit 0 reads R0 and unit 12 reads T12. ComboBoxUnitIDChange turns these
  // texts back and must keep to the same scheme.
  if (v.UseBeacon)
    unit = v.BeaconIndex == 3 ? QStringLiteral("INS") : QStringLiteral("B%1").arg(301 + v.BeaconIndex);
  else
    unit = v.VehicleUnitId == 0 ? QStringLiteral("R0") : QStringLiteral("T%1").arg(v.VehicleUnitId);
  // A unit missing from the list gives -1 and so an empty choice. ComboBoxUnitIDChange takes no
  // unit from an empty text, so the job keeps its own.
  ComboBoxUnitID->setCurrentIndex(ComboBoxUnitID->findText(unit, Qt::MatchExactly));
  const bool unitShown = v.VehicleType != 0 && (v.CompassSource != 0 || v.DepthGaugeSource != 0);
  ComboBoxUnitID->setVisible(unitShown);
  lbl_UnitID->setVisible(unitShown);
  filling_ = was;
  const TNAVOffset &c = v.CompassOffset;
  FillPositionGrid(gr_SubXpdrPos, QStringLiteral("Transponder"), {c.X, c.Y, c.Z},
                   imperial_ ? QStringLiteral("Offsets (ft)") : QStringLiteral("Offsets (m)"));
  FillAngleGrid(gr_SubXpdrAtt, QStringLiteral("Compass"), {c.Roll, c.Pitch, c.Heading}, QStringLiteral("Offsets"));
  // The label made with a fixed caption is given the name of the acoustic system here, which needs
  // cb_Kor100System to be filled by then.
  lbl_VehicleTracking->setText(cb_Kor100System->itemText(job_.Acoustic.AcoType));
}

void TfrmPopupKorNavSetup::cb_VehicleChange() {
  TNavVehicleRec &v = job_.Vehicle;
  // A list without a choice gives -1, which as an unsigned byte would be stored as 255, so it is
  // raised to 0. The other lists here are read the same way.
  v.VehicleType = uint8_t(std::max(0, cbMobile->currentIndex()));
  cb_VehicleCompass->setVisible(v.VehicleType != 0);
  cb_VehicleDepth->setVisible(v.VehicleType != 0);
  // Sensors and unit are taken from the lists as they stand when a vehicle is chosen. With no
  // vehicle the stored sources are left as they are and their lists are merely hidden.
  if (v.VehicleType != 0) {
    v.CompassSource = uint8_t(std::max(0, cb_VehicleCompass->currentIndex()));
    v.DepthGaugeSource = uint8_t(std::max(0, cb_VehicleDepth->currentIndex()));
    ComboBoxUnitIDChange();
    return; // ShowVehicle, UpdateTabs and EnableSave follow there
  }
  UpdateTabs();
  ShowVehicle();
  EnableSave();
}

void TfrmPopupKorNavSetup::cb_VehicleSensorChange() {
  job_.Vehicle.CompassSource = uint8_t(std::max(0, cb_VehicleCompass->currentIndex()));
  job_.Vehicle.DepthGaugeSource = uint8_t(std::max(0, cb_VehicleDepth->currentIndex()));
  ShowVehicle();
  EnableSave();
}

void TfrmPopupKorNavSetup::ComboBoxUnitIDChange() {
  TNavVehicleRec &v = job_.Vehicle;
  // The first letter selects the kind: "T12" is unit 12, "B302" is beacon index 1 and "INS" is
  // index 3. Any other text changes nothing. Choosing a beacon leaves the stored unit number as it
  // was, and UseBeacon tells which of the two holds.
  const std::string text = ComboBoxUnitID->currentText().toStdString();
  if (text == "R0") {
    v.VehicleUnitId = 0;
    v.UseBeacon = false;
  } else if (!text.empty() && text[0] == 'T') {
    v.VehicleUnitId = uint8_t(std::clamp<int64_t>(StrToIntDef(text.substr(1), 0), 0, 255));
    v.UseBeacon = false;
  } else if (!text.empty() && text[0] == 'B') {
    // Without a number after the letter the default 301 gives index 0, and "B305" is held at 3, so
    // the result stays in the range that ShowVehicle can name.
    v.BeaconIndex = uint8_t(std::clamp<int64_t>(StrToIntDef(text.substr(1), 301) - 301, 0, 3));
    v.UseBeacon = true;
  } else if (!text.empty() && text[0] == 'I') {
    v.BeaconIndex = 3;
    v.UseBeacon = true;
  }
  UpdateTabs();
  ShowVehicle();
  EnableSave();
}

void TfrmPopupKorNavSetup::SetUnitIDList(const std::vector<std::string> &list) {
  const bool was = filling_;
  filling_ = true;
  NavFillUnitList(ComboBoxUnitID, list);
  const TNavVehicleRec &v = job_.Vehicle;
  QString want;
  if (v.VehicleUnitId == 0)
    want = QStringLiteral("R0");
  else if (v.VehicleUnitId <= 16)
    want = QStringLiteral("T%1").arg(v.VehicleUnitId);
  else if (v.UseBeacon && v.BeaconIndex <= 3)
    want = v.BeaconIndex == 3 ? QStringLiteral("INS") : QStringLiteral("B%1").arg(301 + v.BeaconIndex);
  const int index = want.isEmpty() ? -1 : ComboBoxUnitID->findText(want, Qt::MatchExactly);
  // A unit that is not in the new list falls back to the first entry, which exists because
  // NavFillUnitList leaves no list empty. Just the display falls back; the job is not written
  // here.
  ComboBoxUnitID->setCurrentIndex(index >= 0 ? index : 0);
  filling_ = was;
}

// --- USBL ---

void TfrmPopupKorNavSetup::ShowAcoustic() {
  TAcoNavRec &a = job_.Acoustic;
  const bool was = filling_;
  filling_ = true;
  cb_Kor100System->setCurrentIndex(1);
  // Showing the page also writes to the job: the acoustic type is set to 1 whatever it was.
  // ShowVehicle depends on it for the transponder offsets and its label, so this has to run before
  // that page is shown for it to follow.
  a.AcoType = 1;
  ck_HaveMobile->setEnabled(true);
  ck_HaveXpdrNet->setEnabled(true);
  ck_HaveMobile->setChecked(a.HaveMobile);
  ck_HaveXpdrNet->setChecked(a.HaveXpdrNet);
  cb_AcoAttSensor->setCurrentIndex(a.AttSensor);
  // With a sensor chosen its own correction angles are shown, and for sensor 1 the transducer's
  // angles are hidden further down, so one of the two angle grids is in use at a time.
  gr_AcoAttSens->setVisible(a.AttSensor != 0);
  cb_Kor100FreqBand->setCurrentIndex(a.Kor100FreqIdx);
  cb_Kor100IDBits->setCurrentIndex(a.Kor100IDBits);
  filling_ = was;
  UpdateTabs();
  // This is called on each showing and not just after an edit, because the acoustic type may have
  // been changed above.
  EnableSave();
  const TNAVOffset &x = a.XdcrOffset;
  FillPositionGrid(gr_AcoXdcrPos, QStringLiteral("Kor100 SBL"), {x.X, x.Y, x.Z}, QStringLiteral("Transducer"));
  FillAngleGrid(gr_AcoXdcrAtt, QStringLiteral("Kor100 SBL"), {x.Roll, x.Pitch, x.Heading}, QStringLiteral("Offsets"));
  FillAngleGrid(gr_AcoAttSens, QStringLiteral("Att. Sensor"), {a.AttSensCorrRoll, a.AttSensCorrPitch, a.AttSensCorrYaw},
                QStringLiteral("Offsets"));
  gr_AcoXdcrAtt->setVisible(a.AttSensor != 1);
  // The same routine as on the mobile page, so it also fills the vessel's cells and bars again.
  // For any other platform type the box keeps the picture it had.
  if (job_.Platform.PlatformType == 1) DrawPlatform(pb_AcoSBL, job_.Platform.Vessel);
}

void TfrmPopupKorNavSetup::cb_AcoAttSensorChange() {
  job_.Acoustic.AttSensor = uint8_t(std::max(0, cb_AcoAttSensor->currentIndex()));
  ShowAcoustic();
  EnableSave();
}

// Changes the captions in one direction, from metres to feet; the captions for metres are those
// set when the pages were built, so this must run after them.
void TfrmPopupKorNavSetup::SetImperialCaptions() {
  gb_GPSFixedAntOfs->setTitle(QStringLiteral("GPS Antenna Offset (ft)"));
  gb_GPSMobileAntOfs->setTitle(QStringLiteral("GPS Antenna Offset (ft)"));
  gb_ShipAtt->setTitle(QStringLiteral("Ships Attitude Sensor Installation (ft)"));
  gb_AcoXdcrOfs->setTitle(QStringLiteral("USBL Transducer Installed Offsets From Datum (ft)"));
  const char *rows[] = {"Length (ft)", "Beam (ft)", "Draught (ft)"};
  // Just three rows change, since the bow angle is in degrees under either unit. The cells are
  // written without setting filling_, which is fine because the vessel grid's handler ignores
  // column 0.
  for (int r = 0; r < 3; ++r) NavSetCell(gr_Vessel, r, 0, QString::fromLatin1(rows[r]), true);
}
