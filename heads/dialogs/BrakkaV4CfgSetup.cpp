/*
 * Shows and edits a hub's configuration record on three tab pages, two of which appear for the
 * navigation hub types alone. Loading works out the head type, the firmware generation and the
 * record length, and uses them to decide which controls show and how bytes translate into list
 * positions. Storing reverses this and relies on those same results, and on which controls were
 * hidden, so a load has to come first. The click handlers change visibility and enabling while the
 * user edits, without touching the record. One setting, the responder connection, is kept in the
 * registry and is also written as bits into two port bytes.
 */
#include "heads/dialogs/BrakkaV4CfgSetup.h"

#include "core/base/Bytes.h"
#include "core/base/Text.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/IntEdit.h"
#include "core/widgets/RadioGroup.h"
#include "heads/controls/CfgGrid.h"
#include "heads/controls/RecordField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Record bytes.
enum : size_t {
  // The record's own length, a 16-bit value. Fields from byte 134 on are taken as present when the
  // length exceeds the offset of their last byte.
  kLength = 4,
  kArcNetBaud = 14,
  kPortA = 47,
  // The low four bits of a port byte hold the mode. On the navigation hubs the high four bits of
  // ports B and D carry the responder connection.
  kPortB = 48,
  kPortC = 49,
  kPortD = 50,
  kUartMode = 51,
  kBrightness = 52,
  kArcNetMode = 53,
  kFlags = 54,
  kDaughterFpga = 64,
  kLedsOn = 69,
  kNavBoard = 70,
  kHasTransmit = 71,
  kAttSensor = 72,
  kReceivers = 73,
  // Five rows of three 4-byte floats: 74 + 5 * 12 = 134, which is where the bit rate follows.
  kXdcrs = 74,
  kBitRate = 134,
  kTxDuty = 135,
  kPortTrigger = 136,
  kProtocol = 137,
  // Four bytes, 138 to 141, so the field needs a length above 141. The run time behind it fills
  // 142 to 145 and needs more than 145.
  kSerialNo = 138,
  kRunTime = 142,
};
// Bits of byte 54.
enum : uint8_t {
  fDaughter = 0x01,
  fDownAddr = 0x02,
  fUpAddr = 0x04,
  fDataTransfer = 0x08,
  // The dialog never sets this bit; storing clears it.
  fAuxBit4 = 0x10,
  fSurfaceModem = 0x20,
  fSubseaModem = 0x40,
};
// The UART byte for AUX-USB under the newer hub firmware. With older firmware the same choice is
// stored as 1.
constexpr uint8_t kAuxUsbNew = 37;
constexpr const char *kRespConKey = "Heads\\NAV 90";

QComboBox *Combo(QWidget *parent, const char *name, const QStringList &items) {
  auto *c = new QComboBox(parent);
  c->setObjectName(name);
  c->addItems(items);
  return c;
}

// The mask may cover several bits at once. The casts bring the result back from int, to which the
// operators promote their operands.
void SetBit(uint8_t &b, uint8_t mask, bool on) { b = on ? uint8_t(b | mask) : uint8_t(b & ~mask); }

// A value the list doesn't know selects nothing, and StoreControls skips a box at -1, so the
// record keeps that value. A port A mode of 5, with two entries in the list, survives a load and
// store this way.
void SetIndexKeeping(QComboBox *c, int index) { c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1); }

} // namespace

QString TfrmBrakkaV4CfgSetup::RunTimeText(uint32_t seconds) {
  if (seconds == 0) return QString::number(0);
  const uint32_t hours = seconds / 3600;
  // Seven full days still count in days and hours: 604800 seconds are 168 hours and give "604800s
  // (~7d0h)". From 169 hours on it is weeks and days, so 608400 seconds give "608400s (~1w0d)".
  // Remainders are cut off, not rounded.
  if (hours < 169) return QString("%1s (~%2d%3h)").arg(seconds).arg(hours / 24).arg(hours % 24);
  const uint32_t days = seconds / 86400;
  return QString("%1s (~%2w%3d)").arg(seconds).arg(days / 7).arg(days % 7);
}

TfrmBrakkaV4CfgSetup::TfrmBrakkaV4CfgSetup(QObject *owner, QWidget *parent) : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle("Brakka Setup");
  QWidget *c = Client();
  auto *top = new QVBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);
  Tabs = new QTabWidget(c);
  top->addWidget(Tabs);

  // --- The hub page ---
  tabHub = new QWidget;
  auto *hub = new QGridLayout(tabHub);
  auto *gbPorts = new QGroupBox("Ports", tabHub);
  auto *ports = new QGridLayout(gbPorts);
  // For the four port lists the position of an entry is the mode number stored in the record, so
  // entries can't be reordered without changing what stored records mean.
  cbPortAMode = Combo(gbPorts, "cbPortAMode", {"RS232", "RS485"});
  cbPortBMode = Combo(gbPorts, "cbPortBMode", {"RS232", "RS485", "RS422"});
  cbPortCMode = Combo(gbPorts, "cbPortCMode", {"RS232", "RS485", "ARCNET"});
  cbPortDMode = Combo(gbPorts, "cbPortDMode", {"RS232", "RS485", "ARCNET"});
  const std::pair<const char *, QComboBox *> portRows[] = {
      {"Port A", cbPortAMode}, {"Port B", cbPortBMode}, {"Port C", cbPortCMode}, {"Port D", cbPortDMode}};
  int r = 0;
  for (const auto &[label, box] : portRows) {
    ports->addWidget(new QLabel(label, gbPorts), r, 0);
    ports->addWidget(box, r++, 1);
  }
  lblArcNetBaud = new QLabel("ArcNet Baud", gbPorts);
  // The stored value is the position plus 3: "312" is 3, "156" is 4 and "78" is 5.
  cbArcNetBaud = Combo(gbPorts, "cbArcNetBaud", {"312", "156", "78"});
  ports->addWidget(lblArcNetBaud, r, 0);
  ports->addWidget(cbArcNetBaud, r++, 1);
  hub->addWidget(gbPorts, 0, 0);

  auto *gbUart = new QGroupBox("UART", tabHub);
  auto *uart = new QGridLayout(gbUart);
  cbAvrUartMode = Combo(gbUart, "cbAvrUartMode", {"YERK", "AUX-USB"});
  lblAvrAuxFn = new QLabel("Aux Function", gbUart);
  cbAvrAuxFn = Combo(gbUart, "cbAvrAuxFn", {"None", "Data Transfer"});
  lblAVROpMode = new QLabel("Unit Mode", gbUart);
  cbAVROpMode = Combo(gbUart, "cbAVROpMode", {"Dulmar100 Hub", "Surface Modem", "Subsea Modem"});
  lblDownAddr = new QLabel("Down Address", gbUart);
  cbDownAddr = Combo(gbUart, "cbDownAddr", {"6 bit", "8 bit"});
  lblUpAddr = new QLabel("Up Address", gbUart);
  cbUpAddr = Combo(gbUart, "cbUpAddr", {"6 bit", "8 bit"});
  uart->addWidget(new QLabel("UART Mode", gbUart), 0, 0);
  uart->addWidget(cbAvrUartMode, 0, 1);
  uart->addWidget(lblAvrAuxFn, 1, 0);
  uart->addWidget(cbAvrAuxFn, 1, 1);
  uart->addWidget(lblAVROpMode, 2, 0);
  uart->addWidget(cbAVROpMode, 2, 1);
  uart->addWidget(lblDownAddr, 3, 0);
  uart->addWidget(cbDownAddr, 3, 1);
  uart->addWidget(lblUpAddr, 4, 0);
  uart->addWidget(cbUpAddr, 4, 1);
  hub->addWidget(gbUart, 0, 1);

  auto *gbPanel = new QGroupBox("Panel", tabHub);
  auto *panel = new QGridLayout(gbPanel);
  rgArcnetMode = new TRadioGroup("ArcNet Mode", {"Normal Analog", "TTL"}, gbPanel);
  seBrightness = NewIntSpin(gbPanel, "seBrightness", 1, 15);
  cbLedsOn = new QCheckBox("Panel Leds On", gbPanel);
  lblBoardRev = new QLabel(gbPanel);
  lblBoardRev->setObjectName("lblBoardRev");
  panel->addWidget(rgArcnetMode, 0, 0, 1, 2);
  panel->addWidget(new QLabel("Brightness", gbPanel), 1, 0);
  panel->addWidget(seBrightness, 1, 1);
  panel->addWidget(cbLedsOn, 2, 0, 1, 2);
  panel->addWidget(new QLabel("Board Rev", gbPanel), 3, 0);
  panel->addWidget(lblBoardRev, 3, 1);
  hub->addWidget(gbPanel, 1, 0);

  auto *right = new QVBoxLayout;
  gbDaughter = new QGroupBox("Daughter Fpga", tabHub);
  auto *daughter = new QVBoxLayout(gbDaughter);
  panDaughterFpga = new QLabel(gbDaughter);
  panDaughterFpga->setObjectName("panDaughterFpga");
  daughter->addWidget(panDaughterFpga);
  rgRespConnection =
      new TRadioGroup("Responder Connection ",
                      {"Sonar Aux on Port B", "Sonar Aux on Port D", "Direct on Port B", "Direct on Port D"}, tabHub);
  auto *trigger = new QHBoxLayout;
  lblPortTrigger = new QLabel("Port Trigger", tabHub);
  cbPortTrigger = Combo(tabHub, "cbPortTrigger", {"Serial Char", "Pulse"});
  trigger->addWidget(lblPortTrigger);
  trigger->addWidget(cbPortTrigger, 1);
  right->addWidget(gbDaughter);
  right->addWidget(rgRespConnection);
  right->addLayout(trigger);
  right->addStretch(1);
  hub->addLayout(right, 1, 1);
  for (QWidget *w : std::initializer_list<QWidget *>{lblAvrAuxFn, cbAvrAuxFn, lblAVROpMode, cbAVROpMode, lblDownAddr,
                                                     cbDownAddr, lblUpAddr, cbUpAddr, lblArcNetBaud, cbArcNetBaud}) {
    QSizePolicy p = w->sizePolicy();
    // A hidden control in this list keeps its place in the grid, so the other controls don't move
    // when the UART choices show or hide it.
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
  }
  Tabs->addTab(tabHub, "Brakka");

  // --- The navigation hub page ---
  tabDulmar = new QWidget;
  auto *dul = new QGridLayout(tabDulmar);
  chkHasTransmit = new QCheckBox("Has Transmitter", tabDulmar);
  gbReceivers = new QGroupBox("Receivers", tabDulmar);
  auto *rx = new QHBoxLayout(gbReceivers);
  for (int i = 0; i < 4; ++i) {
    cgReceivers[size_t(i)] = new QCheckBox(QString("Rx%1").arg(i), gbReceivers);
    rx->addWidget(cgReceivers[size_t(i)]);
  }
  cb_AttSenFit = Combo(tabDulmar, "cb_AttSenFit", {"No Att Sensor", "ZephAttSenV1", "ZephAttSenV2"});
  panDulmarBoardRev = new QLabel(tabDulmar);
  panDulmarBoardRev->setObjectName("panDulmarBoardRev");
  // The text in column 0 doubles as the name of the row in the error message for a bad position.
  gr_Xdcrs = new TCfgGrid({"Xdcr", "X", "Y", "Z"}, {"0 Tx", "1 Rx0", "2 Rx1", "3 Rx2", "4 Rx3"}, tabDulmar);
  gr_Xdcrs->setObjectName("gr_Xdcrs");
  // The positions are decimal numbers: every key of one (a point, a minus)
  // is taken.
  for (int row = 0; row < 5; ++row)
    for (int col = 1; col <= 3; ++col) gr_Xdcrs->SetRealCell(row, col);
  lblBitRate = new QLabel("Bit Rate", tabDulmar);
  cbBitRate = Combo(tabDulmar, "cbBitRate", {"40 Bps", "100 Bps"});
  lblTxDuty = new QLabel("Tx Duty (n/16)", tabDulmar);
  seTxDuty = NewIntSpin(tabDulmar, "seTxDuty", 1, 16);
  rgAcousticProtocol =
      new TRadioGroup("Acoustic Protocol", {"Legacy (USBL or Data)", "Mixed (USBL plus Data)"}, tabDulmar);
  gbInfo = new QGroupBox("Info", tabDulmar);
  auto *info = new QGridLayout(gbInfo);
  panSerialNo = new QLabel(gbInfo);
  panSerialNo->setObjectName("panSerialNo");
  // The label holds the number that gets stored and this box the edited one; StoreControls copies
  // the box over the label when the two differ.
  edSerialNo = new QLineEdit(gbInfo);
  edSerialNo->setObjectName("edSerialNo");
  panRunTime = new QLabel(gbInfo);
  panRunTime->setObjectName("panRunTime");
  info->addWidget(new QLabel("Serial No", gbInfo), 0, 0);
  info->addWidget(panSerialNo, 0, 1);
  info->addWidget(edSerialNo, 0, 2);
  info->addWidget(new QLabel("Run Time", gbInfo), 1, 0);
  info->addWidget(panRunTime, 1, 1, 1, 2);
  dul->addWidget(chkHasTransmit, 0, 0);
  dul->addWidget(new QLabel("Attitude Sensor", tabDulmar), 1, 0);
  dul->addWidget(cb_AttSenFit, 1, 1);
  dul->addWidget(gbReceivers, 2, 0, 1, 2);
  dul->addWidget(new QLabel("Board", tabDulmar), 3, 0);
  dul->addWidget(panDulmarBoardRev, 3, 1);
  dul->addWidget(gr_Xdcrs, 4, 0, 1, 2);
  dul->addWidget(lblBitRate, 0, 2);
  dul->addWidget(cbBitRate, 0, 3);
  dul->addWidget(lblTxDuty, 1, 2);
  dul->addWidget(seTxDuty, 1, 3);
  dul->addWidget(rgAcousticProtocol, 2, 2, 2, 2);
  dul->addWidget(gbInfo, 4, 2, 1, 2, Qt::AlignTop);
  Tabs->addTab(tabDulmar, "Dulmar");

  // --- The calibration page ---
  tabCalibration = new QWidget;
  auto *cal = new QVBoxLayout(tabCalibration);
  panCalStatus = new QLabel(tabCalibration);
  panCalStatus->setObjectName("panCalStatus");
  grCalibration = new QTableWidget(0, 2, tabCalibration);
  grCalibration->setObjectName("grCalibration");
  grCalibration->setHorizontalHeaderLabels({"Value", "Quality"});
  grCalibration->setEditTriggers(QAbstractItemView::NoEditTriggers);
  btnCalibrate = new QPushButton("Calibrate", tabCalibration);
  btnZeroCalibrate = new QPushButton("Zero Calibrate", tabCalibration);
  auto *calButtons = new QHBoxLayout;
  calButtons->addWidget(btnCalibrate);
  calButtons->addWidget(btnZeroCalibrate);
  calButtons->addStretch(1);
  cal->addWidget(panCalStatus);
  cal->addWidget(grCalibration, 1);
  cal->addLayout(calButtons);
  Tabs->addTab(tabCalibration, "Calibration");

  // The record's files and the base's FPGA text.
  auto *bottom = new QHBoxLayout;
  btnSaveCfg = new QPushButton("Save Cfg", c);
  btnLoadCfg = new QPushButton("Load Cfg", c);
  panFpgaInfo = new QLabel(c);
  panFpgaInfo->setObjectName("panFpgaInfo");
  bottom->addWidget(btnSaveCfg);
  bottom->addWidget(btnLoadCfg);
  bottom->addWidget(panFpgaInfo, 1);
  top->addLayout(bottom);

  UseFileButtons(btnSaveCfg, btnLoadCfg, std::nullopt);
  connect(btnCalibrate, &QPushButton::clicked, this, &TfrmBrakkaV4CfgSetup::btnCalibrateClick);
  connect(btnZeroCalibrate, &QPushButton::clicked, this, &TfrmBrakkaV4CfgSetup::btnZeroCalibrateClick);
  // The activated signal comes from a choice by the user, not from setCurrentIndex, so
  // LoadControls has to set the visibility of the dependent controls itself.
  connect(cbAvrUartMode, &QComboBox::activated, this, &TfrmBrakkaV4CfgSetup::cbAvrUartModeChange);
  connect(cbAvrAuxFn, &QComboBox::activated, this, &TfrmBrakkaV4CfgSetup::cbAvrAuxFnChange);
  // Both groups lead to the same handler, which works out the port trigger controls again from the
  // responder connection.
  rgRespConnection->OnClick = [this](QObject *) { rgRespConnectionClick(); };
  rgAcousticProtocol->OnClick = [this](QObject *) { rgRespConnectionClick(); };
  // Sets the visibility of controls made above, so it can't come earlier. LoadControls repeats it
  // once the firmware is known.
  FormCreate();
}

// Gives null when there is no head, so callers test the result before they use the registry.
TRegistryCtrl *TfrmBrakkaV4CfgSetup::Store() const { return Head() ? Head()->RegCtrl() : nullptr; }

uint16_t TfrmBrakkaV4CfgSetup::RecordLength() const { return GetLE<uint16_t>(ByteSpan(UserCfg), kLength); }

// Brings the dialog to its first page and shows four controls by firmware alone. LoadControls may
// hide some of them afterwards for a short record, which is why it calls this before its length
// checks.
void TfrmBrakkaV4CfgSetup::FormCreate() {
  Tabs->setCurrentIndex(0);
  rgRespConnection->setVisible(newHubFirmware_);
  lblPortTrigger->setVisible(newHubFirmware_);
  cbPortTrigger->setVisible(newHubFirmware_);
  rgAcousticProtocol->setVisible(newHubFirmware_);
}

void TfrmBrakkaV4CfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  const uint8_t type = HeadType();
  isDulmar100_ = type == 19;
  isDulmar200_ = type == 48;
  isPxd_ = type == 27;
  const bool nav = isDulmar100_ || isDulmar200_;
  // Needs a navigation hub as well as a value of 6 or more in byte 64; for other head types the
  // byte is ignored. The result decides how the UART and flags bytes are read here and written in
  // StoreControls.
  newHubFirmware_ = nav && UserCfg[kDaughterFpga] > 5;
  const uint16_t len = RecordLength();
  // Each flag is named after the highest byte its fields need. A record of length 137 has bytes 0
  // to 136, so the port trigger at 136 is present and the protocol at 137 is not.
  len135_ = len > 135;
  len136_ = len > 136;
  len137_ = len > 137;
  len141_ = len > 141;
  len145_ = len > 145;
  const bool service = ServiceMode();
  FormCreate();

  // 1-3: names, pages and the boxes by firmware and service mode.
  setWindowTitle(isDulmar100_   ? "Dulmar100 Setup"
                 : isDulmar200_ ? "Dulmar200 Setup"
                 : isPxd_       ? "PXD Setup"
                                : "Brakka Setup");
  Tabs->setTabText(0, isPxd_ ? "PXD" : "Brakka");
  Tabs->setTabText(1, isDulmar200_ ? "Dulmar200" : "Dulmar100");
  cbAVROpMode->setItemText(0, isDulmar200_ ? "Dulmar200 Hub" : "Dulmar100 Hub");
  cbAvrUartMode->setEnabled(newHubFirmware_ || service);
  for (QWidget *w : std::initializer_list<QWidget *>{lblDownAddr, cbDownAddr, lblUpAddr, cbUpAddr})
    w->setVisible(newHubFirmware_ && service);
  lblArcNetBaud->setVisible(!service);
  // Hiding the box also keeps its byte from being written, since StoreControls tests for that.
  cbArcNetBaud->setVisible(!service);
  Tabs->setTabVisible(1, nav);
  Tabs->setTabVisible(2, nav);

  // 4: the board's name.
  lblBoardRev->setText(GenericHeadName());
  if (TRegistryCtrl *reg = Store()) {
    // The navigation board's name, by its own board type.
    panDulmarBoardRev->setText(
        QString::fromStdString(reg->ReadString("System\\Generic", std::to_string(UserCfg[kNavBoard]), "")));
  }

  // 5-7: ports, UART, panel.
  SetIndexKeeping(cbPortAMode, UserCfg[kPortA] & 0x0f);
  SetIndexKeeping(cbPortBMode, UserCfg[kPortB] & 0x0f);
  SetIndexKeeping(cbPortCMode, UserCfg[kPortC] & 0x0f);
  SetIndexKeeping(cbPortDMode, UserCfg[kPortD] & 0x0f);
  SetIndexKeeping(cbArcNetBaud, int(UserCfg[kArcNetBaud]) - 3);
  const uint8_t flags = UserCfg[kFlags];
  if (newHubFirmware_) {
    const bool auxUsb = UserCfg[kUartMode] == kAuxUsbNew;
    cbAvrUartMode->setCurrentIndex(auxUsb ? 1 : 0);
    lblAvrAuxFn->setVisible(auxUsb);
    cbAvrAuxFn->setVisible(auxUsb);
    // The data transfer bit counts only together with AUX-USB; without it the function shows as
    // "None", whatever the flags byte says.
    const bool dataTransfer = auxUsb && (flags & fDataTransfer);
    cbAvrAuxFn->setCurrentIndex(dataTransfer ? 1 : 0);
    lblAVROpMode->setVisible(dataTransfer);
    cbAVROpMode->setVisible(dataTransfer);
    // The surface bit is tested first, so it wins if both modem bits are set.
    cbAVROpMode->setCurrentIndex(flags & fSurfaceModem ? 1 : flags & fSubseaModem ? 2 : 0);
    cbUpAddr->setCurrentIndex(flags & fUpAddr ? 1 : 0);
    cbDownAddr->setCurrentIndex(flags & fDownAddr ? 1 : 0);
  } else {
    // Older firmware stores the list position itself, so no translation is needed, and a number
    // outside the list leaves the box empty.
    SetIndexKeeping(cbAvrUartMode, UserCfg[kUartMode]);
    for (QWidget *w : std::initializer_list<QWidget *>{lblAvrAuxFn, cbAvrAuxFn, lblAVROpMode, cbAVROpMode})
      w->setVisible(false);
  }
  // The positions run opposite to the byte: nonzero is "Normal Analog" at 0, and zero is "TTL" at
  // 1.
  rgArcnetMode->SetItemIndex(UserCfg[kArcNetMode] != 0 ? 0 : 1);
  seBrightness->setValue(UserCfg[kBrightness]);
  cbLedsOn->setChecked(UserCfg[kLedsOn] != 0);
  // With older firmware StoreControls rebuilds the flags byte from whether this box is hidden, so
  // its visibility carries data.
  gbDaughter->setVisible(flags & fDaughter);
  ShowFpgaInfo();

  // 8: the navigation hubs' pages.
  if (nav) {
    // Byte 0 is the calibrated mark and byte 1 the number of entries. The cap of 16 keeps the two
    // tables apart: values take bytes 2 to 33 and qualities start at 34.
    const int n = std::min<int>(FpgaCalibration[1], 16);
    grCalibration->setRowCount(n);
    for (int i = 0; i < n; ++i) {
      const uint16_t value = GetLE<uint16_t>(ByteSpan(FpgaCalibration), size_t(2 + 2 * i));
      const uint16_t quality = GetLE<uint16_t>(ByteSpan(FpgaCalibration), size_t(34 + 2 * i));
      grCalibration->setItem(i, 0, new QTableWidgetItem(QString::number(value)));
      grCalibration->setItem(i, 1, new QTableWidgetItem(QString::number(quality)));
    }
    panCalStatus->setText(FpgaCalibration[0] ? "Calibrated" : "NOT Calibrated !!");
    chkHasTransmit->setEnabled(service);
    gbReceivers->setEnabled(service);
    cb_AttSenFit->setEnabled(service);
    chkHasTransmit->setChecked(UserCfg[kHasTransmit] != 0);
    // Receiver i is bit i + 1, so Rx0 is 0x02 and Rx3 is 0x10.
    for (int i = 0; i < 4; ++i) cgReceivers[size_t(i)]->setChecked(UserCfg[kReceivers] & (2u << i));
    SetIndexKeeping(cb_AttSenFit, UserCfg[kAttSensor]);
    xdcrLoaded_.clear();
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col) {
        // Rows are 12 bytes apart and columns 4: Y of "2 Rx1", row 2 and column 1, lies at 74 + 24
        // + 4 = 102.
        const float v = GetLE<float>(ByteSpan(UserCfg), size_t(kXdcrs + 12 * row + 4 * col));
        // QString::number gives six significant digits by default, so 1234.567 shows as 1234.57.
        // Storing that text again would change the value.
        const QString text = QString::number(double(v));
        gr_Xdcrs->SetCell(row, col + 1, text);
        // Kept row by row, so the text of a cell is found at row * 3 + col when storing.
        xdcrLoaded_ << text;
      }
    lblBitRate->setVisible(len135_);
    cbBitRate->setVisible(len135_);
    lblTxDuty->setVisible(len135_);
    seTxDuty->setVisible(len135_);
    if (len135_) {
      // The byte counts from 1: 1 is "40 Bps" and 2 is "100 Bps". A byte of 0 leaves the box empty
      // and is kept.
      SetIndexKeeping(cbBitRate, int(UserCfg[kBitRate]) - 1);
      seTxDuty->setValue(UserCfg[kTxDuty]);
    }
    if (!len136_) {
      lblPortTrigger->setVisible(false);
      cbPortTrigger->setVisible(false);
    } else {
      SetIndexKeeping(cbPortTrigger, UserCfg[kPortTrigger]);
    }
    if (!len137_)
      rgAcousticProtocol->setVisible(false);
    else
      rgAcousticProtocol->SetItemIndex(std::max(int(UserCfg[kProtocol]), 0));
    gbInfo->setVisible(len141_);
    panSerialNo->setText(QString::number(GetLE<uint32_t>(ByteSpan(UserCfg), kSerialNo)));
    edSerialNo->setText(panSerialNo->text());
    edSerialNo->setVisible(service);
    panRunTime->setVisible(len145_);
    if (len145_) panRunTime->setText(RunTimeText(GetLE<uint32_t>(ByteSpan(UserCfg), kRunTime)));
    respConMode_ = 0;
    if (TRegistryCtrl *reg = Store()) respConMode_ = reg->ReadInteger(kRespConKey, "RespConMode", 0);
    rgRespConnection->SetItemIndex(respConMode_ < 0 ? 0 : respConMode_);
    // Reads the selected responder connection and len136_, so both have to be set by now.
    ApplyPortTriggerRule();
  }
  FitToContents();
}

void TfrmBrakkaV4CfgSetup::ApplyPortTriggerRule() {
  const int item = rgRespConnection->ItemIndex();
  // Items 2 and 3 connect the responder directly to port B or D. The trigger can be chosen for
  // these two alone, and its label then names the port.
  const bool direct = item == 2 || item == 3;
  lblPortTrigger->setEnabled(len136_ && direct);
  cbPortTrigger->setEnabled(len136_ && direct);
  lblPortTrigger->setText(item == 2 ? "Port B Trigger" : item == 3 ? "Port D Trigger" : "Port Trigger");
}

void TfrmBrakkaV4CfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  auto nibble = [&](size_t at, QComboBox *box) {
    // Replaces the low four bits and keeps the high ones: 0x12 with position 1 chosen becomes
    // 0x11. An empty box leaves the whole byte alone.
    if (box->currentIndex() >= 0) UserCfg[at] = uint8_t((UserCfg[at] & 0xf0) | (box->currentIndex() & 0x0f));
  };
  // 1-2: ports, ArcNet rate (only while it shows) and the UART.
  nibble(kPortA, cbPortAMode);
  nibble(kPortB, cbPortBMode);
  nibble(kPortC, cbPortCMode);
  nibble(kPortD, cbPortDMode);
  // The test is isHidden and not isVisible, because a control on a tab page that isn't in front is
  // invisible without having been hidden.
  if (!cbArcNetBaud->isHidden() && cbArcNetBaud->currentIndex() >= 0)
    UserCfg[kArcNetBaud] = uint8_t(cbArcNetBaud->currentIndex() + 3);
  // An empty box matches neither branch, so an unknown UART value stays in the record.
  if (cbAvrUartMode->currentIndex() == 0)
    UserCfg[kUartMode] = 0;
  else if (cbAvrUartMode->currentIndex() == 1)
    UserCfg[kUartMode] = newHubFirmware_ ? kAuxUsbNew : 1;

  // 3: the flags byte.
  uint8_t &flags = UserCfg[kFlags];
  if (newHubFirmware_) {
    if (cbAvrAuxFn->currentIndex() == 0) {
      SetBit(flags, fDataTransfer | fAuxBit4, false);
      // Has to come before the index is read below: position 0 makes the code there clear both
      // modem bits, which belong to the data transfer function.
      cbAVROpMode->setCurrentIndex(0);
    } else if (cbAvrAuxFn->currentIndex() == 1) {
      SetBit(flags, fDataTransfer, true);
      SetBit(flags, fAuxBit4, false);
    }
    const int unit = cbAVROpMode->currentIndex();
    if (unit >= 0) {
      // Setting or clearing both bits from one index keeps them from being set together.
      SetBit(flags, fSurfaceModem, unit == 1);
      SetBit(flags, fSubseaModem, unit == 2);
    }
    if (!cbUpAddr->isHidden()) SetBit(flags, fUpAddr, cbUpAddr->currentIndex() == 1);
    if (!cbDownAddr->isHidden()) SetBit(flags, fDownAddr, cbDownAddr->currentIndex() == 1);
  } else {
    // Here the whole byte is replaced, not single bits: the result is the daughter bit or 0.
    flags = !gbDaughter->isHidden() ? 1 : 0;
  }

  // 4: panel.
  if (rgArcnetMode->ItemIndex() >= 0) UserCfg[kArcNetMode] = rgArcnetMode->ItemIndex() == 0 ? 1 : 0;
  UserCfg[kBrightness] = uint8_t(seBrightness->value());
  UserCfg[kLedsOn] = cbLedsOn->isChecked() ? 1 : 0;

  // 5: the navigation hubs.
  if (!(isDulmar100_ || isDulmar200_)) return;
  UserCfg[kHasTransmit] = chkHasTransmit->isChecked() ? 1 : 0;
  if (cb_AttSenFit->currentIndex() >= 0) UserCfg[kAttSensor] = uint8_t(cb_AttSenFit->currentIndex());
  // Starting from the stored byte keeps the bits that belong to no receiver. With those clear, Rx0
  // and Rx2 together give 0x02 + 0x08 = 0x0a.
  uint8_t receivers = UserCfg[kReceivers];
  for (int i = 0; i < 4; ++i) SetBit(receivers, uint8_t(2u << i), cgReceivers[size_t(i)]->isChecked());
  UserCfg[kReceivers] = receivers;
  const MutableByteSpan rec(UserCfg);
  for (int row = 0; row < 5; ++row)
    for (int col = 0; col < 3; ++col) {
      const QString text = gr_Xdcrs->Cell(row, col + 1);
      // A cell left as loaded keeps its bytes exactly.
      if (row * 3 + col < xdcrLoaded_.size() && text == xdcrLoaded_[row * 3 + col]) continue;
      // A text that is no number is refused with the cell's name, as every
      // dialog refuses one, rather than stored as 0.
      double v = 0;
      // The value is also tested as a float, the type it is stored in: 1e39 fits a double but not
      // a float and is refused.
      if (!TryStrToFloat(Trim(text.toStdString()), v) || !std::isfinite(float(v)))
        throw ERecordValue(gr_Xdcrs->Cell(row, 0).toStdString() + " " + "XYZ"[col] + ": '" + text.toStdString() +
                           "' is not a valid number");
      StoreLE<float>(rec, size_t(kXdcrs + 12 * row + 4 * col), float(v));
    }
  if (len135_) {
    if (cbBitRate->currentIndex() >= 0) UserCfg[kBitRate] = uint8_t(cbBitRate->currentIndex() + 1);
    UserCfg[kTxDuty] = uint8_t(seTxDuty->value());
  }
  if (len136_ && cbPortTrigger->currentIndex() >= 0) UserCfg[kPortTrigger] = uint8_t(cbPortTrigger->currentIndex());
  if (len137_ && rgAcousticProtocol->ItemIndex() >= 0) UserCfg[kProtocol] = uint8_t(rgAcousticProtocol->ItemIndex());
  if (len141_) {
    if (edSerialNo->text() != panSerialNo->text()) panSerialNo->setText(edSerialNo->text());
    // A typo is refused with the field's name, as every dialog refuses one,
    // rather than stored as serial number 0.
    const QString text = panSerialNo->text().trimmed();
    bool ok = false;
    // The conversion fails for empty text, a negative number or one above 4294967295, and the
    // throw below leaves the serial number in the record as it was.
    const uint32_t serial = text.toUInt(&ok);
    if (!ok) throw ERecordValue("Serial No.: '" + text.toStdString() + "' is not a valid integer value");
    StoreLE<uint32_t>(rec, kSerialNo, serial);
  }
  // A hidden group counts as mode 0, which leaves the high bits of ports B and D clear below.
  respConMode_ = !rgRespConnection->isHidden() ? std::max(rgRespConnection->ItemIndex(), 0) : 0;
  if (TRegistryCtrl *reg = Store()) reg->WriteInteger(kRespConKey, "RespConMode", respConMode_);
  // The old responder bits go first, so that two connections can't be marked at once. Port D at
  // 0x81 with mode 3 becomes 0x01 here and 0x11 below. The modes were stored in the low bits
  // further up, and these steps leave them alone.
  UserCfg[kPortB] &= 0x0f;
  UserCfg[kPortD] &= 0x0f;
  if (respConMode_ == 1) UserCfg[kPortD] |= 0x80;
  if (respConMode_ == 2) UserCfg[kPortB] |= 0x10;
  if (respConMode_ == 3) UserCfg[kPortD] |= 0x10;
}

void TfrmBrakkaV4CfgSetup::cbAvrUartModeChange() {
  const bool auxUsb = newHubFirmware_ && cbAvrUartMode->currentIndex() == 1;
  if (auxUsb) {
    lblAvrAuxFn->setVisible(true);
    cbAvrAuxFn->setVisible(true);
    // The unit mode belongs to data transfer, so it comes back only if that function was still
    // selected from before.
    if (cbAvrAuxFn->currentIndex() != 0) {
      lblAVROpMode->setVisible(true);
      cbAVROpMode->setVisible(true);
    }
    return;
  }
  // Hiding doesn't reset the selections, so switching back to AUX-USB shows the earlier choice
  // again.
  for (QWidget *w : std::initializer_list<QWidget *>{lblAvrAuxFn, cbAvrAuxFn, lblAVROpMode, cbAVROpMode})
    w->setVisible(false);
}

void TfrmBrakkaV4CfgSetup::cbAvrAuxFnChange() {
  const bool show = newHubFirmware_ && cbAvrAuxFn->currentIndex() == 1;
  lblAVROpMode->setVisible(show);
  cbAVROpMode->setVisible(show);
}

void TfrmBrakkaV4CfgSetup::rgRespConnectionClick() { ApplyPortTriggerRule(); }

void TfrmBrakkaV4CfgSetup::btnCalibrateClick() {
  // Without a head the button does nothing.
  if (Head()) Head()->DoCalibrate();
}

void TfrmBrakkaV4CfgSetup::btnZeroCalibrateClick() {
  if (Head()) Head()->DoZeroCalibrate();
}

void TfrmBrakkaV4CfgSetup::ShowFpgaInfo() {
  TBasicUserCfgSetupForm::ShowFpgaInfo();
  // Validity is tested before the match, so the match result counts only for a version that is
  // known.
  if (!DaughterFpgaValid) {
    panDaughterFpga->setText("Fpga Version Unknown !");
  } else if (DaughterFpgaMatches) {
    // Four bytes from offset 10, lowest first: 78 56 34 12 in hex reads as UC=12345678. The format
    // pads the code with zeros to eight digits and the two ID bytes with a blank to two.
    const uint32_t userCode = GetLE<uint32_t>(ByteSpan(DaughterFpgaVersion), 10);
    panDaughterFpga->setText(
        QString::asprintf("Fpga OK, UC=%.8X ID=[%2X:%2X]", userCode, DaughterFpgaVersion[0], DaughterFpgaVersion[9]));
  } else {
    panDaughterFpga->setText("Fpga Needs Update");
  }
}
