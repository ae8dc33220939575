#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/CommsSetup.h"
#include "heads/dialogs/UserCfgFile.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace cfg_test;
using testing_support::MessageRecorder;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

// A dialog of one flag and one limited value, with or without the places
// for the buttons and the FPGA text.
class TTestCfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  TTestCfgSetup(QObject *owner, bool places) : TBasicUserCfgSetupForm(owner) {
    auto *grid = new QGridLayout(Client());
    chkFlag = new QCheckBox("Flag", Client());
    seValue = new TFloatSpinEdit(Client());
    grid->addWidget(chkFlag, 0, 0);
    grid->addWidget(seValue, 0, 1);
    if (places) {
      auto *fpga = new QLabel(Client());
      fpga->setObjectName("PANFPGAINFO"); // found whatever its case
      placeOk = new QPushButton(Client());
      placeOk->setObjectName("btnPlaceOk");
      placeBaud = new QPushButton(Client());
      placeBaud->setObjectName("btnPlaceBaud");
      grid->addWidget(fpga, 1, 0, 1, 2);
      grid->addWidget(placeBaud, 2, 0);
      grid->addWidget(placeOk, 2, 1);
    }
    binder.Check(chkFlag, rec::U8(47)).Number(seValue, rec::U8(48).Limits(0, 100).Named("Value"));
  }
  void LoadControls() override {
    TBasicUserCfgSetupForm::LoadControls();
    ++loads;
    binder.Load(UserCfg);
  }
  void StoreControls() override {
    ++stores;
    binder.Store(UserCfg);
  }

  QCheckBox *chkFlag;
  TFloatSpinEdit *seValue;
  QPushButton *placeOk = nullptr, *placeBaud = nullptr;
  TRecordBinder binder;
  int loads = 0, stores = 0;
};

// A head node that records the code work the dialogs hand it.
class TCodeHead : public TConHead {
  Q_OBJECT

public:
  void StartCodeReadout(const std::string &f) override { calls.push_back("read " + f); }
  void RequestCodeProgramming(const std::string &f) override { calls.push_back("prog " + f); }
  std::vector<std::string> calls;
};

struct CfgBase : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;
  Record record = MadeUpRecord(7, 15, 33);
};

} // namespace

// OK and Cancel take the place the dialog marks for them, side by side, and
// Baud Rates its own; without places they stay in the bottom row. The FPGA
// text shows what the head reported.
TEST_F(CfgBase, ButtonsTakeTheirPlacesAndTheFpgaTextShows) {
  TTestCfgSetup d(nullptr, true);
  d.FpgaVersionValid = true;
  d.FpgaFileMatches = true;
  d.FpgaVersion = {0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0x1F, 0xCD, 0xAB, 0x00, 0x00};
  d.show();
  ASSERT_TRUE(d.panFpgaInfo);
  EXPECT_EQ(d.panFpgaInfo->text(), "OK, UC=0000ABCD ID=[ 5:1F]");
  EXPECT_EQ(d.PlaceOk, d.placeOk);
  EXPECT_FALSE(d.placeOk->isVisible());
  EXPECT_EQ(d.btnOK->parentWidget()->parentWidget(), d.placeOk->parentWidget());
  EXPECT_EQ(d.btnCancel->y(), d.btnOK->y());
  EXPECT_EQ(d.btnCancel->x(), d.btnOK->x() + d.btnOK->width() + 5);
  EXPECT_EQ(d.btnBaudRates->parentWidget(), d.placeBaud->parentWidget());
  EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{});

  d.FpgaFileMatches = false;
  d.ShowFpgaInfo();
  EXPECT_EQ(d.panFpgaInfo->text(), "Fpga Needs Update");
  d.FpgaVersionValid = false;
  d.ShowFpgaInfo();
  EXPECT_EQ(d.panFpgaInfo->text(), "N/A");

  TTestCfgSetup plain(nullptr, false);
  plain.show();
  EXPECT_FALSE(plain.panFpgaInfo);
  EXPECT_TRUE(plain.btnOK->isVisible());
  EXPECT_EQ(testing_support::LayoutFaults(&plain), std::vector<std::string>{});
}

// OK stores the controls into the record; Cancel, Escape and a time-out's
// abort leave the record as it came whatever the controls show; a value
// that cannot be stored keeps the dialog open, says why, and changes nothing.
TEST_F(CfgBase, ClosingWithOkCancelAndAbort) {
  for (int how : {int(mrOk), int(mrCancel), int(mrAbort), -1}) {
    TTestCfgSetup d(nullptr, false);
    d.UserCfg = record;
    d.show();
    d.chkFlag->setChecked(!d.chkFlag->isChecked());
    d.seValue->setValue(55);
    if (how == mrOk)
      QTest::mouseClick(d.btnOK, Qt::LeftButton);
    else if (how == mrCancel)
      QTest::mouseClick(d.btnCancel, Qt::LeftButton);
    else if (how == mrAbort)
      d.SetModalResult(mrAbort);
    else
      QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible()) << how;
    EXPECT_EQ(d.ModalResult(), how == -1 ? mrCancel : how);
    Record expected = record;
    if (how == mrOk) {
      expected[47] = record[47] ? 0 : 1;
      expected[48] = 55;
    }
    EXPECT_EQ(Changed(record, d.UserCfg), Changed(record, expected)) << how;
  }

  TTestCfgSetup d(nullptr, false);
  d.UserCfg = record;
  d.show();
  d.chkFlag->setChecked(!d.chkFlag->isChecked());
  d.seValue->setValue(101);
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.ModalResult(), mrNone);
  EXPECT_EQ(d.UserCfg, record); // the flag stored before the refusal is undone
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, "Value: 101 is outside 0 .. 100");
}

// A head of hub type shows Baud Rates enabled only in service mode; on head
// type 27 the question comes first and No ends the click; the Comms Setup
// dialog edits bytes 12-45 and hands them back only on OK.
TEST_F(CfgBase, BaudRatesOpenTheCommsSetupOnTheCommsBlock) {
  for (uint8_t type : {13, 19, 27, 48, 33})
    for (bool service : {false, true}) {
      globals.SetServiceMode(service);
      TTestCfgSetup d(nullptr, false);
      d.UserCfg[46] = type;
      d.show();
      EXPECT_EQ(d.btnBaudRates->isEnabled(), service || type == 33) << int(type) << service;
    }
  globals.SetServiceMode(true);

  TTestCfgSetup d(nullptr, false);
  record[12] = 0;                                // ARCNET low rate 2500
  for (int at : {22, 24, 34, 36}) record[at] = 3; // baud codes of the list
  d.UserCfg = record;
  d.UserCfg[46] = 27;
  const Record before = d.UserCfg;
  boxes.answers = {platform::mbNo};
  int shown = 0;
  WhenModal<TfrmCommsSetup>([&](TfrmCommsSetup *c) {
    ++shown;
    c->reject();
  });
  d.btnBaudRatesClick();
  EXPECT_EQ(boxes.messages.at(0).text.left(24), "Port A-D RS232/RS485/RS4");
  EXPECT_EQ(boxes.messages[0].buttons, unsigned(platform::mbYes | platform::mbNo));
  QApplication::processEvents(); // the pending answer finds no dialog
  EXPECT_EQ(shown, 0);

  boxes.answers = {platform::mbYes};
  uint8_t headTypeSeen = 0;
  WhenModal<TfrmCommsSetup>([&](TfrmCommsSetup *c) {
    headTypeSeen = c->HeadType;
    c->cbLoLanBaud->setCurrentIndex(5); // 78 kBaud
    c->reject();
  });
  d.btnBaudRatesClick();
  EXPECT_EQ(headTypeSeen, 27);
  EXPECT_EQ(d.UserCfg, before);

  d.UserCfg[46] = 33;
  WhenModal<TfrmCommsSetup>([](TfrmCommsSetup *c) {
    c->cbLoLanBaud->setCurrentIndex(5);
    QTest::mouseClick(c->btnOK, Qt::LeftButton);
  });
  d.btnBaudRatesClick();
  Record expected = before;
  expected[46] = 33;
  expected[12] = 5;
  EXPECT_EQ(Changed(before, d.UserCfg), Changed(before, expected));
}

// A saved file is the record, exactly 250 bytes; loading it back gives the
// record again. Files of another size are refused with the reason, another
// board type with "Incompatible CFG", another head type (board type 15) in
// silence; a taken file keeps the unit's length word, revision and serial
// numbers.
TEST_F(CfgBase, ConfigurationFiles) {
  const std::string dir = TempDir();
  FileAnswers files;
  TTestCfgSetup d(nullptr, false);
  d.UserCfg = record;
  d.show();
  d.seValue->setValue(42);
  files.names = {QString::fromStdString(dir + "/a.UserBBCfg")};
  d.SaveCfgToFile();
  ASSERT_EQ(files.requests.size(), 1u);
  EXPECT_TRUE(files.requests[0].save);
  EXPECT_EQ(files.requests[0].filter, "Configuration files (*.UserBBCfg)|*.UserBBCfg");
  EXPECT_EQ(files.requests[0].defaultExtension, "UserBBCfg");
  const std::vector<uint8_t> saved = ReadBytes(dir + "/a.UserBBCfg");
  ASSERT_EQ(saved.size(), 250u);
  EXPECT_TRUE(std::equal(saved.begin(), saved.end(), d.UserCfg.begin()));
  EXPECT_EQ(saved[48], 42);

  const Record kept = d.UserCfg;
  d.seValue->setValue(7);
  d.UserCfg[100] ^= 0xFF;
  files.names = {QString::fromStdString(dir + "/a.UserBBCfg")};
  EXPECT_TRUE(d.LoadCfgFromFile());
  EXPECT_FALSE(files.requests[1].save);
  EXPECT_EQ(d.UserCfg, kept);
  EXPECT_EQ(d.seValue->value(), 42); // the controls show the file's values
  EXPECT_TRUE(boxes.messages.empty());

  const struct {
    std::vector<uint8_t> bytes;
    const char *message;
  } refused[] = {
      {std::vector<uint8_t>(saved.begin(), saved.begin() + 120),
       "b.UserBBCfg is not a configuration file: it holds 120 bytes, a configuration file holds exactly 250."},
      {[&] {
         auto v = saved;
         v.push_back(0);
         return v;
       }(),
       "b.UserBBCfg is not a configuration file: it holds 251 bytes, a configuration file holds exactly 250."},
      {{}, "b.UserBBCfg is not a configuration file: it holds 0 bytes, a configuration file holds exactly 250."},
      {[&] {
         auto v = saved;
         v[6] = 8;
         return v;
       }(),
       "Incompatible CFG"},
      {[&] {
         auto v = saved;
         v[46] = 32;
         return v;
       }(),
       nullptr},
  };
  for (const auto &c : refused) {
    WriteBytes(dir + "/b.UserBBCfg", c.bytes);
    boxes.messages.clear();
    const int loads = d.loads;
    d.UserCfg = kept;
    EXPECT_FALSE(d.LoadCfgFile(QString::fromStdString(dir + "/b.UserBBCfg")));
    EXPECT_EQ(d.UserCfg, kept);
    if (c.message) {
      ASSERT_EQ(boxes.messages.size(), 1u);
      EXPECT_EQ(boxes.messages[0].text, c.message);
    } else {
      EXPECT_TRUE(boxes.messages.empty());
      EXPECT_EQ(d.loads, loads + 1); // the controls are shown again
    }
  }
  EXPECT_FALSE(d.LoadCfgFile(QString::fromStdString(dir + "/missing.UserBBCfg")));
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_TRUE(boxes.messages[0].text.startsWith("Cannot open "));
  files.names.clear();
  EXPECT_FALSE(d.LoadCfgFromFile()); // cancelled
}

// Taking a file keeps the record's length word always, and for board type
// 15 the revision byte and the unit's own values by head type.
TEST(UserCfgFile, TakingAFileKeepsWhatBelongsToTheUnit) {
  const struct {
    uint8_t board, head;
    std::vector<std::pair<int, int>> kept; // besides 4-5
  } cases[] = {
      {15, 1, {{7, 7}, {202, 213}}}, {15, 44, {{7, 7}, {202, 213}}}, {15, 9, {{7, 7}, {114, 121}}},
      {15, 19, {{7, 7}, {138, 145}}}, {15, 48, {{7, 7}, {138, 145}}}, {15, 22, {{7, 7}, {66, 73}}},
      {15, 23, {{7, 7}, {52, 55}}},   {15, 40, {{7, 7}, {47, 62}}},   {15, 10, {{7, 7}}},
      {1, 33, {}},                    {8, 0, {}},
  };
  for (const auto &c : cases) {
    TUserCfgRecord unit;
    unit.fill(0x11);
    unit[6] = c.board;
    unit[46] = c.head;
    std::vector<uint8_t> file(250, 0xEE);
    file[6] = c.board;
    file[46] = c.head;
    EXPECT_EQ(TakeUserCfgFile(unit, file), TUserCfgFileResult::Taken);
    std::vector<std::pair<int, int>> kept = c.kept;
    kept.push_back({4, 5});
    for (int i = 0; i < 250; ++i) {
      bool isKept = false;
      for (auto [a, b] : kept) isKept = isKept || (i >= a && i <= b);
      const uint8_t expected = (i == 6 || i == 46) ? unit[size_t(i)] : isKept ? 0x11 : 0xEE;
      EXPECT_EQ(unit[size_t(i)], expected) << int(c.board) << "/" << int(c.head) << " byte " << i;
    }
  }
}

// The code read-out and programming go to the head node; without a head
// nothing happens.
TEST_F(CfgBase, CodeWorkGoesThroughTheHead) {
  TCodeHead head;
  TTestCfgSetup d(&head, false);
  EXPECT_EQ(d.Head(), &head);
  d.GetAppCode("/tmp/a.HdCode");
  d.ProgAppCode("/tmp/b.HdCode");
  EXPECT_EQ(head.calls, (std::vector<std::string>{"read /tmp/a.HdCode", "prog /tmp/b.HdCode"}));
  QObject other;
  TTestCfgSetup orphan(&other, false);
  EXPECT_EQ(orphan.Head(), nullptr);
  orphan.GetAppCode("x");
  orphan.ProgAppCode("x");
}

#include "CfgDialogBaseTest.moc"
