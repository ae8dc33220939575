// libTalmiraComms.so as its host sees it: loaded with dlopen, every function
// found by name, run against the multibeam emulator on loopback UDP with
// loss, duplication and reordering switched on, and stopped with no thread
// of its own left behind.
#include "Fixture.h"
#include "LibrarySupport.h"
#include "MultibeamSim.h"
#include "NetSupport.h"
#include "multibeam/TalmiraComms.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

using librarysupport::Library;

using librarysupport::ThreadCount;

struct Ping {
  std::map<uint16_t, std::vector<uint8_t>> Lines; // line number -> samples
  std::map<uint16_t, std::vector<uint8_t>> Beams; // beam number -> samples
  bool Complete = false;
};

// What the handler saw, by ping number.
struct Seen {
  std::mutex Lock;
  std::map<uint8_t, Ping> Pings;
  std::map<uint16_t, std::vector<uint8_t>> PendingBeams;
  std::vector<int> Types;
  // The lengths each handler was given, by message type.
  std::map<int, std::set<int>> Lengths, SizedLengths;
  std::vector<int> ProgressCodes;
  std::atomic<bool> Stopped{false};
  std::atomic<int> CallsAfterStop{0};
  std::atomic<int> StopResultInHandler{1};
  bool StopFromHandler = false;
  int (*Stop)() = nullptr;

  void Reset() {
    std::lock_guard<std::mutex> lock(Lock);
    Pings.clear();
    PendingBeams.clear();
    Types.clear();
    Lengths.clear();
    SizedLengths.clear();
    ProgressCodes.clear();
    Stopped.store(false);
    CallsAfterStop.store(0);
    StopResultInHandler.store(1);
    StopFromHandler = false;
    Stop = nullptr;
  }
} gSeen;

void SizedHandler(int type, int length, const void *) {
  std::lock_guard<std::mutex> lock(gSeen.Lock);
  gSeen.SizedLengths[type].insert(length);
}

void Progress(int code, int, int, int, int, int) {
  std::lock_guard<std::mutex> lock(gSeen.Lock);
  gSeen.ProgressCodes.push_back(code);
}

void Handler(int type, int length, const void *data) {
  if (gSeen.Stopped.load()) gSeen.CallsAfterStop.fetch_add(1);
  std::lock_guard<std::mutex> lock(gSeen.Lock);
  gSeen.Types.push_back(type);
  gSeen.Lengths[type].insert(length);
  const auto *p = static_cast<const uint8_t *>(data);
  switch (type) {
  case QYN_MSG_STATUS:
    if (gSeen.StopFromHandler && gSeen.Stop) gSeen.StopResultInHandler.store(gSeen.Stop());
    break;
  case QYN_MSG_PING_LINE: {
    const auto *line = static_cast<const TQynLineRecord *>(data);
    gSeen.Pings[line->PingNumber].Lines[line->LineNumber].assign(p + TQYN_LINE_HEADER_SIZE,
                                                                 p + TQYN_LINE_HEADER_SIZE + length);
    break;
  }
  case QYN_MSG_BEAM: {
    const auto *beam = static_cast<const TQynBeamRecord *>(data);
    gSeen.PendingBeams[beam->BeamNumber].assign(beam->Samples, beam->Samples + length);
    break;
  }
  case QYN_MSG_TAIL_STATISTICS: {
    const auto *s = static_cast<const TQynTailStatistics *>(data);
    Ping &ping = gSeen.Pings[s->PingNumber];
    ping.Beams.swap(gSeen.PendingBeams);
    gSeen.PendingBeams.clear();
    ping.Complete = true;
    break;
  }
  default: break;
  }
}

class TalmiraLibrary : public ::testing::Test {
protected:
  void SetUp() override {
    netsupport::IsolateNetwork();
    gSeen.Reset();
    ASSERT_TRUE(Lib.Loaded()) << dlerror();
    const auto ports = multibeamsim::FreeUdpPorts(4);
    SonarIn = ports[0];
    SonarOut = ports[1];
    HubIn = ports[2];
    HubOut = ports[3];
  }

  multibeamsim::Options EmulatorOptions() const {
    multibeamsim::Options o;
    o.Id = 7;
    o.CommandPort = SonarOut;
    o.DataPort = SonarIn;
    o.Beams = 64;
    o.Lines = 128;
    o.StatusIntervalMs = 50;
    o.Loss = 0.04;
    o.Duplication = 0.03;
    o.Reordering = 0.05;
    o.Seed = 23;
    return o;
  }

  // The sonar is pointed at the emulator before the network starts, so that
  // nothing it answers on its own goes to its default address.
  void StartLibrary(const char *mode) {
    ASSERT_EQ(Lib.Get<int (*)(int, int, int, int)>("QYN_SetTalmiraNetworkPorts")(SonarIn, SonarOut, HubIn, HubOut), 1);
    Lib.Get<QYN_HandlerFunction (*)(QYN_HandlerFunction)>("QYN_SetHandlerFunction")(&Handler);
    Lib.Get<void (*)(const char *)>("QYN_SetTalmiraSoftwareMode")(mode);
    Lib.Get<void (*)(short, unsigned char, unsigned char, unsigned char, unsigned char, unsigned char, unsigned char,
                     unsigned char, unsigned char)>("QYNX_UseAltSonarIPAddress")(7, 127, 0, 0, 2, 255, 255, 255, 0);
    Lib.Get<void (*)(short, short)>("QYNX_TxToAltIPAddress")(7, 1);
    ASSERT_EQ(Lib.Get<int (*)(short)>("QYN_StartTalmiraNetworkWithResult")(7), 1);
  }

  // Asks for pings one at a time; each is given a while to complete.
  void RunPings(multibeamsim::Emulator &sim, int count) {
    auto sendPing = Lib.Get<int (*)(short)>("QYNX_SendTalmiraPingConfig");
    // The ping configuration leaves once the sonar runs (its status says so).
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (sim.Stats().PingConfigs.load() == 0 && std::chrono::steady_clock::now() < deadline) {
      sendPing(7);
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(sim.Stats().PingConfigs.load(), 0u) << "the sonar never reached its running state";
    for (int i = 1; i < count; ++i) {
      const uint8_t before = sim.PingNumber();
      const auto end = std::chrono::steady_clock::now() + 1500ms;
      for (;;) {
        {
          std::lock_guard<std::mutex> lock(gSeen.Lock);
          auto it = gSeen.Pings.find(before);
          if (it != gSeen.Pings.end() && it->second.Complete) break;
        }
        if (std::chrono::steady_clock::now() > end) break; // a lost head: that ping is never assembled
        std::this_thread::sleep_for(5ms);
      }
      sendPing(7);
      const auto wait = std::chrono::steady_clock::now() + 2s;
      while (sim.PingNumber() == before && std::chrono::steady_clock::now() < wait) std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(300ms);
  }

  void StopLibrary() {
    EXPECT_EQ(Lib.Get<int (*)()>("QYN_StopTalmiraNetwork")(), 0);
    gSeen.Stopped.store(true);
  }

  Library Lib;
  uint16_t SonarIn = 0, SonarOut = 0, HubIn = 0, HubOut = 0;
};

} // namespace

TEST_F(TalmiraLibrary, LifecycleIdentityAndTextGetters) {
  char text[32];
  auto vnum = Lib.Get<void (*)(char *, int)>("QYN_GetVNumString");
  std::memset(text, 'x', sizeof text);
  vnum(text, 3);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(text[1], 'x');
  const int len = Lib.Get<int (*)()>("QYN_GetVNumStringLen")();
  ASSERT_EQ(len, 7);
  // The buffer holds dstLen + 1 bytes: asked with the text's length, the
  // text and its terminator, nothing past them.
  std::memset(text, 'x', sizeof text);
  vnum(text, len);
  EXPECT_STREQ(text, "1.00.00");
  EXPECT_EQ(text[len + 1], 'x');
  std::memset(text, 'x', sizeof text);
  vnum(text, 20);
  EXPECT_STREQ(text, "1.00.00");
  EXPECT_EQ(text[len + 1], 'x');
  vnum(nullptr, 10);
  EXPECT_EQ(Lib.Get<int (*)()>("QYN_GetVStringLen")(), 20);
  EXPECT_EQ(Lib.Get<unsigned char (*)()>("QYN_GetDLLLinkVersionNumber")(), 2);

  // The device lists as the interface gives them: one pointer, every
  // identifier written when it is not null.
  auto getSonars = Lib.Get<int (*)(short *)>("QYNX_GetSonars");
  // An identifier-0 call that finds nothing creates nothing.
  Lib.Get<void (*)(short, char *, int)>("QYNX_GetDeviceName")(0, text, sizeof text);
  EXPECT_EQ(getSonars(nullptr), 0);
  // The first current-sonar call creates a sonar with identifier 0.
  EXPECT_EQ(Lib.Get<short (*)()>("QYN_GetSonarID")(), 0);
  EXPECT_EQ(getSonars(nullptr), 1);
  // A sonar names its model; head type 0 until set.
  Lib.Get<void (*)(short, char *, int)>("QYNX_GetDeviceName")(5, text, 9);
  EXPECT_STREQ(text, "TMI-120");
  Lib.Get<void (*)(short, char *, int)>("QYNX_GetDeviceName")(6, text, sizeof text);
  short ids[4] = {-1, -1, -1, -1};
  EXPECT_EQ(getSonars(ids), 3);
  EXPECT_EQ(std::vector<short>(ids, ids + 4), (std::vector<short>{0, 5, 6, -1}));
  auto getHubs = Lib.Get<int (*)(short *)>("QYNHUB_GetHubs");
  Lib.Get<unsigned char (*)(short)>("QYNHUB_GetHubLinkVersionNumber")(4);
  ids[0] = -1;
  EXPECT_EQ(getHubs(ids), 1);
  EXPECT_EQ(ids[0], 4);
  EXPECT_EQ(Lib.Get<int (*)(short)>("QYNHUB_DeleteDeviceID")(0), 1);
  EXPECT_EQ(Lib.Get<int (*)(short)>("QYNX_DeleteSonarID")(0), 3);
  EXPECT_EQ(getSonars(nullptr), 0);

  // Start twice: the second opens nothing and starts no second set of
  // workers; stop leaves no thread behind.
  const int baseline = ThreadCount();
  ASSERT_EQ(Lib.Get<int (*)(int, int, int, int)>("QYN_SetTalmiraNetworkPorts")(SonarIn, SonarOut, HubIn, HubOut), 1);
  auto start = Lib.Get<int (*)(short)>("QYN_StartTalmiraNetworkWithResult");
  EXPECT_EQ(start(0), 1);
  EXPECT_EQ(getSonars(nullptr), 0);
  const int running = ThreadCount();
  EXPECT_GE(running, baseline + 8); // a sanitizer may add a thread of its own
  EXPECT_LE(running, baseline + 9);
  EXPECT_EQ(start(0), 1);
  EXPECT_EQ(ThreadCount(), running);
  // Ports cannot change under a running network.
  EXPECT_EQ(Lib.Get<int (*)(int, int, int, int)>("QYN_SetTalmiraNetworkPorts")(1, 2, 3, 4), 0);
  const auto t0 = std::chrono::steady_clock::now();
  StopLibrary();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
  EXPECT_EQ(ThreadCount(), running - 8);
}

// Messages passed as they came reach the message handler with the length
// -1, as the interface gives it (their type tells their size), and the
// library's own sized handler with their byte count; lines come to both
// with their number of samples.
TEST_F(TalmiraLibrary, RawMessagesComeWithTheLengthMinusOneAndTheSizedHandlerWithTheirSize) {
  multibeamsim::Options o = EmulatorOptions();
  o.Loss = o.Duplication = o.Reordering = 0;
  multibeamsim::Emulator sim(o);
  ASSERT_TRUE(sim.Start());
  auto setSized = Lib.Get<QYN_HandlerFunction (*)(QYN_HandlerFunction)>("QYN_SetSizedHandlerFunction");
  EXPECT_EQ(setSized(&SizedHandler), &SizedHandler);
  StartLibrary("Yub");
  RunPings(sim, 2);
  StopLibrary();
  setSized(nullptr);
  std::lock_guard<std::mutex> lock(gSeen.Lock);
  const std::map<int, std::pair<int, int>> want = {
      {QYN_MSG_STATUS, {-1, 112}},         {QYN_MSG_VERSION, {-1, 20}},   {QYN_MSG_PING_HEAD, {-1, 46}},
      {QYN_MSG_TAIL_STATISTICS, {-1, 36}}, {QYN_MSG_PING_LINE, {64, 64}},
  };
  for (const auto &[type, lengths] : want) {
    EXPECT_EQ(gSeen.Lengths[type], std::set<int>{lengths.first}) << "type " << type;
    EXPECT_EQ(gSeen.SizedLengths[type], std::set<int>{lengths.second}) << "type " << type;
  }
}

// Firmware programming through the interface's own signatures: the sonar
// form with four arguments, the hub form with three. Any bitstream is
// loaded for the region its tag names, the boot region too; the outcome
// comes through the progress function (29 for a file that cannot be read,
// 30 for a tag that names no region of the head).
TEST_F(TalmiraLibrary, FirmwareProgrammingThroughTheInterfacesSignatures) {
  Lib.Get<QYN_ProgressFunction (*)(QYN_ProgressFunction)>("QYN_SetProgressFunction")(&Progress);
  Lib.Get<void (*)(const char *)>("QYN_SetTalmiraSoftwareMode")("Prod");
  Lib.Get<void (*)(short, int)>("QYNX_SetHeadType")(7, 3);
  auto program = Lib.Get<int (*)(short, const char *, const char *, int)>("QYNX_ProgramFPGA");
  auto programHub = Lib.Get<int (*)(short, const char *, const char *)>("QYNHUB_ProgramFPGA");
  const fixture::TempFile image(fixture::Bitstream("xc7z020clg400", std::vector<uint8_t>(3000, 0x5A)), ".bit");
  EXPECT_EQ(program(7, "/nonexistent/image.bit", "MAIN", 0), 29);
  EXPECT_EQ(program(7, image.Path.c_str(), "BOOTHEADER", 0), 30);
  EXPECT_EQ(programHub(4, "/nonexistent/image.bit", "MAIN"), 29);
  EXPECT_EQ(program(7, image.Path.c_str(), "BOOT", 0), 32);
  // The network is not started: the transfer waits for the sonar to run
  // until the sonar goes.
  EXPECT_EQ(Lib.Get<int (*)(short)>("QYNX_DeleteSonarID")(7), 1);
  Lib.Get<int (*)(short)>("QYNHUB_DeleteDeviceID")(4);
  Lib.Get<QYN_ProgressFunction (*)(QYN_ProgressFunction)>("QYN_SetProgressFunction")(nullptr);
  Lib.Get<void (*)(const char *)>("QYN_SetTalmiraSoftwareMode")("Yub");
  std::lock_guard<std::mutex> lock(gSeen.Lock);
  ASSERT_GE(gSeen.ProgressCodes.size(), 5u);
  EXPECT_EQ(std::vector<int>(gSeen.ProgressCodes.begin(), gSeen.ProgressCodes.begin() + 5),
            (std::vector<int>{29, 30, 29, 32, 20}));
}

TEST_F(TalmiraLibrary, PingsArriveLineByLineDespiteLossAndReordering) {
  multibeamsim::Emulator sim(EmulatorOptions());
  ASSERT_TRUE(sim.Start());
  const int baseline = ThreadCount();
  StartLibrary("Yub");
  RunPings(sim, 8);
  StopLibrary();
  sim.Stop();
  EXPECT_EQ(ThreadCount(), baseline - 2);
  EXPECT_EQ(gSeen.CallsAfterStop.load(), 0);
  EXPECT_GT(sim.Stats().Dropped.load(), 0u);
  EXPECT_GT(sim.Stats().Reordered.load(), 0u);
  EXPECT_GT(sim.Stats().LinesResent.load(), 0u);

  std::lock_guard<std::mutex> lock(gSeen.Lock);
  int complete = 0;
  for (const auto &[number, ping] : gSeen.Pings) {
    if (!ping.Complete) continue;
    ++complete;
    ASSERT_EQ(ping.Lines.size(), 128u) << int(number);
    for (const auto &[line, samples] : ping.Lines) {
      ASSERT_EQ(samples.size(), 64u);
      for (uint16_t beam = 0; beam < 64; ++beam)
        ASSERT_EQ(samples[beam], multibeamsim::Emulator::Sample(number, line, beam, false)) << line << " " << beam;
    }
  }
  EXPECT_GE(complete, 5);
}

TEST_F(TalmiraLibrary, PingsArriveBeamByBeamWithRunLengthLines) {
  multibeamsim::Options o = EmulatorOptions();
  o.RunLength = true;
  multibeamsim::Emulator sim(o);
  ASSERT_TRUE(sim.Start());
  StartLibrary("Drosna");
  RunPings(sim, 8);
  StopLibrary();
  sim.Stop();
  EXPECT_EQ(gSeen.CallsAfterStop.load(), 0);

  std::lock_guard<std::mutex> lock(gSeen.Lock);
  int complete = 0;
  for (const auto &[number, ping] : gSeen.Pings) {
    if (!ping.Complete) continue;
    ++complete;
    EXPECT_TRUE(ping.Lines.empty());
    ASSERT_EQ(ping.Beams.size(), 64u) << int(number);
    for (const auto &[beam, samples] : ping.Beams) {
      ASSERT_EQ(samples.size(), 128u);
      for (uint16_t line = 0; line < 128; ++line)
        ASSERT_EQ(samples[line], multibeamsim::Emulator::Sample(number, line, beam, true)) << line << " " << beam;
    }
  }
  EXPECT_GE(complete, 5);
}

TEST_F(TalmiraLibrary, StopIsRefusedOnTheLibrarysOwnThread) {
  multibeamsim::Options o = EmulatorOptions();
  multibeamsim::Emulator sim(o);
  ASSERT_TRUE(sim.Start());
  gSeen.Stop = Lib.Get<int (*)()>("QYN_StopTalmiraNetwork");
  gSeen.StopFromHandler = true;
  StartLibrary("Yub");
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (gSeen.StopResultInHandler.load() == 1 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(gSeen.StopResultInHandler.load(), -1);
  StopLibrary();
  sim.Stop();
}

TEST_F(TalmiraLibrary, ImageClassesAreExportedAndTheInternalsHidden) {
  // CMapSectorHandleAngleToBeamIndex::map(double) and the vtable of the
  // saturation marking; the sonar's dispatcher stays inside.
  EXPECT_NE(dlsym(Lib.Handle(), "_ZN32CMapSectorHandleAngleToBeamIndex3mapEd"), nullptr);
  EXPECT_NE(dlsym(Lib.Handle(), "_ZTV38CIntensitySaturationIndicationStrategy"), nullptr);
  EXPECT_EQ(dlsym(Lib.Handle(), "_ZN9CQynSonar8DispatchEN7talmira8ByteViewE"), nullptr);
}
