/*
 * Tests the setup dialog for head type 40 by filling its controls from a byte record, clicking the
 * real widgets, and comparing the record afterwards. The fixture supplies the globals, an
 * in-memory settings store and a head, and builds a record that OK writes back unchanged, so a
 * difference in a test comes from that test's own edit. The remaining tests cover what is shown or
 * enabled for a given record and service mode, the run-time text, and printing.
 */
#include "heads/dialogs/DigBatCfgSetup.h"
#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/ComBoardControls.h"
#include "heads/controls/RadioGroup.h"
#include "heads/dialogs/CfgDialogs.h"
#include "platform/Print.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace cfg_test;
using testing_support::MessageRecorder;

namespace {

// Member order matters: members are destroyed in reverse, so current goes before the globals it
// points to, and head goes before the store whose address it was given.
struct DigBatSetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;
  TRegistryCtrl store;
  TConHead head;

  DigBatSetup() {
    globals.SetServiceMode(true);
    store.SetRegistry(platform::Registry::OpenMemory());
    head.SetNode(30);
    head.SetRegCtrl(&store);
  }

  // Length word 219, stand-alone at 1 Hz, an Ethernet comms board at
  // 192.168.2.30, RS232 main comms, the constants after the coefficients
  // as OK writes them.
  static Record Clean(uint32_t seed) {
    // The seed varies the bytes that are not pinned below. The pinned ones are held to values the
    // controls can show, because a value a control could not hold might come back altered on OK
    // and look like a write.
    Record r = MadeUpRecord(seed, 15, 40);
    const MutableByteSpan s(r);
    StoreLE<uint16_t>(s, 4, 219);
    StoreLE<uint32_t>(s, 47, 1234567);
    StoreLE<uint32_t>(s, 51, 4321);
    StoreLE<uint32_t>(s, 55, 8765);
    StoreLE<uint32_t>(s, 59, 90000);
    r[63] = 3;
    r[64] %= 10;
    r[65] %= 9;
    // Flags are cut to 0 or 1, so the tests can name the toggled value as 1 - r[n].
    for (int at : {66, 67, 68, 69, 74, 95}) r[size_t(at)] &= 1;
    r[70] = 0;
    r[71] = 1;
    StoreLE<uint16_t>(s, 72, 1000);
    // The low five bits hold 5, the next four hold 2 and the bits from 9 up hold 15, which is why
    // the board shows as "002 / 005" below.
    StoreLE<uint16_t>(s, 75, 0x1E45); // COM, Ethernet
    StoreLE<uint16_t>(s, 77, 13 << 9);
    StoreLE<uint16_t>(s, 79, 0);
    StoreLE<uint16_t>(s, 81, 0);
    const uint8_t ip[4] = {30, 2, 168, 192};
    for (int i = 0; i < 4; ++i) r[size_t(84 + i)] = ip[i];
    r[94] &= 1;
    // Multiples of 0.125 are exact in binary, so the doubles suffer no rounding of their own. The
    // last one, index 13, starts at 96 + 8 * 13 = 200, the first byte of the "Coefficient T5"
    // case.
    for (int i = 0; i < 14; ++i) StoreLE<double>(s, size_t(96 + 8 * i), 0.125 * (i + 1));
    // These eight bytes already hold what OK writes, otherwise the "nothing" case would report
    // changes.
    StoreLE<uint32_t>(s, 208, 0);
    StoreLE<uint32_t>(s, 212, 0x416312D0);
    r[216] &= 1;
    StoreLE<uint16_t>(s, 217, 50);
    return r;
  }
};

} // namespace

// Each control writes its bytes; Cancel changes nothing.
TEST_F(DigBatSetup, EachControlWritesItsBytes) {
  const Record r = Clean(1);
  using D = TfrmDigBatCfgSetup;
  // Each row gives a name, an edit, and the new values by byte offset, low byte first: 70000 is
  // 0x11170, so bytes 51 to 53 become 0x70, 0x11 and 1, and byte 54 stays 0.
  EachWritesItsBytes<D>(
      r,
      {
          {"nothing", [](D &) {}, {}},
          {"Stand Alone off", [](D &d) { ClickBox(d.chkStandAlone); }, {{63, 255}}},
          {"Free run 0.1 Hz", [](D &d) { d.cmbSAMode->setCurrentIndex(6); }, {{63, 6}}},
          {"Output format", [](D &d) { d.cbOutputFormat->setCurrentIndex(9); }, {{64, 9}}},
          {"Emulate V3", [&](D &d) { ClickBox(d.chkEmulateV3); }, {{66, 1 - r[66]}}},
          {"Aux comms", [](D &d) { d.cbCommsModeAux->setCurrentIndex(0); }, {{71, 0}}},
          {"Aux rate", [](D &d) { d.seAuxCommRate->setValue(10000); }, {{72, 0x10}, {73, 0x27}}},
          {"No CT sensor", [&](D &d) { ClickBox(d.chkNoCTSensor); }, {{95, 1 - r[95]}}},
          {"DQ serial", [](D &d) { d.seDqSerNo->setValue(70000); }, {{51, 0x70}, {52, 0x11}, {53, 1}}},
          {"Coefficient T5",
           [](D &d) { d.ceDq[13]->setValue(-2.5); },
           {{200, 0}, {201, 0}, {202, 0}, {203, 0}, {204, 0}, {205, 0}, {206, 0x04}, {207, 0xC0}}},
          {"Spike threshold", [](D &d) { d.seSpikeThresh->setValue(999); }, {{217, 0xE7}, {218, 3}}},
          {"Serial", [](D &d) { d.se_HdSerialNumber->setText("999998"); }, {{47, 0x3E}, {48, 0x42}, {49, 0x0F}}},
          {"Aux port mode", [&](D &d) { d.gbAuxPortMode->SetItemIndex(1 - r[94]); }, {{94, 1 - r[94]}}},
      },
      &head);
  // Cancel is tried with two pending edits, a plain flag and an address octet held by the nested
  // ComBoard; neither may reach UserCfg.
  D d(&head);
  d.UserCfg = r;
  d.show();
  ClickBox(d.chkStandAlone);
  d.ComBoard->txt_A[0]->setText("31");
  QTest::mouseClick(d.btnCancel, Qt::LeftButton);
  EXPECT_EQ(d.UserCfg, r);
}

// What shows: stand-alone modes, run time, serial number, the Ethernet
// board, the spike filter by length word and service mode, the head-code
// buttons; and the constants OK writes.
TEST_F(DigBatSetup, WhatShowsAndTheConstants) {
  // made owns the dialog and d only borrows it, so made must outlive every use of d.
  auto made = MakeUserCfgDialog(TUserCfgDialogClass::DigBatCfgSetup, head);
  auto *d = dynamic_cast<TfrmDigBatCfgSetup *>(made.get());
  ASSERT_NE(d, nullptr);
  Record r = Clean(2);
  d->UserCfg = r;
  d->show();
  EXPECT_TRUE(d->chkStandAlone->isChecked());
  EXPECT_EQ(d->cmbSAMode->currentText(), "1Hz Free Run");
  EXPECT_EQ(d->panRunTime->text(), "90000s (~1d1h)");
  // The stored 1234567 is shown with its last two digits after the dash.
  EXPECT_EQ(d->se_HdSerialNumber->text(), "12345-67");
  EXPECT_EQ(d->ComBoard->panBrdType[0]->text(), "COM");
  EXPECT_EQ(d->ComBoard->ed_BrdRev[0]->text(), "            002 / 005");
  EXPECT_EQ(d->ComBoard->panLANMode->text(), "Ethernet");
  EXPECT_EQ(d->ComBoard->led_EthernetInit->LEDState(), LED_Blink);
  EXPECT_EQ(d->cbCommsModeMain->itemText(2), "Ethernet");
  EXPECT_EQ(d->ComBoard->txt_A[3]->text(), "192");
  // isVisibleTo asks whether the box would show if its tab did, so the result doesn't depend on
  // which tab is in front.
  EXPECT_TRUE(d->gbSpikeFilter->isVisibleTo(d->tabCoeffs));
  EXPECT_FALSE(d->btnGetHdCode->isEnabled()); // RS232 main comms, baud code byte not 7
  EXPECT_EQ(testing_support::LayoutFaults(d), std::vector<std::string>{});
  EXPECT_TRUE(LooksTicked(d, d->chkStandAlone));

  // Not stand-alone: "4Hz Free Run" shown, 255 stored; the constants after
  // the coefficients are written; length 218 hides the spike filter and
  // keeps its bytes; an address of this kind refuses OK.
  r[63] = 255;
  StoreLE<uint16_t>(MutableByteSpan(r), 4, 218);
  // Both constants start out wrong so that OK has to repair them. 77 fits in one byte, so of the
  // first four bytes only 208 appears in the expected changes.
  StoreLE<uint32_t>(MutableByteSpan(r), 208, 77);
  StoreLE<uint32_t>(MutableByteSpan(r), 212, 0);
  // 7 is a value no 0-or-1 flag would write, so its survival shows that OK left the hidden
  // filter's bytes alone.
  r[216] = 7;
  // Main comms stays on RS232; this 7 is what enables btnGetHdCode this time.
  r[24] = 7;
  d->UserCfg = r;
  // The dialog is already on screen, so the new record has to be loaded into the controls
  // explicitly.
  d->LoadControls();
  EXPECT_FALSE(d->chkStandAlone->isChecked());
  EXPECT_EQ(d->cmbSAMode->currentText(), "4Hz Free Run");
  EXPECT_FALSE(d->cmbSAMode->isEnabled());
  EXPECT_FALSE(d->gbSpikeFilter->isVisibleTo(d->tabCoeffs));
  EXPECT_TRUE(d->btnGetHdCode->isEnabled());
  QTest::mouseClick(d->btnOK, Qt::LeftButton);
  EXPECT_EQ(Changed(r, d->UserCfg), (std::map<int, int>{{208, 0}, {212, 0xD0}, {213, 0x12}, {214, 0x63}, {215, 0x41}}));

  TfrmDigBatCfgSetup e(&head);
  e.UserCfg = Clean(3);
  e.show();
  for (int i = 0; i < 4; ++i) e.ComBoard->txt_A[size_t(i)]->setText(i == 3 ? "127" : "1");
  QTest::mouseClick(e.btnOK, Qt::LeftButton);
  EXPECT_TRUE(e.isVisible());
  // Comparing with a second Clean(3) relies on the same seed giving the same record.
  EXPECT_EQ(e.UserCfg, Clean(3));
  e.reject();

  // Outside service mode: no serial number, Emulate V3, spike filter or MAC
  // edits.
  globals.SetServiceMode(false);
  TfrmDigBatCfgSetup s(&head);
  s.UserCfg = Clean(4);
  s.show();
  EXPECT_FALSE(s.se_HdSerialNumber->isEnabled());
  EXPECT_FALSE(s.chkEmulateV3->isEnabled());
  EXPECT_FALSE(s.gbSpikeFilter->isVisibleTo(s.tabCoeffs));
  EXPECT_FALSE(s.ComBoard->mac_a[0]->isEnabled());
}

// Only whole hours count, and weeks start above 168 of them: 700000 s is 194 h, or 8 days 2 h,
// shown as 1w1d with the odd hours dropped, while 608399 s is still 168 h and stays 7d0h.
TEST(DigBatRunTime, Texts) {
  EXPECT_EQ(TfrmDigBatCfgSetup::RunTimeText(0), "0");
  EXPECT_EQ(TfrmDigBatCfgSetup::RunTimeText(90000), "90000s (~1d1h)");
  EXPECT_EQ(TfrmDigBatCfgSetup::RunTimeText(700000), "700000s (~1w1d)");
  EXPECT_EQ(TfrmDigBatCfgSetup::RunTimeText(168 * 3600 + 3599), "608399s (~7d0h)");
}

// "Print" hands the dialog's picture to the printer.
TEST_F(DigBatSetup, PrintsTheDialogsPicture) {
  std::vector<platform::PrintRequest> jobs;
  platform::PrintHandler old = platform::SetPrintHandler([&](const platform::PrintRequest &r) {
    jobs.push_back(r);
    return true;
  });
  TfrmDigBatCfgSetup d(&head);
  d.UserCfg = Clean(5);
  d.show();
  QTest::mouseClick(d.btnPrint, Qt::LeftButton);
  // The old handler goes back before the assertions, since a failing ASSERT_EQ returns at once and
  // would leave a handler installed that refers to the destroyed jobs.
  platform::SetPrintHandler(std::move(old));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].title, "V7 Bathy Setup");
  EXPECT_EQ(jobs[0].image.size(), d.size());
}
