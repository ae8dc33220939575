// The setup window over the programming node: rows and their states
// (a new address wanted by a node off this computer's subnets), the
// actions each node is offered, renumbering and board-type input refused
// when they would break the system, the multibeam status kept by sonar,
// and the multibeam network page's address checked before anything is
// stored.
#include "heads/setup/SetupForm.h"
#include "LayoutCheck.h"
#include "PrgFixtures.h"
#include "WhenModal.h"
#include "heads/programming/ConSetup.h"
#include "heads/setup/TalmiraSetup.h"
#include "links/ConQelTalmira.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace heads_test;
using testing_support::MessageRecorder;
using testing_support::TempSettings;

namespace {

// Gives each test a message exchange, a recording node and its own settings and globals. The form
// stays null until Make runs, so a test must call Make before any of the helpers below.
struct SetupWindow : ::testing::Test {
  MessageRecorder boxes;
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TempSettings s;
  TBasicConExchange x;
  std::unique_ptr<RecordingNode> link = std::make_unique<RecordingNode>(&x, nodes::Link, TPriority(128));
  std::unique_ptr<TbaSetupForm> form;

  // Kept apart from construction so that a test can first set up what the form will find, as the
  // row test does with the computer's address.
  void Make() {
    TAppFormArgs args;
    args.name = "Setup";
    args.regPath = "Apps\\Setup\\Setup";
    args.settings = &s.reg;
    form = std::make_unique<TbaSetupForm>(args, &x, nullptr, nullptr);
  }
  // The form and the link were both given a pointer to x, so both must be gone before x is. The
  // form goes first, as it would by reverse order of declaration.
  ~SetupWindow() override {
    form.reset();
    link.reset();
  }
  // Delivers one message by two routes: through the exchange under the sender's node number, then
  // straight into the form's client.
  void FromHead(const TConMsg &m) {
    x.Send(link.get(), m.Src(), m, false);
    form->SetupClient->Write(m);
  }
  void Alive(TNodes n, uint32_t address = 0) {
    std::vector<uint8_t> body(8, 0);
    if (address) {
      body[0] = 0x40;
      StoreLE<uint32_t>(MutableByteSpan(body), 1, address);
    }
    FromHead(Reply(n, mtAlive, body));
  }
  // The version and user data are what set this node apart from one that only sent two alive
  // messages, which is offered no action, as node 30 shows further down.
  void Configured(TNodes n, uint8_t board, uint8_t headType) {
    Alive(n);
    Alive(n);
    FromHead(Reply(n, mtVersionData, VersionBody(0x21, board, n)));
    FromHead(Reply(n, mtBBUserData, UserCfgBody(board, headType)));
  }
  // The node must already have a row, since Qt returns a null item for row -1 and this
  // dereferences it.
  QString Cell(TNodes n, int col) { return form->grNodes->item(form->FindNodeRow(n), col)->text(); }
  QWidget *Action(TNodes n) { return form->grNodes->cellWidget(form->FindNodeRow(n), TbaSetupForm::colAction); }
};

constexpr uint32_t kOffSubnet = 0x0A000005u; // 10.0.0.5

} // namespace

TEST_F(SetupWindow, RowsShowTheNodesStateAndAddress) {
  ComputerAddresses pc({0xC0A8010Au});
  Make();
  form->show();
  EXPECT_EQ(testing_support::LayoutFaults(form.get()), std::vector<std::string>{});
  Alive(20);
  Alive(20, kOffSubnet);
  ASSERT_GE(form->FindNodeRow(20), 0);
  EXPECT_EQ(Cell(20, 5), "Change IP Addr");
  {
    ComputerAddresses near({0x0A000007u});
    Alive(20, kOffSubnet);
    EXPECT_EQ(Cell(20, 5), "Unknown");
    EXPECT_FALSE(Action(20)->isEnabled()); // no action on an unknown node
  }
  Configured(21, 1, 0);
  EXPECT_EQ(Cell(21, 5), "OK");
  EXPECT_EQ(Cell(21, 1), "S33");
  EXPECT_TRUE(Action(21)->isEnabled());
  form->SetupClientTimeout(21);
  EXPECT_EQ(Cell(21, 5), "Timeout");
  EXPECT_FALSE(Action(21)->isEnabled());

  // isVisible is true only when the window itself is shown, so the check after node 90 depends on
  // the form->show() above.
  EXPECT_FALSE(form->btnFindMore->isVisible());
  Alive(90);
  Alive(90);
  EXPECT_TRUE(form->btnFindMore->isVisible());
}

TEST_F(SetupWindow, ActionsOfferedAndInputRefusedWhenItWouldBreakTheSystem) {
  Make();
  Configured(255, 1, 0);
  Configured(21, 1, 0);
  // No firmware file and no code: neither Program nor Change Node.
  EXPECT_EQ(form->VisibleActions(255), (std::vector<int>{TbaSetupForm::acSetup}));
  form->CanChangeBoardType = true;
  EXPECT_EQ(form->VisibleActions(21), (std::vector<int>{TbaSetupForm::acSetup, TbaSetupForm::acChangeBT}));

  struct Case {
    int action;
    const char *input;
    bool refused;
  };
  // "Not refused" means only that the first message has neither of the two phrases tested below.
  // So "255x" may still bring up some other message, while plain "255" must be refused as a node
  // number.
  const Case cases[] = {{TbaSetupForm::acChangeNode, "86", true},   {TbaSetupForm::acChangeNode, "0", true},
                        {TbaSetupForm::acChangeNode, "255", true},  {TbaSetupForm::acChangeNode, "20", false},
                        {TbaSetupForm::acChangeNode, "255x", false}, {TbaSetupForm::acChangeBT, "x", true},
                        {TbaSetupForm::acChangeBT, "16", true},     {TbaSetupForm::acChangeBT, "3", false}};
  for (const Case &c : cases) {
    // The recorder accumulates, so it is emptied each turn; otherwise the prompt count of 1 would
    // fail from the second case on.
    boxes.messages.clear();
    boxes.prompts.clear();
    boxes.inputs = {c.input};
    form->DoAction(21, c.action);
    ASSERT_EQ(boxes.prompts.size(), 1u) << c.input;
    const bool refused = !boxes.messages.empty() &&
                         (boxes.messages[0].text.contains("can not be used") ||
                          boxes.messages[0].text.contains("is not a board type"));
    EXPECT_EQ(refused, c.refused) << c.action << " " << c.input;
  }
  // Relies on the last case in the table being a board type change.
  EXPECT_EQ(boxes.prompts.back().caption, "Change Board Type of Node 21");
  // An unconfigured node takes no action.
  Alive(30);
  Alive(30);
  boxes.prompts.clear();
  EXPECT_FALSE(form->DoAction(30, TbaSetupForm::acChangeNode));
  EXPECT_TRUE(boxes.prompts.empty());
}

TEST_F(SetupWindow, MultibeamStatusIsKeptBySonarAndANewAddressIsCheckedFirst) {
  Make();
  TTalmiraSelection sel{};
  sel[0].Id = 7;
  sel[0].Node = 100;
  globals.SetTalmiraSelection(sel);
  std::vector<uint8_t> status(112, 0);
  StoreLE<uint16_t>(MutableByteSpan(status), 10, 9); // not selected: the first free entry
  form->SetupClientTalmiraStatus(100, status);
  // Both statuses come from node 100 and differ in the id at offset 10. Sonar 7 arrives second yet
  // takes entry 0, because the selection holds it there.
  StoreLE<uint16_t>(MutableByteSpan(status), 10, 7);
  StoreBE<uint32_t>(MutableByteSpan(status), 16, 0xC0A801C8u); // 192.168.1.200
  StoreBE<uint32_t>(MutableByteSpan(status), 58, 0xFFFFFF00u);
  form->SetupClientTalmiraStatus(100, status);
  EXPECT_EQ(GetLE<uint16_t>(ByteSpan(form->StatusTable()[0].Status), 10), 7);
  EXPECT_EQ(GetLE<uint16_t>(ByteSpan(form->StatusTable()[1].Status), 10), 9);

  std::array<uint8_t, 250> record{};
  StoreLE<uint16_t>(MutableByteSpan(record), talmira::uc::SonarId, 7);
  s.reg.WriteBinary("Heads\\Talmira 100", "BBUser", record.data(), record.size());

  // A multicast address is refused and nothing is stored.
  testing_support::WhenModal<TfrmTalmiraSetup>([](TfrmTalmiraSetup *d) {
    d->txt_AltA4->setText("224");
    d->accept();
  });
  // Opens the dialog modally, so the callback that edits and accepts it has to be set up
  // beforehand.
  form->mnuSetupTalmiraClick();
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, "The IP Address is Invalid! Changes will not be saved.");
  EXPECT_FALSE(s.reg.ValueExists("Heads\\Talmira 100", "TalmiraProgReq"));

  // A good one is confirmed, then stored with its programming request.
  boxes.messages.clear();
  // Answers the confirmation box, which is the one message counted below.
  boxes.answers = {platform::mbOK};
  testing_support::WhenModal<TfrmTalmiraSetup>([](TfrmTalmiraSetup *d) {
    // Only the last octet changes, from 200 to 201; the mask remains the one reported in the
    // status.
    d->txt_AltA1->setText("201");
    d->accept();
  });
  form->mnuSetupTalmiraClick();
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_TRUE(boxes.messages[0].text.contains("will become 192.168.1.201 &  255.255.255.0 respectively."));
  EXPECT_TRUE(s.reg.ReadBool("Heads\\Talmira 100", "TalmiraProgReq", false));
}
