/*
 * Edits the configuration record of a multibeam sonar and keeps a copy of it in the settings
 * store. One binder carries the general fields and one more serves each auxiliary port, because
 * the head type decides which ports exist. LoadControls shows or hides the port groups by that
 * type, and StoreControls goes by the same hidden state to choose which port bytes to write, so a
 * load has to come before a store. The ping method in turn decides whether the trigger edge or the
 * ports can be edited.
 */
#include "heads/dialogs/TalmiraCfgSetup.h"

#include "core/settings/RegistryCtrl.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/RadioGroup.h"
#include "heads/node/ConHead.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// The entries must stay plain decimal numbers, because LoadBaud looks a rate up by its text and
// StoreBaud turns the text back into a number. Position 1 has to remain 9600, the fallback of
// LoadBaud.
const QStringList TfrmTalmiraCfgSetup::kBaudRates = {"4800", "9600", "19200", "38400", "57600", "115200"};

namespace {

// Read only for the window title; no control is bound to these two bytes.
constexpr uint16_t kSonarId = 59;
constexpr uint16_t kPortA = 74; // enable, RS485, baud (32-bit), spare
// A port takes seven bytes, so port B starts at 74 + 7 = 81, with its baud rate at 83 to 86 and
// its spare byte at 87.
constexpr uint16_t kPortB = 81;

QComboBox *List(QWidget *parent, const char *name, const QStringList &items = {}) {
  auto *b = new QComboBox(parent);
  b->setObjectName(name);
  b->addItems(items);
  return b;
}

QLabel *Caption(QWidget *parent, const char *name, const QString &text) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

// A port's baud rate is stored in bits per second; one the list does not
// offer shows (and is stored) as 9600.
void LoadBaud(QComboBox *list, ByteSpan record, uint16_t at) {
  // The whole text has to match: 57600 gives position 4, while 14400 is not found and gives -1,
  // which selects position 1.
  const int index = list->findText(QString::number(GetLE<uint32_t>(record, at)));
  list->setCurrentIndex(index >= 0 ? index : 1);
}

void StoreBaud(const QComboBox *list, MutableByteSpan record, uint16_t at) {
  // Four bytes are needed because the top rate exceeds 16 bits: 115200 is 0x1C200 and is stored as
  // 00 C2 01 00.
  StoreLE<uint32_t>(record, at, list->currentText().toUInt());
}

} // namespace

TfrmTalmiraCfgSetup::TfrmTalmiraCfgSetup(QObject *owner, QWidget *parent) : TBasicUserCfgSetupForm(owner, parent) {
  caption_ = tr("Talmira Cfg Setup");
  setWindowTitle(caption_);
  // Without a head the store pointer stays null and the section empty, and StoreControls then
  // leaves out the settings write. Node 40 gives the section "Heads\Talmira 40".
  if (TConHead *head = Head()) {
    store_ = head->RegCtrl();
    section_ = "Heads\\Talmira " + std::to_string(head->Node());
  }

  QWidget *c = Client();
  auto *top = new QGridLayout(c);
  top->setContentsMargins(0, 0, 0, 0);

  gbCompression = new QGroupBox(tr("Range Compression"), c);
  gbCompression->setObjectName("gbCompression");
  auto *comp = new QGridLayout(gbCompression);
  cbCompressLevel = List(gbCompression, "cbCompressLevel", {"None", "x2", "x4", "x8", "x16"});
  cbCompressType = List(gbCompression, "cbCompressType", {"Average"});
  comp->addWidget(new QLabel(tr("Level"), gbCompression), 0, 0);
  comp->addWidget(cbCompressLevel, 0, 1);
  comp->addWidget(new QLabel(tr("Type"), gbCompression), 1, 0);
  comp->addWidget(cbCompressType, 1, 1);
  // The group is hidden and not placed in the layout, but its two lists are still bound to bytes
  // 47 and 48 and must exist for loading and storing. The same holds for the velocimeter gain, the
  // pulse length and the fields of gbMisc.
  gbCompression->hide();

  gbVelocimeter = new QGroupBox(tr("Velocimeter Mode"), c);
  gbVelocimeter->setObjectName("gbVelocimeter");
  auto *vel = new QGridLayout(gbVelocimeter);
  cbVelocimeterVOS = List(gbVelocimeter, "cbVelocimeterVOS", {"Auto", "Manual"});
  cbVelocimeterGain = List(gbVelocimeter, "cbVelocimeterGain", {"Auto", "Manual"});
  lblVelocimeterGain = Caption(gbVelocimeter, "lblVelocimeterGain", tr("Gain"));
  vel->addWidget(new QLabel(tr("Use VOS"), gbVelocimeter), 0, 0);
  vel->addWidget(cbVelocimeterVOS, 0, 1);
  vel->addWidget(lblVelocimeterGain, 1, 0);
  vel->addWidget(cbVelocimeterGain, 1, 1);
  lblVelocimeterGain->hide();
  cbVelocimeterGain->hide();
  top->addWidget(gbVelocimeter, 0, 0);

  gbPingSetup = new QGroupBox(tr("Ping Setup"), c);
  gbPingSetup->setObjectName("gbPingSetup");
  auto *ping = new QGridLayout(gbPingSetup);
  lblPingMethod = Caption(gbPingSetup, "lblPingMethod", tr("Ping Method"));
  cbPingMethod = List(gbPingSetup, "cbPingMethod", {"Triggered", "Continuous", "TTL"});
  lblEdgeTrig = Caption(gbPingSetup, "lblEdgeTrig", tr("TTL Edge Trig"));
  cbEdgeTrig = List(gbPingSetup, "cbEdgeTrig", {"Positive", "Negative"});
  ping->addWidget(lblPingMethod, 0, 0);
  ping->addWidget(cbPingMethod, 0, 1);
  ping->addWidget(lblEdgeTrig, 1, 0);
  ping->addWidget(cbEdgeTrig, 1, 1);
  top->addWidget(gbPingSetup, 0, 1);

  gbMisc = new QGroupBox(c);
  gbMisc->setObjectName("gbMisc");
  auto *misc = new QGridLayout(gbMisc);
  lblShadingLevel = Caption(gbMisc, "lblShadingLevel", tr("Shading  Level"));
  cbShadingLevel = List(gbMisc, "cbShadingLevel", {"None", "15dB", "20dB", "25dB", "30dB", "35dB", "40dB", "45dB"});
  lblRLEThreshold = Caption(gbMisc, "lblRLEThreshold", tr("RLE Threshold"));
  seRLEThreshold = new TFloatSpinEdit(gbMisc);
  seRLEThreshold->setObjectName("seRLEThreshold");
  seRLEThreshold->SetRefusesBeyondLimits(false); // refused at OK, by name
  seRLEThreshold->setDecimals(0);
  // The range is that of the single byte, 49, to which the threshold is bound.
  seRLEThreshold->SetLimits(0, 255);
  misc->addWidget(lblShadingLevel, 0, 0);
  misc->addWidget(cbShadingLevel, 0, 1);
  misc->addWidget(lblRLEThreshold, 1, 0);
  misc->addWidget(seRLEThreshold, 1, 1);
  gbMisc->hide();

  gbVDSL = new QGroupBox(tr("VDSL Rate Adaption"), c);
  gbVDSL->setObjectName("gbVDSL");
  auto *vdsl = new QGridLayout(gbVDSL);
  cbVDSLLevel = List(gbVDSL, "cbVDSLLevel", {"Normal", "Medium Noise", "High Noise"});
  vdsl->addWidget(new QLabel(tr("Noise level"), gbVDSL), 0, 0);
  vdsl->addWidget(cbVDSLLevel, 0, 1);
  top->addWidget(gbVDSL, 1, 0);

  // Hands the group box back as its result and the inner controls through the reference
  // parameters, which are the form's own members. The two radio buttons share the group box as
  // parent, so Qt makes them exclude each other within one port without touching the other port.
  auto port = [&](const QString &title, const char *name, QComboBox *&baud, QCheckBox *&enable, QRadioButton *&r232,
                  QRadioButton *&r485) {
    auto *g = new QGroupBox(title, c);
    g->setObjectName(name);
    auto *grid = new QGridLayout(g);
    baud = List(g, name[7] == 'A' ? "cbPortABaud" : "cbPortBBaud", kBaudRates);
    enable = new QCheckBox(tr("En"), g);
    enable->setObjectName(name[7] == 'A' ? "chkPortAEnable" : "chkPortBEnable");
    r232 = new QRadioButton(tr("RS232"), g);
    r232->setObjectName(name[7] == 'A' ? "radPortA232" : "radPortB232");
    r485 = new QRadioButton(tr("RS485"), g);
    r485->setObjectName(name[7] == 'A' ? "radPortA485" : "radPortB485");
    grid->addWidget(new QLabel(tr("Baud"), g), 0, 0);
    grid->addWidget(baud, 0, 1);
    grid->addWidget(enable, 0, 2);
    grid->addWidget(r232, 1, 1);
    grid->addWidget(r485, 1, 2);
    return g;
  };
  gbPortA = port(tr("Aux Port A"), "gbPortA", cbPortABaud, chkPortAEnable, radPortA232, radPortA485);
  gbPortB = port(tr("Aux Port B"), "gbPortB", cbPortBBaud, chkPortBEnable, radPortB232, radPortB485);
  radPortB485->setEnabled(false);
  top->addWidget(gbPortA, 1, 1);
  top->addWidget(gbPortB, 2, 1);

  rgPulseLength = new TRadioGroup(tr("Tx Pulse Length / Filter B-W"), {"Manual", "Auto (Range Adjusted)"}, c);
  rgPulseLength->setObjectName("rgPulseLength");
  rgPulseLength->hide();

  auto *board = new QHBoxLayout;
  board->addWidget(new QLabel(tr("Board Rev"), c));
  panBoardRev = Caption(c, "panBoardRev", {});
  panBoardRev->setFrameShape(QFrame::Panel);
  panBoardRev->setFrameShadow(QFrame::Sunken);
  panBoardRev->setMinimumWidth(80);
  board->addWidget(panBoardRev, 1);
  top->addLayout(board, 2, 0);

  auto *buttons = new QHBoxLayout;
  btnSaveCfg = new QPushButton(tr("Save Cfg"), c);
  btnSaveCfg->setObjectName("btnSaveCfg");
  btnLoadCfg = new QPushButton(tr("Load Cfg"), c);
  btnLoadCfg->setObjectName("btnLoadCfg");
  btnSaveCfg->setEnabled(false);
  btnLoadCfg->setEnabled(false);
  buttons->addWidget(btnSaveCfg);
  buttons->addWidget(btnLoadCfg);
  buttons->addStretch(1);
  top->addLayout(buttons, 3, 0, 1, 2);
  btnBaudRates->setEnabled(false);
  btnBaudRates->hide();

  // The record.
  binder_.Choice(cbCompressLevel, rec::U8(47))
      .Choice(cbCompressType, rec::U8(48))
      .Number(seRLEThreshold, rec::U8(49).Named("RLE Threshold"))
      .Choice(cbPingMethod, rec::U8(50))
      .Choice(cbEdgeTrig, rec::U8(51))
      .Choice(rgPulseLength, rec::U8(54))
      .Choice(cbShadingLevel, rec::U8(56))
      .Choice(cbVelocimeterGain, rec::U8(57))
      .Choice(cbVelocimeterVOS, rec::U8(58))
      .Choice(cbVDSLLevel, rec::U8(73));
  // The ports have binders of their own so that one the head lacks can be left out. The baud rate
  // is not bound, as it needs the fallback in LoadBaud, and RS232 has no byte of its own.
  portA_.Check(chkPortAEnable, rec::U8(kPortA)).Check(radPortA485, rec::U8(kPortA + 1));
  portB_.Check(chkPortBEnable, rec::U8(kPortB)).Check(radPortB485, rec::U8(kPortB + 1));

  connect(cbPingMethod, &QComboBox::currentIndexChanged, this, [this] { cbPingMethodChange(); });
  // One auxiliary port at a time.
  connect(chkPortAEnable, &QCheckBox::clicked, this, [this](bool on) {
    // The clicked signal comes from the user only, not from setChecked, so the two handlers do not
    // set each other off and loading a record does not trigger them. Both ports may be off.
    if (on) chkPortBEnable->setChecked(false);
  });
  connect(chkPortBEnable, &QCheckBox::clicked, this, [this](bool on) {
    if (on) chkPortAEnable->setChecked(false);
  });
}

void TfrmTalmiraCfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  const uint8_t type = HeadType();
  panBoardRev->setText(GenericHeadName());
  gbMisc->hide();
  for (QWidget *w : {static_cast<QWidget *>(lblShadingLevel), static_cast<QWidget *>(cbShadingLevel),
                     static_cast<QWidget *>(seRLEThreshold)})
    w->setEnabled(false);
  // Outside service mode the ping method can be seen but not changed. The trigger edge does not
  // depend on service mode: it stays editable when the loaded method is TTL.
  lblPingMethod->setEnabled(ServiceMode());
  cbPingMethod->setEnabled(ServiceMode());
  // Type 38 has both ports, types 41 and 43 have port A only, and other types have neither. This
  // must be settled before the isHidden tests below.
  gbPortA->setVisible(type == 38 || type == 41 || type == 43);
  gbPortB->setVisible(type == 38);

  binder_.Load(UserCfg);
  // Built from the saved caption rather than the current title, so a second load does not append a
  // second ID.
  setWindowTitle(caption_ + " [ID = " + QString::number(GetLE<uint16_t>(ByteSpan(UserCfg), kSonarId)) + "]");
  // isHidden reports only whether the group itself was hidden. isVisible would also be false while
  // the dialog has not yet been shown, and the port would then not be loaded.
  if (!gbPortA->isHidden()) {
    portA_.Load(UserCfg);
    radPortA232->setChecked(!radPortA485->isChecked());
    LoadBaud(cbPortABaud, UserCfg, kPortA + 2);
  }
  if (!gbPortB->isHidden()) {
    // Port B speaks RS232 only.
    portB_.Load(UserCfg);
    // Must follow the port's load: ticking RS232 releases an RS485 mark that byte 82 may have set,
    // and the user cannot set it again because that button is disabled.
    radPortB232->setChecked(true);
    LoadBaud(cbPortBBaud, UserCfg, kPortB + 2);
  }
  // Called directly because the list sends no change signal when the loaded method equals the one
  // already selected.
  EnableByPingMethod();
  FitToContents();
}

void TfrmTalmiraCfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  binder_.Store(UserCfg);
  // A hidden port's bytes are not written here: for type 41, bytes 81 to 87 keep what the record
  // held. A port that is only disabled by the TTL method is still stored.
  if (!gbPortA->isHidden()) {
    portA_.Store(UserCfg);
    StoreBaud(cbPortABaud, UserCfg, kPortA + 2);
    UserCfg[kPortA + 6] = 0;
  }
  if (!gbPortB->isHidden()) {
    portB_.Store(UserCfg);
    StoreBaud(cbPortBBaud, UserCfg, kPortB + 2);
    UserCfg[kPortB + 6] = 0;
  }
  // Comes last so that the saved copy includes the port bytes and baud rates written above.
  if (store_ && !section_.empty()) store_->WriteBinary(section_, "BBUser", UserCfg.data(), UserCfg.size());
}

void TfrmTalmiraCfgSetup::cbPingMethodChange() { EnableByPingMethod(); }

void TfrmTalmiraCfgSetup::EnableByPingMethod() {
  // Position 2 is "TTL" in the list filled by the constructor; the two must change together.
  const bool ttl = cbPingMethod->currentIndex() == 2;
  lblEdgeTrig->setEnabled(ttl);
  cbEdgeTrig->setEnabled(ttl);
  gbPortA->setEnabled(!ttl);
  gbPortB->setEnabled(!ttl);
}
