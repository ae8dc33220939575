#pragma once
// The keyboard as the display server keeps it: the three lock states and
// the key repeat. Only an X server keeps them for the program; on another
// platform (the offscreen one of the tests and of a program started without
// a display) nothing is read and Why says so.

#include <QString>

namespace platform {

struct KeyboardState {
  bool available = false; // read from the X server
  QString why;            // when not available: why not, for the operator
  bool numLock = false, capsLock = false, scrollLock = false;
  // Key repeat: the wait before a held key repeats and the time between
  // repeats, in milliseconds; false when the server does not say.
  bool repeatKnown = false;
  int repeatDelayMs = 0, repeatIntervalMs = 0;
};

// The state now, through the application's own X connection.
KeyboardState ReadKeyboardState();

// Sets the X server's key repeat for every program on that display; false
// without an X server or when it refuses.
bool SetKeyRepeat(int delayMs, int intervalMs);

} // namespace platform
