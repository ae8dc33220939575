#include "positioning/head/ConKorNav.h"
#include "positioning/head/ConKorNavDulmarHsComms.h"
#include "positioning/head/DulmarHsFrames.h"
#include "positioning/processing/ModemRxProcessor.h"
#include "positioning/processing/USBLProcessor.h"

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "platform/Registry.h"
#include "tools/headsim/KorNavHead.h"

#include "UsblSignalGen.h"

#include <benchmark/benchmark.h>

#include <vector>

// One USBL ping: a 10,000-sample four-channel record at 100 kHz (a 50 ms
// chirp, 20-24 kHz, noise 26 dB below it) from detection to the solved
// position. Goal: 2 ms on one core.
static void BM_USBLPing(benchmark::State &state) {
  usblgen::TPingSpec spec;
  spec.SampleCount = 10000;
  spec.Arrival = 3000.4;
  spec.Cosines = usblgen::CosinesOfDirection(1, 2, 3);
  spec.NoiseRms = 0.025;
  const auto samples = usblgen::ToReals(usblgen::MakePing(spec));
  TUSBLProcessor proc;
  proc.SetClippedReplica(true);
  proc.SetChannelSampleCount(10000);
  std::copy(samples.begin(), samples.end(), proc.Samples.begin());
  proc.Process(100000, 10000, 20000, 0); // replicas, buffers and plans
  for (auto _ : state) {
    TUSBLResult r = proc.Process(100000, 10000, 20000, 0);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_USBLPing)->Unit(benchmark::kMillisecond);

// One 32-bit modem message in a 92,500-sample record at 100 kHz. Goal:
// 20 ms on one core.
static void BM_ModemMessage(benchmark::State &state) {
  usblgen::TModemSpec spec;
  spec.NoiseRms = 0.05;
  const auto record = usblgen::MakeModemRecord(spec, usblgen::BitsOfText("Drsn"));
  TModemRxProcessor modem;
  std::string text;
  modem.Demodulate(record, 100000, 32, spec.Start, false, text);
  for (auto _ : state) {
    modem.Demodulate(record, 100000, 32, spec.Start, false, text);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ModemMessage)->Unit(benchmark::kMillisecond);

// The same long convolutions summed directly, for the ratio: a ping's
// twelve (matched filter, in-phase and quadrature on four channels, 5000
// taps over 10,000 samples) and a message's two (2500 taps over 92,500).
static void DirectConvolutions(benchmark::State &state, int taps, int samples, int count) {
  std::vector<double> kernel(size_t(taps), 0.5), signal(size_t(samples), 0.25), out(size_t(taps + samples - 1));
  for (auto _ : state) {
    for (int k = 0; k < count; ++k) {
      std::fill(out.begin(), out.end(), 0.0);
      for (int i = 0; i < taps; ++i) {
        const double v = kernel[size_t(i)];
        double *o = out.data() + i;
        for (int j = 0; j < samples; ++j) o[j] += v * signal[size_t(j)];
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
}
BENCHMARK_CAPTURE(DirectConvolutions, USBLPing, 5000, 10000, 12)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DirectConvolutions, ModemMessage, 2500, 92500, 2)->Unit(benchmark::kMillisecond);

// The positioning head's chain from the hub's bytes to the fix: one
// 10,000-sample block framed as the hub sends it, cut into parts by the
// hub's link, joined by the head node, processed into a USBL result and a
// fix calculation, and sent on as the navigation and display messages.
// Goal: 5 ms on one core.
static void BM_HubBytesToFix(benchmark::State &state) {
  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  TRegistryCtrl reg;
  reg.SetRegistry(platform::Registry::OpenMemory());
  reg.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  TBasicConExchange x;
  TConKorNav node;
  node.SetConnection(&x);
  node.SetRegCtrl(&reg);
  node.SetKey("Heads\\KorNav 90");
  node.SetActive(true);
  node.VersionRec[kMsgHdrLen] = 6;
  node.ResponderFitted = true;
  node.BuildPingList();
  TConKorNavDulmarHsComms link;
  link.SetConnection(&x);
  headsim::KorNavHeadSim sim;
  sim.PlaceUnit(0, 20, 35, -60);
  const std::vector<uint8_t> block = sim.RawBlock(0);
  const std::string frame = EncodeDulmarHsFrame(ByteSpan(block));
  link.Receive(frame); // plans, replicas and buffers
  if (node.Record().Kind() != kornavrec::kUSBLFix) state.SkipWithError("no fix");
  for (auto _ : state) {
    link.Receive(frame);
    benchmark::DoNotOptimize(node.Record());
  }
  node.SetActive(false);
}
BENCHMARK(BM_HubBytesToFix)->Unit(benchmark::kMillisecond);
