/*
 * Edits a record whose bytes are partly bound to controls and partly derived from them. The
 * constructor builds the widgets, calls FormCreate to read the card's state and fill the lists,
 * and then binds the controls. LoadControls shows or hides groups by card state, node and record,
 * and loads the bound bytes. StoreControls stores the bound bytes first and then works out byte 46
 * and bytes 68 to 72 from them, so that order must stay.
 */
#include "heads/dialogs/QelCfgSetup.h"

#include "core/exchange/ConExchange.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/RadioGroup.h"
#include "heads/dialogs/CommsSetup.h"
#include "heads/node/ConHead.h"
#include "links/ConQelGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Line-driver settings A to E (record bytes 68-72) of each serial-LAN mode.
constexpr uint8_t kLineDrivers[5][5] = {
    {33, 0, 0x21, 0, 0}, {33, 0, 0x29, 0, 0}, {33, 0, 0xA1, 0, 0}, {33, 0, 0xA9, 0, 0}, {2, 0, 0x89, 0, 8},
};

// Returns an empty list; FormCreate adds the entries once all the boxes exist.
QComboBox *Box(QWidget *parent, const char *name) {
  auto *b = new QComboBox(parent);
  b->setObjectName(name);
  return b;
}

} // namespace

TfrmQelCfgSetup::TfrmQelCfgSetup(QObject *owner, QWidget *parent) : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle(tr("Qel Setup"));
  QWidget *c = Client();
  auto *top = new QHBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);

  // Left: the auxiliary options.
  auto *left = new QVBoxLayout;
  gbSplitQel = new QGroupBox(tr("SplitQel (JBox)"), c);
  gbSplitQel->setObjectName("gbSplitQel");
  auto *split = new QGridLayout(gbSplitQel);
  seAuxNode = new TFloatSpinEdit(gbSplitQel);
  seAuxNode->setObjectName("seAuxNode");
  seAuxNode->SetRefusesBeyondLimits(false); // refused at OK, by name
  chkAux1Sec = new QCheckBox(tr("AuxComm 1 Sec Rate"), gbSplitQel);
  chkAux1Sec->setObjectName("chkAux1Sec");
  split->addWidget(new QLabel(tr("Aux Node"), gbSplitQel), 0, 0);
  split->addWidget(seAuxNode, 0, 1);
  split->addWidget(chkAux1Sec, 1, 0, 1, 2);
  left->addWidget(gbSplitQel);
  rgCommsSpeed = new TRadioGroup(tr("Comms Speed"), {tr("Lo Speed"), tr("Hi Speed")}, c);
  rgCommsSpeed->setObjectName("rgCommsSpeed");
  left->addWidget(rgCommsSpeed);
  chkEnableBaro = new QCheckBox(tr("EnableBaro"), c);
  chkEnableBaro->setObjectName("chkEnableBaro");
  left->addWidget(chkEnableBaro);
  left->addStretch(1);
  top->addLayout(left);

  // Right: what only the card's own link offers.
  auto *right = new QVBoxLayout;
  panQelV4 = new QWidget(c);
  panQelV4->setObjectName("panQelV4");
  auto *qel = new QVBoxLayout(panQelV4);
  qel->setContentsMargins(0, 0, 0, 0);
  gbSUL0 = new QGroupBox(tr("Async 3 (Serial LAN AUX 2)"), panQelV4);
  gbSUL0->setObjectName("gbSUL0");
  cbLoBaud0 = Box(gbSUL0, "cbLoBaud0");
  cbHiBaud0 = Box(gbSUL0, "cbHiBaud0");
  cbLoParity0 = Box(gbSUL0, "cbLoParity0");
  cbHiParity0 = Box(gbSUL0, "cbHiParity0");
  cbLoData0 = Box(gbSUL0, "cbLoData0");
  cbHiData0 = Box(gbSUL0, "cbHiData0");
  LayOutSpeedRows(
      gbSUL0, {{"Baud", cbLoBaud0, cbHiBaud0}, {"Parity", cbLoParity0, cbHiParity0}, {"Data", cbLoData0, cbHiData0}});
  qel->addWidget(gbSUL0);
  rgSerialLan = new TRadioGroup(tr("PCI QEL Serial LAN"),
                                {"AUX 1 232, AUX 2 232", "AUX 1 485, AUX 2 232", "AUX 1 232, AUX 2 485",
                                 "AUX 1 485, AUX 2 485", "AUX 1 422, AUX 2 N/A"},
                                panQelV4);
  rgSerialLan->setObjectName("rgSerialLan");
  qel->addWidget(rgSerialLan);
  right->addWidget(panQelV4);
  auto *row = new QHBoxLayout;
  rgArcnetMode = new TRadioGroup(tr("Arcnet Mode"), {tr("Normal Analog"), tr("TTL")}, c);
  rgArcnetMode->setObjectName("rgArcnetMode");
  // A starting choice only: this group is not in the binder, so LoadControls sets it from byte 46
  // and StoreControls folds it back in.
  rgArcnetMode->SetItemIndex(0);
  row->addWidget(rgArcnetMode);
  gbLanRev = new QGroupBox(tr("Lan Rev"), c);
  gbLanRev->setObjectName("gbLanRev");
  auto *lan = new QHBoxLayout(gbLanRev);
  lblLanRev = new QLabel(gbLanRev);
  lblLanRev->setObjectName("lblLanRev");
  lan->addWidget(lblLanRev);
  row->addWidget(gbLanRev, 0, Qt::AlignTop);
  gbPciSettings = new QGroupBox(tr("PCI Settings"), c);
  gbPciSettings->setObjectName("gbPciSettings");
  auto *pci = new QHBoxLayout(gbPciSettings);
  chkPciAutoBaud = new QCheckBox(tr("Auto Baud"), gbPciSettings);
  chkPciAutoBaud->setObjectName("chkPciAutoBaud");
  pci->addWidget(chkPciAutoBaud);
  row->addWidget(gbPciSettings, 0, Qt::AlignTop);
  right->addLayout(row);
  right->addStretch(1);
  top->addLayout(right);

  // Has to come after the widgets, because it fills their lists, and before LoadControls, which
  // needs those entries and the card facts.
  FormCreate();

  // The record, in the order the controls are stored; byte 46 and the
  // line-driver bytes 68-72 are derived when storing.
  binder_.Check(chkPciAutoBaud, rec::U8(47))
      .Check(chkEnableBaro, rec::U8(50))
      .Number(seAuxNode, rec::U8(48).Named("Aux Node"))
      .Check(chkAux1Sec, rec::U8(49))
      .Choice(rgCommsSpeed, rec::U8(52))
      .Choice(rgSerialLan, rec::U8(73))
      .Choice(cbLoBaud0, rec::U8(56))
      .Choice(cbLoParity0, rec::U8(60))
      .Choice(cbLoData0, rec::U8(64))
      .Choice(cbHiBaud0, rec::U8(58))
      .Choice(cbHiParity0, rec::U8(62))
      .Choice(cbHiData0, rec::U8(66));
}

void TfrmQelCfgSetup::FormCreate() {
  // The card facts: the PCI/ISA card link of the head's link group.
  if (TConHead *head = Head(); head && head->Connection())
    if (auto *group = qobject_cast<TConQelGroup *>(head->Connection()->FirstNodeAt(255)))
      if (TConNode *card = group->FixedLink(TQelFixedLink::Card0)) {
        // Read once, while the dialog is being built; a card that comes up later does not change
        // what an open dialog shows.
        CardActive = card->Active();
        // A card without this property yields an invalid QVariant, whose toUInt() is 0.
        LanRev = uint8_t(card->property("LanRev").toUInt());
      }
  const QStringList bauds = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
  const QStringList parities = {"None", "Odd", "Even", "Mark", "Space"};
  const QStringList dataBits = {"8 Bits", "7 Bits"};
  for (QComboBox *b : {cbLoBaud0, cbHiBaud0}) b->addItems(bauds);
  for (QComboBox *b : {cbLoParity0, cbHiParity0}) b->addItems(parities);
  for (QComboBox *b : {cbLoData0, cbHiData0}) b->addItems(dataBits);
  // Parity and data bits are shown but not editable. They stay bound, so their values still pass
  // through the binder on load and store; only the two baud lists accept a change.
  for (QComboBox *b : {cbLoParity0, cbHiParity0, cbLoData0, cbHiData0}) b->setEnabled(false);
}

void TfrmQelCfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  // The casts give the braced list a single element type, which the range-for needs in order to
  // deduce it.
  for (QWidget *w : {static_cast<QWidget *>(rgArcnetMode), panQelV4, static_cast<QWidget *>(gbLanRev),
                     static_cast<QWidget *>(gbPciSettings)})
    w->setVisible(CardActive);
  // Two hex digits with a leading zero: a revision of 10 shows as 0A.
  lblLanRev->setText(QString::asprintf("%02X", LanRev));
  // Visibility affects only the display. The binder still loads and stores hidden controls, so a
  // node that is neither 254 nor 255 also has its aux node and baro bytes passed through them.
  gbSplitQel->setVisible(Node == 254);
  chkEnableBaro->setVisible(Node == 255);
  rgCommsSpeed->setVisible(UserCfg[54] != 0);

  binder_.Load(UserCfg);
  // Bit 2 alone decides: 0x06 shows TTL and 0x02 Normal Analog. The two sensitivity bits have no
  // control here, as StoreControls derives them again.
  rgArcnetMode->SetItemIndex((UserCfg[46] & 0x04) ? 1 : 0);
  // Without the card's link the card-only part is cut off.
  FitToContents();
}

void TfrmQelCfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  // Must precede the lines below, which read the comms speed (byte 52) and the serial-LAN mode
  // (byte 73) that it has just stored.
  binder_.Store(UserCfg);
  // The ARCNET control byte: the sensitivity of the speed set in use (comms
  // block byte 16 low, 18 high) in bits 0-1, bit 2 for TTL line levels.
  const uint8_t sensitivity = UserCfg[UserCfg[52] == 1 ? 18 : 16];
  // The byte is rebuilt whole, so bits 3 to 7 become zero. With Hi Speed chosen, 0x02 in byte 18
  // and TTL, the result is 0x02 | 0x04 = 0x06.
  UserCfg[46] = uint8_t((sensitivity & 0x03) | (rgArcnetMode->ItemIndex() == 1 ? 0x04 : 0));
  // The line drivers follow the serial-LAN mode; a mode this dialog does not
  // know leaves them as they are.
  const uint8_t mode = UserCfg[73];
  // The test also keeps the index inside the table. Mode 4 writes 2, 0, 0x89, 0, 8 to bytes 68 to
  // 72, stopping just short of the mode byte at 73.
  if (mode < 5) std::copy(std::begin(kLineDrivers[mode]), std::end(kLineDrivers[mode]), UserCfg.begin() + 68);
}
