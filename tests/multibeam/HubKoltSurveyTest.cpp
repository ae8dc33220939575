// Hubs, KOLT devices and the survey output against the hub emulator (with
// its KOLT device) over loopback: port configurations and their restoring,
// serial commands acknowledged or given up, serial lines and bytes to the
// survey output, KOLT transfers with lost packets asked for through the
// hub; and the survey records' bytes worked out from their tables.
#include "EmulatorFixture.h"
#include "HubSim.h"
#include "multibeam/Kolt.h"
#include "multibeam/QynHub.h"
#include "multibeam/SurveyNetwork.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace emulatorfixture;
using talmira::ByteView;
using talmira::Message;

namespace hubtest {

// A UDP receiver of survey records, telling their source port.
class Receiver {
public:
  Receiver() {
    for (;;) {
      const auto ports = multibeamsim::FreeUdpPorts(1);
      Port = ports[0];
      if (Port < 1025) continue;
      // The output sends from Port - 1: that one must be free as well.
      const int probe = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(uint16_t(Port - 1));
      const bool free = bind(probe, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
      close(probe);
      if (!free) continue;
      Fd = socket(AF_INET, SOCK_DGRAM, 0);
      sa.sin_port = htons(Port);
      inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
      if (bind(Fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) break;
      close(Fd);
    }
  }
  ~Receiver() { close(Fd); }
  // The next record within the wait, with its source port.
  std::vector<uint8_t> Next(std::chrono::milliseconds wait, uint16_t *from = nullptr) const {
    pollfd p{Fd, POLLIN, 0};
    if (poll(&p, 1, int(wait.count())) <= 0) return {};
    std::vector<uint8_t> b(65536);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const ssize_t n = recvfrom(Fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&sa), &len);
    if (from) *from = ntohs(sa.sin_port);
    b.resize(n > 0 ? size_t(n) : 0);
    return b;
  }
  int Fd = -1;
  uint16_t Port = 0;
};

uint16_t Be16(const std::vector<uint8_t> &b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
uint32_t Be32(const std::vector<uint8_t> &b, size_t at) { return uint32_t(Be16(b, at)) << 16 | Be16(b, at + 2); }

// A hub at identifier 3 on the hub emulator, pointed at 127.0.0.2.
class HubTest : public EmulatorTest {
protected:
  void StartHub(multibeamsim::HubOptions o = {}) {
    o.CommandPort = Ports.HubOut;
    o.DataPort = Ports.HubIn;
    o.KoltCommandPort = Ports.SonarOut;
    o.SonarDataPort = Ports.SonarIn;
    o.StatusIntervalMs = 40;
    Hub = Net.FindOrCreateHub(3);
    Hub->UseAltAddress({127, 0, 0, 2}, {255, 255, 255, 0});
    Hub->SetTxToAlt(true);
    Net.HubHandler.store(&Recorder::Handler);
    HubSim = std::make_unique<multibeamsim::HubEmulator>(o);
    ASSERT_TRUE(HubSim->Start());
    ASSERT_TRUE(Net.Start());
  }
  void TearDown() override {
    Net.Stop();
    if (HubSim) HubSim->Stop();
    EmulatorTest::TearDown();
  }
  std::shared_ptr<CQynHub> Hub;
  std::unique_ptr<multibeamsim::HubEmulator> HubSim;
};

// A hub handler that holds the hub list (it runs under it) from the next
// hub status until released; the message handler releases it at the
// first KOLT packet it is given.
struct HubHold {
  static inline std::mutex Lock;
  static inline std::condition_variable Changed;
  static inline bool Armed = false, Held = false, Released = false;

  static void Arm() {
    std::lock_guard<std::mutex> l(Lock);
    Armed = true;
    Held = Released = false;
  }
  static void HubHandler(int type, int, const void *) {
    if (type != QYN_MSG_HUB_STATUS) return;
    std::unique_lock<std::mutex> l(Lock);
    if (!Armed) return;
    Armed = false;
    Held = true;
    Changed.notify_all();
    Changed.wait_for(l, 10s, [] { return Released; });
  }
  static void Handler(int type, int, const void *) {
    if (type == QYN_MSG_KOLT_PACKET) Release();
  }
  static void Release() {
    std::lock_guard<std::mutex> l(Lock);
    Released = true;
    Changed.notify_all();
  }
  static bool WaitHeld() {
    std::unique_lock<std::mutex> l(Lock);
    return Changed.wait_for(l, 5s, [] { return Held; });
  }
};

} // namespace hubtest

using hubtest::HubTest;

TEST(MultibeamHub, NamesPortConfigurationsAndLineAssembly) {
  CTalmiraNetwork net;
  auto hub = net.FindOrCreateHub(3);
  char name[32];
  hub->DeviceName(name, 32);
  EXPECT_STREQ(name, "Talmira Hub");
  hub->DeviceName(name, 9);
  EXPECT_STREQ(name, "Hub");
  hub->SetHeadType(129);
  hub->DeviceName(name, 32);
  EXPECT_STREQ(name, "KOLT Hub");
  std::strcpy(name, "kept");
  hub->SetHeadType(5);
  hub->DeviceName(name, 32);
  EXPECT_STREQ(name, "kept");

  // 9600 baud, 8 data bits (code 4), one stop bit: 10 bits a character.
  hub->ConfigPort(2, 5, 4, 0, 1, 0);
  EXPECT_EQ(hub->PortConfiguration(2).Bytes(), (std::vector<uint8_t>{0xB0, 0, 0, 0, 0, 0, 0, 1, 2, 5, 4, 0, 1, 0}));
  EXPECT_DOUBLE_EQ(hub->CharacterTime(2), 10.0 / 9600);
  // Baud index 10: stored, the character time kept; port 8: nothing.
  hub->ConfigPort(2, 10, 2, 0, 3, 0);
  EXPECT_EQ(hub->PortConfiguration(2).Get8(9), 10);
  EXPECT_DOUBLE_EQ(hub->CharacterTime(2), 10.0 / 9600);
  hub->ConfigPort(8, 5, 4, 0, 1, 0);
  EXPECT_EQ(hub->PortConfiguration(0).Get8(9), 0);

  // The first CR LF after a reset only arms the port.
  CHubSerialPort line;
  const std::string text = "AB\r\nCD\r\n";
  std::vector<bool> done;
  for (char c : text) done.push_back(line.Add(uint8_t(c), 0, 0));
  EXPECT_EQ(done, (std::vector<bool>{false, false, false, false, false, false, false, true}));
  EXPECT_EQ(line.Fill, 8u);
}

TEST(MultibeamKolt, TransfersAskForWhatIsMissing) {
  CTalmiraNetwork net;
  net.KoltTraffic.store(true);
  auto kolt = net.FindOrCreateKolt(9);
  auto packet = [&](uint32_t n, bool resent) {
    std::vector<uint8_t> d(24, 0);
    d[8] = 22;
    d[10] = 9;
    d[16] = uint8_t(n >> 24);
    d[17] = uint8_t(n >> 16);
    d[18] = uint8_t(n >> 8);
    d[19] = uint8_t(n);
    d[20] = resent ? 1 : 0;
    return d;
  };
  auto announce = [&](uint32_t word, size_t length = 40) {
    std::vector<uint8_t> d(length, 0);
    d[8] = 21;
    d[10] = 9;
    if (length >= 37) talmira::StoreLE32(d.data(), d.size(), 33, word);
    return d;
  };
  auto feed = [&](const std::vector<uint8_t> &d) { net.ReceiveSonarDatagram(d.data(), d.size(), {127, 0, 0, 203}); };
  feed(announce(6 + 8));
  EXPECT_EQ(kolt->Transfer().PacketCount, 6u);
  EXPECT_EQ(kolt->RetryType(), 17);
  for (uint32_t n : {0u, 1u, 4u}) feed(packet(n, false));
  // Packets 2 and 3 were asked for once each.
  EXPECT_EQ(kolt->Transfer().States, (std::vector<int16_t>{-1, -1, 5, 5, -1, 6}));
  // The end marker while 3 and 5 still have retries: asked again, open.
  feed(packet(2, true));
  feed(packet(6, false));
  EXPECT_EQ(kolt->Transfer().States, (std::vector<int16_t>{-1, -1, -1, 4, -1, 5}));
  EXPECT_FALSE(kolt->Transfer().Done);
  feed(packet(3, true));
  feed(packet(5, true));
  feed(packet(6, false));
  EXPECT_TRUE(kolt->Transfer().Done);
  // No packets: done at the end marker 0. A message too short for its
  // count, or a word below 8, announces none.
  feed(announce(8));
  feed(packet(0, false));
  EXPECT_TRUE(kolt->Transfer().Done);
  feed(announce(7));
  EXPECT_EQ(kolt->Transfer().PacketCount, 0u);
  feed(announce(100, 36));
  EXPECT_EQ(kolt->Transfer().PacketCount, 0u);
  feed(announce(0xFFFFFFFFu));
  EXPECT_EQ(kolt->Transfer().PacketCount, 0u);

  char name[8];
  kolt->DeviceName(name, 8);
  EXPECT_STREQ(name, "KOLT");
  CStatBuf stats(3);
  for (double x : {1.0, 2.0, 3.0, 4.0}) stats.Add(x);
  EXPECT_DOUBLE_EQ(stats.Sum(), 9);
  EXPECT_EQ(stats.Fill(), 3u);
}

TEST_F(HubTest, PortConfigurationsRestoredWhenTheHubComesBack) {
  multibeamsim::HubOptions o;
  o.StatusWord = 0x001;
  StartHub(o);
  Hub->ConfigPort(1, 5, 4, 0, 1, 0);
  EXPECT_TRUE(Until([&] { return Hub->LinkActivity() == 60 && HubSim->Received(0xB0).size() == 1; }));
  const size_t before = HubSim->Received(0xB0).size();
  // Back at 0x105 after another status: every port configuration twice.
  HubSim->SetStatusWord(0x105);
  EXPECT_TRUE(Until([&] { return HubSim->Received(0xB0).size() >= before + 16; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(HubSim->Received(0xB0).size(), before + 16);
  const auto configs = HubSim->Received(0xB0);
  EXPECT_EQ(std::count_if(configs.begin() + long(before), configs.end(),
                          [](const std::vector<uint8_t> &d) {
                            return std::vector<uint8_t>(d.begin() + 8, d.end()) ==
                                   std::vector<uint8_t>{1, 5, 4, 0, 1, 0};
                          }),
            2);
  // More than 3 s without a status: restored again when it comes.
  HubSim->SetSilent(true);
  EXPECT_TRUE(Until([&] { return Hub->LinkActivity() == 60; }, 5s));
  HubSim->SetSilent(false);
  EXPECT_TRUE(Until([&] { return HubSim->Received(0xB0).size() >= before + 32; }));
}

TEST_F(HubTest, SerialCommandsAcknowledgedOrGivenUp) {
  StartHub();
  Hub->CommandWait.store(500ms);
  const std::vector<uint8_t> text = {'p', 'i', 'n', 'g'};
  EXPECT_EQ(Hub->SendSerialCommand(4, text.data(), 4), 1);
  EXPECT_EQ(Hub->SendSerialCommand(4, text.data(), 4), 1);
  const auto sent = HubSim->Received(0xB1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (std::vector<uint8_t>{0xB1, 1, 3, 0, 0, 0, 2, 1, 4, 0, 4, 0, 1, 0, 'p', 'i', 'n', 'g'}));
  EXPECT_EQ(sent[1][12], 2); // the port's sequence advanced
  // Too long: 1022 and nothing sent; never answered: -2 after 50 sends.
  const std::vector<uint8_t> big(1023, 'x');
  EXPECT_EQ(Hub->SendSerialCommand(4, big.data(), 1023), 1022);
  HubSim->WithholdCommandAcks(1000);
  Hub->CommandWait.store(2ms);
  EXPECT_EQ(Hub->SendSerialCommand(4, text.data(), 4), -2);
  EXPECT_TRUE(Until([&] { return HubSim->Received(0xB1).size() == 2u + 50; }));
  HubSim->WithholdCommandAcks(0);
  Hub->CommandWait.store(500ms);
  EXPECT_EQ(Hub->SendSerialCommand(4, text.data(), 4), 1);
  EXPECT_EQ(HubSim->Received(0xB1).back()[12], 4);
}

TEST_F(HubTest, SerialLinesAndBytesReachTheSurveyOutputInModeThree) {
  hubtest::Receiver rx;
  StartHub();
  ASSERT_TRUE(Net.ConfigureSurvey("127.0.0.1", rx.Port, 3, 30000));
  Hub->ConfigPort(2, 5, 4, 0, 1, 0); // 9600 8N1: 1041 us a character
  Hub->SetSurveyMode(2);
  // A, B, CR, LF then C, D, CR, LF: one line of all eight bytes, stamped
  // with its first byte's time less a character time.
  HubSim->SendSerialBytes(2, {'A', 'B', '\r', '\n', 'C', 'D', '\r', '\n'}, 5000000, 1000);
  const auto line = rx.Next(1000ms);
  ASSERT_EQ(line.size(), 24u);
  EXPECT_EQ(std::vector<uint8_t>(line.begin(), line.begin() + 8), (std::vector<uint8_t>{2, 1, 20, 0, 3, 0, 2, 1}));
  EXPECT_EQ(std::string(line.begin() + 16, line.end()), "AB\r\nCD\r\n");
  // Without a time-sync function the time is not valid.
  EXPECT_EQ(line[7], 1);
  // A byte of port 255 goes at once.
  HubSim->SendSerialBytes(255, {'z'}, 7, 0);
  const auto single = rx.Next(1000ms);
  ASSERT_EQ(single.size(), 17u);
  EXPECT_EQ(single[6], 255);
  EXPECT_EQ(single[16], 'z');
  EXPECT_FALSE(Calls.OfType(QYNHUB_MSG_SERIAL_DATA).empty());
  // Survey mode 1: the whole reply as one record.
  Hub->SetSurveyMode(1);
  HubSim->SendSerialBytes(1, {'q', 'r'}, 100, 1);
  const auto data = rx.Next(1000ms);
  ASSERT_EQ(data.size(), 16u + 24);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 8), (std::vector<uint8_t>{1, 1, 36, 0, 3, 0, 2, 0}));
  EXPECT_EQ(data[16], 1);
  EXPECT_EQ(data[17], 'q');
  // Hub data goes out in mode 3 only.
  ASSERT_TRUE(Net.ConfigureSurvey("127.0.0.1", rx.Port, 1, 30000));
  HubSim->SendSerialBytes(1, {'s'}, 100, 1);
  EXPECT_TRUE(rx.Next(200ms).empty());
}

TEST_F(HubTest, KoltTransferWithLostPacketsAskedForThroughTheHub) {
  StartHub();
  // The KOLT device answers on the sonar port; broadcasts go to its
  // address here.
  Net.KoltBroadcastAddress.store(0x7F0000CA); // 127.0.0.202
  auto kolt = Net.FindOrCreateKolt(9);
  kolt->SetHeadType(5);
  Net.KoltTraffic.store(true);
  EXPECT_TRUE(Net.KoltTraffic.load());
  const Message status = talmira::MakeKoltStatusRequest();
  Net.SendKoltBroadcast(status.Data(), status.Size());
  EXPECT_TRUE(Until([&] { return !Calls.OfType(QYN_MSG_KOLT_17).empty(); }));
  HubSim->LoseKoltPackets({2, 3, 6});
  HubSim->SendKoltTransfer();
  // Packets 2 and 3 asked for through the hub, the lost end marker by the
  // retry service: each resent by the device, and the transfer completes.
  EXPECT_TRUE(Until([&] { return !Calls.OfType(QYN_MSG_KOLT_TRANSFER).empty(); }));
  EXPECT_TRUE(Until([&] { return Calls.OfType(QYN_MSG_KOLT_PACKET).size() >= 7; }));
  const auto retries = HubSim->Received(0x30);
  ASSERT_GE(retries.size(), 3u);
  EXPECT_EQ(retries[0], (std::vector<uint8_t>{0x30, 1, 3, 0, 0, 0, 2, 1, 16, 0, 2, 0, 1, 0, 0, 0}));
  EXPECT_EQ(retries[1][10], 3);
  EXPECT_EQ(kolt->Address(), (talmira::Ipv4{127, 0, 0, 202}));
}

// No thread holds the sonar list and the hub list together: a KOLT packet
// is taken under the sonar list alone, and the retry it asks for goes out
// through the first hub after the sonar list is released. Here the hub list
// is held by a hub handler until the KOLT packet's own handler has run: the
// packet is taken at once, and its retry leaves once the hub list is free.
TEST_F(HubTest, KoltPacketsNeverWaitForTheHubListWhileHoldingTheSonarList) {
  StartHub();
  Net.FindOrCreateKolt(9);
  Net.KoltTraffic.store(true);
  hubtest::HubHold::Arm();
  Net.Handler.store(&hubtest::HubHold::Handler);
  Net.HubHandler.store(&hubtest::HubHold::HubHandler);
  struct ReleaseAtEnd {
    ~ReleaseAtEnd() { hubtest::HubHold::Release(); }
  } releaseAtEnd;
  ASSERT_TRUE(hubtest::HubHold::WaitHeld());
  auto feed = [&](std::vector<uint8_t> d) { Net.ReceiveSonarDatagram(d.data(), d.size(), {127, 0, 0, 203}); };
  std::vector<uint8_t> announce(40, 0);
  announce[8] = 21;
  announce[10] = 9;
  talmira::StoreLE32(announce.data(), announce.size(), 33, 6 + 8);
  feed(announce);
  // Packet 1 first: packet 0 is asked for.
  std::vector<uint8_t> packet(24, 0);
  packet[8] = 22;
  packet[10] = 9;
  packet[19] = 1;
  feed(packet);
  // (The transfer's state is the receive thread's from here: the device
  // may answer the request.)
  auto askedForPacket0 = [&] {
    for (const auto &r : HubSim->Received(0x30))
      if (r.size() >= 14 && r[8] == 17 && r[10] == 0 && r[11] == 0 && r[12] == 1) return true;
    return false;
  };
  EXPECT_TRUE(Until(askedForPacket0, 3s));
}

TEST(MultibeamSurvey, RangeThetaAndBeamRecordsFromTheirTables) {
  // A frame of 4 beams: targets on beams 1 and 2.
  std::vector<uint8_t> frame(44 + 32, 0);
  talmira::StoreLE16(frame.data(), frame.size(), 2, 7);
  talmira::StoreLE32(frame.data(), frame.size(), 12, 77);
  talmira::StoreLE64(frame.data(), frame.size(), 20, 123456789);
  frame[28] = 1;
  talmira::StoreLE16(frame.data(), frame.size(), 30, 10);
  talmira::StoreLE16(frame.data(), frame.size(), 32, 1000);
  talmira::StoreLE16(frame.data(), frame.size(), 34, 0x8000 | 15000);
  for (int i : {1, 2}) {
    talmira::StoreLE32(frame.data(), frame.size(), 44 + 8 * size_t(i), uint32_t(100 * i));
    talmira::StoreLE16(frame.data(), frame.size(), 48 + 8 * size_t(i), uint16_t(0x1234 + i));
    frame[50 + 8 * size_t(i)] = uint8_t(0xA0 + i);
  }
  const SurveyFrame f = ReadSurveyFrame(frame.data(), 4);
  EXPECT_EQ(f.SpeedOfSound, 15000);
  SurveySonarValues s;
  s.Frequency = 723379.6;
  s.ModFrequency = 90422.45;
  s.Aperture = 120;
  s.TXLength = 40;
  s.MainGain = 0x4000 | 2000;
  s.SpreadGain = 250;
  s.AbsorbGain = 0x1FF;
  s.TXAngle = 3;
  s.Address = {10, 1, 2, 3};
  s.Angles = {-0.5, -0.1, 0.1, 0.5};
  s.Start = -0.5;
  s.End = 0.5;
  s.Spacing = 2;
  s.LayoutValid = true;
  s.Name = "YUB-I120";

  const auto r = RangeThetaRecord(f, s, 30000, false, 1000, 2000);
  ASSERT_EQ(r.size(), 74u + 10); // 74 + 2.5 x 4
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 4, r.begin() + 12), (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 23, 0, 0, 0}));
  EXPECT_EQ(hubtest::Be32(r, 12), 1000u);
  EXPECT_EQ(hubtest::Be32(r, 16), 2000u);
  EXPECT_EQ(hubtest::Be32(r, 20), 77u);
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 24, r.begin() + 28), (std::vector<uint8_t>{3, 2, 1, 10}));
  const double mps = 1500 * 0.5 / 90422.45;
  const uint16_t words[] = {8125, 723, 1500, 30000, 10, uint16_t(std::lround(1000 * mps)), 1,
                            uint16_t(std::lround((80 + 55 + (2000 - 1000) * 420 / 2700) / 10.0)), 40};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(hubtest::Be16(r, 28 + 2 * i), words[i]) << 28 + 2 * i;
  EXPECT_EQ(r[46], 250 * 240 / 1000);
  EXPECT_EQ(r[47], 0xFF);
  EXPECT_EQ(r[48], 0x40);
  EXPECT_EQ(r[49], 0x0A);
  EXPECT_EQ(hubtest::Be16(r, 50), 120);
  EXPECT_EQ(hubtest::Be16(r, 52), 4);
  EXPECT_EQ(hubtest::Be16(r, 56), uint16_t(std::lround(10 * mps)));
  EXPECT_EQ(hubtest::Be16(r, 62), 120);
  EXPECT_EQ(hubtest::Be16(r, 70), 4);
  EXPECT_EQ(hubtest::Be16(r, 72), 0);
  EXPECT_EQ(hubtest::Be16(r, 74), uint16_t(std::lround(100 * 0.5 * 30000 / 90422.45)));
  EXPECT_EQ(hubtest::Be16(r, 76), uint16_t(std::lround(200 * 0.5 * 30000 / 90422.45)));
  EXPECT_EQ(r[80], 0x70);
  EXPECT_EQ(r[81], 0x07);
  uint32_t sum = 0;
  for (size_t i = 4; i < r.size() - 2; ++i) sum += r[i];
  EXPECT_EQ(hubtest::Be16(r, r.size() - 2), uint16_t(sum));
  // Mode 2 adds the intensities.
  const auto ri = RangeThetaRecord(f, s, 30000, true, 1000, 2000);
  ASSERT_EQ(ri.size(), 74u + 18);
  EXPECT_EQ(ri[8], 24);
  EXPECT_EQ(hubtest::Be16(ri, 84), 0x1235);

  const auto b = BeamRecord(f, s, 0, 0, false, 0);
  ASSERT_EQ(b.size(), 112u + 48);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8), (std::vector<uint8_t>{0, 1, 156, 0, 7, 0, 4, 0}));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + 16)), "YUB-I120");
  EXPECT_EQ(ByteView(b.data(), b.size()).LE32(48), 723380u);
  EXPECT_EQ(ByteView(b.data(), b.size()).LE32(52), uint32_t(std::lround(1e9 / 90422)));
  EXPECT_EQ(ByteView(b.data(), b.size()).LE16(78), uint16_t(std::lround(57.29577951308232 * 100)));
  EXPECT_EQ(b[82], 2);
  EXPECT_EQ(b[83], 1); // no time-sync function
  const size_t beam2 = 112 + 24;
  EXPECT_EQ(int16_t(ByteView(b.data(), b.size()).LE16(beam2)), int16_t(std::lround(0.1 * 57.29577951308232 * 100)));
  EXPECT_EQ(ByteView(b.data(), b.size()).LE16(beam2 + 2), 0x1236);
  EXPECT_EQ(ByteView(b.data(), b.size()).LE32(beam2 + 4), 200u);
  EXPECT_EQ(ByteView(b.data(), b.size()).LE32(beam2 + 8), 0xA2u);
}

TEST_F(EmulatorTest, SurveyRecordsOfEmulatorFramesWithTheirChecksum) {
  hubtest::Receiver rx;
  multibeamsim::Options o = Options();
  o.Frames = 2;
  o.FrameBeams = 64;
  o.PingRate = 50;
  Sonar->SetHeadType(33);
  Sonar->SetSurveyMode(1);
  Start(o);
  ASSERT_TRUE(Net.ConfigureSurvey("127.0.0.1", rx.Port, 1, 30000));
  uint16_t from = 0;
  auto record = rx.Next(2000ms, &from);
  ASSERT_EQ(record.size(), 74u + 160);
  EXPECT_EQ(from, rx.Port - 1);
  EXPECT_EQ(record[8], kRangeThetaRecord);
  uint32_t sum = 0;
  for (size_t i = 4; i < record.size() - 2; ++i) sum += record[i];
  EXPECT_EQ(hubtest::Be16(record, record.size() - 2), uint16_t(sum));
  // Every beam of the emulator's frames has a target: flags 0x77.
  EXPECT_EQ(record[72 + 128], 0x77);
  // Mode 2 from another port; mode 0 closes the output.
  hubtest::Receiver rx2;
  ASSERT_TRUE(Net.ConfigureSurvey("127.0.0.1", rx2.Port, 2, 30000));
  record = rx2.Next(2000ms, &from);
  ASSERT_EQ(record.size(), 74u + 288);
  EXPECT_EQ(record[8], kRangeIntensityThetaRecord);
  EXPECT_EQ(from, rx2.Port - 1);
  ASSERT_TRUE(Net.ConfigureSurvey("127.0.0.1", rx2.Port, 0, 30000));
  while (!rx2.Next(100ms).empty()) {
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(rx2.Next(200ms).empty());
  EXPECT_FALSE(Net.Survey()->Open());
}
