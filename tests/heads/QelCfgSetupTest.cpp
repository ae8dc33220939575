#include "heads/dialogs/QelCfgSetup.h"
#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/RadioGroup.h"
#include "links/ConQelGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace cfg_test;
using testing_support::MessageRecorder;

namespace {

// The interface card's PCI/ISA link as the dialog sees it: a node with the
// LAN revision it read from the driver.
class TCardLinkStandIn : public TConNode {
  Q_OBJECT
  Q_PROPERTY(int LanRev READ LanRev)

public:
  explicit TCardLinkStandIn(bool present) { SetEnabled(present); }
  int LanRev() const { return 0x1A; }
};

class TCardLinks : public TQelLinkFactory {
public:
  explicit TCardLinks(bool present) : present_(present) {}
  TConNode *CreateFixedLink(TConQelGroup &, TQelFixedLink which) override {
    return which == TQelFixedLink::Card0 ? new TCardLinkStandIn(present_) : nullptr;
  }
  TConNode *CreateLink(TConQelGroup &, uint8_t) override { return nullptr; }
  void ShowDiagnostic(TConNode &) override {}

private:
  bool present_;
};

// A head node at nd on an exchange whose link side is the link group with
// (or without) an active card link.
struct CardRig {
  TBasicConExchange x;
  TCardLinks links;
  TConQelGroup group;
  TConHead head;
  CardRig(bool cardActive, TNodes nd) : links(cardActive), group(nullptr, &x, nullptr, nullptr, nullptr, &links) {
    group.SetActive(true);
    head.SetNode(nd);
    head.SetConnection(&x);
  }
};

// Line-driver bytes 68-72 by serial-LAN mode.
const std::vector<std::vector<int>> kDrivers = {
    {33, 0, 0x21, 0, 0}, {33, 0, 0x29, 0, 0}, {33, 0, 0xA1, 0, 0}, {33, 0, 0xA9, 0, 0}, {2, 0, 0x89, 0, 8}};

struct QelSetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;

  // A record the dialog shows as it is: every value within its list, the
  // derived bytes as the controls make them.
  static Record Clean(uint32_t seed) {
    Record r = MadeUpRecord(seed, 6);
    for (int at : {47, 49, 50}) r[size_t(at)] &= 1;
    r[16] %= 3;
    r[18] %= 3;
    r[52] &= 1;
    r[54] = 1;
    r[56] %= 8;
    r[58] %= 8;
    r[60] %= 5;
    r[62] %= 5;
    r[64] &= 1;
    r[66] &= 1;
    r[73] %= 5;
    for (int i = 0; i < 5; ++i) r[size_t(68 + i)] = uint8_t(kDrivers[r[73]][size_t(i)]);
    r[46] = uint8_t(r[r[52] ? 18 : 16] | (r[46] & 4));
    return r;
  }
};

} // namespace

// Each control writes its bytes and those derived from it: the speed set
// and the ARCNET mode make byte 46 from the set's sensitivity; the
// serial-LAN mode makes the line-driver bytes 68-72.
TEST_F(QelSetup, EachControlWritesItsBytes) {
  CardRig rig(true, 254);
  Record r = Clean(1);
  r[16] = 1;
  r[18] = 2;
  r[52] = 0;
  r[46] = 1;
  r[73] = 0;
  for (int i = 0; i < 5; ++i) r[size_t(68 + i)] = uint8_t(kDrivers[0][size_t(i)]);
  auto flip = [](QCheckBox *c) { ClickBox(c); };
  const struct {
    const char *what;
    std::function<void(TfrmQelCfgSetup &)> act;
    std::map<int, int> bytes;
  } cases[] = {
      {"nothing", [](TfrmQelCfgSetup &) {}, {}},
      {"Auto Baud", [&](TfrmQelCfgSetup &d) { flip(d.chkPciAutoBaud); }, {{47, r[47] ^ 1}}},
      {"Aux Node", [](TfrmQelCfgSetup &d) { d.seAuxNode->setValue(200); }, {{48, 200}}},
      {"AuxComm 1 Sec", [&](TfrmQelCfgSetup &d) { flip(d.chkAux1Sec); }, {{49, r[49] ^ 1}}},
      {"Hi Speed", [](TfrmQelCfgSetup &d) { ClickBox(d.rgCommsSpeed->Button(1)); },
       {{52, 1}, {46, 2}}},
      {"TTL", [](TfrmQelCfgSetup &d) { ClickBox(d.rgArcnetMode->Button(1)); }, {{46, 5}}},
      {"Hi Speed and TTL",
       [](TfrmQelCfgSetup &d) {
         ClickBox(d.rgCommsSpeed->Button(1));
         ClickBox(d.rgArcnetMode->Button(1));
       },
       {{52, 1}, {46, 6}}},
      {"Serial LAN 4", [](TfrmQelCfgSetup &d) { ClickBox(d.rgSerialLan->Button(4)); },
       {{73, 4}, {68, 2}, {70, 0x89}, {72, 8}}},
      {"Serial LAN 3", [](TfrmQelCfgSetup &d) { ClickBox(d.rgSerialLan->Button(3)); },
       {{73, 3}, {70, 0xA9}}},
      {"Async 3 low baud", [](TfrmQelCfgSetup &d) { d.cbLoBaud0->setCurrentIndex(7); }, {{56, 7}}},
      {"Async 3 high baud", [](TfrmQelCfgSetup &d) { d.cbHiBaud0->setCurrentIndex(0); }, {{58, 0}}},
  };
  for (const auto &c : cases) {
    TfrmQelCfgSetup d(&rig.head);
    d.Node = 254;
    EXPECT_EQ(ChangedByOk(d, r, c.act), NewValues(r, c.bytes)) << c.what;
  }
  // Node 255 shows "EnableBaro", which writes byte 50.
  CardRig link(true, 255);
  TfrmQelCfgSetup d(&link.head);
  d.Node = 255;
  EXPECT_EQ(ChangedByOk<TfrmQelCfgSetup>(d, r, [&](TfrmQelCfgSetup &q) { flip(q.chkEnableBaro); }),
            (std::map<int, int>{{50, r[50] ^ 1}}));
}

// What shows: the card-only groups with the card's link active (and its
// LAN revision), the split-card group for node 254, "EnableBaro" for node
// 255, the speed choice when byte 54 offers it. Without the card the
// dialog is cut to its left part, yet still stores the hidden controls'
// bytes.
TEST_F(QelSetup, WhatShowsByCardAndNode) {
  Record r = Clean(2);
  r[54] = 0;
  for (bool card : {true, false})
    for (TNodes nd : {TNodes(254), TNodes(255), TNodes(20)}) {
      CardRig rig(card, nd);
      TfrmQelCfgSetup d(&rig.head);
      d.Node = nd;
      d.UserCfg = r;
      d.show();
      const std::string at = std::string(card ? "card" : "no card") + " node " + std::to_string(nd);
      EXPECT_EQ(d.CardActive, card) << at;
      for (QWidget *w : {static_cast<QWidget *>(d.rgArcnetMode), d.panQelV4, static_cast<QWidget *>(d.gbLanRev),
                         static_cast<QWidget *>(d.gbPciSettings)})
        EXPECT_EQ(w->isVisible(), card) << at << " " << w->objectName().toStdString();
      EXPECT_EQ(d.gbSplitQel->isVisible(), nd == 254) << at;
      EXPECT_EQ(d.chkEnableBaro->isVisible(), nd == 255) << at;
      EXPECT_FALSE(d.rgCommsSpeed->isVisible());
      EXPECT_FALSE(d.cbLoParity0->isEnabled());
      EXPECT_TRUE(d.cbLoBaud0->isEnabled());
      if (card) {
        EXPECT_EQ(d.lblLanRev->text(), "1A");
      }
      EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{}) << at;
    }

  r[54] = 1;
  r[46] |= 4;
  CardRig with(true, 254), without(false, 254);
  TfrmQelCfgSetup wide(&with.head), cut(&without.head);
  for (TfrmQelCfgSetup *d : {&wide, &cut}) {
    d->Node = 254;
    d->UserCfg = r;
    d->show();
  }
  EXPECT_LT(cut.width(), wide.width() - wide.panQelV4->width() / 2);
  // The picture shows the record's ARCNET line mode.
  EXPECT_TRUE(LooksTicked(&wide, wide.rgArcnetMode->Button(1)));
  EXPECT_FALSE(LooksTicked(&wide, wide.rgArcnetMode->Button(0)));
  EXPECT_EQ(LooksTicked(&wide, wide.chkAux1Sec), r[49] != 0);

  r[73] = 4;
  r[46] = 0x04;
  r[68] = 0;
  cut.UserCfg = r;
  cut.LoadControls();
  QTest::mouseClick(cut.btnOK, Qt::LeftButton);
  EXPECT_EQ(cut.UserCfg[46], r[16] | 4);
  EXPECT_EQ(cut.UserCfg[68], 2);
}

// A speed byte of 0 shows "Lo Speed" and stores 0; showing a record again
// shows its own modes (a TTL or high-speed record shown before does not
// linger into the next); values the lists do not know pass through.
TEST_F(QelSetup, ModesFollowEachRecordAndUnknownValuesPassThrough) {
  CardRig rig(true, 20);
  Record ttl = Clean(3);
  ttl[46] |= 4;
  ttl[52] = 1;
  Record plain = Clean(3);
  plain[46] &= ~4;
  plain[52] = 0;
  plain[46] = plain[16];
  TfrmQelCfgSetup d(&rig.head);
  d.UserCfg = ttl;
  d.show();
  EXPECT_EQ(d.rgArcnetMode->ItemIndex(), 1);
  EXPECT_EQ(d.rgCommsSpeed->ItemIndex(), 1);
  d.UserCfg = plain;
  d.LoadControls();
  EXPECT_EQ(d.rgArcnetMode->ItemIndex(), 0);
  EXPECT_EQ(d.rgCommsSpeed->ItemIndex(), 0);
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  EXPECT_EQ(Changed(plain, d.UserCfg), (std::map<int, int>{}));

  Record odd = Clean(4);
  odd[73] = 9; // a serial-LAN mode this program does not know
  odd[52] = 2;
  odd[60] = 7;
  odd[68] = 0x55;
  TfrmQelCfgSetup e(&rig.head);
  e.UserCfg = odd;
  e.show();
  EXPECT_EQ(e.rgSerialLan->ItemIndex(), -1);
  EXPECT_EQ(e.cbLoParity0->currentIndex(), -1);
  QTest::mouseClick(e.btnOK, Qt::LeftButton);
  // Byte 46 is rebuilt from the low set's sensitivity (the set is not 1).
  std::map<int, int> expected;
  const int arcnet = odd[16] | (odd[46] & 4);
  if (arcnet != odd[46]) expected[46] = arcnet;
  EXPECT_EQ(Changed(odd, e.UserCfg), expected);
}

// Cancel changes nothing; the file round trip is byte for byte.
TEST_F(QelSetup, CancelAndFiles) {
  CardRig rig(true, 20);
  const Record r = Clean(5);
  TfrmQelCfgSetup d(&rig.head);
  d.UserCfg = r;
  d.show();
  ClickBox(d.rgSerialLan->Button(4));
  d.seAuxNode->setValue(3);
  QTest::mouseClick(d.btnCancel, Qt::LeftButton);
  EXPECT_EQ(d.UserCfg, r);

  const std::string file = testing_support::TempDir() + "/qel.UserBBCfg";
  d.show();
  ClickBox(d.rgSerialLan->Button(4));
  ASSERT_TRUE(d.SaveCfgFile(QString::fromStdString(file)));
  EXPECT_EQ(testing_support::ReadBytes(file), std::vector<uint8_t>(d.UserCfg.begin(), d.UserCfg.end()));
  TfrmQelCfgSetup e(&rig.head);
  e.UserCfg = r;
  e.show();
  ASSERT_TRUE(e.LoadCfgFile(QString::fromStdString(file)));
  EXPECT_EQ(e.UserCfg, d.UserCfg);
  EXPECT_EQ(e.rgSerialLan->ItemIndex(), 4);
}

#include "QelCfgSetupTest.moc"
