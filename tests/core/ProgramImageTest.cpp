// Firmware images: the four header formats, block hand-out, refusal of
// files that cannot hold an image, header merge and the check whether a
// head's code matches its firmware file.

#include "core/base/ProgramImage.h"
#include "core/settings/RegistryCtrl.h"

#include "TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <numeric>

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites the 11 header bytes (version word 4, code size 4, checksum 2, flag 1) from offset on.
// The file must already hold offset + 11 bytes, since std::copy does not grow the vector.
void PutHeader(Bytes &file, size_t offset, const TVersionInfo &h) {
  const auto b = h.ToBytes();
  std::copy(b.begin(), b.end(), file.begin() + offset);
}

// Code bytes that are not all alike, so a misplaced offset shows.
Bytes Code(size_t size) {
  Bytes b(size);
  // Gives 3, 10, 17 and so on. As 7 is odd, 256 bytes pass before the values repeat.
  for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 7 + 3);
  return b;
}

// The stream closes as the function returns, so the bytes are on disk before the caller opens the
// path. An existing file of that name is replaced, which lets tests write the same name again and
// again.
std::string WriteFile(const std::string &folder, const std::string &name, const Bytes &bytes) {
  const std::string path = folder + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// Reads on from the image's current position and leaves it at the end, so a second call needs
// Reset first. The bound of 1000 stops a reader that would not end; the largest image gives 384
// blocks.
std::vector<Bytes> AllBlocks(TProgramImage &image) {
  std::vector<Bytes> blocks;
  TProgramImage::Block b;
  while (image.ReadBlock(b) && blocks.size() < 1000) blocks.emplace_back(b.begin(), b.end());
  return blocks;
}

TEST(ProgramImage, HeaderBytesAreLittleEndian) {
  // Each field has bytes that differ from each other, so a swapped order would show: 0x1A05 must
  // come out as 05 1A 00 00.
  const TVersionInfo h{0x00001A05, 0x0000C000, 0xBEEF, 0x42};
  const auto b = h.ToBytes();
  EXPECT_EQ(testing_support::ToHex(Bytes(b.begin(), b.end())),
            testing_support::ToHex(testing_support::Hex("05 1A 00 00 00 C0 00 00 EF BE 42")));
  EXPECT_EQ(TVersionInfo::FromBytes(b), h);
  // From offset 1 only 10 of the 11 bytes are left.
  EXPECT_EQ(TVersionInfo::FromBytes(b, 1), TVersionInfo{}); // does not fit: all zero
}

TEST(ProgramImage, FormatsOneTwoAndOtherTakeTheHeaderAsItStands) {
  const TVersionInfo h{0x00000113, 1000, 0x5A5A, 3};
  struct Case {
    ImageFormat format;
    size_t offset;
  };
  // Format 1 keeps its header in the last 11 bytes (1000 - 11 = 989), format 2 after the first 5.
  // Formats 0 and 7 both read it at the start, 7 being a number without a layout of its own.
  for (const Case c : {Case{1, 989}, Case{2, 5}, Case{0, 0}, Case{7, 0}}) {
    SCOPED_TRACE(int(c.format));
    Bytes file = Code(1000);
    PutHeader(file, c.offset, h);
    TProgramImage image(file, c.format);
    ASSERT_TRUE(image.Loaded()) << image.ErrorText();
    EXPECT_TRUE(image.ErrorText().empty());
    EXPECT_EQ(image.HeaderOffset(), c.offset);
    EXPECT_EQ(image.Header(), h);
    EXPECT_EQ(image.Size(), 1000u);
    EXPECT_EQ(image.BlockCount(), 8); // 7 full blocks and 104 bytes
    // Loading in these formats leaves the file's bytes as they were; format 3 below writes into
    // them.
    EXPECT_TRUE(std::equal(file.begin(), file.end(), image.Bytes().begin()));
  }
}

TEST(ProgramImage, FormatThreeCompletesSizeFlagAndChecksum) {
  // 160 zero bytes except byte 0 and the header at 144: version 0x105,
  // a wrong size, flag 7. After the size becomes 160 (A0) and the flag 0,
  // the byte sum is 0x10 + 0x05 + 0x01 + 0xA0 = 0xB6, plus the file's
  // checksum field bytes.
  struct Case {
    uint16_t fileChecksum;
    uint16_t expected;
  };
  // The checksum is the 16-bit negative of the byte sum: 0x10000 - 0xB6 = 0xFF4A. With 0x0102 in
  // the file its bytes 02 and 01 count too, so the sum is 0xB9 and the result 0xFF47. The old
  // checksum field is therefore summed as it stands, not zeroed first.
  for (const Case c : {Case{0x0000, 0xFF4A}, Case{0x0102, 0xFF47}}) {
    Bytes file(160, 0);
    file[0] = 0x10;
    PutHeader(file, 144, TVersionInfo{0x105, 0x12345678, c.fileChecksum, 7});
    TProgramImage image(file, 3);
    ASSERT_TRUE(image.Loaded());
    EXPECT_EQ(image.Header(), (TVersionInfo{0x105, 160, c.expected, 0}));
    EXPECT_EQ(TVersionInfo::FromBytes(image.Bytes(), 144), image.Header()); // written back
  }
  // A file whose bytes sum to 0 (mod 65536) gets checksum 0: size 600
  // adds 0x58 + 0x02, and 256 x 0xFF + 166 make up the rest of 65536.
  Bytes zero(600, 0);
  // The filling starts at 155, just behind the header at 144 to 154, so the header adds nothing
  // but the size written into it.
  std::fill(zero.begin() + 155, zero.begin() + 411, 0xFF);
  zero[411] = 166;
  EXPECT_EQ(TProgramImage(zero, 3).Header().Checksum, 0);
}

// Checksum 3 is 1 + 2: a plain sum, not negated as in format 3, with the last byte left out. No
// header is read from the file, so 3 bytes are enough, and size and checksum exist only in the
// header the image reports.
TEST(ProgramImage, FormatFourMakesItsHeaderWithoutTheLastByte) {
  TProgramImage image(Bytes{1, 2, 3}, 4);
  ASSERT_TRUE(image.Loaded());
  EXPECT_EQ(image.HeaderOffset(), 0u);
  EXPECT_EQ(image.Header(), (TVersionInfo{0, 3, 3, 0}));
  EXPECT_EQ(Bytes(image.Bytes().begin(), image.Bytes().end()), (Bytes{1, 2, 3})); // nothing written
}

TEST(ProgramImage, BlocksComeToAnEvenNumber) {
  {
    const Bytes file = Code(300);
    TProgramImage image(file, 0);
    // BlockCount tells the blocks that hold file bytes, while ReadBlock hands out one more when
    // that number is odd: 300 bytes fill 128 + 128 + 44, so 3 are counted and 4 come out, the last
    // all zero. Code that sends blocks must not take BlockCount for the number of reads.
    EXPECT_EQ(image.BlockCount(), 3);
    auto blocks = AllBlocks(image);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 128, blocks[0].begin()));
    EXPECT_TRUE(std::equal(file.begin() + 256, file.end(), blocks[2].begin()));
    EXPECT_TRUE(std::all_of(blocks[2].begin() + 44, blocks[2].end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(blocks[3], Bytes(128, 0));
    TProgramImage::Block b;
    EXPECT_FALSE(image.ReadBlock(b)); // stays false
    image.Reset();
    EXPECT_EQ(AllBlocks(image), blocks);
  }
  {
    TProgramImage image(Code(256), 0);
    // Two full blocks are even already, so no zero block follows.
    EXPECT_EQ(image.BlockCount(), 2);
    EXPECT_EQ(AllBlocks(image).size(), 2u);
  }
  {
    TProgramImage image(Code(TProgramImage::MaxSize), 2);
    ASSERT_TRUE(image.Loaded());
    // 49152 / 128 = 384, the most blocks an image can have.
    EXPECT_EQ(image.BlockCount(), 384);
    EXPECT_EQ(AllBlocks(image).size(), 384u);
  }
}

TEST(ProgramImage, FilesThatCannotHoldAnImageAreRefused) {
  const std::string folder = testing_support::TempDir();
  struct Case {
    ImageFormat format;
    size_t size;
    const char *text;
  };
  // The short sizes are one byte below what the header needs: 11 bytes for formats 0 and 1, 5 + 11
  // = 16 for format 2, 144 + 11 = 155 for format 3. A file of 0 bytes is reported as empty even
  // where it is also too short, and 49153 is one byte over the limit.
  const Case cases[] = {
      {1, 10, "too short"},
      {2, 15, "too short"},
      {3, 154, "too short"},
      {0, 10, "too short"},
      {4, 0, "empty"},
      {1, 0, "empty"},
      {2, 49153, "more than the 49152 bytes"},
      {4, 100000, "more than"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.size));
    const std::string path = WriteFile(folder, "refused.bin", Code(c.size));
    TProgramImage image(path, c.format);
    EXPECT_FALSE(image.Loaded());
    EXPECT_NE(image.ErrorText().find(c.text), std::string::npos) << image.ErrorText();
    EXPECT_NE(image.ErrorText().find(path), std::string::npos);
    // A refused file leaves size, block count and header at zero, so a caller that goes on without
    // asking Loaded gets no blocks rather than part of a file.
    EXPECT_EQ(image.Size(), 0u);
    EXPECT_EQ(image.BlockCount(), 0);
    EXPECT_EQ(image.Header(), TVersionInfo{});
    TProgramImage::Block b;
    EXPECT_FALSE(image.ReadBlock(b));
  }
  // The smallest file of each format is taken.
  for (ImageFormat f : {0, 1, 2, 3, 4}) {
    // The floor of 1 is for format 4, which needs no header but refuses an empty file.
    const uint32_t size = std::max<uint32_t>(1, TProgramImage::MinSizeOf(f));
    EXPECT_TRUE(TProgramImage(WriteFile(folder, "min.bin", Code(size)), f).Loaded()) << int(f);
  }
}

TEST(ProgramImage, MissingFileGivesAnEmptyImage) {
  TProgramImage image(testing_support::TempDir() + "/none.bin", 2);
  EXPECT_FALSE(image.Loaded());
  EXPECT_EQ(image.Size(), 0u);
  EXPECT_NE(image.ErrorText().find("not found"), std::string::npos);
  // A path that names a folder gives no image either.
  TProgramImage folder(testing_support::TempDir(), 2);
  EXPECT_FALSE(folder.Loaded());
}

// The merged header takes its code size from the image and its version word and flag from the
// head. The head's own size and checksum (999 and 0x9999 below) are not used: the image's checksum
// is shifted by the difference of the bytes replaced, modulo 65536.
TEST(ProgramImage, MergeCorrectsTheChecksumForEveryChangedByte) {
  struct Case {
    const char *name;
    TVersionInfo image, head;
    bool clearFlag;
    TVersionInfo merged;
  };
  // With the flag cleared, only the version word moves the checksum: 0x1234 + 2 + 0x10 = 0x1246.
  // Board 10 keeps the low byte 02 of the image but takes 0x1A from the head, which adds 0x1A -
  // 0x0A = 0x10. Going from 05 to 03 at checksum 0 wraps to 0xFFFE.
  const Case cases[] = {
      // 0x1234 + (5 - 3) + (0x11 - 0x01) + (2 - 1)
      {"keeps head flag", {0x103, 1000, 0x1234, 1}, {0x1105, 999, 0x9999, 2}, false, {0x1105, 1000, 0x1247, 2}},
      {"clears flag", {0x103, 1000, 0x1234, 1}, {0x1105, 999, 0x9999, 2}, true, {0x1105, 1000, 0x1246, 0}},
      // Transponder boards keep the image's program version.
      {"board 10", {0xA02, 50, 0x0010, 0}, {0x1A07, 50, 0, 0}, false, {0x1A02, 50, 0x0020, 0}},
      {"board 15", {0xF02, 50, 0x0010, 0}, {0xF07, 50, 0, 0}, true, {0xF02, 50, 0x0010, 0}},
      {"wraps below zero", {0x105, 1, 0x0000, 0}, {0x103, 1, 0, 0}, false, {0x103, 1, 0xFFFE, 0}},
      {"all four bytes", {0x00000000, 1, 0x0000, 0}, {0x04030201, 1, 0, 0}, false, {0x04030201, 1, 10, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MergeImageHeader(c.image, c.head, c.clearFlag), c.merged);
  }

  // UpdateHeader writes the merged header into the image at its offset.
  Bytes file = Code(200);
  PutHeader(file, 5, TVersionInfo{0x103, 200, 0x1234, 1});
  TProgramImage image(file, 2);
  image.UpdateHeader(TVersionInfo{0x1105, 999, 0x9999, 2}, false);
  EXPECT_EQ(image.Header(), (TVersionInfo{0x1105, 200, 0x1247, 2}));
  EXPECT_EQ(TVersionInfo::FromBytes(image.Bytes(), 5), image.Header());
  // The format 2 header covers bytes 5 to 15, so the code from 16 on must be untouched.
  EXPECT_TRUE(std::equal(file.begin() + 16, file.end(), image.Bytes().begin() + 16));
}

TEST(ProgramImage, VersionWordAndTuningWords) {
  // The kind sits in bits 8 to 11: 5 replaces the 2, the low byte AB stays, and bit 12 is set as
  // well. ImageKindOf leaves bit 12 out, so 0x15AB gives 5.
  EXPECT_EQ(SetImageKind(0x2AB, 5), 0x15ABu);
  EXPECT_EQ(ImageKindOf(0x15AB), 5u);
  EXPECT_EQ(BoardTypeNames[ImageKindOf(0xF00)], "Generic");
  // 1000 x 2^32 / 32000000 is 134217.7, cut to 134217. That word stands for 999.99, so the way
  // back has to round for the frequency to survive the round trip.
  EXPECT_EQ(FreqToDdsWord(1000, 1), 134217u);
  EXPECT_EQ(DdsWordToFreq(134217, 1), 1000u);
  EXPECT_EQ(FreqToDdsWord(1000, 3), 214748u); // 20 MHz clock
  EXPECT_EQ(DdsWordToFreq(214748, 3), 1000u);
  // The product needs 64 bits, and of the quotient only the low 32 bits are kept.
  EXPECT_EQ(FreqToDdsWord(0xFFFFFFFF, 1), uint32_t((uint64_t(0xFFFFFFFF) << 32) / 32000000u));
}

// A settings store on a fresh registry file.
class FirmwareSettings : public ::testing::Test, protected testing_support::TempRegistry {
protected:
  void SetUp() override { store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna"); }
  void Set(const std::string &section, const std::string &name, const std::string &value) {
    store.WriteString(section, name, value);
  }
  // A missing value reads as "-", which tells it from a value stored as an empty string.
  std::string Get(const std::string &section, const std::string &name) { return store.ReadString(section, name, "-"); }

  std::string folder = testing_support::TempDir();
  // The TempRegistry base is constructed before this member and destroyed after it, so the store
  // does not outlive the registry file it works on.
  TRegistryCtrl store;
};

// A user-configuration record, all zero but for two bytes: 46 selects among the generic boards, 76
// the sonar variant.
Bytes UserCfg(uint8_t genericBoard = 0, uint8_t sonarVariant = 0) {
  Bytes cfg(265, 0);
  cfg[46] = genericBoard;
  cfg[76] = sonarVariant;
  return cfg;
}

// Puts the type where ImageKindOf finds it: Board(15) has the version word 0xF00.
TVersionInfo Board(uint32_t type) { return TVersionInfo{type << 8, 0, 0, 0}; }

// For board 0 the node number decides (255, 254 and 249 have files, 20 has none); the other boards
// here are all asked at node 20 and decided by type. Variant 8 turns board 1 from the plain head
// file into the OEM one, which changes the format from 2 to 3 as well.
TEST_F(FirmwareSettings, KindAndFormatOfEveryBoard) {
  struct Case {
    uint32_t board;
    TNodes node;
    uint8_t sonarVariant;
    FirmwareFileKind kind;
    const char *valueName;
    ImageFormat format;
  };
  const Case cases[] = {
      {0, 255, 0, 7, "BinUserV3Qel", 2},
      {0, 254, 0, 5, "BinUserFrell", 2},
      {0, 249, 0, 5, "BinUserFrell", 2},
      {0, 20, 0, 0, "", 0},
      {1, 20, 0, 1, "BinUserHead", 2},
      {1, 20, 8, 3, "BinUserOEMSon", 3},
      {2, 20, 0, 15, "BinUserBathy", 2},
      {4, 20, 0, 15, "BinUserBathy", 2},
      {5, 20, 0, 9, "BinUserAttitude", 2},
      {6, 20, 0, 4, "BinUserJBox", 2},
      {8, 20, 0, 11, "BinUserPlint", 2},
      {10, 20, 0, 16, "BinUserXPonder", 3},
      {11, 20, 0, 17, "BinUserXPonderRevC", 3},
      {7, 20, 0, 0, "", 0},
      {3, 20, 0, 0, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.board) + "@" + std::to_string(c.node));
    const Bytes cfg = UserCfg(0, c.sonarVariant);
    EXPECT_EQ(BinFileKindOf(c.node, Board(c.board), cfg), c.kind);
    EXPECT_EQ(BinFileKindNames[c.kind], c.valueName);
    EXPECT_EQ(BinFileImageFormat(c.node, Board(c.board), cfg), c.format);

    Set("System", c.valueName, "file.bin");
    // Reading and writing must agree on the value name, so each is checked against the store
    // directly.
    EXPECT_EQ(ReadHeadBinFileName(c.node, Board(c.board), cfg, &store), "file.bin");
    WriteHeadBinFileName(c.node, Board(c.board), cfg, &store, "new.bin");
    EXPECT_EQ(Get("System", c.valueName), "new.bin");
    EXPECT_EQ(ReadHeadHdFileName(c.node, Board(c.board), cfg, &store), "");
  }
  // Generic boards: 39 and 40 have head-code files without a header.
  EXPECT_EQ(BinFileKindOf(20, Board(15), UserCfg(39)), 13);
  EXPECT_EQ(BinFileImageFormat(20, Board(15), UserCfg(39)), 4);
  EXPECT_EQ(BinFileImageFormat(20, Board(15), UserCfg(40)), 4);
  // A generic board other than 39 and 40 has an ordinary firmware file in format 3.
  EXPECT_EQ(BinFileImageFormat(20, Board(15), UserCfg(44)), 3);
  // A short user-configuration record reads as zeros.
  EXPECT_EQ(BinFileKindOf(20, Board(1), Bytes{}), 1);
}

// The name is found in two steps: the board number 44 is a value under System\Generic that holds
// "Winch", and the key of that name holds the file names. Renaming a board in the settings thus
// means moving its key too.
TEST_F(FirmwareSettings, GenericBoardsAreNamedUnderTheirKey) {
  Set("System\\Generic", "44", "Winch");
  Set("System\\Generic\\Winch", "BinFile", "winch.bin");
  Set("System\\Generic\\Winch", "HdFile", "winch.hd");
  const TVersionInfo generic = Board(15);
  EXPECT_EQ(GenericHeadKeyName(20, generic, UserCfg(44), &store), "Winch");
  EXPECT_EQ(ReadHeadBinFileName(20, generic, UserCfg(44), &store), "winch.bin");
  EXPECT_EQ(ReadHeadHdFileName(20, generic, UserCfg(44), &store), "winch.hd");
  WriteHeadBinFileName(20, generic, UserCfg(44), &store, "winch2.bin");
  EXPECT_EQ(Get("System\\Generic\\Winch", "BinFile"), "winch2.bin");

  // A board without a key name reads and writes nothing.
  EXPECT_EQ(GenericHeadKeyName(20, generic, UserCfg(45), &store), "");
  EXPECT_EQ(ReadHeadBinFileName(20, generic, UserCfg(45), &store), "");
  EXPECT_EQ(ReadHeadHdFileName(20, generic, UserCfg(45), &store), "");
  WriteHeadBinFileName(20, generic, UserCfg(45), &store, "x.bin");
  // The write must be dropped, not land in a place a fallback might choose: the parent key, a key
  // named by the number, or a value beside those of the other boards.
  EXPECT_EQ(Get("System\\Generic", "BinFile"), "-");
  EXPECT_EQ(Get("System\\Generic\\45", "BinFile"), "-");
  EXPECT_EQ(Get("System", "BinUserGeneric"), "-");
  // Nor does anything without a store.
  EXPECT_EQ(ReadHeadBinFileName(20, Board(1), UserCfg(), nullptr), "");
  EXPECT_EQ(GenericHeadKeyName(20, generic, UserCfg(44), nullptr), "");
  WriteHeadBinFileName(20, Board(1), UserCfg(), nullptr, "x.bin");
  EXPECT_EQ(Get("System", "BinUserHead"), "-");
}

// Drives CheckHeadFirmwareFile as the settings and the disk would: a test writes a firmware file
// into the folder, names it in the store, then passes the header a head reports. The board type
// comes from that header's version word, so 0x105 is a sonar head (type 1) and 0xF01 a generic
// board.
class CheckHeadFirmware : public FirmwareSettings {
protected:
  const Bytes sonarCfg = UserCfg();

  // A user head file (format 2) whose header is h.
  void PutHeadFile(const TVersionInfo &h) {
    // Format 2 takes the header as it stands, so h may state a code size other than the 400 bytes
    // written.
    Bytes file = Code(400);
    PutHeader(file, 5, h);
    WriteFile(folder, "head.bin", file);
    Set("System", "BinUserHead", "head.bin");
  }
  bool Check(const TVersionInfo &head, const Bytes &cfg, TNodes node = 20) {
    return CheckHeadFirmwareFile(folder + "/", node, head, cfg, &store);
  }
};

TEST_F(CheckHeadFirmware, HeaderFileFormats) {
  PutHeadFile({0x105, 400, 0x3000, 1});
  EXPECT_TRUE(Check({0x105, 400, 0x3000, 1}, sonarCfg));             // the same code
  // The file's header is merged with the head's before the comparison: 05 to 07 adds 2 and 01 to
  // 11 adds 0x10, so the head must report 0x3012.
  EXPECT_TRUE(Check({0x1107, 400, 0x3000 + 2 + 0x10, 1}, sonarCfg)); // other version word, checksum to match
  EXPECT_FALSE(Check({0x105, 400, 0x3001, 1}, sonarCfg));            // other checksum
  EXPECT_FALSE(Check({0x105, 401, 0x3000, 1}, sonarCfg));            // other size
  // Without a store the answer is false, unlike a store that merely names no file, which counts as
  // current in the next test.
  EXPECT_FALSE(CheckHeadFirmwareFile(folder, 20, {0x105, 400, 0x3000, 1}, sonarCfg, nullptr));
  // The folder is joined with a separator when it has none.
  EXPECT_TRUE(CheckHeadFirmwareFile(folder, 20, {0x105, 400, 0x3000, 1}, sonarCfg, &store));

  // A header saying size 0 never matches.
  PutHeadFile({0x105, 0, 0x3000, 1});
  EXPECT_FALSE(Check({0x105, 400, 0x3000, 1}, sonarCfg));
}

TEST_F(CheckHeadFirmware, NothingToCompareCountsAsCurrent) {
  // True here means there is no ground to ask for an update, not that the code was compared.
  EXPECT_TRUE(Check({0x105, 400, 1, 0}, sonarCfg)); // no name in the settings
  Set("System", "BinUserHead", "gone.bin");
  EXPECT_TRUE(Check({0x105, 400, 1, 0}, sonarCfg)); // no such file
  EXPECT_TRUE(Check({0x105, 0, 1, 0}, sonarCfg));   // the head reports no code
}

TEST_F(CheckHeadFirmware, ComputedChecksumCatchesDamagedCode) {
  // OEM sonar: format 3, merged with the flag cleared.
  Bytes file = Code(600);
  // Size and checksum are 0 in the file because loading in format 3 computes both; the flag 9
  // becomes 0 on the way.
  PutHeader(file, 144, TVersionInfo{0x107, 0, 0, 9});
  WriteFile(folder, "oem.bin", file);
  Set("System", "BinUserOEMSon", "oem.bin");
  const Bytes oemCfg = UserCfg(0, 8);
  // The expected checksum comes from loading the undamaged file, standing for the head that was
  // programmed from it.
  const TVersionInfo programmed = TProgramImage(folder + "/oem.bin", 3).Header();
  ASSERT_EQ(programmed.CodeSize, 600u);
  EXPECT_TRUE(Check({0x107, 600, programmed.Checksum, 5}, oemCfg)); // flag ignored
  // Byte 400 lies outside the header. It goes from 0xF3 to 0xF2, so the sum falls by 1 and the
  // computed checksum rises by 1, while the size still matches.
  file[400] ^= 0x01;
  WriteFile(folder, "oem.bin", file);
  EXPECT_FALSE(Check({0x107, 600, programmed.Checksum, 5}, oemCfg));
}

TEST_F(CheckHeadFirmware, GenericHeadCodeFilesCompareSizesOnly) {
  Set("System\\Generic", "39", "Tilt");
  const Bytes cfg = UserCfg(39);
  EXPECT_TRUE(Check({0xF01, 100, 7, 0}, cfg)); // no head-code file named
  Set("System\\Generic\\Tilt", "HdFile", "tilt.hd");
  // A head-code file that is named but missing counts as a mismatch, whereas a missing sonar
  // firmware file counts as current: the empty image has size 0, not 100.
  EXPECT_FALSE(Check({0xF01, 100, 7, 0}, cfg)); // named but missing: empty image
  WriteFile(folder, "tilt.hd", Code(100));
  // A format 4 file has no stored header to compare, and the head's checksum 7 is ignored; only
  // the 100 bytes count.
  EXPECT_TRUE(Check({0xF01, 100, 7, 0}, cfg)); // checksums not compared
  EXPECT_FALSE(Check({0xF01, 101, 7, 0}, cfg));

  // Other generic boards use their firmware file, format 3, flag cleared.
  Set("System\\Generic", "50", "Pump");
  Set("System\\Generic\\Pump", "BinFile", "pump.bin");
  Bytes file = Code(300);
  // The size 0 is replaced by 300 on loading, which is what the head must report.
  PutHeader(file, 144, TVersionInfo{0xF03, 0, 0, 0});
  WriteFile(folder, "pump.bin", file);
  const uint16_t sum = TProgramImage(folder + "/pump.bin", 3).Header().Checksum;
  EXPECT_TRUE(Check({0xF03, 300, sum, 1}, UserCfg(50)));
  // The cast brings sum + 1, an int, back to 16 bits; without it the braces would reject the
  // narrowing.
  EXPECT_FALSE(Check({0xF03, 300, uint16_t(sum + 1), 1}, UserCfg(50)));
}

} // namespace
