// FPGA programming of the head node against a simulated head, in virtual
// time: the image of an Intel-hex file from memory, erase progress, the
// user code, blocks and the end marker; files and head faults that end the
// run as a failure; the compare of a head's FPGA version with its file.
#include "PrgFixtures.h"

#include <gtest/gtest.h>

using namespace heads_test;
using testing_support::FakeClock;
using testing_support::MessageRecorder;

namespace {

constexpr TNodes kSonar = 2; // board 15, head type 1

// Splits the data into records of up to 16 bytes, so 300 bytes give 18 full records and one of 12,
// then adds the end record. Addresses are cut to 16 bits and no extended-address record is
// written, so data running past 0xFFFF would wrap round to address 0.
std::string HexFile(const std::vector<uint8_t> &data, uint16_t at = 0) {
  std::string text;
  for (size_t i = 0; i < data.size(); i += 16) {
    const size_t n = std::min<size_t>(16, data.size() - i);
    text += HexRecord(0, uint16_t(at + i), std::vector<uint8_t>(data.begin() + ptrdiff_t(i), data.begin() + ptrdiff_t(i + n))) +
            "\r\n";
  }
  return text + HexEnd() + "\r\n";
}

struct Fpga : ::testing::Test {
  FakeClock clock;
  PrgBench b;
  MessageRecorder boxes;
  Fpga() {
    clock.SetLocal(EncodeDate(2026, 3, 15) + 0.5);
    b.RegisterGeneric(1, "FpgaFile", "fpga.hex");
    b.Make(kSonar, 15, 1);
  }
  void WriteHex(const std::string &text) { testing_support::WriteFile(b.dir + "fpga.hex", text); }
};

} // namespace

TEST_F(Fpga, ImageOfTheHexFileIsProgrammedFromMemoryAndMatchesItsFile) {
  const std::vector<uint8_t> data = Pattern(300, 5);
  WriteHex(HexFile(data));
  // The return value says only that the run has started; its result reaches the log's Done
  // callback later, while Pump carries the exchange on.
  ASSERT_TRUE(b.head->ProgramFpga(true, b.log.Done()));
  EXPECT_EQ(boxes.messages.at(0).text, QString::fromStdString("Are you sure you want to Program Fpga with " + b.dir +
                                                              "fpga.hex?"));
  b.Pump();
  EXPECT_EQ(b.log.results, std::vector<int>{1});
  // Erase, the date as user code, four blocks (300 bytes rise to 512), the
  // end marker.
  EXPECT_EQ(b.Types(), "41 72 42 42 42 42 42");
  EXPECT_EQ(b.Sent(mtFpgaErase)[0][prg::kBody], devFpga);
  const TConMsg userCode = b.Sent(mtFpgaProgramUserCode)[0];
  // Day, month and year are written as hex digits of four bits each, so the fixture's clock date
  // of 15 March 2026 becomes 0x15032026. It is stored low byte first, one byte into the body.
  EXPECT_EQ(GetLE<uint32_t>(userCode.Bytes(), prg::kBody + 1), 0x15032026u);
  const auto blocks = b.Sent(mtFpgaProgram);
  std::vector<uint8_t> image = data;
  // The 212 missing bytes are expected as 0xFF. The raw file of the same size in the next test
  // goes as three blocks, so the rise to 512 belongs to the hex path and not to the block
  // transfer.
  image.resize(512, 0xFF);
  for (uint16_t i = 0; i < 4; ++i) {
    TFlashBlock d;
    std::copy_n(image.begin() + i * 128, 128, d.begin());
    EXPECT_EQ(blocks[i].Vector(), FpgaProgramMsg(kSonar, devFpga, i, d).Vector()) << i;
  }
  // The end marker has block number 0xFFFF and repeats the data of the last real block, so it adds
  // nothing to the image.
  EXPECT_EQ(GetLE<uint16_t>(blocks[4].Bytes(), prg::kFpgaBlock), 0xFFFF);
  EXPECT_TRUE(std::equal(blocks[4].Vector().begin() + prg::kFpgaData, blocks[4].Vector().end(),
                         blocks[3].Vector().begin() + prg::kFpgaData));
  EXPECT_EQ(b.flash->FpgaDevice(devFpga).image, image);
  EXPECT_TRUE(b.flash->FpgaDevice(devFpga).complete);
  EXPECT_EQ(b.log.infos, (std::vector<std::string>{
                             "Erase Fpga (0, 15)", "Erase Fpga Sector (15, 0)", "Erase Fpga Done (0, 100)",
                             "Prog Dev Fpga UC=15032026 (0, 1)", "Prog Dev Fpga UC=15032026 (0, 0)",
                             "Program Fpga (0, 4)", "Program Fpga Block (0, 0)", "Program Fpga Block (1, 0)",
                             "Program Fpga Block (2, 0)", "Program Fpga Block (3, 0)", "Program Fpga Done (0, 100)"}));
  // Erase progress (three reports), then the blocks; each step ends full.
  EXPECT_EQ(b.log.progress, (std::vector<uint16_t>{1, 2, 3, 100, 0, 1, 2, 3, 100}));
  EXPECT_TRUE(b.head->HexImage.empty());

  // The head's FPGA version (block count and sum) against the file.
  const auto v = b.flash->FpgaVersion();
  EXPECT_TRUE(b.head->CompareFpgaFile(ByteSpan(v), "fpga.hex"));
  // While this flag is set, a version reply arriving from the head starts the compare by itself
  // and leaves the outcome in FpgaFileMatches.
  b.head->FpgaFileChecks = true;
  b.x.Send(b.link.get(), kSonar, Reply(kSonar, mtFpgaVersion, std::vector<uint8_t>(v.begin(), v.end())), false);
  EXPECT_TRUE(b.head->FpgaFileMatches);
  std::vector<uint8_t> other = data;
  // One flipped bit leaves the length as it was, and with it the block count, so only the sum can
  // show the difference. The same reply then gives another outcome, which means the file is read
  // again at the second reply.
  other[7] ^= 1;
  WriteHex(HexFile(other));
  b.x.Send(b.link.get(), kSonar, Reply(kSonar, mtFpgaVersion, std::vector<uint8_t>(v.begin(), v.end())), false);
  EXPECT_FALSE(b.head->FpgaFileMatches);
  EXPECT_TRUE(b.head->CompareFpgaFile(ByteSpan(v), "none.hex")) << "nothing to compare";
  EXPECT_FALSE(b.head->CompareFpgaFile(ByteSpan(v), ""));
}

TEST_F(Fpga, ARawFileOf300BytesGoesAsThreeBlocksAndTheEndMarker) {
  testing_support::WriteBytes(b.dir + "flash.bin", Pattern(300));
  ASSERT_TRUE(b.head->ProgramFlashOrFpga(b.dir + "flash.bin", devFlash, b.log.Done()));
  b.Pump();
  EXPECT_EQ(b.log.results, std::vector<int>{1});
  const auto blocks = b.Sent(mtFpgaProgram);
  ASSERT_EQ(blocks.size(), 4u);
  for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(GetLE<uint16_t>(blocks[i].Bytes(), prg::kFpgaBlock), i);
  EXPECT_EQ(GetLE<uint16_t>(blocks[3].Bytes(), prg::kFpgaBlock), 0xFFFF);
  // The short last block is padded as erased flash.
  EXPECT_EQ(blocks[2][prg::kFpgaData + 43], Pattern(300)[299]);
  // Blocks 0 and 1 take 256 bytes, which leaves 44 for block 2: offsets 0 to 43 are data and 44 is
  // the first padding byte.
  EXPECT_EQ(blocks[2][prg::kFpgaData + 44], 0xFF);
  EXPECT_EQ(b.log.infos.front(), "Erase Flash (0, 11)");
  EXPECT_EQ(b.log.infos.back(), "Program Flash Done (0, 100)");
}

TEST_F(Fpga, BadFilesAndHeadFaultsEndTheRunAsAFailure) {
  std::string badSum = HexFile(Pattern(32));
  // The character before the first line end is the last checksum digit of the first record. It is
  // swapped for another valid hex digit, so the line still reads as hex and only its sum is wrong.
  char &digit = badSum[badSum.find('\r') - 1];
  digit = digit == '0' ? '1' : '0';
  struct FileCase {
    const char *what;
    std::string text;
    std::string info;
    QString box;
  } files[] = {
      {"checksum", badSum, "Failed: File Read Checksum error (0, 0)",
       "Aborted: Checksum mis-match in the Fpga program file!"},
      {"overlap", HexRecord(0, 0, {1, 2, 3, 4}) + "\n" + HexRecord(0, 3, {9}) + "\n" + HexEnd(),
       "Failed: Line 2: overlaps earlier data at 0x3 (0, 0)",
       QString::fromStdString("Aborted: Line 2: overlaps earlier data at 0x3 in " + b.dir + "fpga.hex")},
      {"no end record", HexRecord(0, 0, {1, 2}), "Failed: no end-of-file record (0, 0)",
       QString::fromStdString("Aborted: no end-of-file record in " + b.dir + "fpga.hex")},
  };
  // These files are rejected before the run starts: ProgramFpga returns false and, as no question
  // is asked, the abort box is the only message. The log is replaced for each case, so it has to
  // be attached to the head again.
  for (const FileCase &c : files) {
    WriteHex(c.text);
    b.log = PrgLog();
    b.log.Attach(*b.head);
    boxes.messages.clear();
    EXPECT_FALSE(b.head->ProgramFpga(false, b.log.Done())) << c.what;
    EXPECT_EQ(b.log.infos, std::vector<std::string>{c.info}) << c.what;
    ASSERT_EQ(boxes.messages.size(), 1u) << c.what;
    EXPECT_EQ(boxes.messages[0].text, c.box) << c.what;
    EXPECT_TRUE(b.head->HexImage.empty()) << c.what;
  }
  EXPECT_TRUE(b.link->received.empty());
  // The operator says no: nothing happens.
  WriteHex(HexFile(Pattern(600)));
  boxes.answers = {platform::mbNo};
  EXPECT_FALSE(b.head->ProgramFpga(true));
  EXPECT_TRUE(b.link->received.empty());

  // Acknowledges: erase 1, user code 2, blocks 0.. from 3.
  struct Case {
    const char *what;
    headsim::PrgFaults faults;
    std::string last;
  } cases[] = {
      {"erase acknowledge lost", {.lostAckAt = 1}, "Erase Failed TMO (0, 0)"},
      {"block refused", {.refuseAt = 4}, "Bad Reply To program Block (1, 0)"},
      {"block acknowledge lost", {.lostAckAt = 4}, "Failed to program Block TMO (1, 0)"},
      {"stale block acknowledge", {.staleAckAt = 4}, "Failed to program Block TMO (1, 0)"},
      {"power cut in a block", {.powerCutAt = 4}, "Failed to program Block TMO (1, 0)"},
  };
  // Faults are counted in acknowledges, so number 4 is block 1, which the expected texts name as
  // (1, 0). The file is still the 600-byte one written for the refused run; it needs at least five
  // blocks of 128, so block 1 lies inside the run.
  for (const Case &c : cases) {
    b.Make(kSonar, 15, 1);
    b.flash->faults = c.faults;
    // Unlike a bad file, a head fault shows only after the start, so this call returns true and
    // the failure comes later as a single 0 in the results.
    ASSERT_TRUE(b.head->ProgramFpga(false, b.log.Done())) << c.what;
    b.Pump();
    EXPECT_EQ(b.log.results, std::vector<int>{0}) << c.what;
    EXPECT_EQ(b.log.infos.back(), c.last) << c.what;
    EXPECT_FALSE(b.flash->FpgaDevice(devFpga).complete) << c.what << ": no end marker";
  }
}

TEST_F(Fpga, MultibeamStageAndFileNamesByBoard) {
  // The refused call sends nothing, and the third call passes false and needs no answer, so three
  // calls leave two messages.
  boxes.answers = {platform::mbNo, platform::mbYes};
  EXPECT_FALSE(b.head->StartTalmiraFpga(2, true));
  EXPECT_TRUE(b.head->StartTalmiraFpga(2, true));
  EXPECT_EQ(boxes.messages[1].text, "Are you sure you want to Program the Fpga?");
  EXPECT_TRUE(b.head->StartTalmiraFpga(0xFFFFFFFF, false));
  const auto sent = b.Sent(mtTalmiraProgFpga);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Size(), 19u);
  EXPECT_EQ(GetLE<uint32_t>(sent[0].Bytes(), 15), 2u);
  EXPECT_EQ(GetLE<uint32_t>(sent[1].Bytes(), 15), 0xFFFFFFFFu);

  EXPECT_EQ(b.head->GetFpgaFileName(), "fpga.hex");
  // The value is written after the head was made and is still found, so this name is looked up
  // when asked for and not kept from Make.
  b.settings.reg.WriteString("System\\Generic\\Key1", "DaughterFpgaFile", "d.hex");
  EXPECT_EQ(b.head->GetDaughterFpgaFileName(), "d.hex");
  EXPECT_EQ(b.head->GetBFFpgaFileName(), "");
  EXPECT_FALSE(b.head->FpgaFileExists());
  WriteHex(HexEnd());
  EXPECT_TRUE(b.head->FpgaFileExists());
  b.head->SetFpgaFileName("new.hex");
  EXPECT_EQ(b.head->GetFpgaFileName(), "new.hex");
  b.settings.reg.WriteString("System", "BinFpgaXPonderRevC", "x.hex");
  // Board 11 takes its name from a value directly under System, so neither the generic key's file
  // nor the new.hex set on the earlier head shows up.
  b.Make(60, 11, 0);
  EXPECT_EQ(b.head->GetFpgaFileName(), "x.hex");
  EXPECT_EQ(b.head->GetDaughterFpgaFileName(), "");
}
