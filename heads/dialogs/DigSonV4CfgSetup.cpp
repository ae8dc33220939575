/*
 * Fills a sonar setup dialog from the UserCfg byte record and writes it back. FormCreate ties each
 * control to a record offset through several binders, kept apart because some apply to certain
 * head types or transmit drives only. LoadControls settles the head type's rules and the list
 * contents first, then loads the binders, then lets Generate derive the sampling figures;
 * StoreControls writes back the binders that apply. Loaded is the shared guard that keeps edits
 * made by code from starting another Generate, and att_ is a working copy of the record that holds
 * attitude calibration edits until the store.
 */
#include "heads/dialogs/DigSonV4CfgSetup.h"

#include "core/base/Arith.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgControls.h"
#include "heads/controls/CfgGrid.h"
#include "heads/controls/ComBoardControls.h"
#include "heads/controls/RadioGroup.h"
#include "heads/controls/RxSampling.h"
#include "heads/node/ConHead.h"
#include "platform/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

using namespace cfg;

namespace {

// The channel blocks and the device bytes after them.
constexpr uint16_t kChannel[2] = {47, 90};
namespace ch {
// Offsets inside one channel block, added to a base in kChannel. The last, TxVoltage at 42, is one
// byte, so a block is 43 bytes: channel 1 fills 47 to 89, channel 2 starts at 90 and ends at 132,
// just before kHalfDuplex at 133.
constexpr uint16_t RxFStart = 0, RxFEnd = 4, RxFiltLen = 8, SampleRate = 12, Alpha = 16, TvgSlope = 18, MacBlocks = 20,
                   PhaseLimit = 21, PhaseScaler = 22, RssiOffset = 23, Threshold = 24, DetectWidth = 25,
                   DetectOffset = 27, TxFStart = 29, TxFEnd = 33, TxPulseLen = 37, TxDuty = 41, TxVoltage = 42;
}
constexpr uint16_t kDigSonLengthWord = 4;
constexpr uint16_t kDigSonMainBaudLow = 24; // low byte of the main port's high-speed baud code
// Absolute offsets in the record. kAttCalEnd is exclusive and equals kHdSerial, so the calibration
// block is the 40 bytes from 162 to 201 and copying it leaves the serial number at 202 alone.
constexpr uint16_t kHalfDuplex = 133, kHasMotor = 134, kAxisGain = 135, kAxisPan = 137, kAxisTilt = 145,
                   kDigSonCommsMain = 153, kCommsAux = 154, kTxDrive = 155, kAuxCommRate = 156, kDualFilter = 158,
                   kAdcGain = 159, kHasAttitude = 161, kAttCal = 162, kAttCalEnd = 202, kHdSerial = 202,
                   kAttSerial = 206, kDigSonRunTime = 210, kDisAutoComms = 214, kNoComV6 = 215, kXdcrNetGain = 216,
                   kDigSonBoardIds = 218, kIpAddress = 227, kMacAddress = 231, kAuxPortMode = 237;
// The FPGA calibration record: flag, count, 16 values, 16 quality figures.
constexpr size_t kCalValues = 2, kCalQuality = 34;

// The record holds the position in this list, not the voltage, so the order is part of the record
// format: "6V" is stored as 3.
const QStringList kTxVoltages = {"Off", "2V", "3V", "6V", "12V", "20V"};
// As with the voltages, the position is what gets stored, so entries must not be reordered. Each
// channel has its own list, and BuildChannel picks between them.
const QStringList kAdcGains1 = {"0 ", "2.9", "5.8", "11.8", "14.8", "17.5", "19.5"};
const QStringList kAdcGains2 = {"0", "2.9", "5.8", "11.8", "14.8", "17.5", "19.5"};
// The order must match kGroups and attGroups_, because the index chosen in cb_Sensor is used
// directly on both.
const QStringList kSensorGroups = {"Gravity Sensors", "Mag Sensors", "Pressure Sensor", "Temp. Sensor"};
// How refusals name each channel's values.
const char *const kChannelNames[2][15] = {
    {"Chan 1 Rx F Start", "Chan 1 Rx F End", "Chan 1 Filter Len", "Chan 1 Alpha", "Chan 1 Threshold",
     "Chan 1 Detect Width", "Chan 1 Detect Offset", "Chan 1 TVG Slope", "Chan 1 RSSI Offset", "Chan 1 Phase Limit",
     "Chan 1 Phase Scaler", "Chan 1 Duty", "Chan 1 Tx F Start", "Chan 1 Tx F End", "Chan 1 Pulse Len"},
    {"Chan 2 Rx F Start", "Chan 2 Rx F End", "Chan 2 Filter Len", "Chan 2 Alpha", "Chan 2 Threshold",
     "Chan 2 Detect Width", "Chan 2 Detect Offset", "Chan 2 TVG Slope", "Chan 2 RSSI Offset", "Chan 2 Phase Limit",
     "Chan 2 Phase Scaler", "Chan 2 Duty", "Chan 2 Tx F Start", "Chan 2 Tx F End", "Chan 2 Pulse Len"}};
// The longest serial number text: 4294967295 shows as "42949672-95".
constexpr int kDigSonSerialChars = 11;

// Membership test behind the head type rules; the byte is compared as an int, and an empty set
// gives false.
bool In(uint8_t v, std::initializer_list<int> set) {
  for (int s : set)
    if (v == s) return true;
  return false;
}

// The sensors of each attitude group and their column headings.
struct TSensorGroup {
  // A group is a run of sensor indexes from 0 to 7: first is where it begins, count how many grid
  // columns it fills. The number of headings must equal count, since ShowSensorCal reads one
  // heading for each used column.
  int first, count;
  QStringList headings;
};
// The four runs follow on from each other (0 to 2, 3 to 5, 6, 7) without gap or overlap, so each
// sensor index has one place in the record and one column on screen.
const TSensorGroup kGroups[4] = {{0, 3, {"X-Axis", "Y-Axis", "Z-Axis"}},
                                 {3, 3, {"X-Axis", "Y-Axis", "Z-Axis"}},
                                 {6, 1, {"Pressure"}},
                                 {7, 1, {"T_Ext"}}};

// A serial-number edit, as long as the longest serial text.
QLineEdit *SerialEdit(QWidget *parent, const char *name) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaxLength(kDigSonSerialChars);
  return e;
}

} // namespace

// Builds the widgets first, then calls FormCreate, which binds record fields to them and so needs
// each one to exist, and last connects the buttons and boxes. No record values are loaded here;
// that is left to LoadControls.
TfrmDigSonV4CfgSetup::TfrmDigSonV4CfgSetup(QObject *owner, QWidget *parent) : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle(tr("Digital Sonar Setup"));
  QWidget *c = Client();
  auto *top = new QHBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);
  auto *left = new QVBoxLayout;
  top->addLayout(left);

  // Controls.
  gbControls = NewGroup(c, "gbControls", tr("Controls"));
  TRows rows(gbControls);
  rows.AddWide(chkHalfDuplex = NewCheck(gbControls, "chkHalfDuplex", tr("Half Duplex")));
  rows.AddWide(chkHasMotor = NewCheck(gbControls, "chkHasMotor", tr("HasMotor")));
  grAxis = new TCfgGrid({"Option", "SpR", "Spd", "LL", "RL", "Gain"}, {"Pan", "Tilt"}, gbControls);
  grAxis->setObjectName("grAxis");
  rows.AddWide(grAxis);
  rows.Add(tr("Board Rev"), panBoardRev = NewPanel(gbControls, "panBoardRev"));
  rgTxDrive = new TRadioGroup(tr("Tx Drive"), {"Normal", "Both", "PSBP"}, gbControls, 3);
  rgTxDrive->setObjectName("rgTxDrive");
  rows.AddWide(rgTxDrive);
  rows.Add(tr("Aux Comm Rate"), seAuxCommRate = NewEdit(gbControls, "seAuxCommRate", 0), "ms");
  seAuxCommRate->SetIncrement(100);
  rows.AddWide(chkDualFilter = NewCheck(gbControls, "chkDualFilter", tr("Dual Filter")));
  rows.AddWide(chkHasAttitude = NewCheck(gbControls, "chkHasAttitude", tr("Has Attitude")));
  rows.AddWide(chkDisAutoComms = NewCheck(gbControls, "chkDisAutoComms", tr("Disable AutoComms")));
  labRunTime = rows.Add(tr("Run Time (min)"), panRunTime = NewPanel(gbControls, "panRunTime"));
  left->addWidget(gbControls);

  gbCommsMode = NewGroup(c, "gbCommsMode", tr("Comms Mode"));
  TRows comms(gbCommsMode);
  comms.Add(tr("Main"), cbCommsModeMain = NewList(gbCommsMode, "cbCommsModeMain"));
  comms.Add(tr("Aux"), cbCommsModeAux = NewList(gbCommsMode, "cbCommsModeAux"));
  left->addWidget(gbCommsMode);

  gbFpga = NewGroup(c, "gbFpga", tr("FPGA"));
  TRows fpga(gbFpga);
  fpga.AddWide(panFpgaInfo = NewPanel(gbFpga, "panFpgaInfo"));
  left->addWidget(gbFpga);

  gbCommsBoard = NewGroup(c, "gbCommsBoard", tr("Comms Board Version"));
  TRows board(gbCommsBoard);
  board.AddWide(chkHasCOMV6 = NewCheck(gbCommsBoard, "chkHasCOMV6", tr("Has COMV6/V7")));
  left->addWidget(gbCommsBoard);

  auto *buttons = new QGridLayout;
  buttons->addWidget(btnSaveCfg = NewButton(c, "btnSaveCfg", tr("Save Cfg")), 0, 0);
  buttons->addWidget(btnLoadCfg = NewButton(c, "btnLoadCfg", tr("Load Cfg")), 0, 1);
  buttons->addWidget(btnGetHdCode = NewButton(c, "btnGetHdCode", tr("Get Hd Code")), 1, 0);
  buttons->addWidget(btnPrgHdCode = NewButton(c, "btnPrgHdCode", tr("Prg Hd Code")), 1, 1);
  left->addLayout(buttons);
  left->addStretch(1);

  PageControl1 = new QTabWidget(c);
  PageControl1->setObjectName("PageControl1");
  // Both channel tabs come from one builder, so Chan[0] and Chan[1] are filled here, before
  // FormCreate walks the array.
  for (int i = 0; i < 2; ++i) PageControl1->addTab(BuildChannel(i), tr("Chan %1").arg(i + 1));

  tabCalibration = new QWidget;
  tabCalibration->setObjectName("tabCalibration");
  TRows cal(tabCalibration);
  QStringList rowNames;
  for (int i = 0; i < 16; ++i) rowNames << QString::number(i);
  grCalibrationData = new TCfgGrid({"Adc Channel", "Value", "Quality"}, rowNames, tabCalibration);
  grCalibrationData->setObjectName("grCalibrationData");
  // The table shows what the FPGA reported and is bound to no record field, so editing is switched
  // off.
  grCalibrationData->setEditTriggers(QAbstractItemView::NoEditTriggers);
  cal.AddWide(grCalibrationData);
  cal.AddWide(panCalStatus = NewPanel(tabCalibration, "panCalStatus"));
  auto *calButtons = new QHBoxLayout;
  calButtons->addWidget(btnCalibrate = NewButton(tabCalibration, "btnCalibrate", tr("Calibrate")));
  calButtons->addWidget(btnZeroCalibrate = NewButton(tabCalibration, "btnZeroCalibrate", tr("Zero Calibrate")));
  // The button pair is put into grid row 2 by hand, below the table and the status panel and
  // across both columns.
  cal.Grid()->addLayout(calButtons, 2, 0, 1, 2);
  cal.Add(tr("CPU Serial No."), se_HdSerialNumber = SerialEdit(tabCalibration, "se_HdSerialNumber"));
  PageControl1->addTab(tabCalibration, tr("Calibration"));
  PageControl1->addTab(tabAttitude = BuildAttitudeTab(), tr("Attitude"));
  PageControl1->addTab(tabCOMV7 = BuildComV7Tab(), tr("COMV7"));
  top->addWidget(PageControl1, 1);

  FormCreate();

  UseFileButtons(btnSaveCfg, btnLoadCfg, std::nullopt);
  connect(btnGetHdCode, &QPushButton::clicked, this, [this] { btnGetAppCodeClick(); });
  connect(btnPrgHdCode, &QPushButton::clicked, this, [this] { btnProgAppCodeClick(); });
  // The head is looked up at each click and not captured, since there may be none; without a head
  // the click does nothing.
  connect(btnCalibrate, &QPushButton::clicked, this, [this] {
    if (TConHead *h = Head()) h->DoCalibrate();
  });
  connect(btnZeroCalibrate, &QPushButton::clicked, this, [this] {
    if (TConHead *h = Head()) h->DoZeroCalibrate();
  });
  // UpdateTxDrive has to come first: it sets PsbpMode, which Generate reads to decide whether
  // channel 1's receive values are derived or taken as typed.
  rgTxDrive->OnClick = [this](QObject *) {
    UpdateTxDrive();
    Generate();
  };
  // The dual filter decides the blocks each channel's figures use.
  connect(chkDualFilter, &QCheckBox::clicked, this, [this] {
    SetMacBlocks();
    EnableSeRxFiltLen2();
    Generate();
  });
  // This shows or hides the tab and nothing more; att_ keeps its calibration values, and
  // StoreControls still copies them into the record.
  connect(chkHasAttitude, &QCheckBox::clicked, this,
          [this](bool on) { PageControl1->setTabVisible(PageControl1->indexOf(tabAttitude), on); });
  connect(chkHasCOMV6, &QCheckBox::clicked, this, [this](bool on) {
    cbCommsModeMain->setEnabled(on);
    cbCommsModeAux->setEnabled(on);
  });
  // The activated signal comes from a choice by the user and not from setCurrentIndex, so the
  // device loss warning does not pop up while a record is loading.
  connect(cbCommsModeMain, &QComboBox::activated, this, [this] { cbCommsModeMainClick(); });
}

// Builds one channel's tab and fills Chan[i]; i is 0 or 1, while object names carry 1 or 2.
// Channel 1 also gets the PSBP transmitter group and the voltage list, which channel 2 lacks, so
// code that uses those goes to the single members and not through Chan.
QWidget *TfrmDigSonV4CfgSetup::BuildChannel(int i) {
  TChannel &k = Chan[size_t(i)];
  const QString n = QString::number(i + 1);
  auto name = [&](const char *base) { return QString(base) + n; };
  // The text from qPrintable lives until the end of the full expression, long enough for the
  // NewEdit call it is passed to. Do not keep that pointer in a variable.
  auto edit = [&](QWidget *p, const char *base, int decimals = 0) {
    return NewEdit(p, qPrintable(name(base)), decimals);
  };
  k.tab = new QWidget;
  k.tab->setObjectName(name("tabChan"));
  auto *grid = new QGridLayout(k.tab);

  k.gbReceiver = NewGroup(k.tab, qPrintable(name("gbReceiver")), tr("Receiver"));
  TRows rx(k.gbReceiver);
  rx.Add(tr("Threshold"), k.seRxThreshold = edit(k.gbReceiver, "seRxThreshold"), "dB");
  rx.Add(tr("Detect Width"), k.seRxDetectWidth = edit(k.gbReceiver, "seRxDetectWidth"), "us");
  rx.Add(tr("RSSI Offset"), k.seRssiOffset = edit(k.gbReceiver, "seRssiOffset"));
  k.labTvgSlope = rx.Add(tr("TVG Slope(%)"), k.seTvgSlope = edit(k.gbReceiver, "seTvgSlope"));
  rx.Add(tr("Detect Offset"), k.seRxDetectOffset = edit(k.gbReceiver, "seRxDetectOffset"), "us");
  grid->addWidget(k.gbReceiver, 0, 0);

  k.gbRxFilter = NewGroup(k.tab, qPrintable(name("gbRxFilter")), tr("Receiver Filter"));
  TRows f(k.gbRxFilter);
  f.Add(tr("F Start"), k.seRxFStart = edit(k.gbRxFilter, "seRxFStart"), "Hz");
  f.Add(tr("F End"), k.seRxFEnd = edit(k.gbRxFilter, "seRxFEnd"), "Hz");
  f.Add(tr("Filter Len"), k.seRxFiltLen = edit(k.gbRxFilter, "seRxFiltLen"), "us");
  f.Add(tr("Alpha"), k.seRxFiltAlpha = edit(k.gbRxFilter, "seRxFiltAlpha", 3));
  f.Add(tr("Sample Rate"), k.panRxFrequency = NewPanel(k.gbRxFilter, qPrintable(name("panRxFrequency"))));
  f.Add(tr("MAC Taps"), k.panMAC_Taps = NewPanel(k.gbRxFilter, qPrintable(name("panMAC_Taps"))));
  f.Add(tr("MAC Time"), k.panMAC_Time = NewPanel(k.gbRxFilter, qPrintable(name("panMAC_Time"))));
  f.Add(tr("MAC Blocks"), k.panMAC_Blocks = NewPanel(k.gbRxFilter, qPrintable(name("panMAC_Blocks"))));
  k.seRxFStart->SetIncrement(1000);
  k.seRxFEnd->SetIncrement(1000);
  k.seRxFiltLen->SetIncrement(10);
  k.seRxFiltAlpha->SetIncrement(0.01);
  grid->addWidget(k.gbRxFilter, 0, 1);

  k.gbTxDds = NewGroup(k.tab, qPrintable(name("gbTxDds")), tr("Transmitter DDS"));
  TRows dds(k.gbTxDds);
  dds.Add(tr("F Start"), k.seTxFStart = edit(k.gbTxDds, "seTxFStart"), "Hz");
  dds.Add(tr("F End"), k.seTxFEnd = edit(k.gbTxDds, "seTxFEnd"), "Hz");
  dds.Add(tr("Pulse Len"), k.seTxPulseLen = edit(k.gbTxDds, "seTxPulseLen"), "us");
  k.seTxFStart->SetIncrement(1000);
  k.seTxFEnd->SetIncrement(1000);
  // Channel 1's PSBP transmitter takes the DDS group's place.
  auto *txPlace = new QVBoxLayout;
  // Both transmitter groups share this column, and UpdateTxDrive shows one at a time, so the
  // visible one moves up into the same spot.
  txPlace->addWidget(k.gbTxDds);
  if (i == 0) {
    gbTxPsbp = NewGroup(k.tab, "gbTxPsbp", tr("Transmitter PSBP"));
    TRows p(gbTxPsbp);
    p.Add(tr("HF Frequency"), seTxPsbpHFStart1 = NewEdit(gbTxPsbp, "seTxPsbpHFStart1", 0), "Hz");
    p.Add(tr("LF Frequency Start"), seTxPsbpLFStart1 = NewEdit(gbTxPsbp, "seTxPsbpLFStart1", 0));
    p.Add(tr("LF Frequency End"), seTxPsbpLFEnd1 = NewEdit(gbTxPsbp, "seTxPsbpLFEnd1", 0));
    p.Add(tr("LF Frequency Inc"), seTxPsbpLFInc1 = NewEdit(gbTxPsbp, "seTxPsbpLFInc1", 0));
    p.Add(tr("LF Frequency Len"), seTxPsbpLFLen1 = NewEdit(gbTxPsbp, "seTxPsbpLFLen1", 0));
    txPlace->addWidget(gbTxPsbp);
  }
  txPlace->addStretch(1);
  grid->addLayout(txPlace, 1, 0);

  auto *right = new QVBoxLayout;
  k.gbTransmitter = NewGroup(k.tab, qPrintable(name("gbTransmitter")), tr("Transmitter"));
  TRows tx(k.gbTransmitter);
  tx.Add(tr("Duty"), k.seTxDuty = edit(k.gbTransmitter, "seTxDuty"), "/16");
  // The list is created empty here; FormCreate adds the voltages before any record is loaded.
  if (i == 0) labTxVoltage1 = tx.Add(tr("Voltage"), cmbTxVoltage1 = NewList(k.gbTransmitter, "cmbTxVoltage1"));
  right->addWidget(k.gbTransmitter);
  k.gbPhase = NewGroup(k.tab, qPrintable(name("gbPhase")), tr("Phase"));
  TRows ph(k.gbPhase);
  ph.Add(tr("Limit"), k.sePhaseLimit = edit(k.gbPhase, "sePhaseLimit"));
  ph.Add(tr("Scaler"), k.sePhaseScaler = edit(k.gbPhase, "sePhaseScaler"));
  right->addWidget(k.gbPhase);
  k.gbGain = NewGroup(k.tab, qPrintable(name("gbGain")), tr("Gain (dB)"));
  TRows g(k.gbGain);
  g.Add(tr("ADC"),
        k.cbADC8100 = NewList(k.gbGain, qPrintable(QString("cbADC8100_%1").arg(n)), i == 0 ? kAdcGains1 : kAdcGains2));
  // The label is kept because the row applies to V7 heads: ApplyHeadTypeRules hides label and edit
  // together, and LoadV7Controls shows them again.
  k.labXdcrNetGain = g.Add(tr("Xdcr Net Gain"), k.seXdcrNetGain = edit(k.gbGain, "seXdcrNetGain"));
  k.labXdcrNetGain->setObjectName(name("labXdcrNetGain"));
  right->addWidget(k.gbGain);
  right->addStretch(1);
  grid->addLayout(right, 1, 1);
  return k.tab;
}

// Builds the attitude tab and binds its grids to att_ offsets. One grid serves the four sensor
// groups in turn, so each group has its own binder in attGroups_ and ShowSensorCal loads the one
// chosen.
QWidget *TfrmDigSonV4CfgSetup::BuildAttitudeTab() {
  auto *tab = new QWidget;
  tab->setObjectName("tabAttitude");
  auto *col = new QVBoxLayout(tab);
  QGroupBox *g = NewGroup(tab, "gbCalibrationData", tr("Calibration data"));
  TRows rows(g);
  rows.AddWide(cb_Sensor = NewList(g, "cb_Sensor", kSensorGroups));
  // The third row has no name and no bound field; ShowSensorCal keeps it from being edited.
  gr_Cal = new TCfgGrid({"", "", "", ""}, {"Min", "Max", ""}, g);
  gr_Cal->setObjectName("gr_Cal");
  rows.AddWide(gr_Cal);
  gr_CompassCal = new TCfgGrid({"", "Xmin", "Ymin", "Xmax", "Ymax"}, {"Compass"}, g);
  gr_CompassCal->setObjectName("gr_CompassCal");
  rows.AddWide(gr_CompassCal);
  rows.Add(tr("Serial Number"), se_AttSerialNumber = SerialEdit(g, "se_AttSerialNumber"));
  col->addWidget(g);
  col->addStretch(1);

  // Sensor k's minimum at 170 + 2k, its maximum at 186 + 2k, in the columns
  // of its group; the compass limits in their own grid.
  for (int grp = 0; grp < 4; ++grp)
    for (int s = 0; s < kGroups[grp].count; ++s) {
      // The sensor index picks the offsets and the place in the group picks the column. For the
      // Z-axis of the mag sensors, first is 3 and s is 2, so k is 5: the minimum is at 180, the
      // maximum at 196, both in column 3.
      const int k = kGroups[grp].first + s;
      attGroups_[size_t(grp)]
          .Number(gr_Cal, 0, s + 1, rec::S16(uint16_t(170 + 2 * k)).Named("Min"))
          .Number(gr_Cal, 1, s + 1, rec::S16(uint16_t(186 + 2 * k)).Named("Max"));
    }
  // The record pairs minimum and maximum by axis (X at 162 and 164, Y at 166 and 168), while the
  // grid shows both minimums first, so the offsets do not rise from column to column.
  compass_.Number(gr_CompassCal, 0, 1, rec::S16(162).Named("Xmin"))
      .Number(gr_CompassCal, 0, 2, rec::S16(166).Named("Ymin"))
      .Number(gr_CompassCal, 0, 3, rec::S16(164).Named("Xmax"))
      .Number(gr_CompassCal, 0, 4, rec::S16(168).Named("Ymax"));

  // Connected after the list was filled, so filling it does not call ShowSensorCal before att_
  // holds a record.
  connect(cb_Sensor, &QComboBox::currentIndexChanged, this, [this] { ShowSensorCal(); });
  // Edits are kept as they happen (a cell that is no number yet waits for
  // OK, which names it).
  auto keep = [this] {
    // itemChanged fires for each finished cell, and an exception must not leave a Qt slot, so the
    // value error ends here. StoreControls calls StoreSensorCal again without this catch, and
    // there the error gets through.
    try {
      StoreSensorCal();
    } catch (const ERecordValue &) {
    }
  };
  connect(gr_Cal, &QTableWidget::itemChanged, this, keep);
  connect(gr_CompassCal, &QTableWidget::itemChanged, this, keep);
  return tab;
}

QWidget *TfrmDigSonV4CfgSetup::BuildComV7Tab() {
  auto *tab = new QWidget;
  tab->setObjectName("tabCOMV7");
  auto *grid = new QGridLayout(tab);
  // The board controls are given the offsets of the board IDs, the IP address and the MAC address,
  // and do their own loading and storing. Their groups are placed in this tab's grid.
  ComBoard = new TComBoardControls(tab, {kDigSonBoardIds, kIpAddress, kMacAddress, 17407, LED_Green, LED_On});
  grid->addWidget(ComBoard->gbBoardIDs, 0, 0, 1, 2);
  grid->addWidget(ComBoard->gbLANMode, 1, 0);
  // Placed among the board's groups but not part of ComBoard: its byte is bound in v7_.
  gbAuxPortMode = new TRadioGroup(tr("Aux Port Mode"), {"On", "Off"}, tab, 2);
  gbAuxPortMode->setObjectName("gbAuxPortMode");
  grid->addWidget(gbAuxPortMode, 1, 1);
  grid->addWidget(ComBoard->gbIPAddress, 2, 0, 1, 2);
  grid->addWidget(ComBoard->gbMACAddress, 3, 0, 1, 2);
  grid->setRowStretch(4, 1);
  return tab;
}

// Binds the record's fields to the controls, once, from the constructor. A field's binder decides
// when it is loaded and stored, so a new field belongs in the binder whose conditions in
// LoadControls and StoreControls fit it.
void TfrmDigSonV4CfgSetup::FormCreate() {
  PageControl1->setCurrentIndex(0);
  // Spin edit steps and the record's fields; the edits take the fields'
  // limits.
  for (int i = 0; i < 2; ++i) {
    const TChannel &k = Chan[size_t(i)];
    const uint16_t at = kChannel[i];
    auto f = [at](uint16_t off) { return uint16_t(at + off); };
    // Channel 1 shares binder_ with the general settings, which are loaded and stored for each
    // head type. Channel 2 has its own binder because those bytes are handled only if HasChannel2
    // holds.
    TRecordBinder &b = i == 0 ? binder_ : ch2_;
    const char *const *nm = kChannelNames[i];
    // The two frequencies are clamped to 10000 Hz at the low end, although their edits are opened
    // down to 0 further on: 5000 typed as F Start is stored as 10000. Alpha is kept in steps of
    // 0.0001, so 0.25 is 2500 in the record.
    b.Number(k.seRxFStart, rec::U32(f(ch::RxFStart)).Limits(10000, 3000000).Clamped().Named(nm[0]))
        .Number(k.seRxFEnd, rec::U32(f(ch::RxFEnd)).Limits(10000, 3000000).Clamped().Named(nm[1]))
        .Number(k.seRxFiltLen, rec::U32(f(ch::RxFiltLen)).Limits(10, 100000).Named(nm[2]))
        .Number(k.seRxFiltAlpha, rec::U16(f(ch::Alpha)).Scaled(0.0001).Limits(0, 1).Named(nm[3]))
        .Number(k.seRxThreshold, rec::U8(f(ch::Threshold)).Limits(0, 100).Named(nm[4]))
        .Number(k.seRxDetectWidth, rec::U16(f(ch::DetectWidth)).Limits(0, 60000).Named(nm[5]))
        .Number(k.seRxDetectOffset, rec::S16(f(ch::DetectOffset)).Limits(-1000, 1000).Named(nm[6]))
        .Number(k.seTvgSlope, rec::U16(f(ch::TvgSlope)).Limits(10, 2000).Named(nm[7]))
        .Number(k.seRssiOffset, rec::U8(f(ch::RssiOffset)).Limits(0, 200).Named(nm[8]))
        .Number(k.sePhaseLimit, rec::U8(f(ch::PhaseLimit)).Limits(0, 255).Named(nm[9]))
        .Number(k.sePhaseScaler, rec::U8(f(ch::PhaseScaler)).Limits(0, 255).Named(nm[10]))
        .Number(k.seTxDuty, rec::U8(f(ch::TxDuty)).Limits(1, 16).Named(nm[11]));
    // The DDS values have their own binders because in PSBP mode channel 1's bytes hold something
    // else, and channel 2's are to be left as they are.
    TRecordBinder &d = i == 0 ? ch1Dds_ : ch2Dds_;
    d.Number(k.seTxFStart, rec::U32(f(ch::TxFStart)).Limits(10000, 3000000).Clamped().Named(nm[12]))
        .Number(k.seTxFEnd, rec::U32(f(ch::TxFEnd)).Limits(10000, 3000000).Clamped().Named(nm[13]))
        .Number(k.seTxPulseLen, rec::U32(f(ch::TxPulseLen)).Limits(10, 10000).Named(nm[14]));
    // The edits start lower than the stored clamp.
    k.seRxFStart->SetLimits(0, 3000000);
    // These calls must follow the bindings above, which give the edits the narrower limits of
    // their fields.
    k.seRxFEnd->SetLimits(0, 3000000);
    k.seTxFStart->SetLimits(0, 3000000);
    k.seTxFEnd->SetLimits(0, 3000000);
  }
  // These fields lie over channel 1's DDS values. With the block at 47, Tx F Start is at 76 and Tx
  // F End at 80: the high frequency takes the four bytes of the first, and the four LF bytes split
  // up the second. Storing both binders would make one overwrite the other, so StoreControls picks
  // one by PsbpMode.
  ch1Psbp_.Number(seTxPsbpHFStart1, rec::U32(76).Limits(0, 2000000).Named("HF Frequency"))
      .Number(seTxPsbpLFStart1, rec::U8(80).Limits(0, 15).Named("LF Frequency Start"))
      .Number(seTxPsbpLFEnd1, rec::U8(81).Limits(0, 15).Named("LF Frequency End"))
      .Number(seTxPsbpLFInc1, rec::U8(82).Limits(1, 15).Named("LF Frequency Inc"))
      .Number(seTxPsbpLFLen1, rec::U8(83).Limits(1, 255).Named("LF Frequency Len"));
  // Bound to offset 89, the last byte of channel 1's block. It has a binder to itself because head
  // types 5 and 6 alone use it.
  power_.Choice(cmbTxVoltage1, rec::U8(kChannel[0] + ch::TxVoltage), {0, TBeyondList::Last});
  cmbTxVoltage1->addItems(kTxVoltages);

  // Each serial number is bound separately because each has its own condition for being written: a
  // head with a registry store for the CPU's, head type 33 for the attitude sensor's.
  attSerial_.Serial(se_AttSerialNumber, rec::U32(kAttSerial).Named("Serial Number"));
  hdSerial_.Serial(se_HdSerialNumber, rec::U32(kHdSerial).Named("CPU Serial No."));
  binder_.Check(chkHasAttitude, rec::U8(kHasAttitude))
      .Check(chkDisAutoComms, rec::U8(kDisAutoComms))
      .Check(chkHasCOMV6, rec::U8(kNoComV6), true)
      .Check(chkHalfDuplex, rec::U8(kHalfDuplex))
      .Check(chkHasMotor, rec::U8(kHasMotor))
      .Check(chkDualFilter, rec::U8(kDualFilter));
  static const char *const kAxisNames[2][5] = {{"Pan SpR", "Pan Spd", "Pan LL", "Pan RL", "Pan Gain"},
                                               {"Tilt SpR", "Tilt Spd", "Tilt LL", "Tilt RL", "Tilt Gain"}};
  for (int row = 0; row < 2; ++row) {
    // Each axis has four 16-bit values in a row, while the two gains lie together before them.
    // Tilt LL is v = 2, at 145 + 4 = 149; the Tilt gain is at 136.
    const uint16_t at = row == 0 ? kAxisPan : kAxisTilt;
    for (int v = 0; v < 4; ++v)
      binder_.Number(grAxis, row, v + 1, rec::U16(uint16_t(at + 2 * v)).Named(kAxisNames[row][v]));
    binder_.Number(grAxis, row, 5,
                   rec::U8(uint16_t(kAxisGain + row)).Limits(0, 200).Clamped().Named(kAxisNames[row][4]));
  }
  binder_.Choice(cbCommsModeMain, rec::U8(kDigSonCommsMain))
      .Choice(cbCommsModeAux, rec::U8(kCommsAux))
      .Choice(rgTxDrive, rec::U8(kTxDrive))
      .Number(seAuxCommRate, rec::U16(kAuxCommRate).Limits(0, 10000).Named("Aux Comm Rate"))
      .Choice(Chan[0].cbADC8100, rec::U8(kAdcGain))
      .Choice(Chan[1].cbADC8100, rec::U8(kAdcGain + 1));

  // The two channels have different net gain ranges that meet at 50. These bytes are loaded and
  // stored for V7 heads only, so on other types the record keeps what it had there.
  v7_.Number(Chan[0].seXdcrNetGain, rec::U8(kXdcrNetGain).Limits(50, 80).Named("Xdcr Net Gain 1"))
      .Number(Chan[1].seXdcrNetGain, rec::U8(kXdcrNetGain + 1).Limits(20, 50).Named("Xdcr Net Gain 2"))
      .Choice(gbAuxPortMode, rec::U8(kAuxPortMode));

  // A receive value changed after the first load, or a PSBP value: the
  // figures again.
  for (const TChannel &k : Chan)
    for (TFloatSpinEdit *e : {k.seRxFStart, k.seRxFEnd, k.seRxFiltLen, k.seRxFiltAlpha})
      connect(e, &QDoubleSpinBox::valueChanged, this, [this] {
        // Loaded is false during a load and inside Generate, so a value set by code does not start
        // another round for each edit it touches.
        if (Loaded) Generate();
      });
  for (TFloatSpinEdit *e : {seTxPsbpHFStart1, seTxPsbpLFStart1, seTxPsbpLFEnd1, seTxPsbpLFInc1, seTxPsbpLFLen1})
    connect(e, &QDoubleSpinBox::valueChanged, this, [this] {
      // The same guard as for the receive edits; a PSBP value counts because channel 1's band and
      // filter length are worked out from it.
      if (Loaded) Generate();
    });
}

// TwoChannels is set by ApplyHeadTypeRules, so this answer is valid for a newly loaded record only
// after that call. Types 2 and 3 have a second channel without being in that set.
bool TfrmDigSonV4CfgSetup::HasChannel2() const { return TwoChannels || In(HeadType(), {2, 3}); }

// Decides the V7 window title, the COMV7 tab, the head code buttons and whether the V7 fields are
// loaded and stored, so those go together.
bool TfrmDigSonV4CfgSetup::V7Shown() const { return In(HeadType(), {39, 44}); }

// Rebuilds both mode lists for the head type and the board. A type 39 head on Ethernet gets RS232,
// RS485, Ethernet for Main and RS232, RS485 for Aux; without Ethernet both end in ARCNET. Position
// 2 in Main thus depends on the board. Clearing drops the selection, so binder_ must load after
// this.
void TfrmDigSonV4CfgSetup::FillCommsLists(bool ethernet) {
  const uint8_t type = HeadType();
  QStringList aux{"RS232"};
  if (type != 44) aux << "RS485";
  QStringList main = aux;
  if (ethernet)
    main << "Ethernet";
  else if (In(type, {1, 2, 30, 32, 33, 35, 36, 39})) {
    aux << "ARCNET";
    main = aux;
  }
  for (auto [box, items] : {std::pair{cbCommsModeMain, main}, std::pair{cbCommsModeAux, aux}}) {
    // Keeps the box from signalling index changes while it is emptied and filled again.
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(items);
  }
}

// Shows, hides and enables controls by head type and service mode, and sets TwoChannels. It resets
// labels and rows to their state without V7, so it must run before LoadV7Controls, which changes
// them again.
void TfrmDigSonV4CfgSetup::ApplyHeadTypeRules() {
  const uint8_t type = HeadType();
  const bool service = ServiceMode();
  auto tabShown = [this](QWidget *tab, bool on) { PageControl1->setTabVisible(PageControl1->indexOf(tab), on); };
  // Outside service mode whole tabs are disabled. A child then reports itself disabled whatever
  // its own setting, which is why Generate asks with isEnabledTo.
  Chan[0].tab->setEnabled(service);
  Chan[1].tab->setEnabled(service);
  tabCalibration->setEnabled(service);
  TwoChannels = In(type, {1, 6, 25, 33, 35, 36, 39, 44});

  // The attitude flag is at offset 161 and the other two boxes' bytes come later, so a record
  // whose length word is 161 or less ends before them and the controls are hidden.
  const bool shortRecord = GetLE<uint16_t>(ByteSpan(UserCfg), kDigSonLengthWord) <= 161;
  chkHasAttitude->setVisible(!shortRecord);
  gbCommsBoard->setVisible(!shortRecord);
  chkDisAutoComms->setVisible(!shortRecord);
  tabShown(Chan[1].tab, HasChannel2());
  // Types 5 and 6 have a selectable transmit voltage; the same flag hides the half duplex box for
  // them.
  const bool power = In(type, {5, 6});
  cmbTxVoltage1->setEnabled(power);
  cmbTxVoltage1->setVisible(power);
  labTxVoltage1->setVisible(power);
  panRunTime->setVisible(type == 33);
  labRunTime->setVisible(type == 33);
  const bool gains = In(type, {1, 33, 35, 36, 39, 44});
  for (TChannel &k : Chan) {
    k.gbPhase->setVisible(In(type, {5, 15}));
    k.gbGain->setVisible(gains);
    // The edit's upper limit follows the head type, while the field bound in FormCreate allows
    // 2000 for each type. It is set before binder_ loads so that a type 44 value above 300 fits
    // the edit.
    k.seTvgSlope->SetLimits(10, type == 44 ? 2000 : 300);
    k.labTvgSlope->setText(tr("TVG Slope(%)"));
    k.labXdcrNetGain->hide();
    k.seXdcrNetGain->hide();
  }
  chkHalfDuplex->setVisible(!power);
  gbCommsMode->setEnabled(!In(type, {5, 6, 15}));
  const bool v7 = V7Shown();
  setWindowTitle(v7 ? tr("Digital Sonar Setup (V7)") : tr("Digital Sonar Setup"));
  tabShown(tabCOMV7, v7);
  btnGetHdCode->setVisible(v7);
  btnPrgHdCode->setVisible(v7);
  chkHasMotor->setVisible(type != 44);
  grAxis->setVisible(type != 44);
  // Must stay after the general rules, because it overrides two of them: half duplex is hidden
  // although type 44 is no power type, and the auto comms box is shown even for a short record.
  if (type == 44) {
    chkHalfDuplex->hide();
    chkDisAutoComms->show();
  }
}

// Shows UserCfg in the controls. The order matters: head type rules, board, comms lists, then the
// binders, then what depends on the loaded boxes, and the figures last. Loaded stays false until
// the edits hold their values.
void TfrmDigSonV4CfgSetup::LoadControls() {
  Loaded = false;
  TBasicUserCfgSetupForm::LoadControls();
  const ByteSpan r(UserCfg);
  const uint8_t type = HeadType();

  // FPGA calibration table.
  const int count = std::min<int>(FpgaCalibration[1], 16);
  // The count byte is capped at 16, the number of entries the calibration record has room for.
  // With a count of 6, rows 6 to 15 are hidden; row 5 reads its value at 2 + 10 = 12 and its
  // quality at 34 + 10 = 44.
  for (int i = 0; i < 16; ++i) {
    grCalibrationData->setRowHidden(i, i >= count);
    grCalibrationData->SetCell(
        i, 1,
        i < count ? QString::number(GetLE<int16_t>(ByteSpan(FpgaCalibration), kCalValues + 2 * size_t(i))) : QString());
    grCalibrationData->SetCell(
        i, 2,
        i < count ? QString::number(GetLE<int16_t>(ByteSpan(FpgaCalibration), kCalQuality + 2 * size_t(i)))
                  : QString());
  }
  panCalStatus->setText(FpgaCalibration[0] ? tr("Calibrated") : tr("NOT Calibrated !!"));

  // Comes before any binder loads, since HasChannel2 below relies on the TwoChannels it sets.
  ApplyHeadTypeRules();
  TConHead *head = Head();
  TRegistryCtrl *store = head ? head->RegCtrl() : nullptr;
  panBoardRev->setText(GenericHeadName());
  // The record counts milliseconds and the panel shows whole minutes, rounded down: 5400000 shows
  // as 90. Without a head or its registry store the panel stays empty.
  panRunTime->setText(store ? QString::number(GetLE<uint32_t>(r, kDigSonRunTime) / 60000) : QString());
  // Without a head the serial number is not shown, and so not written.
  se_HdSerialNumber->clear();
  // StoreControls tests the same condition, so the field left blank here is not written over the
  // record's serial number.
  if (store) hdSerial_.Load(r);

  // The comms board decides the comms lists before their values load.
  ethernet_ = false;
  if (V7Shown()) {
    ComBoard->Load(r, ServiceMode());
    ethernet_ = ComBoard->Ethernet();
  }
  // The choices have to exist before binder_ selects one of them, and the main list needs to know
  // whether the board is on Ethernet.
  FillCommsLists(ethernet_);

  binder_.Load(r);
  // PsbpMode from the head type and the drive the record holds, before the
  // transmitter values load; both readings of channel 1's transmit bytes
  // are loaded, and only the one in force is stored.
  UpdateTxDrive();
  ch1Dds_.Load(r);
  ch1Psbp_.Load(r);
  if (HasChannel2()) {
    ch2_.Load(r);
    ch2Dds_.Load(r);
  }
  if (In(type, {5, 6})) power_.Load(r);

  // With no blocks assigned to channel 2 there is nothing to split, so the dual filter is switched
  // off and locked. This must precede SetMacBlocks and EnableSeRxFiltLen2, which both read the
  // box.
  chkDualFilter->setEnabled(r[kChannel[1] + ch::MacBlocks] != 0);
  if (!chkDualFilter->isEnabled()) chkDualFilter->setChecked(false);
  PageControl1->setTabVisible(PageControl1->indexOf(tabAttitude), chkHasAttitude->isChecked());
  chkDisAutoComms->setEnabled(ServiceMode() || r[kDigSonCommsMain] == 2);
  const bool comV6 = chkHasCOMV6->isChecked();
  cbCommsModeMain->setEnabled(comV6 || In(type, {39, 44}));
  cbCommsModeAux->setEnabled(comV6 || type == 39);
  SetMacBlocks();
  EnableSeRxFiltLen2();
  ShowHalfDuplex();
  // Runs after ApplyHeadTypeRules so that its labels and net gain rows are not reset again.
  if (V7Shown()) LoadV7Controls();

  // Attitude.
  std::copy(UserCfg.begin(), UserCfg.end(), att_.begin());
  // Reads from att_, which the copy just above has filled; calibration edits left from an earlier
  // load are gone by then.
  ShowSensorCal();
  attSerial_.Load(r);
  for (QWidget *w : {static_cast<QWidget *>(se_HdSerialNumber), static_cast<QWidget *>(se_AttSerialNumber),
                     static_cast<QWidget *>(gr_Cal), static_cast<QWidget *>(gr_CompassCal)})
    w->setEnabled(ServiceMode());

  // Set before Generate, which saves the flag and puts it back, so edits by the user count from
  // here on.
  Loaded = true;
  Generate();
  // Last, when it is settled which groups and tabs are visible.
  FitToContents();
}

// Takes the block counts from the record, not from earlier results, so switching the box back and
// forth does not add them up twice. With 4 and 2 in the record, the dual filter gives 4 and 2;
// without it both channels get 6.
void TfrmDigSonV4CfgSetup::SetMacBlocks() {
  MacBlocks1 = UserCfg[kChannel[0] + ch::MacBlocks];
  MacBlocks2 = UserCfg[kChannel[1] + ch::MacBlocks];
  // Without the dual filter both channels use all the blocks.
  if (!chkDualFilter->isChecked()) MacBlocks1 = MacBlocks2 = uint8_t(MacBlocks1 + MacBlocks2);
}

// On these head types the channels share one filter length while the dual filter is on, so channel
// 2's edit is locked and Generate copies channel 1's length into it.
void TfrmDigSonV4CfgSetup::EnableSeRxFiltLen2() {
  const bool shared = In(HeadType(), {1, 33, 35, 36, 39, 44});
  Chan[1].seRxFiltLen->setEnabled(!shared || !chkDualFilter->isChecked());
}

// The second entry of the main list forces half duplex and locks the box. Choosing another entry
// unlocks it but leaves it checked, so the user decides whether to clear it.
void TfrmDigSonV4CfgSetup::ShowHalfDuplex() {
  const bool halfOnly = cbCommsModeMain->currentIndex() == 1;
  if (halfOnly) chkHalfDuplex->setChecked(true);
  chkHalfDuplex->setEnabled(!halfOnly);
}

void TfrmDigSonV4CfgSetup::cbCommsModeMainClick() {
  platform::ShowMessage(
      "WARNING: This change may result in device loss! Ensure you can use the Comms Mode that is selected.");
  // Follows the choice on screen, where LoadControls goes by the record; outside service mode the
  // box is open for the third entry only.
  chkDisAutoComms->setEnabled(ServiceMode() || cbCommsModeMain->currentIndex() == 2);
  ShowHalfDuplex();
}

// Works out PsbpMode and fits the transmitter groups to it. Type 6 is in PSBP mode whatever the
// drive says, type 1 when the third drive is chosen, other types not at all. Generate and
// StoreControls both rely on the result, so it must be current before either runs.
void TfrmDigSonV4CfgSetup::UpdateTxDrive() {
  PsbpCapable = HeadType() == 1;
  PsbpMode = HeadType() == 6 || (PsbpCapable && rgTxDrive->ItemIndex() == 2);
  for (TChannel &k : Chan) k.gbTxDds->setVisible(!PsbpMode);
  Chan[1].gbTransmitter->setVisible(!PsbpMode);
  gbTxPsbp->setVisible(PsbpMode);
  // In PSBP mode channel 1's receive band and filter follow from the PSBP
  // values.
  for (TFloatSpinEdit *e : {Chan[0].seRxFStart, Chan[0].seRxFEnd, Chan[0].seRxFiltLen}) e->setEnabled(!PsbpMode);
  rgTxDrive->setEnabled(PsbpCapable);
}

// Asks the head for a channel's sampling rate with the given blocks and filter length, shows the
// figures and leaves the rate for StoreControls. Without a head or a positive length it returns
// with panels and rate untouched.
void TfrmDigSonV4CfgSetup::ShowFigures(int c, uint8_t blocks, std::optional<uint32_t> &rate) {
  TChannel &k = Chan[size_t(c)];
  const double length = k.seRxFiltLen->value();
  TConHead *head = Head();
  if (!(length > 0) || !head) return;
  uint32_t taps = 0;
  uint16_t divider = 0;
  // The edit holds microseconds and the head takes seconds: 200 us is passed as 0.0002.
  const uint32_t r = head->SampleSetup(blocks, taps, divider, length / 1000000.0);
  ShowRxSampling({r, taps}, k.panRxFrequency, k.panMAC_Taps, k.panMAC_Time);
  k.panMAC_Blocks->setText(QString::number(blocks));
  // No blocks give no rate: the record keeps its own.
  if (r != 0)
    rate = r;
  else
    rate.reset();
}

// Works out the values that depend on others: channel 1's receive band and filter length in PSBP
// mode, channel 2's length when it is shared, then the figures of each channel. The order counts,
// as each step reads the edits set by the one before.
void TfrmDigSonV4CfgSetup::Generate() {
  // Deriving channel 1's values changes edits that call back here.
  const bool wasLoaded = Loaded;
  Loaded = false;
  TChannel &one = Chan[0];
  bool figures1 = true;
  if (PsbpMode) {
    const double hf = seTxPsbpHFStart1->value();
    const int lfStart = int(seTxPsbpLFStart1->value()), lfEnd = int(seTxPsbpLFEnd1->value());
    // At least 1 each: an increment of 0 would keep the loop below from ending.
    const int inc = std::max(1, int(seTxPsbpLFInc1->value())), len = std::max(1, int(seTxPsbpLFLen1->value()));
    int sum = 0;
    // Adds up the divisors stepped through. With 1200000 Hz, start 3, end 5, increment 1 and
    // length 10 the sum is 12: the band runs from 1200000 / 6 = 200000 to 1200000 / 10 = 120000
    // Hz, and the filter length is 2 * 10 * 12 / 1200000 s = 200 us.
    for (int d = lfStart; d <= lfEnd; d += inc) sum += d;
    const std::optional<double> start = Quotient(hf, lfStart * 2.0), end = Quotient(hf, lfEnd * 2.0),
                                length = Quotient(2.0 * len * sum, hf);
    // A zero divisor or high frequency derives nothing: the figures say so.
    if (start && end && length) {
      one.seRxFStart->setValue(*start);
      one.seRxFEnd->setValue(*end);
      // Held to what the filter can take.
      one.seRxFiltLen->setValue(std::clamp(double(Round(*length * 1000000.0)), 10.0, 100000.0));
    } else {
      figures1 = false;
      for (QLabel *l : {one.panRxFrequency, one.panMAC_Taps, one.panMAC_Time}) l->setText(kNotAvailable);
      // With no rate derived, StoreControls leaves the sample rate in the record as it is.
      SampleRate1.reset();
    }
  }
  // Held to what the filter can take: channel 1's stored length may lie
  // beyond it.
  if (!Chan[1].seRxFiltLen->isEnabledTo(Chan[1].tab))
    Chan[1].seRxFiltLen->setValue(std::clamp(one.seRxFiltLen->value(), 10.0, 100000.0));
  // Skipped when nothing was derived, because it would put figures for the old filter length over
  // the notice.
  if (figures1) ShowFigures(0, MacBlocks1, SampleRate1);
  // If channel 2 has no blocks of its own, its figures are worked out with channel 1's.
  if (HasChannel2()) ShowFigures(1, MacBlocks2 ? MacBlocks2 : MacBlocks1, SampleRate2);
  // Restores the earlier value instead of setting true, so a call made during a load would not end
  // that load's guard.
  Loaded = wasLoaded;
}

// Loads the chosen group from att_ into the shared grid. Having no selection, index -1, counts as
// the first group.
void TfrmDigSonV4CfgSetup::ShowSensorCal() {
  const int grp = std::clamp(cb_Sensor->currentIndex(), 0, 3);
  // Remembers whose values the cells hold, so that StoreSensorCal writes them to that group's
  // offsets.
  attGroupShown_ = grp;
  // Clearing cells and changing flags both raise itemChanged; unblocked, each would store a
  // half-filled grid into att_.
  const QSignalBlocker quiet(gr_Cal), quietCompass(gr_CompassCal);
  gr_CompassCal->setVisible(grp == 1);
  QStringList headings{""};
  for (int col = 1; col < 4; ++col) {
    const bool used = col <= kGroups[grp].count;
    headings << (used ? kGroups[grp].headings[col - 1] : QString());
    for (int row = 0; row < 3; ++row) {
      gr_Cal->SetCell(row, col, QString());
      QTableWidgetItem *item = gr_Cal->item(row, col);
      // Editable are the Min and Max cells of columns the group uses; the rest have no field
      // behind them.
      item->setFlags(used && row < 2 ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                     : Qt::ItemIsEnabled);
    }
  }
  gr_Cal->setHorizontalHeaderLabels(headings);
  attGroups_[size_t(grp)].Load(att_);
  if (grp == 1) compass_.Load(att_);
}

// Writes back the group on screen alone. The others need no store, as their edits went into att_
// while they were shown. A cell that is no number raises ERecordValue.
void TfrmDigSonV4CfgSetup::StoreSensorCal() {
  attGroups_[size_t(attGroupShown_)].Store(att_);
  if (attGroupShown_ == 1) compass_.Store(att_);
}

void TfrmDigSonV4CfgSetup::LoadV7Controls() {
  const ByteSpan r(UserCfg);
  // Goes by the record as loaded, not by the list on screen, so choosing another main mode does
  // not change these buttons until the next load.
  const bool codeEnabled = ServiceMode() && (r[kDigSonCommsMain] == 2 || r[kDigSonMainBaudLow] == 7);
  btnGetHdCode->setEnabled(codeEnabled);
  btnPrgHdCode->setEnabled(codeEnabled);
  for (TChannel &k : Chan) {
    // On V7 heads the same field and edit as the TVG slope are labelled as absorption; only the
    // caption changes here.
    k.labTvgSlope->setText(tr("Absorption(db/km)"));
    k.labXdcrNetGain->show();
    k.seXdcrNetGain->show();
  }
  v7_.Load(r);
}

// Called for V7 heads only, matching the load, so the board and net gain bytes of other heads are
// left alone.
void TfrmDigSonV4CfgSetup::StoreV7Controls() {
  v7_.Store(UserCfg);
  ComBoard->Store(UserCfg);
}

// Writes the controls into UserCfg, under the same conditions as the load where a control was left
// unloaded. Bytes with no binder in force keep their loaded values.
void TfrmDigSonV4CfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  const uint8_t type = HeadType();
  // Fetches the grid once more, this time without a catch: a bad cell stops the store before any
  // calibration byte reaches UserCfg.
  StoreSensorCal();
  // Copies the calibration bytes only. The rest of att_ dates from the load, and copying it would
  // bring back old values of other fields.
  std::copy(att_.begin() + kAttCal, att_.begin() + kAttCalEnd, UserCfg.begin() + kAttCal);

  // The attitude sensor's serial number is the sensor's only on head type 33.
  if (type == 33) attSerial_.Store(UserCfg);
  if (Head() && Head()->RegCtrl()) hdSerial_.Store(UserCfg);

  binder_.Store(UserCfg);
  if (In(type, {5, 6})) power_.Store(UserCfg);
  if (V7Shown()) StoreV7Controls();
  (PsbpMode ? ch1Psbp_ : ch1Dds_).Store(UserCfg);
  // The rate has no control of its own; it comes from the last Generate and goes to 47 + 12 = 59.
  // If none was derived, the stored rate stands.
  if (SampleRate1) StoreLE<uint32_t>(MutableByteSpan(UserCfg), kChannel[0] + ch::SampleRate, *SampleRate1);
  if (HasChannel2()) {
    ch2_.Store(UserCfg);
    // In PSBP mode channel 2's DDS edits are hidden, so its transmit bytes stay as they were
    // loaded.
    if (!PsbpMode) ch2Dds_.Store(UserCfg);
    if (SampleRate2) StoreLE<uint32_t>(MutableByteSpan(UserCfg), kChannel[1] + ch::SampleRate, *SampleRate2);
  }
}

// Both head code buttons lead to the same chooser; the flag is true for reading the code out and
// false for programming it.
void TfrmDigSonV4CfgSetup::btnGetAppCodeClick() { RunHeadCodeChooser(*this, true); }

void TfrmDigSonV4CfgSetup::btnProgAppCodeClick() { RunHeadCodeChooser(*this, false); }
