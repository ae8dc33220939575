#include "heads/dialogs/DigSonV4CfgSetup.h"
#include "CfgDialogFixtures.h"
#include "IntBoxTyping.h"
#include "LayoutCheck.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/LED.h"
#include "heads/controls/CfgGrid.h"
#include "heads/controls/ComBoardControls.h"
#include "heads/controls/RadioGroup.h"
#include "heads/dialogs/CfgDialogs.h"
#include "heads/dialogs/GetHeadCodeForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace cfg_test;
using testing_support::MessageRecorder;

namespace {

// A head node with a settings store that records the code read-outs and
// programmings the dialog starts.
class TCodeReadoutHead : public TConHead {
public:
  using TConHead::RequestCodeProgramming;
  using TConHead::StartCodeReadout;
  std::vector<std::string> readouts, programs;
  void StartCodeReadout(const std::string &f) override { readouts.push_back(f); }
  void RequestCodeProgramming(const std::string &f) override { programs.push_back(f); }
};

struct DigSonRig {
  TRegistryCtrl store;
  TCodeReadoutHead head;
  DigSonRig() {
    store.SetRegistry(platform::Registry::OpenMemory());
    head.SetNode(20);
    head.SetRegCtrl(&store);
  }
};

void Put32(Record &r, int at, uint32_t v) { StoreLE<uint32_t>(MutableByteSpan(r), size_t(at), v); }
void Put16(Record &r, int at, uint16_t v) { StoreLE<uint16_t>(MutableByteSpan(r), size_t(at), v); }
std::map<int, int> Le(int at, uint32_t v, int n) {
  std::map<int, int> out;
  for (int i = 0; i < n; ++i) out[at + i] = int((v >> (8 * i)) & 0xFF);
  return out;
}

bool TabShown(const TfrmDigSonV4CfgSetup &d, QWidget *tab) {
  return d.PageControl1->isTabVisible(d.PageControl1->indexOf(tab));
}

struct DigSonSetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;

  DigSonSetup() { globals.SetServiceMode(true); }

  // A record the dialog shows and stores as it is: values within their
  // edits' ranges, lists within their items, filter lengths of 10 000 us
  // and 2 + 2 MAC blocks without the dual filter, so that both sample rates
  // are the 200 396 Hz that 4 blocks give with the default clocks.
  static Record Clean(uint32_t seed, uint8_t headType) {
    Record r = MadeUpRecord(seed, 15, headType);
    for (int at : {47, 90}) {
      Put32(r, at, 20000 + uint32_t(r[size_t(at)]) * 100);
      Put32(r, at + 4, 30000 + uint32_t(r[size_t(at + 4)]) * 100);
      Put32(r, at + 8, 10000);
      Put32(r, at + 12, 200396);
      Put16(r, at + 16, uint16_t(r[size_t(at + 16)] * 30));
      Put16(r, at + 18, uint16_t(10 + r[size_t(at + 18)]));
      r[size_t(at + 20)] = 2;
      r[size_t(at + 23)] %= 201;
      r[size_t(at + 24)] %= 101;
      Put16(r, at + 27, uint16_t(int16_t(r[size_t(at + 27)]) - 100));
      Put32(r, at + 29, 40000);
      Put32(r, at + 33, 50000);
      Put32(r, at + 37, 100 + r[size_t(at + 37)]);
      r[size_t(at + 41)] = uint8_t(1 + r[size_t(at + 41)] % 16);
    }
    r[133] &= 1;
    r[134] &= 1;
    r[135] %= 201;
    r[136] %= 201;
    r[153] = 0;
    r[154] = 0;
    r[155] = 0;
    Put16(r, 156, 500);
    r[158] = 0;
    r[159] %= 7;
    r[160] %= 7;
    r[161] &= 1;
    Put32(r, 202, 1234567);
    Put32(r, 206, 12345678);
    r[214] &= 1;
    r[215] &= 1;
    r[216] = 60;
    r[217] = 30;
    r[237] &= 1;
    return r;
  }
};

} // namespace

// Each control writes its own bytes (head type 1: two channels, gains);
// the derived sample rates are stored as the figures give them.
TEST_F(DigSonSetup, EachControlWritesItsBytes) {
  const Record r = Clean(1, 1);
  using D = TfrmDigSonV4CfgSetup;
  const struct {
    const char *what;
    std::function<void(D &)> act;
    std::map<int, int> bytes;
  } cases[] = {
      {"nothing", [](D &) {}, {}},
      {"Half Duplex", [](D &d) { ClickBox(d.chkHalfDuplex); }, {{133, 1 - r[133]}}},
      {"HasMotor", [](D &d) { ClickBox(d.chkHasMotor); }, {{134, 1 - r[134]}}},
      {"Has Attitude", [](D &d) { ClickBox(d.chkHasAttitude); }, {{161, 1 - r[161]}}},
      {"Disable AutoComms", [](D &d) { ClickBox(d.chkDisAutoComms); }, {{214, 1 - r[214]}}},
      {"Has COMV6/V7", [](D &d) { ClickBox(d.chkHasCOMV6); }, {{215, 1 - r[215]}}},
      {"Pan SpR", [](D &d) { d.grAxis->SetCell(0, 1, "4660"); }, Le(137, 4660, 2)},
      {"Tilt Gain held to 200", [](D &d) { d.grAxis->SetCell(1, 5, "250"); }, {{136, 200}}},
      {"Aux Comm Rate", [](D &d) { d.seAuxCommRate->setValue(2500); }, Le(156, 2500, 2)},
      {"Aux Comm Rate typed 12.5, refused whole",
       [](D &d) {
         testing_support::TypeOver(d.seAuxCommRate, QStringLiteral("12.5"));
         EXPECT_EQ(d.seAuxCommRate->text(), "12.5");
         QTest::keyClick(d.seAuxCommRate, Qt::Key_Return);
       },
       {}},
      {"ADC gain 2", [](D &d) { d.Chan[1].cbADC8100->setCurrentIndex(6); }, {{160, 6}}},
      {"Threshold 1", [](D &d) { d.Chan[0].seRxThreshold->setValue(99); }, {{71, 99}}},
      {"Detect Offset 1", [](D &d) { d.Chan[0].seRxDetectOffset->setValue(-500); }, Le(74, uint16_t(-500), 2)},
      {"Alpha 1", [](D &d) { d.Chan[0].seRxFiltAlpha->setValue(0.5); }, Le(63, 5000, 2)},
      {"Rx F Start 1 held to 10000", [](D &d) { d.Chan[0].seRxFStart->setValue(5000); }, Le(47, 10000, 4)},
      {"Tx F Start 1", [](D &d) { d.Chan[0].seTxFStart->setValue(123000); }, Le(76, 123000, 4)},
      {"Duty 2", [&](D &d) { d.Chan[1].seTxDuty->setValue(r[131] % 16 + 1); }, {{131, r[131] % 16 + 1}}},
      {"Pulse Len 2", [](D &d) { d.Chan[1].seTxPulseLen->setValue(9000); }, Le(127, 9000, 4)},
  };
  for (const auto &c : cases) {
    DigSonRig rig;
    D d(&rig.head);
    EXPECT_EQ(ChangedByOk(d, r, c.act), NewValues(r, c.bytes)) << c.what;
  }
}

// Cancel changes nothing, whatever was edited (attitude cells included);
// the dialog comes from the factory.
TEST_F(DigSonSetup, CancelChangesNothing) {
  DigSonRig rig;
  auto made = MakeUserCfgDialog(TUserCfgDialogClass::DigSonV4CfgSetup, rig.head);
  auto *d = dynamic_cast<TfrmDigSonV4CfgSetup *>(made.get());
  ASSERT_NE(d, nullptr);
  Record r = Clean(2, 33);
  r[161] = 1;
  d->UserCfg = r;
  d->show();
  // The picture shows the record's flags.
  EXPECT_EQ(LooksTicked(d, d->chkHasMotor), r[134] != 0);
  EXPECT_EQ(LooksTicked(d, d->chkHalfDuplex), r[133] != 0);
  EXPECT_FALSE(LooksTicked(d, d->chkDualFilter));
  ClickBox(d->chkDualFilter);
  d->gr_Cal->SetCell(0, 1, "77");
  d->Chan[0].seRxThreshold->setValue(3);
  QTest::mouseClick(d->btnCancel, Qt::LeftButton);
  EXPECT_EQ(d->UserCfg, r);
}

// What shows by head type, and a short record.
TEST_F(DigSonSetup, WhatShowsByHeadType) {
  const struct {
    uint8_t type;
    bool chan2, comv7, phase, gains, power, runTime, motor;
    const char *caption;
  } cases[] = {
      {1, true, false, false, true, false, false, true, "Digital Sonar Setup"},
      {2, true, false, false, false, false, false, true, "Digital Sonar Setup"},
      {5, false, false, true, false, true, false, true, "Digital Sonar Setup"},
      {6, true, false, false, false, true, false, true, "Digital Sonar Setup"},
      {15, false, false, true, false, false, false, true, "Digital Sonar Setup"},
      {33, true, false, false, true, false, true, true, "Digital Sonar Setup"},
      {39, true, true, false, true, false, false, true, "Digital Sonar Setup (V7)"},
      {44, true, true, false, true, false, false, false, "Digital Sonar Setup (V7)"},
  };
  for (const auto &c : cases) {
    DigSonRig rig;
    TfrmDigSonV4CfgSetup d(&rig.head);
    d.UserCfg = Clean(3, c.type);
    d.show();
    const std::string at = "head type " + std::to_string(c.type);
    EXPECT_EQ(TabShown(d, d.Chan[1].tab), c.chan2) << at;
    EXPECT_EQ(TabShown(d, d.tabCOMV7), c.comv7) << at;
    EXPECT_EQ(d.Chan[0].gbPhase->isVisible(), c.phase) << at;
    EXPECT_EQ(d.Chan[0].gbGain->isVisible(), c.gains) << at;
    EXPECT_EQ(d.cmbTxVoltage1->isVisibleTo(d.Chan[0].tab), c.power) << at;
    EXPECT_EQ(d.panRunTime->isVisible(), c.runTime) << at;
    EXPECT_EQ(d.chkHasMotor->isVisible(), c.motor) << at;
    EXPECT_EQ(d.grAxis->isVisible(), c.motor) << at;
    EXPECT_EQ(d.chkHalfDuplex->isVisible(), c.type != 5 && c.type != 6 && c.type != 44) << at;
    EXPECT_EQ(d.gbCommsMode->isEnabled(), c.type != 5 && c.type != 6 && c.type != 15) << at;
    EXPECT_EQ(d.windowTitle(), c.caption) << at;
    EXPECT_EQ(d.Chan[0].seTvgSlope->MaxValue(), c.type == 44 ? 2000 : 300) << at;
    EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{}) << at;
  }
  // Comms lists: ARCNET on the heads that have it, no RS485 on head type 44.
  DigSonRig rig;
  TfrmDigSonV4CfgSetup d(&rig.head);
  d.UserCfg = Clean(4, 33);
  d.show();
  EXPECT_EQ(d.cbCommsModeMain->count(), 3);
  EXPECT_EQ(d.cbCommsModeAux->itemText(2), "ARCNET");
  // A record whose length word is 161 has no attitude sensor, comms board
  // or automatic comms choice.
  Record shortRec = Clean(4, 33);
  Put16(shortRec, 4, 161);
  d.UserCfg = shortRec;
  d.LoadControls();
  EXPECT_FALSE(d.chkHasAttitude->isVisible());
  EXPECT_FALSE(d.gbCommsBoard->isVisible());
  EXPECT_FALSE(d.chkDisAutoComms->isVisible());
}

// The receive figures for the worked numbers of the default clocks, the
// dual filter's share of the MAC blocks, and "N/A" where nothing can be
// worked out.
TEST_F(DigSonSetup, ReceiveFigures) {
  DigSonRig rig;
  TfrmDigSonV4CfgSetup d(&rig.head);
  Record r = Clean(5, 1);
  d.UserCfg = r;
  d.show();
  // 2 + 2 blocks without the dual filter: 4 blocks for both channels.
  EXPECT_EQ(d.Chan[0].panRxFrequency->text(), "200396 Hz");
  EXPECT_EQ(d.Chan[0].panMAC_Taps->text(), "2000");
  EXPECT_EQ(d.Chan[0].panMAC_Time->text(), "9,980.24 us");
  EXPECT_EQ(d.Chan[1].panMAC_Blocks->text(), "4");
  // 1 block: more than 512 taps a block, so the divider is worked out again.
  r[67] = 1;
  r[110] = 0;
  d.UserCfg = r;
  d.LoadControls();
  EXPECT_EQ(d.Chan[0].panRxFrequency->text(), "51165 Hz");
  EXPECT_EQ(d.Chan[0].panMAC_Taps->text(), "512");
  EXPECT_FALSE(d.chkDualFilter->isEnabled());
  // Blocks 3 and 5: 8 for both without the dual filter, 3 and 5 with it.
  r[67] = 3;
  r[110] = 5;
  d.UserCfg = r;
  d.LoadControls();
  EXPECT_EQ(d.Chan[0].panMAC_Blocks->text(), "8");
  EXPECT_EQ(d.Chan[1].panMAC_Blocks->text(), "8");
  r[158] = 1;
  d.UserCfg = r;
  d.LoadControls();
  EXPECT_EQ(d.Chan[0].panMAC_Blocks->text(), "3");
  EXPECT_EQ(d.Chan[1].panMAC_Blocks->text(), "5");
  // No blocks at all: no rate, so no time and the record keeps its rates.
  r[67] = 0;
  r[110] = 0;
  r[158] = 0;
  d.UserCfg = r;
  d.LoadControls();
  EXPECT_EQ(d.Chan[0].panMAC_Time->text(), "N/A");
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  EXPECT_EQ(Changed(r, d.UserCfg), (std::map<int, int>{}));
}

// PSBP: head type 6 always, head type 1 when the drive byte says so; the
// PSBP values derive channel 1's receive band and filter length, and a zero
// divisor derives nothing.
TEST_F(DigSonSetup, PsbpTransmitter) {
  DigSonRig rig;
  Record r = Clean(6, 6);
  Put32(r, 76, 2000000);
  r[80] = 10;
  r[81] = 12;
  r[82] = 1;
  r[83] = 2;
  TfrmDigSonV4CfgSetup d(&rig.head);
  d.UserCfg = r;
  d.show();
  EXPECT_TRUE(d.PsbpMode);
  EXPECT_TRUE(d.gbTxPsbp->isVisible());
  EXPECT_FALSE(d.Chan[0].gbTxDds->isVisible());
  EXPECT_EQ(d.seTxPsbpLFEnd1->value(), 12);
  EXPECT_EQ(d.Chan[0].seRxFStart->value(), 100000);
  EXPECT_EQ(d.Chan[0].seRxFEnd->value(), 83333);
  EXPECT_EQ(d.Chan[0].seRxFiltLen->value(), 66);
  EXPECT_FALSE(d.Chan[0].seRxFStart->isEnabled());
  d.seTxPsbpLFLen1->setValue(4);
  EXPECT_EQ(d.Chan[0].seRxFiltLen->value(), 132);
  d.seTxPsbpLFStart1->setValue(0);
  EXPECT_EQ(d.Chan[0].panRxFrequency->text(), "N/A");
  EXPECT_EQ(d.Chan[0].seRxFStart->value(), 100000);
  d.seTxPsbpLFStart1->setValue(10);
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  // The PSBP bytes, the derived receive values and their sample rate; the
  // DDS reading of the same bytes is not stored over them.
  const auto changed = Changed(r, d.UserCfg);
  EXPECT_EQ(changed.at(83), 4);
  EXPECT_EQ(GetLE<uint32_t>(ByteSpan(d.UserCfg), 47), 100000u);
  EXPECT_EQ(GetLE<uint32_t>(ByteSpan(d.UserCfg), 51), 83333u);
  EXPECT_EQ(GetLE<uint32_t>(ByteSpan(d.UserCfg), 55), 132u);
  for (int at : {76, 77, 78, 79, 80, 81, 82}) EXPECT_EQ(d.UserCfg[size_t(at)], r[size_t(at)]) << at;

  Record one = Clean(7, 1);
  TfrmDigSonV4CfgSetup e(&rig.head);
  e.UserCfg = one;
  e.show();
  EXPECT_FALSE(e.PsbpMode);
  EXPECT_TRUE(e.rgTxDrive->isEnabled());
  one[155] = 2;
  e.UserCfg = one;
  e.LoadControls();
  EXPECT_TRUE(e.PsbpMode);
}

// Serial numbers and the run time.
TEST_F(DigSonSetup, SerialNumbersAndRunTime) {
  DigSonRig rig;
  Record r = Clean(8, 33);
  Put32(r, 210, 120000);
  TfrmDigSonV4CfgSetup d(&rig.head);
  d.UserCfg = r;
  d.show();
  EXPECT_EQ(d.se_HdSerialNumber->text(), "12345-67");
  EXPECT_EQ(d.se_AttSerialNumber->text(), "123456-78");
  EXPECT_EQ(d.panRunTime->text(), "2");
  d.se_HdSerialNumber->setText("999998");
  d.se_AttSerialNumber->setText("12345-68");
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  auto expected = Le(202, 999998, 4);
  for (auto [at, v] : Le(206, 1234568, 4)) expected[at] = v;
  EXPECT_EQ(Changed(r, d.UserCfg), NewValues(r, expected));

  // A text that is no serial number keeps the dialog open and the record.
  d.show();
  d.se_HdSerialNumber->setText("12x");
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  EXPECT_TRUE(d.isVisible());
  ASSERT_FALSE(boxes.messages.empty());
  EXPECT_TRUE(boxes.messages.back().text.contains("CPU Serial No."));
  d.reject();

  // Without a head the serial and run-time fields stay empty and are not
  // written.
  TfrmDigSonV4CfgSetup alone(nullptr);
  alone.UserCfg = r;
  alone.show();
  EXPECT_TRUE(alone.se_HdSerialNumber->text().isEmpty());
  EXPECT_TRUE(alone.panRunTime->text().isEmpty());
  QTest::mouseClick(alone.btnOK, Qt::LeftButton);
  EXPECT_EQ(Changed(r, alone.UserCfg), (std::map<int, int>{}));
}

// The attitude calibration: the sensor groups share one grid, the compass
// limits show with the magnetic sensors only; cells edited in one group
// are kept while another is on view and stored on OK.
TEST_F(DigSonSetup, AttitudeCalibration) {
  DigSonRig rig;
  Record r = Clean(9, 33);
  r[161] = 1;
  TfrmDigSonV4CfgSetup d(&rig.head);
  d.UserCfg = r;
  d.show();
  EXPECT_TRUE(TabShown(d, d.tabAttitude));
  d.PageControl1->setCurrentWidget(d.tabAttitude);
  EXPECT_FALSE(d.gr_CompassCal->isVisible());
  EXPECT_EQ(d.gr_Cal->Cell(0, 2), QString::number(GetLE<int16_t>(ByteSpan(r), 172)));
  d.gr_Cal->SetCell(0, 2, "-321"); // gravity Y minimum
  d.cb_Sensor->setCurrentIndex(1);
  EXPECT_TRUE(d.gr_CompassCal->isVisible());
  EXPECT_EQ(d.gr_Cal->horizontalHeaderItem(1)->text(), "X-Axis");
  d.gr_CompassCal->SetCell(0, 3, "1000"); // Xmax
  d.cb_Sensor->setCurrentIndex(3);
  EXPECT_FALSE(d.gr_CompassCal->isVisible());
  EXPECT_EQ(d.gr_Cal->horizontalHeaderItem(1)->text(), "T_Ext");
  EXPECT_EQ(d.gr_Cal->horizontalHeaderItem(2)->text(), "");
  EXPECT_FALSE(d.gr_Cal->item(0, 2)->flags() & Qt::ItemIsEditable);
  d.gr_Cal->SetCell(1, 1, "45"); // temperature maximum
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  auto expected = Le(172, uint16_t(-321), 2);
  for (auto [at, v] : Le(164, 1000, 2)) expected[at] = v;
  for (auto [at, v] : Le(200, 45, 2)) expected[at] = v;
  EXPECT_EQ(Changed(r, d.UserCfg), NewValues(r, expected));
}

// The V7 comms board: board identities, the Ethernet board's address and
// MAC, and OK refused (the stored bytes kept) for an address the head
// cannot take.
TEST_F(DigSonSetup, ComV7AddressesAndBoards) {
  DigSonRig rig;
  Record r = Clean(10, 39);
  Put16(r, 218, 0x1E23); // COM, Ethernet (kind 15), revision 1, BOM 3
  Put16(r, 220, 3583);
  Put16(r, 222, 13 << 9);
  Put16(r, 224, 17408);
  const uint8_t ip[4] = {20, 2, 168, 192}; // 192.168.2.20, last octet first
  for (int i = 0; i < 4; ++i) r[size_t(227 + i)] = ip[i];
  r[153] = 2;
  auto open = [&](TfrmDigSonV4CfgSetup &d, const Record &rec) {
    d.UserCfg = rec;
    d.show();
    d.PageControl1->setCurrentWidget(d.tabCOMV7);
  };
  TfrmDigSonV4CfgSetup d(&rig.head);
  open(d, r);
  EXPECT_EQ(d.ComBoard->panBrdType[0]->text(), "COM");
  EXPECT_EQ(d.ComBoard->ed_BrdRev[0]->text(), "            001 / 003");
  EXPECT_EQ(d.ComBoard->panBrdType[1]->text(), "---");
  EXPECT_EQ(d.ComBoard->ed_BrdRev[1]->text(), "            015 / 031");
  EXPECT_EQ(d.ComBoard->panBrdType[2]->text(), "CPU");
  EXPECT_EQ(d.ComBoard->panBrdType[3]->text(), "---");
  EXPECT_EQ(d.ComBoard->panLANMode->text(), "Ethernet");
  EXPECT_TRUE(d.ComBoard->panLED->isVisible());
  EXPECT_EQ(d.ComBoard->led_EthernetInit->LEDState(), LED_On);
  EXPECT_EQ(d.cbCommsModeMain->itemText(2), "Ethernet");
  EXPECT_EQ(d.ComBoard->txt_A[3]->text(), "192");
  EXPECT_EQ(d.ComBoard->txt_A[0]->text(), "20");
  EXPECT_EQ(d.ComBoard->mac_a[0]->text(), QString("%1").arg(r[231], 2, 16, QChar('0')).toUpper());
  EXPECT_TRUE(d.btnGetHdCode->isEnabled());
  EXPECT_EQ(d.Chan[0].labTvgSlope->text(), "Absorption(db/km)");

  // The edit filters.
  QTest::keyClicks(d.ComBoard->txt_A[1], "256");
  EXPECT_EQ(d.ComBoard->txt_A[1]->text(), "0");
  d.ComBoard->txt_A[1]->clear();
  QTest::keyClicks(d.ComBoard->txt_A[1], "1a");
  EXPECT_EQ(d.ComBoard->txt_A[1]->text(), "0");
  d.ComBoard->mac_a[2]->clear();
  QTest::keyClicks(d.ComBoard->mac_a[2], "1G");
  EXPECT_EQ(d.ComBoard->mac_a[2]->text(), "0");
  d.ComBoard->mac_a[3]->clear();
  QTest::keyClicks(d.ComBoard->mac_a[3], "123");
  EXPECT_EQ(d.ComBoard->mac_a[3]->text(), "0");
  d.reject();

  // Addresses the head cannot take: OK is refused with the reason and the
  // stored address stays.
  // One of this computer's own addresses is refused too.
  QStringList bads{"192.168.2.0", "10.0.0.255", "127.0.0.5", "230.1.1.1"};
  for (const QHostAddress &a : QNetworkInterface::allAddresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
      bads << a.toString();
      break;
    }
  for (const QString &badText : bads) {
    const std::string bad = badText.toStdString();
    TfrmDigSonV4CfgSetup e(&rig.head);
    open(e, r);
    const QStringList parts = badText.split('.');
    for (int i = 0; i < 4; ++i) e.ComBoard->txt_A[size_t(3 - i)]->setText(parts[i]);
    const size_t before = boxes.messages.size();
    QTest::mouseClick(e.btnOK, Qt::LeftButton);
    EXPECT_TRUE(e.isVisible()) << bad;
    ASSERT_EQ(boxes.messages.size(), before + 1) << bad;
    EXPECT_TRUE(boxes.messages.back().text.contains("Head IP Address")) << bad;
    EXPECT_EQ(e.UserCfg, r) << bad;
    e.reject();
  }
  // A good address is stored last octet first; a MAC byte typed as ff is
  // 255.
  TfrmDigSonV4CfgSetup g(&rig.head);
  open(g, r);
  for (int i = 0; i < 4; ++i) g.ComBoard->txt_A[size_t(3 - i)]->setText(QString::number(10 + i));
  g.ComBoard->mac_a[5]->clear();
  QTest::keyClicks(g.ComBoard->mac_a[5], "ff");
  QTest::mouseClick(g.btnOK, Qt::LeftButton);
  EXPECT_EQ(Changed(r, g.UserCfg), NewValues(r, {{227, 13}, {228, 12}, {229, 11}, {230, 10}, {236, 255}}));
  // An address left as the head reported it is kept even when it would
  // fail the test.
  Record odd = r;
  odd[227] = 0;
  TfrmDigSonV4CfgSetup h(&rig.head);
  open(h, odd);
  QTest::mouseClick(h.btnOK, Qt::LeftButton);
  EXPECT_EQ(Changed(odd, h.UserCfg), (std::map<int, int>{}));

  // An ArcNet comms board: the address and MAC show placeholders and keep
  // their bytes on OK.
  Record arc = r;
  Put16(arc, 218, 14 << 9);
  TfrmDigSonV4CfgSetup a(&rig.head);
  open(a, arc);
  EXPECT_EQ(a.ComBoard->panLANMode->text(), "ArcNet");
  EXPECT_EQ(a.ComBoard->txt_A[0]->text(), " ---");
  EXPECT_FALSE(a.ComBoard->gbIPAddress->isEnabled());
  EXPECT_FALSE(a.ComBoard->panLED->isVisible());
  QTest::mouseClick(a.btnOK, Qt::LeftButton);
  EXPECT_EQ(Changed(arc, a.UserCfg), (std::map<int, int>{}));

  // Outside service mode the MAC edits and the head-code buttons are
  // disabled.
  globals.SetServiceMode(false);
  TfrmDigSonV4CfgSetup s(&rig.head);
  open(s, r);
  EXPECT_FALSE(s.ComBoard->mac_a[0]->isEnabled());
  EXPECT_FALSE(s.btnGetHdCode->isEnabled());
  EXPECT_FALSE(s.btnPrgHdCode->isEnabled());
}

// Choosing a main comms mode warns of device loss; "Get Hd Code" hands the
// chosen file to the head's read-out and closes the dialog without storing,
// a cancelled chooser leaves it open.
TEST_F(DigSonSetup, CommsWarningAndHeadCode) {
  DigSonRig rig;
  Record r = Clean(11, 39);
  r[153] = 2;
  TfrmDigSonV4CfgSetup d(&rig.head);
  d.UserCfg = r;
  d.show();
  const size_t before = boxes.messages.size();
  d.cbCommsModeMain->setCurrentIndex(1);
  emit d.cbCommsModeMain->activated(1);
  ASSERT_EQ(boxes.messages.size(), before + 1);
  EXPECT_TRUE(boxes.messages.back().text.startsWith("WARNING: This change may result in device loss!"));
  EXPECT_TRUE(d.chkHalfDuplex->isChecked());
  EXPECT_FALSE(d.chkHalfDuplex->isEnabled());

  FileAnswers files;
  WhenModal<TGetHeadCodeForm>([](TGetHeadCodeForm *f) { f->BtnCancelClick(); });
  d.btnGetAppCodeClick();
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(rig.head.readouts.empty());

  const QString file = QString::fromStdString(testing_support::TempDir()) + "/V7Code.HdCode";
  files.names.push_back(file);
  WhenModal<TGetHeadCodeForm>([](TGetHeadCodeForm *f) {
    f->btnHeadCodeFileClick();
    f->BtnProceedClick();
  });
  d.btnGetAppCodeClick();
  EXPECT_EQ(rig.head.readouts, std::vector<std::string>{file.toStdString()});
  EXPECT_EQ(d.ModalResult(), mrCancel);
  EXPECT_EQ(d.UserCfg, r);
}
