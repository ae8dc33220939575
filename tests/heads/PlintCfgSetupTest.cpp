#include "heads/dialogs/PlintCfgSetup.h"
#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"

#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace cfg_test;
using testing_support::MessageRecorder;

namespace {

// The nineteen values: offset, edit, name and limits, in the record's order.
struct PlintValue {
  int offset;
  TFloatSpinEdit *TfrmPlintCfgSetup::*edit;
  const char *name;
  double lo, hi;
};
const PlintValue kValues[] = {
    {46, &TfrmPlintCfgSetup::sePsiScale, "Volt To Psi", 0, 1000},
    {54, &TfrmPlintCfgSetup::sePsiOffset, "Zero Psi Volts", 0, 1},
    {62, &TfrmPlintCfgSetup::seRollOffset, "Roll Offset", 0, 100},
    {70, &TfrmPlintCfgSetup::sePitchOffset, "Pitch Offset", 0, 100},
    {78, &TfrmPlintCfgSetup::seHeadingOffset, "Heading Offset", 0, 100},
    {86, &TfrmPlintCfgSetup::seCO2Vref, "CO2 Vref", 0, 10},
    {94, &TfrmPlintCfgSetup::sePTVref, "P/T Vref", 0, 10},
    {102, &TfrmPlintCfgSetup::seCPVref, "CP Vref", 0, 10},
    {110, &TfrmPlintCfgSetup::seCPGain, "CP Gain", 0, 10},
    {118, &TfrmPlintCfgSetup::seTGain, "T Gain", 0, 50},
    {126, &TfrmPlintCfgSetup::seTZero, "T Zero", -10, 10},
    {134, &TfrmPlintCfgSetup::seScaleV550, "ADC 0 Scale", 0, 100},
    {142, &TfrmPlintCfgSetup::seScaleV551, "ADC 1 Scale", 0, 100},
    {150, &TfrmPlintCfgSetup::seScaleV552, "ADC 2 Scale", 0, 100},
    {158, &TfrmPlintCfgSetup::seScaleV553, "ADC 3 Scale", 0, 100},
    {166, &TfrmPlintCfgSetup::seOffsetV550, "ADC 0 Offset", 0, 100},
    {174, &TfrmPlintCfgSetup::seOffsetV551, "ADC 1 Offset", 0, 100},
    {182, &TfrmPlintCfgSetup::seOffsetV552, "ADC 2 Offset", 0, 100},
    {190, &TfrmPlintCfgSetup::seOffsetV553, "ADC 3 Offset", 0, 100},
};

struct PlintSetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;

  // Made-up bytes around values within their limits that an edit cannot
  // show exactly (a third of the range and a little more).
  static Record WithValues(uint32_t seed) {
    Record r = MadeUpRecord(seed, 8);
    for (const PlintValue &v : kValues)
      StoreLE(MutableByteSpan(r), size_t(v.offset), v.lo + (v.hi - v.lo) / 3 + 1e-13);
    return r;
  }
};

} // namespace

// Each edit shows its value and writes its eight bytes; OK with no edits
// changes no byte at all, even for values the edit shows rounded, values
// beyond the limits and values that are not numbers.
TEST_F(PlintSetup, EachEditWritesItsEightBytesAndNothingElse) {
  Record r = WithValues(1);
  StoreLE(MutableByteSpan(r), 46, 5000.0);          // beyond 0..1000
  StoreLE(MutableByteSpan(r), 126, -20.0);          // beyond -10..10
  StoreLE(MutableByteSpan(r), 190, std::nan(""));   // not a number
  {
    TfrmPlintCfgSetup d(nullptr);
    d.UserCfg = r;
    d.show();
    EXPECT_EQ(d.sePsiScale->value(), 5000);
    EXPECT_EQ(d.seTZero->value(), -20);
    EXPECT_NEAR(d.sePsiOffset->value(), 1.0 / 3, 1e-9);
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    EXPECT_EQ(d.ModalResult(), mrOk);
    EXPECT_EQ(d.UserCfg, r);
  }
  for (const PlintValue &v : kValues) {
    TfrmPlintCfgSetup d(nullptr);
    d.UserCfg = r;
    d.show();
    const double value = v.lo + (v.hi - v.lo) * 0.75;
    (d.*v.edit)->setValue(value);
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    Record expected = r;
    StoreLE(MutableByteSpan(expected), size_t(v.offset), value);
    EXPECT_EQ(Changed(r, d.UserCfg), Changed(r, expected)) << v.name;
  }
}

// An edited value beyond the edit's limits is refused with the value's name
// and limits; the dialog stays open and the record unchanged.
TEST_F(PlintSetup, EditedValuesBeyondTheLimitsAreRefused) {
  const Record r = WithValues(2);
  for (const PlintValue &v : kValues) {
    boxes.messages.clear();
    TfrmPlintCfgSetup d(nullptr);
    d.UserCfg = r;
    d.show();
    (d.*v.edit)->setValue(v.hi + 1);
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible()) << v.name;
    EXPECT_EQ(d.UserCfg, r);
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].text.toStdString(), std::string(v.name) + ": " + FloatToStr(v.hi + 1) +
                                                         " is outside " + FloatToStr(v.lo) + " .. " +
                                                         FloatToStr(v.hi));
  }
}

// Cancel changes nothing; the file round trip is byte for byte; the picture
// shows the loaded values and nothing else moves between two records; every
// control shows whole.
TEST_F(PlintSetup, CancelFilesPictureAndLayout) {
  const Record r = WithValues(3);
  TfrmPlintCfgSetup d(nullptr);
  d.UserCfg = r;
  d.show();
  EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{});
  d.seTGain->setValue(1);
  QTest::mouseClick(d.btnCancel, Qt::LeftButton);
  EXPECT_EQ(d.UserCfg, r);

  const std::string file = testing_support::TempDir() + "/plint.UserBBCfg";
  d.show();
  d.seTGain->setValue(2.5);
  ASSERT_TRUE(d.SaveCfgFile(QString::fromStdString(file)));
  const Record saved = d.UserCfg;
  EXPECT_EQ(GetLE<double>(ByteSpan(saved), 118), 2.5);
  TfrmPlintCfgSetup e(nullptr);
  e.UserCfg = r;
  e.show();
  ASSERT_TRUE(e.LoadCfgFile(QString::fromStdString(file)));
  EXPECT_EQ(e.UserCfg, saved);

  // Two records differing in one value: only that edit's pixels differ.
  e.btnOK->setFocus(); // no text cursor in an edit
  const QImage before = e.grab().toImage();
  Record other = e.UserCfg;
  StoreLE(MutableByteSpan(other), 118, 47.0);
  e.UserCfg = other;
  e.LoadControls();
  const QImage after = e.grab().toImage();
  ASSERT_EQ(before.size(), after.size());
  const QRect edit(e.seTGain->mapTo(&e, QPoint(0, 0)), e.seTGain->size());
  int inside = 0, outside = 0;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x)
      if (before.pixel(x, y) != after.pixel(x, y)) ++(edit.contains(x, y) ? inside : outside);
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
}
