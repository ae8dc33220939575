#pragma once
// Diagnostic traces (the debugger output of the original platform). Silent
// unless DROSNA_TRACE is set in the environment or a sink is installed.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

using TraceSink = std::function<void(std::string_view)>;

void Trace(std::string_view text);

// Installs a sink (tests record traces with it); returns the previous one.
TraceSink SetTraceSink(TraceSink sink);

} // namespace platform
