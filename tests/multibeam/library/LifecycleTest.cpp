// The library's lifecycle as a host program meets it: a handler that
// deletes the device whose thread it runs on, a stop while host calls and
// transfers are blocked on a device, the priority of the receive threads,
// the sonars' processing threads (started with the network, bounded) and
// commands that say whether their message left.
#include "Fixture.h"
#include "LibrarySupport.h"
#include "MultibeamSim.h"
#include "NetSupport.h"
#include "multibeam/TalmiraComms.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace lifecycletest {

using fixture::Bytes;
using librarysupport::Library;
using librarysupport::ThreadCount;

// What the callbacks saw; the callbacks are plain functions.
struct Seen {
  std::mutex Lock;
  std::vector<int> Codes;
  std::vector<std::thread::id> Threads;
  std::atomic<int> AfterStop{0};
  std::atomic<bool> Stopped{false};
  std::atomic<int> Policy{-1};
  // Run once, on the first progress call of the given code.
  int ActOnCode = -1;
  std::function<void()> Act;

  void Reset() {
    std::lock_guard<std::mutex> lock(Lock);
    Codes.clear();
    Threads.clear();
    AfterStop.store(0);
    Stopped.store(false);
    Policy.store(-1);
    ActOnCode = -1;
    Act = nullptr;
  }
  size_t Count(int code) {
    std::lock_guard<std::mutex> lock(Lock);
    return size_t(std::count(Codes.begin(), Codes.end(), code));
  }
} gSeen;

void Progress(int code, int, int, int, int, int) {
  if (gSeen.Stopped.load()) gSeen.AfterStop.fetch_add(1);
  std::function<void()> act;
  {
    std::lock_guard<std::mutex> lock(gSeen.Lock);
    gSeen.Codes.push_back(code);
    gSeen.Threads.push_back(std::this_thread::get_id());
    if (code == gSeen.ActOnCode && gSeen.Act) act = std::exchange(gSeen.Act, nullptr);
  }
  if (act) act();
}

void Handler(int type, int, const void *) {
  if (gSeen.Stopped.load()) gSeen.AfterStop.fetch_add(1);
  if (type == QYN_MSG_STATUS) gSeen.Policy.store(sched_getscheduler(0));
}

template <class F> bool Until(F f, std::chrono::milliseconds wait = 5s) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (!f() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  return f();
}

class TalmiraLifecycle : public ::testing::Test {
protected:
  void SetUp() override {
    netsupport::IsolateNetwork();
    gSeen.Reset();
    ASSERT_TRUE(Lib.Loaded()) << dlerror();
    SonarIn = librarysupport::UseFreePorts(Lib)[0];
    Lib.Get<QYN_ProgressFunction (*)(QYN_ProgressFunction)>("QYN_SetProgressFunction")(&Progress);
    Lib.Get<QYN_HandlerFunction (*)(QYN_HandlerFunction)>("QYN_SetHandlerFunction")(&Handler);
  }
  void TearDown() override {
    Stop();
    Lib.Get<QYN_ProgressFunction (*)(QYN_ProgressFunction)>("QYN_SetProgressFunction")(nullptr);
    Lib.Get<QYN_HandlerFunction (*)(QYN_HandlerFunction)>("QYN_SetHandlerFunction")(nullptr);
    Lib.Get<void (*)(unsigned char)>("QYN_SetRealTimeReceive")(0);
    Lib.Get<void (*)(const char *)>("QYN_SetTalmiraSoftwareMode")("Yub");
  }
  void Mode(const char *mode) { Lib.Get<void (*)(const char *)>("QYN_SetTalmiraSoftwareMode")(mode); }
  // Sonar id sends to 127.0.0.2, where nothing answers unless a test puts
  // something there.
  void PointAtTestAddress(short id) {
    Lib.Get<void (*)(short, unsigned char, unsigned char, unsigned char, unsigned char, unsigned char, unsigned char,
                     unsigned char, unsigned char)>("QYNX_UseAltSonarIPAddress")(id, 127, 0, 0, 2, 255, 255, 255, 0);
    Lib.Get<void (*)(short, short)>("QYNX_TxToAltIPAddress")(id, 1);
  }
  int Start(short id = 0) { return Lib.Get<int (*)(short)>("QYN_StartTalmiraNetworkWithResult")(id); }
  int Stop() { return Lib.Get<int (*)()>("QYN_StopTalmiraNetwork")(); }
  int Sonars() { return Lib.Get<int (*)(short *)>("QYNX_GetSonars")(nullptr); }
  int Hubs() { return Lib.Get<int (*)(short *)>("QYNHUB_GetHubs")(nullptr); }

  Library Lib;
  uint16_t SonarIn = 0;
};

} // namespace lifecycletest

using namespace lifecycletest;

// A handler may delete the device its call runs for, from that device's own
// thread: the first report of a sonar's modifier transfer deletes the sonar
// (the set is read from a file, so that the transfer starts at once rather
// than after a long build), the FPGA programming thread's first report
// deletes the hub. Each goes, its threads end, and the host carries on.
TEST_F(TalmiraLifecycle, AHandlerDeletesTheDeviceWhoseThreadItRunsOn) {
  Mode("Prod");
  const fixture::TempFile set(Bytes{'8', '0', '0', '0', '0', '0', '\n', '2', '\n', 0x11, '\n', 0x22, '\n'}, ".txt");
  ASSERT_EQ(Lib.Get<int (*)(short, const char *)>("QYNX_ReadModifiersFromFile")(9, set.Path.c_str()), 1);
  ASSERT_EQ(Start(), 1);
  // The sonar's processing thread is among these; its transfer thread and
  // the one that frees it come and go.
  const int running = ThreadCount();
  auto deleteSonar = Lib.Get<int (*)(short)>("QYNX_DeleteSonarID");
  std::atomic<int> deleted{-1};
  {
    std::lock_guard<std::mutex> lock(gSeen.Lock);
    gSeen.ActOnCode = 0; // the transfer starts: on its own thread
    gSeen.Act = [&] { deleted.store(deleteSonar(9)); };
  }
  ASSERT_EQ(Lib.Get<int (*)(short)>("QYNX_ProgramModifiers")(9), 1);
  ASSERT_TRUE(Until([&] { return deleted.load() >= 0; }));
  EXPECT_EQ(deleted.load(), 1);
  {
    std::lock_guard<std::mutex> lock(gSeen.Lock);
    ASSERT_FALSE(gSeen.Threads.empty());
    EXPECT_NE(gSeen.Threads.front(), std::this_thread::get_id());
  }
  EXPECT_EQ(Sonars(), 0);
  // Its processing and transfer threads end: one thread fewer than before
  // (threads only end from here, so the count falls through this only at
  // the end).
  const int withoutSonar = running - 1;
  EXPECT_TRUE(Until([&] { return ThreadCount() == withoutSonar; }, 30s))
      << ThreadCount() << " threads, " << running << " with the sonar";

  // A hub whose programming thread deletes it.
  const fixture::TempFile image(fixture::Bitstream("6slx100fgg484", Bytes(4096, 0x5A)), ".bit");
  auto deleteHub = Lib.Get<int (*)(short)>("QYNHUB_DeleteDeviceID");
  deleted.store(-1);
  {
    std::lock_guard<std::mutex> lock(gSeen.Lock);
    gSeen.ActOnCode = 20; // programming started: on the programming thread
    gSeen.Act = [&] { deleted.store(deleteHub(4)); };
  }
  EXPECT_EQ(Lib.Get<int (*)(short, const char *, const char *)>("QYNHUB_ProgramFPGA")(4, image.Path.c_str(), "MAIN"),
            32);
  ASSERT_TRUE(Until([&] { return deleted.load() >= 0; }));
  EXPECT_EQ(deleted.load(), 1);
  EXPECT_EQ(Hubs(), 0);
  EXPECT_TRUE(Until([&] { return ThreadCount() == withoutSonar; }, 30s))
      << ThreadCount() << " threads, " << withoutSonar << " before";
  EXPECT_EQ(Stop(), 0);
}

// Stop while the host waits in a configuration read of a sonar that never
// runs, and that sonar's FPGA programming waits for it too: both end, the
// read returns before Stop does, and nothing calls back afterwards.
TEST_F(TalmiraLifecycle, StopEndsBlockedCallsAndTransfersAndNothingCallsBackAfterIt) {
  const int before = ThreadCount();
  Mode("Prod");
  PointAtTestAddress(7);
  ASSERT_EQ(Start(), 1);
  const fixture::TempFile image(fixture::Bitstream("3s1400an", Bytes(4096, 0x33)), ".bit");
  EXPECT_EQ(
      Lib.Get<int (*)(short, const char *, const char *, int)>("QYNX_ProgramFPGA")(7, image.Path.c_str(), "MAIN", 0),
      32);
  std::atomic<bool> readReturned{false};
  std::atomic<int> readResult{0};
  std::thread host([&] {
    std::vector<uint8_t> buffer(2048);
    int done = -1;
    readResult.store(Lib.Get<int (*)(short, void *, int, int *)>("QYNX_ReadConfiguration")(7, buffer.data(),
                                                                                           int(buffer.size()), &done));
    readReturned.store(true);
  });
  // Both wait for the sonar to run (progress 34, once a second each).
  ASSERT_TRUE(Until([&] { return gSeen.Count(34) >= 2; }));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Stop(), 0);
  gSeen.Stopped.store(true);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_TRUE(Until([&] { return readReturned.load(); }, 500ms)) << "the read outlived the stop";
  host.join();
  EXPECT_EQ(readResult.load(), 50);    // the device never ran
  std::this_thread::sleep_for(1500ms); // longer than one wait step
  EXPECT_EQ(gSeen.AfterStop.load(), 0);
  EXPECT_EQ(ThreadCount(), before);
}

// A sonar's modifier set takes seconds to build (every zone of every speed
// step; far longer under the sanitizers). A stop or a deletion of the sonar
// during a build, whether the build runs on the sonar's programming thread
// or on a host thread's own build call, ends it at once: the call that ends
// it returns within a second, a programming thread reports its abort and
// nothing after, and a host's build call returns 0 just as soon. An abort
// of the programming ends its build as soon.
TEST_F(TalmiraLifecycle, StopDeletionOrAbortEndsAModifierBuildInProgress) {
  enum End { kStop, kDeletion, kAbort };
  struct Case {
    const char *What;
    bool OnProgrammingThread; // else a host thread's QYNX_CalculateModifiers
    End By;
  };
  const Case cases[] = {{"programming, stop", true, kStop},
                        {"programming, deletion", true, kDeletion},
                        {"programming, abort", true, kAbort},
                        {"host build call, stop", false, kStop},
                        {"host build call, deletion", false, kDeletion}};
  auto calculate = Lib.Get<int (*)(short)>("QYNX_CalculateModifiers");
  auto program = Lib.Get<int (*)(short)>("QYNX_ProgramModifiers");
  auto abort = Lib.Get<int (*)(short)>("QYNX_AbortModifierProgramming");
  auto deleteSonar = Lib.Get<int (*)(short)>("QYNX_DeleteSonarID");
  Mode("Prod");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    gSeen.Reset();
    ASSERT_EQ(Start(9), 1);
    std::atomic<bool> calling{false}, returned{false};
    std::atomic<int> built{-1};
    std::thread host;
    struct Joiner {
      std::thread &T;
      ~Joiner() {
        if (T.joinable()) T.join();
      }
    } joiner{host};
    if (c.OnProgrammingThread) {
      ASSERT_EQ(program(9), 1);
      // Code 7: the set is about to be built on the programming thread.
      ASSERT_TRUE(Until([&] { return gSeen.Count(7) == 1; }));
    } else {
      host = std::thread([&] {
        calling.store(true);
        built.store(calculate(9));
        returned.store(true);
      });
      ASSERT_TRUE(Until([&] { return calling.load(); }));
    }
    // Well into the build, which is far from done.
    std::this_thread::sleep_for(300ms);
    {
      std::lock_guard<std::mutex> lock(gSeen.Lock);
      ASSERT_EQ(gSeen.Codes, std::vector<int>(c.OnProgrammingThread ? 1 : 0, 7)) << "the build ended on its own";
    }
    ASSERT_FALSE(returned.load()) << "the build ended on its own";

    const auto t0 = std::chrono::steady_clock::now();
    switch (c.By) {
    case kStop: EXPECT_EQ(Stop(), 0); break;
    case kDeletion: EXPECT_EQ(deleteSonar(9), 1); break;
    case kAbort:
      EXPECT_EQ(abort(9), 1);
      // Nothing waits for the programming thread here: its report is the end.
      EXPECT_TRUE(Until([&] { return gSeen.Count(8) == 1; }, 1s)) << "the build outlived its abort";
      break;
    }
    const auto took = std::chrono::steady_clock::now() - t0;
    gSeen.Stopped.store(true);
    EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    if (c.OnProgrammingThread) {
      std::this_thread::sleep_for(200ms);
      std::lock_guard<std::mutex> lock(gSeen.Lock);
      EXPECT_EQ(gSeen.Codes, (std::vector<int>{7, 8})); // aborted, nothing sent
    } else {
      // A stop waits for the host's call; a deletion leaves the call its
      // own hold on the sonar, and the call ends as soon, by itself.
      EXPECT_TRUE(Until([&] { return returned.load(); }, 1s)) << "the build outlived its sonar";
      host.join();
      EXPECT_EQ(built.load(), 0);
    }
    EXPECT_EQ(gSeen.AfterStop.load(), 0);
    EXPECT_EQ(Stop(), 0);
  }
}

// A host's write of a sonar's modifier set to a file (hundreds of megabytes
// for a full set) ends at a stop or a deletion of the sonar as a build does:
// the call that ends it returns within a second, the write returns 3 and no
// file is left. The file is a pipe read slowly, as a slow disk would take
// it, so that the write of a small set lasts seconds.
TEST_F(TalmiraLifecycle, StopOrDeletionEndsAModifierFileWrite) {
  auto readSet = Lib.Get<int (*)(short, const char *)>("QYNX_ReadModifiersFromFile");
  auto writeSet = Lib.Get<int (*)(short, const char *)>("QYNX_WriteModifiersToFile");
  auto deleteSonar = Lib.Get<int (*)(short)>("QYNX_DeleteSonarID");
  // One block of 1 MiB: 2 MiB of text.
  Bytes text = {'8', '0', '0', '0', '0', '0', '\n', '1', '0', '4', '8', '5', '7', '6', '\n'};
  for (int i = 0; i < 1 << 20; ++i) {
    text.push_back(uint8_t(i * 7));
    text.push_back('\n');
  }
  const fixture::TempFile set(text, ".txt");
  for (bool byStop : {true, false}) {
    SCOPED_TRACE(byStop ? "stop" : "deletion");
    ASSERT_EQ(Start(9), 1);
    ASSERT_EQ(readSet(9, set.Path.c_str()), 1);
    const std::string pipe = set.Path + ".out";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<size_t> taken{0};
    std::atomic<bool> returned{false};
    std::atomic<int> result{-1};
    // The reader takes 4 KiB every 10 ms (about 400 KiB/s) until the end.
    std::thread reader([&] {
      const int fd = open(pipe.c_str(), O_RDONLY);
      if (fd < 0) return;
      char buf[4096];
      for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        taken.fetch_add(size_t(n));
        std::this_thread::sleep_for(10ms);
      }
      close(fd);
    });
    std::thread host([&] {
      result.store(writeSet(9, pipe.c_str()));
      returned.store(true);
    });
    struct Joiner {
      std::thread &A, &B;
      ~Joiner() {
        if (A.joinable()) A.join();
        if (B.joinable()) B.join();
      }
    } joiner{host, reader};
    // Well into the write, which is far from done.
    ASSERT_TRUE(Until([&] { return taken.load() > 256 * 1024; }));
    ASSERT_FALSE(returned.load()) << "the write ended on its own";

    const auto t0 = std::chrono::steady_clock::now();
    if (byStop)
      EXPECT_EQ(Stop(), 0);
    else
      EXPECT_EQ(deleteSonar(9), 1);
    EXPECT_TRUE(Until([&] { return returned.load(); }, 1s)) << "the write outlived its sonar";
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    host.join();
    reader.join();
    EXPECT_EQ(result.load(), 3);
    EXPECT_LT(taken.load(), text.size()) << "the whole set was written";
    EXPECT_NE(access(pipe.c_str(), F_OK), 0) << "a file is left";
    std::remove(pipe.c_str());
    EXPECT_EQ(Stop(), 0);
  }
}

// The receive threads, on which the handlers run, stay at normal priority
// unless the host asks; asked, they run at real-time priority where the
// process may have it.
TEST_F(TalmiraLifecycle, ReceiveThreadsRunAtRealTimePriorityOnlyWhenAsked) {
  netsupport::UdpEndpoint device("127.0.0.2", 0);
  const Bytes status = fixture::Block(112, {{0, {0x40, 1, 7, 0}}, {7, {1}}, {94, {0x08, 0x01}}});
  auto policyOfAStatus = [&] {
    gSeen.Policy.store(-1);
    EXPECT_TRUE(Until([&] {
      device.SendTo("127.0.0.1", SonarIn, status);
      return gSeen.Policy.load() >= 0;
    }));
    return gSeen.Policy.load();
  };
  ASSERT_EQ(Start(), 1);
  EXPECT_EQ(policyOfAStatus(), SCHED_OTHER);
  EXPECT_EQ(Stop(), 0);

  // Whether this process may have real-time threads at all.
  bool allowed = false;
  std::thread([&] {
    sched_param p{};
    p.sched_priority = sched_get_priority_min(SCHED_FIFO);
    allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
  }).join();
  Lib.Get<void (*)(unsigned char)>("QYN_SetRealTimeReceive")(1);
  ASSERT_EQ(Start(), 1);
  EXPECT_EQ(policyOfAStatus(), allowed ? SCHED_FIFO : SCHED_OTHER);
  EXPECT_EQ(Stop(), 0);
}

// Sonars made before the start run no thread; at most 64 sonars exist, and
// the start gives each of them its one processing thread.
TEST_F(TalmiraLifecycle, SonarThreadsStartWithTheNetworkAndAreBounded) {
  const int before = ThreadCount();
  auto setHeadType = Lib.Get<void (*)(short, int)>("QYNX_SetHeadType");
  for (short id = 2; id < 3002; ++id) setHeadType(id, 0);
  EXPECT_EQ(Sonars(), 64);
  EXPECT_EQ(ThreadCount(), before);
  ASSERT_EQ(Start(), 1);
  const int running = ThreadCount();
  EXPECT_GE(running, before + 64 + 7); // the address watcher may end at once
  EXPECT_LE(running, before + 64 + 9); // a sanitizer may add a thread of its own
  // Beyond the bound a new identifier does nothing.
  EXPECT_EQ(Lib.Get<short (*)(short)>("QYNX_GetStartRange")(4000), 0);
  EXPECT_EQ(Sonars(), 64);
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(ThreadCount(), before);
  EXPECT_EQ(Sonars(), 0);
}
