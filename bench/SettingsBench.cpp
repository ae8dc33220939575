// Settings store: import and export of a tree of 10,000 values (registry
// editor text and "REGEDIT4" snapshots), typed reads and single writes, and
// how imports scale with the size of the text (run with several sizes: the
// Complexity line fits the times, and 10x the lines should cost about 10x).
// Run from a Release build; the database is a temporary file in WAL mode.

#include "core/settings/RegTransfer.h"
#include "core/settings/RegistryCtrl.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A registry on a fresh temporary file, installed as the program's.
struct BenchRegistry {
  BenchRegistry() {
    dir = std::filesystem::temp_directory_path() /
          ("drosna-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    registry = platform::Registry::Open((dir / "registry.db").string());
    old = platform::SetDefaultRegistry(registry);
  }
  ~BenchRegistry() {
    platform::SetDefaultRegistry(old);
    registry.reset();
    std::filesystem::remove_all(dir);
  }
  static inline int counter = 0;
  std::filesystem::path dir;
  std::shared_ptr<platform::Registry> registry, old;
};

constexpr int kKeys = 100;
constexpr int kValuesPerKey = 100; // 10,000 values

// 100 keys of 100 values each: strings, integers, doubles and records.
void FillTree(TRegistryCtrl &store) {
  for (int k = 0; k < kKeys; ++k) {
    const std::string section = "Bench\\Key" + std::to_string(k);
    for (int v = 0; v < kValuesPerKey; ++v) {
      const std::string name = "Value" + std::to_string(v);
      switch (v % 4) {
      case 0:
        store.WriteString(section, name, "C:\\Logs\\Survey " + std::to_string(v));
        break;
      case 1:
        store.WriteInteger(section, name, v * 1000 + k);
        break;
      case 2:
        store.WriteFloat(section, name, v / 7.0);
        break;
      default:
        store.WriteRect(section, name, TRect{k, v, k + 100, v + 100});
        break;
      }
    }
  }
}

std::string TreeText() {
  BenchRegistry r;
  TRegistryCtrl store;
  store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  r.registry->Begin();
  FillTree(store);
  r.registry->Commit();
  TRegMemStream s;
  RegExportKeyToStream(&s, platform::RegRoot::CurrentUser, "SOFTWARE\\Brekkanso\\Drosna\\Bench");
  return std::string(s.Data());
}

// Imports registry editor text once under the scope.
void Import(benchmark::State &state, const std::string &text, const TRegImportScope &scope) {
  TRegMemStream s;
  s.Write(text);
  s.SetPosition(0);
  if (RegImportStream(&s, &scope, nullptr, nullptr, false) != 0) state.SkipWithError("import failed");
}

void BM_ImportTree10k(benchmark::State &state) {
  const std::string text = TreeText();
  BenchRegistry r;
  const TRegImportScope scope{platform::RegRoot::CurrentUser, "SOFTWARE\\Brekkanso\\Drosna"};
  for (auto _ : state) {
    Import(state, text, scope);
    state.PauseTiming();
    r.registry->DeleteTree(r.registry->OpenKey(platform::RegRoot::CurrentUser, "SOFTWARE\\Brekkanso\\Drosna\\Bench"));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys * kValuesPerKey);
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ImportTree10k)->Unit(benchmark::kMillisecond);

void BM_ExportTree10k(benchmark::State &state) {
  const std::string text = TreeText();
  BenchRegistry r;
  TRegMemStream in;
  in.Write(text);
  in.SetPosition(0);
  in.Import(platform::RegRoot::CurrentUser, "SOFTWARE");
  size_t bytes = 0;
  for (auto _ : state) {
    TRegMemStream s;
    RegExportKeyToStream(&s, platform::RegRoot::CurrentUser, "SOFTWARE\\Brekkanso\\Drosna\\Bench");
    bytes = s.Size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kKeys * kValuesPerKey);
  state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_ExportTree10k)->Unit(benchmark::kMillisecond);

// The "REGEDIT4" snapshot of the logger: export to a file and read it back
// below a base path.
void BM_Regedit4Snapshot10k(benchmark::State &state) {
  BenchRegistry r;
  TRegistryCtrl store;
  store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  r.registry->Begin();
  FillTree(store);
  r.registry->Commit();
  const std::string file = (r.dir / "snap.reg").string();
  for (auto _ : state) {
    store.ExportRegFile("\\SOFTWARE\\Brekkanso\\Drosna\\Bench", file);
    store.ImportRegFile("\\V4Log", file);
    state.PauseTiming();
    store.DeleteKeyTree("\\V4Log");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys * kValuesPerKey);
}
BENCHMARK(BM_Regedit4Snapshot10k)->Unit(benchmark::kMillisecond);

void BM_TypedReads(benchmark::State &state) {
  BenchRegistry r;
  TRegistryCtrl store;
  store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  r.registry->Begin();
  FillTree(store);
  r.registry->Commit();
  int64_t sum = 0;
  int i = 0;
  for (auto _ : state) {
    const std::string section = "Bench\\Key" + std::to_string(i % kKeys);
    const std::string name = "Value" + std::to_string((i / kKeys) % kValuesPerKey);
    switch (i % 4) {
    case 0:
      sum += int64_t(store.ReadString(section, name, "").size());
      break;
    case 1:
      sum += store.ReadInteger(section, name, 0);
      break;
    case 2:
      sum += int64_t(store.ReadFloat(section, name, 0));
      break;
    default:
      sum += store.ReadRect(section, name, TRect{}).Left;
      break;
    }
    ++i;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TypedReads);

// The first start: every setting is read and missing, its key too.
void BM_TypedReadsOfMissingValues(benchmark::State &state) {
  BenchRegistry r;
  TRegistryCtrl store;
  store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  int64_t sum = 0;
  int i = 0;
  for (auto _ : state) {
    sum += store.ReadInteger("Bench\\Key" + std::to_string(i % kKeys),
                             "Value" + std::to_string((i / kKeys) % kValuesPerKey), 1);
    ++i;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TypedReadsOfMissingValues);

void BM_CommittedWrites(benchmark::State &state) {
  BenchRegistry r;
  TRegistryCtrl store;
  store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  int i = 0;
  for (auto _ : state) {
    store.WriteInteger("Bench\\Writes", "Value" + std::to_string(i % 100), i);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommittedWrites);

// Registry editor text: one key, then `lines` value lines made by line(i).
template <typename Line> std::string KeyText(int lines, Line line) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Bench\\Big]\r\n";
  for (int i = 0; i < lines; ++i) text += line(i);
  return text;
}

// A file of value deletions ("v1"=-): each line is read to its own end only.
void BM_ImportValueDeletions(benchmark::State &state) {
  const int lines = int(state.range(0));
  const std::string text = KeyText(lines, [](int i) { return "\"v" + std::to_string(i) + "\"=-\r\n"; });
  BenchRegistry r;
  const TRegImportScope scope{platform::RegRoot::CurrentUser, "Bench"};
  for (auto _ : state) Import(state, text, scope);
  state.SetComplexityN(lines);
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_ImportValueDeletions)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(400000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The in-memory model of a file: one key of many values, or many keys.
void LoadModel(benchmark::State &state, const std::string &text, int items) {
  BenchRegistry r;
  const std::string file = (r.dir / "model.reg").string();
  std::ofstream(file, std::ios::binary) << text;
  for (auto _ : state) {
    TRegFile model;
    model.LoadFromFile(file);
    benchmark::DoNotOptimize(model.Keys().size());
  }
  state.SetComplexityN(items);
  state.SetItemsProcessed(state.iterations() * items);
}

void BM_RegFileLoadValues(benchmark::State &state) {
  const int values = int(state.range(0));
  LoadModel(state, KeyText(values, [](int i) { return "\"Value" + std::to_string(i) + "\"=dword:00000001\r\n"; }),
            values);
}
BENCHMARK(BM_RegFileLoadValues)->Arg(6000)->Arg(60000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_RegFileLoadKeys(benchmark::State &state) {
  const int keys = int(state.range(0));
  std::string text = "Windows Registry Editor Version 5.00\r\n";
  for (int i = 0; i < keys; ++i) text += "\r\n[HKEY_CURRENT_USER\\Bench\\Key" + std::to_string(i) + "]\r\n@=\"x\"\r\n";
  LoadModel(state, text, keys);
}
BENCHMARK(BM_RegFileLoadKeys)->Arg(6000)->Arg(60000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

} // namespace
