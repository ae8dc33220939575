#include "heads/dialogs/MultiHeadCfgSetup.h"
#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace cfg_test;
using testing_support::MessageRecorder;

namespace {

struct MultiHeadSetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;

  static Record Clean(uint32_t seed, uint8_t headType) {
    Record r = MadeUpRecord(seed, 15, headType);
    for (int i = 0; i < 8; ++i) {
      r[size_t(47 + 3 * i)] = uint8_t(i % 5);
      r[size_t(49 + 3 * i)] &= 1;
    }
    r[71] &= 1;
    StoreLE<uint16_t>(MutableByteSpan(r), 72, 500);
    r[74] = 1;
    return r;
  }
};

} // namespace

// Each cell and control writes its own byte; each class shows its own name
// (not the next one's) and stores its position; the tow fish's comms mode
// and aux rate only for head type 24.
TEST_F(MultiHeadSetup, EachControlWritesItsBytes) {
  using D = TfrmMultiHeadCfgSetup;
  const Record r = Clean(1, 24);
  EachWritesItsBytes<D>(r, {
      {"nothing", [](D &) {}, {}},
      {"class 2", [](D &d) { d.grHeads->SetCell(2, 1, "Echosounder"); }, {{53, 4}}},
      {"node 7", [](D &d) { d.grHeads->SetCell(7, 2, "255"); }, {{69, 255}}},
      {"empty node 0", [](D &d) { d.grHeads->SetCell(0, 2, ""); }, {{48, 0}}},
      {"enabled 5", [&](D &d) { d.grHeads->SetChecked(5, 3, !d.grHeads->Checked(5, 3)); }, {{64, r[64] ^ 1}}},
      {"Show Info", [&](D &d) { ClickBox(d.chkShowInfo); }, {{71, r[71] ^ 1}}},
      {"Aux Rate", [](D &d) { d.seAuxCommRate->setValue(10000); }, {{72, 0x10}, {73, 0x27}}},
      {"Main", [](D &d) { d.cbCommsModeMainTF->setCurrentIndex(2); }, {{74, 2}}},
  });
  D shown(nullptr);
  shown.UserCfg = r;
  shown.show();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(shown.grHeads->Cell(i, 1), D::kClasses[i % 5]) << i;
  EXPECT_TRUE(shown.gbCommsModeTowFish->isVisible());
  EXPECT_FALSE(shown.grHeads->isEnabled()); // head type 24 without service mode
}

// Values the lists do not know keep their bytes (a class, the main port
// mode); for head type 14 the tow fish's group stays hidden and bytes 72-74
// pass through whatever they hold; a node beyond a byte is refused.
TEST_F(MultiHeadSetup, UnknownValuesAndOtherHeadTypes) {
  using D = TfrmMultiHeadCfgSetup;
  Record r = Clean(2, 24);
  r[47] = 9;
  r[74] = 200;
  D d(nullptr);
  EXPECT_EQ(ChangedByOk<D>(d, r, [](D &d) { EXPECT_EQ(d.grHeads->Cell(0, 1), ""); }), (std::map<int, int>{}));

  Record other = Clean(3, 14);
  other[74] = 200;
  StoreLE<uint16_t>(MutableByteSpan(other), 72, 3);
  D e(nullptr);
  EXPECT_EQ(ChangedByOk<D>(e, other, [](D &d) {
              EXPECT_FALSE(d.gbCommsModeTowFish->isVisible());
              EXPECT_TRUE(d.grHeads->isEnabled());
            }),
            (std::map<int, int>{}));

  D f(nullptr);
  f.UserCfg = r;
  f.show();
  f.grHeads->SetCell(1, 2, "300");
  QTest::mouseClick(f.btnOK, Qt::LeftButton);
  EXPECT_EQ(f.ModalResult(), mrNone);
  EXPECT_EQ(f.UserCfg, r);
  EXPECT_EQ(boxes.messages.back().text, "1 Node: 300 is outside 0 .. 255");
}

TEST_F(MultiHeadSetup, CancelFilesAndPicture) {
  using D = TfrmMultiHeadCfgSetup;
  CancelAndFiles<D>(Clean(4, 4), [](D &d) { d.grHeads->SetCell(3, 2, "12"); }, D::kRecordLength);
  D d(nullptr);
  d.UserCfg = Clean(5, 11);
  d.show();
  EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{});
  d.btnOK->setFocus();
  OnlyItsPixelsChange(&d, d.grHeads, [&] {
    d.UserCfg[48] = 99;
    d.LoadControls();
  });
}
