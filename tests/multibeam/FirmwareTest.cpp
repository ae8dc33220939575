// Firmware images and memory transfers: flash regions by tag, head family
// and FPGA type; image files read (scrambled or not, header checked,
// multiboot patch, bit order reversed); programming against the emulator's
// flash with a good image, refused images, lost and foreign
// acknowledgements; the configuration area written and read back.
#include "EmulatorFixture.h"
#include "multibeam/FirmwareImage.h"
#include "multibeam/LibraryConfig.h"
#include "multibeam/QynHub.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace emulatorfixture;
using namespace talmira;

namespace firmwaretest {

using fixture::Bitstream;
using fixture::Bytes;
using fixture::TempFile;

std::vector<uint8_t> Data(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 31);
  return v;
}

uint8_t Reverse(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r = uint8_t(r | (0x80 >> i));
  return r;
}

} // namespace firmwaretest

using namespace firmwaretest;

// The flash region table, row by row; any other text is start and size.
TEST(MultibeamFirmware, FlashRegionsByTagFamilyAndType) {
  struct Row {
    const char *Tag;
    int Head, Type;
    uint32_t Start, Size;
    bool Skip;
    uint32_t Multiboot;
  };
  const Row rows[] = {
      {"MAIN", 0, 0, 0x400000, 0x400000, true, 0},
      {"MAIN", 3, 5, 0x800000, 0x800000, true, 0},
      {"MAIN", 129, 0, 0x800000, 0x800000, true, 0},
      {"MAIN", 33, 4, 0xC00000, 0xC00000, true, 0},
      {"MAIN", 30, 3, 0, 0, true, 0}, // no region: FPGA type 3
      {"MAIN", 99, 0, 0, 0, true, 0}, // no family
      {"BOOT", 1, 0, 0, 0x400000, true, 0},
      {"BOOT", 208, 0, 0, 0x800000, true, 0},
      {"BOOT", 34, 2, 0, 0xBC0000, true, 0x5F0000},
      {"BOOT", 34, 8, 0x20000, 0xBE0000, true, 0},
      {"BOOT", 30, 3, 0, 0, true, 0},
      {"BOOTHEADER", 30, 2, 0xBE0000, 0x20000, false, 0},
      {"BOOTHEADER", 30, 16, 0, 0x20000, false, 0},
      {"BOOTHEADER", 3, 0, 0, 0, true, 0},
      {"main", 3, 0, 0, 0, true, 0}, // case matters: not a tag, not numbers
      // start,size: any region, for any head.
      {"10000,400", 3, 0, 0x10000, 0x400, true, 0},
      {"7FF000,2000", 3, 0, 0x7FF000, 0x2000, true, 0},
      {"1000000,10", 3, 0, 0x1000000, 0x10, true, 0},
      {"10000,400", 99, 0, 0x10000, 0x400, true, 0},
      {"BE0000,20000", 30, 2, 0xBE0000, 0x20000, true, 0},
      {" 0x20000 , 0X400", 3, 0, 0x20000, 0x400, true, 0},
      {"FFFE0000,20000", 3, 0, 0xFFFE0000, 0x20000, true, 0},
      // No region: one number, a size of 0, trailing text, a region past
      // the top of the 32-bit flash addresses.
      {"10000", 3, 0, 0, 0, true, 0},
      {"10000,0", 3, 0, 0, 0, true, 0},
      {"10000,400x", 3, 0, 0, 0, true, 0},
      {"FFFE0000,20001", 3, 0, 0, 0, true, 0},
      {"", 3, 0, 0, 0, true, 0},
  };
  for (const Row &r : rows) {
    const FlashRegion f = RegionFor(r.Tag, r.Head, r.Type);
    EXPECT_EQ(f.Size, r.Size) << r.Tag << " " << r.Head << " " << r.Type;
    if (!r.Size) continue;
    EXPECT_EQ(f.Start, r.Start) << r.Tag;
    EXPECT_EQ(f.SkipHeader, r.Skip) << r.Tag;
    EXPECT_EQ(f.Multiboot, r.Multiboot) << r.Tag;
  }
  EXPECT_EQ(ConfigurationBase(1), 0x760000u);
  EXPECT_EQ(ConfigurationBase(208), 0xF60000u);
  EXPECT_EQ(ConfigurationBase(37), 0x18A0000u);
  EXPECT_EQ(ConfigurationBase(31), 0u);
}

// Image files as they are read: the bitstream header skipped whatever it
// names, the rest of the file programmed, every byte's bit order reversed;
// scrambled files descrambled from their first byte; the multiboot patch;
// and what the progress codes say of files that cannot be used.
TEST(MultibeamFirmware, ImageFilesAreReadAsTheyCome) {
  const FlashRegion main = RegionFor("MAIN", 3, 0);
  const auto data = Data(1500, 7);
  LoadedImage image = LoadImage(Bitstream("xc9z999ffg9", data), false, main, "");
  ASSERT_EQ(image.Code, 0);
  ASSERT_EQ(image.Bytes.size(), 1500u);
  EXPECT_EQ(image.Blocks, 2u);
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(image.Bytes[i], Reverse(data[i])) << i;
  // The header's part name and its data length are not read: the
  // bitstream is the rest of the file.
  EXPECT_EQ(LoadImage(Bitstream("3s1400an", data), false, main, "").Bytes, image.Bytes);
  EXPECT_EQ(LoadImage(Bitstream("6slx100", data, 1501), false, main, "").Bytes, image.Bytes);
  // Scrambled: every byte from the first combined with the key, the key
  // index counting every byte, then nine lead bytes dropped.
  std::string key(80, '\0');
  for (size_t i = 0; i < key.size(); ++i) key[i] = char(0x20 + i);
  std::vector<uint8_t> file(9, 0xAA);
  const auto plain = Bitstream("7a200tfbg484", data);
  file.insert(file.end(), plain.begin(), plain.end());
  for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(file[i] ^ uint8_t(0x20 + i % 80));
  EXPECT_EQ(LoadImage(file, true, main, key).Bytes, image.Bytes);
  // The boot header region takes the file as it is.
  const FlashRegion header = RegionFor("BOOTHEADER", 33, 4);
  image = LoadImage(data, false, header, "");
  ASSERT_EQ(image.Bytes.size(), 1500u);
  EXPECT_EQ(image.Bytes[0], Reverse(data[0]));

  // Files that cannot be read (29): one that ends inside its header, a
  // scrambled one shorter than its lead. An image larger than its region
  // (30).
  EXPECT_EQ(LoadImage(std::vector<uint8_t>(plain.begin(), plain.begin() + 20), false, main, "").Code,
            kFpgaFileNotOpened);
  EXPECT_EQ(LoadImage(std::vector<uint8_t>(8, 1), true, main, key).Code, kFpgaFileNotOpened);
  EXPECT_EQ(LoadImage(std::vector<uint8_t>(plain.begin(), plain.begin() + 70), false, header, "").Code, 0);
  const FlashRegion tiny = RegionFor("900000,400", 3, 0);
  image = LoadImage(Bitstream("6slx100", data), false, tiny, "");
  EXPECT_EQ(image.Code, kFpgaNoRegion);
  EXPECT_TRUE(image.Bytes.empty());
  EXPECT_EQ(LoadImage(Bitstream("6slx100", Data(0x400, 1)), false, tiny, "").Bytes.size(), 0x400u);

  // Multiboot patch: the 16 bytes after the first piece's sync word and
  // NOOP become a WBSTAR write of the multiboot address and IPROG, also
  // when they reach into the second piece; a sync word not wholly in the
  // first piece, or none, fails the load (33).
  const FlashRegion boot = RegionFor("BOOT", 30, 2);
  const uint8_t sync[12] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66, 0x20, 0x00, 0x00, 0x00};
  const uint8_t patch[16] = {0x30, 0x02, 0x00, 0x01, 0x00, 0x5F, 0x00, 0x00, 0x30, 0x00, 0x80, 0x01, 0, 0, 0, 0x0F};
  for (const size_t at : {size_t(40), size_t(1012)}) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> bits(2000, 0x11);
    std::copy(sync, sync + 12, bits.begin() + std::ptrdiff_t(at));
    image = LoadImage(Bitstream("7k160tffg676", bits), false, boot, "");
    ASSERT_EQ(image.Code, 0);
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(image.Bytes[at + i], Reverse(sync[i])) << i;
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(image.Bytes[at + 12 + i], Reverse(patch[i])) << i;
    EXPECT_EQ(image.Bytes[at + 28], Reverse(0x11));
  }
  std::vector<uint8_t> late(2000, 0x11);
  std::copy(sync, sync + 12, late.begin() + 1013);
  EXPECT_EQ(LoadImage(Bitstream("7k160t", late), false, boot, "").Code, kFpgaNoSyncWord);
  EXPECT_EQ(LoadImage(Bitstream("7k160t", std::vector<uint8_t>(200, 0x11)), false, boot, "").Code, kFpgaNoSyncWord);

  // From files: one that is not there, one too long for its region (not
  // read whole); a ".tfb" name anywhere in the path is scrambled.
  EXPECT_EQ(LoadImageFile("/nonexistent/image.bit", main, "").Code, kFpgaFileNotOpened);
  const TempFile empty(Bytes{}, ".bit");
  EXPECT_EQ(LoadImageFile(empty.Path, main, "").Code, kFpgaFileNotOpened);
  const TempFile large(Bitstream("6slx100", Data(0x2000, 1)), ".bit");
  EXPECT_EQ(LoadImageFile(large.Path, tiny, "").Code, kFpgaNoRegion);
  const TempFile scrambled(file, ".tfb");
  EXPECT_EQ(LoadImageFile(scrambled.Path, main, key).Bytes, LoadImage(plain, false, main, "").Bytes);
}

TEST_F(EmulatorTest, FirmwareProgrammedVerifiedAndRefusedSafely) {
  Net.SoftwareMode.store(CTalmiraNetwork::kModeProd);
  Sonar->SetHeadType(3);
  Start(Options());
  Sonar->FlashAckWait.store(300ms);
  Sonar->FlashDataWait.store(300ms);
  const auto data = Data(2500, 3);
  const Bytes goodFile = Bitstream("6slx100fgg484", data);
  const TempFile good(goodFile, ".bit");
  // The device's flash receives the image at the region's start, bit-
  // reversed, the last piece padded.
  auto programmed = [&](const char *tag, uint32_t start) {
    SCOPED_TRACE(tag);
    Progress.Clear();
    const size_t before = Sim->Received(0x22).size();
    EXPECT_EQ(Sonar->ProgramFpga(good.Path.c_str(), tag, 0), kFpgaLoaded);
    ASSERT_TRUE(Progress.WaitFor(kFpgaFinished, 10s));
    Sonar->JoinTransfer();
    EXPECT_EQ(Progress.Codes(), (std::vector<int>{32, 20, 21, 21, 21, 23}));
    EXPECT_EQ(Progress.Calls()[0].D, 3); // pieces
    const auto writes = Sim->Received(0x22);
    ASSERT_EQ(writes.size(), before + 3);
    for (size_t p = 0; p < 3; ++p) {
      const auto &w = writes[before + p];
      EXPECT_EQ(ByteView(w.data(), w.size()).LE32(8), start + 1024 * p);
      EXPECT_EQ(w[6], 0); // the image kind: FPGA type 0
      for (size_t i = 0; i < 1024; ++i) {
        const size_t at = p * 1024 + i;
        ASSERT_EQ(w[16 + i], at < data.size() ? Reverse(data[at]) : 0xFF) << at;
      }
    }
  };
  programmed("MAIN", 0x800000);
  const auto log = Net.RecentLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_NE(log.front().find("asked"), std::string::npos);
  EXPECT_NE(log.back().find("code 23"), std::string::npos);
  // Any region a tag names is programmed: the boot region, and a region
  // given as start and size outside the named ones.
  programmed("BOOT", 0);
  programmed("A00000,1000", 0xA00000);

  // Refused before anything is sent: a file that cannot be read, an image
  // too large for its region, a tag that names no region.
  Progress.Clear();
  const size_t sent = Sim->Received(0x22).size();
  const TempFile cut(Bytes(goodFile.begin(), goodFile.begin() + 30), ".bit");
  const TempFile large(Bitstream("6slx100", Data(0x2000, 1)), ".bit");
  EXPECT_EQ(Sonar->ProgramFpga(cut.Path.c_str(), "MAIN", 0), kFpgaFileNotOpened);
  EXPECT_EQ(Sonar->ProgramFpga(large.Path.c_str(), "900000,1000", 0), kFpgaNoRegion);
  EXPECT_EQ(Sonar->ProgramFpga(good.Path.c_str(), "BOOTHEADER", 0), kFpgaNoRegion);
  EXPECT_EQ(Progress.Codes(), (std::vector<int>{29, 30, 30}));
  EXPECT_EQ(Sim->Received(0x22).size(), sent);
  // Outside the production mode nothing starts.
  Net.SoftwareMode.store(CTalmiraNetwork::kModeDrosna);
  EXPECT_EQ(Sonar->ProgramFpga(good.Path.c_str(), "MAIN", 0), 0);
}

TEST_F(EmulatorTest, FirmwarePiecesSurviveALostAcknowledgementAndIgnoreForeignOnes) {
  Net.SoftwareMode.store(CTalmiraNetwork::kModeProd);
  Sonar->SetHeadType(3);
  Start(Options());
  Sonar->FlashAckWait.store(400ms);
  Sonar->FlashDataWait.store(400ms);
  const TempFile image(Bitstream("6slx100", Data(1024, 9)), ".bit");
  // The first acknowledgement is lost; one for another address comes
  // instead and is not taken: time-out (26), then the second attempt.
  Sim->WithholdAcks('D', 1);
  EXPECT_EQ(Sonar->ProgramFpga(image.Path.c_str(), "MAIN", 0), kFpgaLoaded);
  std::this_thread::sleep_for(100ms);
  netsupport::UdpEndpoint fake("127.0.0.3", 0);
  fake.SendTo("127.0.0.1", Ports.SonarIn,
              sonarfixture::Block(16, {{0, {'D', 1, 7, 0, 0, 0, 0, 1}}, {8, {0, 4, 0x80, 0}}}));
  ASSERT_TRUE(Progress.WaitFor(kFpgaFinished, 5s));
  Sonar->JoinTransfer();
  EXPECT_EQ(Progress.Codes(), (std::vector<int>{32, 20, 26, 21, 23}));
  // Both attempts lost: the piece fails (31).
  Progress.Clear();
  Sim->WithholdAcks('D', 2);
  Sonar->ProgramFpga(image.Path.c_str(), "MAIN", 0);
  ASSERT_TRUE(Progress.WaitFor(kFpgaFailed, 5s));
  Sonar->JoinTransfer();
  EXPECT_EQ(Progress.Codes(), (std::vector<int>{32, 20, 26, 26, 31}));
  // Abort: the transfer ends before its next piece.
  Progress.Clear();
  Sonar->FlashAckWait.store(10s);
  Sim->WithholdAcks('D', 1);
  Sonar->ProgramFpga(image.Path.c_str(), "MAIN", 0);
  std::this_thread::sleep_for(100ms);
  Sonar->AbortTransfer();
  ASSERT_TRUE(Progress.WaitFor(kFpgaAborted, 2s));
  Sonar->JoinTransfer();
}

TEST_F(EmulatorTest, ConfigurationAreaWrittenAndReadBack) {
  Sonar->SetHeadType(208);
  Start(Options());
  Sonar->FlashAckWait.store(300ms);
  Sonar->FlashDataWait.store(300ms);
  const auto data = Data(2500, 5);
  int done = -1;
  EXPECT_EQ(Sonar->WriteConfiguration(data.data(), 2500, &done), kConfigWritten);
  EXPECT_EQ(done, 2500);
  EXPECT_EQ(ByteView(Sim->Received(0x22)[0].data(), 1040).LE32(8), 0xF60000u);
  std::vector<uint8_t> back(2500, 0);
  EXPECT_EQ(Sonar->ReadConfiguration(back.data(), 2500, &done), kConfigRead);
  EXPECT_EQ(done, 2500);
  EXPECT_EQ(back, data);
  // A read-back that does not come is asked again (57 all the same when it
  // then comes); one that never comes ends the read after a few requests.
  Sim->WithholdAcks('E', 1);
  EXPECT_EQ(Sonar->ReadConfiguration(back.data(), 2500, &done), kConfigReadRepeated);
  EXPECT_EQ(done, 2500);
  Sim->WithholdAcks('E', 1000);
  EXPECT_EQ(Sonar->ReadConfiguration(back.data(), 2500, &done), kConfigReadRepeated);
  EXPECT_EQ(done, 0);
  Sim->WithholdAcks('E', 0);
  // Bad arguments, and a head with no configuration area.
  EXPECT_EQ(Sonar->WriteConfiguration(data.data(), 0x60001, &done), kConfigBadArgument);
  EXPECT_EQ(Sonar->ReadConfiguration(nullptr, 10, &done), kConfigBadArgument);
  Sonar->SetHeadType(99);
  EXPECT_EQ(Sonar->WriteConfiguration(data.data(), 10, &done), kConfigNoArea);
}

TEST(MultibeamFirmware, KeyAndExcludedAddressComeFromTheConfiguration) {
  EXPECT_EQ(TfbKey().size(), kTfbKeyLength);
  const std::string key(80, 'k');
  setenv("TALMIRA_TFB_KEY", key.c_str(), 1);
  setenv("TALMIRA_EXCLUDED_ADDRESS", "10.0.0.9", 1);
  ReloadLibraryConfig();
  EXPECT_EQ(TfbKey(), key);
  EXPECT_EQ(ExcludedAltAddress(), (Ipv4{10, 0, 0, 9}));
  setenv("TALMIRA_TFB_KEY", "short", 1); // not 80 characters: the default
  unsetenv("TALMIRA_EXCLUDED_ADDRESS");
  ReloadLibraryConfig();
  EXPECT_NE(TfbKey(), "short");
  EXPECT_EQ(ExcludedAltAddress(), (Ipv4{0, 0, 0, 0}));
  unsetenv("TALMIRA_TFB_KEY");
  ReloadLibraryConfig();
}

// A hub deleted while its programming sends pieces waits for the
// programming thread before any part of the hub goes: the thread sends
// through the hub's own operations. (Under the thread checker a wait made
// only by the device base shows as a race on the hub's virtual table.)
TEST(MultibeamFirmware, AHubDeletedWhileProgrammingEndsItsThreadFirst) {
  netsupport::IsolateNetwork();
  ProgressRecorder &progress = ProgressRecorder::Instance();
  progress.Clear();
  CTalmiraNetwork net;
  const CTalmiraNetwork::Ports ports = sonarfixture::DistinctFreePorts();
  ASSERT_TRUE(net.SetPorts(ports));
  net.SoftwareMode.store(CTalmiraNetwork::kModeProd);
  net.Progress.store(&ProgressRecorder::Function);
  // The emulator answers flash writes on the hub ports as hub 5.
  multibeamsim::Options o;
  o.Id = 5;
  o.CommandPort = ports.HubOut;
  o.DataPort = ports.HubIn;
  o.StatusIntervalMs = 1000;
  multibeamsim::Emulator sim(o);
  // The fourth piece's read-back is held (the hub waits seconds for it), so
  // the hub goes mid-programming however late this thread sees the third.
  sim.WithholdAcks(talmira::kFlashData, 1000, 3);
  ASSERT_TRUE(sim.Start());
  ASSERT_TRUE(net.Start());
  auto hub = net.FindOrCreateHub(5);
  hub->UseAltAddress({127, 0, 0, 2}, {255, 255, 255, 0});
  hub->SetTxToAlt(true);
  hub->SetDeviceState(4);
  const TempFile image(Bitstream("6slx100fgg484", Data(200 * 1024, 9)), ".bit");
  ASSERT_EQ(hub->ProgramFpga(image.Path.c_str(), "MAIN", 0), kFpgaLoaded);
  const auto end = std::chrono::steady_clock::now() + 10s;
  auto verified = [&] {
    const auto codes = progress.Codes();
    return std::count(codes.begin(), codes.end(), kFpgaPieceVerified);
  };
  while (verified() < 3 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  ASSERT_GE(verified(), 3);
  hub.reset();
  EXPECT_EQ(net.DeleteHubs(5), 1); // the last holder: the hub goes here, mid-programming
  const auto codes = progress.Codes();
  EXPECT_EQ(codes.back(), kFpgaAborted);
  EXPECT_EQ(verified(), 3);
  EXPECT_EQ(net.Stop(), 0);
  sim.Stop();
}
