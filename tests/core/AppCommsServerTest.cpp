// The application command server over real sockets on 127.0.0.1: records
// byte for byte, Get replies to the asker only, Set events, pushes to every
// client, records too short for their command, refused hosts.

#include "core/remote/AppCommsServerSocket.h"

#include "AppCmdTestClient.h"
#include "SocketTestSupport.h"
#include "TestSupport.h"

#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>


namespace {

std::string AppCmdHex(const std::string &bytes) {
  return testing_support::ToHex(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

using AppCmdClient = testing_support::AppCmdTestClient;

struct CommandServer : ::testing::Test {
  CommandServer() {
    server.SetPort(0);
    EXPECT_TRUE(server.Open());
    server.OnCommand = [this](QObject *, ByteSpan rec) { commands.push_back(std::string(AsText(rec))); };
  }
  std::unique_ptr<AppCmdClient> Connect() {
    auto c = std::make_unique<AppCmdClient>(server.ListeningPort());
    const int before = server.ActiveConnections();
    EXPECT_TRUE(socket_test::WaitUntil([&] { return server.ActiveConnections() > before - 1 && c->Connected(); }));
    return c;
  }
  void WaitConnections(int n) {
    ASSERT_TRUE(socket_test::WaitUntil([&] { return server.ActiveConnections() == n; }));
  }
  void WaitCommands(size_t n) {
    ASSERT_TRUE(socket_test::WaitUntil([&] { return commands.size() >= n; }));
  }

  TAppCommsServerSocket server;
  std::vector<std::string> commands;
};

} // namespace

// The record builders against the layouts: length word, code, payload.
TEST(AppCommandRecords, EachPayloadKindByteForByte) {
  struct Case {
    std::string record, hex;
  } cases[] = {
      {AppCmdNone(1), "03 00 01"},
      {AppCmdByte(104, 1), "04 00 68 01"},
      {AppCmdInteger(52, -2), "07 00 34 FE FF FF FF"},
      {AppCmdTwoIntegers(55, 3, 258), "0B 00 37 03 00 00 00 02 01 00 00"},
      {AppCmdDouble(2, 1475.0), "0B 00 02 00 00 00 00 00 0C 97 40"},
      {AppCmdText(8, "Sonar"), "09 00 08 53 6F 6E 61 72 00"},
      {AppCmdText(13, ""), "04 00 0D 00"},
      {AppCmdRecord(22, TAppCmdFormPos{2, -8, 16, 1024, 0x12345678}.Bytes()),
       "14 00 16 02 F8 FF FF FF 10 00 00 00 00 04 00 00 78 56 34 12"},
      {AppCmdRecord(45, TAppCmdFormBorder{2, 7, 3}.Bytes()), "09 00 2D 02 07 03 00 00 00"},
      {AppCmdRecord(19, TAppCmdNodePos{20, 1, -1, 2, 3}.Bytes()),
       "14 00 13 14 01 00 00 00 FF FF FF FF 02 00 00 00 03 00 00 00"},
  };
  for (const Case &c : cases) EXPECT_EQ(AppCmdHex(c.record), c.hex);

  const std::string aux = AppCmdAuxRecord(248, "ABC");
  ASSERT_EQ(aux.size(), 257u);
  EXPECT_EQ(AppCmdHex(aux.substr(0, 6)), "F8 03 41 42 43 00");
  EXPECT_EQ(aux.find_first_not_of('\0', 5), std::string::npos);
  const std::string longAux = AppCmdAuxRecord(1, std::string(300, 'x'));
  EXPECT_EQ(uint8_t(longAux[1]), 255);
  EXPECT_EQ(longAux[256], 'x');
  // A text too long for one record is cut to the largest record.
  const std::string longText = AppCmdText(8, std::string(70000, 'y'));
  EXPECT_EQ(longText.size(), 65535u);
  EXPECT_EQ(longText.back(), '\0');
}

// Get VOS replies to the asker alone with code 2 and the value; Set VOS
// calls the event and sends nothing back; the value then pushed reaches
// every client, the sender included.
TEST_F(CommandServer, GetRepliesToTheAskerSetCallsTheEventPushesReachAll) {
  double vos = 1475;
  server.OnGetVOS = [&] { return vos; };
  server.OnSetVOS = [&](double v) {
    vos = std::min(v, 2000.0);
    server.Broadcast(AppCmdDouble(appcmd::VOS, vos));
  };
  auto a = Connect();
  auto b = Connect();
  WaitConnections(2);

  a->Send(AppCmdNone(3));
  ASSERT_TRUE(a->WaitRecords(1));
  EXPECT_EQ(AppCmdHex(a->Records()[0]), "0B 00 02 00 00 00 00 00 0C 97 40");

  a->Clear();
  a->Send(AppCmdDouble(4, 2500));
  ASSERT_TRUE(a->WaitRecords(1));
  ASSERT_TRUE(b->WaitRecords(1));
  EXPECT_EQ(a->Records()[0], AppCmdDouble(2, 2000));
  EXPECT_EQ(b->Records(), a->Records()); // b never had the Get reply
  EXPECT_EQ(vos, 2000);
  EXPECT_EQ(commands.size(), 2u);
}

// A table of commands and the reply each gives (none for Set and action
// commands, for value codes, pushed-only codes, unknown codes and records
// too short for their payload), with the events they call.
TEST_F(CommandServer, CommandsTheirRepliesAndEvents) {
  std::vector<std::string> calls;
  auto note = [&](std::string s) { calls.push_back(std::move(s)); };
  server.OnGetApp = [] { return std::string("Sonar"); };
  server.OnSetApp = [&](const std::string &t) { note("app " + t); };
  server.OnGetTextBox = [](int i) { return i == 3 ? std::string("ROV") : std::string(); };
  server.OnSetTextBox = [&](int i, const std::string &t) { note("box " + std::to_string(i) + " " + t); };
  server.StartLog = [&](const std::string &t) { note("log " + t); };
  server.Closedown = [&] { note("close"); };
  server.OnReplayPause = [&](bool on) { note(on ? "pause on" : "pause off"); };
  server.OnAppletGetColour = [](int i) { return i * 10; };
  server.OnAppletSetColour = [&](int i, int s) { note("colour " + std::to_string(i) + " " + std::to_string(s)); };
  server.OnGetFormPos = [] { return TAppCmdFormPos{2, 1, 2, 3, 4}; };
  server.OnSetFormPos = [&](const TAppCmdFormPos &p) { note("pos " + std::to_string(p.Width)); };
  server.OnGetINSMode = [] { return uint8_t(1); };
  server.OnGetReplay = [] { return std::string("r.V4LOG"); };
  server.OnGetReplayCont = [] { return true; };
  server.OnGetExeName = [] { return std::string("/opt/drosna"); };
  TAttData att;
  att.Time = 0x01020304;
  att.Roll = -1500;
  att.Pitch = 2500;
  server.OnGetAttitude = [att] { return att; };
  server.OnSetAttitude = [&](const TAttData &a) { note("att " + std::to_string(a.Roll) + " " + std::to_string(a.Pitch)); };
  server.OnGetShipCompass = [] {
    TCompassRec c;
    c.Heading = 90;
    c.Flags = TCompassRec::cfHeading;
    return c;
  };
  server.OnSetSubCompass = [&](const TCompassRec &c) { note("sub " + std::to_string(int(c.Heading))); };
  std::string attBytes(TAttData::kSize, '\0');
  att.Store(MutableByteSpan(reinterpret_cast<uint8_t *>(attBytes.data()), attBytes.size()));
  TCompassRec sub;
  sub.Heading = 181;
  std::string subBytes(TCompassRec::kSize, '\0');
  sub.Store(MutableByteSpan(reinterpret_cast<uint8_t *>(subBytes.data()), subBytes.size()));
  std::string compass88 = "5B 00 59 00 00 00 00 00 80 56 40"; // heading 90
  for (int i = 8; i < 32; ++i) compass88 += " 00";
  compass88 += " 01"; // flags: heading
  for (int i = 33; i < 88; ++i) compass88 += " 00";

  std::string zeros32;
  for (int i = 0; i < 32; ++i) zeros32 += " 00";
  struct Case {
    std::string send;
    std::string reply; // hex, "" for none
    std::string call;  // "" for none
  } cases[] = {
      {AppCmdNone(9), "09 00 08 53 6F 6E 61 72 00", ""},
      {AppCmdText(10, "Bathy"), "", "app Bathy"},
      {AppCmdByte(76, 3), "08 00 4B 33 52 4F 56 00", ""},
      {AppCmdText(77, "5Hello"), "", "box 5 Hello"},
      {AppCmdText(77, "9"), "", "box 9 "},
      {AppCmdText(77, "ABC"), "", ""},
      {AppCmdText(33, "run1.V4LOG"), "", "log run1.V4LOG"},
      {AppCmdByte(29, 1), "", "pause on"},
      {AppCmdInteger(54, 2), "0B 00 37 02 00 00 00 14 00 00 00", ""},
      {AppCmdTwoIntegers(56, 1, 4), "", "colour 1 4"},
      {AppCmdNone(23), "14 00 16 02 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00", ""},
      {AppCmdRecord(24, TAppCmdFormPos{0, 0, 0, 640, 480}.Bytes()), "", "pos 640"},
      {AppCmdNone(105), "04 00 68 01", ""},
      {AppCmdNone(30), "0B 00 1A 72 2E 56 34 4C 4F 47 00", ""},
      {AppCmdNone(31), "04 00 1C 01", ""},
      {AppCmdNone(32), "04 00 1D 00", ""},
      {AppCmdNone(49), "0F 00 30 2F 6F 70 74 2F 64 72 6F 73 6E 61 00", ""},
      // Node position unanswered: the node and four zero fields.
      {AppCmdByte(20, 7), "14 00 13 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", ""},
      // Attitude (18 bytes) and compass (88 bytes) records, as they stand.
      {AppCmdNone(87), "15 00 56 04 03 02 01 00 00 00 00 00 00 24 FA FF FF C4 09 00 00", ""},
      {AppCmdRecord(88, attBytes), "", "att -1500 2500"},
      {AppCmdNone(90), compass88, ""},
      {AppCmdRecord(94, subBytes), "", "sub 181"},
      {AppCmdRecord(94, subBytes.substr(0, 87)), "", ""},
      // Not assigned: the default value; the menu's default is shown.
      {AppCmdNone(62), "0B 00 3D 00 00 00 00 00 00 00 00", ""},
      {AppCmdNone(73), "07 00 48 00 01 01 01", ""},
      {AppCmdNone(111), "23 00 6E" + zeros32, ""},
      // Nothing: value codes, unknown codes, short records.
      {AppCmdNone(110), "", ""},
      {AppCmdNone(113), "", ""},
      {AppCmdNone(0), "", ""},
      {AppCmdDouble(2, 1), "", ""},
      {AppCmdRecord(24, std::string(16, '\0')), "", ""},
      {AppCmdNone(76), "", ""},
      {AppCmdNone(20), "", ""},
      {AppCmdNone(29), "", ""},
      {AppCmdNone(1), "", "close"},
  };
  auto a = Connect();
  auto other = Connect();
  WaitConnections(2);
  size_t sent = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(AppCmdHex(c.send));
    a->Clear();
    calls.clear();
    a->Send(c.send);
    WaitCommands(++sent);
    if (c.reply.empty()) {
      // A following Get proves that nothing came before its reply.
      a->Send(AppCmdNone(9));
      WaitCommands(++sent);
      ASSERT_TRUE(a->WaitRecords(1));
      EXPECT_EQ(a->Records()[0], AppCmdText(8, "Sonar"));
    } else {
      ASSERT_TRUE(a->WaitRecords(1));
      EXPECT_EQ(AppCmdHex(a->Records()[0]), c.reply);
    }
    EXPECT_EQ(calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    EXPECT_EQ(commands.back().substr(0, 3), (c.reply.empty() ? AppCmdNone(9) : c.send).substr(0, 3));
  }
  EXPECT_TRUE(other->Records().empty());
}

// A host that is not on the allow-list is closed at once: its commands
// reach no event.
TEST_F(CommandServer, RefusesHostsOutsideTheAllowList) {
  std::vector<std::string> refused;
  server.OnClientRefused = [&](QObject *, const std::string &address) { refused.push_back(address); };
  server.SetAllowedHosts({QHostAddress("192.0.2.7")}, false);
  bool closed = false;
  server.Closedown = [&] { closed = true; };
  socket_test::RawPeer peer(server.ListeningPort());
  ASSERT_TRUE(peer.Connected());
  peer.Send(std::string("#0003") + AppCmdNone(1));
  ASSERT_TRUE(socket_test::WaitUntil([&] { return peer.ClosedByServer(); }));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0], "127.0.0.1");
  EXPECT_FALSE(closed);
  EXPECT_TRUE(commands.empty());
}

// A handler that answers the asker (a refusal) reaches that client only.
TEST_F(CommandServer, AHandlerCanAnswerTheAskerAlone) {
  server.StartLog = [&](const std::string &) { server.ReplyToSender(AppCmdText(appcmd::StartLog, "Refused")); };
  auto a = Connect();
  auto b = Connect();
  WaitConnections(2);
  EXPECT_FALSE(server.ReplyToSender(AppCmdNone(1))); // outside a command
  a->Send(AppCmdText(appcmd::StartLog, "/etc/x"));
  ASSERT_TRUE(a->WaitRecords(1));
  EXPECT_EQ(a->Records()[0], AppCmdText(appcmd::StartLog, "Refused"));
  b->Send(AppCmdNone(9));
  ASSERT_TRUE(b->WaitRecords(1));
  EXPECT_EQ(b->Records().size(), 1u); // the Get reply alone
}
