#pragma once
// Address routines shared by the exchange and the socket components.

#include <string>
#include <string_view>
#include <vector>

// Dotted address text: three dots, groups of at most three digits, no two
// dots in a row, no trailing dot. (A leading dot and groups above 255 pass.)
bool IsDottedIP(std::string_view text);

// This computer's host name in capitals and its first IPv4 address in dotted
// form (a non-loopback one when there is one); false when the computer has
// no IPv4 address at all. Reads the network interfaces: never blocks on a
// name server.
bool GetLocalHostNameAndIP(std::string &name, std::string &address);

// Every IPv4 address of this computer, loopback included, in dotted form.
std::vector<std::string> LocalIPv4Addresses();
