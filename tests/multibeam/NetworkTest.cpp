// The network object: software mode texts, the choice of local address and
// the rebind check, a datagram received on a real socket by the receive
// thread, and the device lists.
#include "SonarFixture.h"
#include "multibeam/UdpSocket.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace sonarfixture;
using talmira::Ipv4;

TEST(MultibeamNetwork, SoftwareModeTextsAreComparedExactly) {
  const std::pair<const char *, int> table[] = {{"Yub", 1},  {"Drosna", 2}, {"Prod", 3}, {"DrosnaC", 4},
                                                {"YubC", 5}, {"prod", 1},   {"", 1},     {nullptr, 1}};
  for (const auto &[text, mode] : table) EXPECT_EQ(CTalmiraNetwork::ModeFromText(text), mode) << (text ? text : "null");
}

TEST(MultibeamNetwork, SendSocketBindsToTheBestMatchingAddressAndRebindsAcrossSubnets) {
  const std::vector<Ipv4> local = {{127, 0, 0, 1}, {10, 1, 2, 3}, {192, 0, 2, 2}, {192, 168, 7, 1}, {192, 168, 2, 9}};
  Ipv4 best;
  ASSERT_TRUE(talmira::BestMatchingAddress(local, 192, 168, 2, best));
  EXPECT_EQ(best, (Ipv4{192, 168, 2, 9}));
  ASSERT_TRUE(talmira::BestMatchingAddress(local, 192, 168, 5, best));
  EXPECT_EQ(best, (Ipv4{192, 168, 7, 1})); // two bytes; the first of the best wins
  ASSERT_TRUE(talmira::BestMatchingAddress(local, 172, 16, 0, best));
  EXPECT_EQ(best, (Ipv4{127, 0, 0, 1})); // nothing matches: the first
  EXPECT_FALSE(talmira::BestMatchingAddress({}, 1, 2, 3, best));

  int fd = talmira::OpenSendSocket(0, 127, 0, 0); // unbound
  EXPECT_TRUE(talmira::SocketNeedsRebind(fd, {127, 0, 0, 5}));
  EXPECT_FALSE(talmira::SocketNeedsRebind(fd, {255, 255, 255, 255}));
  talmira::CloseSocket(fd);
  EXPECT_TRUE(talmira::SocketNeedsRebind(fd, {127, 0, 0, 5})); // closed: unreadable
  fd = talmira::OpenSendSocket(0, 127, 0, 1);
  EXPECT_TRUE(talmira::SocketNeedsRebind(fd, {10, 0, 0, 1}));
  talmira::CloseSocket(fd);
}

TEST_F(SonarTest, ReceiveThreadHandsDatagramsFromTheWireToTheHost) {
  ASSERT_TRUE(Net.Start());
  EXPECT_EQ(Net.RunningWorkers(), 8);
  Device->SendTo("127.0.0.1", Ports.SonarIn, Status(7, 0x03));
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (Calls.OfType(QYN_MSG_STATUS).empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(Calls.OfType(QYN_MSG_STATUS).size(), 1u);
  EXPECT_EQ(Calls.OfType(QYN_MSG_STATUS)[0].Data, Status(7, 0x03));
  EXPECT_EQ(Net.Stop(), 0);
  EXPECT_EQ(Net.RunningWorkers(), 0);
  // Stopping deleted every device.
  EXPECT_TRUE(Net.SonarIds().empty());
}

TEST_F(SonarTest, DeviceListsCreateByIdentifierAndDeleteUnderTheirLock) {
  EXPECT_EQ(Net.FindOrCreateSonar(0), nullptr);
  EXPECT_EQ(Net.FindOrCreateSonar(7), Sonar);
  Net.FindOrCreateSonar(9);
  Net.FirstSonar();
  EXPECT_EQ(Net.SonarIds(), (std::vector<uint16_t>{7, 9}));
  EXPECT_EQ(Net.DeleteSonars(9), 1);
  EXPECT_EQ(Net.DeleteSonars(0), 1);
  EXPECT_EQ(Net.FirstSonar()->Id(), 0);
  Net.FindOrCreateHub(3);
  EXPECT_EQ(Net.HubIds(), (std::vector<uint16_t>{3}));
  EXPECT_EQ(Net.DeleteHubs(0), 1);
  // A sonar deleted while a caller still holds it stays whole for that caller.
  auto held = Net.FindOrCreateSonar(11);
  held->UseAltAddress({127, 0, 0, 2}, {255, 255, 255, 0});
  held->SetTxToAlt(true);
  Net.DeleteSonars(11);
  held->SendStayAlive();
  EXPECT_EQ(Device->ReceiveType(0x20, 1000ms), (Bytes{0x20, 1, 11, 0, 0, 0, 2, 1}));
}

namespace networktest {
std::atomic<bool> gHold{false}, gHolding{false};
// Holds the receive path (and with it the device list) for longer than a
// datagram waits for the list.
void SlowStatusHandler(int type, int, const void *) {
  if ((type != QYN_MSG_STATUS && type != QYN_MSG_HUB_STATUS) || !gHold.exchange(false)) return;
  gHolding.store(true);
  std::this_thread::sleep_for(1300ms);
}
} // namespace networktest

// A datagram that finds its device list held beyond the wait is dropped
// and counted, on the sonar and the hub port alike; the tail statistics
// carry the count.
TEST_F(SonarTest, DatagramsDroppedOnABusyDeviceListAreCounted) {
  using namespace networktest;
  Net.Handler.store(&SlowStatusHandler);
  Net.HubHandler.store(&SlowStatusHandler);
  const Bytes hubStatus = Block(56, {{0, {0xA0, 1, 3, 0}}});
  const std::function<void(const Bytes &)> receive[2] = {
      [&](const Bytes &d) { Net.ReceiveSonarDatagram(d.data(), d.size()); },
      [&](const Bytes &d) { Net.ReceiveHubDatagram(d.data(), d.size()); }};
  const Bytes statuses[2] = {Status(7, 0x08), hubStatus};
  for (int port = 0; port < 2; ++port) {
    gHold.store(true);
    gHolding.store(false);
    std::thread first([&] { receive[port](statuses[port]); });
    while (!gHolding.load()) std::this_thread::sleep_for(1ms);
    receive[port](statuses[port]);
    first.join();
    EXPECT_EQ(Net.Counters[CTalmiraNetwork::kListBusyDrops].load(), uint32_t(port + 1)) << port;
  }
}
