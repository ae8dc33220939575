/*
 * Shows and stores the modem's record, shaping the dialog by how much of the record the unit's
 * length word covers. DoShow comes first: it turns the length into the Has flags, shows or hides
 * controls and fills the mode list, then passes on to the base class. LoadControls rebuilds the
 * lists that depend on the ID bits before binder_ selects entries in them. The battery threshold
 * has its own binder, battery_, and batteryLoaded_ makes sure it is stored only if it was loaded.
 */
#include "heads/dialogs/Kor100ModemCfgSetup.h"

#include "core/exchange/ConNode.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgControls.h"
#include "heads/controls/RadioGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace cfg;

// The first ten codes serve as the header codes and the first five equal kDataCodes, so a code has
// the same position in whichever of the lists contain it. Inserting or reordering entries would
// break that.
const QStringList TfrmKor100ModemCfgSetup::kFrequencyCodes = {"0408", "0812", "1620", "2024", "2428", "0804",
                                                              "1208", "2016", "2420", "2824", "0816", "1624",
                                                              "2028", "1608", "2416", "2820"};
const QStringList TfrmKor100ModemCfgSetup::kDataCodes = {"0408", "0812", "1620", "2024", "2428"};
const QStringList TfrmKor100ModemCfgSetup::kIdBits = {"IdM0",     "IdM 1",    "IdM 1-3",   "IdM 1-7",  "IdM 1-15",
                                                      "IdM 1-31", "IdM 1-63", "IdM 1-127", "IdM 1-255"};

namespace {

// The first four entries of both lists correspond, so a position keeps its meaning when DoShow
// swaps one list for the other. Only the newer list has a fifth.
const QStringList kOldModes = {"Surface Modem", "SubSea Modem", "Responder", "Transponder"};
const QStringList kNewModes = {"Surface Modem", "SubSea  Modem", "Responder(Serial)", "Transponder",
                               "Responder(Pulse)"};
constexpr int kDataBitsTotal = 32;

// Gives whole seconds with a rough reading in larger units: 100000 becomes "100000s (~1d3h)" and
// 1000000 becomes "1000000s (~1w4d)". Weeks take over from 169 hours on, so exactly seven days
// still reads "7d0h". Zero gives a bare "0".
QString RunTimeText(double seconds) {
  const auto s = uint32_t(seconds);
  QString text = QString::number(s);
  if (s == 0) return text;
  if (s / 3600 < 169) return text + QString::asprintf("s (~%dd%dh)", int(s / 86400), int((s / 3600) % 24));
  return text + QString::asprintf("s (~%dw%dd)", int(s / 604800), int((s / 86400) % 7));
}

} // namespace

TfrmKor100ModemCfgSetup::TfrmKor100ModemCfgSetup(QObject *owner, QWidget *parent)
    : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle(tr("Pellix Modem Setup"));
  QWidget *c = Client();
  auto *top = new QVBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);

  gb_Settings = NewGroup(c, "gb_Settings", tr("Modem Settings"));
  auto *cols = new QHBoxLayout(gb_Settings);
  TRows left(new QGridLayout), right(new QGridLayout);
  cols->addLayout(left.Grid());
  cols->addLayout(right.Grid());
  QWidget *g = gb_Settings;
  left.Add(tr("Power Supply"), cb_PSUType = NewList(g, "cb_PSUType", {"9-30 VDC", "9-50 VDC", "22-26 VDC"}));
  left.Add(tr("Transmitter"),
           cb_TXPower = NewList(g, "cb_TXPower", {"No Transmit", "Custom Tx", "Low Power", "Med Power", "High Power"}));
  left.Add(tr("Duty Cycle"), seTxDuty = NewEdit(g, "seTxDuty", 0), "/16");
  left.Add(tr("Unit OpMode"), cb_UnitMode = NewList(g, "cb_UnitMode", kOldModes));
  left.Add(tr("RxHdr  Code"), cb_SyncFCode = NewList(g, "cb_SyncFCode", kFrequencyCodes.mid(0, 10)));
  left.Add(tr("NavTxCode"), cb_USBLFCode = NewList(g, "cb_USBLFCode", kFrequencyCodes));
  left.Add(tr("Data Code"), cb_DataFCode = NewList(g, "cb_DataFCode", kDataCodes));
  left.Add(tr("Bit Rate"), cb_BitRate = NewList(g, "cb_BitRate", {"40 Bps", "100 Bps"}));
  left.Add(tr("AuxPort"), cb_AuxPortMode = NewList(g, "cb_AuxPortMode", {"Disabled", "Custom1", "Button"}));
  left.Stretch();
  right.Add(tr("ID Bits"), cb_IDBits = NewList(g, "cb_IDBits", kIdBits));
  // This list and the ID code list start empty; cb_IDBitsChange fills them.
  right.Add(tr("Data Bits"), cb_PktBits = NewList(g, "cb_PktBits"));
  right.Add(tr("ID Code"), cb_UnitID = NewList(g, "cb_UnitID"));
  right.AddWide(ck_EnableSTM = NewCheck(g, "ck_EnableSTM", tr("Test Msg (STM)")));
  right.AddWide(ck_EnableRNG = NewCheck(g, "ck_EnableRNG", tr("Ranging (RNG)")));
  right.AddWide(ck_EnablePNG = NewCheck(g, "ck_EnablePNG", tr("Responder (PNG)")));
  right.AddWide(ck_ForceV4Mode = NewCheck(g, "ck_ForceV4Mode", tr("Force V4Mode")));
  right.AddWide(ck_ForceDefaults = NewCheck(g, "ck_ForceDefaults", tr("Force Defaults")));
  // Shown but not changeable here, although its byte is still loaded and stored.
  ck_ForceDefaults->setEnabled(false);
  right.AddWide(ck_ComRxTMO = NewCheck(g, "ck_ComRxTMO", tr("COM Rx TMO Enabled")));
  rgAcousticProtocol = new TRadioGroup(tr("Acoustic Protocol"), {"Legacy (USBL or Data)", "Mixed (USBL plus Data)"}, g);
  rgAcousticProtocol->setObjectName("rgAcousticProtocol");
  right.AddWide(rgAcousticProtocol);
  // The panel shows the serial number and the edit changes it; DoShow shows the edit in service
  // mode only. Both share one row, whose label is kept in serialLabel_ so that it can be hidden
  // with them.
  auto *serialBox = new QWidget(g);
  auto *serial = new QHBoxLayout(serialBox);
  serial->setContentsMargins(0, 0, 0, 0);
  serial->addWidget(panSerialNo = NewPanel(serialBox, "panSerialNo"));
  edSerialNo = new QLineEdit(serialBox);
  edSerialNo->setObjectName("edSerialNo");
  serial->addWidget(edSerialNo);
  serialLabel_ = right.Add(tr("Serial No."), serialBox);
  right.Add(tr("RunTime"), panRunTime = NewPanel(g, "panRunTime"));
  QGroupBox *batt = NewGroup(g, "gbBattery", tr("Battery"));
  TRows battRows(batt);
  battRows.Add(tr("Threshold"), seLowBatt = NewEdit(batt, "seLowBatt", 0), tr("mVolts"));
  right.AddWide(batt);
  right.Stretch();
  top->addWidget(gb_Settings);

  auto *bottom = new QHBoxLayout;
  bottom->addWidget(gbFpga = NewFpgaGroup(c));
  bottom->addStretch(1);
  bottom->addWidget(btnSaveCfg = NewButton(c, "btnSaveCfg", tr("Save Cfg")));
  bottom->addWidget(btnLoadCfg = NewButton(c, "btnLoadCfg", tr("Load Cfg")));
  top->addLayout(bottom);
  // No fixed record length is passed, because in this dialog the length word decides which fields
  // exist.
  UseFileButtons(btnSaveCfg, btnLoadCfg, std::nullopt);
  // Holds the group box itself; hiding it hides the threshold and its label too.
  batteryLabels_ = {batt};

  connect(cb_IDBits, &QComboBox::currentIndexChanged, this, [this] { cb_IDBitsChange(); });

  // The ID bits come before the lists that depend on them; a data-bit count
  // or unit code beyond the lists for the ID bits shows the first entry.
  binder_.Choice(cb_PSUType, rec::U8(47))
      .Choice(cb_TXPower, rec::U8(48))
      .Choice(cb_UnitMode, rec::U8(49))
      .Choice(cb_SyncFCode, rec::U8(50))
      .Choice(cb_USBLFCode, rec::U8(51))
      .Choice(cb_DataFCode, rec::U8(52))
      .Choice(cb_BitRate, rec::U8(53), {1})
      .Choice(cb_IDBits, rec::U8(54))
      .Choice(cb_PktBits, rec::U8(55), {0, TBeyondList::First})
      .Choice(cb_UnitID, rec::U8(56), {0, TBeyondList::First})
      .Check(ck_EnableSTM, rec::U8(57))
      .Check(ck_EnableRNG, rec::U8(58))
      .Check(ck_EnablePNG, rec::U8(59))
      .Check(ck_ForceV4Mode, rec::U8(60))
      .Check(ck_ForceDefaults, rec::U8(61))
      .Check(ck_ComRxTMO, rec::U8(62))
      .Choice(cb_AuxPortMode, rec::U8(63))
      // Fields of newer firmware, present when the length word covers them.
      .Number(seTxDuty, rec::U8(64).InLength().Limits(0, 15).Named("Duty Cycle"))
      .Choice(rgAcousticProtocol, rec::U8(65).InLength(), {0, TBeyondList::First})
      .Number(edSerialNo, rec::U32(66).InLength().Named("Serial No."))
      .Derived(
          panRunTime, [](ByteSpan r) { return std::optional<double>(GetLE<uint32_t>(r, 70)); }, RunTimeText);
  // Bound apart from the other fields so that it can be left out of both loading and storing.
  battery_.Number(seLowBatt, rec::U16(74).Limits(0, 10000).Named("Battery Threshold"));
}

// Finds the label of a row through its buddy, searching nested groups as well; the result is null
// if no label has the control as its buddy.
QWidget *TfrmKor100ModemCfgSetup::Label(QWidget *control) const {
  for (QLabel *l : gb_Settings->findChildren<QLabel *>())
    if (l->buddy() == control) return l;
  return nullptr;
}

void TfrmKor100ModemCfgSetup::FillList(QComboBox *box, const QStringList &items, int keep) {
  // Clearing and refilling move the current index, which would otherwise send change signals for
  // selections nobody made. A position beyond the new list falls back to the first entry, and an
  // empty list to -1.
  const QSignalBlocker quiet(box);
  box->clear();
  box->addItems(items);
  box->setCurrentIndex(keep >= 0 && keep < items.size() ? keep : (items.isEmpty() ? -1 : 0));
}

// ID bits and data bits share 32 bits. With 3 ID bits the unit codes run from 0 to 7 and the data
// bits from 0 to 29; with 8 they run to 255 and 24. Both lists start at 0, so a position equals
// its value. Without ID bits, code 0 is the only one and its list is disabled; with no valid
// selection both lists are empty. The unit code keeps its position where the new list reaches that
// far, while the data bits are taken from byte 55 of the record.
void TfrmKor100ModemCfgSetup::cb_IDBitsChange() {
  const int idBits = cb_IDBits->currentIndex();
  QStringList codes, dataBits;
  if (idBits >= 0) {
    for (int i = 0; i <= kHighestUnitCode[idBits]; ++i) codes << QString::number(i);
    for (int i = 0; i <= kDataBitsTotal - idBits; ++i) dataBits << QString::number(i);
  }
  FillList(cb_UnitID, codes, cb_UnitID->currentIndex());
  cb_UnitID->setEnabled(idBits > 0);
  FillList(cb_PktBits, dataBits, UserCfg[55]);
}

void TfrmKor100ModemCfgSetup::DoShow() {
  // A flag needs the whole field to be inside the record: the serial number takes bytes 66 to 69
  // and so needs a length of 70, the run time takes 70 to 73 and needs 74. A length of 66 thus
  // gives duty cycle and protocol but neither of those two.
  const uint16_t length = LengthWord();
  HasDutyCycle = length > 64;
  HasProtocol = length > 65;
  HasSerialNo = length >= 70;
  HasRunTime = length > 73;

  // Outside service mode the settings can be viewed but not changed. The file buttons lie outside
  // this group and stay usable.
  gb_Settings->setEnabled(ServiceMode());
  btnSaveCfg->setEnabled(true);
  btnLoadCfg->setEnabled(true);
  // Older firmware shows its fixed transmitter, codes and data bits; newer
  // firmware sets them itself and has a duty cycle instead.
  const QList<QWidget *> fixed = {cb_TXPower, cb_SyncFCode, cb_USBLFCode, cb_DataFCode, cb_PktBits};
  for (QWidget *w : fixed) {
    // While these controls are visible they are disabled, so older firmware's values can only be
    // read. Hidden ones remain bound to the record.
    w->setEnabled(HasDutyCycle);
    w->setVisible(!HasDutyCycle);
    if (QWidget *l = Label(w)) l->setVisible(!HasDutyCycle);
  }
  seTxDuty->setVisible(HasDutyCycle);
  Label(seTxDuty)->setVisible(HasDutyCycle);
  rgAcousticProtocol->setVisible(HasProtocol);
  gbFpga->setVisible(HasProtocol);
  // Must precede loading: mode 4 exists only in the newer list and could not be selected in the
  // older one.
  FillList(cb_UnitMode, HasDutyCycle ? kNewModes : kOldModes, cb_UnitMode->currentIndex());
  panSerialNo->setVisible(HasSerialNo);
  serialLabel_->setVisible(HasSerialNo);
  edSerialNo->setVisible(HasSerialNo && ServiceMode());
  panRunTime->setVisible(HasRunTime);
  if (QWidget *l = Label(panRunTime)) l->setVisible(HasRunTime);
  // Comes last, so that the flags and lists are ready when the controls are loaded.
  TBasicUserCfgSetupForm::DoShow();
}

void TfrmKor100ModemCfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  // The lists that depend on the ID bits, before their values are loaded.
  {
    // Blocked so that the lists are rebuilt once, by the direct call below. That call is needed
    // anyway, since setting an unchanged index sends no signal although the data bits in a new
    // record may differ.
    const QSignalBlocker quiet(cb_IDBits);
    // A byte of 9 or more has no entry, so nothing is selected and the dependent lists are
    // emptied.
    cb_IDBits->setCurrentIndex(UserCfg[54] < kIdBits.size() ? UserCfg[54] : -1);
  }
  cb_IDBitsChange();
  binder_.Load(UserCfg);
  if (HasSerialNo) panSerialNo->setText(edSerialNo->text());
  // The threshold is the charger board's, kept by the master head.
  TConNode *node = OwnerNode();
  // Loading depends on the node alone and not on service mode, which only decides whether the
  // group is visible.
  batteryLoaded_ = node && node->IsMaster() && node->PrimaryHeadFlag();
  for (QWidget *w : batteryLabels_) w->setVisible(batteryLoaded_ && ServiceMode());
  if (batteryLoaded_) battery_.Load(UserCfg);
  // Runs after the last change of visibility so that the size suits what is shown.
  FitToContents();
}

void TfrmKor100ModemCfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  binder_.Store(UserCfg);
  // Brings the read-only panel into line with the number just stored.
  if (HasSerialNo) panSerialNo->setText(edSerialNo->text());
  if (batteryLoaded_) battery_.Store(UserCfg);
}
