/*
 * Turns the tick counter into local time of day: Resync finds an offset such that (tick + offset)
 * modulo a day gives the milliseconds since midnight, and MsOfDay resyncs when the counter falls
 * below its last value.
 */
#include "core/base/TimeNow.h"

#include "platform/Clock.h"

namespace {
int64_t LocalMsOfDay(int64_t localMs) {
  int64_t m = localMs % MSecsPerDay;
  return m < 0 ? m + MSecsPerDay : m;
}
} // namespace

TTimeNow::TTimeNow(QObject *owner) : TComponent(owner) { Resync(); }

void TTimeNow::Resync() {
  const auto &clock = platform::ActiveClock();
  const uint32_t m = uint32_t(LocalMsOfDay(clock.LocalMs()));
  const uint32_t t = clock.TickCount();
  last_ = t;
  // With t = 100,000,000 and m = 3,600,000 the remainder is 10,000,000 and offset_ 76,400,000;
  // their sum with t modulo a day is m again.
  if (t > m) offset_ = uint32_t(MSecsPerDay - int64_t((t - m) % uint32_t(MSecsPerDay)));
  else offset_ = m - t;
}

uint32_t TTimeNow::MsOfDay() {
  const uint32_t t = platform::ActiveClock().TickCount();
  if (t < last_) Resync();
  last_ = t;
  // In 64 bits: the sum passes 2^32 in the last day before the counter wraps.
  return uint32_t((uint64_t(t) + offset_) % uint64_t(MSecsPerDay));
}

TDateTime TTimeNow::Now() {
  const uint32_t ms = MsOfDay();
  const int64_t localMs = platform::ActiveClock().LocalMs();
  int64_t day = localMs / MSecsPerDay;
  if (localMs % MSecsPerDay < 0) --day;
  return double(day) + UnixDateDelta + double(ms) / double(MSecsPerDay);
}
