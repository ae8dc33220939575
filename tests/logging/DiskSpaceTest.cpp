/*
 * Checks that disk queries go to the real volume until a substitute is registered, and return to
 * it afterwards. The real implementation is measured on a temporary folder, including the -1 it
 * gives for paths it cannot measure. FullDisk then takes over for one inner scope: its constructor
 * registers it and its destructor hands the active slot back.
 */
#include "platform/DiskSpace.h"
#include "TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {
// Stands in for the real volume while it lives.
class FullDisk : public platform::DiskSpace {
public:
  FullDisk() { platform::SetActiveDiskSpace(this); }
  ~FullDisk() override { platform::SetActiveDiskSpace(nullptr); }
  int64_t FreeBytes(const std::string &) const override { return 5; }
  // 3 * 2^32 has 32 zero low bits, so a size cut to 32 bits anywhere would show up as 0.
  int64_t FileSize(const std::string &) const override { return int64_t(3) << 32; }
};
} // namespace

TEST(DiskSpace, MeasuresTheRealVolumeUntilATestStandsIn) {
  const std::string dir = testing_support::TempDir();
  { std::ofstream(dir + "/f.bin", std::ios::binary) << std::string(1234, 'x'); }
  auto &real = platform::ActiveDiskSpace();
  EXPECT_GT(real.FreeBytes(dir), 0);
  EXPECT_EQ(real.FreeBytes(dir + "/no/such/folder"), -1);
  EXPECT_EQ(real.FileSize(dir + "/f.bin"), 1234);
  EXPECT_EQ(real.FileSize(dir + "/missing.bin"), -1);
  EXPECT_EQ(real.FileSize(dir), -1); // a folder is not a file

  {
    FullDisk full;
    EXPECT_EQ(platform::ActiveDiskSpace().FreeBytes(dir), 5);
    EXPECT_EQ(platform::ActiveDiskSpace().FileSize(dir + "/f.bin"), int64_t(3) << 32);
  }
  EXPECT_EQ(platform::ActiveDiskSpace().FileSize(dir + "/f.bin"), 1234);
}
