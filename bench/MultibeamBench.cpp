// Multibeam library: sustained ping lines a second from the emulator on
// loopback, 512 beams of 8-bit samples, line delivery to a host handler that
// copies each line as the program does. Each run paces the emulator at a
// ping rate (512 lines a ping) and counts the lines the library had to ask
// for again (missed or re-requested) or gave up: the sustained rate is the
// highest with none. For scale: a 528-byte line datagram takes 594 bytes of
// 1 Gb/s Ethernet (UDP, IP, frame, preamble and gap), so the wire carries at
// most 210,437 lines a second.
#include "MultibeamSim.h"
#include "multibeam/QynSonar.h"
#include "multibeam/TalmiraImage.h"
#include "multibeam/TalmiraNetwork.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr double kWireLinesPerSecond = 1e9 / 8.0 / 594.0;

std::atomic<uint64_t> gLines{0}, gLost{0}, gPings{0};

void Handler(int type, int length, const void *data) {
  static thread_local uint8_t copy[2048];
  if (type == QYN_MSG_PING_LINE) {
    std::memcpy(copy, data, size_t(TQYN_LINE_HEADER_SIZE + length));
    gLines.fetch_add(1, std::memory_order_relaxed);
  } else if (type == QYN_MSG_TAIL_STATISTICS) {
    const auto *s = static_cast<const TQynTailStatistics *>(data);
    gLost.fetch_add(uint64_t(s->LinesMissed) + s->LinesRequested + s->LinesGivenUp, std::memory_order_relaxed);
    gPings.fetch_add(1, std::memory_order_relaxed);
  }
}

// Argument: pings a second (512 lines each); 0 sends back to back.
void BM_MultibeamLinesFromEmulator(benchmark::State &state) {
  const auto ports = multibeamsim::FreeUdpPorts(4);
  CTalmiraNetwork::Ports p;
  p.SonarIn = ports[0];
  p.SonarOut = ports[1];
  p.HubIn = ports[2];
  p.HubOut = ports[3];

  CTalmiraNetwork net;
  net.SetPorts(p);
  auto sonar = net.FindOrCreateSonar(7);
  sonar->UseAltAddress({127, 0, 0, 2}, {255, 255, 255, 0});
  sonar->SetTxToAlt(true);
  net.Handler.store(&Handler);
  if (!net.Start()) {
    state.SkipWithError("network did not start");
    return;
  }

  multibeamsim::Options o;
  o.CommandPort = p.SonarOut;
  o.DataPort = p.SonarIn;
  o.Beams = 512;
  o.Lines = 512;
  o.PingRate = state.range(0) > 0 ? double(state.range(0)) : 1e6;
  o.StatusIntervalMs = 200;
  multibeamsim::Emulator sim(o);
  // Wait until the sonar runs, so that its retries reach the emulator.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  double seconds = 0;
  uint64_t lines = 0, lost = 0, pings = 0, sent = 0;
  for (auto _ : state) {
    gLines = 0;
    gLost = 0;
    gPings = 0;
    const uint64_t sent0 = sim.Stats().Lines.load();
    if (!sim.Start()) {
      state.SkipWithError("emulator did not bind");
      return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    sim.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let the last ping drain
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - 0.2;
    lines += gLines.load();
    lost += gLost.load();
    pings += gPings.load();
    sent += sim.Stats().Lines.load() - sent0;
  }
  net.Stop();
  state.counters["lines_per_s"] = double(lines) / seconds;
  state.counters["sent_per_s"] = double(sent) / seconds;
  state.counters["wire_fraction"] = double(lines) / seconds / kWireLinesPerSecond;
  state.counters["lost_lines"] = double(lost);
  state.counters["pings"] = double(pings);
}
BENCHMARK(BM_MultibeamLinesFromEmulator)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(300)
    ->Arg(400)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

namespace {

// Image frames of 512 beams through the sonar's frame assembly with the
// post-processing on: each frame's two parts are received (as the receive
// thread hands them over), joined, roll-compensated through the host's
// roll and sector callbacks, delivered, and saturation-marked by the
// handler as the survey output does. A 512-beam 'P' part is 2092 bytes,
// longer than a datagram of the link, so the parts are handed to the
// receive path directly. Items are beams (the frame's lines of data).
std::atomic<uint64_t> gFrames{0};
CNonSaturationPointCalculationVariables gSaturation = [] {
  CNonSaturationPointCalculationVariables v;
  v.K = 222;
  v.GainWord = 1000;
  v.h = 0.0178;
  v.g = 1024;
  v.b = 1500 * 0.5 / 90422.0;
  v.SpreadGain = 20;
  return v;
}();

void FrameHandler(int type, int length, const void *data) {
  if (type != QYN_MSG_IMAGE_FRAME) return;
  CCalculateNonSaturationPoint point(gSaturation);
  CIntensitySaturationDetector detector(&point);
  CIntensitySaturationIndicationStrategy marking(&detector);
  marking.UpdateIntensityData(const_cast<CQynDMGData *>(static_cast<const CQynDMGData *>(data)), length);
  gFrames.fetch_add(1, std::memory_order_relaxed);
}
void BenchRoll(double, unsigned short, float *roll) { *roll = 3.5f; }
void BenchSector(unsigned short, float *start, float *end) {
  *start = -50;
  *end = 50;
}

std::vector<uint8_t> FramePart(uint32_t frame, uint16_t beams, bool first) {
  const size_t header = first ? 44 : 20;
  std::vector<uint8_t> d(header + (first ? 4u : 2u) * beams, 0);
  d[0] = first ? 'P' : 'R';
  d[1] = 1;
  d[2] = 7;
  d[7] = 1;
  talmira::StoreLE32(d.data(), d.size(), 12, frame);
  d[16] = 1;
  if (first) talmira::StoreLE64(d.data(), d.size(), 20, uint64_t(frame) * 50000);
  for (uint16_t b = 0; b < beams; ++b) {
    if (first) {
      talmira::StoreLE32(d.data(), d.size(), 44 + 4u * b, (frame * 7u + b * 13u) & 0xFFFFFFu);
    } else {
      talmira::StoreLE16(d.data(), d.size(), 20 + 2u * b, uint16_t(b * 97u + frame));
    }
  }
  return d;
}

void BM_ImageFramesWithPostProcessing(benchmark::State &state) {
  const uint16_t beams = uint16_t(state.range(0));
  CTalmiraNetwork net;
  auto sonar = net.FindOrCreateSonar(7);
  sonar->SetHeadType(33);
  net.Handler.store(&FrameHandler);
  net.RollSync.store(&BenchRoll);
  net.SectorAngleSync.store(&BenchSector);
  net.ActiveRollCorrection.store(1);
  // Parts made ahead for a run of frame numbers, reused round the loop.
  constexpr uint32_t kPrepared = 64;
  std::vector<std::vector<uint8_t>> parts;
  uint32_t frame = 1;
  gFrames = 0;
  for (auto _ : state) {
    if (parts.empty() || (frame - 1) % kPrepared == 0) {
      state.PauseTiming();
      parts.clear();
      for (uint32_t f = frame; f < frame + kPrepared; ++f) {
        parts.push_back(FramePart(f, beams, true));
        parts.push_back(FramePart(f, beams, false));
      }
      state.ResumeTiming();
    }
    const size_t at = 2 * ((frame - 1) % kPrepared);
    net.ReceiveSonarDatagram(parts[at].data(), parts[at].size());
    net.ReceiveSonarDatagram(parts[at + 1].data(), parts[at + 1].size());
    ++frame;
  }
  state.SetItemsProcessed(int64_t(gFrames.load()) * beams);
  state.counters["frames_per_s"] = benchmark::Counter(double(gFrames.load()), benchmark::Counter::kIsRate);
  state.counters["beams_per_s"] = benchmark::Counter(double(gFrames.load()) * beams, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImageFramesWithPostProcessing)->Arg(512)->Arg(256)->Unit(benchmark::kMicrosecond);

} // namespace
