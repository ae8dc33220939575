#pragma once
// This computer's IPv4 addresses, as 32-bit numbers with the first octet in
// the most significant byte. The default lists the machine's interfaces;
// tests install their own list.

#include <cstdint>
#include <vector>

namespace platform {

class LocalAddressLister {
public:
  virtual ~LocalAddressLister() = default;
  virtual std::vector<uint32_t> Addresses() = 0;
};

// The lister every caller uses; passing nullptr restores the default.
LocalAddressLister &ActiveLocalAddresses();
void SetActiveLocalAddresses(LocalAddressLister *lister);

} // namespace platform
