#pragma once
// This computer's names and addresses, as the exchange, its servers and the
// settings store need them. Answered from the interface table, never from a
// blocking resolver call.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// True for a text of four dot-separated groups of one to three digits.
bool IsDottedIP(std::string_view text);
// This computer's name in capitals and its first address in dotted form
// (a routable IPv4 address when there is one, else loopback); false when no
// address is found.
bool GetLocalHostNameAndIP(std::string &name, std::string &address);
// This computer's dotted address, or empty.
std::string LocalIPAddress();
// Every IPv4 address of this computer, loopback included, in dotted form.
std::vector<std::string> LocalIPv4Addresses();

} // namespace platform
