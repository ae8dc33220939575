// Transducer modifiers: focus zones, coefficients worked out here from
// their formulas, the flash image and transfer block layouts, calibration
// files, modifier files, and programming and checking the set against the
// emulator's flash.
#include "EmulatorFixture.h"
#include "multibeam/GainHolders.h"
#include "multibeam/TalmiraModifiers.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace emulatorfixture;
using talmira::TransducerConstants;

namespace modifierstest {

TransducerConstants Constants(int type) {
  TransducerConstants k;
  TransducerConstants::ForHeadType(type, k);
  return k;
}

std::vector<double> DefaultAngles(const TransducerConstants &k) {
  const double h = 60 * M_PI / 180;
  (void)k;
  return talmira::BeamAngles(-1, -h, h, 256, 0);
}

// A file in the test's temporary folder, removed afterwards.
class TextTempFile {
public:
  explicit TextTempFile(const std::string &text = std::string()) {
    char name[] = "/tmp/talmira-modifiers-XXXXXX";
    const int fd = mkstemp(name);
    Path = name;
    if (fd >= 0) {
      if (!text.empty()) (void)!write(fd, text.data(), text.size());
      close(fd);
    }
  }
  ~TextTempFile() { std::remove(Path.c_str()); }
  std::string Read() const {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Path;
};

std::string ModifierFile(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &blocks, const char *eol = "\n") {
  std::string s;
  char line[32];
  for (const auto &[address, data] : blocks) {
    std::snprintf(line, sizeof line, "%X%s%d%s", address, eol, int(data.size()), eol);
    s += line;
    for (uint8_t b : data) {
      s += char(b);
      s += eol;
    }
  }
  return s;
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 13);
  return v;
}

} // namespace modifierstest

using modifierstest::TextTempFile;

TEST(MultibeamModifiers, FocusZonesStartWhereThePhaseErrorStepChanges) {
  const TransducerConstants k = modifierstest::Constants(0);
  const auto zones = CTalmiraModifiers::FocusZones(k);
  ASSERT_EQ(zones.Count, 21);
  // The mean phase error of sample j, worked out here.
  const double l = 95 * 0.0011, f = l / 2, dr = (1500 / k.ModFrequency()) / 2;
  auto step = [&](long j) {
    const double g = dr / 2 + dr * j, h = std::sqrt(f * f + g * g);
    const double e = k.Frequency() * 2 * M_PI *
                     ((f / 2 * h + std::log(f + h) * g * g / 2 - f * g - g * g / 2 * std::log(g)) / 750) / (2 * f);
    return std::lround(e / 0.28);
  };
  for (int z = 0; z < zones.Count; ++z) {
    const long j = long(zones.Starts[size_t(z)]);
    EXPECT_GE(step(j), 1);
    EXPECT_LE(step(j), 21);
    if (z > 0) {
      EXPECT_NE(step(j), step(j - 1)) << z;
    }
    if (z + 1 < zones.Count) {
      EXPECT_NEAR(zones.Ranges[size_t(z)], dr / 2 + dr * j, 1e-12);
    }
  }
  EXPECT_EQ(zones.Ranges[20], 1e9);
  EXPECT_EQ(zones.Starts[21], 0u);
}

TEST(MultibeamModifiers, CoefficientsFromTheArrayGeometry) {
  const TransducerConstants k = modifierstest::Constants(2);
  const auto angles = modifierstest::DefaultAngles(k);
  const double x = 0.5, c = 1480;
  const auto z = CTalmiraModifiers::Coefficients(k, x, angles, c, nullptr, false);
  ASSERT_EQ(z.Real.size(), 256u * 96);
  const double lambda = c / k.Frequency();
  for (int i : {0, 47, 48, 95})
    for (int j : {0, 100, 127, 128, 255}) {
      const double p = (i - 47.5) * 0.0012, th = angles[size_t(j)];
      const double dist = std::sqrt(std::pow(x * std::sin(th) - p, 2) + std::pow(x * std::cos(th), 2));
      const double phi = (dist - x) * 2 * M_PI / lambda;
      const size_t at = size_t(j) * 96 + size_t(i);
      // The low 15 bits; bit 15 carries the delay-step marks.
      EXPECT_EQ(z.Real[at] & 0x7FFF, int32_t(std::trunc(std::sin(phi) * 16383)) & 0x7FFF) << i << " " << j;
      EXPECT_EQ(z.Imag[at] & 0x7FFF, int32_t(std::trunc(std::cos(phi) * 16383)) & 0x7FFF) << i << " " << j;
    }
  // The delays of the middle beams, signed by the channel half.
  const double stepLength = c / (2 * k.ModFrequency());
  for (int i : {0, 95}) {
    const double p = (i - 47.5) * 0.0012, th = angles[127];
    const double dist = std::sqrt(std::pow(x * std::sin(th) - p, 2) + std::pow(x * std::cos(th), 2));
    const long b = long(std::trunc(std::fabs(x - dist) / stepLength));
    EXPECT_EQ(z.Delay1[size_t(i)], (i < 48 ? -1 : 1) * long(std::trunc(b / 2.0 + 0.5)));
  }
  // Calibration factors scale the parts: a channel (a, b) and a beam t.
  CTalmiraModifiers::Calibration cal;
  cal.Beam.assign(256, 0.5);
  cal.Channel.assign(96, {0.0, 1.0});
  const auto zc = CTalmiraModifiers::Coefficients(k, x, angles, c, &cal, false);
  const double p = (10 - 47.5) * 0.0012, th = angles[200];
  const double dist = std::sqrt(std::pow(x * std::sin(th) - p, 2) + std::pow(x * std::cos(th), 2));
  const double phi = (dist - x) * 2 * M_PI / lambda;
  EXPECT_EQ(zc.Real[200 * 96 + 10] & 0x7FFF, int32_t(std::trunc(-std::cos(phi) * 16383 * 0.5)) & 0x7FFF);
  EXPECT_EQ(zc.Imag[200 * 96 + 10] & 0x7FFF, int32_t(std::trunc(std::sin(phi) * 16383 * 0.5)) & 0x7FFF);
}

TEST(MultibeamModifiers, FlashImageAndTransferBlockLayouts) {
  const TransducerConstants k = modifierstest::Constants(0);
  const auto angles = modifierstest::DefaultAngles(k);
  const auto zones = CTalmiraModifiers::FocusZones(k);
  std::vector<CTalmiraModifiers::ZoneCoefficients> coefficients;
  for (int z = 0; z < zones.Count; ++z)
    coefficients.push_back(CTalmiraModifiers::Coefficients(k, zones.Ranges[size_t(z)], angles, 1500, nullptr, false));
  const auto image = CTalmiraModifiers::FlashImage(k, zones, coefficients);
  ASSERT_EQ(image.size(), (21u * 256 + 1) * 96 * 4);
  // Zone header: the next zone's start in the upper half, each half most
  // significant byte first, the lower half first; the last zone 0xFFFF.
  const uint16_t next = uint16_t(zones.Starts[1]);
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 4),
            (std::vector<uint8_t>{0, 0, uint8_t(next >> 8), uint8_t(next)}));
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 80, image.begin() + 84), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(image[84], 0);
  // Zone 0 starts with beam 127: real parts of channels 0 (upper) and 1.
  const auto &z0 = coefficients[0];
  const uint16_t up = z0.Real[127 * 96 + 0], low = z0.Real[127 * 96 + 1];
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 384, image.begin() + 388),
            (std::vector<uint8_t>{uint8_t(low >> 8), uint8_t(low), uint8_t(up >> 8), uint8_t(up)}));
  // Beam 128 follows beam 0: 128 beams of 384 bytes after the header.
  const size_t at128 = 384 + 128 * 384;
  const uint16_t imUp = z0.Imag[128 * 96 + 94], imLow = z0.Imag[128 * 96 + 95];
  EXPECT_EQ(
      std::vector<uint8_t>(image.begin() + long(at128 + 192 + 47 * 4), image.begin() + long(at128 + 192 + 48 * 4)),
      (std::vector<uint8_t>{uint8_t(imLow >> 8), uint8_t(imLow), uint8_t(imUp >> 8), uint8_t(imUp)}));

  CTalmiraModifiers m;
  ASSERT_EQ(m.BuildTransferBlock(angles, 1500), CTalmiraModifiers::kBuilt);
  ASSERT_EQ(m.TransferLength(), 0x200000u);
  // The delay records of zone 1 at 0x1FE000 + 256: (0, channel 64 + k,
  // 32 + k, k) from the first table, then the second.
  const auto t = CTalmiraModifiers::Coefficients(k, zones.Ranges[1], angles, 1500, nullptr, true);
  const auto piece = m.TransferPiece((0x1FE000 + 256) / 1024);
  const size_t off = (0x1FE000 + 256) % 1024;
  EXPECT_EQ(std::vector<uint8_t>(piece.begin() + long(off), piece.begin() + long(off + 4)),
            (std::vector<uint8_t>{0, uint8_t(t.Delay1[64]), uint8_t(t.Delay1[32]), uint8_t(t.Delay1[0])}));
  EXPECT_EQ(piece[off + 128 + 7], uint8_t(t.Delay2[1]));
  // Another layout's beam count has no transfer block.
  EXPECT_EQ(m.BuildTransferBlock(std::vector<double>(100, 0.0), 1500), CTalmiraModifiers::kLayoutNotSupported);
  EXPECT_EQ(m.TransferLength(), 0u);
}

TEST(MultibeamModifiers, MissingCalibrationFileIsAResultCode) {
  CTalmiraModifiers m;
  TextTempFile tx(std::string(256 * 4, ' ').replace(0, 4, "0.5 "));
  m.SetCalibration(true, "/nonexistent/tx.cal", "/nonexistent/rx.cal");
  const auto angles = modifierstest::DefaultAngles(m.Constants());
  EXPECT_EQ(m.BuildTransferBlock(angles, 1500), CTalmiraModifiers::kTransmitterFileMissing);
  std::string factors;
  for (int i = 0; i < 256; ++i) factors += "0.75\n";
  TextTempFile good(factors);
  m.SetCalibration(true, good.Path, "/nonexistent/rx.cal");
  EXPECT_EQ(m.BuildTransferBlock(angles, 1500), CTalmiraModifiers::kReceiverFileMissing);
  EXPECT_EQ(m.CalculateModifiers(), CTalmiraModifiers::kReceiverFileMissing);
  EXPECT_FALSE(m.Loaded());
  // Both files: the build takes the factors.
  std::string pairs;
  for (int i = 0; i < 96; ++i) pairs += "1.0;0.0\n";
  TextTempFile rx(pairs);
  CTalmiraModifiers::Calibration cal;
  EXPECT_EQ(CTalmiraModifiers::ReadCalibration(good.Path, rx.Path, cal), CTalmiraModifiers::kReceiverFileShort);
  pairs.clear();
  for (int i = 0; i < 96; ++i) pairs += "1.0,0.0\r\n";
  TextTempFile rx2(pairs);
  ASSERT_EQ(CTalmiraModifiers::ReadCalibration(good.Path, rx2.Path, cal), CTalmiraModifiers::kBuilt);
  EXPECT_EQ(cal.Beam[255], 0.75);
  m.SetCalibration(true, good.Path, rx2.Path);
  EXPECT_EQ(m.BuildTransferBlock(angles, 1500), CTalmiraModifiers::kBuilt);
}

TEST(MultibeamModifiers, ModifierFilesRoundTripAndTheirErrors) {
  // Line-end and blank data bytes survive; carriage returns before line
  // feeds are line ends.
  std::vector<uint8_t> data = modifierstest::Pattern(300, 1);
  data[5] = 0x0A;
  data[6] = 0x20;
  data[7] = 0x0D;
  for (const char *eol : {"\n", "\r\n"}) {
    CTalmiraModifiers m;
    EXPECT_EQ(m.ReadModifiers(modifierstest::ModifierFile({{0x800000, data}, {0xA00000, {1, 2, 3}}}, eol)), 1);
    const auto blocks = m.Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].Address, 0x800000u);
    EXPECT_EQ(blocks[0].Data, data);
    EXPECT_EQ(blocks[1].Data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(m.Loaded());
    // Written back as read.
    TextTempFile out;
    EXPECT_EQ(m.WriteModifiersToFile(out.Path), 1);
    EXPECT_EQ(out.Read(), modifierstest::ModifierFile({{0x800000, data}, {0xA00000, {1, 2, 3}}}));
  }
  CTalmiraModifiers m;
  // A file that ends after a block's length line, or inside its data: 4.
  EXPECT_EQ(m.ReadModifiers("800000\n3\n"), 4);
  EXPECT_EQ(m.ReadModifiers("800000\n3\nA\nB\n"), 4);
  EXPECT_EQ(m.ReadModifiers("800000\nthree\n"), 4);
  EXPECT_EQ(m.ReadModifiers(""), 4);
  EXPECT_FALSE(m.Loaded());
  EXPECT_EQ(m.ReadModifiersFromFile("/nonexistent/modifiers.txt"), 2);
  // A shorter set read after a longer one keeps none of the earlier blocks.
  ASSERT_EQ(m.ReadModifiers(modifierstest::ModifierFile({{0x800000, {1}}, {0x820000, {2}}, {0x840000, {3}}})), 1);
  ASSERT_EQ(m.ReadModifiers(modifierstest::ModifierFile({{0x860000, {4}}})), 1);
  ASSERT_EQ(m.Blocks().size(), 1u);
  EXPECT_EQ(m.Blocks()[0].Address, 0x860000u);
  EXPECT_EQ(m.WriteModifiersToFile("/nonexistent/dir/file"), 2);
}

TEST(MultibeamModifiers, FlashSetCoversTheSpeedSteps) {
  CTalmiraModifiers m;
  m.SetHeadType(30); // no flash sections: a set without blocks
  ASSERT_EQ(m.CalculateModifiers(), CTalmiraModifiers::kBuilt);
  EXPECT_TRUE(m.Blocks().empty());
  m.SetHeadType(4);
  EXPECT_FALSE(m.Loaded());
  ASSERT_EQ(m.CalculateModifiers(), CTalmiraModifiers::kBuilt);
  const auto blocks = m.Blocks();
  ASSERT_EQ(blocks.size(), 56u);
  EXPECT_EQ(blocks[0].Address, 1u << 24);
  EXPECT_EQ(blocks[55].Address, 55u * (1u << 21) + (1u << 24));
  EXPECT_EQ(blocks[3].Length(), (21u * 256 + 1) * 96 * 4);
}

TEST_F(EmulatorTest, ModifierSetProgrammedAndCheckedChunkByChunk) {
  Net.SoftwareMode.store(CTalmiraNetwork::kModeProd);
  Start(Options());
  const auto a = modifierstest::Pattern(2500, 3), b = modifierstest::Pattern(1024, 9);
  ASSERT_EQ(Sonar->Modifiers().ReadModifiers(modifierstest::ModifierFile({{0x800000, a}, {0x820000, b}})), 1);
  ASSERT_TRUE(Sonar->ProgramModifiers());
  ASSERT_TRUE(Progress.WaitFor(3, 10s));
  Sonar->JoinModifierTransfer();
  EXPECT_EQ(Progress.Codes(), (std::vector<int>{0, 1, 1, 1, 1, 3}));
  // Three chunks of the 2500-byte block, the third padded with 572 bytes
  // of 0xFF (3 x 1024 - 2500), then one of the second block.
  const auto writes = Sim->Received(0x22);
  ASSERT_EQ(writes.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    const auto &w = writes[i];
    ASSERT_EQ(w.size(), 1040u);
    EXPECT_EQ(talmira::ByteView(w.data(), w.size()).LE32(8), 0x800000u + 1024 * i);
    EXPECT_EQ(talmira::ByteView(w.data(), w.size()).LE32(12), 1u);
    const size_t n = std::min<size_t>(1024, 2500 - 1024 * i);
    EXPECT_TRUE(std::equal(a.begin() + long(1024 * i), a.begin() + long(1024 * i + n), w.begin() + 16));
    EXPECT_EQ(size_t(std::count(w.begin() + 16 + long(n), w.end(), 0xFF)), 1024 - n);
  }
  EXPECT_EQ(1024 - (2500 - 2048), 572);
  EXPECT_EQ(Sim->Received(0x23).size(), 4u);

  // The check reads every chunk back, not only each block's last.
  Progress.Clear();
  ASSERT_TRUE(Sonar->CheckModifiers());
  ASSERT_TRUE(Progress.WaitFor(42, 10s));
  Sonar->JoinModifierTransfer();
  EXPECT_EQ(Progress.Codes(), (std::vector<int>{40, 41, 41, 42}));
  EXPECT_EQ(Sim->Received(0x23).size(), 8u);
  // A block whose first chunk differs in the device is found.
  Progress.Clear();
  auto changed = a;
  changed[10] ^= 0xFF;
  ASSERT_EQ(Sonar->Modifiers().ReadModifiers(modifierstest::ModifierFile({{0x800000, changed}})), 1);
  ASSERT_TRUE(Sonar->CheckModifiers());
  ASSERT_TRUE(Progress.WaitFor(47, 10s));
  Sonar->JoinModifierTransfer();
  const auto calls = Progress.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1].Code, 43);
  EXPECT_EQ(calls[1].E, 1);
}

TEST_F(EmulatorTest, ModifierProgrammingRetriesALostAcknowledgementAndStopsOnBadAddresses) {
  Net.SoftwareMode.store(CTalmiraNetwork::kModeProd);
  Start(Options());
  Sonar->FlashAckWait.store(300ms);
  Sonar->FlashDataWait.store(300ms);
  ASSERT_EQ(Sonar->Modifiers().ReadModifiers(modifierstest::ModifierFile({{0x800000, modifierstest::Pattern(100, 1)}})),
            1);
  // The first write acknowledgement is lost: no answer (6), then the
  // second try succeeds.
  Sim->WithholdAcks('D', 1);
  ASSERT_TRUE(Sonar->ProgramModifiers());
  ASSERT_TRUE(Progress.WaitFor(3, 5s));
  Sonar->JoinModifierTransfer();
  EXPECT_EQ(Progress.Codes(), (std::vector<int>{0, 6, 1, 3}));
  // Two lost: the chunk fails after its retries (code 10).
  Progress.Clear();
  Sim->WithholdAcks('D', 2);
  ASSERT_TRUE(Sonar->ProgramModifiers());
  ASSERT_TRUE(Progress.WaitFor(10, 5s));
  Sonar->JoinModifierTransfer();
  EXPECT_EQ(Progress.Codes(), (std::vector<int>{0, 6, 6, 10}));

  // An address below 0x800000 stops before anything is sent; one that is
  // not on a 128 KiB boundary likewise.
  const size_t writes = Sim->Received(0x22).size();
  for (const auto &[address, code] : {std::pair{0x7FFFFFu, 9}, {0x810000u, 4}}) {
    Progress.Clear();
    ASSERT_EQ(Sonar->Modifiers().ReadModifiers(modifierstest::ModifierFile({{address, {1, 2}}})), 1);
    ASSERT_TRUE(Sonar->ProgramModifiers());
    ASSERT_TRUE(Progress.WaitFor(code, 5s));
    Sonar->JoinModifierTransfer();
    EXPECT_EQ(Progress.Codes(), (std::vector<int>{0, code}));
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Sim->Received(0x22).size(), writes);
  // Outside the production mode nothing starts.
  Net.SoftwareMode.store(CTalmiraNetwork::kModeYub);
  EXPECT_FALSE(Sonar->ProgramModifiers());
  EXPECT_FALSE(Sonar->CheckModifiers());
}

TEST_F(EmulatorTest, ModifierProgrammingTakesOnlyItsOwnAcknowledgementAndAborts) {
  Net.SoftwareMode.store(CTalmiraNetwork::kModeProd);
  Start(Options());
  Sonar->FlashAckWait.store(400ms);
  ASSERT_EQ(Sonar->Modifiers().ReadModifiers(modifierstest::ModifierFile({{0x800000, modifierstest::Pattern(64, 1)}})),
            1);
  // The device's answer is withheld; an acknowledgement of another address
  // comes instead and is not taken.
  Sim->WithholdAcks('D', 1);
  ASSERT_TRUE(Sonar->ProgramModifiers());
  std::this_thread::sleep_for(50ms);
  netsupport::UdpEndpoint fake("127.0.0.3", 0);
  fake.SendTo("127.0.0.1", Ports.SonarIn,
              sonarfixture::Block(16, {{0, {'D', 1, 7, 0, 0, 0, 0, 1}}, {8, {0, 4, 0x80, 0}}}));
  ASSERT_TRUE(Progress.WaitFor(3, 5s));
  Sonar->JoinModifierTransfer();
  EXPECT_EQ(Progress.Codes(), (std::vector<int>{0, 6, 1, 3}));

  // Abort: the waiting transfer ends with code 8.
  Progress.Clear();
  Sonar->FlashAckWait.store(10s);
  Sim->WithholdAcks('D', 1);
  ASSERT_TRUE(Sonar->ProgramModifiers());
  std::this_thread::sleep_for(50ms);
  Sonar->AbortModifierProgramming();
  ASSERT_TRUE(Progress.WaitFor(8, 2s));
  Sonar->JoinModifierTransfer();
}

using sonarfixture::SonarTest;

TEST_F(SonarTest, TransferWaitsForItsOwnDevicesAcknowledgement) {
  using sonarfixture::Block;
  // The catch-all sonar (identifier 1) sees every device's replies; a
  // flash acknowledgement of another device must not move its transfer on.
  Net.SoftwareMode.store(CTalmiraNetwork::kModeProd);
  auto any = Net.FindOrCreateSonar(1);
  any->UseAltAddress({127, 0, 0, 2}, {255, 255, 255, 0});
  any->SetTxToAlt(true);
  ASSERT_EQ(any->Modifiers().ReadModifiers(modifierstest::ModifierFile({{0x800000, {1, 2, 3}}})), 1);
  ASSERT_TRUE(any->ProgramModifiers());
  ASSERT_TRUE(Device->ReceiveType(0x22, 1000ms));
  Feed(Block(16, {{0, {'D', 1, 9, 0, 0, 0, 0, 1}}, {8, {0, 0, 0x80, 0}}}));
  EXPECT_FALSE(Device->ReceiveType(0x23, 200ms));
  Feed(Block(16, {{0, {'D', 1, 1, 0, 0, 0, 0, 1}}, {8, {0, 0, 0x80, 0}}}));
  EXPECT_TRUE(Device->ReceiveType(0x23, 1000ms));
  any->AbortModifierProgramming();
  any->JoinModifierTransfer();
}
