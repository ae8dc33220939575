#include "platform/HostNames.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

namespace platform {

bool IsDottedIP(std::string_view text) {
  int dots = 0;
  int digits = 0;
  char prev = 0;
  for (char c : text) {
    if (c == '.') {
      if (prev == '.') return false;
      ++dots;
      digits = 0;
    } else if (c < '0' || c > '9') {
      return false;
    } else if (++digits > 3) {
      return false;
    }
    prev = c;
  }
  return dots == 3 && prev != '.';
}

bool GetLocalHostNameAndIP(std::string &name, std::string &address) {
  name = QHostInfo::localHostName().left(256).toUpper().toStdString();
  address.clear();
  // The interface table rather than a name lookup: the answer is the same
  // machine's address without a blocking resolver call on the main thread.
  // A routable IPv4 address is preferred; loopback stands in for none.
  QString loopback;
  for (const QNetworkInterface &itf : QNetworkInterface::allInterfaces()) {
    if (!(itf.flags() & QNetworkInterface::IsUp)) continue;
    for (const QNetworkAddressEntry &entry : itf.addressEntries()) {
      const QHostAddress a = entry.ip();
      if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
      if (a.isLoopback()) {
        if (loopback.isEmpty()) loopback = a.toString();
      } else if (address.empty()) {
        address = a.toString().toStdString();
      }
    }
  }
  if (address.empty()) address = loopback.isEmpty() ? std::string("127.0.0.1") : loopback.toStdString();
  return !address.empty();
}

std::string LocalIPAddress() {
  std::string name, address;
  if (!GetLocalHostNameAndIP(name, address)) address.clear();
  return address;
}

std::vector<std::string> LocalIPv4Addresses() {
  std::vector<std::string> out;
  for (const QHostAddress &a : QNetworkInterface::allAddresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol) out.push_back(a.toString().toStdString());
  return out;
}

} // namespace platform
