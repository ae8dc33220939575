/*
 * Drives the modem setup dialog from a configuration record and checks which bytes come back. The
 * fixture makes seeded records whose values fit their lists, so a test can push one field beyond
 * its list and see how the dialog copes. A record goes into UserCfg before the dialog is shown,
 * the controls are worked, and OK writes them back while Cancel does not. Service mode lives in
 * the globals and the clock handler in the head, so both reach beyond a single dialog.
 */
#include "heads/dialogs/ZephModemV2CfgSetup.h"
#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/base/DateTime.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/dialogs/CfgDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace cfg_test;
using testing_support::MessageRecorder;

namespace {

struct ZephModemSetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;
  TConHead head;

  // Service mode is on unless a test turns it off; without it the PSU type cannot be edited.
  ZephModemSetup() { globals.SetServiceMode(true); }

  // Every list value within its list: identifier bits 4 (unit identifiers
  // 0..15, packet bits 0..28).
  static Record Clean(uint32_t seed, uint8_t headType) {
    // The remainders below fold the seeded bytes into their lists: byte 47, for one, ends as 0, 1
    // or 2.
    Record r = MadeUpRecord(seed, 15, headType);
    r[47] %= 3;
    r[48] %= 5;
    r[49] &= 1;
    r[50] &= 1;
    r[51] %= 10;
    r[52] %= 16;
    r[53] %= 5;
    r[54] %= 3;
    r[55] = 4;
    r[56] = 20;
    StoreLE<uint16_t>(MutableByteSpan(r), 57, 5);
    for (int at : {59, 60, 61}) r[size_t(at)] &= 1;
    r[62] &= 1;
    // Stored low byte first: 2500 is 0x09C4, so byte 63 gets C4 and byte 64 gets 09.
    StoreLE<uint16_t>(MutableByteSpan(r), 63, 2500);
    return r;
  }
};

} // namespace

// Each control writes its bytes; Cancel changes nothing.
TEST_F(ZephModemSetup, EachControlWritesItsBytes) {
  const Record r = Clean(1, 29);
  using D = TfrmZephModemV2CfgSetup;
  // Each row pairs a change with the bytes it must alter. Choices such as (r[47] + 1) % 3 and 1 -
  // r[49] give a different valid value whatever the seed produced. Three identifier bits allow
  // 0..7, so the stored unit 5 stays; two allow 0..3, so it becomes 0. A slot time of 10000 is
  // 0x2710, hence 0x10 before 0x27.
  EachWritesItsBytes<D>(
      r,
      {
          {"nothing", [](D &) {}, {}},
          {"PSU", [&](D &d) { d.cb_PSUType->setCurrentIndex((r[47] + 1) % 3); }, {{47, (r[47] + 1) % 3}}},
          {"Master", [&](D &d) { ClickBox(d.ck_Master); }, {{49, 1 - r[49]}}},
          {"USBL code", [](D &d) { d.cb_USBLFCode->setCurrentIndex(15); }, {{52, 15}}},
          {"Bit rate", [&](D &d) { d.cb_BitRate->setCurrentIndex((r[54] + 1) % 3); }, {{54, (r[54] + 1) % 3}}},
          {"Packet bits", [](D &d) { d.cb_PktBits->setCurrentIndex(28); }, {{56, 28}}},
          {"Unit ID", [](D &d) { d.cb_UnitID->setCurrentIndex(15); }, {{57, 15}}},
          // Fewer identifier bits: the unit identifier is beyond the new list
          // and falls back to 0; the packet bits stay as stored.
          {"ID bits 3", [](D &d) { d.cb_IDBits->setCurrentIndex(3); }, {{55, 3}}},
          {"ID bits 2", [](D &d) { d.cb_IDBits->setCurrentIndex(2); }, {{55, 2}, {57, 0}}},
          {"Force Defaults", [&](D &d) { ClickBox(d.ck_ForceDefaults); }, {{60, 1 - r[60]}}},
          {"Node Slot Time", [](D &d) { d.seNodeSlotTime->setValue(10000); }, {{63, 0x10}, {64, 0x27}}},
      },
      &head);
  D d(&head);
  d.UserCfg = r;
  d.show();
  d.cb_IDBits->setCurrentIndex(0);
  QTest::mouseClick(d.btnCancel, Qt::LeftButton);
  EXPECT_EQ(d.UserCfg, r);
}

// Pages by head type and service mode; values beyond their lists; the
// identifier-bit lists.
TEST_F(ZephModemSetup, PagesAndLists) {
  auto made = MakeUserCfgDialog(TUserCfgDialogClass::ZephModemV2CfgSetup, head);
  auto *d = dynamic_cast<TfrmZephModemV2CfgSetup *>(made.get());
  ASSERT_NE(d, nullptr);
  Record r = Clean(2, 29);
  d->UserCfg = r;
  d->show();
  EXPECT_TRUE(d->pgcZephModem->isTabVisible(1));
  EXPECT_FALSE(d->pgcZephModem->isTabVisible(2));
  EXPECT_EQ(testing_support::LayoutFaults(d), std::vector<std::string>{});
  EXPECT_EQ(LooksTicked(d, d->ck_Master), r[49] != 0);
  EXPECT_EQ(LooksTicked(d, d->ck_ComRxTMO), r[61] != 0);
  r[46] = 28;
  r[55] = 0;
  r[48] = 9; // beyond the transmitter list: no selection, the byte kept
  d->UserCfg = r;
  // The dialog is already showing, so the changed record is loaded by an explicit call.
  d->LoadControls();
  EXPECT_FALSE(d->pgcZephModem->isTabVisible(1));
  EXPECT_TRUE(d->pgcZephModem->isTabVisible(2));
  EXPECT_EQ(d->cb_UnitID->count(), 1);
  EXPECT_EQ(d->cb_UnitID->currentText(), "0");
  EXPECT_FALSE(d->cb_UnitID->isEnabled());
  EXPECT_EQ(d->cb_TXPower->currentIndex(), -1);
  // Ten bits give 2^10 = 1024 identifiers. The packet bits get what is left of 32: 32 - 10 = 22,
  // so 23 entries from 0 to 22.
  d->cb_IDBits->setCurrentIndex(10);
  EXPECT_EQ(d->cb_UnitID->count(), 1024);
  EXPECT_EQ(d->cb_UnitID->itemText(1023), "1023");
  EXPECT_EQ(d->cb_PktBits->count(), 23);
  EXPECT_EQ(d->cb_IDBits->itemText(10), "IdM 1-1023");
  QTest::mouseClick(d->btnOK, Qt::LeftButton);
  EXPECT_EQ(d->UserCfg[48], 9);

  // A unit identifier of 40 with 5 identifier bits shows 0.
  r[55] = 5;
  // Five bits reach 0..31, so 40 has no entry in the list.
  StoreLE<uint16_t>(MutableByteSpan(r), 57, 40);
  d->UserCfg = r;
  d->show();
  EXPECT_EQ(d->cb_UnitID->currentText(), "0");
  d->reject();

  globals.SetServiceMode(false);
  TfrmZephModemV2CfgSetup e(&head);
  e.UserCfg = Clean(3, 29);
  e.show();
  EXPECT_FALSE(e.cb_PSUType->isEnabled());
  QTest::mouseClick(e.btnOK, Qt::LeftButton);
  EXPECT_EQ(e.ModalResult(), mrOk);
}

// The head's clock replies show in the dialog, not in the head's own
// handler, until the dialog goes; "Load Cfg" sets the length word to 65.
TEST_F(ZephModemSetup, ClockAndLoadCfg) {
  int ownCalls = 0;
  // Installed before the dialog exists, since the dialog puts its own handler in this place and
  // gives this one back when it goes.
  head.OnDateTime = [&](TConHead *, TNodes, const TV4DateTime &, TDateTime) { ++ownCalls; };
  const Record r = Clean(4, 29);
  {
    TfrmZephModemV2CfgSetup d(&head);
    d.UserCfg = r;
    d.show();
    TDateTime t = 0;
    ASSERT_TRUE(TryEncodeDate(2026, 3, 4, t));
    TDateTime hms = 0;
    ASSERT_TRUE(TryEncodeTime(5, 6, 7, 0, hms));
    // Date and time add up to one moment. The TV4DateTime passed is a default one, so the text
    // expected below can come only from the last argument.
    head.OnDateTime(&head, head.Node(), TV4DateTime{}, t + hms);
    EXPECT_EQ(d.panDateTime->text(), "Wed 04-Mar-2026 05:06:07");
    EXPECT_EQ(ownCalls, 0);

    Record file = r;
    StoreLE<uint16_t>(MutableByteSpan(file), 4, 248);
    // The flipped bit tells the file's record from r, so the check after loading proves that the
    // file's bytes arrived.
    file[62] ^= 1;
    const std::string path = testing_support::TempDir() + "/zeph.UserBBCfg";
    testing_support::WriteBytes(path, std::vector<uint8_t>(file.begin(), file.end()));
    FileAnswers answers;
    answers.names.push_back(QString::fromStdString(path));
    d.btnLoadCfg->click();
    EXPECT_EQ(GetLE<uint16_t>(ByteSpan(d.UserCfg), 4), 65);
    EXPECT_EQ(d.UserCfg[62], file[62]);
  }
  head.OnDateTime(&head, head.Node(), TV4DateTime{}, 0);
  EXPECT_EQ(ownCalls, 1);
}
