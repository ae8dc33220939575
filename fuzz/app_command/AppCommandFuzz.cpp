// Fuzz target: the application command server's decoding of one record as
// a client sends it (TAppCommandProcessor::DispatchCommand), with every
// event assigned. An event may only run for a record long enough for the
// payload it decodes; a record of fewer than three bytes runs none; the
// completion runs once for every record.

#include "core/remote/AppCommsServerSocket.h"
#include "fuzz/FuzzSupport.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using fuzz_support::Require;

void EnsureApplication() { fuzz_support::EnsureApplication("fuzz_app_command"); }

} // namespace

// Binds a checking handler to the server's events, sends the input through DispatchCommand as one
// record, then checks the two counters. The handlers capture this call's size and payload by
// reference, so each must be assigned again on every input before the dispatch; one left over from
// an earlier call would refer to locals that are gone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureApplication();
  // Made after the application, kept for all inputs and never deleted, so no destructor runs at
  // exit.
  static TAppCommsServerSocket *server = new TAppCommsServerSocket; // never listens
  static int events = 0;
  static int done = 0;
  const ByteSpan rec(data, size);
  // Called first by each handler that stands for an event: counts the run and demands that the
  // record holds the header plus the n payload bytes the event decodes.
  auto payload = [&](size_t n) {
    ++events;
    Require(size >= appcmd::kHdrLen + n);
  };
  TAppCommsServerSocket &s = *server;
  s.Closedown = s.StopLog = s.ReplayOff = [&] { payload(0); };
  s.StartLog = s.ReplayFile = [&](const std::string &t) {
    payload(0);
    // Text can be at most size - 4 bytes: a 10-byte record gives up to 6. The max keeps the bound
    // at 4 for shorter records, whose text must then be empty.
    Require(t.size() + 4 <= std::max<size_t>(size, 4));
  };
  for (auto *get : {&s.OnGetApp, &s.OnGetApps, &s.OnGetClasses, &s.OnGetCaption, &s.OnGetIcon, &s.OnGetUserMsg,
                    &s.OnGetLog, &s.OnGetLogInfo, &s.OnGetReplay, &s.OnGetExeName, &s.OnGetApplets})
    *get = [&] {
      payload(0);
      // Answer lengths follow the record size and run from 0 to 299, so empty answers and ones
      // longer than 255 bytes both occur.
      return std::string(size % 300, 'x');
    };
  for (auto *set : {&s.OnSetApp, &s.OnSetCaption, &s.OnSetIcon, &s.OnSetUserMsg, &s.OnSetLogInfo, &s.OnSetEventStr})
    *set = [&](const std::string &t) {
      payload(0);
      Require(t.size() + 4 <= std::max<size_t>(size, 4));
    };
  s.OnGetTextBox = [&](int i) {
    payload(1);
    Require(i >= 0 && i <= 255);
    return std::string("box");
  };
  s.OnSetTextBox = [&](int i, const std::string &) {
    payload(1);
    // Narrower than the get above, which accepts any byte value: an index outside 1..9 must be
    // dropped before the event runs.
    Require(i >= 1 && i <= 9);
  };
  s.OnReplayPause = s.OnReplayCont = [&](bool) { payload(1); };
  s.OnGetReplayPause = s.OnGetReplayCont = [&] {
    payload(0);
    return true;
  };
  s.OnGetNodePos = [&](uint8_t n) {
    payload(1);
    return TAppCmdNodePos{n, 1, 2, 3, 4};
  };
  s.OnSetNodePos = [&](const TAppCmdNodePos &) { payload(TAppCmdNodePos::kSize); };
  s.OnGetFormPos = [&] {
    payload(0);
    return TAppCmdFormPos{};
  };
  s.OnSetFormPos = [&](const TAppCmdFormPos &) { payload(TAppCmdFormPos::kSize); };
  s.OnGetFormBorder = [&] {
    payload(0);
    return TAppCmdFormBorder{};
  };
  s.OnSetFormBorder = [&](const TAppCmdFormBorder &) { payload(TAppCmdFormBorder::kSize); };
  s.OnGetMenu = [&] {
    payload(0);
    return TAppCmdMenu{};
  };
  s.OnSetMenu = [&](const TAppCmdMenu &) { payload(TAppCmdMenu::kSize); };
  s.OnGetAttitude = [&] {
    payload(0);
    return TAttData{};
  };
  s.OnSetAttitude = [&](const TAttData &) { payload(TAttData::kSize); };
  s.OnGetShipCompass = s.OnGetSubCompass = [&] {
    payload(0);
    return TCompassRec{};
  };
  s.OnSetShipCompass = s.OnSetSubCompass = [&](const TCompassRec &) { payload(TCompassRec::kSize); };
  s.OnGetNavUnits = [&] {
    payload(0);
    return TKor100ID_Set{};
  };
  s.OnSetNavUnits = [&](const TKor100ID_Set &) { payload(kAppCmdNavUnitsSize); };
  s.OnGetINSMode = [&] {
    payload(0);
    return uint8_t(1);
  };
  s.OnSetINSMode = [&](uint8_t) { payload(1); };
  for (auto *get : {&s.OnGetVOS, &s.OnGetLattitude, &s.OnGetDensity, &s.OnGetManualBarometer, &s.OnGetBarometerHeight,
                    &s.OnGetBarometerOffset, &s.OnGetAltitude, &s.OnGetBarometer, &s.OnGetDQDepth, &s.OnGetExtDepth,
                    &s.OnGetINSDepth})
    *get = [&] {
      payload(0);
      return 1.0;
    };
  for (auto *set : {&s.OnSetVOS, &s.OnSetLattitude, &s.OnSetDensity, &s.OnSetManualBarometer, &s.OnSetBarometerHeight,
                    &s.OnSetBarometerOffset, &s.OnSetAltitude, &s.OnSetBarometer, &s.OnSetDQDepth, &s.OnSetExtDepth,
                    &s.OnSetINSDepth, &s.OnSetSystemClock})
    *set = [&](double) { payload(8); };
  s.OnAppletGetColours = [&](int) {
    payload(4);
    return std::string("a,b");
  };
  s.OnAppletGetColour = [&](int) {
    payload(4);
    return 1;
  };
  // Two four-byte integers, hence 8 where the events with one integer need 4.
  s.OnAppletSetColour = [&](int, int) { payload(8); };
  s.OnAppletDesignColour = [&](int) { payload(4); };
  // Counts in done, not events, so completion doesn't use up the single event a record may run. It
  // must be handed the record at its full size.
  s.OnCommand = [&](QObject *, ByteSpan r) {
    Require(r.size() == size);
    ++done;
  };

  // The counters are static and still hold the previous input's totals.
  events = 0;
  done = 0;
  s.Processor().DispatchCommand(nullptr, rec);
  Require(done == 1);
  // Zero is allowed too, as for a known code whose payload is cut short.
  Require(events <= 1);
  // The size test comes first so that the code byte is read only when a whole header is there.
  if (size < appcmd::kHdrLen || data[appcmd::kOffCode] == 0 || data[appcmd::kOffCode] > appcmd::kLastCode)
    Require(events == 0);
  // The same processor takes the next input, so it must be idle again by now.
  Require(!s.Processor().Busy());
  return 0;
}
