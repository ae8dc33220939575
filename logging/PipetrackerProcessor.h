#pragma once
// Pipe-tracker lines: the tracked pipe's lateral and vertical distance, the
// altitude and the depth of burial, in three fixed-column forms.

#include "core/globals/GlobalRecords.h"

#include <string_view>

class TPipetrackerProcessor {
public:
  // One line. A line of two characters or fewer changes nothing; any other
  // starts from no values.
  void ProcessString(std::string_view line);
  bool IsValid() const { return Data.PipeFlags != 0; }

  // What the global-state node copies.
  TPipetrackerRec Data;
};
