// What the emulators share: addresses and the common message header.
#pragma once

#include "multibeam/Bytes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace multibeamsim {

inline sockaddr_in SimAddress(const std::string &address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  return sa;
}

// A device message: type, device byte 1, identifier, version 1.
inline std::vector<uint8_t> SimHeader(uint8_t type, size_t length, uint16_t id) {
  talmira::Message m(length);
  m.U8(0, type).U8(1, 1).LE16(2, id).U8(7, 1);
  return m.Bytes();
}

} // namespace multibeamsim
