#include "platform/DesktopSettings.h"

#include "platform/X11Display.h"

#include <algorithm>

// Xlib comes last and this file is compiled alone: its macros (None, Bool,
// Status, ...) break headers read after it.
#include <X11/Xlib.h>

namespace platform {

namespace {

// The time-out the saver had when it was last switched off here, to give
// it back when it is switched on again.
int savedScreensaverTimeout = 0;

} // namespace

DesktopSettings ReadDesktopSettings() {
  DesktopSettings s;
  Display *display = ApplicationXDisplay();
  if (!display) {
    s.why = WithoutXServer(QStringLiteral("The desktop settings"));
    return s;
  }
  s.available = true;
  int timeout = 0, interval = 0, blanking = 0, exposures = 0;
  XGetScreenSaver(display, &timeout, &interval, &blanking, &exposures);
  s.screensaverEnabled = timeout > 0;
  s.screensaverDelayS = std::max(timeout, 0);
  XKeyboardState keyboard{};
  XGetKeyboardControl(display, &keyboard);
  s.warningBeep = keyboard.bell_percent > 0;
  return s;
}

bool SetScreensaverEnabled(bool on) {
  Display *display = ApplicationXDisplay();
  if (!display) return false;
  int timeout = 0, interval = 0, blanking = 0, exposures = 0;
  XGetScreenSaver(display, &timeout, &interval, &blanking, &exposures);
  if (on == (timeout > 0)) return true;
  if (!on) savedScreensaverTimeout = timeout;
  // -1 gives the server's own default time-out.
  const int next = on ? (savedScreensaverTimeout > 0 ? savedScreensaverTimeout : -1) : 0;
  XSetScreenSaver(display, next, interval, blanking, exposures);
  XFlush(display);
  return true;
}

bool SetWarningBeep(bool on) {
  Display *display = ApplicationXDisplay();
  if (!display) return false;
  XKeyboardControl control{};
  control.bell_percent = on ? -1 : 0; // -1: the server's default loudness
  XChangeKeyboardControl(display, KBBellPercent, &control);
  XFlush(display);
  return true;
}

} // namespace platform
