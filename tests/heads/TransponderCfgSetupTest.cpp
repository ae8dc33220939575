/*
 * Drives the transponder dialog by giving it a record, changing controls and comparing the bytes
 * that OK stores, and checks the receiver arithmetic behind the figures it shows. The fixture's
 * records hold filter lengths and sampling rates that already agree, so an untouched OK changes no
 * byte and a difference points to the control that was driven. Each dialog gets its UserCfg before
 * it is shown. CalcRxSampling supplies both the rates in the records and the expected rates after
 * an edit, so a separate test pins it to fixed numbers.
 */
#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/RxSampling.h"
#include "heads/dialogs/TransponderV4CfgSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace cfg_test;
using testing_support::MessageRecorder;

namespace {

struct TransponderSetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;

  // Receiver p: filter length 1000 us (1000 Hz), the rate that gives, and
  // the flags 0 or 1.
  static Record Clean(uint32_t seed) {
    Record r = MadeUpRecord(seed, 10);
    const MutableByteSpan m(r);
    for (int p = 0; p < 5; ++p) {
      // Five blocks of 22 bytes start at 46 and end at 156, where the timer blocks begin. Block 0
      // is the DDS page and blocks 1 to 4 are LUT 0 to 3. Threshold (+18) and detect width (+20)
      // keep their made-up values.
      const size_t b = size_t(46 + 22 * p);
      StoreLE<uint32_t>(m, b, 20000);
      StoreLE<uint32_t>(m, b + 4, 30000);
      StoreLE<uint32_t>(m, b + 8, uint32_t(1000 + 1000 * p));
      // The rate must come from the bandwidth that the length above stands for: p = 1 gives 2000
      // us, so 1000000 / 2000 = 500 Hz. A rate that did not agree could show up as a change after
      // OK.
      StoreLE<uint32_t>(m, b + 12, CalcRxSampling(1000000.0 / (1000 + 1000 * p)).Rate);
      StoreLE<uint16_t>(m, b + 16, 5000);
      // Three 32-bit times for each receiver, 12 bytes apart: the turn-around time is at +0 and
      // the responder timeout at +8, so LUT 3 has its timeout at 156 + 48 + 8 = 212.
      const size_t t = size_t(156 + 12 * p);
      for (size_t k = 0; k < 3; ++k) StoreLE<uint32_t>(m, t + 4 * k, 1000);
    }
    StoreLE<uint32_t>(m, 216, 20000);
    StoreLE<uint32_t>(m, 220, 30000);
    StoreLE<uint32_t>(m, 224, 100);
    StoreLE<uint32_t>(m, 228, 100);
    r[232] = 2;
    r[233] = 3;
    r[234] = 8;
    StoreLE<int16_t>(m, 237, -100);
    r[239] = 1;
    // Cuts the flag bytes to 0 or 1 but steps over the signed offset at 237 and the mode at 239.
    // Masked, the offset -100 (bytes 9C FF) would become 00 01, which is 256.
    for (size_t at = 235; at <= 246; ++at)
      if (at != 237 && at != 238 && at != 239) r[at] &= 1;
    StoreLE<uint16_t>(m, 247, 30);
    return r;
  }
};

} // namespace

// The receiver figures of the worked example: 1000 Hz gives a divider of
// 45, 888888 Hz, 888 taps and 999.00 us; nothing without a bandwidth.
TEST(RxSampling, FiguresOfABandwidth) {
  const TRxSampling s = CalcRxSampling(1000);
  EXPECT_EQ(s.Rate, 40000000u / 45);
  EXPECT_EQ(s.Taps, 888u);
  EXPECT_EQ(MacTimeText(s), "999.00 us");
  EXPECT_EQ(MacTimeText(CalcRxSampling(100)), "9,996.80 us");
  // NaN compares false with every number, so a plain "not above 0" test written as <= 0 would let
  // it through; it needs its own case.
  for (double none : {0.0, -5.0, std::nan("")}) {
    EXPECT_EQ(CalcRxSampling(none).Rate, 0u);
    EXPECT_EQ(CalcRxSampling(none).Taps, 0u);
  }
  EXPECT_EQ(MacTimeText({}), "N/A");
}

// Each control writes its own bytes; a bandwidth writes the filter length
// and the rate of its block; alpha 0.5 is 5000.
TEST_F(TransponderSetup, EachControlWritesItsBytes) {
  const Record r = Clean(1);
  using D = TfrmTransponderV4CfgSetup;
  // Page 2 starts at 46 + 44 = 90, so its filter length is at 98 and its rate at 102. 500 Hz is
  // 2000 us, or 0x07D0, stored as D0 07. The rate stays below 2^24, so its top byte remains 0 and
  // is not listed.
  const uint32_t rate500 = CalcRxSampling(500).Rate;
  EachWritesItsBytes<D>(r, {
      {"nothing", [](D &) {}, {}},
      {"LUT 1 bandwidth 500 Hz",
       [](D &d) { d.RxPages[2].RxFiltBW->setValue(500); },
       {{98, 0xD0}, {99, 0x07}, {102, int(rate500 & 0xFF)}, {103, int(rate500 >> 8 & 0xFF)},
        {104, int(rate500 >> 16)}}},
      {"DDS alpha 0.5", [](D &d) { d.RxPages[0].RxFiltAlpha->setValue(0.25); }, {{62, 0xC4}, {63, 0x09}}},
      {"LUT 3 start", [](D &d) { d.RxPages[4].RxFStart->setValue(300000); }, {{134, 0xE0}, {135, 0x93}, {136, 4}}},
      {"LUT 0 threshold", [](D &d) { d.RxPages[1].RxThreshold->setValue(7); }, {{86, 7}, {87, 0}}},
      {"LUT 2 detect width", [](D &d) { d.RxPages[3].RxDetectWidth->setValue(9); }, {{132, 9}, {133, 0}}},
      {"LUT 3 responder TMO", [](D &d) { d.RxPages[4].ResponderTMOTime->setValue(0); }, {{212, 0}, {213, 0}}},
      {"DDS turn around", [](D &d) { d.RxPages[0].TurnAroundTime->setValue(10); }, {{156, 10}, {157, 0}}},
      {"Tx end", [](D &d) { d.seTxFEnd->setValue(10000); }, {{220, 0x10}, {221, 0x27}}},
      {"Pulses", [](D &d) { d.seNTxPulses->setValue(10); }, {{232, 10}}},
      {"Voltage", [](D &d) { d.cmbTxVoltage->setCurrentIndex(5); }, {{233, 5}}},
      {"Duty", [](D &d) { d.seTxDuty->setValue(1); }, {{234, 1}}},
      {"Gain2", [&](D &d) { ClickBox(d.cbRxGain2); }, {{236, r[236] ^ 1}}},
      {"ADC offset", [](D &d) { d.seRxADCOffset->setValue(-20000); }, {{237, 0xE0}, {238, 0xB1}}},
      {"Tx mode", [](D &d) { d.cmbTxMode->setCurrentIndex(4); }, {{239, 4}}},
      {"ShowInfo", [&](D &d) { ClickBox(d.chkDebugShowInfo); }, {{246, r[246] ^ 1}}},
      {"Delay", [](D &d) { d.seStartupDelay->setValue(1000); }, {{247, 0xE8}, {248, 3}}},
  });
}

// The figures follow the page on view and its edits; a filter length of 0
// shows no bandwidth ("N/A"), keeps its bytes and its rate, and leaves the
// figures as they were.
TEST_F(TransponderSetup, ReceiverFiguresAndAFilterLengthOf0) {
  Record r = Clean(2);
  // Sets the filter length of page 3 to 0 and leaves the rate that Clean worked out for 4000 us,
  // so the record holds a rate with no bandwidth to derive it from.
  StoreLE<uint32_t>(MutableByteSpan(r), 46 + 22 * 3 + 8, 0);
  TfrmTransponderV4CfgSetup d(nullptr);
  d.UserCfg = r;
  d.show();
  EXPECT_EQ(d.panRxFrequency->text(), "888888 Hz");
  EXPECT_EQ(d.panMAC_Taps->text(), "888");
  EXPECT_EQ(d.panMAC_Time->text(), "999.00 us");
  d.pgRxCfg->setCurrentIndex(1); // 2000 us: 500 Hz
  EXPECT_EQ(d.panRxFrequency->text(), QString("%1 Hz").arg(CalcRxSampling(500).Rate));
  // Page 3 has no bandwidth, so the panel still shows the 500 Hz figures of page 1.
  d.pgRxCfg->setCurrentIndex(3);
  EXPECT_EQ(d.RxPages[3].RxFiltBW->text(), "N/A");
  EXPECT_EQ(d.panRxFrequency->text(), QString("%1 Hz").arg(CalcRxSampling(500).Rate));
  // Entering a bandwidth brings the figures back, and OK then stores 1000000 / 1000 = 1000 us in
  // place of the 0.
  d.RxPages[3].RxFiltBW->setValue(1000);
  EXPECT_EQ(d.panMAC_Taps->text(), "888");
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  EXPECT_EQ(GetLE<uint32_t>(ByteSpan(d.UserCfg), 46 + 22 * 3 + 8), 1000u);

  TfrmTransponderV4CfgSetup kept(nullptr);
  // A fresh dialog on the same record shows that OK without an edit writes neither a length nor a
  // new rate over the 0.
  EXPECT_EQ(ChangedByOk<TfrmTransponderV4CfgSetup>(kept, r, [](TfrmTransponderV4CfgSetup &) {}),
            (std::map<int, int>{}));
}

// Cancel, files (length word 249 after loading), the board revision text
// and the picture.
TEST_F(TransponderSetup, CancelFilesAndPicture) {
  CancelAndFiles<TfrmTransponderV4CfgSetup>(
      Clean(3), [](TfrmTransponderV4CfgSetup &d) { d.seTxPulseLen->setValue(2000); },
      TfrmTransponderV4CfgSetup::kRecordLength);
  TfrmTransponderV4CfgSetup d(nullptr);
  d.UserCfg = Clean(4);
  d.show();
  EXPECT_EQ(d.panBoardRev->text(), "TRANSPONDER");
  EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{});
  // Takes the focus away from the edit fields, so that a blinking cursor cannot change pixels
  // elsewhere between the two pictures.
  d.btnOK->setFocus();
  OnlyItsPixelsChange(&d, d.seStartupDelay, [&] {
    // Changes the delay from 30 to 999 in the record itself; LoadControls then has to bring it to
    // the screen, and only that field may look different.
    StoreLE<uint16_t>(MutableByteSpan(d.UserCfg), 247, 999);
    d.LoadControls();
  });
}
