/*
 * Builds the dialog's controls, ties them to byte offsets of the record and moves the values both
 * ways. binder_ serves the controls outside the calibration grids; one grid is shared by the five
 * sensor groups, so groups_ holds a binder for each and shown_ tells whose values the grid has.
 * The base runs LoadControls when the dialog is shown and StoreControls when it is accepted or
 * saved to a file. In between, a change of group stores the grid into UserCfg before refilling it,
 * so among the groups only the one on view can have edits that the record lacks.
 */
#include "heads/dialogs/AttSensCfgSetup.h"

#include "core/settings/RegistryCtrl.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgControls.h"
#include "heads/controls/CfgGrid.h"
#include "platform/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

using namespace cfg;

namespace {

// The numbers in sensors are the k from which the constructor computes record offsets; their
// position in the list gives the grid column, counted from 1. The headings run parallel to
// sensors, and rows must hold four labels because ShowSensorCal reads all four.
struct TSensorGroup {
  const char *name;
  std::vector<int> sensors;
  QStringList headings;
  QStringList rows;
};

// The order is shared: the index here is also the list index of cb_Sensor, the index into groups_
// and the value of shown_. The magnetic group has to stay at kMagGroup, which decides where the
// compass grid appears.
const TSensorGroup kGroupTable[] = {
    {"Gravity Sensors", {0, 1, 2}, {"X-Axis", "Y-Axis", "Z-Axis"}, {"Min", "Max", "Scale", "T_Corr"}},
    {"Mag Sensors", {3, 4, 5}, {"X-Axis", "Y-Axis", "Z-Axis"}, {"Min", "Max", "Scale", "T_Corr"}},
    {"Rate Sensors", {6, 7, 8}, {"X-Axis", "Y-Axis", "Z-Axis"}, {"Offset", "", "Scale", "T_Corr"}},
    {"Pressure Sensor", {9}, {"Pressure"}, {"Min", "Max", "Scale", "T_Corr"}},
    {"Tem. Sensor", {10, 11}, {"T_Ext", "T_Int"}, {"Min", "Max", "Scale", "T_Corr"}},
};

// How refusals name sensor k.
const char *const kSensorNames[] = {"Gravity X", "Gravity Y", "Gravity Z", "Mag X",   "Mag Y", "Mag Z",
                                    "Rate X",    "Rate Y",    "Rate Z",    "Pressure", "T_Ext", "T_Int"};

// The compass limits in the order the record keeps them.
constexpr uint16_t kCompass[] = {170, 172, 174, 176};

} // namespace

TfrmAttSensCfgSetup::TfrmAttSensCfgSetup(QObject *owner, QWidget *parent) : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle(tr("ZephAtt Attitude Sensor Setup"));
  QWidget *c = Client();
  auto *top = new QHBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);

  QGroupBox *cal = NewGroup(c, "gbCalibration", tr("Calibration data"));
  auto *calCol = new QVBoxLayout(cal);
  QStringList groups;
  for (const TSensorGroup &g : kGroupTable) groups << g.name;
  calCol->addWidget(cb_Sensor = NewList(cal, "cb_Sensor", groups));
  // Created with blank labels, since ShowSensorCal writes the headings and row names of the chosen
  // group.
  gr_Cal = new TCfgGrid({"", "", "", ""}, {"", "", "", ""}, cal);
  gr_Cal->setObjectName("gr_Cal");
  calCol->addWidget(gr_Cal);
  gr_CompassCal = new TCfgGrid({"", "Xmin", "Ymin", "Xmax", "Ymax"}, {tr("Compass")}, cal);
  gr_CompassCal->setObjectName("gr_CompassCal");
  calCol->addWidget(gr_CompassCal);
  auto *serial = new QHBoxLayout;
  serial->addWidget(new QLabel(tr("Serial Number"), cal));
  se_SerialNumber = new QLineEdit(cal);
  se_SerialNumber->setObjectName("se_SerialNumber");
  se_SerialNumber->setMaxLength(8);
  serial->addWidget(se_SerialNumber);
  calCol->addLayout(serial);
  calCol->addStretch(1);
  top->addWidget(cal);

  auto *right = new QVBoxLayout;
  right->addWidget(ck_V4Mode = NewCheck(c, "ck_V4Mode", tr("Force V4 Mode")));
  right->addWidget(ck_ForceDefaults = NewCheck(c, "ck_ForceDefaults", tr("Force Defaults")));
  right->addWidget(ck_AutoRun = NewCheck(c, "ck_AutoRun", tr("AutoRun")));
  right->addWidget(ck_Inverted = NewCheck(c, "ck_Inverted", tr("Unit Inverted")));
  TRows rows(new QGridLayout);
  rows.Add(tr("Output Format"),
           cb_OpFormat = NewList(c, "cb_OpFormat", {"Debug", "Tcm2", "Nmea", "RawHex", "RawCSV", "CalcHex", "CalcCSV"}));
  rows.Add(tr("Rate msecs"), se_IntervalTime = NewEdit(c, "se_IntervalTime", 0));
  right->addLayout(rows.Grid());
  right->addWidget(ck_UseGyros = NewCheck(c, "ck_UseGyros", tr("Use Gyros")));
  right->addLayout(NewFileButtons(c, btnSaveCfg, btnLoadCfg));
  right->addStretch(1);
  top->addLayout(right);
  UseFileButtons(btnSaveCfg, btnLoadCfg, kRecordLength);

  // Connected after the list is filled, so that building it does not run the handler before the
  // binders exist.
  connect(cb_Sensor, &QComboBox::currentIndexChanged, this, [this] { cb_SensorChange(); });
  // "Use Gyros" belongs to the program, not to the record: saved at once,
  // whatever the dialog's result.
  connect(ck_UseGyros, &QCheckBox::clicked, this, [this](bool on) {
    if (TRegistryCtrl *reg = Settings()) reg->WriteBool(kGyrosKey, kGyrosValue, on);
  });

  binder_.Check(ck_V4Mode, rec::U8(47))
      .Check(ck_ForceDefaults, rec::U8(48))
      .Check(ck_AutoRun, rec::U8(49))
      .Check(ck_Inverted, rec::U8(50))
      .Choice(cb_OpFormat, rec::U8(51))
      .Number(se_IntervalTime, rec::U16(58).Limits(50, 500).Named("Rate msecs"))
      .Serial(se_SerialNumber, rec::U32(52).Named("Serial Number"));
  // Sensor k: minimum (or offset), maximum, scale and temperature correction.
  for (int g = 0; g < kGroups; ++g) {
    // Each quantity is an array over k: minima from 62, maxima from 86, scales from 110 and
    // corrections from 158. Mag Y is k = 4, so its values lie at 70, 94, 126 and 162. With twelve
    // sensors the arrays meet without gaps and end at 169; the compass fills 170 to 177, which
    // makes up the 178 bytes of kRecordLength.
    const TSensorGroup &group = kGroupTable[g];
    for (size_t col = 0; col < group.sensors.size(); ++col) {
      const int k = group.sensors[col], cell = int(col) + 1;
      const std::string name = kSensorNames[k];
      // Sensors 6 to 8 are the rate sensors, whose first row is an offset, so a refusal must name
      // it that way. Their second row has a blank label but is bound like the others.
      const std::string low = name + (k >= 6 && k <= 8 ? " Offset" : " Min"), high = name + " Max",
                        scale = name + " Scale", corr = name + " T_Corr";
      groups_[size_t(g)]
          .Number(gr_Cal, 0, cell, rec::S16(uint16_t(62 + 2 * k)).Named(low.c_str()))
          .Number(gr_Cal, 1, cell, rec::S16(uint16_t(86 + 2 * k)).Named(high.c_str()))
          .Number(gr_Cal, 2, cell, rec::F32(uint16_t(110 + 4 * k)).Shown("%1.7f").Named(scale.c_str()))
          .Number(gr_Cal, 3, cell, rec::S8(uint16_t(158 + k)).Named(corr.c_str()));
    }
  }
  static const char *const kCompassNames[] = {"Compass Xmin", "Compass Ymin", "Compass Xmax", "Compass Ymax"};
  for (int i = 0; i < 4; ++i)
    groups_[kMagGroup].Number(gr_CompassCal, 0, i + 1, rec::S16(kCompass[i]).Named(kCompassNames[i]));
}

// Runs on each show and again after a file is loaded, so whatever it sets must follow from UserCfg
// and the settings alone.
void TfrmAttSensCfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  binder_.Load(UserCfg);
  // Calibration, serial number and start-up options are service settings.
  const bool service = ServiceMode();
  for (QWidget *w : std::initializer_list<QWidget *>{se_SerialNumber, ck_V4Mode, ck_ForceDefaults, ck_AutoRun,
                                                       cb_OpFormat, gr_Cal})
    w->setEnabled(service);
  // setChecked does not emit clicked, so showing the setting does not write it back.
  if (TRegistryCtrl *reg = Settings()) ck_UseGyros->setChecked(reg->ReadBool(kGyrosKey, kGyrosValue, true));
  ShowSensorCal();
}

// Reads the group from UserCfg and overwrites the grid without storing it. A caller that wants to
// keep edits has to store them first, as cb_SensorChange does.
void TfrmAttSensCfgSetup::ShowSensorCal() {
  // A list without a selection reports -1, which would index before the table.
  shown_ = std::max(0, cb_Sensor->currentIndex());
  const TSensorGroup &group = kGroupTable[shown_];
  QStringList headings{""};
  // Padded to three columns: the pressure group gives one heading and two blanks.
  for (int col = 0; col < 3; ++col) headings << (col < group.headings.size() ? group.headings[col] : QString());
  for (int row = 0; row < 4; ++row) {
    gr_Cal->SetCell(row, 0, group.rows[row]);
    // Columns the group does not use are empty and take no input.
    for (int col = 1; col <= 3; ++col) {
      // Cleared for used columns too; otherwise going from three sensors to the single pressure
      // sensor would leave old numbers in columns 2 and 3.
      gr_Cal->SetCell(row, col, QString());
      const bool used = col <= int(group.sensors.size());
      gr_Cal->item(row, col)->setFlags(used ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                            : Qt::ItemIsEnabled);
    }
  }
  gr_Cal->SetHeadings(headings);
  gr_CompassCal->setVisible(shown_ == kMagGroup);
  // Loaded only after the cells are cleared, or the new values would be wiped again.
  groups_[size_t(shown_)].Load(UserCfg);
  gr_Cal->Fit();
}

void TfrmAttSensCfgSetup::cb_SensorChange() {
  const int next = cb_Sensor->currentIndex();
  // Also ends the nested call made when a refused change sets the list back to shown_ below;
  // without it that call would try to store the same bad value again.
  if (next == shown_) return;
  // The edits of the group on view go into the record first; one that
  // cannot be stored keeps that group on view.
  auto copy = UserCfg;
  // A group is stored cell by cell and may throw halfway; working on the copy keeps a partly
  // stored group out of UserCfg.
  try {
    groups_[size_t(shown_)].Store(copy);
  } catch (const ERecordValue &e) {
    cb_Sensor->setCurrentIndex(shown_);
    platform::ShowMessage(QString::fromStdString(e.what()), windowTitle(), platform::MsgKind::Error);
    return;
  }
  // shown_ still names the old group up to here; ShowSensorCal moves it on, after the old edits
  // are in the record.
  UserCfg = copy;
  ShowSensorCal();
}

// Storing the group on view is enough, because the others were stored when they were left. An
// ERecordValue passes through to the base, which restores the record.
void TfrmAttSensCfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  binder_.Store(UserCfg);
  groups_[size_t(shown_)].Store(UserCfg);
}
