// What the export sources share: the process's one network object, the
// device lookups of the four families, and the guard that keeps every
// exception on this side of the interface. A missing device makes a call do
// nothing and return its fallback.
#pragma once

#include "multibeam/QynHub.h"
#include "multibeam/QynSonar.h"
#include "multibeam/TalmiraComms.h"
#include "multibeam/TalmiraNetwork.h"

#include <memory>
#include <string>
#include <type_traits>

namespace talmira {

// The network object, built when the library is loaded and stopped (every
// thread joined) when it is unloaded.
CTalmiraNetwork &Net();

// Also counts the call, so that a stop waits for it to return.
template <class R, class FB, class F> R Guarded(FB fallback, F f) noexcept {
  try {
    CTalmiraNetwork::ExportScope scope(Net());
    return f();
  } catch (...) {
    if constexpr (std::is_void_v<R>)
      return;
    else
      return static_cast<R>(fallback);
  }
}

// Runs f on a device when the lookup gives one.
template <class R, class FB, class D, class F> R OnDevice(FB fallback, const std::shared_ptr<D> &d, F f) {
  if (!d) {
    if constexpr (std::is_void_v<R>)
      return;
    else
      return static_cast<R>(fallback);
  }
  return f(*d);
}

template <class R, class FB, class F> R OnCurrent(FB fallback, F f) noexcept {
  return Guarded<R>(fallback, [&] { return OnDevice<R>(fallback, Net().FirstSonar(), f); });
}
template <class R, class FB, class F> R OnSonar(short id, FB fallback, F f) noexcept {
  return Guarded<R>(fallback,
                    [&] { return OnDevice<R>(fallback, Net().FindOrCreateSonar(static_cast<uint16_t>(id)), f); });
}
template <class R, class FB, class F> R OnHub(short id, FB fallback, F f) noexcept {
  return Guarded<R>(fallback, [&] { return OnDevice<R>(fallback, Net().FindOrCreateHub(static_cast<uint16_t>(id)), f); });
}

inline bool ProductionMode() { return Net().SoftwareMode.load() == CTalmiraNetwork::kModeProd; }

// A command to a device, sent at once: 1 when it left, 0 when it was
// dropped unsent.
inline int SendCommand(CQynDevice &d, const Message &m, uint8_t kind = kKindNormal) { return d.Send(m, kind) ? 1 : 0; }

// Production commands are sent only on their own explicit call, in the
// production mode, and each is logged; 0 when refused.
inline int SendProductionCommand(CQynDevice &d, const Message &m, uint8_t kind, const std::string &what) {
  if (!ProductionMode()) return 0;
  Net().Log(what + (d.IsHub() ? " to hub " : " to device ") + std::to_string(d.Id()));
  return SendCommand(d, m, kind);
}

// An address or mask as the device-programming message carries it: the
// first byte in bits 24-31.
inline uint32_t PackedAddress(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return uint32_t(b0) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3;
}

} // namespace talmira

// Both family members of one sonar operation, calling ops::Name.
#define TALMIRA_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
#define TALMIRA_DEFINE_PAIR(R, FALLBACK, NAME, PARAMS, XPARAMS, ARGS)                                                  \
  TALMIRA_API R QYN_##NAME PARAMS {                                                                                    \
    return talmira::OnCurrent<R>(FALLBACK, [&](CQynSonar &s) { return ops::NAME(s TALMIRA_ARGS ARGS); });           \
  }                                                                                                                    \
  TALMIRA_API R QYNX_##NAME XPARAMS {                                                                                  \
    return talmira::OnSonar<R>(id, FALLBACK, [&](CQynSonar &s) { return ops::NAME(s TALMIRA_ARGS ARGS); });         \
  }
