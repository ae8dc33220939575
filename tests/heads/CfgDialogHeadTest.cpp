#include "CfgDialogFixtures.h"
#include "HeadFixtures.h"
#include "TestSettings.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/dialogs/AttSensCfgSetup.h"
#include "heads/dialogs/CfgDialogs.h"
#include "heads/dialogs/DigTransceiverCfgSetup.h"
#include "heads/dialogs/Kor100ModemCfgSetup.h"
#include "heads/dialogs/PlintCfgSetup.h"
#include "heads/dialogs/QelCfgSetup.h"
#include "heads/dialogs/SonarCfgSetup.h"
#include "heads/dialogs/WexelCfgSetup.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <set>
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
  static Record UserCfgBodyRecord(uint8_t board, uint8_t headType) {
    Record r{};
    const std::vector<uint8_t> b = UserCfgBody(board, headType);
    std::copy(b.begin(), b.end(), r.begin());
    return r;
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

// The Wexel record only changes through its comms block and files: "Save
// Cfg" writes the file and programs nothing; OK hands the record to the
// head, which programs it once. The board revision is the head type's
// generic name from the head's settings.
TEST_F(HeadDialogs, WexelProgramsOnceAfterOk) {
  testing_support::TempSettings settings;
  settings.reg.WriteString("System\\Generic", "21", "WEXEL-2");
  head->SetRegCtrl(&settings.reg);
  Configure(UserCfgBodyRecord(15, 21));
  const QString file = QString::fromStdString(testing_support::TempDir() + "/wexel.UserBBCfg");
  WhenModal<TfrmWexelCfgSetup>([&](TfrmWexelCfgSetup *d) {
    EXPECT_EQ(d->panBoardRev->text(), "WEXEL-2");
    FileAnswers answers;
    answers.names.push_back(file);
    QTest::mouseClick(d->btnSaveCfg, Qt::LeftButton);
    EXPECT_EQ(head->programmed, 0);
    d->UserCfg[13] = 0x5A;
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
  });
  head->EditUserConfig();
  EXPECT_EQ(testing_support::ReadBytes(file.toStdString()).size(), 250u);
  EXPECT_EQ(head->programmed, 1);
  EXPECT_EQ(head->UserCfg()[13], 0x5A);

  // "Load Cfg" takes the file with the length word 47 and programs nothing;
  // the board revision's picture follows the settings.
  TfrmWexelCfgSetup w(head.get());
  w.UserCfg = UserCfgBodyRecord(15, 21);
  w.show();
  FileAnswers answers;
  answers.names.push_back(file);
  QTest::mouseClick(w.btnLoadCfg, Qt::LeftButton);
  EXPECT_EQ(GetLE<uint16_t>(ByteSpan(w.UserCfg), 4), TfrmWexelCfgSetup::kRecordLength);
  EXPECT_EQ(head->programmed, 1);
  w.btnOK->setFocus();
  OnlyItsPixelsChange(&w, w.panBoardRev, [&] {
    settings.reg.WriteString("System\\Generic", "21", "WEXEL-3");
    w.LoadControls();
  });
}

// The echo sounder's receiver figures come from the head's clock; its
// "Calibrate" and "Zero" go to the head at once, whatever the result; the
// rate they gave is stored on OK.
TEST_F(HeadDialogs, EchoSounderFiguresAndCalibration) {
  Record r = UserCfgBodyRecord(15, 10);
  StoreLE<uint32_t>(MutableByteSpan(r), 55, 1000);
  r[67] = 2;
  Configure(r);
  uint32_t taps = 0;
  uint16_t divider = 0;
  const uint32_t rate = head->SampleSetup(2, taps, divider, 0.001);
  ASSERT_GT(rate, 0u);
  const size_t before = link->received.size();
  WhenModal<TfrmDigEchosounderV4CfgSetup>([&](TfrmDigEchosounderV4CfgSetup *d) {
    EXPECT_EQ(d->panRxFrequency->text(), QString("%1 Hz").arg(rate));
    EXPECT_EQ(d->panMAC_Taps->text(), QString::number(taps));
    QTest::mouseClick(d->btnCalibrate, Qt::LeftButton);
    QTest::mouseClick(d->btnZero, Qt::LeftButton);
    QTest::mouseClick(d->btnCancel, Qt::LeftButton);
  });
  head->EditUserConfig();
  ASSERT_EQ(link->received.size(), before + 2);
  EXPECT_EQ(link->received[before].Type(), mtFpgaDoCalibrate);
  EXPECT_EQ(head->programmed, 0);

  WhenModal<TfrmDigEchosounderV4CfgSetup>(
      [](TfrmDigEchosounderV4CfgSetup *d) { QTest::mouseClick(d->btnOK, Qt::LeftButton); });
  head->EditUserConfig();
  EXPECT_EQ(GetLE<uint32_t>(head->UserCfg(), 59), rate);
}

// The Kor100's battery threshold belongs to the master head that reports
// its charger; "Use Gyros" of the attitude sensor is the program's setting,
// saved the moment it is clicked.
TEST_F(HeadDialogs, BatteryThresholdAndUseGyros) {
  Record r = UserCfgBodyRecord(15, 22);
  StoreLE<uint16_t>(MutableByteSpan(r), 74, 4500);
  Configure(r);
  head->StatusAlive[9] = 1;
  WhenModal<TfrmKor100ModemCfgSetup>([](TfrmKor100ModemCfgSetup *d) {
    EXPECT_TRUE(d->seLowBatt->isVisible());
    EXPECT_EQ(d->seLowBatt->value(), 4500);
    d->seLowBatt->setValue(5000);
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
  });
  head->EditUserConfig();
  EXPECT_EQ(GetLE<uint16_t>(head->UserCfg(), 74), 5000);
  head->StatusAlive[9] = 0;
  WhenModal<TfrmKor100ModemCfgSetup>([](TfrmKor100ModemCfgSetup *d) {
    EXPECT_FALSE(d->seLowBatt->isVisible());
    d->seLowBatt->setValue(100);
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
  });
  head->EditUserConfig();
  EXPECT_EQ(GetLE<uint16_t>(head->UserCfg(), 74), 5000);

  testing_support::TempSettings settings;
  head->SetRegCtrl(&settings.reg);
  TfrmAttSensCfgSetup att(head.get());
  att.UserCfg = UserCfgBodyRecord(15, 23);
  att.show();
  EXPECT_TRUE(att.ck_UseGyros->isChecked()); // the default
  ClickBox(att.ck_UseGyros);
  EXPECT_FALSE(settings.reg.ReadBool("Heads\\ZephAttSen 75", "Use Gyros", true));
  QTest::mouseClick(att.btnCancel, Qt::LeftButton);
  EXPECT_FALSE(settings.reg.ReadBool("Heads\\ZephAttSen 75", "Use Gyros", true));
}

// The factory makes the dialog of each class built so far, of the class
// the dialog table names, with the head as its owner; other classes have
// none yet.
TEST(CfgDialogFactory, DialogsByClass) {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TConHead head;
  using C = TUserCfgDialogClass;
  const std::set<C> built = {C::QelCfgSetup,         C::SonarCfgSetup,         C::BathyV3CfgSetup,
                             C::BathyV4CfgSetup,     C::PlintCfgSetup,         C::TransponderV4CfgSetup,
                             C::MultiHeadCfgSetup,   C::DopplerCfgSetup,       C::DigEchosounderV4CfgSetup,
                             C::DigOstrelV4CfgSetup, C::WexelCfgSetup,         C::Kor100ModemCfgSetup,
                             C::AttSensCfgSetup,     C::TalmiraCfgSetup,       C::DigSonV4CfgSetup,
                             C::GenTransponderV4CfgSetup};
  EXPECT_EQ(MakeUserCfgDialog(C::None, head), nullptr);
  for (int i = 1; i <= int(C::NavAHRSCfgSetup); ++i) {
    const auto cls = C(i);
    const std::unique_ptr<TUserCfgDialog> d = MakeUserCfgDialog(cls, head);
    if (!built.count(cls)) continue; // another issue's dialog may be there or not
    auto *form = dynamic_cast<TBasicUserCfgSetupForm *>(d.get());
    ASSERT_TRUE(form) << UserCfgDialogClassName(cls);
    EXPECT_STREQ(form->metaObject()->className(), UserCfgDialogClassName(cls));
    EXPECT_EQ(form->Head(), &head);
  }
}

#include "CfgDialogHeadTest.moc"
