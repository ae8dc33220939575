// Handlers that call the library again: a sonar status handler asks about a
// hub while a hub status handler asks about a sonar, both at once, each on
// its own receive thread, over real UDP sockets. A lookup that finds its
// device waits for no list, so neither call waits for the other handler and
// every status reaches its handler.
#include "LibrarySupport.h"
#include "NetSupport.h"
#include "multibeam/TalmiraComms.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace handlerreentry {

using Bytes = std::vector<uint8_t>;
using LinkVersion = unsigned char (*)(short);

constexpr short kSonarId = 7;
constexpr short kHubId = 4;

// What the two handlers share with the test.
struct Crossing {
  std::atomic<LinkVersion> HubVersion{nullptr}, SonarVersion{nullptr};
  std::mutex Lock;
  std::condition_variable Changed;
  int SonarEntered = 0, HubEntered = 0;
  std::vector<int> FromSonarHandler, FromHubHandler;
} gCrossing;

// Each handler waits until the other kind's handler is in too (at most a
// few seconds), so that both receive threads are inside their handlers when
// the calls across are made.
void Meet(int &mine, const int &theirs) {
  std::unique_lock<std::mutex> lock(gCrossing.Lock);
  ++mine;
  gCrossing.Changed.notify_all();
  gCrossing.Changed.wait_for(lock, 5s, [&] { return theirs >= mine; });
}

void Record(std::vector<int> &results, int value) {
  std::lock_guard<std::mutex> lock(gCrossing.Lock);
  results.push_back(value);
  gCrossing.Changed.notify_all();
}

void SonarHandler(int type, int, const void *) {
  if (type != QYN_MSG_STATUS) return;
  Meet(gCrossing.SonarEntered, gCrossing.HubEntered);
  Record(gCrossing.FromSonarHandler, gCrossing.HubVersion.load()(kHubId));
}

void HubHandler(int type, int, const void *) {
  if (type != QYN_MSG_HUB_STATUS) return;
  Meet(gCrossing.HubEntered, gCrossing.SonarEntered);
  Record(gCrossing.FromHubHandler, gCrossing.SonarVersion.load()(kSonarId));
}

// Status messages as the devices send them; byte 1 is the device byte that
// the link-version getters give back.
Bytes SonarStatus() {
  Bytes b(112, 0);
  b[0] = 0x40;
  b[1] = 1;
  b[2] = uint8_t(kSonarId);
  b[7] = 1;
  return b;
}

Bytes HubStatus() {
  Bytes b(56, 0);
  b[0] = 0xA0;
  b[1] = 1;
  b[2] = uint8_t(kHubId);
  b[7] = 1;
  return b;
}

} // namespace handlerreentry

using namespace handlerreentry;

TEST(TalmiraHandlers, ASonarHandlerAndAHubHandlerCallEachOthersExportsWithoutWaiting) {
  netsupport::IsolateNetwork();
  librarysupport::Library lib;
  ASSERT_TRUE(lib.Loaded());
  const auto ports = librarysupport::UseFreePorts(lib);
  gCrossing.HubVersion.store(lib.Get<LinkVersion>("QYNHUB_GetHubLinkVersionNumber"));
  gCrossing.SonarVersion.store(lib.Get<LinkVersion>("QYNX_GetSonarLinkVersionNumber"));
  // Both devices exist before the statuses come: the handlers' calls find them.
  ASSERT_EQ(gCrossing.SonarVersion.load()(kSonarId), 1);
  ASSERT_EQ(gCrossing.HubVersion.load()(kHubId), 1);
  lib.Get<QYN_HandlerFunction (*)(QYN_HandlerFunction)>("QYN_SetHandlerFunction")(&SonarHandler);
  lib.Get<QYN_HandlerFunction (*)(QYN_HandlerFunction)>("QYNHUB_SetHandlerFunction")(&HubHandler);
  ASSERT_EQ(lib.Get<int (*)(short)>("QYN_StartTalmiraNetworkWithResult")(kSonarId), 1);

  netsupport::UdpEndpoint devices("127.0.0.1", 0);
  constexpr int kRounds = 12;
  for (int round = 1; round <= kRounds; ++round) {
    devices.SendTo("127.0.0.1", ports[0], SonarStatus());
    devices.SendTo("127.0.0.1", ports[2], HubStatus());
    std::unique_lock<std::mutex> lock(gCrossing.Lock);
    gCrossing.Changed.wait_for(lock, 10s, [&] {
      return int(gCrossing.FromSonarHandler.size()) >= round && int(gCrossing.FromHubHandler.size()) >= round;
    });
    ASSERT_EQ(int(gCrossing.FromSonarHandler.size()), round) << "a sonar status lost";
    ASSERT_EQ(int(gCrossing.FromHubHandler.size()), round) << "a hub status lost";
  }
  EXPECT_EQ(lib.Get<int (*)()>("QYN_StopTalmiraNetwork")(), 0);
  // A call that waited out the list's time-out found no device and gave 0.
  EXPECT_EQ(gCrossing.FromSonarHandler, std::vector<int>(kRounds, 1));
  EXPECT_EQ(gCrossing.FromHubHandler, std::vector<int>(kRounds, 1));
}
