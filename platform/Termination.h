#pragma once
// Requests from outside to end the program: SIGTERM (a logout, a service
// manager, kill), SIGHUP (its terminal gone) and SIGINT (Ctrl+C in its
// terminal). Each is handed to the main thread as one call, so that the
// program ends as it does when the operator closes it: settings saved, a
// replay ended and its scratch files removed. A second request while the
// first is handled ends the process at once, as the signal always would.

#include <functional>

class QObject;

namespace platform {

// Installs the handlers; `handler` runs on the thread of `context` (the
// main thread) for the first request. Once per process.
void OnTerminationRequest(QObject *context, std::function<void()> handler);

} // namespace platform
