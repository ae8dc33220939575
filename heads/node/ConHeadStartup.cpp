// The head node's start-up handshake, alive handling, time-outs and
// mastership: a stream of alives becomes a configured, parameterised,
// data-producing head; a silent head times out every third tick and is
// rebooted when it talks again.
#include "heads/node/ConHead.h"

#include "core/base/Arith.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "heads/programming/PrgRun.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Alive record.
constexpr size_t kAliveStatus = 0;
constexpr size_t kAliveIp = 1;
constexpr size_t kAliveWord5 = 5;
constexpr size_t kAliveFlags = 7;
// The status byte holds a flag and a six-bit value: 0x45 means an IP address is present and the
// activity is 5.
constexpr uint8_t kStatusIpPresent = 0x40;
constexpr uint8_t kStatusActivity = 0x3F;
constexpr uint8_t kFlagConfigured = 0x80;
constexpr uint8_t kFlagParamsWanted = 0x40;
constexpr uint8_t kFlagBusy = 0x04;
constexpr TNodes kSensorNode = 76;
constexpr int kSilentTicksForTimeout = 2;

// User-configuration record.
constexpr size_t kStartupCfgLength = 4;
// These offsets count from the end of the message header, so reads straight from BBUserRec must
// add kMsgHdrLen.
constexpr size_t kStartupCfgBoardType = 6;
constexpr size_t kCfgRevision = 7;
constexpr size_t kStartupCfgHeadType = 46;
constexpr size_t kCfgDaughterFpga = 55;
constexpr uint8_t kLastHeadType = 55;

bool In(uint8_t v, std::initializer_list<uint8_t> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

} // namespace

// --- Alives ---

void TConHead::Alive(const TConMsg &msg, ByteSpan body) {
  if (!CurrentGlobals->HeadAliveSeen()) CurrentGlobals->SetHeadAliveSeen();
  const uint8_t status = GetLE<uint8_t>(body, kAliveStatus);
  const uint8_t flags = GetLE<uint8_t>(body, kAliveFlags);
  // Steady means that neither side wants parameters sent: the head does not ask and none are
  // pending here.
  const bool steady = !(flags & kFlagParamsWanted) && !ParamsPending;
  // Being configured is not enough, as the configuration record must also have arrived. The
  // exception is node 76 reporting 76 in its word at offset 5, which is ready without a record.
  const bool ready = (flags & kFlagConfigured) &&
                     (ConfigValid || (msg.Src() == kSensorNode && GetLE<uint16_t>(body, kAliveWord5) == kSensorNode));
  const bool busy = (flags & kFlagBusy) && ConfigValid;

  if (IsMaster()) {
    // OnPrgInfo also carries programming messages, so the address is held back during programming
    // or readout.
    if ((status & kStatusIpPresent) && OnPrgInfo && !ReadoutActive && !ProgrammingActive)
      OnPrgInfo(this, Node(), "IP Address = " + IPToStr(GetLE<uint32_t>(body, kAliveIp)), 0, 0);
    // A configured head back after a time-out starts again from the
    // beginning. (The time-out has already forgotten the configuration, so
    // this cannot wait for the configuration to be valid.)
    if ((flags & kFlagConfigured) && TimedOut) {
      Reboot();
      // Leaves before OnAlive, so listeners do not see the alive that led to the reboot.
      return;
    }
    if (ready) {
      if (steady) {
        FlushPending();
        // Data is requested only from a head whose activity bits are all zero, and not under
        // forced mastership.
        if ((status & kStatusActivity) == 0 && AutoGetData() && IsMaster() && !ForcedMaster()) SendData();
      } else if (!busy) {
        // With a valid configuration, flags 0xC0 lead here, while 0xC4 adds the busy bit and
        // nothing is sent. ParamsPending is left as it was, so a later alive can try again.
        HandOverParams();
      }
    } else {
      ++UnconfiguredAlives;
      // The first unconfigured alive is let pass; from the second on, each one asks for the
      // version again.
      if (UnconfiguredAlives > 1) GetVersion();
    }
  }
  if (OnAlive) OnAlive(this, msg.Src(), body);
}

void TConHead::HandOverParams() {
  // Cleared before the sends, so that a request raised while they run is not lost.
  ParamsPending = false;
  DoParams();
  const uint8_t headType = BBUserRec[kMsgHdrLen + kStartupCfgHeadType];
  if (In(headType, {34, 38, 41, 43}))
    DoTalmiraParams();
  else if (In(headType, {19, 48}))
    DoVParams();
  // Pending items follow the general parameters and those of the head family.
  FlushPending();
}

// Takes the reboot and version steps of Alive but neither hands over parameters nor requests data.
// Node 76 gets no exception here.
void TConHead::StatusAliveReceived(const TConMsg &msg, ByteSpan body) {
  if (!CurrentGlobals->HeadAliveSeen()) CurrentGlobals->SetHeadAliveSeen();
  const uint8_t flags = GetLE<uint8_t>(body, kAliveFlags);
  const bool ready = (flags & kFlagConfigured) && ConfigValid;
  if ((flags & kFlagConfigured) && TimedOut) {
    Reboot();
    return;
  }
  if (!ready) {
    ++UnconfiguredAlives;
    if (UnconfiguredAlives > 1) GetVersion(); // only the master sends it
  }
  // Listeners get the stored StatusAlive record, not the body just passed in.
  if (OnAlive) OnAlive(this, msg.Src(), ByteSpan(StatusAlive));
}

// --- The user configuration ---

void TConHead::ProcessBBUser(ByteSpan body) {
  uint8_t *rec = BBUserRec.data() + kMsgHdrLen;
  const size_t n = std::min<size_t>(body.size(), kBBUserRecLen - kMsgHdrLen);
  // The body may be the stored record itself, which then needs no copy. Otherwise a short body is
  // filled up with zeros, so that no field of an earlier configuration survives.
  if (body.data() != rec) {
    std::memmove(rec, body.data(), n);
    std::fill(rec + n, rec + (kBBUserRecLen - kMsgHdrLen), uint8_t(0));
  }
  const MutableByteSpan cfg(rec, kBBUserRecLen - kMsgHdrLen);
  const uint8_t board = GetBoardType();
  const uint8_t headType = cfg[kStartupCfgHeadType];
  auto b = [&](size_t i) { return cfg[i]; };
  auto w = [&](size_t i) { return GetLE<uint16_t>(cfg, i); };
  auto d = [&](size_t i) { return GetLE<uint32_t>(cfg, i); };

  // Everything is set back to defaults first, since the branches below change only some of these
  // values and a previous configuration would otherwise show through.
  FullDuplex = true;
  HasTilt = false;
  SingleFrequency = true;
  InterleaveCapable = false;
  BaseClock = 50500000;
  SecondClock = 101000000;
  MinDivider = 18;
  DaughterFpgaValid = false;
  DaughterFpgaMatches = false;

  // With another board or a head type above 55 all the flags built on this stay false; only the
  // two board flags can then be set.
  const bool generic = board == GenericBoardType && headType <= kLastHeadType;
  IsDigitalSonar = generic && In(headType, {1, 2, 3, 5, 6, 15, 25, 30, 32, 33, 35, 36, 39, 44});
  IsEchoSounder = generic && In(headType, {10, 16, 26});
  IsDoppler = generic && In(headType, {7, 8});
  IsDigitalPositioning = generic && headType == 12;
  IsHub = generic && IsHubHeadType(headType);
  IsGenTransponder = generic && In(headType, {17, 18});
  UsesFixedClock = generic && In(headType, {14, 15, 16, 17});
  IsMultibeam = generic && In(headType, {34, 38, 41, 43});
  IsType33 = generic && headType == 33;
  UsesSectorProgramming = generic && In(headType, {39, 44});
  IsDigitalBathy = generic && headType == 40;
  IsV4SonarBoard = board == 1;
  IsTransponderBoard = board == 10 || board == 11;

  if (IsHub) {
    // The daughter version must be copied out before the check, which reads it from
    // DaughterFpgaVersion. With file checks off, DaughterFpgaMatches stays false.
    std::copy_n(cfg.begin() + kCfgDaughterFpga, DaughterFpgaVersion.size(), DaughterFpgaVersion.begin());
    DaughterFpgaValid = true;
    if (FpgaFileChecks) DaughterFpgaMatches = CheckDaughterFpgaFile();
  }

  if (IsV4SonarBoard) {
    HasTilt = b(82) != 0;
    SingleFrequency = w(90) == 0;
    FullDuplex = b(86) != 1;
    InterleaveCapable = b(72) != 0;
  } else if (IsDigitalSonar) {
    SingleFrequency = d(98) == 0 || (d(90) == 10000 && d(94) == 10000) || (d(90) == 0 && d(94) == 0);
    InterleaveCapable = In(headType, {1, 25, 39, 44});
    HasTilt = w(145) != 0;
    FullDuplex = b(133) != 1;
    uint16_t length = UsesSectorProgramming ? 238 : 216;
    // A revision of 11 or lower gives 216 - 55 = 161, except for types 32 and 33, which keep 216.
    // The result overwrites the length field in the stored record, which is also what slaves are
    // sent.
    if (!UsesSectorProgramming && b(kCfgRevision) <= 11 && !In(headType, {32, 33})) length -= 55;
    StoreLE(cfg, kStartupCfgLength, length);
  } else if (IsTransponderBoard) {
    FullDuplex = b(244) != 1;
  } else if (IsEchoSounder) {
    SingleFrequency = true;
    InterleaveCapable = false;
    HasTilt = false;
    FullDuplex = b(90) != 1;
  } else if (IsMultibeam) {
    SingleFrequency = true;
    InterleaveCapable = false;
    HasTilt = false;
  } else if (IsDigitalBathy) {
    FullDuplex = b(69) != 1;
    StoreLE<uint16_t>(cfg, kStartupCfgLength, b(kCfgRevision) >= 7 ? 219 : 216);
  }

  auto clocks = [&](uint16_t minDivider, uint32_t base, uint32_t second) {
    MinDivider = minDivider;
    BaseClock = base;
    SecondClock = second;
  };
  // The order decides where flags overlap: type 15 is also a digital sonar and type 16 an echo
  // sounder, yet both take 40 MHz here. Digital sonars not named below reach the empty branch and
  // keep the defaults of 50.5 and 101 MHz.
  if (UsesFixedClock || IsDigitalPositioning || IsHub)
    clocks(18, 40000000, 100000000);
  else if (IsDigitalSonar && In(headType, {1, 33, 39, 44}))
    clocks(16, 64000000, 100000000);
  else if (IsDigitalSonar && In(headType, {2, 32}))
    clocks(18, 50000000, 100000000);
  else if (IsDigitalSonar && In(headType, {5, 6}))
    clocks(18, 40000000, 100000000);
  else if (IsDigitalSonar)
    ;
  else if (IsEchoSounder)
    clocks(18, 50500000, 101000000);
  else if (IsDoppler || IsGenTransponder)
    clocks(18, 40000000, 100000000);

  if (cfg[kStartupCfgBoardType] == 0) cfg[kStartupCfgBoardType] = board;
  ConfigValid = true;
  FirmwareMatches = true;
  // Without a registry there is nothing to check against and the firmware counts as matching,
  // unless unfinished code is known.
  if (RegCtrl()) FirmwareMatches = CheckHeadFirmwareFile(GetBinFilePath(), Node(), VersionInfo(), UserCfg(), RegCtrl());
  // The header alone says nothing about code a failed run left half-written.
  if (CodeUnfinishedKnown()) FirmwareMatches = false;
  if (TBasicConExchange *x = Connection()) {
    TConMsg rec;
    GetBBUserRec(rec);
    x->LogBBUserRec(rec);
    GetVersionRec(rec);
    x->LogVersionRec(rec);
  }
  // Makes the next alive unsteady, so the head gets its parameters before any data is requested.
  ParamsPending = true;
}

uint16_t TConHead::ClockDivider(uint32_t rate) const {
  // A rate of 0 (a span too long for any clock) takes the slowest divider.
  if (rate == 0) return 0xFFFF;
  const double q = double(BaseClock) / double(rate);
  double d = std::trunc(q);
  // Rounds up so that the clock does not exceed the rate asked for: 50500000 / 2000000 = 25.25
  // gives 26. The small tolerance keeps floating-point noise from raising a whole quotient.
  if (q - d > 0.0001) d += 1;
  // The lower limit wins over the rate: a quotient of 10 becomes 18 when MinDivider is 18.
  return uint16_t(std::clamp<double>(d, MinDivider, 0xFFFF));
}

// Returns the real sample clock, with count a multiple of factor and at most 512 times factor.
// With clocks of 40 and 100 MHz, factor 4 and span 0.001, the divider is 64, the clock 625000 and
// the count 625 / 4 = 156, times 4 = 624.
uint32_t TConHead::SampleSetup(uint8_t factor, uint32_t &count, uint16_t &divider, double span) const {
  // Written as a negation so that a NaN span is caught as well as zero and negative ones.
  if (factor == 0 || !(span > 0)) {
    count = 0;
    divider = ClockDivider(0);
    return 0;
  }
  const uint32_t product = uint32_t(factor) * SecondClock; // as the dialogs' 32-bit arithmetic wraps it
  // Capped before narrowing, since a rate beyond 32 bits would wrap to a low one and pick a slow
  // divider.
  divider = ClockDivider(uint32_t(std::min<int64_t>(Round(std::sqrt(double(product) / span)), 0xFFFFFFFF)));
  uint32_t clock = BaseClock / divider;
  count = uint32_t(Trunc(span * clock)) / factor;
  if (count > 512) {
    count = 512;
    // Slows the clock so that 512 groups still cover the span. At 40 and 100 MHz, factor 1 and
    // span 0.01 first give 1000 samples; the divider then goes from 400 to 782.
    divider = ClockDivider(uint32_t(std::min<int64_t>(Round(512.0 * factor / span), 0xFFFFFFFF)));
    clock = BaseClock / divider;
  }
  count *= factor;
  return clock;
}

// --- Ticks and time-outs ---

void TConHead::Tick() {
  TConHeadBase::Tick();
  if (++SilentTicks > kSilentTicksForTimeout) {
    ResetTimeout();
    // Set after ResetTimeout, so it stands whatever that call resets. The next configured alive
    // sees it and reboots the head.
    TimedOut = true;
    AbortModalDialog();
    TBasicConExchange *x = Connection();
    // A multibeam head keeps its configuration through a time-out, as do slaves and replays.
    if (x && IsMaster() && !x->IsReplaying() && !IsMultibeam) Invalidate(Node());
    if (OnTimeout) OnTimeout(this, Node());
  }
  CodeWorkTick();
}

void TConHead::Invalidate(TNodes nd) {
  if (Connection() && Connection()->IsReplaying()) return;
  // Alives are no longer ready from here on, which leads back to asking for the version.
  ConfigValid = false;
  FpgaVersionValid = false;
  if (OnInvalidate) OnInvalidate(this, Node());
  TConHeadBase::Invalidate(nd);
}

void TConHead::ResetHead(TNodes nd) {
  UnconfiguredAlives = 0;
  ConfigValid = false;
  FpgaVersionValid = false;
  FpgaFileMatches = false;
  DaughterFpgaValid = false;
  DaughterFpgaMatches = false;
  // Slaves forget their state too, but only the master sends the reboot and reports the time-out.
  // NoReboot holds back the command, not the report.
  if (!IsMaster()) return;
  if (!NoReboot) SendCommand(mtReBoot, nd);
  if (OnTimeout) OnTimeout(this, Node());
}

// --- Mastership ---

void TConHead::ConNodeListChanged(TNodes nd) { MasterChanged(nd); }

void TConHead::MasterChanged(TNodes nd) {
  const bool m = IsMaster();
  if (OnMaster) OnMaster(this, nd);
  // A master that stays master passes its records on again, for slaves that may not have them, and
  // hands over parameters anew. A node that has just become master reboots the head instead.
  if (m && WasMaster) {
    ParamsPending = true;
    if (ConfigValid) {
      SendRecordToSlaves(ByteSpan(VersionRec));
      if (FpgaVersionValid) SendRecordToSlaves(ByteSpan(FpgaVersionRec));
      SendRecordToSlaves(ByteSpan(BBUserRec));
    }
  } else if (m && !WasMaster) {
    Reboot();
  }
  // Updated only after the comparison above, which needs the previous state.
  WasMaster = m;
  TConHeadBase::ConNodeListChanged(nd);
}

void TConHead::SendRecordToSlaves(ByteSpan rec) {
  TConMsg msg;
  // A record that does not parse as a message is dropped silently.
  if (TConMsg::FromBytes(rec, msg)) SendToSlaves(msg);
}

void TConHead::SetActive(bool value) {
  // The dialog, the running programming and any armed one are ended before the base class switches
  // the head off.
  if (!value) AbortModalDialog();
  if (!value && PrgRun) PrgRun->Abort("Programming of Node " + std::to_string(Node()) + " stopped: switched off");
  if (!value) DisarmCodeProgramming("Programming of Node " + std::to_string(Node()) + " stopped: switched off");
  TConHeadBase::SetActive(value);
}
