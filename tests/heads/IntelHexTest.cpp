// The Intel-hex loader of FPGA images: the image it builds and every file it
// must refuse.
#include "heads/programming/IntelHex.h"
#include "HeadFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace heads_test;

namespace {

// The line ending goes after the last line too, so the text always closes with one.
// FilesAndHexDigits has to cut it off again to get an unterminated last line.
std::string Lines(std::initializer_list<std::string> lines, const char *eol = "\n") {
  std::string s;
  for (const std::string &l : lines) s += l + eol;
  return s;
}

// Values run upwards from `from` and wrap after 255, so a byte stored at the wrong offset shows up
// as a wrong value.
std::vector<uint8_t> Counting(size_t n, uint8_t from = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(from + i);
  return v;
}

} // namespace

TEST(IntelHex, ImageOfWholeBlocksFilledWithFFWhereNoRecordWrote) {
  // One 16-byte record at 0x1000: the end 0x1010 rises to 9 blocks of 512.
  const TIntelHexImage a = LoadIntelHexText(Lines({HexRecord(0, 0x1000, Counting(16, 1)), HexEnd()}));
  ASSERT_TRUE(a.Ok()) << a.ErrorText;
  ASSERT_EQ(a.Bytes.size(), 4608u);
  // Record data 1 to 16 belongs at offsets 4096 to 4112 exclusive, and every other byte must be
  // fill. ASSERT stops at the first wrong byte instead of reporting thousands.
  for (size_t i = 0; i < a.Bytes.size(); ++i)
    ASSERT_EQ(a.Bytes[i], i >= 4096 && i < 4112 ? uint8_t(i - 4096 + 1) : 0xFF) << i;
  // Not the nine blocks of the rounding: 4608 / 36 makes a counted block 128 bytes.
  EXPECT_EQ(a.BlockCount(), 36u);

  // An "FF" record of 0x0400 makes the blocks 1024 bytes; an end already on
  // a block boundary stays; extended addresses, CR LF and lower case digits.
  std::string lower = HexRecord(0, 0x0010, {0xAB, 0xCD});
  for (char &c : lower) c = char(std::tolower(uint8_t(c)));
  // The first extended address gives base 0x10000, so the sixteen bytes lie at 0x103F0 to 0x103FF
  // and end at 0x10400, exactly 65 blocks of 1024. The second sets the base back to 0 before the
  // lower case record, so addresses may also go down.
  const TIntelHexImage b = LoadIntelHexText(
      Lines({HexRecord(0xFF, 0, {0x04, 0x00}), HexRecord(0x04, 0, {0x00, 0x01}), HexRecord(0, 0x03F0, Counting(16)),
             HexRecord(0x04, 0, {0x00, 0x00}), lower, HexRecord(0x05, 0, {0, 0, 0, 0}), HexEnd()},
            "\r\n"));
  ASSERT_TRUE(b.Ok()) << b.ErrorText;
  EXPECT_EQ(b.BlockSize, 1024u);
  ASSERT_EQ(b.Bytes.size(), 0x10400u);
  EXPECT_EQ(b.Bytes[0x10], 0xAB);
  EXPECT_EQ(b.Bytes[0x11], 0xCD);
  EXPECT_EQ(b.Bytes[0x103F0], 0x00);
  EXPECT_EQ(b.Bytes[0x103FF], 0x0F);
  EXPECT_EQ(b.Bytes[0x10000], 0xFF);
  // The fill bytes count as well. Some 66,000 of them at 255 take the sum far past 16 bits, so the
  // comparison also covers the wrap to the low 16 bits.
  uint32_t sum = 0;
  for (uint8_t v : b.Bytes) sum += v;
  EXPECT_EQ(b.Sum16(), uint16_t(sum));

  // Records after the end record and data records of no bytes add nothing.
  const TIntelHexImage c =
      LoadIntelHexText(Lines({HexRecord(0, 0, {1, 2}), HexRecord(0, 0x2000, {}), HexEnd(), HexRecord(0, 0x800, {9})}));
  ASSERT_TRUE(c.Ok()) << c.ErrorText;
  // Had the empty record at 0x2000 or the late one at 0x800 counted, the image would reach beyond
  // its first block.
  EXPECT_EQ(c.Bytes.size(), 512u);
  EXPECT_EQ(c.Bytes[0], 1);
  EXPECT_EQ(c.Bytes[2], 0xFF);
}

TEST(IntelHex, AWrongChecksumFailsTheLoadButTheImageIsStillBuilt) {
  std::string bad = HexRecord(0, 0, {1, 2, 3});
  // The right checksum here is F7, as count 3 and data 1 + 2 + 3 add up to 9, so 00 is certain to
  // be wrong.
  bad.replace(bad.size() - 2, 2, "00");
  const TIntelHexImage a = LoadIntelHexText(Lines({HexRecord(0, 16, {7}), bad, HexEnd()}));
  EXPECT_FALSE(a.Ok());
  EXPECT_EQ(a.Error, THexError::Checksum);
  EXPECT_EQ(a.ErrorLine, 2u);
  EXPECT_EQ(a.ErrorText, "Line 2: checksum error");
  // Unlike the errors in RefusedFiles, which leave no bytes, this one keeps the data of the bad
  // record and of the good one before it.
  ASSERT_EQ(a.Bytes.size(), 512u);
  EXPECT_EQ(a.Bytes[0], 1);
  EXPECT_EQ(a.Bytes[16], 7);
}

TEST(IntelHex, RefusedFiles) {
  std::string shortData = HexRecord(0, 0, {1, 2, 3, 4});
  // Characters 1 and 2, after the colon, hold the byte count. Changing them also spoils the
  // checksum, so the expected RecordLength shows that the length is judged first.
  shortData.replace(1, 2, "05"); // says five bytes, carries four
  std::string longData = HexRecord(0, 0, {1, 2});
  longData.replace(1, 2, "01"); // says one byte, carries two
  std::string notHex = HexRecord(0, 0, {1, 2});
  // Index 9 is the first data digit, after the colon, two count digits, four address digits and
  // two type digits.
  notHex[9] = 'G';
  struct Case {
    const char *what;
    std::string text;
    THexError error;
    // Counted from 1; 0 means no single line is to blame. For the size limit, a byte at 0x7FFF80
    // fails on its own line, while one at 0x7FFF7F passes there and fails only at the end record,
    // once the end is rounded up to blocks of 0xFFFE bytes.
    size_t line;
  } cases[] = {
      {"no end record", Lines({HexRecord(0, 0, {1})}), THexError::NoEnd, 0},
      {"an end record alone is an empty image", Lines({HexEnd()}), THexError::None, 0},
      {"overlapping records", Lines({HexRecord(0, 0, {1, 2, 3, 4}), HexRecord(0, 3, {5}), HexEnd()}),
       THexError::Overlap, 2},
      {"the same data twice under other addresses",
       Lines({HexRecord(0x04, 0, {0, 1}), HexRecord(0, 0, {1}), HexRecord(0x04, 0, {0, 0}), HexRecord(0, 0, {2}),
              HexRecord(0x04, 0, {0, 1}), HexRecord(0, 0, {3}), HexEnd()}),
       THexError::Overlap, 6},
      {"more bytes than the count", Lines({longData, HexEnd()}), THexError::RecordLength, 1},
      {"fewer bytes than the count", Lines({shortData, HexEnd()}), THexError::RecordLength, 1},
      {"an extended address towards 4 GiB", Lines({HexRecord(0x04, 0, {0xFF, 0xFF}), HexRecord(0, 0xFFF0, {1}), HexEnd()}),
       THexError::TooLarge, 2},
      {"just past the largest image",
       Lines({HexRecord(0x04, 0, {0x00, 0x7F}), HexRecord(0, 0xFF80, Counting(1)), HexEnd()}), THexError::TooLarge, 2},
      {"blocks rounding past the largest image",
       Lines({HexRecord(0xFF, 0, {0xFF, 0xFE}), HexRecord(0x04, 0, {0x00, 0x7F}), HexRecord(0, 0xFF7F, {1}), HexEnd()}),
       THexError::TooLarge, 4},
      {"a block size of 0", Lines({HexRecord(0xFF, 0, {0, 0}), HexRecord(0, 0, {1}), HexEnd()}), THexError::BlockSize,
       1},
      {"segment addressing", Lines({HexRecord(0x02, 0, {0x10, 0x00}), HexRecord(0, 0, {1}), HexEnd()}),
       THexError::SegmentAddress, 1},
      {"a character that is no digit", Lines({notHex, HexEnd()}), THexError::NotHex, 1},
      {"a line that is no record", Lines({HexRecord(0, 0, {1}), "; comment", HexEnd()}), THexError::Malformed, 2},
      {"odd digits", Lines({HexRecord(0, 0, {1}) + "0", HexEnd()}), THexError::Malformed, 1},
      {"too short", Lines({":0000", HexEnd()}), THexError::Malformed, 1},
      {"an extended address of one byte", Lines({HexRecord(0x04, 0, {1}), HexEnd()}), THexError::Malformed, 1},
      {"a line longer than any record", Lines({":" + std::string(600, '0'), HexEnd()}), THexError::RecordLength, 1},
  };
  for (const Case &c : cases) {
    const TIntelHexImage r = LoadIntelHexText(c.text);
    EXPECT_EQ(r.Error, c.error) << c.what << ": " << r.ErrorText;
    EXPECT_EQ(r.ErrorLine, c.line) << c.what;
    // This holds for the accepted row too, since an end record alone builds no bytes.
    EXPECT_TRUE(r.Bytes.empty()) << c.what;
    EXPECT_EQ(r.ErrorText.empty(), c.error == THexError::None) << c.what;
  }
}

TEST(IntelHex, FilesAndHexDigits) {
  const std::string dir = testing_support::TempDir();
  const TIntelHexImage missing = LoadIntelHexFile(dir + "/none.hex");
  EXPECT_EQ(missing.Error, THexError::Missing);
  EXPECT_EQ(missing.ErrorText, "File " + dir + "/none.hex Not found");

  // A file reads as its text does; a line without its line feed at the end
  // is still a line.
  const std::string text = Lines({HexRecord(0, 0x100, Counting(200)), HexRecord(0, 0x300, {5}), HexEnd()}, "\r\n");
  // Two characters go because this text ends its lines with CR LF.
  testing_support::WriteFile(dir + "/a.hex", text.substr(0, text.size() - 2));
  const TIntelHexImage file = LoadIntelHexFile(dir + "/a.hex");
  ASSERT_TRUE(file.Ok()) << file.ErrorText;
  EXPECT_EQ(file.Bytes, LoadIntelHexText(text).Bytes);
  // The count digits say 0x11, or 17 bytes, while the line carries nearly 50,000. The overlong
  // line must give the same error from a file as from text.
  testing_support::WriteFile(dir + "/b.hex", ":" + std::string(100000, '1') + "\n" + HexEnd());
  EXPECT_EQ(LoadIntelHexFile(dir + "/b.hex").Error, THexError::RecordLength);

  EXPECT_EQ(HexStrToByte("1f"), 0x1F);
  EXPECT_EQ(HexStrToByte("A0"), 0xA0);
  EXPECT_EQ(HexStrToByte("123"), 0x23); // 8 bits
  EXPECT_EQ(HexStrToByte(""), 0);
  // A bad digit gives no value at all, which keeps it apart from a genuine 0.
  EXPECT_EQ(HexStrToByte("G1"), std::nullopt);
}
