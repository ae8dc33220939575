// The hub configuration dialog: captions and pages by head type, the gated
// bytes of the navigation hubs by the record's length, the UART and unit
// modes of newer firmware, the responder connection kept in the settings
// and folded into the port bytes, and the ArcNet rate left alone in service
// mode.
#include "heads/dialogs/BrakkaV4CfgSetup.h"
#include "CfgDialogFixtures.h"
#include "DecimalBoxTyping.h"
#include "IntBoxTyping.h"
#include "LayoutCheck.h"
#include "TestSettings.h"
#include "core/base/Bytes.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/RadioGroup.h"
#include "heads/dialogs/CfgDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

using namespace cfg_test;
using testing_support::LayoutFaults;
using testing_support::MessageRecorder;
using testing_support::TempSettings;

namespace {

struct HubSetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;
  TempSettings s;
  TConHead head;
  HubSetup() { head.SetRegCtrl(&s.reg); }

  // A hub record of a head type and record length; newer firmware when the
  // daughter FPGA byte is above 5.
  static Record Hub(uint8_t headType, uint16_t length, bool newFirmware) {
    Record r = MadeUpRecord(headType, 15, headType);
    StoreLE<uint16_t>(MutableByteSpan(r), 4, length);
    r[64] = newFirmware ? 6 : 5;
    r[14] = 4;
    for (int b = 47; b <= 50; ++b) r[size_t(b)] = uint8_t(0xA0 | 1);
    r[51] = newFirmware ? 37 : 1;
    r[52] = 9;
    return r;
  }
};

} // namespace

TEST_F(HubSetup, PagesAndCaptionsByHeadType) {
  struct Case {
    uint8_t type;
    QString caption, firstTab;
    bool navPages;
  };
  const Case cases[] = {{13, "Brakka Setup", "Brakka", false},
                        {27, "PXD Setup", "PXD", false},
                        {19, "Dulmar100 Setup", "Brakka", true},
                        {48, "Dulmar200 Setup", "Brakka", true}};
  for (const Case &c : cases) {
    TfrmBrakkaV4CfgSetup d(&head);
    d.UserCfg = Hub(c.type, 146, true);
    d.show();
    EXPECT_EQ(d.windowTitle(), c.caption);
    EXPECT_EQ(d.Tabs->tabText(0), c.firstTab);
    EXPECT_EQ(d.Tabs->isTabVisible(1), c.navPages) << int(c.type);
    EXPECT_EQ(d.Tabs->isTabVisible(2), c.navPages) << int(c.type);
    EXPECT_EQ(LayoutFaults(&d), std::vector<std::string>{}) << int(c.type);
    if (c.navPages) {
      d.Tabs->setCurrentIndex(1);
      EXPECT_EQ(LayoutFaults(&d), std::vector<std::string>{}) << int(c.type) << " nav page";
    }
  }
  auto made = MakeUserCfgDialog(TUserCfgDialogClass::BrakkaV4CfgSetup, head);
  EXPECT_TRUE(dynamic_cast<TfrmBrakkaV4CfgSetup *>(made.get()));
}

TEST_F(HubSetup, TheRecordLengthGatesTheNavigationBytes) {
  TfrmBrakkaV4CfgSetup d(&head);
  Record r = Hub(48, 140, true);
  r[134] = 2;
  r[135] = 7;
  r[136] = 1;
  r[137] = 1;
  d.UserCfg = r;
  d.show();
  EXPECT_EQ(d.Tabs->tabText(1), "Dulmar200");
  EXPECT_EQ(d.cbAVROpMode->itemText(0), "Dulmar200 Hub");
  EXPECT_FALSE(d.cbBitRate->isHidden()); // on the page not shown
  EXPECT_EQ(d.cbBitRate->currentText(), "100 Bps");
  EXPECT_EQ(d.seTxDuty->value(), 7);
  EXPECT_TRUE(d.cbPortTrigger->isVisibleTo(&d));
  EXPECT_EQ(d.cbPortTrigger->currentText(), "Pulse");
  EXPECT_FALSE(d.rgAcousticProtocol->isHidden());
  EXPECT_EQ(d.rgAcousticProtocol->ItemIndex(), 1);
  EXPECT_TRUE(d.gbInfo->isHidden()); // no serial number or running time at 140

  // Shorter records keep the bytes beyond their length.
  TfrmBrakkaV4CfgSetup old(&head);
  Record o = Hub(19, 130, true);
  old.UserCfg = o;
  old.show();
  EXPECT_TRUE(old.cbBitRate->isHidden());
  EXPECT_FALSE(old.cbPortTrigger->isVisibleTo(&old));
  QTest::mouseClick(old.btnOK, Qt::LeftButton);
  for (size_t b = 134; b < 146; ++b) EXPECT_EQ(old.UserCfg[b], o[b]) << b;

  EXPECT_EQ(TfrmBrakkaV4CfgSetup::RunTimeText(90000), "90000s (~1d1h)");
  EXPECT_EQ(TfrmBrakkaV4CfgSetup::RunTimeText(700000), "700000s (~1w1d)");
  EXPECT_EQ(TfrmBrakkaV4CfgSetup::RunTimeText(0), "0");
  TfrmBrakkaV4CfgSetup full(&head);
  Record f = Hub(19, 146, true);
  StoreLE<uint32_t>(MutableByteSpan(f), 142, 90000);
  StoreLE<uint32_t>(MutableByteSpan(f), 138, 4711);
  full.UserCfg = f;
  full.show();
  EXPECT_EQ(full.panRunTime->text(), "90000s (~1d1h)");
  EXPECT_EQ(full.panSerialNo->text(), "4711");
}

TEST_F(HubSetup, ResponderConnectionGoesIntoThePortBytesAndTheSettings) {
  struct Case {
    int mode;
    uint8_t b48, b50;
  };
  const Case cases[] = {{0, 0x01, 0x01}, {1, 0x01, 0x81}, {2, 0x11, 0x01}, {3, 0x01, 0x11}};
  for (const Case &c : cases) {
    TfrmBrakkaV4CfgSetup d(&head);
    d.UserCfg = Hub(19, 146, true);
    d.show();
    d.rgRespConnection->Button(c.mode)->click();
    d.Tabs->setCurrentIndex(1); // OK from the other page stores the first page too
    EXPECT_EQ(d.cbPortTrigger->isEnabled(), c.mode >= 2) << c.mode;
    EXPECT_EQ(d.lblPortTrigger->text(), c.mode == 2   ? "Port B Trigger"
                                        : c.mode == 3 ? "Port D Trigger"
                                                      : "Port Trigger");
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    EXPECT_EQ(d.UserCfg[48], c.b48) << c.mode;
    EXPECT_EQ(d.UserCfg[50], c.b50) << c.mode;
    EXPECT_EQ(s.reg.ReadInteger("Heads\\NAV 90", "RespConMode", -1), c.mode);
  }
  // The choice comes back.
  TfrmBrakkaV4CfgSetup again(&head);
  again.UserCfg = Hub(19, 146, true);
  again.show();
  EXPECT_EQ(again.rgRespConnection->ItemIndex(), 3);
}

TEST_F(HubSetup, UartAndUnitModesOfNewerFirmware) {
  TfrmBrakkaV4CfgSetup d(&head);
  Record r = Hub(19, 146, true);
  r[54] = 0x01 | 0x08 | 0x40; // daughter, data transfer, subsea modem
  d.UserCfg = r;
  d.show();
  EXPECT_EQ(d.cbAvrUartMode->currentText(), "AUX-USB");
  EXPECT_EQ(d.cbAvrAuxFn->currentText(), "Data Transfer");
  EXPECT_EQ(d.cbAVROpMode->currentText(), "Subsea Modem");
  EXPECT_TRUE(d.gbDaughter->isVisibleTo(&d));
  d.cbAVROpMode->setCurrentIndex(1);
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  EXPECT_EQ(d.UserCfg[54], 0x01 | 0x08 | 0x20);
  EXPECT_EQ(d.UserCfg[51], 37);

  // Aux function "None" clears bits 3 and 4 and the unit mode; "YERK" is 0.
  TfrmBrakkaV4CfgSetup e(&head);
  e.UserCfg = r;
  e.show();
  e.cbAvrAuxFn->setCurrentIndex(0);
  e.cbAvrUartMode->setCurrentIndex(0);
  e.cbAvrUartModeChange();
  EXPECT_FALSE(e.cbAvrAuxFn->isVisibleTo(&e));
  QTest::mouseClick(e.btnOK, Qt::LeftButton);
  EXPECT_EQ(e.UserCfg[54], 0x01);
  EXPECT_EQ(e.UserCfg[51], 0);

  // Older firmware: the UART byte is the item index, the flags byte only the
  // daughter board.
  TfrmBrakkaV4CfgSetup o(&head);
  Record old = Hub(13, 146, false);
  old[54] = 0x7f;
  o.UserCfg = old;
  o.show();
  EXPECT_EQ(o.cbAvrUartMode->currentText(), "AUX-USB");
  EXPECT_FALSE(o.cbAvrAuxFn->isVisibleTo(&o));
  QTest::mouseClick(o.btnOK, Qt::LeftButton);
  EXPECT_EQ(o.UserCfg[51], 1);
  EXPECT_EQ(o.UserCfg[54], 1);
}

TEST_F(HubSetup, ServiceModeLeavesTheArcNetRateAlone) {
  for (bool service : {false, true}) {
    globals.SetServiceMode(service);
    TfrmBrakkaV4CfgSetup d(&head);
    d.UserCfg = Hub(13, 146, false);
    d.show();
    EXPECT_EQ(d.cbArcNetBaud->isVisibleTo(&d), !service);
    EXPECT_EQ(d.cbArcNetBaud->currentText(), "156");
    d.cbArcNetBaud->setCurrentIndex(2);
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    EXPECT_EQ(d.UserCfg[14], service ? 4 : 5) << service;
    EXPECT_EQ(d.UserCfg[47], 0xA1); // upper nibble kept
  }
}

TEST_F(HubSetup, DaughterFpgaText) {
  TfrmBrakkaV4CfgSetup d(&head);
  d.UserCfg = Hub(19, 146, true);
  d.show();
  EXPECT_EQ(d.panDaughterFpga->text(), "Fpga Version Unknown !");
  d.DaughterFpgaValid = true;
  d.ShowFpgaInfo();
  EXPECT_EQ(d.panDaughterFpga->text(), "Fpga Needs Update");
  d.DaughterFpgaMatches = true;
  d.DaughterFpgaVersion[0] = 0x12;
  d.DaughterFpgaVersion[9] = 0x0a;
  StoreLE<uint32_t>(MutableByteSpan(d.DaughterFpgaVersion), 10, 0xDEADBEEF);
  d.ShowFpgaInfo();
  EXPECT_EQ(d.panDaughterFpga->text(), "Fpga OK, UC=DEADBEEF ID=[12: A]");
}

// The record table, control by control: on a surface hub and on a
// navigation hub of the longest record, OK writes exactly the bytes of the
// control touched, beside those every store of that hub writes.
TEST_F(HubSetup, EachControlWritesItsBytes) {
  using D = TfrmBrakkaV4CfgSetup;
  struct Case {
    const char *what;
    uint8_t headType;
    std::function<void(D &)> act;
    std::map<int, int> bytes;
  };
  const Case cases[] = {
      {"Port A RS485", 13, [](D &d) { d.cbPortAMode->setCurrentIndex(1); }, {{47, 0xA1}}},
      {"Port A RS232", 13, [](D &d) { d.cbPortAMode->setCurrentIndex(0); }, {{47, 0xA0}}},
      {"Port B RS422", 13, [](D &d) { d.cbPortBMode->setCurrentIndex(2); }, {{48, 0xA2}}},
      {"Port C ARCNET", 13, [](D &d) { d.cbPortCMode->setCurrentIndex(2); }, {{49, 0xA2}}},
      {"Port D RS232", 13, [](D &d) { d.cbPortDMode->setCurrentIndex(0); }, {{50, 0xA0}}},
      {"ArcNet 78", 13, [](D &d) { d.cbArcNetBaud->setCurrentIndex(2); }, {{14, 5}}},
      {"Brightness", 13, [](D &d) { d.seBrightness->setValue(15); }, {{52, 15}}},
      {"ArcNet TTL", 13, [](D &d) { d.rgArcnetMode->SetItemIndex(1); }, {{53, 0}}},
      {"ArcNet Normal Analog", 13, [](D &d) { d.rgArcnetMode->SetItemIndex(0); }, {{53, 1}}},
      {"Panel Leds", 13, [](D &d) { d.cbLedsOn->setChecked(!d.cbLedsOn->isChecked()); }, {{69, -1}}},
      {"Transmitter", 48, [](D &d) { d.chkHasTransmit->setChecked(!d.chkHasTransmit->isChecked()); }, {{71, -1}}},
      {"Attitude sensor V2", 48, [](D &d) { d.cb_AttSenFit->setCurrentIndex(2); }, {{72, 2}}},
      {"Receiver Rx3", 48, [](D &d) { d.cgReceivers[3]->setChecked(!d.cgReceivers[3]->isChecked()); }, {{73, -2}}},
      {"40 Bps", 48, [](D &d) { d.cbBitRate->setCurrentIndex(0); }, {{134, 1}}},
      {"Duty 16/16", 48, [](D &d) { d.seTxDuty->setValue(16); }, {{135, 16}}},
      {"Trigger Pulse", 48, [](D &d) { d.cbPortTrigger->setCurrentIndex(1); }, {{136, 1}}},
      {"Mixed protocol", 48, [](D &d) { d.rgAcousticProtocol->SetItemIndex(1); }, {{137, 1}}},
      {"Serial number",
       48,
       [](D &d) { d.edSerialNo->setText("305419896"); },
       {{138, 0x78}, {139, 0x56}, {140, 0x34}, {141, 0x12}}},
      {"Tx X 1.5",
       48,
       [](D &d) { d.gr_Xdcrs->item(0, 1)->setText("1.5"); },
       {{74, 0}, {75, 0}, {76, 0xC0}, {77, 0x3F}}},
  };
  for (const Case &c : cases) {
    // The navigation page's controls are the service engineer's; the ArcNet
    // rate is offered outside service mode only.
    globals.SetServiceMode(c.headType != 13);
    Record r = Hub(c.headType, c.headType == 13 ? 248 : 146, true);
    r[14] = 4;
    r[52] = 9;
    r[53] = 1;
    r[72] = 0;
    r[73] = 0x06;
    r[134] = 2;
    r[135] = 7;
    r[136] = 0;
    r[137] = 0;
    // What OK writes with nothing touched.
    D plain(&head);
    const std::map<int, int> always = ChangedByOk<D>(plain, r, [](D &) {});
    D d(&head);
    std::map<int, int> want = always;
    for (auto [at, v] : c.bytes) {
      // -1: the byte's truth flipped; -2: bit 4 flipped.
      want[at] = v == -1 ? (r[size_t(at)] ? 0 : 1) : v == -2 ? (r[size_t(at)] ^ 0x10) : v;
      if (want[at] == r[size_t(at)]) want.erase(at);
    }
    EXPECT_EQ(ChangedByOk<D>(d, r, c.act), want) << c.what;
  }
  // A typo in the serial number is refused with the field's name, not
  // stored as 0.
  globals.SetServiceMode(true);
  D typo(&head);
  EXPECT_EQ(RefusedByOk<D>(typo, Hub(48, 146, true), [](D &d) { d.edSerialNo->setText("12a"); }),
            "Serial No.: '12a' is not a valid integer value");
}

// Keys typed into the number boxes, OK pressed with the mouse: a minus is
// never dropped to leave a positive brightness or duty, and a number beyond
// a box's limits is refused whole (the record keeps its byte).
TEST_F(HubSetup, NumberBoxesTakeOnlyANumberWithinTheirLimits) {
  using D = TfrmBrakkaV4CfgSetup;
  globals.SetServiceMode(true);
  Record r = Hub(48, 146, true);
  r[52] = 9;
  r[135] = 7;
  const auto box = [&](QSpinBox *D::*control, int at) {
    return [&r, &head = head, control, at](const std::function<void(QWidget *)> &type) {
      D d(&head);
      d.UserCfg = r;
      d.show();
      QWidget *edit = d.*control;
      d.Tabs->setCurrentWidget(edit == d.seTxDuty ? d.tabDulmar : d.tabHub);
      type(edit);
      QTest::mouseClick(d.btnOK, Qt::LeftButton);
      EXPECT_EQ(d.ModalResult(), mrOk);
      return int(d.UserCfg[size_t(at)]);
    };
  };
  testing_support::CheckIntegerBox({"Brightness", 5, 16, 9, box(&D::seBrightness, 52)});
  testing_support::CheckIntegerBox({"Tx Duty", 12, 17, 7, box(&D::seTxDuty, 135)});
}

// A transducer position typed into its cell key by key and OK pressed with
// the mouse: a decimal number (a negative one, a fraction) is stored as
// typed, never without its point or minus; a cell left with no number is
// refused with the cell's name, the record keeping its value.
TEST_F(HubSetup, TransducerPositionsAreStoredAsTyped) {
  using D = TfrmBrakkaV4CfgSetup;
  using testing_support::TFinish;
  globals.SetServiceMode(true);
  Record r = Hub(48, 146, true);
  StoreLE<float>(MutableByteSpan(r), 74, 0.25f);
  MessageRecorder boxes;
  constexpr double kAny = std::numeric_limits<double>::infinity();
  testing_support::CheckDecimalBox(
      {"Tx X", -kAny, kAny, 1.5, 0.25, {TFinish::Enter, TFinish::Tab}, [&](const auto &type, TFinish) {
         D d(&head);
         d.UserCfg = r;
         d.show();
         d.Tabs->setCurrentWidget(d.tabDulmar);
         type(testing_support::OpenCellEditor(d.gr_Xdcrs, 0, 1));
         QTest::mouseClick(d.btnOK, Qt::LeftButton);
         return double(GetLE<float>(ByteSpan(d.UserCfg), 74));
       }});
  ASSERT_FALSE(boxes.messages.empty());
  EXPECT_EQ(boxes.messages.back().text.toStdString(), "0 Tx X: '.' is not a valid number");
}
