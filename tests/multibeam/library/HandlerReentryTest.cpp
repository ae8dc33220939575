// Handlers that call the library again: a sonar status handler asks about a
// hub while a hub status handler asks about a sonar, both at once, each on
// its own receive thread, over real UDP sockets. A lookup that finds its
// device waits for no list, so neither call waits for the other handler and
// every status reaches its handler. The same when the handlers make and
// delete devices of the other family: no list is held while a handler runs.
#include "LibrarySupport.h"
#include "NetSupport.h"
#include "multibeam/TalmiraComms.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <gtest/gtest.h>
#include <mutex>
#include <utility>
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

  // Each test starts from nothing, also when the program runs it again.
  void Reset() {
    std::lock_guard<std::mutex> lock(Lock);
    SonarEntered = HubEntered = 0;
    FromSonarHandler.clear();
    FromHubHandler.clear();
  }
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

// Handlers that make and delete devices of the other family: in round r
// the sonar status handler makes hub 100 + r and deletes hub 100 + r - 1,
// the hub status handler does the same with sonars 200 + r. Both are inside
// their handlers at once when they do it.
using Count = int (*)(short);
struct Churn {
  std::atomic<LinkVersion> HubVersion{nullptr}, SonarVersion{nullptr};
  std::atomic<Count> DeleteHub{nullptr}, DeleteSonar{nullptr};
  std::mutex Lock;
  std::condition_variable Changed;
  int SonarEntered = 0, HubEntered = 0;
  // Per round: {made (the new device's link version, 0 when none was
  // made), number deleted}.
  std::vector<std::pair<int, int>> FromSonarHandler, FromHubHandler;

  void Reset() {
    std::lock_guard<std::mutex> lock(Lock);
    SonarEntered = HubEntered = 0;
    FromSonarHandler.clear();
    FromHubHandler.clear();
  }
} gChurn;

void ChurnRound(int &mine, const int &theirs, std::vector<std::pair<int, int>> &results, LinkVersion make, Count remove,
                short base) {
  int round;
  {
    std::unique_lock<std::mutex> lock(gChurn.Lock);
    round = ++mine;
    gChurn.Changed.notify_all();
    gChurn.Changed.wait_for(lock, 5s, [&] { return theirs >= round; });
  }
  const int made = make(short(base + round));
  const int deleted = remove(short(base + round - 1));
  std::lock_guard<std::mutex> lock(gChurn.Lock);
  results.emplace_back(made, deleted);
  gChurn.Changed.notify_all();
}

void ChurningSonarHandler(int type, int, const void *) {
  if (type != QYN_MSG_STATUS) return;
  ChurnRound(gChurn.SonarEntered, gChurn.HubEntered, gChurn.FromSonarHandler, gChurn.HubVersion.load(),
             gChurn.DeleteHub.load(), 100);
}

void ChurningHubHandler(int type, int, const void *) {
  if (type != QYN_MSG_HUB_STATUS) return;
  ChurnRound(gChurn.HubEntered, gChurn.SonarEntered, gChurn.FromHubHandler, gChurn.SonarVersion.load(),
             gChurn.DeleteSonar.load(), 200);
}

} // namespace handlerreentry

using namespace handlerreentry;

TEST(TalmiraHandlers, ASonarHandlerAndAHubHandlerMakeAndDeleteDevicesOfTheOtherFamilyAtOnce) {
  netsupport::IsolateNetwork();
  librarysupport::Library lib;
  ASSERT_TRUE(lib.Loaded());
  const auto ports = librarysupport::UseFreePorts(lib);
  gChurn.Reset();
  gChurn.HubVersion.store(lib.Get<LinkVersion>("QYNHUB_GetHubLinkVersionNumber"));
  gChurn.SonarVersion.store(lib.Get<LinkVersion>("QYNX_GetSonarLinkVersionNumber"));
  gChurn.DeleteHub.store(lib.Get<Count>("QYNHUB_DeleteDeviceID"));
  gChurn.DeleteSonar.store(lib.Get<Count>("QYNX_DeleteSonarID"));
  lib.Get<QYN_HandlerFunction (*)(QYN_HandlerFunction)>("QYN_SetHandlerFunction")(&ChurningSonarHandler);
  lib.Get<QYN_HandlerFunction (*)(QYN_HandlerFunction)>("QYNHUB_SetHandlerFunction")(&ChurningHubHandler);
  ASSERT_EQ(lib.Get<int (*)(short)>("QYN_StartTalmiraNetworkWithResult")(kSonarId), 1);

  netsupport::UdpEndpoint devices("127.0.0.1", 0);
  constexpr int kRounds = 12;
  for (int round = 1; round <= kRounds; ++round) {
    devices.SendTo("127.0.0.1", ports[0], SonarStatus());
    devices.SendTo("127.0.0.1", ports[2], HubStatus());
    std::unique_lock<std::mutex> lock(gChurn.Lock);
    gChurn.Changed.wait_for(lock, 10s, [&] {
      return int(gChurn.FromSonarHandler.size()) >= round && int(gChurn.FromHubHandler.size()) >= round;
    });
    ASSERT_EQ(int(gChurn.FromSonarHandler.size()), round) << "a sonar status lost";
    ASSERT_EQ(int(gChurn.FromHubHandler.size()), round) << "a hub status lost";
    // A call that waited out the other list's time-out made or deleted nothing.
    const std::pair<int, int> expected{1, round > 1 ? 1 : 0};
    ASSERT_EQ(gChurn.FromSonarHandler.back(), expected) << "round " << round;
    ASSERT_EQ(gChurn.FromHubHandler.back(), expected) << "round " << round;
  }
  // What the handlers left: the last device each made, beside the sonar the
  // network was started with.
  short ids[4] = {};
  ASSERT_EQ(lib.Get<int (*)(short *)>("QYNX_GetSonars")(nullptr), 2);
  lib.Get<int (*)(short *)>("QYNX_GetSonars")(ids);
  EXPECT_EQ(ids[0], kSonarId);
  EXPECT_EQ(ids[1], 200 + kRounds);
  ASSERT_EQ(lib.Get<int (*)(short *)>("QYNHUB_GetHubs")(nullptr), 1);
  lib.Get<int (*)(short *)>("QYNHUB_GetHubs")(ids);
  EXPECT_EQ(ids[0], 100 + kRounds);
  EXPECT_EQ(lib.Get<int (*)()>("QYN_StopTalmiraNetwork")(), 0);
}

TEST(TalmiraHandlers, ASonarHandlerAndAHubHandlerCallEachOthersExportsWithoutWaiting) {
  netsupport::IsolateNetwork();
  librarysupport::Library lib;
  ASSERT_TRUE(lib.Loaded());
  const auto ports = librarysupport::UseFreePorts(lib);
  gCrossing.Reset();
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
