#include "heads/dialogs/TalmiraCfgSetup.h"
#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/RadioGroup.h"
#include "heads/dialogs/CfgDialogs.h"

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

// A multibeam sonar at node 100 of the multibeam link, with its settings
// store.
struct TalmiraRig {
  TRegistryCtrl store;
  TConHead head;
  explicit TalmiraRig(TNodes nd = 100) {
    store.SetRegistry(platform::Registry::OpenMemory());
    head.SetNode(nd);
    head.SetRegCtrl(&store);
  }
  std::vector<uint8_t> Stored(const std::string &section = "Heads\\Talmira 100") {
    std::vector<uint8_t> out(store.GetBinarySize(section, "BBUser"));
    store.ReadBinary(section, "BBUser", out.data(), out.size());
    return out;
  }
};

struct TalmiraSetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;

  TalmiraSetup() { globals.SetServiceMode(true); }

  // A record the dialog shows as it is: every list value within its list,
  // both ports off, RS232, 19200 and 115200 baud, spare bytes 0.
  static Record Clean(uint32_t seed, uint8_t headType) {
    Record r = MadeUpRecord(seed, 15, headType);
    r[47] %= 5;
    r[48] = 0;
    r[50] = 1;
    r[51] &= 1;
    r[54] &= 1;
    r[56] %= 8;
    r[57] &= 1;
    r[58] &= 1;
    r[73] %= 3;
    for (int at : {74, 75, 80, 81, 82, 87}) r[size_t(at)] = 0;
    StoreLE<uint32_t>(MutableByteSpan(r), 76, 19200);
    StoreLE<uint32_t>(MutableByteSpan(r), 83, 115200);
    return r;
  }
};

std::map<int, int> Le32(int at, uint32_t v) {
  return {{at, int(v & 0xFF)}, {at + 1, int((v >> 8) & 0xFF)}, {at + 2, int((v >> 16) & 0xFF)}, {at + 3, int(v >> 24)}};
}

} // namespace

// Each control writes its own bytes (head type 38: both ports); OK also
// writes the record to the sonar's section of the store.
TEST_F(TalmiraSetup, EachControlWritesItsBytes) {
  const Record r = Clean(1, 38);
  const auto pick = [](QComboBox *TfrmTalmiraCfgSetup::*list, int index) {
    return [=](TfrmTalmiraCfgSetup &d) { (d.*list)->setCurrentIndex(index); };
  };
  std::map<int, int> baudA = Le32(76, 115200), baudB = Le32(83, 4800);
  const struct {
    const char *what;
    std::function<void(TfrmTalmiraCfgSetup &)> act;
    std::map<int, int> bytes;
  } cases[] = {
      {"nothing", [](TfrmTalmiraCfgSetup &) {}, {}},
      {"Ping Method", pick(&TfrmTalmiraCfgSetup::cbPingMethod, 0), {{50, 0}}},
      {"TTL Edge Trig", pick(&TfrmTalmiraCfgSetup::cbEdgeTrig, 1 - r[51]), {{51, 1 - r[51]}}},
      {"Use VOS", pick(&TfrmTalmiraCfgSetup::cbVelocimeterVOS, 1 - r[58]), {{58, 1 - r[58]}}},
      {"Noise level", pick(&TfrmTalmiraCfgSetup::cbVDSLLevel, (r[73] + 1) % 3), {{73, (r[73] + 1) % 3}}},
      {"Port A En", [](TfrmTalmiraCfgSetup &d) { ClickBox(d.chkPortAEnable); }, {{74, 1}}},
      {"Port A RS485", [](TfrmTalmiraCfgSetup &d) { ClickBox(d.radPortA485); }, {{75, 1}}},
      {"Port A Baud", pick(&TfrmTalmiraCfgSetup::cbPortABaud, 5), baudA},
      {"Port B En", [](TfrmTalmiraCfgSetup &d) { ClickBox(d.chkPortBEnable); }, {{81, 1}}},
      {"Port B Baud", pick(&TfrmTalmiraCfgSetup::cbPortBBaud, 0), baudB},
  };
  for (const auto &c : cases) {
    TalmiraRig rig;
    TfrmTalmiraCfgSetup d(&rig.head);
    const auto changed = ChangedByOk(d, r, c.act);
    EXPECT_EQ(changed, NewValues(r, c.bytes)) << c.what;
    EXPECT_EQ(rig.Stored(), std::vector<uint8_t>(d.UserCfg.begin(), d.UserCfg.end())) << c.what;
  }

  // One port at a time: enabling one clears the other's "En".
  TalmiraRig rig;
  TfrmTalmiraCfgSetup d(&rig.head);
  Record both = r;
  both[74] = 1;
  EXPECT_EQ(ChangedByOk<TfrmTalmiraCfgSetup>(d, both, [](TfrmTalmiraCfgSetup &q) { ClickBox(q.chkPortBEnable); }),
            (std::map<int, int>{{74, 0}, {81, 1}}));
}

// Cancel changes neither the record nor the store; the dialog comes from
// the factory for its class.
TEST_F(TalmiraSetup, CancelChangesNothing) {
  TalmiraRig rig;
  auto made = MakeUserCfgDialog(TUserCfgDialogClass::TalmiraCfgSetup, rig.head);
  auto *d = dynamic_cast<TfrmTalmiraCfgSetup *>(made.get());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Section(), "Heads\\Talmira 100");
  const Record r = Clean(2, 38);
  d->UserCfg = r;
  d->show();
  ClickBox(d->chkPortAEnable);
  d->cbVDSLLevel->setCurrentIndex((r[73] + 1) % 3);
  QTest::mouseClick(d->btnCancel, Qt::LeftButton);
  EXPECT_EQ(d->ModalResult(), mrCancel);
  EXPECT_EQ(d->UserCfg, r);
  EXPECT_TRUE(rig.Stored().empty());
}

// Which port groups show by head type, and what the caption and the board
// revision read.
TEST_F(TalmiraSetup, PortsByHeadTypeCaptionAndBoardRevision) {
  for (uint8_t type : {34, 38, 41, 43}) {
    TalmiraRig rig;
    rig.store.WriteString("System\\Generic", std::to_string(type), "Rev " + std::to_string(type));
    TfrmTalmiraCfgSetup d(&rig.head);
    Record r = Clean(3, type);
    StoreLE<uint16_t>(MutableByteSpan(r), 59, 23);
    d.UserCfg = r;
    d.show();
    EXPECT_EQ(d.gbPortA->isVisible(), type != 34) << int(type);
    EXPECT_EQ(d.gbPortB->isVisible(), type == 38) << int(type);
    EXPECT_FALSE(d.gbMisc->isVisible());
    EXPECT_FALSE(d.gbCompression->isVisible());
    EXPECT_FALSE(d.rgPulseLength->isVisible());
    EXPECT_FALSE(d.btnBaudRates->isVisible());
    EXPECT_FALSE(d.btnSaveCfg->isEnabled());
    EXPECT_EQ(d.windowTitle(), "Talmira Cfg Setup [ID = 23]");
    EXPECT_EQ(d.panBoardRev->text(), QString("Rev %1").arg(type));
    EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{}) << int(type);
    // A port that is not shown is not written.
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    EXPECT_EQ(Changed(r, d.UserCfg), (std::map<int, int>{}));
  }
}

// The TTL ping method enables the edge trigger and disables the ports,
// whose values are still stored; outside service mode the ping method
// cannot be changed.
TEST_F(TalmiraSetup, PingMethodRules) {
  TalmiraRig rig;
  Record r = Clean(4, 38);
  r[74] = 1;
  r[75] = 1;
  TfrmTalmiraCfgSetup d(&rig.head);
  d.UserCfg = r;
  d.show();
  EXPECT_FALSE(d.cbEdgeTrig->isEnabled());
  EXPECT_TRUE(d.gbPortA->isEnabled());
  d.cbPingMethod->setCurrentIndex(2);
  EXPECT_TRUE(d.cbEdgeTrig->isEnabled());
  EXPECT_TRUE(d.lblEdgeTrig->isEnabled());
  EXPECT_FALSE(d.gbPortA->isEnabled());
  EXPECT_FALSE(d.gbPortB->isEnabled());
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  EXPECT_EQ(Changed(r, d.UserCfg), (std::map<int, int>{{50, 2}}));

  globals.SetServiceMode(false);
  TfrmTalmiraCfgSetup e(&rig.head);
  e.UserCfg = r;
  e.show();
  EXPECT_FALSE(e.cbPingMethod->isEnabled());
  EXPECT_FALSE(e.lblPingMethod->isEnabled());
}

// Values the lists do not hold: a baud rate shows and is stored as 9600; a
// list byte beyond its items keeps its byte. Port B's "En" is read from its
// own byte (a record with both ports off stays so), and the picture shows
// port A's "En" as the record has it.
TEST_F(TalmiraSetup, UnknownValuesAndPortEnables) {
  TalmiraRig rig;
  Record r = Clean(5, 38);
  StoreLE<uint32_t>(MutableByteSpan(r), 76, 12345);
  r[73] = 9;
  r[58] = 7;
  TfrmTalmiraCfgSetup d(&rig.head);
  d.UserCfg = r;
  d.show();
  EXPECT_EQ(d.cbPortABaud->currentText(), "9600");
  EXPECT_EQ(d.cbVDSLLevel->currentIndex(), -1);
  EXPECT_FALSE(d.chkPortAEnable->isChecked());
  EXPECT_FALSE(d.chkPortBEnable->isChecked());
  EXPECT_FALSE(LooksTicked(&d, d.chkPortBEnable));
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  EXPECT_EQ(Changed(r, d.UserCfg), NewValues(r, Le32(76, 9600)));

  r[81] = 1;
  r[82] = 1; // port B speaks RS232 only
  TfrmTalmiraCfgSetup e(&rig.head);
  e.UserCfg = r;
  e.show();
  EXPECT_TRUE(e.chkPortBEnable->isChecked());
  EXPECT_TRUE(LooksTicked(&e, e.chkPortBEnable));
  EXPECT_FALSE(LooksTicked(&e, e.chkPortAEnable));
  EXPECT_TRUE(e.radPortB232->isChecked());
  EXPECT_FALSE(e.radPortB485->isEnabled());
  QTest::mouseClick(e.btnOK, Qt::LeftButton);
  std::map<int, int> expected = Le32(76, 9600);
  expected[82] = 0;
  EXPECT_EQ(Changed(r, e.UserCfg), NewValues(r, expected));
}
