// The rows of the setup and update windows from the programming node's
// records: states (unknown, update, timeout, a new address wanted) and the
// "CPU ID" text by board type.
#include "heads/setup/SetupRows.h"
#include "PrgFixtures.h"
#include "heads/programming/ConSetup.h"

#include <gtest/gtest.h>

using namespace heads_test;
using testing_support::MessageRecorder;

namespace {

// The link node and setup are both handed the address of x, so x is declared before them and
// outlives them. The globals are made current before any of these are built.
struct SetupRows : ::testing::Test {
  MessageRecorder boxes;
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TBasicConExchange x;
  std::unique_ptr<RecordingNode> link = std::make_unique<RecordingNode>(&x, nodes::Link, TPriority(128));
  std::unique_ptr<TConSetup> setup = std::make_unique<TConSetup>();
  TTalmiraStatusTable status{};

  SetupRows() {
    setup->SetConnection(&x);
    setup->SetActive(true);
  }
  // Spells out the order: setup goes first, then link, both while x still exists.
  ~SetupRows() override {
    setup.reset();
    link.reset();
  }
  // The same message goes to the exchange with link as the sender and then straight to setup, so a
  // test can read the node's records as soon as this returns.
  void FromHead(const TConMsg &m) {
    x.Send(link.get(), m.Src(), m, false);
    setup->Write(m);
  }
  // Sends the three replies that take a node past nrsUnknown: alive, version, then user
  // configuration. Node 20 below gets only the first and stays unknown.
  void Configured(TNodes n, uint8_t program, uint8_t board, uint8_t headType) {
    FromHead(Reply(n, mtAlive, std::vector<uint8_t>(8, 0)));
    FromHead(Reply(n, mtVersionData, VersionBody(program, board, n)));
    FromHead(Reply(n, mtBBUserData, UserCfgBody(board, headType)));
  }
};

constexpr uint32_t kPcNet = 0xC0A8010Au; // 192.168.1.10
constexpr uint32_t kOther = 0x0A000005u; // 10.0.0.5

} // namespace

TEST_F(SetupRows, StatesByTheNodesRecordsAndAddresses) {
  ComputerAddresses pc({kPcNet});
  FromHead(Reply(20, mtAlive, std::vector<uint8_t>(8, 0)));
  ASSERT_TRUE(setup->NodeHead(20));
  TNodeRowState s = NodeRowState(*setup, 20, false);
  EXPECT_EQ(s, nrsUnknown);
  EXPECT_TRUE(NodeRowReadOnly(s));
  EXPECT_EQ(NetworkRowState(*setup, 20, s, kOther, status, "k"), nrsChangeIpAddr);
  EXPECT_EQ(NetworkRowState(*setup, 20, s, 0, status, "k"), nrsUnknown);
  {
    ComputerAddresses near({0x0A000007u});
    EXPECT_EQ(NetworkRowState(*setup, 20, s, kOther, status, "k"), nrsUnknown);
  }
  // The last argument outranks the records: the node that read nrsUnknown above now reads
  // nrsTimeout.
  EXPECT_EQ(NodeRowState(*setup, 20, true), nrsTimeout);

  Configured(21, 0x21, 1, 0);
  s = NodeRowState(*setup, 21, false);
  EXPECT_EQ(s, nrsOK); // no settings: the head has no file to differ from
  EXPECT_FALSE(NodeRowReadOnly(s));
  EXPECT_EQ(NetworkRowState(*setup, 21, s, kOther, status, "k"), nrsOK) << "only heads that carry an address";
  Configured(22, 0x05, 15, 39);
  EXPECT_EQ(NetworkRowState(*setup, 22, NodeRowState(*setup, 22, false), kOther, status, "k"), nrsChangeIpAddr);

  EXPECT_STREQ(NodeRowStateText(nrsChangeIpAddr), "Change IP Addr");
  EXPECT_STREQ(NodeRowStateText(nrsUpdateDaughterFpga), "Update D_Fpga");
  EXPECT_EQ(NodeRowStateColour(nrsUnknown), QColor(255, 255, 0));
  EXPECT_EQ(NodeRowStateColour(nrsOK), QColor(0, 255, 0));
  EXPECT_EQ(NodeRowStateColour(nrsTimeout), QColor(128, 128, 128));
  EXPECT_EQ(NodeRowStateColour(nrsUpdateFpga), QColor(255, 0, 0));
}

TEST_F(SetupRows, CpuIdByBoardType) {
  Configured(21, 0x21, 1, 0);
  Configured(23, 0x07, 2, 0);
  EXPECT_EQ(CpuIdText(*setup, 21, true), "S33");
  // %8.8x pads with zeros to eight lower-case digits, so 0x1a2b would read 00001a2b. The size
  // check below catches lost leading zeros.
  EXPECT_EQ(CpuIdText(*setup, 23, false), QString::asprintf("%8.8x", setup->GetVersionWord(23)));
  EXPECT_EQ(CpuIdText(*setup, 23, false).size(), 8);
}
