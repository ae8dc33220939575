#include "core/globals/GPSSetup.h"

#include "core/base/Text.h"
#include "platform/Prompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

const std::array<const char *, 10> TfrmGPSSetup::kEllipsoidAreas = {
    "Great Britain (OSGB Grid using Airy)",
    "Australia",
    "Indonesia, Japan, Korea, Nambia",
    "North America, Philippines",
    "Most of Africa",
    "India, Burma, Pakistan, Thailand, Southeast Asia",
    "Canada, Central America, Continental US, Mexico (NAD 83)",
    "Europe, New Zealand, Middle East, South America",
    "Ireland",
    "Worldwide",
};

namespace {

constexpr int kWidth = 380;

QLabel *AddLabel(QWidget *parent, const QString &text, int x, int y) {
  auto *label = new QLabel(text, parent);
  label->move(x, y + 3);
  return label;
}

QComboBox *AddList(QWidget *parent, const char *name, const QStringList &items, QRect at) {
  auto *list = new QComboBox(parent);
  list->setObjectName(QString::fromUtf8(name));
  list->addItems(items);
  list->setGeometry(at);
  return list;
}

QLineEdit *AddField(QWidget *parent, const char *name, QRect at) {
  auto *edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromUtf8(name));
  edit->setGeometry(at);
  return edit;
}

QStringList ParallelLetters() {
  QStringList letters;
  for (char c = 'A'; c <= 'Z'; ++c)
    if (c != 'I' && c != 'O') letters << QString(QChar(c));
  return letters;
}

// A field that may hold a number: not empty, not a lone "-" or blank.
bool FieldFilled(const std::string &text) { return !text.empty() && text != "-" && text != " "; }

} // namespace

TfrmGPSSetup::TfrmGPSSetup(TConGlobals *node, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), node_(node) {
  if (!node_) node_ = CurrentGlobals.Get();
  setWindowTitle(tr("GPS Setup"));
  setModal(true);
  resize(kWidth, kHeight);

  gbSelectMessage = new QGroupBox(QStringLiteral(" Select Message "), this);
  gbSelectMessage->setObjectName(QStringLiteral("gbSelectMessage"));
  gbSelectMessage->setGeometry(4, 4, 170, 124);
  const char *labels[] = {"Lat/Lon", "Cog/Sog", "Heading", "System Time"};
  for (int i = 0; i < 4; ++i) AddLabel(gbSelectMessage, QString::fromUtf8(labels[i]), 8, 20 + 25 * i);
  const QRect list(76, 20, 86, 22);
  cbLatLon = AddList(gbSelectMessage, "cbLatLon", {"None", "$GPGLL", "$GPRMC", "$GPGGA"}, list);
  cbCogSog = AddList(gbSelectMessage, "cbCogSog", {"None", "$GPRMC", "$GPVTG"}, list.translated(0, 25));
  cbHeading = AddList(gbSelectMessage, "cbHeading", {"None", "$GPHDT", "$HEHDT", "$PASHR"}, list.translated(0, 50));
  cbSetTime =
      AddList(gbSelectMessage, "cbSetTime", {"None", "$GPGLL", "$GPRMC", "$GPGGA", "$GPZDA"}, list.translated(0, 75));

  ckbLLtoEN = new QCheckBox(QStringLiteral("Lat/Lon to E/N"), this);
  ckbLLtoEN->setObjectName(QStringLiteral("ckbLLtoEN"));
  ckbLLtoEN->setGeometry(182, 4, 190, 20);
  radUTM = new QRadioButton(QStringLiteral("UTM"), this);
  radUTM->setObjectName(QStringLiteral("radUTM"));
  radUTM->setGeometry(182, 24, 60, 20);
  radOSGB = new QRadioButton(QStringLiteral("OSGB (from ETRS89/WGS84)"), this);
  radOSGB->setObjectName(QStringLiteral("radOSGB"));
  radOSGB->setGeometry(182, 44, 194, 20);

  gbUTM = new QGroupBox(QStringLiteral(" UTM Conversion "), this);
  gbUTM->setObjectName(QStringLiteral("gbUTM"));
  gbUTM->setGeometry(182, 64, 194, 118);
  AddLabel(gbUTM, QStringLiteral("Ellipsoid"), 6, 18);
  cbEllipsoid = AddList(gbUTM, "cbEllipsoid",
                        {"Airy", "Australian National", "Bessel 1841", "Clarke 1866", "Clarke 1880", "Everest",
                         "GRS 80", "International", "Modified Airy", "WGS 84"},
                        QRect(60, 18, 128, 22));
  AddLabel(gbUTM, QStringLiteral("Area"), 6, 42);
  stEllipsoidAreas = new QLabel(gbUTM);
  stEllipsoidAreas->setObjectName(QStringLiteral("stEllipsoidAreas"));
  stEllipsoidAreas->setWordWrap(true);
  stEllipsoidAreas->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  stEllipsoidAreas->setGeometry(60, 45, 128, 40);
  cbUserDatumEn = new QCheckBox(QStringLiteral("User Defined Datum Shift"), gbUTM);
  cbUserDatumEn->setObjectName(QStringLiteral("cbUserDatumEn"));
  cbUserDatumEn->setGeometry(6, 90, 140, 20);
  butEditUser = new QPushButton(QStringLiteral("Edit"), gbUTM);
  butEditUser->setObjectName(QStringLiteral("butEditUser"));
  butEditUser->setGeometry(148, 88, 40, 24);

  gbOSGB = new QGroupBox(QStringLiteral(" OSGB36 Conversion "), this);
  gbOSGB->setObjectName(QStringLiteral("gbOSGB"));
  gbOSGB->setGeometry(4, 300, 194, 118); // placed where gbUTM is on creation
  AddLabel(gbOSGB, QStringLiteral("OSTN02 Transform (\"Grid InQuest\")"), 6, 18);
  AddLabel(gbOSGB, QStringLiteral("Vert Datum"), 6, 48);
  cbVertDatum = AddList(gbOSGB, "cbVertDatum",
                        {"Newlyn", "St Marys (Scilly Isles)", "Douglas02 (Isle of Man)", "Stornoway (Outer Hebrid)",
                         "St Kilda", "Lerwick (Shetland Isles)", "Newlyn (Orkney only)", "Fair Isle", "Flannan Isles",
                         "North Rona", "Sule Skerry", "Foula"},
                        QRect(70, 48, 118, 22));

  CheckBoxUTMZoneOverride = new QCheckBox(QStringLiteral("Override UTM Zone"), this);
  CheckBoxUTMZoneOverride->setObjectName(QStringLiteral("CheckBoxUTMZoneOverride"));
  CheckBoxUTMZoneOverride->setGeometry(8, 136, 160, 20);
  GroupBoxUTMZoneOverride = new QGroupBox(QStringLiteral("UTM Zone Override:"), this);
  GroupBoxUTMZoneOverride->setObjectName(QStringLiteral("GroupBoxUTMZoneOverride"));
  GroupBoxUTMZoneOverride->setGeometry(4, 188, kWidth - 8, 70);
  AddLabel(GroupBoxUTMZoneOverride, QStringLiteral("Meridian:"), 8, 26);
  SpinEditMeridian = new QSpinBox(GroupBoxUTMZoneOverride);
  SpinEditMeridian->setObjectName(QStringLiteral("SpinEditMeridian"));
  SpinEditMeridian->setRange(1, 60);
  SpinEditMeridian->setValue(30);
  SpinEditMeridian->findChild<QLineEdit *>()->setReadOnly(true); // the arrows only
  SpinEditMeridian->setGeometry(70, 26, 60, 22);
  AddLabel(GroupBoxUTMZoneOverride, QStringLiteral("Parallel:"), 160, 26);
  ComboBoxParallel = AddList(GroupBoxUTMZoneOverride, "ComboBoxParallel", ParallelLetters(), QRect(220, 26, 60, 22));
  ComboBoxParallel->setCurrentText(QStringLiteral("N"));
  GroupBoxUTMZoneOverride->hide();

  gbUserDatum = new QGroupBox(QStringLiteral(" User Defined Geodetic Shift"), this);
  gbUserDatum->setObjectName(QStringLiteral("gbUserDatum"));
  gbUserDatum->setGeometry(300, 300, kWidth - 4, kHeight - 8); // placed at (2, 4) on creation
  AddLabel(gbUserDatum, QStringLiteral("Datum Name :"), 8, 20);
  edDatumName = AddField(gbUserDatum, "edDatumName", QRect(100, 20, 160, 22));
  AddLabel(gbUserDatum, QStringLiteral("Semi Major :"), 8, 46);
  edSemiMajor = AddField(gbUserDatum, "edSemiMajor", QRect(100, 46, 100, 22));
  AddLabel(gbUserDatum, QStringLiteral("1 / Flattening :"), 8, 72);
  edInvFlat = AddField(gbUserDatum, "edInvFlat", QRect(100, 72, 100, 22));
  AddLabel(gbUserDatum, QStringLiteral("Delta :"), 8, 98);
  edDeltaX = AddField(gbUserDatum, "edDeltaX", QRect(100, 98, 84, 22));
  edDeltaY = AddField(gbUserDatum, "edDeltaY", QRect(188, 98, 84, 22));
  edDeltaZ = AddField(gbUserDatum, "edDeltaZ", QRect(276, 98, 84, 22));
  AddLabel(gbUserDatum, QStringLiteral("Rot :"), 8, 124);
  edRotX = AddField(gbUserDatum, "edRotX", QRect(100, 124, 84, 22));
  edRotY = AddField(gbUserDatum, "edRotY", QRect(188, 124, 84, 22));
  edRotZ = AddField(gbUserDatum, "edRotZ", QRect(276, 124, 84, 22));
  AddLabel(gbUserDatum, QStringLiteral("Scale :"), 8, 150);
  edScale = AddField(gbUserDatum, "edScale", QRect(100, 150, 84, 22));
  butReturn = new QPushButton(QStringLiteral("Return"), gbUserDatum);
  butReturn->setObjectName(QStringLiteral("butReturn"));
  butReturn->setGeometry(276, 148, 84, 26);

  // Sentence lists: the operator's choices only.
  connect(cbLatLon, &QComboBox::activated, this, [this](int i) { node_->SetLatLonMsg(uint8_t(i)); });
  connect(cbCogSog, &QComboBox::activated, this, [this](int i) { node_->SetCogSogMsg(uint8_t(i)); });
  connect(cbHeading, &QComboBox::activated, this, [this](int i) { node_->SetHeadingMsg(uint8_t(i)); });
  connect(cbSetTime, &QComboBox::activated, this, [this](int i) { node_->SetSetTimeMsg(uint8_t(i)); });
  connect(cbEllipsoid, &QComboBox::activated, this, [this](int i) { cbEllipsoidChange(i); });
  connect(cbVertDatum, &QComboBox::activated, this, [this](int i) { node_->SetVertDatum(uint8_t(i)); });
  // Check boxes and radio buttons act on every change of their state, also
  // one made by the form itself.
  connect(ckbLLtoEN, &QCheckBox::toggled, this, [this] { ckbLLtoENClick(); });
  connect(radUTM, &QRadioButton::toggled, this, [this](bool on) {
    if (!on) return;
    node_->SetIsUTM(radUTM->isChecked());
    UpdateEnables();
  });
  connect(radOSGB, &QRadioButton::toggled, this, [this](bool on) {
    if (!on) return;
    node_->SetIsUTM(!radOSGB->isChecked());
    UpdateEnables();
  });
  connect(CheckBoxUTMZoneOverride, &QCheckBox::toggled, this, [this] { CheckBoxUTMZoneOverrideClick(); });
  connect(SpinEditMeridian, &QSpinBox::valueChanged, this, [this] { UTMZoneChanged(); });
  connect(ComboBoxParallel, &QComboBox::currentIndexChanged, this, [this] { UTMZoneChanged(); });
  connect(cbUserDatumEn, &QCheckBox::toggled, this, [this] { cbUserDatumEnClick(); });
  connect(butEditUser, &QPushButton::clicked, this, [this] { gbUserDatum->show(); });
  for (QLineEdit *field :
       {edDatumName, edSemiMajor, edInvFlat, edDeltaX, edDeltaY, edDeltaZ, edRotX, edRotY, edRotZ, edScale})
    connect(field, &QLineEdit::textChanged, this, [this] { StoreUserDatum(); });
  connect(butReturn, &QPushButton::clicked, this, [this] { butReturnClick(); });

  FormCreate();
}

QString TfrmGPSSetup::EllipsoidArea(int index) const {
  if (index < 0 || index >= int(kEllipsoidAreas.size())) return QString();
  return QString::fromUtf8(kEllipsoidAreas[size_t(index)]);
}

void TfrmGPSSetup::FormCreate() {
  controlsFilled_ = false;
  cbLatLon->setCurrentIndex(node_->LatLonMsg);
  cbCogSog->setCurrentIndex(node_->CogSogMsg);
  cbHeading->setCurrentIndex(node_->HeadingMsg);
  cbSetTime->setCurrentIndex(node_->SetTimeMsg);
  cbEllipsoid->setCurrentIndex(node_->Ellipsoid);
  cbVertDatum->setCurrentIndex(node_->VertDatum);
  gbOSGB->move(gbUTM->pos());
  ckbLLtoEN->setChecked(node_->LLtoEN);
  radUTM->setChecked(node_->IsUTM);
  radOSGB->setChecked(!node_->IsUTM);
  UpdateEnables();
  gbUserDatum->move(2, 4);
  ShowUserDatum();
  cbUserDatumEn->setChecked(node_->ApplyDatumChange);
  gbUserDatum->hide();
  CheckBoxUTMZoneOverride->setChecked(node_->ApplyUserZone);
  GroupBoxUTMZoneOverride->setVisible(CheckBoxUTMZoneOverride->isChecked());
  SpinEditMeridian->setValue(node_->UTMeridian == 0 ? 30 : node_->UTMeridian);
  ComboBoxParallel->setCurrentText(node_->UTMParallel == 'O' ? QStringLiteral("N")
                                                             : QString(QChar(node_->UTMParallel)));
  controlsFilled_ = true;
  FormResize();
}

void TfrmGPSSetup::FormResize() {
  setFixedSize(kWidth, CheckBoxUTMZoneOverride->isChecked() ? kHeightWithZone : kHeight);
}

void TfrmGPSSetup::ShowUserDatum() {
  const TUserDatumChangeInfo &d = node_->UserDatum;
  edDatumName->setText(FromCp1252(d.Name));
  const std::pair<QLineEdit *, double> numbers[] = {{edSemiMajor, d.A}, {edInvFlat, d.InvFlat}, {edDeltaX, d.DX},
                                                    {edDeltaY, d.DY},   {edDeltaZ, d.DZ},       {edRotX, d.RX},
                                                    {edRotY, d.RY},     {edRotZ, d.RZ},         {edScale, d.Scale}};
  for (const auto &[field, value] : numbers) field->setText(QString::fromStdString(FloatToStr(value)));
}

void TfrmGPSSetup::UpdateEnables() {
  const bool ll = node_->LLtoEN;
  cbEllipsoid->setEnabled(ll && radUTM->isChecked());
  cbVertDatum->setEnabled(ll && radOSGB->isChecked());
  gbUTM->setVisible(radUTM->isChecked());
  gbOSGB->setVisible(radOSGB->isChecked());
  radUTM->setEnabled(ll);
  radOSGB->setEnabled(ll);
  stEllipsoidAreas->setText(cbEllipsoid->isEnabled() ? EllipsoidArea(cbEllipsoid->currentIndex()) : QString());
  butEditUser->setVisible(cbUserDatumEn->isChecked());
  const bool zoneAllowed = ckbLLtoEN->isChecked() && !radOSGB->isChecked();
  CheckBoxUTMZoneOverride->setEnabled(zoneAllowed);
  if (CheckBoxUTMZoneOverride->isChecked()) CheckBoxUTMZoneOverride->setChecked(zoneAllowed);
}

void TfrmGPSSetup::ckbLLtoENClick() {
  node_->SetLLtoEN(ckbLLtoEN->isChecked());
  UpdateEnables();
}

void TfrmGPSSetup::cbEllipsoidChange(int index) {
  node_->SetEllipsoid(uint8_t(index));
  if (ckbLLtoEN->isChecked()) stEllipsoidAreas->setText(EllipsoidArea(node_->Ellipsoid));
}

void TfrmGPSSetup::CheckBoxUTMZoneOverrideClick() {
  if (!controlsFilled_) return;
  const bool on = CheckBoxUTMZoneOverride->isChecked();
  GroupBoxUTMZoneOverride->setVisible(on);
  node_->ApplyUserZone = on;
  if (on) UTMZoneChanged();
  FormResize();
}

void TfrmGPSSetup::UTMZoneChanged() {
  if (!controlsFilled_) return;
  const QString letter = ComboBoxParallel->currentText();
  if (!letter.isEmpty()) node_->UTMParallel = letter.at(0).toLatin1();
  node_->UTMeridian = SpinEditMeridian->value();
}

void TfrmGPSSetup::cbUserDatumEnClick() {
  node_->ApplyDatumChange = cbUserDatumEn->isChecked();
  butEditUser->setVisible(cbUserDatumEn->isChecked());
}

bool TfrmGPSSetup::StoreUserDatum() {
  if (!controlsFilled_ || !node_) return true;
  // Every number is checked before anything is stored.
  TUserDatumChangeInfo d = node_->UserDatum;
  double *targets[] = {&d.A, &d.DX, &d.DY, &d.DZ, &d.RX, &d.RY, &d.RZ, &d.Scale, &d.InvFlat};
  QLineEdit *fields[] = {edSemiMajor, edDeltaX, edDeltaY, edDeltaZ, edRotX, edRotY, edRotZ, edScale, edInvFlat};
  for (size_t i = 0; i < std::size(fields); ++i) {
    const std::string text = fields[i]->text().toStdString();
    if (!FieldFilled(text) || !TryStrToFloat(text, *targets[i])) return false;
  }
  d.Name = ToCp1252(edDatumName->text());
  node_->UserDatum = d;
  return true;
}

void TfrmGPSSetup::butReturnClick() {
  if (StoreUserDatum())
    gbUserDatum->hide();
  else
    platform::ShowMessage(QString::fromUtf8(kDatumError));
}

bool TfrmGPSSetup::FormCloseQuery() {
  if (gbUserDatum->isVisible() && !StoreUserDatum()) {
    platform::ShowMessage(QString::fromUtf8(kDatumError));
    return false;
  }
  return true;
}

void TfrmGPSSetup::done(int result) {
  if (FormCloseQuery()) QDialog::done(result);
}

void TfrmGPSSetup::closeEvent(QCloseEvent *event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}
