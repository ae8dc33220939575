#include "CfgDialogFixtures.h"
#include "HeadFixtures.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/CfgDialogs.h"
#include "heads/PlintCfgSetup.h"
#include "heads/QelCfgSetup.h"
#include "heads/SonarCfgSetup.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace cfg_test;
using namespace heads_test;

namespace {

// A head node that counts what it is asked to program.
class TProgrammedHead : public TConHead {
  Q_OBJECT

public:
  void ProgramUserConfig() override { ++programmed; }
  int programmed = 0;
};

struct HeadDialogs : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  testing_support::MessageRecorder boxes;
  TBasicConExchange x;
  std::unique_ptr<RecordingNode> link = MakeLinkSink(&x);
  std::unique_ptr<TProgrammedHead> head = std::make_unique<TProgrammedHead>();

  HeadDialogs() {
    globals.SetServiceMode(true); // no question before the dialog
    link->SetActive(true);
    head->SetNode(kHead);
    head->SetPriority(1);
    head->SetConnection(&x);
    head->SetActive(true); // its own dialogs: the factory is the program's
  }
  ~HeadDialogs() override {
    head.reset();
    link.reset();
  }
  void Configure(const Record &r) {
    x.Send(nullptr, kHead, Reply(kHead, mtVersionData, VersionBody(1, r[6], kHead)), false);
    x.Send(nullptr, kHead, Reply(kHead, mtBBUserData, std::vector<uint8_t>(r.begin(), r.end())), false);
    ASSERT_TRUE(head->ConfigValid);
  }
};

} // namespace

// Editing a head's configuration opens the dialog of its board type with
// the head's record; OK hands the edited record to the head, which adopts
// it and programs it; a time-out's abort or Cancel changes nothing.
TEST_F(HeadDialogs, TheHeadEditsItsRecordInTheDialogOfItsBoard) {
  Record r = MadeUpRecord(9, 8);
  StoreLE(MutableByteSpan(r), 118, 3.0);
  Configure(r);
  WhenModal<TfrmPlintCfgSetup>([](TfrmPlintCfgSetup *d) {
    EXPECT_EQ(d->seTGain->value(), 3.0);
    d->seTGain->setValue(12.5);
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
  });
  head->EditUserConfig();
  EXPECT_EQ(GetLE<double>(head->UserCfg(), 118), 12.5);
  EXPECT_EQ(head->programmed, 1);
  EXPECT_EQ(head->CfgDialog, nullptr);

  WhenModal<TfrmPlintCfgSetup>([this](TfrmPlintCfgSetup *d) {
    d->seTGain->setValue(1);
    head->AbortModalDialog();
  });
  head->EditUserConfig();
  WhenModal<TfrmPlintCfgSetup>([](TfrmPlintCfgSetup *d) {
    d->seTGain->setValue(1);
    QTest::mouseClick(d->btnCancel, Qt::LeftButton);
  });
  head->EditUserConfig();
  EXPECT_EQ(GetLE<double>(head->UserCfg(), 118), 12.5);
  EXPECT_EQ(head->programmed, 1);
}

// The factory makes the dialog of each class built so far, with the head as
// its owner; other classes have none yet.
TEST(CfgDialogFactory, DialogsByClass) {
  TConHead head;
  auto sonar = MakeUserCfgDialog(TUserCfgDialogClass::SonarCfgSetup, head);
  auto qel = MakeUserCfgDialog(TUserCfgDialogClass::QelCfgSetup, head);
  auto plint = MakeUserCfgDialog(TUserCfgDialogClass::PlintCfgSetup, head);
  ASSERT_TRUE(dynamic_cast<TfrmSonarCfgSetup *>(sonar.get()));
  ASSERT_TRUE(dynamic_cast<TfrmQelCfgSetup *>(qel.get()));
  ASSERT_TRUE(dynamic_cast<TfrmPlintCfgSetup *>(plint.get()));
  EXPECT_EQ(dynamic_cast<TBasicUserCfgSetupForm *>(plint.get())->Head(), &head);
  EXPECT_EQ(MakeUserCfgDialog(TUserCfgDialogClass::None, head), nullptr);
}

#include "CfgDialogHeadTest.moc"
