// The data module: its creation, start and shut-down orders, the routing of
// device lines into the processors and the global-state node, the values
// pushed to the command server's clients, the link group's status, the
// logging status and the start on unusable settings.

#include "ShellFixtures.h"
#include "core/base/Nmea.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/ConGeneric.h"
#include "core/exchange/GenericData.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrlV4.h"
#include "ins/ConAttitude.h"
#include "ins/ConSolvaneComms.h"
#include "links/ConQelCom.h"
#include "links/ConQelGroup.h"
#include "logging/Logger.h"
#include "platform/DiskSpace.h"
#include "shell/AboutBox.h"
#include "shell/ProgramSeams.h"
#include "sonar/node/ConSonarSound.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <map>

using namespace shell_test;
using testing_support::MessageRecorder;
using testing_support::RecordingNode;
using testing_support::TraceRecorder;

namespace {

// Puts the frame of an NMEA sentence around a bare body. The checksum is taken over the body
// alone, so callers pass the text without the dollar sign and the asterisk, as in "GPHDT,77.5,T".
std::string Checked(const std::string &body) { return "$" + body + "*" + NmeaChecksum(body) + "\r\n"; }

// A device line as the link group hands it on: generic data from 255.
TConMsg GenericLine(TNodes node, TGenericType type, const std::string &line) {
  TConMsg m;
  // The data type is passed apart from the node address, so a test can send a node a line whose
  // type does not belong to it and check that it is ignored.
  MakeGenericDataMsg(m, nodes::Link, node, node, type, AsBytes(line), 46000.5);
  return m;
}

// An auxiliary-string message (mtAuxData) to a node.
TConMsg AuxLine(TNodes node, const std::string &line) {
  // Text begins at byte 17, straight after a 16-bit little-endian length at bytes 15 and 16. A
  // line of 10 characters thus gives a message of 27 bytes with 10 stored at offset 15.
  TConMsg m(17 + line.size());
  m.SetType(mtAuxData);
  m.SetSrc(nodes::Link);
  m.SetDest(node);
  m.SetSeq(kSeqLast);
  // The length field holds 16 bits, so a line must stay below 65536 characters or the stored
  // length no longer matches the text.
  StoreLE(m.MutableBytes(), 15, uint16_t(line.size()));
  for (size_t i = 0; i < line.size(); ++i) m[17 + i] = uint8_t(line[i]);
  return m;
}

} // namespace

TEST(DataMod, CreatesStartsAndWiresInItsOrder) {
  DataModRig r;
  const std::vector<std::string> expected = {
      "create AppReg", "create TimerList", "create Logger", "create TimeNow", "create MainConnection",
      "create QelGroup", "create AppCommsServer", "create ConGlobals1", "create SonarSound", "create ConGenericGPS",
      "create ConGenericCompass", "create ConGenericPTrk", "create AboutDlg", "create ConAttitude1",
      "create ConGenericAuxDevice", "create ConGenericBarometer", "create ConGenericSubCompass",
      "create ConGenericDepth", "create ConGenericBeaconB16", "create ConGenericBeaconB17",
      "create ConGenericBeaconB18", "create ConGenericSBGShip", "create ConGenericSBGSub", "create ConNavCentre",
      "create ConGenericVehicle", "create ConGenericVehCtrl", "create ConGenericMarker",
      "create ConGenericResponder", "create ConGenericResponder2", "create ConGenericResponder3",
      "create ConGenericResponder4", "create ConGenericResponder5",
      // The start of each component that has one, in the same order.
      "loaded AppReg", "loaded Logger", "loaded QelGroup", "loaded generic nodes",
      // The creation handler.
      "processors", "subscriptions", "version", "event log"};
  // The whole list is compared, so a component that is added, dropped or moved in the data module
  // fails here until the expected order is changed with it.
  EXPECT_EQ(r.dm->Steps(), expected);

  // The generic nodes: addresses, priority 0, classes.
  const std::map<TNodes, std::string> names = {
      {245, "ConGenericGPS"},        {246, "ConGenericCompass"},   {247, "ConGenericPTrk"},
      {248, "ConGenericAuxDevice"},  {229, "ConGenericBarometer"}, {228, "ConGenericSubCompass"},
      {227, "ConGenericDepth"},      {216, "ConGenericBeaconB16"}, {217, "ConGenericBeaconB17"},
      {218, "ConGenericBeaconB18"},  {239, "ConGenericSBGShip"},   {238, "ConGenericSBGSub"},
      {212, "ConGenericVehicle"},    {213, "ConGenericVehCtrl"},   {211, "ConGenericMarker"},
      {85, "ConGenericResponder"},   {86, "ConGenericResponder2"}, {87, "ConGenericResponder3"},
      {88, "ConGenericResponder4"},  {89, "ConGenericResponder5"}};
  // The loop below looks up only the nodes named in the table. This count is what catches a
  // generic node that was created but is not listed.
  ASSERT_EQ(r.dm->GenericNodes().size(), names.size());
  for (const auto &[node, name] : names) {
    TConGeneric *g = r.dm->GenericNode(node);
    ASSERT_NE(g, nullptr) << name;
    EXPECT_EQ(g->Name(), name);
    EXPECT_EQ(g->Priority(), 0) << name;
    // Address 85, the first responder, is the one node of class atQel. The further responders at
    // 86 to 89 are atGeneric like the rest.
    EXPECT_EQ(g->ConClass(), node == 85 ? atQel : atGeneric) << name;
    EXPECT_EQ(g->Connection(), r.dm->MainConnection()) << name;
    EXPECT_EQ(g->RegCtrl(), r.dm->AppReg()) << name;
  }
  // The shared objects reach each other.
  EXPECT_EQ(r.dm->Logger()->Connection(), r.dm->MainConnection());
  EXPECT_EQ(r.dm->MainConnection()->Logger(), r.dm->Logger());
  EXPECT_EQ(r.dm->MainConnection()->RegCtrl(), r.dm->AppReg());
  EXPECT_NE(r.dm->MainConnection()->PeerFactory(), nullptr);
  EXPECT_EQ(r.dm->ConGlobals1()->Key(), "System");
  EXPECT_EQ(r.dm->SonarSound()->Key(), "Sound");
  EXPECT_EQ(r.dm->ConAttitude1()->Key(), "Heads\\Att 60");
  EXPECT_EQ(CurrentGlobals.Get(), r.dm->ConGlobals1());
  EXPECT_TRUE(r.dm->Logger()->EventLogOpen());
  // The service flag of the settings store is the global-state node's.
  std::vector<std::string> apps;
  // The same listing is asked for twice with only the service mode changed in between. The hidden
  // application then appears, so the store must take the flag from the node at the time of the
  // call and not keep a copy from the start.
  r.dm->AppReg()->WriteAppAccess("Setup", 1 | 4);
  r.dm->AppReg()->ListApps(apps, 1);
  EXPECT_EQ(std::count(apps.begin(), apps.end(), "Setup"), 0);
  r.dm->ConGlobals1()->SetServiceMode(true);
  r.dm->AppReg()->ListApps(apps, 1);
  EXPECT_EQ(std::count(apps.begin(), apps.end(), "Setup"), 1);
}

// Built without seams, the module has no sound node. Apart from the two checks on the parts, the
// test passes by getting through switching on, two global-value changes, switching off and
// destruction without that node.
TEST(DataMod, WithoutLaterPartsItStartsAndEndsAlike) {
  testing_support::FakeClock clock;
  testing_support::TempRegistry settings;
  ScopedEnv home("DROSNA_HOME", testing_support::TempDir());
  // The clock, the settings store and DROSNA_HOME are set up before the module because its
  // constructor already loads settings and opens the event log. They must also outlive it.
  auto dm = std::make_unique<TDataMod>();
  EXPECT_NE(dm->AppCommsServer(), nullptr); // the program's own
  EXPECT_EQ(dm->SonarSound(), nullptr);
  dm->SwitchOnNodes(false);
  dm->ConGlobals1()->SetVOS(1500);
  dm->ConGlobals1()->SetHeadCfgDialogOpen(false);
  dm->SwitchOffNodes();
  dm.reset();
}

TEST(DataMod, TheProgramsDataModuleHasTheSoundNode) {
  testing_support::FakeClock clock;
  testing_support::TempRegistry settings;
  ScopedEnv home("DROSNA_HOME", testing_support::TempDir());
  auto dm = std::make_unique<TDataMod>(ProgramSeams());
  auto *sound = dynamic_cast<TConSonarSound *>(dm->SonarSound());
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->Key(), "Sound");
  // The module is the Qt parent and so deletes the node. The raw pointer in this test must not be
  // used after the reset below.
  EXPECT_EQ(sound->parent(), dm.get());
  const auto &steps = dm->Steps();
  EXPECT_NE(std::find(steps.begin(), steps.end(), "create SonarSound"), steps.end());
  dm.reset();
}

// The attitude node is "ConAttitude1" at "Heads\Att 60", switched with the
// application, and its records reach the global state.
TEST(DataMod, TheProgramsDataModuleHasTheAttitudeNode) {
  testing_support::FakeClock clock;
  testing_support::TempRegistry settings;
  ScopedEnv home("DROSNA_HOME", testing_support::TempDir());
  auto dm = std::make_unique<TDataMod>(ProgramSeams());
  auto *att = dynamic_cast<TConAttitude *>(dm->ConAttitude1());
  ASSERT_NE(att, nullptr);
  EXPECT_EQ(att->objectName(), "ConAttitude1");
  EXPECT_EQ(att->Key(), "Heads\\Att 60");
  EXPECT_TRUE(att->AutoGetData());
  dm->SwitchOnNodes(false);
  EXPECT_TRUE(att->Active());
  // The record is a message header followed by the attitude data. Roll lies 10 bytes and pitch 14
  // bytes into that data, each a 32-bit little-endian integer, and the values differ in sign and
  // size so that swapped fields would show.
  TConMsg rec(kMsgHdrLen + TAttData::kSize);
  rec.SetSrc(att->Node());
  rec.SetType(mtAttitudeData);
  rec.SetSeq(kSeqLast);
  StoreLE<int32_t>(rec.MutableBytes(), kMsgHdrLen + 10, -2500);
  StoreLE<int32_t>(rec.MutableBytes(), kMsgHdrLen + 14, 1250);
  // The record is handed straight to the node without passing through the exchange. What is tested
  // is the way from the node's own decoding to the global state.
  att->Write(rec);
  EXPECT_EQ(dm->ConGlobals1()->Attitude().Roll, -2500);
  EXPECT_EQ(dm->ConGlobals1()->Attitude().Pitch, 1250);
  dm->SwitchOffNodes();
  EXPECT_FALSE(att->Active());
  dm.reset();
}

// A "Comms" entry of kind 21 gives the link group an INS link, even while
// the entry is not enabled (the link reads its own "Enabled").
TEST(DataMod, TheProgramsLinkGroupHasTheInsLink) {
  testing_support::FakeClock clock;
  testing_support::TempRegistry settings;
  ScopedEnv home("DROSNA_HOME", testing_support::TempDir());
  auto dm = std::make_unique<TDataMod>(ProgramSeams());
  // The entry is written after the module has been built, so the link cannot come from
  // construction. It has to be made from settings read later.
  dm->AppReg()->WriteByte("Comms\\INS", "ComDevice", 21);
  dm->AppReg()->WriteBool("Comms\\INS", "Enabled", false);
  dm->SwitchOnNodes(false);
  auto *link = qobject_cast<TConSolvaneComms *>(dm->QelGroup()->GetInsLink(0));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Key(), "Comms\\INS");
  // Compares pointers: the link found by its INS index and the link that serves node 120 must be
  // one and the same object.
  EXPECT_EQ(dm->QelGroup()->GetNodeLink(120), link);
  dm->SwitchOffNodes();
  dm.reset();
}

TEST(DataMod, ShutsDownInItsNumberedSteps) {
  // Declared outside the block so that it outlives the rig and still records what the destructors
  // trace.
  TraceRecorder traces;
  {
    DataModRig r;
    r.dm->SwitchOnNodes(false);
    EXPECT_TRUE(r.dm->GenericNode(nodes::GPS)->Active());
    // The link group leaves 255 when it is switched off.
    r.dm->MainConnection()->OnConNodeListChanged = [](TBasicConExchange *, TNodes nd) {
      // The exchange reports the change of its node list, and this turns the report into a trace
      // line. The link group's leaving then takes its place in the same sequence as the other
      // steps.
      if (nd == nodes::Link) platform::Trace("QelGroup off");
    };
    // Switching on has traced lines of its own. They are dropped here so that only the shut-down
    // is compared.
    traces.lines.clear();
    r.dm.reset();
  }
  std::vector<std::string> steps;
  // Keeps the numbered steps and four named events and passes over everything else, so unrelated
  // traces may be added without breaking the test. A new shut-down event must be added to this
  // filter before its order is checked.
  for (const std::string &line : traces.lines)
    if (line.rfind("DataMod Destroy", 0) == 0 || line == "SonarSound off" || line == "QelGroup off" ||
        line == "ConAttitude1 off" || line == "AppCommsServer closed")
      steps.push_back(line);
  // The numbered steps serve as fences: sound goes off between #1 and #2, the link group between
  // #2 and #3, then the attitude node and the command server, in that order, before #4.
  const std::vector<std::string> expected = {"DataMod Destroy #1", "SonarSound off", "DataMod Destroy #2",
                                             "QelGroup off",       "DataMod Destroy #3", "ConAttitude1 off",
                                             "AppCommsServer closed", "DataMod Destroy #4", "DataMod Destroy #5"};
  EXPECT_EQ(steps, expected);
}

TEST(DataMod, SwitchesTheNodesOnAndOffAsAnApplicationAsks) {
  // Made before the rig, so the on and off lines are collected from the module's creation onwards.
  // The order checked below would also show a node that was switched on too early.
  TraceRecorder traces;
  DataModRig r;
  r.dm->SwitchOnNodes(false);
  EXPECT_TRUE(r.dm->MainConnection()->Active());
  EXPECT_FALSE(r.dm->MainConnection()->AllowRemoteConnects());
  EXPECT_TRUE(r.dm->QelGroup()->Active());
  EXPECT_EQ(r.dm->MainConnection()->FirstNodeAt(nodes::Link), r.dm->QelGroup());
  for (TConGeneric *g : r.dm->GenericNodes()) {
    const TNodes nd = g->Node();
    // Only the first responder is switched on.
    EXPECT_EQ(g->Active(), nd < 86 || nd > 89) << int(nd);
  }
  std::vector<std::string> order;
  for (const std::string &line : traces.lines)
    if (line.find(" on") != std::string::npos || line.find(" off") != std::string::npos) order.push_back(line);
  EXPECT_EQ(order, (std::vector<std::string>{"ConAttitude1 on", "SonarSound on"}));

  r.dm->SwitchOffNodes();
  EXPECT_FALSE(r.dm->QelGroup()->Active());
  EXPECT_FALSE(r.dm->GenericNode(nodes::GPS)->Active());
  // The vehicle nodes and the responder stay until the exchange goes.
  EXPECT_TRUE(r.dm->GenericNode(nodes::Vehicle)->Active());
  // The exchange is switched off in a separate call after the nodes. Code that calls only
  // SwitchOffNodes leaves the vehicle nodes active.
  r.dm->SwitchOffExchange();
  EXPECT_FALSE(r.dm->GenericNode(nodes::Vehicle)->Active());
}

// Lines from a device reach their processor through the exchange and the
// generic node, and the result reaches the global-state node and the
// command server's clients.
TEST(DataMod, RoutesDeviceLinesIntoTheGlobalState) {
  DataModRig r;
  r.dm->SwitchOnNodes(false);
  // A second node at the link group's address, used as the sender, so that lines enter the
  // exchange as if the link group had passed them on.
  RecordingNode link(r.dm->MainConnection(), nodes::Link);
  TConGlobals &g = *r.dm->ConGlobals1();
  const std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
  const std::string hdt = "$HEHDT,123.4,T*2B\r\n";

  // One line and its effect: "changed" asks the global state whether the value has arrived, and
  // "pushed" holds the code the clients should get first. An empty list means that nothing is
  // pushed.
  struct Case {
    const char *what;
    TConMsg msg;
    std::function<bool()> changed;
    std::vector<int> pushed;
  };
  // The order matters because all cases share one global state. Each line that must be refused
  // stands before the accepted line for the same value; the other way round, its value would
  // already be there and the check would fail.
  const Case cases[] = {
      {"GPS of another type", GenericLine(nodes::GPS, gentype::ShipCompass, gga), [&] { return g.GPSPositionValid(); },
       {}},
      {"GPS", GenericLine(nodes::GPS, gentype::GPS, gga), [&] { return g.GPSPositionValid(); }, {85}},
      {"ship compass", GenericLine(nodes::ShipCompass, gentype::ShipCompass, hdt),
       [&] { return g.ShipCompass().Heading == 123.4; }, {89}},
      {"vehicle compass of another type", GenericLine(nodes::SubCompass, gentype::ShipCompass, hdt),
       [&] { return g.SubCompass().Heading == 123.4; }, {}},
      {"vehicle compass", GenericLine(nodes::SubCompass, gentype::SubCompass, hdt),
       [&] { return g.SubCompass().Heading == 123.4; }, {92}},
      {"depth of 0", GenericLine(nodes::DepthGauge, gentype::DepthGauge, "$SDDBT,0.0,f,0.0,M,0.0,F\r\n"),
       [&] { return g.ExtDepthValid(); }, {}},
      {"depth", GenericLine(nodes::DepthGauge, gentype::DepthGauge, "$SDDBT,24.6,f,7.5,M,4.1,F\r\n"),
       [&] { return g.ExtDepthValid() && g.ExtDepth() == 7.5; }, {98}},
      {"barometer", GenericLine(nodes::Barometer, gentype::Barometer, "1013.20 HPA\r\n"),
       [&] { return g.BarometerValid() && g.MeasuredBarometer() == 1013.2; }, {82}},
      {"marker", GenericLine(nodes::MarkerInput, gentype::MarkerInput, "$RATLL,07,5130.25,N,00312.50,E,WRECK,123456,T,,*00\r\n"),
       [&] { return g.Marker().TargetName == "WRECK"; }, {}},
      {"auxiliary device", GenericLine(nodes::AuxDevice, gentype::AuxDevice, "$SDDBT,24.6,f,7.5,M,4.1,F\r\n"),
       [&] { return g.AuxData().Present != 0; }, {70}},
      {"GPS as an auxiliary string", AuxLine(nodes::GPS, Checked("GPHDT,77.5,T")),
       [&] { return g.GPSHeadingValid() && g.GPSHeading() == 77.5; }, {85}},
  };
  for (const Case &c : cases) {
    r.server->pushes.clear();
    const bool before = c.changed();
    link.SendTo(c.msg.Dest(), c.msg);
    // A value should change exactly when a push is expected. The marker is the one exception, as
    // it changes the state but sends nothing. The name is compared as a std::string because
    // comparing two char pointers would compare addresses.
    EXPECT_EQ(c.changed(), !c.pushed.empty() || c.what == std::string("marker")) << c.what;
    // A case without a push must start from an unchanged state. Without this check the marker case
    // could pass on a target name that was there before its line arrived.
    EXPECT_FALSE(before && c.pushed.empty()) << c.what;
    // Only the pushes of the value itself (a compass also moves the attitude).
    std::vector<int> codes = r.server->Codes();
    // Only the first code is kept, so codes of 89 and 86 would be compared as 89 alone. The
    // value's own push must therefore come first, and further pushes are not checked here.
    if (!codes.empty()) codes.resize(1);
    EXPECT_EQ(codes, c.pushed) << c.what;
  }
  // The auxiliary record names the device's node and carries its text.
  r.server->pushes.clear();
  link.SendTo(nodes::AuxDevice, GenericLine(nodes::AuxDevice, gentype::AuxDevice, "ALT 12.5"));
  ASSERT_FALSE(r.server->pushes.empty());
  // The text arrives unaltered although it has no checksum or line end, and 248 is the address of
  // the auxiliary device node.
  EXPECT_EQ(r.server->pushes.back(), (Push{70, "ALT 12.5", 248}));
}

TEST(DataMod, ABeaconLineOfAKnownFormWithoutPositionIsReported) {
  DataModRig r;
  r.dm->SwitchOnNodes(false);
  RecordingNode link(r.dm->MainConnection(), nodes::Link);
  // A grid line while no chart zone is set: understood, yet no position.
  const std::string grid = "1A,1,X,Y,Z,499993.058726,5705429.166721,25.5";
  link.SendTo(nodes::NavBeacon1, GenericLine(nodes::NavBeacon1, gentype::NavBeacon, grid));
  // Must be an ASSERT, since the next check reads the first element and an empty list would be
  // read out of bounds.
  ASSERT_EQ(r.window.beaconMessages.size(), 1u);
  EXPECT_EQ(r.window.beaconMessages[0], QString::fromLatin1(TDataMod::kInvalidBeaconText));
  // The same as an auxiliary string says nothing.
  link.SendTo(nodes::NavBeacon1, AuxLine(nodes::NavBeacon1, grid));
  // The count still stands at 1 from the generic line above, so the auxiliary form added no second
  // message.
  EXPECT_EQ(r.window.beaconMessages.size(), 1u);
}

TEST(DataMod, PushesGlobalValuesToTheCommandClients) {
  DataModRig r;
  TConGlobals &g = *r.dm->ConGlobals1();
  struct Case {
    std::function<void()> set;
    Push expected;
  };
  TAttData att;
  att.Roll = 1500;
  // Sized beforehand because Store writes into the span it is given. The expected payload is thus
  // the stored form of the same attitude that is set below.
  std::string attBytes(TAttData::kSize, '\0');
  att.Store(MutableByteSpan(reinterpret_cast<uint8_t *>(attBytes.data()), attBytes.size()));
  // Pairs a setter with the code, text and number of its push. Most values travel as the number
  // with an empty text, while the attitude travels as bytes with the number 0. Setting VOS to 2500
  // is expected as 2000, so clients get the limited value and not the one asked for.
  const Case cases[] = {
      {[&] { g.SetVOS(2500); }, {2, "", 2000}},
      {[&] { g.SetLatitude(12.5); }, {5, "", 12.5}},
      {[&] { g.SetDensity(1.03); }, {58, "", 1.03}},
      {[&] { g.SetManualBarometer(1010); }, {61, "", 1010}},
      {[&] { g.SetBaroHeight(3); }, {64, "", 3}},
      {[&] { g.SetBaroOffset(-2); }, {67, "", -2}},
      {[&] { g.SetAltitude(4.5); }, {79, "", 4.5}},
      {[&] { g.SetBarometer(990); }, {82, "", 990}},
      {[&] { g.SetAttitude(att); }, {86, attBytes, 0}},
      {[&] { g.SetDQDepth(100); }, {95, "", 100}},
      {[&] { g.SetExtDepth(20); }, {98, "", 20}},
      {[&] { g.SetINSDepth(-5); }, {101, "", -5}},
      {[&] { g.SetINSMode(umRel); }, {104, "", 1}},
  };
  for (const Case &c : cases) {
    r.server->pushes.clear();
    c.set();
    ASSERT_FALSE(r.server->pushes.empty()) << int(c.expected.code);
    // Checks the first push only, so a setter may cause others after its own. The list is cleared
    // before each setter to keep an earlier push from being taken for this one.
    EXPECT_EQ(r.server->pushes.front(), c.expected) << int(c.expected.code);
  }
  // Beacons are subscribed to and send nothing.
  r.server->pushes.clear();
  g.SetBeacons(TNavBeacons{});
  EXPECT_TRUE(r.server->pushes.empty());
  // The links-active value switches the link group to it.
  r.dm->SwitchOnNodes(false);
  r.server->pushes.clear();
  // The value works against what its name suggests: false switches the link group off and true
  // switches it on. Neither change is pushed to the clients.
  g.SetHeadCfgDialogOpen(false);
  EXPECT_FALSE(r.dm->QelGroup()->Active());
  g.SetHeadCfgDialogOpen(true);
  EXPECT_TRUE(r.dm->QelGroup()->Active());
  EXPECT_TRUE(r.server->pushes.empty());
  // The current application's name when it changes.
  r.dm->AppReg()->CreateApp("Sonar");
  r.dm->AppReg()->SetCurrentApp("Sonar");
  ASSERT_FALSE(r.server->pushes.empty());
  EXPECT_EQ(r.server->pushes.back(), (Push{8, "Sonar", 0}));
}

TEST(DataMod, ShowsTheLinkGroupsStateInTheStatusBar) {
  DataModRig r;
  FakeWindow &w = r.window;
  TConQelGroup &group = *r.dm->QelGroup();
  constexpr uint8_t kSerialCard = 4;
  w.panels[4] = "before";
  group.YerkStatus(kSerialCard, 3); // not a state: nothing changes
  EXPECT_EQ(w.panels[4], "before");
  const char *const yerk[] = {"Yerk N/A", "No Yerk", "Yerk OK"};
  for (uint8_t s : {2, 0, 1}) {
    // The state is the index into the texts, so 0 gives "Yerk N/A", 1 "No Yerk" and 2 "Yerk OK".
    // Each pass expects another text than the one before, so a panel that was not updated cannot
    // pass.
    group.YerkStatus(1, s);
    EXPECT_EQ(w.panels[4], yerk[s]) << int(s);
  }

  // No card link works: "No Qel", and the reset count is cleared.
  w.panels[2] = "7";
  group.LanStatus(1, LanOk);
  EXPECT_EQ(w.panels[1], "No Qel");
  EXPECT_EQ(w.panels[2], "");

  // The mask chooses what goes into the event log. It does not hold back messages to the window,
  // which is why the time-out below is shown but not logged.
  r.dm->Logger()->SetLogEvents(leLanReset | leComBadSync);
  for (int i = 0; i < 4; ++i) group.LanStatus(1, LanRecon);
  EXPECT_EQ(w.panels[2], "4");
  w.disableLanCounter = true;
  group.LanStatus(1, LanRecon);
  EXPECT_EQ(w.panels[2], "4"); // neither shown nor logged

  // A serial link of the test's own, which is not taken from the group. The store and key must be
  // set and the port written before the settings are loaded, as the "COM3:" in the messages comes
  // from that port.
  TConQelCom com;
  com.SetRegCtrl(r.dm->AppReg());
  com.SetKey("Comms\\Qel1");
  r.dm->AppReg()->WriteInteger("Comms\\Qel1", "Port", 3);
  com.LoadSettings();
  group.OnComError(&com, errNone);
  EXPECT_EQ(w.panels[3], "Com OK");
  group.OnComError(&com, errV4BadSync);
  EXPECT_EQ(w.panels[3], "COM3: Err");
  group.OnComError(&com, errTMO); // time-outs are not in the mask
  // Three calls give two messages: errNone only sets the panel, while the bad sync and the
  // time-out each reach the window.
  ASSERT_EQ(w.messages.size(), 2u);
  EXPECT_EQ(w.messages[0], "ComQel Error BadSync COM3:");
  EXPECT_EQ(w.messages[1], "ComQel Error TMO COM3:");

  // The log is closed before it is read so that the file holds everything written to it.
  r.dm->Logger()->CloseEventLog();
  const std::string log = testing_support::ReadFile(r.home + "/EventLog.txt");
  EXPECT_NE(log.find(", Lan Reset, Count = 4"), std::string::npos) << log;
  // The fifth reset came with the counter disabled, so a count of 5 in the log would mean that the
  // setting was passed over.
  EXPECT_EQ(log.find("Count = 5"), std::string::npos) << log;
  EXPECT_NE(log.find(", ComQel Error BadSync COM3:"), std::string::npos) << log;
  EXPECT_EQ(log.find("TMO"), std::string::npos) << log;

  // The card's analogue reading: channel 1 goes to the barometer.
  const double before = r.dm->ConGlobals1()->BarometerRaw();
  group.OnAdc(&group, 0x12340000u);
  // Only a change is checked, not the converted value, so a new scaling would not fail here.
  EXPECT_NE(r.dm->ConGlobals1()->BarometerRaw(), before);
}

namespace {
// Free space is large and constant, so file sizes are all that a test varies. A path without an
// entry gives -1, not 0, which keeps a missing file apart from an empty one.
struct FakeDisk : platform::DiskSpace {
  std::map<std::string, int64_t> sizes;
  int64_t FreeBytes(const std::string &) const override { return 50'000'000'000; }
  int64_t FileSize(const std::string &path) const override {
    auto it = sizes.find(path);
    return it == sizes.end() ? -1 : it->second;
  }
};
// File numbers count from 1 while the array counts from 0: number 2 reads avi[1], and 0 or 3 gives
// an empty name. The files are two, so the tests can grow each by itself.
struct FakeVideo : TLogVideo {
  std::string avi[2];
  int part = 1;
  std::string AviFileName(int n) const override { return n == 1 || n == 2 ? avi[n - 1] : std::string(); }
  int VideoFilePart() const override { return part; }
  int64_t FrameCount(const std::string &) const override { return 0; }
};
} // namespace

TEST(DataMod, LoggingStatusShowsTheVideoSizesAndWarnsOnce) {
  DataModRig r;
  FakeDisk disk;
  // The pointer is global and the disk is local to this test, so it must be set back to null at
  // the end or later tests would use a destroyed object.
  platform::SetActiveDiskSpace(&disk);
  FakeVideo video;
  r.dm->Logger()->SetVideo(&video);
  MessageRecorder boxes;
  r.dm->LogStatus();
  EXPECT_EQ(r.window.panels[5], "Logging 0 kB");

  video.avi[0] = "/v/one.avi";
  // A file of 999 bytes is too small to be given a size, so the status shows the label with
  // nothing after the equals sign.
  disk.sizes[video.avi[0]] = 999;
  r.dm->LogStatus();
  EXPECT_EQ(r.window.panels[5], "Logging 0 kB (AVI Size = )");
  // Sizes use decimal units: 25,300,000 / 1,000,000 gives 25.3MB, and further down 1,950,000,000 /
  // 1,000,000,000 gives 1.95GB. The bracketed number appears once the video is at part 2.
  disk.sizes[video.avi[0]] = 25'300'000;
  video.part = 2;
  r.dm->LogStatus();
  EXPECT_EQ(r.window.panels[5], "Logging 0 kB (AVI Size[2] = 25.3MB)");

  video.part = 1;
  disk.sizes[video.avi[0]] = 1'950'000'000;
  r.dm->LogStatus();
  EXPECT_EQ(r.window.panels[5], "Logging 0 kB (AVI Size = 1.95GB)");
  // One status call brings up both boxes. Their texts differ only in "2Gb" and "2GB", so they must
  // be compared letter by letter and not merged into one constant.
  ASSERT_EQ(boxes.messages.size(), 2u);
  EXPECT_EQ(boxes.messages[0].text, "AVI File Size is approaching 2Gb limit! Recording must be stopped soon.");
  EXPECT_EQ(boxes.messages[1].text, "AVI File Size is approaching 2GB limit! Recording must be stopped soon.");
  EXPECT_EQ(boxes.messages[1].caption, "Drosna Logger");
  EXPECT_TRUE(boxes.messages[1].topMost);
  // Once only, for either file, until a new log starts.
  video.avi[1] = "/v/two.avi";
  disk.sizes[video.avi[1]] = 1'960'000'000;
  r.dm->LogStatus();
  EXPECT_EQ(boxes.messages.size(), 2u);
  // Calling the log-on handler directly stands for a new log and arms the warning again. The next
  // status call adds another two boxes, from 2 to 4.
  r.dm->Logger()->OnLogOn(r.dm->Logger(), "x.V4LOG");
  r.dm->LogStatus();
  EXPECT_EQ(boxes.messages.size(), 4u);
  platform::SetActiveDiskSpace(nullptr);
}

TEST(DataMod, LoggerEventsReachTheMainWindowAndTheClients) {
  DataModRig r;
  // The logger's handlers are called directly, so no log is opened or replayed. This covers only
  // how the data module answers them.
  TLogger &logger = *r.dm->Logger();
  r.server->pushes.clear();
  logger.OnLogOn(&logger, "/logs/a.V4LOG");
  logger.OnLogOff(&logger, "/logs/a.V4LOG", 0);
  logger.OnReplayOpen(&logger);
  r.dm->AppReg()->CreateApp("Setup");
  r.dm->AppReg()->SetCurrentApp("Setup");
  logger.OnReplayStart(&logger);
  logger.OnReplayClose(&logger);
  logger.OnReplayFinish(&logger);
  r.window.closing = true;
  logger.OnReplayFinish(&logger); // closing while replaying: no reopening
  // The calls are compared as one sequence, which fixes their order within a handler too.
  // OnReplayFinish is called twice, yet "replay finished" stands once and last, so no window is
  // opened again after it.
  EXPECT_EQ(r.window.calls, (std::vector<std::string>{"save windows", "log state", "logging display", "log state",
                                                      "logging display", "replay open", "close", "open Setup",
                                                      "close", "open Setup", "replay finished"}));
  // The 8 is the application name, pushed when "Setup" becomes current. It stands between the
  // logging codes and the replay codes because that happens before the replay starts.
  EXPECT_EQ(r.server->Codes(), (std::vector<int>{34, 35, 8, 26, 27}));
  EXPECT_EQ(r.server->pushes[0].payload, "/logs/a.V4LOG");
}

TEST(DataMod, VersionTextComesFromTheProgramsVersion) {
  const QString saved = QCoreApplication::applicationVersion();
  // The text is made of the first, second and fourth numbers, and the third is left out. The text
  // for an empty version ends in a space, which belongs to the comparison.
  struct Case {
    const char *version;
    const char *text;
  } cases[] = {{"2.25.0.591", "Version 2.25 (Build 591)"}, {"", "No version information found "}};
  for (const Case &c : cases) {
    // The version must be set before the rig is built, because the module makes the text while it
    // is being created. Each case therefore needs a new rig.
    QCoreApplication::setApplicationVersion(QString::fromLatin1(c.version));
    DataModRig r;
    EXPECT_EQ(r.dm->AboutDlg()->VersionText(), QString::fromLatin1(c.text));
  }
  // The version belongs to the whole test process, so the saved one is put back for the tests that
  // follow.
  QCoreApplication::setApplicationVersion(saved);
}

// Settings that cannot be kept and a data folder that cannot be written
// never stop the start: each is said once and the program runs on.
TEST(DataMod, StartsOnUnusableSettingsAndDataFolder) {
  testing_support::FakeClock clock;
  MessageRecorder boxes;
  const std::string dir = testing_support::TempDir();
  // The settings database is a folder; the data folder lies under a file.
  auto old = platform::SetDefaultRegistry(platform::Registry::Open(dir));
  // A plain file in the place of a parent folder makes it impossible to create "plain/home",
  // whatever rights the test runs with.
  testing_support::WriteFile(dir + "/plain", "x");
  {
    ScopedEnv home("DROSNA_HOME", dir + "/plain/home");
    TDataMod dm;
    EXPECT_FALSE(dm.Logger()->EventLogOpen());
    EXPECT_EQ(dm.ConGlobals1()->VOS(), 1475); // defaults
    EXPECT_TRUE(dm.AppReg()->RegistryLoaded());
  }
  // The messages come in the order of the start: the settings store is opened first, and the data
  // folder is needed only later for the event log.
  ASSERT_EQ(boxes.messages.size(), 2u);
  EXPECT_NE(boxes.messages[0].text.indexOf("cannot be used"), -1) << boxes.messages[0].text.toStdString();
  EXPECT_NE(boxes.messages[1].text.indexOf("plain/home"), -1) << boxes.messages[1].text.toStdString();

  // With a data folder the unusable settings also go to the event log.
  const std::string home = testing_support::TempDir();
  {
    ScopedEnv env("DROSNA_HOME", home);
    // The unusable settings are still in force here and only the data folder is good. The module
    // is destroyed at once, which closes the log before it is read.
    TDataMod dm;
  }
  EXPECT_NE(testing_support::ReadFile(home + "/EventLog.txt").find("cannot be used"), std::string::npos);
  platform::SetDefaultRegistry(old);
}

// A write the settings database refuses reaches the event log.
TEST(DataMod, FailedSettingsWritesGoToTheEventLog) {
  testing_support::FakeClock clock;
  const std::string dir = testing_support::TempDir();
  auto old = platform::SetDefaultRegistry(platform::Registry::Open(dir + "/r.db"));
  ScopedEnv home("DROSNA_HOME", dir);
  {
    TDataMod dm;
    // Another program holds the database's write lock.
    auto other = platform::Registry::Open(dir + "/r.db");
    // The key is created inside an open transaction that is not committed. That keeps the database
    // locked while the module tries its own write, which must return false and not wait for good
    // or throw.
    ASSERT_EQ(other->Begin(), platform::regOk);
    platform::RegKey key = 0;
    ASSERT_EQ(other->CreateKey(other->RootKey(platform::RegRoot::CurrentUser), "Held", key), platform::regOk);
    EXPECT_FALSE(dm.AppReg()->WriteString("System", "Probe", "x"));
    // Gives up the lock and the "Held" key before the module is destroyed, so its shut-down does
    // not run against a locked database.
    other->Rollback();
  }
  const std::string log = testing_support::ReadFile(dir + "/EventLog.txt");
  EXPECT_NE(log.find("Settings not saved"), std::string::npos) << log;
  platform::SetDefaultRegistry(old);
}
