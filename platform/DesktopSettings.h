#pragma once
// The desktop settings the display server keeps for every program on it:
// the screen saver (on when it has a time-out) and the warning beep (the
// bell's loudness above nought). As with the keyboard, only an X server
// keeps them; without one nothing is read and Why says so.

#include <QString>

namespace platform {

struct DesktopSettings {
  bool available = false; // read from the X server
  QString why;            // when not available: why not, for the operator
  bool screensaverEnabled = false;
  int screensaverDelayS = 0; // the time-out, 0 while the saver is off
  bool warningBeep = false;
};

DesktopSettings ReadDesktopSettings();

// Switches the X server's screen saver on (with the time-out it had before
// it was switched off here, else the server's default) or off; false
// without an X server.
bool SetScreensaverEnabled(bool on);

// The warning beep at the server's default loudness, or silent; false
// without an X server.
bool SetWarningBeep(bool on);

} // namespace platform
