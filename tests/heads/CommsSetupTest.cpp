#include "heads/dialogs/CommsSetup.h"
#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/globals/ConGlobals.h"

#include <QComboBox>
#include <QGroupBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace cfg_test;
using testing_support::MessageRecorder;

namespace {

using Block = std::array<uint8_t, 34>;

struct CommsSetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;

  // Every entry's first byte within its list, second bytes made up.
  static Block Plain() {
    Block b{};
    const uint8_t first[17] = {0, 4, 1, 2, 3, 2, 7, 1, 2, 0, 1, 10, 3, 4, 0, 1, 0};
    for (int i = 0; i < 17; ++i) {
      b[size_t(2 * i)] = first[i];
      b[size_t(2 * i + 1)] = uint8_t(0xA0 + i);
    }
    return b;
  }
  std::map<int, int> Diff(const Block &a, const Block &b) {
    std::map<int, int> out;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) out[int(i)] = b[i];
    return out;
  }
};

} // namespace

// The boxes show the entries' first bytes (baud boxes by code - 2); OK
// writes back what they show and hands every second byte back untouched.
// A value beyond its list shows nothing and stays as it came (never 255);
// a baud code beyond the list shows and stores the nearest end.
TEST_F(CommsSetup, BoxesShowAndStoreTheFirstByteOfEachEntry) {
  TfrmCommsSetup d;
  d.Block = Plain();
  d.Block[10] = 0;  // Async 0 low baud code 0: "4800"
  d.Block[12] = 11; // Async 0 high baud code 11: "2000000"
  d.Block[14] = 9;  // parity beyond its list
  d.Block[4] = 3;   // sensitivity beyond its list
  d.Block[8] = 200; // ETmo beyond its list
  const Block loaded = d.Block;
  d.show();
  EXPECT_EQ(d.cbLoBaud0->currentText(), "4800");
  EXPECT_EQ(d.cbHiBaud0->currentText(), "2000000");
  EXPECT_EQ(d.cbLoParity0->currentIndex(), -1);
  EXPECT_EQ(d.cbLoSens->currentIndex(), -1);
  EXPECT_EQ(d.cbETmo->currentIndex(), -1);
  EXPECT_EQ(d.cbHiLanBaud->currentText(), "156");
  EXPECT_EQ(d.cbLoBaud1->currentText(), "2000000"); // code 10
  EXPECT_EQ(d.cbHiBaud1->currentText(), "9600");    // code 3
  EXPECT_EQ(d.cbHiData1->currentText(), "8 Bits");
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(Diff(loaded, d.Block), (std::map<int, int>{{10, 2}, {12, 10}}));

  // Each box writes its own entry's first byte.
  const std::array<QComboBox *, 17> boxes = d.Boxes();
  for (size_t i = 0; i < boxes.size(); ++i) {
    d.Block = Plain();
    d.show();
    boxes[i]->setCurrentIndex(boxes[i]->currentIndex() == 1 ? 0 : 1);
    const bool baud = i == 5 || i == 6 || i == 11 || i == 12;
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    EXPECT_EQ(Diff(Plain(), d.Block), (std::map<int, int>{{int(2 * i), boxes[i]->currentIndex() + (baud ? 2 : 0)}}))
        << boxes[i]->objectName().toStdString();
  }
  EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{});
}

// The picture shows each box's entry: a record differing in one entry
// changes only that box's pixels.
TEST_F(CommsSetup, PictureShowsTheEntries) {
  TfrmCommsSetup d;
  d.Block = Plain();
  d.show();
  d.btnOK->setFocus();
  OnlyItsPixelsChange(&d, d.cbHiBaud1, [&] {
    d.Block[24] = 9;
    d.hide();
    d.show();
  });
}

// Cancel (or closing the window) hands nothing back, whatever was changed.
TEST_F(CommsSetup, CancelChangesNothing) {
  TfrmCommsSetup d;
  d.Block = Plain();
  d.show();
  for (QComboBox *b : d.Boxes()) b->setCurrentIndex(0);
  QTest::mouseClick(d.btnCancel, Qt::LeftButton);
  EXPECT_EQ(d.Block, Plain());
  d.show();
  for (QComboBox *b : d.Boxes()) b->setCurrentIndex(0);
  d.close();
  EXPECT_EQ(d.Block, Plain());
}

// Which boxes the head type and service mode leave enabled.
TEST_F(CommsSetup, EnablingByHeadTypeAndServiceMode) {
  const struct {
    uint8_t headType;
    bool service;
    bool baud, format, arcnet;
  } cases[] = {
      {1, false, true, false, true},  {1, true, true, true, true},    {13, true, false, true, true},
      {19, false, false, false, true}, {48, true, false, true, true}, {23, false, false, false, true},
      {27, false, false, false, true}, {27, true, true, true, true},  {44, false, true, false, false},
      {44, true, true, true, false},
  };
  for (const auto &c : cases) {
    globals.SetServiceMode(c.service);
    TfrmCommsSetup d;
    d.HeadType = c.headType;
    d.show();
    const std::string at = std::to_string(c.headType) + (c.service ? " service" : "");
    for (QComboBox *b : {d.cbLoBaud0, d.cbHiBaud0, d.cbLoBaud1, d.cbHiBaud1}) EXPECT_EQ(b->isEnabled(), c.baud) << at;
    for (QComboBox *b : {d.cbLoParity0, d.cbHiParity0, d.cbLoData0, d.cbHiData0, d.cbLoParity1, d.cbHiParity1,
                         d.cbLoData1, d.cbHiData1})
      EXPECT_EQ(b->isEnabled(), c.format) << at;
    EXPECT_EQ(d.gbARCNET->isEnabled(), c.arcnet) << at;
    for (QComboBox *b : {d.cbLoLanBaud, d.cbHiLanBaud, d.cbLoSens, d.cbHiSens, d.cbETmo})
      EXPECT_EQ(b->isEnabled(), c.arcnet) << at;
  }
}

// Heads that run their ARCNET at 78, 156 or 312 kBaud only are held to
// them unless in service mode: another rate chosen says so and goes back to
// 156. Other heads, or service mode, take any rate.
TEST_F(CommsSetup, HighSpeedArcnetRateOfTheHeadsThatCannotChooseIt) {
  const struct {
    uint8_t headType;
    bool service;
    bool held;
  } cases[] = {{27, false, true}, {1, false, true}, {40, false, true}, {27, true, false}, {5, false, false}};
  for (const auto &c : cases) {
    globals.SetServiceMode(c.service);
    boxes.messages.clear();
    TfrmCommsSetup d;
    d.HeadType = c.headType;
    d.Block = Plain(); // high rate 156 (index 4)
    d.show();
    d.cbHiLanBaud->setFocus();
    QTest::keyClick(d.cbHiLanBaud, Qt::Key_Down); // 78: allowed
    EXPECT_EQ(d.cbHiLanBaud->currentText(), "78");
    EXPECT_TRUE(boxes.messages.empty());
    for (int i = 0; i < 3; ++i) QTest::keyClick(d.cbHiLanBaud, Qt::Key_Up); // 625
    if (c.held) {
      EXPECT_EQ(d.cbHiLanBaud->currentText(), "156") << int(c.headType);
      ASSERT_EQ(boxes.messages.size(), 1u);
      EXPECT_EQ(boxes.messages[0].text, TfrmCommsSetup::kArcnetRateMessage);
    } else {
      EXPECT_EQ(d.cbHiLanBaud->currentText(), "625") << int(c.headType);
      EXPECT_TRUE(boxes.messages.empty());
    }
  }
}
