// Log file set throughput: writing 1 KB records (MB/s) and reading them back
// unpaced, each record sized, bounds-checked and copied into a message
// (records/s).
#include "logging/LogFileReader.h"
#include "logging/LogFileWriter.h"

#include <QDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr size_t kRecordSize = 1024;

TConMsg KiloRecord(uint32_t i) {
  TConMsg m(kRecordSize);
  m.SetSrc(TNodes(2 + i % 8));
  m.SetDest(255);
  m.SetType(mtHeadData);
  m.SetSeq(0x80);
  m.SetStamp(46000.5 + i / 86400000.0);
  for (size_t k = kMsgHdrLen; k < kRecordSize; ++k) m[k] = uint8_t(k + i);
  return m;
}

std::string BenchFile(const char *name) {
  return QDir::tempPath().toStdString() + "/drosna-bench-" + std::to_string(getpid()) + "-" + name + ".V4LOG";
}

const TLogFileWriter::TSnapshotExporter kSnapshot = [](std::string &t) {
  t = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Drosna]\r\n";
  return true;
};

// 64 MB per log, written and closed (node tables, index, header); records
// written through to the file, or gathered in a 64 KB buffer.
void BM_LogWrite1K(benchmark::State &state) {
  const std::string name = BenchFile("write");
  const uint32_t perLog = 64 * 1024;
  std::vector<TConMsg> msgs;
  for (uint32_t i = 0; i < 64; ++i) msgs.push_back(KiloRecord(i));
  const TLogRecordOptions opt{state.range(0) != 0, false};
  TLogNodeTables tables;
  for (auto _ : state) {
    TLogFileWriter w;
    w.SetWriteBuffer(size_t(state.range(1)));
    if (!w.Create(name, kSnapshot, 46000.5)) state.SkipWithError("cannot create the log");
    for (uint32_t i = 0; i < perLog; ++i) w.WriteRecord(msgs[i % 64], opt);
    w.Close(tables, 46000.6);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * perLog * int64_t(kRecordSize));
  state.SetItemsProcessed(int64_t(state.iterations()) * perLog);
  std::remove(name.c_str());
}
BENCHMARK(BM_LogWrite1K)
    ->ArgsProduct({{0, 1}, {0, 64 * 1024}})
    ->ArgNames({"utc", "buffer"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Sequential decode of a 64 MB log, as an unpaced replay reads it.
void BM_LogReadDecode1K(benchmark::State &state) {
  const std::string name = BenchFile("read");
  const uint32_t count = 64 * 1024;
  {
    TLogFileWriter w;
    w.Create(name, kSnapshot, 46000.5);
    for (uint32_t i = 0; i < count; ++i) w.WriteRecord(KiloRecord(i));
    w.Close(TLogNodeTables(), 46000.6);
  }
  TLogFileReader r;
  if (!r.Open(name)) state.SkipWithError("cannot open the log");
  TConMsg m;
  TLogRecordHead head;
  uint32_t i = 0;
  for (auto _ : state) {
    if (!r.ReadRecordHead(i, head) || !r.ReadRecord(i, m)) state.SkipWithError("bad record");
    benchmark::DoNotOptimize(m.Data());
    if (++i == count) i = 0;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRecordSize));
  r.Close();
  std::remove(name.c_str());
}
BENCHMARK(BM_LogReadDecode1K);

// Opening a log never closed: the index is rebuilt by walking the records.
void BM_LogRebuildIndex(benchmark::State &state) {
  const std::string name = BenchFile("rebuild");
  const uint32_t count = 64 * 1024;
  {
    TLogFileWriter w;
    w.Create(name, kSnapshot, 46000.5);
    for (uint32_t i = 0; i < count; ++i) w.WriteRecord(KiloRecord(i));
  } // abandoned
  std::remove(LogIndexFileName(name).c_str());
  for (auto _ : state) {
    TLogFileReader r;
    if (!r.Open(name) || r.RecordCount() != count) state.SkipWithError("rebuild failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
  std::remove(name.c_str());
}
BENCHMARK(BM_LogRebuildIndex)->Unit(benchmark::kMillisecond);

} // namespace
