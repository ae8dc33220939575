/*
 * Shows a bathy head's configuration record on two pages and writes the edited values back into
 * it. The constructor builds the controls and binds most of them to record offsets in binder_; the
 * spike filter has a binder of its own, spike_, because its bytes are not in every record.
 * LoadControls copies UserCfg into the controls and then applies the rules that depend on service
 * mode, board and comms mode; StoreControls writes back into the same buffer. The small enabling
 * methods are shared by loading and by the click handlers, so both follow the same rules.
 */
#include "heads/dialogs/DigBatCfgSetup.h"

#include "core/settings/RegistryCtrl.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgControls.h"
#include "heads/controls/ComBoardControls.h"
#include "heads/controls/RadioGroup.h"
#include "heads/node/ConHead.h"
#include "platform/Print.h"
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

using namespace cfg;

// The index of a name fixes its edit's label, its place in the grid and its eight bytes in the
// record, so the order must match kCoefficientFields. T1 at index 9 is the double at 96 + 8 * 9 =
// 168.
const QStringList TfrmDigBatCfgSetup::kCoefficientNames = {"U0", "Y1", "Y2", "Y3", "C1", "C2", "C3",
                                                           "D1", "D2", "T1", "T2", "T3", "T4", "T5"};

namespace {

// Byte offsets into the record. The fourteen doubles from 96 end at 96 + 14 * 8 = 208, where the
// zero word starts; the density constant follows at 212 and the spike filter at 216.
constexpr uint16_t kLengthWord = 4, kMainBaudLow = 24, kSerial = 47, kRunTime = 59, kStandAlone = 63, kCommsMain = 70,
                   kBoardIds = 75, kIp = 84, kMac = 88, kCoefficients = 96, kZeroWord = 208, kDensity = 212,
                   kSpike = 216;
// Held in the stand-alone byte in place of a free-run mode.
constexpr uint8_t kNotStandAlone = 255;
// The constant the unit expects after its coefficients.
constexpr uint32_t kDensityBits = 0x416312D0; // 14.1920929f
const char *const kCoefficientFields[14] = {"DQ U0", "DQ Y1", "DQ Y2", "DQ Y3", "DQ C1", "DQ C2", "DQ C3",
                                            "DQ D1", "DQ D2", "DQ T1", "DQ T2", "DQ T3", "DQ T4", "DQ T5"};
// The longest serial number text: 4294967295 shows as "42949672-95".
constexpr int kSerialChars = 11;

} // namespace

TfrmDigBatCfgSetup::TfrmDigBatCfgSetup(QObject *owner, QWidget *parent) : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle(tr("V7 Bathy Setup"));
  QWidget *c = Client();
  auto *top = new QVBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);
  PageControl1 = new QTabWidget(c);
  PageControl1->setObjectName("PageControl1");
  top->addWidget(PageControl1);

  tabHeadInfo = new QWidget;
  tabHeadInfo->setObjectName("tabHeadInfo");
  auto *info = new QGridLayout(tabHeadInfo);
  QGroupBox *ident = NewGroup(tabHeadInfo, "gbIdentity", tr("Head Info"));
  TRows id(ident);
  id.Add(tr("CPU Serial No."), se_HdSerialNumber = new QLineEdit(ident));
  se_HdSerialNumber->setObjectName("se_HdSerialNumber");
  se_HdSerialNumber->setMaxLength(kSerialChars);
  id.Add(tr("DQ Serial No."), seDqSerNo = NewEdit(ident, "seDqSerNo", 0));
  id.Add(tr("CT Serial No."), seCtSerNo = NewEdit(ident, "seCtSerNo", 0));
  id.Add(tr("Run Time"), panRunTime = NewPanel(ident, "panRunTime"));
  id.Add(tr("Board Rev"), panBoardRev = NewPanel(ident, "panBoardRev"));
  id.AddWide(chkEmulateV3 = NewCheck(ident, "chkEmulateV3", tr("Emulate V3 Bathy")));
  id.AddWide(chkAuxAltimeter = NewCheck(ident, "chkAuxAltimeter", tr("Aux Altimeter Enabled")));
  id.AddWide(chkCTCalMode = NewCheck(ident, "chkCTCalMode", tr("CT Cal Mode On")));
  id.AddWide(chkNoCTSensor = NewCheck(ident, "chkNoCTSensor", tr("No CT Sensor")));
  info->addWidget(ident, 0, 0, 2, 1);

  auto *standAlone = new QVBoxLayout;
  standAlone->addWidget(chkStandAlone = NewCheck(tabHeadInfo, "chkStandAlone", tr("Stand Alone")));
  // The position of an item is the value of the stand-alone byte: 4Hz Free Run is stored as 1.
  standAlone->addWidget(cmbSAMode = NewList(tabHeadInfo, "cmbSAMode",
                                            {"Interrogate", "4Hz Free Run", "2Hz Free Run", "1Hz Free Run",
                                             "0.5Hz Free Run", "0.2Hz Free Run", "0.1Hz Free Run"}));
  gbStandalone = NewGroup(tabHeadInfo, "gbStandalone", tr("Stand Alone (Free Run Select)"));
  TRows sa(gbStandalone);
  sa.Add(tr("Output Format"),
         cbOutputFormat = NewList(gbStandalone, "cbOutputFormat",
                                  {"VEKV4", "V4 CSV", "CTD", "CTDA", "CTDA SV", "SV", "C SV", "T SV", "P SV", "P"}));
  sa.Add(tr("VOS Equation"), cbEquationSelect = NewList(gbStandalone, "cbEquationSelect",
                                                        {"None (Don't Calc)", "Chen & Millero", "DelGrosso", "Wood",
                                                         "Wilson", "Mackenzie", "Coppens", "Medwin", "Leroy"}));
  standAlone->addWidget(gbStandalone);
  info->addLayout(standAlone, 0, 1);

  gbCommsMode = NewGroup(tabHeadInfo, "gbCommsMode", tr("Comms Mode"));
  TRows cm(gbCommsMode);
  cm.Add(tr("Main"), cbCommsModeMain = NewList(gbCommsMode, "cbCommsModeMain"));
  cm.Add(tr("Aux"), cbCommsModeAux = NewList(gbCommsMode, "cbCommsModeAux"));
  cm.Add(tr("Aux Rate"), seAuxCommRate = NewEdit(gbCommsMode, "seAuxCommRate", 0), "ms");
  seAuxCommRate->SetIncrement(100);
  cm.AddWide(chkHalfDuplex = NewCheck(gbCommsMode, "chkHalfDuplex", tr("Half Duplex")));
  cm.AddWide(chkDisAutoComms = NewCheck(gbCommsMode, "chkDisAutoComms", tr("Disable AutoComms")));
  info->addWidget(gbCommsMode, 1, 1);

  // The component creates its own group boxes, which are placed in this page's grid below; the
  // offsets passed here tell it where its fields lie in the record.
  ComBoard = new TComBoardControls(tabHeadInfo, {kBoardIds, kIp, kMac, 10239, LED_Yellow, LED_Blink});
  info->addWidget(ComBoard->gbBoardIDs, 2, 0);
  auto *lan = new QVBoxLayout;
  lan->addWidget(ComBoard->gbLANMode);
  gbAuxPortMode = new TRadioGroup(tr("Aux Port Mode"), {"On", "Off"}, tabHeadInfo, 2);
  gbAuxPortMode->setObjectName("gbAuxPortMode");
  lan->addWidget(gbAuxPortMode);
  info->addLayout(lan, 2, 1);
  info->addWidget(ComBoard->gbIPAddress, 3, 0, 1, 2);
  info->addWidget(ComBoard->gbMACAddress, 4, 0, 1, 2);
  info->setRowStretch(5, 1);
  PageControl1->addTab(tabHeadInfo, tr("Head Info"));

  tabCoeffs = new QWidget;
  tabCoeffs->setObjectName("tabCoeffs");
  auto *coeffs = new QHBoxLayout(tabCoeffs);
  gbDigiQuartz = NewGroup(tabCoeffs, "gbDigiQuartz", tr("DigiQuartz"));
  auto *dq = new QGridLayout(gbDigiQuartz);
  // Seven rows in two column pairs: index 9 goes to row 2, with its label in column 2 and its edit
  // in column 3.
  for (int i = 0; i < 14; ++i) {
    ceDq[size_t(i)] = NewEdit(gbDigiQuartz, qPrintable("ceDq" + kCoefficientNames[i]));
    dq->addWidget(new QLabel(kCoefficientNames[i], gbDigiQuartz), i % 7, (i / 7) * 2);
    dq->addWidget(ceDq[size_t(i)], i % 7, (i / 7) * 2 + 1);
  }
  coeffs->addWidget(gbDigiQuartz);
  gbSpikeFilter = NewGroup(tabCoeffs, "gbSpikeFilter", tr("Spike Filter"));
  TRows sf(gbSpikeFilter);
  sf.AddWide(chkSpikeFilter = NewCheck(gbSpikeFilter, "chkSpikeFilter", tr("Spike Filter On")));
  sf.Add(tr("Threshold"), seSpikeThresh = NewEdit(gbSpikeFilter, "seSpikeThresh", 0), "(mbar)");
  coeffs->addWidget(gbSpikeFilter, 0, Qt::AlignTop);
  PageControl1->addTab(tabCoeffs, tr("Coeffs"));

  auto *buttons = new QHBoxLayout;
  // Each tuple carries the address of a button member, so creating the button in the loop also
  // sets that member, which the connections below rely on.
  for (auto [button, name, text] :
       {std::tuple{&btnPrint, "btnPrint", tr("Print")}, std::tuple{&btnLoadCfg, "btnLoadCfg", tr("Load Cfg")},
        std::tuple{&btnSaveCfg, "btnSaveCfg", tr("Save Cfg")},
        std::tuple{&btnGetHdCode, "btnGetHdCode", tr("Get Hd Code")},
        std::tuple{&btnPrgHdCode, "btnPrgHdCode", tr("Prg Hd Code")}})
    buttons->addWidget(*button = NewButton(c, name, text));
  buttons->addStretch(1);
  top->addLayout(buttons);

  // The record.
  binder_.Serial(se_HdSerialNumber, rec::U32(kSerial).Named("CPU Serial No."))
      .Number(seDqSerNo, rec::U32(51).Named("DQ Serial No."))
      .Number(seCtSerNo, rec::U32(55).Named("CT Serial No."))
      .Choice(cbOutputFormat, rec::U8(64))
      .Choice(cbEquationSelect, rec::U8(65))
      .Check(chkEmulateV3, rec::U8(66))
      .Check(chkAuxAltimeter, rec::U8(67))
      .Check(chkCTCalMode, rec::U8(68))
      .Check(chkHalfDuplex, rec::U8(69))
      .Choice(cbCommsModeMain, rec::U8(kCommsMain))
      .Choice(cbCommsModeAux, rec::U8(71))
      .Number(seAuxCommRate, rec::U16(72).Limits(0, 10000).Named("Aux Rate"))
      .Check(chkDisAutoComms, rec::U8(74))
      .Choice(gbAuxPortMode, rec::U8(94))
      .Check(chkNoCTSensor, rec::U8(95));
  // Binds the coefficients as consecutive eight-byte doubles, in the order of the names.
  for (int i = 0; i < 14; ++i)
    binder_.Number(ceDq[size_t(i)], rec::F64(uint16_t(kCoefficients + 8 * i)).Named(kCoefficientFields[i]));
  // Kept apart from binder_ so that loading and storing a shorter record does not touch bytes
  // beyond its end.
  spike_.Check(chkSpikeFilter, rec::U8(kSpike))
      .Number(seSpikeThresh, rec::U16(kSpike + 1).Limits(10, 999).Named("Threshold"));

  // The clicked signal is not sent by setChecked, which is why LoadControls calls EnableStandAlone
  // itself.
  connect(chkStandAlone, &QCheckBox::clicked, this, [this] { EnableStandAlone(); });
  // Reacts to the user's choice and not to the index set while loading, so opening a record does
  // not raise the warning.
  connect(cbCommsModeMain, &QComboBox::activated, this, [this] {
    platform::ShowMessage(
        "WARNING: This change may result in device loss! Ensure you can use the Comms Mode that is selected.");
    // Index 2 is Ethernet or ARCNET, depending on the board. LoadControls applies the same rule to
    // the record's byte.
    chkDisAutoComms->setEnabled(ServiceMode() || cbCommsModeMain->currentIndex() == 2);
    ShowHalfDuplex();
  });
  connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  UseFileButtons(btnSaveCfg, btnLoadCfg, std::nullopt);
  connect(btnGetHdCode, &QPushButton::clicked, this, [this] { RunHeadCodeChooser(*this, true); });
  connect(btnPrgHdCode, &QPushButton::clicked, this, [this] { RunHeadCodeChooser(*this, false); });
  PageControl1->setCurrentIndex(0);
}

// Gives the exact seconds followed by a rounded-down duration. 90000 seconds are 25 hours and give
// "90000s (~1d1h)"; zero gives a plain "0".
QString TfrmDigBatCfgSetup::RunTimeText(uint32_t seconds) {
  QString text = QString::number(seconds);
  if (seconds == 0) return text;
  const uint32_t hours = seconds / 3600;
  // 168 hours still show as 7 days and 0 hours. From 169 hours on the hours are dropped, so 608400
  // seconds give "608400s (~1w0d)".
  if (hours < 169) return text + QString("s (~%1d%2h)").arg(hours / 24).arg(hours % 24);
  const uint32_t days = seconds / 86400;
  return text + QString("s (~%1w%2d)").arg(days / 7).arg(days % 7);
}

// The lists depend on the board, but RS232 stays at 0 and RS485 at 1 in both, which ShowHalfDuplex
// relies on. Clearing a box loses its selection, so this must run before binder_.Load selects the
// recorded modes.
void TfrmDigBatCfgSetup::FillCommsLists(bool ethernet) {
  const QStringList aux = ethernet ? QStringList{"RS232", "RS485"} : QStringList{"RS232", "RS485", "ARCNET"};
  const QStringList main = ethernet ? QStringList{"RS232", "RS485", "Ethernet"} : aux;
  for (auto [box, items] : {std::pair{cbCommsModeMain, main}, std::pair{cbCommsModeAux, aux}}) {
    // Keeps the box silent while it is emptied and refilled, when its index passes through values
    // nobody chose.
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(items);
  }
}

// The mode list sits beside the group box rather than inside it, so it has to be enabled
// separately.
void TfrmDigBatCfgSetup::EnableStandAlone() {
  const bool on = chkStandAlone->isChecked();
  for (QWidget *w : {static_cast<QWidget *>(gbStandalone), static_cast<QWidget *>(cmbSAMode)}) w->setEnabled(on);
}

// RS485 on the main port forces half duplex on and locks the box. Switching to another mode
// unlocks it but leaves it checked, for the user to clear.
void TfrmDigBatCfgSetup::ShowHalfDuplex() {
  const bool rs485 = cbCommsModeMain->currentIndex() == 1;
  if (rs485) chkHalfDuplex->setChecked(true);
  chkHalfDuplex->setEnabled(!rs485);
}

// The order matters: the comms lists need the board state, binder_ needs the filled lists, and the
// rules that read a check box or a list index need the values binder_ has loaded.
void TfrmDigBatCfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  const ByteSpan r(UserCfg);
  const bool service = ServiceMode();
  panBoardRev->setText(GenericHeadName());
  panRunTime->setText(Head() && Head()->RegCtrl() ? RunTimeText(GetLE<uint32_t>(r, kRunTime)) : QString());
  se_HdSerialNumber->setEnabled(service);

  const uint8_t mode = r[kStandAlone];
  chkStandAlone->setChecked(mode != kNotStandAlone);
  // A head that is not stand-alone gets 4Hz Free Run preselected, ready for when the box is
  // checked. A mode beyond the seven items, such as 9, leaves the list without a selection.
  cmbSAMode->setCurrentIndex(mode != kNotStandAlone ? (mode < cmbSAMode->count() ? mode : -1) : 1);
  EnableStandAlone();

  ComBoard->Load(r, service);
  FillCommsLists(ComBoard->Ethernet());
  binder_.Load(r);
  chkEmulateV3->setEnabled(service);
  // Outside service mode a calibration mode that is on can be switched off, but once a record with
  // it off is loaded it cannot be switched on.
  chkCTCalMode->setEnabled(service || chkCTCalMode->isChecked());
  // The filter takes one byte at 216 and two at 217, so a record must be at least 219 bytes long
  // to hold it.
  const bool spike = service && GetLE<uint16_t>(r, kLengthWord) >= 219;
  gbSpikeFilter->setVisible(spike);
  if (spike) spike_.Load(r);

  // Judged by the loaded record and not by the boxes, so picking another comms mode does not
  // change these two buttons until the next load.
  const bool code = service && (r[kCommsMain] == 2 || r[kMainBaudLow] == 7);
  btnGetHdCode->setEnabled(code);
  btnPrgHdCode->setEnabled(code);
  chkDisAutoComms->setEnabled(service || r[kCommsMain] == 2);
  // Must follow binder_.Load, as it reads the main mode. A record with RS485 but half duplex off
  // is therefore shown with half duplex checked.
  ShowHalfDuplex();
  FitToContents();
}

// Writes over the existing record rather than building a new one, so bytes that nothing here
// writes keep their loaded values.
void TfrmDigBatCfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  const MutableByteSpan r(UserCfg);
  // Asks whether the group was explicitly hidden, not whether it is visible: isVisible would also
  // be false while the other page is in front, and the filter settings would then be lost.
  if (!gbSpikeFilter->isHidden()) spike_.Store(r);
  // Not stand-alone, or the free-run mode chosen; a stand-alone mode the
  // list does not know stays as it is.
  if (!chkStandAlone->isChecked())
    r[kStandAlone] = kNotStandAlone;
  else if (cmbSAMode->currentIndex() >= 0)
    r[kStandAlone] = uint8_t(cmbSAMode->currentIndex());
  binder_.Store(r);
  ComBoard->Store(r);
  // These eight bytes are written on every store, whatever the record held before. Stored
  // little-endian, the density constant becomes the bytes D0 12 63 41.
  StoreLE<uint32_t>(r, kZeroWord, 0);
  StoreLE<uint32_t>(r, kDensity, kDensityBits);
}

// Prints a picture of the dialog as it stands, so of the two pages the one in front is printed.
void TfrmDigBatCfgSetup::btnPrintClick() { platform::PrintImage({windowTitle(), grab().toImage()}); }
