/*
 * Reads this machine's IPv4 addresses from Qt on each call, unless another lister has been
 * installed.
 */
#include "platform/LocalAddresses.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace platform {

namespace {

class InterfaceAddresses : public LocalAddressLister {
public:
  std::vector<uint32_t> Addresses() override {
    std::vector<uint32_t> out;
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
      if (a.protocol() == QAbstractSocket::IPv4Protocol) out.push_back(a.toIPv4Address());
    return out;
  }
};

LocalAddressLister *activeAddresses = nullptr;

} // namespace

LocalAddressLister &ActiveLocalAddresses() {
  static InterfaceAddresses machine;
  return activeAddresses ? *activeAddresses : machine;
}

// The pointer is only borrowed: the lister must live until it is replaced.
void SetActiveLocalAddresses(LocalAddressLister *lister) { activeAddresses = lister; }

} // namespace platform
