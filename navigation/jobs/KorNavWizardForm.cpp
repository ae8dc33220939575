/*
 * Runs a modal, seven-page dialog that sets up a navigation job and stores it in the settings
 * store and in a folder on disk. The pages share one record, job_, kept in metres, while the
 * controls show metres or feet. Choosing a start job fills the record and then the controls; Next
 * writes the page being left back into the record, and Finish saves the result. The filling_ flag
 * marks controls being set by code, so that their change signals do not write back into the
 * record. SetSetupForm has to supply the settings store before a job can be read or finished.
 */
#include "navigation/jobs/KorNavWizardForm.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/FloatSpinEdit.h"
#include "logging/Geodesy.h"
#include "logging/Logger.h"
#include "navigation/jobs/KorNavJobFiles.h"
#include "navigation/jobs/KorNavSetupForm.h"
#include "platform/Prompt.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/ChartTypes.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Indexed by page number, so the order must match the order in which the builders add pages to
// Pages. ShowPage, StorePage and the page skips in NextClick and PreviousClick rely on the same
// numbers.
constexpr const char *kWizTitles[] = {"Job Setup",     "File Setup",     "Positioning Setup", "Motion Reference Setup",
                                      "Vehicle Setup", "Platform Setup", "USBL Setup"};
// Width and height per page. FitPage takes the largest of each separately, so the least dialog
// size is 540 by 470, a pair that no single page has.
constexpr int kWizSizes[][2] = {{370, 200}, {400, 140}, {450, 470}, {265, 300}, {280, 320}, {540, 380}, {540, 385}};

// Lenient grid numbers: empty or not a number reads 0.
double WizNumber(const std::string &text) { return StrToFloatDef(Trim(text), 0.0); }

QString WizFixed(double v, int decimals) { return QString::fromStdString(FormatFixed(v, decimals)); }

// Adds a separator only where one is lacking: "C:/Jobs" and "C:/Jobs/" both give
// "C:/Jobs/NavJob004". An empty folder returns the bare name, which is then a path relative to the
// current directory.
std::string WizJoin(std::string folder, const std::string &name) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder + name;
}

} // namespace

// The order matters: the record is cleared and the unit factor set first, then the pages are
// built, then the record is shown. ShowRecord touches controls of every later page, so it cannot
// run before the last builder.
TKorNavWizardForm::TKorNavWizardForm(QWidget *owner, const TKorNavWizardContext &context)
    : QDialog(owner), context_(context), globals_(CurrentGlobals.Get()) {
  setObjectName(QStringLiteral("KorNavWizardForm"));
  setModal(true);
  ClearNavJob(job_);
  // Displayed lengths are record lengths times this factor, and lengths read from controls are
  // divided by it. Angles use a factor of 1 instead.
  factor_ = context_.Imperial ? kFeetPerMetre : 1.0;
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  Pages = new QStackedWidget(this);
  Pages->setObjectName(QStringLiteral("Pages"));
  outer->addWidget(Pages, 1);
  auto *bar = new QHBoxLayout;
  bar->addStretch(1);
  btPrevious = new QPushButton(QStringLiteral("Previous"), this);
  btNext = new QPushButton(QStringLiteral("Next"), this);
  btFinish = new QPushButton(QStringLiteral("Finish"), this);
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btPrevious->setObjectName(QStringLiteral("btPrevious"));
  btNext->setObjectName(QStringLiteral("btNext"));
  btFinish->setObjectName(QStringLiteral("btFinish"));
  btCancel->setObjectName(QStringLiteral("btCancel"));
  bar->addWidget(btPrevious);
  // "Finish" stands where "Next" stands.
  auto *nextPlace = new QGridLayout;
  // Both buttons share one grid cell and keep their space while hidden, so the swap on the last
  // page does not move Cancel or Previous.
  for (QPushButton *b : {btNext, btFinish}) {
    QSizePolicy policy = b->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    b->setSizePolicy(policy);
    nextPlace->addWidget(b, 0, 0);
  }
  bar->addLayout(nextPlace);
  bar->addWidget(btCancel);
  outer->addLayout(bar);
  // Inside a dialog a push button is auto-default unless told otherwise, and Enter could then
  // press it. Turning that off keeps Enter in a field from changing page or cancelling.
  for (QPushButton *b : {btPrevious, btNext, btFinish, btCancel}) b->setAutoDefault(false);

  // The call order fixes the page numbers, because every builder appends to Pages. This first one
  // adds two pages, 0 and 1; the others add one each, up to page 6.
  BuildStartPages();
  BuildPositioningPage();
  BuildMotionPage();
  BuildVehiclePage();
  BuildPlatformPage();
  BuildUSBLPage();

  connect(btNext, &QPushButton::clicked, this, [this] { NextClick(); });
  connect(btPrevious, &QPushButton::clicked, this, [this] { PreviousClick(); });
  connect(btFinish, &QPushButton::clicked, this, [this] { FinishClick(); });
  connect(btCancel, &QPushButton::clicked, this, [this] { reject(); });

  lblUnits->setText(context_.Imperial ? QStringLiteral("Note: Units are in feet")
                                      : QStringLiteral("Note: Units are in metres"));
  if (context_.VehicleMode) {
    cbVehicle->setCurrentIndex(1);
    cbVehDepth->setCurrentIndex(1);
    cbVehCompass->setCurrentIndex(1);
  }
  // ShowRecord sets the vehicle list from the record, so the preselected type has to be in job_
  // before it runs, or the list would fall back to the cleared record's type.
  job_.Vehicle.VehicleType = uint8_t(cbVehicle->currentIndex());
  ShowRecord();
  ShowPage(0);
}

// --- Building ---

void TKorNavWizardForm::BuildStartPages() {
  // Builds pages 0 and 1. The start choice is acted on as soon as a button or a recent job is
  // clicked, while the folder and name are read only when page 1 is left.
  auto *p0 = new QWidget;
  p0->setObjectName(QStringLiteral("tsStart"));
  auto *l0 = new QVBoxLayout(p0);
  auto *g = NavGroup(p0, "gbStart", QStringLiteral("Start from blank or copy settings?"));
  QGridLayout *gl = NavGridLayout(g);
  rbBlank = new QRadioButton(QStringLiteral("Use blank job settings"), g);
  rbLast = new QRadioButton(QStringLiteral("Use last job settings"), g);
  rbRecent = new QRadioButton(QStringLiteral("Use recent job settings"), g);
  rbBlank->setObjectName(QStringLiteral("rbBlank"));
  rbLast->setObjectName(QStringLiteral("rbLast"));
  rbRecent->setObjectName(QStringLiteral("rbRecent"));
  rbBlank->setChecked(true);
  lbRecent = new QListWidget(g);
  lbRecent->setObjectName(QStringLiteral("lbRecent"));
  // Stays disabled until "recent" is chosen; StartChoiceClick both fills it and switches it on or
  // off.
  lbRecent->setEnabled(false);
  gl->addWidget(rbBlank, 0, 0);
  gl->addWidget(rbLast, 1, 0);
  gl->addWidget(rbRecent, 2, 0);
  gl->addWidget(lbRecent, 0, 1, 3, 1);
  l0->addWidget(g);
  Pages->addWidget(p0);
  for (QRadioButton *r : {rbBlank, rbLast, rbRecent})
    connect(r, &QRadioButton::clicked, this, [this] { StartChoiceClick(); });
  // The row also changes when StartChoiceClick clears and refills the list. Without the filling_
  // test each of those changes could load a job.
  connect(lbRecent, &QListWidget::currentRowChanged, this, [this] {
    if (!filling_ && rbRecent->isChecked()) ApplyStartChoice();
  });

  auto *p1 = new QWidget;
  p1->setObjectName(QStringLiteral("tsFile"));
  QGridLayout *l1 = NavGridLayout(p1);
  edFolder = new QLineEdit(p1);
  edFolder->setObjectName(QStringLiteral("edFolder"));
  btFolder = new QPushButton(QStringLiteral("..."), p1);
  btFolder->setObjectName(QStringLiteral("btFolder"));
  btFolder->setFixedWidth(btFolder->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
  edName = new QLineEdit(p1);
  edName->setObjectName(QStringLiteral("edName"));
  l1->addWidget(new QLabel(QStringLiteral("Job's folder:"), p1), 0, 0);
  l1->addWidget(edFolder, 0, 1);
  l1->addWidget(btFolder, 0, 2);
  l1->addWidget(new QLabel(QStringLiteral("Job's Name:"), p1), 1, 0);
  l1->addWidget(edName, 1, 1, 1, 2);
  l1->setRowStretch(2, 1);
  l1->setColumnStretch(1, 1);
  Pages->addWidget(p1);
  connect(btFolder, &QPushButton::clicked, this, [this] { FolderButtonClick(); });
}

// Builds page 2. Parts that exclude each other share a grid cell and are switched by
// UpdatePositioning, which works from the controls alone; the record is written later by
// StorePage(2).
void TKorNavWizardForm::BuildPositioningPage() {
  auto *p = new QWidget;
  p->setObjectName(QStringLiteral("tsPositioning"));
  auto *l = new QVBoxLayout(p);
  l->setContentsMargins(4, 4, 4, 4);
  auto *platform = NavGroup(p, "gbWizPlatform", QStringLiteral("Platform"));
  QGridLayout *pl = NavGridLayout(platform);
  rbFixed = new QRadioButton(QStringLiteral("Fixed Platform"), platform);
  rbMobile = new QRadioButton(QStringLiteral("Mobile Platform"), platform);
  rbFixed->setObjectName(QStringLiteral("rbFixed"));
  rbMobile->setObjectName(QStringLiteral("rbMobile"));
  ckGPS = new QCheckBox(QStringLiteral("Is GPS Present?"), platform);
  ckGPS->setObjectName(QStringLiteral("ckGPS"));
  pl->addWidget(rbFixed, 0, 0);
  pl->addWidget(rbMobile, 0, 1);
  pl->addWidget(ckGPS, 0, 2);
  l->addWidget(platform);

  gbDatum = NavGroup(p, "gbWizDatum", QStringLiteral("Datum"));
  auto *dl = new QVBoxLayout(gbDatum);
  dl->setContentsMargins(6, 4, 6, 4);
  cbDatumType =
      NavList(gbDatum, "cbDatumType", {"Datum is in Lat/Long Geographical Coordinates", "Datum is in UTM grid"});
  dl->addWidget(cbDatumType);
  gbDatumLL = NavGroup(gbDatum, "gbWizDatumLL", QString());
  auto *lll = new QVBoxLayout(gbDatumLL);
  lll->setContentsMargins(0, 0, 0, 0);
  // Row 0 is the latitude and row 1 the longitude. The sign is held by the letter in the third
  // column, so degrees and minutes are shown without one.
  grDatumLL = NavValueGrid(gbDatumLL, "grDatumLL", {"Degs", "Minutes", "N/S-E/W"}, 2);
  NavDecimalColumns(grDatumLL, {0, 1}, 0);
  lll->addWidget(grDatumLL);
  gbDatumUTM = NavGroup(gbDatum, "gbWizDatumUTM", QString());
  auto *ull = new QVBoxLayout(gbDatumUTM);
  ull->setContentsMargins(0, 0, 0, 0);
  grDatumUTM = NavValueGrid(gbDatumUTM, "grDatumUTM",
                            {"Ellipsoid", "Easting", "Northing", "Altitude", "Zone Number", "Zone Letter"});
  NavDecimalColumns(grDatumUTM, {1, 2, 3}, 0);
  cbGridEllipsoid = NavList(grDatumUTM, "cbGridEllipsoid", {});
  for (const char *e : EllipsoidLongNames) cbGridEllipsoid->addItem(QString::fromLatin1(e));
  // The ellipsoid column holds a combo box, not text, so the choice has to be read from the box
  // and not through the cell's text.
  grDatumUTM->setCellWidget(0, 0, cbGridEllipsoid);
  grDatumUTM->setMinimumWidth(grDatumUTM->minimumWidth() + 60);
  ull->addWidget(grDatumUTM);
  auto *datumPlace = new QGridLayout;
  // The two forms of the datum lie in the same cell and keep their space while hidden, so
  // switching between them leaves the rest of the page where it is.
  for (QGroupBox *g : {gbDatumLL, gbDatumUTM}) {
    g->setFlat(true);
    QSizePolicy policy = g->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    g->setSizePolicy(policy);
    datumPlace->addWidget(g, 0, 0, Qt::AlignTop);
  }
  dl->addLayout(datumPlace);
  l->addWidget(gbDatum);

  auto *row = new QVBoxLayout;
  gbGPS = NavGroup(p, "gbWizGPS", QStringLiteral("GPS"));
  QGridLayout *gl = NavGridLayout(gbGPS);
  cbLatLon = NavList(gbGPS, "cbLatLon", {"None", "$GPGLL", "$GPRMC", "$GPGGA"});
  cbCogSog = NavList(gbGPS, "cbCogSog", {"None", "$GPRMC", "$GPVTG"});
  cbHeading = NavList(gbGPS, "cbHeading", {"None", "$GPHDT"});
  cbSetTime = NavList(gbGPS, "cbSetTime", {"None", "$GPGLL", "$GPRMC", "$GPGGA", "$GPZDA"});
  // The position of an entry in these lists is the number stored in the globals and in the job, so
  // entries must not be reordered or inserted in the middle. With "None" first, 0 means no
  // message.
  const std::pair<const char *, QComboBox *> lists[] = {{"Lat/Lon Display:", cbLatLon},
                                                        {"Cog/Sog Display:", cbCogSog},
                                                        {"Heading Display:", cbHeading},
                                                        {"Set System Time:", cbSetTime}};
  for (const auto &[text, list] : lists) {
    const int r = gl->rowCount();
    gl->addWidget(new QLabel(QString::fromLatin1(text), gbGPS), r, 0);
    gl->addWidget(list, r, 1);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so filling
    // the lists writes nothing back. A choice goes into the globals at once, all four together;
    // the job gets its own copy in StorePage(2).
    connect(list, &QComboBox::activated, this, [this] {
      globals_->SetLatLonMsg(uint8_t(cbLatLon->currentIndex()));
      globals_->SetCogSogMsg(uint8_t(cbCogSog->currentIndex()));
      globals_->SetHeadingMsg(uint8_t(cbHeading->currentIndex()));
      globals_->SetSetTimeMsg(uint8_t(cbSetTime->currentIndex()));
    });
  }
  row->addWidget(gbGPS);
  gbConversion = NavGroup(p, "gbWizConversion", QStringLiteral("Coordinate Conversion"));
  QGridLayout *cl = NavGridLayout(gbConversion);
  ckLLtoEN = new QCheckBox(QStringLiteral("Lat/Lon to E/N "), gbConversion);
  ckLLtoEN->setObjectName(QStringLiteral("ckLLtoEN"));
  radUTM = new QRadioButton(QStringLiteral("UTM"), gbConversion);
  radOSGB = new QRadioButton(QStringLiteral("OSGB (from ETRS89/WGS84)"), gbConversion);
  radUTM->setObjectName(QStringLiteral("radUTM"));
  radOSGB->setObjectName(QStringLiteral("radOSGB"));
  cl->addWidget(ckLLtoEN, 0, 0);
  cl->addWidget(radUTM, 1, 0);
  cl->addWidget(radOSGB, 2, 0);
  gbUTM = NavGroup(gbConversion, "gbWizUTM", QStringLiteral("UTM"));
  QGridLayout *ul = NavGridLayout(gbUTM);
  cbEllipsoid = NavList(gbUTM, "cbEllipsoid", {});
  for (const char *e : EllipsoidLongNames) cbEllipsoid->addItem(QString::fromLatin1(e));
  lblAreas = new QLabel(gbUTM);
  lblAreas->setObjectName(QStringLiteral("lblAreas"));
  ckUserDatum = new QCheckBox(QStringLiteral("User Defined Datum Shift"), gbUTM);
  ckUserDatum->setObjectName(QStringLiteral("ckUserDatum"));
  btEditDatum = new QPushButton(QStringLiteral("Edit"), gbUTM);
  btEditDatum->setObjectName(QStringLiteral("btEditDatum"));
  ul->addWidget(new QLabel(QStringLiteral("Ellipsoid:"), gbUTM), 0, 0);
  ul->addWidget(cbEllipsoid, 0, 1);
  ul->addWidget(lblAreas, 1, 0, 1, 2);
  ul->addWidget(ckUserDatum, 2, 0);
  ul->addWidget(btEditDatum, 2, 1, Qt::AlignRight);
  gbOSGB = NavGroup(gbConversion, "gbWizOSGB", QStringLiteral("OSGB"));
  QGridLayout *ol = NavGridLayout(gbOSGB);
  cbVertDatum = NavList(gbOSGB, "cbVertDatum",
                        {"Newlyn", "St Marys (Scilly Isles)", "Douglas02 (Isle of Man)", "Stornoway (Outer Hebrid)",
                         "St Kilda", "Lerwick (Shetland Isles)", "Newlyn (Orkney only)", "Fair Isle", "Flannan Isles",
                         "North Rona", "Sule Skerry", "Foula"});
  ol->addWidget(new QLabel(QStringLiteral("Vert Datum"), gbOSGB), 0, 0);
  ol->addWidget(cbVertDatum, 0, 1);
  ol->setRowStretch(1, 1);
  // Same arrangement as the datum groups: one cell, space kept while hidden, and the UTM or OSGB
  // button decides which group shows.
  for (QGroupBox *g : {gbUTM, gbOSGB}) {
    QSizePolicy policy = g->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    g->setSizePolicy(policy);
    cl->addWidget(g, 3, 0);
  }
  row->addWidget(gbConversion);
  l->addLayout(row);
  l->addStretch(1);

  // Over the page while shown.
  gbUserDatum = NavGroup(p, "gbWizUserDatum", QStringLiteral(" User Defined Geodetic Shift "));
  // The panel lies on top of the page's other controls, so it needs a filled background or they
  // would show through it.
  gbUserDatum->setAutoFillBackground(true);
  QGridLayout *dg = NavGridLayout(gbUserDatum);
  // The order is shared by three places: these labels, the targets in butReturnClick and the
  // numbers in StorePage. Field 0 is the name and fields 1 to 9 are numbers, so edDatum[i + 1]
  // goes with number i.
  const char *labels[] = {"Datum Name :", "Semi Major :", "1 / Flattening :", "Delta X :", "Delta Y :",
                          "Delta Z :",    "Rot X :",      "Rot Y :",          "Rot Z :",   "Scale :"};
  for (int i = 0; i < 10; ++i) {
    edDatum[size_t(i)] = new QLineEdit(gbUserDatum);
    edDatum[size_t(i)]->setObjectName(QStringLiteral("edDatum%1").arg(i));
    dg->addWidget(new QLabel(QString::fromLatin1(labels[i]), gbUserDatum), i, 0);
    dg->addWidget(edDatum[size_t(i)], i, 1);
  }
  butReturn = new QPushButton(QStringLiteral("Return"), gbUserDatum);
  butReturn->setObjectName(QStringLiteral("butReturn"));
  dg->addWidget(butReturn, 10, 1, Qt::AlignRight);
  // The panel belongs to no layout of the page, so its size and place have to be set by hand. It
  // starts hidden and is opened by the Edit button.
  gbUserDatum->adjustSize();
  gbUserDatum->move(10, 10);
  gbUserDatum->hide();
  Pages->addWidget(p);

  // Uses clicked, which setChecked does not emit. ShowRecord can therefore set these buttons one
  // after another and refresh the page once at the end.
  for (QAbstractButton *b :
       std::initializer_list<QAbstractButton *>{rbFixed, rbMobile, ckGPS, ckLLtoEN, radUTM, radOSGB})
    connect(b, &QAbstractButton::clicked, this, [this] { UpdatePositioning(); });
  connect(cbDatumType, &QComboBox::activated, this, [this] { UpdatePositioning(); });
  // The switch goes into the globals at once. UpdatePositioning then shows or hides the Edit
  // button to match.
  connect(ckUserDatum, &QCheckBox::clicked, this, [this](bool on) {
    globals_->SetApplyDatumChange(on);
    UpdatePositioning();
  });
  connect(btEditDatum, &QPushButton::clicked, this, [this] {
    gbUserDatum->raise();
    gbUserDatum->show();
  });
  connect(butReturn, &QPushButton::clicked, this, [this] { butReturnClick(); });
  // Carries the choice over to the datum grid's own list while that grid is showing, so that the
  // two visible lists agree.
  connect(cbEllipsoid, &QComboBox::activated, this, [this](int index) {
    if (gbDatumUTM->isVisible()) {
      const QSignalBlocker block(cbGridEllipsoid);
      cbGridEllipsoid->setCurrentIndex(index);
    }
    UpdatePositioning();
  });
  // StorePage reads the ellipsoid from cbEllipsoid alone, for converting the datum as well, so a
  // choice made in the grid has to be copied there to have any effect.
  connect(cbGridEllipsoid, &QComboBox::activated, this, [this](int index) {
    cbEllipsoid->setCurrentIndex(index);
    UpdatePositioning();
  });
}

// Builds page 3: the heading source, the north reference and three correction angles, east
// positive. UpdateNorth decides which angles can be edited for the chosen reference.
void TKorNavWizardForm::BuildMotionPage() {
  auto *p = new QWidget;
  p->setObjectName(QStringLiteral("tsMotion"));
  QGridLayout *l = NavGridLayout(p);
  cbHeadingSource = NavList(p, "cbHeadingSource",
                            {"No Heading Input", "Use USBL Transducer Compass", "Use Ship Compass", "Use GPS Heading"});
  cbNorth = NavList(p, "cbNorth",
                    {"Gyro Compass True North", "Gyro Compass Grid North", "Gyro Compass Mag North",
                     "Mag Compass True North", "Mag Compass Grid North", "Mag Compass Mag North"});
  l->addWidget(cbHeadingSource, 0, 0, 1, 2);
  l->addWidget(cbNorth, 1, 0, 1, 2);
  const char *titles[] = {"Magnetic Variation (Declination)", "True North to Grid North Angle",
                          "Magnetic To Grid Correction"};
  std::array<QDoubleSpinBox *, 3> spins{};
  for (int i = 0; i < 3; ++i) {
    QDoubleSpinBox *spin =
        NewFloatSpin(p, QStringLiteral("seCorrection%1").arg(i).toLatin1().constData(), -50, 50, 0.1, 2);
    spins[size_t(i)] = spin;
    // Every angle takes two rows, its title in row 2 + 2i and its value in the row below. The
    // third one (i = 2) uses rows 6 and 7, which leaves row 8 to take up the spare height.
    l->addWidget(new QLabel(QString::fromLatin1(titles[i]), p), 2 + 2 * i, 0, 1, 2);
    l->addWidget(spin, 3 + 2 * i, 0);
    l->addWidget(new QLabel(QStringLiteral("°East (+ve)"), p), 3 + 2 * i, 1);
  }
  seVariation = spins[0];
  seGridAngle = spins[1];
  seMagToGrid = spins[2];
  // Shows a sum and is not for typing. ShowRecord fills it from the other two angles, and
  // StorePage computes the stored total from those two instead of reading this box.
  seMagToGrid->setEnabled(false);
  l->setRowStretch(8, 1);
  Pages->addWidget(p);
  connect(cbNorth, &QComboBox::activated, this, [this] { UpdateNorth(); });
}

// Builds page 4. The list positions are stored in the vehicle record as they stand, and
// UpdateVehicle tests some of them by number, so the entries must keep their order.
void TKorNavWizardForm::BuildVehiclePage() {
  auto *p = new QWidget;
  p->setObjectName(QStringLiteral("tsVehicle"));
  auto *l = new QVBoxLayout(p);
  cbVehicle = NavList(p, "cbVehicle", {"None", "ROV"});
  l->addWidget(cbVehicle);
  gbInstall = NavGroup(p, "gbInstall", QStringLiteral("Installation"));
  QGridLayout *g = NavGridLayout(gbInstall);
  cbVehCompass =
      NavList(gbInstall, "cbVehCompass",
              {"No Compass", "Vehicle Compass", "Drosna Sub Compass", "Vehicle AHRS", "Aux Compass", "INS Compass"});
  cbVehDepth = NavList(gbInstall, "cbVehDepth",
                       {"USBL Depth", "Drosna Depth Gauge", "WJ701/704 Bathy", "Aux Depth", "INS Depth"});
  lblUnitID = new QLabel(QStringLiteral("Installed Unit ID:"), gbInstall);
  lblUnitID->setObjectName(QStringLiteral("lblUnitID"));
  cbUnitID = NavList(gbInstall, "cbUnitID", {"R0"});
  grXpdr = NavValueGrid(gbInstall, "grXpdr", {"Transponder", "X", "Y", "Z"});
  NavSignedCells(grXpdr);
  grVehAngles = NavValueGrid(gbInstall, "grVehAngles", {"Compass ", "Roll", "Pitch", "Yaw"});
  NavSignedCells(grVehAngles);
  g->addWidget(cbVehCompass, 0, 0, 1, 2);
  g->addWidget(cbVehDepth, 1, 0, 1, 2);
  g->addWidget(lblUnitID, 2, 0);
  g->addWidget(cbUnitID, 2, 1);
  g->addWidget(grXpdr, 3, 0, 1, 2);
  g->addWidget(grVehAngles, 4, 0, 1, 2);
  l->addWidget(gbInstall);
  l->addStretch(1);
  Pages->addWidget(p);
  for (QComboBox *c : {cbVehicle, cbVehCompass, cbVehDepth})
    connect(c, &QComboBox::activated, this, [this] { UpdateVehicle(); });
  connect(cbUnitID, &QComboBox::activated, this, [this] { ApplyUnitID(); });
  // itemChanged fires for cells set by code as well as by typing. The filling_ test keeps a
  // half-filled grid from being read back into the record.
  for (QTableWidget *grid : {grXpdr, grVehAngles})
    connect(grid, &QTableWidget::itemChanged, this, [this, grid] {
      if (!filling_) StoreGridRow(grid);
    });
}

// Builds page 5. The vessel's scroll bars are the master values: the dimension cells are written
// from them, and typed numbers are passed through them, so both ways of entry obey the same
// limits.
void TKorNavWizardForm::BuildPlatformPage() {
  auto *p = new QWidget;
  p->setObjectName(QStringLiteral("tsPlatform"));
  auto *columns = new QHBoxLayout(p);
  auto *left = new QVBoxLayout;
  columns->addLayout(left, 1);
  auto *vessel = NavGroup(p, "gbVesselParams", QStringLiteral("Vessel Parameters"));
  QGridLayout *v = NavGridLayout(vessel);
  edVesselName = new QLineEdit(vessel);
  edVesselName->setObjectName(QStringLiteral("edVesselName"));
  v->addWidget(new QLabel(QStringLiteral("Name:"), vessel), 0, 0);
  v->addWidget(edVesselName, 0, 1);
  grVessel = NavValueGrid(vessel, "grVessel", {"Parameter", "Dimension"}, 4);
  const char *rows[] = {"Length", "Beam", "Draught", "Bow Angle"};
  for (int r = 0; r < 4; ++r) NavSetCell(grVessel, r, 0, QString::fromLatin1(rows[r]), true);
  v->addWidget(grVessel, 1, 0, 1, 2);
  // Lowest, highest and starting position of each bar. The first three count tenths of the
  // displayed unit, so a length runs from 1.0 to 300.0 and starts at 10.0; the bow angle counts
  // whole degrees from 10 to 170.
  const int ranges[4][3] = {{10, 3000, 100}, {10, 1000, 10}, {1, 50, 1}, {10, 170, 30}};
  for (int i = 0; i < 4; ++i) {
    auto *bar = new QScrollBar(Qt::Horizontal, vessel);
    bar->setObjectName(QStringLiteral("sbVessel%1").arg(i));
    bar->setRange(ranges[i][0], ranges[i][1]);
    bar->setValue(ranges[i][2]);
    bar->setMinimumHeight(16);
    sbVessel[size_t(i)] = bar;
    v->addWidget(bar, 2 + i, 0, 1, 2);
    // valueChanged also fires when ShowRecord sets the bars, hence the filling_ test. Storing
    // comes before showing because ShowVessel redraws the pictures from the record.
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      if (filling_) return;
      StoreVessel();
      ShowVessel();
    });
  }
  lblUnits = new QLabel(vessel);
  lblUnits->setObjectName(QStringLiteral("lblUnits"));
  v->addWidget(lblUnits, 6, 0, 1, 2);
  left->addWidget(vessel);
  auto *ant = NavGroup(p, "gbWizAntenna", QStringLiteral("GPS Antenna Offset"));
  auto *al = new QVBoxLayout(ant);
  al->setContentsMargins(6, 4, 6, 4);
  grAntenna = NavValueGrid(ant, "grAntenna", {"GPS", "X", "Y", "Z"});
  NavSignedCells(grAntenna);
  al->addWidget(grAntenna);
  left->addWidget(ant);
  auto *xdcr = NavGroup(p, "gbWizXdcr", QStringLiteral("USBL Transducer Installed Offsets From Datum"));
  auto *xl = new QVBoxLayout(xdcr);
  xl->setContentsMargins(6, 4, 6, 4);
  grXdcrPos = NavValueGrid(xdcr, "grXdcrPos", {"Transducer", "X", "Y", "Z"});
  NavSignedCells(grXdcrPos);
  grXdcrPos->setToolTip(QStringLiteral("-Z = Txdcr Down"));
  xl->addWidget(grXdcrPos);
  left->addWidget(xdcr);
  left->addStretch(1);
  pbVessel = new TNavPaintBox(p);
  pbVessel->setObjectName(QStringLiteral("pbVessel"));
  pbVessel->setFixedSize(140, 300);
  columns->addWidget(pbVessel, 0, Qt::AlignTop);
  Pages->addWidget(p);
  for (QTableWidget *grid : {grAntenna, grXdcrPos})
    connect(grid, &QTableWidget::itemChanged, this, [this, grid] {
      if (!filling_) StoreGridRow(grid);
    });
  connect(grVessel, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    // ShowVessel writes these same cells, so without the filling_ test each refresh would start
    // another one.
    if (filling_ || item->column() != 1) return;
    // Typed values go through the scroll bars' ranges; a minus is refused
    // whole (the cell shows the value kept), never taken as the lowest.
    const int row = item->row();
    if (item->text().contains(QLatin1Char('-'))) {
      ShowVessel();
      return;
    }
    const double value = WizNumber(item->text().toStdString());
    // With the bar's signal blocked, the store and refresh below run once and also run when the
    // bar did not move. The bar clamps the number: a typed length of 350 becomes 3500, is held at
    // 3000, and the cell then shows 300.00.
    const QSignalBlocker block(sbVessel[size_t(row)]);
    sbVessel[size_t(row)]->setValue(int(Round(row == 3 ? value : value * 10)));
    StoreVessel();
    ShowVessel();
  });
  // textEdited answers to typing only, so loading a job does not rename the ship on the chart. A
  // typed name reaches the chart with every keystroke, before the job is finished.
  connect(edVesselName, &QLineEdit::textEdited, this, [this] {
    StoreVessel();
    if (context_.Chart) context_.Chart->SetShipName(job_.Platform.Vessel.Name);
  });
}

// Builds page 6. The ship's attitude grids on this page belong to the platform part of the record
// and are stored by StorePage(5), while the transducer position from page 5 is stored by
// StorePage(6).
void TKorNavWizardForm::BuildUSBLPage() {
  auto *p = new QWidget;
  p->setObjectName(QStringLiteral("tsUSBL"));
  auto *columns = new QHBoxLayout(p);
  auto *left = new QVBoxLayout;
  columns->addLayout(left, 1);
  auto *att = NavGroup(p, "gbWizAttSensor", QStringLiteral("Attitude Sensor"));
  auto *al = new QVBoxLayout(att);
  al->setContentsMargins(6, 4, 6, 4);
  cbAttSensor = NavList(att, "cbAttSensor", {"No Attitude Sensor, Use Platform", "PellixNav100 Attitude Sensor"});
  grAttSens = NavValueGrid(att, "grAttSens", {"Att. Sensor", "Roll", "Pitch", "Yaw"});
  NavSignedCells(grAttSens);
  al->addWidget(cbAttSensor);
  al->addWidget(grAttSens);
  left->addWidget(att);
  gbShipAtt = NavGroup(p, "gbShipAtt", QStringLiteral("Ships Attitude Sensor Installation"));
  auto *sl = new QVBoxLayout(gbShipAtt);
  sl->setContentsMargins(6, 4, 6, 4);
  grShipAttAng = NavValueGrid(gbShipAtt, "grShipAttAng", {"Compass", "Roll", "Pitch", "Yaw"});
  NavSignedCells(grShipAttAng);
  grShipAttPos = NavValueGrid(gbShipAtt, "grShipAttPos", {"Compass", "X", "Y", "Z"});
  NavSignedCells(grShipAttPos);
  sl->addWidget(grShipAttAng);
  sl->addWidget(grShipAttPos);
  left->addWidget(gbShipAtt);
  left->addStretch(1);
  pbXdcr = new TNavPaintBox(p);
  pbXdcr->setObjectName(QStringLiteral("pbXdcr"));
  pbXdcr->setFixedSize(140, 300);
  columns->addWidget(pbXdcr, 0, Qt::AlignTop);
  Pages->addWidget(p);
  connect(cbAttSensor, &QComboBox::activated, this, [this] { UpdateUSBL(); });
  for (QTableWidget *grid : {grAttSens, grShipAttAng, grShipAttPos})
    connect(grid, &QTableWidget::itemChanged, this, [this, grid] {
      if (!filling_) StoreGridRow(grid);
    });
}

// --- Binding ---

void TKorNavWizardForm::SetSetupForm(TfrmPopupKorNavSetup *form) {
  // The setup form provides both the settings store and the drawing of the vessel. With a null
  // form the recent list stays empty, the pictures are not drawn and FinishClick refuses to store.
  setup_ = form;
  reg_ = form ? form->Store() : nullptr;
  RedrawPictures();
}

// Setting the index from code does not emit activated, so ApplyUnitID is called here to bring the
// record in line with the first entry. The flag's earlier value is put back, which lets this run
// inside another fill.
void TKorNavWizardForm::SetUnitIDList(const std::vector<std::string> &list) {
  const bool was = filling_;
  filling_ = true;
  NavFillUnitList(cbUnitID, list);
  cbUnitID->setCurrentIndex(0);
  filling_ = was;
  ApplyUnitID();
}

// Turns a unit's text into a slot number: "R0" gives 0, "T12" or "B12" gives 12, and text starting
// with "I" gives the INS slot. Empty text, another first letter, or a number that is missing or
// out of range gives -1.
int TKorNavWizardForm::UnitSlotOf(const std::string &text) {
  if (text == "R0") return 0;
  if (text.empty()) return -1;
  if (text[0] == 'I') return kINSSlot;
  if (text[0] == 'T' || text[0] == 'B') {
    int64_t n = 0;
    if (TryStrToInt(text.substr(1), n) && n >= 0 && n <= kINSSlot) return int(n);
  }
  return -1;
}

// Copies the chosen unit into the vehicle record. A slot of -1 or one from 256 to 300 fits neither
// form below and leaves the record's unit as it was.
void TKorNavWizardForm::ApplyUnitID() {
  const int slot = UnitSlotOf(cbUnitID->currentText().toStdString());
  TNavVehicleRec &v = job_.Vehicle;
  // The job keeps a unit as a byte; the beacons and the INS are kept as
  // the beacon choice, as the job dialog keeps them.
  if (slot >= 301) {
    // Beacon indexes count from slot 301, so slot 301 is stored as 0 and slot 303 as 2.
    // VehicleUnitId keeps its former value and UseBeacon tells which of the two counts.
    v.UseBeacon = true;
    v.BeaconIndex = uint8_t(slot - 301);
  } else if (slot >= 0 && slot <= 255) {
    v.UseBeacon = false;
    v.VehicleUnitId = uint8_t(slot);
  }
}

// --- Pages ---

void TKorNavWizardForm::ShowPage(int page) {
  // Changes the page and refreshes what depends on earlier pages. An index out of range is clamped
  // before it is used for the title and the buttons. Nothing is stored here; the caller runs
  // StorePage first where the page's entries are to be kept.
  page_ = std::clamp(page, 0, kPages - 1);
  Pages->setCurrentIndex(page_);
  setWindowTitle(QString::fromLatin1(kWizTitles[page_]));
  btPrevious->setEnabled(page_ != 0);
  btNext->setEnabled(page_ != kPages - 1);
  btNext->setVisible(page_ != kPages - 1);
  btFinish->setVisible(page_ == kPages - 1);
  // The folder and name are filled in on every visit, so coming back to this page shows the
  // current defaults again.
  if (page_ == 1) {
    edFolder->setText(QString::fromStdString(DefaultFolder()));
    edName->setText(QString::fromStdString(SuggestJobName()));
  }
  if (page_ == 2) UpdatePositioning();
  if (page_ == 3) UpdateNorth();
  if (page_ == 4) UpdateVehicle();
  // Both pages carry a picture of the vessel, and the record may have changed since it was last
  // drawn.
  if (page_ == 5 || page_ == 6) {
    UpdateUSBL();
    RedrawPictures();
  }
  FitPage();
}

void TKorNavWizardForm::FitPage() {
  // One size for every page and every choice: the largest designed page,
  // or what the pages need, and never smaller than before. A dialog that
  // shrank with its page moved its right-aligned buttons under the
  // pointer, and the click meant for "Next" landed on "Cancel".
  if (!wholeSize_.isValid()) {
    // What the pages need with every part that a choice shows shown.
    const std::initializer_list<QWidget *> optional{gbGPS,     gbConversion, gbDatum,   ckUserDatum, btEditDatum,
                                                    gbInstall, cbUnitID,     lblUnitID, grVehAngles, gbShipAtt};
    std::vector<bool> hidden;
    for (QWidget *w : optional) {
      // isHidden reports the widget's own setting. isVisible would be false for everything on a
      // page that is not in front, and restoring from it would hide parts that should show.
      hidden.push_back(w->isHidden());
      w->setVisible(true);
    }
    // Layouts cache their sizes. Without this the minimum could still be the one worked out before
    // the optional parts were switched on.
    layout()->invalidate();
    wholeSize_ = layout()->minimumSize();
    // expandedTo takes the larger width and the larger height independently, so the result covers
    // every designed page.
    for (const auto &designed : kWizSizes) wholeSize_ = wholeSize_.expandedTo(QSize(designed[0], designed[1]));
    size_t i = 0;
    for (QWidget *w : optional) w->setVisible(!hidden[i++]);
  }
  layout()->invalidate();
  // Including the present size means the dialog can grow but not shrink.
  const QSize size = layout()->minimumSize().expandedTo(wholeSize_).expandedTo(this->size());
  // The minimum is compared too, because the dialog may already have the right size without being
  // fixed to it. When both match, the call is skipped.
  if (size != this->size() || minimumSize() != size) setFixedSize(size);
}

// Becomes true once the user has got past the first page and is not cleared again, so going back
// to page 0 still counts as a job being set up.
bool TKorNavWizardForm::FilledIn() const { return leftFirstPage_; }

// Returning without calling the base class keeps the dialog open. Finish closes through accept and
// so does not raise this question.
void TKorNavWizardForm::reject() {
  // Cancel, Escape or the close box on a job being set up asks first.
  if (FilledIn() &&
      platform::ShowMessage(QStringLiteral("Discard the job being set up?"), windowTitle(),
                            platform::MsgKind::Confirmation, platform::mbYes | platform::mbNo) != platform::mbYes)
    return;
  QDialog::reject();
}

// With a vehicle and a logger that has a path, the job goes beside the logs, with a separator
// added at the end. Otherwise the context's folder is returned just as it was given.
std::string TKorNavWizardForm::DefaultFolder() const {
  if (context_.VehicleMode && context_.Logger && !context_.Logger->LogPath().empty()) {
    std::string folder = context_.Logger->LogPath();
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
  }
  return context_.DefaultFolder;
}

// Proposes the name after the most recent job's: "NavJob007" gives "NavJob008" and "NavJob099"
// gives "NavJob100". Without a store, or when the last name does not begin with "NavJob", it
// proposes "NavJob001".
std::string TKorNavWizardForm::SuggestJobName() const {
  int index = reg_ ? reg_->ReadInteger(navjobs::kNavRoot, "MostRecentJobIndex", 1) : 1;
  const std::string last =
      reg_ ? reg_->ReadString(navjobs::kNavRoot, "MostRecentJob" + std::to_string(index), "") : std::string();
  if (!StartsWithText(last, "NavJob")) return "NavJob001";
  int64_t number = index;
  // Three digits can be there only if the name has at least nine characters. A shorter name, or
  // one whose three characters are not a number, counts on from its slot in the recent list
  // instead.
  if (last.size() > 8) {
    int64_t n = 0;
    if (TryStrToInt(last.substr(6, 3), n)) number = n;
  }
  number += 1;
  std::string digits = std::to_string(number);
  if (number < 10)
    digits = "00" + digits;
  else if (number < 100)
    digits = "0" + digits;
  return "NavJob" + digits;
}

void TKorNavWizardForm::StartChoiceClick() {
  if (rbRecent->isChecked()) {
    // Clearing, adding and deselecting all change the current row, and the list's handler must not
    // load a job for any of them.
    filling_ = true;
    lbRecent->clear();
    // Empty slots are left out, so a row number need not equal its slot number; the job is
    // therefore looked up later by its text. Without a store the loop ends at once.
    for (int n = 1; n <= navjobs::kRecentSlots && reg_; ++n) {
      const std::string name = reg_->ReadString(navjobs::kNavRoot, "MostRecentJob" + std::to_string(n), "");
      if (!name.empty()) lbRecent->addItem(FromCp1252(name));
    }
    // No job is preselected. ApplyStartChoice then takes a blank record, and NextClick insists on
    // a choice before it moves on.
    lbRecent->setCurrentRow(-1);
    filling_ = false;
  }
  lbRecent->setEnabled(rbRecent->isChecked());
  ApplyStartChoice();
}

// Replaces the whole record according to the start choice and, when a stored job may have been
// read, shows it in the controls. gpsFromJob_ records whether GPS settings came with the job,
// which StorePage(1) asks about later.
void TKorNavWizardForm::ApplyStartChoice() {
  // Reads into a fresh, cleared record and then replaces job_ with it, so fields missing from the
  // stored job do not keep values from an earlier choice.
  auto read = [this](const std::string &name) {
    TNavJobRec job;
    ClearNavJob(job);
    gpsFromJob_ = ReadNavJob(job, reg_, NavJobKey(name)) && job.GPSRead;
    job_ = job;
  };
  if (rbBlank->isChecked()) {
    ClearNavJob(job_);
    gpsFromJob_ = false;
    // Clearing wiped the vehicle type, so the one on display is put back. An empty selection is
    // -1, which would turn into 255 in a byte without the max.
    job_.Vehicle.VehicleType = uint8_t(std::max(0, cbVehicle->currentIndex()));
    return;
  }
  if (rbLast->isChecked()) {
    const int n = reg_ ? reg_->ReadInteger(navjobs::kNavRoot, "MostRecentJobIndex", 1) : 1;
    const std::string name =
        reg_ ? reg_->ReadString(navjobs::kNavRoot, "MostRecentJob" + std::to_string(n), "") : std::string();
    if (name.empty()) return;
    read(name);
  } else if (lbRecent->currentItem()) {
    read(ToCp1252(lbRecent->currentItem()->text()));
  } else {
    ClearNavJob(job_);
    gpsFromJob_ = false;
  }
  ShowRecord();
}

// Writes the record into the controls of all pages from 2 on, with filling_ set so that the grids
// and bars do not store themselves halfway through. The update methods run at the end, when the
// controls agree with each other.
void TKorNavWizardForm::ShowRecord() {
  filling_ = true;
  const TNavPlatformRec &p = job_.Platform;
  rbFixed->setChecked(p.PlatformType == 0);
  rbMobile->setChecked(p.PlatformType != 0);
  ckGPS->setChecked(p.HaveGPS);
  cbDatumType->setCurrentIndex(p.Datum.IdCode == 0 ? 0 : 1);
  TDegMinRec dm;
  LatLongToDegMin(dm, p.Datum.Geo);
  // The sign moves into the letter: a longitude of -4.25 is shown as 4, 15.000 and W. StorePage(2)
  // reverses this with 4 + 15 / 60, negated for W.
  const double lat = std::fabs(p.Datum.Geo.Lat), lon = std::fabs(p.Datum.Geo.Lon);
  NavSetCell(grDatumLL, 0, 0, WizFixed(std::trunc(lat), 0));
  NavSetCell(grDatumLL, 0, 1, WizFixed((lat - std::trunc(lat)) * 60, 3));
  NavSetCell(grDatumLL, 0, 2, p.Datum.Geo.Lat < 0 ? QStringLiteral("S") : QStringLiteral("N"));
  NavSetCell(grDatumLL, 1, 0, WizFixed(std::trunc(lon), 0));
  NavSetCell(grDatumLL, 1, 1, WizFixed((lon - std::trunc(lon)) * 60, 3));
  NavSetCell(grDatumLL, 1, 2, p.Datum.Geo.Lon < 0 ? QStringLiteral("W") : QStringLiteral("E"));
  NavSetCell(grDatumUTM, 0, 1, WizFixed(p.Datum.Easting, 2));
  NavSetCell(grDatumUTM, 0, 2, WizFixed(p.Datum.Northing, 2));
  NavSetCell(grDatumUTM, 0, 3, WizFixed(p.Datum.GridHeight, 2));
  NavSetCell(grDatumUTM, 0, 4, QString::number(p.Datum.Zone));
  // A zero letter would put a null character into the cell, so it is shown as empty text.
  // StorePage(2) stores an empty cell as 'N'.
  NavSetCell(grDatumUTM, 0, 5, p.Datum.ZoneLetter ? QString(QChar(p.Datum.ZoneLetter)) : QString());
  // The GPS choices are the ones in force.
  ckLLtoEN->setChecked(globals_->LLtoEN());
  radUTM->setChecked(globals_->IsUTM());
  radOSGB->setChecked(!globals_->IsUTM());
  cbEllipsoid->setCurrentIndex(globals_->Ellipsoid());
  cbGridEllipsoid->setCurrentIndex(globals_->Ellipsoid());
  cbVertDatum->setCurrentIndex(globals_->VertDatum());
  cbLatLon->setCurrentIndex(globals_->LatLonMsg());
  // A number in force that lies beyond this list selects its last entry; an index out of range
  // would leave the box with no selection.
  cbCogSog->setCurrentIndex(std::min<int>(globals_->CogSogMsg(), cbCogSog->count() - 1));
  cbHeading->setCurrentIndex(std::min<int>(globals_->HeadingMsg(), cbHeading->count() - 1));
  cbSetTime->setCurrentIndex(globals_->SetTimeMsg());
  ckUserDatum->setChecked(globals_->ApplyDatumChange());
  cbHeadingSource->setCurrentIndex(p.CompassSource);
  cbNorth->setCurrentIndex(p.NorthSelect);
  seVariation->setValue(p.MagneticVariation);
  seGridAngle->setValue(p.TrueToGridAngle);
  seMagToGrid->setValue(p.MagneticVariation + p.TrueToGridAngle);
  const TNavVehicleRec &v = job_.Vehicle;
  cbVehicle->setCurrentIndex(v.VehicleType);
  cbVehCompass->setCurrentIndex(v.CompassSource);
  cbVehDepth->setCurrentIndex(v.DepthGaugeSource);
  FillGrid(grXpdr, {v.CompassOffset.X, v.CompassOffset.Y, v.CompassOffset.Z}, factor_);
  FillGrid(grVehAngles, {v.CompassOffset.Roll, v.CompassOffset.Pitch, v.CompassOffset.Heading}, 1);
  edVesselName->setText(FromCp1252(p.Vessel.Name));
  // A job without a vessel leaves the bars at their defaults.
  const bool vessel = p.Vessel.Length >= 0.1;
  // Bar positions, not lengths: a 25 m vessel gives 250 when metres are shown, and the factor
  // scales that for feet. The bow angle goes in unscaled. The bars then clamp whatever lies
  // outside their ranges.
  const std::array<double, 4> positions{
      vessel ? p.Vessel.Length * 10 * factor_ : 100.0, vessel ? p.Vessel.Beam * 10 * factor_ : 10.0,
      vessel ? p.Vessel.Draught * 10 * factor_ : 1.0, vessel ? p.Vessel.BowAngle : 30.0};
  for (size_t i = 0; i < 4; ++i) sbVessel[i]->setValue(int(Round(positions[i])));
  FillGrid(grAntenna, {p.AntennaOffset.X, p.AntennaOffset.Y, p.AntennaOffset.Z}, factor_);
  const TNAVOffset &x = job_.Acoustic.XdcrOffset;
  FillGrid(grXdcrPos, {x.X, x.Y, x.Z}, factor_);
  const TAcoNavRec &a = job_.Acoustic;
  cbAttSensor->setCurrentIndex(a.AttSensor);
  FillGrid(grAttSens, {a.AttSensCorrRoll, a.AttSensCorrPitch, a.AttSensCorrYaw}, 1);
  // This grid and the next show two halves of one offset record, the angles here and the position
  // below. Only the position is a length and takes the unit factor.
  FillGrid(grShipAttAng, {p.CompassOffset.Roll, p.CompassOffset.Pitch, p.CompassOffset.Heading}, 1);
  FillGrid(grShipAttPos, {p.CompassOffset.X, p.CompassOffset.Y, p.CompassOffset.Z}, factor_);
  NavSetCell(grXpdr, 0, 0, context_.Imperial ? QStringLiteral("Offsets (ft)") : QStringLiteral("Offsets (m)"), true);
  NavSetCell(grVehAngles, 0, 0, QStringLiteral("Offsets"), true);
  NavSetCell(grAntenna, 0, 0, QStringLiteral("Antenna"), true);
  NavSetCell(grXdcrPos, 0, 0, QStringLiteral("Transducer"), true);
  NavSetCell(grAttSens, 0, 0, QStringLiteral("Offsets"), true);
  NavSetCell(grShipAttAng, 0, 0, QStringLiteral("Offsets"), true);
  NavSetCell(grShipAttPos, 0, 0, QStringLiteral("Location"), true);
  filling_ = false;
  // Shows the bars' values without storing them, so a job without a vessel keeps its empty vessel
  // until a bar, a cell or the name is edited or StorePage(5) runs.
  ShowVessel();
  UpdatePositioning();
  UpdateNorth();
  UpdateVehicle();
  UpdateUSBL();
}

// Shows three values in columns 1 to 3, multiplied by the factor and rounded to two decimals. The
// previous flag is restored, not cleared, because ShowRecord calls this while its own fill is
// still going on.
void TKorNavWizardForm::FillGrid(QTableWidget *grid, const std::array<double, 3> &values, double factor) {
  const bool was = filling_;
  filling_ = true;
  for (int i = 0; i < 3; ++i) NavSetCell(grid, 0, 1 + i, WizFixed(values[size_t(i)] * factor, 2));
  filling_ = was;
}

// The reverse of FillGrid: it reads columns 1 to 3 and divides by the same factor. It sees the
// rounded text, so 1.234 shown as 1.23 is stored as 1.23. An empty cell or one that is not a
// number counts as 0.
std::array<double, 3> TKorNavWizardForm::GridValues(QTableWidget *grid, double factor) const {
  std::array<double, 3> v{};
  for (int i = 0; i < 3; ++i) v[size_t(i)] = WizNumber(NavCellText(grid, 0, 1 + i)) / factor;
  return v;
}

// The grid's identity decides where its row goes and whether the values are lengths or angles.
// Handlers call this for single edits and StorePage calls it for whole pages, so a new grid needs
// its own line here.
void TKorNavWizardForm::StoreGridRow(QTableWidget *grid) {
  TNavPlatformRec &p = job_.Platform;
  // Writes one half of an offset and leaves the other alone. Two grids can share a record this
  // way, as grXpdr and grVehAngles do, without wiping each other's values.
  auto put = [](TNAVOffset &o, const std::array<double, 3> &v, bool angles) {
    (angles ? o.Roll : o.X) = v[0];
    (angles ? o.Pitch : o.Y) = v[1];
    (angles ? o.Heading : o.Z) = v[2];
  };
  if (grid == grXpdr) put(job_.Vehicle.CompassOffset, GridValues(grid, factor_), false);
  if (grid == grVehAngles) put(job_.Vehicle.CompassOffset, GridValues(grid, 1), true);
  if (grid == grAntenna) put(p.AntennaOffset, GridValues(grid, factor_), false);
  if (grid == grXdcrPos) put(job_.Acoustic.XdcrOffset, GridValues(grid, factor_), false);
  if (grid == grShipAttAng) put(p.CompassOffset, GridValues(grid, 1), true);
  if (grid == grShipAttPos) put(p.CompassOffset, GridValues(grid, factor_), false);
  // The sensor corrections are three separate fields, not an offset record, so put cannot be used
  // for them.
  if (grid == grAttSens) {
    const auto v = GridValues(grid, 1);
    job_.Acoustic.AttSensCorrRoll = v[0];
    job_.Acoustic.AttSensCorrPitch = v[1];
    job_.Acoustic.AttSensCorrYaw = v[2];
  }
  RedrawPictures();
}

// Rewrites the cells from the bars: position 255 shows as 25.50 and the bow angle as whole degrees
// with its sign. Setting the flag stops the cells' own handler from treating this as typing.
void TKorNavWizardForm::ShowVessel() {
  const bool was = filling_;
  filling_ = true;
  for (int i = 0; i < 3; ++i) NavSetCell(grVessel, i, 1, WizFixed(sbVessel[size_t(i)]->value() / 10.0, 2));
  NavSetCell(grVessel, 3, 1, QString::number(sbVessel[3]->value()) + QStringLiteral("°"));
  filling_ = was;
  RedrawPictures();
}

// Turns bar positions back into metres: 250 tenths become 25.0 with a factor of 1, and feet are
// divided by the factor as well. The bow angle is stored in degrees as it stands.
void TKorNavWizardForm::StoreVessel() {
  TShipParamRec &v = job_.Platform.Vessel;
  v.Name = ToCp1252(edVesselName->text());
  v.Length = sbVessel[0]->value() / (10 * factor_);
  v.Beam = sbVessel[1]->value() / (10 * factor_);
  v.Draught = sbVessel[2]->value() / (10 * factor_);
  v.BowAngle = sbVessel[3]->value();
}

void TKorNavWizardForm::RedrawPictures() {
  if (!setup_) return;
  TShipParamRec vessel = job_.Platform.Vessel;
  // The same 0.1 limit as in ShowRecord marks a job without a vessel. The bars' values then stand
  // in on a local copy, so the picture has something to draw while the record stays unchanged.
  if (vessel.Length < 0.1) {
    vessel.Length = sbVessel[0]->value() / (10 * factor_);
    vessel.Beam = sbVessel[1]->value() / (10 * factor_);
    vessel.BowAngle = sbVessel[3]->value();
  }
  setup_->DrawPlatform(pbVessel, vessel);
  setup_->DrawPlatform(pbXdcr, vessel);
}

// Shows, hides and enables parts of page 2 from the state of its controls and stores nothing. It
// can be called at any time after the page is built, and ends in FitPage because the needed size
// may have changed.
void TKorNavWizardForm::UpdatePositioning() {
  const bool gps = ckGPS->isChecked();
  gbGPS->setVisible(gps);
  gbConversion->setVisible(gps);
  gbDatum->setVisible(rbFixed->isChecked());
  const bool ll = ckLLtoEN->isChecked();
  radUTM->setEnabled(ll);
  radOSGB->setEnabled(ll);
  cbEllipsoid->setEnabled(ll);
  cbVertDatum->setEnabled(ll);
  ckUserDatum->setVisible(ll);
  btEditDatum->setVisible(ll && ckUserDatum->isChecked());
  gbUTM->setVisible(radUTM->isChecked());
  gbOSGB->setVisible(radOSGB->isChecked());
  const int e = cbEllipsoid->currentIndex();
  // The index is -1 when nothing is selected, so it is checked at both ends before it is used on
  // the table.
  lblAreas->setText(e >= 0 && e < EllipsoidCount ? QString::fromLatin1(EllipsoidTable[size_t(e)].Name) : QString());
  gbDatumLL->setVisible(cbDatumType->currentIndex() == 0);
  gbDatumUTM->setVisible(cbDatumType->currentIndex() != 0);
  FitPage();
}

// Opens just the angles the chosen reference needs. Gyro to grid (1) takes the grid angle, gyro
// magnetic (2) and magnetic to true (3) take the variation, and magnetic to grid (4) takes both.
// Choices 0 and 5 take neither.
void TKorNavWizardForm::UpdateNorth() {
  const int n = cbNorth->currentIndex();
  seVariation->setEnabled(n == 2 || n == 3 || n == 4);
  seGridAngle->setEnabled(n == 1 || n == 4);
  seMagToGrid->setEnabled(false);
}

void TKorNavWizardForm::UpdateVehicle() {
  // A stored source number beyond the list leaves the box without a selection, index -1. Falling
  // back to the first entry keeps the tests below meaningful.
  if (cbVehCompass->currentIndex() < 0) cbVehCompass->setCurrentIndex(0);
  if (cbVehDepth->currentIndex() < 0) cbVehDepth->setCurrentIndex(0);
  const bool vehicle = cbVehicle->currentIndex() == 1;
  gbInstall->setVisible(vehicle);
  // Entry 0 in these lists is "No Compass" and "USBL Depth". With both at 0 no installed unit is
  // involved, so there is none to choose.
  const bool unit = vehicle && (cbVehCompass->currentIndex() != 0 || cbVehDepth->currentIndex() != 0);
  cbUnitID->setVisible(unit);
  lblUnitID->setVisible(unit);
  // Entry 5 is the INS compass, the one source whose mounting angles are entered here.
  grVehAngles->setVisible(cbVehCompass->currentIndex() == 5);
  FitPage();
}

void TKorNavWizardForm::UpdateUSBL() {
  // Entry 0 takes the attitude from the platform, so the mounting of the ship's own sensor is
  // asked for only then.
  gbShipAtt->setVisible(cbAttSensor->currentIndex() == 0);
  FitPage();
}

// Backing out of the chooser changes nothing. The chosen folder is given an ending separator
// before it is shown.
void TKorNavWizardForm::FolderButtonClick() {
  platform::FileRequest request;
  request.folderOnly = true;
  request.title = QStringLiteral("Select a job folder:");
  request.folder = edFolder->text();
  QString chosen;
  if (!platform::ChooseFile(request, chosen)) return;
  std::string folder = chosen.toStdString();
  if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
  edFolder->setText(QString::fromStdString(folder));
  // With a vehicle the logs and the jobs share a folder, so the logger is moved at once.
  // DefaultFolder asks the logger for its path the next time page 1 is shown.
  if (context_.VehicleMode && context_.Logger) context_.Logger->SetLogPath(folder);
}

// Stores the typed datum shift in the globals and closes the panel if all nine numbers could be
// read. Otherwise the fields that did read are stored, the others keep their previous values, and
// the panel stays open behind a message.
void TKorNavWizardForm::butReturnClick() {
  TUserDatumChangeInfo d = globals_->UserDatum();
  d.Name = ToCp1252(edDatum[0]->text());
  // Must stay in the order of the labels, since target i is filled from edDatum[i + 1].
  std::array<double *, 9> targets{&d.A, &d.InvFlat, &d.DX, &d.DY, &d.DZ, &d.RX, &d.RY, &d.RZ, &d.Scale};
  bool valid = true;
  for (size_t i = 0; i < 9; ++i) {
    const QString text = edDatum[i + 1]->text();
    double v = 0;
    if (text.isEmpty() || text == "-" || text == " " || !TryStrToFloat(text.toStdString(), v)) {
      valid = false;
      continue;
    }
    *targets[i] = v;
  }
  globals_->SetUserDatum(d);
  if (valid)
    gbUserDatum->hide();
  else
    platform::ShowMessage(QStringLiteral("Error: Check Geodetic Shift Parameters!!"));
}

// Copies one page's controls into the record. Page 0 has no case because ApplyStartChoice has
// already set the record. Many grids and bars also store themselves while being edited; storing
// again here covers values that were shown but not touched.
void TKorNavWizardForm::StorePage(int page) {
  TNavPlatformRec &p = job_.Platform;
  switch (page) {
  case 1: {
    job_.Name = ToCp1252(edName->text().trimmed());
    job_.Path = edFolder->text().toStdString();
    // Leaving page 1 also prepares page 2: the datum panel is loaded from the globals, so that
    // Edit opens on the values in force.
    const TUserDatumChangeInfo &d = globals_->UserDatum();
    edDatum[0]->setText(FromCp1252(d.Name));
    const std::array<double, 9> numbers{d.A, d.InvFlat, d.DX, d.DY, d.DZ, d.RX, d.RY, d.RZ, d.Scale};
    for (size_t i = 0; i < 9; ++i) edDatum[i + 1]->setText(QString::fromStdString(FloatToStr(numbers[i])));
    // The message lists are reset to the choices in force unless the start job brought GPS
    // settings of its own.
    if (!gpsFromJob_) {
      cbLatLon->setCurrentIndex(globals_->LatLonMsg());
      cbCogSog->setCurrentIndex(std::min<int>(globals_->CogSogMsg(), cbCogSog->count() - 1));
      cbHeading->setCurrentIndex(std::min<int>(globals_->HeadingMsg(), cbHeading->count() - 1));
      cbSetTime->setCurrentIndex(globals_->SetTimeMsg());
    }
    break;
  }
  case 2: {
    p.PlatformType = rbMobile->isChecked() ? 1 : 0;
    p.HasVessel = p.PlatformType != 0;
    p.HaveGPS = ckGPS->isChecked();
    p.Datum.IdCode = cbDatumType->currentIndex();
    // One index serves both conversions and the GPS settings. The clamp turns "no selection" (-1)
    // into the first ellipsoid and keeps the index inside the table.
    const int ellipsoid = std::clamp(cbEllipsoid->currentIndex(), 0, EllipsoidCount - 1);
    // The datum is kept both as grid and as latitude and longitude. The form chosen by the user is
    // the source and the other is computed from it, so the two agree under the chosen ellipsoid.
    if (cbDatumType->currentIndex() != 0) {
      TENRec grid{WizNumber(NavCellText(grDatumUTM, 0, 1)), WizNumber(NavCellText(grDatumUTM, 0, 2)),
                  WizNumber(NavCellText(grDatumUTM, 0, 3)), 0, int32_t(WizNumber(NavCellText(grDatumUTM, 0, 4)))};
      const std::string letter = Trim(NavCellText(grDatumUTM, 0, 5));
      grid.Band = letter.empty() ? 'N' : letter[0];
      p.Datum.Easting = grid.East;
      p.Datum.Northing = grid.North;
      p.Datum.GridHeight = grid.Height;
      p.Datum.Zone = grid.Zone;
      p.Datum.ZoneLetter = grid.Band;
      // The letter and zone have to be in grid before this call, as the conversion works from that
      // record.
      UTMToLatLong(p.Datum.Geo, grid, ellipsoid);
    } else {
      for (int row = 0; row < 2; ++row) {
        // Degrees and minutes are joined and the letter gives the sign: 50 and 30.000 with S
        // become -50.5. Case and spaces around the letter do not matter, and anything other than S
        // or W counts as positive.
        double value = WizNumber(NavCellText(grDatumLL, row, 0)) + WizNumber(NavCellText(grDatumLL, row, 1)) / 60.0;
        if (UpperCase(Trim(NavCellText(grDatumLL, row, 2))) == (row == 0 ? "S" : "W")) value = -value;
        (row == 0 ? p.Datum.Geo.Lat : p.Datum.Geo.Lon) = value;
      }
      TENRec grid;
      LatLongToUTM(grid, p.Datum.Geo, ellipsoid);
      // The height is not touched here, since latitude and longitude say nothing about it;
      // GridHeight keeps the value it had.
      p.Datum.Easting = grid.East;
      p.Datum.Northing = grid.North;
      p.Datum.Zone = grid.Zone;
      p.Datum.ZoneLetter = grid.Band;
    }
    TGPSInfo &g = job_.GPS;
    g.LLtoEN = ckLLtoEN->isChecked();
    g.IsUTM = radUTM->isChecked();
    // Only the setting that belongs to the chosen conversion is written. The other keeps what the
    // record held, from the start job or from clearing.
    if (g.IsUTM)
      g.Ellipsoid = uint8_t(ellipsoid);
    else
      g.VertDatum = uint8_t(std::max(0, cbVertDatum->currentIndex()));
    g.LatLonMsg = uint8_t(std::max(0, cbLatLon->currentIndex()));
    g.CogSogMsg = uint8_t(std::max(0, cbCogSog->currentIndex()));
    g.HeadingMsg = uint8_t(std::max(0, cbHeading->currentIndex()));
    g.SetTimeMsg = uint8_t(std::max(0, cbSetTime->currentIndex()));
    break;
  }
  case 3:
    p.CompassSource = uint8_t(std::max(0, cbHeadingSource->currentIndex()));
    p.NorthSelect = uint8_t(std::max(0, cbNorth->currentIndex()));
    p.MagneticVariation = seVariation->value();
    p.TrueToGridAngle = seGridAngle->value();
    // Kept as the sum of the two angles, so it has to be computed again wherever either of them is
    // stored. A variation of -2.5 and a grid angle of 1.0 give -1.5.
    p.TotalCorrection = p.MagneticVariation + p.TrueToGridAngle;
    break;
  case 4: {
    TNavVehicleRec &v = job_.Vehicle;
    v.VehicleType = uint8_t(std::max(0, cbVehicle->currentIndex()));
    // Without a vehicle the installation fields are hidden and are left in the record as they
    // were.
    if (v.VehicleType != 0) {
      v.CompassSource = uint8_t(std::max(0, cbVehCompass->currentIndex()));
      v.DepthGaugeSource = uint8_t(std::max(0, cbVehDepth->currentIndex()));
      StoreGridRow(grXpdr);
      StoreGridRow(grVehAngles);
      ApplyUnitID();
    }
    break;
  }
  // Covers the platform's part of the record, including two grids that are placed on page 6.
  // FinishClick runs this case again so that edits made there are stored too.
  case 5:
    StoreVessel();
    StoreGridRow(grAntenna);
    StoreGridRow(grShipAttPos);
    StoreGridRow(grShipAttAng);
    break;
  case 6:
    StoreGridRow(grXdcrPos);
    StoreGridRow(grAttSens);
    job_.Acoustic.AttSensor = uint8_t(std::max(0, cbAttSensor->currentIndex()));
    break;
  default:
    break;
  }
}

// Checks the page, stores it and moves on. It returns false when the user has to stay, in which
// case the page has not been stored.
bool TKorNavWizardForm::NextClick() {
  if (page_ >= kPages - 1) return false;
  if (page_ == 0) {
    if (rbRecent->isChecked() && !lbRecent->currentItem()) {
      platform::ShowMessage(QStringLiteral("You must choose a job!"));
      return false;
    }
    // Needed although clicks already apply the choice: "blank" is selected from the start and may
    // be accepted without a click.
    ApplyStartChoice();
  }
  if (page_ == 1) {
    // Both fields are checked before returning, so a user who left both empty is told about both.
    bool ok = true;
    const std::string name = edName->text().trimmed().toStdString();
    if (name.empty()) {
      platform::ShowMessage(QStringLiteral("You must enter a job name"));
      ok = false;
    }
    if (edFolder->text().trimmed().isEmpty()) {
      platform::ShowMessage(QStringLiteral("You must enter a valid path"));
      ok = false;
    }
    if (!ok) return false;
    // The name becomes a settings key and a folder.
    if (const std::string fault = NavJobNameFault(ToCp1252(edName->text().trimmed())); !fault.empty()) {
      platform::ShowMessage(QString::fromStdString(fault));
      return false;
    }
  }
  StorePage(page_);
  int next = page_ + 1;
  // Without GPS there is no antenna to place, so page 5 is passed over. PreviousClick makes the
  // same jump backwards, and the two must be changed together.
  if (page_ == 4 && !ckGPS->isChecked()) next = 6;
  // Set only after the checks have passed. From here on, closing the dialog asks for confirmation.
  leftFirstPage_ = true;
  ShowPage(next);
  return true;
}

// Going back does not store the page. Its controls keep their contents, and the page is read when
// it is next left through Next or when Finish stores it.
void TKorNavWizardForm::PreviousClick() {
  if (page_ == 0) return;
  int previous = page_ - 1;
  if (page_ == 6 && !ckGPS->isChecked()) previous = 4;
  ShowPage(previous);
}

// Stores in a fixed order: folder, job record, recent list, job.reg, then the GPS settings in
// force. A failure stops at that step, returns false and leaves the dialog open.
bool TKorNavWizardForm::FinishClick() {
  if (!reg_) {
    platform::ShowMessage(QStringLiteral("No settings store for the job"), QString(), platform::MsgKind::Error);
    return false;
  }
  // Page 5 may have been skipped and page 6 has not been left through Next, so neither can be
  // taken as stored. Both are read here whatever way the user came.
  StorePage(5);
  StorePage(6);
  const std::string name = job_.Name;
  const std::string folderText = job_.Path;
  if (const std::string fault = NavJobNameFault(name); !fault.empty()) {
    platform::ShowMessage(QString::fromStdString(fault), QString(), platform::MsgKind::Error);
    return false;
  }
  // The folder first: a job is stored only where its files can go.
  const QString folder = QString::fromStdString(WizJoin(folderText, name));
  // mkdir makes a single level and fails if the parent is missing. The second try therefore makes
  // the job's parent folder first, which allows for two missing levels but not more. A folder that
  // already exists is used as it is.
  if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder)) {
    QDir().mkdir(QString::fromStdString(folderText));
    if (!QDir().mkdir(folder)) {
      platform::ShowMessage(QStringLiteral("The job folder %1 cannot be made; the job is not stored.").arg(folder),
                            QString(), platform::MsgKind::Error);
      return false;
    }
  }
  job_.Key = NavJobKey(name);
  WriteNavJob(job_, reg_, job_.Key);
  // The recent list is a ring. The default of 0 puts the very first job in slot 1, and after the
  // last slot the count returns to 1 and overwrites the oldest entry. The lower test catches a
  // negative stored index.
  int i = reg_->ReadInteger(navjobs::kNavRoot, "MostRecentJobIndex", 0) + 1;
  if (i > navjobs::kRecentSlots || i < 1) i = 1;
  reg_->WriteString(navjobs::kNavRoot, "CurrentPath", folderText);
  reg_->WriteString(navjobs::kNavRoot, "CurrentJob", name);
  reg_->WriteString(navjobs::kNavRoot, "MostRecentJob" + std::to_string(i), name);
  reg_->WriteString(navjobs::kNavRoot, "MostRecentPath" + std::to_string(i), folderText);
  // Written after the name and path, so the index points at a slot that is already filled. "Use
  // last job settings" and SuggestJobName both start from it.
  reg_->WriteInteger(navjobs::kNavRoot, "MostRecentJobIndex", i);
  std::string error;
  // By now the job and its place in the recent list are stored, so a failure here concerns the
  // file alone, as the message says.
  if (!navjobfiles::WriteJobRegFile(reg_, name, WizJoin(folder.toStdString(), "job.reg"), error)) {
    platform::ShowMessage(QStringLiteral("The job is stored but its job.reg cannot be written: ") +
                              QString::fromStdString(error),
                          QString(), platform::MsgKind::Error);
    return false;
  }
  // Done last, so the running program takes over the job's GPS settings only when everything has
  // been written.
  if (globals_) navjobfiles::PutJobGPSInForce(job_.GPS, *globals_);
  accept();
  return true;
}
