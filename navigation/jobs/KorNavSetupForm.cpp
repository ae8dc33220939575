// The "Edit Job" popup: its construction, the job page and its rules, and
// loading and saving the job. The installation pages are in
// KorNavSetupPages.cpp.

#include "navigation/jobs/KorNavSetupForm.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/IntEdit.h"
#include "logging/Geodesy.h"
#include "navigation/jobs/ElidedLabel.h"
#include "platform/Prompt.h"
#include "positioning/head/ConKorNav.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QLabel *KnsLabel(QWidget *parent, const QString &text, const char *name = nullptr) {
  auto *label = new QLabel(text, parent);
  if (name) label->setObjectName(QString::fromLatin1(name));
  return label;
}

// The user-datum numbers may not be empty, a lone minus or a blank.
bool KnsDatumFieldFilled(const QString &text) { return !text.isEmpty() && text != "-" && text != " "; }

const QString kKnsEast = QStringLiteral("°East (+ve)");
const QString kKnsWest = QStringLiteral("°West (-ve)");

} // namespace

// reg_ is set from node_, so node_ has to be declared before it in the class. Without a node there
// is no settings store: FormCreate then finds no job folder and SaveJob refuses.
TfrmPopupKorNavSetup::TfrmPopupKorNavSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConKorNav>(data)), globals_(CurrentGlobals.Get()),
      reg_(node_ ? node_->RegCtrl() : nullptr) {
  setObjectName(QStringLiteral("frmPopupKorNavSetup"));
  SetCaption(QStringLiteral("Edit Job"));
  ClearNavJob(job_);
  job_.Acoustic.UseVOS = 0;

  auto *outer = new QVBoxLayout(Client());
  outer->setContentsMargins(4, 4, 4, 4);
  outer->setSpacing(4);
  auto *top = new QGridLayout;
  outer->addLayout(top);
  auto *folder = NavGroup(Client(), "gbJobFolder", QStringLiteral("Job Folder"));
  auto *folderRow = new QHBoxLayout(folder);
  folderRow->setContentsMargins(6, 2, 6, 4);
  // A job's folder may be any length: the label shows what fits of it.
  lbl_JobPath = new TElidedLabel(QStringLiteral("Select A Job Folder"), folder);
  lbl_JobPath->setObjectName(QStringLiteral("lbl_JobPath"));
  lbl_JobPath->setMinimumWidth(220);
  bt_Browse = new QPushButton(QStringLiteral("Browse"), folder);
  bt_Browse->setObjectName(QStringLiteral("bt_Browse"));
  folderRow->addWidget(lbl_JobPath, 1);
  folderRow->addWidget(bt_Browse);
  top->addWidget(folder, 0, 0);
  auto *name = NavGroup(Client(), "gbJobName", QStringLiteral("Job Name"));
  auto *nameRow = new QHBoxLayout(name);
  nameRow->setContentsMargins(6, 2, 6, 4);
  cb_Jobs = NavList(name, "cb_Jobs", {});
  cb_Jobs->setToolTip(QStringLiteral("Enter New Job Name"));
  cb_Jobs->setMinimumWidth(140);
  cb_Jobs->setEnabled(false);
  bt_Delete = new QPushButton(QStringLiteral("Delete"), name);
  bt_Delete->setObjectName(QStringLiteral("bt_Delete"));
  bt_Delete->hide();
  nameRow->addWidget(cb_Jobs, 1);
  top->addWidget(name, 0, 1);
  auto *buttons = new QHBoxLayout;
  bt_Cancel = new QPushButton(QStringLiteral("Quit"), Client());
  bt_Cancel->setObjectName(QStringLiteral("bt_Cancel"));
  btSave = new QPushButton(QStringLiteral("Save"), Client());
  btSave->setObjectName(QStringLiteral("btSave"));
  bt_Ok = new QPushButton(QStringLiteral("Save Exit"), Client());
  bt_Ok->setObjectName(QStringLiteral("bt_Ok"));
  bt_Ok->setEnabled(false);
  for (QPushButton *b : {bt_Cancel, btSave, bt_Ok}) buttons->addWidget(b);
  top->addLayout(buttons, 0, 2, Qt::AlignBottom);
  top->setColumnStretch(0, 1);

  pgMain = new QTabWidget(Client());
  pgMain->setObjectName(QStringLiteral("pgMain"));
  // The pages stay locked until a job folder is known: FormCreate unlocks them for the stored
  // folder, bt_BrowseClick for a chosen one when the name list has entries.
  pgMain->setEnabled(false);
  // The pages scroll when the window holding the popup is too small for it.
  pagesScroll_ = new QScrollArea(Client());
  pagesScroll_->setObjectName(QStringLiteral("scPages"));
  pagesScroll_->setFrameShape(QFrame::NoFrame);
  pagesScroll_->setWidgetResizable(true);
  pagesScroll_->setWidget(pgMain);
  outer->addWidget(pagesScroll_, 1);
  // All pages are built before FormCreate runs, because loading a job touches controls on several
  // of them, such as the antenna offsets that SetHaveGPS shows or hides.
  BuildJobPage();
  BuildFixedPage();
  BuildMobilePage();
  BuildVehiclePage();
  BuildAcousticPage();

  connect(bt_Browse, &QPushButton::clicked, this, [this] { bt_BrowseClick(); });
  connect(cb_Jobs, &QComboBox::activated, this, [this] { cb_JobsChange(); });
  connect(btSave, &QPushButton::clicked, this, [this] { btSaveClick(); });
  connect(bt_Ok, &QPushButton::clicked, this, [this] { bt_OkClick(); });
  connect(bt_Cancel, &QPushButton::clicked, this, [this] { bt_CancelClick(); });
  // This signal also comes when code changes the page, as LoadJob does at its end. ShowJob returns
  // at once while loading_ or filling_ is set, so a half-filled form is not shown again.
  connect(pgMain, &QTabWidget::currentChanged, this, [this] { ShowJob(); });
  ConnectGrids();

  // The tabs are measured directly because a scroll area limits its own size hint. With tabs of
  // 900 x 500, a head of 600 x 60, margins of 4 and a spacing of 4, the need is 908 x 572, which
  // is above the least size of 760 x 560 and is used as it is.
  const QSize tabs = pgMain->sizeHint(), head = top->sizeHint();
  const QMargins m = outer->contentsMargins();
  const QSize need(std::max(tabs.width(), head.width()) + m.left() + m.right(),
                   tabs.height() + head.height() + outer->spacing() + m.top() + m.bottom());
  SetClientSize(std::max(760, need.width()), std::max(560, need.height()));
  FormCreate();
  // Watching the owner lets eventFilter refit the popup when the owner is resized.
  if (owner) owner->installEventFilter(this);
}

// Shrinks the popup to its parent's area and moves it inside. The start is the saved client size,
// not the present one, so a popup that was cut down grows again with its parent. With an area of
// 800 x 600, a frame of 10 x 30 and a saved size of 908 x 572 the client becomes 790 x 570.
void TfrmPopupKorNavSetup::FitToParent() {
  const QRect area = Area();
  if (area.isEmpty() || RolledUp() || SavedClientHeight() <= 0) return;
  const int frameW = width() - ClientWidth(), frameH = height() - ClientHeight();
  const int w = std::max(1, std::min(SavedClientWidth(), area.width() - frameW));
  const int h = std::max(1, std::min(SavedClientHeight(), area.height() - frameH));
  if (w != ClientWidth() || h != ClientHeight()) SetClientSize(w, h);
  // This follows the resize because it needs the new outer size. QRect::right() is the last column
  // inside, hence the + 1. The outer max lets the left and top edges win when the popup is still
  // larger than the area.
  move(std::max(area.left(), std::min(x(), area.right() + 1 - width())),
       std::max(area.top(), std::min(y(), area.bottom() + 1 - height())));
}

void TfrmPopupKorNavSetup::showEvent(QShowEvent *event) {
  // Resizes of the parent are passed over while the popup is hidden, so the fit is made up for
  // here.
  FitToParent();
  TfrmPopup::showEvent(event);
}

bool TfrmPopupKorNavSetup::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) FitToParent();
  // The event is only observed; whether it is held back remains the base class's decision.
  return TfrmPopup::eventFilter(watched, event);
}

// A popup destroyed without being closed still has to take itself off the notification list, whose
// callback holds this pointer.
TfrmPopupKorNavSetup::~TfrmPopupKorNavSetup() { Leave(); }

void TfrmPopupKorNavSetup::Loaded() {
  TfrmPopup::Loaded();
  // The spin edits show the job's corrections and the zone in force.
  loading_ = true;
  // Two guards are needed because setValue sends valueChanged: loading_ holds off the correction
  // handler, and the zone spin's handler looks only at created_ and ChangesEnabled().
  SetChangesEnabled(false);
  const TNavPlatformRec &p = job_.Platform;
  ShowCorrection(se_Variation, lbl_Variation, p.MagneticVariation);
  ShowCorrection(se_GridAngle, lbl_GridAngle, p.TrueToGridAngle);
  ShowCorrection(se_MagToGrid, lbl_MagToGrid, p.MagneticVariation + p.TrueToGridAngle);
  // A stored zone below 1 is shown as 30; the spin box would otherwise clamp it to 1. Only the
  // display changes, since the handler is held off.
  SpinEditMeridian->setValue(globals_->UTMeridian() < 1 ? 30 : globals_->UTMeridian());
  SetChangesEnabled(true);
  loading_ = false;
}

void TfrmPopupKorNavSetup::BuildJobPage() {
  tsJobSetup = new QWidget;
  tsJobSetup->setObjectName(QStringLiteral("tsJobSetup"));
  pgMain->addTab(tsJobSetup, QStringLiteral("Job Setup"));
  auto *columns = new QHBoxLayout(tsJobSetup);
  columns->setContentsMargins(4, 4, 4, 4);
  auto *left = new QVBoxLayout;
  auto *right = new QVBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  QWidget *p = tsJobSetup;

  gbPlatform = NavGroup(p, "gbPlatform", QStringLiteral("Platform"));
  QGridLayout *pl = NavGridLayout(gbPlatform);
  // The index is stored as PlatformType, and anything but 0 counts as having a vessel, so the
  // fixed platform has to stay first.
  cbPlatform = NavList(gbPlatform, "cbPlatform", {"Fixed Platform", "Mobile Platform"});
  ck_HaveGPS = new QCheckBox(QStringLiteral("Have GPS"), gbPlatform);
  ck_HaveGPS->setObjectName(QStringLiteral("ck_HaveGPS"));
  pl->addWidget(cbPlatform, 0, 0);
  pl->addWidget(ck_HaveGPS, 0, 1);
  left->addWidget(gbPlatform);

  gbGPS = NavGroup(p, "gbGPS", QStringLiteral("GPS"));
  QGridLayout *gps = NavGridLayout(gbGPS);
  // In these four lists the index itself is what the job and the global settings store. Reordering
  // the entries or putting one in between would change the meaning of saved jobs.
  cbLatLon = NavList(gbGPS, "cbLatLon", {"None", "$GPGLL", "$GPRMC", "$GPGGA"});
  cbCogSog = NavList(gbGPS, "cbCogSog", {"None", "$GPRMC", "$GPVTG"});
  cbHeading = NavList(gbGPS, "cbHeading", {"None", "$GPHDT", "$HEHDT", "$PASHR"});
  cbSetTime = NavList(gbGPS, "cbSetTime", {"None", "$GPGLL", "$GPRMC", "$GPGGA", "$GPZDA"});
  const std::pair<const char *, QComboBox *> rows[] = {{"Lat/Lon Display:", cbLatLon},
                                                       {"Cog/Sog Display:", cbCogSog},
                                                       {"Heading Display:", cbHeading},
                                                       {"Set System Time:", cbSetTime}};
  for (const auto &[text, list] : rows) {
    // The row is taken once per pass: adding the label already raises rowCount(), and asking again
    // would put the list one row lower.
    const int row = gps->rowCount();
    gps->addWidget(KnsLabel(gbGPS, QString::fromLatin1(text)), row, 0);
    gps->addWidget(list, row, 1);
  }
  left->addWidget(gbGPS);

  gbConversion = NavGroup(p, "gbConversion", QStringLiteral("Coordinate Conversion"));
  QGridLayout *conv = NavGridLayout(gbConversion);
  ck_LLtoEN = new QCheckBox(QStringLiteral("Lat/Lon to E/N "), gbConversion);
  ck_LLtoEN->setObjectName(QStringLiteral("ck_LLtoEN"));
  radUTM = new QRadioButton(QStringLiteral("UTM"), gbConversion);
  radUTM->setObjectName(QStringLiteral("radUTM"));
  radOSGB = new QRadioButton(QStringLiteral("OSGB (from ETRS89/WGS84)"), gbConversion);
  radOSGB->setObjectName(QStringLiteral("radOSGB"));
  conv->addWidget(ck_LLtoEN, 0, 0);
  conv->addWidget(radUTM, 1, 0);
  conv->addWidget(radOSGB, 2, 0);
  gbUTM = NavGroup(gbConversion, "gbUTM", QStringLiteral("UTM Conversion"));
  QGridLayout *utm = NavGridLayout(gbUTM);
  cbEllipsoid = NavList(gbUTM, "cbEllipsoid", {});
  // The order of the names gives the ellipsoid number: the index is stored in the job and also
  // used by UpdateConversionControls to look into EllipsoidTable.
  for (const char *e : EllipsoidLongNames) cbEllipsoid->addItem(QString::fromLatin1(e));
  utm->addWidget(KnsLabel(gbUTM, QStringLiteral("Ellipsoid:")), 0, 0);
  utm->addWidget(cbEllipsoid, 0, 1);
  stEllipsoidAreas = KnsLabel(gbUTM, QString(), "stEllipsoidAreas");
  stEllipsoidAreas->setWordWrap(true);
  stEllipsoidAreas->hide();
  cbUserDatumEn = new QCheckBox(QStringLiteral("User Defined Datum Shift"), gbUTM);
  cbUserDatumEn->setObjectName(QStringLiteral("cbUserDatumEn"));
  butEditUser = new QPushButton(QStringLiteral("Edit"), gbUTM);
  butEditUser->setObjectName(QStringLiteral("butEditUser"));
  butEditUser->hide();
  utm->addWidget(cbUserDatumEn, 1, 0, 1, 2);
  utm->addWidget(butEditUser, 2, 1, Qt::AlignRight);
  CheckBoxUTMZoneOverride = new QCheckBox(QStringLiteral("Override Zone"), gbUTM);
  CheckBoxUTMZoneOverride->setObjectName(QStringLiteral("CheckBoxUTMZoneOverride"));
  ComboBoxParallel = NavList(gbUTM, "ComboBoxParallel", {});
  for (char c = 'A'; c <= 'Z'; ++c)
    if (c != 'I' && c != 'O') ComboBoxParallel->addItem(QString(QChar(c)));
  ComboBoxParallel->setCurrentText(QStringLiteral("N"));
  SpinEditMeridian = NewIntSpin(gbUTM, "SpinEditMeridian", 1, 60);
  SpinEditMeridian->setValue(30);
  // With typing shut off the zone changes only by steps, and no half-typed number reaches the
  // handler.
  SpinEditMeridian->findChild<QLineEdit *>()->setReadOnly(true);
  auto *zone = new QHBoxLayout;
  zone->addWidget(CheckBoxUTMZoneOverride);
  zone->addWidget(ComboBoxParallel);
  zone->addWidget(SpinEditMeridian);
  zone->addStretch(1);
  utm->addLayout(zone, 3, 0, 1, 2);
  gbOSGB = NavGroup(gbConversion, "gbOSGB", QStringLiteral(" OSGB36 Conversion "));
  QGridLayout *osgb = NavGridLayout(gbOSGB);
  cbVertDatum = NavList(gbOSGB, "cbVertDatum",
                        {"Newlyn", "St Marys (Scilly Isles)", "Douglas02 (Isle of Man)", "Stornoway (Outer Hebrid)",
                         "St Kilda", "Lerwick (Shetland Isles)", "Newlyn (Orkney only)", "Fair Isle", "Flannan Isles",
                         "North Rona", "Sule Skerry", "Foula"});
  osgb->addWidget(KnsLabel(gbOSGB, QStringLiteral("Vert Datum")), 0, 0);
  osgb->addWidget(cbVertDatum, 0, 1);
  osgb->setRowStretch(1, 1);
  // The OSGB group lies where the UTM group lies; one shows at a time.
  for (QGroupBox *g : {gbUTM, gbOSGB}) {
    QSizePolicy policy = g->sizePolicy();
    // A hidden group keeps its space, so the page does not change size when the choice moves
    // between UTM and OSGB.
    policy.setRetainSizeWhenHidden(true);
    g->setSizePolicy(policy);
    conv->addWidget(g, 3, 0);
  }
  left->addWidget(gbConversion);
  left->addStretch(1);

  gbCorrections = NavGroup(p, "gbCorrections", QStringLiteral("Magnetic Compass Corrections"));
  QGridLayout *corr = NavGridLayout(gbCorrections);
  // The order matters: UpdateCorrectionEnables decides by index which angles can be edited, and
  // the index is saved as NorthSelect.
  cb_NorthSelect = NavList(gbCorrections, "cb_NorthSelect",
                           {"Gyro Compass True North", "Gyro Compass Grid North", "Gyro Compass Mag North",
                            "Mag Compass True North", "Mag Compass Grid North", "Mag Compass Mag North"});
  cb_NorthSelect->setCurrentIndex(3);
  corr->addWidget(cb_NorthSelect, 0, 0, 1, 3);
  const QString hints[] = {
      QStringLiteral("Variation (or Declination) is the horizontal angular difference \r\nbetween True North and "
                     "Magnetic North \r\nE.G. Variation 12°W, Hdg 000° Magnetic =  348° True\r\n     .  Variation  3° "
                     "E,  Hdg 000° Magnetic =  003° True"),
      QStringLiteral("Grid North is parallel to the Central Meridian of a\r\nTransver Mercator grid (e.g. UTM or OSGB "
                     "grid)\r\nInput the horizontal angular difference between True North\r\nand Grid North for the "
                     "area you are working in."),
      QStringLiteral("E.G. If Magnetic North to Grid North is given as 6 deg. 30' W .\r\nThe difference between True "
                     "North and Grid North is 3 deg. W.\r\n\r\nThe difference between Magnetic North and True North "
                     "\r\n(Variation or Declination) would be 3 deg. 30'\r\n")};
  const char *titles[] = {"Magnetic Variation (Declination)", "True North to Grid North Angle",
                          "Magnetic To Grid Correction"};
  const char *spins[] = {"se_Variation", "se_GridAngle", "se_MagToGrid"};
  const char *units[] = {"lbl_Variation", "lbl_GridAngle", "lbl_MagToGrid"};
  std::array<QDoubleSpinBox *, 3> spinBoxes{};
  std::array<QLabel *, 3> unitLabels{};
  // The texts, names and hints run in step by index: 0 is the variation, 1 the grid angle and 2
  // their sum. The members are taken from the arrays in that order below.
  for (int i = 0; i < 3; ++i) {
    QLabel *title = KnsLabel(gbCorrections, QString::fromLatin1(titles[i]));
    title->setToolTip(hints[i]);
    QDoubleSpinBox *spin = NewFloatSpin(gbCorrections, spins[i], -50.0, 50.0, 0.1, 2);
    unitLabels[size_t(i)] = KnsLabel(gbCorrections, kKnsEast, units[i]);
    spinBoxes[size_t(i)] = spin;
    corr->addWidget(title, 1 + i, 0);
    corr->addWidget(spin, 1 + i, 1);
    corr->addWidget(unitLabels[size_t(i)], 1 + i, 2);
  }
  se_Variation = spinBoxes[0];
  se_GridAngle = spinBoxes[1];
  se_MagToGrid = spinBoxes[2];
  // This one is the sum of the other two, worked out in ShowCompassCorrections, so it cannot be
  // edited and its changes are not connected.
  se_MagToGrid->setEnabled(false);
  lbl_Variation = unitLabels[0];
  lbl_GridAngle = unitLabels[1];
  lbl_MagToGrid = unitLabels[2];
  right->addWidget(gbCorrections);

  auto *acoustic = NavGroup(p, "gbAcousticNav", QStringLiteral("Acoustic Navigation"));
  QGridLayout *aco = NavGridLayout(acoustic);
  cb_Kor100System = NavList(acoustic, "cb_Kor100System", {"None", "PellixNav100 USBL"});
  cb_Kor100System->setCurrentIndex(1);
  cb_Kor100System->setEnabled(false);
  ck_HaveMobile = new QCheckBox(QStringLiteral("Have Mobile"), acoustic);
  ck_HaveMobile->setObjectName(QStringLiteral("ck_HaveMobile"));
  ck_HaveXpdrNet = new QCheckBox(QStringLiteral("Have Transponder Net"), acoustic);
  ck_HaveXpdrNet->setObjectName(QStringLiteral("ck_HaveXpdrNet"));
  for (QCheckBox *c : {ck_HaveMobile, ck_HaveXpdrNet}) {
    c->hide();
    c->setEnabled(false);
  }
  aco->addWidget(cb_Kor100System, 0, 0);
  right->addWidget(acoustic);
  auto *vehicle = NavGroup(p, "gbVehicle", QStringLiteral("Vehicle"));
  QGridLayout *veh = NavGridLayout(vehicle);
  cbMobile = NavList(vehicle, "cbMobile", {"None", "ROV"});
  veh->addWidget(cbMobile, 0, 0);
  right->addWidget(vehicle);
  auto *heading = NavGroup(p, "gbHeading", QStringLiteral("Heading"));
  QGridLayout *hdg = NavGridLayout(heading);
  // The index is stored as CompassSource; 0 has to remain the entry without a heading, because
  // UpdatePlatformCompass hides the attitude group for it.
  cb_PlatformCompass =
      NavList(heading, "cb_PlatformCompass",
              {"No Heading Input", "Use USBL Transducer Compass", "Use Ship Compass", "Use GPS Heading"});
  hdg->addWidget(cb_PlatformCompass, 0, 0);
  right->addWidget(heading);
  right->addStretch(1);

  // Over the job page when shown, hiding what is under it.
  gbUserDatum = NavGroup(p, "gbUserDatum", QStringLiteral(" User Defined Geodetic Shift "));
  gbUserDatum->setAutoFillBackground(true);
  QGridLayout *user = NavGridLayout(gbUserDatum);
  // Each row holds the address of a member, so the loop can create the edit and store it where the
  // other methods expect it. The object names below have to keep the same order.
  const std::pair<const char *, QLineEdit **> fields[] = {
      {"Datum Name :", &edDatumName}, {"Semi Major :", &edSemiMajor}, {"1 / Flattening :", &edInvFlat},
      {"Delta X :", &edDeltaX},       {"Delta Y :", &edDeltaY},       {"Delta Z :", &edDeltaZ},
      {"Rot X :", &edRotX},           {"Rot Y :", &edRotY},           {"Rot Z :", &edRotZ},
      {"Scale :", &edScale}};
  const char *fieldNames[] = {"edDatumName", "edSemiMajor", "edInvFlat", "edDeltaX", "edDeltaY",
                              "edDeltaZ",    "edRotX",      "edRotY",    "edRotZ",   "edScale"};
  int i = 0;
  for (const auto &[text, edit] : fields) {
    *edit = new QLineEdit(gbUserDatum);
    (*edit)->setObjectName(QString::fromLatin1(fieldNames[i]));
    user->addWidget(KnsLabel(gbUserDatum, QString::fromLatin1(text)), i, 0);
    user->addWidget(*edit, i, 1);
    ++i;
  }
  // After the ten fields i is 10, which is the next free row.
  butReturn = new QPushButton(QStringLiteral("Return"), gbUserDatum);
  butReturn->setObjectName(QStringLiteral("butReturn"));
  user->addWidget(butReturn, i, 1, Qt::AlignRight);
  // The group lies in no layout, so it gets its size here and its position when butEditUser shows
  // it.
  gbUserDatum->adjustSize();
  gbUserDatum->hide();

  // The activated and clicked signals come only from the user, so filling these controls from code
  // does not run the handlers below. The spin boxes' valueChanged has no such limit and its
  // handlers carry guards.
  for (QComboBox *list : {cbLatLon, cbCogSog, cbHeading, cbSetTime})
    connect(list, &QComboBox::activated, this, [this] { GPSMessageChange(); });
  connect(ck_LLtoEN, &QCheckBox::clicked, this, [this] { ck_LLtoENClick(); });
  connect(cbEllipsoid, &QComboBox::activated, this, [this] { cbEllipsoidChange(); });
  connect(radUTM, &QRadioButton::clicked, this, [this] {
    // The choice goes to the job and to the global settings alike. ShowJob copies the global
    // values back into the job, so one set in the job alone would be lost at the next change of
    // tab.
    job_.GPS.IsUTM = radUTM->isChecked();
    globals_->SetIsUTM(radUTM->isChecked());
    UpdateConversionControls();
    EnableSave();
  });
  connect(radOSGB, &QRadioButton::clicked, this, [this] {
    // Both buttons set the same flag from opposite sides: OSGB checked means IsUTM is false.
    job_.GPS.IsUTM = !radOSGB->isChecked();
    globals_->SetIsUTM(!radOSGB->isChecked());
    UpdateConversionControls();
    EnableSave();
  });
  connect(cbVertDatum, &QComboBox::activated, this, [this](int index) {
    job_.GPS.VertDatum = uint8_t(index);
    globals_->SetVertDatum(uint8_t(index));
    EnableSave();
  });
  connect(cbUserDatumEn, &QCheckBox::clicked, this, [this] { cbUserDatumEnClick(); });
  connect(butEditUser, &QPushButton::clicked, this, [this] {
    gbUserDatum->move(11, 60);
    gbUserDatum->raise();
    gbUserDatum->show();
  });
  connect(butReturn, &QPushButton::clicked, this, [this] { butReturnClick(); });
  // textEdited comes only from typing, so ShowUserDatum can fill the fields without storing them.
  // Each keystroke stores what is valid so far.
  for (QLineEdit *e :
       {edDatumName, edSemiMajor, edInvFlat, edDeltaX, edDeltaY, edDeltaZ, edRotX, edRotY, edRotZ, edScale})
    connect(e, &QLineEdit::textEdited, this, [this] { StoreUserDatum(); });
  connect(CheckBoxUTMZoneOverride, &QCheckBox::clicked, this, [this] { CheckBoxUTMZoneOverrideClick(); });
  connect(SpinEditMeridian, &QSpinBox::valueChanged, this, [this](int value) {
    // valueChanged is also sent when code sets the zone; without the guards, building or loading
    // the form would write the displayed default over the global zone.
    if (created_ && ChangesEnabled()) globals_->SetUTMeridian(value);
  });
  connect(ComboBoxParallel, &QComboBox::activated, this, [this] {
    const QString text = ComboBoxParallel->currentText();
    if (!text.isEmpty()) globals_->SetUTMParallel(char(text.at(0).toLatin1()));
  });
  connect(ck_HaveGPS, &QCheckBox::clicked, this, [this](bool on) {
    SetHaveGPS(on);
    EnableSave();
  });
  connect(cbPlatform, &QComboBox::activated, this, [this] { cbPlatformChange(); });
  connect(cb_PlatformCompass, &QComboBox::activated, this, [this] { UpdatePlatformCompass(); });
  connect(cbMobile, &QComboBox::activated, this, [this] { cb_VehicleChange(); });
  connect(cb_NorthSelect, &QComboBox::activated, this, [this] { cb_NorthSelectChange(); });
  // Only the two entered angles are connected. The sum follows from them.
  for (QDoubleSpinBox *spin : {se_Variation, se_GridAngle})
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this] { CorrectionSpinChange(); });
}

// --- Creation ---

void TfrmPopupKorNavSetup::FormCreate() {
  // The callback holds this pointer and stays registered until Leave removes it.
  if (globals_) globals_->GPSSettingsNotifyList.Add(this, [this](QObject *) { GPSSettingsChanged(); });
  // While this is false StoreUserDatum and the zone handler do nothing, so filling the form cannot
  // write back to the global settings.
  created_ = false;
  imperial_ = node_ && node_->ImperialUnits();
  factor_ = imperial_ ? kFeetPerMetre : 1.0;
  if (imperial_) SetImperialCaptions();
  ShowUserDatum();
  cbUserDatumEn->setChecked(globals_->ApplyDatumChange());
  butEditUser->setVisible(cbUserDatumEn->isChecked());
  gbUserDatum->hide();
  datumGeographic_ = true;
  RegisterBindings();
  // The band and addressing lists are the service engineer's.
  cb_Kor100FreqBand->setEnabled(globals_->ServiceMode());
  cb_Kor100IDBits->setEnabled(globals_->ServiceMode());
  std::string path = reg_ ? reg_->ReadString(navjobs::kNavRoot, "CurrentPath", "") : std::string();
  job_.Path = path;
  // A job name is read only when a folder is stored with it. A name without a folder counts as no
  // job and leads to mode 2 below.
  if (!path.empty()) {
    job_.Name = reg_->ReadString(navjobs::kNavRoot, "CurrentJob", "");
    lbl_JobPath->SetFullText(QString::fromStdString(path));
    cb_Jobs->setEnabled(true);
    pgMain->setEnabled(true);
  } else {
    job_.Name.clear();
  }
  if (!job_.Name.empty()) {
    job_.Key = JobKey();
    SetEditMode(3);
    // SetJob takes a reference and assigns it to job_, so it is given a copy rather than job_
    // itself.
    const TNavJobRec copy = job_;
    SetJob(copy);
    // This comes after SetJob because LoadJob replaces the whole record with what it has read.
    job_.CurrentChart = reg_->ReadString(job_.Key + "\\Charts", "CurrentChart", "");
  } else {
    SetEditMode(2);
  }
  ShowJob();
  CheckBoxUTMZoneOverride->setChecked(globals_->ApplyUserZone());
  SpinEditMeridian->setValue(globals_->UTMeridian() < 1 ? 30 : globals_->UTMeridian());
  const int letter = ComboBoxParallel->findText(QString(QChar(globals_->UTMParallel())));
  if (letter >= 0) ComboBoxParallel->setCurrentIndex(letter);
  ComboBoxParallel->setVisible(CheckBoxUTMZoneOverride->isChecked());
  SpinEditMeridian->setVisible(CheckBoxUTMZoneOverride->isChecked());
  created_ = true;
  cb_DatumType->setCurrentIndex(0);
  SetDatumType(0);
}

std::string TfrmPopupKorNavSetup::JobKey() const { return NavJobKey(job_.Name); }

// Each change of mode starts with nothing to save. Mode 3 lets cb_JobsChange load the job picked;
// mode 2 has no job, so the name and its key are dropped together.
void TfrmPopupKorNavSetup::SetEditMode(uint8_t mode) {
  editMode_ = mode;
  bt_Delete->setEnabled(false);
  bt_Ok->setEnabled(false);
  btSave->setEnabled(false);
  if (mode == 2) {
    job_.Name.clear();
    job_.Key.clear();
  }
}

void TfrmPopupKorNavSetup::EnableSave() {
  btSave->setEnabled(true);
  bt_Ok->setEnabled(true);
}

// --- Jobs ---

void TfrmPopupKorNavSetup::SetJob(const TNavJobRec &job) {
  // The record is loaded before the name list is filled. A job that could be read has by then
  // become the current one in the settings, which is the name selected below.
  job_ = job;
  if (job_.Key.empty() && !job_.Name.empty()) job_.Key = JobKey();
  LoadJob();
  lbl_JobPath->SetFullText(job_.Path.empty() ? QStringLiteral("Select A Job Folder")
                                             : QString::fromStdString(job_.Path));
  cb_Jobs->clear();
  if (reg_) {
    std::vector<std::string> names;
    reg_->GetKeyNames(std::string(navjobs::kNavRoot) + "\\NavJobs", names);
    // Key names are kept in code page 1252. They are converted for display here and back in
    // cb_JobsChange, so the name chosen gives the same key again.
    for (const std::string &n : names) cb_Jobs->addItem(FromCp1252(n));
    // A name that is not in the list gives -1, which leaves the list with nothing selected.
    cb_Jobs->setCurrentIndex(
        cb_Jobs->findText(FromCp1252(reg_->ReadString(navjobs::kNavRoot, "CurrentJob", "")), Qt::MatchExactly));
  }
}

void TfrmPopupKorNavSetup::LoadJob() {
  const std::string name = job_.Name, path = job_.Path;
  // The job is read into a copy, so a failed read leaves job_ and the controls as they were and
  // does not change the current job.
  TNavJobRec read = job_;
  if (!ReadNavJob(read, reg_, job_.Key.empty() ? JobKey() : job_.Key)) return;
  // The name, folder and key say which job this is and are set again after the read, so stored
  // contents cannot turn the record into another job. The beacon index is likewise kept from the
  // form.
  read.Name = name;
  read.Path = path;
  read.Key = NavJobKey(name);
  read.Vehicle.BeaconIndex = job_.Vehicle.BeaconIndex;
  job_ = read;
  loading_ = true;
  // The spin boxes have to be set before ShowCompassCorrections, which reads the angles back from
  // them into the job. In the other order the previous job's angles would replace those just read.
  se_Variation->setValue(job_.Platform.MagneticVariation);
  se_GridAngle->setValue(job_.Platform.TrueToGridAngle);
  se_MagToGrid->setValue(job_.Platform.MagneticVariation + job_.Platform.TrueToGridAngle);
  ShowCompassCorrections();
  UpdateCorrectionEnables();
  ck_HaveGPS->setChecked(job_.Platform.HaveGPS);
  cb_PlatformCompass->setCurrentIndex(job_.Platform.CompassSource);
  UpdatePlatformCompass();
  SetHaveGPS(job_.Platform.HaveGPS);
  // UpdatePlatformCompass has called EnableSave, though nothing has been edited yet. Save is
  // turned off again; Save Exit stays enabled and then closes without saving.
  btSave->setEnabled(false);
  // The flag has to be cleared first, or ShowJob would return without showing anything.
  loading_ = false;
  ShowJob();
  pgMain->setCurrentWidget(tsJobSetup);
  if (reg_) SetCurrentNavJob(reg_, job_.Name, job_.Path);
}

void TfrmPopupKorNavSetup::ShowJob() {
  // Filling controls or changing the page can lead back here. Going on would show a record that is
  // only partly loaded.
  if (loading_ || filling_) return;
  if (!job_.Name.empty()) {
    // For a named job the GPS part is taken from the global settings and replaces what the record
    // held. A handler that changes one of these values therefore has to set the global one too.
    TGPSInfo &g = job_.GPS;
    g.LatLonMsg = globals_->LatLonMsg();
    g.CogSogMsg = globals_->CogSogMsg();
    g.HeadingMsg = globals_->HeadingMsg();
    g.SetTimeMsg = globals_->SetTimeMsg();
    g.LLtoEN = globals_->LLtoEN();
    g.Ellipsoid = globals_->Ellipsoid();
    g.IsUTM = globals_->IsUTM();
    g.VertDatum = globals_->VertDatum();
    ShowGPS();
  } else {
    GPSSettingsChanged();
  }
  ShowPlatform();
  ShowVehicle();
  ShowAcoustic();
  UpdateTabs();
}

void TfrmPopupKorNavSetup::ShowGPS() {
  const TGPSInfo &g = job_.GPS;
  filling_ = true;
  cbLatLon->setCurrentIndex(g.LatLonMsg);
  cbCogSog->setCurrentIndex(g.CogSogMsg);
  cbHeading->setCurrentIndex(g.HeadingMsg);
  cbSetTime->setCurrentIndex(g.SetTimeMsg);
  ck_LLtoEN->setChecked(g.LLtoEN);
  cbEllipsoid->setCurrentIndex(g.Ellipsoid);
  radUTM->setChecked(g.IsUTM);
  radOSGB->setChecked(!g.IsUTM);
  cbVertDatum->setCurrentIndex(g.VertDatum);
  filling_ = false;
  // The enabling depends on the check box and the radio buttons, so it follows once they show the
  // new values.
  UpdateConversionControls();
}

// Runs when the global GPS settings report a change, and for a form without a job. Only the
// controls are filled; a named job takes over the new values at its next ShowJob.
void TfrmPopupKorNavSetup::GPSSettingsChanged() {
  filling_ = true;
  cbLatLon->setCurrentIndex(globals_->LatLonMsg());
  cbCogSog->setCurrentIndex(globals_->CogSogMsg());
  cbHeading->setCurrentIndex(globals_->HeadingMsg());
  cbSetTime->setCurrentIndex(globals_->SetTimeMsg());
  ck_LLtoEN->setChecked(globals_->LLtoEN());
  cbEllipsoid->setCurrentIndex(globals_->Ellipsoid());
  radUTM->setChecked(globals_->IsUTM());
  radOSGB->setChecked(!globals_->IsUTM());
  cbVertDatum->setCurrentIndex(globals_->VertDatum());
  filling_ = false;
  UpdateConversionControls();
}

void TfrmPopupKorNavSetup::UpdateConversionControls() {
  const bool on = ck_LLtoEN->isChecked();
  // Each list needs the conversion switched on and its own grid chosen: with the conversion on and
  // OSGB selected, the ellipsoid is off and the vertical datum is on.
  cbEllipsoid->setEnabled(on && radUTM->isChecked());
  cbVertDatum->setEnabled(on && radOSGB->isChecked());
  gbUTM->setVisible(radUTM->isChecked());
  gbOSGB->setVisible(radOSGB->isChecked());
  radUTM->setEnabled(on);
  radOSGB->setEnabled(on);
  const int e = cbEllipsoid->currentIndex();
  // This reads the enabled state set above, so it has to come after it. The index is checked
  // because an empty selection is -1, which would reach outside the table.
  stEllipsoidAreas->setText(cbEllipsoid->isEnabled() && e >= 0 && e < EllipsoidCount
                                ? QString::fromLatin1(EllipsoidTable[size_t(e)].Name)
                                : QString());
}

void TfrmPopupKorNavSetup::UpdateTabs() {
  // Hiding the open tab makes Qt move to another one, and that calls ShowJob again through
  // currentChanged. The job record therefore has to hold its new values before this method is
  // called.
  pgMain->setTabVisible(pgMain->indexOf(tsMobile), job_.Platform.HasVessel);
  pgMain->setTabVisible(pgMain->indexOf(tsFixed), !job_.Platform.HasVessel);
  pgMain->setTabVisible(pgMain->indexOf(tsAcoustic), job_.Acoustic.AcoType == 1);
  pgMain->setTabVisible(pgMain->indexOf(tsVehicle), job_.Vehicle.VehicleType != 0);
}

void TfrmPopupKorNavSetup::SetHaveGPS(bool flag) {
  job_.Platform.HaveGPS = flag;
  gbGPS->setVisible(flag);
  gbConversion->setVisible(flag);
  gb_GPSFixedAntOfs->setVisible(flag);
  // While loading, LoadJob calls ShowJob itself once every field is in place.
  if (!loading_) ShowJob();
}

void TfrmPopupKorNavSetup::UpdatePlatformCompass() {
  // An empty selection gives -1 and would turn into 255 in the byte; it is taken as 0, no heading
  // input.
  job_.Platform.CompassSource = uint8_t(std::max(0, cb_PlatformCompass->currentIndex()));
  gb_ShipAtt->setVisible(job_.Platform.CompassSource != 0);
  EnableSave();
}

// --- Compass corrections ---

void TfrmPopupKorNavSetup::UpdateCorrectionEnables() {
  // Traced through the list: gyro with true north (0) opens neither angle, gyro with grid north
  // (1) the grid angle, gyro with magnetic north (2) the variation, magnetic compass with true
  // north (3) the variation, with grid north (4) both, with magnetic north (5) neither. A closed
  // field keeps its value, and that value still counts in the sum.
  const int n = cb_NorthSelect->currentIndex();
  se_GridAngle->setEnabled(n == 1 || n == 4);
  se_Variation->setEnabled(n == 2 || n == 3 || n == 4);
}

void TfrmPopupKorNavSetup::ShowCorrection(QDoubleSpinBox *spin, QLabel *label, double value) {
  // The former state is put back rather than cleared, because LoadJob gets here with loading_
  // already set and still needs it afterwards.
  const bool was = loading_;
  loading_ = true;
  // Rounds to hundredths for display: -3.456 becomes -345.6, then -346, and shows as -3.46. The
  // job keeps the value passed in, and its sign picks the label, with zero shown as east.
  spin->setValue(std::round(value * 100.0) / 100.0);
  loading_ = was;
  label->setText(value >= 0 ? kKnsEast : kKnsWest);
}

void TfrmPopupKorNavSetup::ShowCompassCorrections() {
  TNavPlatformRec &p = job_.Platform;
  // The data runs both ways here: the north choice goes from the job to its list, while the angles
  // go from the spin boxes to the job. A caller with new angles has to put them into the spin
  // boxes first.
  cb_NorthSelect->setCurrentIndex(p.NorthSelect);
  UpdateCorrectionEnables();
  p.MagneticVariation = se_Variation->value();
  ShowCorrection(se_Variation, lbl_Variation, p.MagneticVariation);
  p.TrueToGridAngle = se_GridAngle->value();
  ShowCorrection(se_GridAngle, lbl_GridAngle, p.TrueToGridAngle);
  // East is positive, so a variation of 2.5 and a grid angle of -4.0 give -1.5, labelled west.
  p.TotalCorrection = p.MagneticVariation + p.TrueToGridAngle;
  ShowCorrection(se_MagToGrid, lbl_MagToGrid, p.TotalCorrection);
}

void TfrmPopupKorNavSetup::cb_NorthSelectChange() {
  if (loading_) return;
  job_.Platform.NorthSelect = uint8_t(std::max(0, cb_NorthSelect->currentIndex()));
  UpdateCorrectionEnables();
  EnableSave();
}

void TfrmPopupKorNavSetup::CorrectionSpinChange() {
  // The spin boxes also signal when code fills them. Without this test, loading would mark the job
  // as changed.
  if (loading_ || !ChangesEnabled()) return;
  ShowCompassCorrections();
  EnableSave();
}

// --- GPS and conversion ---

void TfrmPopupKorNavSetup::GPSMessageChange() {
  if (filling_) return;
  TGPSInfo &g = job_.GPS;
  // All four lists are read before the first global setter is called. If a setter set off
  // GPSSettingsChanged, the lists would be refilled from global values that are still partly old.
  g.LatLonMsg = uint8_t(std::max(0, cbLatLon->currentIndex()));
  g.CogSogMsg = uint8_t(std::max(0, cbCogSog->currentIndex()));
  g.HeadingMsg = uint8_t(std::max(0, cbHeading->currentIndex()));
  g.SetTimeMsg = uint8_t(std::max(0, cbSetTime->currentIndex()));
  globals_->SetLatLonMsg(g.LatLonMsg);
  globals_->SetCogSogMsg(g.CogSogMsg);
  globals_->SetHeadingMsg(g.HeadingMsg);
  globals_->SetSetTimeMsg(g.SetTimeMsg);
  EnableSave();
}

void TfrmPopupKorNavSetup::ck_LLtoENClick() {
  job_.GPS.LLtoEN = ck_LLtoEN->isChecked();
  cbEllipsoid->setEnabled(ck_LLtoEN->isChecked());
  // This has the last word on the ellipsoid list: with OSGB chosen it is disabled again even
  // though the conversion is on.
  UpdateConversionControls();
  globals_->SetLLtoEN(ck_LLtoEN->isChecked());
  EnableSave();
}

void TfrmPopupKorNavSetup::cbEllipsoidChange() {
  job_.GPS.LLtoEN = ck_LLtoEN->isChecked();
  job_.GPS.Ellipsoid = uint8_t(std::max(0, cbEllipsoid->currentIndex()));
  UpdateConversionControls();
  if (gbDatumGrid->isVisible() || cb_DatumType->currentIndex() != 0) {
    // The datum page's list follows the job's ellipsoid, and blocking its signals keeps this from
    // being handled as a choice made there.
    const QSignalBlocker block(cbDatumEllipsoid);
    cbDatumEllipsoid->setCurrentIndex(job_.GPS.Ellipsoid);
  }
  globals_->SetEllipsoid(job_.GPS.Ellipsoid);
  EnableSave();
}

void TfrmPopupKorNavSetup::cbUserDatumEnClick() {
  globals_->SetApplyDatumChange(cbUserDatumEn->isChecked());
  butEditUser->setVisible(cbUserDatumEn->isChecked());
}

void TfrmPopupKorNavSetup::butReturnClick() {
  // The group closes only when every field holds a number; otherwise it stays open so the entry
  // can be corrected.
  if (StoreUserDatum())
    gbUserDatum->hide();
  else
    platform::ShowMessage(QString::fromLatin1(kDatumError));
}

void TfrmPopupKorNavSetup::CheckBoxUTMZoneOverrideClick() {
  globals_->SetApplyUserZone(CheckBoxUTMZoneOverride->isChecked());
  ComboBoxParallel->setVisible(CheckBoxUTMZoneOverride->isChecked());
  SpinEditMeridian->setVisible(CheckBoxUTMZoneOverride->isChecked());
}

void TfrmPopupKorNavSetup::ShowUserDatum() {
  const TUserDatumChangeInfo &d = globals_->UserDatum();
  edDatumName->setText(FromCp1252(d.Name));
  const std::pair<QLineEdit *, double> numbers[] = {{edSemiMajor, d.A}, {edInvFlat, d.InvFlat}, {edDeltaX, d.DX},
                                                    {edDeltaY, d.DY},   {edDeltaZ, d.DZ},       {edRotX, d.RX},
                                                    {edRotY, d.RY},     {edRotZ, d.RZ},         {edScale, d.Scale}};
  for (const auto &[edit, value] : numbers) edit->setText(QString::fromStdString(FloatToStr(value)));
}

bool TfrmPopupKorNavSetup::StoreUserDatum() {
  if (!created_) return true;
  // Starting from the datum in force lets each field that cannot be read keep its former value.
  TUserDatumChangeInfo d = globals_->UserDatum();
  d.Name = ToCp1252(edDatumName->text());
  bool valid = true;
  const std::pair<QLineEdit *, double *> numbers[] = {
      {edSemiMajor, &d.A}, {edInvFlat, &d.InvFlat}, {edDeltaX, &d.DX}, {edDeltaY, &d.DY},  {edDeltaZ, &d.DZ},
      {edRotX, &d.RX},     {edRotY, &d.RY},         {edRotZ, &d.RZ},   {edScale, &d.Scale}};
  for (const auto &[edit, target] : numbers) {
    if (!KnsDatumFieldFilled(edit->text())) {
      valid = false;
      // The loop goes on after a bad field, so the valid ones behind it are still taken.
      continue;
    }
    double v = 0;
    // A number half typed ("1e") keeps the value it had.
    if (TryStrToFloat(edit->text().toStdString(), v))
      *target = v;
    else
      valid = false;
  }
  // The record is stored even when a field was bad, and the result only tells whether all were
  // good. With "12.5" for Delta X and "-" for the scale, the new Delta X is stored, the scale
  // keeps its old value and the answer is false.
  globals_->SetUserDatum(d);
  return valid;
}

// --- Platform ---

void TfrmPopupKorNavSetup::cbPlatformChange() {
  TNavPlatformRec &p = job_.Platform;
  p.PlatformType = uint8_t(std::max(0, cbPlatform->currentIndex()));
  // Index 0 is the fixed platform and 1 the mobile one. HasVessel is derived here and decides
  // which of the two installation tabs UpdateTabs shows, so it is set before that call.
  p.HasVessel = p.PlatformType != 0;
  p.HaveGPS = ck_HaveGPS->isChecked();
  p.CompassSource = uint8_t(std::max(0, cb_PlatformCompass->currentIndex()));
  gbPlatform->setTitle(p.HasVessel ? QStringLiteral("Mobile Platform") : QStringLiteral("Static Platform"));
  UpdateTabs();
  ShowPlatform();
  EnableSave();
}

// --- Saving ---

bool TfrmPopupKorNavSetup::SaveJob() {
  // Without a name, a folder or a settings store nothing is written and no message appears; the
  // caller sees only false.
  if (job_.Name.empty() || job_.Path.empty() || !reg_) return false;
  // The name becomes a settings key and a folder.
  if (const std::string fault = NavJobNameFault(job_.Name); !fault.empty()) {
    platform::ShowMessage(QString::fromStdString(fault), QString(), platform::MsgKind::Error);
    return false;
  }
  // The datum grids are filled only for a fixed platform; a vessel's job
  // keeps its datum as read.
  if (!job_.Platform.HasVessel) TakeDatumFromGrids();
  // The key is built again from the name, so the job is written under the name it has now.
  job_.Key = JobKey();
  WriteNavJob(job_, reg_, job_.Key);
  SetCurrentNavJob(reg_, job_.Name, job_.Path);
  bool recent = false;
  // The recent list is searched first, so saving the same job again does not give it a second
  // entry.
  for (const TRecentNavJob &r : ReadRecentNavJobs(reg_)) recent = recent || r.Name == job_.Name;
  if (!recent) RememberRecentNavJob(reg_, job_.Name, job_.Path);
  std::string error;
  // The export comes last and reads from the settings, so the job has to be written there first.
  // If it fails the settings stay saved, and false then does not mean that nothing was kept.
  if (!ExportNavJob(reg_, job_, error)) {
    platform::ShowMessage(QStringLiteral("The job is saved in the settings but not exported: ") +
                              QString::fromStdString(error),
                          QString(), platform::MsgKind::Error);
    return false;
  }
  return true;
}

void TfrmPopupKorNavSetup::bt_BrowseClick() {
  platform::FileRequest request;
  request.folderOnly = true;
  request.title = QStringLiteral("Select A Job Folder");
  request.folder = QString::fromStdString(job_.Path);
  QString chosen;
  if (platform::ChooseFile(request, chosen)) {
    std::string path = chosen.toStdString();
    // The folder is kept with a closing separator: "/jobs/pier" becomes "/jobs/pier/", and a path
    // that already ends in either kind of slash is left alone.
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    job_.Path = path;
  }
  // A cancelled choice also gets here and shows the folder held before.
  lbl_JobPath->SetFullText(job_.Path.empty() ? QStringLiteral("Select A Job Folder")
                                             : QString::fromStdString(job_.Path));
  pathChosen_ = !job_.Path.empty();
  if (pathChosen_) {
    cb_Jobs->setEnabled(cb_Jobs->count() > 0);
    pgMain->setEnabled(cb_Jobs->isEnabled());
  }
}

void TfrmPopupKorNavSetup::cb_JobsChange() {
  if (editMode_ != 3) return;
  job_.Name = ToCp1252(cb_Jobs->currentText());
  job_.Key = JobKey();
  LoadJob();
  // LoadJob has just turned Save off, so this has to come after it.
  btSave->setEnabled(true);
}

void TfrmPopupKorNavSetup::btSaveClick() {
  SaveJob();
  btSave->setEnabled(false);
}

bool TfrmPopupKorNavSetup::bt_OkClick() {
  // The user datum is checked first: a job is saved only with a datum that
  // holds.
  if (!gbUserDatum->isHidden() && !StoreUserDatum()) {
    platform::ShowMessage(QString::fromLatin1(kDatumExitError));
    return false;
  }
  // Save is enabled only while there is something to save, so an unchanged job is closed without
  // being written again.
  if (btSave->isEnabled()) SaveJob();
  Leave();
  close();
  return true;
}

void TfrmPopupKorNavSetup::bt_CancelClick() {
  // Only the job is left unsaved. GPS choices the handlers have already passed to the global
  // settings stay in force.
  Leave();
  close();
}

void TfrmPopupKorNavSetup::Leave() {
  // The buttons, closeEvent and the destructor all lead here, often one after another; the flag
  // makes the later calls do nothing.
  if (left_) return;
  left_ = true;
  bindings_.clear();
  if (globals_) globals_->GPSSettingsNotifyList.RemoveComponent(this);
}

void TfrmPopupKorNavSetup::closeEvent(QCloseEvent *event) {
  // Closing the window by other means than the buttons passes through here, so the notifications
  // end in that case as well.
  Leave();
  TfrmPopup::closeEvent(event);
}
