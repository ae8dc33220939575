/*
 * Builds the sonar's setup controls in code and ties them to byte offsets of the record UserCfg
 * through one binder. The constructor lays out the options and four grids, fills the revision list
 * and then makes the bindings, so the row and column of a grid cell must agree with the offset
 * worked out for it. Loading and storing run the base form first, then the binder, then one rule
 * that spans two fields: V18 emulation ticks half duplex on load, and the board revision decides
 * on store whether Dual Synth is kept.
 */
#include "heads/dialogs/SonarCfgSetup.h"

#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// StoreControls tests the revision byte for 5 to 7, which as positions in this list are WJ4-MTB,
// WJ5 and WJ5-DAP. Inserting or moving an entry would put other boards into that range.
const QStringList TfrmSonarCfgSetup::kBoardRevisions = {"WJ3",     "QW3", "QW4",     "UQ4", "WJ4",
                                                        "WJ4-MTB", "WJ5", "WJ5-DAP", "OEM"};
const QStringList TfrmSonarCfgSetup::kTxVolts = {"48V", "12V", "18V", "24V", "36V"};

namespace {

QCheckBox *Check(QWidget *parent, const char *name, const QString &caption) {
  auto *c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  return c;
}

} // namespace

TfrmSonarCfgSetup::TfrmSonarCfgSetup(QObject *owner, QWidget *parent) : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle(tr("Sonar Setup"));
  QWidget *c = Client();
  auto *top = new QHBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);

  // Options, board revision, emulation node and ElScan code.
  auto *options = new QGroupBox(tr("Options"), c);
  auto *opt = new QGridLayout(options);
  chkHasMotor = Check(options, "chkHasMotor", tr("HasMotor"));
  chkHasAux = Check(options, "chkHasAux", tr("Has Aux or Compass"));
  chkRollSensor = Check(options, "chkRollSensor", tr("Roll Sensor"));
  chkPressure = Check(options, "chkPressure", tr("Pressure/Temp"));
  chkFireBothChans = Check(options, "chkFireBothChans", tr("Fire Both Chans"));
  chkEmuV18 = Check(options, "chkEmuV18", tr("Emulate V18, Node = "));
  seV18Node = new TFloatSpinEdit(options);
  seV18Node->setObjectName("seV18Node");
  seV18Node->SetRefusesBeyondLimits(false); // refused at OK, by name
  chkAux1Sec = Check(options, "chkAux1Sec", tr("AuxComm 1 Sec Rate"));
  chkDualAxis = Check(options, "chkDualAxis", tr("Dual Axis"));
  chkStabilised = Check(options, "chkStabilised", tr("Stabilised"));
  chkHalfDuplex = Check(options, "chkHalfDuplex", tr("Half Duplex"));
  chkDualSynth = Check(options, "chkDualSynth", tr("Dual Synth"));
  cbBoardRev = new QComboBox(options);
  cbBoardRev->setObjectName("cbBoardRev");
  edtElScanCode = new QLineEdit(options);
  edtElScanCode->setObjectName("edtElScanCode");
  // The counter runs on through both loops: the first five boxes take rows 0 to 4, the emulation
  // box shares row 5 with its node, the next five take 6 to 10, board revision and ElScan code
  // take 11 and 12, and the empty row 13 gets the stretch.
  int row = 0;
  for (QCheckBox *box : {chkHasMotor, chkHasAux, chkRollSensor, chkPressure, chkFireBothChans})
    opt->addWidget(box, row++, 0, 1, 2);
  opt->addWidget(chkEmuV18, row, 0);
  opt->addWidget(seV18Node, row++, 1);
  for (QCheckBox *box : {chkAux1Sec, chkDualAxis, chkStabilised, chkHalfDuplex, chkDualSynth})
    opt->addWidget(box, row++, 0, 1, 2);
  opt->addWidget(new QLabel(tr("Board Rev"), options), row, 0);
  opt->addWidget(cbBoardRev, row++, 1);
  opt->addWidget(new QLabel(tr("ElScan Code"), options), row, 0);
  opt->addWidget(edtElScanCode, row++, 1);
  opt->setRowStretch(row, 1);
  top->addWidget(options);

  // The grids.
  grMDO = new TCfgGrid({tr("Option"), tr("Pressure"), tr("Temperature"), tr("Roll")}, {"Mul", "Div", "Offs"}, c);
  grMDO->setObjectName("grMDO");
  grChan = new TCfgGrid({tr("Option"), tr("Chan 0"), tr("Chan 1")},
                        {"PRF Cal", "SON Cal", "Tx F", "Rx F", "Slope", "POfs A", "TOfs A", "Type A", "Gain A", "HBm A",
                         "VBm A", "POfs B", "TOfs B", "Type B", "Gain B", "HBm B", "VBm B", ""},
                        c);
  grChan->setObjectName("grChan");
  grAxis = new TCfgGrid({tr("Option"), "SpR", "Spd", "LL", "RL", "Gain"}, {"Pan", "Tilt"}, c);
  grAxis->setObjectName("grAxis");
  grParametric = new TCfgGrid({tr("Option"), "CFStart", "CFEnd", "CFOpCycles", "TxVolts"}, {""}, c);
  grParametric->setObjectName("grParametric");
  // Column 0 holds the row titles, so column 4 is TxVolts; the bindings below count columns the
  // same way.
  grParametric->SetPickList(0, 4, kTxVolts);

  auto *grids = new QVBoxLayout;
  grids->addWidget(grMDO);
  grids->addWidget(grAxis);
  grids->addWidget(grParametric);
  grids->addStretch(1);
  top->addWidget(grChan, 0, Qt::AlignTop);
  top->addLayout(grids);

  FormCreate();

  // The record, in the order the controls are stored.
  binder_.Check(chkHasMotor, rec::U8(46))
      .Check(chkHasAux, rec::U8(48))
      .Check(chkRollSensor, rec::U8(50))
      .Check(chkPressure, rec::U8(58))
      .Check(chkEmuV18, rec::U8(74))
      .Number(seV18Node, rec::S16(78).Limits(0, 100).Named("Emulate V18 Node"))
      .Choice(cbBoardRev, rec::U8(76))
      .Check(chkAux1Sec, rec::U8(80))
      .Check(chkDualAxis, rec::U8(82))
      .Check(chkStabilised, rec::U8(84))
      .Check(chkHalfDuplex, rec::U8(86))
      .Check(chkDualSynth, rec::U8(176))
      .Check(chkFireBothChans, rec::U8(72))
      .Number(edtElScanCode, rec::S16(174).Named("ElScan Code"));
  // Sensor scaling: rows Mul, Div, Offs; columns pressure, temperature, roll.
  const uint16_t mdo[3][3] = {{60, 66, 52}, {62, 68, 54}, {64, 70, 56}};
  // Each sensor has three consecutive words, while a table row gathers one kind of value across
  // the sensors. The title column makes it col + 1: Div for Temperature is mdo[1][1], offset 68,
  // in grid column 2.
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) binder_.Number(grMDO, r, col + 1, rec::S16(mdo[r][col]));
  // Channels: calibration, frequencies and slope, then the transducer sets
  // channel by channel and set by set, then the last row's bytes.
  const struct {
    uint16_t chan0, chan1;
    TFieldType type;
  } chanRows[] = {{100, 102, TFieldType::S16},
                  {104, 106, TFieldType::S16},
                  {88, 90, TFieldType::U16},
                  {92, 94, TFieldType::U16},
                  {96, 98, TFieldType::U16}};
  // The table follows the grid rows PRF Cal to Slope, not the record, where the frequencies at 88
  // to 95 come before the calibrations at 100 to 107.
  for (int r = 0; r < 5; ++r) {
    binder_.Number(grChan, r, 1, rec::Field(chanRows[r].chan0, chanRows[r].type));
    binder_.Number(grChan, r, 2, rec::Field(chanRows[r].chan1, chanRows[r].type));
  }
  // A set is six words (12 bytes) and a channel two sets (24 bytes). The last cell, VBm B of Chan
  // 1, has ch 1, set 1 and k 5: offset 126 + 24 + 12 + 10 = 172, grid row 5 + 6 + 5 = 16. The
  // block ends just before the ElScan code at 174.
  for (int ch = 0; ch < 2; ++ch)
    for (int set = 0; set < 2; ++set)
      for (int k = 0; k < 6; ++k)
        binder_.Number(grChan, 5 + 6 * set + k, ch + 1, rec::S16(uint16_t(126 + 24 * ch + 12 * set + 2 * k)));
  binder_.Number(grChan, 17, 1, rec::U8(178)).Number(grChan, 17, 2, rec::U8(179));
  // Axes: pan, then tilt; the gain is held to 0..100.
  for (int a = 0; a < 2; ++a) {
    // Four words per axis, 8 bytes apart: RL of Tilt is 110 + 8 + 6 = 124. The gains lie apart
    // from them, one byte each at 184 and 185.
    for (int k = 0; k < 4; ++k) binder_.Number(grAxis, a, k + 1, rec::U16(uint16_t(110 + 8 * a + 2 * k)));
    binder_.Number(grAxis, a, 5, rec::U8(uint16_t(184 + a)).Limits(0, 100).Clamped());
  }
  // Parametric transmitter.
  binder_.Number(grParametric, 0, 1, rec::U8(180))
      .Number(grParametric, 0, 2, rec::U8(181))
      .Number(grParametric, 0, 3, rec::U8(182))
      .Choice(grParametric, 0, 4, rec::U8(183));
}

void TfrmSonarCfgSetup::FormCreate() { cbBoardRev->addItems(kBoardRevisions); }

void TfrmSonarCfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  // The half duplex rule must come after this load, which sets the same box from byte 86. It acts
  // only on loading, so the user can still untick the box before the record is stored.
  binder_.Load(UserCfg);
  // The older head's emulation runs half duplex.
  if (UserCfg[74] != 0) chkHalfDuplex->setChecked(true);
}

void TfrmSonarCfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  binder_.Store(UserCfg);
  // Only the boards with the second synthesiser keep "Dual Synth".
  const uint8_t rev = UserCfg[76];
  // The revision is read back after the binder has stored it, so the test sees the board just
  // chosen. With the box ticked, revision 6 keeps the flag, while 4 or 8 clears byte 176; the box
  // on screen is not changed.
  if (!(chkDualSynth->isChecked() && rev >= 5 && rev <= 7)) UserCfg[176] = 0;
}
