/*
 * Builds a fixed-size Qt dialog, loads its controls from the node and writes changes back through
 * the node's setters as they are made, so closing it has nothing to apply or undo. The constructor
 * creates the controls, measures the width, connects the signals and lets FormCreate load the
 * values. While that load runs, controlsFilled_ is false and holds back the zone and datum
 * handlers. UpdateEnables derives what is shown and enabled from the conversion choices and can
 * itself untick the zone override. Datum edits pass through StoreUserDatum, which also decides
 * whether the panel or the window may be left.
 */
#include "core/globals/GPSSetup.h"

#include "core/base/Text.h"
#include "core/widgets/IntEdit.h"
#include "platform/Prompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

// Entry i belongs to item i of cbEllipsoid, so both lists need the same order and length: item 6,
// GRS 80, gives the NAD 83 text and item 9, WGS 84, gives "Worldwide".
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

// The narrowest the window is; wider when its controls need it.
constexpr int kMinWidth = 380;

// The parent owns the list. Filling an empty combo box selects item 0, so that item shows until
// another index is set.
QComboBox *AddList(QWidget *parent, const char *name, const QStringList &items) {
  auto *list = new QComboBox(parent);
  list->setObjectName(QString::fromUtf8(name));
  list->addItems(items);
  return list;
}

QLineEdit *AddField(QWidget *parent, const char *name) {
  auto *edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromUtf8(name));
  return edit;
}

// A grid of label and control rows inside a group box, kept close together
// so that the window fits its fixed heights.
QGridLayout *GroupGrid(QGroupBox *group) {
  auto *grid = new QGridLayout(group);
  grid->setContentsMargins(6, 2, 6, 4);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  return grid;
}

QLabel *Label(QWidget *parent, const char *text) { return new QLabel(QString::fromUtf8(text), parent); }

QStringList ParallelLetters() {
  QStringList letters;
  for (char c = 'A'; c <= 'Z'; ++c)
    if (c != 'I' && c != 'O') letters << QString(QChar(c));
  return letters;
}

// A field that may hold a number: not empty, not a lone "-" or blank.
bool FieldFilled(const std::string &text) { return !text.empty() && text != "-" && text != " "; }

} // namespace

// The signals are connected before FormCreate loads the values, so loading already runs the check
// box, radio button, zone and text handlers. Those that must not store during the load test
// controlsFilled_, which starts false. Every control has the window or one of its group boxes as
// parent, and Qt deletes them with it.
TfrmGPSSetup::TfrmGPSSetup(TConGlobals *node, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), node_(node) {
  // Must come before FormCreate, which reads the node without testing it. Being a QPointer, node_
  // turns null by itself if the node is destroyed while the dialog still exists.
  if (!node_) node_ = CurrentGlobals.Get();
  setWindowTitle(tr("GPS Setup"));
  setModal(true);

  // Left: the sentence lists and the zone override switch. Right: the grid
  // conversion, its UTM and OSGB groups in one place. Below both, while it
  // is switched on, the zone override (the window is taller then).
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  outer->setSpacing(4);
  // The window keeps its own heights; the test of its layout shows that
  // everything fits them.
  outer->setSizeConstraint(QLayout::SetNoConstraint);
  auto *columns = new QHBoxLayout;
  columns->setSpacing(8);
  outer->addLayout(columns);
  auto *left = new QVBoxLayout;
  left->setSpacing(4);
  auto *right = new QVBoxLayout;
  right->setSpacing(0);
  columns->addLayout(left);
  columns->addLayout(right, 1);

  gbSelectMessage = new QGroupBox(QStringLiteral(" Select Message "), this);
  gbSelectMessage->setObjectName(QStringLiteral("gbSelectMessage"));
  QGridLayout *messages = GroupGrid(gbSelectMessage);
  cbLatLon = AddList(gbSelectMessage, "cbLatLon", {"None", "$GPGLL", "$GPRMC", "$GPGGA"});
  cbCogSog = AddList(gbSelectMessage, "cbCogSog", {"None", "$GPRMC", "$GPVTG"});
  cbHeading = AddList(gbSelectMessage, "cbHeading", {"None", "$GPHDT", "$HEHDT", "$PASHR"});
  cbSetTime = AddList(gbSelectMessage, "cbSetTime", {"None", "$GPGLL", "$GPRMC", "$GPGGA", "$GPZDA"});
  const std::pair<const char *, QComboBox *> rows[] = {
      {"Lat/Lon", cbLatLon}, {"Cog/Sog", cbCogSog}, {"Heading", cbHeading}, {"System Time", cbSetTime}};
  for (const auto &[text, list] : rows) {
    // Read once per pass, because adding the label makes rowCount() grow; a second read would put
    // the list one row below its label.
    const int row = messages->rowCount();
    messages->addWidget(Label(gbSelectMessage, text), row, 0);
    messages->addWidget(list, row, 1);
  }
  left->addWidget(gbSelectMessage);
  CheckBoxUTMZoneOverride = new QCheckBox(QStringLiteral("Override UTM Zone"), this);
  CheckBoxUTMZoneOverride->setObjectName(QStringLiteral("CheckBoxUTMZoneOverride"));
  left->addWidget(CheckBoxUTMZoneOverride);
  left->addStretch(1);

  ckbLLtoEN = new QCheckBox(QStringLiteral("Lat/Lon to E/N"), this);
  ckbLLtoEN->setObjectName(QStringLiteral("ckbLLtoEN"));
  radUTM = new QRadioButton(QStringLiteral("UTM"), this);
  radUTM->setObjectName(QStringLiteral("radUTM"));
  radOSGB = new QRadioButton(QStringLiteral("OSGB (from ETRS89/WGS84)"), this);
  radOSGB->setObjectName(QStringLiteral("radOSGB"));
  for (QWidget *w : std::initializer_list<QWidget *>{ckbLLtoEN, radUTM, radOSGB}) right->addWidget(w);
  right->addSpacing(4);

  gbUTM = new QGroupBox(QStringLiteral(" UTM Conversion "), this);
  gbUTM->setObjectName(QStringLiteral("gbUTM"));
  QGridLayout *utm = GroupGrid(gbUTM);
  cbEllipsoid = AddList(gbUTM, "cbEllipsoid",
                        {"Airy", "Australian National", "Bessel 1841", "Clarke 1866", "Clarke 1880", "Everest",
                         "GRS 80", "International", "Modified Airy", "WGS 84"});
  utm->addWidget(Label(gbUTM, "Ellipsoid"), 0, 0);
  utm->addWidget(cbEllipsoid, 0, 1);
  utm->addWidget(Label(gbUTM, "Area"), 1, 0, Qt::AlignTop);
  stEllipsoidAreas = new QLabel(gbUTM);
  stEllipsoidAreas->setObjectName(QStringLiteral("stEllipsoidAreas"));
  stEllipsoidAreas->setWordWrap(true);
  stEllipsoidAreas->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Room for the longest area text, which takes two lines.
  stEllipsoidAreas->setMinimumHeight(2 * stEllipsoidAreas->fontMetrics().lineSpacing());
  utm->addWidget(stEllipsoidAreas, 1, 1);
  cbUserDatumEn = new QCheckBox(QStringLiteral("User Defined Datum Shift"), gbUTM);
  cbUserDatumEn->setObjectName(QStringLiteral("cbUserDatumEn"));
  butEditUser = new QPushButton(QStringLiteral("Edit"), gbUTM);
  butEditUser->setObjectName(QStringLiteral("butEditUser"));
  butEditUser->setFixedWidth(butEditUser->fontMetrics().horizontalAdvance(butEditUser->text()) + 20);
  auto *datum = new QHBoxLayout;
  datum->addWidget(cbUserDatumEn);
  datum->addStretch(1);
  datum->addWidget(butEditUser);
  utm->addLayout(datum, 2, 0, 1, 2);
  utm->setColumnStretch(1, 1);

  gbOSGB = new QGroupBox(QStringLiteral(" OSGB36 Conversion "), this);
  gbOSGB->setObjectName(QStringLiteral("gbOSGB"));
  QGridLayout *osgb = GroupGrid(gbOSGB);
  osgb->addWidget(Label(gbOSGB, "OSTN02 Transform (\"Grid InQuest\")"), 0, 0, 1, 2);
  cbVertDatum = AddList(gbOSGB, "cbVertDatum",
                        {"Newlyn", "St Marys (Scilly Isles)", "Douglas02 (Isle of Man)", "Stornoway (Outer Hebrid)",
                         "St Kilda", "Lerwick (Shetland Isles)", "Newlyn (Orkney only)", "Fair Isle", "Flannan Isles",
                         "North Rona", "Sule Skerry", "Foula"});
  osgb->addWidget(Label(gbOSGB, "Vert Datum"), 1, 0);
  osgb->addWidget(cbVertDatum, 1, 1);
  osgb->setColumnStretch(1, 1);
  osgb->setRowStretch(2, 1);
  // The two conversion groups share one place, which each keeps while the
  // other shows.
  auto *conversion = new QGridLayout;
  for (QGroupBox *group : {gbUTM, gbOSGB}) {
    QSizePolicy policy = group->sizePolicy();
    // A hidden widget normally drops out of its layout, so without this the column could change
    // size on each switch between UTM and OSGB.
    policy.setRetainSizeWhenHidden(true);
    group->setSizePolicy(policy);
    conversion->addWidget(group, 0, 0);
  }
  right->addLayout(conversion);
  right->addStretch(1);

  GroupBoxUTMZoneOverride = new QGroupBox(QStringLiteral("UTM Zone Override:"), this);
  GroupBoxUTMZoneOverride->setObjectName(QStringLiteral("GroupBoxUTMZoneOverride"));
  auto *zone = new QHBoxLayout(GroupBoxUTMZoneOverride);
  zone->setContentsMargins(8, 2, 8, 4);
  SpinEditMeridian = NewIntSpin(GroupBoxUTMZoneOverride, "SpinEditMeridian", 1, 60);
  SpinEditMeridian->setValue(30);
  SpinEditMeridian->findChild<QLineEdit *>()->setReadOnly(true); // the arrows only
  ComboBoxParallel = AddList(GroupBoxUTMZoneOverride, "ComboBoxParallel", ParallelLetters());
  // This choice also stays when FormCreate passes a letter that is not in the list, since
  // setCurrentText does nothing on a non-editable box without a match.
  ComboBoxParallel->setCurrentText(QStringLiteral("N"));
  zone->addWidget(Label(GroupBoxUTMZoneOverride, "Meridian:"));
  zone->addWidget(SpinEditMeridian);
  zone->addSpacing(24);
  zone->addWidget(Label(GroupBoxUTMZoneOverride, "Parallel:"));
  zone->addWidget(ComboBoxParallel);
  zone->addStretch(1);
  GroupBoxUTMZoneOverride->hide();
  outer->addWidget(GroupBoxUTMZoneOverride);
  outer->addStretch(1);

  // Over the window when shown (placed and sized by FormResize), hiding
  // what is under it.
  gbUserDatum = new QGroupBox(QStringLiteral(" User Defined Geodetic Shift"), this);
  gbUserDatum->setObjectName(QStringLiteral("gbUserDatum"));
  // Without a filled background the controls beneath could show through. The panel lies above them
  // because Qt stacks a later-created sibling on top.
  gbUserDatum->setAutoFillBackground(true);
  QGridLayout *user = GroupGrid(gbUserDatum);
  edDatumName = AddField(gbUserDatum, "edDatumName");
  edSemiMajor = AddField(gbUserDatum, "edSemiMajor");
  edInvFlat = AddField(gbUserDatum, "edInvFlat");
  edDeltaX = AddField(gbUserDatum, "edDeltaX");
  edDeltaY = AddField(gbUserDatum, "edDeltaY");
  edDeltaZ = AddField(gbUserDatum, "edDeltaZ");
  edRotX = AddField(gbUserDatum, "edRotX");
  edRotY = AddField(gbUserDatum, "edRotY");
  edRotZ = AddField(gbUserDatum, "edRotZ");
  edScale = AddField(gbUserDatum, "edScale");
  butReturn = new QPushButton(QStringLiteral("Return"), gbUserDatum);
  butReturn->setObjectName(QStringLiteral("butReturn"));
  user->addWidget(Label(gbUserDatum, "Datum Name :"), 0, 0);
  user->addWidget(edDatumName, 0, 1, 1, 2);
  user->addWidget(Label(gbUserDatum, "Semi Major :"), 1, 0);
  user->addWidget(edSemiMajor, 1, 1);
  user->addWidget(Label(gbUserDatum, "1 / Flattening :"), 2, 0);
  user->addWidget(edInvFlat, 2, 1);
  user->addWidget(Label(gbUserDatum, "Delta :"), 3, 0);
  user->addWidget(Label(gbUserDatum, "Rot :"), 4, 0);
  // Columns 1 to 3 stand for X, Y and Z, so each rotation sits under the shift of the same axis: i
  // = 2 puts edDeltaZ at row 3, column 3 and edRotZ at row 4, column 3.
  for (int i = 0; i < 3; ++i) {
    user->addWidget(std::array{edDeltaX, edDeltaY, edDeltaZ}[size_t(i)], 3, 1 + i);
    user->addWidget(std::array{edRotX, edRotY, edRotZ}[size_t(i)], 4, 1 + i);
  }
  user->addWidget(Label(gbUserDatum, "Scale :"), 5, 0);
  user->addWidget(edScale, 5, 1);
  user->addWidget(butReturn, 5, 3);
  // The panel is stretched to nearly the window's height, and this empty row takes the surplus so
  // that the field rows stay together at the top.
  user->setRowStretch(6, 1);
  for (int c = 1; c <= 3; ++c) user->setColumnStretch(c, 1);

  // Measured when the layouts are complete and before FormCreate, whose FormResize uses it.
  // Layouts needing 350 pixels give 380, those needing 420 give 420. The datum panel is in no
  // layout and does not count.
  width_ = std::max(kMinWidth, outer->minimumSize().width());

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
  // Switching the conversion toggles both radio buttons, one off and one on. Only the one going on
  // acts, so the node is written once per switch.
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
  // The result is ignored here, so a half-typed number brings up no message while the user types;
  // only Return and closing report it.
  for (QLineEdit *field :
       {edDatumName, edSemiMajor, edInvFlat, edDeltaX, edDeltaY, edDeltaZ, edRotX, edRotY, edRotZ, edScale})
    connect(field, &QLineEdit::textChanged, this, [this] { StoreUserDatum(); });
  connect(butReturn, &QPushButton::clicked, this, [this] { butReturnClick(); });

  FormCreate();
}

// Any index outside 0 to 9 gives an empty text, including the -1 that a combo box reports when
// nothing is selected.
QString TfrmGPSSetup::EllipsoidArea(int index) const {
  if (index < 0 || index >= int(kEllipsoidAreas.size())) return QString();
  return QString::fromUtf8(kEllipsoidAreas[size_t(index)]);
}

void TfrmGPSSetup::FormCreate() {
  controlsFilled_ = false;
  // setCurrentIndex does not emit activated, so loading the lists writes nothing back to the node.
  cbLatLon->setCurrentIndex(node_->LatLonMsg());
  cbCogSog->setCurrentIndex(node_->CogSogMsg());
  cbHeading->setCurrentIndex(node_->HeadingMsg());
  cbSetTime->setCurrentIndex(node_->SetTimeMsg());
  cbEllipsoid->setCurrentIndex(node_->Ellipsoid());
  cbVertDatum->setCurrentIndex(node_->VertDatum());
  gbOSGB->move(gbUTM->pos());
  // Toggling here does run the handlers, but they only hand the node the value just read from it.
  // The radio buttons below work the same way.
  ckbLLtoEN->setChecked(node_->LLtoEN());
  radUTM->setChecked(node_->IsUTM());
  radOSGB->setChecked(!node_->IsUTM());
  UpdateEnables();
  ShowUserDatum();
  cbUserDatumEn->setChecked(node_->ApplyDatumChange());
  gbUserDatum->hide();
  CheckBoxUTMZoneOverride->setChecked(node_->ApplyUserZone());
  // The toggled handler returns early during loading, so the group's visibility is set here and
  // the matching height by FormResize below.
  GroupBoxUTMZoneOverride->setVisible(CheckBoxUTMZoneOverride->isChecked());
  // A stored 0 is outside the spin box's range of 1 to 60 and would be clamped to 1; it is shown
  // as zone 30 instead.
  SpinEditMeridian->setValue(node_->UTMeridian() == 0 ? 30 : node_->UTMeridian());
  ComboBoxParallel->setCurrentText(node_->UTMParallel() == 'O' ? QStringLiteral("N")
                                                             : QString(QChar(node_->UTMParallel())));
  // Set only after the last control is loaded; from here on edits of the zone and datum controls
  // reach the node.
  controlsFilled_ = true;
  FormResize();
}

// Has to run after each change of the override check box, because the height follows it: 190
// without the zone row, 265 with it. At 190 the panel becomes 182 high.
void TfrmGPSSetup::FormResize() {
  setFixedSize(width_, CheckBoxUTMZoneOverride->isChecked() ? kHeightWithZone : kHeight);
  // The user-datum panel covers the window, whatever its height.
  gbUserDatum->setGeometry(2, 4, width() - 4, height() - 8);
}

// Each setText fires textChanged and so calls StoreUserDatum, which returns at once while
// controlsFilled_ is false. Calling this later would need the flag cleared first, or partly loaded
// fields could be stored.
void TfrmGPSSetup::ShowUserDatum() {
  const TUserDatumChangeInfo &d = node_->UserDatum();
  edDatumName->setText(FromCp1252(d.Name));
  const std::pair<QLineEdit *, double> numbers[] = {{edSemiMajor, d.A}, {edInvFlat, d.InvFlat}, {edDeltaX, d.DX},
                                                    {edDeltaY, d.DY},   {edDeltaZ, d.DZ},       {edRotX, d.RX},
                                                    {edRotY, d.RY},     {edRotZ, d.RZ},         {edScale, d.Scale}};
  for (const auto &[field, value] : numbers) field->setText(QString::fromStdString(FloatToStr(value)));
}

// Takes the conversion switch from the node but the UTM or OSGB choice from the radio buttons, so
// a handler must write the node before calling this.
void TfrmGPSSetup::UpdateEnables() {
  const bool ll = node_->LLtoEN();
  cbEllipsoid->setEnabled(ll && radUTM->isChecked());
  cbVertDatum->setEnabled(ll && radOSGB->isChecked());
  gbUTM->setVisible(radUTM->isChecked());
  gbOSGB->setVisible(radOSGB->isChecked());
  radUTM->setEnabled(ll);
  radOSGB->setEnabled(ll);
  // Depends on the setEnabled call above: the area text is blank unless conversion is on and UTM
  // is chosen.
  stEllipsoidAreas->setText(cbEllipsoid->isEnabled() ? EllipsoidArea(cbEllipsoid->currentIndex()) : QString());
  butEditUser->setVisible(cbUserDatumEn->isChecked());
  const bool zoneAllowed = ckbLLtoEN->isChecked() && !radOSGB->isChecked();
  CheckBoxUTMZoneOverride->setEnabled(zoneAllowed);
  // Can only untick, not tick. With the override on, choosing OSGB makes zoneAllowed false; the
  // toggled signal then clears the node's flag, hides the zone row and shrinks the window from 265
  // to 190. Going back to UTM leaves the override off.
  if (CheckBoxUTMZoneOverride->isChecked()) CheckBoxUTMZoneOverride->setChecked(zoneAllowed);
}

void TfrmGPSSetup::ckbLLtoENClick() {
  node_->SetLLtoEN(ckbLLtoEN->isChecked());
  UpdateEnables();
}

void TfrmGPSSetup::cbEllipsoidChange(int index) {
  node_->SetEllipsoid(uint8_t(index));
  if (ckbLLtoEN->isChecked()) stEllipsoidAreas->setText(EllipsoidArea(node_->Ellipsoid()));
}

// Ignored during loading, when FormCreate sets the row and the height itself.
void TfrmGPSSetup::CheckBoxUTMZoneOverrideClick() {
  if (!controlsFilled_) return;
  const bool on = CheckBoxUTMZoneOverride->isChecked();
  GroupBoxUTMZoneOverride->setVisible(on);
  node_->SetApplyUserZone(on);
  // Stores the zone on display at once, so the node also receives values the user did not touch,
  // such as the 30 shown for a stored 0.
  if (on) UTMZoneChanged();
  FormResize();
}

// Writes letter and meridian together, whichever changed. Without the guard, loading the meridian
// in FormCreate would store the preset N over the node's letter before that letter had been read.
void TfrmGPSSetup::UTMZoneChanged() {
  if (!controlsFilled_) return;
  const QString letter = ComboBoxParallel->currentText();
  if (!letter.isEmpty()) node_->SetUTMParallel(letter.at(0).toLatin1());
  node_->SetUTMeridian(SpinEditMeridian->value());
}

// Sets the Edit button itself because UpdateEnables is not called here. The datum fields keep
// their values when the shift is switched off.
void TfrmGPSSetup::cbUserDatumEnClick() {
  node_->SetApplyDatumChange(cbUserDatumEn->isChecked());
  butEditUser->setVisible(cbUserDatumEn->isChecked());
}

// Works on a copy of the node's datum and hands it over only when all nine numbers parse. Typing
// -1.2 into edScale shows the effect: "-" fails and the node keeps its datum, "-1" is stored, and
// the finished -1.2 replaces it.
bool TfrmGPSSetup::StoreUserDatum() {
  // A destroyed node also counts as success, which lets the panel and the window close when there
  // is nothing left to store into.
  if (!controlsFilled_ || !node_) return true;
  // Every number is checked before anything is stored.
  TUserDatumChangeInfo d = node_->UserDatum();
  // Entry i here receives the number from entry i of fields, so both arrays must keep the same
  // order; InvFlat comes last in both.
  double *targets[] = {&d.A, &d.DX, &d.DY, &d.DZ, &d.RX, &d.RY, &d.RZ, &d.Scale, &d.InvFlat};
  QLineEdit *fields[] = {edSemiMajor, edDeltaX, edDeltaY, edDeltaZ, edRotX, edRotY, edRotZ, edScale, edInvFlat};
  for (size_t i = 0; i < std::size(fields); ++i) {
    const std::string text = fields[i]->text().toStdString();
    if (!FieldFilled(text) || !TryStrToFloat(text, *targets[i])) return false;
  }
  // The name is not checked, so an empty one is accepted.
  d.Name = ToCp1252(edDatumName->text());
  node_->SetUserDatum(d);
  return true;
}

void TfrmGPSSetup::butReturnClick() {
  if (StoreUserDatum())
    gbUserDatum->hide();
  else
    platform::ShowMessage(QString::fromUtf8(kDatumError));
}

// Tests the fields only while the panel is showing; Return hides it only after a successful store.
bool TfrmGPSSetup::FormCloseQuery() {
  if (gbUserDatum->isVisible() && !StoreUserDatum()) {
    platform::ShowMessage(QString::fromUtf8(kDatumError));
    return false;
  }
  return true;
}

// QDialog's accept and reject both end here, so Escape is held back by a bad field too.
void TfrmGPSSetup::done(int result) {
  if (FormCloseQuery()) QDialog::done(result);
}

// Refusing before QDialog::closeEvent keeps the error to one message, since that call goes through
// reject and done, which would ask again. When the fields are good, the second check simply
// passes.
void TfrmGPSSetup::closeEvent(QCloseEvent *event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}
