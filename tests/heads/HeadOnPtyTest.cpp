// A head node talking to a simulated head over a real pseudo-terminal. The
// link group is not part of this test: a small link node at the link address
// frames what the exchange hands it onto the port and turns the frames it
// receives back into node messages, as the serial link does.
#include "HeadFixtures.h"
#include "TestSupport.h"
#include "links/ComPortMap.h"
#include "links/V4ComPort.h"
#include "tests/links/LinkTestSupport.h"
#include "tools/headsim/HeadSim.h"

#include <gtest/gtest.h>

using namespace heads_test;
using testing_support::ToHex;
using testing_support::WaitFor;

namespace {

class PtyLink : public TConNode {
  Q_OBJECT

public:
  PtyLink(TBasicConExchange *x, const std::string &device) {
    SetNode(nodes::Link);
    SetPriority(1);
    SetEnabled(true);
    SetConnection(x);
    TComPortMap::Instance().SetPath(7, device);
    com.SetPort(7);
    com.V4Mode = true;
    com.UseEventChar = true;
    com.OnRx = [this](QObject *, std::string_view frame) {
      TConMsg m;
      if (!V4BodyToMsg(frame, 0.0, m)) return;
      // A reply goes to the node at the head's own address.
      Connection()->Send(this, m.Src(), m, false);
    };
    com.Open();
  }
  ~PtyLink() override { SetActive(false); }
  void Write(const TConMsg &msg) override {
    sent.push_back(msg);
    com.WriteString(EncodeV4Frame(msg, true));
  }
  TV4ComPort com;
  std::vector<TConMsg> sent;
};

} // namespace

// The head node brings a simulated sonar up from its version request to
// streaming data: every command reaches the head byte for byte, every reply
// reaches the node as a message, and data requests follow each line.
TEST(HeadOnPty, VersionUserConfigurationAndStreamingData) {
  links_test::PortTableScope table;
  headsim::HeadSim sim(*headsim::FindHeadKind("sonar"));
  ASSERT_TRUE(sim.Start()) << sim.Error();
  const TNodes node = sim.Node();

  TBasicConExchange x;
  PtyLink link(&x, sim.SlavePath());
  ASSERT_TRUE(link.com.IsOpen());
  link.SetActive(true);
  TConHead head;
  head.SetNode(node);
  head.SetPriority(1);
  head.SetConnection(&x);
  head.SetAutoGetData(true);
  head.SetActive(true);
  // A node that has just become master reboots its head first.
  ASSERT_TRUE(WaitFor([&] { return sim.commands.size() == 1; }));
  EXPECT_EQ(sim.commands[0].Type(), mtReBoot);
  sim.commands.clear();
  sim.rawIn.clear();
  link.sent.clear();

  std::vector<std::string> events;
  std::vector<TConMsg> lines;
  head.OnVersion = [&](TConHead *, TNodes nd, const TVersionInfo &v) {
    events.push_back("version " + std::to_string(nd) + " " + std::to_string(v.CodeSize));
  };
  head.OnBBUser = [&](TConHead *, TNodes nd, ByteSpan b) {
    events.push_back("user " + std::to_string(nd) + " " + std::to_string(b.size()));
  };
  head.OnData = [&](TConHead *, TNodes, const TConMsg &m) { lines.push_back(m); };

  head.SendCommand(mtSendVersion, node);
  ASSERT_TRUE(WaitFor([&] { return head.ConfigValid; }));
  EXPECT_EQ(events, (std::vector<std::string>{"version 2 36864", "user 2 250"}));

  // What the head received is exactly what the node sent, frame by frame.
  ASSERT_EQ(sim.commands.size(), 2u);
  ASSERT_EQ(link.sent.size(), 2u);
  std::string expected;
  for (const TConMsg &m : link.sent) expected += EncodeV4Frame(m, true);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(sim.rawIn.begin(), sim.rawIn.end())),
            ToHex(std::vector<uint8_t>(expected.begin(), expected.end())));
  EXPECT_EQ(sim.commands[1].Type(), mtSendBBUser);
  EXPECT_TRUE(sim.Configured());

  // The first request starts the stream; each line asks for the next.
  head.SendData();
  ASSERT_TRUE(WaitFor([&] { return lines.size() >= 3; }));
  for (const TConMsg &m : lines) {
    EXPECT_EQ(m.Src(), node);
    EXPECT_EQ(m.Type(), mtHeadData);
    EXPECT_EQ(m.Len(), kMsgHdrLen + sim.Kind().dataLen);
  }
  EXPECT_EQ(link.com.Decoder().Counters().badHdr, 0u);
  head.SetAutoGetData(false);
  head.SetActive(false);
  link.SetActive(false);
}

#include "HeadOnPtyTest.moc"
