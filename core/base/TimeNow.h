#pragma once
// Millisecond time of day built from the tick counter. Between
// resynchronisations it follows the tick counter, not the wall clock, so a
// change of the system time does not move it until Resync.

#include "core/base/Component.h"
#include "core/base/DateTime.h"

#include <cstdint>

class TTimeNow : public TComponent {
  Q_OBJECT

public:
  explicit TTimeNow(QObject *owner = nullptr);

  // Re-reads the local time of day against the tick counter.
  void Resync();
  // Milliseconds since local midnight, always below 86 400 000.
  uint32_t MsOfDay();
  // Today's date plus MsOfDay as a day count.
  TDateTime Now();

private:
  uint32_t last_ = 0;
  uint32_t offset_ = 0;
};
