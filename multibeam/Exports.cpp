// The library-wide exports: lifecycle, callbacks, software mode, versions
// and the device lists. Each export does one thing and never lets an
// exception cross into the host.
#include "multibeam/ExportSupport.h"
#include "multibeam/Version.h"

#include <algorithm>
#include <memory>

using namespace talmira;

namespace talmira {

// Built when the library is loaded, stopped (every thread joined) when it
// is unloaded.
CTalmiraNetwork &Net() {
  // The language makes this construction safe when several threads make the first call together;
  // the others wait until it is done.
  static CTalmiraNetwork network;
  return network;
}

} // namespace talmira

namespace {

// Turns an exception into the fallback. Unlike Guarded in ExportSupport.h it does not count the
// call, which suits the stop export below: a stop that waits for counted calls could not wait for
// its own return.
template <class R, class F> R Guard(R fallback, F f) noexcept {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

// Chosen when a single argument is given, for exports that return nothing; an exception just ends
// the call.
template <class F> void Guard(F f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

std::shared_ptr<CQynSonar> Current() { return Net().FirstSonar(); }
// An unknown identifier gets a sonar created for it. The cast keeps the bit pattern, so -1 from
// the host means identifier 65535.
std::shared_ptr<CQynSonar> ById(short id) { return Net().FindOrCreateSonar(static_cast<uint16_t>(id)); }

// The caller's array holds one entry per device (a call with null gives
// the number).
int CopyIds(const std::vector<uint16_t> &list, short *ids) {
  // Identifiers above 32767 reach the host as negative shorts: 40000 arrives as -25536, and
  // passing that back finds the same device.
  if (ids)
    for (size_t i = 0; i < list.size(); ++i) ids[i] = static_cast<short>(list[i]);
  return static_cast<int>(list.size());
}

} // namespace

// --- lifecycle and library-wide calls -----------------------------------------

TALMIRA_API int QYN_StartTalmiraNetworkWithResult(short sonarId) {
  return Guard(0, [&] {
    const bool ok = Net().Start();
    // Runs whatever Start returned, so the sonar is in the list even when the result is 0.
    ById(sonarId);
    return ok ? 1 : 0;
  });
}

TALMIRA_API void QYN_StartTalmiraNetwork(short sonarId) { QYN_StartTalmiraNetworkWithResult(sonarId); }

// -1 is the answer when the stop throws; otherwise the network's own result is passed through.
TALMIRA_API int QYN_StopTalmiraNetwork(void) { return Guard(-1, [] { return Net().Stop(); }); }

TALMIRA_API int QYN_SetTalmiraNetworkPorts(int sonarIn, int sonarOut, int hubIn, int hubOut) {
  return Guard(0, [&] {
    // Tested as int before the narrowing to 16 bits, where 65536 would turn into 0. One bad port
    // refuses all four, and nothing is changed.
    for (int p : {sonarIn, sonarOut, hubIn, hubOut})
      if (p <= 0 || p > 65535) return 0;
    CTalmiraNetwork::Ports ports;
    ports.SonarIn = static_cast<uint16_t>(sonarIn);
    ports.SonarOut = static_cast<uint16_t>(sonarOut);
    ports.HubIn = static_cast<uint16_t>(hubIn);
    ports.HubOut = static_cast<uint16_t>(hubOut);
    return Net().SetPorts(ports) ? 1 : 0;
  });
}

TALMIRA_API void QYN_SetTalmiraSoftwareMode(const char *mode) {
  // The production checks load the mode anew on each call, so a change acts from the next command
  // on and does not end a transfer that is already running.
  Net().SoftwareMode.store(CTalmiraNetwork::ModeFromText(mode));
}

TALMIRA_API QYN_HandlerFunction QYN_SetHandlerFunction(QYN_HandlerFunction handler) {
  // The setters from here to the sector angle one return the pointer just given, not the one it
  // replaces; a host that wants to restore an earlier handler must keep it itself.
  Net().Handler.store(handler);
  return handler;
}

TALMIRA_API QYN_HandlerFunction QYN_SetSizedHandlerFunction(QYN_HandlerFunction handler) {
  Net().SizedHandler.store(handler);
  return handler;
}

TALMIRA_API QYN_HandlerFunction QYNHUB_SetHandlerFunction(QYN_HandlerFunction handler) {
  Net().HubHandler.store(handler);
  return handler;
}

TALMIRA_API QYN_ProgressFunction QYN_SetProgressFunction(QYN_ProgressFunction progress) {
  Net().Progress.store(progress);
  return progress;
}

TALMIRA_API QYN_TimeSyncFunction QYN_SetTimeSyncFunction(QYN_TimeSyncFunction fn) {
  Net().TimeSync.store(fn);
  return fn;
}

TALMIRA_API QYN_RollSyncFunction QYN_SetRollSyncFunction(QYN_RollSyncFunction fn) {
  Net().RollSync.store(fn);
  return fn;
}

TALMIRA_API QYN_SectorAngleSyncFunction QYN_SetSectorAngleSyncFunction(QYN_SectorAngleSyncFunction fn) {
  Net().SectorAngleSync.store(fn);
  return fn;
}

TALMIRA_API void QYN_SetActiveRollCorrection(unsigned char on) { Net().ActiveRollCorrection.store(on); }

TALMIRA_API void QYN_SetRealTimeReceive(unsigned char on) { Net().RealTimeReceive.store(on != 0); }

TALMIRA_API int QYN_ResetInternalCounters(void) {
  Net().ResetCounters();
  return 0;
}

TALMIRA_API unsigned char QYN_GetDLLLinkVersionNumber(void) { return CTalmiraNetwork::kLinkVersion; }

// The size leaves out a terminating zero, which a host has to allow for when it sizes a buffer
// from this number.
TALMIRA_API int QYN_GetVStringLen(void) { return Guard(0, [] { return static_cast<int>(BannerText().size()); }); }

TALMIRA_API int QYN_GetVNumStringLen(void) {
  return Guard(0, [] { return static_cast<int>(VersionNumberText().size()); });
}

TALMIRA_API void QYN_GetVString(char *dst, int dstLen) {
  Guard([&] { CopyText(BannerText(), dst, dstLen); });
}

TALMIRA_API void QYN_GetVNumString(char *dst, int dstLen) {
  Guard([&] { CopyText(VersionNumberText(), dst, dstLen); });
}

// --- device lists --------------------------------------------------------------

TALMIRA_API void QYN_SetDLLSonarID(short id) {
  Guard([&] {
    // Renames the first sonar in place, and does nothing when there is none; no sonar is created,
    // unlike the lookups by identifier.
    if (auto s = Current()) s->SetId(static_cast<uint16_t>(id));
  });
}

TALMIRA_API short QYN_GetSonarID(void) {
  return Guard<short>(0, [] {
    auto s = Current();
    // 0 stands for no sonar, for a failure and for a sonar whose identifier is 0.
    return s ? static_cast<short>(s->Id()) : short(0);
  });
}

TALMIRA_API int QYNX_GetSonars(short *ids) {
  // Made to be called twice: with null for the number, then with an array of at least that many
  // shorts. No length is passed, so the room is the caller's duty.
  return Guard(0, [&] { return CopyIds(Net().SonarIds(), ids); });
}

TALMIRA_API int QYNX_DeleteSonarID(short id) {
  return Guard(0, [&] { return Net().DeleteSonars(static_cast<uint16_t>(id)); });
}

TALMIRA_API int QYNHUB_GetHubs(short *ids) {
  return Guard(0, [&] { return CopyIds(Net().HubIds(), ids); });
}

TALMIRA_API int QYNHUB_DeleteDeviceID(short id) {
  return Guard(0, [&] { return Net().DeleteHubs(static_cast<uint16_t>(id)); });
}
