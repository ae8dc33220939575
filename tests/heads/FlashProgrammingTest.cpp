// Flash programming and code read-out of the head node against a simulated
// head's flash, in virtual time: what goes to the head byte for byte, what
// the node reports, and every fault of the head ending in a failure that
// says what happened.
#include "PrgFixtures.h"

#include <gtest/gtest.h>

using namespace heads_test;
using testing_support::Hex;
using testing_support::MessageRecorder;

namespace {

constexpr TNodes kOld = 12; // board 1: code blocks from 384, file format 2
constexpr TNodes kNew = 14; // board 15, head type 39: sectors

// A firmware file of format 2: the header at offset 5.
std::vector<uint8_t> OldCodeFile(size_t size, uint8_t board = 1, uint8_t program = 0x23) {
  std::vector<uint8_t> f = Pattern(size, 7);
  const TVersionInfo h{uint32_t(program) | uint32_t(board) << 8, uint32_t(size), 0x4242, 0};
  const auto b = h.ToBytes();
  std::copy(b.begin(), b.end(), f.begin() + 5);
  return f;
}

struct OldHead : ::testing::Test {
  PrgBench b;
  MessageRecorder boxes;
  OldHead() {
    b.settings.reg.WriteString("System", "BinUserHead", "code.bin");
    b.Make(kOld, 1, 0);
  }
};

struct NewHead : ::testing::Test {
  PrgBench b;
  MessageRecorder boxes;
  NewHead() {
    b.RegisterGeneric(39, "HdFile", "head.HdCode");
    b.Make(kNew, 15, 39, 3 * 2048);
  }
};

} // namespace

TEST(PrgMessages, CrcAndFramesAsTheHeadReadsThem) {
  // CRC-16/CCITT-FALSE: the standard check value; the last two bytes are
  // the CRC's own place.
  const std::string digits = "123456789xx";
  EXPECT_EQ(CalcCRC16(AsBytes(digits), 11), 0x29B1);
  EXPECT_EQ(CalcCRC16(AsBytes(digits), 2), 0xFFFF);

  // Erase sector 3 of node 12: 17 bytes, from 255, sequence 0x80.
  EXPECT_EQ(EraseSectorMsg(12, 3).Vector(), Hex("11 00  00 00 00 00 00 00 00 00  FF 0C 14 80 0C  03 00"));
  // A sector block: the CRC covers the frame image (140 bytes: length 140,
  // source, destination, count 135, then type to data) but its own two.
  TFlashBlock data;
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i ^ 0x5A);
  const TConMsg m = ProgBlockCRCMsg(14, 7, 9, 0x8F, data);
  ASSERT_EQ(m.Size(), 147u);
  std::vector<uint8_t> image = {140, 0, 0xFF, 14, 135, mtProgBlockCRC, 0x8F, 14, 7, 9};
  image.insert(image.end(), data.begin(), data.end());
  ASSERT_EQ(image.size(), 138u);
  const uint16_t crc = CalcCRC16(ByteSpan(image), 140);
  EXPECT_EQ(m[145], crc & 0xFF);
  EXPECT_EQ(m[146], crc >> 8);
  EXPECT_EQ(std::vector<uint8_t>(m.Vector().begin() + 12, m.Vector().end() - 2),
            std::vector<uint8_t>(image.begin() + 5, image.end()));
  // Read-out replies: 139-byte and 15-byte images, 137 and 13 covered.
  const TConMsg d = HeadCodeDataMsg(14, 2, 0x8F, data);
  std::vector<uint8_t> dimage = {139, 0, 14, 0xFF, 134, mtHeadCodeData, 0x8F, 14, 2};
  dimage.insert(dimage.end(), data.begin(), data.end());
  EXPECT_EQ(GetLE<uint16_t>(d.Bytes(), 144), CalcCRC16(ByteSpan(dimage), 139));
  const TConMsg info = HeadCodeInfoMsg(14, 3, 0x01020304);
  EXPECT_EQ(GetLE<uint16_t>(info.Bytes(), 20),
            CalcCRC16(ByteSpan(Hex("0F 00 0E FF 0A 64 80 0E 03 04 03 02 01")), 15));
  EXPECT_TRUE(FrameImageCrcOk(info));
  TConMsg bad = info;
  bad[16] ^= 1;
  EXPECT_FALSE(FrameImageCrcOk(bad));
  // FPGA block: device, block, check byte (low 8 bits of the data's sum),
  // data; user code.
  const TConMsg f = FpgaProgramMsg(14, devFpga, 0x0102, data);
  EXPECT_EQ(f.Size(), 147u);
  EXPECT_EQ(std::vector<uint8_t>(f.Vector().begin() + 12, f.Vector().begin() + 19), Hex("2A 80 0E 02 02 01 C0"));
  EXPECT_EQ(FpgaProgramUserCodeMsg(14, devFpga, 0x15032026).Vector(),
            Hex("14 00  00 00 00 00 00 00 00 00  FF 0E 48 80 0E  02 26 20 03 15"));
  EXPECT_EQ(TConHead::DateUserCode(EncodeDate(2026, 3, 15)), 0x15032026u);
  EXPECT_EQ(TConHead::DateUserCode(EncodeDate(1999, 12, 1)), 0x01121999u);
}

TEST_F(OldHead, CodeGoesBlockByBlockAfterTheEraseAndTheHeadRestartsWithIt) {
  const std::vector<uint8_t> file = OldCodeFile(1000);
  b.WriteFile("code.bin", file);
  const std::vector<uint8_t> before = b.flash->CodeArea();

  b.answerReboot = true;
  ASSERT_TRUE(b.head->ProgramHeadCode(false, b.log.Done()));
  b.Pump();
  EXPECT_EQ(b.log.results, std::vector<int>{1});
  // Erases, blocks, then the restart (and what the node asks of the head
  // as it comes back).
  EXPECT_EQ(b.Types().rfind("20 20 20 21 21 21 21 21 21 21 21 16", 0), 0u) << b.Types();
  const auto erases = b.Sent(mtEraseSector);
  EXPECT_EQ(erases[0].Vector(), Hex("11 00  00 00 00 00 00 00 00 00  FF 0C 14 80 0C  03 00"));
  EXPECT_EQ(GetLE<uint16_t>(erases[2].Bytes(), 15), 5);

  // The image with the head's version merged into its header, block by
  // block from 384 (eight blocks: an even number).
  TProgramImage image(b.dir + "code.bin", 2);
  image.UpdateHeader(b.head->VersionInfo(), false);
  const auto blocks = b.Sent(mtProgBlock);
  for (uint16_t i = 0; i < blocks.size(); ++i) {
    TFlashBlock want;
    ASSERT_TRUE(image.ReadBlock(want));
    EXPECT_EQ(blocks[i].Vector(), ProgBlockMsg(kOld, uint16_t(384 + i), want).Vector()) << i;
  }
  std::vector<uint8_t> code = b.flash->CodeArea();
  EXPECT_TRUE(std::equal(image.Bytes().begin(), image.Bytes().end(), code.begin()));
  EXPECT_NE(code, before);
  EXPECT_TRUE(b.log.Has("Erase (3, 6)"));
  EXPECT_EQ(
      b.log.From("Erase Done"),
      (std::vector<std::string>{"Erase Done (0, 100)", "Prog (384, 392)", "Prog Block (384, 0)", "Prog Block (385, 0)",
                                "Prog Block (386, 0)", "Prog Block (387, 0)", "Prog Block (388, 0)",
                                "Prog Block (389, 0)", "Prog Block (390, 0)", "Prog Block (391, 0)",
                                "Prog Done (0, 100)", "Restart Check: waiting for the head (0, 0)",
                                "Restart Check OK: the head runs with the header written (0, 100)"}));
  EXPECT_TRUE(b.log.Signalled(0));
  // The run restarted the head and took its result from what it reported.
  EXPECT_EQ(b.reboots, 1);
  EXPECT_EQ(b.head->RestartCheck, TConHead::TRestartCheck::Passed);
  EXPECT_TRUE(b.head->ConfigValid);
  EXPECT_TRUE(b.head->FirmwareMatches);
}

// Blocks that were all acknowledged are no success yet: the result waits
// for the head's restart, and a head that does not come back, or comes
// back without the header written (the block holding it not taken), ends
// the run as a failure.
TEST_F(OldHead, TheResultWaitsForTheRestartCheck) {
  b.WriteFile("code.bin", OldCodeFile(1000));
  struct Case {
    const char *what;
    bool restarts;
    headsim::PrgFaults faults;
    std::string last;
  } cases[] = {
      {"no restart", false, {}, "Restart Check Failed: Node 12 did not report after its restart (0, 0)"},
      // Acknowledges: erases 1-3, then the first block (the header's) is 4.
      {"header block not taken",
       true,
       {.unwrittenAt = 4},
       "Restart Check Failed: Node 12 reports code size 0 sum 0000, the file 1000 sum 424C (0, 0)"},
  };
  for (const Case &c : cases) {
    b.Make(kOld, 1, 0);
    b.answerReboot = c.restarts;
    b.flash->faults = c.faults;
    ASSERT_TRUE(b.head->ProgramHeadCode(false, b.log.Done())) << c.what;
    b.Pump();
    EXPECT_EQ(b.log.results, std::vector<int>{0}) << c.what;
    EXPECT_TRUE(b.log.Has("Prog Done (0, 100)")) << c.what;
    EXPECT_EQ(b.log.infos.back(), c.last) << c.what;
    EXPECT_EQ(b.reboots, 1) << c.what;
    EXPECT_EQ(b.head->RestartCheck, TConHead::TRestartCheck::Failed) << c.what;
    EXPECT_TRUE(b.head->CodeUnfinished) << c.what;
  }
}

TEST_F(OldHead, FilesThatDoNotFitTheHeadAreRefusedBeforeAnythingIsErased) {
  struct Case {
    const char *what;
    std::vector<uint8_t> file; // empty: no file
    std::string text;
  } cases[] = {
      {"missing", {}, "File " + b.dir + "code.bin Not found (0, 0)"},
      {"for another board", OldCodeFile(1000, 2), "File " + b.dir + "code.bin is made for board type 2, Node 12 is board type 1 (0, 0)"},
      {"larger than the code sectors", OldCodeFile(49153),
       "Firmware file \"" + b.dir + "code.bin\" is 49153 bytes, more than the 49152 bytes a firmware image can hold (0, 0)"},
  };
  const std::vector<uint8_t> before = b.flash->CodeArea();
  for (const Case &c : cases) {
    std::filesystem::remove(b.dir + "code.bin");
    if (!c.file.empty()) b.WriteFile("code.bin", c.file);
    b.log.infos.clear();
    EXPECT_FALSE(b.head->ProgramHeadCode(false, b.log.Done())) << c.what;
    b.Pump();
    EXPECT_EQ(b.log.infos, std::vector<std::string>{c.text}) << c.what;
  }
  EXPECT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, QString::fromStdString("File " + b.dir + "code.bin Not found"));
  EXPECT_EQ(boxes.messages[0].caption, "Program");
  b.settings.reg.WriteString("System", "BinUserHead", "");
  EXPECT_FALSE(b.head->ProgramHeadCode(false));
  EXPECT_TRUE(b.link->received.empty());
  EXPECT_TRUE(b.log.results.empty());
  EXPECT_EQ(b.flash->CodeArea(), before);
}

// Acknowledges counted from 1: erases of sectors 3, 4, 5, then blocks 384,
// 385, ...; programming messages the same way.
TEST_F(OldHead, EveryFaultOfTheHeadEndsTheRunAsAFailure) {
  b.WriteFile("code.bin", OldCodeFile(1000));
  const std::vector<uint8_t> before = b.flash->CodeArea();
  struct Case {
    const char *what;
    headsim::PrgFaults faults;
    std::vector<std::string> last; // the closing texts
    bool intact;
  } cases[] = {
      {"erase refused", {.refuseAt = 1}, {"Bad Reply To Erase Sector (3, 0)"}, true},
      {"block refused", {.refuseAt = 5}, {"Bad Reply To program Block (385, 0)"}, false},
      {"stale acknowledge", {.staleAckAt = 5}, {"Failed to program Block (385, 0)", "Bad Reply To program Block (385, 0)"}, false},
      {"lost acknowledge", {.lostAckAt = 5}, {"Failed to program Block (385, 0)", "Bad Reply To program Block (385, 0)"}, false},
      {"power cut in a block", {.powerCutAt = 5}, {"Failed to program Block (385, 0)", "Bad Reply To program Block (385, 0)"}, false},
      {"erase acknowledge lost", {.lostAckAt = 2}, {"Erase Failed ! (4, 0)"}, false},
  };
  for (const Case &c : cases) {
    PrgBench &bench = b;
    bench.Make(kOld, 1, 0);
    bench.flash->faults = c.faults;
    ASSERT_TRUE(bench.head->ProgramHeadCode(false, bench.log.Done())) << c.what;
    bench.Pump();
    EXPECT_EQ(bench.log.results, std::vector<int>{0}) << c.what;
    ASSERT_GE(bench.log.infos.size(), c.last.size());
    EXPECT_EQ(std::vector<std::string>(bench.log.infos.end() - ptrdiff_t(c.last.size()), bench.log.infos.end()), c.last)
        << c.what;
    EXPECT_FALSE(bench.log.Signalled(0)) << c.what;
    EXPECT_EQ(bench.reboots, 0) << c.what;
    EXPECT_EQ(bench.head->RestartCheck, TConHead::TRestartCheck::None) << c.what;
    EXPECT_FALSE(bench.head->PrgRun) << c.what;
    // A head whose flash the run changed holds no file's code until a run
    // completes it.
    EXPECT_EQ(bench.head->CodeUnfinished, !c.intact) << c.what;
    if (c.intact) {
      EXPECT_EQ(bench.flash->CodeArea(), before) << c.what;
    }
  }
}

TEST_F(OldHead, ConfigurationGoesToBlocks768And769AndTheHeadRestartsWithIt) {
  std::array<uint8_t, 250> record;
  for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i + 1);
  record[6] = 1;
  std::copy(record.begin(), record.end(), b.head->BBUserRec.begin() + kMsgHdrLen);
  b.head->ProgramUserConfig();
  b.Pump();
  EXPECT_EQ(b.Types(), "20 21 21 16");
  const auto blocks = b.Sent(mtProgBlock);
  TFlashBlock first, second;
  std::copy_n(record.begin(), 128, first.begin());
  std::copy(record.begin() + 128, record.end(), second.begin());
  std::copy_n(record.begin() + 122, 6, second.begin() + 122); // the first block's bytes stay behind
  EXPECT_EQ(blocks[0].Vector(), ProgBlockMsg(kOld, 768, first).Vector());
  EXPECT_EQ(blocks[1].Vector(), ProgBlockMsg(kOld, 769, second).Vector());
  EXPECT_TRUE(b.log.Signalled(1));
  EXPECT_EQ(b.log.infos.back(), "Prog Cfg Done (0, 100)");
  EXPECT_EQ(b.reboots, 1);
  EXPECT_FALSE(b.head->ConfigValid);
  b.Restart();
  EXPECT_TRUE(std::equal(record.begin(), record.end(), b.head->UserCfg().begin()));

  // A refused or stale acknowledge of the last block is no success: no
  // reset, no done.
  for (const headsim::PrgFaults f : {headsim::PrgFaults{.refuseAt = 3}, headsim::PrgFaults{.staleAckAt = 3}}) {
    b.flash->faults = f;
    const int at = b.flash->AcksSent();
    if (f.refuseAt) b.flash->faults.refuseAt += at;
    if (f.staleAckAt) b.flash->faults.staleAckAt += at;
    b.log = PrgLog();
    b.log.Attach(*b.head);
    b.reboots = 0;
    b.head->ProgramUserConfig();
    b.Pump();
    EXPECT_EQ(b.log.infos.back(), f.refuseAt ? "Bad Reply To program Cfg (769, 0)" : "Failed to program Cfg (769, 0)");
    EXPECT_FALSE(b.log.Signalled(1));
    EXPECT_EQ(b.reboots, 0);
    EXPECT_TRUE(b.head->ConfigValid);
  }
}

TEST_F(NewHead, ConfigurationAndVersionGoToTheirSectorsInCrcBlocks) {
  std::array<uint8_t, 250> record;
  for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(200 - i);
  record[6] = 15;
  record[46] = 39;
  record[153] = 2; // with byte 226 = 0: the slow pace
  record[226] = 0;
  std::copy(record.begin(), record.end(), b.head->BBUserRec.begin() + kMsgHdrLen);
  b.head->ProgramUserConfigBlocks();
  b.Pump();
  EXPECT_EQ(b.Types(), "20 103 103 16");
  EXPECT_EQ(b.Sent(mtEraseSector)[0].Vector(), Hex("11 00  00 00 00 00 00 00 00 00  FF 0E 14 80 0E  FF 00"));
  TFlashBlock first, second;
  std::copy_n(record.begin(), 128, first.begin());
  std::copy(record.begin() + 128, record.end(), second.begin());
  std::copy_n(record.begin() + 122, 6, second.begin() + 122);
  const auto blocks = b.Sent(mtProgBlockCRC);
  EXPECT_EQ(blocks[0].Vector(), ProgBlockCRCMsg(kNew, 255, 1, 0x00, first).Vector());
  EXPECT_EQ(blocks[1].Vector(), ProgBlockCRCMsg(kNew, 255, 1, 0x81, second).Vector());
  EXPECT_EQ(b.pauses, (std::vector<int>{50, 50}));
  EXPECT_EQ(b.log.infos.back(), "Prog Cfg Done (0, 100)");
  EXPECT_EQ(b.reboots, 1);
  EXPECT_EQ(b.flash->UserCfg(), std::vector<uint8_t>(record.begin(), record.end()));
  b.Restart();
  EXPECT_TRUE(b.head->ConfigValid);

  // The version record: one block, sector 254, the head restarts with it.
  TVersionInfo v = b.head->VersionInfo();
  v.CodeSize = 0x2345;
  v.Checksum = 0x6789;
  ASSERT_TRUE(b.head->ProgramVersionRecord(v, b.log.Done()));
  b.Pump();
  TFlashBlock vb{};
  const auto vbytes = v.ToBytes();
  std::copy(vbytes.begin(), vbytes.end(), vb.begin());
  EXPECT_EQ(b.Sent(mtProgBlockCRC).back().Vector(), ProgBlockCRCMsg(kNew, 254, 1, 0x80, vb).Vector());
  EXPECT_EQ(b.log.infos.back(), "Prog Ver Done (0, 100)");
  b.Restart();
  EXPECT_EQ(b.head->VersionInfo().CodeSize, 0x2345u);

  // An acknowledge for another sector is not this one's.
  b.flash->faults.staleAckAt = b.flash->AcksSent() + 2;
  b.reboots = 0;
  ASSERT_TRUE(b.head->ProgramVersionRecord(v, b.log.Done()));
  b.Pump();
  EXPECT_EQ(b.log.infos.back(), "Failed to program Ver (0, 0)");
  EXPECT_EQ(b.log.results.back(), 0);
  EXPECT_EQ(b.reboots, 0);
}

TEST_F(NewHead, CodeGoesSectorBySectorAndIsReadBackAndCompared) {
  // 5000 bytes: three sectors, the third zero-filled past the file.
  const std::vector<uint8_t> file = Pattern(5000, 3);
  b.WriteFile("head.HdCode", file);
  ASSERT_TRUE(b.head->ProgramHeadCode(false, b.log.Done()));
  EXPECT_TRUE(b.head->CodeProgArmed);
  EXPECT_TRUE(b.link->received.empty()) << "the run starts at a code tick";
  b.Pump();
  EXPECT_EQ(b.log.results, std::vector<int>{1});
  const auto erases = b.Sent(mtEraseSector);
  ASSERT_EQ(erases.size(), 3u);
  EXPECT_EQ(erases[0].Seq(), 0x00);
  EXPECT_EQ(erases[1].Seq(), 0x00);
  EXPECT_EQ(erases[2].Seq(), 0x80);
  const auto blocks = b.Sent(mtProgBlockCRC);
  ASSERT_EQ(blocks.size(), 48u);
  std::vector<uint8_t> padded = file;
  padded.resize(3 * 2048, 0);
  for (size_t i = 0; i < blocks.size(); ++i) {
    TFlashBlock d;
    std::copy_n(padded.begin() + ptrdiff_t(i * 128), 128, d.begin());
    const uint8_t index = uint8_t(i % 16);
    EXPECT_EQ(blocks[i].Vector(),
              ProgBlockCRCMsg(kNew, uint8_t(1 + i / 16), 3, uint8_t(index | (index == 15 ? 0x80 : 0)), d).Vector())
        << i;
  }
  EXPECT_EQ(b.pauses, std::vector<int>(45, 25));
  EXPECT_EQ(b.flash->Code(), padded);
  // Read back: the information, then each sector.
  EXPECT_EQ(b.Sent(mtSendHeadCode).size(), 1u);
  EXPECT_EQ(b.Sent(mtHeadCodeReqSector).size(), 3u);
  EXPECT_TRUE(b.log.Has("Programming Head Code (1, 4)"));
  EXPECT_TRUE(b.log.Has("Ready to Program Sector # (3, 0)"));
  EXPECT_TRUE(b.log.Signalled(0));
  EXPECT_EQ(b.log.From("Program Head Code Done").front(), "Program Head Code Done (0, 100)");
  EXPECT_EQ(b.log.infos.back(), "Verify OK (0, 100)");
  EXPECT_EQ(b.log.progress.front(), 1);
  EXPECT_EQ(b.reboots, 1) << "read back, the head restarts with its code";
  EXPECT_FALSE(b.head->ProgrammingActive);
  EXPECT_FALSE(b.head->ReadoutActive);
}

// Acknowledges counted from 1: erase 1, sector 1, erase 2, sector 2, ...;
// messages: erase 1, its 16 blocks, erase 2 (18), its blocks (19..34), ...
// A programming that waits for its tick reports once, whatever ends it: a
// second request is refused and switching the node off ends the first.
TEST_F(NewHead, AnArmedProgrammingEndsOnceWhenSwitchedOff) {
  b.WriteFile("head.HdCode", Pattern(3000, 5));
  ASSERT_TRUE(b.head->ProgramHeadCode(false, b.log.Done()));
  EXPECT_FALSE(b.head->ProgramHeadCode(false, b.log.Done()));
  EXPECT_EQ(b.log.infos.back(), "Node 14 is busy programming (0, 0)");
  std::vector<int> second;
  b.head->RequestCodeProgramming(b.dir + "head.HdCode", [&second](bool ok) { second.push_back(ok); });
  EXPECT_EQ(second, std::vector<int>{0});
  EXPECT_TRUE(b.log.results.empty());
  b.head->SetActive(false);
  EXPECT_EQ(b.log.results, std::vector<int>{0});
  EXPECT_EQ(b.log.infos.back(), "Programming of Node 14 stopped: switched off (0, 0)");
  EXPECT_FALSE(b.head->CodeProgArmed);
  EXPECT_TRUE(b.Sent(mtEraseSector).empty()) << "nothing was erased";
}

// Once the read-out's file is written, switching the node off while the
// head settles does not turn it into a failure.
TEST_F(NewHead, AReadOutSwitchedOffAfterItsFileIsWrittenSucceeded) {
  const std::string file = b.dir + "out.HdCode";
  const std::string saved = "Saved to File: " + file + " (0, 0)";
  ASSERT_TRUE(b.head->StartCodeReadout(file, b.log.Done()));
  for (int i = 0; i < 10000 && !b.log.Has(saved); ++i) {
    if (b.replies.empty()) {
      b.Tick();
      continue;
    }
    const TConMsg m = b.replies.front();
    b.replies.pop_front();
    b.x.Send(b.link.get(), m.Src(), m, false);
  }
  ASSERT_TRUE(b.log.Has(saved));
  EXPECT_TRUE(b.log.results.empty()) << "still settling";
  b.head->SetActive(false);
  EXPECT_EQ(b.log.results, std::vector<int>{1});
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(NewHead, SectorFaultsAreRetriedOrEndTheRunAsAFailure) {
  b.WriteFile("head.HdCode", Pattern(5000, 3));
  std::vector<uint8_t> padded = Pattern(5000, 3);
  padded.resize(3 * 2048, 0);
  struct Case {
    const char *what;
    headsim::PrgFaults faults;
    int result;
    std::string text; // among the texts
    std::string last;
  } cases[] = {
      {"lost acknowledge: the sector again", {.lostAckAt = 4}, 1, "Failed to Program Sector # (2, 0)", "Verify OK (0, 100)"},
      {"stale acknowledge: the sector again", {.staleAckAt = 4}, 1, "Failed to Program Sector # (2, 0)", "Verify OK (0, 100)"},
      {"erase acknowledge lost", {.lostAckAt = 3}, 1, "Erase Sector Failed! # (2, 0)", "Verify OK (0, 100)"},
      {"bad read-out block: asked again", {.badReadoutCrcAt = 20}, 1, "Head Code Verify: Retrying Sector # (2, 0)",
       "Verify OK (0, 100)"},
      {"sector refused", {.refuseAt = 4}, 0, "", "Bad Reply To Program Sector # (2, 0)"},
      {"erase refused", {.refuseAt = 3}, 0, "", "Bad Reply To Erase Sector (2, 0)"},
      {"power cut in sector 2", {.powerCutAt = 25}, 0, "Failed to Program Sector # (2, 0)",
       "Failed to Program Sector # (2, 0)"},
      {"a block the flash did not take", {.unwrittenAt = 25}, 0, "", "Verify Failed: Sector # (2, 0)"},
  };
  for (const Case &c : cases) {
    b.Make(kNew, 15, 39, 3 * 2048);
    b.flash->faults = c.faults;
    ASSERT_TRUE(b.head->ProgramHeadCode(false, b.log.Done())) << c.what;
    b.Pump();
    EXPECT_EQ(b.log.results, std::vector<int>{c.result}) << c.what;
    if (!c.text.empty()) {
      EXPECT_TRUE(b.log.Has(c.text)) << c.what;
    }
    EXPECT_EQ(b.log.infos.back(), c.last) << c.what;
    EXPECT_EQ(b.log.Signalled(0), c.result == 1 || c.last.rfind("Verify", 0) == 0) << c.what;
    if (c.result) {
      EXPECT_EQ(b.flash->Code(), padded) << c.what;
    }
    EXPECT_EQ(b.reboots, c.result) << c.what;
    EXPECT_EQ(b.head->CodeUnfinished, c.result == 0) << c.what;
  }
  // Four attempts at a sector, then the run gives up.
  b.Make(kNew, 15, 39, 3 * 2048);
  b.flash->faults.powerCutAt = 25;
  ASSERT_TRUE(b.head->ProgramHeadCode(false));
  b.Pump();
  EXPECT_EQ(std::count(b.log.infos.begin(), b.log.infos.end(), "Failed to Program Sector # (2, 0)"), 4);
}

// Asked for the operator (the setup window, the configuration dialog's
// "Prg Hd Code"), sector programming names the file, its size and the
// sectors the erase will take, beside the code the head reports, before
// anything is sent; declined, nothing is. A file larger than the code area
// is refused without a question.
TEST_F(NewHead, SectorProgrammingAsksBeforeTheEraseNamingFileSizeAndSectors) {
  b.WriteFile("head.HdCode", Pattern(5000, 3));
  const std::string question = "Program Node 14 with " + b.dir +
                               "head.HdCode (5000 bytes)?\nSectors 1 to 3 of the head's 518144-byte code area will be "
                               "erased and written; the head now reports 6144 bytes of code.";
  boxes.answers = {platform::mbCancel};
  EXPECT_FALSE(b.head->ProgramHeadCode(true, b.log.Done()));
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text.toStdString(), question);
  EXPECT_EQ(boxes.messages[0].kind, platform::MsgKind::Confirmation);
  boxes.answers = {platform::mbCancel};
  b.head->RequestCodeProgramming(b.dir + "head.HdCode");
  ASSERT_EQ(boxes.messages.size(), 2u);
  EXPECT_EQ(boxes.messages[1].text.toStdString(), question);
  b.Pump();
  EXPECT_FALSE(b.head->CodeProgArmed);
  EXPECT_TRUE(b.link->received.empty());

  // Accepted, the run goes ahead.
  b.head->RequestCodeProgramming(b.dir + "head.HdCode");
  EXPECT_TRUE(b.head->CodeProgArmed);
  b.Pump();
  EXPECT_EQ(b.Sent(mtEraseSector).size(), 3u);
  b.Restart(); // the run restarted the head

  // One sector past the code area: refused, not asked.
  b.WriteFile("head.HdCode", std::vector<uint8_t>(253 * 2048 + 1, 1));
  boxes.messages.clear();
  b.log.infos.clear();
  EXPECT_FALSE(b.head->ProgramHeadCode(true, b.log.Done()));
  EXPECT_TRUE(boxes.messages.empty());
  EXPECT_EQ(b.log.infos.back(),
            "File " + b.dir + "head.HdCode is 518145 bytes, more than the 518144 bytes it may hold (0, 0)");
}

TEST_F(NewHead, CodeFilesAreCheckedBeforeAnySectorIsErased) {
  const std::vector<uint8_t> before = b.flash->Code();
  struct Case {
    const char *what;
    size_t size; // SIZE_MAX: no file
    std::string text;
  } cases[] = {
      {"more than 253 sectors", 253 * 2048 + 1,
       "File " + b.dir + "head.HdCode is 518145 bytes, more than the 518144 bytes it may hold (0, 0)"},
      {"empty", 0, "File " + b.dir + "head.HdCode is empty (0, 0)"},
      {"missing", SIZE_MAX, "File " + b.dir + "head.HdCode Not found (0, 0)"},
  };
  for (const Case &c : cases) {
    std::filesystem::remove(b.dir + "head.HdCode");
    if (c.size != SIZE_MAX) b.WriteFile("head.HdCode", std::vector<uint8_t>(c.size, 1));
    b.log = PrgLog();
    b.log.Attach(*b.head);
    b.head->ResetTimeout();
    // The file is checked when the run starts, at a code tick.
    b.head->RequestCodeProgramming(b.dir + "head.HdCode", b.log.Done());
    b.Pump();
    EXPECT_EQ(b.log.results, std::vector<int>{0}) << c.what;
    EXPECT_EQ(b.log.infos, std::vector<std::string>{c.text}) << c.what;
  }
  EXPECT_TRUE(b.link->received.empty());
  EXPECT_EQ(b.flash->Code(), before);
  EXPECT_EQ(boxes.messages.size(), 1u);
}

TEST_F(NewHead, NodeAddressGoesIntoTheVersionRecordWithTheCodeFilesSizeAndSum) {
  const std::vector<uint8_t> file = Pattern(3000, 9);
  b.WriteFile("head.HdCode", file);
  ASSERT_TRUE(b.head->ProgramNodeAddress(33, b.log.Done()));
  b.Pump();
  EXPECT_EQ(b.log.results, std::vector<int>{1});
  uint16_t sum = 0;
  for (uint8_t v : file) sum = uint16_t(sum + v);
  const TVersionInfo v = TVersionInfo::FromBytes(b.Sent(mtProgBlockCRC).back().Bytes(), prg::kCrcData);
  EXPECT_EQ(v.CodeSize, 3000u);
  EXPECT_EQ(v.Checksum, sum);
  EXPECT_EQ(v.Flag, 33);
  // Without its code file nothing is programmed.
  std::filesystem::remove(b.dir + "head.HdCode");
  b.link->received.clear();
  EXPECT_FALSE(b.head->ProgramNodeAddress(34));
  EXPECT_TRUE(b.link->received.empty());
}

TEST_F(NewHead, ReadOutGoesIntoAFileOnlyWhenWholeAndNeverOverAFileUnasked) {
  const std::string out = b.dir + "out.HdCode";
  // The read-out needs a file; the registered head-code file is no default.
  EXPECT_FALSE(b.head->StartCodeReadout("", nullptr));
  EXPECT_TRUE(b.link->received.empty());

  // A block with a bad CRC is asked for again at the next read-out tick.
  b.flash->faults.badReadoutCrcAt = 5;
  ASSERT_TRUE(b.head->StartCodeReadout(out, b.log.Done()));
  b.Pump();
  EXPECT_EQ(b.log.results, std::vector<int>{1});
  EXPECT_EQ(testing_support::ReadBytes(out), b.flash->Code());
  EXPECT_EQ(b.flash->Code().size(), 3u * 2048);
  EXPECT_TRUE(b.log.Has("Head Code Download: Requesting Sector # (1, 4)"));
  EXPECT_TRUE(b.log.Has("Head Code Download: Retrying Sector # (1, 0)"));
  EXPECT_EQ(b.log.infos.back(), "Saved to File: " + out + " (0, 0)");

  // An existing file is replaced only when the operator agrees.
  testing_support::WriteFile(out, "keep");
  boxes.answers = {platform::mbNo};
  EXPECT_FALSE(b.head->StartCodeReadout(out, nullptr));
  EXPECT_EQ(boxes.messages.back().text, QString::fromStdString("File " + out + " exists. Overwrite it?"));
  EXPECT_EQ(testing_support::ReadFile(out), "keep");

  // A head that stops answering: three retries, then the run fails and the
  // file is left as it was.
  b.log = PrgLog();
  b.log.Attach(*b.head);
  b.flash->faults = {};
  bool cut = false;
  b.flash->Reply = [&](const TConMsg &m) {
    if (m.Type() == mtHeadCodeData && m[prg::kReadSector] == 2) cut = true;
    if (!cut) b.replies.push_back(m);
  };
  boxes.answers = {platform::mbYes};
  ASSERT_TRUE(b.head->StartCodeReadout(out, b.log.Done()));
  b.Pump();
  EXPECT_EQ(b.log.results, std::vector<int>{0});
  EXPECT_EQ(std::count(b.log.infos.begin(), b.log.infos.end(), "Head Code Download: Retrying Sector # (2, 0)"), 3);
  EXPECT_EQ(b.log.infos.back(), "Head Code Download: Failed Sector # (2, 0)");
  EXPECT_EQ(testing_support::ReadFile(out), "keep");
  EXPECT_EQ(b.head->ReadoutImage.size(), 3u * 2048) << "the partial read stays in memory";
}
