#include "heads/dialogs/SonarCfgSetup.h"
#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace cfg_test;
using testing_support::MessageRecorder;

namespace {

constexpr int kOptionBytes[] = {46, 48, 50, 58, 72, 74, 80, 82, 84, 86, 176};

struct SonarSetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;

  // A record every control shows as it is: option bytes 0 or 1, the board
  // revision WJ5, values within their lists and limits.
  static Record Clean(uint32_t seed) {
    Record r = MadeUpRecord(seed, 1);
    for (int at : kOptionBytes) r[size_t(at)] &= 1;
    r[86] = r[74] | r[86];
    r[76] = 6;
    r[78] = 40;
    r[79] = 0;
    r[184] = 55;
    r[185] = 100;
    r[183] = 3;
    return r;
  }
};

} // namespace

// Each control writes its own bytes and no others (little-endian, signed
// where the record says so).
TEST_F(SonarSetup, EachControlWritesItsBytes) {
  const Record r = Clean(1);
  auto flip = [](QCheckBox *c) { ClickBox(c); };
  EachWritesItsBytes<TfrmSonarCfgSetup>(
      r,
      {
          {"nothing", [](TfrmSonarCfgSetup &) {}, {}},
          {"HasMotor", [&](TfrmSonarCfgSetup &d) { flip(d.chkHasMotor); }, {{46, r[46] ^ 1}}},
          {"Has Aux", [&](TfrmSonarCfgSetup &d) { flip(d.chkHasAux); }, {{48, r[48] ^ 1}}},
          {"Roll Sensor", [&](TfrmSonarCfgSetup &d) { flip(d.chkRollSensor); }, {{50, r[50] ^ 1}}},
          {"Pressure", [&](TfrmSonarCfgSetup &d) { flip(d.chkPressure); }, {{58, r[58] ^ 1}}},
          {"Fire Both", [&](TfrmSonarCfgSetup &d) { flip(d.chkFireBothChans); }, {{72, r[72] ^ 1}}},
          {"Emulate V18", [&](TfrmSonarCfgSetup &d) { flip(d.chkEmuV18); }, {{74, r[74] ^ 1}}},
          {"AuxComm 1 Sec", [&](TfrmSonarCfgSetup &d) { flip(d.chkAux1Sec); }, {{80, r[80] ^ 1}}},
          {"Dual Axis", [&](TfrmSonarCfgSetup &d) { flip(d.chkDualAxis); }, {{82, r[82] ^ 1}}},
          {"Stabilised", [&](TfrmSonarCfgSetup &d) { flip(d.chkStabilised); }, {{84, r[84] ^ 1}}},
          {"Half Duplex", [&](TfrmSonarCfgSetup &d) { flip(d.chkHalfDuplex); }, {{86, r[86] ^ 1}}},
          {"Dual Synth", [&](TfrmSonarCfgSetup &d) { flip(d.chkDualSynth); }, {{176, r[176] ^ 1}}},
          {"V18 node", [](TfrmSonarCfgSetup &d) { d.seV18Node->setValue(77); }, {{78, 77}}},
          {"ElScan code", [](TfrmSonarCfgSetup &d) { d.edtElScanCode->setText("-2"); }, {{174, 0xFE}, {175, 0xFF}}},
          {"Div Temperature", [](TfrmSonarCfgSetup &d) { d.grMDO->SetCell(1, 2, "-1000"); }, {{68, 0x18}, {69, 0xFC}}},
          {"Tx F Chan 1", [](TfrmSonarCfgSetup &d) { d.grChan->SetCell(2, 2, "40000"); }, {{90, 0x40}, {91, 0x9C}}},
          {"Gain B Chan 1", [](TfrmSonarCfgSetup &d) { d.grChan->SetCell(14, 2, "258"); }, {{168, 2}, {169, 1}}},
          {"POfs A Chan 0", [](TfrmSonarCfgSetup &d) { d.grChan->SetCell(5, 1, "0"); }, {{126, 0}, {127, 0}}},
          {"last row Chan 0", [](TfrmSonarCfgSetup &d) { d.grChan->SetCell(17, 1, "9"); }, {{178, 9}}},
          {"Pan RL", [](TfrmSonarCfgSetup &d) { d.grAxis->SetCell(0, 4, "513"); }, {{116, 1}, {117, 2}}},
          {"Tilt Gain", [](TfrmSonarCfgSetup &d) { d.grAxis->SetCell(1, 5, "150"); }, {}}, // held to 100
          {"Pan Gain", [](TfrmSonarCfgSetup &d) { d.grAxis->SetCell(0, 5, "-5"); }, {{184, 0}}},
          {"CFOpCycles", [](TfrmSonarCfgSetup &d) { d.grParametric->SetCell(0, 3, "200"); }, {{182, 200}}},
          {"TxVolts", [](TfrmSonarCfgSetup &d) { d.grParametric->SetCell(0, 4, "36V"); }, {{183, 4}}},
      });
  // A typo in the code is refused with the field's name, not stored as 0.
  TfrmSonarCfgSetup typo(nullptr);
  EXPECT_EQ(RefusedByOk<TfrmSonarCfgSetup>(typo, r, [](TfrmSonarCfgSetup &d) { d.edtElScanCode->setText("12a"); }),
            "ElScan Code: '12a' is not a valid integer value");
}

// What the dialog shows of a record, and the rules between controls: the
// older head's emulation shows (and stores) half duplex; Dual Synth keeps
// only on boards WJ4-MTB, WJ5 and WJ5-DAP; the axis gain is held to
// 0..100; TxVolts shows its text.
TEST_F(SonarSetup, ShownValuesAndTheRulesBetweenControls) {
  Record r = Clean(2);
  r[74] = 3;
  r[86] = 0;
  r[183] = 2;
  r[176] = 1;
  StoreLE<int16_t>(MutableByteSpan(r), 100, -300);
  TfrmSonarCfgSetup d(nullptr);
  d.UserCfg = r;
  d.show();
  EXPECT_TRUE(d.chkHalfDuplex->isChecked());
  EXPECT_TRUE(d.chkEmuV18->isChecked());
  EXPECT_EQ(d.cbBoardRev->currentText(), "WJ5");
  EXPECT_EQ(d.grParametric->Cell(0, 4), "18V");
  EXPECT_EQ(d.grChan->Cell(0, 1), "-300");
  EXPECT_EQ(d.grChan->Cell(0, 0), "PRF Cal");
  EXPECT_EQ(d.seV18Node->value(), 40);
  EXPECT_TRUE(LooksTicked(&d, d.chkEmuV18));
  EXPECT_EQ(LooksTicked(&d, d.chkHasMotor), r[46] != 0);
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  EXPECT_EQ(Changed(r, d.UserCfg), (std::map<int, int>{{74, 1}, {86, 1}}));

  for (const auto &[rev, kept] : std::vector<std::pair<int, int>>{{4, 0}, {5, 1}, {6, 1}, {7, 1}, {8, 0}}) {
    TfrmSonarCfgSetup s(nullptr);
    s.UserCfg = r;
    s.show();
    s.chkDualSynth->setChecked(true);
    s.cbBoardRev->setCurrentIndex(rev);
    QTest::mouseClick(s.btnOK, Qt::LeftButton);
    EXPECT_EQ(s.UserCfg[176], kept) << s.cbBoardRev->currentText().toStdString();
  }
}

// Values from the record that the controls do not know pass through; an
// option byte of any other value but 0 is stored as 1 (the documented
// form); a signed 16-bit cell above 32767 is refused instead of being cut to
// its low 16 bits.
TEST_F(SonarSetup, UnknownValuesPassThroughAndTooLargeOnesAreRefused) {
  Record r = MadeUpRecord(3, 1);
  r[76] = 12;  // a board revision this program does not know
  r[183] = 9;  // a TxVolts index beyond the list
  r[78] = 200; // the emulated node beyond 0..100
  r[79] = 0;
  TfrmSonarCfgSetup d(nullptr);
  d.UserCfg = r;
  d.show();
  EXPECT_EQ(d.cbBoardRev->currentIndex(), -1);
  EXPECT_EQ(d.grParametric->Cell(0, 4), "");
  EXPECT_EQ(d.seV18Node->value(), 200);
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  std::map<int, int> expected;
  for (int at : kOptionBytes) {
    const int v = at == 86 ? (r[74] || r[86]) : at == 176 ? 0 : r[size_t(at)] != 0;
    if (v != r[size_t(at)]) expected[at] = v;
  }
  for (int at : {184, 185})
    if (r[size_t(at)] > 100) expected[at] = 100;
  EXPECT_EQ(Changed(r, d.UserCfg), expected);

  TfrmSonarCfgSetup e(nullptr);
  e.UserCfg = r;
  e.show();
  e.grChan->SetCell(1, 2, "40000");
  QTest::mouseClick(e.btnOK, Qt::LeftButton);
  EXPECT_TRUE(e.isVisible());
  EXPECT_EQ(e.UserCfg, r);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, "SON Cal Chan 1: 40000 is outside -32768 .. 32767");
  e.seV18Node->setValue(101);
  e.grChan->SetCell(1, 2, "-40");
  QTest::mouseClick(e.btnOK, Qt::LeftButton);
  EXPECT_EQ(boxes.messages.at(1).text, "Emulate V18 Node: 101 is outside 0 .. 100");
}

// Cancel changes nothing; a saved file holds the stored record and loads
// back byte for byte; every control shows whole.
TEST_F(SonarSetup, CancelFilesAndLayout) {
  const Record r = MadeUpRecord(4, 1);
  TfrmSonarCfgSetup d(nullptr);
  d.UserCfg = r;
  d.show();
  EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{});
  d.chkHasMotor->setChecked(!d.chkHasMotor->isChecked());
  d.grChan->SetCell(0, 1, "5");
  QTest::mouseClick(d.btnCancel, Qt::LeftButton);
  EXPECT_EQ(d.UserCfg, r);

  const std::string file = testing_support::TempDir() + "/sonar.UserBBCfg";
  TfrmSonarCfgSetup s(nullptr);
  s.UserCfg = r;
  s.show();
  s.grChan->SetCell(0, 1, "5");
  ASSERT_TRUE(s.SaveCfgFile(QString::fromStdString(file)));
  const std::vector<uint8_t> bytes = testing_support::ReadBytes(file);
  ASSERT_EQ(bytes.size(), 250u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), s.UserCfg.begin()));
  EXPECT_EQ(bytes[100], 5);
  TfrmSonarCfgSetup t(nullptr);
  t.UserCfg = r;
  t.show();
  ASSERT_TRUE(t.LoadCfgFile(QString::fromStdString(file)));
  EXPECT_EQ(t.UserCfg, s.UserCfg);
  EXPECT_EQ(t.grChan->Cell(0, 1), "5");
}
