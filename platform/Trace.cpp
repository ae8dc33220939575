/*
 * Sends a trace text to the installed sink, or to stderr when there is none and the environment
 * enables it.
 */
#include "platform/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {
std::mutex traceMutex;
TraceSink &Sink() {
  static TraceSink sink;
  return sink;
}
bool EnvEnabled() {
  static const bool enabled = std::getenv("DROSNA_TRACE") != nullptr;
  return enabled;
}
} // namespace

void Trace(std::string_view text) {
  std::lock_guard lock(traceMutex);
  if (Sink()) {
    // Runs under the lock, so a sink must not call Trace or SetTraceSink itself.
    Sink()(text);
    return;
  }
  if (EnvEnabled())
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
}

TraceSink SetTraceSink(TraceSink sink) {
  std::lock_guard lock(traceMutex);
  TraceSink old = std::move(Sink());
  Sink() = std::move(sink);
  return old;
}

} // namespace platform
