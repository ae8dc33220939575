// Replays every fuzz target's corpus as an ordinary test, FuzzCorpus.<name>:
// every file of the target's corpus folder goes once through its entry
// point, so inputs that once crashed the fuzzer stay fixed in every build.

#include "TestSupport.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

// The entry points, each under its target's name (see drosna_fuzz_corpus_tests).
#define DROSNA_FUZZ_ENTRY(name) extern "C" int DrosnaFuzzEntry_##name(const uint8_t *data, size_t size);
#include "FuzzEntries.inc"
#undef DROSNA_FUZZ_ENTRY

namespace {

using FuzzEntry = int (*)(const uint8_t *data, size_t size);

struct FuzzTarget {
  const char *name;
  FuzzEntry entry;
};

#define DROSNA_FUZZ_ENTRY(name) {#name, &DrosnaFuzzEntry_##name},
constexpr FuzzTarget kTargets[] = {
#include "FuzzEntries.inc"
};
#undef DROSNA_FUZZ_ENTRY

class CorpusReplay : public testing::Test {
public:
  explicit CorpusReplay(FuzzTarget target) : target_(target) {}

  void TestBody() override {
    namespace fs = std::filesystem;
    const fs::path folder = testing_support::SourceFile(std::string("fuzz/") + target_.name + "/corpus");
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
      for (const auto &entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    ASSERT_FALSE(files.empty()) << "no corpus in " << folder;
    for (const auto &file : files) {
      SCOPED_TRACE(file.string());
      std::ifstream in(file, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(target_.entry(bytes.data(), bytes.size()), 0);
    }
  }

private:
  FuzzTarget target_;
};

[[maybe_unused]] const bool registered = [] {
  for (const FuzzTarget &target : kTargets)
    testing::RegisterTest("FuzzCorpus", target.name, nullptr, nullptr, __FILE__, __LINE__,
                          [target]() -> testing::Test * { return new CorpusReplay(target); });
  return true;
}();

} // namespace
