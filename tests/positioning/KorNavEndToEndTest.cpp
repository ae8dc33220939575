// The positioning chain end to end over pseudo-terminals: the simulated
// head on its card line and its hub's fast output, the link group, the
// positioning head node pinging three units; every fix logged, and the log
// replayed into a second node giving the same records byte for byte.
#include "positioning/head/ConKorNav.h"
#include "positioning/head/ConKorNavDulmarHsComms.h"

#include "TestNodes.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "links/ComPortMap.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "logging/Logger.h"
#include "tools/headsim/KorNavHead.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

using testing_support::WaitFor;

// The port numbers are only keys: the port map turns them into the simulator's pseudo-terminal
// paths, so the two must differ.
constexpr uint32_t kHeadPort = 76;
constexpr uint32_t kHubPort = 77;
constexpr const char *kEndToEndNodeKey = "Heads\\KorNav 90";

struct Unit {
  uint16_t id;
  std::array<double, 3> at;
};
// The positions differ in sign and size on each axis, so a swapped or mirrored axis, or a fix
// credited to the wrong unit, falls outside the tolerance.
const Unit kUnits[] = {{1, {8, 20, -25}}, {2, {-15, 6, -30}}, {3, {4, -18, -22}}};

// Used for both the live and the replaying node, so the two start from the same parameters. The
// unit set starts empty and replaces the default selection, leaving exactly three units to ping.
void WriteNodeSettings(TRegistryCtrl &reg) {
  TKorNavParams p = TKorNavParams::Default();
  TKor100ID_Set units{};
  for (const Unit &u : kUnits) SetUnitInSet(units, u.id, true);
  p.SetUnits(units);
  reg.WriteBinary(kEndToEndNodeKey, "Params", p.Bytes.data(), p.Bytes.size());
  reg.WriteString(kEndToEndNodeKey, "RatesDs", "50");
}

TEST(KorNavEndToEnd, ThreeUnitsFixedAndTheLogReplaysTheSame) {
  QTemporaryDir dir;
  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  testing_support::TempSettings settings;
  WriteNodeSettings(settings.reg);
  TTimerList timers;
  timers.SetExternalTicks(true);
  TTimeNow timeNow;

  headsim::KorNavHeadSim sim;
  for (const Unit &u : kUnits) sim.PlaceUnit(u.id, u.at[0], u.at[1], u.at[2]);
  sim.korFaults.strayEvery = 3;
  ASSERT_TRUE(sim.StartHub()) << sim.Error();
  sim.StartAlives(100);
  TComPortMap::Instance().SetPath(kHeadPort, sim.SlavePath());
  TComPortMap::Instance().SetPath(kHubPort, sim.HubPath());
  settings.reg.WriteByte("Comms\\Head", "ComDevice", 1);
  settings.reg.WriteBool("Comms\\Head", "Enabled", true);
  settings.reg.WriteInteger("Comms\\Head", "Port", int32_t(kHeadPort));
  // Device 8 must match the number given to SetLinkMaker below, which supplies the hub's link.
  settings.reg.WriteByte("Comms\\Hub", "ComDevice", 8);
  settings.reg.WriteBool("Comms\\Hub", "Enabled", true);
  settings.reg.WriteInteger("Comms\\Hub", "Port", int32_t(kHubPort));

  // Declared outside the block so that the records outlive the live node and can be compared after
  // the replay.
  std::vector<std::vector<uint8_t>> live;
  {
    // Locals are destroyed in reverse order, so the exchange, declared first, outlives the logger,
    // node and group that hold its address.
    TConExchange x;
    x.SetActive(true);
    TLogger logger;
    logger.SetRegCtrl(&settings.reg);
    logger.SetConnection(&x);
    logger.Loaded();
    TQelLinks links;
    links.SetLinkMaker(8, NewNavHubLink);
    TConKorNav node;
    node.SetConnection(&x);
    node.SetRegCtrl(&settings.reg);
    node.SetKey(kEndToEndNodeKey);
    node.SetTimerList(&timers);
    node.LSQFilterOn = true;
    node.LogRawParts = true;
    node.Logger = &logger;
    std::map<uint16_t, int> fixes;
    // Every record is kept for the comparison, whatever its kind; only fixes of the known units
    // are counted and checked against their placed positions.
    node.OnData = [&](TConHead *, TNodes, const TConMsg &m) {
      live.push_back(m.Vector());
      TKorNavDataRec r;
      std::copy_n(m.Body().begin(), r.Bytes.size(), r.Bytes.begin());
      for (const Unit &u : kUnits)
        if (r.UnitId() == u.id && r.Kind() == kornavrec::kUSBLFix) {
          ++fixes[u.id];
          EXPECT_NEAR(r.VesselX(), u.at[0], 0.5) << u.id;
          EXPECT_NEAR(r.VesselY(), u.at[1], 0.5) << u.id;
          EXPECT_NEAR(r.VesselZ(), u.at[2], 0.5) << u.id;
        }
    };
    TConQelGroup group(nullptr, &x, &settings.reg, &timers, &timeNow, &links);
    group.SetActive(true);
    node.SetActive(true);
    ASSERT_TRUE(node.IsMaster());
    // The head comes up: version, configuration, parameters.
    ASSERT_TRUE(WaitFor([&] { return node.ConfigValid && !sim.ParamsWanted(); }));
    EXPECT_TRUE(node.GetTransmitEnabled());
    ASSERT_EQ(node.PingList().size(), 3u);

    // Logging starts before pinging, since a record delivered earlier would be in live but missing
    // from the log, and the counts would differ.
    logger.LogOn(dir.path().toStdString() + "/Nav");
    ASSERT_TRUE(logger.IsLogging());
    node.SetPingTimerEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return fixes[1] >= 2 && fixes[2] >= 2 && fixes[3] >= 2; }, 30000))
        << fixes[1] << " " << fixes[2] << " " << fixes[3];
    node.SetPingTimerEnabled(false);
    WaitFor([] { return false; }, 200); // a ping still out comes home
    // The log closes only after the wait, so a late record is both collected and logged.
    logger.LogOff();
    group.SetActive(false);
    node.SetActive(false);
  }
  // Objects handed to deleteLater are freed here, as no event loop is left running to do it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The map is shared by the whole process, so the paths are cleared before other tests use it.
  TComPortMap::Instance().SetPath(kHeadPort, std::string());
  TComPortMap::Instance().SetPath(kHubPort, std::string());
  // Three units with two fixes each give at least six records; without this, two empty lists would
  // compare equal.
  ASSERT_GE(live.size(), 6u);

  // The log replayed into a node of its own.
  std::vector<std::vector<uint8_t>> replayed;
  {
    TConExchange y;
    y.SetActive(true);
    TLogger logger;
    testing_support::TempSettings replaySettings;
    WriteNodeSettings(replaySettings.reg);
    logger.SetRegCtrl(&replaySettings.reg);
    logger.SetConnection(&y);
    logger.Loaded();
    // The test drives the replay itself, calling ReplayStep until the next interval turns
    // negative.
    logger.SetExternalSteps(true);
    TConKorNav node;
    node.SetConnection(&y);
    node.SetRegCtrl(&replaySettings.reg);
    node.SetKey(kEndToEndNodeKey);
    // Set as on the live node, since the records have to match byte for byte.
    node.LSQFilterOn = true;
    node.Logger = &logger;
    node.OnData = [&](TConHead *, TNodes, const TConMsg &m) { replayed.push_back(m.Vector()); };
    node.SetActive(true);
    // LogOn was given the name without an extension; the file on disk carries .V4LOG.
    logger.ReplayFile(dir.path().toStdString() + "/Nav.V4LOG");
    ASSERT_TRUE(logger.IsReplaying());
    while (logger.NextStepInterval() >= 0) logger.ReplayStep();
    logger.CloseReplayForm();
    node.SetActive(false);
  }
  // Asserted before the loop, which indexes replayed by the positions of live.
  ASSERT_EQ(replayed.size(), live.size());
  for (size_t i = 0; i < live.size(); ++i)
    EXPECT_EQ(testing_support::ToHex(replayed[i]), testing_support::ToHex(live[i])) << i;
}

} // namespace
