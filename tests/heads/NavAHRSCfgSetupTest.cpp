#include "heads/dialogs/NavAHRSCfgSetup.h"
#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/LED.h"
#include "heads/dialogs/CfgDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

using namespace cfg_test;
using testing_support::MessageRecorder;

namespace {

struct NavAhrsSetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;
  TConHead head;

  NavAhrsSetup() { globals.SetServiceMode(true); }

  // NMEA (DID) output at 10 Hz (period 1152, skip factor 9), the general
  // filter, in-run compass calibration set.
  static Record Clean(uint32_t seed) {
    Record r = MadeUpRecord(seed, 15, 42);
    const MutableByteSpan s(r);
    StoreLE<uint16_t>(s, 47, 0x00AB);
    StoreLE<uint16_t>(s, 49, 0xCDEF);
    StoreLE<uint16_t>(s, 51, 1152);
    StoreLE<uint16_t>(s, 53, 9);
    std::memcpy(r.data() + 119, "MTi-30 AHRS         ", 20);
    r[139] = 1;
    r[140] = 2;
    r[141] = 3;
    StoreLE<uint32_t>(s, 142, 45);
    StoreLE<uint32_t>(s, 146, 67890);
    StoreLE<uint16_t>(s, 150, 0x0141); // accel x, gyro y, mag x
    StoreLE<uint32_t>(s, 155, 1u << 7);
    StoreLE<uint32_t>(s, 159, 0);
    StoreLE<uint16_t>(s, 163, 16);
    StoreLE<uint16_t>(s, 165, 39);
    StoreLE<uint16_t>(s, 177, 10);
    r[184] = 0;
    return r;
  }
};

} // namespace

// What the dialog shows of a record.
TEST_F(NavAhrsSetup, ShowsTheModule) {
  auto made = MakeUserCfgDialog(TUserCfgDialogClass::NavAHRSCfgSetup, head);
  auto *d = dynamic_cast<TfrmNavAHRSCfgSetup *>(made.get());
  ASSERT_NE(d, nullptr);
  Record r = Clean(1);
  d->UserCfg = r;
  d->show();
  EXPECT_EQ(d->windowTitle(), "Nav AHRS Setup (MTi-30 AHRS)");
  EXPECT_EQ(d->se_SerialNumber->text(), "00ABCDEF");
  EXPECT_EQ(d->se_FirmwareRev->text(), "1.2.3(b45 rev67890)");
  EXPECT_EQ(d->se_IntervalTime->value(), 10);
  EXPECT_EQ(d->cb_OpFormat->currentText(), "NMEA (DID)");
  EXPECT_EQ(d->cb_Filter->currentText(), "General");
  EXPECT_TRUE(d->ck_ICC->isChecked());
  EXPECT_FALSE(d->ck_AHS->isChecked());
  std::vector<int> lit;
  for (int b = 0; b < 9; ++b)
    if (d->Leds[size_t(b)]->LEDState() == LED_On) lit.push_back(b);
  EXPECT_EQ(lit, (std::vector<int>{0, 6, 8}));
  EXPECT_EQ(testing_support::LayoutFaults(d), std::vector<std::string>{});
  EXPECT_TRUE(LooksTicked(d, d->ck_ICC));

  // Output format by the NMEA word; a filter profile beyond the list.
  for (auto [nmea, shown] : {std::pair{9, "NMEA (HDM/TRO)"}, std::pair{1, ""}}) {
    r[163] = uint8_t(nmea);
    StoreLE<uint16_t>(MutableByteSpan(r), 165, 44);
    d->UserCfg = r;
    d->LoadControls();
    EXPECT_EQ(d->cb_OpFormat->currentText(), shown);
    EXPECT_EQ(d->cb_Filter->currentIndex(), -1);
  }
  // A period of 0 gives no rate: "N/A", and OK keeps the rate bytes.
  StoreLE<uint16_t>(MutableByteSpan(r), 51, 0);
  d->UserCfg = r;
  d->LoadControls();
  EXPECT_EQ(d->se_IntervalTime->text(), "N/A");
  QTest::mouseClick(d->btnOK, Qt::LeftButton);
  const auto changed = Changed(r, d->UserCfg);
  for (int at : {51, 52, 53, 54, 163, 164, 165, 166, 177, 178, 184}) EXPECT_EQ(changed.count(at), 0u) << at;
}

// What OK stores: the rate as skip factor and period, the output format,
// the filter, and the option flags to set and to clear.
TEST_F(NavAhrsSetup, StoresRateFormatFilterAndFlags) {
  const Record r = Clean(2);
  using D = TfrmNavAHRSCfgSetup;
  auto rate = [](int f, int skip, int period) {
    return std::map<int, int>{{51, period & 0xFF}, {52, period >> 8}, {53, skip}, {54, 0}, {177, f}, {178, 0}};
  };
  EachWritesItsBytes<D>(r,
                        {
                            {"nothing", [](D &) {}, {}},
                            {"10 Hz", [](D &d) { d.se_IntervalTime->setValue(10); }, {}},
                            {"30 Hz", [](D &d) { d.se_IntervalTime->setValue(30); }, rate(30, 3, 960)},
                            {"1 Hz", [](D &d) { d.se_IntervalTime->setValue(1); }, rate(1, 99, 1152)},
                            {"HPR", [](D &d) { d.cb_OpFormat->setCurrentIndex(0); }, {{184, 1}, {163, 0}}},
                            {"HDM/TRO", [](D &d) { d.cb_OpFormat->setCurrentIndex(2); }, {{163, 9}}},
                            {"VRU filter", [](D &d) { d.cb_Filter->setCurrentIndex(4); }, {{165, 43}}},
                            // Switched off: a flag to clear, not to set.
                            {"ICC off", [](D &d) { ClickBox(d.ck_ICC); }, {{155, 0}, {159, 0x80}}},
                            {"AHS on", [](D &d) { ClickBox(d.ck_AHS); }, {{155, 0x90}}},
                        },
                        &head);
  {
    D c(&head);
    c.UserCfg = r;
    c.show();
    ClickBox(c.ck_ICC);
    c.se_IntervalTime->setValue(25);
    QTest::mouseClick(c.btnCancel, Qt::LeftButton);
    EXPECT_EQ(c.UserCfg, r);
  }
  // Outside service mode heading stabilisation cannot be changed.
  globals.SetServiceMode(false);
  D d(&head);
  d.UserCfg = r;
  d.show();
  EXPECT_FALSE(d.ck_AHS->isEnabled());
  EXPECT_TRUE(d.ck_ICC->isEnabled());
  EXPECT_FALSE(d.btnBaudRates->isEnabled());
}
