/*
 * Edits the modem's record through two binders: binder_ ties the fixed controls to record bytes,
 * bits_ ties the two lists whose entries depend on the identifier bits. Loading therefore runs in
 * three steps (fixed controls, list filling, dependent lists), with loading_ holding back the
 * change handler meanwhile; a later change by the operator refills the lists through the same
 * FillBitLists. The clock does not pass through the record: the dialog takes over the head's
 * OnDateTime while it exists, and the destructor gives the former handler back.
 */
#include "heads/dialogs/ZephModemV2CfgSetup.h"

#include "core/base/DateTime.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace cfg;

const QStringList TfrmZephModemV2CfgSetup::kCodes = {"0408", "0812", "1620", "2024", "2428", "0804", "1208", "2016",
                                                     "2420", "2824", "0816", "1624", "2028", "1608", "2416", "2820"};
const QStringList TfrmZephModemV2CfgSetup::kDataCodes = {"0408", "0812", "1620", "2024", "2428"};

namespace {

constexpr uint16_t kIdBits = 55, kPktBits = 56, kUnitId = 57;
constexpr int kMaxIdBits = 10;

} // namespace

TfrmZephModemV2CfgSetup::TfrmZephModemV2CfgSetup(QObject *owner, QWidget *parent)
    : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle(tr("ZephModemV2 Cfg Setup"));
  QWidget *c = Client();
  auto *top = new QVBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);
  pgcZephModem = new QTabWidget(c);
  pgcZephModem->setObjectName("pgcZephModem");
  top->addWidget(pgcZephModem);

  tabZephModem = new QWidget;
  tabZephModem->setObjectName("tabZephModem");
  TRows rows(tabZephModem);
  rows.Add(tr("PSU Type"), cb_PSUType = NewList(tabZephModem, "cb_PSUType", {"9-30 VDC", "9-50 VDC", "22-26 VDC"}));
  rows.Add(tr("TX Power"), cb_TXPower = NewList(tabZephModem, "cb_TXPower",
                                                {"No Transmit", "Custom Tx", "Low Power", "Med Power", "High Power"}));
  rows.AddWide(ck_Master = NewCheck(tabZephModem, "ck_Master", tr("Master")));
  rows.Add(tr("Unit Mode"), cb_UnitMode = NewList(tabZephModem, "cb_UnitMode", {"Modem", "Navigation"}));
  // The first ten entries only; a position here is the same position in kCodes, so 5 is 0804 in
  // this list and in the USBL list alike.
  rows.Add(tr("Sync Code"), cb_SyncFCode = NewList(tabZephModem, "cb_SyncFCode", kCodes.mid(0, 10)));
  rows.Add(tr("USBL Code"), cb_USBLFCode = NewList(tabZephModem, "cb_USBLFCode", kCodes));
  rows.Add(tr("Data Code"), cb_DataFCode = NewList(tabZephModem, "cb_DataFCode", kDataCodes));
  rows.Add(tr("Bit Rate"), cb_BitRate = NewList(tabZephModem, "cb_BitRate", {"25 Bps", "40 Bps", "100 Bps"}));
  QStringList idBits{"IdM0"};
  // The position in the list is the number of bits, which IdBits relies on. The label ends with
  // the highest identifier: i = 3 gives (1 << 3) - 1 = 7, so "IdM 1-7".
  for (int i = 1; i <= kMaxIdBits; ++i) idBits << (i == 1 ? QString("IdM 1") : QString("IdM 1-%1").arg((1 << i) - 1));
  rows.Add(tr("ID Bits"), cb_IDBits = NewList(tabZephModem, "cb_IDBits", idBits));
  // This list and the unit list start empty, as their entries depend on the identifier bits;
  // FillBitLists supplies them.
  rows.Add(tr("Pkt Bits"), cb_PktBits = NewList(tabZephModem, "cb_PktBits"));
  rows.Add(tr("Unit ID"), cb_UnitID = NewList(tabZephModem, "cb_UnitID"));
  rows.AddWide(ck_ForceV4Mode = NewCheck(tabZephModem, "ck_ForceV4Mode", tr("Force V4Mode")));
  rows.AddWide(ck_ForceDefaults = NewCheck(tabZephModem, "ck_ForceDefaults", tr("Force Defaults")));
  rows.AddWide(ck_ComRxTMO = NewCheck(tabZephModem, "ck_ComRxTMO", tr("COM Rx TMO Enabled")));
  rows.Add(tr("Aux Port Mode"), cb_AuxPortMode = NewList(tabZephModem, "cb_AuxPortMode", {"Disabled", "Custom1"}));
  rows.Add(tr("Node Slot Time (ms)"), seNodeSlotTime = NewEdit(tabZephModem, "seNodeSlotTime", 0));
  seNodeSlotTime->SetIncrement(100);
  rows.Add(tr("Board Rev"), panBoardRev = NewPanel(tabZephModem, "panBoardRev"));
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(btnSaveCfg = NewButton(tabZephModem, "btnSaveCfg", tr("Save Cfg")));
  buttons->addWidget(btnLoadCfg = NewButton(tabZephModem, "btnLoadCfg", tr("Load Cfg")));
  rows.Grid()->addLayout(buttons, rows.Grid()->rowCount(), 0, 1, 3);
  pgcZephModem->addTab(tabZephModem, tr("ZephModem"));

  tabTransponder = new QWidget;
  tabTransponder->setObjectName("tabTransponder");
  auto *tp = new QVBoxLayout(tabTransponder);
  QGroupBox *clock = NewGroup(tabTransponder, "gbDateTime", tr("Date && Time"));
  auto *clockRow = new QHBoxLayout(clock);
  clockRow->addWidget(btnSetDateTime = NewButton(clock, "btnSetDateTime", tr("Set DateTime")));
  clockRow->addWidget(btnGetDateTime = NewButton(clock, "btnGetDateTime", tr("Get DateTime")));
  clockRow->addWidget(panDateTime = NewPanel(clock, "panDateTime"), 1);
  panDateTime->setMinimumWidth(panDateTime->fontMetrics().horizontalAdvance("Wed 30-Sep-2026 23:59:59  "));
  tp->addWidget(clock);
  tp->addStretch(1);
  pgcZephModem->addTab(tabTransponder, tr("Transponder"));
  tabDiverLocator = new QWidget;
  tabDiverLocator->setObjectName("tabDiverLocator");
  pgcZephModem->addTab(tabDiverLocator, tr("Diver Locator"));

  binder_.Choice(cb_PSUType, rec::U8(47))
      .Choice(cb_TXPower, rec::U8(48))
      .Check(ck_Master, rec::U8(49))
      .Choice(cb_UnitMode, rec::U8(50))
      .Choice(cb_SyncFCode, rec::U8(51))
      .Choice(cb_USBLFCode, rec::U8(52))
      .Choice(cb_DataFCode, rec::U8(53))
      .Choice(cb_BitRate, rec::U8(54))
      .Choice(cb_IDBits, rec::U8(kIdBits))
      .Check(ck_ForceV4Mode, rec::U8(59))
      .Check(ck_ForceDefaults, rec::U8(60))
      .Check(ck_ComRxTMO, rec::U8(61))
      .Choice(cb_AuxPortMode, rec::U8(62))
      .Number(seNodeSlotTime, rec::U16(63).Limits(0, 10000).Named("Node Slot Time"));
  // The lists that follow the identifier bits fall back to their first
  // entry.
  bits_.Choice(cb_PktBits, rec::U8(kPktBits), {0, TBeyondList::First})
      .Choice(cb_UnitID, rec::U16(kUnitId), {0, TBeyondList::First});

  // Loading sets this list too, and LoadControls then fills the dependent lists itself; the guard
  // keeps the handler out until that is finished.
  connect(cb_IDBits, &QComboBox::currentIndexChanged, this, [this] {
    if (!loading_) cb_IDBitsChange();
  });
  UseFileButtons(btnSaveCfg, btnLoadCfg, kRecordLength);
  connect(btnGetDateTime, &QPushButton::clicked, this, [this] {
    if (TConHead *h = Head()) h->GetDateTime();
  });
  connect(btnSetDateTime, &QPushButton::clicked, this, [this] {
    if (TConHead *h = Head()) h->SetDateTime(Now());
  });

  // The head's clock replies come here while the dialog is open.
  if (TConHead *h = Head()) {
    // The former handler is kept for the destructor, since the new one captures this and must not
    // outlive the dialog.
    savedDateTime_ = h->OnDateTime;
    h->OnDateTime = [this](TConHead *, TNodes, const TV4DateTime &, TDateTime time) {
      panDateTime->setText(QString::fromStdString(FormatDateTime("ddd dd-mmm-yyyy hh:nn:ss", time)));
    };
    // Asked only once the handler is in place, so that the first reply reaches the panel.
    h->GetDateTime();
  }
}

TfrmZephModemV2CfgSetup::~TfrmZephModemV2CfgSetup() {
  if (TConHead *h = Head()) h->OnDateTime = savedDateTime_;
}

int TfrmZephModemV2CfgSetup::IdBits() const {
  const int i = cb_IDBits->currentIndex();
  // With no entry selected the index is -1 and the record's byte decides, capped at ten: a byte of
  // 12 counts as 10. The cap also bounds the list lengths in FillBitLists.
  return i >= 0 ? i : std::min<int>(UserCfg[kIdBits], kMaxIdBits);
}

void TfrmZephModemV2CfgSetup::FillBitLists(int idBits) {
  // Clearing and filling change the current index; both lists stay silent until the return, and
  // the caller then selects the entries.
  const QSignalBlocker quietPkt(cb_PktBits), quietId(cb_UnitID);
  cb_PktBits->clear();
  // Identifier and packet bits share 32 bits: with 10 identifier bits the list runs from 0 to 22.
  for (int n = 0; n <= 32 - idBits; ++n) cb_PktBits->addItem(QString::number(n));
  cb_UnitID->clear();
  // Three bits give the units 0 to 7; zero bits leave the single entry 0, and the list is then
  // disabled.
  for (int n = 0; n < (1 << idBits); ++n) cb_UnitID->addItem(QString::number(n));
  cb_UnitID->setEnabled(idBits > 0);
}

void TfrmZephModemV2CfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  panBoardRev->setText(GenericHeadName());
  pgcZephModem->setTabVisible(1, HeadType() == 29);
  pgcZephModem->setTabVisible(2, HeadType() == 28);
  pgcZephModem->setCurrentIndex(0);
  // Outside service mode the whole page is disabled, its file buttons included; the clock sits on
  // another tab and is not affected.
  tabZephModem->setEnabled(ServiceMode());
  loading_ = true;
  binder_.Load(UserCfg);
  // Needs the identifier bits that binder_ has just loaded, and must come before bits_ loads,
  // because its entries have to exist before one can be selected.
  FillBitLists(IdBits());
  bits_.Load(UserCfg);
  loading_ = false;
  FitToContents();
}

void TfrmZephModemV2CfgSetup::cb_IDBitsChange() {
  // Read before FillBitLists clears the list. A unit still in range is kept: going from 4 bits to
  // 3, unit 5 stays while unit 9 falls back to 0.
  const int unit = cb_UnitID->currentIndex();
  const int idBits = IdBits();
  FillBitLists(idBits);
  cb_UnitID->setCurrentIndex(unit >= 0 && unit < cb_UnitID->count() ? unit : 0);
  cb_PktBits->setCurrentIndex(UserCfg[kPktBits] < cb_PktBits->count() ? UserCfg[kPktBits] : 0);
}

void TfrmZephModemV2CfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  binder_.Store(UserCfg);
  bits_.Store(UserCfg);
}
