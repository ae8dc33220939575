// The update window over the programming node: rows by the nodes'
// records, and the update sequence waiting for node 2 (at most its time
// limit) before a configuration file that must fit the target node, ending
// with what happened.
#include "heads/setup/UpdateForm.h"
#include "LayoutCheck.h"
#include "PrgFixtures.h"
#include "TestSettings.h"
#include "WhenModal.h"
#include "heads/programming/ConSetup.h"
#include "heads/setup/UpdateBinFiles.h"

#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace heads_test;
using testing_support::MessageRecorder;
using testing_support::TempSettings;

namespace {

// Members are built top to bottom and torn down in reverse, so the exchange and the settings exist
// before, and outlast, the link node and the form that use them.
struct UpdateWindow : ::testing::Test {
  MessageRecorder boxes;
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TempSettings s;
  QTemporaryDir dir;
  TBasicConExchange x;
  std::unique_ptr<RecordingNode> link = std::make_unique<RecordingNode>(&x, nodes::Link, TPriority(128));
  std::unique_ptr<TbaUpdateForm> form;

  UpdateWindow() {
    // The tests name update files without a path; this entry leads the form to the temporary
    // directory where ConfigFile writes them.
    s.reg.WriteString("System", "BinFilePath", dir.path().toStdString() + "/");
    TAppFormArgs args;
    args.name = "Update";
    args.regPath = "Apps\\Update\\Update";
    args.settings = &s.reg;
    form = std::make_unique<TbaUpdateForm>(args, &x, nullptr, nullptr);
  }
  ~UpdateWindow() override {
    form.reset();
    link.reset();
  }
  // Delivers a head's message twice: through the exchange with the link as sender, then directly
  // to the form's SetupClient.
  void FromHead(const TConMsg &m) {
    x.Send(link.get(), m.Src(), m, false);
    form->SetupClient->Write(m);
  }
  void Alive(TNodes n) { FromHead(Reply(n, mtAlive, std::vector<uint8_t>(8, 0))); }
  // Plays the head's handshake in order: two alives, the version record, then the user
  // configuration. Version 0x21 is 33, which the table shows as S33.
  void Configured(TNodes n, uint8_t board, uint8_t headType) {
    Alive(n);
    Alive(n);
    FromHead(Reply(n, mtVersionData, VersionBody(0x21, board, n)));
    FromHead(Reply(n, mtBBUserData, UserCfgBody(board, headType)));
  }
  // Writes a record marked in two places: 0x5A at byte 100 shows that the file was taken, 0xEE in
  // bytes 202 to 213 would show that the unit's own values were overwritten. A failing ASSERT_TRUE
  // leaves just this helper; the calling test runs on.
  void ConfigFile(const QString &name, uint8_t board, uint8_t headType) {
    std::vector<uint8_t> r = UserCfgBody(board, headType);
    r[100] = 0x5A;
    for (size_t i = 202; i < 214; ++i) r[i] = 0xEE;
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char *>(r.data()), qint64(r.size()));
  }
  // Nothing is checked for null here, so the node must have a row and the column an item.
  QString Cell(TNodes n, int col) { return form->grNodes->item(form->FindNodeRow(n), col)->text(); }
  void Settle() { QCoreApplication::processEvents(); }
};

} // namespace

TEST_F(UpdateWindow, RowsFollowTheNodesRecords) {
  Alive(20); // makes the node's head
  Alive(20);
  ASSERT_EQ(form->grNodes->rowCount(), 1);
  EXPECT_EQ(Cell(20, 0), "20");
  EXPECT_EQ(Cell(20, 5), "Unknown");
  EXPECT_EQ(Cell(20, 1), "");
  Configured(21, 1, 0);
  EXPECT_EQ(form->grNodes->rowCount(), 2);
  EXPECT_EQ(Cell(21, 1), "S33");
  EXPECT_EQ(Cell(21, 2), "1234");
  EXPECT_EQ(Cell(21, 3), "16384");
  EXPECT_EQ(Cell(21, 4), "Sonar");
  EXPECT_EQ(Cell(21, 5), "OK"); // configured, nothing registered to differ from
  form->SetupClientTimeout(21);
  EXPECT_EQ(Cell(21, 5), "Timeout");
  EXPECT_EQ(Cell(21, 1), "");
  // A node heard again after its timeout goes back to its old row instead of getting a third one.
  Alive(21);
  EXPECT_EQ(form->grNodes->rowCount(), 2);
  form->btnRebuildClick();
  EXPECT_EQ(form->grNodes->rowCount(), 0);
}

TEST_F(UpdateWindow, AConfigurationFileGoesToItsNodeAfterNode2IsBack) {
  Configured(2, 15, 48);
  ConfigFile("unit.UserBBCfg", 15, 48);
  form->grNodes->selectRow(form->FindNodeRow(2));
  form->grNodes->setCurrentCell(form->FindNodeRow(2), 0);
  form->StartUpdate(2, "", "", "unit.UserBBCfg");
  EXPECT_TRUE(form->Updating());
  // One alive short of the count, the run must still be waiting and no box may have opened; the
  // single alive further down completes it.
  for (int i = 0; i < TbaUpdateForm::kAlivesToWait - 1; ++i) Alive(2);
  Settle();
  EXPECT_TRUE(form->Updating());
  EXPECT_TRUE(boxes.messages.empty());
  Alive(2);
  Settle();
  // The record is the node's; the run goes on until the head has it (the
  // simulated line shows the end).
  EXPECT_TRUE(form->Updating());
  EXPECT_TRUE(boxes.messages.empty());
  std::array<uint8_t, 250> now{};
  form->SetupClient->GetUserConfigRec(2, now);
  EXPECT_EQ(now[100], 0x5A);
  EXPECT_EQ(now[202], 0) << "the unit's own values stay";
}

TEST_F(UpdateWindow, TheWaitForNode2HasATimeLimitAndAFileOfAnotherHeadTypeIsRefused) {
  Configured(2, 15, 48);
  // The board matches, but head type 19 stands against the node's 48. The first run ends in its
  // wait for node 2, so the mismatch is reported in the second.
  ConfigFile("other.UserBBCfg", 15, 19);
  form->grNodes->setCurrentCell(form->FindNodeRow(2), 0);
  form->StartUpdate(2, "", "", "other.UserBBCfg");
  FireTimer(form->findChild<QTimer *>("Node2WaitTimer"));
  // The result box opens out of the timer's delivery.
  ASSERT_TRUE(testing_support::WaitFor([&] { return !boxes.messages.empty(); }));
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, "Node 2 did not answer: programming stopped.");
  EXPECT_FALSE(form->Updating());

  // Emptied so that the next wait is not met by the first run's message.
  boxes.messages.clear();
  form->StartUpdate(2, "", "", "other.UserBBCfg");
  for (int i = 0; i < TbaUpdateForm::kAlivesToWait; ++i) Alive(2);
  // The step after the alives, then its result box, out of the deliveries.
  ASSERT_TRUE(testing_support::WaitFor([&] { return !boxes.messages.empty(); }));
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, "The configuration file does not fit the node: not programmed.");
  std::array<uint8_t, 250> now{};
  form->SetupClient->GetUserConfigRec(2, now);
  // Byte 46 is the head type: 48 is the node's own, 19 would have come from the file.
  EXPECT_EQ(now[46], 48);
}

TEST_F(UpdateWindow, UpdateFilesCancelledStartsNothing) {
  form->show();
  EXPECT_EQ(testing_support::LayoutFaults(form.get()), std::vector<std::string>{});
  Configured(2, 15, 48);
  form->grNodes->setCurrentCell(form->FindNodeRow(2), 0);
  // Set up before the click, because the dialog opens modally inside it and has to be closed from
  // there.
  testing_support::WhenModal<TfrmUpdateBinFiles>([](TfrmUpdateBinFiles *d) { d->reject(); });
  form->mnuSetupBinFilesClick();
  EXPECT_FALSE(form->Updating());
  EXPECT_TRUE(boxes.messages.empty());
}
