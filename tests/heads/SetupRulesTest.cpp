// The setup and update windows' rules: subnets and a multibeam sonar's new
// address against this computer's addresses, the operator's new node and
// board type, the scrambled header of a multibeam FPGA file, and which
// configuration file fits a unit.
#include "heads/setup/SetupRules.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "multibeam/TfbKeyDefault.h"
#include "platform/LocalAddresses.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::TempSettings;

namespace {

// Packs the first part into the top byte, so Ip(192, 168, 1, 10) is 0xC0A8010A. Each part must
// stay within 0..255, or its bits run into the next part.
constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

// Stands in for the computer's address list as long as it lives. The destructor sets the active
// lister to null, not back to an earlier one, so two of these must not overlap; the first one
// below therefore has a block of its own.
struct ThisComputer : platform::LocalAddressLister {
  explicit ThisComputer(std::vector<uint32_t> a) : addresses(std::move(a)) { platform::SetActiveLocalAddresses(this); }
  ~ThisComputer() override { platform::SetActiveLocalAddresses(nullptr); }
  std::vector<uint32_t> Addresses() override { return addresses; }
  std::vector<uint32_t> addresses;
};

} // namespace

TEST(SetupRules, AddressesAgainstThisComputer) {
  {
    ThisComputer pc({Ip(192, 168, 1, 10)});
    EXPECT_FALSE(OnLocalSubnet(Ip(10, 0, 0, 5), Ip(255, 255, 255, 0)));
    EXPECT_TRUE(OnLocalSubnet(Ip(192, 168, 1, 77), Ip(255, 255, 255, 0)));
  }
  ThisComputer pc({Ip(10, 0, 0, 7), Ip(127, 0, 0, 1)});
  EXPECT_TRUE(OnLocalSubnet(Ip(10, 0, 0, 5), Ip(255, 255, 255, 0)));

  // This address is on neither local network; it passes in the table only because it is also the
  // current address.
  const uint32_t current = Ip(192, 168, 2, 200);
  struct Case {
    uint32_t address;
    bool valid;
  };
  const Case cases[] = {{current, true},           {Ip(10, 0, 0, 20), true},   {Ip(192, 168, 2, 200), true},
                        {Ip(224, 0, 0, 1), false}, {Ip(10, 0, 0, 255), false}, {Ip(10, 0, 0, 0), false},
                        {Ip(0, 1, 2, 3), false},   {Ip(127, 0, 0, 2), false},  {Ip(239, 1, 1, 1), false},
                        {Ip(10, 0, 0, 7), false}};
  for (const Case &c : cases) EXPECT_EQ(TalmiraAddressValid(c.address, current), c.valid) << std::hex << c.address;
  // The fixed sonar address is refused when it is not the current one.
  EXPECT_FALSE(TalmiraAddressValid(Ip(192, 168, 2, 200), Ip(10, 0, 0, 20)));
}

TEST(SetupRules, NewNodeAndBoardType) {
  const auto inUse = [](TNodes n) { return n == 40; };
  struct Case {
    const char *text;
    std::optional<TNodes> node;
  };
  // Text that is no number falls back to the current node 20, while a number that cannot be used
  // gives nullopt. Only 40 is reported as in use, so 0, 86, 105, 250, 255 and -3 are turned down
  // by the function's own rules.
  const Case cases[] = {{"abc", 20}, {"21", 21},         {"20", 20},           {"0", std::nullopt},
                        {"255", std::nullopt}, {"86", std::nullopt}, {"105", std::nullopt}, {"250", std::nullopt},
                        {"40", std::nullopt},  {"210", 210},         {"-3", std::nullopt}};
  for (const Case &c : cases) EXPECT_EQ(NewNodeAddress(c.text, 20, inUse), c.node) << c.text;

  // Blanks around the number are accepted and 15 is the highest type. Unlike the node address,
  // text that is no number has no fallback and gives nullopt.
  EXPECT_EQ(NewBoardType("15"), 15);
  EXPECT_EQ(NewBoardType(" 0 "), 0);
  EXPECT_EQ(NewBoardType("x"), std::nullopt);
  EXPECT_EQ(NewBoardType(""), std::nullopt);
  EXPECT_EQ(NewBoardType("16"), std::nullopt);
}

TEST(SetupRules, FpgaHeaderVersionUnderTheKey) {
  const std::string key = talmira::kDefaultTfbKey;
  // Version 0x0312: after the swap byte 2 is 0x12 and byte 3 0x03.
  std::vector<uint8_t> header = {1, 2, 0x03, 0x12, 5, 6, 7, 8, 9, 10, 11};
  // XOR with the same key bytes undoes itself, so scrambling here is the same step as
  // unscrambling. Only the first nine bytes are covered; the rest stay plain.
  for (size_t i = 0; i < 9; ++i) header[i] ^= uint8_t(key[i]);
  EXPECT_EQ(MultibeamFpgaHeaderVersion(header, key), 0x0312);
  EXPECT_EQ(MultibeamFpgaHeaderVersion(ByteSpan(header).first(9), key), std::nullopt); // nine bytes are not a header

  QTemporaryDir dir;
  const QString path = dir.filePath("bf.mcs");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Ten bytes are enough for a header, one more than the length refused above. The file is closed
  // before it is read by path, so that buffered bytes reach the disk.
  f.write(reinterpret_cast<const char *>(header.data()), 10);
  f.close();
  EXPECT_EQ(MultibeamFpgaFileVersion(path.toStdString(), key), 0x0312);
  EXPECT_EQ(MultibeamFpgaFileVersion(dir.filePath("none").toStdString(), key), std::nullopt);

  TempSettings s;
  // Without a stored entry the default key is used. An 80-character entry replaces it, but a
  // five-character one does not, and the default comes back.
  EXPECT_EQ(MultibeamFirmwareKey(&s.reg), key);
  const std::string own(80, 'k');
  s.reg.WriteString("System", "TalmiraFirmwareKey", own);
  EXPECT_EQ(MultibeamFirmwareKey(&s.reg), own);
  s.reg.WriteString("System", "TalmiraFirmwareKey", "short");
  EXPECT_EQ(MultibeamFirmwareKey(&s.reg), key);
}

TEST(SetupRules, ConfigurationFileFitsItsUnit) {
  // Both records start as zeros, so they differ only where the lines below set them: byte 6 holds
  // the board type and byte 46 the head type.
  std::array<uint8_t, 250> unit{}, file{};
  unit[6] = file[6] = 15;
  unit[46] = 48;
  file[46] = 19;
  EXPECT_FALSE(UserConfigFileFits(file, unit)); // head type 19 into 48
  file[46] = 48;
  EXPECT_TRUE(UserConfigFileFits(file, unit));
  unit[6] = file[6] = 1;
  file[46] = 3;
  EXPECT_TRUE(UserConfigFileFits(file, unit)); // the head type counts only for board type 15
  // Board types 2 and 1 differ, which alone is enough to refuse the file.
  file[6] = 2;
  EXPECT_FALSE(UserConfigFileFits(file, unit));

  // Each unit byte holds its own index, so a copied byte shows where it came from, and 0xEE (238)
  // lies outside 200..215. Twelve bytes, 202 to 213, must come from the unit; 201 and 214 check
  // both edges of that range.
  for (size_t i = 200; i < 216; ++i) unit[i] = uint8_t(i);
  file.fill(0xEE);
  KeepUnitValues(file, unit);
  EXPECT_EQ(file[201], 0xEE);
  for (size_t i = 202; i < 214; ++i) EXPECT_EQ(file[i], uint8_t(i)) << i;
  EXPECT_EQ(file[214], 0xEE);
}
