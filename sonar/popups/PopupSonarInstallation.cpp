/*
 * Edits how a sonar plot gets its position, heading and installation offset, along with its
 * snapshot settings. Coordinates pass between the plot's signed degrees and the edits through
 * degree, minute and second splits, held in fixed_ for the fixed position and refs_ for the
 * markers. Some changes reach the plot at once; StoreAll, run by the destructor, writes the rest.
 * Loaded fills the form before it sets ready_, and handlers test ready_ and filling_ to tell the
 * user's edits from filling. Global notification lists then refresh the unit list and the position
 * until the destructor unregisters.
 */
#include "sonar/popups/PopupSonarInstallation.h"

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/RadioGroup.h"
#include "logging/Logger.h"
#include "logging/LoggerSetup.h"
#include "platform/Paths.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupControls.h"

#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

using namespace popupctl;

namespace {

// These two are the entries under which PlotHeadingEntry files the heading when no USBL unit
// supplies the position.
constexpr int kFixedEntry = TConGlobals::kVehiclePlot; // 305
constexpr int kGPSEntry = TConGlobals::kShipPlot;      // 306
// The unit number behind the list text "INS". The text holds no digits, so both ChosenUnit and
// EntryUnit map it here by its letter.
constexpr int kINSUnit = 19;
// Counted in the unit on display, not in metres: OffsetChange compares it with the typed number
// before any conversion.
constexpr double kLimitOffset = 500;

QString Q(const std::string &s) { return QString::fromStdString(s); }

bool IsNumber(const QString &text, double &v) { return TryStrToFloat(text.toStdString(), v); }

// The whole part of an entry: a number with a fraction typed into a degree
// or minute edit counts by its whole part.
int32_t WholeOf(double v) { return int32_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)); }

// The integer left of a text without the letters given (any case); -1 when
// what is left is no number.
int NumberWithout(QString text, const QString &letters) {
  // The letters go wherever they stand in the text: "T12" leaves "12" and gives 12, while a bare
  // "T" leaves nothing and gives -1.
  for (QChar c : letters) text.remove(c, Qt::CaseInsensitive);
  bool ok = false;
  const int n = text.trimmed().toInt(&ok);
  return ok ? n : -1;
}

// The lower bound is 0 because a split carries its sign in the hemisphere, not in the degrees.
TFloatEdit *EntryEdit(QWidget *parent, const QString &name, const char *hint) {
  auto *e = new TFloatEdit(0, TFloatEdit::kNoLimit, parent);
  e->setText(QStringLiteral("0"));
  e->setObjectName(name);
  e->setToolTip(QString::fromUtf8(hint));
  e->setAlignment(Qt::AlignRight);
  return e;
}

} // namespace

// ---------------------------------------------------------------------------
// Conversions

void TfrmPopupSonarInstallation::PositionToSplit(const TLLRec &position, TLatLongSplit &split) {
  // Splits one signed coordinate into magnitudes. For -33.51, modf gives -33 and -0.51; -0.51 * 60
  // is -30.6, so 30 minutes, and the remaining 0.6 * 60 makes 36 seconds. The sign is dropped here
  // and kept by the hemisphere set below.
  auto one = [](double v, int32_t &deg, int32_t &min, double &sec) {
    double intPart = 0;
    const double frac = std::modf(v, &intPart);
    double minutes = 0;
    const double fracMin = std::modf(frac * 60, &minutes);
    deg = int32_t(std::fabs(intPart));
    min = int32_t(std::fabs(minutes));
    sec = std::round(std::fabs(fracMin * 60) * 100) / 100;
    // Rounding to hundredths can lift the seconds to 60, so the carry must follow it, seconds
    // before minutes. 12 degrees 59 minutes 59.999 seconds rounds to 60 seconds, then 60 minutes,
    // and ends as 13 degrees exactly.
    if (sec == 60) {
      sec = 0;
      ++min;
    }
    if (min == 60) {
      min = 0;
      ++deg;
    }
  };
  one(position.Lat, split.LatDeg, split.LatMin, split.LatSec);
  // Hemispheres are numbered 0 and 1 for N and S, 2 and 3 for E and W. Zero itself counts as N or
  // E.
  split.NorthSouth = position.Lat >= 0 ? 0 : 1;
  one(position.Lon, split.LonDeg, split.LonMin, split.LonSec);
  split.EastWest = position.Lon >= 0 ? 2 : 3;
}

TLLRec TfrmPopupSonarInstallation::SplitToPosition(const TLatLongSplit &s) {
  TLLRec p;
  // The inverse of PositionToSplit: 33, 30 and 36 give 33 + 0.5 + 0.01 = 33.51, negated for S. The
  // height is not part of a split and comes back as 0.
  p.Lat = s.LatDeg + s.LatMin / 60.0 + s.LatSec / 3600.0;
  if (s.NorthSouth == 1) p.Lat = -p.Lat;
  p.Lon = s.LonDeg + s.LonMin / 60.0 + s.LonSec / 3600.0;
  if (s.EastWest == 3) p.Lon = -p.Lon;
  p.Height = 0;
  return p;
}

int TfrmPopupSonarInstallation::ChosenUnit(const QString &text) {
  if (text == QStringLiteral("R0")) return 0;
  if (text.startsWith(QLatin1Char('T'), Qt::CaseInsensitive)) return NumberWithout(text, QStringLiteral("T"));
  if (text.startsWith(QLatin1Char('B'), Qt::CaseInsensitive)) return NumberWithout(text, QStringLiteral("B"));
  if (text.startsWith(QLatin1Char('I'), Qt::CaseInsensitive)) return kINSUnit;
  return -1;
}

int TfrmPopupSonarInstallation::EntryUnit(const QString &text) {
  if (text.contains(QLatin1Char('I'), Qt::CaseInsensitive)) return kINSUnit;
  return NumberWithout(text, QStringLiteral("TBR"));
}

int32_t TfrmPopupSonarInstallation::OffsetToCentimetres(double value, int unit) {
  // Hundredths of the unit, whole: 1.15 must give 115, not the 114 that the
  // binary fraction of 1.15 * 100 truncates to, or every refresh would take
  // a centimetre off.
  const double hundredths = std::trunc(std::round(value * 100 * 1e6) / 1e6);
  // The conversion only scales, so hundredths of the unit come out as hundredths of a metre, which
  // are centimetres.
  return int32_t(Round(UnitsToMetres(unit, hundredths)));
}

double TfrmPopupSonarInstallation::CentimetresToOffset(int32_t centimetres, int unit) {
  // Rounded to the same hundredths that OffsetToCentimetres reads, so a shown value converts back
  // unchanged: 115 cm shows as 1.15 in metres and reads as 115 again.
  return std::round(MetresToUnits(unit, centimetres / 100.0) * 100) / 100;
}

// ---------------------------------------------------------------------------
// The form

TfrmPopupSonarInstallation::TfrmPopupSonarInstallation(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TSonPlot>(data)) {
  SetCaption(tr("Installation"));
  BuildForm();
}

// The index of a box fixes its meaning throughout: 0 degrees, 1 whole minutes, 2 seconds, 3
// decimal minutes. Boxes for both formats are always created, and ShowRowFormat hides those not in
// use.
TfrmPopupSonarInstallation::TLatLonRow TfrmPopupSonarInstallation::MakeRow(QWidget *parent, const QString &suffix) {
  TLatLonRow row;
  static const char *const kHints[4] = {"Degrees \xC2\xB0", "Minutes '", "Seconds ''", "Minutes '"};
  for (int k = 0; k < 4; ++k) {
    row.Lat[size_t(k)] = EntryEdit(parent, QStringLiteral("EditLatitudeNumber%1%2").arg(suffix).arg(k + 1), kHints[k]);
    row.Lon[size_t(k)] = EntryEdit(parent, QStringLiteral("EditLongitudeNumber%1%2").arg(suffix).arg(k + 1), kHints[k]);
  }
  // The item order matters: ReadSplit uses the index of this box as the hemisphere number, and
  // adds 2 to the index of the east/west box.
  row.NorthSouth = Combo(parent, ("ComboBoxNorthSouth" + suffix).toUtf8().constData(), nullptr, {"N", "S"});
  row.EastWest = Combo(parent, ("ComboBoxEastWest" + suffix).toUtf8().constData(), nullptr, {"E", "W"});
  return row;
}

namespace {

// Latitude and longitude lines of a row: degrees, the decimal minutes, the
// minutes and seconds, the hemisphere.
void PlaceRow(QGridLayout *grid, int line, const TfrmPopupSonarInstallation::TLatLonRow &row, bool lat) {
  const auto &e = lat ? row.Lat : row.Lon;
  int col = 0;
  // Decimal minutes have the last index but stand right after the degrees. Each box gets a column
  // of its own, so the two formats never share a cell.
  for (int k : {0, 3, 1, 2}) {
    e[size_t(k)]->setFixedWidth(k == 3 ? 80 : (k == 2 ? 64 : 44));
    grid->addWidget(e[size_t(k)], line, col++);
  }
  grid->addWidget(lat ? row.NorthSouth : row.EastWest, line, col);
}

} // namespace

void TfrmPopupSonarInstallation::BuildForm() {
  QWidget *c = Client();
  // The order of the buttons must match grFixed, grGPS, grUSBL and grMarkers, since the item index
  // is compared with them everywhere.
  rgGeoreference =
      new TRadioGroup(QStringLiteral(" Georeferencing "),
                      {QStringLiteral("From Fixed Position"), QStringLiteral("From GPS Position Updates"),
                       QStringLiteral("From USBL Position Updates"), QStringLiteral("From Marker Positions")},
                      c);
  rgGeoreference->setObjectName(QStringLiteral("rgGeoreference"));
  // The item index goes to the plot as the heading source number, so the order of these texts is
  // part of the stored setting.
  rgHeading =
      new TRadioGroup(QStringLiteral(" Heading (Compass Source) "),
                      {QStringLiteral("Internal/Aux"), QStringLiteral("Ship/USBL"), QStringLiteral("Sub/ROV")}, c, 2);
  rgHeading->setObjectName(QStringLiteral("rgHeading"));

  gbGPSOffset = new QGroupBox(QStringLiteral(" Offset (GPS Rx to Sonar) "), c);
  gbGPSOffset->setObjectName(QStringLiteral("gbGPSOffset"));
  labX = Label(gbGPSOffset, "labX", "X (Fore/Aft,N/S)");
  labY = Label(gbGPSOffset, "labY", "Y (Port/Stbd,E/W)");
  seXOffset = FloatSpin(gbGPSOffset, "seXOffset", "+ = Forward / - = Aft", -kLimitOffset, kLimitOffset);
  seYOffset = FloatSpin(gbGPSOffset, "seYOffset", "+ = Starboard / - = Port", -kLimitOffset, kLimitOffset);
  labcm1 = Label(gbGPSOffset, "labcm1", "m");
  labcm2 = Label(gbGPSOffset, "labcm2", "m");

  panLatLon = new QWidget(c);
  panLatLon->setObjectName(QStringLiteral("panLatLon"));
  labLatitude = Label(panLatLon, "labLatitude", "Latitude (deg, min, sec)");
  labLongitude = Label(panLatLon, "labLongitude", "Longitude (deg, min, sec)");
  Fixed = MakeRow(panLatLon, QString());
  panToggle = new QWidget(c);
  panToggle->setObjectName(QStringLiteral("panToggle"));
  butToggle = new QToolButton(panToggle);
  butToggle->setObjectName(QStringLiteral("butToggle"));
  butToggle->setText(QStringLiteral("Change Settings"));
  butFixedFromGPS = Button(c, "butFixedFromGPS", "Set Fixed From GPS");
  butFixedFromUSBL = Button(c, "butFixedFromUSBL", "Set Fixed From USBL");

  panLatLon2 = new QWidget(c);
  panLatLon2->setObjectName(QStringLiteral("panLatLon2"));
  labLatitude2 = Label(panLatLon2, "labLatitude2", "Latitude (deg, min, sec)");
  labLongitude2 = Label(panLatLon2, "labLongitude2", "Longitude (deg, min, sec)");
  RowA = MakeRow(panLatLon2, QStringLiteral("A"));
  RowB = MakeRow(panLatLon2, QStringLiteral("B"));
  panToggle2 = new QWidget(c);
  panToggle2->setObjectName(QStringLiteral("panToggle2"));
  butToggle2 = new QToolButton(panToggle2);
  butToggle2->setObjectName(QStringLiteral("butToggle2"));
  butToggle2->setText(QStringLiteral("Change Settings"));
  // The markers come in pairs: entry n of the first box is reference 2n, entry n of the second is
  // 2n + 1. Both boxes must therefore keep the same length and order.
  ComboBoxMarker1 = Combo(c, "ComboBoxMarker1", "1st Marker", {"A", "C", "E", "G"});
  ComboBoxMarker2 = Combo(c, "ComboBoxMarker2", "2nd Marker", {"B", "D", "F", "H"});

  panUnitID = new QWidget(c);
  panUnitID->setObjectName(QStringLiteral("panUnitID"));
  labUnitID = Label(panUnitID, "labUnitID", "Unit ID:");
  ComboBoxUnitID = Combo(panUnitID, "ComboBoxUnitID", nullptr, {});
  ComboBoxUnitID->setMinimumContentsLength(5);

  gbSnapshot = new QGroupBox(QStringLiteral(" Snapshot "), c);
  gbSnapshot->setObjectName(QStringLiteral("gbSnapshot"));
  cbAligned = Check(gbSnapshot, "cbAligned", "Heading Aligned");
  cbChartPlot = Check(gbSnapshot, "cbChartPlot", "Plot On Chart");
  cbChartOutline = Check(gbSnapshot, "cbChartOutline", "Outline");
  cbChartData = Check(gbSnapshot, "cbChartData", "Data");
  labPath = Label(gbSnapshot, "labPath", "Snapshot Path");
  edSnapshotFilePath = new QLineEdit(gbSnapshot);
  edSnapshotFilePath->setObjectName(QStringLiteral("edSnapshotFilePath"));
  edSnapshotFilePath->setReadOnly(true);
  btnBrowsePath = Button(gbSnapshot, "btnBrowsePath", "Browse");
  labBase = Label(gbSnapshot, "labBase", "Base Name");
  edSnapshotBaseName = new QLineEdit(gbSnapshot);
  edSnapshotBaseName->setObjectName(QStringLiteral("edSnapshotBaseName"));
  edSnapshotBaseName->setToolTip(QStringLiteral("Base Name for Log Files"));
  radAutoSnapBase = new QRadioButton(QStringLiteral("Base Name"), gbSnapshot);
  radAutoSnapBase->setObjectName(QStringLiteral("radAutoSnapBase"));
  radAutoSnapEN = new QRadioButton(QStringLiteral("Time E/N Name"), gbSnapshot);
  radAutoSnapEN->setObjectName(QStringLiteral("radAutoSnapEN"));
  btnOK = Button(c, "btnOK", "Close");

  Layout();

  rgGeoreference->OnClick = [this](QObject *) { rgGeoreferenceClick(); };
  rgHeading->OnClick = [this](QObject *) { rgHeadingClick(); };
  connect(seXOffset, &QDoubleSpinBox::valueChanged, this, [this] { OffsetChange(seXOffset, true); });
  connect(seYOffset, &QDoubleSpinBox::valueChanged, this, [this] { OffsetChange(seYOffset, false); });
  // An offset above the limit is held to it by the form, one below refused.
  for (TFloatSpinEdit *e : {seXOffset, seYOffset}) e->SetRefusesBeyondLimits(false);
  // OffsetChange ignores text that is no number, so a box left blank is turned into 0 here, once
  // editing ends.
  for (TFloatSpinEdit *e : {seXOffset, seYOffset})
    connect(e, &QAbstractSpinBox::editingFinished, this, [e] {
      if (e->cleanText().trimmed().isEmpty()) e->setValue(0);
    });
  // The hemispheres of the fixed position are kept in fixed_ from here and from PositionToSplit;
  // ReadSplit is told not to read them for this row. The activated signal comes only from a user's
  // choice, so filling does not pass through.
  connect(Fixed.NorthSouth, &QComboBox::activated, this,
          [this](int i) { fixed_.NorthSouth = Fixed.NorthSouth->itemText(i) == QStringLiteral("S") ? 1 : 0; });
  connect(Fixed.EastWest, &QComboBox::activated, this,
          [this](int i) { fixed_.EastWest = Fixed.EastWest->itemText(i) == QStringLiteral("W") ? 3 : 2; });
  connect(butToggle, &QToolButton::clicked, this,
          [this] { SetFixedFormat(fixedFormat_ == efDegMin ? efDegMinSec : efDegMin); });
  connect(butToggle2, &QToolButton::clicked, this,
          [this] { SetReferenceFormat(refFormat_ == efDegMin ? efDegMinSec : efDegMin); });
  connect(butFixedFromGPS, &QPushButton::clicked, this, [this] { butFixedFromGPSClick(); });
  connect(butFixedFromUSBL, &QPushButton::clicked, this, [this] { butFixedFromUSBLClick(); });
  for (int r = 1; r <= 2; ++r) {
    const TLatLonRow &row = Row(r);
    // The reference is looked up when the signal arrives, not when it is connected, so the row
    // writes to whichever marker is selected at that time. Filling raises these signals too, and
    // showingReference_ holds them off.
    auto read = [this, r] {
      if (plot_) ReadReference(r == 1 ? plot_->CalMarker1Sel : plot_->CalMarker2Sel, r);
    };
    for (QLineEdit *e : row.Lat) connect(e, &QLineEdit::textChanged, this, read);
    for (QLineEdit *e : row.Lon) connect(e, &QLineEdit::textChanged, this, read);
    connect(row.NorthSouth, &QComboBox::currentIndexChanged, this, read);
    connect(row.EastWest, &QComboBox::currentIndexChanged, this, read);
  }
  // Both boxes use activated, because ComboBoxMarkerChange sets the other box in code and must not
  // be called back for that.
  connect(ComboBoxMarker1, &QComboBox::activated, this, [this](int i) { ComboBoxMarkerChange(i, true); });
  connect(ComboBoxMarker2, &QComboBox::activated, this, [this](int i) { ComboBoxMarkerChange(i, false); });
  connect(ComboBoxUnitID, &QComboBox::activated, this, [this] { ComboBoxUnitIDChange(); });
  connect(cbAligned, &QCheckBox::toggled, this, [this](bool on) {
    if (plot_ && !filling_) plot_->ScrnCapRotateSonar = on;
  });
  connect(cbChartPlot, &QCheckBox::toggled, this, [this](bool on) {
    if (plot_ && !filling_) plot_->ScrnCapPlotToChart = on;
    // Outside the filling test on purpose of state: the two boxes must follow the chart setting
    // when it is filled in as well as when it is clicked.
    cbChartOutline->setEnabled(on);
    cbChartData->setEnabled(on);
  });
  connect(cbChartOutline, &QCheckBox::toggled, this, [this](bool on) {
    if (plot_ && !filling_) plot_->ScrnCapPlotOutline = on;
  });
  connect(cbChartData, &QCheckBox::toggled, this, [this](bool on) {
    if (plot_ && !filling_) plot_->ScrnCapPlotData = on;
  });
  connect(btnBrowsePath, &QPushButton::clicked, this, [this] { btnBrowsePathClick(); });
  connect(edSnapshotBaseName, &QLineEdit::textChanged, this, [this](const QString &text) {
    if (!filling_) CurrentGlobals->SetSnapshotBaseName(text.toStdString());
  });
  // The clicked signal does not come from setChecked, so ShowSettings can show the mode without
  // writing it back.
  connect(radAutoSnapBase, &QRadioButton::clicked, this, [] { CurrentGlobals->SetAutoSnapMode(1); });
  connect(radAutoSnapEN, &QRadioButton::clicked, this, [] { CurrentGlobals->SetAutoSnapMode(0); });
  connect(btnOK, &QPushButton::clicked, this, [this] {
    // The unit on display is taken before the popup goes, even if the user never opened the list.
    ComboBoxUnitIDChange();
    Release();
  });
}

// Needs every control to exist already, as it places members and creates only the layouts and two
// captions. BuildForm therefore calls it after the last control is made.
void TfrmPopupSonarInstallation::Layout() {
  QWidget *c = Client();
  auto *offsets = new QGridLayout(gbGPSOffset);
  offsets->setContentsMargins(6, 4, 6, 4);
  offsets->setVerticalSpacing(2);
  offsets->addWidget(labX, 0, 0);
  offsets->addWidget(seXOffset, 0, 1);
  offsets->addWidget(labcm1, 0, 2);
  offsets->addWidget(labY, 1, 0);
  offsets->addWidget(seYOffset, 1, 1);
  offsets->addWidget(labcm2, 1, 2);

  auto *fixedGrid = new QGridLayout(panLatLon);
  fixedGrid->setContentsMargins(0, 0, 0, 0);
  fixedGrid->setSpacing(2);
  fixedGrid->addWidget(labLatitude, 0, 0, 1, 5);
  PlaceRow(fixedGrid, 1, Fixed, true);
  fixedGrid->addWidget(labLongitude, 2, 0, 1, 5);
  PlaceRow(fixedGrid, 3, Fixed, false);
  (new QHBoxLayout(panToggle))->addWidget(butToggle);
  panToggle->layout()->setContentsMargins(0, 0, 0, 0);

  auto *refGrid = new QGridLayout(panLatLon2);
  refGrid->setContentsMargins(0, 0, 0, 0);
  refGrid->setSpacing(2);
  refGrid->addWidget(labLatitude2, 0, 0, 1, 5);
  PlaceRow(refGrid, 1, RowA, true);
  PlaceRow(refGrid, 2, RowB, true);
  refGrid->addWidget(labLongitude2, 3, 0, 1, 5);
  PlaceRow(refGrid, 4, RowA, false);
  PlaceRow(refGrid, 5, RowB, false);
  (new QHBoxLayout(panToggle2))->addWidget(butToggle2);
  panToggle2->layout()->setContentsMargins(0, 0, 0, 0);

  auto *unit = new QHBoxLayout(panUnitID);
  unit->setContentsMargins(0, 0, 0, 0);
  unit->addWidget(labUnitID);
  unit->addWidget(ComboBoxUnitID);

  auto *snap = new QGridLayout(gbSnapshot);
  snap->setContentsMargins(6, 4, 6, 4);
  snap->setVerticalSpacing(2);
  snap->addWidget(cbAligned, 0, 0);
  snap->addWidget(cbChartPlot, 0, 1);
  snap->addWidget(cbChartOutline, 0, 2);
  snap->addWidget(cbChartData, 0, 3);
  snap->addWidget(labPath, 1, 0);
  snap->addWidget(edSnapshotFilePath, 1, 1, 1, 2);
  snap->addWidget(btnBrowsePath, 1, 3);
  snap->addWidget(labBase, 2, 0);
  snap->addWidget(edSnapshotBaseName, 2, 1, 1, 2);
  snap->addWidget(radAutoSnapBase, 3, 1);
  snap->addWidget(radAutoSnapEN, 3, 2);

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  auto *left = new QVBoxLayout;
  left->addWidget(rgGeoreference);
  left->addWidget(panUnitID);
  left->addWidget(rgHeading);
  left->addWidget(gbGPSOffset);
  left->addStretch(1);
  auto *right = new QVBoxLayout;
  right->addWidget(panLatLon);
  auto *fixedButtons = new QHBoxLayout;
  fixedButtons->addWidget(panToggle);
  fixedButtons->addWidget(butFixedFromGPS);
  fixedButtons->addWidget(butFixedFromUSBL);
  right->addLayout(fixedButtons);
  auto *markers = new QHBoxLayout;
  markers->addWidget(new QLabel(QStringLiteral("1st Marker"), c));
  markers->addWidget(ComboBoxMarker1);
  markers->addWidget(new QLabel(QStringLiteral("2nd Marker"), c));
  markers->addWidget(ComboBoxMarker2);
  markers->addWidget(panToggle2);
  right->addLayout(markers);
  right->addWidget(panLatLon2);
  right->addStretch(1);
  grid->addLayout(left, 0, 0);
  grid->addLayout(right, 0, 1);
  grid->addWidget(gbSnapshot, 1, 0, 1, 2);
  grid->addWidget(btnOK, 2, 1, Qt::AlignRight);
  FitClient(this, grid, 560, 420);
}

void TfrmPopupSonarInstallation::Loaded() {
  TfrmPopup::Loaded();
  showingReference_ = false;
  // Runs while ready_ is still false, which makes it take the coordinate format from the plot and
  // keeps the source handler from writing flags and offsets back.
  ShowSettings();
  ready_ = true;
  if (plot_ && plot_->Multibeam()) rgHeading->Button(0)->setText(QStringLiteral("No Compass"));
  TConGlobals *g = CurrentGlobals;
  // The callbacks capture this popup, so each list joined here must be left again in the
  // destructor.
  g->NavUnitsNotifyList.Add(this, [this](QObject *) { NavUnitsChanged(); });
  g->BeaconMaskNotifyList.Add(this, [this](QObject *) { BeaconsChanged(); });
  g->SonarPositionNotifyList.Add(this, [this](QObject *) { SonarPositionChanged(); });
  g->KorNavOptionNotifyList.Add(this, [this](QObject *) { NavUnitsChanged(); });
  // Without marker georeferencing the marker source and the reference
  // rows are not offered.
  const bool markersAllowed = !plot_ || plot_->MarkerGeorefAllowed;
  rgGeoreference->Button(grMarkers)->setVisible(markersAllowed);
  for (QWidget *w :
       {panLatLon2, panToggle2, static_cast<QWidget *>(ComboBoxMarker1), static_cast<QWidget *>(ComboBoxMarker2)})
    w->setVisible(markersAllowed);
}

TfrmPopupSonarInstallation::~TfrmPopupSonarInstallation() {
  // Must come first and in this destructor: the child widgets are deleted only by the QWidget base
  // afterwards, so their contents can still be read here.
  StoreAll();
  if (TConGlobals *g = CurrentGlobals) {
    g->NavUnitsNotifyList.RemoveComponent(this);
    g->BeaconMaskNotifyList.RemoveComponent(this);
    g->SonarPositionNotifyList.RemoveComponent(this);
    g->KorNavOptionNotifyList.RemoveComponent(this);
  }
}

// ---------------------------------------------------------------------------
// Refresh

void TfrmPopupSonarInstallation::ShowSettings() {
  if (!plot_) return;
  TSonPlot &plot = *plot_;
  const TConGlobals *g = CurrentGlobals;
  // The earlier state is restored at the end, so a call made during another filling does not end
  // that one too soon.
  const bool wasFilling = filling_;
  filling_ = true;
  // Only the first fill takes the format from the plot, with any value other than efDegMinSec
  // counting as efDegMin. Later refreshes leave the format the user has switched to.
  if (!ready_) {
    fixedFormat_ = refFormat_ = plot.CoordFormat == efDegMinSec ? efDegMinSec : efDegMin;
    SetFixedFormat(fixedFormat_);
    SetReferenceFormat(refFormat_);
  }
  // A position refresh spares the marker rows and refs_. The fixed row below is refilled from the
  // plot in either case.
  if (!refreshOnly_) LoadReferences();

  PositionToSplit(plot.FixedPosition, fixed_);
  ShowSplit(Fixed, fixed_, fixedFormat_);
  rgHeading->SetItemIndex(plot.HeadingSource());

  // The flags are tested in the order fixed, USBL, markers; GPS has no flag of its own and is what
  // remains when none is set.
  int index = grGPS;
  if (plot.UseFixedGPS) {
    index = grFixed;
  } else if (plot.UseUSBLPosition) {
    index = grUSBL;
  } else if (plot.UseMarkerPosition) {
    if (plot.MarkerGeorefAllowed) {
      index = grMarkers;
    } else {
      // A plot set to markers where these are not allowed falls back to the fixed position, and
      // this is recorded in the plot and not just shown.
      plot.UseFixedGPS = true;
      index = grFixed;
    }
  }
  rgGeoreference->SetItemIndex(index);
  // Showing the source publishes the coverage and sets what the source
  // enables; the plot's own source and offsets are not written back (the
  // offset edits still show the last refresh).
  rgGeoreferenceClick();

  // The plot keeps the offset in centimetres, so a change of unit alters only the number shown.
  // filling_ stops OffsetChange from storing that number back.
  const int unit = plot.Units();
  seXOffset->setValue(CentimetresToOffset(plot.InstallationOffset().X, unit));
  seYOffset->setValue(CentimetresToOffset(plot.InstallationOffset().Y, unit));
  labcm1->setText(QString::fromLatin1(UnitName(unit)));
  labcm2->setText(QString::fromLatin1(UnitName(unit)));

  gbSnapshot->setVisible(plot.ScrnCapSonarOnly);
  edSnapshotFilePath->setText(Q(g->SnapshotPath()));
  edSnapshotBaseName->setText(Q(g->SnapshotBaseName()));
  radAutoSnapBase->setChecked(g->AutoSnapMode() == 1);
  radAutoSnapEN->setChecked(g->AutoSnapMode() == 0);
  cbAligned->setChecked(plot.ScrnCapRotateSonar);
  cbChartPlot->setChecked(plot.ScrnCapPlotToChart);
  cbChartOutline->setChecked(plot.ScrnCapPlotOutline);
  cbChartData->setChecked(plot.ScrnCapPlotData);
  // Set directly as well, because toggled is not raised when the chart box already had this state.
  cbChartOutline->setEnabled(plot.ScrnCapPlotToChart);
  cbChartData->setEnabled(plot.ScrnCapPlotToChart);
  filling_ = wasFilling;
}

void TfrmPopupSonarInstallation::LoadReferences() {
  if (!plot_) return;
  TSonPlot &plot = *plot_;
  // Halving gives the pair: selections 4 and 5 both give entry 2, which shows E in the first box
  // and F in the second.
  ComboBoxMarker1->setCurrentIndex(plot.CalMarker1Sel / 2);
  ComboBoxMarker2->setCurrentIndex(plot.CalMarker2Sel / 2);
  // All references are loaded, not just the two on display, since StoreAll and ApplyReferences
  // write the full set back to the plot.
  for (size_t i = 0; i < refs_.size(); ++i) PositionToSplit(plot.MarkerLatLon[i], refs_[i]);
  ShowReference(plot.CalMarker1Sel, 1);
  ShowReference(plot.CalMarker2Sel, 2);
}

void TfrmPopupSonarInstallation::ShowSplit(const TLatLonRow &row, const TLatLongSplit &s, uint8_t format) {
  row.Lat[0]->setText(QString::number(s.LatDeg));
  row.Lon[0]->setText(QString::number(s.LonDeg));
  // Only the boxes of the given format are filled. The hidden ones keep old text, so a row must be
  // read in the format in which it was shown.
  if (format == efDegMin) {
    // Minutes and seconds join into decimal minutes: 30 and 36 show as 30.60000.
    row.Lat[3]->setText(Q(FormatFixed(s.LatMin + s.LatSec / 60, 5)));
    row.Lon[3]->setText(Q(FormatFixed(s.LonMin + s.LonSec / 60, 5)));
  } else {
    row.Lat[1]->setText(QString::number(s.LatMin));
    row.Lat[2]->setText(Q(FloatToStr(s.LatSec)));
    row.Lon[1]->setText(QString::number(s.LonMin));
    row.Lon[2]->setText(Q(FloatToStr(s.LonSec)));
  }
  row.NorthSouth->setCurrentIndex(s.NorthSouth == 1 ? 1 : 0);
  row.EastWest->setCurrentIndex(s.EastWest == 3 ? 1 : 0);
}

void TfrmPopupSonarInstallation::ReadSplit(const TLatLonRow &row, TLatLongSplit &s, uint8_t format, bool hemispheres) {
  // Text that is no number counts as 0 and is replaced in the box. That raises textChanged, which
  // is why ReadReference sets its flag around the read.
  auto number = [](TFloatEdit *e) {
    double v = 0;
    if (!IsNumber(e->text(), v)) {
      e->setText(QStringLiteral("0"));
      v = 0;
    }
    return v;
  };
  auto one = [&](const std::array<TFloatEdit *, 4> &e, int32_t &deg, int32_t &min, double &sec) {
    // A fraction of a degree is dropped and not carried into the minutes: 33.5 reads as 33.
    deg = WholeOf(number(e[0]));
    if (format == efDegMin) {
      const double minutes = number(e[3]);
      min = WholeOf(minutes);
      // The fraction of the minutes becomes seconds: 30.6 gives 30 minutes and 36 seconds, up to
      // binary rounding.
      sec = std::fabs((minutes - std::trunc(minutes)) * 60);
    } else {
      min = WholeOf(number(e[1]));
      sec = number(e[2]);
    }
  };
  one(row.Lat, s.LatDeg, s.LatMin, s.LatSec);
  one(row.Lon, s.LonDeg, s.LonMin, s.LonSec);
  if (hemispheres) {
    // A box without a selection has index -1 and is read as N or E. The added 2 gives the
    // east/west numbering that SplitToPosition expects.
    s.NorthSouth = uint8_t(std::max(row.NorthSouth->currentIndex(), 0));
    s.EastWest = uint8_t(std::max(row.EastWest->currentIndex(), 0) + 2);
  }
}

void TfrmPopupSonarInstallation::ShowReference(int index, int row) {
  if (index < 0 || index >= int(refs_.size())) return;
  // Each setText raises textChanged. Without the flag the first one would read the half-filled row
  // back over the reference being shown.
  showingReference_ = true;
  ShowSplit(Row(row), refs_[size_t(index)], refFormat_);
  showingReference_ = false;
}

void TfrmPopupSonarInstallation::ReadReference(int index, int row) {
  if (showingReference_ || index < 0 || index >= int(refs_.size())) return;
  // A number still being typed ("-", ".", an emptied box) is not read: the
  // reference keeps what it had until the box holds a number or, left,
  // shows its number again.
  const TLatLonRow &entries = Row(row);
  for (const auto *e : {&entries.Lat, &entries.Lon})
    for (TFloatEdit *edit : *e)
      if (!edit->isHidden() && edit->Typing()) return;
  // Resetting a non-number to "0" edits the row again; that read is the
  // same as this one.
  showingReference_ = true;
  ReadSplit(Row(row), refs_[size_t(index)], refFormat_, true);
  showingReference_ = false;
}

// This also decides which boxes ReadReference checks for unfinished typing, since it passes over
// those hidden here.
void TfrmPopupSonarInstallation::ShowRowFormat(const TLatLonRow &row, uint8_t format) {
  const bool decimalMinutes = format == efDegMin;
  for (const auto *e : {&row.Lat, &row.Lon}) {
    (*e)[3]->setVisible(decimalMinutes);
    (*e)[1]->setVisible(!decimalMinutes);
    (*e)[2]->setVisible(!decimalMinutes);
  }
}

// Before ready_ is set, this only arranges the boxes and labels, as there is nothing typed to
// keep. Afterwards the split carries the value across: 30.60000 minutes become 30 and 36. The
// order is fixed: read with the old format, then change fixedFormat_.
void TfrmPopupSonarInstallation::SetFixedFormat(uint8_t format) {
  // What is typed is kept: read in the old format, shown in the new one.
  if (ready_) ReadSplit(Fixed, fixed_, fixedFormat_, false);
  fixedFormat_ = format;
  ShowRowFormat(Fixed, format);
  const bool dm = format == efDegMin;
  labLatitude->setText(dm ? QStringLiteral("Latitude (deg, mins)") : QStringLiteral("Latitude (deg, min, sec)"));
  labLongitude->setText(dm ? QStringLiteral("Longitude (deg, mins)") : QStringLiteral("Longitude (deg, min, sec)"));
  if (ready_) ShowSplit(Fixed, fixed_, format);
}

void TfrmPopupSonarInstallation::SetReferenceFormat(uint8_t format) {
  if (ready_ && plot_) {
    // A row with a box still being typed in is not read, so after the switch it shows the values
    // its reference last held.
    ReadReference(plot_->CalMarker1Sel, 1);
    ReadReference(plot_->CalMarker2Sel, 2);
  }
  refFormat_ = format;
  ShowRowFormat(RowA, format);
  ShowRowFormat(RowB, format);
  const bool dm = format == efDegMin;
  labLatitude2->setText(dm ? QStringLiteral("Latitude (deg, mins)") : QStringLiteral("Latitude (deg, min, sec)"));
  labLongitude2->setText(dm ? QStringLiteral("Longitude (deg, mins)") : QStringLiteral("Longitude (deg, min, sec)"));
  if (ready_ && plot_) {
    ShowReference(plot_->CalMarker1Sel, 1);
    ShowReference(plot_->CalMarker2Sel, 2);
  }
}

// ---------------------------------------------------------------------------
// Georeferencing and heading

void TfrmPopupSonarInstallation::rgGeoreferenceClick() {
  const int index = rgGeoreference->ItemIndex();
  if (plot_) {
    if (ready_ && !filling_) {
      // GPS is stored as all three flags false. Setting them together keeps at most one true.
      plot_->UseFixedGPS = index == grFixed;
      plot_->UseMarkerPosition = index == grMarkers;
      plot_->UseUSBLPosition = index == grUSBL;
      // Choosing USBL also takes the unit on display, so that the coverage published next is based
      // on it.
      if (index == grUSBL) ComboBoxUnitIDChange();
    }
    plot_->PublishCoverage();
  }
  // Reached without a plot and during filling as well, so that the enabled controls match the
  // selected button.
  ShowSourceState(index);
  // The offsets are registered for the entry the new source selects.
  if (plot_ && ready_ && !filling_) HandOffsets();
}

void TfrmPopupSonarInstallation::ShowSourceState(int index) {
  butFixedFromGPS->setEnabled(index == grFixed);
  butFixedFromUSBL->setEnabled(index == grFixed);
  // Fixed position and markers leave the title as it was; the group is disabled for them.
  if (index == grGPS) gbGPSOffset->setTitle(QStringLiteral("Offset (GPS Rx to Sonar)"));
  if (index == grUSBL) gbGPSOffset->setTitle(QStringLiteral("Offset (USBL Unit to Sonar)"));
  EnableFixedPosition(index);
  EnableOffsets(index);
  EnableUnitID(index);
  UpdateOffsetLabels();
}

// Gives the entry under which the plot's heading is stored: the USBL unit itself, or one of the
// two named entries. It uses plot_ unchecked, so the caller must have tested it.
int TfrmPopupSonarInstallation::PlotHeadingEntry() const {
  if (plot_->UseUSBLPosition) return plot_->USBLUnit();
  if (plot_->UseFixedGPS || plot_->UseMarkerPosition) return kFixedEntry;
  return kGPSEntry;
}

void TfrmPopupSonarInstallation::rgHeadingClick() {
  if (plot_) {
    // With no button selected the index is -1, which would become 255 in the cast.
    plot_->SetHeadingSource(uint8_t(std::max(rgHeading->ItemIndex(), 0)));
    // The heading is fetched after the source is set, so that it is asked of the new source.
    CurrentGlobals->SetPlotHeading(PlotHeadingEntry(), plot_->Heading());
  }
  UpdateOffsetLabels();
}

void TfrmPopupSonarInstallation::UpdateOffsetLabels() {
  const int index = rgGeoreference->ItemIndex();
  const int heading = rgHeading->ItemIndex();
  // With GPS and neither the ship nor the sub heading selected, the offsets are labelled by
  // compass direction. With one of those headings, or with USBL, they are labelled along the
  // vessel. Other sources leave the labels alone.
  if (index == grGPS && heading != 1 && heading != 2) {
    labX->setText(QStringLiteral("X (N/S)"));
    labY->setText(QStringLiteral("Y (E/W)"));
  } else if (index == grGPS || index == grUSBL) {
    labX->setText(QStringLiteral("X (Fore/Aft)"));
    labY->setText(QStringLiteral("Y (Port/Stbrd)"));
  }
}

void TfrmPopupSonarInstallation::EnableFixedPosition(int index) {
  panLatLon->setEnabled(index == grFixed);
  panToggle->setEnabled(index == grFixed);
  for (QWidget *w :
       {panLatLon2, panToggle2, static_cast<QWidget *>(ComboBoxMarker1), static_cast<QWidget *>(ComboBoxMarker2)})
    w->setEnabled(index == grMarkers);
}

void TfrmPopupSonarInstallation::EnableOffsets(int index) {
  gbGPSOffset->setEnabled(index == grGPS || index == grUSBL);
}

void TfrmPopupSonarInstallation::EnableUnitID(int index) { panUnitID->setEnabled(index == grUSBL); }

// ---------------------------------------------------------------------------
// Offsets

void TfrmPopupSonarInstallation::OffsetChange(TFloatSpinEdit *edit, bool x) {
  // Filling and the time before Loaded has finished are excluded, since the signal then carries
  // the plot's own value.
  if (!plot_ || !ready_ || filling_) return;
  double v = 0;
  if (!IsNumber(edit->cleanText(), v)) return;
  if (v >= kLimitOffset) {
    v = kLimitOffset;
    // Setting the box raises valueChanged and would enter this method again before the first call
    // had stored anything. The clamped value goes on to be stored below.
    const QSignalBlocker quiet(edit);
    edit->setValue(v);
  }
  if (!edit->InLimits(v)) {
    // Refused: the offset in force shows again.
    const QSignalBlocker quiet(edit);
    const TPoint now = plot_->InstallationOffset();
    edit->setValue(CentimetresToOffset(x ? now.X : now.Y, plot_->Units()));
    return;
  }
  const int32_t cm = OffsetToCentimetres(v, plot_->Units());
  // The whole offset is read first and one axis replaced, so the other keeps its exact
  // centimetres.
  TPoint offset = plot_->InstallationOffset();
  (x ? offset.X : offset.Y) = cm;
  plot_->SetInstallationOffset(offset);
}

// Sends both axes from the boxes, even if they are unchanged, because a new source needs them set
// again. The caller must have tested plot_.
void TfrmPopupSonarInstallation::HandOffsets() {
  const int unit = plot_->Units();
  plot_->SetInstallationOffset(
      TPoint{OffsetToCentimetres(seXOffset->value(), unit), OffsetToCentimetres(seYOffset->value(), unit)});
}

// ---------------------------------------------------------------------------
// Fixed position and references

void TfrmPopupSonarInstallation::butFixedFromGPSClick() {
  if (!plot_) return;
  const TLLRec &gps = CurrentGlobals->GPSPosition();
  // A zero in either coordinate counts as no position, and the fixed one is then left alone.
  if (gps.Lat == 0 || gps.Lon == 0) return;
  plot_->FixedPosition.Lat = gps.Lat;
  plot_->FixedPosition.Lon = gps.Lon;
  plot_->PublishCoverage();
  // The refresh is needed and not just for show: StoreAll rebuilds the fixed position from these
  // boxes and would otherwise put the old one back.
  ShowSettings();
}

void TfrmPopupSonarInstallation::butFixedFromUSBLClick() {
  if (!plot_) return;
  const int unit = plot_->USBLUnit();
  // The unit indexes the plot table, so -1 and numbers past its end must stop here.
  if (unit < 0 || unit >= TConGlobals::kSonarPlotCount) return;
  const TLLRec &p = CurrentGlobals->SonarPlots()[size_t(unit)].Position;
  if (p.Lat == 0 || p.Lon == 0) return;
  plot_->FixedPosition.Lat = p.Lat;
  plot_->FixedPosition.Lon = p.Lon;
  plot_->PublishCoverage();
  ShowSettings();
}

void TfrmPopupSonarInstallation::ComboBoxMarkerChange(int list, bool first) {
  if (!plot_ || list < 0) return;
  TSonPlot &plot = *plot_;
  // What was typed into the rows reaches the references they showed.
  ReadReference(plot.CalMarker1Sel, 1);
  ReadReference(plot.CalMarker2Sel, 2);
  // Choosing in either box moves both: entry 2 selects references 4 and 5. The rows had to be read
  // before this, as ReadReference goes by the selection.
  plot.CalMarker1Sel = list * 2;
  plot.CalMarker2Sel = list * 2 + 1;
  (first ? ComboBoxMarker2 : ComboBoxMarker1)->setCurrentIndex(list);
  ShowReference(plot.CalMarker1Sel, 1);
  ShowReference(plot.CalMarker2Sel, 2);
  ApplyReferences();
}

// Uses plot_ without a test, which ComboBoxMarkerChange has made. It writes the full reference
// table, not just the selected pair.
void TfrmPopupSonarInstallation::ApplyReferences() {
  TSonPlot &plot = *plot_;
  // The references must be in the plot's table to be solved; an unsolvable
  // pair keeps the position the plot has.
  for (size_t i = 0; i < refs_.size(); ++i) plot.MarkerLatLon[i] = SplitToPosition(refs_[i]);
  TLLRec position;
  if (plot.CalcPositionFromReferences(position)) plot.FixedPosition = position;
  // This popup is on the list too, so its own fixed row is refreshed with the solved position,
  // while the marker rows are left as they are.
  CurrentGlobals->SonarPositionNotifyList.NotifyAll();
  plot.PublishCoverage();
}

// ---------------------------------------------------------------------------
// Snapshot

void TfrmPopupSonarInstallation::btnBrowsePathClick() {
  TConGlobals *g = CurrentGlobals;
  if (!QDir(Q(g->SnapshotPath())).exists()) {
    // The program's data folder stands in for a missing snapshot folder.
    const std::string data = platform::DataFolder();
    // The folder is created before the browser is told to select it. The path stays changed even
    // if the user then cancels.
    QDir().mkpath(Q(data));
    g->SetSnapshotPath(data);
  }
  TfrmShellBrowser browser(this);
  browser.SelectPath(g->SnapshotPath());
  if (browser.exec() == QDialog::Accepted && !browser.Path().empty()) {
    g->SetSnapshotPath(browser.Path());
    filling_ = true;
    edSnapshotFilePath->setText(Q(g->SnapshotPath()));
    filling_ = false;
  }
}

// ---------------------------------------------------------------------------
// USBL unit

void TfrmPopupSonarInstallation::ComboBoxUnitIDChange() {
  rgGeoreference->setFocus();
  if (!plot_) return;
  const int unit = ChosenUnit(ComboBoxUnitID->currentText());
  // Text that names no unit leaves the plot's unit as it was.
  if (unit >= 0) plot_->SetUSBLUnit(unit);
}

void TfrmPopupSonarInstallation::SetUnitIDList(QStringList list) {
  // An empty list still offers "R0", so the box has an entry unless the option below removes
  // entries.
  if (list.isEmpty()) list.append(QStringLiteral("R0"));
  // With the option set, units above 15 are dropped. That includes INS and the beacons from 301,
  // so a list holding only those ends up empty.
  if (CurrentGlobals->KorNavOptionFlag() != 0) {
    QStringList kept;
    for (const QString &e : list)
      if (EntryUnit(e) <= 15) kept.append(e);
    list = kept;
  }
  // Refilling the box does not raise activated, so the plot's unit is not overwritten by the
  // entries passing through.
  ComboBoxUnitID->clear();
  ComboBoxUnitID->addItems(list);
  ComboBoxUnitID->setCurrentIndex(0);
  if (!plot_) return;
  // Runs backwards so that the first of several matching entries is the one left selected. With no
  // match, entry 0 stays selected.
  for (int i = int(list.size()) - 1; i >= 0; --i)
    if (EntryUnit(list[i]) == plot_->USBLUnit()) ComboBoxUnitID->setCurrentIndex(i);
  // Only a plot without a unit takes the first entry; one already chosen is kept even when it is
  // not in the list.
  if (plot_->USBLUnit() == -1 && !list.isEmpty()) plot_->SetUSBLUnit(EntryUnit(list[0]));
  if (rgGeoreference->ItemIndex() == grUSBL) plot_->PublishCoverage();
}

void TfrmPopupSonarInstallation::NavUnitsChanged() {
  const TConGlobals *g = CurrentGlobals;
  QStringList list;
  for (int n = 0; n < 256; ++n) {
    // The units are a bit set of 32 bytes with the lowest bit first: unit 19 is bit 3 of byte 2.
    if (!(g->NavUnits()[size_t(n / 8)] & (1u << (n % 8)))) continue;
    if (n == 0)
      list.append(QStringLiteral("R0"));
    else if (n <= 15)
      list.append(QStringLiteral("T%1").arg(n));
    else if (g->KorNavOptionFlag() == 0)
      list.append(n == kINSUnit ? QStringLiteral("INS") : QStringLiteral("B%1").arg(n));
  }
  SetUnitIDList(list);
}

void TfrmPopupSonarInstallation::BeaconsChanged() {
  const uint8_t mask = CurrentGlobals->BeaconMask();
  QStringList list;
  for (int k = 0; k < 4; ++k) {
    if (!(mask & (1u << k))) continue;
    // Bits 0 to 2 give B301 to B303 and bit 3 gives INS. This list replaces the one made by
    // NavUnitsChanged, so the box follows whichever notification came last.
    list.append(k == 3 ? QStringLiteral("INS") : QStringLiteral("B%1").arg(301 + k));
  }
  SetUnitIDList(list);
}

void TfrmPopupSonarInstallation::SonarPositionChanged() {
  // The rows keep what is being typed into them.
  refreshOnly_ = true;
  ShowSettings();
  // Cleared at once, so that the next ordinary ShowSettings loads the marker references again.
  refreshOnly_ = false;
}

// ---------------------------------------------------------------------------
// Store when the popup goes

void TfrmPopupSonarInstallation::StoreAll() {
  // The plot may have been destroyed before the popup, and then there is nowhere to store.
  if (!plot_) return;
  TSonPlot &plot = *plot_;
  const int index = rgGeoreference->ItemIndex();
  plot.UseFixedGPS = index == grFixed;
  plot.UseUSBLPosition = index == grUSBL;
  plot.UseMarkerPosition = index == grMarkers;
  HandOffsets();
  // The table must be filled before CalcPositionFromReferences is called further down, as it
  // solves from these entries.
  for (size_t i = 0; i < refs_.size(); ++i) plot.MarkerLatLon[i] = SplitToPosition(refs_[i]);
  // A box still being typed in ends as leaving it does.
  for (const auto *e : {&Fixed.Lat, &Fixed.Lon})
    for (TFloatEdit *edit : *e) edit->Finish();
  // Read only after the boxes have been finished, so that no half-typed number is taken. The
  // hemispheres are already in fixed_.
  ReadSplit(Fixed, fixed_, fixedFormat_, false);
  TLLRec position;
  if (!plot.UseMarkerPosition)
    plot.FixedPosition = SplitToPosition(fixed_);
  else if (plot.CalcPositionFromReferences(position))
    plot.FixedPosition = position;
  // Published once the source, offsets and position are all in the plot, so that the coverage
  // reflects the final settings.
  plot.PublishCoverage();
  plot.ScrnCapRotateSonar = cbAligned->isChecked();
  plot.ScrnCapPlotToChart = cbChartPlot->isChecked();
  plot.ScrnCapPlotOutline = cbChartOutline->isChecked();
  plot.ScrnCapPlotData = cbChartData->isChecked();
  // Only the format of the fixed row is stored. Both rows start from it when the popup is next
  // opened, whatever the marker rows last showed.
  plot.CoordFormat = fixedFormat_;
}
