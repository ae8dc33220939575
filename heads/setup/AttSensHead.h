#pragma once
// TAttSensHead: what the setup window relies on of the attitude-sensor
// unit's node, which a later part of the program builds (and the shell hands
// to the window): a head node with a poll timer that re-applies the module
// settings of an edited navigation-unit record (head type 42).

#include "heads/node/ConHead.h"

class TAttSensHead : public TConHead {
  Q_OBJECT

public:
  using TConHead::TConHead;

  // The unit's 500 ms poll timer (at node 76; nothing elsewhere).
  virtual void SetPollTimerEnabled(bool on) = 0;
  virtual bool PollTimerEnabled() const = 0;
  // Re-applies the settings of a 250-byte record of head type 42 that
  // differ from the node's.
  virtual void ApplyDeviceConfig(ByteSpan rec) = 0;
};
