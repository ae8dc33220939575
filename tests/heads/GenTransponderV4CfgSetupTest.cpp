/*
 * Works the transponder set-up dialog through its controls and compares the byte record it holds
 * afterwards with the one it was given. A test builds a record with Clean, assigns it to UserCfg
 * and shows the form, then clicks OK, Cancel or Load Cfg, or reads the computed figures. Clean
 * keeps the fields within the ranges of their controls, so that a changed byte can be put down to
 * the control that a case worked.
 */
#include "heads/dialogs/GenTransponderV4CfgSetup.h"
#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/globals/ConGlobals.h"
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

void Set32(Record &r, int at, uint32_t v) { StoreLE<uint32_t>(MutableByteSpan(r), size_t(at), v); }
// Gives the expected bytes of a little-endian word by offset: 44000 is 0xABE0, so at 51 it yields
// 51: 0xE0, 52: 0xAB, 53: 0 and 54: 0. The zero high bytes are listed too, even where the record
// already holds them.
std::map<int, int> Bytes32(int at, uint32_t v) {
  std::map<int, int> out;
  for (int i = 0; i < 4; ++i) out[at + i] = int((v >> (8 * i)) & 0xFF);
  return out;
}

struct GenTransponderSetup : ::testing::Test {
  TConGlobals globals;
  // Members are built in the order of declaration and destroyed in reverse, so globals must stay
  // above this line and outlive it.
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;
  TConHead head;

  // Every value within its edit's range, DDS mode, zero pulse fields in the
  // LUT timing blocks, 4 MAC blocks and a filter length of 10 000 us in the
  // DDS configuration.
  static Record Clean(uint32_t seed) {
    Record r = MadeUpRecord(seed, 15, 17);
    Set32(r, 47, 20000);
    Set32(r, 51, 30000);
    Set32(r, 55, 1000);
    r[59] = 8;
    // The three receive blocks, DDS, LUT 0 and LUT 1, are 29 bytes long and follow each other.
    // Offsets inside a block are the same for each: the threshold is at a + 24, hence 85 for DDS,
    // and the filter alpha at a + 16, hence 106 for LUT 0.
    for (int a : {61, 90, 119}) {
      Set32(r, a, 15000);
      Set32(r, a + 4, 25000);
      Set32(r, a + 8, 10000);
      StoreLE<uint16_t>(MutableByteSpan(r), size_t(a + 16), 5000);
      r[size_t(a + 20)] = 4;
      r[size_t(a + 23)] %= 201;
      r[size_t(a + 24)] %= 201;
      StoreLE<uint16_t>(MutableByteSpan(r), size_t(a + 25), 300);
      StoreLE<int16_t>(MutableByteSpan(r), size_t(a + 27), -20);
    }
    // The timing blocks come in the same order, 17 bytes apart. Only the DDS block gets pulse
    // fields that are not zero, because OK clears those of the LUT blocks and the "nothing" case
    // would otherwise see changed bytes.
    for (int b : {148, 165, 182}) {
      Set32(r, b, 5000);
      Set32(r, b + 4, 6000);
      Set32(r, b + 8, 7000);
      Set32(r, b + 12, b == 148 ? 2000 : 0);
      r[size_t(b + 16)] = b == 148 ? 3 : 0;
    }
    r[199] &= 1;
    r[200] &= 1;
    r[201] = 0;
    for (int at = 202; at <= 209; ++at) r[size_t(at)] &= 1;
    Set32(r, 210, 123456);
    Set32(r, 214, 654321);
    StoreLE<uint16_t>(MutableByteSpan(r), 218, 80);
    return r;
  }
};

} // namespace

// Each control writes its bytes, the hidden LUT tabs' controls included;
// OK stores transmit mode 0 and zeros the LUT blocks' pulse fields.
TEST_F(GenTransponderSetup, EachControlWritesItsBytes) {
  const Record r = Clean(1);
  using D = TfrmGenTransponderV4CfgSetup;
  // The alpha is stored in ten-thousandths: 0.25 becomes 2500, or 0x09C4, so byte 106 is 0xC4 and
  // byte 107 is 0x09. The threshold case picks 7 or 8, whichever differs from the record, so that
  // the control really changes.
  EachWritesItsBytes<D>(
      r,
      {
          {"nothing", [](D &) {}, {}},
          {"Tx F End", [](D &d) { d.seTxFEnd->setValue(44000); }, Bytes32(51, 44000)},
          {"Tx Duty", [](D &d) { d.seTxDuty->setValue(16); }, {{59, 16}}},
          {"DDS Threshold",
           [&](D &d) { d.Rx[0].seRxThreshold->setValue(r[85] == 7 ? 8 : 7); },
           {{85, r[85] == 7 ? 8 : 7}}},
          {"LUT 1 Lockout", [](D &d) { d.Rx[2].seLockoutTime->setValue(100000); }, Bytes32(186, 100000)},
          {"LUT 0 Alpha", [](D &d) { d.Rx[1].seRxFiltAlpha->setValue(0.25); }, {{106, 0xC4}, {107, 0x09}}},
          {"Pulses", [](D &d) { d.seNTxPulses->setValue(9); }, {{164, 9}}},
          {"Gain1", [&](D &d) { d.cbRxGain1->setCurrentIndex(1 - r[199]); }, {{199, 1 - r[199]}}},
          {"Send Status On Ping", [](D &d) { ClickBox(d.chkSendStatusOnPing); }, {{204, 1 - r[204]}}},
          {"Enable Pinger", [](D &d) { ClickBox(d.chkEnablePinger); }, {{209, 1 - r[209]}}},
          {"Pinger Interval", [](D &d) { d.sePingerIntervalTime->setValue(1000000000); }, Bytes32(214, 1000000000)},
          {"Startup Delay", [](D &d) { d.seStartupDelay->setValue(1000); }, {{218, 0xE8}, {219, 3}}},
      },
      &head);

  // A LUT transmit mode and LUT pulse fields: shown and stored as DDS, the
  // pulse fields zeroed; Cancel changes nothing.
  Record lut = r;
  lut[201] = 2;
  // 999 is 0x03E7 and fills only bytes 177 and 178; 179 and 180 are zero already. That is why OK
  // is expected to change just these two, the mode at 201 and the pulse count at 198.
  Set32(lut, 165 + 12, 999);
  lut[182 + 16] = 5;
  D d(&head);
  d.UserCfg = lut;
  d.show();
  EXPECT_EQ(d.cmbTxMode->currentText(), "DDS");
  EXPECT_FALSE(d.cmbTxMode->isEnabled());
  EXPECT_FALSE(d.pgRxCfg->isTabVisible(1));
  EXPECT_FALSE(d.pgRxCfg->isTabVisible(2));
  EXPECT_EQ(d.Rx[2].seTurnAroundTime->value(), 5000);
  EXPECT_EQ(LooksTicked(&d, d.chkEnablePinger), lut[209] != 0);
  EXPECT_EQ(LooksTicked(&d, d.chkInhibitRx), lut[205] != 0);
  QTest::mouseClick(d.btnCancel, Qt::LeftButton);
  EXPECT_EQ(d.UserCfg, lut);
  d.show();
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  EXPECT_EQ(Changed(lut, d.UserCfg), (std::map<int, int>{{201, 0}, {177, 0}, {178, 0}, {198, 0}}));
  EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{});
}

// The DDS figures for the worked numbers; a filter length of 0 leaves them
// as they were; no MAC blocks give no time.
TEST_F(GenTransponderSetup, ReceiveFigures) {
  auto made = MakeUserCfgDialog(TUserCfgDialogClass::GenTransponderV4CfgSetup, head);
  auto *d = dynamic_cast<TfrmGenTransponderV4CfgSetup *>(made.get());
  ASSERT_NE(d, nullptr);
  Record r = Clean(2);
  d->UserCfg = r;
  d->show();
  EXPECT_EQ(d->panRxFrequency->text(), "200396 Hz");
  EXPECT_EQ(d->panMAC_Taps->text(), "2000");
  EXPECT_EQ(d->panMAC_Blocks1->text(), "4");
  d->Rx[0].seRxFiltLen->setValue(0);
  EXPECT_EQ(d->panRxFrequency->text(), "200396 Hz");
  // Byte 81 is the MAC block count of the DDS block, 61 + 20. The form is already open, so
  // LoadControls is called to bring the new record into the controls.
  r[81] = 0;
  d->UserCfg = r;
  d->LoadControls();
  EXPECT_EQ(d->panMAC_Time->text(), "N/A");
  EXPECT_EQ(d->panMAC_Blocks1->text(), "0");
}

// "Load Cfg" makes the length word 220 whatever the file held.
TEST_F(GenTransponderSetup, LoadCfgSetsTheLengthWord) {
  Record r = Clean(3);
  Record file = r;
  StoreLE<uint16_t>(MutableByteSpan(file), 4, 248);
  // Makes the file differ from the record in the dialog, so the last check passes only if the
  // file's bytes were taken over. The click alone must update UserCfg, as OK is not pressed.
  file[210] ^= 0xFF;
  const std::string path = testing_support::TempDir() + "/gentp.UserBBCfg";
  testing_support::WriteBytes(path, std::vector<uint8_t>(file.begin(), file.end()));
  TfrmGenTransponderV4CfgSetup d(&head);
  d.UserCfg = r;
  d.show();
  FileAnswers answers;
  answers.names.push_back(QString::fromStdString(path));
  d.btnLoadCfg->click();
  EXPECT_EQ(GetLE<uint16_t>(ByteSpan(d.UserCfg), 4), 220);
  EXPECT_EQ(d.UserCfg[210], file[210]);
}
