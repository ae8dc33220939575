/*
 * Checks the dotted-address test against a table of texts, and the local host look-up for an
 * upper-case name and an address that agrees with LocalIPAddress.
 */
#include "platform/HostNames.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

TEST(HostNames, IsDottedIP) {
  // Only the form counts: 999 passes as a group and the first group may be empty, but a later
  // empty group or a fourth digit fails.
  const struct {
    const char *text;
    bool dotted;
  } cases[] = {{"10.0.0.1", true},    {"10.0.0", false},         {"10..0.1", false}, {"10.0.0.1.", false},
               {"1234.0.0.1", false}, {"host.local", false},     {"", false},        {"192.168.100.200", true},
               {".1.2.3", true},      {"999.999.999.999", true}, {"1.2.3.", false},  {"1.2.3.4.5", false}};
  for (const auto &c : cases) EXPECT_EQ(platform::IsDottedIP(c.text), c.dotted) << c.text;
}

TEST(HostNames, LocalHostNameAndAddress) {
  std::string name, address;
  ASSERT_TRUE(platform::GetLocalHostNameAndIP(name, address));
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(QString::fromStdString(name), QString::fromStdString(name).toUpper());
  EXPECT_TRUE(platform::IsDottedIP(address)) << address;
  EXPECT_EQ(platform::LocalIPAddress(), address);
}

} // namespace
