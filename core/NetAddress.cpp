/*
 * Checks dotted address text and reads this computer's name and IPv4 addresses through Qt;
 * IsDottedIP works on the text alone, while the other two walk the interface list afresh on each
 * call.
 */
#include "core/NetAddress.h"

#include "core/Text.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

bool IsDottedIP(std::string_view text) {
  int dots = 0;
  int digits = 0;
  char prev = 0;
  for (char c : text) {
    if (c == '.') {
      if (prev == '.') return false;
      ++dots;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      // The count restarts at each dot, so "1234.1.1.1" fails at its fourth digit.
      if (++digits > 3) return false;
    } else {
      return false;
    }
    prev = c;
  }
  return dots == 3 && prev != '.';
}

std::vector<std::string> LocalIPv4Addresses() {
  std::vector<std::string> out;
  for (const QHostAddress &a : QNetworkInterface::allAddresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol) out.push_back(a.toString().toStdString());
  return out;
}

bool GetLocalHostNameAndIP(std::string &name, std::string &address) {
  name = UpperCase(QHostInfo::localHostName().toStdString());
  // Emptiness marks "none found yet" below, so an old value must not survive.
  address.clear();
  std::string loopback;
  for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
    if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
    if (a.isLoopback()) {
      if (loopback.empty()) loopback = a.toString().toStdString();
    } else if (address.empty()) {
      address = a.toString().toStdString();
    }
  }
  // Loopback is used only after the whole list gave nothing better.
  if (address.empty()) address = loopback;
  return !address.empty();
}
