// The serial relay: the rings (sequence numbers, refusal when full, the
// payload forms of sonar data, resends until acknowledged) and the whole
// relay between a pseudo-terminal standing in for a host serial port and
// the emulator's serial port, both ways, with the ring filled while the
// emulator withholds its acknowledgements.
#include "EmulatorFixture.h"
#include "multibeam/SerialRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

using namespace emulatorfixture;
using talmira::ByteView;
using talmira::Message;

namespace relaytest {

// A pseudo-terminal: the test holds the master, the library opens the
// slave by its path.
class Pty {
public:
  Pty() {
    Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) return;
    Path = ptsname(Master);
    termios t{};
    if (tcgetattr(Master, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(Master, TCSANOW, &t);
    }
  }
  ~Pty() {
    if (Master >= 0) close(Master);
  }
  void Write(const std::vector<uint8_t> &b) const { (void)!write(Master, b.data(), b.size()); }
  // What arrives within the quiet time after the last byte.
  std::vector<uint8_t> Read(std::chrono::milliseconds quiet) const {
    std::vector<uint8_t> out;
    uint8_t buffer[4096];
    for (;;) {
      pollfd p{Master, POLLIN, 0};
      if (poll(&p, 1, int(quiet.count())) <= 0) break;
      const ssize_t n = read(Master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }
  int Master = -1;
  std::string Path;
};

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

} // namespace relaytest

using relaytest::Pty;

TEST(MultibeamRelay, SendRingSequencesRefusalAndResends) {
  SerialportHandler h;
  uint8_t byte = 1;
  Message m;
  // Sequence numbers 0 to 254, then 0 again; each message taken once
  // acknowledged.
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(h.Queue(&byte, 1), 1u);
    ASSERT_TRUE(h.SendPass(0x2A, m));
    EXPECT_EQ(m.Get8(9), i < 255 ? i : 0) << i;
    EXPECT_TRUE(h.Acknowledge(m.Get8(9)));
  }
  // The relay message: (length + 1) mod 256, sequence, bytes.
  const auto data = relaytest::Bytes(300, 3);
  ASSERT_EQ(h.Queue(data.data(), data.size()), 300u);
  ASSERT_TRUE(h.SendPass(0xB5, m));
  EXPECT_EQ(m.Size(), 310u);
  EXPECT_EQ(m.Get8(0), 0xB5);
  EXPECT_EQ(m.Get8(8), (300 + 1) % 256);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), m.Data() + 10));
  // Another sequence leaves the slot; thirteen passes later it goes again
  // and counts a send retry.
  EXPECT_FALSE(h.Acknowledge(uint8_t(m.Get8(9) + 1)));
  int passes = 0;
  while (!h.SendPass(0xB5, m)) ++passes;
  EXPECT_EQ(passes, 12);
  EXPECT_EQ(h.SendRetries(), 1u);
  EXPECT_TRUE(h.Acknowledge(m.Get8(9)));

  // 2500 bytes take three slots; nineteen slots are usable: a message that
  // does not fit is refused whole and counted, nothing is overwritten.
  const auto big = relaytest::Bytes(2500, 9);
  EXPECT_EQ(h.Queue(big.data(), big.size()), 2500u);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(h.Queue(&byte, 1), 1u) << i;
  EXPECT_EQ(h.Queue(&byte, 1), 0u);
  EXPECT_EQ(h.SendRefused(), 1u);
  ASSERT_TRUE(h.SendPass(0x2A, m));
  EXPECT_EQ(m.Size(), 10u + 1024);
  EXPECT_TRUE(std::equal(big.begin(), big.begin() + 1024, m.Data() + 10));
}

TEST(MultibeamRelay, SonarDataForms) {
  Pty pty;
  SerialportHandler h;
  ASSERT_TRUE(h.Open(pty.Path, 1200, 0, 1)); // forwarded; 1200 baud is not kept
  std::vector<uint8_t> out;
  // Form 1 with the records flag: the last byte of each 8-byte record.
  std::vector<uint8_t> d(24, 0);
  d[15] = 'A';
  d[23] = 'B';
  EXPECT_TRUE(h.StoreReceived(ByteView(d.data(), d.size()), 1, true, true));
  ASSERT_TRUE(h.NextForHost(out));
  EXPECT_EQ(out, (std::vector<uint8_t>{'A', 'B'}));
  h.HostWriteDone(true);
  // Form 2: 2-byte items, or 8-byte records when bit 0 of byte 8 is set; a
  // repeated sequence number is counted and dropped.
  std::vector<uint8_t> f2 = {'H', 1, 7, 0, 0, 0, 2, 1, 0, 5, 'x', 0, 'y', 0, 'z'};
  EXPECT_TRUE(h.StoreReceived(ByteView(f2.data(), f2.size()), 2, false, true));
  ASSERT_TRUE(h.NextForHost(out));
  EXPECT_EQ(out, (std::vector<uint8_t>{'x', 'y'}));
  h.HostWriteDone(true);
  EXPECT_FALSE(h.StoreReceived(ByteView(f2.data(), f2.size()), 2, false, true));
  EXPECT_EQ(h.ReceiveRepeats(), 1u);
  EXPECT_FALSE(h.NextForHost(out));
  // Not accepted (another device): the sequence is taken, nothing stored.
  f2[9] = 6;
  EXPECT_FALSE(h.StoreReceived(ByteView(f2.data(), f2.size()), 2, false, false));
  EXPECT_EQ(h.LastReceived(), 6);
  EXPECT_FALSE(h.NextForHost(out));
  // Baud rates: 14400 is kept (a rate the terminal interface has no
  // constant for), others fall back to 9600.
  Pty other;
  SerialportHandler k;
  EXPECT_TRUE(k.Open(other.Path, 14400, 1, 0));
  EXPECT_EQ(SerialportHandler::BaudOrDefault(14400), 14400);
  EXPECT_EQ(SerialportHandler::BaudOrDefault(1200), 9600);
  EXPECT_EQ(h.WriteHost("", 0), 0);
  SerialportHandler closed;
  EXPECT_EQ(closed.WriteHost("a", 1), -2);
}

TEST_F(EmulatorTest, RelayBetweenAPseudoTerminalAndTheSonarBothWays) {
  Pty pty;
  ASSERT_FALSE(pty.Path.empty());
  Net.SetComPortDevice(5, pty.Path);
  Start(Options());
  ASSERT_EQ(Sonar->OpenRelayPort(0, 5, 115200, false, true), 1);
  EXPECT_EQ(Sonar->OpenRelayPort(1, 0, 9600, false, true), 0); // COM0 is refused

  // Host to sonar: bytes written on the host port reach the sonar's port.
  const auto up = relaytest::Bytes(700, 1);
  pty.Write(up);
  EXPECT_TRUE(Until([&] { return Sim->RelayedBytes(0).size() >= up.size(); }));
  EXPECT_EQ(Sim->RelayedBytes(0), up);
  // Sonar to host: serial data from the sonar is written to the host port
  // (forwarded, so not passed to the handler).
  const auto down = relaytest::Bytes(300, 5);
  Sim->SendSerialData(0, down);
  EXPECT_EQ(pty.Read(200ms), down);
  EXPECT_TRUE(Calls.OfType(QYN_MSG_SERIAL_DATA).empty());

  // The sonar stops acknowledging: the host's bytes fill the ring, and
  // what does not fit is refused and counted, not written over.
  Sim->WithholdAcks('O', 100000);
  const size_t before = Sim->RelayedBytes(0).size();
  const auto burst = relaytest::Bytes(250 * 40, 11);
  for (size_t at = 0; at < burst.size(); at += 250) {
    pty.Write(std::vector<uint8_t>(burst.begin() + long(at), burst.begin() + long(at + 250)));
    std::this_thread::sleep_for(3ms);
  }
  EXPECT_TRUE(Until([&] { return Sonar->Relay(0).SendRefused() > 0; }));
  // Acknowledged again: the ring drains in order; the sonar got a run of
  // whole chunks from the start of the burst and the refused ones are the
  // count's.
  Sim->WithholdAcks('O', 0);
  const uint32_t refused = Sonar->Relay(0).SendRefused();
  EXPECT_TRUE(Until([&] {
    return Sim->RelayedBytes(0).size() - before + 250 * size_t(Sonar->Relay(0).SendRefused()) >= burst.size();
  }, 10s));
  const auto got = Sim->RelayedBytes(0);
  const std::vector<uint8_t> relayed(got.begin() + long(before), got.end());
  ASSERT_EQ(relayed.size() % 250, 0u);
  EXPECT_GE(relayed.size(), 250u * 19);
  EXPECT_GE(refused, 1u);
  // Each relayed chunk is one of the burst's, in order.
  size_t at = 0;
  for (size_t r = 0; r < relayed.size(); r += 250) {
    while (at < burst.size() && !std::equal(relayed.begin() + long(r), relayed.begin() + long(r + 250),
                                            burst.begin() + long(at)))
      at += 250;
    ASSERT_LT(at, burst.size()) << "chunk " << r / 250 << " is not from the burst in order";
    at += 250;
  }
  EXPECT_GT(Sonar->Relay(0).SendRetries(), 0u);
}

TEST_F(EmulatorTest, RawHostPortGoesToTheHandlerAndUnrelayedSonarDataToo) {
  Pty pty;
  Net.SetComPortDevice(12, pty.Path);
  Start(Options());
  ASSERT_EQ(Sonar->OpenRelayPort(1, 12, 9600, true, false), 1);
  pty.Write({'r', 'a', 'w'});
  EXPECT_TRUE(Until([&] { return !Calls.OfType(QYN_MSG_LOCAL_SERIAL).empty(); }));
  EXPECT_EQ(Calls.OfType(QYN_MSG_LOCAL_SERIAL)[0].Data, (std::vector<uint8_t>{'r', 'a', 'w'}));
  EXPECT_TRUE(Sim->RelayedBytes(1).empty());
  // Port 1 is not forwarded: the sonar's data goes to the handler (type 5).
  Sim->SendSerialData(1, {'o', 'k'});
  EXPECT_TRUE(Until([&] { return !Calls.OfType(QYN_MSG_SERIAL_DATA).empty(); }));
  EXPECT_TRUE(pty.Read(100ms).empty());
  // A synchronous write: 0 on an open port, -2 on a closed one, -1 for a
  // port that does not exist.
  EXPECT_EQ(Sonar->WriteRelayPort(1, "hi", 2), 0);
  EXPECT_EQ(pty.Read(100ms), (std::vector<uint8_t>{'h', 'i'}));
  EXPECT_EQ(Sonar->WriteRelayPort(0, "hi", 2), -2);
  EXPECT_EQ(Sonar->WriteRelayPort(2, "hi", 2), -1);
}
