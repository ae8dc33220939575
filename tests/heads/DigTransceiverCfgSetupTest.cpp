#include "heads/dialogs/DigTransceiverCfgSetup.h"
#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace cfg_test;
using testing_support::MessageRecorder;

namespace {

struct EchoSetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;

  EchoSetup() { globals.SetServiceMode(true); }

  static Record Clean(uint32_t seed, uint8_t headType) {
    Record r = MadeUpRecord(seed, 15, headType);
    const MutableByteSpan m(r);
    StoreLE<uint32_t>(m, 47, 100000);
    StoreLE<uint32_t>(m, 51, 200000);
    StoreLE<uint32_t>(m, 55, 1000);
    StoreLE<uint16_t>(m, 63, 5000);
    StoreLE<uint16_t>(m, 65, 100);
    r[70] = 10;
    r[71] = 20;
    StoreLE<int16_t>(m, 74, -10);
    StoreLE<uint32_t>(m, 76, 100000);
    StoreLE<uint32_t>(m, 80, 200000);
    StoreLE<uint32_t>(m, 84, 100);
    r[88] = 8;
    for (size_t at : {90, 95, 96, 106, 107, 108, 109, 116, 120}) r[at] &= 1;
    r[91] = 1;
    r[92] = 0;
    r[93] = 0;
    r[94] = 5;
    StoreLE<uint16_t>(m, 97, 100);
    StoreLE<uint16_t>(m, 99, 1000);
    for (size_t at = 101; at <= 105; ++at) r[at] = 10;
    StoreLE<uint16_t>(m, 110, 100);
    StoreLE<uint32_t>(m, 112, 1500000);
    r[117] = 3;
    StoreLE<uint16_t>(m, 118, 100);
    StoreLE<uint16_t>(m, 121, 100);
    return r;
  }
};

} // namespace

// Each control writes its own bytes; the range is stored in tenths of its
// whole metres (12.5 never becomes 125), the speed of sound in mm/s; byte 93
// is always written 0.
TEST_F(EchoSetup, EachControlWritesItsBytes) {
  using D = TfrmDigEchosounderV4CfgSetup;
  const Record r = Clean(1, 10);
  EachWritesItsBytes<D>(r, {
      {"nothing", [](D &) {}, {}},
      {"Rx start", [](D &d) { d.seRxFStart->setValue(1000000); }, {{47, 0x40}, {48, 0x42}, {49, 0x0F}}},
      {"Filter length", [](D &d) { d.seRxFiltLen->setValue(10); }, {{55, 10}, {56, 0}}},
      {"Alpha", [](D &d) { d.seRxFiltAlpha->setValue(1); }, {{63, 0x10}, {64, 0x27}}},
      {"Det offset", [](D &d) { d.seRxDetectOffset->setValue(-1000); }, {{74, 0x18}, {75, 0xFC}}},
      {"Tx pulse", [](D &d) { d.seTxPulseLen->setValue(10000); }, {{84, 0x10}, {85, 0x27}}},
      {"Main", [](D &d) { d.cbCommsModeMain->setCurrentIndex(2); }, {{91, 2}}},
      {"Format", [](D &d) { d.cmbOutputFormat->setCurrentIndex(0); }, {{94, 0}}},
      {"Range 300 m", [](D &d) { d.seRange->setValue(300); }, {{97, 0xB8}, {98, 0x0B}}},
      {"AGC gain", [](D &d) { d.seAgcGain->setValue(100); }, {{104, 100}}},
      {"Tvg on", [&](D &d) { ClickBox(d.chkTvgOn); }, {{108, r[108] ^ 1}}},
      {"VOS 1234.5678", [](D &d) { d.seVOS->setValue(1234.5678); }, {{112, 0x88}, {113, 0xD6}, {114, 0x12}}},
      {"Address", [](D &d) { d.seAddress->setValue(15); }, {{117, 15}}},
      {"Det TMO", [](D &d) { d.seRxDetectTimeout->setValue(0); }, {{121, 0}, {122, 0}}},
  });
  // Whole metres: 12.5 m is 12 or 13 m, never 125 tenths.
  D metres(nullptr);
  const std::map<int, int> range = ChangedByOk<D>(metres, r, [](D &d) { d.seRange->setValue(12.5); });
  EXPECT_TRUE(range == (std::map<int, int>{{97, 120}}) || range == (std::map<int, int>{{97, 130}}));
  Record odd = r;
  odd[93] = 7;
  D d(nullptr);
  EXPECT_EQ(ChangedByOk<D>(d, odd, [](D &) {}), (std::map<int, int>{{93, 0}}));
}

// Without service mode the transceiver settings, the AGC and the
// calibration cannot be changed; head type 16 has no FPGA group and no
// comms mode; the calibration record shows; the kept rate stays as the
// record holds it without a head to work it out.
TEST_F(EchoSetup, WhatShowsByHeadTypeAndServiceMode) {
  using D = TfrmDigEchosounderV4CfgSetup;
  globals.SetServiceMode(false);
  D d(nullptr);
  d.UserCfg = Clean(2, 16);
  d.FpgaCalibration[0] = 1;
  StoreLE<int16_t>(MutableByteSpan(d.FpgaCalibration), 2, -12);
  StoreLE<int16_t>(MutableByteSpan(d.FpgaCalibration), 34, 345);
  d.show();
  EXPECT_FALSE(d.panCfg->isEnabled());
  EXPECT_FALSE(d.seAgcGain->isEnabled());
  EXPECT_FALSE(d.gbCalibration->isEnabled());
  EXPECT_TRUE(d.seRange->isEnabled());
  EXPECT_FALSE(d.gbFpga->isVisible());
  EXPECT_FALSE(d.gbCommsMode->isEnabled());
  EXPECT_EQ(d.panCalStatus->text(), "Calibrated");
  EXPECT_EQ(d.panAdcOffset->text(), "-12");
  EXPECT_EQ(d.panAdcQuality->text(), "345");
  EXPECT_EQ(d.panMAC_Blocks->text(), QString::number(d.UserCfg[67]));
  EXPECT_FALSE(d.KeptRate());
  EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{});

  D ten(nullptr);
  ten.UserCfg = Clean(3, 10);
  ten.show();
  EXPECT_TRUE(ten.gbFpga->isVisible());
  EXPECT_TRUE(ten.gbCommsMode->isEnabled());
  EXPECT_EQ(ten.panCalStatus->text(), "NOT Calibrated !!");
}

// The Ostrel: the shared settings only, its controls named with a "1";
// files set the length word to 90 (the echo sounder's to 123).
TEST_F(EchoSetup, OstrelCancelFilesAndPicture) {
  using O = TfrmDigOstrelV4CfgSetup;
  using D = TfrmDigEchosounderV4CfgSetup;
  CancelAndFiles<O>(Clean(4, 12), [](O &d) { d.seTxDuty->setValue(3); }, O::kRecordLength);
  CancelAndFiles<D>(Clean(5, 10), [](D &d) { d.seAgcMin->setValue(3); }, D::kRecordLength);
  O d(nullptr);
  d.UserCfg = Clean(6, 12);
  d.show();
  EXPECT_EQ(d.seRxFStart->objectName(), "seRxFStart1");
  EXPECT_EQ(d.findChild<QWidget *>("seRange"), nullptr);
  EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{});
  d.btnOK->setFocus();
  OnlyItsPixelsChange(&d, d.seTxDuty, [&] {
    d.UserCfg[88] = 15;
    d.LoadControls();
  });
}
