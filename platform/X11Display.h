#pragma once
// The application's own connection to the X server, for what only the X
// server keeps (the keyboard, the screen saver, the bell): null on another
// platform (the tests' offscreen one) or before the application exists.

#include <QString>

struct _XDisplay;

namespace platform {

_XDisplay *ApplicationXDisplay();

// Why nothing of `what` ("The key states") can be read without an X server,
// for the operator.
QString WithoutXServer(const QString &what);

} // namespace platform
