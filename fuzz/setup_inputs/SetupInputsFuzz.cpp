// Fuzz target: what the setup windows read from outside: the header of a
// multibeam FPGA file (its version under the firmware key), and the device
// paths and friendly names the system lists for serial ports (the hub port
// codes and COM numbers of the channel setup). The input's first byte picks
// which; the rest is the header, or a path and a name split at the first
// zero byte.

#include "heads/setup/SetupRules.h"
#include "links/ChannelSetupForm.h"
#include "multibeam/TfbKeyDefault.h"

#include <cstdlib>
#include <string>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsCode(const std::string &c) { return c.empty() || c.size() == 3; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const ByteSpan rest(data + 1, size - 1);
  if (data[0] & 1) {
    const auto v = MultibeamFpgaHeaderVersion(rest, talmira::kDefaultTfbKey);
    Require(v.has_value() == (rest.size() >= 10));
    // A short key reads nothing.
    Require(!MultibeamFpgaHeaderVersion(rest, "short"));
    return 0;
  }
  const std::string all(reinterpret_cast<const char *>(rest.data()), rest.size());
  const size_t cut = all.find('\0');
  const std::string path = all.substr(0, cut);
  const std::string friendly = cut == std::string::npos ? std::string() : all.substr(cut + 1);
  Require(IsCode(TChannelSetupForm::BrakkaPortCode(path)));
  Require(IsCode(TChannelSetupForm::PxdPortCode(path)));
  const std::string com = TChannelSetupForm::ComNameFromFriendlyName(friendly);
  Require(com.empty() || com.compare(0, 3, "COM") == 0);
  Require(TChannelSetupForm::ComNumber(com) >= 0);
  return 0;
}
