/*
 * Checks the Doppler configuration dialog against the raw bytes of its configuration record. A
 * seeded record is brought to known in-range values, a dialog works on it, and the bytes that come
 * out are compared with a list of offsets and values, multi-byte values little-endian. The first
 * test covers one edit at a time, then a record that is already inconsistent. The second covers
 * leaving by Cancel, files, the layout and repainting after a reload.
 */
#include "heads/dialogs/DopplerCfgSetup.h"
#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgGrid.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace cfg_test;
using testing_support::MessageRecorder;

namespace {

// The order of members matters: current takes the address of globals, so globals must be built
// first and destroyed last.
struct DopplerSetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;

  // Every value within its limits, the four frequencies equal, no spare
  // tracking bits.
  static Record Clean(uint32_t seed) {
    Record r = MadeUpRecord(seed, 15, 7);
    const MutableByteSpan m(r);
    // The starting values differ from those the tests set, since an unchanged byte would not show
    // up as written. 1000000 is 40 42 0F 00 and 1200000 is 80 4F 12 00, so three bytes per field
    // change and the top one stays 0.
    for (size_t at : {47, 51, 76, 80}) StoreLE<uint32_t>(m, at, 1000000);
    StoreLE<uint32_t>(m, 55, 500);
    // Stored in ten-thousandths: 2500 is 0.25, and the 0.5 set in the test becomes 5000, bytes 88
    // 13.
    StoreLE<uint16_t>(m, 63, 2500);
    StoreLE<uint16_t>(m, 65, 100);
    r[70] = 20;
    r[71] = 30;
    StoreLE<uint16_t>(m, 72, 200);
    StoreLE<uint32_t>(m, 84, 100);
    r[88] = 8;
    r[90] = 10;
    for (size_t at : {107, 109, 111, 113, 115, 117, 119}) StoreLE<uint16_t>(m, at, 100);
    r[121] = 5;
    r[122] &= 0x1F;
    StoreLE<uint32_t>(m, 123, 1500000);
    StoreLE<uint32_t>(m, 127, 100000000);
    return r;
  }
};

} // namespace

// Each control writes its own bytes; the transmit frequency goes into all
// four frequency fields; the spare tracking bits are cleared.
TEST_F(DopplerSetup, EachControlWritesItsBytes) {
  const Record r = Clean(1);
  using D = TfrmDopplerCfgSetup;
  // Each entry lists only the bytes that differ afterwards, so a two-byte field going from 100 to
  // 10 names just its low byte. The check box cases flip a bit of r[122] because its starting
  // state comes from the seed.
  EachWritesItsBytes<D>(r, {
      {"nothing", [](D &) {}, {}},
      {"Tx frequency 1200000",
       [](D &d) { d.seTxF->setValue(1200000); },
       {{47, 0x80}, {48, 0x4F}, {49, 0x12}, {51, 0x80}, {52, 0x4F}, {53, 0x12},
        {76, 0x80}, {77, 0x4F}, {78, 0x12}, {80, 0x80}, {81, 0x4F}, {82, 0x12}}},
      {"Filter Length", [](D &d) { d.seRxFiltLen->setValue(70000); }, {{55, 0x70}, {56, 0x11}, {57, 1}}},
      {"Alpha 0.5", [](D &d) { d.seRxFiltAlpha->setValue(0.5); }, {{63, 0x88}, {64, 0x13}}},
      {"Slope", [](D &d) { d.se_RxTvgSlope->setValue(150); }, {{65, 150}}},
      {"RSSI", [](D &d) { d.seRssiOffset->setValue(199); }, {{70, 199}}},
      {"Threshold", [](D &d) { d.se_RxThreshold->setValue(0); }, {{71, 0}}},
      {"Det Width", [](D &d) { d.seRxDetectWidth->setValue(258); }, {{72, 2}, {73, 1}}},
      {"Pulse", [](D &d) { d.seTxPulseLen->setValue(999); }, {{84, 0xE7}, {85, 3}}},
      {"Duty", [](D &d) { d.seTxDuty->setValue(16); }, {{88, 16}}},
      {"Gain", [](D &d) { d.se_RxGain->setValue(50); }, {{90, 50}}},
      {"Azimuth 0 -45", [](D &d) { d.gr_AzDec->SetCell(0, 1, "-45"); }, {{91, 0xD3}, {92, 0xFF}}},
      {"Decln 3", [](D &d) { d.gr_AzDec->SetCell(3, 2, "300"); }, {{105, 0x2C}, {106, 1}}},
      {"Lockout", [](D &d) { d.se_Lockout->setValue(10000); }, {{107, 0x10}, {108, 0x27}}},
      {"Bandwidth", [](D &d) { d.se_DetectorBandwidth->setValue(500); }, {{109, 0xF4}, {110, 1}}},
      {"Bottom Delay", [](D &d) { d.se_BottomDelay->setValue(10); }, {{111, 10}}},
      {"Acquisition", [](D &d) { d.se_AcquisitionTime->setValue(11); }, {{113, 11}}},
      {"Ping Interval", [](D &d) { d.se_PingInterval->setValue(12); }, {{115, 12}}},
      {"Scan Time", [](D &d) { d.se_ScanTime->setValue(13); }, {{117, 13}}},
      {"Sample Time", [](D &d) { d.se_SampleTime->setValue(14); }, {{119, 14}}},
      {"Aux rate", [](D &d) { d.se_AuxOutputRate->setValue(100); }, {{121, 100}}},
      {"Auto Run", [&](D &d) { ClickBox(d.ck_AutoRun); }, {{122, r[122] ^ 0x10}}},
      {"Ground Track", [&](D &d) { ClickBox(d.ck_GroundTrack); }, {{122, r[122] ^ 0x01}}},
      {"VOS", [](D &d) { d.se_VOSmmpersec->setValue(1000000); }, {{123, 0x40}, {124, 0x42}, {125, 0x0F}}},
      {"Clock", [](D &d) { d.se_DopClock->setValue(50000000); }, {{127, 0x80}, {128, 0xF0}, {129, 0xFA}, {130, 2}}},
  });

  // Bits 5-7 of the tracking byte go; a frequency beyond the edit's limits
  // passes through and still reaches the three that follow it.
  Record odd = r;
  odd[122] |= 0xE0;
  // Only the field at 76 is altered, which shows that the other three are filled from this one.
  StoreLE<uint32_t>(MutableByteSpan(odd), 76, 2000000);
  D d(nullptr);
  const std::map<int, int> changed = ChangedByOk<D>(d, odd, [](D &) {});
  EXPECT_EQ(d.UserCfg[122], r[122]);
  for (size_t at : {47, 51, 80}) EXPECT_EQ(GetLE<uint32_t>(ByteSpan(d.UserCfg), at), 2000000u) << at;
  // One tracking byte, plus three bytes in each of the three following fields: 40 42 0F becomes 80
  // 84 1E. The field at 76 already held the value and adds nothing.
  EXPECT_EQ(changed.size(), 1u + 3 * 3);
}

// The board revision is the head type's generic name; Cancel and files;
// the picture changes only where a value does.
TEST_F(DopplerSetup, BoardRevisionCancelFilesAndPicture) {
  CancelAndFiles<TfrmDopplerCfgSetup>(Clean(2), [](TfrmDopplerCfgSetup &d) { d.se_ScanTime->setValue(999); },
                                      TfrmDopplerCfgSetup::kRecordLength);
  TfrmDopplerCfgSetup d(nullptr);
  d.UserCfg = Clean(3);
  d.show();
  EXPECT_EQ(d.panBoardRev->text(), "");
  EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{});
  // With the focus on a button, no blinking text cursor can disturb the pixel comparison.
  d.btnOK->setFocus();
  OnlyItsPixelsChange(&d, d.se_Lockout, [&] {
    // Written straight into the record, so the new number can reach the screen only through
    // LoadControls; 4321 differs from the 100 set by Clean.
    StoreLE<uint16_t>(MutableByteSpan(d.UserCfg), 107, 4321);
    d.LoadControls();
  });
}
