#include "HeadFixtures.h"
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"

#include <gtest/gtest.h>

using namespace heads_test;
using testing_support::Hex;
using testing_support::ToHex;
using testing_support::TraceRecorder;

namespace {

struct HeadFixture : ::testing::Test {
  TBasicConExchange x;
  RecordingLogger logger;
  std::unique_ptr<RecordingNode> link = MakeLinkSink(&x);
  std::unique_ptr<TConHead> head = std::make_unique<TConHead>();
  std::vector<std::string> events;
  std::vector<TConMsg> data;

  HeadFixture() {
    x.SetLogger(&logger);
    link->SetActive(true);
    head->SetNode(kHead);
    head->SetPriority(1);
    head->SetConnection(&x);
    head->SetActive(true);
    link->received.clear(); // the reboot of a node that has just become master
    head->OnData = [this](TConHead *, TNodes nd, const TConMsg &m) {
      events.push_back("data" + std::to_string(nd));
      data.push_back(m);
    };
  }
  ~HeadFixture() override {
    head.reset();
    link.reset();
  }

  void Deliver(const TConMsg &m) { x.Send(nullptr, kHead, m, false); }
  void Configure(TNodes src = kHead) {
    Deliver(Reply(src, mtBBUserData, UserCfgBody(1, 0)));
    link->received.clear();
  }
  size_t Requests() const {
    size_t n = 0;
    for (const TConMsg &m : link->received) n += m.Type() == mtSendData;
    return n;
  }
};

} // namespace

// Each reply kind reaches its own event with the head's source and body;
// every message, known or not, raises OnWrite and clears the silence count.
TEST_F(HeadFixture, ReplyKindsReachTheirEvents) {
  std::string got;
  auto note = [&got](const std::string &s) { got = s; };
  head->OnPrgAck = [&](TConHead *, TNodes nd, const TPrgReplyRec &r) {
    note("ack " + std::to_string(nd) + " " + std::to_string(r.Code) + "/" + std::to_string(r.Number));
  };
  head->OnAdc = [&](TConHead *, ByteSpan b) { note("adc " + ToHex({b.begin(), b.end()})); };
  head->OnTimeout = [&](TConHead *, TNodes nd) { note("timeout " + std::to_string(nd)); };
  head->OnAttitudeData = [&](TConHead *, TNodes nd, ByteSpan b) {
    note("att " + std::to_string(nd) + " " + std::to_string(b.size()));
  };
  head->OnGenericData = [&](TConHead *, TNodes nd, ByteSpan b) {
    note("gen " + std::to_string(nd) + " " + std::to_string(b.size()));
  };
  head->OnFpgaVersion = [&](TConHead *, TNodes, ByteSpan b) { note("fpga " + ToHex({b.begin(), b.end()})); };
  head->OnFpgaCalibrate = [&](TConHead *, TNodes, ByteSpan b) {
    note("cal " + std::to_string(b.size()) + " " + std::to_string(b[65]));
  };
  head->OnTalmiraStatus = [&](TConHead *, TNodes nd, ByteSpan b) {
    note("qyn " + std::to_string(nd) + " " + std::to_string(b.size()));
  };
  head->OnDateTime = [&](TConHead *, TNodes, const TV4DateTime &r, TDateTime) {
    note("clock " + ToHex({r.begin(), r.end()}));
  };
  int writes = 0;
  head->OnWrite = [&](TConNode *, const TConMsg &) { ++writes; };

  std::vector<uint8_t> cal(66, 0);
  cal[65] = 0x5A;
  struct Case {
    TConMsg msg;
    std::string expect;
  } cases[] = {
      {Reply(kHead, mtPrgAck, {2, 0x34, 0x12}), "ack 12 2/4660"},
      {Reply(kHead, mtPrgAck), "ack 12 0/0"}, // empty body reads as zero
      {Reply(kHead, mtAdcData, {1, 2, 3, 4}), "adc 01 02 03 04"},
      {Reply(kHead, mtTimeout), "timeout 12"},
      {Reply(kHead, mtAttitudeData, std::vector<uint8_t>(18)), "att 12 18"},
      {Reply(kHead, mtGenericData, std::vector<uint8_t>(9)), "gen 12 9"},
      {Reply(kHead, mtFpgaVersion, Hex("01 02 03 04 05 10 00 CD AB 0A 0B 0C 0D 0E")),
       "fpga 01 02 03 04 05 10 00 CD AB 0A 0B 0C 0D 0E"},
      {Reply(kHead, mtFpgaCalibrationData, cal), "cal 66 90"},
      {Reply(kHead, mtTalmiraStatus, std::vector<uint8_t>(40)), "qyn 12 40"},
      {Reply(kHead, mtDateTime, Hex("59 30 12 02 31 12 26")), "clock 59 30 12 02 31 12 26"},
      {Reply(kHead, mtDateTime, Hex("59")), "clock 59 00 00 00 00 00 00"}, // short: rest zero
      {Reply(kHead, 200, {1}), ""},                                        // unknown type
  };
  int n = 0;
  for (const Case &c : cases) {
    got.clear();
    head->SilentTicks = 3;
    head->TimedOut = true;
    Deliver(c.msg);
    ++n;
    EXPECT_EQ(got, c.expect) << "type " << int(c.msg.Type());
    EXPECT_EQ(writes, n);
    EXPECT_EQ(head->SilentTicks, 0);
    EXPECT_FALSE(head->TimedOut);
  }
  EXPECT_TRUE(head->FpgaVersionValid);
  EXPECT_EQ(head->FpgaVersionRec[kMsgHdrLen + 13], 0x0E);
  EXPECT_EQ(head->PrgAck, (TPrgReplyRec{0, 0}));
  // The attitude record is logged as it came.
  ASSERT_EQ(logger.records.size(), 1u);
  EXPECT_EQ(logger.records[0].Type(), mtAttitudeData);
}

// The version reply is kept, announced, and answered with the request for
// the user configuration; the user configuration makes the data valid.
TEST_F(HeadFixture, VersionThenUserConfiguration) {
  std::string got;
  head->OnVersion = [&](TConHead *, TNodes nd, const TVersionInfo &v) {
    got += "ver " + std::to_string(nd) + " " + std::to_string(v.Version) + " " + std::to_string(v.CodeSize) + ";";
  };
  head->OnBBUser = [&](TConHead *, TNodes nd, ByteSpan b) {
    got += "user " + std::to_string(nd) + " " + std::to_string(b.size()) + " " + std::to_string(b[6]) + ";";
  };
  TConMsg rec;
  head->GetVersionRec(rec);
  EXPECT_EQ(rec.Len(), 0);
  head->GetBBUserRec(rec);
  EXPECT_EQ(rec.Len(), 0);

  Deliver(Reply(kHead, mtVersionData, VersionBody(7, 1, kHead)));
  EXPECT_EQ(got, "ver 12 263 16384;");
  EXPECT_EQ(head->GetBoardType(), 1);
  EXPECT_EQ(head->GetBoardName(), "Sonar");
  ASSERT_EQ(link->received.size(), 1u);
  TConMsg expect(15);
  expect.SetSrc(nodes::Link);
  expect.SetDest(kHead);
  expect.SetType(mtSendBBUser);
  expect.SetSeq(kSeqLast);
  expect.SetNode(kHead);
  expect.SetStamp(link->received[0].Stamp());
  EXPECT_EQ(ToHex(link->received[0].Vector()), ToHex(expect.Vector()));

  EXPECT_FALSE(head->ConfigValid);
  Deliver(Reply(kHead, mtBBUserData, UserCfgBody(0, 0))); // board type 0 takes the version's
  EXPECT_EQ(got, "ver 12 263 16384;user 12 250 1;");
  EXPECT_TRUE(head->ConfigValid);

  // Both records go out whole, with the head's own address as source.
  head->SetNode(kHead); // unchanged address
  TConMsg ver, user;
  head->GetVersionRec(ver);
  head->GetBBUserRec(user);
  EXPECT_EQ(ver.Size(), kVersionRecLen);
  EXPECT_EQ(ver.Len(), kVersionRecLen);
  EXPECT_EQ(ver.Type(), mtVersionData);
  EXPECT_EQ(user.Size(), kBBUserRecLen);
  EXPECT_EQ(user.Src(), kHead);
  EXPECT_EQ(user[kMsgHdrLen + 6], 1);
  // The logger keeps them as soon as they are decoded, and again when a log
  // is about to start.
  ASSERT_EQ(logger.versions.size(), 1u);
  ASSERT_EQ(logger.users.size(), 1u);
  EXPECT_EQ(logger.users[0], user);
  EXPECT_EQ(logger.versions[0], ver);
  head->LogStateChanged(lsAboutToLog);
  ASSERT_EQ(logger.versions.size(), 2u);
  ASSERT_EQ(logger.users.size(), 2u);
  EXPECT_EQ(logger.users[1], user);
}

// Short and long replies never read or store past their records.
TEST_F(HeadFixture, RecordsOfTheWrongSize) {
  Deliver(Reply(kHead, mtVersionData, {0x07}));
  EXPECT_EQ(head->VersionInfo().Version, 7u);
  Deliver(Reply(kHead, mtBBUserData, std::vector<uint8_t>(4000, 0x11)));
  EXPECT_EQ(head->BBUserRec[kBBUserRecLen - 1], 0x11);
  Deliver(Reply(kHead, mtBBUserData, {})); // a header alone
  EXPECT_EQ(head->BBUserRec[kMsgHdrLen + 6], 0);
  Deliver(Reply(kHead, mtFpgaCalibrationData, {9}));
  EXPECT_EQ(head->FpgaCal[0], 9);
  EXPECT_EQ(head->FpgaCal[1], 0);
}

TEST_F(HeadFixture, UserConfigurationOfHeadType42RaisesNoEvent) {
  int seen = 0;
  head->OnBBUser = [&](TConHead *, TNodes, ByteSpan) { ++seen; };
  Deliver(Reply(kHead, mtBBUserData, UserCfgBody(15, 42)));
  EXPECT_EQ(seen, 0);
  EXPECT_TRUE(head->ConfigValid);
  EXPECT_EQ(head->BBUserRec[kMsgHdrLen + 46], 42);
  Deliver(Reply(kHead, mtBBUserData, UserCfgBody(15, 41)));
  EXPECT_EQ(seen, 1);
}

// Head data is taken only once the configuration is valid, or while a log
// replays; each complete record asks for the next one.
TEST_F(HeadFixture, HeadDataGate) {
  const TConMsg part = Reply(kHead, mtHeadData, {1, 2, 3});
  Deliver(part);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(link->received.empty());
  EXPECT_TRUE(logger.records.empty());

  logger.replaying = true; // no master while replaying: no request either
  Deliver(part);
  EXPECT_EQ(events, std::vector<std::string>{"data12"});
  EXPECT_TRUE(link->received.empty());
  logger.replaying = false;

  Configure();
  Deliver(part);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(Requests(), 1u);
  ASSERT_EQ(logger.records.size(), 2u);
  EXPECT_EQ(logger.records[1], part);
  const TConMsg &req = link->received.back();
  EXPECT_EQ(req.Size(), 19u);
  EXPECT_EQ(req.Len(), 19);
  EXPECT_EQ(req.Dest(), kHead);
  EXPECT_EQ(req.Src(), nodes::Link);

  head->SetAutoGetData(false);
  Deliver(part);
  EXPECT_EQ(Requests(), 1u);
  head->SetAutoGetData(true);
  head->SuppressSendData = true;
  Deliver(part);
  EXPECT_EQ(Requests(), 1u);
  head->SuppressSendData = false;
  head->SetForcedMaster(true); // master by override: the request is not its to make
  Deliver(part);
  EXPECT_EQ(Requests(), 1u);
  EXPECT_EQ(events.size(), 5u);
}

// Parts are joined into one record; a broken sequence is dropped with a
// debug line and no event.
TEST_F(HeadFixture, MultiPartHeadData) {
  Configure();
  Deliver(Reply(kHead, mtHeadData, {1, 2}, 0));
  Deliver(Reply(kHead, mtHeadData, {3}, 1));
  EXPECT_TRUE(events.empty());
  Deliver(Reply(kHead, mtHeadData, {4, 5}, 0x82));
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(data[0].Body().begin(), data[0].Body().end())), "01 02 03 04 05");
  EXPECT_EQ(data[0].Size(), kMsgHdrLen + 5);
  EXPECT_EQ(data[0].Len(), kMsgHdrLen + 5);
  EXPECT_EQ(Requests(), 1u);

  TraceRecorder trace;
  Deliver(Reply(kHead, mtHeadData, {1}, 0));
  Deliver(Reply(kHead, mtHeadData, {3}, 0x82)); // part 1 missing
  EXPECT_EQ(data.size(), 1u);
  EXPECT_TRUE(trace.Contains("Not in SEQ,  ABORTED Expect=1, Got=2"));
  Deliver(Reply(kHead, mtHeadData, {1}, 0));
  Deliver(Reply(kHead, mtHeadData, {}, kSeqAbort));
  Deliver(Reply(kHead, mtHeadData, {9}, 0x81)); // a last part without its first
  EXPECT_EQ(data.size(), 1u);
  Deliver(Reply(kHead, mtHeadData, {7}));
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[1].Body()[0], 7);
}

// A sonar's data is not followed by a request while the synchronisation
// holds a positioning ping; other addresses ask as usual.
TEST_F(HeadFixture, SyncPingHoldsSonarRequests) {
  TConGlobals globals; // current while it lives
  struct Case {
    TNodes src;
    bool syncOn, pending;
    size_t requests;
  } cases[] = {{5, true, true, 0}, {12, true, true, 1}, {5, false, true, 1}, {5, true, false, 1}};
  for (const Case &c : cases) {
    std::array<uint8_t, 27> sync{};
    sync[0] = c.syncOn;
    globals.SetTxpdrSync(sync);
    globals.SetPositioningPingPending(c.pending);
    link->received.clear();
    head->ConfigValid = true;
    events.clear();
    Deliver(Reply(c.src, mtHeadData, {1}));
    EXPECT_EQ(events.size(), 1u) << int(c.src);
    EXPECT_EQ(Requests(), c.requests) << int(c.src) << " sync " << c.syncOn << " pending " << c.pending;
  }
}

// Spectrum and test data ask for more before they are used; FPGA test data
// does not ask, and splits its header from its samples.
TEST_F(HeadFixture, SpectrumTestAndFpgaTestData) {
  struct Probe : TConHead {
    std::vector<std::string> *log;
    explicit Probe(std::vector<std::string> *l) : log(l) {}
    void SpectrumData(const TConMsg &m) override { log->push_back("spect " + std::to_string(m.Body().size())); }
    void TestData(const TConMsg &m) override { log->push_back("test " + std::to_string(m.Body().size())); }
    void SendData() override { log->push_back("req"); }
  };
  std::vector<std::string> log;
  head = std::make_unique<Probe>(&log);
  head->SetNode(kHead);
  head->SetPriority(1);
  head->SetConnection(&x);
  head->SetActive(true);
  Deliver(Reply(kHead, mtSpectData, {1}, 0));
  Deliver(Reply(kHead, mtSpectData, {2}, 0x81));
  Deliver(Reply(kHead, mtTestData, {1, 2, 3}));
  EXPECT_EQ(log, (std::vector<std::string>{"req", "spect 2", "req", "test 3"}));

  std::string fpga;
  head->OnFpgaTestData = [&](TConHead *, TNodes, ByteSpan hdr, const std::vector<uint16_t> &samples) {
    fpga = std::to_string(hdr.size()) + ":";
    for (uint16_t s : samples) fpga += " " + std::to_string(s);
  };
  std::vector<uint8_t> body(10, 0);
  body.insert(body.end(), {0x01, 0x00, 0x02});
  Deliver(Reply(kHead, mtFpgaTestData, {body.begin(), body.begin() + 12}, 0));
  Deliver(Reply(kHead, mtFpgaTestData, {0x02, 0x01, 0xFF}, 0x81)); // odd byte left over
  EXPECT_EQ(fpga, "10: 1 258");
  EXPECT_EQ(log.size(), 4u);
  fpga.clear();
  Deliver(Reply(kHead, mtFpgaTestData, {1, 2, 3})); // shorter than its header
  EXPECT_EQ(fpga, "");
  EXPECT_EQ(logger.records.size(), 2u);
}

// Multibeam parts are logged as they come and never again as a whole.
TEST_F(HeadFixture, MultibeamDataLoggedOnceAsParts) {
  const TConMsg early = Reply(kHead, mtTalmiraData, {9});
  Deliver(early);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(logger.records.size(), 1u);

  Configure();
  logger.records.clear();
  Deliver(Reply(kHead, mtTalmiraData, {1, 2}, 0));
  Deliver(Reply(kHead, mtTalmiraData, {3}, 0x81));
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(data[0].Body().begin(), data[0].Body().end())), "01 02 03");
  EXPECT_EQ(logger.records.size(), 2u);
  EXPECT_EQ(logger.records[1].Seq(), 0x81);
  EXPECT_EQ(Requests(), 1u);
  EXPECT_FALSE(head->LogSuppressed);

  // Zoom data: its own reassembler, no request.
  Deliver(Reply(kHead, mtTalmiraZoomData, {5}, 0x80));
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(logger.records.size(), 3u);
  EXPECT_EQ(Requests(), 1u);

  // Head data after multibeam data is logged as usual.
  Deliver(Reply(kHead, mtHeadData, {4}));
  EXPECT_EQ(logger.records.size(), 4u);
}

// Only a complete multibeam message keeps itself from being logged again:
// multibeam data that never completes (it came before the configuration,
// or its last part is still on the way) leaves the head data behind it
// logged as usual.
TEST_F(HeadFixture, HeadDataAfterIncompleteMultibeamDataIsLogged) {
  Deliver(Reply(kHead, mtTalmiraData, {9})); // before the configuration
  Configure();
  logger.records.clear();
  Deliver(Reply(kHead, mtHeadData, {4}));
  ASSERT_EQ(logger.records.size(), 1u);
  EXPECT_EQ(logger.records[0].Type(), mtHeadData);

  Deliver(Reply(kHead, mtTalmiraData, {1, 2}, 0)); // a first part only
  Deliver(Reply(kHead, mtHeadData, {5}));
  ASSERT_EQ(logger.records.size(), 3u);
  EXPECT_EQ(logger.records[2].Type(), mtHeadData);
  EXPECT_FALSE(head->LogSuppressed);
}

// Fast-scan data is rebuilt into a standard head-data record with the last
// stored parameter block; nothing happens before the configuration and the
// block are there.
TEST_F(HeadFixture, FastScanData) {
  std::vector<std::string> scans;
  head->OnScanData = [&](TConHead *, TNodes nd, ByteSpan b) {
    scans.push_back(std::to_string(nd) + ":" + std::to_string(b.size()));
  };
  const std::vector<uint8_t> scanBody = Hex("0C 00 21 01 00 40 01 03 00 0A 0B 0C");
  Deliver(Reply(kHead, mtScanData, scanBody));
  Configure();
  Deliver(Reply(kHead, mtScanData, scanBody)); // no parameter block stored yet
  EXPECT_TRUE(scans.empty());
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(link->received.empty());

  Deliver(Reply(kHead, mtScanHeader, std::vector<uint8_t>(31, 0)));
  Deliver(Reply(kHead, mtScanData, {scanBody.begin(), scanBody.begin() + 5}, 0));
  Deliver(Reply(kHead, mtScanData, {scanBody.begin() + 5, scanBody.end()}, 0x81));
  EXPECT_EQ(scans, std::vector<std::string>{"12:12"});
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].Type(), mtHeadData);
  EXPECT_EQ(data[0].Src(), kHead);
  const ByteSpan b = data[0].Body();
  EXPECT_EQ(ToHex({b.end() - 3, b.end()}), "0A 0B 0C");
  EXPECT_EQ(Requests(), 1u);
  ASSERT_EQ(logger.records.size(), 1u); // the rebuilt record
  EXPECT_EQ(logger.records[0].Type(), mtHeadData);
}

TEST_F(HeadFixture, HeadClockConverts) {
  std::vector<TDateTime> times;
  head->OnDateTime = [&](TConHead *, TNodes, const TV4DateTime &, TDateTime t) { times.push_back(t); };
  Deliver(Reply(kHead, mtDateTime, Hex("59 30 12 05 31 12 26")));
  ASSERT_EQ(times.size(), 1u);
  EXPECT_NEAR(times[0], EncodeDate(2026, 12, 31) + EncodeTime(12, 30, 59, 0), 1e-9);
}

// Status alives come from the responder addresses with exactly 26 bytes;
// everything else is an ordinary alive.
TEST_F(HeadFixture, StatusAliveOrOrdinaryAlive) {
  std::vector<TNodes> alives;
  head->OnAlive = [&](TConHead *, TNodes nd, ByteSpan) { alives.push_back(nd); };
  std::vector<uint8_t> status(11, 0);
  status[9] = 0x01; // charger board present
  Deliver(Reply(87, mtAlive, status));
  EXPECT_TRUE(head->StatusAlivesSeen);
  EXPECT_EQ(head->StatusAlive[9], 1);
  EXPECT_EQ(head->ConfigState() & 1, 1);
  EXPECT_EQ(alives, (std::vector<TNodes>{87}));

  Deliver(Reply(85, mtAlive, std::vector<uint8_t>(12, 0)));
  Deliver(Reply(12, mtAlive, status)); // 26 bytes, but not a responder
  Deliver(Reply(85, mtAlive, std::vector<uint8_t>(3, 0)));
  EXPECT_EQ(alives, (std::vector<TNodes>{87, 85, 12, 85}));
}

TEST_F(HeadFixture, AuxText) {
  std::vector<std::string> texts;
  head->OnAux = [&](TConHead *, TNodes nd, const std::string &s) { texts.push_back(std::to_string(nd) + ":" + s); };
  auto aux = [](TNodes src, TNodes dest, uint16_t count, const std::string &text) {
    std::vector<uint8_t> b{uint8_t(count), uint8_t(count >> 8)};
    b.insert(b.end(), text.begin(), text.end());
    TConMsg m = Reply(src, mtAuxData, b);
    m.SetDest(dest);
    return m;
  };
  Deliver(aux(kHead, 255, 0, "ignored"));
  Deliver(aux(kHead, 255, 2, "OKAY"));
  Deliver(aux(kHead, 255, 900, "cut")); // a count past the message
  EXPECT_EQ(texts, (std::vector<std::string>{"12:OK", "12:cut"}));
  EXPECT_TRUE(head->AuxQueue.empty());
  EXPECT_EQ(logger.records.size(), 3u);

  Deliver(aux(0, 0, 4, "ping")); // typed at the surface: echoed to the head's port
  EXPECT_EQ(head->AuxQueue, std::deque<std::string>{"ping"});
  head->SetPriority(0); // not master: nothing to the head
  Deliver(aux(0, 0, 4, "pong"));
  EXPECT_EQ(head->AuxQueue.size(), 1u);
  EXPECT_EQ(texts.size(), 4u);
}

TEST_F(HeadFixture, PerformanceAndLinkSearchAnswers) {
  int perf = 0;
  head->OnPerformance = [&](TConHead *, TNodes nd) { perf += nd; };
  Deliver(Reply(33, mtPerformanceData));
  EXPECT_EQ(perf, 33);
  ASSERT_EQ(link->received.size(), 1u);
  EXPECT_EQ(link->received[0].Type(), mtSendPerformanceData);
  EXPECT_EQ(link->received[0].Dest(), 33);
  EXPECT_EQ(link->received[0].Size(), 15u);

  TraceRecorder trace;
  Deliver(Reply(kHead, mtLinkSearch));
  EXPECT_TRUE(trace.Contains("RECEIVED LINKSEARCH OKAY"));
  ASSERT_EQ(link->received.size(), 2u);
  EXPECT_EQ(link->received[1].Type(), mtLinkSearchAck);
  EXPECT_EQ(link->received[1].Dest(), kHead);
  head->SetPriority(0);
  Deliver(Reply(kHead, mtLinkSearch));
  EXPECT_EQ(link->received.size(), 2u);
}

TEST(ConHead, CannedMessagesFollowTheAddress) {
  TConHead head;
  head.SetNode(41);
  struct Case {
    const TConMsg *msg;
    size_t size;
    uint8_t type;
  } cases[] = {{&head.CmdMsg, 15, 0},
               {&head.AuxMsg, 118, mtAuxData},
               {&head.SendDataMsg, 19, mtSendData},
               {&head.LinkSearchAckMsg, 15, mtLinkSearchAck}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.msg->Size(), c.size);
    EXPECT_EQ(c.msg->Len(), c.size);
    EXPECT_EQ(c.msg->Type(), c.type);
    EXPECT_EQ(c.msg->Src(), nodes::Link);
    EXPECT_EQ(c.msg->Dest(), 41);
    EXPECT_EQ(c.msg->Node(), 41);
    EXPECT_EQ(c.msg->Seq(), kSeqLast);
  }
  EXPECT_TRUE(head.AutoGetData());
  EXPECT_EQ(head.BaseClock, 50500000u);
  EXPECT_EQ(head.SecondClock, 101000000u);
  EXPECT_EQ(head.MinDivider, 18);
  EXPECT_TRUE(head.IsHeadNode());
  EXPECT_THROW(head.CheckParamsValid(), std::logic_error);
}

TEST(ConHead, BoardNamesAndAddresses) {
  TConHead head;
  auto setBoard = [&](uint8_t board, uint8_t headType) {
    head.VersionRec[kMsgHdrLen + 1] = board;
    head.BBUserRec[kMsgHdrLen + 46] = headType;
  };
  struct Case {
    uint8_t board, headType;
    const char *name;
  } cases[] = {{0, 0, "Qel"}, {10, 0, "Transponder"}, {7, 0, ""}, {15, 33, "GBT(33)"}};
  for (const Case &c : cases) {
    setBoard(c.board, c.headType);
    EXPECT_EQ(head.GetBoardName(), c.name) << int(c.board);
  }
  head.VersionRec[kMsgHdrLen + 1] = 0x1A; // bits above 11 do not count
  EXPECT_EQ(head.GetBoardType(), 10);
  EXPECT_EQ(TConHead::IPToStr(0xC0A8010Au), "192.168.1.10");
  EXPECT_EQ(TConHead::IPToStr(0), "0.0.0.0");
}
