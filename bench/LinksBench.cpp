// Serial framing throughput: the V4 decoder on a stream of mixed frames,
// sensor sentences and Xsens messages, read in port-sized chunks.

#include "links/V4Codec.h"

#include <benchmark/benchmark.h>

namespace {

TConMsg BenchMsg(size_t len, uint8_t type) {
  TConMsg m(len);
  m.SetSrc(2);
  m.SetDest(255);
  m.SetType(type);
  m.SetSeq(0x80);
  m.SetNode(2);
  for (size_t i = kMsgHdrLen; i < len; ++i) m[i] = uint8_t(i * 13);
  return m;
}

// About 4 MB: alives, versions, user configurations and head data of
// several sizes, with a sensor sentence and an Xsens message now and then.
const std::string &MixedStream(bool lineFeed) {
  static std::string streams[2];
  std::string &s = streams[lineFeed];
  if (!s.empty()) return s;
  const std::string alive = EncodeV4Frame(BenchMsg(23, mtAlive), lineFeed);
  const std::string version = EncodeV4Frame(BenchMsg(26, mtVersionData), lineFeed);
  const std::string cfg = EncodeV4Frame(BenchMsg(265, mtBBUserData), lineFeed);
  const std::string small = EncodeV4Frame(BenchMsg(315, mtHeadData), lineFeed);
  const std::string large = EncodeV4Frame(BenchMsg(2015, mtHeadData), lineFeed);
  const std::string sentence = "$PRDID,12.5,-3.25,181.75,0.00,0.00*4A\n";
  std::string xsens = "\xFA\xFF\x32\x1C";
  xsens += std::string(28, '\x11');
  xsens += '\x5C';
  for (int i = 0; s.size() < (4u << 20); ++i) {
    s += alive;
    s += small;
    s += large;
    s += sentence;
    if (i % 4 == 0) s += version + cfg;
    if (i % 2 == 0) s += xsens;
  }
  return s;
}

void DecodeStream(benchmark::State &state, bool lineFeed) {
  const std::string &stream = MixedStream(lineFeed);
  const size_t chunk = size_t(state.range(0));
  size_t handed = 0;
  TV4Counters counted;
  for (auto _ : state) {
    TV4Decoder dec;
    dec.V4Mode = true;
    dec.UseEventChar = lineFeed;
    dec.OnRx = [&](std::string_view d) { handed += d.size(); };
    for (size_t at = 0; at < stream.size(); at += chunk) dec.RxData(std::string_view(stream).substr(at, chunk), 0);
    benchmark::DoNotOptimize(handed);
    counted = dec.Counters();
  }
  // Per pass: what was handed on, and anything dropped (should be nothing).
  state.counters["frames"] = double(counted.frames);
  state.counters["sensor"] = double(counted.sentences + counted.binaries);
  state.counters["dropped"] = double(counted.droppedBytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

void BM_V4DecodeMixed(benchmark::State &state) { DecodeStream(state, true); }
BENCHMARK(BM_V4DecodeMixed)->Arg(64)->Arg(512)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);

void BM_V4DecodeMixedNoLineFeed(benchmark::State &state) { DecodeStream(state, false); }
BENCHMARK(BM_V4DecodeMixedNoLineFeed)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_V4Encode(benchmark::State &state) {
  const TConMsg m = BenchMsg(size_t(state.range(0)), mtHeadData);
  for (auto _ : state) benchmark::DoNotOptimize(EncodeV4Frame(m, true));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_V4Encode)->Arg(23)->Arg(2015);

} // namespace
