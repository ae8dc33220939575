#include "tools/samplelog/SampleLog.h"

#include "core/base/DateTime.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/ConGeneric.h"
#include "core/exchange/GenericData.h"
#include "core/exchange/ConNode.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegTransfer.h"
#include "core/settings/RegistryCtrlV4.h"
#include "logging/Logger.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "navbase/NavJobs.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/ConKorNavScopeHS4.h"
#include "sonar/node/ConSidescan.h"
#include "sonar/node/ConSonar.h"
#include "tools/headsim/KorNavHead.h"
#include "tools/hs4fake/HS4Fake.h"
#include "UsblSignalGen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

namespace samplelog {
namespace {

const char *const kSettingsRoot = "\\SOFTWARE\\Brekkanso\\Drosna";
// The oscilloscope's library of the oscilloscope log: the stand-in built
// beside the program, whose records the maker writes.
const char *const kScopeLibrary = DROSNA_HS4FAKE_LIBRARY;

// The log's own time: it starts at a fixed moment and moves only when told,
// so that the same options give the same log.
class StepClock : public platform::Clock {
public:
  uint32_t TickCount() const override { return tick_; }
  int64_t UtcMs() const override { return utcMs_; }
  int32_t UtcOffsetSeconds(int64_t) const override { return 0; }
  int64_t MonotonicNs() const override { return int64_t(tick_) * 1000000; }
  void Advance(int ms) {
    tick_ += uint32_t(ms);
    utcMs_ += ms;
  }

private:
  uint32_t tick_ = 1000;
  int64_t utcMs_ = 1767268800000; // 2026-01-01 12:00 UTC
};

// Stands for the link side: the node's commands reach the head.
class LinkSide : public TConNode {
public:
  LinkSide(TBasicConExchange *x, TNodes head, std::function<void(const TConMsg &)> toHead)
      : toHead_(std::move(toHead)), node_(head) {
    SetNode(nodes::Link);
    SetPriority(1);
    SetEnabled(true);
    SetConnection(x);
    SetActive(true);
  }
  LinkSide(TBasicConExchange *x, headsim::ScanningSonarSim &head)
      : LinkSide(x, head.Node(), [&head](const TConMsg &m) {
          // Data requests are answered by the maker's own loop, one line
          // each (the head would otherwise step its motor for the request
          // as well).
          if (m.Type() != mtSendData) head.Command(m);
        }) {}
  ~LinkSide() override { SetActive(false); }
  void Write(const TConMsg &msg) override {
    if (msg.Dest() == node_) toHead_(msg);
    TConNode::Write(msg);
  }
  void FromHead(TConMsg msg) {
    ::StampMsg(msg, Now());
    if (Connection()) Connection()->Send(this, node_, msg, false);
  }
  // A serial device's line, as the link group hands it to the device's node.
  void Line(TNodes device, TGenericType type, const std::string &line) {
    TConMsg msg;
    if (MakeGenericDataMsg(msg, device, nodes::Link, device, type, AsBytes(line), Now()) && Connection())
      Connection()->Send(this, device, msg, false);
  }

private:
  std::function<void(const TConMsg &)> toHead_;
  TNodes node_;
};

// The positioning head without a line: its commands come from the link
// side, its replies (the raw blocks as parts) go back through it.
class LoggedKorNavHead : public headsim::KorNavHeadSim {
public:
  LoggedKorNavHead() { korFaults.partsOnLine = true; }
  void Command(const TConMsg &cmd) { Received(cmd); }
  void Send(const TConMsg &msg) override {
    if (Out) Out(msg);
  }
  std::function<void(const TConMsg &)> Out;
};

// The head's side of a link that serves a node of its own (the
// oscilloscope receiver): what that node sends its own address goes on.
class Relay : public TConNode {
public:
  Relay(TBasicConExchange *x, TNodes node, std::function<void(const TConMsg &)> out) : out_(std::move(out)) {
    SetNode(node);
    SetEnabled(true);
    SetConnection(x);
    SetActive(true);
  }
  ~Relay() override { SetActive(false); }
  void Write(const TConMsg &msg) override {
    out_(msg);
    TConNode::Write(msg);
  }

private:
  std::function<void(const TConMsg &)> out_;
};

// The run's registry stands in for the program's while the log is made.
class ScopedRegistry {
public:
  explicit ScopedRegistry(std::shared_ptr<platform::Registry> r) : old_(platform::SetDefaultRegistry(std::move(r))) {}
  ~ScopedRegistry() { platform::SetDefaultRegistry(old_); }

private:
  std::shared_ptr<platform::Registry> old_;
};

// The run's clock stands in for the program's (a test's own comes back
// after).
class ScopedClock {
public:
  explicit ScopedClock(platform::Clock *clock) : old_(&platform::ActiveClock()) { platform::SetActiveClock(clock); }
  ~ScopedClock() { platform::SetActiveClock(old_ == &platform::SystemClock() ? nullptr : old_); }

private:
  platform::Clock *old_;
};

// A run's scratch folder, its own clock, and a registry of its own with
// the program's default settings (the caller's are not touched).
class ScratchRun {
public:
  StepClock clock;

  bool Open(std::string &error) {
    if (!scratch_.isValid()) {
      error = "no scratch folder for the settings";
      return false;
    }
    const std::string dir = scratch_.path().toStdString();
    useRegistry_.emplace(platform::Registry::Open(dir + "/registry.db"));
    TRegistryCtrlV4 &s = store_.emplace();
    s.SetRegPath(kSettingsRoot);
    const std::string defaults = dir + "/defaults.reg";
    if (!s.ExtractResourceToFile("V4Registry", defaults)) {
      error = "the program's default settings are missing";
      return false;
    }
    const TRegImportScope scope{s.GetRootKey(), s.RegPath()};
    if (RegImportFile(defaults, &scope, nullptr, nullptr, false) != 0) {
      error = "the program's default settings could not be read";
      return false;
    }
    return true;
  }
  TRegistryCtrlV4 &Store() { return *store_; }

private:
  QTemporaryDir scratch_;
  ScopedClock useClock_{&clock};
  std::optional<ScopedRegistry> useRegistry_;
  std::optional<TRegistryCtrlV4> store_;
};

// The node on its key comes up with the head's version and configuration.
bool BringUp(TConHead &node, TRegistryCtrlV4 &store, const std::string &key, TConExchange &x, LinkSide &link,
             const headsim::HeadSim &head) {
  node.SetRegCtrl(&store);
  node.SetKey(key);
  node.SetConnection(&x);
  node.SetActive(true);
  link.FromHead(head.VersionReply());
  link.FromHead(head.UserCfgReply());
  return node.ConfigValid;
}

// The positioning head of the default settings (the "Sonar" application's
// navigation window shows it), pinging these units.
const char *const kPositioningHead = "Heads\\KorNav 90";
bool SetPositioningUnits(TRegistryCtrlV4 &store, const TKor100ID_Set &units, std::string &error) {
  if (store.ReadString("Apps\\Sonar\\Nav", "Head", "") != "KorNav 90") {
    error = "the default settings show no navigation window on the positioning head";
    return false;
  }
  TKorNavParams params = TKorNavParams::Default();
  params.SetUnits(units);
  store.WriteBinary(kPositioningHead, "Params", params.Bytes.data(), params.Bytes.size());
  return true;
}

// A scratch run on the default settings, its positioning head pinging these
// units.
bool OpenPositioningRun(ScratchRun &run, const std::vector<uint16_t> &units, std::string &error) {
  if (!run.Open(error)) return false;
  TKor100ID_Set set{};
  for (uint16_t unit : units) SetUnitInSet(set, unit, true);
  return SetPositioningUnits(run.Store(), set, error);
}

// Opens the log (any old one of the name is removed first).
bool StartLog(TLogger &logger, TRegistryCtrlV4 &store, TConExchange &x, const std::string &name, std::string &error) {
  namespace fs = std::filesystem;
  logger.SetRegCtrl(&store);
  logger.SetConnection(&x);
  logger.Loaded();
  fs::path file(name);
  if (file.has_extension()) file.replace_extension();
  std::error_code ec;
  fs::remove(fs::path(file).replace_extension(".V4LOG"), ec);
  logger.LogOn(file.string());
  if (logger.IsLogging()) return true;
  error = "the log " + file.string() + ".V4LOG could not be opened";
  return false;
}

} // namespace

std::vector<headsim::SonarTarget> SampleTargets() {
  std::vector<headsim::SonarTarget> t;
  // Six posts on a ring at 3 m.
  for (int i = 0; i < 6; ++i) t.push_back({3.0, 400 + i * 1067, 40, 0.15, 220});
  // A wall at 4.2 m across the top of the picture, and a post at 1.5 m.
  t.push_back({4.2, 3200, 500, 0.2, 180});
  t.push_back({1.5, 4800, 60, 0.1, 250});
  return t;
}

bool WriteSampleLog(const std::string &name, const Options &options, std::string &error) {
  ScratchRun run;
  if (!run.Open(error)) return false;
  TRegistryCtrlV4 &store = run.Store();
  StepClock &clock = run.clock;
  const TNodes headNode = options.sidescan ? 10 : 2;
  const std::string headKey = options.sidescan ? "Heads\\Sidescan 10" : "Heads\\Sonar 2";
  if (store.ReadInteger(headKey, "Node", 0) != headNode) {
    error = "the default settings name no head at node " + std::to_string(headNode);
    return false;
  }
  // A replay opens the application the log's settings call current.
  if (options.sidescan) store.WriteString("Apps", "CurrentApp", "Sidescan");

  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  globals.SetVOS(1500);
  TConExchange x;
  x.SetAllowRemoteConnects(false);
  x.SetActive(true);
  std::unique_ptr<headsim::ScanningSonarSim> sim;
  std::unique_ptr<TConSonar> nodeOwner;
  if (options.sidescan) {
    sim = std::make_unique<headsim::SidescanSim>(headsim::SidescanKind(), headNode);
    nodeOwner = std::make_unique<TConSidescan>();
  } else {
    sim = std::make_unique<headsim::ScanningSonarSim>(headNode);
    sim->targets = options.targets.empty() ? SampleTargets() : options.targets;
    nodeOwner = std::make_unique<TConSonar>();
  }
  headsim::ScanningSonarSim &head = *sim;
  LinkSide link(&x, head);
  TConSonar &node = *nodeOwner;
  // Up: the head's records, then the sample's range and coarsest steps.
  if (!BringUp(node, store, headKey, x, link, head)) {
    error = "the simulated head did not configure the node";
    return false;
  }
  node.ResolutionProp()->SetValue(0);
  node.RangeIdxProp()->SetValue(options.rangeIdx);
  node.SaveSettings(); // the settings the log's snapshot carries

  TLogger logger;
  if (!StartLog(logger, store, x, name, error)) return false;
  node.FlushPending();
  if (head.ParamsReceived() == 0) {
    error = "the simulated head took no parameters";
    return false;
  }
  int shown = 0;
  node.OnData = [&shown](TConHead *, TNodes, const TConMsg &) { ++shown; };
  for (int i = 0; i < options.lines; ++i) {
    node.FlushPending();
    clock.Advance(options.lineMs);
    for (const TConMsg &m : head.DataReply()) link.FromHead(m);
  }
  logger.LogOff();
  node.SetActive(false);
  if (shown != options.lines) {
    error = "the simulated head gave " + std::to_string(shown) + " of " + std::to_string(options.lines) + " lines";
    return false;
  }
  return true;
}

std::map<uint16_t, std::array<double, 3>> PositioningOptions::SampleUnits() {
  // Three transponders on the seabed around the ship.
  return {{1, {20, 8, -25}}, {2, {6, -15, -30}}, {3, {-18, 4, -22}}};
}

bool WritePositioningSampleLog(const std::string &name, const PositioningOptions &options, std::string &error) {
  if (options.units.empty() || options.pings <= 0 || options.pingMs <= 0) {
    error = "no units or no pings to log";
    return false;
  }
  // The head pings the sample's units.
  std::vector<uint16_t> units;
  for (const auto &[unit, place] : options.units) units.push_back(unit);
  ScratchRun run;
  if (!OpenPositioningRun(run, units, error)) return false;
  TRegistryCtrlV4 &store = run.Store();
  StepClock &clock = run.clock;
  const std::string headKey = kPositioningHead;

  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  globals.SetVOS(1500);
  TConExchange x;
  x.SetAllowRemoteConnects(false);
  x.SetActive(true);
  LoggedKorNavHead head;
  head.units = options.units;
  LinkSide link(&x, head.Node(), [&head](const TConMsg &m) { head.Command(m); });
  head.Out = [&link](const TConMsg &m) { link.FromHead(m); };
  TConKorNav node;
  if (!BringUp(node, store, headKey, x, link, head)) {
    error = "the simulated positioning head did not configure the node";
    return false;
  }
  node.SaveSettings();

  TLogger logger;
  node.Logger = &logger;
  if (!StartLog(logger, store, x, name, error)) return false;
  node.FlushPending();
  link.FromHead(head.AliveReply());
  int fixes = 0;
  node.OnData = [&fixes](TConHead *, TNodes, const TConMsg &) { ++fixes; };
  for (int i = 0; i < options.pings; ++i) {
    clock.Advance(options.pingMs);
    node.PingTimerTick();
    node.FlushPending();
  }
  logger.LogOff();
  node.SetActive(false);
  if (fixes != options.pings) {
    error = "the simulated positioning head gave " + std::to_string(fixes) + " of " + std::to_string(options.pings) +
            " fixes";
    return false;
  }
  return true;
}

bool WriteScopeLog(const std::string &name, const ScopeOptions &options, std::vector<double> &captureTimes,
                   std::string &error) {
  const navscenario::Scenario &scenario = options.scenario;
  captureTimes.clear();
  if (scenario.units.empty() || options.seconds <= 0 || options.gpsMs <= 0 || options.captureMs <= 0) {
    error = "no unit or no time to log";
    return false;
  }
  HS4FakeState *instrument = HS4FakeStateAt(kScopeLibrary);
  if (!instrument) {
    error = std::string("the oscilloscope's stand-in ") + kScopeLibrary + " could not be loaded";
    return false;
  }
  // The head node's units: the responder alone, as which the receiver's
  // records come.
  ScratchRun run;
  if (!OpenPositioningRun(run, {0}, error)) return false;
  TRegistryCtrlV4 &store = run.Store();
  StepClock &clock = run.clock;
  const std::string headKey = kPositioningHead;
  // The receiver's line: oscilloscope kind 7 on the head's address.
  const std::string scopeKey = "Comms\\Scope";
  store.WriteByte(scopeKey, "ComDevice", 7);
  store.WriteBool(scopeKey, "Enabled", true);
  store.WriteInteger(scopeKey, "Node", 90);
  store.WriteInteger(scopeKey, "Priority", 128);
  store.WriteString(scopeKey, "ScopeLibrary", kScopeLibrary);
  WriteNavJob(scenario.ShipJob(), &store, NavJobKey("Survey"));
  store.WriteString("NavV4", "CurrentPath", "Survey");
  store.WriteString("NavV4", "CurrentJob", "Survey");

  {
    std::lock_guard g(instrument->Lock);
    instrument->Calls.clear();
    for (auto &r : instrument->Record) r.clear();
  }
  instrument->ReadyAfter = -1;
  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  globals.SetVOS(1485);
  TConExchange x;
  x.SetAllowRemoteConnects(false);
  x.SetActive(true);
  // The receiver on a link exchange of its own, as the link group serves it.
  TBasicConExchange line;
  TConKorNavScopeHS4 receiver;
  LinkSide link(&x, 90, [&receiver](const TConMsg &m) { receiver.Write(m); });
  Relay relay(&line, 90, [&link](const TConMsg &m) { link.FromHead(m); });
  receiver.SetConnection(&line);
  receiver.SetRegCtrl(&store);
  receiver.SetKey(scopeKey);
  receiver.SetActive(true);
  if (!receiver.Scope().Opened()) {
    error = "the oscilloscope did not open";
    return false;
  }
  TConGeneric gps;
  gps.SetNode(nodes::GPS);
  gps.SetConnection(&x);
  gps.SetActive(true);
  TConKorNav node;
  node.SetRegCtrl(&store);
  node.SetKey(headKey);
  node.SetConnection(&x);
  node.SetActive(true);
  receiver.SendVersion();
  receiver.SendBBUser();
  if (!node.ConfigValid) {
    error = "the oscilloscope receiver did not configure the head node";
    return false;
  }
  node.SaveSettings();
  TLogger logger;
  node.Logger = &logger;
  if (!StartLog(logger, store, x, name, error)) return false;
  // The alive asks for the parameters, which set the capture window.
  receiver.SendAlive();
  node.FlushPending();
  if (receiver.AliveFlags() & TConKorNavScopeHS4::kAliveParamsWanted) {
    error = "the oscilloscope receiver took no parameters";
    return false;
  }
  // The instrument's time-out runs on the wall clock, the log's time only
  // when told: a record is never late.
  receiver.Scope().SetTimeOut(600000);
  const int n = int(receiver.Scope().RecordLength());
  const double rate = receiver.Scope().SampleFrequency();
  const int recordMs = int(std::lround(n / rate * 1000));
  int records = 0, fixes = 0;
  node.OnData = [&](TConHead *, TNodes, const TConMsg &m) {
    ++records;
    if (m.Body()[kornavrec::Kind] == kornavrec::kUSBLFix) ++fixes;
  };

  const navscenario::Unit &unit = scenario.units.front();
  const int endMs = int(std::lround(options.seconds * 1000));
  // The log's time (ms of the scenario) and what comes next: the GPS's
  // lines, the end of the running record (-1: none runs), the next capture.
  int nowMs = 0, nextGps = 0, done = -1, nextCapture = std::max(1000, options.captureMs);
  uint32_t seed = 1;
  for (;;) {
    const bool capturing = done >= 0;
    if (!capturing && nextCapture > endMs) break;
    const int next = std::min(nextGps, capturing ? done : nextCapture);
    clock.Advance(next - nowMs);
    nowMs = next;
    const double t = nowMs / 1000.0;
    if (nowMs == nextGps) {
      // The ship's attitude of the moment, where the program's ship compass
      // puts it, and its GPS lines.
      const auto tilt = scenario.TiltAt(t);
      TCompassRec compass;
      compass.Heading = scenario.ShipAt(t).heading;
      compass.Roll = tilt[0];
      compass.Pitch = tilt[1];
      compass.Flags = TCompassRec::cfHeading | TCompassRec::cfRoll | TCompassRec::cfPitch;
      globals.SetShipCompass(compass);
      for (const std::string &sentence : {scenario.HDT(t), scenario.GGA(t, 12 * 3600 + t), scenario.VTG(t)})
        link.Line(nodes::GPS, gentype::GPS, sentence);
      nextGps += options.gpsMs;
    }
    if (capturing && nowMs == done) {
      // The record is complete: the capture thread reads it and hands it
      // to the receiver, whose navigation record the head node logs.
      const int before = records;
      instrument->ReadyAfter = 0;
      QElapsedTimer wait;
      wait.start();
      while (records == before && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
      instrument->ReadyAfter = -1;
      if (records == before) {
        error = "the oscilloscope's record of " + std::to_string(captureTimes.back()) + " s never came";
        return false;
      }
      done = -1;
      // A capture asked for while one ran waits for it.
      nextCapture = std::max(nextCapture, nowMs);
    } else if (!capturing && nowMs == nextCapture) {
      // The head node asks for data; the sea's echo of the unit, where the
      // array hears it as the capture starts.
      {
        std::lock_guard g(instrument->Lock);
        instrument->Record = usblgen::ScopeRecord(scenario.UnitHeadAt(unit, t), n, rate, seed++);
      }
      captureTimes.push_back(t);
      node.SendData();
      if (!receiver.Scope().Capturing()) {
        error = "the oscilloscope started no capture at " + std::to_string(t) + " s";
        return false;
      }
      done = nowMs + recordMs;
      nextCapture += options.captureMs;
    }
  }
  logger.LogOff();
  node.SetActive(false);
  receiver.SetActive(false);
  if (records != int(captureTimes.size()) || fixes != records) {
    error = "the oscilloscope receiver gave " + std::to_string(fixes) + " fixes in " + std::to_string(records) +
            " records of " + std::to_string(captureTimes.size()) + " captures";
    return false;
  }
  return true;
}

} // namespace samplelog
