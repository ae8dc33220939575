// The INS link against the INS emulator, on a pseudo-terminal and over
// loopback TCP: polling until the INS answers, reading its configuration
// into the record it hands out, data requests on the data timer, the lines
// it forwards (short ones as flags, long ones in parts), the INS node's
// frames passed on as they are, what it refuses, and starting over after
// silence (reconnecting in Ethernet mode).
#include "InsLinkRig.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <numeric>

using namespace ins_test;

namespace {

TConMsg ToLink(uint8_t type, const std::vector<uint8_t> &body = {}) {
  TConMsg m(kMsgHdrLen + body.size());
  m.SetSrc(nodes::Link);
  m.SetDest(120);
  m.SetType(type);
  m.SetSeq(kSeqLast);
  m.SetNode(120);
  std::copy(body.begin(), body.end(), m.Data() + kMsgHdrLen);
  return m;
}

// A frame of the INS node in its 80-byte slot.
TConMsg NodeFrame(uint8_t type, const std::string &frame) {
  std::vector<uint8_t> body(80, 0);
  std::copy(frame.begin(), frame.end(), body.begin());
  return ToLink(type, body);
}

std::vector<uint32_t> Flags(const InsLinkRig &r) {
  std::vector<uint32_t> out;
  for (const TConMsg &m : r.At120(mtSolvaneMsgFlag))
    if (m.Body().size() == 4) out.push_back(GetLE<uint32_t>(m.Body(), 0));
  return out;
}

// Serial link brought to the point where it requests data: polled,
// online, configuration read and delivered.
void BringUp(InsLinkRig &r) {
  r.timers.Tick(); // offline: poll
  ASSERT_TRUE(WaitFor([&] { return r.link->DataSeen(); }));
  r.timers.Tick(); // online
  r.timers.Tick(); // configuration requested
  ASSERT_TRUE(WaitFor([&] { return r.link->ConfigComplete(); }));
  r.timers.Tick(); // data requested
  r.link->Write(ToLink(mtSendBBUser));
  ASSERT_TRUE(r.link->ConfigDelivered());
  // The link's stop command of each request is out, its answer in.
  ASSERT_TRUE(WaitFor([&] { return r.ins.model.commands[solvane::cmdStop] >= 2; }));
  r.Settle(200);
}

} // namespace

TEST(InsLink, PollsReadsTheConfigurationAndRequestsData) {
  InsLinkRig r;
  r.Configure(false);
  r.Start();
  ASSERT_TRUE(r.link->Active());
  EXPECT_TRUE(r.link->NoRoute());
  EXPECT_EQ(r.group->GetNodeLink(120), r.link);

  // Offline: the communications poll until a line comes; nothing is
  // forwarded yet.
  r.timers.Tick();
  ASSERT_TRUE(WaitFor([&] { return r.link->DataSeen(); }));
  EXPECT_EQ(r.ins.model.requests[513], 1);
  EXPECT_FALSE(r.link->Online());
  EXPECT_TRUE(r.At120(mtSolvaneData).empty());

  // Data was seen: online, and the alive of a head not yet configured.
  r.timers.Tick();
  EXPECT_TRUE(r.link->Online());
  ASSERT_EQ(r.At120(mtAlive).size(), 1u);
  const TConMsg alive = r.At120(mtAlive).back();
  EXPECT_EQ(alive.Size(), 23u);
  EXPECT_EQ(alive.Src(), 120);
  EXPECT_EQ(alive.Body()[7], 0x40);

  // The configuration: stop, then the four messages.
  r.timers.Tick();
  ASSERT_TRUE(r.WaitForCodes(6));
  EXPECT_EQ(r.ins.model.codes, (std::vector<uint16_t>{256, 258, 256, 256, 256, 256}));
  for (int m : {530, 531, 532, 536}) EXPECT_EQ(r.ins.model.requests[uint16_t(m)], 1) << m;
  ASSERT_TRUE(WaitFor([&] { return r.link->ConfigComplete(); }));
  EXPECT_EQ(Flags(r), std::vector<uint32_t>{258});
  const auto &block = r.link->CfgBlock();
  EXPECT_EQ(block[0], 37);
  EXPECT_EQ(GetLE<double>(ByteSpan(block), 1), r.ins.model.genCfg[2]);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(GetLE<double>(ByteSpan(block), 9 + 8 * i), r.ins.model.ports[0][i]) << i;
    EXPECT_EQ(GetLE<double>(ByteSpan(block), 73 + 8 * i), r.ins.model.ports[1][i]) << i;
  }
  EXPECT_EQ(GetLE<double>(ByteSpan(block), 137), 16.0);
  // Read before data was requested: marked, so that a later start over
  // does not ask for them again. Every line forwarded.
  EXPECT_EQ(r.link->UnrequestedMask(), 0x1E);
  std::vector<uint16_t> ids;
  for (const solvane::TFrame &f : r.Frames()) ids.push_back(f.Id);
  EXPECT_EQ(ids, (std::vector<uint16_t>{512, 530, 531, 532, 536})); // the stop acknowledged first

  // Complete: reported, and data is requested from now on.
  FireTimer(r.Timer("DataTimer"));
  r.timers.Tick();
  EXPECT_EQ(Flags(r), (std::vector<uint32_t>{258, 258, 530}));
  EXPECT_TRUE(r.link->DataRequested());
  EXPECT_EQ(r.ins.model.requests[539], 0) << "no data before the record is delivered";

  // The user-configuration record carries what was read, and is kept.
  r.link->Write(ToLink(mtSendBBUser));
  const auto records = r.At120(mtBBUserData);
  ASSERT_EQ(records.size(), 1u);
  const ByteSpan rec = records[0].Body();
  ASSERT_EQ(records[0].Size(), 265u);
  EXPECT_EQ(testing_support::ToHex(std::vector<uint8_t>(rec.begin(), rec.begin() + 8)), "FF 00 34 12 00 00 0F 00");
  EXPECT_EQ(rec[12], 5);
  EXPECT_EQ(rec[24], 7);
  EXPECT_EQ(rec[34], 3);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), rec.begin() + 46));
  std::array<uint8_t, 145> saved{};
  EXPECT_EQ(r.settings.reg.ReadBinary(InsLinkRig::kComms, "BBUser", saved.data(), saved.size()), 145u);
  EXPECT_EQ(saved, block);
  EXPECT_TRUE(r.link->ConfigDelivered());

  // The data timer asks for the solution and says so.
  FireTimer(r.Timer("DataTimer"));
  ASSERT_TRUE(WaitFor([&] { return r.ins.model.requests[539] == 1; }));
  EXPECT_EQ(Flags(r).back(), 517u);
  ASSERT_TRUE(WaitFor([&] { return !r.Frames().empty() && r.Frames().back().Id == 539; }));
  EXPECT_TRUE(r.Frames().back().Good());
}

TEST(InsLink, HeadRequestsAndTheDataRate) {
  InsLinkRig r;
  r.Configure(false);
  r.Start();

  // The version record answers any time, addressed back to the asker.
  r.link->Write(ToLink(mtSendVersion));
  const auto versions = r.At120(mtVersionData);
  ASSERT_EQ(versions.size(), 1u);
  std::vector<uint8_t> v(versions[0].Bytes().begin(), versions[0].Bytes().end());
  std::fill(v.begin() + 2, v.begin() + 10, 0); // the time stamp
  EXPECT_EQ(testing_support::ToHex(v), "1A 00 00 00 00 00 00 00 00 00 78 FF 01 80 78 00 1F 00 00 00 00 00 00 00 00 78");
  // The user configuration only once the INS's configuration is complete.
  r.link->Write(ToLink(mtSendBBUser));
  EXPECT_TRUE(r.At120(mtBBUserData).empty());
  EXPECT_FALSE(r.link->ConfigDelivered());

  struct Rate {
    std::vector<uint8_t> body;
    int interval;
  };
  const Rate rates[] = {
      {{3, 0, 0, 0}, 333}, {{1, 0, 0, 0}, 1000}, {{50, 0, 0, 0}, 20},
      {{0, 0, 0, 0}, 20}, // refused: no rate of 0
      {{51, 0, 0, 0}, 20}, {{2, 0}, 20},         {{}, 20},
  };
  for (const Rate &rate : rates) {
    r.link->Write(ToLink(mtTimeout, rate.body));
    EXPECT_EQ(r.link->DataTimerInterval(), rate.interval) << testing_support::ToHex(rate.body);
  }
  EXPECT_EQ(r.link->Refused(), 4u);
}

TEST(InsLink, ShortLinesAreFlagsAndLongLinesGoInParts) {
  InsLinkRig r;
  r.Configure(false);
  r.Start();
  r.link->Write(NodeFrame(mtSolvaneCmd, solvane::RequestFrame(513, 0))); // online
  ASSERT_TRUE(r.link->Online());
  ASSERT_TRUE(WaitFor([&] { return !r.Frames().empty(); }));

  r.ins.WriteRaw("12\r\n");
  r.ins.WriteRaw(std::string(599, 'x') + "\n");
  ASSERT_TRUE(WaitFor([&] { return r.At120(mtSolvaneData).size() >= 4; }));
  const auto flags = r.At120(mtSolvaneMsgFlag);
  ASSERT_FALSE(flags.empty());
  EXPECT_EQ(AsText(flags.back().Body()), "12\r\n");
  const auto data = r.At120(mtSolvaneData);
  std::vector<size_t> sizes;
  std::vector<uint8_t> seqs;
  for (size_t i = data.size() - 3; i < data.size(); ++i) {
    sizes.push_back(data[i].Body().size());
    seqs.push_back(data[i].Seq());
    EXPECT_EQ(data[i].Src(), 120);
    EXPECT_EQ(data[i].Dest(), 255);
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{255, 255, 90}));
  EXPECT_EQ(seqs, (std::vector<uint8_t>{0, 1, 0x82}));
}

// A read of many lines at once (a TCP peer that outruns the program) is
// handled a batch a turn, nothing lost and in order; while lines wait, the
// connection reads no more. Lines too long for the parts' sequence are
// dropped whole, the line after them kept.
TEST(InsLink, ALargeReadGoesABatchATurnAndTheLongestLinesFitTheirParts) {
  InsLinkRig r;
  r.Configure(true);
  r.Start();
  ASSERT_TRUE(WaitFor([&] { return r.link->TcpConnected(); }));
  r.link->Write(NodeFrame(mtSolvaneCmd, solvane::RequestFrame(513, 0))); // online
  ASSERT_TRUE(r.link->Online());
  const auto numbered = [&] {
    std::vector<int> out;
    for (const TConMsg &m : r.At120(mtSolvaneData))
      if (m.Body().size() == 8) out.push_back(std::stoi(std::string(AsText(m.Body()).substr(0, 7))));
    return out;
  };

  // One read handed over whole, as a socket's read of everything it holds.
  constexpr int kLines = 4000;
  std::string read;
  for (int i = 0; i < kLines; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "%07d\n", i);
    read += line;
  }
  r.at120->received.clear();
  r.link->Tcp().OnBytes(read);
  EXPECT_LE(numbered().size(), size_t(TConSolvaneComms::kLinesPerTurn));
  EXPECT_GT(r.link->Backlog(), 0u);
  EXPECT_TRUE(r.link->Tcp().Held());
  ASSERT_TRUE(WaitFor([&] { return r.link->Backlog() == 0; }, 30000));
  std::vector<int> expect(kLines);
  std::iota(expect.begin(), expect.end(), 0);
  EXPECT_EQ(numbered(), expect);
  EXPECT_FALSE(r.link->Tcp().Held());

  // The same over the connection, sent faster than it is read.
  r.at120->received.clear();
  bool held = false;
  r.ins.WriteRaw(read);
  ASSERT_TRUE(WaitFor(
      [&] {
        held = held || r.link->Tcp().Held();
        return r.ins.Connections() > 0 && r.at120->received.size() >= size_t(kLines) && r.link->Backlog() == 0 &&
               numbered().size() >= size_t(kLines);
      },
      30000))
      << numbered().size();
  EXPECT_EQ(numbered(), expect);
  EXPECT_TRUE(held);

  // The longest line: 127 parts, the last marked 254; one byte more and it
  // goes, not the line after it.
  r.at120->received.clear();
  const uint32_t refused = r.link->Refused();
  r.link->Tcp().OnBytes(std::string(TConSolvaneComms::kMaxLine - 1, 'a') + "\n" +
                        std::string(TConSolvaneComms::kMaxLine, 'b') + "\n0000042\n");
  ASSERT_TRUE(WaitFor([&] { return r.link->Backlog() == 0; }, 30000));
  const auto data = r.At120(mtSolvaneData);
  ASSERT_EQ(data.size(), 128u);
  EXPECT_EQ(data[0].Seq(), 0);
  EXPECT_EQ(data[126].Seq(), 0xFE);
  EXPECT_EQ(data[126].Body().size(), 255u);
  EXPECT_EQ(AsText(data[127].Body()), "0000042\n");
  EXPECT_EQ(r.link->Refused(), refused + 1);
  // Nor the rest of one that arrives without its end.
  r.at120->received.clear();
  r.link->Tcp().OnBytes(std::string(TConSolvaneComms::kMaxLine + 10, 'c'));
  r.link->Tcp().OnBytes(std::string(100, 'c') + "\n0000043\n");
  ASSERT_TRUE(WaitFor([&] { return r.link->Backlog() == 0; }, 30000));
  ASSERT_EQ(r.At120(mtSolvaneData).size(), 1u);
  EXPECT_EQ(AsText(r.At120(mtSolvaneData)[0].Body()), "0000043\n");
}

TEST(InsLink, NodeFramesGoOutAsTheyAreAndBadOnesDoNot) {
  InsLinkRig r;
  r.Configure(false);
  r.Start();
  BringUp(r);

  // A command frame of the node: its bytes on the line, its sequence taken.
  const std::string trips = solvane::BuildFrame(solvane::cmdResetTrips, 42, std::vector<double>{255.0});
  r.ins.ptyIn.clear();
  r.link->Write(NodeFrame(mtSolvaneCmd, trips));
  ASSERT_TRUE(WaitFor([&] { return r.ins.ptyIn.size() >= trips.size(); }));
  EXPECT_EQ(r.ins.ptyIn, trips);
  EXPECT_EQ(r.link->Sequence(), 42);

  // Begin and end of calibration hold the link's own requests back.
  r.link->Write(NodeFrame(mtSolvaneCfg, solvane::BuildFrame(solvane::cmdBeginCal, 43, std::vector<double>{65535.0})));
  EXPECT_TRUE(r.link->Suspended());
  r.link->Write(NodeFrame(mtSolvaneCfg, solvane::BuildFrame(solvane::cmdEndCal, 44, std::vector<double>{1.0})));
  EXPECT_FALSE(r.link->Suspended());

  // Frames whose stated length runs past their message or the slot.
  const uint32_t refused = r.link->Refused();
  std::string tooLong = solvane::BuildFrame(solvane::cmdSens1Cfg, 45, std::vector<double>(5, 1.0));
  tooLong[9] = char(70); // 81 bytes: more than the slot
  r.link->Write(NodeFrame(mtSolvaneCmd, tooLong));
  std::string beyondBody = solvane::RequestFrame(513, 46);
  TConMsg cut = ToLink(mtSolvaneCmd, std::vector<uint8_t>(beyondBody.begin(), beyondBody.begin() + 12));
  r.link->Write(cut);
  EXPECT_EQ(r.link->Refused(), refused + 2);

  // A reboot starts the link over: the next supervision polls again.
  r.link->Write(NodeFrame(mtSolvaneCmd, solvane::BuildFrame(solvane::cmdReboot, 47, std::vector<double>{255.0})));
  EXPECT_FALSE(r.link->ConfigComplete());
  EXPECT_FALSE(r.link->ConfigDelivered());
  EXPECT_FALSE(r.link->DataSeen());
  EXPECT_FALSE(r.link->DataRequested());
  const int polls = r.ins.model.requests[513];
  r.timers.Tick();
  ASSERT_TRUE(WaitFor([&] { return r.ins.model.requests[513] == polls + 1; }));
  EXPECT_EQ(r.ins.model.commands[solvane::cmdReboot], 1);
}

TEST(InsLink, SilenceStartsTheSerialLinkOver) {
  InsLinkRig r;
  r.Configure(false);
  r.Start();
  BringUp(r);
  r.ins.model.faults.silent = true;
  for (int i = 0; i < 3; ++i) r.timers.Tick();
  EXPECT_TRUE(r.link->DataRequested());
  EXPECT_EQ(r.link->NoReplyCount(), 3);
  r.timers.Tick(); // beyond the limit
  EXPECT_FALSE(r.link->DataSeen());
  EXPECT_FALSE(r.link->DataRequested());
  EXPECT_EQ(r.link->NoReplyCount(), 0);
  const int polls = r.ins.model.requests[513];
  r.timers.Tick();
  ASSERT_TRUE(WaitFor([&] { return r.ins.model.requests[513] > polls; }));
}

TEST(InsLink, EthernetConnectsProbesAndReconnectsAfterSilence) {
  InsLinkRig r;
  r.Configure(true);
  r.Start();
  // No serial port: not registered, supervised on the connect timer.
  EXPECT_FALSE(r.link->Active());
  EXPECT_TRUE(r.link->IsEthernet());
  ASSERT_TRUE(WaitFor([&] { return r.link->TcpConnected(); }));

  // Offline: the INS answers the probe; the head's records may go.
  FireTimer(r.Timer("ConnectTimer"));
  ASSERT_TRUE(WaitFor([&] { return r.link->PingAnswered(); }));
  EXPECT_TRUE(r.link->ConfigComplete());
  EXPECT_EQ(r.At120(mtAlive).size(), 1u);

  // The node's first frame takes the link online; its answer comes back.
  r.link->Write(NodeFrame(mtSolvaneCmd, solvane::RequestFrame(537, 0)));
  ASSERT_TRUE(WaitFor([&] { return !r.Frames().empty(); }));
  EXPECT_EQ(r.Frames().back().Id, 537);
  EXPECT_EQ(r.ins.tcpIn, solvane::RequestFrame(537, 0));
  r.link->Write(ToLink(mtSendBBUser));
  ASSERT_TRUE(r.link->ConfigDelivered());
  FireTimer(r.Timer("ConnectTimer")); // data seen: the configuration is asked for, and complete
  EXPECT_TRUE(r.link->DataRequested());

  // Silence: a probe at the limit, a new connection beyond it.
  const int connects = r.link->Tcp().Connects();
  r.ins.model.faults.silent = true;
  auto tick = [&] {
    r.link->Write(ToLink(mtSendVersion)); // the node still talks to the link
    FireTimer(r.Timer("ConnectTimer"));
  };
  tick();
  tick();
  EXPECT_EQ(r.link->NoReplyCount(), 3);
  EXPECT_FALSE(r.link->Tcp().Reading());
  ASSERT_TRUE(WaitFor([&] { return r.link->PingAnswered(); }));
  tick();
  EXPECT_EQ(r.At120(mtAlive).back().Body()[7], 0x80); // the record was delivered
  ASSERT_TRUE(WaitFor([&] { return r.link->Tcp().Connects() == connects + 1; }));
  EXPECT_TRUE(r.link->Tcp().Reading());
  EXPECT_EQ(r.link->NoReplyCount(), 0);

  // The INS gone: the probe fails and the link drops the connection when
  // the node falls quiet.
  r.ins.StopTcp();
  for (int i = 0; i < 7; ++i) FireTimer(r.Timer("ConnectTimer"));
  ASSERT_TRUE(WaitFor([&] { return !r.link->PingAnswered() && !r.link->Online(); }));
  EXPECT_FALSE(r.link->TcpConnected());
}
