#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/RadioGroup.h"
#include "heads/dialogs/Kor100ModemCfgSetup.h"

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

struct Kor100Setup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;

  Kor100Setup() { globals.SetServiceMode(true); }

  static Record Clean(uint32_t seed, uint16_t length) {
    Record r = MadeUpRecord(seed, 15, 22);
    const MutableByteSpan m(r);
    StoreLE<uint16_t>(m, 4, length);
    const uint8_t values[] = {1, 2, 3, 4, 10, 3, 2, 4, 20, 9, 1, 0, 1, 0, 0, 1, 2, 7, 1};
    std::copy(std::begin(values), std::end(values), r.begin() + 47);
    StoreLE<uint32_t>(m, 66, 123456);
    StoreLE<uint32_t>(m, 70, 90000);
    StoreLE<uint16_t>(m, 74, 4500);
    return r;
  }
};

} // namespace

// Each control writes its own byte; the bit rate is its index + 1; fields
// the length word does not cover are neither shown nor written.
TEST_F(Kor100Setup, EachControlWritesItsBytes) {
  using D = TfrmKor100ModemCfgSetup;
  const Record r = Clean(1, 76);
  EachWritesItsBytes<D>(r,
                        {
                            {"nothing", [](D &) {}, {}},
                            {"PSU", [](D &d) { d.cb_PSUType->setCurrentIndex(2); }, {{47, 2}}},
                            {"Tx power", [](D &d) { d.cb_TXPower->setCurrentIndex(4); }, {{48, 4}}},
                            {"mode", [](D &d) { d.cb_UnitMode->setCurrentIndex(4); }, {{49, 4}}},
                            {"RxHdr", [](D &d) { d.cb_SyncFCode->setCurrentIndex(9); }, {{50, 9}}},
                            {"NavTx", [](D &d) { d.cb_USBLFCode->setCurrentIndex(15); }, {{51, 15}}},
                            {"Data code", [](D &d) { d.cb_DataFCode->setCurrentIndex(0); }, {{52, 0}}},
                            {"40 Bps", [](D &d) { d.cb_BitRate->setCurrentIndex(0); }, {{53, 1}}},
                            {"IdM 1-15", [](D &d) { d.cb_IDBits->setCurrentIndex(4); }, {{54, 4}}},
                            {"data bits", [](D &d) { d.cb_PktBits->setCurrentIndex(12); }, {{55, 12}}},
                            {"unit", [](D &d) { d.cb_UnitID->setCurrentIndex(1); }, {{56, 1}}},
                            {"STM", [](D &d) { ClickBox(d.ck_EnableSTM); }, {{57, 0}}},
                            {"COM Rx TMO", [](D &d) { ClickBox(d.ck_ComRxTMO); }, {{62, 0}}},
                            {"AuxPort", [](D &d) { d.cb_AuxPortMode->setCurrentIndex(0); }, {{63, 0}}},
                            {"duty", [](D &d) { d.seTxDuty->setValue(15); }, {{64, 15}}},
                            {"protocol", [](D &d) { d.rgAcousticProtocol->SetItemIndex(0); }, {{65, 0}}},
                            {"serial", [](D &d) { d.edSerialNo->setText("70000"); }, {{66, 0x70}, {67, 0x11}, {68, 1}}},
                        });
  // A typo is refused with the field's name, not stored as 0.
  {
    D d(nullptr);
    EXPECT_EQ(RefusedByOk<D>(d, r, [](D &d) { d.edSerialNo->setText("12a"); }),
              "Serial No.: '12a' is not a valid integer value");
  }

  // A length word of 64: no duty cycle, protocol, serial number or run time.
  Record old = Clean(2, 64);
  D d(nullptr);
  EXPECT_EQ(ChangedByOk<D>(d, old,
                           [](D &d) {
                             d.seTxDuty->setValue(3);
                             d.rgAcousticProtocol->SetItemIndex(0);
                             d.edSerialNo->setText("5");
                           }),
            (std::map<int, int>{}));
}

// What each firmware age shows: 64 the old lists (disabled) and four
// modes; 65 the duty cycle and five modes; 66 the protocol and the FPGA;
// 70 the serial number; 74 the run time.
TEST_F(Kor100Setup, ControlsByTheLengthWord) {
  using D = TfrmKor100ModemCfgSetup;
  const struct {
    uint16_t length;
    bool lists, duty, protocol, serial, runTime;
    int modes;
  } cases[] = {{64, true, false, false, false, false, 4},
               {65, false, true, false, false, false, 5},
               {66, false, true, true, false, false, 5},
               {70, false, true, true, true, false, 5},
               {74, false, true, true, true, true, 5}};
  for (const auto &c : cases) {
    D d(nullptr);
    d.UserCfg = Clean(3, c.length);
    d.show();
    const std::string at = std::to_string(c.length);
    EXPECT_EQ(d.cb_TXPower->isVisible(), c.lists) << at;
    EXPECT_EQ(d.cb_DataFCode->isEnabled(), !c.lists) << at;
    EXPECT_EQ(d.seTxDuty->isVisible(), c.duty) << at;
    EXPECT_EQ(d.rgAcousticProtocol->isVisible(), c.protocol) << at;
    EXPECT_EQ(d.gbFpga->isVisible(), c.protocol) << at;
    EXPECT_EQ(d.panSerialNo->isVisible(), c.serial) << at;
    EXPECT_EQ(d.panRunTime->isVisible(), c.runTime) << at;
    EXPECT_EQ(d.cb_UnitMode->count(), c.modes) << at;
    EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{}) << at;
  }
}

// The ID bits choose the unit codes and data bits offered; the run time
// reads in days and hours, or weeks and days; values the lists do not
// know keep their bytes (the bit rate too), a data-bit count beyond the
// list shows the first entry.
TEST_F(Kor100Setup, ListsRunTimeAndUnknownValues) {
  using D = TfrmKor100ModemCfgSetup;
  D d(nullptr);
  d.UserCfg = Clean(4, 76);
  d.show();
  d.cb_IDBits->setCurrentIndex(4);
  EXPECT_EQ(d.cb_UnitID->count(), 16);
  EXPECT_EQ(d.cb_PktBits->count(), 29);
  EXPECT_TRUE(d.cb_UnitID->isEnabled());
  d.cb_IDBits->setCurrentIndex(0);
  EXPECT_EQ(d.cb_UnitID->count(), 1);
  EXPECT_FALSE(d.cb_UnitID->isEnabled());
  EXPECT_EQ(d.cb_PktBits->count(), 33);
  EXPECT_EQ(d.panRunTime->text(), "90000s (~1d1h)");
  EXPECT_EQ(d.cb_BitRate->currentText(), "100 Bps");
  StoreLE<uint32_t>(MutableByteSpan(d.UserCfg), 70, 700000);
  d.LoadControls();
  EXPECT_EQ(d.panRunTime->text(), "700000s (~1w1d)");

  Record odd = Clean(5, 76);
  odd[47] = 7;
  odd[53] = 0;
  odd[63] = 9;
  odd[54] = 8;
  odd[55] = 30; // beyond 32 - 8
  D e(nullptr);
  EXPECT_EQ(ChangedByOk<D>(e, odd, [](D &d) { EXPECT_EQ(d.cb_PktBits->currentText(), "0"); }),
            (std::map<int, int>{{55, 0}}));
}

// Without service mode nothing can be changed but the files; the battery
// threshold belongs to a master head with its charger only.
TEST_F(Kor100Setup, ServiceModeCancelFilesAndPicture) {
  using D = TfrmKor100ModemCfgSetup;
  CancelAndFiles<D>(
      Clean(6, 76), [](D &d) { d.cb_PSUType->setCurrentIndex(0); }, std::nullopt);
  globals.SetServiceMode(false);
  D d(nullptr);
  d.UserCfg = Clean(7, 76);
  d.show();
  EXPECT_FALSE(d.gb_Settings->isEnabled());
  EXPECT_TRUE(d.btnSaveCfg->isEnabled());
  EXPECT_FALSE(d.edSerialNo->isVisible());
  EXPECT_FALSE(d.seLowBatt->isVisible());
  d.btnOK->setFocus();
  OnlyItsPixelsChange(&d, d.panRunTime, [&] {
    StoreLE<uint32_t>(MutableByteSpan(d.UserCfg), 70, 5);
    d.LoadControls();
  });
}
