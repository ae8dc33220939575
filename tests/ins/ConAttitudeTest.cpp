// The attitude head node against a head that answers through the exchange,
// its history ring, the listener at node 60, the data module's node and the
// head's configuration dialog.
#include "ins/ConAttitude.h"
#include "InsTestSupport.h"
#include "LayoutCheck.h"
#include "core/widgets/FloatSpinEdit.h"
#include "ins/AttitudeCfgSetup.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace ins_test;
using testing_support::ToHex;

namespace {

constexpr TNodes kAttNode = 70;
const char *const kAttKey = "Heads\\Att 60";

std::vector<uint8_t> Bytes(const TConMsg &m) { return std::vector<uint8_t>(m.Data(), m.Data() + m.Size()); }

std::string BodyHex(const TConMsg &m) {
  const ByteSpan b = m.Body();
  return ToHex(std::vector<uint8_t>(b.begin(), b.end()));
}

std::vector<uint8_t> AliveFlags(uint8_t flags) {
  std::vector<uint8_t> b(8, 0);
  b[7] = flags;
  return b;
}

struct AttitudeHead : ::testing::Test {
  Bench bench;
  TConAttitude node;
  std::vector<TAttData> records;

  AttitudeHead() {
    bench.settings.reg.WriteBinary(kAttKey, "Params", "\x11\x22\x33\x44", 4);
    node.SetConnection(&bench.x);
    node.SetRegCtrl(&bench.settings.reg);
    node.SetKey(kAttKey);
    node.OnAttitudeData = [this](TConAttitude *, const TAttData &rec) { records.push_back(rec); };
  }
  // Alives, version and configuration until the head is configured.
  void BringUp() {
    node.SetActive(true);
    bench.FromHead(kAttNode, mtAlive, AliveFlags(0));
    bench.FromHead(kAttNode, mtAlive, AliveFlags(0));
    std::vector<uint8_t> version(11, 0);
    version[1] = 5; // board type 5
    version[10] = kAttNode;
    bench.FromHead(kAttNode, mtVersionData, version);
    std::vector<uint8_t> cfg(250, 0);
    cfg[4] = 80;
    cfg[6] = 5;
    bench.FromHead(kAttNode, mtBBUserData, cfg);
  }
};

} // namespace

// Switched on, the node reads its settings, reboots the head, takes it
// through the handshake, hands it the parameter block, and then streams:
// every record fires the event with its roll and pitch, is logged once and
// asks for the next.
TEST_F(AttitudeHead, BringsTheHeadUpAndStreamsRecords) {
  BringUp();
  EXPECT_TRUE(node.Active());
  EXPECT_EQ(node.Node(), kAttNode);
  EXPECT_EQ(node.Priority(), 128);
  EXPECT_EQ(node.ConClass(), atAttitude);
  ASSERT_FALSE(bench.Sent(mtReBoot).empty());
  EXPECT_EQ(bench.Sent(mtSendVersion).size(), 1u);
  EXPECT_EQ(bench.Sent(mtSendBBUser).size(), 1u);
  ASSERT_TRUE(node.ConfigValid);

  bench.FromHead(kAttNode, mtAlive, AliveFlags(0xC0)); // configured, parameters wanted
  const auto params = bench.Sent(mtAttitudeParams);
  ASSERT_EQ(params.size(), 1u);
  std::vector<uint8_t> sent = Bytes(params[0]);
  std::fill(sent.begin() + 2, sent.begin() + 10, 0); // the time stamp
  // Length 19, stamp, from 255 to 70, type 30, last part, node 70, the block.
  EXPECT_EQ(ToHex(sent), "13 00 00 00 00 00 00 00 00 00 FF 46 1E 80 46 11 22 33 44");

  bench.FromHead(kAttNode, mtAlive, AliveFlags(0x80)); // steady: data wanted
  ASSERT_EQ(bench.Sent(mtSendData).size(), 1u);
  bench.FromHead(kAttNode, mtAttitudeData, AttRecord(123456, -1500, 2750));
  bench.FromHead(kAttNode, mtAttitudeData, AttRecord(123556, 1, -2));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Time, 123456u);
  EXPECT_EQ(records[0].Roll, -1500);
  EXPECT_EQ(records[0].Pitch, 2750);
  EXPECT_EQ(records[0].Word4, 0xA5A4);
  EXPECT_EQ(records[0].Word6, 0xB9B8B7B6u);
  EXPECT_EQ(node.Attitude(), records[1]);
  EXPECT_EQ(bench.Sent(mtSendData).size(), 3u);
  size_t logged = 0;
  for (const TConMsg &m : bench.log.records) logged += m.Type() == mtAttitudeData;
  EXPECT_EQ(logged, 2u);
  EXPECT_EQ(node.HistoryCount(), 2u);
  EXPECT_FLOAT_EQ(node.History(0).Value, -1.5f);
  EXPECT_EQ(node.History(0).Time, 123456);
  EXPECT_EQ(node.HistoryNewest(), 1u);
  EXPECT_EQ(node.HistoryPrevious(), 0u);

  // A message too short for a record is logged but passed on to no one.
  bench.FromHead(kAttNode, mtAttitudeData, std::vector<uint8_t>(17, 0x7F));
  EXPECT_EQ(records.size(), 2u);
  EXPECT_EQ(node.ShortRecords(), 1u);
  EXPECT_EQ(node.HistoryCount(), 2u);
}

// Without a settings store the node does not register; with
// StopLoadSettings nothing is read and it registers as it is.
TEST_F(AttitudeHead, SettingsDecideWhetherItRegisters) {
  TConAttitude bare;
  bare.SetConnection(&bench.x);
  bare.SetNode(71);
  bare.SetActive(true);
  EXPECT_FALSE(bare.Active());
  bare.SetStopLoadSettings(true);
  bare.SetActive(true);
  EXPECT_TRUE(bare.Active());
  EXPECT_EQ(bare.Node(), 71);
  EXPECT_EQ(bare.Params(), (std::array<uint8_t, 4>{}));
}

// The parameters go to the other nodes at the address as well, and a node
// that stays master hands them to a newcomer; SetParams sends at once and
// SaveParams keeps the block.
TEST_F(AttitudeHead, ParametersReachTheSlavesAndAreKept) {
  BringUp();
  bench.FromHead(kAttNode, mtAlive, AliveFlags(0xC0));
  RecordingNode slave(&bench.x, kAttNode, TPriority(1));
  // The parameters, then the head's records.
  ASSERT_FALSE(slave.received.empty());
  EXPECT_EQ(slave.received[0].Type(), mtAttitudeParams);
  EXPECT_EQ(BodyHex(slave.received[0]), "11 22 33 44");

  slave.received.clear();
  node.SetParams({1, 2, 3, 4});
  ASSERT_EQ(slave.received.size(), 1u);
  EXPECT_EQ(BodyHex(slave.received[0]), "01 02 03 04");
  EXPECT_EQ(BodyHex(bench.Sent(mtAttitudeParams).back()), "01 02 03 04");
  node.SaveParams();
  std::array<uint8_t, 4> stored{};
  bench.settings.reg.ReadBinary(kAttKey, "Params", stored.data(), stored.size());
  EXPECT_EQ(stored, (std::array<uint8_t, 4>{1, 2, 3, 4}));
}

// The 4001st record overwrites the oldest entry, which then follows the
// newest by one.
TEST(AttitudeHistory, TheRingKeeps4000Entries) {
  Bench bench;
  TConAttitude node;
  node.SetConnection(&bench.x);
  node.SetStopLoadSettings(true);
  node.SetNode(kAttNode);
  node.SetActive(true);
  for (uint32_t i = 0; i < 4001; ++i) bench.FromHead(kAttNode, mtAttitudeData, AttRecord(i, int32_t(i), 0));
  EXPECT_EQ(node.HistoryCount(), 4000u);
  EXPECT_EQ(node.HistoryNewest(), 0u);
  EXPECT_EQ(node.HistoryPrevious(), 3999u);
  EXPECT_EQ(node.HistoryOldest(), 1u);
  EXPECT_EQ(node.HistoryWriteIndex(), 1u);
  EXPECT_EQ(node.History(0).Time, 4000);
  EXPECT_FLOAT_EQ(node.History(0).Value, 4.0f);
  EXPECT_EQ(node.History(1).Time, 1);
}

// The listener at node 60 hands on the body of every attitude message
// (roll at 10..13, pitch at 14..17, thousandths of a degree), whether or not
// an attitude head node shares its address, and knows that node when there
// is one.
TEST(AttitudeClient, PassesEveryRecordOn) {
  Bench bench;
  TConAttitudeClient client;
  client.SetConnection(&bench.x);
  std::vector<std::vector<uint8_t>> bodies;
  client.OnAttitudeData = [&](TConAttitudeClient *, ByteSpan body) { bodies.emplace_back(body.begin(), body.end()); };
  client.SetActive(true);
  EXPECT_EQ(client.Node(), 60);
  EXPECT_EQ(client.ConClass(), atAttitude);
  EXPECT_EQ(client.Attitude(), nullptr);

  bench.FromHead(60, mtAttitudeData, AttRecord(0x01020304, -90000, 45500));
  bench.FromHead(60, mtAlive, AliveFlags(0));
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(ToHex(bodies[0]), "04 03 02 01 A4 A5 B6 B7 B8 B9 70 A0 FE FF BC B1 00 00");
  TAttData rec;
  ASSERT_TRUE(rec.Load(ByteSpan(bodies[0].data(), bodies[0].size())));
  EXPECT_EQ(rec.Roll, -90000);
  EXPECT_EQ(rec.Pitch, 45500);

  TConAttitude head;
  head.SetConnection(&bench.x);
  head.SetStopLoadSettings(true);
  head.SetNode(60);
  head.SetPriority(128);
  head.SetActive(true);
  EXPECT_EQ(client.Attitude(), &head);
  bench.FromHead(60, mtAttitudeData, AttRecord(7, 1, 2));
  EXPECT_EQ(bodies.size(), 2u);
  head.SetActive(false);
  EXPECT_EQ(client.Attitude(), nullptr);
}

// The data module's node asks for data itself and gives every record to
// the global state.
TEST(AttitudeDataModNode, RecordsGoToTheGivenHandler) {
  Bench bench;
  std::vector<TAttData> got;
  std::unique_ptr<TConNode> node(NewDataModAttitude(nullptr, [&](const TAttData &a) { got.push_back(a); }));
  auto *att = qobject_cast<TConAttitude *>(node.get());
  ASSERT_NE(att, nullptr);
  EXPECT_TRUE(att->AutoGetData());
  EXPECT_FALSE(att->StopLoadSettings());
  node->SetConnection(&bench.x);
  node->SetRegCtrl(&bench.settings.reg);
  node->SetKey(kAttKey);
  node->SetActive(true);
  bench.FromHead(kAttNode, mtAttitudeData, AttRecord(5, 250, -250));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Roll, 250);
  EXPECT_EQ(got[0].Pitch, -250);
}

// The dialog shows the update rate and the two flags and writes them back
// into their bytes; the attitude head's node opens it for board type 5.
TEST(AttitudeCfgSetup, RecordToControlsAndBack) {
  TConAttitude head;
  std::unique_ptr<TUserCfgDialog> made = head.CfgDialogFactory(TUserCfgDialogClass::AttitudeCfgSetup, head);
  auto *d = dynamic_cast<TfrmAttitudeCfgSetup *>(made.get());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), "Attitude Setup");
  EXPECT_EQ(UserCfgDialogClassFor(5, 0), TUserCfgDialogClass::AttitudeCfgSetup);
  d->UserCfg[6] = 5;
  d->UserCfg[47] = 0xF4; // 500 ms
  d->UserCfg[48] = 0x01;
  d->UserCfg[49] = 1;
  d->UserCfg[50] = 0;
  d->LoadControls();
  EXPECT_EQ(d->seUpdateRate->value(), 500);
  EXPECT_TRUE(d->chkAllowBroadcast->isChecked());
  EXPECT_FALSE(d->chkPassThrough->isChecked());
  EXPECT_EQ(d->seUpdateRate->toolTip(), "Update Rate (ms)");

  const auto before = d->UserCfg;
  d->seUpdateRate->setValue(1000);
  d->chkAllowBroadcast->setChecked(false);
  d->chkPassThrough->setChecked(true);
  d->StoreControls();
  EXPECT_EQ(d->UserCfg[47], 0xE8);
  EXPECT_EQ(d->UserCfg[48], 0x03);
  EXPECT_EQ(d->UserCfg[49], 0);
  EXPECT_EQ(d->UserCfg[50], 1);
  for (size_t i = 0; i < before.size(); ++i) {
    if (i < 47 || i > 50) {
      EXPECT_EQ(d->UserCfg[i], before[i]) << "byte " << i;
    }
  }
}

// An update rate typed beyond what the head holds is refused at OK by name,
// not programmed as the limit; the dialog stays open, the record as it was.
// The dialog the attitude head opens, on a record of board type 5.
struct AttitudeDialog {
  TConAttitude head;
  std::unique_ptr<TUserCfgDialog> made = head.CfgDialogFactory(TUserCfgDialogClass::AttitudeCfgSetup, head);
  TfrmAttitudeCfgSetup *d = dynamic_cast<TfrmAttitudeCfgSetup *>(made.get());
  AttitudeDialog() {
    if (d) d->UserCfg[6] = 5;
  }
};

TEST(AttitudeCfgSetup, AnUpdateRateBeyondItsLimitIsRefusedByName) {
  AttitudeDialog dialog;
  TfrmAttitudeCfgSetup *d = dialog.d;
  ASSERT_NE(d, nullptr);
  d->UserCfg[47] = 0xF4; // 500 ms
  d->UserCfg[48] = 0x01;
  const auto before = d->UserCfg;
  d->LoadControls();
  d->show();
  d->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(d));
  testing_support::MessageRecorder boxes;
  d->seUpdateRate->setFocus();
  d->seUpdateRate->selectAll();
  QTest::keyClicks(d->seUpdateRate, "99999");
  QTest::mouseClick(d->btnOK, Qt::LeftButton);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->UserCfg, before);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text.toStdString(), "Update Rate: 99999 is outside 0 .. 65535");
}

// The dialog as the operator sees it: every control whole inside it.
TEST(AttitudeCfgSetup, EveryControlShowsWhole) {
  AttitudeDialog dialog;
  TfrmAttitudeCfgSetup *d = dialog.d;
  ASSERT_NE(d, nullptr);
  d->LoadControls();
  d->show();
  EXPECT_EQ(testing_support::LayoutFaults(d), std::vector<std::string>{});
}
