#include "platform/KeyboardState.h"

#include "platform/X11Display.h"


// Xlib comes last and this file is compiled alone: its macros (None, Bool,
// Status, KeyPress, ...) break headers read after it.
#include <X11/XKBlib.h>

namespace platform {

namespace {

bool HasXkb(Display *display) {
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  return XkbQueryExtension(display, &opcode, &event, &error, &major, &minor);
}

// The state of a lamp by the name the keyboard map gives it ("Caps Lock");
// a map without that lamp reads as off.
bool KeyboardIndicator(Display *display, const char *name) {
  const Atom atom = XInternAtom(display, name, True);
  if (atom == 0) return false;
  int index = 0;
  Bool on = False, real = False;
  XkbIndicatorMapRec map{};
  if (!XkbGetNamedIndicator(display, atom, &index, &on, &map, &real)) return false;
  return on;
}

} // namespace

KeyboardState ReadKeyboardState() {
  KeyboardState s;
  Display *display = ApplicationXDisplay();
  if (!display) {
    s.why = WithoutXServer(QStringLiteral("The key states"));
    return s;
  }
  if (!HasXkb(display)) {
    s.why = QStringLiteral("The X server has no keyboard extension (XKB): the key states cannot be read.");
    return s;
  }
  s.available = true;
  s.numLock = KeyboardIndicator(display, "Num Lock");
  s.capsLock = KeyboardIndicator(display, "Caps Lock");
  s.scrollLock = KeyboardIndicator(display, "Scroll Lock");
  unsigned delay = 0, interval = 0;
  if (XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval)) {
    s.repeatKnown = true;
    s.repeatDelayMs = int(delay);
    s.repeatIntervalMs = int(interval);
  }
  return s;
}

bool SetKeyRepeat(int delayMs, int intervalMs) {
  Display *display = ApplicationXDisplay();
  if (!display || !HasXkb(display) || delayMs <= 0 || intervalMs <= 0) return false;
  const bool done = XkbSetAutoRepeatRate(display, XkbUseCoreKbd, unsigned(delayMs), unsigned(intervalMs));
  XFlush(display);
  return done;
}

} // namespace platform
