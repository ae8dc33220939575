// Values of the library that its operators may need to change without a
// new build, read from the environment when first asked for:
//   TALMIRA_TFB_KEY            the 80-character key of scrambled firmware
//                              images (".tfb"); the built-in default
//                              otherwise
//   TALMIRA_EXCLUDED_ADDRESS   a further address (a.b.c.d) the
//                              use-alternative-address call refuses;
//                              0.0.0.0 otherwise
#pragma once

#include "multibeam/UdpSocket.h"

#include <string>

namespace talmira {

constexpr size_t kTfbKeyLength = 80;
std::string TfbKey();
Ipv4 ExcludedAltAddress();
// For tests: read the environment again.
void ReloadLibraryConfig();

} // namespace talmira
