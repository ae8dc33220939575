// The settings store: sections, typed values and their defaults, tree
// routines and the "REGEDIT4" text files.

#include "core/settings/RegistryCtrl.h"

#include "TestSupport.h"

#include <QFile>
#include <QVariant>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

using platform::RegKey;
using platform::RegRoot;
using platform::RegValue;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// A store on a fresh registry file, installed as the program's registry.
class SettingsStore : public ::testing::Test, protected testing_support::TempRegistry {
protected:
  // Runs before each test body. Sections without a leading backslash are resolved below this path.
  void SetUp() override { store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna"); }

  // Built after the base class has installed the temporary registry and destroyed before that goes
  // away, as C++ orders bases and members.
  TRegistryCtrl store;
};

// Equal to the path set in SetUp, so expected full paths can be put together from it. The leading
// backslash makes it an absolute path when it is passed as a section.
const std::string kBase = "\\SOFTWARE\\Brekkanso\\Drosna";

} // namespace

TEST_F(SettingsStore, ConstructorDefaults) {
  // A second store, because SetUp has already replaced the path of the fixture's own.
  TRegistryCtrl fresh;
  EXPECT_EQ(fresh.RegRoot(), rpCurrentUser);
  EXPECT_EQ(fresh.RegPath(), "\\SOFTWARE\\Brekkanso\\");
  EXPECT_TRUE(fresh.CanCreate());
  EXPECT_EQ(fresh.LastSection(), "");
  fresh.SetRegPath("  \\X\\Y  ");
  EXPECT_EQ(fresh.RegPath(), "\\X\\Y");
  // Published for settings by name.
  EXPECT_EQ(fresh.property("RegPath").toString(), "\\X\\Y");
  // setProperty answers true only for a declared property that takes the value, so this also
  // proves that RegRoot is published under that name.
  EXPECT_TRUE(fresh.setProperty("RegRoot", 2));
  EXPECT_EQ(fresh.RegRoot(), rpLocalMachine);
  // A number outside the named roots must become None, not be passed on as a root.
  EXPECT_EQ(RegRootOf(TRegRootKey(6)), RegRoot::None);
  EXPECT_EQ(RegRootOf(rpCurrentConfig), RegRoot::CurrentConfig);
}

TEST_F(SettingsStore, SectionResolution) {
  // A section starting with a backslash is an absolute path, a lone one or "#ROOT" is the base
  // path itself, and other text goes below the base path. Blank text means the section named last,
  // or Default if there is none; naming the root counts as none, so "#ROOT" followed by "" gives
  // Default.
  const struct {
    const char *before; // a call that named a section first, or nullptr
    const char *section;
    std::string path;
  } cases[] = {
      {nullptr, "", kBase + "\\Default"},
      {nullptr, "   ", kBase + "\\Default"},
      {"Apps", "", kBase + "\\Apps"},
      {"Apps", "  ", kBase + "\\Apps"},
      {"#ROOT", "", kBase + "\\Default"},
      {"\\", "", kBase + "\\Default"},
      {nullptr, "#ROOT", kBase + "\\"},
      {nullptr, "\\", kBase + "\\"},
      {nullptr, "Apps\\", kBase + "\\Apps"},
      {nullptr, "  Apps\\Demo  ", kBase + "\\Apps\\Demo"},
      {nullptr, "\\Other\\Key", "\\Other\\Key"},
      {nullptr, " #ROOT", kBase + "\\#ROOT"}, // "#ROOT" is compared before trimming
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.before ? c.before : "-") + " then '" + c.section + "'");
    // Each case needs its own store, because the remembered section would otherwise leak from one
    // case into the next.
    TRegistryCtrl s;
    s.SetRegPath(kBase);
    // Working out a path is enough to make its section the remembered one; no value has to be read
    // or written.
    if (c.before) s.GetKeyPath(c.before);
    EXPECT_EQ(s.GetKeyPath(c.section), c.path);
  }
  // RegPath with a trailing backslash is not doubled.
  store.SetRegPath(kBase + "\\");
  // Had the base path kept its backslash in the join, the result would hold two in a row.
  EXPECT_EQ(store.GetKeyPath("Log"), kBase + "\\Log");

  // Through real values: the same key under every spelling.
  store.WriteInteger("#ROOT", "A", 1);
  EXPECT_EQ(store.ReadInteger("\\", "A", 0), 1);
  // The absolute path leads to the base key, and the value name matches although it was written as
  // "A".
  EXPECT_EQ(store.ReadInteger("\\SOFTWARE\\Brekkanso\\Drosna", "a", 0), 1);
  store.WriteInteger("Apps\\", "B", 2);
  // The empty section relies on the write just before, which made Apps the last section. A call
  // naming another section in between would change the result.
  EXPECT_EQ(store.ReadInteger("", "B", 0), 2);
  EXPECT_EQ(store.LastSection(), "Apps");
}

TEST_F(SettingsStore, EveryTypedValueRoundTripsWithItsStoredForm) {
  store.WriteInteger("T", "Int", -123456789);
  store.WriteFloat("T", "Float", -2.5);
  store.WriteString("T", "String", "C:\\Logs\\\xE9t\xE9");
  // The top bit is set, so a slip in sign or byte order on the way through four raw bytes would
  // show.
  store.WriteBinInteger("T", "BinInt", int32_t(0x80FF0102));
  // 70000 does not fit in 16 bits, which proves that both coordinates are kept at full width.
  store.WritePoint("T", "Point", TPoint{-5, 70000});
  store.WriteRect("T", "Rect", TRect{1, -2, 3, INT32_MIN});
  store.WriteByte("T", "Byte", 0xFE);
  store.WriteBool("T", "Bool", true);
  store.WriteChar("T", "Char", 'Q');
  // Zeros at both ends show that the block is handled by its length and not as text.
  const uint8_t block[5] = {0, 1, 2, 0xFF, 0};
  store.WriteBinary("T", "Block", block, sizeof block);
  // A null pointer is fine with size 0. The value exists afterwards and has no bytes.
  store.WriteBinary("T", "None", nullptr, 0);

  EXPECT_EQ(store.ReadInteger("T", "Int", 0), -123456789);
  EXPECT_EQ(store.ReadFloat("T", "Float", 0), -2.5);
  EXPECT_EQ(store.ReadString("T", "String", ""), "C:\\Logs\\\xE9t\xE9");
  EXPECT_EQ(store.ReadBinInteger("T", "BinInt", 0), int32_t(0x80FF0102));
  EXPECT_EQ(store.ReadPoint("T", "Point", {}), (TPoint{-5, 70000}));
  EXPECT_EQ(store.ReadRect("T", "Rect", {}), (TRect{1, -2, 3, INT32_MIN}));
  EXPECT_EQ(store.ReadByte("T", "Byte", 0), 0xFE);
  EXPECT_TRUE(store.ReadBool("T", "Bool", false));
  EXPECT_EQ(store.ReadChar("T", "Char", ' '), 'Q');
  // Filled with 9, a byte the block does not contain, so bytes that were not copied are visible.
  uint8_t back[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(store.ReadBinary("T", "Block", back, sizeof back), 5u);
  EXPECT_EQ(std::memcmp(back, block, 5), 0);
  EXPECT_EQ(store.GetBinarySize("T", "None"), 0u);
  // The size alone cannot tell an empty value from a missing one, because both give 0.
  EXPECT_TRUE(store.ValueExists("T", "None"));
  // The default comes back as given even when it is not a number. NaN is unequal to itself, hence
  // the test with isnan.
  const double nan = store.ReadFloat("T", "Missing", std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(std::isnan(nan));

  // The stored bytes, as other programs and the text files see them.
  const std::string key = kBase + "\\T";
  // Multi-byte numbers are stored lowest byte first: 70000 is 0x00011170 and becomes 70 11 01 00,
  // and -5 becomes FB FF FF FF. Integers have their own type and text is a string with its zero
  // byte; the rest is plain binary.
  const struct {
    const char *name;
    uint32_t type;
    std::vector<uint8_t> bytes;
  } stored[] = {
      {"Int", platform::regDWord, testing_support::Hex("EB 32 A4 F8")},
      {"Float", platform::regBinary, testing_support::Hex("00 00 00 00 00 00 04 C0")},
      {"String", platform::regString, testing_support::Hex("43 3A 5C 4C 6F 67 73 5C E9 74 E9 00")},
      {"BinInt", platform::regBinary, testing_support::Hex("02 01 FF 80")},
      {"Point", platform::regBinary, testing_support::Hex("FB FF FF FF 70 11 01 00")},
      {"Rect", platform::regBinary, testing_support::Hex("01000000 FEFFFFFF 03000000 00000080")},
      {"Byte", platform::regBinary, testing_support::Hex("FE")},
      {"Bool", platform::regBinary, testing_support::Hex("01")},
      {"Char", platform::regBinary, testing_support::Hex("51")},
  };
  for (const auto &s : stored) {
    SCOPED_TRACE(s.name);
    // Read past the store, so a writer and reader that are wrong in the same way cannot cover for
    // each other.
    const RegValue v = Get(key, s.name);
    EXPECT_EQ(v.type, s.type);
    // Compared as hex text, so that a failure prints readable bytes.
    EXPECT_EQ(testing_support::ToHex(std::vector<uint8_t>(v.data.begin(), v.data.end())),
              testing_support::ToHex(s.bytes));
  }
  // A double of this size would be lost in a fixed-point text form; it survives because its eight
  // bytes are stored.
  store.WriteFloat("T", "Tiny", -2.5e-300);
  EXPECT_EQ(store.ReadFloat("T", "Tiny", 0), -2.5e-300);
  // 11 characters and the terminating zero. This is the stored size, not the length of the text.
  EXPECT_EQ(store.GetDataSize("T", "String"), 12u);
  EXPECT_EQ(store.GetDataSize("T", "Missing"), 0u);
}

TEST_F(SettingsStore, WrongTypeOrSizeGivesTheDefault) {
  const std::string key = kBase + "\\W";
  Raw(key, "Str", platform::regString, std::string("12\0", 3));
  Raw(key, "Exp", platform::regExpandString, std::string("%HOME%\0", 7));
  Raw(key, "Dw", platform::regDWord, std::string("\x07\0\0\0", 4));
  // Has the type of an integer but half its size, so a reader that checks the type alone would be
  // caught.
  Raw(key, "ShortDw", platform::regDWord, std::string("\x07\0", 2));
  Raw(key, "B4", platform::regBinary, std::string("\x01\x02\x03\x04", 4));
  Raw(key, "B8", platform::regBinary, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  Raw(key, "B12", platform::regBinary, std::string(12, '\x01'));
  Raw(key, "B20", platform::regBinary, std::string("\x01\0\0\0\x02\0\0\0\x03\0\0\0\x04\0\0\0\x05\0\0\0", 20));
  Raw(key, "Empty", platform::regBinary, "");
  Raw(key, "Q", platform::regQWord, std::string("\x09\0\0\0\0\0\0\0", 8));
  Raw(key, "Multi", platform::regMultiString, std::string("a\0b\0\0", 5));
  Raw(key, "None", platform::regNone, std::string("\x05", 1));
  // The same absolute path as key, so the reads do not depend on the base path or the last
  // section.
  const std::string w = "\\SOFTWARE\\Brekkanso\\Drosna\\W";

  // Integers: a 32-bit integer of 4 bytes only.
  EXPECT_EQ(store.ReadInteger(w, "Str", -1), -1);
  // Four bytes would be enough for an integer, but the binary type rules them out.
  EXPECT_EQ(store.ReadInteger(w, "B4", -1), -1);
  EXPECT_EQ(store.ReadInteger(w, "ShortDw", -1), -1);
  EXPECT_EQ(store.ReadInteger(w, "Missing", -1), -1);
  EXPECT_EQ(store.ReadInteger(w, "Dw", -1), 7);
  // Doubles: binary of exactly 8 bytes.
  EXPECT_EQ(store.ReadFloat(w, "B4", 1.5), 1.5);
  EXPECT_EQ(store.ReadFloat(w, "B12", 1.5), 1.5);
  // The size of 8 is right here and the type is not.
  EXPECT_EQ(store.ReadFloat(w, "Q", 1.5), 1.5);
  // Any double but the default will do: the point is that these eight bytes are accepted.
  EXPECT_NE(store.ReadFloat(w, "B8", 1.5), 1.5);
  // Strings: string or expandable string.
  EXPECT_EQ(store.ReadString(w, "Dw", "def"), "def");
  EXPECT_EQ(store.ReadString(w, "B4", "def"), "def");
  // A list of strings is not cut down to its first entry; it counts as the wrong type.
  EXPECT_EQ(store.ReadString(w, "Multi", "def"), "def");
  // The text comes back as stored. Reading does not put in the value of the variable.
  EXPECT_EQ(store.ReadString(w, "Exp", "def"), "%HOME%");
  EXPECT_EQ(store.ReadString(w, "Str", "def"), "12");
  // Binary readers: any kind but strings and 32-bit integers, long enough;
  // the leading bytes of a longer value.
  EXPECT_EQ(store.ReadRect(w, "B12", TRect{9, 9, 9, 9}), (TRect{9, 9, 9, 9}));
  // 16 of the 20 bytes are needed; the fifth number is left unread.
  EXPECT_EQ(store.ReadRect(w, "B20", TRect{}), (TRect{1, 2, 3, 4}));
  EXPECT_EQ(store.ReadPoint(w, "B4", TPoint{8, 8}), (TPoint{8, 8}));
  // The eight bytes 09 00 ... split into two 32-bit numbers, 9 and 0. The same value was refused
  // as a double, whose reader wants the binary type.
  EXPECT_EQ(store.ReadPoint(w, "Q", TPoint{8, 8}), (TPoint{9, 0}));
  EXPECT_EQ(store.ReadBinInteger(w, "Dw", 3), 3);
  EXPECT_EQ(store.ReadBinInteger(w, "B20", 3), 1);
  // The type fits, but there is no byte to read, so the default stands.
  EXPECT_EQ(store.ReadByte(w, "Empty", 42), 42);
  EXPECT_EQ(store.ReadByte(w, "Str", 42), 42);
  EXPECT_EQ(store.ReadByte(w, "None", 42), 5);
  // The list of strings is refused by ReadString but counts as raw bytes here, so its first byte
  // is returned.
  EXPECT_EQ(store.ReadByte(w, "Multi", 42), 'a');
  EXPECT_TRUE(store.ReadBool(w, "Empty", true));
  EXPECT_FALSE(store.ReadBool(w, "Q", false) == false); // first byte 9: true
  EXPECT_EQ(store.ReadChar(w, "Dw", 'd'), 'd');

  // ReadBinary: zero-fills, copies at most the buffer, answers the stored size.
  std::array<uint8_t, 10> buf;
  // Filled with a byte that is neither zero nor in the data, so zero-filling can be told from
  // leaving the buffer alone.
  buf.fill(0xAA);
  EXPECT_EQ(store.ReadBinary(w, "B4", buf.data(), buf.size()), 4u);
  EXPECT_EQ(testing_support::ToHex({buf.begin(), buf.end()}), "01 02 03 04 00 00 00 00 00 00");
  Raw(key, "B40", platform::regBinary, std::string(40, '\x33'));
  buf.fill(0xAA);
  // The answer is 40 although 10 bytes were copied. A caller must compare it with the buffer size
  // before using it as a count of valid bytes.
  EXPECT_EQ(store.ReadBinary(w, "B40", buf.data(), buf.size()), 40u);
  EXPECT_EQ(buf[9], 0x33);
  buf.fill(0xAA);
  // A refused type answers 0, yet the buffer has been cleared by then, so no old content is left
  // in it.
  EXPECT_EQ(store.ReadBinary(w, "Str", buf.data(), buf.size()), 0u);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(store.ReadBinary(w, "Dw", buf.data(), buf.size()), 0u);
  EXPECT_EQ(store.ReadBinary(w, "Missing", buf.data(), buf.size()), 0u);
  EXPECT_EQ(store.GetBinarySize(w, "B40"), 40u);
  EXPECT_EQ(store.GetBinarySize(w, "Str"), 0u);
  // GetDataSize gives the size of a value of this type too, where the binary readers refuse it.
  EXPECT_EQ(store.GetDataSize(w, "Dw"), 4u);
}

// A write that failed was dropped without a word. It answers false, and
// the event log hears of it once, again only after a write has succeeded.
TEST_F(SettingsStore, FailedWritesAnswerFalseAndAreLoggedOnce) {
  std::vector<std::string> log;
  store.SetOnEventLog([&](const std::string &line) { log.push_back(line); });
  // Succeeds first, so the key exists and the failure that follows concerns the value itself.
  EXPECT_TRUE(store.WriteInteger("Log", "MaxSize", 1));
  // Another connection holds the write lock.
  auto other = platform::Registry::Open(dir + "/registry.db");
  // The other connection keeps its lock until Rollback, so the store's writes in between fail.
  ASSERT_EQ(other->Begin(), platform::regOk);
  EXPECT_FALSE(store.WriteInteger("Log", "MaxSize", 2));
  EXPECT_FALSE(store.WriteString("Log", "Folder", "D:\\Logs"));
  EXPECT_FALSE(store.WriteFloat("New\\Section", "Gain", 1.5)); // its key cannot be made either
  // Three writes failed and one line was logged. It belongs to the first of them, whose full path
  // the next check looks for.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(kBase + "\\Log\\MaxSize"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("locked"), std::string::npos) << log[0];
  other->Rollback();
  // The lock is gone and the write goes through, which also arms the log for the next failure.
  EXPECT_TRUE(store.WriteInteger("Log", "MaxSize", 3));
  EXPECT_EQ(store.ReadInteger("Log", "MaxSize", 0), 3);
  ASSERT_EQ(other->Begin(), platform::regOk);
  EXPECT_FALSE(store.WriteBool("Log", "On", true));
  // The first failure after a success is reported again, making two lines. Releasing the lock adds
  // none.
  EXPECT_EQ(log.size(), 2u);
  other->Rollback();
  EXPECT_EQ(log.size(), 2u);
}

TEST(SettingsStoreFile, ReadOnlyDatabaseIsReadAndRefusesWritesAloud) {
  // Has to exist before the registry is opened, or the message shown at that moment would not be
  // recorded.
  testing_support::MessageRecorder messages; // the registry says so once at open
  const std::string path = testing_support::TempDir() + "/registry.db";
  TRegistryCtrl store;
  store.SetRegistry(platform::Registry::Open(path));
  store.WriteInteger("Log", "MaxSize", 7);
  // Lets go of the writable registry before the file mode changes; the store must open the file
  // anew to meet it as read-only.
  store.SetRegistry(nullptr);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  testing_support::FilePermissionsEnforced enforced;
  store.SetRegistry(platform::Registry::Open(path));
  std::vector<std::string> log;
  store.SetOnEventLog([&](const std::string &line) { log.push_back(line); });
  // Reading goes on as usual, with the value written while the file could still be changed.
  EXPECT_EQ(store.ReadInteger("Log", "MaxSize", 0), 7);
  EXPECT_FALSE(store.WriteInteger("Log", "MaxSize", 8));
  EXPECT_FALSE(store.WriteString("Other", "Name", "x"));
  EXPECT_EQ(store.ReadInteger("Log", "MaxSize", 0), 7);
  // Two refused writes to different keys share one line, just as with a locked registry.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("read-only"), std::string::npos) << log[0];
  // One message over both openings and both refusals: the writable opening and the failed writes
  // add none.
  EXPECT_EQ(messages.messages.size(), 1u);
  store.SetRegistry(nullptr);
}

TEST_F(SettingsStore, ArraysAsCommaText) {
  const uint16_t words[3] = {1, 2, 3};
  // The number is the last index, not a count: 2 writes three elements.
  store.WriteWordArray("A", "W", 2, words);
  EXPECT_EQ(store.ReadString("A", "W", ""), "1,2,3");
  const int32_t ints[4] = {-1, 0, 2147483647, INT32_MIN};
  store.WriteIntArray("A", "I", 3, ints);
  EXPECT_EQ(store.ReadString("A", "I", ""), "-1,0,2147483647,-2147483648");
  store.WriteIntArray("A", "Short", 10, ints); // the last index is held to the array
  EXPECT_EQ(store.ReadString("A", "Short", ""), "-1,0,2147483647,-2147483648");
  // A last index of -1 stands for no elements. The value is still written, as empty text, so the
  // read below gives "" and not its default.
  store.WriteIntArray("A", "None", -1, ints);
  EXPECT_EQ(store.ReadString("A", "None", "x"), "");

  // 77 marks elements that must stay untouched. Text that is not a number, an empty place and a
  // number too large for 32 bits each give 0, and $ introduces hex. In 16 bits 70000 becomes 70000
  // - 65536 = 4464 and -1 becomes 65535.
  const struct {
    const char *stored;
    int last;
    std::array<int32_t, 4> ints;
    std::array<uint16_t, 4> words;
  } cases[] = {
      {"5, 6", 3, {5, 6, 77, 77}, {5, 6, 77, 77}},
      {"1,x,3", 3, {1, 0, 3, 77}, {1, 0, 3, 77}},
      {"1,2,3,4,5", 1, {1, 2, 77, 77}, {1, 2, 77, 77}},
      {"70000,-1", 3, {70000, -1, 77, 77}, {4464, 65535, 77, 77}},
      {"99999999999,$10", 3, {0, 16, 77, 77}, {0, 16, 77, 77}},
      {"", 3, {77, 77, 77, 77}, {77, 77, 77, 77}},
      {"1,,2", 3, {1, 0, 2, 77}, {1, 0, 2, 77}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    store.WriteString("A", "L", c.stored);
    std::array<int32_t, 4> i;
    // Filled anew for each case, since the readers leave elements beyond the stored list as they
    // are. This lets callers set defaults beforehand.
    i.fill(77);
    store.ReadIntArray("A", "L", c.last, i);
    EXPECT_EQ(i, c.ints);
    std::array<uint16_t, 4> w;
    w.fill(77);
    store.ReadWordArray("A", "L", c.last, w);
    EXPECT_EQ(w, c.words);
  }
  // A last index past the array writes nothing past it.
  std::array<int32_t, 2> small{};
  store.WriteString("A", "L", "1,2,3,4");
  // The index allows four elements and the array holds two; the size of the array wins.
  store.ReadIntArray("A", "L", 3, small);
  EXPECT_EQ(small, (std::array<int32_t, 2>{1, 2}));
}

TEST_F(SettingsStore, KeysAndNames) {
  EXPECT_FALSE(store.KeyExists("Heads", "Sonar"));
  EXPECT_TRUE(store.CreateKey("Heads", "Sonar")); // with the missing section key
  // False says that no key was made: the name exists already in another case. An empty name is
  // refused below in the same way.
  EXPECT_FALSE(store.CreateKey("Heads", "SONAR"));
  EXPECT_TRUE(store.KeyExists("Heads", "sonar"));
  EXPECT_FALSE(store.CreateKey("Heads", ""));
  store.WriteString("Heads\\Sonar", "b", "1");
  store.WriteString("Heads\\Sonar", "a", "2");
  store.CreateKey("Heads\\Sonar", "Z");
  store.CreateKey("Heads\\Sonar", "y");
  // The stale entry shows that the list is replaced, also when the key does not exist and the
  // result is empty.
  std::vector<std::string> names{"stale"};
  store.GetValueNames("Heads\\Sonar", names);
  // Values keep the order in which they were written. Keys are sorted without regard to case, so y
  // comes before Z although its byte is larger.
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a"}));
  store.GetKeyNames("Heads\\Sonar", names);
  EXPECT_EQ(names, (std::vector<std::string>{"y", "Z"}));
  store.GetKeyNames("Nowhere", names);
  EXPECT_TRUE(names.empty());
  store.GetValueNames("Nowhere", names);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(store.ValueExists("Nowhere", "a"));

  // Matches "b" whatever the case. Deleting a value or looking into a key that is not there passes
  // quietly.
  store.DeleteValue("Heads\\Sonar", "B");
  store.DeleteValue("Heads\\Sonar", "missing");
  store.DeleteValue("Nowhere", "missing");
  store.GetValueNames("Heads\\Sonar", names);
  EXPECT_EQ(names, std::vector<std::string>{"a"});

  // Without CanCreate a write into a missing key raises; into an existing
  // key it works.
  store.SetCanCreate(false);
  EXPECT_THROW(store.WriteInteger("Nowhere", "x", 1), ERegistryException);
  // The refused write must not leave its key behind.
  EXPECT_FALSE(store.KeyExists("#ROOT", "Nowhere"));
  EXPECT_NO_THROW(store.WriteInteger("Heads\\Sonar", "x", 1));
  EXPECT_EQ(store.ReadInteger("Heads\\Sonar", "x", 0), 1);

  // Takes a full path and not a section, unlike the calls around it.
  EXPECT_TRUE(store.DeleteKeyTree(kBase + "\\Heads"));
  EXPECT_TRUE(store.DeleteKeyTree(kBase + "\\Heads")); // always true
  EXPECT_FALSE(store.KeyExists("#ROOT", "Heads"));
}

TEST_F(SettingsStore, TreeRoutines) {
  store.WriteString("Apps\\One", "Caption", "first");
  store.WriteByte("Apps\\One\\View1", "AppClass", 3);
  store.WriteString("Apps\\Two", "Caption", "second");
  std::vector<std::string> seen;
  // Visits direct subkeys: View1 below One does not appear. The key is handed over open, so the
  // callback can read its values without building a path.
  ForEachSubKey(RegRoot::CurrentUser, kBase + "\\Apps", [&](TReg &sub, const std::string &name) {
    platform::RegValue v;
    // c_str() ends at the stored zero byte, which keeps the terminator out of the joined text.
    seen.push_back(name + "=" + (sub.GetValue("Caption", v) ? v.data.c_str() : "?"));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"One=first", "Two=second"}));

  // Copies the whole subtree; the byte checked next lies one level below the copied key.
  CopyRegKeyTree(RegRoot::CurrentUser, kBase + "\\Apps\\One", kBase + "\\Apps\\Three");
  EXPECT_EQ(store.ReadByte("Apps\\Three\\View1", "AppClass", 0), 3);
  EXPECT_EQ(store.ReadString("Apps\\One", "Caption", ""), "first"); // the source stays
  // An existing destination or a missing source: nothing happens.
  CopyRegKeyTree(RegRoot::CurrentUser, kBase + "\\Apps\\Two", kBase + "\\Apps\\Three");
  // Still "first", so the copy neither replaced nor merged into the existing key.
  EXPECT_EQ(store.ReadString("Apps\\Three", "Caption", ""), "first");
  CopyRegKeyTree(RegRoot::CurrentUser, kBase + "\\Apps\\Nine", kBase + "\\Apps\\Ten");
  EXPECT_FALSE(store.KeyExists("Apps", "Ten"));

  DeleteRegKeyTree(RegRoot::CurrentUser, kBase + "\\Apps\\One");
  // This key does not exist, and deleting it is no error.
  DeleteRegKeyTree(RegRoot::CurrentUser, kBase + "\\Apps\\Nine");
  store.GetKeyNames("Apps", seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"Three", "Two"}));

  const struct {
    RegRoot root;
    const char *name;
  } names[] = {{RegRoot::ClassesRoot, "HKEY_CLASSES_ROOT"},     {RegRoot::CurrentUser, "HKEY_CURRENT_USER"},
               {RegRoot::LocalMachine, "HKEY_LOCAL_MACHINE"},   {RegRoot::Users, "HKEY_USERS"},
               {RegRoot::CurrentConfig, "HKEY_CURRENT_CONFIG"}, {RegRoot::DynData, "HKEY_DYN_DATA"}};
  for (const auto &n : names) {
    EXPECT_EQ(RootKeyToName(n.root), n.name);
    EXPECT_EQ(RootKeyFromName(n.name), n.root);
  }
  // This pair of functions does not know the performance root, although RootKeyNameOf of the
  // version 5 code has a name for it.
  EXPECT_EQ(RootKeyToName(RegRoot::PerformanceData), "");
  EXPECT_EQ(RootKeyToName(RegRoot::None), "");
  EXPECT_EQ(RootKeyFromName("HKEY_PERFORMANCE_DATA"), RegRoot::None);
  EXPECT_EQ(RootKeyFromName("hkey_users"), RegRoot::Users);
}

// The golden "REGEDIT4" file of a tree with every kind of value.
TEST_F(SettingsStore, Regedit4WriterByteForByte) {
  const std::string key = "\\SOFTWARE\\Test";
  std::string blob;
  // 60 bytes, enough for two line breaks in the hex list.
  for (int i = 0; i < 60; ++i) blob += char(i);
  Raw(key, "", platform::regString, std::string("root\0", 5));
  // 11 characters, with quotes and backslashes among them, and the zero byte make 12.
  Raw(key, "Path", platform::regString, std::string("C:\\Data\\\"x\"\0", 12));
  Raw(key, "Back\\Slash", platform::regDWord, std::string("\xFF\0\0\0", 4));
  Raw(key, "Blob", platform::regBinary, blob);
  Raw(key, "Short", platform::regBinary, std::string("\xAB\x01", 2));
  Raw(key, "Empty", platform::regBinary, "");
  Raw(key, "Multi", platform::regMultiString, std::string("a\0b\0\0", 5));
  Raw(key, "Exp", platform::regExpandString, std::string("%TEMP%\\x\0", 9));
  // Planted before A, so the export has to sort the keys and cannot pass by keeping their order.
  Raw(key + "\\b", "", platform::regBinary, "");
  Raw(key + "\\A", "n", platform::regDWord, std::string("\x01\0\0\0", 4));
  Raw(key + "\\A\\Deep", "s", platform::regString, std::string("\0", 1));

  // Differs from version 5 text: hex digits are capitals, quotes inside data stay as they are
  // while backslashes are doubled, and both other string kinds are written as quoted text. The
  // first hex line has 11 characters of name and 22 pairs, the next 2 spaces and 25 pairs, so each
  // ends at 78 with its backslash; 13 pairs remain of the 60.
  const std::string golden = "REGEDIT4\r\n"
                             "\r\n"
                             "[HKEY_CURRENT_USER\\SOFTWARE\\Test]\r\n"
                             "@=\"root\"\r\n"
                             "\"Path\"=\"C:\\\\Data\\\\\"x\"\"\r\n"
                             "\"Back\\\\Slash\"=dword:000000FF\r\n"
                             "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0A,0B,0C,0D,0E,0F,10,11,12,13,14,15,\\\r\n"
                             "  16,17,18,19,1A,1B,1C,1D,1E,1F,20,21,22,23,24,25,26,27,28,29,2A,2B,2C,2D,2E,\\\r\n"
                             "  2F,30,31,32,33,34,35,36,37,38,39,3A,3B\r\n"
                             "\"Short\"=hex:AB,01\r\n"
                             "\"Empty\"=hex:\r\n"
                             "\"Multi\"=\"\"\r\n"
                             "\"Exp\"=\"%TEMP%\\\\x\"\r\n"
                             "\r\n"
                             "[HKEY_CURRENT_USER\\SOFTWARE\\Test\\A]\r\n"
                             "\"n\"=dword:00000001\r\n"
                             "\r\n"
                             "[HKEY_CURRENT_USER\\SOFTWARE\\Test\\A\\Deep]\r\n"
                             "\"s\"=\"\"\r\n"
                             "\r\n"
                             "[HKEY_CURRENT_USER\\SOFTWARE\\Test\\b]\r\n"
                             "@=hex:\r\n";
  const std::string file = dir + "/snap.reg";
  // The trailing backslash must not show up in the key lines.
  ASSERT_TRUE(store.ExportRegFile(key + "\\", file));
  EXPECT_EQ(ReadFile(file), golden);
  EXPECT_EQ(GetRegFileFirstKey(file), "[HKEY_CURRENT_USER\\SOFTWARE\\Test]");
  // A key that does not exist gives its key line only.
  EXPECT_EQ(ExportRegText(RegRoot::CurrentUser, "Nothing\\Here"),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Nothing\\Here]\r\n");

  // Read back below a base path: every name and value again (other kinds
  // come back as the strings the format holds).
  ASSERT_TRUE(store.ImportRegFile("V4Log", file));
  const std::string copy = "\\V4Log\\SOFTWARE\\Test";
  // Multi and Exp are missing here because they come back with another type and are checked on
  // their own below.
  for (const char *name : {"", "Path", "Back\\Slash", "Blob", "Short", "Empty"}) {
    SCOPED_TRACE(name);
    const RegValue a = Get(key, name), b = Get(copy, name);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.data, b.data);
  }
  EXPECT_EQ(Get(copy, "Exp").type, platform::regString);
  EXPECT_EQ(Get(copy, "Exp").data, std::string("%TEMP%\\x\0", 9));
  // The list was exported as empty text, so its entries are gone and a single zero byte remains.
  EXPECT_EQ(Get(copy, "Multi").data, std::string("\0", 1));
  EXPECT_EQ(Get(copy + "\\A\\Deep", "s").data, std::string("\0", 1));
  EXPECT_EQ(Get(copy + "\\b", "").type, platform::regBinary);
  // And the copy exports to the same text under its own path.
  std::string again = ExportRegText(RegRoot::CurrentUser, copy);
  std::string expected = ExportRegText(RegRoot::CurrentUser, key);
  // Turns the original's key lines into those of the copy. 27 is the length of the searched text,
  // bracket included. The replacement no longer contains that text, so the loop ends.
  for (size_t at; (at = expected.find("[HKEY_CURRENT_USER\\SOFTWARE")) != std::string::npos;)
    expected.replace(at, 27, "[HKEY_CURRENT_USER\\V4Log\\SOFTWARE");
  EXPECT_EQ(again, expected);
}

TEST_F(SettingsStore, Regedit4Reader) {
  const std::string file = dir + "/in.reg";
  // Plain LF line ends with one CRLF key at the end, so the reader has to take both.
  WriteFile(file, "REGEDIT4\n"
                  "junk before the first key\n"
                  "[HKEY_LOCAL_MACHINE\\In]\n"
                  "  \"Plain\"=\"text\"  \n"
                  "\"Hexish\"=\"hex:01,02\"\n"
                  "\"Wordish\"=\"dword:00000001\"\n"
                  "\"Eq=Name\"=\"v\"\n"
                  "\"Wrapped\"=hex:01,02,\\\n"
                  "    03,04\n"
                  "\"BadDw\"=dword:xyz\n"
                  "\"BigDw\"=dword:ffffffff\n"
                  "\"Odd\"=hex:0\n"
                  "=\"no name\"\n"
                  "no equals sign\n"
                  "@=\"unnamed\"\n"
                  "[HKEY_CURRENT_USER\\Skipped]\n"
                  "\n"
                  "[NoBackslash]\n"
                  "\"x\"=\"y\"\n"
                  "\n"
                  "[HKEY_WHATEVER\\Second]\r\n"
                  "\"a\"=dword:0000000a\r\n");
  ASSERT_TRUE(store.ImportRegFile("", file));
  // The store's own root is used whatever the file names.
  EXPECT_EQ(Get("\\In", "Plain").data, std::string("text\0", 5));
  EXPECT_EQ(Get("\\In", "Hexish").type, platform::regString);
  // The quotes decide: hex: or dword: inside them is ordinary text, kept with its zero byte.
  EXPECT_EQ(Get("\\In", "Hexish").data, std::string("hex:01,02\0", 10));
  EXPECT_EQ(Get("\\In", "Wordish").type, platform::regString);
  // The name holds an equals sign itself, so the split must come after the closing quote.
  EXPECT_EQ(Get("\\In", "Eq=Name").data, std::string("v\0", 2));
  EXPECT_EQ(Get("\\In", "Wrapped").data, "\x01\x02\x03\x04");
  // Digits that cannot be read give 0 and the import goes on, where the version 5 reader refuses
  // the text.
  EXPECT_EQ(Get("\\In", "BadDw").data, std::string("\0\0\0\0", 4));
  EXPECT_EQ(Get("\\In", "BigDw").data, "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(Get("\\In", "").data, std::string("unnamed\0", 8));
  EXPECT_EQ(Get("\\Second", "a").data, std::string("\x0A\0\0\0", 4));
  // A key line right after value lines is read as a value line and skipped
  // with its key; a key line without a backslash is skipped.
  EXPECT_EQ(registry->OpenKey(RegRoot::CurrentUser, "Skipped"), 0);
  std::vector<std::string> names;
  store.GetValueNames("\\In", names);
  // In the order of the file. "x" is absent: the key line above it was skipped, and its value does
  // not fall to the key before.
  EXPECT_EQ(names, (std::vector<std::string>{"Plain", "Hexish", "Wordish", "Eq=Name", "Wrapped", "BadDw", "BigDw",
                                             "Odd", ""}));

  // With the file's roots.
  ASSERT_TRUE(ImportRegFile("\\Base", file, RegRoot::CurrentUser, true));
  EXPECT_NE(registry->OpenKey(RegRoot::LocalMachine, "Base\\In"), 0);
  // Without the file's roots the same key landed in the store's own root; once the root counts, an
  // unknown one has no place to go.
  EXPECT_EQ(registry->OpenKey(RegRoot::CurrentUser, "Base\\Second"), 0); // unknown root: skipped

  // Other headers are refused.
  WriteFile(file, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\V5]\r\n\"a\"=\"b\"\r\n");
  // A wrong header answers false and writes nothing. A file that cannot be opened raises
  // EInOutError instead, so callers have two kinds of failure to handle.
  EXPECT_FALSE(store.ImportRegFile("", file));
  EXPECT_EQ(GetRegFileFirstKey(file), "");
  EXPECT_EQ(registry->OpenKey(RegRoot::CurrentUser, "V5"), 0);
  WriteFile(file, "REGEDIT4\r\n\r\n");
  // The header is right but no key follows, so there is no first key to give.
  EXPECT_EQ(GetRegFileFirstKey(file), "");
  EXPECT_THROW(store.ImportRegFile("", dir + "/missing.reg"), EInOutError);
  EXPECT_THROW(store.ExportRegFile("\\In", dir + "/no/such/folder/out.reg"), EInOutError);
}

TEST_F(SettingsStore, ResourceExtraction) {
  const std::string file = dir + "/defaults.reg";
  // The file exists beforehand, so extraction has to replace its content and not add to it.
  WriteFile(file, "old contents that are longer than anything");
  ASSERT_TRUE(store.ExtractResourceToFile("V4Registry", file));
  const std::string text = ReadFile(file);
  // rfind with position 0 looks at the start alone. The extracted text has the version 5 header,
  // which the REGEDIT4 reader refuses.
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna]"), std::string::npos);
  EXPECT_FALSE(store.ExtractResourceToFile("NoSuchResource", dir + "/x.reg"));
  // An unknown name must not leave an empty file behind.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir + "/x.reg")));
  EXPECT_FALSE(store.ExtractResourceToFile("V4Registry", ""));
  // A folder that does not exist answers false here, where ExportRegFile raises an exception.
  EXPECT_FALSE(store.ExtractResourceToFile("V4Registry", dir + "/no/such/folder/x.reg"));
}
